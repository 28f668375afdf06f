// The WordprocessingML view of a package: the main document part found through the
// package relationships, and the byte streams of the parts the DOCX readers read (styles,
// numbering, theme, settings, core properties, pictures, headers and footers).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/readers/docx/kvOOXMLPackage.h"

namespace vellumo::kvconv {

// One part of the package, passed around so that a reader resolves the relationship Ids
// of the content it reads against the part the content came from.
class TkvDocXPackagePart {
 public:
  explicit TkvDocXPackagePart(std::unique_ptr<TkvPackagePart> APart)
      : FPackagePart(std::move(APart)) {}
  TkvPackagePart& Part() const { return *FPackagePart; }

 private:
  std::unique_ptr<TkvPackagePart> FPackagePart;
};

namespace docxrel {
inline const std::string Base = "http://schemas.openxmlformats.org";
inline const std::string OfficeDocument =
    Base + "/officeDocument/2006/relationships/officeDocument";
inline const std::string CoreProperties =
    Base + "/package/2006/relationships/metadata/core-properties";
inline const std::string Settings = Base + "/officeDocument/2006/relationships/settings";
inline const std::string Numbering = Base + "/officeDocument/2006/relationships/numbering";
inline const std::string Styles = Base + "/officeDocument/2006/relationships/styles";
inline const std::string Theme = Base + "/officeDocument/2006/relationships/theme";
inline const std::string Footnotes = Base + "/officeDocument/2006/relationships/footnotes";
inline const std::string Endnotes = Base + "/officeDocument/2006/relationships/endnotes";
}  // namespace docxrel

class TkvDOCXPackage {
 public:
  // The stream's bytes are copied; the caller may free it afterwards.
  TkvDOCXPackage(TStream& AStream, TkvFileMode AFileMode);
  TkvDOCXPackage(const std::string& AFileName, TkvFileMode AFileMode);

  bool DocLoaded() const { return FMainDocumentPart != nullptr; }
  TkvZipPackage& Package() { return *FPackage; }
  // The main document part, or nullptr.
  TkvDocXPackagePart* MainDocumentPart() const { return FMainDocumentPart.get(); }

  // New streams, positioned at their end; nullptr where the relationship is missing (an
  // existing relationship whose target is no item gives an empty stream) and where an
  // optional part is damaged (a bad CRC, a broken entry: told as a reader notice).
  std::unique_ptr<TMemoryStream> GetMainDocumentStream() const;
  std::unique_ptr<TMemoryStream> GetStyleStream() const { return ByType(docxrel::Styles); }
  std::unique_ptr<TMemoryStream> GetNumberingStream() const { return ByType(docxrel::Numbering); }
  std::unique_ptr<TMemoryStream> GetThemeStream() const { return ByType(docxrel::Theme); }
  std::unique_ptr<TMemoryStream> GetDocumentSettingsStream() const {
    return ByType(docxrel::Settings);
  }
  std::unique_ptr<TMemoryStream> GetCorePropStream() const;
  // The bytes of the part that relationship AID of APart (the main document part when
  // nullptr) names; nullptr for an empty or unknown Id or an external target. Streams on one
  // part share its bytes, each with its own position (at the end, as if just written).
  std::unique_ptr<TStream> GetResourceStream(const std::string& AID,
                                             const TkvDocXPackagePart* APart = nullptr);
  // The part that relationship AID of the main document part names (headers, footers);
  // nullptr for an empty or unknown Id.
  std::unique_ptr<TkvDocXPackagePart> GetPackagePart(const std::string& AID);
  // The part the main document part's first relationship of type AType names (footnotes,
  // endnotes); nullptr without one or for an external target.
  std::unique_ptr<TkvDocXPackagePart> GetPackagePartByType(const std::string& AType);
  static std::unique_ptr<TMemoryStream> GetPartStream(const TkvDocXPackagePart& ADOCXPart) {
    return ADOCXPart.Part().GetStream();
  }

 private:
  void Init();
  std::unique_ptr<TMemoryStream> ByType(const std::string& AType) const;
  // The bytes of a part the document reads without (styles, numbering, theme, settings,
  // properties); nullptr, with a reader notice, when the archive holds it damaged.
  std::unique_ptr<TMemoryStream> OptionalPart(const std::string& AURI) const;
  std::unique_ptr<TkvZipPackage> FPackage;
  std::unique_ptr<TkvDocXPackagePart> FMainDocumentPart;
  // The bytes of each resource part unpacked, by part name, while any stream holds them.
  std::map<std::string, std::weak_ptr<const std::vector<uint8_t>>> FResources;
};

}  // namespace vellumo::kvconv
