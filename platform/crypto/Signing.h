// Public-key services for signing documents, over OpenSSL 3: PKCS#12 (PFX)
// import with a password, certificates and their names, SHA-1 and SHA-256
// digests, CMS (PKCS#7) SignedData signing and verification, and the
// certificate stores looked up by name. Nothing outside platform/ includes an
// OpenSSL header; the objects here hide the library's handles. The library is
// loaded on the first call that needs it; when it cannot be, that call throws
// std::runtime_error naming the library and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellumo {

// ---- digests ----

enum TDigestKind { dkSha1, dkSha256 };

// A digest fed piece by piece (one thread at a time).
class TDigest {
 public:
  explicit TDigest(TDigestKind Kind);
  ~TDigest();
  TDigest(const TDigest&) = delete;
  TDigest& operator=(const TDigest&) = delete;

  void Update(const void* Data, size_t Size);
  // The digest (20 bytes for SHA-1, 32 for SHA-256); the object is spent.
  std::vector<uint8_t> Final();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

std::vector<uint8_t> Sha1(const void* Data, size_t Size);
std::vector<uint8_t> Sha256(const void* Data, size_t Size);

// ---- certificates ----

// An X.509 certificate; copies share the same certificate. An empty one (made
// by the default constructor) answers empty texts and zero dates.
class TCertificate {
 public:
  TCertificate();
  ~TCertificate();
  TCertificate(const TCertificate&);
  TCertificate& operator=(const TCertificate&);

  bool IsEmpty() const;
  // The name a user knows the certificate by: the subject's common name, else
  // its organisational unit, organisation or e-mail address, else its first
  // name part (UTF-8).
  std::string SimpleDisplayName() const;
  // The e-mail name: the first e-mail address of the subject's alternative
  // names, else the subject's e-mail address; empty when it has none.
  std::string EmailName() const;
  // The X.500 text of the subject and of the issuer: the name parts in the
  // order they are stored, "C=DE, O=Example, CN=Name" (e-mail as "E=").
  std::string SubjectText() const;
  std::string IssuerText() const;
  // The serial number, big-endian, without leading zero bytes (one byte 0 for
  // serial 0).
  std::vector<uint8_t> SerialNumber() const;
  // Validity bounds in seconds since 1970-01-01 UTC.
  int64_t NotBefore() const;
  int64_t NotAfter() const;
  // Whether Time (seconds since 1970 UTC) lies outside the validity period.
  bool IsExpiredAt(int64_t Time) const;
  // The DER encoding.
  std::vector<uint8_t> Der() const;

  struct TImpl;
  explicit TCertificate(std::shared_ptr<TImpl> Impl);
  const std::shared_ptr<TImpl>& Impl() const { return FImpl; }

 private:
  std::shared_ptr<TImpl> FImpl;
};

// A certificate with its private key, ready to sign (the certificate and key
// of a PFX file or of a certificate store).
class TSigningIdentity {
 public:
  ~TSigningIdentity();
  TSigningIdentity(const TSigningIdentity&) = delete;
  TSigningIdentity& operator=(const TSigningIdentity&) = delete;

  const TCertificate& Certificate() const { return FCertificate; }

  struct TKey;
  TSigningIdentity(TCertificate Certificate, std::unique_ptr<TKey> Key);
  const TKey& Key() const { return *FKey; }

 private:
  TCertificate FCertificate;
  std::unique_ptr<TKey> FKey;
};

// ---- PKCS#12 ----

enum TPfxStatus { psOk, psNotPfx, psWrongPassword, psNoPrivateKey, psUnreadable };

// Whether the bytes hold a PKCS#12 structure (the password is not checked).
bool IsPfxBlob(const std::vector<uint8_t>& Data);
// Imports a PKCS#12 file with Password (UTF-8; files from older programs
// encrypted with RC2 or triple DES open too): the certificate that matches
// the private key, with that key. nullptr with the reason in Status when the
// bytes are not a PKCS#12 file, the password is wrong or no certificate has
// a private key.
std::unique_ptr<TSigningIdentity> ImportPfx(const std::vector<uint8_t>& Data,
                                            const std::string& Password,
                                            TPfxStatus* Status = nullptr);
// The same for a file; psUnreadable when it cannot be read.
std::unique_ptr<TSigningIdentity> ImportPfxFile(const std::string& FileName,
                                                const std::string& Password,
                                                TPfxStatus* Status = nullptr);

// ---- CMS (PKCS#7) SignedData ----

// Supplies content bytes to a signing or verifying call: fills up to Count
// bytes of Buffer and returns how many; 0 at the end, -1 on a failure.
using TContentReader = std::function<int64_t(void* Buffer, int64_t Count)>;

struct TCmsSignOptions {
  TDigestKind Digest = dkSha1;
  // Detached: the SignedData carries no content; otherwise the content is
  // encapsulated in it.
  bool Detached = false;
  // Signed attributes (content type, signing time, message digest); without
  // them the signature is computed over the content itself.
  bool SignedAttributes = false;
};

// A DER-encoded SignedData over the content that Content supplies, signed by
// Identity, whose certificate travels in it. Empty on a failure.
std::vector<uint8_t> CmsSign(const TSigningIdentity& Identity, const TContentReader& Content,
                             const TCmsSignOptions& Options);
std::vector<uint8_t> CmsSign(const TSigningIdentity& Identity, const void* Data, size_t Size,
                             const TCmsSignOptions& Options);

// Verifies the SignedData of DER bytes (signer index 0, whose certificate
// must travel in it; its trust is not checked). With Detached the signed
// content comes from Detached; otherwise the encapsulated content is
// returned in Content. The signer's certificate goes to Signer when the
// signature verifies. False for bytes that are not a SignedData or a
// signature that does not match.
bool CmsVerify(const void* Der, size_t Size, const TContentReader* Detached,
               std::vector<uint8_t>* Content, TCertificate* Signer);

// The length of the encoded element at the start of Data, header included:
// the length its header gives (which may exceed Size), or for the
// indefinite form of BER the length up to its end-of-contents mark, which
// must lie within Size. 0 for a malformed header.
size_t DerElementLength(const uint8_t* Data, size_t Size);

// ---- certificate stores ----

// A certificate store by name: the folder "vellumo/certificates/<Name>" of
// the user's data folder ($XDG_DATA_HOME, else ~/.local/share), holding one
// PKCS#12 file (".pfx" or ".p12") with an empty password per certificate.
class TCertificateStore {
 public:
  // nullptr when the name is empty, names a parent folder or no such folder
  // exists.
  static std::unique_ptr<TCertificateStore> Open(const std::string& Name);
  static std::string FolderOf(const std::string& Name);

  // Every certificate with its key, in file-name order; files that do not
  // open are left out.
  const std::vector<std::shared_ptr<TSigningIdentity>>& Items() const { return FItems; }
  // The first certificate whose subject text contains SubjectPart (compared
  // without regard to letter case) and whose serial number equals Serial;
  // nullptr when none.
  std::shared_ptr<TSigningIdentity> Find(const std::string& SubjectPart,
                                         const std::vector<uint8_t>& Serial) const;

 private:
  std::vector<std::shared_ptr<TSigningIdentity>> FItems;
};

}  // namespace vellumo
