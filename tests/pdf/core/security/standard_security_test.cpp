// The standard security handler's algorithms against qpdf: file keys and
// password checks on the encrypted files of the corpus, O/U/P values of ours
// that qpdf accepts, data we encrypt that qpdf decrypts, and data qpdf
// encrypts that we decrypt. Plus the permission values of the handler.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/core/security/StandardSecurity.h"
#include "pdf/core/security/kvAESCrypt.h"
#include "pdf/core/security/kvMD5.h"
#include "pdf/core/security/kvRC4.h"

using namespace vellumo;

namespace {

// Lower-case digits matter, because the tests search qpdf's printed text for the result. The loop
// variable is unsigned so that a byte of 0x80 or more gives an index of 8 to 15, not a negative
// one.
std::string Hex(const std::string& S) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : S) {
    h.push_back(d[c >> 4]);
    h.push_back(d[c & 15]);
  }
  return h;
}

// Joins hex digits two at a time and skips other characters, so line breaks and spaces inside a
// hex string do no harm: "4a 4B" gives "JK". A last digit without a partner adds no byte.
std::string Unhex(const std::string& H) {
  std::string b;
  int hi = -1;
  for (char c : H) {
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      b.push_back(static_cast<char>(hi * 16 + v));
      hi = -1;
    }
  }
  return b;
}

