// Signing a document and validating signatures: files signed here pass
// pdfsig and `openssl cms -verify` and validate here; a file signed by
// another program validates here; a changed byte, a wrong password and
// hostile signature dictionaries end as they should.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDColorValue.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/sign/PDEnvelope.h"
#include "pdf/core/sign/PDSignature.h"
#include "pdf/core/sign/PDSignatureField.h"
#include "pdf/core/sign/SignTestSupport.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/page/forms/PDFieldText.h"
#include "platform/crypto/Signing.h"
#include "platform/rtl/DateTime.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

std::string Text(const std::vector<uint8_t>& B) { return std::string(B.begin(), B.end()); }

class DocumentSigning : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTool("openssl") || !HaveTool("pdfsig")) return;
    Dir = new TTempDir();
    Cert = new TTestCertificate(*Dir);
    fs::create_directories(*Dir / "render");
    // A two-page source with some text.
    WriteFileBytes(*Dir / "source.pdf",
                   [] {
                     const std::string Content = "BT /F1 24 Tf 72 720 Td (Signed page) Tj ET";
                     const std::string S = BuildPdf(
                         {"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                          "/Resources << /Font << /F1 5 0 R >> >> >>",
                          "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" +
                              Content + "\nendstream",
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
                     return std::vector<uint8_t>(S.begin(), S.end());
                   }());
  }
  static void TearDownTestSuite() {
    delete Cert;
    delete Dir;
    Cert = nullptr;
    Dir = nullptr;
  }
  void SetUp() override {
    if (!Dir) GTEST_SKIP() << "openssl or pdfsig is not installed";
  }

  // Signs In into Out; Position in top-down coordinates (all 0: invisible).
  static void Sign(const std::string& In, const std::string& Out, const std::string& Pfx,
                   const std::string& Password, bool Detached, TkvPDRect Position,
                   const std::string& Reason = "Approved (final)") {
    TkvPDDocument D;
    D.LoadDocument(In);
    TkvPDColorValue Bg;
    Bg.ColorSpace = DeviceRGB;
    Bg.Value[0] = 1;
    Bg.Value[1] = 1;
    Bg.Value[2] = 0.8;
    TDateTimeParts P;
    P.Year = 2026;
    P.Month = 12;
    P.Day = 12;
    P.Hour = 15;
    P.Minute = 4;
    P.Second = 5;
    TkvFont Font("Arial", 16, 0, 0);
    D.AddSignature(Pfx, Password, 1, Position, "", Reason, "Berlin \\ Mitte", "anna@example.org",
                   EncodeDateTime(P), TkvSigDisplayOptions::All(), Bg, &Font, Detached);
    TkvPDSaveFlags F;
    F.Full = true;
    D.SaveDocument(Out, F);
  }
  static TkvPDRect Invisible() { return TkvPDRect(0, 792, 0, 792); }
  static TkvPDRect Box() { return TkvPDRect(72, 200, 312, 300); }

  // What pdfsig says of a file.
  static std::string PdfSig(const std::string& File) {
    return Capture(Tool("pdfsig") + " -nocert " + Quote(File) + " 2>&1");
  }

  // The signature of a signed file passes `openssl cms -verify` against the
  // bytes of its ranges.
  static void ExpectOpensslAccepts(const std::string& File, bool Detached) {
    const std::vector<uint8_t> Bytes = ReadFileBytes(File);
    const TSignedParts P = ReadSignedParts(Bytes);
    ASSERT_TRUE(P.Found) << File;
    EXPECT_EQ(P.Range[0], 0);
    EXPECT_EQ(P.Range[2], P.Range[1] + 15002);
    EXPECT_EQ(P.Range[2] + P.Range[3], static_cast<int64_t>(Bytes.size()));
    const std::vector<uint8_t> Der = HexTextToDer(P.ContentsHex);
    ASSERT_FALSE(Der.empty());
    WriteFileBytes(File + ".p7", Der);
    const std::vector<uint8_t> Signed = SignedBytes(Bytes, P);
    WriteFileBytes(File + ".signed", Signed);
    const std::string Cmd = Tool("openssl") + " cms -verify -noverify -binary -inform DER -in " +
                            Quote(File + ".p7") + " -out " + Quote(File + ".out");
    if (Detached) {
      Shell(Cmd + " -content " + Quote(File + ".signed"));
    } else {
      // The encapsulated content is the SHA-1 digest of the ranges.
      Shell(Cmd);
      EXPECT_EQ(ReadFileBytes(File + ".out"), Sha1(Signed.data(), Signed.size()));
    }
  }

  static std::vector<uint8_t> HexTextToDer(const std::string& Hex) {
    std::vector<uint8_t> B;
    for (size_t I = 0; I + 1 < Hex.size(); I += 2)
      B.push_back(static_cast<uint8_t>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
    const size_t L = DerElementLength(B.data(), B.size());
    if (L == 0 || L > B.size()) return {};
    B.resize(L);
    return B;
  }

  // Our validation of every signature of a file.
  static std::vector<bool> OurValidation(const std::string& File) {
    TkvPDDocument D;
    D.LoadDocument(File);
    std::vector<bool> R;
    TkvPDSignatures* S = D.GetSignatures();
    for (int32_t I = 0; I < S->Count(); ++I) R.push_back(S->GetItem(I)->GetIsValid());
    return R;
  }

  static TTempDir* Dir;
  static TTestCertificate* Cert;
};

TTempDir* DocumentSigning::Dir = nullptr;
TTestCertificate* DocumentSigning::Cert = nullptr;

TEST_F(DocumentSigning, SignedFilesPassPdfsigOpensslAndOurValidation) {
  struct {
    const char* Name;
    bool Detached;
    bool Visible;
    bool Legacy;
  } Cases[] = {
      {"inv_detached", true, false, false},
      {"inv_sha1", false, false, false},
      {"vis_detached", true, true, false},
      {"vis_sha1_legacy", false, true, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Out = *Dir / (std::string(C.Name) + ".pdf");
    Sign(*Dir / "source.pdf", Out, C.Legacy ? Cert->LegacyPfx : Cert->Pfx,
         C.Legacy ? "old" : "secret", C.Detached, C.Visible ? Box() : Invisible());
    const std::string Report = PdfSig(Out);
    EXPECT_NE(Report.find("Signature is Valid"), std::string::npos) << Report;
    EXPECT_NE(Report.find("Total document signed"), std::string::npos) << Report;
    EXPECT_NE(Report.find(C.Detached ? "adbe.pkcs7.detached" : "adbe.pkcs7.sha1"),
              std::string::npos)
        << Report;
    EXPECT_NE(Report.find("Anna Example"), std::string::npos) << Report;
    ExpectOpensslAccepts(Out, C.Detached);
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
    EXPECT_EQ(OurValidation(Out), std::vector<bool>{true});

    // The signature as our reader sees it.
    TkvPDDocument D;
    D.LoadDocument(Out);
    EXPECT_TRUE(D.GetIsSigned());
    ASSERT_EQ(D.GetSignatures()->Count(), 1);
    TkvPDSignature* S = D.GetSignatures()->GetItem(0);
    EXPECT_EQ(S->GetReason(), "Approved (final)");
    EXPECT_EQ(S->GetLocation(), "Berlin \\ Mitte");
    EXPECT_EQ(S->GetSubFilter(), C.Detached ? sfPkcs7Detached : sfPkcs7Sha1);
    const TDateTimeParts P = DecodeDateTime(S->GetDateTime());
    EXPECT_EQ(P.Year * 10000 + P.Month * 100 + P.Day, 20261212);
    EXPECT_EQ(S->GetCertificate()->GetSigner(), "Anna Example <anna@example.org>");
    EXPECT_EQ(S->GetCertificate()->GetSubject(),
              "C=DE, O=Vellumo Test, CN=Anna Example, E=anna@example.org");
    EXPECT_FALSE(S->GetCertificate()->GetIsExpired());

    // A visible signature shows a pale yellow box with dark text where it was
    // put (72..312 x 200..300 from the top left, in points); an invisible one
    // leaves the page as it was.
    const std::vector<TRaster> Pages = RenderPages(Out, *Dir / "render", 72);
    ASSERT_EQ(Pages.size(), 2u);
    const TRaster& R = Pages[0];
    int Yellow = 0, Dark = 0, Box = 0;
    for (int Y = 200; Y < 300; ++Y)
      for (int X = 72; X < 312; ++X, ++Box) {
        const uint8_t* Px = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
        if (Px[0] > 235 && Px[1] > 235 && Px[2] > 184 && Px[2] < 224) ++Yellow;
        if (Px[0] < 100 && Px[1] < 100 && Px[2] < 100) ++Dark;
      }
    if (C.Visible) {
      EXPECT_GT(Yellow, Box * 6 / 10);
      EXPECT_GT(Dark, 100);
    } else {
      EXPECT_EQ(Yellow, 0);
      EXPECT_EQ(Dark, 0);
    }
  }
}

// One changed byte in either range makes the signature invalid, here and
// for pdfsig.
TEST_F(DocumentSigning, ChangedByteFailsValidation) {
  for (bool Detached : {true, false}) {
    const std::string Out = *Dir / (Detached ? "t_det.pdf" : "t_sha1.pdf");
    Sign(*Dir / "source.pdf", Out, Cert->Pfx, "secret", Detached, Invisible());
    std::vector<uint8_t> Bytes = ReadFileBytes(Out);
    const TSignedParts P = ReadSignedParts(Bytes);
    ASSERT_TRUE(P.Found);
    // A byte of the binary comment (first range) and of the producer text
    // (second range): the file still reads.
    const std::string S = Text(Bytes);
    for (size_t Where : {size_t(12), S.rfind("Quorlan")}) {
      ASSERT_NE(Where, std::string::npos);
      ASSERT_TRUE(static_cast<int64_t>(Where) < P.Range[1] || static_cast<int64_t>(Where) >= P.Range[2]);
      std::vector<uint8_t> Bad = Bytes;
      Bad[Where] ^= 0x01;
      const std::string File = *Dir / "tampered.pdf";
      WriteFileBytes(File, Bad);
      EXPECT_EQ(OurValidation(File), std::vector<bool>{false}) << Detached << " " << Where;
      EXPECT_EQ(PdfSig(File).find("Signature is Valid"), std::string::npos);
    }
  }
}

// A wrong password is reported at once and changes nothing.
TEST_F(DocumentSigning, WrongPasswordLeavesTheDocumentUnchanged) {
  for (bool Visible : {false, true}) {
    TkvPDDocument D;
    D.LoadDocument(*Dir / "source.pdf");
    const uint32_t Last = D.GetLastObjectNumber();
    TkvPDColorValue Bg;
    try {
      D.AddSignature(Cert->Pfx, "wrong", 1, Visible ? Box() : Invisible(), "Sig", "r", "l", "c", 0,
                     TkvSigDisplayOptions::All(), Bg, nullptr, true);
      ADD_FAILURE() << "no exception";
    } catch (const ExInvalidPassword& E) {
      EXPECT_STREQ(E.what(), "Invalid password!");
    }
    EXPECT_EQ(D.GetLastObjectNumber(), Last);
    EXPECT_FALSE(D.GetBaseDoc()->GetSignDoc());
    EXPECT_EQ(D.GetPageBaseObject(1)->LookUp("Annots"), nullptr);
    EXPECT_EQ(D.GetBaseDoc()->GetDocRoot()->LookUp("AcroForm"), nullptr);
    EXPECT_EQ(D.GetSignatureCount(), 0);
    // A missing file reads the same.
    EXPECT_THROW(D.AddSignature(*Dir / "none.pfx", "secret", 1, Invisible(), "Sig", "r", "l", "c",
                                0, TkvSigDisplayOptions::All(), Bg, nullptr, true),
                 ExInvalidPassword);
    TkvPDSaveFlags F;
    F.Full = true;
    D.SaveDocument(*Dir / "unsigned.pdf", F);
    EXPECT_EQ(Text(ReadFileBytes(*Dir / "unsigned.pdf")).find("/Sig"), std::string::npos);
  }
  // A page that does not exist.
  TkvPDDocument D;
  D.LoadDocument(*Dir / "source.pdf");
  TkvPDColorValue Bg;
  EXPECT_ANY_THROW(D.AddSignature(Cert->Pfx, "secret", 9, Invisible(), "Sig", "", "", "", 0,
                                  TkvSigDisplayOptions::All(), Bg, nullptr, true));
  EXPECT_FALSE(D.GetBaseDoc()->GetSignDoc());
}

// Signing a signed file appends an update; both signatures stay valid and the
// second covers the whole file.
TEST_F(DocumentSigning, SecondSignatureIsAnUpdate) {
  const std::string First = *Dir / "first.pdf";
  const std::string Second = *Dir / "second.pdf";
  Sign(*Dir / "source.pdf", First, Cert->Pfx, "secret", true, Invisible());
  Sign(First, Second, Cert->OpenPfx, "", false, Box(), "Second");
  const std::vector<uint8_t> A = ReadFileBytes(First), B = ReadFileBytes(Second);
  ASSERT_GT(B.size(), A.size());
  EXPECT_TRUE(std::equal(A.begin(), A.end(), B.begin()));
  EXPECT_EQ(OurValidation(Second), (std::vector<bool>{true, true}));
  const std::string Report = PdfSig(Second);
  EXPECT_NE(Report.find("Signature #2"), std::string::npos) << Report;
  size_t Valid = 0;
  for (size_t At = Report.find("Signature is Valid"); At != std::string::npos;
       At = Report.find("Signature is Valid", At + 1))
    ++Valid;
  EXPECT_EQ(Valid, 2u) << Report;
  TkvPDDocument D;
  D.LoadDocument(Second);
  ASSERT_EQ(D.GetSignatureCount(), 2);
  EXPECT_EQ(D.GetSignatureFields()->GetItem(1)->GetFieldName(), "Signature_1");
}

// A signed document written whole: no signature can cover bytes written anew, so the file
// carries none. Each field stays, without a value (pdfsig validates nothing, our reader
// lists the fields and no signature), and the catalog loses the validation data that named
// the values. The same document written as an update keeps both signatures.
TEST_F(DocumentSigning, AWholeSaveWritesTheFieldsEmpty) {
  const std::string First = *Dir / "whole-first.pdf", Second = *Dir / "whole-second.pdf";
  Sign(*Dir / "source.pdf", First, Cert->Pfx, "secret", true, Invisible());
  Sign(First, Second, Cert->OpenPfx, "", false, Box(), "Second");
  for (bool Update : {false, true}) {
    SCOPED_TRACE(Update ? "update" : "whole");
    const std::string Out = *Dir / (Update ? "whole-update.pdf" : "whole-rewrite.pdf");
    {
      TkvPDDocument D;
      D.LoadDocument(Second);
      TkvPDDictionary* Root = D.GetBaseDoc()->GetDocRoot();
      auto Dss = std::make_unique<TkvPDDictionary>(D.GetBaseDoc());
      Dss->Add("Certs", std::make_unique<TkvPDArray>(D.GetBaseDoc()));
      Root->Add("DSS", std::move(Dss));
      Root->SetIsChanged(true);
      TkvPDSaveFlags F;
      F.Incremental = Update;
      F.Full = !Update;
      D.SaveDocument(Out, F);
    }
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
    const std::string Report = PdfSig(Out);
    size_t Validations = 0;
    for (size_t At = Report.find("Signature Validation"); At != std::string::npos;
         At = Report.find("Signature Validation", At + 1))
      ++Validations;
    EXPECT_EQ(Validations, Update ? 2u : 0u) << Report;
    EXPECT_EQ(Report.find("Error"), std::string::npos) << Report;
    EXPECT_EQ(OurValidation(Out), Update ? (std::vector<bool>{true, true}) : std::vector<bool>{});
    TkvPDDocument R;
    R.LoadDocument(Out);
    EXPECT_EQ(R.GetSignatureCount(), 2);
    EXPECT_EQ(R.GetIsSigned(), Update);
    EXPECT_EQ(R.GetBaseDoc()->GetDocRoot()->LookUp("DSS") != nullptr, Update);
  }
}

// Removing the page that holds both signatures' widgets keeps the signatures in the form
// (a later save, or a caller asking whether the document is signed, still finds them):
// appended as an update, both still verify over the revisions they signed, which keep the
// page, and neither covers the whole file.
TEST_F(DocumentSigning, RemovingTheWidgetsPageKeepsTheSignatures) {
  const std::string First = *Dir / "gone-first.pdf", Second = *Dir / "gone-second.pdf";
  const std::string Out = *Dir / "gone-removed.pdf";
  Sign(*Dir / "source.pdf", First, Cert->Pfx, "secret", true, Invisible());
  Sign(First, Second, Cert->OpenPfx, "", false, Box(), "Second");
  {
    TkvPDDocument D;
    D.LoadDocument(Second);
    D.RemovePages({1});
    ASSERT_EQ(D.PageCount(), 1);
    // The form still lists them, on no page now.
    EXPECT_TRUE(kvHasSignedField(*D.GetBaseDoc()));
    TkvPDSaveFlags F;
    F.Incremental = true;
    D.SaveDocument(Out, F);
  }
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
  const std::string Report = PdfSig(Out);
  size_t Valid = 0, Partial = 0;
  for (size_t At = Report.find("Signature is Valid"); At != std::string::npos;
       At = Report.find("Signature is Valid", At + 1))
    ++Valid;
  for (size_t At = Report.find("Not total document signed"); At != std::string::npos;
       At = Report.find("Not total document signed", At + 1))
    ++Partial;
  EXPECT_EQ(Valid, 2u) << Report;
  EXPECT_EQ(Partial, 2u) << Report;
  const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(Out));
  const size_t At = Info.find("Pages:");
  ASSERT_NE(At, std::string::npos) << Info;
  EXPECT_EQ(std::stoi(Info.substr(At + 6)), 1) << Info;
}

// The signature fields of the AcroForm walk: the form layer gives a
// TkvPDSignatureField for every /FT /Sig field, whose signature validates in
// a file signed here and in one signed by another program; a field got from
// the walk and filled is signed at the next save.
TEST_F(DocumentSigning, AcroFormWalkGivesSignatureFields) {
  const std::string Ours = *Dir / "walk_ours.pdf";
  Sign(*Dir / "source.pdf", Ours, Cert->Pfx, "secret", true, Box());
  std::string Foreign;
  if (HaveTool("pk12util") && HaveTool("certutil")) {
    const std::string Nss = *Dir / "walk_nss";
    fs::create_directories(Nss);
    Shell(Tool("certutil") + " -N -d " + Quote(Nss) + " --empty-password");
    Shell(Tool("pk12util") + " -i " + Quote(Cert->Pfx) + " -d " + Quote(Nss) + " -W secret");
    Foreign = *Dir / "walk_foreign.pdf";
    Shell(Tool("pdfsig") + " -nssdir " + Quote(Nss) + " -add-signature -nick anna " +
          "-new-signature-field-name Other " + Quote(*Dir / "source.pdf") + " " + Quote(Foreign));
  }
  // A form with an unsigned signature field beside a text field, on a page
  // turned by 90 degrees.
  const std::string Blank = *Dir / "walk_blank.pdf";
  {
    const std::string S = BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 /Annots [4 0 R 5 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Note) /V (x) /Rect [20 300 120 320] /P 3 0 "
         "R >>",
         "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /Rect [20 20 120 220] /P 3 0 R "
         "/MK << /R 90 >> >>"});
    WriteFileBytes(Blank, std::vector<uint8_t>(S.begin(), S.end()));
  }
  const std::string Filled = *Dir / "walk_filled.pdf";
  struct {
    const char* Name;
    std::string File;
    const char* FieldName;
    bool Signed;  // the file carries the signature already
    bool Fill;    // fill the walk's field and save
  } Cases[] = {
      {"ours", Ours, "Signature", true, false},
      {"foreign", Foreign, "Other", true, false},
      {"blank", Blank, "Approval", false, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.File.empty()) continue;  // libnss3-tools missing
    TkvPDDocument D;
    D.LoadDocument(C.File);
    std::vector<TkvPDSignatureField*> Sigs;
    for (TkvPDFormField* F : D.GetCatalog()->GetForm()->GetFormFields()) {
      if (F->GetFormFieldType() != ftSignature) continue;
      auto* S = dynamic_cast<TkvPDSignatureField*>(F);
      ASSERT_NE(S, nullptr) << F->GetFullQualifiedName();
      Sigs.push_back(S);
    }
    ASSERT_EQ(Sigs.size(), 1u);
    TkvPDSignatureField* F = Sigs[0];
    EXPECT_EQ(F->GetFullQualifiedName(), C.FieldName);
    // The document's list hands out the same object.
    ASSERT_EQ(D.GetSignatureFields()->Count(), 1);
    EXPECT_EQ(D.GetSignatureFields()->GetItem(0), F);
    if (C.Signed) {
      ASSERT_NE(F->GetSignature(), nullptr);
      EXPECT_TRUE(F->GetSignature()->GetIsValid());
      EXPECT_EQ(F->GetSignature()->GetCertificate()->GetSigner(),
                "Anna Example <anna@example.org>");
    } else {
      EXPECT_EQ(F->GetSignature(), nullptr);
    }
    if (!C.Fill) continue;
    // A wrong password leaves the field as it was.
    EXPECT_THROW(F->Fill(Cert->Pfx, "wrong", "Checked (twice)", "Berlin", "", false),
                 ExInvalidPassword);
    EXPECT_EQ(F->GetSignature(), nullptr);
    EXPECT_EQ(F->GetDict()->LookUp("V"), nullptr);
    EXPECT_EQ(F->GetDict()->LookUp("AP"), nullptr);
    F->Fill(Cert->Pfx, "secret", "Checked (twice)", "Berlin", "", false);
    TkvPDSaveFlags Flags;
    Flags.Full = true;
    D.SaveDocument(Filled, Flags);
    const std::string Report = PdfSig(Filled);
    EXPECT_NE(Report.find("Signature is Valid"), std::string::npos) << Report;
    EXPECT_NE(Report.find("Signature Field Name: Approval"), std::string::npos) << Report;
    EXPECT_NE(Report.find("adbe.pkcs7.sha1"), std::string::npos) << Report;
    ExpectOpensslAccepts(Filled, false);
    EXPECT_EQ(OurValidation(Filled), std::vector<bool>{true});
    // The appearance sits in the field's box on the turned page: a box 100
    // wide and 200 high on the page shows as 200 wide and 100 high, its
    // content laid out upright in [0 0 200 100].
    TkvPDDocument R;
    R.LoadDocument(Filled);
    auto* G = dynamic_cast<TkvPDSignatureField*>(R.GetCatalog()->GetForm()->GetFormFields().at(1));
    ASSERT_NE(G, nullptr);
    TkvPDBaseObject* AP = G->GetDict()->LookUp("AP");
    ASSERT_TRUE(AP && AP->IsDict());
    TkvPDBaseObject* N = static_cast<TkvPDDictionary*>(AP)->LookUp("N");
    ASSERT_TRUE(N && N->IsStream());
    TkvPDBaseObject* BBox = static_cast<TkvPDStream*>(N)->GetDict()->LookUp("BBox");
    ASSERT_TRUE(BBox && BBox->IsArray());
    bool Found = false;
    EXPECT_NEAR(kvNumber(static_cast<TkvPDArray*>(BBox)->Get(2), Found), 200, 0.01);
    EXPECT_NEAR(kvNumber(static_cast<TkvPDArray*>(BBox)->Get(3), Found), 100, 0.01);
    EXPECT_TRUE(G->GetSignature() && G->GetSignature()->GetIsValid());
  }
}

