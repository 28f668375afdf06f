/*
 * Gives each annotation kind typed access to its entries in the PDF dictionary. Each object also
 * keeps fields: as a rule a getter refreshes its field from the dictionary and returns the field,
 * which therefore serves as the default when the entry is absent or unusable. Setters store the
 * field first and then update the dictionary if there is one, though some of them change only an
 * entry that already exists. The coordinate setters take y from the top of the page and flip it
 * with PageHeight before writing. File specifications, actions and destinations are built on first
 * request and kept by the annotation.
 */
#include "pdf/page/annots/PDAnnotKinds.h"

#include <cstdio>
#include <cstring>

#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/core/util/kvSafeFiles.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/graphics/PDObjectUtil.h"

namespace vellumo {

namespace {

// An /IC-style colour: three numbers become DeviceRGB; anything else leaves C.
void ReadColor(const TkvPDDictionary* D, const char* Key, TkvPDColorValue& C) {
  const TkvPDArray* A = kvAsArray(kvLookUp(D, Key));
  if (!A || A->GetLength() < 3) return;
  // All three elements are checked before C is touched, so an array with a bad element cannot
  // leave a half-changed colour.
  for (int32_t I = 0; I < 3; ++I)
    if (!kvIsNumber(A->Get(I))) return;
  C.ColorSpace = DeviceRGB;
  for (int32_t I = 0; I < 3; ++I) C.Value[I] = kvNumber(A->Get(I));
}

void WriteColor(TkvPDDictionary* D, const char* Key, const TkvPDColorValue& C) {
  if (!D) return;
  // A new array takes the place of the old one, so the entry has exactly three numbers whatever it
  // held before.
  auto A = std::make_unique<TkvPDArray>(D->GetParentDoc());
  for (int I = 0; I < 3; ++I) A->Add(std::make_unique<TkvPDReal>(C.Value[I]));
  kvSetEntry(D, Key, std::move(A));
}

// The style of /LE element Index; laNone when the entry is missing or holds
// no known name there.
TkvLineStyle ReadLineStyle(const TkvPDDictionary* D, int32_t Index, TkvLineStyle Field) {
  // Field counts only while there is no dictionary. Once there is one, a missing /LE means laNone,
  // and the getters then store that over the earlier field value.
  if (!D) return Field;
  const TkvPDArray* LE = kvAsArray(kvLookUp(D, "LE"));
  TkvLineStyle S = laNone;
  if (LE)
    if (const std::string* N = kvNameOf(LE->Get(Index))) kvLineStyleOfName(*N, S);
  return S;
}

void WriteLineStyle(TkvPDDictionary* D, int32_t Index, TkvLineStyle Value) {
  if (!D) return;
  TkvPDBaseObject* LE = D->LookUp("LE");
  // An array with both ends is edited in place, which keeps the style of the other end. Anything
  // else is replaced by a new pair whose other end is "None": setting index 1 without an /LE gives
  // None followed by the chosen style.
  if (LE && LE->IsArray() && static_cast<TkvPDArray*>(LE)->GetLength() >= 2) {
    auto* A = static_cast<TkvPDArray*>(LE);
    A->SetValue(std::make_unique<TkvPDName>(kvLineStyleName(Value)), Index);
    A->SetIsChanged(true);
    D->SetIsChanged(true);
    return;
  }
  auto A = std::make_unique<TkvPDArray>(D->GetParentDoc());
  for (int32_t I = 0; I < 2; ++I)
    A->Add(std::make_unique<TkvPDName>(I == Index ? kvLineStyleName(Value) : "None"));
  kvSetEntry(D, "LE", std::move(A));
}

// Sets or adds Key to a name.
void SetNameEntry(TkvPDDictionary* D, const char* Key, const char* Name) {
  // Doing nothing on a null dictionary lets callers pass GetDict() or BorderEffect() without a
  // test of their own.
  if (D) kvSetEntry(D, Key, std::make_unique<TkvPDName>(Name));
}

std::string NumberText(const TkvPDBaseObject* O) {
  // Integers keep their integer form and do not pass through a double.
  if (O && O->IsInteger()) return PDFIntToStr(static_cast<const TkvPDInteger*>(O)->GetValue());
  return PDFFloatToStr(kvNumber(O));
}

// Comma text of the numbers of an array (elements that are no numbers are
// passed over).
std::string ArrayText(const TkvPDArray* A) {
  std::string R;
  if (!A) return R;
  for (int32_t I = 0; I < A->GetLength(); ++I) {
    const TkvPDBaseObject* E = A->Get(I);
    // The comma is added only before a number that follows another, so skipped elements leave no
    // empty items: 10, a name and 20 give "10,20".
    if (!kvIsNumber(E)) continue;
    if (!R.empty()) R += ',';
    R += NumberText(E);
  }
  return R;
}

}  // namespace

// Collects characters up to a separator and converts each item on its own. Runs of separators give
// no empty items, and an item whose conversion throws is dropped while the rest are kept. "10, 20
// 30" yields three numbers; with Pairs the 30 is removed again, so the count is even.
std::vector<double> kvParseNumberList(const std::string& Text, bool Pairs) {
  std::vector<double> R;
  std::string Item;
  auto Flush = [&]() {
    if (Item.empty()) return;
    try {
      R.push_back(PDFStrToFloat(Item));
    } catch (...) {
    }
    // Cleared after a failed conversion too, otherwise the bad characters would be joined to the
    // next item.
    Item.clear();
  };
  for (char C : Text) {
    if (C == ',' || C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '"')
      Flush();
    else
      Item += C;
  }
  Flush();
  if (Pairs && R.size() % 2) R.pop_back();
  return R;
}

// Writes the comma form that kvParseNumberList reads; an empty list gives an empty string.
std::string kvNumberListText(const std::vector<double>& Values) {
  std::string R;
  for (size_t I = 0; I < Values.size(); ++I) {
    if (I) R += ',';
    R += PDFFloatToStr(Values[I]);
  }
  return R;
}

// ---- text ----

TkvPDTextAnnot::TkvPDTextAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotText;
}
TkvPDTextAnnot::TkvPDTextAnnot() { FAnnotType = annotText; }

