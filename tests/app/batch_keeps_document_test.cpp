// Operations that write a document keep what the document holds. Decrypt writes the
// loaded file whole, only without its encryption; Merge PDF carries the files attached to
// its inputs; Sign stores the typed texts in any script; the parts written by Split and
// Extract Pages carry the kit's Producer. Each result is read back the way another reader
// reads it: qpdf, pdfinfo, pdfdetach, pdfsig.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "pdf/core/sign/SignTestSupport.h"
#include "support/JsonReader.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() {
  for (const char* T : {"qpdf", "pdfinfo", "pdfdetach", "pdftotext"})
    if (!HaveTool(T)) return false;
  return true;
}

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "qpdf or poppler-utils not found"

std::string StreamObject(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

std::string PageText(int N) {
  return "BT /F1 20 Tf 72 700 Td (Page " + std::to_string(N) + ") Tj ET";
}

// BuildPdf with the trailer naming object InfoNumber as the document information (the
// trailer follows the table, so its offsets stay right).
std::string WithInfo(std::string Pdf, int InfoNumber) {
  const std::string Root = "/Root 1 0 R >>";
  const size_t At = Pdf.rfind(Root);
  Pdf.replace(At, Root.size(), "/Root 1 0 R /Info " + std::to_string(InfoNumber) + " 0 R >>");
  return Pdf;
}

void Write(const std::string& Path, const std::string& Text) {
  WriteFileBytes(Path, std::vector<uint8_t>(Text.begin(), Text.end()));
}

const std::string kXmp =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
    "<rdf:li xml:lang=\"x-default\">Kept title \xCE\xA9</rdf:li></rdf:Alt></dc:title>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// Three pages with an outline of three items (one nested, one reaching its page through a
// named destination, one titled in UTF-16), document information, XMP metadata, page
// labels, an embedded file and viewer settings.
std::string MakeRichPdf(const TTempDir& Dir) {
  const std::vector<std::string> Objects = {
      /* 1 */
      "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /Metadata 13 0 R /PageMode "
      "/UseOutlines /PageLabels << /Nums [0 << /S /r >> 1 << /S /D /P (A-) >>] >> "
      "/Names << /Dests << /Names [(chap2) [4 0 R /Fit]] >> /EmbeddedFiles << /Names "
      "[(notes.txt) 15 0 R] >> >> /ViewerPreferences << /DisplayDocTitle true >> >>",
      /* 2 */ "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      /* 3 */
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
      "/Resources << /Font << /F1 12 0 R >> >> >>",
      /* 4 */
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R "
      "/Resources << /Font << /F1 12 0 R >> >> >>",
      /* 5 */
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R "
      "/Resources << /Font << /F1 12 0 R >> >> >>",
      /* 6 */ StreamObject("", PageText(1)),
      /* 7 */ StreamObject("", PageText(2)),
      /* 8 */ StreamObject("", PageText(3)),
      /* 9 */ "<< /Type /Outlines /First 10 0 R /Last 11 0 R /Count 3 >>",
      // "Kapitel 1 Ω", with a child "Nested".
      /* 10 */
      "<< /Title <FEFF004B00610070006900740065006C00200031002003A9> /Parent 9 0 R /Next 11 0 R "
      "/First 16 0 R /Last 16 0 R /Count 1 /Dest [3 0 R /XYZ 0 700 0] >>",
      /* 11 */ "<< /Title (Second) /Parent 9 0 R /Prev 10 0 R /Dest (chap2) >>",
      /* 12 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      /* 13 */ StreamObject("/Type /Metadata /Subtype /XML", kXmp),
      // Title "Report Ωmega" in UTF-16.
      /* 14 */
      "<< /Title <FEFF005200650070006F00720074002003A9006D006500670061> "
      "/Author (Ann Example) /Keywords (alpha, beta) /Subject (Kept) >>",
      /* 15 */ "<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F 17 0 R >> >>",
      /* 16 */ "<< /Title (Nested) /Parent 10 0 R /Dest [5 0 R /Fit] >>",
      /* 17 */ StreamObject("/Type /EmbeddedFile", "kept notes"),
  };
  const std::string F = Dir / "rich.pdf";
  Write(F, WithInfo(BuildPdf(Objects), 14));
  return F;
}

// The outline as lines of depth, title and target page, from qpdf's view.
void OutlineLines(const TJson& Items, int Depth, std::vector<std::string>& Out) {
  for (const TJson& I : Items.Items) {
    const TJson* T = I.Get("title");
    const TJson* P = I.Get("destpageposfrom1");
    Out.push_back(std::string(static_cast<size_t>(Depth) * 2, ' ') + (T ? T->Str : "?") + " -> " +
                  (P && P->Kind == TJson::Number ? std::to_string(static_cast<int>(P->Num))
                                                 : std::string("none")));
    if (const TJson* K = I.Get("kids")) OutlineLines(*K, Depth + 1, Out);
  }
}

std::string PwArg(const std::string& Pw) {
  return Pw.empty() ? std::string() : " --password=" + Quote(Pw);
}

std::vector<std::string> Outline(const std::string& File, const std::string& Pw = "") {
  const TJson J = TJsonReader::Parse(
      Capture(Tool("qpdf") + PwArg(Pw) + " --json --json-key=outlines " + Quote(File)));
  std::vector<std::string> R;
  if (const TJson* O = J.Get("outlines")) OutlineLines(*O, 0, R);
  return R;
}

// qpdf's page labels as text (the label objects compared whole).
std::string PageLabels(const std::string& File, const std::string& Pw = "") {
  const TJson J = TJsonReader::Parse(
      Capture(Tool("qpdf") + PwArg(Pw) + " --json --json-key=pagelabels " + Quote(File)));
  std::string R;
  if (const TJson* L = J.Get("pagelabels"))
    for (const TJson& I : L->Items) {
      const TJson* Index = I.Get("index");
      const TJson* Label = I.Get("label");
      R += std::to_string(Index ? static_cast<int>(Index->Num) : -1) + ":";
      if (Label)
        for (const auto& [K, V] : Label->Members)
          R += K + "=" + (V.Kind == TJson::String ? V.Str : std::to_string(V.Num)) + ";";
      R += "\n";
    }
  return R;
}

// The lines of pdfinfo for the information fields.
std::string InfoFields(const std::string& File, const std::string& Pw = "") {
  const std::string Info =
      "\n" + Capture(Tool("pdfinfo") + (Pw.empty() ? "" : " -upw " + Quote(Pw)) + " -enc UTF-8 " +
                     Quote(File));
  std::string R;
  for (const char* Key : {"Title:", "Subject:", "Keywords:", "Author:"}) {
    const size_t At = Info.find(std::string("\n") + Key);
    if (At != std::string::npos) R += Info.substr(At + 1, Info.find('\n', At + 1) - At);
  }
  return R;
}

std::string Metadata(const std::string& File, const std::string& Pw = "") {
  return Capture(Tool("pdfinfo") + (Pw.empty() ? "" : " -upw " + Quote(Pw)) + " -meta " +
                 Quote(File));
}

std::string Attachments(const std::string& File, const std::string& Pw = "") {
  return Capture(Tool("pdfdetach") + (Pw.empty() ? "" : " -upw " + Quote(Pw)) + " -list " +
                 Quote(File));
}

class BatchKeepsDocument : public TBatchTest {
 protected:
  void SetUp() override {
    if (HaveTools()) Prepare();
  }
};

// The output of Decrypt is the input document, whole: the same outline titles and
// targets, information, XMP packet, page labels and attached file, only not encrypted.
TEST_F(BatchKeepsDocument, DecryptWritesTheWholeDocumentWithoutEncryption) {
  NEED_TOOLS();
  const std::string Plain = MakeRichPdf(In);
  const std::vector<std::string> WantOutline = Outline(Plain);
  ASSERT_EQ(WantOutline,
            (std::vector<std::string>{"Kapitel 1 \xCE\xA9 -> 1", "  Nested -> 3", "Second -> 2"}));
  const std::string WantInfo = InfoFields(Plain);
  ASSERT_NE(WantInfo.find("Report \xCE\xA9mega"), std::string::npos) << WantInfo;
  const std::string WantMeta = Metadata(Plain);
  ASSERT_NE(WantMeta.find("Kept title"), std::string::npos);
  const std::string WantLabels = PageLabels(Plain);
  ASSERT_FALSE(WantLabels.empty());
  const std::string WantFiles = Attachments(Plain);
  ASSERT_NE(WantFiles.find("notes.txt"), std::string::npos);

  struct TCase {
    const char* Name;
    const char* Encrypt;  // qpdf's --encrypt arguments after the passwords
  };
  for (const TCase& C : {TCase{"aes128", "128 --use-aes=y"}, TCase{"rc4-40", "40"}}) {
    SCOPED_TRACE(C.Name);
    Clear();
    const std::string Input = In / (std::string(C.Name) + ".pdf");
    Shell(Tool("qpdf") + " --allow-weak-crypto --encrypt user owner " + C.Encrypt + " -- " +
          Quote(Plain) + " " + Quote(Input));
    ASSERT_EQ(Capture(Tool("qpdf") + " --show-encryption " + Quote(Input)).find("not encrypted"),
              std::string::npos);
    Options.Page = pgDecrypt;
    Host.Passwords = {"user"};
    ASSERT_TRUE(Run->Run({Input}, Options)) << Host.Text();
    const std::string F = Out + "/new_" + C.Name + ".pdf";
    EXPECT_NE(
        Capture(Tool("qpdf") + " --show-encryption " + Quote(F)).find("File is not encrypted"),
        std::string::npos);
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(F)));
    EXPECT_EQ(Outline(F), WantOutline);
    EXPECT_EQ(InfoFields(F), WantInfo);
    EXPECT_EQ(Metadata(F), WantMeta);
    EXPECT_EQ(PageLabels(F), WantLabels);
    EXPECT_EQ(Attachments(F), WantFiles);
    EXPECT_EQ(Capture(Tool("pdfdetach") + " -save 1 -o /dev/stdout " + Quote(F)), "kept notes");
    // The viewer settings and page mode stay in the catalog.
    const std::string Catalog = Capture(Tool("qpdf") + " --show-object=trailer " + Quote(F));
    const std::string Root =
        Capture(Tool("qpdf") + " --show-object=" +
                Quote(Catalog.substr(
                    Catalog.find("/Root ") + 6,
                    Catalog.find(" R", Catalog.find("/Root ")) - (Catalog.find("/Root ") + 6))) +
                " " + Quote(F));
    EXPECT_NE(Root.find("/DisplayDocTitle true"), std::string::npos) << Root;
    EXPECT_NE(Root.find("/PageMode /UseOutlines"), std::string::npos) << Root;
    EXPECT_EQ(Capture(Tool("pdftotext") + " " + Quote(F) + " -"),
              Capture(Tool("pdftotext") + " " + Quote(Plain) + " -"));
  }
}

