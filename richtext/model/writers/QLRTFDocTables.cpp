/*
 * Turns fonts and colours into the numbers that RTF text uses for them. Each table pairs a vector,
 * where an entry's position is its number in the document, with a hash map from value to position,
 * and the two must change together. The Add methods fill the tables, the Get methods only look
 * things up, and the Save methods write the entries in vector order. Whatever a document uses must
 * therefore be added before its index is asked for, and clearing a table makes indices handed out
 * earlier meaningless.
 */
#include "richtext/model/writers/QLRTFDocTables.h"

#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/rtf/lexer/RTFTextEncoder.h"
#include "richtext/model/writers/QLStyleWriters.h"

namespace vellumo::rtf {

namespace {
bool IsAutoColor(TColor Color) { return Color == clNone || Color == clWindowText; }
}  // namespace

void TQLRTFTables::ClearColors() {
  // Entry 0 goes into the vector but not into the map, so the first real colour gets index 1.
  FColors.assign(1, clNone);
  FColorIndex.clear();
}

void TQLRTFTables::ClearFonts() {
  FFonts.clear();
  FFontIndex.clear();
}

void TQLRTFTables::AddColor(TColor Color) {
  if (IsAutoColor(Color)) return;
  // System colours are resolved first, so one of them and an equal plain RGB value share a single
  // entry.
  const TColor rgb = ColorToRGB(Color) & 0xFFFFFF;
  if (FColorIndex.count(rgb)) return;
  FColorIndex.emplace(rgb, static_cast<int32_t>(FColors.size()));
  FColors.push_back(rgb);
}

int32_t TQLRTFTables::GetColorIndex(TColor Color) {
  if (IsAutoColor(Color)) return 0;
  auto it = FColorIndex.find(ColorToRGB(Color) & 0xFFFFFF);
  return it == FColorIndex.end() ? 0 : it->second;
}

std::u16string TQLRTFTables::FontKey(const std::u16string& Name, uint8_t Charset) {
  // Arial with charset 0 and Arial with charset 204 give different keys, so they become two
  // entries.
  return WideUpperCase(Name) + u'\0' + static_cast<char16_t>(Charset);
}

int32_t TQLRTFTables::FindOrAddFont(const std::u16string& Name, uint8_t Charset, bool Add) {
  const std::u16string key = FontKey(Name, Charset);
  auto it = FFontIndex.find(key);
  if (it != FFontIndex.end()) return it->second;
  // Index 0 is a fallback here, returned even while the table is still empty.
  if (!Add) return 0;
  const auto index = static_cast<int32_t>(FFonts.size());
  FFonts.push_back({Name, Charset});
  FFontIndex.emplace(key, index);
  return index;
}

void TQLRTFTables::AddFontFromStyle(const TCustomQLFontInfo& TextStyle) {
  FindOrAddFont(TextStyle.FontName, TextStyle.Charset, true);
}

void TQLRTFTables::AddFontFromStyleEx(const TCustomQLFontInfo& TextStyle,
                                      TQLFontInfoProperties ValidProperties) {
  // A template that names no font uses the default one.
  FindOrAddFont(ValidProperties.Has(qlfiFontName) ? TextStyle.FontName : u"Arial",
                ValidProperties.Has(qlfiCharset) ? TextStyle.Charset : 1, true);
}

void TQLRTFTables::AddFont(const TFont& Font) {
  FindOrAddFont(Utf8ToWide(Font.GetName()), Font.GetCharset(), true);
}

int32_t TQLRTFTables::GetFontStyleIndex(const TCustomQLFontInfo& TextStyle) {
  return FindOrAddFont(TextStyle.FontName, TextStyle.Charset, false);
}

int32_t TQLRTFTables::GetFontIndex(const TFont& Font) {
  return FindOrAddFont(Utf8ToWide(Font.GetName()), Font.GetCharset(), false);
}

void TQLRTFTables::SaveFontTable(TStream& Stream) const {
  std::string out = "{\\fonttbl";
  for (size_t i = 0; i < FFonts.size(); ++i) {
    const TFontEntry& f = FFonts[i];
    // Charset 1 ("default") is written as 0, the character set readers expect for it.
    const uint8_t charset = f.Charset == 1 ? 0 : f.Charset;
    // The name is encoded for the charset as written, after the change from 1 to 0, so its bytes
    // agree with \fcharset.
    out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset" + std::to_string(charset) + " " +
           QLRTFEncodeText(f.Name, CharsetToCodePage(charset), true, false, false, false) + ";}";
  }
  QLStreamWriteLn(Stream, out + "}");
}

void TQLRTFTables::SaveColorTable(TStream& Stream) const {
  std::string out = "{\\colortbl;";
  // Starts at 1 because the bare semicolon after \colortbl is already entry 0.
  for (size_t i = 1; i < FColors.size(); ++i) {
    const TColor c = FColors[i];
    // Red is the lowest byte: 0x0000FF becomes \red255\green0\blue0.
    out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) +
           "\\blue" + std::to_string((c >> 16) & 0xFF) + ";";
  }
  QLStreamWriteLn(Stream, out + "}");
}

}  // namespace vellumo::rtf
