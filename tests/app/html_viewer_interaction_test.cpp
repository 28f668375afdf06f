// The preview widget's interaction, headless: a followed link is drawn in the visited
// colour, form controls are Qt controls and going back shows what was typed into them, a
// copy offers HTML beside
// plain text, the middle button scrolls, and the viewer's events report links, clicks and
// history changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QListWidget>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <functional>
#include <QCursor>
#include <QEventLoop>
#include <QTimer>

#include "html/widget/HtmlViewerWidget.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"

using vellumo::html::TFormControl;
using vellumo::html::THtmlViewerWidget;
using vellumo::testsupport::TTempDir;
using vellumo::testsupport::WriteFileBytes;

namespace {

// Each test calls this before it builds a widget, because Qt aborts when a QWidget is made without
// an application object.
QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

// The characters are copied one by one into the byte vector, without a terminating zero, so a
// page's bytes are those of the literal that spells it.
void Write(const std::string& File, const std::string& Html) {
  WriteFileBytes(File, std::vector<uint8_t>(Html.begin(), Html.end()));
}

// Searches the visible part of the page on a grid of 4 pixels, row by row from the top left, so
// the result is the leftmost grid point in the topmost row that hits the link. The point can lie
// up to 3 pixels right of the link's real edge, and a link scrolled out of the view is not found.
// (-1, -1) means no hit, which is why tests check x before using the point.
QPoint PointOfLink(THtmlViewerWidget& W, const std::string& Url) {
  for (int Y = 0; Y < W.viewport()->height(); Y += 4)
    for (int X = 0; X < W.viewport()->width(); X += 4)
      if (W.LinkAtPoint(X, Y) == Url) return QPoint(X, Y);
  return QPoint(-1, -1);
}

// The viewer shown at the size given with the file loaded and laid out.
void ShowLoaded(THtmlViewerWidget& W, const std::string& File, int Width, int Height) {
  W.resize(Width, Height);
  W.show();
  // A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well.
  ASSERT_TRUE(W.LoadFromFile(File));
  App().processEvents();
}

// B is the button that caused the event and Held the buttons down after it: a press names its
// button in both, a release leaves it out of Held, and a move has no B at all. The event goes to
// the viewport, since that is the widget which gets the mouse in a scroll area, and sendEvent runs
// the handlers before it returns.
void Mouse(THtmlViewerWidget& W, QEvent::Type T, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held) {
  QMouseEvent E(T, QPointF(P), W.viewport()->mapToGlobal(QPointF(P)), B, Held, Qt::NoModifier);
  QApplication::sendEvent(W.viewport(), &E);
}

// Press and release come at the same point with no move between them, so no drag can start.
// Nothing here runs the event loop; a test that depends on posted work has to process events
// itself.
void Click(THtmlViewerWidget& W, QPoint P) {
  Mouse(W, QEvent::MouseButtonPress, P, Qt::LeftButton, Qt::LeftButton);
  Mouse(W, QEvent::MouseButtonRelease, P, Qt::LeftButton, Qt::NoButton);
}

// Counts exact matches only, so the blended pixels at the edges of smoothed letters are left out.
// RGB888 has no alpha channel, which gives each pixel full opacity and lets it compare equal to an
// opaque colour. The grab includes child widgets such as form controls.
int PixelsOf(THtmlViewerWidget& W, QColor C) {
  QImage I = W.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  int N = 0;
  for (int Y = 0; Y < I.height(); ++Y)
    for (int X = 0; X < I.width(); ++X) N += I.pixelColor(X, Y) == C;
  return N;
}

// The two pages lie in one directory because the link in page.htm is relative. A test has to keep
// this object alive for as long as it loads or follows between the pages.
struct TFiles {
  TTempDir Dir;
  TFiles() {
    // Large bold letters give the link many pixels of its pure colour, which the visited-link test
    // counts, and a target that the 4 pixel grid of PointOfLink cannot miss.
    std::string Page =
        "<body style='margin:0'><p style='font-size:40px; font-weight:bold'><a href='other.htm'>Other</a></p>"
        "<form><input name=who value='nobody'><input type=checkbox></form>";
    // The 80 paragraphs make the page much taller than the 300 pixel view; the tests scroll it to
    // 40, 200 and 600 and need room on both sides of the last two.
    for (int I = 0; I < 80; ++I) Page += "<p>Line " + std::to_string(I) + " of the first page</p>";
    Write(Dir / "page.htm", Page);
    Write(Dir / "other.htm", "<body><p>The other page with <b>bold words</b> in it.</p>");
  }
};

}  // namespace

// The values live in two places, the pane's form data and the Qt controls, so they are compared in
// both after typing, after going back and after a fresh load. The order matters: the values have
// to be typed before the link is followed, because the history can only give back what was there
// on leaving.
TEST(HtmlViewerInteraction, VisitedLinksAndFormValuesInTheHistory) {
  App();
  TFiles F;
  THtmlViewerWidget W;
  // Going back needs a history that holds entries; a bound of 0 keeps none, as the test of the
  // bounded history shows.
  W.SetHistoryMaxCount(50);
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, F.Dir / "page.htm", 500, 300));
  const QColor Purple(0x80, 0, 0x80);
  // The count before the visit is the baseline: without it the purple pixels found after going
  // back would not prove that the visit coloured the link.
  EXPECT_EQ(PixelsOf(W, Purple), 0);

  // The form's controls are Qt controls over their places in the view.
  ASSERT_EQ(W.FormControls().size(), 2u);
  // The controls come in document order, and qobject_cast gives null for a control of another
  // class, so the single assertion after the casts checks both kinds.
  auto* Edit = qobject_cast<QLineEdit*>(W.FormControls()[0]);
  auto* Box = qobject_cast<QCheckBox*>(W.FormControls()[1]);
  ASSERT_TRUE(Edit && Box);
  EXPECT_EQ(Edit->text().toStdString(), "nobody");
  // The layout depends on the width, so the boxes are asked for at the viewport's width. They are
  // in document coordinates, which equal the controls' view coordinates here only because nothing
  // has been scrolled yet.
  const std::vector<vellumo::TRect> Places = W.Pane().FormControlBoxes(W.viewport()->width());
  ASSERT_EQ(Places.size(), 2u);
  EXPECT_EQ(Edit->geometry(), QRect(Places[0].Left, Places[0].Top, Places[0].Width(), Places[0].Height()));
  EXPECT_GT(Places[0].Top, 40);  // below the link's line
  EXPECT_LT(Places[0].Right, Places[1].Left);  // the box beside the edit
  // What the user typed and ticked before leaving the page.
  Edit->selectAll();
  // A line edit inserts the text carried by the key event, so the key code can be 0. The selection
  // made before the loop lets the first character replace "nobody" instead of adding to it.
  for (QChar C : QString("Ada Lovelace")) {
    QKeyEvent Key(QEvent::KeyPress, 0, Qt::NoModifier, QString(C));
    QApplication::sendEvent(Edit, &Key);
  }
  Box->click();
  // The pane has the new values straight after the input, with no focus change or submission in
  // between.
  EXPECT_EQ(W.Pane().GetFormData()[0].Value, u"Ada Lovelace");
  EXPECT_TRUE(W.Pane().GetFormData()[1].Checked);
  W.SetScrollPosition(40);
  EXPECT_EQ(Edit->y(), Places[0].Top - 40);  // the controls scroll with the document

  // The address is relative; the check that follows shows it was resolved against the directory of
  // the current page.
  ASSERT_TRUE(W.FollowLink("other.htm"));
  App().processEvents();
  ASSERT_EQ(W.Pane().CurrentFile(), std::string(F.Dir / "other.htm"));

  // Back: the page at its place with the typed values, the link drawn as visited.
  ASSERT_TRUE(W.GoBack());
  EXPECT_EQ(W.Pane().CurrentFile(), std::string(F.Dir / "page.htm"));
  EXPECT_EQ(W.ScrollPosition(), 40);
  std::vector<TFormControl> Back = W.Pane().GetFormData();
  EXPECT_EQ(Back[0].Value, u"Ada Lovelace");
  EXPECT_TRUE(Back[1].Checked);
  // The controls are fetched again instead of using Edit and Box, which were taken before the page
  // was left.
  ASSERT_EQ(W.FormControls().size(), 2u);
  EXPECT_EQ(qobject_cast<QLineEdit*>(W.FormControls()[0])->text().toStdString(), "Ada Lovelace");
  EXPECT_TRUE(qobject_cast<QCheckBox*>(W.FormControls()[1])->isChecked());
  EXPECT_TRUE(W.Pane().LinkVisited("other.htm"));
  // The link stands in the first line, so the page returns to the top and the pending paint is
  // done before the pixels are counted.
  W.SetScrollPosition(0);
  App().processEvents();
  EXPECT_GT(PixelsOf(W, Purple), 50);

  // Forward and back again: still the typed values; a fresh load of the file has its own.
  ASSERT_TRUE(W.GoForward());
  ASSERT_TRUE(W.GoBack());
  EXPECT_EQ(W.Pane().GetFormData()[0].Value, u"Ada Lovelace");
  ASSERT_TRUE(W.LoadFromFile(F.Dir / "page.htm"));
  EXPECT_EQ(W.Pane().GetFormData()[0].Value, u"nobody");
  EXPECT_EQ(qobject_cast<QLineEdit*>(W.FormControls()[0])->text().toStdString(), "nobody");
  EXPECT_TRUE(W.Pane().LinkVisited("other.htm"));  // the visited list outlives a load
}

