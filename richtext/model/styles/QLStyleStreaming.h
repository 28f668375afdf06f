// The stored form of text and paragraph styles, list levels and list styles, and style
// templates: their properties that differ from the defaults, and the extra entries the
// classes keep ("Size" or "SizeDouble", "ModifiedProps", "SingleSymbols", "LstID",
// "IDProp", "ValidTextProps", "ValidParaProps", the format-string codes of list levels).
// Enumerations and sets other than the property-name sets are stored as numbers.
#pragma once

#include "richtext/model/styles/QLFormStream.h"
#include "richtext/model/styles/QLListStyles.h"
#include "richtext/model/styles/QLParaStyles.h"
#include "richtext/model/styles/QLStyleTemplates.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

// Each writes the object's properties and ends the list; each reads up to the list's end.
// Reading raises EQuilletError "Invalid value of property %s" for a property-name set that
// is stored as anything but a set, and EReadError for damaged data; properties it does not
// know are read and dropped.
void QLWriteTextStyle(TQLFormWriter& W, const TCustomQLFontInfo& Style);
void QLReadTextStyle(TQLFormReader& R, TCustomQLFontInfo& Style);
void QLWriteParaStyle(TQLFormWriter& W, const TCustomQLParaInfo& Style);
void QLReadParaStyle(TQLFormReader& R, TCustomQLParaInfo& Style);
void QLWriteListLevel(TQLFormWriter& W, const TQLListLevel& Level);
void QLReadListLevel(TQLFormReader& R, TQLListLevel& Level);
void QLWriteListStyle(TQLFormWriter& W, const TQLListInfo& Style);
void QLReadListStyle(TQLFormReader& R, TQLListInfo& Style);
void QLWriteStyleTemplate(TQLFormWriter& W, const TQLStyleTemplate& Template);
void QLReadStyleTemplate(TQLFormReader& R, TQLStyleTemplate& Template);

// Hexadecimal codes of list-level format strings: four upper-case digits per UTF-16 unit,
// and two per byte of 8-bit text. Reading takes either case; a length that is not a whole
// number of units, or a character that is no digit, gives an empty result.
std::string QLWideToHexCode(const std::u16string& S);
std::u16string QLHexCodeToWide(const std::string& Hex);
std::string QLBytesToHexCode(const std::string& S);
std::string QLHexCodeToBytes(const std::string& Hex);

}  // namespace vellumo::rtf
