// A test suite that converts DOCX files through the framework's converter: the framework's
// documents, with the DOCX reader among them, are registered once for the suite, and each
// test gets a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DocxBuilder.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::docxtest {

class TDocxConvertSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvconv::TkvHigherRegistrations Higher;
    Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
    kvconv::RegisterFrameworkDocuments(Higher);
  }
  testsupport::TTempDir Dir;
};

// Hand-built DOCX files converted to PDF by the framework ("ours-NAME.pdf") and, in one
// LibreOffice run with a private profile, by LibreOffice ("lo/NAME.pdf"); Error says why
// the comparison cannot be made (a tool missing, a file LibreOffice did not convert).
struct TDocxBesideLibreOffice {
  testsupport::TTempDir Dir;
  std::map<std::string, std::string> Ours, Theirs;
  std::string Error;
};

inline std::unique_ptr<TDocxBesideLibreOffice> ConvertBesideLibreOffice(
    const std::map<std::string, TDocx>& Files, const std::vector<std::string>& Tools) {
  using namespace testsupport;
  auto C = std::make_unique<TDocxBesideLibreOffice>();
  if (!HaveTool("soffice")) C->Error = "LibreOffice missing";
  for (const std::string& T : Tools)
    if (!HaveTool(T)) C->Error = T + " missing";
  if (!C->Error.empty()) return C;
  kvconv::TkvHigherRegistrations Higher;
  Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
  kvconv::RegisterFrameworkDocuments(Higher);
  std::string Names;
  for (const auto& [Name, D] : Files) {
    const std::string Docx = C->Dir / (Name + ".docx");
    std::ofstream(Docx, std::ios::binary) << D.Build();
    Names += " " + Name + ".docx";
    kvconv::TkvDocumentConverter Conv;
    Conv.ConvertToFile(Docx, ".pdf", C->Dir.Path(), "ours-" + Name, "");
    C->Ours[Name] = C->Dir / ("ours-" + Name + ".pdf");
    C->Theirs[Name] = C->Dir / ("lo/" + Name + ".pdf");
  }
  std::filesystem::create_directories(C->Dir / "lo");
  RunQuiet("cd " + Quote(C->Dir.Path()) + " && " + Tool("soffice") +
           " -env:UserInstallation=file://" + C->Dir.Path() +
           "/profile --headless --convert-to pdf --outdir lo" + Names);
  for (const auto& [Name, Path] : C->Theirs)
    if (!std::filesystem::exists(Path)) C->Error = "LibreOffice did not convert " + Name;
  return C;
}

// The colour at (X, Y) points of a page rendered at 72 dpi (clamped to the page).
inline std::array<int, 3> Pixel(const testsupport::TRaster& R, double X, double Y) {
  const int PX = std::clamp(int(X), 0, R.Width - 1), PY = std::clamp(int(Y), 0, R.Height - 1);
  const size_t At = (size_t(PY) * R.Width + PX) * 3;
  return {R.Rgb[At], R.Rgb[At + 1], R.Rgb[At + 2]};
}

}  // namespace vellumo::docxtest
