/*
 * Hashes data, reads X.509 certificates and PKCS#12 files, and makes and checks CMS signatures,
 * keeping OpenSSL's objects behind owning wrappers. An identity starts as bytes in ImportPfx,
 * reached directly, from a file or through a store folder, and then goes to CmsSign. Content to
 * sign, and detached content to verify, is pulled from a reader callback through a custom BIO.
 * Failures OpenSSL reports while importing, signing or verifying come back as a null, empty or
 * false result, whereas a digest throws.
 */
#include "platform/crypto/Signing.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/crypto/CryptoLibrary.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

namespace vellumo {

namespace fs = std::filesystem;

namespace {

// ---- library helpers ----

// The library's error queue is per thread; what a failed call left there is
// of no use to our callers, who get a plain result.
void ClearErrors() { ERR_clear_error(); }

// Any kind other than dkSha256 gives SHA-1.
const EVP_MD* DigestOf(TDigestKind Kind) { return Kind == dkSha256 ? EVP_sha256() : EVP_sha1(); }

// Converts any ASN.1 string type to UTF-8. A null string and a failed conversion both give an
// empty text, so callers cannot tell them from an empty value.
std::string Utf8Of(const ASN1_STRING* S) {
  if (!S) return {};
  unsigned char* Out = nullptr;
  const int N = ASN1_STRING_to_UTF8(&Out, S);
  if (N < 0 || !Out) return {};
  std::string R(reinterpret_cast<char*>(Out), static_cast<size_t>(N));
  OPENSSL_free(Out);
  return R;
}

// The first value of the name part Nid, empty when absent.
std::string NamePart(const X509_NAME* Name, int Nid) {
  if (!Name) return {};
  const int I = X509_NAME_get_index_by_NID(Name, Nid, -1);
  if (I < 0) return {};
  return Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(Name, I)));
}

// Writes a name as "CN=..., O=...", with its parts in the order the certificate stores them.
// TCertificateStore::Find searches this text, so a change of format changes what it matches.
std::string X500Text(const X509_NAME* Name) {
  std::string R;
  if (!Name) return R;
  const int Count = X509_NAME_entry_count(Name);
  for (int I = 0; I < Count; ++I) {
    const X509_NAME_ENTRY* E = X509_NAME_get_entry(Name, I);
    const ASN1_OBJECT* Obj = X509_NAME_ENTRY_get_object(E);
    const int Nid = OBJ_obj2nid(Obj);
    std::string Key;
    // Two keys are set by hand, since OpenSSL's own short names for them are "emailAddress" and
    // "ST".
    if (Nid == NID_pkcs9_emailAddress) {
      Key = "E";
    } else if (Nid == NID_stateOrProvinceName) {
      Key = "S";
    } else if (Nid != NID_undef && OBJ_nid2sn(Nid)) {
      Key = OBJ_nid2sn(Nid);
    } else {
      // A part OpenSSL has no name for is keyed by its dotted number; the final 1 asks for that
      // form.
      char Buf[128];
      OBJ_obj2txt(Buf, sizeof Buf, Obj, 1);
      Key = Buf;
    }
    std::string Value = Utf8Of(X509_NAME_ENTRY_get_data(E));
    // Values holding separators are quoted, inner quotes doubled.
    const bool Quote = Value.find_first_of(",+=\"\n<>#;") != std::string::npos ||
                       (!Value.empty() && (Value.front() == ' ' || Value.back() == ' '));
    // For example, the value A "B" holds quotes and becomes "A ""B""".
    if (Quote) {
      std::string Q = "\"";
      for (char C : Value) Q += C == '"' ? std::string("\"\"") : std::string(1, C);
      Value = Q + "\"";
    }
    if (!R.empty()) R += ", ";
    R += Key + "=" + Value;
  }
  return R;
}

// Seconds since 1970 in UTC, hence timegm and not mktime, which would apply the local time zone.
// Null is refused first because ASN1_TIME_to_tm would fill in the current time for it. A time that
// cannot be read gives 0.
int64_t TimeOf(const ASN1_TIME* T) {
  std::tm Tm{};
  if (!T || ASN1_TIME_to_tm(T, &Tm) != 1) return 0;
  return static_cast<int64_t>(timegm(&Tm));
}

// ---- a read-only BIO over a content reader ----

