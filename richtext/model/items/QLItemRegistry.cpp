#include "richtext/model/items/QLItemRegistry.h"

#include <mutex>
#include <vector>

#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"

namespace vellumo::rtf {

namespace {

struct TEntry {
  int32_t StyleNo;
  std::type_index Class;
  TQLItemFactory Factory;
};

// Registration happens at start-up and shut-down; creation while reading documents may run
// on several threads, so the registry is guarded.
std::mutex gLock;
std::unique_ptr<std::vector<TEntry>> gRegistry;

}  // namespace

void QLCreateItemTypeRegistry() {
  std::lock_guard<std::mutex> lock(gLock);
  if (!gRegistry) gRegistry = std::make_unique<std::vector<TEntry>>();
}

void QLFreeItemTypeRegistry() {
  std::lock_guard<std::mutex> lock(gLock);
  gRegistry.reset();
}

void QLRegisterItemType(int32_t StyleNo, std::type_index ItemClass, TQLItemFactory Factory) {
  QLCreateItemTypeRegistry();
  std::lock_guard<std::mutex> lock(gLock);
  static const char* const kError =
      "Can't register Quillet item type - this StyleNo is already registered";
  if (StyleNo >= -9) throw EQuilletError(kError);
  for (const TEntry& e : *gRegistry)
    if (e.StyleNo == StyleNo) {
      if (e.Class == ItemClass) return;
      throw EQuilletError(kError);
    }
  gRegistry->push_back({StyleNo, ItemClass, std::move(Factory)});
}

void QLUnregisterItemTypes(std::type_index ItemClass) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!gRegistry) return;
  std::erase_if(*gRegistry, [&](const TEntry& e) { return e.Class == ItemClass; });
}

std::unique_ptr<TCustomQLItemInfo> QLCreateItemByStyleNo(int32_t StyleNo) {
  std::unique_ptr<TCustomQLItemInfo> item;
  if (StyleNo >= 0) {
    item = std::make_unique<TQLTextItemInfo>();
  } else if (StyleNo == qlsTab) {
    item = std::make_unique<TQLTabItemInfo>();
  } else if (StyleNo == qlsBreak) {
    item = std::make_unique<TQLBreakItemInfo>();
  } else if (StyleNo == qlsPicture) {
    item = std::make_unique<TQLGraphicItemInfo>();
  } else if (StyleNo == qlsHotPicture) {
    item = std::make_unique<TQLHotGraphicItemInfo>();
  } else if (StyleNo == qlsComponent) {
    item = std::make_unique<TQLControlItemInfo>();
  } else if (StyleNo == qlsBullet) {
    item = std::make_unique<TQLBulletItemInfo>();
  } else if (StyleNo == qlsHotspot) {
    item = std::make_unique<TQLHotspotItemInfo>();
  } else if (StyleNo == qlsListMarker) {
    item = std::make_unique<TQLMarkerItemInfo>();
  } else if (StyleNo == qlsLabel) {
    item = std::make_unique<TQLLabelItemInfo>();
  } else if (StyleNo == qlsSequence) {
    item = std::make_unique<TQLSeqItemInfo>();
  } else if (StyleNo == qlsPageNumber) {
    item = std::make_unique<TQLPageNumberItemInfo>();
  } else if (StyleNo == qlsPageCount) {
    item = std::make_unique<TQLPageCountItemInfo>();
  } else if (StyleNo == qlsSidenote) {
    item = std::make_unique<TQLSidenoteItemInfo>();
  } else if (StyleNo == qlsTextBox) {
    item = std::make_unique<TQLTextBoxItemInfo>();
  } else {
    TQLItemFactory factory;
    {
      std::lock_guard<std::mutex> lock(gLock);
      if (gRegistry)
        for (const TEntry& e : *gRegistry)
          if (e.StyleNo == StyleNo) {
            factory = e.Factory;
            break;
          }
    }
    if (factory) item = factory();
  }
  if (item) item->StyleNo = StyleNo;
  return item;
}

}  // namespace vellumo::rtf
