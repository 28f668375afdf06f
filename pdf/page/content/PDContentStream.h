// TkvPDContentStream: the content-stream interpreter. It reads a content
// stream once through the lexer, keeps the graphics state in a TkvPDState and
// reports every operator to a TkvPDExportDevice. Operators are found in a
// sorted table (binary search) and checked against their operand kinds; a
// damaged or unknown operator is skipped and the run goes on. Nested runs
// (forms, patterns, Type 3 glyphs) go through DispalyObject and share the
// caller's state. TkvPDContents is a page's /Contents (one stream or an
// array of them, read as one stream with a space between the parts).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/PDElement.h"
#include "pdf/page/content/PDResourceObjects.h"

namespace vellumo {

class TkvPDExportDevice;
class TkvPDState;
class TkvPDParser;
class TkvPDRect;
class TkvPDImage;
class TkvPDMatrix;
class TkvPDStream;
class TkvPDDocument;

enum TkvClip { clipNone, clipNormal, clipEO };

class TkvPDContentStream;
using TkvArgumentList = TkvPDBaseObject* [33];
using TkvOperationFunc = void (TkvPDContentStream::*)(TkvArgumentList& Args, int32_t NumArgs);

struct TkvOperator {
  const char* Op;
  int32_t NumArgs;
  uint8_t ArgChk[33];
  TkvOperationFunc Operation;
};

// Limits that keep hostile content bounded.
struct TkvContentLimits {
  // q levels kept; a deeper q is ignored together with its Q.
  static constexpr int kMaxSaveDepth = 256;
  // Forms, patterns, soft masks and Type 3 glyphs inside each other.
  static constexpr int kMaxNesting = 24;
  // Operators run per content stream before the run ends.
  static constexpr int64_t kMaxOperators = 20'000'000;
  // Inline images larger than this (decoded bytes) are dropped.
  static constexpr int64_t kMaxInlineImageBytes = 64ll * 1024 * 1024;
};

class TkvPDContentStream : public TkvPDElement {
 public:
  // ABaseObject: the stream object to read. ADocument (may be nullptr) gives
  // the pages (resources of Type 3 glyphs) and, with AParentDoc, the objects.
  TkvPDContentStream(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                     TkvPDBaseObject* ABaseObject);
  ~TkvPDContentStream() override;

  std::unique_ptr<TkvPDContentStream> Clone() const;
  // Interprets a page's content: makes a state for the crop box, rotation and
  // resolutions when it has none, sets the device's default CTM and UpdateAll,
  // then runs every operator; an exception inside the run ends it quietly.
  // APageResources: the page's resource dictionary (may be nullptr).
  void Display(TkvPDExportDevice* AExportDev, double hDPI, double vDPI, int32_t PageNum,
               int32_t Rotate, const TkvPDRect* Box, const TkvPDRect* CropBox,
               TkvPDResourceObjects* APageResources);
  // Interprets the stream with a given state and resources (nested runs);
  // exceptions reach the caller. The state's save depth is the same after the
  // run as before it.
  void DispalyObject(TkvPDExportDevice* AExportDev, TkvPDState* aState,
                     TkvPDResourceObjects* AResources);
  // The device's SaveState, then the state pushes a copy.
  void SaveState();
  // The device's EndExGState, the state pops, the device's RestoreState.
  void RestoreState();
  TkvPDState* GetCurrentState() const { return FState; }
  TkvPDState* GetState() const { return FState; }
  void SetState(TkvPDState* S) { FState = S; }
  bool GetIsNestedCall() const { return FIsNestedCall; }
  void SetIsNestedCall(bool V) { FIsNestedCall = V; }
  bool GetIsPatternStream() const { return FIsPatternStream; }
  void SetIsPatternStream(bool V) { FIsPatternStream = V; }
  bool GetIsPageCS() const { return FIsPageCS; }
  void SetIsPageCS(bool V) { FIsPageCS = V; }
  // The nesting level of this run (0 for a page); nested runs get the caller's + 1.
  void SetNestingLevel(int V) { FNestingLevel = V; }
  int GetNestingLevel() const { return FNestingLevel; }
  // The document whose pages give Type 3 glyphs their fallback resources.
  void SetDocument(TkvPDDocument* D) { FDocument = D; }

  // The operator table, sorted for the binary search.
  static const TkvOperator* FindOperator(const char* Name, size_t Len);
  static int OperatorCount();

 private:
  friend struct TkvContentOps;
  void Run();
  void ProcessContent();
  void ExecuteOperator(const std::string& Op);
  void FreeArgs();
  void FinishPath();
  void PaintPath(bool Close, bool DoFill, bool EvenOdd, bool DoStroke);
  void SetColorOp(bool Fill, int Kind, TkvArgumentList& Args, int32_t N);
  void SetColorSpaceOp(bool Fill, const std::string& Name);
  void SetColorComps(bool Fill, TkvArgumentList& Args, int32_t N, bool Scn);
  void ShowText(const std::string& Str, bool Hex);
  void ShowString(const std::string& Str);
  void ShowType3(const std::string& Str);
  void ConcatAndReport(const TkvPDMatrix& M);
  std::string GetType3GlyphName(uint8_t B, TkvPDResourceObjects* Res);
  void ReadInlineImage();
  void RestoreToDepth(int Depth);
  // Whether the device leaves out content marked with OC (an /OC value as stored).
  bool OptionalContentHides(TkvPDBaseObject* OC);
  // Inside marked content that the optional content hides: nothing is painted, while the
  // graphics state, the text position and clipping go on as usual.
  bool Hidden() const { return FHiddenFrom > 0; }

