// TkvmPDFDocument: PDF as a framework document. As an output it collects the pages of any
// other document as enhanced metafiles (Assign, each call appends) and writes them as a
// new PDF through the export engine (Save): one page per assigned page, each as large as
// its source page, in range order.
//
// Reading a PDF as a framework document needs the framework's PDF reading engine, which
// is not part of this library yet: loading raises EPDFProcessor with a clear message.
#pragma once

#include <map>
#include <memory>

#include "convert/core/framework/kvmClasses.h"
#include "platform/metafile/Metafile.h"

namespace vellumo::kvconv {

class TkvmPDFDocument;

// A page over a metafile recorded at 96 pixels per inch.
class TkvmPDFPage : public TkvBasePage {
 public:
  TkvmPDFPage(TkvmPDFDocument* AOwner, std::unique_ptr<TMetafile> AMetafile, double AHeightPt,
              double AWidthPt);
  // In the owner's measurement unit.
  TkvPageSize GetPageSize() override;
  void Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t AxDPI, int32_t AyDPI,
            int32_t ARotation) override;
  const TMetafile& Metafile() const { return *FMetafile; }
  double HeightPt() const { return FHeight; }
  double WidthPt() const { return FWidth; }

 private:
  TkvmPDFDocument* FDocument;
  std::unique_ptr<TMetafile> FMetafile;
  double FHeight, FWidth;  // points
};

class TkvmPDFDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvDocumentType GetDocumentType() const override { return dtFixed; }

  TkvPage* GetPage(int32_t Index) override;
  int32_t GetPageCount() override { return static_cast<int32_t>(FPages.size()); }
  void LoadFromFile(const std::string& FileName, const std::string& Password) override;
  void LoadFromStream(TStream* Stream, const std::string& Password, bool FreeStream) override;
  // Appends the pages of SourceDocument named by PageRange, each drawn once into a metafile.
  void Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) override;
  // Writes the pages through the export engine to the output RequestOutput obtains.
  // A document without pages raises ExNothingToSave and writes nothing.
  bool Save() override;

 private:
  std::map<int32_t, std::unique_ptr<TkvmPDFPage>> FPages;
};

// The rotation a /Rotate value stands for: modulo 360 (-90 is 270); a value that is not a
// multiple of 90 counts as 0.
int32_t NormalizePageRotation(int32_t Rotate);
// Width and height of a page of WidthPt x HeightPt points turned by /Rotate.
TkvPageSize RotatedPageSize(double WidthPt, double HeightPt, int32_t Rotate);

}  // namespace vellumo::kvconv
