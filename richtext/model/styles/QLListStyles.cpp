/*
 * Implements list styles from the marker font and picture of a level up to the collection of
 * styles in a sheet or document. Copying and comparing run downwards: a style hands its levels to
 * the level collection, which hands each one to TQLListLevel, which treats font and picture as
 * optional parts. The collection's searches rest on these comparisons and append a copy when asked
 * to. A style's identity stays 0 until ListID first needs it, so it matters whether code reads the
 * field or calls the method.
 */
#include "richtext/model/styles/QLListStyles.h"

#include <algorithm>

#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Random.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

// Both names are widened from UTF-8 first, so that case is ignored for whole characters and not
// for single bytes.
bool SameNameNoCase(const std::string& A, const std::string& B) {
  return AnsiSameText(Utf8ToWide(A), Utf8ToWide(B));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Marker font

TQLMarkerFont::TQLMarkerFont() {
  // IsDefault tests for these same five values; change both together, or a fresh marker font will
  // no longer count as default.
  SetName("Arial");
  SetSize(8);
  SetColor(clWindowText);
  SetCharset(1);
  SetStyle(0);
}

bool TQLMarkerFont::IsEqual(const TFont& Font) const {
  return GetHeight() == Font.GetHeight() && GetStyle() == Font.GetStyle() &&
         GetColor() == Font.GetColor() && GetCharset() == Font.GetCharset() &&
         SameNameNoCase(GetName(), Font.GetName());
}

bool TQLMarkerFont::IsDefault() const {
  return GetSize() == 8 && GetColor() == clWindowText && GetCharset() == 1 && GetStyle() == 0 &&
         SameNameNoCase(GetName(), "Arial");
}

// ---------------------------------------------------------------------------------------
// Pictures

namespace {

bool EmptyPicture(const TPicture* P) { return !P || !P->Graphic() || P->Graphic()->Empty(); }

std::string SavedForm(TGraphic& G) {
  TMemoryStream m;
  G.SaveToStream(m);
  return m.DataString();
}

}  // namespace

bool QLSamePicture(const TPicture* A, const TPicture* B) {
  const bool ea = EmptyPicture(A), eb = EmptyPicture(B);
  // Past this line both graphics exist and can be dereferenced. One empty picture against a filled
  // one is a difference.
  if (ea || eb) return ea && eb;
  TGraphic& ga = *A->Graphic();
  TGraphic& gb = *B->Graphic();
  // Class and size are compared first because they are cheap; only graphics that agree in them are
  // saved to memory and compared byte by byte.
  if (std::string_view(ga.ClassName()) != gb.ClassName() || ga.GetWidth() != gb.GetWidth() ||
      ga.GetHeight() != gb.GetHeight())
    return false;
  return SavedForm(ga) == SavedForm(gb);
}

// ---------------------------------------------------------------------------------------
// Levels

TPicture& TQLListLevel::Picture() {
  if (!FPicture) FPicture = std::make_unique<TPicture>();
  return *FPicture;
}

void TQLListLevel::SetPicture(const TPicture* Value) {
  if (EmptyPicture(Value)) {
    FPicture.reset();
    return;
  }
  // The level's own picture needs no copy. If it is empty, the test above has already freed it,
  // and the caller's pointer is no longer valid.
  if (Value == FPicture.get()) return;
  // The level gets a graphic of its own, so the transparency set on the copy does not touch the
  // source.
  std::unique_ptr<TGraphic> copy = Value->Graphic()->Clone();
  copy->SetTransparent(true);
  Picture().SetGraphic(std::move(copy));
}

TQLMarkerFont& TQLListLevel::Font() {
  if (!FFont) FFont = std::make_unique<TQLMarkerFont>();
  return *FFont;
}

// Null drops the font, which returns the level to the defaults, since a missing font and a default
// one compare as the same.
void TQLListLevel::SetFont(const TFont* Value) {
  if (!Value) {
    FFont.reset();
    return;
  }
  if (Value != FFont.get()) Font().Assign(*Value);
}

void TQLListLevel::Assign(const TQLListLevel& S) {
  if (&S == this) return;
  ListType = S.ListType;
  StartFrom = S.StartFrom;
  // Only the pointer is copied: both levels then refer to one image list that neither owns.
  ImageList = S.ImageList;
  ImageIndex = S.ImageIndex;
  FormatString = S.FormatString;
  FormatStringW = S.FormatStringW;
  LeftIndent = S.LeftIndent;
  FirstIndent = S.FirstIndent;
  MarkerIndent = S.MarkerIndent;
  MarkerAlignment = S.MarkerAlignment;
  // The pointers are passed as they are, so a font or picture missing in the source is also
  // removed from this level.
  SetPicture(S.FPicture.get());
  SetFont(S.FFont.get());
  Options = S.Options;
}

std::string TQLListLevel::GetDisplayName() const {
  // Indexed by ListType, so the order must follow TQLListType and a new kind needs an entry here.
  // A decimal level with left indent 24, marker indent 12 and first indent 0 gives "1,2,3
  // 24/12/0".
  static const char* const kNames[] = {
      "bullet",   "pic",      "image-list",         "1,2,3",         "a,b,c", "A,B,C",
      "i,ii,iii", "I,II,III", "image-list counter", "unicode bullet"};
  return std::string(kNames[ListType]) + " " + std::to_string(LeftIndent) + "/" +
         std::to_string(MarkerIndent) + "/" + std::to_string(FirstIndent);
}

namespace {

// Fonts that are absent or default count as the same; otherwise both must exist and agree.
bool SameFonts(const TQLMarkerFont* A, const TQLMarkerFont* B) {
  const bool da = !A || A->IsDefault(), db = !B || B->IsDefault();
  if (da && db) return true;
  // At least one font differs from the defaults here. If the other is absent, it stands for the
  // defaults, so the two cannot be the same.
  return A && B && A->IsEqual(*B);
}

}  // namespace

bool TQLListLevel::IsSimpleEqual(const TQLListLevel& V) const {
  // The start number counts only for numbered kinds, so two bullet levels that differ just in
  // StartFrom are equal. The types are already known to match, so asking this level is enough.
  return ListType == V.ListType && (!HasNumbering() || StartFrom == V.StartFrom) &&
         ImageList == V.ImageList && ImageIndex == V.ImageIndex && FormatString == V.FormatString &&
         FormatStringW == V.FormatStringW && LeftIndent == V.LeftIndent &&
         FirstIndent == V.FirstIndent && MarkerIndent == V.MarkerIndent &&
         MarkerAlignment == V.MarkerAlignment && SameFonts(FFont.get(), V.FFont.get()) &&
         Options == V.Options && QLSamePicture(FPicture.get(), V.FPicture.get());
}

int32_t TQLListLevel::SimilarityValue(const TQLListLevel& V) const {
  // The kind outweighs everything else: the twelve other checks add at most 1200 together, so a
  // full match scores 6200.
  int32_t r = ListType == V.ListType ? 5000 : 0;
  const bool same[] = {StartFrom == V.StartFrom,
                       ImageList == V.ImageList,
                       ImageIndex == V.ImageIndex,
                       FormatString == V.FormatString,
                       FormatStringW == V.FormatStringW,
                       LeftIndent == V.LeftIndent,
                       FirstIndent == V.FirstIndent,
                       MarkerIndent == V.MarkerIndent,
                       MarkerAlignment == V.MarkerAlignment,
                       Options == V.Options,
                       SameFonts(FFont.get(), V.FFont.get()),
                       QLSamePicture(FPicture.get(), V.FPicture.get())};
  for (bool s : same) r += s ? 100 : 0;
  return r;
}

void TQLListLevel::ConvertToDifferentUnits(TQLStyleUnits NewUnits,
                                           const TQLStyleUnitsConverter& Units) {
  // The three indents are the lengths a level holds itself; the marker font is left as it is.
  LeftIndent = Units.GetAsDifferentUnits(LeftIndent, NewUnits);
  FirstIndent = Units.GetAsDifferentUnits(FirstIndent, NewUnits);
  MarkerIndent = Units.GetAsDifferentUnits(MarkerIndent, NewUnits);
}

TQLListLevel& TQLListLevelCollection::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[Index];
}