// Copies a selection that crosses the end of an element and then checks the plain text, the HTML
// and the "HTML Format" bytes against each other.
TEST(HtmlViewerInteraction, CopyOffersHtmlBesidePlainText) {
  App();
  TFiles F;
  THtmlViewerWidget W;
  W.resize(500, 300);
  W.show();
  ASSERT_TRUE(W.LoadFromFile(F.Dir / "other.htm"));
  // Find selects what it finds. The match starts inside the bold element and ends outside it, so
  // the copied HTML has to close a tag in the middle of the selection.
  ASSERT_TRUE(W.Find(u"bold words in"));
  // Emptied first, so that content left by an earlier copy cannot satisfy the checks.
  QApplication::clipboard()->clear();
  QKeyEvent Copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(&W, &Copy);
  // The clipboard owns this object and may replace it when its content changes, so it is only read
  // here, and nothing else is copied while M is in use.
  const QMimeData* M = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(M);
  EXPECT_EQ(M->text().toStdString(), "bold words in");
  ASSERT_TRUE(M->hasHtml());
  const std::string Html = M->html().toStdString();
  // The start marker comes after the reopened <b>, so the fragment proper is "bold words</b> in":
  // it holds the closing tag but not the opening one. The offsets checked below have to cut out
  // exactly this text.
  EXPECT_NE(Html.find("<b><!--StartFragment-->bold words</b> in<!--EndFragment-->"), std::string::npos)
      << Html;
  // The "HTML Format" flavour: the offset header naming the file, then the same HTML and
  // a zero byte; its offsets point at the fragment.
  ASSERT_TRUE(M->hasFormat("HTML Format"));
  const QByteArray Flavour = M->data("HTML Format");
  ASSERT_FALSE(Flavour.isEmpty());
  EXPECT_EQ(Flavour.back(), '\0');
  // The terminating zero is dropped here so that the substring running to the end can equal the
  // HTML, which has none.
  const std::string Body(Flavour.constData(), size_t(Flavour.size()) - 1);
  EXPECT_EQ(Body.rfind("Version:1.0\r\nStartHTML:", 0), 0u) << Body;
  EXPECT_NE(Body.find("SourceURL:file://" + std::string(F.Dir / "other.htm") + "\r\n"), std::string::npos);
  // Reads the eight characters after "Key:" as a decimal number, so a field StartHTML:00000157
  // gives 157. The search takes the first match, which is the one in the header because the header
  // comes before the HTML. A missing key gives 0, and the substring taken from there starts with
  // the header and fails the comparison.
  auto Offset = [&](const std::string& Key) {
    const size_t At = Body.find(Key + ":");
    return At == std::string::npos ? size_t(0) : size_t(std::stoul(Body.substr(At + Key.size() + 1, 8)));
  };
  // The offsets count bytes from the start of the whole flavour, header included, not from the
  // start of the HTML.
  EXPECT_EQ(Body.substr(Offset("StartHTML")), Html);
  EXPECT_EQ(Body.substr(Offset("StartFragment"), Offset("EndFragment") - Offset("StartFragment")),
            "bold words</b> in");
}

// Switches the scrolling on with real button events, then calls the steps directly, so the
// distances are checked without waiting for time to pass or moving a cursor.
TEST(HtmlViewerInteraction, MiddleButtonScrolling) {
  App();
  TFiles F;
  THtmlViewerWidget W;
  W.resize(500, 300);
  W.show();
  ASSERT_TRUE(W.LoadFromFile(F.Dir / "page.htm"));
  W.SetScrollPosition(200);
  const QPoint At(100, 150);
  Mouse(W, QEvent::MouseButtonPress, At, Qt::MiddleButton, Qt::MiddleButton);
  Mouse(W, QEvent::MouseButtonRelease, At, Qt::MiddleButton, Qt::NoButton);
  ASSERT_TRUE(W.MiddleScrolling());  // the release where it was pressed keeps it on
  // Dy is the pointer's distance from the pressed point and Moves the scroll that one step gives.
  // Distances of 10 and 15 give nothing, 25 gives 8 pixels and 61 gives 32, with the sign of the
  // direction. From 200 the view goes to 208, 240, 232 and back to 200, so neither end of the page
  // cuts a step short.
  struct TStep {
    int Dy, Moves;
  } Steps[] = {{10, 0}, {-15, 0}, {25, 8}, {61, 32}, {-21, -8}, {-100, -32}};
  for (const TStep& S : Steps) {
    const int32_t Before = W.ScrollPosition();
    // The step takes the pointer's y in the view, not the distance: for Dy 25 it is 150 + 25 =
    // 175.
    W.MiddleScrollStep(At.y() + S.Dy);
    EXPECT_EQ(W.ScrollPosition() - Before, S.Moves) << S.Dy;
  }
  // A key ends it and does nothing else.
  QKeyEvent Down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  QApplication::sendEvent(&W, &Down);
  EXPECT_FALSE(W.MiddleScrolling());
  const int32_t Here = W.ScrollPosition();
  // At this distance a step would move the view if the mode were still on, so an unchanged
  // position proves that the key ended it.
  W.MiddleScrollStep(At.y() + 100);
  EXPECT_EQ(W.ScrollPosition(), Here);
  // On again, and any button press ends it without selecting or following anything.
  Mouse(W, QEvent::MouseButtonPress, At, Qt::MiddleButton, Qt::MiddleButton);
  EXPECT_TRUE(W.MiddleScrolling());
  // Only the press is sent: the mode has to end on the press itself, and the press must not begin
  // a selection.
  Mouse(W, QEvent::MouseButtonPress, At, Qt::LeftButton, Qt::LeftButton);
  EXPECT_FALSE(W.MiddleScrolling());
  EXPECT_EQ(W.Pane().SelLength(), 0);
}

// Follows the events through one sequence: hovering, a click that the handler keeps for itself, a
// click that is followed, going back, and a double click. The counters run on across the steps, so
// a step added in between changes the numbers expected later.
TEST(HtmlViewerInteraction, EventsForLinksAndHistory) {
  App();
  TFiles F;
  THtmlViewerWidget W;
  W.SetHistoryMaxCount(50);
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, F.Dir / "page.htm", 500, 300));
  std::vector<std::string> Covered;
  int HistoryChanges = 0;
  bool Refuse = true;
  std::string Clicked;
  W.OnHotSpotCovered = [&](const std::string& U) { Covered.push_back(U); };
  W.OnHistoryChange = [&] { ++HistoryChanges; };
  // Handled is the handler's answer: true stops the viewer from following the link. Refuse is
  // captured by reference, so changing it later switches the behaviour without a new handler.
  W.OnHotSpotClick = [&](const std::string& U, bool& Handled) {
    Clicked = U;
    Handled = Refuse;
  };
  const QPoint Link = PointOfLink(W, "other.htm");
  ASSERT_GE(Link.x(), 0);
  Mouse(W, QEvent::MouseMove, Link, Qt::NoButton, Qt::NoButton);
  Mouse(W, QEvent::MouseMove, Link + QPoint(1, 0), Qt::NoButton, Qt::NoButton);  // same link: no report
  // This point near the bottom of the view is over no link. Leaving a link is reported once, with
  // an empty address, so three moves give two reports.
  Mouse(W, QEvent::MouseMove, QPoint(5, 290), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Covered, (std::vector<std::string>{"other.htm", ""}));

  // A handled click is not followed.
  Click(W, Link);
  EXPECT_EQ(Clicked, "other.htm");
  EXPECT_EQ(W.Pane().CurrentFile(), std::string(F.Dir / "page.htm"));
  EXPECT_EQ(HistoryChanges, 0);
  Refuse = false;
  Click(W, Link);
  EXPECT_EQ(W.Pane().CurrentFile(), std::string(F.Dir / "other.htm"));
  // Following the link is the first change. The refused click before it added nothing, and going
  // back counts as a change of its own, which makes two.
  EXPECT_EQ(HistoryChanges, 1);
  ASSERT_TRUE(W.GoBack());
  EXPECT_EQ(HistoryChanges, 2);

  // A double click selects the word under the pointer and is reported.
  ASSERT_TRUE(W.LoadFromFile(F.Dir / "other.htm"));
  App().processEvents();
  int Doubles = 0;
  W.OnMouseDouble = [&](int, int) { ++Doubles; };
  QPoint Word(-1, -1);
  // Looks down the column x = 20 for the first row with text. The page is at its top, so document
  // y and view y are the same here. The extra 4 pixels put the point inside the line rather than
  // on its upper edge, and if no text is found x stays -1 for the assertion that follows.
  for (int Y = 0; Y < 100 && Word.x() < 0; Y += 2)
    if (W.Pane().PositionAt(W.viewport()->width(), 20, Y) >= 0) Word = QPoint(20, Y + 4);
  ASSERT_GE(Word.x(), 0);
  // The double click event is sent alone, without the press and release that come before it in
  // real use.
  Mouse(W, QEvent::MouseButtonDblClick, Word, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(Doubles, 1);
  EXPECT_EQ(W.SelText(), u"The");
}

