/*
 * Finds a picture's resolution and EXIF orientation by stepping through its headers.
 * ReadPictureLayout picks a reader by the leading signature; the JPEG reader walks its segments
 * with ForEachJPEGHeaderSegment and hands the EXIF block to ReadExif, while the PNG and BMP
 * readers read D directly. Each reader converts its unit to dots per inch and passes both values
 * through UsableResolution, so a result holds two values in range or two zeros. No state is kept
 * between calls.
 */
#include "platform/codecs/PictureLayout.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace vellumo::codecs {

namespace {

uint32_t Be32(const uint8_t* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}
uint32_t Le32(const uint8_t* P) {
  return uint32_t(P[3]) << 24 | uint32_t(P[2]) << 16 | uint32_t(P[1]) << 8 | P[0];
}

// The first image directory of an EXIF block (a small TIFF structure): orientation and
// resolution. Every offset is checked against the block.
void ReadExif(const uint8_t* D, size_t N, TPictureLayout& L, double& XRes, double& YRes,
              int& Unit) {
  // The 8 bytes are the TIFF header. They also keep N - 2 and N - 8 below from wrapping round.
  if (N < 8) return;
  const bool Little = D[0] == 'I' && D[1] == 'I';
  if (!Little && !(D[0] == 'M' && D[1] == 'M')) return;
  auto U16 = [&](size_t P) -> uint32_t {
    return Little ? uint32_t(D[P]) | uint32_t(D[P + 1]) << 8 : uint32_t(D[P]) << 8 | D[P + 1];
  };
  auto U32 = [&](size_t P) { return Little ? Le32(D + P) : Be32(D + P); };
  if (U16(2) != 42) return;
  const size_t Ifd = U32(4);
  if (Ifd > N - 2) return;
  const size_t Count = U16(Ifd);
  auto Rational = [&](size_t Entry) -> double {
    const size_t Type = U16(Entry + 2);
    // A SHORT sits in the first two bytes of the value field in either byte order, so U16 at 8
    // reads it both ways.
    if (Type == 3) return U16(Entry + 8);  // a SHORT, as some writers put it
    if (Type != 5) return 0;
    // A RATIONAL takes 8 bytes and the value field has 4, so the entry holds an offset, counted
    // from the start of the block as all offsets here are.
    const size_t Off = U32(Entry + 8);
    if (Off > N - 8) return 0;
    const uint32_t Num = U32(Off), Den = U32(Off + 4);
    return Den ? double(Num) / Den : 0;
  };
  for (size_t I = 0; I < Count; ++I) {
    // Two bytes of count, then entries of 12 bytes: tag at 0, type at 2, value or offset at 8.
    // With Ifd 8, entry 1 starts at 8 + 2 + 12 = 22 and needs N to be at least 34.
    const size_t E = Ifd + 2 + I * 12;
    // A count larger than the block ends the loop here; the entries already read still apply.
    if (E + 12 > N) break;
    switch (U16(E)) {
      case 0x0112:  // Orientation
        if (U16(E + 2) == 3) {
          const uint32_t O = U16(E + 8);
          if (O >= 1 && O <= 8) L.Orientation = int(O);
        }
        break;
      case 0x011A:  // XResolution
        XRes = Rational(E);
        break;
      case 0x011B:  // YResolution
        YRes = Rational(E);
        break;
      case 0x0128:  // ResolutionUnit
        if (U16(E + 2) == 3) Unit = int(U16(E + 8));
        break;
    }
  }
}

TPictureLayout ReadJPEG(const uint8_t* D, size_t N) {
  TPictureLayout L;
  double JfifX = 0, JfifY = 0, ExifX = 0, ExifY = 0;
  int ExifUnit = 2;  // inches unless the block says otherwise
  bool JfifSeen = false, ExifSeen = false;
  ForEachJPEGHeaderSegment(D, N, [&](uint8_t M, const uint8_t* S, size_t SL) {
    if (M == 0xE0 && SL >= 12 && std::memcmp(S, "JFIF\0", 5) == 0 && !JfifSeen) {
      JfifSeen = true;  // the first one counts
      const int Units = S[7];
      const double X = double(S[8] << 8 | S[9]), Y = double(S[10] << 8 | S[11]);
      // For example, 118 dots per centimetre become 118 * 2.54 = 299.72 per inch.
      const double F = Units == 1 ? 1.0 : Units == 2 ? 2.54 : 0.0;  // 0: an aspect ratio only
      JfifX = X * F;
      JfifY = Y * F;
    } else if (M == 0xE1 && SL >= 14 && std::memcmp(S, "Exif\0\0", 6) == 0 && !ExifSeen) {
      ExifSeen = true;
      // EXIF offsets count from the byte after the six-byte identifier, so ReadExif gets the block
      // from there. The length test above leaves it at least 8 bytes.
      ReadExif(S + 6, SL - 6, L, ExifX, ExifY, ExifUnit);
    }
    // The walk goes on after a match because the other of the two segments may still follow.
    return true;
  });
  const TPictureLayout Jfif = UsableResolution(JfifX, JfifY);
  const double F = ExifUnit == 2 ? 1.0 : ExifUnit == 3 ? 2.54 : 0.0;
  const TPictureLayout Exif = UsableResolution(ExifX * F, ExifY * F);
  // The two values are taken as a pair from one source, never one from each. Orientation is
  // already in L, put there by ReadExif, so only the resolution is copied.
  const TPictureLayout& R = Jfif.HasResolution() ? Jfif : Exif;
  L.XDPI = R.XDPI;
  L.YDPI = R.YDPI;
  return L;
}

TPictureLayout ReadPNG(const uint8_t* D, size_t N) {
  TPictureLayout L;
  size_t P = 8;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the 12.
  while (P + 12 <= N) {
    const uint32_t Len = Be32(D + P);
    // Compared by subtraction, which the loop condition keeps from going below 0; adding Len to P
    // could wrap where size_t has 32 bits.
    if (Len > N - P - 12) break;
    const uint8_t* T = D + P + 4;
    // pHYs has to come before the image data, so there is nothing to look for from here on.
    if (std::memcmp(T, "IDAT", 4) == 0 || std::memcmp(T, "IEND", 4) == 0) break;
    if (std::memcmp(T, "pHYs", 4) == 0 && Len >= 9) {
      const uint8_t* C = T + 4;
      if (C[8] == 1) {  // pixels per metre (0 would be an aspect ratio only)
        // 2835 pixels per metre give 2835 * 0.0254 = 72.009 dots per inch.
        const TPictureLayout R = UsableResolution(Be32(C) * 0.0254, Be32(C + 4) * 0.0254);
        L.XDPI = R.XDPI;
        L.YDPI = R.YDPI;
      }
      break;
    }
    P += 12 + size_t(Len);
  }
  return L;
}

TPictureLayout ReadBMP(const uint8_t* D, size_t N) {
  TPictureLayout L;
  // File header (14 bytes), then an info header of 40 bytes or more; the 12-byte core
  // header of old files has no resolution.
  if (N < 14 + 40) return L;
  const uint32_t HeaderSize = Le32(D + 14);
  if (HeaderSize < 40) return L;
  // The fields are signed. A negative or zero value falls below MinUsableDPI and so gives no
  // resolution.
  const int32_t X = int32_t(Le32(D + 14 + 24)), Y = int32_t(Le32(D + 14 + 28));
  const TPictureLayout R = UsableResolution(X * 0.0254, Y * 0.0254);
  L.XDPI = R.XDPI;
  L.YDPI = R.YDPI;
  return L;
}

}  // namespace

