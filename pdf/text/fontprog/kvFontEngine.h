// The font-program engine: recognises the kind of an embedded font program
// (TrueType, OpenType with CFF outlines, Type 1, bare CFF, CID-keyed CFF) and
// hands back a handler that gives glyph outlines and properties.
//
// A handler reads the whole program once, when it is probed; glyphs are
// decoded on demand and every outline is cached per glyph, size and
// resolution. Outline requests never raise: a glyph whose data is damaged
// gives the handler's "no outline" answer (nil or an empty outline).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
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
//
// The list is stored compactly: one opcode byte per instruction and, in one
// flat array, only the points each instruction adds, in font units with y
// upwards, plus one scale (device units per font unit). A segment's start
// point is the end of the instruction before it (the pen), so it is not
// stored; the instructions are rebuilt in device units when they are read
// (Items, GetInstruction), which costs a few multiplications each. A kept
// outline (Assign) whose points are all whole or half units within 16 bits,
// as TrueType points and nearly all CFF points are, holds them as 16-bit
// integers, half the room again.
//
// Handlers build outlines with the font-unit operations (MoveTo ... AddShape);
// Add(instruction) takes device units and keeps any start point that differs
// from the pen, so every list of instructions round-trips.
class TkvGlyphDrawingData {
  // The pen (where the last segment ended) and the start of the figure.
  struct TPen {
    float X = 0, Y = 0, Sx = 0, Sy = 0;
  };

 public:
  // Stored opcodes: the first six are the commands themselves; the others are
  // the forms with more or fewer points that the compact record adds.
  enum TOp : uint8_t {
    opMoveTo = otMoveTo,        // x y: pen and figure start
    opLineTo = otLineTo,        // x y, from the pen
    opCurveTo = otCurveTo,      // x1 y1 x2 y2 x3 y3, from the pen
    opClosePath = otClosePath,  // (pen, figure start)
    opTransform = otTransform,  // a b c d dx dy as six doubles (12 slots), font units, y up
    opAddShape = otAddShape,
    opQuadTo,     // qx qy x y: the quadratic piece from the pen, drawn as its exact cubic
    opCloseAt,    // x y: closepath (x, y, x, y); (x, y) becomes pen and figure start
    opLineFrom,   // x0 y0 x1 y1: a segment that does not start at the pen
    opCurveFrom,  // x0 y0 ... x3 y3
    opCloseFrom,  // cx cy sx sy: pen (cx, cy), figure start (sx, sy)
    opCount
  };
  // Values each opcode takes in the point array.
  static constexpr uint8_t KOpSlots[opCount] = {2, 2, 6, 0, 12, 0, 4, 2, 4, 8, 4};

  using TOps = std::pmr::vector<uint8_t>;
  using TPoints = std::pmr::vector<float>;
  using TPackedPoints = std::pmr::vector<int16_t>;

  TkvGlyphDrawingData() = default;
  // A list whose storage lives in AResource (a handler's outline arena).
  explicit TkvGlyphDrawingData(std::pmr::memory_resource* AResource)
      : FOps(AResource), FPoints(AResource), FPacked(AResource) {}
  TkvGlyphDrawingData(const TkvGlyphDrawingData& O)
      : FOps(O.FOps),
        FPoints(O.FPoints),
        FPacked(O.FPacked),
        FPackShift(O.FPackShift),
        FScale(O.FScale),
        FPen(O.FPen),
        FPenKnown(O.FPenKnown) {}
  TkvGlyphDrawingData& operator=(const TkvGlyphDrawingData& O);

  int32_t Count() const { return static_cast<int32_t>(FOps.size()); }
  bool Empty() const { return FOps.empty(); }

  // ---- reading (device units) ----

  // Walks the instructions in order; the reference an iterator gives stays
  // valid until it moves.
  class TIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TkvGlyphDrawingInstruction;
    using difference_type = std::ptrdiff_t;
    using pointer = const TkvGlyphDrawingInstruction*;
    using reference = const TkvGlyphDrawingInstruction&;
    TIterator() = default;
    reference operator*() const;
    pointer operator->() const { return &**this; }
    TIterator& operator++();
    bool operator==(const TIterator& O) const { return FOp == O.FOp; }
    bool operator!=(const TIterator& O) const { return FOp != O.FOp; }

