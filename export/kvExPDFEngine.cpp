/*
 * Extends the base PDF engine with a signature, annotations, form fields, page actions, document
 * scripts and custom XMP information. While a page is current, AddAnnotItem and AddFormItem move
 * items into the content band and reserve object numbers; EndPageOutput hands those numbers to the
 * page, and EndDocumentOutput writes the bodies once it is settled which pages exist. The object
 * numbers of the form, metadata and scripts then reach the catalog through GetCatalogEntries.
 * BeginDocumentOutput clears the lists, so items belong between it and the end of their page.
 */
#include <cctype>
#include <ctime>

#include "export/kvPDFEngine.h"
#include "export/kvPDFHelpers.h"
#include "platform/xmltree/kvXMLPaser.h"

namespace vellumo::kvexport {

namespace {

// Gives the folder part when FilePath already ends in Name, compared without regard to ASCII case:
// "/a/b/Report.txt" with "report.TXT" gives "/a/b/", and a bare "x.txt" with the same name gives
// ".". A path ending in anything else is taken as the folder and returned unchanged.
std::string FolderOf(const std::string& FilePath, const std::string& Name) {
  size_t Slash = FilePath.find_last_of('/');
  std::string Last = Slash == std::string::npos ? FilePath : FilePath.substr(Slash + 1);
  auto Lower = [](std::string S) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of 0x80 and above can be as plain char.
    for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return S;
  };
  if (Lower(Last) != Lower(Name)) return FilePath;
  return Slash == std::string::npos ? "." : FilePath.substr(0, Slash + 1);
}

// The custom items' schemas: prefix and namespace, in the order of TkvCustomDocInfoSchema.
const char* const kXmpPrefix[] = {"pdf", "xmp", "dc", "xmpBJ", "xmpRights", "xmpTPg"};
// Runs parallel to kXmpPrefix: one index picks both the prefix and its namespace, so an entry
// added or moved in one table must be added or moved in the other.
const char* const kXmpNamespace[] = {
    "http://ns.adobe.com/pdf/1.3/",        "http://ns.adobe.com/xap/1.0/",
    "http://purl.org/dc/elements/1.1/",    "http://ns.adobe.com/xap/1.0/bj/",
    "http://ns.adobe.com/xap/1.0/rights/", "http://ns.adobe.com/xap/1.0/t/pg/"};

std::string XmlText(const std::string& S) { return kvxml::TXmlTree::Escape(S); }

// An XML name: characters that cannot stand in one become "_".
std::string XmlName(const std::string& S) {
  std::string R;
  // Works byte by byte; bytes from 0x80 up are kept so that UTF-8 sequences stay whole.
  for (unsigned char C : S)
    R += std::isalnum(C) || C == '_' || C == '-' || C == '.' || C >= 0x80 ? char(C) : '_';
  // Digits, "-" and "." may stand inside an XML name but not begin it, so "2nd key" becomes
  // "_2nd_key" and an empty name becomes "_".
  if (R.empty() || std::isdigit(static_cast<unsigned char>(R[0])) || R[0] == '-' || R[0] == '.')
    R = "_" + R;
  return R;
}

}  // namespace

// Builds the border entry from a width and a one-letter PDF style: solid, dashed, beveled, inset
// or underline. Width 2 with style value 1 gives "/BS << /W 2/S /D >>". Style indexes the table
// directly, so its values must stay in the order of the letters and within 0 to 4.
std::string GetBorderStyle(int32_t Width, TkvAnnotBrushStyle Style) {
  static const char* Letters[] = {"S", "D", "B", "I", "U"};
  return "/BS << /W " + std::to_string(Width) + "/S /" + Letters[Style] + " >>";
}

// The base class gets folder and name apart; FolderOf lets a caller pass either the folder or the
// full path of the file.
void TkvExPDFEngine::AttachFile(const std::string& FilePath, const std::string& Name,
                                const std::string& Description) {
  TkvCustomPDFEngine::AttachFile(FolderOf(FilePath, Name), Name, Description);
}

void TkvExPDFEngine::AttachFile(const std::string& FilePath, const std::string& Name) {
  TkvCustomPDFEngine::AttachFile(FolderOf(FilePath, Name), Name);
}

