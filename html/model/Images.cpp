// The picture cache, picture headers and decoding, image objects and tiled backgrounds.
#include "html/model/Images.h"
#include "platform/metafile/MetafileCanvas.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "html/model/HtmlFonts.h"
#include "html/model/Sections.h"
#include "html/support/HtmlGif.h"
#include "platform/codecs/JPEGWhole.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::html {

namespace {

uint32_t BE16(const std::string& B, size_t P) {
  return uint32_t(uint8_t(B[P])) << 8 | uint8_t(B[P + 1]);
}
uint32_t BE32(const std::string& B, size_t P) { return BE16(B, P) << 16 | BE16(B, P + 2); }
uint32_t LE16(const std::string& B, size_t P) {
  return uint32_t(uint8_t(B[P + 1])) << 8 | uint8_t(B[P]);
}
uint32_t LE32(const std::string& B, size_t P) { return LE16(B, P + 2) << 16 | LE16(B, P); }

std::string RealPath(const std::string& P) {
  char* R = realpath(P.c_str(), nullptr);
  if (!R) return {};
  std::string S = R;
  free(R);
  return S;
}

std::string ReadFileCapped(const std::string& Path, size_t Cap, bool& TooBig) {
  TooBig = false;
  std::ifstream F(Path, std::ios::binary);
  if (!F) return {};
  F.seekg(0, std::ios::end);
  std::streamoff Size = F.tellg();
  if (Size < 0) return {};
  if (uint64_t(Size) > Cap) {
    TooBig = true;
    return {};
  }
  F.seekg(0);
  std::string S(size_t(Size), '\0');
  F.read(S.data(), Size);
  S.resize(size_t(F.gcount()));
  return S;
}

}  // namespace

std::string PictureFileName(const std::string& Folder, const std::string& SourceIn) {
  if (Folder.empty()) return {};
  std::string Source = TrimAscii(SourceIn);
  if (Source.empty()) return {};
  // A scheme is letters before ":" (two or more, so that "C:" stays a drive); anything but
  // file: (http:, data:, ftp:, "//host/...") is never fetched.
  size_t Colon = Source.find(':');
  if (Colon != std::string::npos && Colon > 1) {
    bool Letters = true;
    for (size_t K = 0; K < Colon; ++K)
      if (!std::isalpha(static_cast<unsigned char>(Source[K])) && Source[K] != '+' &&
          Source[K] != '-' && Source[K] != '.')
        Letters = false;
    if (Letters && LowerAscii(Source.substr(0, Colon)) != "file") return {};
  }
  if (Source.compare(0, 2, "//") == 0) return {};
  std::string Path = UrlToFilePath(Source);
  if (size_t Q = Path.find_first_of("?#"); Q != std::string::npos) Path.resize(Q);
  if (Path.empty()) return {};
  if (Path[0] != '/') Path = Folder + Path;
  std::string Full = RealPath(Path), Base = RealPath(Folder);
  if (Full.empty() || Base.empty()) return {};
  if (Base.back() != '/') Base += '/';
  if (Full.compare(0, Base.size(), Base) != 0) return {};  // outside the document's folder
  return Full;
}

bool PictureHeaderSize(const std::string& B, int64_t& W, int64_t& H) {
  W = H = 0;
  const size_t N = B.size();
  if (N >= 24 && B.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    W = BE32(B, 16);
    H = BE32(B, 20);
    return true;
  }
  if (N >= 10 && (B.compare(0, 6, "GIF87a") == 0 || B.compare(0, 6, "GIF89a") == 0)) {
    W = LE16(B, 6);
    H = LE16(B, 8);
    return true;
  }
  if (N >= 26 && B[0] == 'B' && B[1] == 'M') {
    uint32_t HeaderSize = LE32(B, 14);
    if (HeaderSize == 12) {
      W = LE16(B, 18);
      H = LE16(B, 20);
    } else {
      W = int32_t(LE32(B, 18));
      H = int32_t(LE32(B, 22));
    }
    W = std::llabs(W);
    H = std::llabs(H);
    return true;
  }
  if (N >= 4 && uint8_t(B[0]) == 0xFF && uint8_t(B[1]) == 0xD8) {
    size_t P = 2;
    while (P + 4 <= N) {
      if (uint8_t(B[P]) != 0xFF) return false;
      uint8_t M = uint8_t(B[P + 1]);
      if (M == 0xFF) {
        ++P;
        continue;
      }
      if (M == 0xD8 || M == 0x01 || (M >= 0xD0 && M <= 0xD7)) {
        P += 2;
        continue;
      }
      uint32_t L = BE16(B, P + 2);
      if (L < 2) return false;
      bool Sof = M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC;
      if (Sof) {
        if (P + 9 > N) return false;
        H = BE16(B, P + 5);
        W = BE16(B, P + 7);
        return true;
      }
      P += 2 + L;
    }
    return false;
  }
  if (N >= 8 && (B.compare(0, 4, "II*\0", 4) == 0 || B.compare(0, 4, "MM\0*", 4) == 0)) {
    bool LE = B[0] == 'I';
    auto U16 = [&](size_t P) { return LE ? LE16(B, P) : BE16(B, P); };
    auto U32 = [&](size_t P) { return LE ? LE32(B, P) : BE32(B, P); };
    size_t Ifd = U32(4);
    if (Ifd + 2 > N) return false;
    uint32_t Count = U16(Ifd);
    for (uint32_t K = 0; K < Count; ++K) {
      size_t E = Ifd + 2 + size_t(K) * 12;
      if (E + 12 > N) return false;
      uint32_t Tag = U16(E), Type = U16(E + 2);
      uint32_t V = Type == 3 ? U16(E + 8) : U32(E + 8);
      if (Tag == 256) W = V;
      if (Tag == 257) H = V;
    }
    return W > 0 && H > 0;
  }
  return false;
}

// ---- TGifAnimation ----

namespace {

// A strip of TGif (24-bit colour and its mask) as a picture to paint: pf32bit with
// premultiplied alpha where the mask is transparent, pf24bit without a mask.
std::unique_ptr<TBitmap> PaintableStrip(std::unique_ptr<TBitmap> Strip, const TBitmap* Mask) {
  if (!Mask) return Strip;
  auto B = std::make_unique<TBitmap>(Strip->GetWidth(), Strip->GetHeight(), pf32bit);
  for (int Y = 0; Y < B->GetHeight(); ++Y) {
    const uint8_t* C = Strip->ScanLine(Y);
    const uint8_t* M = Mask->ScanLine(Y);
    uint8_t* To = B->ScanLine(Y);
    for (int X = 0; X < B->GetWidth(); ++X) {
      const bool Clear = M[X * 3] != 0;
      for (int K = 0; K < 3; ++K) To[X * 4 + K] = Clear ? 0 : C[X * 3 + K];
      To[X * 4 + 3] = Clear ? 0 : 255;
    }
  }
  return B;
}

bool IsGifBytes(const std::string& B) {
  return B.size() >= 6 && (B[0] == 'G' || B[0] == 'g') && (B[1] == 'I' || B[1] == 'i') &&
         (B[2] == 'F' || B[2] == 'f');
}

}  // namespace

