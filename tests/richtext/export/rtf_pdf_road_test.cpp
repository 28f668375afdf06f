// The RTF to PDF road's page loop: each page is written into the PDF as soon as the next one
// begins, so the engine holds the records of one page at a time however long the document.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "export/kvPDFEngine.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// An engine that notes, in order, every page begun ("n"), every page written out ("w" and
// its number) and the end of the document ("e").
class TLoggingEngine : public kvexport::TkvPDFEngine {
 public:
  void NewPage() override {
    Log += "n ";
    TkvPDFEngine::NewPage();
  }
  void EndDoc() override {
    Log += "e ";
    TkvPDFEngine::EndDoc();
  }
  std::string Log;

 protected:
  void EndPageOutput() override {
    Log += "w" + std::to_string(CurrentPage()) + " ";
    TkvPDFEngine::EndPageOutput();
  }
};

std::string WriteRtf(const TTempDir& Dir, const std::string& Name, const std::string& Body) {
  const std::string File = Dir / (Name + ".rtf");
  const std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 " + Body + "}";
  WriteFileBytes(File, std::vector<uint8_t>(Text.begin(), Text.end()));
  return File;
}

// Page N is written when page N + 1 begins, not all pages at the end.
TEST(RtfPdfRoad, EachPageIsWrittenWhenTheNextBegins) {
  TTempDir Dir;
  struct TCase {
    const char* Body;
    const char* Log;
  };
  const TCase Cases[] = {
      {"One\\par", "n e w1 "},
      {"One\\par\\page Two\\par\\page Three\\par", "n n w1 n w2 e w3 "},
  };
  int No = 0;
  for (const TCase& C : Cases) {
    const std::string Name = "d" + std::to_string(No++);
    TLoggingEngine Engine;
    EXPECT_EQ(app::ConvertRtfToPdf(WriteRtf(Dir, Name, C.Body), Dir / Name, Engine), "");
    EXPECT_EQ(Engine.Log, C.Log) << C.Body;
    EXPECT_TRUE(std::filesystem::exists(Dir / (Name + ".pdf")));
  }
}

}  // namespace
