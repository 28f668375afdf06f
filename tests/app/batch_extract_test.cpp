// Extract Content and Extract Images run by the real batch code, headless: the output
// names, the text against pdftotext (whitespace normalised) and the pictures against
// pdfimages (JPEG byte for byte, others pixel for pixel).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/CodePages.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using vellumo::TBitmap;
using vellumo::TkvObject;
using vellumo::TkvPDFDocument;
using vellumo::TPngImage;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() {
  for (const char* T : {"qpdf", "pdftotext", "pdfimages", "img2pdf", "convert"})
    if (!HaveTool(T)) return false;
  return fs::exists(Corpus("11-pages.pdf"));
}

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "corpus, qpdf, poppler-utils, img2pdf or ImageMagick missing"

// Words separated by single spaces: layout whitespace and page breaks do not count.
std::string Words(const std::string& S) {
  std::string R;
  bool Space = false;
  for (char C : S) {
    if (C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f') {
      Space = !R.empty();
      continue;
    }
    if (Space) R += ' ';
    Space = false;
    R += C;
  }
  return R;
}

// The UTF-16LE text file as UTF-8 (ASCII is enough here), without its "Page N" lines.
std::string ReadTextFile(const std::string& File, std::vector<std::string>* Headers = nullptr) {
  const std::vector<uint8_t> B = ReadFileBytes(File);
  EXPECT_EQ(B.size() % 2, 0u);
  std::string All;
  for (size_t I = 0; I + 1 < B.size(); I += 2) {
    const unsigned C = B[I] | (B[I + 1] << 8);
    All += C < 0x80 ? static_cast<char>(C) : '?';
  }
  std::string R;
  size_t At = 0;
  while (At < All.size()) {
    size_t End = All.find("\r\n", At);
    if (End == std::string::npos) End = All.size();
    const std::string Line = All.substr(At, End - At);
    if (Line.rfind("Page ", 0) == 0 && Line.find_first_not_of("0123456789", 5) == std::string::npos) {
      if (Headers) Headers->push_back(Line);
    } else {
      R += Line + "\n";
    }
    At = End + 2;
  }
  return R;
}

class BatchExtract : public TBatchTest {
 protected:
  void SetUp() override {
    if (HaveTools()) Prepare();
  }

  // Two picture pages (a JPEG, then a PNG stored with Flate) and two text pages.
  std::string Mixed() {
    const std::string F = In / "mix.pdf";
    if (fs::exists(F)) return F;
    Shell(Tool("convert") + " -size 40x30 gradient:red-blue " + Quote(In / "a.jpg") + " && " +
          Tool("convert") + " -size 20x10 pattern:checkerboard -colorspace sRGB -type TrueColor " +
          Quote(In / "b.png") + " && " + Tool("img2pdf") + " -o " + Quote(In / "img.pdf") + " " +
          Quote(In / "a.jpg") + " " + Quote(In / "b.png") + " && " + Tool("qpdf") +
          " --empty --pages " + Quote(In / "img.pdf") + " " + Quote(Corpus("11-pages.pdf")) +
          " 1-2 -- " + Quote(F));
    return F;
  }
};

}  // namespace

