// A device that logs every call it receives, one line per call with the values
// that matter for checking the interpreter (matrices, points, codes, names).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pdf/page/device/PDExportDevice.h"
#include "pdf/page/xobject/PDImage.h"
#include "pdf/page/xobject/PDXObject.h"
#include "pdf/text/PDFont.h"

namespace vellumo::testsupport {

// Six significant digits hide rounding noise, so 0.1 + 0.2 logs as "0.3", but large values lose
// digits: 1234567 logs as "1.23457e+06".
inline std::string Num(double V) {
  char B[40];
  // Adding 0.0 turns negative zero into plain zero, so a flipped or rotated matrix logs "0" and
  // not "-0". A tiny negative such as -1e-17 still keeps its sign.
  std::snprintf(B, sizeof B, "%.6g", V + 0.0);
  return B;
}

class TRecordingDevice : public TkvPDExportDevice {
 public:
  // Both flags are inherited fields, so they are set in the body, not in an initializer list.
  explicit TRecordingDevice(bool UseDrawChar = true, bool Type3 = false) {
    SetFontFactory(kvTextFontFactory);
    FUseDrawChar = UseDrawChar;
    FInterpretType3Chars = Type3;
  }
  // Entries stay in call order and nothing here clears them, so a device reused for a second page
  // keeps the first page's lines too.
  std::vector<std::string> Calls;
  // Joins the calls with "," (or another separator) for compact expectations.
  std::string Joined(const char* Sep = ",") const {
    std::string S;
    for (const auto& C : Calls) S += (S.empty() ? "" : Sep) + C;
    return S;
  }
  void Log(std::string S) { Calls.push_back(std::move(S)); }
  // The calls a page's content made: those between the page's UpdateAll and its closing
  // RestoreState, joined with ",".
  std::string ContentCalls() const {
    // B stops at the first UpdateAll, or at the end if there is none, which makes the result
    // empty.
    size_t B = 0;
    while (B < Calls.size() && Calls[B] != "UpdateAll") ++B;
    // E ends one past the last RestoreState. For StartPage 1, UpdateAll, SaveState, Fill,
    // RestoreState, RestoreState, EndPage, B is 1 and E is 6, so indexes 2 to 4 are joined: the
    // content's own RestoreState stays and the page's is dropped.
    size_t E = Calls.size();
    while (E > B && Calls[E - 1] != "RestoreState") --E;
    std::string S;
    for (size_t I = B + 1; I + 1 < E; ++I) S += (S.empty() ? "" : ",") + Calls[I];
    return S;
  }

