// TkvPDFormField: one terminal field or widget of an AcroForm. The field's
// dictionary is at the same time its widget annotation dictionary, so the
// field derives from the annotation base. Keys are read lazily and cached; a
// property change is written straight back into the dictionary, and the
// AcroForm's NeedAppearances is kept up to date. MakeFormField picks the kind
// (PDFormFieldKinds.h) for a dictionary.
//
// Values are kept as UTF-16. Names (/T, /TU) are 8-bit text (a UTF-16 name is
// converted through the ANSI code page). Field objects made by the catalog's
// AcroForm walk belong to the catalog's field list (PDAcroForm.h); objects
// made by callers for AddFormField stay the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDColorValue.h"
#include "pdf/core/document/PDTypes.h"
#include "pdf/core/document/kvFont.h"
#include "pdf/page/annots/PDAnnot.h"

namespace vellumo {

class TkvPDDocument;
class TkvPDXFADocument;
struct TkvFieldExtraFonts;
struct TkvFieldGeometry;
class TXMLNode;

enum TkvFormFieldType : uint8_t {
  ftText,
  ftCheckBox,
  ftRadio,
  ftButton,
  ftSignature,
  ftListBox,
  ftComboBox
};
enum TkvFieldJustification : uint8_t { fjLeftJustified, fjCentered, fjRightJustified };
enum TkvFormHighlightMode : uint8_t { fmNone, fmInvert, fmOutline, fmPush, fmToggle };
enum TkvSelectionSymbol : uint8_t { csCheck, csCircle, csCross, csDiamond, csSquare, csStar };
enum TkvAcroFieldPreferencesType : uint8_t { afpdReadOnly, afpdRequired, afpdNoExport };
// Triggers of a field's additional actions; the /AA key each one writes is
// kvFieldTriggerKey's.
enum TkvFormFieldActionTriggers : uint8_t {
  fftOnEnter,
  fftOnExit,
  fftMouseDown,
  fftMouseUp,
  fftGotFocus,
  fftLostFocus,
  fftOnKeyPress,
  fftFormat,
  fftValidate,
  fftCalculate
};
// "E", "X", "D", "U", "Fo", "Bl", "K", "F", "V", "C"; nullptr above 9.
const char* kvFieldTriggerKey(int32_t Trigger);

// A set of TkvAcroFieldPreferencesType; bit k is /Ff bit k + 1.
class TkvAcroFieldPreferences {
 public:
  constexpr TkvAcroFieldPreferences() = default;
  constexpr TkvAcroFieldPreferences(std::initializer_list<TkvAcroFieldPreferencesType> Items) {
    for (auto I : Items) Include(I);
  }
  constexpr bool Has(TkvAcroFieldPreferencesType P) const { return (FBits >> P) & 1u; }
  constexpr void Include(TkvAcroFieldPreferencesType P) {
    FBits = static_cast<uint8_t>(FBits | (1u << P));
  }
  constexpr void Exclude(TkvAcroFieldPreferencesType P) {
    FBits = static_cast<uint8_t>(FBits & ~(1u << P));
  }
  constexpr uint8_t Bits() const { return FBits; }
  constexpr bool operator==(const TkvAcroFieldPreferences&) const = default;