int SourceRead(BIO* B, char* Out, int Len) {
  // The BIO's data is the caller's TContentReader. A positive answer is the number of bytes
  // delivered, 0 is the end, and a negative answer is passed on as -1.
  auto* Reader = static_cast<const TContentReader*>(BIO_get_data(B));
  if (!Reader || Len <= 0) return 0;
  const int64_t N = (*Reader)(Out, Len);
  if (N < 0) return -1;
  if (N == 0) BIO_set_flags(B, BIO_FLAGS_READ);  // remembered as the end (see SourceCtrl)
  return static_cast<int>(std::min<int64_t>(N, Len));
}

long SourceCtrl(BIO* B, int Cmd, long /*Num*/, void* /*Ptr*/) {
  switch (Cmd) {
    case BIO_CTRL_FLUSH:
      // Flushing has nothing to do on a source that is just read, but it must report success.
      return 1;
    case BIO_CTRL_EOF:
      return BIO_test_flags(B, BIO_FLAGS_READ) ? 1 : 0;
    default:
      return 0;
  }
}

int SourceCreate(BIO* B) {
  // The library refuses to read from a BIO that is not marked as initialised.
  BIO_set_init(B, 1);
  return 1;
}

const BIO_METHOD* SourceMethod() {
  // Built on the first call and kept for the whole process, because BIOs point to it. If building
  // fails, the null stays, and each later SourceBio gives null as well.
  static BIO_METHOD* const Method = [] {
    BIO_METHOD* M = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "content reader");
    if (M) {
      BIO_meth_set_read(M, SourceRead);
      BIO_meth_set_ctrl(M, SourceCtrl);
      BIO_meth_set_create(M, SourceCreate);
    }
    return M;
  }();
  return Method;
}

struct TBioFree {
  void operator()(BIO* B) const { BIO_free_all(B); }
};
using TBioPtr = std::unique_ptr<BIO, TBioFree>;

// The BIO borrows Reader and does not copy it, so the reader must outlive the BIO. The const_cast
// is there for BIO_set_data's signature; SourceRead takes the pointer back as const.
TBioPtr SourceBio(const TContentReader& Reader) {
  const BIO_METHOD* M = SourceMethod();
  if (!M) return nullptr;
  TBioPtr B(BIO_new(M));
  if (B) BIO_set_data(B.get(), const_cast<TContentReader*>(&Reader));
  return B;
}

struct TCmsFree {
  void operator()(CMS_ContentInfo* C) const { CMS_ContentInfo_free(C); }
};
using TCmsPtr = std::unique_ptr<CMS_ContentInfo, TCmsFree>;

// ---- PKCS#12 files from older programs ----

// RC2 and single DES live in OpenSSL's legacy provider. It is loaded into a
// library context of our own, which stands in as the thread's default only
// while a PKCS#12 file is read, so the process-wide default stays as it was.
struct TLegacyContext {
  // Pointers stay null where a step fails, and TUseLegacyContext looks at them before switching.
  OSSL_LIB_CTX* Context = nullptr;
  OSSL_PROVIDER* Default = nullptr;
  OSSL_PROVIDER* Legacy = nullptr;
  TLegacyContext() {
    Context = OSSL_LIB_CTX_new();
    if (!Context) return;
    Default = OSSL_PROVIDER_load(Context, "default");
    Legacy = OSSL_PROVIDER_load(Context, "legacy");
    ClearErrors();
  }
  ~TLegacyContext() {
    if (Legacy) OSSL_PROVIDER_unload(Legacy);
    if (Default) OSSL_PROVIDER_unload(Default);
    OSSL_LIB_CTX_free(Context);
  }
};

// Switches the thread to the legacy context for as long as the object lives, and restores the
// previous default on every way out of the scope. FPrevious stays null when no switch took place,
// and then there is nothing to restore.
class TUseLegacyContext {
 public:
  TUseLegacyContext() {
    static TLegacyContext Legacy;
    // A missing legacy provider does not prevent the switch, as files with current ciphers can
    // still be read. A missing default provider does, since the context would then lack the
    // ordinary algorithms.
    if (Legacy.Context && Legacy.Default) FPrevious = OSSL_LIB_CTX_set0_default(Legacy.Context);
  }
  ~TUseLegacyContext() {
    if (FPrevious) OSSL_LIB_CTX_set0_default(FPrevious);
  }
  TUseLegacyContext(const TUseLegacyContext&) = delete;
  TUseLegacyContext& operator=(const TUseLegacyContext&) = delete;

