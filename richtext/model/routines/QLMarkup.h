// Text, colours, fonts and numbers as HTML, CSS, XML and Office Open XML markup, and the
// routines that recognise, decode, encode and relativise URLs and paths. Byte strings hold
// system-code-page text or UTF-8 as each routine says; std::u16string is UTF-16.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/graphics/Canvas.h"
#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::rtf {

// This header names the class in references only, so the declaration is enough here.
class TCustomQLFontInfo;

// QLFormatHintAttribute returns the bare hint for the formats other than HTML, RTF and DocX.
enum TQLSaveFormat : uint8_t { qlsfText, qlsfHTML, qlsfRTF, qlsfQLF, qlsfDocX };
// The save options the markup routines read.
enum TQLSaveOption : uint8_t { qlsoUTF8, qlsoXHTML };
using TQLSaveOptions = TQLSet<TQLSaveOption>;

// Replacing and escaping.
void QLReplaceAllA(std::string& S, const std::string& Pattern, const std::string& Replacement);
void QLReplaceAllW(std::u16string& S, const std::u16string& Pattern,
                   const std::u16string& Replacement);
// Meant for patterns that a replacement can form anew, such as runs of blanks; QLReplaceAllA would
// leave those matches in place.
void QLReplaceRepeatedA(std::string& S, const std::string& Pattern, const std::string& Replacement);
void QLReplaceRepeatedW(std::u16string& S, const std::u16string& Pattern,
                        const std::u16string& Replacement);
std::string QLReplaceControlCharsA(std::string S);
std::u16string QLReplaceControlCharsW(std::u16string S);
// A tab always becomes TabWidth blanks, wherever it stands in the line; columns are not aligned to
// tab stops.
std::string QLReplaceTabsWithSpacesA(const std::string& S, int32_t TabWidth);
// The same on raw UTF-16 bytes (low byte first).
std::string QLReplaceTabsWithSpacesW(const std::string& Raw, int32_t TabWidth);
void QLReplaceCharsInSetW(std::u16string& S, char16_t Ch, const std::string& CharSet);
// Can put an escape character before special characters: prefix "\" and set "{}" turn "{a}" into
// "\{a\}".
void QLInsertBeforeCharsInSetA(std::string& S, const std::string& Prefix,
                               const std::string& CharSet);
std::string QLBackslashesToSlashes(std::string S);
// Every character that is not a letter or digit becomes "_".
std::u16string QLMakeIdentifier(std::u16string S);
void QLAppendWithSeparatorA(std::string& S, const std::string& Add, const std::string& Separator);
void QLAppendWithSeparatorW(std::u16string& S, const std::u16string& Add,
                            const std::u16string& Separator);
// Suits lists built up from an empty string, as QLGetFontCSS does: the first part gets no blank in
// front of it.
inline void QLAppendWithSpaceA(std::string& S, const std::string& Add) {
  QLAppendWithSeparatorA(S, Add, " ");
}
inline void QLAppendWithSpaceW(std::u16string& S, const std::u16string& Add) {
  QLAppendWithSeparatorW(S, Add, u" ");
}

// HTML and XML escaping.
std::string QLEscapeHTMLA(std::string S, bool EscapeQuotes, bool ReplaceControls);
// Quotes are not escaped, so the result belongs between tags, not inside an attribute value.
std::string QLEscapeHTMLTextA(std::string S, bool AsIs, bool LastSpaceAsNbsp);
std::u16string QLEscapeHTMLW(std::u16string S);
std::u16string QLEscapeXMLW(std::u16string S);
std::string QLXMLTextToUTF8(const std::u16string& S);
// Apostrophes are not escaped, so the attribute has to be delimited by double quotes.
std::string QLXMLAttrTextToUTF8(const std::u16string& S);
// Set OnlyBlanks for a URL that may already hold percent escapes, which would otherwise be encoded
// a second time.
std::string QLURLToXMLAttrUTF8(const std::u16string& S, bool OnlyBlanks);

