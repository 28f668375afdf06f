/*
 * Gives the interpreter a font object for a font dictionary, either from the device's factory or
 * from a small built-in class. The built-in constructor does all the dictionary reading: it
 * settles the type, the writing mode and a table of widths by code, using one reader for simple
 * fonts and another for Type 0 fonts. GetNextChar then works from those fields alone, with FCID
 * choosing between one-byte and two-byte codes. Codes missing from the table take the default
 * width, so a font with no width data still advances the text.
 */
#include "pdf/page/device/PDFontIntf.h"

#include <unordered_map>
#include <vector>

#include "pdf/page/graphics/PDObjectUtil.h"

namespace vellumo {

namespace {

// Widths are capped so that a hostile /FirstChar or /W cannot make a huge table.
constexpr int64_t kMaxCode = 0xFFFF;

// The font used when the device names no factory: it reads what the dictionary
// states and nothing more (no font program, no encoding): one-byte codes for
// simple fonts, two-byte codes for Type 0 fonts.
class TkvPDBuiltInFont : public TkvPDFontIntf {
 public:
  // FType has to be set before the widths are read, because ReadSimpleWidths picks its fallback
  // width by it. A /Subtype not listed here leaves UnknowType and is read as a simple font.
  TkvPDBuiltInFont(TkvPDDocIntf* Doc, TkvPDElement* Res, const std::string& Tag,
                   TkvPDBaseObject* Dict)
      : TkvPDFontIntf(Dict, Doc, Res), FTag(Tag) {
    TkvPDDictionary* D = kvAsDict(Dict);
    const std::string* Sub = kvNameOf(kvLookUp(D, "Subtype"));
    if (Sub && *Sub == "Type3") {
      FType = Type3;
      // An array shorter than six numbers is ignored, and GetFontMatrix then returns nullptr.
      if (const TkvPDArray* M = kvAsArray(kvLookUp(D, "FontMatrix")); M && M->GetLength() >= 6)
        FMatrix = std::make_unique<TkvPDMatrix>(M);
      if (TkvPDBaseObject* R = kvLookUp(D, "Resources"); R && R->IsDict())
        FResources = std::make_unique<TkvPDElement>(R, Doc, this);
    } else if (Sub && *Sub == "Type0") {
      FType = CIDType2;
      FCID = true;
      // Only the name Identity-V selects vertical writing; with any other /Encoding the codes are
      // still two bytes, written horizontally.
      if (const std::string* Enc = kvNameOf(kvLookUp(D, "Encoding")); Enc && *Enc == "Identity-V")
        FMode = wmVertical;
      // The return below keeps ReadSimpleWidths from replacing the default width found here.
      ReadCIDWidths(D);
      return;
    } else if (Sub && *Sub == "TrueType") {
      FType = TrueType;
    } else if (Sub && *Sub == "Type1") {
      FType = Type1;
    }
    ReadSimpleWidths(D);
  }

  TkvPDFontType GetFontType() const override { return FType; }
  const TkvPDMatrix* GetFontMatrix() override { return FMatrix.get(); }
  const std::string& GetTag() const override { return FTag; }
  TkvPDElement* GetResources() override { return FResources.get(); }
  bool IsCIDFont() override { return FCID; }
  TkvWritingMode WritingMode() override { return FMode; }

  int32_t GetNextChar(const std::string& S, int32_t Index, int32_t& Processed, int32_t& Code,
                      std::string& CharName, double& Dx, double& Dy, double& Ox,
                      double& Oy) override {
    CharName.clear();
    Dx = Dy = Ox = Oy = 0;
    Code = 0;
    Processed = 1;
    // The outputs are already reset at this point, so a position outside the string yields code 0,
    // no displacement and Processed 1.
    if (Index < 1 || Index > static_cast<int32_t>(S.size())) return 0;
    const auto B = [&](int32_t I) { return static_cast<uint8_t>(S[static_cast<size_t>(I - 1)]); };
    if (FCID) {
      // An odd last byte becomes a code of its own. For the bytes 1, 2, 3, Index 1 gives 1 * 256 +
      // 2 = 258 with Processed 2, and Index 3 gives code 3 with Processed 1.
      if (Index + 1 > static_cast<int32_t>(S.size())) {
        Code = B(Index);
      } else {
        Code = B(Index) * 256 + B(Index + 1);
        Processed = 2;
      }
      auto It = FWidths.find(Code);
      const double W = It != FWidths.end() ? It->second : FDefaultWidth;
      if (FMode == wmVertical)
        Dy = -1.0;  // the default vertical displacement, −1000 in glyph units
      else
        Dx = W * 0.001;
      return 1;
    }
    Code = B(Index);
    auto It = FWidths.find(Code);
    const double W = It != FWidths.end() ? It->second : FDefaultWidth;
    // Type 3 widths stay in glyph space; the interpreter scales them by the font matrix.
    Dx = FType == Type3 ? W : W * 0.001;
    return 1;
  }

