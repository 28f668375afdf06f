// Whole documents in the native format: every item kind saved and read back compares equal
// item by item (note and box bodies included), in hexadecimal and in binary form; tables go
// through the table module's streaming; truncated and forged streams are refused cleanly.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/ImageList.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLNativeFormat.h"
#include "richtext/model/writers/QLStreamLoad.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/RTFLoadDoc.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A root document with page set-up of its own.
class TDoc : public vellumo::rtf::testing::TLoadDoc {
 public:
  // The parameters object is created on demand, and just when AllowCreate is set. Asking without
  // it returns null for a document that has no page set-up, so merely looking never gives it one.
  TQLDocParameters* GetDocParameters(bool AllowCreate) override {
    if (!Params && AllowCreate) Params = std::make_unique<TQLDocParameters>();
    return Params.get();
  }
  // Public so that a test can fill it directly and later check what reading created; it stays null
  // until one or the other happens.
  std::unique_ptr<TQLDocParameters> Params;
};

// Two upper-case digits per byte, high half first: "ab" gives "6162". The loop variable is
// unsigned because a negative char would index before the digit table.
std::string Hex(const std::string& S) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : S) out += {d[c >> 4], d[c & 15]};
  return out;
}

// Declared ahead because the two overloads call each other: a note item describes its body, and a
// body describes its items.
std::string Describe(TCustomQLData& Data);

// Every stored field of an item, as text.
std::string Describe(TCustomQLItemInfo& I) {
  // The text is shown in hexadecimal since it may hold line ends, control codes or raw Unicode
  // bytes. A line end printed as it is would break the one-line-per-item form that the callers
  // depend on.
  std::string s = std::to_string(I.StyleNo) + " para " + std::to_string(I.ParaNo) + " opt " +
                  std::to_string(I.ItemOptions.Bits) + " text " + Hex(I.ItemText) + " tag " +
                  WideToUtf8(I.Tag) + " hint " + WideToUtf8(I.Hint);
  // The casts from here on are separate ifs rather than an else chain, so an item that matches
  // several of the classes gets the fields of each one.
  if (auto* n = dynamic_cast<TQLNonTextItemInfo*>(&I))
    s += " hidden " + std::to_string(n->Hidden) + " protect " + std::to_string(n->DeleteProtect);
  if (auto* b = dynamic_cast<TQLBreakItemInfo*>(&I))
    s += " line " + std::to_string(b->Color) + "/" + std::to_string(b->Style) + "/" +
         std::to_string(b->LineWidth);
  if (auto* t = dynamic_cast<TQLTabItemInfo*>(&I))
    s += " tabstyle " + std::to_string(t->TextStyleNo);
  if (auto* m = dynamic_cast<TQLMarkerItemInfo*>(&I))
    s += " list " + std::to_string(m->ListNo) + "/" + std::to_string(m->Level) + "/" +
         std::to_string(m->StartFrom) + "/" + std::to_string(m->Reset);
  if (auto* l = dynamic_cast<TQLLabelItemInfo*>(&I))
    s += " label " + std::to_string(l->TextStyleNo) + " " + WideToUtf8(l->Text) + " valign " +
         std::to_string(l->VAlign) + " min " + std::to_string(l->MinWidth) + " align " +
         std::to_string(l->Alignment) + " protect " + std::to_string(l->ProtectTextStyleNo) +
         " noleading " + std::to_string(l->RemoveInternalLeading);
  if (auto* q = dynamic_cast<TQLSeqItemInfo*>(&I))
    s += " seq " + WideToUtf8(q->SeqName) + "/" + std::to_string(q->NumberType) + "/" +
         std::to_string(q->StartFrom) + "/" + std::to_string(q->Reset) + "/" +
         WideToUtf8(q->FormatString);
  if (auto* p = dynamic_cast<TCustomQLPageNumberItemInfo*>(&I))
    s += " pagetype " + std::to_string(p->NumberType);
  if (auto* r = dynamic_cast<TQLNoteReferenceItemInfo*>(&I))
    s += " ref " + std::to_string(r->TextStyleNo);
  if (auto* g = dynamic_cast<TQLGraphicItemInfo*>(&I)) {
    s += " size " + std::to_string(g->ImageWidth) + "x" + std::to_string(g->ImageHeight) +
         " valign " + std::to_string(g->VAlign) + " vshift " + std::to_string(g->VShift) +
         (g->VShiftAbs ? "abs" : "%");
    // Starts empty and stays so if the item has no such property, so a picture without alternative
    // text prints as "alt " with nothing behind it.
    std::u16string alt;
    g->GetExtraStrProperty(qlespAlt, alt);
    s += " alt " + WideToUtf8(alt);
    // A property is printed just when the item reports having it. That keeps an absent property
    // apart from one whose value is 0, and a difference of either kind makes the comparison fail.
    for (TQLExtraItemProperty p : {qlepResizable, qlepNoHTMLImageSize, qlepAnimationInterval,
                                   qlepShared, qlepTransparent, qlepTransparentMode,
                                   qlepTransparentColor}) {
      int32_t v = 0;
      if (g->GetExtraIntProperty(p, v))
        s += std::string(" ") + kQLExtraItemPropertyNames[p] + "=" + std::to_string(v);
    }
    // Pictures are compared by class name and by the bytes they write, not by address, because
    // reading creates new objects. An item without a picture prints no image part and so differs
    // from one with an empty picture.
    if (g->Image) {
      TMemoryStream data;
      g->Image->SaveToStream(data);
      s += std::string(" image ") + g->Image->ClassName() + " " + Hex(data.DataString());
    }
  }
  // The list is identified by its tag and not by its pointer: the tag is what the record stores,
  // and a document read without an image-list callback still has to compare equal.
  if (auto* b = dynamic_cast<TQLBulletItemInfo*>(&I)) {
    s += " imagelist " + std::to_string(b->GetImageListTag()) + "/" +
         std::to_string(b->ImageIndex) + "/" + std::to_string(b->GetImageIndex(true)) + " valign " +
         std::to_string(b->VAlign) + " nosize " + std::to_string(b->NoHTMLImageSize) + " alt " +
         WideToUtf8(b->Alt) + " spacing " + std::to_string(b->Spacing) + " bg " +
         std::to_string(b->BackgroundColor);
  }
  // The control object itself is left out of the description, so an item whose control was not
  // supplied on reading can still compare equal to the one that was saved.
  if (auto* c = dynamic_cast<TQLControlItemInfo*>(&I))
    s += " control valign " + std::to_string(c->VAlign) + " resizable " +
         std::to_string(c->Resizable) + " visible " + std::to_string(c->Visible) + " minh " +
         std::to_string(c->MinHeightOnPage) + " border " + std::to_string(c->BorderWidth) +
         " vshift " + std::to_string(c->VShift) + (c->VShiftAbs ? "abs" : "%");
  // The body is described recursively, to whatever depth notes are nested. The braces keep the end
  // of a body apart from the fields that follow it.
  if (auto* n = dynamic_cast<TCustomQLNoteItemInfo*>(&I))
    s += " note " + std::to_string(n->TextStyleNo) + "/" + std::to_string(n->StartFrom) + "/" +
         std::to_string(n->Reset) + "/" + WideToUtf8(n->FormatString) + " body {" +
         Describe(*n->Document) + "}";
  if (auto* b = dynamic_cast<TQLSidenoteItemInfo*>(&I)) {
    // Box properties are walked by number, and numbers the item does not answer to are skipped. A
    // property outside this range and the one below is not compared, so a new one needs the bounds
    // moved.
    for (int32_t p = 500; p <= 509; ++p) {
      int32_t v = 0;
      if (b->GetExtraIntPropertyEx(p, v)) s += " " + std::to_string(p) + "=" + std::to_string(v);
    }
    for (int32_t p = 600; p <= 622; ++p) {
      int32_t v = 0;
      if (b->GetExtraIntPropertyEx(p, v)) s += " " + std::to_string(p) + "=" + std::to_string(v);
    }
  }
  return s;
}