// Attributes and hints.
std::u16string QLFormatHintAttribute(TQLSaveFormat Kind, const std::u16string& Hint);
std::string QLXHTMLEmptyTagEnd(TQLSaveOptions SaveOptions);
// For a name such as "nowrap", XHTML output repeats the name as the quoted value, and HTML output
// has the name alone.
std::string QLXHTMLBoolAttr(const std::string& Name, TQLSaveOptions SaveOptions);
std::string QLHTMLIntAttrA(int32_t Value, TQLSaveOptions SaveOptions);
std::u16string QLHTMLIntAttrW(int32_t Value, TQLSaveOptions SaveOptions);
// Adds quotes but escapes nothing inside S.
std::string QLHTMLQuoteAttr(const std::string& S, TQLSaveOptions SaveOptions);

// Colours and numbers.
std::string QLColorToOOXML(TColor Color, bool AllowAuto);
// Gives lower-case hex behind a "#", whereas QLColorToOOXML gives upper-case hex without one.
std::string QLColorToHTMLA(TColor Color, bool Quoted);
std::u16string QLColorToHTMLW(TColor Color, bool Quoted);
std::string QLColorToCSS(TColor Color);
// Pass 0 for fully transparent up to 100000 for opaque.
std::string QLColorToCSSRGBA(TColor Color, int32_t Opacity);
std::string QLColorToCSSWithOpacity(TColor Color, int32_t Opacity);
std::string QLFormatFraction(double X);
int32_t QLGetHTMLFontSize(int32_t Size);
std::string QLCharsetToHTMLCharsetName(uint8_t Charset);

// Fonts as CSS and HTML tags.
std::string QLGetFontCSS(const TFont& Font, bool WithFamily);
// Each open call needs a QLGetTextStyleFontTagsClose call with the same styles and the same
// Relative, or the tags will not balance.
std::u16string QLGetTextStyleFontTagsOpen(const TCustomQLFontInfo& TextStyle,
                                          const TCustomQLFontInfo& BaseStyle, bool Relative,
                                          TQLSaveOptions SaveOptions);
std::u16string QLGetTextStyleFontTagsClose(const TCustomQLFontInfo& TextStyle,
                                           const TCustomQLFontInfo& BaseStyle, bool Relative);
// The pair shares WithFace: a face written here but left out of the close call can leave the font
// tag open.
std::u16string QLGetFontTagsOpen(const TFont& Font, const TCustomQLFontInfo& BaseStyle,
                                 bool WithFace, TQLSaveOptions SaveOptions);
std::u16string QLGetFontTagsClose(const TFont& Font, const TCustomQLFontInfo& BaseStyle,
                                  bool WithFace);

// Office Open XML property elements.
std::string QLOOXMLBoolProp(const std::string& Name, bool Value);
std::string QLOOXMLValProp(const std::string& Name, const std::string& Value);
std::string QLOOXMLIntProp(const std::string& Name, int32_t Value);
std::string QLOOXMLColorProp(const std::string& Name, TColor Color);
// Returns the declarations separated by single blanks, with no leading blank, so the caller adds
// the one after the element name.
std::string QLGetOOXMLNamespaceURIs(std::initializer_list<const char*> Prefixes);

// URLs and paths.
bool QLIsURL(const std::u16string& S);
bool QLIsEmailAddress(const std::u16string& S);
std::u16string QLEncodeURLChars(std::u16string S);
std::u16string QLEncodeBlanksInURL(std::u16string S);
// Without KeepLineBreaks, encoded carriage returns and line feeds stay encoded, so the decoded
// text gains no line breaks from them. A plus sign becomes a blank.
std::u16string QLDecodeURL(const std::u16string& S, bool KeepLineBreaks);
std::u16string QLFileURLToPath(const std::u16string& S);
std::u16string QLExtractURLRoot(const std::u16string& S);
std::u16string QLExtractURLDrive(const std::u16string& S);
std::u16string QLExtractURLPath(const std::u16string& S);
// Whatever follows the last separator of Base counts as a file name, so a folder must end with a
// slash. Target comes back unchanged when the drives or roots differ or when it contains a "?".
std::u16string QLMakeRelativePath(const std::u16string& Base, const std::u16string& Target);

}  // namespace vellumo::rtf
