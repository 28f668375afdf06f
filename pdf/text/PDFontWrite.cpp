// Writing halves of the simple and Type 0 fonts: fonts measured from an installed face (or
// the standard metrics) and written as font dictionaries with their programs embedded.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/FlateEncode.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/text/FontProcessor.h"
#include "pdf/text/PD8bitFont.h"
#include "pdf/text/PDBuiltInFontMap.h"
#include "pdf/text/PDCIDFont.h"
#include "pdf/text/fontprog/kvCFFSubset.h"
#include "pdf/text/fontprog/kvTTFSubset.h"
#include "pdf/text/kvUniscribe.h"
#include "platform/fonts/Fonts.h"

namespace vellumo {

namespace {

// Zero means the processor was made; the simple font's constructor stops at other values, before
// it copies metrics. GetWidth and GetHeight also test it before they ask the processor.
int32_t G8bitStatus = 0;  // status of the last processor made for a written simple font
int32_t GCIDStatus = 0;   // the same for written Type 0 fonts

// The CMap format allows at most 100 entries between beginbfchar and endbfchar, so a larger value
// would produce maps that strict readers reject.
constexpr int kMaxCMapSection = 100;  // entries per bfchar section of a written ToUnicode map

TFontDesc DescOf(const TkvFont& F) {
  return TFontDesc::Make(F.GetName(), F.GetSize(), (F.GetStyle() & fsBold) != 0,
                         (F.GetStyle() & fsItalic) != 0);
}

std::unique_ptr<TkvPDName> Name(const std::string& S) { return std::make_unique<TkvPDName>(S); }
// The value is narrowed to 32 bits, so stream sizes passed here must stay below 2 GB.
std::unique_ptr<TkvPDInteger> Int(int64_t V) {
  return std::make_unique<TkvPDInteger>(static_cast<int32_t>(V));
}
std::unique_ptr<TkvPDReal> Real(double V) { return std::make_unique<TkvPDReal>(V); }
// The generation is fixed at 0, which matches the objects NewDict and PutStream register.
std::unique_ptr<TkvPDIndirectRef> Ref(uint32_t N) {
  return std::make_unique<TkvPDIndirectRef>(N, 0);
}

// A new indirect dictionary registered in the document.
TkvPDDictionary* NewDict(TkvPDDocument* Doc, uint32_t& Number) {
  // Number is an output: callers put it in references with Ref. The document's collection takes
  // ownership of the dictionary, so the returned pointer is borrowed and must not be deleted.
  Number = Doc->NewObjectNumber();
  auto D = std::make_unique<TkvPDDictionary>(Number, 0, Doc->GetBaseDoc());
  D->SetIsChanged(true);
  TkvPDDictionary* R = D.get();
  Doc->AddToCollection(std::move(D));
  return R;
}

// A stream object over Data (compressed with Flate when Compress), registered under Number.
TkvPDStream* PutStream(TkvPDDocument* Doc, uint32_t Number, const std::vector<uint8_t>& Data,
                       std::unique_ptr<TkvPDDictionary> Dict, bool Compress) {
  // Dict must not be null, since entries are added to it here. UpdateCIDFontDict passes a number
  // already in use, so references written earlier lead to the new content without being touched.
  std::vector<uint8_t> Bytes = Compress ? FlateCompressBytes(Data.data(), Data.size()) : Data;
  if (Compress) Dict->Add("Filter", Name("FlateDecode"));
  // Length is the stored size, after compression, whereas the Length1 that callers add is the size
  // of the plain program. It has to be taken here because the next line moves Bytes away.
  Dict->Add("Length", Int(static_cast<int64_t>(Bytes.size())));
  auto* M = new TMemoryStream(std::move(Bytes));
  auto* K = new TkvMemoryStream(M, 0, 0, false, true);
  auto S = std::make_unique<TkvPDStream>(K, std::move(Dict), Number, 0);
  S->SetIsChanged(true);
  TkvPDStream* R = S.get();
  Doc->AddToCollection(std::move(S));
  return R;
}

// Reads from the start wherever the stream stood, and rewinds it afterwards so that the next
// reader starts at 0 too. The buffer is cut to what Read delivered, so a short read leaves no
// padding of zeros, and a negative size or result gives an empty vector.
std::vector<uint8_t> AllBytes(TStream& S) {
  S.SetPosition(0);
  std::vector<uint8_t> B(static_cast<size_t>(std::max<int64_t>(0, S.GetSize())));
  if (!B.empty()) B.resize(static_cast<size_t>(std::max<int64_t>(0, S.Read(B.data(), B.size()))));
  S.SetPosition(0);
  return B;
}

// Pads to four digits but does not cut: 0x41 gives 0041, while a value above 0xFFFF would give
// five or more digits and break the two-byte codes of the CMap.
std::string Hex4(uint32_t V) {
  char B[16];
  std::snprintf(B, sizeof B, "%04X", V);
  return B;
}

// Works on UTF-16 units, the form a ToUnicode destination needs, so a character outside the basic
// plane comes out as its surrogate pair: U+1F600 becomes D83DDE00.
std::string HexText(const std::u16string& T) {
  std::string R;
  for (char16_t C : T) R += Hex4(C);
  return R;
}

// Looks for the OTTO signature that opens an OpenType file with CFF outlines. Data shorter than
// four bytes counts as not CFF.
bool IsCffOpenType(const std::vector<uint8_t>& B) {
  return B.size() >= 4 && B[0] == 'O' && B[1] == 'T' && B[2] == 'T' && B[3] == 'O';
}

// The program of a font description: its file or stream, else the installed face's.
std::vector<uint8_t> ProgramOf(const TkvFont& F) {
  // A file name wins over a stream, and a file that fails to load gives empty bytes without trying
  // the stream. Empty bytes leave the next step to the caller: the Type 0 CreateFontDict then asks
  // the processor for the face's bytes, while a simple font is written without a program.
  if (!F.GetFileName().empty()) {
    TMemoryStream M;
    try {
      M.LoadFromFile(F.GetFileName());
      return M.TakeBytes();
    } catch (const std::exception&) {
      return {};
    }
  }
  if (F.GetStream()) return AllBytes(*F.GetStream());
  return {};
}

// Encodings without a case of their own are written as WinAnsiEncoding.
const char* EncodingNameOf(TkvFontEncoding E) {
  switch (E) {
    case feMacRomanEncoding:
      return "MacRomanEncoding";
    case feMacExpertEncoding:
      return "MacExpertEncoding";
    case feStandardEncoding:
      return "StandardEncoding";
    case fePDFDocEncoding:
      return "PDFDocEncoding";
    default:
      return "WinAnsiEncoding";
  }
}

// Width and height of text in a face as the screen measures it, in points.
TTextSize ScreenExtent(const std::string& AText, const TkvFont& AFont) {
  TTextSize Sz{};
  // When no instance can be had for the face, the extent stays zero in both directions.
  if (TFontInstancePtr I = TFontInstance::Get(DescOf(AFont))) {
    std::u16string W;
    // Bytes are widened one to one, so 0xE9 becomes U+00E9. The loop variable is unsigned because
    // a signed char would be sign-extended to U+FFE9.
    for (unsigned char C : AText) W += static_cast<char16_t>(C);
    Sz = I->TextExtent(W);
  }
  return Sz;
}

}  // namespace

TkvPD8bitFont::~TkvPD8bitFont() = default;
TkvPDCIDFont::~TkvPDCIDFont() = default;

int32_t TkvPD8bitFont::GetProcessorStatus() { return G8bitStatus; }
int32_t TkvPDCIDFont::GetProcessorStatus() { return GCIDStatus; }

// --- simple fonts ------------------------------------------------------------------------------

TkvPD8bitFont::TkvPD8bitFont(TkvPDDocument* ADoc, TkvPDElement* AParentElement,
                             const TkvFont& AObject)
    : TkvPDFont("", "") {
  // Building the object writes nothing to the document; that waits for CreateFontDict. A null ADoc
  // is accepted, but CreateFontDict then does nothing.
  FDocument = ADoc;
  FParentDoc = ADoc ? ADoc->GetBaseDoc() : nullptr;
  FParentElement = AParentElement;
  FWinFontName = AObject.GetName();
  FWinFontSize = AObject.GetSize();
  FWinFontStyle = AObject.GetStyle();
  FFontType = TrueType;
  const std::vector<uint8_t> Program = ProgramOf(AObject);
  if (!Program.empty()) {
    TMemoryStream M(Program);
    SetEmbeddedFontStream(M);
  }
  FFontEncoding = EncodingNameOf(AObject.GetEncoding());
  // A standard name takes its metrics from the built-in tables and returns before a processor is
  // made. FFontProcObj therefore stays null, and GetWidth and GetHeight measure such a font
  // through ScreenExtent.
  if (kvIsStandardFontName(AObject.GetName())) {
    auto M = TkvBuiltInFont::MakeBuiltInFont(AObject.GetName());
    FName = M->GetName();
    // These are the PDF descriptor flags: 32 for nonsymbolic, 64 for italic, 1 for fixed pitch,
    // the last two being the bits IsItalic and IsFixedWidth test. An italic Courier gets 32 + 64 +
    // 1 = 97. The name must begin with Courier to count as fixed pitch.
    FFlags = 32 + ((AObject.GetStyle() & fsItalic) ? 64 : 0) +
             (AObject.GetName().find("Courier") == 0 ? 1 : 0);
    FEncoding = M->GetDefaultEncoding();
    FFontBox = M->GetBBox();
    FAscent = M->GetAscent();
    FDescent = M->GetDescent();
    FFirstCharCode = 32;
    FLastCharCode = 255;
    // The width is found by glyph name: the code picks a name from the default encoding, and the
    // name picks the width. A negative result is raised to 0 so that it cannot reach the Widths
    // array.
    for (int C = 0; C < 256; ++C) FCharWidths[C] = std::max(0.0, M->GetWidth(FEncoding[C]));
    return;
  }
  uint8_t Status = 0;
  FFontProcObj = std::make_unique<TkvFontProcessor>(DescOf(AObject), Status);
  G8bitStatus = Status;
  // The object still exists after a failure, but without a name or metrics from the processor;
  // GetProcessorStatus tells the caller.
  if (Status != 0) return;
  TkvFontProcessor& P = *FFontProcObj;
  FName = P.GetPostscriptName();
  FFlags = P.GetFlag();
  FFontBox = TkvPDRect(P.GetGlobalBBox().Left, P.GetGlobalBBox().Top, P.GetGlobalBBox().Right,
                       P.GetGlobalBBox().Bottom);
  FItalicAngle = P.GetItalicAngle();
  FAscent = P.GetAscent();
  FDescent = P.GetDescent();
  FStemV = P.GetStemV();
  FUnderscorePosition = P.GetUnderscorePosition();
  FUnderscoreSize = P.GetUnderscoreSize();
  FFirstCharCode = P.GetFirstCharCode();
  FLastCharCode = P.GetLastCharCode();
  FMissingWidth = P.GetMaxWidth();
  // The processor's list may hold fewer than 256 widths; codes past its end get 0.
  for (int C = 0; C < 256; ++C)
    FCharWidths[C] = C < static_cast<int>(P.GetGlyphWidths().size()) ? P.GetGlyphWidths()[C] : 0;
}

void TkvPD8bitFont::CreateFontDict() {
  // Runs once per font: the first call sets FBaseObject and later calls return here, so the
  // document does not get a second copy.
  if (FBaseObject || !FDocument) return;
  uint32_t DN = 0, FN = 0;
  TkvPDDictionary* FD = NewDict(FDocument, DN);
  FD->Add("Type", Name("FontDescriptor"));
  FD->Add("FontName", Name(FName));
  FD->Add("Flags", Int(FFlags));
  auto Box = std::make_unique<TkvPDArray>(FDocument->GetBaseDoc());
  for (double V :
       {FFontBox.GetLeft(), FFontBox.GetTop(), FFontBox.GetRight(), FFontBox.GetBottom()})
    Box->Add(Real(V));
  FD->Add("FontBBox", std::move(Box));
  FD->Add("ItalicAngle", Int(FItalicAngle));
  FD->Add("Ascent", Real(FAscent));
  FD->Add("Descent", Real(FDescent));
  FD->Add("StemV", Real(FStemV));
  FD->Add("MissingWidth", Int(FMissingWidth));
  // A program is embedded only if the font description supplied one. Otherwise the descriptor has
  // no FontFile2, and a viewer has to find the face by its BaseFont name.
  if (TMemoryStream* S = GetEmbeddedFontStream()) EmbedFontFile(FD, *S);

  TkvPDDictionary* D = NewDict(FDocument, FN);
  // The document owns the dictionary; the font just points to it.
  FBaseObject = D;
  D->Add("Type", Name("Font"));
  D->Add("Subtype", Name("TrueType"));
  D->Add("Name", Name(FTag.empty() ? std::string("F") : FTag));
  D->Add("BaseFont", Name(FName));
  D->Add("Encoding", Name(FFontEncoding));
  D->Add("FirstChar", Int(FFirstCharCode));
  D->Add("LastChar", Int(FLastCharCode));
  auto W = std::make_unique<TkvPDArray>(FDocument->GetBaseDoc());
  // Entry 0 belongs to FirstChar, so a range of 32 to 255 writes 224 widths. The test against 256
  // keeps the index inside FCharWidths.
  for (int C = FFirstCharCode; C <= FLastCharCode && C < 256; ++C) W->Add(Real(FCharWidths[C]));
  D->Add("Widths", std::move(W));
  D->Add("FontDescriptor", Ref(DN));
}

void TkvPD8bitFont::EmbedFontFile(TkvPDDictionary* AFDDict, TStream& AStream) {
  if (!AFDDict || !FDocument) return;
  // The bytes are copied out first because AStream is the font's own embedded stream when
  // CreateFontDict calls this, and SetEmbeddedFontStream replaces that stream at the end.
  const std::vector<uint8_t> Data = AllBytes(AStream);
  auto Dict = std::make_unique<TkvPDDictionary>(FDocument->GetBaseDoc());
  // Length1 is the size of the program before PutStream compresses it.
  Dict->Add("Length1", Int(static_cast<int64_t>(Data.size())));
  const uint32_t N = FDocument->NewObjectNumber();
  PutStream(FDocument, N, Data, std::move(Dict), true);
  AFDDict->SetKeyValue("FontFile2", Ref(N));
  TMemoryStream Copy(Data);
  SetEmbeddedFontStream(Copy);
}

double TkvPD8bitFont::GetWidth(const std::string& AText, const TkvFont& AFont) const {
  if (FFontProcObj && G8bitStatus == 0) {
    std::u16string W;
    for (unsigned char C : AText) W += static_cast<char16_t>(C);
    return FFontProcObj->GetTextWidth(W);
  }
  // Without a working processor the screen extent is scaled by 0.75, so an extent of 40 gives a
  // width of 30.
  return ScreenExtent(AText, AFont).cx * 0.75;
}

double TkvPD8bitFont::GetHeight(const std::string& AText, const TkvFont& AFont) const {
  if (FFontProcObj && G8bitStatus == 0) return FFontProcObj->GetTextHeight(AText);
  return ScreenExtent(AText, AFont).cy * 0.75;
}

long double TkvPD8bitFont::GetPDFCharSpacing(const std::string& AText, const TkvFont& AFont) const {
  // Finds the extra space per character that makes text set with the font's own widths as long as
  // GetWidth measures it. Four characters of width 500 at size 12 take 2000 * 12 / 1000 = 24; if
  // the measured width is 25, each gets 0.25. A negative result tightens the text. Empty text
  // returns first, which also avoids dividing by zero.
  if (AText.empty()) return 0;
  double Nominal = 0;
  for (unsigned char C : AText) Nominal += FCharWidths[C];
  const long double R = GetWidth(AText, AFont) - Nominal * AFont.GetSize() / 1000.0;
  // Tiny differences are rounding noise and count as no spacing at all.
  if (std::fabs(static_cast<double>(R)) < 0.0001) return 0;
  return R / static_cast<long double>(AText.size());
}

// --- Type 0 fonts ------------------------------------------------------------------------------

TkvPDCIDFont::TkvPDCIDFont(TkvPDDocument* ADoc, TkvPDElement* AParentElement,
                           const TkvFont& AObject)
    : TkvPDFont("", "") {
  FDocument = ADoc;
  FParentDoc = ADoc ? ADoc->GetBaseDoc() : nullptr;
  FParentElement = AParentElement;
  FFontType = TrueType;
  FFontEncoding = EncodingNameOf(AObject.GetEncoding());
  const std::vector<uint8_t> Program = ProgramOf(AObject);
  if (!Program.empty()) {
    TMemoryStream M(Program);
    SetEmbeddedFontStream(M);
  }
  // Standard names get no shortcut here: the metrics come from the processor in each case. No
  // widths are gathered yet, because a Type 0 font collects them per glyph in ProcessUniscribe.
  uint8_t Status = 0;
  FFontProcObj = std::make_unique<TkvFontProcessor>(DescOf(AObject), Status);
  GCIDStatus = Status;
  if (Status != 0) return;
  TkvFontProcessor& P = *FFontProcObj;
  FName = P.GetPostscriptName();
  FFlags = P.GetFlag();
  FFontBox = TkvPDRect(P.GetGlobalBBox().Left, P.GetGlobalBBox().Top, P.GetGlobalBBox().Right,
                       P.GetGlobalBBox().Bottom);
  FItalicAngle = P.GetItalicAngle();
  FAscent = P.GetAscent();
  FDescent = P.GetDescent();
  FStemV = P.GetStemV();
  FUnderscorePosition = P.GetUnderscorePosition();
  FUnderscoreSize = P.GetUnderscoreSize();
  FFirstCharCode = P.GetFirstCharCode();
  FLastCharCode = P.GetLastCharCode();
  FMissingWidth = P.GetMaxWidth();
}

void TkvPDCIDFont::CreateFontDict() {
  // Like the simple font, this is written once. It lays down the complete structure with
  // placeholders for the widths, the program subset and the ToUnicode map, which UpdateCIDFontDict
  // fills from the glyphs used.
  if (FBaseObject || !FDocument) return;
  TkvPDDocIntf* DI = FDocument->GetBaseDoc();
  // The program: the one given, else the installed face's. A CFF-flavoured OpenType
  // program goes in as FontFile3 under a CIDFontType0 descendant, TrueType as FontFile2.
  std::vector<uint8_t> Program;
  if (TMemoryStream* S = GetEmbeddedFontStream()) Program = AllBytes(*S);
  if (Program.empty() && FFontProcObj) Program = FFontProcObj->GetFontBytes();
  const bool Cff = IsCffOpenType(Program);

  uint32_t T0 = 0, DN = 0, FDN = 0;
  TkvPDDictionary* D = NewDict(FDocument, T0);
  FBaseObject = D;
  TkvPDDictionary* Desc = NewDict(FDocument, DN);
  FDescendant = Desc;
  TkvPDDictionary* FD = NewDict(FDocument, FDN);
  // The number is reserved now so that the font dictionary can refer to the ToUnicode stream,
  // which is registered last.
  const uint32_t TU = FDocument->NewObjectNumber();

  D->Add("Type", Name("Font"));
  D->Add("Subtype", Name("Type0"));
  D->Add("Name", Name(FTag.empty() ? std::string("F") : FTag));
  D->Add("BaseFont", Name(FName));
  // Under Identity-H each two-byte code is the CID itself, and with the Identity CIDToGIDMap below
  // the CID is the glyph index. Text shown in this font therefore has to be written as glyph
  // indices, not characters.
  D->Add("Encoding", Name("Identity-H"));
  auto Kids = std::make_unique<TkvPDArray>(DI);
  Kids->Add(Ref(DN));
  D->Add("DescendantFonts", std::move(Kids));
  D->Add("ToUnicode", Ref(TU));

  Desc->Add("Type", Name("Font"));
  Desc->Add("Subtype", Name(Cff ? "CIDFontType0" : "CIDFontType2"));
  Desc->Add("BaseFont", Name(FName));
  // Empty until UpdateCIDFontDict replaces it; glyphs not listed in W take the width in DW.
  Desc->Add("W", std::make_unique<TkvPDArray>(DI));
  Desc->Add("DW", Int(3240));
  // CIDToGIDMap belongs to CIDFontType2 descendants, those with TrueType outlines, so a CFF font
  // goes without it.
  if (!Cff) Desc->Add("CIDToGIDMap", Name("Identity"));
  auto Info = std::make_unique<TkvPDDictionary>(DI);
  Info->Add("Registry", std::make_unique<TkvPDString>("Adobe", false));
  Info->Add("Ordering", std::make_unique<TkvPDString>("Identity", false));
  Info->Add("Supplement", Int(0));
  Desc->Add("CIDSystemInfo", std::move(Info));
  Desc->Add("FontDescriptor", Ref(FDN));

  FD->Add("Type", Name("FontDescriptor"));
  FD->Add("FontName", Name(FName));
  FD->Add("Flags", Int(FFlags));
  FD->Add("Ascent", Real(FAscent));
  FD->Add("Descent", Real(FDescent));
  FD->Add("MissingWidth", Int(FMissingWidth));
  FD->Add("StemV", Real(FStemV));
  FD->Add("ItalicAngle", Int(FItalicAngle));
  auto Box = std::make_unique<TkvPDArray>(DI);
  for (double V :
       {FFontBox.GetLeft(), FFontBox.GetTop(), FFontBox.GetRight(), FFontBox.GetBottom()})
    Box->Add(Real(V));
  FD->Add("FontBBox", std::move(Box));
  // The program is embedded, so the glyphs show the same on any machine: a TrueType
  // program as the subset of the glyphs used, made anew by each Update (the whole program
  // until then); a CFF-flavoured one as a CID-keyed CFF subset of the glyphs used (only
  // .notdef until then), never whole: a CJK face is many megabytes.
  std::vector<uint8_t> CffTable = Cff ? CffTableOf(Program) : std::vector<uint8_t>();
  std::vector<uint8_t> CffStart =
      CffTable.empty() ? std::vector<uint8_t>() : SubsetCff(CffTable.data(), CffTable.size(), {});
  // If either the CFF table or its starting subset comes back empty, the OpenType program falls to
  // the next branch and is embedded whole with Subtype OpenType.
  if (!CffStart.empty()) {
    auto PD = std::make_unique<TkvPDDictionary>(DI);
    PD->Add("Subtype", Name("CIDFontType0C"));
    const uint32_t PN = FDocument->NewObjectNumber();
    PutStream(FDocument, PN, CffStart, std::move(PD), true);
    FD->Add("FontFile3", Ref(PN));
    // The full table is kept because each update cuts its subset from it anew; the starting subset
    // lacks the glyphs that later text will need. FProgramNumber is where the new subset goes.
    FProgram = std::move(CffTable);
    FProgramIsCff = true;
    FProgramNumber = PN;
  } else if (!Program.empty()) {
    auto PD = std::make_unique<TkvPDDictionary>(DI);
    if (Cff)
      PD->Add("Subtype", Name("OpenType"));
    else
      PD->Add("Length1", Int(static_cast<int64_t>(Program.size())));
    const uint32_t PN = FDocument->NewObjectNumber();
    PutStream(FDocument, PN, Program, std::move(PD), true);
    FD->Add(Cff ? "FontFile3" : "FontFile2", Ref(PN));
    // Only a program with TrueType outlines is kept for subsetting. For others FProgram stays
    // empty, and UpdateCIDFontDict leaves the embedded program as written here. The move comes
    // after PutStream, which still needs the bytes.
    if (!Cff && HasTrueTypeOutlines(Program)) {
      FProgram = std::move(Program);
      FProgramNumber = PN;
    }
  }
  // An empty stream gives the ToUnicode reference a target before the first update. The pointer
  // also tells UpdateCIDFontDict that the dictionary has been written.
  FToUnicodeStream = PutStream(FDocument, TU, {}, std::make_unique<TkvPDDictionary>(DI), false);
}

void TkvPDCIDFont::ProcessUniscribe(
    const std::u16string& /*AText*/, const TkvFont& /*AFont*/,
    const std::vector<std::unique_ptr<TkvGlyphInfo>>& ACIDGlyphList) {
  // Gathers the glyphs of one piece of text into three parallel lists: FCIDToGID, FUsedWidthList
  // and FUsedCharCodeList, where the same index means the same glyph. Entries must be added to all
  // three together.
  if (ACIDGlyphList.empty()) return;
  // Filled from earlier calls, so a glyph is listed once for the whole font and not once per text.
  std::unordered_set<int32_t> Seen(FCIDToGID.begin(), FCIDToGID.end());
  // A font read from a file keeps its own map; its used lists start alongside it.
  FUsedWidthList.resize(FCIDToGID.size(), 0);
  FUsedCharCodeList.resize(FCIDToGID.size());
  for (const auto& G : ACIDGlyphList) {
    const int32_t Id = G->GetID();
    if (!Seen.insert(Id).second) {
      // A glyph met again keeps its first text, unless it had none yet.
      const auto It = std::find(FCIDToGID.begin(), FCIDToGID.end(), Id);
      const size_t I = static_cast<size_t>(It - FCIDToGID.begin());
      if (FUsedCharCodeList[I].empty()) FUsedCharCodeList[I] = G->GetText();
      continue;
    }
    FCIDToGID.push_back(Id);
    // The advance is converted from screen pixels to points and rounded: at 96 pixels per inch,
    // 1001 becomes 750.75 and is stored as 751.
    FUsedWidthList.push_back(
        static_cast<int32_t>(std::nearbyint(G->GetAdvWidth() * 72.0 / ScreenPixelsPerInch)));
    FUsedCharCodeList.push_back(G->GetText());
  }
}

void TkvPDCIDFont::FreeUnicribeList() {
  // FCIDToGID keeps its entries. While the text list is empty UpdateCIDFontDict returns at once,
  // so what was last written to the document stays.
  FUsedWidthList.clear();
  FUsedCharCodeList.clear();
}

std::string TkvPDCIDFont::BuildToUnicodeText() const {
  // Sorts indices rather than the lists themselves, so the parallel lists stay aligned and this
  // const method changes nothing.
  std::vector<size_t> Order(FCIDToGID.size());
  std::iota(Order.begin(), Order.end(), 0);
  std::stable_sort(Order.begin(), Order.end(),
                   [&](size_t A, size_t B) { return FCIDToGID[A] < FCIDToGID[B]; });
  // Glyphs without text get no bfchar entry, but the code range below still covers them.
  std::vector<size_t> Mapped;
  for (size_t I : Order)
    if (I < FUsedCharCodeList.size() && !FUsedCharCodeList[I].empty()) Mapped.push_back(I);
  // Min starts at the largest two-byte code, so glyph indices are expected to fit 16 bits. Glyphs
  // 72, 36 and 40 give the range <0024><0048>.
  uint32_t Min = 0xFFFF, Max = 0;
  for (size_t I : Order) {
    Min = std::min<uint32_t>(Min, static_cast<uint32_t>(FCIDToGID[I]));
    Max = std::max<uint32_t>(Max, static_cast<uint32_t>(FCIDToGID[I]));
  }
  // Without glyphs the starting values would give a reversed range, so it becomes <0000><0000>.
  if (Order.empty()) Min = Max = 0;
  std::string T =
      "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n"
      "/CIDSystemInfo <</Registry (Adobe)/Ordering (UCS)/Supplement 0>> def\r\n"
      "/CMapName /Adobe-Identity-UCS def\r\n/CMapType 2 def\r\n"
      "1 begincodespacerange\r\n<" +
      Hex4(Min) + "><" + Hex4(Max) +
      ">\r\n"
      "endcodespacerange\r\n";
  // One code, one entry: bfchar is the form for single codes (some readers, Ghostscript's
  // own PDF interpreter among them, take the destination of a bfrange apart byte by byte).
  for (size_t S = 0; S < Mapped.size(); S += kMaxCMapSection) {
    // With 250 mapped glyphs the sections hold 100, 100 and 50 entries, and each states its own
    // count.
    const size_t E = std::min(Mapped.size(), S + kMaxCMapSection);
    T += std::to_string(E - S) + " beginbfchar\r\n";
    for (size_t K = S; K < E; ++K) {
      const std::string G = Hex4(static_cast<uint32_t>(FCIDToGID[Mapped[K]]));
      // One glyph may stand for several characters: a ligature with index 0x0123 and text ffi is
      // written as <0123><006600660069>.
      T += "<" + G + "><" + HexText(FUsedCharCodeList[Mapped[K]]) + ">\r\n";
    }
    T += "endbfchar\r\n";
  }
  T += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend end\r\n";
  return T;
}

void TkvPDCIDFont::UpdateCIDFontDict() {
  // Needs CreateFontDict to have run and ProcessUniscribe to have collected glyphs. It can be
  // repeated, since each part is rebuilt from the complete lists rather than added to.
  if (!FDocument || !FToUnicodeStream || FUsedCharCodeList.empty()) return;
  TkvPDDocIntf* DI = FDocument->GetBaseDoc();
  if (!FProgram.empty() && FProgramNumber) {
    // Identifiers are glyph indices (CIDToGIDMap Identity), and the subset keeps the
    // numbering, so it replaces the whole program wherever it is smaller.
    std::vector<uint32_t> Glyphs;
    Glyphs.reserve(FCIDToGID.size());
    // Negative entries are dropped, as the cast would turn -1 into 4294967295.
    for (int32_t G : FCIDToGID)
      if (G >= 0) Glyphs.push_back(static_cast<uint32_t>(G));
    if (FProgramIsCff) {
      std::vector<TCffSubsetGlyph> Pairs;
      Pairs.reserve(Glyphs.size());
      // CID and glyph index are the same number, so codes already written in page content still
      // select the right glyphs after subsetting.
      for (uint32_t G : Glyphs) Pairs.push_back({G, G});
      std::vector<uint8_t> Sub = SubsetCff(FProgram.data(), FProgram.size(), Pairs);
      // When subsetting fails, the stream already registered under the number stays in use.
      if (!Sub.empty()) {
        auto PD = std::make_unique<TkvPDDictionary>(DI);
        PD->Add("Subtype", Name("CIDFontType0C"));
        PutStream(FDocument, FProgramNumber, Sub, std::move(PD), true);
      }
      // Emptying the list makes the TrueType step below do nothing for a CFF program.
      Glyphs.clear();
    }
    std::vector<uint8_t> Sub = Glyphs.empty() ? std::vector<uint8_t>() : SubsetTrueType(FProgram, Glyphs);
    if (!Sub.empty() && Sub.size() < FProgram.size()) {
      auto PD = std::make_unique<TkvPDDictionary>(DI);
      PD->Add("Length1", Int(static_cast<int64_t>(Sub.size())));
      PutStream(FDocument, FProgramNumber, Sub, std::move(PD), true);
    }
  }
  const std::string Text = BuildToUnicodeText();
  // Reusing the number keeps the font dictionary's ToUnicode reference valid. The pointer is
  // renewed as well, because the next update reads the number from it.
  const uint32_t TU = FToUnicodeStream->GetObjNumber();
  FToUnicodeStream = PutStream(FDocument, TU, std::vector<uint8_t>(Text.begin(), Text.end()),
                               std::make_unique<TkvPDDictionary>(DI), false);
  if (!FDescendant || !FDescendant->IsDict()) return;
  std::vector<size_t> Order(FCIDToGID.size());
  std::iota(Order.begin(), Order.end(), 0);
  std::stable_sort(Order.begin(), Order.end(),
                   [&](size_t A, size_t B) { return FCIDToGID[A] < FCIDToGID[B]; });
  // Builds the W array as a first glyph index followed by a list of widths for consecutive glyphs.
  // Glyphs 40, 36 and 37 with widths 600, 500 and 550 give [36 [500 550] 40 [600]].
  auto W = std::make_unique<TkvPDArray>(DI);
  std::unique_ptr<TkvPDArray> Run;
  // Starts at -2 and not -1, so that glyph 0 does not look like the continuation of a run; it must
  // open one, because Run is still null.
  int64_t Prev = -2;
  for (size_t I : Order) {
    const int64_t G = FCIDToGID[I];
    // A font's own map may list a glyph twice. The stable sort keeps equal indices in list order,
    // so the first one's width is written.
    if (G == Prev) continue;
    if (G != Prev + 1) {
      if (Run) W->Add(std::move(Run));
      W->Add(Int(G));
      Run = std::make_unique<TkvPDArray>(DI);
    }
    Run->Add(Int(I < FUsedWidthList.size() ? FUsedWidthList[I] : 0));
    Prev = G;
  }
  // The loop stores a run when the next one opens, so the last run has to be added here.
  if (Run) W->Add(std::move(Run));
  static_cast<TkvPDDictionary*>(FDescendant)->SetKeyValue("W", std::move(W));
}

void TkvPDCIDFont::Update() {
  // Each update brings the program subset, the ToUnicode map and the widths in line with the
  // glyphs gathered so far.
  TkvPDElement::Update();
  UpdateCIDFontDict();
}

double TkvPDCIDFont::GetWidth(const std::string& AText, const TkvFont& AFont) const {
  // Measures as the simple font does, but tests the status kept for Type 0 fonts. The text is
  // taken as single bytes, not as glyph indices.
  if (FFontProcObj && GCIDStatus == 0) {
    std::u16string W;
    for (unsigned char C : AText) W += static_cast<char16_t>(C);
    return FFontProcObj->GetTextWidth(W);
  }
  return ScreenExtent(AText, AFont).cx * 0.75;
}

double TkvPDCIDFont::GetHeight(const std::string& AText, const TkvFont& AFont) const {
  if (FFontProcObj && GCIDStatus == 0) return FFontProcObj->GetTextHeight(AText);
  return ScreenExtent(AText, AFont).cy * 0.75;
}

}  // namespace vellumo
