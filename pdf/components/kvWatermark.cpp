// Stamping watermark templates onto pages through the page drawing layers.
#include "pdf/components/kvWatermark.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/draw/PDPageDrawing.h"
#include "pdf/text/PD8bitFont.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// Puts a text, picture or shape template onto chosen pages of the open document. InsertWatermark
// turns a page range into numbers, picks a stamping function by the template's class and shares
// one set of drawing resources across the pages. Text has its placeholders expanded for the page
// at hand; text and pictures are then measured and placed by kvWatermarkPosition from the page's
// shown size, while shapes use their own coordinates. A stamp's drawing is gone before the shared
// resources are finished, and the redraw notice comes last.
constexpr double kKappa = 0.5522847498;

// Folds A to Z alone; accented and other letters must match exactly.
char16_t Lower(char16_t C) { return C >= u'A' && C <= u'Z' ? C + 32 : C; }

// The position of Needle in Hay from From on, letter case ignored (npos when absent).
size_t FindNoCase(const std::u16string& Hay, const std::u16string& Needle, size_t From) {
  // An empty needle counts as absent, which keeps the loop in ReplaceAllNoCase from matching
  // forever without advancing.
  if (Needle.empty() || From > Hay.size()) return std::u16string::npos;
  for (size_t I = From; I + Needle.size() <= Hay.size(); ++I) {
    size_t K = 0;
    while (K < Needle.size() && Lower(Hay[I + K]) == Lower(Needle[K])) ++K;
    if (K == Needle.size()) return I;
  }
  return std::u16string::npos;
}

// Builds the result in R while searching the unchanged S, so text that comes from With is not
// searched again within the call.
void ReplaceAllNoCase(std::u16string& S, const std::u16string& What, const std::u16string& With) {
  std::u16string R;
  size_t From = 0;
  for (size_t At; (At = FindNoCase(S, What, From)) != std::u16string::npos;
       From = At + What.size())
    R += S.substr(From, At - From) + With;
  // The tail after the last match; with no match this is the whole string.
  R += S.substr(From);
  S = std::move(R);
}

std::u16string Ascii(const std::string& S) { return std::u16string(S.begin(), S.end()); }

// Date and time in the formats of the program's fixed (United States) system settings.
std::u16string Now(const char* Format) {
  const std::time_t T = std::time(nullptr);
  std::tm Tm{};
  localtime_r(&T, &Tm);
  static const char* Days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                               "Thursday", "Friday", "Saturday"};
  static const char* Months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int H12 = Tm.tm_hour % 12 == 0 ? 12 : Tm.tm_hour % 12;
  const char* AmPm = Tm.tm_hour < 12 ? "AM" : "PM";
  char B[96];
  const std::string F = Format;
  if (F == "ShortDate")
    std::snprintf(B, sizeof B, "%d/%d/%d", Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_year + 1900);
  else if (F == "LongDate")
    std::snprintf(B, sizeof B, "%s, %s %d, %d", Days[Tm.tm_wday], Months[Tm.tm_mon], Tm.tm_mday,
                  Tm.tm_year + 1900);
  else if (F == "ShortTime")
    std::snprintf(B, sizeof B, "%d:%02d %s", H12, Tm.tm_min, AmPm);
  else
    std::snprintf(B, sizeof B, "%d:%02d:%02d %s", H12, Tm.tm_min, Tm.tm_sec, AmPm);
  return Ascii(B);
}

// The shown size of a page: the crop box (else media box, else Letter), turned with the
// page's /Rotate.
void ShownSize(TkvPDPage& Page, double& W, double& H) {
  const TkvPageSize S = Page.GetPageSize();
  const int32_t R = Page.GetRotate();
  const bool Turned = R == 90 || R == 270;
  W = Turned ? S.Height : S.Width;
  H = Turned ? S.Width : S.Height;
}

// Breaks at LF, CR or CR LF. The list starts with one line, so empty text gives one empty line,
// and a break at the end adds an empty last line, which counts in the height StampText works out.
std::vector<std::u16string> SplitLines(const std::u16string& T) {
  std::vector<std::u16string> L(1);
  for (size_t I = 0; I < T.size(); ++I) {
    if (T[I] == u'\n') {
      L.emplace_back();
    } else if (T[I] == u'\r') {
      // Skips the LF of a CR LF pair, so "a\r\nb" gives two lines and not three.
      if (I + 1 < T.size() && T[I + 1] == u'\n') ++I;
      L.emplace_back();
    } else {
      L.back() += T[I];
    }
  }
  return L;
}

