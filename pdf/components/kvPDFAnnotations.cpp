/*
 * Wraps the kit's PDF annotations for callers and carries out the document component's operations
 * on annotations, attachments, named destinations and actions. A wrapper works through one
 * pointer, FAnnot, aimed either at an annotation it owns or at one that belongs to a page; the
 * setters change that object directly. InsertAnnotation resolves a link's go-to target, applies
 * the component's unit, has the page take the annotation and then re-aims the wrapper at the
 * page's object. Getters and setters check their pointer first, so a wrapper without an annotation
 * of its kind reads defaults and ignores writes. The document operations likewise do nothing, or
 * return an empty result, while no document is loaded.
 */
#include "pdf/components/kvPDFAnnotations.h"

#include <cmath>
#include <filesystem>

#include "pdf/components/kvComponentColors.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDAction.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/util/kvSafeFiles.h"
#include "pdf/page/PDPage.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

TColor ColorOf(const TkvPDColorValue& C) { return kvColorOfRecord(C); }
TkvPDColorValue RecordOf(TColor Value) { return kvRecordOfColor(Value); }
// An interior colour: "no colour" leaves the interior transparent.
TkvPDColorValue InteriorOf(TColor Value) {
  // kvNoInteriorColor is a marker and not a colour, so it must be caught before RecordOf would
  // convert it as one; the default record takes its place.
  if (Value == kvNoInteriorColor) return TkvPDColorValue();
  return RecordOf(Value);
}

// Titles and contents pass between the wrapper and the kit as ANSI bytes. Attachment and file
// names do not use this pair but UTF-8, so the two conversions must not be mixed.
std::string Ansi(const std::u16string& S) { return WideToAnsi(S); }
std::u16string Wide(const std::string& S) { return AnsiToWide(S); }

}  // namespace

// ---------------------------------------------------------------- the base

TkvPDFAnnotation::TkvPDFAnnotation(TkvPDAnnot* AObject) : FAnnot(AObject), FAnnotIsExternal(true) {}
// FOwned is declared before FAnnot in the class, so it is already filled when FAnnot takes its
// address; swapping the two declarations would break this. FAnnotIsExternal keeps its default
// false, which is what lets InsertAnnotation accept the wrapper.
TkvPDFAnnotation::TkvPDFAnnotation(std::unique_ptr<TkvPDAnnot> AOwned)
    : FOwned(std::move(AOwned)), FAnnot(FOwned.get()) {}
TkvPDFAnnotation::~TkvPDFAnnotation() = default;

// Re-aims the wrapper after an insert. A null page annotation, meaning the page took nothing,
// leaves the wrapper as it was, still not external. FOwned is kept, so the caller's first
// annotation lives as long as the wrapper even though it is no longer shown. Being external now,
// the wrapper is refused by a second InsertAnnotation.
void TkvPDFAnnotation::ShowPageAnnot(TkvPDAnnot* APageAnnot, int32_t APageNo) {
  if (!APageAnnot) return;
  FAnnot = APageAnnot;
  FAnnotIsExternal = true;
  FPageNo = APageNo;
}

// Until a unit has been applied the stored number is returned untouched, since it may still be a
// value the caller gave in a unit not yet known here.
double TkvPDFAnnotation::Length(double Points) const {
  return FIsSetMeasurementUnit ? PointsToUnit(FMeasurementUnit, Points) : Points;
}

double TkvPDFAnnotation::RectValue(int I) const {
  TkvPDRect* R = FAnnot ? FAnnot->GetRect() : nullptr;
  if (!R || !R->GetIsValid()) return 0;
  const double V[4] = {R->GetLeft(), R->GetTop(), R->GetRight(), R->GetBottom()};
  return Length(V[I]);
}

// An annotation with a dictionary gets the new rectangle through SetRect; one without a dictionary
// has its rectangle object changed in place. No unit is applied on either path.
void TkvPDFAnnotation::SetBounds(double Left, double Top, double Right, double Bottom) {
  if (!FAnnot) return;
  if (FAnnot->GetDict())
    FAnnot->SetRect(TkvPDRect(Left, Top, Right, Bottom));
  else if (TkvPDRect* R = FAnnot->GetRect())
    R->SetValues(Left, Top, Right, Bottom);
}