TEST(HtmlViewerInteraction, RadioButtonsOfOneNameInOneFormAreAGroup) {
  App();
  TTempDir Dir;
  Write(Dir / "radios.htm",
        "<form><input type=radio name=post checked>Post <input type=radio name=post>Collect "
        "<input type=radio name=wrap checked>Wrap</form>"
        "<form><input type=radio name=post checked>Other form</form>");
  THtmlViewerWidget W;
  W.resize(500, 300);
  W.show();
  ASSERT_TRUE(W.LoadFromFile(Dir / "radios.htm"));
  ASSERT_EQ(W.FormControls().size(), 4u);
  // Indexes 0 and 1 are the first form's "post" pair, 2 is "wrap" and 3 is the second form's
  // "post". The cast to the common button class is enough, since the test only clicks.
  auto Radio = [&](size_t I) { return qobject_cast<QAbstractButton*>(W.FormControls()[I]); };
  Radio(1)->click();
  std::vector<bool> Checked;
  // The form data has an entry for an unchecked button too, so the four flags line up with the
  // controls' indexes.
  for (const TFormControl& C : W.Pane().GetFormData()) Checked.push_back(C.Checked);
  // The first form's "post" pair switched; "wrap" and the second form's "post" kept theirs.
  EXPECT_EQ(Checked, (std::vector<bool>{false, true, true, true}));
}

