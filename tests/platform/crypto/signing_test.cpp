// The public-key services of the platform layer against the openssl tool:
// PKCS#12 files it writes (current and legacy encryption) open with their
// password only, signatures made here pass `openssl cms -verify`, and
// signatures it makes verify here.
#include "platform/crypto/Signing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;
using namespace std::string_literals;

namespace {

// Two lower-case digits per byte, high half first, so 0x0A becomes "0a" and the result compares
// directly with published digests.
std::string Hex(const std::vector<uint8_t>& B) {
  static const char* D = "0123456789abcdef";
  std::string R;
  for (uint8_t C : B) {
    R += D[C >> 4];
    R += D[C & 15];
  }
  return R;
}

std::vector<uint8_t> Bytes(const std::string& S) { return {S.begin(), S.end()}; }

// Tests that need files from the openssl tool share this fixture and its one directory; those that
// need none use plain TEST and run even where openssl is missing.
class SigningTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the RSA key is generated a single time. Without openssl, Dir
  // stays null, which SetUp turns into a skip.
  static void SetUpTestSuite() {
    if (!HaveTool("openssl")) return;
    Dir = new TTempDir();
    const std::string O = Tool("openssl");
    // The tests below rely on these values: the serial number, the 30 days, and an alternative
    // e-mail address that differs from the one in the subject.
    Shell(O + " req -x509 -newkey rsa:2048 -nodes -days 30 -set_serial 0x1A2B3C -keyout " +
          Quote(*Dir / "key.pem") + " -out " + Quote(*Dir / "cert.pem") +
          " -subj '/C=DE/O=Vellumo Test/CN=Anna Example/emailAddress=anna@example.org'" +
          " -addext 'subjectAltName=email:anna.alt@example.org'");
    const std::string In = " -inkey " + Quote(*Dir / "key.pem") + " -in " + Quote(*Dir / "cert.pem");
    // The four files differ in one respect each: current encryption, legacy encryption, an empty
    // password, and a certificate without its private key.
    Shell(O + " pkcs12 -export" + In + " -out " + Quote(*Dir / "id.pfx") + " -passout pass:secret");
    Shell(O + " pkcs12 -export -legacy" + In + " -out " + Quote(*Dir / "legacy.pfx") +
          " -passout pass:old");
    Shell(O + " pkcs12 -export" + In + " -out " + Quote(*Dir / "open.pfx") + " -passout pass:");
    Shell(O + " pkcs12 -export -nokeys -in " + Quote(*Dir / "cert.pem") + " -out " +
          Quote(*Dir / "nokey.pfx") + " -passout pass:x");
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // A skip raised here keeps the test body from running, so the bodies can dereference Dir without
  // checking it.
  void SetUp() override {
    if (!Dir) GTEST_SKIP() << "openssl is not installed";
  }
  // The result is null when the import fails, so callers assert on it before use.
  static std::unique_ptr<TSigningIdentity> Identity() {
    return ImportPfxFile(*Dir / "id.pfx", "secret");
  }
  static TTempDir* Dir;
};

TTempDir* SigningTest::Dir = nullptr;

TEST(Digest, MatchesThePublishedVectors) {
  EXPECT_EQ(Hex(Sha1("abc", 3)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(Sha256("abc", 3)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Fed in pieces, the digest is the same.
  TDigest D(dkSha1);
  D.Update("a", 1);
  // An empty update between the pieces must leave the running digest unchanged.
  D.Update("", 0);
  D.Update("bc", 2);
  EXPECT_EQ(Hex(D.Final()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(SigningTest, PfxOpensWithItsPasswordOnly) {
  struct {
    const char* File;
    const char* Password;
    TPfxStatus Status;
  } Cases[] = {
      {"id.pfx", "secret", psOk},          {"id.pfx", "wrong", psWrongPassword},
      {"id.pfx", "", psWrongPassword},     {"legacy.pfx", "old", psOk},
      {"legacy.pfx", "secret", psWrongPassword}, {"open.pfx", "", psOk},
      {"nokey.pfx", "x", psNoPrivateKey},  {"cert.pem", "secret", psNotPfx},
      {"missing.pfx", "secret", psUnreadable},
  };
  for (const auto& C : Cases) {
    // S starts as psOk, so each failing case passes only if the import writes its own status.
    TPfxStatus S = psOk;
    auto Id = ImportPfxFile(*Dir / C.File, C.Password, &S);
    EXPECT_EQ(S, C.Status) << C.File << " / " << C.Password;
    // An identity comes back exactly when the status is psOk.
    EXPECT_EQ(Id != nullptr, C.Status == psOk) << C.File;
  }
  // No password is passed: the bytes alone decide, and the PEM text of cert.pem is turned down.
  EXPECT_TRUE(IsPfxBlob(ReadFileBytes(*Dir / "legacy.pfx")));
  EXPECT_FALSE(IsPfxBlob(ReadFileBytes(*Dir / "cert.pem")));
}

TEST_F(SigningTest, CertificateNamesAndDates) {
  auto Id = Identity();
  ASSERT_TRUE(Id);
  const TCertificate& C = Id->Certificate();
  EXPECT_EQ(C.SimpleDisplayName(), "Anna Example");
  EXPECT_EQ(C.EmailName(), "anna.alt@example.org");
  EXPECT_EQ(C.SubjectText(), "C=DE, O=Vellumo Test, CN=Anna Example, E=anna@example.org");
  // The certificate is self-signed, so issuer and subject are the same.
  EXPECT_EQ(C.IssuerText(), C.SubjectText());
  EXPECT_EQ(C.SerialNumber(), (std::vector<uint8_t>{0x1A, 0x2B, 0x3C}));
  const int64_t Now = static_cast<int64_t>(time(nullptr));
  EXPECT_LE(C.NotBefore(), Now);
  // 30 days of 86400 seconds are 2592000, with two seconds of slack.
  EXPECT_NEAR(static_cast<double>(C.NotAfter() - C.NotBefore()), 30.0 * 86400, 2);
  EXPECT_FALSE(C.IsExpiredAt(Now));
  EXPECT_TRUE(C.IsExpiredAt(C.NotAfter() + 1));
  // "Expired" covers both ends of the validity period: a moment before NotBefore counts as well.
  EXPECT_TRUE(C.IsExpiredAt(C.NotBefore() - 1));
  // 0x30 is the DER tag of a SEQUENCE, the outermost element of a certificate.
  EXPECT_EQ(Id->Certificate().Der().front(), 0x30);
  // A default-constructed certificate answers with empty text and zero instead of failing.
  TCertificate Empty;
  EXPECT_TRUE(Empty.IsEmpty());
  EXPECT_EQ(Empty.SimpleDisplayName(), "");
  EXPECT_EQ(Empty.NotAfter(), 0);
}

// Signatures made here pass the openssl tool, attached and detached, SHA-1 and
// SHA-256, with and without signed attributes, and verify here; one changed
// byte of the content fails.
TEST_F(SigningTest, SignedDataPassesOpensslAndVerifiesHere) {
  auto Id = Identity();
  ASSERT_TRUE(Id);
  // The s suffix keeps the zero byte and what follows it; a plain literal would end the string
  // there.
  const std::string Data = "Signed bytes\r\nwith a CR LF and \x00 zero"s;
  WriteFileBytes(*Dir / "data.bin", Bytes(Data));
  struct {
    TDigestKind Digest;
    bool Detached, Attrs;
  } Cases[] = {{dkSha1, false, false}, {dkSha1, true, false}, {dkSha256, true, true},
               {dkSha256, false, true}};
  int N = 0;
  for (const auto& C : Cases) {
    TCmsSignOptions O;
    O.Digest = C.Digest;
    O.Detached = C.Detached;
    O.SignedAttributes = C.Attrs;
    const std::vector<uint8_t> Sig = CmsSign(*Id, Data.data(), Data.size(), O);
    ASSERT_FALSE(Sig.empty());
    // The DER header must account for every byte returned, with nothing trailing.
    EXPECT_EQ(DerElementLength(Sig.data(), Sig.size()), Sig.size());
    const std::string SigFile = *Dir / ("sig" + std::to_string(N++) + ".der");
    WriteFileBytes(SigFile, Sig);
    const std::string Out = *Dir / "out.bin";
    // -noverify skips only the check of the certificate chain, which a self-signed certificate
    // would not pass; the signature itself is still checked. -binary keeps the CR LF from being
    // converted.
    Shell(Tool("openssl") + " cms -verify -noverify -binary -inform DER -in " + Quote(SigFile) +
          (C.Detached ? " -content " + Quote(*Dir / "data.bin") : std::string()) + " -out " +
          Quote(Out));
    EXPECT_EQ(ReadFileBytes(Out), Bytes(Data));

    std::vector<uint8_t> Content;
    TCertificate Signer;
    size_t Pos = 0;
    std::string Feed = Data;
    // Hands out at most Count bytes per call and returns 0 at the end. It captures Feed and Pos by
    // reference, so a second pass needs Pos set back and sees changes made to Feed.
    TContentReader Reader = [&](void* Buf, int64_t Count) -> int64_t {
      const size_t K = std::min(Feed.size() - Pos, static_cast<size_t>(Count));
      Feed.copy(static_cast<char*>(Buf), K, Pos);
      Pos += K;
      return static_cast<int64_t>(K);
    };
    // Attached content is read from the signature itself, so no reader is passed and the bytes
    // arrive in Content.
    EXPECT_TRUE(CmsVerify(Sig.data(), Sig.size(), C.Detached ? &Reader : nullptr, &Content, &Signer));
    EXPECT_EQ(Signer.SimpleDisplayName(), "Anna Example");
    if (!C.Detached) {
      EXPECT_EQ(Content, Bytes(Data));
    }
    if (C.Detached) {
      // Without the rewind the reader would already be at its end, and the failure would prove
      // nothing about the changed byte, which turns "Signed" into "Sigoed".
      Pos = 0;
      Feed[3] ^= 1;
      EXPECT_FALSE(CmsVerify(Sig.data(), Sig.size(), &Reader, nullptr, nullptr));
      // No content at all for a detached signature fails too.
      EXPECT_FALSE(CmsVerify(Sig.data(), Sig.size(), nullptr, nullptr, nullptr));
    } else {
      std::vector<uint8_t> Bad = Sig;
      // An RSA 2048 signature value takes 256 bytes and closes the structure, so the fifth byte
      // from the end belongs to it.
      Bad[Bad.size() - 5] ^= 1;  // inside the signature value
      EXPECT_FALSE(CmsVerify(Bad.data(), Bad.size(), nullptr, &Content, nullptr));
    }
  }
}

// A signature made by the openssl tool verifies here.
TEST_F(SigningTest, OpensslSignatureVerifiesHere) {
  WriteFileBytes(*Dir / "msg.bin", Bytes("message from elsewhere"));
  // -nodetach embeds the message, so the verification below needs no reader.
  Shell(Tool("openssl") + " cms -sign -binary -nodetach -md sha256 -outform DER -signer " +
        Quote(*Dir / "cert.pem") + " -inkey " + Quote(*Dir / "key.pem") + " -in " +
        Quote(*Dir / "msg.bin") + " -out " + Quote(*Dir / "other.der"));
  const auto Sig = ReadFileBytes(*Dir / "other.der");
  std::vector<uint8_t> Content;
  TCertificate Signer;
  ASSERT_TRUE(CmsVerify(Sig.data(), Sig.size(), nullptr, &Content, &Signer));
  EXPECT_EQ(Content, Bytes("message from elsewhere"));
  EXPECT_EQ(Signer.EmailName(), "anna.alt@example.org");
}

// Bytes that are not a SignedData, or one cut short, end in a plain false.
TEST_F(SigningTest, JunkAndTruncatedSignaturesFail) {
  auto Id = Identity();
  ASSERT_TRUE(Id);
  TCmsSignOptions O;
  const auto Sig = CmsSign(*Id, "x", 1, O);
  ASSERT_FALSE(Sig.empty());
  // The cuts leave the tag alone, the tag with one length byte, a few bytes more, half, and all
  // but the last byte.
  for (size_t Cut : {size_t(1), size_t(2), size_t(10), Sig.size() / 2, Sig.size() - 1})
    EXPECT_FALSE(CmsVerify(Sig.data(), Cut, nullptr, nullptr, nullptr)) << Cut;
  std::vector<uint8_t> Junk(3000);
  // A fixed formula gives the same junk on every run: index 1 gives 7919 >> 3 = 989, stored as
  // 0xDD.
  for (size_t I = 0; I < Junk.size(); ++I) Junk[I] = static_cast<uint8_t>(I * 7919 >> 3);
  EXPECT_FALSE(CmsVerify(Junk.data(), Junk.size(), nullptr, nullptr, nullptr));
  // The four length bytes that follow come from the pattern and begin with 0xBB, so the header
  // claims over 3.1 billion bytes in a buffer of 3000.
  Junk[0] = 0x30;
  Junk[1] = 0x84;  // a length of billions
  EXPECT_FALSE(CmsVerify(Junk.data(), Junk.size(), nullptr, nullptr, nullptr));
  EXPECT_FALSE(CmsVerify(nullptr, 0, nullptr, nullptr, nullptr));
  // Another kind of CMS content is not a signature.
  WriteFileBytes(*Dir / "plain.bin", Bytes("plain"));
  // This output is well-formed CMS, so it must be refused for its content type and not for broken
  // encoding.
  Shell(Tool("openssl") + " cms -data_create -binary -outform DER -in " +
        Quote(*Dir / "plain.bin") + " -out " + Quote(*Dir / "data.der"));
  const auto DataOnly = ReadFileBytes(*Dir / "data.der");
  EXPECT_FALSE(CmsVerify(DataOnly.data(), DataOnly.size(), nullptr, nullptr, nullptr));
}

// The result counts header and content together, and 0 means no usable length. A definite length
// is read from the header alone: 0x81 0x80 gives 3 + 128 although only three bytes are there. An
// indefinite one is walked to its end mark: in the 13-byte case the header takes 2, the integer 3,
// the nested header 2, the empty string 2 and the two end marks 4, and the final 0xFF is not
// counted.
TEST(DerLength, ReadsTheHeader) {
  struct {
    std::vector<uint8_t> Bytes;
    size_t Length;
  } Cases[] = {
      {{0x30, 0x03, 1, 2, 3}, 5},
      {{0x30, 0x81, 0x80}, 3 + 0x80},
      {{0x30, 0x82, 0x01, 0x00}, 4 + 256},
      {{0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF}, 6 + 0x7FFFFFFFu},
      {{0x30, 0x80, 0, 0}, 4},        // indefinite length, empty
      {{0x30, 0x80, 0x02, 0x01, 0x05, 0xA0, 0x80, 0x04, 0x00, 0, 0, 0, 0, 0xFF}, 13},
      {{0x30, 0x80, 0x02, 0x01, 0x05}, 0},       // no end-of-contents mark
      {{0x30, 0x80, 0x02, 0x09, 0x05, 0, 0}, 0},  // a part runs past the end
      {{0x02, 0x80, 0, 0}, 0},                   // a primitive element cannot be indefinite
      {{0x30, 0x85, 1, 1, 1, 1, 1}, 0},  // longer than any signature
      {{0x30, 0x82, 0x01}, 0},        // header cut short
      {{0x30}, 0},
      {{}, 0},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(DerElementLength(C.Bytes.data(), C.Bytes.size()), C.Length);
}

TEST_F(SigningTest, CertificateStoreByName) {
  TTempDir Data;
  const char* Old = getenv("XDG_DATA_HOME");
  // The value is copied before setenv, which may invalidate the pointer from getenv; afterwards
  // Old only tells whether the variable was set.
  const std::string Saved = Old ? Old : "";
  setenv("XDG_DATA_HOME", Data.Path().c_str(), 1);
  const std::string Folder = TCertificateStore::FolderOf("My");
  EXPECT_EQ(Folder, Data / "vellumo/certificates/My");
  // The folder does not exist yet, so this check has to come before it is created.
  EXPECT_EQ(TCertificateStore::Open("My"), nullptr);
  fs::create_directories(Folder);
  fs::copy_file(*Dir / "open.pfx", Folder + "/anna.pfx");
  fs::copy_file(*Dir / "id.pfx", Folder + "/locked.p12");  // a password: left out
  auto Store = TCertificateStore::Open("My");
  ASSERT_TRUE(Store);
  EXPECT_EQ(Store->Items().size(), 1u);
  // The name matches regardless of case.
  EXPECT_TRUE(Store->Find("anna example", {0x1A, 0x2B, 0x3C}));
  // Part of the subject is enough, here the organisation, and a leading zero byte in the serial
  // number is ignored.
  EXPECT_TRUE(Store->Find("Vellumo", {0x00, 0x1A, 0x2B, 0x3C}));
  // The serial number must match as a whole; its first two bytes do not suffice.
  EXPECT_FALSE(Store->Find("Anna Example", {0x1A, 0x2B}));
  EXPECT_FALSE(Store->Find("Bob", {0x1A, 0x2B, 0x3C}));
  // Store names that would climb out of the certificates folder open nothing.
  EXPECT_EQ(TCertificateStore::Open("../My"), nullptr);
  EXPECT_EQ(TCertificateStore::Open(".."), nullptr);
  // A variable that was unset is removed again, since an empty value is not the same as none.
  if (Old)
    setenv("XDG_DATA_HOME", Saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
