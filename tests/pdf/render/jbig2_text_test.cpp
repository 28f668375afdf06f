// JBIG2 symbol dictionaries with text regions (arithmetic and Huffman), pattern
// dictionaries with halftone regions, and global segments, decoded by our decoder and by
// jbig2dec on the same data.
#include <gtest/gtest.h>

#include "pdf/render/JBIG2TestStreams.h"
#include "pdf/render/JBIG2TestSupport.h"

using namespace vellumo;
using namespace jbig2test;

namespace {

Bytes EndOfPage() { return Segment(99, 49, 1, {}, {}); }

// Checks one page against the drawing and against jbig2dec. A null drawing leaves jbig2dec as the
// only judge, and w and h are then not used. The callers check beforehand that jbig2dec is there.
// An ASSERT in here ends this helper but not the calling test, which goes on with its next step.
void ExpectMatches(const Bytes& page, const Bytes* globals, int w, int h, const Bitmap* expected) {
  const Decoded ours = DecodeOurs(page, globals);
  ASSERT_TRUE(ours.Error.empty()) << ours.Error;
  if (expected != nullptr) {
    EXPECT_TRUE(SameImage(ours, w, h, expected->Packed())) << "differs from the drawing";
  }
  const Pbm ref = ReferenceDecode(page, globals);
  ASSERT_GE(ref.W, 0) << "jbig2dec failed";
  EXPECT_TRUE(SameImage(ours, ref.W, ref.H, ref.Rows)) << "differs from jbig2dec";
}

TEST(JBIG2Text, ArithmeticTextRegionsMatchTheDrawingAndReference) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  const std::vector<Bitmap> syms = MakeSymbols(11, 3);
  const int W = 120, H = 70;
  struct Case {
    const char* Name;
    TextOpts T;
    int Template;
  };
  // Each assignment of a fresh Case resets the text options, so a setting such as Transposed does
  // not carry over into the next case. Reference corners are numbered 0 bottom-left, 1 top-left, 2
  // bottom-right and 3 top-right.
  std::vector<Case> cases;
  {
    Case c{"top-left OR", {}, 0};
    cases.push_back(c);
    c = {"bottom-left", {}, 1};
    c.T.RefCorner = 0;
    cases.push_back(c);
    c = {"bottom-right XOR", {}, 2};
    c.T.RefCorner = 2;
    c.T.CombOp = 2;
    cases.push_back(c);
    c = {"top-right transposed", {}, 3};
    c.T.RefCorner = 3;
    c.T.Transposed = true;
    cases.push_back(c);
    c = {"transposed bottom-left AND on black", {}, 0};
    c.T.RefCorner = 0;
    c.T.Transposed = true;
    // AND can only clear pixels, so the region starts out black; on a white region nothing would
    // show.
    c.T.CombOp = 1;
    c.T.DefPixel = 1;
    cases.push_back(c);
    c = {"SBDSOFFSET -1, strips of 4", {}, 0};
    c.T.DsOffset = -1;
    // The strip height is given as a logarithm: 2 means 1 << 2 = 4 rows.
    c.T.LogStrips = 2;
    cases.push_back(c);
    c = {"SBDSOFFSET 5 XNOR", {}, 1};
    c.T.DsOffset = 5;
    c.T.CombOp = 3;
    cases.push_back(c);
  }
  uint64_t seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<Instance> inst = MakeInstances(syms, 25, W, H, seed++, false);
    // The text region (type 6) refers to the symbol dictionary (type 0) in segment 1. The braces
    // after the template are the dictionary's export runs, which alternate between symbols left
    // out and symbols exported: {0, 11} leaves out none and exports all eleven.
    const Bytes page =
        Cat({Segment(0, 48, 1, {}, PageInfo(W, H)),
             Segment(1, 0, 1, {},
                     SymbolDictArith(syms, c.Template, {0, static_cast<int>(syms.size())})),
             Segment(2, 6, 1, {1}, TextRegionArith(syms, inst, W, H, 0, 0, c.T)), EndOfPage()});
    // Draws the same instances directly from the symbol bitmaps, without any coding, so that it
    // can judge the encoder and the decoder alike.
    const Bitmap expected = DrawText(syms, inst, W, H, c.T);
    ExpectMatches(page, nullptr, W, H, &expected);
  }
}

