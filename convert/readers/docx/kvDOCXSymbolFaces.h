// Characters of the Webdings face as the Unicode characters it shows. Word files name Webdings
// for pictograms (w:sym, or runs set in the face); the face is seldom installed, and its codes
// are Latin letters or private-use code points that another face draws as letters or nothing.
#pragma once

#include <string>

namespace vellumo::kvconv {

// The character Webdings shows at code Ch (its own code 0x20..0xFF, or that code at F000 +
// the code); 0 for a code that has no Unicode place.
char32_t WebdingsCharToUnicode(char32_t Ch);

// Whether FaceName names Webdings (compared without case).
bool IsWebdingsFace(const std::string& FaceName);

// Whether a face of that very name is installed (a stand-in drawing other symbols at the
// same codes does not count).
bool WebdingsFaceInstalled();

// Text set in Webdings as the Unicode text it shows: each code Webdings maps becomes its
// character (two UTF-16 units for one beyond the basic plane); other characters stay.
std::u16string WebdingsTextToUnicode(const std::u16string& Text);

}  // namespace vellumo::kvconv
