// THtmlViewerWidget: the HTML viewer on screen, a Qt scroll area over the engine's
// THtmlPane. The document is laid out for the viewport's width; the part in view is drawn
// into an off-screen bitmap of the viewport's size and shown. Only this library uses Qt;
// the engine never does.
#pragma once

#include <QAbstractScrollArea>
#include <algorithm>
#include <QRegion>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "html/viewer/HtmlPane.h"
#include "html/viewer/ScrollBars.h"

namespace vellumo::html {

class THtmlViewerWidget : public QAbstractScrollArea {
 public:
  explicit THtmlViewerWidget(QWidget* Parent = nullptr);
  ~THtmlViewerWidget() override;

  // Loads a file; a file that cannot be read leaves the viewer empty and answers false.
  bool LoadFromFile(const std::string& FileName);
  void Clear();
  THtmlPane& Pane() { return *FPane; }
  // The document's height at the current width, and its width: wider than the view when a
  // table or preformatted line does not fit, and then the view scrolls sideways.
  int32_t DocumentHeight() const { return FDocHeight; }
  int32_t DocumentWidth() const { return FDocWidth; }
  int32_t HorzPosition() const;
  void SetHorzPosition(int32_t X);
  // The scroll bars allowed (both by default) and htShowVScroll: the vertical bar always
  // shows (for ssVertical and ssBoth), enabled only when the document is taller than the
  // view. The document is laid out at the view's width less the vertical bar when that
  // shows (see LayoutDocument); FormatWidth is the width it was laid out at.
  // Delivers a picture the pane's OnGetImage delayed (THtmlPane::InsertImage) and shows
  // the document laid out again with it.
  void InsertImage(const std::string& Src, const std::string& Bytes);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  bool ShowVScroll() const { return FShowVScroll; }
  void SetShowVScroll(bool Value);
  int32_t FormatWidth() const { return FFormatWidth > 0 ? FFormatWidth : std::max(1, viewport()->width()); }
  // What the scroll-bar rules decided at the last layout.
  const TScrollBarLayout& Bars() const { return FBars; }

  // Follows a link as written in the document: "#name" scrolls to the anchor; a local
  // HTML file (relative to the current file's folder, with an optional "#name") is
  // loaded. Other addresses (network, mail) are not followed: false. The place left is
  // kept in the history.
  bool FollowLink(const std::string& Url);
  // The link under a point of the viewport ("" for none).
  std::string LinkAtPoint(int X, int Y);
  // The link under the mouse, or the one last clicked: its address and target as written,
  // its attributes (one "NAME=value" line each) and its text, with the viewport point where
  // that text starts; and the title attribute under the mouse. Emptied (address and
  // target) when the mouse has left the view.
  const std::string& URL() const { return FURL; }
  const std::string& Target() const { return FTarget; }
  const std::string& TitleAttr() const { return FTitleAttr; }
  const std::vector<std::string>& LinkAttributes() const { return FLinkAttributes; }
  const std::u16string& LinkText() const { return FLinkText; }
  QPoint LinkStart() const { return FLinkStart; }
  // Links and form controls are tab stops in one order (see THtmlPane::TabOrder): Tab and
  // Shift+Tab move the focus from stop to stop, and past the last one on to the window's
  // next widget. A focused link is the current one, framed by a dotted rectangle; Enter
  // follows it. A link focused above the view is scrolled to the top; one more than 30
  // pixels short of the view's bottom, into the middle. -1 when no link has the focus.
  int FocusedLink() const { return FFocusedLink; }
  // A picture of type image is a tab stop too: framed while it has the focus, Enter or
  // Space submits its form at the point where the mouse was last over it (0, 0 when it
  // never was). Its index in THtmlPane::ImageInputs, -1 when none has the focus.
  int FocusedImage() const { return FFocusedImage; }
  // Back and forward through the history; false when there is nowhere to go.
  bool GoBack();
  bool GoForward();
  bool CanGoBack() const { return FHistoryIndex + 1 < int(FHistory.size()); }
  bool CanGoForward() const { return FHistoryIndex > 0; }

  // The history: file names and document titles, newest first, and the entry shown (0 is
  // the newest). Setting the index shows that entry: its file, scroll place and form
  // values; values out of range are ignored.
  std::vector<std::string> History() const;
  std::vector<std::string> TitleHistory() const;
  int HistoryIndex() const { return FHistoryIndex; }
  void SetHistoryIndex(int Index);
  // At most this many entries are kept (the oldest go); 0, the default, keeps no history.
  // A smaller count empties the history first. Negative values are ignored.
  int HistoryMaxCount() const { return FHistoryMaxCount; }
  void SetHistoryMaxCount(int Count);
  void ClearHistory();
  int32_t ScrollPosition() const;
  void SetScrollPosition(int32_t Y);
  // The scroll place by section (see THtmlPane::PositionOf), which the history keeps, so
  // that going back after the width changed shows the same text at the top; setting a
  // value of a section that does not exist does nothing.
  int32_t Position();
  void SetPosition(int32_t Value);