  void SetDefaultCTM(const TkvPDMatrix& M) override {
    // Unlike the other overrides, this one forwards to the base class, so the base still handles
    // the matrix. The log line leaves the values out.
    TkvPDExportDevice::SetDefaultCTM(M);
    Log("SetDefaultCTM");
  }
  void StartPage(int32_t N, TkvPDState*) override { Log("StartPage " + std::to_string(N)); }
  void EndPage() override { Log("EndPage"); }
  void SaveState(TkvPDState*) override { Log("SaveState"); }
  void RestoreState(TkvPDState*) override { Log("RestoreState"); }
  void UpdateAll(TkvPDState*) override { Log("UpdateAll"); }
  void UpdateCTM(TkvPDState*, const TkvPDMatrix& M) override {
    Log("UpdateCTM " + Num(M.GetM11()) + " " + Num(M.GetM12()) + " " + Num(M.GetM21()) + " " +
        Num(M.GetM22()) + " " + Num(M.GetDx()) + " " + Num(M.GetDy()));
  }
  void UpdateLineDash(TkvPDState* S) override {
    TkvDashArray D;
    int32_t L;
    double P;
    S->GetLineDash(D, L, P);
    std::string T = "UpdateLineDash [";
    // A trailing "[" marks the first entry, which gets no space before it. Dashes 3 and 2 with
    // phase 1 log as "UpdateLineDash [3 2] 1"; an empty array gives "[]".
    for (float F : D) T += (T.back() == '[' ? "" : " ") + Num(F);
    Log(T + "] " + Num(P));
  }
  void UpdateFlatness(TkvPDState* S) override { Log("UpdateFlatness " + Num(S->GetFlatness())); }
  void UpdateLineJoin(TkvPDState* S) override {
    Log("UpdateLineJoin " + std::to_string(S->GetLineJoin()));
  }
  void UpdateLineCap(TkvPDState* S) override {
    Log("UpdateLineCap " + std::to_string(S->GetLineCap()));
  }
  void UpdateMiterLimit(TkvPDState* S) override {
    Log("UpdateMiterLimit " + Num(S->GetMiterLimit()));
  }
  void UpdateLineWidth(TkvPDState* S) override { Log("UpdateLineWidth " + Num(S->GetLineWidth())); }
  void UpdateFillColorSpace(TkvPDState* S) override {
    Log("UpdateFillColorSpace " + std::to_string(S->GetFillColorSpace()->GetMode()));
  }
  void UpdateStrokeColorSpace(TkvPDState* S) override {
    Log("UpdateStrokeColorSpace " + std::to_string(S->GetStrokeColorSpace()->GetMode()));
  }
  void UpdateFillColor(TkvPDState* S) override {
    TkvRGB C;
    // The state's RGB result is logged, not the components in the current fill color space.
    S->GetFillRGB(C);
    Log("UpdateFillColor " + Rgb(C));
  }
  void UpdateStrokeColor(TkvPDState* S) override {
    TkvRGB C;
    S->GetStrokeRGB(C);
    Log("UpdateStrokeColor " + Rgb(C));
  }
  void UpdateFillOpacity(TkvPDState* S) override {
    Log("UpdateFillOpacity " + Num(S->GetFillOpacity()));
  }
  void UpdateStrokeOpacity(TkvPDState* S) override {
    Log("UpdateStrokeOpacity " + Num(S->GetStrokeOpacity()));
  }
  void UpdateExGStateforGroup(TkvPDState*) override { Log("UpdateExGStateforGroup"); }
  void EndExGState(TkvPDState*) override { Log("EndExGState"); }
  void UpdateFont(TkvPDState* S) override { Log("UpdateFont " + Num(S->GetFontSize())); }
  void UpdateTextMatrix(TkvPDState*) override { Log("UpdateTextMatrix"); }
  void UpdateCharSpace(TkvPDState* S) override { Log("UpdateCharSpace " + Num(S->GetCharSpace())); }
  void UpdateRender(TkvPDState* S) override { Log("UpdateRender " + Num(S->GetRender())); }
  void UpdateRise(TkvPDState* S) override { Log("UpdateRise " + Num(S->GetRise())); }
  void UpdateWordSpace(TkvPDState* S) override { Log("UpdateWordSpace " + Num(S->GetWordSpace())); }
  void UpdateHorizScaling(TkvPDState* S) override {
    Log("UpdateHorizScaling " + Num(S->GetHorizScaling()));
  }
  void UpdateTextPos(TkvPDState* S) override {
    Log("UpdateTextPos " + Num(S->GetCurX()) + " " + Num(S->GetCurY()));
  }
  void UpdateTextShift(TkvPDState* S, double Shift) override {
    // The current X is read at the moment of the call, so the line also shows whether the state
    // had already moved when the device was told.
    Log("UpdateTextShift " + Num(Shift) + " " + Num(S->GetCurX()));
  }
  void Stroke(TkvPDState* S) override { Log("Stroke " + PathText(S)); }
  void Fill(TkvPDState* S) override { Log("Fill " + PathText(S)); }
  void EvenOddFill(TkvPDState* S) override { Log("EvenOddFill " + PathText(S)); }
  void Clip(TkvPDState* S) override { Log("Clip " + PathText(S)); }
  void EvenOddClip(TkvPDState* S) override { Log("EvenOddClip " + PathText(S)); }
  void DoPathShade(TkvPDState*) override { Log("DoPathShade"); }
  void ProcessShadingPattern(TkvPDState*, TkvPDShadingPattern* P, const TkvPDMatrix&,
                             bool IsSCN) override {
    // P may be null when no pattern was found; it is only tested, never dereferenced.
    Log(std::string("ProcessShadingPattern ") + (P ? "found" : "nil") + (IsSCN ? " scn" : ""));
  }
  void BeginStringOp(TkvPDState*) override { Log("BeginStringOp"); }
  void EndStringOp(TkvPDState*) override { Log("EndStringOp"); }
  // The string's bytes go in unescaped, so a comma inside it looks like a separator in the joined
  // output.
  void BeginString(TkvPDState*, const std::string& S) override { Log("BeginString " + S); }
  void EndString(TkvPDState*) override { Log("EndString"); }
  void DrawChar(TkvPDState*, double X, double Y, double Dx, double Dy, int32_t Code,
                const std::string& Name) override {
    // An empty name adds nothing, not even a trailing space, so the line then ends with the
    // decimal code.
    Log("DrawChar " + Num(X) + " " + Num(Y) + " " + Num(Dx) + " " + Num(Dy) + " " +
        std::to_string(Code) + (Name.empty() ? "" : " " + Name));
  }
  void EndTextObject(TkvPDState*) override { Log("EndTextObject"); }
  void DrawImage(TkvPDState*, TkvPDImage* I) override {
    Log("DrawImage " + std::to_string(I->GetWidth()) + "x" + std::to_string(I->GetHeight()) +
        (I->GetIsInlineImage() ? " inline" : ""));
  }
  void DrawFormXObject(TkvPDState*, TkvPDForm* F) override {
    Log("DrawFormXObject " + F->GetTagName() + (FCurrentDrawingIsSMask ? " smask" : ""));
    // The inherited flag is cleared only after the line above has read it; otherwise a later
    // ordinary form would also be logged as " smask".
    FCurrentDrawingIsSMask = false;
  }
  void RawTextOut(TkvPDState* S, double X, double Y, const std::string& T) override {
    (void)S;
    Log("RawTextOut " + Num(X) + " " + Num(Y) + " " + T);
  }

  static std::string Rgb(const TkvRGB& C) {
    return std::to_string(C.R) + " " + std::to_string(C.G) + " " + std::to_string(C.B);
  }
  // The path in user space: "m x y l x y c ... h" per sub-path.
  static std::string PathText(TkvPDState* S) {
    // Coordinates are written as stored, without applying the CTM. An empty path yields an empty
    // string, so Fill then logs "Fill " with its trailing space.
    std::string T;
    TkvPDPath* P = S->GetPath();
    for (int I = 0; I < P->GetSubPathCount(); ++I) {
      TkvPDSubPath* Sp = P->GetSubPath(I);
      // Point 0 is read unconditionally, so each sub-path must hold at least one point.
      T += (T.empty() ? "m " : " m ") + Num(Sp->X(0)) + " " + Num(Sp->Y(0));
      // The letter is chosen per point, not per segment: three points in a row flagged as curve
      // produce three "c" entries. Stored points (0,0), (10,0), (10,5) in a closed sub-path give
      // "m 0 0 l 10 0 l 10 5 h".
      for (int K = 1; K < Sp->GetPointCount(); ++K)
        T += std::string(Sp->Curve(K) ? " c " : " l ") + Num(Sp->X(K)) + " " + Num(Sp->Y(K));
      if (Sp->IsClosed()) T += " h";
    }
    return T;
  }
};

}  // namespace vellumo::testsupport
