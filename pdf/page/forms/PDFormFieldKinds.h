// The field kinds: text, check box, radio group with its item widgets, push
// button, and the choice fields (list box, combo box). Each adds its /Ff bits,
// /MaxLen, /Opt and /I, appearance states (/AS and the /AP /N state names) and
// the widget's /MK captions and symbol. A flag property set to true sets its
// /Ff bit and set to false clears it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/page/forms/PDFormField.h"

namespace vellumo {

// The /MK /CA character of a symbol ("4", "l", "8", "u", "n", "H").
const char* kvSymbolChar(TkvSelectionSymbol Symbol);
// The symbol of a /MK /CA text ("6" and "8" both read as a cross); false when none.
bool kvSymbolOfChar(const std::string& Text, TkvSelectionSymbol& Symbol);

class TkvPDFormTextField : public TkvPDFormField {
 public:
  TkvPDFormTextField();
  TkvPDFormTextField(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                     TkvPDBaseObject* ABaseObject);
  std::unique_ptr<TkvPDFormField> Clone() const override;

  bool GetIsMultiLine() { return FlagBit(kvFfMultiLine, FIsMultiLine); }
  void SetIsMultiLine(bool V) { SetFlagBit(kvFfMultiLine, FIsMultiLine, V); }
  bool GetIsPasswordField() { return FlagBit(kvFfPassword, FIsPassword); }
  void SetIsPasswordField(bool V) { SetFlagBit(kvFfPassword, FIsPassword, V); }
  bool GetIsFileSelect() { return FlagBit(kvFfFileSelect, FIsFileSelect); }
  void SetIsFileSelect(bool V) { SetFlagBit(kvFfFileSelect, FIsFileSelect, V); }
  bool GetIsDoNotSpellCheck() { return FlagBit(kvFfDoNotSpellCheck, FIsDoNotSpellCheck); }
  void SetIsDoNotSpellCheck(bool V) { SetFlagBit(kvFfDoNotSpellCheck, FIsDoNotSpellCheck, V); }
  bool GetIsDoNotScroll() { return FlagBit(kvFfDoNotScroll, FIsDoNotScroll); }
  void SetIsDoNotScroll(bool V) { SetFlagBit(kvFfDoNotScroll, FIsDoNotScroll, V); }
  // Comb: bit 25 with /MaxLen above 0.
  bool GetIsComb();
  void SetIsComb(bool V) { SetFlagBit(kvFfComb, FIsComb, V); }
  int32_t GetMaxLength();
  void SetMaxLength(int32_t Value);

 private:
  bool FIsMultiLine = false, FIsPassword = false, FIsFileSelect = false,
       FIsDoNotSpellCheck = false, FIsDoNotScroll = false, FIsComb = false;
  int32_t FMaxLength = 0;
};

// List and combo boxes: the options of /Opt (display texts and export values).
class TkvPDFormChoiceBox : public TkvPDFormField {
 public:
  TkvPDFormChoiceBox();
  TkvPDFormChoiceBox(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                     TkvPDBaseObject* ABaseObject);

  int32_t OptionCount();
  // The display text (export value) at Index; Result unchanged out of range.
  void GetOption(int32_t Index, std::u16string& Result);
  void GetExportValue(int32_t Index, std::u16string& Result);
  // Appends an option (display text = export value); returns its 1-based
  // position among the items added.
  int32_t AddItem(const std::u16string& Item);
  int32_t AddItem(const std::u16string& DisplayText, const std::u16string& ExportValue);
  // Replaces the option at Index (appends at Index = count).
  void SetOption(int32_t Index, const std::u16string& Text);
  // Sorts the display texts (and their export values) in place.
  void SortOptions();

  bool GetIsSortedList() { return FlagBit(kvFfSort, FIsSortedList); }
  void SetIsSortedList(bool V) { SetFlagBit(kvFfSort, FIsSortedList, V); }
  bool GetIsMultiSelect() { return FlagBit(kvFfMultiSelect, FIsMultiSelect); }
  void SetIsMultiSelect(bool V) { SetFlagBit(kvFfMultiSelect, FIsMultiSelect, V); }
  bool GetIsDoNotSpellCheck() { return FlagBit(kvFfDoNotSpellCheck, FIsDoNotSpellCheck); }
  void SetIsDoNotSpellCheck(bool V) { SetFlagBit(kvFfDoNotSpellCheck, FIsDoNotSpellCheck, V); }

 protected:
  void BuildOptions();
  TkvPDArray* OptArray() const;

  bool FOptionsBuilt = false;
  std::vector<std::u16string> FValueList;      // display texts
  std::vector<std::u16string> FExportOptions;  // export values
  std::vector<std::u16string> FOptions;        // items added through AddItem
  bool FIsSortedList = false, FIsMultiSelect = false, FIsDoNotSpellCheck = false;
};

class TkvPDFormListBox : public TkvPDFormChoiceBox {
 public:
  TkvPDFormListBox();
  TkvPDFormListBox(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                   TkvPDBaseObject* ABaseObject);
  std::unique_ptr<TkvPDFormField> Clone() const override;

 protected:
  void WriteValue(const std::u16string& Value) override;
};

class TkvPDFormComboBox : public TkvPDFormChoiceBox {
 public:
  TkvPDFormComboBox();
  TkvPDFormComboBox(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                    TkvPDBaseObject* ABaseObject);
  std::unique_ptr<TkvPDFormField> Clone() const override;

