/*
 * Turns the styles and list numbering of a word document into final formatting records for its
 * paragraphs and runs, and keeps the style tables those records are built from.
 * ApplyStyleHierarchy leads the work: it lays document defaults, table style, paragraph style,
 * list level and the paragraph's own settings over one accumulator, each later record winning
 * where it states a value, then does the like for the runs. Styles are first flattened along their
 * based-on chain, and the flattened copy is kept on the style for reuse. List counters live in the
 * updater and move on as paragraphs are resolved, so paragraphs have to be resolved in document
 * order. The last final paragraph and run records are kept too, and neighbours with equal
 * formatting share them.
 */
#include "convert/core/word/kvWordStyles.h"

#include <set>

#include "convert/core/framework/kvUtils.h"
#include "convert/core/word/kvWordTags.h"
#include "platform/rtl/SafeMath.h"

namespace vellumo::kvconv {

namespace {

// Style chains and linked-list chains longer than this are cut (a cycle that the visited
// sets miss, or a pathological file).
constexpr int32_t kMaxChain = 64;

// Cell margins side by side: a side the later record states replaces the earlier one; a
// side it leaves out keeps the earlier value (a derived style or a table that states only
// its left margin keeps the base's top, right and bottom).
void MergeMargins(std::unique_ptr<TkvMargin>& Target, const std::unique_ptr<TkvMargin>& From) {
  // From->StatedSides says which of its four values mean anything. A fresh target starts with no
  // stated side, so a side that no record has given stays recognisable as unstated in later
  // merges.
  if (!From) return;
  if (!Target) {
    Target = std::make_unique<TkvMargin>();
    Target->StatedSides = 0;
  }
  const uint8_t S = From->StatedSides;
  if (S & msLeft) Target->Left = From->Left;
  if (S & msTop) Target->Top = From->Top;
  if (S & msRight) Target->Right = From->Right;
  if (S & msBottom) Target->Bottom = From->Bottom;
  Target->StatedSides |= S;
}

// Explicit-flag ordinal of a paragraph's page break before (beside espAlignment,
// espListLevel and espListId): the record states the break, on or off.
constexpr uint8_t kPageBreakBeforeStated = 2;

// A list level's text ending in this character shows no tab after the number: the number
// runs on into the paragraph's text (a blank the level puts after it stands before the mark).
constexpr char16_t kNoTabAfterNumber = u'\0';

// A paragraph border side by side: a side the later record states replaces the earlier
// one, and a side it states as no line (a negative width) takes the earlier one away.
void MergeParaBorder(std::unique_ptr<TkvParaBorder>& Target, const TkvParaBorder* From) {
  // Sides are cloned, so the target never points into a style's record. A null side in From means
  // "not stated" and leaves the earlier line alone, while a width of -1, say, removes it.
  if (!From) return;
  if (!Target) Target = std::make_unique<TkvParaBorder>();
  auto Side = [](std::unique_ptr<TkvBorder>& To, const std::unique_ptr<TkvBorder>& Side) {
    if (!Side) return;
    if (Side->BorderWidth < 0)
      To.reset();
    else
      To = Side->Clone();
  };
  Side(Target->Top, From->Top);
  Side(Target->Bottom, From->Bottom);
  Side(Target->Left, From->Left);
  Side(Target->Right, From->Right);
  Side(Target->Bar, From->Bar);
  Side(Target->Between, From->Between);
  // A record whose six sides are all gone is dropped, so a null ParaBorder is how "no border"
  // looks after a merge.
  if (!Target->Top && !Target->Bottom && !Target->Left && !Target->Right && !Target->Bar &&
      !Target->Between)
    Target.reset();
}

// Flags are overwritten region by region, a false one included: a later record can switch off a
// region an earlier one switched on, and regions it does not list keep their value.
void MergeRegions(TkvRegionFlags& Target, const TkvRegionFlags& From) {
  for (const auto& [R, V] : From) Target[R] = V;
}

}  // namespace

// ---------------------------------------------------------------- style tables

TkvStyles::~TkvStyles() {
  // The map holds raw pointers but owns the styles: Add releases them into it and Remove takes
  // them out again. Whatever is still listed here is deleted with the table.
  for (auto& [Id, S] : Styles) delete S;
}

// The first style of an id wins; a second one is destroyed on return, because the caller has
// already given up ownership.
void TkvStyles::Add(std::unique_ptr<TkvStyle> AStyle) {
  if (!AStyle || Styles.count(AStyle->StyleID)) return;
  // The id is copied before the release. In an assignment the right side is evaluated first, so
  // indexing by AStyle->StyleID would read through a pointer that release() has just emptied.
  const std::string Id = AStyle->StyleID;
  Styles[Id] = AStyle.release();
}

// Ownership passes back to the caller. An unknown id throws here, whereas TkvWordStyles::Remove
// tests for it first and returns null.
std::unique_ptr<TkvStyle> TkvStyles::Remove(const std::string& AStyleID) {
  auto It = Styles.find(AStyleID);
  if (It == Styles.end()) throw EListError("Item not found");
  std::unique_ptr<TkvStyle> S(It->second);
  Styles.erase(It);
  return S;
}

// Returns a snapshot of borrowed pointers. Adding or removing styles while walking it does not
// disturb the vector, but a pointer to a style deleted in the meantime is dead.
std::vector<TkvStyle*> TkvStyles::GetEnumerator() const {
  std::vector<TkvStyle*> R;
  for (const auto& [Id, S] : Styles) R.push_back(S);
  return R;
}

// Besides the owning map, a style can stand in a kind map, in DefaultStyles and in the name
// mapper. Each of these has to lose its entry here, or it would keep pointing at a style the
// caller may delete. No other style moves up into a default or name entry that becomes free.
std::unique_ptr<TkvStyle> TkvWordStyles::Remove(const std::string& AStyleID) {
  if (!Styles.count(AStyleID)) return nullptr;
  std::unique_ptr<TkvStyle> S = TkvStyles::Remove(AStyleID);
  for (auto* Kind : {&ParagraphStyles, &CharStyles, &NumrStyles, &TableStyles})
    Kind->erase(AStyleID);
  for (auto It = DefaultStyles.begin(); It != DefaultStyles.end();)
    It = It->second == S.get() ? DefaultStyles.erase(It) : std::next(It);
  for (auto It = StyleNameToIDMapper.begin(); It != StyleNameToIDMapper.end();)
    It = It->second == AStyleID ? StyleNameToIDMapper.erase(It) : std::next(It);
  return S;
}

// The removed style is destroyed at once, since the result of Remove is dropped; pointers obtained
// earlier from Find for this id must not be used afterwards. The new style takes over AStyleID
// whatever id it came with, and Remove has to come first because Add ignores an id that is already
// present.
void TkvWordStyles::Update(const std::string& AStyleID, std::unique_ptr<TkvStyle> AStyle) {
  if (!AStyle) return;
  Remove(AStyleID);
  AStyle->StyleID = AStyleID;
  Add(std::move(AStyle));
}

// The updater keeps a pointer back to this object and resolves style ids through it, so it belongs
// to this one instance. Clone therefore builds a new TkvWordStyles with an updater of its own.
TkvWordStyles::TkvWordStyles()
    : StylePropertyUpdater(std::make_unique<TkvStylePropertyUpdater>(this)) {}

// The updater, a member, is destroyed before the base class destructor deletes the styles it
// refers to.
TkvWordStyles::~TkvWordStyles() = default;

// Makes a deep copy in which a part missing in S is also cleared in D. S and D must be different
// objects: clearing D's conditional styles would otherwise empty the source before it is read.
void TkvTableStyle::Assign(const TkvTableStyle& S, TkvTableStyle& D) {
  TkvStyle::Assign(S, D);
  D.TableCellProperties = S.TableCellProperties ? S.TableCellProperties->Clone() : nullptr;
  D.TableRowProperties = S.TableRowProperties ? S.TableRowProperties->Clone() : nullptr;
  D.TableProperties = S.TableProperties ? S.TableProperties->Clone() : nullptr;
  D.ConditionalStyles.clear();
  for (const auto& [Region, C] : S.ConditionalStyles) {
    if (!C) continue;
    auto N = std::make_unique<TkvConditionalTableStyle>();
    if (C->ParagraphProperties) N->ParagraphProperties = C->ParagraphProperties->Clone();
    if (C->TableRowProperties) N->TableRowProperties = C->TableRowProperties->Clone();
    if (C->RunProperties) N->RunProperties = C->RunProperties->Clone();
    if (C->TableCellProperties) N->TableCellProperties = C->TableCellProperties->Clone();
    if (C->TableProperties) N->TableProperties = C->TableProperties->Clone();
    D.ConditionalStyles[Region] = std::move(N);
  }
}

std::unique_ptr<TkvTableStyle> TkvTableStyle::Clone() const {
  auto R = std::make_unique<TkvTableStyle>(StyleID);
  Assign(*this, *R);
  return R;
}

// Only the styles and the two document defaults are copied directly. The kind maps, the defaults
// by type and the name mapper are rebuilt by Add, so they point at the copies and not into the
// source.
std::unique_ptr<TkvWordStyles> TkvWordStyles::Clone() const {
  auto R = std::make_unique<TkvWordStyles>();
  for (const auto& [Id, S] : Styles) {
    if (!S) continue;
    // The table test has to come first. TkvTableStyle::Clone returns a different unique_ptr type
    // and so cannot override the base Clone; calling Clone through a TkvStyle pointer would drop
    // the table, row, cell and conditional parts.
    if (auto* T = dynamic_cast<const TkvTableStyle*>(S))
      R->Add(T->Clone());
    else
      R->Add(S->Clone());
  }
  if (DocDefaultParagraphProperty)
    R->DocDefaultParagraphProperty = DocDefaultParagraphProperty->Clone();
  if (DocDefaultRunProperty) R->DocDefaultRunProperty = DocDefaultRunProperty->Clone();
  return R;
}

// Stores the style, then enters it in the lookups by name, kind and default. In each of them the
// first entry stays: a second style with the same name is reachable by id only, and a second
// default of a type is ignored.
void TkvWordStyles::Add(std::unique_ptr<TkvStyle> AStyle) {
  if (!AStyle) return;
  const std::string Id = AStyle->StyleID;
  if (Styles.count(Id)) return;  // the first style of an id stays
  // AStyle is empty after the move below, so the raw pointer is what the index entries are made
  // from. It stays valid because the id was checked to be new and the base table therefore keeps
  // the style.
  TkvStyle* S = AStyle.get();
  TkvStyles::Add(std::move(AStyle));
  if (!S->StyleName.empty() && !StyleNameToIDMapper.count(S->StyleName))
    StyleNameToIDMapper[S->StyleName] = Id;
  std::map<std::string, TkvStyle*>* Kind = nullptr;
  switch (S->StyleType) {
    case stParagraph:
      Kind = &ParagraphStyles;
      break;
    case stCharecter:
      Kind = &CharStyles;
      break;
    case stNumbering:
      Kind = &NumrStyles;
      break;
    case stTable:
      Kind = &TableStyles;
      break;
    case stLinked:
      break;
  }
  // A stLinked style has no kind map, so Kind is null for it; it is still found by id and name.
  if (Kind) {
    if (Kind->count(Id)) return;
    (*Kind)[Id] = S;
  }
  if (S->DefaultStyle && !DefaultStyles.count(S->StyleType)) DefaultStyles[S->StyleType] = S;
}

bool TkvWordStyles::StyleExists(const std::string& AStyleID) const {
  return Styles.count(AStyleID) || ParagraphStyles.count(AStyleID) || CharStyles.count(AStyleID) ||
         NumrStyles.count(AStyleID);
}

TkvStyle* TkvWordStyles::Find(const std::string& AStyleID) const {
  auto It = Styles.find(AStyleID);
  return It == Styles.end() ? nullptr : It->second;
}

// ---------------------------------------------------------------- numbering records

std::unique_ptr<TkvNumberLevel> TkvNumberLevel::Clone() const {
  auto R = std::make_unique<TkvNumberLevel>();
  if (ParagraphProperties) R->ParagraphProperties = ParagraphProperties->Clone();
  if (RunProperties) R->RunProperties = RunProperties->Clone();
  R->NumberFormat = NumberFormat;
  R->LevelValue = LevelValue;
  R->LevelText = LevelText;
  R->HAlignment = HAlignment;
  R->LevelPlaceHolder = LevelPlaceHolder;
  R->StartValue = StartValue;
  return R;
}

// LinkedStyle is a borrowed pointer into a style table, so it is looked up again by id in
// AMediator's styles instead of being copied. The styles of that mediator must be filled before
// its numbers are cloned, or the link is not set.
std::unique_ptr<TkvNumber> TkvNumber::Clone(const TkvDocumentMediator* AMediator) const {
  auto R = std::make_unique<TkvNumber>(NumberID);
  R->DependentID = DependentID;
  R->NumberDefinitionType = NumberDefinitionType;
  R->NumberType = NumberType;
  for (const auto& [I, L] : NumberingLevels)
    if (L) R->NumberingLevels[I] = L->Clone();
  if (LinkedStyle && AMediator && AMediator->WordStyles)
    R->LinkedStyle = AMediator->WordStyles->Find(LinkedStyle->StyleID);
  return R;
}

// The first definition of a level stays and a later one for the same index is destroyed.
void TkvNumber::AddNumberingLevel(int32_t AIndex, std::unique_ptr<TkvNumberLevel> ALevel) {
  if (!ALevel || NumberingLevels.count(AIndex)) return;
  NumberingLevels[AIndex] = std::move(ALevel);
}

// Null means that this record does not define the level. For a concrete list that is a normal
// answer: GetNumberLevel then goes on to the abstract definition, and CounterId takes it to mean
// that the level is not overridden.
TkvNumberLevel* TkvNumber::GetNumberingLevel(int32_t AIndex) const {
  auto It = NumberingLevels.find(AIndex);
  return It == NumberingLevels.end() ? nullptr : It->second.get();
}

namespace {
// The two numbers are joined without a separator, which stays unambiguous because levels run from
// 0 to 8 and take one digit: list 12 at level 3 gives "123", and the last character is the level.
// ApplyNumbering clamps the level to that range before counting.
std::string CounterKey(int32_t AListId, int32_t ALevel) {
  return std::to_string(AListId) + std::to_string(ALevel);
}
}  // namespace

bool TkvNumberStateManager::LevelAlreadyExists(int32_t AListId, int32_t ALevel) const {
  return NumberState.count(CounterKey(AListId, ALevel)) != 0;
}

// A result of -1 does not prove that the counter is missing: a level that starts at 0 holds -1
// after a restart. LevelAlreadyExists is the test that tells the two apart.
int32_t TkvNumberStateManager::GetLevelCurrentVal(int32_t AListId, int32_t ALevel) const {
  auto It = NumberState.find(CounterKey(AListId, ALevel));
  return It == NumberState.end() ? -1 : It->second.CurrentVal;
}

int32_t TkvNumberStateManager::GetLevelStartVal(int32_t AListId, int32_t ALevel) const {
  auto It = NumberState.find(CounterKey(AListId, ALevel));
  return It == NumberState.end() ? -1 : It->second.StartVal;
}

// Changes a counter that exists and does nothing otherwise, so a restart never creates a counter
// for a level that has not been used. The overload with AStart is the one that creates.
void TkvNumberStateManager::UpdateLevelCurrentVal(int32_t AListId, int32_t ALevel, int32_t AValue) {
  auto It = NumberState.find(CounterKey(AListId, ALevel));
  if (It != NumberState.end()) It->second.CurrentVal = AValue;
}

// try_emplace leaves an existing entry alone, so the start value recorded when the counter was
// created remains the one later restarts go back to; only the current value changes on each call.
void TkvNumberStateManager::UpdateLevelCurrentVal(int32_t AListId, int32_t ALevel, int32_t AStart,
                                                  int32_t AValue) {
  auto [It, New] =
      NumberState.try_emplace(CounterKey(AListId, ALevel), TkvLevelInfo{AStart, AStart});
  It->second.CurrentVal = AValue;
}

// ---------------------------------------------------------------- merge rules

void TkvStylePropertyUpdater::UpdateParaProp(TkvParagraphProperties* T,
                                             const TkvParagraphProperties* F) {
  // Lays F over T, field by field, and leaves T's value where F states nothing. RunProperties are
  // not touched here, which is why callers pair this call with UpdateRunProp. A null on either
  // side is accepted and changes nothing, so callers need not test for missing records.
  if (!T || !F) return;
  // Alignment only when the later record states it, so a paragraph of a centred style
  // stays centred unless it says otherwise.
  if (F->IsExplicitlySet(espAlignment)) T->SetHAlignment(F->GetHAlignment());
  auto Copy = [](int32_t& To, int32_t From) {
    if (From != kUnset) To = From;
  };
  Copy(T->SpaceAfter, F->SpaceAfter);
  Copy(T->SpaceBefore, F->SpaceBefore);
  Copy(T->LineSpacing, F->LineSpacing);
  Copy(T->FirstLineIndent, F->FirstLineIndent);
  Copy(T->LeftIndent, F->LeftIndent);
  Copy(T->RightIndent, F->RightIndent);
  Copy(T->Hanging, F->Hanging);
  // srAuto counts as "not stated": an earlier exact or minimum rule survives a later record that
  // has srAuto.
  if (F->LineSpacingRule != srAuto) T->LineSpacingRule = F->LineSpacingRule;
  // List and level only where the later record gives them: a style that states only its
  // level keeps the list of the style it is based on.
  if (F->NumberLevel != -1 || F->IsExplicitlySet(espListLevel)) {
    T->NumberLevel = F->NumberLevel;
    if (F->IsExplicitlySet(espListLevel))
      T->ExplicitlySetParaProperties |= uint16_t(1u << espListLevel);
  }
  if (F->NumberID != -1 || F->IsExplicitlySet(espListId)) {
    T->NumberID = F->NumberID;
    if (F->IsExplicitlySet(espListId)) T->ExplicitlySetParaProperties |= uint16_t(1u << espListId);
  }
  // This flag can only be switched on by a merge. A false value is taken as silence and keeps what
  // an earlier record set.
  if (F->ContextualSpace) T->ContextualSpace = true;
  if (F->BiDi >= 0) T->BiDi = F->BiDi;
  // A break stated off ("0") takes away the break of an earlier record.
  if (F->IsExplicitlySet(kPageBreakBeforeStated))
    T->PageBreakBefore = F->PageBreakBefore;
  else if (F->PageBreakBefore)
    T->PageBreakBefore = true;
  MergeParaBorder(T->ParaBorder, F->ParaBorder.get());
  if (F->ShadeApplied) {
    T->ShadingColor = F->ShadingColor;
    T->ShadeApplied = true;
  }
  // Tab stops add up along the chain instead of replacing each other: a style with two stops and a
  // paragraph with one give three. They are cloned, so the target holds copies of its own.
  if (F->HasTabs()) {
    auto& Tabs = T->GetTabs();
    for (const auto& Tab : const_cast<TkvParagraphProperties*>(F)->GetTabs())
      Tabs.push_back(Tab->Clone());
  }
}

// Lays F over T for character formatting. Properties with an explicit flag can be switched on and
// off, and the flag is carried along so that the next merge still sees the value as stated. For
// the others a neutral value, such as an empty font name or an InterCharSpace of 0, means "not
// stated". StyleID and RunBorder are not merged; ApplyPropertiesToRun takes them from the run
// itself.
void TkvStylePropertyUpdater::UpdateRunProp(TkvRunProperties* T, const TkvRunProperties* F) {
  if (!T || !F) return;
  if (F->TextAlignment != taBaseline) T->TextAlignment = F->TextAlignment;
  if (F->IsExplicitlySet(esvTextColor)) {
    if (!T->Brush) T->Brush = std::make_unique<TkvBrush>();
    if (F->Brush) T->Brush->Color = F->Brush->Color;
    T->SetExplicitly(esvTextColor);
  }
  if (!F->GetFontName().empty()) T->SetFontName(F->GetFontName());
  if (!F->CS.empty()) T->CS = F->CS;
  if (!F->EastAsia.empty()) T->EastAsia = F->EastAsia;
  if (!F->ANSI.empty()) T->ANSI = F->ANSI;
  if (!F->ASCII.empty()) T->ASCII = F->ASCII;
  if (F->IsExplicitlySet(esvFontSize)) {
    T->FontSize = F->FontSize;
    T->SetExplicitly(esvFontSize);
  }
  if (F->InterCharSpace != 0) T->InterCharSpace = F->InterCharSpace;
  // Bold, italic, underline and strike-out only when the later record states them, so a
  // run of a bold character style stays bold.
  const std::pair<uint8_t, TkvFontStyle> Styles[] = {{esvBold, fsBold},
                                                     {esvItalic, fsItalic},
                                                     {esvStrikeOut, fsStrikeOut},
                                                     {esvUnderline, fsUnderline}};
  // Example: a bold style gives T fsBold, and a run that states bold off has the esvBold flag
  // without fsBold, so the style bit is removed. A run without the flag skips the step and stays
  // bold.
  for (const auto& [Flag, Style] : Styles) {
    if (!F->IsExplicitlySet(Flag)) continue;
    if (F->FontStyle.Contains(Style))
      T->FontStyle.Include(Style);
    else
      T->FontStyle.Exclude(Style);
    T->SetExplicitly(Flag);
  }
  if (F->IsHighLightColor) {
    T->SetHighLightColor(F->GetHighLightColor());
    T->IsHighLightColor = true;
  }
  // Character spacing, and the effects below, as the later record states them (a run's
  // spacing of 0 takes away its style's); a record that states nothing gives its spacing
  // when it has one.
  if (F->IsExplicitlySet(esvCharacterSpacing) || F->WordSpace != 0) {
    T->WordSpace = F->WordSpace;
    if (F->IsExplicitlySet(esvCharacterSpacing)) T->SetExplicitly(esvCharacterSpacing);
  }
  const std::pair<uint8_t, bool TkvRunProperties::*> Effects[] = {
      {esvDoubleStrikeOut, &TkvRunProperties::DoubleStrikeOut},
      {esvEmboss, &TkvRunProperties::Emboss},
      {esvEngrave, &TkvRunProperties::Engrave}};
  // Either the explicit flag or a true value is enough to copy the field. A plain false without
  // the flag is silence, so an earlier effect remains.
  for (const auto& [Flag, Field] : Effects) {
    if (!F->IsExplicitlySet(Flag) && !(F->*Field)) continue;
    T->*Field = F->*Field;
    if (F->IsExplicitlySet(Flag)) T->SetExplicitly(Flag);
  }
  if (F->Caps) T->Caps = true;
  if (F->IsExplicitlySet(esvHidden)) {
    T->Hidden = F->Hidden;
    T->SetExplicitly(esvHidden);
  }
}

// Lays F over T for table-wide settings. Width and its type travel together, as do the floating
// flag and its anchors and positions, since one half is meaningless without the other. The table
// style object and StyleName are left out, so ApplyTableStyle carries them over itself.
void TkvStylePropertyUpdater::UpdateTableProp(TkvTableProperties* T, const TkvTableProperties* F) {
  if (!T || !F) return;
  for (const auto& [Side, B] : F->borders) T->borders[Side] = B;
  if (F->ShadeApplied) T->SetFillColor(F->FillColor);
  MergeMargins(T->Margins, F->Margins);
  if (!F->StyleID.empty()) T->StyleID = F->StyleID;
  MergeRegions(T->Look, F->Look);
  if (!F->TableCaption.empty()) T->TableCaption = F->TableCaption;
  // haLeft is the unstated value here, so a later haLeft keeps an earlier centred or right
  // alignment.
  if (F->TableAlignment != haLeft) T->TableAlignment = F->TableAlignment;
  if (F->TableWidth != 0) {
    T->TableWidth = F->TableWidth;
    T->WidthType = F->WidthType;
  }
  if (F->Indent != 0) T->Indent = F->Indent;
  if (F->IsFloatingTable) {
    T->IsFloatingTable = true;
    T->HorizontalAnchor = F->HorizontalAnchor;
    T->VerticalAnchor = F->VerticalAnchor;
    T->XPos = F->XPos;
    T->YPos = F->YPos;
  }
}

void TkvStylePropertyUpdater::UpdateTableRowProp(TkvTableRowProperties* T,
                                                 const TkvTableRowProperties* F) {
  // Height and cell spacing are copied together with their rules, and only when above 0, so a
  // record without a height cannot change how an earlier height is read. CantSplit and IsHeader
  // can be switched on but not off.
  if (!T || !F) return;
  if (F->Height > 0) {
    T->Height = F->Height;
    T->HeightSpacingRule = F->HeightSpacingRule;
  }
  if (F->CantSplit) T->CantSplit = true;
  if (F->GridBefore > 0) T->GridBefore = F->GridBefore;
  if (F->GridAfter > 0) T->GridAfter = F->GridAfter;
  if (F->TableRowAlignment != haLeft) T->TableRowAlignment = F->TableRowAlignment;
  if (F->CellSpacing > 0) {
    T->CellSpacing = F->CellSpacing;
    T->CellSpacingRule = F->CellSpacingRule;
  }
  if (F->IsHeader) T->IsHeader = true;
  MergeRegions(T->CNFStyles, F->CNFStyles);
}

void TkvStylePropertyUpdater::UpdateTableCellProp(TkvTableCellProperties* T,
                                                  const TkvTableCellProperties* F) {
  // Neutral values (width 0, vaTop, a GridSpan of 1 and so on) count as unstated. CNFStyles are
  // merged as well, and that matters: ApplyTableStyle replaces a cell's properties with the merged
  // record, and the region marks must survive for the cell's next paragraph.
  if (!T || !F) return;
  if (F->Width != 0) {
    T->Width = F->Width;
    T->WidthType = F->WidthType;
  }
  if (F->TextDirection != tdLeftToRight) T->TextDirection = F->TextDirection;
  if (F->CellVerticalAlignment != vaTop) T->CellVerticalAlignment = F->CellVerticalAlignment;
  if (F->VMergeCells != mcoNone) T->VMergeCells = F->VMergeCells;
  if (F->GridSpan != 1) T->GridSpan = F->GridSpan;
  if (F->FitWidth) T->FitWidth = true;
  if (F->Nowrap) T->Nowrap = true;
  MergeRegions(T->CNFStyles, F->CNFStyles);
  if (F->ShadeApplied) T->SetFillColor(F->FillColor);
  MergeMargins(T->CellMargins, F->CellMargins);
  for (const auto& [Side, B] : F->borders)
    if (B) T->borders[Side] = B->Clone();
}

void TkvStylePropertyUpdater::UpdateTableStyle(TkvTableStyle* T, const TkvTableStyle* F) {
  // F is null when a style in the chain is not a table style; the step then adds nothing.
  if (!T || !F) return;
  if (F->TableProperties) {
    if (!T->TableProperties) T->TableProperties = std::make_unique<TkvTableProperties>();
    UpdateTableProp(T->TableProperties.get(), F->TableProperties.get());
  }
  if (F->TableRowProperties) {
    if (!T->TableRowProperties) T->TableRowProperties = std::make_unique<TkvTableRowProperties>();
    UpdateTableRowProp(T->TableRowProperties.get(), F->TableRowProperties.get());
  }
  if (F->TableCellProperties) {
    if (!T->TableCellProperties)
      T->TableCellProperties = std::make_unique<TkvTableCellProperties>();
    UpdateTableCellProp(T->TableCellProperties.get(), F->TableCellProperties.get());
  }
  // A region is replaced as a whole, not merged: if the base style gives its first row shading and
  // the derived style gives that row only bold, the result has bold and no shading from the base.
  for (const auto& [Region, C] : F->ConditionalStyles) {
    auto N = std::make_unique<TkvConditionalTableStyle>();
    if (C->ParagraphProperties) N->ParagraphProperties = C->ParagraphProperties->Clone();
    if (C->RunProperties) N->RunProperties = C->RunProperties->Clone();
    if (C->TableCellProperties) N->TableCellProperties = C->TableCellProperties->Clone();
    if (C->TableRowProperties) N->TableRowProperties = C->TableRowProperties->Clone();
    if (C->TableProperties) N->TableProperties = C->TableProperties->Clone();
    T->ConditionalStyles[Region] = std::move(N);
  }
}

// ---------------------------------------------------------------- style chains

void TkvStylePropertyUpdater::UpdateStyles(TkvStyle* ATarget, TkvStyle* AStyle, int32_t ADepth) {
  // Root first: collect the chain, stopping where it comes back to a style already in it.
  std::vector<TkvStyle*> Chain;
  // With A based on B and B on C, Chain becomes A, B, C and is merged backwards, so C is laid down
  // first and A has the last word. In a cycle of A and B the walk stops on meeting A again and
  // merges B, then A. If the limit cuts a chain, the styles farthest from AStyle are the ones left
  // out.
  std::set<TkvStyle*> Seen;
  for (TkvStyle* S = AStyle;
       S && !Seen.count(S) && ADepth + static_cast<int32_t>(Chain.size()) < kMaxChain;
       S = S->BasedOn.empty() ? nullptr : FWordStyles->Find(S->BasedOn)) {
    Seen.insert(S);
    Chain.push_back(S);
  }
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
    TkvStyle* S = *It;
    UpdateParaProp(ATarget->ParagraphProperties.get(), S->ParagraphProperties.get());
    UpdateRunProp(ATarget->RunProperties.get(), S->RunProperties.get());
    if (auto* TT = dynamic_cast<TkvTableStyle*>(ATarget))
      UpdateTableStyle(TT, dynamic_cast<TkvTableStyle*>(S));
  }
}

