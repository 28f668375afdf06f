// DOC files built by a test, converted to PDF through the program's own Word road.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/word_file.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv::wordfile {

// The framework's documents and the DOC reader, registered once for the process.
inline void RegisterDocRoad() {
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
}

// Writes F as Dir/Name.doc and converts it to Dir/Name-ours.pdf; that path, empty when the
// conversion failed.
inline std::string ConvertDocToPdf(const testsupport::TTempDir& Dir, const std::string& Name,
                                   const TWordFile& F) {
  RegisterDocRoad();
  const std::string Bytes = F.File();
  const std::string Doc = Dir / (Name + ".doc");
  testsupport::WriteFileBytes(Doc, std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  TkvDocumentConverter Conv;
  if (!Conv.ConvertToFile(Doc, ".pdf", Dir.Path(), Name + "-ours", "")) return {};
  return Dir / (Name + "-ours.pdf");
}

}  // namespace vellumo::kvconv::wordfile
