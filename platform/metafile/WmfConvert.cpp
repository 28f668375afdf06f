// Windows metafiles (WMF) converted to EMF records.
//
// A WMF is a list of 16-bit records over an object table in which every created object
// takes the lowest free index. Each record becomes the EMF records that draw the same,
// with the WMF's object index plus one as the EMF handle. A placeable file's bounding box
// and units per inch give the picture frame and a mapping from its logical units to
// pixels at 96 per inch, set before its own records (which may change window origin and
// extent, as they do on the screen). A plain file takes its first window origin and extent
// as the picture, at 96 units per inch when it gives no other hint.
//
// Every record's size is checked against the file and every field against the record;
// records that fail are skipped.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileInternal.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// Turns the bytes of a WMF into an EMF in memory, either by translating its records or by joining
// the EMF chunks some files carry in escape comments. ConvertWmfToEmf checks the signature with
// LooksLikeWmf, then hands the data to a TWmfConverter, whose Convert writes a header and a
// mapping, walks the records and passes each one to Record. The Record cases append to one shared
// writer and keep the object table in step, so their order in the file matters. EmbeddedEmfOfWmf
// works apart from the converter: it only copies chunks and returns an empty vector when they
// don't add up.
constexpr uint32_t PlaceableKey = 0x9AC6CDD7;

// Function numbers as they stand in the record header. A name here doesn't mean the record is
// drawn: those without a case in Record, such as META_BITBLT or META_FLOODFILL, reach its default
// and are skipped. The walk goes by the size in each record, so unknown numbers can be stepped
// over as well.
enum : uint16_t {
  META_EOF = 0x0000,
  META_REALIZEPALETTE = 0x0035,
  META_SETPALENTRIES = 0x0037,
  META_CREATEPALETTE = 0x00F7,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETRELABS = 0x0105,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_SETTEXTCHAREXTRA = 0x0108,
  META_RESTOREDC = 0x0127,
  META_INVERTREGION = 0x012A,
  META_PAINTREGION = 0x012B,
  META_SELECTCLIPREGION = 0x012C,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_DIBCREATEPATTERNBRUSH = 0x0142,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPATTERNBRUSH = 0x01F9,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETTEXTJUSTIFICATION = 0x020A,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_OFFSETWINDOWORG = 0x020F,
  META_OFFSETVIEWPORTORG = 0x0211,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_OFFSETCLIPRGN = 0x0220,
  META_FILLREGION = 0x0228,
  META_SETMAPPERFLAGS = 0x0231,
  META_SELECTPALETTE = 0x0234,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_SCALEWINDOWEXT = 0x0410,
  META_SCALEVIEWPORTEXT = 0x0412,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418,
  META_FLOODFILL = 0x0419,
  META_FRAMEREGION = 0x0429,
  META_RECTANGLE = 0x041B,
  META_SETPIXEL = 0x041F,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_SAVEDC = 0x001E,
  META_PIE = 0x081A,
  META_STRETCHBLT = 0x0B23,
  META_ESCAPE = 0x0626,
  META_TEXTOUT = 0x0521,
  META_POLYPOLYGON = 0x0538,
  META_EXTFLOODFILL = 0x0548,
  META_ARC = 0x0817,
  META_CHORD = 0x0830,
  META_BITBLT = 0x0922,
  META_DIBBITBLT = 0x0940,
  META_EXTTEXTOUT = 0x0A32,
  META_DIBSTRETCHBLT = 0x0B41,
  META_STRETCHDIB = 0x0F43,
  META_CREATEREGION = 0x06FF,
};

