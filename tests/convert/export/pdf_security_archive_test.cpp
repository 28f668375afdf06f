// The framework's PDF engine with the shared writer's second half: RC4 encryption with its
// permissions read back by qpdf, and PDF/A documents with their metadata, output intent,
// identifier and twelve attachments.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/export/kvmPDFEngine.h"
#include "export/ExportTestSupport.h"
#include "support/PageRender.h"

namespace vellumo::kvconv::kvmexport {
namespace {

using namespace vellumo::kvexport::testing;
using kvexport::muPixels;

// Settings go in before BeginDoc, Draw runs on the first page, and the file is read only after
// EndDoc has finished it. FileName is given without an extension, while the result is found under
// Path + ".pdf". A caller sets encryption, signature or PDF version on E before calling this.
std::string Write(TkvPDFEngine& E, const std::string& Path,
                  const std::function<void(TkvPDFEngine&)>& Draw) {
  // The unit comes before SetPageSize so that 400 x 300 counts as pixels; at 0.75 points per pixel
  // the page is 300 x 225 points.
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  // A fixed time lets the signature test compare a known date. At noon UTC, a time zone shift of
  // less than twelve hours still leaves January 1.
  E.CreationTime = "D:20260101120000+00'00'";
  E.SetPageSize(400, 300);
  E.FileName = Path;
  E.BeginDoc();
  Draw(E);
  E.EndDoc();
  auto B = ReadFileBytes(Path + ".pdf");
  // The length comes from the iterators, so zero bytes in the binary file do not cut the string
  // short.
  return std::string(B.begin(), B.end());
}

// The text mixes ASCII, a Latin accent and a Cyrillic letter, so comparing extracted text also
// covers characters outside ASCII.
void Words(TkvPDFEngine& E) {
  E.Font.SetName("Arial");
  E.TextOut(20, 20, u"Secret words \u00E9\u0416");
}

// The rest of the line after the first occurrence of Key: "R = 3\n" with the key "R = " gives "3".
// An absent Key gives an empty string, which fails the comparisons below; without a line end the
// value runs to the end of Text.
std::string ValueAfter(const std::string& Text, const std::string& Key) {
  const size_t P = Text.find(Key);
  if (P == std::string::npos) return "";
  const size_t End = Text.find('\n', P);
  return Text.substr(P + Key.size(), End - P - Key.size());
}

TEST(FrameworkPdfSecurity, Rc4LevelsAndPermissionsReadBack) {
  const std::string Plain = ProcessTempPath("plain");
  {
    TkvPDFEngine E;
    Write(E, Plain, Words);
  }
  // The unencrypted document's extracted text is the reference for every decrypted copy, so the
  // check does not depend on how pdftotext lays out the words.
  const std::string Expected = PdfToText(Plain + ".pdf");
  ASSERT_NE(Expected.find("Secret words"), std::string::npos);
  // R, V and P are the values expected in the encryption dictionary. P is a signed 32-bit mask in
  // which reserved high bits stay set. With nothing allowed it is -64 for revision 2 and -3904 for
  // revision 3. Print adds 4, giving -3900; copy 16 and modify 8 turn -64 into -40; print 4, high
  // resolution 2048 and form filling 256 turn -3904 into -1596.
  const struct {
    vellumo::TkvPDFEncryptionLevel Level;
    const char* Owner;
    const char* User;
    TkvUserPermissions Permissions;
    bool Compress;
    int R, V, P;
  } Cases[] = {
      {e40bit, "owner", "user", TkvUserPermissions::All(), true, 2, 1, -4},
      {e128bit, "owner", "user", TkvUserPermissions::All(), true, 3, 2, -4},
      {e128bit, "owner", "", TkvUserPermissions{AllowPrint}, true, 3, 2, -3900},
      {e40bit, "o", "u", TkvUserPermissions{AllowCopy, AllowModify}, false, 2, 1, -40},
      {e128bit, "o", "u", TkvUserPermissions{AllowPrint, AllowHighResPrint, AllowFormFill}, false,
       3, 2, -1596},
  };
  int N = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(N);
    const std::string Path = ProcessTempPath("rc4_" + std::to_string(N++));
    TkvPDFEngine E;
    E.Encryption.Enabled = true;
    E.Encryption.Level = C.Level;
    E.Encryption.OwnerPassword = C.Owner;
    E.Encryption.UserPassword = C.User;
    E.Encryption.UserPermissions = C.Permissions;
    // Streams without a filter are encrypted all the same.
    E.Compression.Enabled = C.Compress;
    const std::string F = Write(E, Path, Words);
    EXPECT_EQ(F.find("Secret"), std::string::npos);
    const std::string File = Path + ".pdf";
    // The third case has an empty user password, so its owner password opens the file here; the
    // loop below still tries the empty one.
    const std::string Open = *C.User ? C.User : C.Owner;
    const std::string Show =
        Shell(Tool("qpdf") + " --show-encryption --password=" + Quote(Open) + " " + Quote(File));
    // The whole rest of the line is compared, so -4 cannot pass for -40. V is looked up in the
    // JSON output instead.
    EXPECT_EQ(ValueAfter(Show, "R = "), std::to_string(C.R)) << Show;
    EXPECT_EQ(ValueAfter(Show, "P = "), std::to_string(C.P)) << Show;
    const std::string Json = Shell(
        Tool("qpdf") + " --json --json-key=encrypt --password=" + Quote(Open) + " " + Quote(File));
    EXPECT_NE(Json.find("\"V\": " + std::to_string(C.V)), std::string::npos) << Json;
    // Either password must open the file and lead to the same text. Both rounds write the same
    // output file, so each checks its copy before the next replaces it.
    for (const std::string& Password : {std::string(C.User), std::string(C.Owner)}) {
      const std::string Out = File + ".dec.pdf";
      int Status = 0;
      Capture(Tool("qpdf") + " --password=" + Quote(Password) + " --decrypt " + Quote(File) + " " +
                  Quote(Out) + " 2>&1",
              &Status);
      ASSERT_EQ(Status, 0) << "password " << Password;
      EXPECT_TRUE(QpdfCheck(Out));
      EXPECT_EQ(PdfToText(Out), Expected);
      // This reads the document information, so strings outside the page content must come through
      // decryption as well.
      EXPECT_NE(Shell(Tool("pdfinfo") + " " + Quote(Out)).find("Stavelo Vantis4.0.0.516"),
                std::string::npos);
    }
  }
}

// The guideline ID ends in "extended", unlike the BASIC level expected in the metadata, so a level
// copied from this file would fail the test.
const char* kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\" "
    "xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
    "12\">\n<rsm:SpecifiedExchangedDocumentContext><ram:"
    "GuidelineSpecifiedDocumentContextParameter><ram:ID>urn:ferd:CrossIndustryDocument:invoice:"
    "1p0:extended</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></"
    "rsm:SpecifiedExchangedDocumentContext>\n</rsm:CrossIndustryDocument>\n";

TEST(FrameworkPdfArchive, PdfALevelsMetadataAndTwelveAttachments) {
  TTempDir Dir;
  WriteFileBytes(Dir / "ZUGFeRD-invoice.xml",
                 std::vector<uint8_t>(kInvoice, kInvoice + std::strlen(kInvoice)));
  std::vector<std::string> Names = {"ZUGFeRD-invoice.xml"};
  // Sizes run from 137 to 507 bytes and the first byte equals I, so exchanged or truncated
  // attachments cannot compare equal.
  for (int I = 1; I <= 11; ++I) {
    const std::string Name = "part" + std::to_string(I) + ".bin";
    std::vector<uint8_t> Bytes(100 + I * 37);
    for (size_t K = 0; K < Bytes.size(); ++K) Bytes[K] = uint8_t(K * 7 + I);
    WriteFileBytes(Dir / Name, Bytes);
    Names.push_back(Name);
  }
  const struct {
    kvexport::TkvPDFVersion Version;
    int Part;
  } Cases[] = {{sPDFA_VER1B, 1}, {sPDFA_VER2B, 2}, {sPDFA_VER3B, 3}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Part);
    const std::string Path = ProcessTempPath("pdfa" + std::to_string(C.Part));
    TkvPDFEngine E;
    E.PDFVersion = C.Version;
    E.DocInfo.Author = u"Smith & Sons <Ltd>";
    E.DocInfo.Title = u"Rechnung \u00FC";
    E.OnErrorMessage = [](const std::string&) {};
    // The files are attached between BeginDoc and EndDoc at all three levels, including the two
    // expected to embed none.
    const std::string F = Write(E, Path, [&](TkvPDFEngine& En) {
      Words(En);
      for (const std::string& Name : Names) En.AttachFile(Dir / Name, Name, "About " + Name);
    });
    const std::string File = Path + ".pdf";
    std::string Check;
    EXPECT_TRUE(QpdfCheck(File, &Check)) << Check;
    // Seventeen bytes: ten for the version line with its CR LF, seven for the comment line whose
    // four bytes above 127 mark the file as binary.
    EXPECT_EQ(F.substr(0, 17), "%PDF-1.7\r\n%\xE2\xE3\xCF\xD3\r\n");
    // The search starts at the last trailer, so an identifier elsewhere in the file does not
    // count.
    EXPECT_NE(F.find("/ID [<", F.rfind("trailer")), std::string::npos);
    EXPECT_NE(F.find("/S/GTS_PDFA1"), std::string::npos);
    // The metadata: well formed, with the part, the author and the producer.
    const std::string Q = Uncompressed(File);
    const size_t Begin = Q.find("<?xpacket begin"), End = Q.find("<?xpacket end=\"w\"?>");
    ASSERT_NE(Begin, std::string::npos);
    ASSERT_NE(End, std::string::npos);
    // The end marker is 19 characters long; adding it keeps the closing instruction inside the
    // packet given to xmllint.
    const std::string Xmp = Q.substr(Begin, End + 19 - Begin);
    WriteFileBytes(Path + ".xmp", std::vector<uint8_t>(Xmp.begin(), Xmp.end()));
    int Status = 0;
    const std::string Lint =
        Capture(Tool("xmllint") + " --noout " + Quote(Path + ".xmp") + " 2>&1", &Status);
    EXPECT_EQ(Status, 0) << Lint;
    EXPECT_NE(Xmp.find("<pdfaid:part>" + std::to_string(C.Part) + "</pdfaid:part>"),
              std::string::npos);
    EXPECT_NE(Xmp.find("<pdf:Author>Smith &amp; Sons &lt;Ltd&gt;</pdf:Author>"), std::string::npos);
    EXPECT_NE(Xmp.find("<pdf:Producer>Stavelo Vantis4.0.0.516</pdf:Producer>"), std::string::npos);
    const std::string List = Shell(Tool("pdfdetach") + " -list " + Quote(File));
    if (C.Part != 3) {
      // PDF/A-1 and 2 embed no files.
      EXPECT_NE(List.find("0 embedded files"), std::string::npos) << List;
      EXPECT_EQ(Xmp.find("zf:ConformanceLevel"), std::string::npos);
      continue;
    }
    // The invoice's level is the fixed one, whatever the invoice says.
    EXPECT_NE(Xmp.find("zf:ConformanceLevel=\"BASIC\""), std::string::npos);
    EXPECT_NE(List.find("12 embedded files"), std::string::npos) << List;
    EXPECT_EQ(F.find("/Desc("), std::string::npos);  // attachments carry no description
    // A separate directory keeps the extracted files from overwriting the originals of the same
    // names they are compared with.
    const std::string Saved = Dir / "saved";
    std::filesystem::create_directories(Saved);
    Shell(Tool("pdfdetach") + " -saveall -o " + Quote(Saved) + " " + Quote(File));
    for (const std::string& Name : Names)
      EXPECT_EQ(ReadFileBytes(Saved + "/" + Name), ReadFileBytes(Dir / Name)) << Name;
  }
}

