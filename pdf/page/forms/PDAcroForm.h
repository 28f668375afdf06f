// TkvPDAcroForm: the form-field objects of a document, made by one walk of
// the AcroForm field tree (with a visited set and a depth cap, so looping
// /Kids end), owned here and indexed by dictionary for the widget look-ups of
// pages and annotations. The catalog owns one (TkvPDCatalog::GetForm) and
// hands out its fields, its XFA data and the per-page field lists.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/core/document/kvFont.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/page/forms/PDFieldFonts.h"
#include "pdf/page/forms/PDFormField.h"

namespace vellumo {

class TkvPDCatalog;
class TkvPDDocument;
class TkvPDPage;
class TkvPDXFADocument;

class TkvPDAcroForm {
 public:
  // The walk stops at this depth of /Kids.
  static constexpr int kMaxFieldDepth = 64;
  // And after this many nodes.
  static constexpr size_t kMaxFieldNodes = 4'000'000;

  TkvPDAcroForm(TkvPDCatalog* ACatalog, TkvPDDocument* ADocument);
  ~TkvPDAcroForm();
  TkvPDAcroForm(const TkvPDAcroForm&) = delete;
  TkvPDAcroForm& operator=(const TkvPDAcroForm&) = delete;

  // Walks /Fields once (again after Invalidate); the fields in walk order.
  const std::vector<TkvPDFormField*>& GetFormFields();
  // Reads the field tree anew (earlier field objects stay alive until the
  // form is destroyed, as pages may still point at them).
  void ReadFormFields();
  // The field object for a field or widget dictionary (a reference is
  // resolved): the field made for that dictionary; else, for a widget whose
  // /Parent is a field, the parent itself (radio groups) or a copy of the
  // parent's kind over the widget with the parent as group parent; nullptr
  // when the dictionary belongs to no field.
  TkvPDFormField* GetAcroFormField(TkvPDBaseObject* AFormFieldObj);
  // Takes over a field made elsewhere (the page's AddFormField) and indexes it.
  TkvPDFormField* AddFormObject(std::unique_ptr<TkvPDFormField> AField);
  // The fields whose widgets page APage lists in /Annots, in that order, each
  // once; cached per page until InvalidatePage.
  const std::vector<TkvPDFormField*>& PageFields(TkvPDPage* APage);
  void InvalidatePage(TkvPDPage* APage);
  // Drops a field from the field list and the indexes (the object stays
  // alive with the form).
  void ForgetField(TkvPDFormField* AField);

  // The XFA packets of /XFA (made once), or nullptr.
  TkvPDXFADocument* GetXFADoc();
  void RemoveXFA();
  // Rebuilds the appearances of changed fields and writes the XFA packets back.
  void Update();
  // Gives every filled text, list and combo field, every checked check box and every
  // push button whose widget has no appearance stream one, page by page, so that the form shows its
  // values without NeedAppearances (which a signature turns off). A widget that is a kid of its
  // field's dictionary is left as it is. Returns the number of widgets written.
  int32_t WriteMissingAppearances();
  // A field written with a calculate action waits for the next text field,
  // which goes into /CO.
  bool GetCORequired() const { return FCORequired; }
  // Fonts written for new fields' appearances, by face and style: one font
  // object serves every field of that face. Values are "tag", object number.
  std::map<std::string, std::pair<std::string, uint32_t>>& WrittenFonts() { return FWrittenFonts; }
  void SetCORequired(bool Value) { FCORequired = Value; }
  // Type 0 fonts of appearance text outside the field fonts' encoding.
  std::unique_ptr<TkvFieldUnicodeFonts>& UnicodeFonts() { return FUnicodeFonts; }

  // The font a /DA text names: the /DR font's BaseFont (up to "," or "-",
  // Bold and Italic in the name giving the style), else the DA's font tag;
  // the size of Tf (0 means auto: size 8); the colour of g, rg or k.
  static std::unique_ptr<TkvFont> ParseDA(const std::u16string& DA, TkvPDBaseObject* FontDict,
                                          std::string* Tag = nullptr);
  static void SetFontNameFromBaseFont(TkvFont& Font, const std::string& BaseFont);
  // The size operand of the /DA's Tf as written; false when it has none.
  static bool ParseDASize(const std::u16string& DA, double& Size);

 private:
  void ReadFieldNode(TkvPDFormField* AParent, TkvPDDictionary* Node, TkvFormFieldVals Vals,
                     int Depth);
  void Index(TkvPDFormField* F);
  // A field over a field dictionary that the walk did not reach.
  TkvPDFormField* MakeUnlisted(TkvPDDictionary* D);

  TkvPDCatalog* FCatalog;
  TkvPDDocument* FDocument;
  bool FRead = false;
  std::vector<std::unique_ptr<TkvPDFormField>> FFormObjects;  // owning
  std::vector<TkvPDFormField*> FFormFields;
  std::unordered_map<const TkvPDBaseObject*, TkvPDFormField*> FByDict;
  std::unordered_map<const TkvPDBaseObject*, std::vector<TkvPDFormField*>> FPageFields;
  std::unordered_map<const TkvPDBaseObject*, bool> FSeen;
  // Widgets without a /Parent of their own, by the field listing them.
  std::unordered_map<const TkvPDBaseObject*, TkvPDFormField*> FWidgetField;
  int FOnDemandDepth = 0;
  size_t FNodes = 0;
  std::unique_ptr<TkvPDXFADocument> FXFADoc;
  bool FXFARead = false;
  bool FCORequired = false;
  std::map<std::string, std::pair<std::string, uint32_t>> FWrittenFonts;
  std::unique_ptr<TkvFieldUnicodeFonts> FUnicodeFonts;
};

}  // namespace vellumo
