/*
 * Builds a small CID-keyed CFF font from chosen glyphs of a larger one, and extracts the CFF table
 * from an OpenType file. SubsetCff parses the source into spans and dictionaries, runs each kept
 * charstring through TExpander so that no subroutines are needed, then computes the layout and
 * writes the pieces in that same order. Dictionary offsets have a fixed width, so the sizes can be
 * measured with dummy offsets before the real ones are known. Structural errors are thrown as
 * TCffError and end in an empty result. The spans borrow the caller's buffer, while the output is
 * a copy.
 */
#include "pdf/text/fontprog/kvCFFSubset.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace vellumo {

namespace {

// A bounded view of the source; every read is checked against its end.
struct TSpan {
  // Not owned: the source buffer must outlive the spans and the TIndex and TPrivate objects built
  // on them.
  const uint8_t* Data = nullptr;
  size_t Size = 0;
};

struct TCffError {};

// Reads N bytes, most significant first: 01 2C is 300. It does no bounds check, so the caller must
// have made sure of the N bytes, and N may be at most 4.
uint32_t ReadBE(const uint8_t* P, int N) {
  uint32_t V = 0;
  for (int I = 0; I < N; ++I) V = V << 8 | P[I];
  return V;
}

// An INDEX of the source: Count items, item I from Begin(I) to End(I), checked.
struct TIndex {
  TSpan Src;
  uint32_t Count = 0;
  uint8_t OffSize = 0;
  size_t OffsetsAt = 0;  // first offset
  size_t DataBase = 0;   // the byte before the first item (offsets count from 1)
  size_t After = 0;      // first byte after the INDEX