void TkvPDFAnnotation::SetMeasurementUnit(TkvMeasurementUnit Value) {
  // All five numbers must be read before FMeasurementUnit changes, because the getters convert
  // with the unit in force. On the first call they are the raw numbers the caller stored: with a
  // unit of 72 points, a left of 2 is stored as 144 and then reads 2 again. A later call with
  // another unit keeps the numbers and changes the length they stand for.
  const double L = GetRectLeft(), T = GetRectTop(), R = GetRectRight(), B = GetRectBottom();
  const double W = GetBorderWidth();
  FMeasurementUnit = Value;
  TkvPDRect* Rect = FAnnot ? FAnnot->GetRect() : nullptr;
  // An invalid rectangle read as zeros above; writing those back would turn it into a real
  // rectangle at the origin.
  if (Rect && Rect->GetIsValid())
    SetBounds(UnitToPoints(Value, L), UnitToPoints(Value, T), UnitToPoints(Value, R),
              UnitToPoints(Value, B));
  // SetBorderWidth stores its argument as points, so the width read above has to be converted here
  // just as the sides are.
  if (FAnnot) FAnnot->SetBorderWidth(UnitToPoints(Value, W));
  FIsSetMeasurementUnit = true;
}

TkvPDAnnotType TkvPDFAnnotation::GetAnnotType() const {
  return FAnnot ? FAnnot->GetAnnotType() : annotText;
}
std::u16string TkvPDFAnnotation::GetAnnotTitle() const {
  if (!FAnnot) return {};
  // The kit's title getter can throw when the entry has the wrong type; one bad title must not
  // stop a caller that walks a whole list.
  try {
    return Wide(FAnnot->GetTitle());
  } catch (const std::exception&) {
    return {};  // a title that is no text reads empty
  }
}
void TkvPDFAnnotation::SetAnnotTitle(const std::u16string& V) {
  if (FAnnot) FAnnot->SetTitle(Ansi(V));
}
TColor TkvPDFAnnotation::GetBackgroundColor() const {
  return FAnnot ? ColorOf(FAnnot->GetColor()) : clBlack;
}
void TkvPDFAnnotation::SetBackgroundColor(TColor V) {
  if (FAnnot) FAnnot->SetColor(RecordOf(V));
}
TkvAnnotBorderStyle TkvPDFAnnotation::GetBorderStyle() const {
  return FAnnot ? FAnnot->GetBorderStyle() : absSolid;
}
void TkvPDFAnnotation::SetBorderStyle(TkvAnnotBorderStyle V) {
  if (FAnnot) FAnnot->SetBorderStyle(V);
}
double TkvPDFAnnotation::GetBorderWidth() const {
  return FAnnot ? Length(FAnnot->GetBorderWidth()) : 0;
}
// Unlike GetBorderWidth, which answers in the applied unit, the value is stored as it comes. Once
// a unit is set, pass points here.
void TkvPDFAnnotation::SetBorderWidth(double V) {
  if (FAnnot) FAnnot->SetBorderWidth(V);
}
std::u16string TkvPDFAnnotation::GetContents() const {
  return FAnnot ? Wide(FAnnot->GetContents()) : std::u16string();
}
void TkvPDFAnnotation::SetContents(const std::u16string& V) {
  if (FAnnot) FAnnot->SetContents(Ansi(V));
}
std::string TkvPDFAnnotation::GetName() const { return FAnnot ? FAnnot->GetName() : std::string(); }
void TkvPDFAnnotation::SetName(const std::string& V) {
  if (FAnnot) FAnnot->SetName(V);
}
int32_t TkvPDFAnnotation::GetRotate() const { return FAnnot ? FAnnot->GetRotate() : 0; }
void TkvPDFAnnotation::SetRotate(int32_t V) {
  if (FAnnot) FAnnot->SetRotate(V);
}
double TkvPDFAnnotation::GetOpacity() const { return FAnnot ? FAnnot->GetOpacity() : 0; }
void TkvPDFAnnotation::SetOpacity(double V) {
  if (FAnnot) FAnnot->SetOpacity(V);
}
void TkvPDFAnnotation::Display(TkvPDExportDevice* OutDev, double VertRes, double HorzRes) {
  // The two resolutions change places: callers give the vertical one first, the kit takes the
  // horizontal one first.
  if (FAnnot && OutDev) FAnnot->Display(OutDev, HorzRes, VertRes);
}

// ---------------------------------------------------------------- text

TkvPDFTextAnnotation::TkvPDFTextAnnotation()
    : TkvPDFAnnotation(std::make_unique<TkvPDTextAnnot>()) {}