TEST_F(BatchExtract, ContentWritesTheTextFileAndEveryPicture) {
  NEED_TOOLS();
  const std::string F = Mixed();
  Options.Page = pgExtractContent;
  ASSERT_TRUE(Run->Run({F}, Options)) << Host.Text();
  // The text file ignores the prefix; pictures are prefix + base + page + number.
  EXPECT_EQ(Written(), (std::set<std::string>{"mix.txt", "new_mix_1_1.jpg", "new_mix_2_1.bmp"}));
  EXPECT_TRUE(State.OutputList.empty()) << "these outputs are not recorded";
  std::vector<std::string> Headers;
  const std::string Text = ReadTextFile(Out + "/mix.txt", &Headers);
  EXPECT_EQ(Headers, (std::vector<std::string>{"Page 1", "Page 2", "Page 3", "Page 4"}));
  EXPECT_EQ(Words(Text), Words(Shell(Tool("pdftotext") + " " + Quote(F) + " -")));

  // The pictures against pdfimages: the JPEG as stored, the other one pixel for pixel.
  Shell(Tool("pdfimages") + " -j " + Quote(F) + " " + Quote(In / "j") + " && " +
        Tool("pdfimages") + " -png " + Quote(F) + " " + Quote(In / "p"));
  EXPECT_EQ(ReadFileBytes(Out + "/new_mix_1_1.jpg"), ReadFileBytes(In / "j-000.jpg"));
  TBitmap Ours;
  Ours.LoadFromFile(Out + "/new_mix_2_1.bmp");
  TPngImage Theirs;
  Theirs.LoadFromFile(In / "p-001.png");
  ASSERT_EQ(Ours.GetWidth(), Theirs.GetWidth());
  ASSERT_EQ(Ours.GetHeight(), Theirs.GetHeight());
  int Bad = 0;
  for (int Y = 0; Y < Ours.GetHeight(); ++Y)
    for (int X = 0; X < Ours.GetWidth(); ++X) {
      const uint32_t T = Theirs.GetPixelARGB(X, Y) & 0xFFFFFF;  // 0xRRGGBB
      const uint32_t C = Ours.GetPixel(X, Y);                   // 0xBBGGRR
      const uint32_t O = ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
      Bad += O != T;
    }
  EXPECT_EQ(Bad, 0);
  EXPECT_NE(Host.Text().find(" Done."), std::string::npos);

  // Run again: asking before overwriting, the answer No gives numbered names.
  Host.YesNo = {false, false, false};
  ASSERT_TRUE(Run->Run({F}, Options));
  EXPECT_TRUE(Written().count("mix (2).txt"));
  EXPECT_TRUE(Written().count("new_mix_1_1 (2).jpg"));
}

TEST_F(BatchExtract, TextOfCorpusFilesMatchesPdftotext) {
  NEED_TOOLS();
  Options.Page = pgExtractContent;
  Options.ContentImages = false;
  for (const char* Name : {"11-pages.pdf", "minimal.pdf", "outlines-with-actions.pdf"}) {
    SCOPED_TRACE(Name);
    const std::string F = In / Name;
    fs::copy_file(Corpus(Name), F, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Run->Run({F}, Options)) << Host.Text();
    const std::string Txt = Out + "/" + fs::path(Name).stem().string() + ".txt";
    ASSERT_TRUE(fs::exists(Txt));
    EXPECT_EQ(Words(ReadTextFile(Txt)), Words(Shell(Tool("pdftotext") + " " + Quote(F) + " -")));
  }
}

