/*
 * Turns picture data into document pages and pages back into picture files. A page draws from a
 * decoded bitmap, kept JPEG bytes, a frame of the document's shared TIFF or, in its own page type,
 * a metafile. Pixels are reached through Picture(), which decodes on first need and caches the
 * result, while JPEG bytes and metafile records are passed on undecoded where the target allows.
 * Assign fills the same page collection by rendering another document, and each Save hands
 * SavePages an encoder to run page by page. Pages are numbered from 1 and point back to their
 * document, so they must not outlive it.
 */
#include "convert/core/framework/kvImageHandler.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "convert/core/framework/kvUtils.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "platform/codecs/CodecCore.h"
#include "platform/codecs/GIFImage.h"
#include "platform/codecs/Icon.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/PngImage.h"
#include "platform/codecs/TIFFWriter.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/rtl/MathUtils.h"

namespace vellumo::kvconv {

namespace fs = std::filesystem;

namespace {

// The ClassInfo records below store a plain function pointer, so each handler type gets its own
// instance with the base class as return type.
template <class T>
std::unique_ptr<TkvBaseDocument> Make() {
  return std::make_unique<T>();
}

// The largest side a rendered page may have (a bitmap of 30000 x 30000 pixels is 2.7 GB).
constexpr int32_t kMaxRenderSide = 30000;

// A transparent picture laid on white, as a page shows it.
std::unique_ptr<TBitmap> FlattenOnWhite(std::unique_ptr<TBitmap> B) {
  // Without 32-bit pixels there is no alpha to blend, so the same bitmap is handed back, converted
  // to 24 bits if needed.
  if (B->GetPixelFormat() != pf32bit) {
    if (B->GetPixelFormat() != pf24bit) B->SetPixelFormat(pf24bit);
    return B;
  }
  auto R = std::make_unique<TBitmap>(B->GetWidth(), B->GetHeight(), pf24bit);
  for (int Y = 0; Y < B->GetHeight(); ++Y) {
    const uint8_t* S = B->ScanLine(Y);
    uint8_t* D = R->ScanLine(Y);
    for (int X = 0; X < B->GetWidth(); ++X) {
      // The fourth byte of a pixel is its alpha. Adding 127 before dividing rounds to nearest: a
      // black pixel with alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127, while alpha 255 keeps
      // the colour and alpha 0 gives 255.
      const uint32_t A = S[4 * X + 3];
      for (int C = 0; C < 3; ++C)
        D[3 * X + C] = static_cast<uint8_t>((S[4 * X + C] * A + 255 * (255 - A) + 127) / 255);
    }
  }
  return R;
}

std::string Lower(std::string S) {
  // The cast to unsigned char matters because tolower is undefined for negative values, which a
  // plain char may hold.
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

}  // namespace

// ClassType() returns the address of these records, so each subclass needs its own record and its
// own override.
const TkvDocumentClassInfo TkvImageHandler::ClassInfo = {
    "TkvImageHandler", {ecOpen, ecSave}, &Make<TkvImageHandler>};
const TkvDocumentClassInfo TkvJPEGHandler::ClassInfo = {
    "TkvJPEGHandler", {ecOpen, ecSave}, &Make<TkvJPEGHandler>};
const TkvDocumentClassInfo TkvPNGHandler::ClassInfo = {
    "TkvPNGHandler", {ecOpen, ecSave}, &Make<TkvPNGHandler>};
const TkvDocumentClassInfo TkvBitmapHandler::ClassInfo = {
    "TkvBitmapHandler", {ecOpen, ecSave}, &Make<TkvBitmapHandler>};
const TkvDocumentClassInfo TkvTIFFHandler::ClassInfo = {
    "TkvTIFFHandler", {ecOpen, ecSave}, &Make<TkvTIFFHandler>};
const TkvDocumentClassInfo TkvMetaFileHandler::ClassInfo = {
    "TkvMetaFileHandler", {ecOpen, ecSave}, &Make<TkvMetaFileHandler>};

std::unique_ptr<TBitmap> RotatedBitmap(TBitmap& Source, int32_t Degrees) {
  int32_t R = Degrees % 360;
  // The remainder keeps the sign of Degrees, so -90 becomes 270 here and the switch needs only the
  // non-negative turns.
  if (R < 0) R += 360;
  if (R % 90 != 0) return nullptr;
  TBitmap Src;
  // Works on a copy, so the conversion to 24 bits leaves the caller's bitmap as it was.
  Src.Assign(Source);
  if (Src.GetPixelFormat() != pf24bit) Src.SetPixelFormat(pf24bit);
  const int W = Src.GetWidth(), H = Src.GetHeight();
  const bool Swap = R == 90 || R == 270;
  auto D = std::make_unique<TBitmap>(Swap ? H : W, Swap ? W : H, pf24bit);
  for (int Y = 0; Y < H; ++Y) {
    const uint8_t* S = Src.ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      int DX, DY;
      switch (R) {
        case 90:  // clockwise
          // The top row becomes the right column: in a picture 2 wide and 3 high, pixel (0, 0)
          // lands at (2, 0) of a result 3 wide and 2 high.
          DX = H - 1 - Y;
          DY = X;
          break;
        case 180:
          DX = W - 1 - X;
          DY = H - 1 - Y;
          break;
        case 270:
          DX = Y;
          DY = W - 1 - X;
          break;
        default:
          DX = X;
          DY = Y;
      }
      uint8_t* P = D->ScanLine(DY) + 3 * DX;
      P[0] = S[3 * X];
      P[1] = S[3 * X + 1];
      P[2] = S[3 * X + 2];
    }
  }
  return D;
}

// ---------------------------------------------------------------- page

TkvImagePage::TkvImagePage(TkvImageHandler* AOwner, std::unique_ptr<TBitmap> AGraphic,
                           int32_t AHeight, int32_t AWidth)
    : FHeight(AHeight), FWidth(AWidth), FDocument(AOwner), FPicture(std::move(AGraphic)) {}

// The factor is 72 / 96: a side of 96 pixels is 72 points, or one inch, before conversion to the
// document's unit.
TkvPageSize TkvImagePage::GetPageSize() {
  const TkvMeasurementUnit U = FDocument->GetMeasurementUnit();
  return TkvPageSize{ConvertFromPoints(U, FHeight * 0.75), ConvertFromPoints(U, FWidth * 0.75)};
}

// Tries the cached picture, then the JPEG bytes, then the TIFF frame. Returns nullptr if the page
// has none of them, as with a metafile page. The page keeps ownership of the result.
TBitmap* TkvImagePage::Picture() {
  if (!FPicture && !JPEGData.empty()) {
    TMemoryStream S(JPEGData);
    auto B = std::make_unique<TBitmap>();
    LoadPictureToBitmap(S, *B);
    FPicture = FlattenOnWhite(std::move(B));
  }
  if (!FPicture && FDocument->FTIFFImage) {
    auto B = std::make_unique<TBitmap>();
    // Pages count from 1 and TIFF frames from 0. PageNumber must therefore be set before this
    // runs, which AddPage and GetPage both do.
    FDocument->FTIFFImage->PageToBitmap(PageNumber - 1, *B);
    FPicture = FlattenOnWhite(std::move(B));
  }
  return FPicture.get();
}

void TkvImagePage::Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t, int32_t,
                        int32_t ARotation) {
  // White goes down first, so a page without a picture or with an unsupported angle comes out
  // blank instead of keeping old canvas content.
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  // Applies only while the page is unturned and undecoded; once Picture() has cached a bitmap, the
  // bitmap is drawn instead.
  if (ARotation == 0 && !JPEGData.empty() && !FPicture) {
    // Recorded into a page metafile, a JPEG keeps its compressed data.
    if (auto* Recorder = dynamic_cast<TMetafileCanvas*>(&ACanvas)) {
      Recorder->StretchDrawCompressed(TRect(0, 0, AWidth, AHeight), JPEGData.data(),
                                      JPEGData.size(), FWidth, FHeight, 4 /* BI_JPEG */);
      return;
    }
  }
  TBitmap* P = Picture();
  if (!P || P->Empty()) return;
  if (ARotation == 0) {
    ACanvas.StretchDraw(TRect(0, 0, AWidth, AHeight), *P);
    return;
  }
  // Only these angles are drawn. RotatedBitmap would also accept 450, but here it leaves the page
  // white.
  static const int32_t kTurns[] = {90, 180, 270, -90, -180, -270};
  if (std::find(std::begin(kTurns), std::end(kTurns), ARotation) == std::end(kTurns)) return;
  std::unique_ptr<TBitmap> Turned = RotatedBitmap(*P, ARotation);
  // The rectangle is not swapped for quarter turns, so the caller passes the width and height of
  // the page as already turned.
  if (Turned) ACanvas.StretchDraw(TRect(0, 0, AWidth, AHeight), *Turned);
}

