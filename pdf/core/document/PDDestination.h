// TkvPDDestination: a view of a page (which page, how it is fitted and at
// what position), wrapping a destination array or made empty and filled by
// the caller for the outline and action writers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDElement.h"

namespace vellumo {

class TkvPDPageTree;
class TkvPDPage;
class TkvPDDictionary;
class TkvPDObjectStore;

enum class TkvPageDisplayOptions : uint8_t {
  None,
  FitZoom,               // /XYZ left top zoom
  FitAll,                // /Fit
  FitHeight,             // /FitH top
  FitWidth,              // /FitV left
  FitRect,               // /FitR left bottom right top
  FitBoundingBox,        // /FitB
  FitBoundingBoxHeight,  // /FitBH top
  FitBoundingBoxWidth    // /FitBV left
};

// The fit name of an option ("" for None); the option of a fit name (None
// when unknown).
const char* kvFitName(TkvPageDisplayOptions Option);
TkvPageDisplayOptions kvFitOption(const std::string& Name);

class TkvPDDestination : public TkvPDElement {
 public:
  // An empty destination: no page, option None, rectangle not set.
  TkvPDDestination() = default;
  // Wraps a destination array; ATree finds the page its element 0 names.
  TkvPDDestination(TkvPDDocIntf* AParentDoc, TkvPDPageTree* ATree, TkvPDElement* AParentElement,
                   TkvPDBaseObject* ABaseObject);
  // A new destination without a dictionary; ARect (may be nullptr) is copied.
  TkvPDDestination(TkvPDPage* APage, TkvPageDisplayOptions AOption, const TkvPDRect* ARect);

  // The target page; read once from element 0 through the page tree.
  TkvPDPage* GetPage();
  void SetPage(TkvPDPage* Value) {
    FPage = Value;
    FPageRead = true;
  }
  // Read from element 1 until a known fit name is found.
  TkvPageDisplayOptions GetDisplayOptions();
  void SetDisplayOptions(TkvPageDisplayOptions Value) { FDisplayOption = Value; }
  // The operands by fit kind (Left, Top, Right = zoom for FitZoom; Left,
  // Bottom, Right, Top for FitRect); read once.
  TkvPDRect& GetRect();
  void SetRectValues(double L, double T, double R, double B) {
    FRect = TkvPDRect(L, T, R, B);
    FIsRectSet = true;
  }
  TkvPDPageTree* GetTree() const { return FTree; }

  // Fills the destination from the array: page, option and operands.
  void ReadArray(const TkvPDArray* A, bool PageIsNumber);

 private:
  TkvPDPageTree* FTree = nullptr;
  TkvPDPage* FPage = nullptr;
  bool FPageRead = false;
  TkvPageDisplayOptions FDisplayOption = TkvPageDisplayOptions::None;
  TkvPDRect FRect;
  bool FIsRectSet = false;
};

// A destination array [page-ref /Kind operands...]. The rectangle is taken
// from ADest as it is (no coordinate conversion); with ConvertHeight > 0 the
// Top and Bottom of a local copy become ConvertHeight - value first (top-down
// page coordinates to PDF ones), so the caller's destination never changes.
// FitRect is written Left Bottom Right Top when BottomFirst, else Left Top
// Right Bottom. PageRef: the page's object number (0 writes null); with
// PageNumber >= 0 an integer page number is written instead. ADoc is the
// document the array goes into: without it a save cannot renumber the page
// reference, which then names whatever object has the old number.
std::unique_ptr<TkvPDArray> kvMakeDestArray(TkvPDDestination& ADest, uint32_t PageRef,
                                            double ConvertHeight, bool BottomFirst,
                                            int32_t PageNumber = -1, TkvPDDocIntf* ADoc = nullptr);

}  // namespace vellumo
