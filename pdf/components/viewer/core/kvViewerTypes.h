// Types shared by the PDF viewer's layout, cache, rendering thread and widget.
#pragma once

#include <cstdint>

#include "pdf/components/kvCstPDFDoc.h"

namespace vellumo {

enum TkvStdZoomType : uint8_t { sztActualSize, sztFitPage, sztFitWidth, sztCustom };
enum TkvViewerMode : uint8_t {
  vmHand,
  vmSelect,
  vmSnapshot,
  vmZoom,
  vmHighlight,
  vmNonInteractive
};
enum TkvViewerMouseActivity : uint8_t { vmaButtonDown, vmaButtonUp, vmaMoving, vmaSelecting };
enum TkvFormMouseActivity : uint8_t { fmaClick, fmaEnter, fmaExit };

// A 1-based page number.
using TPageIndex = int32_t;

// Whether the angle turns pages by a quarter (widths and heights exchange).
bool kvIsQuarterTurn(TkvRotationAngle A);

}  // namespace vellumo