// One line per item, in document order. The text for the first few items is therefore a literal
// prefix of the text for the whole document, which the truncation test uses to recognise a partial
// read.
std::string Describe(TCustomQLData& Data) {
  std::string s;
  for (int32_t i = 0; i < Data.ItemCount(); ++i) s += Describe(*Data.GetItem(i)) + "\n";
  return s;
}

// Hands the item to the document and returns a reference to it, so that a test can go on setting
// fields after the insertion. The reference lasts as long as the document keeps the item. The item
// text is left empty.
template <class T>
T& Add(TCustomQLData& Data, std::unique_ptr<T> Item, int32_t ParaNo = 0, bool NewPara = false) {
  // Taken before the move below, after which Item is null.
  T& ref = *Item;
  Item->ParaNo = ParaNo;
  // The document model stores the opposite of NewPara: an item that does not start a paragraph is
  // marked as being on the same one as its predecessor.
  Item->SetSameAsPrev(!NewPara);
  Data.AddItemAsIsR("", std::move(Item));
  return ref;
}

void AddText(TCustomQLData& Data, const std::string& Raw, int32_t StyleNo, bool NewPara,
             bool Unicode = false) {
  // ParaNo is not set here, so text keeps the default paragraph style; a test that needs another
  // sets it on the item afterwards.
  auto t = std::make_unique<TQLTextItemInfo>();
  t->StyleNo = StyleNo;
  t->SetSameAsPrev(!NewPara);
  // The option tells how the bytes of Raw are to be read. A caller that passes Unicode must supply
  // the raw two-byte form, as QLUnicodeStringToRaw gives it, not UTF-8.
  if (Unicode) t->ItemOptions.Include(qlioUnicode);
  Data.AddItemAsIsR(Raw, std::move(t));
}

// A document that holds every item kind the format stores.
void Fill(TDoc& D) {
  // Tests that compare a full document read back add a style to the reading sheet as well, so that
  // both sheets have the same number of text styles.
  D.Style.TextStyles().Add();
  D.Params = std::make_unique<TQLDocParameters>();
  // Quotes and a line break in the title check that document parameters survive characters which
  // also have a meaning in the layout of the stream.
  D.Params->Title = u"Title \"quoted\"\r\nsecond line";
  D.Params->Author = u"Zoë";
  D.Params->LeftMargin = 2;
  AddText(D, "plain \"text\"", 0, true);
  // The length of 14 is one more than the 13 characters written, so the text also takes in the
  // literal's closing zero byte. Line ends, a control code and a zero inside item text must not be
  // mistaken for the end of a line or of the text.
  AddText(D, std::string("\r\n\x01 line ends", 14), 1, false);
  AddText(D, QLUnicodeStringToRaw(u"Ünïcode ☃"), 0, false, true);
  // Item 1 is the text with the line ends. The quotes and spaces matter because the tag sits in
  // the header line, where spaces separate fields and a quote has to be doubled.
  D.GetItem(1)->Tag = u"tag with \"quotes\" and spaces";
  D.GetItem(1)->Hint = u"a hint";
  Add(D, std::make_unique<TQLTabItemInfo>()).TextStyleNo = 1;
  auto& hidden = Add(D, std::make_unique<TQLTabItemInfo>());
  // Hidden and DeleteProtect belong to non-text items in general, so a plain tab is enough to
  // carry them through the stream.
  hidden.Hidden = true;
  hidden.DeleteProtect = true;
  Add(D, std::make_unique<TQLBreakItemInfo>(3, qlbsDashed, TColor(0x0000FF)), 0, true);
  // The arguments are list 0, level 1, start number 5 and the reset flag, in the order in which
  // Describe prints them.
  auto& marker = Add(D, std::make_unique<TQLMarkerItemInfo>(0, 1, 5, true), 0, true);
  marker.NoHTMLImageSize = true;
  AddText(D, "item", 0, false);
  // Each field the label branch of Describe prints is given a value here, so that a field lost or
  // swapped in the stream changes the description.
  auto label = std::make_unique<TQLLabelItemInfo>();
  label->Text = u"label ☃";
  label->TextStyleNo = 1;
  label->VAlign = qlvaRight;
  label->MinWidth = 100;
  label->Alignment = taCenter;
  label->ProtectTextStyleNo = true;
  label->RemoveInternalLeading = true;
  Add(D, std::move(label));
  // Alignment and MinWidth are set besides the sequence's own fields, so that the settings it
  // shares with labels are exercised in this record type too.
  auto seq = std::make_unique<TQLSeqItemInfo>(u"Figure", qlseqUpperRoman, 1, 7, true);
  seq->FormatString = u"Fig. %s";
  seq->Alignment = taRightJustify;
  seq->MinWidth = 30;
  Add(D, std::move(seq));
  Add(D, std::make_unique<TQLPageNumberItemInfo>()).NumberType = qlpntLowerRoman;
  Add(D, std::make_unique<TQLPageCountItemInfo>());
  // A footnote whose body holds text and a note reference; an endnote with a mark.
  auto foot = std::make_unique<TQLFootnoteItemInfo>(&D);
  // The body is filled through foot->Document before foot is moved into the document below; the
  // local pointer is null after that.
  Add(*foot->Document, std::make_unique<TQLNoteReferenceItemInfo>(), 0, true).TextStyleNo = 1;
  AddText(*foot->Document, "the footnote's text", 0, false);
  foot->TextStyleNo = 1;
  Add(D, std::move(foot));
  auto end = std::make_unique<TQLEndnoteItemInfo>(&D);
  end->FormatString = u"*";
  end->Reset = true;
  end->StartFrom = 3;
  AddText(*end->Document, "an endnote", 0, true);
  Add(D, std::move(end));
  // A side note with a changed box whose body holds a footnote of its own, and a text box.
  auto side = std::make_unique<TQLSidenoteItemInfo>(&D);
  // Some box size and position values are changed from the defaults, a negative offset among them,
  // so that the box lines of the record have something to carry.
  side->BoxProperties().Width = 50000;
  side->BoxProperties().WidthType = qlbwtRelPage;
  side->BoxPosition().PositionInText = qlpitBelowText;
  side->BoxPosition().HorizontalOffset = -40;
  // The parent is the side note's own body, not D, because that is the document this footnote
  // lives in. Reading has to rebuild the same nesting two levels deep.
  auto inner = std::make_unique<TQLFootnoteItemInfo>(side->Document.get());
  AddText(*inner->Document, "deep", 0, true);
  AddText(*side->Document, "side", 0, true);
  Add(*side->Document, std::move(inner));
  Add(D, std::move(side));
  auto box = std::make_unique<TQLTextBoxItemInfo>(&D);
  box->BoxPosition().HorizontalPositionKind = qlfpkAlignment;
  box->BoxPosition().HorizontalAlignment = qlfphalRight;
  AddText(*box->Document, "boxed", 0, true);
  Add(D, std::move(box));
  // Pictures: a 3 × 2 bitmap with its size, alt text and alignment, and one without data.
  auto bitmap = std::make_unique<TBitmapGraphic>();
  // The display size set further down is 30 × 20, deliberately unlike the bitmap's 3 × 2, so a
  // reader that took the size from the picture data would be noticed.
  bitmap->Bitmap().SetSize(3, 2);
  auto& pic = Add(D, std::make_unique<TQLGraphicItemInfo>(std::move(bitmap), qlvaMiddle), 0, true);
  pic.ImageWidth = 30;
  pic.ImageHeight = 20;
  // A line break in the alternative text must not split the line that stores it; the image-list
  // test shows the bytes written in its place.
  pic.SetExtraStrProperty(qlespAlt, u"alt\r\ntext");
  pic.VShift = -25;  // a quarter of its height down
  // Its settings: not resizable, no size in HTML, an interval, transparent in a fixed colour.
  pic.SetExtraIntProperty(qlepResizable, 0);
  pic.SetExtraIntProperty(qlepNoHTMLImageSize, 1);
  pic.SetExtraIntProperty(qlepAnimationInterval, 250);
  pic.SetExtraIntProperty(qlepTransparent, 1);
  pic.SetExtraIntProperty(qlepTransparentMode, 1);
  pic.SetExtraIntProperty(qlepTransparentColor, 0x00FF00);
  // With no picture held, Describe prints no image part, and reading must not invent a picture for
  // this item either.
  Add(D, std::make_unique<TQLGraphicItemInfo>());
  // Image-list images of a list the application names by tag 7 (not attached here).
  auto& bullet = Add(D, std::make_unique<TQLBulletItemInfo>(2, nullptr, qlvaAbsTop));
  // The list pointer is null, so the tag is all that links the item to its list. Reading without
  // an image-list callback has to keep the tag as it is.
  bullet.ImageListTag = 7;
  bullet.Alt = u"a bullet";
  bullet.NoHTMLImageSize = true;
  bullet.Spacing = 0;
  bullet.BackgroundColor = 0x00FF00;
  Add(D, std::make_unique<TQLHotspotItemInfo>(1, 3, nullptr, qlvaBaseline)).ImageListTag = 7;
  // A control, stored by name: the application gives it again on reading.
  auto& control = Add(D, std::make_unique<TQLControlItemInfo>(nullptr, qlvaAbsMiddle));
  // The control pointer is null as well; what is compared after reading are these layout settings,
  // not a control.
  control.Resizable = true;
  control.Visible = false;
  control.MinHeightOnPage = 12;
  control.BorderWidth = 2;
  control.VShift = 4;  // four units up
  control.VShiftAbs = true;
  // A plain record closes the document. If the reader took too many or too few lines for the
  // control before it, this text would come out wrong or be missing.
  AddText(D, "last", 0, false);
}

