/*
 * Resolves style templates: named styles that define only some properties and take the others from
 * a chain of parents, nearest first. Links to the parent and to the next style exist twice, as ids
 * and as pointers; while the sheet loads only the ids are set, and UpdateReferences on the
 * collection then builds the pointers and child lists from them. Applying a template fills a style
 * with what the chain defines, leaving out properties marked as modified, and the UpdateModified
 * functions walk the same chains to rebuild those marks. The collection owns the templates, tracks
 * the one called "Normal", and supplies unique names and ids.
 */
#include "richtext/model/styles/QLStyleTemplates.h"

#include <algorithm>

#include "platform/rtl/Random.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

TQLStyle* SheetOf(const TQLStyleTemplate* T) {
  return T && T->Collection() ? T->Collection()->Owner() : nullptr;
}

// "heading 1" .. "heading 9".
bool IsHeadingName(const std::u16string& Name) {
  return Name.size() == 9 && Name.compare(0, 8, u"heading ") == 0 && Name[8] >= u'1' &&
         Name[8] <= u'9';
}

}  // namespace

TQLStyle* TQLSTFontInfo::GetQLStyle() const { return SheetOf(FOwner); }
TQLStyle* TQLSTParaInfo::GetQLStyle() const { return SheetOf(FOwner); }
TQLStyle* TQLSTListInfo::GetQLStyle() const { return SheetOf(FOwner); }

// ---------------------------------------------------------------------------------------
// Templates

TQLStyleTemplate::TQLStyleTemplate(TQLStyleTemplateCollection* Collection)
    : FCollection(Collection) {}

// Children are not destroyed with their parent. They become roots, and their parent id is cleared
// too, so that a later UpdateReferences does not look for an id that is gone.
TQLStyleTemplate::~TQLStyleTemplate() {
  LeaveParent();
  for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it) {
    (*it)->FParentId = -1;
    (*it)->FParent = nullptr;
  }
  FChildren.clear();
  if (!FCollection) return;
  if (FCollection->FNormalStyleTemplate == this) FCollection->FNormalStyleTemplate = nullptr;
  for (auto& t : FCollection->FItems) {
    if (!t || t.get() == this) continue;  // this template's own slot is empty by now
    // Reads FId rather than Id(), which would draw an id for a template that is about to vanish.
    // Without an id nothing can refer to it by number.
    if (FId > 0 && t->FNextId == FId) t->FNextId = -1;
    if (t->FNext == this) t->FNext = nullptr;
  }
}

// False while the sheet loads, when the template an id refers to may not have been read yet. The
// setters then store the id and leave the pointer null.
bool TQLStyleTemplate::Resolvable() const {
  TQLStyle* sheet = SheetOf(this);
  return sheet && !sheet->Loading;
}

void TQLStyleTemplate::Assign(const TQLStyleTemplate& S) {
  if (&S == this) return;
  FTextStyle.Assign(S.FTextStyle);
  FParaStyle.Assign(S.FParaStyle);
  // Ids identify templates only within one collection. For a copy between collections the links
  // stay out, and AssignStyleTemplates and MergeWith set them afterwards.
  if (FCollection && S.FCollection == FCollection) {
    FParentId = S.FParentId;
    FNextId = S.FNextId;
  }
  // The name goes before the kind, because SetKind corrects the kind by the current name. If a
  // template called "Normal" took over a text template "X" in the other order, the kind would be
  // forced to qlstkPara under the old name and stay so.
  SetName(S.FName);
  SetKind(S.FKind);
  QuickAccess = S.QuickAccess;
  ValidTextProperties = S.ValidTextProperties;
  ValidParaProperties = S.ValidParaProperties;
}

void TQLStyleTemplate::SetName(const std::u16string& Value) {
  if (Value == FName) return;
  // FNormalStyleTemplate caches the template with this name, so a rename has to release the cache
  // before FName changes and claim it after.
  if (FCollection && FName == u"Normal" && FCollection->FNormalStyleTemplate == this)
    FCollection->FNormalStyleTemplate = nullptr;
  FName = Value;
  if (FCollection && FName == u"Normal") FCollection->FNormalStyleTemplate = this;
  UpdateKind();
  // "Normal" is kept as a root: a parent set under the former name is dropped here, and
  // SetParentId turns down later ones.
  if (FName == u"Normal") SetParentId(-1);
}

void TQLStyleTemplate::SetKind(TQLStyleTemplateKind Value) {
  FKind = Value;
  UpdateKind();
}