// Returns the style with its based-on chain merged in, looked up by id or, when the id is empty,
// by name. The result belongs to the style and is built on first use only, so later edits to the
// style or its bases do not show in it. The copy has only its id and the merged paragraph and run
// records.
TkvStyle* TkvStylePropertyUpdater::ConstructStyles(const std::string& AStyleID,
                                                   const std::string& AStyleName) {
  std::string Id = AStyleID;
  if (Id.empty()) {
    auto It = FWordStyles->StyleNameToIDMapper.find(AStyleName);
    if (It != FWordStyles->StyleNameToIDMapper.end()) Id = It->second;
  }
  if (Id.empty()) return nullptr;
  TkvStyle* S = FWordStyles->Find(Id);
  if (!S) return nullptr;
  if (!S->ConstructedStyle) {
    auto C = std::make_unique<TkvStyle>(Id);
    C->ParagraphProperties = std::make_unique<TkvParagraphProperties>();
    C->RunProperties = std::make_unique<TkvRunProperties>();
    TkvStyle* Raw = C.get();
    S->ConstructedStyle = std::move(C);
    UpdateStyles(Raw, S, 0);
  }
  return S->ConstructedStyle.get();
}

// The table counterpart of ConstructStyles: the copy also collects table, row, cell and
// conditional parts. An id that belongs to a style of another kind gives null, which
// ApplyTableStyle treats as having no table style.
TkvTableStyle* TkvStylePropertyUpdater::ConstructTableStyle(const std::string& AStyleID) {
  if (AStyleID.empty()) return nullptr;
  auto* S = dynamic_cast<TkvTableStyle*>(FWordStyles->Find(AStyleID));
  if (!S) return nullptr;
  if (!S->ConstructedStyle) {
    auto C = std::make_unique<TkvTableStyle>(AStyleID);
    C->ParagraphProperties = std::make_unique<TkvParagraphProperties>();
    C->RunProperties = std::make_unique<TkvRunProperties>();
    C->TableProperties = std::make_unique<TkvTableProperties>();
    TkvTableStyle* Raw = C.get();
    S->ConstructedStyle = std::move(C);
    UpdateStyles(Raw, S, 0);
  }
  return static_cast<TkvTableStyle*>(S->ConstructedStyle.get());
}

