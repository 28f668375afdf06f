// The little the framework's viewer controls share: the zoom object, the viewer
// preferences, the notification codes plug-ins receive, and the mapping
// of a rectangle in PDF points to viewer pixels. No window code.
#pragma once

#include <cstdint>

#include "convert/core/framework/kvClasses.h"
#include "platform/graphics/Canvas.h"

namespace vellumo::kvconv {

// The notifications a viewer queues to each of its plug-ins; the codes are kept so that
// plug-ins can tell them apart as they always did.
enum TkvViewerNotification : int32_t {
  vnBeforePagePaint = 48961,
  vnAfterPagePaint = 48962,
  vnPageBoundsChanged = 48963,
  vnDocumentClosed = 48966,
  vnZoomChanged = 48967,
  vnVerticalScroll = 48968,
  vnPageCreated = 48970,
  vnTabReleased = 48971,
  vnAnnotationsChanged = 48972,
};

// What TkvZoom asks of the viewer it serves.
class IkvDocumentViewer {
 public:
  virtual ~IkvDocumentViewer() = default;
  virtual int32_t GetZoomPercent() = 0;
  virtual void ZoomTo(double Percentage) = 0;
  virtual void ZoomTo(TkvZoomMode ZoomType) = 0;
};

// The zoom a viewer shows: writing Percent or ZoomMode asks the attached viewer to zoom.
class TkvZoom {
 public:
  explicit TkvZoom(IkvDocumentViewer* Viewer = nullptr) : FViewer(Viewer) {}
  int32_t GetPercent();
  // The percentage last stored or read, without asking the viewer.
  int32_t StoredPercent() const { return FPercent; }
  void SetPercent(int32_t Value);
  TkvZoomMode GetZoomMode() const { return FZoomMode; }
  void SetZoomMode(TkvZoomMode Value);
  // Percent is kept with stored settings only for a custom zoom.
  bool IsPercentStored() const { return FZoomMode == zmCustom; }

 private:
  IkvDocumentViewer* FViewer;
  int32_t FPercent = 100;
  TkvZoomMode FZoomMode = zmFitWidth;
};

struct TkvRenderingOptions {
  int32_t DPIX = 96;
  int32_t DPIY = 96;
};

struct TkvViewerPreferences {
  TkvPasswordOptions Password{3, false, true};
  TkvRenderingOptions Rendering;
  TkvViewerOperations AllowedOperations{voFormFilling, voCommenting};
};

// What a viewer's OnDocItemActivity receives; each kind of item adds the item itself.
struct TkvDocItemActivityEventArgs {
  explicit TkvDocItemActivityEventArgs(TkvDocItemActivity A) : Activity(A) {}
  virtual ~TkvDocItemActivityEventArgs() = default;
  TkvDocItemActivity Activity;
};

struct TkvPageChangedEventArgs {
  int32_t PageCount = 0;
  int32_t PageNumber = 0;
};

// A rectangle in PDF points (left, top, right, bottom measured down from the page top) as
// pixels of a viewer showing it at Percent with the given rendering resolutions; the screen
// resolution is the one the points are first turned into. Edges come out ordered.
TRect GetTransferedRect(const TRect& Value, int32_t Percent, int32_t DPIX, int32_t DPIY,
                        int32_t ScreenDPI = 96);
// The same for edges given as reals.
TRect GetTransferedRect(double Left, double Top, double Right, double Bottom, int32_t Percent,
                        int32_t DPIX, int32_t DPIY, int32_t ScreenDPI = 96);

}  // namespace vellumo::kvconv
