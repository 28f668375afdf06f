// PDF functions (identity, sampled, exponential, stitching and the PostScript
// calculator, PDCalculatorFunction.cpp). MakeFunction answers nullptr for anything it
// cannot read completely; Transform never fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDDictionary;

enum TkvFunctionType { ftIdentity, ftSampled, ftExponential, ftStitching, ftPostScript };

constexpr int kvMaxFuncArgs = 32;
using TkvFuncValues = double[kvMaxFuncArgs];

class TkvPDFunction : public TkvObject {
 public:
  // A function for a stream, dictionary or the name /Identity; nullptr otherwise.
  static std::unique_ptr<TkvPDFunction> MakeFunction(const TkvPDBaseObject* AFuncObj);

  virtual std::unique_ptr<TkvPDFunction> Copy() const { return nullptr; }
  virtual TkvFunctionType GetType() const { return ftIdentity; }
  // AOutput receives GetOutputSize values; entries of AInput beyond the input
  // count are not read.
  virtual void Transform(const double* AInput, double* AOutput) const {
    (void)AInput;
    (void)AOutput;
  }
  virtual bool IsOk() const { return false; }

  int GetInputSize() const { return FM; }
  int GetOutputSize() const { return FN; }
  double GetDomainMin(int I) const { return FDomain[I][0]; }
  double GetDomainMax(int I) const { return FDomain[I][1]; }
  double GetRangeMin(int I) const { return FRange[I][0]; }
  double GetRangeMax(int I) const { return FRange[I][1]; }
  bool HasRange() const { return FHasRange; }

  static double Interpolate(double Ax, double AXmin, double AXmax, double AYmin, double AYmax);

 protected:
  // Reads Domain and Range; false on any violation.
  bool Init(const TkvPDDictionary* ADict);
  // Recursion depth of stitching functions being read (a function that holds
  // itself ends here instead of exhausting the stack).
  static thread_local int FBuildDepth;

  int FM = 0;
  int FN = 0;
  double FDomain[kvMaxFuncArgs][2] = {};
  double FRange[kvMaxFuncArgs][2] = {};
  bool FHasRange = false;
};

class TkvPDIdentityFunction : public TkvPDFunction {
 public:
  TkvPDIdentityFunction();
  std::unique_ptr<TkvPDFunction> Copy() const override;
  TkvFunctionType GetType() const override { return ftIdentity; }
  void Transform(const double* AInput, double* AOutput) const override;
  bool IsOk() const override { return true; }
};

class TkvPDSampledFunction : public TkvPDFunction {
 public:
  // Samples beyond this count are refused (n × Π Size is computed in 64 bits).
  static constexpr int64_t kMaxSamples = 16 * 1024 * 1024;
  TkvPDSampledFunction(const TkvPDBaseObject* AFuncObj, const TkvPDDictionary* ADict);
  std::unique_ptr<TkvPDFunction> Copy() const override;
  TkvFunctionType GetType() const override { return ftSampled; }
  void Transform(const double* AInput, double* AOutput) const override;
  bool IsOk() const override { return FOk; }
  int GetSampleSize(int I) const { return FSampleSize[I]; }
  double GetEncodingMin(int I) const { return FEncode[I][0]; }
  double GetEncodingMax(int I) const { return FEncode[I][1]; }
  double GetDecodingMin(int I) const { return FDecode[I][0]; }
  double GetDecodingMax(int I) const { return FDecode[I][1]; }
  const std::vector<double>& GetSamples() const { return FSamples; }

 private:
  TkvPDSampledFunction() = default;
  double Sample(int64_t Index) const {
    return Index >= 0 && Index < static_cast<int64_t>(FSamples.size()) ? FSamples[Index] : 0.0;
  }
  int FSampleSize[kvMaxFuncArgs] = {};
  double FEncode[kvMaxFuncArgs][2] = {};
  double FDecode[kvMaxFuncArgs][2] = {};
  int64_t FIdxMul[kvMaxFuncArgs] = {};
  std::vector<double> FSamples;
  int64_t FNSamples = 0;
  bool FOk = false;
};

class TkvPDExponentialFunction : public TkvPDFunction {
 public:
  explicit TkvPDExponentialFunction(const TkvPDDictionary* ADict);
  std::unique_ptr<TkvPDFunction> Copy() const override;
  TkvFunctionType GetType() const override { return ftExponential; }
  void Transform(const double* AInput, double* AOutput) const override;
  bool IsOk() const override { return FOk; }
  const double* GetC0() const { return FC0; }
  const double* GetC1() const { return FC1; }
  double GetE() const { return FE; }

 private:
  TkvPDExponentialFunction() = default;
  double FC0[kvMaxFuncArgs] = {};
  double FC1[kvMaxFuncArgs] = {};
  double FE = 0;
  bool FOk = false;
};

class TkvPDStitchingFunction : public TkvPDFunction {
 public:
  explicit TkvPDStitchingFunction(const TkvPDDictionary* ADict);
  std::unique_ptr<TkvPDFunction> Copy() const override;
  TkvFunctionType GetType() const override { return ftStitching; }
  void Transform(const double* AInput, double* AOutput) const override;
  bool IsOk() const override { return FOk; }
  int GetNoOfFunctions() const { return FK; }
  TkvPDFunction* GetFunc(int I) const { return FFuncs[I].get(); }
  const std::vector<double>& GetBounds() const { return FBounds; }
  const std::vector<double>& GetEncode() const { return FEncode; }

 private:
  TkvPDStitchingFunction() = default;
  std::vector<std::unique_ptr<TkvPDFunction>> FFuncs;
  int FK = 0;
  std::vector<double> FBounds;
  std::vector<double> FEncode;
  bool FOk = false;
};

class TkvPDPostScriptFunction : public TkvPDFunction {
 public:
  enum class TOp : uint8_t {
    Push,
    True,
    False,
    Jump,
    JumpIfFalse,
    Abs,
    Add,
    And,
    Atan,
    Bitshift,
    Ceiling,
    Copy,
    Cos,
    Cvi,
    Cvr,
    Div,
    Dup,
    Eq,
    Exch,
    Exp,
    Floor,
    Ge,
    Gt,
    Idiv,
    Index,
    Le,
    Ln,
    Log,
    Lt,
    Mod,
    Mul,
    Ne,
    Neg,
    Not,
    Or,
    Pop,
    Roll,
    Round,
    Sin,
    Sqrt,
    Sub,
    Truncate,
    Xor
  };
  // One compiled step: Value is the number pushed, or the target of a jump.
  struct TInstr {
    TOp Op;
    double Value;
    bool IsInt;
  };

  TkvPDPostScriptFunction() = default;
  // Reads Domain, Range (required) and the program of the stream; IsOk is false for a
  // malformed program.
  TkvPDPostScriptFunction(const TkvPDBaseObject* AFuncObj, const TkvPDDictionary* ADict);
  std::unique_ptr<TkvPDFunction> Copy() const override;
  TkvFunctionType GetType() const override { return ftPostScript; }
  // A run that fails (stack overflow or underflow, an operand of the wrong kind, a
  // division by zero) gives the lower ends of the Range.
  void Transform(const double* AInput, double* AOutput) const override;
  bool IsOk() const override { return FOk; }
  std::string GetCodeString() const { return FCodeString; }
  // Transform that tells whether the program ran to its end.
  bool Evaluate(const double* AInput, double* AOutput) const;

 private:
  bool Run(const double* AInput, double* AOutput) const;
  std::vector<TInstr> FCode;
  std::string FCodeString;
  bool FOk = false;
};

}  // namespace vellumo