// A PDF of one page with the given embedded files (name, bytes); when Annotated, the
// page also carries a file attachment annotation naming the first file.
std::string MakeAttachedPdf(const TTempDir& Dir, const std::string& Name,
                            const std::vector<std::pair<std::string, std::string>>& Files,
                            bool Annotated) {
  std::vector<std::string> Objects = {
      "",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R ") +
          "/Resources << /Font << /F1 5 0 R >> >>" + (Annotated ? " /Annots [6 0 R]" : "") + " >>",
      StreamObject("", "BT /F1 20 Tf 72 700 Td (" + Name + ") Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Annot /Subtype /FileAttachment /Rect [72 600 92 620] /FS 7 0 R /Name "
      "/PushPin /Contents (see the data) >>"};
  std::string Tree;
  for (const auto& [FileName, Bytes] : Files) {
    const size_t FileObj = Objects.size() + 1;
    Tree += "(" + FileName + ") " + std::to_string(FileObj) + " 0 R ";
    Objects.push_back("<< /Type /Filespec /F (" + FileName + ") /UF (" + FileName + ") /EF << /F " +
                      std::to_string(FileObj + 1) + " 0 R >> >>");
    Objects.push_back(StreamObject("/Type /EmbeddedFile", Bytes));
  }
  Objects[0] =
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" + Tree + "] >> >> >>";
  const std::string F = Dir / Name;
  Write(F, BuildPdf(Objects));
  return F;
}

