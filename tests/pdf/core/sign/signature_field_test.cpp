// The signature field: the appearance of a visible signature (geometry, font
// size, wrapping, escaping, balanced q/Q) and preparing a field of a loaded
// file with Fill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/sign/PDSignatureField.h"
#include "pdf/core/sign/SignTestSupport.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/page/forms/PDFieldAppearance.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

size_t Count(const std::string& S, const std::string& Word) {
  size_t N = 0;
  for (size_t At = S.find(Word); At != std::string::npos; At = S.find(Word, At + 1)) ++N;
  return N;
}

TkvPDColorValue Rgb(double R, double G, double B) {
  TkvPDColorValue C;
  C.ColorSpace = DeviceRGB;
  C.Value[0] = R;
  C.Value[1] = G;
  C.Value[2] = B;
  return C;
}

TEST(SignatureAppearance, GeometryFontSizeAndBalance) {
  TkvFont F("Arial", 10, 0, 0);
  const std::string C =
      kvSignatureContent({"Reason: a(b)\\c"}, 200, 50, F, Rgb(1, 1, 1), Rgb(0, 0, 0), "F1");
  // 10 * 0.75 = 7.5 rounds half to even: 8.
  EXPECT_NE(C.find("/F1 8 Tf"), std::string::npos) << C;
  EXPECT_NE(C.find("1 0 0 1 0 48 Tm 0 -8 TD"), std::string::npos) << C;
  EXPECT_NE(C.find("1.0000 1.0000 1.0000 rg 0 0 200 50 re f"), std::string::npos) << C;
  EXPECT_NE(C.find("(Reason: a\\(b\\)\\\\c) Tj"), std::string::npos) << C;
  EXPECT_EQ(C.substr(0, 2), "q ");
  EXPECT_EQ(C.substr(C.size() - 4), "ET Q");
  EXPECT_EQ(Count(C, "q "), Count(C, " Q"));
  EXPECT_EQ(F.GetSize(), 10);
  // No colour (components -1) draws no background.
  TkvPDColorValue None = Rgb(-1, -1, -1);
  const std::string Plain = kvSignatureContent({"x"}, 200, 50, F, None, None, "F1");
  EXPECT_EQ(Plain.find(" re f"), std::string::npos) << Plain;
  EXPECT_EQ(Plain.find("RG"), std::string::npos) << Plain;
}

TEST(SignatureAppearance, WrapsAndShrinksToFit) {
  // A reason too wide for the box is broken between words.
  TkvFont F("Arial", 16, 0, 0);  // 12 points
  const std::string Wide = kvSignatureContent({"Reason: checked against the original"}, 120, 200, F,
                                              Rgb(1, 1, 1), Rgb(0, 0, 0), "F1");
  EXPECT_EQ(F.GetSize(), 16);
  EXPECT_GE(Count(Wide, ") Tj"), 2u) << Wide;
  EXPECT_EQ(Count(Wide, "T* "), Count(Wide, ") Tj") - 1);
  // Five lines in a box 30 high shrink the font 2 at a time down to 3.
  TkvFont G("Arial", 20, 0, 0);
  kvSignatureContent({"a", "b", "c", "d", "e"}, 200, 30, G, Rgb(1, 1, 1), Rgb(0, 0, 0), "F1");
  // 5 lines * Round(Size * 0.75) must fit 26: Size 6 gives 5 * 4 = 20.
  EXPECT_EQ(G.GetSize(), 6);
  TkvFont H("Arial", 20, 0, 0);
  kvSignatureContent(std::vector<std::string>(40, "x"), 200, 10, H, Rgb(1, 1, 1), Rgb(0, 0, 0),
                     "F1");
  EXPECT_EQ(H.GetSize(), 3);  // 20, 18, ..., 4, then no lower than 3
}

