// Old-style metafiles for RTF pictures: a placeable header, the metafile header, the
// enhanced metafile in comment chunks, the frame's mapping and one stretched bitmap.
#include "richtext/model/writers/QLWmfWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Classes.h"

namespace vellumo::rtf {

namespace {

// Record functions.
constexpr uint16_t kMetaEof = 0x0000;
constexpr uint16_t kMetaSetMapMode = 0x0103;
constexpr uint16_t kMetaSetWindowOrg = 0x020B;
constexpr uint16_t kMetaSetWindowExt = 0x020C;
constexpr uint16_t kMetaEscape = 0x0626;
constexpr uint16_t kMetaStretchDib = 0x0F43;
// Escape function of a comment, and the comment that carries an enhanced metafile.
constexpr uint16_t kMfComment = 0x000F;
constexpr uint32_t kEmfCommentType = 1;
constexpr uint32_t kEmfCommentVersion = 0x00010000;
constexpr size_t kEmfCommentHead = 34;
// Bytes of the enhanced metafile per comment (a comment's byte count is 16-bit).
constexpr size_t kEmfChunk = 8192;
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint16_t kMmAnisotropic = 8;

class TWords {
 public:
  void U16(uint16_t V) {
    B.push_back(static_cast<uint8_t>(V & 0xFF));
    B.push_back(static_cast<uint8_t>(V >> 8));
  }
  void U32(uint32_t V) {
    U16(static_cast<uint16_t>(V & 0xFFFF));
    U16(static_cast<uint16_t>(V >> 16));
  }
  void Bytes(const uint8_t* P, size_t N) { B.insert(B.end(), P, P + N); }
  // Opens a record; End fills in its size in words (after padding it to a whole word).
  size_t Begin(uint16_t Function) {
    const size_t At = B.size();
    U32(0);
    U16(Function);
    return At;
  }
  void End(size_t At) {
    if (B.size() % 2) B.push_back(0);
    const uint32_t Words = static_cast<uint32_t>((B.size() - At) / 2);
    for (int k = 0; k < 4; ++k) B[At + k] = static_cast<uint8_t>((Words >> (8 * k)) & 0xFF);
    MaxRecord = std::max(MaxRecord, Words);
  }
  std::vector<uint8_t> B;
  uint32_t MaxRecord = 0;
};

void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
  B[At] = static_cast<uint8_t>(V & 0xFF);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}

void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  Put16(B, At, static_cast<uint16_t>(V & 0xFFFF));
  Put16(B, At + 2, static_cast<uint16_t>(V >> 16));
}

}  // namespace