// The base class is initialised before FMetafile, so the size is read while AMetafile still owns
// the metafile. It must not be null.
TMetafilePage::TMetafilePage(TkvImageHandler* AOwner, std::unique_ptr<TMetafile> AMetafile)
    : TkvImagePage(AOwner, nullptr, AMetafile->GetHeight(), AMetafile->GetWidth()),
      FMetafile(std::move(AMetafile)) {}

void TMetafilePage::Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t, int32_t,
                         int32_t ARotation) {
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  if (ARotation % 90 != 0 || ARotation < -270 || ARotation > 270) return;
  TPlayOptions Options;
  // The sign is flipped for the player: a page rotation of 90 is played with an angle of -90.
  Options.Angle = -static_cast<double>(ARotation);
  PlayMetafile(*FMetafile, ACanvas, TRect(0, 0, AWidth, AHeight), Options);
}

// ---------------------------------------------------------------- document

TkvImageHandler::~TkvImageHandler() {
  // Pages hold a raw pointer to this document and decode through FTIFFImage, so they are destroyed
  // before the image.
  FPageCollection.clear();
  FTIFFImage.reset();
  FIsLoaded = false;
}

// The key is the page count plus one, so with two pages the new one becomes page 3. This relies on
// the keys running from 1 without gaps. FPageCount is left for the caller to update.
void TkvImageHandler::AddPage(std::unique_ptr<TkvImagePage> Page) {
  const int32_t Key = static_cast<int32_t>(FPageCollection.size()) + 1;
  Page->PageNumber = Key;
  FPageCollection[Key] = std::move(Page);
}

