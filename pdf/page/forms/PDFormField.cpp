/*
 * Builds form fields from widget dictionaries or from XML ui nodes and handles the entries that
 * the field kinds share. For a field with a dictionary the getters read the entry and keep the
 * result in a member; a field without one lives on those members alone. Setters such as
 * SetFieldName update the member, write the entry and mark the dictionary changed. The value of a
 * grouped field is passed to FGroupParent under that parent's FValueLock, except for radio fields.
 * Several setters end in RequestAppearances, which raises /NeedAppearances in the AcroForm.
 */
#include "pdf/page/forms/PDFormField.h"

#include <algorithm>
#include <atomic>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/forms/PDFieldText.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "pdf/page/forms/PDXFADocument.h"
#include "platform/rtl/CodePages.h"
#include "platform/xml/XMLDoc.h"

namespace vellumo {

namespace {

// Atomic, so a maker can be registered while another thread builds fields. While it is null,
// MakeFormField uses the plain field class for signatures.
std::atomic<TkvPDFormField::TkvSignatureFieldMaker> GSignatureMaker{nullptr};

// Field ancestry is followed at most this far up /Parent.
constexpr int kMaxParentDepth = 64;

// Null both for a missing object and for one of another type, so a LookUp result can go straight
// in and one null test covers both cases.
TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}
TkvPDArray* AsArray(TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<TkvPDArray*>(O) : nullptr;
}

// A colour from a /BG or /BC array: 1 component grey, 3 RGB, 4 CMYK.
bool ReadColour(TkvPDArray* A, TkvPDColorValue& C) {
  // The colour is built in R and copied last, so C keeps its old value when the array is missing
  // or has another length. [0.5] becomes DeviceGray with 0.5 in the first three components, so
  // code that takes them as red, green and blue still gets the grey. An entry that is no number
  // counts as 0.
  if (!A) return false;
  const int32_t N = A->GetLength();
  if (N != 1 && N != 3 && N != 4) return false;
  double V[4] = {0, 0, 0, 0};
  for (int32_t I = 0; I < N; ++I) {
    bool Found = false;
    V[I] = kvNumber(A->Get(I), Found);
  }
  TkvPDColorValue R;
  if (N == 1) {
    R.ColorSpace = DeviceGray;
    R.Value[0] = R.Value[1] = R.Value[2] = V[0];
  } else {
    R.ColorSpace = N == 3 ? DeviceRGB : DeviceCMYK;
    for (int32_t I = 0; I < N; ++I) R.Value[I] = V[I];
  }
  C = R;
  return true;
}

}  // namespace

const char* kvFieldTriggerKey(int32_t Trigger) {
  // The trigger number is the index into this table, so the order of the keys must not change: 4
  // gives "Fo", and 10 or -1 gives nullptr.
  static const char* const Keys[] = {"E", "X", "D", "U", "Fo", "Bl", "K", "F", "V", "C"};
  return Trigger >= 0 && Trigger <= 9 ? Keys[Trigger] : nullptr;
}

TkvPDFormField::TkvPDFormField() : FFont(std::make_unique<TkvFont>()) {
  FAnnotType = annotWidget;
}

TkvPDFormField::TkvPDFormField(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                               TkvPDBaseObject* ABaseObject)
    : TkvPDAnnot(AParentDoc, AParentElement, ABaseObject), FFont(std::make_unique<TkvFont>()) {
  FAnnotType = annotWidget;
}

TkvPDFormField::~TkvPDFormField() = default;

void TkvPDFormField::SetSignatureFieldMaker(TkvSignatureFieldMaker Maker) {
  GSignatureMaker.store(Maker);
}