std::unique_ptr<TGifAnimation> TGifAnimation::FromGif(const TGif& Gif, int64_t MaxPixels) {
  const int64_t N = Gif.ImageCount(), W = Gif.Width(), H = Gif.Height();
  if (N < 2 || W <= 0 || H <= 0 || W * N > INT32_MAX / 4 ||
      W * H * N > std::min<int64_t>(MaxPixels, MaxStripPixels))
    return nullptr;
  std::unique_ptr<TBitmap> Mask, Strip;
  try {
    Strip = Gif.GetStripBitmap(Mask);
  } catch (const EInvalidGraphic&) {
    return nullptr;  // too large a strip
  }
  auto A = std::make_unique<TGifAnimation>();
  A->FWidth = int32_t(W);
  A->FHeight = int32_t(H);
  A->FTransparent = Mask != nullptr;
  const int Loops = Gif.LoopCount();
  A->FNumIterations = Loops < 0 ? 1 : Loops == 0 ? 0 : Loops + 1;
  for (int32_t K = 0; K < int32_t(N); ++K) {
    TFrame F;
    // A delay of 0 or 1 hundredths (or none) lasts 30 ms.
    F.Delay = std::max(30, Gif.ImageDelay(K) * 10);
    F.Disposal = TDisposalType(Gif.ImageDisposal(K) & 3);
    A->FFrames.push_back(F);
  }
  A->FStrip = PaintableStrip(std::move(Strip), Mask.get());
  return A;
}

std::unique_ptr<TGifAnimation> TGifAnimation::FromBytes(const std::string& Bytes, int64_t MaxPixels) {
  TGif Gif;
  try {
    Gif.LoadFromBytes(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  } catch (const EInvalidGraphic&) {
    return nullptr;
  }
  return FromGif(Gif, MaxPixels);
}

void TGifAnimation::SetAnimate(bool Value, int64_t NowMs) {
  if (Value == FAnimate) return;
  FAnimate = Value;
  if (Value && NumFrames() > 1) {
    FCurrentInterval = std::max(FrameAt(FCurrentFrame).Delay, 1);
    FLastTime = NowMs;
    FStarted = true;
  }
}

void TGifAnimation::SetCurrentFrame(int32_t Value) {
  if (Value == FCurrentFrame) return;
  FWasDisposal = FrameAt(FCurrentFrame).Disposal;
  if (Value > NumFrames())
    FCurrentFrame = 1;
  else if (Value < 1)
    FCurrentFrame = NumFrames();
  else
    FCurrentFrame = Value;
  if (NumFrames() > 1) FWasDisposal = dtToBackground;
}

bool TGifAnimation::CheckTime(int64_t NowMs) {
  if (!FAnimate) return false;
  if (!FStarted) {
    FStarted = true;
    FLastTime = NowMs;
    FCurrentInterval = std::max(FrameAt(FCurrentFrame).Delay, 1);
    return false;
  }
  if (NowMs - FLastTime < FCurrentInterval) return false;
  FLastTime = NowMs;
  if (FCurrentFrame == NumFrames()) {
    if (FNumIterations > 0 && FCurrentIteration >= FNumIterations) {
      FAnimate = false;  // stops on the last frame
      return false;
    }
    ++FCurrentIteration;
  }
  FWasDisposal = FrameAt(FCurrentFrame).Disposal;
  FCurrentFrame = FCurrentFrame >= NumFrames() ? 1 : FCurrentFrame + 1;
  FCurrentInterval = std::max(FrameAt(FCurrentFrame).Delay, 1);
  return true;
}

void TGifAnimation::Draw(TCanvas& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) {
  FStretchedRect = TRect{X, Y, X + W, Y + H};
  NoteShown(Canvas, FStretchedRect);
  DrawFrame(Canvas, X, Y, W, H);
}

void TGifAnimation::NoteShown(TCanvas& Canvas, const TRect& Place) {
  if (!FTracking || Place.Right <= Place.Left || Place.Bottom <= Place.Top) return;
  const TPoint A = Canvas.LPtoDP(TPoint{Place.Left, Place.Top}), B = Canvas.LPtoDP(TPoint{Place.Right, Place.Bottom});
  const TRect D{std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X), std::max(A.Y, B.Y)};
  const TRect R{D.Left + FTrackOffset.X, D.Top + FTrackOffset.Y, D.Right + FTrackOffset.X,
                D.Bottom + FTrackOffset.Y};
  const bool Meets = D.Left < FTrackVisible.Right && FTrackVisible.Left < D.Right &&
                     D.Top < FTrackVisible.Bottom && FTrackVisible.Top < D.Bottom;
  if (Meets && FShown.size() < MaxShown && std::find(FShown.begin(), FShown.end(), R) == FShown.end()) FShown.push_back(R);
}

void TGifAnimation::DrawFrame(TCanvas& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) const {
  if (NumFrames() == 0 || W <= 0 || H <= 0) return;
  const int32_t SX = (FCurrentFrame - 1) * FWidth;
  if (FTransparent)
    Canvas.AlphaBlend(X, Y, W, H, *FStrip, SX, 0, FWidth, FHeight, 255, AC_SRC_ALPHA);
  else
    Canvas.StretchBlt(X, Y, W, H, FStrip.get(), SX, 0, FWidth, FHeight, cmSrcCopy);
}

bool TStringBitmapList::CheckTime(int64_t NowMs, std::vector<TRect>* Changed) {
  bool Any = false;
  for (auto& [Name, P] : FItems)
    if (P && P->Gif && P->Gif->CheckTime(NowMs)) {
      Any = true;
      if (Changed) Changed->insert(Changed->end(), P->Gif->Shown().begin(), P->Gif->Shown().end());
    }
  return Any;
}

void TStringBitmapList::TrackShown(bool On, bool Clear, TPoint Offset, TRect Visible) {
  FTracking = On;
  FTrackOffset = Offset;
  FTrackVisible = Visible;
  for (auto& [Name, P] : FItems)
    if (P && P->Gif) {
      P->Gif->SetTracking(On, Offset, Visible);
      if (Clear) P->Gif->ClearShown();
    }
}

bool TStringBitmapList::AnimationShown() const {
  for (const auto& [Name, P] : FItems)
    if (P && P->Gif && P->Gif->Animate() && P->Gif->NumFrames() > 1 && !P->Gif->Shown().empty()) return true;
  return false;
}

