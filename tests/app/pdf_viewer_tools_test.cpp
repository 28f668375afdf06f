// The PDF viewer's tools headless (offscreen Qt): select, highlight, snapshot and zoom
// drags and clicks on pages, the regions they make and how they show, regions given by
// the application, the search marker, region presses, and the picture of the current
// view that is printed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "pdf/components/printer/kvPDFPrinter.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "platform/metafile/MetafilePlayer.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using vellumo::testsupport::TTempDir;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

// A viewer at 100 % over two pages of 300 x 400 points (400 x 533 pixels).
struct TViewer {
  bool Ready = (App(), true);  // the application comes before any widget
  TTempDir Dir;
  TkvPDFDocument Doc;
  TkvPDFViewer V;
  TViewer() {
    kvSetPageCacheFolder("");
    EXPECT_TRUE(
        Doc.LoadFromFile(viewertest::WritePagesPdf(Dir / "a.pdf", {{300, 400}, {300, 400}}), ""));
    V.resize(600, 700);
    V.SetZoomType(sztActualSize);
    V.SetPDFDocument(&Doc);
    V.SetActive(true);
  }
  // A page point (100 %, unrotated) on the viewport.
  QPoint At(TPageIndex Page, int X, int Y) {
    const TIntRect B = V.PageManager().GetSurface(Page)->Bounds();
    const TPoint P = V.PageManager().PageToView({X, Y}, Page);
    return {B.Left + P.X, B.Top + P.Y};
  }
  void Send(QEvent::Type T, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held,
            Qt::KeyboardModifiers M) {
    QMouseEvent E(T, QPointF(P), V.viewport()->mapToGlobal(QPointF(P)), B, Held, M);
    QApplication::sendEvent(V.viewport(), &E);
  }
  void Drag(QPoint From, QPoint To, Qt::KeyboardModifiers M = Qt::NoModifier) {
    Send(QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton, M);
    Send(QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Qt::LeftButton, M);
    Send(QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton, M);
    Send(QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton, M);
  }
  QImage Grab() {
    V.viewport()->repaint();
    return V.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
};

}  // namespace

TEST(PdfViewerTools, SelectDragsMakeNumberedRegionsAndCtrlKeepsThem) {
  TViewer T;
  T.V.SetViewerMode(vmSelect);
  std::vector<std::string> Labels;
  std::vector<TPageIndex> Pages;
  T.V.OnMarqueeSelect = [&](TkvPDFViewer*, Qt::KeyboardModifiers, const TRect&, std::string& L,
                            TPageIndex P) {
    Labels.push_back(L);
    Pages.push_back(P);
  };
  // A press and release at one point selects nothing.
  T.Drag(T.At(1, 50, 50), T.At(1, 50, 50));
  EXPECT_TRUE(T.V.SelectedRegions().empty());
  EXPECT_TRUE(Labels.empty());
  T.Drag(T.At(1, 40, 60), T.At(1, 140, 110));
  ASSERT_EQ(T.V.SelectedRegions().size(), 1u);
  EXPECT_EQ(T.V.SelectedRegions()[0]->ActualBoundsRect, (TRect{40, 60, 140, 110}));
  EXPECT_EQ(T.V.SelectedRegions()[0]->PageIndex, 1);
  // With Ctrl the first stays and the numbering goes on; dragged backwards, the corners
  // keep the drag's order.
  T.Drag(T.At(1, 300, 400), T.At(1, 200, 350), Qt::ControlModifier);
  ASSERT_EQ(T.V.SelectedRegions().size(), 2u);
  EXPECT_EQ(T.V.SelectedRegions()[1]->StartPoint(), (TPoint{300, 400}));
  EXPECT_EQ(T.V.SelectedRegions()[1]->EndPoint(), (TPoint{200, 350}));
  EXPECT_EQ(Labels, (std::vector<std::string>{"Region 1", "Region 2"}));
  EXPECT_EQ(Pages, (std::vector<TPageIndex>{1, 1}));
  // A press without Ctrl starts over.
  T.Drag(T.At(1, 10, 10), T.At(1, 30, 30));
  ASSERT_EQ(T.V.SelectedRegions().size(), 1u);
  EXPECT_EQ(Labels.back(), "Region 1");
}

