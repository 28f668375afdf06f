// Batch operations on signed and on PDF/A files, read back the way other readers read them
// (pdfsig, pdfinfo, qpdf): an edit of a signed file is appended after the signed bytes, so
// that every signature still verifies and the edit shows; an operation that cannot keep a
// signature writes its file and says so in the log; an encrypted file no longer claims
// PDF/A conformance.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "pdf/core/sign/SignTestSupport.h"
#include "platform/rtl/DateTime.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

size_t Count(const std::string& Text, const std::string& What) {
  size_t N = 0;
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1)) ++N;
  return N;
}

std::string FileText(const std::string& Path) {
  const std::vector<uint8_t> B = ReadFileBytes(Path);
  return std::string(B.begin(), B.end());
}

// The value pdfinfo shows for a field of the document information ("Title"), UTF-8.
std::string PdfInfoField(const std::string& File, const std::string& Field,
                         const std::string& Password = "") {
  const std::string Out =
      "\n" + Capture(Tool("pdfinfo") + (Password.empty() ? "" : " -upw " + Quote(Password)) + " " +
                     Quote(File));
  const size_t At = Out.find("\n" + Field + ":");
  if (At == std::string::npos) return "(none)";
  size_t From = At + Field.size() + 2;
  while (From < Out.size() && Out[From] == ' ') ++From;
  return Out.substr(From, Out.find('\n', From) - From);
}

// The signature fields of File as qpdf reads its form: (fields, fields with a value).
std::pair<size_t, size_t> SignatureFields(const std::string& File) {
  const std::string Json =
      Capture(Tool("qpdf") + " --json=2 --json-key=acroform " + Quote(File) + " 2>&1");
  size_t Fields = 0, Valued = 0;
  for (size_t At = Json.find("\"fieldtype\": \"/Sig\""); At != std::string::npos;
       At = Json.find("\"fieldtype\": \"/Sig\"", At + 1)) {
    ++Fields;
    // The entries of one field end at its closing brace; "value" among them.
    const size_t End = Json.find('}', At), Begin = Json.rfind('{', At);
    const std::string Entry = Json.substr(Begin, End - Begin);
    if (Entry.find("\"value\": null") == std::string::npos) ++Valued;
  }
  return {Fields, Valued};
}

// The catalog of File as qpdf shows it.
std::string CatalogText(const std::string& File) {
  const std::string Trailer = Capture(Tool("qpdf") + " --show-object=trailer " + Quote(File));
  const size_t At = Trailer.find("/Root ");
  if (At == std::string::npos) return {};
  const std::string Root = Trailer.substr(At + 6, Trailer.find(' ', At + 6) - At - 6);
  return Capture(Tool("qpdf") + " --show-object=" + Root + " " + Quote(File));
}

