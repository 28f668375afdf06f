// The selection of a formatted document: empty selections, list markers at the ends, word
// mode while dragging, the single selected item, the selected text and selecting by units.
#include <gtest/gtest.h>

#include <tuple>

#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/edit/QLEditQLData.h"
#include "tests/richtext/layout/SelectionDocs.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::layouttests;

namespace {

// "abc" and bold "def" on one line, then the paragraph "ghi".
struct TTwoLines : TSelDoc {
  TTwoLines() {
    D.AddNL(u"abc", 0, 0);
    D.AddNL(u"def", 1, -1);
    D.AddNL(u"ghi", 0, 0);
    Format();
  }
};

void SetDrawSel(TCustomQLFormattedData& D, int32_t SN, int32_t SO, int32_t EN, int32_t EO) {
  D.FSelStartNo = SN;
  D.FSelStartOffs = SO;
  D.FSelEndNo = EN;
  D.FSelEndOffs = EO;
}

std::tuple<int32_t, int32_t, int32_t, int32_t> ItemSel(TCustomQLFormattedData& D) {
  int32_t SI, SO, EI, EO;
  D.GetSelectionBounds(SI, SO, EI, EO, false);
  return {SI, SO, EI, EO};
}

}  // namespace

TEST(Selection, EmptySelectionsOnOneLineButNotAcrossALineBreak) {
  TTwoLines T;
  ASSERT_EQ(T.D.DrawItems.Count(), 3);
  struct Case {
    int32_t SN, SO, EN, EO;
    bool Exists;
    const char* What;
  } Cases[] = {
      {0, 4, 1, 1, false, "end of a draw item to the start of the next on the same line"},
      {1, 1, 0, 4, false, "the same, made backwards"},
      {1, 4, 2, 1, true, "end of a line to the start of the next line"},
      {0, 2, 0, 2, false, "both ends at one place"},
      {0, 3, 1, 1, true, "one character before the boundary"},
      {-1, 0, -1, 0, false, "no selection"},
  };
  for (const Case& C : Cases) {
    SetDrawSel(T.D, C.SN, C.SO, C.EN, C.EO);
    EXPECT_EQ(T.D.SelectionExists(false, false), C.Exists) << C.What;
    EXPECT_EQ(T.D.FSelStartNo, C.SN) << C.What << ": asked without reset, nothing changes";
  }
}

TEST(Selection, EmptySelectionIsResetUnlessTheMouseIsSelecting) {
  TTwoLines T;
  SetDrawSel(T.D, 0, 4, 1, 1);
  T.D.State.Include(qlstMakingSelection);
  EXPECT_FALSE(T.D.SelectionExists(true, false));
  EXPECT_EQ(T.D.FSelStartNo, 0);
  T.D.State.Exclude(qlstMakingSelection);
  EXPECT_FALSE(T.D.SelectionExists(true, false));
  EXPECT_EQ(T.D.FSelStartNo, -1);
  EXPECT_EQ(T.D.FSelEndNo, -1);
}

TEST(Selection, ListMarkerEndsMoveToTheItemAfterTheMarker) {
  TRTFViewer V(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0"
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
      "{\\leveltext \\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid1}}"
      "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
      "\\pard\\ls1\\fi-360\\li720 Apple\\par\\pard\\ls1\\fi-360\\li720 Berry\\par}");
  auto& D = V.D();
  ASSERT_EQ(D.ItemCount(), 4);
  ASSERT_EQ(D.GetItem(0)->StyleNo, qlsListMarker);
  ASSERT_EQ(D.GetItem(2)->StyleNo, qlsListMarker);
  struct Case {
    int32_t SI, SO, EI, EO;
    std::tuple<int32_t, int32_t, int32_t, int32_t> Want;
  } Cases[] = {
      {0, 0, 1, 3, {1, 1, 1, 3}},  // the start on a marker
      {1, 2, 2, 1, {1, 2, 3, 1}},  // the end after a marker: the start of the next item
      {2, 0, 1, 2, {3, 1, 1, 2}},  // backwards, the anchor on a marker
      {1, 2, 3, 3, {1, 2, 3, 3}},  // no marker: as given
  };
  for (const Case& C : Cases) {
    D.SetSelectionBounds(C.SI, C.SO, C.EI, C.EO);
    EXPECT_EQ(ItemSel(D), C.Want) << C.SI << "," << C.SO << " - " << C.EI << "," << C.EO;
  }
  // The paragraph's text without its marker is the whole paragraph.
  D.SetSelectionBounds(1, 1, 1, 6);
  EXPECT_TRUE(D.IsWholeParagraphSelection());
  D.SetSelectionBounds(1, 2, 1, 6);
  EXPECT_FALSE(D.IsWholeParagraphSelection());
}