std::string RunCmd(const std::string& Cmd, int* Status = nullptr) {
  std::string out;
  FILE* p = popen(Cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  // The exit code of the shell command, or -1 when it did not end by a normal exit.
  if (Status) *Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool HaveQpdf() {
  int st = 0;
  // The shell itself returns a nonzero code when it cannot find the program, so a missing qpdf
  // shows up in the status.
  RunCmd("qpdf --version >/dev/null 2>&1", &st);
  return st == 0;
}

// stat answers for folders as well as files; the corpus test uses it for both.
bool Exists(const std::string& P) {
  struct stat st;
  return stat(P.c_str(), &st) == 0;
}

// The process id keeps test runs side by side from sharing files. Within one process the same Name
// gives the same path, so files alive together need different names.
std::string TempPath(const std::string& Name) {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/vellumo_sec_" + std::to_string(getpid()) + "_" +
         Name;
}

// The PDF string at Pos of qpdf's text of an object: <hex> or (literal).
std::string StringAt(const std::string& Text, size_t Pos) {
  while (Pos < Text.size() && Text[Pos] == ' ') ++Pos;
  if (Pos >= Text.size()) return "";
  if (Text[Pos] == '<') {
    size_t e = Text.find('>', Pos);
    return Unhex(Text.substr(Pos + 1, e - Pos - 1));
  }
  std::string out;
  if (Text[Pos] != '(') return out;
  // Balanced parentheses may stand unescaped in a PDF literal, so the string ends at the one that
  // brings depth back to 0: "(a(b)c)" gives "a(b)c".
  int depth = 1;
  for (size_t i = Pos + 1; i < Text.size(); ++i) {
    char c = Text[i];
    if (c == '\\' && i + 1 < Text.size()) {
      char n = Text[++i];
      // An octal escape has one to three digits. Here i already stands on the first one: \101
      // gives 1*64 + 0*8 + 1 = 65, the letter A.
      if (n >= '0' && n <= '7') {
        int v = 0, k = 0;
        for (; k < 3 && i < Text.size() && Text[i] >= '0' && Text[i] <= '7'; ++k, ++i)
          v = v * 8 + (Text[i] - '0');
        // The digit loop stops one past the last digit and the outer loop will advance again, so
        // step back or the next character is lost.
        --i;
        out.push_back(static_cast<char>(v));
      } else {
        const char* from = "nrtbf";
        const char* to = "\n\r\t\b\f";
        const char* hit = std::strchr(from, n);
        // The two tables run in parallel, so the position in one picks the control character from
        // the other. A character outside them stands for itself, which covers \( \) and \\.
        out.push_back(hit ? to[hit - from] : n);
      }
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) break;
    out.push_back(c);
  }
  return out;
}

// The string that follows Key in qpdf's text of an object ("" when absent).
std::string StringAfter(const std::string& Text, const std::string& Key) {
  // The space after the key is part of the search, so "/P" does not match a longer name such as
  // "/Perms".
  size_t p = Text.find(Key + " ");
  return p == std::string::npos ? "" : StringAt(Text, p + Key.size() + 1);
}

// Parsed as 64 bits so that a /P written as an unsigned number also fits: 4294963396 becomes -3900
// when the caller casts it to int32_t. A missing key gives 0.
long long IntAfter(const std::string& Text, const std::string& Key) {
  size_t p = Text.find(Key + " ");
  return p == std::string::npos ? 0 : std::stoll(Text.substr(p + Key.size() + 1));
}

// What the password checks take as input, plus qpdf's answer to compare with. O, U, ID and QpdfKey
// hold raw bytes, not hex; QpdfKey stays empty when qpdf prints no key.
struct TFileValues {
  std::string O, U, ID, QpdfKey;
  int32_t P = 0;
  int R = 0;
  bool EncryptMetadata = true;
  bool AES = false;
  TkvPDFEncryptionLevel Level = elRC4_128Bit;
};

// The Encrypt dictionary values, the first ID element and qpdf's file key.
bool ReadFileValues(const std::string& Path, const std::string& Password, TFileValues& V) {
  // The shared tail of the three qpdf calls. The single quotes let passwords with spaces and file
  // names with commas or "=" through the shell, so neither value may contain a single quote
  // itself.
  std::string pw = " --password='" + Password + "' '" + Path + "' 2>/dev/null";
  std::string trailer = RunCmd("qpdf --show-object=trailer" + pw);
  size_t e = trailer.find("/Encrypt ");
  size_t id = trailer.find("/ID [");
  if (e == std::string::npos || id == std::string::npos) return false;
  // The trailer must refer to the dictionary indirectly, as in "/Encrypt 3 0 R". Skipping the 9
  // characters of "/Encrypt " leaves stoi at the object number, which the next qpdf call needs.
  int num = std::stoi(trailer.substr(e + 9));
  V.ID = StringAt(trailer, id + 5);
  std::string dict = RunCmd("qpdf --show-object=" + std::to_string(num) + pw);
  V.O = StringAfter(dict, "/O");
  V.U = StringAfter(dict, "/U");
  V.P = static_cast<int32_t>(IntAfter(dict, "/P"));
  V.R = static_cast<int>(IntAfter(dict, "/R"));
  // Metadata counts as encrypted unless the dictionary says otherwise. The flag enters the file
  // key, so a wrong value makes the password check fail.
  V.EncryptMetadata = dict.find("/EncryptMetadata false") == std::string::npos;
  V.AES = dict.find("/AESV2") != std::string::npos;
  V.Level = V.R == 2 ? elRC4_40Bit : (V.AES ? elAES_128Bit : elRC4_128Bit);
  std::string shown = RunCmd("qpdf --show-encryption --show-encryption-key" + pw);
  size_t k = shown.find("Encryption key = ");
  // 17 is the length of "Encryption key = ". The cut at the line end is needed because Unhex would
  // otherwise pick up hex letters from the lines that follow.
  if (k != std::string::npos) V.QpdfKey = Unhex(shown.substr(k + 17, shown.find('\n', k) - k - 17));
  return V.O.size() >= 32 && V.U.size() >= 32;
}

// A one-page-less PDF with object 4 a stream (Data already encrypted or not)
// and object 5 a dictionary holding a string (Str, likewise).
std::string BuildPdf(const std::string& StreamData, const std::string& Str,
                     const std::string& EncryptDict, const std::string& ID) {
  // An object's number is its index here plus 1. The references in the dictionaries, the trailer's
  // "3 0 R" and the object numbers callers encrypt with all rely on this order. /Extra and /Data
  // make objects 5 and 4 reachable from the catalog, so qpdf keeps them when it rewrites the file.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      EncryptDict,
      "<< /Length " + std::to_string(StreamData.size()) + " >>\nstream\n" + StreamData +
          "\nendstream",
      "<< /Text <" + Hex(Str) + "> /Data 4 0 R >>",
  };
  std::string pdf = "%PDF-1.6\n";
  std::vector<size_t> offs;
  for (size_t i = 0; i < objs.size(); ++i) {
    // Taken before the object is appended, since the xref table needs the offset of its first
    // byte.
    offs.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  char row[32];
  for (size_t o : offs) {
    // A cross-reference entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space,
    // "n", then a space and the newline.
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", o);
    pdf += row;
  }
  // With "null" object 3 stays in the file as a null object, so the numbering holds, but the
  // trailer does not mention encryption. Both halves of the ID are equal; the key is made from the
  // first.
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R" +
         (EncryptDict.empty() || EncryptDict == "null" ? "" : " /Encrypt 3 0 R") + " /ID [<" +
         Hex(ID) + "> <" + Hex(ID) + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

void WriteFile(const std::string& Path, const std::string& Data) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  std::fwrite(Data.data(), 1, Data.size(), f);
  std::fclose(f);
}

// Encrypts one string or stream body under the key of its object. Obj must be the number the data
// gets in the file, with generation 0, because a reader derives the same key from those numbers.
std::string EncryptForObject(const std::string& FileKey, int Obj, const std::string& Data,
                             bool AES) {
  std::string key = ObjectKey(FileKey, Obj, 0, AES);
  if (!AES) return RC4Bytes(key, Data);
  std::vector<uint8_t> in(Data.begin(), Data.end()), out, k(key.begin(), key.end());
  TkvmAESCrypt::EncryptBytes(in, out, k, 128, cmPDF);
  return std::string(out.begin(), out.end());
}

// The reverse of EncryptForObject. RC4 is its own inverse, so that branch is the same call; AES
// needs the separate decrypting one.
std::string DecryptForObject(const std::string& FileKey, int Obj, const std::string& Data,
                             bool AES) {
  std::string key = ObjectKey(FileKey, Obj, 0, AES);
  if (!AES) return RC4Bytes(key, Data);
  std::vector<uint8_t> in(Data.begin(), Data.end()), out, k(key.begin(), key.end());
  TkvmAESCrypt::DecryptBytes(in, out, k, 128, cmPDF);
  return std::string(out.begin(), out.end());
}

}  // namespace

// The result is 32 bytes whatever the input: a short password is filled up from the start of the
// padding, a long one is cut.
TEST(StandardSecurity, PasswordPadding) {
  std::string pad(reinterpret_cast<const char*>(kPasswordPadding), 32);
  EXPECT_EQ(PasswordPadding(""), pad);
  EXPECT_EQ(PasswordPadding("abc"), "abc" + pad.substr(0, 29));
  EXPECT_EQ(PasswordPadding(std::string(40, 'x')), std::string(32, 'x'));
}

TEST(StandardSecurity, PermissionValues) {
  // At 128 bits the empty set is 0xFFFFF0C0, that is -3904, and AllowPrint adds 4.
  EXPECT_EQ(PermissionValue({AllowPrint}, elRC4_128Bit), -3900);
  EXPECT_EQ(PermissionValue({AllowHighResPrint}, elRC4_128Bit),
            -3904);  // 0x800 only with AllowPrint
  EXPECT_EQ(PermissionValue({AllowHighResPrint, AllowPrint}, elAES_128Bit), -3900 + 0x800);
  // -64 is 0xFFFFFFC0, where just the six lowest bits are clear.
  EXPECT_EQ(PermissionValue({}, elRC4_40Bit), -64);
  // At 40 bits the bits 0x100 to 0x800 are always set.
  int32_t p40 = PermissionValue({AllowCopy, AllowFormFill}, elRC4_40Bit);
  EXPECT_EQ(p40 & 0xF00, 0xF00);
  // AllowFormFill changes nothing here, as its bit is among those already set; AllowCopy adds
  // 0x10, giving -48.
  EXPECT_EQ(p40, -64 + 0x10);
  // All eight permissions add 0x3C and 0xF00 to -3904, which leaves the two lowest bits clear.
  EXPECT_EQ(PermissionValue(TkvUserPermissions::All(), elRC4_128Bit), -4);
  // Reading back what was written gives the same set (at revision 3).
  for (uint32_t bits = 0; bits < 256; ++bits) {
    TkvUserPermissions p;
    for (int i = 0; i < 8; ++i)
      if (bits >> i & 1) p.Include(static_cast<TkvUserPermissionsType>(i));
    TkvUserPermissions back = PermissionsFromP(PermissionValue(p, elRC4_128Bit), 3);
    // The writer drops AllowHighResPrint without AllowPrint, so the expected set must lose it too.
    // This has to come after the value is computed, or the loop would no longer try that
    // combination.
    if (!p.Has(AllowPrint)) p.Exclude(AllowHighResPrint);
    EXPECT_EQ(back, p) << bits;
  }
  // At revision 2 the four upper permissions stay granted.
  EXPECT_TRUE(PermissionsFromP(-64, 2).Has(AllowFormFill));
  EXPECT_FALSE(PermissionsFromP(-64, 2).Has(AllowPrint));
}

TEST(StandardSecurity, ObjectKeysAndIdentifier) {
  std::string key5 = Unhex("0102030405");
  // The object key is 5 bytes longer than the file key, up to 16: 5 + 5 = 10, while 16 stays 16.
  EXPECT_EQ(ObjectKey(key5, 7, 0, false).size(), 10u);
  EXPECT_EQ(ObjectKey(std::string(16, 'k'), 7, 0, false).size(), 16u);
  EXPECT_EQ(ObjectKey(std::string(16, 'k'), 7, 0, true).size(), 16u);
  // The object number goes in as three bytes and the generation as two, low byte first. The
  // explicit length 5 keeps the zero bytes, where a plain literal would end after the first byte.
  EXPECT_EQ(ObjectKey(key5, 7, 0, false),
            MD5Digest(key5 + std::string("\x07\x00\x00\x00\x00", 5)).substr(0, 10));
  // 0x123456 becomes 56 34 12 and 0x789 becomes 89 07. For AES "sAlT" follows, and the whole
  // 16-byte digest is the key even with a 5-byte file key.
  EXPECT_EQ(ObjectKey(key5, 0x123456, 0x789, true),
            MD5Digest(key5 + "\x56\x34\x12\x89\x07" + "sAlT"));
  EXPECT_EQ(NewFileIdentifier("D:2026"), MD5Digest("Output1.pdfD:2026"));
  EXPECT_EQ(NewFileIdentifier("").size(), 16u);
}

TEST(StandardSecurity, CorpusFilesOpenWithTheirPasswords) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  std::string dir = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";
  if (!Exists(dir)) GTEST_SKIP() << "corpus folder " << dir << " is absent";
  struct {
    const char* File;
    const char* User;
    // A null owner skips the owner checks, while an empty one is tested as a real password. The
    // long user password has 34 characters, so its last two are beyond the 32 that count.
    const char* Owner;
  } cases[] = {
      {"c-r2.pdf", "user1", "owner1"},
      {"c-r3.pdf", "user2", "owner2"},
      {"c-r4.pdf", "user2", "owner2"},
      {"enc-R2,V1,U=view,O=master.pdf", "view", "master"},
      {"enc-R3,V2,U=view,O=master.pdf", "view", "master"},
      {"V4.pdf", "", ""},
      {"V4-aes.pdf", "", ""},
      {"V4-clearmeta.pdf", "", ""},
      {"V4-aes-clearmeta.pdf", "", ""},
      {"job-json-encrypt-40.pdf", "u", "o"},
      {"job-json-encrypt-128.pdf", "u", "o"},
      {"enc-long-password.pdf", "asdf asdf asdf asdf asdf asdf qwer", nullptr},
  };
  int checked = 0;
  for (const auto& c : cases) {
    std::string path = dir + c.File;
    // Single files may be absent, but the count after the loop must be above 0, so a folder with
    // none of them fails the test.
    if (!Exists(path)) continue;
    TFileValues v;
    ASSERT_TRUE(ReadFileValues(path, c.User, v)) << c.File;
    ASSERT_FALSE(v.QpdfKey.empty()) << c.File;
    std::string key;
    EXPECT_TRUE(CheckUserPassword(c.User, v.O, v.U, v.P, v.ID, v.Level, v.EncryptMetadata, key))
        << c.File;
    EXPECT_EQ(Hex(key), Hex(v.QpdfKey)) << c.File;
    std::string wrongKey;
    EXPECT_FALSE(CheckUserPassword("not the password", v.O, v.U, v.P, v.ID, v.Level,
                                   v.EncryptMetadata, wrongKey));
    EXPECT_TRUE(wrongKey.empty());
    if (c.Owner) {
      std::string pad, ownerKey;
      EXPECT_TRUE(CheckOwnerPassword(c.Owner, v.O, v.U, v.P, v.ID, v.Level, v.EncryptMetadata, pad,
                                     ownerKey))
          << c.File;
      // The owner password recovers the user password from O in its padded form: for "view" that
      // is "view" and the first 28 padding bytes. From there the same file key must follow.
      EXPECT_EQ(pad, PasswordPadding(c.User)) << c.File;
      EXPECT_EQ(Hex(ownerKey), Hex(v.QpdfKey)) << c.File;
      // The writing side gives back the file's own O for the same passwords.
      EXPECT_EQ(Hex(ComputeOwnerValue(c.Owner, c.User, v.Level)), Hex(v.O.substr(0, 32))) << c.File;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(StandardSecurity, QpdfOpensWhatWeEncrypt) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const std::string content = "BT /F1 12 Tf 72 720 Td (Encrypted by us) Tj ET\n";
  const std::string text = "A secret string";
  for (TkvPDFEncryptionLevel level : {elRC4_40Bit, elRC4_128Bit, elAES_128Bit}) {
    for (auto [user, owner] :
         {std::pair<std::string, std::string>{"user", "owner"}, {"", "boss"}, {"same", ""}}) {
      std::string id = NewFileIdentifier("D:20261212050000");
      // Print and copy give -3904 + 4 + 16 = -3884 at 128 bits and -64 + 20 = -44 at 40 bits. The
      // same number goes into the key, the dictionary and the search in qpdf's output.
      int32_t p = PermissionValue({AllowPrint, AllowCopy}, level);
      // The order is fixed: the file key depends on O, P and the ID, and U is made from the file
      // key.
      std::string o = ComputeOwnerValue(owner, user, level);
      std::string key = ComputeFileKey(user, o, p, id, level);
      std::string u = ComputeUserValue(key, id, level);
      ASSERT_EQ(o.size(), 32u);
      ASSERT_EQ(u.size(), 32u);
      bool aes = level == elAES_128Bit;
      std::string dict =
          "<< /Filter /Standard /O <" + Hex(o) + "> /U <" + Hex(u) + "> /P " + std::to_string(p);
      if (level == elRC4_40Bit) dict += " /V 1 /R 2 /Length 40 >>";
      if (level == elRC4_128Bit) dict += " /V 2 /R 3 /Length 128 >>";
      // Version 4 names its cipher through a crypt filter. /StmF and /StrF must both point to it,
      // as without them streams and strings count as not encrypted.
      if (aes)
        dict +=
            " /V 4 /R 4 /Length 128 /CF << /StdCF << /Length 16 /AuthEvent /DocOpen /CFM /AESV2 >> "
            ">>"
            " /StmF /StdCF /StrF /StdCF >>";
      // 4 and 5 are the places BuildPdf gives the stream and the string; with other numbers qpdf
      // would derive other keys and read garbage.
      std::string pdf = BuildPdf(EncryptForObject(key, 4, content, aes),
                                 EncryptForObject(key, 5, text, aes), dict, id);
      std::string path = TempPath("ours.pdf");
      WriteFile(path, pdf);
      // Both passwords must lead qpdf to the same key. With an empty owner password the user
      // password is simply tried twice.
      for (const std::string& pw : {user, owner.empty() ? user : owner}) {
        std::string args = " --password='" + pw + "' '" + path + "' 2>/dev/null";
        int st = 0;
        std::string shown = RunCmd("qpdf --show-encryption --show-encryption-key" + args, &st);
        EXPECT_NE(shown.find("Encryption key = " + Hex(key)), std::string::npos)
            << level << " " << pw << "\n"
            << shown;
        EXPECT_NE(shown.find("P = " + std::to_string(p)), std::string::npos);
        EXPECT_EQ(RunCmd("qpdf --show-object=4 --filtered-stream-data" + args), content)
            << level << " " << pw;
        std::string shownText = RunCmd("qpdf --show-object=5" + args);
        // qpdf may print a string as a literal or as hex, so either form passes.
        EXPECT_TRUE(shownText.find("(" + text + ")") != std::string::npos ||
                    shownText.find(Hex(text)) != std::string::npos)
            << level << " " << pw << ": " << shownText;
      }
      std::remove(path.c_str());
    }
  }
}

TEST(StandardSecurity, WeDecryptWhatQpdfEncrypts) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const std::string content = "q 1 0 0 1 0 0 cm (Encrypted by qpdf, read by us) Tj Q\n";
  std::string plain = TempPath("plain.pdf"), enc = TempPath("enc.pdf");
  WriteFile(plain, BuildPdf(content, "x", "null", std::string(16, 'i')));
  struct {
    const char* Args;
    bool AES;
  } cases[] = {{"40", false}, {"128 --use-aes=n", false}, {"128 --use-aes=y", true}};
  for (const auto& c : cases) {
    int st = 0;
    // The search below reads the file as plain text, so objects must not be packed into object
    // streams, and uncompressed streams let the decrypted bytes equal content. qpdf refuses to
    // write RC4 without --allow-weak-crypto.
    RunCmd(
        "qpdf --static-id --object-streams=disable --compress-streams=n --allow-weak-crypto "
        "--encrypt usr own " +
            std::string(c.Args) + " -- '" + plain + "' '" + enc + "' 2>/dev/null",
        &st);
    // qpdf exits with 3 when it wrote the file but had warnings.
    ASSERT_TRUE(st == 0 || st == 3) << c.Args;
    TFileValues v;
    ASSERT_TRUE(ReadFileValues(enc, "usr", v)) << c.Args;
    std::string key;
    ASSERT_TRUE(CheckUserPassword("usr", v.O, v.U, v.P, v.ID, v.Level, v.EncryptMetadata, key))
        << c.Args << " R " << v.R << " P " << v.P << " O " << Hex(v.O) << " ID " << Hex(v.ID)
        << " U " << Hex(v.U) << " L " << v.Level;
    // Find the stream that holds our content: "N 0 obj", its /Length, then the bytes after
    // "stream".
    FILE* f = std::fopen(enc.c_str(), "rb");
    std::string file;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) file.append(buf, n);
    std::fclose(f);
    bool found = false;
    for (size_t pos = file.find("stream\n"); pos != std::string::npos;
         pos = file.find("stream\n", pos + 7)) {
      // The search also hits the tail of "endstream", where no data begins.
      if (pos >= 3 && file.compare(pos - 3, 3, "end") == 0) continue;
      size_t objPos = file.rfind(" 0 obj", pos);
      // The object number starts after the last line break before " 0 obj". It is needed for the
      // object key.
      size_t numStart = file.rfind('\n', objPos) + 1;
      int obj = std::stoi(file.substr(numStart, objPos - numStart));
      size_t lenPos = file.rfind("/Length ", pos);
      // This is the encrypted size. With AES the 54 bytes of content are padded to 64 and follow a
      // 16-byte initialization vector, which makes 80.
      size_t length = static_cast<size_t>(std::stoul(file.substr(lenPos + 8)));
      // A chance match inside encrypted bytes can pair with a length that runs past the end of the
      // file.
      if (pos + 7 + length > file.size()) continue;
      std::string data = DecryptForObject(key, obj, file.substr(pos + 7, length), c.AES);
      if (data == content) found = true;
    }
    EXPECT_TRUE(found) << c.Args;
  }
  // After a failure both files stay in the temporary folder, where they can be examined.
  if (!HasFailure()) {
    std::remove(plain.c_str());
    std::remove(enc.c_str());
  }
}
