#include "platform/metafile/GPMetafileGraphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codecs/PngRows.h"
#include "platform/metafile/EmfPlusFormat.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// GDI stand-ins carry coordinates in sixteenths, so that fractions survive whole numbers.
constexpr float GdiScale = 16.0f;

int32_t Gdi(float V) { return static_cast<int32_t>(std::lround(std::clamp(V * GdiScale, -1.0e9f, 1.0e9f))); }

void PutRect(TEmfWriter& W, const TGPRectF& R) {
  W.F32(R.X);
  W.F32(R.Y);
  W.F32(R.Width);
  W.F32(R.Height);
}

// The six elements go out in the order GetElements gives them: the four of the linear part, then
// the two of the translation.
void PutMatrix(TEmfWriter& W, const TGPMatrix& M) {
  float E[6];
  M.GetElements(E);
  for (float V : E) W.F32(V);
}

// An EMF+ path object: float points and their kinds.
std::vector<uint8_t> PathData(const TGPGraphicsPath& Path) {
  TEmfWriter W;
  const std::vector<TGPPointF>& P = Path.GetPathPoints();
  const std::vector<uint8_t>& T = Path.GetPathTypes();
  W.U32(EmfPlusGraphicsVersion);
  W.U32(static_cast<uint32_t>(P.size()));
  W.U32(0);  // float points, plain types
  for (const TGPPointF& X : P) {
    W.F32(X.X);
    W.F32(X.Y);
  }
  // The kinds are one byte each, so a path of five points leaves three bytes to pad. Objects have
  // to end on a multiple of four, also when they are embedded in a region node.
  W.Bytes(T.data(), T.size());
  W.Pad4();
  // Buffer gives a reference to the writer's own vector; without the move the return would copy
  // the bytes.
  return std::move(W.Buffer());
}

// The pixels of an image as straight-alpha ARGB values, a row at a time, never copied
// whole: read in place from a premultiplied ARGB32 surface, or pixel by pixel from an
// image over its caller's rows (which hands them out as they are).
class TImageRows {
 public:
  // Takes the direct way when the image has a surface, and falls back to GetPixel when DrawSurface
  // gives null. The image or surface is only pointed to, so it must outlive this object.
  explicit TImageRows(const TGPBitmap& Image)
      : FImage(&Image), FWidth(Image.GetWidth()), FHeight(Image.GetHeight()) {
    if (cairo_surface_t* S = Image.DrawSurface()) Over(S);
  }
  explicit TImageRows(cairo_surface_t* Surface)
      : FWidth(cairo_image_surface_get_width(Surface)), FHeight(cairo_image_surface_get_height(Surface)) {
    Over(Surface);
  }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Pixel (X, Y) as 0xAARRGGBB with straight alpha.
  uint32_t At(int32_t X, int32_t Y) const {
    // A premultiplied pixel is divided by its alpha, rounded to nearest: alpha 128 with a stored
    // 64 gives (64 * 255 + 64) / 128 = 128. Alpha 255 needs no division and alpha 0 would divide
    // by zero, so both return early. The cap at 255 holds back a colour sample stored larger than
    // its alpha, which would spill into the neighbouring channel.
    if (FData) {
      uint32_t P;
      std::memcpy(&P, FData + size_t(Y) * FStride + 4 * size_t(X), 4);
      const uint32_t A = P >> 24;
      if (A == 255) return P;
      if (A == 0) return 0;
      auto Un = [A](uint32_t C) { return std::min<uint32_t>(255, (C * 255 + A / 2) / A); };
      return (A << 24) | (Un((P >> 16) & 0xFF) << 16) | (Un((P >> 8) & 0xFF) << 8) | Un(P & 0xFF);
    }
    // An image that gives no pixel leaves C at zero, a transparent pixel.
    TGPColor C = 0;
    if (FImage) FImage->GetPixel(X, Y, C);
    return C;
  }
  // What the pixels need: alpha (some pixel is not opaque), colour (some opaque pixel is
  // not grey) or neither.
  enum TKind { ikGrey, ikColour, ikAlpha };
  // The first pixel that is not opaque settles the answer and ends the scan. A coloured pixel does
  // not, because a transparent one may still follow, so an opaque image is read to its last pixel.
  TKind Kind() const {
    TKind K = ikGrey;
    for (int32_t Y = 0; Y < FHeight; ++Y)
      for (int32_t X = 0; X < FWidth; ++X) {
        const uint32_t V = At(X, Y);
        if ((V >> 24) != 255) return ikAlpha;
        if (((V >> 16) & 0xFF) != (V & 0xFF) || ((V >> 8) & 0xFF) != (V & 0xFF)) K = ikColour;
      }
    return K;
  }
  // Row Y as grey samples (of a picture whose pixels are all grey).
  static const uint8_t* Grey(const void* Ctx, uint32_t Y, uint8_t* Out) {
    const auto* R = static_cast<const TImageRows*>(Ctx);
    // The cast keeps the low byte, blue, which equals red and green only when Kind has found the
    // picture grey.
    for (int32_t X = 0; X < R->FWidth; ++X) Out[X] = uint8_t(R->At(X, int32_t(Y)));
    return Out;
  }
  // Row Y as R G B (A) for the PNG encoder.
  static const uint8_t* Rgb(const void* Ctx, uint32_t Y, uint8_t* Out) {
    const auto* R = static_cast<const TImageRows*>(Ctx);
    for (int32_t X = 0; X < R->FWidth; ++X) {
      const uint32_t V = R->At(X, int32_t(Y));
      Out[3 * X] = uint8_t(V >> 16);
      Out[3 * X + 1] = uint8_t(V >> 8);
      Out[3 * X + 2] = uint8_t(V);
    }
    return Out;
  }
  static const uint8_t* Rgba(const void* Ctx, uint32_t Y, uint8_t* Out) {
    const auto* R = static_cast<const TImageRows*>(Ctx);
    for (int32_t X = 0; X < R->FWidth; ++X) {
      const uint32_t V = R->At(X, int32_t(Y));
      Out[4 * X] = uint8_t(V >> 16);
      Out[4 * X + 1] = uint8_t(V >> 8);
      Out[4 * X + 2] = uint8_t(V);
      Out[4 * X + 3] = uint8_t(V >> 24);
    }
    return Out;
  }
  // Row Y as B G R without the alpha, for a DIB.
  static void Bgr(const void* Ctx, int32_t Y, uint8_t* Out) {
    // The alpha is dropped, not blended with a background: a fully transparent pixel of a surface
    // comes out black, since At returns 0 for it.
    const auto* R = static_cast<const TImageRows*>(Ctx);
    for (int32_t X = 0; X < R->FWidth; ++X) {
      const uint32_t V = R->At(X, Y);
      Out[3 * X] = uint8_t(V);
      Out[3 * X + 1] = uint8_t(V >> 8);
      Out[3 * X + 2] = uint8_t(V >> 16);
    }
  }

