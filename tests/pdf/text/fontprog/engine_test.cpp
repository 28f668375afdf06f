// The engine's probe, its ownership of handlers and streams, the drawing list,
// the text helpers and the byte readers.
#include <gtest/gtest.h>

#include "FontBuilders.h"
#include "FontOracle.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/text/fontprog/kvCFFHandler.h"
#include "pdf/text/fontprog/kvCIDFontHandler.h"
#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvFontReaders.h"
#include "pdf/text/fontprog/kvOTFHandler.h"
#include "pdf/text/fontprog/kvTTFHandler.h"
#include "pdf/text/fontprog/kvType1PFBHandler.h"

using namespace vellumo;
using namespace vellumo::fontbuild;

namespace {

// A one-glyph CFF font (name "Probe"); with ACID a CID-keyed one (ROS, FDArray, FDSelect).
TBytes SmallCff(bool ACID) {
  // Charstrings: .notdef and a square.
  TBytes NotDef = {14};
  TBytes Square;
  for (int V : {0, 0}) CffInt(Square, V);
  Square.push_back(21);
  for (int V : {100, 0, 0, 100, -100}) CffInt(Square, V);
  Square.push_back(7);  // vlineto alternating: hlineto form below
  Square.back() = 6;
  Square.push_back(14);
  const TBytes Name = CffIndex({Str("Probe")});
  const TBytes Strings = CffIndex({Str("Probe-Glyph")});
  const TBytes GSubrs = CffIndex({});
  const TBytes CharStrings = CffIndex({NotDef, Square});
  TBytes Private;  // empty Private DICT
  // Top DICT with fixed-size offsets, filled in once the layout is known.
  auto Top = [&](int CsOff, int CharsetOff, int PrivOff, int FdArrayOff, int FdSelectOff) {
    TBytes T;
    if (ACID) {
      CffInt(T, 391);
      CffInt(T, 391);
      CffInt(T, 0);
      T.push_back(12);
      T.push_back(30);  // ROS
    }
    CffInt5(T, CharsetOff);
    T.push_back(15);
    CffInt5(T, CsOff);
    T.push_back(17);
    if (ACID) {
      CffInt5(T, FdArrayOff);
      T.push_back(12);
      T.push_back(36);
      CffInt5(T, FdSelectOff);
      T.push_back(12);
      T.push_back(37);
    } else {
      CffInt5(T, 0);
      CffInt5(T, PrivOff);
      T.push_back(18);
    }
    return T;
  };
  const size_t TopLen = CffIndex({Top(0, 0, 0, 0, 0)}).size();
  const size_t Head = 4 + Name.size() + TopLen + Strings.size() + GSubrs.size();
  const size_t CsOff = Head;
  const size_t CharsetOff = CsOff + CharStrings.size();
  TBytes Charset = {0};
  U16(Charset, ACID ? 5000 : 391);  // glyph 1: CID 5000, or the font's own string
  const size_t PrivOff = CharsetOff + Charset.size();
  TBytes FdPrivate;  // the Font DICT's Private DICT: empty
  TBytes FontDict;
  CffInt5(FontDict, 0);
  CffInt5(FontDict, static_cast<int>(PrivOff));
  FontDict.push_back(18);
  const TBytes FdArray = CffIndex({FontDict});
  const size_t FdArrayOff = PrivOff;
  const size_t FdSelectOff = FdArrayOff + FdArray.size();
  TBytes FdSelect = {0, 0, 0};
  TBytes B = {1, 0, 4, 4};
  Append(B, Name);
  Append(B, CffIndex({Top(int(CsOff), int(CharsetOff), int(PrivOff), int(FdArrayOff),
                          int(FdSelectOff))}));
  Append(B, Strings);
  Append(B, GSubrs);
  Append(B, CharStrings);
  Append(B, Charset);
  if (ACID) {
    Append(B, FdArray);
    Append(B, FdSelect);
  }
  return B;
}

TBytes SmallTrueType() {
  return TrueTypeFont({TBytes(), SimpleGlyph({{{0, 0, true}, {100, 0, true}, {0, 100, true}}})});
}

// A minimal Type 1 program: clear text, then an eexec part holding one
// charstring, binary or as PFB segments.
TBytes SmallType1(bool APfb, const std::string& AFirstLine = "%!PS-AdobeFont-1.0: Small 001.000") {
  const std::string Clear =
      AFirstLine +
      "\n/FontName /Small def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
      "/Encoding StandardEncoding def\ncurrentfile eexec\n";
  // Charstring "0 500 hsbw 0 0 rmoveto 100 0 rlineto endchar", 4 random bytes first.
  TBytes Cs = {0, 0, 0, 0};
  for (int V : {0, 500}) CffInt(Cs, V);
  Cs.push_back(13);
  for (int V : {0, 0}) CffInt(Cs, V);
  Cs.push_back(21);
  for (int V : {100, 0}) CffInt(Cs, V);
  Cs.push_back(5);
  Cs.push_back(14);
  TBytes EncCs = Cs;
  uint32_t R = 4330;
  for (auto& B : EncCs) {
    const uint8_t C = static_cast<uint8_t>(B ^ (R >> 8));
    R = ((C + R) * 52845u + 22719u) & 0xFFFF;
    B = C;
  }
  TBytes Private = Str(
      "    dup /Private 8 dict dup begin /lenIV 4 def\n2 index /CharStrings 1 dict dup begin\n/A " +
      std::to_string(EncCs.size()) + " RD ");
  Append(Private, EncCs);
  Append(Private, Str(" ND\nend\nmark currentfile closefile\n"));
  TBytes Enc = Private;
  R = 55665;
  for (auto& B : Enc) {
    const uint8_t C = static_cast<uint8_t>(B ^ (R >> 8));
    R = ((C + R) * 52845u + 22719u) & 0xFFFF;
    B = C;
  }
  TBytes Out;
  if (!APfb) {
    Out = Str(Clear);
    Append(Out, Enc);
    return Out;
  }
  auto Segment = [&](uint8_t Type, const TBytes& Data) {
    Out.push_back(0x80);
    Out.push_back(Type);
    for (int K = 0; K < 4; ++K) Out.push_back(static_cast<uint8_t>(Data.size() >> (8 * K)));
    Append(Out, Data);
  };
  Segment(1, Str(Clear));
  Segment(2, Enc);
  Out.push_back(0x80);
  Out.push_back(3);
  return Out;
}

}  // namespace