 private:
  OSSL_LIB_CTX* FPrevious = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- digests

struct TDigest::TImpl {
  EVP_MD_CTX* Ctx = nullptr;
  ~TImpl() { EVP_MD_CTX_free(Ctx); }
};

TDigest::TDigest(TDigestKind Kind) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Ctx = EVP_MD_CTX_new();
  if (!FImpl->Ctx) throw std::bad_alloc();
  if (EVP_DigestInit_ex(FImpl->Ctx, DigestOf(Kind), nullptr) != 1)
    throw std::runtime_error("digest failure");
}

TDigest::~TDigest() = default;

void TDigest::Update(const void* Data, size_t Size) {
  // An empty piece is skipped, so Data may be null when Size is 0.
  if (Size && EVP_DigestUpdate(FImpl->Ctx, Data, Size) != 1)
    throw std::runtime_error("digest failure");
}

std::vector<uint8_t> TDigest::Final() {
  // Room for the longest digest, cut afterwards to the length reported: 20 bytes for SHA-1, 32 for
  // SHA-256.
  std::vector<uint8_t> R(EVP_MAX_MD_SIZE);
  unsigned int N = 0;
  // The context takes no more data after this, so one TDigest yields one hash.
  if (EVP_DigestFinal_ex(FImpl->Ctx, R.data(), &N) != 1) throw std::runtime_error("digest failure");
  R.resize(N);
  return R;
}

std::vector<uint8_t> Sha1(const void* Data, size_t Size) {
  TDigest D(dkSha1);
  D.Update(Data, Size);
  return D.Final();
}

std::vector<uint8_t> Sha256(const void* Data, size_t Size) {
  TDigest D(dkSha256);
  D.Update(Data, Size);
  return D.Final();
}

// ---------------------------------------------------------------- certificates

struct TCertificate::TImpl {
  X509* X = nullptr;
  // Takes over the caller's reference without adding one. Code that merely borrows an X509 has to
  // call X509_up_ref first, as CmsVerify does.
  explicit TImpl(X509* AX) : X(AX) {}
  ~TImpl() { X509_free(X); }
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;
};

TCertificate::TCertificate() = default;
TCertificate::~TCertificate() = default;
// Copies share one TImpl, and the X509 is freed with the last of them.
TCertificate::TCertificate(const TCertificate&) = default;
TCertificate& TCertificate::operator=(const TCertificate&) = default;
TCertificate::TCertificate(std::shared_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

bool TCertificate::IsEmpty() const { return !FImpl || !FImpl->X; }

std::string TCertificate::SimpleDisplayName() const {
  if (IsEmpty()) return {};
  const X509_NAME* Subject = X509_get_subject_name(FImpl->X);
  // The first part that is present and not empty wins, from the most personal name to the widest.
  for (int Nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                  NID_pkcs9_emailAddress}) {
    std::string V = NamePart(Subject, Nid);
    if (!V.empty()) return V;
  }
  // The subject's own address was tried in the loop, so what this can still add is one from the
  // alternative names.
  if (std::string E = EmailName(); !E.empty()) return E;
  if (Subject && X509_NAME_entry_count(Subject) > 0)
    return Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(Subject, 0)));
  return {};
}

// Prefers the first e-mail address among the subject alternative names and falls back to the one
// in the subject.
std::string TCertificate::EmailName() const {
  if (IsEmpty()) return {};
  std::string R;
  auto* Names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(FImpl->X, NID_subject_alt_name, nullptr, nullptr));
  if (Names) {
    for (int I = 0; I < sk_GENERAL_NAME_num(Names) && R.empty(); ++I) {
      const GENERAL_NAME* N = sk_GENERAL_NAME_value(Names, I);
      if (N->type == GEN_EMAIL) R = Utf8Of(N->d.rfc822Name);
    }
    GENERAL_NAMES_free(Names);
  }
  ClearErrors();
  if (R.empty()) R = NamePart(X509_get_subject_name(FImpl->X), NID_pkcs9_emailAddress);
  return R;
}