// Runs the same four-page visit with a bound that holds everything, one that drops the older half
// and one that keeps nothing. Index 0 is the newest entry and higher indexes are older.
TEST(HtmlViewerInteraction, HistoryWithTitlesIsBoundedAndIndexed) {
  App();
  TTempDir Dir;
  for (const char* N : {"a", "b", "c", "d"})
    Write(Dir / (std::string(N) + ".htm"), std::string("<title>Page ") + N + "</title><body><p>Text of " + N +
                                               "</p><input name=f value='" + N + "'>");
  struct TCase {
    int MaxCount;
    std::vector<std::string> Titles;  // newest first after a → b → c → d
  };
  for (const TCase& C : {TCase{10, {"Page d", "Page c", "Page b", "Page a"}}, TCase{2, {"Page d", "Page c"}},
                         TCase{0, {}}}) {
    THtmlViewerWidget W;
    W.resize(400, 200);
    W.show();
    W.SetHistoryMaxCount(C.MaxCount);
    int Changes = 0;
    W.OnHistoryChange = [&] { ++Changes; };
    ASSERT_TRUE(W.LoadFromFile(Dir / "a.htm"));
    for (const char* N : {"b.htm", "c.htm", "d.htm"}) ASSERT_TRUE(W.FollowLink(N));
    EXPECT_EQ(W.TitleHistory(), C.Titles) << C.MaxCount;
    EXPECT_EQ(W.History().size(), C.Titles.size());
    EXPECT_EQ(W.HistoryIndex(), 0);
    // Three links followed give three changes; the first load of a.htm reports none. With a bound
    // of 0 there is no history to change, so nothing is reported at all.
    EXPECT_EQ(Changes, C.MaxCount ? 3 : 0);
    // Only the bound of 0 comes here. Index 1 lies outside its empty history, so d.htm has to
    // stay, and the rest of the loop is skipped because it needs at least two entries.
    if (C.Titles.size() < 2) {
      W.SetHistoryIndex(1);  // out of range: ignored
      EXPECT_EQ(W.Pane().CurrentFile(), std::string(Dir / "d.htm"));
      continue;
    }
    // Typed values of d are kept when going to the oldest entry and back.
    qobject_cast<QLineEdit*>(W.FormControls()[0])->setText("typed");
    // This is 3 for the bound of 10 and 1 for the bound of 2.
    const int Oldest = int(C.Titles.size()) - 1;
    W.SetHistoryIndex(Oldest);
    EXPECT_EQ(W.HistoryIndex(), Oldest);
    EXPECT_EQ(W.Pane().DocumentTitle(), C.Titles.back());
    W.SetHistoryIndex(Oldest + 1);  // beyond the end: ignored
    EXPECT_EQ(W.HistoryIndex(), Oldest);
    // The text typed into d was stored when the view left for the oldest entry, and it has to be
    // in the control again here.
    W.SetHistoryIndex(0);
    EXPECT_EQ(W.Pane().CurrentFile(), std::string(Dir / "d.htm"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(W.FormControls()[0])->text(), "typed");
    // Following a link from an older entry drops the entries ahead of it.
    W.SetHistoryIndex(1);
    // With the bound of 10 the list is d, c, b, a and the view stands on c. Following the link
    // drops d and puts the new page in front: a, c, b, a, again four entries. With the bound of 2
    // the list d, c becomes a, c.
    ASSERT_TRUE(W.FollowLink("a.htm"));
    EXPECT_EQ(W.TitleHistory().front(), "Page a");
    EXPECT_EQ(W.TitleHistory()[1], "Page c");
    // The size is the same as before, one entry dropped and one added, and it stays within the
    // bound.
    EXPECT_EQ(W.History().size(), std::min<size_t>(C.Titles.size(), size_t(C.MaxCount)));
    // A smaller bound empties the history.
    W.SetHistoryMaxCount(1);
    EXPECT_TRUE(W.History().empty());
  }
}

// Writes all the loading callbacks into one log, so that their order is checked as well as their
// arguments. The handlers sit on the pane and have to be set before the load, since the events
// come while LoadFromFile runs.
TEST(HtmlViewerInteraction, LoadingEventsReportProcessingProgressParsingAndMeta) {
  App();
  TTempDir Dir;
  struct TCase {
    std::string Content;
    int Delay;  // -1: no refresh reported
    std::string Url;
  };
  // A number with an address gives both, a delay of 0 is reported as 1, and a content that does
  // not start with a number gives no refresh even though it names an address.
  for (const TCase& C : {TCase{"5; URL=next.htm", 5, "next.htm"}, TCase{"0", 1, ""}, TCase{"soon; url=x.htm", -1, ""}}) {
    Write(Dir / "m.htm", "<head><meta http-equiv=Refresh content='" + C.Content +
                             "'><meta name=author content='Ann'></head><body><p>Original words</p>");
    THtmlViewerWidget W;
    W.resize(400, 200);
    std::vector<std::string> Log;
    auto& P = W.Pane();
    P.OnProcessing = [&](bool On) { Log.push_back(On ? "processing" : "done"); };
    P.OnProgress = [&](vellumo::html::THtmlPane::TProgressStage S, int Pct) {
      Log.push_back("progress " + std::to_string(int(S)) + " " + std::to_string(Pct));
    };
    // The source comes by reference and is changed before it is parsed. The 8 is the length of
    // "Original"; the page has to contain that word, because replace throws when find returns
    // npos.
    P.OnParseBegin = [&](std::string& Source) {
      Log.push_back("parse");
      Source.replace(Source.find("Original"), 8, "Replaced");
    };
    P.OnParseEnd = [&] { Log.push_back("parsed"); };
    P.OnMeta = [&](const std::string& Eq, const std::string& Name, const std::string& Content) {
      Log.push_back("meta " + Eq + "|" + Name + "|" + Content);
    };
    P.OnMetaRefresh = [&](int Delay, const std::string& Url) {
      Log.push_back("refresh " + std::to_string(Delay) + " " + Url);
    };
    ASSERT_TRUE(W.LoadFromFile(Dir / "m.htm"));
    // The meta events fall between the start and the end of parsing, and the refresh is reported
    // last, after "done". A meta element fills either the first or the second field, by whether it
    // has HTTP-EQUIV or NAME, and the other stays empty.
    std::vector<std::string> Want{"processing", "progress 0 0", "parse", "meta Refresh||" + C.Content,
                                  "meta |author|Ann", "progress 1 75", "parsed", "progress 2 100", "done"};
    if (C.Delay >= 0) Want.push_back("refresh " + std::to_string(C.Delay) + " " + C.Url);
    EXPECT_EQ(Log, Want) << C.Content;
    // The source the handler gave is the one parsed.
    EXPECT_NE(P.LaidOutText(380).find(u"Replaced words"), std::u16string::npos);
  }
}

TEST(HtmlViewerInteraction, PointerEventsOverPicturesLinksAndWords) {
  App();
  TTempDir Dir;
  // A real file of known size is saved, so the picture is laid out at 60 by 40 and a point inside
  // it can be worked out.
  QImage Pic(60, 40, QImage::Format_RGB32);
  Pic.fill(Qt::red);
  ASSERT_TRUE(Pic.save(QString::fromStdString(Dir / "pic.png")));
  Write(Dir / "p.htm",
        "<body style='margin:0'><p><img src='pic.png' alt='A red box' title='Red'></p>"
        "<p style='font-size:30px'><a href='#end'>Jump</a> plain words</p><a name=end></a>");
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "p.htm", 400, 200));
  std::vector<std::string> Log;
  W.OnImageOver = [&](const vellumo::html::THtmlPane::TImageHit& I, Qt::KeyboardModifiers) {
    Log.push_back("over " + I.Source + " " + I.Title);
  };
  W.OnImageClick = [&](const vellumo::html::THtmlPane::TImageHit& I, Qt::MouseButton B, Qt::KeyboardModifiers) {
    Log.push_back("click " + I.Source + " " + std::to_string(I.X) + "," + std::to_string(I.Y) +
                  (B == Qt::RightButton ? " right" : " left"));
  };
  // Right keeps a copy of the latest report and Rights counts them, so a check of Right tells
  // about the newest click only.
  THtmlViewerWidget::TRightClickParameters Right;
  int Rights = 0;
  W.OnRightClick = [&](const THtmlViewerWidget::TRightClickParameters& R) {
    Right = R;
    ++Rights;
  };
  // The picture's box, found through the engine.
  QPoint Img(-1, -1);
  vellumo::html::THtmlPane::TImageHit Hit;
  // Goes down the column x = 5 to the first row that hits the picture, which is its top edge. The
  // body has no margin, so the picture's left edge is at 0, and the point chosen, 15 across and 10
  // below that row, appears as "15,10" in the click report.
  for (int Y = 0; Y < 80 && Img.x() < 0; ++Y)
    if (W.Pane().ImageAtPoint(W.viewport()->width(), 5, Y, Hit)) Img = QPoint(5 + 10, Y + 10);
  ASSERT_GE(Img.x(), 0);
  Mouse(W, QEvent::MouseMove, Img, Qt::NoButton, Qt::NoButton);
  Mouse(W, QEvent::MouseButtonPress, Img, Qt::RightButton, Qt::RightButton);
  Mouse(W, QEvent::MouseButtonRelease, Img, Qt::RightButton, Qt::NoButton);
  // Press and release together give one click report, and the move before them gives the one
  // report of the pointer being over the picture.
  EXPECT_EQ(Log, (std::vector<std::string>{"over pic.png Red", "click pic.png 15,10 right"}));
  EXPECT_EQ(Rights, 1);
  EXPECT_TRUE(Right.OverImage);
  EXPECT_EQ(Right.Image.Alt, u"A red box");

  // Right click on a link and on a word; no picture there.
  const QPoint Link = PointOfLink(W, "#end");
  ASSERT_GE(Link.x(), 0);
  // The release alone brings the right-click report: no press is sent for this click or the next
  // one, and the count still goes from 1 to 3.
  Mouse(W, QEvent::MouseButtonRelease, Link, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(Right.Url, "#end");
  EXPECT_FALSE(Right.OverImage);
  EXPECT_EQ(Right.ClickWord, u"Jump");
  // 150 pixels right of the link's start is past "Jump" and "plain" at this text size, on the next
  // word. The distance depends on the widths of the letters, so another font or size needs another
  // value.
  Mouse(W, QEvent::MouseButtonRelease, Link + QPoint(150, 0), Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(Right.Url, "");
  EXPECT_EQ(Right.ClickWord, u"words");
  EXPECT_EQ(Rights, 3);

  // The hand over a link starts the 200 ms watch; once the pointer is outside the view the
  // link state is cleared and reported.
  std::vector<std::string> Covered;
  W.OnHotSpotCovered = [&](const std::string& U) { Covered.push_back(U); };
  // The watch looks at the real cursor and not at the events sent, so the cursor has to be moved
  // as well. Otherwise the first tick could find it outside the view and clear the link too early.
  QCursor::setPos(W.viewport()->mapToGlobal(Link));
  Mouse(W, QEvent::MouseMove, Link, Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(W.LinkTimerActive());
  QCursor::setPos(W.viewport()->mapToGlobal(QPoint(-50, -50)));
  // Waits in slices of 20 ms for at most 800 ms, four periods of the watch, and leaves as soon as
  // it has stopped. A local event loop is run because the timer cannot fire unless events are
  // processed.
  for (int I = 0; I < 40 && W.LinkTimerActive(); ++I) {
    QEventLoop L;
    QTimer::singleShot(20, &L, &QEventLoop::quit);
    L.exec();
  }
  EXPECT_FALSE(W.LinkTimerActive());
  EXPECT_EQ(Covered, (std::vector<std::string>{"#end", ""}));
}

TEST(HtmlViewerInteraction, FormsSubmitAndReset) {
  App();
  TTempDir Dir;
  Write(Dir / "form.htm",
        "<body><form action='/cgi/order' method=post target=_blank enctype='multipart/form-data'>"
        "<input type=hidden name=id value=42><input name=who value='Ann'><input type=password name=pw value='x'>"
        "<input type=checkbox name=gift><input type=checkbox name=wrap checked value=yes>"
        "<input type=radio name=post value=fast checked><input type=radio name=post value=slow>"
        "<select name=size><option value=s>Small<option selected>Large</select>"
        "<select name=extras multiple size=3><option value=a selected>A<option value=b>B"
        "<option value=c selected>C</select>"
        "<textarea name=note>line one\nline two</textarea><input name=off value=no disabled>"
        "<input type=submit name=go value=Send><input type=reset><input type=hidden name=tail value=end></form>"
        "<form><input name=q value=other><input type=submit></form>"
        "<form action=/find><input type=hidden name=k value=v><input type=image name=pt src=pic.png></form>");
  QImage Pic(40, 30, QImage::Format_RGB32);
  Pic.fill(Qt::blue);
  ASSERT_TRUE(Pic.save(QString::fromStdString(Dir / "pic.png")));
  THtmlViewerWidget W;
  W.resize(600, 400);
  W.show();
  ASSERT_TRUE(W.LoadFromFile(Dir / "form.htm"));
  // The indexes used below follow the document: who 0, pw 1, gift 2, wrap 3, the two radio buttons
  // 4 and 5, size 6, extras 7, note 8, off 9, submit 10, reset 11, then the second form's edit 12
  // and button 13. Hidden inputs have no control and take no index.
  ASSERT_EQ(W.FormControls().size(), 14u);  // the picture of type image is no control
  std::vector<std::string> Sent;
  // A submission becomes one flat list: first a line with action, target, encoding and method,
  // then the results. That is why the results start at Sent[1]. The handler appends, so the list
  // has to be cleared before each action.
  W.OnFormSubmit = [&](const std::string& Action, const std::string& Target, const std::string& EncType,
                       const std::string& Method, const std::vector<std::string>& Results) {
    Sent.push_back(Action + "|" + Target + "|" + EncType + "|" + Method);
    Sent.insert(Sent.end(), Results.begin(), Results.end());
  };
  // A DISABLED control cannot be changed and is not sent.
  EXPECT_FALSE(W.FormControls()[9]->isEnabled());
  EXPECT_TRUE(W.FormControls()[0]->isEnabled());
  // Runs the pending events three times, so that what a click posts, and what that work posts in
  // turn, is done before the result is compared.
  auto Settle = [] {
    for (int I = 0; I < 3; ++I) App().processEvents();
  };
  // The results stand in document order, except that the button that submitted comes last, after
  // the hidden field that follows it in the page. The unticked box, the unchosen radio button, the
  // disabled edit and the reset button are missing. An option without VALUE sends its text, a
  // multiple list sends one line for each selected option, and the line break in the text area
  // becomes CR LF.
  const std::vector<std::string> First{"/cgi/order|_blank|multipart/form-data|post", "id=42", "who=Ann", "pw=x",
                                       "wrap=yes", "post=fast", "size=Large", "extras=a", "extras=c",
                                       "note=line one\r\nline two", "tail=end", "go=Send"};
  struct TCase {
    std::string What;
    std::function<void()> Act;
    std::vector<std::string> Want;
  };
  const std::vector<TCase> Cases{
      {"submit button", [&] { qobject_cast<QPushButton*>(W.FormControls()[10])->click(); }, First},
      {"Enter in the other form's edit",
       [&] {
         // Return in the edit has the same effect as the form's submit button. This form has no
         // attributes, so action, target and encoding are empty and the method is "Get", and the
         // unnamed button adds no result.
         QKeyEvent E(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QApplication::sendEvent(W.FormControls()[12], &E);
       },
       {"|||Get", "q=other"}},
      {"unnamed submit button", [&] { qobject_cast<QPushButton*>(W.FormControls()[13])->click(); },
       {"|||Get", "q=other"}},
      {"reset button", [&] { qobject_cast<QPushButton*>(W.FormControls()[11])->click(); }, {}},
      {"picture of type image, clicked 7 and 5 pixels into it",
       [&] {
         // The loop looks for the picture's top left pixel, where the hit's own coordinates are
         // 0,0. The pane wants a document y, so the scroll position is added for the question but
         // not for the click, which takes view coordinates. Clicking 7 and 5 pixels further on
         // gives pt.x=7 and pt.y=5. SubmitForm tells a picture that submits a form from a plain
         // one.
         vellumo::html::THtmlPane::TImageHit Hit;
         W.SetScrollPosition(W.DocumentHeight());  // the picture is at the end
         for (int Y = 0; Y < W.viewport()->height(); ++Y)
           for (int X = 0; X < W.viewport()->width(); ++X)
             if (W.Pane().ImageAtPoint(W.viewport()->width(), X, Y + W.ScrollPosition(), Hit) && Hit.X == 0 &&
                 Hit.Y == 0 && Hit.SubmitForm >= 0) {
               Click(W, QPoint(X + 7, Y + 5));
               return;
             }
         ADD_FAILURE() << "no picture";
       },
       {"/find|||Get", "k=v", "pt.x=7", "pt.y=5"}},
  };
  for (const TCase& C : Cases) {
    Sent.clear();
    C.Act();
    Settle();
    EXPECT_EQ(Sent, C.Want) << C.What;
  }
  // What the user changes is submitted; reset gives the document's values back.
  qobject_cast<QLineEdit*>(W.FormControls()[0])->setText("Bob");
  auto* Extras = qobject_cast<QListWidget*>(W.FormControls()[7]);
  ASSERT_NE(Extras, nullptr);
  EXPECT_EQ(Extras->selectionMode(), QAbstractItemView::MultiSelection);
  // The selection changes from A and C to B and C. The number of selected options stays two, so
  // the result list keeps its length and the positions 7 and 8 below still belong to extras.
  Extras->item(0)->setSelected(false);
  Extras->item(1)->setSelected(true);
  Sent.clear();
  qobject_cast<QPushButton*>(W.FormControls()[10])->click();
  Settle();
  ASSERT_EQ(Sent.size(), First.size());
  EXPECT_EQ(Sent[2], "who=Bob");
  EXPECT_EQ(Sent[7], "extras=b");
  EXPECT_EQ(Sent[8], "extras=c");
  qobject_cast<QPushButton*>(W.FormControls()[11])->click();
  Settle();
  EXPECT_EQ(qobject_cast<QLineEdit*>(W.FormControls()[0])->text(), "Ann");
  // The list is fetched again after the reset instead of going on with the earlier pointer.
  Extras = qobject_cast<QListWidget*>(W.FormControls()[7]);
  EXPECT_TRUE(Extras->item(0)->isSelected());
  EXPECT_FALSE(Extras->item(1)->isSelected());
  // Without a handler nothing is submitted.
  W.OnFormSubmit = nullptr;
  Sent.clear();
  qobject_cast<QPushButton*>(W.FormControls()[10])->click();
  Settle();
  EXPECT_TRUE(Sent.empty());
}

// Starts a drag selection with real mouse events and then drives the scrolling step by step. The
// base of 600 leaves room in both directions, so no step is cut short at an end of the page.
TEST(HtmlViewerInteraction, DragSelectingOutsideTheViewScrollsIt) {
  App();
  TFiles F;
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, F.Dir / "page.htm", 500, 300));
  W.SetScrollPosition(600);
  const int H = W.viewport()->height(), Small = W.verticalScrollBar()->singleStep();
  QPoint Start(-1, -1);
  // Searches from the middle of the view downwards for a row with text, because the selection has
  // to start at a place in the text.
  for (int Y = H / 2; Y < H && Start.x() < 0; Y += 2)
    if (W.Pane().PositionAt(W.viewport()->width(), 30, Y + W.ScrollPosition()) >= 0) Start = QPoint(30, Y);
  ASSERT_GE(Start.x(), 0);
  Mouse(W, QEvent::MouseButtonPress, Start, Qt::LeftButton, Qt::LeftButton);
  Mouse(W, QEvent::MouseMove, QPoint(30, H + 40), Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(W.DragScrolling());
  const int32_t Selected = W.Pane().SelLength();
  struct TCase {
    int Y, Step;  // pointer y and the scroll it gives
  };
  // 40 pixels outside the view gives eight scroll bar steps and 5 pixels gives one. The top row, y
  // = 0, already counts as outside and scrolls up by one. Together the five moves come to a single
  // step up, +8 +1 -1 -1 -8, so the view stays near its start.
  for (const TCase& C : {TCase{H + 40, 8 * Small}, TCase{H + 5, Small}, TCase{0, -Small}, TCase{-5, -Small},
                         TCase{-40, -8 * Small}}) {
    const int32_t Before = W.ScrollPosition();
    W.DragScrollStep(30, C.Y);
    EXPECT_EQ(W.ScrollPosition() - Before, C.Step) << C.Y;
    // The selection follows the pointer (at the view's edge, where a line lies there).
    if (C.Y == H + 5) {
      // Selected was taken when the drag had just left the view. By now the view has moved nine
      // steps further down, so the selection has to reach more text.
      EXPECT_GT(W.Pane().SelLength(), Selected);
    }
  }
  // Back inside the view the scrolling stops; so does releasing the button.
  W.DragScrollStep(30, H / 2);
  EXPECT_FALSE(W.DragScrolling());
  const int32_t Here = W.ScrollPosition();
  // The button is still held, so coming back inside only paused the scrolling, and a step with the
  // pointer outside moves the view again. After the release further down, the same kind of step
  // does nothing.
  W.DragScrollStep(30, H + 40);
  EXPECT_EQ(W.ScrollPosition(), Here + 8 * Small);
  Mouse(W, QEvent::MouseMove, QPoint(30, -40), Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(W.DragScrolling());
  Mouse(W, QEvent::MouseButtonRelease, QPoint(30, -40), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(W.DragScrolling());
  const int32_t Released = W.ScrollPosition();
  W.DragScrollStep(30, -40);
  EXPECT_EQ(W.ScrollPosition(), Released);
  EXPECT_GT(W.Pane().SelLength(), 0);
}

TEST(HtmlViewerInteraction, TheLinkUnderTheMouseKeepsItsTargetAttributesAndText) {
  App();
  TTempDir Dir;
  Write(Dir / "l.htm",
        "<body style='margin:0'><p style='font-size:30px'>Go <a href='a.htm' target='_blank' "
        "title='First' class=x>Read <b>more</b> now</a> tail</p>"
        "<pre style='font-size:30px'><a href='b.htm' target=side>In pre</a></pre>"
        "<p style='font-size:30px'><a href='#c'>Plain</a> <span title='Tip'>titled</span></p>");
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "l.htm", 500, 300));
  std::vector<THtmlViewerWidget::TRightClickParameters> Rights;
  W.OnRightClick = [&](const THtmlViewerWidget::TRightClickParameters& R) { Rights.push_back(R); };
  struct TCase {
    std::string Url, Target, Title;
    std::u16string Text;
    std::vector<std::string> Attributes;
  };
  // The link's text runs on through the nested bold element. The attributes keep their document
  // order and their values, with the names in capitals, and a target or title that the link lacks
  // is an empty string.
  const TCase Cases[] = {
      {"a.htm", "_blank", "First", u"Read more now",
       {"HREF=a.htm", "TARGET=_blank", "TITLE=First", "CLASS=x"}},
      {"b.htm", "side", "", u"In pre", {"HREF=b.htm", "TARGET=side"}},
      {"#c", "", "", u"Plain", {"HREF=#c"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Url);
    const QPoint P = PointOfLink(W, C.Url);
    ASSERT_GE(P.x(), 0);
    // Over the last part of the link, so that its start lies to the left.
    QPoint Last = P;
    while (W.LinkAtPoint(Last.x() + 4, Last.y()) == C.Url) Last.rx() += 4;
    // A move is what makes the viewer take the link's data, so it has to come before the queries
    // that follow.
    Mouse(W, QEvent::MouseMove, Last, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(W.URL(), C.Url);
    EXPECT_EQ(W.Target(), C.Target);
    EXPECT_EQ(W.TitleAttr(), C.Title);
    EXPECT_EQ(W.LinkText(), C.Text);
    EXPECT_EQ(W.LinkAttributes(), C.Attributes);
    // The text starts at the link's left edge, on the line of the point.
    EXPECT_LE(std::abs(W.LinkStart().x() - P.x()), 4);
    EXPECT_LE(W.LinkStart().y(), P.y());
    // One pixel right of the reported start is already on the link, so the start is its left edge
    // and not the pointer's place near its end.
    EXPECT_EQ(W.LinkAtPoint(W.LinkStart().x() + 1, P.y()), C.Url);
    Mouse(W, QEvent::MouseButtonRelease, Last, Qt::RightButton, Qt::NoButton);
    ASSERT_FALSE(Rights.empty());
    EXPECT_EQ(Rights.back().Url, C.Url);
    EXPECT_EQ(Rights.back().Target, C.Target);
  }
  // Off links the title under the pointer is still taken; the link stays the last one.
  QPoint Titled(-1, -1);
  const QPoint Plain = PointOfLink(W, "#c");
  // Walks right from the last link along the same line until the title of the span is taken. A
  // failed search leaves x at -1 for the check after the loop.
  for (int X = Plain.x(); X < W.viewport()->width() && Titled.x() < 0; X += 4) {
    Mouse(W, QEvent::MouseMove, QPoint(X, Plain.y()), Qt::NoButton, Qt::NoButton);
    if (W.TitleAttr() == "Tip") Titled = QPoint(X, Plain.y());
  }
  EXPECT_GE(Titled.x(), 0);
  // The address is cleared off the link, while the text of the last link stays.
  EXPECT_EQ(W.URL(), "");
  EXPECT_EQ(W.LinkText(), u"Plain");
}

TEST(HtmlViewerInteraction, AFocusedFormControlIsScrolledIntoTheMiddle) {
  App();
  TTempDir Dir;
  // Sixty paragraphs on each side keep the three controls far apart, so at most one of them is in
  // the 300 pixel view at a time.
  std::string Page = "<body style='margin:0'><form><input name=top>";
  for (int I = 0; I < 60; ++I) Page += "<p>Line " + std::to_string(I) + "</p>";
  Page += "<input name=middle>";
  for (int I = 0; I < 60; ++I) Page += "<p>More " + std::to_string(I) + "</p>";
  Page += "<input name=bottom></form>";
  Write(Dir / "f.htm", Page);
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "f.htm", 400, 300));
  const int H = W.viewport()->height();
  const auto Boxes = W.Pane().FormControlBoxes(W.viewport()->width());
  ASSERT_EQ(Boxes.size(), 3u);
  const int Max = W.verticalScrollBar()->maximum();
  struct TCase {
    int32_t From;
    size_t Control;
    int32_t Expected;
  };
  // The target puts the control's top at half the view's height, kept within the scroll range.
  // With a view of 300 and the middle control at 2000 it is 2000 - 150 = 1850. Starting at 2000 -
  // 300 + 10 = 1710 the control shows only 10 pixels above the bottom edge, which counts as out of
  // view; at 2005 its top is 5 pixels above the view.
  const TCase Cases[] = {
      {0, 1, std::clamp(Boxes[1].Top - H / 2, 0, Max)},  // below the view: to the middle
      {0, 0, 0},                                          // in view: stays
      {Boxes[1].Top - 40, 1, Boxes[1].Top - 40},          // in view, near the top: stays
      {Boxes[1].Top - H + 10, 1, std::clamp(Boxes[1].Top - H / 2, 0, Max)},  // within 20 of the bottom
      {Boxes[1].Top + 5, 1, std::clamp(Boxes[1].Top - H / 2, 0, Max)},      // above the view
      {Boxes[1].Top, 2, Max},                                               // far below: as far as it goes
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.From) + " " + std::to_string(C.Control));
    W.SetScrollPosition(C.From);
    // Makes sure the start was really reached, since a start cut off by the scroll range would
    // turn the case into a different one.
    ASSERT_EQ(W.ScrollPosition(), std::clamp(C.From, 0, Max));
    // The event is sent directly instead of calling setFocus, so the result does not depend on the
    // window being active or on which control had the focus before.
    QFocusEvent In(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(W.FormControls()[C.Control], &In);
    EXPECT_EQ(W.ScrollPosition(), C.Expected);
  }
}

TEST(HtmlViewerInteraction, FormControlEventsCarryTheirScriptsAndAFileInputBrowses) {
  App();
  TTempDir Dir;
  Write(Dir / "e.htm",
        "<body><form><input name=a onfocus='fa' onblur='ba' onchange='ca' onclick='ka'>"
        "<input type=checkbox name=b onchange='cb' onclick='kb'>"
        "<input name=c><input type=file name=up onchange='cu'></form>");
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "e.htm", 500, 300));
  ASSERT_EQ(W.FormControls().size(), 5u);  // the file input is an edit and its button
  std::vector<std::string> Log;
  // Builds a handler that writes its own word before the control's index and script. The word is
  // captured by value because the parameter is gone once Logger returns, while the log is shared
  // by reference.
  auto Logger = [&](const char* What) {
    return [&Log, What](size_t I, const std::u16string& S) {
      Log.push_back(std::string(What) + " " + std::to_string(I) + " " + QString::fromStdU16String(S).toStdString());
    };
  };
  W.OnObjectClick = Logger("click");
  W.OnObjectFocus = Logger("focus");
  W.OnObjectBlur = Logger("blur");
  W.OnObjectChange = Logger("change");
  // Only the event is delivered; the application's real focus does not move.
  auto Focus = [&](size_t I, QEvent::Type T) {
    QFocusEvent E(T, Qt::TabFocusReason);
    QApplication::sendEvent(W.FormControls()[I], &E);
  };
  auto* A = qobject_cast<QLineEdit*>(W.FormControls()[0]);
  auto* B = qobject_cast<QCheckBox*>(W.FormControls()[1]);
  ASSERT_TRUE(A && B);
  struct TStep {
    std::function<void()> Do;
    std::vector<std::string> Expected;
  };
  // The steps build on each other: the second leaves "typed" in the first edit and the third
  // leaves the box ticked, and the submission at the end expects both. The box has no focus or
  // blur script, so only its click and change are reported.
  const TStep Steps[] = {
      // Left without a change: no change report.
      {[&] { Focus(0, QEvent::FocusIn); Focus(0, QEvent::FocusOut); }, {"focus 0 fa", "blur 0 ba"}},
      // Left with another text: reported before the blur.
      {[&] { Focus(0, QEvent::FocusIn); A->setText("typed"); Focus(0, QEvent::FocusOut); },
       {"focus 0 fa", "change 0 ca", "blur 0 ba"}},
      // A click is reported with its script; the ticked box reports its change on leaving.
      {[&] { Focus(1, QEvent::FocusIn); B->click(); Focus(1, QEvent::FocusOut); }, {"click 1 kb", "change 1 cb"}},
      // A control without scripts reports nothing.
      {[&] { Focus(2, QEvent::FocusIn); Focus(2, QEvent::FocusOut); }, {}},
  };
  for (size_t K = 0; K < std::size(Steps); ++K) {
    SCOPED_TRACE(K);
    Log.clear();
    Steps[K].Do();
    EXPECT_EQ(Log, Steps[K].Expected);
  }

  // "Browse..." hands the edit's text to the handler and puts the answer into the edit, so
  // that it is submitted.
  auto* Browse = qobject_cast<QPushButton*>(W.FormControls()[4]);
  auto* File = qobject_cast<QLineEdit*>(W.FormControls()[3]);
  ASSERT_TRUE(Browse && File);
  EXPECT_EQ(Browse->text(), "Browse...");
  File->setText("old.txt");
  std::u16string Seen;
  // A start value that is no control's index, so a handler that was not called cannot pass for one
  // that got the right index.
  size_t SeenIndex = 99;
  // Name goes both ways: it brings the edit's present text and takes the answer back.
  W.OnFileBrowse = [&](size_t I, std::u16string& Name) {
    SeenIndex = I;
    Seen = Name;
    Name = u"/tmp/chosen.pdf";
  };
  Log.clear();
  Browse->click();
  App().processEvents();
  // The click belongs to the button, index 4, and its script is empty, hence the blank at the end.
  // The browse handler gets index 3 instead, the edit that receives the name.
  EXPECT_EQ(Log, (std::vector<std::string>{"click 4 "}));
  EXPECT_EQ(SeenIndex, 3u);
  EXPECT_EQ(Seen, u"old.txt");
  EXPECT_EQ(File->text(), "/tmp/chosen.pdf");
  std::vector<std::string> Results;
  W.OnFormSubmit = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                       const std::vector<std::string>& R) { Results = R; };
  ASSERT_TRUE(W.Pane().SubmitForm(2));
  App().processEvents();
  // A ticked box without VALUE sends "on", an empty edit is still sent with an empty value, and
  // the browse button adds no result of its own.
  EXPECT_EQ(Results, (std::vector<std::string>{"a=typed", "b=on", "c=", "up=/tmp/chosen.pdf"}));
}

