// The viewer's selection, clipboard and search operations: the root document's, with the
// viewer's auto-copy options and the clipboard its widget gives.
#include <algorithm>
#include <climits>

#include "richtext/layout/select/QLClipboard.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/QLUni.h"

namespace vellumo::rtf {

// Joins the viewer's public selection, copy and search calls to the root document, which does the
// work and holds the selection. The document half turns the other way: a selection notification
// invalidates the window, and a rectangle to be shown becomes scroll requests in document
// coordinates. The viewer half converts between client, document and screen points, between wide
// strings and raw byte strings, and from option sets to separate flags. Copying also needs a
// clipboard, without which it reports false.
void TQuilletQLData::DoOnSelection(bool AllowScrolling) {
  TQLControlData::DoOnSelection(AllowScrolling);
  Quillet().Invalidate();
}

void TQuilletQLData::ShowRectangle(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  const int32_t HOffs = GetHOffs(), W = GetWidth();
  // Sticking out on either side asks for a position that puts the left edge a quarter of the width
  // into the view: with W 400 and Left 1000 it scrolls to 900.
  if (Left < HOffs || Left + Width > HOffs + W) HScrollTo(Left - W / 4);
  const int32_t VOffs = GetVOffs(), H = GetHeight(), Step = GetVSmallStep();
  const int32_t Bottom = Top + Height;
  // A rectangle that fills the view already stays where it is.
  if (Bottom > VOffs + H - 2 * Step && Top < VOffs + Step) return;
  // One small step stays free below the rectangle: with H 300, Step 10 and Bottom 420 the view
  // moves to 130 and ends at 430. Both tests cannot hold at once, since a rectangle crossing both
  // edges has already returned above.
  if (Bottom > VOffs + H)
    ScrollTo(Bottom + Step - H, true);
  else if (Top < VOffs)
    ScrollTo(Top, true);
}

int32_t TQuilletQLData::GetFirstItemVisible() {
  const int32_t No = GetDrawItemNo(GetVOffs(), 0);
  // Draw items are pieces of items, so the index is mapped back to its item. With no draw item
  // found the answer is 0, even in an empty document.
  return No < 0 ? 0 : DrawItems[No]->ItemNo;
}

int32_t TQuilletQLData::GetLastItemVisible() {
  const int32_t Bottom = GetVOffs() + GetHeight();
  int32_t No = GetDrawItemNo(Bottom, 3);
  // With no draw item found the last item stands in, which gives -1 for an empty document.
  if (No < 0) return ItemCount() - 1;
  // Bottom is exclusive: with the view at 100 and 300 high, a draw item whose Top is 400 lies just
  // outside, so the one before it counts.
  if (No > 0 && DrawItems[No]->Top >= Bottom) --No;
  return DrawItems[No]->ItemNo;
}

void TCustomQuillet::Deselect() { Data().Deselect(nullptr, true); }

void TCustomQuillet::SelectAll() { Data().SelectAll(); }

bool TCustomQuillet::SelectionExists() { return Data().SelectionExists(true, true); }

void TCustomQuillet::GetSelectionBounds(int32_t& StartItemNo, int32_t& StartItemOffs,
                                        int32_t& EndItemNo, int32_t& EndItemOffs, bool Normalize) {
  Data().GetSelectionBounds(StartItemNo, StartItemOffs, EndItemNo, EndItemOffs, Normalize);
}

void TCustomQuillet::SetSelectionBounds(int32_t StartItemNo, int32_t StartItemOffs,
                                        int32_t EndItemNo, int32_t EndItemOffs) {
  Data().SetSelectionBounds(StartItemNo, StartItemOffs, EndItemNo, EndItemOffs);
}

TGraphic* TCustomQuillet::GetSelectedImage() { return Data().GetSelectedImage(); }

TRect TCustomQuillet::GetSelectionRect() {
  TQuilletQLData& D = Data();
  const TRect R = D.GetSelectionClientRect(D.GetHOffs(), D.GetVOffs(), ClientWidth(),
                                           ClientHeight());
  // Only the corner is converted and the size is added back, so a client rectangle 100 wide stays
  // 100 wide on screen.
  const TPoint TopLeft = Window().ClientToScreen(TPoint{R.Left, R.Top});
  return TRect{TopLeft.X, TopLeft.Y, TopLeft.X + R.Width(), TopLeft.Y + R.Height()};
}

bool TCustomQuillet::SelectWordAt(int32_t X, int32_t Y) {
  if (!Options.Has(qloAllowSelection)) return false;
  const TPoint P = ClientToDocument(TPoint{X, Y});
  return Data().SelectWordAt(FormatCanvas(), P.X, P.Y);
}

bool TCustomQuillet::SelectControl(const TQLWindowControl* AControl) {
  return Data().SelectControl(AControl);
}

std::u16string TCustomQuillet::GetSelText() {
  // The document returns Unicode text as raw bytes in a std::string, so it must be decoded before
  // it is used as characters.
  return QLRawToUnicodeString(Data().GetSelTextR(true));
}

std::string TCustomQuillet::GetSelTextA() { return Data().GetSelTextR(false); }

bool TCustomQuillet::CopyText() { return Clipboard && Data().CopyText(*Clipboard); }
bool TCustomQuillet::CopyTextA() { return Clipboard && Data().CopyTextA(*Clipboard); }
bool TCustomQuillet::CopyTextW() { return Clipboard && Data().CopyTextW(*Clipboard); }
bool TCustomQuillet::CopyImage() { return Clipboard && Data().CopyImage(*Clipboard); }
bool TCustomQuillet::CopyRTF() { return Clipboard && Data().CopyRTF(*Clipboard); }
bool TCustomQuillet::CopyQLF() { return Clipboard && Data().CopyQLF(*Clipboard); }
bool TCustomQuillet::Copy() { return Clipboard && Data().Copy(*Clipboard); }

bool TCustomQuillet::CopyDef() {
  // The check comes first because the clipboard is dereferenced below.
  if (!Clipboard) return false;
  TQLAutoCopyOptions O;
  O.Text = Options.Has(qloAutoCopyText);
  O.UnicodeText = Options.Has(qloAutoCopyUnicodeText);
  O.QLF = Options.Has(qloAutoCopyQLF);
  O.Image = Options.Has(qloAutoCopyImage);
  O.RTF = Options.Has(qloAutoCopyRTF);
  return Data().CopyDef(*Clipboard, O);
}

bool TCustomQuillet::SearchTextA(const std::string& S, TQLSearchOptions SrchOptions) {
  return Data().SearchTextR(S, SrchOptions.Has(qlsroDown), SrchOptions.Has(qlsroMatchCase),
                            SrchOptions.Has(qlsroWholeWord), SrchOptions.Has(qlsroFromStart), false,
                            SrchOptions.Has(qlsroMultiItem), SrchOptions.Has(qlsroSmartStart));
}

bool TCustomQuillet::SearchTextW(const std::u16string& S, TQLSearchOptions SrchOptions) {
  // The search text goes in as raw bytes, two per UTF-16 unit, so u"Ab" becomes four. The true
  // among the flags marks it as Unicode and must stay paired with this conversion; SearchTextA
  // passes false there with its string unconverted.
  return Data().SearchTextR(QLUnicodeStringToRaw(S), SrchOptions.Has(qlsroDown),
                            SrchOptions.Has(qlsroMatchCase), SrchOptions.Has(qlsroWholeWord),
                            SrchOptions.Has(qlsroFromStart), true, SrchOptions.Has(qlsroMultiItem),
                            SrchOptions.Has(qlsroSmartStart));
}

}  // namespace vellumo::rtf
