/*
 * Runs PDF page content. The parser turns the stream into objects, operands gather in Args, and
 * each command is looked up in a sorted table, has its operands checked and goes to a handler
 * method. Handlers change FState first as a rule and then tell the export device, so the device
 * reads the new values from the state. Display starts a page on a state of its own and swallows
 * exceptions; DispalyObject runs nested content on a state lent by the caller and lets them
 * through; both go through Run. Thread-local variables shared by the nested runs bound depth,
 * recursion and work, and let names be found in outer resources.
 */
#include "pdf/page/content/PDContentStream.h"
#include "pdf/page/content/PDContentStop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDFilterManager.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/page/device/PDFontIntf.h"
#include "pdf/page/device/PDInlineImageReader.h"
#include "pdf/page/device/PDPattern.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDGState.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDImage.h"
#include "pdf/page/xobject/PDXObject.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

namespace {

// Operand kinds of the operator table.
enum : uint8_t { kBool = 0, kInt = 1, kNum = 2, kStr = 3, kName = 4, kArr = 5, kDictName = 6,
                 // kNone fills the places past an operator's operands. CheckArgument accepts
                 // nothing for it, so a table row with fewer kinds than operands would never run.
                 kNumName = 7, kNone = 8 };

using C = TkvPDContentStream;

// The nesting of content runs on this thread (forms, patterns, soft masks,
// Type 3 glyphs, whoever starts them), the streams being run, and the
// operators left for the current page: together they keep hostile content
// (a form that draws itself, exponential fan-out) bounded.
thread_local int GRunDepth = 0;
thread_local std::vector<const TkvPDBaseObject*> GActiveStreams;
// Refilled by Display only, so the forms, patterns and glyphs drawn on a page all spend from the
// page's one count.
thread_local int64_t GBudget = TkvContentLimits::kMaxOperators;
// Set by whoever owns this thread's rendering to end the runs early (see kvSetContentStopFlag).
thread_local const std::atomic<bool>* GStop = nullptr;
// The resources of the runs in progress, innermost last. A name that a form's
// own resources lack is looked for in the resources of the content that drew
// it (files written that way are common enough; nothing is lost).
thread_local std::vector<TkvPDResourceObjects*> GResourceStack;

// Pushes even a null pointer, so that the pop in the destructor always matches; FindInResources
// passes over null entries. Scopes must end in the reverse order of their start, which holds as
// long as they are plain local variables.
struct TResourceScope {
  explicit TResourceScope(TkvPDResourceObjects* R) { GResourceStack.push_back(R); }
  ~TResourceScope() { GResourceStack.pop_back(); }
};

// Tries the run's own resources first, then those of the enclosing runs from the innermost
// outwards; the first non-null answer wins. Own is normally on top of the stack as well, so it is
// skipped there instead of being asked twice. Look gets a non-null resource object and must return
// a pointer, null meaning not found.
template <class F>
auto FindInResources(TkvPDResourceObjects* Own, F&& Look) -> decltype(Look(Own)) {
  if (Own)
    if (auto* R = Look(Own)) return R;
  for (auto It = GResourceStack.rbegin(); It != GResourceStack.rend(); ++It)
    if (*It && *It != Own)
      if (auto* R = Look(*It)) return R;
  return nullptr;
}

// Entry ticket for one run. It refuses when runs are nested too deep or when the same stream
// object is already running: if form A draws B and B draws A, the second A is refused and B simply
// goes on. The caller must test Ok before running. A refused guard has changed nothing, so its
// destructor undoes nothing. A null stream skips the recursion test but is still pushed, which
// keeps the depth and the list in step.
struct TRunGuard {
  bool Ok = false;
  const TkvPDBaseObject* Stream;
  explicit TRunGuard(const TkvPDBaseObject* S) : Stream(S) {
    if (GRunDepth >= TkvContentLimits::kMaxNesting) return;
    if (S && std::find(GActiveStreams.begin(), GActiveStreams.end(), S) != GActiveStreams.end())
      return;
    ++GRunDepth;
    GActiveStreams.push_back(S);
    Ok = true;
  }
  ~TRunGuard() {
    if (!Ok) return;
    --GRunDepth;
    GActiveStreams.pop_back();
  }
};

double NumArg(const TkvPDBaseObject* O) { return kvNumber(O, 0); }

// The handlers cast their operands with static_cast and do not test them again, so this check is
// what makes those casts valid. A handler that expects another type needs another kind in its
// table row. O must not be null.
bool CheckArgument(const TkvPDBaseObject* O, uint8_t Kind) {
  switch (Kind) {
    case kBool:
      return O->IsBoolean();
    case kInt:
      return O->IsInteger();
    case kNum:
      return O->IsNumber();
    case kStr:
      return O->IsString();
    case kName:
      return O->IsName();
    case kArr:
      return O->IsArray();
    case kDictName:
      return O->IsDict() || O->IsName();
    case kNumName:
      return O->IsNumber() || O->IsName();
    default:
      return false;
  }
}

// Fixed operand count: NumArgs must equal the number of kinds given. Each place is set to kNone
// first, then the leading ones get their kind.
template <size_t N>
TkvOperator Entry(const char* Op, int32_t NumArgs, const uint8_t (&Kinds)[N], TkvOperationFunc F) {
  TkvOperator E{Op, NumArgs, {}, F};
  for (auto& K : E.ArgChk) K = kNone;
  for (size_t I = 0; I < N && I < 33; ++I) E.ArgChk[I] = Kinds[I];
  return E;
}
TkvOperator Entry0(const char* Op, TkvOperationFunc F) {
  TkvOperator E{Op, 0, {}, F};
  for (auto& K : E.ArgChk) K = kNone;
  return E;
}
// Variable operand count: a negative NumArgs means "up to that many", and each place takes the
// same kind. With -4, sc accepts zero to four numbers; five make ExecuteOperator ignore it.
TkvOperator EntryRep(const char* Op, int32_t NumArgs, uint8_t Kind, TkvOperationFunc F) {
  TkvOperator E{Op, NumArgs, {}, F};
  for (auto& K : E.ArgChk) K = Kind;
  return E;
}

}  // namespace

struct TkvContentOps {
  // Rows may be added in any order because the table is sorted below, but each name must appear
  // once, as the binary search returns whichever match it meets. Operators bound to OpNothing are
  // recognised and counted and have no effect.
  static std::vector<TkvOperator> Build() {
    const uint8_t N1[] = {kNum}, N2[] = {kNum, kNum}, N3[] = {kNum, kNum, kNum},
                  N4[] = {kNum, kNum, kNum, kNum}, N6[] = {kNum, kNum, kNum, kNum, kNum, kNum},
                  I1[] = {kInt}, S1[] = {kStr}, Nm1[] = {kName}, A1[] = {kArr},
                  NmDn[] = {kName, kDictName}, NNS[] = {kNum, kNum, kStr}, AN[] = {kArr, kNum},
                  NmN[] = {kName, kNum};
    std::vector<TkvOperator> T = {
        Entry("'", 1, S1, &C::OpQuote),
        Entry("\"", 3, NNS, &C::OpDoubleQuote),
        Entry0("b", &C::Opb),
        Entry0("B", &C::OpB),
        Entry0("b*", &C::OpbStar),
        Entry0("B*", &C::OpBStar),
        Entry("BDC", 2, NmDn, &C::OpBDC),
        Entry0("BI", &C::OpBI),
        Entry("BMC", 1, Nm1, &C::OpBMC),
        Entry0("BT", &C::OpBT),
        Entry0("BX", &C::OpNothing),
        Entry("c", 6, N6, &C::Opc),
        Entry("cm", 6, N6, &C::Opcm),
        Entry("cs", 1, Nm1, &C::Opcs),
        Entry("CS", 1, Nm1, &C::OpCS),
        Entry("d", 2, AN, &C::Opd),
        Entry("d0", 2, N2, &C::OpNothing),
        Entry("d1", 6, N6, &C::OpNothing),
        Entry("Do", 1, Nm1, &C::OpDo),
        Entry("DP", 2, NmDn, &C::OpNothing),
        Entry0("EI", &C::OpNothing),
        Entry0("EMC", &C::OpEMC),
        Entry0("ET", &C::OpET),
        Entry0("EX", &C::OpNothing),
        Entry0("f", &C::Opf),
        Entry0("F", &C::Opf),
        Entry0("f*", &C::OpfStar),
        Entry("g", 1, N1, &C::Opg),
        Entry("G", 1, N1, &C::OpG),
        Entry("gs", 1, Nm1, &C::Opgs),
        Entry0("h", &C::Oph),
        Entry("i", 1, N1, &C::Opi),
        Entry0("ID", &C::OpNothing),
        Entry("j", 1, I1, &C::Opj),
        Entry("J", 1, I1, &C::OpJ),
        Entry("k", 4, N4, &C::Opk),
        Entry("K", 4, N4, &C::OpK),
        Entry("l", 2, N2, &C::Opl),
        Entry("m", 2, N2, &C::Opm),
        Entry("M", 1, N1, &C::OpM),
        Entry("MP", 1, Nm1, &C::OpNothing),
        Entry0("n", &C::Opn),
        Entry0("q", &C::Opq),
        Entry0("Q", &C::OpQ),
        Entry("re", 4, N4, &C::Opre),
        Entry("rg", 3, N3, &C::Oprg),
        Entry("RG", 3, N3, &C::OpRG),
        Entry("ri", 1, Nm1, &C::OpNothing),
        Entry0("s", &C::Ops),
        Entry0("S", &C::OpS),
        EntryRep("sc", -4, kNum, &C::Opsc),
        EntryRep("SC", -4, kNum, &C::OpSC),
        EntryRep("scn", -33, kNumName, &C::Opscn),
        EntryRep("SCN", -33, kNumName, &C::OpSCN),
        Entry("sh", 1, Nm1, &C::Opsh),
        Entry0("T*", &C::OpTStar),
        Entry("Tc", 1, N1, &C::OpTc),
        Entry("Td", 2, N2, &C::OpTd),
        Entry("TD", 2, N2, &C::OpTD),
        Entry("Tf", 2, NmN, &C::OpTf),
        Entry("Tj", 1, S1, &C::OpTj),
        Entry("TJ", 1, A1, &C::OpTJ),
        Entry("TL", 1, N1, &C::OpTL),
        Entry("Tm", 6, N6, &C::OpTm),
        Entry("Tr", 1, I1, &C::OpTr),
        Entry("Ts", 1, N1, &C::OpTs),
        Entry("Tw", 1, N1, &C::OpTw),
        Entry("Tz", 1, N1, &C::OpTz),
        Entry("v", 4, N4, &C::Opv),
        Entry("w", 1, N1, &C::Opw),
        Entry0("W", &C::OpW),
        Entry0("W*", &C::OpWStar),
        Entry("y", 4, N4, &C::Opy),
    };
    // FindOperator depends on this order. strcmp and its memcmp with the length as tie-break
    // agree: bytes compare as unsigned values and a prefix comes first, so "b" stands before "b*"
    // and "sc" before "scn".
    std::sort(T.begin(), T.end(),
              [](const TkvOperator& A, const TkvOperator& B) { return std::strcmp(A.Op, B.Op) < 0; });
    return T;
  }
  // Built on first use, which C++ makes safe between threads, and only read afterwards. Pointers
  // into it, as returned by FindOperator, therefore stay valid.
  static const std::vector<TkvOperator>& Table() {
    static const std::vector<TkvOperator> T = Build();
    return T;
  }
};