// Returns the bytes even when saving fails. EXPECT is used because the fatal ASSERT macros need a
// function that returns void.
std::string Save(TCustomQLData& Data, bool Binary) {
  TMemoryStream out;
  TQLNativeSaveOptions o;
  o.Binary = Binary;
  EXPECT_TRUE(QLSaveNativeToStream(Data, out, o));
  return out.DataString();
}

// Reads with no layout record asked for and no events given, so image lists and controls stay
// unresolved. Tests that need them call QLLoadNativeFromStream themselves.
bool Load(TCustomQLData& Data, const std::string& Bytes) {
  TMemoryStream in(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  return QLLoadNativeFromStream(Data, in);
}

}  // namespace

// Beyond comparing descriptions, this test saves the loaded document again and compares bytes,
// which also catches differences in stored data that Describe does not print.
TEST(QLNativeFormatTest, EveryItemKindComesBackEqual) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "hexadecimal");
    TDoc original;
    Fill(original);
    const std::string saved = Save(original, binary);
    TDoc loaded;
    // Matches the style Fill adds to the original's sheet.
    loaded.Style.TextStyles().Add();
    ASSERT_TRUE(Load(loaded, saved));
    ASSERT_EQ(loaded.ItemCount(), original.ItemCount());
    // Items are compared one at a time, so that a failure names the item instead of showing two
    // whole documents. The count is asserted first because the loop indexes both documents.
    for (int32_t i = 0; i < original.ItemCount(); ++i)
      EXPECT_EQ(Describe(*loaded.GetItem(i)), Describe(*original.GetItem(i))) << "item " << i;
    // Note bodies belong to the document they were read into.
    for (int32_t i = 0; i < loaded.ItemCount(); ++i)
      if (auto* n = dynamic_cast<TCustomQLNoteItemInfo*>(loaded.GetItem(i))) {
        // Describe prints the content of a body but not its parent, so a body still tied to a
        // temporary document would pass the loop above and be noticed here.
        EXPECT_EQ(n->Document->GetParentData(), &loaded) << "item " << i;
      }
    ASSERT_NE(loaded.Params, nullptr);
    EXPECT_EQ(loaded.Params->Title, original.Params->Title);
    EXPECT_EQ(loaded.Params->Author, original.Params->Author);
    EXPECT_EQ(loaded.Params->LeftMargin, 2);
    // Saving what was read gives the same bytes.
    EXPECT_EQ(Save(loaded, binary), saved);
  }
}

TEST(QLNativeFormatTest, VerticalShiftIsCopiedAndConvertedOnlyAsALength) {
  TQLStyle sheet;
  // The conversion further down starts from the unit of the sheet, so the expected 60 twips hold
  // only if the sheet is in pixels.
  ASSERT_EQ(sheet.Units, qlstuPixels);
  for (bool abs : {false, true}) {
    SCOPED_TRACE(abs ? "length" : "percentage");
    TQLGraphicItemInfo item;
    ASSERT_TRUE(item.SetExtraIntProperty(qlepVShift, 4));
    // Any value other than 0 means a length. Storing 7 and reading back 1 below shows that the
    // property is kept as a flag and not as the number given.
    ASSERT_TRUE(item.SetExtraIntProperty(qlepVShiftAbs, abs ? 7 : 0));
    EXPECT_EQ(item.VShiftAbs, abs);
    TQLBulletItemInfo copy;
    // Copied from a picture item into a bullet item, two different classes, so both properties
    // have to pass through what the classes share.
    copy.Assign(item);
    int32_t v = 0;
    ASSERT_TRUE(copy.GetExtraIntProperty(qlepVShift, v));
    EXPECT_EQ(v, 4);
    ASSERT_TRUE(copy.GetExtraIntProperty(qlepVShiftAbs, v));
    EXPECT_EQ(v, abs ? 1 : 0);
    // 4 pixels at 96 per inch are 60 twips; a percentage stays.
    item.ConvertToDifferentUnits(qlstuTwips, sheet, false);
    // 4 pixels × 1440 twips per inch / 96 pixels per inch = 60. A percentage has no unit, so
    // converting it would change the picture's relative position.
    EXPECT_EQ(item.VShift, abs ? 60 : 4);
  }
}

