// The HTML engine's GIF decoder: block reader, LZW decoder and frame strip.
#include "html/support/HtmlGif.h"

#include <algorithm>
#include <cstring>

namespace vellumo::html {

namespace {

// Turns GIF bytes into colour-index pictures and composes them into a strip of 24-bit cells.
// LoadFromBytes walks the blocks through TReader, joins the data sub-blocks of an image and has
// TLzw decode them into its Pixels; extensions wait in FPending until the next image takes them.
// GetStripBitmap then looks those indices up in the colour tables, so a load has to come first.
// Errors go through GifError, which records the number and text in two file-wide variables before
// it throws; LoadFromBytes catches some of them to keep the images already decoded.
const char* const ErrorTexts[] = {"no error",
                                  "Invalid GIF Signature Code",
                                  "No Local or Global Color Table for Image",
                                  "Unknown Graphics Extension Type",
                                  "Unknown Graphics Operation Code",
                                  "Invalid Extension Block Size",
                                  "[special message]",
                                  "Invalid Extension Block Terminator",
                                  "Invalid Integer Size",
                                  "No GIF Terminator Found",
                                  "Extension Block Out-Of-Order With Image Data",
                                  "Invalid Image Descriptor Index",
                                  "Invalid LZW Code Size",
                                  "Invalid LZW Data Format",
                                  "LZW Code Overflow",
                                  "Value Out Of Range",
                                  "NIL Pointer assigned",
                                  "Invalid Color Table Size",
                                  "No Image Description",
                                  "Invalid Bitmap Image",
                                  "Invalid Color Table Index",
                                  "Invalid Interlace Pass",
                                  "Invalid Bitmap",
                                  "Too Many Colors In Bitmap",
                                  "Unexpected end of file",
                                  "Animated GIF too large",
                                  "Zero width or height",
                                  "next message"};

// One pair for all TGif objects, not one per object: the next load on any of them resets it, so
// read it before loading again.
int32_t LastNumber = 0;
std::string LastText;

[[noreturn]] void GifError(int32_t Number, const std::string& Special = "") {
  LastNumber = Number;
  // Special replaces only the wording; the number stays as passed, so callers can still test it.
  LastText = "TGif: " + (Special.empty() ? std::string(GifErrorText(Number)) : Special);
  throw EInvalidGraphicOperation(Number, LastText);
}

// The input in memory with a read position. Header fields past the end raise "Unexpected
// end of file"; the block label and LZW bytes read 0 there (the callers ask for that).
struct TReader {
  const uint8_t* Data;
  size_t Size, Pos = 0;
  bool AtEnd() const { return Pos >= Size; }
  uint8_t Byte() {
    if (Pos >= Size) GifError(24);
    return Data[Pos++];
  }
  // Lets a file without a trailer end normally: past the end the label reads as 0, which the load
  // loop takes as the end of the picture.
  uint8_t ByteOr0() { return Pos < Size ? Data[Pos++] : 0; }
  int32_t Word() {
    // The low byte is read in its own statement because the operands of | have no fixed evaluation
    // order. Bytes 2C 01 give 0x012C, which is 300.
    int32_t Lo = Byte();
    return Lo | (int32_t(Byte()) << 8);
  }
  // Data sub-blocks: a length byte, 0 ends. Append (when given) receives the bytes.
  void SubBlocks(std::vector<uint8_t>* Append, std::vector<uint8_t>* First = nullptr) {
    bool IsFirst = true;
    for (uint8_t L = Byte(); L != 0; L = Byte()) {
      // The subtraction cannot wrap, since Byte() has just left Pos at or below Size. Checking
      // before the copy keeps Data + Pos + L inside the input.
      if (Size - Pos < L) GifError(24);
      if (Append) Append->insert(Append->end(), Data + Pos, Data + Pos + L);
      if (First && IsFirst) First->assign(Data + Pos, Data + Pos + L);
      IsFirst = false;
      Pos += L;
    }
  }
};

void ReadColorTable(TReader& R, int32_t N, std::vector<TGif::TColorTable>& Tables) {
  TGif::TColorTable T;
  T.Size = N;
  for (int32_t I = 0; I < N; ++I) {
    uint32_t Red = R.Byte(), Green = R.Byte(), Blue = R.Byte();
    T.Colors[size_t(I)] = Red | (Green << 8) | (Blue << 16);
  }
  Tables.push_back(T);
}

// LZW decoding of one image into its pixel list. Returns the number of pixels written.
// Raises 12 (code width above 12 bits) and 13 (a code beyond the table); the pixels
// decoded until then stay.
class TLzw {
 public:
  // Written is held by reference so that the count survives an error thrown out of Decode; the
  // caller uses it to decide whether the image is kept.
  TLzw(TGif::TImageDescriptor& ID, const std::vector<uint8_t>& Stream, size_t& Written)
      : FID(ID), FData(Stream), FWritten(Written) {}

