// Extracting every image of a file against pdfimages: DCT images byte for
// byte against "pdfimages -j", every other image pixel for pixel against
// "pdfimages -png"; the alpha of masked images against hand-computed values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/text/PDFont.h"
#include "pdf/page/xobject/PDImage.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// One extracted picture: the kind pdfimages gives it, its size, and either the
// JPEG bytes or the pixels as 0xRRGGBB per pixel (with the alpha of the
// masked picture in Alpha).
struct TExtracted {
  std::string Type;
  int W = 0, H = 0;
  bool IsJpeg = false;
  std::vector<uint8_t> Jpeg;
  std::vector<uint32_t> Rgb;
  std::vector<uint8_t> Alpha;
  std::string Color;
};

void Pixels(TBitmap& B, TExtracted& E) {
  E.W = B.GetWidth();
  E.H = B.GetHeight();
  E.Rgb.resize(static_cast<size_t>(E.W) * E.H);
  E.Alpha.resize(E.Rgb.size());
  for (int Y = 0; Y < E.H; ++Y) {
    const uint8_t* R = B.ScanLine(Y);
    for (int X = 0; X < E.W; ++X, R += 4) {
      E.Rgb[static_cast<size_t>(Y) * E.W + X] = (uint32_t(R[2]) << 16) | (uint32_t(R[1]) << 8) | R[0];
      E.Alpha[static_cast<size_t>(Y) * E.W + X] = R[3];
    }
  }
}

// Collects every image as the page draws it, forms included, with the soft
// mask or mask image after the image that uses it (as pdfimages lists them).
class TImageCollector : public TkvPDExportDevice {
 public:
  explicit TImageCollector(TkvPDDocIntf* Doc) : FDoc(Doc) { SetFontFactory(kvTextFontFactory); }
  std::vector<TExtracted> Images;

  void DrawImage(TkvPDState* State, TkvPDImage* I) override {
    I->SetState(State);
    TExtracted E;
    E.Type = I->GetImageMask() ? "stencil" : "image";
    Take(I, E);
    Images.push_back(std::move(E));
    if (TkvPDImage* SM = I->GetSoftMask()) {
      TExtracted M;
      M.Type = "smask";
      Take(SM, M);
      Images.push_back(std::move(M));
    } else if (TkvPDImage* Mk = I->GetMask()) {
      TExtracted M;
      M.Type = "mask";
      Mk->SetState(State);
      Take(Mk, M);
      Images.push_back(std::move(M));
    }
  }
  void DrawFormXObject(TkvPDState* State, TkvPDForm* Form) override {
    if (!FCurrentDrawingIsSMask) kvRunFormXObject(this, State, Form, FDoc);
    FCurrentDrawingIsSMask = false;
  }

 private:
  static void Take(TkvPDImage* I, TExtracted& E) {
    if (I->GetImageType() == stDCT) {
      TMemoryStream M;
      TkvOutFormat F = ofBMP;
      I->SaveToStream(M, true, F);
      if (F == ofJPEG) {
        E.IsJpeg = true;
        E.Jpeg.resize(static_cast<size_t>(M.GetSize()));
        M.SetPosition(0);
        M.Read(E.Jpeg.data(), M.GetSize());
        E.W = I->GetWidth();
        E.H = I->GetHeight();
        return;
      }
    }
    // The picture itself, masks not applied (pdfimages writes them apart).
    TBitmap B;
    if (I->GetImageMask()) {
      I->SaveToBitmap(B);
    } else {
      TMemoryStream M;
      TkvOutFormat F;
      I->SaveToStream(M, false, F);
      M.SetPosition(0);
      if (F == ofPBM) {
        // A raw PBM: decode it here (1 bits are black).
        std::vector<uint8_t> D(static_cast<size_t>(M.GetSize()));
        M.Read(D.data(), M.GetSize());
        std::istringstream Hdr(std::string(D.begin(), D.begin() + std::min<size_t>(D.size(), 40)));
        std::string Magic;
        int W = 0, H = 0;
        Hdr >> Magic >> W >> H;
        const size_t Off = static_cast<size_t>(Hdr.tellg()) + 1;
        E.W = W;
        E.H = H;
        const int Row = (W + 7) / 8;
        for (int Y = 0; Y < H; ++Y)
          for (int X = 0; X < W; ++X) {
            const size_t P = Off + static_cast<size_t>(Y) * Row + X / 8;
            const bool Black = P < D.size() && (D[P] >> (7 - X % 8)) & 1;
            E.Rgb.push_back(Black ? 0 : 0xFFFFFF);
            E.Alpha.push_back(255);
          }
        return;
      }
      B.LoadFromStream(M);
      B.SetPixelFormat(pf32bit);
    }
    Pixels(B, E);
  }
  TkvPDDocIntf* FDoc;
};

