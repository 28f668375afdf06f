/*
 * Ties a loaded PDF together: the stream it is read from, the base document that holds its
 * objects, and the catalog through which pages, bookmarks and settings are reached. The
 * LoadDocument overloads and NewDocument end in the one that takes a raw stream, which discards
 * the former state, parses, and then builds the catalog. Most calls do nothing, or return an empty
 * result, while no catalog or base document exists. Page copying goes through an importer kept
 * from call to call, and a load serial tells it and the cached document info which load they
 * belong to. Saving passes pending encryption and options to the base document before the writer
 * runs.
 */
#include "pdf/core/document/PDDocument.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/core/document/PDPageLabels.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/document/PDResource.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDReader.h"
#include "pdf/core/security/kvEncrypt.h"
#include "pdf/core/sign/PDSignatureField.h"
#include "pdf/core/sign/PDSigning.h"
#include "pdf/core/syntax/PDWriter.h"
#include "pdf/core/syntax/PDXRef.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/page/PDPageImport.h"

namespace vellumo {

namespace {

// How many bytes from the start of the file ReadVersion searches for the header.
constexpr int64_t kVersionWindow = 1024;

// Builds a complete one-page PDF as text. The page has no MediaBox; NewDocument sets one after
// loading.
std::string BuildBlankTemplate() {
  const std::string Producer = "/Producer (" + std::string(50, ' ') + ")";
  const char* const Lines[] = {"%PDF-1.4",
                               "%\xE2\xE3\xCF\xD3",
                               "",
                               "1 0 obj",
                               "<<",
                               "/Type /Catalog",
                               "/Pages 3 0 R",
                               ">>",
                               "endobj",
                               "",
                               "2 0 obj",
                               "<<",
                               nullptr,  // the Producer line
                               ">>",
                               "endobj",
                               "",
                               "3 0 obj",
                               "<<",
                               "/Type /Pages",
                               "/Count 1",
                               "/Kids [ 4 0 R ]",
                               ">>",
                               "endobj",
                               "",
                               "4 0 obj",
                               "<<",
                               "/Contents [ 5 0 R ]",
                               "                         ",
                               "/Type /Page",
                               "/Parent 3 0 R",
                               ">>",
                               "endobj",
                               "",
                               "5 0 obj",
                               "<<",
                               "/Length 3",
                               ">>",
                               "stream",
                               "",
                               "",
                               "endstream",
                               "endobj"};
  // The cross-reference rows and startxref are taken from where the objects
  // and the table really are, so that an update appended to a saved blank
  // document chains to a sound section.
  std::string T;
  std::vector<size_t> Offsets;
  for (const char* L : Lines) {
    const std::string Line = L ? L : Producer;
    // A line ending in " 0 obj" starts an object, and T.size() is its offset because the line
    // hasn't been appended yet. The objects must stand in number order, as the table rows are
    // written in the order the offsets were found.
    if (Line.size() > 6 && Line.compare(Line.size() - 6, 6, " 0 obj") == 0)
      Offsets.push_back(T.size());
    T += Line;
    T += "\r\n";
  }
  const size_t XRef = T.size();
  // One more than the objects found, for the free entry 0 that heads the table: five objects give
  // 6, the same value as /Size below.
  T += "xref\r\n0 " + std::to_string(Offsets.size() + 1) + "\r\n0000000000 65535 f\r\n";
  for (size_t Offset : Offsets) {
    char Row[21];
    // Ten digits, a space, five digits, a space and the letter make 18 characters; with the CR LF
    // added below the row has the 20 bytes that a cross-reference table requires.
    std::snprintf(Row, sizeof Row, "%010zu 00000 n", Offset);
    T += Row;
    T += "\r\n";
  }
  T += "trailer\r\n<<\r\n/Size " + std::to_string(Offsets.size() + 1) +
       "\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n>>\r\nstartxref\r\n" + std::to_string(XRef) + "\r\n%%EOF";
  return T;
}

// The permissions that a permission value grants, as the security handler
// reads them back: revision 2 (40-bit keys) only knows the lower four bits
// and grants the others.
TkvUserPermissions PermissionsOfP(int32_t P, bool Revision2) {
  // Starts with everything granted and takes away what a cleared bit denies. For P = -8 the bit
  // 0x4 is clear and the higher ones are set, so printing alone is excluded.
  TkvUserPermissions R = TkvUserPermissions::All();
  const auto U = static_cast<uint32_t>(P);
  if (!(U & 0x4)) R.Exclude(AllowPrint);
  if (!(U & 0x8)) R.Exclude(AllowModify);
  if (!(U & 0x10)) R.Exclude(AllowCopy);
  if (!(U & 0x20)) R.Exclude(AllowAnnotation);
  if (!Revision2) {
    if (!(U & 0x100)) R.Exclude(AllowFormFill);
    if (!(U & 0x200)) R.Exclude(AllowAccessibility);
    if (!(U & 0x400)) R.Exclude(AllowDocAssembly);
    if (!(U & 0x800)) R.Exclude(AllowHighResPrint);
  }
  return R;
}

}  // namespace

// Built on the first call and then shared, so the reference stays valid for later calls.
const std::string& TkvPDDocument::BlankTemplate() {
  static const std::string T = BuildBlankTemplate();
  return T;
}

std::string TkvPDDocument::VersionHeader(TkvPDVersion Version) {
  if (Version == v20) return "%PDF-2.0\r\n";
  // The enum value is the minor version, so 4 gives "%PDF-1.4"; values above 7 are capped to keep
  // the header at one digit.
  return std::string("%PDF-1.") + static_cast<char>('0' + std::min<int>(Version, 7)) + "\r\n";
}

namespace {
// Shared by the documents of the process, so that no two loads have the same serial, even in
// different documents. Atomic, because documents may be loaded on different threads.
std::atomic<uint64_t> GLoadSerial{0};
}  // namespace

TkvPDDocument::TkvPDDocument() { kvRegisterSignatureFieldMaker(); }

TkvPDDocument::~TkvPDDocument() { CloseDocument(); }

// Takes the document apart from the outside in: what points into the catalog or the base document
// goes before them, and the streams go last, since the base document was loaded from them.
// Resetting FFileStream gives up this document's share of the file; another document that holds it
// through HoldSourceFile keeps it open.
void TkvPDDocument::CloseDocument() {
  // The signature lists point into the catalog's form.
  FSignatures.reset();
  FSignatureFields.reset();
  FCatalog.reset();
  FImporter.reset();
  FBaseDoc.reset();
  FSourceFiles.clear();
  if (FFreeStream) FFileStream.reset();
  FFileStream.reset();
  FStream = nullptr;
  FBlankStream.reset();
}

void TkvPDDocument::LoadDocument(const std::string& FileName, bool DoRepair) {
  // The old document goes before the new file is looked at, so a failed call leaves no document
  // open.
  FCatalog.reset();
  FBaseDoc.reset();
  FFileStream.reset();
  std::error_code Ec;
  // The error_code form doesn't throw, so a path that can't be examined is reported as not found
  // too.
  if (FileName.empty() || !std::filesystem::is_regular_file(FileName, Ec)) throw ExFileNotFound();
  FFileName = FileName;
  std::unique_ptr<TStream> F;
  try {
    F = std::make_unique<TFileStream>(FileName, fmOpenRead);
  } catch (const Exception&) {
    throw ExFileOpenError();
  }
  // Ownership passes through the raw pointer: the call below gets FreeStream true and puts the
  // stream into FFileStream.
  TStream* S = F.release();
  LoadDocument(S, DoRepair, true);
}

void TkvPDDocument::LoadDocument(TStream* Stream, bool /*DoRepair*/, bool FreeStream) {
  FCatalog.reset();
  FBaseDoc.reset();
  // The shared_ptr overload has already stored this very stream; resetting it here could destroy
  // the stream that is about to be read.
  if (FFileStream.get() != Stream) FFileStream.reset();
  FFreeStream = FreeStream;
  // Taken over before parsing starts, so the stream still has an owner when the load throws.
  if (FreeStream && FFileStream.get() != Stream) FFileStream.reset(Stream);
  FImporter.reset();
  FSourceFiles.clear();
  FStream = Stream;
  FBaseDoc = std::make_unique<TkvPDBaseDoc>();
  // Marks a new load; GetDocInfo and Importer compare it with the serial they stored and rebuild
  // what belongs to an earlier one.
  FLoadSerial = ++GLoadSerial;
  FNewEncryption = false;
  // Settings asked for before this load (by a password prompt's retry) belong to no file.
  FUserEncryptionSettings.reset();
  try {
    FBaseDoc->LoadDocument(Stream, FPassword);
    FIsEncrypted = FBaseDoc->GetIsEncrypted();
    if (FIsEncrypted) FPermission = GetPermissions();
  } catch (const ExInvalidPassword&) {
    // A wrong password and a missing one reach the caller as the same exception; other errors pass
    // through unchanged. FCatalog is still null then, so the page calls answer as for a closed
    // document. The caller can give a password through Authorize and load again.
    throw ExPasswordRequired();
  }
  // Needs the document root, which is there only after the base document has loaded.
  FCatalog = std::make_unique<TkvPDCatalog>(FBaseDoc.get(), this, nullptr, FBaseDoc->GetDocRoot());
  ReadVersion();
}

void TkvPDDocument::LoadDocument(const std::shared_ptr<TStream>& Stream, bool DoRepair) {
  // Held before the load, which keeps a stream it already holds.
  FFileStream = Stream;
  // FreeStream is false because FFileStream already shares ownership; true would create a second
  // owner for the same pointer.
  LoadDocument(Stream.get(), DoRepair, false);
}

void TkvPDDocument::NewDocument(double Left, double Top, double Right, double Bottom) {
  const std::string& T = BlankTemplate();
  // The old base document may still refer to the former blank stream, so it must go before
  // FBlankStream is replaced.
  FCatalog.reset();
  FBaseDoc.reset();
  // The stream gets its own copy of the bytes, so the shared template isn't touched by work on
  // this document.
  FBlankStream = std::make_unique<TMemoryStream>(std::vector<uint8_t>(T.begin(), T.end()));
  LoadDocument(FBlankStream.get(), false, false);
  if (TkvPDPage* P = GetPage(1)) P->SetMediaBox(Left, Top, Right, Bottom);
}

// Looks for the header near the start of the file, not just at its first byte, and puts the stream
// position back. When no usable header is found FVersion keeps the value it had.
void TkvPDDocument::ReadVersion() {
  if (!FStream) return;
  const int64_t Saved = FStream->GetPosition();
  FStream->SetPosition(0);
  std::string Head(static_cast<size_t>(kVersionWindow), '\0');
  const int64_t N = FStream->Read(Head.data(), kVersionWindow);
  FStream->SetPosition(Saved);
  Head.resize(static_cast<size_t>(std::max<int64_t>(N, 0)));
  for (size_t At = Head.find("%PDF-"); At != std::string::npos; At = Head.find("%PDF-", At + 1)) {
    // The major digit, the dot and the minor digit must lie within the bytes read; later matches
    // would be cut off as well.
    if (At + 7 >= Head.size()) break;
    const char Major = Head[At + 5], Dot = Head[At + 6], Minor = Head[At + 7];
    if (Dot != '.' || Minor < '0' || Minor > '9') continue;
    if (Major == '1' && Minor <= '7') {
      FVersion = static_cast<TkvPDVersion>(Minor - '0');
      return;
    }
    // 1.8, 1.9 and any 2.x are treated as 2.0, the highest version the enum is used for here.
    if (Major == '2' || (Major == '1' && Minor > '7')) {
      FVersion = v20;
      return;
    }
  }
}

// The version to write: the file's own, raised where the output needs more. A 1.3 file saved with
// 128-bit RC4 becomes 1.4, and 1.5 if the cross-reference is also written as a stream. The
// comparison relies on the enum values rising with the version.
TkvPDVersion TkvPDDocument::SaveVersion() {
  TkvPDVersion Need = v10;
  if (TkvEncryptionSettings* S = FBaseDoc->GetUserEncryptionSettings();
      S && FBaseDoc->GetEncryptsOutput()) {
    Need = S->Level == elAES_128Bit ? v16 : S->Level == elRC4_128Bit ? v14 : v11;
  }
  if (FBaseDoc->GetReader() && FBaseDoc->GetReader()->GetXRef() &&
      FBaseDoc->GetReader()->GetXRef()->GetWriteAsStream())
    Need = std::max(Need, v15);
  return std::max(FVersion, Need);
}

// Common end of the saving calls. The order counts: encryption settings first, then the options
// with the header, then the catalog's update, and the writer last.
void TkvPDDocument::SaveDocument(TStream* Stream, const TkvPDSaveFlags& F) {
  if (!FBaseDoc || !FCatalog) return;
  FCatalog->RemovePerms();
  if (FUserEncryptionSettings) {
    // The base document takes ownership, so the member is null afterwards and a second save
    // doesn't pass the settings on again. FNewEncryption stays true until the next load, which is
    // why later saves still use the new encryption.
    FBaseDoc->SetUserEncryptionSettings(FUserEncryptionSettings.release());
    FNewEncryption = true;
  }
  // IsEncrypted set to false on an encrypted file: the save writes it without
  // encryption, unless Authorize asked for new encryption since.
  {
    TkvEncryptionSettings* S = FBaseDoc->GetUserEncryptionSettings();
    const bool NewlyEncrypted = FNewEncryption && S && S->Enabled;
    FBaseDoc->SetDropEncryption(FBaseDoc->GetIsEncrypted() && !FIsEncrypted && !NewlyEncrypted);
  }
  TkvPDSaveOptions O;
  // SaveVersion asks the base document for the encryption settings, so it must run after they have
  // been handed over above.
  O.Header = VersionHeader(SaveVersion());
  O.Incremental = F.Incremental;
  O.Full = F.Full;
  O.Copy = F.Copy;
  O.Linearize = F.Linearize;
  O.UniDirectional = F.UniDirectional;
  O.KeepModDate = F.KeepModDate;
  O.UnCompressed = F.UnCompressed;
  O.Compressed = F.Compressed;
  FBaseDoc->SetSaveOptions(O);
  FCatalog->Update();
  TkvPDWriter Writer(FBaseDoc.get());
  // The file's existing encryption is kept unless Authorize has supplied new settings since the
  // load.
  Writer.SetKeepEncryption(!FNewEncryption);
  Writer.SaveDocument(Stream);
}

void TkvPDDocument::SaveDocument(const std::string& FileName, const TkvPDSaveFlags& SaveFlags) {
  if (FileName.empty()) throw ExInvalidFileName();
  std::unique_ptr<TFileStream> F;
  // The file is created before anything is written, and a failure to create it is reported with an
  // error type of its own.
  try {
    F = std::make_unique<TFileStream>(FileName, fmCreate);
  } catch (const Exception& E) {
    throw ExFileCreateError(ExFileCreateError::FullText{},
                            "Error occured when creating the File" + E.Message());
  }
  SaveDocument(F.get(), SaveFlags);
}

void TkvPDDocument::CopyToFile(const std::string& FileName, bool SaveChanges) {
  // With changes, a full save is written; without, the bytes of the loaded stream are copied as
  // they are, and edits made since the load don't appear in the copy.
  if (SaveChanges) {
    TkvPDSaveFlags F;
    F.Full = true;
    SaveDocument(FileName, F);
    return;
  }
  if (FileName.empty()) throw ExInvalidFileName();
  if (!FStream) return;
  std::unique_ptr<TFileStream> F;
  try {
    F = std::make_unique<TFileStream>(FileName, fmCreate);
  } catch (const Exception& E) {
    throw ExFileCreateError(ExFileCreateError::FullText{},
                            "Error occured when creating the File" + E.Message());
  }
  // The open document still uses this stream, so its position is put back after the copy.
  const int64_t Saved = FStream->GetPosition();
  FStream->SetPosition(0);
  F->CopyFrom(*FStream, 0);
  FStream->SetPosition(Saved);
}

// ---------------------------------------------------------------- security

TkvUserPermissions TkvPDDocument::PermissionsToFlags(const TkvPDPermissions& P) {
  // The inverse of FlagsToPermissions; a permission added to one must be added to the other.
  // Level, Enable and the passwords aren't part of the flags and have to be set separately.
  TkvUserPermissions R;
  if (P.CopyText) R.Include(AllowCopy);
  if (P.ModifyContents) R.Include(AllowModify);
  if (P.Print) R.Include(AllowPrint);
  if (P.ModifyTextAnnots) R.Include(AllowAnnotation);
  if (P.FillForms) R.Include(AllowFormFill);
  // The same bit that GetPermissions reads back into PrintToDigitalCopy.
  if (P.PrintToDigitalCopy) R.Include(AllowAccessibility);
  if (P.AssmbleDoc) R.Include(AllowDocAssembly);
  if (P.PrintHighQuality) R.Include(AllowHighResPrint);
  return R;
}

void TkvPDDocument::FlagsToPermissions(TkvUserPermissions B, TkvPDPermissions& P) {
  P.CopyText = B.Has(AllowCopy);
  P.ModifyContents = B.Has(AllowModify);
  P.Print = B.Has(AllowPrint);
  P.ModifyTextAnnots = B.Has(AllowAnnotation);
  P.FillForms = B.Has(AllowFormFill);
  P.PrintToDigitalCopy = B.Has(AllowAccessibility);
  P.AssmbleDoc = B.Has(AllowDocAssembly);
  P.PrintHighQuality = B.Has(AllowHighResPrint);
}

TkvPDPermissions TkvPDDocument::GetPermissions() {
  TkvPDPermissions R;
  if (!FBaseDoc) return R;
  // The stored permissions go in as flags, and the base document's answer comes back as the fields
  // of the record.
  FlagsToPermissions(FBaseDoc->GetPermissions(PermissionsToFlags(FPermission)), R);
  if (TkvEncryptionSettings* S = FBaseDoc->GetUserEncryptionSettings()) R.Level = S->Level;
  return R;
}

// Has two uses: it stores the password for the next LoadDocument, and, with Enable set, prepares
// new encryption for the next save. A load discards prepared settings, so new encryption has to be
// asked for after loading.
TkvPDPermissions TkvPDDocument::Authorize(TkvPDPermissions& PermsWanted, std::string& APassword) {
  FPassword = APassword;
  if (!PermsWanted.Enable) return GetPermissions();
  auto S = std::make_unique<TkvEncryptionSettings>();
  S->Enabled = true;
  S->OwnerPassword = PermsWanted.OwnerPassword;
  S->UserPassword = PermsWanted.UserPassword;
  S->Level = PermsWanted.Level;
  // AES goes with elAES_128Bit; the other levels use RC4.
  S->Algorithm = PermsWanted.Level == elAES_128Bit ? cryptAES : cryptRC4;
  S->UserPermissions = PermissionsToFlags(PermsWanted);
  FPermission.Level = PermsWanted.Level;
  // What a save will write: the permission value, read back the way a
  // reader of the file reads it.
  TkvEncrypt E(nullptr, *S, 0, 0, std::string(16, '\0'));
  TkvPDPermissions R;
  // 40-bit RC4 is the case where the upper permission bits don't count, so the result can grant
  // more than PermsWanted asked for.
  FlagsToPermissions(PermissionsOfP(E.GetPermissionValue(), S->Level == elRC4_40Bit), R);
  R.Level = S->Level;
  R.Enable = true;
  // Held here until SaveDocument hands them to the base document.
  FUserEncryptionSettings = std::move(S);
  return R;
}

bool TkvPDDocument::GetIsOwner() const { return FBaseDoc && FBaseDoc->GetIsOwner(); }

// ---------------------------------------------------------------- pages

int32_t TkvPDDocument::PageCount() { return FCatalog ? FCatalog->GetPageTree()->GetCount() : 0; }

TkvPDPage* TkvPDDocument::GetPage(int32_t Index) {
  return FCatalog ? FCatalog->GetPageTree()->GetPage(Index) : nullptr;
}

// Opens a read pass that ReleasePage closes, so that objects loaded for one page can be given back
// after it has been read. The two calls belong together, with the same page number.
void TkvPDDocument::BeginPageRead(int32_t PageNum) {
  if (!FBaseDoc || !FCatalog) return;
  // The page list is built before the pass: the tree's nodes stay.
  PageCount();
  // A page object handed out before the pass may be held by its taker (a
  // destination, the caller): that page is read without giving anything back.
  FPageReadKeepsPage = FCatalog->GetPageTree()->GetHandedOut(PageNum);
  FBaseDoc->BeginReadPass();
}

// Ends the pass begun by BeginPageRead. The page's objects are given back only if the page wasn't
// handed out before the pass and the tree allows its release; otherwise the pass still ends, but
// the result is 0. Without an open pass nothing happens.
size_t TkvPDDocument::ReleasePage(int32_t PageNum) {
  if (!FBaseDoc || !FBaseDoc->InReadPass()) return 0;
  std::vector<TkvPDBaseObject*> Roots;
  uint32_t Own = 0;
  TkvPDPageTree* Tree = FCatalog ? FCatalog->GetPageTree() : nullptr;
  TkvPDPage* Page = Tree && !FPageReadKeepsPage && Tree->CanReleasePage(PageNum)
                        ? Tree->GetHeldPage(PageNum)
                        : nullptr;
  if (Page) {
    TkvPDDictionary* D = Page->GetDict();
    Roots.push_back(D);
    // A direct dictionary has no object number of its own, so Own stays 0 for it.
    if (!D->IsDirect()) Own = D->GetObjNumber();
    // Resources inherited from a node of the tree are reached from the node,
    // not from the page: walked from here too.
    try {
      // Reading the resources may throw. The exception is dropped so that the pass is still closed
      // below; the page dictionary then remains the one root.
      if (TkvPDResource* R = Page->GetResource())
        if (R->GetBaseObject()) Roots.push_back(R->GetBaseObject());
    } catch (...) {
    }
  }
  // The page object goes first: it points into what is dropped.
  if (!Page || !Tree->ReleasePage(PageNum)) {
    FBaseDoc->EndReadPass({}, 0);
    return 0;
  }
  return FBaseDoc->EndReadPass(Roots, Own);
}

size_t TkvPDDocument::LoadedObjectCount() const {
  return FBaseDoc ? FBaseDoc->GetLoadedObjectCount() : 0;
}

TkvPDDictionary* TkvPDDocument::GetPageBaseObject(int32_t PageNumber) {
  return FCatalog ? FCatalog->GetPageTree()->GetPageBaseObject(PageNumber) : nullptr;
}

TkvPDPage* TkvPDDocument::GetPageByIndRef(const TkvPDBaseObject* APageRef) {
  return FCatalog ? FCatalog->GetPageTree()->GetPageByIndRef(APageRef) : nullptr;
}

TkvPDPage* TkvPDDocument::CreatePage(int32_t AfterPage, double Left, double Top, double Right,
                                     double Bottom) {
  return FCatalog ? FCatalog->GetPageTree()->CreatePage(AfterPage, Left, Top, Right, Bottom)
                  : nullptr;
}

void TkvPDDocument::DeletePage(int32_t PageNumber) {
  if (FCatalog) FCatalog->GetPageTree()->DeletePage(PageNumber);
}

void TkvPDDocument::DeletePages(int32_t FirstPage, int32_t LastPage) {
  if (FCatalog) FCatalog->GetPageTree()->DeletePages(FirstPage, LastPage);
}

// Pages must hold page numbers in ascending order without repeats. The loops below walk it with a
// cursor that only moves forward, and a number given twice would also delete the page that moved
// into the gap.
void TkvPDDocument::RemovePages(const std::vector<int32_t>& Pages) {
  if (!FCatalog) return;
  TkvPDPageTree* Tree = FCatalog->GetPageTree();
  if (!Tree) return;
  // The objects of the pages that go and of their annotations, less those a
  // remaining page uses too. A signature stays in the form when its widget's
  // page goes: it signs the document, not the page, and the revision it
  // signed still holds the page.
  std::unordered_set<uint32_t> GonePages, GoneAnnots, KeptPages, KeptAnnots;
  const int32_t Count = Tree->GetCount();
  TkvPDDictionary* FormRoot = FCatalog->GetRoot();
  const TkvPDBaseObject* Form = FormRoot ? FormRoot->LookUp("AcroForm") : nullptr;
  const bool HasForm = Form && Form->IsDict();
  size_t Next = 0;
  for (int32_t P = 1; P <= Count; ++P) {
    while (Next < Pages.size() && Pages[Next] < P) ++Next;
    // With Pages {2, 5} the cursor rests on 2 until P is 3, then moves to 5, so pages 2 and 5 are
    // the ones marked as going.
    const bool Goes = Next < Pages.size() && Pages[Next] == P;
    TkvPDPage* Page = Tree->GetPage(P);
    TkvPDDictionary* D = Page ? Page->GetDict() : nullptr;
    // Both sets hold object numbers, which a direct dictionary doesn't have.
    if (!D || D->IsDirect()) continue;
    (Goes ? GonePages : KeptPages).insert(D->GetObjNumber());
    TkvPDBaseObject* A = D->LookUp("Annots");
    if (!A || !A->IsArray()) continue;
    auto* Annots = static_cast<TkvPDArray*>(A);
    // GetRefObj gives the reference itself, whose number is recorded, while Get is used to look at
    // the annotation behind it.
    for (int32_t I = 0; I < Annots->GetLength(); ++I)
      if (TkvPDBaseObject* R = Annots->GetRefObj(I); R && R->IsIndirectRef()) {
        if (Goes && HasForm && kvIsSignedWidget(Annots->Get(I))) continue;
        (Goes ? GoneAnnots : KeptAnnots).insert(R->GetObjNumber());
      }
  }
  for (uint32_t N : KeptPages) GonePages.erase(N);
  for (uint32_t N : KeptAnnots) GoneAnnots.erase(N);
  // Each remaining page keeps the label it had.
  TkvPDDictionary* Root = FCatalog->GetRoot();
  // Collected before the deletion, while positions still match the old numbering. With labels i,
  // ii, 1, 2 and page 2 removed, i, 1, 2 remain and are written back at the end.
  std::vector<TkvPDPageLabel> Labels;
  if (kvHasPageLabels(Root)) {
    std::vector<TkvPDPageLabel> Old = kvReadPageLabels(Root, Count);
    Labels.reserve(Old.size());
    Next = 0;
    for (int32_t P = 1; P <= Count; ++P) {
      while (Next < Pages.size() && Pages[Next] < P) ++Next;
      if (Next >= Pages.size() || Pages[Next] != P) Labels.push_back(std::move(Old[P - 1]));
    }
  }
  // The highest first, so that no deletion moves a page still to go.
  for (auto It = Pages.rbegin(); It != Pages.rend(); ++It) Tree->DeletePage(*It);
  FCatalog->ForgetRemovedPages(GonePages, GoneAnnots);
  if (kvHasPageLabels(Root)) kvWritePageLabels(FBaseDoc.get(), Root, Labels);
}

// Gives the last pages of this document the labels of the source pages they were copied from.
// SourcePages lists those pages in the order in which they were appended, so call this once the
// copies are in place.
void TkvPDDocument::CarryPageLabels(TkvPDDocument& SourceDoc,
                                    const std::vector<int32_t>& SourcePages) {
  if (!FCatalog || !SourceDoc.FCatalog) return;
  TkvPDDictionary* Root = FCatalog->GetRoot();
  TkvPDDictionary* SourceRoot = SourceDoc.FCatalog->GetRoot();
  if (!kvHasPageLabels(Root) && !kvHasPageLabels(SourceRoot)) return;
  const int32_t Count = PageCount();
  const int32_t SourceCount = SourceDoc.PageCount();
  const int32_t N = static_cast<int32_t>(SourcePages.size());
  if (N > Count) return;
  std::vector<TkvPDPageLabel> Labels = kvReadPageLabels(Root, Count);
  const std::vector<TkvPDPageLabel> From = kvReadPageLabels(SourceRoot, SourceCount);
  for (int32_t I = 0; I < N; ++I) {
    const int32_t S = SourcePages[static_cast<size_t>(I)];
    // With 10 pages and 3 source pages the entries 7, 8 and 9 are set, which are pages 8 to 10. A
    // number outside the source gets a default label.
    Labels[static_cast<size_t>(Count - N + I)] =
        S >= 1 && S <= SourceCount ? From[static_cast<size_t>(S - 1)] : TkvPDPageLabel{};
  }
  kvWritePageLabels(FBaseDoc.get(), Root, Labels);
}

void TkvPDDocument::BeginPageBatch() { ++FPageBatch; }

void TkvPDDocument::EndPageBatch() {
  // Batches may nest: two begins need two ends, and Finish runs at the second. An end without a
  // begin is ignored, so the counter can't drop below zero.
  if (FPageBatch > 0 && --FPageBatch == 0)
    if (TkvPDPageImporter* Imp = Importer()) Imp->Finish();
}

void TkvPDDocument::MovePage(int32_t MoveToAfterPage, int32_t PageToMove) {
  if (FCatalog) FCatalog->GetPageTree()->MovePage(MoveToAfterPage, PageToMove);
}

void TkvPDDocument::RequestPages(int32_t, int32_t,
                                 const std::function<void(TkvPDDocument*, TkvPDPage*, bool&)>&) {
  if (FCatalog) FCatalog->GetPageTree()->GetCount();
}

// Bundles what the page importer and the stitching functions need. The pointers are borrowed and
// belong to the current load, which the serial identifies.
TkvPDDocParts TkvPDDocument::Parts() {
  TkvPDDocParts P{FBaseDoc.get(), this, FCatalog.get(), FLoadSerial};
  // Only a file this document owns can be kept open by others.
  if (FFileStream && FFileStream.get() == FStream) P.File = FFileStream;
  return P;
}

bool TkvPDDocument::HoldSourceFile(const std::shared_ptr<TStream>& AFile) {
  if (!AFile || !FBaseDoc) return false;
  // One source file can feed many insertions, so it is stored once. The shared pointer keeps the
  // file open until this document is closed or loaded again.
  if (std::find(FSourceFiles.begin(), FSourceFiles.end(), AFile) == FSourceFiles.end())
    FSourceFiles.push_back(AFile);
  return true;
}

// Kept between calls, so that pages inserted one after another share one importer and Finish can
// connect the links between them. A changed serial means its pointers come from an earlier load.
TkvPDPageImporter* TkvPDDocument::Importer() {
  if (!FCatalog) return nullptr;
  if (!FImporter || FImporterSerial != FLoadSerial) {
    FImporter = std::make_unique<TkvPDPageImporter>(Parts());
    FImporterSerial = FLoadSerial;
  }
  return FImporter.get();
}

bool TkvPDDocument::InsertPages(int32_t AfterPage, TkvPDDocument& SourceDoc,
                                int32_t SourceStartPage, int32_t NumOfPages, TkvPageInsertFlages) {
  TkvPDPageImporter* Imp = Importer();
  if (!Imp || !SourceDoc.FCatalog) return false;
  // 0 inserts before the first page, the page count behind the last.
  if (AfterPage < 0 || AfterPage > PageCount()) return false;
  const bool Done = Imp->InsertPages(AfterPage, SourceDoc.Parts(), SourceStartPage, NumOfPages);
  // Links between the pages copied so far point at the copies from here on;
  // within a batch, once the batch's last page is in.
  if (FPageBatch == 0) Imp->Finish();
  return Done;
}

bool TkvPDDocument::AppendPages(TkvPDDocument& SourceDoc, int32_t SourceStartPage,
                                int32_t NumOfPages, TkvPageInsertFlages InsertFlags) {
  return InsertPages(PageCount(), SourceDoc, SourceStartPage, NumOfPages, InsertFlags);
}

bool TkvPDDocument::MergeDocs(TkvPDDocument& SourceDoc, TkvPageInsertFlages InsertFlags) {
  return InsertPages(PageCount(), SourceDoc, 1, SourceDoc.PageCount(), InsertFlags);
}

bool TkvPDDocument::ReplacePages(int32_t StartPage, TkvPDDocument& SourceDoc,
                                 int32_t SourceStartPage, int32_t NumOfPages, bool) {
  const int32_t Count = PageCount();
  const int32_t SourceCount = SourceDoc.PageCount();
  // Both ranges are checked first: a replacement never deletes pages it
  // cannot put back, nor adds pages where none were deleted.
  if (NumOfPages < 1 || StartPage < 1 || StartPage > Count - NumOfPages + 1 ||
      SourceStartPage < 1 || SourceStartPage > SourceCount - NumOfPages + 1)
    return false;
  // The new pages go in behind the old ones first, so that a document that
  // replaces pages with its own still has them to copy from.
  if (!InsertPages(StartPage + NumOfPages - 1, SourceDoc, SourceStartPage, NumOfPages, InsertAll))
    return false;
  // The old pages still have their numbers, because the new ones went in behind them. Replacing
  // pages 4 and 5 puts the new ones at 6 and 7, and this deletion moves them to 4 and 5.
  DeletePages(StartPage, StartPage + NumOfPages - 1);
  return true;
}

void TkvPDDocument::Stitch(int32_t AStitchToPage, int32_t AStitchFromPage) {
  if (FCatalog) kvStitchPages(Parts(), AStitchToPage, AStitchFromPage);
}

void TkvPDDocument::StitchPagesSideBySide(int32_t AStitchToPage, int32_t AStitchFromPage) {
  if (FCatalog) kvStitchPagesSideBySide(Parts(), AStitchToPage, AStitchFromPage);
}

TkvPDBookmark* TkvPDDocument::GetBookmarkRoot() {
  return FCatalog ? FCatalog->GetBookmarkRoot() : nullptr;
}

TkvPDBookmark* TkvPDDocument::CreateBookmarkRoot(const std::u16string& Title,
                                                 TkvPDDestination* ADestination,
                                                 const TkvPDOutlineFlag& AOutlineFlag) {
  return FCatalog ? FCatalog->CreateNewBookmark(Title, ADestination, AOutlineFlag) : nullptr;
}

TkvPDBookmark* TkvPDDocument::CreateBookmarkRoot(const std::u16string& Title, TkvPDAction* AAction,
                                                 const TkvPDOutlineFlag& AOutlineFlag) {
  return FCatalog ? FCatalog->CreateNewBookmark(Title, AAction, AOutlineFlag) : nullptr;
}

TkvPDDocInfo* TkvPDDocument::GetDocInfo() {
  if (!FBaseDoc) return nullptr;
  // The info object keeps a bare pointer to the Info dictionary, so it is made anew after a load.
  // A pointer that a caller got before that load is then no longer valid.
  if (!FDocInfo || FDocInfoSerial != FLoadSerial) {
    FDocInfo = std::make_unique<TkvPDDocInfo>(FBaseDoc.get(), FBaseDoc->GetDocInfo());
    FDocInfoSerial = FLoadSerial;
  }
  return FDocInfo.get();
}

// ---------------------------------------------------------------- catalog

TkvPDLayoutMode TkvPDDocument::GetLayoutMode() {
  // lmNone is the answer while no document is open, so it doesn't prove that a file lacks the
  // setting.
  return FCatalog ? FCatalog->GetPageLayout() : lmNone;
}
void TkvPDDocument::SetLayoutMode(TkvPDLayoutMode Value) {
  if (FCatalog) FCatalog->SetPageLayout(Value);
}
TkvPDPageMode TkvPDDocument::GetPageMode() { return FCatalog ? FCatalog->GetPageMode() : pmNone; }
void TkvPDDocument::SetPageMode(TkvPDPageMode Value) {
  if (FCatalog) FCatalog->SetPageMode(Value);
}

std::string TkvPDDocument::GetXMPMetadata() {
  // Cleared first, so that a document without metadata gives an empty string, not the text of an
  // earlier call.
  FXMP.clear();
  if (TMemoryStream* M = FCatalog ? FCatalog->GetMetadata() : nullptr) FXMP = M->DataString();
  return FXMP;
}

void TkvPDDocument::SetXMPMetadata(const std::string& Metadata) {
  if (FCatalog) FCatalog->SetXMPMetadata(Metadata);
}

void TkvPDDocument::AddAction(const TkvPDDictionary* AAction, TkvDocActionTrigger ATriggerType) {
  if (FCatalog) FCatalog->AddAction(AAction, ATriggerType);
}

void TkvPDDocument::RemoveAction(TkvDocActionTrigger ATriggerType) {
  if (FCatalog) FCatalog->RemoveAction(ATriggerType);
}

// ---------------------------------------------------------------- objects

uint32_t TkvPDDocument::GetLastObjectNumber() {
  return FBaseDoc ? FBaseDoc->GetLastObjectNumber() : 0;
}

void TkvPDDocument::SetLastObjectNumber(uint32_t Value) {
  if (FBaseDoc) FBaseDoc->SetLastObjectNumber(Value);
}

// 0 means that no document is open; in a PDF that number belongs to the free entry at the head of
// the cross-reference table, so it can't be taken for a new object.
uint32_t TkvPDDocument::NewObjectNumber() { return FBaseDoc ? FBaseDoc->NewObjectNumber() : 0; }

void TkvPDDocument::AddToCollection(TkvPDObjectPtr Value) {
  if (FBaseDoc) FBaseDoc->AddToCollection(std::move(Value));
}

}  // namespace vellumo
