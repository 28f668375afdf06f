/*
 * Creates font objects from PDF font dictionaries and loads what the font classes share:
 * descriptor, font program, resources and ToUnicode map. MakeFont picks the class;
 * ReadFontDescriptor finds the object number of the embedded program, which GetFontHandler and
 * GetEmbeddedFontStream read when first asked. Open program handlers are limited by a list per
 * thread, so using one font can close the handler of another. Errors in reading a program or a
 * ToUnicode map are noted and logged, and the font goes on without that part.
 */
#include "pdf/text/PDFont.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <list>
#include <mutex>

#include "pdf/core/document/PDResource.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/text/PD8bitFont.h"
#include "pdf/text/PDCIDFont.h"

namespace vellumo {

// Answers null for anything but a dictionary and for one without Subtype. An unfamiliar Subtype
// still gives an eight-bit font, of kind UnknowType, and a missing BaseFont leaves the name empty.
std::unique_ptr<TkvPDFont> TkvPDFont::MakeFont(TkvPDDocIntf* AParentDoc, TkvPDElement* AResource,
                                               const std::string& ATag,
                                               TkvPDBaseObject* AFontDict) {
  if (!AFontDict || !AFontDict->IsDict()) return nullptr;
  auto* D = static_cast<TkvPDDictionary*>(AFontDict);
  std::string Name;
  if (TkvPDBaseObject* B = D->LookUp("BaseFont"); B && B->IsName())
    Name = static_cast<TkvPDName*>(B)->GetValue();
  TkvPDBaseObject* S = D->LookUp("Subtype");
  if (!S) return nullptr;
  const std::string Sub = S->IsName() ? static_cast<TkvPDName*>(S)->GetValue() : std::string();
  if (Sub == "Type0")
    return std::make_unique<TkvPDCIDFont>(AParentDoc, AResource, AFontDict, ATag, Name);
  TkvPDFontType Kind = UnknowType;
  if (Sub == "Type1" || Sub == "MMType1")
    Kind = Type1;
  else if (Sub == "Type1C")
    Kind = Type1C;
  else if (Sub == "Type3")
    Kind = Type3;
  else if (Sub == "TrueType")
    Kind = TrueType;
  return std::make_unique<TkvPD8bitFont>(AParentDoc, AResource, AFontDict, ATag, Name, Kind);
}

std::unique_ptr<TkvPDFontIntf> kvTextFontFactory(TkvPDDocIntf* AParentDoc, TkvPDElement* AResource,
                                                 const std::string& ATag,
                                                 TkvPDBaseObject* AFontDict) {
  return TkvPDFont::MakeFont(AParentDoc, AResource, ATag, AFontDict);
}

TkvPDFont::TkvPDFont(const std::string& aTag, const std::string& aName)
    : TkvPDFontIntf(nullptr, nullptr, nullptr), FTag(aTag), FOrginalName(aName), FName(aName) {}

// The fonts of one thread that hold a program handler, the most recently used last.
struct TkvFontHandlerList {
  static constexpr size_t kMax = 16;
  // The list does not own the fonts. A font in it points back through FHandlerList, and both sides
  // are changed under GHandlerListLock.
  std::list<TkvPDFont*> Fonts;
  ~TkvFontHandlerList();
  void Touch(TkvPDFont* F);
  void Remove(TkvPDFont* F) { Fonts.remove(F); }
};

namespace {
// Guards the lists against a font freed on another thread than the one that used it.
std::mutex GHandlerListLock;
thread_local TkvFontHandlerList GHandlerFonts;
}  // namespace

// Fonts may outlive the thread, so their back pointers are cleared; otherwise ReleaseFontHandler
// would call into a list that is gone. The handlers themselves stay open.
TkvFontHandlerList::~TkvFontHandlerList() {
  std::lock_guard<std::mutex> L(GHandlerListLock);
  for (TkvPDFont* F : Fonts) F->FHandlerList = nullptr;
}

void TkvFontHandlerList::Touch(TkvPDFont* F) {
  // The fonts to close are only collected under the lock; their handlers are destroyed after it is
  // released, so that work does not hold up other threads.
  std::vector<TkvPDFont*> Drop;
  {
    std::lock_guard<std::mutex> L(GHandlerListLock);
    // Taking F out before appending it keeps it in the list once and moves it to the recent end.
    if (F->FHandlerList == this) Fonts.remove(F);
    F->FHandlerList = this;
    Fonts.push_back(F);
    // A seventeenth font pushes out the one at the front, the least recently used. F was just put
    // at the back and so is not dropped itself.
    while (Fonts.size() > kMax) {
      Drop.push_back(Fonts.front());
      Fonts.front()->FHandlerList = nullptr;
      Fonts.pop_front();
    }
  }
  // FHandlerFailed stays false for these fonts, so their next GetFontHandler opens the program
  // again.
  for (TkvPDFont* D : Drop) D->FFontHandler.reset();
}

// Leaving the list matters as much as freeing the handler, since the list would otherwise keep a
// pointer to a dead font.
TkvPDFont::~TkvPDFont() { ReleaseFontHandler(); }

TkvFontProgram* TkvPDFont::GetFontHandler() {
  if (!FFontHandler && !FHandlerFailed) {
    // Assumes failure up front, so that each early return and the exception path are remembered
    // and not tried again; only a successful opening clears it.
    FHandlerFailed = true;
    if (FFontFileObjNum < 0 || !FParentDoc) return nullptr;
    try {
      TkvPDBaseObject* O = FParentDoc->GetObject(static_cast<uint32_t>(FFontFileObjNum));
      if (!O || !O->IsStream()) return nullptr;
      const std::string Data = static_cast<TkvPDStream*>(O)->ReadAll();
      FFontHandler = kvOpenFontProgram(std::vector<uint8_t>(Data.begin(), Data.end()));
      if (!FFontHandler) return nullptr;
      FHandlerFailed = false;
    } catch (const std::exception& E) {
      NoteError(std::string("font program unreadable: ") + E.what());
      FFontHandler.reset();
      return nullptr;
    }
  }
  // Done on each successful call, not just on opening, so fonts in use stay at the recent end. The
  // returned pointer holds only until enough other fonts are used on this thread to push this one
  // out, so fetch it again instead of storing it.
  if (FFontHandler) GHandlerFonts.Touch(this);
  return FFontHandler.get();
}

// Does not mark the font as failed, so a later GetFontHandler may open the program anew.
void TkvPDFont::ReleaseFontHandler() {
  {
    std::lock_guard<std::mutex> L(GHandlerListLock);
    if (FHandlerList) FHandlerList->Remove(this);
    FHandlerList = nullptr;
  }
  FFontHandler.reset();
}

TkvPDDictionary* TkvPDFont::Dict() const {
  return FBaseObject && FBaseObject->IsDict() ? static_cast<TkvPDDictionary*>(FBaseObject)
                                              : nullptr;
}

void TkvPDFont::NoteError(const std::string& What) {
  if (!FLoadError.empty()) FLoadError += "; ";
  FLoadError += What;
  WriteLogMessage(this, "Font " + FName + ": " + What);
}

TMemoryStream* TkvPDFont::GetEmbeddedFontStream() {
  // The program is read at most once; after a failed attempt the answer stays null. All callers
  // share the one stream and its position.
  if (FEmbeddedFontStream || FEmbeddedRead) return FEmbeddedFontStream.get();
  FEmbeddedRead = true;
  if (FFontFileObjNum < 0 || !FParentDoc) return nullptr;
  try {
    TkvPDBaseObject* O = FParentDoc->GetObject(static_cast<uint32_t>(FFontFileObjNum));
    if (!O || !O->IsStream()) return nullptr;
    const std::string Data = static_cast<TkvPDStream*>(O)->ReadAll();
    FEmbeddedFontStream =
        std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data.begin(), Data.end()));
  } catch (const std::exception& E) {
    NoteError(std::string("font program unreadable: ") + E.what());
    FEmbeddedFontStream.reset();
  }
  return FEmbeddedFontStream.get();
}