// The state of the previous document is cleared before the signature settings are looked at,
// because the method returns early when signing is off. Zero in one of the three object numbers
// means that the document has no such object.
void TkvExPDFEngine::BeginDocumentOutput() {
  TkvCustomPDFEngine::BeginDocumentOutput();
  FAcroForms = FCstDocInfo = FDocEventJS = 0;
  FEndingDocument = false;
  FAnnotList.clear();
  FPDFFormFields.clear();
  FCstDocInfoList.clear();
  FPageEventActionList.clear();
  FDeferredGoTos.clear();
  DocEventJSAction = TkvDocEventJSAction();
  if (!DigitalSignature.Enabled) return;
  const TkvFieldProperties& P = DigitalSignature.FieldProperties;
  const TkvSignature& S = DigitalSignature.SignatureProperties;
  // The certificate is opened first, so that a file that cannot sign fails the document
  // before anything of it is signed.
  OpenSignatureCertificate();
  TkvSigFieldBounds B = P.FieldBounds;
  if (P.Visible) {
    // A visible field needs an area, so an empty or reversed side is widened to one unit: left 10
    // and right 10 become 10 and 11. An invisible signature keeps its bounds as given.
    if (B.FLRight <= B.FLLeft) B.FLRight = B.FLLeft + 1;
    if (B.FLBotom <= B.FLTop) B.FLBotom = B.FLTop + 1;
  }
  // Works on a copy, so filling in the appearance options and the time leaves the caller's
  // DigitalSignature unchanged. A DateTime of 0 stands for the current time.
  FSignature = S;
  FSignature.SigFieldAppearenceOptions = P.FieldAppearenceOptions;
  if (FSignature.DateTime == 0) FSignature.DateTime = static_cast<int64_t>(std::time(nullptr));
  FSigFieldName = P.FieldName;
  FSignDoc = true;
  // The bounds are in the measurement unit and relative to the content band.
  TkvRect R{B.FLLeft, B.FLTop, B.FLRight, B.FLBotom};
  // The result is not consulted: unlike an annotation or form field, the signature field is kept
  // even when its corner lies outside the band.
  PlaceOnPage(R);
  SetSignatureRect(R, P.PageNumber);
}

// Converts Rect from the measurement unit to engine pixels moved into the content band;
// false when its top-left corner lies outside the band.
bool TkvExPDFEngine::PlaceOnPage(TkvRect& Rect) {
  // FBandRect follows the current band, so the content band is selected just long enough to copy
  // its rectangle and the caller's band is then restored. Rect is changed even when the result is
  // false.
  TkvBandType Noted = FBandType;
  SetBandType(btContent);
  const TkvRect Band = FBandRect;
  SetBandType(Noted);
  Rect = ToNativeRect(Rect);
  Rect.Left += Band.Left;
  Rect.Right += Band.Left;
  Rect.Top += Band.Top;
  Rect.Bottom += Band.Top;
  return Rect.Left >= Band.Left && Rect.Left <= Band.Right && Rect.Top >= Band.Top &&
         Rect.Top <= Band.Bottom;
}

// Turns engine pixels into page units by way of points. With 96 pixels per inch and a page unit of
// 1, X = 96 gives 72.
std::string TkvExPDFEngine::PX(int32_t Page, double X) const {
  return FormatNumber(X * 72.0 / EngineScreenDPI / PageUnit(Page));
}

// PDF measures upwards from the bottom edge while the engine measures downwards from the top,
// hence the subtraction. On a page 792 points high with a page unit of 1, Y = 96 gives 792 - 72 =
// 720.
std::string TkvExPDFEngine::PY(int32_t Page, double Y) const {
  return FormatNumber((PageHeightPt(Page) - Y * 72.0 / EngineScreenDPI) / PageUnit(Page));
}

// Takes ownership; an annotation that comes before the document has started or lies outside the
// content band is dropped silently. The object number is reserved here because the page refers to
// the annotation before EndDocumentOutput writes its body.
void TkvExPDFEngine::AddAnnotItem(std::unique_ptr<TkvPDFAnnot> Annot) {
  if (!Annot || !FIsDocumentStarted) return;
  if (!PlaceOnPage(Annot->Rect)) return;
  Annot->PageNo = FCurrentPage;
  FAnnotList.emplace_back(NewObjNo(), std::move(Annot));
}