// A missing /Open leaves the field as it is, but an entry of another type throws ExBadAnnotation.
// State and StateModel behave the same way, so callers of these three getters must expect the
// exception.
bool TkvPDTextAnnot::GetOpen() {
  if (const TkvPDBaseObject* O = kvLookUp(GetDict(), "Open")) {
    if (!O->IsBoolean()) throw ExBadAnnotation();
    FOpen = static_cast<const TkvPDBoolean*>(O)->GetValue();
  }
  return FOpen;
}

void TkvPDTextAnnot::SetOpen(bool Value) {
  FOpen = Value;
  // The entry is replaced whatever its type was, so a value that made the getter throw is gone
  // after this.
  if (TkvPDDictionary* D = GetDict()) kvSetEntry(D, "Open", std::make_unique<TkvPDBoolean>(Value));
}

std::string TkvPDTextAnnot::GetState() {
  if (const TkvPDBaseObject* O = kvLookUp(GetDict(), "State")) {
    if (!O->IsString()) throw ExBadAnnotation();
    // The type is tested on the raw object first; the text itself is then fetched through
    // kvAnnotTextEntry.
    FState = kvAnnotTextEntry(GetDict(), "State");
  }
  return FState;
}

void TkvPDTextAnnot::SetState(const std::string& Value) {
  FState = Value;
  if (TkvPDDictionary* D = GetDict())
    kvSetEntry(D, "State", std::make_unique<TkvPDString>(Value, false));
}

std::string TkvPDTextAnnot::GetStateModel() {
  if (const TkvPDBaseObject* O = kvLookUp(GetDict(), "StateModel")) {
    if (!O->IsString()) throw ExBadAnnotation();
    FStateModel = kvAnnotTextEntry(GetDict(), "StateModel");
  }
  return FStateModel;
}

void TkvPDTextAnnot::SetStateModel(const std::string& Value) {
  FStateModel = Value;
  if (TkvPDDictionary* D = GetDict())
    kvSetEntry(D, "StateModel", std::make_unique<TkvPDString>(Value, false));
}

// ---- free text ----

TkvPDFreeTextAnnot::TkvPDFreeTextAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotFreeText;
}
TkvPDFreeTextAnnot::TkvPDFreeTextAnnot() { FAnnotType = annotFreeText; }

// A missing or unknown name leaves FIntent alone, so an intent set earlier stays in force.
TkvFreeTextIntent TkvPDFreeTextAnnot::GetIntent() {
  if (const std::string* N = kvNameOf(kvLookUp(GetDict(), "IT"))) {
    if (*N == "FreeTextCallout") FIntent = ftCallout;
    else if (*N == "FreeTextTypeWriter") FIntent = ftTypeWriter;
  }
  return FIntent;
}

