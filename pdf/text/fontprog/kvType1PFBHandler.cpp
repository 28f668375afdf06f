/*
 * Reads Type 1 font programs and turns their glyphs into outlines. CheckData separates the clear
 * text from the encrypted part; ReadClearText and ReadPrivate then scan these with TTokens and
 * fill the handler's font information, encoding, subroutines and charstrings. An outline request
 * maps a code to a glyph name, finds the charstring of that name and runs it through the Type 1
 * interpreter. CheckData has to come first, since the lookups only read what it stored. With
 * FKeepOutlines set the outlines stay in FCache; otherwise FSlot holds just the latest one.
 */
#include "pdf/text/fontprog/kvType1PFBHandler.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include "pdf/text/fontprog/kvFontTables.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace {

bool IsSpace(uint8_t C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == 0;
}
bool IsDelim(uint8_t C) {
  return C == '[' || C == ']' || C == '{' || C == '}' || C == '(' || C == ')' || C == '/' ||
         C == '<' || C == '>' || C == '%';
}
int HexValue(uint8_t C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// A PostScript token scanner over clear text or decrypted private bytes.
class TTokens {
 public:
  TTokens(const uint8_t* P, size_t N) : FP(P), FN(N) {}
  size_t Pos() const { return FI; }
  // Lets a caller step over binary bytes; the clamp keeps FI within the data even when a declared
  // length runs past it.
  void SetPos(size_t I) { FI = std::min(I, FN); }
  bool AtEnd() const { return FI >= FN; }
  // The next token: a name "/x", a string "(...)" (parentheses kept), a
  // delimiter, or a run of other characters. Empty at the end.
  std::string Next() {
    while (FI < FN) {
      if (FP[FI] == '%') {  // comment to the end of the line
        while (FI < FN && FP[FI] != '\r' && FP[FI] != '\n') ++FI;
      } else if (IsSpace(FP[FI])) {
        ++FI;
      } else {
        break;
      }
    }
    if (FI >= FN) return {};
    const size_t B = FI;
    // At least one byte is consumed here, so a token is never empty and an empty result can only
    // mean the end. Delimiters stay single bytes, so "<<" comes back as two tokens.
    const uint8_t C = FP[FI++];
    if (C == '(') {
      int Depth = 1;
      while (FI < FN && Depth > 0) {
        if (FP[FI] == '\\') {
          // An escaped byte is skipped together with its backslash, so "\)" does not close the
          // string. After a backslash in the last position this steps beyond the end, which the
          // clamp below the loop undoes.
          FI += 2;
          continue;
        }
        if (FP[FI] == '(') ++Depth;
        if (FP[FI] == ')') --Depth;
        ++FI;
      }
      FI = std::min(FI, FN);
    } else if (C == '/') {
      while (FI < FN && !IsSpace(FP[FI]) && !IsDelim(FP[FI])) ++FI;
    } else if (C == '[' || C == ']' || C == '{' || C == '}' || C == ')' || C == '<' || C == '>') {
    } else {
      while (FI < FN && !IsSpace(FP[FI]) && !IsDelim(FP[FI])) ++FI;
    }
    return std::string(reinterpret_cast<const char*>(FP + B), FI - B);
  }

 private:
  const uint8_t* FP;
  size_t FN;
  size_t FI = 0;
};

// A PostScript integer, radix forms ("8#101") included.
bool ToInt(const std::string& S, int64_t& V) {
  if (S.empty()) return false;
  const size_t Hash = S.find('#');
  if (Hash != std::string::npos) {
    int64_t Base = 0;
    // The text before the first '#' cannot contain another one, so the recursion goes one level
    // deep. "8#101" gives base 8 and the value 65.
    if (!ToInt(S.substr(0, Hash), Base) || Base < 2 || Base > 36) return false;
    auto R = std::from_chars(S.data() + Hash + 1, S.data() + S.size(), V, int(Base));
    return R.ec == std::errc() && R.ptr == S.data() + S.size();
  }
  // std::from_chars does not accept a leading '+', so it is stepped over. The whole token must be
  // used up: "12x" is not a number.
  auto R = std::from_chars(S.data() + (S[0] == '+'), S.data() + S.size(), V);
  return R.ec == std::errc() && R.ptr == S.data() + S.size();
}

bool ToReal(const std::string& S, double& V) {
  if (S.empty()) return false;
  auto R = std::from_chars(S.data() + (S[0] == '+'), S.data() + S.size(), V);
  return R.ec == std::errc() && R.ptr == S.data() + S.size();
}

std::string Unparen(const std::string& S) {
  if (S.size() >= 2 && S.front() == '(' && S.back() == ')') return S.substr(1, S.size() - 2);
  return S;
}

}  // namespace