TkvAnnotationFlag TkvPDFTextAnnotation::GetAnnotationFlag() const {
  if (!FAnnot) return annotInvisible;
  const TkvPDAnnotFlags F = FAnnot->GetFlags();
  // Lower flags hide higher ones: with annotPrint and annotReadOnly both set, the loop stops at
  // annotPrint. The casts need both flag enums to number their flags alike.
  for (int K = annotInvisible; K <= annotReadOnly; ++K)
    if (F.Has(static_cast<TkvPDAnnotFlag>(K))) return static_cast<TkvAnnotationFlag>(K);
  // The same value comes back for no flag at all and for annotInvisible itself, so the result
  // alone cannot tell the two apart.
  return annotInvisible;
}
void TkvPDFTextAnnotation::SetAnnotationFlag(TkvAnnotationFlag V) {
  if (!FAnnot) return;
  TkvPDAnnotFlags F = FAnnot->GetFlags();
  // Works on a copy of the set and writes it back whole, which is how the flags already there
  // survive. Adding annotReadOnly to an annotation with annotPrint therefore still reads
  // annotPrint afterwards.
  F.Include(static_cast<TkvPDAnnotFlag>(V));
  FAnnot->SetFlags(F);
}
bool TkvPDFTextAnnotation::GetOpen() const {
  // The cast gives null both for a missing annotation and for one of another kind, so a single
  // test covers both. The typed accessors of the other wrappers rely on this too.
  auto* T = dynamic_cast<TkvPDTextAnnot*>(FAnnot);
  try {
    return T && T->GetOpen();
  } catch (const std::exception&) {
    return false;
  }
}
void TkvPDFTextAnnotation::SetOpen(bool V) {
  if (auto* T = dynamic_cast<TkvPDTextAnnot*>(FAnnot)) T->SetOpen(V);
}

// ---------------------------------------------------------------- links

TkvPDFLinkAnnotation::TkvPDFLinkAnnotation()
    : TkvPDFAnnotation(std::make_unique<TkvPDLinkAnnot>()) {}
TkvPDFLinkAnnotation::~TkvPDFLinkAnnotation() = default;
TkvPDLinkAnnot* TkvPDFLinkAnnotation::Link() const { return dynamic_cast<TkvPDLinkAnnot*>(FAnnot); }

TkvPDFAction* TkvPDFLinkAnnotation::GetAction() {
  // An action given through SetAction is handed back as the caller's own object; the view below is
  // used only when there is none.
  if (FSetAction) return FSetAction;
  TkvPDLinkAnnot* L = Link();
  TkvPDAction* A = L ? L->GetAction() : nullptr;
  const bool GoTo = A && A->GetActionType() == actionGoTo;
  // The kind of view is settled on the first read and kept, while Wrap points it at the link's
  // current action each time. The returned view belongs to this wrapper and dies with it.
  if (A && !GoTo && !FLinkAction) FLinkAction = std::make_unique<TkvPDFURIAction>();
  if (!FLinkAction) FLinkAction = TkvPDFAction::MakeView(nullptr);
  FLinkAction->Wrap(A);
  return FLinkAction.get();
}

void TkvPDFLinkAnnotation::SetAction(TkvPDFAction* AAction) {
  // Only the pointer is kept, so GetAction can return the same object. Passing null clears both
  // the kit link's action and the remembered one, after which GetAction falls back to its own
  // view.
  FSetAction = AAction;
  if (TkvPDLinkAnnot* L = Link()) L->SetAction(AAction ? AAction->GetAction() : nullptr);
}

const TkvPDFDestination* TkvPDFLinkAnnotation::GetDestination() {
  // The first destination found is kept, and later changes to the link do not alter it. A failed
  // lookup is not remembered, so the next call tries again.
  if (FDestination) return FDestination.get();
  TkvPDLinkAnnot* L = Link();
  TkvPDDestination* D = L ? L->GetDestination() : nullptr;
  TkvPDPage* P = D ? D->GetPage() : nullptr;
  if (!P) return nullptr;
  FDestination = std::make_unique<TkvPDFDestination>(P->GetPageNum(), dtXYZ);
  FDestination->Right = 100;  // the zoom
  return FDestination.get();
}

