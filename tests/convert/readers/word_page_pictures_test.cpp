// Raster pictures of Word-family pages are decoded once a document: the cache gives the one
// bitmap for the same picture bytes and nothing for data that is no picture, and pages drawn
// through it record exactly what they record when every picture is decoded again. Pages
// drawn straight into the PDF engine's items give the PDF their recording gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "convert/core/framework/kvmCanvas.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/common/kvmWordStorePage.h"
#include "convert/readers/docx/DocxBuilder.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "export/kvPDFEngine.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "convert/readers/word_text_canvas.h"
#include "pdf/components/kvPDFDoc.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/Classes.h"
#include "support/JpegPictures.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// A PNG file of W x H pixels in two colours, the left half AColor.
std::string Png(int W, int H, TColor AColor) {
  TBitmap B(W, H, pf32bit);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B.SetPixel(X, Y, X < W / 2 ? AColor : clWhite);
  TMemoryStream S;
  TPngImage::SaveBitmapToStream(B, S);
  return S.DataString();
}

std::string Hex(const std::string& ABytes) {
  std::string R;
  char H[3];
  for (unsigned char C : ABytes) {
    std::snprintf(H, sizeof H, "%02x", C);
    R += H;
  }
  return R;
}

TEST(WordPagePictures, OneBitmapForTheSameBytes) {
  const std::string A = Png(40, 30, clRed), B = Png(20, 10, clBlue);
  TkvDecodedPictures Cache;
  struct TCase {
    const char* Name;
    std::string Bytes;
    int W, H;  // 0: no picture
  } Cases[] = {{"first picture", A, 40, 30},
               {"second picture", B, 20, 10},
               {"not a picture", "plain words, no picture", 0, 0},
               {"a picture cut short", A.substr(0, A.size() / 2), 0, 0}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBitmap* First = Cache.Find(C.Bytes);
    if (C.W == 0) {
      EXPECT_EQ(First, nullptr);
      EXPECT_EQ(Cache.Find(C.Bytes), nullptr);
      continue;
    }
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->GetWidth(), C.W);
    EXPECT_EQ(First->GetHeight(), C.H);
    EXPECT_EQ(First->GetPixel(1, 1), C.Bytes == A ? clRed : clBlue);
    EXPECT_EQ(First->GetPixel(C.W - 1, C.H - 1), clWhite);
    // Asked again, by other bytes of the same value: the same bitmap.
    const std::string Copy(C.Bytes.begin(), C.Bytes.end());
    EXPECT_EQ(Cache.Find(Copy), First);
  }
  EXPECT_NE(Cache.Find(A), Cache.Find(B));
  Cache.Clear();
  TBitmap* Again = Cache.Find(A);
  ASSERT_NE(Again, nullptr);
  EXPECT_EQ(Again->GetWidth(), 40);
}