void TkvExPDFEngine::AddFormItem(std::unique_ptr<TkvPDFEngineFormField> Field) {
  if (!Field || !FIsDocumentStarted) return;
  if (!PlaceOnPage(Field->Rect)) return;
  Field->PageNo = FCurrentPage;
  FPDFFormFields.emplace_back(NewObjNo(), std::move(Field));
}

// Keyed by the action's own page number, not the current page. A second action for the same page
// replaces the first, and one added after that page's dictionary was built has no effect on it.
void TkvExPDFEngine::AddPageEventAction(std::unique_ptr<TkvPageEventAction> Action) {
  if (!Action || !FIsDocumentStarted) return;
  const int32_t Page = Action->PageNo;
  FPageEventActionList[Page] = std::move(Action);
}

void TkvExPDFEngine::AddCustomDocInfo(std::unique_ptr<TkvPDFCustomDocInfo> Info) {
  if (!Info || !FIsDocumentStarted) return;
  FCstDocInfoList.push_back(std::move(Info));
}

// The references must be on the page before the base class finishes it, so the loops come first.
void TkvExPDFEngine::EndPageOutput() {
  for (auto& [No, A] : FAnnotList)
    if (A->PageNo == FCurrentPage) AddPageAnnot(No);
  for (auto& [No, F] : FPDFFormFields)
    if (F->PageNo == FCurrentPage) AddPageAnnot(No);
  TkvCustomPDFEngine::EndPageOutput();
}

std::string TkvExPDFEngine::GetPageDictionary() {
  std::string D = TkvCustomPDFEngine::GetPageDictionary();
  auto It = FPageEventActionList.find(FCurrentPage);
  if (It == FPageEventActionList.end()) return D;
  // Only actions that yield a text make an entry; an /AA with none would be empty.
  // PDF/A forbids additional actions on pages.
  if (IsPDFA(PDFVersion)) return D;
  // Either side may be unset or may yield nothing, for instance a go-to whose page is not
  // rendered; both cases give an empty string and leave out that key.
  std::string Open = It->second->OpenAction ? PageActionValue(*It->second->OpenAction) : "";
  std::string Close = It->second->CloseAction ? PageActionValue(*It->second->CloseAction) : "";
  if (Open.empty() && Close.empty()) return D;
  D += "/AA << ";
  if (!Open.empty()) D += "/O " + Open;
  if (!Close.empty()) D += "/C " + Close;
  return D + " >>";
}

// Returns an action as a direct dictionary, a reference, or an empty string for none. When pages
// are written one by one, a go-to from page 1 to page 5 names a page that has no object yet and
// may never come. Such an action gets an object of its own, noted in FDeferredGoTos, and
// EndDocumentOutput writes its body only if page 5 turned up.
std::string TkvExPDFEngine::PageActionValue(const TkvAnnotAction& A) {
  if (A.SubType == aaGoTo && Preferences.ProcessAfterEachPage && !FEndingDocument &&
      A.PageNo >= 1 && PageSelected(A.PageNo) && !PageObjNo(A.PageNo)) {
    const int32_t No = NewObjNo();
    FDeferredGoTos.emplace_back(No, A.PageNo);
    return ObjRef(No);
  }
  const std::string Entries = ActionEntries(A);
  return Entries.empty() ? std::string() : "<<" + Entries + ">>";
}

