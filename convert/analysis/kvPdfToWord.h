// PDF to Word: one PDF file rebuilt as flowing text (paragraphs, columns, tables) and
// written as an RTF file, which word processors open as a Word document.
#pragma once

#include <cstdint>
#include <string>

namespace vellumo::kvconv {

// Results of PdfToWord.
enum : int32_t {
  pwSuccess = 1,
  pwFailed = 0,
  pwNoInput = -1,
  pwPassword = -2,
  pwBadOutput = -3,
  pwNoOutputFolder = -4,
  pwBadRange = -6,
  pwReadOnlyOutput = -7,
};

// Converts the pages of Input named by PageRange (empty: all) into the RTF file Output.
// Mode 1 asks for the page's positions, 0 for text flow (both write flowing text);
// NoGraphics 1 leaves pictures out; RecognizeTables 0 makes no tables; Reserved is not used.
// Never raises; a failure leaves no file at Output (an existing one is left as it was).
int32_t PdfToWord(const std::string& Input, const std::string& Password,
                  const std::string& PageRange, int32_t Mode, int32_t NoGraphics, int32_t Reserved,
                  int32_t RecognizeTables, const std::string& Output);

// The text of a result, as the program's log shows it (never translated).
const char* PdfToWordResultText(int32_t Result);

}  // namespace vellumo::kvconv
