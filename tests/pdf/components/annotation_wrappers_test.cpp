// The component's annotation wrappers: a page's annotations listed by kind (widgets left
// out), each kind added, read, changed and deleted through the saved file, lengths in the
// component's unit, links' actions and highlight, attachments saved with identical bytes
// under safe names inside the chosen folder, and document and page actions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "platform/rtl/CodePages.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

bool Has(const std::string& Text, const std::string& S) {
  return Text.find(S) != std::string::npos;
}

// Page 1 of 300 x 300 points: a URI link without highlight (/H /N), a text field's
// widget, a highlight and a text note with the print and read-only flags.
std::string AnnotatedFile(const std::string& Path) {
  const std::string Pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 10 100 30] /H /N "
      "/A << /S /URI /URI (https://example.org/) >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 250 210 270] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Highlight /Rect [10 50 100 60] "
      "/QuadPoints [10 60 100 60 10 50 100 50] >>",
      "<< /Type /Annot /Subtype /Text /Rect [150 150 170 170] /F 68 /Contents (Note) "
      "/T (Ann) >>",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return Path;
}

std::string AnnotsJson(const std::string& File) {
  return Capture(Tool("qpdf") + " --json=2 --json-key=qpdf " + Quote(File));
}

TEST(AnnotationWrappers, APagesAnnotationsAreListedByKindWithoutWidgets) {
  TTempDir Tmp;
  TkvPDFDocument D;
  EXPECT_EQ(D.GetAnnotations(1), nullptr);
  ASSERT_TRUE(D.LoadFromFile(AnnotatedFile(Tmp / "a.pdf"), ""));
  auto L = D.GetAnnotations(1);
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(L->size(), 3u);
  auto* Link = dynamic_cast<TkvPDFLinkAnnotation*>((*L)[0].get());
  ASSERT_NE(Link, nullptr);
  EXPECT_EQ((*L)[1]->GetAnnotType(), annotHighlight);
  EXPECT_EQ(typeid(*(*L)[1]), typeid(TkvPDFAnnotation));  // a plain wrapper
  auto* Note = dynamic_cast<TkvPDFTextAnnotation*>((*L)[2].get());
  ASSERT_NE(Note, nullptr);
  // The link: a URI view of its action, no highlight reads as invert.
  auto* Uri = dynamic_cast<TkvPDFURIAction*>(Link->GetAction());
  ASSERT_NE(Uri, nullptr);
  EXPECT_EQ(Uri->GetURI(), "https://example.org/");
  EXPECT_EQ(Link->GetAction(), Uri);  // the same view on every read
  EXPECT_EQ(Link->GetLinkHighlightType(), laInvert);
  // The note: contents, title, and the first flag set (print before read-only).
  EXPECT_EQ(Note->GetContents(), u"Note");
  EXPECT_EQ(Note->GetAnnotTitle(), u"Ann");
  EXPECT_EQ(Note->GetAnnotationFlag(), annotPrint);
  Note->SetAnnotationFlag(annotHidden);
  EXPECT_EQ(Note->GetLowLevelAnnot()->GetFlags().Bits(), 4 + 64 + 2);
  EXPECT_EQ(Note->GetAnnotationFlag(), annotHidden);
  // Lengths in points: the note's box, 20 points square.
  EXPECT_DOUBLE_EQ(Note->GetRectLeft(), 150);
  EXPECT_DOUBLE_EQ(Note->GetRectRight(), 170);
  EXPECT_DOUBLE_EQ(std::fabs(Note->GetRectBottom() - Note->GetRectTop()), 20);
  EXPECT_TRUE(D.GetAnnotations(2)->empty());  // no such page: an empty list
}

TEST(AnnotationWrappers, LengthsInTheComponentsUnit) {
  TTempDir Tmp;
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(AnnotatedFile(Tmp / "a.pdf"), ""));
    D.SetMeasurementUnit(muMM);
    TkvPDFSquareAnnotation S;
    S.SetBounds(10, 10, 50, 50);
    S.SetInteriorColor(kvNoInteriorColor);
    S.SetBackgroundColor(0x0000FF);  // red
    D.InsertAnnotation(S, 1);
    // Stored in points, read back in millimetres.
    EXPECT_NEAR(S.GetRectLeft(), 10, 1e-9);
    EXPECT_NEAR(S.GetRectBottom(), 50, 1e-9);
    auto* R = S.GetLowLevelAnnot()->GetRect();
    EXPECT_NEAR(R->GetLeft(), 28.3464, 1e-9);
    EXPECT_NEAR(R->GetBottom(), 141.732, 1e-9);
    D.SaveToFile(Tmp / "sq.pdf", false, false);
  }
  const std::string Json = AnnotsJson(Tmp / "sq.pdf");
  // /Rect in PDF units: y from the bottom of the 300-point page.
  const std::string Py =
      Capture(Tool("qpdf") + " --json=2 --json-key=qpdf " + Quote(Tmp / "sq.pdf") +
              " | python3 -c \"import json,sys\n"
              "for k,v in json.load(sys.stdin)['qpdf'][1].items():\n"
              "  d=v.get('value',{})\n"
              "  if isinstance(d,dict) and d.get('/Subtype')=='/Square':"
              " print(' '.join('%.3f'%x for x in d['/Rect']), '/IC' in d, d.get('/C'))\"");
  EXPECT_TRUE(Has(Py, "28.346 271.654 141.732 158.268 False [1")) << Py;  // no /IC; red
}