TEST(SignatureAppearance, LinesFollowTheDisplayOptions) {
  TkvPDSignature S;
  S.SetReason("Approval");
  S.SetLocation("Berlin");
  TDateTimeParts P;
  P.Year = 2026;
  P.Month = 1;
  P.Day = 2;
  P.Hour = 3;
  P.Minute = 4;
  P.Second = 5;
  S.SetDateTime(EncodeDateTime(P));
  EXPECT_EQ(TkvPDSignatureField::AppearanceLines(S, "Anna"),
            (std::vector<std::string>{"Digitally signed by: ", "Anna", "Reason: Approval",
                                      "Location: Berlin", "Date: 2026.01.02 03:04:05"}));
  S.SetSigDispOptions({sdoLocation, sdoName, sdoLogo});
  EXPECT_EQ(TkvPDSignatureField::AppearanceLines(S, "Anna"),
            (std::vector<std::string>{"Anna", "Berlin"}));
  S.SetSigDispOptions({sdoDate, sdoLabels});
  S.SetDateTime(0);
  EXPECT_EQ(TkvPDSignatureField::AppearanceLines(S, "Anna"),
            (std::vector<std::string>{"Date: "}));
}

// A signature field already in a file is prepared by Fill: a wrong password
// leaves it as it was; the right one signs it at the next save.
TEST(SignatureField, FillPreparesAFieldOfALoadedFile) {
  if (!HaveTool("openssl") || !HaveTool("pdfsig")) GTEST_SKIP() << "openssl or pdfsig missing";
  TTempDir Dir;
  TTestCertificate Cert(Dir);
  const std::string S = BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Here) /Rect [20 20 220 80] /P 3 0 R >>"});
  WriteFileBytes(Dir / "form.pdf", std::vector<uint8_t>(S.begin(), S.end()));
  TkvPDDocument D;
  D.LoadDocument(Dir / "form.pdf");
  ASSERT_EQ(D.GetSignatureCount(), 1);
  TkvPDSignatureField* F = D.GetSignatureFields()->GetItem(0);
  EXPECT_EQ(F->GetFieldName(), "Here");
  EXPECT_EQ(F->GetSignature(), nullptr);
  const uint32_t Last = D.GetLastObjectNumber();
  EXPECT_THROW(F->Fill(Cert.Pfx, "wrong", "r", "l", "c", true), ExInvalidPassword);
  EXPECT_EQ(F->GetSignature(), nullptr);
  EXPECT_EQ(F->GetDict()->LookUp("V"), nullptr);
  EXPECT_EQ(F->GetDict()->LookUp("AP"), nullptr);
  EXPECT_EQ(D.GetLastObjectNumber(), Last);
  EXPECT_FALSE(D.GetBaseDoc()->GetSignDoc());

  F->Fill(Cert.Pfx, "secret", "r", "l", "c", true);
  ASSERT_NE(F->GetSignature(), nullptr);
  EXPECT_NE(F->GetDict()->LookUp("AP"), nullptr);
  EXPECT_TRUE(D.GetBaseDoc()->GetSignDoc());
  EXPECT_EQ(F->GetSignature()->GetSubFilter(), sfPkcs7Detached);
  TkvPDSaveFlags Flags;
  Flags.Full = true;
  D.SaveDocument(Dir / "filled.pdf", Flags);
  const std::string Report = Capture(Tool("pdfsig") + " -nocert " + Quote(Dir / "filled.pdf"));
  EXPECT_NE(Report.find("Signature is Valid"), std::string::npos) << Report;
  EXPECT_NE(Report.find("Signature Field Name: Here"), std::string::npos) << Report;

  // A field that carries a signature is left as it is.
  TkvPDDocument Signed;
  Signed.LoadDocument(Dir / "filled.pdf");
  TkvPDSignatureField* G = Signed.GetSignatureFields()->GetItem(0);
  ASSERT_NE(G->GetSignature(), nullptr);
  EXPECT_TRUE(G->GetSignature()->GetIsValid());
  const uint32_t Before = Signed.GetLastObjectNumber();
  G->Fill(Cert.Pfx, "secret", "again", "", "", false);
  EXPECT_EQ(Signed.GetLastObjectNumber(), Before);
  EXPECT_FALSE(Signed.GetBaseDoc()->GetSignDoc());
}

}  // namespace