// Certain names dictate the kind. "heading 3" always becomes qlstkParaText, while "caption" may be
// either paragraph kind and is changed only from qlstkText.
void TQLStyleTemplate::UpdateKind() {
  if (FName == u"Normal" && FKind != qlstkPara)
    FKind = qlstkPara;
  else if (FKind != qlstkParaText && IsHeadingName(FName))
    FKind = qlstkParaText;
  else if (FName == u"Hyperlink" && FKind != qlstkText)
    FKind = qlstkText;
  else if (FName == u"caption" && FKind == qlstkText)
    FKind = qlstkPara;
}

// An id is drawn at random on first request and then stays. Zero is replaced by 1, since the
// lookups treat ids of zero or less as "none". A draw that hits another template's id or a
// forbidden one is repeated.
TQLStyleTemplateId TQLStyleTemplate::Id() const {
  if (FId > 0) return FId;
  for (;;) {
    TQLStyleTemplateId id = static_cast<TQLStyleTemplateId>(RandomBelow(0x7FFFFFFF));
    if (id == 0) id = 1;
    // Held while the others are asked, so that a template drawing its own id meanwhile
    // sees this one instead of asking back without end.
    FId = id;
    bool taken = false;
    if (FCollection) {
      // Calling Id() instead of reading FId makes templates without an id draw theirs now, so a
      // later draw cannot collide unnoticed.
      for (const auto& t : FCollection->FItems)
        if (t.get() != this && t->Id() == id) {
          taken = true;
          break;
        }
      if (!taken && FCollection->FForbiddenIds && FCollection->FForbiddenIds->IndexOf(id) >= 0)
        taken = true;
    }
    if (!taken) return id;
  }
}

// Leaves FParentId alone, which lets UpdateReferences detach a template and link it again by the
// same id.
void TQLStyleTemplate::LeaveParent() {
  if (!FParent) return;
  auto& siblings = FParent->FChildren;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  FParent = nullptr;
}

// An id that matches no template stays stored with a null pointer. An unsuitable parent raises
// EQuilletError and leaves the template without a parent. Passing the id already held does
// nothing, so ids stored during loading are resolved by UpdateReferences, not by setting them
// again.
void TQLStyleTemplate::SetParentId(TQLStyleTemplateId Value) {
  if (FName == u"Normal") Value = -1;
  if (Value == FParentId) return;
  const bool resolvable = Resolvable();
  // Must run before FParent is overwritten, or the old parent would keep this template among its
  // children.
  if (resolvable && FParentId > 0) LeaveParent();
  FParentId = Value;
  FParent = nullptr;
  if (!resolvable || Value <= 0 || !FCollection) return;
  TQLStyleTemplate* parent = FCollection->FindItemById(Value);
  if (!parent) return;
  FParent = parent;
  // Needs no removal from the parent's child list, because the template is added there only after
  // both checks have passed.
  auto undo = [&](const char* Message) {
    FParent = nullptr;
    FParentId = -1;
    throw EQuilletError(Message);
  };
  // Text templates inherit only from text templates; qlstkPara and qlstkParaText may be mixed.
  if ((FKind == qlstkText) != (parent->FKind == qlstkText))
    undo("Wrong kind of StyleTemplate parent");
  // The chain of the new parent includes that parent, so choosing oneself is caught as well. If A
  // is the parent of B and A is given B, the chain of B is B, A, and A is found in it.
  if (IsAncestorFor(parent)) undo("Circular references in StyleTemplates are not allowed");
  if (std::find(parent->FChildren.begin(), parent->FChildren.end(), this) ==
      parent->FChildren.end())
    parent->FChildren.push_back(this);
}

// Unlike the parent, the next style has no kind or circularity check: it is a single link that is
// not walked as a chain, and a template may name itself.
void TQLStyleTemplate::SetNextId(TQLStyleTemplateId Value) {
  if (Value == FNextId) return;
  FNextId = Value;
  FNext = nullptr;
  if (Resolvable() && Value > 0 && FCollection) FNext = FCollection->FindItemById(Value);
}

// Rebuilds the pointers from the stored ids. Leaving the parent first, and testing for a duplicate
// before adding, lets it run repeatedly without listing a child twice.
void TQLStyleTemplate::UpdateReferences() {
  LeaveParent();
  if (!FCollection) return;
  if (FParentId > 0)
    if (TQLStyleTemplate* p = FCollection->FindItemById(FParentId)) {
      FParent = p;
      if (std::find(p->FChildren.begin(), p->FChildren.end(), this) == p->FChildren.end())
        p->FChildren.push_back(this);
    }
  if (FNextId > 0) FNext = FCollection->FindItemById(FNextId);
}