// Each level is allocated separately, so the returned reference stays valid while the collection
// grows, until the level is removed by Clear or Assign.
TQLListLevel& TQLListLevelCollection::Add() {
  FItems.push_back(std::make_unique<TQLListLevel>());
  return *FItems.back();
}

TQLListLevel& TQLListLevelCollection::Insert(int32_t Index) {
  // Index may equal Count, which appends, whereas operator[] refuses that value.
  if (Index < 0 || Index > Count())
    throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
  return **FItems.insert(FItems.begin() + Index, std::make_unique<TQLListLevel>());
}

void TQLListLevelCollection::Assign(const TQLListLevelCollection& Source) {
  // Without this test, Clear would destroy the very levels that are about to be copied.
  if (&Source == this) return;
  Clear();
  for (const auto& l : Source.FItems) Add().Assign(*l);
}

bool TQLListLevelCollection::IsSimpleEqual(const TQLListLevelCollection& V) const {
  if (Count() != V.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!FItems[i]->IsSimpleEqual(*V.FItems[i])) return false;
  return true;
}

void TQLListLevelCollection::ConvertToDifferentUnits(TQLStyleUnits NewUnits,
                                                     const TQLStyleUnitsConverter& Units) {
  for (auto& l : FItems) l->ConvertToDifferentUnits(NewUnits, Units);
}

