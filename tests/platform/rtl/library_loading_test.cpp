// The cryptography, XML, text-shaping and TIFF libraries are loaded only when a file needs
// them. Rendering a plain PDF maps none of them; an encrypted file maps the first, decrypts
// and renders the pixels of its decrypted copy; parsing XML maps the second, itemising
// mixed-script text the third; writing a TIFF the fourth. The cryptography and TIFF cases
// run render_road_probe, a program
// linked with the rendering road alone (this test program links every library, and some
// system libraries among them map libcrypto themselves); the others run in a fresh child
// process of this program (gtest's threadsafe death-test style re-runs it for the one case),
// so nothing another test did has mapped the library before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "platform/fonts/Shaping.h"
#include "platform/graphics/Graphics.h"
#include "platform/xml/XMLDoc.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/CorpusFiles.h"

using namespace vellumo;
using vellumo::testsupport::Corpus;
namespace fs = std::filesystem;

namespace {

bool Mapped(const char* Library) {
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  while (std::getline(Maps, Line))
    if (Line.find(Library) != std::string::npos) return true;
  return false;
}

bool XmlLibraryMapped() { return Mapped("/libxml2.so") || Mapped("/libicuuc.so"); }
bool ShapingLibraryMapped() { return Mapped("/libharfbuzz.so"); }

// The probe's line for File: "ink N hash H crypto C tiff T ..."; empty when it failed.
std::string Probe(const std::string& File, const std::string& Password,
                  const std::string& Extra = "") {
  const fs::path Self = fs::read_symlink("/proc/self/exe");
  const std::string Program = (Self.parent_path() / "render_road_probe").string();
  int Status = 0;
  std::string Out = testsupport::Capture(
      testsupport::Quote(Program) + " " + testsupport::Quote(File) + " " +
          testsupport::Quote(Password) + (Extra.empty() ? "" : " " + Extra),
      &Status);
  return Status == 0 ? Out : std::string();
}

std::string Field(const std::string& Line, const std::string& Name) {
  const size_t At = Line.find(Name + " ");
  if (At == std::string::npos) return {};
  const size_t From = At + Name.size() + 1;
  return Line.substr(From, Line.find_first_of(" \n", From) - From);
}

class LibraryLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!fs::exists(Corpus("c-r4.pdf"))) GTEST_SKIP() << "corpus not found at " << Corpus("");
  }
};

}  // namespace

TEST_F(LibraryLoading, PlainFileRendersWithoutTheCryptoLibrary) {
  const std::string Line = Probe(Corpus("11-pages.pdf"), "");
  ASSERT_FALSE(Line.empty());
  EXPECT_NE(Field(Line, "ink"), "0") << Line;
  EXPECT_EQ(Field(Line, "crypto"), "0") << Line;
  EXPECT_EQ(Field(Line, "tiff"), "0") << Line;
}

// libtiff (and the compression libraries it links) is loaded when a TIFF is first written
// or read: the page written as a TIFF and read back has every pixel of the page.
TEST_F(LibraryLoading, WritingATiffLoadsLibtiffOnFirstUse) {
  const std::string Line = Probe(Corpus("11-pages.pdf"), "", "tiff");
  ASSERT_FALSE(Line.empty());
  EXPECT_NE(Field(Line, "ink"), "0") << Line;
  EXPECT_EQ(Field(Line, "tiff"), "0") << Line;  // the first field: after rendering
  EXPECT_EQ(Field(Line, "same"), "1") << Line;
  EXPECT_NE(Line.find("same 1 tiff 1"), std::string::npos) << Line;
}

// c-r4.pdf: AES-128 (revision 4) with a user password; qpdf writes its decrypted copy.
TEST_F(LibraryLoading, EncryptedFileLoadsCryptoAndRendersItsPlainPixels) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  testsupport::TTempDir Dir;
  const std::string Plain = Dir / "plain.pdf";
  ASSERT_TRUE(testsupport::RunQuiet("qpdf --password=user2 --decrypt " +
                                    testsupport::Quote(Corpus("c-r4.pdf")) + " " +
                                    testsupport::Quote(Plain)));
  const std::string Expected = Probe(Plain, ""), Got = Probe(Corpus("c-r4.pdf"), "user2");
  ASSERT_FALSE(Expected.empty());
  ASSERT_FALSE(Got.empty());
  EXPECT_NE(Field(Expected, "ink"), "0") << Expected;
  EXPECT_EQ(Field(Expected, "crypto"), "0") << Expected;
  EXPECT_EQ(Field(Got, "hash"), Field(Expected, "hash"));
  EXPECT_EQ(Field(Got, "crypto"), "1") << Got;
  EXPECT_TRUE(Probe(Corpus("c-r4.pdf"), "not the password").empty());
}

TEST_F(LibraryLoading, PlainFileRendersWithoutXmlOrShaping) {
  EXPECT_EXIT(
      {
        if (XmlLibraryMapped() || ShapingLibraryMapped()) std::_Exit(10);  // linked after all
        TkvPDFDocument Doc;
        if (!Doc.LoadFromFile(Corpus("11-pages.pdf"), "") || !Doc.GetBitmap(1, 36, 36, 0))
          std::_Exit(11);
        if (XmlLibraryMapped()) std::_Exit(12);
        std::_Exit(ShapingLibraryMapped() ? 13 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LibraryLoading, XmlParsingLoadsLibxml2OnFirstUse) {
  EXPECT_EXIT(
      {
        TXMLDocument Doc;
        if (XmlLibraryMapped()) std::_Exit(10);
        if (!Doc.LoadFromString("<a x='1'><b>t</b></a>")) std::_Exit(11);
        if (Doc.DocumentElement().GetAttribute("x") != "1") std::_Exit(12);
        if (Doc.LoadFromString("<a><b></a>")) std::_Exit(13);  // not well formed
        std::_Exit(XmlLibraryMapped() ? 0 : 14);
      },
      ::testing::ExitedWithCode(0), "");
}

// Latin then Hebrew: two runs, told apart by the library's script property.
TEST_F(LibraryLoading, ItemizingTextLoadsHarfBuzzOnFirstUse) {
  EXPECT_EXIT(
      {
        if (ShapingLibraryMapped()) std::_Exit(10);
        if (ItemizeText(u"Hello \u05E9\u05DC\u05D5\u05DD", false).size() < 2) std::_Exit(11);
        std::_Exit(ShapingLibraryMapped() ? 0 : 12);
      },
      ::testing::ExitedWithCode(0), "");
}
