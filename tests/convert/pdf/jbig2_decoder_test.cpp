// The conversion framework's JBIG2 decoder: the same bytes as the kit's decoder and as
// jbig2dec, complemented then -1, LookChar as the next GetChar, Reset replaying; generic,
// text, halftone and refinement regions, global dictionaries and a duplicate global segment.
#include <gtest/gtest.h>

#include "convert/pdf/jbig2/kvConvJBIG2Decoder.h"
#include "pdf/render/JBIG2TestStreams.h"
#include "pdf/render/JBIG2TestSupport.h"

using namespace jbig2test;

namespace {

Bytes EndOfPage() { return Segment(99, 49, 1, {}, {}); }

// Every byte the framework's decoder delivers, checking LookChar before each.
std::vector<int32_t> ReadAll(vellumo::kvconv::TkvJBIG2Decoder& D) {
  std::vector<int32_t> R;
  for (;;) {
    const int32_t Look = D.LookChar();
    const int32_t C = D.GetChar();
    EXPECT_EQ(Look, C);
    if (C < 0) break;
    EXPECT_LE(C, 255);
    R.push_back(C);
  }
  return R;
}

TEST(ConvJBIG2Decoder, SameBytesAsTheKitAndJbig2dec) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  ASSERT_TRUE(HaveTool("convert"));
  struct Case {
    const char* Name;
    int W, H;
    int Template;  // -1: MMR
    bool TPGDON;
  } Cases[] = {
      {"template 0", 70, 41, 0, false}, {"template 1 TPGDON", 33, 29, 1, true},
      {"template 2", 64, 64, 2, false}, {"template 3 TPGDON", 130, 21, 3, true},
      {"MMR", 300, 40, -1, false},
  };
  uint64_t Seed = 11;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const Bitmap Pic = MakePicture(C.W, C.H, Seed++);
    Bytes Region;
    if (C.Template < 0) {
      const Bytes Coded = Group4(Pic);
      ASSERT_FALSE(Coded.empty());
      Region = RegionInfo(C.W, C.H, 0, 0, 0);
      Region.push_back(1);  // MMR
      Region.insert(Region.end(), Coded.begin(), Coded.end());
    } else {
      GenericOpts O;
      O.Template = C.Template;
      O.TPGDON = C.TPGDON;
      O.Nominal();
      Region = GenericRegionData(Pic, 0, 0, 0, O);
    }
    const Bytes Page = Cat(
        {Segment(0, 48, 1, {}, PageInfo(C.W, C.H)), Segment(1, 38, 1, {}, Region), EndOfPage()});
    vellumo::kvconv::TkvJBIG2Decoder D(Page, false, nullptr);
    const std::vector<int32_t> Ours = ReadAll(D);
    // The kit's decoder, read the same way.
    vellumo::TkvJBIG2Decoder Kit(Page, nullptr, false);
    std::vector<int32_t> Theirs;
    for (int32_t B = Kit.GetChar(); B >= 0; B = Kit.GetChar()) Theirs.push_back(B);
    EXPECT_EQ(Ours, Theirs);
    // jbig2dec, and the source picture: the bytes come complemented (black is 0).
    const Pbm Ref = ReferenceDecode(Page);
    ASSERT_EQ(Ref.W, C.W);
    Decoded Plain;
    Plain.W = int(D.GetWidth());
    Plain.H = int(D.GetHeight());
    for (int32_t B : Ours) Plain.Rows.push_back(uint8_t(255 - B));
    EXPECT_TRUE(SameImage(Plain, Ref.W, Ref.H, Ref.Rows));
    EXPECT_TRUE(SameImage(Plain, C.W, C.H, Pic.Packed()));
    // Reset replays the same bytes.
    D.Reset();
    EXPECT_EQ(ReadAll(D), Ours);
  }
}

