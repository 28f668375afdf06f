// TkvPDPage's annotation operations: the list read from /Annots, the writers
// of new annotation dictionaries, removal, the embedded files of attachments
// and the drawing of appearances after the page content.
#include "pdf/page/annots/PDPageAnnots.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <unordered_set>

#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/core/util/kvSafeFiles.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnotAppearance.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDXObject.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace {

// How far up the /Parent chain of a widget its field type is looked for.
constexpr int kMaxFieldDepth = 32;

TkvPDObjectPtr Real(double V) { return std::make_unique<TkvPDReal>(V); }
TkvPDObjectPtr Name(const char* V) { return std::make_unique<TkvPDName>(V); }
TkvPDObjectPtr Str(const std::string& V) { return std::make_unique<TkvPDString>(V, false); }

// Builds a direct array: no object number is taken, so the caller must hang it into a dictionary
// or another array that is itself stored.
TkvPDObjectPtr RealArray(TkvPDDocIntf* Doc, const std::vector<double>& V) {
  auto A = std::make_unique<TkvPDArray>(Doc);
  for (double X : V) A->Add(Real(X));
  return A;
}

// A top-down point list in PDF units: every odd value becomes H minus itself.
std::vector<double> Flipped(const std::string& Text, double H, bool Pairs) {
  // With Pairs set, a last x that has no y is dropped by the parser before the flip, so it never
  // reaches the file.
  std::vector<double> V = kvParseNumberList(Text, Pairs);
  // Starts at 1 and steps by 2 because y values sit at the odd indexes. With H = 792 the text
  // "10,20,30,40" gives 10, 772, 30, 752; the x values stay as they are.
  for (size_t I = 1; I < V.size(); I += 2) V[I] = H - V[I];
  return V;
}

// The current local time as a PDF date text, used for /M and for the dates of embedded files.
std::string Now() {
  const std::time_t T = std::time(nullptr);
  std::tm L{};
  localtime_r(&T, &L);
  TkvDateRecord R;
  // The C library counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes
  // year 2024, month 1.
  R.Year = static_cast<uint16_t>(L.tm_year + 1900);
  R.Month = static_cast<uint16_t>(L.tm_mon + 1);
  R.Day = static_cast<uint16_t>(L.tm_mday);
  R.Hour = static_cast<uint16_t>(L.tm_hour);
  R.Minute = static_cast<uint16_t>(L.tm_min);
  R.Second = static_cast<uint16_t>(L.tm_sec);
  return FormatPDFDate(R);
}

bool HasInterior(const TkvPDColorValue& C, bool Transparent) {
  return !Transparent && C.ColorSpace != Transparent;
}

// Writes /BE in full, replacing one already there. Both entries are present whatever the style, so
// a shape that is not cloudy still gets its intensity beside the style S.
void BorderEffect(TkvPDDictionary* D, TkvPDShapeAnnot& A) {
  auto BE = std::make_unique<TkvPDDictionary>(D->GetParentDoc());
  BE->Add("S", Name(A.GetIsCloudy() ? "C" : "S"));
  BE->Add("I", Real(A.GetIntensity()));
  kvSetEntry(D, "BE", std::move(BE));
}

void LineEndings(TkvPDDictionary* D, TkvLineStyle Begin, TkvLineStyle End) {
  auto LE = std::make_unique<TkvPDArray>(D->GetParentDoc());
  // The position in /LE carries the meaning: the style of the first point comes first, that of the
  // last point second. Swapping the two Add calls would swap the line's ends.
  LE->Add(Name(kvLineStyleName(Begin)));
  LE->Add(Name(kvLineStyleName(End)));
  kvSetEntry(D, "LE", std::move(LE));
}

// The field type of a widget: its own /FT, else the nearest ancestor's.
bool IsSignatureField(const TkvPDDictionary* D) {
  // Looks at the widget itself and then climbs /Parent, 32 dictionaries at most, so a chain that
  // loops back on itself still ends. The first /FT met decides: a widget with /FT /Tx below a /Sig
  // field answers false.
  for (int I = 0; I < kMaxFieldDepth && D; ++I) {
    if (const TkvPDBaseObject* FT = D->LookUp("FT")) return FT->IsName("Sig");
    const TkvPDBaseObject* P = D->LookUp("Parent");
    D = P && P->IsDict() ? static_cast<const TkvPDDictionary*>(P) : nullptr;
  }
  return false;
}

// Removes the first element of A whose object number is Num (or that is
// Target itself, for direct dictionaries); true when one was removed.
bool RemoveEntry(TkvPDArray* A, uint32_t Num, const TkvPDBaseObject* Target) {
  // Works on the raw elements (GetRefObj), since a resolved element could no longer be compared as
  // a reference. It returns right after the first removal, so the shift of later indexes does no
  // harm; callers that want each occurrence gone call it again.
  for (int32_t I = 0; I < A->GetLength(); ++I) {
    const TkvPDBaseObject* E = A->GetRefObj(I);
    // A direct dictionary has no number to compare and is matched by its address. Everything else
    // is matched by object number alone; the generation is not looked at.
    const bool Match = Target && Target->IsDirect() ? E == Target
                                                    : (E && E->IsIndirectRef() && E->GetObjNumber() == Num);
    if (Match) {
      A->Remove(I);
      A->SetIsChanged(true);
      return true;
    }
  }
  return false;
}