// ---------------------------------------------------------------------------------------
// List styles

TQLListInfo::TQLListInfo(TCustomQLInfos* Collection) : TCustomQLInfo(Collection) {
  StyleName = u"List Style";
}

void TQLListInfo::Assign(const TCustomQLInfo& Source) {
  if (auto* s = dynamic_cast<const TQLListInfo*>(&Source); s && s != this) {
    FLevels.Assign(s->FLevels);
    OneLevelPreview = s->OneLevelPreview;
    // The identity is copied only if the owning collection allows it; otherwise, and for a style
    // outside a list collection, the present one stays. The raw field is taken, so an identity not
    // drawn yet is copied as 0 and each style later draws its own.
    auto* own = dynamic_cast<TQLListInfos*>(Collection());
    if (own && own->AllowAssignListID) FListID = s->FListID;
  }
  TCustomQLInfo::Assign(Source);
}

// Zero means not drawn yet, so the loop repeats if the random number is 0. FListID is mutable
// because this happens in a const method, and a mere query can therefore change what StoredListID
// returns.
int32_t TQLListInfo::ListID() const {
  while (FListID == 0) FListID = static_cast<int32_t>(RandomBelow(0x7FFFFFFF));
  return FListID;
}

// With IgnoreID set, ListID is not called and no identity is drawn. Without it, comparing may give
// both styles one. Names count only while QLCompareStyleNames is on.
bool TQLListInfo::IsSimpleEqual(const TCustomQLInfo& Value, bool, bool IgnoreID) const {
  auto* v = dynamic_cast<const TQLListInfo*>(&Value);
  if (!v) return false;
  return OneLevelPreview == v->OneLevelPreview && FLevels.Count() == v->FLevels.Count() &&
         (IgnoreID || ListID() == v->ListID()) && FLevels.IsSimpleEqual(v->FLevels) &&
         (!QLCompareStyleNames || StyleName == v->StyleName);
}

bool TQLListInfo::IsSimpleEqualEx(TCustomQLInfo& Value, const TQLIntegerList&) const {
  return IsSimpleEqual(Value, true, false);
}