// ---------------------------------------------------------------- tables

bool TkvStylePropertyUpdater::UpdateParaPropFromTable(
    TkvTableRegions ARegion, TkvParagraphProperties* AAcc, TkvTable* ATable,
    TkvTableRowProperties* ARowProps, TkvTableCell* ACell, TkvTableCellProperties* ACellAcc,
    TkvTableStyle* AStyle) {
  // A region's formatting applies only if three things agree: the table's Look switches the region
  // on, the style defines it, and the row or the cell is marked as lying in it. The result tells
  // whether it was applied.
  if (!ATable || !ATable->TableProperties || !AStyle) return false;
  auto L = ATable->TableProperties->Look.find(ARegion);
  if (L == ATable->TableProperties->Look.end() || !L->second) return false;
  auto C = AStyle->ConditionalStyles.find(ARegion);
  if (C == AStyle->ConditionalStyles.end() || !C->second) return false;
  auto Marked = [&](const TkvRegionFlags& F) {
    auto It = F.find(ARegion);
    return It != F.end() && It->second;
  };
  const bool RowMarked = ARowProps && Marked(ARowProps->CNFStyles);
  const bool CellMarked = ACellAcc && ACell && ACell->TableCellProperties &&
                          Marked(ACell->TableCellProperties->CNFStyles);
  if (!RowMarked && !CellMarked) return false;
  UpdateParaProp(AAcc, C->second->ParagraphProperties.get());
  UpdateRunProp(AAcc->RunProperties.get(), C->second->RunProperties.get());
  const bool CellUpdated =
      ACell && ACell->TableCellProperties && ACell->TableCellProperties->IsPropertyUpdated;
  // Cell formatting is collected only until the cell has been finished once. Paragraph and run
  // formatting is merged on each call, because each paragraph brings a new accumulator.
  if (ACellAcc && !CellUpdated && C->second->TableCellProperties)
    UpdateTableCellProp(ACellAcc, C->second->TableCellProperties.get());
  return true;
}

