// TkvPDContents: a page's /Contents (one stream or an array of them) and the
// page display that runs it through a device; kvRunFormXObject runs a form
// XObject through a device for devices that draw forms.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/objects/PDElement.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/page/content/PDContentStream.h"

namespace vellumo {

class TkvPDExportDevice;
class TkvPDState;
class TkvPDRect;
class TkvPDForm;
class TkvPDResourceObjects;
class TkvPDStream;
class TkvPDDocument;
class TkvPDBaseDoc;
class TkvPDDictionary;
class TkvPDContentStream;

class TkvPDContents : public TkvPDElement {
 public:
  TkvPDContents(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement, TkvPDBaseObject* ABase)
      : TkvPDElement(ABase, AParentDoc, AParentElement) {}
  ~TkvPDContents() override;
  // The array's length, or 1 for a single stream or a missing value.
  int32_t GetStreamCount() const;
  // The interpreter over element Index (made on first use, owned here); nullptr
  // past the end or for an element that is no stream.
  TkvPDContentStream* GetStream(int32_t Index);
  // Puts the stream object of Stream into /Contents of PageDict: into the
  // array at 0 (AtFirst), at its end, or at AtIndex (not -1); a single stream
  // becomes a new array object of ADoc (the next free object number) that
  // holds both, the new stream first when AtFirst or AtIndex is given.
  void AddStream(TkvPDBaseDoc* ADoc, TkvPDDictionary* PageDict, TkvPDContentStream* Stream,
                 bool AtFirst, int32_t AtIndex);
  // StartPage, crop-box clip, SaveState, the content, RestoreState, the
  // annotations (when the parent element is a page: all that print, with
  // RenderAnnots, else the signature fields), EndPage (also after an
  // exception). Arrays are read as one stream with a space between the parts.
  void Display(TkvPDExportDevice* ExportDev, double hDPI, double vDPI, int32_t PageNum,
               int32_t Rotate, const TkvPDRect* Box, const TkvPDRect* CropBox,
               TkvPDResourceObjects* Resources, bool RenderAnnots = true);

 private:
  std::vector<std::unique_ptr<TkvPDStream>> FCSObjList;
  std::vector<std::unique_ptr<TkvPDContentStream>> FContentStrmList;
};

// Shows page PageNum (1-based) of ADoc on the device at the given resolution,
// with the page's own rotation added to Rotate, and its annotations after the
// content (RenderAnnots; otherwise only its signature fields). The shown box is
// the media box (UseMediaBox) or the crop box (else the media box); Crop clips
// the drawing to it. False when the page does not exist or the device refused it
// (CheckPageSlice).
bool kvDisplayPage(TkvPDDocument& ADoc, int32_t PageNum, TkvPDExportDevice* Dev, double hDPI,
                   double vDPI, int32_t Rotate = 0, bool RenderAnnots = true,
                   bool UseMediaBox = false, bool Crop = true);

// Runs Form's content through Dev with State: SaveState, the form matrix
// (UpdateCTM), the clip to its BBox, the content with the form's resources,
// RestoreState. Forms nest at most to the interpreter's limit.
void kvRunFormXObject(TkvPDExportDevice* Dev, TkvPDState* State, TkvPDForm* Form,
                      TkvPDDocIntf* Doc);

}  // namespace vellumo
