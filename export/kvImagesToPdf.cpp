#include "export/kvImagesToPdf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "export/kvPDFEngine.h"
#include "platform/codecs/CodecCore.h"
#include "platform/codecs/PictureLayout.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/TIFFImage.h"
#include "platform/metafile/Metafile.h"

namespace vellumo::kvexport {

namespace {

std::vector<uint8_t> ReadFile(const std::string& Name) {
  std::ifstream F(Name, std::ios::binary | std::ios::ate);
  if (!F) throw EImagesToPdfError("Cannot open the file " + Name);
  const std::streamoff Size = F.tellg();
  if (Size < 0) throw EImagesToPdfError("Cannot read the file " + Name);
  std::vector<uint8_t> Data(static_cast<size_t>(Size));
  F.seekg(0);
  if (!F.read(reinterpret_cast<char*>(Data.data()), Size))
    throw EImagesToPdfError("Cannot read the file " + Name);
  return Data;
}

std::string FileNameOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The page of a picture of W x H stored pixels, in engine pixels (96 per inch): the
// physical size from the picture's resolution, turned upright.
struct TPictureSize {
  double Width, Height;
};
TPictureSize PageOf(int32_t W, int32_t H, const codecs::TPictureLayout& L) {
  const double XDPI = L.HasResolution() ? L.XDPI : EngineScreenDPI;
  const double YDPI = L.HasResolution() ? L.YDPI : EngineScreenDPI;
  TPictureSize S{W * EngineScreenDPI / XDPI, H * EngineScreenDPI / YDPI};
  if (L.SidesSwapped()) std::swap(S.Width, S.Height);
  return S;
}

std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& Data) {
  auto S = std::make_unique<TMemoryStream>();
  S->WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  S->SetPosition(0);
  return S;
}

// One run of the conversion: the engine, the settings and what has been said so far.
class TImagesToPdfRun {
 public:
  TImagesToPdfRun(TkvPDFEngine& Engine, const TkvImagesToPdfSettings& Settings)
      : FEngine(Engine), FSettings(Settings) {
    // Compressed data pass through only where the picture keeps its colours.
    FKeepDepth = Settings.PixelFormat == pfDevice || Settings.PixelFormat == pf24bit ||
                 Settings.PixelFormat == pf32bit;
  }

  // Adds the pages of one picture file. Raises for a picture of which nothing can be
  // written; every check that can fail runs before a page of it is begun, so a failed
  // picture leaves no page behind.
  void AddPicture(const std::string& Name);

  bool Started() const { return FStarted; }
  TkvImagesToPdfResult Result;

 private:
  void StartPage(const TPictureSize& Size, int Orientation);
  void Note(TkvImagesToPdfNote Kind, const std::string& Text) {
    if (Kind == inWarning) ++Result.Warnings;
    if (FSettings.OnNote) FSettings.OnNote(Kind, Text);
  }
  void AddJPEG(const std::string& Name, std::vector<uint8_t>& Data);
  void AddTIFF(const std::string& Name, const std::vector<uint8_t>& Data);
  void AddMetafile(const std::vector<uint8_t>& Data);
  void AddBitmap(std::unique_ptr<TBitmap> B, const codecs::TPictureLayout& L);