TEST(FontEngine, ProbeTable) {
  TBytes TrueTag = SmallTrueType();
  std::copy_n("true", 4, TrueTag.begin());
  TBytes Otto =
      Sfnt(0x4F54544F, {{"head", Head(1000, 1)}, {"maxp", Maxp(1)}, {"CFF ", SmallCff(false)}});
  struct TCase {
    const char* What;
    TBytes Program;
    const char* Handler;
  } Cases[] = {
      {"OTTO", Otto, "otf"},
      {"0x00010000", SmallTrueType(), "ttf"},
      {"true", TrueTag, "ttf"},
      {"PFB 0x80 0x01", SmallType1(true), "t1"},
      {"%!PS-AdobeFont", SmallType1(false), "t1"},
      {"%!FontType1", SmallType1(false, "%!FontType1-1.0: Small"), "t1"},
      {"CFF header", SmallCff(false), "cff"},
      {"CFF with ROS", SmallCff(true), "cid"},
      {"%!PS-Adobe-3.0 Resource-FontSet declined as Type 1",
       SmallType1(false, "%!PS-Adobe-3.0 Resource-FontSet"), ""},
      {"junk", Str("this is not a font program at all, only words"), ""},
      {"empty", TBytes(), ""},
      {"CFF version 2",
       [] {
         auto B = SmallCff(false);
         B[0] = 2;
         return B;
       }(),
       ""},
      {"CFF hdrSize 3",
       [] {
         auto B = SmallCff(false);
         B[2] = 3;
         return B;
       }(),
       ""},
      {"CFF offSize 5",
       [] {
         auto B = SmallCff(false);
         B[3] = 5;
         return B;
       }(),
       ""},
      {"sfnt without key tables", Sfnt(0x10000, {{"OS/2", TBytes(8)}}), ""},
  };
  for (const auto& C : Cases) {
    TkvFontEngine E;
    TkvBaseFontHandler* H = E.CreateFontFromBytes(C.Program);
    const std::string Kind = !H                                     ? ""
                             : dynamic_cast<TkvOTFHandler*>(H)      ? "otf"
                             : dynamic_cast<TkvTTFHandler*>(H)      ? "ttf"
                             : dynamic_cast<TkvType1PFBHandler*>(H) ? "t1"
                             : dynamic_cast<TkvType1CFFHandler*>(H) ? "cff"
                             : dynamic_cast<TkvCIDFontHandler*>(H)  ? "cid"
                                                                    : "?";
    EXPECT_EQ(Kind, C.Handler) << C.What;
    EXPECT_EQ(E.HandlerCount(), H ? 1 : 0) << C.What;
  }
}