TEST(QLNativeFormatTest, ImageListItemsFindTheirListByTag) {
  TImageList list(4, 4), other(4, 4);
  list.Tag = 7;
  TBitmap image(4, 4);
  // Three images make 2 the highest valid index, which is the one the bullet uses.
  for (int i = 0; i < 3; ++i) list.Add(image);
  // The lambda refers to the list itself and not to a copy, so emptying the list later in the test
  // changes what the same callback offers to the second read.
  auto needed = [&](int32_t Tag) -> TImageList* { return Tag == 7 ? &list : nullptr; };
  // An image with alternative text announces its alt line; the record after it reads intact.
  TDoc original;
  auto& bullet =
      Add(original, std::make_unique<TQLBulletItemInfo>(2, &list, qlvaBaseline), 0, true);
  bullet.Alt = u"alt \"text\"\r\nof a bullet";
  Add(original, std::make_unique<TQLHotspotItemInfo>(0, 1, &list, qlvaMiddle));
  AddText(original, "after", 0, false);
  const std::string saved = Save(original, false);
  // After the type -6 comes the line count 2: an empty name line and the alt line. Tag 7 and image
  // index 2 end the header. The line break in the text is stored as bytes 1 and 2 so that it stays
  // on one line, while quotes are left alone because the line is not quoted.
  EXPECT_NE(saved.find("-6 2 0 0 0 0 7 2\r\n\r\nalt=alt \"text\"\x01\x02of a bullet\r\n"),
            std::string::npos)
      << saved;
  // The header ends with tag 7, image 0 and hot image 1. The alignment has a line of its own here;
  // the bullet above, aligned to the baseline, has none, and so its count covers the name and alt
  // lines only.
  EXPECT_NE(saved.find("-4 2 0 1 0 0 7 0 1\r\n\r\nvalign=1\r\n"), std::string::npos) << saved;
  TDoc loaded;
  TMemoryStream in(std::vector<uint8_t>(saved.begin(), saved.end()));
  TQLNativeLoadEvents events;
  events.ImageListNeeded = needed;
  ASSERT_TRUE(QLLoadNativeFromStream(loaded, in, nullptr, events));
  ASSERT_EQ(loaded.ItemCount(), 3);
  auto* b = dynamic_cast<TQLBulletItemInfo*>(loaded.GetItem(0));
  ASSERT_NE(b, nullptr);
  // The item refers to the very list the callback returned, not to a copy of it.
  EXPECT_EQ(b->ImageList, &list);
  EXPECT_EQ(b->Alt, bullet.Alt);
  EXPECT_TRUE(b->GetBoolValue(qlbpValid));
  auto* h = dynamic_cast<TQLHotspotItemInfo*>(loaded.GetItem(1));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->HotImageIndex, 1);
  EXPECT_TRUE(h->GetBoolValueEx(qlbpHotColdJump, nullptr));
  EXPECT_EQ(Describe(*loaded.GetItem(2)), Describe(*original.GetItem(2)));
  // An index beyond the list the application gives refuses the stream.
  list.Clear();
  // The list now holds a single image, so the bullet's index 2 is out of range. The same bytes
  // that were read before have to be refused.
  list.Add(image);
  TMemoryStream again(std::vector<uint8_t>(saved.begin(), saved.end()));
  EXPECT_FALSE(QLLoadNativeFromStream(loaded, again, nullptr, events));
  // The three items of the earlier read are gone too: a refused stream leaves the document empty
  // and does not bring back what it held before.
  EXPECT_EQ(loaded.ItemCount(), 0);
}

TEST(QLNativeFormatTest, ControlsAreAskedForByNameAndTag) {
  TDoc original;
  auto& item = Add(original,
                   std::make_unique<TQLControlItemInfo>(
                       std::make_unique<TQLWindowControl>(qlckButton), qlvaMiddle),
                   0, true);
  // A non-text item's name is 8-bit text, as AddControlExTag stores it.
  original.GetItem(0)->ItemText = "okButton";
  // The tag holds a space, so it has to be quoted in the header to stay one field.
  item.Tag = u"form 1";
  AddText(original, "after", 0, false);
  const std::string saved = Save(original, false);
  // The position must be 0, as the control is the first record. Its data mode is 1: the name line
  // is all that follows, with no picture or control data. The closing 1 is the alignment.
  EXPECT_EQ(saved.find("-5 1 0 0 1 \"form 1\" 1\r\nokButton\r\n"), 0u) << saved;
  std::vector<std::string> asked;
  TQLNativeLoadEvents events;
  // An edit control is returned although a button was saved, so the kind found after reading
  // proves that the control came from this callback and not from the stream.
  events.ControlNeeded = [&](const std::u16string& Name, const std::u16string& Tag) {
    asked.push_back(WideToUtf8(Name) + "/" + WideToUtf8(Tag));
    return std::make_unique<TQLWindowControl>(qlckEdit);
  };
  TDoc loaded;
  TMemoryStream in(std::vector<uint8_t>(saved.begin(), saved.end()));
  ASSERT_TRUE(QLLoadNativeFromStream(loaded, in, nullptr, events));
  // Comparing the whole list also checks that the callback ran once; a second call for the same
  // item would add an entry.
  EXPECT_EQ(asked, std::vector<std::string>{"okButton/form 1"});
  ASSERT_EQ(loaded.ItemCount(), 2);
  auto* c = dynamic_cast<TQLControlItemInfo*>(loaded.GetItem(0));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->Control, nullptr);
  EXPECT_EQ(c->Control->Kind, qlckEdit);
  EXPECT_FALSE(c->Shared);
  EXPECT_EQ(c->VAlign, qlvaMiddle);
  EXPECT_EQ(Describe(*loaded.GetItem(1)), Describe(*original.GetItem(1)));
}