  // Finds text from the caret on (before it with Reverse), selects the match and scrolls
  // it into the middle of the view when it lies outside; false when there is none.
  bool Find(const std::u16string& Text, bool MatchCase = false, bool Reverse = false);
  void SelectAll();
  // Puts the selection on the clipboard as text and, from an HTML document, as HTML
  // (nothing when nothing is selected).
  void CopyToClipboard();
  std::u16string SelText() { return FPane->SelText(); }

  // The document's form controls as Qt controls over their places in the view, in the
  // order of the document's form data (null for a hidden field). What the user types,
  // ticks or chooses goes into the document, so that it is kept in the history.
  const std::vector<QWidget*>& FormControls() const { return FControls; }

  // Middle-button scrolling: the middle button switches it on where it is pressed; while
  // the pointer is more than 20 pixels above or below that place the view scrolls that
  // way (8 pixels a step, 32 beyond 60 pixels, every 100 ms); any button or key ends it.
  bool MiddleScrolling() const { return FMiddleScrollOn; }
  // One step of middle-button scrolling for the pointer at viewport y (the timer's work).
  void MiddleScrollStep(int PointerY);

  // Automatic scrolling while drag-selecting: with the left button held and the pointer
  // above or below the view, every 100 ms the view scrolls that way by one small step
  // (eight beyond 15 pixels outside) and the selection follows the pointer.
  bool DragScrolling() const { return FDragTimer.isActive(); }
  // One step of it for the pointer at viewport (X, Y) (the timer's work).
  void DragScrollStep(int PointerX, int PointerY);

  // Events.
  // The link under the mouse changed (its address as written; "" when it left links).
  std::function<void(const std::string& Url)> OnHotSpotCovered;
  // A link is about to be followed; setting Handled keeps the viewer from following it.
  std::function<void(const std::string& Url, bool& Handled)> OnHotSpotClick;
  // The history or the place in it changed.
  std::function<void()> OnHistoryChange;
  // The left button was double-clicked at a viewport point (after the word under it was
  // selected).
  std::function<void(int X, int Y)> OnMouseDouble;
  // A picture under the pointer: OnImageOver as the mouse moves over it (with no button
  // held), OnImageClick when a button is released over it; the point is inside the
  // picture's box.
  std::function<void(const THtmlPane::TImageHit& Image, Qt::KeyboardModifiers Shift)> OnImageOver;
  std::function<void(const THtmlPane::TImageHit& Image, Qt::MouseButton Button,
                     Qt::KeyboardModifiers Shift)>
      OnImageClick;
  // The right button was released: what lies under the pointer.
  struct TRightClickParameters {
    std::string Url;     // the link, "" for none
    std::string Target;  // its target, "" for none
    bool OverImage = false;
    THtmlPane::TImageHit Image;
    std::u16string ClickWord;  // the word under the pointer, "" for none
  };
  std::function<void(const TRightClickParameters& Params)> OnRightClick;
  // A form was submitted (a submit button, or Enter in one of its edits): its ACTION,
  // TARGET, ENCTYPE, METHOD ("Get" by default) and its "name=value" lines. Reported after
  // the click's own handling has returned. Without a handler forms are not submitted.
  std::function<void(const std::string& Action, const std::string& Target, const std::string& EncType,
                     const std::string& Method, const std::vector<std::string>& Results)>
      OnFormSubmit;
  // Events of the form controls (Index in the order of FormControls) with the script
  // text the document gave the control: OnObjectClick when it is clicked (its ONCLICK
  // text, also when empty); OnObjectFocus and OnObjectBlur when it gets or loses the focus
  // (only when it has an ONFOCUS or ONBLUR text); OnObjectChange when it loses the focus
  // holding another value than when it got it (only with an ONCHANGE text).
  std::function<void(size_t Index, const std::u16string& Script)> OnObjectClick, OnObjectFocus,
      OnObjectBlur, OnObjectChange;
  // A file input's "Browse..." button was clicked: FileName comes with the text of the
  // file input's edit (at Index) and what the handler leaves in it goes into the edit.
  std::function<void(size_t Index, std::u16string& FileName)> OnFileBrowse;
  // What a click on the form control at Index (in the order of FormControls) does: a
  // submit button submits its form, a reset button gives the form's controls back the
  // values the document gave them.
  void FormButtonClicked(size_t Index);