 private:
  // Widths[I] belongs to code FirstChar + I: with /FirstChar 32, the second entry is the width of
  // code 33. Entries below code 0 are skipped and reading stops after 255, the highest one-byte
  // code.
  void ReadSimpleWidths(TkvPDDictionary* D) {
    const TkvPDDictionary* Desc = kvAsDict(kvLookUp(D, "FontDescriptor"));
    FDefaultWidth = kvNumber(kvLookUp(Desc, "MissingWidth"), FType == Type3 ? 0 : 500);
    const TkvPDArray* W = kvAsArray(kvLookUp(D, "Widths"));
    if (!W) return;
    const int64_t First = static_cast<int64_t>(kvNumber(kvLookUp(D, "FirstChar"), 0));
    for (int32_t I = 0; I < W->GetLength() && First + I <= 255; ++I) {
      if (First + I < 0) continue;
      FWidths[static_cast<int32_t>(First + I)] = kvNumber(W->Get(I), FDefaultWidth);
    }
  }

  // Reads /W in its two forms, a start code with a list or a code range with one width. [10 [500
  // 600] 20 22 700] gives 10 the width 500, 11 the width 600, and 20 to 22 the width 700.
  void ReadCIDWidths(TkvPDDictionary* D) {
    FDefaultWidth = 1000;
    const TkvPDArray* Desc = kvAsArray(kvLookUp(D, "DescendantFonts"));
    const TkvPDDictionary* CID = Desc ? kvAsDict(Desc->Get(0)) : nullptr;
    if (!CID) return;
    FDefaultWidth = kvNumber(kvLookUp(CID, "DW"), 1000);
    const TkvPDArray* W = kvAsArray(kvLookUp(CID, "W"));
    if (!W) return;
    // Counts assignments over the whole array, repeated codes included, so overlapping entries
    // also use up the limit.
    int64_t Entries = 0;
    for (int32_t I = 0; I < W->GetLength();) {
      const TkvPDBaseObject* A = W->Get(I);
      const TkvPDBaseObject* B = W->Get(I + 1);
      // A malformed entry ends the reading, since the start of the next one can't be found; widths
      // stored so far remain.
      if (!kvIsNumber(A) || !B) break;
      const int64_t C1 = static_cast<int64_t>(kvNumber(A));
      if (const TkvPDArray* List = kvAsArray(B)) {
        for (int32_t J = 0; J < List->GetLength() && C1 + J <= kMaxCode; ++J)
          if (C1 + J >= 0 && ++Entries <= kMaxCode)
            FWidths[static_cast<int32_t>(C1 + J)] = kvNumber(List->Get(J), FDefaultWidth);
        I += 2;
      } else {
        const int64_t C2 = static_cast<int64_t>(kvNumber(B));
        const double Wd = kvNumber(W->Get(I + 2), FDefaultWidth);
        for (int64_t C = std::max<int64_t>(C1, 0); C <= C2 && C <= kMaxCode; ++C)
          if (++Entries <= kMaxCode) FWidths[static_cast<int32_t>(C)] = Wd;
        I += 3;
      }
    }
  }

  std::string FTag;
  TkvPDFontType FType = UnknowType;
  bool FCID = false;
  TkvWritingMode FMode = wmHorizontal;
  std::unique_ptr<TkvPDMatrix> FMatrix;
  std::unique_ptr<TkvPDElement> FResources;
  // Widths as the dictionary states them; GetNextChar applies the 0.001 scale.
  std::unordered_map<int32_t, double> FWidths;
  double FDefaultWidth = 500;
};

}  // namespace

std::unique_ptr<TkvPDFontIntf> kvMakeBuiltInFont(TkvPDDocIntf* AParentDoc, TkvPDElement* AResource,
                                                 const std::string& ATag,
                                                 TkvPDBaseObject* AFontDict) {
  if (!kvAsDict(AFontDict)) return nullptr;
  if (!kvLookUp(kvAsDict(AFontDict), "Subtype")) return nullptr;
  return std::make_unique<TkvPDBuiltInFont>(AParentDoc, AResource, ATag, AFontDict);
}

// A nullptr from the device's factory is passed on as it is; the built-in font does not step in
// for it.
std::unique_ptr<TkvPDFontIntf> kvMakeFont(TkvPDFontFactory AFactory, TkvPDDocIntf* AParentDoc,
                                          TkvPDElement* AResource, const std::string& ATag,
                                          TkvPDBaseObject* AFontDict) {
  if (AFactory) return AFactory(AParentDoc, AResource, ATag, AFontDict);
  return kvMakeBuiltInFont(AParentDoc, AResource, ATag, AFontDict);
}

}  // namespace vellumo
