#include "convert/readers/doc/kvDOCHelper.h"

#include <array>

#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {

// ---------------------------------------------------------------- binary reader

TkvBinaryReader::TkvBinaryReader(std::string_view Buffer, std::string StreamName)
    : FBuffer(Buffer), FName(std::move(StreamName)) {}

void TkvBinaryReader::Fail(const std::string& Why, int64_t At) const {
  throw EDOCReaderError("Word document: stream \"" + FName + "\" at offset " + std::to_string(At) +
                        ": " + Why);
}

void TkvBinaryReader::Need(int64_t Count) const {
  if (!Has(Count))
    Fail("reading " + std::to_string(Count) + " bytes passes the end of the stream (" +
             std::to_string(GetLength()) + " bytes)",
         FOffset);
}

void TkvBinaryReader::Seek(int32_t Origin, int64_t Value) {
  int64_t To;
  if (Origin == 0)
    To = Value;
  else if (Origin == 1)
    To = FOffset + Value;
  else
    return;
  if (To < 0 || To > GetLength())
    Fail("position " + std::to_string(To) + " lies outside the stream (" +
             std::to_string(GetLength()) + " bytes)",
         FOffset);
  FOffset = To;
}

uint64_t TkvBinaryReader::GetDecimalValue(int32_t Size) {
  if (Size != 1 && Size != 2 && Size != 4 && Size != 8)
    Fail("a number of " + std::to_string(Size) + " bytes", FOffset);
  Need(Size);
  uint64_t V = 0;
  for (int32_t I = Size - 1; I >= 0; --I) V = V << 8 | uint8_t(FBuffer[size_t(FOffset + I)]);
  FOffset += Size;
  return V;
}

std::u16string TkvBinaryReader::GetStringValue(int64_t Size) {
  Need(Size);
  std::u16string R;
  for (int64_t I = 0; I < Size; ++I)
    if (const uint8_t B = uint8_t(FBuffer[size_t(FOffset + I)])) R += char16_t(B);
  FOffset += Size;
  return R;
}

std::string_view TkvBinaryReader::CopyBytes(int64_t Length) {
  Need(Length);
  const std::string_view R = FBuffer.substr(size_t(FOffset), size_t(Length));
  FOffset += Length;
  return R;
}

// ---------------------------------------------------------------- file information block

namespace {

uint32_t At16(std::string_view S, size_t P) {
  return P + 2 <= S.size() ? uint32_t(uint8_t(S[P])) | uint32_t(uint8_t(S[P + 1])) << 8 : 0;
}
uint32_t At32(std::string_view S, size_t P) {
  return P + 4 <= S.size() ? At16(S, P) | At16(S, P + 2) << 16 : 0;
}

}  // namespace