std::string Attachment(const std::string& File, const std::string& Key) {
  return Capture(Tool("qpdf") + " --show-attachment=" + Quote(Key) + " " + Quote(File));
}

// Every input's embedded files are in the merged file byte for byte; a name that two
// inputs use is given twice under distinct names, and the attachment annotation of a
// merged page still opens its file.
TEST_F(BatchKeepsDocument, MergeKeepsTheEmbeddedFilesOfEveryInput) {
  NEED_TOOLS();
  const std::string Csv = "id,name\r\n1,\"Zo\xC3\xAB\"\r\n2,\x01\x02\xFF\r\n";
  const std::string A =
      MakeAttachedPdf(In, "a.pdf", {{"data.csv", Csv}, {"notes.txt", "first"}}, true);
  const std::string B = MakeAttachedPdf(In, "b.pdf", {{"notes.txt", "second notes"}}, false);
  Options.Page = pgMergePDF;
  ASSERT_TRUE(Run->Run({A, B}, Options)) << Host.Text();
  const std::string M = Out + "/new_merged.pdf";
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(M)));
  const std::string Listed = Capture(Tool("qpdf") + " --list-attachments " + Quote(M));
  std::vector<std::string> Keys;
  for (size_t P = 0; P < Listed.size();) {
    const size_t E = Listed.find('\n', P);
    const std::string L = Listed.substr(P, E - P);
    if (!L.empty() && L[0] != ' ') Keys.push_back(L.substr(0, L.find(" -> ")));
    P = E == std::string::npos ? Listed.size() : E + 1;
  }
  EXPECT_EQ(Keys, (std::vector<std::string>{"data.csv", "notes (2).txt", "notes.txt"})) << Listed;
  EXPECT_EQ(Attachment(M, "data.csv"), Csv);
  EXPECT_EQ(Attachment(M, "notes.txt"), "first");
  EXPECT_EQ(Attachment(M, "notes (2).txt"), "second notes");
  // The annotation on page 1 names the same file as the tree's "data.csv".
  const std::string Detach = Attachments(M);
  EXPECT_NE(Detach.find("4 embedded files"), std::string::npos) << Detach;
  TTempDir Saved;
  Shell(Tool("pdfdetach") + " -saveall -o " + Quote(Saved.Path()) + " " + Quote(M));
  EXPECT_EQ(Capture("cat " + Quote(Saved / "data.csv")), Csv);
}

