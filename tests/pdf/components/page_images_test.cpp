// Page images of the document component on PDFs made here: sizes at the asked
// resolutions, file names, the saving event, multi-page TIFF (read back by our codec
// and by tiffinfo), the BMP resolution fields, JPEG quality, EMF at 1200 dpi in
// streams, and the colours of what is drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/kvPageImages.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/TIFFImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/Metafile.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// Pages 1..Count; page N is (100 + 10 N) x 200 points with a red square of 50 points at
// its lower left corner; Rotate90 turns page 2 by 90 degrees.
std::string MakePdf(int Count, bool Rotate90 = false, int Width = 0, int Height = 0) {
  std::vector<std::string> O = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string Kids;
  for (int N = 1; N <= Count; ++N) {
    const int PageObj = static_cast<int>(O.size()) + 1;
    const int W = Width ? Width : 100 + 10 * N, H = Height ? Height : 200;
    O.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(W) + " " +
                std::to_string(H) + "] /Contents " + std::to_string(PageObj + 1) + " 0 R" +
                (Rotate90 && N == 2 ? " /Rotate 90" : "") + " >>");
    const std::string C = "1 0 0 rg 0 0 50 50 re f";
    O.push_back("<< /Length " + std::to_string(C.size()) + " >>\nstream\n" + C + "\nendstream");
    Kids += std::to_string(PageObj) + " 0 R ";
  }
  O[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Count) + " >>";
  return BuildPdf(O);
}

std::string WritePdf(const TTempDir& Dir, const std::string& Name, const std::string& Pdf) {
  const std::string P = Dir / Name;
  WriteFileBytes(P, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return P;
}

int Count(const std::string& Text, const std::string& What) {
  int N = 0;
  for (size_t P = 0; (P = Text.find(What, P)) != std::string::npos; P += What.size()) ++N;
  return N;
}

uint32_t LE32(const std::vector<uint8_t>& B, size_t Off) {
  return B[Off] | B[Off + 1] << 8 | B[Off + 2] << 16 | uint32_t(B[Off + 3]) << 24;
}

TEST(PageImages, BitmapSizesFollowTheResolutionAndRotation) {
  TTempDir Tmp;
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(WritePdf(Tmp, "in.pdf", MakePdf(2, true)), ""));
  // Page 1 is 110 x 200 points.
  auto B = Doc.GetBitmap(1, 150, 300, 0);
  ASSERT_TRUE(B);
  EXPECT_EQ(B->GetWidth(), 229);  // 110 * 150 / 72 = 229.17
  EXPECT_EQ(B->GetHeight(), 833);  // 200 * 300 / 72 = 833.33
  // The red square sits at the lower left, the rest is white.
  EXPECT_EQ(B->GetPixel(10, 820), clRed);
  EXPECT_EQ(B->GetPixel(200, 10), clWhite);
  // Page 2 (120 x 200) carries /Rotate 90: landscape.
  B = Doc.GetBitmap(2, 72, 72, 0);
  ASSERT_TRUE(B);
  EXPECT_EQ(B->GetWidth(), 200);
  EXPECT_EQ(B->GetHeight(), 120);
  // A further quarter turn brings it back to portrait; odd angles and missing pages fail.
  B = Doc.GetBitmap(2, 72, 72, 90);
  ASSERT_TRUE(B);
  EXPECT_EQ(B->GetWidth(), 120);
  EXPECT_FALSE(Doc.GetBitmap(3, 72, 72, 0));
  EXPECT_FALSE(Doc.GetBitmap(1, 72, 72, 45));
  // US Letter at the default 96 dpi: 816 x 1056.
  TkvPDFDocument Letter;
  ASSERT_TRUE(Letter.LoadFromFile(WritePdf(Tmp, "letter.pdf", MakePdf(1, false, 612, 792)), ""));
  B = Letter.GetBitmap(1, 96, 96, 0);
  ASSERT_TRUE(B);
  EXPECT_EQ(B->GetWidth(), 816);
  EXPECT_EQ(B->GetHeight(), 1056);
}