std::unique_ptr<TkvPDFormField> TkvPDFormField::MakeFormField(TkvPDDocIntf* AParentDoc,
                                                              TkvPDElement* AParentElement,
                                                              const TkvFormFieldVals& FieldRec,
                                                              TkvPDBaseObject* AFieldDict) {
  TkvPDDictionary* D = AsDict(AFieldDict);
  if (!D) return nullptr;
  // /FT is inheritable: the dictionary's own, else the nearest ancestor's.
  TkvPDBaseObject* FT = nullptr;
  {
    TkvPDDictionary* N = D;
    // A dictionary that is its own /Parent ends the walk at once; a longer loop ends at the depth
    // cap.
    for (int Depth = 0; N && !FT && Depth < kMaxParentDepth; ++Depth) {
      FT = N->LookUp("FT");
      TkvPDDictionary* P = AsDict(N->LookUp("Parent"));
      N = P == N ? nullptr : P;
    }
  }
  if (!FT || !FT->IsName()) {
    WriteLogMessage(nullptr, "Not a Valid Widget Annot type of FormField Type not found");
    return nullptr;
  }
  // /Ff is inheritable: the field's own, else the nearest ancestor's.
  int32_t Flags = 0;
  {
    TkvPDDictionary* N = D;
    // The nearest integer /Ff wins as a whole; its bits are not merged with those of ancestors
    // further up.
    for (int Depth = 0; N && Depth < kMaxParentDepth; ++Depth) {
      TkvPDBaseObject* Ff = N->LookUp("Ff");
      if (Ff && Ff->IsInteger()) {
        Flags = static_cast<int32_t>(static_cast<TkvPDInteger*>(Ff)->GetValue());
        break;
      }
      TkvPDDictionary* P = AsDict(N->LookUp("Parent"));
      N = P == N ? nullptr : P;
    }
  }
  const std::string& Kind = static_cast<TkvPDName*>(FT)->GetValue();
  std::unique_ptr<TkvPDFormField> F;
  TkvFormFieldType Type = ftText;
  if (Kind == "Btn") {
    // In this class -1 stands for no flags. It has to be tested first, because it has every bit
    // set and would otherwise pass as a push button.
    if (Flags == -1) {
      F = std::make_unique<TkvPDFormCheckBox>(AParentDoc, AParentElement, D);
      Type = ftCheckBox;
    } else if (Flags & kvFfPushButton) {
      // The push button bit is tested before the radio bit, so a field with both becomes a push
      // button.
      F = std::make_unique<TkvPDFormPushButton>(AParentDoc, AParentElement, D);
      Type = ftButton;
    } else if (Flags & kvFfRadio) {
      F = std::make_unique<TkvPDFormRadioButton>(AParentDoc, AParentElement, D);
      Type = ftRadio;
    } else {
      F = std::make_unique<TkvPDFormCheckBox>(AParentDoc, AParentElement, D);
      Type = ftCheckBox;
    }
  } else if (Kind == "Tx") {
    F = std::make_unique<TkvPDFormTextField>(AParentDoc, AParentElement, D);
    Type = ftText;
  } else if (Kind == "Ch") {
    if (Flags & kvFfCombo) {
      F = std::make_unique<TkvPDFormComboBox>(AParentDoc, AParentElement, D);
      Type = ftComboBox;
    } else {
      F = std::make_unique<TkvPDFormListBox>(AParentDoc, AParentElement, D);
      Type = ftListBox;
    }
  } else if (Kind == "Sig") {
    // The maker may decline by returning null; the plain field class then takes over, so a /Sig
    // field still gets an object.
    if (auto Maker = GSignatureMaker.load()) F = Maker(AParentDoc, AParentElement, D);
    if (!F) F = std::make_unique<TkvPDFormField>(AParentDoc, AParentElement, D);
    Type = ftSignature;
  } else {
    return nullptr;
  }
  F->FFormFieldType = Type;
  // Flags may come from an ancestor. Keeping them here means that a later change of one bit starts
  // from the inherited set, and writing /Ff then gives the field its own full copy.
  F->FFlag = Flags;
  F->FIsReadOnly = Flags != -1 && (Flags & kvFfReadOnly);
  F->FFieldVals = FieldRec;
  return F;
}

