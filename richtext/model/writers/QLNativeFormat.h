// The native document format: every item as a header line and a fixed number of lines after
// it, the way each item class stores itself, with note and box bodies nested as whole
// native-format streams. A root document first stores its page set-up and information.
//
// Reading checks every count and length against the bytes left before it takes them, so a
// truncated or forged stream is refused without large allocations or reads past its end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "richtext/model/documents/QLOptions.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo {
class TImageList;
class TGraphic;
}

namespace vellumo::rtf {

class TCustomQLData;
class TCustomQLItemInfo;
class TQLWindowControl;

// The layout a document was saved with: margins, text width limits and reading order, and,
// for a saved page, whether its first and last paragraphs continue across the page edges.
class TQLLayoutInfo {
 public:
  // Little-endian: [size,] kind (0 full, 1 page only), length, the margins block (full
  // records) and the page block (when a paragraph continues).
  void SaveToStream(TStream& Stream, bool IncludeSize, bool OnlyPageInfo) const;
  // Raises EQuilletError "Invalid QLF format" for a full record shorter than its margins
  // block or a negative length, and EReadError for a truncated stream. Bytes beyond the
  // known blocks are skipped.
  void LoadFromStream(TStream& Stream, bool IncludeSize);
  // The record without size as one line of upper-case hexadecimal, and its reverse.
  void SaveTextToStream(TStream& Stream, bool OnlyPageInfo) const;
  void LoadText(const std::string& Hex);
  void LoadBinary(const std::string& Bytes);

  bool Loaded = false;
  int32_t LeftMargin = 0, RightMargin = 0, TopMargin = 0, BottomMargin = 0;
  int32_t MinTextWidth = 0, MaxTextWidth = 0;
  TQLBiDiMode BiDiMode = qlbdUnspecified;
  int32_t LastParaAborted = 0, FirstParaAborted = 0;
  int32_t FirstMarkerListNo = -1, FirstMarkerLevel = 0;
};

struct TQLNativeSaveOptions {
  // Store the document's page set-up and information first (a root document).
  bool Root = true;
  // Picture data and note bodies as a 32-bit length and raw bytes instead of hexadecimal.
  bool Binary = false;
  // Stored after the page set-up of a root document when given.
  const TQLLayoutInfo* Layout = nullptr;
  // Items name their paragraph style (and tabs their text style) by the style's name in
  // double quotes instead of its number, so that the stream can be read into a document
  // whose style sheet orders its styles differently.
  bool UseStyleNames = false;
  // Pictures with their class and data; without, only their names, for the application to
  // give again when the stream is read.
  bool SavePicturesBody = true;
  // Controls with their class and stored properties (the document's control action hears
  // before and after); without, only their names.
  bool SaveControlsBody = false;
};

// The save options the native-format options of a document ask for (binary data, style
// names, picture and control bodies); Root and Layout are the caller's.
TQLNativeSaveOptions QLNativeSaveOptionsFor(TQLFOptions Options);

// Bytes as upper-case hexadecimal digits, two a byte, as the format stores them; and back
// (either case), false for an odd length or a character that is no hexadecimal digit.
std::string QLNativeHex(const std::string& Bytes);
bool QLNativeUnhex(const std::string& S, std::string& Out);

// Tables keep their rows and cells in lines of their own, written by the table module.
// Without such a writer a document holding a table is not saved (nothing is silently
// dropped). Write gives the table's lines after its header; Extras are the item's common
// property lines (each ended by CR LF) for the writer to place among them; with Binary the
// last line is a block of bytes, stored as a 32-bit length and the bytes. Read takes the
// lines of one table record (the last one the block when Binary) and returns the item, or
// null to refuse.
struct TQLNativeTableStreaming {
  std::function<bool(const TCustomQLItemInfo& Table, TCustomQLData& Data, const std::string& Extras,
                     bool Binary, std::vector<std::string>& Lines)>
      Write;
  std::function<std::unique_ptr<TCustomQLItemInfo>(
      TCustomQLData& Data, const std::vector<std::string>& Lines, bool Binary)>
      Read;
};
void QLSetNativeTableStreaming(TQLNativeTableStreaming Streaming);

// Writes the whole document at the stream's position. False, with nothing written, when an
// item cannot be stored (a table without the table streaming, a body that fails).
bool QLSaveNativeToStream(TCustomQLData& Data, TStream& Stream,
                          const TQLNativeSaveOptions& Options = {});
// What the application supplies while reading: items name image lists and controls, which
// are not stored in the stream, and pictures saved without their data.
struct TQLNativeLoadEvents {
  // The image list of a tag stored by an image-list item; without it (or when it gives none)
  // the items keep the tag and have no list. With a list, an image index outside it gives
  // the warning qlfwConvLargeImageIdx and refuses the stream, unless ConvLargeImageIdxToZero
  // makes the index 0.
  std::function<TImageList*(int32_t Tag)> ImageListNeeded;
  bool ConvLargeImageIdxToZero = false;
  // The control of a control item stored without its body, by the item's name and tag;
  // without one the item stays without a control (nothing is drawn or written for it).
  std::function<std::unique_ptr<TQLWindowControl>(const std::u16string& Name,
                                                  const std::u16string& Tag)>
      ControlNeeded;
  // The picture of a picture item stored without its data, by name and tag; without one the
  // item stays without a picture.
  std::function<std::unique_ptr<TGraphic>(const std::u16string& Name, const std::u16string& Tag)>
      PictureNeeded;
  // A picture of an unknown class refuses the stream unless this is set; then the sheet's
  // invalid picture stands in for it.
  bool IgnoreUnknownPicFmt = false;
  // A control of a class this program cannot make (or whose stored properties cannot be
  // read) gives the warning qlfwUnknownCtrls and refuses the stream unless this is set; the
  // item then stays without a control. A property the control class does not know refuses
  // it too, unless IgnoreUnknownCtrlProperties (the property is then skipped).
  bool IgnoreUnknownCtrls = false;
  bool IgnoreUnknownCtrlProperties = false;
  // When given, receives the warnings of the read (added to what it holds).
  TQLNativeWarnings* Warnings = nullptr;
};
// The load settings the native-format options of a document ask for (what is ignored, what
// is converted).
void QLNativeLoadOptionsFor(TQLFOptions Options, TQLNativeLoadEvents& Events);
// Clears Data and reads a native-format stream from its position to its end. False, with
// Data cleared, for anything that is not a complete, well-formed native-format stream.
// Layout (when given) receives the stored layout record; its Loaded tells whether there was one.
bool QLLoadNativeFromStream(TCustomQLData& Data, TStream& Stream, TQLLayoutInfo* Layout = nullptr,
                            const TQLNativeLoadEvents& Events = {});
// Reads a native-format stream from its position and inserts its items before item Index
// (0 to the item count) as whole paragraphs: the first inserted item and the item after the
// inserted ones start paragraphs. The stream's layout and document parameters are not
// applied. False, with Data as it was, for a bad Index or stream.
bool QLInsertNativeFromStream(TCustomQLData& Data, TStream& Stream, int32_t Index);
// Appends a native-format stream. With ParaNo -1 its first paragraph continues the
// document's last one (in that paragraph's style); otherwise it starts a paragraph whose
// items take paragraph style ParaNo. False, with Data as it was, for a bad ParaNo or stream.
bool QLAppendNativeFromStream(TCustomQLData& Data, TStream& Stream, int32_t ParaNo);

}  // namespace vellumo::rtf
