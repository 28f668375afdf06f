/*
 * Builds PDF functions from their dictionaries and evaluates them on arrays of doubles.
 * MakeFunction chooses a class by FunctionType, and the constructors here read their entries and
 * set FOk as the last step, so an object that stopped early is dropped and the caller gets
 * nullptr. Init, shared by those constructors, fills the domain and range tables and the input and
 * output counts FM and FN on which Transform relies. A stitching function builds its pieces
 * through MakeFunction again, so a depth counter limits the recursion.
 */
#include "pdf/page/graphics/PDFunction.h"

#include <algorithm>
#include <cmath>

#include "pdf/page/graphics/PDObjectUtil.h"

namespace vellumo {

// Counts the MakeFunction calls now constructing an object on this thread. Being thread_local, it
// needs no lock, and one thread's nesting does not use up another's allowance.
thread_local int TkvPDFunction::FBuildDepth = 0;

namespace {
// Stitching functions nest; a hostile file may nest them (or loop) deeply.
constexpr int kMaxFunctionDepth = 16;

double Clip(double X, double Lo, double Hi) { return X < Lo ? Lo : (X > Hi ? Hi : X); }

// Reads up to Count numbers of array A into Out; false when an entry is not a number.
bool ReadNumbers(const TkvPDArray* A, int Count, double* Out) {
  // Entries before a bad one have already been stored when this returns false, so callers give up
  // on the whole object. They also check or cap the array's length first, as Count is not compared
  // with it here.
  for (int I = 0; I < Count; ++I) {
    const TkvPDBaseObject* E = A->Get(I);
    if (!kvIsNumber(E)) return false;
    Out[I] = kvNumber(E);
  }
  return true;
}
}  // namespace

// Maps Ax linearly from one interval to another: 0.25 in 0..1 onto 10..20 gives 12.5. An empty or
// reversed source interval gives 0, not AYmin, which avoids a division by zero but matters to
// callers whose target does not start at 0.
double TkvPDFunction::Interpolate(double Ax, double AXmin, double AXmax, double AYmin,
                                  double AYmax) {
  if (AXmax - AXmin <= 0) return 0;
  return AYmin + (Ax - AXmin) * (AYmax - AYmin) / (AXmax - AXmin);
}

// Domain is required and Range optional. Without Range, FN stays 0 and the derived class must find
// its output count elsewhere. Pairs are counted by integer division, so a stray fifth number in
// Domain is ignored. On false the tables may be partly filled.
bool TkvPDFunction::Init(const TkvPDDictionary* ADict) {
  const TkvPDArray* Domain = kvAsArray(kvLookUp(ADict, "Domain"));
  if (!Domain) return false;
  FM = std::min(Domain->GetLength() / 2, kvMaxFuncArgs);
  for (int I = 0; I < FM; ++I) {
    double P[2];
    const TkvPDBaseObject* A = Domain->Get(2 * I);
    const TkvPDBaseObject* B = Domain->Get(2 * I + 1);
    if (!kvIsNumber(A) || !kvIsNumber(B)) return false;
    P[0] = kvNumber(A);
    P[1] = kvNumber(B);
    FDomain[I][0] = P[0];
    FDomain[I][1] = P[1];
  }
  FHasRange = false;
  FN = 0;
  const TkvPDArray* Range = kvAsArray(kvLookUp(ADict, "Range"));
  if (!Range) return true;
  FHasRange = true;
  FN = std::min(Range->GetLength() / 2, kvMaxFuncArgs);
  for (int I = 0; I < FN; ++I) {
    const TkvPDBaseObject* A = Range->Get(2 * I);
    const TkvPDBaseObject* B = Range->Get(2 * I + 1);
    if (!kvIsNumber(A) || !kvIsNumber(B)) return false;
    FRange[I][0] = kvNumber(A);
    FRange[I][1] = kvNumber(B);
  }
  return true;
}

std::unique_ptr<TkvPDFunction> TkvPDFunction::MakeFunction(const TkvPDBaseObject* AFuncObj) {
  if (!AFuncObj) return nullptr;
  // Identity is given as a name and has no dictionary, so it must be recognised before the
  // FunctionType lookup.
  if (AFuncObj->IsName("Identity")) return std::make_unique<TkvPDIdentityFunction>();
  const TkvPDDictionary* D = nullptr;
  if (AFuncObj->IsStream() || AFuncObj->IsDict()) D = kvAsDict(AFuncObj);
  if (!D) return nullptr;
  const TkvPDBaseObject* T = D->LookUp("FunctionType");
  if (!T || !T->IsInteger()) return nullptr;
  // Tested before the increment, so a refused call leaves the counter unchanged. With 16
  // constructions open the next returns nullptr, which makes each enclosing stitching function
  // fail in turn. Without this, a function listing itself as a piece would recurse until the stack
  // ran out.
  if (FBuildDepth >= kMaxFunctionDepth) return nullptr;
  ++FBuildDepth;
  std::unique_ptr<TkvPDFunction> F;
  try {
    switch (static_cast<const TkvPDInteger*>(T)->GetValue()) {
      case 0:
        F = std::make_unique<TkvPDSampledFunction>(AFuncObj, D);
        break;
      case 2:
        F = std::make_unique<TkvPDExponentialFunction>(D);
        break;
      case 3:
        F = std::make_unique<TkvPDStitchingFunction>(D);
        break;
      case 4:
        F = std::make_unique<TkvPDPostScriptFunction>(AFuncObj, D);
        break;
      default:
        break;
    }
  } catch (...) {
    // Swallowing the exception makes sure the decrement below runs. If it escaped, the counter
    // would stay raised, and after 16 such failures this thread could build no further functions.
    F.reset();
  }
  --FBuildDepth;
  // A constructor cannot return failure, so IsOk is the signal; a half-read object never reaches
  // the caller.
  if (F && !F->IsOk()) F.reset();
  return F;
}

// Identity

TkvPDIdentityFunction::TkvPDIdentityFunction() {
  FM = FN = kvMaxFuncArgs;
  for (auto& P : FDomain) {
    P[0] = 0;
    P[1] = 1;
  }
}

std::unique_ptr<TkvPDFunction> TkvPDIdentityFunction::Copy() const {
  return std::make_unique<TkvPDIdentityFunction>();
}

void TkvPDIdentityFunction::Transform(const double* AInput, double* AOutput) const {
  // Copies kvMaxFuncArgs values however many the caller uses, so both arrays must be that long.
  // The 0..1 domain set in the constructor is not applied here.
  for (int I = 0; I < kvMaxFuncArgs; ++I) AOutput[I] = AInput[I];
}

// Sampled

TkvPDSampledFunction::TkvPDSampledFunction(const TkvPDBaseObject* AFuncObj,
                                           const TkvPDDictionary* ADict) {
  TkvPDStream* S = kvAsStream(AFuncObj);
  // Range is mandatory because it alone gives the number of outputs. The limit of 16 inputs
  // matches the local arrays in Transform, which also visits 2^FM corners for each output.
  if (!S || !Init(ADict) || !FHasRange || FM > 16 || FM < 1 || FN < 1) return;
  const TkvPDArray* Size = kvAsArray(kvLookUp(ADict, "Size"));
  if (!Size || Size->GetLength() != FM) return;
  for (int J = 0; J < FM; ++J) {
    const TkvPDBaseObject* E = Size->Get(J);
    if (!E || !E->IsInteger()) return;
    const int64_t V = static_cast<const TkvPDInteger*>(E)->GetValue();
    if (V < 1 || V > kMaxSamples) return;
    FSampleSize[J] = static_cast<int>(V);
  }
  // Strides and the sample count in 64 bits, capped, so that a huge Size
  // cannot overflow or make the reader allocate without bound.
  FIdxMul[0] = FN;
  int64_t Count = FN;
  for (int J = 0; J < FM; ++J) {
    // Outputs vary fastest in the table, then the first input. With 3 outputs and sizes 4 and 5
    // the strides are 3 and 12 and the count is 60; output 1 at position (2, 3) is sample 1 + 2×3
    // + 3×12 = 43.
    if (J > 0) FIdxMul[J] = FIdxMul[J - 1] * FSampleSize[J - 1];
    Count *= FSampleSize[J];
    // Checked after each multiplication, so the next one starts from a capped value.
    if (Count > kMaxSamples) return;
  }
  const TkvPDBaseObject* BpsObj = ADict->LookUp("BitsPerSample");
  if (!BpsObj || !BpsObj->IsInteger()) return;
  const int64_t Bps = static_cast<const TkvPDInteger*>(BpsObj)->GetValue();
  if (Bps != 1 && Bps != 2 && Bps != 4 && Bps != 8 && Bps != 12 && Bps != 16 && Bps != 24 &&
      Bps != 32)
    return;
  // Brings the largest sample to 1, for example 255 × 1/255 at 8 bits, so that Transform can
  // decode from 0..1 whatever the sample width.
  const double Scale = 1.0 / (std::pow(2.0, static_cast<double>(Bps)) - 1.0);
  const TkvPDBaseObject* EncObj = ADict->LookUp("Encode");
  if (!EncObj) {
    // By default the domain spans the whole table: its ends fall on the first and the last sample.
    for (int J = 0; J < FM; ++J) {
      FEncode[J][0] = 0;
      FEncode[J][1] = FSampleSize[J] - 1;
    }
  } else if (const TkvPDArray* Enc = kvAsArray(EncObj); Enc && Enc->GetLength() == 2 * FM) {
    double V[2 * kvMaxFuncArgs];
    if (!ReadNumbers(Enc, 2 * FM, V)) return;
    for (int J = 0; J < FM; ++J) {
      FEncode[J][0] = V[2 * J];
      FEncode[J][1] = V[2 * J + 1];
    }
  }
  const TkvPDBaseObject* DecObj = ADict->LookUp("Decode");
  if (!DecObj) {
    for (int K = 0; K < FN; ++K) {
      FDecode[K][0] = FRange[K][0];
      FDecode[K][1] = FRange[K][1];
    }
  } else if (const TkvPDArray* Dec = kvAsArray(DecObj); Dec && Dec->GetLength() == 2 * FN) {
    double V[2 * kvMaxFuncArgs];
    if (!ReadNumbers(Dec, 2 * FN, V)) return;
    for (int K = 0; K < FN; ++K) {
      FDecode[K][0] = V[2 * K];
      FDecode[K][1] = V[2 * K + 1];
    }
  }
  FNSamples = Count;
  FSamples.assign(static_cast<size_t>(Count), 0.0);
  S->Reset();
  uint64_t Buf = 0;
  int BufBits = 0;
  bool Ended = false;
  for (int64_t I = 0; I < Count && !Ended; ++I) {
    // Samples are packed high bit first without padding between them. At 12 bits, bytes AB CD EF
    // give ABC from the first two and keep D; the next round adds EF and gives DEF.
    while (BufBits < Bps) {
      const int32_t C = S->GetChar();
      if (C < 0) {
        Ended = true;  // missing samples stay 0
        break;
      }
      Buf = (Buf << 8) | static_cast<uint8_t>(C);
      BufBits += 8;
    }
    if (Ended) break;
    const uint64_t V = (Buf >> (BufBits - Bps)) & ((Bps == 32 ? 0xFFFFFFFFull : ((1ull << Bps) - 1)));
    BufBits -= static_cast<int>(Bps);
    // Drops the bits just used, leaving only unread ones for the next refill to shift up.
    Buf &= BufBits ? ((1ull << BufBits) - 1) : 0;
    FSamples[static_cast<size_t>(I)] = static_cast<double>(V) * Scale;
  }
  S->Close();
  FOk = true;
}

std::unique_ptr<TkvPDFunction> TkvPDSampledFunction::Copy() const {
  return std::unique_ptr<TkvPDFunction>(new TkvPDSampledFunction());
}

void TkvPDSampledFunction::Transform(const double* AInput, double* AOutput) const {
  // Multilinear interpolation over the m inputs: each input gives a cell and a
  // weight; the 2^m corners of the cell are blended.
  int64_t Lo[16], Hi[16];
  double T[16];
  for (int J = 0; J < FM; ++J) {
    const double X = Clip(AInput[J], FDomain[J][0], FDomain[J][1]);
    double E = Interpolate(X, FDomain[J][0], FDomain[J][1], FEncode[J][0], FEncode[J][1]);
    // Encode may point outside the table, so the position is clamped before it becomes an index.
    E = Clip(E, 0, FSampleSize[J] - 1);
    Lo[J] = static_cast<int64_t>(E);
    // At a whole position both neighbours are the same sample, so the last one has no upper
    // neighbour past the end. For E = 2.25, Lo is 2, Hi is 3 and the weight of Hi is 0.25.
    Hi[J] = E > static_cast<double>(Lo[J]) ? Lo[J] + 1 : Lo[J];
    if (Hi[J] > FSampleSize[J] - 1) Hi[J] = FSampleSize[J] - 1;
    T[J] = E - static_cast<double>(Lo[J]);  // weight of Hi
  }
  const int Corners = 1 << FM;
  for (int K = 0; K < FN; ++K) {
    double S = 0;
    for (int C = 0; C < Corners; ++C) {
      double W = 1;
      int64_t Idx = K;
      for (int J = 0; J < FM; ++J) {
        // Bit J of C chooses the upper or lower neighbour for input J, so counting C visits each
        // corner once. The corner weights add up to 1.
        const bool Up = (C >> J) & 1;
        W *= Up ? T[J] : 1 - T[J];
        Idx += (Up ? Hi[J] : Lo[J]) * FIdxMul[J];
      }
      if (W != 0) S += W * Sample(Idx);
    }
    double Out = Interpolate(S, 0, 1, FDecode[K][0], FDecode[K][1]);
    if (FHasRange) Out = Clip(Out, FRange[K][0], FRange[K][1]);
    AOutput[K] = Out;
  }
}

// Exponential

TkvPDExponentialFunction::TkvPDExponentialFunction(const TkvPDDictionary* ADict) {
  if (!Init(ADict) || FM != 1) return;
  // FN still holds the number of Range pairs here; it is replaced by the real output count once C0
  // and C1 agree.
  const int RangePairs = FN;
  int N = 1;
  if (const TkvPDArray* C0 = kvAsArray(ADict->LookUp("C0"))) {
    N = std::min(C0->GetLength(), kvMaxFuncArgs);
    if (FHasRange && RangePairs != N) return;
    if (!ReadNumbers(C0, N, FC0)) return;
  } else {
    if (FHasRange && RangePairs != 1) return;
    FC0[0] = 0;
  }
  if (const TkvPDArray* C1 = kvAsArray(ADict->LookUp("C1"))) {
    if (std::min(C1->GetLength(), kvMaxFuncArgs) != N) return;
    if (!ReadNumbers(C1, N, FC1)) return;
  } else {
    // A missing C1 means the single value 1, which fits only a one-output function.
    if (N != 1) return;
    FC1[0] = 1;
  }
  FN = N;
  const TkvPDBaseObject* E = ADict->LookUp("N");
  if (!kvIsNumber(E)) return;
  FE = kvNumber(E);
  FOk = true;
}

std::unique_ptr<TkvPDFunction> TkvPDExponentialFunction::Copy() const {
  return std::unique_ptr<TkvPDFunction>(new TkvPDExponentialFunction());
}

void TkvPDExponentialFunction::Transform(const double* AInput, double* AOutput) const {
  const double X = Clip(AInput[0], FDomain[0][0], FDomain[0][1]);
  const double P = std::pow(X, FE);
  for (int I = 0; I < FN; ++I) {
    double V = FC0[I] + P * (FC1[I] - FC0[I]);
    // A zero input with a negative exponent makes pow infinite, and a negative input with a
    // fractional exponent makes it NaN. Falling back to C0 keeps such values out of the colour.
    if (!std::isfinite(V)) V = FC0[I];
    if (FHasRange) V = Clip(V, FRange[I][0], FRange[I][1]);
    AOutput[I] = V;
  }
}

// Stitching

TkvPDStitchingFunction::TkvPDStitchingFunction(const TkvPDDictionary* ADict) {
  if (!Init(ADict) || FM != 1) return;
  const TkvPDArray* Funcs = kvAsArray(ADict->LookUp("Functions"));
  if (!Funcs || Funcs->GetLength() < 1) return;
  FK = Funcs->GetLength();
  FBounds.assign(FK - 1, 0.0);
  FEncode.assign(2 * FK, 0.0);
  int N = 0;
  for (int I = 0; I < FK; ++I) {
    // Recursion through MakeFunction: one piece that cannot be built makes the whole stitching
    // function fail.
    auto F = MakeFunction(Funcs->Get(I));
    if (!F) return;
    if (I == 0) {
      // The first piece sets the output count that the later ones must match, since Transform
      // copies FN values whichever piece it runs.
      N = F->GetOutputSize();
    } else if (F->GetInputSize() != 1 || F->GetOutputSize() != N) {
      return;
    }
    FFuncs.push_back(std::move(F));
  }
  FN = std::min(N, kvMaxFuncArgs);
  if (const TkvPDBaseObject* B = ADict->LookUp("Bounds")) {
    const TkvPDArray* BA = kvAsArray(B);
    if (!BA || BA->GetLength() != FK - 1) return;
    if (FK > 1 && !ReadNumbers(BA, FK - 1, FBounds.data())) return;
  }
  const TkvPDArray* Enc = kvAsArray(ADict->LookUp("Encode"));
  // A longer Encode is accepted and its extra numbers are ignored, whereas Bounds must have
  // exactly FK - 1 entries.
  if (!Enc || Enc->GetLength() < 2 * FK) return;
  if (!ReadNumbers(Enc, 2 * FK, FEncode.data())) return;
  FOk = true;
}

std::unique_ptr<TkvPDFunction> TkvPDStitchingFunction::Copy() const {
  return std::unique_ptr<TkvPDFunction>(new TkvPDStitchingFunction());
}

void TkvPDStitchingFunction::Transform(const double* AInput, double* AOutput) const {
  if (FK < 1) return;
  const double X = AInput[0];
  int I = 0;
  while (I < FK - 1 && X > FBounds[I]) ++I;
  // The outer ends come from Domain and the inner ones from Bounds. With domain 0..1, Bounds [0.5]
  // and Encode [0 1 1 0], input 0.6 falls in the second piece, 0.5..1, and is passed on as 0.8.
  const double Low = I == 0 ? FDomain[0][0] : FBounds[I - 1];
  const double High = I == FK - 1 ? FDomain[0][1] : FBounds[I];
  // Every piece, a single one included, is evaluated at its re-encoded input,
  // so a reversed Encode [1 0] runs the piece backwards over the domain.
  double In[kvMaxFuncArgs] = {};
  // A piece of zero width takes the start of its Encode pair, because Interpolate would answer 0
  // there.
  In[0] = Low == High ? FEncode[2 * I] : Interpolate(X, Low, High, FEncode[2 * I], FEncode[2 * I + 1]);
  // Full size because a piece may write more values than FN, as Identity does; only FN of them
  // reach the caller's array.
  double Out[kvMaxFuncArgs] = {};
  FFuncs[I]->Transform(In, Out);
  for (int J = 0; J < FN; ++J) AOutput[J] = Out[J];
}

}  // namespace vellumo
