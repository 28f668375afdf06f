#include "app/core/QuorlanUsage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "pdf/components/kvWatermark.h"
#include "pdf/components/kvXMPDocInfo.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::app {

namespace fs = std::filesystem;

namespace {
bool Exists(const std::string& Path) {
  std::error_code Ec;
  return fs::exists(Path, Ec);
}
}  // namespace

std::string ResolveOutputFileName(TOutputState& State, const std::string& Name, bool Record) {
  if (!State.AskBeforeOverwriting) {
    if (Record) State.OutputList.push_back(Name);
    return Name;
  }
  if (Exists(State.PathOf(Name)) && State.Host &&
      State.Host->AskYesNo(State.OverwriteFirst + "\n" + Name + "\n" + State.OverwriteLast)) {
    if (Record) State.OutputList.push_back(Name);
    return Name;
  }
  const size_t Dot = Name.rfind('.');
  const std::string Stem = Dot == std::string::npos ? Name : Name.substr(0, Dot);
  const std::string Ext = Dot == std::string::npos ? std::string() : Name.substr(Dot);
  std::string Candidate = Stem + Ext;
  for (int N = 1; Exists(State.PathOf(Candidate));) {
    ++N;
    Candidate = Stem + " (" + std::to_string(N) + ")" + Ext;
  }
  if (Record) State.OutputList.push_back(Candidate);
  return Candidate;
}

void DeleteDocumentPages(TkvPDFDocument& Doc, const std::string& Range) {
  if (Doc.GetIsLoaded()) Doc.DeletePages(Range);
}

void ExtractDocumentPages(TOutputState& State, TkvPDFDocument& Doc, const std::string& FileName,
                          const std::string& Range) {
  if (!Doc.GetIsLoaded()) return;
  Doc.ExtractPagesTo(State.PathOf(ResolveOutputFileName(State, FileName, true)), Range);
}

namespace {
// The catalog of a loaded document (nullptr where there is none).
TkvPDDictionary* CatalogOf(const TkvCustomPDFDocument& Doc) {
  const TkvPDDocument* D = Doc.GetPDDocument();
  const TkvPDCatalog* C = D ? D->GetCatalog() : nullptr;
  return C ? C->GetRoot() : nullptr;
}

// Whether the catalog entry Key holds something: a dictionary or stream, a non-empty array
// or a non-empty string.
bool Holds(const TkvPDDictionary* Root, const char* Key) {
  const TkvPDBaseObject* V = Root ? Root->LookUp(Key) : nullptr;
  if (!V) return false;
  if (V->IsArray()) return static_cast<const TkvPDArray*>(V)->GetLength() > 0;
  if (V->IsString()) return !static_cast<const TkvPDString*>(V)->GetString().empty();
  return V->IsDict() || V->IsStream();
}

// The catalog's language: a string that is not empty, else nullptr.
const TkvPDString* LanguageOf(const TkvPDDictionary* Root) {
  const TkvPDBaseObject* V = Root ? Root->LookUp("Lang") : nullptr;
  return V && V->IsString() && !static_cast<const TkvPDString*>(V)->GetString().empty()
             ? static_cast<const TkvPDString*>(V)
             : nullptr;
}
}  // namespace

TMergeResult MergeDocumentsToFile(TOutputState& State, TkvPDFDocument& Doc,
                                  const std::vector<std::string>& Files,
                                  const std::string& FileName) {
  // Every file's bookmarks follow, pointing at its pages in the merged file.
  TkvMergeOptions Options = Doc.GetMergeOptions();
  Options.Include(moIncludeOutlines);
  Doc.SetMergeOptions(Options);
  Doc.MergeDocs(Files);
  TMergeResult Result;
  const std::vector<TkvCustomPDFDocument*> Merged = Doc.GetMergedDocuments();
  // The merged file describes itself as the first file did: its entries are taken as that
  // file holds them, so that the dates stay PDF dates (the component's date getters give
  // the text shown to the user, which no reader takes for a date).
  if (!Merged.empty() && Merged.front()->GetIsLoaded())
    if (TkvPDFInfo* From = Merged.front()->GetDocInfo())
      if (TkvPDFInfo* To = Doc.GetDocInfo()) To->CopyEntriesFrom(*From);
  // The merged file is in the language of the first file, and described as that file was.
  // What a merge of pages cannot carry over is named for each file that has it: every
  // file's structure tree (its pages' tags) and another language than the first file's;
  // of the first file also its XMP packet and output intents (what it said of itself and
  // of its conformance), which the merged file, a document of its own, is written without.
  TkvPDDictionary* Target = CatalogOf(Doc);
  const TkvPDDictionary* First = Merged.empty() ? nullptr : CatalogOf(*Merged.front());
  const TkvPDString* Lang = LanguageOf(First);
  if (Target && Lang) Target->SetKeyValue("Lang", Lang->Clone());
  for (TkvCustomPDFDocument* D : Merged) {
    if (D->GetIsEncrypted()) Result.Unprotected.push_back(D->GetFileName());
    const TkvPDDictionary* Root = CatalogOf(*D);
    std::vector<std::string> Parts;
    if (Holds(Root, "StructTreeRoot")) Parts.push_back("structure tree");
    const bool IsFirst = D == Merged.front();
    if (IsFirst && Holds(Root, "Metadata")) Parts.push_back("XMP metadata");
    if (IsFirst && Holds(Root, "OutputIntents")) Parts.push_back("output intents");
    if (const TkvPDString* L = IsFirst ? nullptr : LanguageOf(Root))
      if (!Lang || Lang->GetString() != L->GetString()) Parts.push_back("language");
    if (!Parts.empty()) Result.NotKept.push_back({D->GetFileName(), std::move(Parts)});
  }
  Doc.SetShowSetupDialog(false);
  Doc.SetOpenAfterSave(false);
  Doc.SaveToFile(State.PathOf(ResolveOutputFileName(State, FileName, true)), false, false);
  return Result;
}