// A string of qpdf's JSON as UTF-8 text: qpdf gives text strings it takes for Unicode as
// "u:" and the text, others as "b:" and their bytes in hex; such bytes are read as
// PDFDocEncoding, whose letters from A1 on are those of Latin-1 (A0 and AD differ, and
// 80 to 9F are other marks: they are left as "?").
std::string TextOf(const std::string& Json) {
  if (Json.rfind("u:", 0) == 0) return Json.substr(2);
  if (Json.rfind("b:", 0) != 0) return "(not a string: " + Json + ")";
  std::string R;
  for (size_t I = 2; I + 1 < Json.size(); I += 2) {
    const unsigned B = static_cast<unsigned>(std::stoul(Json.substr(I, 2), nullptr, 16));
    if (B < 0x80) {
      R += static_cast<char>(B);
    } else if (B > 0xA0 && B != 0xAD) {
      R += static_cast<char>(0xC0 | (B >> 6));
      R += static_cast<char>(0x80 | (B & 0x3F));
    } else {
      R += '?';
    }
  }
  return R;
}

// The signer's name, reason, location and contact are stored exactly as typed, in Greek,
// CJK and Latin-1 letters, and the signature stays valid.
TEST_F(BatchKeepsDocument, SignStoresEveryTextAsTyped) {
  NEED_TOOLS();
  if (!HaveTool("pdfsig") || !HaveTool("openssl")) GTEST_SKIP() << "pdfsig or openssl not found";
  const std::string One = MakeTextPdf(In, "one.pdf", 1);
  TTestCertificate Cert(In);
  struct TCase {
    std::u16string Name, Reason, Location, Contact;
    std::string Utf8[4];
  };
  const TCase Cases[] = {
      {u"Zo\u00eb M\u00fcller",
       u"Pr\u00fcfung \u03a9mega \u5be9\u67fb",
       u"\u0391\u03b8\u03ae\u03bd\u03b1",
       u"K\u00f6ln",
       {"Zo\xC3\xAB M\xC3\xBCller",
        "Pr\xC3\xBC"
        "fung \xCE\xA9mega \xE5\xAF\xA9\xE6\x9F\xBB",
        "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "K\xC3\xB6ln"}},
      {u"\u5c71\u7530 \u592a\u90ce",
       u"caf\u00e9 cr\u00e8me",
       u"\u6771\u4eac",
       u"\u03b1@example.org",
       {"\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E", "caf\xC3\xA9 cr\xC3\xA8me",
        "\xE6\x9D\xB1\xE4\xBA\xAC", "\xCE\xB1@example.org"}},
  };
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(N);
    Clear();
    Options.Page = pgSign;
    Options.Prefix = "signed" + std::to_string(++N) + "_";
    Options.PfxFile = Cert.Pfx;
    Options.PfxPassword = "secret";
    Options.SignName = C.Name;
    Options.SignReason = C.Reason;
    Options.SignLocation = C.Location;
    Options.SignContact = C.Contact;
    ASSERT_TRUE(Run->Run({One}, Options)) << Host.Text();
    const std::string F = Out + "/" + Options.Prefix + "one.pdf";
    const std::string Report = Capture(Tool("pdfsig") + " -nocert " + Quote(F));
    EXPECT_NE(Report.find("Signature is Valid"), std::string::npos) << Report;
    EXPECT_NE(Report.find("Total document signed"), std::string::npos) << Report;
    // The signature dictionary as qpdf reads it: its text strings decoded.
    const TJson J =
        TJsonReader::Parse(Capture(Tool("qpdf") + " --json --json-key=qpdf " + Quote(F)));
    const TJson* Sig = nullptr;
    if (const TJson* Q = J.Get("qpdf"); Q && Q->Items.size() == 2)
      for (const auto& [Key, Obj] : Q->Items[1].Members) {
        const TJson* V = Obj.Get("value");
        const TJson* Type = V ? V->Get("/Type") : nullptr;
        if (Type && Type->Str == "/Sig") Sig = V;
      }
    ASSERT_NE(Sig, nullptr);
    const char* Keys[] = {"/Name", "/Reason", "/Location", "/ContactInfo"};
    for (int I = 0; I < 4; ++I) {
      const TJson* V = Sig->Get(Keys[I]);
      ASSERT_NE(V, nullptr) << Keys[I];
      EXPECT_EQ(TextOf(V->Str), C.Utf8[I]) << Keys[I] << " " << V->Str;
    }
  }
}

// The parts of Split and Extract Pages carry the kit's Producer, never a row of blanks.
TEST_F(BatchKeepsDocument, SplitAndExtractPartsCarryTheProducer) {
  NEED_TOOLS();
  const std::string Four = MakeTextPdf(In, "four.pdf", 4);
  auto Producer = [](const std::string& File) {
    const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(File));
    const size_t At = Info.find("Producer:");
    return At == std::string::npos ? std::string("(none)")
                                   : Info.substr(At, Info.find('\n', At) - At);
  };
  const std::string Want = "Producer:        Quorlan PDF processor v 4.0";
  Options.Page = pgSplitPDF;
  Options.SplitChoice = scEqualParts;
  Options.SplitParts = 2;
  ASSERT_TRUE(Run->Run({Four}, Options)) << Host.Text();
  for (const char* Part : {"new_four_1-2.pdf", "new_four_3-4.pdf"}) {
    SCOPED_TRACE(Part);
    EXPECT_EQ(Producer(Out + "/" + Part), Want);
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out + "/" + Part)));
  }
  Clear();
  Options.Page = pgExtractPages;
  Options.ExtractOnlyPages = false;
  ASSERT_TRUE(Run->Run({Four}, Options)) << Host.Text();
  for (int P = 1; P <= 4; ++P) {
    const std::string F = Out + "/new_four_" + std::to_string(P) + ".pdf";
    SCOPED_TRACE(F);
    EXPECT_EQ(Producer(F), Want);
    EXPECT_EQ(Capture(Tool("pdftotext") + " " + Quote(F) + " -"),
              "Page " + std::to_string(P) + "\n\n\f");
  }
}

}  // namespace