void SetColor(TkvPDPageDrawing& D, TColor C, bool Pen) {
  // Template colours are used as their raw bytes (low byte red).
  if (Pen) D.SetPenColor(GetRValue(C), GetGValue(C), GetBValue(C));
  else D.SetBrushColor(GetRValue(C), GetGValue(C), GetBValue(C));
}

// Stroke and fill both set: both; fill of no colour: stroke; stroke of no colour and a
// fill: fill; neither: stroke.
void ClosedShapeRule(TkvPDPageDrawing& D, TColor Stroke, TColor Fill) {
  if (Stroke != clNone && Fill != clNone) D.FillAndStrokePath();
  else if (Fill == clNone) D.StrokePath();
  else D.FillPath();
}

}  // namespace

TkvTextWatermarkTemplate::TkvTextWatermarkTemplate() { Font.SetCharset(0); }

TkvImageWatermarkTemplate::TkvImageWatermarkTemplate() = default;
TkvImageWatermarkTemplate::~TkvImageWatermarkTemplate() = default;

// Keeps a private copy of the picture, so the caller's bitmap can change or go away afterwards.
// Either overload drops the other kind, so a template holds a bitmap or a JPEG but not both.
void TkvImageWatermarkTemplate::SetImage(const TBitmap& AImage) {
  std::unique_ptr<TBitmap> B;
  if (AImage.GetPixelFormat() == pf32bit) {
    // A 32-bit picture keeps its fourth byte: the alpha the page shows it with.
    B = std::make_unique<TBitmap>();
    B->Assign(AImage);
  } else {
    // Other pixel formats are copied pixel by pixel into 24-bit colour.
    B = std::make_unique<TBitmap>(AImage.GetWidth(), AImage.GetHeight(), pf24bit);
    for (int Y = 0; Y < AImage.GetHeight(); ++Y)
      for (int X = 0; X < AImage.GetWidth(); ++X) B->SetPixel(X, Y, AImage.GetPixel(X, Y));
  }
  // The copy is complete before the old picture is replaced, so an exception while copying leaves
  // the template as it was.
  FBitmap = std::move(B);
  FJPEG.reset();
}

void TkvImageWatermarkTemplate::SetImage(const TJPEGImage& AImage) {
  auto J = std::make_unique<TJPEGImage>();
  J->Assign(AImage);
  FJPEG = std::move(J);
  FBitmap.reset();
}

// Width in pixels of whichever picture is held, or 0 when none has been set.
int32_t TkvImageWatermarkTemplate::ImageWidth() const {
  return FBitmap ? FBitmap->GetWidth() : FJPEG ? FJPEG->GetWidth() : 0;
}

int32_t TkvImageWatermarkTemplate::ImageHeight() const {
  return FBitmap ? FBitmap->GetHeight() : FJPEG ? FJPEG->GetHeight() : 0;
}

// Works out the anchor X, Y for a block w wide and h high on a page W by H, all in points, with Y
// growing downwards. The rotated cases shift the anchor by fixed fractions of w and h. The tests
// run from top to bottom, so the exact angles must stay ahead of the ranges that contain them.
void kvWatermarkPosition(TkvHorizontalPosition HP, TkvVerticalPosition VP, double W, double H,
                         double w, double h, int32_t a, double CustomX, double CustomY, double& X,
                         double& Y) {
  switch (HP) {
    case hpLeft:
      X = a == 0 ? 0 : a <= 90 ? 2 * h : a <= 180 ? 1.4 * w : a <= 270 ? h : 0;
      break;
    case hpCenter:
      // With W = 612, w = 100 and h = 12, angle 0 gives 256, 45 gives about 283.8, 90 gives 303,
      // 180 gives 356 and 270 gives 312.
      X = a == 0     ? W / 2 - w / 2
          : a == 45  ? W / 2 - w / 4.5
          : a <= 90  ? W / 2 - h / 4
          : a <= 180 ? W / 2 + w / 2
          : a == 270 ? W / 2 + h / 2
                     : W / 2 - w / 2;
      break;
    case hpRight:
      X = a == 0 ? W - w : a <= 90 ? W - h : a <= 270 ? W : W - w;
      break;
    default:
      // A custom position is taken as it is, without regard to the angle or the size of the block.
      X = CustomX;
  }
  switch (VP) {
    case vpTop:
      Y = a == 0 ? 0 : a <= 90 ? 2.8 * h : a <= 270 ? -h : 0;
      break;
    case vpMiddle:
      // With H = 792, w = 100 and h = 12, angle 0 gives 390, 90 gives 402, 180 gives 384 and 270
      // gives 296.
      Y = a == 0     ? H / 2 - h / 2
          : a <= 90  ? H / 2 + h / 2
          : a <= 180 ? H / 2 - h
          : a == 270 ? H / 2 - w
                     : H / 2 - h / 2;
      break;
    case vpBottom:
      Y = a == 0 ? H - h : a == 270 ? -h : H - h;
      break;
    default:
      Y = CustomY;
  }
}