 private:
  void Over(cairo_surface_t* S) {
    // Cairo may hold drawing back; the flush brings it into memory before the pixels are read
    // directly. Drawing on the surface afterwards, while the rows are still being read, would need
    // another flush.
    cairo_surface_flush(S);
    FData = cairo_image_surface_get_data(S);
    FStride = cairo_image_surface_get_stride(S);
  }
  // FData decides how At reads: when it is set the pixels come from memory, with FStride bytes
  // from row to row, otherwise from FImage. FImage stays null for an object made from a bare
  // surface.
  const TGPBitmap* FImage = nullptr;
  const uint8_t* FData = nullptr;
  size_t FStride = 0;
  int32_t FWidth, FHeight;
};

// The fields of an EMF+ bitmap image object whose pixels follow as a compressed picture.
std::vector<uint8_t> ImageHead(int32_t Width, int32_t Height) {
  TEmfWriter D;
  D.U32(EmfPlusGraphicsVersion);
  D.U32(1);  // bitmap
  D.I32(Width);
  D.I32(Height);
  D.I32(0);  // stride and pixel format are not used by the compressed form
  D.U32(0);
  D.U32(1);  // compressed
  return std::move(D.Buffer());
}

// The pixels as a PNG file (the compressed form keeps files small and is what other readers
// expect) at the depth they need: grey samples when every pixel is an opaque grey (a
// scanned page), colour when every pixel is opaque, else colour and alpha. The rows go to
// the encoder as they are read.
std::vector<uint8_t> ImagePng(const TImageRows& Rows, TImageRows::TKind Kind) {
  // The encoder pulls rows through Source.Row with Rows as its context and pushes finished bytes
  // through the callback, which appends them to Png. The Alpha and Grey settings must agree with
  // the row function chosen, as they tell the encoder how many samples a pixel has: one for Grey,
  // three for Rgb, four for Rgba.
  std::vector<uint8_t> Png;
  codecs::TPngRowSource Source;
  Source.Width = Rows.Width();
  Source.Height = Rows.Height();
  Source.Alpha = Kind == TImageRows::ikAlpha;
  Source.Grey = Kind == TImageRows::ikGrey;
  Source.Row = Kind == TImageRows::ikGrey     ? TImageRows::Grey
               : Kind == TImageRows::ikColour ? TImageRows::Rgb
                                              : TImageRows::Rgba;
  Source.Ctx = &Rows;
  codecs::EncodePNGRows(
      Source,
      [](void* Ctx, const uint8_t* Data, size_t Size) {
        auto* Out = static_cast<std::vector<uint8_t>*>(Ctx);
        Out->insert(Out->end(), Data, Data + Size);
      },
      &Png);
  return Png;
}

// An EMF+ image object of a premultiplied ARGB32 surface, into D.
void PutImage(TEmfWriter& D, cairo_surface_t* S) {
  cairo_surface_flush(S);
  const TImageRows Rows(S);
  // The size in the fields is raised to at least 1 by 1 so that it matches the single pixel
  // encoded below for an empty surface.
  const std::vector<uint8_t> Head = ImageHead(std::max(Rows.Width(), 1), std::max(Rows.Height(), 1));
  D.Bytes(Head.data(), Head.size());
  std::vector<uint8_t> Png;
  if (Rows.Width() > 0 && Rows.Height() > 0) {
    Png = ImagePng(Rows, Rows.Kind());
  } else {
    // An empty brush image stands as one transparent pixel.
    codecs::TPngRowSource Clear;
    Clear.Width = Clear.Height = 1;
    Clear.Alpha = true;
    Clear.Row = [](const void*, uint32_t, uint8_t* Out) -> const uint8_t* {
      std::memset(Out, 0, 4);
      return Out;
    };
    codecs::EncodePNGRows(
        Clear,
        [](void* Ctx, const uint8_t* Data, size_t Size) {
          auto* Out = static_cast<std::vector<uint8_t>*>(Ctx);
          Out->insert(Out->end(), Data, Data + Size);
        },
        &Png);
  }
  D.Bytes(Png.data(), Png.size());
  D.Pad4();
}

// An EMF+ brush object of a brush that is not a solid colour. A linear gradient is the
// rectangle whose left edge runs through the start point, one gradient length wide, turned
// about the start point onto the line to the end point, and then the brush transform.
std::vector<uint8_t> BrushData(const TGPBrush& Brush) {
  TEmfWriter W;
  W.U32(EmfPlusGraphicsVersion);
  if (auto* L = dynamic_cast<const TGPLinearGradientBrush*>(&Brush)) {
    TGPColor C[2];
    L->GetLinearColors(C);
    TGPPointF P[2];
    L->GetPoints(P);
    TGPMatrix T;
    L->GetTransform(T);
    // Turn is the rotation by the line's angle with the start point held fixed. From (10, 0) to
    // (10, 20) the length is 20, cosine 0 and sine 1, giving the matrix (0, 1, -1, 0, 10, -10). It
    // leaves (10, 0) in place and takes the rectangle's right edge point (30, 0) to (10, 20), the
    // end point.
    double DX = double(P[1].X) - P[0].X, DY = double(P[1].Y) - P[0].Y, Len = std::hypot(DX, DY);
    TGPMatrix Turn;
    if (Len > 0) {
      double Co = DX / Len, Si = DY / Len;
      Turn = TGPMatrix(float(Co), float(Si), float(-Si), float(Co),
                       float(P[0].X - (P[0].X * Co - P[0].Y * Si)),
                       float(P[0].Y - (P[0].X * Si + P[0].Y * Co)));
    }
    // Appended, so the brush's own transform acts after the turn; the other order would turn the
    // already transformed gradient about the wrong point.
    Turn.Multiply(T, MatrixOrderAppend);
    int32_t N = L->GetInterpolationColorCount();
    W.U32(BrushTypeLinearGradient);
    // The flags announce which optional parts follow. The matrix is written in every case, the
    // preset colours only when there are at least two, and the test here must stay the same as the
    // one that writes them.
    W.U32(BrushDataTransform | (N >= 2 ? uint32_t(BrushDataPresetColors) : 0u));
    W.I32(L->GetWrapMode());
    // When both points coincide Turn stays the identity, and the small minimum keeps the rectangle
    // from having no width.
    float Width = float(std::max(Len, 1e-3));
    PutRect(W, TGPRectF{P[0].X, P[0].Y, Width, Width});
    W.U32(C[0]);
    W.U32(C[1]);
    W.U32(0);
    W.U32(0);
    PutMatrix(W, Turn);
    if (N >= 2) {
      // The positions go out as one block, followed by the colours as another, not in pairs.
      std::vector<TGPColor> Colors(static_cast<size_t>(N));
      std::vector<float> Positions(static_cast<size_t>(N));
      L->GetInterpolationColors(Colors.data(), Positions.data(), N);
      W.U32(uint32_t(N));
      for (float V : Positions) W.F32(V);
      for (TGPColor V : Colors) W.U32(V);
    }
    return std::move(W.Buffer());
  }
  if (auto* X = dynamic_cast<const TGPTextureBrush*>(&Brush)) {
    TGPMatrix T;
    X->GetTransform(T);
    W.U32(BrushTypeTextureFill);
    // An identity transform is left out together with its flag. The two tests must agree, or a
    // reader would take the first image fields for a matrix.
    W.U32(T.IsIdentity() ? 0u : uint32_t(BrushDataTransform));
    W.I32(X->GetWrapMode());
    if (!T.IsIdentity()) PutMatrix(W, T);
    PutImage(W, X->ImageSurface());
    return std::move(W.Buffer());
  }
  // A brush kind without a record form: grey.
  W.U32(BrushTypeSolidColor);
  W.U32(0xFF808080u);
  return std::move(W.Buffer());
}

