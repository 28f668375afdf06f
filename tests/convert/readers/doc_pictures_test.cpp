// Pictures, drawings and text boxes of Word 97-2003 files: the OfficeArt and picture
// readers on hand-made records (sound and hostile), and LibreOffice's .doc files with an
// inline picture, a floating picture and a text box through the reader and Word to PDF.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvDOCDrawings.h"
#include "convert/readers/doc/kvDOCParser.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_mini_file.h"
#include "convert/readers/doc_peer.h"
#include "convert/readers/resource_bounds.h"
#include "platform/rtl/SharedBytesStream.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// ---------------------------------------------------------------- record builders

using testdoc::Append16;
using testdoc::Append32;
// An OfficeArt record, a container's version on all but empty bodies and option tables;
// Len overrides the body's true length when given.
std::string Rec(uint16_t Type, int32_t Instance, const std::string& Body, int64_t Len = -1) {
  return testdoc::OfficeArtRecord(Type, uint32_t(Instance), Body,
                                  Body.empty() || Type == 0xF00B ? 3 : 0xF, Len);
}
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png-bytes";
// A raster picture record with one id and the tag byte.
std::string PngBlip(const std::string& Data = kPng) {
  return Rec(0xF01E, 0x6E0, std::string(17, 'u') + Data);
}
// A metafile picture record with one id: the metafile header, then the data.
std::string EmfBlip(const std::string& Metafile, bool Compressed, uint32_t ClaimedSize = 0) {
  const std::string Data = Compressed ? testdoc::Deflated(Metafile) : Metafile;
  std::string H(16, 'u');
  Append32(H, ClaimedSize ? ClaimedSize : uint32_t(Metafile.size()));
  H += std::string(24, '\0');  // bounds and size
  Append32(H, uint32_t(Data.size()));
  H += char(Compressed ? 0 : 0xFE);
  H += char(0xFE);
  return Rec(0xF01A, 0x3D4, H + Data);
}
// A picture store entry pointing at FoDelay in the "WordDocument" stream.
std::string StoreEntry(uint32_t Size, uint32_t FoDelay, const std::string& Embedded = "") {
  std::string B(2, '\x06');
  B += std::string(16, 'u');
  Append16(B, 0xFF);
  Append32(B, Size);
  Append32(B, 1);
  Append32(B, FoDelay);
  B += std::string(4, '\0');
  return Rec(0xF007, 6, B + Embedded);
}
std::string Prop(uint16_t Id, uint32_t V) {
  std::string S;
  Append16(S, Id);
  Append32(S, V);
  return S;
}
std::string Options(const std::vector<std::string>& Props, const std::string& Complex = "") {
  std::string B;
  for (const std::string& P : Props) B += P;
  return Rec(0xF00B, int32_t(Props.size()), B + Complex);
}
std::string ShapeRec(uint32_t Spid, const std::string& Opt) {
  std::string Sp;
  Append32(Sp, Spid);
  Append32(Sp, 0);
  return Rec(0xF004, 0, Rec(0xF00A, 1, Sp) + Opt);
}

// The drawing data of a table stream: the group container (with its store), then one
// main-document drawing.
std::string DrawingData(const std::string& Store, const std::string& Shapes) {
  return Rec(0xF000, 0, Store) + std::string(1, '\0') + Rec(0xF002, 0, Shapes);
}

TkvDOCDrawings ReadDrawings(const std::string& Table, const std::string& Word) {
  TkvDOCDrawings D;
  D.ReadDrawingGroup(Table, "1Table", 0, uint32_t(Table.size()), Word);
  return D;
}

// ---------------------------------------------------------------- pictures