// A signature made by another program (pdfsig with an NSS database) validates
// here, and our check fails it once a byte changes.
TEST_F(DocumentSigning, ForeignSignatureValidates) {
  if (!HaveTool("pk12util") || !HaveTool("certutil")) GTEST_SKIP() << "libnss3-tools missing";
  const std::string Nss = *Dir / "nss";
  fs::create_directories(Nss);
  Shell(Tool("certutil") + " -N -d " + Quote(Nss) + " --empty-password");
  Shell(Tool("pk12util") + " -i " + Quote(Cert->Pfx) + " -d " + Quote(Nss) + " -W secret");
  const std::string Out = *Dir / "foreign.pdf";
  Shell(Tool("pdfsig") + " -nssdir " + Quote(Nss) + " -add-signature -nick anna " +
        "-new-signature-field-name Other " + Quote(*Dir / "source.pdf") + " " + Quote(Out));
  EXPECT_EQ(OurValidation(Out), std::vector<bool>{true});
  TkvPDDocument D;
  D.LoadDocument(Out);
  ASSERT_EQ(D.GetSignatures()->Count(), 1);
  EXPECT_EQ(D.GetSignatures()->GetItem(0)->GetCertificate()->GetSigner(),
            "Anna Example <anna@example.org>");
  std::vector<uint8_t> Bad = ReadFileBytes(Out);
  const size_t At = Text(Bad).find("/MediaBox");
  ASSERT_NE(At, std::string::npos);
  Bad[At + 1] ^= 0x20;  // "/mediaBox": the page loses its box, the file still reads
  WriteFileBytes(*Dir / "foreign_bad.pdf", Bad);
  EXPECT_EQ(OurValidation(*Dir / "foreign_bad.pdf"), std::vector<bool>{false});
}