TEST(Selection, SingleSelectedItem) {
  TSelDoc T;
  T.D.AddNL(u"text", 0, 0);
  T.AddPicture(20, 10);
  T.D.AddNL(u"more", 0, -1);
  T.Format();
  struct Case {
    int32_t SI, SO, EI, EO, Want;
  } Cases[] = {
      {0, 5, 1, 1, 1},   // from the end of the text before the picture to its end
      {1, 0, 1, 1, 1},   // the picture alone
      {0, 5, 2, 1, 1},   // from the end of the text before to the start of the text after
      {1, 1, 0, 5, 1},   // made backwards
      {0, 1, 1, 0, 0},   // the whole text item, up to the picture
      {0, 4, 1, 1, -1},  // the last character and the picture
      {0, 5, 2, 2, -1},  // the picture and a character after it
  };
  for (const Case& C : Cases) {
    T.D.SetSelectionBounds(C.SI, C.SO, C.EI, C.EO);
    TCustomQLFormattedData* Data = nullptr;
    int32_t ItemNo = 7;
    EXPECT_EQ(T.D.GetSingleSelectedItem(Data, ItemNo), C.Want >= 0);
    EXPECT_EQ(ItemNo, C.Want) << C.SI << "," << C.SO << " - " << C.EI << "," << C.EO;
    EXPECT_EQ(Data, C.Want >= 0 ? &T.D : nullptr);
    EXPECT_EQ(T.D.GetSelectedImage() != nullptr, C.Want == 1);
  }
}

TEST(Selection, WordModeIsLeftByDraggingBackIntoTheFirstWord) {
  TSelDoc T;
  T.D.AddNL(u"alpha beta gamma", 0, 0);
  T.Format();
  ASSERT_EQ(T.D.DrawItems.Count(), 1);
  int32_t X, Y;
  T.PointAt(0, 8, X, Y);  // inside "beta", before its "e"
  T.D.StartSelectingAt(T.Canvas, X, Y, qlsesInWord);
  auto Sel = [&] { return std::make_tuple(T.D.FSelStartOffs, T.D.FSelEndOffs); };
  EXPECT_EQ(Sel(), std::make_tuple(7, 11));  // the word
  T.PointAt(0, 10, X, Y);
  EXPECT_FALSE(T.D.ExtendSelectionToPoint(T.Canvas, X, Y)) << "moving inside the word";
  EXPECT_EQ(Sel(), std::make_tuple(7, 11));
  struct Step {
    int32_t Offs;
    std::tuple<int32_t, int32_t> Want;
    const char* What;
  } Steps[] = {
      {14, {7, 17}, "into gamma: snaps to its end, the anchor at beta's start"},
      {15, {7, 17}, "on within gamma, away from beta: still snapped"},
      {9, {8, 9}, "back into beta: character selection from the mouse-down point"},
      {14, {8, 14}, "into gamma again: no snapping any more"},
      {3, {8, 3}, "into alpha: still none"},
  };
  for (const Step& S : Steps) {
    T.PointAt(0, S.Offs, X, Y);
    T.D.ExtendSelectionToPoint(T.Canvas, X, Y);
    EXPECT_EQ(Sel(), S.Want) << S.What;
  }
  T.D.EndSelecting();
  // A new drag from the same point, up into alpha: the anchor goes to the end of beta and
  // the end snaps to the start of alpha.
  T.PointAt(0, 8, X, Y);
  T.D.StartSelectingAt(T.Canvas, X, Y, qlsesInWord);
  T.PointAt(0, 3, X, Y);
  EXPECT_TRUE(T.D.ExtendSelectionToPoint(T.Canvas, X, Y));
  EXPECT_EQ(Sel(), std::make_tuple(11, 1));
  T.D.EndSelecting();
  EXPECT_FALSE(T.D.FSelectingInfo);
  EXPECT_FALSE(T.D.State.Has(qlstMakingSelection));
}