 private:
  uint8_t FBits = 0;
};

// Field-flag bits (/Ff) the kit reads and writes.
constexpr int32_t kvFfReadOnly = 0x1;
constexpr int32_t kvFfRequired = 0x2;
constexpr int32_t kvFfNoExport = 0x4;
constexpr int32_t kvFfMultiLine = 0x1000;
constexpr int32_t kvFfPassword = 0x2000;
constexpr int32_t kvFfNoToggleToOff = 0x4000;
constexpr int32_t kvFfRadio = 0x8000;
constexpr int32_t kvFfPushButton = 0x10000;
constexpr int32_t kvFfCombo = 0x20000;
constexpr int32_t kvFfEdit = 0x40000;
constexpr int32_t kvFfSort = 0x80000;
constexpr int32_t kvFfFileSelect = 0x100000;
constexpr int32_t kvFfMultiSelect = 0x200000;
constexpr int32_t kvFfDoNotSpellCheck = 0x400000;
constexpr int32_t kvFfDoNotScroll = 0x800000;
constexpr int32_t kvFfComb = 0x1000000;

// What the AcroForm walk hands down a field tree: the fully qualified name so
// far, the inherited /DA and /DV, the /DR /Font dictionary in force and the
// inherited /F and /Ff.
struct TkvFormFieldVals {
  std::u16string FieldName;
  std::u16string DAValue;
  std::u16string DefaultValue;
  TkvPDBaseObject* FontDict = nullptr;
  int32_t FFlag = 0;
  int32_t FfFlag = 0;
};

class TkvPDFormField : public TkvPDAnnot {
 public:
  // A new field without dictionary (the page gives it one when it is added).
  TkvPDFormField();
  // A field over an existing field dictionary.
  TkvPDFormField(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                 TkvPDBaseObject* ABaseObject);
  ~TkvPDFormField() override;

  bool IsFormField() const override { return true; }
  // A new, empty field of the same kind (nullptr for the base and the kinds
  // that have no copy of their own).
  virtual std::unique_ptr<TkvPDFormField> Clone() const { return nullptr; }

  // The field object for a field dictionary by its /FT and /Ff (nullptr
  // without /FT or for an unknown /FT). FieldRec is copied into the field.
  static std::unique_ptr<TkvPDFormField> MakeFormField(TkvPDDocIntf* AParentDoc,
                                                       TkvPDElement* AParentElement,
                                                       const TkvFormFieldVals& FieldRec,
                                                       TkvPDBaseObject* AFieldDict);
  // A field for an XFA field node by its "ui" child (the last kind found),
  // without dictionary; nullptr when the node names no kind.
  static std::unique_ptr<TkvPDFormField> MakeFormField(const TXMLNode& ANode,
                                                       const TkvFormFieldVals& FieldRec);
  // The signature field kind lives with the signing code, which registers
  // how to make one over a /FT /Sig dictionary. Without one, such a
  // dictionary gives a plain field of type ftSignature.
  using TkvSignatureFieldMaker = std::unique_ptr<TkvPDFormField> (*)(TkvPDDocIntf* AParentDoc,
                                                                     TkvPDElement* AParentElement,
                                                                     TkvPDBaseObject* ADict);
  static void SetSignatureFieldMaker(TkvSignatureFieldMaker Maker);

  // The document the field belongs to (set by the catalog walk and by the
  // page's AddFormField); nullptr for a new field.
  TkvPDDocument* GetDocument() const { return FDocument; }
  void SetDocument(TkvPDDocument* Value) { FDocument = Value; }

  // Rebuilds the appearance of a changed field (text, list, combo, push
  // button), sets NeedAppearances and removes /XFA from the AcroForm. The
  // widget's page is the one it was made on, else APage, else its /P.
  void PrepareAP(TkvPDPage* APage = nullptr);
  // Writes the field's appearance streams (text, list, combo, push button, and a check
  // box's on and off states) into its
  // widget dictionary as it is shown on Page; leaves NeedAppearances and /XFA alone.
  // False for the kinds without one of their own here and without page or dictionary.
  bool WriteAppearance(TkvPDPage* Page);
  // A filled text, list or combo field whose form asks viewers to build appearances (or
  // whose widget has none) is drawn from its /DA and value, as WriteAppearance would write
  // it; the document is left as it is. A value outside the 8-bit encoding keeps the
  // widget's own appearance unless that is an empty placeholder (there it shows as "?").
  std::unique_ptr<TkvPDStream> BuildShownAppearance() override;