   private:
    friend class TkvGlyphDrawingData;
    TIterator(const TkvGlyphDrawingData* AData, size_t AOp) : FData(AData), FOp(AOp) {}
    const TkvGlyphDrawingData* FData = nullptr;
    size_t FOp = 0, FPoint = 0;
    TPen FPen;
    mutable bool FDecoded = false;
    mutable TkvGlyphDrawingInstruction FCur;
  };
  struct TRange {
    TIterator Begin, End;
    TIterator begin() const { return Begin; }
    TIterator end() const { return End; }
    size_t size() const { return End.FOp - Begin.FOp; }
  };
  TRange Items() const { return {TIterator(this, 0), TIterator(this, FOps.size())}; }
  // The instruction at Index (std::out_of_range outside the list). The
  // reference stays valid until the next indexed read or change of the list;
  // reading in ascending order costs one step per instruction.
  const TkvGlyphDrawingInstruction& GetInstruction(int32_t Index) const;
  const TkvGlyphDrawingInstruction& operator[](int32_t Index) const {
    return GetInstruction(Index);
  }

  // ---- building ----

  // Appends an instruction given in device units; returns its index.
  int32_t Add(const TkvGlyphDrawingInstruction& Value);
  // Appends a copy of every instruction of Value (as they read).
  void Add(const TkvGlyphDrawingData& Value);
  void Reserve(size_t AOps, size_t APoints = 0) {
    FOps.reserve(AOps);
    FPoints.reserve(APoints ? APoints : 4 * AOps);
  }
  void Clear();
  // Keeps the first ACount instructions.
  void Truncate(size_t ACount);

  // Device units per font unit; x_device = x × Scale, y_device = -(y × Scale).
  double Scale() const { return FScale; }
  void SetScale(double AScale);

  // Font-unit building, y upwards (see TOp).
  void MoveTo(double X, double Y) { Put2(opMoveTo, X, Y, true); }
  void LineTo(double X, double Y) { Put2(opLineTo, X, Y, false); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
    Invalidate();
    ReadyToBuild();
    FOps.push_back(opCurveTo);
    const float P[6] = {float(X1), float(Y1), float(X2), float(Y2), float(X3), float(Y3)};
    FPoints.insert(FPoints.end(), P, P + 6);
    FPen.X = P[4];
    FPen.Y = P[5];
  }
  void QuadTo(double Qx, double Qy, double X, double Y) {
    Invalidate();
    ReadyToBuild();
    FOps.push_back(opQuadTo);
    const float P[4] = {float(Qx), float(Qy), float(X), float(Y)};
    FPoints.insert(FPoints.end(), P, P + 4);
    FPen.X = P[2];
    FPen.Y = P[3];
  }
  void ClosePath() {
    Invalidate();
    FOps.push_back(opClosePath);
  }
  void CloseAt(double X, double Y) { Put2(opCloseAt, X, Y, true); }
  // The matrix of the sub-shape that follows, in font units with y upwards:
  // x' = a x + c y + dx, y' = b x + d y + dy.
  void Transform(double A, double B, double C, double D, double Dx, double Dy);
  void AddShape() {
    Invalidate();
    FOps.push_back(opAddShape);
  }
  // Replaces the list by AOps/APoints (stored form) at AScale, exactly sized,
  // and packs the points when they allow; a point array shorter than the
  // opcodes need cuts the list at the first opcode it cannot serve, and an
  // unknown opcode ends it too. A caller that knows its points may say how
  // they pack (APackShift 0: whole units, 1: halves, within 16 bits; -1:
  // keep floats) and spare the test.
  static constexpr int KFindPackShift = -2;
  void Assign(const uint8_t* AOps, size_t NOps, const float* APoints, size_t NPoints, double AScale,
              int APackShift = KFindPackShift);
  // The same over packed values (value = packed / 2^AShift, AShift 0 or 1),
  // kept packed.
  void Assign(const uint8_t* AOps, size_t NOps, const int16_t* APacked, size_t NPacked, int AShift,
              double AScale);
  // Replaces the list by the stored form of ASource, exactly sized, at AScale.
  void Assign(const TkvGlyphDrawingData& ASource, double AScale);

  // The exact box of the outline in device units (GetGlyphDrawingBounds).
  bool GetBounds(double& XMin, double& YMin, double& XMax, double& YMax) const;

  // The stored form: opcodes, the number of point values, and whether they
  // are packed as 16-bit integers; the bytes both take.
  const TOps& Ops() const { return FOps; }
  size_t PointCount() const { return Packed() ? FPacked.size() : FPoints.size(); }
  bool Packed() const { return FPackShift >= 0; }
  size_t StoredBytes() const {
    return FOps.size() + FPoints.size() * sizeof(float) + FPacked.size() * sizeof(int16_t);
  }

 private:
  struct TCursor {
    int32_t Index = -1;  // the instruction in Cur
    size_t Point = 0;    // where the values after Index begin
    TPen Pen;            // after Index
    TkvGlyphDrawingInstruction Cur;
  };
  void Put2(TOp AOp, double X, double Y, bool AStarts) {
    Invalidate();
    ReadyToBuild();
    FOps.push_back(AOp);
    FPen.X = static_cast<float>(X);
    FPen.Y = static_cast<float>(Y);
    FPoints.push_back(FPen.X);
    FPoints.push_back(FPen.Y);
    if (AStarts) {
      FPen.Sx = FPen.X;
      FPen.Sy = FPen.Y;
    }
  }
  void Invalidate() {
    if (FCursor) FCursor.reset();
  }
  // Before the list grows: packed points back to floats, and the pen found
  // (walking back from the end) when a copy of a stored form left it unknown.
  void ReadyToBuild() {
    if (Packed()) Unpack();
    if (!FPenKnown) FindPen();
  }
  void Unpack();
  void FindPen();
  // Reads the instruction AOp whose values begin at value APoint: its
  // device-unit form (DecodeAt), or only the pen after it (StepAt).
  void DecodeAt(uint8_t AOp, size_t APoint, TPen& APen, TkvGlyphDrawingInstruction& AOut) const;
  void StepAt(uint8_t AOp, size_t APoint, TPen& APen) const;
  template <class T>
  bool BoundsOf(const T* P, double AScale, double& XMin, double& YMin, double& XMax,
                double& YMax) const;

  TOps FOps;
  TPoints FPoints;         // the points as floats, or
  TPackedPoints FPacked;   // as 16-bit integers: value = packed / 2^FPackShift
  int8_t FPackShift = -1;  // -1: the floats hold the points
  double FScale = 1;
  TPen FPen;  // pen and figure start after the last instruction
  bool FPenKnown = true;
  // Indexed reading: where the last GetInstruction stood (made on first use).
  mutable std::unique_ptr<TCursor> FCursor;
};

