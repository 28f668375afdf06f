// The low-level pieces of the Word 97-2003 reader: a checked little-endian reader over one
// stream, the package's streams taken from the compound file, the file information block
// (FIB) that locates everything else, and property-modifier (sprm) decoding.
//
// Every read is checked against its stream: a read, seek or copy outside it raises
// EDOCReaderError naming the stream and the offset, and touches nothing beyond the data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "platform/rtl/CompoundFile.h"

namespace vellumo::kvconv {

// A Word binary file that cannot be read: damaged, encrypted, too old or not Word at all.
class EDOCReaderError : public ExkvException {
 public:
  using ExkvException::ExkvException;
};

// A cursor over one stream's bytes. The reader does not own the bytes: they belong to the
// package, which outlives every reader made over its streams.
class TkvBinaryReader {
 public:
  TkvBinaryReader(std::string_view Buffer, std::string StreamName);

  int64_t GetLength() const { return int64_t(FBuffer.size()); }
  int64_t GetOffset() const { return FOffset; }
  const std::string& GetStreamName() const { return FName; }
  std::string_view GetBuffer() const { return FBuffer; }

  // Origin 0 from the start, 1 from the cursor; any other origin does nothing. The new
  // position must lie within the stream (its end included).
  void Seek(int32_t Origin, int64_t Value);
  // Size bytes (1, 2, 4 or 8) as an unsigned little-endian number.
  uint64_t GetDecimalValue(int32_t Size);
  // Size bytes; the non-zero ones as characters of their code.
  std::u16string GetStringValue(int64_t Size);
  // Length bytes at the cursor, which moves past them.
  std::string_view CopyBytes(int64_t Length);
  // True when Count bytes from the cursor lie in the stream.
  bool Has(int64_t Count) const { return Count >= 0 && Count <= GetLength() - FOffset; }

  [[noreturn]] void Fail(const std::string& Why, int64_t At) const;

 private:
  std::string_view FBuffer;
  std::string FName;
  int64_t FOffset = 0;
  void Need(int64_t Count) const;
};

// The file information block: where the stories end and where each table lies in the
// table stream. Built from the "WordDocument" stream; rejects encrypted files, files of
// Word versions before 97 and streams that are not Word at all.
class TkvFIBBase {
 public:
  explicit TkvFIBBase(std::string_view WordDocument);

  uint32_t Ident = 0, NFib = 0;
  bool FWhichTableStream = false;  // the table stream is "1Table" (else "0Table")
  bool FComplex = false;           // saved incrementally (fast save)
  uint32_t FcMin = 0, FcMac = 0;
  uint32_t CcpText = 0, CcpFtn = 0, CcpHdd = 0, CcpAtn = 0, CcpEdn = 0, CcpTxbx = 0, CcpHdrTxbx = 0;
  uint32_t FcStshf = 0, LcbStshf = 0, FcPlcfSed = 0, LcbPlcfSed = 0, FcPlcfHdd = 0, LcbPlcfHdd = 0,
           FcPlcfBteChpx = 0, LcbPlcfBteChpx = 0, FcPlcfBtePapx = 0, LcbPlcfBtePapx = 0,
           FcSttbfFfn = 0, LcbSttbfFfn = 0, FcDop = 0, LcbDop = 0, FcClx = 0, LcbClx = 0,
           FcPlcSpaMom = 0, LcbPlcSpaMom = 0, FcDggInfo = 0, LcbDggInfo = 0, FcPlcftxbxTxt = 0,
           LcbPlcftxbxTxt = 0, FcPlfLst = 0, LcbPlfLst = 0, FcPlfLfo = 0, LcbPlfLfo = 0;
  // Shape anchors of the header story and the header text boxes' ranges.
  uint32_t FcPlcSpaHdr = 0, LcbPlcSpaHdr = 0, FcPlcftxbxHdrTxt = 0, LcbPlcftxbxHdrTxt = 0;
  // Footnote and endnote reference marks (main-story positions) and their texts' ranges.
  uint32_t FcPlcffndRef = 0, LcbPlcffndRef = 0, FcPlcffndTxt = 0, LcbPlcffndTxt = 0,
           FcPlcfendRef = 0, LcbPlcfendRef = 0, FcPlcfendTxt = 0, LcbPlcfendTxt = 0;

  // The seven story lengths added up.
  uint64_t TotalCharacters() const;
  const char* TableStreamName() const { return FWhichTableStream ? "1Table" : "0Table"; }
};

// The streams of a Word binary file, each cut to its directory size. A stream the file
// lacks is empty.
class TkvOLESSRoot {
 public:
  // Reads the compound file and the FIB, then the table stream the FIB names. Raises
  // ECompoundFileError for a damaged container and EDOCReaderError for a file that is not
  // a readable Word document.
  void CreateDocumentpart(std::string_view File);
  // Frees the streams' bytes once the document is built from them (the FIB and the
  // directory stay); a reader of a freed stream meets its end at once.
  void ReleaseStreams();

  std::string WordDocumentStream, TableStream, DataStream, SummaryInformationStream,
      DocumentSummaryInformationStream;
  std::unique_ptr<TkvFIBBase> FIB;
  std::vector<TCompoundEntry> Entries;
};

// One decoded property modifier: where its operand lies in the stream it came from.
struct TkvPRL {
  uint16_t Sprm = 0;
  int32_t Ispmd = 0;  // bits 0-8: the operation within its group
  int32_t Sgc = 0;    // bits 10-12: 1 paragraph, 2 character, 3 picture, 4 section, 5 table
  int32_t Spra = 0;   // bits 13-15: operand size code
  int32_t OperandSize = 0;
  bool Fspec = false;  // bit 9
  int64_t Offset = 0;  // the operand's first byte in the decoded stream
};

// Splits the Length bytes of property modifiers at the reader's cursor into records and
// leaves the cursor after the last one. A modifier whose operand would pass the end of the
// list or of the stream ends the list there (what came before it is kept).
std::vector<TkvPRL> GetPRLs(TkvBinaryReader& Reader, int64_t Length);

// The colour of a colour index (0 automatic and 1 black; 17 and above light grey).
TkvRGBColor IcoToRgb(int32_t Index);

// For a file that is not a compound file: the message that names the Word format it is
// in (Word 2.0, Word 2003 XML), or empty when it is none of them.
std::string NotCompoundWordMessage(std::string_view File);

// Windows-1252 text of one byte a character (compressed text of the file).
std::u16string Cp1252ToText(std::string_view Bytes);

}  // namespace vellumo::kvconv