  void Decode() {
    // Codes start one bit wider than LZWSize. With LZWSize 8 they have 9 bits, 256 is the clear
    // code, 257 the end code and 258 the first free slot.
    FCurSize = FID.LZWSize + 1;
    // LZWSize is a raw byte from the file; the limit keeps the shift in range until ReadCode
    // rejects a width above 12.
    FClearCode = 1 << std::min(FID.LZWSize, 12);
    FEndCode = FClearCode + 1;
    FHighCode = FClearCode - 1;
    FCurSlot = FTopSlot = 0;
    int32_t C = ReadCode();
    int32_t Old = C;
    while (C != FEndCode) {
      if (C == FClearCode) {
        FCurSize = FID.LZWSize + 1;
        FCurSlot = FEndCode + 1;
        FTopSlot = 1 << FCurSize;
        while (C == FClearCode) C = ReadCode();
        if (C == FEndCode) GifError(13);
        // With clear and end codes ruled out, a code below FCurSlot is a plain colour index here.
        // It is pushed directly and adds no table entry, because there is no previous string to
        // extend yet.
        if (C >= FCurSlot) C = 0;
        Push(uint8_t(C));
        Old = C;
      } else if (C < FCurSlot) {
        const int32_t First = Unwind(C);
        // The new entry is the previous string plus the first byte of this one. Once 4096 slots
        // are filled nothing more is added, and codes go on using the full table until a clear
        // code.
        if (FCurSlot < 4096 && FCurSlot <= FTopSlot) Add(Old, uint8_t(First));
        Old = C;
        Widen();
      } else if (C == FCurSlot) {
        // The code names the entry about to be made: the previous string plus its own first byte.
        // Add must therefore run before Unwind. With LZWSize 2, codes 4, 1, 6 clear the table,
        // give pixel 1, then store slot 6 as (1, 1) and give 1, 1.
        int32_t Root = Old;
        for (int Guard = 0; Root > FHighCode && Guard < 4096; ++Guard) Root = FPrefix[size_t(Root)];
        if (FCurSlot < 4096 && FCurSlot <= FTopSlot) Add(Old, uint8_t(Root));
        Widen();
        Unwind(C);
        Old = C;
      } else {
        GifError(13);
      }
      while (FSP > 0) Pixel(FStack[size_t(--FSP)]);
      if (FPos >= FData.size()) break;  // the data are finished
      C = ReadCode();
    }
  }

 private:
  TGif::TImageDescriptor& FID;
  const std::vector<uint8_t>& FData;
  size_t& FWritten;
  size_t FPos = 0;
  std::array<uint16_t, 4096> FPrefix{};
  std::array<uint8_t, 4096> FSuffix{};
  std::array<uint8_t, 4097> FStack{};
  int32_t FSP = 0;
  int32_t FClearCode = 0, FEndCode = 0, FHighCode = 0, FCurSize = 0, FCurSlot = 0, FTopSlot = 0;
  uint32_t FBitString = 0;
  int32_t FBits = 0;
  int32_t FCurX = 0, FCurY = 0, FPass = 1;

