// RTF fixtures converted to PDF by the program and, when it is installed, by LibreOffice in one
// batch: the pair of PDF paths of each fixture, for tests that judge ours beside theirs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "support/TestSupport.h"

namespace vellumo::testsupport {

struct TRtfPdfPair {
  std::string Ours, Theirs;  // Theirs is empty when LibreOffice is missing or made no file
};

// Writes each fixture as Dir/NAME.rtf, converts it to Dir/ours/NAME.pdf, then has LibreOffice
// convert them all into Dir.
inline std::map<std::string, TRtfPdfPair> ConvertRtfBesideLibreOffice(
    const TTempDir& Dir, const std::map<std::string, std::string>& Docs) {
  std::map<std::string, TRtfPdfPair> R;
  std::string Files;
  std::filesystem::create_directories(Dir / "ours");
  for (const auto& [Name, Text] : Docs) {
    const std::string F = Dir / (Name + ".rtf");
    WriteFileBytes(F, std::vector<uint8_t>(Text.begin(), Text.end()));
    Files += " " + Quote(F);
    app::ConvertRtfToPdf(F, Dir / ("ours/" + Name));
    R[Name].Ours = Dir / ("ours/" + Name + ".pdf");
  }
  if (HaveTool("soffice")) {
    Shell("HOME=" + Quote(Dir / "home") + " " + Tool("soffice") +
          " -env:UserInstallation=file://" + Dir.Path() +
          "/profile --headless --convert-to pdf --outdir " + Quote(Dir.Path()) + Files +
          " > /dev/null 2>&1");
    for (const auto& [Name, Text] : Docs)
      if (std::filesystem::exists(Dir / (Name + ".pdf"))) R[Name].Theirs = Dir / (Name + ".pdf");
  }
  return R;
}

}  // namespace vellumo::testsupport
