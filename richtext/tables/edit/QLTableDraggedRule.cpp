// The line of a rule being dragged: drawn inverted over the table's painting, across the
// area being painted, at the rule's current place (never left of, or above, the start of the
// column or row before it).
#include <algorithm>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/gi/QLInvertingPen.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

void TQLTableItemInfo::DrawDraggedRule(TCanvas& Canvas, TQLStyle& Style, int32_t Left, int32_t Top,
                                       const TRect& ClipRect, TQLItemDrawStates DrawState,
                                       bool ForMetafile) {
  const int32_t pos = DraggedRulePos();
  if (pos < 0 || ForMetafile || DrawState.Has(qlidsPrinting)) return;
  TQLGraphicInterface& GI = Style.GraphicInterface();
  // The painted area: the clip rectangle, or the whole canvas without one.
  TRect area = ClipRect;
  if (area.Left == 0 && area.Top == 0 && area.Right == 0 && area.Bottom == 0)
    area = TRect{0, 0, Canvas.Bitmap().GetWidth(), Canvas.Bitmap().GetHeight()};
  const TQLInvertingPen Inverting(Canvas);
  if (State.Has(qltsVerticalDraggedRule))
    GI.DrawTableResizeVLine(Canvas, Left + pos, area.Top, area.Bottom);
  else
    GI.DrawTableResizeHLine(Canvas, area.Left, area.Right, Top + pos);
}

}  // namespace vellumo::rtf
