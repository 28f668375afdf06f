// What a document tells its items and the top of its tree as items come and go: the
// inserting and inserted notices, destruction and the control of a control item; sharing
// another document's items; the settings every document asks of the top; the thumbnail
// cache and the animation of pictures.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/ImageList.h"
#include "richtext/model/documents/QLSubData.h"
#include "richtext/model/documents/QLThumbnailCache.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLWindowControl.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {
namespace {

// The top of a tree that records what it hears and answers settings of its own.
class TRecordingRoot : public TCustomQLData {
 public:
  ~TRecordingRoot() override { Clear(); }
  TQLStyle* GetQLStyle() override { return &Style; }
  void ItemAction(TQLItemAction Action, TCustomQLItemInfo* Item, std::string& Text,
                  TCustomQLData* QLData) override {
    Log.push_back({Action, Item, Text, QLData});
  }
  void ControlAction2(TCustomQLData* QLData, TQLControlAction Action, int32_t ItemNo,
                      TQLWindowControl*& Control) override {
    Controls.push_back({QLData, Action, ItemNo, Control});
  }
  TQLWindowControl* GetParentControl() override { return &Window; }
  bool GetWordWrap() override { return false; }
  int32_t GetMaxLength() override { return 77; }
  std::string GetExtraRTFCode(int32_t Area, TCustomQLItemInfo*, int32_t, int32_t, bool) override {
    return "rtf" + std::to_string(Area);
  }
  std::string GetExtraHTMLCode(int32_t Area, bool) override { return "html" + std::to_string(Area); }
  std::vector<std::u16string>* GetDocProperties() override { return &Properties; }

