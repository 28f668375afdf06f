// Saving framework documents as RTF through the registry's ".rtf" class: Word-model pages
// (here an RTF file read by the framework's reader) keep their text, character formatting,
// tabs and tables; a page range selects pages; a picture document gives its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

class RtfSaveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.RTFDocument = RegisterRTFReaderDocument;
    RegisterFrameworkDocuments(Higher);
  }
  // Converts AInput to Dir/out.rtf through the converter; the written text.
  std::string Save(const std::string& AInput, const std::string& ARange = "") {
    TkvDocumentConverter C;
    C.ConvertToFile(AInput, ".rtf", Dir.Path(), "out", ARange);
    std::ifstream In(Dir / "out.rtf", std::ios::binary);
    EXPECT_TRUE(In.good()) << "no RTF written";
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }
  std::string Write(const std::string& AName, const std::string& AText) {
    std::ofstream(Dir / AName, std::ios::binary) << AText;
    return Dir / AName;
  }
  // The words unrtf reads from the written file (its banner lines left out).
  std::string UnrtfWords() {
    std::istringstream In(
        Capture(Tool("unrtf") + " --text " + Quote(Dir / "out.rtf") + " 2>/dev/null"));
    std::string R;
    for (std::string Line; std::getline(In, Line);) {
      if (Line.rfind("###", 0) == 0 || Line.rfind("-----", 0) == 0) continue;
      std::istringstream W(Line);
      for (std::string T; W >> T;) R += (R.empty() ? "" : " ") + T;
    }
    return R;
  }
  TTempDir Dir;
};

TEST_F(RtfSaveTest, RegistryOffersRtfAsOutput) {
  TkvDocumentClass C = DocumentFramework().LookupDocument("x.rtf");
  ASSERT_NE(C, nullptr);
  EXPECT_TRUE(C->Capabilities.Contains(ecSave));
  EXPECT_TRUE(C->Capabilities.Contains(ecOpen));
}

TEST_F(RtfSaveTest, WordPagesKeepTextFormattingTabsAndTables) {
  const std::string In = Write("in.rtf",
                               "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 "
                               "Plain {\\b Bold} and {\\i slanted} words\\tab after the tab\\par "
                               "\\trowd\\cellx2000\\cellx4000 Alpha\\cell Beta\\cell\\row "
                               "\\trowd\\cellx2000\\cellx4000 Gamma\\cell Delta\\cell\\row\\pard "
                               "Closing caf\\'e9 line\\par}");
  const std::string Out = Save(In);
  ASSERT_EQ(Out.rfind("{\\rtf1", 0), 0u) << Out.substr(0, 40);
  // Formatting at its words, the tab where it stood, the table's four cells in two rows.
  EXPECT_NE(Out.find("\\b"), std::string::npos);
  EXPECT_LT(Out.find("\\b"), Out.find("Bold"));
  EXPECT_NE(Out.find("\\i"), std::string::npos);
  EXPECT_LT(Out.find("words"), Out.find("\\tab"));
  EXPECT_LT(Out.find("\\tab"), Out.find("after the tab"));
  size_t Cells = 0, Rows = 0;
  for (size_t P = 0; (P = Out.find("\\cell", P)) != std::string::npos; ++P)
    if (Out.compare(P, 6, "\\cellx") != 0) ++Cells;
  for (size_t P = 0; (P = Out.find("\\row", P)) != std::string::npos; ++P)
    if (Out.compare(P, 5, "\\rowd") != 0) ++Rows;
  EXPECT_EQ(Cells, 4u);
  EXPECT_EQ(Rows, 2u);
  // unrtf gives the text in the file's 8-bit code page ("\'e9" stays one byte).
  if (HaveTool("unrtf")) {
    EXPECT_EQ(UnrtfWords(),
              "Plain Bold and slanted words after the tab Alpha Beta Gamma Delta Closing caf\xE9 "
              "line");
  }
}

TEST_F(RtfSaveTest, PageRangeSelectsPages) {
  const std::string In =
      Write("pages.rtf", "{\\rtf1\\ansi First page text\\page\\par Second page text\\par}");
  const std::string Out = Save(In, "2");
  EXPECT_EQ(Out.find("First page"), std::string::npos);
  EXPECT_NE(Out.find("Second page text"), std::string::npos);
  EXPECT_ANY_THROW(Save(In, "5"));
}

TEST_F(RtfSaveTest, PicturePageGivesItsPicture) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  const std::string Png = Dir / "dot.png";
  ASSERT_TRUE(RunQuiet(Tool("convert") + " -size 40x30 xc:red " + Quote(Png)));
  const std::string Out = Save(Png);
  const size_t Blip = Out.find("\\pngblip");
  ASSERT_NE(Blip, std::string::npos) << Out.substr(0, 400);
  // The picture's hex data, back as a PNG of the same size.
  size_t P = Out.find_first_of(" \r\n", Blip);
  std::string Bytes;
  for (; P < Out.size() && Out[P] != '}'; ++P) {
    if (Out[P] == '\\') {  // a control word before the data
      while (P + 1 < Out.size() && Out[P + 1] != ' ' && Out[P + 1] != '\\' && Out[P + 1] != '}')
        ++P;
      continue;
    }
    if (!std::isxdigit(uint8_t(Out[P]))) continue;
    if (P + 1 < Out.size() && std::isxdigit(uint8_t(Out[P + 1]))) {
      Bytes += char(std::stoi(Out.substr(P, 2), nullptr, 16));
      ++P;
    }
  }
  ASSERT_GT(Bytes.size(), 8u);
  EXPECT_EQ(Bytes.substr(1, 3), "PNG");
  Write("back.png", Bytes);
  if (HaveTool("identify")) {
    EXPECT_EQ(Capture(Tool("identify") + " -format %wx%h " + Quote(Dir / "back.png")), "40x30");
  }
}

}  // namespace
}  // namespace vellumo::kvconv