  // Reads the INDEX at Pos; throws TCffError when it does not fit.
  void Read(TSpan S, size_t Pos) {
    Src = S;
    if (Pos > S.Size || S.Size - Pos < 2) throw TCffError();
    Count = ReadBE(S.Data + Pos, 2);
    if (Count == 0) {
      // An empty INDEX has neither offset size nor offsets, only the two count bytes.
      After = Pos + 2;
      return;
    }
    if (S.Size - Pos < 3) throw TCffError();
    OffSize = S.Data[Pos + 2];
    if (OffSize < 1 || OffSize > 4) throw TCffError();
    OffsetsAt = Pos + 3;
    const size_t OffBytes = (size_t(Count) + 1) * OffSize;
    if (S.Size - OffsetsAt < OffBytes) throw TCffError();
    // Example: an INDEX at 100 with two items and one-byte offsets has them at 103 to 105, so
    // DataBase is 105 and offset 1 means byte 106. Offsets 1, 4, 9 then put After at 114.
    DataBase = OffsetsAt + OffBytes - 1;
    const size_t Last = Offset(Count);
    // Only the last offset is checked here, as it fixes After; the ones between are left to Item.
    if (Last < 1 || Last > S.Size - DataBase) throw TCffError();
    After = DataBase + Last;
  }
  size_t Offset(uint32_t I) const {
    return ReadBE(Src.Data + OffsetsAt + size_t(I) * OffSize, OffSize);
  }
  // Item I as a span of the source; throws when its offsets are out of order or bounds.
  TSpan Item(uint32_t I) const {
    if (I >= Count) throw TCffError();
    const size_t B = Offset(I), E = Offset(I + 1);
    // Measured against After rather than the end of the source, so an item cannot run into
    // whatever follows the INDEX.
    if (B < 1 || E < B || DataBase + E > After) throw TCffError();
    return TSpan{Src.Data + DataBase + B, E - B};
  }
};

// One entry of a DICT: the operator (two-byte ones as 1200 + second byte), its operands
// and where the operands' bytes lie (for copying them unchanged).
struct TDictEntry {
  std::vector<double> Operands;
  size_t RawBegin = 0, RawEnd = 0;  // operands, then the operator up to RawEnd
  size_t OperandsEnd = 0;
};
using TDict = std::map<int32_t, TDictEntry>;

// Gathers operands until an operator closes the entry, and files it under that operator. A
// repeated operator replaces the earlier entry, and the map yields entries in operator order, not
// in source order.
TDict ParseDict(TSpan S) {
  TDict D;
  TDictEntry Cur;
  size_t P = 0;
  Cur.RawBegin = 0;
  while (P < S.Size) {
    const uint8_t B = S.Data[P];
    if (B <= 21) {
      int32_t Op = B;
      Cur.OperandsEnd = P;
      if (B == 12) {
        if (P + 1 >= S.Size) throw TCffError();
        // This numbering differs from CFFOperatorKey for second bytes up to 9: 12 7 is 1207 here
        // but 127 there.
        Op = 1200 + S.Data[P + 1];
        P += 2;
      } else {
        P += 1;
      }
      Cur.RawEnd = P;
      // Cur is moved into the map, so it is made anew, and the raw range of the next entry starts
      // right after this operator.
      D[Op] = std::move(Cur);
      Cur = TDictEntry();
      Cur.RawBegin = P;
      continue;
    }
    if (Cur.Operands.size() >= 48) throw TCffError();
    if (B == 28) {
      if (S.Size - P < 3) throw TCffError();
      Cur.Operands.push_back(static_cast<int16_t>(ReadBE(S.Data + P + 1, 2)));
      P += 3;
    } else if (B == 29) {
      if (S.Size - P < 5) throw TCffError();
      Cur.Operands.push_back(static_cast<int32_t>(ReadBE(S.Data + P + 1, 4)));
      P += 5;
    } else if (B == 30) {
      // A real number in nibbles; only its value matters to us.
      std::string T;
      ++P;
      bool Done = false;
      while (P < S.Size && !Done) {
        const uint8_t Byte = S.Data[P++];
        for (int N : {Byte >> 4, Byte & 15}) {
          if (N <= 9) T += char('0' + N);
          else if (N == 0xA) T += '.';
          else if (N == 0xB) T += 'E';
          else if (N == 0xC) T += "E-";
          else if (N == 0xE) T += '-';
          else if (N == 0xF) {
            Done = true;
            break;
          }
        }
      }
      if (!Done) throw TCffError();
      char* End = nullptr;
      double V = std::strtod(T.c_str(), &End);
      // A number too large for a double comes back infinite and is stored as 0.
      Cur.Operands.push_back(std::isfinite(V) ? V : 0);
    } else if (B >= 32 && B <= 246) {
      Cur.Operands.push_back(int32_t(B) - 139);
      P += 1;
    } else if (B >= 247 && B <= 250) {
      if (S.Size - P < 2) throw TCffError();
      Cur.Operands.push_back((int32_t(B) - 247) * 256 + S.Data[P + 1] + 108);
      P += 2;
    } else if (B >= 251 && B <= 254) {
      if (S.Size - P < 2) throw TCffError();
      Cur.Operands.push_back(-(int32_t(B) - 251) * 256 - S.Data[P + 1] - 108);
      P += 2;
    } else {
      // The bytes 22 to 27, 31 and 255 have no meaning in a DICT and reject the font here, where
      // TkvCFFData::Read takes them as the operand 0.
      throw TCffError();
    }
  }
  return D;
}

// An operand that must be a non-negative offset or size within the source.
size_t Operand(const TDict& D, int32_t Op, size_t K, size_t Limit) {
  // A missing operator is an error too, so callers test for optional operators with count first.
  auto It = D.find(Op);
  if (It == D.end() || It->second.Operands.size() <= K) throw TCffError();
  const double V = It->second.Operands[K];
  if (!(V >= 0) || V > double(Limit)) throw TCffError();
  return static_cast<size_t>(V);
}

// Charstrings store subroutine numbers minus this bias, which keeps them short. With 200
// subroutines the bias is 107, so the operand -107 calls subroutine 0.
uint32_t Bias(uint32_t Count) { return Count < 1240 ? 107 : Count < 33900 ? 1131 : 32768; }

// A private dictionary with its local subroutines.
struct TPrivate {
  TSpan Dict;
  TIndex Subrs;
  bool HasSubrs = false;
};

TPrivate ReadPrivate(TSpan S, const TDict& Owner) {
  TPrivate P;
  if (!Owner.count(18)) return P;  // no private dictionary: empty
  const size_t Size = Operand(Owner, 18, 0, S.Size);
  const size_t At = Operand(Owner, 18, 1, S.Size);
  // Subtracts rather than adds, so that a large size cannot wrap past the test.
  if (At > S.Size || S.Size - At < Size) throw TCffError();
  P.Dict = TSpan{S.Data + At, Size};
  const TDict D = ParseDict(P.Dict);
  if (D.count(19)) {
    const size_t Rel = Operand(D, 19, 0, S.Size);
    // The Subrs offset counts from the start of the private dictionary, so At is added to get a
    // position in the source.
    if (At + Rel > S.Size) throw TCffError();
    P.Subrs.Read(S, At + Rel);
    P.HasSubrs = true;
  }
  return P;
}

// Writes the charstring of one glyph with every subroutine call replaced by the
// subroutine's body, so that the subset needs no subroutines. Stems are counted to know
// how many mask bytes follow a hintmask or cntrmask.
class TExpander {
 public:
  // Both INDEXes are borrowed and must outlive the expander. A null Local means there are no local
  // subroutines, and a call to one then throws.
  TExpander(const TIndex& Global, const TIndex* Local) : FGlobal(Global), FLocal(Local) {}