// The last argument of MakeInstances asks for refined instances, whose bitmaps are coded as
// changes to a dictionary symbol. Both refinement templates are run, each with its own placement
// seed and its own damage runs.
TEST(JBIG2Text, RefinedInstancesMatchTheDrawingAndReference) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  const std::vector<Bitmap> syms = MakeSymbols(6, 8);
  const int W = 90, H = 60;
  for (int rt = 0; rt <= 1; ++rt) {
    SCOPED_TRACE("refinement template " + std::to_string(rt));
    TextOpts t;
    t.Refine = true;
    t.RTemplate = rt;
    const std::vector<Instance> inst =
        MakeInstances(syms, 20, W, H, 77 + static_cast<uint64_t>(rt), true);
    const Bytes page =
        Cat({Segment(0, 48, 1, {}, PageInfo(W, H)),
             Segment(1, 0, 1, {}, SymbolDictArith(syms, 0, {0, static_cast<int>(syms.size())})),
             Segment(2, 6, 1, {1}, TextRegionArith(syms, inst, W, H, 0, 0, t)), EndOfPage()});
    const Bitmap expected = DrawText(syms, inst, W, H, t);
    ExpectMatches(page, nullptr, W, H, &expected);
    ExpectSurvivesDamage(page, nullptr, 500 + static_cast<uint64_t>(rt));
  }
}

TEST(JBIG2Text, GlobalDictionariesAndExportRuns) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  const std::vector<Bitmap> a = MakeSymbols(5, 21), b = MakeSymbols(4, 22);
  const int W = 100, H = 50;
  // Globals: dictionary 0 exports symbols 1 and 3 only; the page's own dictionary 2
  // imports them and exports both imports and all its new symbols (runs 0, 6).
  const Bytes globals = Segment(0, 0, 0, {}, SymbolDictArith(a, 0, {1, 1, 1, 1, 1}));
  // Symbol IDs count the imported symbols first and then the new ones. This list must keep that
  // order, as both the text region and the drawing look up IDs in it.
  const std::vector<Bitmap> all = {a[1], a[3], b[0], b[1], b[2], b[3]};
  Bytes dict2;
  {
    Bytes d;
    // The dictionary is written out by hand because it has to import symbols. Flags 0 mean
    // arithmetic coding with generic template 0, whose four adaptive pixels follow as signed
    // bytes.
    Put16(d, 0);
    for (int v : {3, -1, -3, -1, 2, -2, -2, -2})
      d.push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
    // The number of exported symbols, 2 imported + 4 new, comes before the number of new ones.
    Put32(d, 6);
    Put32(d, 4);
    MQEncoder e;
    // Generic template 0 has a 16-pixel context, hence 65536 entries; an arithmetic integer
    // decoder works with a 9-bit context, hence 512. They all live as long as the dictionary,
    // because the adapted state carries over from one symbol to the next.
    Contexts gcx(65536), iadh(512), iadw(512), iaex(512);
    GenericOpts o;
    o.Nominal();
    int hc = 0;
    size_t i = 0;
    // Neighbouring symbols of equal height form one height class. A class starts with the
    // difference from the previous height, and each symbol's width is coded as the difference from
    // the one before it: widths 7, 9 and 9 become 7, 2 and 0. The width starts again from 0 in
    // each class.
    while (i < b.size()) {
      const int h = b[i].H;
      EncodeInt(e, iadh, h - hc);
      hc = h;
      int symw = 0;
      for (; i < b.size() && b[i].H == h; ++i) {
        EncodeInt(e, iadw, b[i].W - symw);
        symw = b[i].W;
        EncodeGeneric(e, gcx, b[i], o);
      }
      // The out-of-band value in place of a width ends the class. Without it the decoder would
      // take the next height difference for another width.
      EncodeInt(e, iadw, 0, true);
    }
    // Export runs over all six symbols: 0 left out, then 6 exported.
    EncodeInt(e, iaex, 0);
    EncodeInt(e, iaex, 6);
    const Bytes coded = e.Finish();
    d.insert(d.end(), coded.begin(), coded.end());
    dict2 = d;
  }
  const std::vector<Instance> inst = MakeInstances(all, 18, W, H, 5, false);
  // Page numbering starts at 1 because the globals already use segment 0. The page's dictionary
  // refers to segment 0 across that border, which is what this test is about.
  const Bytes page =
      Cat({Segment(1, 48, 1, {}, PageInfo(W, H)), Segment(2, 0, 1, {0}, dict2),
           Segment(3, 6, 1, {2}, TextRegionArith(all, inst, W, H, 0, 0, TextOpts{})), EndOfPage()});
  const Bitmap expected = DrawText(all, inst, W, H, TextOpts{});
  ExpectMatches(page, &globals, W, H, &expected);
  ExpectSurvivesDamage(page, &globals, 600);
  // Without the globals the page refers to a missing dictionary: an error, not a crash.
  const Decoded without = DecodeOurs(page);
  EXPECT_FALSE(without.Error.empty());
}