TEST(PageImages, MultiPageTiffOfPagesOneFiveNine) {
  TTempDir Tmp;
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(WritePdf(Tmp, "doc.pdf", MakePdf(11)), ""));
  TkvImageProperties P;
  P.SetxDPI(150);
  P.SetyDPI(300);
  const std::string Out = Tmp / "out";
  fs::create_directories(Out);
  Doc.SaveAsImage("1,5,9", itMultiPageTIFF, Out, "", &P);
  // One file named after the document, three pages in list order.
  ASSERT_TRUE(fs::exists(Out + "/doc.tiff"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 1);
  TTIFFImage T;
  T.LoadFromFile(Out + "/doc.tiff");
  ASSERT_EQ(T.GetPageCount(), 3);
  for (int I = 0; I < 3; ++I) {
    const int Widths[] = {229, 312, 396};  // 110, 150, 190 points at 150 dpi, rounded
    EXPECT_EQ(T.GetPageWidth(I), Widths[I]) << I;
    EXPECT_EQ(T.GetPageHeight(I), 833);
  }
  if (!HaveTool("tiffinfo")) GTEST_SKIP() << "tiffinfo (libtiff-tools) not installed";
  const std::string Info = Shell(Tool("tiffinfo") + " " + Quote(Out + "/doc.tiff") + " 2>&1");
  EXPECT_EQ(Count(Info, "TIFF Directory at offset"), 3) << Info;
  EXPECT_EQ(Count(Info, "Resolution: 150, 300 pixels/inch"), 3) << Info;
  EXPECT_EQ(Count(Info, "Image Width: 229 Image Length: 833"), 1) << Info;
  EXPECT_EQ(Count(Info, "Image Width: 312 Image Length: 833"), 1) << Info;
  EXPECT_EQ(Count(Info, "Image Width: 396 Image Length: 833"), 1) << Info;
}

TEST(PageImages, FileNames) {
  TTempDir Tmp;
  struct TCase {
    const char* DocName;  // "" loads from a stream: no file name
    const char* Prefix;
    TkvImageType Type;
    const char* Range;
    std::vector<std::string> Files;
  } Cases[] = {
      {"Report.PDF", "", itJPEG, "3", {"Report_Page_3.jpeg"}},
      {"a.pdf.b.pdf", "", itBitmap, "1", {"a.b_Page_1.bmp"}},
      {"Report.PDF", "x", itBitmap, "2-3", {"x_2.bmp", "x_3.bmp"}},
      {"Report.PDF", "x", itMultiPageTIFF, "2-3", {"x.tiff"}},
      {"Report.PDF", "", itSinglePageTIFF, "2", {"Report_Page_2.tiff"}},
      {"", "", itEMF, "1", {"Page_1.emf"}},
      {"", "", itMultiPageTIFF, "1-2", {"TEMP.tiff"}},
  };
  const std::string Pdf = MakePdf(3);
  int Serial = 0;
  for (const TCase& C : Cases) {
    const std::string Out = Tmp / ("out" + std::to_string(Serial++));
    fs::create_directories(Out);
    TkvPDFDocument Doc;
    if (*C.DocName) {
      ASSERT_TRUE(Doc.LoadFromFile(WritePdf(Tmp, C.DocName, Pdf), ""));
    } else {
      TMemoryStream S(std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
      ASSERT_TRUE(Doc.LoadFromStream(S, ""));
    }
    Doc.SaveAsImage(C.Range, C.Type, Out, C.Prefix, nullptr);
    std::vector<std::string> Got;
    for (const auto& E : fs::directory_iterator(Out)) Got.push_back(E.path().filename().string());
    std::sort(Got.begin(), Got.end());
    EXPECT_EQ(Got, C.Files) << C.DocName << " " << C.Prefix;
  }
}

TEST(PageImages, SavingEventRenamesSkipsAndStops) {
  TTempDir Tmp;
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(WritePdf(Tmp, "d.pdf", MakePdf(3)), ""));
  const std::string Out = Tmp / "out";
  fs::create_directories(Out);
  // Renaming: x_2.bmp becomes y.bmp. Skip set on page 2 stays set and changes nothing.
  std::vector<bool> SkipSeen;
  Doc.OnSaving = [&](TkvObject*, std::string& Name, bool&, bool& Skip) {
    SkipSeen.push_back(Skip);
    if (Name == "x_2.bmp") {
      Name = "y.bmp";
      Skip = true;
    }
  };
  Doc.SaveAsImage("1-3", itBitmap, Out, "x", nullptr);
  EXPECT_TRUE(fs::exists(Out + "/x_1.bmp"));
  EXPECT_TRUE(fs::exists(Out + "/y.bmp"));
  EXPECT_TRUE(fs::exists(Out + "/x_3.bmp"));
  EXPECT_FALSE(fs::exists(Out + "/x_2.bmp"));
  EXPECT_EQ(SkipSeen, (std::vector<bool>{false, false, true}));
  // Clearing Continue on page 2 ends the call without error; page 1 stays.
  const std::string Out2 = Tmp / "out2";
  fs::create_directories(Out2);
  Doc.OnSaving = [&](TkvObject*, std::string& Name, bool& Continue, bool&) {
    if (Name != "z_1.jpeg" && Name != "z.tiff") Continue = false;
  };
  EXPECT_NO_THROW(Doc.SaveAsImage("1-3", itJPEG, Out2, "z", nullptr));
  EXPECT_TRUE(fs::exists(Out2 + "/z_1.jpeg"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Out2), fs::directory_iterator()), 1);
  // A multi-page TIFF stopped after its first page is complete with that page.
  int Calls = 0;
  Doc.OnSaving = [&](TkvObject*, std::string&, bool& Continue, bool&) { Continue = ++Calls < 2; };
  Doc.SaveAsImage("1-3", itMultiPageTIFF, Out2, "z", nullptr);
  TTIFFImage T;
  T.LoadFromFile(Out2 + "/z.tiff");
  EXPECT_EQ(T.GetPageCount(), 1);
  // A bad range writes nothing and raises.
  Doc.OnSaving = nullptr;
  EXPECT_THROW(Doc.SaveAsImage("2-x", itBitmap, Out2, "bad", nullptr), EInvalidPageError);
}