  // Appends one expanded glyph to Out. The state is reset first, because stem counts and pending
  // operands belong to a single glyph.
  void Glyph(TSpan CharString, std::vector<uint8_t>& Out) {
    FStack = 0;
    FStems = 0;
    FEnded = false;
    FLastNumber = -1;
    FOutStart = Out.size();
    Run(CharString, Out, 0);
    if (!FEnded) Out.push_back(14);  // a glyph that fell off its end is closed
  }

 private:
  static constexpr size_t kMaxGlyphBytes = 1 << 16;

  void Run(TSpan S, std::vector<uint8_t>& Out, int Depth) {
    // The glyph itself runs at depth 0 and calls may nest ten deep; the limit also stops a
    // subroutine that calls itself.
    if (Depth > 10) throw TCffError();
    size_t P = 0;
    while (P < S.Size && !FEnded) {
      // Nested calls can multiply a few bytes into a huge output even within the depth limit, so
      // the size of the glyph is bounded too.
      if (Out.size() - FOutStart > kMaxGlyphBytes) throw TCffError();
      const uint8_t B = S.Data[P];
      size_t Len = 1;
      if (B >= 32) {
        Len = B <= 246 ? 1 : B <= 254 ? 2 : 5;
        if (S.Size - P < Len) throw TCffError();
        // Remembers where this number starts in the output, in case a call follows and has to
        // remove it.
        FLastNumber = static_cast<int64_t>(Out.size());
        // The value matters only as a possible subroutine number. The five-byte form is a 16.16
        // fixed-point number, of which the integer part is kept.
        if (B <= 246)
          FLastValue = int32_t(B) - 139;
        else if (B <= 250)
          FLastValue = (int32_t(B) - 247) * 256 + S.Data[P + 1] + 108;
        else if (B <= 254)
          FLastValue = -(int32_t(B) - 251) * 256 - S.Data[P + 1] - 108;
        else
          FLastValue = static_cast<int32_t>(ReadBE(S.Data + P + 1, 4)) >> 16;
        Out.insert(Out.end(), S.Data + P, S.Data + P + Len);
        // Counts the operands waiting for an operator; the stem operators derive the number of
        // stems from it.
        ++FStack;
        P += Len;
        continue;
      }
      if (B == 28) {
        if (S.Size - P < 3) throw TCffError();
        FLastNumber = static_cast<int64_t>(Out.size());
        FLastValue = static_cast<int16_t>(ReadBE(S.Data + P + 1, 2));
        Out.insert(Out.end(), S.Data + P, S.Data + P + 3);
        ++FStack;
        P += 3;
        continue;
      }
      if (B == 10 || B == 29) {  // callsubr, callgsubr
        // The subroutine number is the number just written: it is taken back out.
        if (FLastNumber < 0 || FStack == 0) throw TCffError();
        // If 40 bytes were written and the number took one more, FLastNumber is 40 and the output
        // shrinks back to 40 bytes.
        Out.resize(static_cast<size_t>(FLastNumber));
        FLastNumber = -1;
        --FStack;
        const TIndex* Subrs = B == 10 ? FLocal : &FGlobal;
        if (!Subrs || Subrs->Count == 0) throw TCffError();
        // With 200 subroutines and the operand -100, the index is -100 + 107 = 7.
        const int64_t Index = int64_t(FLastValue) + Bias(Subrs->Count);
        if (Index < 0 || Index >= int64_t(Subrs->Count)) throw TCffError();
        // The body goes to the same output and shares the operand and stem counts, because a
        // subroutine may push operands that its caller uses or declare stems itself.
        Run(Subrs->Item(static_cast<uint32_t>(Index)), Out, Depth + 1);
        P += 1;
        continue;
      }
      FLastNumber = -1;
      // The return byte is not copied, since in the expanded charstring there is no call left to
      // return from.
      if (B == 11) return;  // return: back to the caller
      if (B == 14) {        // endchar
        Out.push_back(B);
        // Setting the flag ends the callers' loops as well, so nothing is written after endchar.
        FEnded = true;
        return;
      }
      if (B == 1 || B == 3 || B == 18 || B == 23) {  // the stem operators
        // Each stem takes two operands. The division drops an odd one, the glyph width that may
        // precede the first operator: five operands make two stems.
        FStems += FStack / 2;
        FStack = 0;
        Out.push_back(B);
        P += 1;
        continue;
      }
      if (B == 19 || B == 20) {  // hintmask, cntrmask: an implied vstem, then the mask
        FStems += FStack / 2;
        FStack = 0;
        // One bit per stem, rounded up to whole bytes: 12 stems need (12 + 7) / 8 = 2. The mask is
        // copied as raw data; a wrong count would make its bytes be read as operators.
        const size_t Mask = (size_t(FStems) + 7) / 8;
        if (S.Size - P < 1 + Mask) throw TCffError();
        Out.insert(Out.end(), S.Data + P, S.Data + P + 1 + Mask);
        P += 1 + Mask;
        continue;
      }
      if (B == 12) {
        if (S.Size - P < 2) throw TCffError();
        Len = 2;
      }
      Out.insert(Out.end(), S.Data + P, S.Data + P + Len);
      FStack = 0;
      P += Len;
    }
  }