// Gives the paragraph accumulator the table style's formatting and, as a side effect, writes
// resolved properties back to the table and the cell. It runs for each paragraph inside the table,
// so both write-backs must bear repetition: the table's own values are laid over the style's
// again, and the cell is guarded by IsPropertyUpdated.
void TkvStylePropertyUpdater::ApplyTableStyle(TkvParagraphProperties* AAcc, TkvTable* ATable,
                                              TkvTableRow* ARow, TkvTableCell* ACell) {
  TkvTableProperties* TP = ATable->TableProperties.get();
  if (!TP) return;
  if (TP->StyleID.empty()) {
    auto It = FWordStyles->StyleNameToIDMapper.find(TP->StyleName);
    if (It != FWordStyles->StyleNameToIDMapper.end()) TP->StyleID = It->second;
  }
  if (TP->StyleID.empty()) return;
  auto CellAcc = std::make_unique<TkvTableCellProperties>();
  if (!FWordStyles->StyleExists(TP->StyleID)) return;
  TkvTableStyle* C = ConstructTableStyle(TP->StyleID);
  if (!C) return;  // a style of another kind ends the step
  auto NewTP = std::make_unique<TkvTableProperties>();
  UpdateTableProp(NewTP.get(), C->TableProperties.get());
  UpdateTableProp(NewTP.get(), TP);
  // These two are not covered by UpdateTableProp and have to be taken now: the move below destroys
  // the record TP points to, so TP must not be used after it.
  NewTP->SetTableStyle(TP->GetTableStyle());
  NewTP->StyleName = TP->StyleName;
  ATable->TableProperties = std::move(NewTP);
  UpdateParaProp(AAcc, C->ParagraphProperties.get());
  UpdateRunProp(AAcc->RunProperties.get(), C->RunProperties.get());
  // The order of the enum is the order of precedence: regions are laid on from trBandedColumns to
  // trBottomRight, and where two set the same property the later one wins.
  for (int R = trBandedColumns; R <= trBottomRight; ++R)
    UpdateParaPropFromTable(static_cast<TkvTableRegions>(R), AAcc, ATable,
                            ARow ? ARow->TableRowProperties.get() : nullptr, ACell, CellAcc.get(),
                            C);
  if (!ACell) return;
  // CellAcc holds the regions' cell formatting, and the cell's own values go on top before it
  // replaces them. For a cell with three paragraphs this happens at the first one; the other two
  // find the flag set and drop their CellAcc.
  if (!ACell->TableCellProperties || !ACell->TableCellProperties->IsPropertyUpdated) {
    UpdateTableCellProp(CellAcc.get(), ACell->TableCellProperties.get());
    ACell->TableCellProperties = std::move(CellAcc);
  }
  if (ACell->TableCellProperties) ACell->TableCellProperties->IsPropertyUpdated = true;
}