// T comes first, then its parents up to the root; null gives an empty chain. The walk stops at the
// first template it meets again, so a loop of parents still yields a finite list.
std::vector<const TQLStyleTemplate*> TQLStyleTemplate::Chain(const TQLStyleTemplate* T) {
  std::vector<const TQLStyleTemplate*> chain;
  for (; T; T = T->FParent) {
    if (std::find(chain.begin(), chain.end(), T) != chain.end()) break;
    chain.push_back(T);
  }
  return chain;
}

// A template counts as its own ancestor, which SetParentId and AssignToStrings rely on.
bool TQLStyleTemplate::IsAncestorFor(const TQLStyleTemplate* StyleTemplate) const {
  for (const TQLStyleTemplate* t : Chain(StyleTemplate))
    if (t == this) return true;
  return false;
}

// The template's own name counts too.
bool TQLStyleTemplate::IsInheritedFrom(const std::u16string& Name) const {
  for (const TQLStyleTemplate* t : Chain(this))
    if (t->FName == Name) return true;
  return false;
}

namespace {

// Copies to Style, for the properties of S, the values of the nearest template of the chain
// that defines them; with Reset, what no template defines comes from a default style.
TQLFontInfoProperties ApplyTextChain(const std::vector<const TQLStyleTemplate*>& Chain,
                                     TCustomQLFontInfo& Style, TQLFontInfoProperties S,
                                     bool Reset) {
  TQLFontInfoProperties assigned;
  for (const TQLStyleTemplate* c : Chain) {
    // Here * is intersection. With S = {a, b}, a child defining {a} and a parent defining {a, b},
    // the child supplies a and the parent only b.
    TQLFontInfoProperties p = S * (c->ValidTextProperties - assigned);
    if (p.Empty()) continue;
    Style.AssignSelectedProperties(c->TextStyle(), p);
    assigned += p;
  }
  if (Reset) {
    TQLFontInfoProperties p = S - assigned;
    if (!p.Empty()) {
      const TFontInfo defaults;
      Style.AssignSelectedProperties(defaults, p);
      assigned += p;
    }
  }
  return assigned;
}

}  // namespace

// Values come from T's chain first, then from the paragraph template's chain, then from a default
// style. Properties that a TFontInfo marks as modified are left out of all three, so direct
// formatting survives.
void TQLStyleTemplate::ApplyToTextStyle(const TQLStyleTemplate* T, TCustomQLFontInfo& ATextStyle,
                                        const TQLStyleTemplate* ParaStyleTemplate) {
  TQLFontInfoProperties s = QLAllFontInfoProperties;
  auto* font = dynamic_cast<TFontInfo*>(&ATextStyle);
  if (font) {
    s -= font->ModifiedProperties;
    // A qlstkPara template is not recorded as the text's template, though its text properties are
    // still applied below.
    font->StyleTemplateId = (!T || T->FKind == qlstkPara) ? -1 : T->Id();
  }
  if (T) s -= ApplyTextChain(Chain(T), ATextStyle, s, false);
  // Reset is on, so this call also fills in the defaults and leaves s empty. If the paragraph
  // template is T itself, its chain has already been used.
  if (ParaStyleTemplate && ParaStyleTemplate != T && ParaStyleTemplate->FKind != qlstkText &&
      !s.Empty())
    s -= ApplyTextChain(Chain(ParaStyleTemplate), ATextStyle, s, true);
  if (!s.Empty()) ApplyTextChain({}, ATextStyle, s, true);
}

// A null T only clears the template id and keeps the formatting, whereas ApplyToTextStyle with
// null templates puts defaults into the unmodified properties.
void TQLStyleTemplate::ApplyToParaStyle(const TQLStyleTemplate* T, TCustomQLParaInfo& AParaStyle) {
  auto* para = dynamic_cast<TParaInfo*>(&AParaStyle);
  if (!T) {
    if (para) para->StyleTemplateId = -1;
    return;
  }
  TQLParaInfoProperties s = QLAllParaInfoProperties;
  if (para) {
    s -= para->ModifiedProperties;
    para->StyleTemplateId = T->Id();
  }
  TQLParaInfoProperties assigned;
  for (const TQLStyleTemplate* c : Chain(T)) {
    if (c->FKind == qlstkText) return;  // a text template ends the walk: no defaults either
    TQLParaInfoProperties p = s * (c->ValidParaProperties - assigned);
    if (p.Empty()) continue;
    AParaStyle.AssignSelectedProperties(c->FParaStyle, p);
    assigned += p;
  }
  TQLParaInfoProperties p = s - assigned;
  if (!p.Empty()) {
    const TParaInfo defaults;
    AParaStyle.AssignSelectedProperties(defaults, p);
  }
}

