// Document operations on the viewer: what each building call fixes, properties by code that
// read without creating, writes that do not format, unit conversion only when the units
// differ, hit testing over empty space, and Unicode text into 8-bit styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLItem.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {
namespace {

// A root document that counts its formats.
struct TCountingData : TQuilletQLData {
  using TQuilletQLData::TQuilletQLData;
  // Adds one to the count and passes every argument on unchanged, so layout still really happens.
  // The tests compare the count with a value read earlier, so only its change matters.
  bool Format_(bool OnlyResized, bool ForceFormat, bool NoScroll, int32_t depth, TCanvas& Canvas,
               bool OnlyTail, bool NoCaching, bool Reformatting, bool CallOnFormat,
               bool AbsRotation) override {
    ++Formats;
    return TQuilletQLData::Format_(OnlyResized, ForceFormat, NoScroll, depth, Canvas, OnlyTail,
                                   NoCaching, Reformatting, CallOnFormat, AbsRotation);
  }
  int Formats = 0;
};

// Gives each case a viewer with a 300 x 200 client area, a style sheet and a root document that
// counts its formats.
struct TFixture {
  // The viewer builds its root document through this function, and the cast in D() relies on the
  // result being a TCountingData.
  TFixture() : Q([](TCustomQuillet& V) { return std::make_unique<TCountingData>(V); }) {
    Q.CreateWnd();
    Q.SetClientSize(300, 200);
    Q.SetStyle(&Style);
  }
  TCountingData& D() { return static_cast<TCountingData&>(Q.Data()); }
  // Makes a new 3 x 2 bitmap on each call and hands its ownership to the caller.
  std::unique_ptr<TGraphic> Picture() {
    auto B = std::make_unique<TBitmapGraphic>();
    B->Bitmap().SetSize(3, 2);
    return B;
  }
  // Declared before Q, so it is destroyed after Q: the viewer is given the address of this sheet
  // and must not outlive it.
  TQLStyle Style;
  TQuillet Q;
};

struct TCase {
  const char* Name;
  std::function<void(TFixture&)> Run;
};

const TCase kCases[] = {
    {"building calls fix their paragraph numbers and tags",
     [](TFixture& F) {
       // Item numbers from here: 0 "first", 1 " more", 2 the centred line, 3 the picture, 4 the
       // tagged text, 5 the break.
       F.Q.AddFromNewLine(u"first", 0);
       F.Q.Add(u" more", 0);
       F.Q.AddCenterLine(u"centred", 0);
       F.Q.AddPicture(F.Picture());
       F.Q.AddTag(u"tagged", 0, u"t1");
       F.Q.AddBreak();
       ASSERT_EQ(F.Q.ItemCount(), 6);
       EXPECT_TRUE(F.Q.IsFromNewLine(0));
       EXPECT_FALSE(F.Q.IsFromNewLine(1));  // continues the paragraph
       // The 0 passed to AddCenterLine is not the paragraph number; the call itself picks
       // paragraph style 1.
       EXPECT_EQ(F.Q.GetItemPara(2), 1);
       EXPECT_EQ(F.Q.GetItemPara(3), 1);  // a picture goes into paragraph style 1
       EXPECT_TRUE(F.Q.IsFromNewLine(3));
       EXPECT_FALSE(F.Q.IsFromNewLine(4));
       EXPECT_EQ(F.Q.GetItemTag(4), u"t1");
       EXPECT_EQ(F.Q.GetItemStyle(5), qlsBreak);
       // LineCount follows the items, not the lines seen: items 1 and 4 continue a line, yet both
       // are counted in the 6.
       EXPECT_EQ(F.Q.LineCount(), F.Q.ItemCount());
       // A checkpoint attaches to the next item and is found by name and number.
       EXPECT_EQ(F.Q.AddNamedCheckpoint(u"cp"), 0);
       F.Q.AddFromNewLine(u"marked", 0);
       ASSERT_NE(F.Q.FindCheckpointByName(u"cp"), nullptr);
       // Six items, 0 to 5, existed when the checkpoint was added, so the next one, "marked",
       // takes it as item 6.
       EXPECT_EQ(F.Q.GetCheckpointItemNo(F.Q.FindCheckpointByName(u"cp")), 6);
       EXPECT_EQ(F.Q.GetCheckpointByNo(0), F.Q.FindCheckpointByName(u"cp"));
       // Positions need formatting.
       EXPECT_THROW(F.Q.GetCheckpointY(0), EQuilletError);
       F.Q.Format();
       int32_t L = 0, T = 0;
       ASSERT_TRUE(F.Q.GetItemCoords(6, L, T));
       EXPECT_EQ(F.Q.GetCheckpointY(0), T);
       // Breaks and pictures read and change their own properties, not other items'.
       uint8_t W = 0;
       TQLBreakStyle BS = qlbsLine;
       TColor BC = 0;
       std::u16string Tag, Name;
       // Item 0 is text, so the call refuses it; item 5 is the break.
       EXPECT_FALSE(F.Q.GetBreakInfo(0, W, BS, BC, Tag));
       ASSERT_TRUE(F.Q.SetBreakInfo(5, 4, qlbsDashed, clRed, u"b"));
       ASSERT_TRUE(F.Q.GetBreakInfo(5, W, BS, BC, Tag));
       EXPECT_EQ(W, 4);
       EXPECT_EQ(BS, qlbsDashed);
       EXPECT_EQ(Tag, u"b");
       TGraphic* G = nullptr;
       // Starts at a value other than the expected one, so the baseline result below must have
       // been written by GetPictureInfo.
       TQLVAlign VA = qlvaMiddle;
       ASSERT_TRUE(F.Q.GetPictureInfo(3, Name, G, VA, Tag));
       EXPECT_EQ(VA, qlvaBaseline);
       EXPECT_EQ(F.Q.GetItemVAlign(3), qlvaBaseline);
       // A 3 x 2 picture replaces a 3 x 2 one, and the result is false even though a name is
       // passed too. The 30 x 20 picture below gives true.
       EXPECT_FALSE(F.Q.SetPictureInfo(3, u"same size", F.Picture(), qlvaBaseline, u""));
       auto Big = std::make_unique<TBitmapGraphic>();
       Big->Bitmap().SetSize(30, 20);
       EXPECT_TRUE(F.Q.SetPictureInfo(3, u"bigger", std::move(Big), qlvaBaseline, u"p"));
       // G pointed at the picture that was just replaced, so it is fetched again before its width
       // is read.
       ASSERT_TRUE(F.Q.GetPictureInfo(3, Name, G, VA, Tag));
       EXPECT_EQ(Name, u"bigger");
       EXPECT_EQ(G->GetWidth(), 30);
     }},
    {"document-parameter properties read defaults without creating them",
     [](TFixture& F) {
       // These defaults, like the 2.0 written later, have exact binary values, so comparing
       // floating-point numbers for equality is sound here.
       EXPECT_EQ(F.Q.GetFloatProperty(qlfpDPLeftMargin), 1.25L);
       EXPECT_EQ(F.Q.GetFloatProperty(qlfpDPTopMargin), 1.0L);
       EXPECT_EQ(F.Q.GetFloatProperty(qlfpDPFooterY), 0.5L);
       EXPECT_EQ(F.Q.GetIntProperty(qlipDPTitlePage), 0);
       EXPECT_EQ(F.Q.GetStrProperty(qlspDPTitle), u"");
       EXPECT_FALSE(F.Q.DocParametersAssigned());
       // The first write is what creates the parameters; the five reads above left them
       // unassigned.
       F.Q.SetFloatProperty(qlfpDPLeftMargin, 2.0L);
       EXPECT_TRUE(F.Q.DocParametersAssigned());
       EXPECT_EQ(F.Q.GetFloatProperty(qlfpDPLeftMargin), 2.0L);
       F.Q.SetIntProperty(qlipDPFacingPages, 7);  // any value but 0 is true
       EXPECT_EQ(F.Q.GetIntProperty(qlipDPFacingPages), 1);
       F.Q.SetStrProperty(qlspDPAuthor, u"A. Writer");
       EXPECT_EQ(F.Q.GetStrProperty(qlspDPAuthor), u"A. Writer");
       // This is the viewer's own margin, kept in FLeftMargin, and not the page margin of the
       // document parameters set above.
       F.Q.SetIntProperty(qlipLeftMargin, 17);
       EXPECT_EQ(F.Q.FLeftMargin, 17);
     }},
    {"writing the reading order by code does not format; setting it directly does",
     [](TFixture& F) {
       F.Q.AddFromNewLine(u"text", 0);
       F.Q.Format();
       // Read after Format, so the format asked for by the test itself is already in the count.
       const int Before = F.D().Formats;
       F.Q.SetIntProperty(qlipBiDiMode, qlbdRightToLeft);
       EXPECT_EQ(F.Q.GetBiDiMode(), qlbdRightToLeft);
       EXPECT_EQ(F.D().Formats, Before);
       // A skip flag left set after the write by code could hold back later formats, so it must be
       // clear again before the direct call below.
       EXPECT_FALSE(F.D().State.Has(qlstSkipFormatting));
       F.Q.SetBiDiMode(qlbdLeftToRight);
       EXPECT_GT(F.D().Formats, Before);
       const int AfterDirect = F.D().Formats;
       // A layout record carries margins, limits and reading order, applied without formatting.
       F.Q.FTopMargin = 11;
       F.Q.FMaxTextWidth = 400;
       const std::unique_ptr<TQLLayoutInfo> L = F.Q.CreateLayoutInfo();
       TQuillet Other;
       // The record was made by F.Q; Other starts as a new viewer, so the values 11 and 400 can
       // only come from the record.
       Other.ApplyLayoutInfo(*L);
       EXPECT_EQ(Other.FTopMargin, 11);
       EXPECT_EQ(Other.FMaxTextWidth, 400);
       EXPECT_EQ(Other.GetBiDiMode(), qlbdLeftToRight);
       EXPECT_EQ(F.D().Formats, AfterDirect);
     }},
    {"converting to the units the sheet already has does nothing",
     [](TFixture& F) {
       F.Q.AddBreakEx(3, qlbsLine, clNone);
       // Looks the item up anew on each call. The cast holds because item 0 is the break just
       // added.
       auto Width = [&] { return int(static_cast<TQLBreakItemInfo*>(F.Q.GetItem(0))->LineWidth); };
       // Assigning Units only changes what the sheet says its units are; the break's width of 3
       // stays as it is. The same goes for the switch back to pixels below.
       F.Style.Units = qlstuTwips;
       F.Q.ConvertDocToTwips();
       EXPECT_EQ(Width(), 3);
       F.Style.Units = qlstuPixels;
       F.Q.ConvertDocToTwips();
       // The product comes before the division, so the integer result is cut only once: at 96
       // pixels per inch, 3 * 1440 / 96 = 45.
       EXPECT_EQ(Width(), 3 * 1440 / F.Style.PixelsPerInch);
     }},
    {"the item at a point: over empty space there is none",
     [](TFixture& F) {
       F.Q.AddFromNewLine(u"short", 0);
       TCustomQLData* Data = nullptr;
       int32_t ItemNo = 0, Offs = 0;
       EXPECT_FALSE(F.Q.GetItemAt(10, 10, Data, ItemNo, Offs, true));  // not formatted
       F.Q.Format();
       // The point is inside the 300 x 200 client area but away from the one short line. The call
       // fails and also sets ItemNo, which began as 0, to -1.
       EXPECT_FALSE(F.Q.GetItemAt(250, 150, Data, ItemNo, Offs, true));
       EXPECT_EQ(ItemNo, -1);
       int32_t L = 0, T = 0;
       ASSERT_TRUE(F.Q.GetItemClientCoords(0, L, T));
       // The item's corner is taken in client coordinates, as GetItemAt expects, and the small
       // offset moves the point inside the item.
       EXPECT_TRUE(F.Q.GetItemAt(L + 1, T + 2, Data, ItemNo, Offs, true));
       EXPECT_EQ(ItemNo, 0);
       EXPECT_EQ(Data, &F.Q.Data());
       // Line numbers of positions.
       F.Q.Add(u" more", 0);
       F.Q.AddFromNewLine(u"next", 0);
       // Two items were added since the last format, so the document is laid out again before
       // their lines are asked for.
       F.Q.Format();
       EXPECT_EQ(F.Q.GetLineNo(0, 1), 0);
       EXPECT_EQ(F.Q.GetLineNo(1, 2), 0);
       EXPECT_EQ(F.Q.GetLineNo(2, 1), 1);
       EXPECT_EQ(F.Q.GetLineNo(9, 1), -1);
     }},
    {"Unicode text goes into an 8-bit style in that style's code page",
     [](TFixture& F) {
       F.Style.TextStyles()[1].Unicode = false;
       F.Q.AddTextNLW(u"caf\u00e9", 1, 0, 0, false);
       F.Q.AddTextNLW(u"caf\u00e9", 0, 0, 0, false);
       ASSERT_EQ(F.Q.ItemCount(), 2);
       EXPECT_FALSE(F.Q.GetItem(0)->ItemOptions.Has(qlioUnicode));
       // The accented letter U+00E9 is stored as the single byte E9, so the item holds four bytes.
       // Reading it as Unicode below converts it back.
       EXPECT_EQ(F.Q.GetItemTextR(0), "caf\xe9");
       EXPECT_TRUE(F.Q.GetItem(1)->ItemOptions.Has(qlioUnicode));
       EXPECT_EQ(F.Q.GetItemTextW(1), u"caf\u00e9");
       EXPECT_EQ(F.Q.GetItemTextW(0), u"caf\u00e9");
     }},
    {"a formatted line: the pattern filled in; a bad pattern adds nothing",
     [](TFixture& F) {
       const int Before = F.D().Formats;
       F.Q.AddFmt(u"%s has %d items", {u"list", 3}, 1, 0);
       // The width 4 with a minus sign pads "ab" on the right to "ab  ", and the doubled percent
       // sign gives one. Paragraph -1 continues the line before.
       F.Q.AddFmt(u"[%-4s]%%", {u"ab"}, 0, -1);
       ASSERT_EQ(F.Q.ItemCount(), 2);
       EXPECT_EQ(F.Q.GetItemTextW(0), u"list has 3 items");
       EXPECT_EQ(F.Q.GetItemStyle(0), 1);
       EXPECT_EQ(F.Q.GetItemTextW(1), u"[ab  ]%");
       EXPECT_FALSE(F.Q.IsFromNewLine(1));
       // A text argument for %d fails, and so does a pattern with more places than arguments. Both
       // throw before an item is added, so the count stays at 2.
       EXPECT_THROW(F.Q.AddFmt(u"%d", {u"text"}, 0, 0), EConvertError);
       EXPECT_THROW(F.Q.AddFmt(u"%s %s", {u"one"}, 0, 0), EConvertError);
       EXPECT_EQ(F.Q.ItemCount(), 2);
       EXPECT_EQ(F.D().Formats, Before);
     }},
    {"appending another viewer's items, and the viewer's own once",
     [](TFixture& F) {
       const int Before = F.D().Formats;
       TQuillet Src;
       // Both viewers share one sheet, so a style number means the same style in each of them.
       Src.SetStyle(&F.Style);
       Src.AddNL(u"one", 0, 0);
       Src.AddNL(u" two", 1, -1);
       Src.AddNL(u"three", 0, 0);
       F.Q.AddNL(u"mine", 0, 0);
       F.Q.AppendFrom(Src);
       ASSERT_EQ(F.Q.ItemCount(), 4);
       EXPECT_EQ(F.Q.GetItemTextW(1), u"one");
       EXPECT_TRUE(F.Q.IsFromNewLine(1));
       EXPECT_FALSE(F.Q.IsFromNewLine(2));
       EXPECT_EQ(F.Q.GetItemStyle(2), 1);
       EXPECT_EQ(Src.ItemCount(), 3);  // the source keeps its items
       // Only the items present at the start are copied, so 4 become 8. A loop that followed the
       // growing count would never end.
       F.Q.AppendFrom(F.Q);
       ASSERT_EQ(F.Q.ItemCount(), 8);
       for (int32_t i = 0; i < 4; ++i) {
         EXPECT_EQ(F.Q.GetItemTextW(i + 4), F.Q.GetItemTextW(i)) << i;
         EXPECT_EQ(F.Q.IsFromNewLine(i + 4), F.Q.IsFromNewLine(i)) << i;
       }
       EXPECT_EQ(F.D().Formats, Before);
     }},
    {"list markers show the list's new format after a refresh; none are made without a list",
     [](TFixture& F) {
       const int Before = F.D().Formats;
       F.Q.RefreshListMarkers();
       // The argument false asks for the list without creating it, so null shows that the refresh
       // did not make one either.
       EXPECT_EQ(F.D().GetMarkers(false), nullptr);
       TQLListInfo& List = F.Style.ListStyles().Add();
       TQLListLevel& Level = List.Levels().Add();
       Level.ListType = qllstDecimal;
       Level.FormatString = u"%s.";
       for (int k = 0; k < 2; ++k) {
         // The marker goes in through the document's own call, and DoOnAddSpecialItem is then
         // given its index, the last one. The text added next continues the marker's paragraph.
         F.D().AddItemR("", std::make_unique<TQLMarkerItemInfo>(0, 0, 1, false), true);
         F.D().DoOnAddSpecialItem(F.D().ItemCount() - 1);
         F.Q.AddNL(u"item", 0, -1);
       }
       TQLMarkerList* Markers = F.D().GetMarkers(false);
       ASSERT_NE(Markers, nullptr);
       ASSERT_EQ(Markers->Count(), 2);
       EXPECT_EQ((*Markers)[1]->DisplayString, u"2.");
       Level.FormatString = u"(%s)";
       F.Q.RefreshListMarkers();
       // The pointer taken before the refresh is used again: the refresh rewrites DisplayString in
       // the markers it finds, turning "1." into "(1)".
       EXPECT_EQ((*Markers)[0]->DisplayString, u"(1)");
       EXPECT_EQ((*Markers)[1]->DisplayString, u"(2)");
       EXPECT_EQ(F.D().Formats, Before);
     }},
    {"list markers set, read and removed through the viewer, without formatting",
     [](TFixture& F) {
       TQLListInfo& List = F.Style.ListStyles().Add();
       TQLListLevel& Level = List.Levels().Add();
       Level.ListType = qllstUpperRoman;
       Level.FormatString = u"%s.";
       F.Q.AddNL(u"one", 0, 0);
       F.Q.AddNL(u"two", 0, 0);
       F.Q.AddNL(u" more", 0, -1);
       const int Before = F.D().Formats;
       // Item 2 continues the paragraph that item 1 starts, so the marker goes in front of item 1
       // and its index, 1, is returned.
       EXPECT_EQ(F.Q.SetListMarkerInfo(2, 0, 0, 1, -1, false), 1);
       EXPECT_EQ(F.Q.SetListMarkerInfo(0, 0, 0, 1, -1, false), 0);
       ASSERT_EQ(F.Q.ItemCount(), 5);
       // The starting values differ from the results expected of L, S and R, so a variable left
       // unwritten would show.
       int32_t L = -1, V = -1, S = -1;
       bool R = true;
       // Asked about " more", now item 4, the call returns the index of its paragraph's marker,
       // item 2.
       EXPECT_EQ(F.Q.GetListMarkerInfo(4, L, V, S, R), 2);
       EXPECT_EQ(L, 0);
       EXPECT_EQ(S, 1);
       EXPECT_FALSE(R);
       EXPECT_EQ(static_cast<TQLMarkerItemInfo*>(F.Q.GetItem(2))->DisplayString, u"II.");
       // Item 1 is "one", whose marker is item 0. With that gone, "one" must start the paragraph
       // itself, and the remaining marker moves to index 1 and is renumbered from II to I.
       F.Q.RemoveListMarker(1);
       ASSERT_EQ(F.Q.ItemCount(), 4);
       EXPECT_TRUE(F.Q.IsFromNewLine(0));
       EXPECT_EQ(static_cast<TQLMarkerItemInfo*>(F.Q.GetItem(1))->DisplayString, u"I.");
       EXPECT_EQ(F.D().Formats, Before);
     }},
    {"sequences show their new number type after a refresh; none are made without a list",
     [](TFixture& F) {
       F.Q.RefreshSequences();
       EXPECT_EQ(F.D().GetSeqList(false), nullptr);
       std::vector<TQLSeqItemInfo*> Seqs;
       for (int k = 0; k < 3; ++k) {
         auto Seq = std::make_unique<TQLSeqItemInfo>(u"fig", qlseqDecimal, 0, 0, false);
         // The raw pointer is taken before the item is moved into the document, which then owns it
         // and keeps it alive for the checks below.
         Seqs.push_back(Seq.get());
         F.D().AddItemR("", std::move(Seq), true);
         F.D().DoOnAddSpecialItem(F.D().ItemCount() - 1);
       }
       EXPECT_EQ(Seqs[2]->Text, u"3");
       // Only the number type changes here. Text is a stored string, and the refresh is what
       // rebuilds it, turning "3" into "III".
       for (TQLSeqItemInfo* Seq : Seqs) Seq->NumberType = qlseqUpperRoman;
       const int Before = F.D().Formats;
       F.Q.RefreshSequences();
       EXPECT_EQ(Seqs[0]->Text, u"I");
       EXPECT_EQ(Seqs[2]->Text, u"III");
       EXPECT_EQ(F.D().Formats, Before);
     }},
};

// Every case gets a fixture of its own, so none depends on another. A failed ASSERT leaves only
// that case's function, and the loop goes on to the next one.
TEST(ViewerDocOps, Cases) {
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    TFixture F;
    C.Run(F);
  }
}

// Counts the pixels whose three colour parts are all below 100, so pale edge pixels of smoothed
// text are left out. The rectangle is cut to the bitmap, its right and bottom edges are excluded,
// and an empty one gives 0.
int DarkPixels(TBitmap& B, const TRect& R) {
  int N = 0;
  for (int32_t y = std::max(R.Top, 0); y < std::min(R.Bottom, B.GetHeight()); ++y)
    for (int32_t x = std::max(R.Left, 0); x < std::min(R.Right, B.GetWidth()); ++x) {
      const TColor C = B.GetPixel(x, y);
      if ((C & 0xFF) < 100 && ((C >> 8) & 0xFF) < 100 && ((C >> 16) & 0xFF) < 100) ++N;
    }
  return N;
}

// Item rectangles are in document coordinates but the bitmap is painted in client ones, so both
// corners are converted before pixels are counted.
TRect ToClient(const TQuillet& Q, const TRect& R) {
  const TPoint A = Q.DocumentToClient(TPoint{R.Left, R.Top});
  const TPoint B = Q.DocumentToClient(TPoint{R.Right, R.Bottom});
  return TRect{A.X, A.Y, B.X, B.Y};
}

// The rectangles of items inside table cells, in the top document's coordinates, lie where
// the cells' text is painted: beside the cells before them, and below the empty room that a
// bottom-aligned cell leaves above its text.
TEST(ViewerDocOps, ItemRectanglesInCellsLieWhereTheTextIsPainted) {
  TQLStyle Style;
  Style.Units = qlstuPixels;
  TQuillet Q;
  Q.CreateWnd();
  Q.SetClientSize(400, 300);
  Q.SetStyle(&Style);
  Q.AddNL(u"above", 0, 0);
  auto Owned = std::make_unique<TQLTableItemInfo>(2, 2, &Q.Data());
  // Kept because the unique_ptr is moved into the document below, while the cells are still needed
  // afterwards.
  TQLTableItemInfo* T = Owned.get();
  T->Inserting(&Q.Data());
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) T->GetCell(r, c)->BestWidth = 120;
  // The first cell is four lines tall; the second shows its one line at the row's bottom.
  for (int k = 0; k < 4; ++k) T->GetCell(0, 0)->AddNL(u"x", 0, 0);
  T->GetCell(0, 1)->AddNL(u"MMM", 0, 0);
  T->GetCell(0, 1)->VAlign = qlcBottom;
  T->GetCell(1, 1)->AddNL(u"WWW", 0, 0);
  Q.Data().AddItem(u"", std::move(Owned));
  Q.Format();
  // The same size as the client area, so client coordinates serve directly as pixel positions.
  TBitmap B(400, 300, pf32bit);
  TCanvas C(B);
  Q.Paint(C);

  TQLTableCellData* Bottom = T->GetCell(0, 1);
  TQLTableCellData* Plain = T->GetCell(1, 1);
  // The first cell has three lines more than the second, and that height becomes the room above
  // the bottom-aligned text. Without it the check for an empty area below would prove nothing.
  ASSERT_GT(Bottom->GetExtraVOffs(), 20);
  TRect RB, RP, RX;
  // A new cell holds an empty line: the text added is each cell's last item.
  auto Last = [](TQLTableCellData* Cell) { return Cell->ItemCount() - 1; };
  ASSERT_TRUE(Q.GetItemCoordsEx(Bottom, Last(Bottom), 0, false, RB));
  ASSERT_TRUE(Q.GetItemCoordsEx(Plain, Last(Plain), 0, false, RP));
  ASSERT_TRUE(Q.GetItemCoordsEx(T->GetCell(0, 0), Last(T->GetCell(0, 0)), 0, false, RX));
  for (const TRect* R : {&RB, &RP, &RX}) {
    EXPECT_GT(R->Width(), 0);
    EXPECT_GT(R->Height(), 0);
    EXPECT_GT(DarkPixels(B, ToClient(Q, *R)), 10) << R->Left << "," << R->Top;
  }
  // The second column starts right of the first; the rows stack; the last line of the tall
  // cell and the bottom-aligned line share their row's bottom.
  EXPECT_GT(RB.Left, RX.Right);
  EXPECT_EQ(RB.Left, RP.Left);
  EXPECT_GT(RP.Top, RB.Bottom);
  EXPECT_NEAR(RB.Bottom, RX.Bottom, 2);
  // Above the bottom-aligned line, where the cell's content would start unaligned, nothing is
  // painted.
  TRect Above = RB;
  Above.Top -= Bottom->GetExtraVOffs();
  // Uses the Top already moved, so the height stays that of the text line: a line at 100 to 116
  // with an offset of 48 gives 52 to 68.
  Above.Bottom = Above.Top + RB.Height();
  EXPECT_EQ(DarkPixels(B, ToClient(Q, Above)), 0);

  // The viewer's own document; a part the item does not have and items that do not exist
  // leave the rectangle alone.
  TRect RA;
  ASSERT_TRUE(Q.GetItemCoordsEx(nullptr, 0, 0, false, RA));
  int32_t L = 0, Tp = 0;
  ASSERT_TRUE(Q.GetItemCoords(0, L, Tp));
  EXPECT_EQ(RA.Left, L);
  EXPECT_EQ(RA.Top, Tp);
  const TRect Kept{1, 2, 3, 4};
  // In turn: a part the text does not have, an item past the end, a negative item, a negative
  // part, and an index equal to the cell's count, one past its last item.
  for (auto [Data, ItemNo, Part] :
       {std::tuple<TCustomQLFormattedData*, int32_t, int32_t>{nullptr, 0, 1},
        {nullptr, 5, 0},
        {nullptr, -1, 0},
        {Plain, 0, -1},
        {Plain, Plain->ItemCount(), 0}}) {
    TRect R = Kept;
    EXPECT_FALSE(Q.GetItemCoordsEx(Data, ItemNo, Part, false, R)) << ItemNo << " " << Part;
    EXPECT_EQ(R, Kept);
  }
}

// A document turned by quarter turns inside its area: the rectangle comes out normalised, and
// its corners are where hit testing takes them back to.
struct TTurnedData : TCustomQLFormattedData {
  TQLDocRotation GetRotation() override { return Rotation; }
  TQLCellVAlign GetVerticalAlign() override { return VAlign; }
  // A fixed area of 200 x 100, so the turning can be tested without a viewer or any formatting.
  int32_t GetWidth() override { return 200; }
  int32_t GetHeight() override { return 100; }
  TQLDocRotation Rotation = qlrotNone;
  TQLCellVAlign VAlign = qlcTop;
};

TEST(ViewerDocOps, RectanglesOfTurnedDocumentsAreNormalisedAndHitBack) {
  // 30 wide and 10 high: with unequal sides, a quarter turn that failed to swap them would show.
  const TRect Doc{10, 20, 40, 30};
  for (TQLDocRotation Rot : {qlrotNone, qlrot90, qlrot180, qlrot270})
    for (TQLCellVAlign VA : {qlcTop, qlcBottom}) {
      TTurnedData D;
      D.Rotation = Rot;
      D.VAlign = VA;
      D.DocumentHeight = 50;
      const TRect R = TCustomQuillet::RotateRectFromDocToScreen(D, Doc);
      SCOPED_TRACE(std::to_string(Rot) + " " + std::to_string(VA));
      EXPECT_LE(R.Left, R.Right);
      EXPECT_LE(R.Top, R.Bottom);
      const bool Quarter = Rot == qlrot90 || Rot == qlrot270;
      EXPECT_EQ(R.Width(), Quarter ? Doc.Height() : Doc.Width());
      EXPECT_EQ(R.Height(), Quarter ? Doc.Width() : Doc.Height());
      // Both corners of the shown rectangle lead back to corners of the document's one.
      int32_t X1 = R.Left, Y1 = R.Top, X2 = R.Right, Y2 = R.Bottom;
      // The call changes its arguments in place, which is why copies of the corners are passed.
      D.RotateCoordsFromScreenToDoc(X1, Y1, true);
      D.RotateCoordsFromScreenToDoc(X2, Y2, true);
      // A turn can exchange the corners, so the smaller and larger values are compared. At 180
      // degrees the shown top left leads back to the document's bottom right, 40, 30.
      EXPECT_EQ(std::min(X1, X2), Doc.Left);
      EXPECT_EQ(std::max(X1, X2), Doc.Right);
      EXPECT_EQ(std::min(Y1, Y2), Doc.Top);
      EXPECT_EQ(std::max(Y1, Y2), Doc.Bottom);
    }
  // Middle alignment of an odd free height is shown half a pixel lower, rounded up.
  TTurnedData D;
  D.VAlign = qlcMiddle;
  D.DocumentHeight = 51;
  // The free height is 100 - 51 = 49; half of it, 24.5, becomes 25, which moves the top from 20 to
  // 45.
  EXPECT_EQ(TCustomQuillet::RotateRectFromDocToScreen(D, Doc).Top, 20 + 25);
}

}  // namespace
}  // namespace vellumo::rtf
