// The standard security handler as the base document uses it: files of
// revisions 2 to 4 from the corpus and made by qpdf open with the user and the
// owner password, wrong passwords and AES-256 fail clearly, and files this
// handler encrypts are read back by qpdf.
#include <gtest/gtest.h>

#include "pdf/core/objects/ObjectTestSupport.h"
#include "pdf/core/reader/ReaderTestSupport.h"
#include "pdf/core/security/CryptStream.h"
#include "pdf/core/security/StandardSecurity.h"
#include "pdf/core/security/kvDecrypt.h"
#include "pdf/core/security/kvEncrypt.h"
#include "pdf/core/security/kvMD5.h"
#include "pdf/core/security/kvRC4.h"
#include "pdf/core/streams/MemoryStream.h"
#include "platform/rtl/Random.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testing;
namespace ts = vellumo::testsupport;

namespace {

// The decoded content stream of the first page, as our reader gives it.
std::string FirstContent(TkvPDBaseDoc& Doc) {
  TkvPDDictionary* Root = Doc.GetDocRoot();
  auto* Pages = static_cast<TkvPDDictionary*>(Root->LookUp("Pages"));
  TkvPDBaseObject* Node = Pages;
  for (int Depth = 0; Depth < 16 && Node && Node->IsDict("Pages"); ++Depth) {
    auto* Kids = static_cast<TkvPDDictionary*>(Node)->LookUp("Kids");
    if (!Kids || !Kids->IsArray() || static_cast<TkvPDArray*>(Kids)->GetLength() == 0)
      return "<no kids>";
    Node = static_cast<TkvPDArray*>(Kids)->Get(0);
  }
  if (!Node || !Node->IsDict()) return "<no page>";
  TkvPDBaseObject* C = static_cast<TkvPDDictionary*>(Node)->LookUp("Contents");
  if (C && C->IsArray()) C = static_cast<TkvPDArray*>(C)->Get(0);
  if (!C || !C->IsStream()) return "<no contents>";
  return static_cast<TkvPDStream*>(C)->ReadAll();
}

std::string QpdfFirstContent(const std::string& File, const std::string& Password) {
  // The first page's first content stream, through qpdf's own decryption.
  int Status = 0;
  std::string Json = RunCommand("qpdf --password=" + ShellQuote(Password) + " --show-pages " +
                                    ShellQuote(File) + " 2>/dev/null",
                                Status);
  unsigned Obj = 0, Gen = 0;
  const size_t Page = Json.find("page 1:");
  const size_t At = Page == std::string::npos ? Page : Json.find("content:", Page);
  if (At == std::string::npos || std::sscanf(Json.c_str() + At + 8, " %u %u R", &Obj, &Gen) != 2)
    return "<qpdf gave no content>";
  return RunCommand("qpdf --password=" + ShellQuote(Password) +
                        " --show-object=" + std::to_string(Obj) + " --filtered-stream-data " +
                        ShellQuote(File) + " 2>/dev/null",
                    Status);
}

struct TEncrypted {
  const char* File;
  const char* User;
  const char* Owner;
};

// Files of revisions 2 to 4 with distinct user and owner passwords.
const TEncrypted kCorpusFiles[] = {
    {"c-r2.pdf", "user1", "owner1"},
    {"c-r3.pdf", "user2", "owner2"},
    {"c-r4.pdf", "user2", "owner2"},
    {"enc-R2,V1,U=view,O=master.pdf", "view", "master"},
    {"enc-R3,V2,U=view,O=master.pdf", "view", "master"},
    {"job-json-encrypt-128.pdf", "u", "o"},
    {"job-json-encrypt-40.pdf", "u", "o"},
    {"20-pages.pdf", "user", "owner"},
};

}  // namespace

TEST(SecurityHandler, CorpusFilesOpenWithUserAndOwnerPasswords) {
  if (!std::filesystem::is_directory(CorpusDir()))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  const bool Qpdf = HaveQpdf();
  int Checked = 0;
  for (const TEncrypted& E : kCorpusFiles) {
    const std::string Path = (CorpusDir() / E.File).string();
    if (!std::filesystem::exists(Path)) continue;
    SCOPED_TRACE(E.File);
    TkvPDBaseDoc User, Owner, Wrong;
    User.LoadDocument(Path, E.User);
    Owner.LoadDocument(Path, E.Owner);
    EXPECT_TRUE(User.GetIsEncrypted());
    EXPECT_FALSE(User.GetIsOwner());
    EXPECT_TRUE(Owner.GetIsOwner());
    EXPECT_EQ(Owner.GetUserEncryptionSettings()->UserPermissions, TkvUserPermissions::All());
    EXPECT_THROW(Wrong.LoadDocument(Path, "not the password"), ExInvalidPassword);
    EXPECT_EQ(Wrong.GetUserEncryptionSettings(), nullptr);
    const std::string Content = FirstContent(User);
    EXPECT_EQ(FirstContent(Owner), Content);
    if (Qpdf) {
      EXPECT_EQ(Content, QpdfFirstContent(Path, E.User));
    }
    ++Checked;
  }
  EXPECT_GE(Checked, 6);
}

