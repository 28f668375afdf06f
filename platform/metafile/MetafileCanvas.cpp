/*
 * Turns canvas drawing calls into a stream of EMF records for a metafile. The constructor writes
 * the header into a byte buffer, the drawing calls append records to it, and Close finishes the
 * stream and hands the buffer to the metafile; after that, calls record nothing more. Pens,
 * brushes, fonts and text colour are written lazily: a drawing call first brings the recorded
 * object into line with the canvas's current one and records a change only when they differ. State
 * such as clipping, mapping, transforms and pen position also goes to the base canvas, which
 * answers later queries and measures text. Bitmaps are stored in the records as bottom-up DIBs,
 * whose offset fields are patched once the bits are in place.
 */
#include "platform/metafile/MetafileCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/metafile/MetafileInternal.h"

namespace vellumo {

namespace {

// Compares what a pen-creation record holds. The pen's mode is left out because NeedPen tracks it
// apart and records it with EMR_SETROP2, so a change of mode alone creates no new pen.
bool SamePen(const TPen& A, const TPen& B) {
  return A.GetColor() == B.GetColor() && A.GetWidth() == B.GetWidth() && A.GetStyle() == B.GetStyle() &&
         A.GetEndCap() == B.GetEndCap() && A.GetJoinStyle() == B.GetJoinStyle() &&
         A.GetGeometric() == B.GetGeometric() && A.GetUserStyle() == B.GetUserStyle();
}

// The pattern bitmap is compared by pointer, not pixel by pixel, which keeps this test cheap
// enough to run before each filled shape.
bool SameBrush(const TBrush& A, const TBrush& B) {
  return A.GetColor() == B.GetColor() && A.GetStyle() == B.GetStyle() && A.GetBitmap() == B.GetBitmap();
}

// Font colour is left out on purpose: in EMF it belongs to the device state, not to the font
// object, and NeedTextColor records it. Recolouring text therefore creates no new font.
bool SameFont(const TFont& A, const TFont& B) {
  return A.GetName() == B.GetName() && A.GetHeight() == B.GetHeight() && A.GetStyle() == B.GetStyle() &&
         A.GetCharset() == B.GetCharset() && A.GetPitch() == B.GetPitch() &&
         A.GetOrientation() == B.GetOrientation() && A.GetWidth() == B.GetWidth();
}

// ColorToRGB resolves the canvas colour first, then the mask clears the top byte, so the record
// holds a plain 0x00BBGGRR value.
uint32_t ColorRef(TColor C) { return static_cast<uint32_t>(ColorToRGB(C)) & 0xFFFFFF; }

// Tells whether all coordinates fit the signed 16-bit fields of the short poly records. One point
// at X = 40000 is enough to send the whole record to the 32-bit form.
bool Fits16(const TPoint* P, int32_t N) {
  for (int32_t I = 0; I < N; ++I)
    if (P[I].X < -32768 || P[I].X > 32767 || P[I].Y < -32768 || P[I].Y > 32767) return false;
  return true;
}

// The smallest box holding the points, with its right and bottom edges inclusive as EMF bounds
// require: (3, 9) and (7, 2) give (3, 2, 7, 9). With no points it gives (0, 0, -1, -1), the usual
// empty EMF bounds.
TRect BoxOf(const TPoint* P, int32_t N) {
  if (N <= 0) return TRect{0, 0, -1, -1};
  TRect B{P[0].X, P[0].Y, P[0].X, P[0].Y};
  for (int32_t I = 1; I < N; ++I) {
    B.Left = std::min(B.Left, P[I].X);
    B.Top = std::min(B.Top, P[I].Y);
    B.Right = std::max(B.Right, P[I].X);
    B.Bottom = std::max(B.Bottom, P[I].Y);
  }
  return B;
}

// Writes the edges as they come; callers holding a rectangle with exclusive right and bottom edges
// must subtract 1 first.
void WriteRectl(TEmfWriter& W, const TRect& R) {
  W.I32(R.Left);
  W.I32(R.Top);
  W.I32(R.Right);
  W.I32(R.Bottom);
}

// An EMR_STRETCHDIBITS record after its type and size: bounds, destination, source rectangle
// (SYBottom counted from the DIB's bottom row), the four offset and size fields left zero for
// PatchDibFields, DIB_RGB_COLORS, the raster operation and the destination size. Answers
// where the offset fields stand.
size_t WriteStretchDibHead(TEmfWriter& W, int32_t X, int32_t Y, int32_t DW, int32_t DH, int32_t SX,
                           int32_t SYBottom, int32_t SW, int32_t SH, uint32_t Rop) {
  // Bounds are inclusive, hence the -1: X = 10 with DW = 5 covers pixels 10 to 14.
  WriteRectl(W, TRect{X, Y, X + DW - 1, Y + DH - 1});
  W.I32(X);
  W.I32(Y);
  W.I32(SX);
  W.I32(SYBottom);
  W.I32(SW);
  W.I32(SH);
  // This position is taken before the placeholders are written, because the bitmap's offsets and
  // sizes are known only after the header and bits follow.
  const size_t Fields = W.Size();
  for (int K = 0; K < 5; ++K) W.U32(0);  // offsets and sizes, then DIB_RGB_COLORS
  W.U32(Rop);
  W.I32(DW);
  W.I32(DH);
  return Fields;
}

// A BITMAPINFOHEADER (40 bytes) at 96 dpi; ClrUsed colour entries follow it.
void WriteBitmapInfoHeader(TEmfWriter& W, int32_t Width, int32_t Height, uint16_t BitCount,
                           uint32_t Compression, uint32_t ImageSize, uint32_t ClrUsed = 0) {
  // The header's own size. Callers rely on it when they pass 40 as the bitmap info size, or 48
  // when two colour entries follow.
  W.U32(40);
  W.I32(Width);
  W.I32(Height);
  W.U16(1);
  W.U16(BitCount);
  W.U32(Compression);
  W.U32(ImageSize);
  // Resolution is stored in pixels per metre: 96 / 0.0254 is about 3779.5, rounded to 3780, for
  // both axes.
  W.I32(3780);
  W.I32(3780);
  W.U32(ClrUsed);
  W.U32(0);
}

// Fills in a DIB record's offset and size fields (starting at Fields) once its bitmap header
// and bits are written; offsets count from the record's start.
void PatchDibFields(TEmfWriter& W, size_t Fields, size_t BmiOff, uint32_t BmiSize, size_t BitsOff,
                    uint32_t BitsSize) {
  // The four fields lie next to each other in the order header offset, header size, bits offset,
  // bits size, so callers must reserve 16 bytes at Fields.
  W.PatchU32(Fields, static_cast<uint32_t>(BmiOff));
  W.PatchU32(Fields + 4, BmiSize);
  W.PatchU32(Fields + 8, static_cast<uint32_t>(BitsOff));
  W.PatchU32(Fields + 12, BitsSize);
}

}  // namespace

namespace {

// The page to record on, in pixels. If either side is missing both are replaced: a metafile of 800
// by 0 gives 1920 by 1080, not 800 by 1080.
TSize PageSize(const TMetafile& Metafile) {
  int32_t W = Metafile.GetWidth(), H = Metafile.GetHeight();
  if (W <= 0 || H <= 0) return TSize{1920, 1080};
  return TSize{W, H};
}

}  // namespace

// The shadow page never draws: it answers clip queries. Its pixels are made only if something
// reads or draws on it directly (a page of records asks for its size alone).
TMetafileShadowPage::TMetafileShadowPage(const TMetafile& Metafile) {
  // The bitmap is capped at 16384 pixels a side. The cap touches this shadow page alone: the
  // canvas constructor calls PageSize again and records the frame and bounds at full size.
  TSize S = PageSize(Metafile);
  FShadowBitmap = std::make_unique<TBitmap>(std::min(S.cx, 16384), std::min(S.cy, 16384), pf1bit,
                                            TPixelsOnDemand{});
}

// Starts with an empty buffer of its own; the other constructor does the work.
TMetafileCanvas::TMetafileCanvas(TMetafile& Metafile, void*)
    : TMetafileCanvas(Metafile, std::vector<uint8_t>()) {}

// Records into Buffer, whose contents are dropped but whose memory is reused. The shadow page must
// be a base constructed before TCanvas, because TCanvas is built on its bitmap. The metafile is
// held by pointer and written to in Close, so it must outlive this canvas.
TMetafileCanvas::TMetafileCanvas(TMetafile& Metafile, std::vector<uint8_t>&& Buffer)
    : TMetafileShadowPage(Metafile),
      TCanvas(*FShadowBitmap),
      FMetafile(&Metafile),
      FPen(TCanvas::Pen()),
      FBrush(TCanvas::Brush()),
      FFont(TCanvas::Font()) {
  TSize Page = PageSize(Metafile);
  int32_t W = Page.cx, H = Page.cy;
  // The frame is in hundredths of a millimetre while the bounds below are in pixels and inclusive:
  // an 800 by 600 page has bounds (0, 0, 799, 599).
  FFrame = TRect{0, 0, PixelsToHiMetric(W), PixelsToHiMetric(H)};
  FBounds = TRect{0, 0, W - 1, H - 1};
  FW.Buffer() = std::move(Buffer);
  // clear() empties the vector but keeps its capacity, so a buffer taken back from an earlier
  // picture serves again without growing from nothing.
  FW.Buffer().clear();
  FW.Buffer().reserve(4096);
  // The header has to be the first record in the stream, so it is written before a drawing call
  // can append anything.
  WriteEmfHeader(FW, FBounds, FFrame);
}

// A canvas that was not closed by hand delivers its records here, so the metafile has its data at
// the latest when the canvas goes away.
TMetafileCanvas::~TMetafileCanvas() { Close(); }

// Ends the recording and moves the bytes into the metafile. A second call, including the one from
// the destructor, returns at once, so the finished data are not replaced by an empty buffer.
void TMetafileCanvas::Close() {
  if (FClosed) return;
  // Set before anything else, since the recording helpers test this flag and must add nothing
  // behind the end of the stream.
  FClosed = true;
  // The header's handle count is a 16-bit field, so it is clamped before the cast; 70000 would
  // otherwise wrap to 4464.
  FinishEmf(FW, FRecords, static_cast<uint16_t>(std::min<uint32_t>(FHandleCount, 0xFFFF)));
  FMetafile->SetData(std::move(FW.Buffer()));
  // A moved-from vector has unspecified contents; clearing it leaves the writer definitely empty.
  FW.Buffer().clear();
}

// Closes the record that began at Start and counts it. Each BeginRecord in this canvas needs one
// matching Done, because FRecords goes to FinishEmf as the number of records.
void TMetafileCanvas::Done(size_t Start) {
  FW.EndRecord(Start);
  ++FRecords;
}

// For records without parameters. Like the other Record helpers it does nothing once the canvas is
// closed, which lets callers skip their own check.
void TMetafileCanvas::Record0(uint32_t Type) {
  if (FClosed) return;
  Done(FW.BeginRecord(Type));
}

// For records with one 32-bit parameter; signed values are passed through a cast that keeps their
// bits.
void TMetafileCanvas::Record1(uint32_t Type, uint32_t V) {
  if (FClosed) return;
  size_t S = FW.BeginRecord(Type);
  FW.U32(V);
  Done(S);
}

void TMetafileCanvas::Record2(uint32_t Type, int32_t A, int32_t B) {
  if (FClosed) return;
  size_t S = FW.BeginRecord(Type);
  FW.I32(A);
  FW.I32(B);
  Done(S);
}

// The four numbers are written as given, with no swapping of reversed edges and no -1. It serves
// shapes, clip rectangles and the bounds of the path records.
void TMetafileCanvas::RecordRect(uint32_t Type, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (FClosed) return;
  size_t S = FW.BeginRecord(Type);
  FW.I32(X1);
  FW.I32(Y1);
  FW.I32(X2);
  FW.I32(Y2);
  Done(S);
}

// The first two points are the corners of the bounding box, the last two the points whose
// directions from its centre mark the start and end of the arc.
void TMetafileCanvas::RecordArc(uint32_t Type, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3,
                                int32_t Y3, int32_t X4, int32_t Y4) {
  if (FClosed) return;
  size_t S = FW.BeginRecord(Type);
  FW.I32(X1);
  FW.I32(Y1);
  FW.I32(X2);
  FW.I32(Y2);
  FW.I32(X3);
  FW.I32(Y3);
  FW.I32(X4);
  FW.I32(Y4);
  Done(S);
}

// Writes one point list in the 16-bit record type when all points fit, else in the 32-bit one. The
// short form takes 4 bytes a point instead of 8. A null pointer or a count of 0 or less records
// nothing.
void TMetafileCanvas::RecordPoly(uint32_t Type32, uint32_t Type16, const TPoint* Points, int32_t Count) {
  if (FClosed || Count <= 0 || !Points) return;
  // Decided for the whole list before the record begins, because the record type written first
  // fixes the width of the coordinates that follow.
  bool Short = Fits16(Points, Count);
  size_t S = FW.BeginRecord(Short ? Type16 : Type32);
  WriteRectl(FW, BoxOf(Points, Count));
  FW.U32(static_cast<uint32_t>(Count));
  for (int32_t I = 0; I < Count; ++I) {
    if (Short) {
      FW.I16(static_cast<int16_t>(Points[I].X));
      FW.I16(static_cast<int16_t>(Points[I].Y));
    } else {
      FW.I32(Points[I].X);
      FW.I32(Points[I].Y);
    }
  }
  Done(S);
}

// Writes several point lists in one record. Points holds the lists back to back and Counts says
// how long each is: Counts {3, 4} gives 2 lists, a total of 7, the two counts and then the 7
// points. Bad arguments are turned down before the record begins, so no half-written record is
// left.
void TMetafileCanvas::RecordPolyPoly(uint32_t Type32, uint32_t Type16, const TPoint* Points, const int32_t* Counts,
                                     int32_t Polys) {
  if (FClosed || Polys <= 0 || !Points || !Counts) return;
  // Summed in 64 bits so that large counts cannot wrap before the limit is tested.
  int64_t Total = 0;
  for (int32_t I = 0; I < Polys; ++I) {
    if (Counts[I] < 0) return;
    Total += Counts[I];
  }
  // The limit is 268435455 points; at 8 bytes each that stays below 2^31 bytes, inside the
  // record's 32-bit size.
  if (Total <= 0 || Total > std::numeric_limits<int32_t>::max() / 8) return;
  int32_t N = static_cast<int32_t>(Total);
  bool Short = Fits16(Points, N);
  size_t S = FW.BeginRecord(Short ? Type16 : Type32);
  WriteRectl(FW, BoxOf(Points, N));
  FW.U32(static_cast<uint32_t>(Polys));
  FW.U32(static_cast<uint32_t>(N));
  for (int32_t I = 0; I < Polys; ++I) FW.U32(static_cast<uint32_t>(Counts[I]));
  for (int32_t I = 0; I < N; ++I) {
    if (Short) {
      FW.I16(static_cast<int16_t>(Points[I].X));
      FW.I16(static_cast<int16_t>(Points[I].Y));
    } else {
      FW.I32(Points[I].X);
      FW.I32(Points[I].Y);
    }
  }
  Done(S);
}

// Hands out the most recently freed index first and extends the table only when none is free.
// FHandleCount thus follows the largest number of objects alive at once, not the number ever
// created, and Close puts it in the header.
uint32_t TMetafileCanvas::NewHandle() {
  if (!FFreeHandles.empty()) {
    uint32_t H = FFreeHandles.back();
    FFreeHandles.pop_back();
    return H;
  }
  return FHandleCount++;
}

// Handle 0 means that no created object is held, either because a stock object is selected or
// because nothing has been recorded yet; there is nothing to delete then. The index goes back to
// the free list for NewHandle.
void TMetafileCanvas::FreeHandle(uint32_t H) {
  if (H == 0) return;
  Record1(EMR_DELETEOBJECT, H);
  FFreeHandles.push_back(H);
}

// Brings the recorded pen and drawing mode up to date before a call that draws lines. When nothing
// changed it writes nothing, so a run of lines with one pen costs one creation and one selection.
void TMetafileCanvas::NeedPen() {
  if (FClosed) return;
  // The drawing mode is device state, not part of the pen object, so it is compared and recorded
  // before the early return for an unchanged pen.
  if (!FRop2Valid || FRecRop2 != FPen.GetMode()) {
    FRecRop2 = FPen.GetMode();
    FRop2Valid = true;
    Record1(EMR_SETROP2, PenModeToRop2(static_cast<uint32_t>(FRecRop2)));
  }
  if (FPenValid && SamePen(FPen, FRecPen)) return;
  // The old handle is kept until the new pen is selected, since a player should not delete an
  // object that is still selected.
  uint32_t Old = FPenHandle;
  // A clear pen needs no object of its own: the stock null pen is selected and FPenHandle becomes
  // 0.
  if (FPen.GetStyle() == psClear) {
    Record1(EMR_SELECTOBJECT, STOCK_NULL_PEN);
    FPenHandle = 0;
  } else {
    uint32_t H = NewHandle();
    uint32_t Style = static_cast<uint32_t>(FPen.GetStyle());
    // A plain CREATEPEN record cannot hold caps, joins or a custom dash list, and styled lines
    // wider than one unit need a geometric pen, so these cases go to EXTCREATEPEN.
    bool Geometric = FPen.GetGeometric() || FPen.GetWidth() > 1 || FPen.GetStyle() == psUserStyle;
    if (Geometric) {
      // Both tables are indexed directly by the pen's enum values, so their order must follow the
      // enums.
      static const uint32_t Caps[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
      static const uint32_t Joins[] = {PS_JOIN_ROUND, PS_JOIN_BEVEL, PS_JOIN_MITER};
      Style |= PS_GEOMETRIC | Caps[FPen.GetEndCap()] | Joins[FPen.GetJoinStyle()];
    }
    const std::vector<uint32_t>& User = FPen.GetUserStyle();
    if (Geometric) {
      size_t S = FW.BeginRecord(EMR_EXTCREATEPEN);
      // The dash lengths follow the fixed fields only for a user style; for the other styles the
      // count is 0 even when the pen still holds a list.
      uint32_t Entries = FPen.GetStyle() == psUserStyle ? static_cast<uint32_t>(User.size()) : 0;
      FW.U32(H);
      FW.U32(0);  // no pattern bitmap
      FW.U32(0);
      FW.U32(0);
      FW.U32(0);
      FW.U32(Style);
      // The field is unsigned, so a negative width is raised to 0 rather than turned into a huge
      // one.
      FW.U32(static_cast<uint32_t>(std::max(FPen.GetWidth(), 0)));
      FW.U32(BS_SOLID);
      FW.U32(ColorRef(FPen.GetColor()));
      FW.U32(0);  // hatch
      FW.U32(Entries);
      for (uint32_t I = 0; I < Entries; ++I) FW.U32(User[I]);
      Done(S);
    } else {
      size_t S = FW.BeginRecord(EMR_CREATEPEN);
      FW.U32(H);
      FW.U32(Style);
      FW.I32(FPen.GetWidth());
      // The width is stored as a point, of which only X counts; this is its Y.
      FW.I32(0);
      FW.U32(ColorRef(FPen.GetColor()));
      Done(S);
    }
    Record1(EMR_SELECTOBJECT, H);
    FPenHandle = H;
  }
  // Deleting comes after selecting the replacement. With handle 1 in use the new pen gets handle
  // 2, is selected, and then handle 1 becomes free for the next object.
  FreeHandle(Old);
  FRecPen = FPen;
  FPenValid = true;
}

// The counterpart of NeedPen for fills, with the same order: create, select, then delete the old
// brush. The clear style is tested first and so wins over a bitmap, and a non-empty bitmap wins
// over colour and hatch.
void TMetafileCanvas::NeedBrush() {
  if (FClosed || (FBrushValid && SameBrush(FBrush, FRecBrush))) return;
  uint32_t Old = FBrushHandle;
  TBrushStyle Style = FBrush.GetStyle();
  if (Style == bsClear) {
    Record1(EMR_SELECTOBJECT, STOCK_NULL_BRUSH);
    FBrushHandle = 0;
  } else if (FBrush.GetBitmap() && !FBrush.GetBitmap()->Empty()) {
    uint32_t H = NewHandle();
    size_t S = FW.BeginRecord(EMR_CREATEDIBPATTERNBRUSHPT);
    FW.U32(H);
    FW.U32(0);  // DIB_RGB_COLORS
    // Remembers where the four offset fields stand so that WriteDib can fill them in; the offsets
    // it stores count from S, the start of this record.
    size_t Fields = FW.Size();
    FW.U32(0);  // offBmi, cbBmi, offBits, cbBits
    FW.U32(0);
    FW.U32(0);
    FW.U32(0);
    WriteDib(*FBrush.GetBitmap(), S, Fields, false);
    Done(S);
    Record1(EMR_SELECTOBJECT, H);
    FBrushHandle = H;
  } else {
    uint32_t H = NewHandle();
    size_t S = FW.BeginRecord(EMR_CREATEBRUSHINDIRECT);
    FW.U32(H);
    if (Style == bsSolid) {
      FW.U32(BS_SOLID);
      FW.U32(ColorRef(FBrush.GetColor()));
      FW.U32(0);
    } else {
      FW.U32(BS_HATCHED);
      FW.U32(ColorRef(FBrush.GetColor()));
      // GDI numbers its hatches from 0 for horizontal, so bsHorizontal becomes 0 and the style
      // after it 1. The hatch styles must stay contiguous and in GDI's order.
      FW.U32(static_cast<uint32_t>(Style - bsHorizontal));
    }
    Done(S);
    Record1(EMR_SELECTOBJECT, H);
    FBrushHandle = H;
  }
  FreeHandle(Old);
  FRecBrush = FBrush;
  FBrushValid = true;
}

// Records the current font when it differs from the last recorded one. Unlike pens and brushes
// there is no stock case: each change creates a font object.
void TMetafileCanvas::NeedFont() {
  if (FClosed || (FFontValid && SameFont(FFont, FRecFont))) return;
  uint32_t Old = FFontHandle;
  uint32_t H = NewHandle();
  size_t S = FW.BeginRecord(EMR_EXTCREATEFONTINDIRECTW);
  FW.U32(H);
  // LOGFONTW
  FW.I32(FFont.GetHeight());
  FW.I32(FFont.GetWidth());
  FW.I32(FFont.GetOrientation());  // escapement
  FW.I32(FFont.GetOrientation());
  // The font knows only bold or not, which maps to the usual weights 700 and 400.
  FW.I32((FFont.GetStyle() & fsBold) ? 700 : 400);
  FW.U8((FFont.GetStyle() & fsItalic) ? 1 : 0);
  FW.U8((FFont.GetStyle() & fsUnderline) ? 1 : 0);
  FW.U8((FFont.GetStyle() & fsStrikeOut) ? 1 : 0);
  FW.U8(FFont.GetCharset());
  FW.U8(0);  // out precision
  FW.U8(0);  // clip precision
  FW.U8(0);  // quality
  FW.U8(static_cast<uint8_t>(FFont.GetPitch()));
  std::u16string Face;
  for (unsigned char C : FFont.GetName()) Face.push_back(C);
  // The face name field has 32 characters including the terminating zero, so 31 are left for the
  // name.
  if (Face.size() > 31) Face.resize(31);
  // Unused places are filled with zeros. The five 32-bit fields (20 bytes), the eight single bytes
  // and these 64 bytes make 92, which is the amount taken from the 320 below.
  for (size_t I = 0; I < 32; ++I) FW.U16(I < Face.size() ? Face[I] : 0);
  // The rest of the panose form: full name, style, version, style size, match, reserved,
  // vendor, culture, panose and padding, left empty.
  FW.Zeros(320 - 92);
  Done(S);
  Record1(EMR_SELECTOBJECT, H);
  FFontHandle = H;
  FreeHandle(Old);
  FRecFont = FFont;
  FFontValid = true;
}

// The flag is needed beside the colour because at the start, and after RestoreDC, the player's
// text colour is not known to match the remembered one.
void TMetafileCanvas::NeedTextColor() {
  if (FTextColorValid && FRecTextColor == FFont.GetColor()) return;
  Record1(EMR_SETTEXTCOLOR, ColorRef(FFont.GetColor()));
  FRecTextColor = FFont.GetColor();
  FTextColorValid = true;
}

// This setter and those after it do two things: they record the change for the player and pass it
// to the base canvas, which keeps the state for getters and returns the previous value. After
// Close only the second part remains.
int32_t TMetafileCanvas::SetBkMode(int32_t Mode) {
  Record1(EMR_SETBKMODE, static_cast<uint32_t>(Mode));
  return TCanvas::SetBkMode(Mode);
}

TColor TMetafileCanvas::SetBkColor(TColor Color) {
  Record1(EMR_SETBKCOLOR, ColorRef(Color));
  return TCanvas::SetBkColor(Color);
}

int32_t TMetafileCanvas::SetPolyFillMode(int32_t Mode) {
  Record1(EMR_SETPOLYFILLMODE, static_cast<uint32_t>(Mode));
  return TCanvas::SetPolyFillMode(Mode);
}

int32_t TMetafileCanvas::SetStretchBltMode(int32_t Mode) {
  Record1(EMR_SETSTRETCHBLTMODE, static_cast<uint32_t>(Mode));
  return TCanvas::SetStretchBltMode(Mode);
}

int32_t TMetafileCanvas::SetArcDirection(int32_t Dir) {
  Record1(EMR_SETARCDIRECTION, static_cast<uint32_t>(Dir));
  return TCanvas::SetArcDirection(Dir);
}

bool TMetafileCanvas::SetMiterLimit(double Limit, double* Old) {
  // The record takes a whole number, so the limit is raised to at least 1 and rounded: 2.5 is
  // recorded as 3. The base canvas still receives the exact value.
  Record1(EMR_SETMITERLIMIT, static_cast<uint32_t>(std::lround(std::max(Limit, 1.0))));
  return TCanvas::SetMiterLimit(Limit, Old);
}

void TMetafileCanvas::SetBrushOrgEx(int32_t X, int32_t Y, TPoint* Old) {
  Record2(EMR_SETBRUSHORGEX, X, Y);
  TCanvas::SetBrushOrgEx(X, Y, Old);
}

uint32_t TMetafileCanvas::SetTextAlign(uint32_t Flags) {
  Record1(EMR_SETTEXTALIGN, Flags);
  return TCanvas::SetTextAlign(Flags);
}

// The base canvas goes first here, since its answer decides: a result of 0 means the mode was
// refused, and then nothing is recorded.
int32_t TMetafileCanvas::SetMapMode(int32_t Mode) {
  int32_t Prev = TCanvas::SetMapMode(Mode);
  if (Prev) Record1(EMR_SETMAPMODE, static_cast<uint32_t>(Mode));
  return Prev;
}

bool TMetafileCanvas::SetWindowOrgEx(int32_t X, int32_t Y, TPoint* Old) {
  Record2(EMR_SETWINDOWORGEX, X, Y);
  return TCanvas::SetWindowOrgEx(X, Y, Old);
}

bool TMetafileCanvas::SetWindowExtEx(int32_t X, int32_t Y, TSize* Old) {
  Record2(EMR_SETWINDOWEXTEX, X, Y);
  return TCanvas::SetWindowExtEx(X, Y, Old);
}

bool TMetafileCanvas::SetViewportOrgEx(int32_t X, int32_t Y, TPoint* Old) {
  Record2(EMR_SETVIEWPORTORGEX, X, Y);
  return TCanvas::SetViewportOrgEx(X, Y, Old);
}

bool TMetafileCanvas::SetViewportExtEx(int32_t X, int32_t Y, TSize* Old) {
  Record2(EMR_SETVIEWPORTEXTEX, X, Y);
  return TCanvas::SetViewportExtEx(X, Y, Old);
}

// The six matrix elements as 32-bit floats in the order an EMF XFORM expects. The blit records use
// it too, for the transform of their source.
static void WriteXForm(TEmfWriter& W, const TXForm& X) {
  W.F32(X.eM11);
  W.F32(X.eM12);
  W.F32(X.eM21);
  W.F32(X.eM22);
  W.F32(X.eDx);
  W.F32(X.eDy);
}

// Sets the transform on the base canvas first and records it only if that succeeds, so the stream
// and the canvas state stay alike.
bool TMetafileCanvas::SetWorldTransform(const TXForm& XForm) {
  // World transforms work only in advanced graphics mode, so the base canvas is switched over when
  // needed. The text records later carry this mode as well.
  if (TCanvas::GetGraphicsMode() != GM_ADVANCED) TCanvas::SetGraphicsMode(GM_ADVANCED);
  if (!TCanvas::SetWorldTransform(XForm)) return false;
  if (!FClosed) {
    size_t S = FW.BeginRecord(EMR_SETWORLDTRANSFORM);
    WriteXForm(FW, XForm);
    Done(S);
  }
  return true;
}

// Changes the current transform by XForm. The base canvas gets the finished product, while the
// record gets the factor and the mode, because a player does the multiplication itself.
bool TMetafileCanvas::ModifyWorldTransform(const TXForm& XForm, int32_t Mode) {
  if (TCanvas::GetGraphicsMode() != GM_ADVANCED) TCanvas::SetGraphicsMode(GM_ADVANCED);
  // The products are set on the base canvas directly: going through the virtual
  // SetWorldTransform would also record them, and a player would multiply twice.
  TXForm Current;
  TCanvas::GetWorldTransform(Current);
  bool Changed;
  // The argument order decides which transform acts first. With a current scale of 2 and an XForm
  // that shifts by 10, left multiplication shifts first and then scales, a shift of 20 in all;
  // right multiplication scales first and shifts by 10.
  if (Mode == MWT_LEFTMULTIPLY) Changed = TCanvas::SetWorldTransform(CombineTransform(XForm, Current));
  else if (Mode == MWT_RIGHTMULTIPLY) Changed = TCanvas::SetWorldTransform(CombineTransform(Current, XForm));
  else Changed = TCanvas::ModifyWorldTransform(XForm, Mode);
  if (!Changed) return false;
  if (!FClosed) {
    size_t S = FW.BeginRecord(EMR_MODIFYWORLDTRANSFORM);
    WriteXForm(FW, XForm);
    FW.U32(static_cast<uint32_t>(Mode));
    Done(S);
  }
  return true;
}

// The depth returned by the base canvas is kept because RestoreDC needs it to turn an absolute
// state number into a relative one.
int32_t TMetafileCanvas::SaveDC() {
  Record0(EMR_SAVEDC);
  FSavedDepth = TCanvas::SaveDC();
  return FSavedDepth;
}

bool TMetafileCanvas::RestoreDC(int32_t Saved) {
  // Read before the base canvas restores, since the conversion below counts from the depth that
  // was in force when the call came in.
  const int32_t Depth = FSavedDepth;
  if (!TCanvas::RestoreDC(Saved)) return false;
  // The record counts back from the latest state (-1 the latest), as a metafile's readers
  // take it: a state named by its number would be looked up under a number of their own
  // counting and missed, and what the restore should undo (a picture's mapping mode, say)
  // would go on to the drawing after it.
  const int32_t Relative = Saved < 0 ? Saved : Saved - Depth - 1;
  // With three saved states, Saved = 1 gives 1 - 3 - 1 = -3 and leaves depth 0, while Saved = -1
  // is kept as it is and leaves depth 2.
  FSavedDepth = Depth + Relative;
  Record1(EMR_RESTOREDC, static_cast<uint32_t>(Relative));
  // The restored state has its own objects and text colour selected: select ours again
  // before the next drawing call.
  FPenValid = FBrushValid = FFontValid = FTextColorValid = false;
  // The drawing mode also belongs to the restored state, so the next NeedPen records it again.
  FRop2Valid = false;
  return true;
}

// Recorded for the player and applied to the base canvas, whose clip region answers the caller's
// clip queries.
int32_t TMetafileCanvas::IntersectClipRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  RecordRect(EMR_INTERSECTCLIPRECT, X1, Y1, X2, Y2);
  return TCanvas::IntersectClipRect(X1, Y1, X2, Y2);
}

int32_t TMetafileCanvas::ExcludeClipRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  RecordRect(EMR_EXCLUDECLIPRECT, X1, Y1, X2, Y2);
  return TCanvas::ExcludeClipRect(X1, Y1, X2, Y2);
}