void TkvPDFont::SetEmbeddedFontStream(TStream& Value) {
  if (!FEmbeddedFontStream) FEmbeddedFontStream = std::make_unique<TMemoryStream>();
  FEmbeddedFontStream->LoadFromStream(Value);
  // Rewound so that the next reader starts at the first byte.
  FEmbeddedFontStream->SetPosition(0);
  FEmbeddedRead = true;
}

TStream* TkvPDFont::GetExtFontStream() {
  if (!FExtFontStream && !FExtFontName.empty()) {
    // With an error code, the file test answers false on trouble instead of throwing. A failed
    // opening is not remembered, so the next call tries again.
    std::error_code Ec;
    if (std::filesystem::is_regular_file(FExtFontName, Ec)) {
      try {
        FExtFontStream = std::make_unique<TFileStream>(FExtFontName, fmOpenRead);
      } catch (const std::exception&) {
        FExtFontStream.reset();
      }
    }
  }
  return FExtFontStream.get();
}

TkvPDElement* TkvPDFont::GetResources() {
  // Resources given through SetResources come first; the font's own are looked up only while there
  // are none, and the wrapper made for them belongs to the font.
  if (!FResources) {
    TkvPDDictionary* D = Dict();
    if (TkvPDBaseObject* R = D ? D->LookUp("Resources") : nullptr; R && R->IsDict()) {
      FOwnResources = std::make_unique<TkvPDResource>(FParentDoc, this, R);
      FResources = FOwnResources.get();
    }
  }
  return FResources;
}