// A copy of the signed file Input as Output, with an update appended (as a signer that keeps
// validation data does) that gives its catalog /DSS and /Perms entries: the permissions
// name the signature value, the validation data hold the signer's certificate. The
// signature still covers its revision.
void AppendValidationData(const std::string& Input, const std::string& CertPem,
                          const std::string& Output) {
  std::string Bytes = FileText(Input);
  const std::string Q = Tool("qpdf") + " ";
  const std::string Trailer = Capture(Q + "--show-object=trailer " + Quote(Input));
  auto NumberAfter = [](const std::string& Text, const std::string& Key) {
    const size_t At = Text.find(Key);
    EXPECT_NE(At, std::string::npos) << Key << " in " << Text;
    return At == std::string::npos ? 0L : std::stol(Text.substr(At + Key.size()));
  };
  const long Root = NumberAfter(Trailer, "/Root "), Size = NumberAfter(Trailer, "/Size ");
  // The signature field and its value.
  const std::string Json = Capture(Q + "--json=2 --json-key=acroform " + Quote(Input));
  const long Field = NumberAfter(Json, "\"object\": \"");
  const long Value = NumberAfter(
      Capture(Q + "--show-object=" + std::to_string(Field) + " " + Quote(Input)), "/V ");
  std::string Catalog = Capture(Q + "--show-object=" + std::to_string(Root) + " " + Quote(Input));
  while (!Catalog.empty() && std::isspace(static_cast<unsigned char>(Catalog.back())))
    Catalog.pop_back();
  ASSERT_GE(Catalog.size(), 2u);
  ASSERT_EQ(Catalog.substr(Catalog.size() - 2), ">>");
  const std::string Prev = Bytes.substr(Bytes.rfind("startxref") + 9);
  Catalog.insert(Catalog.size() - 2, " /Perms << /DocMDP " + std::to_string(Value) +
                                         " 0 R >> /DSS " + std::to_string(Size) + " 0 R ");
  const std::string Hex = Capture(Tool("openssl") + " x509 -in " + Quote(CertPem) +
                                  " -outform DER | od -An -v -tx1 | tr -d ' \\n'") +
                          ">";
  Bytes += "\n";
  const size_t CatalogAt = Bytes.size();
  Bytes += std::to_string(Root) + " 0 obj\n" + Catalog + "\nendobj\n";
  const size_t DssAt = Bytes.size();
  Bytes += std::to_string(Size) + " 0 obj\n<< /Certs [ " + std::to_string(Size + 1) +
           " 0 R ] >>\nendobj\n";
  const size_t CertAt = Bytes.size();
  Bytes += std::to_string(Size + 1) + " 0 obj\n<< /Length " + std::to_string(Hex.size()) +
           " /Filter /ASCIIHexDecode >>\nstream\n" + Hex + "\nendstream\nendobj\n";
  const size_t XRefAt = Bytes.size();
  auto Row = [](size_t Offset) {
    char B[32];
    snprintf(B, sizeof B, "%010zu 00000 n \n", Offset);
    return std::string(B);
  };
  Bytes += "xref\n" + std::to_string(Root) + " 1\n" + Row(CatalogAt) + std::to_string(Size) +
           " 2\n" + Row(DssAt) + Row(CertAt) + "trailer\n<< /Size " + std::to_string(Size + 2) +
           " /Root " + std::to_string(Root) + " 0 R /Prev " + std::to_string(std::stol(Prev)) +
           " >>\nstartxref\n" + std::to_string(XRefAt) + "\n%%EOF\n";
  WriteFileBytes(Output, std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
}

class BatchSignedEdits : public TBatchTest {
 protected:
  void SetUp() override {
    for (const char* T : {"pdfsig", "openssl", "qpdf", "pdfinfo", "pdftotext"})
      if (!HaveTool(T)) GTEST_SKIP() << T << " not found";
    Cert = std::make_unique<TTestCertificate>(In);
    Prepare();
    Plain = MakeTextPdf(In, "plain.pdf", 3);
    // One signature, and two (the second one an update over the first).
    Signed = SignCopy(Plain, "signed.pdf");
    Twice = SignCopy(Signed, "twice.pdf");
    ASSERT_EQ(ValidSignatures(Signed), 1u);
    ASSERT_EQ(ValidSignatures(Twice), 2u);
    // Encrypted (128-bit RC4, user password "user"), then signed.
    TBatchOptions E = Options;
    E.Page = pgEncrypt;
    E.Prefix = "e_";
    E.OwnerPassword = "owner";
    E.UserPassword = "user";
    for (bool& P : E.Permissions) P = true;
    ASSERT_TRUE(Run->Run({Plain}, E)) << Host.Text();
    fs::rename(Out + "/e_plain.pdf", In / "encrypted.pdf");
    Host.Passwords = {"user"};
    Locked = SignCopy(In / "encrypted.pdf", "locked.pdf");
    ASSERT_EQ(ValidSignatures(Locked, nullptr, "user"), 1u);
  }

  // Input signed through the batch, as Name in the input folder.
  std::string SignCopy(const std::string& Input, const std::string& Name) {
    TBatchOptions S = Options;
    S.Page = pgSign;
    S.Prefix = "s_";
    S.PfxFile = Cert->Pfx;
    S.PfxPassword = "secret";
    S.SignReason = u"approved";
    EXPECT_TRUE(Run->Run({Input}, S)) << Host.Text();
    const std::string Made = Out + "/s_" + fs::path(Input).filename().string();
    const std::string Target = In / Name;
    fs::rename(Made, Target);
    return Target;
  }

  // The signatures pdfsig finds in File, and how many of them it reads as valid.
  static size_t ValidSignatures(const std::string& File, size_t* Found = nullptr,
                                const std::string& Password = "") {
    // Its complaints about the file's structure too (a reference to no object).
    const std::string Report =
        Capture(Tool("pdfsig") + (Password.empty() ? "" : " -upw " + Quote(Password)) +
                " -nocert " + Quote(File) + " 2>&1 | cat");
    EXPECT_EQ(Report.find("Error"), std::string::npos) << Report;
    if (Found) *Found = Count(Report, "Signature #");
    return Count(Report, "Signature is Valid.");
  }

  std::unique_ptr<TTestCertificate> Cert;
  std::string Plain, Signed, Twice, Locked;
};

// Change Metadata, Rotate, Crop, Remove Pages and Sign of a file with one signature, of one
// with two and of one signed by another program: every signature still verifies (and pdfsig
// finds no more signatures than there were, and no broken reference), the output begins
// with the input's bytes, and readers show the new title, the turned pages, the crop box,
// the pages left and each signature field once. A file without a signature is still
// written whole.
TEST_F(BatchSignedEdits, EditsOfASignedFileKeepEverySignature) {
  struct TOp {
    const char* Name;
    std::function<void(TBatchOptions&)> Set;
    std::function<void(const std::string& File, const std::string& Password)> Check;
    bool ThreePages;  // only for the inputs of three pages
    size_t Adds = 0;  // signatures the operation adds
  };
  const TOp Ops[] = {
      {"metadata",
       [](TBatchOptions& O) {
         O.Page = pgMetadata;
         O.Title = u"Pr\u00fcfbericht 2026";
       },
       [](const std::string& F, const std::string& Pw) {
         EXPECT_EQ(PdfInfoField(F, "Title", Pw),
                   "Pr\xC3\xBC"
                   "fbericht 2026");
       },
       false},
      {"rotate",
       [](TBatchOptions& O) {
         O.Page = pgRotate;
         O.RotateAngleIndex = 0;  // 90 degrees
         O.RotateOnlyPages = true;
         O.RotatePages = "1, 3";
       },
       [](const std::string& F, const std::string& Pw) {
         const auto Boxes = PdfInfoBoxes(F, Pw, 0, 1, 3);
         EXPECT_EQ(Boxes.at("1 rot"), "90");
         EXPECT_EQ(Boxes.at("2 rot"), "0");
         EXPECT_EQ(Boxes.at("3 rot"), "90");
       },
       true},
      {"crop",
       [](TBatchOptions& O) {
         O.Page = pgCrop;
         O.PageUnits = 1;  // points
         O.CropX = 10;
         O.CropY = 20;
         O.CropWidth = 300;
         O.CropHeight = 400;
       },
       [](const std::string& F, const std::string& Pw) {
         EXPECT_EQ(PdfInfoBoxes(F, Pw, 0, 1, 1).at("1 CropBox"), "10.00 20.00 310.00 420.00");
       },
       false},
      {"remove",
       [](TBatchOptions& O) {
         O.Page = pgRemovePages;
         O.RemovePages = "2";
       },
       [](const std::string& F, const std::string& Pw) {
         EXPECT_EQ(PdfInfoField(F, "Pages", Pw), "2");
         EXPECT_EQ(Capture(Tool("pdftotext") + (Pw.empty() ? "" : " -upw " + Quote(Pw)) + " " +
                           Quote(F) + " -"),
                   "Page 1\n\n\fPage 3\n\n\f");
       },
       true},
      {"sign",
       [this](TBatchOptions& O) {
         O.Page = pgSign;
         O.PfxFile = Cert->Pfx;
         O.PfxPassword = "secret";
       },
       [](const std::string& F, const std::string& Pw) {
         // Each signature field once in the form, as qpdf reads it.
         const std::string Json = Capture(Tool("qpdf") + " --password=" + Quote(Pw) +
                                          " --json --json-key=acroform " + Quote(F));
         size_t Fields = 0;
         for (size_t At = Json.find("\"fieldtype\": \"/Sig\""); At != std::string::npos;
              At = Json.find("\"fieldtype\": \"/Sig\"", At + 1))
           ++Fields;
         size_t Found = 0;
         ValidSignatures(F, &Found, Pw);
         EXPECT_EQ(Fields, Found) << Json;
       },
       false, 1},
  };
  struct TInput {
    std::string Path;
    size_t Signatures;
    std::string Password;
  };
  // The encrypted one is updated under its own encryption.
  std::vector<TInput> Inputs = {
      {Plain, 0, ""}, {Signed, 1, ""}, {Twice, 2, ""}, {Locked, 1, "user"}};
  // A file of one page signed by another program, where the corpus is there: its widget
  // names its page (/P) and the page's annotation array names the widget.
  const std::string Foreign = Corpus("digitally-signed.pdf");
  if (fs::exists(Foreign)) Inputs.push_back({Foreign, 1, ""});
  for (const TOp& Op : Ops)
    for (const TInput& I : Inputs) {
      if (Op.ThreePages && I.Path == Foreign) continue;
      SCOPED_TRACE(std::string(Op.Name) + " " + I.Path);
      Clear();
      TBatchOptions O = Options;
      Op.Set(O);
      Host.Passwords = {I.Password};
      ASSERT_TRUE(Run->Run({I.Path}, O)) << Host.Text();
      const std::string Log = Host.Text();
      EXPECT_EQ(Count(Log, "Processing file... Done.\n"), 1u) << Log;
      EXPECT_EQ(Count(Log, "Warning:"), 0u) << Log;
      const std::string F = Out + "/new_" + fs::path(I.Path).filename().string();
      EXPECT_TRUE(
          RunQuiet(Tool("qpdf") + " --password=" + Quote(I.Password) + " --check " + Quote(F)))
          << F;
      const std::string Before = FileText(I.Path), After = FileText(F);
      size_t Found = 0;
      EXPECT_EQ(ValidSignatures(F, &Found, I.Password), I.Signatures + Op.Adds);
      EXPECT_EQ(Found, I.Signatures + Op.Adds);
      if (I.Signatures > 0) {
        // The signed bytes stay as they were; the edit follows them.
        ASSERT_GT(After.size(), Before.size());
        EXPECT_EQ(After.compare(0, Before.size(), Before), 0);
      } else {
        // Written whole, as ever: one cross-reference section, not an update.
        EXPECT_EQ(Count(After, "startxref"), 1u);
      }
      Op.Check(F, I.Password);
    }
}

// The operations that write a new document, or every object anew, write their files as
// before, and the log ends the input's line with a warning naming the input instead of
// "Done."; the run still succeeds. An input without a signature gets " Done.".
TEST_F(BatchSignedEdits, OperationsThatCannotKeepASignatureSaySo) {
  struct TOp {
    const char* Name;
    std::function<void(TBatchOptions&)> Set;
    const char* Written;  // the output of signed.pdf
  };
  const TOp Ops[] = {
      {"encrypt",
       [](TBatchOptions& O) {
         O.Page = pgEncrypt;
         O.OwnerPassword = "owner";
         O.UserPassword = "";
       },
       "new_signed.pdf"},
      {"decrypt", [](TBatchOptions& O) { O.Page = pgDecrypt; }, "new_signed.pdf"},
      {"split",
       [](TBatchOptions& O) {
         O.Page = pgSplitPDF;
         O.SplitChoice = scListedPages;
         O.SplitList = "2";
       },
       "new_signed_2-3.pdf"},
      {"extract",
       [](TBatchOptions& O) {
         O.Page = pgExtractPages;
         O.ExtractOnlyPages = true;
         O.ExtractPages = "1-2";
         O.ExtractMerge = true;
       },
       "new_signed.pdf"},
      {"protect", [](TBatchOptions& O) { O.Page = pgProtect; }, "new_signed.pdf"},
  };
  const std::string Warning =
      "Processing file... Warning: The signature of signed.pdf is not kept in the written "
      "file.\n";
  for (const TOp& Op : Ops) {
    SCOPED_TRACE(Op.Name);
    Clear();
    TBatchOptions O = Options;
    Op.Set(O);
    ASSERT_TRUE(Run->Run({Signed, Plain}, O)) << Host.Text();
    const std::string Log = Host.Text();
    EXPECT_EQ(Count(Log, Warning), 1u) << Log;
    // The plain input is done as ever; the signed one is not reported as plainly done.
    EXPECT_EQ(Count(Log, "Processing file... Done.\n"), 1u) << Log;
    EXPECT_EQ(Count(Log, "Warning:"), 1u) << Log;
    EXPECT_EQ(Count(Log, "plain.pdf is not kept"), 0u) << Log;
    const auto Blue = Host.InColor(vellumo::clBlue);
    EXPECT_NE(std::find(Blue.begin(), Blue.end(),
                        "Warning: The signature of signed.pdf is not kept in the written file.\n"),
              Blue.end())
        << Log;
    EXPECT_TRUE(fs::is_regular_file(Out + "/" + Op.Written)) << Op.Written;
  }
}

// An edit of a signed file that cannot be appended (the file's encryption, AES with its
// metadata left in clear, is one an update cannot go on under) is written whole, as the
// edit asks, without the signature's value, and the log says that the signature is not
// kept instead of "Done.".
TEST_F(BatchSignedEdits, AnEditThatCannotBeAppendedSaysSo) {
  const std::string Input = Corpus("minimal-signed-restricted.pdf");
  if (!fs::exists(Input)) GTEST_SKIP() << "corpus not found";
  ASSERT_EQ(ValidSignatures(Input), 1u);
  Options.Page = pgMetadata;
  Options.Title = u"Restricted";
  ASSERT_TRUE(Run->Run({Input}, Options)) << Host.Text();
  const std::string Log = Host.Text();
  EXPECT_EQ(Count(Log,
                  "Processing file... Warning: The signature of "
                  "minimal-signed-restricted.pdf is not kept in the written file.\n"),
            1u)
      << Log;
  EXPECT_EQ(Count(Log, "Done."), 0u) << Log;
  const std::string F = Out + "/new_minimal-signed-restricted.pdf";
  EXPECT_EQ(PdfInfoField(F, "Title"), "Restricted");
  // Written whole, it carries the signature field without a value: no broken signature.
  size_t Found = 0;
  EXPECT_EQ(ValidSignatures(F, &Found), 0u);
  const std::string Report = Capture(Tool("pdfsig") + " -nocert " + Quote(F) + " 2>&1 | cat");
  EXPECT_EQ(Count(Report, "Signature Validation"), 0u) << Report;
  EXPECT_EQ(SignatureFields(F), std::make_pair(SignatureFields(Input).first, size_t{0}));
}

// The final optimisation writes a part anew. A part of a signed input (Extract Pages copies
// its signature field) carries the field without a value, and so does the file that the
// optimiser writes from it: pdfsig finds no signature that fails, the field stays empty, and
// the log names the signed input once, for the extraction; the optimised part carries no
// signature, so the optimisation has none to warn of. The optimiser here is a stub beside
// the program that writes the part again with qpdf.
TEST_F(BatchSignedEdits, OptimisedPartsCarryNoSignature) {
  fs::create_directories(In / "prog");
  const std::string Stub = In / "prog/gs";
  std::ofstream(Stub) << "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in -sOutputFile=*) "
                         "out=\"${a#-sOutputFile=}\";; *.pdf) in=\"$a\";; esac; done\n"
                      << Tool("qpdf") << " \"$in\" \"$out\"\n";
  chmod(Stub.c_str(), 0755);
  Run->SetProgramFolder(In / "prog");
  Options.Page = pgExtractPages;
  Options.ExtractOnlyPages = true;
  Options.ExtractPages = "1-3";
  Options.ExtractMerge = true;
  for (const std::string& Input : {Plain, Signed}) {
    SCOPED_TRACE(Input);
    Clear();
    ASSERT_TRUE(Run->Run({Input}, Options)) << Host.Text();
    const std::string Log = Host.Text();
    EXPECT_EQ(Log.find("was kept as written"), std::string::npos) << Log;
    const bool IsSigned = Input == Signed;
    EXPECT_EQ(Count(Log,
                    "Processing file... Warning: The signature of signed.pdf is not kept in "
                    "the written file.\n"),
              IsSigned ? 1u : 0u)
        << Log;
    EXPECT_EQ(Count(Log, "Warning:"), IsSigned ? 1u : 0u) << Log;
    const std::string F = Out + "/new_" + fs::path(Input).filename().string();
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(F))) << F;
    EXPECT_EQ(PdfInfoField(F, "Pages"), "3");
    size_t Found = 0;
    EXPECT_EQ(ValidSignatures(F, &Found), 0u);
    const std::string Report = Capture(Tool("pdfsig") + " -nocert " + Quote(F) + " 2>&1 | cat");
    EXPECT_EQ(Count(Report, "Signature Validation"), 0u) << Report;
    EXPECT_EQ(SignatureFields(F), std::make_pair(size_t{IsSigned ? 1u : 0u}, size_t{0}));
  }
}