TEST(QLNativeFormatTest, RecordLayout) {
  // Header fields and the lines of a few records, as the format fixes them.
  struct Case {
    // Builds the item in an empty document, so that the saved bytes are this one record and can be
    // compared in full.
    std::function<void(TDoc&)> add;
    std::string expected;
  };
  // The headers share an order: type or text style, line count, paragraph, options, data mode,
  // tag, then fields of the item type. An empty tag is written as 0.
  const std::vector<Case> cases = {
      {[](TDoc& D) { AddText(D, "ab", 0, true); }, "0 1 0 0 0 0 \r\n6162\r\n"},
      {[](TDoc& D) {
         // Paragraph 2 and not starting a paragraph give the "2 1" in the header. The quote inside
         // the tag is doubled, and the text style 4 comes last.
         auto& t = Add(D, std::make_unique<TQLTabItemInfo>(), 2, false);
         t.TextStyleNo = 4;
         t.Tag = u"x\"y";
       },
       "-12 0 2 1 0 \"x\"\"y\" 4\r\n"},
      {[](TDoc& D) {
         // The three closing numbers are the colour 255, the line style and the width 3, which is
         // not the order of the constructor's arguments.
         Add(D, std::make_unique<TQLBreakItemInfo>(3, qlbsDashed, TColor(255)), 0, true);
       },
       "-1 0 0 0 0 0 255 4 3\r\n"},
      {[](TDoc& D) { Add(D, std::make_unique<TQLMarkerItemInfo>(1, 2, 3, true), 0, true); },
       "-11 0 0 0 0 0 1 2 3 1\r\n"},
      {[](TDoc& D) {
         // The header announces ten lines, and the two empty ones at the end are counted among
         // them. A reader that dropped empty lines would run into the next record.
         Add(D, std::make_unique<TQLSeqItemInfo>(u"S", qlseqLowerAlpha, 1, 2, false), 0, true);
       },
       "-202 10 0 0 0 0 \r\nS\r\n1\r\n0\r\n2\r\n1\r\n0\r\n0\r\nno-protect\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    TDoc d;
    c.add(d);
    EXPECT_EQ(Save(d, false), c.expected);
    TDoc back;
    // Reads the expected text and not the saved bytes, so writer and reader are each held to the
    // fixed layout; a mistake made alike in both would not pass.
    ASSERT_TRUE(Load(back, c.expected)) << c.expected;
    EXPECT_EQ(Describe(back), Describe(d));
  }
}

TEST(QLNativeFormatTest, EveryTruncationIsRefusedOrAWholePrefix) {
  for (bool binary : {false, true}) {
    TDoc original;
    Fill(original);
    const std::string saved = Save(original, binary);
    // Described once, since this text serves as the reference for every cut below.
    const std::string all = Describe(original);
    // Every length from nothing to one byte short of the whole is tried, so each field, line end
    // and binary length gets cut at each of its bytes.
    for (size_t n = 0; n < saved.size(); ++n) {
      TDoc d;
      if (!Load(d, saved.substr(0, n))) {
        // Refusal has to be complete: items read before the cut was met must not stay in the
        // document.
        EXPECT_EQ(d.ItemCount(), 0) << n;
        continue;
      }
      // A cut between records gives the records before it, unchanged.
      const std::string got = Describe(d);
      // A cut stream may not yield as many items as the whole one, since that would mean a damaged
      // last record was accepted as complete.
      ASSERT_LT(d.ItemCount(), original.ItemCount()) << n;
      // Compares as many characters as were read against the start of the full description. This
      // works because Describe writes items in order, one line for each top-level item.
      EXPECT_EQ(all.compare(0, got.size(), got), 0) << n;
    }
  }
}

TEST(QLNativeFormatTest, ForgedCountsAndLengthsAreRefused) {
  // A length field, low byte first: 0x7FFFFFF0, or 2147483632. It is a valid positive number, so
  // it has to be checked against the bytes that remain before memory is set aside for it.
  const std::string bin4 = std::string("\xF0\xFF\xFF\x7F", 4);
  // The cases are single records with one wrong value in the header, the lines or the data,
  // besides streams that are not records at all. A reader must notice each of them without acting
  // on the value.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"huge line count", "0 2000000000 0 0 0 0 \r\n41\r\n"},
      {"negative line count", "0 -1 0 0 0 0 \r\n"},
      {"line count beyond the lines", "0 3 0 0 0 0 \r\n41\r\n"},
      {"number overflow", "0 99999999999 0 0 0 0 \r\n41\r\n"},
      {"options beyond six bits", "0 1 0 64 0 0 \r\n41\r\n"},
      {"unknown data mode", "0 1 0 0 7 0 \r\n41\r\n"},
      {"unknown item type", "-77 0 0 0 0 0 \r\n"},
      {"odd hexadecimal text", "0 1 0 0 0 0 \r\n414\r\n"},
      {"not hexadecimal", "0 1 0 0 0 0 \r\nZZ\r\n"},
      {"odd Unicode text", "0 1 0 8 0 0 \r\n414243\r\n"},
      {"unterminated tag", "0 1 0 0 0 \"abc \r\n41\r\n"},
      {"picture of huge binary length", "-3 3 0 0 2 0 \r\nname\r\nTBitmap\r\n" + bin4 + "abc"},
      {"picture alignment out of range", "-3 1 0 0 1 0 99\r\nname\r\n"},
      {"picture of an unknown class", "-3 3 0 0 0 0 \r\nname\r\nTNoSuchPicture\r\n00\r\n"},
      {"note body of huge binary length",
       "-203 8 0 0 2 0 \r\n0\r\n0\r\n0\r\nno-protect\r\n0\r\n1\r\n\r\n" + bin4},
      {"note body that is not the format",
       "-203 8 0 0 0 0 \r\n0\r\n0\r\n0\r\nno-protect\r\n0\r\n1\r\n\r\n" + Hex("hello\r\n") +
           "\r\n"},
      {"box value not a number",
       "-206 9 0 0 0 0 \r\n0\r\n0\r\n0\r\nno-protect\r\n0\r\n1\r\n\r\nboxposintext=x\r\n\r\n"},
      {"plain text", "Hello world\r\nsecond line\r\n"},
      {"no line end", "0 1 0 0 0 0 "},
  };
  for (const auto& [name, bytes] : cases) {
    TDoc d;
    // Gives the document earlier content, so that the count of 0 below shows it was emptied and
    // not just never filled.
    AddText(d, "before", 0, true);
    EXPECT_FALSE(Load(d, bytes)) << name;
    EXPECT_EQ(d.ItemCount(), 0) << name;
  }
  // Notes nested deeper than any document needs are refused rather than followed; bodies in
  // binary form, so that each level adds only its own record.
  auto wrap = [](const std::string& Body) {
    std::string len(4, '\0');
    // Low byte first, so a body of 300 bytes gets the length 2C 01 00 00. Masking before the cast
    // keeps one byte per step.
    for (int i = 0; i < 4; ++i) len[i] = static_cast<char>((Body.size() >> (8 * i)) & 0xFF);
    return "-203 8 0 0 2 0 \r\n0\r\n0\r\n0\r\nno-protect\r\n0\r\n1\r\n\r\n" + len + Body;
  };
  std::string nested = "0 1 0 0 0 0 \r\n41\r\n";
  // Eight levels have to load, which keeps the depth limit from being set so low that reasonable
  // documents are refused.
  for (int level = 0; level < 8; ++level) nested = wrap(nested);
  TDoc shallow;
  EXPECT_TRUE(Load(shallow, nested));
  // Wraps on from the same string up to 40 levels. The limit lies between the two depths and is
  // not fixed more closely here, so it can move within that range without breaking the test.
  for (int level = 8; level < 40; ++level) nested = wrap(nested);
  TDoc deep;
  EXPECT_FALSE(Load(deep, nested));
}

TEST(QLNativeFormatTest, TablesGoThroughTheTableStreaming) {
  TDoc d;
  AddText(d, "before", 0, true);
  Add(d, std::make_unique<TQLTableItemInfo>(2, 3, &d), 0, true);
  AddText(d, "after", 0, true);
  // Without the table module's lines a table is not stored at all, rather than dropped.
  QLSetNativeTableStreaming({});
  TMemoryStream refused;
  EXPECT_FALSE(QLSaveNativeToStream(d, refused));
  // Text precedes the table, and still nothing may reach the stream: a caller must not be left
  // with half a document.
  EXPECT_EQ(refused.GetSize(), 0);
  // With them, the table's record holds exactly the lines its writer gives.
  TQLNativeTableStreaming streaming;
  // Returns the record's lines without line ends. The writer of the format adds those and puts the
  // number of lines into the header.
  streaming.Write = [](const TCustomQLItemInfo& Item, TCustomQLData&, const std::string&, bool,
                       std::vector<std::string>& L) {
    const auto& t = static_cast<const TQLTableItemInfo&>(Item);
    L = {"rows=" + std::to_string(t.GetRowCount()),
         "cols=" + std::to_string(t.Rows().GetColCount())};
    return true;
  };
  streaming.Read = [](TCustomQLData& Data, const std::vector<std::string>& L,
                      bool) -> std::unique_ptr<TCustomQLItemInfo> {
    // Comparing rfind at position 0 with 0 is a starts-with test. Lines that do not have this
    // shape give null instead of a table, so the number parsing below sees text after a known
    // prefix.
    if (L.size() != 2 || L[0].rfind("rows=", 0) != 0 || L[1].rfind("cols=", 0) != 0) return nullptr;
    return std::make_unique<TQLTableItemInfo>(std::stoi(L[0].substr(5)), std::stoi(L[1].substr(5)),
                                              &Data);
  };
  QLSetNativeTableStreaming(streaming);
  const std::string saved = Save(d, false);
  // The line count of 2 in the header is taken from the two strings given by Write, and the lines
  // follow unchanged.
  EXPECT_NE(saved.find("-60 2 0 0 0 0 \r\nrows=2\r\ncols=3\r\n"), std::string::npos) << saved;
  TDoc back;
  ASSERT_TRUE(Load(back, saved));
  ASSERT_EQ(back.ItemCount(), 3);
  auto* table = dynamic_cast<TQLTableItemInfo*>(back.GetItem(1));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetRowCount(), 2);
  EXPECT_EQ(table->Rows().GetColCount(), 3);
  EXPECT_EQ(Describe(*back.GetItem(2)), Describe(*d.GetItem(2)));
  // A writer whose line holds a line break is caught.
  streaming.Write = [](const TCustomQLItemInfo&, TCustomQLData&, const std::string&, bool,
                       std::vector<std::string>& L) {
    // This single string would be written as two lines under a header that announces one, and the
    // reader would take "two" for the next record. Saving has to fail instead.
    L = {"one\r\ntwo"};
    return true;
  };
  QLSetNativeTableStreaming(streaming);
  TMemoryStream miscounted;
  EXPECT_FALSE(QLSaveNativeToStream(d, miscounted));
  // Clears the shared setting again so that later tests do not pick up this test's functions.
  QLSetNativeTableStreaming({});
}

