#include "pdf/components/kvCstPDFDoc.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <unordered_set>
#include <utility>

#include "pdf/core/document/PDDestination.h"
#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/core/document/PDPageLabels.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/security/kvDecrypt.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/core/util/kvMultiMonitorAwareness.h"
#include "pdf/page/PDPage.h"
#include "pdf/text/PDFieldFontServices.h"

namespace vellumo {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kHashSeed = 0x9747B28C;

std::string FileNamePart(const std::string& Path) { return fs::path(Path).filename().string(); }

std::string Trim(const std::string& S) {
  size_t B = 0, E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ') --E;
  return S.substr(B, E - B);
}

// The items of a comma text: separated by commas and by blanks (any
// character up to the space); blanks around items skipped; an item in double
// quotes may hold commas and blanks ("" stands for one quote); two commas in
// a row, and a comma at the very end, give an empty item.
std::vector<std::string> CommaItems(const std::string& Text) {
  std::vector<std::string> Items;
  size_t P = 0;
  const size_t N = Text.size();
  auto IsBlank = [&](size_t I) { return static_cast<unsigned char>(Text[I]) <= ' '; };
  while (P < N && IsBlank(P)) ++P;
  while (P < N) {
    std::string Item;
    if (Text[P] == '"') {
      ++P;
      while (P < N) {
        if (Text[P] == '"') {
          if (P + 1 < N && Text[P + 1] == '"') {
            Item += '"';
            P += 2;
            continue;
          }
          ++P;
          break;
        }
        Item += Text[P++];
      }
    } else {
      while (P < N && Text[P] != ',' && !IsBlank(P)) Item += Text[P++];
    }
    Items.push_back(Item);
    while (P < N && IsBlank(P)) ++P;
    if (P < N && Text[P] == ',') {
      ++P;
      // A comma at the very end still closes an (empty) item.
      if (P >= N) {
        Items.emplace_back();
        break;
      }
      while (P < N && IsBlank(P)) ++P;
      if (P >= N) {
        Items.emplace_back();
        break;
      }
    }
  }
  return Items;
}

// The system integer parser: optional leading blanks, a sign, then decimal
// digits, or hex digits after "$", "x" or "0x"; nothing may follow.
bool ParseWhole(const std::string& S, int32_t& Value) {
  size_t P = 0;
  while (P < S.size() && S[P] == ' ') ++P;
  bool Neg = false;
  if (P < S.size() && (S[P] == '-' || S[P] == '+')) Neg = S[P++] == '-';
  int Base = 10;
  if (P < S.size() && (S[P] == '$' || S[P] == 'x' || S[P] == 'X')) {
    Base = 16;
    ++P;
  } else if (P + 1 < S.size() && S[P] == '0' && (S[P + 1] == 'x' || S[P + 1] == 'X')) {
    Base = 16;
    P += 2;
  }
  if (P >= S.size()) return false;
  int64_t V = 0;
  for (; P < S.size(); ++P) {
    const unsigned char C = static_cast<unsigned char>(S[P]);
    int D;
    if (C >= '0' && C <= '9')
      D = C - '0';
    else if (Base == 16 && C >= 'a' && C <= 'f')
      D = C - 'a' + 10;
    else if (Base == 16 && C >= 'A' && C <= 'F')
      D = C - 'A' + 10;
    else
      return false;
    V = V * Base + D;
    if (V > (int64_t{1} << 32)) return false;
  }
  if (Neg) V = -V;
  if (Base == 10 && (V > INT32_MAX || V < INT32_MIN)) return false;
  Value = static_cast<int32_t>(static_cast<uint32_t>(V));
  return true;
}

std::string FormatRange(const std::string& Text) { return "Invalid page range (" + Text + ")"; }

// The name of a fresh temporary file beside Target (in its folder, after its name): a save
// writes there and the finished file then takes Target's place.
std::string TempNameBeside(const fs::path& Target) {
  fs::path Folder = Target.parent_path();
  if (Folder.empty()) Folder = ".";
  static std::mt19937_64 Gen(static_cast<uint64_t>(getpid()) * 2654435761u);
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%016llx", static_cast<unsigned long long>(Gen()));
  return (Folder / ("." + Target.filename().string() + "." + Buf + ".tmp")).string();
}

// Puts the finished temporary file in Target's place in one step; where that fails, the
// temporary file is removed and the save fails.
void ReplaceWithTemp(const std::string& Temp, const fs::path& Target) {
  std::error_code Ec;
  fs::rename(Temp, Target, Ec);
  if (Ec) {
    fs::remove(Temp, Ec);
    throw EFileOpenError("Could not create file");
  }
}

}  // namespace

// ---------------------------------------------------------------- units

double UnitToPoints(TkvMeasurementUnit Unit, double Value) {
  switch (Unit) {
    case muPixels:
      return Value / 96.0 * 72.0;
    case muPoints:
      return Value;
    case muInches:
      return Value * 72.0;
    case muMM:
      return Value * 2.83464;
    case muTwips:
      return Value * 0.05;
  }
  return Value;
}

double PointsToUnit(TkvMeasurementUnit Unit, double Value) {
  switch (Unit) {
    case muPixels:
      return Value * (GetScreenDPI() / 72.0);
    case muPoints:
      return Value;
    case muInches:
      return Value / 72.0;
    case muMM:
      return Value / 2.83464;
    case muTwips:
      return Value / 0.05;
  }
  return Value;
}

// ---------------------------------------------------------------- page ranges

void ParsePageRange(const std::string& RangeIn, int32_t PageCount, TkvPageNumbers& Pages) {
  Pages.clear();
  std::string Range = RangeIn;
  if (Range.empty()) Range = "1-" + std::to_string(PageCount);
  // Blanks around "-" belong to the range they stand in: "1 - 3" is 1 to 3.
  std::string Joined;
  Joined.reserve(Range.size());
  for (size_t I = 0; I < Range.size(); ++I) {
    if (Range[I] == ' ') {
      size_t J = I;
      while (J < Range.size() && Range[J] == ' ') ++J;
      const bool BeforeDash = J < Range.size() && Range[J] == '-';
      const bool AfterDash = !Joined.empty() && Joined.back() == '-';
      if (BeforeDash || AfterDash) {
        I = J - 1;
        continue;
      }
    }
    Joined += Range[I];
  }
  for (const std::string& Item : CommaItems(Joined)) {
    int32_t Bad = 0;
    switch (AppendPageRangeItem(Item, PageCount, Pages, Bad)) {
      case riOk:
        break;
      case riNotNumber:
        throw EInvalidPageError(FormatRange(Range));
      case riOutOfRange:
        throw EInvalidPageError(FormatRange(Item));
      case riBadPage:
        throw EInvalidPageError("Invalid page number (" + std::to_string(Bad) + ")");
    }
  }
}

std::vector<std::string> SplitCommaText(const std::string& Text) { return CommaItems(Text); }