// Binary search for a name given by pointer and length, so it needs no terminating zero. Only the
// common length is compared, then the lengths decide: looking for "B" against "BT", the one shared
// byte is equal, the table name is longer, Cmp becomes 1 and the search goes on in the lower half.
// Returns nullptr for an unknown name.
const TkvOperator* TkvPDContentStream::FindOperator(const char* Name, size_t Len) {
  const auto& T = TkvContentOps::Table();
  int Lo = 0, Hi = static_cast<int>(T.size()) - 1;
  while (Lo <= Hi) {
    const int Mid = (Lo + Hi) / 2;
    const char* Op = T[Mid].Op;
    const size_t OpLen = std::strlen(Op);
    int Cmp = std::memcmp(Op, Name, std::min(OpLen, Len));
    if (Cmp == 0) Cmp = OpLen < Len ? -1 : (OpLen > Len ? 1 : 0);
    if (Cmp == 0) return &T[Mid];
    if (Cmp < 0)
      Lo = Mid + 1;
    else
      Hi = Mid - 1;
  }
  return nullptr;
}

int TkvPDContentStream::OperatorCount() { return static_cast<int>(TkvContentOps::Table().size()); }

TkvPDContentStream::TkvPDContentStream(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                                       TkvPDBaseObject* ABaseObject)
    : TkvPDElement(ABaseObject, AParentDoc, AParentElement) {}

// A nested run works on a state lent by its caller and must leave it alone; any other run deletes
// FState here. Whoever passes a state to DispalyObject and wants to keep it must therefore mark
// the run as nested first, as ShowType3 does.
TkvPDContentStream::~TkvPDContentStream() {
  FreeArgs();
  if (!FIsNestedCall && FState) {
    // Unwind saves a damaged stream left open, then free the page's state.
    while (FState->HasSaves()) FState = FState->Restore();
    if (FIsPageCS) FState->SetSavedStateNeeded(false);
    delete FState;
  }
}

// Copies only what the stream was built from. State, device, resources and pending operands are
// not taken over, so the clone needs its own Display or DispalyObject call.
std::unique_ptr<TkvPDContentStream> TkvPDContentStream::Clone() const {
  return std::make_unique<TkvPDContentStream>(FParentDoc, FParentElement, FBaseObject);
}

// Args owns its objects, and ProcessContent frees them after each operator. A handler must copy
// what it wants to keep beyond its own call.
void TkvPDContentStream::FreeArgs() {
  for (int32_t I = 0; I < NumArgs; ++I) {
    delete Args[I];
    Args[I] = nullptr;
  }
  NumArgs = 0;
}

void TkvPDContentStream::Display(TkvPDExportDevice* AExportDev, double hDPI, double vDPI,
                                 int32_t PageNum, int32_t Rotate, const TkvPDRect* Box,
                                 const TkvPDRect* CropBox, TkvPDResourceObjects* APageResources) {
  (void)Box;
  FExportDev = AExportDev;
  FhDPI = hDPI;
  FvDPI = vDPI;
  FRotate = Rotate;
  FPageNum = PageNum;
  FPageResource = APageResources;
  // The state is made on the first call only. A later Display on the same object goes on with it,
  // including the resolution, rotation and crop box it was made with.
  if (!FState) FState = new TkvPDState(hDPI, vDPI, Rotate, CropBox);
  FState->SetPageNumber(PageNum);
  // The device gets the default matrix and the full state even when there is no stream to run, so
  // an empty page still leaves it set up for this page.
  FExportDev->SetDefaultCTM(*FState->GetCTM());
  FExportDev->UpdateAll(FState);
  if (!FBaseObject || !FBaseObject->IsStream()) return;
  GBudget = TkvContentLimits::kMaxOperators;
  try {
    TRunGuard Guard(FBaseObject);
    if (Guard.Ok) Run();
  } catch (...) {
    // A failing page ends quietly; what was drawn so far stays.
  }
  // Outside the try block, so the parser also goes when the run failed.
  FParser.reset();
}

// Runs this stream on the caller's state and device, for nested content. Without a stream or a
// state, or when the guard refuses, nothing is drawn. Exceptions pass to the caller after the
// parser is dropped. Saves and restores can change which state object is current, so the caller
// should take the state back with GetState afterwards, as ShowType3 does.
void TkvPDContentStream::DispalyObject(TkvPDExportDevice* AExportDev, TkvPDState* aState,
                                       TkvPDResourceObjects* AResources) {
  FPageResource = AResources;
  FState = aState;
  FExportDev = AExportDev;
  if (!FBaseObject || !FBaseObject->IsStream() || !aState) return;
  TRunGuard Guard(FBaseObject);
  if (!Guard.Ok) return;
  struct TParserReset {
    TkvPDContentStream* S;
    ~TParserReset() { S->FParser.reset(); }
  } Reset{this};
  Run();
}

void TkvPDContentStream::Run() {
  TkvStream* Data = static_cast<TkvPDStream*>(FBaseObject)->GetStream();
  if (!Data) return;
  FParser = std::make_unique<TkvPDParser>(nullptr, std::make_unique<TkvPDLexer>(Data, false), false);
  // The stream object stays in the document after the run; its decoders'
  // working memory goes when the run ends, so pages do not pile it up.
  struct TRelease {
    TkvStream* S;
    ~TRelease() { S->ReleaseBuffers(); }
  } Release{Data};
  TResourceScope Scope(FPageResource);
  // The depth at entry is the floor of this run: a Q does not go below it, and the end of the run
  // returns to it. A form entered at depth 3 that holds "q q Q" ends at depth 4 and is brought
  // back to 3. The ignored saves and the pending clip also start afresh, so an earlier run of this
  // object leaves nothing behind.
  FEntryDepth = FState->GetSaveDepth();
  FIgnoredSaves = 0;
  FClip = clipNone;
  try {
    ProcessContent();
  } catch (...) {
    // The caller may catch the exception and go on drawing, so state and device are brought back
    // into balance before it leaves.
    RestoreToDepth(FEntryDepth);
    throw;
  }
  // A run leaves the state at the level it found it (unbalanced q inside a
  // form must not leak into its caller).
  RestoreToDepth(FEntryDepth);
}

// Goes through RestoreState so that the device hears each step. Depth must not be below
// FEntryDepth: RestoreState stops lowering the depth there, and the loop would not end.
void TkvPDContentStream::RestoreToDepth(int Depth) {
  while (FState && FState->GetSaveDepth() > Depth && FState->HasSaves()) RestoreState();
}

// Only the pointer is kept, per thread. The flag must outlive the runs on this thread, or be taken
// away with nullptr before it is destroyed.
void kvSetContentStopFlag(const std::atomic<bool>* Stop) { GStop = Stop; }

void TkvPDContentStream::ProcessContent() {
  TkvPDObjectPtr Obj = FParser->GetObject();
  while (!Obj->IsEOF()) {
    // The budget counts parsed objects, operands included: "1 0 0 rg" costs four. Stopping here
    // ends the loop normally, so Run still unwinds the open saves. A relaxed load is enough
    // because no other data is read on the strength of the flag.
    if (--GBudget < 0 || (GStop && GStop->load(std::memory_order_relaxed))) break;
    if (Obj->IsCommand()) {
      ExecuteOperator(static_cast<TkvPDCommand*>(Obj.get())->Value());
      FreeArgs();
    } else if (NumArgs < 32) {
      // Ownership moves into Args until FreeArgs. From the 33rd operand on, the object stays in
      // Obj and is freed when the next one replaces it.
      Args[NumArgs++] = Obj.release();
    }
    Obj = FParser->GetObject();
  }
}

