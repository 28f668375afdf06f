/*
 * Connects signing and verification to the platform's CMS functions. Message bytes travel through
 * pull-style readers: each call gives the number of bytes supplied, 0 at the end, or -1 on
 * failure, and both kvDigestOf and the CMS calls consume them. To sign, obtain an identity from a
 * PFX file or a store, check it for null, then pass it to SignMessage.
 */
#include "pdf/core/sign/PDEnvelope.h"

#include <algorithm>
#include <vector>

#include "pdf/core/util/kvMethods.h"

namespace vellumo {

TContentReader kvRangeReader(TStream& Source, int64_t Start1, int64_t Length1, int64_t Start2,
                             int64_t Length2) {
  struct TState {
    int64_t Start[2], Length[2];
    int Index = 0;
    int64_t Done = 0;
  };
  // Copies of the returned lambda share this state, so a copy goes on where the other stopped. A
  // reader therefore serves one pass; a second pass needs a new kvRangeReader call.
  auto State = std::make_shared<TState>();
  State->Start[0] = Start1;
  State->Start[1] = Start2;
  State->Length[0] = Length1;
  State->Length[1] = Length2;
  TStream* S = &Source;
  return [State, S](void* Buffer, int64_t Count) -> int64_t {
    TState& T = *State;
    // A loop rather than a single test, so that empty ranges are skipped too: with lengths 0 and 0
    // the index goes from 0 to 2 and the reader reports the end at once.
    while (T.Index < 2 && T.Done >= T.Length[T.Index]) {
      ++T.Index;
      T.Done = 0;
    }
    if (T.Index >= 2 || Count <= 0) return 0;
    // One call never crosses from the first range into the second. With lengths 100 and 50 and
    // Count 64, full reads give 64, 36, 50 and then 0.
    const int64_t Want = std::min(Count, T.Length[T.Index] - T.Done);
    // Seeking each time keeps the reader right when someone else moved the
    // stream in between.
    if (S->Seek(T.Start[T.Index] + T.Done, soBeginning) != T.Start[T.Index] + T.Done) return -1;
    const int64_t Got = S->Read(Buffer, Want);
    // Want is positive here, so reading nothing means Source ended inside a range. Returning 0
    // would pass for a normal end and yield a digest of truncated data.
    if (Got <= 0) return -1;
    T.Done += Got;
    return Got;
  };
}

bool kvDigestOf(const TContentReader& Reader, TDigestKind Kind, std::string& Digest) {
  TDigest D(Kind);
  std::vector<char> Buf(1 << 16);
  for (;;) {
    const int64_t N = Reader(Buf.data(), static_cast<int64_t>(Buf.size()));
    // Digest is assigned only after the reader has ended normally, so a failure leaves the
    // caller's string as it was.
    if (N < 0) return false;
    if (N == 0) break;
    D.Update(Buf.data(), static_cast<size_t>(N));
  }
  const std::vector<uint8_t> R = D.Final();
  Digest.assign(R.begin(), R.end());
  return true;
}

std::string TkvPKCS7::ComputeHash(const std::string& Message) {
  const std::vector<uint8_t> D = Sha1(Message.data(), Message.size());
  return std::string(D.begin(), D.end());
}

TkvSigningIdentity TkvPKCS7::GetPFXCertWithPvtKey(const std::string& PFXFileName,
                                                  const std::string& PFXPassword) {
  TPfxStatus Status = psOk;
  std::unique_ptr<TSigningIdentity> Id = ImportPfxFile(PFXFileName, PFXPassword, &Status);
  // Tested before the null check, so that a PFX without a private key gives nullptr instead of the
  // password exception.
  if (Status == psNoPrivateKey) return nullptr;
  if (!Id) throw kvSigningError("Invalid password!");
  return TkvSigningIdentity(std::move(Id));
}

std::string TkvPKCS7::GetCertificateName(const TCertificate& Certificate) {
  std::string Name = Certificate.SimpleDisplayName();
  if (Name.size() > 255) Name.resize(255);
  return Name;
}

std::string TkvPKCS7::SignMessage(const TSigningIdentity& Identity, const TContentReader& Message,
                                  bool Detached) {
  TCmsSignOptions O;
  O.Digest = dkSha1;
  O.Detached = Detached;
  O.SignedAttributes = false;
  const std::vector<uint8_t> Sig = CmsSign(Identity, Message, O);
  return std::string(Sig.begin(), Sig.end());
}

std::string TkvPKCS7::SignMessage(const TSigningIdentity& Identity, const std::string& Message,
                                  bool Detached) {
  // The reader captures Pos and Message by reference and is valid only during this call. Pos never
  // passes the end of Message, where copy returns 0 and so signals the end.
  size_t Pos = 0;
  TContentReader Reader = [&](void* Buffer, int64_t Count) -> int64_t {
    const size_t N = Message.copy(static_cast<char*>(Buffer), static_cast<size_t>(Count), Pos);
    Pos += N;
    return static_cast<int64_t>(N);
  };
  return SignMessage(Identity, Reader, Detached);
}

std::unique_ptr<TCertificateStore> TkvPKCS1::OpenCertificateStorage(const std::string& StoreName) {
  return TCertificateStore::Open(StoreName);
}

TkvSigningIdentity TkvPKCS1::GetCertificateFromStore(const TCertificateStore* Store,
                                                     const std::string& CertificateName) {
  if (!Store) return nullptr;
  const auto [Subject, Serial] = SplitSubjectAndSerial(CertificateName);
  // A name without its bracketed serial names no certificate.
  if (Serial.empty()) return nullptr;
  return Store->Find(Subject, Serial);
}

int64_t TkvWinCrypt::VerifySignatureValue(const std::string& Signature, TCertificate& Certificate,
                                          std::string& Content) {
  std::vector<uint8_t> Out;
  // The null message and the Out buffer select the encapsulated form; the detached check below
  // passes them the other way round. Content stays untouched on failure.
  if (!CmsVerify(Signature.data(), Signature.size(), nullptr, &Out, &Certificate)) return 0;
  Content.assign(Out.begin(), Out.end());
  return static_cast<int64_t>(Content.size());
}

bool TkvWinCrypt::VerifyDetechedSignatureValue(const std::string& Signature,
                                               TCertificate& Certificate,
                                               const TContentReader& Message) {
  return CmsVerify(Signature.data(), Signature.size(), &Message, nullptr, &Certificate);
}

}  // namespace vellumo