  int32_t ReadCode() {
    // Widen stops at 12 bits, so this is raised only by an LZWSize of 12 or more, at the very
    // first code.
    if (FCurSize > 12) GifError(12);
    while (FBits < FCurSize) {
      // Past the end of the data zero bits fill up a code that was cut short.
      const uint32_t B = FPos < FData.size() ? FData[FPos] : 0;
      ++FPos;
      // Codes are packed from the lowest bit up. At width 9, bytes 00 01 give code 256 and leave 7
      // bits for the next one. At most 19 bits are held, so 32 are enough.
      FBitString |= B << FBits;
      FBits += 8;
    }
    const int32_t Code = int32_t(FBitString & ((1u << FCurSize) - 1));
    FBitString >>= FCurSize;
    FBits -= FCurSize;
    return Code;
  }
  // Pushes the string of code C (last byte first); returns its first byte.
  int32_t Unwind(int32_t C) {
    // Follows the prefixes from the last byte to the first; Decode pops the stack, which restores
    // the order. Stopping at 4096 leaves the one remaining place for the root byte.
    while (C > FHighCode && FSP < 4096) {
      FStack[size_t(FSP++)] = FSuffix[size_t(C)];
      C = FPrefix[size_t(C)];
    }
    Push(uint8_t(C));
    return C;
  }
  void Push(uint8_t B) {
    if (FSP < int32_t(FStack.size())) FStack[size_t(FSP++)] = B;
  }
  void Add(int32_t Prefix, uint8_t Suffix) {
    FPrefix[size_t(FCurSlot)] = uint16_t(Prefix);
    FSuffix[size_t(FCurSlot)] = Suffix;
    ++FCurSlot;
  }
  void Widen() {
    // Runs after each Add, so the width changes before the next code is read: at 9 bits, filling
    // slot 511 moves FCurSlot to 512 and the next code has 10 bits.
    if (FCurSlot >= FTopSlot && FCurSize < 12) {
      FTopSlot <<= 1;
      ++FCurSize;
    }
  }
  void Pixel(uint8_t B) {
    const int32_t W = FID.Width, H = FID.Height;
    // Surplus pixels below the last row are dropped and not counted, so overlong data cannot write
    // outside Pixels.
    if (FCurY < H && FCurX < W) {
      FID.Pixels[size_t(FCurY) * size_t(W) + size_t(FCurX)] = B;
      ++FWritten;
    }
    if (++FCurX < W) return;
    FCurX = 0;
    if (!FID.Interlaced) {
      ++FCurY;
      return;
    }
    // Indexed by FPass, 1 to 4; entry 0 is a filler. For a height of 10 the rows come as 0, 8,
    // then 4, then 2, 6, then 1, 3, 5, 7, 9.
    static const int32_t Step[5] = {0, 8, 8, 4, 2}, Start[5] = {0, 0, 4, 2, 1};
    FCurY += Step[FPass];
    // A pass run past the bottom starts the next one (after pass 4, pass 1 again).
    for (int Guard = 0; FCurY >= H && Guard < 5; ++Guard) {
      // Several passes may be skipped at once: with a height of 1, passes 2, 3 and 4 all start
      // below the image and the loop returns to row 0.
      FPass = FPass == 4 ? 1 : FPass + 1;
      FCurY = Start[FPass];
    }
  }
};

}  // namespace

const char* GifErrorText(int32_t Number) {
  return Number >= 0 && Number < int32_t(std::size(ErrorTexts)) ? ErrorTexts[Number] : "";
}
int32_t GifLastErrorNumber() { return LastNumber; }
const std::string& GifLastErrorText() { return LastText; }

TGif::TGif() = default;
TGif::~TGif() = default;

// Every load starts with this, so a failed load does not leave the previous picture behind. The
// last error is not touched.
void TGif::FreeImage() {
  FSignature = "------";
  FWidth = FHeight = 0;
  FGlobalColorValid = false;
  FGlobalColorTable = -1;
  FColorTables.clear();
  FImages.clear();
  FPending.clear();
  FLoopCount = -1;
}

void TGif::LoadFromStream(TStream& Source) {
  const int64_t N = Source.GetSize();
  std::vector<uint8_t> Bytes(size_t(std::max<int64_t>(N, 0)));
  Source.SetPosition(0);
  // An empty stream is passed on with size 0 and ends as error 1, the signature error.
  if (!Bytes.empty()) Source.ReadBuffer(Bytes.data(), int64_t(Bytes.size()));
  LoadFromBytes(Bytes.data(), Bytes.size());
}

void TGif::LoadFromBytes(const uint8_t* Data, size_t Size) {
  FreeImage();
  LastNumber = 0;
  LastText.clear();
  TReader R{Data, Size};
  // Signature, in any letter case.
  std::string Sig;
  // Reading 0 past the end makes input shorter than six bytes fail as a bad signature rather than
  // as an unexpected end of file.
  for (int I = 0; I < 6; ++I) Sig += char(std::toupper(R.ByteOr0()));
  if (Sig != "GIF87A" && Sig != "GIF89A") GifError(1);
  FSignature = Sig;
  // Logical screen.
  FWidth = R.Word();
  FHeight = R.Word();
  const uint8_t Packed = R.Byte();
  R.Byte();  // background index
  R.Byte();  // aspect ratio
  FGlobalColorValid = (Packed & 0x80) != 0;
  if (FGlobalColorValid) {
    // The low three bits give the table size: 0xF7 has the flag set and 2 << 7, or 256, colours.
    // Errors up to here are outside the try block and go straight to the caller.
    ReadColorTable(R, 2 << (Packed & 7), FColorTables);
    FGlobalColorTable = int32_t(FColorTables.size()) - 1;
  }
  // Pixels each image's decoding produced (an image that produced none is not kept).
  std::vector<size_t> Produced;
  try {
    for (bool Done = false; !Done;) {
      const uint8_t Label = R.ByteOr0();
      if (Label == 0 || Label == 0x3B) {
        Done = true;
      } else if (Label == 0x2C) {
        FImages.emplace_back();
        // Produced runs parallel to FImages; the two must grow and shrink together.
        Produced.push_back(0);
        TImageDescriptor& ID = FImages.back();
        ID.Extensions = std::move(FPending);
        // A moved-from vector has no guaranteed content, so it is cleared before the next
        // extensions are collected.
        FPending.clear();
        ID.Left = R.Word();
        ID.Top = R.Word();
        ID.Width = R.Word();
        // Only the height is limited to the logical screen; the width stays as read, and the strip
        // loop cuts it at the cell edge.
        ID.Height = std::min(R.Word(), FHeight);
        const uint8_t P = R.Byte();
        ID.LocalColorValid = (P & 0x80) != 0;
        ID.Interlaced = (P & 0x40) != 0;
        ID.Sorted = (P & 0x20) != 0;
        if (ID.LocalColorValid) {
          ReadColorTable(R, 2 << (P & 7), FColorTables);
          ID.LocalColorTable = int32_t(FColorTables.size()) - 1;
        } else {
          ID.LocalColorTable = FGlobalColorTable;
        }
        // From here on LocalColorTable is a valid index, which GetStripBitmap relies on without
        // checking.
        if (ID.LocalColorTable < 0) GifError(2);
        ID.LZWSize = R.Byte();
        std::vector<uint8_t> Stream;
        R.SubBlocks(&Stream);
        if (int64_t(ID.Width) * ID.Height == 0) GifError(26);
        // This is the point where the image becomes usable: a later error no longer makes the load
        // fail on its account, and pixels not reached keep index 0.
        ID.Pixels.assign(size_t(ID.Width) * size_t(ID.Height), 0);
        TLzw(ID, Stream, Produced.back()).Decode();
      } else if (Label == 0x21) {
        FPending.emplace_back();
        TExtension& E = FPending.back();
        E.Label = R.Byte();
        switch (E.Label) {
          case 0xF9: {
            if (R.Byte() != 4) GifError(5);
            const uint8_t P = R.Byte();
            // For a packed byte of 0x09 this gives disposal 2, no user input and a transparent
            // colour.
            E.Disposal = (P >> 2) & 7;
            E.UserInput = (P & 2) != 0;
            E.TransparentFlag = (P & 1) != 0;
            E.Delay = uint16_t(R.Word());
            E.TransparentIndex = R.Byte();
            if (R.Byte() != 0) GifError(7);
            break;
          }
          case 0xFE:
            R.SubBlocks(nullptr);
            break;
          case 0x01: {
            if (R.Byte() != 12) GifError(5);
            for (int I = 0; I < 12; ++I) R.Byte();
            R.SubBlocks(nullptr);
            break;
          }
          case 0xFF: {
            const uint8_t BlockSize = R.Byte();
            std::string Id;
            if (BlockSize == 11) {
              for (int I = 0; I < 11; ++I) Id += char(R.Byte());
            } else {
              for (int I = 0; I < BlockSize; ++I) R.Byte();
            }
            std::vector<uint8_t> First;
            R.SubBlocks(nullptr, &First);
            // The loop count is the second and third byte of the first sub-block, low byte first:
            // 01 05 00 gives 5. Only the first eight identifier characters are compared, and a
            // later block of this kind overrides an earlier one.
            if (BlockSize == 11 && Id.compare(0, 8, "NETSCAPE") == 0 && First.size() == 3)
              FLoopCount = First[1] | (int32_t(First[2]) << 8);
            break;
          }
          default: {
            static const char Hex[] = "0123456789ABCDEF";
            // The label is added as two hex digits, so 0xAB ends the message with "00AB".
            std::string S = "unknown extension: 00";
            S += Hex[E.Label >> 4];
            S += Hex[E.Label & 15];
            GifError(6, S);
          }
        }
      } else {
        GifError(4);
      }
    }
  } catch (const EInvalidGraphicOperation&) {
    // An image that failed before its pixels existed, or whose decoding gave none, is not
    // usable: it is dropped, and the load fails when it is the one that failed before its
    // pixels existed or nothing usable is left. Otherwise reading ends quietly and keeps
    // the images read.
    const bool Broken = !FImages.empty() && FImages.back().Pixels.empty();
    if (!FImages.empty() && (Broken || Produced.back() == 0)) {
      FImages.pop_back();
      Produced.pop_back();
    }
    // Images read before the broken one stay in FImages even when the error is passed on. When it
    // is not, the load returns normally, but the last error number still tells that reading
    // stopped early.
    if (Broken || FImages.empty()) {
      FPending.clear();
      throw;
    }
  }
  // Extensions after the last image belong to none and are discarded.
  FPending.clear();
  if (FImages.empty()) GifError(18);
}

bool TGif::Transparent() const {
  // The first graphic control of each image decides, as in GraphicControl; further ones are
  // ignored.
  for (const TImageDescriptor& ID : FImages)
    for (const TExtension& E : ID.Extensions)
      if (E.Label == 0xF9) {
        if (E.TransparentFlag) return true;
        break;
      }
  return false;
}

const TGif::TImageDescriptor& TGif::ImageDescriptorAt(int32_t I) const {
  // Every per-image getter passes through this check, so a bad index also replaces the recorded
  // last error.
  if (I < 0 || I >= ImageCount()) GifError(15);
  return FImages[size_t(I)];
}

namespace {
const TGif::TExtension* GraphicControl(const TGif::TImageDescriptor& ID) {
  for (const TGif::TExtension& E : ID.Extensions)
    if (E.Label == 0xF9) return &E;
  return nullptr;
}
}  // namespace

int32_t TGif::ImageDelay(int32_t I) const {
  const TExtension* E = GraphicControl(ImageDescriptorAt(I));
  return E && E->Delay > 0 ? E->Delay : 1;
}

int32_t TGif::ImageDisposal(int32_t I) const {
  const TExtension* E = GraphicControl(ImageDescriptorAt(I));
  // Keeps two bits of the three-bit field, so the result is 0 to 3.
  return E ? E->Disposal & 3 : 0;
}

int32_t TGif::ImageTransparentIndex(int32_t I) const {
  const TExtension* E = GraphicControl(ImageDescriptorAt(I));
  return E && E->TransparentFlag ? E->TransparentIndex : -1;
}

std::unique_ptr<TBitmap> TGif::GetStripBitmap(std::unique_ptr<TBitmap>& Mask, int32_t Frames) const {
  // Cleared first, so the caller holds no old mask after an error or for an opaque strip.
  Mask.reset();
  const int64_t W = FWidth, H = FHeight,
                N = Frames >= 0 ? std::min<int64_t>(Frames, ImageCount()) : ImageCount();
  bool Trans = false;
  // Only the frames in the strip count: a still picture may have no mask although Transparent() is
  // true for the whole GIF.
  for (int64_t I = 0; I < N && !Trans; ++I) Trans = ImageTransparentIndex(int32_t(I)) >= 0;
  // Rows are padded to a multiple of four bytes: 3 cells of width 10 need 90 bytes, so 92.
  const int64_t RowSize = (3 * W * N + 3) / 4 * 4;
  const int64_t Total = RowSize * H + 54;
  // Tested in 64 bits before anything is allocated; it also ensures that W * N fits the int casts
  // below.
  if (Total > (Trans ? 100'000'000 : 200'000'000)) GifError(25);
  if (W <= 0 || H <= 0 || N <= 0) GifError(26);
  auto Strip = std::make_unique<TBitmap>(int(W * N), int(H), pf24bit);
  for (int Y = 0; Y < int(H); ++Y) std::memset(Strip->ScanLine(Y), 0, size_t(W * N) * 3);
  // The mask as bytes, 255 transparent, 0 opaque; made into a bitmap at the end.
  std::vector<uint8_t> M;
  if (Trans) M.assign(size_t(W * N * H), 255);
  for (int64_t I = 0; I < N; ++I) {
    const TImageDescriptor& ID = FImages[size_t(I)];
    const TColorTable& CT = FColorTables[size_t(ID.LocalColorTable)];
    const int32_t T = ImageTransparentIndex(int32_t(I));
    const int64_t Cell = I * W;
    // A frame starting below the screen gets 0 rows and leaves the carried-over picture as it is.
    const int64_t Rows = std::max<int64_t>(0, std::min<int64_t>(ID.Height, H - ID.Top));
    for (int64_t K = 0; K < Rows; ++K) {
      const int64_t SY = ID.Top + K;
      uint8_t* Line = Strip->ScanLine(int(SY));
      for (int64_t X = 0; X < ID.Width; ++X) {
        const int64_t SX = ID.Left + X;
        if (SX >= W) break;
        const uint8_t Index = ID.Pixels[size_t(K * ID.Width + X)];
        uint8_t* Px = Line + (Cell + SX) * 3;
        // T is -1 without a transparent colour and then matches no index. In later frames a
        // transparent pixel is skipped, so the copy of the previous cell shows through.
        if (int32_t(Index) == T) {
          if (I == 0) {
            Px[0] = Px[1] = Px[2] = 0;
            if (Trans) M[size_t(SY * W * N + Cell + SX)] = 255;
          }
          continue;
        }
        // Colours past the table's size read as black.
        const uint32_t C = Index < CT.Size ? CT.Colors[Index] : 0;
        // The bitmap stores blue, green, red, while Colors has red in the lowest byte: 0x0000FF is
        // written as 0, 0, 255.
        Px[0] = uint8_t(C >> 16);
        Px[1] = uint8_t(C >> 8);
        Px[2] = uint8_t(C);
        if (Trans) M[size_t(SY * W * N + Cell + SX)] = 0;
      }
    }
    if (I + 1 < N) {
      // The next frame starts from this picture.
      for (int64_t Y = 0; Y < H; ++Y) {
        uint8_t* Line = Strip->ScanLine(int(Y));
        // Frames must be composed in order, since each cell is filled from the finished one to its
        // left. The two ranges are adjacent and do not overlap.
        std::memcpy(Line + (Cell + W) * 3, Line + Cell * 3, size_t(W) * 3);
        if (Trans) std::memcpy(&M[size_t(Y * W * N + Cell + W)], &M[size_t(Y * W * N + Cell)], size_t(W));
      }
      // Must follow the copy, which would otherwise overwrite the cleared mask. Only the mask
      // changes in this frame's rectangle; opaque pixels of the next frame set it back to 0.
      const int32_t D = ImageDisposal(int32_t(I));
      if (Trans && (D == 2 || D == 3))
        for (int64_t K = 0; K < Rows; ++K)
          for (int64_t X = ID.Left; X < std::min<int64_t>(W, int64_t(ID.Left) + ID.Width); ++X)
            M[size_t((ID.Top + K) * W * N + Cell + W + X)] = 255;
    }
  }
  if (Trans) {
    Mask = std::make_unique<TBitmap>(int(W * N), int(H), pf24bit);
    for (int64_t Y = 0; Y < H; ++Y) {
      uint8_t* Line = Mask->ScanLine(int(Y));
      // Each mask byte fills all three channels, giving pure white or black.
      for (int64_t X = 0; X < W * N; ++X) std::memset(Line + X * 3, M[size_t(Y * W * N + X)], 3);
    }
  }
  return Strip;
}

}  // namespace vellumo::html
