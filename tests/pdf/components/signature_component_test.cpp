// The document component's signatures: how its arguments become the kit's
// request (options, colour, bounds and units, field name) and the read side
// (signature and certificate views of a field).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/kvPDFSignature.h"
#include "pdf/core/document/PDColorValue.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/kvFont.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/sign/PDSignatureField.h"
#include "pdf/core/sign/SignTestSupport.h"
#include "platform/graphics/Canvas.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// Checks the three conversions that turn the component's arguments into the kit's values: display
// options, colour and font.
TEST(SignatureOptions, MapByName) {
  // Two options in, exactly their namesakes out: sdoLogo and sdoName are checked as absent, so a
  // mapping that shifted or added a flag would show.
  const TkvSigDisplayOptions O = kvSigDisplayOptions({dtoLabels, dtoLocation});
  EXPECT_TRUE(O.Has(sdoLabels));
  EXPECT_TRUE(O.Has(sdoLocation));
  EXPECT_FALSE(O.Has(sdoLogo));
  EXPECT_FALSE(O.Has(sdoName));
  EXPECT_TRUE(kvSigDisplayOptions({}).IsEmpty());
  // The lowest byte of the colour is red: 0x000000FF gives 0xFF / 255 = 1 for red and 0 for green
  // and blue.
  const TkvPDColorValue Red = kvSignatureColor(0x000000FF);
  EXPECT_EQ(Red.ColorSpace, DeviceRGB);
  EXPECT_DOUBLE_EQ(Red.Value[0], 1);
  EXPECT_DOUBLE_EQ(Red.Value[1], 0);
  EXPECT_DOUBLE_EQ(Red.Value[2], 0);
  // -1 stands for no colour and must stay -1 in all three components; split into bytes like a
  // colour it would come out as white (1, 1, 1).
  const TkvPDColorValue None = kvSignatureColor(-1);
  for (int I = 0; I < 3; ++I) EXPECT_DOUBLE_EQ(None.Value[I], -1);
  // A null font is allowed and falls back to Arial.
  EXPECT_EQ(kvSignatureFont(nullptr)->GetName(), "Arial");
  TFont F;
  F.SetName("Times New Roman");
  F.SetSize(12);
  F.SetStyle(fsBold);
  F.SetColor(0x0000FF);
  const std::unique_ptr<TkvFont> K = kvSignatureFont(&F);
  EXPECT_EQ(K->GetName(), "Times New Roman");
  EXPECT_EQ(K->GetSize(), 12);
  EXPECT_TRUE(K->GetStyle() & fsBold);
  EXPECT_FALSE(K->GetStyle() & fsItalic);
  EXPECT_EQ(K->GetColor(), 0x0000FF);
}

// Gives each test a fresh folder with a signing certificate and a one-page unsigned in.pdf.
class SignatureComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns before Cert is made; gtest then leaves out the test body, so the tests can
    // use Cert unchecked.
    if (!HaveTool("openssl")) GTEST_SKIP() << "openssl not found";
    Cert = std::make_unique<TTestCertificate>(Dir);
    // The references count on the order of the strings: the catalog is object 1, the page tree 2,
    // the page 3. The page height of 842 is what the bounds test subtracts from.
    const std::string S = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
    WriteFileBytes(Dir / "in.pdf", std::vector<uint8_t>(S.begin(), S.end()));
  }
  // The /Rect of the one signature field of a saved file.
  std::vector<double> SavedRect(const std::string& File, std::string& Name) {
    TkvPDDocument D;
    D.LoadDocument(File);
    std::vector<double> R;
    // Anything but exactly one signature gives an empty result and leaves Name as it was, so
    // callers check the size before they index.
    if (D.GetSignatureCount() != 1) return R;
    TkvPDSignatureField* F = D.GetSignatureFields()->GetItem(0);
    Name = F->GetFieldName();
    auto* A = static_cast<TkvPDArray*>(F->GetDict()->LookUp("Rect"));
    for (int32_t I = 0; I < A->GetLength(); ++I) {
      TkvPDBaseObject* E = A->Get(I);
      // A PDF number may be stored as an integer or a real, so the type is asked before the cast;
      // a coordinate of 0 may well be an integer.
      R.push_back(E->IsInteger() ? static_cast<double>(static_cast<TkvPDInteger*>(E)->GetValue())
                                 : static_cast<double>(static_cast<TkvPDReal*>(E)->GetValue()));
    }
    return R;
  }
  // Declared before Cert, which is built from it, so the folder is also destroyed after the
  // certificate.
  TTempDir Dir;
  std::unique_ptr<TTestCertificate> Cert;
};

