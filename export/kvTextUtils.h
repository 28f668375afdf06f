// Text routines of the export engine and its PDF writer: reversing text for right-to-left
// output, where a file name ends in a path, and finding the web addresses, e-mail
// addresses and file paths in a line that become link annotations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellumo::kvexport {

// The UTF-16 units of Text in reverse order.
std::u16string ReverseText(const std::u16string& Text);

// 1-based position where the file name of Path ends: from the first dot after the last
// backslash, the first blank, double quote, asterisk, question mark or vertical bar; the
// length + 1 when there is none. 0 when Path has no backslash or no dot after the last one
// (1 for an empty path). A path with blanks in its folders is one name.
int32_t GetFileNameEnd(const std::u16string& Path);

// The first link in Text at or after the 0-based offset Pos: a web address ("www.",
// "ftp://", "http://", "https://"), an e-mail address (a word with an "@" and a dot after
// it) or a file path (a drive letter, ":\" and a name with an extension, blanks allowed
// in the folders). On return Link is the link (empty when there is none) and Pos its
// 0-based start; the caller goes on from Pos + Link.size(). A trailing "." or "," (the end
// of a sentence) is not part of the link.
void FindLinkInText(const std::u16string& Text, size_t& Pos, std::u16string& Link);

// What a link found by FindLinkInText opens: a web address, an e-mail address (a link
// with an "@" that does not start as a web address) or a file path (a drive and ":\").
enum TkvLinkKind { lkWeb, lkMail, lkPath };
TkvLinkKind LinkKindOf(const std::u16string& Link);

}  // namespace vellumo::kvexport
