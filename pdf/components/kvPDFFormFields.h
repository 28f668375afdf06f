// The editable form-field wrappers of the document component (TkvPDFFormField and
// its kinds). A wrapper made by a caller holds a new kit field of its kind, which
// AddFormField writes onto a page (the wrapper stays the caller's); a wrapper handed
// out by a lookup (GetPDFFormField) views the document's own field and never owns it.
// Rectangles are in screen pixels; text crosses into the kit as 8-bit text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/components/kvCstPDFDoc.h"
#include "pdf/components/kvFormField.h"
#include "pdf/core/document/PDAction.h"
#include "pdf/core/util/kvPDFUtils.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "platform/graphics/Canvas.h"

namespace vellumo {

class TkvPDFAction;

// Scoped: the kit's field kinds use the same enumerator names.
enum class TkvPDFFormFieldType : uint8_t {
  ftText,
  ftCheckBox,
  ftRadio,
  ftButton,
  ftSignature,
  ftChoice,
  ftListBox,
  ftComboBox
};
// The component's kind for a kit kind (never ftChoice).
TkvPDFFormFieldType kvComponentFieldType(TkvFormFieldType AKitType);

enum TkvPushButtonAction : uint8_t { pbaNone, pbaSubmit, pbaReset, pbaJavaScript };
using TkvPushButtonCaptionPosition = TkvAcroPushButtonCaptionPosition;
using TkvPDFFieldJustification = TkvFieldJustification;
// The kit's selection symbols in the same order.
enum TkvPDFFormCheckboxSymbol : uint8_t {
  pfcsCheck,
  pfcsCircle,
  pfcsCross,
  pfcsDiamond,
  pfcsSquare,
  pfcsStar
};

class TkvPDFFormField {
 public:
  virtual ~TkvPDFFormField();
  TkvPDFFormField(const TkvPDFFormField&) = delete;
  TkvPDFFormField& operator=(const TkvPDFFormField&) = delete;

  virtual TkvPDFFormFieldType GetFieldType() const { return TkvPDFFormFieldType::ftText; }
  // Takes the rectangle and the border width as lengths in Value and stores them in
  // points (through the pixel rectangle).
  virtual void SetMeasurementUnit(TkvMeasurementUnit Value);
  TkvMeasurementUnit GetMeasurementUnit() const { return FMeasurementUnit; }

  // The kit field the wrapper stands for (its own, or the document's after a lookup).
  TkvPDFormField* GetLowLevelField() const { return FFormField; }
  // Makes the wrapper a view of a document's field, dropping the field it made.
  void AttachDocumentField(TkvPDFormField* AField, int32_t APageNum);
  int32_t GetPageNum() const { return FPageNum; }

  // A view of the first action of the field (made once; nullptr without one).
  TkvPDFAction* GetAction();
  // Appends the action's kit action to the field's actions (the field takes it over;
  // the wrapper keeps a view of it) with ATrigger; a composite action's members go in
  // with the triggers of their positions.
  void AddAction(TkvPDFAction& AAction, TkvFormFieldActionTriggers ATrigger);
  // The first trigger of the field (fftOnEnter without one).
  TkvFormFieldActionTriggers GetTrigger();
  void SetTrigger(TkvFormFieldActionTriggers Value);

  TkvAdditionalPreferences GetAdditionalPreferences() const;
  void SetAdditionalPreferences(const TkvAdditionalPreferences& Value);
  std::u16string GetAltFieldName() const;
  void SetAltFieldName(const std::u16string& Value);
  // A gray background reads as white; written colours resolve system colours.
  TColor GetBackgroundColor() const;
  void SetBackgroundColor(TColor Value);
  TColor GetBorderColor() const;
  void SetBorderColor(TColor Value);
  TkvBorderAttribute GetBorderAttribute() const;
  void SetBorderAttribute(const TkvBorderAttribute& Value);
  std::u16string GetDefaultValue() const;
  void SetDefaultValue(const std::u16string& Value);
  // Empty without a field.
  std::u16string GetFieldName() const;
  void SetFieldName(const std::u16string& Value);
  std::u16string GetQualifiedName() const;
  std::u16string GetValue() const;
  void SetValue(const std::u16string& Value);
  // The field's font copied into the wrapper's (name, style, size, colour).
  const TFont& GetFont();
  void SetFont(const TFont& Value);
  TkvPDFFieldJustification GetJustification() const;
  void SetJustification(TkvPDFFieldJustification Value);
  TkvPDFormFieldOrientation GetOrientation() const;
  void SetOrientation(TkvPDFormFieldOrientation Value);
  bool GetReadOnly() const;
  void SetReadOnly(bool Value);
  int32_t GetRotationAngle() const;
  void SetRotationAngle(int32_t Value);
  bool GetTransparent() const;
  void SetTransparent(bool Value);
  TkvAcroFieldPreferences GetPreferences() const;
  void SetPreferences(TkvAcroFieldPreferences Value);
  // In screen pixels; all zero for a field without a rectangle.
  TkvRect GetRect() const;
  void SetRect(const TkvRect& Value);