TEST(HtmlViewerInteraction, AListBoxReportsAChangeOfAnyOptionOnLeaving) {
  App();
  TTempDir Dir;
  std::string Page = "<body><form><select name=l multiple size=5 onchange='cl'>";
  // Sixty options are far more than the five rows shown, so options beyond the visible ones take
  // part in the comparison too.
  for (int I = 0; I < 60; ++I) Page += "<option>Option " + std::to_string(I);
  Page += "</select></form>";
  Write(Dir / "l.htm", Page);
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "l.htm", 500, 300));
  ASSERT_EQ(W.FormControls().size(), 1u);
  auto* L = qobject_cast<QListWidget*>(W.FormControls()[0]);
  ASSERT_TRUE(L);
  ASSERT_EQ(L->count(), 60);
  std::vector<std::string> Log;
  W.OnObjectChange = [&](size_t I, const std::u16string& S) {
    Log.push_back(std::to_string(I) + " " + QString::fromStdU16String(S).toStdString());
  };
  struct TCase {
    const char* What;
    int Toggle;  // the option whose selection changes while focused; -1 for none
    bool Reported;
  };
  // The selection carries over from case to case. The last one is left with three options selected
  // and reports nothing, so the comparison is with the state at the moment the focus came, not
  // with the document's own selection.
  const TCase Cases[] = {
      {"nothing changed", -1, false},
      {"an early option", 3, true},
      // Past the 51st option the change counts the same.
      {"a late option", 55, true},
      {"the last option back", 59, true},
      {"left alone again", -1, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Log.clear();
    QFocusEvent In(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(L, &In);
    // Flips the option's present state, so a case works whether or not an earlier one has selected
    // it.
    if (C.Toggle >= 0) L->item(C.Toggle)->setSelected(!L->item(C.Toggle)->isSelected());
    QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(L, &Out);
    EXPECT_EQ(Log, C.Reported ? std::vector<std::string>{"0 cl"} : std::vector<std::string>{});
  }
}

TEST(HtmlViewerInteraction, TabMovesFromLinkToLinkAndScrollsToIt) {
  App();
  // Only other.htm is used from here. The page under test lies in another directory, so its link
  // has to carry the full path.
  TFiles F;
  TTempDir Dir;
  std::string Page = "<body style='margin:0'><p><a href='#one'>First</a> and <a href='" +
                     std::string(F.Dir / "other.htm") + "'>second</a></p>";
  for (int I = 0; I < 80; ++I) Page += "<p>Line " + std::to_string(I) + "</p>";
  Page += "<p><a href='#three' target=t>Third link</a></p>";
  Write(Dir / "t.htm", Page);
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "t.htm", 400, 300));
  // Qt gives keyboard focus only within an active window, so the window is activated and the
  // events run before hasFocus is checked.
  W.activateWindow();
  W.setFocus();
  App().processEvents();
  ASSERT_TRUE(W.hasFocus());
  auto Key = [&](int K, Qt::KeyboardModifiers M = Qt::NoModifier) {
    QKeyEvent E(QEvent::KeyPress, K, M);
    QApplication::sendEvent(&W, &E);
  };
  const int Max = W.verticalScrollBar()->maximum();
  struct TCase {
    int Key;
    int Focused;
    std::string Url;
    std::u16string Text;
    bool Top;  // the view is at the top, else at the bottom
  };
  // The index counts links in document order from 0. Two Tabs stay at the top of the page, the
  // third jumps over 80 paragraphs to its end, and Shift+Tab, which Qt delivers as Key_Backtab,
  // has to bring the view up again.
  const TCase Cases[] = {
      {Qt::Key_Tab, 0, "#one", u"First", true},
      {Qt::Key_Tab, 1, F.Dir / "other.htm", u"second", true},
      {Qt::Key_Tab, 2, "#three", u"Third link", false},  // below the view: scrolled to
      {Qt::Key_Backtab, 1, F.Dir / "other.htm", u"second", true},  // above the view: scrolled to
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Url);
    Key(C.Key, C.Key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(W.FocusedLink(), C.Focused);
    EXPECT_EQ(W.URL(), C.Url);
    EXPECT_EQ(W.LinkText(), C.Text);
    EXPECT_TRUE(W.hasFocus());
    if (C.Top)
      EXPECT_LE(W.ScrollPosition(), 30);
    else
      EXPECT_EQ(W.ScrollPosition(), Max);
    // The link's start is in the view.
    EXPECT_GE(W.LinkStart().y(), 0);
    EXPECT_LT(W.LinkStart().y(), W.viewport()->height());
  }
  // A clicked link takes the tab focus without scrolling: Tab goes on from it.
  const QPoint One = PointOfLink(W, "#one");
  ASSERT_GE(One.x(), 0);
  // The page has no anchor called "one", so following this link leaves both the file and the
  // scroll position as they are, and what can be seen is the tab focus moving to link 0.
  Click(W, One);
  EXPECT_EQ(W.FocusedLink(), 0);
  EXPECT_EQ(W.ScrollPosition(), 0);
  Key(Qt::Key_Tab);
  EXPECT_EQ(W.FocusedLink(), 1);
  // Enter follows the focused link.
  Key(Qt::Key_Return);
  EXPECT_EQ(W.Pane().CurrentFile(), std::string(F.Dir / "other.htm"));
  // The new page starts without a focused link, so an index from the page before is not carried
  // over.
  EXPECT_EQ(W.FocusedLink(), -1);
}