// The exact bounding box of an outline in its device units (the extremes of
// its segments, curves included, with every sub-shape's matrix applied).
// False, and the box left untouched, when the outline has no segment.
bool GetGlyphDrawingBounds(const TkvGlyphDrawingData& AData, double& XMin, double& YMin,
                           double& XMax, double& YMax);

// The bytes of a whole font program: owned (a program taken from a PDF stream
// or handed over in memory) or a font file mapped read-only (a face read from
// disk: nothing is copied, and only the pages a handler reads become
// resident). Handlers see the same data() and size() either way and check
// every offset against size(): a file can be shorter than its tables say.
class TkvFontProgramBytes {
 public:
  TkvFontProgramBytes() = default;
  explicit TkvFontProgramBytes(std::vector<uint8_t> ABytes)
      : FOwned(std::move(ABytes)), FData(FOwned.data()), FSize(FOwned.size()) {}
  // A buffer the caller filled itself (read from a file, say): taken over as
  // it is, without the zero-fill a vector of that size would cost first.
  TkvFontProgramBytes(std::unique_ptr<uint8_t[]> ABuffer, size_t ASize)
      : FBuffer(std::move(ABuffer)), FData(FBuffer.get()), FSize(FBuffer ? ASize : 0) {}
  ~TkvFontProgramBytes();
  TkvFontProgramBytes(const TkvFontProgramBytes&) = delete;
  TkvFontProgramBytes& operator=(const TkvFontProgramBytes&) = delete;

  // The file FileName, mapped; a file that cannot be mapped is read instead.
  // Raises EFOpenError when it cannot be opened and EReadError when it cannot
  // be read; a file larger than AMaxSize gives empty bytes.
  static std::shared_ptr<const TkvFontProgramBytes> FromFile(const std::string& FileName,
                                                             uint64_t AMaxSize);

  const uint8_t* data() const { return FData; }
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  // Whether the bytes are a mapped file rather than memory of their own.
  bool IsMapped() const { return FMap != nullptr; }

 private:
  std::vector<uint8_t> FOwned;
  std::unique_ptr<uint8_t[]> FBuffer;
  void* FMap = nullptr;
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
};

// The whole font program; shared by the handlers that need it (the OpenType
// handler hands its CFF table to a CFF handler).
using TkvFontBytes = std::shared_ptr<const TkvFontProgramBytes>;
inline TkvFontBytes MakeFontBytes(std::vector<uint8_t> ABytes) {
  return std::make_shared<const TkvFontProgramBytes>(std::move(ABytes));
}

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

  // Whether outlines are kept (the default): each glyph is built once per
  // size and resolution and its outline stays valid for the handler's life.
  // A caller that reads each outline before its next request and does not ask
  // for the same glyph again (one pass over a font's glyphs) turns keeping
  // off: every request is then built into one reused outline, valid until the
  // next request, and the handler holds no memory per glyph.
  virtual void SetKeepOutlines(bool AValue) { FKeepOutlines = AValue; }
  bool GetKeepOutlines() const { return FKeepOutlines; }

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
  bool FKeepOutlines = true;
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
  // The same over a program already held as font bytes (shared, not copied).
  TkvBaseFontHandler* CreateFontFromBytes(const TkvFontBytes& Data);
  // Maps the file read-only (reads it where it cannot be mapped); the handler
  // holds the mapping and has no Stream. Raises the stream class's errors
  // (EFOpenError, EReadError) when the file cannot be opened or read.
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