// Merge PDF: the merged file is a new document; the log names each signed input.
TEST_F(BatchSignedEdits, MergeNamesItsSignedInputs) {
  Options.Page = pgMergePDF;
  ASSERT_TRUE(Run->Run({Plain, Twice, Signed}, Options)) << Host.Text();
  const std::string Log = Host.Text();
  EXPECT_EQ(Count(Log, "Warning: The signature of twice.pdf is not kept in the written file.\n"),
            1u)
      << Log;
  EXPECT_EQ(Count(Log, "Warning: The signature of signed.pdf is not kept in the written file.\n"),
            1u)
      << Log;
  EXPECT_EQ(Count(Log, "Warning:"), 2u) << Log;
  EXPECT_TRUE(fs::is_regular_file(Out + "/new_merged.pdf"));
  EXPECT_NE(Log.find("Successfully complete."), std::string::npos) << Log;
}

// Encrypt, Decrypt, Split, Extract Pages, Merge PDF and Merge write a file whose objects the
// input's signatures do not cover: the written file carries no signature value (pdfsig
// validates none, qpdf reads each field without a value), its catalog no longer has the
// permissions and validation data that named one, and each field stays as an empty
// signature field. The log names the signed input; the plain one beside it is plainly done.
// Inputs: ours with validation data appended, ours signed twice, and one signed by another
// program where the corpus is there.
TEST_F(BatchSignedEdits, OutputsThatCannotKeepASignatureCarryNone) {
  const std::string Sealed = In / "sealed.pdf";
  AppendValidationData(Signed, Cert->Cert, Sealed);
  {
    size_t Found = 0;
    ASSERT_EQ(ValidSignatures(Sealed, &Found), 1u);
    const std::string Catalog = CatalogText(Sealed);
    ASSERT_NE(Catalog.find("/DSS"), std::string::npos) << Catalog;
    ASSERT_NE(Catalog.find("/Perms"), std::string::npos) << Catalog;
  }
  std::vector<std::string> Inputs = {Sealed, Twice};
  if (fs::exists(Corpus("digitally-signed.pdf"))) Inputs.push_back(Corpus("digitally-signed.pdf"));
  struct TOp {
    const char* Name;
    std::function<void(TBatchOptions&)> Set;
    const char* Suffix;  // the output that holds page 1: "new_" + base + suffix + ".pdf"
    bool Merges;
  };
  const TOp Ops[] = {
      {"encrypt",
       [](TBatchOptions& O) {
         O.Page = pgEncrypt;
         O.OwnerPassword = "owner";
         O.UserPassword = "";
       },
       "", false},
      {"decrypt", [](TBatchOptions& O) { O.Page = pgDecrypt; }, "", false},
      {"split",
       [](TBatchOptions& O) {
         O.Page = pgSplitPDF;
         O.SplitChoice = scListedPages;
         O.SplitList = "2";
       },
       "_1-1", false},
      {"extract",
       [](TBatchOptions& O) {
         O.Page = pgExtractPages;
         O.ExtractOnlyPages = true;
         O.ExtractPages = "1";
         O.ExtractMerge = true;
       },
       "", false},
      {"merge pdf", [](TBatchOptions& O) { O.Page = pgMergePDF; }, "", true},
      {"merge",
       [](TBatchOptions& O) {
         O.Page = pgSplitMerge;
         O.SplitMergeChoice = scMerge;
       },
       "", true},
  };
  for (const std::string& Input : Inputs)
    for (const TOp& Op : Ops) {
      const std::string Name = fs::path(Input).filename().string();
      const std::string Base = fs::path(Input).stem().string();
      SCOPED_TRACE(std::string(Op.Name) + " " + Name);
      Clear();
      TBatchOptions O = Options;
      Op.Set(O);
      ASSERT_TRUE(Run->Run({Input, Plain}, O)) << Host.Text();
      const std::string Log = Host.Text();
      const std::string Warning =
          "Warning: The signature of " + Name + " is not kept in the written file.\n";
      EXPECT_EQ(Count(Log, (Op.Merges ? "12:00:00 - " : "Processing file... ") + Warning), 1u)
          << Log;
      // Besides what a merge names of its first input's own description (its XMP).
      EXPECT_EQ(Count(Log, "Warning:") - Count(Log, "Warning: The merged file is written without"),
                1u)
          << Log;
      EXPECT_EQ(Count(Log, "Processing file... Done.\n"), Op.Merges ? 0u : 1u) << Log;
      for (const std::string& F : Written(true)) {
        SCOPED_TRACE(F);
        const std::string Path = Out + "/" + F;
        EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Path))) << Path;
        size_t Found = 0;
        EXPECT_EQ(ValidSignatures(Path, &Found), 0u);
        const std::string Report =
            Capture(Tool("pdfsig") + " -nocert " + Quote(Path) + " 2>&1 | cat");
        EXPECT_EQ(Count(Report, "Signature Validation"), 0u) << Report;
        const std::string Catalog = CatalogText(Path);
        EXPECT_EQ(Catalog.find("/DSS"), std::string::npos) << Catalog;
        EXPECT_EQ(Catalog.find("/Perms"), std::string::npos) << Catalog;
        EXPECT_EQ(SignatureFields(Path).second, 0u);
      }
      // The signature fields stay, empty, with their widgets on the first page.
      const std::string Holder =
          Out + "/new_" + (Op.Merges ? std::string("merged") : Base + Op.Suffix) + ".pdf";
      ASSERT_TRUE(fs::is_regular_file(Holder)) << Holder;
      EXPECT_EQ(SignatureFields(Holder), std::make_pair(SignatureFields(Input).first, size_t{0}));
    }
}