TEST(HtmlViewerInteraction, ReadOnlyControlsHardWrappedTextAreasAndRadiosWithoutValue) {
  App();
  TTempDir Dir;
  // Narrow text areas (8 columns): two of these seven-letter words never share a line on
  // screen.
  Write(Dir / "f.htm",
        "<body><form action=/a><input name=fixed value=kept readonly>"
        "<textarea name=soft cols=8 rows=4>alpha beta gamma delta</textarea>"
        "<textarea name=hard cols=8 rows=4 wrap=HARD>example problem compute\nhistory</textarea>"
        "<textarea name=off cols=8 rows=4 wrap=off readonly>alpha beta gamma delta</textarea>"
        "<input type=radio name=r><input type=radio name=s value=yes checked>"
        "<input type=submit></form>");
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "f.htm", 600, 400));
  ASSERT_EQ(W.FormControls().size(), 7u);
  std::vector<std::string> Sent;
  W.OnFormSubmit = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                       const std::vector<std::string>& Results) { Sent = Results; };
  auto* Fixed = qobject_cast<QLineEdit*>(W.FormControls()[0]);
  ASSERT_NE(Fixed, nullptr);
  EXPECT_TRUE(Fixed->isReadOnly());
  struct TArea {
    size_t Index;
    bool ReadOnly;
    QPlainTextEdit::LineWrapMode Mode;
  };
  // SOFT and HARD look the same on screen, both wrapping at the widget's width. They differ only
  // in what is submitted, which the results below show. OFF does not wrap at all.
  for (const TArea& A : {TArea{1, false, QPlainTextEdit::WidgetWidth}, TArea{2, false, QPlainTextEdit::WidgetWidth},
                         TArea{3, true, QPlainTextEdit::NoWrap}}) {
    auto* T = qobject_cast<QPlainTextEdit*>(W.FormControls()[A.Index]);
    ASSERT_NE(T, nullptr) << A.Index;
    EXPECT_EQ(T->isReadOnly(), A.ReadOnly) << A.Index;
    EXPECT_EQ(T->lineWrapMode(), A.Mode) << A.Index;
  }
  // The radio button chosen by a click has no VALUE: it says "on".
  qobject_cast<QRadioButton*>(W.FormControls()[4])->click();
  qobject_cast<QPushButton*>(W.FormControls()[6])->click();
  for (int I = 0; I < 3; ++I) App().processEvents();
  // The hard area sends a CR LF at each place where the display wraps, besides the line break in
  // its text, which makes four lines of four words. The soft area wraps on screen as well but is
  // sent as one line. Read-only fields are sent, unlike disabled ones. The radio buttons have
  // different names, so they are two groups and both are sent.
  EXPECT_EQ(Sent, (std::vector<std::string>{"fixed=kept", "soft=alpha beta gamma delta",
                                            "hard=example\r\nproblem\r\ncompute\r\nhistory",
                                            "off=alpha beta gamma delta", "r=on", "s=yes"}));
  // Typed text is wrapped where it is displayed at the time of the submission.
  qobject_cast<QPlainTextEdit*>(W.FormControls()[2])->setPlainText("compute example");
  Sent.clear();
  qobject_cast<QPushButton*>(W.FormControls()[6])->click();
  for (int I = 0; I < 3; ++I) App().processEvents();
  ASSERT_EQ(Sent.size(), 6u);
  // The two words need 15 characters and only 8 fit, so the space between them gives way to the
  // line break.
  EXPECT_EQ(Sent[2], "hard=compute\r\nexample");
}

