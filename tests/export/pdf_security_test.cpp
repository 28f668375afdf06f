// Paper sizes, encryption and signatures of the PDF writer, judged by the Debian tools:
// pdfinfo for page sizes, qpdf for the security handler's values and for opening each
// file with its passwords, pdfsig for the signatures.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "export/ExportTestSupport.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "html/viewer/HtmlPane.h"
#include "support/PageRender.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

// "Page    N size: W x H pts" lines of pdfinfo, in page order.
std::vector<std::pair<double, double>> PageSizes(const std::string& File, int Pages) {
  // Pages may exceed the length of the document: pdfinfo stops at the last page, and the result
  // then has fewer entries.
  std::string Info =
      Shell(Tool("pdfinfo") + " -f 1 -l " + std::to_string(Pages) + " " + Quote(File));
  std::vector<std::pair<double, double>> R;
  std::istringstream In(Info);
  std::string Line;
  while (std::getline(In, Line)) {
    size_t S = Line.find(" size: ");
    // The prefix keeps out the "File size:" line, which contains the same " size: " text.
    if (Line.rfind("Page", 0) != 0 || S == std::string::npos) continue;
    double W = 0, H = 0;
    // " size: " is 7 characters long, so the width starts at S + 7. A line is kept only if both
    // numbers were read.
    if (std::sscanf(Line.c_str() + S + 7, "%lf x %lf", &W, &H) == 2) R.emplace_back(W, H);
  }
  return R;
}

// Draws one page for each paper size before Custom, first all in portrait and then all in
// landscape, and compares what pdfinfo measures with the table: 40 sizes in 2 orientations make
// the 80 pages.
TEST(PaperSizes, EveryTableEntryGivesItsPageSizeInBothOrientations) {
  std::string Path = ProcessTempPath("papers");
  std::vector<std::pair<double, double>> Expected;
  WritePdf(
      Path,
      [&](TkvPDFEngine& E) {
        // The document already has its first page when drawing starts, so the first size must not
        // begin another one.
        bool First = true;
        for (int O = 0; O < 2; ++O)
          for (int S = Letter; S < Custom; ++S) {
            // Orientation and size are set before NewPage, since a page takes the size in force
            // when it begins.
            E.SetOrientation(O ? poLandscape : poPortrait);
            E.SetPaperSize(static_cast<TkvPaperSize>(S));
            EXPECT_EQ(E.PaperSize(), S);
            double W = 0, H = 0;
            ASSERT_TRUE(PaperSizeInches(static_cast<TkvPaperSize>(S), W, H));
            // The table gives portrait inches and a point is 1/72 inch: Letter, 8.5 x 11, becomes
            // 612 x 792, and 792 x 612 in landscape.
            Expected.emplace_back(O ? H * 72 : W * 72, O ? W * 72 : H * 72);
            if (!First) E.NewPage();
            First = false;
            E.TextOut(10, 10, u"x");
          }
      },
      100, 100,
      [](TkvPDFEngine& E) {
        // The first page takes the size in force when the document begins.
        E.SetPaperSize(Letter);
      });
  // Guards the index loop below, and fails when the table of sizes grows or shrinks.
  ASSERT_EQ(Expected.size(), 80u);
  auto Got = PageSizes(Path + ".pdf", 80);
  ASSERT_EQ(Got.size(), Expected.size());
  for (size_t I = 0; I < Got.size(); ++I) {
    EXPECT_NEAR(Got[I].first, Expected[I].first, 0.01) << "page " << I + 1;
    EXPECT_NEAR(Got[I].second, Expected[I].second, 0.01) << "page " << I + 1;
  }
}