std::unique_ptr<TkvPDFormField> TkvPDFormField::MakeFormField(const TXMLNode& ANode,
                                                              const TkvFormFieldVals& FieldRec) {
  std::unique_ptr<TkvPDFormField> Result;
  const int32_t N = ANode.ChildCount();
  // A later match replaces an earlier one, so the last recognised control under the ui nodes
  // decides the kind. An unknown shape or open value leaves F null and changes nothing; with no
  // match at all the result is null.
  for (int32_t I = 0; I < N; ++I) {
    TXMLNode UI = ANode.Child(I);
    if (UI.NodeName() != "ui") continue;
    const int32_t M = UI.ChildCount();
    for (int32_t J = 0; J < M; ++J) {
      TXMLNode K = UI.Child(J);
      const std::string Name = K.NodeName();
      std::unique_ptr<TkvPDFormField> F;
      if (Name == "button") {
        F = std::make_unique<TkvPDFormPushButton>();
      } else if (Name == "checkButton") {
        const std::string Shape = K.GetAttribute("shape");
        if (Shape == "square")
          F = std::make_unique<TkvPDFormCheckBox>();
        else if (Shape == "round")
          F = std::make_unique<TkvPDFormRadioButton>();
      } else if (Name == "choiceList") {
        const std::string Open = K.GetAttribute("open");
        if (Open == "onEntry")
          F = std::make_unique<TkvPDFormComboBox>();
        else if (Open == "always")
          F = std::make_unique<TkvPDFormListBox>();
      } else if (Name == "textEdit" || Name == "passwordEdit") {
        auto T = std::make_unique<TkvPDFormTextField>();
        if (Name == "passwordEdit") T->SetIsPasswordField(true);
        F = std::move(T);
      }
      if (F) {
        F->FFieldVals = FieldRec;
        Result = std::move(F);
      }
    }
  }
  return Result;
}

TkvPDDictionary* TkvPDFormField::ParentDict() const {
  // This is the dictionary of the linked group parent object, not the one the /Parent entry names;
  // the two lookups are used separately in this class.
  return FGroupParent ? FGroupParent->GetDict() : nullptr;
}

TkvPDDictionary* TkvPDFormField::AcroForm() const {
  if (!FDocument || !FDocument->GetCatalog()) return nullptr;
  return FDocument->GetCatalog()->GetAcroForm();
}

std::string TkvPDFormField::GetFieldName() {
  TkvPDDictionary* D = FieldDict();
  if (!D) return FFieldName;
  TkvPDBaseObject* T = D->LookUp("T");
  // A member without a name of its own answers with its group parent's. Names of ancestors are not
  // joined, so this is the partial name, and if neither has one the last known name stays.
  if (!T || !T->IsString()) {
    TkvPDDictionary* P = ParentDict();
    T = P ? P->LookUp("T") : nullptr;
  }
  if (T && T->IsString()) FFieldName = WideToAnsi(kvFieldText(T));
  return FFieldName;
}

void TkvPDFormField::SetFieldName(const std::string& Value) {
  FFieldName = Value;
  if (TkvPDDictionary* D = FieldDict()) {
    D->SetKeyValue("T", kvTextStringObject(AnsiToWide(Value)));
    D->SetIsChanged(true);
    RequestAppearances();
  }
}

std::string TkvPDFormField::GetAltFieldName() {
  TkvPDDictionary* D = FieldDict();
  if (!D) return FAltFieldName;
  TkvPDBaseObject* T = D->LookUp("TU");
  if (!T || !T->IsString()) {
    TkvPDDictionary* P = ParentDict();
    T = P ? P->LookUp("TU") : nullptr;
  }
  if (T && T->IsString()) FAltFieldName = WideToAnsi(kvFieldText(T));
  return FAltFieldName;
}

void TkvPDFormField::SetAltFieldName(const std::string& Value) {
  FAltFieldName = Value;
  TkvPDDictionary* D = FieldDict();
  if (!D) return;
  TkvPDDictionary* Target = D;
  // Follows the getter's lookup: if the field has no /TU of its own, the text goes to the group
  // parent, where other members without one read it as well.
  if (!D->LookUp("TU")) {
    TkvPDDictionary* P = ParentDict();
    if (P) Target = P;
  }
  Target->SetKeyValue("TU", kvTextStringObject(AnsiToWide(Value)));
  Target->SetIsChanged(true);
  RequestAppearances();
}

std::u16string TkvPDFormField::GetDefaultValue() {
  TkvPDDictionary* D = FieldDict();
  if (!D) return FDefaultValue;
  TkvPDBaseObject* DV = D->LookUp("DV");
  // /DV may be a string or a name, such as the state name of a check box. Any other type leaves
  // the remembered value as it was.
  if (DV && DV->IsString()) {
    FDefaultValue = kvFieldText(DV);
  } else if (DV && DV->IsName()) {
    FDefaultValue = kvNameText(static_cast<TkvPDName*>(DV)->GetValue());
  }
  return FDefaultValue;
}

