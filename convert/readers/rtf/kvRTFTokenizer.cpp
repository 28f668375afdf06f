/*
 * Decodes an RTF stream in one pass into a flat vector of tokens, then hands that vector out as
 * elements through light cursors. The decoder pulls tokens from the lexer and gathers raw bytes
 * and converted text in two pending buffers, which it empties before it writes a brace, control
 * word or binary token, so the vector keeps the order of the source. An open brace stores the
 * index of its closing one, which lets the tokenizer return a group as an index range and jump
 * over it. A cursor over a group shares the parent's vector but has its own position and end.
 */
#include "convert/readers/rtf/kvRTFTokenizer.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/ReaderNotes.h"
#include "richtext/model/rtf/lexer/RTFLexer.h"

namespace vellumo::kvconv {

namespace {

using rtf::TRTFLexer;
using rtf::TRTFToken;
using rtf::TRTFTokenKind;

// Control words that stand for one character of text.
const std::unordered_map<std::string, char16_t>& CharacterWords() {
  static const std::unordered_map<std::string, char16_t> M = {
      {"lquote", u'\u2018'},    {"rquote", u'\u2019'},  {"ldblquote", u'\u201C'},
      {"rdblquote", u'\u201D'}, {"emdash", u'\u2014'},  {"endash", u'\u2013'},
      {"bullet", u'\u2022'},    {"emspace", u'\u2003'}, {"enspace", u'\u2002'},
      {"qmspace", u'\u2005'},   {"zwj", u'\u200D'},     {"zwnj", u'\u200C'},
      {"ltrmark", u'\u200E'},   {"rtlmark", u'\u200F'}};
  return M;
}

// FStates holds one entry more than FOpen: the base state stays when every group is closed, so
// FStates.back() is valid throughout.
class TDecoder {
 public:
  explicit TDecoder(TStream& S) : FLexer(S) {
    // The lexer counts groups for its \ucN scopes only; the depth cap is applied here.
    FLexer.MaxDepth = 1 << 30;
    FOut = std::make_shared<TkvRTFDecodedBuffer>();
  }

  std::shared_ptr<TkvRTFDecodedBuffer> Run() {
    TRTFToken T;
    while (FLexer.Next(T)) Take(T);
    FlushText();
    // A file cut short: its open groups end where the data ends.
    while (!FOpen.empty()) CloseGroup();
    return FOut;
  }

 private:
  struct TState {
    int32_t Font = -1;
  };

  // The current font's own code page wins; a font without an entry uses the document's. The answer
  // can change with each \f, so pending bytes have to be converted before the font or either code
  // page changes.
  uint32_t CodePage() const {
    if (auto It = FFontCodePages.find(FStates.back().Font); It != FFontCodePages.end())
      return It->second;
    return FDocCodePage;
  }

  // Bytes wait here until their run ends because one character may take two of them: \'82\'a0 in
  // code page 932 is the single character U+3042, and converting each byte alone would lose it.
  // Call this before appending to FText directly, or the order of the text changes.
  void FlushBytes() {
    if (FBytes.empty()) return;
    FText += MultiByteToWide(CodePage(), FBytes);
    FBytes.clear();
  }

  void FlushText() {
    FlushBytes();
    if (FText.empty()) return;
    TkvRTFDecodedToken D;
    D.Kind = TkvRTFDecodedToken::dkText;
    D.Text = std::move(FText);
    FOut->Tokens.push_back(std::move(D));
    FText.clear();
  }

  // Needs an open group. The text is flushed first, so that it lands inside the group and is
  // decoded with the group's font, which is popped last. For {a} the tokens are open 0, text 1,
  // close 2, and the size taken before the push gives Match = 2.
  void CloseGroup() {
    FlushText();
    TkvRTFDecodedToken D;
    D.Kind = TkvRTFDecodedToken::dkClose;
    FOut->Tokens[size_t(FOpen.back())].Match = int32_t(FOut->Tokens.size());
    FOut->Tokens.push_back(std::move(D));
    FOpen.pop_back();
    FStates.pop_back();
  }