// A dictionary whose symbols are refinements and aggregates of imported symbols.
TEST(JBIG2Text, RefinedAndAggregateSymbolsMatchTheReference) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  std::vector<Bitmap> a = MakeSymbols(4, 41);
  // With heights in ascending order a[1] is never lower than a[0].
  std::stable_sort(a.begin(), a.end(), [](const Bitmap& x, const Bitmap& y) { return x.H < y.H; });
  const int codeLen = 3;  // ceil(log2(4 imported + 2 new))
  // New symbol 0: symbol 1 refined, one pixel changed.
  Bitmap n0 = a[1];
  // The changed pixel makes the new symbol differ from its reference, so a decoder that merely
  // copied symbol 1 would be found out.
  n0.Set(n0.W / 2, n0.H / 2, 1 - n0.Get(n0.W / 2, n0.H / 2));
  // New symbol 1: symbols 0 and 2 side by side, one pixel apart.
  const int h2 = std::max({a[0].H, a[2].H, a[1].H + 1});
  const int w2 = a[0].W + 1 + a[2].W;
  Bitmap n1(w2, h2);
  for (int y = 0; y < a[0].H; ++y)
    for (int x = 0; x < a[0].W; ++x) n1.Set(x, y, a[0].Get(x, y));
  // The second symbol is ORed in at column a[0].W + 1, which leaves one white column between the
  // two. Both have their top edge in row 0.
  for (int y = 0; y < a[2].H; ++y)
    for (int x = 0; x < a[2].W; ++x)
      n1.Set(a[0].W + 1 + x, y, n1.Get(a[0].W + 1 + x, y) | a[2].Get(x, y));
  Bytes d;
  Put16(d, 2);  // SDREFAGG, generic template 0, refinement template 0
  for (int v : {3, -1, -3, -1, 2, -2, -2, -2})
    d.push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
  // Two refinement adaptive pixels, both (-1, -1). They are present because the flags turn
  // refinement on with template 0.
  for (int v : {-1, -1, -1, -1}) d.push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
  Put32(d, 6);
  Put32(d, 2);
  MQEncoder e;
  // The symbol ID contexts need one entry for each value of a 3-bit code, 1 << 3 = 8. The same ID
  // and refinement contexts serve both new symbols, since their state lasts through the
  // dictionary.
  Contexts gr(65536), iadh(512), iadw(512), iaai(512), iaex(512), iadt(512), iafs(512), iads(512),
      iari(512), iardx(512), iardy(512), iaid(1 << codeLen);
  EncodeInt(e, iadh, a[1].H);
  EncodeInt(e, iadw, a[1].W);
  // An instance count of 1 selects the short form: a symbol ID, two offsets and the refinement
  // data, with no strip or position values. The order of these calls is the order in which the
  // decoder reads.
  EncodeInt(e, iaai, 1);
  EncodeIAID(e, iaid, 1, codeLen);
  EncodeInt(e, iardx, 0);
  EncodeInt(e, iardy, 0);
  RefineOpts ro;
  EncodeRefinement(e, gr, n0, a[1], ro);
  EncodeInt(e, iadw, 0, true);
  EncodeInt(e, iadh, h2 - a[1].H);
  EncodeInt(e, iadw, w2);
  // With more than one instance the symbol is coded as a small text region instead, so the values
  // from here on are strips, positions and IDs.
  EncodeInt(e, iaai, 2);
  // The aggregate: a text region of two instances on one strip at T = 0, top-left corner.
  EncodeInt(e, iadt, 0);
  // The first of the two values sets the starting strip position, the second is the step to the
  // first strip. Both are 0, so the strip lies at T = 0.
  EncodeInt(e, iadt, 0);
  EncodeInt(e, iafs, 0);
  EncodeIAID(e, iaid, 0, codeLen);
  // This flag says that the instance is not refined, so its symbol is used as it stands.
  EncodeInt(e, iari, 0);
  // Gaps count from the last column of the previous instance. If symbol 0 is 10 wide, that column
  // is 9 and the next symbol starts at 11, so the value is 2, as it is for any other width.
  EncodeInt(e, iads, (a[0].W + 1) - (a[0].W - 1));
  EncodeIAID(e, iaid, 2, codeLen);
  EncodeInt(e, iari, 0);
  // Two out-of-band values follow each other with different meanings: this one ends the strip, the
  // next one ends the height class.
  EncodeInt(e, iads, 0, true);
  EncodeInt(e, iadw, 0, true);
  EncodeInt(e, iaex, 0);
  EncodeInt(e, iaex, 6);
  const Bytes coded = e.Finish();
  d.insert(d.end(), coded.begin(), coded.end());
  const std::vector<Bitmap> all = {a[0], a[1], a[2], a[3], n0, n1};
  const int W = 90, H = 50;
  const std::vector<Instance> inst = MakeInstances(all, 16, W, H, 91, false);
  // The text region refers to segment 2 alone. That is enough because the second dictionary
  // exports its four imported symbols again, together with its two new ones.
  const Bytes page =
      Cat({Segment(0, 48, 1, {}, PageInfo(W, H)),
           Segment(1, 0, 1, {}, SymbolDictArith(a, 0, {0, 4})), Segment(2, 0, 1, {1}, d),
           Segment(3, 6, 1, {2}, TextRegionArith(all, inst, W, H, 0, 0, TextOpts{})), EndOfPage()});
  const Bitmap expected = DrawText(all, inst, W, H, TextOpts{});
  ExpectMatches(page, nullptr, W, H, &expected);
  ExpectSurvivesDamage(page, nullptr, 808);
}

