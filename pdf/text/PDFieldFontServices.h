// The font layer's services for form-field appearances: simple TrueType
// fonts written from a field's font description, measured with the widths
// those fonts declare. Call kvRegisterFieldFonts once at start-up.
#pragma once

namespace vellumo {

void kvRegisterFieldFonts();

}  // namespace vellumo