  // While the hand shows over a link, a 200 ms timer watches for the pointer leaving the
  // view; then the link state is cleared and OnHotSpotCovered reports "".
  bool LinkTimerActive() const { return FLinkTimer.isActive(); }
  // The GIF timer's tick (every 20 ms) at NowMs of a steady clock: animated pictures move
  // on, and where one shows another frame only its boxes in the view are painted again
  // (LastGifRegion). True when one did. The timer runs only while a picture that still
  // animates is shown: a paint that shows one starts it, a tick or paint that finds none
  // stops it.
  bool GifTimerTick(int64_t NowMs);
  bool GifTimerActive() const { return FGifTimer.isActive(); }
  // The time the timer's ticks hand on, in milliseconds: a steady clock unless a test sets
  // its own.
  std::function<int64_t()> GifClock;
  const QRegion& LastGifRegion() const { return FLastGifRegion; }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool focusNextPrevChild(bool Next) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  // Watches the form controls: one that gets the focus is scrolled into view.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Relayout();
  struct THistoryItem {
    std::string File, Title;
    int32_t Position = 0;  // by section, as Position() gives it
    // What the user had put into the document's form controls when leaving it.
    std::vector<TFormControl> FormData;
  };
  // Shows a history entry: loads its file when another is shown, gives its form values
  // back and scrolls to its place.
  // Records the place left (file, title, scroll position, form values) when another
  // place is shown: the entries that going back had passed over are dropped.
  void BumpHistory(const std::string& File, const std::string& Title, int32_t OldPos,
                   std::vector<TFormControl> OldForm);
  // The entry of a run of entries naming the same file that keeps that file's form values.
  size_t FormEntry(size_t Index) const;
  void HistoryChanged() {
    if (OnHistoryChange) OnHistoryChange();
  }
  // Newest first; FHistoryIndex is the entry shown.
  std::vector<THistoryItem> FHistory;
  int FHistoryIndex = 0;
  int FHistoryMaxCount = 0;
  bool ShowPlace(const std::string& File, const std::string& Fragment);
  std::unique_ptr<THtmlPane> FPane;
  int32_t FDocHeight = 0, FDocWidth = 0;
  // Document x of a viewport x (the view may be scrolled sideways).
  int32_t DocX(int32_t X) const { return X + HorzPosition(); }
  // The scroll bars' ranges for the document's size and the view's (both bars shown only
  // where the document needs them).
  void ArrangeScrollBars();
  int32_t FLaidOutWidth = -1;
  int32_t FFormatWidth = -1;
  int64_t FLayoutKey = -1;
  TScrollStyle FScrollBars = ssBoth;
  bool FShowVScroll = false;
  TScrollBarLayout FBars;
  // Drag selection: the position where the left button went down (-1 for none).
  int32_t FSel1 = -1;
  bool FDragged = false;
  // The link last reported under the mouse (or clicked) and what belongs to it.
  std::string FURL, FTarget, FTitleAttr;
  std::vector<std::string> FLinkAttributes;
  std::u16string FLinkText;
  QPoint FLinkStart;
  // Looks up the link and title at a viewport point; false when on no link.
  bool LinkInfoAtPoint(const QPoint& P, THtmlPane::TLinkInfo& Info);
  // Takes a link's address, target, attributes, text and start as the current link.
  void TakeLink(const THtmlPane::TLinkInfo& Info);
  bool FMiddleScrollOn = false;
  int FMiddleY = 0;
  QTimer FMiddleTimer;
  QTimer FLinkTimer;
  QTimer FDragTimer;
  QTimer FGifTimer;
  QRegion FLastGifRegion;
  // Starts or stops the GIF timer by whether an animated picture is shown.
  void CheckGifTimer();
  bool FLeftDown = false;
  // Extends the drag selection to a viewport point (y limited to the view).
  void ExtendSelection(int X, int Y);
  void LinkTimerTick();
  void EndMiddleScroll();
  std::vector<QWidget*> FControls;
  std::vector<TRect> FControlBoxes;
  // Makes the Qt controls for the document's form controls with their values.
  void BuildControls();
  // Puts the controls at their places for the width and scroll position.
  void PlaceControls();
  // A form control got the focus: when it lies above the view or more than 20 pixels
  // short of its bottom, the view scrolls to put it in the middle.
  void ControlFocused(size_t Index);
  void ControlLeft(size_t Index);
  void ControlClicked(size_t Index);
  // The value a control with an ONCHANGE text had when it got the focus.
  TFormControl FRemembered;
  size_t FRememberedIndex = size_t(-1);
  bool FDroppingControls = false;  // the controls are being deleted: their events are ignored
  int FFocusedLink = -1;
  // The picture of type image (index in ImageInputs) that has the tab focus, -1 for none,
  // and the point inside such a picture where the mouse was last over one.
  int FFocusedImage = -1;
  QPoint FImageTmp;
  // The frame of the focused link (a box per line) or picture, in document coordinates at
  // the laid-out width, so that painting need not look it up; TakeFocusBoxes finds it.
  std::vector<TRect> FFocusBoxes;
  void TakeFocusBoxes();
  // A control's value went into the document.
  void ControlChanged(size_t Index);
  // The form control (index in FControls) that is W or holds it; -1 for none.
  int ControlOf(const QWidget* W) const;
  // Whether the form control at Index is a tab stop now (shown, enabled, and of a group of
  // radio buttons the checked one, or the first while none is).
  bool TakesTab(size_t Index) const;
  // Gives each text area that wraps hard the lines it displays, which its form submits.
  void TakeDisplayedLines();
};

}  // namespace vellumo::html