// Replaces the page number, page count, date and time first, in any letter case, and then offers
// what is left to Calc. The result can differ from page to page, so StampText calls this for the
// page it is stamping.
std::u16string kvExpandWatermarkText(const std::u16string& Text, int32_t PageNo,
                                     int32_t PageCount, const TkvCalcVariablesEvent& Calc) {
  if (Text.empty()) return Text;
  std::u16string S = Text;
  ReplaceAllNoCase(S, u"<%PageNo%>", Ascii(std::to_string(PageNo)));
  ReplaceAllNoCase(S, u"<%TotPage%>", Ascii(std::to_string(PageCount)));
  for (const char* K : {"ShortDate", "ShortTime", "LongDate", "LongTime"}) {
    const std::u16string P = u"<%" + Ascii(K) + u"%>";
    // The clock is read only when the placeholder occurs in the text.
    if (FindNoCase(S, P, 0) != std::u16string::npos) ReplaceAllNoCase(S, P, Now(K));
  }
  // Without a handler, unknown placeholders stay in the text as written.
  if (!Calc) return S;
  // The remaining placeholders <%name%>, each asked once and replaced everywhere. The scan
  // goes on after a replaced one, so a value holding "<%" is not asked again in a loop.
  size_t From = 0;
  for (int Guard = 0; Guard < 10000 && From < S.size(); ++Guard) {
    const size_t O = S.find(u"<%", From);
    if (O == std::u16string::npos) break;
    const size_t E = S.find(u"%>", O + 2);
    if (E == std::u16string::npos) break;
    // "<%%>" has no name: O is 0 and E is 2, so the difference is 2 and the scan moves on without
    // asking.
    if (E - O < 3) {
      From = E;
      continue;
    }
    const size_t Inner = S.find(u"<%", O + 2);
    // Another opening before the close means the first one is plain text. In "<%a<%b%>" the scan
    // restarts at 2, finds the opening at 3 and asks for "b".
    if (Inner != std::u16string::npos && Inner < E) {
      From = O + 2;
      continue;
    }
    const std::u16string Name = S.substr(O + 2, E - O - 2);
    std::u16string Value;
    Calc(Name, Value, PageNo);
    ReplaceAllNoCase(S, u"<%" + Name + u"%>", Value);
    From = O + Value.size();
  }
  return S;
}

// --- stamping -----------------------------------------------------------------------------