TEST(SecurityHandler, Aes256FilesFailClearly) {
  if (!std::filesystem::is_directory(CorpusDir()))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  for (const char* F : {"c-r5-in.pdf", "c-r6-in.pdf", "enc-XI-R6,V5,O=master.pdf"}) {
    const std::string Path = (CorpusDir() / F).string();
    if (!std::filesystem::exists(Path)) continue;
    TkvPDBaseDoc Doc;
    try {
      Doc.LoadDocument(Path, "owner3");
      ADD_FAILURE() << F << " opened";
    } catch (const ExUnsupportedEncryption& Ex) {
      EXPECT_NE(std::string(Ex.what()).find("AES-256"), std::string::npos) << Ex.what();
    }
  }
}

// Files qpdf encrypts at each level, with permissions, open with both
// passwords; V 4 files without a top-level Length use 128-bit keys.
TEST(SecurityHandler, QpdfEncryptedFilesAtEveryLevel) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  ts::TTempDir Dir;
  const std::string Plain = Dir / "plain.pdf";
  WriteFileBytes(Plain, MakeSimplePdf(2));
  struct TLevel {
    const char* Name;
    std::string Args;
    TkvCryptAlgorithm Algorithm;
    TkvPDFEncryptionLevel Level;
    int Revision;
  } Levels[] = {
      {"rc4-40", "40 --print=n --modify=n", cryptRC4, elRC4_40Bit, 2},
      {"rc4-128", "128 --use-aes=n --print=low --form=n", cryptRC4, elRC4_128Bit, 3},
      {"aes-128", "128 --use-aes=y --assemble=n --form=n", cryptAES, elAES_128Bit, 4},
  };
  for (const TLevel& L : Levels) {
    SCOPED_TRACE(L.Name);
    const std::string Out = Dir / (std::string(L.Name) + ".pdf");
    int Status = 0;
    RunCommand("qpdf --allow-weak-crypto --object-streams=disable --encrypt us3r 0wner " + L.Args +
                   " -- " + ShellQuote(Plain) + " " + ShellQuote(Out) + " 2>&1",
               Status);
    ASSERT_EQ(Status, 0);
    TkvPDBaseDoc U, O;
    U.LoadDocument(Out, "us3r");
    O.LoadDocument(Out, "0wner");
    EXPECT_EQ(U.GetEncryptSettings()->Algorithm, L.Algorithm);
    EXPECT_EQ(U.GetEncryptSettings()->Level, L.Level);
    EXPECT_EQ(U.GetRevision(), L.Revision);
    EXPECT_FALSE(U.GetIsOwner());
    EXPECT_TRUE(O.GetIsOwner());
    EXPECT_NE(FirstContent(U).find("page 1"), std::string::npos);
    EXPECT_EQ(FirstContent(O), FirstContent(U));
    const TkvUserPermissions P = U.GetUserEncryptionSettings()->UserPermissions;
    if (L.Revision == 2) {
      EXPECT_FALSE(P.Has(AllowPrint));
      EXPECT_FALSE(P.Has(AllowModify));
      EXPECT_TRUE(P.Has(AllowCopy));
    } else {
      // The extended bits count from revision 3 on, for RC4 and AES alike.
      EXPECT_FALSE(P.Has(AllowFormFill));
      EXPECT_FALSE(U.GetPermissions(TkvUserPermissions()).Has(AllowFormFill));
      EXPECT_TRUE(U.GetPermissions(TkvUserPermissions()).Has(AllowAccessibility));
      if (L.Revision == 4) {
        EXPECT_FALSE(P.Has(AllowDocAssembly));
      }
      EXPECT_TRUE(P.Has(AllowPrint));
      // Printing at low resolution only.
      EXPECT_EQ(P.Has(AllowHighResPrint), L.Revision == 4);
    }
    if (L.Revision == 4) {
      // The same file without its top-level /Length (blanked in place, so
      // every offset stays right).
      std::string Data = ReadFileBytes(Out);
      const size_t At = Data.find("/Length 128");
      ASSERT_NE(At, std::string::npos);
      Data.replace(At, 11, std::string(11, ' '));
      TMemDoc NoLength(Data, "us3r");
      EXPECT_EQ(NoLength.Doc->GetEncryptSettings()->Level, elAES_128Bit);
      EXPECT_NE(FirstContent(*NoLength.Doc).find("page 1"), std::string::npos);
    }
  }
}