// Maps a combine mode to the node that joins two operands, with what has been combined so far on
// the left and the new operand on the right.
uint32_t RegionNodeOf(TGPCombineMode Mode) {
  switch (Mode) {
    case CombineModeIntersect:
      return RegionNodeAnd;
    case CombineModeUnion:
      return RegionNodeOr;
    case CombineModeXor:
      return RegionNodeXor;
    case CombineModeExclude:
      return RegionNodeExclude;
    case CombineModeComplement:
      return RegionNodeComplement;
    default:
      return RegionNodeOr;  // replace steps never remain in a region
  }
}

// The nodes of a region in prefix order: its steps combine the start (infinite or empty)
// with one operand after another, so the combination nodes of the last step come first.
void PutRegionNodes(TEmfWriter& W, const TGPRegion& Region, uint32_t& Count) {
  const std::vector<TGPRegion::TStep>& Steps = Region.Steps();
  // Infinite start, intersect A, exclude B is written as Exclude, And, Infinite, A, B, which reads
  // back as ((infinite and A) exclude B). The combination nodes run backwards while the operands
  // run forwards, so that each operand meets its own step.
  for (size_t I = Steps.size(); I-- > 0;) W.U32(RegionNodeOf(Steps[I].Mode));
  W.U32(Region.StartsInfinite() ? RegionNodeInfinite : RegionNodeEmpty);
  // One node for each step plus the start; the operands add their own below. The example with two
  // paths makes 2 + 1 + 1 + 1 = 5.
  Count += uint32_t(Steps.size()) + 1;
  for (const TGPRegion::TStep& S : Steps) {
    if (S.Path) {
      std::vector<uint8_t> P = PathData(*S.Path);
      W.U32(RegionNodePath);
      W.U32(uint32_t(P.size()));
      W.Bytes(P.data(), P.size());
      ++Count;
    } else if (S.Region) {
      // A nested region takes one operand's place with a whole subtree and adds its nodes to the
      // same count.
      PutRegionNodes(W, *S.Region, Count);
    } else {
      // A step with neither path nor region still needs an operand, or the nodes after it would
      // slide into the wrong places of the tree.
      W.U32(RegionNodeEmpty);
      ++Count;
    }
  }
}

// The only string layout there is: generic typographic (no padding, no wrapping, no clip).
std::vector<uint8_t> StringFormatData() {
  TEmfWriter W;
  W.U32(EmfPlusGraphicsVersion);
  // Readers take these fields by position, so a zero field cannot be dropped. The two counts at
  // the end are zero, and so no tab stops or character ranges follow.
  W.U32(StringFormatNoFitBlackBox | StringFormatLineLimit | StringFormatNoClip);
  W.U32(0);  // language neutral
  W.U32(0);  // near alignment
  W.U32(0);  // line alignment near
  W.U32(0);  // no digit substitution
  W.U32(0);
  W.F32(0);  // first tab offset
  W.I32(0);  // no hot-key prefix
  W.F32(0);  // leading and trailing margins
  W.F32(0);
  W.F32(1);  // tracking
  W.U32(0);  // no trimming
  W.I32(0);  // no tab stops
  W.I32(0);  // no character ranges
  return std::move(W.Buffer());
}

}  // namespace

// Makes the bitmap that the TGPGraphics part is set up on. It lives in a base class of its own so
// that it exists before TGPGraphics is constructed with it. One bit per pixel keeps it small: at
// the limit of 16384 by 16384 it takes 32 MiB. A metafile without a size gets 1920 by 1080.
TGPMetafileShadowPage::TGPMetafileShadowPage(const TMetafile& Metafile) {
  int32_t W = Metafile.GetWidth(), H = Metafile.GetHeight();
  if (W <= 0 || H <= 0) {
    W = 1920;
    H = 1080;
  }
  FShadowBitmap = std::make_unique<TBitmap>(std::min(W, 16384), std::min(H, 16384), pf1bit);
}

// The header goes out in a comment of its own before anything else is recorded; its flag tells
// readers that a dual file holds GDI records as well. The page unit is set through TGPGraphics by
// name, because this class's SetPageUnit would write a record ahead of the header, with no canvas
// there yet to take it.
TGPMetafileGraphics::TGPMetafileGraphics(TMetafile& Metafile, TEmfType Type)
    : TGPMetafileShadowPage(Metafile), TGPGraphics(*FShadowBitmap), FMetafile(&Metafile), FType(Type) {
  // The page unit of a recording starts as pixels.
  TGPGraphics::SetPageUnit(UnitPixel);
  FCanvas = std::make_unique<TMetafileCanvas>(Metafile);
  if (FType != EmfTypeEmfOnly) {
    Begin(EmfPlusHeader, FType == EmfTypeEmfPlusDual ? EmfPlusHeaderDual : 0);
    FPlus.U32(EmfPlusGraphicsVersion);
    FPlus.U32(1);  // the reference device is the screen
    FPlus.U32(96);
    FPlus.U32(96);
    End();
    Flush();
  }
  if (FType == EmfTypeEmfPlusDual) GdiWorld();
}

TGPMetafileGraphics::~TGPMetafileGraphics() { Close(); }

// Finishes the recording once; further calls, such as the destructor's after an explicit Close, do
// nothing. FClosed is set last because Flush discards nothing but also writes nothing once it is
// set, and the end record still has to reach the canvas before that closes.
void TGPMetafileGraphics::Close() {
  if (FClosed) return;
  if (FType != EmfTypeEmfOnly) {
    Begin(EmfPlusEndOfFile, 0);
    End();
    Flush();
  }
  FCanvas->Close();
  FClosed = true;
}

// Opens a record with its twelve-byte head: type, flags and two sizes that End fills in.
// FRecordStart remembers one record only, so records cannot nest: an object that a record refers
// to must be written before the record is opened.
void TGPMetafileGraphics::Begin(uint16_t Type, uint16_t Flags) {
  FRecordStart = FPlus.Size();
  FPlus.U16(Type);
  FPlus.U16(Flags);
  FPlus.U32(0);
  FPlus.U32(0);
}

// Pads the record and patches the two sizes, the whole record and the data after its head. A
// record holding one 32-bit value gets 16 and 4. The padding counts as data here.
void TGPMetafileGraphics::End() {
  FPlus.Pad4();
  uint32_t Size = static_cast<uint32_t>(FPlus.Size() - FRecordStart);
  FPlus.PatchU32(FRecordStart + 4, Size);
  FPlus.PatchU32(FRecordStart + 8, Size - 12);
}

