/*
 * Ties digital signatures to form fields. For a field read from a file, the value is parsed and
 * validated on first request. For a new signature the certificate is checked, a visible field gets
 * its appearance, and a placeholder value is written that the save later overwrites; no signature
 * is computed here. Two routes lead there: Fill and FillUsingCertStore work through FillWith on an
 * existing field, while AddToPage lets the page call back WriteSignatureValue. Both end in
 * WritePlaceholder, which leaves the settings in the document's own signature record.
 */
#include "pdf/core/sign/PDSignatureField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/sign/PDEnvelope.h"
#include "pdf/core/sign/PDSigning.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/page/forms/PDFieldAppearance.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// "YYYY.MM.DD HH:MM:SS".
std::string DisplayDate(TDateTime T) {
  const TDateTimeParts P = DecodeDateTime(T);
  // A four-digit year needs 19 characters and the terminator; snprintf cuts anything that would
  // exceed the buffer.
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%04d.%02d.%02d %02d:%02d:%02d", P.Year, P.Month, P.Day, P.Hour,
                P.Minute, P.Second);
  return Buf;
}

std::string NameValue(TkvPDDictionary* D, const char* Key) {
  TkvPDBaseObject* V = D ? D->LookUp(Key) : nullptr;
  return V && V->IsName() ? static_cast<TkvPDName*>(V)->GetValue() : std::string();
}

// The entry of a dictionary or of its Parent chain (form fields inherit FT
// and V from their parents); nullptr when none has it.
TkvPDBaseObject* Inherited(TkvPDDictionary* D, const char* Key) {
  // The nearest entry wins, so a field's own value hides its parent's. The limit of 64 levels ends
  // the walk when Parent links form a circle.
  for (int Depth = 0; D && Depth < 64; ++Depth) {
    if (TkvPDBaseObject* V = D->LookUp(Key)) return V;
    TkvPDBaseObject* P = D->LookUp("Parent");
    D = P && P->IsDict() ? static_cast<TkvPDDictionary*>(P) : nullptr;
  }
  return nullptr;
}

}  // namespace

// What counts is a non-empty /Contents string. The placeholder of WritePlaceholder holds a name
// instead, so a field that is merely prepared does not count as signed.
bool kvIsSignedValue(TkvPDBaseObject* V) {
  if (!V || !V->IsDict()) return false;
  TkvPDBaseObject* C = static_cast<TkvPDDictionary*>(V)->LookUp("Contents");
  return C && C->IsString() && !static_cast<TkvPDString*>(C)->GetString().empty();
}

bool kvHasSignedField(TkvPDBaseDoc& Doc) {
  TkvPDDictionary* Root = nullptr;
  try {
    Root = Doc.GetDocRoot();
  } catch (const EPDFProcessor&) {
    // A document whose root cannot be obtained is reported as having no signed field instead of
    // passing the exception on.
    return false;
  }
  TkvPDBaseObject* AF = Root ? Root->LookUp("AcroForm") : nullptr;
  TkvPDBaseObject* F = AF && AF->IsDict() ? static_cast<TkvPDDictionary*>(AF)->LookUp("Fields")
                                          : nullptr;
  if (!F || !F->IsArray()) return false;
  // The field tree, walked with its own stack and a visited set.
  std::vector<TkvPDArray*> Stack{static_cast<TkvPDArray*>(F)};
  std::unordered_set<uint32_t> Seen;
  size_t Visited = 0;
  // Bounds the work on damaged trees, including direct objects that Seen cannot track. The limit
  // is tested between arrays, so an array once begun is walked to its end.
  while (!Stack.empty() && Visited < 100000) {
    TkvPDArray* A = Stack.back();
    Stack.pop_back();
    for (int32_t I = 0; I < A->GetLength(); ++I, ++Visited) {
      TkvPDBaseObject* E = A->Get(I);
      if (!E || !E->IsDict()) continue;
      auto* D = static_cast<TkvPDDictionary*>(E);
      // Only objects with a number of their own can be recognised again. Skipping a number already
      // seen keeps Kids that lead back to an ancestor from being walked forever.
      if (const uint32_t N = D->GetObjNumber(); N != kvDirectObjNumber && N != 0) {
        if (!Seen.insert(N).second) continue;
      }
      if (NameValue(D, "FT") == "Sig" && kvIsSignedValue(D->LookUp("V"))) return true;
      if (TkvPDBaseObject* K = D->LookUp("Kids"); K && K->IsArray())
        Stack.push_back(static_cast<TkvPDArray*>(K));
    }
  }
  return false;
}

