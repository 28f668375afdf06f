// Metafiles played into the framework's PDF engine: damaged and hostile records end
// cleanly (skipped and counted, the rest drawn), the records the framework reads otherwise
// than the export engine, and LibreOffice's EMF and WMF pictures written by both engines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <regex>
#include <set>

#include "convert/export/kvmPDFEngine.h"
#include "export/ExportTestSupport.h"

namespace vellumo::kvconv::kvmexport {
namespace {

using namespace vellumo::kvexport::testing;
using kvexport::muPixels;

// A solid brush under index Index, selected.
void RedBrush(TEmfWriter& W, uint32_t Index) {
  size_t R = W.BeginRecord(EMR_CREATEBRUSHINDIRECT);
  W.U32(Index);
  W.U32(BS_SOLID);
  W.U32(0x0000FF);
  W.U32(0);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_SELECTOBJECT);
  W.U32(Index);
  W.EndRecord(R);
}

void GoodRectangle(TEmfWriter& W) {
  RedBrush(W, 1);
  size_t R = W.BeginRecord(EMR_RECTANGLE);
  Points32(W, {{20, 20}, {80, 60}});
  W.EndRecord(R);
}

// Plays M on a page of its size through Engine and answers the records skipped (counted by
// a second playback through a processor with the engine's own options).
uint32_t Play(kvexport::TkvCustomPDFEngine& E, const TMetafile& M, const std::string& Path) {
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.SetPageSize(M.GetWidth(), M.GetHeight());
  E.FileName = Path;
  E.BeginDoc();
  E.PlayMetafile(0, 0, M);
  kvexport::TkvMetafileProcessor P(E);
  P.Execute(M, 0, 0);
  E.EndDoc();
  return P.Skipped();
}

struct THostileCase {
  const char* Name;
  std::function<void(TEmfWriter&)> Records;
  uint32_t MinSkipped;
};

TEST(FrameworkMetafiles, HostileRecordsAreSkippedAndTheRestDrawn) {
  const THostileCase Cases[] = {
      {"points beyond the record",
       [](TEmfWriter& W) {
         size_t R = W.BeginRecord(EMR_POLYLINE16);
         W.Zeros(16);
         W.U32(1000000);
         W.U16(1);
         W.U16(1);
         W.EndRecord(R);
       },
       1},
      {"polygon counts overflowing",
       [](TEmfWriter& W) {
         size_t R = W.BeginRecord(EMR_POLYPOLYGON);
         W.Zeros(16);
         W.U32(0x40000000);
         W.U32(3);
         W.EndRecord(R);
       },
       1},
      {"text outside its record",
       [](TEmfWriter& W) {
         size_t R = W.BeginRecord(EMR_EXTTEXTOUTW);
         W.Zeros(16 + 12);
         W.I32(10);
         W.I32(10);
         W.U32(50);
         W.U32(100000);
         W.U32(0);
         W.Zeros(16);
         W.U32(0);
         W.EndRecord(R);
       },
       1},
      {"bitmap header beyond the record",
       [](TEmfWriter& W) {
         size_t R = W.BeginRecord(EMR_STRETCHDIBITS);
         W.Zeros(16);
         for (int I = 0; I < 6; ++I) W.I32(10);
         W.U32(80);
         W.U32(4000);
         W.U32(80);
         W.U32(4000);
         W.U32(0);
         W.U32(0xCC0020);
         W.I32(20);
         W.I32(20);
         W.EndRecord(R);
       },
       1},
      {"absurd bitmap size",
       [](TEmfWriter& W) {
         size_t R = W.BeginRecord(EMR_STRETCHDIBITS);
         W.Zeros(16);
         for (int I = 0; I < 4; ++I) W.I32(10);
         W.I32(1 << 30);
         W.I32(1 << 30);
         W.U32(80);  // header right after the fixed part
         W.U32(40);
         W.U32(120);  // bits after the header
         W.U32(16);
         W.U32(0);
         W.U32(0xCC0020);
         W.I32(20);
         W.I32(20);
         W.U32(40);  // BITMAPINFOHEADER: 200000 x 200000 at 24 bits, four bytes given
         W.I32(200000);
         W.I32(200000);
         W.U16(1);
         W.U16(24);
         W.Zeros(24);
         W.Zeros(16);
         W.EndRecord(R);
       },
       1},
      {"absurd world transform",
       [](TEmfWriter& W) {
         size_t R = W.BeginRecord(EMR_SETWORLDTRANSFORM);
         W.F32(1e30f);
         W.F32(std::numeric_limits<float>::quiet_NaN());
         W.F32(-1e30f);
         W.F32(std::numeric_limits<float>::infinity());
         W.F32(1e38f);
         W.F32(-1e38f);
         W.EndRecord(R);
         R = W.BeginRecord(EMR_RECTANGLE);
         Points32(W, {{0, 0}, {10, 10}});
         W.EndRecord(R);
         R = W.BeginRecord(EMR_SETWORLDTRANSFORM);
         W.F32(1);
         W.F32(0);
         W.F32(0);
         W.F32(1);
         W.F32(0);
         W.F32(0);
         W.EndRecord(R);
       },
       0},
      {"truncated font record",
       [](TEmfWriter& W) {
         size_t R = W.BeginRecord(EMR_EXTCREATEFONTINDIRECTW);
         W.U32(2);
         W.I32(-40);
         W.EndRecord(R);
         R = W.BeginRecord(EMR_SELECTOBJECT);
         W.U32(2);
         W.EndRecord(R);
       },
       1},
      {"object indices out of range",
       [](TEmfWriter& W) {
         for (uint32_t Index : {0u, 70000u, 0xFFFFFFFFu}) {
           size_t R = W.BeginRecord(EMR_SELECTOBJECT);
           W.U32(Index);
           W.EndRecord(R);
           R = W.BeginRecord(EMR_DELETEOBJECT);
           W.U32(Index);
           W.EndRecord(R);
         }
       },
       0},
  };
  int N = 0;
  for (const THostileCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEmfWriter W;
    C.Records(W);
    GoodRectangle(W);
    const TMetafile M = WithRecords(W.Buffer());
    const std::string Path = ProcessTempPath("hostile" + std::to_string(N++));
    TkvPDFEngine E;
    const uint32_t Skipped = Play(E, M, Path);
    EXPECT_GE(Skipped, C.MinSkipped);
    std::string Check;
    EXPECT_TRUE(QpdfCheck(Path + ".pdf", &Check)) << Check;
    EXPECT_EQ(RenderPage(Path + ".pdf", 1, 96).At(50, 40), 0xFF0000u);
  }
}

TEST(FrameworkMetafiles, TruncatedMetafileEndsCleanly) {
  TEmfWriter W;
  GoodRectangle(W);
  const TMetafile Whole = WithRecords(W.Buffer());
  const std::vector<uint8_t>& D = Whole.Data();
  // Cut inside the rectangle record, inside the brush record and inside the header.
  for (size_t Cut : {D.size() - 30, D.size() - 60, size_t(60)}) {
    SCOPED_TRACE(Cut);
    TMetafile M;
    try {
      M.LoadFromBytes(D.data(), Cut);
    } catch (const std::exception&) {
      continue;  // refused as a whole: nothing to play
    }
    const std::string Path = ProcessTempPath("cut" + std::to_string(Cut));
    TkvPDFEngine E;
    Play(E, M, Path);
    std::string Check;
    EXPECT_TRUE(QpdfCheck(Path + ".pdf", &Check)) << Check;
  }
}

// FILLRGN naming a brush the table lacks: the framework fills with the brush created last,
// the export engine skips the record.
TEST(FrameworkMetafiles, FillRegionWithAnUnknownBrush) {
  TEmfWriter W;
  RedBrush(W, 1);
  size_t R = W.BeginRecord(EMR_FILLRGN);
  Points32(W, {{100, 20}, {160, 80}});  // bounds
  W.U32(0);                             // region data size
  W.U32(7);                             // a brush index never created
  W.EndRecord(R);
  const TMetafile M = WithRecords(W.Buffer());
  const std::string PF = ProcessTempPath("fillrgn_fw"), PE = ProcessTempPath("fillrgn_ex");
  TkvPDFEngine Fw;
  kvexport::TkvPDFEngine Ex;
  Play(Fw, M, PF);
  Play(Ex, M, PE);
  EXPECT_EQ(RenderPage(PF + ".pdf", 1, 96).At(130, 50), 0xFF0000u);
  EXPECT_EQ(RenderPage(PE + ".pdf", 1, 96).At(130, 50), 0xFFFFFFu);
  // The framework's processor reads the record its way whatever engine it plays into.
  const std::string PP = ProcessTempPath("fillrgn_processor");
  kvexport::TkvPDFEngine Other;
  Other.SetMeasurementUnit(muPixels);
  Other.Preferences.OpenAfterCreate = false;
  Other.SetPageSize(M.GetWidth(), M.GetHeight());
  Other.FileName = PP;
  Other.BeginDoc();
  TkvMetafileProcessor P(Other);
  P.Execute(M, 0, 0);
  Other.EndDoc();
  EXPECT_EQ(RenderPage(PP + ".pdf", 1, 96).At(130, 50), 0xFF0000u);
}

// Text drawn before any font is selected keeps its characters in both engines.
TEST(FrameworkMetafiles, TextBeforeAnyFontKeepsItsCharacters) {
  const std::u16string Text = u"\u03A9\u03BC\u03AD\u03B3\u03B1 \u0416\u0443\u043A";
  TEmfWriter W;
  size_t R = W.BeginRecord(EMR_EXTTEXTOUTW);
  W.Zeros(16);
  W.U32(1);  // graphics mode
  W.F32(1);
  W.F32(1);
  W.I32(10);  // reference point
  W.I32(30);
  W.U32(static_cast<uint32_t>(Text.size()));
  W.U32(76);  // the string right after the fixed part
  W.U32(0);
  W.Zeros(16);  // rectangle
  W.U32(0);     // no advances
  for (char16_t C : Text) W.U16(C);
  W.Pad4();
  W.EndRecord(R);
  const TMetafile M = WithRecords(W.Buffer());
  const std::string PF = ProcessTempPath("nofont_fw"), PE = ProcessTempPath("nofont_ex");
  TkvPDFEngine Fw;
  kvexport::TkvPDFEngine Ex;
  EXPECT_EQ(Play(Fw, M, PF), 0u);
  EXPECT_EQ(Play(Ex, M, PE), 0u);
  for (const std::string& P : {PF, PE})
    EXPECT_NE(PdfToText(P + ".pdf").find("\u03A9\u03BC\u03AD\u03B3\u03B1 \u0416\u0443\u043A"),
              std::string::npos)
        << P;
}

// A font whose height maps to a fraction of a pixel keeps it: text recorded at a finer
// scale (a world transform of 1/3, as Word pages are recorded) prints at its exact size
// through both engines, and a text aligned right at its reference point ends there.
TEST(FrameworkMetafiles, FontHeightsBetweenWholePixelsKeepTheirSize) {
  const struct {
    int32_t Height;  // logical units at a third of a pixel
    const char* Tf;  // the size written, points
  } Cases[] = {{-44, "11.0000"}, {-42, "10.5000"}, {-29, "7.2500"}, {-64, "16.0000"},
               {-100, "25.0000"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Tf);
    TMetafile M;
    M.SetWidth(400);
    M.SetHeight(100);
    {
      TMetafileCanvas Canvas(M);
      TXForm Third;
      Third.eM11 = Third.eM22 = 1.0 / 3;
      Third.eDx = 300;
      Third.eDy = 40;
      Canvas.SetWorldTransform(Third);
      Canvas.Font().SetName("Liberation Sans");
      Canvas.Font().SetHeight(C.Height);
      Canvas.Brush().SetStyle(bsClear);
      Canvas.SetTextAlign(TA_RIGHT | TA_TOP);
      Canvas.TextOut(0, 0, u"Sized");
      Canvas.Close();
    }
    const std::string PF = ProcessTempPath("thirds_fw"), PE = ProcessTempPath("thirds_ex");
    TkvPDFEngine Fw;
    kvexport::TkvPDFEngine Ex;
    EXPECT_EQ(Play(Fw, M, PF), 0u);
    EXPECT_EQ(Play(Ex, M, PE), 0u);
    for (const std::string& P : {PF, PE}) {
      SCOPED_TRACE(P);
      const std::string Content = Uncompressed(P + ".pdf");
      EXPECT_NE(Content.find(std::string(" ") + C.Tf + " Tf"), std::string::npos);
      // The word's right end at the reference point: 300 pixels, 225 points.
      const std::string Box = Shell(Tool("pdftotext") + " -bbox " + Quote(P + ".pdf") + " -");
      const size_t At = Box.find("xMax=\"");
      ASSERT_NE(At, std::string::npos) << Box;
      EXPECT_NEAR(std::atof(Box.c_str() + At + 6), 225.0, 0.5) << Box;
    }
  }
}

// The fonts pdffonts lists: name without the subset tag, type, encoding, and the embedded,
// subset and ToUnicode columns.
std::set<std::string> Fonts(const std::string& File) {
  const std::string Out = Shell(Tool("pdffonts") + " " + Quote(File));
  std::set<std::string> R;
  size_t P = Out.find("\n---");
  if (P == std::string::npos) return R;
  P = Out.find('\n', P + 1);
  while (P != std::string::npos && P + 1 < Out.size()) {
    const size_t E = Out.find('\n', P + 1);
    std::string Line = Out.substr(P + 1, E == std::string::npos ? std::string::npos : E - P - 1);
    P = E;
    if (Line.size() < 8) continue;
    if (Line[6] == '+') Line = Line.substr(7);
    // Name, type and encoding, then "emb sub uni" as yes/no.
    std::vector<std::string> Words;
    size_t At = 0;
    while (At < Line.size()) {
      const size_t B = Line.find_first_not_of(' ', At);
      if (B == std::string::npos) break;
      const size_t End = Line.find(' ', B);
      Words.push_back(Line.substr(B, End == std::string::npos ? std::string::npos : End - B));
      At = End == std::string::npos ? Line.size() : End;
    }
    if (Words.size() < 7) continue;
    // The last two words are the object number and generation.
    const size_t Uni = Words.size() - 3;
    std::string Row;
    for (size_t K = 0; K <= Uni; ++K) Row += (K ? " " : "") + Words[K];
    R.insert(Row);
  }
  return R;
}

// Text of seven scripts recorded on the metafile canvas (as the layout records Word pages)
// reads, embeds and renders alike through both engines.
TEST(FrameworkMetafiles, ScriptsThroughBothEngines) {
  const std::u16string Texts[] = {
      u"Gr\u00F6\u00DFe na\u00EFve caf\u00E9 \u0153uvre",
      u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5",
      u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451",
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
      u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
      u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E",
      u"\u4F60\u597D\u4E16\u754C \u65E5\u672C\u8A9E"};
  TMetafile M;
  M.SetWidth(600);
  M.SetHeight(360);
  {
    TMetafileCanvas C(M);
    C.Font().SetName("Arial");
    C.Font().SetSize(16);
    C.Brush().SetStyle(vellumo::bsClear);
    int Y = 20;
    for (const std::u16string& T : Texts) {
      C.TextOut(20, Y, T);
      Y += 45;
    }
  }
  const std::string PF = ProcessTempPath("scripts_fw"), PE = ProcessTempPath("scripts_ex");
  TkvPDFEngine Fw;
  kvexport::TkvPDFEngine Ex;
  EXPECT_EQ(Play(Fw, M, PF), 0u);
  EXPECT_EQ(Play(Ex, M, PE), 0u);
  for (const std::string& P : {PF, PE}) {
    std::string Check;
    EXPECT_TRUE(QpdfCheck(P + ".pdf", &Check)) << Check;
  }
  const std::string TF = PdfToText(PF + ".pdf");
  EXPECT_EQ(TF, PdfToText(PE + ".pdf"));
  for (const char* Word : {"caf\u00E9", "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1",
                           "\u0421\u044A\u0435\u0448\u044C", "\u4F60\u597D\u4E16\u754C"})
    EXPECT_NE(TF.find(Word), std::string::npos) << Word;
  const std::set<std::string> FF = Fonts(PF + ".pdf");
  EXPECT_EQ(FF, Fonts(PE + ".pdf"));
  int Unicode = 0;
  for (const std::string& F : FF) {
    EXPECT_NE(F.find(" yes yes "), std::string::npos) << F;
    // Unicode fonts carry their ToUnicode map.
    if (F.find("CID") == std::string::npos) continue;
    ++Unicode;
    EXPECT_EQ(F.substr(F.size() - 3), "yes") << F;
  }
  EXPECT_GE(Unicode, 2);  // the shaped scripts and the CJK fallback
  // Same glyphs, the framework's base lines a little higher (the ascent, not the size).
  const TRendered RF = RenderPage(PF + ".pdf", 1, 72), RE = RenderPage(PE + ".pdf", 1, 72);
  ASSERT_EQ(RF.Width, RE.Width);
  EXPECT_LT(MeanDifference(RF, RE), 6);
}

// One picture recorded on the platform's metafile canvas under each mapping: a hatched
// rectangle, an ellipse cut by a clip, a filled path, a picture, a picture drawn in four
// bands, a picture combined by a raster operation, a solid square and a line of text. Each
// case names where design pixel (X, Y) lies in its logical units, so every picture shows
// the same page.
struct TMappingCase {
  const char* Name;
  std::function<void(TCanvas&)> Setup;
  std::function<TPoint(int32_t, int32_t)> ToLogical;
  double FontScale;  // logical units of a pixel of font height
  // The text reads back in order.
  bool ReadsBack = true;
  // Every corner falls on a whole pixel (not so in the metric and inch modes, whose corners
  // are rounded in their own units).
  bool WholePixels = true;
  // The text's width over its width unmapped: the glyphs are stretched or squeezed across
  // with the mapping's x scale over its y scale.
  double Across = 1;
};

double Psnr(const TRendered& A, const TRendered& B) {
  if (A.Pixels.size() != B.Pixels.size() || A.Pixels.empty()) return 0;
  double Sum = 0;
  for (size_t I = 0; I < A.Pixels.size(); ++I) {
    const double D = double(A.Pixels[I]) - B.Pixels[I];
    Sum += D * D;
  }
  const double Mse = Sum / A.Pixels.size();
  return Mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / Mse);
}

