/*
 * Holds the page set-up values and turns them into native "Key=value" lines, RTF control words and
 * Office Open XML fragments. Lengths stay in the current unit: the RTF and XML writers convert
 * them to twips, while native lines carry the raw numbers beside the unit. The kLengths table
 * drives resetting, unit conversion, the default test and the native form of the lengths. Native
 * lines hold only what differs from the defaults, so reading them back relies on an object fresh
 * from Reset.
 */
#include "richtext/model/routines/QLDocParams.h"

#include <cmath>
#include <cstdlib>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/rtf/lexer/RTFTextEncoder.h"

namespace vellumo::rtf {

namespace {

void Write(TStream& Stream, const std::string& S) {
  if (!S.empty()) Stream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

std::string Int(int64_t V) { return std::to_string(V); }

// Text of a native-format line: UTF-8 with CR and LF as bytes 1 and 2.
std::string EncodeLineText(const std::u16string& S) {
  // The native format ends a line with CR LF, so a raw break inside a title would cut its line in
  // two. Replacing bytes after the conversion leaves other characters intact, since multi-byte
  // UTF-8 sequences hold no byte below 0x80.
  std::string out = WideToUtf8(S);
  for (char& c : out) {
    if (c == '\r') c = '\x01';
    if (c == '\n') c = '\x02';
  }
  return out;
}

// Undoes EncodeLineText: the break bytes are restored first, then the text is decoded as UTF-8 or
// through code page 0.
std::u16string DecodeLineText(std::string S, bool UTF8) {
  for (char& c : S) {
    if (c == '\x01') c = '\r';
    if (c == '\x02') c = '\n';
  }
  return UTF8 ? Utf8ToWide(S) : MultiByteToWideWithFallback(0, S);
}

// Takes the whole string or throws: for "12x" strtol stops at the x, so *end is not 0. An empty
// string needs its own test, because there *end is 0 as well.
int32_t StrToInt(const std::string& S) {
  char* end = nullptr;
  const long v = std::strtol(S.c_str(), &end, 10);
  if (S.empty() || *end != 0 || v < INT32_MIN || v > INT32_MAX)
    throw EConvertError("'" + S + "' is not a valid integer value");
  return static_cast<int32_t>(v);
}

// An information text: plain Unicode RTF, or with an 8-bit form beside it when it holds
// characters beyond ASCII.
std::string RTFText(const std::u16string& S, bool SaveAnsi) {
  TQLRTFTextOptions o;
  o.DuplicateUnicode = SaveAnsi;
  std::string unicode;
  QLWriteRTFUnicodeText(unicode, S, 0, o);
  bool ascii = true;
  for (char16_t c : S) ascii = ascii && c < 128;
  if (ascii) return unicode;
  std::string ansi = WideToMultiByteWithFallback(0, S);
  QLRTFEscapeChars(ansi, false, false);
  return "{\\upr{" + ansi + "}{\\*\\ud " + unicode + "}}";
}

}  // namespace

// The order matters twice: native lines are written in it, and SaveToRTF picks the header and
// footer entries by index 6 and 7.
const TQLDocParameters::TLengthField TQLDocParameters::kLengths[8] = {
    {"PageHeight", &TQLDocParameters::PageHeight, 11.692913386L},
    {"PageWidth", &TQLDocParameters::PageWidth, 8.2677165354L},
    {"LeftMargin", &TQLDocParameters::LeftMargin, 1.25L},
    {"RightMargin", &TQLDocParameters::RightMargin, 1.25L},
    {"TopMargin", &TQLDocParameters::TopMargin, 1.0L},
    {"BottomMargin", &TQLDocParameters::BottomMargin, 1.0L},
    {"HeaderY", &TQLDocParameters::HeaderY, 0.5L},
    {"FooterY", &TQLDocParameters::FooterY, 0.5L},
};

void TQLDocParameters::Reset() {
  for (const TLengthField& f : kLengths) this->*f.Field = f.Default;
  Units = qluInches;
  Orientation = poPortrait;
  ZoomPercent = 100;
  ZoomMode = qlzmCustom;
  MirrorMargins = FacingPages = TitlePage = false;
  Author.clear();
  Title.clear();
  Comments.clear();
}

void TQLDocParameters::ResetLayout() {
  Orientation = poPortrait;
  // The table's defaults are inches, so they are scaled to the current unit: in centimetres a side
  // margin becomes 1.25 * 2.54 = 3.175.
  const long double k = UnitsPerInch();
  for (const TLengthField& f : kLengths) this->*f.Field = f.Default * k;
  MirrorMargins = TitlePage = FacingPages = false;
}

long double TQLDocParameters::UnitsPerInch() const { return QLUnitsPerInch(Units); }

void TQLDocParameters::ConvertToUnits(TQLUnits AUnits) {
  if (AUnits == Units) return;
  const long double to = QLUnitsPerInch(AUnits), from = QLUnitsPerInch(Units);
  for (const TLengthField& f : kLengths) this->*f.Field = this->*f.Field * to / from;
  Units = AUnits;
}

// Rounds to whole twips: the default page width gives 8.2677165354 * 1440 = 11905.51, so 11906.
int32_t TQLDocParameters::ToTwips(TQLLength Value) const {
  return QLUnitsToTwips(Units, static_cast<double>(Value));
}

TQLLength TQLDocParameters::FromTwips(int32_t Value) const { return QLTwipsToUnits(Value, Units); }

// Compares the raw number with the inch default whatever Units says, so a left margin of 1.25 is
// left out of the native lines in centimetres too. It still reads back as 1.25, because the Units
// line does not rescale what Reset put there.
bool TQLDocParameters::Stored(const TLengthField& F) const {
  return std::fabs(static_cast<double>(this->*F.Field - F.Default)) > 1e-20;
}

bool TQLDocParameters::AreAllValuesDefault() const {
  if (Units != qluInches || Orientation != poPortrait || ZoomPercent != 100 ||
      ZoomMode != qlzmCustom || MirrorMargins || FacingPages || TitlePage)
    return false;
  for (const TLengthField& f : kLengths)
    if (Stored(f)) return false;
  return Author.empty() && Title.empty() && Comments.empty();
}

// Has to count exactly the lines SaveToQLF writes, so a condition changed in one must change in
// the other. Zoom adds at most one line, for its percentage or its mode.
int32_t TQLDocParameters::GetQLFLineCount() const {
  int32_t n = (Units != qluInches) + (Orientation != poPortrait);
  for (const TLengthField& f : kLengths) n += Stored(f);
  n += !(ZoomMode == qlzmCustom && ZoomPercent == 100);
  n += MirrorMargins + FacingPages + TitlePage;
  n += !Author.empty() + !Title.empty() + !Comments.empty();
  return n;
}

void TQLDocParameters::SaveToQLF(TStream& Stream) const {
  auto line = [&](const char* Key, const std::string& Value) {
    Write(Stream, std::string(Key) + "=" + Value + "\r\n");
  };
  if (Units != qluInches) line("Units", Int(Units));
  if (Orientation != poPortrait) line("Orientation", Int(Orientation));
  for (const TLengthField& f : kLengths)
    if (Stored(f)) line(f.Key, FloatToStr(static_cast<double>(this->*f.Field)));
  if (ZoomMode == qlzmCustom) {
    if (ZoomPercent != 100) line("ZoomPercent", Int(ZoomPercent));
  } else {
    line("ZoomMode", Int(ZoomMode));
  }
  if (MirrorMargins) line("MirrorMargins", "1");
  if (FacingPages) line("FacingPages", "1");
  if (TitlePage) line("TitlePage", "1");
  if (!Author.empty()) line("Author", EncodeLineText(Author));
  if (!Title.empty()) line("Title", EncodeLineText(Title));
  if (!Comments.empty()) line("Comments", EncodeLineText(Comments));
}

void TQLDocParameters::ReadProperyFromString(const std::string& S, bool UTF8) {
  // Only the first "=" divides the line, so "Title=a=b" gives the text "a=b".
  const size_t eq = S.find('=');
  if (eq == std::string::npos) return;
  const std::string key = S.substr(0, eq), value = S.substr(eq + 1);
  for (const TLengthField& f : kLengths)
    if (key == f.Key) {
      // Stored as read: neither this nor the Units line converts anything, so the two may come in
      // either order.
      this->*f.Field = StrToFloat(value);
      return;
    }
  if (key == "Units") {
    const int32_t v = StrToInt(value);
    // The range is tested before the cast, so an unknown number leaves the old unit in place.
    if (v >= qluInches && v <= qluPoints) Units = static_cast<TQLUnits>(v);
  } else if (key == "Orientation") {
    Orientation = StrToInt(value) == poLandscape ? poLandscape : poPortrait;
  } else if (key == "ZoomPercent") {
    ZoomPercent = StrToInt(value);
  } else if (key == "ZoomMode") {
    const int32_t v = StrToInt(value);
    if (v >= qlzmFullPage && v <= qlzmCustom) ZoomMode = static_cast<TQLZoomMode>(v);
  } else if (key == "MirrorMargins") {
    MirrorMargins = value != "0";
  } else if (key == "FacingPages") {
    FacingPages = value != "0";
  } else if (key == "TitlePage") {
    TitlePage = value != "0";
  } else if (key == "Author") {
    Author = DecodeLineText(value, UTF8);
  } else if (key == "Title") {
    Title = DecodeLineText(value, UTF8);
  } else if (key == "Comments") {
    Comments = DecodeLineText(value, UTF8);
  }
}

void TQLDocParameters::SaveToRTF(TStream& Stream, bool SaveAnsi) const {
  std::string s;
  // The control word only marks the orientation; width and height go out as stored, without being
  // swapped.
  if (Orientation == poLandscape) s += "\\landscape";
  s += "\\paperw" + Int(ToTwips(PageWidth)) + "\\paperh" + Int(ToTwips(PageHeight)) + "\\margl" +
       Int(ToTwips(LeftMargin)) + "\\margr" + Int(ToTwips(RightMargin)) + "\\margt" +
       Int(ToTwips(TopMargin)) + "\\margb" + Int(ToTwips(BottomMargin));
  if (Stored(kLengths[6])) s += "\\headery" + Int(ToTwips(HeaderY));
  if (Stored(kLengths[7])) s += "\\footery" + Int(ToTwips(FooterY));
  switch (ZoomMode) {
    case qlzmFullPage:
      s += "\\viewzk1";
      break;
    case qlzmPageWidth:
      s += "\\viewzk2";
      break;
    default:
      s += "\\viewscale" + Int(ZoomPercent) + "\\viewzk0";
  }
  if (FacingPages) s += "\\facingp";
  if (TitlePage) s += "\\titlepg";
  if (MirrorMargins) s += "\\margmirror";
  if (!Author.empty() || !Title.empty() || !Comments.empty()) {
    s += "{\\info";
    if (!Author.empty()) s += "{\\author " + RTFText(Author, SaveAnsi) + "}";
    if (!Title.empty()) s += "{\\title " + RTFText(Title, SaveAnsi) + "}";
    if (!Comments.empty()) s += "{\\doccomm " + RTFText(Comments, SaveAnsi) + "}";
    s += "}";
  }
  s += "\r\n";
  Write(Stream, s);
}

// These attributes are measured in twips, so the ToTwips results go in unchanged. The titlePg
// element has to follow pgSz and pgMar, because the schema fixes the order of section properties.
void TQLDocParameters::SaveOOXMLSectionProperties(TStream& Stream) const {
  std::string s =
      "<w:pgSz w:w=\"" + Int(ToTwips(PageWidth)) + "\" w:h=\"" + Int(ToTwips(PageHeight)) + "\"" +
      (Orientation == poLandscape ? " w:orient=\"landscape\"" : "") + "/><w:pgMar w:top=\"" +
      Int(ToTwips(TopMargin)) + "\" w:right=\"" + Int(ToTwips(RightMargin)) + "\" w:bottom=\"" +
      Int(ToTwips(BottomMargin)) + "\" w:left=\"" + Int(ToTwips(LeftMargin)) + "\" w:header=\"" +
      Int(ToTwips(HeaderY)) + "\" w:footer=\"" + Int(ToTwips(FooterY)) + "\" w:gutter=\"0\"/>";
  if (TitlePage) s += "<w:titlePg/>";
  Write(Stream, s);
}

// The percentage is written in each mode, while w:val is left out for a custom zoom. The elements
// keep the schema's order here too.
void TQLDocParameters::SaveOOXMLDocumentSettings(TStream& Stream) const {
  const char* val = ZoomMode == qlzmFullPage    ? " w:val=\"fullPage\""
                    : ZoomMode == qlzmPageWidth ? " w:val=\"bestFit\""
                                                : "";
  std::string s = std::string("<w:zoom") + val + " w:percent=\"" + Int(ZoomPercent) + "\"/>";
  if (MirrorMargins) s += "<w:mirrorMargins/>";
  if (FacingPages) s += "<w:evenAndOddHeaders/>";
  Write(Stream, s);
}

bool TQLDocParameters::HasOOXMLCoreProperties() const {
  return !Author.empty() || !Title.empty() || !Comments.empty();
}

void TQLDocParameters::SaveOOXMLCoreProperties(TStream& Stream) const {
  std::string s;
  if (!Author.empty()) s += "<dc:creator>" + QLXMLTextToUTF8(Author) + "</dc:creator>";
  if (!Title.empty()) s += "<dc:title>" + QLXMLTextToUTF8(Title) + "</dc:title>";
  if (!Comments.empty()) {
    // Line breaks as CR LF, written as the escaped form "_x000d_"; a literal "_x" is escaped
    // first so that it does not read as one.
    std::u16string c;
    for (size_t i = 0; i < Comments.size(); ++i) {
      const char16_t ch = Comments[i];
      if (ch == u'\r' || ch == u'\n') {
        // CR LF is taken as one break, and a lone CR or LF also becomes a pair, so the second pass
        // has a single form to look for.
        if (ch == u'\r' && i + 1 < Comments.size() && Comments[i + 1] == u'\n') ++i;
        c += u"\r\n";
      } else {
        c += ch;
      }
    }
    std::u16string out;
    for (size_t i = 0; i < c.size(); ++i) {
      if (c[i] == u'\r' && i + 1 < c.size() && c[i + 1] == u'\n') {
        out += u"_x000d_";
        ++i;
      } else if (c[i] == u'_' && i + 1 < c.size() && c[i + 1] == u'x') {
        // 005f is the code of the underscore itself: "a_x" comes out as "a_x005f_x", the x being
        // copied on the next turn.
        out += u"_x005f_";
      } else {
        out += c[i];
      }
    }
    s += "<dc:description>" + QLXMLTextToUTF8(out) + "</dc:description>";
  }
  Write(Stream, s);
}

}  // namespace vellumo::rtf