// Looks up the operator, settles the operand count, checks the kinds and calls the handler. An
// unknown name, too few operands, too many for a variable count or one wrong kind means that the
// whole operator is ignored; nothing is half applied. Surplus operands of a fixed count are
// dropped from the end: "1 2 3 4 5 rg" runs with 1, 2 and 3. The handler receives borrowed
// pointers and the count actually used.
void TkvPDContentStream::ExecuteOperator(const std::string& Op) {
  const TkvOperator* E = FindOperator(Op.data(), Op.size());
  if (!E) return;
  int32_t N = NumArgs;
  if (E->NumArgs >= 0) {
    if (N < E->NumArgs) return;
    N = E->NumArgs;
  } else if (N > -E->NumArgs) {
    return;
  }
  // More operands than used: the first N are the operator's, the rest are dropped.
  TkvPDBaseObject** First = Args;
  for (int32_t I = 0; I < N; ++I)
    if (!CheckArgument(First[I], E->ArgChk[I])) return;
  TkvArgumentList L{};
  for (int32_t I = 0; I < N; ++I) L[I] = First[I];
  (this->*(E->Operation))(L, N);
}

void TkvPDContentStream::OpNothing(TkvArgumentList&, int32_t) {}

// Optional content

bool TkvPDContentStream::OptionalContentHides(TkvPDBaseObject* OC) {
  // The answer is "visible" whenever there is nothing to decide by: no dictionary, a device that
  // does not follow optional content, or no layers for the document.
  if (!OC || !FExportDev->GetHonoursOptionalContent()) return false;
  const TkvPDOptionalContent* Layers = FExportDev->GetOptionalContent(FParentDoc);
  return Layers && Layers->IsHidden(OC);
}

// The depth goes up before any return, so that each later EMC finds its partner. FHiddenFrom holds
// the depth at which hiding began, and sections inside a hidden one are not looked at. For
// example, a hidden BDC at depth 1 sets it to 1; a BMC inside goes to depth 2, and its EMC
// compares 2 with 1 and keeps hiding; the next EMC compares 1 with 1 and ends it.
void TkvPDContentStream::OpBDC(TkvArgumentList& A, int32_t) {
  ++FMarkDepth;
  if (Hidden() || !FExportDev->GetHonoursOptionalContent()) return;
  if (!static_cast<TkvPDName*>(A[0])->IsName("OC")) return;
  // The group or membership dictionary: named in the resources' /Properties, or inline.
  TkvPDBaseObject* OC = A[1];
  if (A[1]->IsName()) {
    const std::string& Tag = static_cast<TkvPDName*>(A[1])->GetValue();
    OC = FindInResources(FPageResource, [&](TkvPDResourceObjects* R) -> TkvPDBaseObject* {
      const TkvPDDictionary* P = R->GetKindDict(resProperties);
      return P ? P->LookupRefObj(Tag) : nullptr;
    });
  }
  if (OptionalContentHides(OC)) FHiddenFrom = FMarkDepth;
}

void TkvPDContentStream::OpBMC(TkvArgumentList&, int32_t) { ++FMarkDepth; }

void TkvPDContentStream::OpEMC(TkvArgumentList&, int32_t) {
  if (FMarkDepth == 0) return;  // an EMC without its BDC or BMC
  // Compared before the depth goes down, since FHiddenFrom was stored after it went up.
  if (FHiddenFrom == FMarkDepth) FHiddenFrom = 0;
  --FMarkDepth;
}

// Graphics state

void TkvPDContentStream::SaveState() {
  // The device is told while FState is still the outer state. Save returns the state to use from
  // here on, so a copy of the FState pointer taken earlier must not be relied on after this call.
  FExportDev->SaveState(FState);
  FState = FState->Save();
}

void TkvPDContentStream::RestoreState() {
  // Sent first, while the inner state is still current. The device's RestoreState comes last and
  // sees the state that is in force again.
  FExportDev->EndExGState(FState);
  // A Q without its q (in this run) keeps the state; the device still hears it.
  if (FState->GetSaveDepth() > FEntryDepth) FState = FState->Restore();
  FExportDev->RestoreState(FState);
}

// Past the depth limit a q is only counted. The ignored ones are the innermost, so OpQ uses up
// that count before it restores anything: two q beyond the limit make the next two Q count down,
// and the third restores a real save. Dropping them without counting would pair each later Q with
// the wrong q.
void TkvPDContentStream::Opq(TkvArgumentList&, int32_t) {
  if (FState->GetSaveDepth() - FEntryDepth >= TkvContentLimits::kMaxSaveDepth) {
    ++FIgnoredSaves;
    return;
  }
  SaveState();
}

void TkvPDContentStream::OpQ(TkvArgumentList&, int32_t) {
  if (FIgnoredSaves > 0) {
    --FIgnoredSaves;
    return;
  }
  RestoreState();
}

// The state's matrix is changed first, then the device gets both the state with the combined
// matrix and M, the step alone.
void TkvPDContentStream::ConcatAndReport(const TkvPDMatrix& M) {
  FState->ConcatCTM(M);
  FExportDev->UpdateCTM(FState, M);
}

void TkvPDContentStream::Opcm(TkvArgumentList& A, int32_t) {
  TkvPDMatrix M(NumArg(A[0]), NumArg(A[1]), NumArg(A[2]), NumArg(A[3]), NumArg(A[4]),
                NumArg(A[5]));
  ConcatAndReport(M);
  // The next text operator sends the font to the device again, because the matrix it is drawn
  // through has changed.
  FFontChanged = true;
}

void TkvPDContentStream::Opw(TkvArgumentList& A, int32_t) {
  FState->SetLineWidth(NumArg(A[0]));
  FExportDev->UpdateLineWidth(FState);
}
void TkvPDContentStream::OpJ(TkvArgumentList& A, int32_t) {
  FState->SetLineCap(static_cast<int32_t>(NumArg(A[0])));
  FExportDev->UpdateLineCap(FState);
}
void TkvPDContentStream::Opj(TkvArgumentList& A, int32_t) {
  FState->SetLineJoin(static_cast<int32_t>(NumArg(A[0])));
  FExportDev->UpdateLineJoin(FState);
}
void TkvPDContentStream::OpM(TkvArgumentList& A, int32_t) {
  FState->SetMiterLimit(NumArg(A[0]));
  FExportDev->UpdateMiterLimit(FState);
}
void TkvPDContentStream::Opi(TkvArgumentList& A, int32_t) {
  FState->SetFlatness(NumArg(A[0]));
  FExportDev->UpdateFlatness(FState);
}

void TkvPDContentStream::Opd(TkvArgumentList& A, int32_t) {
  const TkvPDArray* Arr = static_cast<const TkvPDArray*>(A[0]);
  TkvDashArray Dash;
  // At most 1024 dash lengths are taken; a longer array is cut there, not refused.
  const int32_t Len = std::min(Arr->GetLength(), 1024);
  for (int32_t I = 0; I < Len; ++I) Dash.push_back(static_cast<float>(kvNumber(Arr->GetRefObj(I))));
  FState->SetLineDash(Dash, Len, NumArg(A[1]));
  FExportDev->UpdateLineDash(FState);
}

// Applies a named graphics state: opacities first, then the soft mask. A name that is not found
// changes no values, though the device has already been told to end the previous extended state.
// An alpha of -1 means that the dictionary does not set it, and the state keeps its value.
void TkvPDContentStream::Opgs(TkvArgumentList& A, int32_t) {
  FExportDev->EndExGState(FState);
  const std::string& GName = static_cast<TkvPDName*>(A[0])->GetValue();
  TkvPDGState* G = FindInResources(FPageResource, [&](TkvPDResourceObjects* R) { return R->LookUpGState(GName); });
  if (!G) return;
  if (const long double CA = G->GetStrokeAlpha(); CA != -1)
    FState->SetStrokeOpacity(static_cast<double>(CA));
  FExportDev->UpdateStrokeOpacity(FState);
  if (const long double Ca = G->GetNonStrokeAlpha(); Ca != -1)
    FState->SetFillOpacity(static_cast<double>(Ca));
  FExportDev->UpdateFillOpacity(FState);
  TkvPDBaseObject* SMask = G->GetSMask();
  if (!SMask) {
    // /SMask /None ends the soft mask in force.
    const TkvPDBaseObject* V = kvLookUp(kvAsDict(G->GetBaseObject()), "SMask");
    if (V && V->IsName("None")) FExportDev->ClearSoftMask(FState);
    return;
  }
  TkvPDBaseObject* GObj = kvLookUp(kvAsDict(SMask), "G");
  if (!GObj) return;
  // X lets go of the form when this operator ends, so the form can be relied on only during the
  // drawing below. A mask whose /G is not a form is ignored.
  auto X = TkvPDXObject::MakeXObject(FParentDoc, FPageResource, GObj, "Tag");
  if (!X || X->GetSubType() != xtForm) return;
  auto* F = static_cast<TkvPDForm*>(X.get());
  // A mask form without /Resources of its own uses those of the content that sets the mask.
  if (!kvLookUp(kvAsDict(GObj), "Resources")) F->SetResources(FPageResource);
  // The order matters: the device must know that a mask is coming, and which one, before the form
  // is drawn. The mask dictionary is withdrawn after the group has been taken into the state, so
  // later drawing does not refer to it.
  FExportDev->SetCurrentDrawingIsSMask(true);
  FExportDev->SetCurrentSMask(SMask);
  FExportDev->DrawFormXObject(FState, F);
  FExportDev->UpdateExGStateforGroup(FState);
  FExportDev->SetCurrentSMask(nullptr);
}