// A page decoded by the framework's decoder: the same bytes as the kit's decoder, the
// drawing it should show (when given), jbig2dec's decoding (when asked), and Reset replays.
void ExpectDecodes(const Bytes& Page, const Bytes* Globals, int W, int H, const Bitmap* Expected,
                   bool AgainstJbig2dec) {
  vellumo::kvconv::TkvJBIG2Decoder D(Page, false, Globals);
  const std::vector<int32_t> Ours = ReadAll(D);
  vellumo::TkvJBIG2Decoder Kit(Page, Globals, false);
  std::vector<int32_t> Theirs;
  for (int32_t B = Kit.GetChar(); B >= 0; B = Kit.GetChar()) Theirs.push_back(B);
  EXPECT_EQ(Ours, Theirs) << "differs from the kit's decoder";
  Decoded Plain;
  Plain.W = int(D.GetWidth());
  Plain.H = int(D.GetHeight());
  for (int32_t B : Ours) Plain.Rows.push_back(uint8_t(255 - B));
  ASSERT_EQ(Plain.W, W);
  ASSERT_EQ(Plain.H, H);
  if (Expected) {
    EXPECT_TRUE(SameImage(Plain, W, H, Expected->Packed())) << "differs from the drawing";
  }
  if (AgainstJbig2dec) {
    const Pbm Ref = ReferenceDecode(Page, Globals);
    ASSERT_GE(Ref.W, 0) << "jbig2dec failed";
    EXPECT_TRUE(SameImage(Plain, Ref.W, Ref.H, Ref.Rows)) << "differs from jbig2dec";
  }
  D.Reset();
  EXPECT_EQ(ReadAll(D), Ours);
}

TEST(ConvJBIG2Decoder, DictionariesTextHalftoneAndRefinementRegions) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  const int W = 96, H = 64;
  // Symbols ordered by height and width, as the Huffman dictionary codes them.
  std::vector<Bitmap> Syms = MakeSymbols(9, 4);
  std::stable_sort(Syms.begin(), Syms.end(), [](const Bitmap& A, const Bitmap& B) {
    return A.H != B.H ? A.H < B.H : A.W < B.W;
  });
  const int N = int(Syms.size());
  const Bytes Info = Segment(0, 48, 1, {}, PageInfo(W, H));
  struct TCase {
    std::string Name;
    Bytes Page, Globals;
    Bitmap Expected;
    bool HasExpected, Jbig2dec;
  };
  std::vector<TCase> Cases;
  // Symbol dictionaries (arithmetic, template 2; Huffman) with arithmetic text regions,
  // plain, transposed XOR, and with refined instances of both refinement templates.
  for (int Kind = 0; Kind < 5; ++Kind) {
    TextOpts T;
    if (Kind == 1) {
      T.Transposed = true;
      T.RefCorner = 3;
      T.CombOp = 2;
    }
    if (Kind >= 2 && Kind <= 3) {
      T.Refine = true;
      T.RTemplate = Kind - 2;
    }
    const std::vector<Instance> Inst = MakeInstances(Syms, 20, W, H, 30 + uint64_t(Kind), T.Refine);
    const Bytes Dict = Kind == 4 ? SymbolDictHuffman(Syms) : SymbolDictArith(Syms, 2, {0, N});
    const char* Names[] = {"symbols and text", "transposed XOR text", "refined text, template 0",
                           "refined text, template 1", "Huffman symbols, arithmetic text"};
    Cases.push_back(
        {Names[Kind],
         Cat({Info, Segment(1, 0, 1, {}, Dict),
              Segment(2, 6, 1, {1}, TextRegionArith(Syms, Inst, W, H, 0, 0, T)), EndOfPage()}),
         {},
         DrawText(Syms, Inst, W, H, T),
         true,
         true});
  }
  // The dictionary among the global segments.
  {
    const std::vector<Instance> Inst = MakeInstances(Syms, 15, W, H, 41, false);
    Cases.push_back(
        {"global dictionary",
         Cat({Info, Segment(2, 6, 1, {1}, TextRegionArith(Syms, Inst, W, H, 0, 0, TextOpts{})),
              EndOfPage()}),
         Segment(1, 0, 0, {}, SymbolDictArith(Syms, 0, {0, N})),
         DrawText(Syms, Inst, W, H, TextOpts{}), true, true});
  }
  // Two global segments numbered 1: the later one (other symbols of the same count)
  // replaces the earlier, so the text is drawn with its symbols.
  {
    const std::vector<Bitmap> Other = MakeSymbols(N, 5);
    const std::vector<Instance> Inst = MakeInstances(Other, 15, W, H, 42, false);
    Cases.push_back(
        {"duplicate global segment",
         Cat({Info, Segment(2, 6, 1, {1}, TextRegionArith(Other, Inst, W, H, 0, 0, TextOpts{})),
              EndOfPage()}),
         Cat({Segment(1, 0, 0, {}, SymbolDictArith(Syms, 0, {0, N})),
              Segment(1, 0, 0, {}, SymbolDictArith(Other, 0, {0, N}))}),
         DrawText(Other, Inst, W, H, TextOpts{}), true, false});
  }
  // A pattern dictionary and a halftone region over a rotated grid.
  {
    std::vector<Bitmap> Pats;
    for (int K = 0; K <= 16; K += 4) {
      Bitmap B(4, 4);
      for (int I = 0; I < K; ++I) B.Set(I % 4, I / 4, 1);
      Pats.push_back(B);
    }
    Rng R(9);
    std::vector<std::vector<int>> Gray(20, std::vector<int>(26));
    for (auto& Row : Gray)
      for (int& V : Row) V = R.Range(0, int(Pats.size()) - 1);
    HalftoneOpts O;
    O.Template = 1;
    O.GX = 8 * 256;
    O.GY = -4 * 256;
    O.RX = 3 * 256;
    O.RY = 1 * 256;
    Cases.push_back({"halftone",
                     Cat({Info, Segment(1, 16, 1, {}, PatternDict(Pats, 1)),
                          Segment(2, 22, 1, {1}, HalftoneRegion(Gray, int(Pats.size()), W, H, O)),
                          EndOfPage()}),
                     {},
                     Bitmap(W, H),
                     false,
                     true});
  }
  // A generic refinement region refining the intermediate region it refers to (checked
  // against the coded picture: jbig2dec reads this form differently).
  {
    const int RW = 50, RH = 40, PX = 7, PY = 5;
    const Bitmap Base = MakePicture(RW, RH, 12, 8, 0);
    Bitmap Target = Base;
    Rng R(13);
    for (int I = 0; I < 50; ++I)
      Target.Set(R.Range(0, RW - 1), R.Range(0, RH - 1), int(R.Next() & 1));
    GenericOpts G;
    G.Nominal();
    RefineOpts RO;
    Bytes Rd = RegionInfo(RW, RH, PX, PY, 0);
    Rd.push_back(0);  // template 0, no TPGRON
    for (int I = 0; I < 2; ++I) {
      Rd.push_back(uint8_t(int8_t(RO.ATX[I])));
      Rd.push_back(uint8_t(int8_t(RO.ATY[I])));
    }
    MQEncoder E;
    Contexts Cx(8192);
    EncodeRefinement(E, Cx, Target, Base, RO);
    const Bytes Coded = E.Finish();
    Rd.insert(Rd.end(), Coded.begin(), Coded.end());
    Bitmap Expected(W, H);
    for (int Y = 0; Y < RH; ++Y)
      for (int X = 0; X < RW; ++X) Expected.Set(X + PX, Y + PY, Target.Get(X, Y));
    Cases.push_back({"refinement region",
                     Cat({Info, Segment(1, 36, 1, {}, GenericRegionData(Base, PX, PY, 0, G)),
                          Segment(2, 42, 1, {1}, Rd), EndOfPage()}),
                     {},
                     Expected,
                     true,
                     false});
  }
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectDecodes(C.Page, C.Globals.empty() ? nullptr : &C.Globals, W, H,
                  C.HasExpected ? &C.Expected : nullptr, C.Jbig2dec);
  }
}