void ForEachJPEGHeaderSegment(
    const uint8_t* D, size_t N,
    const std::function<bool(uint8_t Marker, const uint8_t* Body, size_t Length)>& Visit) {
  if (D == nullptr || N < 4 || D[0] != 0xFF || D[1] != 0xD8) return;
  size_t P = 2;
  while (P + 4 <= N) {
    if (D[P] != 0xFF) return;
    const uint8_t M = D[P + 1];
    if (M == 0xFF) {  // fill byte
      ++P;
      continue;
    }
    // These markers stand alone, with no length field; reading one would take the next marker for
    // a length.
    if (M == 0xD8 || M == 0x01 || (M >= 0xD0 && M <= 0xD7)) {
      P += 2;
      continue;
    }
    if (M == 0xD9 || M == 0xDA) return;  // the headers end at the first scan
    const size_t Len = size_t(D[P + 2]) << 8 | D[P + 3];
    // The length counts its own two bytes but not the marker. A Len of 16 means 14 bytes of
    // contents and a step of 18 to the next marker.
    if (Len < 2 || Len > N - P - 2) return;
    if (!Visit(M, D + P + 4, Len - 2)) return;
    P += 2 + Len;
  }
}

TPictureLayout UsableResolution(double XDPI, double YDPI) {
  TPictureLayout L;
  // Both values must pass: 300 by 5 gives 0 by 0, because 5 is below MinUsableDPI.
  auto Ok = [](double V) { return std::isfinite(V) && V >= MinUsableDPI && V <= MaxUsableDPI; };
  if (Ok(XDPI) && Ok(YDPI)) {
    L.XDPI = XDPI;
    L.YDPI = YDPI;
  }
  return L;
}

TPictureLayout ReadPictureLayout(const uint8_t* D, size_t N) {
  if (D == nullptr) return {};
  if (N >= 4 && D[0] == 0xFF && D[1] == 0xD8) return ReadJPEG(D, N);
  // ReadPNG starts at byte 8 without looking at the signature itself, so this test has to come
  // first.
  if (N >= 8 && std::memcmp(D, "\x89PNG\r\n\x1A\n", 8) == 0) return ReadPNG(D, N);
  if (N >= 2 && D[0] == 'B' && D[1] == 'M') return ReadBMP(D, N);
  return {};
}

}  // namespace vellumo::codecs