// A document showing one picture on each of three pages: every page records the same
// drawing through the document's cache as with each picture decoded at its draw, unturned
// (the metafile's bytes) and turned (the pixels).
TEST(WordPagePictures, PagesDrawAsWithoutTheCache) {
  const std::string Pict =
      "{\\pict\\pngblip\\picw40\\pich30\\picwgoal1200\\pichgoal900 " + Hex(Png(40, 30, clRed)) + "}";
  TTempDir Dir;
  std::ofstream(Dir / "p.rtf", std::ios::binary)
      << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 One " << Pict
      << "\\page\\par Two " << Pict << "\\page\\par Three " << Pict << "\\par}";
  TkvmRTFDocument D;
  D.LoadFromFile(Dir / "p.rtf", "");
  ASSERT_EQ(D.GetPageCount(), 3);
  const TkvWordPageStore& Store = *D.RTFHandler().PageStore();
  for (int32_t I = 1; I <= 3; ++I) {
    SCOPED_TRACE(I);
    auto* Page = dynamic_cast<TkvBasePage*>(D.GetPage(I));
    ASSERT_NE(Page, nullptr);
    const int32_t W = Store.Page(I - 1).Width, H = Store.Page(I - 1).Height;
    auto Record = [&](bool ACached) {
      TMetafile M;
      M.SetWidth(W);
      M.SetHeight(H);
      {
        TMetafileCanvas C(M);
        if (ACached)
          Page->Draw(C, W, H, 96, 96, 0);
        else
          DrawStorePageTurned(Store, I - 1, C, W, H, 0);
        C.Close();
      }
      return M.Data();
    };
    const std::vector<uint8_t> Cached = Record(true), Plain = Record(false);
    // The picture is drawn (a bitmap record beyond the text), and drawn alike.
    EXPECT_GT(Plain.size(), size_t(40 * 30 * 3));
    EXPECT_EQ(Cached, Plain);
    TBitmap A(H, W, pf32bit), B(H, W, pf32bit);
    Page->Draw(A.Canvas(), H, W, 96, 96, 90);
    DrawStorePageTurned(Store, I - 1, B.Canvas(), H, W, 90);
    size_t Red = 0, Differ = 0;
    for (int Y = 0; Y < W; ++Y)
      for (int X = 0; X < H; ++X) {
        Red += A.GetPixel(X, Y) == clRed;
        Differ += A.GetPixel(X, Y) != B.GetPixel(X, Y);
      }
    EXPECT_GT(Red, 100u);
    EXPECT_EQ(Differ, 0u);
  }
}

// The PDF of a document's pages written as Word to PDF writes them, each page given to
// the engine by ADraw; dates and the file identifier taken out.
std::string WritePdf(TkvmRTFDocument& D,
                     const std::function<void(TkvBasePage&, kvexport::TkvCustomDocumentEngine&,
                                              int32_t W, int32_t H)>& ADraw) {
  TMemoryStream Out;
  kvexport::TkvPDFEngine E;
  E.SetMeasurementUnit(kvexport::muPixels);
  E.InputXRes = E.InputYRes = 96;
  E.Preferences.OpenAfterCreate = false;
  E.Preferences.ShowSetupDialog = false;
  E.Preferences.UseImagesAsResources = false;
  E.Preferences.ProcessAfterEachPage = true;
  E.PDFPreferences.EmbedTrueTypeFonts = kvexport::etfSubset;
  E.UserStream = &Out;
  E.Preferences.OutputToUserStream = true;
  for (int32_t I = 1; I <= D.GetPageCount(); ++I) {
    auto* Page = dynamic_cast<TkvBasePage*>(D.GetPage(I));
    EXPECT_NE(Page, nullptr);
    if (!Page) return {};
    const TkvStoredPage& S = D.RTFHandler().PageStore()->Page(I - 1);
    const int32_t W = S.Width, H = S.Height;
    E.SetPageSize(W, H);
    if (I == 1)
      E.BeginDoc();
    else
      E.NewPage();
    ADraw(*Page, E, W, H);
  }
  E.EndDoc();
  static const std::regex Varying(R"(/(CreationDate|ModDate) *(<[^>]*>|\([^)]*\))|/ID *\[[^\]]*\])");
  return std::regex_replace(Out.DataString(), Varying, "");
}