TEST(FontEngine, AcceptedProgramsGiveOutlines) {
  TkvFontEngine E;
  // The OpenType program's outlines come from its CFF table; its font type reads TrueType.
  auto* Otf = E.CreateFontFromBytes(
      Sfnt(0x4F54544F, {{"head", Head(1000, 1)}, {"maxp", Maxp(2)}, {"CFF ", SmallCff(false)}}));
  ASSERT_NE(Otf, nullptr);
  EXPECT_EQ(Otf->GetFontType(), ftTrueType);
  const TkvGlyphDrawingData* D =
      Otf->GetOutlineForGlyphName("Probe-Glyph", 1000, 72, TkvFontEncoding::None);
  ASSERT_NE(D, nullptr);
  double X0, Y0, X1, Y1;
  ASSERT_TRUE(GetGlyphDrawingBounds(*D, X0, Y0, X1, Y1));
  EXPECT_DOUBLE_EQ(X1, 100);
  EXPECT_DOUBLE_EQ(Y0, -100);
  // An OTTO program without a CFF table: accepted, no outlines.
  auto* Bare =
      E.CreateFontFromBytes(Sfnt(0x4F54544F, {{"head", Head(1000, 1)}, {"maxp", Maxp(1)}}));
  ASSERT_NE(Bare, nullptr);
  EXPECT_EQ(Bare->GetOutlineForGlyphID(1, 50, 72, TkvFontEncoding::None), nullptr);
  // Type 1, binary and PFB: the charstring's line.
  for (bool Pfb : {false, true}) {
    auto* T1 = E.CreateFontFromBytes(SmallType1(Pfb));
    ASSERT_NE(T1, nullptr);
    const TkvGlyphDrawingData* A = T1->GetOutlineForCharCode('A', 1000, 72, TkvFontEncoding::None);
    ASSERT_NE(A, nullptr);
    ASSERT_TRUE(GetGlyphDrawingBounds(*A, X0, Y0, X1, Y1)) << Pfb;
    EXPECT_DOUBLE_EQ(X1, 100);
    EXPECT_EQ(T1->GetOutlineForGlyphName("", 50, 72, TkvFontEncoding::None), nullptr);
    EXPECT_EQ(T1->GetOutlineForGlyphName("B", 50, 72, TkvFontEncoding::None)->Count(), 0);
  }
  // CID-keyed: CID 5000 (beyond the string INDEX) finds its glyph; an unknown CID none.
  auto* Cid = E.CreateFontFromBytes(SmallCff(true));
  ASSERT_NE(Cid, nullptr);
  EXPECT_EQ(Cid->GetFontType(), ftType1);
  EXPECT_NE(Cid->GetOutlineForGlyphID(5000, 1000, 72, TkvFontEncoding::None), nullptr);
  EXPECT_EQ(Cid->GetOutlineForGlyphID(5001, 1000, 72, TkvFontEncoding::None), nullptr);
  const auto Props = Cid->GetAllProperties();
  EXPECT_EQ(Props.size(), 3u);
  EXPECT_EQ(Props.at("Glyph Count"), "2");
  EXPECT_EQ(E.HandlerCount(), 5);
}

TEST(FontEngine, CffOutlinesAreCachedPerSizeAndResolution) {
  TkvFontEngine E;
  TkvBaseFontHandler* H = E.CreateFontFromBytes(SmallCff(false));
  ASSERT_NE(H, nullptr);
  auto Right = [&](float Size, int Dpi) {
    const TkvGlyphDrawingData* D = H->GetOutlineForGlyphID(1, Size, Dpi, TkvFontEncoding::None);
    double X0, Y0, X1, Y1;
    return D && GetGlyphDrawingBounds(*D, X0, Y0, X1, Y1) ? X1 : -1.0;
  };
  const TkvGlyphDrawingData* At72 = H->GetOutlineForGlyphID(1, 50, 72, TkvFontEncoding::None);
  EXPECT_EQ(H->GetOutlineForGlyphID(1, 50, 72, TkvFontEncoding::None), At72);
  EXPECT_NE(H->GetOutlineForGlyphID(1, 50, 144, TkvFontEncoding::None), At72);
  // The scale is computed in floating point: below 72 dpi and at fractional sizes too.
  EXPECT_DOUBLE_EQ(Right(50, 72), 5);
  EXPECT_DOUBLE_EQ(Right(50, 144), 10);
  EXPECT_DOUBLE_EQ(Right(50, 36), 2.5);
  EXPECT_DOUBLE_EQ(Right(10.5f, 72), 1.05);
}