namespace {

// What the stamping functions share during one InsertWatermark call. It holds references, so it
// must not outlive the document or the resources.
struct TStampContext {
  TkvCustomPDFDocument& Doc;
  TkvPDDrawResources& Res;
  TkvMeasurementUnit Unit;
  int32_t PageCount;
};

// Expands the text, measures it to find the anchor and then writes it, either in one call with an
// 8-bit font or line by line as Unicode.
void StampText(TStampContext& C, TkvPDPage& Page, int32_t PageNo,
               const TkvTextWatermarkTemplate& T) {
  TkvFont KF(T.Font.GetName(), T.Font.GetSize(), T.Font.GetStyle(), T.Font.GetColor());
  KF.SetEncoding(T.FontEncoding);
  TkvPDPageDrawing D(C.Res, Page);
  D.SetRenderMode(T.Overlay ? rmOverLay : rmUnderLay);
  SetColor(D, T.StrokeColor, true);
  SetColor(D, ColorToRGB(T.Font.GetColor()), false);
  D.SetOpacity(T.OpacityStroke, T.OpacityStroke);
  D.SetTextRenderMode(static_cast<TTextRenderMode>(T.RenderMode));
  const std::u16string Text = kvExpandWatermarkText(T.Text, PageNo, C.PageCount, C.Doc.OnCalcVariables);
  // Text that the 8-bit code page cannot hold goes through shaping into a Type 0 font.
  const std::string Ansi = WideToAnsi(Text);
  // A character outside the code page does not survive the trip to 8 bits and back, so the
  // comparison fails and the Unicode path is taken.
  const bool Simple = AnsiToWide(Ansi) == Text;
  C.Res.SetEmbedInstalledFonts(T.EmbedTrueTypeFonts == tfeFull);
  const double S = KF.GetSize();
  double w = 0;
  const auto Lines = SplitLines(Text);
  TkvPD8bitFont* F = Simple ? C.Res.SimpleFont(KF) : nullptr;
  for (const std::u16string& L : Lines) {
    double LW = 0;
    if (F) {
      for (unsigned char Ch : WideToAnsi(L)) LW += F->GetCharWidths()[Ch];
      // Character widths are in thousandths of the font size: widths adding up to 5000 at size 12
      // make 60 points.
      LW = LW * S / 1000;
    } else {
      LW = 0.55 * S * static_cast<double>(L.size());  // measured when written
    }
    // The widest line stands for the whole block when it is placed.
    w = std::max(w, LW);
  }
  // Lines are one font size apart, so three lines at size 12 make a height of 36.
  const double h = S * static_cast<double>(Lines.size());
  double PW = 0, PH = 0, X = 0, Y = 0;
  ShownSize(Page, PW, PH);
  kvWatermarkPosition(T.HorizPos, T.VertPos, PW, PH, w, h, T.Angle,
                      UnitToPoints(C.Unit, T.X), UnitToPoints(C.Unit, T.Y), X, Y);
  if (Simple) {
    D.TextOut(Ansi, KF, X, Y, T.WritingMode, T.Angle);
  } else {
    // Each line on its own, one font size under the last.
    for (size_t I = 0; I < Lines.size(); ++I) {
      TkvFont LF(KF.GetName(), KF.GetSize(), KF.GetStyle(), KF.GetColor());
      D.UniCodeTextOut(Lines[I], LF, X, Y + S * static_cast<double>(I), T.WritingMode, T.Angle);
    }
  }
}

// Places the picture at the template's size, or at its natural size where that is 0, and passes it
// to the page as a stream. A template with no picture draws nothing.
void StampImage(TStampContext& C, TkvPDPage& Page, const TkvImageWatermarkTemplate& T) {
  if (!T.GetBitmap() && !T.GetJPEG()) return;
  TkvPDPageDrawing D(C.Res, Page);
  D.SetRenderMode(T.Overlay ? rmOverLay : rmUnderLay);
  D.SetOpacity(100, T.OpacityFill);
  double PW = 0, PH = 0, X = 0, Y = 0;
  ShownSize(Page, PW, PH);
  // A width of 0 means the pixel width at 96 pixels per inch, so 192 pixels become 144 points. The
  // height follows the same rule on its own, so setting just one of them can change the
  // proportions.
  const double w = T.Width != 0 ? UnitToPoints(C.Unit, T.Width) : T.ImageWidth() / 96.0 * 72;
  const double h = T.Height != 0 ? UnitToPoints(C.Unit, T.Height) : T.ImageHeight() / 96.0 * 72;
  kvWatermarkPosition(T.HorizPos, T.VertPos, PW, PH, w, h, T.Angle,
                      UnitToPoints(C.Unit, T.X), UnitToPoints(C.Unit, T.Y), X, Y);
  TMemoryStream M;
  if (T.GetJPEG()) {
    // JPEG data go into the file as they are.
    const std::vector<uint8_t>& Data = const_cast<TJPEGImage*>(T.GetJPEG())->GetData();
    M.Write(Data.data(), static_cast<int64_t>(Data.size()));
  } else {
    const_cast<TBitmap*>(T.GetBitmap())->SaveToStream(M);
  }
  // Writing leaves the stream at its end; it must be rewound before InsertImage reads it.
  M.SetPosition(0);
  static const TkvImageOutFormat kOut[] = {iofBMP, iofCCITT3, iofCCITT4};
  // The stream's format must match what was written above, so a held JPEG overrides the template's
  // ImageFormat. Output formats past the end of the table use its last entry.
  D.InsertImage(X, Y, M, T.GetJPEG() ? ofJPEG : T.ImageFormat, T.FInLine, w, h, T.Angle,
                kOut[std::min<int>(T.OutputImageFormat, 2)]);
}

// Draws a line, curve, rectangle, circle, ellipse or polygon from the template's own coordinates,
// converted to points. Shapes go over the page's content.
void StampShape(TStampContext& C, TkvPDPage& Page, TkvWatermarkTemplate& Tpl) {
  auto Pt = [&](double V) { return UnitToPoints(C.Unit, V); };
  TkvPDPageDrawing D(C.Res, Page);
  D.SetRenderMode(rmOverLay);
  const int32_t Rot = Page.GetRotate();
  if (auto* L = dynamic_cast<TkvLineWatermarkTemplate*>(&Tpl)) {
    SetColor(D, L->StrokeColor, true);
    D.SetOpacity(L->OpacityStroke, 100);
    D.SetPenWidth(L->PenWidth);
    if (Rot == 90 || Rot == 270) std::swap(L->InitialPoint, L->EndPoint);
    D.MoveTo(Pt(L->InitialPoint.X), Pt(L->InitialPoint.Y));
    D.LineTo(Pt(L->EndPoint.X), Pt(L->EndPoint.Y));
    D.StrokePath();
    return;
  }
  if (auto* Cv = dynamic_cast<TkvCurveWaterMarkTemplate*>(&Tpl)) {
    TkvPoint P1 = Cv->FFirstControlPoint, P2 = Cv->FSecondControlPoint;
    const bool Zero1 = P1.X == 0 && P1.Y == 0, Zero2 = P2.X == 0 && P2.Y == 0;
    if (Zero1) P1 = Cv->InitialPoint;
    else if (Zero2) P2 = Cv->EndPoint;
    D.MoveTo(Pt(Cv->InitialPoint.X), Pt(Cv->InitialPoint.Y));
    D.CurveTo(Pt(P1.X), Pt(P1.Y), Pt(P2.X), Pt(P2.Y), Pt(Cv->EndPoint.X), Pt(Cv->EndPoint.Y));
    D.SetPenWidth(Cv->PenWidth);
    D.SetOpacity(Cv->OpacityStroke, 100);
    SetColor(D, Cv->StrokeColor, true);
    D.StrokePath();
    return;
  }
  auto* Closed = dynamic_cast<TkvClosedShapeWatermark*>(&Tpl);
  if (!Closed) return;
  // Shared by the circle, ellipse and polygon once their path is built. A colour of clNone is not
  // set, since ClosedShapeRule then leaves out that part of the painting or strokes with the pen
  // as it stands.
  auto Paint = [&]() {
    D.SetPenWidth(Closed->PenWidth);
    D.SetOpacity(Closed->OpacityStroke, Closed->OpacityFill);
    if (Closed->StrokeColor != clNone) SetColor(D, Closed->StrokeColor, true);
    if (Closed->Fillcolor != clNone) SetColor(D, Closed->Fillcolor, false);
    D.SetEvenOddFillMode(true);
    ClosedShapeRule(D, Closed->StrokeColor, Closed->Fillcolor);
  };
  // Four Bézier curves, one per quarter, that start and end at (cx, cy + ry). The control points
  // lie kKappa times the radius from the quarter's ends, about 55.2 for a radius of 100, which
  // comes very close to a true ellipse.
  auto Ellipse = [&](double cx, double cy, double rx, double ry) {
    const double k = kKappa;
    D.MoveTo(cx, cy + ry);
    D.CurveTo(cx + k * rx, cy + ry, cx + rx, cy + k * ry, cx + rx, cy);
    D.CurveTo(cx + rx, cy - k * ry, cx + k * rx, cy - ry, cx, cy - ry);
    D.CurveTo(cx - k * rx, cy - ry, cx - rx, cy - k * ry, cx - rx, cy);
    D.CurveTo(cx - rx, cy + k * ry, cx - k * rx, cy + ry, cx, cy + ry);
  };
  if (auto* R = dynamic_cast<TkvRectangleWatermarkTemplate*>(&Tpl)) {
    if (R->StrokeColor != clNone) SetColor(D, R->StrokeColor, true);
    if (R->Fillcolor != clNone) SetColor(D, R->Fillcolor, false);
    D.SetOpacity(R->OpacityStroke, R->OpacityFill);
    D.SetPenWidth(R->PenWidth);
    D.Rectangle(Pt(R->InitialPoint.X), Pt(R->InitialPoint.Y), Pt(R->EndPoint.X),
                Pt(R->EndPoint.Y));
    ClosedShapeRule(D, R->StrokeColor, R->Fillcolor);
  } else if (auto* Ci = dynamic_cast<TkvCircleWaterMarkTemplate*>(&Tpl)) {
    Ellipse(Pt(Ci->FCenter.X), Pt(Ci->FCenter.Y), Pt(Ci->FRadius), Pt(Ci->FRadius));
    Paint();
  } else if (auto* E = dynamic_cast<TkvEllipseWaterMarkTemplate*>(&Tpl)) {
    Ellipse(Pt(E->FCenter.X), Pt(E->FCenter.Y), Pt(E->FMajorRadius), Pt(E->FMinorRadius));
    Paint();
  } else if (auto* P = dynamic_cast<TkvPolygonWatermark*>(&Tpl)) {
    const int32_t N = P->NoOfSides;
    // Fewer than three sides enclose no area, so the path is ended without painting.
    if (N < 3) {
      D.EndPath();
      return;
    }
    // The radius of the circle through the corners, from the side length: four sides of 10 points
    // give 5 / sin(45°), about 7.07.
    const double R = Pt(P->SideLength) / 2 / std::sin(M_PI / N);
    const double cx = Pt(P->Center.X), cy = Pt(P->Center.Y);
    for (int32_t I = 0; I <= N; ++I) {
      // Corners are evenly spaced from the one straight above the centre. I % N makes the last
      // point use the same angle as the first, so the outline closes exactly.
      const double T = 2 * M_PI * (I % N) / N + M_PI / 2;
      if (I == 0) D.MoveTo(cx + R * std::cos(T), cy - R * std::sin(T));
      else D.LineTo(cx + R * std::cos(T), cy - R * std::sin(T));
    }
    Paint();
  }
}

}  // namespace

