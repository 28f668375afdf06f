// The settings a document tree shares: the viewer's options, the options of the native
// format and of RTF saving, the warnings of the last native-format read, and the flags of the
// document. The viewer keeps them; every document of its tree asks its root for them, so
// they live here where both the documents and the viewer see them.
#pragma once

#include <cstdint>

#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::rtf {

enum TQLOption : uint8_t {
  qloAllowSelection,
  qloSingleClick,
  qloScrollToEnd,
  qloClientTextWidth,
  qloShowCheckpoints,
  qloShowPageBreaks,
  qloShowSpecialCharacters,
  qloShowHiddenText,
  qloTagsArePChars,
  qloAutoCopyText,
  qloAutoCopyUnicodeText,
  qloAutoCopyQLF,
  qloAutoCopyImage,
  qloAutoCopyRTF,
  qloFormatInvalidate,
  qloDblClickSelectsWord,
  qloRClickDeselects,
  qloDisallowDrag,
  qloShowItemHints,
  qloShowGridLines,
  qloFastFormatting,
  qloPercentEncodedURL
};
using TQLOptions = TQLSet<TQLOption>;

enum TQLFlag : uint8_t {
  qlflUseJumps,
  qlflIgnoreMouseLeave,
  qlflTrim,
  qlflShareContents,
  qlflUseExternalLeading,
  qlflMouseXYAlwaysCorrect,
  qlflAllowCustomDrawItems,
  qlflPrinting,
  qlflRootEditor,
  qlflRoot,
  qlflDBQuilletEdit,
  qlflCanUseCustomPPI,
  qlflCanProcessGetText,
  qlflProcessedWidthHeight
};
using TQLFlags = TQLSet<TQLFlag>;

// Options of the suite's native document format.
enum TQLFOption : uint8_t {
  qlfoSavePicturesBody,
  qlfoSaveControlsBody,
  qlfoIgnoreUnknownPicFmt,
  qlfoIgnoreUnknownCtrls,
  qlfoConvUnknownStylesToZero,
  qlfoConvLargeImageIdxToZero,
  qlfoSaveBinary,
  qlfoUseStyleNames,
  qlfoSaveBack,
  qlfoLoadBack,
  qlfoSaveTextStyles,
  qlfoSaveParaStyles,
  qlfoSaveLayout,
  qlfoLoadLayout,
  qlfoSaveDocProperties,
  qlfoLoadDocProperties,
  // A stored control property its class does not know is skipped instead of refusing the
  // stream.
  qlfoIgnoreUnknownCtrlProperties
};
using TQLFOptions = TQLSet<TQLFOption>;

enum TQLRTFOption : uint8_t {
  qlrtfSaveStyleSheet,
  qlrtfDuplicateUnicode,
  qlrtfSaveEMFAsWMF,
  qlrtfSaveJpegAsJpeg,
  qlrtfSavePngAsPng,
  // RTF and DOCX saves of the whole document also write the header and footer documents of
  // the viewer's RTF reader properties.
  qlrtfSaveHeaderFooter,
  // Pictures other than metafiles, PNG and JPEG (and animated ones) are written as bitmaps
  // rather than drawn into a metafile.
  qlrtfSaveBitmapDefault,
  // A picture drawn into a metafile for RTF is written as an enhanced metafile.
  qlrtfSaveEMFDefault,
  // A picture written as a bitmap is written as PNG instead.
  qlrtfPNGInsteadOfBitmap,
  // Picture data is written as raw bytes after \bin instead of hexadecimal text.
  qlrtfSavePicturesBinary
};
using TQLRTFOptions = TQLSet<TQLRTFOption>;

// What pictures do for a display with a colour palette: nothing, take the palette, or keep a
// copy drawn with it (with CreateCopiesEx a JPEG's copy is a bitmap).
enum TQLPaletteAction : uint8_t {
  qlpaDoNothing,
  qlpaAssignPalette,
  qlpaCreateCopies,
  qlpaCreateCopiesEx
};

// Problems met while reading the native format that did not (or, with the matching option,
// need not) refuse the stream: a picture of a class this program does not know, picture data
// that could not be loaded (the sheet's invalid picture stands in for it), a control that
// could not be made, an image index beyond its image list.
enum TQLNativeWarning : uint8_t {
  qlfwUnknownPicFmt,
  qlfwInvalidPicture,
  qlfwUnknownCtrls,
  qlfwConvLargeImageIdx
};
using TQLNativeWarnings = TQLSet<TQLNativeWarning>;
using TQLFWarnings = TQLNativeWarnings;

}  // namespace vellumo::rtf
