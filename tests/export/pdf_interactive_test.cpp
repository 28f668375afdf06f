// Annotations, form fields, page and document actions and custom information of the
// extended PDF writer, read back with qpdf's JSON view (and xmllint for the metadata).
#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"
#include "support/JsonReader.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

// Builds an annotation that its caller owns and then moves into the engine. Prefs is a set of
// bits: callers pass 1 << a flag, and 0 sets none.
std::unique_ptr<TkvPDFAnnot> Annot(TkvRect R, TkvAnnotationPreference Prefs = 0) {
  auto A = std::make_unique<TkvPDFAnnot>();
  A->Rect = R;
  A->Preferences = Prefs;
  return A;
}

// Each field made here is a signature field, handed back as the base type that AddFormItem is
// given. An empty Name is allowed: the engine then has to name the field itself.
std::unique_ptr<TkvPDFEngineFormField> Field(const std::u16string& Name, TkvRect R,
                                             TkvAcroFieldPreferences Prefs = 0) {
  auto F = std::make_unique<TkvPDFFormSignatureField>();
  F->FieldName = Name;
  F->Rect = R;
  F->Preferences = Prefs;
  return F;
}

// Returns qpdf's JSON view of the whole file. With no password the option is left out altogether,
// which still opens an encrypted file whose user password is empty.
std::string Json(const std::string& File, const std::string& Password = "") {
  return Shell(Tool("qpdf") + " --json" +
               (Password.empty() ? std::string() : " --password=" + Quote(Password)) + " " +
               Quote(File));
}