void RotateDocumentPages(TkvPDFDocument& Doc, int Angle, const std::string& Range) {
  if (!Doc.GetIsLoaded()) return;
  if (Angle < 0 || Angle > raACW270) Angle = ra0;
  Doc.RotatePages(Range, static_cast<TkvRotationAngle>(Angle));
}

TCropResult CropDocumentPages(TkvPDFDocument& Doc, const TkvRect& Rect, const std::string& Range) {
  TCropResult Result;
  if (!Doc.GetIsLoaded()) return Result;
  // The rectangle is measured from the corner of each page's own media box
  // (x to the right, y upwards from its lower-left corner, as on a page
  // whose box starts at 0,0) and kept inside that box: a box that starts
  // elsewhere is cropped where the user sees the rectangle, not at 0,0.
  TkvPageNumbers Pages;
  ParsePageRange(Range, Doc.GetPageCount(), Pages);
  const TkvMeasurementUnit Unit = Doc.GetMeasurementUnit();
  const double L = UnitToPoints(Unit, Rect.Left), T = UnitToPoints(Unit, Rect.Top),
               R = UnitToPoints(Unit, Rect.Right), B = UnitToPoints(Unit, Rect.Bottom);
  struct TRestoreUnit {
    TkvPDFDocument& Doc;
    TkvMeasurementUnit Unit;
    ~TRestoreUnit() { Doc.SetMeasurementUnit(Unit); }
  } Restore{Doc, Unit};
  Doc.SetMeasurementUnit(muPoints);
  for (int32_t P : Pages) {
    const TkvRect M = Doc.GetPageMediaBox(muPoints, P);
    double X0 = std::min(M.Left, M.Right), X1 = std::max(M.Left, M.Right);
    double Y0 = std::min(M.Top, M.Bottom), Y1 = std::max(M.Top, M.Bottom);
    if (X0 == X1 || Y0 == Y1) {
      // No usable media box: the default page size.
      X0 = Y0 = 0;
      X1 = 612;
      Y1 = 792;
    }
    TkvRect C;
    C.Left = std::clamp(X0 + L, X0, X1);
    C.Top = std::clamp(Y0 + T, Y0, Y1);
    C.Right = std::clamp(X0 + R, X0, X1);
    C.Bottom = std::clamp(Y0 + B, Y0, Y1);
    // A box that the page leaves less than a point wide or high (one wholly past the page
    // leaves nothing) would make a page no viewer can show: that page keeps its boxes.
    if (std::fabs(C.Right - C.Left) < 1 || std::fabs(C.Bottom - C.Top) < 1) {
      Result.Skipped.push_back(P);
      continue;
    }
    // Cut to the page by more than the rounding of a unit conversion.
    constexpr double kSlack = 1e-6;
    if (std::fabs(C.Left - (X0 + L)) > kSlack || std::fabs(C.Top - (Y0 + T)) > kSlack ||
        std::fabs(C.Right - (X0 + R)) > kSlack || std::fabs(C.Bottom - (Y0 + B)) > kSlack)
      Result.Clipped.push_back(P);
    Doc.SetPageCropBox(std::to_string(P), C);
    ++Result.Cropped;
  }
  return Result;
}