  // Bit 19 is read only when the field is a combo (bit 18).
  bool GetIsEditable();
  void SetIsEditable(bool Value);
  int32_t GetSelectedItemIndex() const { return FSelectedItemIndex; }
  // Stores the index and sets the value to that option's display text.
  void SetSelectedItemIndex(int32_t Value);

 protected:
  void WriteValue(const std::u16string& Value) override;

 private:
  bool FIsEditable = false;
  int32_t FSelectedItemIndex = -1;
};

class TkvPDFormRadioButton;

// One widget of a radio group: a plain field whose parent element is the group.
class TkvPDRadioItem : public TkvPDFormField {
 public:
  TkvPDRadioItem();
  TkvPDRadioItem(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                 TkvPDBaseObject* ABaseObject);
};

class TkvPDFormRadioButton : public TkvPDFormField {
 public:
  TkvPDFormRadioButton();
  TkvPDFormRadioButton(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                       TkvPDBaseObject* ABaseObject);
  ~TkvPDFormRadioButton() override;
  std::unique_ptr<TkvPDFormField> Clone() const override;

  int32_t GetItemCount();
  // nullptr out of range.
  TkvPDRadioItem* GetRadioItem(int32_t Index);
  // The on-state names of the items.
  int32_t OptionCount();
  void GetOption(int32_t Index, std::u16string& Result);
  // Takes over AItem: its Value becomes an on-state name; returns its index.
  int32_t AddRadioItem(std::unique_ptr<TkvPDRadioItem> AItem);
  // Sets /AS of the kid at Index to AState (and /V, /DV of the group when it
  // is not Off). A kid without /AS is left alone.
  void SetOption(int32_t Index, const std::string& AState);
  // -1, or the index of the first on-state name equal to Value.
  int32_t GetSelectedItemIndex();
  void SetSelectedItemIndex(int32_t Value);
  TkvSelectionSymbol GetSymbol();
  void SetSymbol(TkvSelectionSymbol Value);
  bool GetAtleastOneSelectedItem();
  void SetAtleastOneSelectedItem(bool Value);

 protected:
  void WriteValue(const std::u16string& Value) override;

 private:
  void BuildItems();
  // The kids of /Kids that are dictionaries (cycles and depth bounded).
  TkvPDArray* KidsArray() const;

  bool FItemsBuilt = false;
  std::vector<std::unique_ptr<TkvPDRadioItem>> FRadioItemList;
  // Parallel to the items: the /Kids index of each item's dictionary.
  std::vector<int32_t> FItemKidIndex;
  std::vector<std::u16string> FOptions;  // on-state names
  int32_t FSelectedItemIndex = -1;
  TkvSelectionSymbol FSymbol = csCheck;
  bool FAtleastOneSelectedItem = false;
};

enum TkvAcroPushButtonCaptionPosition : uint8_t {
  apbpCaption,
  apbpIcon,
  apbpCaptionBelowIcon,
  apbpCaptionAboveIcon,
  apbpCaptionRightOfIcon,
  apbpCaptionLeftOfIcon,
  apbpCaptionOnIcon
};

class TkvPDFormPushButton : public TkvPDFormField {
 public:
  TkvPDFormPushButton();
  TkvPDFormPushButton(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                      TkvPDBaseObject* ABaseObject);
  std::unique_ptr<TkvPDFormField> Clone() const override;

  std::string GetNormalCaption() { return Caption("CA", FNormalCaption); }
  void SetNormalCaption(const std::string& V) { SetCaption("CA", FNormalCaption, V); }
  std::string GetRollOverCaption() { return Caption("RC", FRollOverCaption); }
  void SetRollOverCaption(const std::string& V) { SetCaption("RC", FRollOverCaption, V); }
  std::string GetDownCaption() { return Caption("AC", FDownCaption); }
  void SetDownCaption(const std::string& V) { SetCaption("AC", FDownCaption, V); }
  TkvAcroPushButtonCaptionPosition GetPushButtonCaptionPosition();
  void SetPushButtonCaptionPosition(TkvAcroPushButtonCaptionPosition Value);
  // Reads empty: the setter keeps nothing.
  std::string GetSubmitURL() const { return {}; }
  void SetSubmitURL(const std::string&) {}

 private:
  TkvPDDictionary* MK(bool Make);
  std::string Caption(const char* Key, std::string& Cache);
  void SetCaption(const char* Key, std::string& Cache, const std::string& Value);

  std::string FNormalCaption = "Button", FRollOverCaption = "Button", FDownCaption = "Button";
  TkvAcroPushButtonCaptionPosition FCaptionPosition = apbpCaption;
};

class TkvPDFormCheckBox : public TkvPDFormField {
 public:
  TkvPDFormCheckBox();
  TkvPDFormCheckBox(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                    TkvPDBaseObject* ABaseObject);
  std::unique_ptr<TkvPDFormField> Clone() const override;

  bool GetIsChecked();
  void SetIsChecked(bool Value);
  TkvSelectionSymbol GetSymbol();
  void SetSymbol(TkvSelectionSymbol Value);
  // The appearance-state names ("Off" included).
  int32_t OptionCount();
  void GetOption(int32_t Index, std::u16string& Result);

 protected:
  void WriteValue(const std::u16string& Value) override;

 private:
  void BuildStates();

  bool FIsChecked = false;
  TkvSelectionSymbol FSymbol = csCheck;
  bool FStatesBuilt = false;
  std::vector<std::string> FOption;
};

}  // namespace vellumo