TkvFIBBase::TkvFIBBase(std::string_view W) {
  if (W.size() < 32)
    throw EDOCReaderError("Word document: the \"WordDocument\" stream has " +
                          std::to_string(W.size()) + " bytes, too few for its information block");
  Ident = At16(W, 0);
  NFib = At16(W, 2);
  // Files of other Word versions, and protected ones, are named plainly: the user can
  // save them again as Word 97-2003 documents (or remove the password) in Word.
  // Word 6.0 and Word 95 wrote 0xA5DC; their East Asian editions 0xA697 and 0xA699.
  if (Ident == 0xA5DC || Ident == 0xA697 || Ident == 0xA699 ||
      (Ident == 0xA5EC && NFib >= 101 && NFib <= 105))
    throw EDOCReaderError("Word 6.0/95 documents are not supported");
  if (Ident != 0xA5EC)
    throw EDOCReaderError(
        "Word document: the identification word at offset 0 of \"WordDocument\" is 0x" +
        [&] {
          char B[8];
          snprintf(B, sizeof B, "%04X", Ident);
          return std::string(B);
        }() +
        ", not that of a Word file");
  if (NFib < 0xC1)
    throw EDOCReaderError(
        "Word document: version " + std::to_string(NFib) +
        " at offset 2 of \"WordDocument\" is older than Word 97, which cannot be read");
  const uint32_t Flags = At16(W, 10);
  if (Flags & 0x0100) throw EDOCReaderError("Password-protected Word documents are not supported");
  FComplex = (Flags & 0x0004) != 0;
  FWhichTableStream = (Flags & 0x0200) != 0;
  // Each field only when the stream holds it; a short block leaves the rest 0 (absent).
  FcMin = At32(W, 24);
  FcMac = At32(W, 28);
  CcpText = At32(W, 76);
  CcpFtn = At32(W, 80);
  CcpHdd = At32(W, 84);
  CcpAtn = At32(W, 92);
  CcpEdn = At32(W, 96);
  CcpTxbx = At32(W, 100);
  CcpHdrTxbx = At32(W, 104);
  struct TPair {
    uint32_t *Fc, *Lcb;
    size_t At;
  };
  const TPair Pairs[] = {{&FcStshf, &LcbStshf, 162},
                         {&FcPlcffndRef, &LcbPlcffndRef, 170},
                         {&FcPlcffndTxt, &LcbPlcffndTxt, 178},
                         {&FcPlcfendRef, &LcbPlcfendRef, 522},
                         {&FcPlcfendTxt, &LcbPlcfendTxt, 530},
                         {&FcPlcfSed, &LcbPlcfSed, 202},
                         {&FcPlcfHdd, &LcbPlcfHdd, 242},
                         {&FcPlcfBteChpx, &LcbPlcfBteChpx, 250},
                         {&FcPlcfBtePapx, &LcbPlcfBtePapx, 258},
                         {&FcSttbfFfn, &LcbSttbfFfn, 274},
                         {&FcDop, &LcbDop, 402},
                         {&FcClx, &LcbClx, 418},
                         {&FcPlcSpaMom, &LcbPlcSpaMom, 474},
                         {&FcPlcSpaHdr, &LcbPlcSpaHdr, 482},
                         {&FcPlcftxbxHdrTxt, &LcbPlcftxbxHdrTxt, 618},
                         {&FcDggInfo, &LcbDggInfo, 554},
                         {&FcPlcftxbxTxt, &LcbPlcftxbxTxt, 602},
                         {&FcPlfLst, &LcbPlfLst, 738},
                         {&FcPlfLfo, &LcbPlfLfo, 746}};
  for (const TPair& P : Pairs)
    if (P.At + 8 <= W.size()) {
      *P.Fc = At32(W, P.At);
      *P.Lcb = At32(W, P.At + 4);
    }
}

uint64_t TkvFIBBase::TotalCharacters() const {
  return uint64_t(CcpText) + CcpFtn + CcpHdd + CcpAtn + CcpEdn + CcpTxbx + CcpHdrTxbx;
}

// ---------------------------------------------------------------- package streams

void TkvOLESSRoot::ReleaseStreams() {
  for (std::string* S : {&WordDocumentStream, &TableStream, &DataStream, &SummaryInformationStream,
                         &DocumentSummaryInformationStream})
    std::string().swap(*S);
}

std::string NotCompoundWordMessage(std::string_view File) {
  // Word 2.0 wrote its own format, beginning with its identification word.
  if (File.size() >= 2 && uint8_t(File[0]) == 0xDB && uint8_t(File[1]) == 0xA5)
    return "Word 2.0 documents are not supported";
  // Word 2003 XML: an XML file whose root is Word's document element.
  std::string_view Head = File.substr(0, 4096);
  if (Head.substr(0, 3) == "\xEF\xBB\xBF") Head.remove_prefix(3);
  while (!Head.empty() && (Head[0] == ' ' || Head[0] == '\t' || Head[0] == '\r' || Head[0] == '\n'))
    Head.remove_prefix(1);
  if (Head.substr(0, 1) == "<" && (Head.find("w:wordDocument") != std::string_view::npos ||
                                   Head.find("progid=\"Word.Document\"") != std::string_view::npos))
    return "Word 2003 XML documents are not supported";
  return {};
}