TEST(HtmlViewerInteraction, LinksAndControlsShareOneTabOrderWithTabIndexFirst) {
  App();
  TTempDir Dir;
  Write(Dir / "tabs.htm",
        "<body style='margin:0'><form><p><a href='#a'>Alpha</a> <input name=e1> "
        "<a href='#b' tabindex=2>Beta</a> <input name=e2 tabindex=1> <input name=off disabled> "
        "<input type=radio name=r value=1><input type=radio name=r value=2 checked> "
        "<textarea name=t>text</textarea> <a href='#c'>Gamma</a> <input type=image name=pt src=none.png "
        "alt=Go></p></form>");
  // The viewer and the edit after it become children of this window through the layout, and the
  // window deletes them at the end of the test. The second widget gives Tab a place to go after
  // the viewer's last stop.
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* W = new THtmlViewerWidget;
  Layout->addWidget(W);
  auto* After = new QLineEdit;
  Layout->addWidget(After);
  Window.resize(600, 400);
  Window.show();
  ASSERT_TRUE(W->LoadFromFile(Dir / "tabs.htm"));
  Window.activateWindow();
  W->setFocus();
  App().processEvents();
  ASSERT_TRUE(W->hasFocus());
  // The indexes are e1 0, e2 1, the disabled edit 2, the radio buttons 3 and 4 and the text area
  // 5. The picture of type image has no control; it is a stop that the viewer focuses itself.
  ASSERT_EQ(W->FormControls().size(), 6u);
  // Where the focus is, as a word: the focused link's address, a control's index or the
  // widget after the viewer.
  auto Where = [&]() -> std::string {
    // Links and pictures are not widgets: while one of them is focused the Qt focus is on the
    // viewer, so the viewer is asked which one it is. For a control the focus may also be on a
    // widget inside it, hence the ancestor test.
    QWidget* F = QApplication::focusWidget();
    if (F == W && W->FocusedLink() >= 0) return W->URL();
    if (F == W && W->FocusedImage() >= 0) return "image " + std::to_string(W->FocusedImage());
    if (F == After) return "after";
    for (size_t I = 0; I < W->FormControls().size(); ++I)
      if (W->FormControls()[I] && (F == W->FormControls()[I] || W->FormControls()[I]->isAncestorOf(F)))
        return "control " + std::to_string(I);
    return "elsewhere";
  };
  // The key goes to whatever has the focus at that moment, so a step may start in the viewer, in
  // an edit or in the text area, and Tab has to leave all of them.
  auto Key = [&](int K) {
    QKeyEvent E(QEvent::KeyPress, K, K == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &E);
    App().processEvents();
  };
  // TABINDEX 1 and 2 first, then the document's order; the disabled edit and the unchecked
  // radio button are passed over; after the last stop the window's next widget.
  const std::vector<std::pair<int, std::string>> Steps{
      {Qt::Key_Tab, "control 1"}, {Qt::Key_Tab, "#b"},        {Qt::Key_Tab, "#a"},
      {Qt::Key_Tab, "control 0"}, {Qt::Key_Tab, "control 4"}, {Qt::Key_Tab, "control 5"},
      {Qt::Key_Tab, "#c"},        {Qt::Key_Backtab, "control 5"}, {Qt::Key_Backtab, "control 4"},
      {Qt::Key_Tab, "control 5"}, {Qt::Key_Tab, "#c"},        {Qt::Key_Tab, "image 0"},
      {Qt::Key_Tab, "after"},
  };
  // The edit with TABINDEX 1 is control 1 and comes first although it stands third in the page,
  // then Beta with 2, then Alpha, where the untabbed stops begin. From Gamma two steps back and
  // two forward check that both directions use the same order.
  for (size_t I = 0; I < Steps.size(); ++I) {
    Key(Steps[I].first);
    EXPECT_EQ(Where(), Steps[I].second) << "step " << I;
  }
  // The focused link is framed: the picture changes only on the outline of its box.
  W->setFocus();
  App().processEvents();
  while (Where() != "#a" && Where() != "after") Key(Qt::Key_Tab);
  // Reaching the widget after the viewer also ends the walk, so a link that is passed over fails
  // here instead of keeping the loop running.
  ASSERT_EQ(Where(), "#a");
  const QImage Framed = W->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  // Compared with the viewer without the focus (no control of it has the focus either).
  After->setFocus();
  App().processEvents();
  ASSERT_EQ(Where(), "after");
  const QImage Plain = W->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  // The list is in document order, not tab order: Alpha is first here although Beta is reached
  // earlier by Tab. The link fits on one line and so has a single box, and the page is not
  // scrolled, so the box can be compared with pixels of the view.
  const auto Stops = W->Pane().LinkStops(W->viewport()->width());
  ASSERT_GE(Stops.size(), 1u);
  ASSERT_EQ(Stops[0].Url, "#a");
  ASSERT_EQ(Stops[0].Boxes.size(), 1u);
  const vellumo::TRect Box = Stops[0].Boxes[0];
  int Changed = 0, Inside = 0, Outside = 0;
  for (int Y = 0; Y < Plain.height(); ++Y)
    for (int X = 0; X < Plain.width(); ++X) {
      if (Plain.pixelColor(X, Y) == Framed.pixelColor(X, Y)) continue;
      ++Changed;
      // Right and Bottom lie just past the box, so the last column and row of the outline are at
      // Right - 1 and Bottom - 1.
      const bool OnOutline = X >= Box.Left && X < Box.Right && Y >= Box.Top && Y < Box.Bottom &&
                             (X == Box.Left || X == Box.Right - 1 || Y == Box.Top || Y == Box.Bottom - 1);
      (OnOutline ? Inside : Outside) += 1;
    }
  // For a box of 70 by 20 the outline has 176 pixels; a frame of every second one changes about
  // 88, which is more than the width of 70.
  EXPECT_GE(Changed, Box.Width());  // a dotted frame: half the outline at least
  EXPECT_EQ(Outside, 0);
  // Enter on the focused picture of type image submits its form.
  std::vector<std::string> Sent;
  W->OnFormSubmit = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                        const std::vector<std::string>& Results) { Sent = Results; };
  W->setFocus();
  App().processEvents();
  while (Where() != "image 0" && Where() != "after") Key(Qt::Key_Tab);
  ASSERT_EQ(Where(), "image 0");
  Key(Qt::Key_Return);
  for (int I = 0; I < 3; ++I) App().processEvents();
  // With the keyboard there is no pointer position, so the picture sends 0 for both coordinates.
  // The disabled edit and the unchosen radio button are missing.
  EXPECT_EQ(Sent, (std::vector<std::string>{"e1=", "e2=", "r=2", "t=text", "pt.x=0", "pt.y=0"}));
}

