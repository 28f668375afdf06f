// The dates typed into the Change Metadata page: the common written forms
// become PDF dates, a PDF date stays as typed, anything else is refused.
#pragma once

#include <string>

namespace vellumo::app {

// Reads the text of a date box. Accepted, with blanks around the text ignored:
//   - nothing (the field is cleared): Pdf becomes empty;
//   - a PDF date "D:YYYY[MM[DD[HH[mm[SS]]]]]" with an optional zone "Z", "+HH'mm'" or
//     "-HH'mm'" (the closing apostrophe and the minutes may be left out): kept as typed;
//   - "YYYY-MM-DD", optionally followed by " " or "T" and "HH:MM" or "HH:MM:SS", and then
//     optionally by "Z" or an offset "+HH:MM", "+HHMM" or "+HH" (or "-"): written as
//     "D:YYYYMMDDHHmmSS" plus "Z" or "+HH'mm'".
// Every field is checked against the calendar (month 1-12, the days of that month, hour
// 0-23, minutes and seconds 0-59, offsets up to 23:59). Returns false for any other text.
bool DateTextToPDFDate(const std::string& Utf8Text, std::string& Pdf);

}  // namespace vellumo::app