TEST(QLNativeFormatTest, LoadingAStreamOfUnknownFormatFindsTheNativeFormat) {
  TDoc original;
  Fill(original);
  // The three bytes in front stand for data the caller has already consumed. The native records
  // start at position 3, not at the beginning of the stream.
  const std::string saved = "xyz" + Save(original, true);
  TMemoryStream in(std::vector<uint8_t>(saved.begin(), saved.end()));
  // Detection has to look from the current position and return to it before reading; going back to
  // 0 would put "xyz" in front of the first header.
  in.SetPosition(3);
  TDoc d;
  d.Style.TextStyles().Add();
  bool unicode = false;
  // Starts as text, so that finding the native format below shows the call really set it. For the
  // second call it holds the native value, which makes that check meaningful too.
  TQLLoadFormat format = qllfText;
  ASSERT_TRUE(QLLoadFromStreamEx(
      d, in, qlynaAuto, TQLLoadFormats{qllfText, qllfRTF, qllfQLF}, true, unicode, format,
      [](TCustomQLData& D, TStream& S) { return QLLoadNativeFromStream(D, S); }));
  EXPECT_EQ(format, qllfQLF);
  EXPECT_EQ(Describe(d), Describe(original));
  // Text is not taken for the native format.
  const std::string text = "two\r\nlines\r\n";
  TMemoryStream t(std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(QLLoadFromStreamEx(
      d, t, qlynaAuto, TQLLoadFormats{qllfText, qllfRTF, qllfQLF}, true, unicode, format,
      [](TCustomQLData& D, TStream& S) { return QLLoadNativeFromStream(D, S); }));
  EXPECT_EQ(format, qllfText);
}

TEST(QLNativeFormatTest, LoadedDocumentsComeBackEqual) {
  // Real documents read from RTF. Their tables go through a table streaming of this test that
  // stores the grid and each cell as a nested native-format stream.
  TQLNativeTableStreaming cells;
  // The first line holds the grid as "rows columns"; then comes one hexadecimal line per cell, row
  // by row. Hexadecimal keeps the line ends of the nested stream out of the table's lines.
  cells.Write = [](const TCustomQLItemInfo& Item, TCustomQLData&, const std::string&, bool,
                   std::vector<std::string>& L) {
    const auto& t = static_cast<const TQLTableItemInfo&>(Item);
    L = {std::to_string(t.GetRowCount()) + " " + std::to_string(t.Rows().GetColCount())};
    for (int32_t r = 0; r < t.GetRowCount(); ++r)
      for (int32_t c = 0; c < t.Rows().GetColCount(); ++c) {
        TMemoryStream cell;
        // A position without cell data still adds its line, an empty one. Leaving it out would
        // shift every later cell by one when the lines are read back.
        if (TQLTableCellData* data = t.GetCell(r, c))
          if (!QLSaveNativeToStream(*data, cell, {false, false})) return false;
        L.push_back(Hex(cell.DataString()));
      }
    return true;
  };
  cells.Read = [](TCustomQLData& Data, const std::vector<std::string>& L,
                  bool) -> std::unique_ptr<TCustomQLItemInfo> {
    int rows = 0, cols = 0;
    // The count must fit the grid exactly: a 2 × 3 table has 7 lines. This check comes before the
    // table is created and lets the loop below index L without further tests. The product is
    // formed in size_t so that large factors do not overflow int.
    if (L.empty() || sscanf(L[0].c_str(), "%d %d", &rows, &cols) != 2 || rows < 0 || cols < 0 ||
        L.size() != size_t(rows) * size_t(cols) + 1)
      return nullptr;
    auto t = std::make_unique<TQLTableItemInfo>(rows, cols, &Data);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) {
        const std::string& hex = L[1 + size_t(r) * size_t(cols) + size_t(c)];
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
          bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        // The cell content is read into the new table's own cell. A position without a cell is
        // skipped, which agrees with the empty line written for it.
        TQLTableCellData* cell = t->GetCell(r, c);
        if (!cell) continue;
        TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        // One unreadable cell gives up the whole table, as a partly filled one would look like a
        // valid result.
        if (!QLLoadNativeFromStream(*cell, in)) return nullptr;
      }
    return t;
  };
  QLSetNativeTableStreaming(cells);
  int tables = 0;
  for (const char* fixture : {"/richtext/writers_round_trip.rtf", "/convert/letter.rtf"}) {
    SCOPED_TRACE(fixture);
    TDoc doc;
    // Hidden text is kept on import, so that items with that property take part in the round trip
    // as well.
    doc.Props.SkipHiddenText = false;
    ASSERT_EQ(doc.LoadRTF(std::string(VELLUMO_FIXTURES_DIR) + fixture), rtf_ec_OK);
    const std::string saved = Save(doc, true);
    TDoc back;
    ASSERT_TRUE(Load(back, saved));
    ASSERT_EQ(back.ItemCount(), doc.ItemCount());
    for (int32_t i = 0; i < doc.ItemCount(); ++i) {
      EXPECT_EQ(Describe(*back.GetItem(i)), Describe(*doc.GetItem(i))) << "item " << i;
      // Describe does not go into table cells, so two tables with different content would pass the
      // line above. The cells are therefore compared one by one here.
      if (auto* t = dynamic_cast<TQLTableItemInfo*>(doc.GetItem(i))) {
        ++tables;
        auto* u = static_cast<TQLTableItemInfo*>(back.GetItem(i));
        for (int32_t r = 0; r < t->GetRowCount(); ++r)
          for (int32_t c = 0; c < t->Rows().GetColCount(); ++c)
            if (t->GetCell(r, c)) {
              // Reached just for positions where the original has a cell; the merged-away ones
              // have nothing to compare.
              EXPECT_EQ(Describe(*u->GetCell(r, c)), Describe(*t->GetCell(r, c)));
            }
      }
    }
    EXPECT_EQ(Save(back, true), saved);
  }
  // Without this check, fixtures that lost their tables would let the cell comparison pass without
  // ever running.
  EXPECT_GT(tables, 0);
  QLSetNativeTableStreaming({});
}