TEST(PdfViewerTools, HighlightsShowTheSameDraggedEitherWayAndFollowTheZoom) {
  TViewer T;
  T.V.SetViewerMode(vmHighlight);
  // Two places of white paper right of the black square.
  T.Drag(T.At(1, 200, 190), T.At(1, 300, 250));
  T.Drag(T.At(1, 360, 360), T.At(1, 260, 300));  // bottom-right to top-left
  ASSERT_EQ(T.V.HighlightedRegions().size(), 2u);
  EXPECT_EQ(T.V.HighlightedRegions()[1]->Region(), (TRect{360, 360, 260, 300}));
  // A press and release at one point highlights nothing.
  T.Drag(T.At(1, 5, 5), T.At(1, 5, 5));
  EXPECT_EQ(T.V.HighlightedRegions().size(), 2u);
  // Both tint the page (yellow over white) inside, and nothing outside.
  for (double Zoom : {100.0, 150.0}) {
    T.V.SetZoom(Zoom);
    const QImage Shot = T.Grab();
    for (TRect R : {TRect{200, 190, 300, 250}, TRect{260, 300, 360, 360}}) {
      const QRgb In = Shot.pixel(T.At(1, (R.Left + R.Right) / 2, R.Top + 5));
      EXPECT_GT(qRed(In), 200) << Zoom;
      EXPECT_GT(qGreen(In), 200) << Zoom;
      EXPECT_LT(qBlue(In), 60) << Zoom;
      const QRgb Out = Shot.pixel(T.At(1, R.Left - 4, R.Top + 5));
      EXPECT_GT(qBlue(Out), 200) << Zoom;
    }
  }
  // Highlights are kept when a new drag starts; "Reset Viewer" clears them.
  std::unique_ptr<QMenu> Menu(T.V.DefaultPopup());
  for (QAction* A : Menu->actions())
    if (A->text() == "Reset Viewer") A->trigger();
  EXPECT_TRUE(T.V.HighlightedRegions().empty());
  EXPECT_EQ(T.V.GetZoom(), 100);
}

TEST(PdfViewerTools, SnapshotsPutTheDraggedPartOfThePageOnTheClipboard) {
  TViewer T;
  T.V.SetViewerMode(vmSnapshot);
  T.V.SetZoom(200);
  QApplication::clipboard()->clear();
  std::vector<TRect> Seen;
  T.V.BeforeSnapshot = [&](TkvPDFViewer*, TPageIndex, const TRect& S, bool&) { Seen.push_back(S); };
  // Over the black square of page 1 (40 .. 100 points from the left, 140 .. 200 from the
  // top: 53 .. 133 and 187 .. 267 pixels) and around it.
  T.Drag(T.At(1, 30, 170), T.At(1, 150, 290));
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0], (TRect{30, 170, 120, 120}));
  const QImage Down = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(Down.size(), QSize(120, 120));
  // The square starts 23 pixels in and 17 down, as on the page.
  EXPECT_LT(qRed(Down.pixel(30, 30)), 60);
  EXPECT_GT(qRed(Down.pixel(10, 30)), 200);
  EXPECT_GT(qRed(Down.pixel(30, 8)), 200);
  // Dragged the other way: the same picture.
  T.Drag(T.At(1, 150, 290), T.At(1, 30, 170));
  EXPECT_EQ(Seen.back(), Seen[0]);
  EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), Down);
  // A handler that takes the snapshot keeps it off the clipboard.
  QApplication::clipboard()->clear();
  bool After = false;
  T.V.BeforeSnapshot = [](TkvPDFViewer*, TPageIndex, const TRect&, bool& H) { H = true; };
  T.V.AfterSnapshot = [&](TkvPDFViewer*, TPageIndex, const TRect&, bool& H) { After = H; };
  T.Drag(T.At(1, 30, 170), T.At(1, 150, 290));
  EXPECT_TRUE(QApplication::clipboard()->image().isNull());
  EXPECT_TRUE(After);
}

TEST(PdfViewerTools, ZoomClicksStepAndReportTheZoomOnceMore) {
  TViewer T;
  T.V.SetViewerMode(vmZoom);
  int Events = 0;
  T.V.OnZoomChange = [&](TkvPDFViewer*, double) { ++Events; };
  T.Drag(T.At(1, 50, 50), T.At(1, 50, 50));
  const double In = T.V.GetZoom();
  EXPECT_GT(In, 100);
  EXPECT_EQ(Events, 2);
  T.Drag(T.At(1, 50, 50), T.At(1, 50, 50), Qt::ControlModifier);
  EXPECT_LT(T.V.GetZoom(), In);
  EXPECT_EQ(Events, 4);
  // The right button does not zoom.
  T.Send(QEvent::MouseButtonPress, T.At(1, 50, 50), Qt::RightButton, Qt::RightButton,
         Qt::NoModifier);
  const double Out = T.V.GetZoom();
  T.Send(QEvent::MouseButtonRelease, T.At(1, 50, 50), Qt::RightButton, Qt::NoButton,
         Qt::NoModifier);
  EXPECT_EQ(T.V.GetZoom(), Out);
}