TEST(DocPicturesTest, PictureRecordsGiveTheirBytes) {
  const std::string Emf = "\x01\x00\x00\x00" + std::string(200, 'e');
  std::string Dib;
  Append32(Dib, 40);  // info header: 2 x 1 pixels, 24 bits
  Append32(Dib, 2);
  Append32(Dib, 1);
  Append16(Dib, 1);
  Append16(Dib, 24);
  Dib += std::string(24, '\0');
  Dib += std::string(8, 'p');
  struct TCase {
    const char* Label;
    std::string Record;
    std::string Expected;
  };
  const TCase Cases[] = {
      {"PNG, one id", PngBlip(), kPng},
      {"PNG, two ids", Rec(0xF01E, 0x6E1, std::string(33, 'u') + kPng), kPng},
      {"JPEG", Rec(0xF01D, 0x46A, std::string(17, 'u') + "\xFF\xD8\xFFjpeg"), "\xFF\xD8\xFFjpeg"},
      {"compressed EMF is inflated", EmfBlip(Emf, true), Emf},
      {"stored EMF", EmfBlip(Emf, false), Emf},
      {"DIB gets its file header", Rec(0xF01F, 0x7A8, std::string(17, 'u') + Dib),
       std::string("BM") + std::string("\x3E\x00\x00\x00", 4) + std::string(4, '\0') +
           std::string("\x36\x00\x00\x00", 4) + Dib},
      {"not a picture", Rec(0xF00B, 0, "xxxx"), ""},
      {"body beyond its holder", Rec(0xF01E, 0x6E0, std::string(17, 'u') + kPng, 4000), ""},
      {"metafile larger than it claims", EmfBlip(Emf, true, 16), ""},
      {"header only", Rec(0xF01A, 0x3D4, std::string(20, 'u')), ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    const std::string Stream = C.Record + "tail";
    TkvBinaryReader R(Stream, "WordDocument");
    EXPECT_EQ(ReadBlip(R, int64_t(C.Record.size())), C.Expected);
    // The cursor is after the record, or at the limit when the record does not fit.
    EXPECT_EQ(R.GetOffset(), int64_t(C.Record.size()));
  }
  EXPECT_EQ(PictureFormat(kPng), ifPNG);
  EXPECT_EQ(PictureFormat("\xFF\xD8\xFF\xE0"), ifJPEG);
  EXPECT_EQ(PictureFormat(std::string("\x01\x00\x09\x00", 4) + "wmf"), ifMetafile);
}

TEST(DocPicturesTest, InflatingIsCapped) {
  // A metafile claiming 4 GB is not inflated at all; one that inflates to more than it
  // claims is dropped; one within its claim is kept.
  const std::string Zeros(4 << 20, '\0');
  struct TCase {
    const char* Label;
    uint32_t Claimed;
    bool Kept;
  };
  const TCase Cases[] = {{"claims gigabytes", 0xFFFFFFFFu, false},
                         {"inflates beyond its claim", 1 << 20, false},
                         {"within its claim", 4 << 20, true}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    const std::string Record = EmfBlip(Zeros, true, C.Claimed);
    TkvBinaryReader R(Record, "WordDocument");
    EXPECT_EQ(ReadBlip(R, R.GetLength()) == Zeros, C.Kept);
  }
}

// The document's metafiles inflate within one budget: a metafile beyond what is left is
// not inflated, and each one takes its size (or, cut at the budget, the work done) from it.
TEST(DocPicturesTest, InflatingKeepsToTheDocumentsBudget) {
  const std::string Zeros(2 << 20, '\0');
  const std::string Record = EmfBlip(Zeros, true);
  const struct {
    int64_t Budget;
    bool Kept;
    int64_t Left;
  } Cases[] = {{3 << 20, true, 1 << 20}, {2 << 20, true, 0}, {1 << 20, false, 0}, {0, false, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Budget);
    TkvBinaryReader R(Record, "WordDocument");
    int64_t Budget = C.Budget;
    EXPECT_EQ(ReadBlip(R, R.GetLength(), &Budget) == Zeros, C.Kept);
    EXPECT_EQ(Budget, C.Left);
    EXPECT_EQ(R.GetOffset(), R.GetLength());
  }
}

// Store entries that all name one deflated metafile of the largest size in the
// "WordDocument" stream: read once and shared, not inflated again for each entry (2,000
// entries would otherwise cost 128 GB).
TEST(DocPicturesTest, StoreEntriesNamingOnePictureShareIt) {
  const std::string Big(kMaxInflatedPicture, '\0');
  const std::string Word = std::string(10, 'w') + EmfBlip(Big, true);
  std::string Entries;
  for (int K = 0; K < 2000; ++K) Entries += StoreEntry(0, 10);
  testdoc::WithinHostileBounds("2,000 entries naming one picture", [&] {
    const TkvDOCDrawings D = ReadDrawings(DrawingData(Rec(0xF001, 0, Entries), ""), Word);
    ASSERT_EQ(D.BinaryImages.size(), 2000u);
    ASSERT_TRUE(D.BinaryImages[0]);
    EXPECT_EQ(D.BinaryImages[0]->size(), Big.size());
    for (const auto& P : D.BinaryImages) EXPECT_EQ(P.get(), D.BinaryImages[0].get());
  });
}

// A PICF in the "Data" stream: header, shape container, a store entry wrapping the picture.
std::string Picf(int16_t DxaGoal, int16_t DyaGoal, uint16_t Mx, uint16_t My,
                 const std::string& Picture, int64_t Lcb = -1) {
  std::string H;
  Append32(H, 0);  // lcb, set below
  Append16(H, 68);
  Append16(H, 0x64);
  H += std::string(20, '\0');
  Append16(H, uint16_t(DxaGoal));
  Append16(H, uint16_t(DyaGoal));
  Append16(H, Mx);
  Append16(H, My);
  H += std::string(32, '\0');
  H += Rec(0xF004, 0, Rec(0xF00A, 1, std::string(8, '\0')));
  std::string Entry(2, '\x06');
  Entry += std::string(16, 'u');
  Append16(Entry, 0xFF);
  Append32(Entry, uint32_t(Picture.size()));
  Append32(Entry, 1);
  Append32(Entry, 0);
  Entry += std::string("\0\x03\0\0", 4) + "abc";  // a name of three bytes
  H += Rec(0xF007, 6, Entry + Picture);
  const uint32_t N = uint32_t(Lcb < 0 ? int64_t(H.size()) : Lcb);
  for (int K = 0; K < 4; ++K) H[size_t(K)] = char((N >> (8 * K)) & 0xFF);
  return H;
}

TEST(DocPicturesTest, InlinePictureRecords) {
  struct TCase {
    const char* Label;
    std::string Data;
    int64_t Offset;
    bool Found;
    int32_t Width, Height;
  };
  const std::string Pad(100, 'x');
  const TCase Cases[] = {
      {"one inch by half an inch at full scale", Picf(1440, 720, 1000, 1000, PngBlip()), 0, true,
       96, 48},
      {"at an offset, scaled to half", Pad + Picf(1440, 720, 500, 500, PngBlip()), 100, true, 48,
       24},
      {"lcb beyond the stream", Picf(1440, 720, 1000, 1000, PngBlip(), 1 << 30), 0, false, 0, 0},
      {"lcb smaller than its header", Picf(1440, 720, 1000, 1000, PngBlip(), 20), 0, false, 0, 0},
      {"offset beyond the stream", Picf(1440, 720, 1000, 1000, PngBlip()), 1 << 20, false, 0, 0},
      {"negative offset", Picf(1440, 720, 1000, 1000, PngBlip()), -4, false, 0, 0},
      {"picture overflowing its entry",
       Picf(1440, 720, 1000, 1000, Rec(0xF01E, 0x6E0, kPng, 1 << 20)), 0, false, 0, 0},
      {"cut inside the picture", Picf(1440, 720, 1000, 1000, PngBlip()).substr(0, 120), 0, false, 0,
       0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TkvInlinePicture P;
    EXPECT_EQ(ReadInlinePicture(C.Data, C.Offset, P), C.Found);
    if (!C.Found) continue;
    EXPECT_EQ(P.Bytes, kPng);
    EXPECT_EQ(P.Width, C.Width);
    EXPECT_EQ(P.Height, C.Height);
  }
}

// ---------------------------------------------------------------- drawing data

// A picture store whose instance says 1 while it holds two entries (as LibreOffice writes
// it): every entry its length holds is read, so the second shape's picture (index 2, given
// with the picture-id flag) is found.
TEST(DocPicturesTest, StoreEntriesBeyondTheCountItsInstanceGives) {
  const std::string Word = std::string(10, 'w') + PngBlip();
  const std::string Store = Rec(0xF001, 1,
                                StoreEntry(uint32_t(PngBlip().size()), 10) +
                                    StoreEntry(0, 0xFFFFFFFFu, PngBlip(kPng + "2")));
  const std::string Shapes = ShapeRec(1025, Options({Prop(0x4104, 2)}));
  const TkvDOCDrawings D = ReadDrawings(DrawingData(Store, Rec(0xF003, 0, Shapes)), Word);
  ASSERT_EQ(D.BinaryImages.size(), 2u);
  const TkvShapesProperties* A = D.Shape(1025);
  ASSERT_NE(A, nullptr);
  ASSERT_TRUE(A->IsImage());
  EXPECT_EQ(*A->ImageStream, kPng + "2");
}

TEST(DocPicturesTest, DrawingGroupGivesShapesAndTheirPictures) {
  // The picture store: one picture in the "WordDocument" stream, one embedded in its entry,
  // one whose offset lies beyond the stream (an empty place keeps the indexes right).
  const std::string Word = std::string(10, 'w') + PngBlip();
  const std::string Store =
      Rec(0xF001, 3,
          StoreEntry(uint32_t(PngBlip().size()), 10) +
              StoreEntry(0, 0xFFFFFFFFu, PngBlip(kPng + "2")) + StoreEntry(40, 1u << 30));
  const std::u16string Name = u"Picture 1";
  std::string NameBytes;
  for (char16_t C : Name) Append16(NameBytes, C);
  Append16(NameBytes, 0);
  const std::string Shapes =
      ShapeRec(1025, Options({Prop(0x0104, 1), Prop(0x038F, 2), Prop(0x0391, 3),
                              Prop(0x8380, uint32_t(NameBytes.size()))},
                             NameBytes)) +
      ShapeRec(1026,
               Options({Prop(0x0104, 2), Prop(0x0181, 0x00336699), Prop(0x01C0, 0x0000FF),
                        Prop(0x01CB, 19050), Prop(0x0081, 91440), Prop(0x00BF, 0x00400000)})) +
      ShapeRec(1027, Options({Prop(0x0104, 3)})) + ShapeRec(1028, Options({Prop(0x0104, 9)}));
  const TkvDOCDrawings D = ReadDrawings(DrawingData(Store, Rec(0xF003, 0, Shapes)), Word);
  ASSERT_EQ(D.BinaryImages.size(), 3u);
  ASSERT_TRUE(D.BinaryImages[0] && D.BinaryImages[1]);
  EXPECT_EQ(*D.BinaryImages[0], kPng);
  EXPECT_EQ(*D.BinaryImages[1], kPng + "2");
  EXPECT_EQ(D.BinaryImages[2], nullptr);

  const TkvShapesProperties* A = D.Shape(1025);
  ASSERT_NE(A, nullptr);
  EXPECT_TRUE(A->IsImage());
  EXPECT_EQ(*A->ImageStream, kPng);
  EXPECT_EQ(A->HAlignment, dhaCenter);
  EXPECT_EQ(A->VAlignment, dvaBottom);
  EXPECT_EQ(A->ShapeName, "Picture 1");
  const TkvShapesProperties* B = D.Shape(1026);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(*B->ImageStream, kPng + "2");
  // A fill colour followed by a line colour sets both.
  EXPECT_EQ(B->FillColor.Red, 0x99);
  EXPECT_EQ(B->FillColor.Green, 0x66);
  EXPECT_EQ(B->FillColor.Blue, 0x33);
  EXPECT_EQ(B->LineColor.Red, 0xFF);
  EXPECT_EQ(B->LineColor.Blue, 0);
  EXPECT_NEAR(double(B->LineWidth), 2.0, 1e-9);
  EXPECT_NEAR(double(B->MarginLeft), 9.6, 1e-9);
  EXPECT_EQ(B->ShapeAutoFit, afShapeAutoFit);
  ASSERT_NE(D.Shape(1027), nullptr);
  EXPECT_FALSE(D.Shape(1027)->IsImage());  // its picture lies beyond the stream
  // An index outside the store changes nothing.
  EXPECT_TRUE(!D.Shape(1028) || !D.Shape(1028)->IsImage());
  EXPECT_EQ(D.Shape(9999), nullptr);
}

TEST(DocPicturesTest, HostileDrawingDataEndsCleanly) {
  const std::string Word = std::string(10, 'w') + PngBlip();
  const std::string Good = ShapeRec(7, Options({Prop(0x0181, 0xFF)}));
  std::string Deep = ShapeRec(9, Options({Prop(0x0181, 0xFF)}));
  for (int K = 0; K < 2000; ++K) Deep = Rec(0xF003, 0, Deep);
  struct TCase {
    const char* Label;
    std::string Table;
    bool ShapeSeven;  // the shape after the damage is still read
  };
  const TCase Cases[] = {
      {"group container longer than the data", Rec(0xF000, 0, "", 1 << 30) + Good, false},
      {"store entry overflowing the store",
       DrawingData(Rec(0xF001, 1, StoreEntry(40, 10), 10), Rec(0xF003, 0, Good)), true},
      {"shape overflowing its group",
       DrawingData("", Rec(0xF003, 0, Rec(0xF004, 0, "", 1 << 20) + Good)), false},
      {"property table claiming more properties than it holds",
       DrawingData("", Rec(0xF003, 0, ShapeRec(7, Rec(0xF00B, 4000, Prop(0x0181, 0xFF))))), true},
      {"complex data beyond the table",
       DrawingData(
           "", Rec(0xF003, 0, ShapeRec(7, Options({Prop(0x0181, 0xFF), Prop(0x8380, 1u << 31)})))),
       true},
      {"picture claiming gigabytes",
       DrawingData(Rec(0xF001, 1, StoreEntry(0xFFFFFFF0u, 10)), Rec(0xF003, 0, Good)), true},
      {"store offset beyond the stream",
       DrawingData(Rec(0xF001, 1, StoreEntry(40, 0xFFFFFFF0u)), Rec(0xF003, 0, Good)), true},
      {"groups nested 2000 deep", DrawingData("", Deep + Rec(0xF003, 0, Good)), true},
      {"garbage", std::string(4096, '\xF0'), false},
      {"empty", "", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    // Within the hostile bounds of time and peak memory (10 s, 1 GiB more than before).
    testdoc::WithinHostileBounds(C.Label, [&] {
      const TkvDOCDrawings D = ReadDrawings(C.Table, Word);
      EXPECT_EQ(D.Shape(7) != nullptr, C.ShapeSeven);
      for (const auto& P : D.BinaryImages) EXPECT_TRUE(!P || P->size() < 100);
    });
  }
  // The store entries of the damaged stores keep their places, empty.
  const TkvDOCDrawings G =
      ReadDrawings(DrawingData(Rec(0xF001, 1, StoreEntry(0xFFFFFFF0u, 10)), ""), Word);
  ASSERT_EQ(G.BinaryImages.size(), 1u);
  ASSERT_TRUE(G.BinaryImages[0]);  // the size is capped by the stream, the record read
  EXPECT_EQ(*G.BinaryImages[0], kPng);
  // Drawing data beyond the table stream are left aside with a warning.
  TkvDOCDrawings Out;
  Out.ReadDrawingGroup("short", "1Table", 2, 100, Word);
  EXPECT_FALSE(Out.Warnings.empty());
}

// ---------------------------------------------------------------- groups and geometry

// A shape container: its record (type in the instance, flags: 1 group, 2 member, 0x200
// anchored) and the records after it (property tables, the anchor in its group).
std::string Shape(uint32_t Spid, int32_t Type, uint32_t Flags, const std::string& After = "",
                  const std::string& Before = "") {
  std::string Sp;
  Append32(Sp, Spid);
  Append32(Sp, Flags);
  return Rec(0xF004, 0, Before + Rec(0xF00A, Type, Sp) + After);
}
std::string Box(uint16_t Type, int32_t L, int32_t T, int32_t R, int32_t B) {
  std::string S;
  for (int32_t V : {L, T, R, B}) Append32(S, uint32_t(V));
  return Rec(Type, 0, S);
}
// A group: its own shape (its coordinate space; AnchorInParent for a nested group), then
// its members.
std::string Group(uint32_t Spid, const std::string& Space, const std::string& Members,
                  const std::string& AnchorInParent = "") {
  return Rec(
      0xF003, 0,
      Shape(Spid, 0, 0x201 | (AnchorInParent.empty() ? 0 : 2), AnchorInParent, Space) + Members);
}
std::string Patriarch(const std::string& Body) { return Rec(0xF003, 0, Shape(1024, 0, 5) + Body); }
std::string Member(uint32_t Spid, int32_t Type, int32_t L, int32_t T, int32_t R, int32_t B) {
  return Shape(Spid, Type, 0xA02, Box(0xF00F, L, T, R, B));
}

// A group with a rectangle in its top-left quarter and a nested group in its bottom-right
// quarter holding an ellipse in the left half of its own space: each member comes out in
// the group's box, mapped through both coordinate spaces, in drawing order.
TEST(DocPicturesTest, GroupMembersAreMappedIntoTheGroupsBox) {
  const std::string Inner = Group(102, Box(0xF009, 0, 0, 10, 10), Member(103, 3, 0, 0, 5, 10),
                                  Box(0xF00F, 500, 500, 1000, 1000));
  const std::string Outer =
      Group(100, Box(0xF009, 0, 0, 1000, 1000), Member(101, 1, 0, 0, 500, 500) + Inner);
  const TkvDOCDrawings D = ReadDrawings(DrawingData("", Patriarch(Outer)), "");
  ASSERT_NE(D.Shape(100), nullptr);
  EXPECT_TRUE(D.Shape(100)->IsGroup);
  EXPECT_EQ(D.Shape(100)->Members, (std::vector<int64_t>{101, 102}));
  const auto M = D.GroupMembers(100, TRect{0, 0, 200, 100});
  ASSERT_EQ(M.size(), 2u);
  EXPECT_EQ(M[0].Lid, 101);
  EXPECT_EQ(M[0].Rect, (TRect{0, 0, 100, 50}));
  EXPECT_EQ(M[1].Lid, 103);
  EXPECT_EQ(M[1].Rect, (TRect{100, 50, 150, 100}));
  EXPECT_TRUE(D.Warnings.empty());
  // A shape that is no group shows no members.
  EXPECT_TRUE(D.GroupMembers(101, TRect{0, 0, 10, 10}).empty());
}

TEST(DocPicturesTest, HostileGroupsEndCleanly) {
  const std::string Space = Box(0xF009, 0, 0, 100, 100);
  // Groups nested 300 deep, each a member of the one around it: those past the depth the
  // reader opens are left out.
  std::string Deep = Member(5000, 1, 0, 0, 100, 100);
  for (int K = 0; K < 300; ++K)
    Deep = Group(uint32_t(2000 + K), Space, Deep, Box(0xF00F, 0, 0, 100, 100));
  // 100,000 members in one group.
  std::string Many;
  for (int K = 0; K < 100000; ++K) Many += Member(uint32_t(10000 + K), 1, 0, 0, 10, 10);
  struct TCase {
    const char* Label;
    std::string Shapes;
    size_t MinMembers, MaxMembers;  // of group 100
  };
  const TCase Cases[] = {
      // Its own id again as a nested group's shape: not its own member.
      {"group containing itself",
       Group(100, Space,
             Group(100, Space, Member(101, 1, 0, 0, 50, 50), Box(0xF00F, 0, 0, 50, 50))),
       1, 1},
      // Two groups each listing the other (ids repeated in two containers).
      {"groups containing each other",
       Group(100, Space, Group(200, Space, Member(101, 1, 0, 0, 5, 5), Box(0xF00F, 0, 0, 9, 9))) +
           Group(200, Space,
                 Group(100, Space, Member(102, 1, 0, 0, 5, 5), Box(0xF00F, 0, 0, 9, 9))),
       1, 2},
      {"groups nested 300 deep", Group(100, Space, Deep, ""), 0, 0},
      {"100,000 members", Group(100, Space, Many), kMaxGroupMembers, kMaxGroupMembers},
      {"member anchor cut short", Group(100, Space, Shape(101, 1, 0xA02, Rec(0xF00F, 0, "short"))),
       0, 0},
      {"member overflowing its group",
       Group(100, Space, Member(101, 1, 0, 0, 5, 5) + Rec(0xF004, 0, "", 1 << 30)), 1, 1},
      {"group space cut short", Group(100, Rec(0xF009, 0, "x"), Member(101, 1, 0, 0, 5, 5)), 1, 1},
      {"empty group space", Group(100, Box(0xF009, 7, 7, 7, 7), Member(101, 1, 0, 0, 5, 5)), 1, 1},
      {"coordinates at the ends of the range",
       Group(100, Box(0xF009, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
             Member(101, 1, INT32_MIN, 0, INT32_MAX, INT32_MAX)),
       1, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    testdoc::WithinHostileBounds(C.Label, [&] {
      const TkvDOCDrawings D = ReadDrawings(DrawingData("", Patriarch(C.Shapes)), "");
      const auto M = D.GroupMembers(100, TRect{0, 0, 1000, 1000});
      EXPECT_LE(M.size(), C.MaxMembers);
      EXPECT_GE(M.size(), C.MinMembers);
      for (const TkvGroupMember& G : M) {
        EXPECT_NE(G.Lid, 100);
        EXPECT_LE(std::abs(int64_t(G.Rect.Left)), 100000000);
        EXPECT_LE(std::abs(int64_t(G.Rect.Right)), 100000000);
      }
    });
  }
  // More shapes than a document may hold: the rest are left out, with a warning.
  std::string Lots;
  for (int K = 0; K < 70000; ++K) Lots += Shape(uint32_t(K + 1), 1, 0);
  const TkvDOCDrawings D = ReadDrawings(DrawingData("", Patriarch(Lots)), "");
  EXPECT_EQ(D.Shape(70000), nullptr);
  EXPECT_FALSE(D.Warnings.empty());
}

// Freeform outlines from vertices and segments: lines, a curve flattened, a closed and an
// open outline; and hostile arrays (counts larger than the data, segments asking for more
// vertices than there are) giving what the data hold.
TEST(DocPicturesTest, FreeformOutlinesFromVerticesAndSegments) {
  auto Array = [](uint32_t Count, uint32_t Cb, const std::vector<int32_t>& Values) {
    std::string S;
    Append16(S, Count);
    Append16(S, Count);
    Append16(S, Cb);
    for (int32_t V : Values) {
      if (Cb == 2 || Cb == 0xFFF0)
        Append16(S, uint32_t(V));
      else
        Append32(S, uint32_t(V));
    }
    return S;
  };
  // Uncounted: the vertices' length given without their array's header, as some writers do.
  auto Freeform = [&](const std::string& Vertices, const std::string& Segments,
                      bool Uncounted = false) {
    const std::string Opt = Options({Prop(0x0142, 100), Prop(0x0143, 100),
                                     Prop(0xC145, uint32_t(Vertices.size() - (Uncounted ? 6 : 0))),
                                     Prop(0xC146, uint32_t(Segments.size()))},
                                    Vertices + Segments);
    const TkvDOCDrawings D = ReadDrawings(DrawingData("", Rec(0xF003, 0, Shape(7, 0, 0, Opt))), "");
    TkvShapeGeometry G = sgRectangle;
    std::vector<TkvShapePath> Paths;
    const TkvShapesProperties* S = D.Shape(7);
    const auto How = S ? S->Geometry(G, Paths, 100, 100) : TkvShapesProperties::sdNothing;
    return std::make_pair(How, Paths);
  };
  // A closed triangle (move, two lines, close, end), then an open curve.
  const std::string V = Array(7, 0xFFF0, {0, 100, 50, 0, 100, 100, 0, 0, 30, 0, 60, 100, 100, 0});
  const std::string Seg = Array(7, 2, {0x4000, 0x0002, 0x6001, 0x8000, 0x4000, 0x2001, 0x8000});
  auto [How, Paths] = Freeform(V, Seg);
  ASSERT_EQ(How, TkvShapesProperties::sdShape);
  ASSERT_EQ(Paths.size(), 2u);
  EXPECT_TRUE(Paths[0].Closed);
  ASSERT_EQ(Paths[0].Points.size(), 3u);
  EXPECT_DOUBLE_EQ(double(Paths[0].Points[1].X), 0.5);
  EXPECT_DOUBLE_EQ(double(Paths[0].Points[1].Y), 0.0);
  EXPECT_FALSE(Paths[1].Closed);
  ASSERT_EQ(Paths[1].Points.size(), 9u);  // the start and eight steps of the curve
  EXPECT_DOUBLE_EQ(double(Paths[1].Points.back().X), 1.0);
  auto [HowU, PathsU] = Freeform(V, Seg, true);
  ASSERT_EQ(PathsU.size(), 2u);
  EXPECT_EQ(PathsU[0].Points.size(), 3u);
  EXPECT_EQ(PathsU[1].Points.size(), 9u);
  // Four-byte coordinates; no segments: one outline through all vertices.
  auto [How2, Paths2] = Freeform(Array(3, 8, {0, 0, 100, 0, 100, 100}), "");
  ASSERT_EQ(How2, TkvShapesProperties::sdShape);
  ASSERT_EQ(Paths2.size(), 1u);
  EXPECT_EQ(Paths2[0].Points.size(), 3u);
  struct TCase {
    const char* Label;
    std::string Vertices, Segments;
  };
  const TCase Cases[] = {
      {"counts far beyond the data", Array(60000, 0xFFF0, {0, 0, 100, 100}),
       Array(60000, 2, {0x4000, 0x1FFF})},
      {"lines asking for more vertices than there are", Array(2, 0xFFF0, {0, 0, 100, 100}),
       Array(3, 2, {0x4000, 0x1FFF, 0x1FFF})},
      {"curves past the vertices", Array(2, 0xFFF0, {0, 0, 100, 100}),
       Array(2, 2, {0x4000, 0x3FFF})},
      {"escape passing over everything", Array(2, 0xFFF0, {0, 0, 100, 100}),
       Array(2, 2, {0xA0FF, 0x0001})},
      {"element size zero", Array(5, 0, {}), Array(5, 0, {})},
      {"no vertices", "", Array(1, 2, {0x4000})},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    auto [H, P] = Freeform(C.Vertices, C.Segments);
    for (const TkvShapePath& Path : P) {
      EXPECT_GE(Path.Points.size(), 2u);
      EXPECT_LE(Path.Points.size(), kMaxPathPoints);
    }
    if (H == TkvShapesProperties::sdNothing) {
      EXPECT_TRUE(P.empty());
    }
  }
}

// Preset shapes: a triangle's apex at its adjust value, flips applied, a rounded
// rectangle's corners inside its box, a type not drawn here shown by its box's outline.
TEST(DocPicturesTest, PresetShapeOutlines) {
  TkvShapesProperties S;
  TkvShapeGeometry G = sgRectangle;
  std::vector<TkvShapePath> P;
  S.ShapeType = 5;
  S.Adjust[0] = 5400;
  ASSERT_EQ(S.Geometry(G, P, 200, 100), TkvShapesProperties::sdShape);
  EXPECT_EQ(G, sgPath);
  ASSERT_EQ(P.size(), 1u);
  EXPECT_DOUBLE_EQ(double(P[0].Points[0].X), 0.25);
  S.FlipH = S.FlipV = true;
  S.Geometry(G, P, 200, 100);
  EXPECT_DOUBLE_EQ(double(P[0].Points[0].X), 0.75);
  EXPECT_DOUBLE_EQ(double(P[0].Points[0].Y), 1.0);
  S = TkvShapesProperties();
  S.ShapeType = 2;  // corners of a sixth of the shorter side (100 pixels)
  S.Geometry(G, P, 200, 100);
  ASSERT_EQ(P.size(), 1u);
  const double Rx = 100.0 / 6 / 200, Ry = 100.0 / 6 / 100;
  bool OnArc = false;
  for (const TkvPoint& Pt : P[0].Points) {
    EXPECT_GE(double(Pt.X), -1e-9);
    EXPECT_LE(double(Pt.X), 1 + 1e-9);
    // In the top-left corner's square, only points of its quarter ellipse.
    const double X = double(Pt.X), Y = double(Pt.Y);
    if (X < Rx - 1e-9 && Y < Ry - 1e-9) {
      OnArc = true;
      EXPECT_NEAR((Rx - X) * (Rx - X) / (Rx * Rx) + (Ry - Y) * (Ry - Y) / (Ry * Ry), 1.0, 1e-6);
    }
  }
  EXPECT_TRUE(OnArc);
  for (int32_t Type :
       {4, 6, 7, 8, 9, 10, 12, 13, 15, 55, 56, 58, 59, 60, 66, 67, 68, 69, 70, 92, 187}) {
    S.ShapeType = Type;
    EXPECT_EQ(S.Geometry(G, P, 120, 80), TkvShapesProperties::sdShape) << Type;
    EXPECT_EQ(G, sgPath) << Type;
    ASSERT_FALSE(P.empty()) << Type;
    EXPECT_GE(P[0].Points.size(), 3u) << Type;
  }
  S.ShapeType = 73;  // a lightning bolt
  EXPECT_EQ(S.Geometry(G, P, 120, 80), TkvShapesProperties::sdOutline);
  S.ShapeType = 75;  // a picture frame without its picture
  EXPECT_EQ(S.Geometry(G, P, 120, 80), TkvShapesProperties::sdNothing);
}

TEST(DocPicturesTest, AnchorAndTextBoxTablesEndAtTheirLength) {
  // Two anchors: positions 5 and 9, then the story's end (not kept), then two SPAs.
  std::string T;
  for (uint32_t P : {5u, 9u, 40u}) Append32(T, P);
  auto Spa = [&T](uint32_t Spid, int32_t L, int32_t Top, uint32_t Flags) {
    Append32(T, Spid);
    Append32(T, uint32_t(L));
    Append32(T, uint32_t(Top));
    Append32(T, uint32_t(L + 1440));
    Append32(T, uint32_t(Top + 720));
    Append16(T, Flags);
    Append32(T, 0);
  };
  Spa(1025, 1440, -720, 1 << 1 | 2 << 3 | 1 << 5 | 0x4000);
  Spa(1026, 0, 0, 3 << 5 | 2 << 9);
  TkvDOCDrawings D;
  D.ReadShapeAnchors(T + "trailing bytes past the lcb", "1Table", 0, uint32_t(T.size()));
  ASSERT_EQ(D.PlcfSpa.CP, (std::vector<int64_t>{5, 9}));
  const TkvSPA* A = D.AnchorAt(5);
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->Lid, 1025);
  EXPECT_EQ(A->Rect, TRect(96, -48, 192, 0));
  EXPECT_EQ(A->Bx, 1);
  EXPECT_EQ(A->By, 2);
  EXPECT_EQ(A->Wr, 1);
  EXPECT_TRUE(A->FBelowText);
  ASSERT_NE(D.AnchorAt(9), nullptr);
  EXPECT_EQ(D.AnchorAt(9)->Wr, 3);
  EXPECT_EQ(D.AnchorAt(9)->Wrk, 2);
  EXPECT_EQ(D.AnchorAt(40), nullptr);
  // An lcb beyond the stream, or none: nothing, with a warning.
  TkvDOCDrawings Bad;
  Bad.ReadShapeAnchors(T, "1Table", 0, uint32_t(T.size()) + 1000);
  EXPECT_TRUE(Bad.PlcfSpa.CP.empty());
  EXPECT_FALSE(Bad.Warnings.empty());

  // Text boxes: three positions, two 22-byte descriptors; the second range is empty.
  std::string X;
  for (uint32_t P : {0u, 12u, 12u}) Append32(X, P);
  auto Box = [&X](uint32_t Lid) {
    Append32(X, 1);
    Append32(X, 0);
    Append16(X, 0);
    Append32(X, 0);
    Append32(X, Lid);
    Append32(X, 0);
  };
  Box(1026);
  Box(1027);
  TkvDOCDrawings B;
  B.ReadTextBoxes(X + "more", "1Table", 0, uint32_t(X.size()));
  ASSERT_NE(B.TextBox(1026), nullptr);
  EXPECT_EQ(B.TextBox(1026)->CpStart, 0);
  EXPECT_EQ(B.TextBox(1026)->CpEnd, 11);
  EXPECT_FALSE(B.TextBox(1026)->Reusable);
  EXPECT_EQ(B.TextBox(1027), nullptr);
}

// ---------------------------------------------------------------- LibreOffice's files

std::string Base64(const std::string& In) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  for (size_t I = 0; I < In.size(); I += 3) {
    uint32_t V = uint32_t(uint8_t(In[I])) << 16;
    if (I + 1 < In.size()) V |= uint32_t(uint8_t(In[I + 1])) << 8;
    if (I + 2 < In.size()) V |= uint8_t(In[I + 2]);
    Out += A[(V >> 18) & 63];
    Out += A[(V >> 12) & 63];
    Out += I + 1 < In.size() ? A[(V >> 6) & 63] : '=';
    Out += I + 2 < In.size() ? A[V & 63] : '=';
  }
  return Out;
}

std::string ReadFile(const std::string& P) {
  std::ifstream In(P, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

struct TFixture {
  std::string Doc, Pdf;  // empty when LibreOffice or ImageMagick is missing
};

// An inline PNG (96 x 48 pixels shown at 1 by 0.5 inch), a floating JPEG (120 x 80 at its
// size) and a text box of two paragraphs, written by LibreOffice as .doc and then as PDF.
// The head of the Flat ODT documents of these tests, up to the document's parts.
const char* const kPicturesFodtHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
)";

const TFixture& Fixture() {
  static const TFixture F = [] {
    TFixture R;
    if (!HaveTool("soffice") || !HaveTool("convert")) return R;
    static const TTempDir Dir;
    Shell(Tool("convert") + " -size 96x48 xc:red -fill blue -draw 'rectangle 10,10 40,30'" +
          " -define png:exclude-chunks=date,time " + Quote(Dir / "p.png"));
    Shell(Tool("convert") + " -size 120x80 gradient:green-yellow " + Quote(Dir / "q.jpg"));
    const std::string Png = Base64(ReadFile(Dir / "p.png")), Jpg = Base64(ReadFile(Dir / "q.jpg"));
    if (Png.empty() || Jpg.empty()) return R;
    std::ofstream(Dir / "pics.fodt") << kPicturesFodtHead << R"(<office:body><office:text>
<text:p>Before the inline picture <draw:frame draw:name="inl" text:anchor-type="as-char" svg:width="2.54cm" svg:height="1.27cm"><draw:image><office:binary-data>)" +
               Png + R"(</office:binary-data></draw:image></draw:frame> after it.</text:p>
<text:p>A paragraph with a floating picture.<draw:frame draw:name="flt" text:anchor-type="paragraph" svg:x="8cm" svg:y="0.5cm" svg:width="3.175cm" svg:height="2.117cm"><draw:image><office:binary-data>)" +
               Jpg + R"(</office:binary-data></draw:image></draw:frame></text:p>
<text:p>A paragraph with a text box.<draw:frame draw:name="tb" text:anchor-type="paragraph" svg:x="1cm" svg:y="3cm" svg:width="6cm" svg:height="2cm"><draw:text-box><text:p>Boxed words inside</text:p><text:p>Second boxed line</text:p></draw:text-box></draw:frame></text:p>
<text:p>The end.</text:p>
</office:text></office:body></office:document>
)";
    const std::string Soffice = "cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
                                " -env:UserInstallation=file://" + Dir.Path() +
                                "/profile --headless --convert-to ";
    Shell(Soffice + "doc pics.fodt >/dev/null 2>&1");
    if (!std::filesystem::exists(Dir / "pics.doc")) return R;
    R.Doc = Dir / "pics.doc";
    Shell("mkdir -p " + Quote(Dir / "peer") + " && cd " + Quote(Dir / "peer") + " && " +
          Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
          "/profile --headless --convert-to pdf ../pics.doc >/dev/null 2>&1");
    if (std::filesystem::exists(Dir / "peer/pics.pdf")) R.Pdf = Dir / "peer/pics.pdf";
    return R;
  }();
  return F;
}

// The pictures of a PDF as "width x height" with their resolution, from pdfimages -list.
std::vector<std::string> PdfPictures(const std::string& File) {
  std::istringstream In(Capture(Tool("pdfimages") + " -list " + Quote(File)));
  std::vector<std::string> R;
  std::string Line;
  std::getline(In, Line);
  std::getline(In, Line);
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Page, Num, Type, W, H, Color, Comp, Bpc, Enc, Interp, Obj, Gen, Xppi, Yppi;
    if (!(L >> Page >> Num >> Type >> W >> H >> Color >> Comp >> Bpc >> Enc >> Interp >> Obj >>
          Gen >> Xppi >> Yppi))
      continue;
    if (Type != "image") continue;  // soft masks are not pictures of their own
    R.push_back(W + "x" + H + " at " + Xppi + "x" + Yppi);
  }
  std::sort(R.begin(), R.end());
  return R;
}