void EncryptDocument(TkvPDFDocument& Doc, const std::string& Owner, const std::string& User,
                     bool HighResPrint, bool DocAssembly, bool Accessibility, bool FormFill,
                     bool Annotation, bool Copy, bool Modify, bool Print, bool Enabled,
                     bool Strong) {
  if (!Doc.GetIsLoaded()) return;
  TkvPDFEncryptionSettings& E = Doc.GetEncryption();
  E.Enabled = Enabled;
  E.Level = Strong ? el128bit : el40bit;
  E.OwnerPassword = Owner;
  E.UserPassword = User;
  E.UserPermissions = TkvUserPermissions();
  if (Print) E.UserPermissions.Include(AllowPrint);
  if (Modify) E.UserPermissions.Include(AllowModify);
  if (Copy) E.UserPermissions.Include(AllowCopy);
  if (Annotation) E.UserPermissions.Include(AllowAnnotation);
  if (FormFill) E.UserPermissions.Include(AllowFormFill);
  if (Accessibility) E.UserPermissions.Include(AllowAccessibility);
  if (DocAssembly) E.UserPermissions.Include(AllowDocAssembly);
  if (HighResPrint) E.UserPermissions.Include(AllowHighResPrint);
}

void SetDocumentMetadata(TkvPDFDocument& Doc, const std::u16string& Title,
                         const std::u16string& Author, const std::u16string& ModDate,
                         const std::u16string& CreationDate, const std::u16string& Creator,
                         const std::u16string& Keywords, const std::u16string& Subject) {
  if (!Doc.GetIsLoaded()) return;
  TkvPDFInfo* I = Doc.GetDocInfo();
  if (!I) return;
  // An empty value leaves its field as the file has it (a user fills in only the boxes he
  // means to change); a value of blanks only clears the field.
  auto Put = [I](const std::u16string& V, void (TkvPDFInfo::*Set)(const std::u16string&)) {
    if (V.empty()) return;
    const bool Blank = V.find_first_not_of(u" \t\r\n") == std::u16string::npos;
    (I->*Set)(Blank ? std::u16string() : V);
  };
  Put(Title, &TkvPDFInfo::SetTitle);
  Put(Author, &TkvPDFInfo::SetAuthor);
  Put(Subject, &TkvPDFInfo::SetSubject);
  Put(Keywords, &TkvPDFInfo::SetKeywords);
  Put(Creator, &TkvPDFInfo::SetCreator);
  Put(CreationDate, &TkvPDFInfo::SetCreationDate);
  Put(ModDate, &TkvPDFInfo::SetModDate);
  // A file that carries XMP metadata says the same there: readers that prefer the packet
  // would otherwise show the old title, author, subject and keywords.
  const std::string Packet = Doc.GetXMLMetaData();
  if (Packet.empty()) return;
  auto Value = [](const std::u16string& V) -> std::optional<std::string> {
    if (V.empty()) return std::nullopt;
    if (V.find_first_not_of(u" \t\r\n") == std::u16string::npos) return std::string();
    return WideToUtf8(V);
  };
  TkvXMPDocInfo X;
  X.Title = Value(Title);
  X.Author = Value(Author);
  X.Subject = Value(Subject);
  X.Keywords = Value(Keywords);
  const std::string Updated = kvXMPWithDocInfo(Packet, X);
  if (Updated != Packet) Doc.SetXMLMetadata(Updated);
}

bool SavePageImageElement(TOutputState& State, TkvPDFImageElement& Element,
                          const std::string& Name) {
  TMemoryStream& Image = *Element.GetImage();
  int64_t Start = 0;
  bool AddStart = false;
  if (Element.GetisJPEG()) {
    // The data from its start-of-image marker (FF D8 FF) on.
    const uint8_t* P = Image.Memory();
    const int64_t N = Image.GetSize();
    while (Start + 2 < N && !(P[Start] == 0xFF && P[Start + 1] == 0xD8 && P[Start + 2] == 0xFF))
      ++Start;
    if (Start + 2 >= N) {
      // No start-of-image marker, but the header's segments (tables, frame, application
      // data) may all be there, as the page's renderer finds them: the marker is put back in
      // front of the first of them. Without any, the data is no picture.
      auto Header = [](uint8_t M) {
        return M == 0xDB || M == 0xC4 || M == 0xC0 || M == 0xC1 || M == 0xC2 || M == 0xDD ||
               M == 0xFE || (M >= 0xE0 && M <= 0xEF);
      };
      Start = 0;
      while (Start + 1 < N && !(P[Start] == 0xFF && Header(P[Start + 1]))) ++Start;
      if (Start + 1 >= N) return false;
      AddStart = true;
    }
  } else {
    // A bitmap file of no pixels (an image a damaged file gives no size) is no picture.
    const uint8_t* P = Image.Memory();
    auto Int32 = [P](int At) {
      return static_cast<int32_t>(P[At] | (P[At + 1] << 8) | (P[At + 2] << 16) |
                                  (static_cast<uint32_t>(P[At + 3]) << 24));
    };
    if (Image.GetSize() < 26 || P[0] != 'B' || P[1] != 'M' || Int32(18) <= 0 || Int32(22) == 0)
      return false;
  }
  Image.SetPosition(Start);
  const std::string File =
      ResolveOutputFileName(State, Name + (Element.GetisJPEG() ? ".jpg" : ".bmp"), false);
  // The picture is written as the element holds it: the JPEG data unchanged, or the
  // BMP file the image decoded into.
  TFileStream Out(State.PathOf(File), fmCreate);
  if (AddStart) {
    static const uint8_t kStartOfImage[] = {0xFF, 0xD8};
    Out.Write(kStartOfImage, 2);
  }
  Out.CopyFrom(Image, Image.GetSize() - Start);
  return true;
}