TkvRangeItemResult AppendPageRangeItem(const std::string& Item, int32_t PageCount,
                                       TkvPageNumbers& Pages, int32_t& BadPage) {
  const size_t Dash = Item.find('-');
  if (Dash != std::string::npos) {
    std::string A = Trim(Item.substr(0, Dash)), B = Trim(Item.substr(Dash + 1));
    if (A.empty()) A = "1";
    if (B.empty()) B = std::to_string(PageCount);
    int32_t S = 0, E = 0;
    if (!ParseWhole(A, S) || !ParseWhole(B, E)) return riNotNumber;
    if (S < 1 || S > E || E > PageCount) return riOutOfRange;
    Pages.reserve(Pages.size() + static_cast<size_t>(E - S + 1));
    for (int32_t P = S; P <= E; ++P) Pages.push_back(P);
    return riOk;
  }
  int32_t V = 0;
  if (!ParseWhole(Item, V)) return riNotNumber;
  if (V < 1 || V > PageCount) {
    BadPage = V;
    return riBadPage;
  }
  Pages.push_back(V);
  return riOk;
}

// ---------------------------------------------------------------- information

std::u16string TkvPDFInfo::GetTitle() const { return FInfo->GetTitle(); }
std::u16string TkvPDFInfo::GetAuthor() const { return FInfo->GetAuthor(); }
std::u16string TkvPDFInfo::GetSubject() const { return FInfo->GetSubject(); }
std::u16string TkvPDFInfo::GetKeywords() const { return FInfo->GetKeyword(); }
std::u16string TkvPDFInfo::GetCreator() const { return FInfo->GetCreator(); }
std::u16string TkvPDFInfo::GetProducer() const { return FInfo->GetProducer(); }
std::u16string TkvPDFInfo::GetCreationDate() const { return FInfo->GetCreateDate(); }
std::u16string TkvPDFInfo::GetModDate() const { return FInfo->GetModeDate(); }

namespace {
std::u16string HexOf(const std::u16string& V) {
  const std::string H = WideToUTF16BEHex(V);
  return std::u16string(H.begin(), H.end());
}
}  // namespace

void TkvPDFInfo::SetTitle(const std::u16string& V) { FInfo->SetTitle(HexOf(V)); }
void TkvPDFInfo::SetAuthor(const std::u16string& V) { FInfo->SetAuthor(HexOf(V)); }
void TkvPDFInfo::SetSubject(const std::u16string& V) { FInfo->SetSubject(HexOf(V)); }
void TkvPDFInfo::SetKeywords(const std::u16string& V) { FInfo->SetKeyword(HexOf(V)); }
void TkvPDFInfo::SetCreator(const std::u16string& V) { FInfo->SetCreator(HexOf(V)); }
void TkvPDFInfo::SetProducer(const std::u16string& V) { FInfo->SetProducer(V); }
void TkvPDFInfo::SetCreationDate(const std::u16string& V) { FInfo->SetCreateDate(V); }
void TkvPDFInfo::SetModDate(const std::u16string& V) { FInfo->SetModeDate(V); }
void TkvPDFInfo::CopyEntriesFrom(const TkvPDFInfo& From) {
  if (FInfo && From.FInfo) FInfo->CopyEntriesFrom(*From.FInfo);
}

bool TkvPDFViewerPreferences::GetHideToolbar() const { return FPref->GetHideToolBar(); }
void TkvPDFViewerPreferences::SetHideToolbar(bool V) { FPref->SetHideToolBar(V); }
bool TkvPDFViewerPreferences::GetHideMenubar() const { return FPref->GetHideMenuBar(); }
void TkvPDFViewerPreferences::SetHideMenubar(bool V) { FPref->SetHideMenuBar(V); }
bool TkvPDFViewerPreferences::GetHideWindowUI() const { return FPref->GetHideWindowUI(); }
void TkvPDFViewerPreferences::SetHideWindowUI(bool V) { FPref->SetHideWindowUI(V); }
bool TkvPDFViewerPreferences::GetFitWindow() const { return FPref->GetFitWindow(); }
void TkvPDFViewerPreferences::SetFitWindow(bool V) { FPref->SetFitWindow(V); }
bool TkvPDFViewerPreferences::GetCenterWindow() const { return FPref->GetCenterWindow(); }
void TkvPDFViewerPreferences::SetCenterWindow(bool V) { FPref->SetCenterWindow(V); }
bool TkvPDFViewerPreferences::GetDisplayDocTitle() const { return FPref->GetDisplayDocTitle(); }
void TkvPDFViewerPreferences::SetDisplayDocTitle(bool V) { FPref->SetDisplayDocTitle(V); }

// ---------------------------------------------------------------- life cycle

TkvCustomPDFDocument::TkvCustomPDFDocument(TkvObject* AOwner) : TkvPDFBaseComponent(AOwner) {
  FAbout = "Vellumo PDF document component";
  FVersion = "5.0.0.809";
  FPermissions.Level = elRC4_128Bit;
  // Field appearances written through this component measure and embed installed faces,
  // so text in any script shows (the kit's fallback knows the standard fonts only).
  kvRegisterFieldFonts();
}

TkvCustomPDFDocument::~TkvCustomPDFDocument() {
  Notify(KV_DOC_CLOSED);
  FLinkedControls.clear();
  FOutlines.reset();
  FPDFInfo.reset();
  FViewerPref.reset();
  FViewerPrefObj.reset();
  FMergeObjectList.clear();
  FSourceDocs.clear();
  FPDDoc.reset();
  FStream.reset();
}

void TkvCustomPDFDocument::EnsureDoc() {
  if (!FPDDoc) FPDDoc = std::make_unique<TkvPDDocument>();
}

void TkvCustomPDFDocument::Status(const std::string& Msg) {
  if (OnStatusMessage) OnStatusMessage(this, Msg);
}

void TkvCustomPDFDocument::Progress(TkvOperation Op, int32_t Current, int32_t Total) {
  if (OnOperationProgress) OnOperationProgress(this, Op, Current, Total);
}

void TkvCustomPDFDocument::Notify(uint32_t Msg) {
  // A control may unregister itself (or another) while it is told: walk a copy and skip
  // the controls that left meanwhile.
  const std::vector<TkvLinkedControl*> Controls(FLinkedControls.rbegin(), FLinkedControls.rend());
  for (TkvLinkedControl* C : Controls)
    if (C && std::find(FLinkedControls.begin(), FLinkedControls.end(), C) != FLinkedControls.end())
      C->DocumentMessage(Msg, this);
}

void TkvCustomPDFDocument::RegisterLinkedControl(TkvLinkedControl* AControl) {
  FLinkedControls.push_back(AControl);
}

void TkvCustomPDFDocument::UnRegisterLinkedControl(TkvLinkedControl* AControl) {
  FLinkedControls.erase(std::remove(FLinkedControls.begin(), FLinkedControls.end(), AControl),
                        FLinkedControls.end());
}

bool TkvCustomPDFDocument::GetIsOwner() const {
  return FIsLoaded && FPDDoc && FPDDoc->GetIsOwner();
}

