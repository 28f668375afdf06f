// A text reader over a byte stream that decodes it block by block. The decoded characters
// (UTF-16 code units) wait in a buffer consumed from the front; a character whose bytes are
// cut by a block's end is handed back to the stream and read whole with the next block. On
// the first block the reader may pick its encoding from a byte-order mark. The XML part
// reader decodes its parts through it; the scanning operations (ReadText, PrepareBuffer,
// IsUppercaseText ...) serve readers that scan markup.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xmltree/kvXMLPaser.h"

namespace vellumo::kvconv {

class EStreamReaderArgument : public Exception {
 public:
  using Exception::Exception;
};

// How ReadText stops (the XML tree's own scanner takes the same options):
// etoDeleteStopChar consumes the stop character (or stop string) as well; etoStopString
// makes the stop text one string rather than a set of characters.
using kvxml::etoDeleteStopChar;
using kvxml::etoStopString;
using kvxml::TExtractTextOptions;

class TkvStreamReader {
 public:
  // Encodings are code pages: CP_UTF8, CP_UTF16LE, CP_UTF16BE or any code page the
  // platform knows (CP_ACP the system's). Raises EStreamReaderArgument "Invalid Stream"
  // without a stream and "Invalid Encoding" for a code page nobody knows. A buffer size
  // below 128 bytes is taken as 128.
  TkvStreamReader(TStream* AStream, uint32_t AEncoding, bool ADetectBOM, int32_t ABufferSize);
  // UTF-8, byte-order mark detection on, 4096-byte blocks.
  explicit TkvStreamReader(TStream* AStream);
  // Opens the file for reading and frees it with the reader; raises the file's open error.
  TkvStreamReader(const std::string& AFileName, uint32_t AEncoding, bool ADetectBOM,
                  int32_t ABufferSize);
  explicit TkvStreamReader(const std::string& AFileName);
  ~TkvStreamReader();
  TkvStreamReader(const TkvStreamReader&) = delete;
  TkvStreamReader& operator=(const TkvStreamReader&) = delete;

  // Frees the stream when the reader owns it, and the buffered text.
  void Close();
  // The reader frees its stream from now on.
  void OwnStream() { FOwnsStream = true; }
  // Empties the buffer; the next read reads the stream again from where it stands.
  void DiscardBufferedData();
  TStream* BaseStream() const { return FStream; }
  uint32_t CurrentEncoding() const { return FEncoding; }
  // No data is left: the stream is done and the buffer empty (one block is tried first).
  bool EndOfStream();

  // The next character, -1 at the end; Read consumes it.
  int32_t Peek();
  int32_t Read();
  // The text up to CR, LF or CR LF; the break is consumed, not returned. Empty at the end.
  std::u16string ReadLine();
  std::u16string ReadToEnd();

  // Scanning. PrepareBuffer reads one more block when fewer than N characters wait and data
  // remains; true when at least N wait.
  bool PrepareBuffer(size_t N);
  // The next character as a one-character string, empty at the end.
  std::u16string FirstChar();
  // Consumes N characters when N wait.
  void IncCharPos(size_t N);
  // When the waiting text starts with exactly ALiteral (case matters), consumes it.
  bool IsUppercaseText(std::u16string_view ALiteral);
  // The text up to the first stop (any character of AStop, or the whole string AStop with
  // etoStopString); the stop is consumed only with etoDeleteStopChar. Without a stop the
  // rest of the data is returned and consumed.
  std::u16string ReadText(std::u16string_view AStop, TExtractTextOptions AOptions);

 private:
  // Reads and decodes one block; false when the stream gave nothing.
  bool FillBuffer();
  size_t Waiting() const { return FText.size() - FStart; }
  std::u16string Take(size_t N);
  // Bytes at the end of a full block that begin a character the block does not finish.
  size_t IncompleteTail(const std::string& Bytes) const;
  std::u16string Decode(std::string_view Bytes) const;

  TStream* FStream = nullptr;
  std::unique_ptr<TStream> FOwned;
  size_t FBufferSize = 4096;
  bool FDetectBOM = true;
  bool FSkipPreamble = false;
  bool FOwnsStream = false;
  bool FNoMoreData = false;
  uint32_t FEncoding = 65001;
  // The decoded text; characters before FStart are consumed (the buffer is compacted when
  // they make up half of it, so consuming costs no more than reading).
  std::u16string FText;
  size_t FStart = 0;
};

}  // namespace vellumo::kvconv