TEST(Selection, SelectedTextAndUnits) {
  TTwoLines T;
  T.D.SetSelectionBounds(0, 2, 2, 3);
  EXPECT_EQ(T.D.GetSelTextR(false), "bcdef\r\ngh");
  EXPECT_EQ(T.D.GetSelTextR(true), std::string("b\0c\0d\0e\0f\0\r\0\n\0g\0h\0", 18));
  EXPECT_TRUE(T.D.IsMultiParagraphSelection());
  T.D.SetSelectionBounds(0, 2, 1, 2);
  EXPECT_FALSE(T.D.IsMultiParagraphSelection());
  EXPECT_FALSE(T.D.ExpandSelectionToParagraph(true));
  EXPECT_TRUE(T.D.ExpandSelectionToParagraph(false));
  EXPECT_EQ(ItemSel(T.D), std::make_tuple(0, 1, 1, 4));
  EXPECT_TRUE(T.D.IsWholeParagraphSelection());
  // Backwards selections stay backwards when widened.
  T.D.SetSelectionBounds(2, 2, 1, 2);
  T.D.ExpandSelectionToLines(false);
  EXPECT_EQ(ItemSel(T.D), std::make_tuple(2, 4, 0, 1));
  T.D.SelectLine(1, 2);
  EXPECT_EQ(ItemSel(T.D), std::make_tuple(0, 1, 1, 4));
  T.D.SelectAll();
  EXPECT_EQ(ItemSel(T.D), std::make_tuple(0, 1, 2, 4));
  EXPECT_TRUE(T.D.Item_InsideSelection(1, 2, false));
  T.D.Deselect(nullptr, false);
  EXPECT_EQ(T.D.GetSelTextR(false), "");
  EXPECT_FALSE(T.D.Item_InsideSelection(1, 2, true));
  int Events = 0;
  T.D.OnSelect = [&] { ++Events; };
  int32_t X, Y;
  T.PointAt(1, 2, X, Y);
  EXPECT_TRUE(T.D.SelectWordAt(T.Canvas, X, Y));
  EXPECT_EQ(ItemSel(T.D), std::make_tuple(1, 1, 1, 4));
  EXPECT_EQ(Events, 1);
}

TEST(Selection, ViewerSelectsTheWordUnderAWindowPoint) {
  std::string RTF = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0 ";
  for (int i = 0; i < 40; ++i) RTF += "row " + std::to_string(i) + " end\\par ";
  RTF += "}";
  TRTFViewer V(RTF, 300, 100);
  TQuilletQLData& D = V.Q.Data();
  V.Q.SetSelectionBounds(30, 1, 30, 2);
  D.ShowRectangle(0, D.DrawItems[30]->Top, 10, D.DrawItems[30]->Height);
  ASSERT_GT(D.GetVOffs(), 0);
  // A point on the "3" of "row 30", in window coordinates.
  const TQLDrawLineInfo* DI = D.DrawItems[30];
  const TPoint P = V.Q.DocumentToClient(TPoint{DI->Left + DI->Width * 9 / 20, DI->Top + 2});
  int Events = 0;
  D.OnSelect = [&] { ++Events; };
  ASSERT_TRUE(V.Q.SelectWordAt(P.X, P.Y));
  EXPECT_EQ(V.Q.GetSelText(), u"30");
  // The selection's rectangle in the window: the draw item's, moved by the scrolling.
  const TRect R = V.Q.GetSelectionRect();
  EXPECT_EQ(R.Top, DI->Top - D.GetVOffs());
  EXPECT_EQ(R.Height(), DI->Height);
  EXPECT_EQ(R.Left, DI->Left);
  EXPECT_EQ(Events, 1);
  V.Q.Options.Exclude(qloAllowSelection);
  EXPECT_FALSE(V.Q.SelectWordAt(P.X, P.Y));
  V.Q.Deselect();
  EXPECT_FALSE(V.Q.SelectionExists());
  EXPECT_EQ(Events, 2);
  EXPECT_EQ(V.Q.GetSelectionRect(), V.Q.ClientRect());
  // Offsets beyond an item are kept within it.
  V.Q.SetSelectionBounds(2, -4, 3, 99);
  int32_t SI, SO, EI, EO;
  V.Q.GetSelectionBounds(SI, SO, EI, EO, true);
  EXPECT_EQ(std::make_tuple(SI, SO, EI, EO), std::make_tuple(2, 1, 3, 10));
  EXPECT_EQ(V.Q.GetSelTextA(), "row 2 end\r\nrow 3 end");
}

