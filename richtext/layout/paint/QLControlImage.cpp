#include "richtext/layout/paint/QLControlImage.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vellumo::rtf {

namespace {

// A one-pixel frame inside R: top and left in TopLeft, bottom and right in BottomRight (the
// bottom-left and top-right corners belong to the bottom and right lines). Returns R less it.
TRect Frame(TCanvas& C, const TRect& R, TColor TopLeft, TColor BottomRight) {
  if (R.Width() <= 0 || R.Height() <= 0) return R;
  C.FillColorRect(TRect{R.Left, R.Top, R.Right - 1, R.Top + 1}, TopLeft);
  C.FillColorRect(TRect{R.Left, R.Top, R.Left + 1, R.Bottom - 1}, TopLeft);
  C.FillColorRect(TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom}, BottomRight);
  C.FillColorRect(TRect{R.Right - 1, R.Top, R.Right, R.Bottom}, BottomRight);
  return TRect{R.Left + 1, R.Top + 1, std::max(R.Left + 1, R.Right - 1),
               std::max(R.Top + 1, R.Bottom - 1)};
}

// The lines of a text broken at CR LF, CR or LF.
std::vector<std::u16string> Lines(const std::u16string& Text) {
  std::vector<std::u16string> out(1);
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Text in the canvas's font, clipped to R: one line centred both ways (Centred), or its lines
// from the top, each placed after Alignment.
void DrawText(TCanvas& C, const TRect& R, const std::u16string& Text, bool Centred,
              TQLControlAlignment Alignment) {
  if (Text.empty() || R.Width() <= 0 || R.Height() <= 0) return;
  const int32_t saved = C.SaveDC();
  try {
    C.IntersectClipRect(R.Left, R.Top, R.Right, R.Bottom);
    C.Brush().SetStyle(bsClear);
    if (Centred) {
      const TSize s = C.TextExtent(Text);
      C.TextOut(R.Left + (R.Width() - s.cx) / 2, R.Top + (R.Height() - s.cy) / 2, Text);
    } else {
      const int32_t lineHeight = std::max(C.TextExtent(u"Ag").cy, 1);
      int32_t y = R.Top;
      for (const std::u16string& line : Lines(Text)) {
        if (y >= R.Bottom) break;
        const int32_t w = line.empty() ? 0 : C.TextExtent(line).cx;
        int32_t x = R.Left;
        if (Alignment == qlcalRight) x = R.Right - w;
        if (Alignment == qlcalCenter) x = R.Left + (R.Width() - w) / 2;
        if (!line.empty()) C.TextOut(x, y, line);
        y += lineHeight;
      }
    }
  } catch (...) {
    C.RestoreDC(saved);
    throw;
  }
  C.RestoreDC(saved);
}

// An edit's or memo's box: its colour, its border, and the rectangle left for the text.
TRect EditBox(const TQLWindowControl& Control, TCanvas& C, const TRect& Box) {
  C.FillColorRect(Box, Control.Color);
  TRect r = Box;
  if (Control.BorderSingle) {
    if (Control.Ctl3D) {
      r = QLDrawSunkenEdge(C, r);
    } else {
      r = Frame(C, r, clWindowFrame, clWindowFrame);
    }
  }
  return TRect{r.Left + 1, r.Top + 1, std::max(r.Left + 1, r.Right - 1),
               std::max(r.Top + 1, r.Bottom - 1)};
}

// Runs Paint with the canvas state saved, the origin at (X, Y) and drawing clipped to the
// control's bounds; the state comes back also when Paint raises.
template <class F>
void Clipped(TCanvas& C, const TQLWindowControl& Control, int32_t X, int32_t Y, F Paint) {
  const int32_t saved = C.SaveDC();
  try {
    C.IntersectClipRect(X, Y, X + Control.Width, Y + Control.Height);
    Paint();
  } catch (...) {
    C.RestoreDC(saved);
    throw;
  }
  C.RestoreDC(saved);
}

}  // namespace