std::vector<uint8_t> Type1Decrypt(const uint8_t* AData, size_t ASize, uint16_t AKey) {
  std::vector<uint8_t> R(ASize);
  // The output is as long as the input, so the random lead bytes are still in it; dropping them is
  // left to the caller.
  uint32_t Key = AKey;
  for (size_t I = 0; I < ASize; ++I) {
    const uint8_t C = AData[I];
    R[I] = static_cast<uint8_t>(C ^ (Key >> 8));
    // The key depends on the cipher byte, not the plain one, so decryption has to run from the
    // first byte in order. The largest product, (255 + 65535) * 52845, is about 3.48e9 and still
    // fits 32 bits before the mask.
    Key = ((C + Key) * 52845u + 22719u) & 0xFFFF;
  }
  return R;
}

size_t TkvType1PFBHandler::TCacheKeyHash::operator()(const TCacheKey& K) const {
  uint32_t SizeBits;
  // Hashes the bit pattern of the size, because a conversion to an integer would give 10.25 and
  // 10.5 the same value. The fields overlap in the mix; operator== settles collisions.
  std::memcpy(&SizeBits, &K.Size, sizeof SizeBits);
  return std::hash<uint64_t>()((uint64_t(K.Glyph) << 32) ^ SizeBits ^
                               (uint64_t(uint32_t(K.Dpi)) << 16));
}

TkvType1PFBHandler::TkvType1PFBHandler() = default;
TkvType1PFBHandler::~TkvType1PFBHandler() = default;