TkvPage* TkvImageHandler::GetPage(int32_t Index) {
  if (auto It = FPageCollection.find(Index); It != FPageCollection.end()) return It->second.get();
  // Pages of a TIFF are created on first request, with the frame's size but no pixels. The
  // collection owns them, so the returned pointer lasts until the collection is cleared by the
  // next load.
  if (FTIFFImage && Index >= 1 && Index <= FPageCount) {
    auto Page = std::make_unique<TkvImagePage>(this, nullptr, FTIFFImage->GetPageHeight(Index - 1),
                                               FTIFFImage->GetPageWidth(Index - 1));
    Page->PageNumber = Index;
    TkvImagePage* P = Page.get();
    FPageCollection[Index] = std::move(Page);
    return P;
  }
  return nullptr;
}

void TkvImageHandler::LoadFromFile(const std::string& FileName, const std::string&) {
  ReleaseSourceStream();
  std::error_code Ec;
  // The error_code overload returns false instead of throwing, so a path that cannot be examined
  // is reported like a missing file.
  if (!fs::is_regular_file(FileName, Ec)) throw EImageExceptions("File Not found");
  FFileName = FileName;
  std::unique_ptr<TFileStream> Stream;
  try {
    Stream = std::make_unique<TFileStream>(FileName, fmOpenRead);
  } catch (const EStreamError&) {
    throw EImageExceptions("Unable to open file");
  }
  TStream* S = Stream.release();
  // The document takes the stream before parsing starts, so it is not lost if the load throws. The
  // load call is virtual, which lets the metafile handler open files through here too.
  FStream = S;
  FFreeStream = true;
  LoadFromStream(S, "", true);
  FInputFilePath = FileName;
}