// Records a region with its combine mode. A null region leaves the size field at 0 and writes no
// region data, which with RGN_COPY is how EMF removes the clipping.
int32_t TMetafileCanvas::ExtSelectClipRgn(const TRegion* Rgn, int32_t Mode) {
  if (!FClosed) {
    size_t S = FW.BeginRecord(EMR_EXTSELECTCLIPRGN);
    // The length of the region data is not known yet, so the field's place is kept and patched
    // after the data are written. It counts the region data alone, not the mode field.
    size_t SizeField = FW.Size();
    FW.U32(0);
    FW.U32(static_cast<uint32_t>(Mode));
    if (Rgn) {
      size_t Before = FW.Size();
      WriteRegionData(FW, Rgn->Rects());
      FW.PatchU32(SizeField, static_cast<uint32_t>(FW.Size() - Before));
    }
    Done(S);
  }
  return TCanvas::ExtSelectClipRgn(Rgn, Mode);
}

int32_t TMetafileCanvas::OffsetClipRgn(int32_t DX, int32_t DY) {
  Record2(EMR_OFFSETCLIPRGN, DX, DY);
  return TCanvas::OffsetClipRgn(DX, DY);
}

// The base canvas keeps the pen position for callers that ask for it. The qualified call goes
// straight to the base version, past any override.
void TMetafileCanvas::MoveTo(int32_t X, int32_t Y) {
  Record2(EMR_MOVETOEX, X, Y);
  TCanvas::SetPenPos(Point(X, Y));
}