bool TkvType1PFBHandler::CheckData(const TkvFontBytes& AData) {
  if (!AData || AData->empty()) return false;
  const uint8_t* P = AData->data();
  const size_t N = AData->size();
  std::vector<uint8_t> Clear, Cipher;
  bool Pfb = N >= 2 && P[0] == 0x80 && P[1] == 0x01;
  if (Pfb) {
    // Segments: 0x80, type (1 text, 2 binary, 3 end), 32-bit little-endian length.
    size_t I = 0;
    bool SeenBinary = false;
    while (I + 2 <= N && P[I] == 0x80) {
      const uint8_t Type = P[I + 1];
      // An end segment carries no length field, so it has to be recognised before the six header
      // bytes are required.
      if (Type == 3 || I + 6 > N) break;
      uint32_t Len = uint32_t(P[I + 2]) | uint32_t(P[I + 3]) << 8 | uint32_t(P[I + 4]) << 16 |
                     uint32_t(P[I + 5]) << 24;
      I += 6;
      // A length beyond the end of the data is cut to what is left, so a truncated font still
      // yields its first glyphs.
      const size_t Take = std::min<size_t>(Len, N - I);
      // Text after the binary part is the trailer of zeros and cleartomark; it is stepped over and
      // not added to the clear text.
      if (Type == 1 && !SeenBinary)
        Clear.insert(Clear.end(), P + I, P + I + Take);
      else if (Type == 2) {
        Cipher.insert(Cipher.end(), P + I, P + I + Take);
        SeenBinary = true;
      }
      I += Take;
    }
  } else {
    size_t E = 0;
    while (E < N && P[E] != '\r' && P[E] != '\n') ++E;
    const std::string First(reinterpret_cast<const char*>(P), E);
    if (First.find("%!PS-AdobeFont") == std::string::npos &&
        First.find("%!FontType") == std::string::npos)
      return false;
  }
  try {
    size_t EexecAt = 0;
    if (Pfb) {
      ReadClearText(Clear.data(), Clear.size(), EexecAt);
    } else {
      ReadClearText(P, N, EexecAt);
      // The encrypted part follows "eexec" and its line end; hexadecimal when
      // its first four bytes are hex digits.
      size_t I = EexecAt;
      while (I < N && (P[I] == ' ' || P[I] == '\t')) ++I;
      if (I < N && P[I] == '\r') ++I;
      if (I < N && P[I] == '\n') ++I;
      // Without an "eexec" the position is N, so neither branch below runs and Cipher stays empty.
      bool Hex = N - I >= 4;
      for (size_t K = 0; K < 4 && Hex; ++K) Hex = HexValue(P[I + K]) >= 0;
      if (Hex) {
        int Hi = -1;
        for (; I < N; ++I) {
          const int V = HexValue(P[I]);
          if (V < 0) {
            if (IsSpace(P[I])) continue;
            break;
          }
          // Two digits make a byte, even across white space: "4", line end, "F" gives 0x4F. An
          // unpaired last digit is dropped.
          if (Hi < 0) {
            Hi = V;
          } else {
            Cipher.push_back(static_cast<uint8_t>(Hi << 4 | V));
            Hi = -1;
          }
        }
      } else if (I < N) {
        // Takes everything up to the end of the file, trailer included; ReadPrivate stops at
        // "closefile" before the trailer matters.
        Cipher.assign(P + I, P + N);
      }
    }
    if (Cipher.size() > 4) {
      std::vector<uint8_t> Plain = Type1Decrypt(Cipher.data(), Cipher.size(), 55665);
      // The first four decrypted bytes are random filler of the eexec format. They must go after
      // decryption, because the key for the later bytes runs through them.
      Plain.erase(Plain.begin(), Plain.begin() + 4);
      ReadPrivate(Plain);
    }
  } catch (const std::exception&) {
    // What was read stays.
  }
  return true;
}

void TkvType1PFBHandler::ReadClearText(const uint8_t* P, size_t N, size_t& AEexecAt) {
  TTokens T(P, N);
  // Stays at N unless "eexec" is found, which tells the caller that there is no encrypted part.
  AEexecAt = N;
  std::string Tok;
  // Collects the entries of a "[...]" or "{...}" list as text. A list without its closing bracket
  // ends after 64 tokens, so it cannot swallow the rest of the font.
  auto Numbers = [&](std::vector<std::string>& Out) {
    std::string Open = T.Next();
    if (Open != "[" && Open != "{") return;
    const std::string Close = Open == "[" ? "]" : "}";
    for (int K = 0; K < 64; ++K) {
      std::string X = T.Next();
      if (X.empty() || X == Close) break;
      Out.push_back(X);
    }
  };
  while (!(Tok = T.Next()).empty()) {
    if (Tok == "eexec") {
      AEexecAt = T.Pos();
      return;
    }
    if (Tok == "cleartomark") return;
    if (Tok == "/FullName" || Tok == "/FamilyName" || Tok == "/Weight" || Tok == "/version" ||
        Tok == "/Notice" || Tok == "/Copyright") {
      std::string Key = Tok.substr(1);
      if (Key == "Copyright") Key = "copyright";
      FFontinfo[Key] = Unparen(T.Next());
    } else if (Tok == "/ItalicAngle" || Tok == "/UnderlinePosition" ||
               Tok == "/UnderlineThickness" || Tok == "/PaintType" || Tok == "/FontType") {
      FFontinfo[Tok.substr(1)] = T.Next();
    } else if (Tok == "/isFixedPitch") {
      FFontinfo["FixedPitch"] = T.Next();
    } else if (Tok == "/FontName") {
      // The value keeps its slash, for example "/Courier"; FontnameVa relies on this when it puts
      // "/" before a FullName.
      FFontinfo["FontName"] = T.Next();
    } else if (Tok == "/FontMatrix") {
      std::vector<std::string> V;
      Numbers(V);
      // All six places exist from here on; entries that are missing or not numeric stay 0.
      FFontMatrix.assign(6, 0);
      for (size_t K = 0; K < 6 && K < V.size(); ++K) {
        double D;
        if (ToReal(V[K], D)) FFontMatrix[K] = D;
      }
    } else if (Tok == "/FontBBox") {
      FFontBBox.clear();
      Numbers(FFontBBox);
    } else if (Tok == "/Encoding") {
      std::string X = T.Next();
      int64_t Size;
      if (ToInt(X, Size)) {
        // An explicit array: "dup code /name put" entries up to the def that
        // closes it.
        FHasExplicitEncoding = true;
        std::string Prev2, Prev1;
        while (!(X = T.Next()).empty() && X != "def" && X != "eexec") {
          // At "put" in "dup 65 /A put", Prev2 is "65" and Prev1 is "/A". The usual filling loop
          // "exch /.notdef put" is passed over because "exch" is not an integer. When a code
          // occurs twice, emplace keeps the first name.
          if (X == "put" && !Prev2.empty() && Prev1.size() > 1 && Prev1[0] == '/') {
            int64_t Code;
            if (ToInt(Prev2, Code) && Code >= 0 && Code < 256)
              FEncodings.emplace(static_cast<int32_t>(Code), Prev1.substr(1));
          }
          Prev2 = Prev1;
          Prev1 = X;
        }
        if (X == "eexec") {
          AEexecAt = T.Pos();
          return;
        }
      } else if (X.size() > 1) {
        FEncodingName = X[0] == '/' ? X.substr(1) : X;
      }
    }
  }
}