void TkvImageHandler::LoadFromStream(TStream* Stream, const std::string&, bool FreeStream) {
  if (!Stream) throw EImageExceptions("No picture to read");
  FPageCollection.clear();
  FTIFFImage.reset();
  FPageCount = 1;
  const std::string Format = TkvStaveloFramework::PredictFormat(Stream);
  // Format detection reads from the stream, so it is rewound for the decoder.
  Stream->SetPosition(0);
  if (Format != ".tiff") {
    // Keep the compressed data of a JPEG so that an output can write it unchanged.
    std::vector<uint8_t> Jpeg;
    if (Format == ".jpg") {
      const int64_t Size = Stream->GetSize();
      if (Size > 0) {
        Jpeg.resize(static_cast<size_t>(Size));
        Stream->ReadBuffer(Jpeg.data(), Size);
      }
      // Rewound again because the fallback below decodes from the stream when the JPEG header
      // yields no size.
      Stream->SetPosition(0);
    }
    // A JPEG is kept compressed and decoded only when its pixels are needed: a page of a
    // long picture list costs its file's size, not its pixels', and its data can go into a
    // PDF unchanged.
    const codecs::TJPEGInfo Info =
        Jpeg.empty() ? codecs::TJPEGInfo{} : codecs::ReadJPEGInfo(Jpeg.data(), Jpeg.size());
    std::unique_ptr<TBitmap> B;
    int32_t H = Info.Height, W = Info.Width;
    // No usable size means another format or an unreadable JPEG header. The picture is then
    // decoded at once and the kept bytes are dropped, so Save encodes the pixels.
    if (W <= 0 || H <= 0) {
      B = std::make_unique<TBitmap>();
      LoadPictureToBitmap(*Stream, *B);
      B = FlattenOnWhite(std::move(B));
      H = B->GetHeight();
      W = B->GetWidth();
      Jpeg.clear();
    }
    auto Page = std::make_unique<TkvImagePage>(this, std::move(B), H, W);
    Page->JPEGData = std::move(Jpeg);
    AddPage(std::move(Page));
  } else {
    auto T = std::make_unique<TTIFFImage>();
    // Loaded into a local first, so FTIFFImage is set only after the data has been read. No pages
    // are made here; GetPage does that.
    T->LoadFromStream(*Stream);
    FPageCount = T->GetPageCount();
    FTIFFImage = std::move(T);
  }
  FIsLoaded = true;
  FFreeStream = FreeStream;
  FStream = Stream;
  // Everything is read (a TIFF keeps its own copy of the data): the file can go.
  if (FFreeStream) ReleaseSourceStream();
}

void TkvImageHandler::Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) {
  // Rendered at 96 pixels per inch.
  CopyPages(
      SourceDocument, PageRange,
      [this](TkvBasePage& Page, int32_t N, double WidthPx, double HeightPx) {
        // Rounded into 64 bits so the limits are checked before narrowing to 32. Halves go to the
        // even number: 792.5 becomes 792 and 793.5 becomes 794.
        const int64_t H = RoundHalfEven(HeightPx), W = RoundHalfEven(WidthPx);
        if (H < 1 || W < 1 || H > kMaxRenderSide || W > kMaxRenderSide)
          throw EImageExceptions("Page " + std::to_string(N) +
                                 " is too large to render as a picture");
        auto Bitmap = std::make_unique<TBitmap>(static_cast<int>(W), static_cast<int>(H), pf24bit);
        Page.Draw(Bitmap->Canvas(), static_cast<int32_t>(W), static_cast<int32_t>(H), 72, 72, 0);
        AddPage(std::make_unique<TkvImagePage>(this, std::move(Bitmap), static_cast<int32_t>(H),
                                               static_cast<int32_t>(W)));
        // Hands back the page's number in this document, which is the collection's size after
        // appending.
        return static_cast<int32_t>(FPageCollection.size());
      });
  FPageCount = static_cast<int32_t>(FPageCollection.size());
  FIsLoaded = true;
}

// RequestOutput runs before each Encode, and the output stream or path is read only after it. A
// single page is requested as a whole document unless AlwaysPerPage is set. With stream output but
// no stream, the page is passed over.
void TkvImageHandler::SavePages(
    bool AlwaysPerPage, const std::function<void(TkvImagePage& Page, TStream& Out)>& Encode) {
  const int32_t Count = GetPageCount();
  for (int32_t P = 1; P <= Count; ++P) {
    auto* Page = dynamic_cast<TkvImagePage*>(GetPage(P));
    if (!Page) throw ExkvException("Item not found");
    RequestOutput(Count == 1 && !AlwaysPerPage ? oiDocument : oiPage, P, Count);
    if (FStreamOutput) {
      if (FOutputStream) Encode(*Page, *FOutputStream);
    } else {
      if (FOutputFilePath.empty())
        throw ExkvException("No output file was named for page " + std::to_string(P));
      // The picture is made in memory first, so a failure leaves no broken file.
      TMemoryStream M;
      Encode(*Page, M);
      M.SaveToFile(FOutputFilePath);
    }
  }
}

