/*
 * Draws PDF page content through a GDI+ style graphics object, which is either the caller's target
 * or a recorder writing a metafile for the page. StartPage puts the page surface at the bottom of
 * a stack, bitmap surfaces go above it, and FGraphics follows the top one. The Update methods
 * carry colour, opacity and line settings from the PDF state to the pen and brush colour. Paths
 * and glyphs are built in user space and placed by a world transform set before drawing. EndPage
 * composes outstanding soft masks, unwinds the surfaces and hands a recorded metafile to FImage.
 */
#include "pdf/render/raster/PDImageDev.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdf/core/document/PDRect.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/device/PDPattern.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDImage.h"
#include "pdf/page/xobject/PDXObject.h"
#include "pdf/render/raster/PDImageDevInternal.h"
#include "pdf/text/FontProcessor.h"
#include "pdf/text/PD8bitFont.h"
#include "pdf/text/PDBuiltInFontMap.h"
#include "pdf/text/PDFont.h"
#include "platform/fonts/Fonts.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"

namespace vellumo {

namespace {

// Glyph outlines are taken at this size and scaled: one outline per glyph serves every size.
constexpr int32_t kGlyphSize = 256;
// FreeType's charmap tags.
constexpr uint32_t kTagUnic = 0x756E6963;  // 'unic'
constexpr uint32_t kTagArmn = 0x61726D6E;  // 'armn'

// Converts a colour component in which 65536 is full intensity, rounding to nearest: 32768 gives
// (8355840 + 32768) >> 16 = 128. Values outside the range are clamped rather than wrapped.
uint8_t ToByte(int64_t V) {
  const int64_t B = (V * 255 + 32768) >> 16;
  return static_cast<uint8_t>(std::clamp<int64_t>(B, 0, 255));
}

// Expects opacity already scaled to 0..255, not 0..1; 127.5 rounds to 128.
uint8_t AlphaByte(double A) { return static_cast<uint8_t>(std::clamp(std::lround(A), 0L, 255L)); }

// Replaces the top byte, which holds alpha, and leaves the three colour bytes as they are.
TGPColor WithAlpha(TGPColor C, double Alpha255) {
  return (C & 0x00FFFFFFu) | (uint32_t(AlphaByte(Alpha255)) << 24);
}

// Searching backwards from position 0 can match at the start alone, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& S, const char* P) { return S.rfind(P, 0) == 0; }

void EraseFirst(std::string& S, const std::string& What, bool IgnoreCase) {
  if (What.empty()) return;
  size_t Pos = std::string::npos;
  if (!IgnoreCase) {
    Pos = S.find(What);
  } else {
    auto Lower = [](std::string V) {
      for (char& C : V) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
      return V;
    };
    // Lowering the case byte by byte keeps the length, so a position found in the copy is valid in
    // S itself.
    Pos = Lower(S).find(Lower(What));
  }
  if (Pos != std::string::npos) S.erase(Pos, What.size());
}

// The family fontconfig gives the standard 14 names (the URW base 35 faces), when installed.
std::string StandardFamily(const std::string& Name, bool& Bold, bool& Italic) {
  struct TEntry {
    const char* Prefix;
    const char* Family;
  };
  static const TEntry Table[] = {{"Helvetica", "Nimbus Sans"},  {"Arial", ""},
                                 {"Times", "Nimbus Roman"},     {"Courier", "Nimbus Mono PS"},
                                 {"Symbol", "Standard Symbols PS"}, {"ZapfDingbats", "D050000L"}};
  for (const TEntry& E : Table) {
    // An entry without a family, as for Arial, is passed over; the result is then empty and the
    // caller goes on to its other lookups.
    if (!StartsWith(Name, E.Prefix) || !*E.Family) continue;
    const std::string Rest = Name.substr(std::strlen(E.Prefix));
    // The flags are set but not cleared, so what the caller found earlier survives.
    // "Helvetica-BoldOblique" leaves "-BoldOblique" as the rest and sets both, even when the
    // family turns out not to be installed.
    if (Rest.find("Bold") != std::string::npos) Bold = true;
    if (Rest.find("Italic") != std::string::npos || Rest.find("Oblique") != std::string::npos)
      Italic = true;
    return IsFontInstalled(E.Family) ? E.Family : std::string();
  }
  return std::string();
}

// Removes a subset prefix "ABCDEF+".
std::string WithoutSubsetPrefix(const std::string& Name) {
  // Asking for more than seven characters makes sure that a name remains after the tag:
  // "ABCDEF+Times" becomes "Times", while "ABCDEF+" stays whole.
  if (Name.size() > 7 && Name[6] == '+') {
    bool Tag = true;
    for (int I = 0; I < 6; ++I) Tag = Tag && Name[I] >= 'A' && Name[I] <= 'Z';
    if (Tag) return Name.substr(7);
  }
  return Name;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

TkvPDImageDevice::TkvPDImageDevice(TStream* aImage, bool allowAntiAlias, bool aUseGDI,
                                   bool aUseDualEMFPlus)
    : FImage(aImage), FUseDualEMFPLus(aUseDualEMFPlus) {
  (void)aUseGDI;
  Init(allowAntiAlias);
}

// The target is borrowed. It must stay alive while a page is open, because EndPage restores its
// saved state, and the destructor may be what calls EndPage.
TkvPDImageDevice::TkvPDImageDevice(TGPGraphics& Target, bool allowAntiAlias) : FTarget(&Target) {
  Init(allowAntiAlias);
}

void TkvPDImageDevice::Init(bool allowAntiAlias) {
  SetFontFactory(kvTextFontFactory);
  FAllowAntiAlias = allowAntiAlias;
  FCIDToGIDNeeded = true;
  FUseShadedFill = true;
  FNeedNonText = true;
  FInterpretType3Chars = true;
  FUseDrawChar = true;
  FUseDrawForm = true;
  // What the user sees and prints: layers the document turns off stay off.
  FHonoursOptionalContent = true;
  FUseTillingPatternFill = true;
  FUpsideDown = true;
  FCurrentDrawingIsSMask = false;
}

TkvPDImageDevice::~TkvPDImageDevice() {
  // Finishing the open page lets its recording reach FImage, so that stream must still exist here.
  // An exception leaving a destructor would end the program, hence the catch.
  if (FInPage) {
    try {
      EndPage();
    } catch (...) {
    }
  }
}

// Maps each installed family by its name without spaces, the form PDF font names take: "Times New
// Roman" is found under "TimesNewRoman". If two families give the same key, emplace keeps the
// first.
TkvFontNameMap TkvPDImageDevice::InstalledFontNameMap() {
  TkvFontNameMap M;
  for (const std::string& F : InstalledFontFamilies()) {
    std::string K;
    for (char C : F)
      if (C != ' ') K += C;
    M.emplace(K, F);
  }
  return M;
}

// The list stops growing at 256 different entries, which bounds its memory whatever the document
// contains.
void TkvPDImageDevice::Skip(const std::string& What) {
  // A page can ask for the same thing many times: keep one line per kind.
  if (std::find(FSkipped.begin(), FSkipped.end(), What) == FSkipped.end() && FSkipped.size() < 256)
    FSkipped.push_back(What);
}

// ---------------------------------------------------------------------------------------
// Surfaces and the world transform

void TkvPDImageDevice::SetupSurface(TGPGraphics& Gr, bool AntiAlias) {
  Gr.SetInterpolationMode(InterpolationModeHighQuality);
  Gr.SetPageUnit(UnitPixel);
  Gr.SetPixelOffsetMode(PixelOffsetModeDefault);
  Gr.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  Gr.SetTextContrast(4);
  if (AntiAlias) {
    Gr.SetSmoothingMode(SmoothingModeAntiAlias);
    Gr.SetTextRenderingHint(TextRenderingHintAntiAlias);
  } else {
    Gr.SetTextRenderingHint(TextRenderingHintSingleBitPerPixel);
    Gr.SetSmoothingMode(SmoothingModeNone);
  }
}

// FGraphics is null between pages, so callers must make sure that a page is open first.
TGPGraphics& TkvPDImageDevice::G() { return *FGraphics; }

// Makes a new bitmap the drawing target until PopSurface. The stack owns the returned surface; its
// address stays valid while the stack grows, but not after the surface is popped. Sizes below 1
// are raised to 1, so an empty area still gets a bitmap.
TkvPDImageDevice::TSurface* TkvPDImageDevice::PushBitmapSurface(int32_t Width, int32_t Height,
                                                               double FlipHeight) {
  auto S = std::make_unique<TSurface>();
  // Numbers are not reused during the device's life, so a saved Id cannot match a later surface
  // that happens to get the same address.
  S->Id = FNextSurfaceId++;
  S->Bitmap = std::make_unique<TBitmap>(std::max(1, Width), std::max(1, Height), pf32bit);
  S->Own = std::make_unique<TGPGraphics>(*S->Bitmap);
  S->Graphics = S->Own.get();
  S->FlipHeight = FlipHeight;
  S->Width = std::max(1, Width);
  S->Height = std::max(1, Height);
  SetupSurface(*S->Graphics, true);
  FSurfaces.push_back(std::move(S));
  FGraphics = FSurfaces.back()->Graphics;
  return FSurfaces.back().get();
}

void TkvPDImageDevice::PopSurface() {
  // The page surface at the bottom is not removed here; EndPage must first restore its graphics.
  if (FSurfaces.size() <= 1) return;
  FSurfaces.pop_back();
  FGraphics = FSurfaces.back()->Graphics;
}

// RestoreState asks this before using a saved graphics pointer, which dangles once its surface has
// been popped.
bool TkvPDImageDevice::SurfaceAlive(uint64_t Id) const {
  for (const auto& S : FSurfaces)
    if (S->Id == Id) return true;
  return false;
}

// PDF has y pointing up and the surface has it pointing down, so the terms that produce y are
// negated and the result is taken from FlipHeight. With an identity matrix and a FlipHeight of
// 792, the point (100, 700) lands at (100, 92).
TGPMatrix TkvPDImageDevice::WorldOf(const TkvPDMatrix& M) const {
  const TSurface& S = *FSurfaces.back();
  TGPMatrix W(float(M.GetM11()), float(-M.GetM12()), float(M.GetM21()), float(-M.GetM22()),
              float(M.GetDx()), float(S.FlipHeight - M.GetDy()));
  // Appended so that it acts after the flip. For the page surface, Base is the transform the
  // target had when the page began, which keeps a caller's own offset or scale in force.
  W.Multiply(S.Base, MatrixOrderAppend);
  return W;
}

void TkvPDImageDevice::SetWorld(const TkvPDMatrix& M) { G().SetTransform(WorldOf(M)); }

// For drawing in surface units with y down, without the PDF flip.
void TkvPDImageDevice::SetDeviceWorld() { G().SetTransform(FSurfaces.back()->Base); }

// Gives the same transform for a space whose y axis is mirrored: scaling terms stay, while both
// cross terms and the y offset change sign. Applying it twice gives the matrix back.
TGPMatrix TkvPDImageDevice::FlipMatrix(const TGPMatrix& M) {
  float E[6];
  M.GetElements(E);
  return TGPMatrix(E[0], -E[1], -E[2], E[3], E[4], -E[5]);
}

// With y pointing up, the result is the top left corner of the box around the path's points,
// Bezier control points included. A path without points returns the extreme starting values, so
// callers have to expect them.
TGPPointF TkvPDImageDevice::GetPathMinXMaxY(const TGPGraphicsPath& Path) {
  double X = 2147483647.0, Y = -2147483648.0;
  for (const TGPPointF& P : Path.GetPathPoints()) {
    X = std::min<double>(X, P.X);
    Y = std::max<double>(Y, P.Y);
  }
  return TGPPointF{float(X), float(Y)};
}

// ---------------------------------------------------------------------------------------
// Page

bool TkvPDImageDevice::CheckPageSlice(TkvObject*, double, double, int32_t, bool, bool, double,
                                      double, double, double) {
  return true;
}

void TkvPDImageDevice::StartPage(int32_t nPage, TkvPDState* State) {
  TkvPDExportDevice::StartPage(nPage, State);
  if (FInPage) EndPage();
  FWidth = std::fabs(State->GetPageWidth());
  FHeight = FPageHeight = std::fabs(State->GetPageHeight());
  FhDPI = State->GethDPI();
  FvDPI = State->GetvDPI();
  const int32_t W = kvPagePixels(FWidth), H = kvPagePixels(FHeight);
  TGPGraphics* Target = FTarget;
  // Without a caller's target, the page is recorded into a new metafile of the page's pixel size.
  // The dual format also holds plain EMF records for programs that do not read EMF+.
  if (!Target) {
    FMetafile = std::make_unique<TMetafile>();
    FMetafile->SetWidth(W);
    FMetafile->SetHeight(H);
    FRecorder = std::make_unique<TGPMetafileGraphics>(
        *FMetafile, FUseDualEMFPLus ? EmfTypeEmfPlusDual : EmfTypeEmfPlusOnly);
    Target = FRecorder.get();
  }
  auto Page = std::make_unique<TSurface>();
  Page->Id = FNextSurfaceId++;
  Page->Graphics = Target;
  Page->FlipHeight = FPageHeight;
  Page->Width = W;
  Page->Height = H;
  // Saved before the page unit, transform or clip is touched, so that EndPage can return the
  // caller's graphics as it was.
  Page->Saved = Target->Save();
  Target->SetPageUnit(UnitPixel);
  // Has to be read before this class sets a world transform of its own, since WorldOf and
  // SetDeviceWorld build on it.
  Target->GetTransform(Page->Base);
  FSurfaces.clear();
  FSurfaces.push_back(std::move(Page));
  FGraphics = Target;
  FInPage = true;
  SetupSurface(*Target, FAllowAntiAlias);
  FPen = std::make_unique<TGPPen>(MakeColor(0, 0, 0), 1.0f);
  FBrushColor = MakeColor(255, 255, 255);
  // The white background is painted in surface units, before any page content. With a transparent
  // background, whatever the target already shows stays visible.
  if (!FTransparantBackground) {
    SetDeviceWorld();
    TGPSolidBrush White(MakeColor(255, 255, 255));
    G().FillRectangle(White, 0, 0, float(W), float(H));
  }
  FStateStack.clear();
  // Opacities are kept on the 0..255 scale that WithAlpha expects, so 255 is opaque.
  FFillOpacity = FStrokeOpacity = 255.0;
  FForcedColour = false;
  FPatternBase.clear();
  FTextClipPath.reset();
  FTextClipPending = false;
  UpdateCTM(State, *State->GetCTM());
}

// The order matters: masks are composed while their surfaces still exist, the extra surfaces go
// next, and the page's graphics is restored before its entry is dropped. The recorder is closed
// last, before the metafile's bytes are taken.
void TkvPDImageDevice::EndPage() {
  TkvPDExportDevice::EndPage();
  if (!FInPage) return;
  // Soft masks still in force at the end of the content are composed now.
  FMaskEnding = false;
  while (!FSMasks.empty()) ComposeSMask();
  while (FSurfaces.size() > 1) PopSurface();
  TSurface& Page = *FSurfaces.front();
  Page.Graphics->Restore(Page.Saved);
  FSurfaces.clear();
  FGraphics = nullptr;
  FStateStack.clear();
  FPen.reset();
  // These caches last for one page. Font sources are kept across pages until ClearFonts.
  FImageCache.clear();
  FBandedImages.clear();
  FRecordedImages.clear();
  FTileCache.clear();
  FInlineImage.reset();
  FInPage = false;
  if (FRecorder) {
    FRecorder->Close();
    FRecorder.reset();
    if (FImage && FMetafile) {
      // An empty memory stream takes the recorded bytes over: a page of many pictures is
      // not held twice while it is handed on.
      auto* Memory = dynamic_cast<TMemoryStream*>(FImage);
      // A stream that already holds data is not replaced, since that would lose its contents; the
      // metafile is saved to it instead.
      if (Memory && Memory->GetSize() == 0) {
        *Memory = TMemoryStream(FMetafile->TakeData());
        // Leaves the position at the end, where writing the bytes would have left it.
        Memory->Seek(0, soEnd);
      } else {
        FMetafile->SaveToStream(*FImage);
      }
    }
    FMetafile.reset();
  }
}

// FFontProcessor points into FFontProcessorList, so it is cleared along with the list. UpdateFont
// has to run again before text can be drawn.
void TkvPDImageDevice::ClearFonts() {
  TkvPDExportDevice::ClearFonts();
  FFontProcessor = nullptr;
  FCurrentFont = nullptr;
  FFontProcessorList.clear();
}

// ---------------------------------------------------------------------------------------
// Graphics state

void TkvPDImageDevice::SaveState(TkvPDState* State) {
  (void)State;
  if (!FInPage) return;
  // The token is valid for the graphics object that issued it, and the top surface may be another
  // one by the time of the restore. The graphics and the surface's Id are therefore kept with it.
  FStateStack.push_back(TSavedToken{FGraphics, FSurfaces.back()->Id, G().Save()});
}

void TkvPDImageDevice::RestoreState(TkvPDState* State) {
  if (!FInPage) return;
  // A mask marked as ending is composed first, while the graphics state of the level being left is
  // still in force.
  if (FMaskEnding) {
    FMaskEnding = false;
    if (!FSMasks.empty()) ComposeSMask();
  }
  if (!FStateStack.empty()) {
    const TSavedToken T = FStateStack.back();
    FStateStack.pop_back();
    // If the surface has gone, its state went with it, so the token is simply dropped.
    if (SurfaceAlive(T.SurfaceId)) T.Graphics->Restore(T.Token);
  }
  // The pen and the brush colour are members here and not part of the saved graphics state, so
  // they are read again from the PDF state.
  UpdateAll(State);
}

// Unwinds the saves still open. The loop ends because each restore within a page removes one
// entry, and outside a page the stack is empty: EndPage clears it and SaveState adds nothing.
void TkvPDImageDevice::ResetDevice(TkvPDState* State) {
  TkvPDExportDevice::ResetDevice(State);
  while (!FStateStack.empty()) RestoreState(State);
}

void TkvPDImageDevice::UpdateCTM(TkvPDState* State, const TkvPDMatrix& CTM) {
  // The world transform is set from the state's whole CTM before every drawing call, so a
  // concatenation needs no work here.
  (void)State;
  (void)CTM;
}

// ---------------------------------------------------------------------------------------
// Line attributes, colours, opacity

void TkvPDImageDevice::UpdateLineJoin(TkvPDState* State) {
  // The pen exists while a page is open. A join value other than 0, 1 or 2 leaves the previous
  // join in place.
  if (!FPen) return;
  switch (State->GetLineJoin()) {
    case 0: FPen->SetLineJoin(LineJoinMiter); break;
    case 1: FPen->SetLineJoin(LineJoinRound); break;
    case 2: FPen->SetLineJoin(LineJoinBevel); break;
    default: break;
  }
}

void TkvPDImageDevice::UpdateLineCap(TkvPDState* State) {
  if (!FPen) return;
  switch (State->GetLineCap()) {
    case 0: FPen->SetLineCap(LineCapFlat, LineCapFlat, DashCapFlat); break;
    case 1: FPen->SetLineCap(LineCapRound, LineCapRound, DashCapRound); break;
    // GDI+ has no square cap for dashes, so round ones are used between the square line ends.
    case 2: FPen->SetLineCap(LineCapSquare, LineCapSquare, DashCapRound); break;
    default: break;
  }
}

void TkvPDImageDevice::UpdateMiterLimit(TkvPDState* State) {
  if (FPen) FPen->SetMiterLimit(static_cast<float>(State->GetMiterLimit()));
}

// The width stays in user units, because StrokeUserPath draws under the CTM, which scales it.
void TkvPDImageDevice::UpdateLineWidth(TkvPDState* State) {
  if (FPen) FPen->SetWidth(static_cast<float>(State->GetLineWidth()));
}

// PDF gives dash lengths in user units, while GDI+ wants multiples of the pen width. Dashes 6 and
// 3 with phase 3 and width 2 become 3 and 1.5 with offset 1.5. An empty Pattern tells the caller
// to draw a solid line.
void TkvPDImageDevice::ConvertDash(const TkvDashArray& Dash, int32_t Count, double Phase,
                                   double LineWidth, std::vector<float>& Pattern, float& Offset) {
  Pattern.clear();
  Offset = 0;
  const int32_t N = std::min<int32_t>(Count, static_cast<int32_t>(Dash.size()));
  if (N <= 0) return;
  // A zero line width would divide by zero, so the lengths are then used as they are.
  const double Unit = LineWidth == 0 ? 1.0 : std::fabs(LineWidth);
  bool AllZero = true;
  for (int32_t I = 0; I < N; ++I) {
    double V = std::fabs(Dash[static_cast<size_t>(I)]) / Unit;
    if (V != 0) AllZero = false;
    // GDI+ accepts only positive dash lengths, so a zero becomes a tenth of the pen width. AllZero
    // is settled before this replacement, or it could not tell the two apart.
    if (V == 0) V = 0.1;
    Pattern.push_back(static_cast<float>(V));
  }
  if (AllZero) {
    // Nothing but zero lengths: a solid line, as PDF readers draw it.
    Pattern.clear();
    return;
  }
  // PDF swaps dashes and gaps on each pass through an odd array. Writing the array out twice gives
  // the same line: 1 2 3 becomes 1 2 3 1 2 3.
  if (N % 2 == 1) {
    const std::vector<float> Once = Pattern;
    Pattern.insert(Pattern.end(), Once.begin(), Once.end());
  }
  Offset = static_cast<float>(Phase / Unit);
}

// Run for each stroke instead of when the dash changes, because the pattern depends on the line
// width as well.
void TkvPDImageDevice::ApplyLineDash(TkvPDState* State) {
  if (!FPen) return;
  TkvDashArray Dash;
  int32_t Count = 0;
  double Phase = 0;
  State->GetLineDash(Dash, Count, Phase);
  std::vector<float> Pattern;
  float Offset = 0;
  ConvertDash(Dash, Count, Phase, State->GetLineWidth(), Pattern, Offset);
  if (Pattern.empty()) {
    FPen->SetDashStyle(DashStyleSolid);
    return;
  }
  FPen->SetDashStyle(DashStyleCustom);
  FPen->SetDashPattern(Pattern.data(), static_cast<int32_t>(Pattern.size()));
  FPen->SetDashOffset(Offset);
}

// A forced colour overrides the state's colour, and FillUserPath then ignores fill patterns too.
TGPColor TkvPDImageDevice::FillColorOf(TkvPDState* State) const {
  if (FForcedColour) return FForcedRGB;
  TkvRGB C;
  State->GetFillRGB(C);
  return MakeColor(ToByte(C.R), ToByte(C.G), ToByte(C.B));
}

TGPColor TkvPDImageDevice::StrokeColorOf(TkvPDState* State) const {
  if (FForcedColour) return FForcedRGB;
  TkvRGB C;
  State->GetStrokeRGB(C);
  return MakeColor(ToByte(C.R), ToByte(C.G), ToByte(C.B));
}

// The brush colour carries the opacity in its alpha byte, so a change to either the colour or the
// opacity has to rebuild it.
void TkvPDImageDevice::UpdateFillColor(TkvPDState* State) {
  FBrushColor = WithAlpha(FillColorOf(State), FFillOpacity);
}

void TkvPDImageDevice::UpdateStrokeColor(TkvPDState* State) {
  if (FPen) FPen->SetColor(WithAlpha(StrokeColorOf(State), FStrokeOpacity));
}

void TkvPDImageDevice::UpdateFillOpacity(TkvPDState* State) {
  // Clamped before scaling: an opacity of 0.5 is kept as 127.5 and becomes alpha 128.
  FFillOpacity = std::clamp(State->GetFillOpacity(), 0.0, 1.0) * 255.0;
  UpdateFillColor(State);
}

void TkvPDImageDevice::UpdateStrokeOpacity(TkvPDState* State) {
  FStrokeOpacity = std::clamp(State->GetStrokeOpacity(), 0.0, 1.0) * 255.0;
  UpdateStrokeColor(State);
}

// ---------------------------------------------------------------------------------------
// Paths, painting, clipping

std::unique_ptr<TGPGraphicsPath> TkvPDImageDevice::BuildGraphicsPath(TkvPDState* State,
                                                                     TGPFillMode Mode) const {
  // Coordinates stay in user space. Without a current path the result is an empty path, not null,
  // so callers can dereference it directly.
  auto P = std::make_unique<TGPGraphicsPath>(Mode);
  const TkvPDPath* Path = State->GetPath();
  if (!Path) return P;
  const int Count = Path->GetSubPathCount();
  for (int S = 0; S < Count; ++S) {
    const TkvPDSubPath* Sub = Path->GetSubPath(S);
    if (!Sub) continue;
    // Without a new figure, the first point of this subpath would be joined to the end of the one
    // before.
    P->StartFigure();
    int I = 0;
    const int Segments = Sub->GetNumPoints();
    for (int K = 0; K < Segments; ++K) {
      if (Sub->Curve(I + 1)) {
        P->AddBezier(TGPPointF{float(Sub->X(I)), float(Sub->Y(I))},
                     TGPPointF{float(Sub->X(I + 1)), float(Sub->Y(I + 1))},
                     TGPPointF{float(Sub->X(I + 2)), float(Sub->Y(I + 2))},
                     TGPPointF{float(Sub->X(I + 3)), float(Sub->Y(I + 3))});
        I += 3;
      } else {
        P->AddLine(float(Sub->X(I)), float(Sub->Y(I)), float(Sub->X(I + 1)), float(Sub->Y(I + 1)));
        I += 1;
      }
    }
    if (Sub->IsClosed()) P->CloseFigure();
  }
  return P;
}

// A singular matrix squeezes every path to a line or a point, which covers no area: such
// paths paint nothing (the transformation cannot be set, and painting under the previous one
// would cover the wrong place).
static bool PaintsNothing(const TkvPDMatrix& M) {
  // The test is exact, so a nearly flat matrix still paints. Rows (2, 4) and (1, 2) give 2 * 2 - 4
  // * 1 = 0 and paint nothing.
  return M.GetM11() * M.GetM22() - M.GetM12() * M.GetM21() == 0.0;
}

void TkvPDImageDevice::FillUserPath(TkvPDState* State, const TGPGraphicsPath& Path) {
  if (!FInPage || PaintsNothing(*State->GetCTM())) return;
  // A pattern replaces the flat colour altogether. One that is neither tiling nor shading paints
  // nothing, as the return below applies to it as well.
  if (TkvPDPattern* Pat = State->GetFillPattern(); Pat && !FForcedColour) {
    if (auto* T = dynamic_cast<TkvPDTilingPattern*>(Pat)) {
      FillPathWithTilingPattern(State, Path, T);
    } else if (auto* Sh = dynamic_cast<TkvPDShadingPattern*>(Pat)) {
      FillPathWithShadingPattern(State, Path, Sh);
    }
    return;
  }
  SetWorld(*State->GetCTM());
  TGPSolidBrush B(FBrushColor);
  G().FillPath(B, Path);
}

void TkvPDImageDevice::StrokeUserPath(TkvPDState* State, const TGPGraphicsPath& Path) {
  if (!FInPage || !FPen || PaintsNothing(*State->GetCTM())) return;
  ApplyLineDash(State);
  SetWorld(*State->GetCTM());
  G().DrawPath(*FPen, Path);
}

void TkvPDImageDevice::Fill(TkvPDState* State) {
  KeepMask();
  FillUserPath(State, *BuildGraphicsPath(State, FillModeWinding));
}

// Differs from Fill where areas overlap: for a square inside another drawn in the same direction,
// this leaves the inner one empty, while Fill paints it.
void TkvPDImageDevice::EvenOddFill(TkvPDState* State) {
  KeepMask();
  FillUserPath(State, *BuildGraphicsPath(State, FillModeAlternate));
}

void TkvPDImageDevice::Stroke(TkvPDState* State) {
  KeepMask();
  StrokeUserPath(State, *BuildGraphicsPath(State, FillModeAlternate));
}

void TkvPDImageDevice::Clip(TkvPDState* State) {
  if (!FInPage) return;
  KeepMask();
  auto P = BuildGraphicsPath(State, FillModeWinding);
  // The clip path is read under the current world transform, so this must come before SetClip.
  // Intersecting can only shrink the clip; a wider one returns through RestoreState.
  SetWorld(*State->GetCTM());
  G().SetClip(*P, CombineModeIntersect);
}

void TkvPDImageDevice::EvenOddClip(TkvPDState* State) {
  TkvPDExportDevice::EvenOddClip(State);
  if (!FInPage) return;
  KeepMask();
  auto P = BuildGraphicsPath(State, FillModeAlternate);
  SetWorld(*State->GetCTM());
  G().SetClip(*P, CombineModeIntersect);
}

void TkvPDImageDevice::ClipToStrokePath(TkvPDState* State) {
  if (!FInPage) return;
  auto P = BuildGraphicsPath(State, FillModeAlternate);
  StrokeUserPath(State, *P);
  G().SetClip(*P, CombineModeIntersect);
}

void TkvPDImageDevice::ClipFormXObject(TkvPDState* State, TkvPDForm* Form) {
  if (!FInPage || !Form) return;
  TkvPDRect* B = Form->GetBBox();
  if (!B) return;
  // The corners may come in either order, and the rectangle needs a positive size: a left of 100
  // and a right of 20 give L = 20 and a width of 80.
  const double L = std::min(B->GetLeft(), B->GetRight()), R = std::max(B->GetLeft(), B->GetRight());
  const double T = std::min(B->GetTop(), B->GetBottom()), Bo = std::max(B->GetTop(), B->GetBottom());
  TGPGraphicsPath P(FillModeWinding);
  P.AddRectangle(TGPRectF{float(L), float(T), float(R - L), float(Bo - T)});
  SetWorld(*State->GetCTM());
  G().SetClip(P, CombineModeIntersect);
}

// ---------------------------------------------------------------------------------------
// Text

TkvPDImageDevice::TGlyphSource* TkvPDImageDevice::SystemFontSource(TkvPDFont* Font) {
  // Finds an installed face in falling order of precision: the standard family of /BaseFont, that
  // of the font's name, the exact name in the font list, the name stripped of style words, and
  // last a fixed fallback.
  std::string Name = Font->GetName().empty() ? Font->GetEmbeddedFontName() : Font->GetName();
  Name = WithoutSubsetPrefix(Name);
  bool Bold = false, Italic = false;
  // The standard 14 by their /BaseFont (the font object may name them by a Windows face).
  std::string Base;
  if (const std::string* N = kvNameOf(kvLookUp(kvAsDict(Font->GetBaseObject()), "BaseFont"))) Base = *N;
  std::string Face = StandardFamily(WithoutSubsetPrefix(Base), Bold, Italic);
  if (Face.empty()) Face = StandardFamily(Name, Bold, Italic);
  if (Face.empty() && FontList()) {
    if (auto It = FFontList->find(Name); It != FFontList->end()) Face = It->second;
  }
  if (Face.empty()) {
    std::string N;
    // Reduces the name to the bare family: "Sample-BoldItalicMT" loses its hyphen and "MT", then
    // "Bold" and "Italic" move into the flags, and "Sample" is looked up.
    for (char C : Name)
      if (C != ' ' && C != ',' && C != '+' && C != '-') N += C;
    EraseFirst(N, "PS", false);
    EraseFirst(N, "MT", false);
    if (N.find("Bold") != std::string::npos) {
      Bold = true;
      EraseFirst(N, "Bold", true);
    }
    if (N.find("Italic") != std::string::npos) {
      Italic = true;
      EraseFirst(N, "Italic", true);
    }
    Face = StandardFamily(N, Bold, Italic);
    if (Face.empty() && FontList()) {
      if (auto It = FFontList->find(N); It != FFontList->end()) Face = It->second;
    }
    // With no font list to search, the system is asked about the name directly.
    if (Face.empty() && !FontList() && !N.empty() && IsFontInstalled(N)) Face = N;
    if (Face.empty()) Face = "Arial Unicode MS";
  }
  // The font's own flags add to what the names said, so a bold font whose name does not mention it
  // still gets a bold face.
  Bold = Bold || Font->IsBold();
  Italic = Italic || Font->IsItalic();
  // The "S:" prefix keeps installed faces apart from embedded programs, which use "E:" in the same
  // map. Fonts that arrive at the same face and style share one source and its glyph cache.
  const std::string Key = "S:" + Face + (Bold ? ":B" : "") + (Italic ? ":I" : "");
  auto It = FFontProcessorList.find(Key);
  if (It != FFontProcessorList.end()) return It->second.get();
  auto Src = std::make_unique<TGlyphSource>();
  Src->System = true;
  uint8_t Status = fpsBadFace;
  try {
    Src->Processor = std::make_unique<TkvFontProcessor>(
        TFontDesc::Make(Face, kGlyphSize, Bold, Italic), Status);
  } catch (...) {
    Src->Processor.reset();
  }
  // A face that could not be opened is stored as well, with Ok false, so it is not tried again for
  // every font that maps to it.
  Src->Ok = Src->Processor && Status == fpsOK;
  TGlyphSource* Raw = Src.get();
  FFontProcessorList.emplace(Key, std::move(Src));
  return Raw;
}

void TkvPDImageDevice::UpdateFont(TkvPDState* State) {
  // Cleared first, so that a Type 3 font or a failure further down leaves no source of the
  // previous font for DrawChar to use.
  FFontProcessor = nullptr;
  FCurrentFont = dynamic_cast<TkvPDFont*>(State->GetFont());
  TkvPDFont* F = FCurrentFont;
  if (!F || F->GetFontType() == Type3) return;
  TMemoryStream* Embedded = nullptr;
  // An embedded program that cannot be read is treated as absent, and an installed face takes its
  // place.
  try {
    Embedded = F->GetEmbeddedFontStream();
  } catch (...) {
    Embedded = nullptr;
  }
  if (Embedded && Embedded->GetSize() > 0) {
    // The key: the font dictionary's object number, its resource tag and its program's
    // object number (two direct font dictionaries may share a number and a tag).
    const TkvPDBaseObject* D = F->GetBaseObject();
    // The dictionary's address comes last in the key and separates two dictionaries that agree in
    // all the other parts.
    const std::string Key = "E:" + std::to_string(D ? D->GetObjNumber() : 0) + F->GetTag() + ":" +
                            std::to_string(F->GetFontFileObjNumber()) + ":" +
                            std::to_string(reinterpret_cast<uintptr_t>(D));
    auto It = FFontProcessorList.find(Key);
    if (It == FFontProcessorList.end()) {
      auto Src = std::make_unique<TGlyphSource>();
      uint8_t Status = fpsBadFace;
      try {
        Src->Processor = std::make_unique<TkvFontProcessor>(*Embedded, kGlyphSize, 72, 72, Status);
        // The engine is started; the program itself is checked on first use.
        if (Status == fpsOK) {
          TkvPointsList P;
          double Ax = 0, Ay = 0;
          bool Eo = false, Rev = false;
          // Glyph 0 is decomposed as a trial. Only a bad face or an absent library counts as
          // failure; a font that merely lacks this outline remains usable.
          const uint8_t S = Src->Processor->DecomposeOutlineGlyph(0, 0, std::string(), kGlyphSize,
                                                                  dkByGlyphIndex, P, Ax, Ay, Eo, Rev);
          if (S == fpsBadFace || S == fpsNoLibrary) Status = S;
        }
      } catch (...) {
        Status = fpsBadFace;
      }
      Src->Ok = Status == fpsOK;
      // Failed programs are entered too. They are then not started again, and the check below
      // leaves FFontProcessor null so that an installed face is chosen.
      It = FFontProcessorList.emplace(Key, std::move(Src)).first;
    }
    if (It->second->Ok) FFontProcessor = It->second.get();
  }
  if (!FFontProcessor) FFontProcessor = SystemFontSource(F);
  if (!FFontProcessor || !FFontProcessor->Ok) {
    FFontProcessor = nullptr;
    return;
  }
  // The character map the codes are looked up in.
  uint32_t Enc = 0;
  const std::string& EncName = F->GetEncodingName();
  if (!FFontProcessor->System) {
    if (F->GetFontType() == TrueType) {
      if (F->IsSymbolic())
        Enc = 0;
      else if (EncName == "WinAnsiEncoding" || EncName.empty())
        Enc = kTagUnic;
      else if (EncName == "MacRomanEncoding")
        Enc = kTagArmn;
      else
        Enc = kTagUnic;
    } else if (EncName == "MacRomanEncoding") {
      Enc = kTagArmn;
    }
  } else {
    Enc = kTagUnic;
  }
  // Kept on the source, which several fonts may share, so UpdateFont must run at each font change
  // before GlyphPath looks up a glyph.
  FFontProcessor->Encoding = Enc;
}

// Returns the outline of one character in kGlyphSize units, built once per source and then shared.
// Callers must clone it before changing it. Null means that there is nothing to draw, and that
// answer is cached too.
std::shared_ptr<TGPGraphicsPath> TkvPDImageDevice::GlyphPath(TGlyphSource* Src, TkvPDFont* Font,
                                                             int32_t Code,
                                                             const std::string& CharName,
                                                             double& Advance) {
  Advance = 0;
  std::string Name = CharName;
  auto* Simple = dynamic_cast<TkvPD8bitFont*>(Font);
  if (Name.empty() && Simple && Code >= 0 && Code < 256) Simple->GetGlyphName(Code, Name);
  // One code can show different glyphs under another name or character map, so all three form the
  // key: code 65 named "A" in the Unicode map gives "65/A/1970170211".
  const std::string Key = std::to_string(Code) + "/" + Name + "/" + std::to_string(Src->Encoding);
  if (auto It = Src->Glyphs.find(Key); It != Src->Glyphs.end()) return It->second;

  TkvFontProcessor& P = *Src->Processor;
  TkvPointsList Points;
  double Ax = 0, Ay = 0;
  bool EvenOdd = false, Reverse = false;
  uint8_t Status = fpsNoGlyph;
  auto Try = [&](uint32_t C, uint32_t Index, const std::string& N, TkvDecomposeKind Kind,
                 uint32_t Encoding) {
    // The first success wins and turns the remaining attempts into no-ops, so the order of the Try
    // calls below is the order of preference.
    if (Status == fpsOK) return;
    if (Kind == dkByGlyphName && N.empty()) return;
    P.SetEncodingType(Encoding);
    Status = P.DecomposeOutlineGlyph(C, Index, N, kGlyphSize, Kind, Points, Ax, Ay, EvenOdd, Reverse);
  };
  const bool Dingbats = Font->GetName().find("ZapfDingbats") != std::string::npos ||
                        Font->GetName().find("Dingbats") != std::string::npos;
  int32_t Uni = Name.empty() ? 0 : GlyphNameToUnicode(Name, Dingbats);
  if (Uni <= 0 && !Name.empty()) Uni = GlyphNameToUnicodeByForm(Name, Dingbats);
  const TkvPDFontType Type = Font->GetFontType();
  const uint32_t UCode = static_cast<uint32_t>(Code);
  if (!Src->System && Font->IsCIDFont()) {
    // For an embedded CID font the code is used directly as a glyph index, with no character map
    // in between.
    Try(0, UCode, "", dkByGlyphIndex, 0);
  } else if (!Src->System && (Type == Type1 || Type == Type1C || Type == Type1COT)) {
    // Type 1 encodings assign glyph names to codes, so the name comes first; the raw code and the
    // Unicode value are fallbacks.
    Try(0, 0, Name, dkByGlyphName, 0);
    Try(UCode, 0, "", dkByCode, 0);
    if (Uni > 0) Try(static_cast<uint32_t>(Uni), 0, "", dkByCode, kTagUnic);
  } else if (!Src->System) {
    // TrueType and OpenType: a non-symbolic font goes by the Unicode value of the glyph
    // name first, a symbolic one by the code (and the symbol range of the (3,0) map).
    if (!Font->IsSymbolic() && Uni > 0) Try(static_cast<uint32_t>(Uni), 0, "", dkByCode, kTagUnic);
    Try(UCode, 0, "", dkByCode, Src->Encoding);
    if (Uni > 0) Try(static_cast<uint32_t>(Uni), 0, "", dkByCode, 0);
    // Symbol fonts place their characters from 0xF000 upwards, so code 0x41 is tried as 0xF041.
    // The mask keeps the sum within 16 bits.
    Try((UCode + 0xF000) & 0xFFFF, 0, "", dkByCode, 0);
    Try(0, 0, Name, dkByGlyphName, 0);
  } else {
    // An installed face: by glyph name, then by Unicode, then by the code itself (CID fonts
    // shown with an installed face hand over Unicode values).
    Try(0, 0, Name, dkByGlyphName, 0);
    if (Uni > 0) Try(static_cast<uint32_t>(Uni), 0, "", dkByCode, kTagUnic);
    // For a simple font with a glyph name, the code is not taken as Unicode, since its encoding
    // may give that code another meaning.
    if (Font->IsCIDFont() || Name.empty()) Try(UCode, 0, "", dkByCode, kTagUnic);
    Try((UCode + 0xF000) & 0xFFFF, 0, "", dkByCode, 0);
    Try(UCode, 0, "", dkByCode, 0);
  }
  std::shared_ptr<TGPGraphicsPath> Path;
  if (Status == fpsOK) {
    Path = std::make_shared<TGPGraphicsPath>(EvenOdd ? FillModeAlternate : FillModeWinding);
    // Commands: 1 move, 2 line, 3 conic, 4 cubic; y points down.
    double CX = 0, CY = 0;
    bool Open = false;
    size_t I = 0;
    const size_t N = Points.size();
    while (I < N) {
      const int Op = static_cast<int>(Points[I++]);
      if (Op == 1 && I + 2 <= N) {
        // Glyph contours are closed shapes. Closing each before the next begins gives a stroked
        // glyph its last edge.
        if (Open) Path->CloseFigure();
        Path->StartFigure();
        CX = Points[I];
        CY = Points[I + 1];
        I += 2;
        Open = true;
      } else if (Op == 2 && I + 2 <= N) {
        Path->AddLine(float(CX), float(CY), float(Points[I]), float(Points[I + 1]));
        CX = Points[I];
        CY = Points[I + 1];
        I += 2;
      } else if (Op == 3 && I + 4 <= N) {
        const double QX = Points[I], QY = Points[I + 1], X2 = Points[I + 2], Y2 = Points[I + 3];
        // Raises the quadratic curve to an equal cubic, whose control points lie two thirds of the
        // way from each end to Q. From (0, 0) through Q (3, 3) to (6, 0), they are (2, 2) and (4,
        // 2).
        const double C1X = CX + (QX - CX) * 2 / 3, C1Y = CY + (QY - CY) * 2 / 3;
        const double C2X = C1X + (X2 - CX) / 3, C2Y = C1Y + (Y2 - CY) / 3;
        Path->AddBezier(TGPPointF{float(CX), float(CY)}, TGPPointF{float(C1X), float(C1Y)},
                        TGPPointF{float(C2X), float(C2Y)}, TGPPointF{float(X2), float(Y2)});
        CX = X2;
        CY = Y2;
        I += 4;
      } else if (Op == 4 && I + 6 <= N) {
        Path->AddBezier(TGPPointF{float(CX), float(CY)},
                        TGPPointF{float(Points[I]), float(Points[I + 1])},
                        TGPPointF{float(Points[I + 2]), float(Points[I + 3])},
                        TGPPointF{float(Points[I + 4]), float(Points[I + 5])});
        CX = Points[I + 4];
        CY = Points[I + 5];
        I += 6;
      } else {
        // An unknown command, or one with too few values left, ends the reading; the contours
        // collected so far are kept.
        break;
      }
    }
    if (Open) Path->CloseFigure();
    // A glyph without contours, such as a space, becomes null, so DrawChar returns without
    // painting.
    if (Path->GetPointCount() == 0) Path.reset();
  }
  Advance = Ax;
  // The cap bounds the memory of one source; glyphs beyond it are built anew at each use.
  if (Src->Glyphs.size() < 65536) Src->Glyphs.emplace(Key, Path);
  return Path;
}

void TkvPDImageDevice::DrawChar(TkvPDState* State, double X, double Y, double Dx, double Dy,
                                int32_t Code, const std::string& CharName) {
  (void)Dx;
  (void)Dy;
  if (!FInPage) return;
  KeepMask();
  const int Mode = static_cast<int>(State->GetRender());
  // Mode 3 is invisible text, which neither paints nor clips.
  if (Mode == 3) return;
  // A restore can bring back another font without the interpreter reporting a change.
  if (State->GetFont() != FCurrentFont) UpdateFont(State);
  // There is no source for Type 3 fonts or when no face could be opened, and the character is then
  // left out.
  if (!FFontProcessor || !FCurrentFont) return;
  double Advance = 0;
  std::shared_ptr<TGPGraphicsPath> Outline = GlyphPath(FFontProcessor, FCurrentFont, Code, CharName, Advance);
  if (!Outline) return;
  // Outline units (y down, kGlyphSize to the em) to text space, then through the text matrix.
  const double K = State->GetFontSize() / kGlyphSize;
  // Horizontal scaling affects x alone, and -K turns the outline upright. At size 12, K is 12 /
  // 256 = 0.046875, so with full scaling and no rise the outline point (128, -256) of a character
  // at (100, 700) goes to (106, 712).
  TGPMatrix T(float(K * State->GetHorizScaling()), 0, 0, float(-K), float(X),
              float(Y + State->GetRise()));
  const TkvPDMatrix* Tm = State->GetTextMatrix();
  T.Multiply(TGPMatrix(float(Tm->GetM11()), float(Tm->GetM12()), float(Tm->GetM21()),
                       float(Tm->GetM22()), float(Tm->GetDx()), float(Tm->GetDy())),
             MatrixOrderAppend);
  // The cached outline serves every later use of the glyph, so the transform is applied to a copy.
  auto P = Outline->Clone();
  P->Transform(&T);
  P->SetFillMode(FillModeWinding);
  // Modes 4 to 6 paint as 0 to 2; 4 to 7 also add the outline to the clip at ET.
  const int Paint = Mode >= 4 ? Mode - 4 : Mode;
  // 0 fills, 1 strokes and 2 does both, in that order, so the stroke lies on top. Mode 7 gives 3,
  // which paints nothing and only adds to the clip.
  if (Paint == 0 || Paint == 2) FillUserPath(State, *P);
  if (Paint == 1 || Paint == 2) StrokeUserPath(State, *P);
  if (Mode >= 4) {
    // Collected in surface coordinates, so each glyph keeps the place it had under the CTM in
    // force when it was shown.
    auto D = P->Clone();
    const TGPMatrix W = WorldOf(*State->GetCTM());
    D->Transform(&W);
    if (!FTextClipPath) FTextClipPath = std::make_unique<TGPGraphicsPath>(FillModeWinding);
    // Passing false keeps the glyphs as separate figures instead of joining them with a line.
    FTextClipPath->AddPath(*D, false);
    FTextClipPending = true;
  }
}

// The clip is applied once for the whole text object. Intersecting glyph by glyph would leave
// almost nothing, since neighbouring glyphs hardly overlap.
void TkvPDImageDevice::EndTextObject(TkvPDState* State) {
  (void)State;
  if (!FInPage || !FTextClipPending) return;
  FTextClipPending = false;
  std::unique_ptr<TGPGraphicsPath> P = std::move(FTextClipPath);
  if (!P) return;
  // The collected path already includes the world transform, so it must not be applied a second
  // time.
  G().ResetTransform();
  G().SetClip(*P, CombineModeIntersect);
}

// DrawChar reads the text matrix from the state for each character and gets the position as
// arguments, so neither change needs work here.
void TkvPDImageDevice::UpdateTextMatrix(TkvPDState* State) { (void)State; }
void TkvPDImageDevice::UpdateTextPos(TkvPDState* State) { (void)State; }

}  // namespace vellumo