// Paths

void TkvPDContentStream::Opm(TkvArgumentList& A, int32_t) {
  FState->MoveTo(NumArg(A[0]), NumArg(A[1]));
}
void TkvPDContentStream::Opl(TkvArgumentList& A, int32_t) {
  // A segment without a current point has no start and is dropped; c, v, y and h follow the same
  // rule.
  if (FState->IsCurrentPoint()) FState->LineTo(NumArg(A[0]), NumArg(A[1]));
}
void TkvPDContentStream::Opc(TkvArgumentList& A, int32_t) {
  if (FState->IsCurrentPoint())
    FState->CurveTo(NumArg(A[0]), NumArg(A[1]), NumArg(A[2]), NumArg(A[3]), NumArg(A[4]),
                    NumArg(A[5]));
}
// v uses the current point as its first control point. y below instead uses its end point as the
// second one: "1 2 3 4 y" becomes the curve 1 2 3 4 3 4.
void TkvPDContentStream::Opv(TkvArgumentList& A, int32_t) {
  if (FState->IsCurrentPoint())
    FState->CurveTo(FState->GetCurX(), FState->GetCurY(), NumArg(A[0]), NumArg(A[1]),
                    NumArg(A[2]), NumArg(A[3]));
}
void TkvPDContentStream::Opy(TkvArgumentList& A, int32_t) {
  if (FState->IsCurrentPoint())
    FState->CurveTo(NumArg(A[0]), NumArg(A[1]), NumArg(A[2]), NumArg(A[3]), NumArg(A[2]),
                    NumArg(A[3]));
}
void TkvPDContentStream::Oph(TkvArgumentList&, int32_t) {
  if (FState->IsCurrentPoint()) FState->ClosePath();
}
void TkvPDContentStream::Opre(TkvArgumentList& A, int32_t) {
  const double X = NumArg(A[0]), Y = NumArg(A[1]);
  double W = NumArg(A[2]), H = NumArg(A[3]);
  // Sizes from 0 up to 1 become 1, measured in user space before the matrix applies: "10 20 100
  // 0.5 re" gives the corners (10,20), (110,20), (110,21) and (10,21). Negative sizes are kept and
  // draw the rectangle towards the other side. The path may serve as a clip too, and then has the
  // same corners.
  if (W >= 0 && W < 1) W = 1;
  if (H >= 0 && H < 1) H = 1;
  FState->MoveTo(X, Y);
  FState->LineTo(X + W, Y);
  FState->LineTo(X + W, Y + H);
  FState->LineTo(X, Y + H);
  FState->ClosePath();
}

// Ends a path after painting. A clip asked for by W or W* needs the path, so it is applied before
// the path is cleared, and the request is reset so that the next path does not clip again.
void TkvPDContentStream::FinishPath() {
  if (FClip == clipNormal)
    FExportDev->Clip(FState);
  else if (FClip == clipEO)
    FExportDev->EvenOddClip(FState);
  FClip = clipNone;
  FState->ClearPath();
}

// The body shared by the painting operators. Filling comes before stroking, so the line lies on
// top of the fill. A path of a lone "m" has a current point and no segments: nothing is painted,
// but FinishPath still clears it.
void TkvPDContentStream::PaintPath(bool Close, bool DoFill, bool EvenOdd, bool DoStroke) {
  if (!FState->IsCurrentPoint()) return;
  if (FState->IsCurrentPath()) {
    if (Close) FState->ClosePath();
    // Hidden content is not painted; a clip the operator sets still applies.
    if (DoFill && !Hidden()) {
      if (EvenOdd)
        FExportDev->EvenOddFill(FState);
      else
        FExportDev->Fill(FState);
    }
    if (DoStroke && !Hidden()) FExportDev->Stroke(FState);
  }
  FinishPath();
}

// The flags are close, fill, even-odd, stroke; "b*" sets all four. "n" sets none and still reaches
// FinishPath, which is how "W n" sets a clip without painting.
void TkvPDContentStream::OpS(TkvArgumentList&, int32_t) { PaintPath(false, false, false, true); }
void TkvPDContentStream::Ops(TkvArgumentList&, int32_t) { PaintPath(true, false, false, true); }
void TkvPDContentStream::Opf(TkvArgumentList&, int32_t) { PaintPath(false, true, false, false); }
void TkvPDContentStream::OpfStar(TkvArgumentList&, int32_t) { PaintPath(false, true, true, false); }
void TkvPDContentStream::OpB(TkvArgumentList&, int32_t) { PaintPath(false, true, false, true); }
void TkvPDContentStream::OpBStar(TkvArgumentList&, int32_t) { PaintPath(false, true, true, true); }
void TkvPDContentStream::Opb(TkvArgumentList&, int32_t) { PaintPath(true, true, false, true); }
void TkvPDContentStream::OpbStar(TkvArgumentList&, int32_t) { PaintPath(true, true, true, true); }
void TkvPDContentStream::Opn(TkvArgumentList&, int32_t) { PaintPath(false, false, false, false); }
// Only records the request. The painting operator that follows applies it after painting, so the
// path itself is still painted under the old clip.
void TkvPDContentStream::OpW(TkvArgumentList&, int32_t) { FClip = clipNormal; }
void TkvPDContentStream::OpWStar(TkvArgumentList&, int32_t) { FClip = clipEO; }

// Colours

void TkvPDContentStream::SetColorOp(bool Fill, int Kind, TkvArgumentList& A, int32_t N) {
  // Kind is the number of components, 1 for gray and 3 for RGB; other values mean CMYK. The table
  // fixes N to the same number. A new colour space is made for each call and handed to the state,
  // which the owned flag tells to free it. The space is set before the colour because the
  // components have a meaning only within it.
  TkvColor Col;
  for (int32_t I = 0; I < N; ++I) Col.Comps[I] = kvOperandToComp(NumArg(A[I]));
  TkvPDColorSpace* S;
  if (Kind == 1)
    S = new TkvPDDeviceGrayColorSpace();
  else if (Kind == 3)
    S = new TkvPDDeviceRGBColorSpace();
  else
    S = new TkvPDDeviceCMYKColorSpace();
  if (Fill) {
    FState->SetFillPattern(nullptr);
    FState->SetFillColorSpace(S);
    FState->SetFillCSOwned(true);
    FExportDev->UpdateFillColorSpace(FState);
    FState->SetFillColor(Col);
    FExportDev->UpdateFillColor(FState);
  } else {
    FState->SetStrokeColorSpace(S);
    FState->SetStrokeCSOwned(true);
    FExportDev->UpdateStrokeColorSpace(FState);
    FState->SetStrokeColor(Col);
    FExportDev->UpdateStrokeColor(FState);
  }
}

void TkvPDContentStream::Opg(TkvArgumentList& A, int32_t N) { SetColorOp(true, 1, A, N); }
void TkvPDContentStream::OpG(TkvArgumentList& A, int32_t N) { SetColorOp(false, 1, A, N); }
void TkvPDContentStream::Oprg(TkvArgumentList& A, int32_t N) { SetColorOp(true, 3, A, N); }
void TkvPDContentStream::OpRG(TkvArgumentList& A, int32_t N) { SetColorOp(false, 3, A, N); }
void TkvPDContentStream::Opk(TkvArgumentList& A, int32_t N) { SetColorOp(true, 4, A, N); }
void TkvPDContentStream::OpK(TkvArgumentList& A, int32_t N) { SetColorOp(false, 4, A, N); }

// The resources are asked first, so an entry there wins even over a device name. A space found
// there belongs to the resources and is marked as not owned; one made here is owned by the state.
// Freeing the first kind with the state would leave the resources with a dangling pointer. An
// unknown name keeps the current space and colour.
void TkvPDContentStream::SetColorSpaceOp(bool Fill, const std::string& Name) {
  TkvPDColorSpace* S = FindInResources(
      FPageResource, [&](TkvPDResourceObjects* R) { return R->LookUpColorSpace(Name); });
  bool Owned = false;
  if (!S) {
    if (Name == "DeviceRGB")
      S = new TkvPDDeviceRGBColorSpace();
    else if (Name == "DeviceGray")
      S = new TkvPDDeviceGrayColorSpace();
    else if (Name == "DeviceCMYK")
      S = new TkvPDDeviceCMYKColorSpace();
    else if (Name == "Pattern")
      S = new TkvPDPatternColorSpace();
    else
      return;
    Owned = true;
  }
  TkvColor Def;
  S->GetDefaultColor(Def);
  const bool IsPattern = S->GetMode() == csPattern;
  if (Fill) {
    FState->SetFillColorSpace(S);
    FState->SetFillCSOwned(Owned);
    FExportDev->UpdateFillColorSpace(FState);
    // For a Pattern space the default colour is not set as the fill; the scn that follows chooses
    // the pattern.
    if (!IsPattern) {
      FState->SetFillColor(Def);
      FExportDev->UpdateFillColor(FState);
    }
  } else {
    FState->SetStrokeColorSpace(S);
    FState->SetStrokeCSOwned(Owned);
    FExportDev->UpdateStrokeColorSpace(FState);
    FState->SetStrokeColor(Def);
    FExportDev->UpdateStrokeColor(FState);
  }
}