TkvPDFLinkHighlightType TkvPDFLinkAnnotation::GetLinkHighlightType() const {
  TkvPDLinkAnnot* L = Link();
  if (!L) return laInvert;
  switch (L->GetHighLightType()) {
    case lhOutline:
      return laOutline;
    case lhPush:
      return laPush;
    // Kit types other than outline and push read laInvert, as does a wrapper without a link.
    default:
      return laInvert;
  }
}
void TkvPDFLinkAnnotation::SetLinkHighlightType(TkvPDFLinkHighlightType V) {
  TkvPDLinkAnnot* L = Link();
  // laNoHighLight is ignored and the present highlight stays; without this test it would fall
  // through to lhInvert below.
  if (!L || V == laNoHighLight) return;
  L->SetHighLightType(V == laOutline ? lhOutline : V == laPush ? lhPush : lhInvert);
}

// ---------------------------------------------------------------- free text

TkvPDFFreeTextAnnotation::TkvPDFFreeTextAnnotation()
    : TkvPDFAnnotation(std::make_unique<TkvPDFreeTextAnnot>()) {}
TkvFreeTextAllignment TkvPDFFreeTextAnnotation::GetFreeTextAllignment() const {
  auto* F = dynamic_cast<TkvPDFreeTextAnnot*>(FAnnot);
  // Converted by number, here and in the setter, so TkvFreeTextAllignment and the kit's enum must
  // keep the same order.
  return F ? static_cast<TkvFreeTextAllignment>(F->GetTextAllign()) : ftaLeftJustified;
}
void TkvPDFFreeTextAnnotation::SetFreeTextAllignment(TkvFreeTextAllignment V) {
  if (auto* F = dynamic_cast<TkvPDFreeTextAnnot*>(FAnnot))
    F->SetTextAllign(static_cast<TkvFreeTextAllign>(V));
}
void TkvPDFFreeTextAnnotation::SetFreeTextFont(const TFont& AFont) {
  auto* F = dynamic_cast<TkvPDFreeTextAnnot*>(FAnnot);
  if (!F) return;
  // Taken by reference: the assignments below change the annotation's own font, and a copy would
  // lose them. Bold and italic are the only style bits carried over.
  TkvAnnotFont& Font = F->GetFont();
  Font.Name = AFont.GetName();
  Font.Size = AFont.GetSize();
  Font.Color = AFont.GetColor();
  Font.Bold = (AFont.GetStyle() & fsBold) != 0;
  Font.Italic = (AFont.GetStyle() & fsItalic) != 0;
}

// ---------------------------------------------------------------- lines

TkvPDFLineAnnotation::TkvPDFLineAnnotation()
    : TkvPDFAnnotation(std::make_unique<TkvPDLineAnnot>()) {}
TkvPDLineAnnot* TkvPDFLineAnnotation::Line() const { return dynamic_cast<TkvPDLineAnnot*>(FAnnot); }
double TkvPDFLineAnnotation::Point(int I) const {
  TkvPDLineAnnot* L = Line();
  if (!L) return 0;
  const double V[4] = {L->GetX1(), L->GetY1(), L->GetX2(), L->GetY2()};
  return Length(V[I]);
}
void TkvPDFLineAnnotation::SetPoint(int I, double V) {
  TkvPDLineAnnot* L = Line();
  if (!L) return;
  if (I == 0) L->SetX1(V);
  if (I == 1) L->SetY1(V);
  if (I == 2) L->SetX2(V);
  if (I == 3) L->SetY2(V);
}
void TkvPDFLineAnnotation::kvLine(double XX1, double YY1, double XX2, double YY2) {
  SetPoint(0, XX1);
  SetPoint(1, YY1);
  SetPoint(2, XX2);
  SetPoint(3, YY2);
}
// The base converts just the rectangle and the border width, so the end points need their own
// conversion. With a unit of 72 points, an x1 of 1.5 given by the caller is stored as 108 and
// reads 1.5 again.
void TkvPDFLineAnnotation::SetMeasurementUnit(TkvMeasurementUnit Value) {
  TkvPDLineAnnot* L = Line();
  double P[4] = {0, 0, 0, 0};
  if (L) {
    P[0] = L->GetX1();
    P[1] = L->GetY1();
    P[2] = L->GetX2();
    P[3] = L->GetY2();
  }
  TkvPDFAnnotation::SetMeasurementUnit(Value);
  for (int I = 0; I < 4 && L; ++I) SetPoint(I, UnitToPoints(Value, P[I]));
}
namespace {
// laNone is the last style callers can see, and styles numbered after it read laSquare. The
// setters use the same limit but drop such a value, leaving the old style in place.
TkvLineStyle FirstSix(TkvLineStyle S) { return S <= laNone ? S : laSquare; }
}  // namespace
TkvLineStyle TkvPDFLineAnnotation::GetLineBeginingStyle() const {
  TkvPDLineAnnot* L = Line();
  return L ? FirstSix(L->GetLineBeginningStyle()) : laSquare;
}
void TkvPDFLineAnnotation::SetLineBeginingStyle(TkvLineStyle V) {
  if (TkvPDLineAnnot* L = Line(); L && V <= laNone) L->SetLineBeginningStyle(V);
}
TkvLineStyle TkvPDFLineAnnotation::GetLineEndingStyle() const {
  TkvPDLineAnnot* L = Line();
  return L ? FirstSix(L->GetLineEndingStyle()) : laSquare;
}
void TkvPDFLineAnnotation::SetLineEndingStyle(TkvLineStyle V) {
  if (TkvPDLineAnnot* L = Line(); L && V <= laNone) L->SetLineEndingStyle(V);
}
TColor TkvPDFLineAnnotation::GetLineInteriorColor() const {
  TkvPDLineAnnot* L = Line();
  return L ? ColorOf(L->GetInteriorColor()) : clBlack;
}
void TkvPDFLineAnnotation::SetLineInteriorColor(TColor V) {
  TkvPDLineAnnot* L = Line();
  if (!L) return;
  // The marker takes two steps: InteriorOf supplies the default record, and the next line sets the
  // transparency explicitly.
  L->SetInteriorColor(InteriorOf(V));
  if (V == kvNoInteriorColor) L->SetTransparantInterior(true);
}

