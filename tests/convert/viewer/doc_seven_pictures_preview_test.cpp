// The preview pane (offscreen Qt) showing the DOC with seven photographs that LibreOffice
// wrote: both pages, every photo drawn in its colour where LibreOffice's PDF of the same
// file has it at the page widget's size.
#include <gtest/gtest.h>

#include <QApplication>
#include <array>
#include <cstdlib>
#include <string>

#include "app/QtTestSupport.h"
#include "app/gui/PreviewPane.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/seven_pictures.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/viewer/widget/kvDocumentViewer.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;
namespace sp = vellumo::testsupport::sevenpictures;

namespace {

// Runs three rounds because handling one batch of events can post more. The explicit send is
// needed since processEvents alone does not deliver deferred deletes here, so widgets given to
// deleteLater would linger.
void Settle() {
  for (int I = 0; I < 3; ++I) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

struct TSpot {
  int Count = 0;
  double Cx = 0, Cy = 0;  // the centre of the colour's pixels
};

// The pixels of a photo's colour in a picture of W x H (Rgb gives a pixel's channels).
template <typename RgbAt>
TSpot Spot(int W, int H, const sp::TPhoto& P, RgbAt Rgb) {
  TSpot S;
  // The box starts inside out so the first match sets all four sides. With no match the centre is
  // merely the middle of the picture, so callers must test Count before using Cx and Cy.
  int L = W, T = H, R = -1, B = -1;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const std::array<int, 3> C = Rgb(X, Y);
      // Each channel may differ by 45, which absorbs scaling and compression: a channel of 200
      // accepts 155 to 245.
      if (std::abs(C[0] - P.R) <= 45 && std::abs(C[1] - P.G) <= 45 && std::abs(C[2] - P.B) <= 45) {
        ++S.Count;
        L = std::min(L, X), T = std::min(T, Y), R = std::max(R, X), B = std::max(B, Y);
      }
    }
  // This is the middle of the bounding box, not the mean of the pixels: columns 100 to 299 give
  // 199.5, and one stray matching pixel far away shifts it.
  S.Cx = (L + R) / 2.0;
  S.Cy = (T + B) / 2.0;
  return S;
}

}  // namespace

TEST(DocSevenPicturesPreview, EveryPhotoOnItsPage) {
  vellumo::app::testing::OffscreenApp();
  TkvHigherRegistrations Higher;
  Higher.WordDocuments = RegisterDOCXDocuments;
  Higher.WordBinaryDocuments = RegisterDOCDocuments;
  RegisterFrameworkDocuments(Higher);
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  EnsureDocumentViewersRegistered();
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  if (sp::Files().Doc.empty() || sp::Files().PeerPdf.empty())
    GTEST_SKIP() << "LibreOffice is not installed";
  TTempDir Dir;
  app::TPreviewPane Pane(nullptr);
  Pane.resize(700, 900);
  Pane.show();
  int Errors = 0;
  Pane.OnError = [&](const QString&) { ++Errors; };
  Pane.ShowPreview(QString::fromStdString(sp::Files().Doc));
  Settle();
  ASSERT_EQ(Errors, 0);
  ASSERT_NE(Pane.DocViewer(), nullptr);
  TkvFixedLayoutDocumentViewer* V = Pane.DocViewer()->Viewer();
  ASSERT_NE(V, nullptr);
  ASSERT_EQ(V->GetPageCount(), PdfPageCount(sp::Files().PeerPdf));
  int Drawn = 0;
  for (int Page = 1; Page <= V->GetPageCount(); ++Page) {
    SCOPED_TRACE("page " + std::to_string(Page));
    V->GoToPage(Page, 0, 0);
    Settle();
    // Looked up again after each jump, because the viewer may hand its page controls to other
    // pages or replace them.
    TkvViewerPage* Shown = nullptr;
    for (TkvViewerPage* W : V->PageWidgets())
      if (W->ConnectedPage() == Page) Shown = W;
    ASSERT_NE(Shown, nullptr);
    const QImage Img = Shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // LibreOffice's page at the widget's size.
    const std::string Out = Dir / ("peer" + std::to_string(Page));
    // Scaling both sides to the grabbed image lets pixel positions be compared directly;
    // -singlefile keeps the page number out of the output name.
    ASSERT_TRUE(RunQuiet(Tool("pdftoppm") + " -f " + std::to_string(Page) + " -l " +
                         std::to_string(Page) + " -singlefile -scale-to-x " +
                         std::to_string(Img.width()) + " -scale-to-y " +
                         std::to_string(Img.height()) + " " + Quote(sp::Files().PeerPdf) + " " +
                         Quote(Out)));
    const TRaster Peer = ReadPnm(ReadFileBytes(Out + ".ppm"));
    ASSERT_EQ(Peer.Width, Img.width());
    // Half a percent of the page: 700 x 900 pixels give 3150, well under a photo's roughly 44100
    // but above scattered matches.
    const int Min = Img.width() * Img.height() / 200;  // a photo covers about 7 % of a page
    for (const sp::TPhoto& P : sp::Photos()) {
      SCOPED_TRACE(P.Name);
      const TSpot Theirs = Spot(Peer.Width, Peer.Height, P, [&](int X, int Y) {
        const size_t At = (size_t(Y) * size_t(Peer.Width) + size_t(X)) * 3;
        return std::array<int, 3>{Peer.Rgb[At], Peer.Rgb[At + 1], Peer.Rgb[At + 2]};
      });
      const TSpot Mine = Spot(Img.width(), Img.height(), P, [&](int X, int Y) {
        const QRgb C = Img.pixel(X, Y);
        return std::array<int, 3>{qRed(C), qGreen(C), qBlue(C)};
      });
      // LibreOffice's raster decides which photos belong on this page, so one absent there must be
      // absent here too and does not count as drawn.
      if (Theirs.Count < Min) {
        EXPECT_LT(Mine.Count, Min) << "drawn on a page where LibreOffice does not draw it";
        continue;
      }
      ASSERT_GE(Mine.Count, Min) << "the photo is missing from the preview";
      ++Drawn;
      EXPECT_NEAR(Mine.Count, Theirs.Count, Theirs.Count / 10);
      // Both axes use the width for their tolerance: an 800-pixel page allows the centre to be 10
      // pixels off.
      EXPECT_NEAR(Mine.Cx, Theirs.Cx, Img.width() / 80.0);
      EXPECT_NEAR(Mine.Cy, Theirs.Cy, Img.width() / 80.0);
    }
  }
  // Guards against an empty pass: if LibreOffice's pages matched no photo, every comparison above
  // would be skipped.
  EXPECT_EQ(Drawn, 7);
}