std::string TCertificate::SubjectText() const {
  return IsEmpty() ? std::string() : X500Text(X509_get_subject_name(FImpl->X));
}

std::string TCertificate::IssuerText() const {
  return IsEmpty() ? std::string() : X500Text(X509_get_issuer_name(FImpl->X));
}

// Returns the number's bytes, highest first, without leading zeros but with at least one byte: 00
// 8F 12 gives 8F 12, and 00 stays 00. Find compares against this form.
std::vector<uint8_t> TCertificate::SerialNumber() const {
  if (IsEmpty()) return {};
  const ASN1_INTEGER* S = X509_get0_serialNumber(FImpl->X);
  if (!S) return {};
  const unsigned char* P = ASN1_STRING_get0_data(S);
  std::vector<uint8_t> R(P, P + ASN1_STRING_length(S));
  size_t Lead = 0;
  while (Lead + 1 < R.size() && R[Lead] == 0) ++Lead;
  R.erase(R.begin(), R.begin() + static_cast<ptrdiff_t>(Lead));
  if (R.empty()) R.push_back(0);
  return R;
}

int64_t TCertificate::NotBefore() const {
  return IsEmpty() ? 0 : TimeOf(X509_get0_notBefore(FImpl->X));
}

int64_t TCertificate::NotAfter() const {
  return IsEmpty() ? 0 : TimeOf(X509_get0_notAfter(FImpl->X));
}

bool TCertificate::IsExpiredAt(int64_t Time) const {
  if (IsEmpty()) return false;
  // Both ends belong to the valid period, and a certificate that is not valid yet counts as
  // expired too. An end date that cannot be read is 0, so every positive Time lies after it.
  return Time < NotBefore() || Time > NotAfter();
}

std::vector<uint8_t> TCertificate::Der() const {
  if (IsEmpty()) return {};
  unsigned char* Out = nullptr;
  const int N = i2d_X509(FImpl->X, &Out);
  if (N <= 0 || !Out) return {};
  std::vector<uint8_t> R(Out, Out + N);
  OPENSSL_free(Out);
  return R;
}

// ---------------------------------------------------------------- identities

struct TSigningIdentity::TKey {
  EVP_PKEY* Key = nullptr;
  // Takes over the caller's reference, which the destructor gives back.
  explicit TKey(EVP_PKEY* K) : Key(K) {}
  ~TKey() { EVP_PKEY_free(Key); }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
};

TSigningIdentity::TSigningIdentity(TCertificate Certificate, std::unique_ptr<TKey> Key)
    : FCertificate(std::move(Certificate)), FKey(std::move(Key)) {}

TSigningIdentity::~TSigningIdentity() = default;

// ---------------------------------------------------------------- PKCS#12

bool IsPfxBlob(const std::vector<uint8_t>& Data) {
  // Decoding the outer structure needs no password, so this tells the format and not whether the
  // file can be opened.
  const unsigned char* P = Data.data();
  PKCS12* P12 = d2i_PKCS12(nullptr, &P, static_cast<long>(Data.size()));
  ClearErrors();
  if (!P12) return false;
  PKCS12_free(P12);
  return true;
}

std::unique_ptr<TSigningIdentity> ImportPfx(const std::vector<uint8_t>& Data,
                                            const std::string& Password, TPfxStatus* Status) {
  // Used on each way out, so that Status, when given, is set and no library error is left in the
  // queue.
  auto Done = [Status](TPfxStatus S) {
    if (Status) *Status = S;
    ClearErrors();
  };
  // The decoder takes its length as a long, so the size is checked before the cast.
  if (Data.empty() || Data.size() > static_cast<size_t>(LONG_MAX)) {
    Done(psNotPfx);
    return nullptr;
  }
  // Declared before any decoding so that the switch covers the whole read, the decryption in
  // PKCS12_parse included.
  TUseLegacyContext Legacy;
  const unsigned char* P = Data.data();
  PKCS12* P12 = d2i_PKCS12(nullptr, &P, static_cast<long>(Data.size()));
  if (!P12) {
    Done(psNotPfx);
    return nullptr;
  }
  // An empty password may have been taken as "no password" by the program
  // that wrote the file: both are tried.
  const char* Pass = Password.c_str();
  // The MAC lets the password be checked before anything is decrypted. A file without one goes
  // straight to PKCS12_parse.
  if (PKCS12_mac_present(P12)) {
    if (PKCS12_verify_mac(P12, Pass, -1) != 1) {
      if (Password.empty() && PKCS12_verify_mac(P12, nullptr, 0) == 1) {
        // The form that passed the check is also the one to decrypt with: an empty string and a
        // null password derive different keys.
        Pass = nullptr;
      } else {
        PKCS12_free(P12);
        Done(psWrongPassword);
        return nullptr;
      }
    }
  }
  EVP_PKEY* Key = nullptr;
  X509* Cert = nullptr;
  STACK_OF(X509)* Chain = nullptr;
  // Key, Cert and Chain come back as references owned here, so P12 can go at once. A failure of
  // any kind is reported as psWrongPassword.
  const int Ok = PKCS12_parse(P12, Pass, &Key, &Cert, &Chain);
  PKCS12_free(P12);
  if (Ok != 1) {
    Done(psWrongPassword);
    return nullptr;
  }
  // The certificate that goes with the key; a file may list it among the
  // others only.
  if (Key && !Cert && Chain) {
    for (int I = 0; I < sk_X509_num(Chain); ++I) {
      X509* C = sk_X509_value(Chain, I);
      if (X509_check_private_key(C, Key) == 1) {
        // Freeing Chain below drops its reference to each certificate, so the chosen one needs a
        // reference of its own.
        X509_up_ref(C);
        Cert = C;
        break;
      }
    }
  }
  sk_X509_pop_free(Chain, X509_free);
  // Either half may be present without the other, so both are released; the free functions accept
  // null.
  if (!Key || !Cert) {
    EVP_PKEY_free(Key);
    X509_free(Cert);
    Done(psNoPrivateKey);
    return nullptr;
  }
  Done(psOk);
  // The new identity takes over Cert and Key, and nothing is freed here any more.
  return std::make_unique<TSigningIdentity>(
      TCertificate(std::make_shared<TCertificate::TImpl>(Cert)),
      std::make_unique<TSigningIdentity::TKey>(Key));
}