  std::string GetFieldName();
  void SetFieldName(const std::string& Value);
  const std::string& GetFullQualifiedName() const { return FFullQualifiedName; }
  void SetFullQualifiedName(const std::string& Value) { FFullQualifiedName = Value; }
  std::string GetAltFieldName();
  void SetAltFieldName(const std::string& Value);
  std::u16string GetDefaultValue();
  void SetDefaultValue(const std::u16string& Value);
  // /V: a name, a (hex or literal) text string, or for a multiple selection
  // an array (each string element followed by CR); the group parent's value
  // when the field has none of its own.
  std::u16string GetValue();
  // Writes /V (and /AS, /I for the kinds that have them), passes the value
  // to a group parent and its same-named fields, fires OnValueChange.
  void SetValue(const std::u16string& Value);

  TkvFormFieldType GetFormFieldType() const { return FFormFieldType; }
  void SetFormFieldType(TkvFormFieldType Value) { FFormFieldType = Value; }
  // The /Ff word as the field was made (kept up to date by the flag setters).
  int32_t GetFlag() const { return FFlag; }
  // Sets the cached /Ff word (what the dictionary holds) without writing it.
  void SetFlagWord(int32_t Value) { FFlag = Value; }
  bool GetIsReadOnly();
  // Sets or clears bit 1 of /Ff.
  void SetIsReadOnly(bool Value);
  TkvFieldJustification GetJustification();
  void SetJustification(TkvFieldJustification Value);
  TkvPDFormFieldOrientation GetOrientation();
  void SetOrientation(TkvPDFormFieldOrientation Value) { FOrientation = Value; }
  int32_t GetRotationAngle();
  void SetRotationAngle(int32_t Value);
  TkvAcroFieldPreferences GetPreferences();
  void SetPreferences(TkvAcroFieldPreferences Value) { FPreferences = Value; }
  bool GetTransparent();
  void SetTransparent(bool Value);
  TkvPDColorValue GetBackGroundColor();
  void SetBackGroundColor(const TkvPDColorValue& Value);
  TkvPDColorValue GetBorderColor();
  void SetBorderColor(const TkvPDColorValue& Value);
  // Owned; never nullptr.
  TkvFont* GetFont() const { return FFont.get(); }
  void SetFont(std::unique_ptr<TkvFont> Value);
  TkvFormHighlightMode GetHighlightMode() const { return fmNone; }
  void SetHighlightMode(TkvFormHighlightMode Value) { FHighlightMode = Value; }
  // The parent field object (not owned), or nullptr.
  TkvPDFormField* GetGroupParent() const { return FGroupParent; }
  void SetGroupParent(TkvPDFormField* Value) { FGroupParent = Value; }
  // Trigger numbers parallel to GetActions (see TkvFormFieldActionTriggers).
  std::vector<int32_t>& GetTriggers() { return FTriggers; }
  // Opacity the text appearance consults (0 unless set).
  double GetFieldOpacity() const { return FFieldOpacity; }
  void SetFieldOpacity(double Value) { FFieldOpacity = Value; }
  const TkvFormFieldVals& GetFieldVals() const { return FFieldVals; }

  // The AcroForm's NeedAppearances (cached; true once seen true).
  bool GetNeedAppearances();
  void SetNeedAppearances(bool Value);
  std::u16string GetGroupParentValue();
  // The first /MK dictionary among the /Kids dictionaries, or nullptr.
  TkvPDDictionary* GetKidsMK();
  // The catalog's XFA data (fetched once), or nullptr.
  TkvPDXFADocument* GetXFADocument();
  // Empties /MK /BG and /MK /BC of a widget dictionary.
  static void ClearMKColours(TkvPDDictionary* AWidget);
  // The part of AName before its first "[" when C occurs in it, else AName.
  static std::string StripNameIndex(const std::string& AName, char C);