  void Control(const rtf::TRTFControl& C, bool Starred) {
    const std::string& W = C.Word;
    if (auto It = CharacterWords().find(W); It != CharacterWords().end()) {
      FlushBytes();
      FText += It->second;
      return;
    }
    // The text so far belongs to the old font and code page, so it is written out before the word
    // can change them.
    FlushText();
    // An invalid \ansicpg leaves the code page as it was. \fcharset applies to the font last set
    // in the group, so in {\f1\fcharset204 ...} the entry is made for font 1. These words are
    // still passed on as tokens below.
    if (W == "ansicpg" && C.HasParam && IsValidCodePage(uint32_t(C.Param)))
      FDocCodePage = uint32_t(C.Param);
    else if (W == "mac")
      FDocCodePage = 10000;
    else if (W == "pc")
      FDocCodePage = 437;
    else if (W == "pca")
      FDocCodePage = 850;
    else if (W == "f" && C.HasParam)
      FStates.back().Font = C.Param;
    else if (W == "fcharset" && C.HasParam && C.Param != 0 && C.Param != 2) {
      // 0 is the document's own code page; 2 (symbol) has none.
      if (uint32_t Cp = CharsetToCodePage(uint8_t(C.Param)); Cp != 0 && IsValidCodePage(Cp))
        FFontCodePages[FStates.back().Font] = Cp;
    }
    TkvRTFDecodedToken D;
    D.Kind = TkvRTFDecodedToken::dkControl;
    D.Starred = Starred;
    D.Text = u"\\";
    // The cast through uint8_t keeps a byte above 0x7F from being sign-extended where char is
    // signed.
    for (char Ch : W) D.Text += char16_t(uint8_t(Ch));
    if (C.HasParam) D.Param = std::to_string(C.Param);
    FOut->Tokens.push_back(std::move(D));
  }

  void Take(const TRTFToken& T) {
    switch (T.Kind) {
      case TRTFTokenKind::tkGroupOpen: {
        // With 200 groups open, a further {x} only raises FExcess to 1 and its brace lowers it
        // again, while x joins the text of group 200.
        if (int32_t(FOpen.size()) >= kRTFMaxGroupDepth) {
          ++FExcess;  // too deep: the group's content joins its parent
          if (!FExcessNoted) {
            FExcessNoted = true;
            ReaderNotice("The RTF groups nest more than " + std::to_string(kRTFMaxGroupDepth) +
                         " deep: the deeper groups are read as part of the group around them.");
          }
          return;
        }
        FlushText();
        FOpen.push_back(int32_t(FOut->Tokens.size()));
        TkvRTFDecodedToken D;
        D.Kind = TkvRTFDecodedToken::dkOpen;
        FOut->Tokens.push_back(std::move(D));
        // The new group starts with its parent's font; a change inside it ends when the state is
        // popped.
        FStates.push_back(FStates.back());
        return;
      }
      case TRTFTokenKind::tkGroupClose:
        // Inner groups close first, so the uncounted braces are used up before a real group is
        // closed. A closing brace with nothing open is dropped.
        if (FExcess > 0) {
          --FExcess;
        } else if (!FOpen.empty()) {
          CloseGroup();
        }
        return;
      case TRTFTokenKind::tkControlWord:
        Control(T.Control, T.Starred);
        return;
      case TRTFTokenKind::tkControlSymbol: {
        const char Ch = T.Control.Word.empty() ? 0 : T.Control.Word[0];
        // Symbols not listed below add no text, but they still end the run of bytes.
        FlushBytes();
        if (Ch == '\\' || Ch == '{' || Ch == '}')
          FText += char16_t(Ch);
        else if (Ch == '~')
          FText += u'\u00A0';
        else if (Ch == '_')
          FText += u'\u2011';
        else if (Ch == '-')
          FText += u'\u00AD';
        return;
      }
      case TRTFTokenKind::tkHexByte:
        FBytes += char(T.Byte);
        return;
      case TRTFTokenKind::tkText:
        if (T.Byte >= 0x20) FBytes += char(T.Byte);  // raw control characters are not text
        return;
      case TRTFTokenKind::tkUnicode:
        FlushBytes();
        FText += char16_t(T.Unicode);
        return;
      case TRTFTokenKind::tkBinary: {
        FlushText();
        TkvRTFDecodedToken D;
        D.Kind = TkvRTFDecodedToken::dkBinary;
        // Room for the bytes at once (no more than the input still holds).
        D.Param.reserve(size_t(std::max<int64_t>(
            0, std::min<int64_t>(T.BinaryLength, FLexer.Size() - FLexer.Offset()))));
        char Chunk[65536];
        // The stated length may exceed the data left: a read that yields nothing ends the loop,
        // and the bytes read so far are kept. With full reads, a length of 150000 takes 65536,
        // 65536 and 18928 bytes.
        for (int64_t Left = T.BinaryLength; Left > 0;) {
          const int64_t N = FLexer.ReadBinary(Chunk, std::min<int64_t>(Left, sizeof Chunk));
          if (N <= 0) break;
          D.Param.append(Chunk, size_t(N));
          Left -= N;
        }
        FOut->Tokens.push_back(std::move(D));
        return;
      }
      default:
        return;  // lexical errors are skipped: the reader is forgiving
    }
  }