// Remove Pages of the page that holds the signature's widget: the pages go in an update
// appended to the signed bytes, so each signature still verifies over the revision it
// signed (which keeps the page) and no longer covers the whole file; the field stays in
// the form. The log says " Done.", as for every edit that keeps its signatures, and a
// later edit of the written file keeps them as well.
TEST_F(BatchSignedEdits, RemovingTheSignaturesPageKeepsTheSignatures) {
  struct TInput {
    std::string Path;
    size_t Signatures;
    std::string Password;
  };
  const TInput Inputs[] = {{Signed, 1, ""}, {Twice, 2, ""}, {Locked, 1, "user"}};
  Options.Page = pgRemovePages;
  Options.RemovePages = "1";
  for (const TInput& I : Inputs) {
    SCOPED_TRACE(I.Path);
    Clear();
    Host.Passwords = {I.Password};
    ASSERT_TRUE(Run->Run({I.Path}, Options)) << Host.Text();
    const std::string Log = Host.Text();
    EXPECT_EQ(Count(Log, "Processing file... Done.\n"), 1u) << Log;
    EXPECT_EQ(Count(Log, "Warning:"), 0u) << Log;
    const std::string F = Out + "/new_" + fs::path(I.Path).filename().string();
    const std::string Pw = I.Password.empty() ? "" : " -upw " + Quote(I.Password);
    EXPECT_TRUE(
        RunQuiet(Tool("qpdf") + " --password=" + Quote(I.Password) + " --check " + Quote(F)));
    size_t Found = 0;
    EXPECT_EQ(ValidSignatures(F, &Found, I.Password), I.Signatures);
    EXPECT_EQ(Found, I.Signatures);
    const std::string Report =
        Capture(Tool("pdfsig") + Pw + " -nocert " + Quote(F) + " 2>&1 | cat");
    EXPECT_EQ(Count(Report, "Not total document signed"), I.Signatures) << Report;
    const std::string Before = FileText(I.Path), After = FileText(F);
    ASSERT_GT(After.size(), Before.size());
    EXPECT_EQ(After.compare(0, Before.size(), Before), 0);
    EXPECT_EQ(PdfInfoField(F, "Pages", I.Password), "2");
    EXPECT_EQ(Capture(Tool("pdftotext") + Pw + " " + Quote(F) + " -"), "Page 2\n\n\fPage 3\n\n\f");
    // The file stays a signed one for the next edit, which appends its own update.
    const std::string Again = In / "again.pdf";
    fs::rename(F, Again);
    Clear();
    TBatchOptions R = Options;
    R.Page = pgRotate;
    R.RotateAngleIndex = 0;
    Host.Passwords = {I.Password};
    ASSERT_TRUE(Run->Run({Again}, R)) << Host.Text();
    EXPECT_EQ(Count(Host.Text(), "Processing file... Done.\n"), 1u) << Host.Text();
    const std::string Turned = Out + "/new_again.pdf";
    EXPECT_EQ(ValidSignatures(Turned, &Found, I.Password), I.Signatures);
    EXPECT_EQ(Found, I.Signatures);
    EXPECT_EQ(PdfInfoBoxes(Turned, I.Password, 0, 1, 2).at("1 rot"), "90");
  }
}