void TkvPDFormField::SetDefaultValue(const std::u16string& Value) {
  FDefaultValue = Value;
  if (TkvPDDictionary* D = FieldDict()) {
    D->SetKeyValue("DV", kvTextStringObject(Value));
    D->SetIsChanged(true);
    RequestAppearances();
  }
}

std::u16string TkvPDFormField::GetValue() {
  // The group's value is fetched first and serves as the default; a /V in the field's own
  // dictionary still overrides it below.
  if (FGroupParent && FGroupParent != this) FValue = GetGroupParentValue();
  TkvPDDictionary* D = FieldDict();
  if (!D) return FValue;
  TkvPDBaseObject* V = D->LookUp("V");
  // /V is inheritable: a field without one takes its nearest ancestor's.
  if (!V && !FGroupParent) {
    // Only fields outside a group walk up /Parent, since a grouped field already has its group's
    // value. The walk stops when it comes back to D, and the cap ends loops that do not pass
    // through D.
    TkvPDDictionary* N = AsDict(D->LookUp("Parent"));
    for (int Depth = 0; N && N != D && !V && Depth < kMaxParentDepth; ++Depth) {
      V = N->LookUp("V");
      N = AsDict(N->LookUp("Parent"));
    }
  }
  if (!V) return FValue;
  if (V->IsName()) {
    FValue = kvNameText(static_cast<TkvPDName*>(V)->GetValue());
  } else if (V->IsString()) {
    FValue = kvFieldText(V);
  } else if (V->IsArray()) {
    // Several selected options are joined into one text. Each string is followed by a carriage
    // return, the last one included, so (A) (B) gives A, CR, B, CR; names are added without one.
    auto* A = static_cast<TkvPDArray*>(V);
    std::u16string R;
    const int32_t N = A->GetLength();
    for (int32_t I = 0; I < N; ++I) {
      TkvPDBaseObject* E = A->Get(I);
      if (!E) continue;
      if (E->IsName()) {
        R += kvNameText(static_cast<TkvPDName*>(E)->GetValue());
      } else if (E->IsString()) {
        R += kvFieldText(E);
        R += u'\r';
      }
    }
    FValue = R;
  }
  return FValue;
}

void TkvPDFormField::SetValue(const std::u16string& Value) {
  // The comparison must come before the assignment, or a change would never be noticed.
  if (Value != FValue) FIsChanged = true;
  FValue = Value;
  // A grouped field hands the value up and does not write /V into its own dictionary. Radio fields
  // are left out of this and write to their own dictionary.
  if (FGroupParent && FGroupParent != this && FFormFieldType != ftRadio) {
    if (!FGroupParent->FValueLock) {
      // If setting the group's value leads back to a member's SetValue, that call finds the lock
      // held and does not go up again, which would recurse without end. The lock is released on an
      // exception too, since otherwise the group would ignore later values from its members.
      FGroupParent->FValueLock = true;
      try {
        FGroupParent->SetValue(Value);
        if (FDocument) FDocument->SetFormValue(GetFieldName(), Value);
      } catch (...) {
        FGroupParent->FValueLock = false;
        throw;
      }
      FGroupParent->FValueLock = false;
    }
  } else if (FieldDict()) {
    WriteValue(Value);
  }
  if (OnValueChange) OnValueChange(this);
}

void TkvPDFormField::WriteValue(const std::u16string& Value) {
  TkvPDDictionary* D = FieldDict();
  if (!D) return;
  // The flag true makes this a hex string, so kvStringBytes decodes its digits when GetValue reads
  // it back.
  D->SetKeyValue("V", std::make_unique<TkvPDString>(WideToUTF16BEHex(Value), true));
  D->SetIsChanged(true);
}

void TkvPDFormField::SetIntEntry(const char* Key, int32_t Value) {
  TkvPDDictionary* D = FieldDict();
  if (!D) return;
  D->SetKeyValue(Key, std::make_unique<TkvPDInteger>(Value));
  D->SetIsChanged(true);
}

void TkvPDFormField::WriteFlag() { SetIntEntry("Ff", FFlag); }

void TkvPDFormField::RequestAppearances() {
  // Asking the getter first avoids rewriting the AcroForm and marking it changed when the flag is
  // already up.
  if (!GetNeedAppearances()) SetNeedAppearances(true);
}