int32_t TQLListInfo::SimilarityValue(const TCustomQLInfo& Value) const {
  auto* v = dynamic_cast<const TQLListInfo*>(&Value);
  if (!v) return 0;
  int64_t r = 0;
  if (ListID() == v->ListID()) r += 50;
  if (OneLevelPreview == v->OneLevelPreview) r += 100;
  const int32_t m = std::min(FLevels.Count(), v->FLevels.Count());
  for (int32_t i = 0; i < m; ++i) r += FLevels[i].SimilarityValue(v->FLevels[i]);
  // Each level without a partner costs 100. Styles with 9 and 7 levels, the shared 7 identical,
  // equal previews and different identities score 100 + 7 * 6200 - 200 = 43300. The result can be
  // negative when little matches.
  r -= 100LL * (std::max(FLevels.Count(), v->FLevels.Count()) - m);
  return static_cast<int32_t>(r);
}

bool TQLListInfo::HasNumbering() const {
  for (int32_t i = 0; i < FLevels.Count(); ++i)
    if (FLevels[i].HasNumbering()) return true;
  return false;
}

// True for a style without levels, where HasNumbering returns false.
bool TQLListInfo::AllNumbered() const {
  for (int32_t i = 0; i < FLevels.Count(); ++i)
    if (!FLevels[i].HasNumbering()) return false;
  return true;
}

bool TQLListInfo::HasVariableWidth() const {
  for (int32_t i = 0; i < FLevels.Count(); ++i)
    if (FLevels[i].HasVariableWidth()) return true;
  return false;
}

void TQLListInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits) {
  // The style sheet serves as the unit converter, so a style that belongs to no sheet keeps its
  // lengths unchanged.
  if (TQLStyle* sheet = GetQLStyle()) FLevels.ConvertToDifferentUnits(NewUnits, *sheet);
}

// Calls ListID and does not read the field, so a source without an identity draws one now and both
// styles end up sharing it.
void TQLListInfo::TakeListID(const TCustomQLInfo& Source) {
  if (auto* s = dynamic_cast<const TQLListInfo*>(&Source)) FListID = s->ListID();
}

std::unique_ptr<TCustomQLInfo> TQLListInfos::NewEntry() {
  // The new entry is given this collection, through which Assign later finds AllowAssignListID.
  return std::make_unique<TQLListInfo>(this);
}

int32_t TQLListInfos::FindSuchStyle(const TQLListInfo& Style, bool AddIfNotFound) {
  for (int32_t i = 0; i < Count(); ++i)
    if ((*this)[i].IsSimpleEqual(Style, false, true)) return i;
  if (!AddIfNotFound) return -1;
  TQLListInfo& added = Add();
  added.Assign(Style);
  // Done after Assign so that nothing copied from Style can override it.
  if (QLResetStandardOnMerge) added.Standard = false;
  return Count() - 1;
}

int32_t TQLListInfos::FindStyleWithLevels(const TQLListLevelCollection& Levels,
                                          const std::u16string& StyleNameForAdding,
                                          bool AddIfNotFound) {
  // Only levels are compared, so the style found may have another name or preview setting than the
  // one that would be added.
  for (int32_t i = 0; i < Count(); ++i)
    if ((*this)[i].Levels().IsSimpleEqual(Levels)) return i;
  if (!AddIfNotFound) return -1;
  TQLListInfo& added = Add();
  if (QLResetStandardOnMerge) added.Standard = false;
  added.StyleName = StyleNameForAdding;
  added.OneLevelPreview = true;
  added.Levels().Assign(Levels);
  return Count() - 1;
}

// Levels do not own their image lists, so call this before an image list is destroyed, or they
// would keep a dangling pointer. The marker kind and ImageIndex stay as they were.
void TQLListInfos::RemoveImageList(const TImageList* ImageList) {
  for (int32_t i = 0; i < Count(); ++i) {
    TQLListLevelCollection& levels = (*this)[i].Levels();
    for (int32_t j = 0; j < levels.Count(); ++j)
      if (levels[j].ImageList == ImageList) levels[j].ImageList = nullptr;
  }
}

}  // namespace vellumo::rtf
