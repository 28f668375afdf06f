// The conversion framework's font programs: the reader interface (TkvBaseFont), the
// outline records (TkvRecList) and the font engine (TkvFontEngine) through which the
// framework's page analysis measures glyphs of embedded font programs.
//
// Everything stands on the kit's font-program engine (pdf/text/fontprog/): the readers,
// the CFF structures, the charstring interpreter and the byte readers are the kit's,
// named here in the framework's namespace. What the framework adds:
// - TkvRecList reads the kit's outline (TkvGlyphDrawingData) as a list of named steps
//   ("moveto", "lineto", "curveto", "closepath", "close", "addshape",
//   "transformmatrix"): one outline store, read two ways, no copy of the outline;
// - TkvFontEngine: the probe over a stream, caches keyed by character code, glyph index
//   or glyph name (a missing outline is remembered as none), delivery of the record list
//   to the caller's receiver, and the choice of a TrueType character map.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "pdf/text/fontprog/kvCFFHandler.h"
#include "pdf/text/fontprog/kvCIDFontHandler.h"
#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvFontReaders.h"
#include "pdf/text/fontprog/kvTTFHandler.h"
#include "pdf/text/fontprog/kvType1PFBHandler.h"

namespace vellumo {
class TkvStream;
}

namespace vellumo::kvconv {

// The kit's readers and byte readers under the framework's names.
using TkvType1CFFHandler = vellumo::TkvType1CFFHandler;
using TkvType1pfbHandler = vellumo::TkvType1PFBHandler;
using TkvCIDFontHandler = vellumo::TkvCIDFontHandler;
using TkvTrueTypeHandler = vellumo::TkvTTFHandler;
using TkvByteArrayReader = vellumo::TkvByteArrayReader;
using TkvBinaryReader = vellumo::TkvBinaryReader;
// The character-code mapping a reader is asked to use (48 values, the kit's order:
// Unicode_1_0 = 0 ... Macintosh_Roman = 5 ... Microsoft_Symbol = 37 ... None = 47).
using EncodingType = vellumo::TkvFontEncoding;

enum class FontType { TrueType, TrueTypeCollection, Type1, CFF, OpenType };
// How the engine reads its glyph key: a character code, a glyph index or a glyph name.
enum class TGlyphType { gtCharCode, gtGlyphIndex, gtGlyphName };

struct TkvPointF {
  float X = 0, Y = 0;
};

// One named drawing step, in device units (y growing downwards). Only the fields of the
// step's kind carry values:
// - "moveto": X, Y, pt2 and prev = the new point;
// - "lineto": prev = the segment's start, pt2 (and X, Y) = its end;
// - "curveto": pt3[0] start, pt3[1], pt3[2] control points, pt3[3] end;
// - "closepath": prev = the current point, strt = the figure's start (the segment
//   between them closes the figure); "close" (TrueType outlines): closes the figure;
// - "addshape": ends a shape (a contour of a glyph, or a component);
// - "transformmatrix": pt3[0] = (a, b), pt3[1] = (c, d), pt3[2] = (tx, ty), the
//   component's matrix (x' = a x + c y + tx, y' = b x + d y + ty, device units).
struct Instructions {
  const char* Name = "";
  float X = 0, Y = 0;
  TkvPointF pt2, prev, strt;
  TkvPointF pt3[7];
};

// The outline of one glyph as named steps: a view over the kit's outline, which the
// kit's reader keeps (the list is valid as long as the engine that gave it).
class TkvRecList {
 public:
  // ATrueType: closepath steps read as "close" (the TrueType reader's form).
  TkvRecList(const TkvGlyphDrawingData* AData, bool ATrueType)
      : FData(AData), FTrueType(ATrueType) {}
  int32_t Count() const { return FData ? FData->Count() : 0; }
  // The step at Index (std::out_of_range outside the list); reading in ascending order
  // costs one step each.
  Instructions GetItem(int32_t Index) const;
  // Every step in order (one pass over the outline).
  std::vector<Instructions> Items() const;
  // The kit's outline that this list reads.
  const TkvGlyphDrawingData* Outline() const { return FData; }

  static Instructions FromInstruction(const TkvGlyphDrawingInstruction& I, bool ATrueType);