void TkvPDContentStream::Opcs(TkvArgumentList& A, int32_t) {
  SetColorSpaceOp(true, static_cast<TkvPDName*>(A[0])->GetValue());
}
void TkvPDContentStream::OpCS(TkvArgumentList& A, int32_t) {
  SetColorSpaceOp(false, static_cast<TkvPDName*>(A[0])->GetValue());
}

namespace {
TkvColor CompsOf(TkvArgumentList& A, int32_t N) {
  TkvColor C;
  // Bounded by the size of the component array, as scn may bring more operands. A name among them
  // counts as 0.
  for (int32_t I = 0; I < N && I < kvMaxColorComps; ++I)
    C.Comps[I] = A[I]->IsNumber() ? kvOperandToComp(NumArg(A[I])) : 0;
  return C;
}
}  // namespace

void TkvPDContentStream::Opsc(TkvArgumentList& A, int32_t N) {
  FState->SetFillPattern(nullptr);
  FState->SetFillColor(CompsOf(A, N));
  FExportDev->UpdateFillColor(FState);
}

void TkvPDContentStream::OpSC(TkvArgumentList& A, int32_t N) {
  TkvPDColorSpace* S = FState->GetStrokeColorSpace();
  // A count that does not fit the stroke space changes nothing: "0.5 SC" in a three-component
  // space keeps the old colour and pattern.
  if (S && N != S->GetNoOfComps()) return;
  FState->SetStrokePattern(nullptr);
  FState->SetStrokeColor(CompsOf(A, N));
  FExportDev->UpdateStrokeColor(FState);
}

// In a Pattern space the last operand names a tiling pattern and those before it are its colour:
// "0.2 0.4 0.6 /P1 scn" arrives with N = 4, the name in A[3] and three components. The old pattern
// is cleared first, so an unknown name leaves none set. The colour is stored in the pattern object
// itself, which the resources own and share, so a later scn with the same name overwrites it. In
// other spaces the count must match the space.
void TkvPDContentStream::Opscn(TkvArgumentList& A, int32_t N) {
  TkvPDColorSpace* S = FState->GetFillColorSpace();
  if (S && S->GetMode() == csPattern) {
    FState->SetFillPattern(nullptr);
    if (N < 1 || !A[N - 1]->IsName()) return;
    const std::string& PName = static_cast<TkvPDName*>(A[N - 1])->GetValue();
    TkvPDPattern* P = FindInResources(
        FPageResource, [&](TkvPDResourceObjects* R) { return R->LookUpPattern(PName, ptTiling); });
    if (!P) return;
    if (N > 1) P->FillColor() = CompsOf(A, N - 1);
    P->SetIsInnerPattern(FIsPatternStream);
    FState->SetFillPattern(P);
    return;
  }
  FState->SetFillPattern(nullptr);
  if (S && N != S->GetNoOfComps()) return;
  FState->SetFillColor(CompsOf(A, N));
  FExportDev->UpdateFillColor(FState);
}

void TkvPDContentStream::OpSCN(TkvArgumentList& A, int32_t N) {
  TkvPDColorSpace* S = FState->GetStrokeColorSpace();
  if (S && S->GetMode() == csPattern) {
    if (N > 1) {
      // The operands before the name are a colour in the space under the Pattern space, so their
      // count must be that space's: with RGB underneath, N must be 4. Unlike the fill case, this
      // colour goes into the state and not into the pattern.
      TkvPDColorSpace* Under = static_cast<TkvPDPatternColorSpace*>(S)->GetUnder();
      if (!Under || Under->GetNoOfComps() != N - 1) return;
      FState->SetStrokeColor(CompsOf(A, N - 1));
      FExportDev->UpdateStrokeColor(FState);
    }
    if (N >= 1 && A[N - 1]->IsName()) {
      const std::string& PName = static_cast<TkvPDName*>(A[N - 1])->GetValue();
      if (TkvPDPattern* P = FindInResources(FPageResource, [&](TkvPDResourceObjects* R) {
            return R->LookUpPattern(PName, ptTiling);
          }))
        FState->SetStrokePattern(P);
    }
    return;
  }
  FState->SetStrokePattern(nullptr);
  if (S && N != S->GetNoOfComps()) return;
  FState->SetStrokeColor(CompsOf(A, N));
  FExportDev->UpdateStrokeColor(FState);
}

// Text state

void TkvPDContentStream::OpBT(TkvArgumentList&, int32_t) {
  // Each text object starts from the identity matrix with the line start at the origin; nothing of
  // the previous BT carries over.
  FState->GetTextMatrix()->SetValues(1, 0, 0, 1, 0, 0);
  FState->TextMoveTo(0, 0);
  FExportDev->UpdateTextMatrix(FState);
  FExportDev->UpdateTextPos(FState);
  FFontChanged = true;
}
void TkvPDContentStream::OpET(TkvArgumentList&, int32_t) { FExportDev->EndTextObject(FState); }
void TkvPDContentStream::OpTc(TkvArgumentList& A, int32_t) {
  FState->SetCharSpace(NumArg(A[0]));
  FExportDev->UpdateCharSpace(FState);
}
void TkvPDContentStream::OpTw(TkvArgumentList& A, int32_t) {
  FState->SetWordSpace(NumArg(A[0]));
  FExportDev->UpdateWordSpace(FState);
}
void TkvPDContentStream::OpTL(TkvArgumentList& A, int32_t) { FState->SetLeading(NumArg(A[0])); }
void TkvPDContentStream::OpTs(TkvArgumentList& A, int32_t) {
  FState->SetRise(NumArg(A[0]));
  FExportDev->UpdateRise(FState);
}
void TkvPDContentStream::OpTr(TkvArgumentList& A, int32_t) {
  FState->SetRender(NumArg(A[0]));
  FExportDev->UpdateRender(FState);
}
void TkvPDContentStream::OpTz(TkvArgumentList& A, int32_t) {
  // The operand is a percentage and the state keeps a factor: "50 Tz" stores 0.5, by which glyph
  // advances are multiplied.
  FState->SetHorizScaling(NumArg(A[0]) / 100);
  FExportDev->UpdateHorizScaling(FState);
  FFontChanged = true;
}
void TkvPDContentStream::OpTf(TkvArgumentList& A, int32_t) {
  const std::string& FName = static_cast<TkvPDName*>(A[0])->GetValue();
  const TkvPDFontFactory Factory = FExportDev ? FExportDev->GetFontFactory() : nullptr;
  TkvPDFontIntf* F = FindInResources(
      FPageResource, [&](TkvPDResourceObjects* R) { return R->LookUpFont(FName, Factory); });
  // An unknown font leaves the size as it was too, so font and size always come from the same Tf.
  // The device is told only when text is shown, so several changes of font or matrix in a row cost
  // one update.
  if (!F) return;
  FState->SetFont(F);
  FState->SetFontSize(NumArg(A[1]));
  FFontChanged = true;
}
void TkvPDContentStream::OpTd(TkvArgumentList& A, int32_t) {
  const bool Vertical = FState->GetFont() && FState->GetFont()->WritingMode() == wmVertical;
  // The move is measured from the start of the current line, not from where the last glyph ended.
  FState->TextMoveTo(FState->GetLineX() + NumArg(A[0]),
                     Vertical ? FState->GetLineY() - NumArg(A[1])
                              : FState->GetLineY() + NumArg(A[1]));
  FExportDev->UpdateTextPos(FState);
}
void TkvPDContentStream::OpTD(TkvArgumentList& A, int32_t) {
  // "0 -14 TD" stores a leading of 14 and moves down by 14. T* and the quote operators subtract
  // the leading later, so they repeat the same step.
  FState->SetLeading(-NumArg(A[1]));
  FState->TextMoveTo(FState->GetLineX() + NumArg(A[0]), FState->GetLineY() + NumArg(A[1]));
  FExportDev->UpdateTextPos(FState);
}
void TkvPDContentStream::OpTStar(TkvArgumentList&, int32_t) {
  FState->TextMoveTo(FState->GetLineX(), FState->GetLineY() - FState->GetLeading());
  FExportDev->UpdateTextPos(FState);
}
void TkvPDContentStream::OpTm(TkvArgumentList& A, int32_t) {
  FState->GetTextMatrix()->SetValues(NumArg(A[0]), NumArg(A[1]), NumArg(A[2]), NumArg(A[3]),
                                     NumArg(A[4]), NumArg(A[5]));
  // The matrix already holds the position, so the line start goes back to the origin of the new
  // matrix. Keeping the old one would move the text twice.
  FState->TextMoveTo(0, 0);
  FExportDev->UpdateTextMatrix(FState);
  FExportDev->UpdateTextPos(FState);
  FFontChanged = true;
}

// Text showing

namespace {
// Called before showing text. Without a font the whole operator is skipped, and for the quote
// operators that includes the line move and the new spacings. The font is sent to the device only
// if something affecting it has changed since the last time.
bool BeginShow(TkvPDState* S, TkvPDExportDevice* D, bool& FontChanged) {
  if (!S->GetFont()) return false;
  if (FontChanged) {
    D->UpdateFont(S);
    FontChanged = false;
  }
  return true;
}
}  // namespace

