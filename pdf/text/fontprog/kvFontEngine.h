// The font-program engine: recognises the kind of an embedded font program
// (TrueType, OpenType with CFF outlines, Type 1, bare CFF, CID-keyed CFF) and
// hands back a handler that gives glyph outlines and properties.
//
// A handler reads the whole program once, when it is probed; glyphs are
// decoded on demand and every outline is cached per glyph, size and
// resolution. Outline requests never raise: a glyph whose data is damaged
// gives the handler's "no outline" answer (nil or an empty outline).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

namespace vellumo {

class TkvStream;

enum TkvFontType { ftTrueType, ftTrueTypeCollection, ftType1, ftCFF, ftOpenType, ftUnknown };

// The character-code interpretation under which a handler maps codes to
// glyphs: the cmap platform/encoding pairs (Unicode 0..4, Macintosh 0..31,
// Windows 0..6 and 10), then three that are not cmap encodings.
enum class TkvFontEncoding : int32_t {
  Unicode_1_0,
  Unicode_1_1,
  Unicode_ISO_10646_1993,
  Unicode_2_0_BMPonly,
  Unicode_2_0_Full,
  Macintosh_Roman,
  Macintosh_Japanese,
  Macintosh_Chinese_Traditional,
  Macintosh_Korean,
  Macintosh_Arabic,
  Macintosh_Hebrew,
  Macintosh_Greek,
  Macintosh_Russian,
  Macintosh_RSymbol,
  Macintosh_Devanagari,
  Macintosh_Gurmukhi,
  Macintosh_Gujarati,
  Macintosh_Oriya,
  Macintosh_Bengali,
  Macintosh_Tamil,
  Macintosh_Telugu,
  Macintosh_Kannada,
  Macintosh_Malayalam,
  Macintosh_Sinhalese,
  Macintosh_Burmese,
  Macintosh_Khmer,
  Macintosh_Thai,
  Macintosh_Laotian,
  Macintosh_Georgian,
  Macintosh_Armenian,
  Macintosh_Chinese_Simplified,
  Macintosh_Tibetan,
  Macintosh_Mongolian,
  Macintosh_Geez,
  Macintosh_Slavic,
  Macintosh_Vietnamese,
  Macintosh_Sindhi,
  Microsoft_Symbol,
  Microsoft_Unicode_BMPonly,
  Microsoft_ShiftJIS,
  Microsoft_PRC,
  Microsoft_Big5,
  Microsoft_Wansung,
  Microsoft_Johab,
  Microsoft_Unicode_Full,
  Standard,
  Expert,
  None
};

// The enumeration name of an encoding ("Microsoft_Symbol").
const char* FontEncodingName(TkvFontEncoding AEncoding);

enum TkvGlyphDrawingCommand { otMoveTo, otLineTo, otCurveTo, otClosePath, otTransform, otAddShape };

struct TkvFontBBox {
  float XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};

// One drawing instruction; the meaning of the arguments by command:
//   otMoveTo     0-1: x, y                     a new figure begins at (x, y)
//   otLineTo     0-3: x0, y0, x1, y1           segment from (x0, y0) to (x1, y1)
//   otCurveTo    0-7: x0 y0 x1 y1 x2 y2 x3 y3  cubic Bezier from (x0, y0) to (x3, y3)
//   otClosePath  -                             closes the figure; the next segment begins a new one
//   otTransform  0-5: a, b, c, d, dx, dy       matrix of the sub-shape that follows, up to the
//                                              next otAddShape: x' = a x + c y + dx,
//                                              y' = b x + d y + dy (device units)
//   otAddShape   -                             ends the sub-shape; it joins the glyph, transformed
//                                              by the preceding otTransform if there is one
// Unused arguments are 0. Coordinates are device units of the request: font
// units scaled to AFontsize at Adpi dots per inch, y growing downwards from
// the glyph origin.
struct TkvGlyphDrawingInstruction {
  TkvGlyphDrawingCommand Command = otMoveTo;
  double Arguments[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};
using PTkvGlyphDrawingInstruction = TkvGlyphDrawingInstruction*;

// A glyph outline: an ordered list of drawing instructions.
class TkvGlyphDrawingData {
 public:
  using TItems = std::pmr::vector<TkvGlyphDrawingInstruction>;
  TkvGlyphDrawingData() = default;
  // A list whose instructions live in AResource (a handler's outline arena).
  explicit TkvGlyphDrawingData(std::pmr::memory_resource* AResource) : FItems(AResource) {}

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Appends an instruction; returns its index.
  int32_t Add(const TkvGlyphDrawingInstruction& Value);
  // Appends a copy of every instruction of Value.
  void Add(const TkvGlyphDrawingData& Value);
  const TkvGlyphDrawingInstruction& GetInstruction(int32_t Index) const { return FItems.at(Index); }
  const TkvGlyphDrawingInstruction& operator[](int32_t Index) const { return FItems[Index]; }
  const TItems& Items() const { return FItems; }
  void Reserve(size_t N) { FItems.reserve(N); }
  void Clear() { FItems.clear(); }
  // Keeps the first ACount instructions.
  void Truncate(size_t ACount) {
    if (ACount < FItems.size()) FItems.resize(ACount);
  }