// ---------------------------------------------------------------- numbering

TkvNumberLevel* TkvStylePropertyUpdater::GetNumberLevel(TkvNumber* AList, int32_t ALevel,
                                                        TkvDocumentMediator* AMediator) {
  // Finds the definition of a level in the order concrete list, its abstract definition, then the
  // list named by the abstract definition's linked style, where the search starts over. If list 5
  // defines nothing and its abstract definition links to a style in list 7, list 7 is asked next.
  // The result is borrowed from the list that holds it, and null means no definition was found.
  // AMediator must not be null.
  std::set<TkvNumber*> Visited;
  // A linked style that leads back to a list already visited ends the walk.
  for (int32_t Step = 0; AList && Step < kMaxChain; ++Step) {
    if (!Visited.insert(AList).second) return nullptr;
    if (TkvNumberLevel* L = AList->GetNumberingLevel(ALevel)) return L;
    auto A = AMediator->AbstractNumbers.find(AList->DependentID);
    if (A == AMediator->AbstractNumbers.end()) return nullptr;
    TkvNumber* Abs = A->second.get();
    if (TkvNumberLevel* L = Abs->GetNumberingLevel(ALevel)) return L;
    if (!Abs->LinkedStyle || !Abs->LinkedStyle->ParagraphProperties) return nullptr;
    const int32_t Id = Abs->LinkedStyle->ParagraphProperties->NumberID;
    auto C = AMediator->ConcreteNumbers.find(Id);
    if (Id == -1 || C == AMediator->ConcreteNumbers.end()) return nullptr;
    AList = C->second.get();
  }
  return nullptr;
}

namespace {

// The decimal text is plain ASCII, so widening it character by character is exact.
std::u16string Digits(int64_t V) {
  const std::string S = std::to_string(V);
  return std::u16string(S.begin(), S.end());
}

// "one" -> "first", "twenty" -> "twentieth": the ordinal of the last word of a number.
std::u16string OrdinalWords(std::u16string W) {
  // Only the part after the last blank or hyphen changes: "twenty-one" splits into "twenty-" and
  // "one" and gives "twenty-first", while "forty" is taken whole and becomes "fortieth".
  const size_t Start = W.find_last_of(u" -") == std::u16string::npos ? 0 : W.find_last_of(u" -") + 1;
  std::u16string Last = W.substr(Start);
  W.resize(Start);
  static const std::pair<const char16_t*, const char16_t*> kIrregular[] = {
      {u"one", u"first"}, {u"two", u"second"},  {u"three", u"third"}, {u"five", u"fifth"},
      {u"eight", u"eighth"}, {u"nine", u"ninth"}, {u"twelve", u"twelfth"}};
  // The irregular table is in lower case, so a capital first letter is lowered for the comparison
  // and put back at the end: "Three" gives "Third".
  const bool Capital = !Last.empty() && Last[0] >= u'A' && Last[0] <= u'Z';
  if (Capital) Last[0] = static_cast<char16_t>(Last[0] - u'A' + u'a');
  bool Done = false;
  for (const auto& [From, To] : kIrregular)
    if (Last == From) {
      Last = To;
      Done = true;
      break;
    }
  if (!Done && !Last.empty() && Last.back() == u'y') {
    Last.back() = u'i';
    Last += u"eth";
  } else if (!Done) {
    Last += u"th";
  }
  if (Capital) Last[0] = static_cast<char16_t>(Last[0] - u'a' + u'A');
  return W + Last;
}

}  // namespace

// Writes a counter value in the given number format. Values a format cannot express, such as 0 as
// a letter or negative ordinals, fall back to digits, so an odd start value in a document still
// shows a number.
std::u16string FormatListCounter(TkvNumFmt Fmt, int32_t V) {
  // Letters repeat one letter per 26 and roman numerals add an M per thousand: past these
  // bounds a number from the file would make text of megabytes, so it is written in digits.
  constexpr int32_t kMaxLetters = 26 * 64, kMaxRoman = 40000;
  switch (Fmt) {
    case nfDecimal:
      return Digits(V);
    case nfDecimalZero:
      return V >= 0 && V < 10 ? u"0" + Digits(V) : Digits(V);
    case nfLowerLetter:
    case nfUpperLetter:
      if (V < 1 || V > kMaxLetters) return Digits(V);
      // NumberToLetters counts from 0 and list counters from 1, hence V - 1.
      return NumberToLetters(V - 1, Fmt == nfUpperLetter);
    case nfLowerRoman:
    case nfUpperRoman:
      if (V < 0 || V > kMaxRoman) return Digits(V);
      return IntToRoman(V, Fmt == nfUpperRoman);
    case nfCardinalText:
      return V < 0 ? Digits(V) : NumberToWords(V);
    case nfOrdinal: {
      if (V < 0) return Digits(V);
      // The last two digits are tested before the last one, because 11 to 13 take "th" whatever
      // their last digit: 112 gives "112th", while 21 gives "21st" and 103 gives "103rd".
      const int32_t Tens = V % 100, Units = V % 10;
      const char16_t* Suffix = Tens >= 11 && Tens <= 13 ? u"th"
                               : Units == 1             ? u"st"
                               : Units == 2             ? u"nd"
                               : Units == 3             ? u"rd"
                                                        : u"th";
      return Digits(V) + Suffix;
    }
    case nfOrdinalText: {
      if (V < 1) return V == 0 ? u"Zeroth" : Digits(V);
      const std::u16string W = NumberToWords(V);
      // If the words come back blank, digits are used, so that no bare ending is written.
      return W.find_first_not_of(u' ') == std::u16string::npos ? Digits(V) : OrdinalWords(W);
    }
    default:
      // Formats without a case here, nfBullet and nfNone among them, show no number.
      // ApplyNumbering still counts an nfNone level even though its text is empty.
      return u"";
  }
}

// Picks the id under which a level is counted. The 1 in -1 - DependentID is needed for abstract
// definition 0, which would otherwise share the value 0 with a concrete list: 0 becomes -1 and 3
// becomes -4. Two lists on abstract definition 3 thus continue one count, unless one of them
// defines the level itself.
int32_t TkvStylePropertyUpdater::CounterId(TkvNumber* AList, int32_t ALevel, int32_t AListId,
                                           TkvDocumentMediator* AMediator) {
  // Lists that share an abstract definition count on together, level by level; a list
  // that overrides a level (a restart) counts that level on its own.
  if (!AList || !AMediator || AList->NumberID != AListId || AList->GetNumberingLevel(ALevel) ||
      AList->DependentID < 0 || !AMediator->AbstractNumbers.count(AList->DependentID))
    return AListId;
  // Abstract ids are kept apart from concrete ones by their sign.
  return -1 - AList->DependentID;
}