// Pages drawn straight into the engine's items write the PDF that the page's recording
// played into the engine writes, byte for byte: text in several fonts, sizes, styles and
// colours, highlighted text, non-Latin text, tabs, a table with borders and shading, a
// picture, a JPEG picture, and a page number in a footer.
TEST(WordPageItems, PdfEqualsThePlayedRecording) {
  const std::string Pict =
      "{\\pict\\pngblip\\picw40\\pich30\\picwgoal1200\\pichgoal900 " + Hex(Png(40, 30, clRed)) + "}";
  TBitmap Small(40, 30, pf24bit);
  for (int Y = 0; Y < 30; ++Y)
    for (int X = 0; X < 40; ++X) Small.SetPixel(X, Y, TColor(X * 6 | Y * 8 << 8 | 0x800000));
  TJPEGImage SmallJpeg;
  SmallJpeg.Assign(Small);
  const std::string JpegPict = "{\\pict\\jpegblip\\picw40\\pich30\\picwgoal600\\pichgoal450 " +
                               Hex(std::string(SmallJpeg.GetData().begin(),
                                               SmallJpeg.GetData().end())) +
                               "}";
  const std::string Head =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Liberation Serif;}{\\f1 Liberation Sans;}"
      "{\\f2 DejaVu Sans Mono;}{\\f3 No Such Font;}}"
      "{\\colortbl;\\red200\\green0\\blue0;\\red0\\green0\\blue160;\\red255\\green255\\blue0;"
      "\\red220\\green220\\blue220;}";
  struct TCase {
    const char* Name;
    std::string Body;
  } Cases[] = {
      {"fonts, sizes, styles and colours",
       "\\f0\\fs24 Plain {\\b bold} {\\i italic} {\\ul under} {\\strike gone}\\par"
       "{\\f1\\fs36\\cf1 Large red} {\\f2\\fs16\\cf2 small blue mono} {\\f3 unknown face}\\par"
       "Quotes \\'93x\\'94 \\'96 dash \\'80 euro\\tab after a tab\\par"},
      {"highlight and non-Latin text",
       "\\f0\\fs22 {\\highlight3 marked words} then plain\\par"
       "{\\f1 \\u915?\\u961?\\u945?\\u956?\\u956?\\u945? \\u1055?\\u1088?\\u1080?\\u1074?"
       "\\u1077?\\u1090?}\\par"},
      {"a table with borders and shading",
       "\\f0\\fs20\\trowd\\trgaph108\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
       "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\clcbpat4\\cellx3000"
       "\\clbrdrt\\brdrs\\brdrw30\\clbrdrb\\brdrs\\brdrw30\\cellx6000 one\\cell two\\cell\\row"
       "\\trowd\\trgaph108\\cellx3000\\cellx6000 three\\cell four\\cell\\row\\pard after\\par"},
      {"pictures and a page number over two pages",
       "{\\footer\\pard\\f0\\fs18 Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}\\par}"
       "\\f0\\fs24 Before " + Pict + " after\\page\\par Second " + Pict + "\\par"},
      {"a JPEG picture, carried whole", "\\f0\\fs24 Before " + JpegPict + " after\\par"},
  };
  TTempDir Dir;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::ofstream(Dir / "w.rtf", std::ios::binary) << Head << C.Body << "}";
    TkvmRTFDocument D;
    D.LoadFromFile(Dir / "w.rtf", "");
    ASSERT_GE(D.GetPageCount(), 1);
    const std::string Played =
        WritePdf(D, [](TkvBasePage& P, kvexport::TkvCustomDocumentEngine& E, int32_t W, int32_t H) {
          TMetafile M;
          M.SetWidth(W);
          M.SetHeight(H);
          {
            TMetafileCanvas Canvas(M);
            P.Draw(Canvas, W, H, 96, 96, 0);
            Canvas.Close();
          }
          E.PlayMetafile(M);
        });
    bool Direct = true;
    const std::string Drawn =
        WritePdf(D, [&](TkvBasePage& P, kvexport::TkvCustomDocumentEngine& E, int32_t W, int32_t H) {
          TkvEngineCanvas Canvas(E);
          Direct = P.DrawItems(Canvas, W, H) && Direct;
        });
    EXPECT_TRUE(Direct);
    EXPECT_GT(Played.size(), 1000u);
    EXPECT_TRUE(Played == Drawn) << "the PDFs differ (" << Played.size() << " and " << Drawn.size()
                                 << " bytes)";
  }
}

