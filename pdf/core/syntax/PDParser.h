// The parser: builds complete objects (arrays, dictionaries, indirect
// references, stream objects, decrypted strings) from the tokens of a lexer,
// with two tokens of look-ahead. Malformed syntax never raises: tokens are
// returned or built into containers as they come.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/kvObject.h"
#include "pdf/core/syntax/PDLexer.h"

namespace vellumo {

class TkvPDDictionary;
class TkvPDDocIntf;
class TkvPDXRefIntf;
class TkvStream;

class TkvPDParser : public TkvObject {
 public:
  // Arrays and dictionaries deeper than this are not built: the opening
  // token gives an error object instead, so hostile nesting cannot exhaust the
  // stack.
  static constexpr int kMaxNesting = 256;

  // Takes over ALexer. AXRef (may be nullptr) gives the document that owns the
  // objects built; AAllowStreams: a dictionary followed by "stream" is read as
  // a stream object. Rewinds the lexer's stream to the start of its data and
  // reads the two look-ahead tokens.
  TkvPDParser(TkvPDXRefIntf* AXRef, std::unique_ptr<TkvPDLexer> ALexer, bool AAllowStreams);
  ~TkvPDParser() override;
  TkvPDParser(const TkvPDParser&) = delete;
  TkvPDParser& operator=(const TkvPDParser&) = delete;

  // The next object, owned by the caller. A non-empty AFileKey asks for the
  // strings of an encrypted document to be decrypted for AObjNum/AGenNum;
  // stream data of an encrypted document is always decrypted with them.
  // AEncryptAlg and AKeyLength are only handed on to the nested calls.
  TkvPDObjectPtr GetObject(const std::string& AFileKey = std::string(), int32_t AEncryptAlg = 0,
                           int32_t AKeyLength = 0, uint32_t AObjNum = 0, uint32_t AGenNum = 0);
  // The lexer's stream, positioned at the lexer's next byte.
  TkvStream* GetStream() { return FLexer->GetStream(); }
  int64_t GetPosition() { return FLexer->GetPosition(); }
  // One past the position of the first byte of the token consumed last.
  uint32_t GetOffset1() const { return FOffset1; }
  TkvPDLexer* GetLexer() const { return FLexer.get(); }

 private:
  struct TArgs {
    const std::string& FileKey;
    int32_t EncryptAlg, KeyLength;
    uint32_t ObjNum, GenNum;
  };

  TkvPDObjectPtr Parse(const TArgs& A);
  void Shift();
  // Inside an array or dictionary: whether the look-ahead starts what can
  // only stand between objects (an "N G obj" header, endobj, endstream, xref,
  // trailer, startxref). A container whose closing bracket is missing ends
  // there instead of swallowing the rest of the file.
  bool AtObjectBoundary();
  TkvPDDocIntf* GetParentDoc() const;
  // Reads the data of the stream whose dictionary D has just been read; nullptr
  // when the lexer's stream cannot hand out a window.
  TkvPDObjectPtr ReadStream(std::unique_ptr<TkvPDDictionary> D, const TArgs& A);
  // The stream object over the raw (decrypted) data window, read through the
  // decoding chain that the filter manager builds from /Filter and /DecodeParms.
  TkvPDObjectPtr MakeStreamObject(std::unique_ptr<TkvPDDictionary> D, TkvStream* RawWindow);

  TkvPDXRefIntf* FXRef;
  std::unique_ptr<TkvPDLexer> FLexer;
  TkvPDObjectPtr FBufObject1, FBufObject2;
  int32_t FInlineImage = 0;
  bool FAllowStreams;
  uint32_t FOffset1 = 0, FOffset2 = 0, FOffset3 = 0;
  int FDepth = 0;
  // Set while a stream's data is delimited: its bytes are never inline images.
  bool FInStreamData = false;
};

}  // namespace vellumo