void TkvStylePropertyUpdater::RestartDeeperLevels(TkvNumber* AList, int32_t AListId,
                                                  int32_t ALevel, TkvDocumentMediator* AMediator) {
  // A number at a level restarts every deeper level of its list, as Word counts: whatever
  // list the paragraph before belonged to, and in every list that shares the abstract
  // definition (their shared counters and the levels they override).
  auto Restart = [&](int32_t Id, int32_t L) {
    // The counter is set one below its start, because the next number adds 1 before it is shown: a
    // start of 1 is stored as 0 and the next item reads 1. SatSub keeps a start at the smallest
    // integer from wrapping round.
    if (FStateManager.LevelAlreadyExists(Id, L))
      FStateManager.UpdateLevelCurrentVal(Id, L, SatSub(FStateManager.GetLevelStartVal(Id, L), 1));
  };
  for (int32_t L = 8; L > ALevel; --L) Restart(AListId, L);
  const bool Shared = AList && AMediator && AList->NumberID == AListId &&
                      AList->DependentID >= 0 &&
                      AMediator->AbstractNumbers.count(AList->DependentID);
  if (!Shared) return;
  for (int32_t L = 8; L > ALevel; --L) Restart(-1 - AList->DependentID, L);
  // FOwnCounters lists, for each abstract definition, the list and level pairs that count on their
  // own and so are not reached through the shared id. An entry is removed once restarted;
  // ApplyNumbering puts it back when that level counts again.
  auto Own = FOwnCounters.find(AList->DependentID);
  if (Own == FOwnCounters.end()) return;
  for (auto It = Own->second.begin(); It != Own->second.end();) {
    if (It->second > ALevel) {
      Restart(It->first, It->second);
      It = Own->second.erase(It);
    } else {
      ++It;
    }
  }
}

// Expands a level text such as "%1.%2" for the level at ALevel, counted from 0. Tokens of upper
// levels become their current numbers and the level's own token becomes "%s", which ApplyNumbering
// fills in once the new value is known. At level 1, with level 0 standing at 2, the result is
// "2.%s". Tokens for deeper levels and "%0" leave nothing behind.
std::u16string TkvStylePropertyUpdater::GetPlaceHolderText(const std::u16string& ALevelText,
                                                           int32_t AListId, int32_t ALevel,
                                                           TkvNumber* AList,
                                                           TkvDocumentMediator* AMediator) {
  std::u16string R;
  const size_t N = ALevelText.size();
  size_t I = 0;
  while (I < N) {
    const char16_t C = ALevelText[I];
    if (C != u'%') {
      R += C;
      ++I;
      continue;
    }
    size_t J = I + 1;
    int64_t V = 0;
    // At most nine digits are read, so the value stays far within range however long the digit
    // string is; digits after that are treated as ordinary text.
    while (J < N && ALevelText[J] >= u'0' && ALevelText[J] <= u'9' && J - I < 10)
      V = V * 10 + (ALevelText[J++] - u'0');
    if (J == I + 1) {
      I += 2;  // "%" and the character after it are dropped
      continue;
    }
    I = J;
    // Tokens count levels from 1, the lists from 0.
    const int64_t Index = V - 1;
    if (Index >= 0 && Index < ALevel) {
      int32_t Value;
      const int32_t Lvl = static_cast<int32_t>(Index);
      TkvNumberLevel* L = GetNumberLevel(AList, Lvl, AMediator);
      int32_t Counter = CounterId(AList, Lvl, AListId, AMediator);
      // A level the list overrides but has not counted yet shows the count of the abstract
      // definition it shares ("2.1" under the second chapter, not "1.1").
      if (!FStateManager.LevelAlreadyExists(Counter, Lvl) && Counter == AListId && AList &&
          AMediator && AList->DependentID >= 0 &&
          FStateManager.LevelAlreadyExists(-1 - AList->DependentID, Lvl))
        Counter = -1 - AList->DependentID;
      if (FStateManager.LevelAlreadyExists(Counter, Lvl)) {
        // After a restart the counter stands one below its start, and the larger of the two hides
        // that: with a start of 1 and a current value of 0 the upper level reads 1.
        Value = std::max(FStateManager.GetLevelCurrentVal(Counter, Lvl),
                         FStateManager.GetLevelStartVal(Counter, Lvl));
      } else {
        // Nothing has been counted at the upper level yet, so it shows the value it would start
        // with.
        Value = L ? L->StartValue : 0;
      }
      // An upper level's number is written in that level's own format ("1.a.i"); a level
      // that shows no number of its own (a bullet, none) gives its value in digits.
      const TkvNumFmt Fmt =
          L && L->NumberFormat != nfBullet && L->NumberFormat != nfNone ? L->NumberFormat
                                                                        : nfDecimal;
      R += FormatListCounter(Fmt, Value);
    } else if (Index == ALevel) {
      R += u"%s";
    }
  }
  return R;
}