TEST(PageImages, BmpResolutionJpegQualityAndStreams) {
  TTempDir Tmp;
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(WritePdf(Tmp, "d.pdf", MakePdf(2)), ""));
  // Both BMP resolution fields carry the vertical resolution as pixels per metre, whole
  // 32-bit values (2400 dpi is 94489 per metre, beyond 16 bits).
  for (const auto& [Dpi, Ppm] : {std::pair{300, 11812u}, std::pair{2400, 94489u}}) {
    TkvImageProperties P;
    P.SetxDPI(Dpi == 300 ? 150 : 10);
    P.SetyDPI(Dpi);
    std::vector<std::unique_ptr<TMemoryStream>> List;
    Doc.SaveImageAsStream("1", List, itBitmap, &P);
    ASSERT_EQ(List.size(), 1u);
    const std::vector<uint8_t>& B = List[0]->Bytes();
    ASSERT_GT(B.size(), 46u);
    EXPECT_EQ(LE32(B, 38), Ppm);
    EXPECT_EQ(LE32(B, 42), Ppm);
  }
  // JPEG quality 0 keeps the writer's default; 20 writes a smaller file; 8 bits is grey.
  auto JpegSize = [&](int Quality, TJPEGPixelFormat F) {
    TkvImageProperties P;
    P.SetxDPI(150);
    P.SetyDPI(150);
    P.SetJPEGCompressionQuality(uint8_t(Quality));
    P.SetJPEGpixelformat(F);
    std::vector<std::unique_ptr<TMemoryStream>> List;
    Doc.SaveImageAsStream("1-2", List, itJPEG, &P);
    EXPECT_EQ(List.size(), 2u);
    return List.empty() ? int64_t(0) : List[0]->GetSize();
  };
  const int64_t Default = JpegSize(0, jf24Bit);
  EXPECT_EQ(Default, JpegSize(TJPEGImage::DefaultQuality, jf24Bit));
  EXPECT_LT(JpegSize(20, jf24Bit), Default);
  {
    TkvImageProperties P;
    P.SetJPEGpixelformat(jf8Bit);
    std::vector<std::unique_ptr<TMemoryStream>> List;
    Doc.SaveImageAsStream("1", List, itJPEG, &P);
    ASSERT_EQ(List.size(), 1u);
    std::vector<uint8_t> Data = List[0]->Bytes();
    TMemoryStream In(Data);
    TJPEGImage J;
    J.LoadFromStream(In);
    TBitmap B;
    J.AssignTo(B);
    const TColor C = B.GetPixel(5, B.GetHeight() - 5);  // inside the red square
    EXPECT_EQ(C & 0xFF, (C >> 8) & 0xFF);               // grey: R = G = B
  }
  // Metafiles in streams are made at 1200 dpi whatever the properties say.
  std::vector<std::unique_ptr<TMemoryStream>> Emfs;
  Doc.SaveImageAsStream("2", Emfs, itEMF, nullptr);
  ASSERT_EQ(Emfs.size(), 1u);
  TMetafile M;
  M.LoadFromStream(*Emfs[0]);
  EXPECT_NEAR(M.GetWidth(), 120.0 * 1200 / 72, 2.0);
  // One stream for a multi-page TIFF, with every page.
  std::vector<std::unique_ptr<TMemoryStream>> Tiffs;
  Doc.SaveImageAsStream("2,1", Tiffs, itMultiPageTIFF, nullptr);
  ASSERT_EQ(Tiffs.size(), 1u);
  TTIFFImage T;
  T.LoadFromStream(*Tiffs[0]);
  ASSERT_EQ(T.GetPageCount(), 2);
  EXPECT_EQ(T.GetPageWidth(0), 160);  // page 2: 120 points at 96 dpi
}

}  // namespace