  TkvPDFEngine& FEngine;
  const TkvImagesToPdfSettings& FSettings;
  bool FKeepDepth = true;
  bool FStarted = false;
  bool FToldPassThrough = false;
};

void TImagesToPdfRun::StartPage(const TPictureSize& Size, int Orientation) {
  FEngine.InputXRes = FEngine.InputYRes = EngineScreenDPI;
  FEngine.SetPageSize(std::max(1.0, Size.Width), std::max(1.0, Size.Height));
  FEngine.ImageSettings.Orientation = Orientation;
  if (!FStarted) {
    FEngine.BeginDoc();
    FStarted = true;
  } else {
    FEngine.NewPage();
  }
  ++Result.Pages;
}

void TImagesToPdfRun::AddPicture(const std::string& Name) {
  std::vector<uint8_t> Data = ReadFile(Name);
  TImageFileFormat Format = DetectImageFileFormat(Data.data(), Data.size());
  const codecs::TPictureLayout Layout = codecs::ReadPictureLayout(Data.data(), Data.size());
  // A JPEG picture whose colours are reduced is decoded like any other picture.
  if (Format == iffJPEG && !FKeepDepth) Format = iffBMP;
  switch (Format) {
    case iffJPEG:
      AddJPEG(Name, Data);
      return;
    case iffTIFF:
      AddTIFF(Name, Data);
      return;
    case iffEMF:
    case iffWMF:
      AddMetafile(Data);
      return;
    case iffUnknown:
      throw EImagesToPdfError("The file " + Name + " is not a picture");
    case iffPNG:
      if (FKeepDepth && FSettings.OutputImageFormat == ifBMP) {
        TkvPNGInfo Png = ReadPNGInfo(Data.data(), Data.size());
        // Rows the PDF takes as they are (no decoding, no compressing), once their data
        // are known to be whole; a PNG that fails the check is decoded, which names the
        // fault.
        if (Png.Ok && PNGImageDataComplete(Png)) {
          TkvGraphicPtr G = TkvGraphic::FromPNG(std::move(Data));
          const TPictureSize Size = PageOf(G->Width(), G->Height(), Layout);
          StartPage(Size, Layout.Orientation);
          FEngine.DrawImage(TkvRect{0, 0, Size.Width, Size.Height}, G);
          return;
        }
      }
      [[fallthrough]];
    default: {
      auto B = std::make_unique<TBitmap>();
      LoadPictureToBitmap(*StreamOf(Data), *B);
      AddBitmap(std::move(B), Layout);
      return;
    }
  }
}

void TImagesToPdfRun::AddBitmap(std::unique_ptr<TBitmap> B, const codecs::TPictureLayout& L) {
  const TPictureSize Size = PageOf(B->GetWidth(), B->GetHeight(), L);
  StartPage(Size, L.Orientation);
  FEngine.DrawImage(TkvRect{0, 0, Size.Width, Size.Height}, TkvGraphic::AdoptBitmap(std::move(B)));
}

void TImagesToPdfRun::AddJPEG(const std::string& Name, std::vector<uint8_t>& Data) {
  TkvJPEGInfo J = ReadJPEGInfo(Data.data(), Data.size());
  if (!J.Ok) throw EImagesToPdfError("The file " + Name + " is not a readable JPEG picture");
  // The data go into the file as they are, so they are read through once first: a file
  // cut short or a header promising more than the data hold is refused here, not left
  // for every reader of the PDF to stumble on.
  codecs::CheckJPEG(Data.data(), Data.size());
  const codecs::TPictureLayout L = codecs::ReadPictureLayout(Data.data(), Data.size());
  const TPictureSize Size = PageOf(J.Width, J.Height, L);
  if (!FToldPassThrough) {
    FToldPassThrough = true;
    Note(inNote, "The JPEG data of " + FileNameOf(Name) +
                     " are stored as they are, without encoding them again: the quality "
                     "setting does not change JPEG pictures.");
  }
  StartPage(Size, L.Orientation);
  FEngine.DrawJPEGDirect(TkvRect{0, 0, Size.Width, Size.Height}, J.Width, J.Height,
                         std::move(Data));
}

void TImagesToPdfRun::AddTIFF(const std::string& Name, const std::vector<uint8_t>& Data) {
  TTIFFImage T;
  T.LoadFromStream(*StreamOf(Data));
  const int Count = T.GetPageCount();
  int Written = 0;
  std::string FirstError;
  for (int P = 0; P < Count; ++P) {
    auto B = std::make_unique<TBitmap>();
    try {
      T.PageToBitmap(P, *B);
    } catch (const Exception& E) {
      if (FirstError.empty()) FirstError = E.what();
      continue;
    }
    AddBitmap(std::move(B), codecs::UsableResolution(T.GetPageXDPI(P), T.GetPageYDPI(P)));
    ++Written;
  }
  if (Written == 0)
    throw EImagesToPdfError("The file " + Name + " cannot be converted: " + FirstError);
  if (Written < Count || T.GetTruncated()) {
    std::string Text = "The file " + Name + " is damaged: ";
    Text += Written == 1 ? "1 page was written" : std::to_string(Written) + " pages were written";
    if (Written < Count)
      Text += " of its " + std::to_string(Count) + " (" + FirstError + ")";
    else
      Text += "; the rest of the file cannot be read";
    Note(inWarning, Text + ".");
  }
}

void TImagesToPdfRun::AddMetafile(const std::vector<uint8_t>& Data) {
  TMetafile M;
  M.LoadFromBytes(Data.data(), Data.size());
  TEmfHeader H = M.Header();
  // The records address the reference device; its resolution maps them to the
  // picture's own size.
  double MmX = H.Micrometers.cx > 0 ? H.Micrometers.cx / 1000.0 : H.Millimeters.cx;
  double MmY = H.Micrometers.cy > 0 ? H.Micrometers.cy / 1000.0 : H.Millimeters.cy;
  int32_t ResX =
      MmX > 0 && H.Device.cx > 0 ? static_cast<int32_t>(std::lround(H.Device.cx * 25.4 / MmX)) : 96;
  int32_t ResY =
      MmY > 0 && H.Device.cy > 0 ? static_cast<int32_t>(std::lround(H.Device.cy * 25.4 / MmY)) : 96;
  if (ResX <= 0 || ResX > 100000) ResX = 96;
  if (ResY <= 0 || ResY > 100000) ResY = 96;
  StartPage(TPictureSize{double(M.GetWidth()), double(M.GetHeight())}, 1);
  FEngine.InputXRes = ResX;
  FEngine.InputYRes = ResY;
  // The frame's corner (device pixels of the reference device) goes to the page's corner.
  double FX = H.Frame.Left / 2540.0 * ResX, FY = H.Frame.Top / 2540.0 * ResY;
  FEngine.PlayMetafile(-FX, -FY, M);
}

}  // namespace

