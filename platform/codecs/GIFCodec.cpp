// GIF through giflib's record-level interface. giflib reports errors by return codes
// only. We read record by record rather than slurping the whole file, so that every
// frame's size is checked before we allocate for it.
#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/codecs/CodecCore.h"

namespace vellumo::codecs {
namespace {

// Pos never exceeds Size, so Size - Pos cannot wrap around.
struct TMemoryReader {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

// The read callback giflib calls for its input. At the end of the data it returns fewer bytes than
// asked, which giflib reports as a read error; nothing is thrown through the C library.
extern "C" int ReadFromMemory(GifFileType* Gif, GifByteType* Buffer, int Count) {
  auto* R = static_cast<TMemoryReader*>(Gif->UserData);
  // A negative count would turn into a huge size_t below.
  if (Count <= 0) return 0;
  const size_t N = std::min(size_t(Count), R->Size - R->Pos);
  std::memcpy(Buffer, R->Data + R->Pos, N);
  R->Pos += N;
  return int(N);
}

struct TGifCloser {
  void operator()(GifFileType* G) const {
    int Err = 0;
    DGifCloseFile(G, &Err);
  }
};

// GifErrorString gives null for a code it does not know, so the bracketed text is added only when
// there is one.
[[noreturn]] void Raise(const std::string& What, int Code) {
  const char* Text = GifErrorString(Code);
  throw EGIFError("GIF error: " + What + (Text ? std::string(" (") + Text + ")" : std::string()));
}

// Colours become opaque 0xAARRGGBB values: red 255, green 128, blue 0 gives 0xFFFF8000. A missing
// map gives an empty palette, which DecodeGIF takes as "no colour table".
std::vector<uint32_t> ToPalette(const ColorMapObject* Map) {
  std::vector<uint32_t> P;
  if (Map == nullptr || Map->Colors == nullptr) return P;
  const int N = std::min(Map->ColorCount, 256);
  for (int i = 0; i < N; ++i)
    P.push_back(0xFF000000u | (uint32_t(Map->Colors[i].Red) << 16) |
                (uint32_t(Map->Colors[i].Green) << 8) | Map->Colors[i].Blue);
  return P;
}

}  // namespace

// Walks the file record by record. A graphic control extension is held in Pending until the next
// image record takes it, and the loop count is picked out of the application extension. Any error
// throws, and the handle is closed by its unique_ptr.
TGIFData DecodeGIF(const uint8_t* Data, size_t Size) {
  // 13 bytes are the 6-byte signature and the 7-byte screen descriptor. Comparing four characters
  // lets both GIF87a and GIF89a through.
  if (Data == nullptr || Size < 13 || std::memcmp(Data, "GIF8", 4) != 0)
    throw EGIFError("GIF error: not a GIF file (bad signature)");
  // giflib keeps a pointer to Reader, so it is declared before Gif and outlives it.
  TMemoryReader Reader{Data, Size, 0};
  int Err = 0;
  std::unique_ptr<GifFileType, TGifCloser> Gif(DGifOpen(&Reader, ReadFromMemory, &Err));
  if (!Gif) Raise("cannot read the header", Err);

  TGIFData Result;
  Result.Width = Gif->SWidth;
  Result.Height = Gif->SHeight;
  Result.BackgroundIndex = Gif->SBackGroundColor;
  Result.GlobalPalette = ToPalette(Gif->SColorMap);

  // LZW codes are at least 3 bits and the longest string of a 4096-entry table is
  // 4096 pixels, so one byte of data gives fewer than 11,000 pixels.
  const uint64_t PixelBudget = uint64_t(Size) * 11000 + 65536;
  // Summed over the frames, so many modest frames count like one big one. A 100-byte file may
  // declare at most 1,165,536 pixels in all.
  uint64_t PixelsSoFar = 0;
  GraphicsControlBlock Pending{};
  bool HavePending = false;
  bool Done = false;
  while (!Done) {
    GifRecordType Type;
    if (DGifGetRecordType(Gif.get(), &Type) == GIF_ERROR) {
      // A file that ends after complete frames only lacks its trailer: keep the frames.
      if (!Result.Frames.empty() && Reader.Pos >= Reader.Size) break;
      Raise("damaged block structure", Gif->Error);
    }
    switch (Type) {
      case IMAGE_DESC_RECORD_TYPE: {
        if (DGifGetImageDesc(Gif.get()) == GIF_ERROR) Raise("damaged image descriptor", Gif->Error);
        const GifImageDesc& D = Gif->Image;
        if (D.Width <= 0 || D.Height <= 0) throw EGIFError("GIF error: frame has no pixels");
        // Counted and checked before Allocate, so a false size in a descriptor costs no memory.
        PixelsSoFar += uint64_t(D.Width) * uint64_t(D.Height);
        if (PixelsSoFar > PixelBudget || PixelsSoFar > TRawImage::MaxBytes)
          throw EGIFError("GIF error: image data is truncated or too large");
        TGIFFrameData F;
        F.Left = D.Left;
        F.Top = D.Top;
        F.Interlaced = D.Interlace;
        F.Image.Allocate(D.Width, D.Height, rpIndexed8, "GIF error");
        // The frame's own colour table wins over the global one.
        F.Image.Palette = ToPalette(D.ColorMap ? D.ColorMap : Gif->SColorMap);
        if (F.Image.Palette.empty()) throw EGIFError("GIF error: frame has no colour table");
        // Interlaced frames arrive in four passes: rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3 ...
        static const int Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
        // With 10 rows the passes fill 0, 8; then 4; then 2, 6; then 1, 3, 5, 7, 9. Each line goes
        // straight to its final row, so the stored image is in normal order.
        const int Passes = D.Interlace ? 4 : 1;
        for (int P = 0; P < Passes; ++P)
          for (int Y = D.Interlace ? Start[P] : 0; Y < D.Height; Y += D.Interlace ? Step[P] : 1)
            if (DGifGetLine(Gif.get(), F.Image.Row(Y), D.Width) == GIF_ERROR)
              Raise("image data is damaged or truncated", Gif->Error);
        // giflib sets TransparentColor to -1 when the block names no transparent colour, the same
        // value a frame without a block keeps.
        if (HavePending) {
          F.DelayCs = Pending.DelayTime;
          F.Disposal = Pending.DisposalMode;
          F.TransparentIndex = Pending.TransparentColor;
        }
        // A control block applies to one image; without this reset it would leak into the
        // following frames.
        HavePending = false;
        // Only the alpha is cleared; the colour bits stay. An index beyond the palette changes
        // nothing here.
        if (F.TransparentIndex >= 0 && size_t(F.TransparentIndex) < F.Image.Palette.size())
          F.Image.Palette[size_t(F.TransparentIndex)] &= 0x00FFFFFFu;
        Result.Frames.push_back(std::move(F));
        break;
      }
      case EXTENSION_RECORD_TYPE: {
        int Code = 0;
        GifByteType* Block = nullptr;
        if (DGifGetExtension(Gif.get(), &Code, &Block) == GIF_ERROR)
          Raise("damaged extension", Gif->Error);
        bool First = true, Netscape = false;
        // Each sub-block starts with its length in Block[0], its data following from Block[1]; a
        // null Block ends the extension.
        while (Block != nullptr) {
          if (Code == GRAPHICS_EXT_FUNC_CODE && First) {
            if (DGifExtensionToGCB(Block[0], Block + 1, &Pending) == GIF_OK) HavePending = true;
          } else if (Code == APPLICATION_EXT_FUNC_CODE) {
            // The first sub-block names the application and a later one holds the count, low byte
            // first: 3, 1, 44, 1 gives 44 + 256 = 300 loops.
            if (First)
              Netscape = Block[0] == 11 && std::memcmp(Block + 1, "NETSCAPE2.0", 11) == 0;
            else if (Netscape && Block[0] >= 3 && Block[1] == 1)
              Result.LoopCount = Block[2] | (Block[3] << 8);
          }
          First = false;
          if (DGifGetExtensionNext(Gif.get(), &Block) == GIF_ERROR)
            Raise("damaged extension", Gif->Error);
        }
        break;
      }
      case TERMINATE_RECORD_TYPE:
        Done = true;
        break;
      default:
        break;
    }
  }
  if (Result.Frames.empty()) throw EGIFError("GIF error: file holds no image");
  // Some writers leave the logical screen at 0 x 0; the first frame then sets the size.
  if (Result.Width <= 0 || Result.Height <= 0) {
    Result.Width = Result.Frames[0].Left + Result.Frames[0].Image.Width;
    Result.Height = Result.Frames[0].Top + Result.Frames[0].Image.Height;
  }
  // Tested at four bytes per pixel, since TGIFComposer allocates its canvas as rpRGBA32 at this
  // size.
  if (!TRawImage::SizeAllowed(Result.Width, Result.Height, rpRGBA32))
    throw EGIFError("GIF error: image is too large");
  return Result;
}

// Keeps a reference, not a copy: Gif must outlive the composer and its frames must not change
// meanwhile.
TGIFComposer::TGIFComposer(const TGIFData& Gif) : FGif(Gif) {
  FCanvas.Allocate(Gif.Width, Gif.Height, rpRGBA32, "GIF error");
}

// Undoes the previous frame as its disposal asks, saves the canvas if this frame will need
// undoing, then draws. The result is the composer's own canvas, which the next call overwrites, so
// copy it to keep it.
const TRawImage& TGIFComposer::Next() {
  if (AtEnd()) throw EGIFError("GIF error: no more frames");
  const TGIFFrameData& F = FGif.Frames[FNext];
  // Clip the frame's rectangle to the logical screen.
  const int32_t X0 = std::max(F.Left, 0), Y0 = std::max(F.Top, 0);
  // Added in 64 bits so that the sum cannot overflow. A frame wholly off the screen gives X1 <= X0
  // or Y1 <= Y0, and the drawing loops do nothing.
  const int32_t X1 = std::min<int64_t>(int64_t(F.Left) + F.Image.Width, FCanvas.Width);
  const int32_t Y1 = std::min<int64_t>(int64_t(F.Top) + F.Image.Height, FCanvas.Height);
  if (FNext > 0) {
    const TGIFFrameData& Prev = FGif.Frames[FNext - 1];
    // The frame's area becomes transparent, not the colour of BackgroundIndex.
    if (FPendingDisposal == 2) {
      const int32_t PX0 = std::max(Prev.Left, 0), PY0 = std::max(Prev.Top, 0);
      const int32_t PX1 = std::min<int64_t>(int64_t(Prev.Left) + Prev.Image.Width, FCanvas.Width);
      const int32_t PY1 = std::min<int64_t>(int64_t(Prev.Top) + Prev.Image.Height, FCanvas.Height);
      for (int32_t y = PY0; y < PY1; ++y)
        if (PX1 > PX0) std::memset(FCanvas.Row(y) + 4 * size_t(PX0), 0, 4 * size_t(PX1 - PX0));
    } else if (FPendingDisposal == 3 && !FSaved.Empty()) {
      // FSaved was taken just before the previous frame was drawn, so copying it back removes that
      // frame.
      FCanvas.Pixels = FSaved.Pixels;
    }
  }
  // Must come after the previous frame's disposal and before any drawing; otherwise the saved
  // picture would hold pixels that should be gone.
  if (F.Disposal == 3) FSaved = FCanvas;
  const std::vector<uint32_t>& Pal = F.Image.Palette;
  for (int32_t y = Y0; y < Y1; ++y) {
    const uint8_t* S = F.Image.Row(y - F.Top);
    uint8_t* D = FCanvas.Row(y);
    for (int32_t x = X0; x < X1; ++x) {
      const uint8_t I = S[x - F.Left];
      // A transparent pixel leaves what earlier frames put there.
      if (int(I) == F.TransparentIndex) continue;
      // An index outside the palette is drawn as opaque black.
      const uint32_t C = I < Pal.size() ? Pal[I] : 0xFF000000u;
      uint8_t* P = D + 4 * size_t(x);
      P[0] = uint8_t(C >> 16);
      P[1] = uint8_t(C >> 8);
      P[2] = uint8_t(C);
      P[3] = 255;
    }
  }
  FPendingDisposal = F.Disposal;
  ++FNext;
  return FCanvas;
}

namespace {

struct TMemoryWriter {
  std::vector<uint8_t>* Out;
  bool Failed;
};

// The write callback for giflib. An exception must not pass through C code, so it is caught, noted
// in Failed and reported as zero bytes written.
extern "C" int WriteToMemory(GifFileType* Gif, const GifByteType* Buffer, int Count) {
  auto* W = static_cast<TMemoryWriter*>(Gif->UserData);
  try {
    W->Out->insert(W->Out->end(), Buffer, Buffer + Count);
  } catch (...) {
    W->Failed = true;
    return 0;
  }
  return Count;
}

// Used when an error leaves EncodeGIF early; the normal path closes the file itself to see the
// result.
struct TEGifCloser {
  void operator()(GifFileType* G) const {
    int Err = 0;
    EGifCloseFile(G, &Err);
  }
};

struct TMapDeleter {
  void operator()(ColorMapObject* M) const { GifFreeMapObject(M); }
};
using TMapPtr = std::unique_ptr<ColorMapObject, TMapDeleter>;

// GIF tables hold a power of two of entries, at least 2: 5 colours make a table of 8, the last
// three black. Alpha is dropped; transparency travels in the control block.
TMapPtr MakeMap(const std::vector<uint32_t>& Palette) {
  int Size = 2;
  while (Size < int(Palette.size())) Size *= 2;
  std::vector<GifColorType> Colors(size_t(Size), GifColorType{0, 0, 0});
  for (size_t i = 0; i < Palette.size(); ++i)
    Colors[i] =
        GifColorType{uint8_t(Palette[i] >> 16), uint8_t(Palette[i] >> 8), uint8_t(Palette[i])};
  TMapPtr M(GifMakeMapObject(Size, Colors.data()));
  if (!M) throw EGIFError("GIF error: out of memory");
  return M;
}

}  // namespace

std::vector<uint8_t> EncodeGIF(const TGIFData& G) {
  // Sizes are 16-bit fields in the file.
  if (G.Frames.empty() || G.Width <= 0 || G.Height <= 0 || G.Width > 65535 || G.Height > 65535)
    throw EGIFError("GIF error: nothing to write or image too large");
  std::vector<uint8_t> Out;
  // Out and Writer are declared before Gif because closing it, even after an error, can still call
  // WriteToMemory.
  TMemoryWriter Writer{&Out, false};
  int Err = 0;
  std::unique_ptr<GifFileType, TEGifCloser> Gif(EGifOpen(&Writer, WriteToMemory, &Err));
  if (!Gif) Raise("cannot start writing", Err);
  // The extensions below belong to GIF89a. The version goes out with the screen descriptor, so it
  // must be set before that.
  EGifSetGifVersion(Gif.get(), true);
  TMapPtr Global;
  if (!G.GlobalPalette.empty()) Global = MakeMap(G.GlobalPalette);
  if (EGifPutScreenDesc(Gif.get(), G.Width, G.Height, 8, G.BackgroundIndex, Global.get()) ==
      GIF_ERROR)
    Raise("cannot write the header", Gif->Error);
  // A single picture gets no loop block. The low 16 bits are written, low byte first: 300 becomes
  // 1, 44, 1.
  if (G.LoopCount >= 0 && G.Frames.size() > 1) {
    const uint8_t Loop[3] = {1, uint8_t(G.LoopCount & 0xFF), uint8_t((G.LoopCount >> 8) & 0xFF)};
    if (EGifPutExtensionLeader(Gif.get(), APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(Gif.get(), 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(Gif.get(), 3, Loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(Gif.get()) == GIF_ERROR)
      Raise("cannot write the loop count", Gif->Error);
  }
  for (const TGIFFrameData& F : G.Frames) {
    if (F.Image.Format != rpIndexed8 || F.Image.Empty() || F.Image.Palette.empty() ||
        F.Image.Palette.size() > 256 || F.Image.Width > 65535 || F.Image.Height > 65535)
      throw EGIFError("GIF error: a frame must be a palette image of at most 256 colours");
    // The block has to stand directly before its image, as a reader applies it to the next one. It
    // is left out when its values equal the defaults DecodeGIF assumes.
    if (F.TransparentIndex >= 0 || F.DelayCs > 0 || F.Disposal > 0) {
      GraphicsControlBlock Gcb{};
      Gcb.DisposalMode = F.Disposal;
      Gcb.DelayTime = F.DelayCs;
      Gcb.TransparentColor = F.TransparentIndex;
      GifByteType Ext[4];
      const size_t Len = EGifGCBToExtension(&Gcb, Ext);
      if (EGifPutExtension(Gif.get(), GRAPHICS_EXT_FUNC_CODE, int(Len), Ext) == GIF_ERROR)
        Raise("cannot write a frame's control block", Gif->Error);
    }
    // Each frame carries its own table, even when a global one was written.
    TMapPtr Local = MakeMap(F.Image.Palette);
    if (EGifPutImageDesc(Gif.get(), F.Left, F.Top, F.Image.Width, F.Image.Height, false,
                         Local.get()) == GIF_ERROR)
      Raise("cannot write a frame", Gif->Error);
    for (int32_t y = 0; y < F.Image.Height; ++y)
      if (EGifPutLine(Gif.get(), const_cast<uint8_t*>(F.Image.Row(y)), F.Image.Width) == GIF_ERROR)
        Raise("cannot write a frame", Gif->Error);
  }
  // Closing writes the trailer, so its result counts. It also frees the handle, hence the release
  // first: the closer would otherwise close it again.
  GifFileType* Raw = Gif.release();
  if (EGifCloseFile(Raw, &Err) == GIF_ERROR || Writer.Failed) Raise("cannot finish the file", Err);
  return Out;
}

}  // namespace vellumo::codecs