TMetafile MappedPicture(const TMappingCase& C) {
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(300);
  TMetafileCanvas Canvas(M);
  C.Setup(Canvas);
  auto P = [&](int32_t X, int32_t Y) { return C.ToLogical(X, Y); };
  auto Rect = [&](int32_t L, int32_t T, int32_t R, int32_t B) {
    const TPoint A = P(L, T), Z = P(R, B);
    return TRect(std::min(A.X, Z.X), std::min(A.Y, Z.Y), std::max(A.X, Z.X), std::max(A.Y, Z.Y));
  };
  Canvas.Pen().SetColor(clBlack);
  Canvas.Brush().SetColor(clBlue);
  Canvas.Brush().SetStyle(bsDiagCross);
  Canvas.Rectangle(Rect(20, 20, 120, 100));
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(clRed);
  Canvas.SaveDC();
  const TRect Clip = Rect(150, 20, 250, 100);
  Canvas.IntersectClipRect(Clip.Left, Clip.Top, Clip.Right, Clip.Bottom);
  Canvas.Pen().SetStyle(psClear);
  Canvas.Ellipse(Rect(130, 0, 270, 120));
  Canvas.RestoreDC(-1);
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Brush().SetColor(clLime);
  Canvas.BeginPath();
  TPoint A = P(280, 20), B = P(380, 20), T = P(330, 100);
  Canvas.MoveTo(A.X, A.Y);
  Canvas.LineTo(B.X, B.Y);
  Canvas.LineTo(T.X, T.Y);
  Canvas.CloseFigure();
  Canvas.EndPath();
  Canvas.FillPath();
  TBitmap Yellow(16, 16, pf24bit);
  Yellow.Canvas().FillColorRect(TRect(0, 0, 16, 16), clYellow);
  Canvas.StretchDraw(Rect(20, 130, 100, 190), Yellow);
  // Four bands of ten rows, one under the other.
  TBitmap Band(40, 10, pf24bit);
  Band.Canvas().FillColorRect(TRect(0, 0, 40, 10), clFuchsia);
  for (int32_t K = 0; K < 4; ++K) Canvas.StretchDraw(Rect(150, 130 + 10 * K, 190, 140 + 10 * K), Band);
  Canvas.SetCopyMode(cmSrcPaint);
  Canvas.StretchDraw(Rect(220, 130, 260, 170), Yellow);
  Canvas.SetCopyMode(cmSrcCopy);
  Canvas.Brush().SetColor(clRed);
  Canvas.Pen().SetStyle(psClear);
  Canvas.Rectangle(Rect(20, 200, 80, 260));
  Canvas.Brush().SetStyle(bsClear);
  Canvas.Font().SetName("Liberation Sans");
  Canvas.Font().SetHeight(-static_cast<int32_t>(std::lround(16 * C.FontScale)));
  const TPoint Where = P(280, 200);
  Canvas.TextOut(Where.X, Where.Y, u"Mapped words");
  Canvas.Close();
  return M;
}