int32_t TkvCustomPDFDocument::GetPageCount() {
  return FIsLoaded && FPDDoc ? FPDDoc->PageCount() : 0;
}

void TkvCustomPDFDocument::SetFileName(const std::string& V) {
  if (V.empty()) {
    FFilename.clear();
    return;
  }
  LoadFromFile(V, "");
}

bool TkvCustomPDFDocument::LoadFromFile(const std::string& FileName, const std::string& Password) {
  std::error_code Ec;
  if (!fs::is_regular_file(FileName, Ec)) throw EFileNotFound();
  if (FIsLoaded) Reset();
  std::unique_ptr<TStream> F;
  try {
    F = std::make_unique<TFileStream>(FileName, fmOpenRead);
  } catch (const Exception&) {
    throw ExFileOpenError();
  }
  EnsureDoc();
  FStream = std::move(F);
  FPassword = Password;
  // Named before the load, so that a password handler can name the file.
  FFilename = FWorkFilename = FileName;
  const bool R = LoadOwnStream();
  FFileSize = FStream ? FStream->GetSize() : 0;
  return R;
}

bool TkvCustomPDFDocument::LoadFromStream(TStream& Stream, const std::string& Password) {
  EnsureDoc();
  if (FIsLoaded) Reset();
  auto Copy = std::make_unique<TMemoryStream>();
  Stream.SetPosition(0);
  Copy->CopyFrom(Stream, 0);
  Copy->SetPosition(0);
  FStream = std::move(Copy);
  FPassword = Password;
  return LoadOwnStream();
}

// Loads FStream with FPassword, asking the password event again while a
// password is needed and the handler goes on.
bool TkvCustomPDFDocument::LoadOwnStream() {
  FSavedAsUpdate = false;
  for (;;) {
    EnsureDoc();
    ReleaseDocumentObjects();
    FPDDoc->SetPassword(FPassword);
    if (OnBeginRead) OnBeginRead(this);
    try {
      FStream->SetPosition(0);
      FPDDoc->LoadDocument(FStream, false);
    } catch (const ExPasswordRequired&) {
      if (!OnPassword) throw;
      PasswordStep(true);
      FPDDoc->Authorize(FPermissions, FPassword);
      if (FContinue) continue;
      FIsLoaded = false;
      FContinue = true;
      return false;
    }
    break;
  }
  FEncryption.Enabled = FPDDoc->GetIsEncrypted();
  const TkvPDPermissions Perm = FPDDoc->GetPermission();
  FEncryption.Level = static_cast<TkvPDFComponentEncryptionLevel>(Perm.Level);
  FIsEncrypted = FPDDoc->GetIsEncrypted();
  if (FIsEncrypted) {
    // The settings describe this file: permissions left from an earlier file are dropped.
    auto& U = FEncryption.UserPermissions;
    U = TkvUserPermissions();
    if (Perm.CopyText) U.Include(AllowCopy);
    if (Perm.ModifyContents) U.Include(AllowModify);
    if (Perm.Print) U.Include(AllowPrint);
    if (Perm.ModifyTextAnnots) U.Include(AllowAnnotation);
    if (Perm.FillForms) U.Include(AllowFormFill);
    if (Perm.PrintToDigitalCopy) U.Include(AllowAccessibility);
    if (Perm.AssmbleDoc) U.Include(AllowDocAssembly);
    if (Perm.PrintHighQuality) U.Include(AllowHighResPrint);
    PasswordStep(false);
    FLoadedEncryption = FEncryption;
  }
  FIsLoaded = true;
  FContinue = true;
  FFileSize = FStream->GetSize();
  if (OnEndRead) OnEndRead(this);
  Notify(KV_DOC_LOADED);
  return true;
}

void TkvCustomPDFDocument::PasswordStep(bool WithEvent) {
  if (!OnPassword && !FEncryption.Enabled) return;
  if (WithEvent && OnPassword) OnPassword(this, FPassword, FContinue, FTries);
  ++FTries;
  if (FContinue || FEncryption.Enabled) {
    FPermissions.OwnerPassword = FEncryption.OwnerPassword;
    FPermissions.UserPassword = FEncryption.UserPassword;
    if (FEncryption.Level == el40bit)
      FPermissions.Level = elRC4_40Bit;
    else if (FEncryption.Level == el128bit)
      FPermissions.Level = elRC4_128Bit;
    // The permissions handed to the writer are exactly the settings' set: a flag the
    // loaded file granted but the settings no longer hold is cleared, so re-encrypting
    // an encrypted file never keeps a permission the caller left out.
    TkvPDDocument::FlagsToPermissions(FEncryption.UserPermissions, FPermissions);
    FPermissions.Enable = FEncryption.Enabled;
  }
}

void TkvCustomPDFDocument::Reset() {
  ReleaseDocumentObjects();
  if (FPDDoc) FPDDoc = std::make_unique<TkvPDDocument>();
  FHash = 0;
  FStream.reset();
  FIsLoaded = false;
  FSavedAsUpdate = false;
  FTries = 0;
  FPassword.clear();
  FProtectAs.reset();
  FOutputFilename.clear();
  FFilename.clear();
  FWorkFilename.clear();
  FPermissions = TkvPDPermissions();
  FPermissions.Level = elRC4_128Bit;
  FPDFInfo.reset();
  FOutlines.reset();
  FViewerPref.reset();
  FViewerPrefObj.reset();
  FMergeObjectList.clear();
  FSourceDocs.clear();
}

bool TkvCustomPDFDocument::GetKeepsFileProtection() const {
  return FIsLoaded && FIsEncrypted && FEncryption == FLoadedEncryption;
}

namespace {
// Whether the O value of a file at this revision serves the level a save writes: the
// writer uses revision 2 for 40-bit keys, 3 for 128-bit RC4 and 4 for AES, and an O value
// made at 3 reads the same at 4.
bool OwnerKeyFits(int32_t Revision, TkvPDFEncryptionLevel Level) {
  return Level == elRC4_40Bit ? Revision == 2 : Revision == 3 || Revision == 4;
}
}  // namespace

std::unique_ptr<TkvEncryptionSettings> TkvCustomPDFDocument::GetFileProtection() const {
  if (!FPDDoc || !FIsEncrypted) return nullptr;
  TkvPDBaseDoc* Base = FPDDoc->GetBaseDoc();
  const TkvDecrypt* Sec = Base ? Base->GetSecurity() : nullptr;
  const TkvEncryptionSettings* Own = Base ? Base->GetUserEncryptionSettings() : nullptr;
  if (!Own) return nullptr;
  if (!Sec || !Sec->GetHasKey() || Sec->GetOwnerKey().size() != 32 ||
      !OwnerKeyFits(Sec->GetRevision(), Own->Level)) {
    // The writer cannot keep the file's O value (a 40-bit key under a revision above 2):
    // the settings the file was opened with, as a save of the whole file uses them, so
    // that what is made from the file still opens only with its user password and keeps
    // its permissions, never without any protection.
    auto S = std::make_unique<TkvEncryptionSettings>(*Own);
    S->Enabled = true;
    return S;
  }
  // The user password that opened the file (or, after an owner open, the one its O
  // holds), with the file's O and P: the key they give opens the new file with the
  // file's passwords and permissions.
  auto S = std::make_unique<TkvEncryptionSettings>(*Own);
  S->Enabled = true;
  S->KeepOwnerKey = Sec->GetOwnerKey();
  S->KeepPermission = true;
  S->Permission = Sec->GetPermissions();
  return S;
}

