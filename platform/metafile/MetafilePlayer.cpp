/*
 * Replays the records of an enhanced metafile onto a canvas, a recording metafile canvas or a GDI+
 * graphics. Each PlayMetafile overload leads to a TEmfPlayer whose Play works out the placement
 * from the header, saves the target's state, walks the records in file order and restores the
 * state. GDI records go through Record, which keeps the picture's mapping beside the target and
 * folds it, with the placement, into the target's world transform. EMF+ comments go to a
 * TEmfPlusPlayer when the target can be drawn on, or are copied inside a container when it
 * records. The placement matrices are fixed before the first record and serve both routes.
 */
#include "platform/metafile/MetafilePlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/codecs/PictureLoader.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/EmfPlusFormat.h"
#include "platform/metafile/EmfPlusPlayer.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/MetafileCanvas.h"

namespace vellumo {

namespace {

// A 2-D affine matrix: x' = x*a + y*c + e, y' = x*b + y*d + f (applied as row vectors).
struct TAffine {
  // The defaults are the identity, so a default-constructed matrix stands for no transform, as the
  // world transform does until a record sets one.
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // This first, then N.
  TAffine Then(const TAffine& N) const {
    // The product in row-vector order, so the order matters: scaling by 2 and then moving by 5
    // takes x = 3 to 11, while moving first takes it to 16.
    return TAffine{a * N.a + b * N.c,       a * N.b + b * N.d,       c * N.a + d * N.c,
                   c * N.b + d * N.d,       e * N.a + f * N.c + N.e, e * N.b + f * N.d + N.f};
  }
  void Apply(double& X, double& Y) const {
    // The new x is held back because the y line still needs the old one.
    double NX = X * a + Y * c + e;
    Y = X * b + Y * d + f;
    X = NX;
  }
  bool Invert(TAffine& Out) const {
    // The inverse is refused when the determinant is too near zero to divide by. For a = d = 2 and
    // e = 10 the determinant is 4, giving a scale of 0.5 and a shift of (0 - 2 * 10) / 4 = -5.
    // When the last check fails, Out has already been overwritten, so callers must go by the
    // result.
    double Det = a * d - b * c;
    if (!std::isfinite(Det) || std::fabs(Det) < 1e-12) return false;
    Out = TAffine{d / Det, -b / Det, -c / Det, a / Det, (c * f - d * e) / Det, (b * e - a * f) / Det};
    return Out.Finite();
  }
  static TAffine From(const TXForm& X) { return TAffine{X.eM11, X.eM12, X.eM21, X.eM22, X.eDx, X.eDy}; }
  // Narrows to float, so a chain of Then calls is best finished in double before converting.
  TXForm ToXForm() const {
    return TXForm{float(a), float(b), float(c), float(d), float(e), float(f)};
  }
  bool Finite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f);
  }
};

