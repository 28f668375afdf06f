// The viewer's document answers the settings of its whole tree (options of every kind, word
// wrap, the character limit, the note text; the document properties are the root's own) and turns what its
// items and controls report into the viewer's events; a table cell and a note body inside
// it ask the viewer through their root. A viewer whose document is no root answers only
// what is its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLWindowControl.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {
namespace {

// A viewer holding one paragraph and a 1 x 2 table whose first cell holds a footnote.
struct TFixture {
  TFixture() {
    Style.Units = qlstuPixels;
    Q.SetStyle(&Style);
    Q.Data().AddNL(u"before", 0, 0);
    auto Owned = std::make_unique<TQLTableItemInfo>(1, 2, &Q.Data());
    T = Owned.get();
    T->Inserting(&Q.Data());
    Q.Data().AddItem(u"", std::move(Owned));
    Cell = T->GetCell(0, 0);
    auto OwnedNote = std::make_unique<TQLFootnoteItemInfo>(Cell);
    Note = OwnedNote.get();
    Cell->AddItem(u"", std::move(OwnedNote));
  }
  TQLStyle Style;
  TQuillet Q;
  TQLTableItemInfo* T = nullptr;
  TQLTableCellData* Cell = nullptr;
  TQLFootnoteItemInfo* Note = nullptr;
};

TEST(ViewerDocumentSettingsTest, CellsAndNotesInCellsAnswerTheViewersSettings) {
  TFixture F;
  F.Q.Options = TQLOptions{qloShowHiddenText, qloPercentEncodedURL};
  F.Q.QLFOptions = TQLFOptions{qlfoUseStyleNames, qlfoIgnoreUnknownCtrls};
  F.Q.RTFOptions = TQLRTFOptions{qlrtfSaveStyleSheet};
  F.Q.QLFWarnings = TQLFWarnings{qlfwUnknownCtrls};
  F.Q.FWordWrap = false;
  F.Q.FMaxLength = 1234;
  F.Q.FNoteText = u"note";
  TCustomQLData* Body = F.Note->Document.get();
  for (TCustomQLData* D : {static_cast<TCustomQLData*>(&F.Q.Data()),
                           static_cast<TCustomQLData*>(F.Cell), Body}) {
    SCOPED_TRACE(D == Body ? "note body" : D == F.Cell ? "cell" : "viewer");
    EXPECT_EQ(D->GetOptions(), F.Q.Options);
    EXPECT_EQ(D->GetQLFOptions(), F.Q.QLFOptions);
    EXPECT_EQ(D->GetRTFOptions(), F.Q.RTFOptions);
    EXPECT_EQ(D->GetQLFWarnings(), F.Q.QLFWarnings);
    EXPECT_FALSE(D->GetWordWrap());
    EXPECT_EQ(D->GetMaxLength(), 1234);
    EXPECT_EQ(D->GetNoteText(), u"note");
    // The properties are the root's own: clearing a cell must not empty them.
    EXPECT_EQ(D->GetDocProperties(), D == &F.Q.Data() ? &F.Q.DocProperties : nullptr);
  }
  // Setting through a cell or a note body sets the viewer's.
  F.Cell->SetQLFOptions(TQLFOptions{qlfoSaveBinary});
  EXPECT_EQ(F.Q.QLFOptions, TQLFOptions{qlfoSaveBinary});
  Body->SetRTFOptions(TQLRTFOptions{qlrtfSavePngAsPng});
  EXPECT_EQ(F.Q.RTFOptions, TQLRTFOptions{qlrtfSavePngAsPng});
  Body->SetOptions(TQLOptions{qloAllowSelection});
  EXPECT_EQ(F.Q.Options, TQLOptions{qloAllowSelection});
  F.Cell->SetQLFWarnings(TQLFWarnings{qlfwInvalidPicture});
  EXPECT_EQ(F.Q.QLFWarnings, TQLFWarnings{qlfwInvalidPicture});
  // Clearing a cell leaves the document's properties; clearing the document empties them.
  F.Q.DocProperties = {u"Author=A", u"Title=T"};
  F.Cell->Clear();
  EXPECT_EQ(F.Q.DocProperties.size(), 2u);
  F.Q.Clear();
  EXPECT_TRUE(F.Q.DocProperties.empty());
}

TEST(ViewerDocumentSettingsTest, ADocumentWithoutAViewerHasNoOptions) {
  TCustomQLData Plain;
  EXPECT_TRUE(Plain.GetOptions().Empty());
  EXPECT_TRUE(Plain.GetQLFOptions().Empty());
  Plain.SetQLFOptions(TQLFOptions{qlfoSaveBinary});
  EXPECT_TRUE(Plain.GetQLFOptions().Empty());
  EXPECT_EQ(Plain.GetNoteText(), u"?");
  EXPECT_TRUE(Plain.GetWordWrap());
  EXPECT_EQ(Plain.GetDocProperties(), nullptr);
}

TEST(ViewerDocumentSettingsTest, ANonRootViewerAnswersOnlyItsOwnOptions) {
  TFixture F;
  F.Q.Flags.Exclude(qlflRoot);
  F.Q.FWordWrap = false;
  F.Q.FMaxLength = 9;
  F.Q.FNoteText = u"n";
  F.Q.QLFOptions = TQLFOptions{qlfoSaveLayout};
  EXPECT_EQ(F.Cell->GetQLFOptions(), TQLFOptions{qlfoSaveLayout});
  EXPECT_TRUE(F.Cell->GetWordWrap());
  EXPECT_EQ(F.Cell->GetMaxLength(), 0);
  EXPECT_EQ(F.Cell->GetNoteText(), u"?");
  EXPECT_EQ(F.Q.Data().GetDocProperties(), nullptr);
}

struct TItemEvent {
  TQLItemAction Action;
  TCustomQLItemInfo* Item;
  std::string Text;
  TCustomQLData* Data;
};
struct TControlEvent {
  TCustomQLData* Data;
  TQLControlAction Action;
  int32_t ItemNo;
  TQLWindowControl* Control;
};

TEST(ViewerDocumentSettingsTest, ItemsAndControlsOfTheTreeRaiseTheViewersEvents) {
  TFixture F;
  std::vector<TItemEvent> Items;
  std::vector<TControlEvent> Controls;
  F.Q.OnItemAction = [&](TCustomQuillet& Sender, TQLItemAction Action, TCustomQLItemInfo* Item,
                         std::string& Text, TCustomQLData* QLData) {
    EXPECT_EQ(&Sender, &F.Q);
    Items.push_back({Action, Item, Text, QLData});
    // The handler may change the text of an item that enters.
    if (Action == qliaInserting && Text == "old") Text = "new";
  };
  F.Q.OnControlAction = [&](TCustomQuillet& Sender, TCustomQLData* QLData,
                            TQLControlAction Action, int32_t ItemNo, TQLWindowControl*& Control) {
    EXPECT_EQ(&Sender, &F.Q);
    Controls.push_back({QLData, Action, ItemNo, Control});
  };

  // A text item entering a cell: inserting (text changed by the handler), then inserted.
  F.Cell->AddNLR("old", 0, 0);
  ASSERT_EQ(Items.size(), 2u);
  TCustomQLItemInfo* Added = F.Cell->GetItem(F.Cell->ItemCount() - 1);
  EXPECT_EQ(Items[0].Action, qliaInserting);
  EXPECT_EQ(Items[0].Data, F.Cell);
  EXPECT_EQ(Items[1].Action, qliaInserted);
  EXPECT_EQ(Items[1].Item, Added);
  EXPECT_EQ(F.Cell->GetItemTextR(F.Cell->ItemCount() - 1), "new");

  // A control in the viewer's document: its end reaches OnControlAction with its index.
  auto Control = std::make_unique<TQLWindowControl>(qlckButton);
  TQLWindowControl* Raw = Control.get();
  F.Q.Data().AddControlExTag("button", std::move(Control), 0, qlvaBaseline, u"");
  const int32_t ControlNo = F.Q.Data().ItemCount() - 1;
  Items.clear();
  F.Q.Data().DeleteItems(ControlNo, 1);
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].Action, qliaDestroying);
  EXPECT_EQ(Items[0].Data, &F.Q.Data());
  EXPECT_EQ(Items[0].Text, "button");
  ASSERT_EQ(Controls.size(), 1u);
  EXPECT_EQ(Controls[0].Action, qlcaDestroy);
  EXPECT_EQ(Controls[0].ItemNo, ControlNo);
  EXPECT_EQ(Controls[0].Control, Raw);
  EXPECT_EQ(Controls[0].Data, &F.Q.Data());

  // A viewer whose document is no root raises none.
  Items.clear();
  F.Q.Flags.Exclude(qlflRoot);
  F.Cell->AddNLR("x", 0, 0);
  EXPECT_TRUE(Items.empty());
  F.Q.Flags.Include(qlflRoot);

  // Destroying the viewer frees its items without raising events.
  auto Viewer = std::make_unique<TQuillet>();
  Viewer->SetStyle(&F.Style);
  Viewer->Data().AddNL(u"a", 0, 0);
  int Count = 0;
  Viewer->OnItemAction = [&](TCustomQuillet&, TQLItemAction, TCustomQLItemInfo*, std::string&,
                             TCustomQLData*) { ++Count; };
  Viewer.reset();
  EXPECT_EQ(Count, 0);
}

TEST(ViewerDocumentSettingsTest, AStyleAddedToTheSheetRaisesOnAddStyle) {
  TFixture F;
  std::vector<TCustomQLInfo*> Added;
  F.Q.OnAddStyle = [&](TCustomQuillet&, TCustomQLInfo& Info) { Added.push_back(&Info); };
  TFontInfo Bold;
  Bold.Style = TFontStyles(fsBold);
  const int32_t No = F.Cell->GetOrAddTextStyle(Bold);
  ASSERT_EQ(Added.size(), 1u);
  EXPECT_EQ(Added[0], &F.Style.TextStyles()[No]);
  // An equal style found in the sheet adds nothing.
  F.Cell->GetOrAddTextStyle(Bold);
  EXPECT_EQ(Added.size(), 1u);
}

}  // namespace
}  // namespace vellumo::rtf