TEST(QLNativeFormatTest, LayoutRecord) {
  // The fields get values that differ from one another where their range allows it, and one margin
  // is negative, so that swapped fields or a lost sign show up in the comparison.
  TQLLayoutInfo layout;
  layout.LeftMargin = 5;
  layout.RightMargin = -6;
  layout.TopMargin = 7;
  layout.BottomMargin = 8;
  layout.MinTextWidth = 100;
  layout.MaxTextWidth = 600;
  layout.BiDiMode = qlbdRightToLeft;
  layout.LastParaAborted = 1;
  layout.FirstMarkerListNo = 2;
  layout.FirstMarkerLevel = 3;
  // Loaded comes first in the text, so a record with the right values that was never marked as
  // read still compares unequal.
  auto describe = [](const TQLLayoutInfo& L) {
    return std::to_string(L.Loaded) + " " + std::to_string(L.LeftMargin) + " " +
           std::to_string(L.RightMargin) + " " + std::to_string(L.TopMargin) + " " +
           std::to_string(L.BottomMargin) + " " + std::to_string(L.MinTextWidth) + " " +
           std::to_string(L.MaxTextWidth) + " " + std::to_string(L.BiDiMode) + " " +
           std::to_string(L.FirstParaAborted) + " " + std::to_string(L.LastParaAborted) + " " +
           std::to_string(L.FirstMarkerListNo) + " " + std::to_string(L.FirstMarkerLevel);
  };
  // The binary form with its size: 4 + 4 + 4 + 25 + 16 bytes.
  TMemoryStream bin;
  layout.SaveToStream(bin, true, false);
  EXPECT_EQ(bin.GetSize(), 53);
  // The size field does not count itself: 53 - 4 = 49, or 0x31. In the same way the third number,
  // 0x29 or 41, covers the 25 and 16 bytes that follow it.
  EXPECT_EQ(bin.DataString().substr(0, 12), std::string("\x31\0\0\0\0\0\0\0\x29\0\0\0", 12));
  bin.SetPosition(0);
  TQLLayoutInfo read;
  read.LoadFromStream(bin, true);
  TQLLayoutInfo expected = layout;
  // The layout saved was set up by hand and is not marked as loaded; reading sets that mark, so
  // the expected copy needs it.
  expected.Loaded = true;
  EXPECT_EQ(describe(read), describe(expected));

  // Through a document: the record comes back, and a stream without one leaves it unloaded.
  TDoc doc;
  AddText(doc, "x", 0, true);
  TMemoryStream out;
  TQLNativeSaveOptions o;
  // The options hold a pointer, so the layout has to outlive the save call.
  o.Layout = &layout;
  ASSERT_TRUE(QLSaveNativeToStream(doc, out, o));
  TDoc back;
  TQLLayoutInfo got;
  // Read without asking for the layout: its record is passed over and does not count as an item,
  // leaving the one text.
  ASSERT_TRUE(Load(back, out.DataString()) && back.ItemCount() == 1);
  // The stream stands at its end after writing; without going back there would be nothing to read.
  out.SetPosition(0);
  // Reads into a document that already holds the same text. The comparison with doc below shows
  // that loading replaces the content and does not add to it.
  ASSERT_TRUE(QLLoadNativeFromStream(back, out, &got));
  EXPECT_EQ(describe(got), describe(expected));
  EXPECT_EQ(Describe(back), Describe(doc));
  // Spells out the plain stream "0 1 0 0 0 0", a line end and the text "41". As got was filled by
  // the read before, the check below shows that the mark is taken back.
  TMemoryStream plain(std::vector<uint8_t>{'0', ' ', '1', ' ', '0', ' ', '0', ' ', '0', ' ', '0',
                                           ' ', '\r', '\n', '4', '1', '\r', '\n'});
  ASSERT_TRUE(QLLoadNativeFromStream(back, plain, &got));
  EXPECT_FALSE(got.Loaded);

  // Records as hexadecimal lines: what is accepted and what refused.
  auto le = [](int32_t V) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((uint32_t(V) >> (8 * i)) & 0xFF);
    return s;
  };
  // Six numbers of 4 bytes and one single byte give the 25 bytes of the margins block.
  const std::string margins = le(1) + le(2) + le(3) + le(4) + le(5) + le(6) + std::string(1, '\1');
  // Each record opens with a kind and a length. The length 28 is the 25 bytes of margins and three
  // more that are skipped; 10 is too short for the block, and 60 reaches past the end of the data.
  const std::vector<std::tuple<const char*, std::string, bool>> cases = {
      {"page information only", le(1) + le(0), true},
      {"more than is known is skipped", le(0) + le(28) + margins + "abc", true},
      {"a full record shorter than its margins", le(0) + le(10) + margins, false},
      {"a negative length", le(1) + le(-4), false},
      {"a length beyond the record", le(0) + le(60) + margins, false},
      {"a truncated margins block", le(0) + le(25) + margins.substr(0, 9), false},
  };
  for (const auto& [name, bytes, ok] : cases) {
    // A text record follows the layout record, so an accepted layout must also leave the reader
    // exactly at the start of the next header.
    const std::string stream = "-1001 1 0 0 0 0 \r\n" + Hex(bytes) + "\r\n0 1 0 0 0 0 \r\n41\r\n";
    TDoc d;
    TQLLayoutInfo l;
    // A damaged layout record refuses the stream even when the caller did not ask for the layout,
    // so the result does not depend on the pointer.
    EXPECT_EQ(Load(d, stream), ok) << name;
    TMemoryStream in(std::vector<uint8_t>(stream.begin(), stream.end()));
    EXPECT_EQ(QLLoadNativeFromStream(d, in, &l), ok) << name;
    EXPECT_EQ(l.Loaded, ok) << name;
    EXPECT_EQ(d.ItemCount(), ok ? 1 : 0) << name;
  }
}

namespace {

// A picture that cannot write itself (a format whose encoder fails).
class TUnsavableGraphic : public TGraphic {
 public:
  // The test below searches the saved bytes for this name to make sure that no record mentions the
  // class.
  const char* ClassName() const override { return "TUnsavable"; }
  void LoadFromStream(TStream&) override {}
  // Throws before writing anything, and the exception must not get out of the save call: the test
  // expects saving to succeed with a substitute.
  void SaveToStream(TStream&) override { throw std::runtime_error("cannot encode"); }
  // The size of 5 differs from the 20 of the invalid picture, so the width read back tells which
  // of the two was stored.
  int GetWidth() const override { return 5; }
  int GetHeight() const override { return 5; }
  bool Empty() const override { return false; }
  void AssignTo(TBitmap& Dest) const override { Dest.SetSize(5, 5); }
  std::unique_ptr<TGraphic> Clone() const override {
    return std::make_unique<TUnsavableGraphic>();
  }
};

// The picture of the only picture item of Data, or null.
TGraphic* OnlyPicture(TCustomQLData& Data) {
  // The result still belongs to its item and is valid while the document keeps that item. Null can
  // mean no picture item, an item without a picture, or a second picture item after one was found.
  TGraphic* found = nullptr;
  for (int32_t i = 0; i < Data.ItemCount(); ++i)
    if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(Data.GetItem(i))) {
      if (found) return nullptr;
      found = p->Image.get();
    }
  return found;
}

}  // namespace