 private:
  const TkvGlyphDrawingData* FData;
  bool FTrueType;
};

// The reader interface of the framework over one of the kit's readers. The outline
// operations give a list over the outline the reader keeps; a list whose Outline() is
// null when the glyph has no outline.
class TkvBaseFont {
 public:
  explicit TkvBaseFont(TkvBaseFontHandler* AHandler);
  TkvRecList GetOutlineForGlyphName(const std::string& AGlyphName, float AFontsize, int32_t Adpi,
                                    EncodingType AEncoding);
  TkvRecList GetOutlineForCharCode(int32_t ACharCode, float AFontsize, int32_t Adpi,
                                   EncodingType AEncoding);
  TkvRecList GetOutlineForGlyphID(int32_t AGlyphId, float AFontsize, int32_t Adpi,
                                  EncodingType AEncoding);
  bool IsCharCodeAvailable(int32_t ACharCode, EncodingType AEncoding);
  FontType GetFontType() const { return FType; }
  // The reader does not release what it read: outlines given out stay valid.
  void Close() {}
  TkvBaseFontHandler* Handler() const { return FHandler; }

 private:
  // The TrueType character map for AEncoding: that one when the program has it, else
  // by platform and encoding: (3,1), then (3,0) with codes + 0xF000, then (1,0), then
  // the first Unicode one (0,*); None when the program has no character map.
  EncodingType TrueTypeMap(EncodingType AEncoding);
  TkvRecList List(const TkvGlyphDrawingData* AData) const {
    return TkvRecList(AData, FType == FontType::TrueType);
  }

  TkvBaseFontHandler* FHandler;
  FontType FType;
  bool FHaveMaps = false;  // FMaps read
  std::vector<TkvFontEncoding> FMaps;
};

// The receiver of a glyph's records (nullptr when the glyph has no outline). The list
// is valid during the call; the outline it reads stays the engine's (Outline()).
using TkvOnCharDraw = std::function<void(const TkvRecList*)>;

// The framework's front end: probes a font program and delivers outlines by code,
// glyph index or name. Outlines are cached by the kit's reader under the glyph, size and
// resolution: the same request reads the same outline (the same Outline()), another size
// an outline at that size, and a glyph without outline is remembered as none.
class TkvFontEngine {
 public:
  // Reads AStream from its start. AFontSize and the resolutions are kept only.
  TkvFontEngine(vellumo::TkvStream* AStream, int32_t AFontSize, int32_t AHorRes, int32_t AVerRes);
  // The same over bytes in memory.
  TkvFontEngine(std::vector<uint8_t> AData, int32_t AFontSize, int32_t AHorRes, int32_t AVerRes);
  TkvFontEngine(const TkvFontEngine&) = delete;
  TkvFontEngine& operator=(const TkvFontEngine&) = delete;

  // A reader accepted the program.
  bool IsLoaded = false;
  // Passed to every reader call.
  EncodingType Encoding = EncodingType::Unicode_1_0;

  // The glyph of AText's first character code (gtCharCode, gtGlyphIndex) or of the
  // name AText (gtGlyphName) to the receiver; nothing when no reader accepted the
  // program or AText is empty. Always 0.
  int32_t DecomposeOutlineGlyph(const std::u16string& AText, double AFontSize, int32_t ADpi,
                                const TkvOnCharDraw& ADrawCharCallback, TGlyphType AGlyphType);
  // By character code, the size exact.
  int32_t DecomposeOutlineGlyph(int32_t ACharcode, double AFontSize, int32_t ADpi,
                                const TkvOnCharDraw& ADrawCharCallback);
  // By the code when the program maps it, else by the code + 0xF000 (16 bits), where
  // symbolic TrueType programs put their glyphs.
  int32_t DecomposeCharOrSymbol(int32_t ACharcode, double AFontSize, int32_t ADpi,
                                const TkvOnCharDraw& ADrawCharCallback);
  bool isCharcodeAvailable(int32_t ACharcode);

  // The chosen reader (nullptr when none accepted).
  TkvBaseFont* Font() const { return FFont.get(); }
  int32_t FontSize() const { return FFontSize; }

 private:
  void Probe(std::vector<uint8_t> AData);
  // Hands the list of AMake's outline to the receiver (nullptr for none).
  void Deliver(const TkvOnCharDraw& ADrawCharCallback, const std::function<TkvRecList()>& AMake);

  int32_t FFontSize, FHorRes, FVerRes;
  vellumo::TkvFontEngine FEngine;  // owns the kit's reader
  std::unique_ptr<TkvBaseFont> FFont;
};

}  // namespace vellumo::kvconv