void TMetafileCanvas::LineTo(int32_t X, int32_t Y) {
  NeedPen();
  Record2(EMR_LINETO, X, Y);
  TCanvas::SetPenPos(Point(X, Y));
}

// Polyline neither starts from nor moves the pen position, so unlike PolylineTo it leaves the base
// canvas alone.
void TMetafileCanvas::Polyline(const TPoint* Points, int32_t Count) {
  NeedPen();
  RecordPoly(EMR_POLYLINE, EMR_POLYLINE16, Points, Count);
}

void TMetafileCanvas::PolylineTo(const TPoint* Points, int32_t Count) {
  NeedPen();
  RecordPoly(EMR_POLYLINETO, EMR_POLYLINETO16, Points, Count);
  // The pen ends on the last point. The check repeats the one in RecordPoly, which returns without
  // telling the caller that it recorded nothing.
  if (Count > 0 && Points) TCanvas::SetPenPos(Points[Count - 1]);
}

void TMetafileCanvas::PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Polys) {
  NeedPen();
  RecordPolyPoly(EMR_POLYPOLYLINE, EMR_POLYPOLYLINE16, Points, Counts, Polys);
}

void TMetafileCanvas::Polygon(const TPoint* Points, int32_t Count) {
  NeedPen();
  NeedBrush();
  RecordPoly(EMR_POLYGON, EMR_POLYGON16, Points, Count);
}

