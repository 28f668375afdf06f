/*
 * Reads and changes a file reference through the PDF object it wraps, which may be a string or a
 * dictionary. Each property also has a field: a getter falls back on it when the object gives no
 * usable value, and a setter updates it along with the object, so a reference that wraps nothing
 * still works as a plain record. The two free functions do the entry access for dictionaries, here
 * and for outline items.
 */
#include "pdf/core/document/PDFileReference.h"

#include "pdf/core/objects/PDDictionary.h"

namespace vellumo {

void kvSetEntry(TkvPDDictionary* Dict, const char* Key, TkvPDObjectPtr Value) {
  if (!Dict) return;
  // The search runs from the end, so if a key occurs twice, the last one is replaced.
  for (int32_t I = Dict->GetLength() - 1; I >= 0; --I) {
    if (Dict->GetKey(I) == Key) {
      Dict->SetValue(I, std::move(Value));
      Dict->SetIsChanged(true);
      return;
    }
  }
  Dict->Add(Key, std::move(Value));
  Dict->SetIsChanged(true);
}

std::string kvStringEntry(const TkvPDDictionary* Dict, const char* Key, bool* Found) {
  TkvPDBaseObject* V = Dict ? Dict->LookUp(Key) : nullptr;
  // Found tells an entry that is an empty string from one that is missing or of another type; both
  // return "".
  if (Found) *Found = V && V->IsString();
  if (!V || !V->IsString()) return {};
  const auto* S = static_cast<const TkvPDString*>(V);
  return S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
}

TkvPDFileSpec::TkvPDFileSpec(TkvPDBaseObject* AFileSpecObj) {
  FBaseObject = AFileSpecObj;
  // Looked up once, here: an EF entry set in the dictionary later does not show in FEFObj.
  if (auto* D = Dict()) FEFObj = D->LookUp("EF");
}

TkvPDDictionary* TkvPDFileSpec::Dict() const {
  return FBaseObject && FBaseObject->IsDict() ? static_cast<TkvPDDictionary*>(FBaseObject)
                                              : nullptr;
}

std::string TkvPDFileSpec::GetFileName() {
  if (auto* D = Dict()) {
    bool Found = false;
    std::string S = kvStringEntry(D, "F", &Found);
    // An empty F string still replaces the field, while a missing one leaves the last known name.
    if (Found) FFileName = S;
  } else if (FBaseObject && FBaseObject->IsString()) {
    const auto* S = static_cast<const TkvPDString*>(FBaseObject);
    FFileName = S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
  }
  return FFileName;
}

void TkvPDFileSpec::SetFileName(const std::string& Value) {
  if (auto* D = Dict()) kvSetEntry(D, "F", std::make_unique<TkvPDString>(Value, false));
  else if (FBaseObject && FBaseObject->IsString()) {
    static_cast<TkvPDString*>(FBaseObject)->SetString(Value);
    // The new value is raw bytes, so the hex mark must go, or GetFileName would decode them as hex
    // digits.
    static_cast<TkvPDString*>(FBaseObject)->SetIsHex(false);
  }
  FFileName = Value;
}

std::string TkvPDFileSpec::GetDescription() {
  // Unlike the file name, a description once found is not read again from the dictionary.
  if (FDescription.empty())
    if (auto* D = Dict()) FDescription = kvStringEntry(D, "Desc");
  return FDescription;
}

void TkvPDFileSpec::SetDescription(const std::string& Value) {
  if (auto* D = Dict()) kvSetEntry(D, "Desc", std::make_unique<TkvPDString>(Value, false));
  FDescription = Value;
}

TkvPDFileSystem TkvPDFileSpec::GetFileSystem() {
  if (auto* D = Dict()) {
    TkvPDBaseObject* V = D->LookUp("FS");
    if (V && V->IsName("URL")) FFileSystem = fsURL;
  }
  return FFileSystem;
}

void TkvPDFileSpec::SetFileSystem(TkvPDFileSystem Value) {
  if (auto* D = Dict()) {
    // Only URL has a name to write; fsNone is expressed by the absence of the entry.
    if (Value == fsURL) kvSetEntry(D, "FS", std::make_unique<TkvPDName>("URL"));
    else D->Remove("FS");
  }
  FFileSystem = Value;
}

bool TkvPDFileSpec::GetIsVolatile() {
  if (auto* D = Dict()) {
    TkvPDBaseObject* V = D->LookUp("V");
    if (V && V->IsBoolean()) FIsVolatile = static_cast<TkvPDBoolean*>(V)->GetValue();
  }
  return FIsVolatile;
}

void TkvPDFileSpec::SetIsVolatile(bool Value) {
  if (auto* D = Dict()) kvSetEntry(D, "V", std::make_unique<TkvPDBoolean>(Value));
  FIsVolatile = Value;
}

}  // namespace vellumo