void TkvOLESSRoot::CreateDocumentpart(std::string_view File) {
  if (!TCompoundFile::HasSignature(File)) {
    const std::string Known = NotCompoundWordMessage(File);
    throw EDOCReaderError(!Known.empty()
                              ? Known
                              : "Word document: the file is not a compound file (no signature at "
                                "offset 0)");
  }
  const TCompoundFile C(File);
  Entries = C.Entries();
  bool Found = false;
  WordDocumentStream = C.ReadStream(u"WordDocument", Found);
  if (!Found) throw EDOCReaderError("Word document: the file holds no \"WordDocument\" stream");
  FIB = std::make_unique<TkvFIBBase>(WordDocumentStream);
  // The table stream is the one the information block names, never both.
  const std::string Table = FIB->TableStreamName();
  TableStream = C.ReadStream(std::u16string(Table.begin(), Table.end()), Found);
  if (!Found) throw EDOCReaderError("Word document: the table stream \"" + Table + "\" is missing");
  DataStream = C.ReadStream(u"Data", Found);
  SummaryInformationStream = C.ReadStream(u"\x05SummaryInformation", Found);
  DocumentSummaryInformationStream = C.ReadStream(
      u"\x05"
      u"DocumentSummaryInformation",
      Found);
}

// ---------------------------------------------------------------- property modifiers

std::vector<TkvPRL> GetPRLs(TkvBinaryReader& Reader, int64_t Length) {
  std::vector<TkvPRL> List;
  const int64_t Start = Reader.GetOffset();
  if (Length <= 0) return List;
  // The list may not pass the end of its stream.
  const int64_t End = Start + std::min<int64_t>(Length, Reader.GetLength() - Start);
  while (Reader.GetOffset() + 2 <= End) {
    TkvPRL P;
    P.Sprm = uint16_t(Reader.GetDecimalValue(2));
    P.Ispmd = P.Sprm & 0x01FF;
    P.Fspec = (P.Sprm & 0x0200) != 0;
    P.Sgc = (P.Sprm >> 10) & 7;
    P.Spra = P.Sprm >> 13;
    const int64_t Left = End - Reader.GetOffset();
    switch (P.Spra) {
      case 0:
      case 1:
        P.OperandSize = 1;
        break;
      case 2:
      case 4:
      case 5:
        P.OperandSize = 2;
        break;
      case 3:
        P.OperandSize = 4;
        break;
      case 7:
        P.OperandSize = 3;
        break;
      default:
        if (P.Sprm == 0xD608) {  // the table definition: a two-byte length
          if (Left < 2) return List;
          const int64_t Cb = int64_t(Reader.GetDecimalValue(2));
          if (Cb < 1) return List;
          P.OperandSize = int32_t(Cb - 1);
        } else {
          if (Left < 1) return List;
          P.OperandSize = int32_t(Reader.GetDecimalValue(1));
        }
    }
    if (P.OperandSize > End - Reader.GetOffset()) return List;
    P.Offset = Reader.GetOffset();
    Reader.Seek(1, P.OperandSize);
    List.push_back(P);
  }
  return List;
}

TkvRGBColor IcoToRgb(int32_t Index) {
  static const uint8_t T[17][3] = {
      {0, 0, 0},     {0, 0, 0},     {0, 0, 255},     {0, 255, 255},   {0, 255, 0},    {255, 0, 255},
      {255, 0, 0},   {255, 255, 0}, {255, 255, 255}, {0, 0, 128},     {0, 128, 128},  {0, 128, 0},
      {128, 0, 128}, {128, 0, 0},   {128, 128, 0},   {128, 128, 128}, {192, 192, 192}};
  const int32_t I = Index < 0 ? 0 : Index > 16 ? 16 : Index;
  return TkvRGBColor{T[I][0], T[I][1], T[I][2]};
}

std::u16string Cp1252ToText(std::string_view Bytes) {
  static const std::array<char16_t, 256> Table = [] {
    std::array<char16_t, 256> T{};
    for (int B = 0; B < 256; ++B) {
      const char C = char(B);
      const std::u16string S = MultiByteToWideWithFallback(1252, std::string_view(&C, 1));
      T[size_t(B)] = S.size() == 1 ? S[0] : char16_t(B);
    }
    return T;
  }();
  std::u16string R(Bytes.size(), u'\0');
  for (size_t I = 0; I < Bytes.size(); ++I) R[I] = Table[uint8_t(Bytes[I])];
  return R;
}

}  // namespace vellumo::kvconv