void TMetafileCanvas::PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Polys) {
  NeedPen();
  NeedBrush();
  RecordPolyPoly(EMR_POLYPOLYGON, EMR_POLYPOLYGON16, Points, Counts, Polys);
}

void TMetafileCanvas::PolyBezier(const TPoint* Points, int32_t Count) {
  // A Bezier chain needs one start point and three more for each curve: 4 or 7 points pass, 5 or 6
  // record nothing.
  if (Count < 4 || (Count - 1) % 3 != 0) return;
  NeedPen();
  RecordPoly(EMR_POLYBEZIER, EMR_POLYBEZIER16, Points, Count);
}

void TMetafileCanvas::PolyBezierTo(const TPoint* Points, int32_t Count) {
  // The curve starts at the pen position, so the list holds three points for each curve and no
  // start point: 3 or 6 pass, 4 does not.
  if (Count < 3 || Count % 3 != 0) return;
  NeedPen();
  RecordPoly(EMR_POLYBEZIERTO, EMR_POLYBEZIERTO16, Points, Count);
  TCanvas::SetPenPos(Points[Count - 1]);
}

void TMetafileCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  NeedPen();
  NeedBrush();
  RecordRect(EMR_RECTANGLE, X1, Y1, X2, Y2);
}

void TMetafileCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H) {
  NeedPen();
  NeedBrush();
  // This method writes through FW directly instead of a Record helper, so it has to test for a
  // closed canvas itself.
  if (FClosed) return;
  size_t S = FW.BeginRecord(EMR_ROUNDRECT);
  FW.I32(X1);
  FW.I32(Y1);
  FW.I32(X2);
  FW.I32(Y2);
  FW.I32(W);
  FW.I32(H);
  Done(S);
}

void TMetafileCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  NeedPen();
  NeedBrush();
  RecordRect(EMR_ELLIPSE, X1, Y1, X2, Y2);
}

void TMetafileCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                          int32_t Y4) {
  // An open arc has no inside to fill, so only the pen is brought up to date; Chord and Pie need
  // the brush too.
  NeedPen();
  RecordArc(EMR_ARC, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TMetafileCanvas::ArcTo(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                            int32_t Y4) {
  NeedPen();
  RecordArc(EMR_ARCTO, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TMetafileCanvas::Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                            int32_t Y4) {
  NeedPen();
  NeedBrush();
  RecordArc(EMR_CHORD, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TMetafileCanvas::Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                          int32_t Y4) {
  NeedPen();
  NeedBrush();
  RecordArc(EMR_PIE, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

// A pattern blit without a source: what the device interface records for FillRect.
void TMetafileCanvas::FillRect(const TRect& R) {
  // An empty rectangle is skipped, and since this comes before NeedBrush it does not cause a brush
  // record either.
  if (R.IsEmpty()) return;
  NeedBrush();
  BitBlt(R.Left, R.Top, R.Width(), R.Height(), nullptr, 0, 0, cmPatCopy);
}

// Fills with a colour by changing the canvas brush for one call. Putting the brush back records
// nothing at once: the next call that needs a brush sees the difference and selects the old one
// again.
void TMetafileCanvas::FillColorRect(const TRect& R, TColor Color) {
  TBrush Saved = FBrush;
  FBrush.SetStyle(bsSolid);
  // NeedBrush prefers a bitmap to a colour, so a leftover pattern would hide Color.
  FBrush.SetBitmap(nullptr);
  FBrush.SetColor(Color);
  FillRect(R);
  FBrush = Saved;
}

// The four one-pixel edges of R, each pixel once: top, bottom, then left and right between.
template <class TDraw>
static void DrawEdges(const TRect& R, TDraw Draw) {
  // For R = (0, 0, 10, 5) the top and bottom strips are 10 pixels wide and the side strips cover
  // rows 1 to 3. The sides leave out the corners because DrawFocusRect inverts these strips, and a
  // corner inverted twice would show unchanged.
  Draw(TRect{R.Left, R.Top, R.Right, R.Top + 1});
  Draw(TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom});
  Draw(TRect{R.Left, R.Top + 1, R.Left + 1, R.Bottom - 1});
  Draw(TRect{R.Right - 1, R.Top + 1, R.Right, R.Bottom - 1});
}

// The frame is painted with the brush, not the pen: each edge is a one-pixel-wide fill.
void TMetafileCanvas::FrameRect(const TRect& R) {
  if (R.IsEmpty()) return;
  DrawEdges(R, [this](const TRect& E) { FillRect(E); });
}

void TMetafileCanvas::DrawFocusRect(const TRect& R) {
  if (R.IsEmpty()) return;
  DrawEdges(R, [this](const TRect& E) { InvertRect(E); });
}

// Fills the region with the current brush. The record names the brush by its handle, so NeedBrush
// must run first to make that handle valid.
void TMetafileCanvas::FillRgn(const TRegion& Rgn) {
  NeedBrush();
  if (FClosed) return;
  std::vector<TRect> Rects = Rgn.Rects();
  size_t S = FW.BeginRecord(EMR_FILLRGN);
  TRect Box = Rgn.GetBox();
  // The region box has exclusive right and bottom edges, the record's bounds inclusive ones.
  WriteRectl(FW, TRect{Box.Left, Box.Top, Box.Right - 1, Box.Bottom - 1});
  size_t SizeField = FW.Size();
  FW.U32(0);
  // Handle 0 here means a clear brush, for which the stock null brush is named instead.
  FW.U32(FBrushHandle ? FBrushHandle : STOCK_NULL_BRUSH);
  size_t Before = FW.Size();
  WriteRegionData(FW, Rects);
  FW.PatchU32(SizeField, static_cast<uint32_t>(FW.Size() - Before));
  Done(S);
}

void TMetafileCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) {
  if (FClosed) return;
  size_t S = FW.BeginRecord(EMR_SETPIXELV);
  FW.I32(X);
  FW.I32(Y);
  FW.U32(ColorRef(Color));
  Done(S);
}

// As the screen canvas does: the background is the brush colour unless the brush is clear.
void TMetafileCanvas::TextOut(int32_t X, int32_t Y, const std::u16string& Text) {
  TextWithBrushBackground(0, nullptr, X, Y, Text);
}

void TMetafileCanvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::u16string& Text) {
  // The opaque flag makes the player fill the whole rectangle, not just the text cells, with the
  // background colour; a clear brush leaves it out.
  TextWithBrushBackground(ETO_CLIPPED | (FBrush.GetStyle() != bsClear ? uint32_t(ETO_OPAQUE) : 0u), &Rect, X, Y, Text);
}

// Draws text with the brush colour behind it by setting the background mode and colour for one
// call. Values that already match are not set, which saves records, and the same tests afterwards
// undo just what was changed.
void TMetafileCanvas::TextWithBrushBackground(uint32_t Options, const TRect* Rect, int32_t X, int32_t Y,
                                              const std::u16string& Text) {
  int32_t OldMode = GetBkMode();
  TColor OldColor = GetBkColor();
  int32_t Mode = FBrush.GetStyle() == bsClear ? TRANSPARENT : OPAQUE;
  if (Mode != OldMode) SetBkMode(Mode);
  if (Mode == OPAQUE && FBrush.GetColor() != OldColor) SetBkColor(FBrush.GetColor());
  ExtTextOut(X, Y, Options, Rect, Text.data(), static_cast<int32_t>(Text.size()), nullptr);
  if (Mode != OldMode) SetBkMode(OldMode);
  if (Mode == OPAQUE && FBrush.GetColor() != OldColor) SetBkColor(OldColor);
}

// Records text with an explicit advance for each character, so that a player spaces it as measured
// here even if its own font differs. Returns false, recording nothing, on a closed canvas, a
// negative count or missing text; an empty string still makes a record.
bool TMetafileCanvas::ExtTextOut(int32_t X, int32_t Y, uint32_t Options, const TRect* Rect, const char16_t* Text,
                                 int32_t Count, const int32_t* Dx) {
  if (FClosed || Count < 0 || (Count > 0 && !Text)) return false;
  NeedFont();
  NeedTextColor();
  // The advances: given, or the font's widths (with the character extra) in logical
  // units, as the screen canvas measures them.
  std::vector<int32_t> Adv(static_cast<size_t>(Count), 0);
  if (Dx) {
    std::copy(Dx, Dx + Count, Adv.begin());
  } else if (Count > 0) {
      std::vector<int32_t> Ends(static_cast<size_t>(Count), 0);
    TSize Size;
    TCanvas::GetTextExtentExPoint(Text, Count, 0, nullptr, Ends.data(), Size);
    // The measured values are running totals, so neighbours are subtracted: ends of 7, 12 and 20
    // give advances of 7, 5 and 8.
    for (int32_t I = 0; I < Count; ++I) Adv[size_t(I)] = Ends[size_t(I)] - (I ? Ends[size_t(I) - 1] : 0);
  }
  int32_t Width = 0;
  for (int32_t A : Adv) Width += A;
  // Without a rectangle the record carries the empty one (0, 0, -1, -1).
  TRect Clip = Rect ? *Rect : TRect{0, 0, -1, -1};
  size_t S = FW.BeginRecord(EMR_EXTTEXTOUTW);
  // The bounds start at the reference point and use the advances and the font height. The height
  // may be negative, which in GDI means character height rather than cell height, hence abs.
  WriteRectl(FW, TRect{X, Y, X + Width, Y + std::abs(FFont.GetHeight())});
  FW.U32(static_cast<uint32_t>(TCanvas::GetGraphicsMode()));
  FW.F32(1.0f);
  FW.F32(1.0f);
  FW.I32(X);
  FW.I32(Y);
  FW.U32(static_cast<uint32_t>(Count));
  // The string starts right after the fixed part: 8 bytes of type and size, 16 of bounds, 12 of
  // mode and scales, 8 of reference point, 12 of count, offset and options, 16 of rectangle and 4
  // of advance offset make 76.
  uint32_t OffString = 76;
  // The advances start on a 4-byte boundary after the 2-byte characters: 5 characters take 10
  // bytes, rounded up to 12, so the offset is 88. The Pad4 call below must produce the same gap.
  uint32_t OffDx = OffString + ((static_cast<uint32_t>(Count) * 2 + 3) & ~3u);
  FW.U32(OffString);
  FW.U32(Options);
  WriteRectl(FW, Clip);
  FW.U32(OffDx);
  for (int32_t I = 0; I < Count; ++I) FW.U16(Text[I]);
  FW.Pad4();
  for (int32_t A : Adv) FW.I32(A);
  Done(S);
  // With this alignment flag, drawing text moves the pen by the text's width, so the stored
  // position follows; Y stays as it was.
  if (TCanvas::GetTextAlign() & TA_UPDATECP) {
    TPoint P = TCanvas::GetPenPos();
    TCanvas::SetPenPos(Point(P.X + Width, P.Y));
  }
  return true;
}

// Between BeginPath and EndPath the drawing calls are recorded as usual; it is the player that
// collects them into a path instead of drawing them.
bool TMetafileCanvas::BeginPath() {
  FInPath = true;
  Record0(EMR_BEGINPATH);
  return true;
}
bool TMetafileCanvas::EndPath() {
  FInPath = false;
  Record0(EMR_ENDPATH);
  return true;
}
bool TMetafileCanvas::AbortPath() {
  FInPath = false;
  Record0(EMR_ABORTPATH);
  return true;
}
bool TMetafileCanvas::CloseFigure() {
  Record0(EMR_CLOSEFIGURE);
  return true;
}

// The path records carry their bounds as the empty rectangle (0, 0, -1, -1).
bool TMetafileCanvas::FillPath() {
  // The brush must be selected before the record that paints the path, since the player fills with
  // whatever is selected at that point.
  NeedBrush();
  if (FClosed) return false;
  RecordRect(EMR_FILLPATH, 0, 0, -1, -1);
  return true;
}

bool TMetafileCanvas::StrokePath() {
  NeedPen();
  if (FClosed) return false;
  RecordRect(EMR_STROKEPATH, 0, 0, -1, -1);
  return true;
}

bool TMetafileCanvas::StrokeAndFillPath() {
  NeedPen();
  NeedBrush();
  if (FClosed) return false;
  RecordRect(EMR_STROKEANDFILLPATH, 0, 0, -1, -1);
  return true;
}

// The path is known only to the player, so the clip change is recorded but not applied to the base
// canvas's own clip region.
bool TMetafileCanvas::SelectClipPath(int32_t Mode) {
  Record1(EMR_SELECTCLIPPATH, static_cast<uint32_t>(Mode));
  return true;
}

// Writes a BITMAPINFOHEADER and bottom-up rows of Source (24 bits, or 32 bits when the
// source is a 32-bit bitmap) at the end of the record, and fills in the four offset and
// size fields that start at OffBmiField.
void TMetafileCanvas::WriteDib(TBitmap& Source, size_t RecordStart, size_t OffBmiField, bool WithAlpha) {
  TBitmap* Src = &Source;
  std::unique_ptr<TBitmap> Copy;
  TPixelFormat F = Source.GetPixelFormat();
  // The alpha variant needs 32 bits; without it a 32-bit or device bitmap still keeps 32 bits, and
  // the remaining formats become 24.
  bool Use32 = WithAlpha || F == pf32bit || F == pfDevice;
  // The conversion works on a copy, so the caller's bitmap keeps its format. Copy lives to the end
  // of the method because Src points into it.
  if (!Use32 && F != pf24bit) {
    Copy = std::make_unique<TBitmap>();
    Copy->Assign(Source);
    Copy->SetPixelFormat(pf24bit);
    Src = Copy.get();
  } else if (Use32 && F != pf32bit) {
    Copy = std::make_unique<TBitmap>();
    Copy->Assign(Source);
    Copy->SetPixelFormat(pf32bit);
    Src = Copy.get();
  }
  int32_t W = Src->GetWidth(), H = Src->GetHeight();
  uint32_t Bpp = Use32 ? 32 : 24;
  // DIB rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, which gives a stride of 12
  // with 3 bytes of padding.
  uint32_t Stride = ((static_cast<uint32_t>(W) * Bpp + 31) / 32) * 4;
  size_t BmiOff = FW.Size() - RecordStart;
  WriteBitmapInfoHeader(FW, W, H, static_cast<uint16_t>(Bpp), 0 /* BI_RGB */, Stride * static_cast<uint32_t>(H));
  size_t BitsOff = FW.Size() - RecordStart;
  // The rows bottom-up, each copied in place at the end of the record (the padding stays
  // zero): a tall, thin picture is thousands of short rows.
  const size_t At = FW.Size(), Take = std::min<size_t>(Stride, static_cast<size_t>(Src->BytesPerScanLine()));
  // Space for all rows is added at once. The pointer below is taken after this call because
  // growing the buffer may move it.
  FW.Zeros(size_t(Stride) * size_t(H));
  uint8_t* To = FW.Buffer().data() + At;
  // The top row is asked for once and the others are reached by stepping from it, which relies on
  // the rows lying evenly spaced in memory.
  const uint8_t* Top = H > 0 ? Src->ScanLine(0) : nullptr;  // rows BytesPerScanLine apart
  for (int32_t Row = H - 1; Row >= 0; --Row, To += Stride)
    std::memcpy(To, Top + size_t(Row) * size_t(Src->BytesPerScanLine()), Take);
  // There is no colour table at 24 or 32 bits, so the bitmap info is the 40-byte header alone.
  PatchDibFields(FW, OffBmiField, BmiOff, 40, BitsOff, Stride * static_cast<uint32_t>(H));
}

// Records a blit with its source embedded; the drawing calls that take a bitmap without mask or
// alpha end here by way of StretchBlt.
void TMetafileCanvas::RecordStretchDib(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX,
                                       int32_t SY, int32_t SW, int32_t SH, TCopyMode Rop) {
  if (FClosed || Source.Empty()) return;
  size_t S = FW.BeginRecord(EMR_STRETCHDIBITS);
  // The record counts the source row from the bottom: a 100-row bitmap with SY = 10 and SH = 30
  // gives 100 - 10 - 30 = 60.
  const size_t Fields = WriteStretchDibHead(FW, X, Y, W, H, SX, Source.GetHeight() - SY - SH, SW, SH, Rop);
  WriteDib(Source, S, Fields, false);
  Done(S);
}

// Like RecordStretchDib, but the pixels come from a callback that writes one 24-bit row at a time
// straight into the record, so no bitmap has to exist. Row receives Ctx, the row number counted
// from the top and the place to write to; it is called from the last row up to row 0.
void TMetafileCanvas::StretchDibRows(int32_t X, int32_t Y, int32_t W, int32_t H, int32_t Width, int32_t Height,
                                     TDibRow Row, const void* Ctx, int32_t SX, int32_t SY, int32_t SW, int32_t SH,
                                     TCopyMode Rop) {
  if (FClosed || !Row || Width <= 0 || Height <= 0) return;
  // Computed in 64 bits, so that a large width or height cannot wrap before the size test below.
  const uint64_t Stride = (uint64_t(Width) * 24 + 31) / 32 * 4;
  // A record's size is a 32-bit field.
  if (Stride * uint64_t(Height) > (uint64_t(1) << 31)) return;
  size_t S = FW.BeginRecord(EMR_STRETCHDIBITS);
  const size_t Fields = WriteStretchDibHead(FW, X, Y, W, H, SX, Height - SY - SH, SW, SH, Rop);
  const uint32_t Bits = static_cast<uint32_t>(Stride * uint64_t(Height));
  const size_t BmiOff = FW.Size() - S;
  WriteBitmapInfoHeader(FW, Width, Height, 24, 0 /* BI_RGB */, Bits);
  const size_t BitsOff = FW.Size() - S;
  // The rows bottom-up, each written in place at the end of the record (the padding stays zero).
  for (int32_t R = Height - 1; R >= 0; --R) {
    const size_t At = FW.Size();
    FW.Zeros(size_t(Stride));
    // The address is worked out anew for each row because adding the next row may move the buffer;
    // the callback must not keep it, nor write more than one stride.
    Row(Ctx, R, FW.Buffer().data() + At);
  }
  PatchDibFields(FW, Fields, BmiOff, 40, BitsOff, Bits);
  Done(S);
}

// Embeds a picture that is already compressed, copying its bytes unchanged and naming the format
// in the header's compression field. The source rectangle is the whole picture.
void TMetafileCanvas::StretchDrawCompressed(const TRect& Dest, const uint8_t* Data, size_t Size, int32_t Width,
                                            int32_t Height, uint32_t Compression) {
  if (FClosed || !Data || Size == 0 || Size > (1u << 30) || Width <= 0 || Height <= 0) return;
  const int32_t X = Dest.Left, Y = Dest.Top, W = Dest.Width(), H = Dest.Height();
  size_t S = FW.BeginRecord(EMR_STRETCHDIBITS);
  const size_t Fields = WriteStretchDibHead(FW, X, Y, W, H, 0, 0, Width, Height, cmSrcCopy);
  const size_t BmiOff = FW.Size() - S;
  // Bit count 0: the compressed picture carries its own.
  WriteBitmapInfoHeader(FW, Width, Height, 0, Compression, static_cast<uint32_t>(Size));
  const size_t BitsOff = FW.Size() - S;
  FW.Bytes(Data, Size);
  // Record sizes must be multiples of 4, so a 10-byte picture gets 2 bytes of padding, while the
  // size fields keep the true 10.
  if (Size % 4) FW.Zeros(4 - Size % 4);
  PatchDibFields(FW, Fields, BmiOff, 40, BitsOff, static_cast<uint32_t>(Size));
  Done(S);
}

void TMetafileCanvas::Draw(int32_t X, int32_t Y, TBitmap& Source) {
  StretchBlt(X, Y, Source.GetWidth(), Source.GetHeight(), &Source, 0, 0, Source.GetWidth(), Source.GetHeight(),
             GetCopyMode());
}

void TMetafileCanvas::StretchDraw(const TRect& Dest, TBitmap& Source) {
  StretchBlt(Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), &Source, 0, 0, Source.GetWidth(), Source.GetHeight(),
             GetCopyMode());
}

// With a source this is a stretch at equal size. Without one it records a pure pattern operation,
// as used by FillRect, in which the brush supplies the colour and the bitmap fields stay 0.
bool TMetafileCanvas::BitBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY,
                             TCopyMode Rop) {
  if (FClosed) return false;
  if (Source) return StretchBlt(X, Y, W, H, Source, SX, SY, W, H, Rop);
  NeedBrush();
  size_t S = BeginBlit(EMR_BITBLT, X, Y, W, H);
  FW.U32(Rop);
  FW.I32(0);
  FW.I32(0);
  WriteXForm(FW, TXForm{});
  FW.U32(0);  // background colour of the source
  FW.U32(0);  // usage
  FW.U32(0);  // no bitmap: offBmi, cbBmi, offBits, cbBits
  FW.U32(0);
  FW.U32(0);
  FW.U32(0);
  Done(S);
  return true;
}

// Records the whole source bitmap, not just the part named by SX, SY, SW and SH; the rectangle in
// the record selects that part. Returns false for a missing or empty source.
bool TMetafileCanvas::StretchBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX,
                                 int32_t SY, int32_t SW, int32_t SH, TCopyMode Rop) {
  if (FClosed || !Source || Source->Empty()) return false;
  RecordStretchDib(X, Y, W, H, *Source, SX, SY, SW, SH, Rop);
  return true;
}