// Signature dictionaries made to hurt: ranges outside the file, negative,
// overlapping or not numbers, /Contents cut short or not DER, a digest that
// only matches in part. Each ends in an invalid signature, quickly.
TEST_F(DocumentSigning, HostileSignaturesEndCleanly) {
  const std::string Good = *Dir / "good_sha1.pdf";
  Sign(*Dir / "source.pdf", Good, Cert->Pfx, "secret", false, Invisible());
  const TSignedParts P = ReadSignedParts(ReadFileBytes(Good));
  ASSERT_TRUE(P.Found);
  const std::string Der = P.ContentsHex.substr(0, P.ContentsHex.find_last_not_of('0') + 2);

  auto Make = [](const std::string& ByteRange, const std::string& Contents,
                 const std::string& SubFilter) {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
                     "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S) /Rect [0 0 0 0] /V 5 0 R "
                     "/P 3 0 R >>",
                     "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + SubFilter +
                         " /ByteRange " + ByteRange + " /Contents " + Contents + " >>"});
  };
  const std::string Junk = "<" + std::string(400, 'A') + ">";
  struct {
    const char* Name;
    std::string ByteRange, Contents, SubFilter;
  } Cases[] = {
      {"huge", "[0 10 20 9223372036854775000]", "<" + Der + ">", "adbe.pkcs7.detached"},
      {"past end", "[0 10 20 100000]", "<" + Der + ">", "adbe.pkcs7.detached"},
      {"negative", "[0 -10 20 30]", "<" + Der + ">", "adbe.pkcs7.detached"},
      {"negative start", "[-5 10 20 30]", "<" + Der + ">", "adbe.pkcs7.sha1"},
      {"overlapping", "[0 100 50 30]", "<" + Der + ">", "adbe.pkcs7.detached"},
      {"not numbers", "[0 (a) 20 30]", "<" + Der + ">", "adbe.pkcs7.detached"},
      {"three numbers", "[0 10 20]", "<" + Der + ">", "adbe.pkcs7.detached"},
      {"reals", "[0 10.5 20 30]", "<" + Der + ">", "adbe.pkcs7.detached"},
      {"truncated", "[0 10 20 30]", "<" + Der.substr(0, Der.size() / 2) + ">",
       "adbe.pkcs7.detached"},
      {"truncated sha1", "[0 10 20 30]", "<" + Der.substr(0, 200) + ">", "adbe.pkcs7.sha1"},
      {"junk", "[0 10 20 30]", Junk, "adbe.pkcs7.detached"},
      {"junk sequence", "[0 10 20 30]", "<3084FFFFFFFF" + std::string(200, '1') + ">",
       "adbe.pkcs7.sha1"},
      {"empty", "[0 10 20 30]", "<>", "adbe.pkcs7.detached"},
      {"literal junk", "[0 10 20 30]", "(\\000\\001 junk)", "adbe.pkcs7.sha1"},
      {"x509", "[0 10 20 30]", "<" + Der + ">", "adbe.x509.rsa_sha1"},
      // A real signature whose ranges name other bytes.
      {"moved ranges", "[0 10 20 30]", "<" + Der + ">", "adbe.pkcs7.sha1"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = *Dir / "hostile.pdf";
    const std::string S = Make(C.ByteRange, C.Contents, C.SubFilter);
    WriteFileBytes(File, std::vector<uint8_t>(S.begin(), S.end()));
    EXPECT_EQ(OurValidation(File), std::vector<bool>{false});
  }
}

