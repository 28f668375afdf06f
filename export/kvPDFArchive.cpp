// PDF/A output (the sRGB output intent, its colour space and the XMP metadata stream) and
// the embedded files of the writer.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "export/kvPDFEngine.h"
#include "export/kvPDFHelpers.h"
#include "platform/rtl/CodePages.h"
#include "platform/xmltree/kvXMLPaser.h"

namespace vellumo::kvexport {

namespace {

// Builds the XMP metadata, colour profile and embedded file objects that a PDF/A document needs.
// AttachFile only queues a folder and name; the files are opened later, when the embedded files
// dictionary is written or when the metadata needs the invoice's level. Each finished object is
// known by its number, and the metadata and profile numbers are kept so that a repeated call
// returns the same object. An attachment whose name equals kInvoiceName also adds invoice
// properties to the metadata, but only at level 3B. An attachment must therefore be queued before
// the metadata is built.
const char* const kInvoiceName = "ZUGFeRD-invoice.xml";
const char* const kInvoiceNamespace = "urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#";

std::string XmlEscape(const std::string& S) { return kvxml::TXmlTree::Escape(S); }
std::string Utf8(const std::u16string& S) { return WideToUtf8(S); }

// Cuts at the last colon, so it strips a namespace prefix ("ram:ID" gives "ID") and also takes the
// last part of a URN. Text without a colon comes back whole.
std::string LocalName(const std::string& S) {
  size_t P = S.rfind(':');
  return P == std::string::npos ? S : S.substr(P + 1);
}

// The PDF/A extension schema block: one bag entry per schema, each property a text set
// from outside the document. Empty when there is nothing to describe.
std::string XmpExtensionDescription(const std::vector<TkvXmpExtensionSchema>& Schemas) {
  // Without this exit an empty list would still write a description holding an empty bag.
  if (Schemas.empty()) return "";
  const std::string E = "\r\n";
  std::string X = "\t\t<rdf:Description rdf:about=\"\"" + E +
                  "\t\t\txmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\"" + E +
                  "\t\t\txmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\"" + E +
                  "\t\t\txmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">" + E +
                  "\t\t\t<pdfaExtension:schemas><rdf:Bag>" + E;
  for (const TkvXmpExtensionSchema& S : Schemas) {
    X += "\t\t\t\t<rdf:li rdf:parseType=\"Resource\">" + E;
    X += "\t\t\t\t\t<pdfaSchema:schema>" + XmlEscape(S.Schema) + "</pdfaSchema:schema>" + E;
    X += "\t\t\t\t\t<pdfaSchema:namespaceURI>" + XmlEscape(S.NamespaceURI) +
         "</pdfaSchema:namespaceURI>" + E;
    X += "\t\t\t\t\t<pdfaSchema:prefix>" + XmlEscape(S.Prefix) + "</pdfaSchema:prefix>" + E;
    X += "\t\t\t\t\t<pdfaSchema:property><rdf:Seq>" + E;
    // Each property is declared as external Text, and its name doubles as its description.
    for (const std::string& P : S.Properties)
      X += "\t\t\t\t\t\t<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>" + XmlEscape(P) +
           "</pdfaProperty:name><pdfaProperty:valueType>Text</"
           "pdfaProperty:valueType><pdfaProperty:category>external</"
           "pdfaProperty:category><pdfaProperty:description>" +
           XmlEscape(P) + "</pdfaProperty:description></rdf:li>" + E;
    X += "\t\t\t\t\t</rdf:Seq></pdfaSchema:property>" + E;
    X += "\t\t\t\t</rdf:li>" + E;
  }
  X += "\t\t\t</rdf:Bag></pdfaExtension:schemas>" + E + "\t\t</rdf:Description>" + E;
  return X;
}

}  // namespace

// An empty description drops the attachment altogether; the overload without a description is the
// way to attach a file that has none.
void TkvCustomPDFEngine::AttachFile(const std::string& Folder, const std::string& Name,
                                    const std::string& Description) {
  if (Folder.empty() || Name.empty() || Description.empty()) return;
  FAttachDocumemetFileList.push_back(TAttachment{Name, Folder, Description});
  // The metadata's invoice test reads this flag along with the list, so both are set together.
  FAttachFiles = true;
}

void TkvCustomPDFEngine::AttachFile(const std::string& Folder, const std::string& Name) {
  if (Folder.empty() || Name.empty()) return;
  FAttachDocumemetFileList.push_back(TAttachment{Name, Folder, ""});
  FAttachFiles = true;
}

// The local time now as "yyyy-mm-ddThh:nn:ss" with the machine's offset from UTC.
std::string TkvCustomPDFEngine::XmpDateTime() const {
  std::time_t Now = std::time(nullptr);
  std::tm L{};
  localtime_r(&Now, &L);
  char Buf[40];
  std::strftime(Buf, sizeof Buf, "%Y-%m-%dT%H:%M:%S", &L);
  // The zone's offset in minutes; a real one is within a day.
  const long Off = std::clamp<long>(L.tm_gmtoff / 60, -1439, 1439);
  char Zone[24];
  // The sign is written apart from the digits because the hour part alone can lose it: an offset
  // of -30 minutes has the hour part 0. An offset of -210 minutes gives "-03:30".
  std::snprintf(Zone, sizeof Zone, "%c%02ld:%02ld", Off < 0 ? '-' : '+', std::labs(Off) / 60,
                std::labs(Off) % 60);
  return std::string(Buf) + Zone;
}

// The conformance level that the attached invoice names in its guideline parameter (the
// last part of its ID, upper case); empty when the invoice cannot be read or names none.
std::string TkvCustomPDFEngine::ZugferdConformanceLevel() const {
  for (const TAttachment& A : FAttachDocumemetFileList) {
    // The match is exact, including case. The first attachment with this name settles the answer,
    // and a later one of the same name is not tried.
    if (A.Name != kInvoiceName) continue;
    try {
      kvxml::TXmlTree Doc;
      Doc.LoadFromFile((std::filesystem::path(A.Folder) / A.Name).string());
      kvxml::TXmlNode* Root = Doc.DocumentElement();
      if (!Root) return "";
      // The guideline parameter is looked for among the children of the root's first child. Names
      // are compared without prefix, so the invoice may bind its namespaces to any prefix.
      for (kvxml::TXmlNode* N = Root->FirstChild()->FirstChild(); N; N = N->NextSibling()) {
        if (LocalName(N->Name) != "GuidelineSpecifiedDocumentContextParameter") continue;
        for (kvxml::TXmlNode* Id = N->ChildNodes.NextSibling(nullptr); Id; Id = Id->NextSibling())
          if (LocalName(Id->Name) == "ID") {
            // The last part of the URN is the level: an ID ending in ":comfort" gives "COMFORT".
            std::string L = LocalName(Id->Text);
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, which bytes above 127 would be where char is signed.
            for (char& C : L) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
            return L;
          }
        // A guideline parameter without an ID ends the search; its later siblings are not
        // examined.
        return "";
      }
    } catch (const std::exception&) {
      // An invoice that cannot be read, or lacks the elements walked, names no level.
    }
    return "";
  }
  return "";
}

// The XMP packet of a PDF/A document (UTF-8, its values escaped) in a metadata stream; the
// answer is the stream's number. Written once per document.
std::string TkvCustomPDFEngine::GetMatafileDictionaryObjStr() {
  if (!IsPDFA(PDFVersion)) return "";
  // A second call returns the stored number, so later changes to the document information do not
  // reach the metadata.
  if (FmetadataObject) return std::to_string(FmetadataObject);
  const std::string T4 = "\t\t\t\t", E = "\r\n";
  // The begin attribute holds the UTF-8 byte order mark, which tells a reader scanning for the
  // packet how it is encoded.
  std::string X = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + E;
  X += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.2-c001 63.139439, "
       "2010/09/27-13:37:26        \">" +
       E;
  X += "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" + E;
  X += "\t\t<rdf:Description rdf:about=\"\" " + E;
  X += "\t\t\txmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" " + E;
  X += "\t\t\txmlns:dc=\"http://purl.org/dc/elements/1.1/\"" + E;
  X += "\t\t\txmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"" + E;
  X += "\t\t\txmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">" + E;
  X += T4 + "<xmp:CreateDate>" + XmpDateTime() + "</xmp:CreateDate>" + E;
  X += T4 + "<xmp:CreatorTool>" + XmlEscape(Utf8(DocInfo.Creator)) + "</xmp:CreatorTool>" + E;
  X += T4 + "<xmp:ModifyDate>" + XmpDateTime() + "</xmp:ModifyDate>" + E;
  X += T4 + "<xmp:MetadataDate>" + XmpDateTime() + "</xmp:MetadataDate>" + E;
  X += T4 + "<pdf:Producer>" + XmlEscape(Utf8(WriterOptions.Producer)) + "</pdf:Producer>" + E;
  if (WriterOptions.XmpAuthor)
    X += T4 + "<pdf:Author>" + XmlEscape(Utf8(DocInfo.Author)) + "</pdf:Author>" + E;
  X += T4 + "<pdf:Keywords>" + XmlEscape(Utf8(DocInfo.Keywords)) + "</pdf:Keywords>" + E;
  X += T4 + "<dc:creator>" + E + T4 + "\t<rdf:Seq><rdf:li>" + XmlEscape(Utf8(DocInfo.Author)) +
       "</rdf:li></rdf:Seq>" + E + T4 + "</dc:creator>" + E;
  // The title and subject of the document information, which PDF/A wants repeated here.
  auto Alt = [&](const char* Key, const std::u16string& V) {
    // A value that is empty or only spaces writes no element at all.
    if (V.find_first_not_of(u' ') == std::u16string::npos) return;
    X += T4 + "<dc:" + Key + "><rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlEscape(Utf8(V)) +
         "</rdf:li></rdf:Alt></dc:" + Key + ">" + E;
  };
  Alt("title", DocInfo.Title);
  Alt("description", DocInfo.Subject);
  // The part number comes from the distance to PDFA_VER1B, which itself gives 1. The level
  // constants must stay consecutive for 2B to give 2 and 3B to give 3.
  X += T4 + "<pdfaid:part>" + std::to_string(PDFVersion - PDFA_VER1B + 1) + "</pdfaid:part>" + E;
  X += T4 + "<pdfaid:conformance>B</pdfaid:conformance>" + E;
  X += "\t\t</rdf:Description>" + E;
  const bool HasInvoice =
      PDFVersion == PDFA_VER3B && FAttachFiles &&
      std::any_of(FAttachDocumemetFileList.begin(), FAttachDocumemetFileList.end(),
                  [](const TAttachment& A) { return A.Name == kInvoiceName; });
  if (HasInvoice) {
    X += "\t\t<rdf:Description" + E;
    X += "\t\t\txmlns:zf=\"" + std::string(kInvoiceNamespace) + "\"" + E;
    X += "\t\t\trdf:about=\"\"" + E;
    // A level set in the options wins, and the invoice file is then not read here.
    const std::string Level =
        WriterOptions.InvoiceLevel.empty() ? ZugferdConformanceLevel() : WriterOptions.InvoiceLevel;
    X += "\t\t\tzf:ConformanceLevel=\"" + XmlEscape(Level) + "\"" + E;
    X += "\t\t\tzf:DocumentFileName=\"ZUGFeRD-invoice.xml\"" + E;
    X += "\t\t\tzf:DocumentType=\"INVOICE\"" + E;
    X += "\t\t\tzf:Version=\"1.0\"" + E;
    X += "\t\t/>" + E;
  }
  X += GetExtraXmpDescriptions();
  // Every property outside the predefined schemas is described for validators.
  std::vector<TkvXmpExtensionSchema> Schemas;
  // These names must match the zf attributes written above; a new attribute there needs an entry
  // here too.
  if (HasInvoice)
    Schemas.push_back({"ZUGFeRD PDFA Extension Schema",
                       kInvoiceNamespace,
                       "zf",
                       {"DocumentFileName", "DocumentType", "Version", "ConformanceLevel"}});
  AddXmpExtensionSchemas(Schemas);
  X += XmpExtensionDescription(Schemas);
  X += "\t</rdf:RDF>" + E + "</x:xmpmeta>" + E + "<?xpacket end=\"w\"?>";
  // The length gets an object of its own, referred to here and written after the stream.
  int32_t D = NewObjNo();
  FmetadataObject = NewObjNo();
  // The stream's number must exist before this call, which takes it as an argument. The packet is
  // not deflated, so the dictionary names no filter.
  std::string Data = EncryptObjectStream(X, FmetadataObject);
  // The false leaves the object open: the stream and its endobj are written by hand below.
  WriteObject("/Subtype/XML/Type/Metadata/Length " + ObjRef(D) + "\r\n", FmetadataObject, false);
  Write("stream\r\n");
  Write(Data);
  Write("\r\nendstream\r\nendobj\r\n");
  // The length counts the bytes as written, after any encryption.
  WriteObject(std::to_string(Data.size()), D, true);
  return std::to_string(FmetadataObject);
}

// The sRGB profile stream, written once and shared by the output intent and /CS0.
int32_t TkvCustomPDFEngine::GetDestinationProfileObjStr() {
  if (FProfileObject) return FProfileObject;
  FProfileObject = NewObjNo();
  // The 3 is the number of colour components, as an RGB profile requires.
  WriteStreamObject("/N 3", SRGBProfile(), FProfileObject, true);
  return FProfileObject;
}

// Writes a stream and a file specification per attachment, then the name tree over them. The
// answer is a "/Names" entry for the enclosing dictionary, or empty text when nothing was
// embedded.
std::string TkvCustomPDFEngine::WriteEmbeddedFilesDictionary() {
  // PDF/A-1 forbids embedded files and PDF/A-2 allows only PDF/A files: those levels leave
  // them out and say so.
  if (PDFVersion == PDFA_VER1B || PDFVersion == PDFA_VER2B) {
    if (OnErrorMessage) OnErrorMessage("Attached files are not embedded in this PDF/A level");
    return "";
  }
  std::vector<std::pair<std::string, int32_t>> Names;
  int32_t K = 0;
  for (const TAttachment& A : FAttachDocumemetFileList) {
    // Counted before the file is opened, so a missing file leaves a gap in the keys: with the
    // second of three missing, the keys end in 1 and 3.
    ++K;
    int32_t S = NewObjNo();
    int32_t E = WriteEmbeddedFileStream(A.Folder, A.Name);
    if (!E) continue;  // a file missing at the finish is left out
    std::string Desc;
    // The description is that of the first attachment with the same name that has one, so an entry
    // queued without a description can take it from another. With the option off, none is written.
    for (const TAttachment& B : FAttachDocumemetFileList)
      if (WriterOptions.AttachmentDescriptions && B.Name == A.Name && !B.Description.empty()) {
        Desc = B.Description;
        break;
      }
    std::string Name = EscapePDFLiteral(A.Name);
    WriteObject("/F(" + Name + ")/Type/Filespec/EF<</F " + ObjRef(E) + "/UF " + ObjRef(E) +
                    ">>\r\n/AFRelationship/Alternative/UF(" + Name + ")" +
                    (Desc.empty() ? "" : " /Desc(" + EscapePDFLiteral(Desc) + ")") + "\r\n",
                S, true);
    FAttachedSpecs.push_back(S);
    Names.emplace_back("Untitled Object" + std::to_string(K), S);
  }
  // When no file could be opened, no empty name tree is written.
  if (Names.empty()) return "";
  // A name tree's keys are in lexical order ("Untitled Object10" before "...2").
  std::sort(Names.begin(), Names.end());
  int32_t A = NewObjNo();
  std::string T = "<</Names[";
  for (auto& [Key, S] : Names) T += "(" + Key + ") " + ObjRef(S);
  WriteObject(T + "]>>", A, true);
  FDetinatonPosition = NewObjNo();
  WriteObject("<</EmbeddedFiles " + ObjRef(A) + ">>", FDetinatonPosition, true);
  return " /Names " + ObjRef(FDetinatonPosition);
}

// Answers the stream's object number, or 0 when the file cannot be opened, which the caller takes
// as a sign to skip it.
int32_t TkvCustomPDFEngine::WriteEmbeddedFileStream(const std::string& Folder,
                                                    const std::string& Name) {
  std::ifstream In(std::filesystem::path(Folder) / Name, std::ios::binary);
  if (!In) return 0;
  std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // A failure partway through reading throws instead of answering 0, so a truncated file is not
  // embedded as if complete.
  if (In.bad()) throw Exception("The attached file " + Name + " cannot be read");
  int32_t F = NewObjNo();
  // This is the file's own size, for Params; Length below is the size after encryption, and the
  // two can differ.
  std::string Size = std::to_string(Bytes.size());
  // Only names longer than four characters have an extension here: "a.xml" gives ".xml", while a
  // file named just ".xml" gives none and is typed as octet-stream.
  std::string Ext = Name.size() > 4 ? Name.substr(Name.size() - 4) : "";
  for (char& C : Ext) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  // A slash would end a PDF name, so the one inside the MIME type is written as #2F.
  std::string Subtype =
      Ext == ".xml" ? "/Subtype/text#2Fxml" : "/Subtype/application#2Foctet-stream";
  std::string Data = EncryptObjectStream(Bytes, F);
  WriteObject("/Type /EmbeddedFile" + Subtype + "/Length " + std::to_string(Data.size()) +
                  "/Params <</ModDate (" + FCreationTime + ")/Size " + Size + ">>\r\n",
              F, false);
  Write("stream\r\n");
  Write(Data);
  Write("\r\nendstream\r\nendobj\r\n");
  return F;
}

}  // namespace vellumo::kvexport