TEST(FontEngine, StreamsAndFilesBelongWhereTheySay) {
  // From a kit stream: the stream stays the caller's; the bytes are the handler's.
  auto* Mem = new TMemoryStream(SmallTrueType());
  auto* Kit = new TkvMemoryStream(Mem, 0, 0, false, true);
  TkvFontEngine E;
  TkvBaseFontHandler* H = E.CreateFontFromStream(Kit);
  ASSERT_NE(H, nullptr);
  EXPECT_FALSE(H->GetFreeStream());
  EXPECT_EQ(Kit->RefCount(), 1);
  TkvStream* S = Kit;
  ReleaseStream(S);
  EXPECT_NE(H->GetOutlineForGlyphID(1, 50, 72, TkvFontEncoding::None), nullptr);
  // From a file: the handler holds the mapped file itself, no stream; the file
  // may go away once it is open (the mapping keeps it).
  const std::string Path = testsupport::ProcessTempPath("probe.ttf");
  testsupport::WriteFileBytes(Path, SmallTrueType());
  TkvBaseFontHandler* F = E.CreateFontFromFile(Path);
  ASSERT_NE(F, nullptr);
  EXPECT_FALSE(F->GetFreeStream());
  EXPECT_EQ(F->GetStream(), nullptr);
  std::remove(Path.c_str());
  EXPECT_NE(F->GetOutlineForGlyphID(1, 50, 72, TkvFontEncoding::None), nullptr);
  // Junk from a file: nothing, and nothing kept.
  testsupport::WriteFileBytes(Path, Str("junk"));
  EXPECT_EQ(E.CreateFontFromFile(Path), nullptr);
  EXPECT_EQ(E.HandlerCount(), 2);
  EXPECT_THROW(E.CreateFontFromFile(Path + ".missing"), EStreamError);
}

TEST(FontEngine, DrawingListsCopyTheirInstructions) {
  auto A = std::make_unique<TkvGlyphDrawingData>();
  TkvGlyphDrawingInstruction I;
  I.Command = otLineTo;
  I.Arguments[2] = 5;
  EXPECT_EQ(A->Add(I), 0);
  TkvGlyphDrawingData B;
  B.Add(*A);
  A.reset();
  ASSERT_EQ(B.Count(), 1);
  EXPECT_EQ(B.GetInstruction(0).Command, otLineTo);
  EXPECT_EQ(B.GetInstruction(0).Arguments[2], 5);
  // Bounds reach the extremes of a curve, not only its points.
  TkvGlyphDrawingData C;
  TkvGlyphDrawingInstruction Q;
  Q.Command = otCurveTo;
  double P[8] = {0, 0, 0, -100, 100, -100, 100, 0};
  std::copy(P, P + 8, Q.Arguments);
  C.Add(Q);
  double X0, Y0, X1, Y1;
  ASSERT_TRUE(GetGlyphDrawingBounds(C, X0, Y0, X1, Y1));
  EXPECT_NEAR(Y0, -75, 1e-9);
  EXPECT_FALSE(GetGlyphDrawingBounds(TkvGlyphDrawingData(), X0, Y0, X1, Y1));
}