void TkvPDFreeTextAnnot::SetIntent(TkvFreeTextIntent Value) {
  FIntent = Value;
  TkvPDDictionary* D = GetDict();
  if (!D) return;
  const TkvPDBaseObject* IT = D->LookUp("IT");
  // An /IT that is not a name is left in the dictionary untouched. The getter ignores such an
  // entry and goes on returning the field set above.
  if (IT && !IT->IsName()) return;
  // No intent is expressed by having no entry, so /IT is removed rather than set to some name.
  if (Value == ftNone)
    D->Remove("IT");
  else
    SetNameEntry(D, "IT", Value == ftCallout ? "FreeTextCallout" : "FreeTextTypeWriter");
}

TkvFreeTextAllign TkvPDFreeTextAnnot::GetTextAllign() {
  // Just the integers 0, 1 and 2 are taken over; with other values or types the field keeps what
  // it had.
  if (const TkvPDBaseObject* Q = kvLookUp(GetDict(), "Q"); Q && Q->IsInteger()) {
    const int64_t V = static_cast<const TkvPDInteger*>(Q)->GetValue();
    if (V == 1) FTextAllign = ftCentered;
    else if (V == 2) FTextAllign = ftRightJustified;
    else if (V == 0) FTextAllign = ftLeftJustified;
  }
  return FTextAllign;
}

void TkvPDFreeTextAnnot::SetTextAllign(TkvFreeTextAllign Value) {
  FTextAllign = Value;
  TkvPDDictionary* D = GetDict();
  if (!D) return;
  const TkvPDBaseObject* Q = D->LookUp("Q");
  // A /Q of another type stays as it is, and the new alignment then lives in the field alone.
  if (Q && !Q->IsInteger()) return;
  kvSetEntry(D, "Q", std::make_unique<TkvPDInteger>(Value == ftCentered ? 1 : Value == ftRightJustified ? 2 : 0));
}

// Works from the fields as they stand and reads no dictionary, so a /Q from the document counts
// only after GetTextAllign has copied it into FTextAllign.
std::string TkvPDFreeTextAnnot::StyleString() const {
  std::string S = "font:";
  S += FFont.Italic ? "italic " : "normal ";
  S += FFont.Bold ? "bold " : "normal ";
  // The cast cuts off the fraction, so half is added first, away from zero: 11.5 becomes 12, 11.4
  // becomes 11 and -11.5 becomes -12.
  S += PDFIntToStr(static_cast<int64_t>(FFont.Size + (FFont.Size >= 0 ? 0.5 : -0.5))) + "pt ";
  S += FFont.Name + ";text-align:";
  S += FTextAllign == ftCentered ? "center" : FTextAllign == ftRightJustified ? "right" : "left";
  // A system colour has no fixed value here: it is shown black.
  const uint32_t C = FFont.Color >= 0xFF000000u ? 0 : FFont.Color;
  char Hex[8];
  // The lowest byte is red, so it is written first: 0x0000FF becomes FF0000. Each part is masked
  // to one byte, so six digits and the closing zero fit in Hex.
  std::snprintf(Hex, sizeof Hex, "%02X%02X%02X", C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
  S += ";color:#";
  S += Hex;
  return S;
}

// ---- ink ----

TkvPDInkAnnot::TkvPDInkAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotInk;
}
TkvPDInkAnnot::TkvPDInkAnnot() { FAnnotType = annotInk; }

std::string TkvPDInkAnnot::GetInkList() {
  if (const TkvPDArray* L = kvAsArray(kvLookUp(GetDict(), "InkList")))
    if (const TkvPDArray* First = kvAsArray(L->Get(0))) FInkList = ArrayText(First);
  return FInkList;
}

// ---- caret ----

TkvPDCaretAnnot::TkvPDCaretAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotCaret;
}
TkvPDCaretAnnot::TkvPDCaretAnnot() { FAnnotType = annotCaret; }

TkvCaretSymbol TkvPDCaretAnnot::GetCaretSymbol() {
  // With a name present, anything other than "P" counts as no symbol; without one the field stays.
  if (const std::string* N = kvNameOf(kvLookUp(GetDict(), "Sy")))
    FSymbol = *N == "P" ? csParagraph : csNone;
  return FSymbol;
}

void TkvPDCaretAnnot::SetCaretSymbol(TkvCaretSymbol Value) {
  FSymbol = Value;
  SetNameEntry(GetDict(), "Sy", Value == csParagraph ? "P" : "None");
}

// ---- file attachment ----

