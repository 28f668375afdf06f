// Form fields of Word binary documents: a check box or drop-down list stores its state (and
// the list's entries) in a record of the "Data" stream, named by the field begin's run;
// Word stores no result text for them, so the reader shows what the record says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellumo::kvconv {

// What a check box (1) or drop-down list (2) form field shows: a checked or empty ballot
// box, or the chosen entry. False when the record at Offset of Data is not one of them or
// is damaged (every length is checked against the stream).
bool FormFieldShownText(std::string_view Data, int64_t Offset, std::u16string& Text);

}  // namespace vellumo::kvconv
