/*
 * Loads a composite font from its PDF dictionary, then splits strings into characters and gives
 * each one a glyph code and an advance. The constructor reads the descendant font, encoding CMap,
 * CID widths and glyph map in turn, and gives up early when a piece it needs is missing. The rest
 * depends on FCMap: while it is null, GetNextChar reports no character and GetCharWidth returns 0.
 * Once it is set, GetNextChar takes a CID from it, finds the advance through WidthOf and then maps
 * the CID to a glyph.
 */
#include "pdf/text/PDCIDFont.h"

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/text/FontProcessor.h"

namespace vellumo {

namespace {

// Registry and ordering text of /CIDSystemInfo: hex strings are text strings.
std::string InfoText(TkvPDBaseObject* O) {
  // The cast is unchecked, so callers must test IsString first, as the constructor does.
  auto* S = static_cast<TkvPDString*>(O);
  if (!S->IsHexString()) return S->GetString();
  const std::u16string W = PDFTextToWide(S->GetString());
  std::string R;
  // One byte comes out per UTF-16 unit; a unit of 256 or more does not fit and becomes '?'.
  for (char16_t C : W) R += static_cast<char>(C < 256 ? C : '?');
  return R;
}

// Limits entries, not CIDs, since a range of any length takes one entry. It bounds both the memory
// for a huge /W array and the linear scan in WidthOf.
constexpr size_t kMaxWidthEntries = 1 << 20;

}  // namespace

TkvPDCIDFont::TkvPDCIDFont(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                           TkvPDBaseObject* ABaseObject, const std::string& ATag,
                           const std::string& AName)
    : TkvPDFont(ATag, AName) {
  FParentDoc = AParentDoc;
  FParentElement = AParentElement;
  FBaseObject = ABaseObject;
  FAscent = 0.95;
  FDescent = -0.35;
  FFontBox = TkvPDRect(0, 0, 0, 0);
  TkvPDDictionary* T0 = Dict();
  // This and the later early returns leave FCMap null, so the object exists but yields no
  // characters.
  if (!T0) return;
  TkvPDBaseObject* DF = T0->LookUp("DescendantFonts");
  if (!DF || !DF->IsArray() || static_cast<TkvPDArray*>(DF)->GetLength() < 1) return;
  TkvPDBaseObject* DObj = static_cast<TkvPDArray*>(DF)->Get(0);
  if (!DObj || !DObj->IsDict()) return;
  auto* D = static_cast<TkvPDDictionary*>(DObj);
  TkvPDBaseObject* Sub = D->LookUp("Subtype");
  if (Sub && Sub->IsName("CIDFontType0"))
    FFontType = CIDType0;
  else if (Sub && Sub->IsName("CIDFontType2"))
    FFontType = CIDType2;
  else
    return;
  ReadFontDescriptor(D);

  TkvPDBaseObject* Info = D->LookUp("CIDSystemInfo");
  if (!Info || !Info->IsDict()) return;
  auto* I = static_cast<TkvPDDictionary*>(Info);
  TkvPDBaseObject* Reg = I->LookUp("Registry");
  TkvPDBaseObject* Ord = I->LookUp("Ordering");
  TkvPDBaseObject* Sup = I->LookUp("Supplement");
  if (!Reg || !Reg->IsString() || !Ord || !Ord->IsString() || !Sup || !Sup->IsInteger()) return;
  // Registry "Adobe" and Ordering "Japan1" give "Adobe-Japan1-UCS2".
  const std::string Collection = InfoText(Reg) + "-" + InfoText(Ord) + "-UCS2";

  try {
    TkvPDBaseObject* E = T0->LookUp("Encoding");
    if (E && E->IsStream()) {
      FEncodingName = "Custom";
      FCMap = TkvPDCMap::MakeCMapFromStream(static_cast<TkvPDStream*>(E), Collection, "Custom");
    } else if (E && E->IsName()) {
      FEncodingName = static_cast<TkvPDName*>(E)->GetValue();
      FCMap = TkvPDCMap::MakeCMap(Collection, FEncodingName, kvGetCMapFolder());
    }
  } catch (const std::exception& Ex) {
    // An exception while reading the CMap does not stop the font from being built: it is noted,
    // and the constructor ends at the null test below.
    FCMap.reset();
    NoteError(std::string("encoding CMap unreadable: ") + Ex.what());
  }
  if (!FCMap) return;

  auto Number = [](TkvPDBaseObject* O) { return kvNumberOf(O); };
  TkvPDBaseObject* DW = D->LookUp("DW");
  if (!DW) DW = D->LookUp("DW2");
  if (DW && DW->IsInteger()) FWidths.DefWidth = FWidths.DefHeight = Number(DW) * 0.001;

  TkvPDBaseObject* W = D->LookUp("W");
  if (!W) W = D->LookUp("W2");
  if (W && W->IsArray()) {
    auto* A = static_cast<TkvPDArray*>(W);
    const int32_t N = A->GetLength();
    FWidths.Exceps.reserve(std::min<size_t>(static_cast<size_t>(N), 1024));
    int32_t R = 0;
    // Two forms may be mixed: "first last width" and "first [w1 w2 ...]". For [120 [400 325] 500
    // 510 600] the entries are 120-120 at 0.4, 121-121 at 0.325 and 500-510 at 0.6.
    while (R + 1 < N && FWidths.Exceps.size() < kMaxWidthEntries) {
      TkvPDBaseObject* E0 = A->Get(R);
      TkvPDBaseObject* E1 = A->Get(R + 1);
      if (E0 && E0->IsInteger() && E1 && E1->IsInteger() && R + 2 < N) {
        TkvPDBaseObject* E2 = A->Get(R + 2);
        if (E2 && E2->IsNumber())
          FWidths.Exceps.push_back({static_cast<uint32_t>(Number(E0)),
                                    static_cast<uint32_t>(Number(E1)), Number(E2) * 0.001});
        // The triple is passed over even when its third element is no number, which keeps the
        // reading aligned.
        R += 3;
      } else if (E0 && E0->IsInteger() && E1 && E1->IsArray()) {
        auto* In = static_cast<TkvPDArray*>(E1);
        int64_t C = static_cast<TkvPDInteger*>(E0)->GetValue();
        for (int32_t K = 0; K < In->GetLength() && FWidths.Exceps.size() < kMaxWidthEntries; ++K) {
          TkvPDBaseObject* V = In->Get(K);
          if (!V || !V->IsNumber()) continue;
          FWidths.Exceps.push_back(
              {static_cast<uint32_t>(C), static_cast<uint32_t>(C), Number(V) * 0.001});
          ++C;
        }
        R += 2;
      } else {
        // Neither form starts here, so reading resumes one element further on.
        R += 1;
      }
    }
  }

  if (TkvPDBaseObject* M = D->LookUp("CIDToGIDMap"); M && M->IsStream()) {
    try {
      const std::string Data = static_cast<TkvPDStream*>(M)->ReadAll();
      FCIDToGID.reserve(Data.size() / 2);
      // Each CID owns two bytes, high byte first: 00 05 01 02 maps CID 0 to glyph 5 and CID 1 to
      // glyph 258. The casts keep bytes from 0x80 up from counting as negative, and an odd last
      // byte is ignored.
      for (size_t K = 0; K + 1 < Data.size(); K += 2)
        FCIDToGID.push_back(static_cast<uint8_t>(Data[K]) * 256 +
                            static_cast<uint8_t>(Data[K + 1]));
      // Set only after the whole map is read; after a failure GetNextChar does not use the map.
      FHasCIDToGID = true;
    } catch (const std::exception& Ex) {
      FCIDToGID.clear();
      NoteError(std::string("CIDToGIDMap unreadable: ") + Ex.what());
    }
  }
  ReadToUnicode(T0->LookUp("ToUnicode"));
}

// The name is tested first, so Identity-V stays vertical even if loading its CMap failed.
TkvWritingMode TkvPDCIDFont::WritingMode() {
  // Identity-V, a predefined vertical CMap (UniJIS-UCS2-V, ...) or an embedded CMap with
  // /WMode 1.
  if (FEncodingName == "Identity-V") return wmVertical;
  return FCMap && FCMap->GetWMode() == wmVertical ? wmVertical : wmHorizontal;
}

// Scans in file order and stops at the first range holding the CID, so the order of Exceps decides
// between overlapping ranges.
double TkvPDCIDFont::WidthOf(uint32_t Cid, double Default) const {
  for (const TCIDWidthExcep& E : FWidths.Exceps)
    if (E.First <= Cid && Cid <= E.Last) return E.Width;
  return Default;
}

double TkvPDCIDFont::GetCharWidth(int32_t ACharCode) {
  if (!FCMap || FCMap->GetWMode() != wmHorizontal) return 0;
  return WidthOf(static_cast<uint32_t>(ACharCode), FWidths.DefWidth);
}

// Index is 1-based. The outputs are reset before the checks, so a return of 0 still leaves
// Processed at 1 and a caller stepping by it moves forward.
int32_t TkvPDCIDFont::GetNextChar(const std::string& aStr, int32_t Index, int32_t& Processed,
                                  int32_t& Code, std::string& CharName, double& Dx, double& Dy,
                                  double& Ox, double& Oy) {
  CharName.clear();
  Ox = Oy = 0;
  Code = 0;
  Dx = Dy = 0;
  Processed = 1;
  if (!FCMap || Index < 1 || static_cast<size_t>(Index) > aStr.size()) return 0;
  // Whether a program is embedded, without reading it (the font need not keep its bytes).
  const bool Embedded = HasEmbeddedProgram();
  const uint16_t Cid = FCMap->GetCID(aStr, Index, Processed, Embedded);
  Code = Cid;
  if (FCMap->GetWMode() == wmHorizontal)
    Dx = WidthOf(Cid, FWidths.DefWidth);
  else
    Dy = WidthOf(Cid, FWidths.DefHeight);
  // With a map of three entries {0, 7, 9}, CID 2 gives glyph 9 and CID 3 gives glyph 0.
  if ((FFontType == CIDType2 || FFontType == CIDType0COT) && FHasCIDToGID) {
    // A CID beyond the map has no glyph of its own: glyph 0 (.notdef).
    Code = Cid < FCIDToGID.size() ? FCIDToGID[Cid] : 0;
  } else if (!Embedded && FToUnicode) {
    Code = FToUnicode->CodeToCID(Cid);
  }
  return 1;
}

}  // namespace vellumo