TkvPDFileAttachmentAnnot::TkvPDFileAttachmentAnnot(TkvPDDocIntf* D, TkvPDElement* P,
                                                   TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotFileAttachment;
}

TkvPDFileAttachmentAnnot::TkvPDFileAttachmentAnnot() {
  FAnnotType = annotFileAttachment;
  FFileAttachmentIcon = faPushPin;
  FFileSpec = std::make_unique<TkvPDFileSpec>();
  // The empty specification made above counts as already read, so GetFileSpec returns it and does
  // not look for an /FS entry.
  FFileSpecRead = true;
  FIconColor.ColorSpace = DeviceRGB;
  FIconColor.Value[0] = 1;
}

TkvPDFileAttachmentAnnot::~TkvPDFileAttachmentAnnot() = default;

TkvPDColorValue TkvPDFileAttachmentAnnot::GetIconColor() {
  ReadColor(GetDict(), "C", FIconColor);
  return FIconColor;
}

void TkvPDFileAttachmentAnnot::SetIconColor(const TkvPDColorValue& Value) {
  FIconColor = Value;
  // A colour is written only over an existing /C. A dictionary without that entry is not given
  // one, and the colour stays in the field.
  if (TkvPDDictionary* D = GetDict(); D && D->LookUp("C")) WriteColor(D, "C", Value);
}

std::string TkvPDFileAttachmentAnnot::GetSubject() {
  // Read from the dictionary only while the field is empty, so once a subject is found it is kept,
  // even if the entry changes later. GetAuthor works the same way.
  if (FSubject.empty()) FSubject = kvAnnotTextEntry(GetDict(), "Subj");
  return FSubject;
}

std::string TkvPDFileAttachmentAnnot::GetAuthor() {
  if (FAuthor.empty()) FAuthor = kvAnnotTextEntry(GetDict(), "T");
  return FAuthor;
}

void TkvPDFileAttachmentAnnot::SetAuthor(const std::string& Value) {
  FAuthor = Value;
  if (TkvPDDictionary* D = GetDict()) kvSetEntry(D, "T", std::make_unique<TkvPDString>(Value, false));
}

TkvFileAttachmentIcon TkvPDFileAttachmentAnnot::GetAttachmentIcon() {
  if (const std::string* N = kvNameOf(kvLookUp(GetDict(), "Name"))) {
    if (*N == "Graph") FFileAttachmentIcon = faGraph;
    else if (*N == "PushPin") FFileAttachmentIcon = faPushPin;
    else if (*N == "Paperclip") FFileAttachmentIcon = faPaperclip;
    else if (*N == "Tag") FFileAttachmentIcon = faTag;
  }
  return FFileAttachmentIcon;
}

void TkvPDFileAttachmentAnnot::SetAttachmentIcon(TkvFileAttachmentIcon Value) {
  FFileAttachmentIcon = Value;
  static constexpr const char* kNames[] = {"Graph", "Paperclip", "PushPin", "Tag"};
  // kNames is indexed by the enum value, so its order must follow that of TkvFileAttachmentIcon. A
  // value past faTag is written as "PushPin".
  SetNameEntry(GetDict(), "Name", kNames[Value <= faTag ? Value : faPushPin]);
}

// Reads /FS at most once. The flag is set before the attempt, so a missing or unsuitable entry is
// not looked up again and later calls return null. The annotation owns the object; callers must
// not delete it.
TkvPDFileSpec* TkvPDFileAttachmentAnnot::GetFileSpec() {
  if (!FFileSpecRead) {
    FFileSpecRead = true;
    TkvPDBaseObject* FS = kvLookUp(GetDict(), "FS");
    if (FS && (FS->IsString() || FS->IsDict())) FFileSpec = std::make_unique<TkvPDFileSpec>(FS);
  }
  return FFileSpec.get();
}

std::string TkvPDFileAttachmentAnnot::GetFileName() {
  TkvPDFileSpec* FS = GetFileSpec();
  if (!FS) return {};
  // A file dictionary may give the name in /UF only.
  std::string N = FS->GetFileName();
  if (N.empty())
    if (TkvPDDictionary* D = kvAsDict(FS->GetBaseObject()); D && D->IsDict())
      N = kvStringEntry(D, "UF");
  return N;
}

void TkvPDFileAttachmentAnnot::SetFileName(const std::string& Value) {
  // Calling GetFileSpec first also sets its read flag, so the specification made here is not
  // replaced by a later read.
  if (!GetFileSpec()) FFileSpec = std::make_unique<TkvPDFileSpec>();
  FFileSpec->SetFileName(Value);
}