TEST(DocPicturesTest, LibreOfficeFileGivesPicturesAndTextBox) {
  if (Fixture().Doc.empty()) GTEST_SKIP() << "LibreOffice or ImageMagick is not installed";
  TkvDOCDocumentHandler H(nullptr);
  H.LoadDocument(Fixture().Doc);
  ASSERT_GE(H.GetPageCount(), 1);
  // Two pictures in the model: the inline PNG and the floating JPEG, each kept as bytes.
  std::map<TkvImageFormat, int> Formats;
  for (TkvResource* R : H.Mediator()->ResourceCollection->GetEnumerator()) {
    auto* I = dynamic_cast<TkvImageResource*>(R);
    ASSERT_NE(I, nullptr);
    ASSERT_NE(I->GetResourceStream(), nullptr);
    EXPECT_GT(I->GetResourceStream()->GetSize(), 100);
    ++Formats[I->ImageFormat];
  }
  EXPECT_EQ(Formats[ifPNG], 1);
  EXPECT_EQ(Formats[ifJPEG], 1);
}

// One picture in three places of a file LibreOffice wrote: three picture resources, whose
// bytes are held once and read by each through its own stream.
TEST(DocPicturesTest, OnePictureInManyPlacesIsHeldOnce) {
  if (!HaveTool("soffice") || !HaveTool("convert")) GTEST_SKIP() << "LibreOffice or ImageMagick is not installed";
  TTempDir Dir;
  Shell(Tool("convert") + " -size 64x32 xc:red -fill blue -draw 'rectangle 8,8 30,20'" +
        " -define png:exclude-chunks=date,time " + Quote(Dir / "p.png"));
  const std::string Png = Base64(ReadFile(Dir / "p.png"));
  ASSERT_FALSE(Png.empty());
  std::string Body;
  for (int I = 1; I <= 3; ++I)
    Body += "<text:p>Picture " + std::to_string(I) +
            R"( <draw:frame draw:name="p)" + std::to_string(I) +
            R"(" text:anchor-type="as-char" svg:width="2cm" svg:height="1cm"><draw:image><office:binary-data>)" +
            Png + "</office:binary-data></draw:image></draw:frame></text:p>";
  std::ofstream(Dir / "same.fodt") << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>)" + Body + R"(</office:text></office:body></office:document>
)";
  Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
        Dir.Path() + "/profile --headless --convert-to doc same.fodt >/dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(Dir / "same.doc"));
  TkvDOCDocumentHandler H(nullptr);
  H.LoadDocument(Dir / "same.doc");
  std::set<const void*> Buffers;
  int Pictures = 0;
  for (TkvResource* R : H.Mediator()->ResourceCollection->GetEnumerator()) {
    auto* I = dynamic_cast<TkvImageResource*>(R);
    ASSERT_NE(I, nullptr);
    auto* S = dynamic_cast<TSharedBytesStream*>(I->GetResourceStream());
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(I->ImageFormat, ifPNG);
    EXPECT_EQ(S->GetPosition(), 0);
    EXPECT_GT(S->GetSize(), 50);
    Buffers.insert(S->Bytes().get());
    ++Pictures;
  }
  EXPECT_EQ(Pictures, 3);
  EXPECT_EQ(Buffers.size(), 1u);
}