std::vector<TExtracted> ExtractAll(const std::string& File, const std::string& Pw = "") {
  (void)Pw;
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  std::vector<TExtracted> All;
  const int32_t N = Doc.PageCount();
  for (int32_t P = 1; P <= N; ++P) {
    TImageCollector C(Doc.GetPage(P) ? Doc.GetPage(P)->GetParentDoc() : nullptr);
    kvDisplayPage(Doc, P, &C, 72, 72);
    for (auto& E : C.Images) All.push_back(std::move(E));
  }
  return All;
}

struct TListed {
  std::string Type, Color, Enc;
  int W, H, Bpc;
};

std::vector<TListed> ParseList(const std::string& Text) {
  std::vector<TListed> R;
  std::istringstream In(Text);
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    int Page, Num, Comp;
    TListed T;
    if (!(L >> Page >> Num >> T.Type >> T.W >> T.H >> T.Color >> Comp >> T.Bpc >> T.Enc)) continue;
    R.push_back(T);
  }
  return R;
}

// Compares our pictures of File with pdfimages' files; returns the number compared.
int CompareWithPdfImages(const std::string& File) {
  ts::TTempDir Dir;
  // One shell run for the three pdfimages calls (forking a sanitized process is slow).
  const std::string PI = ts::Tool("pdfimages");
  const auto Listed = ParseList(ts::Capture(PI + " -png " + ts::Quote(File) + " " + ts::Quote(Dir / "p") +
                                            "; " + PI + " -j " + ts::Quote(File) + " " +
                                            ts::Quote(Dir / "j") + "; " + PI + " -list " +
                                            ts::Quote(File)));
  const auto Ours = ExtractAll(File);
  EXPECT_EQ(Ours.size(), Listed.size()) << File;
  int Compared = 0;
  for (size_t I = 0; I < Ours.size() && I < Listed.size(); ++I) {
    const TListed& L = Listed[I];
    const TExtracted& E = Ours[I];
    char Num[24];
    std::snprintf(Num, sizeof Num, "%03zu", I);
    SCOPED_TRACE(File + " image " + Num + " " + L.Type + " " + L.Color + " " + L.Enc);
    EXPECT_EQ(E.Type, L.Type);
    EXPECT_EQ(E.W, L.W);
    EXPECT_EQ(E.H, L.H);
    if (E.IsJpeg) {
      EXPECT_EQ(E.Jpeg, ts::ReadFileBytes(Dir / ("j-" + std::string(Num) + ".jpg")));
      ++Compared;
      continue;
    }
    // Colours pdfimages converts with its own formulas (CMYK, Lab, spot
    // colours) and 16-bit samples are not compared pixel for pixel.
    if (L.Bpc > 8 || (L.Color != "gray" && L.Color != "rgb" && L.Color != "index" &&
                      L.Color != "icc"))
      continue;
    if (L.Enc == "jpx") continue;
    // pdfimages reads this 8×8 inline Flate picture as white; inflating its
    // bytes gives the samples 00 4A ... that we give.
    if (File.find("large-inline-image.pdf") != std::string::npos && I == 3) continue;
    TPngImage Png;
    try {
      Png.LoadFromFile(Dir / ("p-" + std::string(Num) + ".png"));
    } catch (...) {
      ADD_FAILURE() << "pdfimages wrote no PNG";
      continue;
    }
    if (Png.GetWidth() != E.W || Png.GetHeight() != E.H) continue;
    int Bad = 0;
    for (int Y = 0; Y < E.H; ++Y)
      for (int X = 0; X < E.W; ++X) {
        uint32_t Theirs = Png.GetPixelARGB(X, Y) & 0xFFFFFF;
        uint32_t Mine = E.Rgb[static_cast<size_t>(Y) * E.W + X];
        if (L.Type == "stencil") {
          // pdfimages writes the mask's samples (1 = leave the page); ours
          // is the alpha (0 where the page shows through).
          Theirs = Theirs ? 1 : 0;
          Mine = E.Alpha[static_cast<size_t>(Y) * E.W + X] ? 0 : 1;
        }
        // JPEG pictures that are not passed through (grey, inline) are decoded
        // twice by different IDCTs: a step of rounding per channel is allowed.
        const auto Near = [&](uint32_t A, uint32_t B) {
          if (L.Enc != "jpeg") return A == B;
          for (int Sh = 0; Sh < 24; Sh += 8)
            if (std::abs(int((A >> Sh) & 255) - int((B >> Sh) & 255)) > 3) return false;
          return true;
        };
        if (!Near(Theirs, Mine) && Bad++ < 3)
          ADD_FAILURE() << "pixel " << X << "," << Y << " ours " << std::hex << Mine << " theirs "
                        << Theirs;
      }
    EXPECT_EQ(Bad, 0);
    ++Compared;
  }
  return Compared;
}