// A PDF document saved once lets each source page's drawing go after the page's last
// appearance: a page the range names three times is written whole every time, and after the
// save the source pages keep no drawing.
TEST(WordPageItems, SourcePagesGoAfterTheirLastWriting) {
  TTempDir Dir;
  std::ofstream(Dir / "r.rtf", std::ios::binary)
      << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 Pageone words\\page\\par "
         "Pagetwo words\\page\\par Pagethree words\\par}";
  TkvmRTFDocument D;
  D.LoadFromFile(Dir / "r.rtf", "");
  ASSERT_EQ(D.GetPageCount(), 3);
  const TkvWordPageStore& Store = *D.RTFHandler().PageStore();
  for (int32_t I = 0; I < 3; ++I) EXPECT_GT(Store.Page(I).Picture.OperationCount(), 0u);
  {
    TkvmPDFDocument Pdf;
    Pdf.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
      A.FileName = Dir / "out.pdf";
    };
    Pdf.Assign(D, "2,1-3,2");
    Pdf.ReleaseSourcePagesWhenWritten = true;
    Pdf.Save();
  }
  for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Store.Page(I).Picture.OperationCount(), 0u) << I;
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const char* Want[] = {"Pagetwo", "Pageone", "Pagetwo", "Pagethree", "Pagetwo"};
  for (int Page = 1; Page <= 5; ++Page) {
    const std::string N = std::to_string(Page);
    const std::string Text = Capture(Tool("pdftotext") + " -f " + N + " -l " + N + " " +
                                     Quote(Dir / "out.pdf") + " - 2>/dev/null");
    EXPECT_NE(Text.find(Want[Page - 1]), std::string::npos) << Page << ": " << Text;
  }
}

// A text box whose paragraphs stand before and after a table: each of its words is drawn
// once on the page and reaches the PDF, from RTF and from DOCX alike.
TEST(WordPageItems, TextBoxParagraphsAroundATableAreDrawn) {
  const std::string Rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 \\pard Bodytext\\par "
      "{\\shp{\\*\\shpinst\\shpleft1440\\shptop2880\\shpright7200\\shpbottom5760"
      "\\shpbxpage\\shpbypage{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt \\pard Boxintro\\par"
      "\\trowd\\trgaph108\\cellx2000\\cellx4000\\pard\\intbl Cellone\\cell Celltwo\\cell\\row"
      "\\pard Boxoutro\\par}}}\\pard Bodyend\\par}";
  auto Para = [](const std::string& T) {
    return "<w:p><w:r><w:t>" + T + "</w:t></w:r></w:p>";
  };
  docxtest::TDocx Docx;
  Docx.Body =
      Para("Bodytext") +
      "<w:p><w:r><w:drawing><wp:anchor behindDoc=\"0\"><wp:positionH relativeFrom=\"page\">"
      "<wp:posOffset>914400</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\">"
      "<wp:posOffset>1828800</wp:posOffset></wp:positionV><wp:extent cx=\"3657600\" "
      "cy=\"1828800\"/><wp:wrapNone/><a:graphic><a:graphicData><wps:wsp><wps:txbx>"
      "<w:txbxContent>" + Para("Boxintro") +
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>"
      "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" + Para("Cellone") +
      "</w:tc><w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" + Para("Celltwo") +
      "</w:tc></w:tr></w:tbl>" + Para("Boxoutro") +
      "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>"
      "</wp:anchor></w:drawing></w:r></w:p>" + Para("Bodyend");
  using TWords = testcanvas::TTextCanvas;
  const char* Words[] = {"Bodytext", "Boxintro", "Cellone", "Celltwo", "Boxoutro", "Bodyend"};
  auto Count = [](const std::string& AText, const std::string& AWord) {
    size_t N = 0;
    for (size_t P = 0; (P = AText.find(AWord, P)) != std::string::npos; P += AWord.size()) ++N;
    return N;
  };
  TTempDir Dir;
  std::ofstream(Dir / "box.rtf", std::ios::binary) << Rtf;
  std::ofstream(Dir / "box.docx", std::ios::binary) << Docx.Build();
  TkvmRTFDocument FromRtf;
  FromRtf.LoadFromFile(Dir / "box.rtf", "");
  TkvmDOCXDocument FromDocx;
  FromDocx.LoadFromFile(Dir / "box.docx", "");
  const std::pair<const char*, TkvBaseDocument*> Sources[] = {{"rtf", &FromRtf},
                                                             {"docx", &FromDocx}};
  for (const auto& [Name, D] : Sources) {
    SCOPED_TRACE(Name);
    ASSERT_EQ(D->GetPageCount(), 1);
    const TkvWordPageStore* Store = Name == std::string("rtf")
                                        ? FromRtf.RTFHandler().PageStore()
                                        : FromDocx.DOCHandler().PageStore();
    ASSERT_NE(Store, nullptr);
    TWords Page;
    Store->DrawPage(0, &Page);
    for (const char* W : Words) EXPECT_EQ(Count(Page.Text, W), 1u) << W << " in " << Page.Text;
    if (!HaveTool("pdftotext")) continue;
    const std::filesystem::path Pdf = Dir / (std::string(Name) + ".pdf");
    {
      TkvmPDFDocument Out;
      Out.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
        A.FileName = Pdf;
      };
      Out.Assign(*D, "");
      Out.Save();
    }
    const std::string Text = Capture(Tool("pdftotext") + " " + Quote(Pdf) + " - 2>/dev/null");
    for (const char* W : Words) EXPECT_EQ(Count(Text, W), 1u) << W << " in " << Text;
  }
}