void TkvCustomPDFDocument::ProtectAs(const TkvEncryptionSettings& Protection) {
  FProtectAs = std::make_unique<TkvEncryptionSettings>(Protection);
}

std::vector<TkvCustomPDFDocument*> TkvCustomPDFDocument::GetMergedDocuments() const {
  std::vector<TkvCustomPDFDocument*> R;
  for (const auto& D : FMergeObjectList)
    if (D) R.push_back(D.get());
  return R;
}

void TkvCustomPDFDocument::SaveStep(TStream& Stream, bool aIncremental) {
  Status("Saving File " + FOutputFilename);
  if (FProtectAs) {
    // Settings handed over for this save replace whatever the document held.
    FPDDoc->GetBaseDoc()->SetUserEncryptionSettings(FProtectAs.release());
  } else if (GetKeepsFileProtection()) {
    // The file's own protection: its dictionary, identifier and key where the writer can
    // keep them, else the same O and P under the same user password, so that the output
    // opens with the input's passwords, keeps its permissions and its cipher.
    if (std::unique_ptr<TkvEncryptionSettings> S = GetFileProtection())
      FPDDoc->GetBaseDoc()->SetUserEncryptionSettings(S.release());
  } else {
    PasswordStep(false);
    FPDDoc->Authorize(FPermissions, FPassword);
    // Encryption switched off for an encrypted file: the whole document is written
    // without it (the file's own dictionary is not carried over).
    if (FIsEncrypted && !FEncryption.Enabled) FPDDoc->SetIsEncrypted(false);
  }
  TkvPDSaveFlags F;
  F.Incremental = aIncremental;
  F.Full = !aIncremental;
  FSavedAsUpdate = false;
  FPDDoc->SaveDocument(&Stream, F);
  // The writer's own choice: an update is written whole where it cannot be appended.
  FSavedAsUpdate = FPDDoc->GetBaseDoc() && FPDDoc->GetBaseDoc()->GetSaveOptions().Incremental;
  FIsLoaded = false;
  Status("Save Complete");
}

namespace {
TkvSettingsDialog& DefaultSettingsDialog() {
  static TkvSettingsDialog D;
  return D;
}
}  // namespace

void TkvCustomPDFDocument::SetDefaultSettingsDialog(TkvSettingsDialog Dialog) {
  DefaultSettingsDialog() = std::move(Dialog);
}

bool TkvCustomPDFDocument::ConfirmSave() {
  if (!FShowSetupDialog) return true;
  const TkvSettingsDialog& D = SetupDialog ? SetupDialog : DefaultSettingsDialog();
  return !D || D(*this) != kvModalCancel;
}

void TkvCustomPDFDocument::SaveToFile(const std::string& FileName, bool aIncremental,
                                      bool AutoReload) {
  if (!FPDDoc) return;
  // Asked before the output exists: a cancelled save leaves no file behind.
  if (!ConfirmSave()) return;
  const fs::path Target(FileName);
  const std::string Temp = TempNameBeside(Target);
  {
    std::unique_ptr<TFileStream> Out;
    try {
      Out = std::make_unique<TFileStream>(Temp, fmCreate);
    } catch (const Exception&) {
      throw EFileOpenError("Could not create file");
    }
    FOutputFilename = FileName;
    try {
      SaveStep(*Out, aIncremental);
    } catch (...) {
      Out.reset();
      std::error_code Ec;
      fs::remove(Temp, Ec);
      throw;
    }
  }
  ReplaceWithTemp(Temp, Target);
  FMergeObjectList.clear();
  FSourceDocs.clear();
  if (FOpenAfterSave && OnOpenFile) OnOpenFile(FileName);
  if (AutoReload) {
    Reset();
    LoadFromFile(FileName, "");
    Notify(KV_DOC_LOADED);
  } else {
    Notify(KV_DOC_CLOSED);
  }
}

void TkvCustomPDFDocument::SaveToFile(const std::string& FileName, TkvNeedAppearanceState) {
  // Asked once, before the controls are told the document closes: a cancelled save leaves
  // them showing it.
  if (FPDDoc && !ConfirmSave()) return;
  const bool Setup = FShowSetupDialog;
  FShowSetupDialog = false;
  try {
    Notify(KV_DOC_CLOSED);
    SaveToFile(FileName, false, false);
  } catch (...) {
    FShowSetupDialog = Setup;
    throw;
  }
  FShowSetupDialog = Setup;
}

void TkvCustomPDFDocument::SaveToStream(TStream& Stream, bool aIncremental, bool AutoReload) {
  if (!FPDDoc) return;
  if (!ConfirmSave()) return;
  FOutputFilename.clear();
  SaveStep(Stream, aIncremental);
  FMergeObjectList.clear();
  FSourceDocs.clear();
  if (AutoReload) {
    Reset();
    LoadFromStream(Stream, "");
    Notify(KV_DOC_LOADED);
  } else {
    Notify(KV_DOC_CLOSED);
  }
}

void TkvCustomPDFDocument::SaveToStream(TStream& Stream, TkvNeedAppearanceState) {
  SaveToStream(Stream, false, false);
}

void TkvCustomPDFDocument::SaveChanges(bool AutoReload) {
  if (!FFilename.empty()) {
    const std::string Name = FFilename;
    const bool Setup = FShowSetupDialog;
    FShowSetupDialog = false;
    TMemoryStream M;
    SaveToStream(M, false, false);
    Reset();
    // Written through a temporary file too: the document read from the file
    // is closed by now, so the file is free to be replaced.
    const fs::path Target(Name);
    const std::string Temp = TempNameBeside(Target);
    try {
      M.SaveToFile(Temp);
    } catch (...) {
      std::error_code Ec;
      fs::remove(Temp, Ec);
      throw;
    }
    ReplaceWithTemp(Temp, Target);
    if (AutoReload) {
      LoadFromFile(Name, "");
      FShowSetupDialog = Setup;
      Notify(KV_DOC_LOADED);
    } else {
      Notify(KV_DOC_CLOSED);
    }
  } else if (FStream) {
    const bool Setup = FShowSetupDialog;
    TMemoryStream M;
    SaveToStream(M, false, false);
    Reset();
    if (AutoReload) {
      LoadFromStream(M, "");
      FShowSetupDialog = Setup;
      Notify(KV_DOC_LOADED);
    }
  }
}

