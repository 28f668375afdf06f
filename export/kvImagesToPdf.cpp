#include "export/kvImagesToPdf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "export/kvPDFEngine.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/TIFFImage.h"
#include "platform/metafile/Metafile.h"

namespace vellumo::kvexport {

namespace {

std::vector<uint8_t> ReadFile(const std::string& Name) {
  std::ifstream F(Name, std::ios::binary);
  if (!F) throw EImagesToPdfError("Cannot open the file " + Name);
  std::vector<uint8_t> Data((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  if (F.bad()) throw EImagesToPdfError("Cannot read the file " + Name);
  return Data;
}

}  // namespace

void ConvertImagesToPdf(const std::vector<std::string>& InputFiles, const std::string& OutputFile,
                        const TkvImagesToPdfSettings& Settings) {
  if (InputFiles.empty()) throw EImagesToPdfError("No pictures to convert");
  TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(muPixels);
  Engine.Preferences.ProcessAfterEachPage = true;
  Engine.Preferences.OpenAfterCreate = false;
  Engine.ImageSettings.OutputImageFormat = Settings.OutputImageFormat;
  Engine.ImageSettings.JPEGQuality = Settings.JPEGQuality;
  Engine.ImageSettings.Stretch = true;
  Engine.ImageSettings.ImagePixelFormat = Settings.PixelFormat;
  Engine.ViewerPreferences.PageLayout =
      static_cast<TkvPageLayout>(std::clamp<int32_t>(Settings.PageLayout, 0, 3));
  Engine.ViewerPreferences.PageMode = Settings.Slideshow ? pmFullScreen : pmUseNone;
  if (Settings.Slideshow)
    Engine.ViewerPreferences.PresentationMode.Duration = std::max<int32_t>(1, Settings.SlideDuration);
  // Compressed data pass through only where the picture keeps its colours.
  const bool KeepDepth = Settings.PixelFormat == pfDevice || Settings.PixelFormat == pf24bit ||
                         Settings.PixelFormat == pf32bit;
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
  bool Started = false;
  auto StartPage = [&](double W, double H) {
    Engine.SetPageSize(std::max(1.0, W), std::max(1.0, H));
    if (!Started) {
      Engine.BeginDoc();
      Started = true;
    } else {
      Engine.NewPage();
    }
  };
  try {
    for (const std::string& Name : InputFiles) {
      std::vector<uint8_t> Data = ReadFile(Name);
      TImageFileFormat Format = DetectImageFileFormat(Data.data(), Data.size());
      // A JPEG picture whose colours are reduced is decoded like any other picture.
      if (Format == iffJPEG && !KeepDepth) Format = iffBMP;
      try {
        switch (Format) {
          case iffJPEG: {
            TkvJPEGInfo J = ReadJPEGInfo(Data.data(), Data.size());
            if (!J.Ok)
              throw EImagesToPdfError("The file " + Name + " is not a readable JPEG picture");
            Engine.InputXRes = Engine.InputYRes = EngineScreenDPI;
            StartPage(J.Width, J.Height);
            Engine.DrawJPEGDirect(TkvRect{0, 0, double(J.Width), double(J.Height)}, J.Width,
                                  J.Height, Data);
            break;
          }
          case iffTIFF: {
            TTIFFImage T;
            TMemoryStream S;
            S.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
            S.SetPosition(0);
            T.LoadFromStream(S);
            for (int P = 0; P < T.GetPageCount(); ++P) {
              auto B = std::make_unique<TBitmap>();
              T.PageToBitmap(P, *B);
              Engine.InputXRes = Engine.InputYRes = EngineScreenDPI;
              StartPage(B->GetWidth(), B->GetHeight());
              Engine.DrawImage(0, 0, TkvGraphic::AdoptBitmap(std::move(B)));
            }
            break;
          }
          case iffEMF:
          case iffWMF: {
            TMetafile M;
            M.LoadFromBytes(Data.data(), Data.size());
            TEmfHeader H = M.Header();
            // The records address the reference device; its resolution maps them to the
            // picture's own size.
            double MmX = H.Micrometers.cx > 0 ? H.Micrometers.cx / 1000.0 : H.Millimeters.cx;
            double MmY = H.Micrometers.cy > 0 ? H.Micrometers.cy / 1000.0 : H.Millimeters.cy;
            int32_t ResX = MmX > 0 && H.Device.cx > 0
                               ? static_cast<int32_t>(std::lround(H.Device.cx * 25.4 / MmX))
                               : 96;
            int32_t ResY = MmY > 0 && H.Device.cy > 0
                               ? static_cast<int32_t>(std::lround(H.Device.cy * 25.4 / MmY))
                               : 96;
            if (ResX <= 0 || ResX > 100000) ResX = 96;
            if (ResY <= 0 || ResY > 100000) ResY = 96;
            Engine.InputXRes = EngineScreenDPI;
            Engine.InputYRes = EngineScreenDPI;
            StartPage(M.GetWidth(), M.GetHeight());
            Engine.InputXRes = ResX;
            Engine.InputYRes = ResY;
            // The frame's corner (device pixels of the reference device) goes to the page's corner.
            double FX = H.Frame.Left / 2540.0 * ResX, FY = H.Frame.Top / 2540.0 * ResY;
            Engine.PlayMetafile(-FX, -FY, M);
            break;
          }
          case iffUnknown:
            throw EImagesToPdfError("The file " + Name + " is not a picture");
          case iffPNG:
            if (KeepDepth && Settings.OutputImageFormat == ifBMP && ReadPNGInfo(Data.data(), Data.size()).Ok) {
              // Rows the PDF takes as they are: no decoding, no compressing.
              TkvGraphicPtr G = TkvGraphic::FromPNG(std::move(Data));
              Engine.InputXRes = Engine.InputYRes = EngineScreenDPI;
              StartPage(G->Width(), G->Height());
              Engine.DrawImage(0, 0, G);
              break;
            }
            [[fallthrough]];
          default: {
            TMemoryStream S;
            S.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
            S.SetPosition(0);
            auto B = std::make_unique<TBitmap>();
            LoadPictureToBitmap(S, *B);
            Engine.InputXRes = Engine.InputYRes = EngineScreenDPI;
            StartPage(B->GetWidth(), B->GetHeight());
            Engine.DrawImage(0, 0, TkvGraphic::AdoptBitmap(std::move(B)));
            break;
          }
        }
      } catch (const EImagesToPdfError&) {
        throw;
      } catch (const Exception& E) {
        throw EImagesToPdfError("The file " + Name + " cannot be converted: " + E.what());
      }
    }
    Engine.EndDoc();
  } catch (const EImagesToPdfError&) {
    if (Started) std::remove(Written.c_str());
    throw;
  } catch (const Exception& E) {
    if (Started) std::remove(Written.c_str());
    throw EImagesToPdfError(std::string("The PDF file cannot be written: ") + E.what());
  }
  if (Written != OutputFile && std::rename(Written.c_str(), OutputFile.c_str()) != 0) {
    std::remove(Written.c_str());
    throw EImagesToPdfError("The PDF file " + OutputFile + " cannot be written");
  }
}

}  // namespace vellumo::kvexport
