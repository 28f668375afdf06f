// Embedded files merged from other documents: every file goes into the target's
// EmbeddedFiles tree, byte for byte, and a key the target holds already gets a numbered
// one, read back with qpdf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// One page and an EmbeddedFiles tree of the given (key as a PDF string, bytes) pairs.
std::string MakePdf(const std::vector<std::pair<std::string, std::string>>& Files) {
  std::vector<std::string> Objects = {"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
  std::string Tree;
  for (const auto& [Key, Bytes] : Files) {
    const size_t FileObj = Objects.size() + 1;
    Tree += Key + " " + std::to_string(FileObj) + " 0 R ";
    Objects.push_back("<< /Type /Filespec /F " + Key + " /EF << /F " + std::to_string(FileObj + 1) +
                      " 0 R >> >>");
    Objects.push_back("<< /Type /EmbeddedFile /Length " + std::to_string(Bytes.size()) +
                      " >>\nstream\n" + Bytes + "\nendstream");
  }
  Objects[0] =
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" + Tree + "] >> >> >>";
  return BuildPdf(Objects);
}

TEST(EmbeddedFilesMerge, EveryFileKeptAndTakenNamesNumbered) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TTempDir Tmp;
  // "Ωmega.txt" in UTF-16.
  const std::string Omega = "<FEFF03A9006D006500670061002E007400780074>";
  const std::vector<std::vector<std::pair<std::string, std::string>>> Sources = {
      {{"(a.txt)", "first a"}, {"(README)", "first readme"}},
      {{"(a.txt)", "second a"}, {Omega, "first omega"}},
      {{"(a.txt)", "third a"},
       {"(README)", "second readme"},
       {Omega, "second omega"},
       {"(a \\(2\\).txt)", "own a 2"}},
  };
  TkvPDDocument Target;
  const std::string TargetFile = Tmp / "target.pdf";
  const std::string T = MakePdf({{"(README)", "target readme"}});
  WriteFileBytes(TargetFile, std::vector<uint8_t>(T.begin(), T.end()));
  Target.LoadDocument(TargetFile);
  std::vector<std::unique_ptr<TkvPDDocument>> Docs;
  int N = 0;
  for (const auto& S : Sources) {
    const std::string F = Tmp / ("s" + std::to_string(++N) + ".pdf");
    const std::string Text = MakePdf(S);
    WriteFileBytes(F, std::vector<uint8_t>(Text.begin(), Text.end()));
    Docs.push_back(std::make_unique<TkvPDDocument>());
    Docs.back()->LoadDocument(F);
    ASSERT_TRUE(Target.InsertPages(Target.PageCount(), *Docs.back(), 1, 1));
    EXPECT_EQ(Target.MergeEmbeddedFiles(*Docs.back()), static_cast<int32_t>(S.size()));
  }
  // A document merged into itself adds nothing.
  EXPECT_EQ(Target.MergeEmbeddedFiles(Target), 0);
  const std::string Out = Tmp / "out.pdf";
  TkvPDSaveFlags Flags;
  Flags.Full = true;
  Target.SaveDocument(Out, Flags);
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
  struct TWant {
    const char* Key;
    const char* Bytes;
  };
  // The keys sorted by their bytes, as a name tree holds them; the file's own "a (2).txt"
  // arrives after the merge took that name, so it becomes "a (2) (2).txt".
  const TWant Want[] = {
      {"README", "target readme"},
      {"README (2)", "first readme"},
      {"README (3)", "second readme"},
      {"a (2) (2).txt", "own a 2"},
      {"a (2).txt", "second a"},
      {"a (3).txt", "third a"},
      {"a.txt", "first a"},
      {"\xCE\xA9mega (2).txt", "second omega"},
      {"\xCE\xA9mega.txt", "first omega"},
  };
  std::string Keys;
  for (const TWant& W : Want) Keys += std::string(W.Key) + "\n";
  std::string Listed;
  const std::string List = Capture(Tool("qpdf") + " --list-attachments " + Quote(Out));
  for (size_t P = 0; P < List.size();) {
    const size_t E = List.find('\n', P);
    const std::string L = List.substr(P, E - P);
    if (!L.empty() && L[0] != ' ') Listed += L.substr(0, L.find(" -> ")) + "\n";
    P = E == std::string::npos ? List.size() : E + 1;
  }
  EXPECT_EQ(Listed, Keys) << List;
  for (const TWant& W : Want)
    EXPECT_EQ(Capture(Tool("qpdf") + " --show-attachment=" + Quote(W.Key) + " " + Quote(Out)),
              W.Bytes)
        << W.Key;
}

}  // namespace