// The result tells "no data" from "an empty file": false means there is no embedded stream or it
// could not be read, while true with empty Data is an attachment of zero bytes.
bool TkvPDFileAttachmentAnnot::GetFileData(std::string& Data) {
  Data.clear();
  TkvPDFileSpec* FS = GetFileSpec();
  TkvPDDictionary* EF = FS ? kvAsDict(FS->GetEFObj()) : nullptr;
  if (!EF || !EF->IsDict()) return false;
  // Nested direct dictionaries may not know the document: references are
  // resolved here.
  auto Resolve = [this](TkvPDBaseObject* O) {
    if (O && O->IsIndirectRef() && FParentDoc) O = FParentDoc->GetObject(O->GetObjNumber());
    return O;
  };
  // /F is tried first, and /UF serves only when /F leads to no stream.
  TkvPDStream* S = kvAsStream(Resolve(EF->LookupRefObj("F")));
  if (!S) S = kvAsStream(Resolve(EF->LookupRefObj("UF")));
  if (!S) return false;
  try {
    Data = S->ReadAll();
  } catch (...) {
    // ReadAll may have failed, so Data is emptied again and the caller never sees part of a file
    // along with false.
    Data.clear();
    return false;
  }
  return true;
}

bool TkvPDFileAttachmentAnnot::SaveToStream(TStream& AStream) {
  std::string Data;
  if (!GetFileData(Data)) return false;
  // Reached only when the data has been read, so a failure leaves the stream and its position
  // alone. Writing starts at the beginning, wherever the stream stood before.
  AStream.SetPosition(0);
  if (!Data.empty()) AStream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  return true;
}

std::string TkvPDFileAttachmentAnnot::SaveToFolder(const std::string& Folder) {
  std::string Data;
  // The data is fetched before any file is made, so an attachment that cannot be read leaves
  // nothing in the folder and gives an empty string.
  if (!GetFileData(Data)) return {};
  // A new file under the attachment's cleaned name, "_CopyN" added where the
  // name is taken: nothing in the folder is overwritten.
  int32_t Copies = 1;
  return kvWriteNewFile(Folder, kvSafeFileName(GetFileName()), Copies,
                        [&Data](std::FILE* F, const std::string& Path) {
                          kvWriteFile(F, Data.data(), Data.size(), Path);
                        });
}

// ---- line ----

TkvPDLineAnnot::TkvPDLineAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotLine;
}
TkvPDLineAnnot::TkvPDLineAnnot() { FAnnotType = annotLine; }

double TkvPDLineAnnot::Coord(int I) {
  if (const TkvPDArray* L = kvAsArray(kvLookUp(GetDict(), "L"))) {
    // Each element is checked separately, so one bad entry in /L falls back to its own field and
    // does not affect the other coordinates.
    if (kvIsNumber(L->Get(I))) FCoord[I] = kvNumber(L->Get(I));
  }
  return FCoord[I];
}

void TkvPDLineAnnot::SetCoord(int I, double V) {
  FCoord[I] = V;
  TkvPDDictionary* D = GetDict();
  TkvPDBaseObject* L = D ? D->LookUp("L") : nullptr;
  if (!L || !L->IsArray() || static_cast<TkvPDArray*>(L)->GetLength() <= I) return;
  // Odd indexes are y values. On a page 800 high, a y of 100 is written to the dictionary as 700,
  // while FCoord keeps the 100.
  const double W = (I % 2) ? PageHeight() - V : V;
  static_cast<TkvPDArray*>(L)->SetValue(std::make_unique<TkvPDReal>(W), I);
  L->SetIsChanged(true);
  D->SetIsChanged(true);
}

TkvLineStyle TkvPDLineAnnot::GetLineBeginningStyle() {
  // Element 0 of /LE is the start of the line and element 1 the end, here and in the polygon and
  // polyline classes.
  return FLineBeginningStyle = ReadLineStyle(GetDict(), 0, FLineBeginningStyle);
}
void TkvPDLineAnnot::SetLineBeginningStyle(TkvLineStyle Value) {
  FLineBeginningStyle = Value;
  WriteLineStyle(GetDict(), 0, Value);
}
TkvLineStyle TkvPDLineAnnot::GetLineEndingStyle() {
  return FLineEndingStyle = ReadLineStyle(GetDict(), 1, FLineEndingStyle);
}
void TkvPDLineAnnot::SetLineEndingStyle(TkvLineStyle Value) {
  FLineEndingStyle = Value;
  WriteLineStyle(GetDict(), 1, Value);
}