TEST(PdfViewerTools, MouseActivityReportsPagePointsAndExtents) {
  TViewer T;
  T.V.SetViewerMode(vmSelect);
  T.V.SetZoom(200);
  struct TSeen {
    TkvViewerMouseActivity A;
    TPageIndex Page;
    int X, Y, W, H;
  };
  std::vector<TSeen> Seen;
  T.V.OnMouseActivity = [&](TkvPDFViewer*, Qt::KeyboardModifiers, TkvViewerMouseActivity A,
                            TPageIndex P, int X, int Y, int W, int H) {
    Seen.push_back({A, P, X, Y, W, H});
  };
  T.Drag(T.At(1, 100, 80), T.At(1, 40, 120));
  ASSERT_GE(Seen.size(), 3u);
  EXPECT_EQ(Seen.front().A, vmaButtonDown);
  EXPECT_EQ(Seen.front().X, 100);
  EXPECT_EQ(Seen.front().Y, 80);
  EXPECT_EQ(Seen[1].A, vmaSelecting);
  EXPECT_EQ(Seen.back().A, vmaButtonUp);
  EXPECT_EQ(Seen.back().Page, 1);
  EXPECT_EQ(Seen.back().W, 60);
  EXPECT_EQ(Seen.back().H, 40);
  EXPECT_EQ(T.V.SelectedRegions().size(), 1u);
  // In the non-interactive mode a drag presses nothing and keeps the selection.
  Seen.clear();
  T.V.SetViewerMode(vmNonInteractive);
  T.Drag(T.At(1, 10, 10), T.At(1, 90, 90));
  EXPECT_EQ(T.V.SelectedRegions().size(), 1u);
  for (const TSeen& S : Seen) EXPECT_NE(S.A, vmaButtonDown);
}

TEST(PdfViewerTools, RegionsGivenByTheApplicationAndTheSearchMarker) {
  TViewer T;
  int Tag = 7;
  EXPECT_EQ(T.V.HighlightRegion({20, 30, 120, 80}, 2, "note", 0x00FF00, true, &Tag, true), 0);
  EXPECT_EQ(T.V.HighlightRegion({20, 300, 120, 380}, 2, "", 0x0000FF, false, nullptr, false), 1);
  // A press on a region goes to the region, with the point on it.
  std::vector<std::tuple<TkvViewerMouseActivity, int, int, void*>> Seen;
  T.V.OnRegionMouseActivity = [&](TkvPDFViewer*, Qt::KeyboardModifiers, TkvViewerMouseActivity A,
                                  TPageIndex P, int X, int Y, TkvRegion*, void* O) {
    EXPECT_EQ(P, 2);
    Seen.push_back({A, X, Y, O});
  };
  T.V.GoToPage(2, 0, 0);
  T.V.SetViewerMode(vmSelect);
  T.Drag(T.At(2, 30, 40), T.At(2, 60, 70));
  ASSERT_GE(Seen.size(), 2u);
  EXPECT_EQ(std::get<0>(Seen.front()), vmaButtonDown);
  EXPECT_EQ(std::get<1>(Seen.front()), 10);
  EXPECT_EQ(std::get<2>(Seen.front()), 10);
  EXPECT_EQ(std::get<3>(Seen.front()), &Tag);
  EXPECT_EQ(std::get<0>(Seen.back()), vmaButtonUp);
  EXPECT_TRUE(T.V.SelectedRegions().empty());  // the press made no selection
  // The opaque region covers the page in its colour.
  const QImage Shot = T.Grab();
  const QRgb Cover = Shot.pixel(T.At(2, 70, 340));
  EXPECT_GT(qRed(Cover), 200);
  EXPECT_LT(qGreen(Cover), 60);
  // The search marker goes to its page and leaves with the next press on a page.
  T.V.GoToPage(1, 0, 0);
  T.V.InternalHighlightRegion({50, 450, 150, 470}, 2, true);
  EXPECT_TRUE(T.V.SearchRegionShown());
  EXPECT_EQ(T.V.GetCurrentPageIndex(), 2);
  T.Drag(T.At(2, 250, 200), T.At(2, 250, 200));
  EXPECT_FALSE(T.V.SearchRegionShown());
  T.V.ClearAllRegions();
  EXPECT_TRUE(T.V.HighlightedRegions().empty());
}

