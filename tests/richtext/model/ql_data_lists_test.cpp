// The document's lists of list markers and numbered sequences kept in step with its items:
// markers set on, read from and removed from paragraphs, sequences counted as they are
// placed, inserted before others, deleted and cleared, each name on its own.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/TableTestSupport.h"

namespace vellumo::rtf {
namespace {

// List 0: "1.", "1.1." ...; list 1: "(a)".
void AddListStyles(TQLStyle& Style) {
  // Each inner vector becomes one list style and each pair one level of it. The cases name a list
  // by its place in this order (0 or 1), so a list put in front would change what their numbers
  // mean.
  for (const auto& levels :
       {std::vector<std::pair<TQLListType, std::u16string>>{{qllstDecimal, u"%0:s."},
                                                            {qllstDecimal, u"%0:s.%1:s."}},
        std::vector<std::pair<TQLListType, std::u16string>>{{qllstLowerAlpha, u"(%s)"}}}) {
    TQLListInfo& list = Style.ListStyles().Add();
    for (const auto& [type, format] : levels) {
      TQLListLevel& l = list.Levels().Add();
      l.ListType = type;
      l.FormatString = format;
      l.StartFrom = 1;
    }
  }
}

// A document that owns its style. The constructor fills Style and GetQLStyle hands that same
// object out, so list numbers 0 and 1 given to SetListMarkerInfo find the lists added above.
class TDoc : public TCustomQLData {
 public:
  TDoc() { AddListStyles(Style); }
  TQLStyle* GetQLStyle() override { return &Style; }
  TQLStyle Style;
};

// Paragraphs "p0", "p1", ... in paragraph style 0, each of two items ("pN" and " tail").
void AddParas(TCustomQLData& D, int Count) {
  // The last argument of AddNL is the paragraph style, and -1 continues the paragraph before it.
  // In an empty document paragraph N therefore begins at item 2N, with its " tail" at 2N + 1; the
  // indexes in the cases rest on this.
  for (int i = 0; i < Count; ++i) {
    std::string t = "p" + std::to_string(i);
    D.AddNL(std::u16string(t.begin(), t.end()), 0, 0);
    D.AddNL(u" tail", 0, -1);
  }
}

// The display strings of the markers, in item order, with the marker list's count.
std::string Markers(TCustomQLData& D) {
  std::string out;
  for (int32_t i = 0; i < D.ItemCount(); ++i)
    if (auto* m = dynamic_cast<TQLMarkerItemInfo*>(D.GetItem(i)))
      out += (out.empty() ? "" : " ") + WideToUtf8(m->DisplayString);
  // A document without a marker list reports -1, so " #-1" tells a missing list from an empty one,
  // which would give " #0".
  TQLMarkerList* list = D.GetMarkers(false);
  return out + " #" + std::to_string(list ? list->Count() : -1);
}

// The texts of the sequences, in item order, with the sequence list's count.
std::string Seqs(TCustomQLData& D) {
  // Walks only D's own items, while the number after "#" comes from the list. A sequence that is
  // shown but not listed, or listed twice, makes the two disagree.
  std::string out;
  for (int32_t i = 0; i < D.ItemCount(); ++i)
    if (auto* s = dynamic_cast<TQLSeqItemInfo*>(D.GetItem(i)))
      out += (out.empty() ? "" : " ") + WideToUtf8(s->Text);
  TQLSeqList* list = D.GetSeqList(false);
  return out + " #" + std::to_string(list ? list->Count() : -1);
}

// Places a sequence at Index as a loader does, told to the document.
TQLSeqItemInfo* PutSeq(TCustomQLData& D, int32_t Index, const std::u16string& Name,
                       TQLSeqType Type = qlseqDecimal, int32_t StartFrom = 0, bool Reset = false) {
  // The document takes over the raw pointer on insertion; callers may use the returned one only
  // while the item stays there. The item has to stand at Index before DoOnAddSpecialItem(Index) is
  // called, because the document is told the position and not the item.
  auto* s = new TQLSeqItemInfo(Name, Type, 0, StartFrom, Reset);
  // At index 0 the sequence starts a paragraph; anywhere else it continues the one before it.
  s->SetSameAsPrev(Index > 0);
  D.Items().InsertObject(Index, "", s);
  D.DoOnAddSpecialItem(Index);
  return s;
}

// One row of a test table: a sentence saying what is expected, and a body that gets a fresh
// document and makes its own checks.
struct TCase {
  const char* Name;
  std::function<void(TDoc&)> Run;
};
// GoogleTest finds this by argument-dependent lookup and prints the sentence for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const TCase& C, std::ostream* Os) { *Os << C.Name; }

// SetListMarkerInfo takes, as used here, an item index, list, level, start number, paragraph style
// (-1 for none given) and whether the start number counts. It returns the marker's index, or -1 if
// none was set. With the last argument false the start number is passed over: two markers both
// given 1 show "1. 2.".
const TCase kMarkerCases[] = {
    {"a marker goes before the paragraph's first item, and a second call changes it in place",
     [](TDoc& D) {
       // The items are p0, tail, p1, tail. Index 3 is the tail of the second paragraph, yet the
       // marker goes in at 2, before "p1", and moves the rest down by one.
       AddParas(D, 2);
       EXPECT_EQ(D.SetListMarkerInfo(3, 0, 0, 1, -1, false), 2);
       ASSERT_EQ(D.ItemCount(), 5);
       EXPECT_EQ(D.GetItem(2)->StyleNo, qlsListMarker);
       EXPECT_FALSE(D.GetItem(2)->GetSameAsPrev());
       EXPECT_TRUE(D.GetItem(3)->GetSameAsPrev());  // "p1" continues the marker's line
       EXPECT_EQ(D.GetItem(2)->ParaNo, D.GetItem(3)->ParaNo);
       EXPECT_EQ(Markers(D), "1. #1");
       // Index 4 is now that same tail. The marker at 2 is found and changed, so the count stays
       // 5; list 1 started at 5 gives the fifth letter, "(e)".
       EXPECT_EQ(D.SetListMarkerInfo(4, 1, 0, 5, -1, true), 2);
       EXPECT_EQ(D.ItemCount(), 5);
       EXPECT_EQ(Markers(D), "(e) #1");
     }},
    {"a marker before an earlier paragraph renumbers the later ones",
     [](TDoc& D) {
       // Paragraphs begin at 0, 2 and 4. The marker put in at 2 moves the third paragraph from 4
       // to 5, which is why the second call names 5. Index 1 is the first paragraph's tail, so its
       // marker lands at 0.
       AddParas(D, 3);
       D.SetListMarkerInfo(2, 0, 0, 1, -1, false);
       D.SetListMarkerInfo(5, 0, 0, 1, -1, false);
       EXPECT_EQ(Markers(D), "1. 2. #2");
       EXPECT_EQ(D.SetListMarkerInfo(1, 0, 0, 1, -1, false), 0);
       EXPECT_EQ(Markers(D), "1. 2. 3. #3");
     }},
    {"moving a marker to another list renumbers both lists after it",
     [](TDoc& D) {
       AddParas(D, 3);
       // Each marker shifts what follows by one: the second paragraph begins at 2 + 1 = 3 and the
       // third at 4 + 2 = 6.
       for (int32_t p : {0, 3, 6}) D.SetListMarkerInfo(p, 0, 0, 1, -1, false);
       EXPECT_EQ(Markers(D), "1. 2. 3. #3");
       // Item 3 is the second marker itself, so this changes its list in place. List 1 starts with
       // "(a)", and the third marker falls back from "3." to "2.".
       D.SetListMarkerInfo(3, 1, 0, 1, -1, false);
       EXPECT_EQ(Markers(D), "1. (a) 2. #3");
     }},
    {"beyond the items a marker is appended in the last item's style or the one given",
     [](TDoc& D) {
       // The text has paragraph style 3. An index past the end and a negative one both append: the
       // first call gives no style and takes 3 from the last item, the second asks for 2 and gets
       // it.
       D.AddNL(u"x", 0, 3);
       EXPECT_EQ(D.SetListMarkerInfo(D.ItemCount(), 0, 0, 1, -1, false), 1);
       EXPECT_EQ(D.GetItem(1)->ParaNo, 3);
       EXPECT_FALSE(D.GetItem(1)->GetSameAsPrev());
       EXPECT_EQ(D.SetListMarkerInfo(-5, 0, 0, 1, 2, false), 2);
       EXPECT_EQ(D.GetItem(2)->ParaNo, 2);
       EXPECT_EQ(Markers(D), "1. 2. #2");
     }},
    {"an empty document takes a marker in style 0",
     [](TDoc& D) {
       EXPECT_EQ(D.SetListMarkerInfo(0, 0, 0, 1, -1, false), 0);
       EXPECT_EQ(D.GetItem(0)->ParaNo, 0);
       EXPECT_EQ(Markers(D), "1. #1");
     }},
    {"a paragraph that begins with a full-width item takes no marker",
     [](TDoc& D) {
       D.AddItemR("", std::make_unique<TQLBreakItemInfo>(), true);
       // The refusal leaves no trace: no item is added, and not even an empty marker list is made.
       EXPECT_EQ(D.SetListMarkerInfo(0, 0, 0, 1, -1, false), -1);
       EXPECT_EQ(D.ItemCount(), 1);
       EXPECT_EQ(Markers(D), " #-1");
     }},
    {"the paragraph's page break moves to the marker",
     [](TDoc& D) {
       AddParas(D, 2);
       // The break is set on "p1" at item 2. The marker then takes that place and must carry the
       // break, since it now begins the paragraph; after the removal "p1" is back at 2 and must
       // have it again.
       D.GetItem(2)->SetPageBreakBefore(true);
       D.SetListMarkerInfo(2, 0, 0, 1, -1, false);
       EXPECT_TRUE(D.GetItem(2)->GetPageBreakBefore());
       D.RemoveListMarker(3);
       EXPECT_TRUE(D.GetItem(2)->GetPageBreakBefore());
       EXPECT_FALSE(D.GetItem(2)->GetSameAsPrev());
     }},
    {"removing a marker: the next item starts the paragraph, later markers count again",
     [](TDoc& D) {
       // The first marker moves "p1" from 2 to 3, so the markers stand at 0 and 3. Once the first
       // is removed the other is at 2, and index 4 is the tail of its paragraph.
       AddParas(D, 2);
       D.SetListMarkerInfo(0, 0, 0, 1, -1, false);
       D.SetListMarkerInfo(3, 0, 0, 1, -1, false);
       EXPECT_EQ(Markers(D), "1. 2. #2");
       D.RemoveListMarker(2);  // " tail" of the first paragraph: its marker goes
       ASSERT_EQ(D.ItemCount(), 5);
       EXPECT_EQ(D.GetItemTextA(0), "p0");
       EXPECT_FALSE(D.GetItem(0)->GetSameAsPrev());
       EXPECT_TRUE(D.GetItem(1)->GetSameAsPrev());
       EXPECT_EQ(Markers(D), "1. #1");
       D.RemoveListMarker(0);  // no marker there: nothing changes
       EXPECT_EQ(D.ItemCount(), 5);
       D.RemoveListMarker(4);
       EXPECT_EQ(D.ItemCount(), 4);
       EXPECT_EQ(Markers(D), " #-1");  // the last marker took the list with it
       D.SetListMarkerInfo(0, 0, 0, 1, -1, false);
       EXPECT_EQ(Markers(D), "1. #1");
     }},
    {"a marker appended at the end: the next paragraph leaves an empty line behind it",
     [](TDoc& D) {
       // The marker is put past the end and so is a paragraph of its own with no text. Adding "p1"
       // first puts an empty text behind it on its line, giving 2 + 1 + 1 + 2 = 6 items.
       AddParas(D, 1);
       D.SetListMarkerInfo(D.ItemCount(), 0, 0, 1, 0, false);
       AddParas(D, 1);
       ASSERT_EQ(D.ItemCount(), 6);  // p0, tail, marker, empty text, p1, tail
       EXPECT_TRUE(D.GetItem(3)->GetSameAsPrev());
       // Taking the marker away makes the empty text at 2 the start of its own paragraph, so the
       // blank line stays and does not run into the one before.
       D.RemoveListMarker(3);
       ASSERT_EQ(D.ItemCount(), 5);
       EXPECT_EQ(D.GetItemTextA(2), "");
       EXPECT_TRUE(D.GetItem(2)->ParaStart(false));
       EXPECT_TRUE(D.GetItem(3)->ParaStart(false));
     }},
    {"reading a marker from any item of its paragraph; none leaves the outputs alone",
     [](TDoc& D) {
       AddParas(D, 2);
       D.SetListMarkerInfo(2, 1, 0, 7, -1, true);
       // The -9 values are ones the document would not hold here, so any write to the outputs by a
       // failed read shows. Index 99 lies beyond the items and must fail in the same way as a
       // paragraph without a marker.
       int32_t L = -9, V = -9, S = -9;
       bool R = false;
       EXPECT_EQ(D.GetListMarkerInfo(0, L, V, S, R), -1);
       EXPECT_EQ(D.GetListMarkerInfo(99, L, V, S, R), -1);
       EXPECT_EQ(L, -9);
       EXPECT_EQ(V, -9);
       EXPECT_EQ(S, -9);
       EXPECT_FALSE(R);
       // Item 4 is the paragraph's tail; the answer is the marker's own index, 2, with list 1,
       // level 0 and start number 7 as they were set.
       EXPECT_EQ(D.GetListMarkerInfo(4, L, V, S, R), 2);
       EXPECT_EQ(L, 1);
       EXPECT_EQ(V, 0);
       EXPECT_EQ(S, 7);
       EXPECT_TRUE(R);
     }},
    {"markers of a note body between two paragraphs do not place the main text's markers",
     [](TDoc& D) {
       AddParas(D, 3);
       // The note continues the first paragraph as item 2 and has a document of its own. That
       // document's marker must neither be counted in the main text nor upset the search for where
       // a new main marker belongs.
       auto* Note = new TQLFootnoteItemInfo(&D);
       Note->SetSameAsPrev(true);
       D.Items().InsertObject(2, "", Note);
       D.DoOnAddSpecialItem(2);
       EXPECT_EQ(Note->Document->SetListMarkerInfo(0, 0, 0, 1, -1, false), 0);
       D.SetListMarkerInfo(0, 0, 0, 1, -1, false);
       // With the marker at 0 and the note in place, the items are marker, p0, tail, note, p1,
       // tail, p2, tail. Index 7 is the last tail, so this marker goes in at 6, and index 4 below
       // is "p1".
       D.SetListMarkerInfo(7, 0, 0, 1, -1, false);
       EXPECT_EQ(Markers(D), "1. 2. #2");
       // The new marker goes between the two, after the note that holds a marker of its own.
       EXPECT_EQ(D.SetListMarkerInfo(4, 0, 0, 1, -1, false), 4);
       EXPECT_EQ(Markers(D), "1. 2. 3. #3");
       EXPECT_EQ(Markers(*Note->Document), "1. #1");
     }},
    {"a marker told twice is listed once, even after markers went in before it",
     [](TDoc& D) {
       AddParas(D, 2);
       D.SetListMarkerInfo(3, 0, 0, 1, -1, false);
       // A marker of no list before it: nothing is counted from there.
       D.SetListMarkerInfo(0, -1, 0, 1, -1, false);
       // The marker set first has moved from 2 to 3, and the document is told of it a second time.
       // Two entries must remain, and deleting the item must leave one; a double entry would
       // outlive its marker.
       D.DoOnAddSpecialItem(3);
       EXPECT_EQ(D.GetMarkers(false)->Count(), 2);
       D.DeleteItems(3, 1);
       EXPECT_EQ(D.GetMarkers(false)->Count(), 1);
     }},
};

class QLDataMarkersTest : public ::testing::TestWithParam<TCase> {};

// Each case gets a new document, so no case depends on what another left behind or on the order
// they run in.
TEST_P(QLDataMarkersTest, Case) {
  TDoc D;
  GetParam().Run(D);
}

// GoogleTest allows no spaces or punctuation in these names, so the index is used and the sentence
// is printed through PrintTo. A case put in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Cases, QLDataMarkersTest, ::testing::ValuesIn(kMarkerCases),
                         [](const auto& Info) { return "Case" + std::to_string(Info.index); });

const TCase kSeqCases[] = {
    {"names count apart and without regard to case; a restart and the one after it",
     [](TDoc& D) {
       // By name: Fig, FIG and fig give 1 and 2, then the restart sets 5 and the next is 6; tab
       // and Tab give 1 and 2 on their own, untouched by the restart between them.
       D.AddNL(u"x", 0, 0);
       PutSeq(D, 1, u"Fig");
       PutSeq(D, 2, u"tab");
       PutSeq(D, 3, u"FIG");
       PutSeq(D, 4, u"fig", qlseqDecimal, 5, true);
       PutSeq(D, 5, u"Tab");
       PutSeq(D, 6, u"fig");
       EXPECT_EQ(Seqs(D), "1 1 2 5 2 6 #6");
     }},
    {"an empty name counts in the default sequence",
     [](TDoc& D) {
       PutSeq(D, 0, u"");
       PutSeq(D, 1, u"TQuillet");
       EXPECT_EQ(Seqs(D), "1 2 #2");
     }},
    {"a sequence put before another of its name renumbers it",
     [](TDoc& D) {
       // The items end as a, x, a, b, a. The new first "a" takes 1 and pushes the others to 2 and
       // 3, while "b" keeps 1.
       D.AddNL(u"x", 0, 0);
       PutSeq(D, 1, u"a");
       PutSeq(D, 2, u"b");
       PutSeq(D, 3, u"a");
       PutSeq(D, 0, u"a");
       EXPECT_EQ(Seqs(D), "1 2 1 3 #4");
     }},
    {"deleting renumbers; deleting the last ends the list, and the next one makes it again",
     [](TDoc& D) {
       PutSeq(D, 0, u"a");
       PutSeq(D, 1, u"a");
       PutSeq(D, 2, u"a");
       D.DeleteItems(0, 1);
       EXPECT_EQ(Seqs(D), "1 2 #2");
       D.DeleteItems(0, 2);
       EXPECT_EQ(Seqs(D), " #-1");
       PutSeq(D, 0, u"a");
       EXPECT_EQ(Seqs(D), "1 #1");
     }},
    {"clearing many sequences ends with no list",
     [](TDoc& D) {
       // Odd indexes are "a" and even ones "b", 150 of each, so item 299 is the 150th "a". Clear
       // must then take the list away along with its last entry.
       for (int i = 0; i < 300; ++i) PutSeq(D, i, i % 2 ? u"a" : u"b");
       EXPECT_EQ(D.GetSeqList(false)->Count(), 300);
       EXPECT_EQ(WideToUtf8(static_cast<TQLSeqItemInfo*>(D.GetItem(299))->Text), "150");
       D.Clear();
       EXPECT_EQ(D.GetSeqList(false), nullptr);
     }},
    {"number types and the format string",
     [](TDoc& D) {
       // The 26th letter is Z, so the 27th item, at index 26, goes on to "AA".
       for (int i = 0; i < 27; ++i) PutSeq(D, i, u"n", qlseqUpperAlpha);
       PutSeq(D, 27, u"r", qlseqLowerRoman, 4, true);
       // A restart at 0 has no letter to show, hence the "?".
       PutSeq(D, 28, u"z", qlseqUpperAlpha, 0, true);
       TQLSeqItemInfo* f = PutSeq(D, 29, u"f", qlseqDecimal, 3, true);
       EXPECT_EQ(WideToUtf8(static_cast<TQLSeqItemInfo*>(D.GetItem(26))->Text), "AA");
       EXPECT_EQ(WideToUtf8(static_cast<TQLSeqItemInfo*>(D.GetItem(27))->Text), "iv");
       EXPECT_EQ(WideToUtf8(static_cast<TQLSeqItemInfo*>(D.GetItem(28))->Text), "?");
       EXPECT_EQ(WideToUtf8(f->Text), "3");
       // Changing the format string does not touch Text by itself; RecalcDisplayStrings builds it
       // anew from the counter.
       f->FormatString = u"(%s)";
       D.GetSeqList(false)->RecalcDisplayStrings();
       EXPECT_EQ(WideToUtf8(f->Text), "(3)");
       // A format string that cannot take the number shows the number alone.
       f->FormatString = u"%d";
       D.GetSeqList(false)->RecalcDisplayStrings();
       EXPECT_EQ(WideToUtf8(f->Text), "3");
     }},
    {"counting from an index touches only the name found there unless asked for all",
     [](TDoc& D) {
       PutSeq(D, 0, u"a");
       PutSeq(D, 1, u"b");
       PutSeq(D, 2, u"a");
       PutSeq(D, 3, u"b");
       // The counters are set to 9 so that a recount shows which entries it touched. From index 1
       // for one name, the two "b" become 1 and 2 and both "a" stay 9. Asked for every name, the
       // "a" at 2 goes on from the 9 at 0, which lies before the start, and becomes 10.
       for (int i = 0; i < 4; ++i) static_cast<TQLSeqItemInfo*>(D.GetItem(i))->Counter = 9;
       TQLSeqList& L = *D.GetSeqList(false);
       L.RecalcCounters(1, false);
       EXPECT_EQ(L[0]->Counter, 9);
       EXPECT_EQ(L[1]->Counter, 1);
       EXPECT_EQ(L[2]->Counter, 9);
       EXPECT_EQ(L[3]->Counter, 2);
       L.RecalcCounters(1, true);
       EXPECT_EQ(L[2]->Counter, 10);
     }},
    {"numbering a loaded document shows the numbers through the format strings",
     [](TDoc& D) {
       TQLSeqItemInfo* A = PutSeq(D, 0, u"a", qlseqLowerRoman);
       TQLSeqItemInfo* B = PutSeq(D, 1, u"a", qlseqLowerRoman);
       B->FormatString = u"[%s]";
       // Stale texts stand in for those of a loaded document, so the result can only come from
       // counting and formatting again.
       A->Text = B->Text = u"stale";
       QLNumberNotes(D);
       EXPECT_EQ(Seqs(D), "i [ii] #2");
     }},
    {"a note body counts its sequences on its own",
     [](TDoc& D) {
       // The main text's sequences stand on both sides of the note, whose own two are not counted
       // between them; otherwise the last one would show 4.
       PutSeq(D, 0, u"a");
       auto* note = new TQLFootnoteItemInfo(&D);
       note->SetSameAsPrev(true);
       D.Items().InsertObject(1, "", note);
       D.DoOnAddSpecialItem(1);
       PutSeq(*note->Document, 0, u"a");
       PutSeq(*note->Document, 1, u"a");
       PutSeq(D, 2, u"a");
       EXPECT_EQ(Seqs(D), "1 2 #2");
       EXPECT_EQ(Seqs(*note->Document), "1 2 #2");
     }},
};

class QLDataSeqTest : public ::testing::TestWithParam<TCase> {};

TEST_P(QLDataSeqTest, Case) {
  TDoc D;
  GetParam().Run(D);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLDataSeqTest, ::testing::ValuesIn(kSeqCases),
                         [](const auto& Info) { return "Case" + std::to_string(Info.index); });

// ---- lists shared by a document and its tables' cells

// A formatted document that holds tables, with the list styles above.
class TTableListDoc : public testing::TTableDoc {
 public:
  // Adds the list styles to the style that TTableDoc already has, so the same list numbers work in
  // the document and in its cells.
  TTableListDoc() { AddListStyles(Style); }
};

// The marker strings and sequence texts of D in document order, the documents inside items
// (table cells, row by row) included: "1. [2. | 3.] 4." with a table in brackets, its
// cells parted by "|".
std::string Numbers(TCustomQLData& D, int Depth = 0) {
  std::string out;
  auto put = [&out](const std::string& S) { out += (out.empty() ? "" : " ") + S; };
  // The depth limit ends the recursion at 16 nested documents; anything deeper gives an empty
  // string.
  for (int32_t i = 0; i < D.ItemCount() && Depth < 16; ++i) {
    TCustomQLItemInfo* item = D.GetItem(i);
    if (auto* m = dynamic_cast<TQLMarkerItemInfo*>(item)) put(WideToUtf8(m->DisplayString));
    if (auto* q = dynamic_cast<TQLSeqItemInfo*>(item)) put(WideToUtf8(q->Text));
    // GetSubQLData(nullptr) gives the first inner document, and passing one gives the next until
    // null. An item without any gets no brackets, while an empty cell still takes its place: "[ |
    // 2.]".
    if (!item->GetSubQLData(nullptr)) continue;
    std::string cells;
    for (TCustomQLData* sub = item->GetSubQLData(nullptr); sub; sub = item->GetSubQLData(sub))
      cells += (sub == item->GetSubQLData(nullptr) ? "" : " | ") + Numbers(*sub, Depth + 1);
    put("[" + cells + "]");
  }
  return out;
}

// Adds both lists, a missing one counting as 0. Cells enter their numbers in the document's lists,
// so the sum covers them too.
int32_t ListCounts(TCustomQLData& D) {
  const TQLMarkerList* markers = D.GetMarkers(false);
  const TQLSeqList* seqs = D.GetSeqList(false);
  return (markers ? markers->Count() : 0) + (seqs ? seqs->Count() : 0);
}

// A 1 x Cols table appended to D as a loader places it.
TQLTableItemInfo* AppendTable(TCustomQLData& D, int32_t Cols) {
  // The plain pointer is taken before the move, which leaves the unique_ptr empty. D owns the
  // table from then on and is told of it at its final index.
  auto table = std::make_unique<TQLTableItemInfo>(1, Cols, &D);
  TQLTableItemInfo* t = table.get();
  D.AddItemR("", std::move(table), true);
  D.DoOnAddSpecialItem(D.ItemCount() - 1);
  return t;
}

// The header defines one decimal list of the form "1." and ties it to \ls1, so a body can number a
// paragraph by naming \ls1 alone.
std::string Rtf(const std::string& Body) {
  return "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}"
         "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
         "{\\leveltext \\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid1}}"
         "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}" +
         Body + "}";
}

// The stored field result is 9, a number no case expects, so a right answer shows that the
// sequence was counted and not copied from the file. Its name "a" is the one PutSeq uses, so both
// count together.
std::string Seq() { return "{\\field{\\*\\fldinst {SEQ a}}{\\fldrslt {9}}}"; }

// A paragraph before the table, one in each of two cells, one after the table.
std::string ThroughTable(const std::string& Lead) {
  // Lead stands at the start of each of the four paragraphs, and the space after it ends a control
  // word such as \ls1.
  return "\\pard" + Lead + " A\\par\\trowd\\cellx2000\\cellx4000\\pard\\intbl" + Lead +
         " B\\cell\\pard\\intbl" + Lead + " C\\cell\\row\\pard" + Lead + " D\\par";
}

// The same as TCase, but its bodies need a document with tables, which TDoc is not.
struct TTableCase {
  const char* Name;
  std::function<void(TTableListDoc&)> Run;
};
void PrintTo(const TTableCase& C, std::ostream* Os) { *Os << C.Name; }

const TTableCase kCellCases[] = {
    {"a numbered list runs through the cells and on after the table",
     [](TTableListDoc& D) {
       AddParas(D, 1);
       D.SetListMarkerInfo(0, 0, 0, 1, -1, false);
       TQLTableItemInfo* T = AppendTable(D, 2);
       AddParas(D, 1);
       D.SetListMarkerInfo(D.ItemCount() - 1, 0, 0, 1, -1, false);
       EXPECT_EQ(Numbers(D), "1. [ | ] 2.");
       // The second cell is filled before the first, so each step has to renumber what follows:
       // the marker after the table goes from "2." to "3." and then to "4.".
       EXPECT_EQ(T->GetCell(0, 1)->SetListMarkerInfo(0, 0, 0, 1, -1, false), 0);
       EXPECT_EQ(Numbers(D), "1. [ | 2.] 3.");
       EXPECT_EQ(T->GetCell(0, 0)->SetListMarkerInfo(0, 0, 0, 1, -1, false), 0);
       EXPECT_EQ(Numbers(D), "1. [2. | 3.] 4.");
       EXPECT_EQ(ListCounts(D), 4);
       // The cell answers the document's list, not one of its own.
       EXPECT_EQ(T->GetCell(0, 0)->GetMarkers(false), D.GetMarkers(false));
       T->GetCell(0, 0)->RemoveListMarker(0);
       EXPECT_EQ(Numbers(D), "1. [ | 2.] 3.");
     }},
    {"a list loaded through the cells is numbered once across them",
     [](TTableListDoc& D) {
       ASSERT_EQ(D.Load(Rtf(ThroughTable("\\ls1"))), rtf_ec_OK);
       EXPECT_EQ(Numbers(D), "1. [2. | 3.] 4.");
       EXPECT_EQ(ListCounts(D), 4);
       D.RemoveListMarker(0);
       EXPECT_EQ(Numbers(D), "[1. | 2.] 3.");
     }},
    {"sequences in cells are renumbered after an edit before, inside and after the table",
     [](TTableListDoc& D) {
       ASSERT_EQ(D.Load(Rtf(ThroughTable(" " + Seq()))), rtf_ec_OK);
       EXPECT_EQ(Numbers(D), "1 [2 | 3] 4");
       EXPECT_EQ(ListCounts(D), 4);
       // Each edit moves only what comes after it: one before the table raises everything, one in
       // the second cell raises its neighbour and the last number, and emptying the first cell
       // lowers the rest. The count goes 4, 5, 6 and back to 5.
       PutSeq(D, 0, u"a");
       EXPECT_EQ(Numbers(D), "1 2 [3 | 4] 5");
       TQLTableItemInfo* T = D.Table();
       ASSERT_NE(T, nullptr);
       PutSeq(*T->GetCell(0, 1), 0, u"a");
       EXPECT_EQ(Numbers(D), "1 2 [3 | 4 5] 6");
       T->GetCell(0, 0)->DeleteItems(0, T->GetCell(0, 0)->ItemCount());
       EXPECT_EQ(Numbers(D), "1 2 [ | 3 4] 5");
       EXPECT_EQ(ListCounts(D), 5);
     }},
    {"clearing a cell counts what follows it again",
     [](TTableListDoc& D) {
       ASSERT_EQ(D.Load(Rtf(ThroughTable(" " + Seq()))), rtf_ec_OK);
       D.Table()->GetCell(0, 0)->Clear();
       EXPECT_EQ(Numbers(D), "1 [ | 2] 3");
       EXPECT_EQ(ListCounts(D), 3);
     }},
    {"deleting the table takes its cells' sequences out of the count",
     [](TTableListDoc& D) {
       ASSERT_EQ(D.Load(Rtf(ThroughTable(" " + Seq()))), rtf_ec_OK);
       int32_t at = -1;
       for (int32_t i = 0; i < D.ItemCount(); ++i)
         if (D.GetItem(i) == D.Table()) at = i;
       ASSERT_GE(at, 0);
       // The two sequences in the cells must leave the list together with the table, 4 - 2 = 2.
       // The insertion that follows makes the list count again, over what is left.
       D.DeleteItems(at, 1);
       EXPECT_EQ(Numbers(D), "1 2");
       EXPECT_EQ(ListCounts(D), 2);
       PutSeq(D, 0, u"a");
       EXPECT_EQ(Numbers(D), "1 2 3");
     }},
    {"a table filled before it is placed counts its cells once it stands in the document",
     [](TTableListDoc& D) {
       PutSeq(D, 0, u"a");
       PutSeq(D, 1, u"a");
       // The table knows its document from the start, but its cells' sequences join the list only
       // when DoOnAddSpecialItem reports the table; the last number then goes from 2 to 4.
       auto table = std::make_unique<TQLTableItemInfo>(2, 1, &D);
       PutSeq(*table->GetCell(0, 0), 0, u"a");
       PutSeq(*table->GetCell(1, 0), 1, u"a");
       EXPECT_EQ(ListCounts(D), 2);  // not placed: not counted
       D.Items().InsertObject(1, "", table.release());
       D.DoOnAddSpecialItem(1);
       EXPECT_EQ(Numbers(D), "1 [2 | 3] 4");
       EXPECT_EQ(ListCounts(D), 4);
     }},
    {"a table's cells count where it stands now, and not while it is out of the document",
     [](TTableListDoc& D) {
       PutSeq(D, 0, u"a");
       TQLTableItemInfo* T = AppendTable(D, 2);
       PutSeq(*T->GetCell(0, 0), 0, u"a");
       EXPECT_EQ(Numbers(D), "1 [2 | ]");
       // Two insertions move the table from item 1 to item 3. A sequence then put in its second
       // cell must be placed by where the table is now, or it would not come out as 5.
       PutSeq(D, 0, u"a");
       PutSeq(D, 0, u"a");  // the table moves down
       PutSeq(*T->GetCell(0, 1), 0, u"a");
       EXPECT_EQ(Numbers(D), "1 2 3 [4 | 5]");
       const int32_t at = D.ItemCount() - 1;
       ASSERT_EQ(D.GetItem(at), T);
       // Items().Delete drops the entry without destroying the table, so held owns it until
       // release() hands it back. The sixth sequence, added meanwhile, is not counted; once the
       // table is reported again the count is 6, so the cells' earlier two are not listed twice.
       std::unique_ptr<TCustomQLItemInfo> held(D.GetItem(at));
       D.Items().Delete(at);
       PutSeq(*T->GetCell(0, 0), 1, u"a");
       EXPECT_EQ(ListCounts(D), 5);  // out of the document: not counted
       D.Items().InsertObject(at, "", held.release());
       D.DoOnAddSpecialItem(at);
       EXPECT_EQ(Numbers(D), "1 2 3 [4 5 | 6]");
       EXPECT_EQ(ListCounts(D), 6);
     }},
    {"a row taken out of the table and destroyed leaves nothing behind in the list",
     [](TTableListDoc& D) {
       TQLTableItemInfo* T = AppendTable(D, 1);
       T->Rows().Add(1);
       PutSeq(*T->GetCell(0, 0), 0, u"a");
       PutSeq(*T->GetCell(1, 0), 0, u"a");
       PutSeq(D, D.ItemCount(), u"a");
       EXPECT_EQ(Numbers(D), "[1 | 2] 3");
       // The caller owns the extracted row. Destroying it must take its sequence off the
       // document's list, 3 - 1 = 2, because the next insertion recounts the list and would meet
       // an entry for an item that is gone.
       std::unique_ptr<TQLTableRow> row = T->Rows().ExtractRow(0);
       row->FRows = nullptr;  // held aside, in no document
       row.reset();
       EXPECT_EQ(ListCounts(D), 2);
       PutSeq(D, 0, u"a");
       EXPECT_EQ(Numbers(D), "1 [2] 3");
     }},
};

class QLDataCellListsTest : public ::testing::TestWithParam<TTableCase> {};

TEST_P(QLDataCellListsTest, Case) {
  TTableListDoc D;
  GetParam().Run(D);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLDataCellListsTest, ::testing::ValuesIn(kCellCases),
                         [](const auto& Info) { return "Case" + std::to_string(Info.index); });

}  // namespace
}  // namespace vellumo::rtf
