// The document component's flat view of one form field of the loaded document
// (TkvFormField) and the lookups that hand it out: by document-wide number (the
// fields of page 1 in their page order, then those of page 2, ...) and by name.
// The view reads and writes the kit's field object (pdf/page/forms/) on every
// call and never owns it; rectangles are in points.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/util/kvPDFUtils.h"
#include "pdf/page/annots/PDAnnot.h"
#include "pdf/page/forms/PDFormField.h"
#include "platform/graphics/Graphics.h"

namespace vellumo {

class TkvExPDFDocument;

// Annotation flags as the component shows them; NoPrint stands for a missing print flag.
enum class TkvAdditionalPreferencesType : uint8_t {
  afpInvisible,
  afpHidden,
  afpPrint,
  afpNoPrint,
  afpNoZoom,
  afpNoRotate,
  afpNoView,
  afpReadOnlyAnnots,
  afpLocked,
  afpToggleNoView
};

// A set of TkvAdditionalPreferencesType values.
class TkvAdditionalPreferences {
 public:
  TkvAdditionalPreferences() = default;
  TkvAdditionalPreferences(std::initializer_list<TkvAdditionalPreferencesType> Items) {
    for (auto I : Items) Include(I);
  }
  bool Has(TkvAdditionalPreferencesType T) const { return (FBits >> static_cast<int>(T)) & 1u; }
  void Include(TkvAdditionalPreferencesType T) { FBits |= uint16_t(1u << static_cast<int>(T)); }
  void Exclude(TkvAdditionalPreferencesType T) { FBits &= uint16_t(~(1u << static_cast<int>(T))); }
  bool operator==(const TkvAdditionalPreferences&) const = default;

  // The annotation flags read as preferences: locked-contents reads as Locked, a
  // missing print flag as NoPrint.
  static TkvAdditionalPreferences FromFlags(TkvPDAnnotFlags Flags);
  // The flags written for the preferences: Locked sets locked and locked-contents;
  // NoPrint sets nothing.
  TkvPDAnnotFlags ToFlags() const;

 private:
  uint16_t FBits = 0;
};

// Border width and style of a field.
struct TkvBorderAttribute {
  double BorderWidth = 1.0;
  TkvAnnotBorderStyle BorderStyle = absSolid;
};

// The font a field's text is written with.
struct TkvFontInfo {
  std::string Name;
  std::string Color;  // the colour's name ("clBlack") or "$" and its number in hexadecimal
  double ActualSize = 0;
};

class TkvFormField {
 public:
  TkvFormField(TkvPDFormField* AField, int32_t APageNum) : FFormField(AField), FPageNum(APageNum) {}

  TkvPDFormField* GetLowLevelField() const { return FFormField; }
  int32_t GetPageNum() const { return FPageNum; }
  // The kind (never a plain choice: list and combo boxes are told apart).
  TkvFormFieldType GetFieldType() const;

  std::string GetFieldName() const;
  void SetFieldName(const std::string& Value);
  std::string GetQualifiedName() const;
  // The field's alternate (user) name.
  std::string GetFieldDescription() const;
  void SetFieldDescription(const std::string& Value);
  std::u16string GetFieldValue() const;
  void SetFieldValue(const std::u16string& Value);
  std::u16string GetDefaultValue() const;
  void SetDefaultValue(const std::u16string& Value);

  // The rectangle in points, as the field states it.
  TkvRect GetFieldRect() const;
  TkvPDFormFieldOrientation GetOrientation() const;
  TkvFieldJustification GetJustification() const;
  void SetJustification(TkvFieldJustification Value);
  bool GetReadOnly() const;
  void SetReadOnly(bool Value);
  bool GetTransparent() const;
  void SetTransparent(bool Value);
  // The /Ff required bit.
  bool GetRequired() const;
  void SetRequired(bool Value);

  TkvAdditionalPreferences GetAdditionalPreferences() const;
  void SetAdditionalPreferences(const TkvAdditionalPreferences& Value);
  // Printed: the print flag; writing true also drops NoPrint, false drops Print.
  bool GetPrintable() const;
  void SetPrintable(bool Value);
  // Visible: not invisible; writing clears or sets both invisible and hidden.
  bool GetVisible() const;
  void SetVisible(bool Value);

  // Colours as colour numbers (red in the low byte); components are bytes / 255.
  TColor GetBackgroundColor() const;
  void SetBackgroundColor(TColor Value);
  TkvBorderAttribute GetBorderAttribute() const;
  void SetBorderAttribute(const TkvBorderAttribute& Value);
  TkvFontInfo GetDefaultFont() const;

  // Text fields only (other kinds read false or 0 and ignore writes).
  bool GetIsComb() const;
  void SetIsComb(bool Value);
  int32_t GetMaxLen() const;
  void SetMaxLen(int32_t Value);
  bool GetMultiLine() const;
  void SetMultiLine(bool Value);

  // List and combo boxes: the option texts; radio groups: the on-state names of the
  // items; nullptr for the other kinds.
  std::unique_ptr<std::vector<std::u16string>> GetAllowedValues() const;
  // Writes each value as the option (list, combo) or item state (radio) at its position.
  void SetAllowedValues(const std::vector<std::u16string>& Values);
  // A radio group's number of items; 0 for the other kinds.
  int32_t GetOptionCount() const;

  // A check box's state (false for the other kinds).
  bool GetIsChecked() const;
  void SetIsChecked(bool Value);

 private:
  TkvPDFormField* FFormField;  // the document's, not owned
  int32_t FPageNum;
};

}  // namespace vellumo
