// Pictures of the HTML engine: the document's picture cache (decoded once per file,
// shared by the live document and its layout copies), and the image objects that sit in
// text (IMG) or stand for a list marker, with their sizing, alternative-text box and
// painting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "html/parser/StyleEngine.h"
#include "html/support/HtmlSupport.h"
#include "platform/graphics/Canvas.h"

namespace vellumo::html {

class TSectionList;
class TGif;
struct TFontObj;

enum TDisposalType { dtUndefined, dtDoNothing, dtToBackground, dtToPrevious };

// An animated GIF as the preview shows it. Every frame is composed onto the logical screen
// (the earlier frames' disposal applied) and stands in a strip, frame n (counted from 1) in
// the n-th cell of the picture width; the strip is pf32bit with premultiplied alpha (its
// mask) when the picture has transparent parts, pf24bit otherwise. A clock driven by the
// document's timer (CheckTime, with the time handed in) says which frame shows.
class TGifAnimation {
 public:
  struct TFrame {
    int32_t Delay = 30;  // milliseconds, at least 30
    TDisposalType Disposal = dtUndefined;
  };
  // Strips larger than this many pixels are not made (the picture stays still).
  static constexpr int64_t MaxStripPixels = 64'000'000;

  // The animation of a GIF's bytes; null for a picture of one frame, bytes that do not
  // decode, or a strip above MaxPixels.
  static std::unique_ptr<TGifAnimation> FromBytes(const std::string& Bytes, int64_t MaxPixels);
  static std::unique_ptr<TGifAnimation> FromGif(const TGif& Gif, int64_t MaxPixels);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t NumFrames() const { return int32_t(FFrames.size()); }
  // How often the frame sequence shows: 1 without a loop count, the count + 1 for a count
  // above 0, 0 (endless) for a count of 0.
  int32_t NumIterations() const { return FNumIterations; }
  bool IsTransparent() const { return FTransparent; }
  const TFrame& FrameAt(int32_t N) const { return FFrames[size_t(std::clamp(N, 1, NumFrames()) - 1)]; }
  const TBitmap& Strip() const { return *FStrip; }

  bool Animate() const { return FAnimate; }
  // Switching on (re)starts the current frame's time at NowMs.
  void SetAnimate(bool Value, int64_t NowMs);
  int32_t CurrentFrame() const { return FCurrentFrame; }
  // Above the frame count gives the first frame, 0 or less the last.
  void SetCurrentFrame(int32_t Value);
  TDisposalType WasDisposal() const { return FWasDisposal; }
  int32_t CurrentIteration() const { return FCurrentIteration; }
  // The animation timer's tick at NowMs (milliseconds of a steady clock): shows the next
  // frame when the current one's delay has passed; the first tick starts the clock. True
  // when another frame shows (the place last drawn, StretchedRect, needs painting again).
  bool CheckTime(int64_t NowMs);
  // Draws the current frame into (X, Y, W, H) and remembers that place; while tracking,
  // the place in the canvas's device pixels is also noted among the shown places.
  void Draw(TCanvas& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H);
  // The two halves of Draw: noting a place (canvas coordinates) among the shown places
  // while tracking, and drawing the current frame without noting it (a tiled background
  // notes the area it covers once and draws its tiles).
  void NoteShown(TCanvas& Canvas, const TRect& Place);
  void DrawFrame(TCanvas& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) const;
  TRect StretchedRect() const { return FStretchedRect; }
  // The view's pictures: while tracking is on, each place the picture is drawn at that
  // meets Visible (device pixels) is noted (at most MaxShown), in device pixels moved by
  // Offset (so the view can note document places); a new full picture of the view forgets
  // the places noted before.
  static constexpr size_t MaxShown = 256;
  void SetTracking(bool On, TPoint Offset = {}, TRect Visible = {}) {
    FTracking = On;
    FTrackOffset = Offset;
    FTrackVisible = Visible;
  }
  void ClearShown() { FShown.clear(); }
  const std::vector<TRect>& Shown() const { return FShown; }