TEST(DocPicturesTest, WordToPdfShowsEachPictureOnceAndTheTextBox) {
  if (Fixture().Doc.empty() || Fixture().Pdf.empty())
    GTEST_SKIP() << "LibreOffice or ImageMagick is not installed";
  if (!HaveTool("pdfimages") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler missing";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TTempDir Dir;
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Fixture().Doc, ".pdf", Dir.Path(), "pics", "").has_value());
  const std::string Ours = Dir / "pics.pdf";
  ASSERT_TRUE(std::filesystem::exists(Ours));
  // The same pictures at the same sizes and resolutions as in LibreOffice's PDF.
  const std::vector<std::string> Theirs = PdfPictures(Fixture().Pdf);
  ASSERT_EQ(Theirs.size(), 2u);
  EXPECT_EQ(PdfPictures(Ours), Theirs);
  const std::string Text = NoSpace(Capture(Tool("pdftotext") + " " + Quote(Ours) + " -"));
  for (const char* W :
       {"Beforetheinlinepicture", "afterit.", "Boxedwordsinside", "Secondboxedline", "Theend."})
    EXPECT_NE(Text.find(W), std::string::npos) << W << " in " << Text;
  // Each text-box line once.
  EXPECT_EQ(Text.find("Boxedwordsinside"), Text.rfind("Boxedwordsinside"));
}

