// A DOC with seven photographs that LibreOffice wrote, through our Word to PDF beside
// LibreOffice's PDF of the same file: as many pages, every photo drawn (in the PDF's
// images and in its colour at its centre, where LibreOffice puts it), and no word of a
// heading, caption or paragraph over a photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/seven_pictures.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;
namespace sp = testsupport::sevenpictures;

constexpr int kDpi = 50;

std::string ConvertOurs(const std::string& In, const TTempDir& Dir) {
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TkvDocumentConverter C;
  if (!C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", "").has_value()) return {};
  return Dir / "ours.pdf";
}

bool Near(const TRaster& R, int X, int Y, const sp::TPhoto& P, int Slack = 45) {
  if (X < 0 || Y < 0 || X >= R.Width || Y >= R.Height) return false;
  const size_t At = (size_t(Y) * size_t(R.Width) + size_t(X)) * 3;
  return std::abs(R.Rgb[At] - P.R) <= Slack && std::abs(R.Rgb[At + 1] - P.G) <= Slack &&
         std::abs(R.Rgb[At + 2] - P.B) <= Slack;
}

// Where a photo is drawn: its page (1-based, 0 for none) and the box of its colour's pixels
// in 50-dpi pixels (left, top, right, bottom). A few stray pixels of the colour (the edge
// of another photo, anti-aliasing) are not a photo: it takes at least 1,000.
struct TPlace {
  int Page = 0;
  std::array<int, 4> Box{};
  int Cx() const { return (Box[0] + Box[2]) / 2; }
  int Cy() const { return (Box[1] + Box[3]) / 2; }
};

TPlace Find(const std::vector<TRaster>& Pages, const sp::TPhoto& P) {
  for (size_t K = 0; K < Pages.size(); ++K) {
    const TRaster& R = Pages[K];
    std::array<int, 4> B = {1 << 30, 1 << 30, -1, -1};
    int N = 0;
    for (int Y = 0; Y < R.Height; ++Y)
      for (int X = 0; X < R.Width; ++X)
        if (Near(R, X, Y, P)) {
          ++N;
          B = {std::min(B[0], X), std::min(B[1], Y), std::max(B[2], X), std::max(B[3], Y)};
        }
    if (N >= 1000) return {int(K) + 1, B};
  }
  return {};
}

struct TWord {
  int Page;
  double X0, Y0, X1, Y1;  // points
  std::string Text;
};

double Attr(const std::string& Line, const char* Name) {
  const size_t P = Line.find(std::string(" ") + Name + "=\"");
  return P == std::string::npos ? -1 : std::atof(Line.c_str() + P + strlen(Name) + 3);
}

// Every word of the PDF with its page and box, as pdftotext -bbox gives them.
std::vector<TWord> Words(const std::string& Pdf) {
  std::vector<TWord> W;
  std::istringstream In(Capture(Tool("pdftotext") + " -bbox " + Quote(Pdf) + " -"));
  int Page = 0;
  for (std::string L; std::getline(In, L);) {
    if (L.find("<page ") != std::string::npos) ++Page;
    const size_t Open = L.find("<word ");
    if (Open == std::string::npos) continue;
    const size_t Gt = L.find('>', Open), End = L.find("</word>");
    if (Gt == std::string::npos || End == std::string::npos) continue;
    W.push_back({Page, Attr(L, "xMin"), Attr(L, "yMin"), Attr(L, "xMax"), Attr(L, "yMax"),
                 L.substr(Gt + 1, End - Gt - 1)});
  }
  return W;
}

// Renders every page of both files once for the tests below.
struct TAlbum {
  TTempDir Dir;
  std::string Ours;
  std::vector<TRaster> Me, Peer;
};

const TAlbum& Album() {
  static TAlbum* A = [] {
    auto* R = new TAlbum;
    if (sp::Files().Doc.empty() || sp::Files().PeerPdf.empty()) return R;
    R->Ours = ConvertOurs(sp::Files().Doc, R->Dir);
    if (R->Ours.empty()) return R;
    R->Me = RenderPages(R->Ours, R->Dir.Path(), kDpi);
    R->Peer = RenderPages(sp::Files().PeerPdf, R->Dir.Path(), kDpi);
    if (getenv("SEVEN_PICTURES_KEEP")) {
      for (size_t K = 0; K < R->Me.size(); ++K)
        WritePpm("/tmp/seven-ours-" + std::to_string(K + 1) + ".ppm", R->Me[K]);
      for (size_t K = 0; K < R->Peer.size(); ++K)
        WritePpm("/tmp/seven-peer-" + std::to_string(K + 1) + ".ppm", R->Peer[K]);
      Shell("cp " + Quote(sp::Files().Doc) + " " + Quote(R->Ours) + " " +
            Quote(sp::Files().PeerPdf) + " /tmp/");
    }
    return R;
  }();
  return *A;
}

#define NEED_ALBUM()                                                                    \
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext") || !HaveTool("pdfimages"))       \
    GTEST_SKIP() << "poppler is missing";                                               \
  if (sp::Files().Doc.empty() || sp::Files().PeerPdf.empty())                           \
    GTEST_SKIP() << "LibreOffice is not installed";                                     \
  ASSERT_FALSE(Album().Ours.empty()) << "our conversion failed";                        \
  ASSERT_FALSE(Album().Me.empty());                                                     \
  ASSERT_FALSE(Album().Peer.empty())

TEST(DocSevenPictures, PagesAndPicturesBesideLibreOffice) {
  NEED_ALBUM();
  EXPECT_EQ(Album().Me.size(), 2u);
  EXPECT_EQ(Album().Me.size(), Album().Peer.size());
  // The PDF holds one image for each photo (pdfimages -list: two heading lines, then one
  // line an image).
  const std::string List = Capture(Tool("pdfimages") + " -list " + Quote(Album().Ours));
  EXPECT_EQ(std::count(List.begin(), List.end(), '\n') - 2, 7) << List;
  for (const sp::TPhoto& P : sp::Photos()) {
    SCOPED_TRACE(P.Name);
    const TPlace Theirs = Find(Album().Peer, P), Mine = Find(Album().Me, P);
    ASSERT_GT(Theirs.Page, 0) << "LibreOffice draws no " << P.Name;
    ASSERT_GT(Mine.Page, 0) << "the photo is missing";
    EXPECT_EQ(Mine.Page, Theirs.Page);
    EXPECT_NEAR(Mine.Cx(), Theirs.Cx(), 5);
    EXPECT_NEAR(Mine.Cy(), Theirs.Cy(), 5);
    EXPECT_NEAR(Mine.Box[2] - Mine.Box[0], Theirs.Box[2] - Theirs.Box[0], 4);
    EXPECT_NEAR(Mine.Box[3] - Mine.Box[1], Theirs.Box[3] - Theirs.Box[1], 4);
    EXPECT_TRUE(Near(Album().Me[size_t(Mine.Page - 1)], Mine.Cx(), Mine.Cy(), P, 30));
  }
}

// No word stands over a photo: a word's box (pdftotext's, in points) and a photo's box
// (its pixels at 50 dpi, a pixel of anti-aliasing off each side) do not meet. Each heading
// and caption is on the page where LibreOffice has it, a caption below its photo (beside
// it for the photo its text flows round) and a heading above it.
TEST(DocSevenPictures, NoWordOverAPhoto) {
  NEED_ALBUM();
  const std::vector<TWord> W = Words(Album().Ours), Peer = Words(sp::Files().PeerPdf);
  ASSERT_FALSE(W.empty());
  // The name's word of "Figure N Name" or "Heading N Name".
  auto NameOf = [](const std::vector<TWord>& Ws, const char* Lead, const char* Name) {
    for (size_t I = 2; I < Ws.size(); ++I)
      if (Ws[I].Text == Name && Ws[I - 2].Text == Lead) return &Ws[I];
    return static_cast<const TWord*>(nullptr);
  };
  const double Pt = 72.0 / kDpi;
  for (const sp::TPhoto& P : sp::Photos()) {
    SCOPED_TRACE(P.Name);
    const TPlace Mine = Find(Album().Me, P);
    ASSERT_GT(Mine.Page, 0) << "the photo is missing";
    const double L = (Mine.Box[0] + 1) * Pt, T = (Mine.Box[1] + 1) * Pt,
                 R = Mine.Box[2] * Pt, B = Mine.Box[3] * Pt;
    for (const TWord& X : W) {
      if (X.Page != Mine.Page) continue;
      EXPECT_FALSE(X.X0 < R && X.X1 > L && X.Y0 < B && X.Y1 > T)
          << "\"" << X.Text << "\" at " << X.X0 << "," << X.Y0 << " over the photo at " << L
          << "," << T << " - " << R << "," << B;
    }
    for (const char* Lead : {"Figure", "Heading"}) {
      const TWord *Ours = NameOf(W, Lead, P.Name), *Theirs = NameOf(Peer, Lead, P.Name);
      ASSERT_NE(Theirs, nullptr) << Lead << " " << P.Name << " in LibreOffice's PDF";
      ASSERT_NE(Ours, nullptr) << Lead << " " << P.Name;
      EXPECT_EQ(Ours->Page, Theirs->Page) << Lead;
      if (Ours->Page != Mine.Page) continue;
      if (std::string(Lead) == "Heading")
        EXPECT_LE(Ours->Y1, T + 1) << "the heading is not above its photo";
      else if (P.Beside)
        EXPECT_LE(Ours->X1, L) << "the caption is not beside its photo";
      else
        EXPECT_GE(Ours->Y0, B - 1) << "the caption is not below its photo";
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv
