// Copying the selection: the formats Copy and CopyDef offer and their order, what each holds,
// a selection copied through a chosen table cell, and a clipboard that cannot be opened.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/select/QLClipboard.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/writers/QLNativeFormat.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/RichTextTestSupport.h"
#include "tests/richtext/layout/SelectionDocs.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::layouttests;

namespace {

// A clipboard that writes down what it is told.
struct TRecordingClipboard : TQLClipboard {
  bool Open() override {
    Log.push_back("open");
    return Opens;
  }
  void Clear() override {
    Log.push_back("clear");
    Data.clear();
  }
  // Names is indexed by the enumerator's value, so its order has to follow that of
  // TQLClipboardFormat: native 0, text 1, image 2, unicode 3, rtf 4. If the enum is reordered, the
  // log gets wrong names although the bytes are still stored under the right key.
  void SetData(TQLClipboardFormat Format, const std::string& Bytes) override {
    static const char* Names[] = {"native", "text", "image", "unicode", "rtf"};
    Log.push_back(Names[Format]);
    Data[Format] = Bytes;
  }
  // Pictures arrive here rather than through SetData, so they leave no entry in Data. Only the
  // width is kept, which is enough to recognise the picture, and Clear does not reset it.
  void SetImage(TGraphic& Graphic) override {
    Log.push_back("image");
    ImageWidth = Graphic.GetWidth();
  }
  void Close() override { Log.push_back("close"); }
  bool Opens = true;
  std::vector<std::string> Log;
  std::map<TQLClipboardFormat, std::string> Data;
  int ImageWidth = 0;
};

using L = std::vector<std::string>;

// "abc" and bold "def" on a line, the paragraph "ghi", then "pic" with a picture.
struct TCopyDoc : TSelDoc {
  // The items are 0 "abc", 1 "def", 2 "ghi", 3 "pic" and 4 the picture; -1 as the last argument
  // continues the line. Text offsets count from 1, so "abc" runs from 1 to 4, while the picture
  // has 0 before it and 1 after it. The bounds used in the tests rest on this numbering.
  TCopyDoc() {
    D.AddNL(u"abc", 0, 0);
    D.AddNL(u"def", 1, -1);
    D.AddNL(u"ghi", 0, 0);
    D.AddNL(u"pic", 0, 0);
    AddPicture(12, 10);
    Format();
  }
};

// The sheet is held by reference and has to outlive the document.
struct TLoadedDoc : TCustomQLData {
  explicit TLoadedDoc(TQLStyle& S) : St(S) {}
  TQLStyle* GetQLStyle() override { return &St; }
  TQLStyle& St;
};

}  // namespace

TEST(Clipboard, CopyOffersEveryFormatInOrder) {
  struct Case {
    // {0, 2, 2, 3} runs from before the "b" of "abc" to after the "h" of "ghi". {0, 4, 1, 1} goes
    // from the end of "abc" to the start of "def" on the same line, so no character lies between.
    int32_t SI, SO, EI, EO;
    L Want;
  } Cases[] = {
      {0, 2, 2, 3, {"open", "clear", "native", "text", "unicode", "rtf", "close"}},
      {3, 4, 4, 1, {"open", "clear", "native", "text", "image", "unicode", "rtf", "close"}},
      {0, 4, 1, 1, {}},  // an empty selection copies nothing
  };
  for (const Case& C : Cases) {
    TCopyDoc T;
    TRecordingClipboard Clip;
    T.D.SetSelectionBounds(C.SI, C.SO, C.EI, C.EO);
    // An empty Want stands for two things: Copy returns false, and the clipboard is not even
    // opened, so its former contents survive.
    EXPECT_EQ(T.D.Copy(Clip), !C.Want.empty());
    EXPECT_EQ(Clip.Log, C.Want);
  }
}