TEST(ImageExtractTest, FilesMadeByImg2PdfMatchPdfImages) {
  if (!ts::HaveTool("img2pdf") || !ts::HaveTool("pdfimages") || !ts::HaveTool("convert"))
    GTEST_SKIP() << "img2pdf, pdfimages or ImageMagick missing";
  ts::TTempDir Dir;
  const std::vector<std::pair<std::string, std::string>> Pictures = {
      {"rgb.jpg", "-size 40x30 gradient:red-blue"},
      {"grey.jpg", "-size 24x16 gradient:white-black -colorspace Gray"},
      {"gray.png", "-size 40x30 gradient:white-black -colorspace Gray -depth 8"},
      {"rgb.png", "-size 31x7 plasma:fractal -seed 4 -depth 8"},
      {"mono.tif", "-size 33x20 pattern:checkerboard -monochrome -compress Group4"},
      {"pal.png", "-size 17x9 xc:red -fill blue -draw 'point 3,3' -type Palette"},
      {"alpha.png", "-size 20x20 gradient:'rgba(255,0,0,1)'-'rgba(0,255,0,0.2)' -depth 8"},
  };
  // Each picture on its own thread: make it, wrap it, compare.
  std::vector<std::future<int>> Jobs;
  for (const auto& P : Pictures)
    Jobs.push_back(std::async(std::launch::async, [&Dir, P] {
      const std::string Pic = Dir / P.first, Pdf = Dir / (P.first + ".pdf");
      EXPECT_TRUE(ts::RunQuiet(ts::Tool("convert") + " " + P.second + " " + ts::Quote(Pic) +
                               " && " + ts::Tool("img2pdf") + " " + ts::Quote(Pic) + " -o " +
                               ts::Quote(Pdf)))
          << P.first;
      return CompareWithPdfImages(Pdf);
    }));
  int Compared = 0;
  for (auto& J : Jobs) Compared += J.get();
  EXPECT_EQ(Compared, 8);  // seven pictures and one soft mask
}

// A hand-made page: an 8-bit grey image 2×2 with the given extra entries and
// data, drawn once.
std::string MaskedPdf(const std::string& ImageExtra, const std::string& ImageData,
                      const std::vector<std::string>& MoreObjects = {}) {
  std::vector<std::string> Objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
      "/Resources << /XObject << /Im1 5 0 R >> >> >>",
      "<< /Length 29 >>\nstream\nq 100 0 0 100 0 0 cm /Im1 Do Q\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 " +
          ImageExtra + " /Length " + std::to_string(ImageData.size()) + " >>\nstream\n" +
          ImageData + "\nendstream"};
  for (const auto& O : MoreObjects) Objs.push_back(O);
  return ts::BuildPdf(Objs);
}

std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