// The encryption side against qpdf: a file whose strings and content stream
// this handler encrypts opens in qpdf with both passwords.
TEST(SecurityHandler, WrittenEncryptionReadsBackInQpdf) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  ts::TTempDir Dir;
  for (TkvPDFEncryptionLevel Level : {elRC4_40Bit, elRC4_128Bit, elAES_128Bit}) {
    SCOPED_TRACE(static_cast<int>(Level));
    TkvEncryptionSettings S;
    S.Enabled = true;
    S.Level = Level;
    S.UserPassword = "reader";
    S.OwnerPassword = "author";
    S.UserPermissions = TkvUserPermissions{AllowPrint, AllowCopy};
    TkvEncrypt E(nullptr, S, 0, 0);
    const std::string Content = "BT /F1 12 Tf (secret page) Tj ET";
    const std::string EncContent = E.EncryptBuffer(Content, 4, 0);
    const std::string Title = E.EncryptBuffer("Hidden title", 5, 0);
    // The Encrypt dictionary as the handler fills it for the writer.
    TkvPDDictionary Enc(nullptr);
    E.FillEncryptDict(&Enc, false);
    const std::string EncDict = WriteText(Enc);
    std::vector<std::string> Objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(EncContent.size()) + " >>\nstream\n" + EncContent +
            "\nendstream",
        "<< /Title <" + kvBytesToHex(Title) + "> >>",
        EncDict};
    std::string F = "%PDF-1.6\n";
    std::vector<size_t> Offs;
    for (size_t I = 0; I < Objs.size(); ++I) {
      Offs.push_back(F.size());
      F += std::to_string(I + 1) + " 0 obj\n" + Objs[I] + "\nendobj\n";
    }
    const size_t X = F.size();
    F += "xref\n0 7\n0000000000 65535 f \n";
    for (size_t O : Offs) {
      char Row[32];
      std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", O);
      F += Row;
    }
    const std::string ID = kvBytesToHex(E.GetFileID());
    F += "trailer\n<< /Size 7 /Root 1 0 R /Info 5 0 R /Encrypt 6 0 R /ID [<" + ID + "> <" + ID +
         ">] >>\nstartxref\n" + std::to_string(X) + "\n%%EOF\n";
    const std::string Path = Dir / "ours.pdf";
    WriteFileBytes(Path, F);
    int Status = 0;
    for (const char* Pw : {"reader", "author"}) {
      const std::string Got =
          RunCommand("qpdf --password=" + std::string(Pw) +
                         " --show-object=4 --filtered-stream-data " + ShellQuote(Path) + " 2>&1",
                     Status);
      EXPECT_EQ(Got, Content) << Pw;
    }
    // And our own reader, with both passwords.
    TMemDoc User(F, "reader"), Owner(F, "author");
    EXPECT_EQ(FirstContent(*User.Doc), Content);
    EXPECT_TRUE(Owner.Doc->GetIsOwner());
    auto* Info = User.Doc->GetDocInfo();
    EXPECT_EQ(StringBytesOf(Info->LookUp("Title")), "Hidden title");
  }
}