uint32_t TkvCustomPDFDocument::GetDocumentHash() {
  if (FIsLoaded && FHash == 0 && FStream) FHash = HashStreamContent(*FStream, kHashSeed);
  return FHash;
}

std::string TkvCustomPDFDocument::GetCMapPath() { return FCMapPath; }
void TkvCustomPDFDocument::SetCMapPath(const std::string& V) {
  EnsureDoc();
  FCMapPath = V;
}

// ---------------------------------------------------------------- page operations

namespace {
// The one-page document an empty document starts from: a catalog, a page tree and a page,
// and no document information, so that the information a save adds carries the kit's
// Producer (a template whose Producer is a row of blanks would be written as it is).
std::string ComponentBlankText() {
  const std::string NL = "\r\n";
  return "%PDF-1.4" + NL + "1 0 obj" + NL + "<</Type /Catalog/Pages 2 0 R>>" + NL + "endobj" + NL +
         "2 0 obj" + NL + "<</Type /Pages/Kids [3 0 R]" + std::string(23, ' ') + "/Count 1>>" + NL +
         "endobj" + NL + "3 0 obj" + NL + "<</Type /Page/Parent 2 0 R>>" + NL + "endobj" + NL +
         "xref" + NL + "0 4" + NL + "0000000000 65535 f" + NL + "0000000010 00000 n" + NL +
         "0000000059 00000 n" + NL + "0000000138 00000 n" + NL + "trailer" + NL +
         "<</Size 4/Root 1 0 R>>" + NL + "startxref" + NL + "185" + NL + "%%EOF";
}
}  // namespace

void TkvCustomPDFDocument::MakeEmptyDocument() {
  EnsureDoc();
  static const std::string T = ComponentBlankText();
  TMemoryStream Blank(std::vector<uint8_t>(T.begin(), T.end()));
  LoadFromStream(Blank, "");
  DeletePages("1");
}

void TkvCustomPDFDocument::AppendPagesFrom(TkvCustomPDFDocument& Document,
                                           const std::string& PageRange) {
  if (!FIsLoaded) MakeEmptyDocument();
  Status("Appending Pages...");
  TkvPageNumbers Pages;
  ParsePageRange(PageRange, Document.GetPageCount(), Pages);
  const int32_t Total = static_cast<int32_t>(Pages.size());
  for (int32_t I = 0; I < Total; ++I) {
    FPDDoc->AppendPages(*Document.FPDDoc, Pages[static_cast<size_t>(I)], 1);
    Progress(opAppend, I + 1, Total);
  }
}

void TkvCustomPDFDocument::AppendPagesFrom(const std::string& FileName,
                                           const std::string& PageRange) {
  if (!FPDDoc) return;
  Status("Appending Pages...");
  auto Src = std::make_unique<TkvPDDocument>();
  TkvPDDocument* S = Src.get();
  FSourceDocs.push_back(std::move(Src));
  S->LoadDocument(FileName);
  TkvPageNumbers Pages;
  ParsePageRange(PageRange, S->PageCount(), Pages);
  const int32_t Total = static_cast<int32_t>(Pages.size());
  for (int32_t I = 0; I < Total; ++I) {
    FPDDoc->AppendPages(*S, Pages[static_cast<size_t>(I)], 1);
    Progress(opAppend, I + 1, Total);
  }
}

void TkvCustomPDFDocument::InsertPagesFrom(const std::string& FileName, const std::string& Pages,
                                           int32_t InsertAfterPage) {
  if (!FPDDoc) return;
  Status("Inserting Pages...");
  auto Src = std::make_unique<TkvPDDocument>();
  TkvPDDocument* S = Src.get();
  FSourceDocs.push_back(std::move(Src));
  S->LoadDocument(FileName);
  TkvPageNumbers List;
  ParsePageRange(Pages, S->PageCount(), List);
  const int32_t Total = static_cast<int32_t>(List.size());
  for (int32_t I = 0; I < Total; ++I) {
    FPDDoc->InsertPages(InsertAfterPage + I, *S, List[static_cast<size_t>(I)], 1);
    Progress(opInsert, I + 1, Total);
  }
}

void TkvCustomPDFDocument::InsertPagesFrom(TkvCustomPDFDocument& Document, const std::string& Pages,
                                           int32_t InsertAfterPage) {
  if (!FPDDoc || !Document.FPDDoc) return;
  Status("Inserting Pages...");
  TkvPageNumbers List;
  ParsePageRange(Pages, Document.GetPageCount(), List);
  const int32_t Total = static_cast<int32_t>(List.size());
  for (int32_t I = 0; I < Total; ++I) {
    FPDDoc->InsertPages(InsertAfterPage + I, *Document.FPDDoc, List[static_cast<size_t>(I)], 1);
    Progress(opInsert, I + 1, Total);
  }
}

void TkvCustomPDFDocument::ExtractPagesTo(TkvCustomPDFDocument& Document,
                                          const std::string& PageRange) {
  if (!FIsLoaded) return;
  Status("Extracting Pages...");
  // The whole list is checked before the target is touched.
  TkvPageNumbers Pages;
  ParsePageRange(PageRange, GetPageCount(), Pages);
  Document.MakeEmptyDocument();
  TkvPDDocument& Target = *Document.FPDDoc;
  const int32_t Total = static_cast<int32_t>(Pages.size());
  // The links between the extracted pages are settled once all of them are
  // in, so that a link to a page copied after its own still finds it.
  Target.BeginPageBatch();
  try {
    for (int32_t I = 0; I < Total; ++I) {
      Target.AppendPages(*FPDDoc, Pages[static_cast<size_t>(I)], 1);
      Progress(opExtract, I + 1, Total);
    }
  } catch (...) {
    Target.EndPageBatch();
    throw;
  }
  Target.EndPageBatch();
  // Each page keeps the label it has here.
  Target.CarryPageLabels(*FPDDoc, Pages);
}

void TkvCustomPDFDocument::ExtractPagesTo(const std::string& FileName,
                                          const std::string& PageRange) {
  if (!FPDDoc) return;
  TkvCustomPDFDocument Target;
  ExtractPagesTo(Target, PageRange);
  // The pages keep the file's protection unless the settings were changed (Decrypt asks
  // for none).
  if (GetKeepsFileProtection())
    if (std::unique_ptr<TkvEncryptionSettings> S = GetFileProtection()) Target.ProtectAs(*S);
  Target.SaveToFile(FileName, false, false);
}

void TkvCustomPDFDocument::DeletePages(const std::string& PageRange) {
  if (!FPDDoc) return;
  TkvPageNumbers Pages;
  ParsePageRange(PageRange, FPDDoc->PageCount(), Pages);
  // Every number names a page of the document as it was before the call:
  // each is deleted once, the highest first, so no deletion shifts a page
  // still to be deleted.
  std::sort(Pages.begin(), Pages.end());
  Pages.erase(std::unique(Pages.begin(), Pages.end()), Pages.end());
  // The outline wrappers may stand over items that go with the pages.
  FOutlines.reset();
  FPDDoc->RemovePages(Pages);
  Status(std::to_string(Pages.size()) + " pages deleted");
}