TEST(FontEngine, DrawingListsKeepEveryInstructionInTheirCompactForm) {
  // Instructions as a consumer sees them (device units); segments that begin at
  // the pen store only their new points, the others keep their start point.
  auto I = [](TkvGlyphDrawingCommand C, std::initializer_list<double> A) {
    TkvGlyphDrawingInstruction R;
    R.Command = C;
    std::copy(A.begin(), A.end(), R.Arguments);
    return R;
  };
  const std::vector<TkvGlyphDrawingInstruction> In = {
      I(otMoveTo, {10, -20}),
      I(otLineTo, {10, -20, 30, -20}),                     // from the pen
      I(otCurveTo, {30, -20, 40, -30, 50, -30, 60, -20}),  // from the pen
      I(otClosePath, {60, -20, 10, -20}),                  // pen back to the figure start
      I(otLineTo, {5, 5, 6, 7}),                           // a segment away from the pen
      I(otClosePath, {8, 9, 8, 9}),                        // a figure opened by closepath
      I(otLineTo, {8, 9, 1, 2}),
      I(otClosePath, {3, 4, 5, 6}),  // any two points
      I(otTransform, {0.5, 0.25, -0.25, 0.5, 7, -3}),
      I(otCurveTo, {1, 1, 2, 2, 3, 3, 4, 4}),
      I(otAddShape, {}),
  };
  TkvGlyphDrawingData D;
  for (const auto& X : In) D.Add(X);
  ASSERT_EQ(D.Count(), int32_t(In.size()));
  // 11 opcodes; points: 2 + 2 + 6 + 0 + 4 + 2 + 2 + 4 + 12 + 8 + 0.
  EXPECT_EQ(D.Ops().size(), In.size());
  EXPECT_EQ(D.PointCount(), 42u);
  auto Same = [&](const TkvGlyphDrawingInstruction& A, size_t K) {
    EXPECT_EQ(A.Command, In[K].Command) << K;
    for (int J = 0; J < 8; ++J) EXPECT_EQ(A.Arguments[J], In[K].Arguments[J]) << K << " " << J;
  };
  size_t K = 0;
  for (const auto& X : D.Items()) Same(X, K++);
  EXPECT_EQ(K, In.size());
  // Indexed reading in any order, also backwards.
  for (int J = D.Count() - 1; J >= 0; --J) Same(D[J], size_t(J));
  Same(D.GetInstruction(4), 4);
  EXPECT_THROW(D.GetInstruction(D.Count()), std::out_of_range);
  // Appended to a list at another scale whose pen is elsewhere: read the same.
  TkvGlyphDrawingData E;
  E.SetScale(0.5);
  E.MoveTo(100, 100);
  E.Add(D);
  ASSERT_EQ(E.Count(), D.Count() + 1);
  for (int J = 0; J < D.Count(); ++J) Same(E[J + 1], size_t(J));
  // A stored form whose points run short is cut at the first instruction
  // they cannot serve, as is one with an unknown opcode.
  const uint8_t Ops[] = {TkvGlyphDrawingData::opMoveTo, TkvGlyphDrawingData::opLineTo,
                         TkvGlyphDrawingData::opCurveTo, 200};
  const float Pts[] = {1, 2, 3, 4, 5, 6};
  TkvGlyphDrawingData F;
  F.Assign(Ops, 4, Pts, 6, 2);
  ASSERT_EQ(F.Count(), 2);
  EXPECT_EQ(F[1].Arguments[0], 2);
  EXPECT_EQ(F[1].Arguments[3], -8);
  // Kept points that are whole or half units within 16 bits are packed as
  // 16-bit integers and read the same; others stay floats.
  EXPECT_TRUE(F.Packed());
  EXPECT_EQ(F.StoredBytes(), 2 + 4 * sizeof(int16_t));
  const struct {
    float Value;
    bool Packed;
  } Packing[] = {{-32768, true},     {32767, true},  {32768, false}, {0.5f, true},
                 {-16384.5f, false}, {0.25f, false}, {1e-30f, false}};
  for (const auto& C : Packing) {
    const float Line[] = {0, 0, C.Value, 1};
    TkvGlyphDrawingData G;
    G.Assign(Ops, 2, Line, 4, 3);
    EXPECT_EQ(G.Packed(), C.Packed) << C.Value;
    EXPECT_EQ(G[1].Arguments[2], double(C.Value) * 3) << C.Value;
    // Built on further, a packed list turns back to floats and keeps its points.
    G.LineTo(7, 7);
    EXPECT_FALSE(G.Packed());
    EXPECT_EQ(G[1].Arguments[2], double(C.Value) * 3) << C.Value;
    EXPECT_EQ(G[2].Arguments[0], double(C.Value) * 3) << "the pen after a packed copy";
  }
  const uint8_t Unknown[] = {TkvGlyphDrawingData::opMoveTo, 200, TkvGlyphDrawingData::opLineTo};
  F.Assign(Unknown, 3, Pts, 6, 1);
  EXPECT_EQ(F.Count(), 1);
}