// ---------------------------------------------------------------- field

void kvRegisterSignatureFieldMaker() {
  // The static local is initialised once, even with several threads, so this function may be
  // called any number of times. Through the maker, form code obtains this class without naming it.
  static const bool Registered = [] {
    TkvPDFormField::SetSignatureFieldMaker(
        [](TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
           TkvPDBaseObject* ADict) -> std::unique_ptr<TkvPDFormField> {
          return std::make_unique<TkvPDSignatureField>(AParentDoc, AParentElement, ADict);
        });
    return true;
  }();
  (void)Registered;
}

namespace {
// Registered as the library loads, too: a form read without a document
// object first still gives signature fields.
const bool GSignatureMakerRegistered = (kvRegisterSignatureFieldMaker(), true);
}  // namespace

// Leaves the field without a signature; AddToPage refuses such a field, so use the overload below
// for a new one.
TkvPDSignatureField::TkvPDSignatureField() { FFormFieldType = ftSignature; }

// The argument's value is ignored; it only selects the constructor that gives the field a fresh
// TkvPDSignature to configure before AddToPage.
TkvPDSignatureField::TkvPDSignatureField(bool /*DummyParameter*/)
    : FSignature(std::make_unique<TkvPDSignature>()) {
  FFormFieldType = ftSignature;
}

// FSignature stays null here; GetSignature creates it from the dictionary on first use.
TkvPDSignatureField::TkvPDSignatureField(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                                         TkvPDBaseObject* ABaseObject)
    : TkvPDFormField(AParentDoc, AParentElement, ABaseObject) {
  FFormFieldType = ftSignature;
}

TkvPDSignatureField::~TkvPDSignatureField() = default;

// The result is a blank signature field: settings, caption and dictionary are not carried over.
std::unique_ptr<TkvPDFormField> TkvPDSignatureField::Clone() const {
  return std::make_unique<TkvPDSignatureField>();
}

TkvPDBaseDoc* TkvPDSignatureField::BaseDoc() const {
  return dynamic_cast<TkvPDBaseDoc*>(FParentDoc);
}

// Reads and validates once, then returns the cached object, which the field owns. Without a /V
// dictionary the result is nullptr and the next call looks again. The value dictionary becomes the
// signature's base object, by which Fill recognises a signature that came from the file.
TkvPDSignature* TkvPDSignatureField::GetSignature() {
  if (!FSignature) {
    TkvPDBaseObject* V = Inherited(GetDict(), "V");
    if (V && V->IsDict()) {
      auto* VD = static_cast<TkvPDDictionary*>(V);
      FSignature = std::make_unique<TkvPDSignature>(FParentDoc, VD, this);
      FSignature->ReadFromDictionary(VD);
      FSignature->Validate();
    }
  }
  return FSignature.get();
}

std::string TkvPDSignatureField::GetNormalCaption() {
  // A separate flag, because an empty caption is a valid result and must not cause another lookup
  // on each call.
  if (!FCaptionRead) {
    FCaptionRead = true;
    TkvPDDictionary* D = GetDict();
    TkvPDBaseObject* MK = D ? D->LookUp("MK") : nullptr;
    if (MK && MK->IsDict())
      if (TkvPDBaseObject* CA = static_cast<TkvPDDictionary*>(MK)->LookUp("CA"); CA && CA->IsString())
        FNormalCaption = static_cast<TkvPDString*>(CA)->GetString();
  }
  return FNormalCaption;
}

