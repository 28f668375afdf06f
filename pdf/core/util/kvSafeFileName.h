// File names that come from inside a PDF (attachments, embedded files) are
// data, not paths: before one is used to write a file it is cut down to its
// last component, cleaned of characters no file name should hold, and made
// unique in the output folder so that nothing there is overwritten.
#pragma once

#include <string>

namespace vellumo {

// The last component of a name: everything up to the last "/" or "\" and a
// leading drive ("C:") dropped.
std::string kvBaseFileName(const std::string& Name);

// kvBaseFileName without control characters and ":" ; a name that is then
// empty, "." or ".." becomes Fallback. At most 200 bytes are kept (the
// extension stays when it is short).
std::string kvSafeFileName(const std::string& Name, const std::string& Fallback = "attachment");

// Creates a new, empty file in Folder for the untrusted Name (through
// kvSafeFileName), never opening an existing one: "name.ext", else
// "name (1).ext", "name (2).ext" ... Returns the path created; raises
// EFCreateError when no file could be made.
std::string kvCreateUniqueFile(const std::string& Folder, const std::string& Name);

}  // namespace vellumo