std::unique_ptr<TCachedPicture> DecodePicture(const std::string& Bytes, int64_t MaxPixels) {
  int64_t W = 0, H = 0;
  if (PictureHeaderSize(Bytes, W, H) && (W <= 0 || H <= 0 || W * H > MaxPixels)) return nullptr;
  auto P = std::make_unique<TCachedPicture>();
  if (IsGifBytes(Bytes)) {
    // GIFs go through the engine's own decoder: the first frame is the picture, and a
    // picture of several frames animates when its strip fits the budget. A damaged GIF
    // gives no picture; its "TGif: ..." text is kept as the last GIF error.
    TGif Gif;
    try {
      Gif.LoadFromBytes(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
      if (int64_t(Gif.Width()) * Gif.Height() > MaxPixels) return nullptr;
      std::unique_ptr<TBitmap> Mask;
      std::unique_ptr<TBitmap> Cell = Gif.GetStripBitmap(Mask, 1);
      P->Alpha = Mask != nullptr;
      P->Bitmap = PaintableStrip(std::move(Cell), Mask.get());
    } catch (const EInvalidGraphic&) {
      return nullptr;
    }
    P->Gif = TGifAnimation::FromGif(Gif, MaxPixels - int64_t(Gif.Width()) * Gif.Height());
    return P;
  }
  P->Bitmap = std::make_unique<TBitmap>();
  try {
    TMemoryStream S(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
    LoadPictureToBitmap(S, *P->Bitmap);
  } catch (...) {
    return nullptr;  // damaged or of no raster format
  }
  TBitmap& B = *P->Bitmap;
  if (B.GetWidth() <= 0 || B.GetHeight() <= 0 || int64_t(B.GetWidth()) * B.GetHeight() > MaxPixels)
    return nullptr;
  if (DetectImageFileFormat(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()) ==
      iffJPEG) {
    // Kept only when the bytes show what the bitmap shows, at the bitmap's size.
    codecs::TJPEGInfo Info;
    if (codecs::JPEGPassesWhole(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(),
                                Info) &&
        Info.Width == B.GetWidth() && Info.Height == B.GetHeight())
      P->JPEG = Bytes;
  }
  if (B.GetPixelFormat() == pf32bit) {
    // Straight alpha to premultiplied, which blending wants; opaque pictures drop alpha.
    bool AnyAlpha = false;
    for (int Y = 0; Y < B.GetHeight() && !AnyAlpha; ++Y) {
      const uint8_t* Row = B.ScanLine(Y);
      for (int X = 0; X < B.GetWidth(); ++X)
        if (Row[X * 4 + 3] != 255) {
          AnyAlpha = true;
          break;
        }
    }
    if (AnyAlpha) {
      for (int Y = 0; Y < B.GetHeight(); ++Y) {
        uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < B.GetWidth(); ++X) {
          uint8_t* Px = Row + X * 4;
          for (int C = 0; C < 3; ++C) Px[C] = uint8_t((Px[C] * Px[3] + 127) / 255);
        }
      }
      P->Alpha = true;
    } else {
      B.SetPixelFormat(pf24bit);
    }
  } else if (B.GetPixelFormat() != pf24bit) {
    B.SetPixelFormat(pf24bit);
  }
  return P;
}

std::string TStringBitmapList::HostKey(const std::string& Source) {
  return "\x01" + UpperAscii(TrimAscii(Source));
}

std::shared_ptr<const TCachedPicture> TStringBitmapList::Decode(const std::string& Bytes) {
  if (Bytes.empty()) return nullptr;
  int64_t Budget = std::min(MaxPicturePixels, MaxCachedPixels - FPixels);
  std::unique_ptr<TCachedPicture> P = DecodePicture(Bytes, Budget);
  if (!P) return nullptr;
  FPixels += int64_t(P->Bitmap->GetWidth()) * P->Bitmap->GetHeight();
  if (P->Gif) {
    FPixels += int64_t(P->Gif->Strip().GetWidth()) * P->Gif->Strip().GetHeight();
    // A picture first met while the view is being drawn notes its places too.
    P->Gif->SetTracking(FTracking, FTrackOffset, FTrackVisible);
  }
  return std::shared_ptr<const TCachedPicture>(std::move(P));
}

std::shared_ptr<const TCachedPicture> TStringBitmapList::GetPicture(const std::string& Folder,
                                                                    const std::string& Source) {
  if (OnGetImage && !TrimAscii(Source).empty()) {
    const std::string Key = HostKey(Source);
    if (auto It = FItems.find(Key); It != FItems.end()) return It->second;
    if (FWaiting.count(Key)) return nullptr;
    std::string Bytes;
    switch (OnGetImage(Source, Bytes)) {
      case irDelay:
        FWaiting.insert(Key);
        return nullptr;
      case irBytes: {
        if (Bytes.size() > MaxFileBytes) Bytes.clear();
        auto P = Decode(Bytes);
        FItems[Key] = P;
        return P;
      }
      case irFile:
        break;
    }
  }
  std::string Name = PictureFileName(Folder, Source);
  if (Name.empty()) return nullptr;
  if (auto It = FItems.find(Name); It != FItems.end()) return It->second;
  bool TooBig = false;
  std::string Bytes = ReadFileCapped(Name, MaxFileBytes, TooBig);
  auto Result = Decode(Bytes);
  FItems[Name] = Result;
  return Result;
}

bool TStringBitmapList::InsertImage(const std::string& Source, const std::string& Bytes) {
  const std::string Key = HostKey(Source);
  if (!FWaiting.erase(Key)) return false;
  FItems[Key] = Bytes.size() <= MaxFileBytes ? Decode(Bytes) : nullptr;
  return true;
}

// ---- TImageObj ----

TImageObj::TImageObj(const TAttributeList& L) {
  bool HSpaceGiven = false;
  int32_t HSpace = 0;
  for (const TAttribute& A : L.Items) {
    switch (A.Which) {
      case SrcSy:
        Source = TrimAscii(A.Utf8());
        break;
      case AltSy: {
        std::u16string S = A.Text();
        while (!S.empty() && (S.back() == '\r' || S.back() == '\n')) S.pop_back();
        Alt = S;
        ImageTitle = WideToUtf8(S);
        break;
      }
      case AlignSy: {
        std::string S = UpperAscii(TrimAscii(A.Utf8()));
        if (S == "TOP")
          ObjAlign = ATop;
        else if (S == "MIDDLE" || S == "ABSMIDDLE")
          ObjAlign = AMiddle;
        else if (S == "LEFT")
          ObjAlign = ALeft;
        else if (S == "RIGHT")
          ObjAlign = ARight;
        break;
      }
      case BorderSy:
        NoBorder = A.Value == 0;
        BorderSize = std::clamp(A.Value, 0, 10);
        break;
      case WidthSy:
      case HeightSy: {
        bool Pc = A.Name.find('%') != std::string::npos;
        int32_t V = A.Value;
        if (Pc && (V < 0 || V > 100)) break;
        if (V < 0) break;
        if (A.Which == WidthSy) {
          SpecWidth = V;
          PercentWidth = Pc;
        } else {
          SpecHeight = V;
          PercentHeight = Pc;
        }
        break;
      }
      case IsMapSy:
        IsMap = true;
        break;
      case UseMapSy: {
        UseMap = true;
        std::string S = UpperAscii(TrimAscii(A.Utf8()));
        if (S.size() > 1 && S[0] == '#') S.erase(0, 1);
        MapName = S;
        break;
      }
      case HSpaceSy:
        HSpaceGiven = true;
        HSpace = std::min(40, std::abs(A.Value));
        break;
      case VSpaceSy:
        VSpaceT = std::min(40, std::abs(A.Value));
        break;
      case TitleSy:
        ImageTitle = A.Utf8();
        break;
      default:
        break;
    }
  }
  // Sizes far beyond any page would only overflow the arithmetic of layout.
  SpecWidth = std::min(SpecWidth, 100000);
  SpecHeight = std::min(SpecHeight, 100000);
  if (!HSpaceGiven) HSpace = Floating() ? 3 : 0;
  HSpaceL = HSpaceR = HSpace;
  VSpaceB = VSpaceT;
}

void TImageObj::ProcessProperties(const TProperties& Prop) {
  AlignmentType VA = Prop.GetVertAlign();
  if (VA == ATop || VA == AMiddle || VA == ABaseline || VA == ABottom) ObjAlign = VA;
  AlignmentType F;
  if (Prop.GetFloat(F) && (F == ALeft || F == ARight)) {
    ObjAlign = F;
    if (HSpaceR == 0) HSpaceL = HSpaceR = 3;
  }
  if (ImageTitle.empty()) ImageTitle = Prop.PropTitle;
  TVMarginArray V;
  Prop.GetVMarginArray(V);
  TMarginArray M{};
  int AutoCount = 0;
  ConvertBoxArray(V, 200, 200, Prop.EmSize, Prop.ExSize, AutoCount, M);
  auto Set = [](int32_t X) { return X != UnsetInt && X != AutoMargin && X != AutoVertMargin; };
  // Whether the style gave the value itself (inherited entries hold the unset number).
  auto Given = [&](PropIndices P) {
    const TPropValue& X = V[MA(P)];
    const int32_t* I = std::get_if<int32_t>(&X);
    return IsSet(X) && !(I && *I == UnsetInt);
  };
  if (Given(MarginLeft) && Set(M[MA(MarginLeft)])) HSpaceL = std::clamp(M[MA(MarginLeft)], 0, 1000);
  if (Given(MarginRight) && Set(M[MA(MarginRight)]))
    HSpaceR = std::clamp(M[MA(MarginRight)], 0, 1000);
  if (Given(MarginTop) && Set(M[MA(MarginTop)])) VSpaceT = std::clamp(M[MA(MarginTop)], 0, 1000);
  if (Given(MarginBottom) && Set(M[MA(MarginBottom)]))
    VSpaceB = std::clamp(M[MA(MarginBottom)], 0, 1000);
  if (Given(Width)) {
    const std::string* S = AsString(V[MA(Width)]);
    if (S && LowerAscii(*S) == "auto") {
      SpecWidth = -1;
      PercentWidth = false;
    } else if (S && S->find('%') != std::string::npos) {
      PercentWidth = true;
      SpecWidth = std::clamp(std::atoi(S->c_str()), 0, 100);
    } else if (Set(M[MA(Width)]) && M[MA(Width)] >= 0) {
      PercentWidth = false;
      SpecWidth = std::min(M[MA(Width)], 100000);
    }
  }
  if (Given(Height)) {
    const std::string* S = AsString(V[MA(Height)]);
    if (S && LowerAscii(*S) == "auto") {
      SpecHeight = -1;
      PercentHeight = false;
    } else if (S && S->find('%') != std::string::npos) {
      PercentHeight = true;
      SpecHeight = std::clamp(std::atoi(S->c_str()), 0, 100);
    } else if (Set(M[MA(Height)]) && M[MA(Height)] >= 0) {
      PercentHeight = false;
      SpecHeight = std::min(M[MA(Height)], 100000);
    }
  }
  if (Prop.GetBorderStyle() != bssNone) {
    HSpaceL += std::max(0, M[MA(BorderLeftWidth)]);
    HSpaceR += std::max(0, M[MA(BorderRightWidth)]);
    VSpaceT += std::max(0, M[MA(BorderTopWidth)]);
    VSpaceB += std::max(0, M[MA(BorderBottomWidth)]);
    NoBorder = true;
    BorderSize = 0;
  }
}

namespace {
int32_t MulDivRound(int64_t A, int64_t B, int64_t C) {
  if (C == 0) return -1;
  int64_t N = A * B;
  int64_t R = N >= 0 ? (N + C / 2) / C : (N - C / 2) / C;
  return int32_t(std::clamp<int64_t>(R, -100000, 100000));
}

std::shared_ptr<const TMyFont> AltFont() {
  ThtFontInfo FI;
  FI.iName = "Arial";
  FI.iSize = 8;
  FI.iColor = clBlack;
  return TMyFont::Make(FI);
}
}  // namespace

void TImageObj::DrawLogic(TSectionList& SL, int32_t AvailableWidth, int32_t AvailableHeight,
                          bool InLink) {
  if (Control) {
    Control->Measure(ObjWidth, ObjHeight);
    ImageWidth = ObjWidth;
    ImageHeight = ObjHeight;
    ImageKnown = true;
    return;
  }
  if (!Loaded) {
    Loaded = true;
    if (SL.ShowImages && !Source.empty() && SL.ImageCache)
      Picture = SL.ImageCache->GetPicture(SL.BaseFolder, Source);
  }
  const bool Placeholder = !Picture;
  const int32_t W = Placeholder ? 16 : Picture->Bitmap->GetWidth();
  const int32_t H = Placeholder ? 16 : Picture->Bitmap->GetHeight();
  AvailableWidth = std::max(AvailableWidth, 0);
  AvailableHeight = std::max(AvailableHeight, 0);
  if (!ImageKnown || PercentWidth || PercentHeight) {
    if (PercentWidth) {
      ObjWidth = MulDivRound(AvailableWidth - 2 * BorderSize, SpecWidth, 100);
      if (SpecHeight < 0)
        ObjHeight = MulDivRound(ObjWidth, H, W);
      else if (PercentHeight)
        ObjHeight = MulDivRound(AvailableHeight - 2 * BorderSize, SpecHeight, 100);
      else
        ObjHeight = SpecHeight;
    } else if (PercentHeight) {
      ObjHeight = MulDivRound(AvailableHeight - 2 * BorderSize, SpecHeight, 100);
      ObjWidth = SpecWidth < 0 ? MulDivRound(ObjHeight, W, H) : SpecWidth;
    } else if (SpecWidth >= 0 && SpecHeight >= 0) {
      ObjWidth = SpecWidth;
      ObjHeight = SpecHeight;
      ImageKnown = true;
    } else {
      if (SpecHeight >= 0) {
        ObjHeight = SpecHeight;
        ObjWidth = MulDivRound(SpecHeight, W, H);
      } else if (SpecWidth >= 0) {
        ObjWidth = SpecWidth;
        ObjHeight = MulDivRound(SpecWidth, H, W);
      } else {
        ObjWidth = W;
        ObjHeight = H;
      }
      ImageKnown = !Placeholder;
    }
    ObjWidth = std::max(ObjWidth, 0);
    ObjHeight = std::max(ObjHeight, 0);
  }
  if (Placeholder) {
    if (SpecWidth >= 0 || SpecHeight >= 0) {
      AltWidth = ObjWidth;
      AltHeight = ObjHeight;
    } else if (!Alt.empty()) {
      auto F = AltFont();
      int32_t TW = F->TextWidth(Alt.data(), int32_t(Alt.size()));
      AltWidth = std::min(TW + 26, 100000);
      AltHeight = std::max(24, F->tmHeight + 8);
    } else {
      AltWidth = std::max(ObjWidth, 24);
      AltHeight = std::max(ObjHeight, 24);
    }
    ImageWidth = AltWidth;
    ImageHeight = AltHeight;
  } else {
    ImageWidth = ObjWidth;
    ImageHeight = ObjHeight;
  }
  if (InLink && !NoBorder) BorderSize = std::max(BorderSize, 1);
  if (BorderSize > 0) {
    ImageWidth += 2 * BorderSize;
    ImageHeight += 2 * BorderSize;
  }
}

void DrawMissingImageBox(TCanvas& Canvas, const TRect& Box, const std::u16string& Alt,
                         TColor TextColor) {
  if (Box.Right <= Box.Left || Box.Bottom <= Box.Top) return;
  // The sunken frame: dark above and left, light below and right.
  Canvas.FillColorRect(TRect{Box.Left, Box.Top, Box.Right, Box.Top + 1}, clGray);
  Canvas.FillColorRect(TRect{Box.Left, Box.Top, Box.Left + 1, Box.Bottom}, clGray);
  Canvas.FillColorRect(TRect{Box.Left, Box.Bottom - 1, Box.Right, Box.Bottom}, clSilver);
  Canvas.FillColorRect(TRect{Box.Right - 1, Box.Top, Box.Right, Box.Bottom}, clSilver);
  if (Box.Width() > 23 && Box.Height() > 23) {
    // A small picture sign with a red cross, inset by 4.
    int32_t L = Box.Left + 4, T = Box.Top + 4;
    Canvas.FillColorRect(TRect{L, T, L + 16, T + 16}, clSilver);
    Canvas.FillColorRect(TRect{L + 1, T + 1, L + 15, T + 15}, clWhite);
    for (int32_t K = 3; K < 13; ++K) {
      Canvas.FillColorRect(TRect{L + K, T + K, L + K + 1, T + K + 1}, clRed);
      Canvas.FillColorRect(TRect{L + 15 - K, T + K, L + 16 - K, T + K + 1}, clRed);
    }
  }
  if (Alt.empty() || Box.Width() <= 26) return;
  auto F = AltFont();
  F->AssignToCanvas(Canvas);
  Canvas.Font().SetColor(TextColor == NoColor ? clBlack : TextColor);
  Canvas.SetBkMode(TRANSPARENT);
  Canvas.SetTextAlign(TA_BASELINE);
  Canvas.SaveDC();
  Canvas.IntersectClipRect(Box.Left + 24, Box.Top + 1, Box.Right - 2, Box.Bottom - 1);
  // Word-wrapped into the room right of the sign.
  int32_t Room = Box.Right - 2 - (Box.Left + 24);
  int32_t Y = Box.Top + 4 + F->tmHeight - F->tmDescent;
  size_t I = 0;
  while (I < Alt.size() && Y - F->tmHeight < Box.Bottom) {
    int32_t Ext = 0;
    int32_t Fit = F->FitCharacters(Alt.data() + I, int32_t(Alt.size() - I), Room, Ext);
    size_t N = size_t(std::max(Fit, 1));
    if (I + N < Alt.size()) {
      size_t Sp = Alt.rfind(u' ', I + N);
      if (Sp != std::u16string::npos && Sp > I) N = Sp - I + 1;
    }
    std::u16string Line = Alt.substr(I, N);
    while (!Line.empty() && Line.back() == u' ') Line.pop_back();
    Canvas.TextOut(Box.Left + 24, Y, Line);
    I += N;
    Y += F->tmHeight;
  }
  Canvas.RestoreDC(-1);
}

void TImageObj::DoDraw(TCanvas& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, bool Animated) const {
  if (!Picture || W <= 0 || H <= 0) return;
  if (Animated && Picture->Gif) {
    Picture->Gif->Draw(Canvas, X, Y, W, H);
    return;
  }
  TBitmap& B = *Picture->Bitmap;
  // A page being recorded carries a JPEG whole rather than its decoded pixels.
  if (!Picture->Alpha && !Picture->JPEG.empty())
    if (auto* Recorder = dynamic_cast<TMetafileCanvas*>(&Canvas)) {
      Recorder->StretchDrawCompressed(TRect{X, Y, X + W, Y + H},
                                      reinterpret_cast<const uint8_t*>(Picture->JPEG.data()),
                                      Picture->JPEG.size(), B.GetWidth(), B.GetHeight(),
                                      4 /* BI_JPEG */);
      return;
    }
  if (Picture->Alpha)
    Canvas.AlphaBlend(X, Y, W, H, B, 0, 0, B.GetWidth(), B.GetHeight(), 255, AC_SRC_ALPHA);
  else
    Canvas.StretchDraw(TRect{X, Y, X + W, Y + H}, B);
}

void TImageObj::Draw(TCanvas& Canvas, int32_t X, int32_t TopY, TColor TextColor, bool Animated) {
  if (Control) {
    Control->Paint(Canvas, TRect{X, TopY, X + ImageWidth, TopY + ImageHeight});
    return;
  }
  int32_t L = X + BorderSize, T = TopY + BorderSize;
  if (Picture) {
    DoDraw(Canvas, L, T, ObjWidth, ObjHeight, Animated);
  } else {
    DrawMissingImageBox(Canvas, TRect{L, T, L + AltWidth, T + AltHeight}, Alt, TextColor);
  }
  if (BorderSize > 0) {
    TColor C = TextColor == NoColor ? clBlack : TextColor;
    int32_t R = X + ImageWidth, B = TopY + ImageHeight;
    Canvas.FillColorRect(TRect{X, TopY, R, TopY + BorderSize}, C);
    Canvas.FillColorRect(TRect{X, B - BorderSize, R, B}, C);
    Canvas.FillColorRect(TRect{X, TopY, X + BorderSize, B}, C);
    Canvas.FillColorRect(TRect{R - BorderSize, TopY, R, B}, C);
  }
}

// ---- form controls ----

namespace {
std::shared_ptr<const TMyFont> ControlFont() {
  ThtFontInfo FI;
  FI.iName = "Arial";
  FI.iSize = 10;
  FI.iColor = clBlack;
  return TMyFont::Make(FI);
}

int32_t Width16(const TMyFont& F, const std::u16string& S) {
  return F.TextWidth(S.data(), int32_t(std::min<size_t>(S.size(), 1000)));
}

void Sunken(TCanvas& C, const TRect& R, TColor Fill) {
  C.FillColorRect(R, Fill);
  C.FillColorRect(TRect{R.Left, R.Top, R.Right, R.Top + 1}, clGray);
  C.FillColorRect(TRect{R.Left, R.Top, R.Left + 1, R.Bottom}, clGray);
  C.FillColorRect(TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom}, clSilver);
  C.FillColorRect(TRect{R.Right - 1, R.Top, R.Right, R.Bottom}, clSilver);
}

void Raised(TCanvas& C, const TRect& R) {
  C.FillColorRect(R, TColor(0xE0E0E0));
  C.FillColorRect(TRect{R.Left, R.Top, R.Right, R.Top + 1}, clWhite);
  C.FillColorRect(TRect{R.Left, R.Top, R.Left + 1, R.Bottom}, clWhite);
  C.FillColorRect(TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom}, clGray);
  C.FillColorRect(TRect{R.Right - 1, R.Top, R.Right, R.Bottom}, clGray);
}