TEST(PaperSizes, TableQuirksOrientationAndCustom) {
  TkvPageSettings S;
  S.SetPaperSize(A4);
  // Sizes are kept at 96 units to the inch: 793.6992 / 96 = 8.2677 inches, the 210 mm of A4.
  EXPECT_NEAR(S.Width, 793.6992, 1e-3);
  EXPECT_NEAR(S.Height, 1122.5184, 1e-3);
  // Turning the page swaps width and height, so the width becomes the former height.
  S.SetOrientation(poLandscape);
  EXPECT_NEAR(S.Width, 1122.5184, 1e-3);
  S.SetOrientation(poLandscape);  // the same orientation again changes nothing
  EXPECT_NEAR(S.Width, 1122.5184, 1e-3);
  S.SetOrientation(poPortrait);
  EXPECT_NEAR(S.Width, 793.6992, 1e-3);
  S.SetPaperSize(ps11X17);  // 11 by 17 inches, as its name says
  // 11 * 96 = 1056 and 17 * 96 = 1632.
  EXPECT_NEAR(S.Width, 1056, 1e-9);
  EXPECT_NEAR(S.Height, 1632, 1e-9);
  S.SetPaperSize(Custom);  // keeps the size
  EXPECT_EQ(S.PaperSize, Custom);
  EXPECT_NEAR(S.Width, 1056, 1e-9);
  TkvPDFEngine E;
  E.SetMeasurementUnit(muInches);
  E.SetPaperSize(A5);
  // An explicit size takes the place of A5 and turns the paper size into Custom. It is given and
  // read back in the unit set above, inches.
  E.SetPageSize(3, 4);  // a size of its own
  EXPECT_EQ(E.PaperSize(), Custom);
  EXPECT_NEAR(E.PageWidth(), 3, 1e-9);
  E.SetBinNumber(7);
  EXPECT_EQ(E.BinNumber(), 7);
}

TEST(PaperSizes, HtmlToPdfOnLetterPaperGivesLetterPages) {
  std::string Body;
  // Enough paragraphs to fill more than one page, so that the pages after the first are measured
  // too.
  for (int I = 1; I <= 120; ++I) Body += "<p>Paragraph " + std::to_string(I) + "</p>";
  html::THtmlPane Pane;
  Pane.SetDefBackground(clWhite);
  Pane.LoadFromString(Body);
  TkvPDFEngine E;
  E.Preferences.OpenAfterCreate = false;
  E.SetPaperSize(Letter);
  // The unit comes before the margins, because 0.5 is meant in inches.
  E.SetMeasurementUnit(muInches);
  E.SetPageMargins(0.5, 0.5, 0.5, 0.5);
  E.FileName = ProcessTempPath("html-letter");
  TkvHtmlPaneInterface Interface;
  Interface.SetEngine(&E);
  // Nothing here calls BeginDoc or EndDoc: the interface runs the whole document, and the file is
  // complete when this returns.
  Interface.RenderDocument(Pane);
  auto Sizes = PageSizes(E.FileName + ".pdf", 20);
  // Without a second page the loop would show nothing about pages begun during the flow of the
  // text.
  ASSERT_GE(Sizes.size(), 2u);
  for (auto [W, H] : Sizes) {
    EXPECT_NEAR(W, 612, 0.01);
    EXPECT_NEAR(H, 792, 0.01);
  }
}

// ---- encryption ----

struct TEncryptionCase {
  TkvPDFEncryptionLevel Level;
  std::string Owner, User;
  TkvUserPermissions Permissions;
  // What qpdf is expected to report: the handler's revision, its version and the permissions as a
  // signed 32-bit number. Unused bits are set, so full permission reads -4. Revision 3 with
  // nothing allowed is -3904; printing adds 4, giving -3900, and form filling (256) with fine
  // printing (2048) leads on to -1596. Revision 2 starts at -64, and modifying (8) and copying
  // (16) make it -40.
  int R, V, P;
};

// The rest of the line after the first occurrence of Key, or an empty string when Key is absent.
// On a last line without a line break it runs to the end of Text.
std::string ValueAfter(const std::string& Text, const std::string& Key) {
  size_t P = Text.find(Key);
  if (P == std::string::npos) return "";
  size_t E = Text.find('\n', P);
  return Text.substr(P + Key.size(), E - P - Key.size());
}