void TkvType1PFBHandler::ReadPrivate(const std::vector<uint8_t>& APlain) {
  const uint8_t* P = APlain.data();
  const size_t N = APlain.size();
  TTokens T(P, N);
  // The last three tokens, newest in Prev1. At RD, "dup 5 23 RD" leaves 23, 5 and "dup", and "/A
  // 120 RD" leaves 120 and "/A", which is how subroutines and glyphs are told apart.
  std::string Tok, Prev1, Prev2, Prev3;
  bool InCharStrings = false;
  size_t DeclaredSubrs = 0;
  while (!(Tok = T.Next()).empty()) {
    if (Tok == "/lenIV") {
      int64_t V;
      // Applies to the charstrings read from here on, so it has to precede them in the font. A
      // value of -1 means that they are not encrypted.
      if (ToInt(T.Next(), V) && V >= -1 && V < 256) FLenIV = static_cast<int32_t>(V);
    } else if (Tok == "/Subrs") {
      int64_t V;
      if (ToInt(T.Next(), V) && V > 0)
        DeclaredSubrs = static_cast<size_t>(std::min<int64_t>(V, 65536));
    } else if (Tok == "/CharStrings") {
      InCharStrings = true;
    } else if (Tok == "closefile") {
      break;
    } else if ((Tok == "RD" || Tok == "-|") && !Prev1.empty()) {
      int64_t Len;
      if (!ToInt(Prev1, Len) || Len < 0) {
        Prev3 = Prev2;
        Prev2 = Prev1;
        Prev1 = Tok;
        continue;
      }
      // One blank, then the binary bytes, bounded by what remains.
      const size_t Start = std::min(T.Pos() + 1, N);
      const size_t Take = std::min<size_t>(static_cast<size_t>(Len), N - Start);
      std::vector<uint8_t> Bytes = FLenIV >= 0 ? Type1Decrypt(P + Start, Take, 4330)
                                               : std::vector<uint8_t>(P + Start, P + Start + Take);
      // The scanner must not see the binary bytes: a '(' or '%' among them would swallow the
      // tokens that follow.
      T.SetPos(Start + Take);
      if (Prev2.size() > 1 && Prev2[0] == '/' && InCharStrings) {
        const std::string Name = Prev2.substr(1);
        auto It = FCharStrings.find(Name);
        // A repeated glyph name replaces the bytes but keeps its index, so FGlyphNames and
        // FCharStringData stay parallel.
        if (It != FCharStrings.end()) {
          FCharStringData[It->second] = std::move(Bytes);
        } else {
          FCharStrings.emplace(Name, FCharStringData.size());
          FGlyphNames.push_back(Name);
          FCharStringData.push_back(std::move(Bytes));
        }
      } else if (Prev3 == "dup") {
        int64_t Index;
        if (ToInt(Prev2, Index) && Index >= 0 && Index < 65536) {
          // Bounds the growth of the table by the declared count or the size reached so far. With
          // 5 declared and none read yet, index 60000 lands in slot 5.
          const size_t At =
              std::min<size_t>(static_cast<size_t>(Index), std::max(DeclaredSubrs, FSubrs.size()));
          if (At >= FSubrs.size()) FSubrs.resize(At + 1);
          FSubrs[At] = std::move(Bytes);
        }
      }
      // Forgets the tokens of the finished entry so that they cannot be paired with the next RD.
      Prev1 = Prev2 = Prev3 = "";
      continue;
    }
    Prev3 = Prev2;
    Prev2 = Prev1;
    Prev1 = Tok;
  }
}