void TextIn(TCanvas& C, const TMyFont& F, const TRect& Clip, int32_t X, int32_t Baseline,
            const std::u16string& S) {
  if (S.empty()) return;
  C.SaveDC();
  C.IntersectClipRect(Clip.Left, Clip.Top, Clip.Right, Clip.Bottom);
  F.AssignToCanvas(C);
  C.SetBkMode(TRANSPARENT);
  C.SetTextAlign(TA_BASELINE);
  C.TextOut(X, Baseline, S.substr(0, 1000));
  C.RestoreDC(-1);
}
}  // namespace

void TFormControl::Measure(int32_t& W, int32_t& H) const {
  auto F = ControlFont();
  const int32_t LineH = F->tmHeight;
  const int32_t Ave = std::max(F->tmAveCharWidth, 1);
  switch (Kind) {
    case fcHidden:
      W = H = 0;
      break;
    case fcCheckBox:
    case fcRadio:
      W = H = 13;
      break;
    case fcButton:
      W = Width16(*F, Value) + 16;
      H = LineH + 10;
      break;
    case fcSelect:
    case fcListBox: {
      int32_t Widest = 0;
      for (const std::u16string& S : Items) Widest = std::max(Widest, Width16(*F, S));
      W = std::max(Widest, 20) + 28;
      H = Kind == fcListBox ? std::clamp(Rows, 1, 50) * LineH + 4 : LineH + 8;
      break;
    }
    case fcTextArea:
      W = std::clamp(Cols, 1, 500) * Ave + 22;
      H = std::clamp(Rows, 1, 200) * LineH + 6;
      break;
    default:
      W = std::clamp(Size, 1, 500) * Ave + 23;
      H = LineH + 8;
  }
}

