// The document information's texts in an XMP packet: a file that carries XMP metadata
// says its title, author, subject and keywords there too, and readers that prefer the
// packet show what it says. When the information changes, the packet is brought into
// agreement with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellumo {

// New values, as UTF-8; a field without a value is left as the packet has it, an empty
// value removes the property.
struct TkvXMPDocInfo {
  std::optional<std::string> Title;     // dc:title, a language alternative
  std::optional<std::string> Author;    // dc:creator, an ordered list of one
  std::optional<std::string> Subject;   // dc:description, a language alternative
  std::optional<std::string> Keywords;  // pdf:Keywords, a simple text
};

// The packet with each given property replaced where it stands (as an element or, for a
// simple text, as an attribute), or added in a description of its own before the end of
// the RDF when missing. A packet without an RDF element, or an empty one, comes back as it
// is. The packet's declared byte count, when it has one, follows the new length.
std::string kvXMPWithDocInfo(const std::string& Packet, const TkvXMPDocInfo& Info);

// The packet without the PDF/A identification (the properties part, conformance,
// amendment and revision of the identification namespace), as elements or attributes.
// The packet is read as XML: UTF-8, or UTF-16 or UTF-32 in either byte order, with or
// without a byte-order mark; the namespace found through its scopes, under any prefix or as the
// default namespace, its name written with references or not. The properties are cut out
// of the packet's own bytes: its encoding and all else stay as they were. A packet without
// them, or one that is not well formed, comes back as it is. An encrypted file cannot
// conform to PDF/A, so it must not claim to.
std::string kvXMPWithoutPDFAIdentification(const std::string& Packet);

// The PDF/A part the packet claims (pdfaid:part, read as kvXMPWithoutPDFAIdentification
// reads the packet): 1, 2, 3 ...; 0 when it claims none, when the value is no number, and
// when the packet is not well formed.
int32_t kvXMPPDFAPart(const std::string& Packet);

// Text as XML character data or an attribute value in either quotes.
std::string kvXmlEscaped(const std::string& V);

}  // namespace vellumo