void TGPMetafileGraphics::Flush() {
  if (FPlus.Size() == 0 || FClosed) return;
  std::vector<uint8_t>& B = FPlus.Buffer();
  const uint32_t Ident = EMFPLUS_SIGNATURE;
  FCanvas->Comment(&Ident, 4, B.data(), static_cast<uint32_t>(B.size()));
  B.clear();
  // The records of a large picture leave no buffer of its size behind.
  if (B.capacity() > (size_t(1) << 16)) std::vector<uint8_t>().swap(B);
}

// Hands out the 64 object slots in turn, 63 being followed by 0. A slot is written anew for each
// use, so an id is good only until 64 more have been taken; the callers refer to theirs within the
// same drawing call and need no more than a few.
uint8_t TGPMetafileGraphics::NextId() {
  uint8_t Id = FNextId;
  FNextId = uint8_t((FNextId + 1) % 64);
  return Id;
}

// Objects larger than one record allows go in parts, each with the whole size first.
void TGPMetafileGraphics::WriteObject(uint8_t Id, uint32_t Kind, const std::vector<uint8_t>& Data) {
  WriteObject(Id, Kind, Data.data(), Data.size(), nullptr, 0, Data.size());
}

// Writes an object from two separate blocks, so that a large picture need not be joined with its
// fields first. The flags hold the slot in the low byte and the kind above it. Total may exceed
// both blocks together, and the rest is filled with zeros; a smaller Total is raised to their sum.
void TGPMetafileGraphics::WriteObject(uint8_t Id, uint32_t Kind, const uint8_t* Head, size_t HeadSize,
                                      const uint8_t* Data, size_t Size, size_t Total) {
  constexpr size_t Part = 32000;
  const uint16_t Flags = uint16_t(Id | (Kind << 8));
  Total = std::max(Total, HeadSize + Size);
  // Bytes [At, At + N) of the object: Head, then Data, then zeros up to Total.
  auto Put = [&](size_t At, size_t N) {
    // A range may straddle the blocks. With a head of 28 bytes, the first 32000 take 28 from Head
    // and 31972 from Data; the next part starts at 32000 and so reads Data from offset 31972.
    if (At < HeadSize) {
      const size_t K = std::min(N, HeadSize - At);
      FPlus.Bytes(Head + At, K);
      At += K;
      N -= K;
    }
    if (N && At < HeadSize + Size) {
      const size_t K = std::min(N, HeadSize + Size - At);
      FPlus.Bytes(Data + (At - HeadSize), K);
      At += K;
      N -= K;
    }
    if (N) FPlus.Zeros(N);
  };
  if (Total <= Part) {
    Begin(EmfPlusObject, Flags);
    Put(0, Total);
    End();
    return;
  }
  // An object of 70000 bytes goes as parts of 32000, 32000 and 6000. The part size is a multiple
  // of four, so End adds no padding between parts, which would otherwise land in the middle of the
  // joined object.
  for (size_t At = 0; At < Total; At += Part) {
    const size_t N = std::min(Part, Total - At);
    Begin(EmfPlusObject, uint16_t(Flags | 0x8000));
    FPlus.U32(static_cast<uint32_t>(Total));
    Put(At, N);
    End();
  }
}

void TGPMetafileGraphics::WritePathObject(uint8_t Id, const TGPGraphicsPath& Path) {
  WriteObject(Id, ObjectTypePath, PathData(Path));
}

// The brush is settled first because it may have to write an object record of its own, which must
// not fall inside the record opened here. The flag 0x8000 tells readers that the value is a colour
// and not a slot number.
void TGPMetafileGraphics::BeginWithBrush(uint16_t Type, uint8_t ObjectId, const TGPBrush& Brush) {
  uint32_t B = 0;
  bool Solid = BrushRef(Brush, B);
  Begin(Type, uint16_t(ObjectId | (Solid ? 0x8000 : 0)));
  FPlus.U32(B);
}

// Gives a solid brush as its colour and returns true; any other brush is written as an object, and
// Value is then its slot.
bool TGPMetafileGraphics::BrushRef(const TGPBrush& Brush, uint32_t& Value) {
  if (auto* S = dynamic_cast<const TGPSolidBrush*>(&Brush)) {
    Value = S->GetColor();
    return true;
  }
  uint8_t Id = NextId();
  WriteObject(Id, ObjectTypeBrush, BrushData(Brush));
  Value = Id;
  return false;
}

uint8_t TGPMetafileGraphics::FontObject(const TGPFont& Font) {
  TEmfWriter W;
  std::u16string Name = Utf8ToWide(Font.GetFamily().GetFamilyName());
  // The name is cut to 255 UTF-16 units, and the length written below is that of the cut name.
  if (Name.size() > 255) Name.resize(255);
  W.U32(EmfPlusGraphicsVersion);
  W.F32(Font.GetSize());
  W.U32(uint32_t(Font.GetUnit()));
  W.I32(Font.GetStyle());
  W.U32(0);
  W.U32(uint32_t(Name.size()));
  for (char16_t C : Name) W.U16(C);
  W.Pad4();
  uint8_t Id = NextId();
  WriteObject(Id, ObjectTypeFont, W.Buffer());
  return Id;
}

uint8_t TGPMetafileGraphics::RegionObject(const TGPRegion& Region) {
  TEmfWriter W;
  W.U32(EmfPlusGraphicsVersion);
  W.U32(0);  // the number of nodes under the root, patched below
  uint32_t Count = 0;
  PutRegionNodes(W, Region, Count);
  // The root itself is not counted. Count is at least 1, because even a region without steps
  // writes its start node, so the subtraction cannot wrap.
  W.PatchU32(4, Count - 1);
  uint8_t Id = NextId();
  WriteObject(Id, ObjectTypeRegion, W.Buffer());
  return Id;
}

// Records the whole resulting matrix, whichever operation led to it. The transform setters can
// therefore share this one record, and a reader never has to repeat their order of multiplication.
void TGPMetafileGraphics::RecordWorld() {
  Begin(EmfPlusSetWorldTransform, 0);
  TGPMatrix World;
  GetTransform(World);
  float M[6];
  World.GetElements(M);
  for (float V : M) FPlus.F32(V);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) GdiWorld();
}

void TGPMetafileGraphics::GdiWorld(const TGPMatrix* Pre) {
  TGPMatrix World;
  GetTransform(World);
  if (Pre) World.Multiply(*Pre, MatrixOrderPrepend);
  float M[6];
  World.GetElements(M);
  double S = GetPageScale();
  switch (GetPageUnit()) {
    case UnitPoint: S *= 96.0 / 72; break;
    case UnitInch: S *= 96.0; break;
    case UnitDocument: S *= 96.0 / 300; break;
    case UnitMillimeter: S *= 96.0 / 25.4; break;
    default: break;
  }
  // Only the linear part is divided by sixteen, since only it multiplies the coordinates; the
  // translation is already in pixels. With points as the unit, 72 becomes 1152 in sixteenths, and
  // 1152 * (96 / 72) / 16 gives 96 pixels.
  TXForm X{float(M[0] * S / GdiScale), float(M[1] * S / GdiScale), float(M[2] * S / GdiScale),
           float(M[3] * S / GdiScale), float(M[4] * S), float(M[5] * S)};
  FCanvas->SetWorldTransform(X);
}