TEST_F(SignatureComponent, BoundsUnitsAndFieldName) {
  {
    // No bounds: an invisible field named "Signature" at the top of the page.
    TkvPDFDocument Doc;
    ASSERT_TRUE(Doc.LoadFromFile(Dir / "in.pdf", ""));
    Doc.AddSignature(Cert->Pfx, "secret", 0, "r", "l", "c", 1, "", true);
    Doc.SaveToFile(Dir / "inv.pdf", false, false);
    std::string Name;
    EXPECT_EQ(SavedRect(Dir / "inv.pdf", Name), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(Name, "Signature");
  }
  {
    // Millimetres: (10, 20, 60, 40) becomes (28.3464, 56.6928, 170.0784,
    // 113.3856) points, top-down; the file holds it from the bottom.
    TkvPDFDocument Doc;
    ASSERT_TRUE(Doc.LoadFromFile(Dir / "in.pdf", ""));
    // One millimetre is 72 / 25.4 = 2.83465 points, so Left = 10 becomes 28.346; the 1e-3
    // tolerance below absorbs the rounded factor.
    Doc.SetMeasurementUnit(muMM);
    TkvRect B;
    B.Left = 10;
    B.Top = 20;
    B.Right = 60;
    B.Bottom = 40;
    Doc.AddSignature(Cert->Pfx, "secret", 0, "r", "l", "c", 1, "Mine", B, {dtoName, dtoLabels},
                     0x00CCFFFF, nullptr, false);
    EXPECT_FALSE(Doc.GetIsDocumentSigned());  // signed only when saved
    Doc.SaveToFile(Dir / "mm.pdf", false, false);
    std::string Name;
    const std::vector<double> R = SavedRect(Dir / "mm.pdf", Name);
    ASSERT_EQ(R.size(), 4u);
    EXPECT_NEAR(R[0], 28.3464, 1e-3);
    // The vertical edges swap: Bottom (40 mm) gives the lower edge, 842 - 113.3856 = 728.6144, and
    // Top (20 mm) the upper one, 785.3072.
    EXPECT_NEAR(R[1], 842 - 113.3856, 1e-3);
    EXPECT_NEAR(R[2], 170.0784, 1e-3);
    EXPECT_NEAR(R[3], 842 - 56.6928, 1e-3);
    EXPECT_EQ(Name, "Mine");
  }
  // Without a loaded document nothing happens.
  TkvPDFDocument Empty;
  Empty.AddSignature(Cert->Pfx, "secret", "r", "l", "c", 1, "", true);
  EXPECT_FALSE(Empty.GetIsDocumentSigned());
}

TEST_F(SignatureComponent, ReadSideViews) {
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Dir / "in.pdf", ""));
  Doc.AddSignature(Cert->Pfx, "secret", 0, "Because", "Here", "Me", 1, "", true);
  Doc.SaveToFile(Dir / "signed.pdf", false, false);

  // A second document reads the saved file back, so the values checked come from the file and not
  // from the arguments still held by Doc.
  TkvPDFDocument Signed;
  ASSERT_TRUE(Signed.LoadFromFile(Dir / "signed.pdf", ""));
  EXPECT_TRUE(Signed.GetIsDocumentSigned());
  TkvPDSignatureFields* Fields = Signed.GetPDDocument()->GetSignatureFields();
  ASSERT_EQ(Fields->Count(), 1);
  TkvPDFFormSignature W(Fields->GetItem(0));
  TkvPDFSignature* S = W.GetSignature();
  ASSERT_NE(S, nullptr);
  // Asking again must return the same object, not a second view of the signature.
  EXPECT_EQ(W.GetSignature(), S);
  EXPECT_EQ(S->GetReason(), "Because");
  EXPECT_EQ(S->GetLocation(), "Here");
  EXPECT_EQ(S->GetContactInfo(), "Me");
  EXPECT_EQ(S->GetHandler(), "Adobe.PPKLite");
  EXPECT_EQ(S->GetSubFilter(), sfPkcs7Detached);
  EXPECT_TRUE(S->GetIsValid());
  ASSERT_NE(S->GetCertificate(), nullptr);
  EXPECT_EQ(S->GetCertificate()->GetSigner(), "Anna Example <anna@example.org>");
  EXPECT_FALSE(S->GetCertificate()->GetIsExpired());
  EXPECT_LT(S->GetCertificate()->GetValidFrom(), S->GetCertificate()->GetValidTill());

  // A fresh field has no signature.
  TkvPDFFormSignature Fresh;
  EXPECT_EQ(Fresh.GetSignature(), nullptr);
}

}  // namespace