  struct TAction {
    TQLItemAction Action;
    TCustomQLItemInfo* Item;
    std::string Text;
    TCustomQLData* Data;
  };
  struct TControlAction {
    TCustomQLData* Data;
    TQLControlAction Action;
    int32_t ItemNo;
    TQLWindowControl* Control;
  };
  TQLStyle Style;
  TQLWindowControl Window{qlckPanel};
  std::vector<TAction> Log;
  std::vector<TControlAction> Controls;
  std::vector<std::u16string> Properties;
};

// An item that rewrites its text as it enters a document.
struct TUpperItem : TQLTabItemInfo {
  void Inserting(TCustomQLData* QLData, std::string& Text, bool Safe) override {
    for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    TQLTabItemInfo::Inserting(QLData, Text, Safe);
  }
};

TEST(QLItemActionsTest, ItemsAreAnnouncedToTheTopAndControlsFollowTheirWindow) {
  TRecordingRoot root;
  TQLSubData body(nullptr, &root);
  body.AddNL(u"text", 0, 0);
  auto control = std::make_unique<TQLWindowControl>(qlckEdit);
  TQLWindowControl* edit = control.get();
  body.AddControlExTag("edit1", std::move(control), 0, qlvaBaseline, u"");
  auto upper = std::make_unique<TUpperItem>();
  upper->ParaNo = 0;
  body.AddItemR("name", std::move(upper), true);

  // Inserting and inserted for each item, told the document the item joined.
  ASSERT_EQ(root.Log.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(root.Log[i].Action, i % 2 == 0 ? qliaInserting : qliaInserted) << i;
    EXPECT_EQ(root.Log[i].Item, body.GetItem(static_cast<int32_t>(i / 2))) << i;
    EXPECT_EQ(root.Log[i].Data, &body) << i;
  }
  EXPECT_EQ(root.Log[2].Text, "edit1");
  EXPECT_EQ(root.Log[3].Text, "");  // nothing to say after insertion
  // The item's own change of its text is what the document stores.
  EXPECT_EQ(body.GetItemTextR(2), "NAME");
  EXPECT_EQ(root.Log[4].Text, "NAME");
  // The control lives in the top's window.
  EXPECT_EQ(edit->Parent, &root.Window);

  // Deleting tells of each item's end, and the control's end to the top, before they go.
  root.Log.clear();
  body.DeleteItems(0, 3);
  ASSERT_EQ(root.Log.size(), 3u);
  for (const auto& a : root.Log) EXPECT_EQ(a.Action, qliaDestroying);
  EXPECT_EQ(root.Log[1].Text, "edit1");
  ASSERT_EQ(root.Controls.size(), 1u);
  EXPECT_EQ(root.Controls[0].Action, qlcaDestroy);
  EXPECT_EQ(root.Controls[0].ItemNo, 1);
  EXPECT_EQ(root.Controls[0].Control, edit);
  EXPECT_EQ(root.Controls[0].Data, &body);
  EXPECT_EQ(body.ItemCount(), 0);
}

TEST(QLItemActionsTest, ImageListImagesAndTheMoveOfAWholeDocument) {
  TRecordingRoot root;
  TImageList images(16, 16);
  root.AddBulletExTag("bullet", 2, &images, 0, u"b");
  root.AddHotspotExTag("spot", 3, 4, &images, -1, u"h");
  auto* bullet = dynamic_cast<TQLBulletItemInfo*>(root.GetItem(0));
  auto* spot = dynamic_cast<TQLHotspotItemInfo*>(root.GetItem(1));
  ASSERT_NE(bullet, nullptr);
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(bullet->StyleNo, qlsBullet);
  EXPECT_EQ(bullet->ImageIndex, 2);
  EXPECT_EQ(bullet->ImageList, &images);
  EXPECT_EQ(bullet->Tag, u"b");
  EXPECT_EQ(root.GetItemTextR(0), "bullet");
  EXPECT_EQ(spot->StyleNo, qlsHotspot);
  EXPECT_EQ(spot->GetImageIndex(true), 4);
  EXPECT_TRUE(spot->GetSameAsPrev());  // -1 continues the line

  // Before the items move into another document, each hears of it with its text, which it
  // may change.
  TCustomQLData moving;
  auto upper = std::make_unique<TUpperItem>();
  upper->ParaNo = 0;
  moving.AddItemR("tab", std::move(upper), true);
  moving.Items().SetItemText(0, "tab");
  root.Log.clear();
  moving.Inserting(&root, true);
  ASSERT_EQ(root.Log.size(), 1u);
  EXPECT_EQ(root.Log[0].Action, qliaInserting);
  EXPECT_EQ(root.Log[0].Item, moving.GetItem(0));
  EXPECT_EQ(moving.GetItemTextR(0), "TAB");
}

// An item that refuses to enter a document.
struct TRefusingItem : TQLTabItemInfo {
  void Inserting(TCustomQLData*, std::string&, bool) override {
    throw std::runtime_error("refused");
  }
};

TEST(QLItemActionsTest, AnItemThatRefusesToEnterLeavesTheDocumentAsItWas) {
  TRecordingRoot root;
  root.AddNL(u"a", 0, 0);
  root.AddNamedCheckpointExTag(u"here", false, u"");
  auto refusing = std::make_unique<TRefusingItem>();
  refusing->ParaNo = 0;
  EXPECT_THROW(root.AddItemR("", std::move(refusing), true), std::runtime_error);
  EXPECT_EQ(root.ItemCount(), 1);
  // The pending checkpoint waits for the next item that does enter.
  root.AddNL(u"b", 0, 0);
  ASSERT_NE(root.GetItemCheckpoint(1), nullptr);
  EXPECT_EQ(root.GetItemCheckpoint(1)->Name, u"here");
  EXPECT_EQ(root.GetItemCheckpoint(1)->ItemInfo, root.GetItem(1));
}

TEST(QLItemActionsTest, ADocumentWithoutATopOfItsOwnHearsNothingAndControlsKeepNoWindow) {
  TCustomQLData doc;
  auto control = std::make_unique<TQLWindowControl>(qlckButton);
  TQLWindowControl* button = control.get();
  doc.AddControlExTag("b", std::move(control), 0, qlvaMiddle, u"t");
  EXPECT_EQ(button->Parent, nullptr);
  EXPECT_TRUE(button->Visible);  // drawn only as a picture: its state is kept
  auto* item = dynamic_cast<TQLControlItemInfo*>(doc.GetItem(0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->VAlign, qlvaMiddle);
  EXPECT_EQ(item->Tag, u"t");
}

// A printable copy: shows another document's items.
class TPrintableCopy : public TCustomQLData {
 public:
  ~TPrintableCopy() override { Clear(); }
  bool ShareItems() const override { return true; }
};

TEST(QLItemActionsTest, SharedItemsAreShownAndNeverFreedTwice) {
  auto source = std::make_unique<TRecordingRoot>();
  source->AddNL(u"one", 0, 0);
  source->AddNL(u"two", 0, 0);
  auto control = std::make_unique<TQLWindowControl>(qlckEdit);
  source->AddControlExTag("c", std::move(control), 0, qlvaBaseline, u"");
  const std::vector<TCustomQLItemInfo*> items = {source->GetItem(0), source->GetItem(1),
                                                 source->GetItem(2)};
  source->Log.clear();
  {
    TPrintableCopy copy;
    copy.AddNL(u"own", 0, 0);  // cleared when sharing begins
    copy.ShareItemsFrom(*source);
    ASSERT_EQ(copy.ItemCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(copy.GetItem(i), items[i]);
    copy.DeleteItems(0, 1);  // a copy deletes nothing
    copy.Clear();            // nor does clearing it
    EXPECT_EQ(copy.ItemCount(), 3);
  }
  // The copy is gone; the source's items were never told they went.
  ASSERT_EQ(source->ItemCount(), 3);
  EXPECT_TRUE(source->Log.empty());
  EXPECT_TRUE(source->Controls.empty());

  // A document that does not share refuses to.
  TCustomQLData plain;
  plain.AddNL(u"mine", 0, 0);
  const std::string mine = plain.GetItemTextR(0);
  plain.ShareItemsFrom(*source);
  ASSERT_EQ(plain.ItemCount(), 1);

  // Assigning shows the list until the caller gives the document its own back; clearing in
  // between leaves the source's items alone.
  plain.AssignItemsFrom(source.get());
  EXPECT_EQ(plain.ItemCount(), 3);
  EXPECT_TRUE(plain.ItemsShared());
  plain.Clear();
  EXPECT_EQ(source->ItemCount(), 3);
  plain.AssignItemsFrom(nullptr);
  EXPECT_FALSE(plain.ItemsShared());
  ASSERT_EQ(plain.ItemCount(), 1);
  EXPECT_EQ(plain.GetItemTextR(0), mine);
  // The source frees its own items once (ASan would see a second free).
  source.reset();
}

TEST(QLItemActionsTest, SettingsAreAskedOfTheTopOfTheTree) {
  TRecordingRoot root;
  TQLSubData body(nullptr, &root);
  TCustomQLData alone;
  TQLSubData orphan(nullptr, &alone);
  struct TCase {
    const char* Name;
    TCustomQLData* Doc;
    bool WordWrap;
    int32_t MaxLength;
    TQLWindowControl* Parent;
    std::string Rtf, Html;
  } cases[] = {
      {"the top", &root, false, 77, &root.Window, "rtf3", "html4"},
      {"a note body under it", &body, false, 77, &root.Window, "rtf3", "html4"},
      {"a document alone", &alone, true, 0, nullptr, "", ""},
      {"a body under a plain document", &orphan, true, 0, nullptr, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Doc->GetWordWrap(), c.WordWrap);
    EXPECT_EQ(c.Doc->GetMaxLength(), c.MaxLength);
    EXPECT_EQ(c.Doc->GetParentControl(), c.Parent);
    EXPECT_EQ(c.Doc->GetExtraRTFCode(3, nullptr, 0, 0, false), c.Rtf);
    EXPECT_EQ(c.Doc->GetExtraHTMLCode(4, true), c.Html);
    EXPECT_EQ(c.Doc->GetExtraDocXCode(5, nullptr, 0, 0), "");
    EXPECT_EQ(c.Doc->GetURL(1), u"");
    int32_t parentItem = 5;
    TQLStoreSubQLData* location = reinterpret_cast<TQLStoreSubQLData*>(&parentItem);
    c.Doc->GetParentInfo(parentItem, location);
    EXPECT_EQ(parentItem, -1);
    EXPECT_EQ(location, nullptr);
  }
  // The whole tree shares one thumbnail cache, kept by the top.
  EXPECT_EQ(body.GetThumbnailCache(), root.GetThumbnailCache());
  EXPECT_NE(root.GetThumbnailCache(), alone.GetThumbnailCache());
  // Clearing empties the document's properties.
  root.Properties = {u"author=me"};
  root.Clear();
  EXPECT_TRUE(root.Properties.empty());
}

std::unique_ptr<TGraphic> Picture(int32_t W, int32_t H) {
  auto b = std::make_unique<TBitmapGraphic>();
  b->Bitmap().SetSize(W, H);
  return b;
}

TQLGraphicItemInfo* AddPicture(TCustomQLData& Doc, int32_t W) {
  auto item = std::make_unique<TQLGraphicItemInfo>(Picture(W, 10), qlvaBaseline);
  item->ParaNo = 0;
  TQLGraphicItemInfo* p = item.get();
  Doc.AddItemR("", std::move(item), true);
  return p;
}

TEST(QLItemActionsTest, TheThumbnailCacheKeepsTheMostRecentAndForgetsDeletedPictures) {
  TRecordingRoot root;
  TQLSubData body(nullptr, &root);
  TQLThumbnailCache& cache = *root.GetThumbnailCache();
  cache.MaxCount = 2;
  TQLGraphicItemInfo* a = AddPicture(root, 100);
  TQLGraphicItemInfo* b = AddPicture(body, 200);
  TQLGraphicItemInfo* c = AddPicture(root, 300);
  a->SetThumbnail(Picture(10, 1), &root);
  b->SetThumbnail(Picture(20, 1), &body);
  EXPECT_TRUE(a->HasThumbnail());
  // a used again: b is now the oldest and goes when c comes.
  cache.AddThumbnail(a);
  c->SetThumbnail(Picture(30, 1), &root);
  EXPECT_TRUE(a->HasThumbnail());
  EXPECT_FALSE(b->HasThumbnail());
  EXPECT_EQ(b->GetImageCopy(), nullptr);
  EXPECT_TRUE(c->HasThumbnail());
  EXPECT_EQ(cache.Count(), 2);

  // A deleted picture leaves the cache: later evictions never reach it.
  root.DeleteItems(root.GetItemNo(a), 1);
  EXPECT_EQ(cache.Count(), 1);
  b->SetThumbnail(Picture(20, 1), &body);
  TQLGraphicItemInfo* d = AddPicture(root, 400);
  d->SetThumbnail(Picture(40, 1), &root);
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_FALSE(c->HasThumbnail());

  // A new picture drops the thumbnail of the old one.
  d->SetImage(Picture(5, 5), &root);
  EXPECT_FALSE(d->HasThumbnail());
  EXPECT_FALSE(cache.Contains(d));

  // A cache of 0 lists nothing; a negative one is off.
  TQLThumbnailCache none;
  none.MaxCount = 0;
  none.AddThumbnail(b);
  EXPECT_EQ(none.Count(), 0);
}

// Counts the animators alive.
int gAnimators = 0;
struct TCountingAnimator : TQLAnimator {
  TCountingAnimator() { ++gAnimators; }
  ~TCountingAnimator() override { --gAnimators; }
  void Update(TCustomQLData* QLData, TQLGraphicItemInfo* Item) override {
    Data = QLData;
    Picture = Item;
  }
  void Draw(int32_t, int32_t, TCanvas&) override {}
  TCustomQLData* Data = nullptr;
  TQLGraphicItemInfo* Picture = nullptr;
};

class TAnimatingRoot : public TRecordingRoot {
 public:
  bool AllowAnimation() override { return Allow; }
  bool Allow = true;
};

TEST(QLItemActionsTest, PicturesAreAnimatedOnlyWhereTheDocumentAllowsIt) {
  QLSetAnimatorCreator([](TQLGraphicItemInfo& Item, TCustomQLData& QLData,
                          std::unique_ptr<TQLAnimator>& Animator) {
    // Animate wide pictures only; keep one already made.
    if (!Item.Image || Item.Image->GetWidth() < 50) return Animator.reset();
    if (!Animator) Animator = std::make_unique<TCountingAnimator>();
    Animator->Update(&QLData, &Item);
  });
  {
    TAnimatingRoot root;
    TQLGraphicItemInfo* wide = AddPicture(root, 100);
    TQLGraphicItemInfo* narrow = AddPicture(root, 10);
    ASSERT_NE(wide->GetAnimator(), nullptr);
    EXPECT_EQ(static_cast<TCountingAnimator*>(wide->GetAnimator())->Picture, wide);
    EXPECT_TRUE(wide->GetBoolValue(qlbpResizeHandlesOutside));
    EXPECT_EQ(narrow->GetAnimator(), nullptr);
    EXPECT_EQ(gAnimators, 1);
    // A new picture asks again.
    narrow->SetImage(Picture(60, 10), &root);
    EXPECT_NE(narrow->GetAnimator(), nullptr);
    EXPECT_EQ(gAnimators, 2);
    // A replacement takes over the animator of the item it replaces.
    TQLGraphicItemInfo replacement(Picture(70, 10), qlvaBaseline);
    TQLAnimator* taken = wide->GetAnimator();
    replacement.TransferProperties(*wide, &root);
    EXPECT_EQ(replacement.GetAnimator(), taken);
    EXPECT_EQ(wide->GetAnimator(), nullptr);
    EXPECT_EQ(static_cast<TCountingAnimator*>(taken)->Picture, &replacement);
    // A document that does not animate stops it.
    root.Allow = false;
    replacement.UpdateAnimator(&root);
    EXPECT_EQ(replacement.GetAnimator(), nullptr);
    EXPECT_EQ(gAnimators, 1);
  }
  // Freed with their items.
  EXPECT_EQ(gAnimators, 0);
  {
    TCustomQLData plain;  // no animation in a document that does not allow it
    EXPECT_EQ(AddPicture(plain, 100)->GetAnimator(), nullptr);
  }
  QLSetAnimatorCreator(nullptr);
}

}  // namespace
}  // namespace vellumo::rtf
