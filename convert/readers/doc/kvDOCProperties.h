// The document's title, author, dates and other properties from the two property-set
// streams of a Word binary file (summary and document summary information).
#pragma once

#include <string_view>

#include "convert/core/word/kvWordDocument.h"
#include "convert/readers/doc/kvDOCHelper.h"

namespace vellumo::kvconv {

// Reads the properties the streams hold; an empty or damaged stream leaves its properties
// empty. Counts and offsets are checked against the stream; text properties are decoded
// with the property set's code page.
TkvWordDocumentInfo ReadDocumentProperties(std::string_view SummaryInformation,
                                           std::string_view DocumentSummaryInformation);

}  // namespace vellumo::kvconv