// Finds the paragraph's list and level, counts on, and inserts the number as a run at the front.
// The returned record holds the level's paragraph formatting, or is null if there is none; the
// caller merges it below the paragraph's own settings. Each numbered call moves the counter, so
// resolving a paragraph twice also counts it twice.
std::unique_ptr<TkvParagraphProperties> TkvStylePropertyUpdater::ApplyNumbering(
    TkvParagraph* AParagraph, TkvParagraphProperties* AOwn, TkvParagraphProperties* AAcc,
    TkvDocumentMediator* AMediator) {
  int32_t ListId = -1, Level = -1;
  bool Numbered = false;
  if (AOwn && AOwn->NumberID != -1 && AOwn->NumberLevel != -1) {
    ListId = AOwn->NumberID;
    Level = AOwn->NumberLevel;
    Numbered = true;
  } else if (AOwn && AOwn->NumberID != -1) {
    // A list without a level: level 0, or the style's level in the same list. A list the
    // document does not hold (numId 0) takes the number away, the style's too.
    if (AMediator->ConcreteNumbers.count(AOwn->NumberID)) {
      ListId = AOwn->NumberID;
      TkvStyle* PS = AOwn->StyleID.empty() ? nullptr : ConstructStyles(AOwn->StyleID, "");
      const TkvParagraphProperties* SP = PS ? PS->ParagraphProperties.get() : nullptr;
      Level = SP && SP->NumberID == ListId && SP->NumberLevel != -1 ? SP->NumberLevel : 0;
      Numbered = true;
    }
  } else if (AOwn && !AOwn->StyleID.empty() && FWordStyles->ParagraphStyles.count(AOwn->StyleID)) {
    // The style's list and level as its based-on chain gives them: a heading style that
    // states only its level takes the list of the style it is based on.
    TkvStyle* PS = ConstructStyles(AOwn->StyleID, "");
    const TkvParagraphProperties* SP = PS ? PS->ParagraphProperties.get() : nullptr;
    if (SP && SP->NumberID != -1 && AMediator->ConcreteNumbers.count(SP->NumberID)) {
      ListId = SP->NumberID;
      // A level the paragraph states goes before the style's.
      const bool OwnLevel = AOwn->NumberLevel != -1;
      Level = OwnLevel ? AOwn->NumberLevel : SP->NumberLevel;
      TkvNumber* Concrete = AMediator->ConcreteNumbers[ListId].get();
      // A level that names this style decides the level, first in the concrete list and then in
      // the abstract definition, unless the paragraph states a level itself.
      for (const auto& [Idx, L] : Concrete->NumberingLevels)
        if (!OwnLevel && L->StyleID == AOwn->StyleID) {
          Level = Idx;
          Numbered = true;
          break;
        }
      auto A = AMediator->AbstractNumbers.find(Concrete->DependentID);
      if (A != AMediator->AbstractNumbers.end()) {
        TkvNumber* Abs = A->second.get();
        const TkvParagraphProperties* LP =
            Abs->LinkedStyle ? Abs->LinkedStyle->ParagraphProperties.get() : nullptr;
        if (LP && LP->NumberID != -1 && AMediator->AbstractNumbers.count(LP->NumberID)) {
          ListId = LP->NumberID;
          Numbered = true;
        } else {
          for (const auto& [Idx, L] : Abs->NumberingLevels)
            if (!OwnLevel && L->StyleID == AOwn->StyleID) {
              Level = Idx;
              Numbered = true;
              break;
            }
        }
      }
      if (Level < 0) Level = 0;
      // A list named by the style is numbered even when no level names the style.
      Numbered = true;
    }
  }
  // An empty paragraph shows no number. It also leaves before any counter is touched, so the item
  // after it takes the next number without a gap.
  if (AParagraph->GetCount() == 0) Numbered = false;
  auto* Tag = dynamic_cast<TkvparagraphTag*>(AParagraph->Tag.get());
  if (!Tag) {
    AParagraph->Tag = std::make_unique<TkvparagraphTag>(AParagraph);
    Tag = static_cast<TkvparagraphTag*>(AParagraph->Tag.get());
  }
  Tag->IsNumParagraph = Numbered;
  // A number run from an earlier pass is taken out and deleted here; without that, resolving again
  // would put a second number in front of the first.
  if (TkvDocItem* Old = Tag->RemoveNumberRun()) delete Old;
  Tag->NeedRecalculation = true;
  Tag->ItemsBroken = false;
  if (!Numbered) return nullptr;
  // Word lists have nine levels. Both the counter keys and the loops in RestartDeeperLevels rely
  // on the range 0 to 8.
  Level = std::clamp(Level, 0, 8);
  auto C = AMediator->ConcreteNumbers.find(ListId);
  TkvNumber* Concrete = C != AMediator->ConcreteNumbers.end() ? C->second.get() : nullptr;
  RestartDeeperLevels(Concrete, ListId, Level, AMediator);
  std::unique_ptr<TkvParagraphProperties> LevelProps;
  if (C != AMediator->ConcreteNumbers.end()) {
    TkvNumber* List = Concrete;
    if (TkvNumberLevel* L = GetNumberLevel(List, Level, AMediator)) {
      Tag->NumberAlignment = L->HAlignment;
      if (L->ParagraphProperties) {
        LevelProps = std::make_unique<TkvParagraphProperties>();
        // The level may name a paragraph style; that style goes in first, so the indents the level
        // states itself win over it.
        if (TkvStyle* S = ConstructStyles(L->ParagraphProperties->StyleID, "")) {
          L->ParagraphProperties->SetStyle(S);
          UpdateParaProp(LevelProps.get(), S->ParagraphProperties.get());
        }
        UpdateParaProp(LevelProps.get(), L->ParagraphProperties.get());
      }
      // The number run.
      auto RP = std::make_unique<TkvRunProperties>();
      // The number's look is built from the general to the specific: document defaults, the
      // formatting gathered from the styles, the paragraph mark's own run properties, and last the
      // level's. A bold paragraph mark therefore makes the number bold unless the level states
      // otherwise.
      UpdateRunProp(RP.get(), FWordStyles->DocDefaultRunProperty.get());
      UpdateRunProp(RP.get(), AAcc->RunProperties.get());
      if (AOwn) UpdateRunProp(RP.get(), AOwn->RunProperties.get());
      UpdateRunProp(RP.get(), L->RunProperties.get());
      if (RP->FontSize == kUnset) RP->FontSize = 10;
      auto Font = std::make_unique<TkvFont>();
      Font->Name = RP->GetFontName().empty() ? "Times New Roman" : RP->GetFontName();
      Font->Size = RP->FontSize;
      Font->Style = RP->FontStyle;
      RP->SetFont(std::move(Font));
      std::u16string Text;
      std::u16string LevelText = L->LevelText;
      // The marker is part of the stored text and must be removed before the text is used, or it
      // would end up in the number run.
      const bool NoTab = !LevelText.empty() && LevelText.back() == kNoTabAfterNumber;
      if (NoTab) LevelText.pop_back();
      if (L->NumberFormat == nfBullet) {
        Text = LevelText;
      } else if (L->NumberFormat >= nfDecimal && L->NumberFormat <= nfNone) {
        L->LevelPlaceHolder = GetPlaceHolderText(LevelText, ListId, Level, List, AMediator);
        const int32_t Id = CounterId(List, Level, ListId, AMediator);
        // Counters saturate: a level that starts at the largest number stays there.
        int32_t V;
        // An existing counter goes on by one. Without a counter, the start value is used, except
        // right after a deeper paragraph of the same list: the start then counts as taken, and a
        // start of 1 gives 2.
        if (FStateManager.LevelAlreadyExists(Id, Level))
          V = SatAdd(FStateManager.GetLevelCurrentVal(Id, Level), 1);
        else if (FStateManager.PrevNumberId == ListId && FStateManager.PrevNumberLevel > Level)
          V = SatAdd(L->StartValue, 1);
        else
          V = L->StartValue;
        Text = L->LevelPlaceHolder;
        // "%s" gives way to the number in this level's format: "2.%s" with a value of 3 in decimal
        // reads "2.3". A level text without its own token is left as it is.
        const size_t P = Text.find(u"%s");
        if (P != std::u16string::npos) Text.replace(P, 2, FormatListCounter(L->NumberFormat, V));
        // The counter is stored after the text has been built. If the id is the list's own and not
        // the shared one, the pair is also noted in FOwnCounters, so that a number at a higher
        // level in any list of the same abstract definition can restart it.
        FStateManager.UpdateLevelCurrentVal(Id, Level, L->StartValue, V);
        if (Id == ListId && List && List->DependentID >= 0)
          FOwnCounters[List->DependentID].insert({Id, Level});
        // The upper levels this number stands under count as used at the value they showed
        // ("1.1" implies a "1."): a later number at such a level goes on from there, whatever
        // list came between.
        for (int32_t U = 0; U < Level; ++U) {
          // Example: a document opens with an item at level 1, both levels starting at 1, and
          // shows "1.1". Level 0 is then recorded as standing at 1, so the next item at level 0
          // reads 2.
          const int32_t UId = CounterId(List, U, ListId, AMediator);
          if (FStateManager.LevelAlreadyExists(UId, U)) continue;
          const bool Shares = UId == ListId && List && List->DependentID >= 0;
          if (Shares && FStateManager.LevelAlreadyExists(-1 - List->DependentID, U)) continue;
          const TkvNumberLevel* UL = GetNumberLevel(List, U, AMediator);
          if (!UL || UL->NumberFormat == nfBullet) continue;
          FStateManager.UpdateLevelCurrentVal(UId, U, UL->StartValue, UL->StartValue);
          if (Shares) FOwnCounters[List->DependentID].insert({UId, U});
        }
      }
      auto* Run = new TkvRun();
      Run->RunProperties = std::move(RP);
      // The text item takes a borrowed pointer to the run's properties, so RP has to be moved into
      // the run before the item is created.
      auto* Item = new TkvTextitem(Text, Run->RunProperties.get());
      Item->Tag = std::make_unique<TkvTextItemTag>(Item);
      Run->Add(Item);
      // After a tab the text starts at its indent or the next stop (the layout places the
      // label); after a blank or nothing it runs on from the number.
      Tag->NumberInText = NoTab;
      AParagraph->Insert(0, Run);
      Tag->IsNumRunAdded = true;
    }
  }
  // Stored last, because the choice of the value above needs the list and level of the paragraph
  // before.
  FStateManager.PrevNumberId = ListId;
  FStateManager.PrevNumberLevel = Level;
  return LevelProps;
}

void TkvStylePropertyUpdater::TabAfterUnhungNumber(TkvParagraph* AParagraph,
                                                   const TkvParagraphProperties* AFinal) {
  // A left number followed by a tab in a paragraph without a hanging indent: Word's tab
  // goes on to the next tab stop after the number (an explicit one, else the next default
  // stop), as a tab in the text would ("1.  GENERAL", never "1.GENERAL"). The number run
  // ends with that tab and the text runs on from it.
  auto* Tag = dynamic_cast<TkvparagraphTag*>(AParagraph->Tag.get());
  // An unset, zero or negative Hanging all count as no hanging indent. AFinal must already include
  // the paragraph's own settings, since these can add or remove the indent.
  if (!Tag || !Tag->IsNumRunAdded || Tag->NumberInText || Tag->NumberAlignment != haLeft ||
      !AFinal || (AFinal->Hanging != kUnset && AFinal->Hanging > 0) || AParagraph->GetCount() == 0)
    return;
  // ApplyNumbering inserted the number run at index 0, so the tab lands directly behind the
  // number. NumberInText is then set so that the text is treated as running on from the number.
  auto* Run = dynamic_cast<TkvRun*>(AParagraph->GetItem(0));
  if (!Run) return;
  Run->Add(new TkvBreak(btTab));
  Tag->NumberInText = true;
}

// ---------------------------------------------------------------- resolution

