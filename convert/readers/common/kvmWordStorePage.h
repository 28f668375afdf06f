// A page of a Word-family document class: page AIndex (from 0) of its handler's page store,
// playing the page's recorded picture onto the canvas it is asked to draw on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "convert/core/layout/kvWordPageStore.h"

namespace vellumo {
class TBitmap;
class TStream;
}  // namespace vellumo

namespace vellumo::kvconv {

// The raster pictures of one document, each decoded once: pages that show the same picture
// bytes draw the one bitmap (a picture repeated on many pages, in a header say, is not
// decoded again for every page). Bounded: once the bitmaps held pass kMaxBytes the cache
// starts over.
class TkvDecodedPictures {
 public:
  TkvDecodedPictures();
  ~TkvDecodedPictures();
  TkvDecodedPictures(const TkvDecodedPictures&) = delete;
  TkvDecodedPictures& operator=(const TkvDecodedPictures&) = delete;
  // The bitmap of the picture file whose bytes are ABytes; nullptr for data that no raster
  // codec reads. A picture with transparent pixels (an alpha channel, or a palette or
  // colour key with transparency) comes as a 32-bit bitmap with premultiplied alpha, ready
  // for AlphaBlend, and sets AHasAlpha; any other is opaque.
  TBitmap* Find(const std::string& ABytes, bool* AHasAlpha = nullptr);
  void Clear();
  static constexpr size_t kMaxBytes = size_t(64) << 20;

 private:
  struct TPicture {
    std::unique_ptr<TBitmap> Bitmap;
    bool HasAlpha = false;
  };
  std::unordered_map<std::string, TPicture> FBitmaps;  // by the file's bytes
  size_t FBytes = 0;  // the pixels and keys held
};

// Paints page AIndex of the store into (0, 0, AWidth, AHeight) of the canvas: white, then
// the page. Unturned, the page is played as recorded (vectors kept; a caller scales through
// the canvas's transform); turned by ARotation degrees (90 is a quarter turn clockwise; 90,
// 180, 270 and their negatives) it is stretched to fill the rectangle. Any other angle leaves
// the white rectangle only. The resolution arguments of the callers do not change the picture.
// Raster pictures are decoded through APictures when given (the document's cache).
void DrawStorePageTurned(const TkvWordPageStore& AStore, int32_t AIndex, TCanvas& ACanvas,
                         int32_t AWidth, int32_t AHeight, int32_t ARotation,
                         TkvDecodedPictures* APictures = nullptr);

// Draws page AIndex of the store, unturned at AWidth x AHeight, straight into the export
// engine's items through ACanvas (white, then the page), as DrawStorePageTurned onto a
// recording canvas played into the engine would. False (nothing drawn) without APictures.
bool DrawStorePageItems(const TkvWordPageStore& AStore, int32_t AIndex, TkvEngineCanvas& ACanvas,
                        int32_t AWidth, int32_t AHeight, TkvDecodedPictures* APictures);

// What a page of a Word-family document gives of its stored page: the model items begun on
// it and what it goes on with from the page before (for copying the page's text).
class IkvWordStoredPage {
 public:
  virtual ~IkvWordStoredPage() = default;
  virtual const TkvStoredPage& StoredPage() const = 0;
};

class TkvmWordStorePage : public TkvBasePage, public IkvWordStoredPage {
 public:
  // APictures: the document's decoded pictures (not owned; nullptr decodes at every draw).
  TkvmWordStorePage(const TkvWordPageStore* AStore, int32_t AIndex,
                    TkvDecodedPictures* APictures = nullptr)
      : FStore(AStore), FIndex(AIndex), FPictures(APictures) {}
  TkvPageSize GetPageSize() override { return FStore->Page(FIndex).GetPageSize(); }
  // White, then the recorded page (turned by ARotation: filling AWidth x AHeight).
  void Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t, int32_t,
            int32_t ARotation) override {
    DrawStorePageTurned(*FStore, FIndex, ACanvas, AWidth, AHeight, ARotation, FPictures);
  }
  bool DrawItems(TkvEngineCanvas& ACanvas, int32_t AWidth, int32_t AHeight) override {
    return DrawStorePageItems(*FStore, FIndex, ACanvas, AWidth, AHeight, FPictures);
  }
  void ReleaseAfterLastDraw() override { FStore->ReleasePicture(FIndex); }
  // The model items that lie on the page.
  const std::vector<TkvDocItem*>& GetPageElements() override {
    return FStore->Page(FIndex).RawElements;
  }
  const TkvStoredPage& StoredPage() const override { return FStore->Page(FIndex); }

 protected:
  const TkvWordPageStore* FStore;  // the document's handler's
  int32_t FIndex;
  TkvDecodedPictures* FPictures;  // the document's handler's, or nullptr
};

}  // namespace vellumo::kvconv