// A JPEG picture of a Word-family document reaches the PDF as its own bytes, not decoded
// and coded again, and the page shows what it showed with the decoded picture (the same
// pixels given as a PNG). Data that do not read through to their end are decoded as before.
TEST(WordPageItems, JpegPicturesKeepTheirBytes) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string Jpeg = TestJpeg();
  // The JPEG's own pixels, losslessly: what the page showed before.
  const std::string Png = DecodedAsPng(Jpeg);

  TTempDir Dir;
  // The document with the picture at one pixel a pixel (160 pixels are 2400 twips), through
  // Word to PDF; the PDF's file name.
  auto Convert = [&](const std::string& AName, const char* AKind, const std::string& ABytes) {
    std::ofstream(Dir / (AName + ".rtf"), std::ios::binary)
        << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 Before {\\pict\\"
        << AKind << "\\picw160\\pich120\\picwgoal2400\\pichgoal1800 " << Hex(ABytes)
        << "} after\\par}";
    TkvmRTFDocument D;
    D.LoadFromFile(Dir / (AName + ".rtf"), "");
    const std::string Pdf = Dir / (AName + ".pdf");
    TkvmPDFDocument Out;
    Out.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
      A.FileName = Pdf;
    };
    Out.Assign(D, "");
    Out.Save();
    return Pdf;
  };
  const std::string RefPdf = Convert("reference", "pngblip", Png);
  const TRaster Reference = RenderPage(RefPdf, 1, Dir.Path(), 96);
  ASSERT_FALSE(Reference.Empty());
  ASSERT_EQ(PdfImages(RefPdf).size(), 1u);

  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Whole;     // the PDF holds these bytes as its image
    size_t Images;  // images on the page
  } Cases[] = {{"a JPEG", Jpeg, true, 1},
               {"a JPEG cut short in its data", Jpeg.substr(0, Jpeg.size() - 200), false, 0},
               {"a JPEG cut short in its header", Jpeg.substr(0, 40), false, 0},
               {"a JPEG to be turned", WithTurningExif(Jpeg), false, 1}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Pdf = Convert("jpeg", "jpegblip", C.Bytes);
    const auto Images = PdfImages(Pdf);
    EXPECT_EQ(HoldsJpeg(Images, C.Bytes), C.Whole);
    ASSERT_EQ(Images.size(), C.Images);
    if (!C.Whole) continue;
    const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 96);
    ASSERT_EQ(Page.Width, Reference.Width);
    ASSERT_EQ(Page.Height, Reference.Height);
    EXPECT_GT(Psnr(Reference, Page), 40);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