// Converts up to N units and stops early at a zero, which suits fixed-size name fields padded with
// zeros.
std::string Utf16ToUtf8(const char16_t* S, size_t N) {
  std::string Out;
  for (size_t I = 0; I < N && S[I]; ++I) {
    uint32_t C = S[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < N && S[I + 1] >= 0xDC00 && S[I + 1] < 0xE000) {
      C = 0x10000 + ((C - 0xD800) << 10) + (S[I + 1] - 0xDC00);
      ++I;
    }
    if (C < 0x80) {
      Out.push_back(char(C));
    } else if (C < 0x800) {
      // The lead byte holds the bits above the low six: U+00E9 becomes C3 A9.
      Out.push_back(char(0xC0 | (C >> 6)));
      Out.push_back(char(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
      Out.push_back(char(0xE0 | (C >> 12)));
      Out.push_back(char(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(char(0x80 | (C & 0x3F)));
    } else {
      Out.push_back(char(0xF0 | (C >> 18)));
      Out.push_back(char(0x80 | ((C >> 12) & 0x3F)));
      Out.push_back(char(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(char(0x80 | (C & 0x3F)));
    }
  }
  return Out;
}

// Coordinates and sizes from a file are kept within 2^22 (far beyond any page), so that
// the canvas's sums of positions and extents cannot overflow.
int32_t Crd(int32_t V) { return std::clamp(V, -(1 << 22), 1 << 22); }

// Clips a blit's source rectangle to the bitmap, moving the destination with it; false
// when nothing of the bitmap is left or a size is zero.
bool FitBlit(const TBitmap& B, int32_t& X, int32_t& Y, int32_t& W, int32_t& H, int32_t& SX, int32_t& SY,
             int32_t& SW, int32_t& SH) {
  if (W == 0 || H == 0 || SW <= 0 || SH <= 0) return false;
  // The scales keep the sign of W and H, so a mirrored blit, whose destination size is negative,
  // moves and shrinks in its own direction.
  double KX = double(W) / SW, KY = double(H) / SH;
  int64_t L = std::max<int64_t>(SX, 0), T = std::max<int64_t>(SY, 0);
  // The far edges are summed in 64 bits and then cut to the bitmap, which leaves the overlap of
  // the two rectangles.
  int64_t R = std::min<int64_t>(int64_t(SX) + SW, B.GetWidth()), Bt = std::min<int64_t>(int64_t(SY) + SH, B.GetHeight());
  if (R <= L || Bt <= T) return false;
  // A source that lies wholly inside the bitmap is left alone, so rounding cannot shift its
  // destination.
  if (L != SX || T != SY || R != int64_t(SX) + SW || Bt != int64_t(SY) + SH) {
    // The destination loses what the source lost, scaled. With SX = -10, SW = 40, X = 0 and W = 80
    // the scale is 2; ten source columns fall away on the left, so X becomes 20 and W becomes 60.
    int32_t NX = int32_t(std::lround(X + (L - SX) * KX)), NY = int32_t(std::lround(Y + (T - SY) * KY));
    int32_t NW = int32_t(std::lround((R - L) * KX)), NH = int32_t(std::lround((Bt - T) * KY));
    X = NX, Y = NY, W = NW, H = NH;
    SX = int32_t(L), SY = int32_t(T), SW = int32_t(R - L), SH = int32_t(Bt - T);
    // A thin remainder can round to nothing even though some source pixels are left.
    if (W == 0 || H == 0) return false;
  }
  return true;
}

// Drops the top byte, which in a COLORREF is not part of the red, green and blue values.
TColor FromColorRef(uint32_t C) { return static_cast<TColor>(C & 0xFFFFFF); }

// A graphics object of the metafile's handle table.
struct TObject {
  // Kind tells which of the members below counts; okNone marks an empty slot, which a select
  // record is refused for.
  enum TKind { okNone, okPen, okBrush, okFont, okOther } Kind = okNone;
  TPen Pen;
  TBrush Brush;
  TFont Font;
  std::shared_ptr<TBitmap> Pattern;  // a pattern brush's bitmap
};

// The metafile's own device-context state that the player keeps beside the target's.
struct TMetaState {
  // Kept as plain values so that a save record can push the whole struct and a restore record can
  // put it back.
  int32_t MapMode = MM_TEXT;
  // Window origin and extent, then viewport origin and extent. They are doubles because the scale
  // records multiply them by ratios, and extents of 1 give a scale of 1 before any extent is set.
  double WOx = 0, WOy = 0, WEx = 1, WEy = 1, VOx = 0, VOy = 0, VEx = 1, VEy = 1;
  TAffine World;
  // Kept apart from the font because a font selected later must still take the current text
  // colour.
  TColor TextColor = clBlack;
};

// Reads a DIB (header and bits at the given offsets of the record) into a bitmap; null
// when the fields do not describe a DIB inside the record or the picture is absurdly large.
std::shared_ptr<TBitmap> ReadDib(const TEmfReader& R, uint32_t OffBmi, uint32_t CbBmi, uint32_t OffBits,
                                 uint32_t CbBits) {
  // Twelve bytes is the size of the smallest DIB header, the core header.
  if (CbBmi < 12) return nullptr;
  const uint8_t* Bmi = R.At(OffBmi, CbBmi);
  const uint8_t* Bits = R.At(OffBits, CbBits);
  if (!Bmi || !Bits) return nullptr;
  TEmfReader H(Bmi, CbBmi);
  uint32_t HeaderSize = H.U32();
  int64_t W, Ht;
  uint32_t Bpp, Compression = 0;
  // The core header has 16-bit sizes and no compression field, so its bits count as uncompressed
  // and its height cannot be negative.
  if (HeaderSize == 12) {
    W = H.U16();
    Ht = H.U16();
    // The plane count is read to step over it; the loader gets it again with the header.
    H.U16();
    Bpp = H.U16();
  } else {
    if (HeaderSize < 40 || CbBmi < 40) return nullptr;
    W = H.I32();
    Ht = H.I32();
    H.U16();
    Bpp = H.U16();
    Compression = H.U32();
  }
  if (Compression == 4 || Compression == 5) {
    // BI_JPEG, BI_PNG: the bits are a whole picture file.
    if (W <= 0 || W > 65535 || Ht <= 0 || Ht > 65535) return nullptr;
    auto Bmp = std::make_shared<TBitmap>();
    TMemoryStream S(std::vector<uint8_t>(Bits, Bits + CbBits));
    // A picture that cannot be decoded becomes null, which the callers report as a failed record
    // instead of ending the playback.
    try {
      LoadPictureToBitmap(S, *Bmp);
    } catch (const Exception&) {
      return nullptr;
    }
    if (Bmp->Empty()) return nullptr;
    return Bmp;
  }
  if (W <= 0 || Ht == 0 || Bpp == 0 || Bpp > 32) return nullptr;
  // A negative height marks a top-down DIB; the size checks need its magnitude.
  int64_t AbsH = Ht < 0 ? -Ht : Ht;
  // Each side is held to 65535 and the area to 2^26 pixels: 8192 by 8192 is just accepted. The
  // product is taken in 64 bits.
  if (W > 65535 || AbsH > 65535 || W * AbsH > (int64_t(1) << 26)) return nullptr;
  if (Compression == 0 || Compression == 3) {
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words,
    // so 32 bytes. Run-length compressed bits have no such fixed size and are left to the loader.
    int64_t Stride = ((W * Bpp + 31) / 32) * 4;
    if (Stride * AbsH > int64_t(CbBits)) return nullptr;
  }
  // A BMP file around the two parts, for the bitmap loader.
  std::vector<uint8_t> File;
  File.reserve(14 + CbBmi + CbBits);
  uint32_t Total = 14 + CbBmi + CbBits;
  // The pixels start right after the file header and the whole info block, since CbBmi takes in
  // any colour table or masks that follow the header proper.
  uint32_t Off = 14 + CbBmi;
  // The 14-byte BMP file header, its size and offset spelled out byte by byte in little-endian
  // order whatever the host's own order.
  uint8_t FH[14] = {'B', 'M', uint8_t(Total), uint8_t(Total >> 8), uint8_t(Total >> 16), uint8_t(Total >> 24), 0, 0,
                    0, 0, uint8_t(Off), uint8_t(Off >> 8), uint8_t(Off >> 16), uint8_t(Off >> 24)};
  File.insert(File.end(), FH, FH + 14);
  File.insert(File.end(), Bmi, Bmi + CbBmi);
  File.insert(File.end(), Bits, Bits + CbBits);
  auto Bmp = std::make_shared<TBitmap>();
  TMemoryStream S(std::move(File));
  // A std::exception thrown here is not caught in this function; it reaches the handler in Play,
  // which gives up this one record and goes on.
  Bmp->LoadFromStream(S);
  if (Bmp->Empty()) return nullptr;
  return Bmp;
}

// Tells at compile time whether the target can draw text this way. For a target without such a
// method, text records are still read and checked, but draw nothing.
template <class T>
concept HasTextOut = requires(T& C, const TRect* R, const char16_t* S, const int32_t* D) {
  C.ExtTextOut(0, 0, 0u, R, S, 0, D);
};
// Lets Play ask for the caller's clip where the target can report one; otherwise the playback
// counts as having no initial clip.
template <class T>
concept HasGetClipRgn = requires(const T& C, TRegion& R) { C.GetClipRgn(R); };

// The destination rectangle in the target's logical units.
struct TDestF {
  // Doubles, so that a fractional destination from a GDI+ graphics is not rounded before the
  // placement is computed.
  double Left = 0, Top = 0, Width = 0, Height = 0;
};
TDestF ToDestF(const TRect& R) { return TDestF{double(R.Left), double(R.Top), double(R.Width()), double(R.Height())}; }

// One player serves one playback: its counts, object table and state stack build up during Play
// and are not reset. It holds the metafile and the target by reference, so both must outlive it.
template <class TTarget>
class TEmfPlayer {
 public:
  TEmfPlayer(const TMetafile& Metafile, TTarget& Target, const TDestF& Dest, const TPlayOptions& Options)
      : FMeta(Metafile), FT(Target), FDest(Dest), FOptions(Options) {}

  // EMF+ records then draw through this graphics rather than through one of the player's
  // own on the target's bitmap; the target canvas is on the graphics' bitmap and carries
  // its transform and clip.
  void SetGraphics(TGPGraphics* Graphics) {
    // Must be called before Play, because the EMF+ player is made at the first EMF+ record from
    // whatever graphics is set then. The clip is taken here, before any record can change it.
    FGraphics = Graphics;
    FGraphicsClip = Graphics->DeviceClip();
  }

  TPlayResult Play() {
    TEmfHeader H = FMeta.Header();
    // The basic EMF header takes 88 bytes; with less there is nothing to place, and the target is
    // left untouched.
    if (FMeta.Data().size() < 88) return FResult;
    // Reference device pixels per hundredth of a millimetre.
    double Kx = (H.Millimeters.cx > 0 && H.Device.cx > 0) ? double(H.Device.cx) / (H.Millimeters.cx * 100.0)
                                                            : 96.0 / 2540.0;
    // The vertical scale is worked out on its own, since a device need not have square pixels.
    double Ky = (H.Millimeters.cy > 0 && H.Device.cy > 0) ? double(H.Device.cy) / (H.Millimeters.cy * 100.0)
                                                            : 96.0 / 2540.0;
    if (!std::isfinite(Kx) || Kx <= 0) Kx = 96.0 / 2540.0;
    if (!std::isfinite(Ky) || Ky <= 0) Ky = 96.0 / 2540.0;
    // Per millimetre for the metric and English mapping modes. A device of 4800 pixels over 1270
    // mm gives 4800 / 127000 = 0.0378 per hundredth of a millimetre, hence 3.78 per millimetre, or
    // 96 per inch.
    FPxPerMM_X = Kx * 100;
    FPxPerMM_Y = Ky * 100;
    // FT_ is the frame's top; the trailing underscore keeps it apart from the member FT, the
    // target.
    double FL = H.Frame.Left * Kx, FT_ = H.Frame.Top * Ky;
    // The edges are subtracted as doubles, so extreme values in a damaged header cannot overflow.
    double FW = (double(H.Frame.Right) - H.Frame.Left) * Kx, FH = (double(H.Frame.Bottom) - H.Frame.Top) * Ky;
    // Written as negated comparisons so that a NaN also falls into this branch.
    if (!(FW > 0.5) || !(FH > 0.5)) {
      // No usable frame: take the bounds.
      FL = H.Bounds.Left;
      FT_ = H.Bounds.Top;
      // The bounds are inclusive at both ends: 0 to 99 is 100 pixels wide.
      FW = double(H.Bounds.Right) - H.Bounds.Left + 1;
      FH = double(H.Bounds.Bottom) - H.Bounds.Top + 1;
    }
    if (!(FW > 0) || !(FH > 0)) return FResult;
    // Frames are stored in hundredths of a millimetre, which cannot hold whole pixels
    // exactly: a frame within a fiftieth of a pixel of whole pixels is taken as whole.
    auto Snap = [](double V) {
      // A width of 100 pixels is stored as 2646 hundredths of a millimetre, which reads back as
      // 100.006 and is snapped to 100. Without this the scale would be slightly off one and
      // straight edges could land between pixels.
      double R = std::round(V);
      return std::fabs(V - R) < 0.02 ? R : V;
    };
    FL = Snap(FL);
    FT_ = Snap(FT_);
    FW = Snap(FW);
    FH = Snap(FH);
    // Maps the picture's device pixels to the target's logical units. A frame at (10, 20) of 200
    // by 100 placed at (50, 60) in 400 by 300 scales by 2 and 3, so x = 10 goes to 50 and x = 210
    // goes to 450.
    FPlace = TAffine{1, 0, 0, 1, -FL, -FT_}.Then(
        TAffine{FDest.Width / FW, 0, 0, FDest.Height / FH, FDest.Left, FDest.Top});
    if (FOptions.Angle != 0) {
      double Cx = FDest.Left + FDest.Width / 2.0, Cy = FDest.Top + FDest.Height / 2.0;
      double A = -FOptions.Angle * M_PI / 180.0;  // y points down: anticlockwise on screen
      double Cs = std::cos(A), Sn = std::sin(A);
      // Turns about the destination's centre: the centre is moved to the origin, the rotation
      // applied, and the centre moved back. At 90 degrees a point to the right of the centre ends
      // up above it.
      FPlace = FPlace.Then(TAffine{1, 0, 0, 1, -Cx, -Cy}).Then(TAffine{Cs, Sn, -Sn, Cs, 0, 0}).Then(
          TAffine{1, 0, 0, 1, Cx, Cy});
    }
    // The last exit before the target is changed, so the early returns have nothing to restore.
    if (!FPlace.Finite()) return FResult;

    // The level to come back to at the end; restore records in the file are also reckoned from it.
    FBase = FT.SaveDC();
    // On a recorded page a picture shows within its frame, as the word processor shows it:
    // what its records draw past the destination (the lines of a document's preview that
    // run on past its edge) is cut there. A pixel to spare on each side keeps whole the
    // lines drawn along the frame's edges.
    if constexpr (std::is_same_v<TTarget, TMetafileCanvas>)
      if (FOptions.Angle == 0)
        FT.IntersectClipRect(int32_t(std::floor(FDest.Left)) - 1, int32_t(std::floor(FDest.Top)) - 1,
                             int32_t(std::ceil(FDest.Left + FDest.Width)) + 1,
                             int32_t(std::ceil(FDest.Top + FDest.Height)) + 1);
    TXForm TW;
    // A world transform takes effect only in the advanced graphics mode, so it is read only there.
    // This must come before the mode is switched below.
    if (FT.GetGraphicsMode() == GM_ADVANCED) FT.GetWorldTransform(TW);
    FTargetWorld = TAffine::From(TW);
    // Target logical (after its world transform) to target device: the whole mapping
    // less the world transform, which FTargetWorld carries.
    {
      // An affine map is fixed by where it sends the origin and the two unit points: the origin
      // gives the shift, and the differences give the linear part.
      double X0 = 0, Y0 = 0, X1 = 1, Y1 = 0, X2 = 0, Y2 = 1;
      FT.LPtoDP(X0, Y0);
      FT.LPtoDP(X1, Y1);
      FT.LPtoDP(X2, Y2);
      TAffine Whole{X1 - X0, Y1 - Y0, X2 - X0, Y2 - Y0, X0, Y0};
      TAffine Inv;
      // The whole mapping is the world transform followed by the page mapping, so undoing the
      // first leaves the second: a whole scale of 6 under a world scale of 2 leaves 3. A world
      // transform that cannot be inverted leaves the whole mapping in its place.
      FToDevice = FTargetWorld.Invert(Inv) ? Inv.Then(Whole) : Whole;
    }
    // The caller's clip is remembered because a record that replaces the clip must not let the
    // picture draw outside it.
    if constexpr (HasGetClipRgn<TTarget>) FHasInitialClip = FT.GetClipRgn(FInitialClip) == 1;
    FT.SetGraphicsMode(GM_ADVANCED);
    ResetTargetState();
    // Puts the placement into effect at once, since a picture may draw without a single mapping
    // record.
    Apply();

    // Set by the first EMF+ record that is actually taken up; until then the GDI records play
    // normally.
    bool EmfPlusSeen = false;
    const std::vector<uint8_t>& D = FMeta.Data();
    // Onto another metafile a dual file goes by its GDI records, which draw the whole
    // picture where the placement puts it; its EMF+ records, carried as they are, would
    // draw it again in the picture's own coordinates, and would hide the GDI records from
    // a reader that takes EMF+ when it finds it.
    const bool DualOntoMetafile = !std::is_same_v<TTarget, TCanvas> && IsDualFile(D);
    // The callback returns true to go on to the next record and false to stop.
    EnumEmfRecords(D.data(), D.size(), [&](const TEmfRecord& Rec) {
      ++FResult.Records;
      if (Rec.Type == EMR_HEADER) return true;
      if (Rec.Type == EMR_EOF) return false;
      if (Rec.Type == EMR_GDICOMMENT && IsEmfPlus(Rec)) {
        ++FResult.EmfPlusRecords;
        if (FOptions.EmfPlus && !DualOntoMetafile) {
          EmfPlusSeen = true;
          // A failure costs just this comment; the records after it are still played.
          try {
            PlayEmfPlus(Rec);
          } catch (const std::exception&) {
            ++FResult.Skipped;
          }
        }
        // A comment passed over because EMF+ is turned off, or because the file is dual, still
        // counts among the EMF+ records but not as skipped.
        return true;
      }
      // Once EMF+ records are taken up, the GDI records are passed over as duplicates, except
      // while the EMF+ player says that GDI drawing is allowed. On a recording target that flag
      // stays false. Records dropped here are not counted as skipped.
      if (EmfPlusSeen && !FGdiAllowed && IsDrawing(Rec.Type)) return true;
      try {
        if (!Record(Rec)) ++FResult.Skipped;
      } catch (const std::exception&) {
        ++FResult.Skipped;
      }
      return true;
    });
    // The container is closed once, after the last record, and before the target's state goes back
    // to the caller's.
    if constexpr (!std::is_same_v<TTarget, TCanvas>)
      if (FPlusOpened) ClosePlusPlacement();
    // Goes back to the level saved by Play, which also undoes saves that the file left without a
    // restore.
    FT.RestoreDC(FBase);
    // EMF+ records that failed their checks count as skipped too.
    if (FPlus) FResult.Skipped += FPlus->Skipped();
    return FResult;
  }

 private:
  static bool IsEmfPlus(const TEmfRecord& Rec) {
    // Eight bytes of record header, four of data size and four of signature. The check also keeps
    // the subtraction below from wrapping.
    if (Rec.Size < 16) return false;
    TEmfReader R(Rec.Data, Rec.Size);
    R.Seek(8);
    uint32_t Cb = R.U32();
    uint32_t Ident = R.U32();
    // The size counts the signature, so it must be at least 4, and the data must end inside the
    // record.
    return Ident == EMFPLUS_SIGNATURE && Cb >= 4 && Cb <= Rec.Size - 12;
  }

  // Records that draw (and that a dual file holds as stand-ins of its EMF+ records).
  // Whether the file's first EMF+ record is a header that marks the file dual (its GDI
  // records a whole rendition of the picture too).
  static bool IsDualFile(const std::vector<uint8_t>& D) {
    // Only the first EMF+ comment before the end of the file decides; a file without one is not
    // dual.
    bool Dual = false;
    EnumEmfRecords(D.data(), D.size(), [&](const TEmfRecord& Rec) {
      if (Rec.Type == EMR_EOF) return false;
      if (Rec.Type != EMR_GDICOMMENT || !IsEmfPlus(Rec)) return true;
      // Record header (8), data size (4), "EMF+" (4), then the first EMF+ record's type
      // and flags.
      if (Rec.Size >= 20) {
        TEmfReader R(Rec.Data, Rec.Size);
        R.Seek(16);
        const uint16_t Type = R.U16(), Flags = R.U16();
        Dual = R.Ok() && Type == EmfPlusHeader && (Flags & EmfPlusHeaderDual);
      }
      return false;
    });
    return Dual;
  }

  // True for all but three record types, so state changes, object creation and clipping count as
  // drawing too and are dropped along with the shapes.
  static bool IsDrawing(uint32_t T) {
    switch (T) {
      case EMR_HEADER:
      case EMR_EOF:
      case EMR_GDICOMMENT:
        return false;
      default:
        return true;
    }
  }

  void PlayEmfPlus(const TEmfRecord& Rec) {
    if constexpr (std::is_same_v<TTarget, TCanvas>) {
      // Made at the first EMF+ record and kept for the later ones, so that objects and state set
      // by one comment are still there for the next.
      if (!FPlus) {
        const TRegion* Clip = FHasInitialClip ? &FInitialClip : nullptr;
        if (FGraphics) {
          FPlus = std::make_unique<TEmfPlusPlayer>(*FGraphics);
          Clip = &FGraphicsClip;
        } else {
          FPlus = std::make_unique<TEmfPlusPlayer>(FT.Bitmap());
        }
        // The placement goes all the way to device pixels. The GDI route stops one step earlier,
        // in Apply, because the target canvas adds its own page mapping.
        FPlus->SetPlacement(FPlace.Then(FTargetWorld).Then(FToDevice).ToXForm(), Clip);
      }
      TEmfReader R(Rec.Data, Rec.Size);
      R.Seek(8);
      uint32_t Cb = R.U32();
      const uint8_t* P = R.Bytes(Cb);
      if (!P) return;
      // The size includes the four signature bytes, which are not part of the record stream.
      FPlus->Play(P + 4, Cb - 4);
      // Refreshed after every comment, because the comment just played may have opened or closed
      // the stretch in which GDI records are to draw.
      FGdiAllowed = FPlus->GdiAllowed();
    } else {
      // Onto a metafile the EMF+ records travel as they are, inside a container that
      // places them as the picture is placed (the records know only the picture's own
      // device pixels).
      TEmfReader R(Rec.Data, Rec.Size);
      R.Seek(8);
      uint32_t Cb = R.U32();
      const uint8_t* P = R.Bytes(Cb);
      if (!P) return;
      if (!FPlusOpened) {
        FPlusOpened = true;
        OpenPlusPlacement();
      }
      // The bytes are passed on with their signature, so the new comment is recognised as EMF+ as
      // the old one was.
      FT.Comment(P, Cb);
    }
  }

  // The EMF+ records written around a picture's EMF+ records copied onto a metafile. Before
  // them: a header (a reader takes the records that follow as EMF+ drawing), the state
  // saved, the placement set as the world transform in pixels, and a container begun, in
  // which the picture's records set their own transforms and units. After them: the
  // container ended, the state restored, and GetDC, so that the GDI records recorded next
  // are drawn again.
  static void PlusRecord(std::vector<uint8_t>& Out, uint16_t Type, uint16_t Flags,
                         std::initializer_list<uint32_t> Data) {
    // Writes the low byte first, the order that EMF+ fields have whatever the host.
    auto U32 = [&](uint32_t V) {
      for (int K = 0; K < 4; ++K) Out.push_back(uint8_t(V >> (8 * K)));
    };
    Out.push_back(uint8_t(Type));
    Out.push_back(uint8_t(Type >> 8));
    Out.push_back(uint8_t(Flags));
    Out.push_back(uint8_t(Flags >> 8));
    // The record size counts the 12-byte header, and the data size after it does not: a transform
    // of six floats gives 36 and 24.
    U32(uint32_t(12 + 4 * Data.size()));
    U32(uint32_t(4 * Data.size()));
    for (uint32_t V : Data) U32(V);
  }
  // The bit pattern of the float, so that PlusRecord can treat it like any other 32-bit value: 1.0
  // gives 0x3F800000.
  static uint32_t FloatBits(double V) {
    const float F = float(V);
    uint32_t B;
    std::memcpy(&B, &F, 4);
    return B;
  }
  void OpenPlusPlacement() {
    // Shared by all players of the process and atomic, so pictures played onto the same page, even
    // from several threads, draw different numbers until the counter's 22 bits wrap.
    static std::atomic<uint32_t> Serial{0};
    // Stack indices of their own, apart from those the picture's records use.
    FPlusStack = 0x7F000000u | ((Serial.fetch_add(1) & 0x3FFFFFu) << 1);
    const TXForm M = FPlace.Then(FTargetWorld).Then(FToDevice).ToXForm();
    std::vector<uint8_t> Out{'E', 'M', 'F', '+'};
    // The flags are zero, so this header does not carry the dual mark that IsDualFile looks for.
    PlusRecord(Out, EmfPlusHeader, 0, {0xDBC01002u, 1, 96, 96});
    PlusRecord(Out, EmfPlusSave, 0, {FPlusStack});
    // One page unit is one pixel at scale 1, so the world transform set next is the whole
    // placement, down to device pixels.
    PlusRecord(Out, EmfPlusSetPageTransform, UnitPixel, {FloatBits(1)});
    PlusRecord(Out, EmfPlusSetWorldTransform, 0,
               {FloatBits(M.eM11), FloatBits(M.eM12), FloatBits(M.eM21), FloatBits(M.eM22),
                FloatBits(M.eDx), FloatBits(M.eDy)});
    PlusRecord(Out, EmfPlusBeginContainerNoParams, 0, {FPlusStack + 1});
    FT.Comment(Out.data(), uint32_t(Out.size()));
  }
  // Undoes the opening in reverse order, with the same two indices; a container left open would go
  // on holding the records that follow it on the page.
  void ClosePlusPlacement() {
    std::vector<uint8_t> Out{'E', 'M', 'F', '+'};
    PlusRecord(Out, EmfPlusEndContainer, 0, {FPlusStack + 1});
    PlusRecord(Out, EmfPlusRestore, 0, {FPlusStack});
    PlusRecord(Out, EmfPlusGetDC, 0, {});
    FT.Comment(Out.data(), uint32_t(Out.size()));
  }

  // The records of a metafile assume a fresh device context, so the pens, colours and modes the
  // caller had selected must not leak into the picture. Play saves the caller's state before
  // calling this.
  void ResetTargetState() {
    FT.Pen() = TPen();
    FT.Brush() = TBrush();
    FT.Font() = TFont();
    // Matches the text colour that the player's own state starts with.
    FT.Font().SetColor(clBlack);
    FT.SetBkMode(OPAQUE);
    FT.SetBkColor(clWhite);
    FT.SetPolyFillMode(ALTERNATE);
    FT.SetTextAlign(0);
    FT.SetStretchBltMode(BLACKONWHITE);
    FT.SetArcDirection(AD_COUNTERCLOCKWISE);
  }

  // The page transform of the metafile's mapping.
  TAffine Page() const {
    const TMetaState& S = FState;
    double Sx = 1, Sy = 1;
    switch (S.MapMode) {
      // The fixed modes give a unit a physical size and have y pointing up, hence the minus: in
      // MM_HIMETRIC 1000 units are 10 mm, about 37.8 pixels on a 96 per inch device.
      case MM_LOMETRIC: Sx = FPxPerMM_X / 10; Sy = -FPxPerMM_Y / 10; break;
      case MM_HIMETRIC: Sx = FPxPerMM_X / 100; Sy = -FPxPerMM_Y / 100; break;
      // A hundredth of an inch is 0.254 mm, so one unit is 0.96 pixels at 96 per inch.
      case MM_LOENGLISH: Sx = FPxPerMM_X * 0.254; Sy = -FPxPerMM_Y * 0.254; break;
      case MM_HIENGLISH: Sx = FPxPerMM_X * 0.0254; Sy = -FPxPerMM_Y * 0.0254; break;
      // 1440 twips make an inch, so 15 twips are one pixel at 96 per inch.
      case MM_TWIPS: Sx = FPxPerMM_X * 25.4 / 1440; Sy = -FPxPerMM_Y * 25.4 / 1440; break;
      case MM_ISOTROPIC:
      case MM_ANISOTROPIC:
        // With a zero window extent the division has no answer, and the scale stays at 1.
        if (S.WEx != 0 && S.WEy != 0) {
          Sx = S.VEx / S.WEx;
          Sy = S.VEy / S.WEy;
          if (S.MapMode == MM_ISOTROPIC) {
            // Both axes take the smaller magnitude and keep their own sign: scales of 2 and -3
            // become 2 and -2, so the picture stays undistorted and fits.
            double M = std::min(std::fabs(Sx), std::fabs(Sy));
            Sx = Sx < 0 ? -M : M;
            Sy = Sy < 0 ? -M : M;
          }
        }
        break;
      default: break;
    }
    // Stands for (x - WOx) * Sx + VOx. With WOx = 10, Sx = 2 and VOx = 5 the offset is -15, and x
    // = 10 lands on 5.
    return TAffine{Sx, 0, 0, Sy, S.VOx - S.WOx * Sx, S.VOy - S.WOy * Sy};
  }

  // Folds the picture's world transform, its page mapping, the placement and the caller's world
  // transform into the one transform the target gets. Every record that changes the mapping must
  // call this, since the target knows nothing of FState.
  void Apply() {
    TAffine M = FState.World.Then(Page()).Then(FPlace).Then(FTargetWorld);
    // A singular or absurd transform (from a damaged file) would leave the target unable
    // to draw; the last usable one stays.
    double Det = M.a * M.d - M.b * M.c;
    // Checks the area scale and the shift. Leaving without setting anything still keeps the new
    // values in FState, so a later record can make the mapping usable again.
    if (!M.Finite() || std::fabs(Det) < 1e-12 || std::fabs(Det) > 1e12 || std::fabs(M.e) > 1e9 ||
        std::fabs(M.f) > 1e9)
      return;
    FT.SetWorldTransform(M.ToXForm());
  }

  // A region in the metafile's device pixels, in the target's device pixels.
  TRegion MapRegion(const std::vector<TRect>& Rects) const {
    // Region data is in device pixels, so the picture's world transform and page mapping do not
    // enter here, unlike in Apply.
    TAffine M = FPlace.Then(FTargetWorld).Then(FToDevice);
    TRegion Out;
    for (const TRect& R : Rects) {
      double Xs[4] = {double(R.Left), double(R.Right), double(R.Left), double(R.Right)};
      double Ys[4] = {double(R.Top), double(R.Top), double(R.Bottom), double(R.Bottom)};
      // The start values lie beyond any coordinate that can come up, so the first corner replaces
      // them all.
      double L = 1e18, T = 1e18, Rt = -1e18, B = -1e18;
      // Takes the box around the four mapped corners. That fits the mapped rectangle under scaling
      // and mirroring, but is larger than it when the placement is rotated.
      for (int I = 0; I < 4; ++I) {
        M.Apply(Xs[I], Ys[I]);
        L = std::min(L, Xs[I]);
        T = std::min(T, Ys[I]);
        Rt = std::max(Rt, Xs[I]);
        B = std::max(B, Ys[I]);
      }
      // Rounded and held within a million pixels either way, so the conversion to 32 bits cannot
      // overflow.
      auto Clamp = [](double V) { return int32_t(std::clamp(std::lround(V), -1000000L, 1000000L)); };
      TRegion One(TRect{Clamp(L), Clamp(T), Clamp(Rt), Clamp(B)});
      TRegion Sum;
      // The rectangles are joined one at a time. An empty list gives an empty region, which as a
      // clip lets nothing through.
      Sum.Combine(Out, One, RGN_OR);
      Out = Sum;
    }
    return Out;
  }

  // Reads RGNDATA of Cb bytes: its rectangles, or false when malformed.
  static bool ReadRegion(TEmfReader& R, uint32_t Cb, std::vector<TRect>& Rects) {
    // Takes the whole block from the reader first, so that the caller's reader stands behind the
    // region data whatever the header inside claims. 32 bytes is the fixed header size.
    const uint8_t* P = R.Bytes(Cb);
    if (!P || Cb < 32) return false;
    TEmfReader G(P, Cb);
    uint32_t HSize = G.U32();
    G.U32();
    uint32_t Count = G.U32();
    if (HSize < 32 || HSize > Cb) return false;
    // The rectangles begin where the header says it ends, which may be beyond 32 bytes.
    G.Seek(HSize);
    // Checked before reserving, so a false count cannot ask for a huge allocation. The product is
    // taken in 64 bits for the same reason.
    if (uint64_t(Count) * 16 > G.Left()) return false;
    Rects.reserve(Count);
    for (uint32_t I = 0; I < Count; ++I) {
      TRect X;
      X.Left = G.I32();
      X.Top = G.I32();
      X.Right = G.I32();
      X.Bottom = G.I32();
      // Empty and inverted rectangles cover nothing and are left out.
      if (X.Right > X.Left && X.Bottom > X.Top) Rects.push_back(X);
    }
    return G.Ok();
  }

  void SelectClip(const TRegion* Rgn, int32_t Mode) {
    if (Mode == RGN_COPY) {
      // Replacing the clip means going back to the caller's clip and then narrowing it, so the new
      // region stays inside it. Without a region this is a plain reset to the initial clip.
      FT.SelectClipRgn(FHasInitialClip ? &FInitialClip : nullptr);
      if (Rgn) FT.ExtSelectClipRgn(Rgn, RGN_AND);
      return;
    }
    if (Rgn) FT.ExtSelectClipRgn(Rgn, Mode);
  }

  std::vector<TPoint> ReadPoints(TEmfReader& R, uint32_t Count, bool Short) {
    std::vector<TPoint> P;
    // A count that the record cannot hold gives an empty list, so callers must compare the size
    // with the count. The check comes before the allocation.
    if (uint64_t(Count) * (Short ? 4 : 8) > R.Left()) return P;
    P.resize(Count);
    for (uint32_t I = 0; I < Count; ++I) {
      if (Short) {
        // 16-bit values lie well within the limit that Crd sets, so they need no clamping.
        P[I].X = R.I16();
        P[I].Y = R.I16();
      } else {
        P[I].X = Crd(R.I32());
        P[I].Y = Crd(R.I32());
      }
    }
    return P;
  }

  // Null for a handle beyond the table. The pointer goes stale as soon as NewObj enlarges the
  // table.
  TObject* Obj(uint32_t H) { return H < FObjects.size() ? &FObjects[H] : nullptr; }
  // Callers have already refused handle 0 and those from 65536 up, which bounds the size of the
  // table. The reference holds until the next call.
  TObject& NewObj(uint32_t H) {
    // A handle table grows with the handles used; a hostile index is bounded by the
    // record count (each creation is one record).
    if (H >= FObjects.size()) FObjects.resize(size_t(H) + 1);
    // Clears the slot first, so a handle used again keeps nothing of its former object.
    FObjects[H] = TObject();
    return FObjects[H];
  }

  // Each stock object starts from a fresh pen or brush, so a style or bitmap of the previous one
  // does not linger. A pen assigned here loses its drawing mode, which is why the select record
  // wraps the call in KeepPenMode.
  bool SelectStock(uint32_t H) {
    switch (H) {
      case STOCK_WHITE_BRUSH: FT.Brush() = TBrush(); FT.Brush().SetColor(clWhite); return true;
      case STOCK_LTGRAY_BRUSH: FT.Brush() = TBrush(); FT.Brush().SetColor(RGB(192, 192, 192)); return true;
      case STOCK_GRAY_BRUSH: FT.Brush() = TBrush(); FT.Brush().SetColor(RGB(128, 128, 128)); return true;
      case STOCK_DKGRAY_BRUSH: FT.Brush() = TBrush(); FT.Brush().SetColor(RGB(64, 64, 64)); return true;
      case STOCK_BLACK_BRUSH: FT.Brush() = TBrush(); FT.Brush().SetColor(clBlack); return true;
      case STOCK_NULL_BRUSH: FT.Brush() = TBrush(); FT.Brush().SetStyle(bsClear); return true;
      case STOCK_WHITE_PEN: FT.Pen() = TPen(); FT.Pen().SetColor(clWhite); return true;
      case STOCK_BLACK_PEN: FT.Pen() = TPen(); FT.Pen().SetColor(clBlack); return true;
      case STOCK_NULL_PEN: FT.Pen() = TPen(); FT.Pen().SetStyle(psClear); return true;
      default:
        if (H & 0x80000000u) {  // stock fonts and palettes
          TFont F;
          F.SetColor(FState.TextColor);
          // Font handles get a default font in the current text colour; other handles with the top
          // bit set are accepted without changing anything.
          if ((H & 0xFF) >= 10 && (H & 0xFF) <= 17) FT.Font() = F;
          return true;
        }
        return false;
    }
  }

  // A text record's rectangle in logical units: its sides in either order (under a mapping
  // whose y axis points up, the top lies below the bottom), not the marker (0, 0, -1, -1)
  // of a record without one.
  static bool UsableTextRect(const TRect& R) {
    if (R.Left == 0 && R.Top == 0 && R.Right == -1 && R.Bottom == -1) return false;
    return R.Right != R.Left && R.Bottom != R.Top;
  }
  // The options passed on: opaque background and clipping only with a rectangle (a text
  // clipped to none is drawn as it is).
  static uint32_t TextOptions(uint32_t Options, bool HasRect) {
    // Passes on three options and drops the rest. When no usable rectangle goes along, the two
    // that need one are dropped as well.
    const uint32_t O = Options & (ETO_OPAQUE | ETO_CLIPPED | ETO_GLYPH_INDEX);
    return HasRect ? O : O & ~uint32_t(ETO_OPAQUE | ETO_CLIPPED);
  }

  // Reads one text entry of a text record at R's position (its offsets count from the
  // record's start) and draws it.
  bool TextOfRecord(TEmfReader& R, bool Wide) {
    int32_t X = Crd(R.I32()), Y = Crd(R.I32());
    uint32_t N = R.U32(), OffString = R.U32(), Options = R.U32();
    TRect Clip;
    // With this option the rectangle is absent from the record, so reading it anyway would take
    // the wrong field for OffDx.
    if (!(Options & ETO_NO_RECT)) {
      Clip.Left = Crd(R.I32());
      Clip.Top = Crd(R.I32());
      Clip.Right = Crd(R.I32());
      Clip.Bottom = Crd(R.I32());
    }
    uint32_t OffDx = R.U32();
    if (!R.Ok()) return false;
    // The string's offset counts from the start of the record, not from the reader's position. The
    // size is a 64-bit product, so a huge N cannot wrap to a small one.
    const uint8_t* S = R.At(OffString, uint64_t(N) * (Wide ? 2 : 1));
    if (!S) return false;
    std::u16string Text(N, u'\0');
    // Wide characters are put together from two bytes, so the string may start at an odd address.
    // Narrow ones are widened value for value, without a code page.
    for (uint32_t I = 0; I < N; ++I) Text[I] = Wide ? char16_t(S[2 * I] | (S[2 * I + 1] << 8)) : char16_t(S[I]);
    std::vector<int32_t> Dx;
    // Missing or out-of-range advances do not fail the record; the text is then drawn with a null
    // spacing array, which leaves the spacing to the font.
    if (OffDx != 0) {
      const uint8_t* D = R.At(OffDx, uint64_t(N) * 4);
      if (D) {
        Dx.resize(N);
        for (uint32_t I = 0; I < N; ++I) {
          TEmfReader DR(D + 4 * I, 4);
          Dx[I] = Crd(DR.I32());
        }
      }
    }
    if constexpr (HasTextOut<TTarget>) {
      const bool HasRect = (Options & (ETO_OPAQUE | ETO_CLIPPED)) && UsableTextRect(Clip);
      FT.ExtTextOut(X, Y, TextOptions(Options, HasRect), HasRect ? &Clip : nullptr, Text.data(), int32_t(N),
                    Dx.empty() ? nullptr : Dx.data());
    }
    return true;
  }

  // The brush a region record names: a stock brush or one of the handle table.
  bool BrushOfHandle(uint32_t H, TBrush& B) {
    if (H & 0x80000000u) {
      // A stock brush is obtained by selecting it into the target and copying it from there; the
      // brush in use is then put back.
      TBrush Saved = FT.Brush();
      SelectStock(H);
      B = FT.Brush();
      FT.Brush() = Saved;
      return true;
    }
    TObject* O = Obj(H);
    if (!O || O->Kind != TObject::okBrush) return false;
    B = O->Brush;
    return true;
  }

  // The raster mode lives in the target's pen, but in a metafile it belongs to the device context.
  // Without this, selecting a pen after EMR_SETROP2 would undo the mode.
  void KeepPenMode(const std::function<void()>& Assign) {
    TPenMode Mode = FT.Pen().GetMode();
    Assign();
    FT.Pen().SetMode(Mode);
  }

  // Plays one GDI record. False means that it was damaged or could not be carried out, and Play
  // then counts it as skipped. Most cases read all their fields first and test the reader once
  // before acting on them.
  bool Record(const TEmfRecord& Rec) {
    TEmfReader R(Rec.Data, Rec.Size);
    // Steps over the record's type and size.
    R.Seek(8);
    switch (Rec.Type) {
      case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
      case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
      case EMR_POLYLINETO16: {
        // Relies on the 16-bit record types being numbered above the 32-bit ones.
        bool Short = Rec.Type >= EMR_POLYBEZIER16;
        // The 16 bytes passed over here and in the other drawing cases are the record's bounds,
        // which the playback does not need.
        R.Skip(16);
        uint32_t Count = R.U32();
        if (!R.Ok()) return false;
        std::vector<TPoint> P = ReadPoints(R, Count, Short);
        if (P.size() != Count) return false;
        int32_t N = int32_t(Count);
        // The 16-bit types follow the same order as the 32-bit ones, so one subtraction maps them:
        // EMR_POLYGON16 is 86, and 86 - 85 + 2 = 3, which is EMR_POLYGON.
        switch (Short ? Rec.Type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : Rec.Type) {
          case EMR_POLYBEZIER: FT.PolyBezier(P.data(), N); break;
          case EMR_POLYGON: FT.Polygon(P.data(), N); break;
          case EMR_POLYLINE: FT.Polyline(P.data(), N); break;
          case EMR_POLYBEZIERTO: FT.PolyBezierTo(P.data(), N); break;
          case EMR_POLYLINETO: FT.PolylineTo(P.data(), N); break;
        }
        return true;
      }
      case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: {
        bool Short = Rec.Type >= EMR_POLYPOLYLINE16;
        R.Skip(16);
        uint32_t Polys = R.U32();
        uint32_t Count = R.U32();
        // The list of counts must fit in the record before memory is set aside for it.
        if (!R.Ok() || uint64_t(Polys) * 4 > R.Left()) return false;
        std::vector<int32_t> Counts(Polys);
        uint64_t Sum = 0;
        for (uint32_t I = 0; I < Polys; ++I) {
          uint32_t C = R.U32();
          Counts[I] = int32_t(std::min<uint32_t>(C, 0x7FFFFFFF));
          Sum += C;
        }
        // The counts of the single figures must add up to the total, or the target would read past
        // the points. The sum is 64 bits wide and takes the unclamped counts, so it cannot match
        // by wrapping.
        if (Sum != Count) return false;
        std::vector<TPoint> P = ReadPoints(R, Count, Short);
        if (P.size() != Count) return false;
        if (Rec.Type == EMR_POLYPOLYLINE || Rec.Type == EMR_POLYPOLYLINE16)
          FT.PolyPolyline(P.data(), Counts.data(), int32_t(Polys));
        else
          FT.PolyPolygon(P.data(), Counts.data(), int32_t(Polys));
        return true;
      }
      case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX: case EMR_SETVIEWPORTORGEX: {
        int32_t X = Crd(R.I32()), Y = Crd(R.I32());
        if (!R.Ok()) return false;
        if (Rec.Type == EMR_SETWINDOWEXTEX) {
          // A zero extent is refused: for the window it would be a divisor in Page, and for the
          // viewport it would flatten the picture.
          if (X == 0 || Y == 0) return false;
          // Extents matter only in the two scalable modes; in the others the record is accepted
          // and leaves them unchanged.
          if (FState.MapMode == MM_ISOTROPIC || FState.MapMode == MM_ANISOTROPIC) FState.WEx = X, FState.WEy = Y;
        } else if (Rec.Type == EMR_SETVIEWPORTEXTEX) {
          if (X == 0 || Y == 0) return false;
          if (FState.MapMode == MM_ISOTROPIC || FState.MapMode == MM_ANISOTROPIC) FState.VEx = X, FState.VEy = Y;
        } else if (Rec.Type == EMR_SETWINDOWORGEX) {
          FState.WOx = X, FState.WOy = Y;
        } else {
          FState.VOx = X, FState.VOy = Y;
        }
        Apply();
        return true;
      }
      case EMR_SCALEVIEWPORTEXTEX: case EMR_SCALEWINDOWEXTEX: {
        int32_t XN = Crd(R.I32()), XD = Crd(R.I32()), YN = Crd(R.I32()), YD = Crd(R.I32());
        if (!R.Ok() || XD == 0 || YD == 0 || XN == 0 || YN == 0) return false;
        // Accepted but without effect in the fixed modes, like the extent records.
        if (FState.MapMode != MM_ISOTROPIC && FState.MapMode != MM_ANISOTROPIC) return true;
        if (Rec.Type == EMR_SCALEVIEWPORTEXTEX) {
          // The extents are doubles, so repeated scaling does not lose fractions: 100 scaled by
          // 1/3 stays 33.33.
          FState.VEx = FState.VEx * XN / XD;
          FState.VEy = FState.VEy * YN / YD;
        } else {
          FState.WEx = FState.WEx * XN / XD;
          FState.WEy = FState.WEy * YN / YD;
        }
        Apply();
        return true;
      }
      case EMR_SETMAPMODE: {
        int32_t M = Crd(R.I32());
        if (!R.Ok() || M < MM_TEXT || M > MM_ANISOTROPIC) return false;
        FState.MapMode = M;
        if (M == MM_ISOTROPIC && FState.MapMode != MM_ANISOTROPIC) {
          // Entering the isotropic mode keeps the extents of the mode left behind.
        }
        Apply();
        return true;
      }
      case EMR_SETBRUSHORGEX: {
        int32_t X = Crd(R.I32()), Y = Crd(R.I32());
        if (!R.Ok()) return false;
        FT.SetBrushOrgEx(X, Y);
        return true;
      }
      case EMR_SETPIXELV: {
        int32_t X = Crd(R.I32()), Y = Crd(R.I32());
        uint32_t C = R.U32();
        if (!R.Ok()) return false;
        FT.SetPixel(X, Y, FromColorRef(C));
        return true;
      }
      case EMR_SETBKMODE: {
        uint32_t V = R.U32();
        if (!R.Ok()) return false;
        FT.SetBkMode(int32_t(V));
        return true;
      }
      case EMR_SETPOLYFILLMODE: {
        uint32_t V = R.U32();
        if (!R.Ok()) return false;
        FT.SetPolyFillMode(int32_t(V));
        return true;
      }
      case EMR_SETROP2: {
        uint32_t V = R.U32();
        // The code is used as an index into the table below, so the range check must come first.
        if (!R.Ok() || V < 1 || V > 16) return false;
        FT.Pen().SetMode(TPenMode(Rop2ToPenMode[V]));
        return true;
      }
      case EMR_SETSTRETCHBLTMODE: {
        uint32_t V = R.U32();
        if (!R.Ok()) return false;
        FT.SetStretchBltMode(int32_t(V));
        return true;
      }
      case EMR_SETTEXTALIGN: {
        uint32_t V = R.U32();
        if (!R.Ok()) return false;
        FT.SetTextAlign(V);
        return true;
      }
      case EMR_SETTEXTCOLOR: {
        uint32_t V = R.U32();
        if (!R.Ok()) return false;
        // Remembered in the state as well as set on the present font, so fonts selected later are
        // given the same colour.
        FState.TextColor = FromColorRef(V);
        FT.Font().SetColor(FState.TextColor);
        return true;
      }
      case EMR_SETBKCOLOR: {
        uint32_t V = R.U32();
        if (!R.Ok()) return false;
        FT.SetBkColor(FromColorRef(V));
        return true;
      }
      case EMR_SETARCDIRECTION: {
        uint32_t V = R.U32();
        if (!R.Ok()) return false;
        FT.SetArcDirection(int32_t(V));
        return true;
      }
      case EMR_SETMITERLIMIT: {
        uint32_t V = R.U32();
        if (!R.Ok()) return false;
        // Clamped to 1 to 1000, so a damaged value cannot produce endless spikes at sharp corners.
        FT.SetMiterLimit(double(std::clamp<uint32_t>(V, 1, 1000)));
        return true;
      }
      case EMR_OFFSETCLIPRGN: {
        int32_t X = Crd(R.I32()), Y = Crd(R.I32());
        if (!R.Ok()) return false;
        FT.OffsetClipRgn(X, Y);
        return true;
      }
      case EMR_MOVETOEX: {
        int32_t X = Crd(R.I32()), Y = Crd(R.I32());
        if (!R.Ok()) return false;
        FT.MoveTo(X, Y);
        return true;
      }
      case EMR_LINETO: {
        int32_t X = Crd(R.I32()), Y = Crd(R.I32());
        if (!R.Ok()) return false;
        FT.LineTo(X, Y);
        return true;
      }
      case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT: case EMR_ELLIPSE: case EMR_RECTANGLE: {
        int32_t L = Crd(R.I32()), T = Crd(R.I32()), Rt = Crd(R.I32()), B = Crd(R.I32());
        if (!R.Ok()) return false;
        if (Rec.Type == EMR_EXCLUDECLIPRECT) FT.ExcludeClipRect(L, T, Rt, B);
        else if (Rec.Type == EMR_INTERSECTCLIPRECT) FT.IntersectClipRect(L, T, Rt, B);
        else if (Rec.Type == EMR_ELLIPSE) FT.Ellipse(L, T, Rt, B);
        else FT.Rectangle(L, T, Rt, B);
        return true;
      }
      case EMR_ROUNDRECT: {
        int32_t L = Crd(R.I32()), T = Crd(R.I32()), Rt = Crd(R.I32()), B = Crd(R.I32()), W = Crd(R.I32()), H = Crd(R.I32());
        if (!R.Ok()) return false;
        FT.RoundRect(L, T, Rt, B, W, H);
        return true;
      }
      case EMR_ARC: case EMR_ARCTO: case EMR_CHORD: case EMR_PIE: {
        int32_t V[8];
        // The first four values are the box of the ellipse; the other four are the points whose
        // radials start and end the arc.
        for (int32_t& X : V) X = Crd(R.I32());
        if (!R.Ok()) return false;
        if (Rec.Type == EMR_ARC) FT.Arc(V[0], V[1], V[2], V[3], V[4], V[5], V[6], V[7]);
        else if (Rec.Type == EMR_ARCTO) FT.ArcTo(V[0], V[1], V[2], V[3], V[4], V[5], V[6], V[7]);
        else if (Rec.Type == EMR_CHORD) FT.Chord(V[0], V[1], V[2], V[3], V[4], V[5], V[6], V[7]);
        else FT.Pie(V[0], V[1], V[2], V[3], V[4], V[5], V[6], V[7]);
        return true;
      }
      case EMR_SAVEDC:
        // The target's saved states and FStack must grow and shrink together, since a restore
        // computes one index from the other.
        FT.SaveDC();
        FStack.push_back(FState);
        return true;
      case EMR_RESTOREDC: {
        int32_t N = Crd(R.I32());
        if (!R.Ok()) return false;
        int32_t Depth = int32_t(FStack.size());
        // A negative N counts back from the latest save and a positive one names a level. After
        // three saves, -1 gives index 2 and 1 gives index 0.
        int32_t To = N < 0 ? Depth + N : N - 1;  // the stack index restored
        if (N == 0 || To < 0 || To >= Depth) return false;
        // The first save in the file sits one level above FBase, so index 0 is level FBase + 1.
        // The bounds check above keeps the file from restoring past the caller's own state.
        FT.RestoreDC(FBase + To + 1);
        FState = FStack[size_t(To)];
        // The restored level is used up together with all those above it.
        FStack.resize(size_t(To));
        Apply();
        return true;
      }
      case EMR_SETWORLDTRANSFORM: case EMR_MODIFYWORLDTRANSFORM: {
        TXForm X;
        X.eM11 = R.F32();
        X.eM12 = R.F32();
        X.eM21 = R.F32();
        X.eM22 = R.F32();
        X.eDx = R.F32();
        X.eDy = R.F32();
        uint32_t Mode = Rec.Type == EMR_MODIFYWORLDTRANSFORM ? R.U32() : 0;
        if (!R.Ok()) return false;
        TAffine A = TAffine::From(X);
        if (!A.Finite()) return false;
        // Left multiplication puts the new matrix in front, so it acts on the picture's
        // coordinates before the present one; right multiplication puts it behind.
        if (Rec.Type == EMR_SETWORLDTRANSFORM) FState.World = A;
        else if (Mode == uint32_t(MWT_IDENTITY)) FState.World = TAffine();
        else if (Mode == uint32_t(MWT_LEFTMULTIPLY)) FState.World = A.Then(FState.World);
        else if (Mode == uint32_t(MWT_RIGHTMULTIPLY)) FState.World = FState.World.Then(A);
        else if (Mode == 4) FState.World = A;  // MWT_SET
        else return false;
        Apply();
        return true;
      }
      case EMR_SELECTOBJECT: {
        uint32_t H = R.U32();
        if (!R.Ok()) return false;
        if (H & 0x80000000u) {
          KeepPenMode([&] { SelectStock(H); });
          return true;
        }
        TObject* O = Obj(H);
        // Refuses handles that were never created or have been deleted.
        if (!O || O->Kind == TObject::okNone) return false;
        if (O->Kind == TObject::okPen) KeepPenMode([&] { FT.Pen() = O->Pen; });
        else if (O->Kind == TObject::okBrush) FT.Brush() = O->Brush;
        else if (O->Kind == TObject::okFont) {
          FT.Font() = O->Font;
          // The stored font has no text colour of its own in the metafile, so the current one is
          // set after the copy.
          FT.Font().SetColor(FState.TextColor);
        }
        return true;
      }
      case EMR_DELETEOBJECT: {
        uint32_t H = R.U32();
        if (!R.Ok()) return false;
        TObject* O = Obj(H);
        if (!O) return false;
        // A pattern stays alive while a selected brush may still point at it.
        if (O->Pattern) FGraveyard.push_back(O->Pattern);
        *O = TObject();
        return true;
      }
      case EMR_CREATEPEN: {
        uint32_t H = R.U32(), Style = R.U32();
        int32_t W = Crd(R.I32());
        // Reads past the y part of the width, which a pen does not use.
        Crd(R.I32());
        uint32_t C = R.U32();
        // Handle 0 stands for the metafile itself, so no object may take it.
        if (!R.Ok() || H == 0 || H >= 65536u) return false;
        TObject& O = NewObj(H);
        O.Kind = TObject::okPen;
        SetPen(O.Pen, Style, W, C, {});
        return true;
      }
      case EMR_EXTCREATEPEN: {
        uint32_t H = R.U32();
        // Steps over the offsets and sizes of a pattern bitmap, which is not used here.
        R.Skip(16);
        uint32_t Style = R.U32(), W = R.U32(), BrushStyle = R.U32(), C = R.U32();
        R.U32();
        uint32_t N = R.U32();
        // Checked before the dash list is allocated, with the size taken in 64 bits.
        if (!R.Ok() || H == 0 || H >= 65536u || uint64_t(N) * 4 > R.Left()) return false;
        std::vector<uint32_t> Dash(N);
        for (uint32_t& D : Dash) D = R.U32();
        TObject& O = NewObj(H);
        O.Kind = TObject::okPen;
        SetPen(O.Pen, Style, int32_t(std::min<uint32_t>(W, 0x7FFFFFF)), C, std::move(Dash));
        O.Pen.SetGeometric((Style & PS_GEOMETRIC) != 0);
        // Set after SetPen, so that a pen with a null brush draws nothing whatever line style it
        // names.
        if (BrushStyle == BS_NULL) O.Pen.SetStyle(psClear);
        return true;
      }
      case EMR_CREATEBRUSHINDIRECT: {
        uint32_t H = R.U32(), Style = R.U32(), C = R.U32(), Hatch = R.U32();
        if (!R.Ok() || H == 0 || H >= 65536u) return false;
        TObject& O = NewObj(H);
        O.Kind = TObject::okBrush;
        O.Brush.SetColor(FromColorRef(C));
        // Hatches are mapped by adding the code to bsHorizontal, so the order of TBrushStyle must
        // follow the HS_ constants. Any other style becomes solid.
        if (Style == BS_NULL) O.Brush.SetStyle(bsClear);
        else if (Style == BS_HATCHED && Hatch <= HS_DIAGCROSS) O.Brush.SetStyle(TBrushStyle(bsHorizontal + Hatch));
        else O.Brush.SetStyle(bsSolid);
        return true;
      }
      case EMR_CREATEDIBPATTERNBRUSHPT: case EMR_CREATEMONOBRUSH: {
        uint32_t H = R.U32();
        R.U32();
        uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        if (!R.Ok() || H == 0 || H >= 65536u) return false;
        // The object is made before the bitmap is read, so when the bitmap is damaged the handle
        // still names a grey brush and later selects work, although this record counts as skipped.
        TObject& O = NewObj(H);
        O.Kind = TObject::okBrush;
        O.Pattern = ReadDib(R, OffBmi, CbBmi, OffBits, CbBits);
        if (!O.Pattern) {
          O.Brush.SetColor(clGray);
          return false;
        }
        // The brush is given a bare pointer, while the object's shared pointer owns the bitmap;
        // the bitmap must outlive every brush copied from this one.
        O.Brush.SetBitmap(O.Pattern.get());
        return true;
      }
      case EMR_EXTCREATEFONTINDIRECTW: {
        uint32_t H = R.U32();
        // The font description takes 92 bytes: five 32-bit numbers, eight single bytes and a face
        // name of 32 two-byte characters.
        if (!R.Ok() || H == 0 || H >= 65536u || R.Left() < 92) return false;
        int32_t Height = Crd(R.I32());
        int32_t Width = Crd(R.I32());
        int32_t Esc = Crd(R.I32());
        Crd(R.I32());
        int32_t Weight = Crd(R.I32());
        uint8_t Italic = R.U8(), Under = R.U8(), Strike = R.U8(), Charset = R.U8();
        R.Skip(4);
        char16_t Face[32];
        for (char16_t& Ch : Face) Ch = R.U16();
        if (!R.Ok()) return false;
        TObject& O = NewObj(H);
        O.Kind = TObject::okFont;
        O.Font.SetName(Utf16ToUtf8(Face, 32));
        // A height of zero asks for a default size, for which -16 is used here.
        O.Font.SetHeight(Height == 0 ? -16 : Height);
        O.Font.SetWidth(Width < 0 ? -Width : Width);
        TFontStyles St = 0;
        // From 600 up a weight counts as bold, so 500 stays regular and 700 is bold.
        if (Weight >= 600) St |= fsBold;
        if (Italic) St |= fsItalic;
        if (Under) St |= fsUnderline;
        if (Strike) St |= fsStrikeOut;
        O.Font.SetStyle(St);
        O.Font.SetCharset(Charset);
        // The direction comes from the escapement, the angle of the whole line; the separate
        // character orientation was read past above.
        O.Font.SetOrientation(Esc);
        return true;
      }
      case EMR_EXTTEXTOUTW: case EMR_EXTTEXTOUTA: {
        R.Skip(16);
        R.U32();  // graphics mode
        // The two scales after the graphics mode are read to reach the text entry and are not
        // applied.
        R.F32();
        R.F32();
        return TextOfRecord(R, Rec.Type == EMR_EXTTEXTOUTW);
      }
      case EMR_POLYTEXTOUTW: case EMR_POLYTEXTOUTA: {
        R.Skip(16);
        R.U32();  // graphics mode
        R.F32();
        R.F32();
        uint32_t Count = R.U32();
        // Each text entry takes 24 bytes, 40 with its rectangle.
        if (!R.Ok() || uint64_t(Count) * 24 > R.Left()) return false;
        // The entries stand one after another, with the strings elsewhere in the record. The first
        // bad entry ends the record, but the texts before it are already drawn.
        for (uint32_t I = 0; I < Count; ++I)
          if (!TextOfRecord(R, Rec.Type == EMR_POLYTEXTOUTW)) return false;
        return true;
      }
      case EMR_SMALLTEXTOUT: {
        int32_t X = Crd(R.I32()), Y = Crd(R.I32());
        uint32_t N = R.U32(), Options = R.U32();
        R.U32();
        R.F32();
        R.F32();
        TRect Clip;
        bool HasRect = !(Options & ETO_NO_RECT);
        if (HasRect) {
          Clip.Left = Crd(R.I32());
          Clip.Top = Crd(R.I32());
          Clip.Right = Crd(R.I32());
          Clip.Bottom = Crd(R.I32());
        }
        bool Small = (Options & ETO_SMALL_CHARS) != 0;  // one byte a character
        // Here the characters follow the fields directly, without an offset, so the length is
        // checked against what is left of the record.
        if (!R.Ok() || uint64_t(N) * (Small ? 1 : 2) > R.Left()) return false;
        std::u16string Text(N, u'\0');
        for (uint32_t I = 0; I < N; ++I) Text[I] = Small ? char16_t(R.U8()) : char16_t(R.U16());
        if constexpr (HasTextOut<TTarget>) {
          const bool UseRect = HasRect && (Options & (ETO_OPAQUE | ETO_CLIPPED)) && UsableTextRect(Clip);
          FT.ExtTextOut(X, Y, TextOptions(Options, UseRect), UseRect ? &Clip : nullptr, Text.data(), int32_t(N),
                        nullptr);
        }
        return true;
      }
      case EMR_BEGINPATH: FT.BeginPath(); return true;
      case EMR_ENDPATH: FT.EndPath(); return true;
      case EMR_CLOSEFIGURE: FT.CloseFigure(); return true;
      case EMR_FILLPATH: FT.FillPath(); return true;
      case EMR_STROKEANDFILLPATH: FT.StrokeAndFillPath(); return true;
      case EMR_STROKEPATH: FT.StrokePath(); return true;
      case EMR_ABORTPATH: FT.AbortPath(); return true;
      case EMR_FLATTENPATH: case EMR_WIDENPATH: return true;
      case EMR_SELECTCLIPPATH: {
        uint32_t M = R.U32();
        if (!R.Ok() || M < uint32_t(RGN_AND) || M > uint32_t(RGN_COPY)) return false;
        FT.SelectClipPath(int32_t(M));
        // A copy has replaced the whole clip, the caller's included, so the caller's clip is
        // applied again.
        if (M == uint32_t(RGN_COPY) && FHasInitialClip) FT.ExtSelectClipRgn(&FInitialClip, RGN_AND);
        return true;
      }
      case EMR_EXTSELECTCLIPRGN: {
        uint32_t Cb = R.U32(), Mode = R.U32();
        if (!R.Ok() || Mode < uint32_t(RGN_AND) || Mode > uint32_t(RGN_COPY)) return false;
        // Without region data only a copy makes sense, and it resets the clip to the caller's.
        if (Cb == 0) {
          if (Mode != uint32_t(RGN_COPY)) return false;
          SelectClip(nullptr, RGN_COPY);
          return true;
        }
        std::vector<TRect> Rects;
        if (!ReadRegion(R, Cb, Rects)) return false;
        TRegion Rgn = MapRegion(Rects);
        SelectClip(&Rgn, int32_t(Mode));
        return true;
      }
      case EMR_FILLRGN: case EMR_PAINTRGN: {
        R.Skip(16);
        uint32_t Cb = R.U32();
        // Only the fill record has a brush handle before its region data; the paint record uses
        // the brush selected at the time.
        uint32_t H = Rec.Type == EMR_FILLRGN ? R.U32() : 0;
        if (!R.Ok()) return false;
        std::vector<TRect> Rects;
        if (!ReadRegion(R, Cb, Rects)) return false;
        TRegion Rgn = MapRegion(Rects);
        if (Rec.Type == EMR_PAINTRGN) {
          FillDeviceRegion(Rgn, FT.Brush());
          return true;
        }
        TBrush B;
        if (!BrushOfHandle(H, B)) return false;
        FillDeviceRegion(Rgn, B);
        return true;
      }
      case EMR_BITBLT: case EMR_STRETCHBLT: {
        R.Skip(16);
        int32_t X = Crd(R.I32()), Y = Crd(R.I32()), W = Crd(R.I32()), H = Crd(R.I32());
        uint32_t Rop = R.U32();
        int32_t SX = Crd(R.I32()), SY = Crd(R.I32());
        R.Skip(24);  // source transform
        R.U32();
        R.U32();
        uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        // A plain bit copy stores no source size, since it equals the destination's.
        int32_t SW = W, SH = H;
        if (Rec.Type == EMR_STRETCHBLT) {
          SW = Crd(R.I32());
          SH = Crd(R.I32());
        }
        if (!R.Ok()) return false;
        // Without a bitmap the operation involves just the brush and the destination, as with a
        // pattern fill.
        if (CbBmi == 0) {
          FT.BitBlt(X, Y, W, H, nullptr, 0, 0, Rop);
          return true;
        }
        std::shared_ptr<TBitmap> Bmp = ReadDib(R, OffBmi, CbBmi, OffBits, CbBits);
        // FitBlit may change the rectangles in place, so the call below must use the adjusted
        // values.
        if (!Bmp || !FitBlit(*Bmp, X, Y, W, H, SX, SY, SW, SH)) return false;
        FT.StretchBlt(X, Y, W, H, Bmp.get(), SX, SY, SW, SH, Rop);
        return true;
      }
      case EMR_STRETCHDIBITS: case EMR_SETDIBITSTODEVICE: {
        R.Skip(16);
        int32_t X = Crd(R.I32()), Y = Crd(R.I32()), SX = Crd(R.I32()), SY = Crd(R.I32()), SW = Crd(R.I32()), SH = Crd(R.I32());
        uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        R.U32();  // usage
        uint32_t Rop = cmSrcCopy;
        // EMR_SETDIBITSTODEVICE has no destination size and draws one to one; the stretching
        // record overwrites these values.
        int32_t W = SW, H = SH;
        if (Rec.Type == EMR_STRETCHDIBITS) {
          Rop = R.U32();
          W = Crd(R.I32());
          H = Crd(R.I32());
        }
        if (!R.Ok()) return false;
        std::shared_ptr<TBitmap> Bmp = ReadDib(R, OffBmi, CbBmi, OffBits, CbBits);
        if (!Bmp) return false;
        // Source y counts from the bottom of a bottom-up DIB.
        TEmfReader HB(R.At(OffBmi, CbBmi), CbBmi);
        // The height is at offset 8 of the header and is read again for its sign, which tells the
        // row order. A core header is bottom-up, so the bitmap's positive height serves there.
        HB.Seek(8);
        int32_t DibH = CbBmi >= 40 ? HB.I32() : Bmp->GetHeight();
        // Turns a y counted from the bottom into one from the top: with a height of 100, SY = 10
        // and SH = 30, the rows start at 100 - 10 - 30 = 60.
        int32_t TopY = DibH > 0 ? Bmp->GetHeight() - SY - SH : SY;
        if (!FitBlit(*Bmp, X, Y, W, H, SX, TopY, SW, SH)) return false;
        FT.StretchBlt(X, Y, W, H, Bmp.get(), SX, TopY, SW, SH, Rop);
        return true;
      }
      case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: {
        // The same layout; the field after the destination is the blend function or the transparent colour.
        R.Skip(16);
        int32_t X = Crd(R.I32()), Y = Crd(R.I32()), W = Crd(R.I32()), H = Crd(R.I32());
        uint32_t BlendOrKey = R.U32();
        int32_t SX = Crd(R.I32()), SY = Crd(R.I32());
        R.Skip(24);  // source transform
        R.U32();     // background colour of the source
        R.U32();     // usage
        uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        int32_t SW = Crd(R.I32()), SH = Crd(R.I32());
        if (!R.Ok()) return false;
        std::shared_ptr<TBitmap> Bmp = ReadDib(R, OffBmi, CbBmi, OffBits, CbBits);
        if (!Bmp || !FitBlit(*Bmp, X, Y, W, H, SX, SY, SW, SH)) return false;
        if (Rec.Type == EMR_TRANSPARENTBLT)
          return FT.TransparentBlt(X, Y, W, H, *Bmp, SX, SY, SW, SH, FromColorRef(BlendOrKey));
        // The blend function is packed in bytes, with the constant alpha third and the alpha
        // format fourth: 0x01800000 means alpha 128 with the bitmap's own alpha used as well.
        FT.AlphaBlend(X, Y, W, H, *Bmp, SX, SY, SW, SH, uint8_t(BlendOrKey >> 16), uint8_t(BlendOrKey >> 24));
        return true;
      }
      case EMR_MASKBLT: case EMR_PLGBLT: {
        R.Skip(16);
        bool Plg = Rec.Type == EMR_PLGBLT;
        TPoint Corners[3];
        int32_t X = 0, Y = 0, W = 0, H = 0;
        uint32_t Rop = 0;
        if (Plg) {
          // Three corners fix the parallelogram; the fourth follows from them.
          for (TPoint& P : Corners) {
            P.X = Crd(R.I32());
            P.Y = Crd(R.I32());
          }
        } else {
          X = Crd(R.I32()), Y = Crd(R.I32()), W = Crd(R.I32()), H = Crd(R.I32());
          Rop = R.U32();
        }
        int32_t SX = Crd(R.I32()), SY = Crd(R.I32());
        // The parallelogram record gives the source size after the source origin, while the mask
        // record has no source size and uses the destination's. The reads must keep this order.
        if (Plg) {
          W = Crd(R.I32());
          H = Crd(R.I32());
        }
        R.Skip(24);  // source transform
        R.U32();     // background colour of the source
        R.U32();     // usage
        uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        int32_t MX = Crd(R.I32()), MY = Crd(R.I32());
        R.U32();  // usage of the mask
        uint32_t OffBmiM = R.U32(), CbBmiM = R.U32(), OffBitsM = R.U32(), CbBitsM = R.U32();
        if (!R.Ok()) return false;
        std::shared_ptr<TBitmap> Src, Mask;
        // A missing bitmap is allowed, but one that is named and cannot be read fails the record.
        if (CbBmi != 0 && !(Src = ReadDib(R, OffBmi, CbBmi, OffBits, CbBits))) return false;
        if (CbBmiM != 0 && !(Mask = ReadDib(R, OffBmiM, CbBmiM, OffBitsM, CbBitsM))) return false;
        if (Plg) {
          if (!Src) return false;
          return FT.PlgBlt(Corners, *Src, SX, SY, W, H, Mask.get(), MX, MY);
        }
        return FT.MaskBlt(X, Y, W, H, Src.get(), SX, SY, Mask.get(), MX, MY, Rop);
      }
      case EMR_GRADIENTFILL: {
        R.Skip(16);
        uint32_t NVer = R.U32(), NTri = R.U32(), Mode = R.U32();
        if (!R.Ok() || Mode > GRADIENT_FILL_TRIANGLE || NVer == 0) return false;
        // A triangle names three vertices, a gradient rectangle two opposite corners.
        uint32_t Per = Mode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
        // A vertex takes 16 bytes. The second test may subtract the vertices from what is left
        // because the first has shown that they fit.
        if (uint64_t(NVer) * 16 > R.Left() || uint64_t(NTri) * Per * 4 > R.Left() - uint64_t(NVer) * 16) return false;
        std::vector<TTriVertex> V(NVer);
        for (TTriVertex& X : V) {
          X.X = Crd(R.I32());
          X.Y = Crd(R.I32());
          X.Red = R.U16();
          X.Green = R.U16();
          X.Blue = R.U16();
          X.Alpha = R.U16();
        }
        std::vector<uint32_t> Mesh(size_t(NTri) * Per);
        for (uint32_t& I : Mesh) {
          I = R.U32();
          // Every index is checked here, before the target uses it to look up a vertex.
          if (I >= NVer) return false;
        }
        if (!R.Ok()) return false;
        return FT.GradientFill(V.data(), int32_t(NVer), Mesh.data(), int32_t(NTri), Mode);
      }
      case EMR_FRAMERGN: case EMR_INVERTRGN: {
        R.Skip(16);
        uint32_t Cb = R.U32();
        uint32_t H = 0;
        int32_t W = 0, Ht = 0;
        if (Rec.Type == EMR_FRAMERGN) {
          H = R.U32();
          W = Crd(R.I32());
          Ht = Crd(R.I32());
        }
        if (!R.Ok()) return false;
        std::vector<TRect> Rects;
        if (!ReadRegion(R, Cb, Rects)) return false;
        TRegion Rgn = MapRegion(Rects);
        // Inverting needs no brush, so the frame's size and handle are not looked at.
        if (Rec.Type == EMR_INVERTRGN) {
          FT.InvertRgn(Rgn);
          return true;
        }
        if (W <= 0 || Ht <= 0) return false;
        TBrush B;
        if (!BrushOfHandle(H, B)) return false;
        // The frame is drawn with the brush selected in the target, so the record's brush is lent
        // to it and the picture's own is put back.
        TBrush Saved = FT.Brush();
        FT.Brush() = B;
        FT.FrameRgn(Rgn, W, Ht);
        FT.Brush() = Saved;
        return true;
      }
      case EMR_POLYDRAW: case EMR_POLYDRAW16: {
        bool Short = Rec.Type == EMR_POLYDRAW16;
        R.Skip(16);
        uint32_t Count = R.U32();
        if (!R.Ok()) return false;
        std::vector<TPoint> P = ReadPoints(R, Count, Short);
        // The type bytes follow the points, one for each, and are read only when all the points
        // were there.
        const uint8_t* Types = P.size() == Count ? R.Bytes(Count) : nullptr;
        if (!Types && Count) return false;
        // PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4, with PT_CLOSEFIGURE 1 added.
        TPoint Start = FT.GetPenPos();
        for (uint32_t I = 0; I < Count; ++I) {
          // Clears the closing bit, so a type can be compared whether or not it ends the figure.
          uint8_t T = Types[I] & ~1u;
          if (T == 6) {
            FT.MoveTo(P[I].X, P[I].Y);
            Start = P[I];
          } else if (T == 2) {
            FT.LineTo(P[I].X, P[I].Y);
          } else if (T == 4 && I + 2 < Count) {
            FT.PolyBezierTo(&P[I], 3);
            I += 2;
          } else {
            return false;
          }
          if (Types[I] & 1) {
            // Inside a path the figure is closed as such, so its ends are joined; outside one, a
            // line back to the start does it.
            if (FT.InPath()) FT.CloseFigure();
            else FT.LineTo(Start.X, Start.Y);
          }
        }
        return true;
      }
      case EMR_ANGLEARC: {
        int32_t X = Crd(R.I32()), Y = Crd(R.I32());
        uint32_t Radius = R.U32();
        float Start = R.F32(), Sweep = R.F32();
        // The radius has the same limit as the coordinates, so adding it to the centre stays
        // within 32 bits.
        if (!R.Ok() || Radius > (1u << 22) || !std::isfinite(Start) || !std::isfinite(Sweep)) return false;
        // A line to the arc's start, then the arc, as ArcTo draws it.
        int32_t Rd = int32_t(Radius);
        double A0 = Start * M_PI / 180, A1 = (Start + Sweep) * M_PI / 180;
        // Angles run anticlockwise while y is taken to point down, hence the minus. With centre
        // (100, 100), radius 50, start 0 and sweep 90 the arc goes from (150, 100) to (100, 50).
        int32_t SX = X + int32_t(std::lround(Rd * std::cos(A0))), SY = Y - int32_t(std::lround(Rd * std::sin(A0)));
        int32_t EX = X + int32_t(std::lround(Rd * std::cos(A1))), EY = Y - int32_t(std::lround(Rd * std::sin(A1)));
        int32_t Dir = FT.GetArcDirection();
        // The sign of the sweep sets the direction for this arc alone; the picture's own setting
        // is put back afterwards.
        FT.SetArcDirection(Sweep >= 0 ? AD_COUNTERCLOCKWISE : AD_CLOCKWISE);
        // For a full turn or more the same point is given as start and end, which draws the whole
        // circle; the end computed from the sweep would draw just the part beyond the full turns.
        if (std::fabs(Sweep) >= 360) {
          FT.LineTo(SX, SY);
          FT.ArcTo(X - Rd, Y - Rd, X + Rd, Y + Rd, SX, SY, SX, SY);
        } else {
          FT.ArcTo(X - Rd, Y - Rd, X + Rd, Y + Rd, SX, SY, EX, EY);
        }
        FT.SetArcDirection(Dir);
        return true;
      }
      // Accepted without effect, so these records count neither as skipped nor as unknown.
      case EMR_GDICOMMENT:
      case EMR_SETMAPPERFLAGS: case EMR_SETICMMODE: case EMR_SETLAYOUT: case EMR_SETMETARGN:
      case EMR_SELECTPALETTE: case EMR_CREATEPALETTE: case EMR_SETPALETTEENTRIES: case EMR_RESIZEPALETTE:
      case EMR_REALIZEPALETTE: case EMR_SETCOLORADJUSTMENT:
        return true;
      default:
        // Unknown types have their own count and do not add to the skipped ones.
        ++FResult.Unknown;
        return true;
    }
  }

  // Shared by both pen records. An empty Dash leaves the style to the low bits of Style alone.
  void SetPen(TPen& P, uint32_t Style, int32_t W, uint32_t C, std::vector<uint32_t> Dash) {
    P.SetColor(FromColorRef(C));
    P.SetWidth(std::max(W, 0));
    // The low four bits are the line style, and the cast needs TPenStyle to follow the order of
    // the PS_ constants. Codes above PS_ALTERNATE become solid.
    uint32_t S = Style & 0xF;
    P.SetStyle(S <= PS_ALTERNATE ? TPenStyle(S) : psSolid);
    uint32_t Cap = Style & 0xF00, Join = Style & 0xF000;
    // Caps and joins that match no other constant become round.
    P.SetEndCap(Cap == PS_ENDCAP_SQUARE ? pecSquare : Cap == PS_ENDCAP_FLAT ? pecFlat : pecRound);
    P.SetJoinStyle(Join == PS_JOIN_BEVEL ? pjsBevel : Join == PS_JOIN_MITER ? pjsMiter : pjsRound);
    P.SetGeometric((Style & PS_GEOMETRIC) != 0);
    if (!Dash.empty()) P.SetUserStyle(std::move(Dash));
  }

  // Fills a region given in the target's device pixels with a brush.
  void FillDeviceRegion(const TRegion& Rgn, const TBrush& B) {
    if constexpr (std::is_same_v<TTarget, TCanvas>) {
      // The fill uses the target's selected brush, so it is swapped in for this call and the
      // picture's own is put back.
      TBrush Saved = FT.Brush();
      FT.Brush() = B;
      FT.FillRgn(Rgn);
      FT.Brush() = Saved;
    } else {
      // A metafile target takes the region in its own device pixels; the placement was
      // already applied, so record it as it stands.
      TBrush Saved = FT.Brush();
      FT.Brush() = B;
      FT.FillRgn(Rgn);
      FT.Brush() = Saved;
    }
  }

  const TMetafile& FMeta;
  TTarget& FT;
  TDestF FDest;
  TGPGraphics* FGraphics = nullptr;
  TRegion FGraphicsClip;  // the graphics' clip in device pixels when playing began
  TPlayOptions FOptions;
  TPlayResult FResult;
  // In this order they lead from the picture's device pixels to the target's logical units,
  // through the caller's world transform, and on to the target's device pixels.
  TAffine FPlace, FTargetWorld, FToDevice;
  double FPxPerMM_X = 96 / 25.4, FPxPerMM_Y = 96 / 25.4;
  int32_t FBase = 0;
  bool FHasInitialClip = false;
  TRegion FInitialClip;
  TMetaState FState;
  // One entry for each save record not yet restored, in step with the target's own saved states
  // above FBase.
  std::vector<TMetaState> FStack;
  // Indexed by the handle in the file; slot 0 stays empty.
  std::vector<TObject> FObjects;
  // Keeps the bitmaps of deleted pattern brushes until the player itself is destroyed, since the
  // target's brush holds a bare pointer to them.
  std::vector<std::shared_ptr<TBitmap>> FGraveyard;
  // Null until the first EMF+ record is played, and null throughout on a recording target.
  std::unique_ptr<TEmfPlusPlayer> FPlus;
  // Starts false, so GDI records following the first EMF+ ones are dropped unless the EMF+ player
  // says otherwise.
  bool FGdiAllowed = false;
  // Onto a metafile: the EMF+ records copied are inside their placement's container.
  bool FPlusOpened = false;
  uint32_t FPlusStack = 0;
};

}  // namespace

TPlayResult PlayMetafile(const TMetafile& Metafile, TCanvas& Target, const TRect& Dest, const TPlayOptions& Options) {
  // A recording canvas held as a TCanvas takes the records (and the EMF+ ones as they are)
  // rather than drawing on its state page.
  if (auto* Recorder = dynamic_cast<TMetafileCanvas*>(&Target)) return PlayMetafile(Metafile, *Recorder, Dest, Options);
  TEmfPlayer<TCanvas> P(Metafile, Target, ToDestF(Dest), Options);
  return P.Play();
}

// Plays at the metafile's own size, with one of its pixels to one logical unit of the target.
TPlayResult PlayMetafile(const TMetafile& Metafile, TCanvas& Target, int32_t X, int32_t Y) {
  return PlayMetafile(Metafile, Target, Bounds(X, Y, Metafile.GetWidth(), Metafile.GetHeight()));
}

TPlayResult PlayMetafile(const TMetafile& Metafile, TMetafileCanvas& Target, const TRect& Dest,
                         const TPlayOptions& Options) {
  TEmfPlayer<TMetafileCanvas> P(Metafile, Target, ToDestF(Dest), Options);
  return P.Play();
}

namespace {

// Pixels of one page unit of the graphics, its page scale included.
double PixelsPerPageUnit(const TGPGraphics& G) {
  // Taken at 96 pixels per inch: a point is 1.333 pixels and a document unit, 1/300 inch, is 0.32.
  // Any unit not listed counts as one pixel.
  double Unit;
  switch (G.GetPageUnit()) {
    case UnitPoint: Unit = 96.0 / 72.0; break;
    case UnitInch: Unit = 96.0; break;
    case UnitDocument: Unit = 96.0 / 300.0; break;
    case UnitMillimeter: Unit = 96.0 / 25.4; break;
    default: Unit = 1.0; break;
  }
  return Unit * G.GetPageScale();
}

}  // namespace

TPlayResult PlayMetafile(const TMetafile& Metafile, TGPGraphics& Target, float X, float Y) {
  // The metafile's size is in pixels and the rectangle is in page units, hence the reciprocal: 96
  // pixels on a graphics in points become 72 units.
  double K = 1 / PixelsPerPageUnit(Target);
  return PlayMetafile(Metafile, Target,
                      TGPRectF{X, Y, float(Metafile.GetWidth() * K), float(Metafile.GetHeight() * K)});
}

TPlayResult PlayMetafile(const TMetafile& Metafile, TGPGraphics& Target, const TGPRectF& Dest,
                         const TPlayOptions& Options) {
  TDestF D{Dest.X, Dest.Y, Dest.Width, Dest.Height};
  // The graphics' world-to-pixel transform (page unit and scale included), without the
  // half-pixel shift of its pixel offset mode: the canvas names pixel centres itself.
  TGPMatrix World;
  Target.GetTransform(World);
  double Unit = PixelsPerPageUnit(Target);
  const double* E = World.Elements();
  // The page unit scales the result of the world transform, so the shift is multiplied too: a
  // shift of 10 points becomes 13.33 pixels.
  TXForm ToPixels{float(E[0] * Unit), float(E[1] * Unit), float(E[2] * Unit),
                  float(E[3] * Unit), float(E[4] * Unit), float(E[5] * Unit)};
  // The GDI records draw through a canvas on the graphics' bitmap. A recording graphics
  // and a graphics over an image have no bitmap to draw on: there only the EMF+ records
  // play (through the graphics, so a recording graphics records them).
  TBitmap* Bmp = dynamic_cast<TGPMetafileGraphics*>(&Target) ? nullptr : Target.GetBitmap();
  // Stands in where there is no bitmap to draw on: the GDI records still need a canvas, and what
  // they draw on this single pixel is discarded. Declared before the canvas so that it outlives
  // it.
  TBitmap Blank(1, 1, pf1bit);
  TCanvas Canvas(Bmp ? *Bmp : Blank);
  // The mode comes first, because a world transform needs the advanced graphics mode.
  Canvas.SetGraphicsMode(GM_ADVANCED);
  Canvas.SetWorldTransform(ToPixels);
  if (Bmp) {
    TRegion Clip = Target.DeviceClip();
    // Gives the canvas the graphics' clip, so that GDI and EMF+ records are cut at the same edge.
    Canvas.SelectClipRgn(&Clip);
  }
  // EMF+ records change the transform, clip and modes of the caller's graphics directly, so its
  // state is saved here and restored after the playback.
  TGPGraphicsState Saved = Target.Save();
  TEmfPlayer<TCanvas> P(Metafile, Canvas, D, Options);
  P.SetGraphics(&Target);
  TPlayResult R = P.Play();
  Target.Restore(Saved);
  return R;
}

}  // namespace vellumo