std::unique_ptr<TSigningIdentity> ImportPfxFile(const std::string& FileName,
                                                const std::string& Password, TPfxStatus* Status) {
  std::error_code Ec;
  const auto Size = fs::file_size(FileName, Ec);
  // A PKCS#12 file is a few kilobytes; anything of many megabytes is not one.
  if (Ec || Size > (64u << 20)) {
    if (Status) *Status = Ec ? psUnreadable : psNotPfx;
    return nullptr;
  }
  std::ifstream F(FileName, std::ios::binary);
  if (!F) {
    if (Status) *Status = psUnreadable;
    return nullptr;
  }
  std::vector<uint8_t> Data((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  return ImportPfx(Data, Password, Status);
}

// ---------------------------------------------------------------- CMS

std::vector<uint8_t> CmsSign(const TSigningIdentity& Identity, const TContentReader& Content,
                             const TCmsSignOptions& Options) {
  std::vector<uint8_t> R;
  X509* Cert = Identity.Certificate().Impl() ? Identity.Certificate().Impl()->X : nullptr;
  EVP_PKEY* Key = Identity.Key().Key;
  if (!Cert || !Key) return R;
  // CMS_BINARY hashes the content byte for byte; without it line ends would be converted and the
  // signature would not fit the original data.
  unsigned int Flags = CMS_BINARY | CMS_NOSMIMECAP;
  // A detached signature leaves the content out of the structure, so the verifier has to supply it
  // again.
  if (Options.Detached) Flags |= CMS_DETACHED;
  if (!Options.SignedAttributes) Flags |= CMS_NOATTR;
  TBioPtr In = SourceBio(Content);
  // CMS_PARTIAL leaves the structure open and without a signer, so that the next call can add one
  // with the chosen digest. CMS_final then reads the content and signs.
  TCmsPtr Cms(In ? CMS_sign(nullptr, nullptr, nullptr, nullptr, Flags | CMS_PARTIAL) : nullptr);
  if (Cms && CMS_add1_signer(Cms.get(), Cert, Key, DigestOf(Options.Digest), Flags) &&
      CMS_final(Cms.get(), In.get(), nullptr, Flags) == 1) {
    unsigned char* Out = nullptr;
    const int N = i2d_CMS_ContentInfo(Cms.get(), &Out);
    if (N > 0 && Out) R.assign(Out, Out + N);
    OPENSSL_free(Out);
  }
  ClearErrors();
  return R;
}

std::vector<uint8_t> CmsSign(const TSigningIdentity& Identity, const void* Data, size_t Size,
                             const TCmsSignOptions& Options) {
  size_t Pos = 0;
  const auto* Bytes = static_cast<const uint8_t*>(Data);
  TContentReader Reader = [&](void* Buffer, int64_t Count) -> int64_t {
    // Each call delivers what is left, up to Count. With Size 10 and Count 4 the calls return 4,
    // 4, 2 and then 0, which marks the end.
    const size_t N = std::min(Size - Pos, static_cast<size_t>(Count));
    std::copy(Bytes + Pos, Bytes + Pos + N, static_cast<uint8_t*>(Buffer));
    Pos += N;
    return static_cast<int64_t>(N);
  };
  return CmsSign(Identity, Reader, Options);
}

bool CmsVerify(const void* Der, size_t Size, const TContentReader* Detached,
               std::vector<uint8_t>* Content, TCertificate* Signer) {
  if (!Der || Size == 0 || Size > static_cast<size_t>(LONG_MAX)) return false;
  const auto* P = static_cast<const unsigned char*>(Der);
  TCmsPtr Cms(d2i_CMS_ContentInfo(nullptr, &P, static_cast<long>(Size)));
  bool Ok = false;
  // Other CMS types, such as enveloped data, and signed data without any signer give false.
  if (Cms && OBJ_obj2nid(CMS_get0_type(Cms.get())) == NID_pkcs7_signed &&
      sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(Cms.get())) > 0) {
    TBioPtr Data = Detached ? SourceBio(*Detached) : nullptr;
    TBioPtr Out(BIO_new(BIO_s_mem()));
    // A detached signature needs content to check against; a structure that
    // carries none and gets none fails in the library.
    if (Out && (!Detached || Data)) {
      // The signature is checked against the signer's certificate, but that certificate's own
      // chain is not. A true result therefore says that the content matches the signature, not
      // that the signer is to be trusted.
      const unsigned int Flags = CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY;
      Ok = CMS_verify(Cms.get(), nullptr, nullptr, Data.get(), Out.get(), Flags) == 1;
    }
    if (Ok && Content && !Detached) {
      char* Mem = nullptr;
      // Mem points into Out's buffer, so the bytes are copied while Out is alive.
      const long N = BIO_get_mem_data(Out.get(), &Mem);
      Content->assign(Mem, Mem + std::max(N, 0L));
    }
    if (Ok && Signer) {
      // Asked after the verification, which is what ties each signer to its certificate. With
      // several signers the first is reported.
      STACK_OF(X509)* Signers = CMS_get0_signers(Cms.get());
      if (Signers && sk_X509_num(Signers) > 0) {
        X509* X = sk_X509_value(Signers, 0);
        X509_up_ref(X);
        *Signer = TCertificate(std::make_shared<TCertificate::TImpl>(X));
      }
      // Frees the stack alone, because the certificates in it still belong to Cms.
      sk_X509_free(Signers);
    }
  }
  ClearErrors();
  return Ok;
}

namespace {

// The length of the element at Data, header included; 0 for a malformed
// header, and for an indefinite length whose end-of-contents mark is not
// found within Size.
size_t ElementLength(const uint8_t* Data, size_t Size, int Depth) {
  // The depth limit bounds the recursion on nested indefinite elements.
  if (!Data || Size < 2 || Depth > 64) return 0;
  size_t Pos = 1;
  // Tags above 30 continue in further bytes.
  if ((Data[0] & 0x1F) == 0x1F) {
    while (Pos < Size && (Data[Pos] & 0x80)) ++Pos;
    // The loop stops on the last tag byte, whose high bit is clear, and this steps to the length.
    // For BF 81 48 02, Pos goes from 1 to 2 and then to 3.
    if (++Pos >= Size) return 0;
  }
  const uint8_t First = Data[Pos++];
  // The short form: 30 05 gives 2 + 5 = 7. The result is not compared with Size, here or in the
  // long form, so a caller must check that the whole element is there.
  if (First < 0x80) return Pos + First;
  const size_t Bytes = First & 0x7F;
  if (Bytes == 0) {
    // The indefinite form (BER, as some signing programs write it): only a
    // constructed element has it; its parts run up to two zero bytes.
    if (!(Data[0] & 0x20)) return 0;
    // For 30 80 04 01 FF 00 00, Pos starts at 2, the part 04 01 FF moves it to 5, and the two
    // zeros there end the element at 7. The zeros are tested first, as they would otherwise pass
    // for an empty element.
    while (Pos + 2 <= Size) {
      if (Data[Pos] == 0 && Data[Pos + 1] == 0) return Pos + 2;
      const size_t Part = ElementLength(Data + Pos, Size - Pos, Depth + 1);
      if (Part == 0 || Part > Size - Pos) return 0;
      Pos += Part;
    }
    return 0;
  }
  if (Bytes > 4 || Pos + Bytes > Size) return 0;
  size_t Len = 0;
  // The length bytes come highest first: 30 82 01 0A has two of them, giving 266, and with the 4
  // header bytes the result is 270.
  for (size_t I = 0; I < Bytes; ++I) Len = (Len << 8) | Data[Pos++];
  return Pos + Len;
}

}  // namespace

size_t DerElementLength(const uint8_t* Data, size_t Size) { return ElementLength(Data, Size, 0); }

// ---------------------------------------------------------------- stores

std::string TCertificateStore::FolderOf(const std::string& Name) {
  // A variable that is set but empty counts as unset. With XDG_DATA_HOME unset and HOME as
  // /home/u, the store "my" is /home/u/.local/share/vellumo/certificates/my.
  std::string Base;
  if (const char* X = std::getenv("XDG_DATA_HOME"); X && *X) {
    Base = X;
  } else if (const char* H = std::getenv("HOME"); H && *H) {
    Base = std::string(H) + "/.local/share";
  } else {
    Base = ".local/share";
  }
  return Base + "/vellumo/certificates/" + Name;
}

std::unique_ptr<TCertificateStore> TCertificateStore::Open(const std::string& Name) {
  // Name has to be a single path component, so that the folder cannot lie outside the certificates
  // directory by way of its name.
  if (Name.empty() || Name == "." || Name == ".." || Name.find('/') != std::string::npos ||
      Name.find('\0') != std::string::npos)
    return nullptr;
  const fs::path Folder = FolderOf(Name);
  std::error_code Ec;
  if (!fs::is_directory(Folder, Ec)) return nullptr;
  std::vector<fs::path> Files;
  // The error code form does not throw; a failure while listing ends the loop and keeps the files
  // found so far.
  for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
    std::string Ext = It->path().extension().string();
    std::transform(Ext.begin(), Ext.end(), Ext.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    if ((Ext == ".pfx" || Ext == ".p12") && It->is_regular_file(Ec)) Files.push_back(It->path());
  }
  // A directory is listed in no particular order. Sorting fixes the order of the items, and with
  // it which of several matches Find returns.
  std::sort(Files.begin(), Files.end());
  auto Store = std::unique_ptr<TCertificateStore>(new TCertificateStore());
  // Files are opened with an empty password, and one that needs another password or cannot be read
  // is left out without a report.
  for (const fs::path& F : Files)
    if (auto Id = ImportPfxFile(F.string(), "")) Store->FItems.push_back(std::move(Id));
  return Store;
}

std::shared_ptr<TSigningIdentity> TCertificateStore::Find(
    const std::string& SubjectPart, const std::vector<uint8_t>& Serial) const {
  auto Lower = [](std::string S) {
    std::transform(S.begin(), S.end(), S.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return S;
  };
  // An empty part is found in every subject, which leaves the serial number to decide.
  const std::string Part = Lower(SubjectPart);
  // Leading zero bytes do not change a serial number.
  std::vector<uint8_t> Want = Serial;
  while (Want.size() > 1 && Want.front() == 0) Want.erase(Want.begin());
  for (const auto& Id : FItems) {
    if (Lower(Id->Certificate().SubjectText()).find(Part) == std::string::npos) continue;
    // Both sides are without leading zeros, so plain equality is enough. An empty Serial matches
    // nothing, since a certificate's number has at least one byte.
    if (Id->Certificate().SerialNumber() == Want) return Id;
  }
  return nullptr;
}

}  // namespace vellumo