TkvPDColorValue TkvPDLineAnnot::GetInteriorColor() {
  ReadColor(GetDict(), "IC", FInteriorColor);
  return FInteriorColor;
}
void TkvPDLineAnnot::SetInteriorColor(const TkvPDColorValue& Value) {
  FInteriorColor = Value;
  WriteColor(GetDict(), "IC", Value);
}

double TkvPDLineAnnot::GetLeaderLines() {
  bool Found = false;
  // NumberEntry reports through Found whether it got a number, which keeps a real 0 in /LL apart
  // from a missing entry.
  const double V = NumberEntry("LL", Found);
  if (Found) FLeaderLines = V;
  return FLeaderLines;
}

// ---- square and circle ----

TkvPDColorValue TkvPDShapeAnnot::GetInteriorColor() {
  ReadColor(GetDict(), "IC", FInteriorColor);
  return FInteriorColor;
}

void TkvPDShapeAnnot::SetInteriorColor(const TkvPDColorValue& Value) {
  FInteriorColor = Value;
  WriteColor(GetDict(), "IC", Value);
}

// Returns the /BE dictionary, or null when there is none to give. Getters pass false so that
// reading never adds an entry; setters pass true, which creates the dictionary or replaces an
// entry of another type.
TkvPDDictionary* TkvPDShapeAnnot::BorderEffect(bool Make) {
  TkvPDDictionary* D = GetDict();
  if (!D) return nullptr;
  TkvPDBaseObject* BE = D->LookUp("BE");
  if ((!BE || !BE->IsDict()) && Make) {
    kvSetEntry(D, "BE", std::make_unique<TkvPDDictionary>(FParentDoc));
    // Looked up again because the new dictionary was moved into kvSetEntry and no pointer to it
    // was kept.
    BE = D->LookUp("BE");
  }
  return BE && BE->IsDict() ? static_cast<TkvPDDictionary*>(BE) : nullptr;
}

double TkvPDShapeAnnot::GetIntensity() {
  if (const TkvPDBaseObject* I = kvLookUp(BorderEffect(false), "I"); kvIsNumber(I))
    FIntensity = kvNumber(I);
  return FIntensity;
}

void TkvPDShapeAnnot::SetIntensity(double Value) {
  FIntensity = Value;
  if (TkvPDDictionary* BE = BorderEffect(true))
    kvSetEntry(BE, "I", std::make_unique<TkvPDReal>(Value));
}

bool TkvPDShapeAnnot::GetIsCloudy() {
  // Of the names in /S only "C" means cloudy; any other name sets the field to false, and a
  // missing one leaves it.
  if (const std::string* S = kvNameOf(kvLookUp(BorderEffect(false), "S"))) FIsCloudy = *S == "C";
  return FIsCloudy;
}

void TkvPDShapeAnnot::SetIsCloudy(bool Value) {
  FIsCloudy = Value;
  // Switching the effect off writes the name "S" and keeps the /BE dictionary, so an intensity
  // stored there survives.
  SetNameEntry(BorderEffect(true), "S", Value ? "C" : "S");
}

TkvPDCircleAnnot::TkvPDCircleAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDShapeAnnot(D, P, B) {
  FAnnotType = annotCircle;
}
TkvPDCircleAnnot::TkvPDCircleAnnot() { FAnnotType = annotCircle; }

TkvPDSquareAnnot::TkvPDSquareAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDShapeAnnot(D, P, B) {
  FAnnotType = annotSquare;
}
TkvPDSquareAnnot::TkvPDSquareAnnot() { FAnnotType = annotSquare; }

// ---- link ----

TkvPDLinkAnnot::TkvPDLinkAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotLink;
}
TkvPDLinkAnnot::TkvPDLinkAnnot() { FAnnotType = annotLink; }
TkvPDLinkAnnot::~TkvPDLinkAnnot() = default;

TkvPDAction* TkvPDLinkAnnot::GetAction() {
  // An action already held in FAction takes precedence. Otherwise /A is turned into an action once
  // and kept in FOwnAction, which the annotation owns.
  if (FAction) return FAction;
  if (!FActionRead) {
    FActionRead = true;
    if (TkvPDBaseObject* A = kvLookUp(GetDict(), "A"); A && A->IsDict()) {
      TkvPDPage* Page = GetPage();
      try {
        FOwnAction = TkvPDAction::MakeAction(FParentDoc, Page ? Page->GetTree() : nullptr, this, A);
      } catch (...) {
        // An action that cannot be built is treated as absent: the link stays usable, and since
        // the read flag is set, later calls return null without trying again.
        FOwnAction.reset();
      }
    }
  }
  return FOwnAction.get();
}