void TkvPDSignatureField::SetNormalCaption(const std::string& V) {
  FNormalCaption = V;
  // From now on the getter returns this text, also for a field that has no dictionary.
  FCaptionRead = true;
  TkvPDDictionary* D = GetDict();
  if (!D) return;
  TkvPDBaseObject* MK = D->LookUp("MK");
  if (!MK || !MK->IsDict()) {
    // SetKeyValue takes over the new dictionary, so the pointer for the next step is fetched by a
    // second lookup. An /MK entry of another type is replaced.
    D->SetKeyValue("MK", std::make_unique<TkvPDDictionary>(FParentDoc));
    MK = D->LookUp("MK");
  }
  static_cast<TkvPDDictionary*>(MK)->SetKeyValue("CA", std::make_unique<TkvPDString>(V, false));
  D->SetIsChanged(true);
}

// The order is fixed: name, reason, location, date. With labels the name takes two lines and the
// others one: name and reason "Approved" give "Digitally signed by: ", the signer, "Reason:
// Approved". Without labels they give the signer and "Approved". An empty reason or location still
// takes its line, and sdoLogo adds none.
std::vector<std::string> TkvPDSignatureField::AppearanceLines(const TkvPDSignature& Sig,
                                                              const std::string& SignerName) {
  const TkvSigDisplayOptions O = Sig.GetSigDispOptions();
  const bool Labels = O.Has(sdoLabels);
  std::vector<std::string> R;
  if (O.Has(sdoName)) {
    if (Labels) R.push_back("Digitally signed by: ");
    R.push_back(SignerName);
  }
  // Reason and location are kept as PDF text strings; the appearance draws 8-bit text.
  auto Shown = [](const std::string& Text) { return WideToAnsi(kvDecodeTextString(Text)); };
  if (O.Has(sdoReason)) R.push_back((Labels ? "Reason: " : "") + Shown(Sig.GetReason()));
  if (O.Has(sdoLocation)) R.push_back((Labels ? "Location: " : "") + Shown(Sig.GetLocation()));
  // A date of 0 means that none is set; the line is kept but carries at most its label.
  if (O.Has(sdoDate))
    R.push_back((Labels ? "Date: " : "") +
                (Sig.GetDateTime() != 0 ? DisplayDate(Sig.GetDateTime()) : std::string()));
  return R;
}

namespace {

// The lines of a signature's appearance: none without a certificate source.
std::vector<std::string> LinesOf(const TkvPDSignature& Sig, const std::string& Signer) {
  if (Sig.GetPFXFileName().empty() && Sig.GetCertificateName().empty()) return {};
  return TkvPDSignatureField::AppearanceLines(Sig, Signer);
}

}  // namespace

std::vector<std::string> TkvPDSignatureField::SignatureTextLines() {
  // Uses the signer name that FillWith or AddToPage stored after checking the certificate. It does
  // not call GetSignature, so a file's signature that has not been read yet gives no lines.
  return FSignature ? LinesOf(*FSignature, FSignerName) : std::vector<std::string>();
}

// Opens the certificate the settings name, before anything is written, and returns the signer text
// for the appearance. The certificate mode chooses the branch. A store certificate is named by
// GetSigner, which may add the e-mail; a PFX certificate by its display name alone.
std::string TkvPDSignatureField::CheckCertificate(const TkvPDSignature& Sig) {
  if (Sig.GetCertificateMode() == kvcmCertStore) {
    // Store may be null; GetCertificateFromStore accepts that and returns nullptr, so an unknown
    // store and an unknown certificate end in the same exception.
    auto Store = TkvPKCS1::OpenCertificateStorage(WideToUtf8(Sig.GetCertificateStorageName()));
    TkvSigningIdentity Id =
        TkvPKCS1::GetCertificateFromStore(Store.get(), WideToUtf8(Sig.GetCertificateName()));
    if (!Id) throw kvSigningError("Invalid certificate name!");
    TkvSigCertificate C;
    C.SetCertificate(Id->Certificate());
    return C.GetSigner();
  }
  // Raises "Invalid password!" for a file that does not open.
  TkvSigningIdentity Id = TkvPKCS7::GetPFXCertWithPvtKey(Sig.GetPFXFileName(), Sig.GetPFXPassword());
  // Id is null for a PFX without a private key, which gives an empty name here.
  return Id ? TkvPKCS7::GetCertificateName(Id->Certificate()) : std::string();
}