// Returns the entries without the surrounding brackets, which the callers add. An empty string
// means that the action cannot be expressed, through a missing target or a PDF/A restriction, and
// the callers then leave the action out.
std::string TkvExPDFEngine::ActionEntries(const TkvAnnotAction& A) {
  const bool Archive = IsPDFA(PDFVersion);
  auto Literal = [](const std::string& S) { return "(" + EscapePDFLiteral(S) + ")"; };
  switch (A.SubType) {
    case aaGoTo: {
      // A page still to come gets its object number now; one the finished document does
      // not have, or one left out by PagesToRender (never written), is no target.
      if (A.PageNo < 1 || !PageSelected(A.PageNo)) return "";
      // A page without an object number is refused once the document is ending. It is also refused
      // when pages are written together at the end and the number exceeds the page count, since
      // PageObjRef would otherwise reserve a number that no page fills.
      if (!PageObjNo(A.PageNo) &&
          (FEndingDocument || (!Preferences.ProcessAfterEachPage && A.PageNo > PageCount())))
        return "";
      return "/S /GoTo/D [" + ObjRef(PageObjRef(A.PageNo)) + " /Fit]";
    }
    case aaGoToR:
      if (A.FileName.empty()) return "";
      // Pages of another file are named by a zero-based index, so PageNo 3 is written as 2; zero
      // and negative numbers go to the first page.
      return "/S /GoToR/F " + Literal(A.FileName) + "/D [" +
             std::to_string(A.PageNo > 0 ? A.PageNo - 1 : 0) + " /Fit]";
    case aaURI:
      if (A.URI.empty()) return "";
      return "/S /URI/URI " + Literal(A.URI);
    case aaLaunch:
      if (A.FileName.empty() || Archive) return "";
      return "/S /Launch/F " + Literal(A.FileName);
    case aaJavaScript:
      if (A.JavaScript.empty() || Archive) return "";
      return "/S /JavaScript/JS " + Literal(A.JavaScript);
    case aaNamed: {
      if (A.Name.empty()) return "";
      // These four names are the ones PDF/A permits; other documents may carry any name.
      const bool Standard = A.Name == "NextPage" || A.Name == "PrevPage" || A.Name == "FirstPage" ||
                            A.Name == "LastPage";
      if (Archive && !Standard) return "";
      return "/S /Named/N /" + EscapeName(A.Name);
    }
  }
  return "";
}

