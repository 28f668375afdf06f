// The charstring interpreter and outline builder: Type 1 charstrings (Type 1
// programs) and Type 2 charstrings (CFF programs) become a list of moveto,
// lineto, curveto and closepath commands in font units, which
// GetGraphicsPath turns into a glyph outline at a requested scale.
//
// Every bound is checked: the operand stack (48 values for Type 2, 24 for
// Type 1), the flex buffer (8 points), subroutine nesting (10 levels) and the
// end of every charstring. A glyph that breaks one fails alone: Run answers
// false and the caller gives an empty outline.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pdf/text/fontprog/kvFontEngine.h"

namespace vellumo {

class TkvCFFIndex;

enum TkvT1Command : uint8_t { t1MoveTo, t1LineTo, t1CurveTo, t1ClosePath };

// The interpreter's output: commands with their coordinates in step (two for
// moveto and lineto, six for curveto, none for closepath), absolute font
// units, y upwards. It is the stored form of a glyph outline
// (TkvGlyphDrawingData: the commands are its opcodes of the same names), so
// an outline is made by copying both arrays.
struct TkvT1Path {
  std::vector<TkvT1Command> Commands;
  std::vector<float> Coords;
  void Clear() {
    Commands.clear();
    Coords.clear();
  }
};

// A byte string in memory (a charstring or subroutine).
struct TkvCharString {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
};

// The subroutines of a Type 1 program, decrypted.
using TkvType1Subrs = std::vector<std::vector<uint8_t>>;

class TkvType1Glyphs {
 public:
  // Resolves an accented character's part: the charstring of the glyph that
  // the Standard encoding gives ACode; false when there is none.
  using TStdCodeResolver = std::function<bool(int32_t ACode, TkvCharString& ACharString)>;

  // Type 2 (CFF) mode: runs ACharString with the global and local subroutines
  // (either may be null).
  bool RunType2(TkvCharString ACharString, const TkvCFFIndex* AGlobalSubrs,
                const TkvCFFIndex* ALocalSubrs, const TStdCodeResolver& AStdCode, TkvT1Path& APath);
  // Type 1 mode: ACharString and the subroutines are decrypted and still hold
  // their ALenIV leading bytes (a negative ALenIV: none).
  bool RunType1(TkvCharString ACharString, int32_t ALenIV, const TkvType1Subrs* ASubrs,
                const TStdCodeResolver& AStdCode, TkvT1Path& APath);

  // Makes AOut the outline of a path: each font-unit point (x, y) reads as
  // (x × AScale / AUnitsPerEm, -(y × AScale / AUnitsPerEm)).
  static void GetGraphicsPath(const TkvT1Path& APath, double AUnitsPerEm, double AScale,
                              TkvGlyphDrawingData& AOut);

  // Subroutine number bias of a Type 2 INDEX of ACount subroutines.
  static int32_t SubrBias(int32_t ACount);

 private:
  struct TState;
  bool Run2(TState& S, TkvCharString ACharString, int ADepth);
  bool Run1(TState& S, TkvCharString ACharString, int ADepth);
  bool Seac(TState& S, double Adx, double Ady, int32_t ABase, int32_t AAccent, bool AType1);
};

}  // namespace vellumo
