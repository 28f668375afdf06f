// The annotation side of TkvPDPage: the list the page keeps, and the drawing
// of one annotation's normal appearance into a device, which the page's
// render walks use and the form layer may use for its widgets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "pdf/page/annots/PDAnnot.h"

namespace vellumo {

class TkvPDExportDevice;
class TkvPDFileAttachmentAnnot;
class TkvPDState;

// What a page keeps of its annotations (TkvPDPage::FAnnotData).
struct TkvPDPageAnnots {
  // /Annots order; kinds point into Owned, form fields to the form layer.
  std::vector<TkvPDAnnot*> List;
  std::vector<std::unique_ptr<TkvPDAnnot>> Owned;
  // Object numbers of the dictionaries in List (duplicates are listed once).
  std::unordered_set<uint32_t> Numbers;
  std::vector<TkvPDFileAttachmentAnnot*> Attachments;
};

// Draws the normal appearance of the annotation dictionary Annot (appearance
// state AState, or its /AS when empty) placed in its /Rect, over the page
// state State: SaveState, the placement (UpdateCTM), the opacity of /CA,
// DrawFormXObject, RestoreState. False (no device call) when it has no
// usable appearance or rectangle.
bool kvDrawAnnotAppearance(TkvPDExportDevice* Dev, TkvPDState* State, TkvPDDocIntf* Doc,
                           TkvPDBaseObject* Annot, const std::string& AState = "");

}  // namespace vellumo
