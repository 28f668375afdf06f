// The PostScript calculator function (type 4): a program of numbers, booleans, arithmetic,
// relational, logical and stack operators with {proc} if and {proc} {proc} ifelse. The
// program is compiled once into a flat list of instructions (the braces become jumps), so
// an evaluation is one pass over that list: no recursion, no loops, bounded time. The
// operand stack holds at most kMaxStack values; an evaluation that would overflow or
// underflow it, or that meets an operand of the wrong kind, fails and yields the lower ends
// of the Range.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "pdf/page/graphics/PDFunction.h"
#include "pdf/page/graphics/PDObjectUtil.h"

namespace vellumo {

namespace {

constexpr size_t kMaxStack = 100;             // the operand stack's depth
constexpr size_t kMaxProgramBytes = 1 << 20;  // longer programs are refused
constexpr int kMaxNesting = 100;              // nested braces

using TOp = TkvPDPostScriptFunction::TOp;
using TInstr = TkvPDPostScriptFunction::TInstr;

// Ties an operator's spelling in the program text to its instruction code.
struct TOpName {
  const char* Name;
  TOp Op;
};

// CompileProc searches this table from front to back, so the alphabetical order is not relied on.
// The words if and ifelse are absent because they compile to jumps rather than to an instruction
// of their own.
constexpr TOpName kOps[] = {
    {"abs", TOp::Abs},
    {"add", TOp::Add},
    {"and", TOp::And},
    {"atan", TOp::Atan},
    {"bitshift", TOp::Bitshift},
    {"ceiling", TOp::Ceiling},
    {"copy", TOp::Copy},
    {"cos", TOp::Cos},
    {"cvi", TOp::Cvi},
    {"cvr", TOp::Cvr},
    {"div", TOp::Div},
    {"dup", TOp::Dup},
    {"eq", TOp::Eq},
    {"exch", TOp::Exch},
    {"exp", TOp::Exp},
    {"false", TOp::False},
    {"floor", TOp::Floor},
    {"ge", TOp::Ge},
    {"gt", TOp::Gt},
    {"idiv", TOp::Idiv},
    {"index", TOp::Index},
    {"le", TOp::Le},
    {"ln", TOp::Ln},
    {"log", TOp::Log},
    {"lt", TOp::Lt},
    {"mod", TOp::Mod},
    {"mul", TOp::Mul},
    {"ne", TOp::Ne},
    {"neg", TOp::Neg},
    {"not", TOp::Not},
    {"or", TOp::Or},
    {"pop", TOp::Pop},
    {"roll", TOp::Roll},
    {"round", TOp::Round},
    {"sin", TOp::Sin},
    {"sqrt", TOp::Sqrt},
    {"sub", TOp::Sub},
    {"true", TOp::True},
    {"truncate", TOp::Truncate},
    {"xor", TOp::Xor},
};

// A delimiter ends the token before it even without a space, so "{2 mul}" reads as "{", "2",
// "mul", "}".
bool IsDelimiter(char C) {
  return C == '{' || C == '}' || C == '(' || C == ')' || C == '[' || C == ']' || C == '<' ||
         C == '>' || C == '/' || C == '%';
}

bool IsSpace(char C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == '\0';
}

// The program's tokens: "{", "}", numbers and operator names; comments are skipped.
class TTokens {
 public:
  // Holds a view, not a copy: the text must outlive the tokenizer and the tokens it hands out.
  explicit TTokens(std::string_view S) : FS(S) {}
  // False at the end of the text.
  bool Next(std::string_view& Tok) {
    // Goes round again after a comment, because more spaces or another comment may follow it. The
    // line break that ends a comment is skipped as a space on the next round.
    for (;;) {
      while (FPos < FS.size() && IsSpace(FS[FPos])) ++FPos;
      if (FPos < FS.size() && FS[FPos] == '%') {
        while (FPos < FS.size() && FS[FPos] != '\n' && FS[FPos] != '\r') ++FPos;
        continue;
      }
      break;
    }
    if (FPos >= FS.size()) return false;
    // The character here is neither a space nor '%', so each branch below consumes at least one
    // character and the tokenizer cannot stall.
    const size_t Start = FPos;
    if (FS[FPos] == '{' || FS[FPos] == '}') {
      ++FPos;
    } else if (IsDelimiter(FS[FPos])) {
      ++FPos;  // a delimiter the language has no use for: reported as a bad token
    } else {
      while (FPos < FS.size() && !IsSpace(FS[FPos]) && !IsDelimiter(FS[FPos])) ++FPos;
    }
    Tok = FS.substr(Start, FPos - Start);
    return true;
  }

