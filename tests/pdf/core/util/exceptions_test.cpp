/*
 * Pins the exact text that Message() returns for the listed PDF exceptions, two of which append a
 * detail passed by the caller, and the type a bad-page error is caught as.
 */
#include <gtest/gtest.h>

#include "pdf/core/streams/StreamExceptions.h"
#include "pdf/core/util/PDModelException.h"

using namespace vellumo;

// The messages are shown to users and matched by callers: they must stay exact.
TEST(KitExceptions, FixedMessages) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {ExFileNotFound().Message(), "File Not Found"},
      {ExInvalidPDFFile().Message(), "Invalid PDF Document"},
      {ExPasswordRequired().Message(), "Encrypted PDF: Password required for loading"},
      {ExInvalidStream().Message(), "Invalid Stream"},
      {ExInvalidKeyLen().Message(), "RC4: Invalid key length"},
      {ExCompressionError("buffer error").Message(), "Compression error buffer error"},
      {ExFileCreateError("Permission denied").Message(), "File create error: Permission denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Passes only if a handler for EPDFProcessor also catches ExBadPage.
  EXPECT_THROW(throw ExBadPage(), EPDFProcessor);
}