void TkvPDContentStream::OpTj(TkvArgumentList& A, int32_t) {
  if (!BeginShow(FState, FExportDev, FFontChanged)) return;
  FExportDev->BeginStringOp(FState);
  FExportDev->SetNewTJ(true);
  auto* S = static_cast<TkvPDString*>(A[0]);
  ShowText(S->GetString(), S->IsHexString());
  FExportDev->EndStringOp(FState);
}

void TkvPDContentStream::OpQuote(TkvArgumentList& A, int32_t) {
  if (!BeginShow(FState, FExportDev, FFontChanged)) return;
  FState->TextMoveTo(FState->GetLineX(), FState->GetLineY() - FState->GetLeading());
  FExportDev->UpdateTextPos(FState);
  FExportDev->BeginStringOp(FState);
  auto* S = static_cast<TkvPDString*>(A[0]);
  ShowText(S->GetString(), S->IsHexString());
  FExportDev->EndStringOp(FState);
}

// The operands are word spacing, character spacing, string: "2 1 (ab)" sets word spacing 2 and
// character spacing 1. Both stay in force after the string has been shown.
void TkvPDContentStream::OpDoubleQuote(TkvArgumentList& A, int32_t) {
  if (!BeginShow(FState, FExportDev, FFontChanged)) return;
  FState->SetWordSpace(NumArg(A[0]));
  FState->SetCharSpace(NumArg(A[1]));
  FState->TextMoveTo(FState->GetLineX(), FState->GetLineY() - FState->GetLeading());
  FExportDev->UpdateWordSpace(FState);
  FExportDev->UpdateCharSpace(FState);
  FExportDev->UpdateTextPos(FState);
  FExportDev->BeginStringOp(FState);
  auto* S = static_cast<TkvPDString*>(A[2]);
  ShowText(S->GetString(), S->IsHexString());
  FExportDev->EndStringOp(FState);
}

void TkvPDContentStream::OpTJ(TkvArgumentList& A, int32_t) {
  if (!BeginShow(FState, FExportDev, FFontChanged)) return;
  FExportDev->BeginStringOp(FState);
  SaveState();
  TkvPDFontIntf* F = FState->GetFont();
  const bool Vertical = F->WritingMode() == wmVertical;
  const TkvPDArray* Arr = static_cast<const TkvPDArray*>(A[0]);
  for (int32_t I = 0; I < Arr->GetLength(); ++I) {
    const TkvPDBaseObject* E = Arr->GetRefObj(I);
    if (!E) continue;
    if (E->IsNumber()) {
      // Numbers are thousandths of the font size and are subtracted: -250 at size 12 with normal
      // scaling moves right by 0.25 * 12 = 3. In vertical writing the shift goes along y, and the
      // horizontal scaling has no part in it.
      const double N = NumArg(E);
      const double Size = std::abs(FState->GetFontSize());
      if (Vertical) {
        FState->TextShift(0, -N * 0.001 * Size);
      } else {
        // Adjustments scale horizontally like glyph advances (Tz applies).
        FState->TextShift(-N * 0.001 * Size * FState->GetHorizScaling(), 0);
      }
      FExportDev->UpdateTextShift(FState, N);
    } else if (E->IsString()) {
      FIsCapitalTJ = true;
      auto* S = static_cast<const TkvPDString*>(E);
      ShowText(S->GetString(), S->IsHexString());
      FIsCapitalTJ = false;
    }
  }
  RestoreState();
  FExportDev->EndStringOp(FState);
}

void TkvPDContentStream::ShowText(const std::string& Str, bool Hex) {
  // A hex string becomes bytes pair by pair (an odd last digit is followed by
  // 0); the font then decides how many bytes each code takes.
  if (!Hex) {
    ShowString(Str);
    return;
  }
  TkvPDFontIntf* F = FState->GetFont();
  // The four-digit way is taken only if the font is a CID font and the device asks for it, draws
  // single characters and needs no mapping from CID to glyph. In all other cases the plain bytes
  // are shown as one string.
  if (!F || !F->IsCIDFont() || !FExportDev->GetHexCIDCodesInFours() ||
      !FExportDev->GetUseDrawChar() || FExportDev->GetCIDToGIDNeeded()) {
    ShowString(kvHexToBytes(Str));
    return;
  }
  // Four digits to a code, each code shown as a two-byte string of its own. Characters
  // that are no hex digits are skipped.
  uint32_t Code = 0;
  int32_t Digits = 0;
  // FWholeRawCode makes ShowString take both bytes as one code, even if the font would read them
  // as two. Code and Digits start again at zero for the next group.
  const auto Show = [&] {
    const std::string Two{static_cast<char>(Code >> 8), static_cast<char>(Code & 0xFF)};
    FWholeRawCode = true;
    ShowString(Two);
    FWholeRawCode = false;
    Code = 0;
    Digits = 0;
  };
  for (const char C : Str) {
    const int V = C >= '0' && C <= '9'   ? C - '0'
                  : C >= 'a' && C <= 'f' ? C - 'a' + 10
                  : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                         : -1;
    if (V < 0) continue;
    // The digits enter from the right: "00410042" gives the codes 0x0041 and 0x0042. A last group
    // of only "41" stays 0x0041 and is shown as the bytes 00 41.
    Code = Code << 4 | static_cast<uint32_t>(V);
    if (++Digits == 4) Show();
  }
  if (Digits > 0) Show();  // the short last group, as if padded with leading zeros
}

// Shows one string of bytes in one of three ways: by running Type 3 glyph procedures, by one
// DrawChar per code with the advance worked out here, or by handing the whole string to the
// device. BeginString and EndString enclose painted text only when the device draws single
// characters, and must stay paired.
void TkvPDContentStream::ShowString(const std::string& Str) {
  TkvPDFontIntf* F = FState->GetFont();
  if (!F) return;
  // Hidden text still moves the text position; its glyphs are drawn only where they
  // clip and paint nothing (render mode 7).
  const bool Paint = !Hidden() || FState->GetRender() == 7;
  const bool UseDrawChar = FExportDev->GetUseDrawChar();
  const bool Vertical = F->WritingMode() == wmVertical;
  if (UseDrawChar && Paint) FExportDev->BeginString(FState, Str);
  if (F->GetFontType() == Type3 && FExportDev->GetInterpretType3Chars()) {
    // A hidden Type 3 glyph's procedure is not run.
    if (Paint) ShowType3(Str);
  } else if (UseDrawChar) {
    const bool RawCID = F->IsCIDFont() && !FExportDev->GetCIDToGIDNeeded();
    const bool Type3Font = F->GetFontType() == Type3;
    const TkvPDMatrix Type3Matrix = Type3Font && F->GetFontMatrix()
                                        ? *F->GetFontMatrix()
                                        : TkvPDMatrix(0.001, 0, 0, 0.001, 0, 0);
    // Counts from 1, as GetNextChar expects; the helper B subtracts 1 again when it reads a byte.
    int32_t Pos = 1;
    const int32_t Len = static_cast<int32_t>(Str.size());
    std::string Name;
    while (Pos <= Len) {
      int32_t Processed = 1, Code = 0;
      double Dx = 0, Dy = 0, Ox = 0, Oy = 0;
      Name.clear();
      F->GetNextChar(Str, Pos, Processed, Code, Name, Dx, Dy, Ox, Oy);
      // At least one byte must be used up or the loop would not end, and no more than are left or
      // the reads below would pass the end of the string: at Pos 5 of 5, a claim of 2 becomes 1.
      if (Processed < 1) Processed = 1;
      if (Processed > Len - Pos + 1) Processed = Len - Pos + 1;
      if (Type3Font) {
        // A Type 3 font measures in glyph space: its matrix brings the
        // displacement to text space per unit of font size.
        Dx *= Type3Matrix.GetM11();
        Dy *= Type3Matrix.GetM22();
      }
      const auto B = [&](int32_t I) { return static_cast<uint8_t>(Str[static_cast<size_t>(I - 1)]); };
      if (FWholeRawCode) Processed = Len;  // one code of two bytes, whatever the font reads
      // The two bytes are taken high byte first: 01 2C gives 1 * 256 + 44 = 300. If only one byte
      // is left, it is the code by itself.
      if (RawCID) Code = Processed == 1 ? B(Pos) : B(Pos) * 256 + B(Pos + 1);
      // A zero code without a name falls back to the byte itself. If that is zero too, the
      // character is passed over below without an advance; Pos has moved on by then, so the loop
      // continues.
      if (Code == 0 && Name.empty()) Code = B(Pos);
      Pos += Processed;
      if (Code == 0 && Name.empty()) continue;
      const double Size = FState->GetFontSize();
      const double Space = FState->GetCharSpace() + (Code == 32 ? FState->GetWordSpace() : 0);
      if (Vertical) {
        // The glyph's own width must be stored before Dx and Dy are replaced by the full advance.
        // Horizontally, a width of 0.5 at size 12 with character spacing 1 and scaling 0.5
        // advances (6 + 1) * 0.5 = 3.5. Vertically the advance is negative, so the text runs down,
        // and is not scaled.
        FState->SetCurCharW(Dy * Size);
        Dx = 0;
        Dy = -(Dy * Size + Space);
      } else {
        FState->SetCurCharW(Dx * Size);
        Dy = 0;
        Dx = (Dx * Size + Space) * FState->GetHorizScaling();
      }
      if (Paint)
        FExportDev->DrawChar(FState, FState->GetCurX(), FState->GetCurY(), Dx, Dy, Code, Name);
      // Done after drawing, since DrawChar needs the position where the glyph starts, and also for
      // text that is not painted, so that what follows stands in the right place.
      FState->Shift(Dx, Dy);
    }
  } else if (Paint) {
    FExportDev->RawTextOut(FState, FState->GetCurX(), FState->GetCurY(), Str);
  }
  if (UseDrawChar && Paint) FExportDev->EndString(FState);
  FIsCapitalTJ = false;
}