void TkvCustomPDFDocument::MovePage(int32_t PageToMove, int32_t MoveToPageNumber) {
  EnsureDoc();
  FPDDoc->MovePage(MoveToPageNumber - 1, PageToMove);
}

void TkvCustomPDFDocument::RotatePages(const std::string& PageRange, TkvRotationAngle Angle) {
  if (!FPDDoc) return;
  static const int32_t kDegrees[] = {0, 90, 180, 270, 270, 180, 90};
  TkvPageNumbers Pages;
  ParsePageRange(PageRange, FPDDoc->PageCount(), Pages);
  for (int32_t P : Pages)
    if (TkvPDPage* Page = FPDDoc->GetPage(P)) Page->SetRotate(kDegrees[Angle]);
}

void TkvCustomPDFDocument::SetPageCropBox(const std::string& PageRange, const TkvRect& R) {
  if (!FPDDoc) return;
  TkvPageNumbers Pages;
  ParsePageRange(PageRange, FPDDoc->PageCount(), Pages);
  const double L = UnitToPoints(FMeasurementUnit, R.Left),
               T = UnitToPoints(FMeasurementUnit, R.Top),
               Ri = UnitToPoints(FMeasurementUnit, R.Right),
               B = UnitToPoints(FMeasurementUnit, R.Bottom);
  for (int32_t P : Pages)
    if (TkvPDPage* Page = FPDDoc->GetPage(P)) Page->SetCropBox(L, T, Ri, B);
}

void TkvCustomPDFDocument::SetPageMediaBox(const std::string& PageRange, const TkvRect& R) {
  if (!FPDDoc) return;
  TkvPageNumbers Pages;
  ParsePageRange(PageRange, FPDDoc->PageCount(), Pages);
  const double L = UnitToPoints(FMeasurementUnit, R.Left),
               T = UnitToPoints(FMeasurementUnit, R.Top),
               Ri = UnitToPoints(FMeasurementUnit, R.Right),
               B = UnitToPoints(FMeasurementUnit, R.Bottom);
  for (int32_t P : Pages)
    if (TkvPDPage* Page = FPDDoc->GetPage(P); Page && Page->GetMediabox())
      Page->SetMediaBox(L, T, Ri, B);
}

TkvPDPage* TkvCustomPDFDocument::PageChecked(int32_t PageNo, int32_t First) {
  if (PageNo < First || PageNo > FPDDoc->PageCount())
    throw EInvalidPageError("Invalid page number (" + std::to_string(PageNo) + ")");
  return PageNo == 0 ? nullptr : FPDDoc->GetPage(PageNo);
}

namespace {
TkvRect BoxIn(TkvPDRect* B, TkvMeasurementUnit U) {
  TkvRect R;
  if (!B) return R;
  R.Left = PointsToUnit(U, B->GetLeft());
  R.Top = PointsToUnit(U, B->GetTop());
  R.Right = PointsToUnit(U, B->GetRight());
  R.Bottom = PointsToUnit(U, B->GetBottom());
  return R;
}
}  // namespace

TkvRect TkvCustomPDFDocument::GetPageCropBox(int32_t PageNo, TkvMeasurementUnit MMUnit) {
  if (!FPDDoc) return {};
  TkvPDPage* P = PageChecked(PageNo, 0);
  return P ? BoxIn(P->GetCropbox(), MMUnit) : TkvRect{};
}

TkvRect TkvCustomPDFDocument::GetPageMediaBox(int32_t PageNo) {
  return GetPageMediaBox(FMeasurementUnit, PageNo);
}

TkvRect TkvCustomPDFDocument::GetPageMediaBox(TkvMeasurementUnit U, int32_t PageNo) {
  if (!FPDDoc) return {};
  TkvPDPage* P = PageChecked(PageNo, 0);
  return P ? BoxIn(P->GetMediabox(), U) : TkvRect{};
}

TkvPageSize TkvCustomPDFDocument::GetPageSize(int32_t PageNo, TkvMeasurementUnit MMUnit) {
  TkvPageSize R;
  if (!FPDDoc) return R;
  TkvPDPage* P = PageChecked(PageNo, 1);
  if (!P) return R;
  const TkvPageSize S = P->GetPageSize();
  const int32_t Rot = P->GetRotate();
  const double W = PointsToUnit(MMUnit, S.Width), H = PointsToUnit(MMUnit, S.Height);
  if (Rot == 90 || Rot == 270) {
    R.Width = H;
    R.Height = W;
  } else if (Rot == 0 || Rot == 180 || Rot == 360) {
    R.Width = W;
    R.Height = H;
  }
  return R;
}

int32_t TkvCustomPDFDocument::GetPageRotate(int32_t PageNo) {
  if (!FPDDoc) return -1;
  TkvPDPage* P = PageChecked(PageNo, 0);
  return P ? P->GetRotate() : 0;
}

void TkvCustomPDFDocument::SetPageTransitionEffect(const std::string& PageRange, float Duration,
                                                   TkvPDTransitionEffect Effect) {
  if (!FPDDoc) return;
  TkvPageNumbers Pages;
  ParsePageRange(PageRange, FPDDoc->PageCount(), Pages);
  for (int32_t P : Pages)
    if (TkvPDPage* Page = FPDDoc->GetPage(P)) Page->SetPageTransitionEffect(Duration, Effect);
}

namespace {

TkvPDDictionary* CatalogRoot(TkvPDDocument* D) {
  return D && D->GetCatalog() ? D->GetCatalog()->GetRoot() : nullptr;
}

// The page labels of a merged document, gathered as its pages come in: each page keeps
// the label it has in the document it comes from, and one tree over the merged pages is
// written at the end (only when some document had labels; a page of a document without
// them is then numbered by its position, as a viewer shows it). Until a document with
// labels comes, only the pages are counted.
class TMergedLabels {
 public:
  // The labels of the first Count pages of D, after those gathered so far.
  void Add(TkvPDDocument* D, int32_t Count) {
    const TkvPDDictionary* Root = CatalogRoot(D);
    if (Count <= 0) return;
    if (!kvHasPageLabels(Root)) {
      AddUnlabelled(static_cast<size_t>(Count));
      return;
    }
    Start();
    std::vector<TkvPDPageLabel> From = kvReadPageLabels(Root, Count);
    FLabels.insert(FLabels.end(), std::make_move_iterator(From.begin()),
                   std::make_move_iterator(From.end()));
  }

  // The pages gathered by Later, after these.
  void Add(const TMergedLabels& Later) {
    if (!Later.FAny) {
      AddUnlabelled(Later.FUnlabelled);
      return;
    }
    Start();
    FLabels.insert(FLabels.end(), Later.FLabels.begin(), Later.FLabels.end());
  }