TEST(FrameworkPdfSecurity, SignaturesAreValidCoverTheFileAndCarryTheirTime) {
  if (!HaveTool("pdfsig") || !HaveTool("openssl")) GTEST_SKIP() << "pdfsig or openssl missing";
  const TPfx Small = MakePfx("fw_pfx2048", 2048, false);
  const TPfx Large = MakePfx("fw_pfx4096", 4096, true);
  // The cases hold pointers to Small and Large, which therefore have to outlive the loop.
  const struct {
    const char* Name;
    const TPfx* Pfx;
    bool Visible;
    bool Encrypt;
  } Cases[] = {{"visible2048", &Small, true, false},
               {"chain4096", &Large, false, false},
               {"encrypted", &Small, true, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = ProcessTempPath(std::string("fw_signed_") + C.Name);
    TkvPDFEngine E;
    E.DigitalSignature.Enabled = true;
    // P and S refer to the engine's own settings, so the assignments below take effect when Write
    // starts the document.
    kvexport::TkvFieldProperties& P = E.DigitalSignature.FieldProperties;
    P.Visible = C.Visible;
    P.FieldName = u"Approval";
    P.FieldBounds = {20, 60, 260, 160};
    P.FillColor = clYellow;
    kvexport::TkvSignature& S = E.DigitalSignature.SignatureProperties;
    S.Author = u"Vellumo Test Signer";
    S.Reason = u"Approved";
    S.CertFileName = C.Pfx->File;
    S.CertPassword = C.Pfx->Password;
    // No user password is set, so pdfsig and qpdf can open the encrypted file without one.
    if (C.Encrypt) {
      E.Encryption.Enabled = true;
      E.Encryption.OwnerPassword = "owner";
    }
    const std::string F = Write(E, Path, Words);
    const std::string File = Path + ".pdf";
    // A signature's byte range is two spans around the signature value. The first must start at
    // byte 0 and the second end at the file's last byte, so nothing appended later stays unsigned.
    const TByteRange R = ByteRangeOf(F);
    ASSERT_EQ(R.A, 0);
    EXPECT_EQ(R.D + R.C, static_cast<long long>(F.size()));
    const std::string Sig = Shell(Tool("pdfsig") + " " + Quote(File) + " 2>&1");
    EXPECT_NE(Sig.find("Signature is Valid"), std::string::npos) << Sig;
    EXPECT_NE(Sig.find("Total document signed"), std::string::npos) << Sig;
    // The signing time of /M: the document's time.
    EXPECT_NE(Sig.find("Signing Time: Jan 01 2026"), std::string::npos) << Sig;
    EXPECT_TRUE(QpdfCheck(File));
    if (C.Visible) {
      // The appearance draws inside its field (20..260 x 60..160 pixels: 15..195 points
      // across, 45..120 points down): ink there, none beside it.
      const TRendered Page = RenderPage(File, 1, 72);
      // At 72 dpi one rendered pixel is one point. The inner window stays 5 points within the
      // field and has 170 x 65 = 11050 pixels, of which more than 500 must be coloured. The outer
      // one starts 5 points right of the field and 10 below it. The page text starts 15 points
      // down, above both windows.
      int Inside = 0, Outside = 0;
      for (int Y = 50; Y < 115; ++Y)
        for (int X = 20; X < 190; ++X) Inside += Page.At(X, Y) != 0xFFFFFFu;
      for (int Y = 130; Y < 220; ++Y)
        for (int X = 200; X < 300; ++X) Outside += Page.At(X, Y) != 0xFFFFFFu;
      EXPECT_GT(Inside, 500);
      EXPECT_EQ(Outside, 0);
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv::kvmexport
