// Support types of the HTML engine: attributes, text tokens, the indent (float) manager,
// and the URL helpers used when style sheets are resolved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/parser/HtmlSymbols.h"

namespace vellumo::html {

class TProperties;

// A text that many copies carry (an element's title goes to every element and font inside
// it): the copies share one string, so a long title costs its length once, not once a copy.
class TSharedText {
 public:
  TSharedText() = default;
  TSharedText& operator=(std::string S) {
    FText = S.empty() ? nullptr : std::make_shared<const std::string>(std::move(S));
    return *this;
  }
  const std::string& Get() const {
    static const std::string Empty;
    return FText ? *FText : Empty;
  }
  operator const std::string&() const { return Get(); }
  bool empty() const { return !FText; }

 private:
  std::shared_ptr<const std::string> FText;
};

// One attribute of a tag. Name holds the value text as raw bytes of the document, decoded
// with CodePage when read as text.
struct TAttribute {
  Symb Which = OtherAttribute;
  std::string WhichName;  // the upper-cased name as read
  std::string Name;       // the value, raw bytes
  int32_t Value = 0;      // the integer value
  uint32_t CodePage = 1252;
  std::u16string Text() const;
  std::string Utf8() const;
};

class TAttributeList {
 public:
  std::vector<TAttribute> Items;
  void Clear() { Items.clear(); }
  const TAttribute* Find(Symb S) const;
  // CLASS: the class names, trimmed, lower case, in canonical order joined by ".".
  std::string TheClass() const;
  std::string TheID() const;
  std::string TheTitle() const;
  std::string TheStyleText() const;  // the STYLE attribute's text (UTF-8)
};

// Decodes bytes with a Windows code page, giving every character the source position of the
// byte its encoding starts at. A multi-byte character cut by the end of the bytes is dropped.
void DecodeWithPositions(const std::string& Bytes, const std::vector<int32_t>& Positions, uint32_t CodePage,
                         std::u16string& Out, std::vector<int32_t>& OutPositions);

// A run of text with the source position of every character.
class TokenObj {
 public:
  std::u16string S;
  std::vector<int32_t> I;
  int32_t Leng() const { return int32_t(S.size()); }
  void Clear() {
    S.clear();
    I.clear();
  }
  void AddUnicodeChar(char16_t Ch, int32_t Ind) {
    S.push_back(Ch);
    I.push_back(Ind);
  }
  void AddString(const std::string& Bytes, const std::vector<int32_t>& Positions, uint32_t CodePage);
  void Concat(const TokenObj& T) {
    S += T.S;
    I.insert(I.end(), T.I.begin(), T.I.end());
  }
};

// The records of floats and block edges that text consults for its left and right edges.
struct IndentRec {
  int32_t X = 0;   // relative to LfEdge
  int32_t YT = 0;  // inclusive
  int32_t YB = 0;  // exclusive
  const void* ID = nullptr;
  bool Float = false;
};

class IndentManager {
 public:
  int32_t Width = 0, ClipWidth = 0;
  int32_t LfEdge = 0, RtEdge = 0;
  const void* CurrentID = nullptr;
  std::vector<IndentRec> L, R;

  void Clear() {
    L.clear();
    R.clear();
    CurrentID = nullptr;
  }
  void Reset(int32_t Lf, int32_t Rt) {
    LfEdge = Lf;
    RtEdge = Rt;
    CurrentID = nullptr;
  }
  int32_t LeftIndent(int32_t Y) const;
  int32_t RightSide(int32_t Y) const;
  int32_t SetLeftIndent(int32_t XLeft, int32_t Y);
  int32_t SetRightIndent(int32_t XRight, int32_t Y);
  void FreeLeftIndentRec(int32_t I);
  void FreeRightIndentRec(int32_t I);
  int32_t ImageBottom() const;
  void GetClearY(int32_t& CL, int32_t& CR) const;
  int32_t GetNextWiderY(int32_t Y) const;
  // A floated block of width IW (left: its right edge) and height IH at Y.
  void UpdateBlock(int32_t Y, int32_t IW, int32_t IH, bool Left);
  // A right floated box whose left edge is XLeft, of height IH at Y.
  void AddRightFloat(int32_t Y, int32_t XLeft, int32_t IH);
};

// URL helpers.
std::string UrlBasePath(const std::string& Url);
bool IsAbsoluteUrl(const std::string& Url);
std::string UrlScheme(const std::string& Url);
std::string JoinUrl(const std::string& Base, const std::string& Reference);
// A URL form to a file path: %xx decoded, a file: scheme removed, "|" to ":". Paths keep
// "/" as their separator on this platform.
std::string UrlToFilePath(const std::string& Name);

std::string LowerAscii(std::string S);
std::string UpperAscii(std::string S);
std::string TrimAscii(const std::string& S);

}  // namespace vellumo::html