TEST(AnnotationWrappers, EachKindIsAddedChangedAndDeleted) {
  TTempDir Tmp;
  const std::string Payload = Tmp / "payload.bin";
  std::vector<uint8_t> Bytes;
  for (int I = 0; I < 3000; ++I) Bytes.push_back(static_cast<uint8_t>(I * 7 + (I >> 8)));
  WriteFileBytes(Payload, Bytes);
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(AnnotatedFile(Tmp / "a.pdf"), ""));
    D.SetMeasurementUnit(muPoints);
    TkvPDFTextAnnotation T;
    T.SetBounds(20, 20, 40, 40);
    T.SetContents(u"Added note");
    D.InsertAnnotation(T, 1);
    TkvPDFLineAnnotation L;
    L.SetBounds(10, 100, 200, 120);
    L.kvLine(10, 110, 200, 110);
    L.SetLineEndingStyle(laOpenArrow);
    D.InsertAnnotation(L, 1);
    TkvPDFCircleAnnotation C;
    C.SetBounds(200, 200, 260, 260);
    C.SetCircleInteriorColor(0x00FF00);
    D.InsertAnnotation(C, 1);
    TkvPDFFreeTextAnnotation F;
    F.SetBounds(20, 200, 180, 230);
    F.SetContents(u"Free text");
    F.SetFreeTextAllignment(ftaCentered);
    D.InsertAnnotation(F, 1);
    TkvPDFFileAttachment A;
    A.SetBounds(250, 20, 270, 40);
    A.SetFileName(Utf8ToWide(Payload));
    EXPECT_EQ(A.GetFileAttachmentIcon(), faPaperclip);
    A.SetIconColor(0x000000FF);
    EXPECT_EQ(A.GetIconColor(), 0x000000FF);
    D.InsertFileAttachment(A, 1);
    // A wrapper of an annotation already on the page is not inserted again.
    auto Before = D.GetAnnotations(1);
    D.InsertAnnotation(*(*Before)[0], 1);
    auto After = D.GetAnnotations(1);
    EXPECT_EQ(After->size(), 3u + 5u);
    // Change the added note through the page's list, delete the highlight (index 2 of
    // /Annots: link, widget, highlight ...).
    for (auto& W : *After)
      if (W->GetContents() == u"Added note") W->SetContents(u"Changed note");
    D.RemoveAnnotation(1, 2);
    D.RemoveAnnotation(1, 99);  // outside the page: nothing
    D.SaveToFile(Tmp / "kinds.pdf", false, false);
  }
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Tmp / "kinds.pdf")));
  const std::string Kinds = Capture(
      Tool("qpdf") + " --json=2 --json-key=pages --json-key=qpdf " + Quote(Tmp / "kinds.pdf") +
      " | python3 -c \"import json,sys\n"
      "j=json.load(sys.stdin); o=j['qpdf'][1]\n"
      "for r in o['obj:'+j['pages'][0]['object']]['value']['/Annots']:\n"
      "  d=o['obj:'+r] if isinstance(r,str) else None\n"
      "  d=d['value'] if d else {}\n"
      "  print(d.get('/Subtype'), d.get('/Contents',''))\"");
  for (const char* Line : {"/Link", "/Widget", "/Text u:Note", "/Text u:Changed note", "/Line",
                           "/Circle", "/FreeText u:Free text", "/FileAttachment"})
    EXPECT_TRUE(Has(Kinds, Line)) << Line << "\n" << Kinds;
  EXPECT_FALSE(Has(Kinds, "/Highlight")) << Kinds;
  // The attachment: listed by pdfdetach with identical bytes.
  const std::string List = Capture(Tool("pdfdetach") + " -list " + Quote(Tmp / "kinds.pdf"));
  EXPECT_TRUE(Has(List, "payload.bin")) << List;
  std::filesystem::create_directory(Tmp / "poppler");
  ASSERT_TRUE(RunQuiet(Tool("pdfdetach") + " -saveall -o " + Quote(Tmp / "poppler") + " " +
                       Quote(Tmp / "kinds.pdf")));
  EXPECT_EQ(ReadFileBytes(Tmp / "poppler/payload.bin"), Bytes);
}