std::string NormalizePageRange(const std::string& Text) {
  std::string R;
  R.reserve(Text.size());
  for (char C : Text)
    if (C != ' ') R += C;
  return R;
}

bool PageInRange(int32_t PageCount, int32_t Page, const std::string& Range) {
  TkvPageNumbers Pages;
  ParsePageRange(Range, PageCount, Pages);
  for (int32_t P : Pages)
    if (P == Page) return true;
  return false;
}

bool IsValidSplitList(const std::string& Text) {
  bool NonBlank = false;
  for (char C : Text) {
    if (C >= '0' && C <= '9')
      NonBlank = true;
    else if (C == ',')
      NonBlank = true;
    else if (C != ' ')
      return false;
  }
  return NonBlank;
}

bool DeleteFolderTree(const std::string& Folder, bool ClearReadOnly, bool StopOnError,
                      bool RemoveFolder) {
  std::error_code Ec;
  if (!fs::is_directory(Folder, Ec)) return false;
  bool Result = true;
  for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
    const fs::path P = It->path();
    std::error_code E2;
    if (fs::is_directory(fs::symlink_status(P, E2))) {
      if (ClearReadOnly) fs::permissions(P, fs::perms::owner_all, fs::perm_options::add, E2);
      Result = DeleteFolderTree(P.string(), ClearReadOnly, StopOnError, true);
    } else {
      if (ClearReadOnly) fs::permissions(P, fs::perms::owner_write, fs::perm_options::add, E2);
      Result = fs::remove(P, E2) && !E2;
    }
    if (!Result && StopOnError) return false;
  }
  if (Result && RemoveFolder) Result = fs::remove(Folder, Ec) && !Ec;
  return Result;
}

void InsertTextWatermark(TkvPDFDocument& Doc, const std::u16string& Text, const std::string& Range,
                         int32_t Angle, int32_t Opacity, int32_t WritingMode, int32_t VertPos,
                         int32_t HorizPos, double Y, double X, bool Overlay, TColor Color,
                         const TFont* Font) {
  TkvTextWatermarkTemplate T;
  T.Text = Text;
  if (Font) T.Font = *Font;
  T.StrokeColor = Color;
  T.Overlay = Overlay;
  T.OpacityStroke = Opacity;
  T.X = X;
  T.Y = Y;
  T.RenderMode = rmFill;
  T.WritingMode = WritingMode == 1 ? wmVertical : wmHorizontal;
  T.HorizPos = static_cast<TkvHorizontalPosition>(std::clamp(HorizPos, 0, 3));
  T.VertPos = static_cast<TkvVerticalPosition>(std::clamp(VertPos, 0, 3));
  T.Angle = Angle;
  Doc.InsertWatermark(T, Range.empty() ? "1-" + std::to_string(Doc.GetPageCount()) : Range);
}

void InsertImageWatermark(TkvPDFDocument& Doc, const TBitmap* Bitmap, const TJPEGImage* Jpeg,
                          bool Overlay, const std::string& Range, int32_t Angle, int32_t VertPos,
                          int32_t HorizPos, int32_t Opacity, double Height, double Width, double Y,
                          double X) {
  TkvImageWatermarkTemplate T;
  if (Jpeg)
    T.SetImage(*Jpeg);
  else if (Bitmap)
    T.SetImage(*Bitmap);
  T.X = X;
  T.Y = Y;
  T.Width = Width;
  T.Height = Height;
  T.Overlay = Overlay;
  T.OpacityFill = Opacity;
  T.ImageFormat = ofBMP;
  T.HorizPos = static_cast<TkvHorizontalPosition>(std::clamp(HorizPos, 0, 3));
  T.VertPos = static_cast<TkvVerticalPosition>(std::clamp(VertPos, 0, 3));
  T.Angle = Angle;
  Doc.InsertWatermark(T, Range.empty() ? "1-" + std::to_string(Doc.GetPageCount()) : Range);
}

}  // namespace vellumo::app