// Looks for Num among the /Kids of the /Annots entries (a widget listed by
// its field); removes it there and returns true.
bool RemoveFromKids(TkvPDArray* Annots, uint32_t Num) {
  // A depth-first walk with its own stack instead of recursion. Seen stops a /Kids tree that
  // refers back to itself or shares a node, and Depth limits how far down it goes.
  std::unordered_set<const TkvPDBaseObject*> Seen;
  std::vector<std::pair<TkvPDBaseObject*, int>> Work;
  // Pushed from last to first so that the entries are popped in the order the array lists them.
  for (int32_t I = Annots->GetLength() - 1; I >= 0; --I) Work.push_back({Annots->Get(I), 0});
  while (!Work.empty()) {
    auto [O, Depth] = Work.back();
    Work.pop_back();
    if (!O || !O->IsDict() || Depth > kMaxFieldDepth || !Seen.insert(O).second) continue;
    TkvPDBaseObject* K = static_cast<TkvPDDictionary*>(O)->LookUp("Kids");
    if (!K || !K->IsArray()) continue;
    auto* Kids = static_cast<TkvPDArray*>(K);
    // The node's own /Kids are searched before any of them is descended into, and the walk ends
    // with the first match.
    if (RemoveEntry(Kids, Num, nullptr)) return true;
    for (int32_t I = Kids->GetLength() - 1; I >= 0; --I) Work.push_back({Kids->Get(I), Depth + 1});
  }
  return false;
}

}  // namespace

// ---- the list ----

const std::vector<TkvPDAnnot*>* TkvPDPage::GetAnnots() {
  // Once built, the list is handed out again without looking at /Annots, so code that changes the
  // array must also update FAnnotData or drop it with FreeAnnots.
  if (FAnnotData) return &FAnnotData->List;
  TkvPDDictionary* D = GetDict();
  TkvPDBaseObject* Annots = D ? D->LookUp("Annots") : nullptr;
  // A page without /Annots gives nullptr and nothing is cached, so the next call looks again. An
  // entry that is not an array gives an empty list, which is cached.
  if (!Annots) return nullptr;
  FAnnotData = std::make_unique<TkvPDPageAnnots>();
  if (!Annots->IsArray()) return &FAnnotData->List;
  auto* A = static_cast<TkvPDArray*>(Annots);
  // One walk; the set of object numbers already listed drops duplicates.
  for (int32_t I = 0; I < A->GetLength(); ++I) {
    // Both forms of the element are needed: the reference supplies the object number for the
    // duplicate check, the resolved object is what gets wrapped.
    const TkvPDBaseObject* Ref = A->GetRefObj(I);
    TkvPDBaseObject* E = A->Get(I);
    if (!E || !E->IsDict()) continue;
    const bool Indirect = Ref && Ref->IsIndirectRef();
    // Only references can be recognised as repeats. For [5 0 R, 7 0 R, 5 0 R] the third element is
    // skipped, while direct dictionaries are each listed.
    if (Indirect && FAnnotData->Numbers.count(Ref->GetObjNumber())) continue;
    std::unique_ptr<TkvPDAnnot> Owned;
    TkvPDAnnot* Obj = TkvPDAnnot::MakeAnnot(FParentDoc, this, E, Owned);
    if (!Obj) continue;
    // The number is noted only after MakeAnnot has delivered an object, so an entry it turned down
    // does not block a later one with the same number.
    if (Indirect) FAnnotData->Numbers.insert(Ref->GetObjNumber());
    FAnnotData->List.push_back(Obj);
    // List holds plain pointers; Owned holds those objects that the page has to delete. An object
    // that MakeAnnot returns without filling Owned is listed but not owned here.
    if (Owned) FAnnotData->Owned.push_back(std::move(Owned));
  }
  return &FAnnotData->List;
}

// Deletes the page's owned annotation objects, so pointers taken from GetAnnots or GetAttachment
// to them must not be used afterwards. The dictionaries are untouched, and the next GetAnnots
// wraps them anew.
void TkvPDPage::FreeAnnots() { FAnnotData.reset(); }

int32_t TkvPDPage::GetAttachmentCount() {
  const std::vector<TkvPDAnnot*>* L = GetAnnots();
  if (!L) return 0;
  // Rebuilt from the list at each call. The pointers are borrowed from the list, which is why
  // RemoveAnnot empties this vector as well.
  FAnnotData->Attachments.clear();
  for (TkvPDAnnot* A : *L)
    if (auto* F = dynamic_cast<TkvPDFileAttachmentAnnot*>(A)) FAnnotData->Attachments.push_back(F);
  return static_cast<int32_t>(FAnnotData->Attachments.size());
}

TkvPDFileAttachmentAnnot* TkvPDPage::GetAttachment(int32_t Index) {
  // An empty vector means not counted yet, or no attachments; either way a count is made before
  // the index is checked. An index out of range gives nullptr, not an exception.
  if (!FAnnotData || FAnnotData->Attachments.empty()) GetAttachmentCount();
  if (!FAnnotData || Index < 0 || Index >= static_cast<int32_t>(FAnnotData->Attachments.size()))
    return nullptr;
  return FAnnotData->Attachments[static_cast<size_t>(Index)];
}

