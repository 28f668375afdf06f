/*
 * Opens, draws, edits and saves PDF files for the framework by passing the work to one kit
 * document held in FDoc. Both LoadDocument overloads go through Load, which replaces that
 * document; the page, outline, drawing and annotation methods then work on it, and give null,
 * zero, false or an empty result while there is none. Text and icons added to a page become stream
 * objects made by NewStream and are written out by a later save. Saving to a name creates the file
 * and hands it to the stream overload, which runs PrepareSave before the kit writes. The password
 * has to be set before a load, since Load passes it to the new document.
 */
#include "convert/pdf/document/kvmPDFDocumentHandler.h"

#include <filesystem>

#include "convert/core/framework/kvUtils.h"
#include "convert/pdf/document/kvmPDObjects.h"
#include "convert/pdf/render/kvmPDRender.h"
#include "pdf/components/kvPDDocRender.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/text/PDCMap.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/Metafile.h"
#include "platform/rtl/Classes.h"

namespace vellumo::kvconv::kvpdf {

namespace {

// Each call makes a separate handler with its own document and settings, so engines made here
// share no loaded state.
std::unique_ptr<TkvPDFReadingEngine> MakeHandler() {
  return std::make_unique<TkvPDFDocumentHandler>();
}

// The information entries whose strings an encrypted save writes as UTF-16BE.
constexpr const char* kInfoTextKeys[] = {"Author",   "Title",   "Keywords",
                                         "Producer", "Creator", "Subject"};

// The note icon of a new text annotation: a white rounded square under a 60 % opaque
// state, then a yellow speech bubble with a dark outline, 18 x 18 units.
constexpr char kNoteIcon[] =
    "q 1 1 1 rg 0 i 1 w 4 M 1 j 0 J []0 d /GS0 gs 1 0 0 1 9 5.0908 cm 7.74 12.616 m -7.74 "
    "12.616 l -8.274 12.616 -8.707 12.184 -8.707 11.649 c -8.707 -3.831l -8.707 -4.365 -8.274 "
    "-4.798 -7.74 -4.798 c 7.74 -4.798 l 8.274 -4.798 8.707 -4.365 8.707 -3.831 c 8.707 11.649 "
    "l 8.707 12.184 8.274 12.616 7.74 12.616 c h f Q 0 G 1 1 0 rg 0 i 0.60 w 4 M 1 j 0 J []0 d  "
    "1 1 0 rg 0 G 0 i 0.59 w 4 M 1 j 0 J []0 d  1 0 0 1 9 5.0908 cm 0 0 m -0.142 0 -0.28 0.008 "
    "-0.418 0.015 c -2.199 -1.969 -5.555 -2.242 -4.642 -1.42 c -4.024 -0.862 -3.916 0.111 "
    "-3.954 0.916 c -5.658 1.795 -6.772 3.222 -6.772 4.839 c -6.772 7.509 -3.74 9.674 0 9.674 c "
    "3.74 9.674 6.772 7.509 6.772 4.839 c 6.772 2.167 3.74 0 0 0 c 7.74 12.616 m -7.74 12.616 l "
    "-8.274 12.616 -8.707 12.184 -8.707 11.649 c -8.707 -3.831 l -8.707 -4.365 -8.274 -4.798 "
    "-7.74 -4.798 c 7.74 -4.798 l 8.274 -4.798 8.707 -4.365 8.707 -3.831 c 8.707 11.649 l 8.707 "
    "12.184 8.274 12.616 7.74 12.616 c b";

// Returns the base-class pointer, so a new name, number or reference can be passed straight to Add
// or SetKeyValue.
template <class T, class... A>
std::unique_ptr<vellumo::TkvPDBaseObject> Obj(A&&... Args) {
  return std::make_unique<T>(std::forward<A>(Args)...);
}

// Stores each value as a real, even a whole one, and keeps the order given, which matters for
// colours, boxes and matrices.
std::unique_ptr<vellumo::TkvPDArray> Numbers(vellumo::TkvPDDocIntf* Doc,
                                             std::initializer_list<double> Values) {
  auto A = std::make_unique<vellumo::TkvPDArray>(Doc);
  for (double V : Values) A->Add(std::make_unique<vellumo::TkvPDReal>(V));
  return A;
}

}  // namespace

// Hands over the address of the factory, not a handler.
void RegisterPDFReadingEngine() { SetPDFReadingEngine(&MakeHandler); }

// The system's CMap folder is just the starting value; SetCMapPath replaces it.
TkvPDFDocumentHandler::TkvPDFDocumentHandler() : FCMapPath(kvGetCMapFolder()) {}

TkvPDFDocumentHandler::~TkvPDFDocumentHandler() = default;

// The file name, password, encryption flag and permissions keep their values; IsLoaded tells
// whether they belong to an open document. Pages and other objects obtained from the document must
// not be used after this call.
void TkvPDFDocumentHandler::CloseDocument() {
  FDoc.reset();
  FIsLoaded = false;
}

// Read is the step that differs between a file and a stream. It works on a local document, so an
// exception at any point before the final move destroys that document and leaves the handler
// empty.
void TkvPDFDocumentHandler::Load(const std::function<void(TkvPDDocument&)>& Read) {
  // Nothing of an earlier load (catalog, information, pages) outlives it, and nothing of a
  // failed one is kept.
  CloseDocument();
  auto Doc = std::make_unique<TkvPDDocument>();
  Doc->SetPassword(FPassword);
  try {
    // The kit's exceptions for a password, a missing file and a failed open are replaced by the
    // framework's types of the same name, which is what framework callers catch. Other exceptions
    // pass through unchanged.
    Read(*Doc);
  } catch (const vellumo::ExPasswordRequired&) {
    throw kvconv::ExPasswordRequired();
  } catch (const vellumo::ExFileNotFound&) {
    throw kvconv::ExFileNotFound();
  } catch (const vellumo::ExFileOpenError&) {
    throw kvconv::ExFileOpenError();
  }
  // The flag is set anew by each successful load, but FPermissions is filled just for encrypted
  // files. After an encrypted file and then a plain one it still holds the first file's record, so
  // read it together with IsEncrypted.
  FIsEncrypted = Doc->GetIsEncrypted();
  if (FIsEncrypted) {
    // The eight permissions of the file; the passwords and level stay the handler's.
    TkvPDDocument::FlagsToPermissions(TkvPDDocument::PermissionsToFlags(Doc->GetPermission()),
                                      FPermissions);
  }
  // The information dictionary (made when the file has none) names this program.
  if (TkvPDDocInfo* Info = Doc->GetDocInfo()) Info->SetProducer(kProducer);
  // Doc is empty after this move, so everything that reads it has to come before.
  FDoc = std::move(Doc);
  FIsLoaded = true;
}

// The name is recorded before the file is checked, so GetFileName gives the last name tried, even
// when its load failed.
void TkvPDFDocumentHandler::LoadDocument(const std::string& FileName) {
  FFileName = FileName;
  std::error_code Ec;
  // With the error code argument, a path that cannot be examined counts as not a file instead of
  // raising a filesystem exception. A directory is refused here too.
  if (FileName.empty() || !std::filesystem::is_regular_file(FileName, Ec)) {
    // Load is not reached on this path, so the earlier document has to be closed here for a failed
    // load to leave nothing loaded.
    CloseDocument();
    throw kvconv::ExFileNotFound();
  }
  Load([&](TkvPDDocument& D) { D.LoadDocument(FileName); });
}

// FFileName is not touched, so after a load from a stream it still holds the name of an earlier
// file load, if there was one.
void TkvPDFDocumentHandler::LoadDocument(TStream* Stream, bool FreeStream) {
  if (!Stream) {
    CloseDocument();
    throw vellumo::ExInvalidStream();
  }
  Stream->SetPosition(0);
  Load([&](TkvPDDocument& D) { D.LoadDocument(Stream, false, FreeStream); });
}

// Needs a loaded document, which the stream overload of SaveDocument checks first. It changes the
// open document itself, so the new version and information strings stay in place after the save.
void TkvPDFDocumentHandler::PrepareSave() {
  FDoc->SetVersion(vellumo::v17);
  if (TkvPDBaseDoc* B = FDoc->GetBaseDoc(); B && B->GetXRef())
    B->GetXRef()->SetWriteAsStream(false);
  // The strings of an unencrypted file are left in whatever encoding they have.
  if (!FIsEncrypted) return;
  TkvPDDocInfo* Info = FDoc->GetDocInfo();
  TkvPDDictionary* D = Info ? Info->GetInfoDict() : nullptr;
  if (!D) return;
  for (const char* Key : kInfoTextKeys) {
    bool Found = false;
    // Found separates a missing key from an empty string: a missing key is skipped, so the save
    // adds no entry the file did not have, while an empty string is stored again.
    const std::string Bytes = kvStringEntry(D, Key, &Found);
    // A string that is UTF-16 already is written as it is.
    if (!Found || (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFE &&
                   static_cast<uint8_t>(Bytes[1]) == 0xFF))
      continue;
    // A Title of "Abc" is read as the bytes 41 62 63, which do not begin with FE FF, so it is
    // decoded and stored anew, to be written as FE FF 00 41 00 62 00 63.
    kvSetEntry(D, Key, std::make_unique<vellumo::TkvPDString>(kvDecodeTextString(Bytes)));
  }
}

// Does nothing, without an error, when no document is loaded or Stream is null. PrepareSave has to
// run before the kit writes, since it alters what is written.
void TkvPDFDocumentHandler::SaveDocument(TStream* Stream) {
  if (!FIsLoaded || !FDoc || !Stream) return;
  PrepareSave();
  vellumo::TkvPDSaveFlags Flags;
  Flags.Full = true;
  FDoc->SaveDocument(Stream, Flags);
  Stream->SetPosition(0);
}

// An empty name raises even when nothing is loaded; a missing document then returns quietly.
void TkvPDFDocumentHandler::SaveDocument(const std::string& FileName) {
  if (FileName.empty()) throw vellumo::ExInvalidFileName();
  if (!FIsLoaded || !FDoc) return;
  std::unique_ptr<TFileStream> F;
  try {
    // Creating a file empties one that already has this name, so it happens after both checks have
    // passed.
    F = std::make_unique<TFileStream>(FileName, fmCreate);
  } catch (const Exception& E) {
    throw kvconv::ExFileCreateError("Error occured when creating the File" + E.Message());
  }
  try {
    SaveDocument(F.get());
  } catch (...) {
    // The file is closed first because Windows does not normally delete a file that is still open.
    // The error code keeps a failed removal from replacing the exception that is rethrown below.
    F.reset();
    std::error_code Ec;
    std::filesystem::remove(FileName, Ec);
    throw;
  }
}

// The range check that the other page methods rely on before they use FDoc. With 5 pages, 1 to 5
// are accepted and 0 and 6 give nullptr.
TkvPDPage* TkvPDFDocumentHandler::GetPage(int32_t Index) {
  if (!FDoc || Index < 1 || Index > FDoc->PageCount()) return nullptr;
  return FDoc->GetPage(Index);
}

int32_t TkvPDFDocumentHandler::GetPageCount() { return FDoc ? FDoc->PageCount() : 0; }

TkvPDFBookmark* TkvPDFDocumentHandler::GetBookmarkRoot() {
  return FDoc ? FDoc->GetBookmarkRoot() : nullptr;
}

// Tries three sources in turn: the item's own destination, the destination of its go-to action,
// then the name that action holds. Positioned becomes true just for the first; with the other two
// the caller gets a page number and LeftPt and TopPt are left as they were. When the result is
// false, PageNumber is unchanged too.
bool TkvPDFDocumentHandler::GetOutlineTarget(TkvPDFBookmark* B, int32_t& PageNumber,
                                             bool& Positioned, double& LeftPt, double& TopPt) {
  Positioned = false;
  if (!B || !FDoc) return false;
  // A destination that leads to no page does not end the search; the item's action is tried next.
  if (TkvPDDestination* D = B->GetDestination(); D && D->GetPage()) {
    PageNumber = D->GetPage()->GetPageNum();
    Positioned = true;
    LeftPt = D->GetRect().GetLeft();
    TopPt = D->GetRect().GetTop();
    return true;
  }
  // The cast gives null both for an item without an action and for an action of another kind, and
  // neither has a target page here.
  auto* Go = dynamic_cast<vellumo::TkvPDGoToAction*>(B->GetAction());
  if (!Go) return false;
  if (TkvPDDestination* D = Go->GetDestination(); D && D->GetPage()) {
    PageNumber = D->GetPage()->GetPageNum();
    return true;
  }
  // A go-to action that names its destination: resolved as the outline items' own names
  // are, through the catalog's named destinations.
  TkvPDDictionary* A = Go->Dict();
  TkvPDBaseObject* Name = A ? A->LookUp("D") : nullptr;
  TkvPDCatalog* C = GetCatalog();
  if (!Name || !C || (!Name->IsName() && !Name->IsString())) return false;
  // The PDF format allows a destination to be named by a name object or by a string; both are
  // reduced to the same key and compared with one list.
  const std::string Key =
      Name->IsName() ? static_cast<vellumo::TkvPDName*>(Name)->GetValue() : kvStringEntry(A, "D");
  for (const auto& ND : C->GetNamedDestinations()) {
    // The first entry with this name decides: if it holds no array or leads to no page the answer
    // is false, and later entries are not tried.
    if (ND.Name != Key) continue;
    TkvPDBaseObject* Arr = ND.Dest;
    // A named destination is either the array itself or a dictionary with the array under D.
    if (Arr && Arr->IsDict()) Arr = static_cast<TkvPDDictionary*>(Arr)->LookUp("D");
    if (!Arr || !Arr->IsArray()) return false;
    // A temporary object that turns the array into a page; the page number is copied out before it
    // goes away.
    TkvPDDestination D(FDoc->GetBaseDoc(), C->GetPageTree(), nullptr, Arr);
    if (!D.GetPage()) return false;
    PageNumber = D.GetPage()->GetPageNum();
    return true;
  }
  return false;
}

// The unit is read at each call, so SetMeasurementUnit takes effect without a new load. A missing
// page gives a default record.
TkvPageSize TkvPDFDocumentHandler::GetPageSize(int32_t Index) {
  TkvPDPage* P = GetPage(Index);
  if (!P) return {};
  const vellumo::TkvPageSize S = P->GetPageSize();
  // The record is filled by position, height first and width second, so the order of these two
  // values matters.
  return TkvPageSize{ConvertFromPoints(FMeasurementUnit, S.Height),
                     ConvertFromPoints(FMeasurementUnit, S.Width)};
}

// A missing page gives 0, the same as a page that is not turned.
int32_t TkvPDFDocumentHandler::GetPageRotate(int32_t Index) {
  TkvPDPage* P = GetPage(Index);
  return P ? P->GetRotate() : 0;
}

namespace {
// How the framework draws a page: anti-aliased, with the annotations that print, fonts
// without a program found through the installed-font map.
TkvRenderOptions DrawOptions() {
  // FontList points at the map shared by the whole process, so the returned options stay usable
  // after this function ends.
  TkvRenderOptions O;
  O.AntiAlias = true;
  O.RenderAnnots = true;
  O.FontList = &GetInstalledFontMap();
  return O;
}
}  // namespace

// A page number out of range is refused before the kit is called, which leaves Metafile untouched.
bool TkvPDFDocumentHandler::RenderPage(int32_t Index, double hDPI, double vDPI,
                                       TMetafile& Metafile) {
  if (!GetPage(Index)) return false;
  return kvRenderPageToMetafile(*FDoc, Index, hDPI, vDPI, Metafile, true, DrawOptions());
}

bool TkvPDFDocumentHandler::GetPagePixelSize(int32_t Index, double hDPI, double vDPI,
                                             int32_t& Width, int32_t& Height) {
  // Cleared first, so a page that does not exist reports 0 x 0 instead of the caller's old values.
  Width = Height = 0;
  if (!GetPage(Index)) return false;
  return kvPagePixelSize(*FDoc, Index, hDPI, vDPI, 0, Width, Height);
}

bool TkvPDFDocumentHandler::RenderPageToBitmap(int32_t Index, double hDPI, double vDPI,
                                               TBitmap& Bitmap) {
  if (!GetPage(Index)) return false;
  int32_t W = 0, H = 0;
  // The kit's size call fills W and H, so it has to stand before the comparisons. A 612 x 792
  // point page at 96 dpi is 816 x 1056 pixels: a 32-bit bitmap of exactly that size is reused, and
  // one of 816 x 1000 goes to the call at the end.
  if (Bitmap.GetPixelFormat() == pf32bit && Bitmap.GetWidth() > 0 &&
      kvPagePixelSize(*FDoc, Index, hDPI, vDPI, 0, W, H) && Bitmap.GetWidth() == W &&
      Bitmap.GetHeight() == H) {
    // A bitmap of the page's size is drawn over as it is: the device paints the page white
    // before anything else, so its pixels need not be made again.
    TGPGraphics G(Bitmap);
    return kvRenderPageToGraphics(*FDoc, Index, hDPI, vDPI, G, DrawOptions());
  }
  return kvRenderPageToBitmap(*FDoc, Index, hDPI, vDPI, Bitmap, DrawOptions());
}

// Needs a loaded document and a dictionary that is not null. Data is copied, and the document owns
// the new object; the returned pointer is for making references to it.
TkvPDStream* TkvPDFDocumentHandler::NewStream(const std::string& Data,
                                              std::unique_ptr<TkvPDDictionary> Dict) {
  // The length counts bytes, line ends included: "q Q" followed by a carriage return and a line
  // feed gives 5. The data must fit a 32-bit signed count.
  Dict->SetKeyValue("Length", Obj<vellumo::TkvPDInteger>(static_cast<int32_t>(Data.size())));
  auto* M = new TMemoryStream(std::vector<uint8_t>(Data.begin(), Data.end()));
  // The generation is 0, and InsertTextAnnot relies on that when it writes its reference to the
  // icon.
  auto S = std::make_unique<TkvPDStream>(new vellumo::TkvMemoryStream(M, 0, 0, false, true),
                                         std::move(Dict), FDoc->NewObjectNumber(), 0);
  S->SetIsChanged(true);
  // Taken before the move below, which leaves S empty.
  TkvPDStream* R = S.get();
  FDoc->AddToCollection(std::move(S));
  return R;
}

// A page's content streams run in array order as one program, so the new one paints over the
// earlier content and starts in whatever graphics state that content leaves.
TkvPDStream* TkvPDFDocumentHandler::AddNewContentStream(int32_t PageIndex,
                                                        const std::string& AStr) {
  TkvPDPage* P = GetPage(PageIndex);
  TkvPDDictionary* D = P ? P->GetDict() : nullptr;
  if (!D) return nullptr;
  // The line end separates the last operator from a stream that may be appended later.
  TkvPDStream* S = NewStream(AStr + "\r\n", std::make_unique<TkvPDDictionary>(FDoc->GetBaseDoc()));
  auto Ref = [](const vellumo::TkvPDBaseObject* O) {
    return std::make_unique<vellumo::TkvPDIndirectRef>(O->GetObjNumber(), O->GetGenNumber());
  };
  TkvPDBaseObject* Old = D->LookUp("Contents");
  if (Old && Old->IsArray()) {
    static_cast<TkvPDArray*>(Old)->Add(Ref(S));
    // The array can be an object of its own, apart from the page dictionary, so both are marked as
    // changed.
    Old->SetIsChanged(true);
  } else {
    auto A = std::make_unique<TkvPDArray>(FDoc->GetBaseDoc());
    // A single stream (by reference) stays first.
    if (Old && Old->IsIndirectRef()) A->Add(Ref(Old));
    // A page whose Contents was stream 12 now has [12 0 R 40 0 R] if the new stream is object 40;
    // a page without Contents gets an array of one.
    A->Add(Ref(S));
    D->SetKeyValue("Contents", std::move(A));
  }
  D->SetIsChanged(true);
  P->FreeResources();
  return S;
}

// The colour, and the appearance or reply link, are set on the dictionary of the page's new
// annotation, not on AAnnot. If that annotation has no dictionary it is returned as it is.
TkvPDAnnot* TkvPDFDocumentHandler::InsertTextAnnot(int32_t PageIndex, TkvPDTextAnnot& AAnnot,
                                                   TkvPDAnnot* InReplyTo) {
  TkvPDPage* P = GetPage(PageIndex);
  if (!P) return nullptr;
  TkvPDAnnot* A = P->InsertAnnotation(AAnnot);
  TkvPDDictionary* D = A ? A->GetDict() : nullptr;
  if (!D) return A;
  vellumo::TkvPDDocIntf* Doc = FDoc->GetBaseDoc();
  D->SetKeyValue("C", Numbers(Doc, {1, 1, 0}));
  // An InReplyTo without a dictionary counts as no reply, and the note then gets the icon.
  if (InReplyTo && InReplyTo->GetDict()) {
    D->Remove("AP");
    const TkvPDDictionary* T = InReplyTo->GetDict();
    D->SetKeyValue("IRT", Obj<vellumo::TkvPDIndirectRef>(T->GetObjNumber(), 0u));
  } else {
    auto GS = std::make_unique<TkvPDDictionary>(Doc);
    GS->Add("Type", Obj<vellumo::TkvPDName>("ExtGState"));
    GS->Add("AIS", Obj<vellumo::TkvPDBoolean>(false));
    GS->Add("BM", Obj<vellumo::TkvPDName>("Normal"));
    GS->Add("CA", Obj<vellumo::TkvPDReal>(0.6));
    auto States = std::make_unique<TkvPDDictionary>(Doc);
    // The name has to match the "/GS0 gs" operator in kNoteIcon, or the icon's graphics state
    // would not be found.
    States->Add("GS0", std::move(GS));
    auto Res = std::make_unique<TkvPDDictionary>(Doc);
    Res->Add("ExtGState", std::move(States));
    auto SD = std::make_unique<TkvPDDictionary>(Doc);
    SD->Add("Type", Obj<vellumo::TkvPDName>("XObject"));
    SD->Add("Subtype", Obj<vellumo::TkvPDName>("Form"));
    SD->Add("Resources", std::move(Res));
    // The icon's outline spans -8.707 to 8.707 across and -4.798 to 12.616 up. Moved by 9 and
    // 5.0908 it covers 0.293 to 17.707 and 0.2928 to 17.7068, just inside this box, which clips
    // the form.
    SD->Add("BBox", Numbers(Doc, {0, 0, 18, 18}));
    SD->Add("Matrix", Numbers(Doc, {1, 0, 0, 1, 0, 0}));
    TkvPDStream* Icon = NewStream(kNoteIcon, std::move(SD));
    auto AP = std::make_unique<TkvPDDictionary>(Doc);
    // N is the normal appearance, the one shown while the pointer is not acting on the note.
    AP->Add("N", Obj<vellumo::TkvPDIndirectRef>(Icon->GetObjNumber(), 0u));
    D->SetKeyValue("AP", std::move(AP));
  }
  D->SetIsChanged(true);
  return A;
}

TkvPDAnnot* TkvPDFDocumentHandler::InsertAnnotation(int32_t PageIndex, TkvPDAnnot& AAnnot,
                                                    TkvPDAnnot* InReplyTo) {
  // The pointer form of the cast gives null for another kind of annotation, where a reference cast
  // would throw.
  auto* Text = dynamic_cast<TkvPDTextAnnot*>(&AAnnot);
  return Text ? InsertTextAnnot(PageIndex, *Text, InReplyTo) : nullptr;
}

void TkvPDFDocumentHandler::SetFieldValue(TkvPDFormField& Field, const std::u16string& Value) {
  Field.SetValue(Value);
  if (!Field.GetNeedAppearances()) Field.SetNeedAppearances(true);
  if (TkvPDCatalog* C = GetCatalog()) C->RemoveXFA();
}

// A document without a form, or no document at all, gives an empty list.
std::vector<TkvPDFormField*> TkvPDFDocumentHandler::GetAllFormFields() {
  TkvPDCatalog* C = GetCatalog();
  vellumo::TkvPDAcroForm* F = C ? C->GetForm() : nullptr;
  return F ? F->GetFormFields() : std::vector<TkvPDFormField*>();
}

// DrawOptions is not used here: the caller decides about cropping, printing and annotations
// itself.
bool TkvPDFDocumentHandler::DisplayPage(int32_t Index, TkvPDExportDevice* Device, double hDPI,
                                        double vDPI, int32_t Rotate, bool UseMediaBox, bool Crop,
                                        bool Printing, bool RenderAnnots) {
  if (!GetPage(Index) || !Device) return false;
  return FDoc->DisplayPage(Device, Index, hDPI, vDPI, Rotate, UseMediaBox, Crop, Printing,
                           RenderAnnots);
}

// The kit's map, built once for the process: a program that draws pages through both the
// kit and the framework keeps one copy.
const TkvFontNameMap& GetInstalledFontMap() { return GetSystemFontList(); }

// The result is a copy and has at least one name in it.
std::vector<std::string> TkvPDFDocumentHandler::GetFonts() const {
  if (!FFontList.empty()) return FFontList;
  return {"Arial"};
}

uint32_t TkvPDFDocumentHandler::GetLastObjectNumber() {
  return FDoc ? FDoc->GetLastObjectNumber() : 0;
}

void TkvPDFDocumentHandler::SetLastObjectNumber(uint32_t Value) {
  if (FDoc) FDoc->SetLastObjectNumber(Value);
}

// Null before a load, after a failed one and after CloseDocument, as with the catalog and
// information below, so callers have to test the result.
TkvPDBaseDoc* TkvPDFDocumentHandler::GetBaseDoc() const {
  return FDoc ? FDoc->GetBaseDoc() : nullptr;
}

TkvPDCatalog* TkvPDFDocumentHandler::GetCatalog() const {
  return FDoc ? FDoc->GetCatalog() : nullptr;
}

TkvPDDocInfo* TkvPDFDocumentHandler::GetDocInfo() const {
  return FDoc ? FDoc->GetDocInfo() : nullptr;
}

}  // namespace vellumo::kvconv::kvpdf