  const TIndex& FGlobal;
  const TIndex* FLocal;
  int32_t FStack = 0;
  int32_t FStems = 0;
  bool FEnded = false;
  int64_t FLastNumber = -1;
  int32_t FLastValue = 0;
  size_t FOutStart = 0;
};

// Writing.

void PutBE(std::vector<uint8_t>& O, uint32_t V, int N) {
  // Writes the low N bytes of V, most significant first; higher bytes are dropped.
  for (int I = N - 1; I >= 0; --I) O.push_back(uint8_t(V >> (8 * I)));
}

// An offset always takes five bytes, so that a dictionary's size does not depend on it.
void PutOffset(std::vector<uint8_t>& O, int64_t V) {
  O.push_back(29);
  PutBE(O, static_cast<uint32_t>(V), 4);
}

// Picks the shortest DICT form for V, the reverse of the decoding in ParseDict. Example: 391 - 108
// = 283, which gives the bytes 248 and 27.
void PutInt(std::vector<uint8_t>& O, int32_t V) {
  if (V >= -107 && V <= 107) {
    O.push_back(uint8_t(V + 139));
  } else if (V >= 108 && V <= 1131) {
    V -= 108;
    O.push_back(uint8_t((V >> 8) + 247));
    O.push_back(uint8_t(V & 0xFF));
  } else if (V >= -1131 && V <= -108) {
    V = -V - 108;
    O.push_back(uint8_t((V >> 8) + 251));
    O.push_back(uint8_t(V & 0xFF));
  } else if (V >= -32768 && V <= 32767) {
    O.push_back(28);
    PutBE(O, uint32_t(V) & 0xFFFF, 2);
  } else {
    PutOffset(O, V);
  }
}


// Takes the operator numbers of ParseDict: 1230 is written as 12 30, and 15 as a single byte.
void PutOp(std::vector<uint8_t>& O, int32_t Op) {
  if (Op >= 1200) {
    O.push_back(12);
    O.push_back(uint8_t(Op - 1200));
  } else {
    O.push_back(uint8_t(Op));
  }
}

void PutIndex(std::vector<uint8_t>& O, const std::vector<std::vector<uint8_t>>& Items) {
  PutBE(O, static_cast<uint32_t>(Items.size()), 2);
  if (Items.empty()) return;
  // Starts at 1 because offsets do, so Total is the closing offset, the largest to be stored.
  // Items of 3 and 5 bytes give the offsets 1, 4, 9; 254 bytes of data still fit one-byte offsets,
  // 255 need two.
  size_t Total = 1;
  for (const auto& I : Items) Total += I.size();
  const int OffSize = Total <= 0xFF ? 1 : Total <= 0xFFFF ? 2 : Total <= 0xFFFFFF ? 3 : 4;
  O.push_back(uint8_t(OffSize));
  size_t Off = 1;
  PutBE(O, uint32_t(Off), OffSize);
  for (const auto& I : Items) {
    Off += I.size();
    PutBE(O, uint32_t(Off), OffSize);
  }
  for (const auto& I : Items) O.insert(O.end(), I.begin(), I.end());
}

// Measures by writing to a scratch buffer, so the size cannot drift from what PutIndex produces.
size_t IndexSize(const std::vector<std::vector<uint8_t>>& Items) {
  std::vector<uint8_t> O;
  PutIndex(O, Items);
  return O.size();
}

// A private dictionary copied without its Subrs entry (the subset has no subroutines).
std::vector<uint8_t> PrivateWithoutSubrs(TSpan Dict) {
  std::vector<uint8_t> Out;
  if (!Dict.Size) return Out;
  for (const auto& [Op, E] : ParseDict(Dict)) {
    if (Op == 19) continue;
    // Copies operands and operator as raw bytes, which keeps real numbers exactly as the source
    // encoded them.
    Out.insert(Out.end(), Dict.Data + E.RawBegin, Dict.Data + E.RawEnd);
  }
  return Out;
}

}  // namespace