  // Breaks Text for a multi-line appearance at Width points in the field
  // font at FontSize: after a break character (space , - . : ;) and where
  // the running width reaches Width. Lines are separated by CR LF.
  void WrapFieldText(const std::string& Text, int32_t FontSize, std::string& Result, double Width);

  // Re-entrancy guards of value propagation (not thread locks).
  bool GetValueLock() const { return FValueLock; }
  void SetValueLock(bool Value) { FValueLock = Value; }
  bool GetBroadcastLock() const { return FBroadcastLock; }
  void SetBroadcastLock(bool Value) { FBroadcastLock = Value; }

  std::function<void(TkvObject* Sender)> OnValueChange;

  // Hooks of the signature field kind, which the page's writers call. The
  // base writes nothing and shows no text.
  // Whether the widget is drawn (MK and AP are written).
  virtual bool GetSignatureVisible() { return true; }
  // Writes /V of a new signature field dictionary into ADict.
  virtual void WriteSignatureValue(TkvPDPage* APage, TkvPDDictionary* ADict) {
    (void)APage;
    (void)ADict;
  }
  // The lines of text a new signature field's appearance shows (8-bit text),
  // which the page lays out in the box: broken at blanks to the width, the
  // font shrunk by 2 points (down to 3) while they are too high.
  virtual std::vector<std::string> SignatureTextLines() { return {}; }

 protected:
  // The field dictionary, or nullptr.
  TkvPDDictionary* FieldDict() const { return GetDict(); }
  // The normal appearance's content of a text, list or combo field in box G, its text in
  // the font tagged Tag; "" for the other kinds.
  std::string ValueContent(const std::string& Tag, const TkvFieldGeometry& G,
                           TkvFieldExtraFonts* Extra);
  // The dictionary of the group parent, or nullptr.
  TkvPDDictionary* ParentDict() const;
  // /MK of the field, else of its kids; nullptr when neither is a dictionary.
  TkvPDDictionary* ConsultedMK();
  // Sets Key to an integer (replacing an existing entry).
  void SetIntEntry(const char* Key, int32_t Value);
  // Writes FFlag to /Ff.
  void WriteFlag();
  // A bit of /Ff: read into Cache while the field has a dictionary, else Cache.
  bool FlagBit(int32_t Bit, bool& Cache);
  // Sets Cache and, with a dictionary, the bit of /Ff, which is then written.
  void SetFlagBit(int32_t Bit, bool& Cache, bool Value);
  // Sets NeedAppearances true when it is not yet.
  void RequestAppearances();
  // The value written by SetValue for this kind (the dictionary branch).
  virtual void WriteValue(const std::u16string& Value);
  // The AcroForm dictionary of the field's document, or nullptr.
  TkvPDDictionary* AcroForm() const;

  TkvPDDocument* FDocument = nullptr;
  std::string FFieldName;
  std::string FFullQualifiedName;
  std::string FAltFieldName;
  std::u16string FDefaultValue;
  std::u16string FValue;
  TkvFormFieldType FFormFieldType = ftText;
  int32_t FFlag = 0;
  bool FIsReadOnly = false;
  TkvFieldJustification FJustification = fjLeftJustified;
  TkvPDFormFieldOrientation FOrientation = ffo0;
  int32_t FRotationAngle = 0;
  TkvAcroFieldPreferences FPreferences;
  bool FTransparent = false;
  TkvPDColorValue FBackGroundColor;
  TkvPDColorValue FBorderColor;
  std::unique_ptr<TkvFont> FFont;
  TkvFormHighlightMode FHighlightMode = fmNone;
  TkvPDFormField* FGroupParent = nullptr;
  std::vector<int32_t> FTriggers;
  TkvFormFieldVals FFieldVals;
  bool FNeedAppearances = false;
  bool FValueLock = false;
  bool FBroadcastLock = false;
  TkvPDXFADocument* FXFADoc = nullptr;
  bool FXFARead = false;
  double FFieldOpacity = 0;
};

}  // namespace vellumo