// A page of vertical Japanese as LibreOffice writes it (each glyph upright, one under the
// other; a Latin word turned a quarter in its column): the text file holds each column once,
// top to bottom, columns from right to left, as pdftotext -raw reads them.
TEST_F(BatchExtract, VerticalJapaneseIsReadColumnByColumn) {
  NEED_TOOLS();
  if (!HaveTool("soffice") || Shell("fc-list :lang=ja family | head -1").empty())
    GTEST_SKIP() << "LibreOffice or a Japanese font not found";
  const std::string Doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
      "<office:styles><style:style style:name=\"Standard\" style:family=\"paragraph\">"
      "<style:text-properties fo:font-size=\"14pt\" style:font-size-asian=\"14pt\"/>"
      "</style:style></office:styles><office:automatic-styles>"
      "<style:page-layout style:name=\"pm1\"><style:page-layout-properties "
      "fo:page-width=\"14.8cm\" fo:page-height=\"10.5cm\" fo:margin-top=\"1cm\" "
      "fo:margin-bottom=\"1cm\" fo:margin-left=\"1cm\" fo:margin-right=\"1cm\" "
      "style:writing-mode=\"tb-rl\"/></style:page-layout></office:automatic-styles>"
      "<office:master-styles><style:master-page style:name=\"Standard\" "
      "style:page-layout-name=\"pm1\"/></office:master-styles><office:body><office:text>"
      "<text:p text:style-name=\"Standard\">第一列の縦書きです。ZK-VERTICAL</text:p>"
      "<text:p text:style-name=\"Standard\">第二列もいいです。</text:p>"
      "<text:p text:style-name=\"Standard\">第三列おわり。</text:p>"
      "</office:text></office:body></office:document>\n";
  const std::string Lo = In / "lo";
  fs::create_directories(Lo);
  WriteFileBytes(Lo + "/vertical.fodt", std::vector<uint8_t>(Doc.begin(), Doc.end()));
  RunQuiet("HOME=" + Quote(Lo + "/home") + " " + Tool("soffice") +
           " --headless --convert-to pdf --outdir " + Quote(Lo) + " " + Quote(Lo + "/vertical.fodt"));
  const std::string F = Lo + "/vertical.pdf";
  ASSERT_TRUE(fs::exists(F));
  Options.Page = pgExtractContent;
  Options.ContentImages = false;
  ASSERT_TRUE(Run->Run({F}, Options)) << Host.Text();
  const std::vector<uint8_t> B = ReadFileBytes(Out + "/vertical.txt");
  std::u16string Wide;
  for (size_t I = 0; I + 1 < B.size(); I += 2) Wide += static_cast<char16_t>(B[I] | (B[I + 1] << 8));
  std::vector<std::string> Lines;
  const std::string Text = vellumo::WideToUtf8(Wide);
  for (size_t At = 0; At < Text.size();) {
    size_t End = Text.find("\r\n", At);
    if (End == std::string::npos) End = Text.size();
    const std::string L = Text.substr(At, End - At);
    if (!L.empty() && L != "Page 1") Lines.push_back(L);
    At = End + 2;
  }
  EXPECT_EQ(Lines, (std::vector<std::string>{"第一列の縦書きです。ZK-VERTICAL", "第二列もいいです。",
                                             "第三列おわり。"}));
  std::string Raw = Shell(Tool("pdftotext") + " -raw " + Quote(F) + " -"), Ours;
  Raw.erase(std::remove_if(Raw.begin(), Raw.end(), [](char C) { return C == '\n' || C == '\f'; }),
            Raw.end());
  for (const std::string& L : Lines) Ours += L;
  EXPECT_EQ(Ours, Raw);
}

TEST_F(BatchExtract, PageChoicesAndEmptyChoices) {
  NEED_TOOLS();
  const std::string F = Mixed();
  // Extract Images with only page 2: its one picture.
  Options.Page = pgExtractImages;
  Options.ImagesOnlyPages = true;
  Options.ImagesPages = " 2 ";
  ASSERT_TRUE(Run->Run({F}, Options)) << Host.Text();
  EXPECT_EQ(Written(), std::set<std::string>{"new_mix_2_1.bmp"});
  fs::remove(Out + "/new_mix_2_1.bmp");

  // Extract Content with only pages 3-4: their text and no picture.
  Options.Page = pgExtractContent;
  Options.ContentOnlyPages = true;
  Options.ContentPages = "3-4";
  ASSERT_TRUE(Run->Run({F}, Options)) << Host.Text();
  EXPECT_EQ(Written(), std::set<std::string>{"mix.txt"});
  std::vector<std::string> Headers;
  ReadTextFile(Out + "/mix.txt", &Headers);
  EXPECT_EQ(Headers, (std::vector<std::string>{"Page 3", "Page 4"}));
  fs::remove(Out + "/mix.txt");

  // Both boxes unchecked: nothing written, and the file is still done.
  Options.ContentText = Options.ContentImages = false;
  ASSERT_TRUE(Run->Run({F}, Options));
  EXPECT_TRUE(Written().empty());
  EXPECT_NE(Host.Text().find(" Done."), std::string::npos);

  // A range that does not parse: the file fails in red, nothing is written.
  Options.ContentText = true;
  Options.ContentPages = "9";
  EXPECT_FALSE(Run->Run({F}, Options));
  EXPECT_NE(Host.Text().find("Error: cannot process. Invalid page"), std::string::npos)
      << Host.Text();
  EXPECT_TRUE(Written().empty());
}

