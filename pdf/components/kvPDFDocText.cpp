// Text extraction and the XMP properties of the document component.
#include <algorithm>
#include <cctype>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/kvXMPDocInfo.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/text/PDTextExportDev.h"
#include "platform/fonts/Fonts.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

const char* const kRDFNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char* const kIXNamespace = "http://ns.adobe.com/iX/1.0/";

// Both pointers refer to string literals, so the struct can be returned by value. Prefix carries
// no colon; AddCustomPDFInfo adds it when it builds and searches for names.
struct TSchemaInfo {
  const char* Prefix;
  const char* Namespace;
};

TSchemaInfo SchemaInfo(TkvCustomInfoSchema S) {
  switch (S) {
    case scAdobePDF:
      return {"pdf", "http://ns.adobe.com/pdf/1.3/"};
    case scBasic:
      return {"xmp", "http://ns.adobe.com/xap/1.0/"};
    case scDublinCore:
      return {"dc", "http://purl.org/dc/elements/1.1/"};
    case scJobTicket:
      return {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"};
    case scRightsManagement:
      return {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"};
    case scPagedText:
      return {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"};
  }
  // Reached only by a value that is none of the enumerators, which is then treated as scAdobePDF.
  return {"pdf", "http://ns.adobe.com/pdf/1.3/"};
}

// The start tag of rdf:RDF ends with the xmlns:iX declaration because AddCustomPDFInfo searches
// for exactly that text, single quotes and closing bracket included, to find where the first
// description goes. Change the two together.
std::string MinimalPacket() {
  const std::string E = "\r\n";
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>" + E +
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + E + "<rdf:RDF xmlns:rdf='" + kRDFNamespace + "'" +
         E + "xmlns:iX='" + kIXNamespace + "'>" + E + "</rdf:RDF>" + E + "</x:xmpmeta>" + E +
         "<?xpacket end='w'?>" + E;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& kvScreenFontMap() {
  // The static is filled on the first call, so fonts installed later in the run do not appear. A
  // family "Times New Roman" gives the pair "TimesNewRoman", "Times New Roman".
  static const std::vector<std::pair<std::string, std::string>> Map = [] {
    std::vector<std::pair<std::string, std::string>> M;
    for (const std::string& Name : InstalledFontFamilies()) {
      std::string Key = Name;
      Key.erase(std::remove(Key.begin(), Key.end(), ' '), Key.end());
      M.emplace_back(std::move(Key), Name);
    }
    return M;
  }();
  return Map;
}

void TkvExPDFDocument::ExtractPageInto(int32_t PageNo, bool WysiwygSpacing, bool TrimSpaces,
                                       TkvWideStringList& Lines) {
  // What the page read from the file is given back once it is done: memory
  // follows the largest page, not the document.
  TkvPDPageRead Pass(*FPDDoc, PageNo);
  TkvTextExport Dev(&Lines, WysiwygSpacing);
  Dev.SetTrimSpaces(TrimSpaces);
  Dev.SetFontList(ScreenFontMap());
  // At 72 by 72 dpi one device unit equals one PDF point. The device writes into Lines while the
  // page is played, so Lines, Dev and Pass must all outlive this call.
  kvDisplayPage(*FPDDoc, PageNo, &Dev, 72, 72);
}

std::unique_ptr<TkvWideStringList> TkvExPDFDocument::ExtractTextFromPage(int32_t PageNo,
                                                                         bool WysiwygSpacing) {
  if (!FIsLoaded || !FPDDoc) return nullptr;
  auto Lines = std::make_unique<TkvWideStringList>();
  ExtractPageInto(PageNo, WysiwygSpacing, false, *Lines);
  return Lines;
}

std::unique_ptr<TkvWideStringList> TkvExPDFDocument::ExtractText(const std::string& FromPages,
                                                                 bool WysiwygSpacing,
                                                                 bool PageBreak) {
  if (!FIsLoaded || !FPDDoc) return nullptr;
  TkvPageNumbers Pages;
  ParsePageRange(FromPages, GetPageCount(), Pages);
  auto Result = std::make_unique<TkvWideStringList>();
  for (int32_t P : Pages) {
    // The page's lines move over with their line objects (plain mode keeps them).
    TkvWideStringList Page(false);
    ExtractPageInto(P, WysiwygSpacing, false, Page);
    for (int32_t I = 0; I < Page.GetCount(); ++I) Result->AddObject(Page.Get(I), Page.GetObject(I));
    // The last page gets its form feed too, so a three-page range yields three of them.
    if (PageBreak) Result->Add(std::u16string(1, u'\f'));
  }
  return Result;
}

std::unique_ptr<TkvWideStringList> TkvExPDFDocument::ExtractText(int32_t FromPage, int32_t ToPage,
                                                                 bool WysiwygSpacing,
                                                                 bool PageBreak) {
  if (!FIsLoaded || !FPDDoc) return nullptr;
  // Goes through the range text, so pages 2 and 5 become "2-5" and follow the same parsing as a
  // typed range.
  return ExtractText(std::to_string(FromPage) + "-" + std::to_string(ToPage), WysiwygSpacing,
                     PageBreak);
}

std::unique_ptr<TkvWideStringList> TkvExPDFDocument::ExtractText(const std::string& APageRange,
                                                                 bool PageBreak) {
  // This short form keeps the layout spacing; callers who want plain lines must use the form with
  // WysiwygSpacing.
  return ExtractText(APageRange, true, PageBreak);
}

void TkvExPDFDocument::SaveAsText(const std::string& FileName, const std::string& APageRange,
                                  bool PageBreak, bool ATrimSpaces) {
  TkvPageNumbers Pages;
  // Parsed before the file is created, so a range that raises here leaves an existing file of that
  // name untouched. Without a document the page count given is 0.
  ParsePageRange(APageRange, FIsLoaded ? GetPageCount() : 0, Pages);
  // The file holds every page done so far: each page's lines are added as soon as they
  // are made, so a long document is written once, not once per page.
  TFileStream Out(FileName, fmCreate);
  for (int32_t P : Pages) {
    if (!FIsLoaded || !FPDDoc) break;
    TkvWideStringList Lines;
    // The heading goes in before extraction so that it precedes the page's text. Lines is new for
    // each page, which keeps a page already written from being written again.
    if (PageBreak) Lines.Add(u"Page " + AnsiToWide(std::to_string(P)));
    ExtractPageInto(P, true, ATrimSpaces, Lines);
    Lines.SaveToStream(Out);
  }
}

namespace {

// A property name as an XML name: letters, digits, "_", "-" and "." (and any byte of a
// UTF-8 sequence); anything else becomes "_", as does a first character that cannot start
// a name.
std::string XmlName(const std::string& N) {
  std::string R;
  for (char C : N) {
    // The character functions need a value in the unsigned char range; a plain char may be
    // negative for UTF-8 bytes.
    const unsigned char U = static_cast<unsigned char>(C);
    R += (std::isalnum(U) || U >= 0x80 || C == '_' || C == '-' || C == '.') ? C : '_';
  }
  // An empty name becomes "_", and "2nd Key" has by now become "2nd_Key" and ends as "_2nd_Key".
  if (R.empty() || std::isdigit(static_cast<unsigned char>(R[0])) || R[0] == '-' || R[0] == '.')
    R.insert(R.begin(), '_');
  return R;
}

}  // namespace

// Edits the packet as text in one of three ways: a new element beside an existing one of the same
// prefix, a new attribute beside an existing one, or a whole new rdf:Description. The name is
// turned into an XML name and the value is escaped first, so callers pass both raw. Without a
// loaded document the final SetXMLMetadata drops the result.
void TkvExPDFDocument::AddCustomPDFInfo(const TkvCustomPDFInfo& Info) {
  std::string S = GetXMLMetaData();
  if (S.empty()) S = MinimalPacket();
  const TSchemaInfo Sc = SchemaInfo(Info.GetSchema());
  const std::string P = Sc.Prefix;
  const std::string Name = XmlName(Info.GetName()), Value = kvXmlEscaped(Info.GetValue());
  // With scAdobePDF, name "My Key" and value "a" this is <pdf:My_Key>a</pdf:My_Key>.
  const std::string Element = "<" + P + ":" + Name + ">" + Value + "</" + P + ":" + Name + ">";
  const size_t AtElement = S.find("<" + P + ":");
  // Looked for only when no element has the prefix. A declaration such as xmlns:pdf='...' does not
  // match, since there the prefix is followed by "=" and not by a colon.
  const size_t AtAttribute = AtElement == std::string::npos ? S.find(P + ":") : std::string::npos;
  if (AtElement != std::string::npos) {
    S.insert(AtElement, Element + "\r\n");
  } else if (AtAttribute != std::string::npos) {
    // Placed before the attribute found, with a trailing space to separate them: pdf:Producer='X'
    // becomes pdf:My_Key='a' pdf:Producer='X'.
    S.insert(AtAttribute, P + ":" + Name + "='" + Value + "' ");
  } else {
    const size_t IX = S.find(std::string("xmlns:iX='") + kIXNamespace + "'>");
    // Starting at the iX declaration makes this the bracket that closes the rdf:RDF start tag, so
    // the description lands inside that element. It declares its own prefix, as the packet has not
    // used it so far.
    size_t Close = S.find('>', IX == std::string::npos ? 0 : IX);
    const std::string Description = "\r\n\r\n<rdf:Description about=''\r\nxmlns:" + P + "='" +
                                    Sc.Namespace + "'>\r\n" + Element + "\r\n" +
                                    "</rdf:Description>\r\n";
    if (Close == std::string::npos)
      S += Description;
    else
      S.insert(Close + 1, Description);
  }
  // Must follow the insertion, because the bytes attribute is computed from the final size. The 7
  // added below is the length of the search text, and the quotes around the number stay in place.
  const size_t Bytes = S.find("bytes='");
  if (Bytes != std::string::npos) {
    const size_t From = Bytes + 7;
    const size_t To = S.find('\'', From);
    if (To != std::string::npos) {
      // The length of the packet as written, its own digits included.
      const size_t Rest = S.size() - (To - From);
      std::string Digits = std::to_string(Rest + 1);
      // The number counts its own digits, so it is recomputed until it agrees with itself. With
      // Rest 98 it goes from 99 to 100 (98 + 2), then to 101 (98 + 3), where it stays. The loop
      // ends because the digit count can only grow until it settles.
      while (std::to_string(Rest + Digits.size()) != Digits)
        Digits = std::to_string(Rest + Digits.size());
      S.replace(From, To - From, Digits);
    }
  }
  SetXMLMetadata(S);
}

void TkvExPDFDocument::SetXMLMetadata(const std::string& AXMLMetaData) {
  if (!FIsLoaded || !FPDDoc) return;
  FPDDoc->SetXMPMetadata(AXMLMetaData);
}

}  // namespace vellumo
