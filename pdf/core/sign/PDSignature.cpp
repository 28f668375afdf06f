/*
 * Turns a signature value dictionary into properties and checks the signature against the bytes of
 * a file. ReadFromDictionary has to run before Validate, which works from the /Contents text, the
 * sub-filter and the byte ranges it stored. Validate cuts the DER signature out of its padding,
 * checks the ranges, and takes the encapsulated or the detached path. The outcome goes to
 * FIsValid, and the signer's certificate to the owned TkvSigCertificate, which derives its texts
 * when they are asked for.
 */
#include "pdf/core/sign/PDSignature.h"

#include <ctime>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDReader.h"
#include "pdf/core/sign/PDEnvelope.h"
#include "pdf/core/util/kvMethods.h"

namespace vellumo {

namespace {

// A missing entry and one of another type both read as an empty string, so callers cannot tell
// them apart from an empty value.
std::string StringOf(TkvPDDictionary* D, const char* Key) {
  TkvPDBaseObject* V = D->LookUp(Key);
  return V && V->IsString() ? static_cast<TkvPDString*>(V)->GetString() : std::string();
}

std::string NameOf(TkvPDDictionary* D, const char* Key) {
  TkvPDBaseObject* V = D->LookUp(Key);
  return V && V->IsName() ? static_cast<TkvPDName*>(V)->GetValue() : std::string();
}

// A text string read from a file: literal strings hold their bytes, hex
// strings their digits.
std::string TextOf(TkvPDDictionary* D, const char* Key) {
  TkvPDBaseObject* V = D->LookUp(Key);
  if (!V || !V->IsString()) return {};
  auto* S = static_cast<TkvPDString*>(V);
  return S->IsHexString() ? S->GetHexToString() : S->GetString();
}

}  // namespace

const char* kvSubfilterText(TkvSigSubfilter Value) {
  switch (Value) {
    case sfX509RsaSha1:
      return "adbe.x509.rsa_sha1";
    case sfPkcs7Detached:
      return "adbe.pkcs7.detached";
    case sfPkcs7Sha1:
    default:
      return "adbe.pkcs7.sha1";
  }
}

TkvSigSubfilter kvSubfilterFromText(const std::string& Text, TkvSigSubfilter Default) {
  if (Text == "adbe.x509.rsa_sha1") return sfX509RsaSha1;
  if (Text == "adbe.pkcs7.detached") return sfPkcs7Detached;
  if (Text == "adbe.pkcs7.sha1") return sfPkcs7Sha1;
  return Default;
}

// ---------------------------------------------------------------- certificate

void TkvSigCertificate::SetCertificate(const TCertificate& Value) {
  // The cached texts go with the old certificate; otherwise GetSigner would keep returning the
  // previous signer. The signature bytes are not touched here, so Validate resets them separately.
  FCertificate = Value;
  FSigner.clear();
  FSubject.clear();
  FIssuer.clear();
  FValidFrom = FValidTill = 0;
}

std::string TkvSigCertificate::GetSigner() {
  if (FSigner.empty() && !FCertificate.IsEmpty()) {
    FSigner = FCertificate.SimpleDisplayName();
    // A display name starting with "Z" (0x5A) sorts before an e-mail starting with "a" (0x61), so
    // the e-mail is appended. When the display name is the e-mail itself the two are equal and it
    // is not repeated.
    const std::string Email = FCertificate.EmailName();
    // UTF-8 bytes compare in code-point order.
    if (!Email.empty() && Email > FSigner) FSigner += " <" + Email + ">";
  }
  return FSigner;
}

std::string TkvSigCertificate::GetSubject() {
  if (FSubject.empty()) FSubject = FCertificate.SubjectText();
  return FSubject;
}

std::string TkvSigCertificate::GetIssuer() {
  if (FIssuer.empty()) FIssuer = FCertificate.IssuerText();
  return FIssuer;
}

TDateTime TkvSigCertificate::GetValidFrom() {
  // Converted anew on each call, unlike the cached texts. Without a certificate the 0 left by
  // SetCertificate is returned.
  if (!FCertificate.IsEmpty()) FValidFrom = UnixToLocalDateTime(FCertificate.NotBefore());
  return FValidFrom;
}

TDateTime TkvSigCertificate::GetValidTill() {
  if (!FCertificate.IsEmpty()) FValidTill = UnixToLocalDateTime(FCertificate.NotAfter());
  return FValidTill;
}

bool TkvSigCertificate::GetIsExpired() const {
  // Compares with the present moment, not with the signing time, so the answer for one signature
  // can change as time passes.
  return FCertificate.IsExpiredAt(static_cast<int64_t>(std::time(nullptr)));
}

// ---------------------------------------------------------------- signature

TkvPDSignature::TkvPDSignature()
    : FHandler("Adobe.PPKLite"),
      FSigDispOptions(TkvSigDisplayOptions::All()),
      FCertificate(std::make_unique<TkvSigCertificate>()) {}

TkvPDSignature::TkvPDSignature(const std::string& AAuthor, bool ACertifyDocument,
                               const std::string& AContactInfo, const std::string& ALocation,
                               const std::string& AReason)
    : FAuthor(AAuthor),
      FContactInfo(AContactInfo),
      FLocation(ALocation),
      FReason(AReason),
      FCertifyDocument(ACertifyDocument),
      FCertificate(std::make_unique<TkvSigCertificate>()) {}

TkvPDSignature::TkvPDSignature(TkvPDDocIntf* AParentDoc, TkvPDBaseObject* ABaseObject,
                               TkvPDElement* AParentElement)
    : TkvPDSignature() {
  // Stores the pointers only. The caller still has to call ReadFromDictionary and then Validate,
  // as TkvPDSignatureField::GetSignature does.
  FParentDoc = AParentDoc;
  FBaseObject = ABaseObject;
  FParentElement = AParentElement;
}

TkvPDSignature::~TkvPDSignature() = default;

int64_t TkvPDSignature::GetByteOffset(int Index) const {
  return Index >= 1 && Index <= 4 ? FByteRange[static_cast<size_t>(Index - 1)] : 0;
}

void TkvPDSignature::SetByteOffset(int Index, int64_t Value) {
  // Index 1 maps to element 0; an index outside 1..4 is ignored.
  if (Index >= 1 && Index <= 4) FByteRange[static_cast<size_t>(Index - 1)] = Value;
}

// Entries that are missing are treated in two ways: the four texts become empty, while the
// handler, date, contents and sub-filter keep the values they had. A null dictionary changes
// nothing.
void TkvPDSignature::ReadFromDictionary(TkvPDDictionary* V) {
  if (!V) return;
  FAuthor = TextOf(V, "Name");
  FReason = TextOf(V, "Reason");
  FLocation = TextOf(V, "Location");
  FContactInfo = TextOf(V, "ContactInfo");
  if (std::string F = NameOf(V, "Filter"); !F.empty()) FHandler = F;
  if (std::string M = StringOf(V, "M"); !M.empty()) {
    TkvDateRecord D;
    ParsePDFDate(M, D);
    // Without a positive year the date counts as unreadable and FDateTime keeps its value.
    if (D.Year > 0) {
      TDateTimeParts P;
      P.Year = D.Year;
      P.Month = D.Month;
      P.Day = D.Day;
      P.Hour = D.Hour;
      P.Minute = D.Minute;
      P.Second = D.Second;
      FDateTime = EncodeDateTime(P);
    }
  }
  if (TkvPDBaseObject* C = V->LookUp("Contents"); C && C->IsString()) {
    auto* S = static_cast<TkvPDString*>(C);
    // FContents holds hexadecimal text in either case, which Validate relies on when it decodes
    // it. A hex string already carries its digits; a literal string is converted, so the bytes
    // 0x30 0x82 become "3082".
    FContents = S->IsHexString()
                    ? S->GetString()
                    : BufferToHex(S->GetString().data(), static_cast<int32_t>(S->GetString().size()));
  }
  FSubFilter = kvSubfilterFromText(NameOf(V, "SubFilter"), FSubFilter);
  FByteRange = {{-1, -1, -1, -1}};
  if (TkvPDBaseObject* B = V->LookUp("ByteRange"); B && B->IsArray()) {
    auto* A = static_cast<TkvPDArray*>(B);
    if (A->GetLength() == 4) {
      // The numbers are gathered aside and stored together, so that a non-integer element halfway
      // leaves all four offsets at -1 and RangesFit refuses them.
      std::array<int64_t, 4> R{};
      bool Ok = true;
      for (int I = 0; I < 4 && Ok; ++I) {
        TkvPDBaseObject* E = A->Get(I);
        Ok = E && E->IsInteger();
        if (Ok) R[static_cast<size_t>(I)] = static_cast<TkvPDInteger*>(E)->GetValue();
      }
      if (Ok) FByteRange = R;
    }
  }
}

// In a file of 1000 bytes, 0 400 600 400 fits: the first range ends at 400, before 600, and the
// second ends at 1000. 0 700 600 400 is refused because the first range runs into the second.
bool TkvPDSignature::RangesFit(int64_t FileSize) const {
  const auto& R = FByteRange;
  for (int64_t V : R)
    if (V < 0 || V > FileSize) return false;
  // Each number is at most FileSize, so the sums cannot overflow.
  return R[0] + R[1] <= R[2] && R[2] + R[3] <= FileSize;
}

void TkvPDSignature::Validate() {
  // Cleared first, so a signature without a document, reader or stream ends up as not valid rather
  // than keeping an earlier result.
  FIsValid = false;
  auto* Doc = dynamic_cast<TkvPDBaseDoc*>(FParentDoc);
  TStream* File = Doc && Doc->GetReader() ? Doc->GetReader()->GetPlatformStream() : nullptr;
  if (File) Validate(*File);
}

void TkvPDSignature::Validate(TStream& Source) {
  // The earlier result, certificate and bytes are dropped before any test, so each early return
  // below leaves the signature not valid and without a certificate.
  FIsValid = false;
  FCertificate->SetCertificate(TCertificate());
  FCertificate->SetSignatureBytes({});
  // adbe.x509.rsa_sha1 signatures are not checked here and stay not valid.
  if (FSubFilter == sfX509RsaSha1 || FContents.empty()) return;

  // The reserved hole is longer than the signature; its padding follows the
  // DER element, whose own header gives its length.
  std::vector<uint8_t> Bytes = HexTextToBytes(FContents);
  const size_t Length = DerElementLength(Bytes.data(), Bytes.size());
  // 0x30 is the DER tag of a SEQUENCE, the outer element of a PKCS#7 message. Length counts the
  // header as well: 30 82 01 00 announces 256 bytes after 4 header bytes, so 260 bytes are kept
  // and the rest of the hole is ignored.
  if (Bytes.empty() || Bytes[0] != 0x30 || Length == 0 || Length > Bytes.size()) return;
  std::string Signature(Bytes.begin(), Bytes.begin() + static_cast<ptrdiff_t>(Length));
  Bytes.clear();
  FCertificate->SetSignatureBytes(Signature);

  // The ranges are checked against the file before anything is read.
  const int64_t Saved = Source.GetPosition();
  const int64_t Size = Source.GetSize();
  if (!RangesFit(Size)) return;
  TContentReader Reader =
      kvRangeReader(Source, FByteRange[0], FByteRange[1], FByteRange[2], FByteRange[3]);

  TCertificate Signer;
  // Here the signed content is itself the SHA-1 digest of the ranges, so two checks are needed:
  // the signature must verify over its embedded content, and that content must equal the digest of
  // the file's bytes. Without the second, a signature copied from another file would pass.
  if (FSubFilter == sfPkcs7Sha1) {
    std::string Content;
    if (TkvWinCrypt::VerifySignatureValue(Signature, Signer, Content) > 0) {
      std::string Digest;
      if (kvDigestOf(Reader, dkSha1, Digest)) FIsValid = Content == Digest;
    }
  } else {
    FIsValid = TkvWinCrypt::VerifyDetechedSignatureValue(Signature, Signer, Reader);
  }
  // Stored whatever the outcome, so the presence of a certificate says nothing about validity;
  // GetIsValid does.
  FCertificate->SetCertificate(Signer);
  // The range reader moved the stream, which in the overload without arguments is the one the
  // document's reader uses, so its position is put back.
  Source.SetPosition(Saved);
}

}  // namespace vellumo