bool TkvImageHandler::Save() {
  const std::string Ext =
      FStreamOutput ? ".gif" : TkvStaveloFramework::ExtensionOf(FOutputFilePath);
  SavePages(false, [&](TkvImagePage& Page, TStream& Out) {
    TBitmap* B = Page.Picture();
    if (!B) throw ExkvException("The page has no picture");
    // Read again for each page, since the output path is settled per page. Stream output has no
    // name to go by and is written as GIF, as is any extension other than .ico and .cur.
    const std::string E =
        FStreamOutput ? Ext : Lower(TkvStaveloFramework::ExtensionOf(FOutputFilePath));
    if (E == ".ico" || E == ".cur") {
      // An icon holds at most 256 pixels a side: a larger page is scaled to fit.
      const int W = B->GetWidth(), H = B->GetHeight();
      // Pictures are never enlarged. A page of 1024 x 512 gets scale 0.25 and becomes 256 x 128;
      // for 1000 x 1 the height rounds to 0 and is raised to 1.
      const double Scale = std::min(1.0, 256.0 / std::max(W, H));
      TBitmap Small(std::max(1, static_cast<int>(std::lround(W * Scale))),
                    std::max(1, static_cast<int>(std::lround(H * Scale))), pf24bit);
      Small.Canvas().StretchDraw(TRect(0, 0, Small.GetWidth(), Small.GetHeight()), *B);
      TIcon Icon;
      Icon.Assign(Small);
      Icon.SetCursor(E == ".cur");
      Icon.SaveToStream(Out);
    } else {
      TGIFImage Gif;
      Gif.Assign(*B);
      Gif.SaveToStream(Out);
    }
  });
  return true;
}

bool TkvJPEGHandler::Save() {
  SavePages(false, [](TkvImagePage& Page, TStream& Out) {
    // The kept bytes win even if the page has been decoded meanwhile, which avoids a second lossy
    // compression.
    if (!Page.JPEGData.empty()) {
      Out.WriteBuffer(Page.JPEGData.data(), static_cast<int64_t>(Page.JPEGData.size()));
      return;
    }
    TJPEGImage J;
    J.Assign(*Page.Picture());
    J.SaveToStream(Out);
  });
  return true;
}

bool TkvPNGHandler::Save() {
  SavePages(false, [](TkvImagePage& Page, TStream& Out) {
    // The picture was already flattened on white, so transparency in a loaded file is not written
    // back.
    TPngImage::SaveBitmapToStream(*Page.Picture(), Out);
  });
  return true;
}

bool TkvBitmapHandler::Save() {
  SavePages(false, [](TkvImagePage& Page, TStream& Out) { Page.Picture()->SaveToStream(Out); });
  return true;
}

bool TkvTIFFHandler::Save() {
  // Passing true requests a per-page output even for a one-page document. Each call builds and
  // finishes its own writer, so no file gets a second frame.
  SavePages(true, [](TkvImagePage& Page, TStream& Out) {
    TTIFFWriter W(Out, false);
    W.AddPage(*Page.Picture(), 96, 96);
    W.Finish();
  });
  return true;
}

void TkvMetaFileHandler::LoadFromStream(TStream* Stream, const std::string&, bool FreeStream) {
  if (!Stream) throw EImageExceptions("No metafile to read");
  FPageCollection.clear();
  FTIFFImage.reset();
  auto M = std::make_unique<TMetafile>();
  M->LoadFromStream(*Stream);
  // The collection was just cleared, so this becomes page 1, in step with FPageCount.
  AddPage(std::make_unique<TMetafilePage>(this, std::move(M)));
  FPageCount = 1;
  FIsLoaded = true;
  FFreeStream = FreeStream;
  FStream = Stream;
  if (FFreeStream) ReleaseSourceStream();
}

bool TkvMetaFileHandler::Save() {
  // GetPageSize answers in the document's unit, so this must come first for the sizes below to be
  // pixels. The unit stays changed after saving.
  SetMeasurementUnit(muPixels);
  SavePages(false, [](TkvImagePage& Page, TStream& Out) {
    const TkvPageSize S = Page.GetPageSize();
    TMetafile M;
    M.SetWidth(static_cast<int32_t>(RoundHalfEven(S.Width)));
    M.SetHeight(static_cast<int32_t>(RoundHalfEven(S.Height)));
    {
      TMetafileCanvas C(M);
      // A metafile page is replayed, so its drawing records survive; other pages are drawn as a
      // bitmap at the origin.
      if (auto* MP = dynamic_cast<TMetafilePage*>(&Page))
        PlayMetafile(*MP->Metafile(), C, TRect(0, 0, M.GetWidth(), M.GetHeight()));
      else if (TBitmap* B = Page.Picture())
        C.Draw(0, 0, *B);
      // Recording has to be closed before M is written out.
      C.Close();
    }
    M.SaveToStream(Out);
  });
  return true;
}

}  // namespace vellumo::kvconv
