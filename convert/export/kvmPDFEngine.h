// The conversion framework's document engine and PDF writer. They are the export engine's
// classes (export/) under the framework's names, each made with the framework's writer and
// playback options, which is all that differs:
//  - the header's second line is "%" and the bytes E2 E3 CF D3;
//  - the producer is "Stavelo Vantis4.0.0.516" (information dictionary and XMP);
//  - Compression.Enabled and Level decide how streams are packed (cFastest: stored deflate
//    blocks; off: no filter);
//  - a text's base line lies the font's ascent below the item's top;
//  - clips have one state (no separate state for rectangle intersections);
//  - drawn rectangles keep their place, path ellipses start at the bottom, pictures are
//    opaque; the XMP packet names the author and gives an attached invoice the level "BASIC";
//  - metafile pens of width 0 stay 0 wide, FILLRGN with an unknown brush takes the brush
//    created last, quotation marks are kept as drawn;
//  - form fields carry the three field preferences as /Ff and print (/F 4); a signature that
//    is set up is always made; files attached before BeginDoc are embedded (the list ends
//    with the document); a Group 4 code ending on a byte boundary gets a zero byte after it;
//    no face is excepted from writing the recorded text advances.
// Preferences.Version of the framework is the shared PDFVersion, Preferences.EmbedTrueTypeFonts
// the shared PDFPreferences.EmbedTrueTypeFonts.
#pragma once

#include <memory>

#include "export/kvMetafileProcessor.h"
#include "export/kvPDFEngine.h"

namespace vellumo::kvconv::kvmexport {

// The framework's names of the shared settings' values.
using TkvPDFSubVersion = kvexport::TkvPDFVersion;
inline constexpr TkvPDFSubVersion sPDF_VER14 = kvexport::PDF_VER14;
inline constexpr TkvPDFSubVersion sPDF_VER15 = kvexport::PDF_VER15;
inline constexpr TkvPDFSubVersion sPDF_VER16 = kvexport::PDF_VER16;
inline constexpr TkvPDFSubVersion sPDF_VER17 = kvexport::PDF_VER17;
inline constexpr TkvPDFSubVersion sPDFA_VER1B = kvexport::PDFA_VER1B;
inline constexpr TkvPDFSubVersion sPDFA_VER2B = kvexport::PDFA_VER2B;
inline constexpr TkvPDFSubVersion sPDFA_VER3B = kvexport::PDFA_VER3B;
// The framework's encryption levels have no owner lock; they are the shared levels.
inline constexpr vellumo::TkvPDFEncryptionLevel e40bit = vellumo::elRC4_40Bit;
inline constexpr vellumo::TkvPDFEncryptionLevel e128bit = vellumo::elRC4_128Bit;
using TkvCompressionLevel = kvexport::TkvCompressionLevel;
inline constexpr TkvCompressionLevel cFastest = kvexport::clFastest;
inline constexpr TkvCompressionLevel cNormal = kvexport::clNormal;
inline constexpr TkvCompressionLevel cMaxCompress = kvexport::clMaxCompress;

// The options that make the shared classes write as the framework does.
kvexport::TkvPDFWriterOptions FrameworkWriterOptions();
kvexport::TkvMetafileOptions FrameworkMetafileOptions();
// Sets both on an engine.
void UseFrameworkOptions(kvexport::TkvCustomDocumentEngine& Engine);
void UseFrameworkOptions(kvexport::TkvCustomPDFEngine& Engine);

class TkvCustomDocumentEngine : public kvexport::TkvCustomDocumentEngine {
 public:
  TkvCustomDocumentEngine() { UseFrameworkOptions(*this); }
};

class TkvCustomPlainSheetEngine : public kvexport::TkvCustomPlainSheetEngine {
 public:
  TkvCustomPlainSheetEngine() { UseFrameworkOptions(*this); }
};

class TkvCustomPDFEngine : public kvexport::TkvCustomPDFEngine {
 public:
  TkvCustomPDFEngine() { UseFrameworkOptions(*this); }
};

class TkvExPDFEngine : public kvexport::TkvExPDFEngine {
 public:
  TkvExPDFEngine() { UseFrameworkOptions(*this); }
};

class TkvPDFEngine : public TkvExPDFEngine {};

// Plays a metafile into an engine's items as the framework reads the records.
class TkvMetafileProcessor : public kvexport::TkvMetafileProcessor {
 public:
  explicit TkvMetafileProcessor(kvexport::TkvCustomDocumentEngine& Engine)
      : kvexport::TkvMetafileProcessor(Engine) {
    Options = FrameworkMetafileOptions();
  }
};

// Makes the framework's PDF documents save through TkvPDFEngine (the program calls it once
// at start-up, beside the reading engine's registration).
void RegisterPDFWritingEngine();

}  // namespace vellumo::kvconv::kvmexport