// adbe.pkcs7.sha1 checks the whole 20-byte digest: an encapsulated content
// that holds only the digest's first bytes, or the digest and more, fails.
TEST_F(DocumentSigning, Sha1DigestMustMatchWhole) {
  auto Id = ImportPfxFile(Cert->Pfx, "secret");
  ASSERT_TRUE(Id);
  const std::string Body = "%PDF-1.4\nsigned bytes of a file\n";
  // The ranges cover the whole file but the hole; the hole is after Body.
  const std::vector<uint8_t> Digest = Sha1(Body.data(), Body.size());
  for (size_t Keep : {size_t(1), size_t(19), size_t(21)}) {
    std::vector<uint8_t> Content(Digest.begin(), Digest.end());
    Content.resize(Keep, 0x55);
    TCmsSignOptions O;
    const std::vector<uint8_t> Sig = CmsSign(*Id, Content.data(), Content.size(), O);
    TkvPDSignature S;
    S.SetSubFilter(sfPkcs7Sha1);
    S.SetContents(BufferToHex(Sig.data(), static_cast<int32_t>(Sig.size())) + std::string(64, '0'));
    TMemoryStream File;
    File.WriteString(Body + "<hole>");
    S.SetByteOffset(1, 0);
    S.SetByteOffset(2, static_cast<int64_t>(Body.size()));
    S.SetByteOffset(3, static_cast<int64_t>(Body.size() + 6));
    S.SetByteOffset(4, 0);
    S.Validate(File);
    EXPECT_FALSE(S.GetIsValid()) << Keep;
  }
  // The exact digest passes.
  TCmsSignOptions O;
  const std::vector<uint8_t> Sig = CmsSign(*Id, Digest.data(), Digest.size(), O);
  TkvPDSignature S;
  S.SetContents(BufferToHex(Sig.data(), static_cast<int32_t>(Sig.size())) + "0000");
  TMemoryStream File;
  File.WriteString(Body + "<hole>");
  S.SetByteOffset(1, 0);
  S.SetByteOffset(2, static_cast<int64_t>(Body.size()));
  S.SetByteOffset(3, static_cast<int64_t>(Body.size() + 6));
  S.SetByteOffset(4, 0);
  S.Validate(File);
  EXPECT_TRUE(S.GetIsValid());
}

}  // namespace