// What the encryption side writes: empty data stays empty, AES data has a
// random initialisation vector, and the file identifier comes from the
// seedable source.
TEST(SecurityHandler, EncryptionOutputShape) {
  TkvEncryptionSettings S;
  S.Level = elAES_128Bit;
  S.UserPassword = "u";
  RandomSeed(1234);
  TkvEncrypt A(nullptr, S, 0, 0);
  RandomSeed(1234);
  TkvEncrypt B(nullptr, S, 0, 0);
  TkvEncrypt C(nullptr, S, 0, 0);
  EXPECT_EQ(A.GetFileID().size(), 16u);
  EXPECT_EQ(A.GetFileID(), B.GetFileID());
  EXPECT_NE(A.GetFileID(), C.GetFileID());
  EXPECT_NE(A.GetFileID(), NewFileIdentifier(""));

  EXPECT_EQ(A.EncryptBuffer("", 3, 0), "");
  const std::string Sixteen(16, 'x');
  const std::string E1 = A.EncryptBuffer(Sixteen, 3, 0), E2 = A.EncryptBuffer(Sixteen, 3, 0);
  EXPECT_EQ(E1.size(), 48u);
  EXPECT_NE(E1.substr(0, 16), E2.substr(0, 16));

  // Both decrypt with the key a password check derives from the same values.
  TkvEncryptionSettings Read;
  Read.OwnerPassword = "<" + kvBytesToHex(A.GetOwnerKey()) + ">";
  Read.UserPassword = "<" + kvBytesToHex(A.GetUserKey()) + ">";
  Read.Permission = A.GetPermissionValue();
  Read.FileID = A.GetFileID();
  Read.Algorithm = cryptAES;
  Read.EncryptMetadata = true;
  TkvDecrypt D;
  D.Setup(Read, 4, 16);
  TkvEncryptionSettings Filled;
  ASSERT_TRUE(D.CheckPassword(&Filled, "u"));
  EXPECT_EQ(D.GetFileKey(), A.GetFileKey());
  EXPECT_EQ(D.DecryptString(E1, 3, 0), Sixteen);
  EXPECT_EQ(D.DecryptString(E2, 3, 0), Sixteen);
  // A block whose padding is wrong keeps every byte rather than losing data.
  std::string Bad = E1;
  Bad[47] ^= 0x55;
  EXPECT_EQ(D.DecryptString(Bad, 3, 0).size(), 32u);

  // The base document encrypts empty strings as empty strings.
  TkvPDBaseDoc Doc;
  auto* Settings = new TkvEncryptionSettings(S);
  Settings->Enabled = true;
  Doc.SetUserEncryptionSettings(Settings);
  EXPECT_EQ(Doc.EncryptString("", 5, 0), "");
  {
    // An empty string inside a dictionary written encrypted stays empty.
    TkvPDDictionary D(5, 0, static_cast<TkvPDDocIntf*>(&Doc));
    D.Add("Empty", std::make_unique<TkvPDString>(std::string(), false));
    D.Add("Full", std::make_unique<TkvPDString>(std::string("x"), false));
    const std::string Text = WriteText(D);
    EXPECT_NE(Text.find("/Empty <>"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("/Full <>"), std::string::npos) << Text;
  }
  EXPECT_EQ(Doc.EncryptString("abc", 5, 0).size(), 32u);
  // One encryptor serves the whole save; a document without an identifier
  // is given the encryptor's.
  TkvEncrypt* Out = Doc.GetEncryptor();
  ASSERT_NE(Out, nullptr);
  EXPECT_EQ(Doc.GetEncryptor(), Out);
  std::string Instance, Permanent;
  Doc.GetDocID(Instance, Permanent);
  EXPECT_EQ(Instance, Out->GetFileID());
  // An existing dictionary keeps its other entries and gets new values.
  TkvPDDictionary Existing(nullptr);
  Existing.Add("Filter", std::make_unique<TkvPDName>("Standard"));
  Existing.Add("O", std::make_unique<TkvPDString>("old", false));
  Existing.Add("Custom", std::make_unique<TkvPDInteger>(1));
  Out->FillEncryptDict(&Existing, true);
  EXPECT_EQ(StringBytesOf(Existing.LookUp("O")), Out->GetOwnerKey());
  EXPECT_EQ(Existing.LookUp("U"), nullptr);
  EXPECT_NE(Existing.LookUp("Custom"), nullptr);
}

// The crypt stream decrypts a whole object on reset; reading through it and
// writing through it are inverse.
TEST(SecurityHandler, CryptStreamReadsAndWrites) {
  TkvEncryptionSettings S;
  S.Level = elRC4_128Bit;
  S.UserPassword = "pw";
  TkvEncrypt E(nullptr, S, 0, 0);
  const std::string Cipher = E.EncryptBuffer("stream payload", 7, 2);
  TkvEncryptionSettings Read;
  Read.OwnerPassword = "<" + kvBytesToHex(E.GetOwnerKey()) + ">";
  Read.UserPassword = "(" + E.GetUserKey() + ")";
  Read.Permission = E.GetPermissionValue();
  Read.FileID = E.GetFileID();
  Read.EncryptMetadata = true;
  TkvDecrypt Keys;
  Keys.Setup(Read, 3, 16);
  ASSERT_TRUE(Keys.CheckPassword(nullptr, "pw"));
  auto* Src = new TkvMemoryStream(
      new TMemoryStream(std::vector<uint8_t>(Cipher.begin(), Cipher.end())), 0, 0, false, true);
  TkvStreamRef<> C = TkvStreamRef<>::Adopt(new TkvCryptStream(Src, Keys, 7, 2));
  C->Reset();
  std::string Got;
  for (int32_t B; (B = C->GetChar()) >= 0;) Got.push_back(static_cast<char>(B));
  EXPECT_EQ(Got, "stream payload");
  EXPECT_EQ(C->GetType(), stCrypt);
  EXPECT_FALSE(Keys.CheckPassword(nullptr, "wrong"));
}

// A V 2 file whose key is neither 40 nor 128 bits: its key is /Length / 8
// bytes. The file is made here (O, U and the data encrypted with a 56- and a
// 96-bit key) and qpdf, as the oracle, reads it the same way.
TEST(SecurityHandler, KeyLengthFromTheDictionary) {
  for (int Bits : {56, 96}) {
    SCOPED_TRACE(Bits);
    const size_t N = static_cast<size_t>(Bits / 8);
    const std::string ID = "0123456789abcdef";
    const int32_t P = -3904 | 0x4;
    // O from the owner password "own" (revision 3).
    std::string H = MD5Digest(PasswordPadding("own"));
    for (int I = 0; I < 50; ++I) H = MD5Digest(H);
    std::string O = PasswordPadding("usr");
    for (int I = 0; I < 20; ++I) {
      std::string K = H.substr(0, N);
      for (char& C : K) C = static_cast<char>(C ^ I);
      O = RC4Bytes(K, O);
    }
    TkvEncryptionSettings S;
    S.OwnerPassword = "<" + kvBytesToHex(O) + ">";
    S.Permission = P;
    S.FileID = ID;
    S.EncryptMetadata = true;
    TkvDecrypt D;
    D.Setup(S, 3, static_cast<int32_t>(N));
    const std::string Key = D.ComputeKey("usr");
    ASSERT_EQ(Key.size(), N);
    std::string U =
        MD5Digest(std::string(reinterpret_cast<const char*>(kPasswordPadding), 32) + ID);
    for (int I = 0; I < 20; ++I) {
      std::string K = Key;
      for (char& C : K) C = static_cast<char>(C ^ I);
      U = RC4Bytes(K, U);
    }
    U += std::string(16, '\0');
    const std::string Content = "BT (odd key) Tj ET";
    const std::string Enc = RC4Bytes(ObjectKey(Key, 4, 0, false), Content);
    const std::vector<std::string> Objs = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(Enc.size()) + " >>\nstream\n" + Enc + "\nendstream",
        "<< /Filter /Standard /V 2 /R 3 /Length " + std::to_string(Bits) + " /P " +
            std::to_string(P) + " /O <" + kvBytesToHex(O) + "> /U <" + kvBytesToHex(U) + "> >>"};
    std::string F = "%PDF-1.4\n";
    std::vector<size_t> Offs;
    for (size_t I = 0; I < Objs.size(); ++I) {
      Offs.push_back(F.size());
      F += std::to_string(I + 1) + " 0 obj\n" + Objs[I] + "\nendobj\n";
    }
    const size_t X = F.size();
    F += "xref\n0 6\n0000000000 65535 f \n";
    for (size_t Off : Offs) {
      char Row[32];
      std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", Off);
      F += Row;
    }
    F += "trailer\n<< /Size 6 /Root 1 0 R /Encrypt 5 0 R /ID [<" + kvBytesToHex(ID) + "> <" +
         kvBytesToHex(ID) + ">] >>\nstartxref\n" + std::to_string(X) + "\n%%EOF\n";
    TMemDoc User(F, "usr"), Owner(F, "own");
    EXPECT_EQ(FirstContent(*User.Doc), Content);
    EXPECT_TRUE(Owner.Doc->GetIsOwner());
    EXPECT_EQ(FirstContent(*Owner.Doc), Content);
    if (HaveQpdf()) {
      ts::TTempDir Dir;
      WriteFileBytes(Dir / "odd.pdf", F);
      int Status = 0;
      EXPECT_EQ(RunCommand("qpdf --password=usr --show-object=4 --filtered-stream-data " +
                               ShellQuote(Dir / "odd.pdf") + " 2>/dev/null",
                           Status),
                Content);
    }
  }
}