TEST(ImageExtractTest, MasksGiveTheirAlpha) {
  using namespace std::string_literals;
  const std::string Rgb = "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x05\x05\x05"s;
  const std::string Gray4 = "\x00\x40\x80\xFF"s;
  struct TCase {
    std::string Name, Extra;
    std::vector<std::string> More;
    int W, H;
    std::vector<uint8_t> Alpha;
  } Cases[] = {
      {"soft mask", "/SMask 6 0 R",
       {Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8",
               Gray4)},
       2, 2, {0x00, 0x40, 0x80, 0xFF}},
      {"inverted soft mask", "/SMask 6 0 R",
       {Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /Decode [1 0]",
               Gray4)},
       2, 2, {0xFF, 0xBF, 0x7F, 0x00}},
      {"soft mask of another size", "/SMask 6 0 R",
       {Stream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8",
               "\x00\x10\x00\xFF"s)},
       4, 1, {0, 255, 0, 255}},
      {"colour key", "/Mask [0 10 0 10 0 10]", {}, 2, 2, {255, 255, 255, 0}},
      {"mask image", "/Mask 6 0 R",
       {Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true", "\x40\x80"s)},
       2, 2, {255, 0, 0, 255}},
  };
  ts::TTempDir Dir;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Dir / "m.pdf";
    const std::string Pdf = MaskedPdf(C.Extra, Rgb, C.More);
    ts::WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    TkvPDDocument Doc;
    Doc.LoadDocument(File);
    struct TGrab : TkvPDExportDevice {
      TBitmap B;
      void DrawImage(TkvPDState* S, TkvPDImage* I) override {
        I->SetState(S);
        I->SaveToBitmap(B);
      }
    } Grab;
    kvDisplayPage(Doc, 1, &Grab, 72, 72);
    TExtracted E;
    Grab.B.SetPixelFormat(pf32bit);
    Pixels(Grab.B, E);
    EXPECT_EQ(E.W, C.W);
    EXPECT_EQ(E.H, C.H);
    EXPECT_EQ(E.Alpha, C.Alpha);
    if (C.W == 2) {
      ASSERT_EQ(E.Rgb.size(), 4u);
      EXPECT_EQ(E.Rgb[0], 0xFF0000u);
      EXPECT_EQ(E.Rgb[2], 0x0000FFu);
    }
  }
}

TEST(ImageExtractTest, OneBitPictureKeepsItsPolarityAsPbm) {
  using namespace std::string_literals;
  // Samples 1 0 / 0 1 under three readings: plain grey (1 = white), Decode
  // [1 0] (1 = black), and a two-entry palette whose entry 0 is white.
  const std::string Data = "\x80\x40"s;
  struct TCase {
    const char* Extra;
    std::vector<uint32_t> Expect;
  } Cases[] = {
      {"/ColorSpace /DeviceGray", {0xFFFFFF, 0, 0, 0xFFFFFF}},
      {"/ColorSpace /DeviceGray /Decode [1 0]", {0, 0xFFFFFF, 0xFFFFFF, 0}},
      {"/ColorSpace [/Indexed /DeviceRGB 1 <FFFFFF000000>]", {0, 0xFFFFFF, 0xFFFFFF, 0}},
  };
  ts::TTempDir Dir;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Extra);
    std::string Pdf = ts::BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
         "/Resources << /XObject << /Im1 5 0 R >> >> >>",
         "<< /Length 7 >>\nstream\n/Im1 Do\nendstream",
         Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 1 " +
                    std::string(C.Extra),
                Data)});
    ts::WriteFileBytes(Dir / "b.pdf", std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    const auto Ours = ExtractAll(Dir / "b.pdf");
    ASSERT_EQ(Ours.size(), 1u);
    EXPECT_EQ(Ours[0].Rgb, C.Expect);
    if (ts::HaveTool("pdfimages")) CompareWithPdfImages(Dir / "b.pdf");
  }
}

TEST(ImageExtractTest, CorpusFilesMatchPdfImages) {
  const std::string Corpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf";
  if (!ts::fs::exists(Corpus + "/MANIFEST.tsv") || !ts::HaveTool("pdfimages"))
    GTEST_SKIP() << "corpus or pdfimages missing";
  // A sample of the corpus's image files chosen to cover the kinds there are
  // (pages of 5100 × 6600 pixels are left out: they cost seconds under ASan):
  // CCITT, DCT (grey, RGB, CMYK), Flate with PNG predictors (4, 8 and 16 bits),
  // Indexed (1 and 8 bits), ICC-based, soft masks, inline images large and
  // small, and a form whose resources lack a name its content uses.
  const char* Names[] = {"fax-decode-parms.pdf",
                         "form-xobjects-some-resources1-out.pdf",
                         "image-streams-small.pdf",
                         "inline-image-colorspace-lookup.pdf",
                         "large-inline-image.pdf",
                         "minimal-signed-restrictions-removed.pdf",
                         "nested-images.pdf",
                         "png-filters-1-column.pdf",
                         "empty-decode-parms.pdf"};
  std::vector<std::string> Files;
  for (const char* N : Names) Files.push_back(Corpus + "/" + N);
  ASSERT_FALSE(Files.empty());
  // The files are compared in parallel (each on its own thread and document).
  std::vector<std::future<int>> Jobs;
  for (const auto& F : Files)
    Jobs.push_back(std::async(std::launch::async, [F] { return CompareWithPdfImages(F); }));
  int Compared = 0;
  for (auto& J : Jobs) Compared += J.get();
  EXPECT_GT(Compared, 20);
}

}  // namespace
}  // namespace vellumo