void TkvExPDFEngine::EndDocumentOutput() {
  // Every page is written now: a go-to action's page is one of them or none.
  FEndingDocument = true;
  // Go-to actions of pages written before their target: the target now exists or never will.
  for (const auto& [No, Page] : FDeferredGoTos)
    if (const int32_t Target = PageObjNo(Page))
      WriteObject("/S /GoTo/D [" + ObjRef(Target) + " /Fit]\r\n", No, true);
  // Annotations.
  for (auto& [No, A] : FAnnotList) {
    const int32_t P = A->PageNo;
    if (!PageObjNo(P)) continue;  // its page was not written
    const TkvRect& R = A->Rect;
    std::string T = "/Type /Annot/Subtype /" + EscapeName(A->Subtype) + "/Rect [" + PX(P, R.Left) +
                    " " + PY(P, R.Top) + " " + PX(P, R.Right) + " " + PY(P, R.Bottom) + "]";
    if (A->Brush) T += GetBorderStyle(A->Brush->Width, A->Brush->Style);
    if (A->Action) {
      std::string Action = ActionEntries(*A->Action);
      if (!Action.empty()) T += "/A <<" + Action + ">>";
    }
    // Keeps the low ten bits, the positions for which PDF defines annotation flags.
    T += "/F " + std::to_string(A->Preferences & 0x3FF) + "\r\n";
    WriteObject(T, No, true);
  }
  // Form fields, and the form naming them and the signature field of DigitalSignature.
  std::string Fields;
  int32_t Index = 0;
  for (auto& [No, F] : FPDFFormFields) {
    const int32_t P = F->PageNo;
    // The index advances before the page check, so default names follow the position in the list:
    // an unnamed second field is "Signature1" whether or not the first field's page was written.
    const int32_t I = Index++;
    if (!PageObjNo(P)) continue;
    const TkvAcroFieldPreferences Pr = F->Preferences;
    auto Has = [&](TkvAcroFieldPreferencesType T) { return (Pr >> T) & 1; };
    // Flags belongs to the widget and starts at 4, the print flag; FieldFlags belongs to the
    // field. With ThreeFieldPreferences read-only is a field flag, without it a widget flag.
    int32_t Flags = 4, FieldFlags = 0;
    if (WriterOptions.ThreeFieldPreferences) {
      // The field flags of read-only, required and no-export; the widget always prints.
      if (Has(afpReadOnly)) FieldFlags |= 1;
      if (Has(afpRequired)) FieldFlags |= 2;
      if (Has(afpNoExport)) FieldFlags |= 4;
    } else {
      if (Has(afpInvisible)) Flags |= 1;
      if (Has(afpHidden)) Flags |= 2;
      if (Has(afpNoZoom)) Flags |= 8;
      if (Has(afpNoRotate)) Flags |= 16;
      if (Has(afpNoView)) Flags |= 32;
      if (Has(afpReadOnly)) Flags |= 64;
      if (Has(afpLocked)) Flags |= 128;
      if (Has(afpToggleNoView)) Flags |= 256;
    }
    std::u16string Name = F->FieldName;
    if (Name.empty()) {
      std::string D = "Signature" + std::to_string(I);
      Name.assign(D.begin(), D.end());
    }
    // The name is written as big-endian UTF-16 behind a byte order mark, then as hex digits, so
    // that any character survives: "A" becomes FEFF0041.
    std::string T16 = "\xFE\xFF";
    for (char16_t C : Name) {
      T16 += static_cast<char>(C >> 8);
      T16 += static_cast<char>(C & 0xFF);
    }
    const TkvRect& R = F->Rect;
    WriteObject("/Type /Annot /Subtype /Widget /Rect [ " + PX(P, R.Left) + " " + PY(P, R.Top) +
                    " " + PX(P, R.Right) + " " + PY(P, R.Bottom) + " ] /P " + ObjRef(PageObjNo(P)) +
                    "/FT /Sig /Ff " + std::to_string(FieldFlags) + " /MK <</BG [" +
                    ColorToPDFRGBText(F->BackgroundColor) + "] /BC [" +
                    ColorToPDFRGBText(F->BorderColor) + "]>> /T <" + BytesToHexText(T16) + "> /F " +
                    std::to_string(Flags) + "\r\n",
                No, true);
    Fields += ObjRef(No) + " ";
  }
  // The signature field is only referred to here, under the number in FSigObjNumber. Its presence
  // also adds /SigFlags 3, which says that signatures exist and that later changes must be
  // appended.
  if (FSignDoc && FSigObjNumber) Fields += ObjRef(FSigObjNumber) + " ";
  if (!Fields.empty()) {
    FAcroForms = NewObjNo();
    WriteObject(
        "/Fields [" + Fields +
            "]/NeedAppearances false/DA (/Helv 12 Tf 0 g)/DR << /Font "
            "<< /Helv <</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>> "
            ">> >>" +
            std::string(FSignDoc && FSigObjNumber ? "/SigFlags 3" : "") + "\r\n",
        FAcroForms, true);
  }
  // Custom information: a metadata stream of its own that claims no PDF/A part; a PDF/A
  // document carries the items in its one packet instead (GetExtraXmpDescriptions).
  if (!FCstDocInfoList.empty() && !IsPDFA(PDFVersion)) {
    std::string X =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\r\n<x:xmpmeta "
        "xmlns:x='adobe:ns:meta/'>\r\n<rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'\r\nxmlns:iX='http://ns.adobe.com/"
        "iX/1.0/'>\r\n\r\n" +
        CustomXmpDescriptions() + "</rdf:RDF>\r\n</x:xmpmeta>\r\n<?xpacket end='w'?>";
    FCstDocInfo = NewObjNo();
    // Encryption takes the object number, so the number is reserved first, and it comes before the
    // dictionary because /Length must count the stored bytes, not the plain text.
    std::string Data = EncryptObjectStream(X, FCstDocInfo);
    WriteObject(
        "/Type /Metadata\r\n/Subtype /XML\r\n/Length " + std::to_string(Data.size()) + "\r\n",
        FCstDocInfo, false);
    Write("stream\r\n");
    Write(Data);
    Write("\r\nendstream\r\nendobj\r\n");
  }
  // Document scripts (PDF/A forbids them).
  const TkvDocEventJSAction& J = DocEventJSAction;
  if (!IsPDFA(PDFVersion) &&
      !(J.BeforePrint + J.AfterPrint + J.BeforeSave + J.AfterSave + J.BeforeClose).empty()) {
    std::string T;
    auto Add = [&](const char* Key, const std::string& Script) {
      if (!Script.empty())
        T += std::string(Key) + " << /S /JavaScript/JS (" + EscapePDFLiteral(Script) + ") >>\r\n";
    };
    // Keys starting with W run before the event and those starting with D after it; an empty
    // script leaves its key out.
    Add("/WP", J.BeforePrint);
    Add("/DP", J.AfterPrint);
    Add("/WS", J.BeforeSave);
    Add("/DS", J.AfterSave);
    Add("/WC", J.BeforeClose);
    FDocEventJS = NewObjNo();
    WriteObject(T, FDocEventJS, true);
  }
  FEndingDocument = false;
  // The object numbers set above have to be in place before the base class completes the file. The
  // lists are cleared only afterwards, since the XMP methods below still read FCstDocInfoList.
  TkvCustomPDFEngine::EndDocumentOutput();
  FAnnotList.clear();
  FPDFFormFields.clear();
  FCstDocInfoList.clear();
  FPageEventActionList.clear();
  FDeferredGoTos.clear();
}