  TRTFLexer FLexer;
  std::shared_ptr<TkvRTFDecodedBuffer> FOut;
  // Indexes in Tokens of the open braces not yet closed, the innermost last.
  std::vector<int32_t> FOpen;
  std::vector<TState> FStates{TState{}};
  int32_t FExcess = 0;
  bool FExcessNoted = false;  // the cut was told to the reader's notices
  uint32_t FDocCodePage = 1252;
  std::map<int32_t, uint32_t> FFontCodePages;
  // Bytes not yet converted; they follow whatever FText holds.
  std::string FBytes;
  std::u16string FText;
};

}  // namespace

std::shared_ptr<TkvRTFDecodedBuffer> DecodeRTF(TStream& Stream) { return TDecoder(Stream).Run(); }

TkvRTFTokenizer::TkvRTFTokenizer(TStream& Stream) : FBuffer(DecodeRTF(Stream)) {
  FEnd = int32_t(FBuffer->Tokens.size());
  // The document's own opening brace is not a group of its own; its closing brace (and
  // any stray one) is skipped by Get.
  if (FEnd > 0 && FBuffer->Tokens[0].Kind == TkvRTFDecodedToken::dkOpen) FPos = 1;
}

TkvRTFTokenizer::TkvRTFTokenizer(const TkvRTFTokenizer& AParent, const TkvRTFElement& AGroup)
    : FBuffer(AParent.FBuffer) {
  // Clamping keeps FPos <= FEnd <= N, so an element that is not a group, with its range 0 to 0,
  // gives a tokenizer that is at its end at once.
  const int32_t N = int32_t(FBuffer->Tokens.size());
  FPos = std::clamp(AGroup.GroupBegin, 0, N);
  FEnd = std::clamp(AGroup.GroupEnd, FPos, N);
}

bool TkvRTFTokenizer::Get(TkvRTFElement& E) {
  // The caller may reuse one element, so nothing of the token before may remain in it.
  E = TkvRTFElement{};
  while (FPos < FEnd) {
    const TkvRTFDecodedToken& T = FBuffer->Tokens[size_t(FPos)];
    switch (T.Kind) {
      case TkvRTFDecodedToken::dkClose:
        ++FPos;
        continue;
      case TkvRTFDecodedToken::dkOpen: {
        // In {a{b}c} the inner brace is token 2 and its close is token 4: the group's range is [3,
        // 4) and reading goes on at 5. Without a usable Match the group runs to this tokenizer's
        // end, and FPos then passes FEnd by one, which the loops and AtEnd allow for.
        const int32_t Close = T.Match > FPos ? T.Match : FEnd;
        E.ReturnElementType = rtfetGroup;
        E.RTFString = u"{";
        E.GroupBegin = FPos + 1;
        E.GroupEnd = std::min(Close, FEnd);
        FPos = Close + 1;
        return true;
      }
      case TkvRTFDecodedToken::dkControl:
        E.ReturnElementType = rtfetControlString;
        E.RTFString = T.Text;
        E.Arguement = T.Param;
        E.Starred = T.Starred;
        ++FPos;
        return true;
      case TkvRTFDecodedToken::dkText:
        E.ReturnElementType = rtfetText;
        E.RTFString = T.Text;
        ++FPos;
        return true;
      case TkvRTFDecodedToken::dkBinary:
        E.ReturnElementType = rtfetHexData;
        E.RTFString = u"\\bin";
        E.Data = T.Param;
        ++FPos;
        return true;
    }
  }
  return false;
}

// Control words and \bin runs are stepped over without adding anything. Get returns false
// afterwards, so other elements have to be read before this call.
std::u16string TkvRTFTokenizer::GetPicData(const std::u16string& AText) {
  std::u16string Data = AText;
  while (FPos < FEnd) {
    const TkvRTFDecodedToken& T = FBuffer->Tokens[size_t(FPos)];
    if (T.Kind == TkvRTFDecodedToken::dkText) Data += T.Text;
    // Nested groups (picture properties, identifiers) are not picture text.
    FPos = T.Kind == TkvRTFDecodedToken::dkOpen && T.Match > FPos ? T.Match + 1 : FPos + 1;
  }
  return Data;
}

}  // namespace vellumo::kvconv
