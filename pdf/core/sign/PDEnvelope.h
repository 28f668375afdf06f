// The kit's signing and verification services: TkvPKCS7 signs with the
// certificate of a PFX file, TkvPKCS1 with a certificate of a certificate
// store, TkvWinCrypt verifies encapsulated and detached PKCS#7 signatures.
// All three sit over the platform's public-key layer (platform/crypto).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/objects/kvObject.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "platform/crypto/Signing.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

// The signing failures: "Invalid password!", "Invalid certificate name!",
// "Signing cancelled!" (all of the kit's invalid-password kind).
inline ExInvalidPassword kvSigningError(const char* Text) { return ExInvalidPassword(Text); }

using TkvSigningIdentity = std::shared_ptr<TSigningIdentity>;

// Supplies the bytes of two ranges of Source in turn (Start1, Length1, then
// Start2, Length2), read piece by piece so that a large file is never held
// whole. The ranges must lie inside Source (the caller checks); a read that
// comes short reports a failure. The reader refers to Source, which must
// outlive it.
TContentReader kvRangeReader(TStream& Source, int64_t Start1, int64_t Length1, int64_t Start2,
                             int64_t Length2);
// The digest of everything Reader supplies; false when it fails.
bool kvDigestOf(const TContentReader& Reader, TDigestKind Kind, std::string& Digest);

class TkvPKCS7 : public TkvObject {
 public:
  // The 20-byte SHA-1 digest of Message.
  static std::string ComputeHash(const std::string& Message);
  // The certificate of the PFX file that has a private key, with that key;
  // raises "Invalid password!" when the file cannot be read, is not a PFX or
  // does not open with the password. nullptr for a PFX without a private key.
  static TkvSigningIdentity GetPFXCertWithPvtKey(const std::string& PFXFileName,
                                                 const std::string& PFXPassword);
  // The simple display name, at most 255 characters.
  static std::string GetCertificateName(const TCertificate& Certificate);
  // The DER SignedData over Message (the signer's certificate included, no
  // signed attributes, SHA-1 with RSA): detached without the content,
  // otherwise encapsulating it. Empty on a failure.
  static std::string SignMessage(const TSigningIdentity& Identity, const std::string& Message,
                                 bool Detached);
  static std::string SignMessage(const TSigningIdentity& Identity, const TContentReader& Message,
                                 bool Detached);
};

class TkvPKCS1 : public TkvObject {
 public:
  static std::string ComputeHash(const std::string& Message) {
    return TkvPKCS7::ComputeHash(Message);
  }
  // The store of that name, or nullptr (see TCertificateStore).
  static std::unique_ptr<TCertificateStore> OpenCertificateStorage(const std::string& StoreName);
  // The certificate named "subject text [serial in hex]" (both must match),
  // or nullptr; nullptr without a store.
  static TkvSigningIdentity GetCertificateFromStore(const TCertificateStore* Store,
                                                    const std::string& CertificateName);
};

class TkvWinCrypt : public TkvObject {
 public:
  // Verifies an encapsulating SignedData; returns the length of the signed
  // content (0 when it does not verify) and hands back the content and the
  // signer's certificate.
  static int64_t VerifySignatureValue(const std::string& Signature, TCertificate& Certificate,
                                      std::string& Content);
  // Verifies a detached SignedData against the bytes Message supplies.
  static bool VerifyDetechedSignatureValue(const std::string& Signature,
                                           TCertificate& Certificate,
                                           const TContentReader& Message);
};

}  // namespace vellumo