// Design pixels in a fixed mode of PerInch units an inch, y upwards.
std::function<TPoint(int32_t, int32_t)> Fixed(double PerInch) {
  return [PerInch](int32_t X, int32_t Y) {
    return TPoint{static_cast<int32_t>(std::lround(X * PerInch / 96)),
                  -static_cast<int32_t>(std::lround(Y * PerInch / 96))};
  };
}

TEST(FrameworkMetafiles, CanvasPicturesUnderEachMappingThroughBothEngines) {
  const TMappingCase Cases[] = {
      {"MM_TEXT", [](TCanvas&) {}, [](int32_t X, int32_t Y) { return TPoint{X, Y}; }, 1},
      {"MM_ISOTROPIC",
       [](TCanvas& C) {
         C.SetMapMode(MM_ISOTROPIC);
         C.SetWindowExtEx(800, 600);
         C.SetViewportExtEx(400, 300);
       },
       [](int32_t X, int32_t Y) { return TPoint{2 * X, 2 * Y}; }, 2},
      {"MM_ANISOTROPIC with origins",
       [](TCanvas& C) {
         C.SetMapMode(MM_ANISOTROPIC);
         C.SetWindowExtEx(1200, 300);
         C.SetViewportExtEx(400, 300);
         C.SetWindowOrgEx(100, 50);
       },
       [](int32_t X, int32_t Y) { return TPoint{3 * X + 100, Y + 50}; }, 1, true, true, 1.0 / 3},
      // The fixed modes: units of 0.1 mm, 0.01 mm, 0.01 inch, 0.001 inch and a twip, y up.
      {"MM_LOMETRIC", [](TCanvas& C) { C.SetMapMode(MM_LOMETRIC); }, Fixed(254), 254 / 96.0, true,
       false},
      {"MM_HIMETRIC", [](TCanvas& C) { C.SetMapMode(MM_HIMETRIC); }, Fixed(2540), 2540 / 96.0, true,
       false},
      {"MM_LOENGLISH", [](TCanvas& C) { C.SetMapMode(MM_LOENGLISH); }, Fixed(100), 100 / 96.0, true,
       false},
      {"MM_HIENGLISH", [](TCanvas& C) { C.SetMapMode(MM_HIENGLISH); }, Fixed(1000), 1000 / 96.0, true,
       false},
      {"MM_TWIPS", [](TCanvas& C) { C.SetMapMode(MM_TWIPS); }, Fixed(1440), 1440 / 96.0},
      {"world scale and shift",
       [](TCanvas& C) {
         TXForm F;
         F.eM11 = F.eM22 = 0.5;
         F.eDx = 10;
         F.eDy = 6;
         C.SetWorldTransform(F);
       },
       [](int32_t X, int32_t Y) { return TPoint{2 * (X - 10), 2 * (Y - 6)}; }, 2},
      {"world turn by a half",
       [](TCanvas& C) {
         TXForm F;
         F.eM11 = F.eM22 = -1;
         F.eDx = 400;
         F.eDy = 300;
         C.SetWorldTransform(F);
       },
       [](int32_t X, int32_t Y) { return TPoint{400 - X, 300 - Y}; }, 1},
  };
  double PlainWidth = 0;  // the first word's width in the first case (MM_TEXT)
  for (const TMappingCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TMetafile M = MappedPicture(C);
    const std::string PF = ProcessTempPath("mapped_fw"), PE = ProcessTempPath("mapped_ex"),
                      PS = ProcessTempPath("mapped_fs");
    TkvPDFEngine Fw;
    kvexport::TkvPDFEngine Ex;
    EXPECT_EQ(Play(Fw, M, PF), 0u);
    EXPECT_EQ(Play(Ex, M, PE), 0u);
    // The framework's engine with the base line at the font size, as the export engine
    // places it.
    TkvPDFEngine Fs;
    Fs.WriterOptions.TextOriginFromAscent = false;
    Play(Fs, M, PS);
    for (const std::string& F : {PF, PE}) {
      std::string Check;
      EXPECT_TRUE(QpdfCheck(F + ".pdf", &Check)) << Check;
    }
    const std::string Text = PdfToText(PF + ".pdf");
    EXPECT_EQ(Text, PdfToText(PE + ".pdf"));
    EXPECT_EQ(Fonts(PF + ".pdf"), Fonts(PE + ".pdf"));
    const TRendered RF = RenderPage(PF + ".pdf", 1, 72), RE = RenderPage(PE + ".pdf", 1, 72);
    ASSERT_EQ(RF.Width, 300);
    ASSERT_EQ(RE.Width, 300);
    // The same page, point by point (design pixels at three quarters of a point).
    const struct {
      int32_t X, Y;
      uint32_t Color;
    } Points[] = {{200, 60, 0xFF0000},  {140, 60, 0xFFFFFF}, {330, 45, 0x00FF00},
                  {60, 160, 0xFFFF00},  {170, 150, 0xFF00FF}, {240, 150, 0xFFFF00},
                  {50, 230, 0xFF0000},  {300, 270, 0xFFFFFF}};
    // Pictures are written as JPEG: each channel within 8 of its colour.
    for (const auto& Pt : Points)
      for (const TRendered* R : {&RF, &RE})
        for (int Ch = 0; Ch < 3; ++Ch)
          EXPECT_NEAR(R->Channel(Pt.X * 3 / 4, Pt.Y * 3 / 4, Ch),
                      int(Pt.Color >> (16 - 8 * Ch) & 0xFF), 8)
              << (R == &RF ? "framework" : "export") << " at " << Pt.X << "," << Pt.Y;
    // The text's base line (the font's ascent below the top, a listed difference) moves the
    // line by a few pixels: at least 20 dB (about 24 measured). Without that switch the
    // pages are the export engine's, pixel for pixel, where every corner is on a whole
    // pixel; elsewhere the export engine puts rectangles on whole points and the framework
    // keeps their place (a listed difference): above 30 dB (36.8 measured).
    EXPECT_GE(Psnr(RF, RE), 20);
    const double SwitchOff = Psnr(RenderPage(PS + ".pdf", 1, 72), RE);
    if (C.WholePixels)
      EXPECT_EQ(SwitchOff, 99);
    else
      EXPECT_GT(SwitchOff, 30);
    std::cout << C.Name << ": PSNR " << Psnr(RF, RE) << " dB, text " << Text << "\n";
    if (C.ReadsBack) {
      EXPECT_NE(Text.find("Mapped words"), std::string::npos) << Text;
    }
    // The first word's box has its corner at the text's reference point (280, 200) pixels,
    // 210 and 150 points: its top left, or, turned over, its bottom right.
    const std::string Box = Shell(Tool("pdftotext") + " -bbox " + Quote(PF + ".pdf") + " -");
    std::smatch W;
    ASSERT_TRUE(std::regex_search(Box, W,
                                  std::regex(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" )re"
                                             R"re(xMax="([0-9.]+)" yMax="([0-9.]+)")re")))
        << Box;
    const bool Turned = std::string(C.Name) == "world turn by a half";
    EXPECT_NEAR(std::atof(W[Turned ? 3 : 1].str().c_str()), 210, 1) << Box;
    EXPECT_NEAR(std::atof(W[Turned ? 4 : 2].str().c_str()), 150, 1) << Box;
    // The word spans its advances: glyphs squeezed with the mapping neither overlap nor
    // leave gaps.
    const double Width = std::atof(W[3].str().c_str()) - std::atof(W[1].str().c_str());
    if (PlainWidth == 0) PlainWidth = Width;
    EXPECT_NEAR(Width, PlainWidth * C.Across, 1) << Box;
    const std::string Content = Uncompressed(PF + ".pdf");
    if (C.Across == 1)
      EXPECT_EQ(Content.find(" Tz"), std::string::npos);
    else
      EXPECT_NE(Content.find("33.3333 Tz"), std::string::npos) << "the glyphs' horizontal scale";
  }
}

