// Writing files whose names come from a document (embedded files, attachments):
// the name is reduced to a safe base name, and a file is created only where none
// exists, so nothing outside the target folder is reached and nothing is overwritten.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace vellumo {

// The last component of a path: everything up to the last "/" or "\" and a
// leading drive ("C:") dropped.
std::string kvBaseFileName(const std::string& Name);

// kvBaseFileName of Name without control characters (C0, DEL, C1) and ":",
// without trailing blanks and dots or leading blanks, cut to at most 200 bytes
// (at a character boundary, the extension kept). A name that is then empty or
// only dots ("." or "..") gives "". Name is UTF-8.
std::string kvSafeBaseName(const std::string& Name);

// kvSafeBaseName, or Fallback where that is empty.
std::string kvSafeFileName(const std::string& Name, const std::string& Fallback = "attachment");

// A PDF text string (UTF-16BE behind FE FF, else PDFDocEncoding) as UTF-8.
std::string kvPDFTextToUtf8(const std::string& Bytes);

struct TkvFileCloser {
  void operator()(std::FILE* F) const {
    if (F) std::fclose(F);
  }
};
using TkvFilePtr = std::unique_ptr<std::FILE, TkvFileCloser>;

// Creates ADirectory + "/" + AName as a new file (never an existing one, nor
// through a link). When that name is taken, the name becomes the stem + "_Copy"
// + ACopyCounter + the extension, the counter raised after each try, until a
// free name is found. Returns the open file and sets APath to its path. Raises
// EFCreateError with the system's message when no file can be created there.
TkvFilePtr kvCreateNewFile(const std::string& ADirectory, const std::string& AName,
                           int32_t& ACopyCounter, std::string& APath);

// Writes Count bytes; raises EStreamError on a failure.
void kvWriteFile(std::FILE* F, const void* Data, size_t Count, const std::string& Path);
// Closes the file and checks that everything reached it; raises EStreamError
// (the file is then removed).
void kvCloseNewFile(TkvFilePtr& F, const std::string& Path);

// Creates a new file as kvCreateNewFile does, lets Fill write its content and
// closes it. A file that could not be written whole is removed and the error
// raised again. Returns the file's path.
std::string kvWriteNewFile(const std::string& ADirectory, const std::string& AName,
                           int32_t& ACopyCounter,
                           const std::function<void(std::FILE*, const std::string&)>& Fill);

}  // namespace vellumo
