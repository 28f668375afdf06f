// Embedded files and file attachments saved from a PDF made here: names taken
// from the file never reach outside the target folder, never overwrite a file,
// and duplicate names get "_Copy" numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/util/kvSafeFiles.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

std::string Stream(const std::string& Data) {
  return "<< /Type /EmbeddedFile /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

std::string FileDict(const std::string& NameLiteral, int StreamObj) {
  return "<< /Type /Filespec /F " + NameLiteral + " /EF << /F " + std::to_string(StreamObj) +
         " 0 R >> >>";
}

// Objects: 1 catalog, 2 pages, 3 page (with a file attachment), 4 Names, 5 the
// EmbeddedFiles root with two kids (the second kid lists the root again),
// 6 and 7 leaves, 8.. file dictionaries and streams.
std::string MakePdf() {
  struct TFile {
    std::string Key, Name, Data;
  };
  const std::vector<TFile> Leaf1 = {
      {"(k1)", "(../evil.txt)", "evil"},
      {"(k2)", "(/tmp/absolute.txt)", "absolute"},
      {"(k3)", "(C:\\\\dir\\\\win.txt)", "windows"},
      {"(k4)", "(a.txt)", "first a"},
  };
  const std::vector<TFile> Leaf2 = {
      {"(k5)", "(a.txt)", "second a"},
      {"(k6)", "(a.txt)", "third a"},
      {"(k7)", "(..)", "dots"},
      {"(k8)", "(bad\\001\\011\\012name.txt)", "control"},
      {"42", "()", "unnamed"},
      {"(k9)", "(sub/../../up.txt)", "up"},
  };
  std::vector<std::string> O(7);
  O[0] = "<< /Type /Catalog /Pages 2 0 R /Names 4 0 R >>";
  O[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  O[3] = "<< /EmbeddedFiles 5 0 R >>";
  O[4] = "<< /Kids [6 0 R 7 0 R 5 0 R] >>";
  auto AddLeaf = [&](const std::vector<TFile>& Files) {
    std::string Names;
    for (const TFile& F : Files) {
      const int SpecObj = static_cast<int>(O.size()) + 1;
      O.push_back(FileDict(F.Name, SpecObj + 1));
      O.push_back(Stream(F.Data));
      Names += F.Key + " " + std::to_string(SpecObj) + " 0 R ";
    }
    return "<< /Names [" + Names + "] >>";
  };
  O[5] = AddLeaf(Leaf1);
  O[6] = AddLeaf(Leaf2);
  const int AttSpec = static_cast<int>(O.size()) + 1;
  O.push_back(FileDict("(dir#5Csub#5Cx.pdf)", AttSpec + 1));
  O.push_back(Stream("attached"));
  O[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [<< /Type /Annot "
         "/Subtype /FileAttachment /Rect [0 0 10 10] /FS " +
         std::to_string(AttSpec) + " 0 R >>] >>";
  return BuildPdf(O);
}

std::string Read(const std::string& Path) {
  const auto B = ReadFileBytes(Path);
  return std::string(B.begin(), B.end());
}

std::set<std::string> Listing(const std::string& Dir) {
  std::set<std::string> R;
  for (const auto& E : fs::recursive_directory_iterator(Dir))
    R.insert(fs::relative(E.path(), Dir).string());
  return R;
}

TEST(EmbeddedFiles, HostileNamesStayInsideTheFolderAndOverwriteNothing) {
  TTempDir Tmp;
  const std::string Pdf = Tmp / "in.pdf";
  const std::string S = MakePdf();
  WriteFileBytes(Pdf, std::vector<uint8_t>(S.begin(), S.end()));
  // The target sits two levels down, so "../" and "sub/../../" would land in
  // folders this test can see.
  const std::string Out = Tmp / "a/b/out";
  fs::create_directories(Out);
  WriteFileBytes(Out + "/a.txt", {'k', 'e', 'e', 'p'});

  TkvPDDocument Doc;
  Doc.LoadDocument(Pdf);
  const std::vector<std::string> Written = Doc.SaveEmbeddedFiles(Out);
  ASSERT_EQ(Written.size(), 10u);

  // The file that was there is untouched; the three a.txt go to copies.
  EXPECT_EQ(Read(Out + "/a.txt"), "keep");
  EXPECT_EQ(Read(Out + "/a_Copy1.txt"), "first a");
  EXPECT_EQ(Read(Out + "/a_Copy2.txt"), "second a");
  EXPECT_EQ(Read(Out + "/a_Copy3.txt"), "third a");
  EXPECT_EQ(Read(Out + "/evil.txt"), "evil");
  EXPECT_EQ(Read(Out + "/absolute.txt"), "absolute");
  EXPECT_EQ(Read(Out + "/win.txt"), "windows");
  EXPECT_EQ(Read(Out + "/badname.txt"), "control");
  EXPECT_EQ(Read(Out + "/up.txt"), "up");
  // ".." and the empty name take the counter of unnamed files.
  EXPECT_EQ(Read(Out + "/1"), "dots");
  EXPECT_EQ(Read(Out + "/2"), "unnamed");
  for (const std::string& P : Written)
    EXPECT_EQ(fs::path(P).parent_path(), fs::path(Out)) << P;

  // Nothing appeared anywhere else in the test's folder, nor in /tmp.
  const std::set<std::string> Expected = {
      "in.pdf",   "a",          "a/b",         "a/b/out",          "a/b/out/a.txt",
      "a/b/out/a_Copy1.txt",    "a/b/out/a_Copy2.txt",             "a/b/out/a_Copy3.txt",
      "a/b/out/evil.txt",       "a/b/out/absolute.txt",            "a/b/out/win.txt",
      "a/b/out/badname.txt",    "a/b/out/up.txt", "a/b/out/1",     "a/b/out/2"};
  EXPECT_EQ(Listing(Tmp.Path()), Expected);

  // Saving again never overwrites: every file gets a further copy.
  const std::vector<std::string> Again = Doc.SaveEmbeddedFiles(Out);
  ASSERT_EQ(Again.size(), 10u);
  EXPECT_EQ(Read(Out + "/evil.txt"), "evil");
  EXPECT_EQ(Listing(Out).size(), 21u);
}

TEST(EmbeddedFiles, NamesStreamAndAttachments) {
  TTempDir Tmp;
  const std::string Pdf = Tmp / "in.pdf";
  const std::string S = MakePdf();
  WriteFileBytes(Pdf, std::vector<uint8_t>(S.begin(), S.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(Pdf);

  // The listing walks the whole tree (the looping kid is taken once); a key
  // that is no string gives the counter's number.
  const auto Names = Doc.GetEmbeddedFileNames();
  ASSERT_EQ(Names.size(), 10u);
  EXPECT_EQ(Names[0].Name, "../evil.txt");
  EXPECT_EQ(Names[8].Name, "1");
  ASSERT_TRUE(Names[3].FileSpec);
  EXPECT_EQ(Names[3].FileSpec->GetFileName(), "a.txt");

  // The stream form reads only the top Names array: this tree has none.
  TMemoryStream M;
  Doc.SaveEmbeddedFiles(M);
  EXPECT_EQ(M.GetSize(), 0);

  // The attachment: "#5C" is a backslash, and only the last component counts.
  const std::string Out = Tmp / "att";
  fs::create_directories(Out);
  const auto Att = Doc.SaveAttachments(Out);
  ASSERT_EQ(Att.size(), 1u);
  EXPECT_EQ(Att[0], Out + "/x.pdf");
  EXPECT_EQ(Read(Out + "/x.pdf"), "attached");
  TMemoryStream One;
  EXPECT_TRUE(Doc.SaveAttachments(One, 1, 0));
  EXPECT_EQ(One.DataString(), "attached");
  EXPECT_FALSE(Doc.SaveAttachments(One, 1, 1));
  EXPECT_FALSE(Doc.SaveAttachments(One, 2, 0));

  // A folder that does not exist is an error, not a file somewhere else.
  EXPECT_THROW(Doc.SaveEmbeddedFiles(Tmp / "missing/dir"), EFCreateError);
}

TEST(EmbeddedFiles, TopLevelNamesGoToAStreamInOrder) {
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a) 3 0 R (b) 5 0 R] >> "
      ">> >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      FileDict("(a.txt)", 4),
      Stream("one"),
      FileDict("(b.txt)", 6),
      Stream("two"),
  });
  TMemoryStream In(std::vector<uint8_t>(S.begin(), S.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(&In, false, false);
  TMemoryStream M;
  Doc.SaveEmbeddedFiles(M);
  EXPECT_EQ(M.DataString(), "onetwo");
}

TEST(EmbeddedFiles, SafeFileNames) {
  struct TCase {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"/abs/path/f.txt", "f.txt"},
      {"C:\\Users\\x\\f.doc", "f.doc"},
      {"mixed/dir\\name.bin", "name.bin"},
      {"..", ""},
      {".", ""},
      {"dir/", ""},
      {"tab\there\n.txt", "tabhere.txt"},
      {"c1\xC2\x85x.txt", "c1x.txt"},
      {".hidden", ".hidden"},
      {"a..b", "a..b"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(kvSafeBaseName(C.In), C.Out) << C.In;
  // Long names are cut to 200 bytes with the extension kept, never inside a character.
  std::string Long;
  for (int I = 0; I < 150; ++I) Long += "\xC3\xA9";  // é
  const std::string Cut = kvSafeBaseName(Long + ".txt");
  EXPECT_LE(Cut.size(), 200u);
  EXPECT_EQ(Cut.substr(Cut.size() - 4), ".txt");
  EXPECT_EQ((Cut.size() - 4) % 2, 0u);
  // UTF-16 names become UTF-8.
  EXPECT_EQ(kvPDFTextToUtf8(std::string("\xFE\xFF\x00\x61\x00\xE9", 6)), "a\xC3\xA9");
}

}  // namespace