// Null means that no template of the chain defines tabs before the chain ends or reaches a text
// template. The tabs belong to the template, not to the caller.
const TQLTabInfos* TQLStyleTemplate::GetTabs(const TQLStyleTemplate* T) {
  for (const TQLStyleTemplate* c : Chain(T)) {
    if (c->FKind == qlstkText) return nullptr;
    if (c->ValidParaProperties.Has(qlpiTabs)) return &c->FParaStyle.Tabs();
  }
  return nullptr;
}

// Counterpart of ApplyToTextStyle: each property goes once to IncludeModifiedProperties, with the
// nearest template that defines it. What no visited template defines goes to
// IncludeModifiedProperties2.
void TQLStyleTemplate::UpdateModifiedTextStyleProperties(
    const TQLStyleTemplate* T, TFontInfo& ATextStyle, const TQLStyleTemplate* ParaStyleTemplate) {
  ATextStyle.ModifiedProperties = {};
  TQLFontInfoProperties possible = QLAllFontInfoProperties;
  // When true, the paragraph template is not consulted. The walk over T leaves it true if the last
  // template visited is not a text one, and false for a chain of text templates only.
  bool useParaTemplate = !T && !ParaStyleTemplate;
  auto walk = [&](const TQLStyleTemplate* Start, bool KindTest) {
    for (const TQLStyleTemplate* c : Chain(Start)) {
      if (possible.Empty()) break;
      // Has to be computed before the next line removes the same properties from possible.
      TQLFontInfoProperties cur = possible * c->ValidTextProperties;
      possible -= c->ValidTextProperties;
      ATextStyle.IncludeModifiedProperties(c->FTextStyle, cur);
      if (KindTest) useParaTemplate = c->FKind != qlstkText;
    }
  };
  if (T && T->FKind != qlstkPara) walk(T, true);
  if (!useParaTemplate && ParaStyleTemplate && ParaStyleTemplate != T && !possible.Empty())
    walk(ParaStyleTemplate, false);
  if (!possible.Empty()) ATextStyle.IncludeModifiedProperties2(possible);
}

// Works as the text version does, with one chain. Reaching a text template ends it early, as in
// ApplyToParaStyle, and the remaining properties stay unmarked.
void TQLStyleTemplate::UpdateModifiedParaStyleProperties(const TQLStyleTemplate* T,
                                                         TParaInfo& AParaStyle) {
  AParaStyle.ModifiedProperties = {};
  if (!T) {
    AParaStyle.IncludeModifiedProperties2(QLAllParaInfoProperties);
    return;
  }
  TQLParaInfoProperties possible = QLAllParaInfoProperties;
  for (const TQLStyleTemplate* c : Chain(T)) {
    if (possible.Empty()) break;
    if (c->FKind == qlstkText) return;
    TQLParaInfoProperties cur = possible * c->ValidParaProperties;
    possible -= c->ValidParaProperties;
    AParaStyle.IncludeModifiedProperties(c->FParaStyle, cur);
  }
  if (!possible.Empty()) AParaStyle.IncludeModifiedProperties2(possible);
}

// ---------------------------------------------------------------------------------------
// The collection

TQLStyleTemplateCollection::~TQLStyleTemplateCollection() { Clear(); }

// Goes through Delete from the end, so each destructor finds the remaining templates still in the
// list and can clear their references.
void TQLStyleTemplateCollection::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

TQLStyleTemplate& TQLStyleTemplateCollection::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[Index];
}

// The reference stays good as the list grows, because the list holds pointers to the templates.
// While the sheet loads the new template gets no name.
TQLStyleTemplate& TQLStyleTemplateCollection::Add() {
  FItems.push_back(std::make_unique<TQLStyleTemplate>(this));
  TQLStyleTemplate& t = *FItems.back();
  if (!(FOwner && FOwner->Loading)) {
    // Numbering starts over when the list was empty, so the first automatic name uses 1.
    if (Count() == 1) FNameCounter = 0;
    t.SetName(GetUniqueName(&t));
  }
  return t;
}