// ---------------------------------------------------------------- squares and circles

TkvPDShapeAnnot* TkvPDFShapeAnnotation::Shape() const {
  return dynamic_cast<TkvPDShapeAnnot*>(FAnnot);
}
TColor TkvPDFShapeAnnotation::GetInteriorColor() const {
  TkvPDShapeAnnot* S = Shape();
  // TColor holds red in its lowest byte and blue in its third, so 0x0000FFFF is full red plus full
  // green, which is yellow.
  return S ? ColorOf(S->GetInteriorColor()) : static_cast<TColor>(0x0000FFFF);
}
void TkvPDFShapeAnnotation::SetInteriorColor(TColor V) {
  TkvPDShapeAnnot* S = Shape();
  if (!S) return;
  S->SetInteriorColor(InteriorOf(V));
  if (V == kvNoInteriorColor) S->SetTransparantInterior(true);
}
double TkvPDFShapeAnnotation::GetIntensity() const {
  TkvPDShapeAnnot* S = Shape();
  return S ? S->GetIntensity() : 0;
}
void TkvPDFShapeAnnotation::SetIntensity(double V) {
  if (TkvPDShapeAnnot* S = Shape()) S->SetIntensity(V);
}
bool TkvPDFShapeAnnotation::GetIsCloudy() const {
  TkvPDShapeAnnot* S = Shape();
  return S && S->GetIsCloudy();
}
void TkvPDFShapeAnnotation::SetIsCloudy(bool V) {
  if (TkvPDShapeAnnot* S = Shape()) S->SetIsCloudy(V);
}
TkvPDFSquareAnnotation::TkvPDFSquareAnnotation()
    : TkvPDFShapeAnnotation(std::make_unique<TkvPDSquareAnnot>()) {}
TkvPDFCircleAnnotation::TkvPDFCircleAnnotation()
    : TkvPDFShapeAnnotation(std::make_unique<TkvPDCircleAnnot>()) {}

// ---------------------------------------------------------------- file attachments