// Shows that the history remembers a place in the text and not a pixel position: the same anchor
// is looked up at both widths and the scroll position has to match it each time.
TEST(HtmlViewerInteraction, GoingBackAfterTheWidthChangedShowsTheSameTextAtTheTop) {
  App();
  TTempDir Dir;
  // Paragraphs that wrap differently at 600 and 300 pixels, each starting with an anchor.
  std::string Page = "<body><p><a href='other.htm'>Other</a></p>";
  for (int I = 0; I < 40; ++I) {
    Page += "<p><a name=p" + std::to_string(I) + ">Paragraph</a> " + std::to_string(I);
    for (int K = 0; K < 30; ++K) Page += " words";
    Page += "</p>";
  }
  Write(Dir / "long.htm", Page);
  Write(Dir / "other.htm", "<body><p>Elsewhere</p>");
  THtmlViewerWidget W;
  W.SetHistoryMaxCount(10);
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "long.htm", 600, 300));
  const int32_t Wide = W.viewport()->width();
  // Five pixels below the anchor, so the test also proves that the small distance from the start
  // of the paragraph is kept.
  const int32_t Place = W.Pane().AnchorY(Wide, "p20") + 5;
  W.SetScrollPosition(Place);
  ASSERT_EQ(W.ScrollPosition(), Place);
  ASSERT_TRUE(W.FollowLink("other.htm"));
  // The width changes while the other page is shown, so the long page is met at its new width only
  // on going back.
  W.resize(300, 300);
  App().processEvents();
  ASSERT_TRUE(W.GoBack());
  // The narrower view wraps the twenty paragraphs before the anchor into more lines, so the same
  // text now lies further down.
  const int32_t There = W.Pane().AnchorY(W.viewport()->width(), "p20") + 5;
  ASSERT_GT(There, Place + 100);  // the pixel place would show earlier text
  EXPECT_EQ(W.ScrollPosition(), There);
  // And forward and back again at this width.
  ASSERT_TRUE(W.GoForward());
  ASSERT_TRUE(W.GoBack());
  EXPECT_EQ(W.ScrollPosition(), There);
}