TEST(ConvJBIG2Decoder, SymbolIdsAndGrayValuesOutOfRangeFailTheRegion) {
  // A text region naming symbol 6 of a dictionary of 5 (ids are coded in three bits), and a
  // halftone of three patterns whose gray values (two bits) reach 3: an error, never a read
  // past a list.
  const int W = 40, H = 30;
  const std::vector<Bitmap> Syms = MakeSymbols(5, 6);
  std::vector<Bitmap> Many = Syms;
  for (int I = 0; I < 3; ++I) Many.push_back(Syms[0]);
  std::vector<Instance> Inst = MakeInstances(Syms, 5, W, H, 3, false);
  Inst[2].Id = 6;
  const Bytes Text = Cat(
      {Segment(0, 48, 1, {}, PageInfo(W, H)),
       Segment(1, 0, 1, {}, SymbolDictArith(Syms, 0, {0, 5})),
       Segment(2, 6, 1, {1}, TextRegionArith(Many, Inst, W, H, 0, 0, TextOpts{})), EndOfPage()});
  std::vector<Bitmap> Pats(3, Bitmap(4, 4));
  std::vector<std::vector<int>> Gray(6, std::vector<int>(8, 3));
  HalftoneOpts O;
  O.RX = 4 * 256;
  const Bytes Halftone =
      Cat({Segment(0, 48, 1, {}, PageInfo(W, H)), Segment(1, 16, 1, {}, PatternDict(Pats, 0)),
           Segment(2, 22, 1, {1}, HalftoneRegion(Gray, 4, W, H, O)), EndOfPage()});
  for (const Bytes* Page : {&Text, &Halftone}) {
    vellumo::kvconv::TkvJBIG2Decoder D(*Page, false, nullptr);
    D.SetExpectedSize(W, H);
    bool Raised = false;
    size_t Count = 0;
    try {
      while (D.GetChar() >= 0) ++Count;
    } catch (const vellumo::Exception&) {
      Raised = true;
    }
    EXPECT_TRUE(Raised) << "the fault is reported";
    EXPECT_LE(Count, size_t(5 * H));
    EXPECT_EQ(D.GetChar(), -1);
  }
}