bool TkvPDFormField::FlagBit(int32_t Bit, bool& Cache) {
  // Without a dictionary the cached value is the answer. The test for -1 keeps "no flags" from
  // reading as every flag set.
  if (FieldDict()) Cache = FFlag != -1 && (FFlag & Bit);
  return Cache;
}

void TkvPDFormField::SetFlagBit(int32_t Bit, bool& Cache, bool Value) {
  Cache = Value;
  if (!FieldDict()) return;
  // Starting from -1 would write every bit: setting bit 2 must give 2, not -1.
  if (FFlag == -1) FFlag = 0;
  FFlag = Value ? (FFlag | Bit) : (FFlag & ~Bit);
  WriteFlag();
}

bool TkvPDFormField::GetIsReadOnly() {
  if (FieldDict()) FIsReadOnly = FFlag != -1 && (FFlag & kvFfReadOnly);
  return FIsReadOnly;
}

void TkvPDFormField::SetIsReadOnly(bool Value) {
  FIsReadOnly = Value;
  TkvPDDictionary* D = FieldDict();
  if (!D) return;
  TkvPDBaseObject* Ff = D->LookUp("Ff");
  // The field's own /Ff is read again, so bits changed directly in the dictionary survive. A field
  // without one goes on from FFlag, which may hold inherited bits, and gets an entry of its own.
  if (Ff && Ff->IsInteger()) FFlag = static_cast<int32_t>(static_cast<TkvPDInteger*>(Ff)->GetValue());
  if (FFlag == -1) FFlag = 0;
  FFlag = Value ? (FFlag | kvFfReadOnly) : (FFlag & ~kvFfReadOnly);
  WriteFlag();
  RequestAppearances();
}

TkvFieldJustification TkvPDFormField::GetJustification() {
  if (TkvPDDictionary* D = FieldDict()) {
    bool Found = false;
    TkvPDBaseObject* Q = D->LookUp("Q");
    if (Q && Q->IsInteger()) {
      const int64_t V = static_cast<TkvPDInteger*>(Q)->GetValue();
      // A number outside 0 to 2 names no justification, so the previous one stays.
      if (V >= 0 && V <= 2) FJustification = static_cast<TkvFieldJustification>(V);
    }
    (void)Found;
  }
  return FJustification;
}

void TkvPDFormField::SetJustification(TkvFieldJustification Value) {
  FJustification = Value;
  if (FieldDict()) {
    SetIntEntry("Q", static_cast<int32_t>(Value));
    RequestAppearances();
  }
}

TkvPDDictionary* TkvPDFormField::GetKidsMK() {
  TkvPDDictionary* D = FieldDict();
  if (!D) return nullptr;
  TkvPDArray* Kids = AsArray(D->LookUp("Kids"));
  if (!Kids) return nullptr;
  const int32_t N = Kids->GetLength();
  for (int32_t I = 0; I < N; ++I) {
    TkvPDDictionary* K = AsDict(Kids->Get(I));
    // A kid that is the field itself is skipped. The first kid with an /MK dictionary speaks for
    // the whole field, even if other kids differ.
    if (!K || K == D) continue;
    if (TkvPDDictionary* MK = AsDict(K->LookUp("MK"))) return MK;
  }
  return nullptr;
}

TkvPDDictionary* TkvPDFormField::ConsultedMK() {
  TkvPDDictionary* D = FieldDict();
  if (!D) return nullptr;
  TkvPDBaseObject* Own = D->LookUp("MK");
  // Any /MK entry of the field's own ends the search, even one that is no dictionary; the kids are
  // asked only when the entry is missing.
  if (Own) return AsDict(Own);
  return GetKidsMK();
}

TkvPDFormFieldOrientation TkvPDFormField::GetOrientation() {
  if (!FieldDict()) return FOrientation;
  TkvPDDictionary* MK = ConsultedMK();
  int64_t R = 0;
  if (MK) {
    TkvPDBaseObject* O = MK->LookUp("R");
    if (O && O->IsInteger()) R = static_cast<TkvPDInteger*>(O)->GetValue();
  }
  // Brings the angle into 0 to 359: -90 stays -90 after the remainder and becomes 270, and 450
  // becomes 90. A missing /R counts as 0, while an angle between the quarter turns, such as 45,
  // keeps the earlier orientation.
  R %= 360;
  if (R < 0) R += 360;
  switch (R) {
    case 0: FOrientation = ffo0; break;
    case 90: FOrientation = ffo90; break;
    case 180: FOrientation = ffo180; break;
    case 270: FOrientation = ffo270; break;
    default: break;
  }
  return FOrientation;
}