// Text under a world transform that mirrors it is drawn mirrored, not turned: its ink is
// the plain text's flipped across (or up and down), beside the same reference point, in
// both engines. A turn by a half flips it both ways.
TEST(FrameworkMetafiles, MirroredWorldTransformsMirrorText) {
  const struct {
    const char* Name;
    float M11, M22, Dx, Dy;
    bool FlipsColumns, FlipsRows;
    // The ink's box in points: the reference point (280, 100) pixels is 210, 75 points.
    bool EndsAtReference, RisesFromReference;
  } Cases[] = {
      {"plain", 1, 1, 0, 0, false, false, false, false},
      {"mirrored across", -1, 1, 400, 0, true, false, true, false},
      {"mirrored up and down", 1, -1, 0, 200, false, true, false, true},
      {"turned by a half", -1, -1, 400, 200, true, true, true, true},
  };
  struct TInk {
    int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
    std::vector<int> Columns, Rows;  // ink per column and row of the box
  };
  auto InkOf = [](const TRendered& R) {
    TInk I;
    auto Dark = [&](int X, int Y) {
      return R.Channel(X, Y, 0) + R.Channel(X, Y, 1) + R.Channel(X, Y, 2) < 3 * 128;
    };
    for (int Y = 0; Y < R.Height; ++Y)
      for (int X = 0; X < R.Width; ++X)
        if (Dark(X, Y)) {
          I.Left = std::min(I.Left, X);
          I.Right = std::max(I.Right, X);
          I.Top = std::min(I.Top, Y);
          I.Bottom = std::max(I.Bottom, Y);
        }
    if (I.Right < 0) return I;
    I.Columns.assign(I.Right - I.Left + 1, 0);
    I.Rows.assign(I.Bottom - I.Top + 1, 0);
    for (int Y = I.Top; Y <= I.Bottom; ++Y)
      for (int X = I.Left; X <= I.Right; ++X)
        if (Dark(X, Y)) {
          ++I.Columns[X - I.Left];
          ++I.Rows[Y - I.Top];
        }
    return I;
  };
  // How far profile A is from B (reversed when Flip), over B's ink, at the best shift of
  // at most a pixel (glyph edges fall on other pixels once mirrored).
  auto Apart = [](std::vector<int> A, const std::vector<int>& B, bool Flip) {
    if (Flip) std::reverse(A.begin(), A.end());
    double Best = 1;
    for (int Shift = -1; Shift <= 1; ++Shift) {
      double Diff = 0, Sum = 0;
      for (int K = -1; K <= int(std::max(A.size(), B.size())); ++K) {
        const int J = K + Shift;
        const int X = J >= 0 && J < int(A.size()) ? A[J] : 0,
                  Y = K >= 0 && K < int(B.size()) ? B[K] : 0;
        Diff += std::abs(X - Y);
        Sum += Y;
      }
      if (Sum > 0) Best = std::min(Best, Diff / Sum);
    }
    return Best;
  };
  TInk Plain[2];
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMetafile M;
    M.SetWidth(400);
    M.SetHeight(200);
    {
      TMetafileCanvas Canvas(M);
      TXForm F;
      F.eM11 = C.M11;
      F.eM22 = C.M22;
      F.eDx = C.Dx;
      F.eDy = C.Dy;
      Canvas.SetWorldTransform(F);
      Canvas.Font().SetName("Liberation Sans");
      Canvas.Font().SetHeight(-24);
      Canvas.Brush().SetStyle(bsClear);
      Canvas.SetTextAlign(TA_LEFT | TA_TOP);
      // The reference point lands on (280, 100) pixels.
      Canvas.TextOut(static_cast<int32_t>((280 - C.Dx) / C.M11),
                     static_cast<int32_t>((100 - C.Dy) / C.M22), u"Ref gly");
      Canvas.Close();
    }
    const std::string PF = ProcessTempPath("mirror_fw"), PE = ProcessTempPath("mirror_ex");
    TkvPDFEngine Fw;
    kvexport::TkvPDFEngine Ex;
    EXPECT_EQ(Play(Fw, M, PF), 0u);
    EXPECT_EQ(Play(Ex, M, PE), 0u);
    int K = 0;
    for (const std::string& P : {PF, PE}) {
      SCOPED_TRACE(P);
      const TInk I = InkOf(RenderPage(P + ".pdf", 1, 72));
      ASSERT_GE(I.Right, 0);
      if (Plain[K].Right < 0) Plain[K] = I;
      const TInk& N = Plain[K++];
      EXPECT_LT(Apart(I.Columns, N.Columns, C.FlipsColumns), 0.2);
      EXPECT_LT(Apart(I.Rows, N.Rows, C.FlipsRows), 0.2);
      EXPECT_GT(Apart(I.Rows, N.Rows, !C.FlipsRows), 0.3) << "rows flipped otherwise";
      std::string Check;
      EXPECT_TRUE(QpdfCheck(P + ".pdf", &Check)) << Check;
      // Mirrored glyphs read in their own order (they say so by their actual text).
      EXPECT_NE(PdfToText(P + ".pdf").find("Ref gly"), std::string::npos)
          << PdfToText(P + ".pdf");
      // The box beside the reference point, 210 across and 75 down, on the side the
      // glyphs run and rise to.
      const int Width = N.Right - N.Left, Height = N.Bottom - N.Top;
      EXPECT_NEAR(I.Right - I.Left, Width, 1);
      EXPECT_NEAR(I.Bottom - I.Top, Height, 1);
      if (C.EndsAtReference)
        EXPECT_NEAR(I.Right, 2 * 210 - 1 - N.Left, 2);
      else
        EXPECT_NEAR(I.Left, N.Left, 1);
      if (C.RisesFromReference)
        EXPECT_NEAR(I.Bottom, 2 * 75 - 1 - N.Top, 2);
      else
        EXPECT_NEAR(I.Top, N.Top, 1);
    }
  }
}