TEST(ConvJBIG2Decoder, StripedPageOfUnknownHeight) {
  // Three stripes of 32 rows, each a region at its own y and an end of stripe; the
  // page's height (0xFFFFFFFF: unknown) follows from the last stripe.
  ASSERT_TRUE(HaveTool("jbig2dec"));
  const int W = 90, H = 96;
  const Bitmap Pic = MakePicture(W, H, 77);
  GenericOpts O;
  O.Template = 1;
  O.Nominal();
  Bytes Page = Segment(0, 48, 1, {}, PageInfo(W, 0xFFFFFFFFu, 0, 0, true, 0x8000 | 32));
  uint32_t Number = 1;
  for (int Y = 0; Y < H; Y += 32) {
    const Bytes Region = GenericRegionData(Pic.Crop(0, Y, W, 32), 0, uint32_t(Y), 0, O);
    Bytes End;
    Put32(End, uint32_t(Y + 31));
    Page = Cat({Page, Segment(Number, 38, 1, {}, Region), Segment(Number + 1, 50, 1, {}, End)});
    Number += 2;
  }
  Page = Cat({Page, EndOfPage()});
  vellumo::kvconv::TkvJBIG2Decoder D(Page, false, nullptr);
  const std::vector<int32_t> Ours = ReadAll(D);
  vellumo::TkvJBIG2Decoder Kit(Page, nullptr, false);
  std::vector<int32_t> Theirs;
  for (int32_t B = Kit.GetChar(); B >= 0; B = Kit.GetChar()) Theirs.push_back(B);
  EXPECT_EQ(Ours, Theirs);
  Decoded Plain;
  Plain.W = int(D.GetWidth());
  Plain.H = int(D.GetHeight());
  for (int32_t B : Ours) Plain.Rows.push_back(uint8_t(255 - B));
  EXPECT_TRUE(SameImage(Plain, W, H, Pic.Packed()));
  const Pbm Ref = ReferenceDecode(Page);
  ASSERT_GE(Ref.W, 0) << "jbig2dec failed";
  EXPECT_TRUE(SameImage(Plain, Ref.W, Ref.H, Ref.Rows));
}

TEST(ConvJBIG2Decoder, HostileStreamsEndCleanly) {
  // A page of 0xFFFFFFFF rows with no height known, and damaged generic regions: a clean
  // error or -1, never a page beyond the image's size.
  const Bytes Huge = Cat({Segment(0, 48, 1, {}, PageInfo(64, 0xFFFFFFFFu)), EndOfPage()});
  vellumo::kvconv::TkvJBIG2Decoder D(Huge, false, nullptr);
  D.SetExpectedSize(64, 0);
  int32_t First = -1;
  try {
    First = D.GetChar();
  } catch (const vellumo::Exception&) {
    First = -1;
  }
  EXPECT_EQ(First, -1);
  EXPECT_EQ(D.GetChar(), -1);  // reported once, then nothing
  EXPECT_EQ(D.LookChar(), -1);

  const Bitmap Pic = MakePicture(40, 30, 5);
  GenericOpts O;
  O.Template = 0;
  O.Nominal();
  const Bytes Page = Cat({Segment(0, 48, 1, {}, PageInfo(40, 30)),
                          Segment(1, 38, 1, {}, GenericRegionData(Pic, 0, 0, 0, O)), EndOfPage()});
  for (size_t Cut = 0; Cut < Page.size(); Cut += 7) {
    Bytes B(Page.begin(), Page.begin() + long(Cut));
    if (Cut > 20) B[Cut / 2] ^= 0xA5;
    vellumo::kvconv::TkvJBIG2Decoder E(B, false, nullptr);
    E.SetExpectedSize(40, 30);
    size_t Count = 0;
    try {
      while (E.GetChar() >= 0) ++Count;
    } catch (const vellumo::Exception&) {
    }
    EXPECT_LE(Count, size_t(5 * 30));
  }
}

}  // namespace