// Compares the edges for inequality only, so a rectangle with swapped edges still has a size. Zero
// width or height makes the signature invisible.
bool TkvPDSignatureField::RectHasSize() {
  const TkvPDRect* R = GetRect();
  return R->GetIsValid() && R->GetLeft() != R->GetRight() && R->GetTop() != R->GetBottom();
}

// Copies the settings into the document's signature record, then links a new placeholder object as
// the field's /V. The document keeps one record and one signature object number, so preparing
// another field before the save replaces both. FVisible must be settled before the call.
void TkvPDSignatureField::WritePlaceholder(TkvPDBaseDoc& Doc, TkvPDDictionary& ADict,
                                           TkvPDSignature& Sig) {
  // The settings the save signs with.
  TkvSignature& S = *Doc.GetSignature();
  S.Author = Sig.GetAuthor();
  S.ContactInfo = Sig.GetContactInfo();
  S.Location = Sig.GetLocation();
  S.Reason = Sig.GetReason();
  S.Filter = Sig.GetHandler();
  S.CertificateMode = Sig.GetCertificateMode();
  S.PFXFileName = Sig.GetPFXFileName();
  S.PFXPassword = Sig.GetPFXPassword();
  S.CertificateStorageName = WideToUtf8(Sig.GetCertificateStorageName());
  S.CertificateName = WideToUtf8(Sig.GetCertificateName());
  S.DateTime = Sig.GetDateTime();
  S.Subfilter = kvSubfilterText(Sig.GetSubFilter());
  Sig.SetVisible(FVisible);
  S.Visible = FVisible;

  // The placeholder: room for the entries the save writes over it.
  auto* DocIntf = static_cast<TkvPDDocIntf*>(&Doc);
  const uint32_t PlaceNum = Doc.NewObjectNumber();
  auto Place = std::make_unique<TkvPDDictionary>(PlaceNum, 0, DocIntf);
  // The room is computed from S, so the settings above have to be complete first: changing them
  // afterwards could leave the reserved space too small for what the save writes.
  Place->Add(kvPlaceholderKey,
             std::make_unique<TkvPDName>(std::string(static_cast<size_t>(kvPlaceholderRoom(S)), ' ')));
  Place->SetIsChanged(true);
  Doc.AddToCollection(std::move(Place));
  // The document's collection owns the placeholder after the move above, so the field refers to it
  // by number.
  ADict.SetKeyValue("V", std::make_unique<TkvPDIndirectRef>(PlaceNum, 0));
  ADict.SetIsChanged(true);
  // Set last, when the placeholder and the reference to it exist: the number tells the save which
  // object to fill, the flag that it has to sign.
  Doc.SetSignatureObjNum(PlaceNum);
  Doc.SetSignDoc(true);
}