TEST(Selection, ParagraphModeKeepsWholeParagraphs) {
  TSelDoc T;
  T.D.AddNL(u"first para", 0, 0);
  T.D.AddNL(u"second", 0, 0);
  T.D.AddNL(u"third", 0, 0);
  T.Format();
  int32_t X, Y;
  T.PointAt(0, 3, X, Y);
  T.D.StartSelectingAt(T.Canvas, X, Y, qlsesParaMode);
  EXPECT_EQ(ItemSel(T.D), std::make_tuple(0, 1, 0, 11));
  // Moving inside the paragraph keeps it whole; moving on takes whole paragraphs.
  T.PointAt(0, 6, X, Y);
  T.D.ExtendSelectionToPoint(T.Canvas, X, Y);
  EXPECT_EQ(ItemSel(T.D), std::make_tuple(0, 1, 0, 11));
  T.PointAt(1, 2, X, Y);
  EXPECT_TRUE(T.D.ExtendSelectionToPoint(T.Canvas, X, Y));
  EXPECT_EQ(ItemSel(T.D), std::make_tuple(0, 1, 1, 7));
  T.D.EndSelecting();
}

TEST(Selection, CaretCoordinatesOfTheSelectionEnds) {
  TTwoLines T;
  T.AddPicture(30, 12);  // after "ghi", on its line
  T.Format();
  ASSERT_EQ(T.D.DrawItems.Count(), 4);
  int32_t X1, Top1, Bottom1, X2, Top2, Bottom2;
  // No selection: nothing.
  T.D.Deselect(nullptr, false);
  EXPECT_FALSE(T.D.GetSelectionBoundsCoords(T.Canvas, X1, Top1, Bottom1, X2, Top2, Bottom2));

  const TQLDrawLineInfo& Abc = *T.D.DrawItems[0];
  const TQLDrawLineInfo& Ghi = *T.D.DrawItems[2];
  const TQLDrawLineInfo& Pic = *T.D.DrawItems[3];
  const int32_t Cw = Abc.Width / Abc.Length;
  ASSERT_GT(Cw, 0);
  struct Case {
    const char* What;
    int32_t SN, SO, EN, EO;
    int32_t X1, X2;  // expected
    const TQLDrawLineInfo *Line1, *Line2;
  } Cases[] = {
      {"inside one word", 0, 2, 0, 3, Abc.Left + Cw, Abc.Left + 2 * Cw, &Abc, &Abc},
      {"made backwards: the earlier end first", 0, 3, 0, 2, Abc.Left + Cw, Abc.Left + 2 * Cw, &Abc,
       &Abc},
      {"from the start of a line to the end of the next", 0, 1, 2, 4, Abc.Left,
       Ghi.Left + Ghi.Width, &Abc, &Ghi},
      {"an object: its left edge before it, its right edge after it", 3, 0, 3, 1, Pic.Left,
       Pic.Left + Pic.Width, &Pic, &Pic},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    SetDrawSel(T.D, C.SN, C.SO, C.EN, C.EO);
    ASSERT_TRUE(T.D.GetSelectionBoundsCoords(T.Canvas, X1, Top1, Bottom1, X2, Top2, Bottom2));
    EXPECT_NEAR(X1, C.X1, 1);
    EXPECT_NEAR(X2, C.X2, 1);
    EXPECT_EQ(Top1, C.Line1->Top);
    EXPECT_EQ(Bottom1, C.Line1->Top + C.Line1->Height);
    EXPECT_EQ(Top2, C.Line2->Top);
    EXPECT_EQ(Bottom2, C.Line2->Top + C.Line2->Height);
  }
  // Each caret place inside a text hits back to its own offset (the place after the last
  // character is also the start of "def").
  for (int32_t Offs = 1; Offs <= Abc.Length; ++Offs) {
    SCOPED_TRACE(Offs);
    int32_t X, Top, Bottom, No, Back;
    T.D.GetCoordsOfDrawItem(T.Canvas, 0, Offs, X, Top, Bottom);
    T.D.FindDrawItemForSel(T.Canvas, X, (Top + Bottom) / 2, No, Back, false, false);
    EXPECT_EQ(No, 0);
    EXPECT_EQ(Back, Offs);
  }
  // An item position: the start of "ghi" is its draw item's left edge.
  int32_t X, Top, Bottom;
  T.D.GetCoordsOf(T.Canvas, 2, 1, X, Top, Bottom);
  EXPECT_EQ(X, Ghi.Left);
  EXPECT_EQ(Top, Ghi.Top);
}