TEST(AnnotationWrappers, AttachmentsAreSavedInsideTheFolderUnderFreeNames) {
  TTempDir Tmp;
  const std::string Payload = Tmp / "report.txt";
  const std::string Text = "quarterly figures\n";
  WriteFileBytes(Payload, std::vector<uint8_t>(Text.begin(), Text.end()));
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(AnnotatedFile(Tmp / "a.pdf"), ""));
    for (int I = 0; I < 2; ++I) {
      TkvPDFFileAttachment A;
      A.SetBounds(250, 20 + 30 * I, 270, 40 + 30 * I);
      A.SetFileName(Utf8ToWide(Payload));
      D.InsertFileAttachment(A, 1);
    }
    D.SaveToFile(Tmp / "att.pdf", false, false);
  }
  const std::string Out = Tmp / "out";
  std::filesystem::create_directory(Out);
  const std::string Kept = "already here";
  WriteFileBytes(Out + "/report.txt", std::vector<uint8_t>(Kept.begin(), Kept.end()));
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Tmp / "att.pdf", ""));
  const std::vector<std::string> Written = D.SaveFileAttachmentTo(Out);
  ASSERT_EQ(Written.size(), 2u);
  EXPECT_EQ(Written[0], Out + "/report_Copy1.txt");
  EXPECT_EQ(Written[1], Out + "/report_Copy2.txt");
  for (const std::string& W : Written) {
    const std::vector<uint8_t> B = ReadFileBytes(W);
    EXPECT_EQ(std::string(B.begin(), B.end()), Text) << W;
  }
  const std::vector<uint8_t> Old = ReadFileBytes(Out + "/report.txt");
  EXPECT_EQ(std::string(Old.begin(), Old.end()), Kept);  // never replaced

  // Names the event answers: a plain one is used; hostile ones keep only their base name
  // and stay inside the folder.
  struct Case {
    const char* Answer;
    const char* Expected;
  };
  for (const Case& C : {Case{"renamed.dat", "renamed.dat"}, Case{"../../evil.txt", "evil.txt"},
                        Case{"/etc/passwd", "passwd"}, Case{"..", "attachment"}}) {
    SCOPED_TRACE(C.Answer);
    const std::string Dir = Tmp / ("ev" + std::to_string(std::hash<std::string>()(C.Answer)));
    std::filesystem::create_directory(Dir);
    std::vector<std::string> Seen;
    D.OnAttachmentNameChange = [&](TkvCustomPDFDocument*, const std::string& Own,
                                   std::string& New) {
      Seen.push_back(Own);
      EXPECT_TRUE(New.empty());
      New = C.Answer;
    };
    const auto W = D.SaveFileAttachmentTo(Dir);
    ASSERT_EQ(W.size(), 2u);
    EXPECT_EQ(W[0], Dir + "/" + C.Expected);
    for (const std::string& P : W) EXPECT_EQ(std::filesystem::path(P).parent_path(), Dir);
    EXPECT_EQ(Seen.size(), 2u);
  }
  EXPECT_FALSE(std::filesystem::exists(Tmp / "evil.txt"));
  // Into a stream: both files' bytes one after the other.
  TMemoryStream S;
  D.OnAttachmentNameChange = nullptr;
  D.SaveFileAttachmentTo(S);
  EXPECT_EQ(S.GetSize(), static_cast<int64_t>(2 * Text.size()));
}

TEST(AnnotationWrappers, DocumentAndPageActionsReachTheFile) {
  TTempDir Tmp;
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(AnnotatedFile(Tmp / "a.pdf"), ""));
    TkvPDFJavaScriptAction Js;
    Js.SetJavaScript("app.alert('bye');");
    TkvPDFURIAction Open("https://example.org/open");
    TkvPDFDocumentLevelAction DocAction;
    DocAction.OpenAction = &Open;
    DocAction.AdditionalAction = &Js;
    DocAction.DocTriggerType = aatBeforeDocClose;
    D.AddDocumentLevelAction(DocAction);
    TkvPDFURIAction PageOpen("https://example.org/page");
    TkvPDFPageLevelAction PageAction;
    PageAction.AdditionalAction = &PageOpen;
    D.AddPageLevelAction(PageAction, 1);
    D.SaveToFile(Tmp / "act.pdf", false, false);
  }
  // The file stays sound (qpdf reads it without warnings) and holds the three actions.
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Tmp / "act.pdf")));
  const std::string Json = AnnotsJson(Tmp / "act.pdf");
  EXPECT_TRUE(Has(Json, "https://example.org/open")) << Json.substr(0, 3000);
  EXPECT_TRUE(Has(Json, "app.alert('bye');"));
  EXPECT_TRUE(Has(Json, "https://example.org/page"));
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Tmp / "act.pdf", ""));
    D.RemoveExistingPageActions(1, aatBeforePageOpen);
    D.SaveToFile(Tmp / "act2.pdf", false, false);
  }
  const std::string Json2 = AnnotsJson(Tmp / "act2.pdf");
  EXPECT_FALSE(Has(Json2, "https://example.org/page"));
  EXPECT_TRUE(Has(Json2, "https://example.org/open"));
}

}  // namespace
