// The paths, clips, images and glyphs our device receives for whole pages
// against "mutool draw -F trace": the same number of fills, strokes, clips,
// images and glyphs per page, and the same user-space coordinates within 0.01
// for every path point and for the first glyph of every shown string.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/text/PDFont.h"
#include "pdf/page/device/PDFontIntf.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

struct TPt {
  double X, Y;
};

// One painting event: its kind and its points in page user space.
struct TEvent {
  std::string Kind;  // fill, stroke, clip, image, glyph
  std::vector<TPt> Pts;
  bool FirstOfString = false;
};

using TPage = std::vector<TEvent>;

// Both sides' sub-paths in one form: without the points that only return to
// the start, and no closed sub-path of a single point.
void Append(std::vector<TPt>& Out, std::vector<TPt> Sub, bool Closed) {
  // (A path that returns to its start before h is one closed sub-path to
  // mutool, and an open one followed by a closed one-point sub-path to us.)
  while (Sub.size() > 2 && Sub.back().X == Sub.front().X && Sub.back().Y == Sub.front().Y)
    Sub.pop_back();
  if (Closed && Sub.size() == 1) return;
  Out.insert(Out.end(), Sub.begin(), Sub.end());
}

// Our side: every painting call of the content (after the page's own set-up),
// forms run through the same device.
class TTraceDevice : public TkvPDExportDevice {
 public:
  TTraceDevice(TkvPDDocIntf* Doc) : FDoc(Doc) {
    SetFontFactory(kvTextFontFactory);
    FUseDrawChar = true;
  }
  TPage Events;
  bool Started = false;

  void UpdateAll(TkvPDState*) override { Started = true; }
  void Fill(TkvPDState* S) override { Path("fill", S); }
  void EvenOddFill(TkvPDState* S) override { Path("fill", S); }
  void Stroke(TkvPDState* S) override { Path("stroke", S); }
  void Clip(TkvPDState* S) override { Path("clip", S); }
  void EvenOddClip(TkvPDState* S) override { Path("clip", S); }
  void DrawImage(TkvPDState*, TkvPDImage*) override { Events.push_back({"image", {}}); }
  void BeginString(TkvPDState*, const std::string&) override { FFirst = true; }
  void DrawChar(TkvPDState* S, double X, double Y, double, double, int32_t,
                const std::string&) override {
    double Tx, Ty;
    S->GetTextMatrix()->Apply(X, Y + S->GetRise(), Tx, Ty);
    Events.push_back({"glyph", {User(S, Tx, Ty)}, FFirst});
    FFirst = false;
  }
  void DrawFormXObject(TkvPDState* S, TkvPDForm* F) override {
    // Soft-mask groups are run too: their paths are part of the trace.
    FCurrentDrawingIsSMask = false;
    kvRunFormXObject(this, S, F, FDoc);
  }

 private:
  TPt User(TkvPDState* S, double X, double Y) {
    double Dx, Dy, Ux, Uy;
    S->Transform(X, Y, Dx, Dy);
    GetDefaultInverseCTM()->Apply(Dx, Dy, Ux, Uy);
    return {Ux, Uy};
  }
  void Path(const char* Kind, TkvPDState* S) {
    if (!Started) return;  // the crop-box clip of the page display
    TEvent E{Kind, {}};
    TkvPDPath* P = S->GetPath();
    for (int I = 0; I < P->GetSubPathCount(); ++I) {
      TkvPDSubPath* Sp = P->GetSubPath(I);
      std::vector<TPt> Sub;
      for (int K = 0; K < Sp->GetPointCount(); ++K) Sub.push_back(User(S, Sp->X(K), Sp->Y(K)));
      Append(E.Pts, Sub, Sp->IsClosed());
    }
    Events.push_back(std::move(E));
  }
  TkvPDDocIntf* FDoc;
  bool FFirst = false;
};

// Our pages; Skip[i] is set for a page with annotations (mutool draws their
// appearances with the page, our page display leaves them to the page layer)
// or with a rotation; Boxes[i] is the page's shown box (x0 y0 x1 y1).
std::vector<TPage> Ours(const std::string& File, std::vector<bool>& Skip,
                        std::vector<std::vector<double>>& Boxes) {
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  std::vector<TPage> Pages;
  for (int32_t P = 1; P <= Doc.PageCount(); ++P) {
    TkvPDPage* Page = Doc.GetPage(P);
    const TkvPDBaseObject* A = Page->GetDict()->LookUp("Annots");
    Skip.push_back((A && A->IsArray() && static_cast<const TkvPDArray*>(A)->GetLength() > 0) ||
                   Page->GetRotate() % 360 != 0);
    TkvPDRect* Box = Page->GetCropbox() ? Page->GetCropbox() : Page->GetMediabox();
    std::vector<double> B = {0, 0, 612, 792};
    if (Box)
      B = {std::min(Box->GetLeft(), Box->GetRight()), std::min(Box->GetTop(), Box->GetBottom()),
           std::max(Box->GetLeft(), Box->GetRight()), std::max(Box->GetTop(), Box->GetBottom())};
    Boxes.push_back(B);
    TTraceDevice Dev(Page->GetParentDoc());
    kvDisplayPage(Doc, P, &Dev, 72, 72);
    Pages.push_back(std::move(Dev.Events));
  }
  return Pages;
}