namespace {

// A button of W × 20 pixels as a control item; ParaNo 0 starts a paragraph, -1 continues one.
TQLWindowControl* AddButton(TCustomQLData& D, int32_t ParaNo, int32_t W = 40) {
  auto Control = std::make_unique<TQLWindowControl>(qlckButton);
  Control->Width = W;
  Control->Height = 20;
  TQLWindowControl* Result = Control.get();
  auto Item = std::make_unique<TQLControlItemInfo>(std::move(Control), qlvaBaseline);
  Item->ParaNo = ParaNo;
  D.AddItem(u"", std::move(Item));
  return Result;
}

}  // namespace

TEST(Selection, SelectControlFindsItsItemHereAndInACell) {
  TRTFViewer V(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0 before\\par"
      "\\trowd\\cellx2000\\cellx4000\\intbl alpha\\cell beta\\cell\\row"
      "\\pard after\\par}");
  auto& D = V.D();
  const int32_t TableNo = LastTableItemNo(D);
  ASSERT_GE(TableNo, 0);
  auto* Table = static_cast<TQLTableItemInfo*>(D.GetItem(TableNo));
  TQLTableCellData* Cell = Table->GetCell(0, 1);
  ASSERT_NE(Cell, nullptr);
  TQLWindowControl* InCell = AddButton(*Cell, -1);
  TQLWindowControl* InRoot = AddButton(D, -1);
  const int32_t RootItem = D.ItemCount() - 1;
  TQLWindowControl Stranger(qlckButton);
  V.Q.Format();
  int Events = 0;
  D.OnSelect = [&] { ++Events; };

  struct Case {
    const TQLWindowControl* Control;
    bool Found;
    TCustomQLFormattedData* Chosen;  // the chosen sub-document afterwards
    std::tuple<int32_t, int32_t, int32_t, int32_t> Sel;  // in the chosen one, else the root
    const char* What;
  } Cases[] = {
      {InCell, true, Cell, {1, 0, 1, 1}, "a control after the cell's text: the cell is chosen"},
      {InRoot, true, nullptr, {RootItem, 0, RootItem, 1}, "a control of the root: no cell"},
      {&Stranger, false, nullptr, {RootItem, 0, RootItem, 1}, "no item owns it: unchanged"},
      {nullptr, false, nullptr, {RootItem, 0, RootItem, 1}, "no control"},
      {InCell, true, Cell, {1, 0, 1, 1}, "back into the cell"},
  };
  int WantEvents = 0;
  for (const Case& C : Cases) {
    EXPECT_EQ(V.Q.SelectControl(C.Control), C.Found) << C.What;
    if (C.Found) ++WantEvents;
    EXPECT_EQ(D.GetChosenQLData(), C.Chosen) << C.What;
    TCustomQLFormattedData& Holder = C.Chosen ? *C.Chosen : D;
    EXPECT_EQ(ItemSel(Holder), C.Sel) << C.What;
    EXPECT_TRUE(Holder.SelectionExists(false, false)) << C.What;
    EXPECT_EQ(Events, WantEvents) << C.What;
  }
  // The viewer's single selected item is the control's item in the cell.
  TCustomQLFormattedData* In = nullptr;
  int32_t ItemNo = -1;
  ASSERT_TRUE(D.GetSingleSelectedItem(In, ItemNo));
  EXPECT_EQ(In, Cell);
  EXPECT_EQ(ItemNo, 1);
}