TkvPDFFileAttachment::TkvPDFFileAttachment()
    : TkvPDFAnnotation(std::make_unique<TkvPDFileAttachmentAnnot>()) {
  // These defaults apply to new attachments only. A wrapper around a page's annotation comes
  // through the inherited constructor and keeps the icon and colour the page has.
  SetFileAttachmentIcon(faPaperclip);
  SetIconColor(static_cast<TColor>(0x00FF0000));
}
TkvPDFileAttachmentAnnot* TkvPDFFileAttachment::Attachment() const {
  return dynamic_cast<TkvPDFileAttachmentAnnot*>(FAnnot);
}
std::u16string TkvPDFFileAttachment::GetAttachmentName() const {
  auto* A = Attachment();
  return A ? Utf8ToWide(A->GetAttachmentName()) : std::u16string();
}
void TkvPDFFileAttachment::SetAttachmentName(const std::u16string& V) {
  if (auto* A = Attachment()) A->SetAttachmentName(WideToUtf8(V));
}
std::u16string TkvPDFFileAttachment::GetFileName() const {
  auto* A = Attachment();
  return A ? Utf8ToWide(A->GetFileName()) : std::u16string();
}
void TkvPDFFileAttachment::SetFileName(const std::u16string& V) {
  if (auto* A = Attachment()) A->SetFileName(WideToUtf8(V));
}
TkvFileAttachmentIcon TkvPDFFileAttachment::GetFileAttachmentIcon() const {
  auto* A = Attachment();
  return A ? A->GetAttachmentIcon() : faPaperclip;
}
void TkvPDFFileAttachment::SetFileAttachmentIcon(TkvFileAttachmentIcon V) {
  if (auto* A = Attachment()) A->SetAttachmentIcon(V);
}
TColor TkvPDFFileAttachment::GetIconColor() const {
  auto* A = Attachment();
  return A ? ColorOf(A->GetIconColor()) : clBlack;
}
void TkvPDFFileAttachment::SetIconColor(TColor V) {
  if (auto* A = Attachment()) A->SetIconColor(RecordOf(V));
}
bool TkvPDFFileAttachment::SaveToStream(TStream& Stream) {
  auto* A = Attachment();
  return A && A->SaveToStream(Stream);
}

// ---------------------------------------------------------------- the component's operations

namespace {

// A must not be null. Kinds without a wrapper class of their own get the base wrapper, which
// offers the shared properties and which InsertAnnotation does not accept.
std::unique_ptr<TkvPDFAnnotation> WrapperFor(TkvPDAnnot* A) {
  switch (A->GetAnnotType()) {
    case annotText:
      return std::make_unique<TkvPDFTextAnnotation>(A);
    case annotLink:
      return std::make_unique<TkvPDFLinkAnnotation>(A);
    case annotFreeText:
      return std::make_unique<TkvPDFFreeTextAnnotation>(A);
    case annotLine:
      return std::make_unique<TkvPDFLineAnnotation>(A);
    case annotSquare:
      return std::make_unique<TkvPDFSquareAnnotation>(A);
    case annotCircle:
      return std::make_unique<TkvPDFCircleAnnotation>(A);
    case annotFileAttachment:
      return std::make_unique<TkvPDFFileAttachment>(A);
    default:
      return std::make_unique<TkvPDFAnnotation>(A);
  }
}

}  // namespace

// Null means no document is loaded; an empty list means the page is absent or has nothing to show.
// The caller owns the wrappers but not the annotations behind them, and since no unit is applied
// here their lengths read in points.
std::unique_ptr<TkvAnnotationList> TkvExPDFDocument::GetAnnotations(int32_t PageNum) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return nullptr;
  auto R = std::make_unique<TkvAnnotationList>();
  TkvPDPage* Page = D->GetPage(PageNum);
  const std::vector<TkvPDAnnot*>* List = Page ? Page->GetAnnots() : nullptr;
  if (!List) return R;
  for (TkvPDAnnot* A : *List) {
    // Skipping entries shifts positions. If a page holds a form field, a text note and a link, the
    // link is at 1 in this list but at 2 for RemoveAnnotation, which counts the page's full list.
    if (!A || A->IsFormField()) continue;  // widgets are the form layer's
    R->push_back(WrapperFor(A));
    R->back()->SetPageNo(PageNum);
  }
  return R;
}

void TkvExPDFDocument::InsertAnnotation(TkvPDFAnnotation& Annot, int32_t PageNumber) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D || !Annot.GetLowLevelAnnot()) return;
  // The go-to target is resolved against this document before the page takes the link, so that the
  // action is ready when it is written.
  if (auto* Link = dynamic_cast<TkvPDFLinkAnnotation*>(&Annot))
    if (TkvPDFAction* A = Link->GetAction()) kvResolveGoToDestination(*D, *A);
  Annot.SetMeasurementUnit(GetMeasurementUnit());
  // Only the six kinds with a wrapper class can be inserted; a plain base wrapper is turned away.
  const bool Known =
      dynamic_cast<TkvPDFLineAnnotation*>(&Annot) || dynamic_cast<TkvPDFShapeAnnotation*>(&Annot) ||
      dynamic_cast<TkvPDFLinkAnnotation*>(&Annot) || dynamic_cast<TkvPDFTextAnnotation*>(&Annot) ||
      dynamic_cast<TkvPDFFreeTextAnnotation*>(&Annot) ||
      dynamic_cast<TkvPDFFileAttachment*>(&Annot);
  TkvPDPage* Page = D->GetPage(PageNumber);
  if (!Known || !Page || Annot.GetAnnotIsExternal()) return;
  // The page's returned object, not the one passed in, is shown from now on, so later setter calls
  // change the annotation on the page.
  Annot.ShowPageAnnot(Page->InsertAnnotation(*Annot.GetLowLevelAnnot()), PageNumber);
}