const std::vector<uint8_t>* TkvType1PFBHandler::CharString(const std::string& AName) const {
  auto It = FCharStrings.find(AName);
  return It == FCharStrings.end() ? nullptr : &FCharStringData[It->second];
}

std::string TkvType1PFBHandler::GetGlyphName(int32_t AGlyphId) const {
  // With an explicit array the name is returned even if the font has no charstring for it; the
  // table path at the end returns only names that have one.
  if (FHasExplicitEncoding) {
    auto It = FEncodings.find(AGlyphId);
    return It == FEncodings.end() ? std::string() : It->second;
  }
  if (FEncodingName.empty()) return {};
  std::string Name;
  // Codes 0 to 255 go through the standard table; negative ones count through the extra names, -1
  // being the first. The table serves whatever encoding name the font gives.
  if (AGlyphId >= 0 && AGlyphId < 256 && KCFFStandardEncoding[AGlyphId] != 0)
    Name = KCFFStandardStrings[KCFFStandardEncoding[AGlyphId]];
  else if (AGlyphId < 0 && AGlyphId >= -KType1ExtraGlyphNameCount)
    Name = KType1ExtraGlyphNames[-AGlyphId - 1];
  return CharString(Name) ? Name : std::string();
}

std::string TkvType1PFBHandler::GetGlyphID(const std::string& AGlyphName) const {
  if (FHasExplicitEncoding) {
    // The map is ordered by code, so a name used under several codes gives the lowest.
    for (const auto& [Code, Name] : FEncodings)
      if (Name == AGlyphName) return std::to_string(Code);
    return {};
  }
  if (FEncodingName.empty()) return {};
  if (!CharString(AGlyphName)) return "-1";
  for (int C = 0; C < 256; ++C)
    if (KCFFStandardEncoding[C] != 0 && AGlyphName == KCFFStandardStrings[KCFFStandardEncoding[C]])
      return std::to_string(C);
  for (int K = 0; K < KType1ExtraGlyphNameCount; ++K)
    if (AGlyphName == KType1ExtraGlyphNames[K]) return std::to_string(-K - 1);
  return {};
}

TkvGlyphIdNameDict TkvType1PFBHandler::GetGlyphIdNameDict() {
  TkvGlyphIdNameDict D;
  if (FHasExplicitEncoding) {
    for (const auto& [Code, Name] : FEncodings)
      if (!Name.empty()) D.emplace(Code, Name);
  } else if (FEncodingName == "StandardEncoding") {
    for (int C = -KType1ExtraGlyphNameCount; C < 256; ++C) {
      const std::string Name = GetGlyphName(C);
      if (!Name.empty()) D.emplace(C, Name);
    }
  }
  return D;
}

void TkvType1PFBHandler::Close() {
  // Clearing the name map makes Outline return the empty outline from now on. Font information and
  // encoding stay readable.
  FSubrs.clear();
  FCharStrings.clear();
  FCharStringData.clear();
  FGlyphNames.clear();
}