double Attr(const std::string& Line, const std::string& Name, double Default = 0) {
  const std::string Key = " " + Name + "=\"";
  const size_t P = Line.find(Key);
  if (P == std::string::npos) return Default;
  return std::strtod(Line.c_str() + P + Key.size(), nullptr);
}

std::vector<double> Numbers(const std::string& Line, const std::string& Name) {
  const std::string Key = " " + Name + "=\"";
  const size_t P = Line.find(Key);
  std::vector<double> R;
  if (P == std::string::npos) return R;
  std::istringstream In(Line.substr(P + Key.size(), Line.find('"', P + Key.size()) - P - Key.size()));
  double V;
  while (In >> V) R.push_back(V);
  return R;
}

// mutool's side, parsed from its trace: points through each element's
// transform, then back from device space (y down, at 72 dpi, its origin at
// the shown box's upper left corner) to user space.
std::vector<TPage> Theirs(const std::string& File, const std::vector<std::vector<double>>& Boxes) {
  std::istringstream In(ts::Capture(ts::Tool("mutool") + " draw -F trace -o - " + ts::Quote(File)));
  std::vector<TPage> Pages;
  std::string Line;
  std::vector<double> Box, T;
  TEvent* Cur = nullptr;
  std::vector<TPt> Sub;
  bool InText = false, FirstInSpan = false;
  auto EndSub = [&](bool Closed) {
    if (Cur) Append(Cur->Pts, Sub, Closed);
    Sub.clear();
  };
  auto Dev = [&](double X, double Y) {
    const double Dx = T[0] * X + T[2] * Y + T[4], Dy = T[1] * X + T[3] * Y + T[5];
    return TPt{Dx + Box[0], Box[3] - Dy};
  };
  while (std::getline(In, Line)) {
    const size_t B = Line.find('<');
    if (B == std::string::npos) continue;
    const size_t NameAt = Line[B + 1] == '/' ? B + 2 : B + 1;
    const std::string Tag = (NameAt == B + 2 ? "/" : "") +
                            Line.substr(NameAt, Line.find_first_of(" />", NameAt) - NameAt);
    if (Tag == "page") {
      Pages.emplace_back();
      Box = Pages.size() <= Boxes.size() ? Boxes[Pages.size() - 1] : Numbers(Line, "mediabox");
    } else if (Pages.empty()) {
      continue;
    } else if (Tag == "fill_path" || Tag == "stroke_path" || Tag == "clip_path" ||
               Tag == "clip_stroke_path") {
      T = Numbers(Line, "transform");
      EndSub(false);
      Pages.back().push_back(
          {Tag == "fill_path" ? "fill" : Tag == "stroke_path" ? "stroke" : "clip", {}});
      Cur = &Pages.back().back();
    } else if (Tag == "moveto" || Tag == "lineto") {
      if (Tag == "moveto") EndSub(false);
      Sub.push_back(Dev(Attr(Line, "x"), Attr(Line, "y")));
    } else if (Tag == "closepath") {
      EndSub(true);
    } else if (Tag == "curveto") {
      for (const char* K : {"1", "2", "3"})
        Sub.push_back(Dev(Attr(Line, std::string("x") + K), Attr(Line, std::string("y") + K)));
    } else if (Tag == "fill_text" || Tag == "stroke_text" || Tag == "clip_text" ||
               Tag == "clip_stroke_text" || Tag == "ignore_text") {
      T = Numbers(Line, "transform");
      InText = true;
      Cur = nullptr;
    } else if (Tag == "span") {
      FirstInSpan = true;
    } else if (Tag == "g" && InText) {
      Pages.back().push_back({"glyph", {Dev(Attr(Line, "x"), Attr(Line, "y"))}, FirstInSpan});
      FirstInSpan = false;
    } else if (Tag == "fill_image" || Tag == "fill_image_mask") {
      // (clip_image_mask is mutool's way of applying an image's own mask.)
      Pages.back().push_back({"image", {}});
    } else if (Tag.rfind("/fill_text", 0) == 0 || Tag.rfind("/stroke_text", 0) == 0 ||
               Tag.rfind("/clip_text", 0) == 0 || Tag.rfind("/ignore_text", 0) == 0 ||
               Tag.rfind("/clip_stroke_text", 0) == 0) {
      InText = false;
    } else if (Tag[0] == '/') {
      EndSub(false);
      Cur = nullptr;
    }
  }
  return Pages;
}

std::map<std::string, int> Counts(const TPage& P) {
  std::map<std::string, int> C;
  for (const auto& E : P) ++C[E.Kind];
  return C;
}