TEST(PdfViewerTools, TheCurrentViewPictureShowsWhatTheViewerShows) {
  TViewer T;
  T.V.SetVScrollPos(300);
  const QImage Shot = T.Grab();
  std::unique_ptr<TMetafile> M = T.V.GetCurrentViewMetafile();
  ASSERT_NE(M, nullptr);
  const TIntRect B1 = T.V.PageManager().GetSurface(1)->Bounds();
  const TIntRect B2 = T.V.PageManager().GetSurface(2)->Bounds();
  const int Rows1 = B1.Top + B1.Height, Rows2 = T.V.viewport()->height() - B2.Top;
  EXPECT_EQ(M->GetWidth(), B1.Width);
  EXPECT_EQ(M->GetHeight(), Rows1 + 6 + Rows2);
  TBitmap Pic(M->GetWidth(), M->GetHeight(), pf32bit);
  Pic.Canvas().FillRect({0, 0, M->GetWidth(), M->GetHeight()});
  PlayMetafile(*M, Pic.Canvas(), Rect(0, 0, M->GetWidth(), M->GetHeight()));
  // Row by row, the picture's pieces against the viewer's pages on screen.
  long Diff = 0, N = 0;
  auto Compare = [&](int PicTop, int ScreenTop, int Rows) {
    for (int Y = 0; Y < Rows; Y += 3)
      for (int X = 0; X < B1.Width; X += 3) {
        const TColor C = Pic.GetPixel(X, PicTop + Y);
        const QRgb S = Shot.pixel(B1.Left + X, ScreenTop + Y);
        ++N;
        Diff +=
            std::abs(int(C & 0xFF) - qRed(S)) > 40 || std::abs(int(C >> 16 & 0xFF) - qBlue(S)) > 40;
      }
  };
  Compare(0, 0, Rows1);
  Compare(Rows1 + 6, B2.Top, Rows2);
  EXPECT_LT(double(Diff) / N, 0.02);
  // No printer here: nothing is printed, and nothing is claimed.
  PlatformSetPrintServer("/nonexistent/vellumo/cups.sock");
  T.V.PrintCurrentView(nullptr);
  EXPECT_FALSE(T.V.Printed);
}

TEST(PdfViewerTools, RegionsShowTheirHintsAndTheSearchMarkerStaysInViewOnZoom) {
  TViewer T;
  T.V.HighlightRegion({50, 50, 150, 100}, 1, "A note", 0x00FFFF, false, nullptr, true);
  T.V.HighlightRegion({50, 200, 150, 250}, 1, "", 0x00FFFF, false, nullptr, true);
  EXPECT_EQ(T.V.RegionHintAt(T.At(1, 100, 75)), "A note");
  EXPECT_EQ(T.V.RegionHintAt(T.At(1, 100, 225)), "");  // a region without a hint
  EXPECT_EQ(T.V.RegionHintAt(T.At(1, 300, 300)), "");  // no region
  // The hint is what the tooltip event shows; elsewhere the event shows nothing.
  QHelpEvent H(QEvent::ToolTip, T.At(1, 100, 75), T.V.viewport()->mapToGlobal(T.At(1, 100, 75)));
  EXPECT_TRUE(QApplication::sendEvent(T.V.viewport(), &H));
  // The search marker on page 2, gone to: zooming in keeps its corner at the view's
  // top-left, whatever page was current before.
  T.V.InternalHighlightRegion({60, 100, 200, 140}, 2, true);
  for (double Z : {200.0, 400.0}) {
    T.V.SetZoom(Z);
    EXPECT_EQ(T.At(2, 60, 100), QPoint(6, 12)) << Z;
  }
  // Once the marker is cleared a zoom keeps the view's place on its page instead.
  T.V.ClearInternalHighlightRegions();
  T.V.SetZoom(800);
  EXPECT_NE(T.At(2, 60, 100), QPoint(6, 12));
}