// Pictures that cannot be read: an unknown class refuses the stream with its warning unless
// that is to be ignored; data the class cannot load becomes the sheet's invalid picture
// (20 × 20) with its warning. Lengths beyond the stream stay refused whatever the options.
TEST(QLNativeFormatTest, UnknownAndInvalidPicturesGiveWarnings) {
  TMemoryStream bmp;
  {
    TBitmapGraphic g;
    g.Bitmap().SetSize(3, 2);
    g.SaveToStream(bmp);
  }
  // Real bitmap bytes, produced by the class itself. One case uses them whole, and another cuts
  // the digits in half to get data that starts correctly and then ends too early.
  const std::string good = Hex(bmp.DataString());
  const std::string bin4 = std::string("\xF0\xFF\xFF\x7F", 4);
  // Ignore is the option given to the reader; Loads, Warnings and Width are what must come out of
  // it. Width is 0 for the refused cases, where it is not looked at.
  const struct {
    const char* Name;
    std::string Bytes;
    bool Ignore;
    bool Loads;
    TQLNativeWarnings Warnings;
    int Width;  // of the picture read
  } kCases[] = {
      {"a bitmap", "-3 3 0 0 0 0 \r\nn\r\nTBitmap\r\n" + good + "\r\n", false, true, {}, 3},
      {"unknown class", "-3 3 0 0 0 0 \r\nn\r\nTNoSuchPicture\r\n00\r\n", false, false,
       TQLNativeWarnings{qlfwUnknownPicFmt}, 0},
      {"unknown class, ignored", "-3 3 0 0 0 0 \r\nn\r\nTNoSuchPicture\r\n00\r\n", true, true,
       TQLNativeWarnings{qlfwUnknownPicFmt}, 20},
      {"bitmap of bad data", "-3 3 0 0 0 0 \r\nn\r\nTBitmap\r\n0011223344\r\n", false, true,
       TQLNativeWarnings{qlfwInvalidPicture}, 20},
      {"PNG of bad data", "-3 3 0 0 2 0 \r\nn\r\nTPngImage\r\n" + std::string("\x03\0\0\0abc", 7),
       false, true, TQLNativeWarnings{qlfwInvalidPicture}, 20},
      {"bitmap of truncated data",
       "-3 3 0 0 0 0 \r\nn\r\nTBitmap\r\n" + good.substr(0, good.size() / 2) + "\r\n", false,
       true, TQLNativeWarnings{qlfwInvalidPicture}, 20},
      {"unknown class of huge binary length", "-3 3 0 0 2 0 \r\nn\r\nTNoSuchPicture\r\n" + bin4,
       true, false, {}, 0},
      {"bad hexadecimal data, ignored class", "-3 3 0 0 0 0 \r\nn\r\nTNoSuchPicture\r\n0\r\n",
       true, false, {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    TDoc d;
    // Made anew for each case, so that a warning from one case cannot count for the next.
    TQLNativeWarnings warnings;
    TQLNativeLoadEvents events;
    events.IgnoreUnknownPicFmt = c.Ignore;
    events.Warnings = &warnings;
    TMemoryStream in(std::vector<uint8_t>(c.Bytes.begin(), c.Bytes.end()));
    ASSERT_EQ(QLLoadNativeFromStream(d, in, nullptr, events), c.Loads);
    // Checked before the refused cases leave the loop, because an unknown class must be reported
    // even when the stream is refused. Compared as a whole set, so an extra warning fails as well.
    EXPECT_EQ(warnings.Bits, c.Warnings.Bits);
    if (!c.Loads) {
      EXPECT_EQ(d.ItemCount(), 0);
      continue;
    }
    TGraphic* picture = OnlyPicture(d);
    ASSERT_NE(picture, nullptr);
    // A width of 3 means the bitmap itself was read, and 20 that the substitute took its place.
    EXPECT_EQ(picture->GetWidth(), c.Width);
    // The substitute is the item's own copy, not the sheet's picture.
    EXPECT_NE(picture, d.GetQLStyle()->InvalidPicture().Graphic());
  }
}

// A picture that cannot write itself is stored as the sheet's invalid picture, and the
// record after it reads back intact, in both forms.
TEST(QLNativeFormatTest, APictureThatCannotBeWrittenIsStoredAsTheInvalidPicture) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    TDoc d;
    AddText(d, "before", 0, true);
    // Stands between two texts, so that a partly written picture record would spoil the one after
    // it.
    Add(d, std::make_unique<TQLGraphicItemInfo>(std::make_unique<TUnsavableGraphic>(), qlvaMiddle));
    AddText(d, "after", 0, false);
    const std::string saved = Save(d, binary);
    // The substitute must be stored under its own class name; bitmap data labelled with the name
    // of the failed class could not be read back.
    EXPECT_EQ(saved.find("TUnsavable"), std::string::npos);
    EXPECT_NE(saved.find("\r\nTBitmap\r\n"), std::string::npos) << saved;
    TDoc back;
    ASSERT_TRUE(Load(back, saved));
    ASSERT_EQ(back.ItemCount(), 3);
    TGraphic* picture = OnlyPicture(back);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), 20);
    EXPECT_EQ(back.GetItemTextA(2), "after");
    // The item keeps its own alignment: only the picture data is replaced, not the settings around
    // it.
    EXPECT_EQ(static_cast<TQLGraphicItemInfo*>(back.GetItem(1))->VAlign, qlvaMiddle);
  }
}

// With style names, items name their paragraph style and tabs their text style; reading
// finds the styles by name in the reading document's sheet, and a name it lacks refuses the
// stream.
TEST(QLNativeFormatTest, StyleNamesInPlaceOfNumbers) {
  TDoc d;
  TQLStyle& sheet = *d.GetQLStyle();
  // The test takes the last paragraph style and text style 2, so the default sheet must have them.
  ASSERT_GE(sheet.ParaStyles().Count(), 1);
  ASSERT_GE(sheet.TextStyles().Count(), 3);
  const int32_t para = sheet.ParaStyles().Count() - 1;
  // Quotes and spaces in the name check that names are quoted in the header in the same way as
  // tags.
  sheet.ParaStyles()[para].StyleName = u"Quote \"q\" style";
  AddText(d, "first", 0, true);
  // Set by hand because AddText has no parameter for the paragraph style.
  d.GetItem(0)->ParaNo = para;
  auto& tab = Add(d, std::make_unique<TQLTabItemInfo>(), para);
  tab.TextStyleNo = 2;
  TMemoryStream out;
  TQLNativeSaveOptions o;
  o.UseStyleNames = true;
  ASSERT_TRUE(QLSaveNativeToStream(d, out, o));
  const std::string saved = out.DataString();
  // The name takes the place of the paragraph number, with its quotes doubled, while the text
  // item's own style at the front remains the number 0.
  EXPECT_NE(saved.find("0 1 \"Quote \"\"q\"\" style\" 0 0 0 \r\n"), std::string::npos) << saved;
  const std::string tabName = WideToUtf8(sheet.TextStyles()[2].StyleName);
  const size_t tabAt = saved.find("-12 0 \"Quote \"\"q\"\" style\" ");
  ASSERT_NE(tabAt, std::string::npos) << saved;
  // Cuts out the tab's header up to its line end, so that the check below concerns the end of this
  // one record.
  const std::string header = saved.substr(tabAt, saved.find("\r\n", tabAt) - tabAt);
  const std::string end = " 0 \"" + tabName + "\"";
  // Asserted first because the subtraction below is unsigned; a header shorter than the expected
  // end would wrap to a huge position.
  ASSERT_GE(header.size(), end.size());
  EXPECT_EQ(header.substr(header.size() - end.size()), end) << header;
  TDoc back;
  // Every document has a sheet of its own, so the name must be given here too. The reader looks
  // the style up by this name and turns it back into a number.
  back.GetQLStyle()->ParaStyles()[para].StyleName = u"Quote \"q\" style";
  ASSERT_TRUE(Load(back, saved));
  ASSERT_EQ(back.ItemCount(), 2);
  EXPECT_EQ(back.GetItem(0)->ParaNo, para);
  EXPECT_EQ(back.GetItem(1)->ParaNo, para);
  EXPECT_EQ(static_cast<TQLTabItemInfo*>(back.GetItem(1))->TextStyleNo, 2);
  // A sheet without that style: refused, nothing half read.
  TDoc other;
  // Earlier content, which a refused stream must remove instead of leaving it mixed with new
  // items.
  AddText(other, "kept?", 0, true);
  EXPECT_FALSE(Load(other, saved));
  EXPECT_EQ(other.ItemCount(), 0);
  // Here the paragraph is given as a number and the missing name is the tab's text style, so both
  // kinds of lookup are seen to refuse the stream.
  EXPECT_FALSE(Load(other, "-12 0 0 0 0 0 \"No such style\"\r\n"));
  EXPECT_FALSE(Load(other, "0 1 \"unterminated 0 0 0 \r\n41\r\n"));
}