namespace {

// An editor's document on a monospaced sheet in pixels.
class TEditDoc : public TQLEditQLData {
 public:
  TQLStyle* GetQLStyle() override { return &Mono.Sheet; }
  TMonoSheet Mono;
};

// A table of 2 x 2 cells for D, each cell the paragraph "cell text" 120 pixels wide; not
// yet added to D.
std::unique_ptr<TQLTableItemInfo> CellTextTable(TEditDoc& D) {
  auto T = std::make_unique<TQLTableItemInfo>(2, 2, &D);
  T->Inserting(&D);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      T->GetCell(r, c)->Clear();
      T->GetCell(r, c)->AddNL(u"cell text", 0, 0);
      T->GetCell(r, c)->BestWidth = 120;
    }
  return T;
}

}  // namespace

TEST(Selection, TheSelectionRectangleOfACellEditedInPlaceIsTheEditors) {
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  TEditDoc D;
  D.AddNL(u"before", 0, 0);
  auto Owned = CellTextTable(D);
  TQLTableItemInfo* T = Owned.get();
  D.AddItem(u"", std::move(Owned));
  D.AddNL(u"after", 0, 0);
  TQLFormatArea A;
  A.Width = 400;
  D.FormatLines(Canvas, A);
  const TQLDrawLineInfo* TableDI = D.DrawItems[T->DrawItemNo];
  const TRect TableRect{TableDI->Left, TableDI->Top, TableDI->Left + TableDI->Width,
                        TableDI->Top + TableDI->Height};

  // The main document's own selection, scrolled and cut to the window.
  D.SetSelectionBounds(0, 1, 0, 4);
  const TQLDrawLineInfo* First = D.DrawItems[0];
  EXPECT_EQ(D.GetSelectionClientRect(0, 0, 400, 300),
            (TRect{First->Left, First->Top, First->Left + First->Width,
                   First->Top + First->Height}));
  EXPECT_EQ(D.GetSelectionClientRect(0, First->Top + 1, 400, 300).Top, 0) << "cut at the top";

  // The cell is edited in place and is the chosen document: the editor's box stands for it
  // while the editor shows no selection, then the editor's selected draw items in its box.
  T->CreateInplace(-1, 1, 1, false, true, false, false, true);
  int32_t Row, Col;
  TQLTableInplaceEdit* Ed = T->GetEditedCell(Row, Col);
  ASSERT_NE(Ed, nullptr);
  D.AssignChosenQLData(T->GetCell(1, 1), T);
  const TRect Box{Ed->Left, Ed->Top, Ed->Left + Ed->Width, Ed->Top + Ed->Height};
  ASSERT_GT(Box.Width(), 0);
  EXPECT_EQ(D.GetSelectionClientRect(0, 0, 400, 300), Box);
  TQLFormatArea EA;
  EA.Width = Ed->Width;
  Ed->Data().FormatLines(Canvas, EA);
  ASSERT_GT(Ed->Data().DrawItems.Count(), 0);
  Ed->Data().SetSelectionBounds(0, 1, 0, 5);
  const TQLDrawLineInfo* EDI = Ed->Data().DrawItems[0];
  EXPECT_EQ(D.GetSelectionClientRect(0, 0, 400, 300),
            (TRect{Ed->Left + EDI->Left, Ed->Top + int32_t(EDI->Top),
                   Ed->Left + std::min(EDI->Left + EDI->Width, Ed->Width),
                   Ed->Top + std::min(int32_t(EDI->Top) + EDI->Height, Ed->Height)}));

  // The editor closed: the table stands for its chosen cell.
  T->CloseInplaceEditor(true);
  EXPECT_EQ(D.GetSelectionClientRect(0, 0, 400, 300), TableRect);
}

