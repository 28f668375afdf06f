// Small DOCX packages written by the tests: a main document around the body given, and
// optional styles, numbering, settings, core properties, headers, footers and media.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "convert/readers/docx/kvDOCXPackage.h"
#include "platform/zip/ZipBuilder.h"

namespace vellumo::docxtest {

// Assembles a DOCX package in memory by joining XML strings and zipping them. A test fills the
// fields of TDocx, and Build wraps them in their root elements, adds relationships and content
// types, and returns the bytes of the zip. The constant here declares the namespace prefixes on
// the roots Build writes, so fragments may use them freely. Text is spliced in without escaping,
// so callers pass well-formed XML. InlinePicture returns a run to place inside a paragraph, and
// its Id must match an image relationship of the part that holds it.
inline const std::string W =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"";

// An inline DrawingML picture of W x H points showing the image of relationship Id (drawing
// number N), turned clockwise by Degrees.
inline std::string InlinePicture(const std::string& Id, int W, int H, int N, int Degrees = 0) {
  // DrawingML measures in EMU, 12700 to a point: 72 x 36 points give 914400 x 457200. The same
  // pair goes into wp:extent, the room in the line, and a:ext, the size of the picture itself.
  const std::string Cx = std::to_string(W * 12700), Cy = std::to_string(H * 12700);
  const std::string No = std::to_string(N);
  // Angles are in 60000ths of a degree, so 90 becomes 5400000. At zero the attribute is left out.
  const std::string Rot = Degrees ? " rot=\"" + std::to_string(Degrees * 60000) + "\"" : "";
  return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent "
         "cx=\"" +
         Cx + "\" cy=\"" + Cy + "\"/><wp:docPr id=\"" + No + "\" name=\"P" + No +
         "\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
         "<pic:cNvPr id=\"" +
         No + "\" name=\"P" + No +
         "\"/><pic:cNvPicPr/></pic:nvPicPr>"
         "<pic:blipFill><a:blip r:embed=\"" +
         Id +
         "\"/><a:stretch><a:fillRect/></a:stretch>"
         "</pic:blipFill><pic:spPr><a:xfrm" +
         Rot + "><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + Cx + "\" cy=\"" + Cy +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
         "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// Body is always written, even when empty. An empty Styles, Numbering, Settings or Core leaves
// that part out together with its relationship and content type.
struct TDocx {
  std::string Body;  // the children of w:body
  // Inner XML only, since Build adds the root element around each.
  std::string Styles, Numbering, Settings, Core;
  // Further parts of word/ by name ("header1.xml") with the main document's Id for each;
  // a type is the last word of the relationship type ("header") or the whole of it.
  std::vector<std::tuple<std::string, std::string, std::string, std::string>>
      Parts;                                    // Id, type, name, content
  // Keys here and in Media are full paths in the zip, while a name in Parts is relative to word/.
  std::map<std::string, std::string> PartRels;  // "word/_rels/header1.xml.rels" -> xml
  std::map<std::string, std::string> Media;     // "word/media/a.png" -> bytes

  // The document's relationships grow as parts are added, so they are closed and stored only after
  // the last one. The Ids rIdS, rIdN and rIdT are used here, so entries in Parts need others.
  std::string Build() const {
    const std::string R = kvconv::docxrel::Base + "/officeDocument/2006/relationships/";
    auto Rel = [](const std::string& Id, const std::string& Type, const std::string& Target) {
      return "<Relationship Id=\"" + Id + "\" Type=\"" + Type + "\" Target=\"" + Target + "\"/>";
    };
    std::string Pkg =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + Rel("rId1", kvconv::docxrel::OfficeDocument, "word/document.xml");
    if (!Core.empty()) Pkg += Rel("rId2", kvconv::docxrel::CoreProperties, "docProps/core.xml");
    Pkg += "</Relationships>";
    std::string Doc =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // The package relationships are complete by now and are copied in. Those of the document are
    // still open and follow further down.
    std::vector<testzip::TZipItem> Items = {
        {"_rels/.rels", Pkg},
        {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document " + W +
                                  "><w:body>" + Body + "</w:body></w:document>"}};
    // Writes a part and its relationship together. Name serves twice: as the target relative to
    // word/, and with that folder in front as the zip entry.
    auto Add = [&](const std::string& Id, const std::string& Type, const std::string& Name,
                   const std::string& Content) {
      Doc += Rel(Id, Type, Name);
      Items.push_back({"word/" + Name, Content});
    };
    if (!Styles.empty())
      Add("rIdS", kvconv::docxrel::Styles, "styles.xml",
          "<w:styles " + W + ">" + Styles + "</w:styles>");
    if (!Numbering.empty())
      Add("rIdN", kvconv::docxrel::Numbering, "numbering.xml",
          "<w:numbering " + W + ">" + Numbering + "</w:numbering>");
    if (!Settings.empty())
      Add("rIdT", kvconv::docxrel::Settings, "settings.xml",
          "<w:settings " + W + ">" + Settings + "</w:settings>");
    // A type starting with "http" is kept whole; a short one gets the prefix, so "image" ends as
    // ".../relationships/image".
    for (const auto& [Id, Type, Name, Content] : Parts)
      Add(Id, Type.rfind("http", 0) == 0 ? Type : R + Type, Name, Content);
    // Media gets no relationship here: a part reaches it through its own entry in PartRels. A
    // picture of the main document can go in Parts instead, as "media/red.png" with type "image".
    for (const auto& [Name, Bytes] : Media) {
      Items.push_back({Name, Bytes, false});
    }
    for (const auto& [Name, Xml] : PartRels) Items.push_back({Name, Xml});
    Doc += "</Relationships>";
    Items.push_back({"word/_rels/document.xml.rels", Doc});
    // The content types other programs (LibreOffice) need to open the package.
    const std::string Ct = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    std::string Types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"" + Ct + "document.main+xml\"/>";
    // Metafiles named only where a package holds one (the other packages stay as they were).
    bool Emf = false;
    // A metafile may arrive by either route, so both lists are searched.
    for (const auto& [Id, Type, Name, Content] : Parts)
      Emf = Emf || Name.ends_with(".emf");
    for (const auto& [Name, Bytes] : Media) Emf = Emf || Name.ends_with(".emf");
    if (Emf) Types += "<Default Extension=\"emf\" ContentType=\"image/x-emf\"/>";
    auto Override = [&](const std::string& Name, const std::string& Kind) {
      Types += "<Override PartName=\"/word/" + Name + "\" ContentType=\"" + Ct + Kind + "+xml\"/>";
    };
    if (!Styles.empty()) Override("styles.xml", "styles");
    if (!Numbering.empty()) Override("numbering.xml", "numbering");
    if (!Settings.empty()) Override("settings.xml", "settings");
    // The short type doubles as the content type's kind: "header" gives "header+xml". Other parts
    // rely on the defaults by extension.
    for (const auto& [Id, Type, Name, Content] : Parts)
      if (Type == "header" || Type == "footer") Override(Name, Type);
    Items.push_back({"[Content_Types].xml", Types + "</Types>"});
    if (!Core.empty())
      Items.push_back({"docProps/core.xml",
                       "<cp:coreProperties xmlns:cp=\"x\" xmlns:dc=\"y\" xmlns:dcterms=\"z\">" +
                           Core + "</cp:coreProperties>"});
    return testzip::BuildZip(Items);
  }
};

}  // namespace vellumo::docxtest