// JPEG data a damaged file stores after some stray bytes is written from its start-of-image
// marker on, so that picture viewers open it, and data whose marker stray bytes replaced gets
// it back; data without any JPEG header is no picture: it is not written and the file fails
// with the count, after the other pictures are written.
TEST_F(BatchExtract, JpegDataWithStrayBytesOrNoStart) {
  NEED_TOOLS();
  Shell(Tool("convert") + " -size 40x30 gradient:red-blue " + Quote(In / "a.jpg"));
  const std::vector<uint8_t> Jpeg = ReadFileBytes(In / "a.jpg");
  ASSERT_GT(Jpeg.size(), 100u);
  auto Image = [](const std::string& Data) {
    return "<< /Type /XObject /Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceRGB "
           "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
           std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
  };
  auto Page = [](int Im) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R "
           "/Resources << /XObject << /Im " +
           std::to_string(Im) + " 0 R >> >> >>";
  };
  const std::string Draw = "q 40 0 0 30 10 10 cm /Im Do Q";
  const std::string S = BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R 9 0 R] /Count 3 >>", Page(5), Page(6),
       Image("wwwwwwwwww" + std::string(Jpeg.begin(), Jpeg.end())),
       Image(std::string(300, 'w')),
       "<< /Length " + std::to_string(Draw.size()) + " >>\nstream\n" + Draw + "\nendstream",
       Image("wwwwwwwwww" + std::string(Jpeg.begin() + 2, Jpeg.end())), Page(8)});
  const std::string F = In / "stray.pdf";
  WriteFileBytes(F, std::vector<uint8_t>(S.begin(), S.end()));
  Options.Page = pgExtractImages;
  EXPECT_FALSE(Run->Run({F}, Options)) << Host.Text();
  EXPECT_EQ(Written(), (std::set<std::string>{"new_stray_1_1.jpg", "new_stray_3_1.jpg"}));
  EXPECT_EQ(ReadFileBytes(Out + "/new_stray_1_1.jpg"), Jpeg);
  EXPECT_EQ(ReadFileBytes(Out + "/new_stray_3_1.jpg"), Jpeg);
  bool Told = false;
  for (const std::string& R : Host.InColor(clRed))
    Told |= R.find("1 picture(s) could not be decoded.") != std::string::npos;
  EXPECT_TRUE(Told) << Host.Text();
  EXPECT_EQ(Host.Text().find(" Done."), std::string::npos) << Host.Text();
}

// An image whose dictionary gives it no usable size decodes to no pixels: no bitmap file
// of no pixels is written (no viewer opens one), and the file fails with the count.
TEST_F(BatchExtract, ImagesOfNoSizeAreNotWritten) {
  NEED_TOOLS();
  const std::string Draw = "q 40 0 0 30 10 10 cm /Im Do Q";
  for (const char* Size : {"/Width 0 /Height 10", "/Width 1.1 /Height 31", "/Width -3 /Height 4"}) {
    SCOPED_TRACE(Size);
    Clear();
    const std::string S = BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
         "/Resources << /XObject << /Im 4 0 R >> >> >>",
         std::string("<< /Type /XObject /Subtype /Image ") + Size +
             " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 30 >>\nstream\n" +
             std::string(30, '\x80') + "\nendstream",
         "<< /Length " + std::to_string(Draw.size()) + " >>\nstream\n" + Draw + "\nendstream"});
    const std::string F = In / "nosize.pdf";
    WriteFileBytes(F, std::vector<uint8_t>(S.begin(), S.end()));
    Options.Page = pgExtractImages;
    EXPECT_FALSE(Run->Run({F}, Options)) << Host.Text();
    EXPECT_TRUE(Written().empty());
    EXPECT_NE(Host.Text().find("1 picture(s) could not be decoded."), std::string::npos)
        << Host.Text();
  }
}