// Remove Pages of a form's page: the fields whose widgets were on it leave the form, in a
// signed file (written as an update after the signed bytes) as in one written whole. The
// field of the page that stays, and the signature, stay in the form; the signature still
// verifies.
TEST_F(BatchSignedEdits, RemovingAPageTakesItsFieldsOutOfTheForm) {
  // Three pages of text; a text field on page 2 (object 10), one on page 3 (object 11) and
  // one (object 13) with a widget on each (14 and 15), the form (object 12) listing them in
  // an array of its own, the last one's widgets in an array of its own too.
  std::vector<std::string> Objects = TextPageObjects(3);
  Objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 12 0 R >>";
  auto GiveAnnots = [&](size_t Page, const std::string& Annots) {
    std::string& P = Objects[Page - 1];
    P.insert(P.rfind(">>"), "/Annots [" + Annots + "] ");
  };
  GiveAnnots(6, "10 0 R 14 0 R");
  GiveAnnots(8, "11 0 R 15 0 R");
  Objects.push_back(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (second) /V (on two) /F 4 "
      "/Rect [72 600 272 620] /P 6 0 R >>");
  Objects.push_back(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (third) /V (on three) /F 4 "
      "/Rect [72 600 272 620] /P 8 0 R >>");
  Objects.push_back("<< /Fields [10 0 R 11 0 R 13 0 R] /DA (/Helv 0 Tf 0 g) >>");
  Objects.push_back("<< /FT /Tx /T (pair) /V (on both) /Kids [14 0 R 15 0 R] >>");
  for (const char* Page : {"6", "8"})
    Objects.push_back(std::string("<< /Type /Annot /Subtype /Widget /Parent 13 0 R /F 4 ") +
                      "/Rect [72 500 272 520] /P " + Page + " 0 R >>");
  const std::string Form = WritePdf(In, "form.pdf", Objects);
  const std::string SignedForm = SignCopy(Form, "signed_form.pdf");
  ASSERT_EQ(ValidSignatures(SignedForm), 1u);
  ASSERT_EQ(SignatureFields(SignedForm), std::make_pair(size_t{1}, size_t{1}));

  // The fields the form's /Fields array of File lists, as qpdf reads them: each one's /T,
  // with the page numbers of its widgets' pages (/P, of the field or of each of its /Kids)
  // that the page tree still holds.
  auto ListedFields = [](const std::string& File) {
    const std::string Q = Tool("qpdf") + " ";
    auto Show = [&](const std::string& What) {
      return Capture(Q + "--show-object=" + What + " " + Quote(File) + " 2>&1");
    };
    auto NumberAfter = [](const std::string& Text, const std::string& Key) {
      const size_t At = Text.find(Key);
      return At == std::string::npos ? std::string()
                                     : std::to_string(std::stol(Text.substr(At + Key.size())));
    };
    std::vector<std::string> Names;
    const std::string Root = NumberAfter(Show("trailer"), "/Root ");
    if (Root.empty()) return Names;
    const std::string FormNumber = NumberAfter(Show(Root), "/AcroForm ");
    if (FormNumber.empty()) return Names;
    const std::string Form = Show(FormNumber);
    const size_t From = Form.find("/Fields [");
    if (From == std::string::npos) return Names;
    // The page objects of the page tree, in order.
    const std::string Pages = Capture(Tool("qpdf") + " --show-pages " + Quote(File) + " 2>&1");
    std::vector<std::string> PageNumbers;
    for (size_t At = Pages.find("page "); At != std::string::npos;
         At = Pages.find("page ", At + 1)) {
      const size_t Colon = Pages.find(": ", At);
      if (Colon != std::string::npos && Colon < Pages.find('\n', At))
        PageNumbers.push_back(std::to_string(std::stol(Pages.substr(Colon + 2))));
    }
    // The objects an array of references names.
    auto Refs = [](const std::string& Text, size_t From) {
      std::vector<std::string> Numbers;
      const std::string List = Text.substr(From, Text.find(']', From) - From);
      for (size_t At = 0, R; (R = List.find(" 0 R", At)) != std::string::npos; At = R + 4)
        Numbers.push_back(std::to_string(std::stol(List.substr(At, R - At))));
      return Numbers;
    };
    auto PageOf = [&](const std::string& Widget) {
      const auto Page =
          std::find(PageNumbers.begin(), PageNumbers.end(), NumberAfter(Widget, "/P "));
      return Page == PageNumbers.end() ? std::string("none")
                                       : std::to_string(Page - PageNumbers.begin() + 1);
    };
    for (const std::string& N : Refs(Form, From + 9)) {
      const std::string Field = Show(N);
      const size_t T = Field.find("/T (");
      std::string Name =
          T == std::string::npos ? "?" : Field.substr(T + 4, Field.find(')', T) - T - 4);
      if (Field.find("/FT /Sig") != std::string::npos) Name = "signature";
      const size_t Kids = Field.find("/Kids [");
      if (Kids == std::string::npos) {
        Name += "@" + PageOf(Field);
      } else {
        for (const std::string& K : Refs(Field, Kids + 7)) Name += "@" + PageOf(Show(K));
      }
      Names.push_back(Name);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
  };
  ASSERT_EQ(ListedFields(Form), (std::vector<std::string>{"pair@2@3", "second@2", "third@3"}));
  ASSERT_EQ(ListedFields(SignedForm),
            (std::vector<std::string>{"pair@2@3", "second@2", "signature@1", "third@3"}));

  Options.Page = pgRemovePages;
  Options.RemovePages = "2";
  for (const std::string& Input : {Form, SignedForm}) {
    SCOPED_TRACE(Input);
    const bool IsSigned = Input == SignedForm;
    Clear();
    ASSERT_TRUE(Run->Run({Input}, Options)) << Host.Text();
    EXPECT_EQ(Count(Host.Text(), "Processing file... Done.\n"), 1u) << Host.Text();
    EXPECT_EQ(Count(Host.Text(), "Warning:"), 0u) << Host.Text();
    const std::string F = Out + "/new_" + fs::path(Input).filename().string();
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(F)));
    EXPECT_EQ(PdfInfoField(F, "Pages"), "2");
    const std::string Text = Capture(Tool("pdftotext") + " " + Quote(F) + " -");
    EXPECT_NE(Text.find("Page 1"), std::string::npos) << Text;
    EXPECT_NE(Text.find("Page 3"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("Page 2"), std::string::npos) << Text;
    // Page 3 is now page 2; the signature's widget is on page 1.
    const std::vector<std::string> Expected =
        IsSigned ? std::vector<std::string>{"pair@2", "signature@1", "third@2"}
                 : std::vector<std::string>{"pair@2", "third@2"};
    EXPECT_EQ(ListedFields(F), Expected);
    if (IsSigned) {
      const std::string Before = FileText(Input), After = FileText(F);
      ASSERT_GT(After.size(), Before.size());
      EXPECT_EQ(After.compare(0, Before.size(), Before), 0);
      size_t Found = 0;
      EXPECT_EQ(ValidSignatures(F, &Found), 1u);
      EXPECT_EQ(Found, 1u);
      EXPECT_EQ(SignatureFields(F), std::make_pair(size_t{1}, size_t{1}));
    }
  }
}