 private:
  std::unique_ptr<TBitmap> FStrip;
  std::vector<TFrame> FFrames;
  int32_t FWidth = 0, FHeight = 0, FNumIterations = 1;
  bool FTransparent = false;
  bool FAnimate = true, FStarted = false;
  int32_t FCurrentFrame = 1, FCurrentIteration = 1;
  int64_t FLastTime = 0, FCurrentInterval = 1;
  TDisposalType FWasDisposal = dtToBackground;
  TRect FStretchedRect{0, 0, 0, 0};
  bool FTracking = false;
  TPoint FTrackOffset;
  TRect FTrackVisible;
  std::vector<TRect> FShown;
};

// One decoded picture, ready to paint: pf24bit, or pf32bit with premultiplied alpha when
// the picture has transparent parts.
struct TCachedPicture {
  std::unique_ptr<TBitmap> Bitmap;
  bool Alpha = false;
  // The file's own bytes when it is a JPEG that shows as stored (well formed, upright, grey
  // or RGB): a recorded page carries them whole, so that its PDF keeps them unchanged.
  std::string JPEG;
  // An animated GIF's frames and clock (the preview animates it; Bitmap is its first
  // frame, which pages keep); null for every other picture.
  std::shared_ptr<TGifAnimation> Gif;
  // The picture repeated TileKX times across and TileKY times down: the larger tile a
  // background of a small or thin picture is laid with (made on first use, then kept).
  mutable std::mutex TileLock;
  mutable std::shared_ptr<TBitmap> Tile;
  mutable int32_t TileKX = 0, TileKY = 0;
  // The picture with alpha as a recorded page's pattern carries it: with its alpha straight
  // (Pattern), and laid over the colour PatternUnder (PatternOver, for the last colour asked);
  // made on first use, then kept, so that a background on every page is made once.
  mutable std::shared_ptr<TBitmap> Pattern, PatternOver;
  mutable TColor PatternUnder = clNone;
};

// The document's pictures by full file name. A picture is read and decoded once; a name
// that could not be read is remembered as missing. Only files inside the document's
// folder are read: other local files and every network address stay missing, so that a
// page cannot make the engine read what it was not given.
class TStringBitmapList {
 public:
  // Pictures larger than this many pixels are refused before they are decoded.
  static constexpr int64_t MaxPicturePixels = 100'000'000;
  // Decoded pixels the cache holds at most; later pictures are refused.
  static constexpr int64_t MaxCachedPixels = 256'000'000;
  // Picture files larger than this are not read.
  static constexpr size_t MaxFileBytes = 64u << 20;

  // The picture that Source (as written in the document) names, relative to Folder (the
  // document's folder, ending in "/"); null when it is missing, unreadable, outside the
  // folder, a network address or too large.
  std::shared_ptr<const TCachedPicture> GetPicture(const std::string& Folder,
                                                   const std::string& Source);
  size_t Count() const { return FItems.size(); }

  // The host's picture supply, asked first for every picture by its address as written:
  // irFile (the host has none: the file is read as usual), irBytes (Bytes holds the
  // picture's data) or irDelay (the host delivers it later through InsertImage; until then
  // the picture shows its empty box).
  enum TImageReply { irFile, irBytes, irDelay };
  std::function<TImageReply(const std::string& Source, std::string& Bytes)> OnGetImage;
  // Delivers a picture the host delayed: Source as written (compared trimmed, ignoring
  // letter case), its bytes. True when that picture was waiting (it then shows the
  // delivered picture, or the missing-picture box when the bytes do not decode); false,
  // changing nothing, for a picture that was not waiting.
  bool InsertImage(const std::string& Source, const std::string& Bytes);
  // Whether a picture is waiting for its delivery.
  bool Waiting(const std::string& Source) const { return FWaiting.count(HostKey(Source)) > 0; }
  // The animation timer's tick at NowMs for every animated picture; true when one of them
  // shows another frame. Changed, when given, receives the shown places of the pictures
  // that do.
  bool CheckTime(int64_t NowMs, std::vector<TRect>* Changed = nullptr);
  // The view's paint passes: tracking on or off for every animated picture; Clear forgets
  // the places the pictures were shown at.
  void TrackShown(bool On, bool Clear, TPoint Offset = {}, TRect Visible = {});
  // True when a picture that still animates has a shown place.
  bool AnimationShown() const;
  void Clear() {
    FItems.clear();
    FWaiting.clear();
    FPixels = 0;
  }