TkvImagesToPdfResult ConvertImagesToPdf(const std::vector<std::string>& InputFiles,
                                        const std::string& OutputFile,
                                        const TkvImagesToPdfSettings& Settings) {
  if (InputFiles.empty()) throw EImagesToPdfError("No pictures to convert");
  TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(muPixels);
  Engine.Preferences.ProcessAfterEachPage = true;
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ShowSetupDialog = false;
  Engine.ImageSettings.OutputImageFormat = Settings.OutputImageFormat;
  Engine.ImageSettings.JPEGQuality = Settings.JPEGQuality;
  Engine.ImageSettings.Stretch = true;
  Engine.ImageSettings.ImagePixelFormat = Settings.PixelFormat;
  Engine.ViewerPreferences.PageLayout =
      static_cast<TkvPageLayout>(std::clamp<int32_t>(Settings.PageLayout, 0, 3));
  Engine.ViewerPreferences.PageMode = Settings.Slideshow ? pmFullScreen : pmUseNone;
  if (Settings.Slideshow)
    Engine.ViewerPreferences.PresentationMode.Duration =
        std::max<int32_t>(1, Settings.SlideDuration);
  Engine.DocInfo.Title = Settings.Title;
  Engine.DocInfo.Author = Settings.Author;
  Engine.DocInfo.Subject = Settings.Subject;
  Engine.DocInfo.Keywords = Settings.Keywords;
  Engine.DocInfo.Creator = Settings.Creator;
  std::string Base = OutputFile;
  if (Base.size() > 4 && (Base.compare(Base.size() - 4, 4, ".pdf") == 0 ||
                          Base.compare(Base.size() - 4, 4, ".PDF") == 0))
    Base.resize(Base.size() - 4);
  // The engine writes FileName + ".pdf"; another extension is kept by renaming at the end.
  std::string Written = Base + ".pdf";
  Engine.FileName = Base;
  TImagesToPdfRun Run(Engine, Settings);
  try {
    for (const std::string& Name : InputFiles) {
      try {
        try {
          Run.AddPicture(Name);
        } catch (const EImagesToPdfError&) {
          throw;
        } catch (const Exception& E) {
          throw EImagesToPdfError("The file " + Name + " cannot be converted: " + E.what());
        }
      } catch (const EImagesToPdfError& E) {
        // With someone to tell, one picture that cannot be read leaves the others be.
        if (!Settings.OnNote) throw;
        ++Run.Result.Errors;
        Settings.OnNote(inError, E.what());
      }
    }
    if (!Run.Started()) throw EImagesToPdfError("None of the pictures could be converted");
    Engine.EndDoc();
  } catch (const EImagesToPdfError&) {
    if (Run.Started()) std::remove(Written.c_str());
    throw;
  } catch (const Exception& E) {
    if (Run.Started()) std::remove(Written.c_str());
    throw EImagesToPdfError(std::string("The PDF file cannot be written: ") + E.what());
  }
  if (Written != OutputFile && std::rename(Written.c_str(), OutputFile.c_str()) != 0) {
    std::remove(Written.c_str());
    throw EImagesToPdfError("The PDF file " + OutputFile + " cannot be written");
  }
  return Run.Result;
}

}  // namespace vellumo::kvexport