// Replays the path as a GDI path, left ready for the caller to fill, stroke or select as the clip.
void TGPMetafileGraphics::GdiPath(const TGPGraphicsPath& Path) {
  const std::vector<TGPPointF>& P = Path.GetPathPoints();
  const std::vector<uint8_t>& T = Path.GetPathTypes();
  FCanvas->BeginPath();
  for (size_t I = 0; I < P.size(); ++I) {
    uint8_t K = T[I] & PathPointTypePathTypeMask;
    if (K == PathPointTypeStart) {
      FCanvas->MoveTo(Gdi(P[I].X), Gdi(P[I].Y));
    } else if (K == PathPointTypeBezier && I + 2 < P.size()) {
      TPoint B[3] = {{Gdi(P[I].X), Gdi(P[I].Y)}, {Gdi(P[I + 1].X), Gdi(P[I + 1].Y)}, {Gdi(P[I + 2].X), Gdi(P[I + 2].Y)}};
      FCanvas->PolyBezierTo(B, 3);
      I += 2;
    } else {
      FCanvas->LineTo(Gdi(P[I].X), Gdi(P[I].Y));
    }
    // After a Bezier the index stands on its last point, which is where the close flag sits: for
    // the kinds start, Bezier, Bezier, Bezier with close, the flag is found at index 3.
    if (T[I] & PathPointTypeCloseSubpath) FCanvas->CloseFigure();
  }
  FCanvas->EndPath();
}

TColor TGPMetafileGraphics::GdiBrushColor(const TGPBrush& Brush) const {
  if (auto* S = dynamic_cast<const TGPSolidBrush*>(&Brush)) return GdiColor(S->GetColor());
  if (auto* L = dynamic_cast<const TGPLinearGradientBrush*>(&Brush)) {
    TGPColor C[2];
    L->GetLinearColors(C);
    auto Mid = [&](int Shift) { return uint8_t((((C[0] >> Shift) & 0xFF) + ((C[1] >> Shift) & 0xFF)) / 2); };
    return RGB(Mid(16), Mid(8), Mid(0));
  }
  if (auto* X = dynamic_cast<const TGPTextureBrush*>(&Brush)) {
    // The mean colour of the image (premultiplied pixels over white).
    cairo_surface_t* S = X->ImageSurface();
    cairo_surface_flush(S);
    int32_t W = cairo_image_surface_get_width(S), H = cairo_image_surface_get_height(S);
    const uint8_t* Data = cairo_image_surface_get_data(S);
    int Stride = cairo_image_surface_get_stride(S);
    if (!Data || W <= 0 || H <= 0) return clGray;
    uint64_t Sum[3] = {0, 0, 0};
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t Xp = 0; Xp < W; ++Xp) {
        uint32_t P;
        std::memcpy(&P, Data + size_t(Y) * Stride + 4 * size_t(Xp), 4);
        // Over white a premultiplied sample becomes itself plus 255 less the alpha, so a
        // transparent pixel counts as 255. The sums are in memory order, blue first, hence the
        // reversed indices below, and 64 bits wide so that large images cannot overflow them.
        uint32_t Rest = 255 - (P >> 24);
        for (int C = 0; C < 3; ++C) Sum[C] += ((P >> (8 * C)) & 0xFF) + Rest;
      }
    uint64_t N = uint64_t(W) * uint64_t(H);
    return RGB(uint8_t(Sum[2] / N), uint8_t(Sum[1] / N), uint8_t(Sum[0] / N));
  }
  return clGray;
}

TGPStatus TGPMetafileGraphics::Clear(TGPColor Color) {
  if (FClosed) return WrongState;
  Begin(EmfPlusClear, 0);
  FPlus.U32(Color);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) FCanvas->FillColorRect(Rect(-(1 << 20), -(1 << 20), 1 << 20, 1 << 20), GdiColor(Color));
  return Ok;
}

