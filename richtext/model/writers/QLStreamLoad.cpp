// Format detection and loading of streams of unknown format.
#include "richtext/model/writers/QLStreamLoad.h"

#include <cstring>
#include <string>
#include <vector>

#include "richtext/model/documents/QLData.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/rtf/RTFReader.h"

namespace vellumo::rtf {

namespace {

bool IsLineControl(unsigned C) { return C == '\r' || C == '\n' || C == '\t'; }

bool PrintableAnsi(const std::string& S) {
  for (unsigned char c : S)
    if (c < 32 && !IsLineControl(c)) return false;
  return true;
}

bool PrintableUnicode(const std::string& S) {
  // UTF-16 takes two bytes per unit, so an odd length rules it out.
  if (S.size() % 2 != 0) return false;
  for (size_t i = 0; i < S.size(); i += 2) {
    const unsigned lo = static_cast<unsigned char>(S[i]), hi = static_cast<unsigned char>(S[i + 1]);
    // The low byte comes first. A unit is a control character only when its high byte is zero:
    // bytes 0A 01 are U+010A and pass.
    if (hi == 0 && lo < 32 && !IsLineControl(lo)) return false;
  }
  return true;
}

// An empty string passes too, which is how an empty stream comes to load as empty text.
bool OnlyZeros(const std::string& S) {
  for (char c : S)
    if (c != 0) return false;
  return true;
}

}  // namespace

// Tries the formats in turn, going back to the start position between attempts. RTF that fails to
// parse is not the end: the stream is then tried as text if that is allowed. LoadedFormat is also
// set on reaching the text stage, so it means something only when the result is true.
bool QLLoadFromStreamEx(TCustomQLData& Data, TStream& Stream, TQLYesNoAuto IsTextUnicode,
                        TQLLoadFormats AllowedFormats, bool AllowLoadText, bool& Unicode,
                        TQLLoadFormat& LoadedFormat, const TQLNativeLoader& LoadNative) {
  try {
    Data.Clear();
    const int64_t start = Stream.GetPosition();
    const int64_t length = Stream.GetSize() - start;
    bool ansiRTF = false, wideRTF = false;
    if (AllowedFormats.Has(qllfRTF)) {
      char head[10] = {};
      const int64_t n = Stream.Read(head, sizeof head);
      ansiRTF = length > 5 && n >= 5 && std::memcmp(head, "{\\rtf", 5) == 0;
      wideRTF = !ansiRTF && length >= 11 && length % 2 == 0 && n == 10 &&
                std::memcmp(head, "{\0\\\0r\0t\0f\0", 10) == 0;
      // The test consumed up to ten bytes, which the real reader needs again.
      Stream.SetPosition(start);
    }
    Unicode = false;
    if (!ansiRTF && !wideRTF && AllowedFormats.Has(qllfQLF) && LoadNative) {
      if (LoadNative(Data, Stream)) {
        LoadedFormat = qllfQLF;
        return true;
      }
    }
    // A native loader that returned false may have moved the stream or left content in Data, so
    // both are reset.
    Stream.SetPosition(start);
    Data.Clear();
    if (ansiRTF) {
      if (Data.LoadRTFFromStream(Stream) == rtf_ec_OK) {
        LoadedFormat = qllfRTF;
        return true;
      }
    } else if (wideRTF) {
      // UTF-16 RTF is read only when it holds nothing but ASCII.
      const std::string wide = ReadStreamRest(Stream);
      std::vector<uint8_t> narrow;
      narrow.reserve(wide.size() / 2);
      bool ascii = true;
      for (size_t i = 0; ascii && i + 1 < wide.size(); i += 2) {
        ascii = wide[i + 1] == 0 && static_cast<unsigned char>(wide[i]) <= 127;
        narrow.push_back(static_cast<uint8_t>(wide[i]));
      }
      // The loop stops at the first unit above 127, and the partly filled buffer is then dropped.
      if (ascii) {
        TMemoryStream m(std::move(narrow));
        if (Data.LoadRTFFromStream(m) == rtf_ec_OK) {
          Unicode = true;
          LoadedFormat = qllfRTF;
          return true;
        }
      }
    }
    Data.Clear();
    if (!AllowedFormats.Has(qllfText)) return false;
    LoadedFormat = qllfText;
    Stream.SetPosition(start);
    const std::string bytes = ReadStreamRest(Stream);
    // This has to come before the control character test, which would reject zero bytes in 8-bit
    // text.
    if (OnlyZeros(bytes)) return true;
    if (IsTextUnicode == qlynaAuto)
      IsTextUnicode = QLDetectTextEncoding(bytes) == qlutUnicode ? qlynaYes : qlynaNo;
    if (IsTextUnicode == qlynaNo) {
      if (!PrintableAnsi(bytes)) return false;
      return !AllowLoadText || Data.AddTextNLA(bytes, 0, 0, 0, u"");
    }
    // Set before the check, so it stays true even when the text is then refused.
    Unicode = true;
    if (!PrintableUnicode(bytes)) return false;
    if (AllowLoadText) Data.AddTextNLWRaw(bytes, 0, 0, 0, false);
    return true;
  } catch (const std::exception&) {
    // Content loaded before the exception is discarded, so a failed load leaves no half-read
    // document.
    Data.Clear();
    return false;
  }
}

}  // namespace vellumo::rtf