TEST(JBIG2Text, HuffmanDictionaryAndTextRegionMatchTheReference) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  const std::vector<Bitmap> syms = MakeSymbols(9, 31);
  // The dictionary, the instances and the drawing all use this sorted list, so an ID means the
  // same symbol in each of them.
  std::vector<Bitmap> sorted = syms;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Bitmap& a, const Bitmap& b) {
    return a.H != b.H ? a.H < b.H : a.W < b.W;
  });
  const int W = 110, H = 64;
  const std::vector<Instance> inst = MakeInstances(sorted, 22, W, H, 12, false);
  // The text region is coded with the standard tables through the generic writer below.
  TextOpts t;
  Bytes d = RegionInfo(W, H, 0, 0, 0);
  Put16(d, TextFlags(t, true));
  Put16(d, 0);  // FS B.6, DS B.8, DT B.11
  Put32(d, static_cast<uint32_t>(inst.size()));
  BitWriter w;
  // Nine symbols need 4 bits. The lower bound of 1 keeps a dictionary with a single symbol from
  // getting codes of no length.
  const int L = std::max(1, CeilLog2(static_cast<int64_t>(sorted.size())));
  // Writes the symbol ID code table. Of the 35 run codes only run code L gets a length, 1, so its
  // code is a single 0 bit. One such bit per symbol then gives each symbol a code of L bits. As
  // codes of equal length are handed out in order, the code of a symbol is simply its ID.
  for (int i = 0; i < 35; ++i) w.Put(i == L ? 1 : 0, 4);
  for (size_t i = 0; i < sorted.size(); ++i) w.Put(0, 1);
  w.Align();
  const std::vector<Placed> placed = Place(inst, sorted, t);
  // STRIPT = -DT; B.11 codes only positive steps, so strips are counted from T = -5,
  // above every instance.
  Std(11).Put(w, 5);
  int64_t stript = -5, firsts = 0, curs = 0;
  size_t k = 0;
  while (k < placed.size()) {
    const int64_t strip = placed[k].T;
    // Each strip is coded as its distance from the previous one, so the placed instances must come
    // in order of T with equal values side by side. A strip at T = 0 that comes first is coded as
    // 0 - (-5) = 5.
    Std(11).Put(w, strip - stript);
    stript = strip;
    bool first = true;
    for (; k < placed.size() && placed[k].T == strip; ++k) {
      const Placed& p = placed[k];
      // The first instance of a strip is placed relative to the first instance of the strip
      // before, the others relative to the end of their left neighbour.
      if (first) {
        Std(6).Put(w, p.S - firsts);
        firsts = p.S;
        first = false;
      } else {
        Std(8).Put(w, p.S - curs);
      }
      w.Put(static_cast<uint64_t>(p.I->Id), L);
      // The last column this instance covers: at S = 10 and 8 wide it is 17, and a next instance
      // at 20 is coded as 3.
      curs = p.S + p.W - 1;
    }
    Std(8).PutOOB(w);
  }
  const Bytes coded = w.Take();
  d.insert(d.end(), coded.begin(), coded.end());
  const Bytes page =
      Cat({Segment(0, 48, 1, {}, PageInfo(W, H)), Segment(1, 0, 1, {}, SymbolDictHuffman(sorted)),
           Segment(2, 6, 1, {1}, d), EndOfPage()});
  const Bitmap expected = DrawText(sorted, inst, W, H, t);
  ExpectMatches(page, nullptr, W, H, &expected);
  ExpectSurvivesDamage(page, nullptr, 700);
}