// Runs the same document plain and encrypted. qpdf decrypts strings before it prints them, so the
// expectations on its JSON are the same for both runs; only the last block looks at the raw bytes.
TEST(Interactive, AnnotationsFieldsActionsAndScriptsAreWrittenWhereSet) {
  for (bool Encrypt : {false, true}) {
    SCOPED_TRACE(Encrypt ? "encrypted" : "plain");
    std::string Path = ProcessTempPath(Encrypt ? "inter-enc" : "inter");
    std::string F = WritePdf(
        Path,
        [](TkvPDFEngine& E) {
          E.AddAnnotItem(Annot({10, 10, 60, 40}, 1 << apHidden));
          // This action gets neither a kind nor a target. The annotation has to be written all the
          // same, without an /A entry.
          auto WithAction = Annot({70, 10, 120, 40});
          WithAction->Action = std::make_unique<TkvAnnotAction>();
          E.AddAnnotItem(std::move(WithAction));
          // The page is 400 wide, so a rectangle starting at 500 lies wholly to its right, and the
          // count of links below expects it to be dropped.
          E.AddAnnotItem(Annot({500, 10, 560, 40}));  // outside the page's content band
          // Two fields without a name, so that the names made up for them have to differ:
          // Signature0 and Signature1 are looked for below.
          E.AddFormItem(Field(u"", {10, 100, 100, 130}));
          E.AddFormItem(Field(u"", {110, 100, 200, 130}, 1 << afpReadOnly));
          E.AddFormItem(Field(u"Named (one)", {210, 100, 300, 130}));
          auto Event = std::make_unique<TkvPageEventAction>();
          Event->PageNo = 1;
          // An action without a target again, this time on a page event: the page must get no /AA
          // for it.
          Event->CloseAction = std::make_unique<TkvAnnotAction>();
          E.AddPageEventAction(std::move(Event));
          // The parentheses are delimiters of PDF strings, so the script comes back whole only if
          // they were escaped or balanced when written.
          E.DocEventJSAction.AfterSave = "app.alert('saved (ok)');";
          E.DocEventJSAction.BeforePrint = "print();";
          // The first value holds the characters &, < and >, which XML reserves. The second uses
          // another schema, whose namespace must be declared in the metadata too.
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
          // The width set here must outlive the zero on the next line: the border is expected to
          // read /W 2.
          Dashed->Brush->SetWidth(2);
          Dashed->Brush->SetWidth(0);  // ignored
          E.AddAnnotItem(std::move(Dashed));
        },
        400, 300,
        [&](TkvPDFEngine& E) {
          // This callback sets the engine up before the document begins, so there is no page yet
          // to hold the annotation.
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
    // No password is passed in the encrypted run either: the user password is empty, and only the
    // owner password is set.
    std::string J = Json(File);
    // Five annotations were added. The one beside the page and the one added before the document
    // are gone, which leaves the hidden one, the one with an empty action and the dashed one.
    EXPECT_EQ(CountOf(J, "\"/Subtype\": \"/Link\""), 3) << J;
    // The three fields added by the drawing callback and the one of DigitalSignature.
    EXPECT_EQ(CountOf(J, "\"/Subtype\": \"/Widget\""), 4);
    // 2 is the hidden flag of a PDF annotation, from apHidden; 0 belongs to an annotation without
    // preferences.
    EXPECT_NE(J.find("\"/F\": 2"), std::string::npos);
    EXPECT_NE(J.find("\"/F\": 0"), std::string::npos);
    // 68 is 64 + 4, read-only and print among PDF's annotation flags.
    EXPECT_NE(J.find("\"/F\": 68"), std::string::npos);
    // Border style /D is dashed, with the width that was set before the ignored zero.
    EXPECT_NE(J.find("\"/S\": \"/D\""), std::string::npos);
    EXPECT_NE(J.find("\"/W\": 2"), std::string::npos);
    EXPECT_EQ(J.find("\"/A\":"), std::string::npos);  // an action without a target
    EXPECT_EQ(CountOf(J, "\"/AA\""), 1);  // the catalog's scripts; the page action yields none
    for (const char* Name : {"Signature0", "Signature1", "Named (one)", "Sign here"})
      EXPECT_NE(J.find(Name), std::string::npos) << Name;
    // Bit 1 says that the document has signature fields and bit 2 that it may only be appended to:
    // 1 + 2 = 3.
    EXPECT_NE(J.find("\"/SigFlags\": 3"), std::string::npos);
    EXPECT_NE(J.find("app.alert('saved (ok)');"), std::string::npos);
    // /DS and /WP are the catalog's events after saving and before printing, the two that were
    // given scripts.
    EXPECT_NE(J.find("\"/DS\""), std::string::npos);
    EXPECT_NE(J.find("\"/WP\""), std::string::npos);
    // Asks qpdf for the form alone, where each field has one full name. This shows that the fields
    // are reachable from the form and not merely present as widgets.
    std::string Fields = Shell(Tool("qpdf") + " --json --json-key=acroform " + Quote(File));
    EXPECT_EQ(CountOf(Fields, "\"fullname\""), 4) << Fields;
    // The custom information: its own metadata stream, well formed, values escaped.
    size_t M = F.find("/Metadata ");
    ASSERT_NE(M, std::string::npos);
    // F holds the file's raw bytes. "/Metadata " is 10 characters long, so the number of the
    // referenced object starts at M + 10, and atoi stops at the blank behind it.
    std::string Xmp =
        Shell(Tool("qpdf") + " --show-object=" + std::to_string(std::atoi(F.c_str() + M + 10)) +
              " --filtered-stream-data " + Quote(File));
    EXPECT_NE(Xmp.find("<dc:source>R&amp;D &lt;lab&gt;</dc:source>"), std::string::npos) << Xmp;
    EXPECT_NE(Xmp.find("xmlns:xmpRights="), std::string::npos);
    // xmllint reads a file, so the stream is saved first. Its exit status is zero only when the
    // XML is well formed.
    WriteFileBytes(Path + ".xmp", std::vector<uint8_t>(Xmp.begin(), Xmp.end()));
    int Status = 0;
    Capture(Tool("xmllint") + " --noout " + Quote(Path + ".xmp") + " 2>&1", &Status);
    EXPECT_EQ(Status, 0);
    if (Encrypt) {
      // In the raw bytes of an encrypted file neither a field's name nor a script may be readable.
      EXPECT_EQ(F.find("Named"), std::string::npos);
      EXPECT_EQ(F.find("app.alert"), std::string::npos);
    }
  }
}

// An object of qpdf's JSON (version 2) by its reference "N 0 R", or nullptr.
const TJson* Object(const TJson& J, const std::string& Ref) {
  const TJson* Q = J.Get("qpdf");
  // The "qpdf" array holds a header first and the map of objects second; with fewer than two items
  // there is nothing to look up.
  if (!Q || Q->Items.size() < 2) return nullptr;
  const TJson* O = Q->Items[1].Get("obj:" + Ref);
  // A stream object has no "value" key in this format, so it gives nullptr just as an unknown
  // reference does.
  return O ? O->Get("value") : nullptr;
}

// A dictionary entry's value, an indirect one read through its reference; nullptr when the
// entry is absent or refers to an object never written (which reads as null).
const TJson* Resolve(const TJson& J, const TJson* V) {
  // References are told by their text: "12 0 R" ends in " R". A value of another form is returned
  // as it is, and only one reference is followed.
  if (V && V->Str.size() > 2 && V->Str.compare(V->Str.size() - 2, 2, " R") == 0) {
    V = Object(J, V->Str);
    if (V && V->Str == "null") return nullptr;
  }
  return V;
}

// Text goes into the member that Kind reads its target from, so that one table can describe
// actions of different kinds. PageNo is set for every kind.
std::unique_ptr<TkvAnnotAction> Action(TkvAnnotActionType Kind, int32_t Page = 0,
                                       const std::string& Text = "") {
  auto A = std::make_unique<TkvAnnotAction>();
  A->SubType = Kind;
  A->PageNo = Page;
  switch (Kind) {
    case aaURI:
      A->URI = Text;
      break;
    case aaGoToR:
    case aaLaunch:
      A->FileName = Text;
      break;
    case aaJavaScript:
      A->JavaScript = Text;
      break;
    case aaNamed:
      A->Name = Text;
      break;
    // aaGoTo ends up here: its target is the page number, which is already set.
    default:
      break;
  }
  return A;
}

TEST(Interactive, ActionsAreWrittenWithTheirTargets) {
  struct Case {
    const char* Name;
    bool Encrypt, EachPage;
    TkvPDFVersion Version;
  };
  // What each annotation's /A reads, in the order added; empty: no /A.
  struct Want {
    // Page counts from 1. An empty S means that the annotation is expected to have no /A.
    TkvAnnotActionType Kind;
    int32_t Page;
    std::string Text, S, Target;  // Target: the key beside /S and its value as qpdf shows it
  };
  const std::vector<Want> Wants = {
      {aaURI, 0, "https://example.org/a(b)\\c", "/URI", "u:https://example.org/a(b)\\c"},
      {aaGoTo, 2, "", "/GoTo", "page 2"},
      {aaGoTo, 9, "", "", ""},  // the document has no page 9
      {aaGoTo, 0, "", "", ""},
      {aaGoToR, 3, "other file.pdf", "/GoToR", "u:other file.pdf"},
      {aaLaunch, 0, "notes.txt", "/Launch", "u:notes.txt"},
      {aaJavaScript, 0, "app.alert('hi (there)');", "/JavaScript", "u:app.alert('hi (there)');"},
      {aaNamed, 0, "NextPage", "/Named", "/NextPage"},
      {aaNamed, 0, "Print", "/Named", "/Print"},
      {aaURI, 0, "", "", ""},
  };
  for (const Case& C :
       {Case{"plain", false, false, PDF_VER14}, Case{"encrypted-each-page", true, true, PDF_VER14},
        Case{"pdfa2b", false, false, PDFA_VER2B}}) {
    SCOPED_TRACE(C.Name);
    const bool Archive = IsPDFA(C.Version);
    std::string Path = ProcessTempPath(std::string("actions-") + C.Name);
    WritePdf(
        Path,
        [&](TkvPDFEngine& E) {
          // Annotations 20 wide, one every 25: the tenth ends at 10 + 9 * 25 + 20 = 255, well
          // inside the page of 400, so that none is dropped for its place.
          double X = 10;
          for (const Want& W : Wants) {
            auto A = Annot({X, 10, X + 20, 30});
            A->Action = Action(W.Kind, W.Page, W.Text);
            E.AddAnnotItem(std::move(A));
            X += 25;
          }
          // Page 1 opens with a jump to page 2, not written yet when page 1 ends.
          auto One = std::make_unique<TkvPageEventAction>();
          One->PageNo = 1;
          One->OpenAction = Action(aaGoTo, 2);
          One->CloseAction = Action(aaNamed, 0, "LastPage");
          E.AddPageEventAction(std::move(One));
          E.NewPage();
          auto Two = std::make_unique<TkvPageEventAction>();
          Two->PageNo = 2;
          Two->CloseAction = Action(aaJavaScript, 0, "done();");
          E.AddPageEventAction(std::move(Two));
        },
        400, 300,
        [&](TkvPDFEngine& E) {
          E.PDFVersion = C.Version;
          // With this set, page 1 is written before page 2 exists, so its go-to actions have to
          // refer forward.
          E.Preferences.ProcessAfterEachPage = C.EachPage;
          E.Encryption.Enabled = C.Encrypt;
          E.Encryption.OwnerPassword = "o";
        });
    const std::string File = Path + ".pdf";
    std::string Out;
    EXPECT_TRUE(QpdfCheck(File, &Out)) << Out;
    TJson J = TJsonReader::Parse(Json(File));
    const TJson* Pages = J.Get("pages");
    ASSERT_TRUE(Pages && Pages->Items.size() == 2);
    // The reference of page 2 as qpdf lists it, which each jump to that page must name.
    const std::string Page2 = Pages->Items[1].Get("object")->Str;
    const TJson* Annots = Object(J, Pages->Items[0].Get("object")->Str)->Get("/Annots");
    // An action that is left out must not take its annotation with it. The loop below relies on
    // this when it pairs the two lists by index.
    ASSERT_TRUE(Annots && Annots->Items.size() == Wants.size());
    for (size_t I = 0; I < Wants.size(); ++I) {
      const Want& W = Wants[I];
      SCOPED_TRACE(I);
      const TJson* A = Object(J, Annots->Items[I].Str)->Get("/A");
      // PDF/A rules out launching, scripts and named actions other than those moving between
      // pages, so /Print goes while /NextPage stays.
      const bool Forbidden = Archive && (W.Kind == aaLaunch || W.Kind == aaJavaScript ||
                                         (W.Kind == aaNamed && W.Text == "Print"));
      if (W.S.empty() || Forbidden) {
        EXPECT_EQ(A, nullptr);
        continue;
      }
      ASSERT_NE(A, nullptr);
      EXPECT_EQ(A->Get("/S")->Str, W.S);
      switch (W.Kind) {
        case aaGoTo: {
          const TJson* D = A->Get("/D");
          // The destination is an array of the page's reference and the way to show it, here /Fit.
          ASSERT_TRUE(D && D->Items.size() == 2);
          EXPECT_EQ(D->Items[0].Str, Page2);
          EXPECT_EQ(D->Items[1].Str, "/Fit");
          break;
        }
        case aaGoToR:
          EXPECT_EQ(A->Get("/F")->Str, W.Target);
          // Pages of another file are numbered from 0 in PDF, so page 3 is written as 2.
          EXPECT_EQ(A->Get("/D")->Items[0].Num, 2);  // page 3 of the other file
          break;
        case aaURI:
          EXPECT_EQ(A->Get("/URI")->Str, W.Target);
          break;
        case aaLaunch:
          EXPECT_EQ(A->Get("/F")->Str, W.Target);
          break;
        case aaJavaScript:
          EXPECT_EQ(A->Get("/JS")->Str, W.Target);
          break;
        case aaNamed:
          EXPECT_EQ(A->Get("/N")->Str, W.Target);
          break;
      }
    }
    // The pages' own actions; PDF/A forbids them.
    const TJson* AA1 = Object(J, Pages->Items[0].Get("object")->Str)->Get("/AA");
    const TJson* AA2 = Object(J, Page2)->Get("/AA");
    if (Archive) {
      EXPECT_EQ(AA1, nullptr);
      EXPECT_EQ(AA2, nullptr);
      continue;
    }
    ASSERT_TRUE(AA1 && AA2);
    const TJson* Open = Resolve(J, AA1->Get("/O"));  // indirect when written before page 2
    ASSERT_NE(Open, nullptr);
    EXPECT_EQ(Open->Get("/S")->Str, "/GoTo");
    EXPECT_EQ(Open->Get("/D")->Items[0].Str, Page2);
    // Unlike /O, this action depends on no later page, so it is read directly, without Resolve.
    EXPECT_EQ(AA1->Get("/C")->Get("/N")->Str, "/LastPage");
    // Page 2 was given a close action only.
    EXPECT_EQ(AA2->Get("/O"), nullptr);
    EXPECT_EQ(AA2->Get("/C")->Get("/JS")->Str, "u:done();");
  }
}

// A go-to whose page PagesToRender leaves out, or which the document never reaches, has no
// target: a reference to a page never written would read as null. A go-to to a page that
// is written still works, also when written before that page.
TEST(Interactive, GoToAPageLeftOutByPagesToRenderIsOmitted) {
  // The pages are written at the end in one run and one by one in the other. Only in the second is
  // the target of a forward jump still open when page 1 goes out.
  for (bool EachPage : {false, true}) {
    SCOPED_TRACE(EachPage ? "each-page" : "at-end");
    std::string Path = ProcessTempPath(EachPage ? "skipped-each" : "skipped-end");
    WritePdf(
        Path,
        [&](TkvPDFEngine& E) {
          // The annotations stand at x = 70 for page 2 and x = 100 for page 3. Their order is the
          // order in which they are read back.
          for (int32_t Target : {2, 3}) {
            auto A = Annot({10.0 + 30 * Target, 10, 30.0 + 30 * Target, 30});
            A->Action = Action(aaGoTo, Target);
            E.AddAnnotItem(std::move(A));
          }
          auto One = std::make_unique<TkvPageEventAction>();
          One->PageNo = 1;
          One->OpenAction = Action(aaGoTo, 2);
          One->CloseAction = Action(aaGoTo, 3);
          E.AddPageEventAction(std::move(One));
          E.NewPage();
          E.NewPage();
          auto Three = std::make_unique<TkvPageEventAction>();
          // Page numbers count the pages drawn, not the pages written: this is page 3 although it
          // is the second page in the file.
          Three->PageNo = 3;
          Three->OpenAction = Action(aaGoTo, 9);  // the document has no page 9
          Three->CloseAction = Action(aaGoTo, 1);
          E.AddPageEventAction(std::move(Three));
        },
        400, 300,
        [&](TkvPDFEngine& E) {
          E.PagesToRender = "1,3-";  // page 9 is selected, but never comes
          E.Preferences.ProcessAfterEachPage = EachPage;
        });
    const std::string File = Path + ".pdf";
    std::string Out;
    EXPECT_TRUE(QpdfCheck(File, &Out)) << Out;
    TJson J = TJsonReader::Parse(Json(File));
    const TJson* Pages = J.Get("pages");
    ASSERT_TRUE(Pages && Pages->Items.size() == 2);
    // Page 2 is left out, so the second page of the file is page 3 of the document.
    const std::string Page3 = Pages->Items[1].Get("object")->Str;
    const TJson* First = Object(J, Pages->Items[0].Get("object")->Str);
    ASSERT_NE(First, nullptr);
    const TJson* Annots = First->Get("/Annots");
    // Both annotations stay; only the first loses its action.
    ASSERT_TRUE(Annots && Annots->Items.size() == 2);
    EXPECT_EQ(Object(J, Annots->Items[0].Str)->Get("/A"), nullptr);  // to page 2
    const TJson* ToThree = Object(J, Annots->Items[1].Str)->Get("/A");
    ASSERT_NE(ToThree, nullptr);
    EXPECT_EQ(ToThree->Get("/D")->Items[0].Str, Page3);
    const TJson* AA = First->Get("/AA");
    ASSERT_NE(AA, nullptr);
    // Two outcomes pass here: no /O at all, or a reference to an object that reads as null.
    // Resolve gives nullptr for both.
    EXPECT_EQ(Resolve(J, AA->Get("/O")), nullptr);
    const TJson* Close = Resolve(J, AA->Get("/C"));
    ASSERT_NE(Close, nullptr);
    EXPECT_EQ(Close->Get("/D")->Items[0].Str, Page3);
    const TJson* AA3 = Object(J, Page3)->Get("/AA");
    ASSERT_NE(AA3, nullptr);
    EXPECT_EQ(Resolve(J, AA3->Get("/O")), nullptr);
    // A jump backwards, to a page that was written before this one.
    const TJson* Back = Resolve(J, AA3->Get("/C"));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->Get("/D")->Items[0].Str, Pages->Items[0].Get("object")->Str);
  }
}

}  // namespace
}  // namespace vellumo::kvexport