// Holds the state of one conversion: the output writer, the record count, the object table and the
// current origins. Nothing resets them and Convert moves the buffer out at the end, so one object
// serves one call of Convert.
class TWmfConverter {
 public:
  // Keeps only the pointer, so the caller's bytes must outlive the converter.
  TWmfConverter(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

  // Sets up picture size and mapping first, then translates records until the end record, the end
  // of the data or a record with an impossible size. Only a bad header throws; a broken record
  // list yields the records converted so far. Inch may be null, and receives 0 for a file without
  // the placeable header.
  std::vector<uint8_t> Convert(int32_t* Inch) {
    TEmfReader R(FData, FSize);
    size_t Start = 0;
    bool Placeable = false;
    int16_t BL = 0, BT = 0, BR = 0, BB = 0;
    uint16_t UnitsPerInch = 0;
    if (R.U32() == PlaceableKey) {
      Placeable = true;
      R.U16();
      BL = R.I16();
      BT = R.I16();
      BR = R.I16();
      BB = R.I16();
      UnitsPerInch = R.U16();
      // The placeable header takes 22 bytes, and the ordinary WMF header follows it.
      Start = 22;
    }
    R.Seek(Start);
    R.U16();  // type
    uint16_t HeaderWords = R.U16();
    // LooksLikeWmf checks the header length only for plain files, so a placeable file gets its
    // check here. Nine words is the size of the standard header; a longer one is accepted and
    // stepped over by its own length.
    if (!R.Ok() || HeaderWords < 9) throw EMetafileError("Invalid metafile");
    size_t First = Start + size_t(HeaderWords) * 2;
    if (First > FSize) throw EMetafileError("Invalid metafile");
    if (Inch) *Inch = Placeable ? UnitsPerInch : 0;

    // The picture: the placeable box, else the first window origin and extent.
    int32_t OX = 0, OY = 0, EX = 0, EY = 0;
    double PerInch = 96;
    if (Placeable && BR != BL && BB != BT) {
      // The corners may come in either order. Taking the minimum and the absolute difference gives
      // a positive extent, and the subtraction is done in int, so even -32768 to 32767 gives 65535
      // without overflow.
      OX = std::min(BL, BR);
      OY = std::min(BT, BB);
      EX = std::abs(BR - BL);
      EY = std::abs(BB - BT);
      if (UnitsPerInch > 0) PerInch = UnitsPerInch;
    } else {
      FindWindow(First, OX, OY, EX, EY);
    }
    // Reached with no usable window extent, including a recorded extent of 0. Units per inch is
    // still 96 on this path, so the picture becomes 1000 by 1000 pixels.
    if (EX <= 0 || EY <= 0) {
      EX = 1000;
      EY = 1000;
    }
    // Size in pixels at 96 per inch: a box 2880 units wide at 1440 units per inch gives 2880 * 96
    // / 1440 = 192. The clamp keeps the later conversion to int32_t in range and the size at least
    // one pixel.
    double PxW = std::clamp(EX * 96.0 / PerInch, 1.0, 100000.0);
    double PxH = std::clamp(EY * 96.0 / PerInch, 1.0, 100000.0);
    int32_t W = std::max(1, int32_t(PxW + 0.5)), H = std::max(1, int32_t(PxH + 0.5));

    WriteEmfHeader(FW, TRect{0, 0, W - 1, H - 1}, TRect{0, 0, PixelsToHiMetric(W), PixelsToHiMetric(H)});
    // The anisotropic mode has to come before the extents, because GDI ignores extent changes in
    // the fixed modes. The window is then the picture in logical units and the viewport its size
    // in pixels, so in the example above 2880 units span 192 pixels.
    Rec1(EMR_SETMAPMODE, MM_ANISOTROPIC);
    FWinOX = OX, FWinOY = OY, FWinEX = EX, FWinEY = EY;
    Rec2(EMR_SETWINDOWORGEX, OX, OY);
    Rec2(EMR_SETWINDOWEXTEX, EX, EY);
    Rec2(EMR_SETVIEWPORTORGEX, 0, 0);
    Rec2(EMR_SETVIEWPORTEXTEX, W, H);

    size_t Pos = First;
    while (Pos + 6 <= FSize) {
      TEmfReader H6(FData + Pos, FSize - Pos);
      uint32_t Words = H6.U32();
      uint16_t Func = H6.U16();
      // The size counts 16-bit words and includes the 3-word record header. Anything smaller is
      // invalid, and a size of 0 would keep Pos in place forever. The product is taken in 64 bits
      // so that a huge count can't wrap past the comparison with the bytes left.
      if (Words < 3 || uint64_t(Words) * 2 > FSize - Pos) break;
      size_t Len = size_t(Words) * 2;
      if (Func == META_EOF) break;
      // The reader covers only this record's parameters, without the 6 header bytes. Pos moves by
      // the stated length whatever Record consumed, so a case may stop reading at any point
      // without upsetting the next record.
      TEmfReader P(FData + Pos + 6, Len - 6);
      Record(Func, P);
      Pos += Len;
    }
    // One more handle than table slots, because EMF handle 0 stands for the metafile itself and
    // objects start at 1. The count field has 16 bits, hence the cap.
    FinishEmf(FW, FRecords, uint16_t(std::min<size_t>(FObjects.size() + 1, 0xFFFF)));
    return std::move(FW.Buffer());
  }

 private:
  // Scans ahead without writing anything, up to the first window extent. The origin returned is
  // the last one set before that extent, and the outputs keep the caller's values when nothing is
  // found. Extents are made positive because they are used as a picture size.
  void FindWindow(size_t Pos, int32_t& OX, int32_t& OY, int32_t& EX, int32_t& EY) {
    bool HaveExt = false;
    while (Pos + 6 <= FSize) {
      TEmfReader H6(FData + Pos, FSize - Pos);
      uint32_t Words = H6.U32();
      uint16_t Func = H6.U16();
      if (Words < 3 || uint64_t(Words) * 2 > FSize - Pos || Func == META_EOF) break;
      TEmfReader P(FData + Pos + 6, size_t(Words) * 2 - 6);
      // WMF parameters are stored in reverse order of the GDI call, so y comes before x. Other
      // record types are read the same way here, but their values are used only after the function
      // number is tested.
      int16_t Y = P.I16(), X = P.I16();
      if (P.Ok() && Func == META_SETWINDOWORG) OX = X, OY = Y;
      if (P.Ok() && Func == META_SETWINDOWEXT && !HaveExt) {
        EX = std::abs(X), EY = std::abs(Y);
        HaveExt = true;
      }
      Pos += size_t(Words) * 2;
      if (HaveExt) break;
    }
  }

  // Closes the record begun at offset S and counts it. A record that is given up must be cut from
  // the buffer instead of passing through here, or the count would no longer match the records
  // written.
  void Done(size_t S) {
    FW.EndRecord(S);
    ++FRecords;
  }
  void Rec0(uint32_t T) { Done(FW.BeginRecord(T)); }
  void Rec1(uint32_t T, uint32_t V) {
    size_t S = FW.BeginRecord(T);
    FW.U32(V);
    Done(S);
  }
  void Rec2(uint32_t T, int32_t A, int32_t B) {
    size_t S = FW.BeginRecord(T);
    FW.I32(A);
    FW.I32(B);
    Done(S);
  }
  void Rect4(uint32_t T, int32_t L, int32_t Tp, int32_t R, int32_t B) {
    size_t S = FW.BeginRecord(T);
    FW.I32(L);
    FW.I32(Tp);
    FW.I32(R);
    FW.I32(B);
    Done(S);
  }

  // The lowest free object index, taken.
  uint32_t TakeIndex() {
    for (size_t I = 0; I < FObjects.size(); ++I)
      if (!FObjects[I]) {
        FObjects[I] = true;
        return uint32_t(I);
      }
    FObjects.push_back(true);
    return uint32_t(FObjects.size() - 1);
  }

  // Appends four fields to a record already begun and doesn't close it, unlike Rect4. It also
  // serves for shape boxes and clip rectangles, not only for the bounds field.
  void Bounds(int32_t L, int32_t T, int32_t R, int32_t B) {
    FW.I32(L);
    FW.I32(T);
    FW.I32(R);
    FW.I32(B);
  }

  // Writes a DIB of the WMF record (from the reader's position to the record's end) as
  // the bitmap of an EMF blit record; fills in the four fields at Fields.
  bool CopyDib(TEmfReader& P, size_t RecordStart, size_t Fields) {
    // All checks come before the first write, so on false the output holds only what the caller
    // put there and the caller cuts it back to the record's start. The reader is used up in either
    // case.
    size_t Left = P.Left();
    const uint8_t* D = P.Bytes(Left);
    if (!D || Left < 12) return false;
    TEmfReader H(D, Left);
    uint32_t HSize = H.U32();
    if (HSize != 12 && (HSize < 40 || HSize > Left)) return false;
    uint32_t Colors = 0;
    uint16_t Bpp;
    if (HSize == 12) {
      H.Skip(4);
      H.U16();
      Bpp = H.U16();
      if (Bpp <= 8) Colors = 1u << Bpp;
      Colors *= 3;  // RGBTRIPLE entries
    } else {
      H.Skip(8);
      H.U16();
      Bpp = H.U16();
      uint32_t Compression = H.U32();
      H.Skip(12);
      uint32_t Used = H.U32();
      // A colour count of 0 means the full table for the depth: at 8 bits per pixel 256 entries of
      // 4 bytes, so with a 40-byte header the bitmap info takes 1064 bytes. Above 8 bits there is
      // no table unless a count is given. The limit on entries also keeps the multiplication below
      // from overflowing.
      uint32_t Entries = Used ? Used : (Bpp <= 8 ? 1u << Bpp : 0);
      if (Entries > 256) return false;
      Colors = Entries * 4 + (Compression == 3 ? 12 : 0);
    }
    if (!H.Ok() || uint64_t(HSize) + Colors > Left) return false;
    uint32_t Bmi = HSize + Colors;
    // Offsets in an EMF record count from the record's start, while Fields is a position in the
    // whole buffer; the two must not be mixed up. Padding after the info part aligns the pixel
    // bits, so their offset is taken after Pad4 and the stated info size leaves the padding out.
    size_t BmiOff = FW.Size() - RecordStart;
    FW.Bytes(D, Bmi);
    FW.Pad4();
    size_t BitsOff = FW.Size() - RecordStart;
    FW.Bytes(D + Bmi, Left - Bmi);
    FW.PatchU32(Fields, uint32_t(BmiOff));
    FW.PatchU32(Fields + 4, Bmi);
    FW.PatchU32(Fields + 8, uint32_t(BitsOff));
    FW.PatchU32(Fields + 12, uint32_t(Left - Bmi));
    return true;
  }

  void StretchDib(int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SX, int32_t SY, int32_t SW, int32_t SH,
                  uint32_t Rop, TEmfReader& P) {
    size_t S = FW.BeginRecord(EMR_STRETCHDIBITS);
    // Bounds are inclusive: X = 10 with W = 5 covers 10 to 14.
    Bounds(X, Y, X + W - 1, Y + H - 1);
    FW.I32(X);
    FW.I32(Y);
    FW.I32(SX);
    FW.I32(SY);
    FW.I32(SW);
    FW.I32(SH);
    // Offsets and sizes of the info and the bits aren't known yet, so 16 zero bytes hold their
    // place until CopyDib patches them.
    size_t Fields = FW.Size();
    FW.Zeros(16);
    FW.U32(0);
    FW.U32(Rop);
    FW.I32(W);
    FW.I32(H);
    if (!CopyDib(P, S, Fields)) {
      // Removes the half-written record. Done is not called, so the record count stays right.
      FW.Buffer().resize(S);
      return;
    }
    Done(S);
  }

  // Written as a bit blit with no source: the four bitmap offset and size fields lie in the final
  // zeros, and the source transform is the identity.
  void PatBlt(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Rop) {
    size_t S = FW.BeginRecord(EMR_BITBLT);
    Bounds(X, Y, X + W - 1, Y + H - 1);
    FW.I32(X);
    FW.I32(Y);
    FW.I32(W);
    FW.I32(H);
    FW.U32(Rop);
    FW.Zeros(8);
    FW.F32(1);
    FW.F32(0);
    FW.F32(0);
    FW.F32(1);
    FW.F32(0);
    FW.F32(0);
    FW.Zeros(24);
    Done(S);
  }

  void Text(int32_t X, int32_t Y, uint32_t Options, const TRect* Clip, const std::u16string& S,
            const std::vector<int32_t>& Dx) {
    size_t St = FW.BeginRecord(EMR_EXTTEXTOUTW);
    // An empty rectangle, with right and bottom below left and top, since the extent of the text
    // isn't worked out here.
    Bounds(0, 0, -1, -1);
    FW.U32(GM_COMPATIBLE);
    FW.F32(1);
    FW.F32(1);
    FW.I32(X);
    FW.I32(Y);
    FW.U32(uint32_t(S.size()));
    // The string follows the fixed part directly: 8 bytes of record header, 28 of bounds, mode and
    // scales, and 40 of text fields make 76. Adding or removing a field above means changing this
    // number.
    uint32_t OffString = 76;
    // Advances start at the next 4-byte boundary after the string: 3 characters take 6 bytes,
    // rounded up to 8, giving 76 + 8 = 84. They are written only when there is one for each
    // character; otherwise the offset is 0.
    uint32_t OffDx = Dx.size() == S.size() && !S.empty() ? OffString + ((uint32_t(S.size()) * 2 + 3) & ~3u) : 0;
    FW.U32(OffString);
    FW.U32(Options);
    if (Clip) Bounds(Clip->Left, Clip->Top, Clip->Right, Clip->Bottom);
    else Bounds(0, 0, -1, -1);
    FW.U32(OffDx);
    for (char16_t C : S) FW.U16(C);
    FW.Pad4();
    if (OffDx)
      for (int32_t D : Dx) FW.I32(D);
    Done(St);
  }

  void Poly(uint32_t Type16, TEmfReader& P, uint32_t Count) {
    // Each point takes two 16-bit values. Checking the whole array first means the record is never
    // begun with points missing.
    if (uint64_t(Count) * 4 > P.Left()) return;
    size_t S = FW.BeginRecord(Type16);
    Bounds(0, 0, -1, -1);
    FW.U32(Count);
    for (uint32_t I = 0; I < Count; ++I) {
      // Two separate statements keep x before y; as arguments of one call their order of
      // evaluation would not be fixed. Points in an array are stored x first, unlike the single
      // coordinates of other records.
      FW.I16(P.I16());
      FW.I16(P.I16());
    }
    Done(S);
  }

  // Translates one record. Parameters are read first and P.Ok() is tested before writing, so a
  // short record usually leaves no trace. Create records are the exception: they must take an
  // index and write some object even then, or the numbers of later objects would shift.
  void Record(uint16_t Func, TEmfReader& P) {
    switch (Func) {
      // The mask keeps the red, green and blue bytes and drops the top byte, which in a GDI colour
      // value selects a palette interpretation.
      case META_SETBKCOLOR: { uint32_t C = P.U32(); if (P.Ok()) Rec1(EMR_SETBKCOLOR, C & 0xFFFFFF); break; }
      case META_SETTEXTCOLOR: { uint32_t C = P.U32(); if (P.Ok()) Rec1(EMR_SETTEXTCOLOR, C & 0xFFFFFF); break; }
      case META_SETBKMODE: { uint16_t V = P.U16(); if (P.Ok()) Rec1(EMR_SETBKMODE, V); break; }
      case META_SETMAPMODE: { uint16_t V = P.U16(); if (P.Ok()) Rec1(EMR_SETMAPMODE, V); break; }
      case META_SETROP2: { uint16_t V = P.U16(); if (P.Ok()) Rec1(EMR_SETROP2, V); break; }
      case META_SETPOLYFILLMODE: { uint16_t V = P.U16(); if (P.Ok()) Rec1(EMR_SETPOLYFILLMODE, V); break; }
      case META_SETSTRETCHBLTMODE: { uint16_t V = P.U16(); if (P.Ok()) Rec1(EMR_SETSTRETCHBLTMODE, V); break; }
      case META_SETTEXTALIGN: { uint16_t V = P.U16(); if (P.Ok()) Rec1(EMR_SETTEXTALIGN, V); break; }
      case META_SETWINDOWORG: case META_SETWINDOWEXT: case META_SETVIEWPORTORG: case META_SETVIEWPORTEXT:
      case META_OFFSETWINDOWORG: case META_OFFSETVIEWPORTORG: case META_LINETO: case META_MOVETO:
      case META_OFFSETCLIPRGN: {
        // Declarators on one line are initialised from left to right, so their order is the order
        // in the record. Sorting them by name would swap coordinates without any error.
        int16_t Y = P.I16(), X = P.I16();
        if (!P.Ok()) break;
        if (Func == META_SETWINDOWORG) {
          FWinOX = X, FWinOY = Y;
          Rec2(EMR_SETWINDOWORGEX, X, Y);
        } else if (Func == META_OFFSETWINDOWORG) {
          // EMF has no record that offsets the origin, so the sum is written as an absolute one:
          // origin 100 moved by 20 is written as 120. This is why the set records store their
          // values too.
          FWinOX += X, FWinOY += Y;
          Rec2(EMR_SETWINDOWORGEX, FWinOX, FWinOY);
        } else if (Func == META_SETWINDOWEXT) {
          // A zero extent can't scale anything, so the previous one stays in force.
          if (X == 0 || Y == 0) break;
          FWinEX = X, FWinEY = Y;
          Rec2(EMR_SETWINDOWEXTEX, X, Y);
        } else if (Func == META_SETVIEWPORTORG) {
          FVpOX = X, FVpOY = Y;
          Rec2(EMR_SETVIEWPORTORGEX, X, Y);
        } else if (Func == META_OFFSETVIEWPORTORG) {
          FVpOX += X, FVpOY += Y;
          Rec2(EMR_SETVIEWPORTORGEX, FVpOX, FVpOY);
        } else if (Func == META_SETVIEWPORTEXT) {
          if (X != 0 && Y != 0) Rec2(EMR_SETVIEWPORTEXTEX, X, Y);
        } else if (Func == META_LINETO) {
          Rec2(EMR_LINETO, X, Y);
        } else if (Func == META_MOVETO) {
          Rec2(EMR_MOVETOEX, X, Y);
        } else {
          Rec2(EMR_OFFSETCLIPRGN, X, Y);
        }
        break;
      }
      case META_SCALEWINDOWEXT: case META_SCALEVIEWPORTEXT: {
        // The denominators come before the numerators here and y before x; the EMF record wants x
        // first and each numerator before its denominator.
        int16_t YD = P.I16(), YN = P.I16(), XD = P.I16(), XN = P.I16();
        if (!P.Ok()) break;
        size_t S = FW.BeginRecord(Func == META_SCALEWINDOWEXT ? EMR_SCALEWINDOWEXTEX : EMR_SCALEVIEWPORTEXTEX);
        FW.I32(XN);
        FW.I32(XD);
        FW.I32(YN);
        FW.I32(YD);
        Done(S);
        break;
      }
      case META_EXCLUDECLIPRECT: case META_INTERSECTCLIPRECT: case META_ELLIPSE: case META_RECTANGLE: {
        int16_t B = P.I16(), R = P.I16(), T = P.I16(), L = P.I16();
        if (!P.Ok()) break;
        uint32_t Type = Func == META_EXCLUDECLIPRECT     ? EMR_EXCLUDECLIPRECT
                        : Func == META_INTERSECTCLIPRECT ? EMR_INTERSECTCLIPRECT
                        : Func == META_ELLIPSE           ? EMR_ELLIPSE
                                                         : EMR_RECTANGLE;
        Rect4(Type, L, T, R, B);
        break;
      }
      case META_ROUNDRECT: {
        int16_t H = P.I16(), W = P.I16(), B = P.I16(), R = P.I16(), T = P.I16(), L = P.I16();
        if (!P.Ok()) break;
        size_t S = FW.BeginRecord(EMR_ROUNDRECT);
        Bounds(L, T, R, B);
        FW.I32(W);
        FW.I32(H);
        Done(S);
        break;
      }
      case META_ARC: case META_PIE: case META_CHORD: {
        // The end point is stored before the start point, and the box comes last. The EMF record
        // takes box, start, end.
        int16_t YE = P.I16(), XE = P.I16(), YS = P.I16(), XS = P.I16(), B = P.I16(), R = P.I16(), T = P.I16(),
                L = P.I16();
        if (!P.Ok()) break;
        size_t S = FW.BeginRecord(Func == META_ARC ? EMR_ARC : Func == META_PIE ? EMR_PIE : EMR_CHORD);
        Bounds(L, T, R, B);
        FW.I32(XS);
        FW.I32(YS);
        FW.I32(XE);
        FW.I32(YE);
        Done(S);
        break;
      }
      case META_SETPIXEL: {
        uint32_t C = P.U32();
        int16_t Y = P.I16(), X = P.I16();
        if (!P.Ok()) break;
        size_t S = FW.BeginRecord(EMR_SETPIXELV);
        FW.I32(X);
        FW.I32(Y);
        FW.U32(C & 0xFFFFFF);
        Done(S);
        break;
      }
      case META_POLYGON: case META_POLYLINE: {
        uint16_t N = P.U16();
        if (!P.Ok() || N == 0) break;
        Poly(Func == META_POLYGON ? EMR_POLYGON16 : EMR_POLYLINE16, P, N);
        break;
      }
      case META_POLYPOLYGON: {
        uint16_t NP = P.U16();
        // The counts must fit before the vector is filled, and the points are checked again once
        // the total is known. The total can't exceed 65535 * 65535, which still fits the 32-bit
        // field.
        if (!P.Ok() || uint64_t(NP) * 2 > P.Left()) break;
        std::vector<uint16_t> Counts(NP);
        uint64_t Total = 0;
        for (uint16_t& C : Counts) Total += (C = P.U16());
        if (Total * 4 > P.Left()) break;
        size_t S = FW.BeginRecord(EMR_POLYPOLYGON16);
        Bounds(0, 0, -1, -1);
        FW.U32(NP);
        FW.U32(uint32_t(Total));
        for (uint16_t C : Counts) FW.U32(C);
        for (uint64_t I = 0; I < Total; ++I) {
          FW.I16(P.I16());
          FW.I16(P.I16());
        }
        Done(S);
        break;
      }
      case META_SAVEDC: Rec0(EMR_SAVEDC); break;
      // Sign extension matters: -1, meaning the most recent save, must become 0xFFFFFFFF and not
      // 65535.
      case META_RESTOREDC: { int16_t N = P.I16(); if (P.Ok()) Rec1(EMR_RESTOREDC, uint32_t(int32_t(N))); break; }
      case META_SELECTOBJECT: case META_DELETEOBJECT: {
        uint16_t I = P.U16();
        // A slot never created or already deleted is ignored, so the output doesn't refer to a
        // handle that isn't there. Deleting frees the slot for the next create record.
        if (!P.Ok() || I >= FObjects.size() || !FObjects[I]) break;
        Rec1(Func == META_SELECTOBJECT ? EMR_SELECTOBJECT : EMR_DELETEOBJECT, uint32_t(I) + 1);
        if (Func == META_DELETEOBJECT) FObjects[I] = false;
        break;
      }
      case META_CREATEPENINDIRECT: {
        uint16_t Style = P.U16();
        int16_t W = P.I16();
        P.I16();
        uint32_t C = P.U32();
        uint32_t H = TakeIndex() + 1;
        // The index is already taken, so a short record still produces a pen, one that draws
        // nothing.
        if (!P.Ok()) Style = PS_NULL, W = 0, C = 0;
        size_t S = FW.BeginRecord(EMR_CREATEPEN);
        FW.U32(H);
        FW.U32(Style);
        FW.I32(W);
        FW.I32(0);
        FW.U32(C & 0xFFFFFF);
        Done(S);
        break;
      }
      case META_CREATEBRUSHINDIRECT: {
        uint16_t Style = P.U16();
        uint32_t C = P.U32();
        uint16_t Hatch = P.U16();
        uint32_t H = TakeIndex() + 1;
        if (!P.Ok()) Style = BS_NULL;
        // Only these three styles can be expressed by this record without a bitmap; any other
        // becomes a solid brush of the recorded colour.
        if (Style != BS_SOLID && Style != BS_NULL && Style != BS_HATCHED) Style = BS_SOLID;
        size_t S = FW.BeginRecord(EMR_CREATEBRUSHINDIRECT);
        FW.U32(H);
        FW.U32(Style);
        FW.U32(C & 0xFFFFFF);
        FW.U32(Hatch);
        Done(S);
        break;
      }
      case META_DIBCREATEPATTERNBRUSH: {
        P.U16();
        P.U16();
        uint32_t H = TakeIndex() + 1;
        size_t S = FW.BeginRecord(EMR_CREATEDIBPATTERNBRUSHPT);
        FW.U32(H);
        FW.U32(0);
        size_t Fields = FW.Size();
        FW.Zeros(16);
        if (!P.Ok() || !CopyDib(P, S, Fields)) {
          // Keep the index taken, as a grey brush.
          FW.Buffer().resize(S);
          S = FW.BeginRecord(EMR_CREATEBRUSHINDIRECT);
          FW.U32(H);
          FW.U32(BS_SOLID);
          FW.U32(0x808080);
          FW.U32(0);
        }
        Done(S);
        break;
      }
      case META_CREATEFONTINDIRECT: {
        int16_t Height = P.I16(), Width = P.I16(), Esc = P.I16(), Orient = P.I16(), Weight = P.I16();
        uint8_t Flags[8];
        for (uint8_t& F : Flags) F = P.U8();
        std::string Face;
        // The name may end at a zero byte, after 32 bytes or with the record, as writers often
        // store only the bytes they need.
        for (int I = 0; I < 32 && P.Left() > 0; ++I) {
          uint8_t C = P.U8();
          if (!C) break;
          Face.push_back(char(C));
        }
        uint32_t H = TakeIndex() + 1;
        std::u16string WFace = MultiByteToWide(1252, Face);
        // The field holds 32 UTF-16 units; stopping at 31 leaves room for the closing zero.
        if (WFace.size() > 31) WFace.resize(31);
        size_t S = FW.BeginRecord(EMR_EXTCREATEFONTINDIRECTW);
        FW.U32(H);
        FW.I32(Height);
        FW.I32(Width);
        FW.I32(Esc);
        FW.I32(Orient);
        FW.I32(Weight);
        FW.Bytes(Flags, 8);
        for (size_t I = 0; I < 32; ++I) FW.U16(I < WFace.size() ? WFace[I] : 0);
        // The font fields up to the name take 92 bytes: 20 for the five numbers, 8 for the flags
        // and 64 for the name. Zeros fill the rest of the 320-byte extended structure.
        FW.Zeros(320 - 92);
        Done(S);
        break;
      }
      case META_CREATEPALETTE: case META_CREATEPATTERNBRUSH: case META_CREATEREGION: {
        // Objects we do not draw with still take their index; a stock object stands in.
        uint32_t H = TakeIndex() + 1;
        size_t S = FW.BeginRecord(EMR_CREATEBRUSHINDIRECT);
        FW.U32(H);
        FW.U32(Func == META_CREATEPATTERNBRUSH ? BS_SOLID : BS_NULL);
        FW.U32(0x808080);
        FW.U32(0);
        Done(S);
        break;
      }
      case META_TEXTOUT: {
        uint16_t N = P.U16();
        const uint8_t* Str = P.Bytes(N);
        if (!Str) break;
        // Strings are padded to a whole word, so an odd length has one more byte to pass before
        // the next field.
        if (N & 1) P.U8();
        int16_t Y = P.I16(), X = P.I16();
        if (!P.Ok()) break;
        Text(X, Y, 0, nullptr, MultiByteToWide(1252, std::string_view(reinterpret_cast<const char*>(Str), N)), {});
        break;
      }
      case META_EXTTEXTOUT: {
        int16_t Y = P.I16(), X = P.I16();
        uint16_t N = P.U16(), Opts = P.U16();
        TRect Clip;
        bool HasClip = false;
        // The rectangle is in the record only when one of these options is set. Reading it
        // regardless would take the first 8 bytes of the string for coordinates.
        if (Opts & (ETO_OPAQUE | ETO_CLIPPED)) {
          Clip.Left = P.I16();
          Clip.Top = P.I16();
          Clip.Right = P.I16();
          Clip.Bottom = P.I16();
          HasClip = true;
        }
        const uint8_t* Str = P.Bytes(N);
        if (!P.Ok() || !Str) break;
        if (N & 1) P.U8();
        std::u16string S = MultiByteToWide(1252, std::string_view(reinterpret_cast<const char*>(Str), N));
        std::vector<int32_t> Dx;
        // Advances are optional and belong to bytes of the original string, so they are used only
        // if all of them are present and the conversion gave one UTF-16 unit per byte. Otherwise
        // the text goes out without them.
        if (P.Left() >= size_t(N) * 2 && S.size() == N) {
          Dx.resize(N);
          for (int32_t& D : Dx) D = P.I16();
        }
        Text(X, Y, Opts & (ETO_OPAQUE | ETO_CLIPPED), HasClip ? &Clip : nullptr, S, Dx);
        break;
      }
      case META_PATBLT: {
        uint32_t Rop = P.U32();
        int16_t H = P.I16(), W = P.I16(), Y = P.I16(), X = P.I16();
        if (P.Ok()) PatBlt(X, Y, W, H, Rop);
        break;
      }
      case META_DIBBITBLT: case META_DIBSTRETCHBLT: {
        bool Stretch = Func == META_DIBSTRETCHBLT;
        // Without a bitmap the record has one reserved word where the source is.
        size_t NoBitmapLen = Stretch ? 4 + 2 * 9 : 4 + 2 * 7;
        uint32_t Rop = P.U32();
        if (P.Size() == NoBitmapLen) {
          P.U16();
          if (Stretch) P.Skip(4);
          int16_t H = P.I16(), W = P.I16(), Y = P.I16(), X = P.I16();
          if (P.Ok()) PatBlt(X, Y, W, H, Rop);
          break;
        }
        int16_t SH = 0, SW = 0;
        if (Stretch) SH = P.I16(), SW = P.I16();
        int16_t SY = P.I16(), SX = P.I16(), H = P.I16(), W = P.I16(), Y = P.I16(), X = P.I16();
        // A plain blit doesn't scale, so the source has the size of the destination.
        if (!Stretch) SW = W, SH = H;
        if (!P.Ok()) break;
        // The DIB's source y counts from its bottom row in the EMF record.
        int32_t DibH = DibHeight(P);
        // With a DIB 100 rows high, a source y of 10 and a height of 20, the rows end 30 below the
        // top, so the record gets 100 - 10 - 20 = 70. A negative height marks a top-down DIB and
        // leaves y as it is.
        StretchDib(X, Y, W, H, SX, DibH > 0 ? DibH - SY - SH : SY, SW, SH, Rop, P);
        break;
      }
      case META_STRETCHDIB: {
        uint32_t Rop = P.U32();
        P.U16();
        int16_t SH = P.I16(), SW = P.I16(), SY = P.I16(), SX = P.I16(), H = P.I16(), W = P.I16(), Y = P.I16(),
                X = P.I16();
        if (!P.Ok()) break;
        StretchDib(X, Y, W, H, SX, SY, SW, SH, Rop, P);
        break;
      }
      default:
        break;
    }
  }

  // Reads the height through a second reader, so P stays at the start of the DIB, where CopyDib
  // needs it. The 12-byte header has 16-bit dimensions, the larger ones signed 32-bit.
  static int32_t DibHeight(const TEmfReader& P) {
    TEmfReader H(P.Data() + P.Pos(), P.Left());
    uint32_t Size = H.U32();
    if (Size == 12) {
      H.U16();
      return H.U16();
    }
    H.I32();
    return H.I32();
  }

  const uint8_t* FData;
  size_t FSize;
  TEmfWriter FW;
  // Starts at 1 for the header record, which is written without passing through Done.
  uint32_t FRecords = 1;
  std::vector<bool> FObjects;
  int32_t FWinOX = 0, FWinOY = 0, FWinEX = 1, FWinEY = 1, FVpOX = 0, FVpOY = 0;
};

}  // namespace