namespace {

TEST(PageImages, RecordedPagesPlayOntoCanvases) {
  TTempDir Tmp;
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(WritePdf(Tmp, "d.pdf", MakePdf(1)), ""));
  // The page (110 x 200 points, red square of 50 at the lower left) at 72 dpi.
  TMemoryStream Emf;
  Doc.RenderToStream(Emf, 1, 110, 200, 72, 72, 0, true, false);
  ASSERT_GT(Emf.GetSize(), 0);
  EXPECT_EQ(Emf.GetPosition(), 0);
  // Played onto a bitmap's canvas: the square at the lower left. The stream lends its bytes
  // to the player and keeps them, so it plays again.
  const std::vector<uint8_t> Recorded = Emf.Bytes();
  TBitmap B(110, 200, pf24bit);
  Doc.RenderMetafileToDC(B.Canvas(), Emf, 0, 0, 110, 200, 0);
  EXPECT_EQ(B.GetPixel(5, 195), clRed);
  EXPECT_EQ(B.GetPixel(100, 5), clWhite);
  // Turned a quarter clockwise into a landscape area: the square goes to the top left.
  TBitmap L(200, 110, pf24bit);
  Doc.RenderMetafileToDC(L.Canvas(), Emf, 0, 0, 200, 110, 90);
  EXPECT_EQ(L.GetPixel(5, 5), clRed);
  EXPECT_EQ(L.GetPixel(195, 105), clWhite);
  EXPECT_EQ(Emf.Bytes(), Recorded);
  // Rendered and played in one call.
  TBitmap D(110, 200, pf24bit);
  Doc.RenderToDC(D.Canvas(), 110, 200, 1, 72, 72, 0, true, false);
  EXPECT_EQ(D.GetPixel(5, 195), clRed);
  // An empty stream draws nothing.
  TMemoryStream Empty;
  TBitmap N(10, 10, pf24bit);
  N.Canvas().Brush().SetColor(clBlue);
  N.Canvas().FillRect(TRect{0, 0, 10, 10});
  Doc.RenderMetafileToDC(N.Canvas(), Empty, 0, 0, 10, 10, 0);
  EXPECT_EQ(N.GetPixel(5, 5), clBlue);
}

}  // namespace