// AnnotIndex counts from 0 through the page's own list, form fields included, while the page
// number goes to GetPage unchanged. An index outside the list does nothing.
void TkvExPDFDocument::RemoveAnnotation(int32_t PageIndex, int32_t AnnotIndex) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  TkvPDPage* Page = D ? D->GetPage(PageIndex) : nullptr;
  const std::vector<TkvPDAnnot*>* List = Page ? Page->GetAnnots() : nullptr;
  if (!List || AnnotIndex < 0 || AnnotIndex >= static_cast<int32_t>(List->size())) return;
  Page->RemoveAnnot(AnnotIndex);
}

// Finds the annotation by its kit pointer, so the wrapper has to be showing the page's object,
// either from GetAnnotations or after a successful insert. The wrapper itself is not changed.
void TkvExPDFDocument::RemoveAnnotation(int32_t PageIndex, TkvPDFAnnotation& AnnotObject) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  TkvPDPage* Page = D ? D->GetPage(PageIndex) : nullptr;
  if (Page && AnnotObject.GetLowLevelAnnot()) Page->RemoveAnnot(AnnotObject.GetLowLevelAnnot());
}

std::vector<std::string> TkvExPDFDocument::GetEmbeddedFileNames() {
  std::vector<std::string> R;
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return R;
  // Lists the document's embedded files only; attachments placed on pages are not visited here.
  for (const TkvPDEmbeddedFile& F : D->GetEmbeddedFileNames()) R.push_back(F.Name);
  return R;
}

std::vector<std::string> TkvExPDFDocument::SaveFileAttachmentTo(const std::string& APathName) {
  std::vector<std::string> Written;
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return Written;
  // The document's embedded files go first, so their names lead the returned list and the page
  // attachments follow in page order.
  Written = D->SaveEmbeddedFiles(APathName);
  // Names come from the file or from the event: only their safe base name is used,
  // and a name in use gets "_Copy" and the next number until it is free, so
  // nothing outside the folder is written and no file is replaced.
  int32_t Copies = 1;
  // Pages count from 1 up to and including PageCount, attachments from 0. Copies is declared
  // outside both loops, so one counter serves the whole call.
  for (int32_t P = 1; P <= D->PageCount(); ++P) {
    TkvPDPage* Page = D->GetPage(P);
    const int32_t N = Page ? Page->GetAttachmentCount() : 0;
    for (int32_t I = 0; I < N; ++I) {
      TkvPDFileAttachmentAnnot* A = Page->GetAttachment(I);
      std::string Data;
      // An attachment whose data cannot be read is skipped before the event, so it is neither
      // announced nor listed. One that reads as empty passes and still gives an empty file.
      if (!A || !A->GetFileData(Data)) continue;
      const std::string Own = A->GetFileName();
      std::string Name;
      if (OnAttachmentNameChange) OnAttachmentNameChange(this, Own, Name);
      // No handler, or a handler that leaves the name empty, means the attachment's own name. The
      // choice comes before kvSafeFileName so that both sources are cleaned alike.
      if (Name.empty()) Name = Own;
      Written.push_back(kvWriteNewFile(APathName, kvSafeFileName(Name), Copies,
                                       [&Data](std::FILE* F, const std::string& Path) {
                                         kvWriteFile(F, Data.data(), Data.size(), Path);
                                       }));
    }
  }
  return Written;
}

void TkvExPDFDocument::SaveFileAttachmentTo(TStream& AStream) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return;
  // Everything goes into one stream back to back, embedded files first, and this method adds no
  // names or lengths between the page attachments.
  D->SaveEmbeddedFiles(AStream);
  for (int32_t P = 1; P <= D->PageCount(); ++P) {
    TkvPDPage* Page = D->GetPage(P);
    const int32_t N = Page ? Page->GetAttachmentCount() : 0;
    for (int32_t I = 0; I < N; ++I) {
      TkvPDFileAttachmentAnnot* A = Page->GetAttachment(I);
      if (!A) continue;
      std::string Ignored;
      // A stream has no file names, so the answer is dropped, but the handler still hears of each
      // attachment. Here it is called before the data is read, so it also hears of those that turn
      // out unreadable.
      if (OnAttachmentNameChange) OnAttachmentNameChange(this, A->GetFileName(), Ignored);
      std::string Data;
      if (A->GetFileData(Data) && !Data.empty())
        AStream.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
    }
  }
}

