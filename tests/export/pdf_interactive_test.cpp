// Annotations, form fields, page and document actions and custom information of the
// extended PDF writer, read back with qpdf's JSON view (and xmllint for the metadata).
#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

std::unique_ptr<TkvPDFAnnot> Annot(TkvRect R, TkvAnnotationPreference Prefs = 0) {
  auto A = std::make_unique<TkvPDFAnnot>();
  A->Rect = R;
  A->Preferences = Prefs;
  return A;
}

std::unique_ptr<TkvPDFEngineFormField> Field(const std::u16string& Name, TkvRect R,
                                       TkvAcroFieldPreferences Prefs = 0) {
  auto F = std::make_unique<TkvPDFFormSignatureField>();
  F->FieldName = Name;
  F->Rect = R;
  F->Preferences = Prefs;
  return F;
}

std::string Json(const std::string& File, const std::string& Password = "") {
  return Shell(Tool("qpdf") + " --json" +
               (Password.empty() ? std::string() : " --password=" + Quote(Password)) + " " +
               Quote(File));
}

TEST(Interactive, AnnotationsFieldsActionsAndScriptsAreWrittenWhereSet) {
  for (bool Encrypt : {false, true}) {
    SCOPED_TRACE(Encrypt ? "encrypted" : "plain");
    std::string Path = ProcessTempPath(Encrypt ? "inter-enc" : "inter");
    std::string F = WritePdf(
        Path,
        [](TkvPDFEngine& E) {
          E.AddAnnotItem(Annot({10, 10, 60, 40}, 1 << apHidden));
          auto WithAction = Annot({70, 10, 120, 40});
          WithAction->Action = std::make_unique<TkvAnnotAction>();
          E.AddAnnotItem(std::move(WithAction));
          E.AddAnnotItem(Annot({500, 10, 560, 40}));  // outside the page's content band
          E.AddFormItem(Field(u"", {10, 100, 100, 130}));
          E.AddFormItem(Field(u"", {110, 100, 200, 130}, 1 << afpReadOnly));
          E.AddFormItem(Field(u"Named (one)", {210, 100, 300, 130}));
          auto Event = std::make_unique<TkvPageEventAction>();
          Event->PageNo = 1;
          Event->CloseAction = std::make_unique<TkvAnnotAction>();
          E.AddPageEventAction(std::move(Event));
          E.DocEventJSAction.AfterSave = "app.alert('saved (ok)');";
          E.DocEventJSAction.BeforePrint = "print();";
          for (auto [Schema, Name, Value] : {std::tuple{schDublinCore, "source", "R&D <lab>"},
                                             std::tuple{schRightsManagement, "Marked", "True"}}) {
            auto I = std::make_unique<TkvPDFCustomDocInfo>();
            I->Schema = Schema;
            I->Name = Name;
            I->Value = Value;
            E.AddCustomDocInfo(std::move(I));
          }
          E.NewPage();
          auto Dashed = Annot({20, 20, 80, 60});
          Dashed->Brush = std::make_unique<TkvAnnotBrush>();
          Dashed->Brush->Style = absDashed;
          Dashed->Brush->SetWidth(2);
          Dashed->Brush->SetWidth(0);  // ignored
          E.AddAnnotItem(std::move(Dashed));
        },
        400, 300,
        [&](TkvPDFEngine& E) {
          E.AddAnnotItem(Annot({10, 10, 20, 20}));  // before the document: dropped
          E.Encryption.Enabled = Encrypt;
          E.Encryption.OwnerPassword = "o";
          E.Encryption.UserPassword = "";
          E.DigitalSignature.Enabled = true;  // a field for a signer, without a certificate
          E.DigitalSignature.FieldProperties.FieldName = u"Sign here";
          E.DigitalSignature.FieldProperties.FieldBounds = {10, 150, 200, 200};
        });
    const std::string File = Path + ".pdf";
    std::string Out;
    EXPECT_TRUE(QpdfCheck(File, &Out)) << Out;
    std::string J = Json(File);
    EXPECT_EQ(CountOf(J, "\"/Subtype\": \"/Link\""), 3) << J;
    EXPECT_EQ(CountOf(J, "\"/Subtype\": \"/Widget\""), 4);
    EXPECT_NE(J.find("\"/F\": 2"), std::string::npos);
    EXPECT_NE(J.find("\"/F\": 0"), std::string::npos);
    EXPECT_NE(J.find("\"/F\": 68"), std::string::npos);
    EXPECT_NE(J.find("\"/S\": \"/D\""), std::string::npos);
    EXPECT_NE(J.find("\"/W\": 2"), std::string::npos);
    EXPECT_EQ(J.find("\"/A\":"), std::string::npos);  // an action without a target
    EXPECT_EQ(CountOf(J, "\"/AA\""), 1);  // the catalog's scripts; the page action yields none
    for (const char* Name : {"Signature0", "Signature1", "Named (one)", "Sign here"})
      EXPECT_NE(J.find(Name), std::string::npos) << Name;
    EXPECT_NE(J.find("\"/SigFlags\": 3"), std::string::npos);
    EXPECT_NE(J.find("app.alert('saved (ok)');"), std::string::npos);
    EXPECT_NE(J.find("\"/DS\""), std::string::npos);
    EXPECT_NE(J.find("\"/WP\""), std::string::npos);
    std::string Fields = Shell(Tool("qpdf") + " --json --json-key=acroform " + Quote(File));
    EXPECT_EQ(CountOf(Fields, "\"fullname\""), 4) << Fields;
    // The custom information: its own metadata stream, well formed, values escaped.
    size_t M = F.find("/Metadata ");
    ASSERT_NE(M, std::string::npos);
    std::string Xmp =
        Shell(Tool("qpdf") + " --show-object=" + std::to_string(std::atoi(F.c_str() + M + 10)) +
              " --filtered-stream-data " + Quote(File));
    EXPECT_NE(Xmp.find("<dc:source>R&amp;D &lt;lab&gt;</dc:source>"), std::string::npos) << Xmp;
    EXPECT_NE(Xmp.find("xmlns:xmpRights="), std::string::npos);
    WriteFileBytes(Path + ".xmp", std::vector<uint8_t>(Xmp.begin(), Xmp.end()));
    int Status = 0;
    Capture(Tool("xmllint") + " --noout " + Quote(Path + ".xmp") + " 2>&1", &Status);
    EXPECT_EQ(Status, 0);
    if (Encrypt) {
      EXPECT_EQ(F.find("Named"), std::string::npos);
      EXPECT_EQ(F.find("app.alert"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vellumo::kvexport