// ---- removal ----

std::unique_ptr<TkvPDAnnot> TkvPDPage::RemoveAnnot(int32_t AnnotIndex) {
  const std::vector<TkvPDAnnot*>* L = GetAnnots();
  // A page without a list counts as zero annotations, so every index, 0 included, raises the
  // exception.
  const int32_t Count = L ? static_cast<int32_t>(L->size()) : 0;
  if (AnnotIndex < 0 || AnnotIndex >= Count)
    throw Exception("List index out of bounds (" + std::to_string(AnnotIndex) + ")");
  return RemoveAnnot((*L)[static_cast<size_t>(AnnotIndex)]);
}

// Unlinks the annotation from /Annots (or from a field's /Kids) and from the page's lists, and
// passes its object to the caller. A nullptr result has two meanings: nothing was removed, or the
// object was removed but was not owned by the page. The annotation's dictionary is only unlinked
// here, not deleted from the document.
std::unique_ptr<TkvPDAnnot> TkvPDPage::RemoveAnnot(TkvPDAnnot* AnnotObject) {
  // Makes sure the list exists, since the object is looked up in it; a pointer that does not
  // belong to this page's list is refused below.
  GetAnnots();
  TkvPDDictionary* D = GetDict();
  if (!AnnotObject || !FAnnotData || !D) return nullptr;
  auto It = std::find(FAnnotData->List.begin(), FAnnotData->List.end(), AnnotObject);
  if (It == FAnnotData->List.end()) return nullptr;
  const TkvPDBaseObject* Target = AnnotObject->GetBaseObject();
  const uint32_t Num = Target ? Target->GetObjNumber() : 0;
  if (TkvPDBaseObject* A = D->LookUp("Annots"); A && A->IsArray()) {
    auto* Annots = static_cast<TkvPDArray*>(A);
    // Every entry of the annotation goes (a file may list it twice), and
    // the widgets of a field dictionary with it.
    if (const TkvPDArray* Kids = kvAsArray(kvLookUp(kvAsDict(Target), "Kids")))
      for (int32_t I = Kids->GetLength() - 1; I >= 0; --I)
        if (const TkvPDBaseObject* K = Kids->GetRefObj(I); K && K->IsIndirectRef())
          RemoveEntry(Annots, K->GetObjNumber(), nullptr);
    // With Num 5 the array [5 0 R, 7 0 R, 5 0 R] shrinks to [7 0 R] in two rounds. Only when no
    // direct entry was found are the /Kids searched, and only for an indirect target, because that
    // search goes by number.
    bool Found = false;
    while (RemoveEntry(Annots, Num, Target)) Found = true;
    if (!Found && Target && !Target->IsDirect()) RemoveFromKids(Annots, Num);
    D->SetIsChanged(true);
  }
  FAnnotData->List.erase(It);
  FAnnotData->List.shrink_to_fit();
  // The number must go too, or it would still count as listed after the annotation has left the
  // list.
  FAnnotData->Numbers.erase(Num);
  FAnnotData->Attachments.clear();
  for (auto O = FAnnotData->Owned.begin(); O != FAnnotData->Owned.end(); ++O)
    if (O->get() == AnnotObject) {
      // Moved out before the erase, which would otherwise delete the object the caller is to
      // receive. The loop is left at once, as the erase invalidates its iterator.
      std::unique_ptr<TkvPDAnnot> R = std::move(*O);
      FAnnotData->Owned.erase(O);
      return R;
    }
  return nullptr;
}

// ---- writers ----