// The bare index expression is the range check; it raises EQLListError before anything changes.
void TQLStyleTemplateCollection::Delete(int32_t Index) {
  (*this)[Index];
  // The template is destroyed while still in the list, so that it can clear the references
  // of the others to it.
  FItems[Index].reset();
  FItems.erase(FItems.begin() + Index);
}

int32_t TQLStyleTemplateCollection::IndexOf(const TQLStyleTemplate* T) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[i].get() == T) return i;
  return -1;
}

// Compares UTF-16 units, so "Normal" comes before "heading 1". Indexes held elsewhere no longer
// match afterwards, but parent and next links do not depend on position.
void TQLStyleTemplateCollection::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
}

int32_t TQLStyleTemplateCollection::FindById(TQLStyleTemplateId Id) const {
  if (Id <= 0) return -1;
  // The null test matters while Delete runs, when the slot of the dying template is already empty.
  // Asking for Id() may draw ids for templates that have none.
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[i] && FItems[i]->Id() == Id) return i;
  return -1;
}

TQLStyleTemplate* TQLStyleTemplateCollection::FindItemById(TQLStyleTemplateId Id) const {
  int32_t i = FindById(Id);
  return i < 0 ? nullptr : FItems[i].get();
}

int32_t TQLStyleTemplateCollection::FindByName(const std::u16string& Name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[i] && FItems[i]->Name() == Name) return i;
  return -1;
}

TQLStyleTemplate* TQLStyleTemplateCollection::FindItemByName(const std::u16string& Name) const {
  int32_t i = FindByName(Name);
  return i < 0 ? nullptr : FItems[i].get();
}

std::u16string TQLStyleTemplateCollection::GetUniqueName(const TQLStyleTemplate* IgnoreItem) {
  // Starts over before the increment could overflow; numbers still in use are skipped by the loop.
  if (FNameCounter == INT32_MAX) FNameCounter = 0;
  for (;;) {
    ++FNameCounter;
    std::u16string name = DefStyleName;
    // The number replaces "%d", or is appended if there is none: with the counter at 2, "S%d" and
    // "S" both give "S3".
    size_t at = name.find(u"%d");
    std::string digits = std::to_string(FNameCounter);
    std::u16string number(digits.begin(), digits.end());
    if (at != std::u16string::npos)
      name.replace(at, 2, number);
    else
      name += number;
    bool used = false;
    for (const auto& t : FItems)
      if (t.get() != IgnoreItem && t->Name() == name) used = true;
    if (!used) return name;
  }
}

// Appends underscores until the name is free: if "A" and "A_" exist, "A" becomes "A__".
std::u16string TQLStyleTemplateCollection::MakeNameUnique(const std::u16string& Name) const {
  std::u16string name = Name;
  while (FindByName(name) >= 0) name += u'_';
  return name;
}

// Lists names with ids in collection order. Leaving out the excluded template and its descendants
// yields candidates that can become its parent without forming a circle.
std::vector<std::pair<std::u16string, TQLStyleTemplateId>>
TQLStyleTemplateCollection::AssignToStrings(std::initializer_list<TQLStyleTemplateKind> Kinds,
                                            const TQLStyleTemplate* ExcludeThisStyle) const {
  std::vector<std::pair<std::u16string, TQLStyleTemplateId>> out;
  for (const auto& t : FItems) {
    if (std::find(Kinds.begin(), Kinds.end(), t->Kind()) == Kinds.end()) continue;
    if (ExcludeThisStyle &&
        (t.get() == ExcludeThisStyle || ExcludeThisStyle->IsAncestorFor(t.get())))
      continue;
    out.emplace_back(t->Name(), t->Id());
  }
  return out;
}