bool TMetafileCanvas::AlphaBlend(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX,
                                 int32_t SY, int32_t SW, int32_t SH, uint8_t ConstantAlpha, uint8_t AlphaFormat) {
  if (FClosed || Source.Empty()) return false;
  bool WithAlpha = (AlphaFormat & AC_SRC_ALPHA) != 0;
  size_t S = BeginBlit(EMR_ALPHABLEND, X, Y, W, H);
  // The blend function packed into four bytes: operation, flags (0), constant alpha, alpha format.
  // A constant alpha of 128 with AC_SRC_ALPHA gives 0x01800000.
  FW.U32(uint32_t(AC_SRC_OVER) | (uint32_t(ConstantAlpha) << 16) | (uint32_t(AlphaFormat) << 24));
  WriteScaledSourceTail(S, Source, SX, SY, SW, SH, WithAlpha);
  Done(S);
  return true;
}

void TMetafileCanvas::Comment(const void* Data, uint32_t Size) { Comment(nullptr, 0, Data, Size); }

// Writes Head and Data as one comment payload, so that a caller can put a prefix before its data
// without joining them first. The size field covers both parts.
void TMetafileCanvas::Comment(const void* Head, uint32_t HeadSize, const void* Data, uint32_t Size) {
  // Written as a subtraction because HeadSize + Size could itself wrap round in 32 bits.
  if (FClosed || Size > UINT32_MAX - HeadSize) return;
  size_t S = FW.BeginRecord(EMR_GDICOMMENT);
  FW.U32(HeadSize + Size);
  if (HeadSize) FW.Bytes(Head, HeadSize);
  FW.Bytes(Data, Size);
  Done(S);
}