// Compares the pages of File; returns the number of events compared.
int Compare(const std::string& File) {
  std::vector<bool> Skip;
  std::vector<std::vector<double>> Boxes;
  const auto Mine = Ours(File, Skip, Boxes);
  const auto Ref = Theirs(File, Boxes);
  EXPECT_EQ(Mine.size(), Ref.size()) << File;
  int Compared = 0;
  for (size_t P = 0; P < Mine.size() && P < Ref.size(); ++P) {
    if (Skip[P]) continue;
    SCOPED_TRACE(File + " page " + std::to_string(P + 1));
    EXPECT_EQ(Counts(Mine[P]), Counts(Ref[P]));
    // Path points of the same kind in the same order.
    for (const char* Kind : {"fill", "stroke", "clip", "glyph"}) {
      std::vector<const TEvent*> A, B;
      for (const auto& E : Mine[P])
        if (E.Kind == Kind) A.push_back(&E);
      for (const auto& E : Ref[P])
        if (E.Kind == Kind) B.push_back(&E);
      int Bad = 0;
      for (size_t I = 0; I < A.size() && I < B.size(); ++I) {
        // A glyph is placed by its string's start (the widths of fonts without
        // a program are not known here), so the first glyph of each of our
        // strings is compared.
        if (std::string(Kind) == "glyph" && !A[I]->FirstOfString) continue;
        const auto& X = A[I]->Pts;
        const auto& Y = B[I]->Pts;
        bool Same = X.size() == Y.size();
        for (size_t K = 0; Same && K < X.size(); ++K)
          Same = std::abs(X[K].X - Y[K].X) <= 0.01 && std::abs(X[K].Y - Y[K].Y) <= 0.01;
        if (!Same && Bad++ < 3) {
          std::ostringstream M;
          M << Kind << " " << I << ": ours";
          for (const auto& Pt : X) M << " (" << Pt.X << "," << Pt.Y << ")";
          M << " theirs";
          for (const auto& Pt : Y) M << " (" << Pt.X << "," << Pt.Y << ")";
          ADD_FAILURE() << M.str();
        }
        ++Compared;
      }
    }
  }
  return Compared;
}

TEST(TraceCompareTest, FilesMadeHereMatchMutool) {
  if (!ts::HaveTool("mutool") || !ts::HaveTool("gs") || !ts::HaveTool("qpdf"))
    GTEST_SKIP() << "mutool, gs or qpdf missing";
  ts::TTempDir Dir;
  const std::string Ps = R"(%!PS
/Helvetica findfont 12 scalefont setfont
72 700 moveto (Hello world) show
newpath 100 100 moveto 200 100 lineto 200 200 lineto closepath fill
newpath 50 50 moveto 150 300 lineto 3 setlinewidth stroke
gsave newpath 300 300 50 0 360 arc clip newpath 250 250 moveto 400 400 lineto stroke grestore
1 0 0 setrgbcolor 300 500 100 50 rectfill
gsave 30 rotate 2 1 scale 100 0 moveto (Turned) show 0 0 1 setrgbcolor
  newpath 100 50 moveto 150 80 200 20 250 60 curveto 0.5 setlinewidth stroke grestore
showpage
/Times-Roman findfont 20 scalefont setfont 100 400 moveto (Page two) show
newpath 10 10 moveto 500 10 lineto 500 500 lineto 10 500 lineto closepath eoclip
newpath 0 0 moveto 600 800 lineto stroke
showpage
)";
  ts::WriteFileBytes(Dir / "t.ps", std::vector<uint8_t>(Ps.begin(), Ps.end()));
  ASSERT_TRUE(ts::RunQuiet(ts::Tool("gs") + " -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " +
                           ts::Quote(Dir / "gs.pdf") + " " + ts::Quote(Dir / "t.ps")));
  // The same pages rewritten by qpdf: object streams, uncompressed content.
  ASSERT_TRUE(ts::RunQuiet(ts::Tool("qpdf") + " --object-streams=generate --qdf " +
                           ts::Quote(Dir / "gs.pdf") + " " + ts::Quote(Dir / "qpdf.pdf")));
  EXPECT_GE(Compare(Dir / "gs.pdf"), 10);
  EXPECT_GE(Compare(Dir / "qpdf.pdf"), 10);
}

TEST(TraceCompareTest, CorpusPagesMatchMutool) {
  const std::string Corpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf";
  if (!ts::fs::exists(Corpus) || !ts::HaveTool("mutool")) GTEST_SKIP() << "corpus or mutool missing";
  // Unrotated pages without annotations covering text in several fonts,
  // forms inside forms, soft-mask groups, inline images, clips and curves.
  // (A form that uses a name its own resources lack is drawn here with the
  // resources of its caller, as pdfimages does and mutool does not, so
  // form-xobjects-some-resources1-out.pdf is compared in the image test.)
  const char* Names[] = {"11-pages.pdf", "large-inline-image.pdf", "nested-images.pdf", "image-streams-small.pdf",
                         "fax-decode-parms.pdf", "minimal.pdf", "coalesce-out.pdf"};
  std::vector<std::future<int>> Jobs;
  for (const char* N : Names)
    Jobs.push_back(std::async(std::launch::async, [F = Corpus + "/" + N] { return Compare(F); }));
  int Compared = 0;
  for (auto& J : Jobs) Compared += J.get();
  EXPECT_GE(Compared, 40);
}

}  // namespace
}  // namespace vellumo