int32_t TkvPDFormField::GetRotationAngle() {
  if (TkvPDDictionary* MK = ConsultedMK()) {
    TkvPDBaseObject* O = MK->LookUp("R");
    // Unlike GetOrientation, this returns /R as it is stored, so -90 stays -90, and a missing
    // entry keeps the last known angle.
    if (O && O->IsInteger()) FRotationAngle = static_cast<int32_t>(static_cast<TkvPDInteger*>(O)->GetValue());
  }
  return FRotationAngle;
}

void TkvPDFormField::SetRotationAngle(int32_t Value) {
  if (Value != FRotationAngle) FIsChanged = true;
  FRotationAngle = Value;
}

TkvAcroFieldPreferences TkvPDFormField::GetPreferences() {
  if (FieldDict() && FFlag != -1) {
    if (FFlag & kvFfReadOnly) FPreferences.Include(afpdReadOnly);
    if (FFlag & kvFfRequired) FPreferences.Include(afpdRequired);
    if (FFlag & kvFfNoExport) FPreferences.Include(afpdNoExport);
  }
  return FPreferences;
}

bool TkvPDFormField::GetTransparent() {
  if (!FieldDict()) return FTransparent;
  FTransparent = false;
  TkvPDDictionary* MK = ConsultedMK();
  auto NonEmpty = [&](const char* Key) {
    TkvPDArray* A = MK ? AsArray(MK->LookUp(Key)) : nullptr;
    return A && A->GetLength() > 0;
  };
  // Transparent means neither a background nor a border colour; a missing array and an empty one
  // count the same, which is why ClearMKColours only has to empty them.
  if (!NonEmpty("BG") && !NonEmpty("BC")) FTransparent = true;
  return FTransparent;
}

void TkvPDFormField::ClearMKColours(TkvPDDictionary* AWidget) {
  if (!AWidget) return;
  TkvPDDictionary* MK = AsDict(AWidget->LookUp("MK"));
  if (!MK) return;
  for (const char* Key : {"BG", "BC"}) {
    TkvPDArray* A = AsArray(MK->LookUp(Key));
    if (!A) continue;
    // Entries are removed from the end, so the indexes still to come stay valid.
    for (int32_t I = A->GetLength() - 1; I >= 0; --I) A->Remove(I);
    A->SetIsChanged(true);
  }
  MK->SetIsChanged(true);
  AWidget->SetIsChanged(true);
}

void TkvPDFormField::SetTransparent(bool Value) {
  FTransparent = Value;
  // Passing false only stores the flag; with a dictionary, GetTransparent works the answer out
  // again from the colours.
  if (!Value || !FieldDict()) return;
  if (auto* Radio = dynamic_cast<TkvPDFormRadioButton*>(this)) {
    // Each radio item has a widget dictionary of its own, so the colours are cleared item by item
    // and not in the group's dictionary.
    const int32_t N = Radio->GetItemCount();
    for (int32_t I = 0; I < N; ++I)
      if (TkvPDRadioItem* It = Radio->GetRadioItem(I)) ClearMKColours(It->GetDict());
  } else {
    ClearMKColours(FieldDict());
  }
  RequestAppearances();
}

TkvPDColorValue TkvPDFormField::GetBackGroundColor() {
  if (!FieldDict()) return FBackGroundColor;
  // ReadColour's result can be ignored because it leaves the member untouched on failure, so an
  // absent or malformed /BG gives the last known colour.
  if (TkvPDDictionary* MK = ConsultedMK()) ReadColour(AsArray(MK->LookUp("BG")), FBackGroundColor);
  return FBackGroundColor;
}

TkvPDColorValue TkvPDFormField::GetBorderColor() {
  if (!FieldDict()) return FBorderColor;
  if (TkvPDDictionary* MK = ConsultedMK()) ReadColour(AsArray(MK->LookUp("BC")), FBorderColor);
  return FBorderColor;
}