// Finds the glyph name for a byte in the /Differences array of the font's encoding. A number sets
// the code, and each name takes the current code and raises it by one: [65 /a /b 70 /c] gives 65
// a, 66 b and 70 c. Names before the first number belong to no code, because Code is still -1. The
// result is empty when nothing fits, and ShowType3 then skips the byte.
std::string TkvPDContentStream::GetType3GlyphName(uint8_t B, TkvPDResourceObjects*) {
  TkvPDFontIntf* F = FState->GetFont();
  TkvPDDictionary* FD = kvAsDict(F ? F->GetBaseObject() : nullptr);
  const TkvPDDictionary* Enc = kvAsDict(kvLookUp(FD, "Encoding"));
  const TkvPDArray* Diff = kvAsArray(kvLookUp(Enc, "Differences"));
  if (!Diff) return std::string();
  int64_t Code = -1;
  std::string Found;
  for (int32_t I = 0; I < Diff->GetLength(); ++I) {
    const TkvPDBaseObject* E = Diff->Get(I);
    if (!E) continue;
    if (E->IsNumber()) {
      Code = static_cast<int64_t>(NumArg(E));
    } else if (const std::string* N = kvNameOf(E)) {
      if (Code == B) Found = *N;  // the last assignment wins
      if (Code >= 0) ++Code;
    }
  }
  return Found;
}

void TkvPDContentStream::ShowType3(const std::string& Str) {
  // Each glyph procedure runs in glyph space: text matrix, the glyph's text
  // position (raised by the rise), font matrix, font size. The position then
  // advances in text space by the glyph width through the font matrix, like
  // any other font's glyphs.
  TkvPDFontIntf* F = FState->GetFont();
  const TkvPDMatrix* FM = F->GetFontMatrix();
  const TkvPDMatrix FontMatrix = FM ? *FM : TkvPDMatrix(0.001, 0, 0, 0.001, 0, 0);
  TkvPDDictionary* FD = kvAsDict(F->GetBaseObject());
  const TkvPDDictionary* Procs = kvAsDict(kvLookUp(FD, "CharProcs"));
  // Resources for the glyph procedures: the font's own if it has any, otherwise those of the
  // current content. If the font's are not yet a resource object, one is got from the page's
  // resources or, without these, made here. FOwnedResources keeps that one alive as long as this
  // content stream.
  TkvPDResourceObjects* Res = FPageResource;
  if (TkvPDElement* R = F->GetResources()) {
    TkvPDBaseObject* RD = R->GetBaseObject();
    if (auto* RO = dynamic_cast<TkvPDResourceObjects*>(R)) {
      Res = RO;
    } else if (FPageResource) {
      Res = FPageResource->GetChildResources(RD);
    } else if (RD && RD->IsDict()) {
      FOwnedResources.push_back(std::make_unique<TkvPDResourceObjects>(FParentDoc, this, RD));
      Res = FOwnedResources.back().get();
    }
  }
  for (size_t I = 0; I < Str.size(); ++I) {
    const uint8_t B = static_cast<uint8_t>(Str[I]);
    const std::string Name = GetType3GlyphName(B, Res);
    TkvPDBaseObject* Proc = Name.empty() || !Procs ? nullptr : Procs->LookUp(Name);
    if (!Proc || !Proc->IsStream()) continue;  // no glyph: nothing drawn, no advance
    // The procedure's path operators move the state's current point, which is
    // also the text position: keep the position across the glyph.
    const double X0 = FState->GetCurX(), Y0 = FState->GetCurY();
    const double LX = FState->GetLineX(), LY = FState->GetLineY();
    SaveState();
    ConcatAndReport(*FState->GetTextMatrix());
    ConcatAndReport(TkvPDMatrix(1, 0, 0, 1, FState->GetCurX(), FState->GetCurY() + FState->GetRise()));
    // Of the four matrices, the last one added acts first on the glyph's points. With a font
    // matrix of 0.001 and size 12, a point at x = 500 lands 6 text units to the right of the text
    // position.
    ConcatAndReport(FontMatrix);
    ConcatAndReport(TkvPDMatrix(FState->GetFontSize(), 0, 0, FState->GetFontSize(), 0, 0));
    {
      TkvPDContentStream Glyph(FParentDoc, FParentElement, Proc);
      // Without this the destructor of Glyph would delete the state that is still in use here.
      Glyph.SetIsNestedCall(true);
      Glyph.SetDocument(FDocument);
      Glyph.DispalyObject(FExportDev, FState, Res);
      // The run may have ended on another state object than it began with, so the current one is
      // taken back before the restore.
      FState = Glyph.GetState();
    }
    RestoreState();
    // Puts back the line start, then shifts by whatever still separates the current point from the
    // saved one, so it ends at X0, Y0 wherever the glyph left it. Clearing the path keeps the
    // glyph's segments out of the next painted path.
    FState->TextSetPos(LX, LY);
    FState->Shift(X0 - FState->GetCurX(), Y0 - FState->GetCurY());
    FState->ClearPath();
    int32_t Processed = 1, Code = 0;
    std::string CharName;
    double Dx = 0, Dy = 0, Ox = 0, Oy = 0;
    F->GetNextChar(Str, static_cast<int32_t>(I + 1), Processed, Code, CharName, Dx, Dy, Ox, Oy);
    // GetNextChar is called only for the width, in glyph space: 600 through a matrix of 0.001 at
    // size 10 gives 6. With character spacing 1 and normal scaling the position then moves by 7.
    const double W = Dx * FontMatrix.GetM11() * FState->GetFontSize();
    FState->SetCurCharW(W);
    const double Adv =
        (W + FState->GetCharSpace() + (B == 32 ? FState->GetWordSpace() : 0)) * FState->GetHorizScaling();
    FState->Shift(Adv, 0);
  }
}

// Inline images, XObjects, shadings

void TkvPDContentStream::OpBI(TkvArgumentList&, int32_t) { ReadInlineImage(); }

namespace {
// Components per pixel of an inline image's colour space (0 when unknown).
int InlineComps(const TkvPDBaseObject* CS, TkvPDResourceObjects* Res) {
  // Without a colour space one component is assumed. An indexed space counts as 1 as well, because
  // each sample is a single index. A result of 0 makes ReadInlineImage look for the EI instead of
  // working out the size.
  if (!CS) return 1;
  if (const std::string* N = kvNameOf(CS)) {
    if (*N == "G" || *N == "DeviceGray" || *N == "I" || *N == "Indexed") return 1;
    if (*N == "RGB" || *N == "DeviceRGB") return 3;
    if (*N == "CMYK" || *N == "DeviceCMYK") return 4;
    if (Res)
      if (TkvPDColorSpace* S = Res->LookUpColorSpace(*N)) return S->GetNoOfComps();
    return 0;
  }
  auto S = TkvPDColorSpace::MakeColorSpace(const_cast<TkvPDBaseObject*>(CS), "");
  return S ? S->GetNoOfComps() : 0;
}

bool IsWhite(int C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }

// The samples of an unfiltered inline image as a window over the content stream: the next
// Length bytes of the content, read where they stand while the image is drawn. It cannot
// go back (Reset before the first read does nothing, after it the rest is read on); Skip
// passes over what the drawing did not read, so the content goes on after the samples.
class TInlineSamples : public TkvStream {
 public:
  TInlineSamples(TkvStream* Content, int64_t Length) : FContent(Content), FLeft(Length), FLength(Length) {}
  using TkvStream::Read;
  using TkvStream::Write;
  int32_t Read(void* Buffer, int32_t Count) override {
    // Never asks for more than the window has left, so a reader cannot run into the operators
    // after the image. A negative count reads nothing.
    const int32_t N = static_cast<int32_t>(std::min<int64_t>(std::max(Count, 0), FLeft));
    if (N == 0) return 0;
    const int32_t Got = FContent ? FContent->Read(Buffer, N) : 0;
    if (Got <= 0) {
      FLeft = 0;  // the content ended inside the samples
      return 0;
    }
    FLeft -= Got;
    return Got;
  }
  int32_t GetChar() override {
    if (FLeft <= 0 || !FContent) return -1;
    const int32_t C = FContent->GetChar();
    FLeft = C < 0 ? 0 : FLeft - 1;
    return C;
  }
  int32_t LookChar() override { return FLeft > 0 && FContent ? FContent->LookChar() : -1; }
  int64_t GetPosition() override { return FLength - FLeft; }
  int64_t GetSize() override { return FLength; }
  void Reset() override {}
  void SetPosition(int64_t, TSeekOrigin) override {}
  int32_t Write(const void*, int32_t) override { return 0; }
  TkvStream* GetBaseStream() override { return this; }
  TkvStream* GetUndecodedStream() override { return this; }
  TkvStreamType GetType() override { return stFile; }
  // Reads and discards, as the window can only go forward. It ends when the samples are used up or
  // when the content ends early.
  void Skip() {
    uint8_t Buf[4096];
    while (FLeft > 0 && Read(Buf, sizeof Buf) > 0) {
    }
  }
  // The content stream goes on without this window.
  void Detach() { FContent = nullptr; }