// Stamps the whole document by passing a range such as "1-12" to the other overload.
void TkvCustomPDFDocument::InsertWatermark(TkvWatermarkTemplate& Template) {
  InsertWatermark(Template, "1-" + std::to_string(GetPageCount()));
}

// Does nothing without an open document. Pages that cannot be fetched are skipped, and the others
// are marked for redrawing one by one.
void TkvCustomPDFDocument::InsertWatermark(TkvWatermarkTemplate& Template,
                                           const std::string& PageRange) {
  if (!FPDDoc) return;
  const int32_t Count = FPDDoc->PageCount();
  TkvPageNumbers Pages;
  ParsePageRange(PageRange, Count, Pages);
  {
    // One resource set serves all the pages. The block ends its life before listeners are told to
    // redraw.
    TkvPDDrawResources Res(*FPDDoc);
    TStampContext C{*this, Res, GetMeasurementUnit(), Count};
    for (int32_t P : Pages) {
      TkvPDPage* Page = FPDDoc->GetPage(P);
      if (!Page) continue;
      if (auto* T = dynamic_cast<TkvTextWatermarkTemplate*>(&Template))
        StampText(C, *Page, P, *T);
      else if (auto* I = dynamic_cast<TkvImageWatermarkTemplate*>(&Template))
        StampImage(C, *Page, *I);
      else if (dynamic_cast<TkvShapeWatermark*>(&Template))
        StampShape(C, *Page, Template);
      MarkPageChanged(P);
    }
    // Runs once, after the last page; the drawings made in the stamping functions are already
    // destroyed by then.
    Res.Finish();
  }
  Notify(KV_DOC_REDRAW);
}

}  // namespace vellumo
