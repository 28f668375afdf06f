// The annotations our reader lists for real files agree with what qpdf's
// JSON shows of each page's /Annots: subtype, rectangle and flags, in order.
#include <gtest/gtest.h>

#include <set>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnot.h"
#include "support/JsonReader.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// The corpus root comes from the macro VELLUMO_CORPUS_DIR, which has to be defined when this file
// is compiled.
std::string CorpusDir() { return std::string(VELLUMO_CORPUS_DIR) + "/qpdf"; }

// The form layer's part, played here: every widget becomes a plain object
// owned by the test.
class TWidget : public TkvPDAnnot {
 public:
  using TkvPDAnnot::TkvPDAnnot;
  bool IsFormField() const override { return true; }
};

// One annotation as qpdf shows it. Rect keeps the file's own order and bottom-up units, so it must
// be turned over before it is compared with the reader's top-down rectangle. It stays empty when
// /Rect is no array, and Flags stays 0 when /F gives no whole number.
struct TExpected {
  std::string Subtype;
  std::vector<double> Rect;
  int64_t Flags = 0;
};

// qpdf's value for "N 0 R" (the stream dictionary for a stream).
const ts::TJson* Resolve(const ts::TJson* V, const ts::TJson& Objects) {
  // A reference is a string such as "12 0 R"; the shortest, "1 0 R", has five characters, hence
  // the length test. The limit of 8 steps ends a chain of references that runs in a circle. A null
  // V falls straight through and is returned as null.
  for (int I = 0; I < 8 && V && V->Kind == ts::TJson::String && V->Str.size() > 4 &&
                  V->Str.compare(V->Str.size() - 2, 2, " R") == 0;
       ++I) {
    const ts::TJson* O = Objects.Get("obj:" + V->Str);
    // A reference to an object the JSON does not list gives null, which the callers treat like a
    // missing entry.
    if (!O) return nullptr;
    if (const ts::TJson* Val = O->Get("value")) V = Val;
    else if (const ts::TJson* S = O->Get("stream")) V = S->Get("dict");
    else return nullptr;
  }
  return V;
}

// Works out from the JSON alone what the reader should list, so the rules here for duplicates,
// missing subtypes and unknown kinds must stay the same as those of GetAnnots.
std::vector<TExpected> QpdfAnnots(const ts::TJson& Page, const ts::TJson& Objects) {
  std::vector<TExpected> R;
  const ts::TJson* PD = Resolve(Page.Get("object"), Objects);
  const ts::TJson* A = PD ? Resolve(PD->Get("/Annots"), Objects) : nullptr;
  if (!A || A->Kind != ts::TJson::Array) return R;
  std::set<std::string> Seen;
  static const std::set<std::string> Known = {
      "Text",   "Link",      "FreeText",       "Line",   "Square", "Circle",    "Polygon",
      "PolyLine", "Highlight", "Underline",    "Squiggly", "StrikeOut", "Stamp", "Caret",
      "Ink",    "Popup",     "FileAttachment", "Sound",  "Movie",  "Screen",    "Widget"};
  for (const ts::TJson& E : A->Items) {
    // Only references are checked for repeats: with [12 0 R 12 0 R] the second insert fails and
    // the entry is skipped. Annotations written directly in the array are objects, not strings,
    // and all go on.
    if (E.Kind == ts::TJson::String && !Seen.insert(E.Str).second) continue;
    const ts::TJson* D = Resolve(&E, Objects);
    if (!D || D->Kind != ts::TJson::Object) continue;
    TExpected X;
    const ts::TJson* S = D->Get("/Subtype");
    // Names carry their slash in qpdf's JSON, so "/Link" becomes "Link". An entry without a
    // subtype counts as a widget, since the reader hands such dictionaries to the widget factory.
    X.Subtype = S && S->Kind == ts::TJson::String && !S->Str.empty() && S->Str[0] == '/'
                    ? S->Str.substr(1)
                    : "Widget";
    if (S && S->Kind != ts::TJson::String) X.Subtype = "Widget";
    if (!Known.count(X.Subtype)) continue;
    // An element that is no number still takes its place as 0, so the array keeps its length and
    // the later test for four values sees the real count.
    if (const ts::TJson* Rect = Resolve(D->Get("/Rect"), Objects); Rect && Rect->Kind == ts::TJson::Array)
      for (const ts::TJson& N : Rect->Items) X.Rect.push_back(N.Kind == ts::TJson::Number ? N.Num : 0);
    // A fraction such as 4.5 does not survive the round trip through the integer and leaves the
    // flags at 0.
    if (const ts::TJson* F = D->Get("/F"); F && F->Kind == ts::TJson::Number && F->Num == static_cast<int64_t>(F->Num))
      X.Flags = static_cast<int64_t>(F->Num);
    R.push_back(X);
  }
  return R;
}