std::vector<uint8_t> SubsetCff(const uint8_t* Cff, size_t Size,
                               const std::vector<TCffSubsetGlyph>& Glyphs) {
  try {
    const TSpan S{Cff, Size};
    // The first byte is the major version, and byte 2, used below, is the header length.
    if (!Cff || Size < 4 || Cff[0] != 1) throw TCffError();
    TIndex Names, Tops, Strings, Global;
    // The four INDEXes lie back to back, so each must be read to learn where the next one starts.
    Names.Read(S, Cff[2]);
    Tops.Read(S, Names.After);
    Strings.Read(S, Tops.After);
    Global.Read(S, Strings.After);
    if (Tops.Count < 1) throw TCffError();
    // Kept beside the parsed form because MakeTop copies raw entries out of it.
    const TSpan TopSpan = Tops.Item(0);
    const TDict Top = ParseDict(TopSpan);
    // TExpander understands Type 2 charstrings only. An absent CharstringType means 2, so it
    // passes.
    if (Top.count(1206) && Operand(Top, 1206, 0, 3) != 2) throw TCffError();
    TIndex CharStrings;
    CharStrings.Read(S, Operand(Top, 17, 0, Size));
    const uint32_t GlyphCount = CharStrings.Count;
    if (GlyphCount == 0) throw TCffError();

    // The private dictionaries, and which one each glyph uses.
    std::vector<TPrivate> Privates;
    std::vector<TSpan> FontMatrices;  // per private: the font dictionary's FontMatrix
    std::vector<uint8_t> FDSelect;  // per glyph, for a CID-keyed source
    const bool CidKeyed = Top.count(1230) > 0;
    if (CidKeyed) {
      TIndex FDArray;
      FDArray.Read(S, Operand(Top, 1236, 0, Size));
      // FDSelect names a font dictionary with one byte, so more than 256 could not be addressed.
      if (FDArray.Count == 0 || FDArray.Count > 256) throw TCffError();
      for (uint32_t I = 0; I < FDArray.Count; ++I) {
        const TSpan FS = FDArray.Item(I);
        const TDict FD = ParseDict(FS);
        Privates.push_back(ReadPrivate(S, FD));
        auto M = FD.find(1207);
        // A font dictionary without a FontMatrix adds an empty span, which keeps this list in step
        // with Privates.
        FontMatrices.push_back(M == FD.end() ? TSpan{}
                                             : TSpan{FS.Data + M->second.RawBegin,
                                                     M->second.RawEnd - M->second.RawBegin});
      }
      size_t P = Operand(Top, 1237, 0, Size);
      if (P >= Size) throw TCffError();
      const uint8_t Format = Cff[P++];
      FDSelect.assign(GlyphCount, 0);
      if (Format == 0) {
        if (Size - P < GlyphCount) throw TCffError();
        std::copy(Cff + P, Cff + P + GlyphCount, FDSelect.begin());
      } else if (Format == 3) {
        if (Size - P < 2) throw TCffError();
        const uint32_t Ranges = ReadBE(Cff + P, 2);
        P += 2;
        // Format 3 has three bytes per range and then a closing two-byte glyph number. Dividing
        // first keeps the product in the second test within bounds.
        if ((Size - P) / 3 < Ranges || Size - P - size_t(Ranges) * 3 < 2) throw TCffError();
        for (uint32_t R = 0; R < Ranges; ++R) {
          const uint32_t First = ReadBE(Cff + P + size_t(R) * 3, 2);
          const uint8_t Fd = Cff[P + size_t(R) * 3 + 2];
          // For the last range this reads the closing glyph number, since it sits where another
          // range would begin.
          const uint32_t Next = ReadBE(Cff + P + size_t(R + 1) * 3, 2);
          for (uint32_t G = First; G < Next && G < GlyphCount; ++G) FDSelect[G] = Fd;
        }
      } else {
        throw TCffError();
      }
      // Checking the whole table once lets the glyph loop below index Privates directly.
      for (uint8_t Fd : FDSelect)
        if (Fd >= Privates.size()) throw TCffError();
    } else {
      // A source that is not CID-keyed is treated as having one font dictionary, number 0, so the
      // steps below serve both kinds.
      Privates.push_back(ReadPrivate(S, Top));
      FontMatrices.push_back(TSpan{});
    }

    // The kept glyphs in CID order, .notdef first.
    std::map<uint32_t, uint32_t> ByCID;  // CID -> source glyph
    // CID 0 is tied to source glyph 0 whatever the caller asks for.
    ByCID[0] = 0;
    // Requests for CID 0, a CID above 0xFFFF or a glyph the source lacks are skipped without an
    // error. When a CID is asked for twice, the first glyph stays.
    for (const TCffSubsetGlyph& G : Glyphs)
      if (G.CID != 0 && G.CID <= 0xFFFF && G.GID < GlyphCount) ByCID.emplace(G.CID, G.GID);

    // The glyphs' charstrings, subroutines expanded; the private dictionaries they use.
    std::vector<std::vector<uint8_t>> Strings2;
    std::vector<uint32_t> NewFD;
    std::map<uint32_t, uint32_t> FDRemap;  // source private -> subset font dictionary
    std::vector<uint32_t> FDOrder;
    Strings2.reserve(ByCID.size());
    // The map runs in ascending CID order, and the position in this loop becomes the new glyph
    // number, so Strings2 and NewFD run parallel to it.
    for (const auto& [Cid, Gid] : ByCID) {
      const uint32_t Fd = CidKeyed ? FDSelect[Gid] : 0;
      // Numbers the font dictionaries by first use: source numbers 7, 2, 7 become 0, 1, 0, with
      // FDOrder holding 7, 2. Those that no kept glyph uses are left out.
      auto [It, New] = FDRemap.emplace(Fd, static_cast<uint32_t>(FDOrder.size()));
      if (New) FDOrder.push_back(Fd);
      NewFD.push_back(It->second);
      const TPrivate& Pr = Privates[Fd];
      TExpander X(Global, Pr.HasSubrs ? &Pr.Subrs : nullptr);
      std::vector<uint8_t> CS;
      X.Glyph(CharStrings.Item(Gid), CS);
      Strings2.push_back(std::move(CS));
    }

    // The pieces after the top dictionary, in order: strings, global subroutines (none),
    // charset, FDSelect, charstrings, font dictionaries, private dictionaries.
    std::vector<uint8_t> Out = {1, 0, 4, 4};
    std::vector<uint8_t> Name;
    if (Names.Count > 0) {
      const TSpan N = Names.Item(0);
      // Cut to 127 bytes, the length limit the format sets for font names.
      Name.assign(N.Data, N.Data + std::min<size_t>(N.Size, 127));
    }
    if (Name.empty()) Name = {'S', 'u', 'b', 's', 'e', 't'};
    PutIndex(Out, {Name});

    // Format 2: each range is a first CID and a 16-bit count of the CIDs after it.
    std::vector<uint8_t> Charset = {2};
    {
      auto It = ByCID.begin();
      ++It;  // .notdef is not listed
      while (It != ByCID.end()) {
        const uint32_t First = It->first;
        uint32_t Last = First;
        auto Next = std::next(It);
        // Joins consecutive CIDs: 5, 6, 7, 20 are written as the pairs (5, 2) and (20, 0).
        while (Next != ByCID.end() && Next->first == Last + 1 && Last - First < 0xFFFF) {
          Last = Next->first;
          ++Next;
        }
        PutBE(Charset, First, 2);
        PutBE(Charset, Last - First, 2);
        It = Next;
      }
    }
    std::vector<uint8_t> Select = {3};
    {
      std::vector<std::pair<uint32_t, uint32_t>> Ranges;  // first glyph, font dictionary
      // A range begins wherever the font dictionary changes: 0, 0, 1, 1, 0 gives (0, 0), (2, 1),
      // (4, 0), and the closing glyph number below is 5.
      for (uint32_t G = 0; G < NewFD.size(); ++G)
        if (Ranges.empty() || Ranges.back().second != NewFD[G]) Ranges.push_back({G, NewFD[G]});
      PutBE(Select, static_cast<uint32_t>(Ranges.size()), 2);
      for (const auto& [First, Fd] : Ranges) {
        PutBE(Select, First, 2);
        Select.push_back(uint8_t(Fd));
      }
      PutBE(Select, static_cast<uint32_t>(NewFD.size()), 2);
    }
    std::vector<std::vector<uint8_t>> PrivateDicts;
    // Built in the order of FDOrder, because MakeFDs pairs entry K of both.
    for (uint32_t Fd : FDOrder) PrivateDicts.push_back(PrivateWithoutSubrs(Privates[Fd].Dict));

    // The top dictionary: its size does not depend on the offsets it holds.
    auto MakeTop = [&](size_t CharsetAt, size_t SelectAt, size_t StringsAt, size_t FDArrayAt) {
      std::vector<uint8_t> T;
      // ROS has to be the first operator of a CID-keyed Top DICT. Its SIDs 391 and 392 are the
      // first two after the standard strings, so they rely on the order of StringItems.
      PutInt(T, 391);  // "Adobe"
      PutInt(T, 392);  // "Identity"
      PutInt(T, 0);
      PutOp(T, 1230);
      for (int32_t Op : {1207, 5})  // FontMatrix and FontBBox as the source has them
        if (auto It = Top.find(Op); It != Top.end())
          T.insert(T.end(), TopSpan.Data + It->second.RawBegin, TopSpan.Data + It->second.RawEnd);
      // One more than the highest CID, not the number of glyphs: keeping CIDs 0, 5 and 20 gives
      // 21.
      PutInt(T, static_cast<int32_t>(ByCID.rbegin()->first + 1));
      PutOp(T, 1234);  // CIDCount
      PutOffset(T, static_cast<int64_t>(CharsetAt));
      PutOp(T, 15);
      PutOffset(T, static_cast<int64_t>(StringsAt));
      PutOp(T, 17);
      PutOffset(T, static_cast<int64_t>(FDArrayAt));
      PutOp(T, 1236);
      PutOffset(T, static_cast<int64_t>(SelectAt));
      PutOp(T, 1237);
      return T;
    };
    auto MakeFDs = [&](size_t PrivatesAt) {
      std::vector<std::vector<uint8_t>> FDs;
      // The private dictionaries lie end to end, so each offset is the previous one plus its size:
      // sizes 30 and 42 from 9000 on give 9000 and 9030.
      size_t At = PrivatesAt;
      for (size_t K = 0; K < FDOrder.size(); ++K) {
        std::vector<uint8_t> F;
        const TSpan M = FontMatrices[FDOrder[K]];
        F.insert(F.end(), M.Data, M.Data + M.Size);
        PutOffset(F, static_cast<int64_t>(PrivateDicts[K].size()));
        PutOffset(F, static_cast<int64_t>(At));
        PutOp(F, 18);
        At += PrivateDicts[K].size();
        FDs.push_back(std::move(F));
      }
      return FDs;
    };
    const std::vector<std::vector<uint8_t>> StringItems = {{'A', 'd', 'o', 'b', 'e'},
                                                           {'I', 'd', 'e', 'n', 't', 'i', 't', 'y'}};
    // Measured with zero offsets, as the real ones depend on this size; MakeFDs(0) below serves
    // the same purpose.
    const size_t TopIndexSize = IndexSize({MakeTop(0, 0, 0, 0)});
    // Out holds the header and the Name INDEX at this point. The final 2 is the empty global
    // subroutine INDEX.
    const size_t CharsetAt = Out.size() + TopIndexSize + IndexSize(StringItems) + 2;
    const size_t SelectAt = CharsetAt + Charset.size();
    const size_t StringsAt = SelectAt + Select.size();
    const size_t FDArrayAt = StringsAt + IndexSize(Strings2);
    const size_t PrivatesAt = FDArrayAt + IndexSize(MakeFDs(0));
    // From here on the writing order must match the positions computed above; a piece added or
    // moved needs its size in that chain.
    PutIndex(Out, {MakeTop(CharsetAt, SelectAt, StringsAt, FDArrayAt)});
    PutIndex(Out, StringItems);
    PutIndex(Out, {});  // no global subroutines
    Out.insert(Out.end(), Charset.begin(), Charset.end());
    Out.insert(Out.end(), Select.begin(), Select.end());
    PutIndex(Out, Strings2);
    PutIndex(Out, MakeFDs(PrivatesAt));
    // Written bare, without an INDEX around them, because the font dictionaries give each one's
    // size and position.
    for (const auto& P : PrivateDicts) Out.insert(Out.end(), P.begin(), P.end());
    return Out;
  } catch (const TCffError&) {
    return {};
  }
}