// The pictures of the first page as width, left and top (points, from the page's top-left
// corner), from mutool's trace of the page.
std::vector<std::array<double, 3>> PicturePlaces(const std::string& File) {
  std::istringstream In(Capture(Tool("mutool") + " trace " + Quote(File) + " 1 2>/dev/null"));
  std::vector<std::array<double, 3>> R;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.find("<fill_image") == std::string::npos) continue;
    const size_t T = Line.find("transform=\"");
    if (T == std::string::npos) continue;
    std::istringstream M(Line.substr(T + 11));
    double A, B, C, D, E, F;
    // Sorted by width, so that the same picture of both files is compared.
    if (M >> A >> B >> C >> D >> E >> F)
      R.push_back({A, E + std::min(0.0, C), F + std::min(0.0, D)});
  }
  std::sort(R.begin(), R.end());
  return R;
}

using testdoc::WordPlace;

// Floating pictures and text boxes stand where their anchors put them (offsets from the
// anchoring paragraph here), as in LibreOffice's PDF of the same file: within 6 points, our
// lines being whole pixels at 96 per inch.
TEST(DocPicturesTest, FloatingObjectsStandAtTheirAnchorsPlace) {
  if (Fixture().Doc.empty() || Fixture().Pdf.empty())
    GTEST_SKIP() << "LibreOffice or ImageMagick is not installed";
  if (!HaveTool("mutool") || !HaveTool("pdftotext")) GTEST_SKIP() << "mutool or poppler missing";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TTempDir Dir;
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Fixture().Doc, ".pdf", Dir.Path(), "pics", "").has_value());
  const auto Ours = PicturePlaces(Dir / "pics.pdf"), Theirs = PicturePlaces(Fixture().Pdf);
  ASSERT_EQ(Theirs.size(), 2u);
  ASSERT_EQ(Ours.size(), Theirs.size());
  for (size_t I = 0; I < Ours.size(); ++I) {
    EXPECT_NEAR(Ours[I][1], Theirs[I][1], 6.0) << "picture " << I;
    EXPECT_NEAR(Ours[I][2], Theirs[I][2], 6.0) << "picture " << I;
  }
  const auto OurBox = WordPlace(Dir / "pics.pdf", "Boxed"),
             TheirBox = WordPlace(Fixture().Pdf, "Boxed");
  ASSERT_GE(TheirBox.first, 0);
  EXPECT_NEAR(OurBox.first, TheirBox.first, 6.0);
  EXPECT_NEAR(OurBox.second, TheirBox.second, 6.0);
}

}  // namespace
}  // namespace vellumo::kvconv

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// Drawings anchored in a header (their anchors in the header's own table) and pictures that
// LibreOffice writes as SHAPE fields (the shape, then a picture of it, in the result): Word
// to PDF shows each picture once, where LibreOffice's PDF of the same file has it, and the
// in-line ones in their lines (the words after them on their right, none drawn over them).
TEST(DocPicturesTest, HeaderDrawingsAndShapeFieldsBesideLibreOffice) {
  if (!HaveTool("soffice") || !HaveTool("convert")) GTEST_SKIP() << "LibreOffice or ImageMagick is not installed";
  if (!HaveTool("mutool") || !HaveTool("pdftotext")) GTEST_SKIP() << "mutool or poppler missing";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TTempDir Dir;
  Shell(Tool("convert") + " -size 120x60 xc:red -define png:exclude-chunks=date,time " +
        Quote(Dir / "r.png"));
  Shell(Tool("convert") + " -size 90x45 xc:blue -define png:exclude-chunks=date,time " +
        Quote(Dir / "b.png"));
  const std::string Red = Base64(ReadFile(Dir / "r.png")), Blue = Base64(ReadFile(Dir / "b.png"));
  ASSERT_FALSE(Red.empty() || Blue.empty());
  std::ofstream(Dir / "hdr.fodt") << kPicturesFodtHead << R"(<office:automatic-styles>
 <style:style style:name="fr1" style:family="graphic"><style:graphic-properties style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/><style:header-style><style:header-footer-properties fo:min-height="0cm" fo:margin-bottom="0.5cm"/></style:header-style></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
<style:header><text:p><draw:frame draw:style-name="fr1" draw:name="Logo" text:anchor-type="paragraph" svg:x="12cm" svg:y="0cm" svg:width="4cm" svg:height="2cm" draw:z-index="0"><draw:image><office:binary-data>)" +
                                        Red + R"(</office:binary-data></draw:image></draw:frame>Header text</text:p></style:header>