std::string TkvType1PFBHandler::FontBBoxVa() const {
  if (FFontBBox.size() < 4) return "Key not Found";
  return FFontBBox[0] + ", " + FFontBBox[1] + ", " + FFontBBox[2] + ", " + FFontBBox[3];
}

std::string TkvType1PFBHandler::FontnameVa() const {
  auto It = FFontinfo.find("FontName");
  if (It != FFontinfo.end()) return It->second;
  It = FFontinfo.find("FullName");
  if (It != FFontinfo.end()) return "/" + It->second;
  throw Exception("Item not found");
}

double TkvType1PFBHandler::Units_per_em() const {
  if (FFontMatrix.size() < 4) return 1000;
  // The fourth matrix entry is the vertical scale: 0.001 gives 1000.0001, rounded to 1000.
  // Subtracting 1e-10 also turns an entry of 0 into a large negative result, which the range check
  // replaces by 1000.
  const double U = std::round(1 / (FFontMatrix[3] - 1e-10));
  return std::isfinite(U) && U >= 1 && U <= 1e6 ? U : 1000;
}

const TkvGlyphDrawingData* TkvType1PFBHandler::Outline(const std::string& AName, float AFontsize,
                                                       int32_t Adpi) {
  auto It = FCharStrings.find(AName);
  if (It == FCharStrings.end()) return &FEmpty;
  TkvGlyphDrawingData* Out = &FSlot;
  if (FKeepOutlines) {
    const TCacheKey Key{It->second, AFontsize, Adpi};
    auto C = FCache.find(Key);
    if (C != FCache.end()) return &C->second;
    // References to unordered_map elements survive rehashing, so pointers returned earlier stay
    // valid as the cache grows.
    Out = &FCache.try_emplace(Key, &FArena).first->second;
  } else {
    // The slot is reused, so without caching a returned outline is good only until the next call
    // that draws a glyph.
    FSlot.Clear();
  }
  const auto& Cs = FCharStringData[It->second];
  TkvT1Path& Path = FScratch;
  Path.Clear();
  TkvType1Glyphs Interp;
  // Finds the parts of an accented composite, which the seac operator names by standard encoding
  // codes. The part points into FCharStringData, which must not change while the interpreter runs.
  auto Std = [this](int32_t ACode, TkvCharString& APart) {
    if (ACode < 0 || ACode > 255 || KCFFStandardEncoding[ACode] == 0) return false;
    const auto* B = CharString(KCFFStandardStrings[KCFFStandardEncoding[ACode]]);
    if (!B) return false;
    APart.Data = B->data();
    APart.Size = B->size();
    return true;
  };
  // The scale is pixels per em: 12 points at 96 dpi give 16. If the interpreter fails, the outline
  // stays empty and, when outlines are kept, is cached that way.
  if (Interp.RunType1({Cs.data(), Cs.size()}, FLenIV, &FSubrs, Std, Path))
    TkvType1Glyphs::GetGraphicsPath(Path, Units_per_em(), AFontsize * Adpi / 72.0, *Out);
  return Out;
}

const TkvGlyphDrawingData* TkvType1PFBHandler::GetOutlineForGlyphName(const std::string& AGlyphName,
                                                                      float AFontsize, int32_t Adpi,
                                                                      TkvFontEncoding) {
  if (AGlyphName.empty()) return nullptr;
  return Outline(AGlyphName, AFontsize, Adpi);
}

const TkvGlyphDrawingData* TkvType1PFBHandler::GetOutlineForCharCode(int32_t ACharCode,
                                                                     float AFontsize, int32_t Adpi,
                                                                     TkvFontEncoding AEncoding) {
  return GetOutlineForGlyphName(GetGlyphName(ACharCode), AFontsize, Adpi, AEncoding);
}

const TkvGlyphDrawingData* TkvType1PFBHandler::GetOutlineForGlyphID(int32_t AGlyphId,
                                                                    float AFontsize, int32_t Adpi,
                                                                    TkvFontEncoding AEncoding) {
  return GetOutlineForGlyphName(GetGlyphName(AGlyphId), AFontsize, Adpi, AEncoding);
}

}  // namespace vellumo