 private:
  // Borrowed, not owned; null after Detach, when reading reports the end even if someone still
  // holds a reference to the window.
  TkvStream* FContent;
  int64_t FLeft, FLength;
};
}  // namespace

void TkvPDContentStream::ReadInlineImage() {
  // Called with BI already read. Collects the key and value pairs up to ID, finds out how long the
  // data is, draws the image and leaves the content just past EI, where the parser goes on. At
  // most 4096 rounds are made, so a damaged dictionary cannot keep the loop busy without end.
  auto Dict = std::make_unique<TkvPDDictionary>(FParentDoc);
  bool SawID = false;
  for (int Guard = 0; Guard < 4096; ++Guard) {
    TkvPDObjectPtr K = FParser->GetObject();
    if (K->IsEOF()) return;
    if (K->IsCommand("ID")) {
      SawID = true;
      break;
    }
    if (K->IsCommand("EI")) return;  // a broken image without data
    if (!K->IsName()) continue;
    TkvPDObjectPtr V = FParser->GetObject();
    if (V->IsEOF()) return;
    if (V->IsError()) break;
    // A last key without a value: ID is still recognised, and the key is dropped.
    if (V->IsCommand("ID")) {
      SawID = true;
      break;
    }
    Dict->Add(static_cast<TkvPDName*>(K.get())->GetValue(), std::move(V));
  }
  if (!SawID) return;
  TkvStream* S = FParser->GetStream();
  if (!S) return;
  // The data: for unfiltered images exactly the size the dictionary states,
  // otherwise up to the EI that stands between white space and white space
  // (or the end), which binary data rarely imitates.
  std::vector<uint8_t> Data;
  const bool Filtered = kvLookUp2(Dict.get(), "Filter", "F") != nullptr;
  // Also tells the later steps what to do: a positive value is the exact size in bytes, -1 means
  // search for EI, and -2 means that the search passed the limit and the image is dropped.
  int64_t Expected = -1;
  if (!Filtered) {
    const int64_t W = static_cast<int64_t>(kvNumber(kvLookUp2(Dict.get(), "Width", "W"), -1));
    const int64_t H = static_cast<int64_t>(kvNumber(kvLookUp2(Dict.get(), "Height", "H"), -1));
    const TkvPDBaseObject* IM = kvLookUp2(Dict.get(), "ImageMask", "IM");
    const bool Mask = IM && IM->IsBoolean() && static_cast<const TkvPDBoolean*>(IM)->GetValue();
    // Each row is rounded up to whole bytes: a mask 10 pixels wide needs (10 * 1 * 1 + 7) / 8 = 2
    // bytes a row, so 5 rows make 10. The bounds on width, height and depth below keep the product
    // within 64 bits. A missing width or height reads as -1, fails the test and leads to the
    // search for EI.
    const int64_t Bpc =
        Mask ? 1 : static_cast<int64_t>(kvNumber(kvLookUp2(Dict.get(), "BitsPerComponent", "BPC"), 8));
    const int Comps = Mask ? 1 : InlineComps(kvLookUp2(Dict.get(), "ColorSpace", "CS"), FPageResource);
    if (W > 0 && H > 0 && Bpc > 0 && Bpc <= 16 && Comps > 0 && W < (1 << 24) && H < (1 << 24))
      Expected = H * ((W * Comps * Bpc + 7) / 8);
    if (Expected > TkvContentLimits::kMaxInlineImageBytes) Expected = -1;
  }
  // The image over its data, drawn. Devices use an image only while it is drawn: the page's
  // earlier inline images and their data go, so a page of many large ones holds one at a time.
  const auto Draw = [this](std::unique_ptr<TkvPDStream> Obj) {
    // A hidden image is not drawn, but its data must still be passed over, so only this step is
    // left out.
    if (!Obj || Hidden()) return;
    auto Img = std::make_unique<TkvPDImage>(FParentDoc, FPageResource, Obj.get());
    Img->SetIsInlineImage(true);
    Img->SetColorSpaceResources(FPageResource);
    Img->TakeOwnedStream(std::move(Obj));
    TkvPDImage* P = Img.get();
    FInlineImages.clear();
    FInlineImages.push_back(std::move(Img));
    FExportDev->DrawImage(FState, P);
  };
  if (Expected > 0 && dynamic_cast<TkvPDInlineImageReader*>(FExportDev)) {
    // Drawn as it is read from the content: the samples are never copied. The image and
    // its window go before the content is read on, past what the drawing left unread.
    auto* Window = new TInlineSamples(S, Expected);
    // A second reference, so that the window still exists when Finish runs, even if the image and
    // its stream have already let go of theirs. Keep is declared before Finish and is therefore
    // destroyed after it.
    TkvStreamRef<TInlineSamples> Keep = TkvStreamRef<TInlineSamples>::Share(Window);
    struct TFinish {
      std::vector<std::unique_ptr<TkvPDImage>>& Images;
      TInlineSamples* W;
      // Runs even if drawing throws. The image goes first, as it may still read through the
      // window; then the unread samples are skipped, and only then is the window cut off from the
      // content.
      ~TFinish() {
        Images.clear();
        W->Skip();
        W->Detach();
      }
    } Finish{FInlineImages, Window};
    // The filter manager takes over the window's first reference.
    Draw(TkvPDFilterManager::GetFilter(std::move(Dict), Window));
  } else if (Expected >= 0) {
    // Devices that do not read inline images directly get a copy of the samples. If the content
    // ends early, the buffer shrinks to what was read.
    Data.resize(static_cast<size_t>(Expected));
    const int32_t Got = Expected ? S->Read(Data.data(), static_cast<int32_t>(Expected)) : 0;
    Data.resize(static_cast<size_t>(std::max(Got, 0)));
  }
  // Skip to and past the EI (for unfiltered data normally right after white space).
  int Prev2 = Expected >= 0 ? ' ' : '\n', Prev = Expected >= 0 ? ' ' : -1;
  std::vector<uint8_t> Scan;
  bool Found = false;
  int64_t Read = 0;
  for (;;) {
    const int32_t Ch = S->GetChar();
    if (Ch < 0) break;
    ++Read;
    if (Prev == 'E' && Ch == 'I' && (IsWhite(Prev2) || Prev2 < 0)) {
      const int32_t Next = S->LookChar();
      if (Next < 0 || IsWhite(Next) || Next == '/' || Next == '[' || Next == '<' || Next == '%') {
        Found = true;
        break;
      }
    }
    if (Expected < 0) Scan.push_back(static_cast<uint8_t>(Ch));
    Prev2 = Prev;
    Prev = Ch;
    if (Expected < 0 && static_cast<int64_t>(Scan.size()) > TkvContentLimits::kMaxInlineImageBytes)
      Expected = -2;  // too large: keep skipping, drop the image
  }
  // Dict is empty here if the image was already drawn through the window, since it was moved into
  // the filter. In that case only the search for EI above was still needed.
  if (Expected == -2 || !Dict) return;
  if (Expected < 0) {
    // Drop the "E" and the white space before it.
    if (Found && !Scan.empty()) Scan.pop_back();
    while (!Scan.empty() && IsWhite(Scan.back())) Scan.pop_back();
    Data = std::move(Scan);
  }
  if (Data.empty()) return;  // a broken inline image without data draws nothing
  auto* Mem = new TMemoryStream(std::move(Data));
  auto* KS = new TkvMemoryStream(Mem, 0, static_cast<int32_t>(Mem->GetSize()), true, true);
  Draw(TkvPDFilterManager::GetFilter(std::move(Dict), KS));
}

void TkvPDContentStream::OpDo(TkvArgumentList& A, int32_t) {
  const std::string& XName = static_cast<TkvPDName*>(A[0])->GetValue();
  if (Hidden()) return;
  TkvPDXObject* X = FindInResources(FPageResource, [&](TkvPDResourceObjects* R) { return R->LookUpXObject(XName); });
  if (!X) return;
  // An XObject of its own optional content.
  if (FExportDev->GetHonoursOptionalContent())
    if (const TkvPDDictionary* XD = kvAsDict(X->GetBaseObject()))
      if (OptionalContentHides(XD->LookupRefObj("OC"))) return;
  if (X->GetSubType() == xtImage) {
    auto* I = static_cast<TkvPDImage*>(X);
    // The image comes from the resources and can be drawn by different content, so its names are
    // tied to the current resources before each drawing.
    I->SetColorSpaceResources(FPageResource);
    FExportDev->DrawImage(FState, I);
  } else if (X->GetSubType() == xtForm) {
    FExportDev->DrawFormXObject(FState, static_cast<TkvPDForm*>(X));
  }
}

void TkvPDContentStream::Opsh(TkvArgumentList& A, int32_t) {
  if (!FPageResource || Hidden()) return;
  const std::string& SName = static_cast<TkvPDName*>(A[0])->GetValue();
  TkvPDPattern* P = FindInResources(
      FPageResource, [&](TkvPDResourceObjects* R) { return R->LookUpPattern(SName, ptShading); });
  auto* SP = dynamic_cast<TkvPDShadingPattern*>(P);
  // sh paints in the user space now in force, so the current matrix goes along with the shading.
  FExportDev->ProcessShadingPattern(FState, SP, *FState->GetCTM(), false);
  // The shading is the fill pattern for DoPathShade only: later fills keep what was set.
  TkvPDPattern* Before = FState->GetFillPattern();
  FState->SetFillPattern(P);
  FExportDev->DoPathShade(FState);
  FState->SetFillPattern(Before);
}

}  // namespace vellumo