namespace {

// The embedded file of an attachment: a file dictionary and its stream,
// made once per file name and document. Reads the file first, so that a
// missing file leaves the document untouched.
uint32_t AttachmentFileSpec(TkvPDFileAttachmentAnnot& A, TkvPDDocIntf* Doc,
                            TkvPDObjectStore& Store) {
  // The full path is the key of the cache, whereas the file dictionary stores only the base name,
  // so no folder names end up in the document.
  const std::string Path = A.GetFileName();
  const std::string Base = kvBaseFileName(Path);
  if (auto It = Store.AttachedFiles.find(Path); It != Store.AttachedFiles.end() && Doc) {
    // Kept only while it is still this document's file dictionary.
    const TkvPDDictionary* FS = kvAsDict(Doc->GetObject(It->second));
    // The remembered number is trusted only if it still leads to a dictionary with this /F and an
    // /EF. On a match the existing dictionary is shared and the file is not read again, so its
    // /Desc also stays that of the first attachment.
    if (FS && FS->IsDict() && kvStringEntry(FS, "F") == Base && FS->LookUp("EF")) return It->second;
  }
  std::string Bytes;
  {
    // The block closes the file before any object number is taken. An empty file skips the read
    // and is embedded as a stream of length 0.
    TFileStream F(Path, fmOpenRead);
    const int64_t Size = F.GetSize();
    Bytes.resize(static_cast<size_t>(std::max<int64_t>(Size, 0)));
    if (!Bytes.empty()) F.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  }
  const uint32_t SpecNum = Store.NewObjectNumber();
  auto FileDict = std::make_unique<TkvPDDictionary>(SpecNum, 0, Doc);
  FileDict->SetIsChanged(true);
  FileDict->Add("Type", Name("Filespec"));
  FileDict->Add("F", Str(Base));
  FileDict->Add("UF", Str(Base));
  if (!A.GetAttachmentName().empty()) FileDict->Add("Desc", Str(A.GetAttachmentName()));

  const uint32_t StreamNum = Store.NewObjectNumber();
  auto SD = std::make_unique<TkvPDDictionary>(Doc);
  // One value serves /Length and the /Size in /Params because the bytes are stored without a
  // filter, so stored and decoded lengths agree.
  const auto Size = static_cast<int32_t>(Bytes.size());
  SD->Add("Length", std::make_unique<TkvPDInteger>(Size));
  auto Params = std::make_unique<TkvPDDictionary>(Doc);
  const std::string Date = Now();
  Params->Add("CreationDate", Str(Date));
  Params->Add("ModDate", Str(Date));
  Params->Add("Size", std::make_unique<TkvPDInteger>(Size));
  SD->Add("Params", std::move(Params));
  auto* Mem = new TMemoryStream(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  auto* KS = new TkvMemoryStream(Mem, 0, 0, false, true);
  auto S = std::make_unique<TkvPDStream>(KS, std::move(SD), StreamNum, 0);
  S->SetIsChanged(true);

  auto EF = std::make_unique<TkvPDDictionary>(Doc);
  // PDF streams are always indirect objects, so /EF can only refer to the stream by number.
  EF->Add("F", std::make_unique<TkvPDIndirectRef>(StreamNum, 0));
  FileDict->Add("EF", std::move(EF));
  Store.AddToCollection(std::move(FileDict));
  Store.AddToCollection(std::move(S));
  // Remembered last, when both objects are in the store, so the cache does not name a dictionary
  // that was never added.
  Store.AttachedFiles[Path] = SpecNum;
  return SpecNum;
}

}  // namespace

// Writes a new dictionary from Annot's values, stores it, links it into /Annots and returns the
// page's own object wrapping it. Annot remains the caller's and is not put in the list. Its y
// values are taken as measured from the top and turned into PDF units here. nullptr comes back for
// a page without dictionary or store, and for kinds with no writer, such as pop-up, screen, movie
// and sound.
TkvPDAnnot* TkvPDPage::InsertAnnotation(TkvPDAnnot& Annot) {
  TkvPDDictionary* Page = GetDict();
  if (!Page || !FStore) return nullptr;
  auto* FileAttach = dynamic_cast<TkvPDFileAttachmentAnnot*>(&Annot);
  auto* Line = dynamic_cast<TkvPDLineAnnot*>(&Annot);
  auto* Shape = dynamic_cast<TkvPDShapeAnnot*>(&Annot);
  auto* Poly = dynamic_cast<TkvPDPolyAnnot*>(&Annot);
  auto* Caret = dynamic_cast<TkvPDCaretAnnot*>(&Annot);
  auto* Link = dynamic_cast<TkvPDLinkAnnot*>(&Annot);
  auto* Stamp = dynamic_cast<TkvPDRubberStampAnnot*>(&Annot);
  auto* Ink = dynamic_cast<TkvPDInkAnnot*>(&Annot);
  auto* Text = dynamic_cast<TkvPDTextAnnot*>(&Annot);
  auto* Free = dynamic_cast<TkvPDFreeTextAnnot*>(&Annot);
  auto* MarkUp = dynamic_cast<TkvPDMarkUpAnnot*>(&Annot);
  // Poly needs no test of its own: polygon and polyline derive from the shape class, so Shape is
  // set whenever Poly is.
  if (!FileAttach && !Line && !Shape && !Caret && !Link && !Stamp && !Ink && !Text && !Free &&
      !MarkUp)
    return nullptr;
  // If the page height cannot be had, 792 stands in, so that insertion goes on with a usable value
  // for the flips.
  const double H = [this] {
    try {
      return GetPageHeight();
    } catch (...) {
      return 792.0;
    }
  }();

  // The embedded file first: a file that cannot be read leaves no trace.
  uint32_t FileSpec = 0;
  if (FileAttach) FileSpec = AttachmentFileSpec(*FileAttach, FParentDoc, *FStore);
  uint32_t AP = 0;
  // An attachment gets no appearance stream; its look is given by the icon in /Name and the colour
  // in /C. AP stays 0 then, and 0 means that no /AP entry is written.
  if (!FileAttach) AP = kvMakeAnnotAPStream(Annot, H, FParentDoc, *FStore);

  const uint32_t Num = FStore->NewObjectNumber();
  auto Dict = std::make_unique<TkvPDDictionary>(Num, 0, FParentDoc);
  Dict->SetIsChanged(true);
  TkvPDDictionary* D = Dict.get();
  // Goes through kvSetEntry, so setting a key twice replaces the value instead of repeating the
  // entry. D stays valid until Dict is handed to the store below.
  auto Set = [D](const char* Key, TkvPDObjectPtr V) { kvSetEntry(D, Key, std::move(V)); };

  // Kind head.
  const char* Subtype = nullptr;
  // The shape kinds are told apart by their leaf classes, since Shape and Poly alone cover several
  // subtypes.
  if (FileAttach) Subtype = "FileAttachment";
  else if (Line) Subtype = "Line";
  else if (dynamic_cast<TkvPDCircleAnnot*>(&Annot)) Subtype = "Circle";
  else if (dynamic_cast<TkvPDSquareAnnot*>(&Annot)) Subtype = "Square";
  else if (Caret) Subtype = "Caret";
  else if (dynamic_cast<TkvPDPolyLineAnnot*>(&Annot)) Subtype = "PolyLine";
  else if (dynamic_cast<TkvPDPolygonAnnot*>(&Annot)) Subtype = "Polygon";
  else if (Link) Subtype = "Link";
  else if (Stamp) Subtype = "Stamp";
  else if (Ink) Subtype = "Ink";
  else if (Text) Subtype = "Text";
  else if (Free) Subtype = "FreeText";
  else if (MarkUp) {
    // A markup annotation built in memory is a plain TkvPDMarkUpAnnot, as the four leaf classes
    // can only wrap a dictionary. The stored type therefore decides, not a cast.
    switch (Annot.GetAnnotType()) {
      case annotHighlight: Subtype = "Highlight"; break;
      case annotUnderline: Subtype = "Underline"; break;
      case annotSquiggly: Subtype = "Squiggly"; break;
      case annotStrikeOut: Subtype = "StrikeOut"; break;
      default: break;
    }
  }
  Set("Type", Name("Annot"));
  if (Subtype) Set("Subtype", Name(Subtype));

  // Common entries.
  const TkvPDRect* R = Annot.GetRect();
  // With H = 792, left 100, top 50, right 200 and bottom 80 this writes [100 742 200 712]. The
  // second number is then the larger y; PDF allows either pair of opposite corners, and
  // DrawAppearanceForm sorts them.
  Set("Rect", RealArray(FParentDoc, {R->GetLeft(), H - R->GetTop(), R->GetRight(), H - R->GetBottom()}));
  const TkvPDColorValue C = FileAttach ? FileAttach->GetIconColor() : Annot.GetColor();
  Set("C", RealArray(FParentDoc, {C.Value[0], C.Value[1], C.Value[2]}));
  Set("F", std::make_unique<TkvPDInteger>(Annot.GetFlags().Bits()));
  // Opacity is a percentage in the object and a fraction in the file: 50 becomes 0.5, and 150 is
  // cut to 1.
  Set("CA", Real(std::clamp(Annot.GetOpacity() / 100.0, 0.0, 1.0)));
  std::string Title = Annot.GetTitle();
  // For an attachment a non-empty author takes the place of the title, since both would go into
  // /T.
  if (FileAttach && !FileAttach->GetAuthor().empty()) Title = FileAttach->GetAuthor();
  if (!Title.empty()) Set("T", Str(Title));
  if (!Annot.GetName().empty()) Set("NM", Str(Annot.GetName()));
  if (!Annot.GetContents().empty()) Set("Contents", Str(Annot.GetContents()));
  auto BS = std::make_unique<TkvPDDictionary>(FParentDoc);
  if (Annot.GetBorderStyle() == absDashed) {
    auto Dash = std::make_unique<TkvPDArray>(FParentDoc);
    Dash->Add(std::make_unique<TkvPDInteger>(3));
    Dash->Add(std::make_unique<TkvPDInteger>(2));
    BS->Add("D", std::move(Dash));
  }
  BS->Add("Type", Name("Border"));
  static constexpr const char* kStyles[] = {"S", "D", "B", "I", "U"};
  // Indexed by the border style, so the table must keep the order of that enumeration. A value
  // past absUnderline is written as S, a solid border.
  BS->Add("S", Name(kStyles[Annot.GetBorderStyle() <= absUnderline ? Annot.GetBorderStyle() : 0]));
  BS->Add("W", Real(Annot.GetBorderWidth()));
  Set("BS", std::move(BS));
  if (AP) {
    auto APD = std::make_unique<TkvPDDictionary>(FParentDoc);
    APD->Add("N", std::make_unique<TkvPDIndirectRef>(AP, 0));
    Set("AP", std::move(APD));
  }
  Set("M", Str(Now()));

  // Kind tail.
  if (FileAttach) {
    static constexpr const char* kIcons[] = {"Graph", "Paperclip", "PushPin", "Tag"};
    const TkvFileAttachmentIcon Icon = FileAttach->GetAttachmentIcon();
    // The table follows the order of TkvFileAttachmentIcon. A value past faTag falls back to
    // PushPin.
    Set("Name", Name(kIcons[Icon <= faTag ? Icon : faPushPin]));
    if (!FileAttach->GetSubject().empty()) Set("Subj", Str(FileAttach->GetSubject()));
    // A reference, not a copy, because several attachments of the same path may share one file
    // dictionary.
    Set("FS", std::make_unique<TkvPDIndirectRef>(FileSpec, 0));
  } else if (Line) {
    if (HasInterior(Line->GetInteriorColor(), Line->GetTransparantInterior())) {
      const TkvPDColorValue IC = Line->GetInteriorColor();
      Set("IC", RealArray(FParentDoc, {IC.Value[0], IC.Value[1], IC.Value[2]}));
    }
    // Only the two y values are flipped: with H = 792 a line from 10,20 to 30,40 becomes [10 772
    // 30 752].
    Set("L", RealArray(FParentDoc, {Line->GetX1(), H - Line->GetY1(), Line->GetX2(), H - Line->GetY2()}));
    LineEndings(D, Line->GetLineBeginningStyle(), Line->GetLineEndingStyle());
  } else if (Shape) {
    if (HasInterior(Shape->GetInteriorColor(), Shape->GetTransparantInterior())) {
      const TkvPDColorValue IC = Shape->GetInteriorColor();
      Set("IC", RealArray(FParentDoc, {IC.Value[0], IC.Value[1], IC.Value[2]}));
    }
    // A polyline has no border effect but does have line endings; for a polygon it is the other
    // way round.
    if (!dynamic_cast<TkvPDPolyLineAnnot*>(&Annot)) BorderEffect(D, *Shape);
    if (Poly) {
      if (dynamic_cast<TkvPDPolyLineAnnot*>(&Annot))
        LineEndings(D, Poly->GetLineBeginningStyle(), Poly->GetLineEndingStyle());
      Set("Vertices", RealArray(FParentDoc, Flipped(Poly->GetVertices(), H, true)));
    }
  } else if (Caret) {
    Set("Sy", Name(Caret->GetCaretSymbol() == csParagraph ? "P" : "None"));
  } else if (Free) {
    Set("Q", std::make_unique<TkvPDInteger>(Free->GetTextAllign() == ftCentered         ? 1
                                           : Free->GetTextAllign() == ftRightJustified ? 2
                                                                                       : 0));
    Set("DS", Str(Free->StyleString()));
    // The default appearance viewers use when they rebuild the appearance.
    Set("DA", Str("/Helv " + PDFFloatToStr(Free->GetFont().Size) + " Tf 0 g"));
  } else if (Ink) {
    auto List = std::make_unique<TkvPDArray>(FParentDoc);
    // /InkList is an array of strokes, each an array of its own, so even the single stroke held
    // here is nested: [[10 772 30 752]].
    List->Add(RealArray(FParentDoc, Flipped(Ink->GetInkList(), H, true)));
    Set("InkList", std::move(List));
  } else if (Link) {
    static constexpr const char* kHigh[] = {"I", "O", "P", "N"};
    const TkvLinkHighlightType HT = Link->GetHighLightType();
    // The table follows the order of TkvLinkHighlightType; an unknown value gives I, invert.
    Set("H", Name(kHigh[HT <= lhNone ? HT : 0]));
    if (TkvPDAction* Act = Link->GetAction()) {
      // The action becomes an object of its own and is only referred to. A result of 0 means none
      // was made, and the link is then written without /A.
      const uint32_t ActNum = kvMakeActionDictionary(*Act, FParentDoc, FStore, true);
      if (ActNum) Set("A", std::make_unique<TkvPDIndirectRef>(ActNum, 0));
    }
  } else if (Text) {
    Set("Open", std::make_unique<TkvPDBoolean>(Text->GetOpen()));
  } else if (MarkUp) {
    Set("QuadPoints", RealArray(FParentDoc, Flipped(MarkUp->GetQuadPoints(), H, false)));
  }

  FStore->AddToCollection(std::move(Dict));
  // The store has taken over the dictionary, so it is fetched again by number. This needs the
  // dictionary to be in the store already, and a document to ask.
  D = static_cast<TkvPDDictionary*>(FParentDoc ? FParentDoc->GetObject(Num) : nullptr);

  // Link the dictionary into the page.
  const bool HadList = FAnnotData != nullptr;
  TkvPDBaseObject* Annots = Page->LookUp("Annots");
  if (!Annots) {
    auto A = std::make_unique<TkvPDArray>(FParentDoc);
    A->Add(std::make_unique<TkvPDIndirectRef>(Num, 0));
    kvSetEntry(Page, "Annots", std::move(A));
  } else if (Annots->IsArray()) {
    // The new reference is appended at the end, which the return value below relies on when the
    // list is built afresh.
    static_cast<TkvPDArray*>(Annots)->Add(std::make_unique<TkvPDIndirectRef>(Num, 0));
    // The array may be an object separate from the page, so both are marked as changed.
    Annots->SetIsChanged(true);
    Page->SetIsChanged(true);
  } else {
    // Something else stands there: kept as the first entry of a new array.
    auto A = std::make_unique<TkvPDArray>(FParentDoc);
    // The unresolved value is needed here, because only a reference can be carried over; a direct
    // value is not copied into the new array.
    const TkvPDBaseObject* Old = Page->LookupRefObj("Annots");
    if (Old && Old->IsIndirectRef())
      A->Add(std::make_unique<TkvPDIndirectRef>(Old->GetObjNumber(), Old->GetGenNumber()));
    A->Add(std::make_unique<TkvPDIndirectRef>(Num, 0));
    kvSetEntry(Page, "Annots", std::move(A));
  }
  if (!D) return nullptr;
  if (!HadList) {
    // No list was built before, so it is read now from the array that already holds the new entry.
    // Being last in the array, the new annotation is also last in the list.
    FAnnotData.reset();
    GetAnnots();
    return FAnnotData && !FAnnotData->List.empty() ? FAnnotData->List.back() : nullptr;
  }
  std::unique_ptr<TkvPDAnnot> Owned;
  TkvPDAnnot* Obj = TkvPDAnnot::MakeAnnot(FParentDoc, this, D, Owned);
  if (!Obj) return nullptr;
  // A list already in use is extended, not rebuilt, so the annotation pointers callers hold remain
  // valid. The number is recorded as GetAnnots would do it.
  FAnnotData->List.push_back(Obj);
  FAnnotData->Numbers.insert(Num);
  if (Owned) FAnnotData->Owned.push_back(std::move(Owned));
  return Obj;
}

// ---- drawing ----

namespace {

// Draws Form, the appearance of the annotation dictionary D, fitted into D's /Rect (see
// kvDrawAnnotAppearance).
bool DrawAppearanceForm(TkvPDExportDevice* Dev, TkvPDState* State, TkvPDDictionary* D,
                        TkvPDForm* Form) {
  const TkvPDArray* RA = kvAsArray(D->LookUp("Rect"));
  if (!RA || RA->GetLength() < 4) return false;
  double Rc[4];
  for (int32_t I = 0; I < 4; ++I) {
    // NAN stands for an element that is no number, so the one test below refuses both that and
    // infinite values.
    Rc[I] = kvNumber(RA->Get(I), NAN);
    if (!std::isfinite(Rc[I])) return false;
  }
  // The form's bounding box through its matrix, fitted into the rectangle.
  const TkvPDRect* BB = Form->GetBBox();
  if (!BB) return false;
  TkvPDMatrix M;
  if (const TkvPDMatrix* FM = Form->GetMatrix()) M = *FM;
  // All four corners are transformed, because a matrix that rotates or mirrors changes which
  // corners are outermost. The extremes start at opposite infinities so that the first corner
  // replaces them.
  double X0 = INFINITY, Y0 = INFINITY, X1 = -INFINITY, Y1 = -INFINITY;
  for (double PX : {BB->GetLeft(), BB->GetRight()})
    for (double PY : {BB->GetTop(), BB->GetBottom()}) {
      double TX = 0, TY = 0;
      M.Apply(PX, PY, TX, TY);
      X0 = std::min(X0, TX);
      X1 = std::max(X1, TX);
      Y0 = std::min(Y0, TY);
      Y1 = std::max(Y1, TY);
    }
  const double RX0 = std::min(Rc[0], Rc[2]), RX1 = std::max(Rc[0], Rc[2]);
  const double RY0 = std::min(Rc[1], Rc[3]), RY1 = std::max(Rc[1], Rc[3]);
  // Written as negated comparisons so that NaN is refused too. An empty box would make the scale
  // below divide by zero.
  if (!(X1 > X0) || !(Y1 > Y0) || !std::isfinite(X1 - X0) || !std::isfinite(Y1 - Y0)) return false;
  const double SX = (RX1 - RX0) / (X1 - X0), SY = (RY1 - RY0) / (Y1 - Y0);
  // Scales the box and then moves its lower left corner onto that of the rectangle. A box of
  // 0..100 by 0..50 in /Rect [100 700 300 750] gives SX = 2, SY = 1 and offsets 100 and 700, so
  // the corner 100,50 lands on 300,750.
  const TkvPDMatrix A(SX, 0, 0, SY, RX0 - X0 * SX, RY0 - Y0 * SY);
  double Opacity = 1;
  if (const TkvPDBaseObject* CA = D->LookUp("CA"); kvIsNumber(CA))
    Opacity = std::clamp(kvNumber(CA), 0.0, 1.0);

  // The device and the state are saved together and must be restored together. The state holds the
  // new opacity and matrix, and the Update calls pass them on to the device.
  Dev->SaveState(State);
  TkvPDState* S = State->Save();
  S->SetFillOpacity(Opacity);
  S->SetStrokeOpacity(Opacity);
  Dev->UpdateFillOpacity(S);
  Dev->UpdateStrokeOpacity(S);
  S->ConcatCTM(A);
  Dev->UpdateCTM(S, A);
  try {
    // An exception from the form is swallowed so that the restores below still run and the next
    // annotation starts from a clean state. The result is true even then, as something may already
    // have been drawn.
    Dev->DrawFormXObject(S, Form);
  } catch (...) {
  }
  S = S->Restore();
  Dev->RestoreState(S);
  return true;
}

}  // namespace

bool kvDrawAnnotAppearance(TkvPDExportDevice* Dev, TkvPDState* State, TkvPDDocIntf* Doc,
                           TkvPDBaseObject* Annot, const std::string& AState) {
  TkvPDDictionary* D = kvAsDict(Annot);
  if (!Dev || !State || !D || !D->IsDict()) return false;
  TkvPDAppearanceStream AP(Doc, D, AState);
  TkvPDXObject* X = AP.GetFormXObject();
  // An appearance can be missing or be another kind of XObject; the cast below is valid only for a
  // form.
  if (!X || X->GetSubType() != xtForm) return false;
  return DrawAppearanceForm(Dev, State, D, static_cast<TkvPDForm*>(X));
}

namespace {

// The appearance a form field's widget is drawn with when its form asks viewers to build
// appearances (see TkvPDAnnot::BuildShownAppearance); nullptr for every other annotation.
std::unique_ptr<TkvPDStream> ShownAppearance(TkvPDPage& Page, TkvPDDictionary* A) {
  const TkvPDBaseObject* Sub = A->LookUp("Subtype");
  // A dictionary without /Subtype is let through, only one that names another kind is turned away.
  if (Sub && !Sub->IsName("Widget")) return nullptr;
  std::unique_ptr<TkvPDAnnot> Owned;
  TkvPDAnnot* Field = TkvPDAnnot::MakeAnnot(Page.GetParentDoc(), &Page, A, Owned);
  if (!Field) return nullptr;
  try {
    // The stream is returned by value of its owner, so it outlives the temporary annotation
    // object, which is deleted on leaving this function if Owned holds it.
    return Field->BuildShownAppearance();
  } catch (...) {
    return nullptr;  // the file's own appearance is drawn instead
  }
}

// The shared walk behind RenderAnnots and RenderSign. It reads /Annots directly and not through
// GetAnnots, so drawing neither needs nor creates the page's list of annotation objects.
void RenderWalk(TkvPDPage& Page, TkvPDExportDevice* Dev, double hDPI, double vDPI,
                const TkvPDRect* PageRect, int32_t Rotate, bool SignaturesOnly) {
  TkvPDDictionary* D = Page.GetDict();
  const TkvPDArray* Annots = kvAsArray(kvLookUp(D, "Annots"));
  if (!Dev || !Annots) return;
  TkvPDState State(hDPI, vDPI, Rotate, PageRect);
  Dev->ResetDevice(&State);
  std::unordered_set<uint32_t> Drawn;
  bool Any = false;
  for (int32_t I = 0; I < Annots->GetLength(); ++I) {
    const TkvPDBaseObject* Ref = Annots->GetRefObj(I);
    TkvPDDictionary* A = kvAsDict(Annots->Get(I));
    if (!A || !A->IsDict()) continue;
    // An annotation that the array refers to twice is drawn once; a second pass would darken one
    // that is partly transparent.
    if (Ref && Ref->IsIndirectRef() && !Drawn.insert(Ref->GetObjNumber()).second) continue;
    const TkvPDBaseObject* F = A->LookUp("F");
    // A missing or non-integer /F counts as 0, which lacks the print bit, so the general walk
    // leaves such an annotation out.
    const int64_t Flags = F && F->IsInteger() ? static_cast<const TkvPDInteger*>(F)->GetValue() : 0;
    // An annotation on a layer the document turns off is not drawn.
    if (const TkvPDOptionalContent* Layers = Dev->GetOptionalContent(Page.GetParentDoc()))
      if (Layers->IsHidden(A->LookupRefObj("OC"))) continue;
    std::string StateName;
    if (SignaturesOnly) {
      if (!IsSignatureField(A)) continue;
    } else {
      // In PDF, 4 is the Print flag and 2 the Hidden flag: /F 4 is drawn, /F 0 and /F 6 are not.
      // The signature walk does not test these flags.
      if (!(Flags & 4) || (Flags & 2)) continue;
      // A widget without /AS shows the state its field's value names.
      if (!A->LookUp("AS"))
        if (const TkvPDDictionary* P = kvAsDict(A->LookUp("Parent")); P && P->IsDict())
          if (const std::string* V = kvNameOf(P->LookUp("V"))) StateName = *V;
    }
    // A signature keeps the appearance its signer wrote.
    if (std::unique_ptr<TkvPDStream> Built = SignaturesOnly ? nullptr : ShownAppearance(Page, A)) {
      // Built owns the stream X is made from and lives to the end of this if block, beyond the
      // drawing.
      std::unique_ptr<TkvPDXObject> X =
          TkvPDXObject::MakeXObject(Page.GetParentDoc(), nullptr, Built.get(), "");
      if (X && X->GetSubType() == xtForm) {
        // The call stands to the left of the || on purpose: with Any first, the short circuit
        // would skip every drawing after the first success. After this attempt the stored
        // appearance is not tried, even if the result was false.
        Any = DrawAppearanceForm(Dev, &State, A, static_cast<TkvPDForm*>(X.get())) || Any;
        continue;
      }
    }
    Any = kvDrawAnnotAppearance(Dev, &State, Page.GetParentDoc(), A, StateName) || Any;
  }
  // Left out when nothing was drawn, as then no form has been run on the device by this walk.
  if (Any) Dev->ClearFonts();
}

}  // namespace

void TkvPDPage::RenderAnnots(TkvPDExportDevice* OutDev, double hDPI, double vDPI,
                             const TkvPDRect* PageRect, int32_t Rotate) {
  // Draws what is flagged for printing, signature widgets included, so a signature with /F 4
  // passes both this walk and that of RenderSign.
  RenderWalk(*this, OutDev, hDPI, vDPI, PageRect, Rotate, false);
}

void TkvPDPage::RenderSign(TkvPDExportDevice* OutDev, double hDPI, double vDPI,
                           const TkvPDRect* PageRect, int32_t Rotate) {
  // Restricts the walk to widgets whose field type is Sig, drawn with their stored appearance.
  RenderWalk(*this, OutDev, hDPI, vDPI, PageRect, Rotate, true);
}

}  // namespace vellumo