 private:
  std::map<std::string, std::shared_ptr<const TCachedPicture>> FItems;
  std::set<std::string> FWaiting;  // host keys of the pictures delayed by the host
  int64_t FPixels = 0;
  // Pictures the host supplies are kept under their address, trimmed and upper-cased,
  // behind a mark no file name starts with.
  static std::string HostKey(const std::string& Source);
  std::shared_ptr<const TCachedPicture> Decode(const std::string& Bytes);
  // The view's tracking state, given to animated pictures read while it is on.
  bool FTracking = false;
  TPoint FTrackOffset;
  TRect FTrackVisible;
};

// The file a picture address names inside Folder, "" when it must not be read (a
// network address, a file outside the folder, no folder at all).
std::string PictureFileName(const std::string& Folder, const std::string& Source);
// Width and height from a picture file's header (PNG, GIF, JPEG, BMP, TIFF); false when
// the header cannot be read.
bool PictureHeaderSize(const std::string& Bytes, int64_t& Width, int64_t& Height);
// Decodes picture bytes of any supported format; null when they do not decode or the
// picture is larger than MaxPixels.
std::unique_ptr<TCachedPicture> DecodePicture(const std::string& Bytes, int64_t MaxPixels);

// A FORM element: where and how its values are sent, and its hidden fields with the
// number of the form's shown controls that precede each (hidden fields have no place in
// the text).
struct THtFormInfo {
  std::u16string Action, Method = u"Get", Target, EncType;
  struct THidden {
    std::u16string Name, Value;
    size_t ControlsBefore = 0;
  };
  std::vector<THidden> Hidden;
  size_t Controls = 0;
};

// A form control drawn into the page: its kind, what it shows and its size in characters.
struct TFormControl {
  enum TKind {
    fcEdit,
    fcPassword,
    fcCheckBox,
    fcRadio,
    fcButton,
    fcSelect,
    fcListBox,
    fcTextArea,
    fcHidden
  };
  TKind Kind = fcEdit;
  std::u16string Value;               // an edit's text, a button's caption
  std::vector<std::u16string> Items;  // options of a select, lines of a text area
  int32_t Selected = 0;               // the option shown by a drop-down list
  bool Checked = false;
  int32_t Size = 15, Rows = 2, Cols = 20;
  // The control's name and the number of the form it is in (radio buttons of one name in
  // one form are a group).
  std::u16string Name;
  int32_t Form = 0;
  // Submission: an INPUT's type in lower case ("submit", "reset", "button", "file",
  // "checkbox", "text" ...), each option's value (its VALUE, else its text), whether the
  // control is disabled, and for a list box with MULTIPLE which options are selected.
  std::u16string Type;
  std::vector<std::u16string> OptionValues;
  bool Disabled = false, Multiple = false;
  std::vector<bool> Picked;
  // READONLY: an edit or text area shows its text but cannot be changed.
  bool Readonly = false;
  // TABINDEX (1 or more), 0 without one: such controls come first in the tab order.
  int32_t TabIndex = 0;
  // A text area's wrapping (WRAP): soft wraps only on screen; hard also submits the lines
  // as they are displayed, which the viewer puts into Displayed (the text's own lines are
  // submitted while Displayed is empty); off does not wrap.
  enum TWrap { wrSoft, wrHard, wrOff };
  TWrap Wrap = wrSoft;
  std::vector<std::u16string> Displayed;
  // The script texts the document gave the control (ONCLICK, ONFOCUS, ONBLUR, ONCHANGE).
  std::u16string OnClick, OnFocus, OnBlur, OnChange;
  // The values the document gave, which a reset button brings back.
  std::u16string InitValue;
  std::vector<std::u16string> InitItems;
  std::vector<bool> InitPicked;
  int32_t InitSelected = 0;
  bool InitChecked = false;
  void RememberInitial() {
    InitValue = Value;
    InitItems = Items;
    InitPicked = Picked;
    InitSelected = Selected;
    InitChecked = Checked;
  }
  void ResetToInitial() {
    Value = InitValue;
    Items = InitItems;
    Picked = InitPicked;
    Selected = InitSelected;
    Checked = InitChecked;
    Displayed.clear();
  }
  // The lines "name=value" this control adds to its form's submission.
  void SubmissionLines(std::vector<std::u16string>& Lines) const;
  // Sets the box of the control (width and height) from its font.
  void Measure(int32_t& W, int32_t& H) const;
  // Paints the control into the box.
  void Paint(TCanvas& Canvas, const TRect& Box) const;
};

// An image that sits at one character of a text section (IMG), or a list marker picture.
// A form control sits the same way and is drawn by its TFormControl.
class TImageObj {
 public:
  TImageObj() = default;
  // From the IMG attributes.
  TImageObj(const TAttributeList& L);

