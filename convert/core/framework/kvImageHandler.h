// Image documents: a picture file (JPEG, PNG, BMP, GIF, ICO, CUR) is a one-page document, a
// TIFF has one page per frame (decoded when a page is drawn), a metafile (WMF, EMF) is a
// one-page document. As outputs they render the pages of any document at 96 pixels per
// inch and save one picture file per page.
//
// TkvImageHandler loads and renders; it is registered for ".ico", ".gif" and ".cur" and
// saves by the output name's extension through the platform codecs (an icon or cursor is
// at most 256 pixels a side, so larger pages are scaled down to fit). The subclasses save
// JPEG, PNG, BMP, TIFF (one single-frame file per page) and metafiles.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "platform/codecs/TIFFImage.h"
#include "platform/metafile/Metafile.h"

namespace vellumo::kvconv {

class TkvImageHandler;

class TkvImagePage : public TkvBasePage {
 public:
  // A page over a picture (owned), or without one (a TIFF frame decoded when drawn).
  TkvImagePage(TkvImageHandler* AOwner, std::unique_ptr<TBitmap> AGraphic, int32_t AHeight,
               int32_t AWidth);
  // Pixels x 0.75 points, in the owner's unit.
  TkvPageSize GetPageSize() override;
  void Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t AxDPI, int32_t AyDPI,
            int32_t ARotation) override;
  // The picture, decoding a TIFF frame on first use.
  TBitmap* Picture();
  int32_t PixelWidth() const { return FWidth; }
  int32_t PixelHeight() const { return FHeight; }
  // The compressed data of a JPEG picture, kept so that it can be written unchanged.
  std::vector<uint8_t> JPEGData;

 protected:
  int32_t FHeight, FWidth;
  TkvImageHandler* FDocument;
  std::unique_ptr<TBitmap> FPicture;
};

class TkvImageHandler : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvDocumentType GetDocumentType() const override { return dtImage; }
  ~TkvImageHandler() override;

  TkvPage* GetPage(int32_t Index) override;
  int32_t GetPageCount() override { return FPageCount; }
  // Raises EImageExceptions "File Not found" / "Unable to open file".
  void LoadFromFile(const std::string& FileName, const std::string& Password) override;
  void LoadFromStream(TStream* Stream, const std::string& Password, bool FreeStream) override;
  // Renders the pages of the range at 96 pixels per inch, appending one page each.
  void Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) override;
  // ICO, GIF or CUR by the output name's extension.
  bool Save() override;

  const TTIFFImage* TIFFImage() const { return FTIFFImage.get(); }

 protected:
  friend class TkvImagePage;
  // Requests the output of page P and writes what Encode puts into a stream there.
  void SavePages(bool AlwaysPerPage,
                 const std::function<void(TkvImagePage& Page, TStream& Out)>& Encode);
  void AddPage(std::unique_ptr<TkvImagePage> Page);

  std::string FInputFilePath;
  std::map<int32_t, std::unique_ptr<TkvImagePage>> FPageCollection;
  int32_t FPageCount = 1;
  std::unique_ptr<TTIFFImage> FTIFFImage;
};

class TkvJPEGHandler : public TkvImageHandler {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  bool Save() override;
};

class TkvPNGHandler : public TkvImageHandler {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  bool Save() override;
};

class TkvBitmapHandler : public TkvImageHandler {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  bool Save() override;
};

class TkvTIFFHandler : public TkvImageHandler {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  // One single-frame TIFF file per page.
  bool Save() override;
};

// A page over a metafile (owned), played when drawn.
class TMetafilePage : public TkvImagePage {
 public:
  TMetafilePage(TkvImageHandler* AOwner, std::unique_ptr<TMetafile> AMetafile);
  void Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t AxDPI, int32_t AyDPI,
            int32_t ARotation) override;
  const TMetafile* Metafile() const { return FMetafile.get(); }

 private:
  std::unique_ptr<TMetafile> FMetafile;
};

class TkvMetaFileHandler : public TkvImageHandler {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  void LoadFromStream(TStream* Stream, const std::string& Password, bool FreeStream) override;
  // Each page as an enhanced metafile of its size.
  bool Save() override;
};

// The picture turned clockwise by Degrees (a multiple of 90; others give nullptr).
std::unique_ptr<TBitmap> RotatedBitmap(TBitmap& Source, int32_t Degrees);

}  // namespace vellumo::kvconv