// Eleven pages of text ("Page 1" ...) with a bookmark for each page ("Bookmark 1" ...), the
// catalog naming its outline before its page tree, as Name in Dir. Nested: the root of the
// page tree holds two nodes, of pages 1 to 6 and of pages 7 to 11.
std::string MakeBookmarkedPdf(const TTempDir& Dir, const std::string& Name, bool Nested) {
  constexpr int kPages = 11;
  std::vector<std::string> Objects = TextPageObjects(kPages);
  auto PageObj = [](int P) { return std::to_string(4 + 2 * (P - 1)) + " 0 R"; };
  const size_t OutlineRoot = Objects.size() + 1, FirstItem = OutlineRoot + 1;
  Objects[0] = "<< /Type /Catalog /Outlines " + std::to_string(OutlineRoot) +
               " 0 R /PageMode /UseOutlines /Pages 2 0 R >>";
  Objects.push_back("<< /Type /Outlines /First " + std::to_string(FirstItem) + " 0 R /Last " +
                    std::to_string(FirstItem + kPages - 1) + " 0 R /Count " +
                    std::to_string(kPages) + " >>");
  for (int P = 1; P <= kPages; ++P) {
    std::string Item = "<< /Title (Bookmark " + std::to_string(P) + ") /Parent " +
                       std::to_string(OutlineRoot) + " 0 R /Dest [" + PageObj(P) + " /Fit]";
    if (P > 1) Item += " /Prev " + std::to_string(FirstItem + P - 2) + " 0 R";
    if (P < kPages) Item += " /Next " + std::to_string(FirstItem + P) + " 0 R";
    Objects.push_back(Item + " >>");
  }
  if (Nested) {
    const size_t NodeA = Objects.size() + 1, NodeB = NodeA + 1;
    std::string KidsA, KidsB;
    for (int P = 1; P <= kPages; ++P) {
      std::string& Page = Objects[3 + 2 * (P - 1)];
      const size_t Node = P <= 6 ? NodeA : NodeB;
      Page.replace(Page.find("/Parent 2 0 R"), 13, "/Parent " + std::to_string(Node) + " 0 R");
      (P <= 6 ? KidsA : KidsB) += PageObj(P) + " ";
    }
    Objects.push_back("<< /Type /Pages /Parent 2 0 R /Kids [" + KidsA + "] /Count 6 >>");
    Objects.push_back("<< /Type /Pages /Parent 2 0 R /Kids [" + KidsB + "] /Count 5 >>");
    Objects[1] = "<< /Type /Pages /Kids [" + std::to_string(NodeA) + " 0 R " +
                 std::to_string(NodeB) + " 0 R] /Count 11 >>";
  }
  return WritePdf(Dir, Name, Objects);
}

// The titles of File's outline as qpdf reads it, in order, joined by ", ".
std::string OutlineTitles(const std::string& File) {
  const std::string Json = Capture(Tool("qpdf") + " --json=2 --json-key=outlines " + Quote(File));
  std::string R;
  for (size_t At = Json.find("\"title\": \""); At != std::string::npos;
       At = Json.find("\"title\": \"", At + 1)) {
    const size_t From = At + 10;
    R += (R.empty() ? "" : ", ") + Json.substr(From, Json.find('"', From) - From);
  }
  return R;
}