// A Huffman text region with refined instances, IDS coded by a table of its own (a code
// table segment), and a Huffman dictionary whose collective bitmaps are MMR coded.
TEST(JBIG2Text, HuffmanRefinementUserTableAndMMRCollectiveBitmaps) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  ASSERT_TRUE(HaveTool("convert"));
  std::vector<Bitmap> syms = MakeSymbols(7, 57);
  // The order matters for the tables used below. B.4 codes height differences from 1 up and B.2
  // width differences from 0 up, so heights must rise from class to class and widths must not fall
  // within a class.
  std::stable_sort(syms.begin(), syms.end(), [](const Bitmap& a, const Bitmap& b) {
    return a.H != b.H ? a.H < b.H : a.W < b.W;
  });
  // Dictionary: Huffman, collective bitmaps MMR coded (BMSIZE > 0).
  Bytes dict;
  Put16(dict, 1);
  Put32(dict, static_cast<uint32_t>(syms.size()));
  Put32(dict, static_cast<uint32_t>(syms.size()));
  {
    BitWriter w;
    int hc = 0;
    size_t i = 0;
    while (i < syms.size()) {
      const int h = syms[i].H;
      Std(4).Put(w, h - hc);
      hc = h;
      int symw = 0, total = 0;
      const size_t start = i;
      for (; i < syms.size() && syms[i].H == h; ++i) {
        Std(2).Put(w, syms[i].W - symw);
        symw = syms[i].W;
        total += symw;
      }
      // In this form a class lists its widths first and ends them with out-of-band; the pixels of
      // all its symbols follow together in one collective bitmap.
      Std(2).PutOOB(w);
      // The symbols of the class stand side by side without gaps. The decoder cuts them apart
      // again by the widths it has just read, so they must be in the same order here.
      Bitmap coll(total, h);
      int x = 0;
      for (size_t k = start; k < i; ++k) {
        for (int yy = 0; yy < h; ++yy)
          for (int xx = 0; xx < syms[k].W; ++xx) coll.Set(x + xx, yy, syms[k].Get(xx, yy));
        x += syms[k].W;
      }
      const Bytes g4 = Group4(coll);
      ASSERT_FALSE(g4.empty());
      // The byte count tells the decoder where the Group 4 data ends and the next class begins.
      Std(1).Put(w, static_cast<int64_t>(g4.size()));
      w.Append(g4);
    }
    // Export runs, here coded with table B.1: none left out, then all of them exported.
    Std(1).Put(w, 0);
    Std(1).Put(w, static_cast<int64_t>(syms.size()));
    const Bytes coded = w.Take();
    dict.insert(dict.end(), coded.begin(), coded.end());
  }
  // Code table: -8..-1 (3 bits, prefix 3), 0..7 (3 bits, prefix 2), 8..23 (4 bits,
  // prefix 3), lower and upper ranges (prefix 5) and out-of-band (prefix 2).
  Bytes table;
  table.push_back(0x25);  // HTOOB, HTPS 3, HTRS 3
  Put32(table, static_cast<uint32_t>(-8));
  // The upper bound is one past the last regular value. The lines below must add up to it, as the
  // decoder stops reading them when it gets there: -8 + 8 = 0, 0 + 8 = 8, 8 + 16 = 24.
  Put32(table, 24);
  {
    BitWriter w;
    for (auto [p, r] : {std::pair{3, 3}, std::pair{2, 3}, std::pair{3, 4}}) {
      w.Put(static_cast<uint64_t>(p), 3);
      w.Put(static_cast<uint64_t>(r), 3);
    }
    // The lower and upper range lines consist of a prefix length alone, since their range is
    // always 32 bits. The out-of-band line comes last and has no range at all.
    w.Put(5, 3);
    w.Put(5, 3);
    w.Put(2, 3);
    const Bytes b = w.Take();
    table.insert(table.end(), b.begin(), b.end());
  }
  // The same table for the encoder. Codes are given out by length and, within a length, by line
  // order, so the lines must stand as they do in the segment: 0..7 gets 00, out-of-band 01, -8..-1
  // gets 100, 8..23 gets 101, and the two outer ranges 11000 and 11001.
  const HuffEncoder user(
      {{3, 3, -8, 0}, {2, 3, 0, 0}, {3, 4, 8, 0}, {5, 32, -9, 1}, {5, 32, 24, 2}, {2, 0, 0, 3}});
  const int W = 100, H = 60;
  for (const bool refine : {false, true}) {
    SCOPED_TRACE(refine ? "with refinement" : "without refinement");
    const std::vector<Instance> inst = MakeInstances(syms, 18, W, H, 23, refine);
    TextOpts t;
    t.Refine = refine;
    Bytes d = RegionInfo(W, H, 0, 0, 0);
    Put16(d, TextFlags(t, true));
    // FS B.6, DS user, DT B.11, RDW/RDH/RDX/RDY B.15, RSIZE B.1.
    Put16(d, static_cast<uint16_t>((3 << 2) |
                                   (refine ? (1 << 6) | (1 << 8) | (1 << 10) | (1 << 12) : 0)));
    if (refine) d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF});  // refinement AT pixels
    Put32(d, static_cast<uint32_t>(inst.size()));
    {
      BitWriter w;
      // Run codes 0 and L get the one-bit codes 0 and 1: every symbol's length is L.
      const int L = std::max(1, CeilLog2(static_cast<int64_t>(syms.size())));
      for (int i = 0; i < 35; ++i) w.Put(i == L || i == 0 ? 1 : 0, 4);
      for (size_t i = 0; i < syms.size(); ++i) w.Put(1, 1);
      w.Align();
      const std::vector<Placed> placed = Place(inst, syms, t);
      // One set of refinement contexts serves every refined instance of the region; each
      // refinement's coded data starts afresh.
      Contexts cx(8192);
      Std(11).Put(w, 5);
      int64_t stript = -5, firsts = 0, curs = 0;
      size_t k = 0;
      while (k < placed.size()) {
        const int64_t strip = placed[k].T;
        Std(11).Put(w, strip - stript);
        stript = strip;
        bool first = true;
        for (; k < placed.size() && placed[k].T == strip; ++k) {
          const Placed& p = placed[k];
          if (first) {
            Std(6).Put(w, p.S - firsts);
            firsts = p.S;
            first = false;
          } else {
            // Gaps from -8 to 23 take one of the three short lines; any other gap takes an outer
            // range with 32 extra bits.
            user.Put(w, p.S - curs);
          }
          w.Put(static_cast<uint64_t>(p.I->Id), L);
          // The flag is present for each instance once the region allows refinement, and absent
          // otherwise. Writing it in the plain run would shift all the codes after it.
          if (refine) w.Put(p.I->Refine ? 1 : 0, 1);
          if (p.I->Refine) {
            Std(15).Put(w, p.I->RDW);
            Std(15).Put(w, p.I->RDH);
            Std(15).Put(w, p.I->RDX);
            Std(15).Put(w, p.I->RDY);
            MQEncoder e;
            RefineOpts ro;
            // Half of the size change, rounded down, is added to the coded offset, so a symbol
            // that grows does so around its centre. With RDW = 3 and RDX = -1 the offset is 1 - 1
            // = 0; with RDW = -3 the half is -2.
            ro.DX = (p.I->RDW >> 1) + p.I->RDX;
            ro.DY = (p.I->RDH >> 1) + p.I->RDY;
            EncodeRefinement(e, cx, p.I->Target, syms[static_cast<size_t>(p.I->Id)], ro);
            const Bytes r = e.Finish();
            // The refinement data is coded first and written second, because its length in bytes
            // has to stand before it.
            Std(1).Put(w, static_cast<int64_t>(r.size()));
            w.Append(r);
          }
          curs = p.S + p.W - 1;
        }
        // Gaps use the user table here, so the end of the strip must be that table's out-of-band
        // code and not the one of B.8.
        user.PutOOB(w);
      }
      const Bytes coded = w.Take();
      d.insert(d.end(), coded.begin(), coded.end());
    }
    // The text region refers to two segments, the dictionary for its symbols and the code table
    // (type 53) for its gaps.
    const Bytes page =
        Cat({Segment(0, 48, 1, {}, PageInfo(W, H)), Segment(1, 0, 1, {}, dict),
             Segment(2, 53, 1, {}, table), Segment(3, 6, 1, {1, 2}, d), EndOfPage()});
    const Bitmap expected = DrawText(syms, inst, W, H, t);
    const Decoded ours = DecodeOurs(page);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    EXPECT_TRUE(SameImage(ours, W, H, expected.Packed())) << "differs from the drawing";
    // jbig2dec 0.19 fails on the refined form of this region (it reports a broken symbol ID
    // table), so it is the reference only for the plain form.
    if (!refine) {
      const Pbm ref = ReferenceDecode(page);
      ASSERT_GE(ref.W, 0) << "jbig2dec failed";
      EXPECT_TRUE(SameImage(ours, ref.W, ref.H, ref.Rows)) << "differs from jbig2dec";
    }
    ExpectSurvivesDamage(page, nullptr, refine ? 909 : 910, 60);
  }
}