void TFormControl::Paint(TCanvas& C, const TRect& R) const {
  if (Kind == fcHidden || R.Width() <= 0 || R.Height() <= 0) return;
  auto F = ControlFont();
  const int32_t Base = R.Top + (R.Height() + F->tmHeight) / 2 - F->tmDescent;
  switch (Kind) {
    case fcCheckBox:
      Sunken(C, R, clWhite);
      if (Checked) {
        // A tick: down for three pixels, then up for five.
        for (int32_t K = 0; K < 3; ++K)
          C.FillColorRect(TRect{R.Left + 3 + K, R.Top + 5 + K, R.Left + 4 + K, R.Top + 8 + K},
                          clBlack);
        for (int32_t K = 0; K < 5; ++K)
          C.FillColorRect(TRect{R.Left + 5 + K, R.Top + 7 - K, R.Left + 6 + K, R.Top + 10 - K},
                          clBlack);
      }
      break;
    case fcRadio:
      C.SaveDC();
      C.Pen().SetColor(clGray);
      C.Pen().SetStyle(psSolid);
      C.Brush().SetStyle(bsSolid);
      C.Brush().SetColor(clWhite);
      C.Ellipse(R.Left, R.Top, R.Right, R.Bottom);
      if (Checked) {
        C.Pen().SetColor(clBlack);
        C.Brush().SetColor(clBlack);
        C.Ellipse(R.Left + 4, R.Top + 4, R.Right - 4, R.Bottom - 4);
      }
      C.RestoreDC(-1);
      break;
    case fcButton:
      Raised(C, R);
      TextIn(C, *F, R, R.Left + (R.Width() - Width16(*F, Value)) / 2, Base, Value);
      break;
    case fcSelect: {
      Sunken(C, R, clWhite);
      TRect Arrow{R.Right - 18, R.Top + 2, R.Right - 2, R.Bottom - 2};
      Raised(C, Arrow);
      int32_t CX = (Arrow.Left + Arrow.Right) / 2, CY = (Arrow.Top + Arrow.Bottom) / 2 - 1;
      for (int32_t K = 0; K < 4; ++K)
        C.FillColorRect(TRect{CX - 3 + K, CY + K, CX + 4 - K, CY + K + 1}, clBlack);
      if (Selected >= 0 && Selected < int32_t(Items.size()))
        TextIn(C, *F, TRect{R.Left + 2, R.Top, Arrow.Left, R.Bottom}, R.Left + 4, Base,
               Items[size_t(Selected)]);
      break;
    }
    case fcListBox:
    case fcTextArea: {
      Sunken(C, R, clWhite);
      int32_t Y = R.Top + 3 + F->tmHeight - F->tmDescent;
      for (size_t I = 0; I < Items.size() && Y - F->tmHeight < R.Bottom; ++I, Y += F->tmHeight) {
        if (Kind == fcListBox && int32_t(I) == Selected && Checked)
          C.FillColorRect(
              TRect{R.Left + 2, Y - F->tmHeight + F->tmDescent, R.Right - 2, Y + F->tmDescent},
              clSilver);
        TextIn(C, *F, TRect{R.Left + 2, R.Top + 2, R.Right - 2, R.Bottom - 2}, R.Left + 4, Y,
               Items[I]);
      }
      break;
    }
    default: {
      Sunken(C, R, clWhite);
      std::u16string Shown = Kind == fcPassword ? std::u16string(Value.size(), u'*') : Value;
      TextIn(C, *F, TRect{R.Left + 2, R.Top + 2, R.Right - 2, R.Bottom - 2}, R.Left + 4, Base,
             Shown);
    }
  }
}

