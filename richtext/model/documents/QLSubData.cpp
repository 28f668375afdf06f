/*
 * Answers the owning item's sub-document colour, or clNone without an owner.
 */
#include "richtext/model/documents/QLSubData.h"

#include "richtext/model/items/QLItem.h"

namespace vellumo::rtf {

TColor TQLSubData::GetColor() const { return FOwner ? FOwner->GetSubDocColor() : clNone; }

}  // namespace vellumo::rtf