void TQLStyleTemplateCollection::AssignStyleTemplates(const TQLStyleTemplateCollection& Source,
                                                      bool CopyIds) {
  if (&Source == this) return;
  Clear();
  for (const auto& s : Source.FItems) Add().Assign(*s);
  // All templates exist by now, and copied ids are set for the whole list before any link. The
  // next loop looks targets up by id, and a parent may stand later in the list than its child.
  for (int32_t i = 0; i < Count(); ++i) {
    const TQLStyleTemplate& s = *Source.FItems[i];
    if (CopyIds) FItems[i]->FId = s.Id();
  }
  for (int32_t i = 0; i < Count(); ++i) {
    const TQLStyleTemplate& s = *Source.FItems[i];
    TQLStyleTemplate& t = *FItems[i];
    if (CopyIds) {
      t.SetParentId(s.FParentId);
      t.SetNextId(s.FNextId);
      continue;
    }
    // With new ids the source's numbers mean nothing here, so the link goes by position: a parent
    // at index 2 in the source is the template at index 2 here.
    if (s.FParent) {
      int32_t p = Source.IndexOf(s.FParent);
      if (p >= 0) t.SetParentId(FItems[p]->Id());
    }
    if (s.FNext) {
      int32_t n = Source.IndexOf(s.FNext);
      if (n >= 0) t.SetNextId(FItems[n]->Id());
    }
  }
}

void TQLStyleTemplateCollection::ClearTextFormat(TCustomQLFontInfo& ATextStyle) const {
  ATextStyle.StyleTemplateId = -1;
  if (auto* font = dynamic_cast<TFontInfo*>(&ATextStyle)) {
    // Emptied first, because ApplyToTextStyle skips modified properties and would otherwise keep
    // the formatting to be cleared.
    font->ModifiedProperties = {};
    // Text of a link falls back to the "Hyperlink" template rather than to plain text; a null
    // result leaves the paragraph template and the defaults.
    const TQLStyleTemplate* link = font->Jump ? FindItemByName(u"Hyperlink") : nullptr;
    TQLStyleTemplate::ApplyToTextStyle(link, ATextStyle, FindItemById(font->ParaStyleTemplateId));
  } else {
    ATextStyle.Reset();
  }
}

void TQLStyleTemplateCollection::ClearParaFormat(TCustomQLParaInfo& AParaStyle) const {
  if (auto* para = dynamic_cast<TParaInfo*>(&AParaStyle)) para->ModifiedProperties = {};
  if (FNormalStyleTemplate) {
    TQLStyleTemplate::ApplyToParaStyle(FNormalStyleTemplate, AParaStyle);
    // ApplyToParaStyle records the id only in a TParaInfo, so it is set here for other paragraph
    // styles as well.
    AParaStyle.StyleTemplateId = FNormalStyleTemplate->Id();
  } else {
    AParaStyle.Reset();
    AParaStyle.StyleTemplateId = -1;
  }
}

void TQLStyleTemplateCollection::ConvertToDifferentUnits(TQLStyleUnits NewUnits) {
  for (auto& t : FItems) {
    t->FTextStyle.ConvertToDifferentUnits(NewUnits);
    t->FParaStyle.ConvertToDifferentUnits(NewUnits);
  }
}

// Templates are matched by name, and one already present keeps its own formatting and links. Map
// receives, for each template of Value in order, its index here: merging A, B into a list holding
// only B gives 1, 0.
void TQLStyleTemplateCollection::MergeWith(const TQLStyleTemplateCollection& Value,
                                           TQLIntegerList* Map) {
  if (Map) Map->Clear();
  std::vector<std::pair<const TQLStyleTemplate*, TQLStyleTemplate*>> added;
  for (const auto& s : Value.FItems) {
    int32_t i = FindByName(s->Name());
    if (i < 0) {
      TQLStyleTemplate& t = Add();
      t.Assign(*s);
      added.emplace_back(s.get(), &t);
      i = Count() - 1;
    }
    if (Map) Map->Add(i);
  }
  // Links wait until all templates are in, since a parent may follow its child in Value. They are
  // found by name, so a new template can attach to one that was here before.
  for (auto [s, t] : added) {
    if (s->FParent)
      if (TQLStyleTemplate* p = FindItemByName(s->FParent->Name())) t->SetParentId(p->Id());
    if (s->FNext)
      if (TQLStyleTemplate* n = FindItemByName(s->FNext->Name())) t->SetNextId(n->Id());
  }
}

// Needed once loading is over, when the templates have their ids but no pointers.
void TQLStyleTemplateCollection::UpdateReferences() {
  for (auto& t : FItems) t->UpdateReferences();
}

// Created on first use; until then Id() has no forbidden ids to check. Entries affect later draws
// only, not ids already given.
TQLIntegerList& TQLStyleTemplateCollection::ForbiddenIds() {
  if (!FForbiddenIds) FForbiddenIds = std::make_unique<TQLIntegerList>();
  return *FForbiddenIds;
}

}  // namespace vellumo::rtf