TEST(AnnotCorpusTest, ListsAgreeWithQpdf) {
  if (!ts::fs::exists(CorpusDir()) || !ts::HaveTool("qpdf"))
    GTEST_SKIP() << "the qpdf corpus or qpdf is not available";
  const char* Files[] = {"link-annots.pdf",
                         "annotations-rotated-90.pdf",
                         "comment-annotation.pdf",
                         "comment-annotation-direct.pdf",
                         "form-fields-and-annotations.pdf",
                         "field-types.pdf",
                         "appearances-a.pdf",
                         "need-appearances.pdf",
                         "digitally-signed.pdf",
                         "fields-two-pages.pdf",
                         "appearances-quack.pdf",
                         "annotation-no-resources.pdf",
                         "overlay-copy-annotations-p1.pdf",
                         "json-changed-form-fields-and-annotations.pdf",
                         "form-errors.pdf"};
  // The page's list holds bare pointers, so the widgets are owned here, outside the file loop.
  // Growing the vector moves the unique_ptrs but not the objects they point to.
  std::vector<std::unique_ptr<TWidget>> Widgets;
  kvSetWidgetFactory([&](TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* W) -> TkvPDAnnot* {
    Widgets.push_back(std::make_unique<TWidget>(D, P, W));
    Widgets.back()->SetAnnotType(annotWidget);
    return Widgets.back().get();
  });
  int Compared = 0;
  for (const char* Name : Files) {
    SCOPED_TRACE(Name);
    const std::string File = CorpusDir() + "/" + Name;
    if (!ts::fs::exists(File)) continue;
    // qpdf reports warnings of damaged files with exit code 3; its JSON is
    // still complete.
    const std::string Text = ts::Capture(ts::Tool("qpdf") +
                                         " --json --json-key=pages --json-key=qpdf " + ts::Quote(File));
    ASSERT_FALSE(Text.empty());
    const ts::TJson J = ts::TJsonReader::Parse(Text);
    const ts::TJson* Pages = J.Get("pages");
    const ts::TJson* Q = J.Get("qpdf");
    // The "qpdf" entry is an array of two: a header and then the table of objects, which is the
    // part Resolve searches.
    ASSERT_TRUE(Pages && Q && Q->Items.size() == 2);
    const ts::TJson& Objects = Q->Items[1];
    TkvPDDocument Doc;
    try {
      Doc.LoadDocument(File, true);
    } catch (const std::exception& E) {
      ADD_FAILURE() << E.what();
      continue;
    }
    ASSERT_EQ(Doc.PageCount(), static_cast<int32_t>(Pages->Items.size()));
    for (size_t P = 0; P < Pages->Items.size(); ++P) {
      const std::vector<TExpected> Want = QpdfAnnots(Pages->Items[P], Objects);
      // Our pages count from 1 and the JSON array from 0, so P = 0 is compared with page 1.
      TkvPDPage* Page = Doc.GetPage(static_cast<int32_t>(P + 1));
      const std::vector<TkvPDAnnot*>* Got = Page->GetAnnots();
      // GetAnnots returns null for a page without /Annots; that counts as zero annotations.
      const size_t N = Got ? Got->size() : 0;
      ASSERT_EQ(N, Want.size()) << "page " << P + 1;
      for (size_t I = 0; I < N; ++I) {
        TkvPDAnnot* A = (*Got)[I];
        const TExpected& W = Want[I];
        EXPECT_EQ(kvAnnotTypeName(A->GetAnnotType()), W.Subtype) << "page " << P + 1 << " #" << I;
        // Only the ten low bits are expected back: a file value of 1028 (1024 + 4) must read as 4.
        EXPECT_EQ(A->GetFlags().Bits(), W.Flags & 0x3FF) << "page " << P + 1 << " #" << I;
        if (W.Rect.size() == 4) {
          const TkvPDRect* R = A->GetRect();
          // GetTop comes from the second number of /Rect. With [100 200 300 400] on a page 792
          // high the top is 592, and 792 - 592 gives 200 again; the bottom is 392 and gives 400.
          const double H = A->PageHeight();
          EXPECT_NEAR(R->GetLeft(), W.Rect[0], 1e-3);
          EXPECT_NEAR(H - R->GetTop(), W.Rect[1], 1e-3);
          EXPECT_NEAR(R->GetRight(), W.Rect[2], 1e-3);
          EXPECT_NEAR(H - R->GetBottom(), W.Rect[3], 1e-3);
        }
        ++Compared;
      }
    }
    Doc.CloseDocument();
  }
  // The factory is global and its lambda refers to the local Widgets, so it must not stay set once
  // they are gone.
  kvSetWidgetFactory(nullptr);
  // Files missing from the corpus are passed over in silence; without this floor a run that
  // compared nothing would succeed.
  EXPECT_GT(Compared, 50);
}

}  // namespace
}  // namespace vellumo