void TkvPDSignatureField::WriteAppearance(const std::vector<std::string>& Lines) {
  TkvPDDictionary* D = GetDict();
  if (!D || !FDocument) return;
  // The height is bottom minus top, so these coordinates grow downwards: a top of 100 and a bottom
  // of 150 give 50.
  const TkvPDRect* R = GetRect();
  const TkvFieldGeometry G =
      kvFieldGeometry(R->GetRight() - R->GetLeft(), R->GetBottom() - R->GetTop(), GetOrientation());
  const TkvFieldFontRef Font = kvFieldFont(*FDocument, GetPage(), *this, true);
  // Needs the inner size from the geometry and the tag of the font, so both are worked out before
  // it.
  const std::string Content = kvSignatureContent(Lines, G.CW, G.CH, *GetFont(),
                                                 GetBackGroundColor(), GetBorderColor(), Font.Tag);
  const uint32_t N = kvMakeFieldAPStream(*FDocument, G, {Font}, Content);
  auto AP = std::make_unique<TkvPDDictionary>(FParentDoc);
  AP->Add("N", std::make_unique<TkvPDIndirectRef>(N, 0));
  // Replaces the whole /AP entry; appearance states other than the normal one do not survive.
  D->SetKeyValue("AP", std::move(AP));
  D->SetIsChanged(true);
}

// Common end of Fill and FillUsingCertStore. It takes ownership of Sig, whose certificate source
// and mode the caller has already set.
void TkvPDSignatureField::FillWith(std::unique_ptr<TkvPDSignature> Sig, TDateTime ADateTime,
                                   const std::string& AReason, const std::string& ALocation,
                                   const std::string& AContactInfo, bool ADetached) {
  Sig->SetReason(AReason);
  Sig->SetLocation(ALocation);
  Sig->SetContactInfo(AContactInfo);
  Sig->SetDateTime(ADateTime);
  Sig->SetSubFilter(ADetached ? sfPkcs7Detached : sfPkcs7Sha1);
  // Nothing is changed until the certificate opens.
  const std::string Signer = CheckCertificate(*Sig);
  TkvPDBaseDoc* Doc = BaseDoc();
  TkvPDDictionary* D = GetDict();
  // Records whether the document already carries a signature before this field's /V is replaced.
  if (Doc) Doc->SetIsSigned(kvHasSignedField(*Doc));
  if (Doc && D) {
    FVisible = RectHasSize();
    // A field without a size gets no appearance but is still prepared for signing below.
    if (FVisible) WriteAppearance(LinesOf(*Sig, Signer));
    WritePlaceholder(*Doc, *D, *Sig);
  }
  // Replaced last, so an exception from the steps above leaves the previous signer name and
  // signature in place.
  FSignerName = Signer;
  FSignature = std::move(Sig);
}

void TkvPDSignatureField::Fill(const std::string& APFXFileName, const std::string& APFXPassword,
                               TDateTime ADateTime, const std::string& AReason,
                               const std::string& ALocation, const std::string& AContactInfo,
                               bool ADetached) {
  // Any value dictionary from the file, signed or not, makes the call return without effect or
  // exception. A signature set by an earlier Fill has no base object and is replaced.
  if (GetSignature() && GetSignature()->GetBaseObject()) return;
  auto Sig = std::make_unique<TkvPDSignature>(FParentDoc, nullptr, this);
  Sig->SetPFXFileName(APFXFileName);
  Sig->SetPFXPassword(APFXPassword);
  FillWith(std::move(Sig), ADateTime, AReason, ALocation, AContactInfo, ADetached);
}

void TkvPDSignatureField::FillUsingCertStore(const std::u16string& ACertificateStorageName,
                                             const std::u16string& ACertificateName,
                                             TDateTime ADateTime, const std::string& AReason,
                                             const std::string& ALocation,
                                             const std::string& AContactInfo, bool ADetached) {
  if (GetSignature() && GetSignature()->GetBaseObject()) return;
  auto Sig = std::make_unique<TkvPDSignature>(FParentDoc, nullptr, this);
  // Has to be set before FillWith, because CheckCertificate picks its branch by the mode and a new
  // signature starts in PFX mode.
  Sig->SetCertificateMode(kvcmCertStore);
  Sig->SetCertificateStorageName(ACertificateStorageName);
  Sig->SetCertificateName(ACertificateName);
  FillWith(std::move(Sig), ADateTime, AReason, ALocation, AContactInfo, ADetached);
}