  void WriteTo(TkvPDDocument* D) const {
    TkvPDDictionary* Root = CatalogRoot(D);
    // A page count that does not match means pages went in some other way: no labels are
    // guessed for them.
    if (!FAny || !Root || static_cast<int64_t>(FLabels.size()) != D->PageCount()) return;
    kvWritePageLabels(D->GetBaseDoc(), Root, FLabels);
  }

 private:
  std::vector<TkvPDPageLabel> FLabels;  // once a document with labels came
  size_t FUnlabelled = 0;               // the pages before it
  bool FAny = false;

  void Start() {
    if (FAny) return;
    FAny = true;
    FLabels.resize(FUnlabelled);
  }
  void AddUnlabelled(size_t Count) {
    if (FAny)
      FLabels.resize(FLabels.size() + Count);
    else
      FUnlabelled += Count;
  }
};

}  // namespace

void TkvCustomPDFDocument::MergeDocs(const std::vector<std::string>& DocList) {
  EnsureDoc();
  if (!FIsLoaded) MakeEmptyDocument();
  const int32_t Count = static_cast<int32_t>(DocList.size());
  Status("Merging File: " + (DocList.empty() ? std::string() : FileNamePart(DocList[0])));
  Progress(opMerge, 1, Count);
  FMergeObjectList.clear();
  TMergedLabels Labels;
  Labels.Add(FPDDoc.get(), FPDDoc->PageCount());
  for (int32_t J = 0; J < Count; ++J) {
    const std::string& Name = DocList[static_cast<size_t>(J)];
    Status("Merging File: " + FileNamePart(Name));
    auto Src = std::make_unique<TkvCustomPDFDocument>();
    Src->OnPassword = OnPassword;
    TkvCustomPDFDocument* S = Src.get();
    FMergeObjectList.push_back(std::move(Src));
    if (!S->LoadFromFile(Name, "")) throw ExPasswordRequired();
    const int32_t P = FPDDoc->PageCount();
    if (S->GetPageCount() > 0) FPDDoc->InsertPages(P, *S->FPDDoc, 1, S->GetPageCount());
    Labels.Add(S->FPDDoc.get(), FPDDoc->PageCount() - P);
    // The files attached to the document go along with its pages.
    FPDDoc->MergeEmbeddedFiles(*S->FPDDoc);
    if (FMergeOptions.Has(moIncludeOutlines)) MergeOutlinesOf(*S, P);
    Progress(opMerge, J + 1, Count);
  }
  Labels.WriteTo(FPDDoc.get());
  Status(std::to_string(Count) + " documents merged successfully");
}

void TkvCustomPDFDocument::MergeOutlinesOf(TkvCustomPDFDocument& Source, int32_t PageOffset) {
  std::u16string Title;
  TkvPDFDestination Dest(1, dtXYZ);
  TkvBookmarkAttribute Attr;
  std::string Name = Source.GetFileName();
  if (OnBookmarkMerge) OnBookmarkMerge(this, Name, Title, Dest, Attr);
  MergeOutlines(Source, PageOffset, Title, Dest, Attr);
}

void TkvCustomPDFDocument::MergeDocs(const std::vector<TkvMergeSource>& DocList) {
  // The whole list is checked before any page moves.
  for (const TkvMergeSource& E : DocList) {
    if ((E.Stream == nullptr) == (E.Document == nullptr))
      throw EPDFException("Merge entry must be a stream or a document");
    if (E.Document == this) throw EPDFException("A document cannot be merged into itself");
  }
  EnsureDoc();
  if (!FIsLoaded) MakeEmptyDocument();
  const int32_t Count = static_cast<int32_t>(DocList.size());
  Status("Merging File: ");
  Progress(opMerge, 1, Count);
  // Entry I goes after the pages of entries 0 .. I-1, before the pages this document had:
  // the pages stand in list order, and each entry's outlines are shifted by exactly the
  // pages that precede that entry.
  int32_t At = 0;
  TMergedLabels Own, Labels;
  Own.Add(FPDDoc.get(), FPDDoc->PageCount());
  for (int32_t I = 0; I < Count; ++I) {
    const TkvMergeSource& E = DocList[static_cast<size_t>(I)];
    Status("Merging File: ");
    TkvCustomPDFDocument* S = E.Document;
    if (E.Stream) {
      auto Src = std::make_unique<TkvCustomPDFDocument>();
      Src->OnPassword = OnPassword;
      S = Src.get();
      // Kept with the earlier sources: pages merged before may still read from them.
      FMergeObjectList.push_back(std::move(Src));
      if (!S->LoadFromStream(*E.Stream, "")) throw ExPasswordRequired();
    }
    const int32_t N = S->GetPageCount();
    const int32_t Before = FPDDoc->PageCount();
    if (N > 0) FPDDoc->InsertPages(At, *S->FPDDoc, 1, N);
    Labels.Add(S->FPDDoc.get(), FPDDoc->PageCount() - Before);
    FPDDoc->MergeEmbeddedFiles(*S->FPDDoc);
    if (FMergeOptions.Has(moIncludeOutlines)) MergeOutlinesOf(*S, At);
    At += N;
    Progress(opMerge, I + 1, Count);
  }
  // The pages this document had follow those merged in.
  Labels.Add(Own);
  Labels.WriteTo(FPDDoc.get());
  Status(std::to_string(Count) + " documents merged successfully");
}

// ---------------------------------------------------------------- outlines

TkvPDFOutline* TkvCustomPDFDocument::GetBookmarkRoot() {
  if (!FPDDoc || !FPDDoc->GetCatalog()) return nullptr;
  if (!FOutlines) {
    TkvPDBookmark* Root = FPDDoc->GetBookmarkRoot();
    if (!Root) return nullptr;
    FOutlines = std::make_unique<TkvPDFOutline>(FPDDoc.get(), Root, nullptr);
  }
  return FOutlines.get();
}

std::vector<std::u16string> TkvCustomPDFDocument::GetBookMarkAsString() {
  std::vector<std::u16string> R;
  TkvPDFOutline* Root = GetBookmarkRoot();
  std::vector<TkvPDFOutline*> Stack;
  if (Root && Root->GetChild()) Stack.push_back(Root->GetChild());
  while (!Stack.empty()) {
    TkvPDFOutline* N = Stack.back();
    Stack.pop_back();
    R.push_back(N->GetTitle());
    if (TkvPDFOutline* Next = N->GetNext()) Stack.push_back(Next);
    if (TkvPDFOutline* C = N->GetChild()) Stack.push_back(C);
  }
  if (R.empty()) R.push_back(u" ");
  return R;
}

TkvPDFOutline* TkvCustomPDFDocument::GetBookmark(const std::u16string& ATitle,
                                                 TkvBookmarkTraversalDepth ADepth) {
  TkvPDFOutline* Root = GetBookmarkRoot();
  return Root ? Root->GetByTitle(ATitle, bttDepthFirst, ADepth) : nullptr;
}