TEST(Selection, TheViewersSelectionRectangleIsOnTheScreen) {
  TRTFViewer V("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0 first\\par second\\par}");
  struct TShiftedWindow : TQLOfflineWindow {
    TPoint ClientToScreen(TPoint P) override { return TPoint{P.X + 100, P.Y + 50}; }
  } Window;
  V.Q.SetSelectionBounds(1, 1, 1, 3);
  const TRect Client = V.Q.GetSelectionRect();
  V.Q.SetWindowServices(&Window);
  const TRect Screen = V.Q.GetSelectionRect();
  V.Q.SetWindowServices(nullptr);
  EXPECT_EQ(Screen, (TRect{Client.Left + 100, Client.Top + 50, Client.Right + 100,
                           Client.Bottom + 50}));
  EXPECT_GT(Client.Top, 0) << "the second paragraph's line";
}

TEST(Selection, SelectControlInAnEditorsCellGoesToTheCellsInplaceEditor) {
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  TEditDoc D;
  D.AddNL(u"before", 0, 0);
  auto Owned = CellTextTable(D);
  TQLTableItemInfo* T = Owned.get();
  TQLWindowControl* InA = AddButton(*T->GetCell(0, 0), -1);
  TQLWindowControl* InB = AddButton(*T->GetCell(1, 1), -1);
  D.AddItem(u"", std::move(Owned));
  D.AddNL(u"after", 0, 0);
  TQLFormatArea A;
  A.Width = 400;
  D.FormatLines(Canvas, A);
  int Events = 0;
  D.OnSelect = [&] { ++Events; };
  bool Allow = true;
  // Editors opened (an editor kept for its cell is not asked again); a new editor may take
  // the freed one's address, so openings are counted rather than addresses compared.
  int Opened = 0;
  T->OnCellEditing = [&](int32_t, int32_t, bool) {
    ++Opened;
    return Allow;
  };
  // The item of the editor's document (or, with no editor, of the cell) selected, and whether
  // it is the control's.
  auto Selected = [&](const TQLWindowControl* Control, TCustomQLData& Doc, int32_t SN, int32_t EN,
                      int32_t SO, int32_t EO) {
    EXPECT_EQ(SN, EN);
    EXPECT_EQ(SO, 0);
    EXPECT_EQ(EO, 1);
    auto* Item = SN >= 0 && SN < Doc.ItemCount()
                     ? dynamic_cast<TQLControlItemInfo*>(Doc.GetItem(SN))
                     : nullptr;
    return Item && Item->OwnsControl(Control);
  };

  struct Case {
    const TQLWindowControl* Control;
    bool Editing;  // the table's editing option
    bool Allow;    // what the table's cell-editing handler answers
    int32_t Row, Col;  // the cell of the control
    bool Editor;   // an in-place editor edits that cell afterwards
    bool SameEditor;  // the editor of the case before, not opened again
    const char* What;
  } Cases[] = {
      {InB, true, true, 1, 1, true, false, "a cell not edited yet: its editor opens"},
      {InB, true, true, 1, 1, true, true, "the cell edited already: the same editor"},
      {InA, true, true, 0, 0, true, false, "another cell: the editor moves there"},
      {InB, true, false, 1, 1, false, false, "the table refuses: the cell is selected instead"},
      {InA, false, true, 0, 0, false, false, "no editing: the cell is selected instead"},
  };
  TQLTableInplaceEdit* Before = nullptr;
  int WantEvents = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    if (!C.Editor) {
      // The cells given back by editors are laid out again, as the editor does on closing.
      T->CloseInplaceEditor(true);
      D.FormatLines(Canvas, A);
    }
    if (C.Editing)
      T->Options.Include(qltoEditing);
    else
      T->Options.Exclude(qltoEditing);
    Allow = C.Allow;
    const int OpenedBefore = Opened;
    ASSERT_TRUE(D.SelectControl(C.Control));
    EXPECT_EQ(Events, ++WantEvents);
    TQLTableCellData* Cell = T->GetCell(C.Row, C.Col);
    EXPECT_EQ(D.GetChosenQLData(), Cell);
    int32_t Row = -1, Col = -1, SN, EN, SO, EO;
    TQLTableInplaceEdit* Ed = T->GetEditedCell(Row, Col);
    if (C.Editor) {
      ASSERT_NE(Ed, nullptr);
      EXPECT_EQ(Ed->Cell(), Cell);
      EXPECT_EQ(Opened == OpenedBefore, C.SameEditor);
      if (C.SameEditor) { EXPECT_EQ(Ed, Before); }
      Ed->GetSelection(SN, EN, SO, EO);
      EXPECT_TRUE(Selected(C.Control, Ed->Data(), SN, EN, SO, EO));
      // The cell the editor left has its items back, the control's among them.
      if (C.Control == InA) { EXPECT_TRUE(T->GetCell(1, 1)->ItemCount() == 2); }
    } else {
      EXPECT_EQ(Ed, nullptr);
      Cell->GetSelectionBounds(SN, SO, EN, EO, false);
      EXPECT_TRUE(Selected(C.Control, *Cell, SN, EN, SO, EO));
    }
    Before = Ed;
  }
}