namespace {

// A background tile along a repeating axis is made at least this long, so that a small or
// thin picture covers an area with a bounded number of tiles.
constexpr int32_t MinTileSpan = 128;
constexpr int64_t MaxTilePixels = 1 << 20;
// Up to this many tiles the picture is tiled as it is (a page's PDF keeps it at its own size).
constexpr int64_t MaxPlainTiles = 4096;
// A background never takes more tiles than this (an area far larger than any page).
constexpr int64_t MaxTiles = 20000;

// The picture repeated KX times across and KY times down, made once and kept with it.
std::shared_ptr<TBitmap> RepeatedTile(const TCachedPicture& Picture, int32_t KX, int32_t KY) {
  std::lock_guard<std::mutex> Lock(Picture.TileLock);
  if (Picture.Tile && Picture.TileKX == KX && Picture.TileKY == KY) return Picture.Tile;
  TBitmap Source;
  Source.Assign(*Picture.Bitmap);
  const TPixelFormat Format = Picture.Alpha ? pf32bit : pf24bit;
  Source.SetPixelFormat(Format);
  const int32_t W = Source.GetWidth(), H = Source.GetHeight();
  const size_t Row = size_t(W) * (Format == pf32bit ? 4 : 3);
  auto Tile = std::make_shared<TBitmap>(W * KX, H * KY, Format);
  for (int32_t Y = 0; Y < H * KY; ++Y) {
    const uint8_t* From = Source.ScanLine(Y % H);
    uint8_t* To = Tile->ScanLine(Y);
    for (int32_t K = 0; K < KX; ++K) std::memcpy(To + size_t(K) * Row, From, Row);
  }
  Picture.Tile = Tile;
  Picture.TileKX = KX;
  Picture.TileKY = KY;
  return Tile;
}

}  // namespace

