/*
 * Plays a page into a device that records where text and images land instead of painting them.
 * Glyphs drawn between BeginString and EndString grow one text and one box, which FlushString
 * queues in points. EndPage converts the queue to the caller's unit and reports it, while
 * DrawImage reports each picture at once. EnumPageElements sets up the device for a single page
 * run, and GetPageElements is the same run with a callback that collects into a list.
 */
#include "pdf/components/kvPDFElements.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/streams/Stream.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/device/PDImageBox.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/xobject/PDImage.h"
#include "pdf/page/xobject/PDXObject.h"
#include "pdf/text/PDFont.h"

namespace vellumo {

namespace {

// Non-finite input gives 0, and the clamp comes before the cast because converting an out-of-range
// double to int32_t is undefined. Under the default rounding mode ties go to the even number, so
// 2.5 gives 2 and 3.5 gives 4.
int32_t RoundToInt(double V) {
  if (!std::isfinite(V)) return 0;
  return static_cast<int32_t>(std::clamp(std::nearbyint(V), -2147483648.0, 2147483647.0));
}

}  // namespace

TkvEnumElementsDev::TkvEnumElementsDev(TkvElementTypes ElementTypes, TkvPDFTextType TextType,
                                       TkvMeasurementUnit aMUnit,
                                       TkvEnumPageElementCallBack CallBackEvent)
    : FElementTypes(ElementTypes),
      FTextType(TextType),
      FMMUnit(aMUnit),
      FCallBackEvent(std::move(CallBackEvent)) {
  SetFontFactory(kvTextFontFactory);
  FUseShadedFill = true;
  FNeedNonText = true;
  // Glyph boxes come from the font's metrics, glyph by glyph as the interpreter places
  // them; each string is gathered between BeginString and EndString.
  FInterpretType3Chars = false;
  FUseDrawChar = true;
  FUseDrawForm = true;
  FUseTillingPatternFill = true;
  FUpsideDown = true;
  FCIDToGIDNeeded = false;
}

TkvEnumElementsDev::~TkvEnumElementsDev() = default;

void TkvEnumElementsDev::StartPage(int32_t nPage, TkvPDState* State) {
  TkvPDExportDevice::StartPage(nPage, State);
  FPageNo = nPage;
}

void TkvEnumElementsDev::BeginString(TkvPDState*, const std::string& Str) {
  FReader.BeginString(Str);
  FInString = true;
  FText.clear();
  FHaveBox = false;
}

void TkvEnumElementsDev::EndString(TkvPDState*) {
  FReader.EndString();
  FlushString();
}

// Reached from both EndString and EndPage; FInString makes the second call do nothing, so no
// string is queued twice.
void TkvEnumElementsDev::FlushString() {
  if (!FInString) return;
  FInString = false;
  // A string of the single character 3 is not text.
  if (FText.empty() || FText == std::u16string(1, char16_t(3)) || !FHaveBox) return;
  if (!FElementTypes.Has(etText)) return;
  TString S;
  S.Text = FText;
  S.L = FL;
  S.T = FT;
  S.R = FR;
  S.B = FB;
  FTextList.push_back(std::move(S));
}

void TkvEnumElementsDev::DrawChar(TkvPDState* State, double X, double Y, double Dx, double,
                                  int32_t Code, const std::string&) {
  TkvShownGlyph G;
  if (!FReader.Read(State, X, Y, Dx, Code, G)) return;
  // A glyph that arrives outside BeginString and EndString opens a run of its own, which the flush
  // in EndPage can still store.
  if (!FInString) {
    FInString = true;
    FText.clear();
    FHaveBox = false;
  }
  // Text is added before the box is tested, so a glyph without size still adds its characters. A
  // string in which no glyph has a size is dropped by FlushString.
  FText += G.Text;
  // The outline's box where the embedded program gives one, else the advance box.
  if (G.InkW > 0 || G.InkH > 0) {
    G.X = G.InkX;
    G.Y = G.InkY;
    G.W = G.InkW;
    G.H = G.InkH;
  }
  if (G.W == 0 && G.H == 0) return;
  if (!FHaveBox) {
    FL = G.X;
    FT = G.Y;
    FR = G.X + G.W;
    FB = G.Y + G.H;
    FHaveBox = true;
  } else {
    // Boxes spanning 10 to 16 and 15 to 22 across give FL 10 and FR 22.
    FL = std::min(FL, G.X);
    FT = std::min(FT, G.Y);
    FR = std::max(FR, G.X + G.W);
    FB = std::max(FB, G.Y + G.H);
  }
}

void TkvEnumElementsDev::DrawImage(TkvPDState* State, TkvPDImage* Image) {
  if (!FElementTypes.Has(etImage) || !State || !Image || !State->GetCTM()) return;
  Image->SetState(State);
  // The picture's box on the page, y down from the top of the page.
  TkvImagePageBox Box;
  kvImagePageBox(*State, Box);
  const double MinX = Box.MinX, MinY = Box.MinY, MaxX = Box.MaxX, MaxY = Box.MaxY;
  // The edges are rounded and the size is their difference, so L + W is exactly the rounded right
  // edge. With MinX 10.4 and MaxX 20.6, L is 10 and W is 11, although the bare width of 10.2 would
  // round to 10.
  const int32_t L = RoundToInt(MinX), T = RoundToInt(MinY);
  const int32_t W = RoundToInt(MaxX) - L, H = RoundToInt(MaxY) - T;
  auto E = std::make_unique<TkvPDFImageElement>();
  E->SetPageNum(FPageNo);
  E->SetX(Conv(L));
  E->SetY(Conv(T));
  E->SetScaledWidth(Conv(W));
  E->SetScaledHeight(Conv(H));
  E->SetWidth(Conv(std::max(0, Image->GetWidth())));
  E->SetHeight(Conv(std::max(0, Image->GetHeight())));
  E->SetRect(TRect{RoundToInt(Conv(L)), RoundToInt(Conv(T)), RoundToInt(Conv(L + W)),
                   RoundToInt(Conv(T + H))});
  // JPEG data goes out as stored; every other picture decoded, as a BMP file.
  TMemoryStream& Data = *E->GetImage();
  if (Image->GetImageType() == stDCT) {
    TkvOutFormat Format = ofBMP;
    Image->SaveToStream(Data, true, Format);
    E->SetisJPEG(Format == ofJPEG);
    if (!E->GetisJPEG()) Data.Clear();
  }
  if (!E->GetisJPEG()) Image->SaveToStream(Data);
  // Rewound so that the receiver reads the picture from its first byte.
  Data.SetPosition(0);
  if (FCallBackEvent) FCallBackEvent(this, std::move(E), etImage, FPageNo);
}

// The form's content runs on this same device, so its strings and images are gathered like the
// page's own.
void TkvEnumElementsDev::DrawFormXObject(TkvPDState* State, TkvPDForm* Form) {
  if (Form) kvRunFormXObject(this, State, Form, Form->GetParentDoc());
}

void TkvEnumElementsDev::EndPage() {
  FlushString();
  if (!FElementTypes.Has(etText)) return;
  for (const TString& S : FTextList) {
    auto C = std::make_unique<TkvPDFTextElement>();
    C->SetText(S.Text);
    C->SetPageNum(FPageNo);
    // The position keeps its fraction, while the rectangle below is rounded after conversion to
    // whole units.
    C->SetX(Conv(S.L));
    C->SetY(Conv(S.T));
    C->SetRect(TRect{RoundToInt(Conv(S.L)), RoundToInt(Conv(S.T)), RoundToInt(Conv(S.R)),
                     RoundToInt(Conv(S.B))});
    if (FCallBackEvent) FCallBackEvent(this, std::move(C), etText, FPageNo);
  }
  FTextList.clear();
}

// ---- the document's operations

void TkvExProPDFDocument::EnumPageElements(int32_t aPageNumber, TkvElementTypes aElementTypes,
                                           TkvMeasurementUnit aMUnit, TkvPDFTextType TextType,
                                           const TkvEnumPageElementCallBack& CallBackEvent) {
  if (!FIsLoaded || !FPDDoc) return;
  TkvEnumElementsDev Dev(aElementTypes, TextType, aMUnit, CallBackEvent);
  Dev.SetFontList(ScreenFontMap());
  // At 72 dpi one device unit is one point, which is what Conv takes as input.
  kvDisplayPage(*FPDDoc, aPageNumber, &Dev, 72, 72);
}

std::unique_ptr<TkvPDFPageElementList> TkvExProPDFDocument::GetPageElements(
    int32_t APageNo, TkvElementTypes ElementTypes, TkvMeasurementUnit MMUnit) {
  auto List = std::make_unique<TkvPDFPageElementList>();
  TkvPDFPageElementList* L = List.get();
  // The lambda may hold the bare pointer because the device, and with it the callback, is gone
  // before List is returned. If no document is loaded the list comes back empty, not null.
  EnumPageElements(APageNo, ElementTypes, MMUnit, ttLine,
                   [L](TkvObject*, std::unique_ptr<TkvPDFPageElement> E, TkvPDFElementType,
                       int32_t) { L->Add(std::move(E)); });
  return List;
}

}  // namespace vellumo