TEST(Encryption, LevelsPasswordsAndPermissionsOpenInQpdf) {
  const std::vector<TEncryptionCase> Cases = {
      {elRC4_40Bit, "owner", "user", TkvUserPermissions::All(), 2, 1, -4},
      {elRC4_128Bit, "owner", "user", TkvUserPermissions::All(), 3, 2, -4},
      {elRC4_128Bit, "owner", "", TkvUserPermissions{AllowPrint}, 3, 2, -3900},
      {elRC4_40Bit, "", "only-user", TkvUserPermissions{AllowCopy, AllowModify}, 2, 1, -40},
      {elRC4_128Bit, "an owner password longer than thirty-two bytes", "u",
       TkvUserPermissions{AllowPrint, AllowHighResPrint, AllowFormFill}, 3, 2, -1596},
      {elAES_128Bit, "owner", "user", TkvUserPermissions::All(), 4, 4, -4},
  };
  // One drawing for every case, so that the encrypted files can be compared with a single plain
  // one.
  const auto Draw = [](TkvPDFEngine& E) {
    E.TextOut(20, 20, u"Encrypted text \u00E9\u4E2D");
    E.Rectangle(20, 100, 120, 160, true);
  };
  // The same page unencrypted: every encrypted file must show exactly this.
  const std::string Plain = ProcessTempPath("enc-plain");
  WritePdf(Plain, Draw);
  int N = 0;
  for (const TEncryptionCase& C : Cases) {
    SCOPED_TRACE("case " + std::to_string(N));
    std::string Path = ProcessTempPath("enc" + std::to_string(N++));
    WritePdf(Path, Draw, 400, 300, [&](TkvPDFEngine& E) {
      E.Encryption.Enabled = true;
      E.Encryption.Level = C.Level;
      E.Encryption.OwnerPassword = C.Owner;
      E.Encryption.UserPassword = C.User;
      E.Encryption.UserPermissions = C.Permissions;
      E.DocInfo.Title = u"Ti\u00DFtle \u0416";
      E.DocInfo.Author = u"(Author)";
    });
    const std::string File = Path + ".pdf";
    // A password that opens the file: the user's, or the owner's where the user password is empty.
    std::string Open = C.User.empty() ? C.Owner : C.User;
    testsupport::TRenderCheck Check;
    Check.Password = C.User;  // the empty user password opens a file without one
    Check.Dpi = 48;
    // A comparison of the rendered pages also covers the content streams and fonts, which the
    // checks of text and strings below would not.
    ExpectRendersLike(File, Plain + ".pdf", 0.001, Check);
    std::string Show =
        Shell(Tool("qpdf") + " --show-encryption --password=" + Quote(Open) + " " + Quote(File));
    // The leading "R = " and "P = " are cut off, so the numbers are compared as whole strings and
    // -4 cannot pass for -40.
    EXPECT_EQ(ValueAfter(Show, "R = "), std::to_string(C.R)) << Show;
    EXPECT_EQ(ValueAfter(Show, "P = "), std::to_string(C.P)) << Show;
    std::string Json = Shell(Tool("qpdf") + " --json --json-key=encrypt --password=" + Quote(Open) +
                             " " + Quote(File));
    EXPECT_NE(Json.find("\"V\": " + std::to_string(C.V)), std::string::npos) << Json;
    // Either password alone must decrypt the file. Where no owner password was set, the user
    // password is simply tried twice.
    for (const std::string& Password : {C.User, C.Owner.empty() ? C.User : C.Owner}) {
      std::string Out = File + ".dec.pdf";
      int Status = 0;
      Capture(Tool("qpdf") + " --password=" + Quote(Password) + " --decrypt " + Quote(File) + " " +
                  Quote(Out) + " 2>&1",
              &Status);
      // Stops the test, because the checks below read the decrypted copy.
      ASSERT_EQ(Status, 0) << "password " << Password;
      EXPECT_TRUE(QpdfCheck(Out));
      std::string Text = PdfToText(Out);
      EXPECT_NE(Text.find("Encrypted text \u00E9"), std::string::npos) << Text;
      // The title and the author are strings outside the page's content, so they show that strings
      // are decrypted correctly as well as streams.
      std::string Info = Shell(Tool("pdfinfo") + " " + Quote(Out));
      EXPECT_NE(Info.find("Ti\u00DFtle \u0416"), std::string::npos) << Info;
      EXPECT_NE(Info.find("(Author)"), std::string::npos) << Info;
    }
    // A file with an empty user password is meant to open for everybody, so only the others are
    // asked to refuse a wrong one.
    if (!C.User.empty()) {
      int Status = 0;
      Capture(Tool("qpdf") + " --password=wrong --check " + Quote(File) + " 2>&1", &Status);
      EXPECT_NE(Status, 0);
    }
  }
}