// Writes Mask as a one-bit, bottom-up DIB with a two-entry colour table. A pixel that is not pure
// black becomes a 1 bit.
void TMetafileCanvas::WriteMaskDib(TBitmap& Mask, size_t RecordStart, size_t OffBmiField) {
  int32_t W = Mask.GetWidth(), H = Mask.GetHeight();
  // One bit a pixel, padded to 4 bytes: 33 pixels need a stride of 8.
  uint32_t Stride = ((static_cast<uint32_t>(W) + 31) / 32) * 4;
  size_t BmiOff = FW.Size() - RecordStart;
  WriteBitmapInfoHeader(FW, W, H, 1, 0 /* BI_RGB */, Stride * static_cast<uint32_t>(H), 2);
  FW.U32(0x00000000);  // index 0 black
  FW.U32(0x00FFFFFF);  // index 1 white
  size_t BitsOff = FW.Size() - RecordStart;
  std::vector<uint8_t> Line(Stride);
  for (int32_t Row = H - 1; Row >= 0; --Row) {
    std::fill(Line.begin(), Line.end(), 0);
    // The leftmost pixel is the highest bit of its byte: X = 10 falls in byte 1 with the bit 0x80
    // >> 2 = 0x20.
    for (int32_t X = 0; X < W; ++X)
      if (ColorToRGB(Mask.GetPixel(X, Row)) & 0xFFFFFF) Line[size_t(X) / 8] |= uint8_t(0x80 >> (X % 8));
    FW.Bytes(Line.data(), Line.size());
  }
  // 48 is the 40-byte header plus two colour entries of 4 bytes.
  PatchDibFields(FW, OffBmiField, BmiOff, 48, BitsOff, Stride * static_cast<uint32_t>(H));
}