TkvPDDestination* TkvPDLinkAnnot::GetDestination() {
  if (!FDestRead) {
    FDestRead = true;
    TkvPDDictionary* D = GetDict();
    TkvPDBaseObject* Dest = kvLookUp(D, "Dest");
    // A link may carry its target directly in /Dest or inside its action under /D. The second is
    // used when /Dest is no array, and null is returned when neither is one, as with a destination
    // given by name.
    if (!Dest || !Dest->IsArray()) Dest = kvLookUp(kvAsDict(kvLookUp(D, "A")), "D");
    if (Dest && Dest->IsArray()) {
      TkvPDPage* Page = GetPage();
      FDestination = std::make_unique<TkvPDDestination>(
          FParentDoc, Page ? Page->GetTree() : nullptr, this, Dest);
    }
  }
  return FDestination.get();
}

TkvLinkHighlightType TkvPDLinkAnnot::GetHighLightType() {
  if (const std::string* N = kvNameOf(kvLookUp(GetDict(), "H"))) {
    if (*N == "N") FHighLightType = lhNone;
    else if (*N == "I") FHighLightType = lhInvert;
    else if (*N == "O") FHighLightType = lhOutline;
    else if (*N == "P") FHighLightType = lhPush;
  }
  return FHighLightType;
}

void TkvPDLinkAnnot::SetHighLightType(TkvLinkHighlightType Value) {
  FHighLightType = Value;
  static constexpr const char* kNames[] = {"I", "O", "P", "N"};
  // The order of kNames follows the enum, in which lhNone comes last; a value beyond it is written
  // as "I".
  SetNameEntry(GetDict(), "H", kNames[Value <= lhNone ? Value : 0]);
}

// ---- polygon and polyline ----

std::string TkvPDPolyAnnot::GetVertices() {
  if (const TkvPDArray* V = kvAsArray(kvLookUp(GetDict(), "Vertices"))) FVertices = ArrayText(V);
  return FVertices;
}

void TkvPDPolyAnnot::SetVertices(const std::string& AVertices) {
  FVertices = AVertices;
  TkvPDDictionary* D = GetDict();
  TkvPDBaseObject* V = D ? D->LookUp("Vertices") : nullptr;
  if (!V || !V->IsArray()) return;
  auto* A = static_cast<TkvPDArray*>(V);
  // Pairs is false, so an unpaired last number is still written at its place.
  const std::vector<double> Items = kvParseNumberList(AVertices, false);
  const double H = PageHeight();
  // Values beyond the array's length have no element to go into and are
  // left out of the dictionary.
  for (size_t I = 0; I < Items.size() && static_cast<int32_t>(I) < A->GetLength(); ++I)
    A->SetValue(std::make_unique<TkvPDReal>(I % 2 ? H - Items[I] : Items[I]),
                static_cast<int32_t>(I));
  A->SetIsChanged(true);
  D->SetIsChanged(true);
}

TkvLineStyle TkvPDPolyAnnot::GetLineBeginningStyle() {
  return FLineBeginningStyle = ReadLineStyle(GetDict(), 0, FLineBeginningStyle);
}
void TkvPDPolyAnnot::SetLineBeginningStyle(TkvLineStyle Value) {
  FLineBeginningStyle = Value;
  WriteLineStyle(GetDict(), 0, Value);
}
TkvLineStyle TkvPDPolyAnnot::GetLineEndingStyle() {
  return FLineEndingStyle = ReadLineStyle(GetDict(), 1, FLineEndingStyle);
}
void TkvPDPolyAnnot::SetLineEndingStyle(TkvLineStyle Value) {
  FLineEndingStyle = Value;
  WriteLineStyle(GetDict(), 1, Value);
}

TkvPDPolygonAnnot::TkvPDPolygonAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDPolyAnnot(D, P, B) {
  FAnnotType = annotPolygon;
}
TkvPDPolygonAnnot::TkvPDPolygonAnnot() { FAnnotType = annotPolygon; }

TkvPDPolyLineAnnot::TkvPDPolyLineAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDPolyAnnot(D, P, B) {
  FAnnotType = annotPolyLine;
}
TkvPDPolyLineAnnot::TkvPDPolyLineAnnot() { FAnnotType = annotPolyLine; }

