// The document information's texts in an XMP packet: a file that carries XMP metadata
// says its title, author, subject and keywords there too, and readers that prefer the
// packet show what it says. When the information changes, the packet is brought into
// agreement with it.
#pragma once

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

// The packet without the PDF/A identification (every property of the pdfaid namespace:
// part, conformance, amendment, revision), as elements or attributes, under whichever
// prefix the packet binds to that namespace. A packet without it comes back as it is.
// An encrypted file cannot conform to PDF/A, so it must not claim to.
std::string kvXMPWithoutPDFAIdentification(const std::string& Packet);

// Text as XML character data or an attribute value in either quotes.
std::string kvXmlEscaped(const std::string& V);

}  // namespace vellumo
