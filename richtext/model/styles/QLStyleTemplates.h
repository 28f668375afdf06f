// Style templates: named, inheritable sets of text and paragraph properties. A template
// defines some properties (its valid sets) and inherits the rest from its parent; applying it
// to a text or paragraph style copies, for every property the style has not changed by hand,
// the value of the nearest template that defines it, else the default. The collection finds
// templates by id and name, makes unique names and ids, merges and copies collections.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "richtext/model/styles/QLListStyles.h"
#include "richtext/model/styles/QLParaStyles.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

using TQLStyleTemplateId = int32_t;
enum TQLStyleTemplateKind : uint8_t { qlstkParaText, qlstkPara, qlstkText };

class TQLStyleTemplate;
class TQLStyleTemplateCollection;

// The styles a template holds: they answer for the sheet of the template's collection.
class TQLSTFontInfo : public TCustomQLFontInfo {
 public:
  explicit TQLSTFontInfo(TQLStyleTemplate* Owner) : FOwner(Owner) {}
  TQLStyle* GetQLStyle() const override;

 private:
  TQLStyleTemplate* FOwner;
};

class TQLSTParaInfo : public TCustomQLParaInfo {
 public:
  explicit TQLSTParaInfo(TQLStyleTemplate* Owner) : FOwner(Owner) {}
  TQLStyle* GetQLStyle() const override;

 private:
  TQLStyleTemplate* FOwner;
};

class TQLSTListInfo : public TQLListInfo {
 public:
  explicit TQLSTListInfo(TQLStyleTemplate* Owner) : FOwner(Owner) {}
  TQLStyle* GetQLStyle() const override;

 private:
  TQLStyleTemplate* FOwner;
};

class TQLStyleTemplate {
 public:
  // Collection adds the template through its Add.
  explicit TQLStyleTemplate(TQLStyleTemplateCollection* Collection);
  ~TQLStyleTemplate();
  TQLStyleTemplate(const TQLStyleTemplate&) = delete;
  TQLStyleTemplate& operator=(const TQLStyleTemplate&) = delete;

  void Assign(const TQLStyleTemplate& Source);
  TQLStyleTemplateCollection* Collection() const { return FCollection; }

  const std::u16string& Name() const { return FName; }
  // "Normal" becomes the collection's normal template (of kind qlstkPara, without parent).
  void SetName(const std::u16string& Value);
  // The id, drawn at random (unique in the collection, not forbidden) on first use.
  TQLStyleTemplateId Id() const;
  TQLStyleTemplateId StoredId() const { return FId; }
  void SetStoredId(TQLStyleTemplateId Value) { FId = Value; }
  // The kind as stored, without the kind rules of the name (for loaders).
  void SetStoredKind(TQLStyleTemplateKind Value) { FKind = Value; }
  TQLStyleTemplateId ParentId() const { return FParentId; }
  // Raises EQuilletError for a parent of the wrong kind or one that would close a cycle;
  // the template is then left without parent.
  void SetParentId(TQLStyleTemplateId Value);
  TQLStyleTemplateId NextId() const { return FNextId; }
  void SetNextId(TQLStyleTemplateId Value);
  TQLStyleTemplateKind Kind() const { return FKind; }
  void SetKind(TQLStyleTemplateKind Value);
  TQLStyleTemplate* Parent() const { return FParent; }
  TQLStyleTemplate* Next() const { return FNext; }
  const std::vector<TQLStyleTemplate*>& Children() const { return FChildren; }
  TQLSTFontInfo& TextStyle() { return FTextStyle; }
  const TQLSTFontInfo& TextStyle() const { return FTextStyle; }
  TQLSTParaInfo& ParaStyle() { return FParaStyle; }
  const TQLSTParaInfo& ParaStyle() const { return FParaStyle; }
  TQLSTListInfo& ListStyle() { return FListStyle; }

  void UpdateReferences();
  // This template is StyleTemplate or one of its ancestors.
  bool IsAncestorFor(const TQLStyleTemplate* StyleTemplate) const;
  // This template or an ancestor is named Name.
  bool IsInheritedFrom(const std::u16string& Name) const;

  // The template T (null: none) applied to a style; properties changed by hand stay.
  static void ApplyToTextStyle(const TQLStyleTemplate* T, TCustomQLFontInfo& ATextStyle,
                               const TQLStyleTemplate* ParaStyleTemplate);
  static void ApplyToParaStyle(const TQLStyleTemplate* T, TCustomQLParaInfo& AParaStyle);
  // The tab stops the template gives (its own or an ancestor's); null for none.
  static const TQLTabInfos* GetTabs(const TQLStyleTemplate* T);
  // Recomputes which properties of the style differ from what the template gives.
  static void UpdateModifiedTextStyleProperties(const TQLStyleTemplate* T, TFontInfo& ATextStyle,
                                                const TQLStyleTemplate* ParaStyleTemplate);
  static void UpdateModifiedParaStyleProperties(const TQLStyleTemplate* T, TParaInfo& AParaStyle);