TEST(Encryption, StringsOfEveryObjectAreEncryptedAndDictionariesKeptIntact) {
  TkvPDFEncryptionSettings S;
  S.Enabled = true;
  S.Level = elRC4_128Bit;
  TkvPDFEncryption Enc("file.pdf", "D:20260101", S);
  EXPECT_EQ(Enc.FileID().size(), 16u);
  // Twice with the same object gives the plain bytes back; another object another result.
  std::string A = Enc.EncryptBuffer("some bytes", 7, 0);
  // RC4 is a stream cipher, so the output is as long as the input, without padding.
  EXPECT_EQ(A.size(), 10u);
  // RC4 combines the data with a key stream by exclusive or, so a second pass with the same key
  // undoes the first.
  EXPECT_EQ(Enc.EncryptBuffer(A, 7, 0), "some bytes");
  // 65543 is 65536 + 7. It differs from 7 only in its third byte, which must still change the key.
  EXPECT_NE(Enc.EncryptBuffer("some bytes", 65543, 0), A);
  // 16777223 is 2^24 + 7: its low three bytes equal those of 7, so the key and the result are the
  // same.
  EXPECT_EQ(Enc.EncryptBuffer("some bytes", 16777223, 0), A);  // three bytes of the number count
  // Stands in for the cipher. Upper case makes it visible in the output which bytes were passed
  // through it, and that it received the unescaped text.
  auto Upper = [](const std::string& B) {
    std::string R = B;
    for (char& C : R) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return R;
  };
  // Strings come out as hexadecimal, while names and dictionary brackets stay as they are. In the
  // first case a\(b\)c is unescaped to a(b)c, turned into A(B)C and written as 4128422943. Inner
  // parentheses that balance belong to the string, \101 is octal for A, and a lone digit 4 is
  // completed to 40. A string that is never closed runs to the end of the input.
  struct TCase {
    std::string In, Out;
  } Cases[] = {
      {"<</T (a\\(b\\)c) /N /Name>>", "<</T <4128422943> /N /Name>>"},
      {"[(x) <41 42> <<>>]", "[<58> <4142> <<>>]"},
      {"<</A (nest (ed)) /B (\\101\\n)>>", "<</A <4E4553542028454429> /B <410A>>>"},
      {"<</A <4>>>", "<</A <40>>>"},
      {"(unterminated", "<554E5445524D494E41544544>"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(EncryptStringsOfObject(C.In, Upper), C.Out) << C.In;
}

// ---- signatures ----

struct TPfx {
  std::string File, Password;
};

// A self-signed certificate with its key in a PKCS#12 file; with Chain, a leaf certificate
// issued by a made-up authority, whose certificate travels in the file too.
TPfx MakePfx(const std::string& Name, int Bits, bool Chain, bool WithKey = true) {
  // Everything for one certificate is kept in a directory of its own, so certificates with
  // different names do not overwrite each other's files.
  std::string D = ProcessTempPath(Name);
  Shell("mkdir -p " + Quote(D));
  std::string Q = " 2>/dev/null";
  std::string Subj = " -subj '/CN=Vellumo Test Signer/O=Vellumo'";
  if (!Chain) {
    Shell("openssl req -x509 -newkey rsa:" + std::to_string(Bits) + " -nodes -days 30 -keyout " +
          Quote(D + "/key.pem") + " -out " + Quote(D + "/cert.pem") + Subj + Q);
  } else {
    Shell("openssl req -x509 -newkey rsa:" + std::to_string(Bits) + " -nodes -days 30 -keyout " +
          Quote(D + "/ca.key") + " -out " + Quote(D + "/ca.pem") +
          " -subj '/CN=Vellumo Test Authority'" + Q);
    // The leaf starts as a request with a key of its own, which the authority's key then signs.
    // This makes the issuer differ from the subject.
    Shell("openssl req -newkey rsa:" + std::to_string(Bits) + " -nodes -keyout " +
          Quote(D + "/key.pem") + " -out " + Quote(D + "/req.pem") + Subj + Q);
    Shell("openssl x509 -req -in " + Quote(D + "/req.pem") + " -CA " + Quote(D + "/ca.pem") +
          " -CAkey " + Quote(D + "/ca.key") + " -CAcreateserial -days 30 -out " +
          Quote(D + "/cert.pem") + Q);
  }
  TPfx P{D + "/id.pfx", "secret"};
  // Without WithKey the file holds a certificate but no private key, so it can be opened yet
  // cannot sign. With a chain the authority's certificate is packed in as well.
  Shell("openssl pkcs12 -export -out " + Quote(P.File) + " -in " + Quote(D + "/cert.pem") +
        (WithKey ? " -inkey " + Quote(D + "/key.pem") : std::string(" -nokeys")) +
        (Chain ? " -certfile " + Quote(D + "/ca.pem") : std::string()) +
        " -passout pass:" + P.Password + Q);
  return P;
}

// Start and length of the two signed parts of the file: A and B before the signature's value, C
// and D after it. The -1 stays when no range is found, so the check that A is 0 fails.
struct TByteRange {
  long long A = -1, B = -1, C = -1, D = -1;
};
// "/ByteRange [" is 12 characters long, hence P + 12. Only the first range in the file is read,
// which is enough for a document signed once.
TByteRange ByteRangeOf(const std::string& F) {
  TByteRange R;
  size_t P = F.find("/ByteRange [");
  if (P != std::string::npos)
    std::sscanf(F.c_str() + P + 12, "%lld %lld %lld %lld", &R.A, &R.B, &R.C, &R.D);
  return R;
}

TEST(Signing, VisibleAndInvisibleFieldsAreValidAndCoverTheFile) {
  if (!HaveTool("pdfsig") || !HaveTool("openssl")) GTEST_SKIP() << "pdfsig or openssl missing";
  TPfx Small = MakePfx("pfx2048", 2048, false);
  // The longer key and the second certificate make the signature larger, and it still has to fit
  // into the room kept for /Contents.
  TPfx Large = MakePfx("pfx4096", 4096, true);
  // The cases vary one thing or more at a time: a field with or without a box, the certificate,
  // encryption, the page that carries the field, and whether the signature embeds a SHA-1 digest
  // or is detached from the data.
  struct TCase {
    const char* Name;
    const TPfx* Pfx;
    bool Visible;
    bool Encrypt;
    const char* SubFilter;
    int Page;
  } Cases[] = {
      {"visible", &Small, true, false, "adbe.pkcs7.sha1", 2},
      {"invisible", &Small, false, false, "adbe.pkcs7.detached", 1},
      {"chain4096", &Large, true, false, "adbe.pkcs7.sha1", 1},
      {"encrypted", &Small, true, true, "adbe.pkcs7.sha1", 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Path = ProcessTempPath(std::string("signed-") + C.Name);
    std::string F = WritePdf(
        Path,
        [](TkvPDFEngine& E) {
          E.TextOut(20, 20, u"Page one");
          E.NewPage();
          E.TextOut(20, 20, u"Page two");
        },
        400, 300,
        [&](TkvPDFEngine& E) {
          E.DigitalSignature.Enabled = true;
          TkvFieldProperties& P = E.DigitalSignature.FieldProperties;
          P.Visible = C.Visible;
          // Parentheses in the name, here and in the location, have to be escaped to survive in a
          // PDF string.
          P.FieldName = u"Approval (final)";
          P.PageNumber = C.Page;
          P.FieldBounds = {20, 60, 260, 160};
          P.FillColor = clYellow;
          P.Font.SetSize(12);
          TkvSignature& S = E.DigitalSignature.SignatureProperties;
          S.Author = u"Vellumo Test Signer";
          S.Reason = u"Approved, with a reason long enough to be wrapped in the box";
          S.Location = u"Caf\u00E9 (Berlin)";
          S.CertFileName = C.Pfx->File;
          S.CertPassword = C.Pfx->Password;
          S.SubFilter = C.SubFilter;
          if (C.Encrypt) {
            E.Encryption.Enabled = true;
            // With an empty user password the tools below can open the encrypted file without
            // being given one.
            E.Encryption.UserPassword = "";
            E.Encryption.OwnerPassword = "owner";
          }
        });
    const std::string File = Path + ".pdf";
    TByteRange R = ByteRangeOf(F);
    // A signature must cover the file from its first byte. This also stops the test before F is
    // indexed with an offset that was not found.
    ASSERT_EQ(R.A, 0);
    // Everything but the hexadecimal /Contents value and its two brackets is covered.
    EXPECT_EQ(R.D + R.C, static_cast<long long>(F.size()));
    // B, the length of the first part, is also the offset of the first byte left out; C is the
    // first byte covered again.
    EXPECT_EQ(F[R.B], '<');
    EXPECT_EQ(F[R.C - 1], '>');
    std::string Sig = Shell(Tool("pdfsig") + " " + Quote(File) + " 2>&1");
    // This speaks of the signature itself and not of trust in its certificate, which is made up
    // for the test.
    EXPECT_NE(Sig.find("Signature is Valid"), std::string::npos) << Sig;
    EXPECT_NE(Sig.find("Total document signed"), std::string::npos) << Sig;
    EXPECT_NE(Sig.find("Vellumo Test Signer"), std::string::npos) << Sig;
    EXPECT_TRUE(QpdfCheck(File));
    std::string Json = Shell(Tool("qpdf") + " --json " + Quote(File));
    EXPECT_NE(Json.find("\"/SigFlags\": 3"), std::string::npos);
    EXPECT_NE(Json.find("\"/FT\": \"/Sig\""), std::string::npos);
    EXPECT_NE(Json.find("Approval (final)"), std::string::npos);
    // An appearance must exist exactly when the field is visible, so both directions are checked
    // at once.
    EXPECT_EQ(Json.find("\"/AP\"") != std::string::npos, C.Visible);
    if (C.Visible && !C.Encrypt) {
      // The appearance shows its yellow box where the field lies.
      TRendered Page = RenderPage(File, C.Page, 72);
      ASSERT_GT(Page.Width, 0);
      // At 72 dpi the bounds shrink by 72 / 96: x from 20..260 to 15..195 and y from 60..160 to
      // 45..120. So (185, 112) is just inside the lower right corner, (200, 112) just beyond the
      // right edge and (30, 30) above the box.
      EXPECT_EQ(Page.At(185, 112), 0xFFFF00u);
      EXPECT_EQ(Page.At(200, 112), 0xFFFFFFu);
      EXPECT_EQ(Page.At(30, 30), 0xFFFFFFu);
    }
  }
}

// Covers three ways to fail: a file without a key, a good file with the wrong password, and a file
// that does not exist. Each must raise an exception instead of yielding an unsigned document.
TEST(Signing, CertificatesThatCannotSignFailTheDocumentLoudly) {
  if (!HaveTool("openssl")) GTEST_SKIP() << "openssl missing";
  TPfx NoKey = MakePfx("pfxnokey", 2048, false, false);
  TPfx Good = MakePfx("pfxgood", 2048, false);
  struct TCase {
    std::string File, Password;
  } Cases[] = {
      {NoKey.File, NoKey.Password}, {Good.File, "wrong"}, {ProcessTempPath("missing.pfx"), "x"}};
  for (const TCase& C : Cases) {
    TkvPDFEngine E;
    E.Preferences.OpenAfterCreate = false;
    E.FileName = ProcessTempPath("nosign");
    E.DigitalSignature.Enabled = true;
    E.DigitalSignature.SignatureProperties.CertFileName = C.File;
    E.DigitalSignature.SignatureProperties.CertPassword = C.Password;
    // The failure may come from BeginDoc or from EndDoc, and any type of exception is accepted.
    EXPECT_ANY_THROW({
      E.BeginDoc();
      E.EndDoc();
    }) << C.File;
  }
}

}  // namespace
}  // namespace vellumo::kvexport