// The tile laid over a solid colour: premultiplied pixels with their alpha become opaque
// ones, as blending them onto that colour would show them.
static std::unique_ptr<TBitmap> TileOverColour(TBitmap& Tile, TColor Under) {
  const uint32_t C = uint32_t(ColorToRGB(Under));
  const uint32_t UR = C & 0xFF, UG = (C >> 8) & 0xFF, UB = (C >> 16) & 0xFF;
  const int32_t W = Tile.GetWidth(), H = Tile.GetHeight();
  auto Out = std::make_unique<TBitmap>(W, H, pf24bit);
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* S = Tile.ScanLine(Y);
    uint8_t* D = Out->ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, S += 4, D += 3) {
      const uint32_t Clear = 255 - S[3];
      D[0] = uint8_t(std::min<uint32_t>(255, S[0] + (UB * Clear + 127) / 255));
      D[1] = uint8_t(std::min<uint32_t>(255, S[1] + (UG * Clear + 127) / 255));
      D[2] = uint8_t(std::min<uint32_t>(255, S[2] + (UR * Clear + 127) / 255));
    }
  }
  return Out;
}

// The tile with its alpha straight (colours no longer multiplied by it), as a pattern's
// picture carries it: a clear pixel's colour is black. The colours come back as blending
// them by their alpha showed them.
static std::unique_ptr<TBitmap> TileWithStraightAlpha(TBitmap& Tile) {
  const int32_t W = Tile.GetWidth(), H = Tile.GetHeight();
  auto Out = std::make_unique<TBitmap>(W, H, pf32bit);
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* S = Tile.ScanLine(Y);
    uint8_t* D = Out->ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, S += 4, D += 4) {
      const uint32_t A = S[3];
      for (int C = 0; C < 3; ++C)
        D[C] = uint8_t(A == 0 ? 0 : std::min<uint32_t>(255, S[C] * 255u / A));
      D[3] = uint8_t(A);
    }
  }
  return Out;
}

