// Cuts RTF into the tokens the control-word handler reads: control words with their
// parameter text, runs of decoded text, and whole groups.
//
// The stream is decoded once, up front, by the shared RTF lexer into one token buffer:
// \'hh bytes and raw 8-bit text through the font's character set or \ansicpg, \uN with its
// \ucN substitutes dropped, escaped braces and backslashes as text, \binN runs as data.
// A group token is a range of that buffer; a tokenizer over a group reads the same buffer,
// so nested groups are never copied or decoded again. Groups nested deeper than
// kRTFMaxGroupDepth keep their text but lose their braces, which bounds the handler's
// recursion; a file cut short closes its open groups at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace vellumo::kvconv {

inline constexpr int32_t kRTFMaxGroupDepth = 200;

enum TkvRTFElementType { rtfetNull, rtfetControlString, rtfetGroup, rtfetText, rtfetHexData };

// One entry of the decoded buffer.
struct TkvRTFDecodedToken {
  enum TKind : uint8_t { dkOpen, dkClose, dkControl, dkText, dkBinary };
  TKind Kind = dkText;
  bool Starred = false;  // a control word that came after \*
  int32_t Match = -1;    // dkOpen: index of its dkClose
  std::u16string Text;   // dkControl: the word with its backslash; dkText: the text
  std::string Param;     // dkControl: the parameter as written; dkBinary: the bytes
};

struct TkvRTFDecodedBuffer {
  std::vector<TkvRTFDecodedToken> Tokens;
};

struct TkvRTFElement {
  TkvRTFElementType ReturnElementType = rtfetNull;
  // The control word with its backslash, or the text; empty at the end.
  std::u16string RTFString;
  // The control word's parameter as written ("" when none).
  std::string Arguement;
  bool Starred = false;
  // rtfetGroup: the buffer range [GroupBegin, GroupEnd) inside the braces.
  int32_t GroupBegin = 0, GroupEnd = 0;
  // rtfetHexData: the bytes of a \bin run.
  std::string Data;
};

class TkvRTFTokenizer {
 public:
  // Decodes Stream from its current position to its end (not owned, not kept). The
  // document's outer braces are not reported.
  explicit TkvRTFTokenizer(TStream& Stream);
  // Reads the tokens of a group returned by AParent.
  TkvRTFTokenizer(const TkvRTFTokenizer& AParent, const TkvRTFElement& AGroup);

  // The next token; false (and an rtfetNull token with an empty RTFString) at the end.
  bool Get(TkvRTFElement& AElement);
  // Picture data: AText followed by the text of the rest of this tokenizer up to its end
  // (the picture text follows the picture's nested groups); the tokenizer moves past it.
  std::u16string GetPicData(const std::u16string& AText);
  const TkvRTFDecodedBuffer& Buffer() const { return *FBuffer; }
  bool AtEnd() const { return FPos >= FEnd; }

 private:
  std::shared_ptr<const TkvRTFDecodedBuffer> FBuffer;
  int32_t FPos = 0, FEnd = 0;
};

// Decodes a whole RTF stream (exposed for tests and for the tokenizer).
std::shared_ptr<TkvRTFDecodedBuffer> DecodeRTF(TStream& Stream);

}  // namespace vellumo::kvconv