void TkvCustomPDFDocument::MergeOutlines(TkvCustomPDFDocument& Source, int32_t PageOffset,
                                         const std::u16string& Title, const TkvPDFDestination& Dest,
                                         const TkvBookmarkAttribute& Attr) {
  TkvPDFOutline* Root = GetBookmarkRoot();
  TkvPDFOutline* SrcRoot = Source.GetBookmarkRoot();
  if (!Root || !SrcRoot || !SrcRoot->GetChild()) return;
  TkvPDFOutline* Parent = Root;
  if (!Title.empty()) {
    TkvPDFDestination D = Dest;
    D.PageNo = Dest.PageNo + PageOffset;
    Parent = Root->AddChild(Title, D, Attr);
    if (!Parent) return;
  }
  // Each source node in sibling order goes under its copied parent; the
  // work list keeps the order and the depth bounded by the source tree.
  struct TItem {
    TkvPDFOutline* Src;
    TkvPDFOutline* Under;
  };
  std::vector<TItem> Work;
  // Items that run an action rather than name a destination: source item, copy.
  std::vector<std::pair<TkvPDDictionary*, TkvPDDictionary*>> Actions;
  for (TkvPDFOutline* N = SrcRoot->GetLastChild(); N; N = N->GetPrev()) Work.push_back({N, Parent});
  while (!Work.empty()) {
    const TItem It = Work.back();
    Work.pop_back();
    // An item with a destination (explicit or named) aims at the page that copy has here.
    TkvPDBookmark* SrcItem = It.Src->GetBookmark();
    TkvPDDestination* SrcDest = SrcItem ? SrcItem->GetDestination() : nullptr;
    const int32_t DestPage = SrcDest && SrcDest->GetPage() ? SrcDest->GetPage()->GetPageNum() : 0;
    TkvPDDictionary* SrcDict = SrcItem ? SrcItem->GetDict() : nullptr;
    const bool RunsAction = DestPage <= 0 && SrcDict && SrcDict->LookUp("A");
    TkvPDFDestination D(0, dtFitH);
    D.PageNo = DestPage > 0 ? DestPage + PageOffset : 0;
    TkvPDFOutline* Copy = It.Under->AddChild(It.Src->GetTitle(), D, TkvBookmarkAttribute());
    if (!Copy) continue;
    // Any other item carries its action: a go-to (its destination re-aimed at the copy of
    // its page), a link to the web, a launch, a named action ...
    if (RunsAction && Copy->GetBookmark() && Copy->GetBookmark()->GetDict())
      Actions.emplace_back(SrcDict, Copy->GetBookmark()->GetDict());
    for (TkvPDFOutline* C = It.Src->GetLastChild(); C; C = C->GetPrev()) Work.push_back({C, Copy});
  }
  if (!Actions.empty() && Source.FPDDoc) FPDDoc->CopyOutlineActions(*Source.FPDDoc, Actions);
}

// ---------------------------------------------------------------- information

TkvPDFInfo* TkvCustomPDFDocument::GetDocInfo() {
  if (!FPDDoc) return nullptr;
  if (!FPDFInfo) {
    TkvPDDocInfo* I = FPDDoc->GetDocInfo();
    if (!I) return nullptr;
    FPDFInfo = std::make_unique<TkvPDFInfo>(I);
  }
  return FPDFInfo.get();
}

TkvPDFViewerPreferences* TkvCustomPDFDocument::GetViewerPreferences() {
  if (!FPDDoc || !FPDDoc->GetCatalog()) return nullptr;
  if (!FViewerPref) {
    TkvPDDictionary* Root = FPDDoc->GetCatalog()->GetRoot();
    if (!Root) return nullptr;
    TkvPDBaseObject* V = Root->LookUp("ViewerPreferences");
    if (!V || !V->IsDict()) {
      Root->SetKeyValue("ViewerPreferences",
                        std::make_unique<TkvPDDictionary>(FPDDoc->GetBaseDoc()));
      V = Root->LookUp("ViewerPreferences");
    }
    FViewerPrefObj = std::make_unique<TkvPDViewerPref>(FPDDoc->GetBaseDoc(), nullptr, V);
    FViewerPref = std::make_unique<TkvPDFViewerPreferences>(FViewerPrefObj.get());
  }
  return FViewerPref.get();
}

std::string TkvCustomPDFDocument::GetXMLMetaData() {
  return FPDDoc && FPDDoc->GetCatalog() ? FPDDoc->GetXMPMetadata() : std::string();
}

TkvPDFVersion TkvCustomPDFDocument::GetPDFVersion() {
  if (!FPDDoc) return pvPDF10;
  const TkvPDVersion V = FPDDoc->GetVersion();
  return V >= v11 && V <= v17 ? static_cast<TkvPDFVersion>(V) : pvPDF10;
}

void TkvCustomPDFDocument::SetPDFVersion(TkvPDFVersion V) {
  if (FPDDoc)
    FPDDoc->SetVersion(static_cast<TkvPDVersion>(V >= pvPDF11 && V <= pvPDF17 ? V : pvPDF10));
}

namespace {

// The component's page modes and the kit's, pair by pair.
constexpr std::pair<TkvPageMode, TkvPDPageMode> kPageModes[] = {
    {TkvPageMode::pmNone, pmNone},
    {TkvPageMode::pmUseOutlines, pmUseBookmarks},
    {TkvPageMode::pmUseThumbs, pmUseThumbs},
    {TkvPageMode::pmFullScreen, pmFullScreen},
    {TkvPageMode::pmUseAttachments, pmAttachmentsVisible},
    {TkvPageMode::pmUseOC, pmOCVisible}};

}  // namespace

int32_t kvRotationDegrees(TkvRotationAngle A) {
  static constexpr int32_t Degrees[] = {0, 90, 180, 270, -90, -180, -270};
  return A <= raACW270 ? Degrees[A] : 0;
}

TkvPageMode TkvCustomPDFDocument::GetPageMode() {
  if (!FPDDoc) return TkvPageMode::pmNone;
  const TkvPDPageMode M = FPDDoc->GetPageMode();
  for (const auto& [Own, Kit] : kPageModes)
    if (Kit == M) return Own;
  return TkvPageMode::pmNone;
}

void TkvCustomPDFDocument::SetPageMode(TkvPageMode V) {
  EnsureDoc();
  TkvPDPageMode M = pmNone;
  for (const auto& [Own, Kit] : kPageModes)
    if (Own == V) M = Kit;
  FPDDoc->SetPageMode(M);
}

TkvPageLayout TkvCustomPDFDocument::GetPageLayout() {
  if (!FPDDoc) return plNone;
  const TkvPDLayoutMode M = FPDDoc->GetLayoutMode();
  return M <= lmTwoPageRight ? static_cast<TkvPageLayout>(M) : plNone;
}

void TkvCustomPDFDocument::SetPageLayout(TkvPageLayout V) {
  EnsureDoc();
  FPDDoc->SetLayoutMode(static_cast<TkvPDLayoutMode>(V));
}

}  // namespace vellumo