TEST(Clipboard, WhatEachFormatHolds) {
  TCopyDoc T;
  TRecordingClipboard Clip;
  int Copies = 0;
  // The handler runs inside Copy, so the log it sees shows how far the copying has got by then.
  T.D.OnCopy = [&] {
    ++Copies;
    EXPECT_EQ(Clip.Log, L({"open", "clear"})) << "the copy event comes before the formats";
  };
  T.D.SetSelectionBounds(0, 2, 2, 3);
  ASSERT_TRUE(T.D.Copy(Clip));
  EXPECT_EQ(Copies, 1);
  // "abc" and "def" share a line and are joined directly; the line break appears only before
  // "ghi", which starts a paragraph.
  EXPECT_EQ(Clip.Data[qlcfText], "bcdef\r\ngh");
  EXPECT_EQ(QLRawToUnicodeString(Clip.Data[qlcfUnicodeText]), u"bcdef\r\ngh");
  const std::string& RTF = Clip.Data[qlcfRTF];
  EXPECT_EQ(RTF.rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(RTF.find("bc"), std::string::npos);
  EXPECT_EQ(RTF.find("abc"), std::string::npos) << "only the selected characters";
  EXPECT_EQ(RTF.find("ghi"), std::string::npos);
  // The native format: its length first, then a document of the selected pieces, bold kept.
  const std::string& Native = Clip.Data[qlcfNative];
  ASSERT_GT(Native.size(), 4u);
  // The length is stored with its low byte first: bytes 44, 1, 0, 0 would give 44 + 1 * 256 = 300.
  // The top byte is widened to uint32_t before the shift because a value of 128 or more would not
  // fit a signed int.
  const uint32_t N = uint8_t(Native[0]) | uint8_t(Native[1]) << 8 | uint8_t(Native[2]) << 16 |
                     uint32_t(uint8_t(Native[3])) << 24;
  EXPECT_EQ(N, Native.size() - 4);
  // Loading against the same sheet gives style number 1 the same meaning as in the source
  // document.
  TLoadedDoc Back(T.Sheet);
  TMemoryStream S(std::vector<uint8_t>(Native.begin() + 4, Native.end()));
  ASSERT_TRUE(QLLoadNativeFromStream(Back, S));
  ASSERT_EQ(Back.ItemCount(), 3);
  EXPECT_EQ(Back.GetItemTextW(0), u"bc");
  EXPECT_EQ(Back.GetItemTextW(1), u"def");
  EXPECT_EQ(Back.GetItem(1)->StyleNo, 1);
  // "def" must still continue the line of "bc", while "gh" below begins its own paragraph.
  EXPECT_TRUE(Back.GetItem(1)->GetSameAsPrev());
  EXPECT_EQ(Back.GetItemTextW(2), u"gh");
  EXPECT_FALSE(Back.GetItem(2)->GetSameAsPrev());
  // The picture alone.
  T.D.SetSelectionBounds(3, 4, 4, 1);
  // The clipboard is reused, so its log still holds the first copy; only its last entry is
  // checked.
  ASSERT_TRUE(T.D.CopyImage(Clip));
  EXPECT_EQ(Clip.Log.back(), "close");
  EXPECT_EQ(Clip.ImageWidth, 12);
}

TEST(Clipboard, CopyDefFollowsTheAutoCopyOptions) {
  struct Case {
    // The first flag asks for ANSI text and the second for Unicode text. The other three are
    // switched together here and bring the native, image and RTF formats.
    TQLAutoCopyOptions O;
    bool Picture;
    bool Result;
    L Want;
    const char* What;
  } Cases[] = {
      {{true, true, false, false, false},
       false,
       true,
       {"open", "clear", "unicode", "close"},
       "Unicode text copying puts no ANSI text"},
      {{true, false, false, false, false},
       false,
       true,
       {"open", "clear", "text", "close"},
       "ANSI text alone"},
      {{false, true, true, true, true},
       false,
       true,
       {"open", "clear", "native", "unicode", "rtf", "close"},
       "the viewer's defaults"},
      {{false, true, true, true, true},
       true,
       true,
       {"open", "clear", "native", "image", "rtf", "close"},
       "a picture: no text"},
      {{true, true, false, false, false}, true, false, {}, "a picture with text options only"},
      {{}, false, false, {}, "nothing asked"},
  };
  for (const Case& C : Cases) {
    TCopyDoc T;
    TRecordingClipboard Clip;
    // The picture selection starts at the end of "pic", so it holds no character; the other one
    // holds just the "b".
    if (C.Picture)
      T.D.SetSelectionBounds(3, 4, 4, 1);
    else
      T.D.SetSelectionBounds(0, 2, 0, 3);
    EXPECT_EQ(T.D.CopyDef(Clip, C.O), C.Result) << C.What;
    EXPECT_EQ(Clip.Log, C.Want) << C.What;
  }
  // A copy event alone makes CopyDef copy (nothing but the event).
  TCopyDoc T;
  TRecordingClipboard Clip;
  int Copies = 0;
  T.D.OnCopy = [&] { ++Copies; };
  T.D.SetSelectionBounds(0, 2, 0, 3);
  // The same empty options gave false in the table above, so the handler makes the difference. The
  // clipboard is opened and cleared for it, and closed afterwards.
  EXPECT_TRUE(T.D.CopyDef(Clip, {}));
  EXPECT_EQ(Copies, 1);
  EXPECT_EQ(Clip.Log, L({"open", "clear", "close"}));
}

TEST(Clipboard, SelectionOutsideTheDocumentCopiesNothing) {
  TCopyDoc T;
  TRecordingClipboard Clip;
  // The items run from 0 to 4. A number outside them, at either end, is not moved to the nearest
  // item: the whole selection counts as none.
  T.D.SetSelectionBounds(0, 1, 99, 1);
  EXPECT_FALSE(T.D.SelectionExists(true, true));
  EXPECT_EQ(T.D.GetSelTextR(false), "");
  EXPECT_FALSE(T.D.Copy(Clip));
  T.D.SetSelectionBounds(-3, 0, 1, 2);
  EXPECT_FALSE(T.D.Copy(Clip));
  EXPECT_TRUE(Clip.Log.empty());
  TCustomQLFormattedData* Data = nullptr;
  int32_t ItemNo = 0;
  EXPECT_FALSE(T.D.GetSingleSelectedItem(Data, ItemNo));
}

TEST(Clipboard, ClosedClipboardCopiesNothing) {
  TCopyDoc T;
  TRecordingClipboard Clip;
  Clip.Opens = false;
  int Copies = 0;
  T.D.OnCopy = [&] { ++Copies; };
  T.D.SetSelectionBounds(0, 2, 2, 3);
  EXPECT_FALSE(T.D.Copy(Clip));
  // A refused Open ends the copy at once: nothing is cleared, the event is not raised, and there
  // is no Close to match.
  EXPECT_EQ(Clip.Log, L({"open"}));
  EXPECT_EQ(Copies, 0);
}

TEST(Clipboard, ViewerCopiesTheChosenCellsSelection) {
  TRTFViewer V(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0 before\\par"
      "\\trowd\\cellx2000\\cellx4000\\intbl alpha\\cell beta\\cell\\row\\pard after\\par}");
  TRecordingClipboard Clip;
  EXPECT_FALSE(V.Q.Copy()) << "no clipboard given";
  V.Q.Clipboard = &Clip;
  // The hit lies in a cell, so the search selects it there and makes that cell the chosen one.
  // Copying from the viewer then has to follow the chosen cell.
  ASSERT_TRUE(V.Q.SearchTextA("alpha", {qlsroDown, qlsroFromStart}));
  ASSERT_NE(V.D().GetChosenQLData(), nullptr);
  EXPECT_TRUE(V.Q.CopyDef());
  EXPECT_EQ(Clip.Log, L({"open", "clear", "native", "unicode", "rtf", "close"}));
  EXPECT_EQ(QLRawToUnicodeString(Clip.Data[qlcfUnicodeText]), u"alpha");
  // Deselecting at the viewer also has to drop the selection held by the chosen cell, or Copy
  // would still find "alpha".
  V.Q.Deselect();
  EXPECT_FALSE(V.Q.SelectionExists());
  EXPECT_FALSE(V.Q.Copy());
  // A selection made in a cell that then chooses itself.
  TQLTableItemInfo* Table = nullptr;
  for (int32_t i = 0; i < V.D().ItemCount() && !Table; ++i)
    Table = dynamic_cast<TQLTableItemInfo*>(V.D().GetItem(i));
  ASSERT_NE(Table, nullptr);
  TQLTableCellData* Cell = Table->GetCell(0, 1);
  // In "beta" the offsets 2 to 4 cover "et". The selection is made before the cell is chosen, so
  // ChooseMe has to leave it in place.
  Cell->SetSelectionBounds(0, 2, 0, 4);
  Cell->ChooseMe();
  EXPECT_EQ(V.D().GetChosenQLData(), Cell);
  EXPECT_EQ(V.Q.GetSelTextA(), "et");
  Clip.Log.clear();
  EXPECT_TRUE(V.Q.CopyTextA());
  // CopyDef above put no ANSI text, so this entry can only come from CopyTextA.
  EXPECT_EQ(Clip.Data[qlcfText], "et");
  // Choosing another cell drops the first one's selection.
  Table->GetCell(0, 0)->ChooseMe();
  EXPECT_FALSE(Cell->SelectionExists(false, false));
  // A table inside the document's selection has all of its cells selected.
  V.Q.SelectAll();
  // The position asked about is within the cell, yet the answer comes from the document's
  // selection around the table. Selecting only "be" of "before" leaves the table outside again.
  EXPECT_TRUE(Cell->Item_InsideSelection(0, 1, false));
  V.Q.SetSelectionBounds(0, 1, 0, 3);
  EXPECT_FALSE(Cell->Item_InsideSelection(0, 1, false));
}

TEST(Clipboard, CopiedRTFOfAFileReadsBackAsTheSameText) {
  const std::string RTF = vellumo::rtf::testing::ReadFile(std::string(VELLUMO_FIXTURES_DIR) +
                                                          "/richtext/writers_round_trip.rtf");
  ASSERT_FALSE(RTF.empty());
  TRTFViewer V(RTF);
  TRecordingClipboard Clip;
  V.Q.Clipboard = &Clip;
  // From the second character to the one before the last, so that the cut items show.
  V.Q.SelectAll();
  int32_t SI, SO, EI, EO;
  V.Q.GetSelectionBounds(SI, SO, EI, EO, true);
  V.Q.SetSelectionBounds(SI, SO + 1, EI, EO - 1);
  ASSERT_TRUE(V.Q.Copy());
  const std::u16string Text = QLRawToUnicodeString(Clip.Data[qlcfUnicodeText]);
  // The clipboard's text is tied to GetSelText first, so that it can serve as the reference for
  // the text read back from the RTF.
  EXPECT_EQ(Text, V.Q.GetSelText());
  EXPECT_NE(Text.find(u"caf\u00e9"), std::u16string::npos);
  TRTFViewer Back(Clip.Data[qlcfRTF]);
  Back.Q.SelectAll();
  // Everything is selected here without trimming, because the copied RTF already lacks the two
  // characters cut off.
  EXPECT_EQ(Back.Q.GetSelText(), Text);
  // The table (whole in the selection) is copied with its cells.
  auto Tables = [](TCustomQLData& D) {
    // The bar after each item keeps the item borders in the comparison: "ab" and "c" give "ab|c|",
    // but "a" and "bc" give "a|bc|".
    std::u16string Cells;
    for (int32_t i = 0; i < D.ItemCount(); ++i)
      if (auto* T = dynamic_cast<TQLTableItemInfo*>(D.GetItem(i)))
        for (int32_t r = 0; r < T->GetRowCount(); ++r)
          for (int32_t c = 0; c < T->GetColCount(); ++c)
            if (TQLTableCellData* Cell = T->GetCell(r, c))
              for (int32_t k = 0; k < Cell->ItemCount(); ++k) Cells += Cell->GetItemTextW(k) + u"|";
    return Cells;
  };
  // Without this check, two documents with no tables would compare as equal.
  EXPECT_FALSE(Tables(V.D()).empty());
  EXPECT_EQ(Tables(Back.D()), Tables(V.D()));
}