// Writes the path object, then the brush object if the brush needs one, then the fill record that
// names both. An empty path records nothing and succeeds. FillRectangle comes through here too.
TGPStatus TGPMetafileGraphics::FillPath(const TGPBrush& Brush, const TGPGraphicsPath& Path) {
  if (FClosed) return WrongState;
  if (Path.GetPointCount() == 0) return Ok;
  uint8_t PathId = NextId();
  WritePathObject(PathId, Path);
  BeginWithBrush(EmfPlusFillPath, PathId, Brush);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    FCanvas->SetPolyFillMode(Path.GetFillMode() == FillModeWinding ? WINDING : ALTERNATE);
    FCanvas->Brush().SetColor(GdiBrushColor(Brush));
    FCanvas->Brush().SetStyle(bsSolid);
    GdiPath(Path);
    FCanvas->FillPath();
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::DrawPath(const TGPPen& Pen, const TGPGraphicsPath& Path) {
  if (FClosed) return WrongState;
  if (Path.GetPointCount() == 0) return Ok;
  uint8_t PathId = NextId();
  WritePathObject(PathId, Path);
  uint8_t PenId = NextId();
  TEmfWriter W;
  W.U32(EmfPlusGraphicsVersion);
  W.U32(0);
  // These bits announce the fields written after the width: the two caps, the join and the miter
  // limit. The two bits added below stand for the dash offset and the dash pattern. Readers find
  // the fields by these flags, so flags and fields must be changed together and kept in the same
  // order.
  uint32_t Flags = 0x02 | 0x04 | 0x08 | 0x10;
  std::vector<float> Dash = Pen.GetDashPattern();
  // A named dash style without a pattern of its own gets the usual one, in multiples of the pen
  // width. A solid pen drops its pattern even if it has one, and a style with no pattern at all is
  // drawn solid.
  if (Dash.empty()) {
    switch (Pen.GetDashStyle()) {
      case DashStyleDash: Dash = {3, 1}; break;
      case DashStyleDot: Dash = {1, 1}; break;
      case DashStyleDashDot: Dash = {3, 1, 1, 1}; break;
      case DashStyleDashDotDot: Dash = {3, 1, 1, 1, 1, 1}; break;
      default: break;
    }
  }
  if (Pen.GetDashStyle() == DashStyleSolid) Dash.clear();
  if (!Dash.empty()) Flags |= 0x80 | 0x100;
  W.U32(Flags);
  W.U32(0);  // world units
  W.F32(Pen.GetWidth());
  W.I32(Pen.GetStartCap());
  W.I32(Pen.GetEndCap());
  W.U32(Pen.GetLineJoin());
  W.F32(Pen.GetMiterLimit());
  if (!Dash.empty()) {
    W.F32(Pen.GetDashOffset());
    W.U32(static_cast<uint32_t>(Dash.size()));
    for (float D : Dash) W.F32(D);
  }
  // The pen object ends with a complete brush object embedded in it, version field included, and
  // not with a reference to a slot.
  W.U32(EmfPlusGraphicsVersion);
  W.U32(BrushTypeSolidColor);
  W.U32(Pen.GetColor());
  WriteObject(PenId, ObjectTypePen, W.Buffer());
  Begin(EmfPlusDrawPath, PathId);
  FPlus.U32(PenId);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    TPen& P = FCanvas->Pen();
    P.SetColor(GdiColor(Pen.GetColor()));
    P.SetStyle(Dash.empty() ? psSolid : psDash);
    P.SetGeometric(true);
    // At least one sixteenth, so that a very thin line keeps a width that still follows the
    // transform.
    P.SetWidth(std::max(1, Gdi(Pen.GetWidth())));
    // A GDI pen has one cap style for both ends, and the start cap decides it. In the same way any
    // dash pattern becomes plain psDash above.
    P.SetEndCap(Pen.GetStartCap() == LineCapRound ? pecRound : Pen.GetStartCap() == LineCapSquare ? pecSquare : pecFlat);
    P.SetJoinStyle(Pen.GetLineJoin() == LineJoinRound ? pjsRound : Pen.GetLineJoin() == LineJoinBevel ? pjsBevel : pjsMiter);
    GdiPath(Path);
    FCanvas->StrokePath();
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::FillRectangle(const TGPBrush& Brush, float X, float Y, float W, float H) {
  TGPGraphicsPath P;
  P.AddRectangle(TGPRectF{X, Y, W, H});
  return FillPath(Brush, P);
}

TGPStatus TGPMetafileGraphics::DrawImage(const TGPBitmap& Image, float X, float Y) {
  return DrawImage(Image, TGPRectF{X, Y, float(Image.GetWidth()), float(Image.GetHeight())}, 0, 0,
                   float(Image.GetWidth()), float(Image.GetHeight()));
}

TGPStatus TGPMetafileGraphics::DrawImage(const TGPBitmap& Image, float X, float Y, float W, float H) {
  return DrawImage(Image, TGPRectF{X, Y, W, H}, 0, 0, float(Image.GetWidth()), float(Image.GetHeight()));
}

TGPStatus TGPMetafileGraphics::DrawImage(const TGPBitmap& Image, const TGPRectF& Dest, float SX, float SY, float SW,
                                         float SH, TGPUnit Unit, const TGPImageAttributes*) {
  if (FClosed) return WrongState;
  if (Unit != UnitPixel) return NotImplemented;
  const int32_t W = Image.GetWidth(), H = Image.GetHeight();
  if (W <= 0 || H <= 0) return InvalidParameter;
  // The image's own pixels, read a row at a time by the encoders: it is never copied whole.
  const TImageRows Rows(Image);
  const TImageRows::TKind Kind = Rows.Kind();
  const bool Opaque = Kind != TImageRows::ikAlpha;
  const std::vector<uint8_t> Png = ImagePng(Rows, Kind);
  const std::vector<uint8_t> Head = ImageHead(W, H);
  const uint8_t Id = NextId();
  // The object is the fields, the PNG file and zeros up to a multiple of four bytes.
  WriteObject(Id, ObjectTypeImage, Head.data(), Head.size(), Png.data(), Png.size(),
              (Head.size() + Png.size() + 3) / 4 * 4);
  Begin(EmfPlusDrawImage, Id);
  FPlus.U32(0);  // no image attributes
  FPlus.I32(UnitPixel);
  // The source rectangle in image pixels comes first, then the destination in world coordinates.
  PutRect(FPlus, TGPRectF{SX, SY, SW, SH});
  PutRect(FPlus, Dest);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    // The same pixels without their alpha. An opaque picture drawn whole goes as the same
    // PNG file (a compressed DIB), the rest as 24-bit rows.
    if (Opaque && SX == 0 && SY == 0 && SW == float(W) && SH == float(H))
      FCanvas->StretchDrawCompressed(
          TRect{Gdi(Dest.X), Gdi(Dest.Y), Gdi(Dest.X) + Gdi(Dest.Width), Gdi(Dest.Y) + Gdi(Dest.Height)},
          Png.data(), Png.size(), W, H, 5 /* BI_PNG */);
    else
      FCanvas->StretchDibRows(Gdi(Dest.X), Gdi(Dest.Y), Gdi(Dest.Width), Gdi(Dest.Height), W, H, TImageRows::Bgr,
                              &Rows, int32_t(SX), int32_t(SY), int32_t(SW), int32_t(SH), cmSrcCopy);
  }
  return Ok;
}

// The calls name TGPGraphics on purpose: the clip is changed and put back without a record, and
// FSaved does not see this Save.
TRegion TGPMetafileGraphics::DeviceRegion(const TGPRegion& Region) {
  // The TGPGraphics part turns the region into device pixels of the page as a clip does.
  TGPGraphicsState S = TGPGraphics::Save();
  TGPGraphics::SetClip(Region, CombineModeReplace);
  TRegion D = DeviceClip();
  TGPGraphics::Restore(S);
  return D;
}

TGPStatus TGPMetafileGraphics::FillRegion(const TGPBrush& Brush, const TGPRegion& Region) {
  if (FClosed) return WrongState;
  uint8_t Id = RegionObject(Region);
  BeginWithBrush(EmfPlusFillRegion, Id, Brush);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    FCanvas->Brush().SetColor(GdiBrushColor(Brush));
    FCanvas->Brush().SetStyle(bsSolid);
    FCanvas->FillRgn(DeviceRegion(Region));
  }
  return Ok;
}