// ---- text markup ----

TkvPDMarkUpAnnot::TkvPDMarkUpAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {}

TkvPDMarkUpAnnot::TkvPDMarkUpAnnot(TkvMarkUpType AMarkupType) {
  static constexpr TkvPDAnnotType kTypes[] = {annotHighlight, annotUnderline, annotSquiggly,
                                              annotStrikeOut};
  // kTypes lists the annotation types in the order of TkvMarkUpType, so the two must be kept in
  // step. A value past maStrikeOut becomes a highlight.
  FAnnotType = kTypes[AMarkupType <= maStrikeOut ? AMarkupType : 0];
}

std::string TkvPDMarkUpAnnot::GetQuadPoints() {
  if (const TkvPDArray* Q = kvAsArray(kvLookUp(GetDict(), "QuadPoints"))) FQuadPoints = ArrayText(Q);
  return FQuadPoints;
}

// Takes the corners of one quad in the order upper left, upper right, lower left, lower right,
// which is how the appearance code reads them. An existing array has its first eight elements
// overwritten and is extended if it is shorter; without an array only the field is set.
void TkvPDMarkUpAnnot::SetQuadPoints(double X1, double Y1, double X2, double Y2, double X3,
                                     double Y3, double X4, double Y4) {
  const std::vector<double> V = {X1, Y1, X2, Y2, X3, Y3, X4, Y4};
  TkvPDDictionary* D = GetDict();
  TkvPDBaseObject* Q = D ? D->LookUp("QuadPoints") : nullptr;
  if (Q && Q->IsArray()) {
    auto* A = static_cast<TkvPDArray*>(Q);
    const double H = PageHeight();
    for (int32_t I = 0; I < 8; ++I) {
      // Odd positions are y and are flipped for the dictionary: on a page 800 high, 100 becomes
      // 700. The field text below keeps the values as given.
      auto R = std::make_unique<TkvPDReal>(I % 2 ? H - V[I] : V[I]);
      if (I < A->GetLength())
        A->SetValue(std::move(R), I);
      else
        A->Add(std::move(R));
    }
    A->SetIsChanged(true);
    D->SetIsChanged(true);
  }
  FQuadPoints = kvNumberListText(V);
}

TkvPDHighlightAnnot::TkvPDHighlightAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDMarkUpAnnot(D, P, B) {
  // The type is what tells the markup kinds apart later: MarkUpContent chooses between fill,
  // underline, squiggle and strike by it, not by the class.
  FAnnotType = annotHighlight;
}
TkvPDUnderlineAnnot::TkvPDUnderlineAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDMarkUpAnnot(D, P, B) {
  FAnnotType = annotUnderline;
}
TkvPDSquigglyAnnot::TkvPDSquigglyAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDMarkUpAnnot(D, P, B) {
  FAnnotType = annotSquiggly;
}
TkvPDStrikeOutAnnot::TkvPDStrikeOutAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDMarkUpAnnot(D, P, B) {
  FAnnotType = annotStrikeOut;
}

// ---- rubber stamp ----

TkvPDRubberStampAnnot::TkvPDRubberStampAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotStamp;
}
TkvPDRubberStampAnnot::TkvPDRubberStampAnnot() { FAnnotType = annotStamp; }

std::string TkvPDRubberStampAnnot::GetStampName() {
  // The dictionary is asked only while no name is held, so a name once read or set is returned
  // from then on.
  if (FStampName.empty())
    if (const std::string* N = kvNameOf(kvLookUp(GetDict(), "Name"))) FStampName = *N;
  return FStampName;
}

void TkvPDRubberStampAnnot::SetStampName(const std::string& Value) {
  FStampName = Value;
  // An empty name clears the field but leaves /Name in place, so the next GetStampName reads the
  // old entry again.
  if (!Value.empty()) SetNameEntry(GetDict(), "Name", Value.c_str());
}

// ---- kinds that hold nothing of their own ----

TkvPDPopUpAnnot::TkvPDPopUpAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  // This kind and the three after it add only their type. The appearance code has no drawing for
  // them and returns empty content.
  FAnnotType = annotPopup;
}
TkvPDScreenAnnot::TkvPDScreenAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotScreen;
}
TkvPDMovieAnnot::TkvPDMovieAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotMovie;
}
TkvPDSoundAnnot::TkvPDSoundAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B)
    : TkvPDAnnot(D, P, B) {
  FAnnotType = annotSound;
}

}  // namespace vellumo