TEST(FontEngine, TextHelpers) {
  auto Lines = [](const std::string& Text) {
    auto* Kit =
        new TkvMemoryStream(new TMemoryStream(TBytes(Text.begin(), Text.end())), 0, 0, false, true);
    std::vector<std::string> R;
    for (int K = 0; K < 3; ++K) R.push_back(ReadStreamLine(Kit));
    TkvStream* S = Kit;
    ReleaseStream(S);
    return R;
  };
  EXPECT_EQ(Lines("A\rB"), (std::vector<std::string>{"A", "B", ""}));
  EXPECT_EQ(Lines("A\r\nB"), (std::vector<std::string>{"A", "B", ""}));
  TMemoryStream M(TBytes{'A', '\r', '\n', 'B'});
  TkvBinaryReader R(&M);
  EXPECT_EQ(ReadReaderLine(R), "A\r");
  EXPECT_EQ(ReadReaderLine(R), "\n");
  EXPECT_EQ(ReadReaderLine(R), "B");
  EXPECT_TRUE(ReaderAtEnd(R));
  EXPECT_EQ(IntToBase(255, 16), "FF");
  EXPECT_EQ(IntToBase(0, 8), "0");
  EXPECT_EQ(OctalToInt("17"), 15);
  EXPECT_THROW(OctalToInt("1x"), EConvertError);
  EXPECT_EQ(DigitToChar(10), 'A');
  EXPECT_EQ(DigitToChar(40), '?');
}

TEST(FontEngine, ByteArrayReaderReadsToTheEndAndNoFurther) {
  auto Reader = [](TBytes B) {
    return TkvByteArrayReader(std::make_shared<const TBytes>(std::move(B)));
  };
  auto One = Reader({1});
  EXPECT_EQ(One.ReadUnsignedShort(), 255);  // 1 * 256 + (-1)
  EXPECT_EQ(One.GetFilePointer(), 1);
  auto Short = Reader({0, 1});
  EXPECT_EQ(Short.ReadOffset(3), -1);
  auto Lines = Reader(Str("A\r\nB"));
  EXPECT_EQ(Lines.ReadLine(), "A");
  EXPECT_EQ(Lines.ReadLine(), "B");
  EXPECT_EQ(Lines.ReadLine(), "");
  EXPECT_FALSE(Lines.HasRemaining());
  auto Cr = Reader(Str("A\rB"));
  EXPECT_EQ(Cr.ReadLine(), "A");
  EXPECT_EQ(Cr.ReadLine(), "B");
  auto Five = Reader({1, 2, 3, 4, 5});
  Five.Seek(2);
  EXPECT_EQ(Five.SkipBytes(10), 0);
  EXPECT_EQ(Five.GetFilePointer(), 5);
  Five.Seek(2);
  EXPECT_EQ(Five.ReadFully(), (TBytes{3, 4, 5}));
  // A block read honours its offset and stops at the end of the data.
  Five.Seek(3);
  TBytes Buf(6, 9);
  EXPECT_EQ(Five.Read(Buf, 2, 4), 2);
  EXPECT_EQ(Buf, (TBytes{9, 9, 4, 5, 9, 9}));
  EXPECT_EQ(Reader({0, 0, 0, 1, 0, 0, 0, 2}).ReadLong(), (int64_t(1) << 32) + 2);
  EXPECT_EQ(Reader({0xFF, 0xFF, 0xFF, 0xFE}).ReadInt(), -2);
}

TEST(FontEngine, BinaryReaderRaisesOnShortReads) {
  TMemoryStream M(TBytes{5, 'H', 'e', 'l', 'l', 'o', 1, 2, 3});
  TkvBinaryReader R(&M);
  EXPECT_EQ(R.ReadString(), "Hello");
  EXPECT_EQ(R.ReadCardinal(), 0u);  // three bytes left: nothing read
  EXPECT_EQ(M.GetPosition(), 6);
  EXPECT_EQ(R.ReadWord(), 0x0201);
  EXPECT_THROW(R.ReadInteger(), EReadError);
  TMemoryStream Bad(TBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  TkvBinaryReader B(&Bad);
  EXPECT_THROW(B.ReadString(), Exception);
  EXPECT_THROW(TkvBinaryReader(nullptr), Exception);
}