</style:master-page></office:master-styles>
<office:body><office:text><text:p>Body text.</text:p>
<text:p>Before <draw:frame draw:name="inl" text:anchor-type="as-char" svg:width="3cm" svg:height="1.5cm"><draw:image><office:binary-data>)" +
                                        Blue + R"(</office:binary-data></draw:image></draw:frame> after.</text:p>
</office:text></office:body></office:document>
)";
  const std::string Office = Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
                             "/profile --headless --convert-to ";
  Shell("cd " + Quote(Dir.Path()) + " && " + Office + "doc hdr.fodt >/dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(Dir / "hdr.doc"));
  Shell("mkdir -p " + Quote(Dir / "peer") + " && cd " + Quote(Dir / "peer") + " && " + Office +
        "pdf ../hdr.doc >/dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(Dir / "peer/hdr.pdf"));
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Dir / "hdr.doc", ".pdf", Dir.Path(), "ours", "").has_value());
  const auto Ours = PicturePlaces(Dir / "ours.pdf"), Theirs = PicturePlaces(Dir / "peer/hdr.pdf");
  ASSERT_EQ(Theirs.size(), 2u);
  ASSERT_EQ(Ours.size(), Theirs.size());
  // Both at their sizes; the header's picture (the wider) where LibreOffice puts it (the
  // in-line one follows its line, which the two place at different heights).
  for (size_t I = 0; I < Ours.size(); ++I)
    EXPECT_NEAR(Ours[I][0], Theirs[I][0], 2.0) << "picture " << I << "'s width";
  EXPECT_NEAR(Ours[1][1], Theirs[1][1], 6.0);
  EXPECT_NEAR(Ours[1][2], Theirs[1][2], 6.0);
  // The in-line picture (the narrower) stands between "Before" and "after.".
  const auto B = WordPlace(Dir / "ours.pdf", "Before"), A = WordPlace(Dir / "ours.pdf", "after.");
  ASSERT_GE(B.first, 0);
  ASSERT_GE(A.first, 0);
  EXPECT_LT(B.first, Ours[0][1]);
  EXPECT_GE(A.first, Ours[0][1] + Ours[0][0] - 1);
}

}  // namespace
}  // namespace vellumo::kvconv
