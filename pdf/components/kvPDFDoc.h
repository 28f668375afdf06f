// The document component a program uses: the base layer with the smaller
// operations of the extended layer (blank pages and page stitching). Text
// output, signatures, form-field and annotation wrappers, text extraction,
// rendering, page images and the font list join it as their layers land.
#pragma once

#include <memory>

#include "pdf/components/kvCstPDFDoc.h"

namespace vellumo {

class TkvExPDFDocument : public TkvCustomPDFDocument {
 public:
  using TkvCustomPDFDocument::TkvCustomPDFDocument;

  // A new page of PageWidth x PageHeight (in MeasurementUnit) that becomes
  // page APageNumber (1 .. page count + 1); on a component without a
  // document, the page of a new empty document.
  void InsertBlankPageAt(int32_t APageNumber, double PageWidth, double PageHeight);
  // Draws page AStitchFromPageNo over page AStitchToPageNo.
  void Stitch(int32_t AStitchToPageNo, int32_t AStitchFromPageNo);
  // Widens page AStitchToPageNo and puts page AStitchFromPageNo beside it.
  void StitchSideBySide(int32_t AStitchToPageNo, int32_t AStitchFromPageNo);
};

class TkvPDFDocument : public TkvExPDFDocument {
 public:
  using TkvExPDFDocument::TkvExPDFDocument;
};

}  // namespace vellumo
