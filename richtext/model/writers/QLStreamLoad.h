// Loading a stream whose format is not known beforehand: RTF (8-bit, or UTF-16 holding
// only ASCII), the native format when a reader for it is given, and plain text as the last
// resort. Detection reads from the stream's current position, so a stream need not start
// at its first byte.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/rtl/Classes.h"
#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::rtf {

class TCustomQLData;

enum TQLYesNoAuto : uint8_t { qlynaYes, qlynaNo, qlynaAuto };
enum TQLLoadFormat : uint8_t { qllfText, qllfRTF, qllfQLF };
using TQLLoadFormats = TQLSet<TQLLoadFormat>;

// Reads the native format from the stream's position into the document; false when the
// stream is not in that format.
using TQLNativeLoader = std::function<bool(TCustomQLData& Data, TStream& Stream)>;

// Clears Data and loads Stream from its position in the first allowed format that fits:
// RTF; the native format (through LoadNative, when given and the stream is not RTF); text,
// UTF-16 or 8-bit as IsTextUnicode says (qlynaAuto: guessed from the bytes). Text is added
// only when AllowLoadText is set and it holds no control characters other than CR, LF and
// TAB. Unicode tells whether the stream was UTF-16. True when the stream was loaded (an
// empty stream, or one of zero bytes, loads as empty text), or when it was recognised as
// text and AllowLoadText is off; false for a stream no allowed format accepts.
bool QLLoadFromStreamEx(TCustomQLData& Data, TStream& Stream, TQLYesNoAuto IsTextUnicode,
                        TQLLoadFormats AllowedFormats, bool AllowLoadText, bool& Unicode,
                        TQLLoadFormat& LoadedFormat, const TQLNativeLoader& LoadNative = {});

}  // namespace vellumo::rtf