TRect QLDrawButtonFrame(TCanvas& Canvas, const TRect& R) {
  Canvas.FillColorRect(R, clBtnFace);
  TRect r = Frame(Canvas, R, clBtnHighlight, cl3DDkShadow);
  return Frame(Canvas, r, clBtnFace, clBtnShadow);
}

TRect QLDrawSunkenEdge(TCanvas& Canvas, const TRect& R) {
  TRect r = Frame(Canvas, R, clBtnShadow, clBtnHighlight);
  return Frame(Canvas, r, cl3DDkShadow, clBtnFace);
}

TRect QLDrawRaisedEdge(TCanvas& Canvas, const TRect& R) {
  return Frame(Canvas, R, clBtnHighlight, clBtnShadow);
}

TQLWindowControl& TQLWindowControl::AddChild(std::unique_ptr<TQLWindowControl> Child) {
  Child->Parent = this;
  Children.push_back(std::move(Child));
  return *Children.back();
}

void TQLWindowControl::PaintTo(TCanvas& Canvas, int32_t X, int32_t Y) const {
  const TRect box{X, Y, X + Width, Y + Height};
  if (Kind == qlckPanel) {
    Canvas.FillColorRect(box, Color);
    const TRect inner = QLDrawRaisedEdge(Canvas, box);
    Canvas.Font() = Font;
    DrawText(Canvas, inner, Text, true, qlcalCenter);
    // The panel's window-less children are part of its own painting.
    for (const auto& child : Children)
      if (child->Visible && child->Kind == qlckGraphic)
        Clipped(Canvas, *child, X + child->Left, Y + child->Top,
                [&] { child->PaintTo(Canvas, X + child->Left, Y + child->Top); });
  } else if (Kind == qlckGraphic) {
    // A label: its text from its top-left corner.
    Canvas.Font() = Font;
    DrawText(Canvas, box, Text, false, Alignment);
  }
}

void QLDrawControlImage(const TQLWindowControl& Control, TCanvas& Canvas, int32_t X, int32_t Y) {
  const TRect box{X, Y, X + Control.Width, Y + Control.Height};
  switch (Control.Kind) {
    case qlckButton: {
      QLDrawButtonFrame(Canvas, box);
      Canvas.Font() = Control.Font;
      DrawText(Canvas, box, Control.Text, true, qlcalCenter);
      break;
    }
    case qlckEdit:
    case qlckMemo: {
      const TRect text = EditBox(Control, Canvas, box);
      Canvas.Font() = Control.Font;
      // An edit shows one line from the left; a memo its lines after its alignment.
      if (Control.Kind == qlckEdit)
        DrawText(Canvas, text, Lines(Control.Text).front(), false, qlcalLeft);
      else
        DrawText(Canvas, text, Control.Text, false, Control.Alignment);
      break;
    }
    case qlckPanel:
      Clipped(Canvas, Control, X, Y, [&] { Control.PaintTo(Canvas, X, Y); });
      for (const auto& child : Control.Children)
        if (child->Visible && child->Kind != qlckGraphic)
          QLDrawControlImage(*child, Canvas, X + child->Left, Y + child->Top);
      break;
    case qlckGraphic:
    case qlckWindowed:
      Clipped(Canvas, Control, X, Y, [&] { Control.PaintTo(Canvas, X, Y); });
      break;
    case qlckOther:
      break;
  }
}

std::unique_ptr<TBitmap> QLGetControlImage(const TQLWindowControl& Control, TColor Color) {
  auto bitmap =
      std::make_unique<TBitmap>(std::max(Control.Width, 0), std::max(Control.Height, 0), pf24bit);
  if (bitmap->Empty()) return bitmap;
  TCanvas& c = bitmap->Canvas();
  if (Color != clNone)
    c.FillColorRect(TRect{0, 0, bitmap->GetWidth() + 1, bitmap->GetHeight() + 1}, Color);
  QLDrawControlImage(Control, c, 0, 0);
  return bitmap;
}

}  // namespace vellumo::rtf
