// The item factory: text items for style numbers 0 and up, the core item classes by their
// type numbers, and a process-wide registry through which the feature modules (tables,
// notes, boxes, labels, sequences, page fields) add their classes, numbers -10 and below.
#pragma once

#include <functional>
#include <memory>
#include <typeindex>

#include "richtext/model/items/QLItem.h"

namespace vellumo::rtf {

using TQLItemFactory = std::function<std::unique_ptr<TCustomQLItemInfo>()>;

// Raises EQuilletError "Can't register Quillet item type - this StyleNo is already
// registered" for a number from -9 up, or one registered for another class; registering the
// same class again changes nothing.
void QLRegisterItemType(int32_t StyleNo, std::type_index ItemClass, TQLItemFactory Factory);
// Removes every entry of the class; nothing when there is no registry.
void QLUnregisterItemTypes(std::type_index ItemClass);
// A new item of the class for StyleNo, with that StyleNo; null for a number nothing makes.
// The core non-text classes are added as they are built.
std::unique_ptr<TCustomQLItemInfo> QLCreateItemByStyleNo(int32_t StyleNo);
void QLCreateItemTypeRegistry();
void QLFreeItemTypeRegistry();

}  // namespace vellumo::rtf