TEST(PdfViewerTools, PagePaintingIsReportedPerPageAndSurfaceRectsGoBackToThePage) {
  TViewer T;
  std::vector<TPageIndex> Painted;
  // The handler draws on the page's surface: its (10, 10) is the page's corner plus 10.
  T.V.OnPagePaint = [&](TkvPDFViewer*, QPainter& P, TPageIndex Page) {
    Painted.push_back(Page);
    P.fillRect(10, 10, 5, 5, Qt::red);
  };
  const QImage G = T.Grab();
  ASSERT_FALSE(Painted.empty());
  EXPECT_EQ(Painted.front(), 1);
  const TIntRect B = T.V.PageManager().GetSurface(1)->Bounds();
  EXPECT_EQ(QColor(G.pixel(B.Left + 12, B.Top + 12)), QColor(Qt::red));
  EXPECT_NE(QColor(G.pixel(B.Left + 20, B.Top + 20)), QColor(Qt::red));
  // Surface rectangles back to page coordinates, at 200 % and turned a quarter.
  T.V.SetZoom(200);
  T.V.SetRotationAngle(raCW90);
  const TPoint A = T.V.GetTransformedPoint({40, 60}, 1), Z = T.V.GetTransformedPoint({100, 90}, 1);
  const TRect R = T.V.GetOriginalRect({A.X, A.Y, Z.X, Z.Y}, 1);
  EXPECT_EQ(R.Left, 40);
  EXPECT_EQ(R.Top, 60);
  EXPECT_EQ(R.Right, 100);
  EXPECT_EQ(R.Bottom, 90);
}

TEST(PdfViewerTools, ScrollHandlersMayChangeWhereTheBarsGo) {
  TViewer T;
  std::vector<int> Actions;
  // The handler halves every vertical step; horizontal steps are left alone.
  T.V.OnVScroll = [&](TkvPDFViewer*, int Action, int32_t& Pos) {
    Actions.push_back(Action);
    Pos = T.V.GetVScrollPos() + (Pos - T.V.GetVScrollPos()) / 2;
  };
  QScrollBar* Bar = T.V.verticalScrollBar();
  Bar->setSingleStep(40);
  Bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Actions, std::vector<int>{QAbstractSlider::SliderSingleStepAdd});
  EXPECT_EQ(T.V.GetVScrollPos(), 20);
  EXPECT_EQ(Bar->value(), 20);
}

TEST(PdfViewerTools, TheZoomToolShowsTheZoomOutPointerWhileCtrlIsHeld) {
  TViewer T;
  auto Shows = [&](const QCursor& C) {
    return T.V.viewport()->cursor().shape() == Qt::BitmapCursor &&
           T.V.viewport()->cursor().pixmap().toImage() == C.pixmap().toImage();
  };
  auto Key = [&](QEvent::Type Type, Qt::KeyboardModifiers M) {
    QKeyEvent E(Type, Qt::Key_Control, M);
    QApplication::sendEvent(&T.V, &E);
  };
  const QCursor In = TkvPDFViewer::ZoomCursor(false), Out = TkvPDFViewer::ZoomCursor(true);
  ASSERT_NE(In.pixmap().toImage(), Out.pixmap().toImage());
  T.V.SetViewerMode(vmZoom);
  EXPECT_TRUE(Shows(In));
  Key(QEvent::KeyPress, Qt::ControlModifier);
  EXPECT_TRUE(Shows(Out));
  // A Ctrl click zooms out and the pointer stays while Ctrl is still held.
  T.Drag(T.At(1, 50, 50), T.At(1, 50, 50), Qt::ControlModifier);
  EXPECT_LT(T.V.GetZoom(), 100);
  EXPECT_TRUE(Shows(Out));
  Key(QEvent::KeyRelease, Qt::NoModifier);
  EXPECT_TRUE(Shows(In));
  // Another tool keeps its own pointer whatever Ctrl does.
  T.V.SetViewerMode(vmHand);
  Key(QEvent::KeyPress, Qt::ControlModifier);
  EXPECT_EQ(T.V.viewport()->cursor().shape(), Qt::OpenHandCursor);
  Key(QEvent::KeyRelease, Qt::NoModifier);
  // Changing to the zoom tool while Ctrl is down starts with the zoom-in pointer.
  Key(QEvent::KeyPress, Qt::ControlModifier);
  T.V.SetViewerMode(vmZoom);
  EXPECT_TRUE(Shows(In));
}
