/*
 * Lists and embeds the fonts of a document's pages, and records pages as metafiles that are kept
 * in a stream or played onto a canvas. The font lists are built page by page on first use and
 * cached; listing, embedding and enumeration all draw on that cache. RenderToCanvas and
 * RenderToMetafile both go through RenderPageToDC, which has RenderPageToEMF record the page,
 * turned as asked. RenderImageToDC instead plays a picture recorded earlier and turns it while
 * playing. The map of installed fonts serves both embedding and rendering.
 */
#include "pdf/components/kvPDDocRender.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDResource.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/page/PDPage.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "pdf/text/FontProcessor.h"
#include "pdf/text/PD8bitFont.h"
#include "platform/fonts/FontTypes.h"
#include "platform/graphics/Canvas.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"

namespace vellumo {

// Accepts multiples of 90 from -270 to 360 and leaves Normalized untouched otherwise. Adding 360
// before the second remainder lifts negative angles: -90 becomes 270, and 360 becomes 0.
bool kvRightAngle(int32_t Angle, int32_t& Normalized) {
  if (Angle % 90 != 0 || Angle < -270 || Angle > 360) return false;
  Normalized = ((Angle % 360) + 360) % 360;
  return true;
}

// The map is built once per process, so a font installed afterwards is not seen until the program
// restarts.
const std::map<std::string, std::string>& GetSystemFontList() {
  static const TkvFontNameMap Map = TkvPDImageDevice::InstalledFontNameMap();
  return Map;
}

// ---------------------------------------------------------------------------------------
// Document fonts

TkvPDDocFonts::TkvPDDocFonts(TkvPDDocument& ADoc) : FDoc(ADoc) {}
// Defined here, where TkvPDResource is a complete type; the header only declares it, and the owned
// page entries need its destructor.
TkvPDDocFonts::~TkvPDDocFonts() = default;

// Returns the cached entry of a page or builds it; null only for a page number outside the
// document. A page without resources or fonts is cached too, with an empty list, so it is not
// examined again. The entry stays owned by FPages.
TkvPDDocFonts::TPageFonts* TkvPDDocFonts::PageFonts(int32_t APageNum) {
  if (APageNum < 1 || APageNum > FDoc.PageCount()) return nullptr;
  auto It = FPages.find(APageNum);
  if (It != FPages.end()) return It->second.get();
  auto P = std::make_unique<TPageFonts>();
  TkvPDPage* Page = FDoc.GetPage(APageNum);
  TkvPDResource* Res = Page ? Page->GetResource() : nullptr;
  if (Res && Res->GetDict()) {
    // A resource element of our own over the page's dictionary: the page may drop its
    // wrappers (FreeResources) while the fonts are still listed here.
    P->Resource = std::make_unique<TkvPDResource>(FDoc.GetBaseDoc(), nullptr, Res->GetDict());
    if (TkvPDDictionary* Fonts = P->Resource->GetKindDict(resFont)) {
      for (int32_t I = 0; I < Fonts->GetLength(); ++I) {
        std::unique_ptr<TkvPDFont> F;
        try {
          F = TkvPDFont::MakeFont(FDoc.GetBaseDoc(), P->Resource.get(), Fonts->GetKey(I),
                                  Fonts->GetValue(I));
        } catch (const std::exception&) {
          // An unreadable font object is left out of the list, as the factory's refusals.
        }
        if (!F) continue;
        // List holds plain pointers to the fonts in Owned, in the same order, so the two must be
        // filled together.
        P->List.push_back(F.get());
        P->Owned.push_back(std::move(F));
      }
    }
  }
  // The entry is stored only once it is complete, so an exception on the way leaves nothing half
  // built in the cache.
  return FPages.emplace(APageNum, std::move(P)).first->second.get();
}

std::vector<TkvPDFont*>& TkvPDDocFonts::GetFontList() {
  const int32_t N = FDoc.PageCount();
  for (int32_t P = 1; P <= N; ++P)
    if (const std::vector<TkvPDFont*>* L = GetFontList(P))
      FAllFonts.insert(FAllFonts.end(), L->begin(), L->end());
  return FAllFonts;
}

// An empty list is reported as nullptr, so callers need just one test for "no such page" and "no
// fonts".
const std::vector<TkvPDFont*>* TkvPDDocFonts::GetFontList(int32_t APageNum) {
  TPageFonts* P = PageFonts(APageNum);
  return P && !P->List.empty() ? &P->List : nullptr;
}

namespace {

// Removes the first match only and leaves the text alone when there is none. The casts to unsigned
// char are needed because tolower is undefined for negative values, which plain char can give for
// bytes above 127.
void EraseFirstNoCase(std::string& S, const std::string& What) {
  auto It = std::search(S.begin(), S.end(), What.begin(), What.end(), [](char A, char B) {
    return std::tolower(static_cast<unsigned char>(A)) ==
           std::tolower(static_cast<unsigned char>(B));
  });
  if (It != S.end()) S.erase(It, It + static_cast<std::ptrdiff_t>(What.size()));
}

// Whether a font program is a TrueType one (not a collection, not CFF in an sfnt wrapper).
bool IsTrueTypeProgram(const std::vector<uint8_t>& B) {
  // The header of an sfnt font file takes 12 bytes, so anything shorter cannot be a font program.
  if (B.size() < 12) return false;
  return (B[0] == 0 && B[1] == 1 && B[2] == 0 && B[3] == 0) ||
         (B[0] == 't' && B[1] == 'r' && B[2] == 'u' && B[3] == 'e');
}

// A descriptor holds its program under one of three keys, depending on the format; finding any of
// them keeps a second program from being added.
bool HasProgram(TkvPDDictionary* FD) {
  return FD->LookUp("FontFile") || FD->LookUp("FontFile2") || FD->LookUp("FontFile3");
}

}  // namespace

// The separators go first, then the style words: "Arial,BoldItalic" becomes "ArialBoldItalic",
// then "ArialItalic", then "Arial". The styles come from the font's own IsItalic and IsBold, not
// from the words removed.
std::string TkvPDDocFonts::FaceNameOf(const TkvPDFont& AFont, TFontStyles& AStyles) {
  std::string N;
  for (char C : AFont.GetName())
    if (C != ' ' && C != '-' && C != ',') N += C;
  EraseFirstNoCase(N, "Bold");
  EraseFirstNoCase(N, "Italic");
  // A bold italic font asks for the bold italic face (not the upright bold one).
  AStyles = 0;
  if (AFont.IsItalic()) AStyles |= fsItalic;
  if (AFont.IsBold()) AStyles |= fsBold;
  return N;
}

// An empty name with no styles is the combination that matches every font.
void TkvPDDocFonts::EmbedUsedTrueTypeFonts() { EmbedUsedTrueTypeFonts("", 0, etFull); }

int32_t TkvPDDocFonts::EmbedUsedTrueTypeFonts(const std::string& AFontName, TFontStyles AFontStyles,
                                              TkvPDFFontEmbeddingType AEmbedType) {
  if (AEmbedType == etNone) return 0;
  int32_t Embedded = 0;
  // A font shared by several pages is listed once per page; its descriptor gets one program.
  std::set<const TkvPDDictionary*> Done;
  // The list may name a font several times, for shared pages and from earlier calls; the Done and
  // HasProgram tests below keep a descriptor from receiving a second program.
  const std::vector<TkvPDFont*> Fonts = GetFontList();
  for (TkvPDFont* Font : Fonts) {
    if (Font->GetFontType() != TrueType || Font->GetFontFileObjNumber() >= 0) continue;
    auto* Dict = Font->GetBaseObject() && Font->GetBaseObject()->IsDict()
                     ? static_cast<TkvPDDictionary*>(Font->GetBaseObject())
                     : nullptr;
    TkvPDBaseObject* FDObj = Dict ? Dict->LookUp("FontDescriptor") : nullptr;
    auto* FD = FDObj && FDObj->IsDict() ? static_cast<TkvPDDictionary*>(FDObj) : nullptr;
    TFontStyles Styles = 0;
    const std::string Face = FaceNameOf(*Font, Styles);
    // Name and styles must both agree, so asking for "Arial" with no styles passes over Arial
    // Bold. An empty name with a style is not a wildcard.
    const bool Match =
        (Face == AFontName && Styles == AFontStyles) || (AFontName.empty() && AFontStyles == 0);
    // etSubset gets past the first test of the method but stops here for each font, so the result
    // is 0.
    if (!Match || !FD || AEmbedType != etFull || Done.count(FD) || HasProgram(FD)) continue;
    // The installed face: through the installed-font map ("LiberationSans" is the face
    // "Liberation Sans"), else by the name itself.
    const auto& Installed = GetSystemFontList();
    const auto It = Installed.find(Face);
    uint8_t Status = 0;
    TkvFontProcessor Proc(TFontDesc::Make(It != Installed.end() ? It->second : Face, 12,
                                          (Styles & fsBold) != 0, (Styles & fsItalic) != 0),
                          Status);
    // A face that could not be opened, or whose program is of another format, is passed over
    // without being counted.
    if (Status != 0 || !IsTrueTypeProgram(Proc.GetFontBytes())) continue;
    // Embedding is an operation of TkvPD8bitFont, so a font object of any other class is skipped.
    auto* Simple = dynamic_cast<TkvPD8bitFont*>(Font);
    if (!Simple) continue;
    TMemoryStream* Program = Proc.GetFontStream();
    if (!Program) continue;
    Simple->SetDocument(&FDoc);
    Simple->EmbedFontFile(FD, *Program);
    Done.insert(FD);
    ++Embedded;
  }
  return Embedded;
}

// Page lists are made as the loop reaches them, so cancelling early also saves building the rest.
// A font shared by pages is reported for each of them.
void TkvPDDocFonts::EnumFonts(int32_t FirstPage, int32_t LastPage,
                              const TkvPDEnumFontEvent& FontEnumEvent) {
  const TkvPDEnumFontEvent& Handler = FontEnumEvent ? FontEnumEvent : OnEnumFontEvent;
  if (!Handler) return;
  FirstPage = std::max(FirstPage, 1);
  LastPage = std::min(LastPage, FDoc.PageCount());
  bool Cancel = false;
  for (int32_t P = FirstPage; P <= LastPage && !Cancel; ++P) {
    const std::vector<TkvPDFont*>* L = GetFontList(P);
    if (!L) continue;
    for (TkvPDFont* F : *L) {
      // A fresh copy for each call, so a handler that changes the name affects neither the font
      // nor the next call.
      std::string Name = F->GetName();
      Handler(F, Name, Cancel);
      // Leaves the inner loop; the page loop tests the same flag and ends too.
      if (Cancel) break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Page rendering

bool RenderPageToEMF(TkvPDDocument& Doc, TStream& aImage, int32_t PageNum, double hDPI, double vDPI,
                     int32_t Rotate, bool AntiAliasing, bool Printing, bool UseDualEMFPlus) {
  int32_t R = 0;
  // The angle is checked before the stream is touched, so a refused angle leaves it as it was.
  if (!kvRightAngle(Rotate, R)) return false;
  TkvRenderOptions O;
  O.AntiAlias = AntiAliasing;
  // Annotations are drawn exactly when printing.
  O.RenderAnnots = Printing;
  O.Rotate = R;
  // The function is handed over, not its result, so the map is not built until something calls it.
  O.FontListSource = &GetSystemFontList;
  // Recorded straight into a memory stream: the page's records are not copied once more.
  if (auto* Memory = dynamic_cast<TMemoryStream*>(&aImage)) {
    if (!kvRenderPageToMetafileStream(Doc, PageNum, hDPI, vDPI, *Memory, UseDualEMFPlus, O))
      return false;
    aImage.SetPosition(0);
    return true;
  }
  // Other kinds of stream get the picture only after it has been recorded in full; a failed page
  // writes nothing to them.
  TMetafile M;
  if (!kvRenderPageToMetafile(Doc, PageNum, hDPI, vDPI, M, UseDualEMFPlus, O)) return false;
  M.SaveToStream(aImage);
  aImage.SetPosition(0);
  return true;
}

namespace {

// Sets a solid white brush for the fill and then restores the caller's colour and style, so the
// canvas keeps its drawing state.
void FillWhite(TCanvas& C, int32_t L, int32_t T, uint32_t W, uint32_t H) {
  const TColor Old = C.Brush().GetColor();
  const TBrushStyle OldStyle = C.Brush().GetStyle();
  C.Brush().SetColor(clWhite);
  C.Brush().SetStyle(bsSolid);
  C.FillRect(TRect{L, T, L + int32_t(W), T + int32_t(H)});
  C.Brush().SetColor(Old);
  C.Brush().SetStyle(OldStyle);
}

}  // namespace

// The picture is taken to begin at the position the stream has on entry, so it can follow data
// already there. The canvas is not touched unless recording succeeded, and on success the stream
// is left at the start of the picture, ready to be read.
bool RenderPageToDC(TkvPDDocument& Doc, TCanvas* ACanvas, TStream& AStream, int32_t APageNum,
                    uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI,
                    int32_t ARotationAngle, bool AntiAliasing, bool APrinting) {
  const int64_t Start = AStream.GetPosition();
  if (!RenderPageToEMF(Doc, AStream, APageNum, AxDPI, AyDPI, ARotationAngle, AntiAliasing,
                       APrinting))
    return false;
  if (AStream.GetSize() <= Start) return false;
  // RenderPageToEMF rewinds to 0, which is not the picture's start when the stream already held
  // data.
  AStream.SetPosition(Start);
  if (!ACanvas) return true;
  TMetafile M;
  M.LoadFromStream(AStream);
  AStream.SetPosition(Start);
  // Without the white ground, old canvas contents would show wherever the page draws nothing.
  FillWhite(*ACanvas, 0, 0, AWidth, AHeight);
  PlayMetafile(M, *ACanvas, TRect{0, 0, int32_t(AWidth), int32_t(AHeight)});
  return true;
}

bool RenderToCanvas(TkvPDDocument& Doc, TCanvas& ACanvas, int32_t APageNum, uint32_t AWidth,
                    uint32_t AHeight, double AxDPI, double AyDPI, int32_t ARotationAngle,
                    bool AntiAliasing, bool APrinting) {
  TMemoryStream S;
  return RenderPageToDC(Doc, &ACanvas, S, APageNum, AWidth, AHeight, AxDPI, AyDPI, ARotationAngle,
                        AntiAliasing, APrinting);
}

// With no canvas the width and height have no effect; the picture's size follows from the page and
// the resolution.
bool RenderToMetafile(TkvPDDocument& Doc, TStream& AEMFPlusStream, int32_t APageNum,
                      uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI,
                      int32_t ARotationAngle, bool AntiAliasing, bool APrinting) {
  return RenderPageToDC(Doc, nullptr, AEMFPlusStream, APageNum, AWidth, AHeight, AxDPI, AyDPI,
                        ARotationAngle, AntiAliasing, APrinting);
}

void RenderImageToDC(TStream& AEMFPlusStream, TCanvas& ACanvas, int32_t ALeft, int32_t ATop,
                     uint32_t AWidth, uint32_t AHeight, int32_t ARotationAngle) {
  if (AEMFPlusStream.GetSize() == 0) return;
  int32_t R = 0;
  if (!kvRightAngle(ARotationAngle, R)) return;
  AEMFPlusStream.SetPosition(0);
  TMetafile M;
  // An enhanced metafile in a memory stream is played from the stream's own bytes, lent to
  // the metafile while it plays and given back after (also when playing fails): a page of
  // many pictures is not held twice.
  auto* Memory = dynamic_cast<TMemoryStream*>(&AEMFPlusStream);
  // Looks for an enhanced metafile header: at least 88 bytes, record type 1 in the first four, low
  // byte first, and the signature " EMF" at offset 40. Other data takes the LoadFromStream path
  // below.
  auto IsEmf = [](const std::vector<uint8_t>& D) {
    return D.size() >= 88 && D[0] == 1 && D[1] == 0 && D[2] == 0 && D[3] == 0 && D[40] == ' ' &&
           D[41] == 'E' && D[42] == 'M' && D[43] == 'F';
  };
  // Gives the bytes back when the function is left, by return or by exception. Lend must stay
  // declared after M: locals are destroyed in reverse order, so M still holds the bytes when this
  // destructor takes them.
  struct TLend {
    TMemoryStream* Stream = nullptr;
    TMetafile* Metafile = nullptr;
    ~TLend() {
      if (!Stream) return;
      *Stream = TMemoryStream(Metafile->TakeData());
      Stream->Seek(0, soEnd);  // read to its end, as loading it leaves it
    }
  } Lend;
  if (Memory && IsEmf(Memory->Bytes())) {
    M.SetData(Memory->TakeBytes());
    Lend.Stream = Memory;
    Lend.Metafile = &M;
  } else {
    M.LoadFromStream(AEMFPlusStream);
  }
  FillWhite(ACanvas, ALeft, ATop, AWidth, AHeight);
  // A quarter turn plays the picture into the rectangle with its sides swapped, turned
  // about the centre so that it fills the area.
  const int32_t W = int32_t(AWidth), H = int32_t(AHeight);
  const bool Swap = R == 90 || R == 270;
  const int32_t PW = Swap ? H : W, PH = Swap ? W : H;
  // Working with twice the centre keeps odd sizes in whole numbers until one final division. For
  // an area at (10, 20) of 200 x 100 and a quarter turn, PW is 100, PH 200 and the doubled centre
  // (220, 140), so Dest is (60, -30, 160, 170). Turned about (110, 70), that covers 10 to 210
  // across and 20 to 120 down, the area asked for.
  const int32_t CX2 = 2 * ALeft + W, CY2 = 2 * ATop + H;  // twice the centre
  TRect Dest{(CX2 - PW) / 2, (CY2 - PH) / 2, (CX2 - PW) / 2 + PW, (CY2 - PH) / 2 + PH};
  TPlayOptions O;
  // ARotationAngle counts clockwise, hence the minus sign: 90 is passed on as -90.
  O.Angle = -double(R);  // the player turns anticlockwise
  PlayMetafile(M, ACanvas, Dest, O);
}

}  // namespace vellumo