TEST(JBIG2Halftone, HalftoneRegionsMatchTheReference) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  // Patterns: 4 x 4 cells with 0 to 16 black pixels.
  std::vector<Bitmap> pats;
  // Nine patterns with 0, 2, 4 and so on up to 16 black pixels. For i from 0 to 15 the formula
  // reaches each of the 16 positions exactly once, so n steps blacken exactly n pixels; i = 5, for
  // example, gives column 3, row 0.
  for (int n = 0; n <= 16; n += 2) {
    Bitmap b(4, 4);
    for (int i = 0; i < n; ++i) b.Set((i * 3) % 4, (i * 3 / 4 + i) % 4, 1);
    pats.push_back(b);
  }
  const int W = 96, H = 72;
  // Grid origin and vectors are in 1/256 pixel, so 4 * 256 is a step of one pattern width. The
  // square grid of 24 x 18 cells fills the 96 x 72 region exactly. With its origin at -512, two
  // pixels left of the region, the grid of 25 columns runs from -2 to 98 and is cut off at both
  // sides.
  const struct {
    const char* Name;
    HalftoneOpts O;
    int DictTemplate;
    int GW, GH;
  } cases[] = {
      {"square grid", {0, 0, 0, false, 0, 0, 4 * 256, 0}, 0, 24, 18},
      {"grid narrower than 16 cells, XOR, template 1",
       {1, 2, 0, false, 0, 0, 4 * 256, 0},
       1,
       10,
       18},
      {"left of the edge, template 2", {2, 0, 0, false, -512, 0, 4 * 256, 0}, 2, 25, 18},
      {"rotated grid, template 3",
       {3, 0, 0, false, 20 * 256, -8 * 256, 3 * 256, 2 * 256},
       3,
       24,
       24},
      {"skipped cells", {0, 0, 0, true, 40 * 256, 30 * 256, 5 * 256, 3 * 256}, 0, 30, 30},
  };
  uint64_t seed = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Rng r(seed++);
    std::vector<std::vector<int>> gray(static_cast<size_t>(c.GH),
                                       std::vector<int>(static_cast<size_t>(c.GW)));
    // Gray values are indexes into the nine patterns, so they stay within 0 to 8.
    for (auto& row : gray)
      for (int& v : row) v = r.Range(0, static_cast<int>(pats.size()) - 1);
    const Bytes page =
        Cat({Segment(0, 48, 1, {}, PageInfo(W, H)),
             Segment(1, 16, 1, {}, PatternDict(pats, c.DictTemplate)),
             Segment(2, 22, 1, {1}, HalftoneRegion(gray, static_cast<int>(pats.size()), W, H, c.O)),
             EndOfPage()});
    // No drawing is passed, so these pages are judged by jbig2dec alone.
    ExpectMatches(page, nullptr, W, H, nullptr);
    ExpectSurvivesDamage(page, nullptr, seed * 7, 60);
  }
  // A region whose default pixel is black stays black under OR whatever its patterns.
  std::vector<std::vector<int>> gray(4, std::vector<int>(4, 3));
  HalftoneOpts o;
  o.DefPixel = 1;
  o.RX = 4 * 256;
  const Bytes page =
      Cat({Segment(0, 48, 1, {}, PageInfo(W, H)), Segment(1, 16, 1, {}, PatternDict(pats, 0)),
           Segment(2, 22, 1, {1}, HalftoneRegion(gray, static_cast<int>(pats.size()), W, H, o))});
  const Decoded ours = DecodeOurs(page);
  ASSERT_TRUE(ours.Error.empty()) << ours.Error;
  Bitmap black(W, H);
  for (auto& p : black.P) p = 1;
  EXPECT_TRUE(SameImage(ours, W, H, black.Packed()));
}

