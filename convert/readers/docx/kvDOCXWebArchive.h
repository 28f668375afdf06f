// Reading of MHT web archives (MIME messages of related parts, as browsers and Word save
// web pages with their pictures) and the small text helpers the web-document import
// shares: character-set names to code pages, UTF-16 to UTF-8, address escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo::kvconv::webarchive {

// One part of a MIME message; Body is a view into the message (still encoded).
struct TMimePart {
  std::string Type;  // lower case, without parameters
  std::string Charset, Location, Id, Encoding;
  std::string_view Body;  // still encoded
};

// ASCII lower case; blanks and line ends trimmed from both ends.
std::string Lower(std::string_view S);
std::string Trim(std::string_view S);
// The parts of a MIME message (one part, the body after the headers, when it is not
// multipart). Never throws: a message cut short gives the parts read.
std::vector<TMimePart> ReadMime(std::string_view S);
// Base64 (characters outside the alphabet are skipped; "=" ends it).
std::string DecodeBase64(std::string_view S);
// A part's body decoded by its transfer encoding (base64, quoted-printable, else as is).
std::string DecodeBody(const TMimePart& P);
// %XX escapes of an address decoded, back slashes made forward slashes.
std::string UnescapeUrl(std::string_view S);
// The Windows code page of a character-set name: 0 for an empty name, 1252 for a name
// not known.
uint32_t CodePageOfCharset(const std::string& AName);
// UTF-16 bytes after their two-byte order mark as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::string_view S, bool ABigEndian);

}  // namespace vellumo::kvconv::webarchive