// Writes the start shared by the blit records: inclusive bounds, then the destination. The record
// is left open; the caller adds the remaining fields and passes the returned start to Done.
size_t TMetafileCanvas::BeginBlit(uint32_t Type, int32_t X, int32_t Y, int32_t W, int32_t H) {
  size_t S = FW.BeginRecord(Type);
  WriteRectl(FW, TRect{X, Y, X + W - 1, Y + H - 1});
  FW.I32(X);
  FW.I32(Y);
  FW.I32(W);
  FW.I32(H);
  return S;
}

// The ending shared by AlphaBlend and TransparentBlt. Start must be the record's first byte, since
// the bitmap offsets count from there. The source size follows the offset fields and must be
// written before the DIB, which ends the record.
void TMetafileCanvas::WriteScaledSourceTail(size_t Start, TBitmap& Source, int32_t SX, int32_t SY, int32_t SW,
                                            int32_t SH, bool WithAlpha) {
  FW.I32(SX);
  FW.I32(SY);
  WriteXForm(FW, TXForm{});
  FW.U32(0);  // background colour of the source
  FW.U32(0);  // DIB_RGB_COLORS
  size_t Fields = FW.Size();
  FW.Zeros(16);  // offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc
  FW.I32(SW);
  FW.I32(SH);
  WriteDib(Source, Start, Fields, WithAlpha);
}

// The ending shared by MaskBlt and PlgBlt: the fields for source and mask first, then both
// bitmaps. A missing bitmap leaves its four fields at 0, which marks it as absent.
void TMetafileCanvas::WriteMaskedBlitTail(size_t Start, TBitmap* Source, TBitmap* Mask, int32_t MX, int32_t MY) {
  WriteXForm(FW, TXForm{});
  FW.U32(0);  // background colour of the source
  FW.U32(0);  // DIB_RGB_COLORS
  size_t SourceFields = FW.Size();
  FW.Zeros(16);  // offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc
  FW.I32(MX);
  FW.I32(MY);
  FW.U32(0);  // DIB_RGB_COLORS
  size_t MaskFields = FW.Size();
  FW.Zeros(16);  // offBmiMask, cbBmiMask, offBitsMask, cbBitsMask
  if (Source) WriteDib(*Source, Start, SourceFields, false);
  if (Mask) WriteMaskDib(*Mask, Start, MaskFields);
}

bool TMetafileCanvas::MaskBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY,
                              TBitmap* Mask, int32_t MX, int32_t MY, uint32_t Rop4) {
  if (FClosed) return false;
  // Without a mask only the foreground operation matters, so the top byte, which holds the
  // background operation, is cut off.
  if (!Mask) return BitBlt(X, Y, W, H, Source, SX, SY, Rop4 & 0x00FFFFFFu);
  if (Mask->Empty() || (Source && Source->Empty())) return false;
  NeedBrush();
  size_t S = BeginBlit(EMR_MASKBLT, X, Y, W, H);
  FW.U32(Rop4);
  FW.I32(SX);
  FW.I32(SY);
  WriteMaskedBlitTail(S, Source, Mask, MX, MY);
  Done(S);
  return true;
}

bool TMetafileCanvas::PlgBlt(const TPoint* Points, TBitmap& Source, int32_t SX, int32_t SY, int32_t W, int32_t H,
                             TBitmap* Mask, int32_t MX, int32_t MY) {
  if (FClosed || !Points || Source.Empty() || (Mask && Mask->Empty())) return false;
  // Points gives three corners of the parallelogram; the fourth is the second plus the third minus
  // the first. (0, 0), (10, 2) and (3, 8) give (13, 10). It is needed for the bounds only, and the
  // record stores the three given corners.
  TPoint Corners[4] = {Points[0], Points[1], Points[2],
                       TPoint{Points[1].X + Points[2].X - Points[0].X, Points[1].Y + Points[2].Y - Points[0].Y}};
  size_t S = FW.BeginRecord(EMR_PLGBLT);
  WriteRectl(FW, BoxOf(Corners, 4));
  for (int I = 0; I < 3; ++I) {
    FW.I32(Points[I].X);
    FW.I32(Points[I].Y);
  }
  FW.I32(SX);
  FW.I32(SY);
  FW.I32(W);
  FW.I32(H);
  WriteMaskedBlitTail(S, &Source, Mask, MX, MY);
  Done(S);
  return true;
}

// Records the source with the colour the player is to leave out. The bitmap itself is written
// without any change for transparency.
bool TMetafileCanvas::TransparentBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX,
                                     int32_t SY, int32_t SW, int32_t SH, TColor Transparent) {
  if (FClosed || Source.Empty()) return false;
  size_t S = BeginBlit(EMR_TRANSPARENTBLT, X, Y, W, H);
  FW.U32(ColorRef(Transparent));
  WriteScaledSourceTail(S, Source, SX, SY, SW, SH, false);
  Done(S);
  return true;
}

// Records a gradient as vertices plus a mesh of indices into them. The arguments are checked in
// full before the record begins, so a refused call leaves no trace in the stream.
bool TMetafileCanvas::GradientFill(const TTriVertex* Vertices, int32_t NumVertices, const uint32_t* Mesh,
                                   int32_t NumMesh, uint32_t Mode) {
  if (FClosed || !Vertices || !Mesh || NumVertices <= 0 || NumMesh < 0 || Mode > GRADIENT_FILL_TRIANGLE) return false;
  // A triangle uses three vertex indices, a rectangle two, its opposite corners. Mesh must
  // therefore hold NumMesh times this many values.
  int Per = Mode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
  // The 64-bit counter keeps NumMesh * 3 from overflowing, and an index at or past NumVertices
  // refuses the whole call.
  for (int64_t I = 0; I < int64_t(NumMesh) * Per; ++I)
    if (Mesh[I] >= uint32_t(NumVertices)) return false;
  std::vector<TPoint> P(static_cast<size_t>(NumVertices));
  for (int32_t I = 0; I < NumVertices; ++I) P[size_t(I)] = TPoint{Vertices[I].X, Vertices[I].Y};
  size_t S = FW.BeginRecord(EMR_GRADIENTFILL);
  WriteRectl(FW, BoxOf(P.data(), NumVertices));
  FW.U32(uint32_t(NumVertices));
  FW.U32(uint32_t(NumMesh));
  FW.U32(Mode);
  for (int32_t I = 0; I < NumVertices; ++I) {
    const TTriVertex& V = Vertices[I];
    FW.I32(V.X);
    FW.I32(V.Y);
    FW.U16(V.Red);
    FW.U16(V.Green);
    FW.U16(V.Blue);
    FW.U16(V.Alpha);
  }
  for (int64_t I = 0; I < int64_t(NumMesh) * Per; ++I) FW.U32(Mesh[I]);
  Done(S);
  return true;
}

// Paints a border along the region's edge with the current brush, W wide and H high. As in FillRgn
// the record names the brush by handle, with the stock null brush standing in for a clear one.
void TMetafileCanvas::FrameRgn(const TRegion& Rgn, int32_t W, int32_t H) {
  NeedBrush();
  if (FClosed) return;
  TRect Box = Rgn.GetBox();
  size_t S = FW.BeginRecord(EMR_FRAMERGN);
  WriteRectl(FW, TRect{Box.Left, Box.Top, Box.Right - 1, Box.Bottom - 1});
  size_t SizeField = FW.Size();
  FW.U32(0);
  FW.U32(FBrushHandle ? FBrushHandle : STOCK_NULL_BRUSH);
  FW.I32(W);
  FW.I32(H);
  size_t Before = FW.Size();
  WriteRegionData(FW, Rgn.Rects());
  // The size covers the region data only, so counting starts after the W and H fields.
  FW.PatchU32(SizeField, static_cast<uint32_t>(FW.Size() - Before));
  Done(S);
}

// Inverting depends on the pixels already there, so no brush is brought up to date and the record
// holds just bounds and region.
void TMetafileCanvas::InvertRgn(const TRegion& Rgn) {
  if (FClosed) return;
  TRect Box = Rgn.GetBox();
  size_t S = FW.BeginRecord(EMR_INVERTRGN);
  WriteRectl(FW, TRect{Box.Left, Box.Top, Box.Right - 1, Box.Bottom - 1});
  size_t SizeField = FW.Size();
  FW.U32(0);
  size_t Before = FW.Size();
  WriteRegionData(FW, Rgn.Rects());
  FW.PatchU32(SizeField, static_cast<uint32_t>(FW.Size() - Before));
  Done(S);
}

}  // namespace vellumo