void TkvStylePropertyUpdater::ApplyStyleHierarchy(TkvParagraph* AParagraph,
                                                  TkvDocumentMediator* AMediator, TkvTable* ATable,
                                                  TkvTableRow* ARow, TkvTableCell* ACell) {
  // Entry point for one paragraph. The layers go from weakest to strongest: document defaults, the
  // default paragraph style, table style, paragraph style, list level, own settings. ATable, ARow
  // and ACell may be null for a paragraph outside a table.
  if (!AParagraph || !AMediator) return;
  TkvParagraphProperties* Own = AParagraph->ParagraphProperties.get();
  auto Acc = std::make_unique<TkvParagraphProperties>();
  // Whatever fails below, the paragraph leaves with final records.
  auto Finish = [&] {
    TkvParagraphProperties* A = Acc.get();
    if (Own) A->StyleID = Own->StyleID;
    A->DefaultTabStop = AMediator->DefaultTabStop;
    // Unset lengths become 0 only now. During the merges kUnset is what distinguishes "not stated"
    // from a real 0, so doing this sooner would let a silent record erase earlier values.
    for (int32_t* V : {&A->SpaceBefore, &A->SpaceAfter, &A->FirstLineIndent, &A->LeftIndent,
                       &A->RightIndent, &A->Hanging, &A->LineSpacing})
      if (*V == kUnset) *V = 0;
    if (Own && FWordStyles->StyleExists(Own->StyleID))
      Own->StyleName = FWordStyles->Find(Own->StyleID) ? FWordStyles->Find(Own->StyleID)->StyleName
                                                       : Own->StyleName;
    // A paragraph formatted like the one before is given the same record instead of a new one. The
    // style id, tab stop and zeros are filled in before the comparison because a shared record
    // must not be adjusted for a single paragraph.
    if (!FLastFinalParagraph || !FLastFinalParagraph->SameAs(*Acc))
      FLastFinalParagraph = std::move(Acc);
    AParagraph->ShareFinalParagraphProperties(FLastFinalParagraph);
    TkvParagraphProperties* Final = AParagraph->GetFinalParagraphProperties();
    // Catches the runs that have no final record yet, for instance because an exception cut the
    // pass short; a final record that is merely the run's own counts as none. Text items are
    // pointed at the final record in either case.
    auto Resolve = [&](TkvRun* R) {
      if (!R->GetFinalRunProperties() || R->GetFinalRunProperties() == R->RunProperties.get())
        ApplyPropertiesToRun(AMediator, Final, R);
      for (TkvDocItem* I : R->Items())
        if (auto* T = dynamic_cast<TkvTextitem*>(I)) T->RunProperties = R->GetFinalRunProperties();
    };
    for (TkvDocItem* I : AParagraph->Items()) {
      if (auto* R = dynamic_cast<TkvRun*>(I))
        Resolve(R);
      else if (auto* F = dynamic_cast<TkvField*>(I))
        for (TkvRun* FR : F->Result()) Resolve(FR);
    }
  };
  try {
    TkvWordStyles& WS = *FWordStyles;
    UpdateParaProp(Acc.get(), WS.DocDefaultParagraphProperty.get());
    if (WS.DocDefaultParagraphProperty)
      UpdateRunProp(Acc->RunProperties.get(), WS.DocDefaultParagraphProperty->RunProperties.get());
    // The default paragraph style applies only to a paragraph that names no style by id or name.
    // One that does gets its defaults through the based-on chain of that style.
    auto Def = WS.DefaultStyles.find(stParagraph);
    if ((!Own || (Own->StyleID.empty() && Own->StyleName.empty())) &&
        Def != WS.DefaultStyles.end()) {
      UpdateParaProp(Acc.get(), Def->second->ParagraphProperties.get());
      UpdateRunProp(Acc->RunProperties.get(), Def->second->RunProperties.get());
    }
    if (ATable) {
      try {
        ApplyTableStyle(Acc.get(), ATable, ARow, ACell);
      } catch (const std::exception&) {
        // The table step ends at its first failure; resolution goes on.
      }
    }
    if (Own) {
      if (TkvStyle* S = ConstructStyles(Own->StyleID, Own->StyleName)) {
        // The paragraph is linked to the flattened copy, not to the style as it was read.
        Own->SetStyle(S);
        UpdateParaProp(Acc.get(), S->ParagraphProperties.get());
        UpdateRunProp(Acc->RunProperties.get(), S->RunProperties.get());
      }
    }
    // Numbering comes after the styles, because the number run takes its look from what Acc has
    // gathered. It comes before the paragraph's own settings so that these win: with a left indent
    // of 10 from the style and 36 from the level, a paragraph that states none gets 36, and one
    // that states 20 keeps 20.
    std::unique_ptr<TkvParagraphProperties> LevelProps =
        ApplyNumbering(AParagraph, Own, Acc.get(), AMediator);
    UpdateParaProp(Acc.get(), LevelProps.get());
    if (Own) UpdateParaProp(Acc.get(), Own);
    // Needs the finished Hanging value from the merge above, and has to precede the run loop
    // below, which also resolves the number run.
    TabAfterUnhungNumber(AParagraph, Acc.get());
    if (AParagraph->GetCount() == 0) {
      UpdateRunProp(Acc->RunProperties.get(), WS.DocDefaultRunProperty.get());
      for (TkvStyleType K : {stParagraph, stCharecter}) {
        auto D = WS.DefaultStyles.find(K);
        if (D != WS.DefaultStyles.end())
          UpdateRunProp(Acc->RunProperties.get(), D->second->RunProperties.get());
      }
      // The paragraph's own run properties are those of its mark: they format the mark
      // (the line of an empty paragraph, and a list number), never the paragraph's runs.
      if (Own) UpdateRunProp(Acc->RunProperties.get(), Own->RunProperties.get());
    } else {
      // A field holds its visible text in runs of its own, so these are resolved as well.
      for (TkvDocItem* I : AParagraph->Items()) {
        if (auto* R = dynamic_cast<TkvRun*>(I))
          ApplyPropertiesToRun(AMediator, Acc.get(), R);
        else if (auto* F = dynamic_cast<TkvField*>(I))
          for (TkvRun* FR : F->Result()) ApplyPropertiesToRun(AMediator, Acc.get(), FR);
      }
    }
  } catch (const std::exception&) {
    // Keep what was merged so far.
  }
  // Stands outside the try block, so a failed merge also ends with shared, fully set records.
  Finish();
}

// Builds a run's final record in the order document defaults, default character style, paragraph
// formatting, the run's character style, its own properties. The run and its text items then point
// to the result, which is returned as a borrowed pointer; a null run gives null.
TkvRunProperties* TkvStylePropertyUpdater::ApplyPropertiesToRun(TkvDocumentMediator* AMediator,
                                                                TkvParagraphProperties* AAcc,
                                                                TkvRun* ARun) {
  if (!ARun) return nullptr;
  TkvWordStyles& WS = *FWordStyles;
  auto R = std::make_unique<TkvRunProperties>();
  UpdateRunProp(R.get(), WS.DocDefaultRunProperty.get());
  const TkvRunProperties* Own = ARun->RunProperties.get();
  // The default character style is used only when the run names no style, and it goes in below the
  // paragraph's formatting, so a paragraph style's font wins over it.
  auto Def = WS.DefaultStyles.find(stCharecter);
  if ((!Own || Own->StyleID.empty()) && Def != WS.DefaultStyles.end())
    UpdateRunProp(R.get(), Def->second->RunProperties.get());
  if (AAcc) UpdateRunProp(R.get(), AAcc->RunProperties.get());
  if (Own && !Own->StyleID.empty())
    if (TkvStyle* S = ConstructStyles(Own->StyleID, Own->StyleName))
      UpdateRunProp(R.get(), S->RunProperties.get());
  UpdateRunProp(R.get(), Own);
  if (Own) {
    R->StyleID = Own->StyleID;
    // A run that states nothing about hidden text keeps what its styles say; readers that
    // state nothing at all keep the run's own flag.
    if (!R->IsExplicitlySet(esvHidden)) R->Hidden = Own->Hidden;
    if (Own->RunBorder) R->RunBorder = Own->RunBorder->Clone();
  }
  // This is a pointer into the mediator, not a copy, so the mediator has to outlive the final run
  // records.
  if (AMediator) R->FontPool = &AMediator->GDIFontPool;
  if (R->FontSize == kUnset) R->FontSize = 10;
  const std::string Name = R->GetFontName();
  // The pool key is made of name and size, without bold or italic. That is enough because only the
  // name is read back from a pooled font; size and style are set from R.
  const std::string Key = Name.empty() ? "defaultFont" : Name + std::to_string(R->FontSize);
  auto Font = std::make_unique<TkvFont>();
  Font->Size = R->FontSize;
  Font->Style = R->FontStyle;
  if (AMediator) {
    auto It = AMediator->FontPool.find(Key);
    if (It != AMediator->FontPool.end()) {
      Font->Name = It->second->Name;
    } else {
      Font->Name = Name.empty() ? "Times New Roman" : Name;
      AMediator->FontPool[Key] = std::make_unique<TkvFont>(*Font);
    }
  } else {
    Font->Name = Name.empty() ? "Times New Roman" : Name;
  }
  R->SetFont(std::move(Font));
  if (!R->Brush) R->Brush = std::make_unique<TkvBrush>();
  // Consecutive runs with equal formatting share one record, which saves memory in long texts. All
  // fields, the font and brush included, are therefore set before this comparison.
  if (!FLastFinalRun || !FLastFinalRun->SameAs(*R)) FLastFinalRun = std::move(R);
  ARun->ShareFinalRunProperties(FLastFinalRun);
  TkvRunProperties* Final = ARun->GetFinalRunProperties();
  // Text items hold a plain pointer to their formatting and have to be moved on to the final
  // record. Items added to the run after this point are not covered.
  for (TkvDocItem* I : ARun->Items())
    if (auto* T = dynamic_cast<TkvTextitem*>(I)) T->RunProperties = Final;
  return Final;
}

}  // namespace vellumo::kvconv