void BuildTiledBackground(TCanvas& Canvas, const TCachedPicture& Picture, const TRect& Area,
                          int32_t OriginX, int32_t OriginY, bool RepeatX, bool RepeatY, bool Animated,
                          std::optional<TColor> Under) {
  const int32_t PW = Picture.Bitmap->GetWidth(), PH = Picture.Bitmap->GetHeight();
  if (PW <= 0 || PH <= 0 || Area.Right <= Area.Left || Area.Bottom <= Area.Top) return;
  // A thin picture, or one so small that the area would take many tiles, is first
  // repeated into a larger tile along the axes it repeats on.
  const int64_t Across = RepeatX ? int64_t(Area.Right - Area.Left) / PW + 1 : 1;
  const int64_t Down = RepeatY ? int64_t(Area.Bottom - Area.Top) / PH + 1 : 1;
  int32_t KX = 1, KY = 1;
  if ((RepeatX && PW == 1) || (RepeatY && PH == 1) || Across * Down > MaxPlainTiles) {
    if (RepeatX && PW < MinTileSpan) KX = (MinTileSpan + PW - 1) / PW;
    if (RepeatY && PH < MinTileSpan) KY = (MinTileSpan + PH - 1) / PH;
    while (int64_t(PW) * KX * PH * KY > MaxTilePixels && (KX > 1 || KY > 1))
      (KX >= KY ? KX : KY) = std::max<int32_t>(1, (KX >= KY ? KX : KY) / 2);
  }
  std::shared_ptr<TBitmap> Repeated = KX > 1 || KY > 1 ? RepeatedTile(Picture, KX, KY) : nullptr;
  TBitmap& B = Repeated ? *Repeated : *Picture.Bitmap;
  const int32_t W = B.GetWidth(), H = B.GetHeight();
  // The first tile at or before the area's corner, in steps of the picture from the origin.
  auto FirstAt = [](int32_t Origin, int32_t Edge, int32_t Step) {
    int64_t D = int64_t(Edge) - Origin;
    int64_t K = D >= 0 ? D / Step : -((-D + Step - 1) / Step);
    return int32_t(Origin + K * Step);
  };
  // Under a clip (a page's, a cell's) only the tiles that reach into it are drawn: a box
  // far larger than the page draws the tiles the page shows, not the box's. (An animated
  // picture notes the whole area it covers, to be painted again at each frame.)
  TRect Shown = Area;
  if (TRegion Clip; !(Animated && Picture.Gif) && Canvas.GetClipRgn(Clip) == 1) {
    const TRect C = Canvas.ClipRect();
    Shown = TRect{std::max(Area.Left, C.Left), std::max(Area.Top, C.Top), std::min(Area.Right, C.Right),
                  std::min(Area.Bottom, C.Bottom)};
    if (Shown.Right <= Shown.Left || Shown.Bottom <= Shown.Top) return;
  }
  int32_t X0 = RepeatX ? FirstAt(OriginX, Shown.Left, W) : OriginX;
  int32_t Y0 = RepeatY ? FirstAt(OriginY, Shown.Top, H) : OriginY;
  int32_t X1 = RepeatX ? Shown.Right : OriginX + 1, Y1 = RepeatY ? Shown.Bottom : OriginY + 1;
  // Along an axis it does not repeat on, the picture takes the one row or column of tiles at
  // its origin: a strip that misses what is shown (a page the box crosses elsewhere) draws
  // nothing, and the tiles are cut to the strip as well as to the area.
  if (!RepeatX) {
    if (int64_t(OriginX) + W <= Shown.Left || OriginX >= Shown.Right) return;
    Shown.Left = std::max(Shown.Left, OriginX);
    Shown.Right = int32_t(std::min<int64_t>(Shown.Right, int64_t(OriginX) + W));
  }
  if (!RepeatY) {
    if (int64_t(OriginY) + H <= Shown.Top || OriginY >= Shown.Bottom) return;
    Shown.Top = std::max(Shown.Top, OriginY);
    Shown.Bottom = int32_t(std::min<int64_t>(Shown.Bottom, int64_t(OriginY) + H));
  }
  // Bounded: a tiny picture over a large area is drawn at most this many times.
  int64_t Tiles = (int64_t(X1 - X0) / W + 1) * (int64_t(Y1 - Y0) / H + 1);
  if (Tiles > MaxTiles) return;
  // An animated picture shows its current frame in every tile; the part of the area the
  // tiles cover is one shown place, painted again when the frame changes. (A repeated
  // tile holds the first frame.)
  TGifAnimation* Gif = Animated && !Repeated && Picture.Gif && Picture.Gif->Width() == W &&
                               Picture.Gif->Height() == H
                           ? Picture.Gif.get()
                           : nullptr;
  if (Gif) {
    const TRect Covered{std::max(Area.Left, X0), std::max(Area.Top, Y0),
                        std::min(Area.Right, RepeatX ? X1 : X0 + W), std::min(Area.Bottom, RepeatY ? Y1 : Y0 + H)};
    Gif->NoteShown(Canvas, Covered);
  }
  // Each tile is drawn as the picture itself, so that a page's writer can keep one copy
  // of it however many tiles there are. The tiles are cut to the part of the area inside
  // the clip in force, named whole: a recording's reader may take the rectangle in place
  // of that clip rather than within it.
  Canvas.SaveDC();
  Canvas.IntersectClipRect(Shown.Left, Shown.Top, Shown.Right, Shown.Bottom);
  // A recorded page gets the tiles as one fill with the picture as its pattern, from the
  // first tile's corner over whole tiles: the page's player then takes the picture once
  // and places its tiles, instead of reading and identifying every tile anew.
  // A picture with transparent parts over a known solid colour is laid over it first (once
  // per page), and its tiles go the same way. Over anything else (the colours and pictures
  // of the boxes around it) the pattern's picture keeps its alpha, straight, and the page's
  // player lays its tiles over what is drawn below, as blending each tile would: one record
  // for the fill instead of one blend record a tile.
  // A picture repeated on one axis goes the same way: the pattern repeats on both, and the
  // clip to the strip keeps its one row or column of tiles, so that a strip across a page is
  // one record of the picture at its own size rather than one blend of a widened tile each
  // tile. A widened tile is never recorded, even where the area shows one.
  if (!Gif && dynamic_cast<TMetafileCanvas*>(&Canvas) && (RepeatX || RepeatY) && (Tiles > 1 || Repeated)) {
    const int64_t NX = (int64_t(X1) - X0 + W - 1) / W, NY = (int64_t(Y1) - Y0 + H - 1) / H;
    // The fill's whole tiles are whole tiles of the picture too, so the recording carries the
    // picture at its own size where it has the depth of the repeated tile: the page's player
    // makes its block of tiles once for the document, and each page's record stays small (a
    // background drawn on thousands of pages would otherwise copy the larger tile into each).
    TBitmap& P = Repeated && Picture.Bitmap->GetPixelFormat() == B.GetPixelFormat() ? *Picture.Bitmap : B;
    std::shared_ptr<TBitmap> Over;
    if (Picture.Alpha) {
      // The picture at its own size makes its pattern once for all the pages that draw it.
      const bool Own = &P == Picture.Bitmap.get();
      std::unique_lock<std::mutex> Lock(Picture.TileLock, std::defer_lock);
      if (Own) {
        Lock.lock();
        if (!Under) Over = Picture.Pattern;
        else if (Picture.PatternUnder == *Under) Over = Picture.PatternOver;
      }
      if (!Over) {
        TBitmap Copy;
        if (P.GetPixelFormat() != pf32bit) {
          Copy.Assign(P);
          Copy.SetPixelFormat(pf32bit);
        }
        TBitmap& Premultiplied = P.GetPixelFormat() == pf32bit ? P : Copy;
        Over = Under ? TileOverColour(Premultiplied, *Under) : TileWithStraightAlpha(Premultiplied);
        if (Own && !Under) Picture.Pattern = Over;
        if (Own && Under) {
          Picture.PatternOver = Over;
          Picture.PatternUnder = *Under;
        }
      }
    }
    Canvas.SetBrushOrgEx(X0, Y0);
    Canvas.Brush().SetBitmap(Over ? Over.get() : &P);
    Canvas.BitBlt(X0, Y0, int32_t(NX * W), int32_t(NY * H), nullptr, 0, 0, cmPatCopy);
    Canvas.Brush().SetBitmap(nullptr);
    Canvas.RestoreDC(-1);
    return;
  }
  for (int32_t Y = Y0; Y < Y1; Y += H)
    for (int32_t X = X0; X < X1; X += W) {
      if (Gif)
        Gif->DrawFrame(Canvas, X, Y, W, H);
      else if (Picture.Alpha)
        Canvas.AlphaBlend(X, Y, W, H, B, 0, 0, W, H, 255, AC_SRC_ALPHA);
      else
        Canvas.Draw(X, Y, B);
    }
  Canvas.RestoreDC(-1);
}

}  // namespace vellumo::html

namespace vellumo::html {

void TFormControl::SubmissionLines(std::vector<std::u16string>& Lines) const {
  auto OptionValue = [&](size_t I) { return I < OptionValues.size() ? OptionValues[I] : Items[I]; };
  switch (Kind) {
    case fcEdit:
    case fcPassword:
      Lines.push_back(Name + u"=" + Value);
      break;
    case fcCheckBox:
    case fcRadio:
      // Without a VALUE a ticked box or chosen radio button says "on".
      if (Checked) Lines.push_back(Name + u"=" + (Value.empty() ? u"on" : Value));
      break;
    case fcSelect:
      if (Selected >= 0 && size_t(Selected) < Items.size()) Lines.push_back(Name + u"=" + OptionValue(size_t(Selected)));
      break;
    case fcListBox:
      for (size_t I = 0; I < Items.size(); ++I)
        if (Multiple ? I < Picked.size() && Picked[I] : int32_t(I) == Selected)
          Lines.push_back(Name + u"=" + OptionValue(I));
      break;
    case fcTextArea: {
      const std::vector<std::u16string>& Shown = Wrap == wrHard && !Displayed.empty() ? Displayed : Items;
      std::u16string T;
      for (size_t I = 0; I < Shown.size(); ++I) T += (I ? u"\r\n" : u"") + Shown[I];
      Lines.push_back(Name + u"=" + T);
      break;
    }
    case fcHidden:
      Lines.push_back(Name + u"=" + Value);
      break;
    case fcButton:
      break;  // only the button that submits adds its line
  }
}

}  // namespace vellumo::html
