/*
 * Keeps a style sheet's collections filled, looks up entries in them, converts their lengths
 * between units and links sheets so that one can use another's templates. A new sheet starts in
 * pixels with a graphic interface and the default styles. The link to a main sheet is held at both
 * ends, so changing it or destroying either sheet updates the other. Work on templates goes
 * through StyleTemplates, which follows that link, so styles are updated against the main sheet's
 * templates when one is set.
 */
#include "richtext/model/styles/QLStyle.h"

#include "richtext/layout/gi/QLGrIn.h"

#include <algorithm>
#include <vector>

namespace vellumo::rtf {

TQLStyle::TQLStyle() : TQLStyleUnitsConverter(qlstuPixels) {
  CreateGraphicInterface();
  ResetParaStyles();
  ResetTextStyles();
}

namespace {

template <typename Infos>
void CopyEntries(Infos& Target, const Infos& Source) {
  // Without this check, copying a collection onto itself would clear the source before the loop
  // reads it.
  if (&Target == &Source) return;
  Target.Clear();
  for (int32_t i = 0; i < Source.Count(); ++i) Target.Add().Assign(Source[i]);
}

}  // namespace

void TQLStyle::SetTextStyles(const TFontInfos& Source) { CopyEntries(FTextStyles, Source); }
void TQLStyle::SetParaStyles(const TParaInfos& Source) { CopyEntries(FParaStyles, Source); }
void TQLStyle::SetListStyles(const TQLListInfos& Source) { CopyEntries(FListStyles, Source); }

int32_t TQLStyle::FindTextStyle(const TFontInfo& TextStyle) {
  return FTextStyles.FindSuchStyleEx(0, TextStyle, QLAllFontInfoProperties);
}

int32_t TQLStyle::FindParaStyle(const TParaInfo& ParaStyle) {
  return FParaStyles.FindSuchStyleEx(0, ParaStyle, QLAllParaInfoProperties);
}

int32_t TQLStyle::AddTextStyle() {
  FTextStyles.Add();
  return FTextStyles.Count() - 1;
}

void TQLStyle::DeleteTextStyle(int32_t Index) { FTextStyles.Delete(Index); }

void TQLStyle::ResetTextStyles() {
  FTextStyles.Clear();
  struct TDefault {
    const char16_t* Name;
    TFontStyles Style;
    TColor Color;
    bool Jump;
  };
  // Table order gives the style indices: normal text is 0 and the two jumps are 4 and 5.
  static const TDefault kDefaults[] = {
      {u"Normal text", 0, kQLDefaultTextColor, false}, {u"Heading", fsBold, 0x00FF0000, false},
      {u"Subheading", fsBold, 0x00800000, false},      {u"Keywords", fsItalic, 0x00000080, false},
      {u"Jump 1", fsUnderline, 0x00008000, true},      {u"Jump 2", fsUnderline, 0x00008000, true},
  };
  for (const TDefault& d : kDefaults) {
    TFontInfo& f = FTextStyles.Add();
    f.StyleName = d.Name;
    f.Style |= d.Style;
    f.Color = d.Color;
    if (d.Jump) {
      f.Jump = true;
      f.JumpCursor = JumpCursor;
    }
  }
}

void TQLStyle::ResetParaStyles() {
  FParaStyles.Clear();
  FParaStyles.Add();
  TParaInfo& centered = FParaStyles.Add();
  centered.StyleName = u"Centered";
  centered.Alignment = qlaCenter;
}

TColor TQLStyle::GetHoverColor(int32_t StyleNo) const {
  return ResolveHoverColor(FTextStyles[StyleNo].HoverColor);
}

bool TQLStyle::StyleHoverSensitive(int32_t StyleNo) const {
  const TFontInfo& f = FTextStyles[StyleNo];
  // The hover colour falls back to the sheet's, so setting HoverColor on the sheet makes even a
  // style with no hover colour of its own sensitive.
  bool sensitive = GetHoverColor(StyleNo) != clNone || f.HoverBackColor != f.BackColor ||
                   f.HoverUnderlineColor != clNone || !f.HoverEffects.Empty();
  if (OnStyleHoverSensitive) OnStyleHoverSensitive(StyleNo, sensitive);
  return sensitive;
}

void TQLStyle::ConvertToDifferentUnits(TQLStyleUnits NewUnits) {
  if (NewUnits == Units) return;
  DefTabWidth = GetAsDifferentUnits(DefTabWidth, NewUnits);
  FTextStyles.GetInvalidItem().ConvertToDifferentUnits(NewUnits);
  FParaStyles.GetInvalidItem().ConvertToDifferentUnits(NewUnits);
  FTextStyles.ConvertToDifferentUnits(NewUnits);
  FParaStyles.ConvertToDifferentUnits(NewUnits);
  FListStyles.ConvertToDifferentUnits(NewUnits);
  FStyleTemplates.ConvertToDifferentUnits(NewUnits);
  Units = NewUnits;
}

TQLStyle::~TQLStyle() {
  SetMainQLStyle(nullptr);
  // The field is cleared directly because SetMainQLStyle would erase from FDependents while this
  // loop walks it.
  for (TQLStyle* d : FDependents) d->FMainQLStyle = nullptr;
}

void TQLStyle::SetMainQLStyle(TQLStyle* Value) {
  if (Value == this) Value = nullptr;
  if (Value == FMainQLStyle) return;
  // Leaves the old main sheet's list before joining the new one, so a sheet is listed only by its
  // current main sheet, whose destructor relies on that list.
  if (FMainQLStyle) std::erase(FMainQLStyle->FDependents, this);
  FMainQLStyle = Value;
  if (Value) Value->FDependents.push_back(this);
}

TPicture& TQLStyle::InvalidPicture() {
  if (!FInvalidPicture) {
    // A 20 by 20 white square with a grey frame and a red cross.
    auto g = std::make_unique<TBitmapGraphic>();
    TBitmap& b = g->Bitmap();
    b.SetSize(20, 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        TColor c = clWhite;
        if (x == 0 || y == 0 || x == 19 || y == 19) c = clGray;
        // Two adjacent pixels per diagonal thicken the cross: row 5 turns red at x 5 and 6 and at
        // x 13 and 14.
        if (x >= 4 && x <= 15 && (x == y || x == 19 - y || x == y + 1 || x + 1 == 19 - y))
          c = clRed;
        b.SetPixel(x, y, c);
      }
    FInvalidPicture = std::make_unique<TPicture>();
    FInvalidPicture->SetGraphic(std::move(g));
  }
  return *FInvalidPicture;
}

void TQLStyle::SetInvalidPicture(const TPicture* Value) {
  if (!Value) {
    FInvalidPicture.reset();
    return;
  }
  if (Value == FInvalidPicture.get()) return;
  auto copy = std::make_unique<TPicture>();
  // A source without a graphic still leaves a picture object, an empty one, so InvalidPicture does
  // not draw the default again.
  if (Value->Graphic()) copy->SetGraphic(Value->Graphic()->Clone());
  FInvalidPicture = std::move(copy);
}

TQLStyleTemplateCollection& TQLStyle::StyleTemplates() {
  // A cycle of main sheets ends at the sheet met again.
  TQLStyle* sheet = this;
  std::vector<TQLStyle*> seen{this};
  // With A and B as each other's main sheet, a call on A stops at B and returns B's templates,
  // while a call on B returns A's.
  while (sheet->FMainQLStyle &&
         std::find(seen.begin(), seen.end(), sheet->FMainQLStyle) == seen.end()) {
    sheet = sheet->FMainQLStyle;
    seen.push_back(sheet);
  }
  return sheet->FStyleTemplates;
}

void TQLStyle::SetStyleTemplates(const TQLStyleTemplateCollection& Source) {
  if (FMainQLStyle)
    throw EQuilletError("Cannot assign StyleTemplate property because MainQLStyle is assigned");
  FStyleTemplates.Assign(Source);
}

void TQLStyle::UpdateModifiedProperties() {
  TQLStyleTemplateCollection& templates = StyleTemplates();
  for (int32_t i = 0; i < FParaStyles.Count(); ++i) {
    TParaInfo& p = FParaStyles[i];
    TQLStyleTemplate::UpdateModifiedParaStyleProperties(templates.FindItemById(p.StyleTemplateId),
                                                        p);
  }
  for (int32_t i = 0; i < FTextStyles.Count(); ++i) {
    TFontInfo& f = FTextStyles[i];
    // A text style is passed two templates, found by its own and by its paragraph template id,
    // where a paragraph style needs one.
    TQLStyleTemplate::UpdateModifiedTextStyleProperties(
        templates.FindItemById(f.StyleTemplateId), f,
        templates.FindItemById(f.ParaStyleTemplateId));
  }
}

void TQLStyle::Loaded() {
  Loading = false;
  StyleTemplates().UpdateReferences();
}

}  // namespace vellumo::rtf