std::vector<uint8_t> QLMakeWmf(const TQLWmfPicture& Picture) {
  const int32_t w = Picture.Width, h = Picture.Height;
  if (w < 1 || h < 1 || w > 32767 || h > 32767 || Picture.Inch < 1 || Picture.Inch > 32767)
    throw EInvalidGraphic("The picture does not fit an old-style metafile");
  const bool drawn = Picture.Drawing && !Picture.Drawing->Empty();
  if (drawn && Picture.Drawing->GetPixelFormat() != pf24bit)
    throw EInvalidGraphic("An old-style metafile's drawing must be a 24-bit bitmap");

  TWords m;
  // The metafile header: in memory, 9 words, version 3; size and largest record follow.
  m.U16(1);
  m.U16(9);
  m.U16(0x0300);
  m.U32(0);  // size in words
  m.U16(0);  // objects
  m.U32(0);  // largest record in words
  m.U16(0);

  // The enhanced metafile, in chunks; the first chunk's checksum is set at the end.
  size_t checksumAt = 0;
  const std::vector<uint8_t>& emf = Picture.Emf;
  const uint32_t chunks = static_cast<uint32_t>((emf.size() + kEmfChunk - 1) / kEmfChunk);
  for (size_t at = 0; at < emf.size(); at += kEmfChunk) {
    const size_t n = std::min(kEmfChunk, emf.size() - at);
    const size_t r = m.Begin(kMetaEscape);
    m.U16(kMfComment);
    m.U16(static_cast<uint16_t>(kEmfCommentHead + n));
    m.Bytes(reinterpret_cast<const uint8_t*>("WMFC"), 4);
    m.U32(kEmfCommentType);
    m.U32(kEmfCommentVersion);
    if (at == 0) checksumAt = m.B.size();
    m.U16(0);  // checksum
    m.U32(0);  // flags
    m.U32(chunks);
    m.U32(static_cast<uint32_t>(n));
    m.U32(static_cast<uint32_t>(emf.size() - at - n));  // bytes in the chunks after this one
    m.U32(static_cast<uint32_t>(emf.size()));
    m.Bytes(emf.data() + at, n);
    m.End(r);
  }

  size_t r;
  if (Picture.Anisotropic) {
    r = m.Begin(kMetaSetMapMode);
    m.U16(kMmAnisotropic);
    m.End(r);
  }
  r = m.Begin(kMetaSetWindowOrg);
  m.U16(0);  // y
  m.U16(0);  // x
  m.End(r);
  r = m.Begin(kMetaSetWindowExt);
  m.U16(static_cast<uint16_t>(h));
  m.U16(static_cast<uint16_t>(w));
  m.End(r);

  if (drawn) {
    // The bitmap as a device-independent bitmap: its BMP file without the file header.
    TBitmap& bitmap = const_cast<TBitmap&>(*Picture.Drawing);
    TMemoryStream bmp;
    bitmap.SaveToStream(bmp);
    if (bmp.GetSize() <= 14) throw EInvalidGraphic("The drawing could not be written");
    r = m.Begin(kMetaStretchDib);
    m.U32(kSrcCopy);
    m.U16(0);  // colours are RGB values
    m.U16(static_cast<uint16_t>(bitmap.GetHeight()));
    m.U16(static_cast<uint16_t>(bitmap.GetWidth()));
    m.U16(0);  // source y
    m.U16(0);  // source x
    m.U16(static_cast<uint16_t>(h));
    m.U16(static_cast<uint16_t>(w));
    m.U16(0);  // destination y
    m.U16(0);  // destination x
    m.Bytes(bmp.Memory() + 14, static_cast<size_t>(bmp.GetSize() - 14));
    m.End(r);
  }

  r = m.Begin(kMetaEof);
  m.End(r);
  Put32(m.B, 6, static_cast<uint32_t>(m.B.size() / 2));
  Put32(m.B, 12, m.MaxRecord);
  // The checksum of the enhanced metafile's comments makes the words of the whole metafile
  // add up to zero, which readers check before they trust the comments.
  if (checksumAt) {
    uint16_t sum = 0;
    for (size_t i = 0; i + 1 < m.B.size(); i += 2)
      sum = static_cast<uint16_t>(sum + (m.B[i] | (m.B[i + 1] << 8)));
    Put16(m.B, checksumAt, static_cast<uint16_t>(0x10000 - sum));
  }

  // The placeable header: key, no handle, the frame, units per inch, and the checksum of
  // its first ten words.
  std::vector<uint8_t> out(22, 0);
  Put32(out, 0, 0x9AC6CDD7);
  Put16(out, 10, static_cast<uint16_t>(w));
  Put16(out, 12, static_cast<uint16_t>(h));
  Put16(out, 14, static_cast<uint16_t>(Picture.Inch));
  uint16_t check = 0;
  for (size_t i = 0; i < 20; i += 2) check ^= static_cast<uint16_t>(out[i] | (out[i + 1] << 8));
  Put16(out, 20, check);
  out.insert(out.end(), m.B.begin(), m.B.end());
  return out;
}

void QLOpaqueBitmapOf(const TBitmap& Picture, TBitmap& Out) {
  if (Picture.GetPixelFormat() != pf32bit) {
    Out.Assign(Picture);
    Out.SetPixelFormat(pf24bit);
    return;
  }
  const int32_t w = Picture.GetWidth(), h = Picture.GetHeight();
  // A 32-bit bitmap whose fourth bytes are all zero carries no alpha: its pixels are opaque.
  bool alpha = false;
  for (int32_t y = 0; y < h && !alpha; ++y) {
    const uint8_t* s = Picture.ScanLine(y);
    for (int32_t x = 0; x < w && !alpha; ++x) alpha = s[4 * x + 3] != 0;
  }
  if (!alpha) {
    Out.Assign(Picture);
    Out.SetPixelFormat(pf24bit);
    return;
  }
  TBitmap result(w, h, pf24bit);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Picture.ScanLine(y);
    uint8_t* d = result.ScanLine(y);
    for (int32_t x = 0; x < w; ++x, s += 4, d += 3) {
      const int32_t a = s[3];
      for (int k = 0; k < 3; ++k)
        d[k] = static_cast<uint8_t>((s[k] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  Out.Assign(result);
}

}  // namespace vellumo::rtf
