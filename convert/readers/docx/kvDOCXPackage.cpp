/*
 * Opens a DOCX archive and hands out its parts as streams or part objects. Construction looks up
 * the main document part first, and the later lookups of styles, headers, notes and pictures go
 * through that part's relationships, so they give nullptr when it was not found; core properties
 * hang off the package itself. Parts the document can do without pass through one helper that
 * turns damage into a notice, while picture bytes are shared between the streams open on them.
 */
#include "convert/readers/docx/kvDOCXPackage.h"

#include "convert/core/framework/kvmDocumentConverter.h"
#include "platform/rtl/SharedBytesStream.h"

namespace vellumo::kvconv {

TkvDOCXPackage::TkvDOCXPackage(TStream& AStream, TkvFileMode AFileMode)
    : FPackage(std::make_unique<TkvZipPackage>(AStream, AFileMode)) {
  Init();
}

TkvDOCXPackage::TkvDOCXPackage(const std::string& AFileName, TkvFileMode AFileMode)
    : FPackage(std::make_unique<TkvZipPackage>(AFileName, AFileMode)) {
  Init();
}

void TkvDOCXPackage::Init() {
  const TkvPackageRelationShip* R =
      FPackage->GetPackageRelationshipsByType(docxrel::OfficeDocument);
  // Without an internal target the member stays null, which is what DocLoaded reports; the
  // constructor itself does not fail for it.
  if (R && R->TargetMode == tmInternal && !R->TargetURI.empty())
    FMainDocumentPart = std::make_unique<TkvDocXPackagePart>(FPackage->GetPart(R->TargetURI));
}

std::unique_ptr<TMemoryStream> TkvDOCXPackage::GetMainDocumentStream() const {
  return FMainDocumentPart ? FMainDocumentPart->Part().GetStream() : nullptr;
}

std::unique_ptr<TMemoryStream> TkvDOCXPackage::ByType(const std::string& AType) const {
  if (!FMainDocumentPart) return nullptr;
  const TkvPackageRelationShip* R = FMainDocumentPart->Part().GetRelationshipsByType(AType);
  if (!R || R->TargetMode == tmExternal) return nullptr;
  return OptionalPart(R->TargetURI);
}

std::unique_ptr<TMemoryStream> TkvDOCXPackage::OptionalPart(const std::string& AURI) const {
  // Only ExInvalidPackage is absorbed here; any other exception still reaches the caller.
  try {
    return FPackage->GetPart(AURI)->GetStream();
  } catch (const ExInvalidPackage& E) {
    // The document reads without it: what is intact is read, and the log says what was
    // left out.
    ReaderNotice("Skipped the damaged part " + AURI + " of the DOCX document (" + E.what() +
                 "); the rest is read");
    return nullptr;
  }
}

std::unique_ptr<TMemoryStream> TkvDOCXPackage::GetCorePropStream() const {
  const TkvPackageRelationShip* R =
      FPackage->GetPackageRelationshipsByType(docxrel::CoreProperties);
  if (!R || R->TargetMode == tmExternal) return nullptr;
  return OptionalPart(R->TargetURI);
}

std::unique_ptr<TStream> TkvDOCXPackage::GetResourceStream(const std::string& AID,
                                                           const TkvDocXPackagePart* APart) {
  if (AID.empty()) return nullptr;
  // Relationship Ids are unique only within one part: "rId1" of a header and "rId1" of the main
  // document may name different pictures, so content from a header needs its own part passed in.
  const TkvDocXPackagePart* Holder = APart ? APart : FMainDocumentPart.get();
  if (!Holder) return nullptr;
  const TkvPackageRelationShip* R = Holder->Part().GetRelationship(AID);
  if (!R) return nullptr;
  if (R->TargetMode == tmExternal) return std::make_unique<TMemoryStream>();
  // Documents often name one picture through many relationships: its part is unpacked once
  // and every stream on it shares the bytes.
  std::weak_ptr<const std::vector<uint8_t>>& Known = FResources[R->TargetURI];
  // The lock comes back empty both on the first request, when the map has just made the entry, and
  // after the last stream on the part is gone; either way the part is unpacked again.
  TSharedBytesStream::TBytes Bytes = Known.lock();
  if (!Bytes) {
    std::unique_ptr<TMemoryStream> S = FPackage->GetPart(R->TargetURI)->GetStream();
    const size_t Size = static_cast<size_t>(S->GetSize());
    Bytes = std::make_shared<const std::vector<uint8_t>>(S->Memory(), S->Memory() + Size);
    // The map keeps only a weak reference, so a picture's memory is freed with its last stream.
    Known = Bytes;
  }
  auto S = std::make_unique<TSharedBytesStream>(std::move(Bytes));
  // Callers must rewind before reading, as ChoiceDrawable does with SetPosition(0).
  S->Seek(0, soEnd);
  return S;
}

std::unique_ptr<TkvDocXPackagePart> TkvDOCXPackage::GetPackagePart(const std::string& AID) {
  if (AID.empty() || !FMainDocumentPart) return nullptr;
  const TkvPackageRelationShip* R = FMainDocumentPart->Part().GetRelationship(AID);
  if (!R || R->TargetMode == tmExternal) return nullptr;
  return std::make_unique<TkvDocXPackagePart>(FPackage->GetPart(R->TargetURI));
}

std::unique_ptr<TkvDocXPackagePart> TkvDOCXPackage::GetPackagePartByType(const std::string& AType) {
  if (!FMainDocumentPart) return nullptr;
  const TkvPackageRelationShip* R = FMainDocumentPart->Part().GetRelationshipsByType(AType);
  if (!R || R->TargetMode == tmExternal || R->TargetURI.empty()) return nullptr;
  return std::make_unique<TkvDocXPackagePart>(FPackage->GetPart(R->TargetURI));
}

}  // namespace vellumo::kvconv