 private:
  std::string_view FS;
  size_t FPos = 0;
};

// A PostScript number: an integer or a real (with a fraction or an exponent). False for
// anything else, including radix numbers.
bool ParseNumber(std::string_view T, double& V, bool& IsInt) {
  // The limit matches Buf, which needs one more byte for the terminator; strtod wants a terminated
  // string and a string_view has none.
  if (T.empty() || T.size() > 64) return false;
  char Buf[65];
  std::memcpy(Buf, T.data(), T.size());
  Buf[T.size()] = 0;
  const char* P = Buf;
  if (*P == '+' || *P == '-') ++P;
  bool Digits = false, Dot = false, Exp = false;
  // The spelling is checked by hand first, since strtod on its own would also take "inf", "nan"
  // and hexadecimal forms.
  for (const char* Q = P; *Q; ++Q) {
    if (*Q >= '0' && *Q <= '9') {
      Digits = true;
    } else if (*Q == '.' && !Dot && !Exp) {
      Dot = true;
    } else if ((*Q == 'e' || *Q == 'E') && Digits && !Exp) {
      Exp = true;
      // Looking at Q[1] stays inside the buffer because the terminator follows the last character.
      // An exponent needs a digit, so "1e" and "1e+" are refused.
      if (Q[1] == '+' || Q[1] == '-') ++Q;
      if (!(Q[1] >= '0' && Q[1] <= '9')) return false;
    } else {
      return false;
    }
  }
  if (!Digits) return false;
  V = std::strtod(Buf, nullptr);
  // Whole numbers beyond 2147483647 in size become reals. That includes -2147483648, whose
  // absolute value is one too large.
  IsInt = !Dot && !Exp && std::fabs(V) <= double(std::numeric_limits<int32_t>::max());
  // A number such as 1e999 overflows to infinity and is refused here; CompileProc then finds no
  // operator of that name and fails the program.
  return std::isfinite(V);
}

// Appends Proc to Code, moving its jump targets by where it lands.
void Append(std::vector<TInstr>& Code, const std::vector<TInstr>& Proc) {
  // Jump targets inside Proc count from its own start. Landing at Base 5, a jump to 3 becomes a
  // jump to 8. Nested procedures are shifted again each time the code around them is appended.
  const size_t Base = Code.size();
  for (TInstr In : Proc) {
    if (In.Op == TOp::Jump || In.Op == TOp::JumpIfFalse) In.Value += double(Base);
    Code.push_back(In);
  }
}

// Compiles the procedure that starts after an opening brace up to its closing brace into
// Code; the "{A} if" and "{A} {B} ifelse" forms become jumps. False for a malformed
// program: an unknown operator, a procedure without if or ifelse, an unclosed brace.
bool CompileProc(TTokens& Tokens, int Depth, std::vector<TInstr>& Code) {
  // Calls itself for each inner brace and gets that procedure's code in a separate vector, because
  // it can be placed only once the if or ifelse behind it is read. The depth check bounds this
  // recursion.
  if (Depth > kMaxNesting) return false;
  std::vector<std::vector<TInstr>> Pending;  // procedures read, waiting for if / ifelse
  std::string_view T;
  while (Tokens.Next(T)) {
    // A procedure still pending at the closing brace was never used by if or ifelse, which makes
    // the program malformed.
    if (T == "}") return Pending.empty();
    if (T == "{") {
      std::vector<TInstr> Sub;
      if (!CompileProc(Tokens, Depth + 1, Sub)) return false;
      Pending.push_back(std::move(Sub));
      if (Pending.size() > 2) return false;
      continue;
    }
    if (T == "if" || T == "ifelse") {
      const bool Else = T == "ifelse";
      // The count must be exact: one procedure for if, two for ifelse.
      if (Pending.size() != (Else ? 2u : 1u)) return false;
      // JumpIfFalse past A (to B); A; with ifelse a Jump past B, then B.
      const size_t Test = Code.size();
      // The target is filled in later through the index Test; a reference would not survive the
      // vector growing. Jumps lead forward, which is why an evaluation ends.
      Code.push_back({TOp::JumpIfFalse, 0, false});
      Append(Code, Pending[0]);
      if (Else) {
        const size_t Skip = Code.size();
        Code.push_back({TOp::Jump, 0, false});
        // With the test at 4, two instructions in A and one in B, A fills 5 and 6, the Jump sits
        // at 7 and B at 8. The test then gets target 8 and the Jump target 9.
        Code[Test].Value = double(Code.size());
        Append(Code, Pending[1]);
        Code[Skip].Value = double(Code.size());
      } else {
        Code[Test].Value = double(Code.size());
      }
      Pending.clear();
      continue;
    }
    // Between a procedure and its if or ifelse nothing but another procedure may stand, so "{1} 2
    // if" fails.
    if (!Pending.empty()) return false;
    double V = 0;
    bool IsInt = false;
    if (ParseNumber(T, V, IsInt)) {
      Code.push_back({TOp::Push, V, IsInt});
      continue;
    }
    const auto* It = std::find_if(std::begin(kOps), std::end(kOps),
                                  [&](const TOpName& O) { return T == O.Name; });
    // Stray delimiters from the tokenizer end up here too, as names that the table does not hold.
    if (It == std::end(kOps)) return false;
    Code.push_back({It->Op, 0, false});
  }
  return false;  // the text ended inside a procedure
}

}  // namespace

// Each early return leaves FOk unset, and Transform and Evaluate check it before they run the
// code. FCode may hold part of a program by then, so FOk, not FCode, tells whether the function
// can be used.
TkvPDPostScriptFunction::TkvPDPostScriptFunction(const TkvPDBaseObject* AFuncObj,
                                                 const TkvPDDictionary* ADict) {
  TkvPDStream* S = kvAsStream(AFuncObj);
  // The Range is required because Run clamps its results to it and Transform falls back on it.
  if (!S || !Init(ADict) || !FHasRange || FM < 1 || FN < 1) return;
  std::string Text = S->ReadAll();
  if (Text.size() > kMaxProgramBytes) return;
  FCodeString = Text;
  TTokens Tokens(Text);
  std::string_view T;
  if (!Tokens.Next(T) || T != "{") return;
  if (!CompileProc(Tokens, 0, FCode)) return;
  if (Tokens.Next(T)) return;  // text after the program's closing brace
  FOk = true;
}

// Carries over the compiled code and the verdict in FOk, so the copy does not parse the program
// again.
std::unique_ptr<TkvPDFunction> TkvPDPostScriptFunction::Copy() const {
  auto F = std::make_unique<TkvPDPostScriptFunction>();
  F->FM = FM;
  F->FN = FN;
  std::memcpy(F->FDomain, FDomain, sizeof FDomain);
  std::memcpy(F->FRange, FRange, sizeof FRange);
  F->FHasRange = FHasRange;
  F->FCode = FCode;
  F->FCodeString = FCodeString;
  F->FOk = FOk;
  return F;
}

// Executes FCode on a stack local to the call, reading FM inputs and writing FN outputs. On false,
// AOutput may already be partly written, since a boolean among the results is noticed only while
// they are stored.
bool TkvPDPostScriptFunction::Run(const double* AInput, double* AOutput) const {
  // Integers and booleans are held as doubles as well, which represent each 32-bit integer
  // exactly; Kind decides which operators accept the value.
  struct TValue {
    double V;
    enum : uint8_t { Real, Int, Bool } Kind;
  };
  TValue Stack[kMaxStack];
  size_t Top = 0;
  // Reports a full stack as false, which callers turn into a failed evaluation.
  auto Push = [&](double V, uint8_t Kind) {
    if (Top >= kMaxStack) return false;
    Stack[Top].V = V;
    Stack[Top].Kind = static_cast<decltype(TValue::Kind)>(Kind);
    ++Top;
    return true;
  };
  // Inputs are clamped to the Domain and enter as reals. A program must therefore apply cvi before
  // it uses one as an operand of idiv, mod, bitshift or index.
  for (int I = 0; I < FM; ++I)
    if (!Push(std::clamp(AInput[I], FDomain[I][0], FDomain[I][1]), TValue::Real)) return false;
  // A result of integer arithmetic stays an integer while it fits in 32 bits.
  auto PushNum = [&](double V, bool Ints) {
    // 2147483647 1 add gives 2147483648 as a real, which integer operators then refuse.
    const bool Int = Ints && std::fabs(V) <= double(std::numeric_limits<int32_t>::max());
    return Push(V, Int ? TValue::Int : TValue::Real);
  };
  // Num and IsInt index the stack without a check, so Top has to be tested before they are called.
  auto Num = [&](size_t FromTop) {
    const TValue& X = Stack[Top - 1 - FromTop];
    return X.Kind != TValue::Bool;
  };
  auto IsInt = [&](size_t FromTop) { return Stack[Top - 1 - FromTop].Kind == TValue::Int; };
  // Angles are in degrees in the program and in radians in the C++ library.
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  const size_t N = FCode.size();
  for (size_t PC = 0; PC < N; ++PC) {
    const TInstr& In = FCode[PC];
    switch (In.Op) {
      case TOp::Push:
        if (!Push(In.Value, In.IsInt ? TValue::Int : TValue::Real)) return false;
        break;
      case TOp::True:
      case TOp::False:
        if (!Push(In.Op == TOp::True, TValue::Bool)) return false;
        break;
      case TOp::Jump:
        // One less than the target, because the loop's ++PC still follows. A target equal to N
        // ends the program.
        PC = size_t(In.Value) - 1;
        break;
      case TOp::JumpIfFalse: {
        // The condition has to be a boolean; a number is not taken as true or false.
        if (Top < 1 || Stack[Top - 1].Kind != TValue::Bool) return false;
        const bool C = Stack[--Top].V != 0;
        if (!C) PC = size_t(In.Value) - 1;
        break;
      }
      // One numeric operand.
      case TOp::Abs:
      case TOp::Neg:
      case TOp::Ceiling:
      case TOp::Floor:
      case TOp::Round:
      case TOp::Truncate:
      case TOp::Cvi:
      case TOp::Cvr:
      case TOp::Sqrt:
      case TOp::Sin:
      case TOp::Cos:
      case TOp::Ln:
      case TOp::Log: {
        if (Top < 1 || !Num(0)) return false;
        const bool Int = IsInt(0);
        const double X = Stack[--Top].V;
        double R = 0;
        // The result keeps the operand's kind unless a case changes it: floor of the real 3.7 is
        // the real 3, which index would still refuse without cvi.
        bool KeepInt = Int;
        switch (In.Op) {
          case TOp::Abs:
            R = std::fabs(X);
            break;
          case TOp::Neg:
            R = -X;
            break;
          case TOp::Ceiling:
            R = std::ceil(X);
            break;
          case TOp::Floor:
            R = std::floor(X);
            break;
          case TOp::Round:
            // Halves go up: 2.5 gives 3 and -2.5 gives -2.
            R = std::floor(X + 0.5);
            break;
          case TOp::Truncate:
            R = std::trunc(X);
            break;
          case TOp::Cvi:
            R = std::trunc(X);
            // Fails instead of falling back to a real, as PushNum would do with a value this
            // large.
            if (std::fabs(R) > double(std::numeric_limits<int32_t>::max())) return false;
            KeepInt = true;
            break;
          case TOp::Cvr:
            R = X;
            KeepInt = false;
            break;
          case TOp::Sqrt:
            if (X < 0) return false;
            R = std::sqrt(X);
            KeepInt = false;
            break;
          case TOp::Sin:
            R = std::sin(X * kRad);
            KeepInt = false;
            break;
          case TOp::Cos:
            R = std::cos(X * kRad);
            KeepInt = false;
            break;
          case TOp::Ln:
          case TOp::Log:
            if (X <= 0) return false;
            R = In.Op == TOp::Ln ? std::log(X) : std::log10(X);
            KeepInt = false;
            break;
          default:
            break;
        }
        if (!PushNum(R, KeepInt)) return false;
        break;
      }
      // Two numeric operands.
      case TOp::Add:
      case TOp::Sub:
      case TOp::Mul:
      case TOp::Div:
      case TOp::Idiv:
      case TOp::Mod:
      case TOp::Atan:
      case TOp::Exp:
      case TOp::Bitshift: {
        if (Top < 2 || !Num(0) || !Num(1)) return false;
        const bool Ints = IsInt(0) && IsInt(1);
        // The second operand lies on top and is popped first, so "7 2 sub" computes 7 - 2.
        const double B = Stack[--Top].V;
        const double A = Stack[--Top].V;
        double R = 0;
        bool KeepInt = Ints;
        switch (In.Op) {
          case TOp::Add:
            R = A + B;
            break;
          case TOp::Sub:
            R = A - B;
            break;
          case TOp::Mul:
            R = A * B;
            break;
          case TOp::Div:
            if (B == 0) return false;
            R = A / B;
            // Division yields a real even when it comes out even: 6 3 div is the real 2.
            KeepInt = false;
            break;
          case TOp::Idiv:
          case TOp::Mod:
            if (!Ints || B == 0) return false;
            // Truncates toward zero, and the remainder takes the sign of A: -7 2 idiv is -3 and -7
            // 2 mod is -1. In 64 bits, -2147483648 divided by -1 does not overflow either.
            R = In.Op == TOp::Idiv ? double(int64_t(A) / int64_t(B))
                                   : double(int64_t(A) % int64_t(B));
            break;
          case TOp::Atan: {
            if (A == 0 && B == 0) return false;
            R = std::atan2(A, B) / kRad;
            // atan2 returns angles from -180 to 180 degrees; negative ones are turned into the
            // range up to 360, so -1 0 atan is 270.
            if (R < 0) R += 360;
            KeepInt = false;
            break;
          }
          case TOp::Exp:
            R = std::pow(A, B);
            // Catches overflow, zero to a negative power, and a negative base with a fractional
            // exponent.
            if (!std::isfinite(R)) return false;
            KeepInt = false;
            break;
          case TOp::Bitshift: {
            if (!Ints) return false;
            const int64_t V = int64_t(A), S = int64_t(B);
            const uint32_t U = uint32_t(int32_t(V));
            // A positive S shifts left, a negative one right: 5 2 bitshift is 20 and 20 -2
            // bitshift is 5. Shifting the unsigned value fills with zeros, so the sign bit is not
            // spread. Counts of 32 or more are undefined in C++ and are given 0 here.
            R = S >= 32 || S <= -32 ? 0.0
                : S >= 0            ? double(int32_t(U << S))
                                    : double(int32_t(U >> -S));
            break;
          }
          default:
            break;
        }
        if (!PushNum(R, KeepInt)) return false;
        break;
      }
      // Comparisons: numbers with numbers, booleans with booleans (eq, ne).
      case TOp::Eq:
      case TOp::Ne:
      case TOp::Gt:
      case TOp::Ge:
      case TOp::Lt:
      case TOp::Le: {
        if (Top < 2) return false;
        const bool Nums = Num(0) && Num(1);
        const bool Bools = !Num(0) && !Num(1);
        // A number against a boolean fails, and so does asking which of two booleans is greater.
        if (!Nums && !(Bools && (In.Op == TOp::Eq || In.Op == TOp::Ne))) return false;
        const double B = Stack[--Top].V;
        const double A = Stack[--Top].V;
        bool R = false;
        switch (In.Op) {
          case TOp::Eq:
            R = A == B;
            break;
          case TOp::Ne:
            R = A != B;
            break;
          case TOp::Gt:
            R = A > B;
            break;
          case TOp::Ge:
            R = A >= B;
            break;
          case TOp::Lt:
            R = A < B;
            break;
          case TOp::Le:
            R = A <= B;
            break;
          default:
            break;
        }
        if (!Push(R, TValue::Bool)) return false;
        break;
      }
      // Logical on booleans, bitwise on integers.
      case TOp::And:
      case TOp::Or:
      case TOp::Xor: {
        if (Top < 2) return false;
        // Popped by value, since the Push below overwrites A's slot.
        const TValue B = Stack[--Top];
        const TValue A = Stack[--Top];
        if (A.Kind == TValue::Bool && B.Kind == TValue::Bool) {
          const bool X = A.V != 0, Y = B.V != 0;
          const bool R = In.Op == TOp::And ? (X && Y) : In.Op == TOp::Or ? (X || Y) : (X != Y);
          if (!Push(R, TValue::Bool)) return false;
        } else if (A.Kind == TValue::Int && B.Kind == TValue::Int) {
          // Both operands must have the integer kind; a real fails here even when it is whole.
          const int32_t X = int32_t(A.V), Y = int32_t(B.V);
          const int32_t R = In.Op == TOp::And ? (X & Y) : In.Op == TOp::Or ? (X | Y) : (X ^ Y);
          if (!Push(R, TValue::Int)) return false;
        } else {
          return false;
        }
        break;
      }
      case TOp::Not: {
        if (Top < 1) return false;
        // Changed in place, with no pop or push. On an integer the bits are flipped, so 5 becomes
        // -6.
        TValue& A = Stack[Top - 1];
        if (A.Kind == TValue::Bool)
          A.V = A.V != 0 ? 0 : 1;
        else if (A.Kind == TValue::Int)
          A.V = double(~int32_t(A.V));
        else
          return false;
        break;
      }
      // Stack operators.
      case TOp::Pop:
        if (Top < 1) return false;
        --Top;
        break;
      case TOp::Dup:
        if (Top < 1 || Top >= kMaxStack) return false;
        Stack[Top] = Stack[Top - 1];
        ++Top;
        break;
      case TOp::Exch:
        if (Top < 2) return false;
        std::swap(Stack[Top - 1], Stack[Top - 2]);
        break;
      case TOp::Copy: {
        if (Top < 1 || !IsInt(0)) return false;
        const double NV = Stack[--Top].V;
        // Top no longer counts the operand itself here. 1 2 3 with 2 copy leaves 1 2 3 2 3.
        if (NV < 0 || NV > double(Top) || Top + size_t(NV) > kMaxStack) return false;
        const size_t K = size_t(NV);
        for (size_t J = 0; J < K; ++J) Stack[Top + J] = Stack[Top - K + J];
        Top += K;
        break;
      }
      case TOp::Index: {
        if (Top < 1 || !IsInt(0)) return false;
        const double NV = Stack[--Top].V;
        if (NV < 0 || NV >= double(Top)) return false;
        // Counts down from the value below the operand: 7 8 9 with 2 index pushes 7. The result
        // reuses the operand's slot, so the stack cannot overflow.
        Stack[Top] = Stack[Top - 1 - size_t(NV)];
        ++Top;
        break;
      }
      case TOp::Roll: {
        if (Top < 2 || !IsInt(0) || !IsInt(1)) return false;
        // The number of places is on top, the number of values below it.
        const int64_t J = int64_t(Stack[--Top].V);
        const double NV = Stack[--Top].V;
        if (NV < 0 || NV > double(Top)) return false;
        const int64_t K = int64_t(NV);
        // Leaves before the modulo below, which would divide by zero.
        if (K == 0) break;
        // Roll the top K values J places upwards (towards the top).
        const int64_t Shift = ((J % K) + K) % K;
        // The top Shift values move below the others: a b c with 3 1 roll becomes c a b.
        std::rotate(Stack + Top - K, Stack + Top - Shift, Stack + Top);
        break;
      }
    }
  }
  // The results are the top FN values in the order they were pushed; anything deeper is ignored.
  if (Top < size_t(FN)) return false;
  for (int I = 0; I < FN; ++I) {
    const TValue& X = Stack[Top - FN + I];
    if (X.Kind == TValue::Bool) return false;
    AOutput[I] = std::clamp(X.V, FRange[I][0], FRange[I][1]);
  }
  return true;
}

// Leaves AOutput untouched when the program did not compile, so callers should fill it beforehand.
void TkvPDPostScriptFunction::Transform(const double* AInput, double* AOutput) const {
  if (!FOk) return;
  if (Run(AInput, AOutput)) return;
  // A program that fails while it runs gives the lower ends of the Range.
  for (int I = 0; I < FN; ++I) AOutput[I] = FRange[I][0];
}

// Unlike Transform it reports a failure and sets no fallback values.
bool TkvPDPostScriptFunction::Evaluate(const double* AInput, double* AOutput) const {
  return FOk && Run(AInput, AOutput);
}

}  // namespace vellumo
