// The names the DOCX readers match are the qualified names Word writes ("w:p", "a:blip",
// "wps:txbx"). Other writers bind the same namespaces to other prefixes ("ns0:p", a default
// namespace with no prefix at all), and Strict Open XML files use other namespace names
// (http://purl.oclc.org/ooxml/...) for the same elements. After a part is parsed its names
// are rewritten, by the namespace each prefix is bound to, to the conventional prefix of
// that namespace, Strict namespaces onto their transitional twins, so that every reader
// sees one spelling.
//
// Prefixes bound to a namespace the reader does not know, and prefixes bound nowhere, are
// left as they are. A document that already uses the conventional prefixes is not changed.
#pragma once

#include <string>

#include "convert/readers/xml/kvXMLParser.h"

namespace vellumo::kvconv {

// Rewrites element and attribute names of the whole tree as above; the "Requires"
// attribute of "mc:Choice" (a list of prefixes) is rewritten the same way, a prefix bound to
// a namespace the reader does not know marked with a leading "!". Iterative: nesting depth
// costs no stack.
void NormalizeDocxNames(TXMLDocument& ADoc);

// Whether the reader draws content of the namespaces that a "Requires" list (as rewritten
// above) names: false when one is marked unknown; an empty list and prefixes bound nowhere are
// taken.
bool DocxRequiresUnderstood(const std::string& ARequires);

// A relationship type of a Strict package as its transitional twin; other types unchanged.
std::string TransitionalRelationshipType(const std::string& AType);

}  // namespace vellumo::kvconv
