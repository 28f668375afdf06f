// Failures the PDF kit raises itself. Each class carries a fixed message that
// users see in the log, so the texts must stay exactly as they are.
#pragma once

#include <string>

#include "platform/rtl/SysUtils.h"

namespace vellumo {

// Base of every failure the PDF kit raises.
class EPDFProcessor : public Exception {
 public:
  using Exception::Exception;
};

#define VELLUMO_PDF_EXCEPTION(Name, Text)              \
  class Name : public EPDFProcessor {                  \
   public:                                             \
    Name() : EPDFProcessor(Text) {}                    \
    explicit Name(std::string M) : EPDFProcessor(std::move(M)) {} \
  };

VELLUMO_PDF_EXCEPTION(ExFileNotFound, "File Not Found")
VELLUMO_PDF_EXCEPTION(ExFileOpenError, "File Open error")
VELLUMO_PDF_EXCEPTION(ExInvalidFileName, "Invalid file name")
VELLUMO_PDF_EXCEPTION(ExInvalidPDFFile, "Invalid PDF Document")
VELLUMO_PDF_EXCEPTION(ExInvalidPassword, "Invalid password")
VELLUMO_PDF_EXCEPTION(ExBadRootObj, "Catalog not found")
VELLUMO_PDF_EXCEPTION(ExNoPageTreeObj, "No Page Entry in Catalog")
VELLUMO_PDF_EXCEPTION(ExInvalidObject, "Invalid Object")
VELLUMO_PDF_EXCEPTION(ExInvalidStream, "Invalid Stream")

// "File create error: " (or the document layer's own wording) followed by the
// system's message; the caller gives the whole text.
class ExFileCreateError : public EPDFProcessor {
 public:
  explicit ExFileCreateError(const std::string& SystemMessage)
      : EPDFProcessor("File create error: " + SystemMessage) {}
  struct FullText {};
  ExFileCreateError(FullText, std::string Text) : EPDFProcessor(std::move(Text)) {}
};

}  // namespace vellumo