TEST(Selection, SelectControlInATableInsideAnEditedCellOpensBothEditors) {
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  TEditDoc D;
  D.AddNL(u"before", 0, 0);
  auto Owned = std::make_unique<TQLTableItemInfo>(1, 1, &D);
  TQLTableItemInfo* Outer = Owned.get();
  Outer->Inserting(&D);
  TQLTableCellData* OuterCell = Outer->GetCell(0, 0);
  OuterCell->Clear();
  OuterCell->AddNL(u"outer", 0, 0);
  OuterCell->BestWidth = 300;
  auto InnerOwned = std::make_unique<TQLTableItemInfo>(1, 2, OuterCell);
  TQLTableItemInfo* Inner = InnerOwned.get();
  Inner->Inserting(OuterCell);
  for (int32_t c = 0; c < 2; ++c) {
    Inner->GetCell(0, c)->Clear();
    Inner->GetCell(0, c)->AddNL(u"inner", 0, 0);
    Inner->GetCell(0, c)->BestWidth = 100;
  }
  TQLWindowControl* Button = AddButton(*Inner->GetCell(0, 1), -1);
  OuterCell->AddItem(u"", std::move(InnerOwned));
  D.AddItem(u"", std::move(Owned));
  TQLFormatArea A;
  A.Width = 400;
  D.FormatLines(Canvas, A);

  ASSERT_TRUE(D.SelectControl(Button));
  int32_t Row, Col;
  TQLTableInplaceEdit* Ed = Outer->GetEditedCell(Row, Col);
  ASSERT_NE(Ed, nullptr);
  EXPECT_EQ(Ed->Cell(), OuterCell);
  EXPECT_EQ(D.GetChosenQLData(), OuterCell);
  TQLTableInplaceEdit* InnerEd = Inner->GetEditedCell(Row, Col);
  ASSERT_NE(InnerEd, nullptr);
  EXPECT_EQ(Row, 0);
  EXPECT_EQ(Col, 1);
  int32_t SN, EN, SO, EO;
  InnerEd->GetSelection(SN, EN, SO, EO);
  EXPECT_EQ(std::make_tuple(SN, EN, SO, EO), std::make_tuple(1, 1, 0, 1));
  auto* Item = dynamic_cast<TQLControlItemInfo*>(InnerEd->Data().GetItem(SN));
  ASSERT_NE(Item, nullptr);
  EXPECT_TRUE(Item->OwnsControl(Button));
  EXPECT_EQ(Ed->Data().GetChosenQLData(), Inner->GetCell(0, 1));
}
