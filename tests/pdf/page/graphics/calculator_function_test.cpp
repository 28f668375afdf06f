// The PostScript calculator function (type 4): every operator against hand-computed values,
// the branches, the stack bound and malformed programs; and a Separation colour space whose
// tint transform is one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/page/graphics/PDFunction.h"
#include "platform/rtl/Classes.h"

namespace vellumo {
namespace {

TkvPDObjectPtr Parse(const std::string& Text) {
  auto* M = new TMemoryStream(std::vector<uint8_t>(Text.begin(), Text.end()));
  auto* S = new TkvMemoryStream(M, 0, static_cast<int32_t>(Text.size()), true, true);
  static std::vector<TkvStreamRef<TkvStream>> Keep;  // stream objects are windows over M
  Keep.push_back(TkvStreamRef<TkvStream>::Share(S));
  TkvPDParser P(nullptr, std::make_unique<TkvPDLexer>(S, true), true);
  return P.GetObject();
}

// A type 4 function object with the program, one input on [Lo, Hi], NOut outputs on
// [-1000, 1000].
std::string Calculator(const std::string& Program, const std::string& Domain = "-100 100",
                       const std::string& Range = "-1000 1000") {
  return "<< /FunctionType 4 /Domain [" + Domain + "] /Range [" + Range + "] /Length " +
         std::to_string(Program.size()) + " >>\nstream\n" + Program + "\nendstream";
}

std::unique_ptr<TkvPDFunction> Make(const std::string& Obj, TkvPDObjectPtr& Keep) {
  Keep = Parse(Obj);
  return TkvPDFunction::MakeFunction(Keep.get());
}

TEST(CalculatorFunctionTest, OperatorsGiveTheirValues) {
  struct Case {
    const char* Program;
    double In;
    double Out;
  };
  const Case Cases[] = {
      // Arithmetic.
      {"{ 2 add }", 3, 5},
      {"{ 10 exch sub }", 4, 6},
      {"{ 3 mul }", 1.5, 4.5},
      {"{ 4 div }", 2, 0.5},
      {"{ cvi 7 exch idiv }", 2, 3},
      {"{ cvi -7 exch idiv }", 2, -3},
      {"{ cvi 7 exch mod }", 3, 1},
      {"{ neg }", 2.5, -2.5},
      {"{ abs }", -2.5, 2.5},
      {"{ ceiling }", 1.2, 2},
      {"{ floor }", -1.2, -2},
      {"{ round }", 2.5, 3},
      {"{ round }", -2.5, -2},
      {"{ truncate }", -2.7, -2},
      {"{ cvi }", 2.9, 2},
      {"{ cvr }", 3, 3},
      {"{ sqrt }", 9, 3},
      {"{ sin }", 30, 0.5},
      {"{ cos }", 60, 0.5},
      {"{ 1 atan }", 1, 45},
      {"{ -1 exch atan }", 0, 270},
      {"{ 2 exch exp }", 3, 8},
      {"{ ln }", std::exp(2.0), 2},
      {"{ log }", 100, 2},
      // Relational, logical and bitwise, seen through ifelse.
      {"{ 2 gt { 1 } { 0 } ifelse }", 3, 1},
      {"{ 2 ge { 1 } { 0 } ifelse }", 2, 1},
      {"{ 2 lt { 1 } { 0 } ifelse }", 2, 0},
      {"{ 2 le { 1 } { 0 } ifelse }", 2, 1},
      {"{ 2 eq { 1 } { 0 } ifelse }", 2, 1},
      {"{ 2 ne { 1 } { 0 } ifelse }", 2, 0},
      {"{ dup 1 gt exch 5 lt and { 1 } { 0 } ifelse }", 3, 1},
      {"{ dup 1 gt exch 5 lt and { 1 } { 0 } ifelse }", 6, 0},
      {"{ dup 1 lt exch 5 gt or { 1 } { 0 } ifelse }", 6, 1},
      {"{ pop true false xor { 1 } { 0 } ifelse }", 0, 1},
      {"{ pop true not { 1 } { 0 } ifelse }", 0, 0},
      {"{ cvi 6 and }", 3, 2},
      {"{ cvi 4 or }", 3, 7},
      {"{ cvi 5 xor }", 3, 6},
      {"{ cvi not }", 0, -1},
      {"{ cvi 2 bitshift }", 3, 12},
      {"{ cvi -1 bitshift }", 6, 3},
      // Stack operators.
      {"{ dup mul }", 3, 9},
      {"{ 1 2 pop add }", 3, 4},
      {"{ 10 exch 2 copy sub 3 1 roll add mul }", 4, 84},  // (10 - 4) * (10 + 4)
      {"{ 7 8 2 index add add }", 1, 16},
      {"{ 1 2 3 3 -1 roll pop pop add }", 0, 2},  // (2 3 1): pops 1 and 3
      {"{ 1 2 3 3 1 roll add add }", 0, 6},
      // Branches: if without else leaves the stack as it was when false.
      {"{ dup 0 lt { neg } if }", -4, 4},
      {"{ dup 0 lt { neg } if }", 4, 4},
      {"{ dup 1 gt { dup 2 gt { pop 3 } { pop 2 } ifelse } { pop 1 } ifelse }", 2.5, 3},
      {"{ dup 1 gt { dup 2 gt { pop 3 } { pop 2 } ifelse } { pop 1 } ifelse }", 1.5, 2},
      {"{ dup 1 gt { dup 2 gt { pop 3 } { pop 2 } ifelse } { pop 1 } ifelse }", 0.5, 1},
      // Comments and numbers in every form.
      {"{ % a comment { } \n 1.5e1 add -.5 add +2 add }", 0, 16.5},
  };
  for (const Case& C : Cases) {
    TkvPDObjectPtr Keep;
    auto F = Make(Calculator(C.Program), Keep);
    ASSERT_TRUE(F) << C.Program;
    EXPECT_EQ(F->GetType(), ftPostScript);
    double In[kvMaxFuncArgs] = {C.In}, Out[kvMaxFuncArgs] = {};
    F->Transform(In, Out);
    EXPECT_NEAR(Out[0], C.Out, 1e-9) << C.Program << " at " << C.In;
  }
}

TEST(CalculatorFunctionTest, ClipsInputsAndOutputsAndGivesSeveralOutputs) {
  TkvPDObjectPtr Keep;
  // Domain [0 1]; outputs the input, its double and a constant, clipped to [0 1] each.
  auto F = Make(Calculator("{ dup dup 2 mul 5 }", "0 1", "0 1 0 1 0 1"), Keep);
  ASSERT_TRUE(F);
  EXPECT_EQ(F->GetOutputSize(), 3);
  double In[kvMaxFuncArgs] = {0.4}, Out[kvMaxFuncArgs] = {};
  // Four values on the stack: the outputs are the top three, bottom first.
  F->Transform(In, Out);
  EXPECT_NEAR(Out[0], 0.4, 1e-12);
  EXPECT_NEAR(Out[1], 0.8, 1e-12);
  EXPECT_NEAR(Out[2], 1, 1e-12);
  In[0] = 7;  // clipped to the domain first
  F->Transform(In, Out);
  EXPECT_NEAR(Out[1], 1, 1e-12);
  EXPECT_NEAR(Out[0], 1, 1e-12);
}

TEST(CalculatorFunctionTest, RunTimeFailuresGiveTheRangeLowerEnds) {
  const char* Failing[] = {
      "{ pop pop }",          // underflow
      "{ 0 div }",            // division by zero
      "{ cvi 0 idiv }",       // integer division by zero
      "{ 2.5 idiv }",         // idiv of a real
      "{ neg sqrt }",         // square root of a negative number
      "{ pop true }",         // a boolean left as the result
      "{ 1 add { } if }",     // if on a number
      "{ 200 copy }",         // more than the stack holds
      "{ 0 index 5 index }",  // an index beyond the stack
      "{ true xor }",         // a number with a boolean
  };
  for (const char* P : Failing) {
    TkvPDObjectPtr Keep;
    auto F = Make(Calculator(P), Keep);
    ASSERT_TRUE(F) << P;
    double In[kvMaxFuncArgs] = {2}, Out[kvMaxFuncArgs] = {};
    EXPECT_FALSE(static_cast<TkvPDPostScriptFunction*>(F.get())->Evaluate(In, Out)) << P;
    F->Transform(In, Out);
    EXPECT_EQ(Out[0], -1000) << P;
  }
  // The operand stack holds 100 values: 99 dups fit beside the input, 100 do not.
  std::string Fits = "{", Overflows = "{";
  for (int I = 0; I < 99; ++I) Fits += " dup";
  Overflows = Fits + " dup";
  for (int I = 0; I < 99; ++I) {
    Fits += " pop";
    Overflows += " pop";
  }
  Fits += " }";
  Overflows += " pop }";
  TkvPDObjectPtr K1, K2;
  auto A = Make(Calculator(Fits), K1);
  auto B = Make(Calculator(Overflows), K2);
  ASSERT_TRUE(A && B);
  double In[kvMaxFuncArgs] = {5}, Out[kvMaxFuncArgs] = {};
  EXPECT_TRUE(static_cast<TkvPDPostScriptFunction*>(A.get())->Evaluate(In, Out));
  EXPECT_EQ(Out[0], 5);
  EXPECT_FALSE(static_cast<TkvPDPostScriptFunction*>(B.get())->Evaluate(In, Out));
}

TEST(CalculatorFunctionTest, MalformedProgramsAreRefused) {
  std::string Deep = "{";
  for (int I = 0; I < 150; ++I) Deep += " true {";
  for (int I = 0; I < 150; ++I) Deep += " } if";
  Deep += " }";
  const std::string Refused[] = {
      Calculator("{ 1 add"),                  // unclosed
      Calculator("1 add }"),                  // no opening brace
      Calculator("{ 1 add } 2"),              // text after the program
      Calculator("{ 1 frobnicate }"),         // unknown operator
      Calculator("{ { 1 } }"),                // a procedure without if
      Calculator("{ true { 1 } { 2 } if }"),  // two procedures for if
      Calculator("{ true { 1 } ifelse }"),    // one procedure for ifelse
      Calculator("{ (text) }"),               // strings are not part of the language
      Calculator("{ 16#FF }"),                // nor radix numbers
      Calculator(Deep),                       // nesting beyond the bound
      Calculator(""),                         // empty
      // No Range, no Domain, no stream.
      "<< /FunctionType 4 /Domain [0 1] /Length 5 >>\nstream\n{ 1 }\nendstream",
      "<< /FunctionType 4 /Range [0 1] /Length 5 >>\nstream\n{ 1 }\nendstream",
      "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
  };
  for (const std::string& T : Refused) {
    TkvPDObjectPtr Keep;
    EXPECT_FALSE(Make(T, Keep)) << T;
  }
}

TEST(CalculatorFunctionTest, SeparationTintTransformGivesItsColour) {
  // Ghostscript writes spot colours this way: tint t to CMYK (0, t, t, 0) becomes red.
  TkvPDObjectPtr Space = Parse("[/Separation /Spot /DeviceCMYK " +
                               Calculator("{ 0 exch dup 0 }", "0 1", "0 1 0 1 0 1 0 1") + "]");
  ASSERT_TRUE(Space);
  auto CS = TkvPDColorSpace::MakeColorSpace(Space.get(), "CS0");
  ASSERT_TRUE(CS);
  TkvColor C;
  C.Comps[0] = RealToComp(1);
  TkvRGB R;
  CS->GetRGB(C, R);
  EXPECT_GT(R.R, 60000);
  EXPECT_LT(R.G, 20000);
  EXPECT_LT(R.B, 20000);
  C.Comps[0] = 0;
  CS->GetRGB(C, R);
  EXPECT_GT(R.G, 60000);  // tint 0 is paper white
}

}  // namespace
}  // namespace vellumo
