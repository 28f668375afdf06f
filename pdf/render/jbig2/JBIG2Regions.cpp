/*
 * Decodes the bitmaps of JBIG2 segments: generic, refinement, text and halftone regions, and the
 * symbol and pattern dictionaries they draw from. Init of a segment class parses the header and
 * notes where the coded data begins; its getter decodes on the first call and keeps the result.
 * Segments reach the ones they refer to through those getters, so decoding recurses, with a
 * nesting guard held at each level. The free JBIG2Decode functions do the pixel work for regions
 * and dictionaries alike. Decoder, contexts and reader advance with each value, so the order of
 * reads is part of the format.
 */
#include "pdf/render/jbig2/JBIG2Regions.h"

#include <algorithm>
#include <cstring>

namespace vellumo {

namespace {

// Smallest n with 2^n >= AValue, which is the number of bits that can index AValue items: 5 gives
// 3, 4 gives 2. Both 0 and 1 give 0, so callers that need at least one bit must raise the result
// themselves.
int CeilLog2(int64_t AValue) {
  int n = 0;
  while ((int64_t(1) << n) < AValue) ++n;
  return n;
}

// Reads a header field, raising when the segment ends inside its own header.
int64_t Need(int64_t AValue) {
  // The stream readers signal the end of the data with a negative value, so fields have to be
  // wrapped before any masking or narrowing hides the sign.
  if (AValue < 0) throw TkvJBIG2DataEnd("JBIG2 segment is truncated");
  return AValue;
}

// Reads a two's complement byte, as adaptive pixel offsets are stored: 0xFD becomes -3. Need runs
// on the wide value first, because after the cast an end-of-data result would look like a valid
// offset.
int SignedByte(TkvIOStream& AStream) {
  return static_cast<int8_t>(static_cast<uint8_t>(Need(AStream.ReadByte())));
}

// Narrowing through uint32_t reinterprets the top bit as the sign, so 0xFFFFFFFF becomes -1, while
// a failed read is still caught by Need beforehand.
int64_t SignedInt32(TkvIOStream& AStream) {
  return static_cast<int32_t>(static_cast<uint32_t>(Need(AStream.ReadInt32())));
}

// Pixel Ax of a packed row, most significant bit first, so pixel 0 is bit 7 of byte 0. A null row
// (above the bitmap) and columns outside the width read as 0, which lets the context windows start
// and end beyond the edges.
inline uint32_t RowBit(const uint8_t* ARow, int AWidth, int Ax) {
  return (ARow != nullptr && Ax >= 0 && Ax < AWidth) ? (ARow[Ax >> 3] >> (7 - (Ax & 7))) & 1u : 0u;
}

// Decodes one generic region, optionally skipping the pixels set in ASkip (they stay 0).
std::unique_ptr<TkvImageBitmap> DecodeGenericImpl(const TkvGenericParams& P,
                                                  TkvArithmeticDecoder& D, TkvCX& CX,
                                                  const TkvImageBitmap* ASkip) {
  // Template indexes the constant tables below, so it is checked before any of them is used.
  if (P.Template < 0 || P.Template > 3)
    throw TkvJBIG2Exception("JBIG2 generic template out of range");
  // Template 0 builds 16-bit contexts, so 65536 entries cover each index DecodeCtx can be given;
  // the other templates use fewer bits.
  if (CX.GetSize() < 65536) throw TkvJBIG2Exception("JBIG2 generic context set too small");
  // Pixels are only ever ORed in below, so the decoding relies on the new bitmap starting out as
  // all 0.
  auto bm = std::make_unique<TkvImageBitmap>(P.Width, P.Height);
  const int w = bm->GetWidth(), h = bm->GetHeight(), stride = bm->GetRowStride();
  // Each adaptive pixel's nominal place and the context bit of that place. The extended
  // template covers the same sixteen pixels as template 0, twelve of them adaptive: at their
  // nominal places its context is template 0's, and each adaptive pixel moved elsewhere
  // takes the bit of its nominal place.
  static constexpr int nominalX[4][4] = {{3, -3, 2, -2}, {3, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
  static constexpr int nominalY[4][4] = {
      {-1, -1, -2, -2}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}};
  static constexpr int atBit[4][4] = {{4, 10, 11, 15}, {3, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}};
  // Bit positions follow the context layout built in the pixel loop. The pixel at (-2, 0), for
  // instance, has bit 1, because c0 keeps x-1 in bit 0 and x-2 in bit 1.
  static constexpr int extX[12] = {-2, 0, -2, -1, 1, 2, -3, -4, 2, 3, -2, -3};
  static constexpr int extY[12] = {0, -2, -1, -2, -2, -1, 0, 0, -2, -1, -2, -1};
  static constexpr int extBit[12] = {1, 13, 9, 14, 12, 5, 2, 3, 11, 4, 15, 10};
  static constexpr int sltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  // The extended layout exists for template 0 only; with another template the flag is ignored and
  // a single adaptive pixel is used.
  const bool ext = P.ExtTemplate && P.Template == 0;
  const int nat = ext ? 12 : P.Template == 0 ? 4 : 1;
  const int* bitOf = ext ? extBit : atBit[P.Template];
  // Records which adaptive pixels differ from their nominal place. With none moved, the shifting
  // windows already hold the whole context and the slower GetPixel lookups are skipped.
  bool over[12] = {};
  bool anyOver = false;
  for (int i = 0; i < nat; ++i) {
    over[i] = ext ? (P.ATX[i] != extX[i] || P.ATY[i] != extY[i])
                  : (P.ATX[i] != nominalX[P.Template][i] || P.ATY[i] != nominalY[P.Template][i]);
    anyOver = anyOver || over[i];
  }
  // Typical prediction state. The bit decoded for each row toggles it rather than setting it, so
  // it must survive from row to row.
  int ltp = 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bm->Row(y);
    if (P.TPGDON) {
      // The toggle is decoded in one fixed context per template, taken from the same set as the
      // pixels, so it also adapts that context.
      ltp ^= D.DecodeCtx(CX, sltp[P.Template]);
      if (ltp) {
        // A typical row equals the row above and has no pixel bits in the data. For row 0 the row
        // above counts as white, so the row is left as created.
        if (y > 0 && stride > 0) std::memcpy(row, bm->Row(y - 1), static_cast<size_t>(stride));
        continue;
      }
    }
    const uint8_t* r1 = y >= 1 ? bm->Row(y - 1) : nullptr;
    const uint8_t* r2 = y >= 2 ? bm->Row(y - 2) : nullptr;
    const uint8_t* skipRow = ASkip != nullptr ? ASkip->Row(y) : nullptr;
    // Sliding windows, newest pixel in bit 0: c0 holds the four decoded pixels x-4 to x-1, c1
    // holds x-3 to x+3 of the row above, and c2 holds x-2 to x+2 two rows above.
    uint32_t c0 = 0, c1 = 0, c2 = 0;
    // Primes the windows for x = 0. Negative columns shift in zeros, so c1 begins with pixels 0 to
    // 3 in its low four bits.
    for (int k = -3; k <= 3; ++k) c1 = (c1 << 1) | RowBit(r1, w, k);
    for (int k = -2; k <= 2; ++k) c2 = (c2 << 1) | RowBit(r2, w, k);
    for (int x = 0; x < w; ++x) {
      int d = 0;
      // A skipped pixel consumes no bit from the decoder and keeps d at 0, yet it still passes
      // through the window update, so its neighbours see it as white.
      if (skipRow == nullptr || ((skipRow[x >> 3] >> (7 - (x & 7))) & 1) == 0) {
        uint32_t ctx;
        switch (P.Template) {
          case 0:
            // Sixteen bits: c0 in bits 0 to 3, the row above in 4 to 10, and two rows above in 11
            // to 15. The corner pixels are cut out separately because they are the adaptive ones,
            // at bits 4, 10, 11 and 15.
            ctx = c0 | ((c1 & 0x3F) << 4) | (((c1 >> 6) & 1) << 10) | ((c2 & 1) << 11) |
                  (((c2 >> 1) & 7) << 12) | (((c2 >> 4) & 1) << 15);
            break;
          case 1:
            // Thirteen bits: three pixels to the left, x-2 to x+3 of the row above with the
            // adaptive x+3 at bit 3, and x-1 to x+2 two rows above.
            ctx = (c0 & 7) | ((c1 & 1) << 3) | (((c1 >> 1) & 0x1F) << 4) | ((c2 & 0xF) << 9);
            break;
          case 2:
            // Ten bits: two pixels to the left, x-2 to x+2 of the row above with the adaptive x+2
            // at bit 2, and x-1 to x+1 two rows above.
            ctx = (c0 & 3) | (((c1 >> 1) & 1) << 2) | (((c1 >> 2) & 0xF) << 3) |
                  (((c2 >> 1) & 7) << 7);
            break;
          default:
            // Ten bits from two rows only: four pixels to the left and x-3 to x+2 of the row
            // above, with the adaptive x+2 at bit 4.
            ctx = (c0 & 0xF) | (((c1 >> 1) & 1) << 4) | (((c1 >> 2) & 0x1F) << 5);
            break;
        }
        if (anyOver) {
          for (int i = 0; i < nat; ++i) {
            if (!over[i]) continue;
            // Reads from the bitmap under construction, so an adaptive pixel on the current row
            // sees what has been decoded so far. This is why each pixel is stored in the row
            // before the next context is formed.
            const uint32_t bit =
                static_cast<uint32_t>(bm->GetPixel(int64_t(x) + P.ATX[i], int64_t(y) + P.ATY[i]));
            // Clears the bit of the nominal place and puts the moved pixel's value there; the
            // remaining bits stay as the windows gave them.
            ctx = (ctx & ~(1u << bitOf[i])) | (bit << bitOf[i]);
          }
        }
        d = D.DecodeCtx(CX, static_cast<int>(ctx));
        if (d) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      // Advances the windows to x+1. The row above needs x+4 next, since that is three to the
      // right of the new position, and the row two above needs x+3. The masks drop the pixel that
      // leaves on the left.
      c0 = ((c0 << 1) | static_cast<uint32_t>(d)) & 0xF;
      c1 = ((c1 << 1) | RowBit(r1, w, x + 4)) & 0x7F;
      c2 = ((c2 << 1) | RowBit(r2, w, x + 3)) & 0x1F;
    }
  }
  return bm;
}

// Returns the next custom code table among the referred-to segments and advances ANext. Successive
// calls with the same counter hand out the tables in order, so callers must ask for them in the
// order the format assigns: with ANext at 1, the first type 53 segment is passed over and the
// second is returned.
const TkvHuffmanTable& UserTable(TkvSegmentHeader& AHeader, int& ANext) {
  int n = 0;
  for (TkvSegmentHeader* s : AHeader.GetRTSegments()) {
    if (s == nullptr || s->GetSegmentType() != 53) continue;
    // n counts code table segments only, so dictionaries mixed into the reference list do not
    // shift the numbering.
    if (n++ == ANext) {
      ++ANext;
      auto* t = dynamic_cast<TkvTable*>(s->GetSegmentData());
      if (t == nullptr) break;
      return t->GetHuffmanTable();
    }
  }
  throw TkvJBIG2Exception("JBIG2 segment refers to a missing code table");
}

// Symbols exported by the dictionaries a segment refers to, in referred-to order.
TkvSymbolList ReferredSymbols(TkvSegmentHeader& AHeader, int ADictionaryType,
                              TkvSymbolDictionary** ALastDictionary) {
  TkvSymbolList result;
  for (size_t i = 0; i < AHeader.GetRTSegments().size(); ++i) {
    TkvSegmentHeader& s = JBIG2ReferredSegment(AHeader, i);
    if (s.GetSegmentType() != ADictionaryType) continue;
    // GetDictionary may decode the other segment right here, so this call can recurse and can
    // raise for faults in that segment's data.
    auto* d = dynamic_cast<TkvIDictionary*>(s.GetSegmentData());
    if (d == nullptr) throw TkvJBIG2Exception("JBIG2 referred-to dictionary has no data");
    const TkvSymbolList& list = d->GetDictionary();
    result.insert(result.end(), list.begin(), list.end());
    // Overwritten for each match, so the caller ends up with the last dictionary. The symbol
    // dictionary takes its retained contexts from that one.
    if (ALastDictionary != nullptr) *ALastDictionary = dynamic_cast<TkvSymbolDictionary*>(d);
  }
  return result;
}

std::unique_ptr<TkvArithmeticDecoder> DecoderAt(TkvIOStream& AStream) {
  return std::make_unique<TkvArithmeticDecoder>(AStream);
}

// Refinement with Huffman-coded size: BMSIZE bytes of arithmetic data after byte alignment.
std::unique_ptr<TkvImageBitmap> HuffmanRefinement(TkvIOStream& AStream, int64_t ABmSize,
                                                  const TkvRefinementParams& AParams, TkvCX& ACX) {
  // The arithmetic data starts on a byte boundary, whereas the Huffman values before it end at an
  // arbitrary bit.
  AStream.SkipBits();
  if (ABmSize < 0) throw TkvJBIG2Exception("JBIG2 refinement size is negative");
  const int64_t start = AStream.GetStreamPos();
  // The sub-reader covers just the declared bytes, cut to what is left in the segment. The decoder
  // reads 0xFF beyond them instead of running into the Huffman data that follows.
  TkvIOStream sub(AStream.GetData(), AStream.GetOffset() + start,
                  std::min(ABmSize, AStream.GetLength() - start));
  // Each refinement gets a fresh decoder, but ACX belongs to the caller, so the learned statistics
  // carry over from one symbol to the next.
  TkvArithmeticDecoder dec(sub);
  auto bm = JBIG2DecodeRefinement(AParams, dec, ACX);
  // Moves on by the declared size, not by the bytes the decoder consumed, because the decoder may
  // stop short of the end or look past it.
  AStream.SetStreamPos(start + ABmSize);
  return bm;
}

}  // namespace

std::unique_ptr<TkvImageBitmap> JBIG2DecodeGeneric(const TkvGenericParams& AParams,
                                                   TkvArithmeticDecoder& ADecoder, TkvCX& ACX) {
  return DecodeGenericImpl(AParams, ADecoder, ACX, nullptr);
}

// Decodes an MMR-coded bitmap. AConsumed may be null; callers with several bitmaps back to back
// use it to find where the next one starts.
std::unique_ptr<TkvImageBitmap> JBIG2DecodeGenericMMR(int AWidth, int AHeight, const uint8_t* AData,
                                                      int64_t ALength, int64_t* AConsumed) {
  TkvMMRDecompressor mmr(AWidth, AHeight, AData, ALength);
  auto bm = mmr.Uncompress();
  if (AConsumed != nullptr) *AConsumed = mmr.GetConsumedBytes();
  return bm;
}

// Decodes a bitmap as a correction of P.Reference. Pixel (x, y) corresponds to reference pixel (x
// - DX, y - DY), so with DX = 2 column 5 is predicted from reference column 3. Each context mixes
// pixels already decoded here with the 3x3 neighbourhood in the reference.
std::unique_ptr<TkvImageBitmap> JBIG2DecodeRefinement(const TkvRefinementParams& P,
                                                      TkvArithmeticDecoder& D, TkvCX& CX) {
  if (P.Reference == nullptr)
    throw TkvJBIG2Exception("JBIG2 refinement without a reference bitmap");
  // Template 0 forms 13-bit contexts, hence 8192 entries; template 1 needs only 10 bits of index.
  if (CX.GetSize() < 8192) throw TkvJBIG2Exception("JBIG2 refinement context set too small");
  auto bm = std::make_unique<TkvImageBitmap>(P.Width, P.Height);
  const TkvImageBitmap& R = *P.Reference;
  const int w = bm->GetWidth(), h = bm->GetHeight();
  const bool t0 = P.Template == 0;
  // The two adaptive pixels look at different bitmaps: the first at the one being decoded, the
  // second at the reference. Both default to (-1, -1), and template 1 has neither.
  const bool over0 = t0 && (P.ATX[0] != -1 || P.ATY[0] != -1);
  const bool over1 = t0 && (P.ATX[1] != -1 || P.ATY[1] != -1);
  int ltp = 0;
  for (int y = 0; y < h; ++y) {
    // The row toggle uses the context in which only the reference pixel at the same position is
    // set: bit 8 in template 0, bit 7 in template 1.
    if (P.TPGRON) ltp ^= D.DecodeCtx(CX, t0 ? 0x0100 : 0x0080);
    const int64_t ry = int64_t(y) - P.DY;
    for (int x = 0; x < w; ++x) {
      const int64_t rx = int64_t(x) - P.DX;
      // With prediction on, a pixel whose whole 3x3 reference neighbourhood has one value takes
      // that value without reading a bit. Other pixels of the row are still decoded, so unlike in
      // the generic procedure the row is not skipped as a whole.
      if (ltp) {
        const int v = R.GetPixel(rx, ry);
        bool uniform = true;
        for (int j = -1; j <= 1 && uniform; ++j)
          for (int i = -1; i <= 1 && uniform; ++i) uniform = R.GetPixel(rx + i, ry + j) == v;
        if (uniform) {
          if (v) bm->SetPixel(x, y, 1);
          continue;
        }
      }
      uint32_t ctx;
      if (t0) {
        // Bits 0 to 3 come from the bitmap being decoded, bits 4 to 12 from the reference, running
        // from bottom right to top left. Neighbours at x-1 or y-1 lie outside on the first column
        // and row, so GetPixel must accept such coordinates.
        ctx =
            uint32_t(bm->GetPixel(x - 1, y)) | (uint32_t(bm->GetPixel(x + 1, y - 1)) << 1) |
            (uint32_t(bm->GetPixel(x, y - 1)) << 2) |
            (uint32_t(over0 ? bm->GetPixel(int64_t(x) + P.ATX[0], int64_t(y) + P.ATY[0])
                            : bm->GetPixel(x - 1, y - 1))
             << 3) |
            (uint32_t(R.GetPixel(rx + 1, ry + 1)) << 4) | (uint32_t(R.GetPixel(rx, ry + 1)) << 5) |
            (uint32_t(R.GetPixel(rx - 1, ry + 1)) << 6) | (uint32_t(R.GetPixel(rx + 1, ry)) << 7) |
            (uint32_t(R.GetPixel(rx, ry)) << 8) | (uint32_t(R.GetPixel(rx - 1, ry)) << 9) |
            (uint32_t(R.GetPixel(rx + 1, ry - 1)) << 10) |
            (uint32_t(R.GetPixel(rx, ry - 1)) << 11) |
            (uint32_t(over1 ? R.GetPixel(rx + P.ATX[1], ry + P.ATY[1]) : R.GetPixel(rx - 1, ry - 1))
             << 12);
      } else {
        // The shorter layout leaves out the reference's bottom-left, top-right and top-left
        // pixels, which gives ten bits.
        ctx =
            uint32_t(bm->GetPixel(x - 1, y)) | (uint32_t(bm->GetPixel(x + 1, y - 1)) << 1) |
            (uint32_t(bm->GetPixel(x, y - 1)) << 2) | (uint32_t(bm->GetPixel(x - 1, y - 1)) << 3) |
            (uint32_t(R.GetPixel(rx + 1, ry + 1)) << 4) | (uint32_t(R.GetPixel(rx, ry + 1)) << 5) |
            (uint32_t(R.GetPixel(rx + 1, ry)) << 6) | (uint32_t(R.GetPixel(rx, ry)) << 7) |
            (uint32_t(R.GetPixel(rx - 1, ry)) << 8) | (uint32_t(R.GetPixel(rx, ry - 1)) << 9);
      }
      if (D.DecodeCtx(CX, static_cast<int>(ctx))) bm->SetPixel(x, y, 1);
    }
  }
  return bm;
}

// The symbol ID contexts are indexed by the ID bits read so far behind a leading 1, so a 3-bit ID
// uses indexes 1 to 7 and 2^3 entries are enough. The clamp bounds the allocation and keeps the
// shift within an int.
TkvTextContexts::TkvTextContexts(int ASymCodeLen) : IAID(1 << std::clamp(ASymCodeLen, 0, 24), 0) {}

// Draws symbol instances strip by strip. In Huffman mode S supplies the values and D and C may be
// null; in arithmetic mode D and C are required and S is unused. RCX holds the refinement contexts
// in both modes. Also used by symbol dictionaries to build an aggregate symbol out of several
// instances.
std::unique_ptr<TkvImageBitmap> JBIG2DecodeText(const TkvTextParams& P, TkvIOStream* S,
                                                TkvArithmeticDecoder* D, TkvTextContexts* C,
                                                TkvCX* RCX) {
  const TkvSymbolList& syms = *P.SBSYMS;
  auto bm = std::make_unique<TkvImageBitmap>(P.Width, P.Height);
  if (P.SBDEFPIXEL) bm->SetByteArray(0xFF);
  const int64_t strips = int64_t(1) << P.LOGSBSTRIPS;
  std::unique_ptr<TkvArithmeticIntegerDecoder> ia;
  if (!P.SBHUFF) {
    if (D == nullptr || C == nullptr)
      throw TkvJBIG2Exception("JBIG2 text region without a decoder");
    ia = std::make_unique<TkvArithmeticIntegerDecoder>(D);
  } else if (S == nullptr) {
    throw TkvJBIG2Exception("JBIG2 text region without data");
  }
  auto value = [&](const TkvHuffmanTable* ATable, TkvCX& ACx) -> int64_t {
    if (P.SBHUFF) return ATable->Decode(*S);
    return ia->Decode(&ACx);
  };
  // Out-of-band is the largest int64_t, so it has to be rejected before it enters any of the sums
  // below.
  auto notOOB = [](int64_t v) {
    if (v == JBIG2OOB) throw TkvJBIG2Exception("JBIG2 text region value is out of band");
    return v;
  };
  // The first value sets the starting strip position with its sign reversed; the loop then adds a
  // further delta for each strip, the first one included.
  int64_t stript = -notOOB(value(P.DT, C ? C->IADT : *RCX)) * strips;
  // firsts accumulates over the strips: each strip's first S value is a delta from the first
  // instance of the strip before, not from where that strip ended.
  int64_t firsts = 0;
  int64_t ninstances = 0;
  while (ninstances < P.SBNUMINSTANCES) {
    stript += notOOB(value(P.DT, C ? C->IADT : *RCX)) * strips;
    bool first = true;
    int64_t curs = 0;
    for (;;) {
      if (first) {
        firsts += notOOB(value(P.FS, C ? C->IAFS : *RCX));
        curs = firsts;
        first = false;
      } else {
        const int64_t ids = value(P.DS, C ? C->IADS : *RCX);
        // Out-of-band closes the strip. It is also read after the last instance, which leaves a
        // reader or decoder shared with a symbol dictionary just behind this text data.
        if (ids == JBIG2OOB) break;
        curs += ids + P.SBDSOFFSET;
      }
      // Stops a strip that goes on past the declared count, before another instance is decoded.
      if (ninstances >= P.SBNUMINSTANCES) break;
      // Offset of the instance within its strip. With LOGSBSTRIPS = 2 a strip is 4 high, so a
      // strip delta of 3 moves stript by 12 and curt selects a line from there. One-line strips
      // store no offset.
      int64_t curt = 0;
      if (strips != 1) {
        if (P.SBHUFF)
          curt = Need(S->ReadBits(P.LOGSBSTRIPS));
        else
          curt = notOOB(ia->Decode(&C->IAIT));
      }
      const int64_t t = stript + curt;
      int64_t id;
      // Text regions supply variable-length symbol codes; aggregates in a symbol dictionary leave
      // SymbolCodes unset and use plain IDs of SBSYMCODELEN bits.
      if (P.SBHUFF)
        id = P.SymbolCodes ? P.SymbolCodes->Decode(*S) : Need(S->ReadBits(P.SBSYMCODELEN));
      else
        id = ia->DecodeIAID(C->IAID, P.SBSYMCODELEN);
      // The code length rounds up to a power of two, so IDs beyond the list can be coded: 5
      // symbols use 3 bits, which leaves 5 to 7 invalid.
      if (id < 0 || id >= static_cast<int64_t>(syms.size()) || !syms[static_cast<size_t>(id)])
        throw TkvJBIG2Exception("JBIG2 text region symbol ID " + std::to_string(id) +
                                " out of range");
      int ri = 0;
      if (P.SBREFINE)
        ri = P.SBHUFF ? static_cast<int>(Need(S->ReadBits(1)))
                      : static_cast<int>(notOOB(ia->Decode(&C->IARI)));
      // Owns the refined copy until the end of this iteration, because ib points into it while it
      // is drawn. The dictionary's symbol itself is not changed.
      std::unique_ptr<TkvImageBitmap> refined;
      const TkvImageBitmap* ib = syms[static_cast<size_t>(id)].get();
      if (ri) {
        // The four deltas are stored in this order, and in Huffman mode the data size follows
        // them.
        const int64_t rdw = notOOB(value(P.RDW, C ? C->IARDW : *RCX));
        const int64_t rdh = notOOB(value(P.RDH, C ? C->IARDH : *RCX));
        const int64_t rdx = notOOB(value(P.RDX, C ? C->IARDX : *RCX));
        const int64_t rdy = notOOB(value(P.RDY, C ? C->IARDY : *RCX));
        TkvRefinementParams rp;
        rp.Template = P.SBRTEMPLATE;
        // The clamp keeps an impossible size outside the valid range when it is narrowed to int,
        // so it cannot wrap around into a plausible one.
        rp.Width = static_cast<int>(
            std::clamp<int64_t>(ib->GetWidth() + rdw, -1, jbig2limits::MaxDimension + 1));
        rp.Height = static_cast<int>(
            std::clamp<int64_t>(ib->GetHeight() + rdh, -1, jbig2limits::MaxDimension + 1));
        rp.Reference = ib;
        // Half the size change is added to keep the refined symbol centred on its reference. The
        // shift rounds down for negative values too: RDW = -3 gives -2, and with RDX = 1 the
        // offset is -1.
        rp.DX = (rdw >> 1) + rdx;  // floor(RDW / 2)
        rp.DY = (rdh >> 1) + rdy;
        rp.ATX = P.SBRATX;
        rp.ATY = P.SBRATY;
        if (RCX == nullptr)
          throw TkvJBIG2Exception("JBIG2 text region without refinement contexts");
        if (P.SBHUFF) {
          const int64_t size = notOOB(P.RSIZE->Decode(*S));
          refined = HuffmanRefinement(*S, size, rp, *RCX);
        } else {
          refined = JBIG2DecodeRefinement(rp, *D, *RCX);
        }
        ib = refined.get();
      }
      const int64_t wi = ib->GetWidth(), hi = ib->GetHeight();
      // Corner codes: 0 is bottom left, 1 top left, 2 bottom right and 3 top right.
      const bool right = P.REFCORNER == 2 || P.REFCORNER == 3;
      const bool bottom = P.REFCORNER == 0 || P.REFCORNER == 2;
      // The S coordinate advances by the symbol's extent less one, either before drawing, when the
      // reference corner is on the far side, or after it. With curs = 10 and a width of 8, both
      // ways draw at x = 10 and leave curs at 17, from which the next delta counts.
      if (!P.TRANSPOSED && right) curs += wi - 1;
      if (P.TRANSPOSED && bottom) curs += hi - 1;
      const int64_t s = curs;
      int64_t x = P.TRANSPOSED ? t : s;
      int64_t y = P.TRANSPOSED ? s : t;
      // Turns the reference corner's position into the top-left corner that Blit is given.
      if (right) x -= wi - 1;
      if (bottom) y -= hi - 1;
      bm->Blit(*ib, x, y, P.SBCOMBOP);
      if (!P.TRANSPOSED && !right) curs += wi - 1;
      if (P.TRANSPOSED && !bottom) curs += hi - 1;
      ++ninstances;
    }
  }
  return bm;
}

// ---------------------------------------------------------------------------------------
// Generic region segment

void TkvGenericRegion::Init(TkvSegmentHeader* AHeader, TkvIOStream& S) {
  // Only the header is parsed here. The data offset is remembered, since decoding waits until the
  // bitmap is asked for.
  FHeader = AHeader;
  FregionInfo.ParseHeader(S);
  const int flags = static_cast<int>(Need(S.ReadByte()));
  FParams.MMR = flags & 1;
  FParams.Template = (flags >> 1) & 3;
  FParams.TPGDON = (flags >> 3) & 1;
  FParams.ExtTemplate = (flags >> 4) & 1;
  // MMR data has no adaptive pixels, so reading offsets in that mode would eat the first coded
  // bytes.
  if (!FParams.MMR) {
    const int n = FParams.Template == 0 ? (FParams.ExtTemplate ? 12 : 4) : 1;
    for (int i = 0; i < n; ++i) {
      FParams.ATX[i] = SignedByte(S);
      FParams.ATY[i] = SignedByte(S);
    }
  }
  FdataOffset = S.GetStreamPos();
  FdataLength = S.GetLength() - FdataOffset;
}

// Decodes on the first call and returns the kept bitmap afterwards. The member is assigned only
// once decoding succeeds, so after an error the next call tries again.
const TkvImageBitmap& TkvGenericRegion::GetRegionBitmap() {
  if (!FregionBitmap) {
    TkvJBIG2NestingGuard guard;
    // Capping at one above the limit keeps a huge declared size recognisably too large after the
    // narrowing to int.
    FParams.Width = static_cast<int>(
        std::min<int64_t>(FregionInfo.GetBitmapWidth(), jbig2limits::MaxDimension + 1));
    FParams.Height = static_cast<int>(
        std::min<int64_t>(FregionInfo.GetBitmapHeight(), jbig2limits::MaxDimension + 1));
    // A reader over the whole segment data, so the offset noted in Init has to be applied before a
    // decoder is started on it.
    TkvIOStream s = FHeader->GetDataInputStream();
    s.SetStreamPos(FdataOffset);
    if (FParams.MMR) {
      FregionBitmap = JBIG2DecodeGenericMMR(FParams.Width, FParams.Height,
                                            s.WindowBegin() + FdataOffset, FdataLength, nullptr);
    } else {
      TkvCX cx(65536, 0);
      TkvArithmeticDecoder d(s);
      FregionBitmap = JBIG2DecodeGeneric(FParams, d, cx);
    }
  }
  return *FregionBitmap;
}

// ---------------------------------------------------------------------------------------
// Generic refinement region segment

void TkvGenericRefinementRegion::Init(TkvSegmentHeader* AHeader, TkvIOStream& S) {
  FsegmentHeader = AHeader;
  FregionInfo.ParseHeader(S);
  const int flags = static_cast<int>(Need(S.ReadByte()));
  FParams.Template = flags & 1;
  FParams.TPGRON = (flags >> 1) & 1;
  // Template 1 has no adaptive pixels and therefore no offset bytes in the header.
  if (FParams.Template == 0) {
    for (int i = 0; i < 2; ++i) {
      FParams.ATX[i] = SignedByte(S);
      FParams.ATY[i] = SignedByte(S);
    }
  }
  FdataOffset = S.GetStreamPos();
}

// Tells whether the segment refines the page itself, which holds only if it refers to nothing at
// all. An entry that is null or not a region still counts as a reference.
bool TkvGenericRefinementRegion::RefinesPage() {
  for (TkvSegmentHeader* s : FsegmentHeader->GetRTSegments())
    if (s != nullptr && dynamic_cast<TkvIRegion*>(s->GetSegmentData()) != nullptr) return false;
  // A refinement that names segments which are missing is an error, not a page refinement.
  return FsegmentHeader->GetRTSegments().empty();
}

const TkvImageBitmap& TkvGenericRefinementRegion::GetRegionBitmap() {
  if (!FregionBitmap) {
    TkvJBIG2NestingGuard guard;
    // The reference is the bitmap of the first referred-to region, or the page under the
    // region when the segment refers to none.
    const TkvImageBitmap* ref = nullptr;
    FParams.DX = FParams.DY = 0;
    // Stops at the first region found. Asking it for its bitmap may decode it, and through it a
    // whole chain of refinements.
    for (size_t i = 0; i < FsegmentHeader->GetRTSegments().size() && ref == nullptr; ++i) {
      TkvSegmentHeader& rs = JBIG2ReferredSegment(*FsegmentHeader, i);
      if (auto* region = dynamic_cast<TkvIRegion*>(rs.GetSegmentData()))
        ref = &region->GetRegionBitmap();
    }
    if (ref == nullptr && RefinesPage() && FPageReference != nullptr) {
      ref = FPageReference;
      // The negative offsets map region coordinates to page coordinates: for a region at x = 100,
      // DX is -100 and column 5 is predicted from page column 105.
      FParams.DX = -FregionInfo.GetXLocation();
      FParams.DY = -FregionInfo.GetYLocation();
    }
    if (ref == nullptr) throw TkvJBIG2Exception("JBIG2 refinement region has no reference bitmap");
    FParams.Reference = ref;
    FParams.Width = static_cast<int>(
        std::min<int64_t>(FregionInfo.GetBitmapWidth(), jbig2limits::MaxDimension + 1));
    FParams.Height = static_cast<int>(
        std::min<int64_t>(FregionInfo.GetBitmapHeight(), jbig2limits::MaxDimension + 1));
    TkvIOStream s = FsegmentHeader->GetDataInputStream();
    s.SetStreamPos(FdataOffset);
    TkvCX cx(8192, 0);
    TkvArithmeticDecoder d(s);
    FregionBitmap = JBIG2DecodeRefinement(FParams, d, cx);
    // The result is now kept in FregionBitmap, so later calls return before the page reference
    // would be needed again.
    FPageReference = nullptr;
  }
  return *FregionBitmap;
}

// ---------------------------------------------------------------------------------------
// Text region segment

void TkvTextRegion::Init(TkvSegmentHeader* AHeader, TkvIOStream& S) {
  FSegmentHdr = AHeader;
  FregionInfo.ParseHeader(S);
  FFlags = static_cast<int>(Need(S.ReadInt16()));
  FParams.SBHUFF = FFlags & 1;
  FParams.SBREFINE = (FFlags >> 1) & 1;
  FParams.LOGSBSTRIPS = (FFlags >> 2) & 3;
  FParams.REFCORNER = (FFlags >> 4) & 3;
  FParams.TRANSPOSED = (FFlags >> 6) & 1;
  FParams.SBCOMBOP = JBIG2CombinationOperator((FFlags >> 7) & 3);
  FParams.SBDEFPIXEL = (FFlags >> 9) & 1;
  int dsOffset = (FFlags >> 10) & 0x1F;
  // The offset is a 5-bit two's complement number: 31 stands for -1 and 16 for -16.
  if (dsOffset > 15) dsOffset -= 32;
  FParams.SBDSOFFSET = dsOffset;
  FParams.SBRTEMPLATE = (FFlags >> 15) & 1;
  // The Huffman selection word exists only in Huffman mode and sits before the refinement offsets,
  // so the order of these conditional reads matters.
  if (FParams.SBHUFF) FHuffFlags = static_cast<int>(Need(S.ReadInt16()));
  if (FParams.SBREFINE && FParams.SBRTEMPLATE == 0) {
    for (int i = 0; i < 2; ++i) {
      FParams.SBRATX[i] = SignedByte(S);
      FParams.SBRATY[i] = SignedByte(S);
    }
  }
  FParams.SBNUMINSTANCES = Need(S.ReadInt32());
  FdataOffset = S.GetStreamPos();
}

const TkvImageBitmap& TkvTextRegion::GetRegionBitmap() {
  if (FregionBitmap) return *FregionBitmap;
  TkvJBIG2NestingGuard guard;
  // Type 0 is the symbol dictionary. The list is local, so it must stay alive through the
  // decoding, which sees it only through a pointer.
  const TkvSymbolList syms = ReferredSymbols(*FSegmentHdr, 0, nullptr);
  // Works on a copy so that pointers to the local symbols and tables do not remain in FParams
  // after the call.
  TkvTextParams p = FParams;
  p.SBSYMS = &syms;
  p.Width = static_cast<int>(
      std::min<int64_t>(FregionInfo.GetBitmapWidth(), jbig2limits::MaxDimension + 1));
  p.Height = static_cast<int>(
      std::min<int64_t>(FregionInfo.GetBitmapHeight(), jbig2limits::MaxDimension + 1));
  // Every instance places at least one symbol bitmap; a count beyond the region's pixels
  // cannot come from a sound encoder.
  if (p.SBNUMINSTANCES > int64_t(p.Width + 1) * (p.Height + 1) * 4)
    throw TkvJBIG2Exception("JBIG2 text region has too many symbol instances");
  TkvIOStream s = FSegmentHdr->GetDataInputStream();
  s.SetStreamPos(FdataOffset);
  TkvCX rcx(8192, 0);
  std::unique_ptr<TkvHuffmanTable> idTable;
  if (p.SBHUFF) {
    // Shared by all the picks below. Custom tables are handed out in call order, so the order of
    // the assignments from FS to RSIZE must not change.
    int next = 0;
    // Maps a selection field to a standard table by position in AStd, or to the next custom table.
    // A value with no entry raises: 2 is invalid for FS, which lists only tables 6 and 7.
    auto pick = [&](int ASel, std::initializer_list<int> AStd,
                    bool AUser) -> const TkvHuffmanTable* {
      if (AUser) return &UserTable(*FSegmentHdr, next);
      if (ASel < 0 || ASel >= static_cast<int>(AStd.size()))
        throw TkvJBIG2Exception("JBIG2 text region selects an invalid Huffman table");
      return &TkvStandardTables::GetTable(AStd.begin()[ASel]);
    };
    const int h = FHuffFlags;
    p.FS = pick(h & 3, {6, 7}, (h & 3) == 3);
    p.DS = pick((h >> 2) & 3, {8, 9, 10}, ((h >> 2) & 3) == 3);
    p.DT = pick((h >> 4) & 3, {11, 12, 13}, ((h >> 4) & 3) == 3);
    p.RDW = pick((h >> 6) & 3, {14, 15}, ((h >> 6) & 3) == 3);
    p.RDH = pick((h >> 8) & 3, {14, 15}, ((h >> 8) & 3) == 3);
    p.RDX = pick((h >> 10) & 3, {14, 15}, ((h >> 10) & 3) == 3);
    p.RDY = pick((h >> 12) & 3, {14, 15}, ((h >> 12) & 3) == 3);
    p.RSIZE = pick((h >> 14) & 1, {1}, ((h >> 14) & 1) == 1);
    // Symbol ID code lengths, run-length coded with a table of 35 four-bit lengths.
    std::vector<TkvCode> runLines(35);
    // Each line decodes to its own index, as a range length of 0 adds no extra bits. Codes 0 to 31
    // are literal lengths and 32 to 34 are repeats.
    for (int i = 0; i < 35; ++i) {
      runLines[i].FPrefixlength = static_cast<int>(Need(s.ReadBits(4)));
      runLines[i].FRangelen = 0;
      runLines[i].FRangelow = i;
    }
    TkvHuffmanTable runTable(std::move(runLines));
    const size_t n = syms.size();
    std::vector<int> lengths;
    lengths.reserve(n);
    while (lengths.size() < n) {
      const int64_t code = runTable.Decode(s);
      if (code < 32) {
        lengths.push_back(static_cast<int>(code));
      } else {
        int64_t count;
        int len = 0;
        // Code 32 repeats the previous length 3 to 6 times, 33 gives 3 to 10 zeros, and 34 gives
        // 11 to 138 zeros. After the lengths 4, 4, code 32 with extra bits 1 appends four more 4s.
        if (code == 32) {
          if (lengths.empty())
            throw TkvJBIG2Exception("JBIG2 symbol code lengths start with a repeat");
          len = lengths.back();
          count = 3 + Need(s.ReadBits(2));
        } else if (code == 33) {
          count = 3 + Need(s.ReadBits(3));
        } else {
          count = 11 + Need(s.ReadBits(7));
        }
        // Checked before the insert, so the list ends at exactly one length per symbol and the
        // loop cannot overshoot.
        if (lengths.size() + static_cast<size_t>(count) > n)
          throw TkvJBIG2Exception("JBIG2 symbol code lengths run past the symbols");
        lengths.insert(lengths.end(), static_cast<size_t>(count), len);
      }
    }
    std::vector<TkvCode> idLines(n);
    for (size_t i = 0; i < n; ++i) {
      idLines[i].FPrefixlength = lengths[i];
      idLines[i].FRangelen = 0;
      idLines[i].FRangelow = static_cast<int64_t>(i);
    }
    // idTable is declared outside this block's scope, and p.SymbolCodes only borrows from it.
    idTable = std::make_unique<TkvHuffmanTable>(std::move(idLines));
    p.SymbolCodes = idTable.get();
    // The instance data begins on the next byte boundary after the code lengths.
    s.SkipBits();
    FregionBitmap = JBIG2DecodeText(p, &s, nullptr, nullptr, &rcx);
  } else {
    // May be 0 for a single symbol, in which case an ID takes no bits at all; no minimum of one
    // bit is imposed here.
    p.SBSYMCODELEN = CeilLog2(static_cast<int64_t>(syms.size()));
    TkvTextContexts contexts(p.SBSYMCODELEN);
    TkvArithmeticDecoder d(s);
    FregionBitmap = JBIG2DecodeText(p, nullptr, &d, &contexts, &rcx);
  }
  return *FregionBitmap;
}

// ---------------------------------------------------------------------------------------
// Symbol dictionary segment

void TkvSymbolDictionary::Init(TkvSegmentHeader* AHeader, TkvIOStream& S) {
  FSegmentHdr = AHeader;
  const int flags = static_cast<int>(Need(S.ReadInt16()));
  FIsHuffmanEncoded = flags & 1;
  FuserefinementAggregation = (flags >> 1) & 1;
  FsdHuffDecodeHieghtSelection = (flags >> 2) & 3;
  FsdHuffDecodeWidthSelection = (flags >> 4) & 3;
  FsdHuffBMSizeSelection = (flags >> 6) & 1;
  FsdHuffAggInstanceSelection = (flags >> 7) & 1;
  FIsCodingContextUsed = (flags >> 8) & 1;
  FIsCodingContextretained = (flags >> 9) & 1;
  FsdTemplate = (flags >> 10) & 3;
  Fsdrtemplate = (flags >> 12) & 1;
  // Fields that must be 0 in the given mode are forced to 0.
  if (FIsHuffmanEncoded) {
    FsdTemplate = 0;
    if (!FuserefinementAggregation) FIsCodingContextUsed = FIsCodingContextretained = false;
  } else {
    FsdHuffDecodeHieghtSelection = FsdHuffDecodeWidthSelection = 0;
    FsdHuffBMSizeSelection = FsdHuffAggInstanceSelection = 0;
  }
  // The instance count table matters only when aggregates are coded with Huffman. Clearing the bit
  // otherwise keeps Decode from claiming a custom table for it.
  if (!FIsHuffmanEncoded || !FuserefinementAggregation) FsdHuffAggInstanceSelection = 0;
  // Only arithmetic coding uses the generic template's adaptive pixels, so Huffman headers do not
  // contain them.
  if (!FIsHuffmanEncoded) {
    const int n = FsdTemplate == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i) {
      FsdATX[i] = SignedByte(S);
      FsdATY[i] = SignedByte(S);
    }
  }
  if (FuserefinementAggregation && Fsdrtemplate == 0) {
    for (int i = 0; i < 2; ++i) {
      FsdrATX[i] = SignedByte(S);
      FsdrATY[i] = SignedByte(S);
    }
  }
  FAmountOfExportSymbolss = Need(S.ReadInt32());
  FAmountOfNewSymbolss = Need(S.ReadInt32());
  FdataOffset = S.GetStreamPos();
}

const TkvSymbolList& TkvSymbolDictionary::GetDictionary() {
  if (!FDecoded) {
    TkvJBIG2NestingGuard guard;
    Decode();
    // Set only after Decode has returned. If it raises, the next call decodes again instead of
    // handing out an incomplete list.
    FDecoded = true;
  }
  return FExportSymbols;
}

// Builds the new symbols one height class at a time, each from the input symbols and the new ones
// before it, then picks the exported ones out of both groups. The input symbols come first in the
// numbering, followed by the new ones.
void TkvSymbolDictionary::Decode() {
  TkvSymbolDictionary* last = nullptr;
  TkvSymbolList sbsyms = ReferredSymbols(*FSegmentHdr, 0, &last);
  const int64_t numIn = static_cast<int64_t>(sbsyms.size());
  const int64_t numNew = FAmountOfNewSymbolss;
  // Each new symbol costs at least a bit of data or a pixel of a height class: a count far
  // beyond the data is corrupt.
  TkvIOStream s = FSegmentHdr->GetDataInputStream();
  s.SetStreamPos(FdataOffset);
  if (numNew > (s.GetLength() + 16) * 64 || numNew > (int64_t(1) << 24))
    throw TkvJBIG2Exception("JBIG2 symbol dictionary has too many new symbols");
  // Templates and adaptive pixels are taken over along with the contexts, because a context index
  // means the same thing only under the layout that trained it.
  if (FIsCodingContextUsed && last != nullptr && last->FIsCodingContextretained && last->FCX) {
    FCX = last->FCX;
    FIsHuffmanEncoded = last->FIsHuffmanEncoded;
    FuserefinementAggregation = last->FuserefinementAggregation;
    FsdTemplate = last->FsdTemplate;
    Fsdrtemplate = last->Fsdrtemplate;
    FsdATX = last->FsdATX;
    FsdATY = last->FsdATY;
    FsdrATX = last->FsdrATX;
    FsdrATY = last->FsdrATY;
  } else {
    FCX = std::make_shared<TkvCX>(65536, 0);
  }
  const bool huff = FIsHuffmanEncoded, refagg = FuserefinementAggregation;
  // The ID length covers the input symbols plus all declared new ones from the start, although few
  // of them exist yet: 3 inputs and 2 new symbols give 3 bits for the whole dictionary.
  int symCodeLen = CeilLog2(numIn + numNew);
  if (huff && symCodeLen < 1) symCodeLen = 1;
  if (symCodeLen > 24) throw TkvJBIG2Exception("JBIG2 symbol dictionary too large");

  std::unique_ptr<TkvArithmeticDecoder> dec;
  std::unique_ptr<TkvArithmeticIntegerDecoder> ia;
  TkvCX iadh(512, 1), iadw(512, 1), iaai(512, 1), iaex(512, 1);
  std::unique_ptr<TkvTextContexts> textCx;
  const TkvHuffmanTable *dhTable = nullptr, *dwTable = nullptr, *bmSizeTable = nullptr,
                        *aggTable = nullptr;
  if (huff) {
    // Custom tables are claimed in the order height, width, bitmap size, instance count, so these
    // selections must stay in sequence.
    int next = 0;
    switch (FsdHuffDecodeHieghtSelection) {
      case 0:
        dhTable = &TkvStandardTables::GetTable(4);
        break;
      case 1:
        dhTable = &TkvStandardTables::GetTable(5);
        break;
      case 3:
        dhTable = &UserTable(*FSegmentHdr, next);
        break;
      default:
        throw TkvJBIG2Exception("JBIG2 symbol dictionary selects an invalid height table");
    }
    switch (FsdHuffDecodeWidthSelection) {
      case 0:
        dwTable = &TkvStandardTables::GetTable(2);
        break;
      case 1:
        dwTable = &TkvStandardTables::GetTable(3);
        break;
      case 3:
        dwTable = &UserTable(*FSegmentHdr, next);
        break;
      default:
        throw TkvJBIG2Exception("JBIG2 symbol dictionary selects an invalid width table");
    }
    bmSizeTable =
        FsdHuffBMSizeSelection ? &UserTable(*FSegmentHdr, next) : &TkvStandardTables::GetTable(1);
    aggTable = FsdHuffAggInstanceSelection ? &UserTable(*FSegmentHdr, next)
                                           : &TkvStandardTables::GetTable(1);
  } else {
    // A single arithmetic decoder runs through the whole dictionary. Integers, symbol bitmaps and
    // export runs are interleaved in it and must be decoded strictly in order.
    dec = DecoderAt(s);
    ia = std::make_unique<TkvArithmeticIntegerDecoder>(dec.get());
  }
  // Made once for the dictionary, so the ID and offset statistics build up over all refined and
  // aggregate symbols.
  if (refagg) textCx = std::make_unique<TkvTextContexts>(symCodeLen);
  auto value = [&](const TkvHuffmanTable* ATable, TkvCX& ACx) -> int64_t {
    return huff ? ATable->Decode(s) : ia->Decode(&ACx);
  };

  TkvSymbolList newSyms;
  // The count comes from the header, so only a modest part is reserved up front and the list grows
  // as symbols really arrive.
  newSyms.reserve(static_cast<size_t>(std::min<int64_t>(numNew, 4096)));
  int64_t hcHeight = 0;
  int64_t symbolPixels = 0;
  while (static_cast<int64_t>(newSyms.size()) < numNew) {
    const int64_t dh = value(dhTable, iadh);
    if (dh == JBIG2OOB) throw TkvJBIG2Exception("JBIG2 symbol height is out of band");
    // Heights are coded as differences from the class before: deltas 10 and 3 give classes of
    // height 10 and 13.
    hcHeight += dh;
    if (hcHeight < 0 || hcHeight > jbig2limits::MaxDimension)
      throw TkvJBIG2Exception("JBIG2 symbol height out of range");
    int64_t symWidth = 0, totWidth = 0;
    std::vector<int64_t> classWidths;
    for (;;) {
      const int64_t dw = value(dwTable, iadw);
      if (dw == JBIG2OOB) break;
      // Widths waiting in classWidths count as well, since their bitmaps are cut out only after
      // the class has ended.
      if (static_cast<int64_t>(newSyms.size() + classWidths.size()) >= numNew)
        throw TkvJBIG2Exception("JBIG2 symbol dictionary decodes more symbols than it declares");
      // Widths are differences within the class and start again from 0 for each one, while
      // totWidth sums them for the shared bitmap.
      symWidth += dw;
      if (symWidth < 0 || symWidth > jbig2limits::MaxDimension)
        throw TkvJBIG2Exception("JBIG2 symbol width out of range");
      totWidth += symWidth;
      if (totWidth > jbig2limits::MaxDimension)
        throw TkvJBIG2Exception("JBIG2 height class too wide");
      // Limits the work a small input can cause: 2^24 pixels for one symbol and 2^28 for the
      // dictionary. Both factors are already bounded by MaxDimension.
      symbolPixels += symWidth * hcHeight;
      if (symWidth * hcHeight > (int64_t(1) << 24) || symbolPixels > (int64_t(1) << 28))
        throw TkvJBIG2Exception("JBIG2 symbol dictionary too large");
      // In this mode the data holds just the widths at this point; the bitmaps follow as one joint
      // image once the class is closed.
      if (huff && !refagg) {
        classWidths.push_back(symWidth);
        continue;
      }
      std::unique_ptr<TkvImageBitmap> sym;
      if (!refagg) {
        TkvGenericParams gp;
        gp.Template = FsdTemplate;
        gp.Width = static_cast<int>(symWidth);
        gp.Height = static_cast<int>(hcHeight);
        for (int i = 0; i < 4; ++i) {
          gp.ATX[i] = FsdATX[i];
          gp.ATY[i] = FsdATY[i];
        }
        sym = JBIG2DecodeGeneric(gp, *dec, *FCX);
      } else {
        const int64_t ninst = huff ? aggTable->Decode(s) : ia->Decode(&iaai);
        if (ninst == JBIG2OOB || ninst < 1)
          throw TkvJBIG2Exception("JBIG2 aggregate instance count out of range");
        // A symbol may refer only to input symbols and to new ones already finished. An ID that
        // fits symCodeLen but names a later symbol is therefore out of range.
        TkvSymbolList all = sbsyms;
        all.insert(all.end(), newSyms.begin(), newSyms.end());
        // A single instance has a short form: ID and offsets only, with no strip data and no size
        // deltas, since the symbol's size is already known.
        if (ninst == 1) {
          int64_t id, rdx, rdy;
          if (huff) {
            id = Need(s.ReadBits(symCodeLen));
            rdx = TkvStandardTables::GetTable(15).Decode(s);
            rdy = TkvStandardTables::GetTable(15).Decode(s);
          } else {
            id = ia->DecodeIAID(textCx->IAID, symCodeLen);
            // Uses the same contexts as the full text procedure, so both forms train each other's
            // statistics.
            rdx = ia->Decode(&textCx->IARDX);
            rdy = ia->Decode(&textCx->IARDY);
          }
          if (rdx == JBIG2OOB || rdy == JBIG2OOB)
            throw TkvJBIG2Exception("JBIG2 refinement offset is out of band");
          if (id < 0 || id >= static_cast<int64_t>(all.size()))
            throw TkvJBIG2Exception("JBIG2 refinement symbol ID " + std::to_string(id) +
                                    " out of range");
          TkvRefinementParams rp;
          rp.Template = Fsdrtemplate;
          rp.Width = static_cast<int>(symWidth);
          rp.Height = static_cast<int>(hcHeight);
          rp.Reference = all[static_cast<size_t>(id)].get();
          // No half-size correction here, unlike in text regions, because no size difference is
          // coded.
          rp.DX = rdx;
          rp.DY = rdy;
          rp.ATX = FsdrATX;
          rp.ATY = FsdrATY;
          if (huff) {
            const int64_t size = TkvStandardTables::GetTable(1).Decode(s);
            sym = HuffmanRefinement(s, size, rp, *FCX);
          } else {
            sym = JBIG2DecodeRefinement(rp, *dec, *FCX);
          }
        } else {
          // Several instances are drawn as a small text region of the symbol's size, with one-line
          // strips, top-left reference corners and OR as the operator.
          TkvTextParams tp;
          tp.SBHUFF = huff;
          tp.SBREFINE = true;
          tp.Width = static_cast<int>(symWidth);
          tp.Height = static_cast<int>(hcHeight);
          tp.SBNUMINSTANCES = ninst;
          tp.LOGSBSTRIPS = 0;
          tp.SBSYMS = &all;
          tp.SBSYMCODELEN = symCodeLen;
          tp.SBDEFPIXEL = 0;
          tp.SBCOMBOP = OROP;
          tp.TRANSPOSED = false;
          tp.REFCORNER = 1;
          tp.SBDSOFFSET = 0;
          tp.SBRTEMPLATE = Fsdrtemplate;
          tp.SBRATX = FsdrATX;
          tp.SBRATY = FsdrATY;
          if (ninst > int64_t(symWidth + 1) * (hcHeight + 1) * 4)
            throw TkvJBIG2Exception("JBIG2 aggregate has too many instances");
          // The tables for aggregates are fixed, independent of the selections in the dictionary
          // header.
          if (huff) {
            tp.FS = &TkvStandardTables::GetTable(6);
            tp.DS = &TkvStandardTables::GetTable(8);
            tp.DT = &TkvStandardTables::GetTable(11);
            tp.RDW = tp.RDH = tp.RDX = tp.RDY = &TkvStandardTables::GetTable(15);
            tp.RSIZE = &TkvStandardTables::GetTable(1);
            sym = JBIG2DecodeText(tp, &s, nullptr, nullptr, FCX.get());
          } else {
            sym = JBIG2DecodeText(tp, nullptr, dec.get(), textCx.get(), FCX.get());
          }
        }
      }
      newSyms.push_back(std::move(sym));
    }
    if (huff && !refagg && !classWidths.empty()) {
      // The collective bitmap of the height class, uncompressed or MMR-coded.
      const int64_t bmSize = bmSizeTable->Decode(s);
      if (bmSize == JBIG2OOB || bmSize < 0)
        throw TkvJBIG2Exception("JBIG2 collective bitmap size out of range");
      // The joint bitmap starts on a byte boundary behind its Huffman-coded size.
      s.SkipBits();
      const int64_t start = s.GetStreamPos();
      std::unique_ptr<TkvImageBitmap> coll;
      // Size 0 marks an uncompressed bitmap whose byte count follows from its dimensions. The copy
      // takes the stored rows to have exactly the stride of the new bitmap.
      if (bmSize == 0) {
        coll = std::make_unique<TkvImageBitmap>(totWidth, hcHeight);
        const int64_t bytes = int64_t(coll->GetRowStride()) * coll->GetHeight();
        if (start + bytes > s.GetLength())
          throw TkvJBIG2DataEnd("JBIG2 collective bitmap is truncated");
        if (bytes > 0)
          std::memcpy(coll->GetByteArray().data(), s.WindowBegin() + start,
                      static_cast<size_t>(bytes));
        s.SetStreamPos(start + bytes);
      } else {
        const int64_t len = std::min(bmSize, s.GetLength() - start);
        coll = JBIG2DecodeGenericMMR(static_cast<int>(totWidth), static_cast<int>(hcHeight),
                                     s.WindowBegin() + start, len, nullptr);
        // The declared size decides where the next height class begins, whatever number of bytes
        // the MMR decoder used.
        s.SetStreamPos(start + bmSize);
      }
      // Cuts the joint image into symbols from left to right: widths 5 and 7 give columns 0 to 4
      // and 5 to 11.
      int x = 0;
      for (int64_t w : classWidths) {
        newSyms.push_back(
            coll->GetRegionOfInterest(x, 0, x + static_cast<int>(w), static_cast<int>(hcHeight)));
        x += static_cast<int>(w);
      }
    }
  }
  // Export flags: alternating runs of not exported and exported symbols.
  const int64_t total = numIn + numNew;
  std::vector<uint8_t> exflags(static_cast<size_t>(total), 0);
  int64_t index = 0;
  // The first run counts symbols that are not exported. With 5 symbols, runs of 2 and 3 export
  // symbols 2 to 4; a first run of 0 starts the export at symbol 0.
  uint8_t cur = 0;
  while (index < total) {
    const int64_t run = huff ? TkvStandardTables::GetTable(1).Decode(s) : ia->Decode(&iaex);
    // Checked before the fill, so a run cannot write past the end of the flags.
    if (run == JBIG2OOB || run < 0 || run > total - index)
      throw TkvJBIG2Exception("JBIG2 symbol export run out of range");
    std::fill_n(exflags.begin() + index, run, cur);
    index += run;
    cur ^= 1;
  }
  FExportSymbols.clear();
  for (int64_t i = 0; i < total; ++i) {
    if (!exflags[static_cast<size_t>(i)]) continue;
    // Indexes below numIn are input symbols passed on, the rest are new. The exported order is the
    // numbering order.
    FExportSymbols.push_back(i < numIn ? sbsyms[static_cast<size_t>(i)]
                                       : newSyms[static_cast<size_t>(i - numIn)]);
  }
  // Contexts are kept only if the header asks for it; a later dictionary tests FCX to see whether
  // there is anything to continue from.
  if (!FIsCodingContextretained) FCX.reset();
}

// ---------------------------------------------------------------------------------------
// Pattern dictionary segment

void TkvPatternDictionary::Init(TkvSegmentHeader* AHeader, TkvIOStream& S) {
  FHeader = AHeader;
  const int flags = static_cast<int>(Need(S.ReadByte()));
  FisMMREncoded = flags & 1;
  FhdTemplate = (flags >> 1) & 3;
  FhdpWidth = static_cast<int>(Need(S.ReadByte()));
  FhdpHeight = static_cast<int>(Need(S.ReadByte()));
  // The highest pattern index, not the count: there is always one pattern more than this value.
  FgrayMax = Need(S.ReadInt32());
  FdataOffset = S.GetStreamPos();
}

const TkvSymbolList& TkvPatternDictionary::GetDictionary() {
  if (FDecoded) return Fpatterns;
  FDecoded = true;
  TkvJBIG2NestingGuard guard;
  if (FhdpWidth == 0 || FhdpHeight == 0)
    throw TkvJBIG2Exception("JBIG2 pattern dictionary with empty patterns");
  if (FgrayMax >= 65536) throw TkvJBIG2Exception("JBIG2 pattern dictionary has too many patterns");
  // All patterns lie side by side in one image of a single pattern's height. With the limit above
  // and one-byte widths, the product fits an int.
  const int64_t width = (FgrayMax + 1) * FhdpWidth;
  TkvIOStream s = FHeader->GetDataInputStream();
  s.SetStreamPos(FdataOffset);
  std::unique_ptr<TkvImageBitmap> coll;
  if (FisMMREncoded) {
    coll = JBIG2DecodeGenericMMR(static_cast<int>(width), FhdpHeight, s.WindowBegin() + FdataOffset,
                                 s.GetLength() - FdataOffset, nullptr);
  } else {
    TkvGenericParams gp;
    gp.Template = FhdTemplate;
    gp.Width = static_cast<int>(width);
    gp.Height = FhdpHeight;
    // The first adaptive pixel looks exactly one pattern width to the left, at the same spot in
    // the neighbouring pattern, which tends to resemble this one. The other three stay at their
    // nominal places.
    gp.ATX = {-FhdpWidth, -3, 2, -2};
    gp.ATY = {0, -1, -2, -2};
    TkvCX cx(65536, 0);
    TkvArithmeticDecoder d(s);
    coll = JBIG2DecodeGeneric(gp, d, cx);
  }
  // The upper bound is inclusive. Pattern g starts at column g * FhdpWidth, so pattern 3 of width
  // 8 covers columns 24 to 31.
  for (int64_t g = 0; g <= FgrayMax; ++g) {
    const int x = static_cast<int>(g * FhdpWidth);
    Fpatterns.push_back(coll->GetRegionOfInterest(x, 0, x + FhdpWidth, FhdpHeight));
  }
  return Fpatterns;
}

// ---------------------------------------------------------------------------------------
// Halftone region segment

void TkvHalftoneRegion::Init(TkvSegmentHeader* AHeader, TkvIOStream& S) {
  FsegmentHeader = AHeader;
  FregionInfo.ParseHeader(S);
  const int flags = static_cast<int>(Need(S.ReadByte()));
  FisMMREncoded = flags & 1;
  FhTemplate = (flags >> 1) & 3;
  FhSkipEnabled = (flags >> 3) & 1;
  FhCombinationOperator = JBIG2CombinationOperator((flags >> 4) & 7);
  FhDefaultPixel = (flags >> 7) & 1;
  FhGridWidth = Need(S.ReadInt32());
  FhGridHeight = Need(S.ReadInt32());
  // The grid origin is signed, with 8 fraction bits, so the grid may start above or left of the
  // region. The step vector below is read unsigned in the same scale.
  FhGridX = SignedInt32(S);
  FhGridY = SignedInt32(S);
  FhRegionX = static_cast<int>(Need(S.ReadInt16()));
  FhRegionY = static_cast<int>(Need(S.ReadInt16()));
  FdataOffset = S.GetStreamPos();
}

const TkvImageBitmap& TkvHalftoneRegion::GetRegionBitmap() {
  if (FhalftoneRegionBitmap) return *FhalftoneRegionBitmap;
  TkvJBIG2NestingGuard guard;
  const TkvSymbolList patterns = ReferredSymbols(*FsegmentHeader, 16, nullptr);
  if (patterns.empty()) throw TkvJBIG2Exception("JBIG2 halftone region without patterns");
  const int64_t numPats = static_cast<int64_t>(patterns.size());
  // Bits per gray value. A single pattern gives 0: no plane is read and each cell uses pattern 0.
  const int hbpp = CeilLog2(numPats);
  const int64_t hbw = FregionInfo.GetBitmapWidth(), hbh = FregionInfo.GetBitmapHeight();
  auto region = std::make_unique<TkvImageBitmap>(hbw, hbh);
  if (FhDefaultPixel) region->SetByteArray(0xFF);
  const int64_t gw = FhGridWidth, gh = FhGridHeight;
  // Bounds the grid before gw * gh sizes an allocation. The dimension tests come first, so the
  // product is formed only from values that cannot overflow it.
  if (gw > jbig2limits::MaxDimension || gh > jbig2limits::MaxDimension ||
      gw * gh > std::max<int64_t>(hbw * hbh * 4, 65536))
    throw TkvJBIG2Exception("JBIG2 halftone grid too large");
  const int hpw = patterns[0]->GetWidth(), hph = patterns[0]->GetHeight();
  // Cells whose pattern falls wholly outside the region are skipped when asked to.
  std::unique_ptr<TkvImageBitmap> skip;
  if (FhSkipEnabled) {
    skip = std::make_unique<TkvImageBitmap>(gw, gh);
    for (int64_t mg = 0; mg < gh; ++mg)
      for (int64_t ng = 0; ng < gw; ++ng) {
        // Grid vectors are in 1/256 pixel. With an origin of 0, FhRegionX = 2048 and FhRegionY =
        // 0, cell ng = 3 of the first row lands at x = 24; a nonzero FhRegionY tilts the grid.
        const int64_t x = (FhGridX + mg * FhRegionY + ng * FhRegionX) >> 8;
        const int64_t y = (FhGridY + mg * FhRegionX - ng * FhRegionY) >> 8;
        if (x + hpw <= 0 || x >= hbw || y + hph <= 0 || y >= hbh)
          skip->SetPixel(static_cast<int>(ng), static_cast<int>(mg), 1);
      }
  }
  // Gray-scale image: HBPP bit planes, most significant first, Gray-coded.
  TkvIOStream s = FsegmentHeader->GetDataInputStream();
  s.SetStreamPos(FdataOffset);
  std::vector<uint32_t> gray(static_cast<size_t>(gw * gh), 0);
  std::unique_ptr<TkvImageBitmap> prev;
  // Contexts and decoder are shared by all the planes, so each plane continues with the statistics
  // and the stream position left by the one before.
  TkvCX cx(65536, 0);
  std::unique_ptr<TkvArithmeticDecoder> dec;
  if (!FisMMREncoded) dec = std::make_unique<TkvArithmeticDecoder>(s);
  int64_t mmrPos = FdataOffset;
  for (int j = hbpp - 1; j >= 0; --j) {
    std::unique_ptr<TkvImageBitmap> plane;
    if (FisMMREncoded) {
      int64_t used = 0;
      plane = JBIG2DecodeGenericMMR(static_cast<int>(gw), static_cast<int>(gh),
                                    s.WindowBegin() + mmrPos,
                                    std::max<int64_t>(0, s.GetLength() - mmrPos), &used);
      // MMR planes follow one another, and only the decoder knows how long each was.
      mmrPos += used;
    } else {
      TkvGenericParams gp;
      gp.Template = FhTemplate;
      gp.Width = static_cast<int>(gw);
      gp.Height = static_cast<int>(gh);
      // These are the nominal places for each template, so the generic decoder takes its fast path
      // without single-pixel lookups.
      gp.ATX = {FhTemplate <= 1 ? 3 : 2, -3, 2, -2};
      gp.ATY = {-1, -1, -2, -2};
      plane = DecodeGenericImpl(gp, *dec, cx, skip.get());
    }
    if (prev) {
      // Undoes the Gray coding: each plane is XORed with the already decoded plane above it. Coded
      // bits 1, 1, 0 become 1, 0, 0, which is the value 4. Both planes have the same size, so
      // whole bytes can be combined.
      auto& a = plane->GetByteArray();
      const auto& b = prev->GetByteArray();
      for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
    }
    for (int64_t mg = 0; mg < gh; ++mg) {
      const uint8_t* row = plane->Row(static_cast<int>(mg));
      uint32_t* g = gray.data() + mg * gw;
      for (int64_t ng = 0; ng < gw; ++ng) g[ng] |= ((row[ng >> 3] >> (7 - (ng & 7))) & 1u) << j;
    }
    // Keeps the plane after the XOR, not as it was read, because the next lower plane is coded
    // against the true bit.
    prev = std::move(plane);
  }
  for (int64_t mg = 0; mg < gh; ++mg)
    for (int64_t ng = 0; ng < gw; ++ng) {
      const uint32_t v = gray[static_cast<size_t>(mg * gw + ng)];
      // Rounding up to whole bits allows values with no pattern: 5 patterns need 3 bits, so 5 to 7
      // are rejected. Skipped cells have 0 in each plane and pass as pattern 0.
      if (v >= numPats)
        throw TkvJBIG2Exception("JBIG2 halftone gray value " + std::to_string(v) +
                                " has no pattern");
      const int64_t x = (FhGridX + mg * FhRegionY + ng * FhRegionX) >> 8;
      const int64_t y = (FhGridY + mg * FhRegionX - ng * FhRegionY) >> 8;
      // Cells are drawn row by row, and where patterns overlap the result depends on that order
      // for operators such as replace.
      region->Blit(*patterns[v], x, y, FhCombinationOperator);
    }
  // Stored only when the whole grid is drawn, so an error on the way leaves no half-finished
  // region behind.
  FhalftoneRegionBitmap = std::move(region);
  return *FhalftoneRegionBitmap;
}

}  // namespace vellumo