void TkvPDFont::SetResources(TkvPDElement* Value) {
  FResources = Value;
  FResourcesInherited = true;
}

// FFontType must already hold the kind taken from Subtype, because FontFile2 and OpenType programs
// are classified by it. The three program keys are tried in turn until one supplies an object
// number.
void TkvPDFont::ReadFontDescriptor(TkvPDBaseObject* ADict) {
  // Set before the early returns, so a font without a descriptor has defined values too.
  FFlags = 2;
  FMissingWidth = 0;
  if (!ADict || !ADict->IsDict()) return;
  auto* D = static_cast<TkvPDDictionary*>(ADict);
  bool Subset = false;
  // A subset name carries six letters and a plus sign, as in ABCDEF+Name, so the plus stands at
  // index 6.
  if (TkvPDBaseObject* B = D->LookUp("BaseFont"); B && B->IsName())
    Subset = static_cast<TkvPDName*>(B)->GetValue().find('+') == 6;
  TkvPDBaseObject* FDObj = D->LookUp("FontDescriptor");
  if (!FDObj || !FDObj->IsDict()) return;
  auto* FD = static_cast<TkvPDDictionary*>(FDObj);
  if (TkvPDBaseObject* F = FD->LookUp("Flags"); F && F->IsInteger())
    FFlags = static_cast<int32_t>(static_cast<TkvPDInteger*>(F)->GetValue());
  if (TkvPDBaseObject* N = FD->LookUp("FontName"); N && N->IsName())
    FEmbeddedFontName = static_cast<TkvPDName*>(N)->GetValue();

  bool Embedded = false;
  // A program entry must refer to a stream object; a direct one is left out.
  auto Ref = [&](const char* Key) -> int64_t {
    TkvPDBaseObject* R = FD->LookupRefObj(Key);
    // Both failure results are negative, and the callers accept only values from zero up as an
    // object number.
    if (!R) return -2;
    if (!R->IsIndirectRef()) {
      NoteError(std::string("/") + Key + " is not a reference; the program is left out");
      return -3;
    }
    return R->GetObjNumber();
  };
  const int64_t F1 = Ref("FontFile");
  if (F1 >= 0) {
    FFontFileObjNum = F1;
    FFontType = Type1;
    Embedded = true;
  }
  if (FFontFileObjNum < 0) {
    const int64_t F2 = Ref("FontFile2");
    if (F2 >= 0) {
      FFontFileObjNum = F2;
      Embedded = true;
      // FontFile2 holds a TrueType program, so a CIDType0 font becomes CIDType2 and a simple font
      // becomes TrueType, whatever the dictionary said.
      if (FFontType == CIDType0)
        FFontType = CIDType2;
      else if (FFontType != TrueType && FFontType != CIDType2)
        FFontType = TrueType;
    }
  }
  if (FFontFileObjNum < 0) {
    const int64_t F3 = Ref("FontFile3");
    if (F3 >= 0) {
      Embedded = true;
      // FontFile3 does not tell the format by its key; the Subtype in the stream's own dictionary
      // does, so the stream object has to be fetched here.
      TkvPDBaseObject* S = FParentDoc ? FParentDoc->GetObject(static_cast<uint32_t>(F3)) : nullptr;
      std::string Sub;
      if (S && S->IsStream() && static_cast<TkvPDStream*>(S)->GetDict()) {
        TkvPDBaseObject* N = static_cast<TkvPDStream*>(S)->GetDict()->LookUp("Subtype");
        if (N && N->IsName()) Sub = static_cast<TkvPDName*>(N)->GetValue();
      }
      if (Sub == "Type1") {
        FFontFileObjNum = F3;
        FFontType = Type1;
      } else if (Sub == "Type1C") {
        FFontFileObjNum = F3;
        FFontType = Type1C;
      } else if (Sub == "TrueType") {
        FFontFileObjNum = F3;
        FFontType = TrueType;
      } else if (Sub == "CIDFontType0C") {
        FFontFileObjNum = F3;
        FFontType = CIDType0C;
      } else if (Sub == "OpenType") {
        FFontFileObjNum = F3;
        // An OpenType file can hold either kind of outline, so the kind known so far chooses the
        // variant; kinds not listed stay as they are.
        if (FFontType == TrueType)
          FFontType = TrueTypeOT;
        else if (FFontType == Type1)
          FFontType = Type1COT;
        else if (FFontType == CIDType0)
          FFontType = CIDType0COT;
        else if (FFontType == CIDType2)
          FFontType = CIDType2OT;
      }
    }
  }
  FEmbeddingType = Embedded ? (Subset ? etSubset : etFull) : etNone;

  if (TkvPDBaseObject* M = FD->LookUp("MissingWidth"); M && M->IsNumber()) {
    const double V = kvNumberOf(M);
    // The bound keeps the rounded value within 32 bits, and a value that is not finite leaves the
    // width at 0.
    if (std::isfinite(V) && std::fabs(V) < 1e9)
      FMissingWidth = static_cast<int32_t>(std::nearbyint(V));
  }
  if (TkvPDBaseObject* A = FD->LookUp("Ascent"); A && A->IsNumber()) {
    const double V = kvNumberOf(A);
    // Thousandths become parts of an em, so 905 is kept as 0.905. Zero counts as not given and
    // leaves the earlier value.
    if (V != 0 && std::isfinite(V)) FAscent = V * 0.001;
  }
  if (TkvPDBaseObject* A = FD->LookUp("Descent"); A && A->IsNumber()) {
    const double V = kvNumberOf(A);
    if (V != 0 && std::isfinite(V)) FDescent = V * 0.001;
    // Descent is held as a negative number below the baseline: a file that gives 212 ends with
    // -0.212.
    if (FDescent > 0) FDescent = -FDescent;
  }
  if (TkvPDBaseObject* B = FD->LookUp("FontBBox"); B && B->IsArray()) {
    auto* Arr = static_cast<TkvPDArray*>(B);
    double V[4] = {0, 0, 0, 0};
    // A short array leaves the remaining corners at 0, and elements after the fourth are ignored.
    for (int32_t I = 0; I < 4 && I < Arr->GetLength(); ++I) V[I] = kvNumberOf(Arr->Get(I));
    FFontBox = TkvPDRect(V[0], V[1], V[2], V[3]);
  }
}

void TkvPDFont::ReadToUnicode(TkvPDBaseObject* AObj) {
  // ToUnicode may also be a name, which is passed over here.
  if (!AObj || !AObj->IsStream()) return;
  try {
    const std::string Data = static_cast<TkvPDStream*>(AObj)->ReadAll();
    if (Data.empty()) return;
    TMemoryStream M(std::vector<uint8_t>(Data.begin(), Data.end()));
    // The parser reads the whole stream in its constructor, so M may end with this block.
    FToUnicode = std::make_unique<TkvPDCMapParser>(&M);
  } catch (const std::exception& E) {
    // One bad code discards the whole map; the reset also removes a map from an earlier call, so
    // no outdated one stays in use.
    FToUnicode.reset();
    NoteError(std::string("ToUnicode map left out: ") + E.what());
  }
}

}  // namespace vellumo