// A quick test of the header, not of the records. With the placeable key only the length is
// tested, 22 bytes plus an 18-byte header; a plain file must match in type, header length and
// version, as it has no distinctive signature.
bool LooksLikeWmf(const uint8_t* Data, size_t Size) {
  if (Size < 18) return false;
  TEmfReader R(Data, Size);
  if (R.U32() == PlaceableKey) return Size >= 22 + 18;
  R.Seek(0);
  uint16_t Type = R.U16(), HeaderWords = R.U16(), Version = R.U16();
  return (Type == 1 || Type == 2) && HeaderWords == 9 && (Version == 0x0100 || Version == 0x0300);
}

// Collects the EMF that some writers store in pieces in a WMF's escape comments. The result is all
// or nothing: a chunk that contradicts the others or a total that isn't reached gives an empty
// vector, never part of a picture.
std::vector<uint8_t> EmbeddedEmfOfWmf(const uint8_t* Data, size_t Size) {
  if (!LooksLikeWmf(Data, Size)) return {};
  TEmfReader R(Data, Size);
  size_t At = R.U32() == PlaceableKey ? 22 : 0;
  R.Seek(At + 2);
  const uint16_t HeaderWords = R.U16();
  At += size_t(HeaderWords) * 2;
  std::vector<uint8_t> Emf;
  uint32_t Total = 0;
  bool Seen = false;
  while (At + 6 <= Size) {
    R.Seek(At);
    const uint32_t Words = R.U32();
    const uint16_t Function = R.U16();
    // Dividing the bytes left, instead of doubling the count, avoids overflow for any 32-bit size.
    if (Words < 3 || Words > (Size - At) / 2) break;
    const size_t RecordBytes = size_t(Words) * 2;
    if (Function == 0) break;  // end of the metafile
    // META_ESCAPE with MFCOMMENT: escape function, byte count, then the comment.
    if (Function == META_ESCAPE && RecordBytes >= 6 + 4 + 34) {
      const uint16_t Escape = R.U16(), Count = R.U16();
      const size_t Body = At + 10;
      if (Escape == 0x000F && Count >= 34 && Count <= RecordBytes - 10 &&
          std::memcmp(Data + Body, "WMFC", 4) == 0) {
        R.Seek(Body + 4);
        const uint32_t Type = R.U32(), Version = R.U32();
        R.U16();  // checksum
        R.U32();  // flags
        R.U32();  // record count
        const uint32_t ChunkSize = R.U32();
        R.U32();  // bytes remaining after this chunk
        const uint32_t EmfSize = R.U32();
        // The chunk has to lie inside the comment after its 34-byte header; Count was found to be
        // at least 34, so the subtraction can't wrap.
        if (Type != 1 || Version != 0x00010000 || ChunkSize > size_t(Count) - 34) return {};
        if (!Seen) {
          Total = EmfSize;
          Seen = true;
          if (Total > Size) return {};  // cannot be: the chunks are inside the file
          Emf.reserve(Total);
        }
        // Each chunk repeats the total size and must agree with the first one. Chunks are joined
        // in file order, and the sum may not pass the total.
        if (EmfSize != Total || Emf.size() + ChunkSize > Total) return {};
        Emf.insert(Emf.end(), Data + Body + 34, Data + Body + 34 + ChunkSize);
      }
    }
    At += RecordBytes;
  }
  if (!Seen || Emf.size() != Total) return {};
  return Emf;
}

// Throws EMetafileError when the data doesn't look like a WMF, and Convert throws the same for a
// bad header, so callers have one error type to handle for both.
std::vector<uint8_t> ConvertWmfToEmf(const uint8_t* Data, size_t Size, int32_t* Inch) {
  if (!LooksLikeWmf(Data, Size)) throw EMetafileError("Invalid metafile");
  TWmfConverter C(Data, Size);
  return C.Convert(Inch);
}

}  // namespace vellumo