  bool QuickAccess = true;
  TQLFontInfoProperties ValidTextProperties;
  TQLParaInfoProperties ValidParaProperties;

 private:
  friend class TQLStyleTemplateCollection;
  // References resolve at once unless the sheet is loading (or there is none).
  bool Resolvable() const;
  void UpdateKind();
  void LeaveParent();
  // T, its parent, ... ; a chain that comes back to a template already seen ends there.
  static std::vector<const TQLStyleTemplate*> Chain(const TQLStyleTemplate* T);

  TQLStyleTemplateCollection* FCollection;
  std::u16string FName;
  mutable TQLStyleTemplateId FId = 0;
  TQLStyleTemplateId FParentId = -1;
  TQLStyleTemplateId FNextId = -1;
  TQLSTFontInfo FTextStyle{this};
  TQLSTParaInfo FParaStyle{this};
  TQLSTListInfo FListStyle{this};
  TQLStyleTemplate* FParent = nullptr;
  TQLStyleTemplate* FNext = nullptr;
  std::vector<TQLStyleTemplate*> FChildren;
  TQLStyleTemplateKind FKind = qlstkParaText;
};

class TQLStyleTemplateCollection {
 public:
  explicit TQLStyleTemplateCollection(TQLStyle* Owner) : FOwner(Owner) {}
  ~TQLStyleTemplateCollection();
  TQLStyleTemplateCollection(const TQLStyleTemplateCollection&) = delete;
  TQLStyleTemplateCollection& operator=(const TQLStyleTemplateCollection&) = delete;

  TQLStyle* Owner() const { return FOwner; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EQLListError outside the collection.
  TQLStyleTemplate& operator[](int32_t Index) const;
  // A new template with a unique name.
  TQLStyleTemplate& Add();
  void Delete(int32_t Index);
  void Clear();
  int32_t IndexOf(const TQLStyleTemplate* T) const;
  void ResetNameCounter() { FNameCounter = 0; }
  // By name, case-sensitive.
  void Sort();
  int32_t FindById(TQLStyleTemplateId Id) const;
  TQLStyleTemplate* FindItemById(TQLStyleTemplateId Id) const;
  int32_t FindByName(const std::u16string& Name) const;
  TQLStyleTemplate* FindItemByName(const std::u16string& Name) const;
  // "Style 1", "Style 2", ... (DefStyleName with the counter) not used by another template.
  std::u16string GetUniqueName(const TQLStyleTemplate* IgnoreItem);
  std::u16string MakeNameUnique(const std::u16string& Name) const;
  // Names (with ids) of the templates of the given kinds; with ExcludeThisStyle, only the
  // templates that could be its parent.
  std::vector<std::pair<std::u16string, TQLStyleTemplateId>> AssignToStrings(
      std::initializer_list<TQLStyleTemplateKind> Kinds,
      const TQLStyleTemplate* ExcludeThisStyle) const;
  void Assign(const TQLStyleTemplateCollection& Source) { AssignStyleTemplates(Source, false); }
  void AssignStyleTemplates(const TQLStyleTemplateCollection& Source, bool CopyIds);
  void ClearTextFormat(TCustomQLFontInfo& ATextStyle) const;
  void ClearParaFormat(TCustomQLParaInfo& AParaStyle) const;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits);
  // Adds the templates of Value this collection lacks by name; Map[i] is the index here of
  // Value's template i.
  void MergeWith(const TQLStyleTemplateCollection& Value, TQLIntegerList* Map);
  void UpdateReferences();
  TQLIntegerList& ForbiddenIds();
  bool HasForbiddenIds() const { return FForbiddenIds != nullptr; }
  TQLStyleTemplate* NormalStyleTemplate() const { return FNormalStyleTemplate; }

  std::u16string DefStyleName = u"Style %d";

 private:
  friend class TQLStyleTemplate;
  TQLStyle* FOwner;
  std::vector<std::unique_ptr<TQLStyleTemplate>> FItems;
  int32_t FNameCounter = 0;
  TQLStyleTemplate* FNormalStyleTemplate = nullptr;
  std::unique_ptr<TQLIntegerList> FForbiddenIds;
};

}  // namespace vellumo::rtf