// Looks up the table in the OpenType directory: a 12-byte header with the table count at byte 4,
// then 16-byte records with the tag first, the offset at 8 and the length at 12. The result is a
// copy, empty when the directory is cut short, the table is absent or it reaches past the file.
std::vector<uint8_t> CffTableOf(const std::vector<uint8_t>& F) {
  if (F.size() < 12) return {};
  const uint32_t N = ReadBE(F.data() + 4, 2);
  if (size_t(12) + size_t(N) * 16 > F.size()) return {};
  for (uint32_t I = 0; I < N; ++I) {
    const uint8_t* E = F.data() + 12 + size_t(I) * 16;
    if (ReadBE(E, 4) != (uint32_t('C') << 24 | uint32_t('F') << 16 | uint32_t('F') << 8 | ' '))
      continue;
    const size_t Off = ReadBE(E + 8, 4), Len = ReadBE(E + 12, 4);
    // Comparing Len with the remaining bytes avoids adding two 32-bit values from the file, whose
    // sum could wrap where size_t is 32 bits wide.
    if (Off > F.size() || Len > F.size() - Off) return {};
    return {F.begin() + static_cast<ptrdiff_t>(Off), F.begin() + static_cast<ptrdiff_t>(Off + Len)};
  }
  return {};
}

}  // namespace vellumo
