// The cryptography, XML and text-shaping libraries are loaded only when a file needs them:
// rendering a plain PDF leaves all three out of the process; an encrypted file loads the
// first, decrypts and renders the same pixels as its decrypted copy; parsing XML loads the
// second, itemising mixed-script text the third. Each case runs in a fresh child process (gtest's threadsafe
// death-test style re-runs the program for the one case), so nothing another test in this
// program did has mapped the library before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "platform/crypto/Cipher.h"
#include "platform/fonts/Shaping.h"
#include "platform/graphics/Graphics.h"
#include "platform/xml/XMLDoc.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/CorpusFiles.h"

using namespace vellumo;
using vellumo::testsupport::Corpus;

namespace {

bool Mapped(const char* Library) {
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  while (std::getline(Maps, Line))
    if (Line.find(Library) != std::string::npos) return true;
  return false;
}

bool CryptoLibraryMapped() { return Mapped("/libcrypto.so"); }
bool XmlLibraryMapped() { return Mapped("/libxml2.so") || Mapped("/libicuuc.so"); }
bool ShapingLibraryMapped() { return Mapped("/libharfbuzz.so"); }

std::unique_ptr<TBitmap> RenderFirstPage(const std::string& File, const std::string& Password) {
  TkvPDFDocument Doc;
  if (!Doc.LoadFromFile(File, Password)) return nullptr;
  return Doc.GetBitmap(1, 36, 36, 0);
}

bool SamePixels(const TBitmap& A, const TBitmap& B) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() ||
      A.GetPixelFormat() != B.GetPixelFormat())
    return false;
  const size_t RowBytes = size_t(A.BytesPerScanLine());
  for (int Y = 0; Y < A.GetHeight(); ++Y)
    if (std::memcmp(A.ScanLine(Y), B.ScanLine(Y), RowBytes) != 0) return false;
  return true;
}

bool NotBlank(const TBitmap& B) {
  for (int Y = 0; Y < B.GetHeight(); ++Y)
    for (int X = 0; X < B.GetWidth(); ++X)
      if ((B.GetPixel(X, Y) & 0xFFFFFF) != 0xFFFFFF) return true;
  return false;
}

class LibraryLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!std::filesystem::exists(Corpus("c-r4.pdf")))
      GTEST_SKIP() << "corpus not found at " << Corpus("");
  }
};

}  // namespace

TEST_F(LibraryLoading, PlainFileRendersWithoutTheseLibraries) {
  EXPECT_EXIT(
      {
        // linked after all
        if (CryptoLibraryMapped() || XmlLibraryMapped() || ShapingLibraryMapped()) std::_Exit(10);
        std::unique_ptr<TBitmap> B = RenderFirstPage(Corpus("11-pages.pdf"), "");
        if (!B || !NotBlank(*B)) std::_Exit(11);
        if (CryptoLibraryMapped()) std::_Exit(12);
        if (XmlLibraryMapped()) std::_Exit(13);
        std::_Exit(ShapingLibraryMapped() ? 14 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// c-r4.pdf: AES-128 (revision 4) with a user password; qpdf writes its decrypted copy.
TEST_F(LibraryLoading, EncryptedFileLoadsCryptoAndRendersItsPlainPixels) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  testsupport::TTempDir Dir;
  const std::string Plain = Dir / "plain.pdf";
  ASSERT_TRUE(testsupport::RunQuiet("qpdf --password=user2 --decrypt " +
                                    testsupport::Quote(Corpus("c-r4.pdf")) + " " +
                                    testsupport::Quote(Plain)));
  EXPECT_EXIT(
      {
        std::unique_ptr<TBitmap> Expected = RenderFirstPage(Plain, "");
        if (!Expected || !NotBlank(*Expected)) std::_Exit(10);
        if (CryptoLibraryMapped()) std::_Exit(11);
        std::unique_ptr<TBitmap> B = RenderFirstPage(Corpus("c-r4.pdf"), "user2");
        if (!B) std::_Exit(12);
        if (!SamePixels(*B, *Expected)) std::_Exit(13);
        std::_Exit(CryptoLibraryMapped() ? 0 : 14);
      },
      ::testing::ExitedWithCode(0), "");
}

// The ciphers themselves work once loaded on demand: one NIST AES-128 ECB block
// (SP 800-38A, F.1.1).
bool AesBlockMatchesNist() {
  const uint8_t Key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                           0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  const uint8_t In[16] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                          0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
  const uint8_t Want[16] = {0x3a, 0xd7, 0x7b, 0xb4, 0x0d, 0x7a, 0x36, 0x60,
                            0xa8, 0x9e, 0xca, 0xf3, 0x24, 0x66, 0xef, 0x97};
  uint8_t Out[16];
  TAesKey(Key, 16).EncryptEcb(In, Out, 16);
  return std::memcmp(Out, Want, 16) == 0;
}

TEST_F(LibraryLoading, CipherLoadsCryptoOnFirstUse) {
  EXPECT_EXIT(
      {
        if (CryptoLibraryMapped()) std::_Exit(10);
        if (!AesBlockMatchesNist()) std::_Exit(11);
        std::_Exit(CryptoLibraryMapped() ? 0 : 12);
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