// Changes the clip first, so a mode or region the TGPGraphics part refuses leaves no record. The
// flags carry the slot in the low byte and the mode above it: slot 5 with intersect (1) gives
// 0x0105.
TGPStatus TGPMetafileGraphics::RecordClipRegion(const TGPRegion& Region, TGPCombineMode Mode) {
  if (TGPStatus St = TGPGraphics::SetClip(Region, Mode); St != Ok) return St;
  uint8_t Id = RegionObject(Region);
  Begin(EmfPlusSetClipRegion, uint16_t(Id | (uint32_t(Mode) << 8)));
  End();
  Flush();
  // GDI has no complement mode: the stand-in takes the whole clip as it now is.
  if (FType == EmfTypeEmfPlusDual) {
    TRegion Clip = DeviceClip();
    FCanvas->ExtSelectClipRgn(&Clip, RGN_COPY);
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetClip(const TGPRegion& Region, TGPCombineMode Mode) {
  if (FClosed) return WrongState;
  return RecordClipRegion(Region, Mode);
}

TGPStatus TGPMetafileGraphics::SetClip(const TGPGraphics& Other, TGPCombineMode Mode) {
  if (FClosed) return WrongState;
  // Device pixels back to world coordinates through the inverse of world, page unit and
  // the half-pixel offset (as the TGPGraphics part maps them).
  TGPMatrix World;
  GetTransform(World);
  double U = GetPageScale();
  switch (GetPageUnit()) {
    case UnitPoint:
      U *= 96.0 / 72;
      break;
    case UnitInch:
      U *= 96.0;
      break;
    case UnitDocument:
      U *= 96.0 / 300;
      break;
    case UnitMillimeter:
      U *= 96.0 / 25.4;
      break;
    default:
      break;
  }
  bool Half = GetPixelOffsetMode() == PixelOffsetModeHighQuality ||
              GetPixelOffsetMode() == PixelOffsetModeHalf;
  // Builds the mapping from world to device pixels and inverts it. With points as the unit, scale
  // 1 and an offset of half a pixel, a device edge at 128 goes back to (128 - 0.5) * 72 / 96 =
  // 95.625. A transform that cannot be inverted is refused before anything is recorded.
  TGPMatrix Device = World;
  Device.Multiply(TGPMatrix(float(U), 0, 0, float(U), Half ? 0.0f : 0.5f, Half ? 0.0f : 0.5f),
                  MatrixOrderAppend);
  if (Device.Invert() != Ok) return InvalidParameter;
  TGPGraphicsPath P(FillModeWinding);
  // The rectangles go in as polygons because a turned or sheared world transform does not leave
  // them upright.
  for (const TRect& R : Other.DeviceClip().Rects()) {
    TGPPointF Q[4] = {{float(R.Left), float(R.Top)},
                      {float(R.Right), float(R.Top)},
                      {float(R.Right), float(R.Bottom)},
                      {float(R.Left), float(R.Bottom)}};
    Device.TransformPoints(Q, 4);
    P.AddPolygon(Q, 4);
  }
  TGPRegion Region(P);
  // The other graphics may be clipped to nothing. The region is then made empty explicitly, so
  // that the result does not hang on how a path without points is taken.
  if (P.GetPointCount() == 0) Region.MakeEmpty();
  return RecordClipRegion(Region, Mode);
}

void TGPMetafileGraphics::GdiFont(const TGPFont& Font, const TGPBrush& Brush) {
  TFont& F = FCanvas->Font();
  F.SetName(Font.GetFamily().GetFamilyName());
  // In GDI a negative height means the em size, not the cell height, so an em of 12 gives -192.
  // The minimum of 1 avoids height 0, which GDI takes as a request for its default size.
  F.SetHeight(-std::max(1, Gdi(FontEmInWorld(Font))));
  TFontStyles Style = 0;
  if (Font.GetStyle() & FontStyleBold) Style |= fsBold;
  if (Font.GetStyle() & FontStyleItalic) Style |= fsItalic;
  if (Font.GetStyle() & FontStyleUnderline) Style |= fsUnderline;
  if (Font.GetStyle() & FontStyleStrikeout) Style |= fsStrikeOut;
  F.SetStyle(Style);
  F.SetOrientation(0);
  F.SetColor(GdiBrushColor(Brush));
  FCanvas->SetBkMode(TRANSPARENT);
}

TGPStatus TGPMetafileGraphics::DrawString(const std::u16string& Text, const TGPFont& Font,
                                          const TGPRectF& Layout, const TGPStringFormat*,
                                          const TGPBrush& Brush) {
  if (FClosed) return WrongState;
  // Written as a negated comparison so that a NaN size is refused as well as zero and negative
  // ones.
  if (!(FontEmInWorld(Font) > 0) || !std::isfinite(Layout.X) || !std::isfinite(Layout.Y))
    return InvalidParameter;
  if (Text.empty()) return Ok;
  std::u16string_view Part(Text);
  // Font, format and, if needed, brush are written as objects before the record opens. The record
  // then carries the brush, the format's slot, the length, the layout rectangle and the
  // characters.
  uint8_t FontId = FontObject(Font);
  uint8_t FormatId = NextId();
  WriteObject(FormatId, ObjectTypeStringFormat, StringFormatData());
  BeginWithBrush(EmfPlusDrawString, FontId, Brush);
  FPlus.U32(FormatId);
  FPlus.U32(uint32_t(Part.size()));
  PutRect(FPlus, Layout);
  for (char16_t C : Part) FPlus.U16(C);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    GdiFont(Font, Brush);
    FCanvas->SetTextAlign(TA_TOP | TA_LEFT);
    int32_t Style = Font.GetStyle() & FontStyleBoldItalic;
    const TGPFontFamily& Family = Font.GetFamily();
    float Em = FontEmInWorld(Font);
    // The line distance in world units: an em of 12 with a spacing of 2355 on an em height of 2048
    // gives about 13.8. A family reporting no em height falls back to the em itself, which avoids
    // the division by zero.
    float Line = Family.GetEmHeight(Style)
                     ? Em * Family.GetLineSpacing(Style) / Family.GetEmHeight(Style)
                     : Em;
    size_t Start = 0;
    for (int32_t LineNo = 0; Start <= Part.size(); ++LineNo) {
      size_t Stop = Part.find(u'\n', Start);
      if (Stop == std::u16string_view::npos) Stop = Part.size();
      if (Stop > Start)
        FCanvas->ExtTextOut(Gdi(Layout.X), Gdi(Layout.Y + LineNo * Line), 0, nullptr,
                            Part.data() + Start, int32_t(Stop - Start), nullptr);
      Start = Stop + 1;
    }
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::DrawDriverString(const uint16_t* Text, int32_t Length,
                                                const TGPFont& Font, const TGPBrush& Brush,
                                                const TGPPointF* Positions, int32_t Flags,
                                                const TGPMatrix* Matrix) {
  if (FClosed) return WrongState;
  if (!Text || !Positions || Length < 0) return InvalidParameter;
  // A matrix that cannot be inverted would flatten the glyphs to nothing, so it is refused before
  // any object is written.
  if (Matrix && !Matrix->IsInvertible()) return InvalidParameter;
  if (!(FontEmInWorld(Font) > 0)) return InvalidParameter;
  if (Length == 0) return Ok;
  uint8_t FontId = FontObject(Font);
  BeginWithBrush(EmfPlusDrawDriverString, FontId, Brush);
  FPlus.U32(uint32_t(Flags));
  FPlus.U32(Matrix ? 1 : 0);
  FPlus.U32(uint32_t(Length));
  for (int32_t I = 0; I < Length; ++I) FPlus.U16(Text[I]);
  // With realized advances only the first position counts; all are written.
  for (int32_t I = 0; I < Length; ++I) {
    FPlus.F32(Positions[I].X);
    FPlus.F32(Positions[I].Y);
  }
  if (Matrix) PutMatrix(FPlus, *Matrix);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    GdiFont(Font, Brush);
    // The positions are the glyphs' origins on the baseline, unlike the layout corner in
    // DrawString, hence the other alignment.
    FCanvas->SetTextAlign(TA_BASELINE | TA_LEFT);
    if (Matrix) GdiWorld(Matrix);
    // Without the lookup flag the values are glyph indices already and GDI must not map them as
    // characters.
    uint32_t Options = (Flags & DriverStringOptionsCmapLookup) ? 0u : uint32_t(ETO_GLYPH_INDEX);
    const char16_t* Chars = reinterpret_cast<const char16_t*>(Text);
    // With realized advances the run is drawn in one call from the first position and the font
    // spaces it; otherwise each glyph is placed by itself.
    if (Flags & DriverStringOptionsRealizedAdvance) {
      FCanvas->ExtTextOut(Gdi(Positions[0].X), Gdi(Positions[0].Y), Options, nullptr, Chars, Length,
                          nullptr);
    } else {
      for (int32_t I = 0; I < Length; ++I)
        FCanvas->ExtTextOut(Gdi(Positions[I].X), Gdi(Positions[I].Y), Options, nullptr, Chars + I,
                            1, nullptr);
    }
    if (Matrix) GdiWorld();
  }
  return Ok;
}

// Like the five setters after it, this lets the TGPGraphics part do the arithmetic and then
// records the matrix that came out.
TGPStatus TGPMetafileGraphics::SetTransform(const TGPMatrix& M) {
  TGPGraphics::SetTransform(M);
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::ResetTransform() {
  TGPGraphics::ResetTransform();
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::MultiplyTransform(const TGPMatrix& M, TGPMatrixOrder Order) {
  TGPGraphics::MultiplyTransform(M, Order);
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::TranslateTransform(float X, float Y, TGPMatrixOrder Order) {
  TGPGraphics::TranslateTransform(X, Y, Order);
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::ScaleTransform(float X, float Y, TGPMatrixOrder Order) {
  TGPGraphics::ScaleTransform(X, Y, Order);
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::RotateTransform(float Angle, TGPMatrixOrder Order) {
  TGPGraphics::RotateTransform(Angle, Order);
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetClip(const TGPRectF& R, TGPCombineMode Mode) {
  if (FClosed) return WrongState;
  if (TGPStatus St = TGPGraphics::SetClip(R, Mode); St != Ok) return St;
  // The rectangle travels inside the record, so no object slot is used and the low byte of the
  // flags stays zero; the mode sits above it.
  Begin(EmfPlusSetClipRect, uint16_t(uint32_t(Mode) << 8));
  PutRect(FPlus, R);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    TGPGraphicsPath P;
    P.AddRectangle(R);
    GdiPath(P);
    FCanvas->SelectClipPath(Mode == CombineModeReplace     ? RGN_COPY
                            : Mode == CombineModeIntersect ? RGN_AND
                            : Mode == CombineModeUnion     ? RGN_OR
                            : Mode == CombineModeXor       ? RGN_XOR
                                                           : RGN_DIFF);
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetClip(const TGPGraphicsPath& Path, TGPCombineMode Mode) {
  if (FClosed) return WrongState;
  if (TGPStatus St = TGPGraphics::SetClip(Path, Mode); St != Ok) return St;
  // The path has to be an object of its own, and its slot shares the flags with the mode.
  uint8_t Id = NextId();
  WritePathObject(Id, Path);
  Begin(EmfPlusSetClipPath, uint16_t(Id | (uint32_t(Mode) << 8)));
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    GdiPath(Path);
    FCanvas->SelectClipPath(Mode == CombineModeReplace     ? RGN_COPY
                            : Mode == CombineModeIntersect ? RGN_AND
                            : Mode == CombineModeUnion     ? RGN_OR
                            : Mode == CombineModeXor       ? RGN_XOR
                                                           : RGN_DIFF);
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::ResetClip() {
  if (FClosed) return WrongState;
  TGPGraphics::ResetClip();
  Begin(EmfPlusResetClip, 0);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) FCanvas->SelectClipRgn(nullptr);
  return Ok;
}

// The token of the TGPGraphics part is also the number written to the record, by which Restore
// names the state later. FSaved grows by one with each SaveDC, so a token's place in it tells the
// GDI save level.
TGPGraphicsState TGPMetafileGraphics::Save() {
  TGPGraphicsState Token = TGPGraphics::Save();
  FSaved.push_back(Token);
  Begin(EmfPlusSave, 0);
  FPlus.U32(Token);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) FCanvas->SaveDC();
  return Token;
}

TGPStatus TGPMetafileGraphics::Restore(TGPGraphicsState State) {
  auto It = std::find(FSaved.begin(), FSaved.end(), State);
  if (It == FSaved.end()) return InvalidParameter;
  // GDI counts its saved levels from 1. After three saves, restoring the second finds index 1 and
  // so level 2, which drops the third as well.
  int32_t Depth = int32_t(It - FSaved.begin()) + 1;
  if (TGPStatus St = TGPGraphics::Restore(State); St != Ok) return St;
  // States saved after the restored one are gone with it, so their tokens leave the list too, and
  // a later Restore with one of them returns InvalidParameter.
  FSaved.erase(It, FSaved.end());
  Begin(EmfPlusRestore, 0);
  FPlus.U32(State);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) FCanvas->RestoreDC(Depth);
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetSmoothingMode(TGPSmoothingMode V) {
  TGPGraphics::SetSmoothingMode(V);
  bool AntiAlias = V == SmoothingModeAntiAlias || V == SmoothingModeAntiAlias8x8 || V == SmoothingModeHighQuality;
  // Bit 0 says whether edges are smoothed and the mode itself sits above it: high quality, 2 in
  // GDI+, gives 1 | (2 << 1) = 5.
  Begin(EmfPlusSetAntiAliasMode, uint16_t((AntiAlias ? 1 : 0) | (uint32_t(V) << 1)));
  End();
  Flush();
  return Ok;
}

void TGPMetafileGraphics::ModeRecord(uint16_t Type, uint32_t Value) {
  if (FClosed) return;
  Begin(Type, uint16_t(Value & 0xFF));
  End();
  Flush();
}

TGPStatus TGPMetafileGraphics::SetInterpolationMode(TGPInterpolationMode V) {
  TGPGraphics::SetInterpolationMode(V);
  ModeRecord(EmfPlusSetInterpolationMode, uint32_t(V));
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetPixelOffsetMode(TGPPixelOffsetMode V) {
  TGPGraphics::SetPixelOffsetMode(V);
  ModeRecord(EmfPlusSetPixelOffsetMode, uint32_t(V));
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetCompositingMode(TGPCompositingMode V) {
  TGPGraphics::SetCompositingMode(V);
  ModeRecord(EmfPlusSetCompositingMode, uint32_t(V));
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetTextRenderingHint(TGPTextRenderingHint V) {
  TGPGraphics::SetTextRenderingHint(V);
  ModeRecord(EmfPlusSetTextRenderingHint, uint32_t(V));
  return Ok;
}

// One record type carries both unit and scale, so this setter and SetPageScale each write the pair
// as it now stands. The GDI transform is set again because it has the page unit folded into it.
TGPStatus TGPMetafileGraphics::SetPageUnit(TGPUnit V) {
  if (TGPStatus St = TGPGraphics::SetPageUnit(V); St != Ok) return St;
  Begin(EmfPlusSetPageTransform, uint16_t(V));
  FPlus.F32(GetPageScale());
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) GdiWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetPageScale(float V) {
  if (TGPStatus St = TGPGraphics::SetPageScale(V); St != Ok) return St;
  Begin(EmfPlusSetPageTransform, uint16_t(GetPageUnit()));
  FPlus.F32(GetPageScale());
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) GdiWorld();
  return Ok;
}

}  // namespace vellumo