namespace {

void WriteMKColour(TkvPDDictionary* D, const char* Key, const TkvPDColorValue& C) {
  if (!D) return;
  auto Three = [&]() {
    auto A = std::make_unique<TkvPDArray>(D->GetParentDoc());
    for (int I = 0; I < 3; ++I) A->Add(std::make_unique<TkvPDReal>(C.Value[I]));
    return A;
  };
  TkvPDDictionary* MK = AsDict(D->LookUp("MK"));
  if (!MK) {
    auto New = std::make_unique<TkvPDDictionary>(D->GetParentDoc());
    New->Add(Key, Three());
    D->SetKeyValue("MK", std::move(New));
  } else if (TkvPDArray* A = AsArray(MK->LookUp(Key))) {
    // An existing array is changed in place and keeps its length, which is what ReadColour derives
    // the colour space from. Arrays made here have three entries and so read back as DeviceRGB.
    const int32_t N = std::min<int32_t>(A->GetLength(), 4);
    for (int32_t I = 0; I < N; ++I) A->SetValue(std::make_unique<TkvPDReal>(C.Value[I]), I);
    A->SetIsChanged(true);
    MK->SetIsChanged(true);
  } else {
    MK->SetKeyValue(Key, Three());
    MK->SetIsChanged(true);
  }
  D->SetIsChanged(true);
}

}  // namespace

void TkvPDFormField::SetBackGroundColor(const TkvPDColorValue& Value) {
  FBackGroundColor = Value;
  WriteMKColour(FieldDict(), "BG", Value);
}

void TkvPDFormField::SetBorderColor(const TkvPDColorValue& Value) {
  FBorderColor = Value;
  WriteMKColour(FieldDict(), "BC", Value);
}

void TkvPDFormField::SetFont(std::unique_ptr<TkvFont> Value) {
  // A null font is ignored, so the one made in the constructor stays in place and FFont can be
  // used without a test.
  if (Value) FFont = std::move(Value);
}

bool TkvPDFormField::GetNeedAppearances() {
  if (!FieldDict()) return FNeedAppearances;
  if (TkvPDDictionary* AF = AcroForm()) {
    TkvPDBaseObject* N = AF->LookUp("NeedAppearances");
    if (N && N->IsBoolean() && static_cast<TkvPDBoolean*>(N)->GetValue()) FNeedAppearances = true;
  }
  return FNeedAppearances;
}

void TkvPDFormField::SetNeedAppearances(bool Value) {
  FNeedAppearances = Value;
  if (!FieldDict()) return;
  if (TkvPDDictionary* AF = AcroForm()) {
    AF->SetKeyValue("NeedAppearances", std::make_unique<TkvPDBoolean>(Value));
    AF->SetIsChanged(true);
  }
}

std::u16string TkvPDFormField::GetGroupParentValue() {
  if (!FGroupParent || FGroupParent == this) return {};
  // A chain of group parents is walked with a cap (a cycle ends there).
  static thread_local int Depth = 0;
  if (Depth >= kMaxParentDepth) return {};
  // GetValue calls this method again for the next parent up, so Depth counts the nested calls on
  // this thread. It has to be lowered on an exception as well, or later calls on the thread would
  // reach the cap too early and return empty text.
  ++Depth;
  std::u16string V;
  try {
    V = FGroupParent->GetValue();
  } catch (...) {
    --Depth;
    throw;
  }
  --Depth;
  return V;
}

TkvPDXFADocument* TkvPDFormField::GetXFADocument() {
  if (!FieldDict()) return nullptr;
  if (!FXFARead && FDocument && FDocument->GetCatalog()) {
    // Marks the lookup as done even if the catalog returns null, so it runs once per field.
    // Without a catalog the mark stays off and a later call tries again.
    FXFARead = true;
    FXFADoc = FDocument->GetCatalog()->GetPDXFADoc();
  }
  return FXFADoc;
}

std::string TkvPDFormField::StripNameIndex(const std::string& AName, char C) {
  // C only decides whether to cut; the cut itself is at the first '['. With C as '[', "Item[2]"
  // gives "Item", and with C as '.', "a.b" has no bracket and comes back whole.
  if (AName.find(C) == std::string::npos) return AName;
  return AName.substr(0, AName.find('['));
}

}  // namespace vellumo
