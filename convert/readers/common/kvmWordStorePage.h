// A page of a Word-family document class: page AIndex (from 0) of its handler's page store,
// playing the page's recorded picture onto the canvas it is asked to draw on.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "convert/core/layout/kvWordPageStore.h"

namespace vellumo::kvconv {

// Paints page AIndex of the store into (0, 0, AWidth, AHeight) of the canvas: white, then
// the page. Unturned, the page is played as recorded (vectors kept; a caller scales through
// the canvas's transform); turned by ARotation degrees (90 is a quarter turn clockwise; 90,
// 180, 270 and their negatives) it is stretched to fill the rectangle. Any other angle leaves
// the white rectangle only. The resolution arguments of the callers do not change the picture.
void DrawStorePageTurned(const TkvWordPageStore& AStore, int32_t AIndex, TCanvas& ACanvas,
                         int32_t AWidth, int32_t AHeight, int32_t ARotation);

// What a page of a Word-family document gives of its stored page: the model items begun on
// it and what it goes on with from the page before (for copying the page's text).
class IkvWordStoredPage {
 public:
  virtual ~IkvWordStoredPage() = default;
  virtual const TkvStoredPage& StoredPage() const = 0;
};

class TkvmWordStorePage : public TkvBasePage, public IkvWordStoredPage {
 public:
  TkvmWordStorePage(const TkvWordPageStore* AStore, int32_t AIndex)
      : FStore(AStore), FIndex(AIndex) {}
  TkvPageSize GetPageSize() override { return FStore->Page(FIndex).GetPageSize(); }
  // White, then the recorded page (turned by ARotation: filling AWidth x AHeight).
  void Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t, int32_t,
            int32_t ARotation) override {
    DrawStorePageTurned(*FStore, FIndex, ACanvas, AWidth, AHeight, ARotation);
  }
  // The model items that lie on the page.
  const std::vector<TkvDocItem*>& GetPageElements() override {
    return FStore->Page(FIndex).RawElements;
  }
  const TkvStoredPage& StoredPage() const override { return FStore->Page(FIndex); }

 protected:
  const TkvWordPageStore* FStore;  // the document's handler's
  int32_t FIndex;
};

}  // namespace vellumo::kvconv