TEST(JBIG2Errors, DictionaryFaultsFailTheImage) {
  const std::vector<Bitmap> syms = MakeSymbols(5, 9);
  std::vector<Instance> inst = MakeInstances(syms, 5, 40, 30, 1, false);
  // A symbol ID outside the dictionary's five symbols (IDs are 3 bits either way).
  std::vector<Bitmap> more = syms;
  // Seven symbols let the encoder write ID 6, and they need 3 bits just as five do. The decoder
  // therefore reads the ID correctly and has to notice by itself that its dictionary ends at 4.
  more.push_back(syms[0]);
  more.push_back(syms[0]);
  inst[2].Id = 6;
  const Bytes badId =
      Cat({Segment(0, 48, 1, {}, PageInfo(40, 30)),
           Segment(1, 0, 1, {}, SymbolDictArith(syms, 0, {0, 5})),
           Segment(2, 6, 1, {1}, TextRegionArith(more, inst, 40, 30, 0, 0, TextOpts{}))});
  // A halftone region that refers to no pattern dictionary.
  std::vector<std::vector<int>> gray(2, std::vector<int>(2, 0));
  const Bytes noPatterns =
      Cat({Segment(0, 48, 1, {}, PageInfo(40, 30)),
           Segment(2, 22, 1, {}, HalftoneRegion(gray, 2, 40, 30, HalftoneOpts{}))});
  // A text region that refers to a segment that is not there.
  const Bytes missing =
      Cat({Segment(0, 48, 1, {}, PageInfo(40, 30)),
           Segment(2, 6, 1, {1}, TextRegionArith(more, inst, 40, 30, 0, 0, TextOpts{}))});
  for (const Bytes* p : {&badId, &noPatterns, &missing}) {
    const Decoded ours = DecodeOurs(*p);
    EXPECT_FALSE(ours.Error.empty());
  }
}

}  // namespace