  int32_t Pos = 0;                          // character position in the section
  int32_t ImageWidth = 0, ImageHeight = 0;  // the box on the line, border included
  AlignmentType ObjAlign = ABottom;
  int32_t Indent = 0;  // x of a floated image
  int32_t HSpaceL = 0, HSpaceR = 0, VSpaceT = 0, VSpaceB = 0;
  int32_t SpecWidth = -1, SpecHeight = -1;
  bool PercentWidth = false, PercentHeight = false;
  std::u16string Alt;
  std::string ImageTitle;
  bool ImageKnown = false, NoBorder = false;
  int32_t BorderSize = 0;
  std::string Source;
  int32_t ObjWidth = 0, ObjHeight = 0, AltWidth = 0, AltHeight = 0;
  bool IsMap = false, UseMap = false;
  std::string MapName;
  // An INPUT of type image: the picture submits form SubmitForm (-1 for a plain picture)
  // with the clicked point as "name.x" and "name.y".
  int32_t SubmitForm = -1;
  std::u16string SubmitName;
  int32_t SubmitTabIndex = 0;  // its TABINDEX (1 or more), 0 without one
  // Where the object was last laid out and painted (document coordinates).
  int32_t DrawXX = 0, DrawYY = 0;
  bool Floating() const { return ObjAlign == ALeft || ObjAlign == ARight; }

  std::shared_ptr<const TCachedPicture> Picture;  // shared with the cache
  // Set for a form control; shared with layout copies, so a value given to the live
  // document's control shows in every copy.
  std::shared_ptr<TFormControl> Control;
  bool Loaded = false;                            // the cache has been asked

  // Applies the element's style: vertical-align, float, margins and borders, sizes.
  void ProcessProperties(const TProperties& Prop);
  // Loads the picture on first need and sizes the box for the available room. InLink:
  // the image sits in a link (a border of at least one pixel unless BORDER=0).
  void DrawLogic(TSectionList& SL, int32_t AvailableWidth, int32_t AvailableHeight, bool InLink);
  // Paints the object with its box's top left at (X, TopY) (window coordinates). TextColor
  // is used for the border and the alternative text.
  // Animated: an animated GIF shows its current frame (the screen), else its first (pages).
  void Draw(TCanvas& Canvas, int32_t X, int32_t TopY, TColor TextColor, bool Animated = false);
  // The picture (or the missing-image box) alone, W x H at (X, Y).
  void DoDraw(TCanvas& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, bool Animated = false) const;
  bool Missing() const { return !Picture && !Control; }
};

// Paints the missing-image box (a sunken frame with a small broken-picture sign and the
// alternative text wrapped inside).
void DrawMissingImageBox(TCanvas& Canvas, const TRect& Box, const std::u16string& Alt,
                         TColor TextColor);

// Tiles a picture over a rectangle from an origin (the background of a block or page).
// Animated: an animated GIF's tiles show its current frame and the covered area is noted
// among its shown places (the preview); otherwise every picture shows its first frame
// (pages). Under: the one colour the area was filled with just before, when it was (a
// page's background), so that a picture with transparent parts can be laid over it whole.
void BuildTiledBackground(TCanvas& Canvas, const TCachedPicture& Picture, const TRect& Area,
                          int32_t OriginX, int32_t OriginY, bool RepeatX, bool RepeatY,
                          bool Animated = false, std::optional<TColor> Under = std::nullopt);

}  // namespace vellumo::html