  // Operator handlers.
  void OpNothing(TkvArgumentList& A, int32_t N);
  void OpBDC(TkvArgumentList& A, int32_t N);
  void OpBMC(TkvArgumentList& A, int32_t N);
  void OpEMC(TkvArgumentList& A, int32_t N);
  void Opq(TkvArgumentList& A, int32_t N);
  void OpQ(TkvArgumentList& A, int32_t N);
  void Opcm(TkvArgumentList& A, int32_t N);
  void Opw(TkvArgumentList& A, int32_t N);
  void OpJ(TkvArgumentList& A, int32_t N);
  void Opj(TkvArgumentList& A, int32_t N);
  void OpM(TkvArgumentList& A, int32_t N);
  void Opi(TkvArgumentList& A, int32_t N);
  void Opd(TkvArgumentList& A, int32_t N);
  void Opgs(TkvArgumentList& A, int32_t N);
  void Opm(TkvArgumentList& A, int32_t N);
  void Opl(TkvArgumentList& A, int32_t N);
  void Opc(TkvArgumentList& A, int32_t N);
  void Opv(TkvArgumentList& A, int32_t N);
  void Opy(TkvArgumentList& A, int32_t N);
  void Oph(TkvArgumentList& A, int32_t N);
  void Opre(TkvArgumentList& A, int32_t N);
  void OpS(TkvArgumentList& A, int32_t N);
  void Ops(TkvArgumentList& A, int32_t N);
  void Opf(TkvArgumentList& A, int32_t N);
  void OpfStar(TkvArgumentList& A, int32_t N);
  void OpB(TkvArgumentList& A, int32_t N);
  void OpBStar(TkvArgumentList& A, int32_t N);
  void Opb(TkvArgumentList& A, int32_t N);
  void OpbStar(TkvArgumentList& A, int32_t N);
  void Opn(TkvArgumentList& A, int32_t N);
  void OpW(TkvArgumentList& A, int32_t N);
  void OpWStar(TkvArgumentList& A, int32_t N);
  void Opg(TkvArgumentList& A, int32_t N);
  void OpG(TkvArgumentList& A, int32_t N);
  void Oprg(TkvArgumentList& A, int32_t N);
  void OpRG(TkvArgumentList& A, int32_t N);
  void Opk(TkvArgumentList& A, int32_t N);
  void OpK(TkvArgumentList& A, int32_t N);
  void Opcs(TkvArgumentList& A, int32_t N);
  void OpCS(TkvArgumentList& A, int32_t N);
  void Opsc(TkvArgumentList& A, int32_t N);
  void OpSC(TkvArgumentList& A, int32_t N);
  void Opscn(TkvArgumentList& A, int32_t N);
  void OpSCN(TkvArgumentList& A, int32_t N);
  void OpBT(TkvArgumentList& A, int32_t N);
  void OpET(TkvArgumentList& A, int32_t N);
  void OpTc(TkvArgumentList& A, int32_t N);
  void OpTw(TkvArgumentList& A, int32_t N);
  void OpTL(TkvArgumentList& A, int32_t N);
  void OpTs(TkvArgumentList& A, int32_t N);
  void OpTr(TkvArgumentList& A, int32_t N);
  void OpTz(TkvArgumentList& A, int32_t N);
  void OpTf(TkvArgumentList& A, int32_t N);
  void OpTd(TkvArgumentList& A, int32_t N);
  void OpTD(TkvArgumentList& A, int32_t N);
  void OpTStar(TkvArgumentList& A, int32_t N);
  void OpTm(TkvArgumentList& A, int32_t N);
  void OpTj(TkvArgumentList& A, int32_t N);
  void OpQuote(TkvArgumentList& A, int32_t N);
  void OpDoubleQuote(TkvArgumentList& A, int32_t N);
  void OpTJ(TkvArgumentList& A, int32_t N);
  void OpBI(TkvArgumentList& A, int32_t N);
  void OpDo(TkvArgumentList& A, int32_t N);
  void Opsh(TkvArgumentList& A, int32_t N);

  TkvPDExportDevice* FExportDev = nullptr;
  TkvPDState* FState = nullptr;
  double FhDPI = 72, FvDPI = 72;
  int32_t FRotate = 0;
  int32_t FPageNum = 0;
  std::unique_ptr<TkvPDParser> FParser;
  TkvPDResourceObjects* FPageResource = nullptr;
  TkvClip FClip = clipNone;
  bool FIsNestedCall = false;
  bool FIsCapitalTJ = false;
  // ShowString shows exactly one two-byte raw code (a four-digit group of a hex string).
  bool FWholeRawCode = false;
  bool FIsPatternStream = false;
  bool FIsPageCS = false;
  TkvPDBaseObject* Args[33] = {};
  int32_t NumArgs = 0;
  bool FFontChanged = false;
  int FNestingLevel = 0;
  int FEntryDepth = 0;
  int FIgnoredSaves = 0;
  // Marked-content sequences open in this run, and the level of the one that hides its
  // content (0: none).
  int FMarkDepth = 0;
  int FHiddenFrom = 0;
  int64_t FOperatorCount = 0;
  TkvPDDocument* FDocument = nullptr;
  // Inline images made by this interpreter, freed with it.
  std::vector<std::unique_ptr<TkvPDImage>> FInlineImages;
  // Resources of Type 3 fonts met during the run, kept while the run lasts.
  std::vector<std::unique_ptr<TkvPDResourceObjects>> FOwnedResources;
};

}  // namespace vellumo