 private:
  TItems FItems;
};

// The exact bounding box of an outline in its device units (the extremes of
// its segments, curves included, with every sub-shape's matrix applied).
// False, and the box left untouched, when the outline has no segment.
bool GetGlyphDrawingBounds(const TkvGlyphDrawingData& AData, double& XMin, double& YMin,
                           double& XMax, double& YMax);

// The whole font program as read from its stream; shared by the handlers that
// need it (the OpenType handler hands its CFF table to a CFF handler).
using TkvFontBytes = std::shared_ptr<const std::vector<uint8_t>>;

// A dictionary of glyph keys to glyph names, and of property names to texts.
using TkvGlyphIdNameDict = std::map<int32_t, std::string>;
using TkvFontProperties = std::map<std::string, std::string>;

// The handler every font-program kind implements.
class TkvBaseFontHandler {
 public:
  TkvBaseFontHandler() = default;
  virtual ~TkvBaseFontHandler();
  TkvBaseFontHandler(const TkvBaseFontHandler&) = delete;
  TkvBaseFontHandler& operator=(const TkvBaseFontHandler&) = delete;

  virtual TkvFontType GetFontType() { return ftUnknown; }
  virtual std::string GetFontName() { return {}; }
  // Reads the program from the start of AStream (kept as Stream); true when
  // this handler accepts it and has read it. Never raises.
  virtual bool Check(TkvStream* AStream);
  // The same over bytes already read; the engine reads a stream once and
  // probes every handler with its bytes.
  virtual bool CheckData(const TkvFontBytes& AData) = 0;

  // Outlines belong to the handler (its cache): never free them, and use one
  // before asking the same handler for the next.
  virtual const TkvGlyphDrawingData* GetOutlineForGlyphName(const std::string& AGlyphName,
                                                            float AFontsize, int32_t Adpi,
                                                            TkvFontEncoding AEncoding) = 0;
  virtual const TkvGlyphDrawingData* GetOutlineForCharCode(int32_t ACharCode, float AFontsize,
                                                           int32_t Adpi,
                                                           TkvFontEncoding AEncoding) = 0;
  virtual const TkvGlyphDrawingData* GetOutlineForGlyphID(int32_t AGlyphId, float AFontsize,
                                                          int32_t Adpi,
                                                          TkvFontEncoding AEncoding) = 0;
  virtual bool IsCharCodeAvailable(int32_t ACharCode, TkvFontEncoding AEncoding) = 0;
  virtual TkvGlyphIdNameDict GetGlyphIdNameDict() = 0;
  virtual void Close() = 0;
  virtual TkvFontProperties GetAllProperties() = 0;

  TkvStream* GetStream() const { return FStream; }
  void SetStream(TkvStream* AStream) { FStream = AStream; }
  // When set, the handler releases its reference to Stream when destroyed.
  bool GetFreeStream() const { return FFreeStream; }
  void SetFreeStream(bool AValue) { FFreeStream = AValue; }

  // Plain metric fields; handlers that keep their own tables leave them 0.
  int32_t GetAscender() const { return FAscender; }
  int32_t GetDescender() const { return FDescender; }
  const TkvFontBBox& GetFontBbox() const { return FFontBbox; }
  int32_t GetUnits_per_em() const { return FUnits_per_em; }
  int32_t GetNumGlyphs() const { return FNumGlyphs; }
  const std::vector<TkvFontEncoding>& GetSupportedEncodingsField() const {
    return FSupportedEncodings;
  }

 protected:
  TkvStream* FStream = nullptr;
  bool FFreeStream = false;
  int32_t FAscender = 0;
  TkvFontBBox FFontBbox;
  int32_t FUnits_per_em = 0;
  int32_t FNumGlyphs = 0;
  int32_t FDescender = 0;
  std::vector<TkvFontEncoding> FSupportedEncodings;
};

// Reads a whole kit stream from its start; an empty result when it holds
// nothing or more than the engine accepts (256 MB).
std::vector<uint8_t> ReadWholeFontStream(TkvStream* AStream);

// The factory. Every handler it returns belongs to it.
class TkvFontEngine {
 public:
  TkvFontEngine() = default;
  ~TkvFontEngine();
  TkvFontEngine(const TkvFontEngine&) = delete;
  TkvFontEngine& operator=(const TkvFontEngine&) = delete;

  // Tries OpenType, TrueType, Type 1, CFF and CID-keyed CFF in this order; the
  // first that accepts is returned. nullptr when none does, also for damaged
  // programs: nothing raised while a program is read leaves this call. The
  // stream stays the caller's (the handler keeps its own copy of the bytes)
  // unless FreeStream is set on the handler.
  TkvBaseFontHandler* CreateFontFromStream(TkvStream* Stream);
  // The same over bytes in memory.
  TkvBaseFontHandler* CreateFontFromBytes(std::vector<uint8_t> Data);
  // Reads the file into a memory stream that the handler owns (FreeStream).
  // Raises the stream class's error when the file cannot be opened.
  TkvBaseFontHandler* CreateFontFromFile(const std::string& FileName);

  int32_t HandlerCount() const { return static_cast<int32_t>(FFontHandlers.size()); }

 private:
  TkvBaseFontHandler* Probe(const TkvFontBytes& AData, TkvStream* AStream);
  std::vector<std::unique_ptr<TkvBaseFontHandler>> FFontHandlers;
};

// ---- text helpers of the Type 1 reader ----

class TkvBinaryReader;

// One line of bytes up to CR, LF or the end; the terminator is not part of
// it; a CR LF pair is one terminator.
std::string ReadStreamLine(TkvStream* AStream);
// One line up to and including its CR or LF (after CR LF the LF is left for
// the next call).
std::string ReadReaderLine(TkvBinaryReader& AReader);
bool ReaderAtEnd(TkvBinaryReader& AReader);
char DigitToChar(uint8_t AValue);
// The digits of AValue in ABase (2..36), most significant first; "0" for 0 or
// negative values.
std::string IntToBase(int64_t AValue, int32_t ABase);
// Each character a decimal digit read as an octal place; raises EConvertError
// for anything else.
int32_t OctalToInt(const std::string& AText);

}  // namespace vellumo