// Remove Pages that leaves one or two pages of eleven, from a page tree of one node and from
// one of nested nodes, of a file without a signature and of files the program signed (once
// on page 1, twice with the widgets on pages 2 and 4): the written file holds just the pages
// left, their bookmarks and every signature, each valid and listed once. The outline reaches
// the pages left before the page tree does, so an update that rewrote only the pages it
// reached first would leave the tree listing all eleven.
TEST_F(BatchSignedEdits, RemovalsThatLeaveOneOrTwoPagesKeepJustThosePages) {
  struct TInput {
    std::string Path;
    size_t Signatures;
  };
  std::vector<TInput> Inputs;
  for (bool Nested : {false, true}) {
    const std::string Tree = Nested ? "nested" : "flat";
    const std::string Plain = MakeBookmarkedPdf(In, Tree + ".pdf", Nested);
    Inputs.push_back({Plain, 0});
    Inputs.push_back({SignCopy(Plain, Tree + "_signed.pdf"), 1});
    // Signed twice, on pages 2 and 4, the second signature an update over the first.
    std::string From = Plain;
    for (int Page : {2, 4}) {
      const std::string To = In / (Tree + "_on" + std::to_string(Page) + ".pdf");
      vellumo::TkvPDFDocument D;
      ASSERT_TRUE(D.LoadFromFile(From, ""));
      D.AddSignature(Cert->Pfx, "secret", vellumo::Now(), u"", u"approved", u"", u"", Page,
                     "Sig" + std::to_string(Page), true);
      D.SaveToFile(To, Page == 4, false);
      From = To;
    }
    ASSERT_EQ(ValidSignatures(From), 2u);
    Inputs.push_back({From, 2});
  }
  struct TCase {
    const char* Remove;
    const char* Text;       // pdftotext of what is left
    const char* Bookmarks;  // the outline left
  };
  const TCase Cases[] = {
      {"2-11", "Page 1\n\n\f", "Bookmark 1"},
      {"1-10", "Page 11\n\n\f", "Bookmark 11"},
      {"2-10", "Page 1\n\n\fPage 11\n\n\f", "Bookmark 1, Bookmark 11"},
      {"1,3-11", "Page 2\n\n\f", "Bookmark 2"},
  };
  Options.Page = pgRemovePages;
  for (const TInput& I : Inputs) {
    ASSERT_EQ(PdfInfoField(I.Path, "Pages"), "11") << I.Path;
    for (const TCase& C : Cases) {
      SCOPED_TRACE(I.Path + " less " + C.Remove);
      Clear();
      Options.RemovePages = C.Remove;
      ASSERT_TRUE(Run->Run({I.Path}, Options)) << Host.Text();
      EXPECT_EQ(Count(Host.Text(), "Processing file... Done.\n"), 1u) << Host.Text();
      const std::string F = Out + "/new_" + fs::path(I.Path).filename().string();
      EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(F)));
      const std::string Left = std::to_string(std::count(C.Text, C.Text + strlen(C.Text), '\f'));
      EXPECT_EQ(PdfInfoField(F, "Pages"), Left);
      EXPECT_EQ(Capture(Tool("qpdf") + " --show-npages " + Quote(F)), Left + "\n");
      EXPECT_EQ(Capture(Tool("pdftotext") + " " + Quote(F) + " -"), C.Text);
      EXPECT_EQ(OutlineTitles(F), C.Bookmarks);
      size_t Found = 0;
      EXPECT_EQ(ValidSignatures(F, &Found), I.Signatures);
      EXPECT_EQ(Found, I.Signatures);
      if (I.Signatures > 0) {
        const std::string Before = FileText(I.Path), After = FileText(F);
        ASSERT_GT(After.size(), Before.size());
        EXPECT_EQ(After.compare(0, Before.size(), Before), 0);
      }
    }
  }
}

std::string Packet(const std::string& Body) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
         Body +
         "\n<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Annual report</rdf:li></rdf:Alt>"
         "</dc:title></rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Encrypt of a PDF/A file: the XMP of the encrypted output (read with its password) holds
// no PDF/A identification, whether the packet gives it as elements, as attributes or under
// another prefix, and keeps everything else; the log says so. A packet without one is
// written as it was, and that input is plainly done.
TEST_F(BatchSignedEdits, EncryptDropsThePdfaIdentification) {
  const std::string Id = "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";
  struct TCase {
    const char* Name;
    std::string Body, Expected;
  };
  const TCase Cases[] = {
      {"elements.pdf",
       "<rdf:Description rdf:about=\"\" " + Id +
           "><pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
           "</rdf:Description>",
       "<rdf:Description rdf:about=\"\" " + Id + "></rdf:Description>"},
      {"attributes.pdf",
       "<rdf:Description rdf:about=\"\" " + Id + " pdfaid:part=\"2\"\n pdfaid:conformance='U'/>",
       "<rdf:Description rdf:about=\"\" " + Id + "\n/>"},
      {"prefix.pdf",
       "<rdf:Description rdf:about=\"\" xmlns:id=\"http://www.aiim.org/pdfa/ns/id/\">"
       "<id:part>1</id:part>\n<id:amd>2005</id:amd><id:conformance>A</id:conformance>"
       "<id:partial>kept</id:partial></rdf:Description>",
       "<rdf:Description rdf:about=\"\" xmlns:id=\"http://www.aiim.org/pdfa/ns/id/\">\n"
       "<id:partial>kept</id:partial></rdf:Description>"},
      {"none.pdf", "<rdf:Description rdf:about=\"\"/>", "<rdf:Description rdf:about=\"\"/>"},
  };
  Options.Page = pgEncrypt;
  Options.OwnerPassword = "owner";
  Options.UserPassword = "user";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Clear();
    const std::string Input = MakePdfWithXmp(In, C.Name, Packet(C.Body));
    ASSERT_TRUE(Run->Run({Input}, Options)) << Host.Text();
    const std::string F = Out + "/new_" + C.Name;
    EXPECT_NE(
        Capture(Tool("qpdf") + " --password=user --show-encryption " + Quote(F)).find("R = 3"),
        std::string::npos);
    // The packet as a reader shows it, whole.
    const std::string Meta = Capture(Tool("pdfinfo") + " -upw user -meta " + Quote(F));
    EXPECT_NE(Meta.find(Packet(C.Expected)), std::string::npos) << Meta;
    EXPECT_EQ(Meta.find("pdfaid:"), std::string::npos) << Meta;
    const std::string Log = Host.Text();
    const bool Claimed = C.Body != C.Expected;
    EXPECT_EQ(Count(Log, std::string("Warning: The PDF/A identification of ") + C.Name +
                             " is removed: an encrypted file cannot conform to PDF/A.\n"),
              Claimed ? 1u : 0u)
        << Log;
    EXPECT_EQ(Count(Log, "Processing file... Done.\n"), Claimed ? 0u : 1u) << Log;
  }
}

// What an XML reader finds in the XMP of a file (read with qpdf, the password given): the
// packet's encoding (from its byte-order mark or its zero bytes), every element and
// attribute of the PDF/A identification namespace ("claim"), the title, and every element
// named "part" of another namespace ("kept").
const char* const kXmpReport = R"PY(
import base64, json, sys, xml.etree.ElementTree as ET
j = json.load(open(sys.argv[1]))
objs = j['qpdf'][1]
root = objs['obj:' + objs['trailer']['value']['/Root']]['value']
data = base64.b64decode(objs['obj:' + root['/Metadata']]['stream']['data'])
if data[:4] in (b'\x00\x00\xfe\xff', b'\xff\xfe\x00\x00'): bom = 'bom'
elif data[:2] in (b'\xfe\xff', b'\xff\xfe'): bom = 'bom'
else: bom = 'no bom'
if data[:4] == b'\x00\x00\xfe\xff' or data[:3] == b'\x00\x00\x00': enc = 'utf-32-be'
elif data[:4] == b'\xff\xfe\x00\x00' or (data[0] != 0 and data[1:4] == b'\x00\x00\x00'): enc = 'utf-32-le'
elif data[:2] == b'\xfe\xff' or (data[0] == 0 and data[1] != 0): enc = 'utf-16-be'
elif data[:2] == b'\xff\xfe' or (data[0] != 0 and data[1] == 0): enc = 'utf-16-le'
else: enc = 'utf-8'
text = data.decode(enc)
if text.startswith('\ufeff'): text = text[1:]
print(enc, bom if enc != 'utf-8' else '')
ns = '{http://www.aiim.org/pdfa/ns/id/}'
for e in ET.fromstring(text).iter():
    if e.tag.startswith(ns): print('claim', e.tag[len(ns):], (e.text or '').strip())
    for a, v in e.attrib.items():
        if a.startswith(ns): print('claim', a[len(ns):], v)
    if e.tag == '{http://purl.org/dc/elements/1.1/}title': print('title', ''.join(e.itertext()))
    if e.tag.endswith('}part') and not e.tag.startswith(ns): print('kept', e.tag, e.text)
)PY";

