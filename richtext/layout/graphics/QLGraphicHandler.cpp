/*
 * Turns picture data or a class name into a graphic object through two steps: the leading bytes
 * give a TQLGraphicType, and a table indexed by that type gives the class name the graphic
 * registry creates from. Loading from a stream runs both steps and then lets the new object read
 * the same bytes, which works because recognition puts the stream back. The table and the list of
 * HTML formats are the handler's only state; the constructor fills them and the setters may change
 * them later. Type questions mostly go by ClassName, while the metafile, bitmap and icon helpers
 * use dynamic_cast and give a neutral result for other graphics.
 */
#include "richtext/layout/graphics/QLGraphicHandler.h"

#include <algorithm>
#include <cstring>

#include "platform/codecs/CodecGraphics.h"
#include "platform/graphics/Canvas.h"
#include "platform/metafile/MetafileGraphic.h"

namespace vellumo::rtf {

namespace {

// Each byte is widened to uint32_t before its shift; a plain P[3] << 24 would be computed in
// signed int and could reach the sign bit. Reading by bytes also lets P be unaligned, as offsets
// inside a metafile record can be.
uint32_t LE32(const uint8_t* P) {
  return P[0] | (uint32_t{P[1]} << 8) | (uint32_t{P[2]} << 16) | (uint32_t{P[3]} << 24);
}
uint16_t LE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
void PutLE32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}

// Folds only A to Z, so the result does not depend on the locale. B must be zero-terminated.
bool SameTextAscii(const std::string& A, const char* B) {
  size_t n = std::strlen(B);
  if (A.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = A[i], b = B[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Minimum bytes of a packed bitmap's bits: rows padded to 4 bytes.
uint64_t DibBitsSize(const uint8_t* Header, uint32_t HeaderSize) {
  int64_t w, h;
  uint32_t bits, compression = 0;
  // The 12-byte header holds 16-bit width and height, the larger ones signed 32-bit fields. The
  // caller must have made sure that HeaderSize bytes are readable and that the size is 12 or at
  // least 40, since the fields read here reach up to byte 19.
  if (HeaderSize == 12) {
    w = LE16(Header + 4);
    h = LE16(Header + 6);
    bits = LE16(Header + 10);
  } else {
    w = static_cast<int32_t>(LE32(Header + 4));
    h = static_cast<int32_t>(LE32(Header + 8));
    bits = LE16(Header + 14);
    compression = LE32(Header + 16);
  }
  // The length of compressed bits does not follow from the dimensions, so 1 is returned: the
  // caller's comparison then only demands that the bits are not empty.
  if (compression == 1 || compression == 2 || compression == 4 || compression == 5) return 1;
  // UINT64_MAX is larger than any 32-bit byte count, so the caller rejects such a header. A
  // negative height is valid, meaning rows stored top-down, hence the absolute value below.
  if (w <= 0 || h == 0 || w > 65535 || std::llabs(h) > 65535) return UINT64_MAX;
  // Example: 5 pixels of 24 bits are 120 bits; (120 + 31) / 32 = 4 words, a stride of 16 bytes
  // where the pixels alone need 15.
  uint64_t stride = ((static_cast<uint64_t>(w) * bits + 31) / 32) * 4;
  return stride * static_cast<uint64_t>(std::llabs(h));
}

}  // namespace

// The classes are registered first so that the names in the table can be created. qlgtGIF and
// qlgtOther get no name: GIF data is recognised, but CreateGraphicByType gives null for it until
// SetDefaultGraphicClass names a class.
TQLGraphicHandler::TQLGraphicHandler() {
  RegisterCodecGraphics();
  RegisterMetafileGraphic();
  FDefaultGraphicClasses[qlgtBitmap] = "TBitmap";
  FDefaultGraphicClasses[qlgtIcon] = "TIcon";
  FDefaultGraphicClasses[qlgtMetafile] = "TMetafile";
  FDefaultGraphicClasses[qlgtJPEG] = "TJPEGImage";
  FDefaultGraphicClasses[qlgtPNG] = "TPngImage";
  FDefaultGraphicClasses[qlgtTIFF] = "TTIFFImage";
  FHTMLGraphicFormats.push_back("TPngImage");
}

// The language makes the first call construct the handler exactly once, even with several threads.
// Changes made through the reference are seen by all its users.
TQLGraphicHandler& QLGlobalGraphicHandler() {
  static TQLGraphicHandler handler;
  return handler;
}

TQLGraphicType TQLGraphicHandler::GetDataGraphicType(const uint8_t* B, size_t Size) {
  // The furthest test below reads the four bytes at offset 40, so 44 bytes are the least that can
  // be examined.
  if (!B || Size <= 43) return qlgtOther;
  if (B[0] == 0x42 && B[1] == 0x4D) return qlgtBitmap;
  if (B[0] == 0xFF && B[1] == 0xD8) return qlgtJPEG;
  if (B[0] == 0x49 && B[1] == 0x49) return LE16(B + 2) == 42 ? qlgtTIFF : qlgtOther;
  if (B[0] == 0x4D && B[1] == 0x4D) return (B[2] == 0 && B[3] == 0x2A) ? qlgtTIFF : qlgtOther;
  static const uint8_t png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(B, png, 8) == 0) return qlgtPNG;
  uint32_t first = LE32(B);
  // Either the key of a placeable metafile, or a first record of type 1 with the enhanced metafile
  // signature at offset 40.
  if (first == 0x9AC6CDD7u || (first == 1 && LE32(B + 40) == 0x464D4520u)) return qlgtMetafile;
  if (B[0] == 'G' && B[1] == 'I' && B[2] == 'F') return qlgtGIF;
  // The loosest test, a single 16-bit value at offset 2, comes last so that the more specific
  // signatures win.
  if (LE16(B + 2) == 1) return qlgtIcon;
  return qlgtOther;
}

TQLGraphicType TQLGraphicHandler::GetStreamGraphicType(TStream& Stream) {
  int64_t pos = Stream.GetPosition();
  if (Stream.GetSize() - pos < 44) return qlgtOther;
  // A memory stream is examined in place, without copying or moving its position.
  if (auto* mem = dynamic_cast<TMemoryStream*>(&Stream))
    return GetDataGraphicType(mem->Memory() + pos, static_cast<size_t>(mem->GetSize() - pos));
  uint8_t buf[44];
  int64_t n = Stream.Read(buf, 44);
  // Goes back by the count really read, not by 44, so a short read also restores the position; it
  // then gives qlgtOther through the size test.
  Stream.Seek(-n, soCurrent);
  return GetDataGraphicType(buf, static_cast<size_t>(n));
}

std::string TQLGraphicHandler::GetGraphicExt(const TGraphic& Graphic) const {
  return GraphicExtensionForClass(Graphic.ClassName());
}

TQLGraphicType TQLGraphicHandler::GetGraphicType(const TGraphic& Graphic) const {
  std::string name = Graphic.ClassName();
  if (name == "TBitmap") return qlgtBitmap;
  if (name == "TIcon") return qlgtIcon;
  if (name == "TMetafile") return qlgtMetafile;
  if (name == "TJPEGImage") return qlgtJPEG;
  // A class set as the PNG default with SetDefaultGraphicClass counts as PNG too, whatever its
  // name.
  if (name == "TPngImage" || name == FDefaultGraphicClasses[qlgtPNG]) return qlgtPNG;
  return qlgtOther;
}

std::string TQLGraphicHandler::GetGraphicClassByType(TQLGraphicType Type) const {
  // The enum's last value is 7 and the table has 8 entries, so this bound keeps a cast,
  // out-of-range type from indexing past it.
  return Type <= qlgtOther ? FDefaultGraphicClasses[Type] : std::string();
}

bool TQLGraphicHandler::IsTransparent(const TGraphic& Graphic) const {
  std::string name = Graphic.ClassName();
  if (name == "TBitmap") return Graphic.GetTransparent();
  if (name == "TJPEGImage" || name == "TTIFFImage") return false;
  // Classes not named above, custom ones included, are taken as transparent.
  return true;
}

bool TQLGraphicHandler::IsHTMLGraphic(const TGraphic& Graphic) const {
  TQLGraphicType t = GetGraphicType(Graphic);
  if (t == qlgtJPEG || t == qlgtPNG) return true;
  // Other types qualify only by a registered name, compared exactly, including case.
  return std::find(FHTMLGraphicFormats.begin(), FHTMLGraphicFormats.end(), Graphic.ClassName()) !=
         FHTMLGraphicFormats.end();
}

void TQLGraphicHandler::RegisterHTMLGraphicFormat(const std::string& ClassName) {
  if (std::find(FHTMLGraphicFormats.begin(), FHTMLGraphicFormats.end(), ClassName) ==
      FHTMLGraphicFormats.end())
    FHTMLGraphicFormats.push_back(ClassName);
}

std::string TQLGraphicHandler::GetGraphicClass(const std::string& ClassName) const {
  // The PNG class's name in older files.
  if (SameTextAscii(ClassName, "TPNGObject")) return "TPngImage";
  return IsGraphicClassRegistered(ClassName) ? ClassName : std::string();
}

void TQLGraphicHandler::SetDefaultGraphicClass(TQLGraphicType Type, const std::string& ClassName) {
  if (Type <= qlgtOther) FDefaultGraphicClasses[Type] = ClassName;
}

std::unique_ptr<TGraphic> TQLGraphicHandler::CreateGraphicByType(TQLGraphicType Type) const {
  if (Type > qlgtOther || FDefaultGraphicClasses[Type].empty()) return nullptr;
  return CreateGraphic(FDefaultGraphicClasses[Type]);
}

std::unique_ptr<TGraphic> TQLGraphicHandler::CreateGraphic(const std::string& ClassName) const {
  return CreateGraphicByClassName(ClassName);
}

std::unique_ptr<TGraphic> TQLGraphicHandler::LoadFromStream(TStream& Stream) const {
  try {
    // Recognition must leave the position unchanged, because the graphic's own LoadFromStream
    // below starts reading from it. After a failed load the position is not restored here.
    TQLGraphicType t = GetStreamGraphicType(Stream);
    if (t == qlgtOther) return nullptr;
    std::unique_ptr<TGraphic> g = CreateGraphicByType(t);
    if (!g) return nullptr;
    g->LoadFromStream(Stream);
    return g;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<TGraphic> TQLGraphicHandler::LoadFromFile(const std::string& FileName) const {
  try {
    TPicture picture;
    picture.LoadFromFile(FileName);
    // The graphic is taken out of the picture, which is destroyed on return, so the caller owns
    // it.
    std::unique_ptr<TGraphic> g = picture.TakeGraphic();
    if (g) AfterLoadMetafile(*g);
    return g;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<TGraphic> TQLGraphicHandler::Clone(const TGraphic* Graphic) const {
  return Graphic ? Graphic->Clone() : nullptr;
}

void TQLGraphicHandler::AfterLoadMetafile(TGraphic& Graphic) const {
  // A metafile that is not enhanced and has no units per inch gets 1440, one unit per twip; a
  // value already present is kept.
  if (auto* m = dynamic_cast<TMetafileGraphic*>(&Graphic))
    if (!m->Metafile.GetEnhanced() && m->Metafile.GetInch() == 0) m->Metafile.SetInch(1440);
}

void TQLGraphicHandler::GetMetafileMMSize(const TGraphic& Graphic, int32_t& Width,
                                          int32_t& Height) const {
  Width = Height = 0;
  if (auto* m = dynamic_cast<const TMetafileGraphic*>(&Graphic)) {
    Width = m->Metafile.GetMMWidth();
    Height = m->Metafile.GetMMHeight();
  }
}

bool TQLGraphicHandler::IsEnhancedMetafile(const TGraphic& Graphic) const {
  auto* m = dynamic_cast<const TMetafileGraphic*>(&Graphic);
  return m && m->Metafile.GetEnhanced();
}

void TQLGraphicHandler::SetMetafileEnhanced(TGraphic& Graphic, bool Enhanced) const {
  if (auto* m = dynamic_cast<TMetafileGraphic*>(&Graphic)) m->Metafile.SetEnhanced(Enhanced);
}

int TQLGraphicHandler::GetBitmapScanLineWidth(const TGraphic& Graphic) const {
  auto* b = dynamic_cast<const TBitmapGraphic*>(&Graphic);
  if (!b) return 0;
  if (b->Bitmap().GetHeight() < 2) return b->Bitmap().GetWidth();
  return b->Bitmap().BytesPerScanLine();
}

void TQLGraphicHandler::AssignToBitmap(const TGraphic& Graphic, TBitmap& Bitmap) const {
  try {
    Graphic.AssignTo(Bitmap);
  } catch (const std::exception&) {
    // Clamped to 1 so that a graphic reporting a zero size still yields a bitmap with a pixel to
    // fill.
    int w = std::max(1, Graphic.GetWidth()), h = std::max(1, Graphic.GetHeight());
    Bitmap.SetSize(w, h);
    Bitmap.Canvas().FillColorRect(Rect(0, 0, w, h), clWhite);
  }
}

std::unique_ptr<TBitmap> TQLGraphicHandler::ToBitmap(const TGraphic& Graphic) const {
  auto bmp = std::make_unique<TBitmap>();
  AssignToBitmap(Graphic, *bmp);
  return bmp;
}

std::unique_ptr<TGraphic> TQLGraphicHandler::ExtractBitmapFromMetafile(
    const TGraphic& Graphic) const {
  auto* m = dynamic_cast<const TMetafileGraphic*>(&Graphic);
  if (!m || !m->Metafile.GetEnhanced() || m->Metafile.Empty()) return nullptr;
  std::vector<uint8_t> file;
  bool failed = false;
  // The callback returns true to go on and false to stop. The reason for stopping is kept in
  // failed, and a non-empty file means that a bitmap record has been taken.
  m->Metafile.EnumRecords([&](const TEmfRecord& r) {
    switch (r.Type) {
      // State records that draw nothing: header, extents and origins, map and stretch
      // modes, colours, saved states, objects and fonts, palettes, comments, clipping,
      // transforms.
      case 1:
      case 9:
      case 10:
      case 11:
      case 12:
      case 13:
      case 14:
      case 16:
      case 17:
      case 18:
      case 19:
      case 20:
      case 21:
      case 22:
      case 24:
      case 25:
      case 30:
      case 33:
      case 34:
      case 35:
      case 36:
      case 37:
      case 38:
      case 39:
      case 40:
      case 48:
      case 70:
      case 82:
      case 75:
      case 76:
      case 98:
        return true;
      case 80:
      case 81: {
        // A second bitmap record disqualifies the metafile. The 68 bytes cover the offset and size
        // fields read next.
        if (!file.empty() || r.Size < 68) {
          failed = true;
          return false;
        }
        // Offsets count from the start of the record. They are added to the sizes in 64 bits
        // below, since in 32 bits 0xFFFFFFFF + 40 would wrap to 39 and pass the check.
        uint32_t offBmi = LE32(r.Data + 48), cbBmi = LE32(r.Data + 52);
        uint32_t offBits = LE32(r.Data + 56), cbBits = LE32(r.Data + 60);
        // The header and the bits must lie inside the record, and the bits must be as many
        // as the header says.
        if (cbBmi < 12 || uint64_t{offBmi} + cbBmi > r.Size ||
            uint64_t{offBits} + cbBits > r.Size) {
          failed = true;
          return false;
        }
        uint32_t headerSize = LE32(r.Data + offBmi);
        // The order matters: DibBitsSize reads header fields, so the header's size must be proven
        // first. Sizes from 13 to 39 fit neither layout it knows.
        if (headerSize < 12 || headerSize > cbBmi || (headerSize != 12 && headerSize < 40) ||
            DibBitsSize(r.Data + offBmi, headerSize) > cbBits) {
          failed = true;
          return false;
        }
        // Rebuilds a bitmap file in memory: a 14-byte file header, then the info header with its
        // colours, then the bits. The field at 10 tells where the bits start, for example 14 + 40
        // = 54 with no colour table.
        file.resize(14 + uint64_t{cbBmi} + cbBits);
        file[0] = 'B';
        file[1] = 'M';
        PutLE32(file.data() + 2, static_cast<uint32_t>(file.size()));
        PutLE32(file.data() + 10, 14 + cbBmi);
        std::memcpy(file.data() + 14, r.Data + offBmi, cbBmi);
        std::memcpy(file.data() + 14 + cbBmi, r.Data + offBits, cbBits);
        return true;
      }
      default:
        // Any other record might draw something, and the bitmap alone would then not be the whole
        // picture.
        failed = true;
        return false;
    }
  });
  if (failed || file.empty()) return nullptr;
  try {
    auto bmp = std::make_unique<TBitmapGraphic>();
    TMemoryStream stream(std::move(file));
    bmp->LoadFromStream(stream);
    return bmp;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<TGraphic> TQLGraphicHandler::IconToPng(const TGraphic& Graphic) const {
  auto* icon = dynamic_cast<const TIconGraphic*>(&Graphic);
  if (!icon || icon->Empty()) return nullptr;
  try {
    TBitmap bmp;
    icon->Image.AssignTo(bmp);  // pf32bit with straight alpha from the colour or mask
    auto png = std::make_unique<TPngGraphic>("TPngImage");
    bmp.SetPixelFormat(pf32bit);
    png->Image.AssignWithAlpha(bmp);
    return png;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace vellumo::rtf