// One rdf:Description per custom item, its value XML-escaped in UTF-8.
std::string TkvExPDFEngine::CustomXmpDescriptions() const {
  const char* const* Prefix = kXmpPrefix;
  const char* const* Space = kXmpNamespace;
  std::string X;
  for (auto& I : FCstDocInfoList) {
    // A schema value outside the known range falls back to entry 0, the "pdf" prefix;
    // AddXmpExtensionSchemas repeats this rule so that both agree on the namespace.
    const int K = I->Schema >= schAdobePDF && I->Schema <= schPagedText ? I->Schema : 0;
    const char* Pre = Prefix[K];
    std::string N = XmlName(I->Name);
    X += "<rdf:Description rdf:about=''\r\nxmlns:" + std::string(Pre) + "='" + Space[K] +
         "'>\r\n<" + Pre + ":" + N + ">" + XmlText(I->Value) + "</" + Pre + ":" + N +
         ">\r\n</rdf:Description>\r\n\r\n";
  }
  return X;
}

// Empty outside PDF/A, where EndDocumentOutput writes the items as a separate stream; returning
// them here too would store them twice.
std::string TkvExPDFEngine::GetExtraXmpDescriptions() {
  return IsPDFA(PDFVersion) ? CustomXmpDescriptions() : "";
}

// The custom items' properties, one schema per namespace used, each name once.
void TkvExPDFEngine::AddXmpExtensionSchemas(std::vector<TkvXmpExtensionSchema>& Schemas) {
  // The search begins behind the schemas already in the list, so those are never extended with
  // custom properties.
  size_t First = Schemas.size();
  for (auto& I : FCstDocInfoList) {
    const int K = I->Schema >= schAdobePDF && I->Schema <= schPagedText ? I->Schema : 0;
    auto It =
        std::find_if(Schemas.begin() + First, Schemas.end(),
                     [&](const TkvXmpExtensionSchema& S) { return S.Prefix == kXmpPrefix[K]; });
    if (It == Schemas.end()) {
      Schemas.push_back({std::string("Custom document information (") + kXmpPrefix[K] + ")",
                         kXmpNamespace[K],
                         kXmpPrefix[K],
                         {}});
      // push_back may move the vector's storage, so the iterator is taken afresh.
      It = Schemas.end() - 1;
    }
    std::string N = XmlName(I->Name);
    // Names are compared after cleaning, so "My Key" and "My_Key" count as one property.
    if (std::find(It->Properties.begin(), It->Properties.end(), N) == It->Properties.end())
      It->Properties.push_back(N);
  }
}

std::string TkvExPDFEngine::GetCatalogEntries() {
  std::string S = TkvCustomPDFEngine::GetCatalogEntries();
  if (FAcroForms) S += " /AcroForm " + ObjRef(FAcroForms);
  if (FCstDocInfo) S += " /Metadata " + ObjRef(FCstDocInfo);
  if (FDocEventJS) S += " /AA " + ObjRef(FDocEventJS);
  return S;
}

}  // namespace vellumo::kvexport