std::string XmpReport(const TTempDir& Dir, const std::string& File, const std::string& Password) {
  const std::string Script = Dir / "xmp.py";
  WriteFileBytes(Script, std::vector<uint8_t>(kXmpReport, kXmpReport + std::strlen(kXmpReport)));
  return Capture(Tool("qpdf") + (Password.empty() ? "" : " --password=" + Password) +
                 " --json=2 --json-stream-data=inline --decode-level=generalized " + Quote(File) +
                 " " + Quote(Dir / "x.json") + " && python3 " + Quote(Script) + " " +
                 Quote(Dir / "x.json") + " 2>&1");
}

// The text in UTF-16, big- or little-endian, with or without a byte-order mark.
std::string Utf16(const std::string& Ascii, bool BigEndian, bool Bom) {
  std::string R;
  auto Unit = [&](unsigned C) {
    R += static_cast<char>(BigEndian ? C >> 8 : C & 0xFF);
    R += static_cast<char>(BigEndian ? C & 0xFF : C >> 8);
  };
  if (Bom) Unit(0xFEFF);
  for (size_t I = 0; I < Ascii.size(); ++I) {
    // The header's begin attribute holds the byte-order mark as a character.
    if (Ascii.compare(I, 3, "\xEF\xBB\xBF") == 0) {
      Unit(0xFEFF);
      I += 2;
    } else {
      Unit(static_cast<unsigned char>(Ascii[I]));
    }
  }
  return R;
}

// The text in UTF-32, big- or little-endian, with a byte-order mark.
std::string Utf32(const std::string& Ascii, bool BigEndian) {
  const std::string Wide = Utf16(Ascii, true, true);
  std::string R;
  for (size_t I = 0; I + 1 < Wide.size(); I += 2) {
    const std::string Unit = {'\0', '\0', Wide[I], Wide[I + 1]};
    R += BigEndian ? Unit : std::string(Unit.rbegin(), Unit.rend());
  }
  return R;
}

// Encrypt of a PDF/A file whose identification is written in another legal XMP form: in
// the default namespace (declared on the property or on its description), in a UTF-16
// or UTF-32 packet (either byte order, with or without a byte-order mark) or under a namespace name
// written with character references. The decrypted output's XMP, read by an XML reader,
// holds no identification, still reads as the same encoding, keeps its title and the
// "part" elements of other namespaces (one under a prefix that an inner element binds
// elsewhere); the log says the claim was removed.
TEST_F(BatchSignedEdits, EncryptDropsThePdfaIdentificationInEveryLegalForm) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not found";
  const std::string IdNs = "http://www.aiim.org/pdfa/ns/id/";
  const std::string Other =
      "<part xmlns=\"http://ns.example.com/parts/\">kept</part>"
      "<pdfaid:part xmlns:pdfaid=\"http://ns.example.com/other/\">also kept</pdfaid:part>";
  const std::string Prefixed = "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"" + IdNs +
                               "\"><pdfaid:part>2</pdfaid:part><pdfaid:conformance>B"
                               "</pdfaid:conformance>" +
                               Other + "</rdf:Description>";
  const std::string Attributes = "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"" + IdNs +
                                 "\" pdfaid:part=\"3\" pdfaid:conformance=\"U\">" + Other +
                                 "</rdf:Description>";
  struct TCase {
    const char* Name;
    std::string Packet;
    const char* Encoding;
  };
  const TCase Cases[] = {
      {"default.pdf",
       Packet("<rdf:Description rdf:about=\"\"><part xmlns=\"" + IdNs +
              "\">1</part>\n<conformance xmlns=\"" + IdNs + "\">B</conformance>" + Other +
              "</rdf:Description>"),
       "utf-8 "},
      {"default_scope.pdf",
       Packet("<rdf:Description rdf:about=\"\" xmlns=\"" + IdNs +
              "\"><part>2</part><amd>2005</amd><rev>2020</rev>" + Other + "</rdf:Description>"),
       "utf-8 "},
      {"utf16be_bom.pdf", Utf16(Packet(Prefixed), true, true), "utf-16-be bom"},
      {"utf16le_bom.pdf", Utf16(Packet(Prefixed), false, true), "utf-16-le bom"},
      {"utf16be.pdf", Utf16(Packet(Attributes), true, false), "utf-16-be no bom"},
      {"utf16le.pdf", Utf16(Packet(Attributes), false, false), "utf-16-le no bom"},
      {"utf32be_bom.pdf", Utf32(Packet(Prefixed), true), "utf-32-be bom"},
      {"utf32le_bom.pdf", Utf32(Packet(Attributes), false), "utf-32-le bom"},
      {"references.pdf",
       Packet("<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http:&#47;&#47;www.aiim.org/"
              "pdfa&#x2F;ns/id/\"><pdfaid:part>1</pdfaid:part></rdf:Description>"
              "<rdf:Description rdf:about=\"\" xmlns:id=\"http&#58;//www&#46;aiim&#x2e;org/"
              "pdfa/ns/id/\" id:conformance=\"A\">" +
              Other + "</rdf:Description>"),
       "utf-8 "},
  };
  Options.Page = pgEncrypt;
  Options.OwnerPassword = "owner";
  Options.UserPassword = "user";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Clear();
    const std::string Input = MakePdfWithXmp(In, C.Name, C.Packet);
    // The fixture makes the claim, as a reader reads it.
    const std::string Before = XmpReport(In, Input, "");
    EXPECT_NE(Before.find("claim part "), std::string::npos) << Before;
    ASSERT_TRUE(Run->Run({Input}, Options)) << Host.Text();
    const std::string F = Out + "/new_" + C.Name;
    const std::string Decrypted = In / "decrypted.pdf";
    ASSERT_TRUE(
        RunQuiet(Tool("qpdf") + " --password=user --decrypt " + Quote(F) + " " + Quote(Decrypted)));
    EXPECT_EQ(XmpReport(In, Decrypted, ""),
              std::string(C.Encoding) +
                  "\nkept {http://ns.example.com/parts/}part kept\n"
                  "kept {http://ns.example.com/other/}part also kept\n"
                  "title Annual report\n");
    const std::string Log = Host.Text();
    EXPECT_EQ(Count(Log, std::string("Warning: The PDF/A identification of ") + C.Name +
                             " is removed: an encrypted file cannot conform to PDF/A.\n"),
              1u)
        << Log;
  }
}

}  // namespace