std::vector<std::string> TkvExPDFDocument::GetNamedDestinations() {
  std::vector<std::string> R;
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  TkvPDCatalog* C = D ? D->GetCatalog() : nullptr;
  if (!C) return R;
  for (const TkvPDNamedDestination& N : C->GetNamedDestinations()) R.push_back(N.Name);
  return R;
}

namespace {

// Writes the action into the document and hands its dictionary to the catalog.
void AddDocAction(TkvPDDocument& D, TkvPDFAction& A, TkvDocActionTrigger Trigger) {
  // An action whose go-to target cannot be resolved is dropped before anything is written into the
  // document.
  if (!A.GetAction() || !kvResolveGoToDestination(D, A)) return;
  TkvPDBaseDoc* Base = D.GetBaseDoc();
  if (!Base) return;
  const uint32_t N = kvMakeActionDictionary(*A.GetAction(), Base, &D, true);
  // Object number 0 means no dictionary was made. The IsDict test below is also what permits the
  // static_cast at the end.
  TkvPDBaseObject* O = N ? Base->GetObject(N) : nullptr;
  if (!O || !O->IsDict()) return;
  if (Trigger == atBeforeDocOpen) {
    // The open action refers to the new action object (a copy of an indirect object
    // into the catalog would carry its object header along).
    TkvPDDictionary* Root = D.GetCatalog() ? D.GetCatalog()->GetRoot() : nullptr;
    if (!Root) return;
    Root->SetKeyValue("OpenAction", std::make_unique<TkvPDIndirectRef>(N, 0));
    // Marks the catalog as modified along with the new key, since the entry was put straight into
    // its dictionary.
    Root->SetIsChanged(true);
    return;
  }
  D.AddAction(static_cast<TkvPDDictionary*>(O), Trigger);
}

}  // namespace

void TkvExPDFDocument::AddDocumentLevelAction(TkvPDFDocumentLevelAction& AAction) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return;
  // The two actions are independent, and either may be null. The inherited TriggerType plays no
  // part here; DocTriggerType decides, and its cast needs both trigger enums to share one order.
  if (AAction.OpenAction) AddDocAction(*D, *AAction.OpenAction, atBeforeDocOpen);
  if (AAction.AdditionalAction)
    AddDocAction(*D, *AAction.AdditionalAction,
                 static_cast<TkvDocActionTrigger>(AAction.DocTriggerType));
}

void TkvExPDFDocument::AddPageLevelAction(TkvPDFPageLevelAction& AAction, int32_t APageNo) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  TkvPDPage* Page = D ? D->GetPage(APageNo) : nullptr;
  // Checks the action before resolving it, because both calls below dereference it.
  if (!Page || !AAction.AdditionalAction || !AAction.AdditionalAction->GetAction()) return;
  if (!kvResolveGoToDestination(*D, *AAction.AdditionalAction)) return;
  // The trigger is matched by name and not cast, so anything other than aatAfterPageClose counts
  // as before opening. RemoveExistingPageActions uses the same mapping and must stay in step.
  Page->AddAction(*AAction.AdditionalAction->GetAction(),
                  AAction.TriggerType == aatAfterPageClose ? atAfterPageClose : atBeforePageOpen);
}

void TkvExPDFDocument::RemoveExistingDocActions(TkvDocActionTriggers ATriggerType) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  // Cast by number as in AddDocumentLevelAction, so a trigger added to one enum has to take the
  // same place in the other.
  if (D) D->RemoveAction(static_cast<TkvDocActionTrigger>(ATriggerType));
}

void TkvExPDFDocument::RemoveExistingPageActions(int32_t APageNo,
                                                 TkvPageActionTriggers ATriggerType) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  TkvPDPage* Page = D ? D->GetPage(APageNo) : nullptr;
  if (Page)
    Page->RemoveAction(ATriggerType == aatAfterPageClose ? atAfterPageClose : atBeforePageOpen);
}

}  // namespace vellumo