// drawing.emf and drawing.wmf were made by LibreOffice (tests/fixtures/export/).
TEST(FrameworkMetafiles, LibreOfficePicturesThroughBothEngines) {
  for (const char* Name : {"drawing.emf", "drawing.wmf"}) {
    SCOPED_TRACE(Name);
    TMetafile M;
    M.LoadFromFile(std::string(VELLUMO_FIXTURES_DIR) + "/export/" + Name);
    const std::string PF = ProcessTempPath(std::string(Name) + "_fw"),
                      PE = ProcessTempPath(std::string(Name) + "_ex");
    TkvPDFEngine Fw;
    kvexport::TkvPDFEngine Ex;
    Play(Fw, M, PF);
    Play(Ex, M, PE);
    for (const std::string& P : {PF, PE}) {
      std::string Check;
      EXPECT_TRUE(QpdfCheck(P + ".pdf", &Check)) << Check;
    }
    EXPECT_EQ(PdfToText(PF + ".pdf"), PdfToText(PE + ".pdf"));
    EXPECT_NE(PdfToText(PF + ".pdf").find("Hello EMF"), std::string::npos);
    const std::set<std::string> FF = Fonts(PF + ".pdf");
    EXPECT_EQ(FF, Fonts(PE + ".pdf"));
    ASSERT_FALSE(FF.empty());
    // Embedded and subset, simple fonts of Windows-1252 text too with their ToUnicode map.
    for (const std::string& F : FF) EXPECT_NE(F.find(" yes yes yes"), std::string::npos) << F;
    // The pictures agree but for the text's base line (the ascent rather than the size).
    const TRendered RF = RenderPage(PF + ".pdf", 1, 72), RE = RenderPage(PE + ".pdf", 1, 72);
    ASSERT_EQ(RF.Width, RE.Width);
    ASSERT_EQ(RF.Height, RE.Height);
    EXPECT_LT(MeanDifference(RF, RE), 3);
  }
}

}  // namespace
}  // namespace vellumo::kvconv::kvmexport