 protected:
  explicit TkvPDFFormField(std::unique_ptr<TkvPDFormField> AOwned);
  std::unique_ptr<TkvPDFormField> FOwned;
  TkvPDFormField* FFormField = nullptr;
  TkvMeasurementUnit FMeasurementUnit = muPixels;
  bool FIsSetMeasurementUnit = false;
  int32_t FPageNum = 0;
  TFont FFont;
  std::unique_ptr<TkvPDFAction> FAction;
};

// A new wrapper of the field's kind viewing a document's field (the field stays the
// document's), as the lookups hand out.
std::unique_ptr<TkvPDFFormField> kvFormFieldWrapper(TkvPDFormField* AField, int32_t APageNum);

class TkvPDFFormTextField : public TkvPDFFormField {
 public:
  TkvPDFFormTextField();
  TkvPDFFormFieldType GetFieldType() const override { return TkvPDFFormFieldType::ftText; }
  bool GetAutoFit() const;
  bool GetIsComb() const;
  void SetIsComb(bool V);
  bool GetIsDoNotScroll() const;
  void SetIsDoNotScroll(bool V);
  bool GetIsDoNotSpellCheck() const;
  void SetIsDoNotSpellCheck(bool V);
  bool GetIsFileSelect() const;
  void SetIsFileSelect(bool V);
  bool GetIsMultiline() const;
  void SetIsMultiline(bool V);
  bool GetIsPassword() const;
  void SetIsPassword(bool V);
  int32_t GetMaxLength() const;
  void SetMaxLength(int32_t V);

 private:
  TkvPDFormTextField* Kit() const;
};

class TkvPDFFormCheckBox : public TkvPDFFormField {
 public:
  TkvPDFFormCheckBox();
  TkvPDFFormFieldType GetFieldType() const override { return TkvPDFFormFieldType::ftCheckBox; }
  bool GetChecked() const;
  void SetChecked(bool V);
  TkvPDFFormCheckboxSymbol GetSymbol() const;
  void SetSymbol(TkvPDFFormCheckboxSymbol V);

 private:
  TkvPDFormCheckBox* Kit() const;
};

// One widget of a radio group, added to a group with AddItem.
class TkvPDFFormRadioItem : public TkvPDFFormField {
 public:
  TkvPDFFormRadioItem();
  // Hands the kit item over to a group (the wrapper then views it).
  std::unique_ptr<TkvPDRadioItem> ReleaseItem();
};

class TkvPDFFormRadioButton : public TkvPDFFormField {
 public:
  TkvPDFFormRadioButton();
  TkvPDFFormFieldType GetFieldType() const override { return TkvPDFFormFieldType::ftRadio; }
  // Adds the item's kit item to the group; returns its index.
  int32_t AddItem(TkvPDFFormRadioItem& RadioItem);
  bool GetAtleastOneSelectedItem() const;
  void SetAtleastOneSelectedItem(bool V);
  int32_t GetItemCount() const;
  int32_t GetOptionCount() const;
  // The on-state name of item Index ("" out of range).
  std::u16string GetOption(int32_t Index) const;
  int32_t GetSelectedItemIndex() const;
  void SetSelectedItemIndex(int32_t V);
  TkvPDFFormCheckboxSymbol GetSymbol() const;
  void SetSymbol(TkvPDFFormCheckboxSymbol V);

 private:
  TkvPDFormRadioButton* Kit() const;
};

// List and combo boxes share their options.
class TkvPDFFormChoiceField : public TkvPDFFormField {
 public:
  int32_t AddItem(const std::u16string& Item);
  bool GetIsSortList() const;
  void SetIsSortList(bool V);
  int32_t GetOptionCount() const;
  // The option text at Index ("" out of range).
  std::u16string GetOption(int32_t Index) const;

 protected:
  using TkvPDFFormField::TkvPDFFormField;
  TkvPDFormChoiceBox* Choice() const;
};

class TkvPDFFormListBox : public TkvPDFFormChoiceField {
 public:
  // White background.
  TkvPDFFormListBox();
  TkvPDFFormFieldType GetFieldType() const override { return TkvPDFFormFieldType::ftListBox; }
  bool GetIsMultiSelect() const;
  void SetIsMultiSelect(bool V);
  // The index of the option the value names (-1 when none).
  int32_t GetSelectedItemIndex() const;
  // The field's value becomes the option text at V.
  void SetSelectedItemIndex(int32_t V);
};

class TkvPDFFormComboBox : public TkvPDFFormChoiceField {
 public:
  TkvPDFFormComboBox();
  TkvPDFFormFieldType GetFieldType() const override { return TkvPDFFormFieldType::ftComboBox; }
  bool GetIsEditable() const;
  void SetIsEditable(bool V);
  int32_t GetSelectedItemIndex() const;
  void SetSelectedItemIndex(int32_t V);
};

class TkvPDFFormPushButton : public TkvPDFFormField {
 public:
  // Background: the button-face colour of the system.
  TkvPDFFormPushButton();
  TkvPDFFormFieldType GetFieldType() const override { return TkvPDFFormFieldType::ftButton; }
  // The kind of the button's action (pbaNone when it has none).
  TkvPushButtonAction GetButtonAction();
  // A new action of that kind appended to the field's actions; pbaNone does nothing.
  void SetButtonAction(TkvPushButtonAction Value);
  TkvPushButtonCaptionPosition GetCaptionPosition() const;
  void SetCaptionPosition(TkvPushButtonCaptionPosition V);
  std::string GetDownCaption() const;
  void SetDownCaption(const std::string& V);
  std::string GetNormalCaption() const;
  void SetNormalCaption(const std::string& V);
  std::string GetRolloverCaption() const;
  void SetRolloverCaption(const std::string& V);
  TkvFormSubmitFormat GetFormSubmitFormat();
  void SetFormSubmitFormat(TkvFormSubmitFormat V);
  std::string GetJavaScript();
  void SetJavaScript(const std::string& V);
  std::string GetSubmitURL();
  void SetSubmitURL(const std::string& V);

 private:
  TkvPDFormPushButton* Kit() const;
  // The field's first action (nullptr without one), remembered as the button's.
  TkvPDAction* FirstAction();
  TkvPDAction* FPushButtonAction = nullptr;
};

}  // namespace vellumo
