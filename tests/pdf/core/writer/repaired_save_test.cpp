// A stream read with repair (a wrong /Length and a damaged "endstream") is written back
// as it was stored: its data end where its object ends, and the objects after it stay
// objects of their own. Checked on hand-made files with pdfdetach and on the corpus
// files where a full save used to add qpdf --check warnings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/writer/WriterTestSupport.h"

namespace vellumo {
namespace {

using namespace vellumo::testing;
namespace fs = std::filesystem;

// A file whose objects are given whole ("N 0 obj ... endobj"), in file order, with a
// classic table built from their offsets; Numbers[i] is the number of Bodies[i].
std::string FileOf(const std::vector<std::pair<int, std::string>>& Objects,
                   const std::string& Trailer) {
  std::string F = "%PDF-1.4\n";
  std::vector<size_t> Offsets(Objects.size() + 1, 0);
  for (const auto& [N, Body] : Objects) {
    Offsets[static_cast<size_t>(N)] = F.size();
    F += std::to_string(N) + " 0 obj\n" + Body + "\nendobj\n";
  }
  const size_t XRef = F.size();
  F += "xref\n0 " + std::to_string(Offsets.size()) + "\n0000000000 65535 f \n";
  for (size_t I = 1; I < Offsets.size(); ++I) {
    char Row[32];
    std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", Offsets[I]);
    F += Row;
  }
  F += "trailer\n<< /Size " + std::to_string(Offsets.size()) + " " + Trailer + " >>\nstartxref\n" +
       std::to_string(XRef) + "\n%%EOF\n";
  return F;
}

// A one-page file with an attached file (object 6) whose stream is given as Stream, the
// whole object body after the dictionary; the page's content (object 4) comes after it
// in the file, so that a stream reaching to the next "endstream" would swallow it.
std::string AttachmentFile(const std::string& AttachmentObject) {
  const std::string Text = "BT /F1 24 Tf 72 700 Td (After the damage) Tj ET";
  return FileOf(
      {{1,
        "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(notes.txt) 5 0 R] "
        ">> >> >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 7 0 R >> >> >>"},
       {5, "<< /Type /Filespec /F (notes.txt) /EF << /F 6 0 R >> >>"},
       {6, AttachmentObject},
       {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
       {8, "<< /Title (Damaged attachment) >>"},
       {4, "<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text + "\nendstream"}},
      "/Root 1 0 R /Info 8 0 R");
}

int Warnings(const std::string& File) {
  int Rc = 0;
  const std::string Out = RunTool("( qpdf --check " + Quote(File) + " 2>&1 )", Rc);
  int N = 0;
  for (size_t At = 0; (At = Out.find("WARNING", At)) != std::string::npos; At += 7) ++N;
  return N;
}

// The attached files pdfdetach saves from File, in order.
std::vector<std::string> Attachments(const std::string& File, const std::string& Dir) {
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  int Rc = 0;
  RunTool("pdfdetach -saveall -o " + Quote(Dir) + " " + Quote(File), Rc);
  std::vector<std::string> R;
  for (const auto& E : fs::directory_iterator(Dir)) R.push_back(ReadFile(E.path().string()));
  return R;
}

std::string FullSave(const std::string& In, const std::string& Out) {
  TkvPDDocument D;
  D.LoadDocument(In);
  TkvPDSaveFlags F;
  F.Full = true;
  D.SaveDocument(Out, F);
  return Out;
}

bool HaveTools() {
  int Rc = 0;
  RunTool("command -v pdfdetach && command -v pdftotext && command -v pdfinfo", Rc);
  return HaveQpdf() && Rc == 0;
}

TEST(RepairedSave, ADamagedAttachmentStreamIsWrittenAsItWasStored) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or pdfdetach not found";
  struct TCase {
    const char* Label;
    std::string Object;
    std::string Data;  // what the attachment holds after the save
  };
  const TCase Cases[] = {
      // Length too short and "endstream" misspelt: the data end before "endobj".
      {"short Length, damaged endstream",
       "<< /Type /EmbeddedFile /Length 12 >>\nstream\nAttached notes\nline 2\nendstrem",
       "Attached notes\nline 2\nendstrem"},
      // Length past the end of the file and no "endstream" at all.
      {"Length past the end, no endstream",
       "<< /Type /EmbeddedFile /Length 99999 >>\nstream\nAttached notes\nline 2",
       "Attached notes\nline 2"},
      // An "endobj" inside a line of data does not end the stream; its "endstream" does.
      {"endobj inside the data",
       "<< /Type /EmbeddedFile /Length 3 >>\nstream\nsee endobj here\nline 2\nendstream",
       "see endobj here\nline 2"},
      // A sound stream is untouched.
      {"sound stream",
       "<< /Type /EmbeddedFile /Length 21 >>\nstream\nAttached notes\nline 2\nendstream",
       "Attached notes\nline 2"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    const std::string In = TempPath("damaged.pdf"), Out = TempPath("damaged-saved.pdf");
    WriteFile(In, AttachmentFile(C.Object));
    FullSave(In, Out);
    EXPECT_EQ(QpdfCheck(Out), 0);
    EXPECT_LE(Warnings(Out), Warnings(In));
    EXPECT_EQ(Attachments(Out, TempPath("detached")), std::vector<std::string>{C.Data});
    // The objects after the damaged one are still there: the page shows its text and
    // the information dictionary its title.
    int Rc = 0;
    EXPECT_NE(RunTool("pdftotext " + Quote(Out) + " -", Rc).find("After the damage"),
              std::string::npos);
    EXPECT_NE(RunTool("pdfinfo " + Quote(Out), Rc).find("Damaged attachment"), std::string::npos);
  }
}

// Corpus files whose damaged content streams a full save used to write with the
// objects that follow them inside: qpdf then read those as content and warned.
TEST(RepairedSave, AFullSaveAddsNoWarningsToDamagedCorpusFiles) {
  const std::string Dir = std::string(VELLUMO_CORPUS_DIR) + "/qpdf";
  if (!fs::exists(Dir + "/MANIFEST.tsv")) GTEST_SKIP() << "corpus not found at " << Dir;
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  // (qpdf itself crashes at the end of its check of the first source, after its warnings.)
  for (const char* Name : {"xref-compressed-in-compressed.pdf", "bad24.pdf"}) {
    SCOPED_TRACE(Name);
    const std::string In = Dir + "/" + Name, Out = TempPath(std::string("saved-") + Name);
    FullSave(In, Out);
    const int Before = Warnings(In), After = Warnings(Out);
    EXPECT_GT(Before, 0);
    EXPECT_LE(After, Before);
    int Rc = 0;
    EXPECT_EQ(RunTool("( qpdf --check " + Quote(Out) + " 2>&1 )", Rc).find("QPDFFake"),
              std::string::npos);
    EXPECT_EQ(QpdfPages(Out), QpdfPages(In));
  }
}

}  // namespace
}  // namespace vellumo