// The callback half of AddToPage: the certificate, signer name and visibility are settled there,
// so that only the placeholder remains to be put into the dictionary the page passes.
void TkvPDSignatureField::WriteSignatureValue(TkvPDPage* APage, TkvPDDictionary* ADict) {
  // Only a field whose certificate AddToPage checked is prepared; any other
  // new signature field is written unsigned.
  if (!FCertificateChecked || !FSignature || !APage || !ADict) return;
  auto* Doc = dynamic_cast<TkvPDDocument*>(APage->GetStore());
  if (!Doc || !Doc->GetBaseDoc()) return;
  WritePlaceholder(*Doc->GetBaseDoc(), *ADict, *FSignature);
}

// Adds a new signature field to a page, counted from 1. A bad page number, a missing catalog or a
// field without a signature raises ExBadPage, and a bad certificate its own exception, before the
// field is renamed or added.
void TkvPDSignatureField::AddToPage(TkvPDDocument& ADoc, int32_t APageNumber) {
  TkvPDBaseDoc* Doc = ADoc.GetBaseDoc();
  TkvPDPage* PageObj = Doc && APageNumber >= 1 && APageNumber <= ADoc.PageCount()
                           ? ADoc.GetPage(APageNumber)
                           : nullptr;
  if (!PageObj || !PageObj->GetDict() || !FSignature || !ADoc.GetCatalog()) throw ExBadPage();
  FSignerName = CheckCertificate(*FSignature);
  FSignature->SetParentDoc(Doc);
  Doc->SetIsSigned(kvHasSignedField(*Doc));

  // A field name already in use would join this field to the other one.
  TkvPDDictionary* AcroForm = ADoc.GetCatalog()->GetAcroForm();
  TkvPDBaseObject* F = AcroForm ? AcroForm->LookUp("Fields") : nullptr;
  TkvPDArray* Fields = F && F->IsArray() ? static_cast<TkvPDArray*>(F) : nullptr;
  std::string Name = GetFieldName().empty() ? "Signature" : GetFieldName();
  if (Fields) {
    // Only the names of the top-level fields are collected; these are the ones a new field could
    // clash with.
    std::unordered_set<std::string> Taken;
    for (int32_t I = 0; I < Fields->GetLength(); ++I) {
      TkvPDBaseObject* E = Fields->Get(I);
      if (!E || !E->IsDict()) continue;
      TkvPDBaseObject* T = static_cast<TkvPDDictionary*>(E)->LookUp("T");
      if (T && T->IsString()) Taken.insert(static_cast<TkvPDString*>(T)->GetString());
    }
    // Tries suffixes from 1 upwards: with "Signature" and "Signature_1" taken, the field becomes
    // "Signature_2". A free name is kept as it is.
    if (Taken.count(Name)) {
      int K = 1;
      while (Taken.count(Name + "_" + std::to_string(K))) ++K;
      Name += "_" + std::to_string(K);
    }
  }
  SetFieldName(Name);
  // Must precede AddFormField, since WritePlaceholder reads FVisible during that call.
  FVisible = RectHasSize();

  // The page writes the field and widget dictionary (with the appearance
  // when visible) and asks this field for its value.
  FCertificateChecked = true;
  // The flag is true only while the page writes this field and is cleared on both ways out. If it
  // stayed set, a later write of the field would prepare another placeholder without a fresh
  // certificate check.
  try {
    PageObj->AddFormField(this);
  } catch (...) {
    FCertificateChecked = false;
    throw;
  }
  FCertificateChecked = false;
  // Signatures exist; the file is to be updated by appending only.
  if (TkvPDDictionary* AF = ADoc.GetCatalog()->GetAcroForm()) {
    // 3 sets both bits of /SigFlags: 1 for existing signatures and 2 for append-only. The form is
    // fetched anew because the pointer taken earlier is null when the document had no form before
    // the field was added.
    AF->SetKeyValue("SigFlags", std::make_unique<TkvPDInteger>(3));
    AF->SetIsChanged(true);
  }
}

}  // namespace vellumo
