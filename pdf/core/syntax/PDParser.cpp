#include "pdf/core/syntax/PDParser.h"

#include <algorithm>
#include <cstdint>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/objects/PDXRefIntf.h"
#include "pdf/core/streams/BaseStream.h"
#include "pdf/core/streams/PDFilterManager.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

namespace {

bool IsCmd(const TkvPDObjectPtr& O, std::string_view C) { return O && O->IsCommand(C); }

}  // namespace

TkvPDParser::TkvPDParser(TkvPDXRefIntf* AXRef, std::unique_ptr<TkvPDLexer> ALexer,
                         bool AAllowStreams)
    : FXRef(AXRef), FLexer(std::move(ALexer)), FAllowStreams(AAllowStreams) {
  if (TkvStream* S = FLexer->GetStream()) S->Reset();
  FOffset1 = 0;
  FBufObject1 = FLexer->GetObject();
  FOffset2 = FLexer->GetCurrentObjOffset();
  FBufObject2 = FLexer->GetObject();
  FOffset3 = FLexer->GetCurrentObjOffset();
}

TkvPDParser::~TkvPDParser() = default;

TkvPDDocIntf* TkvPDParser::GetParentDoc() const { return FXRef ? FXRef->GetParentDoc() : nullptr; }

void TkvPDParser::Shift() {
  if (FInlineImage <= 0 && !FInStreamData && IsCmd(FBufObject2, "ID")) {
    // The single white-space byte after ID; the image bytes follow it and are
    // read by the caller, never tokenised here.
    FLexer->SkipChar();
    FInlineImage = 1;
  } else if (FInlineImage == 1) {
    FInlineImage = 2;
  } else if (FInlineImage >= 2) {
    FInlineImage = 0;
  }
  FOffset1 = FOffset2;
  FOffset2 = FOffset3;
  FBufObject1 = std::move(FBufObject2);
  if (FInlineImage <= 0)
    FBufObject2 = FLexer->GetObject();
  else
    FBufObject2 = std::make_unique<TkvPDNull>();
  FOffset3 = FLexer->GetCurrentObjOffset();
}

bool TkvPDParser::AtObjectBoundary() {
  if (FBufObject1->IsCommand()) {
    static constexpr std::string_view kBetweenObjects[] = {"obj",  "endobj",  "endstream",
                                                           "xref", "trailer", "startxref"};
    for (std::string_view K : kBetweenObjects)
      if (FBufObject1->IsCommand(K)) return true;
    return false;
  }
  // Two integers in a row are common (rectangles, widths); only then is the
  // token after them looked at.
  return FInlineImage <= 0 && FBufObject1->IsInteger() && FBufObject2->IsInteger() &&
         FLexer->PeekKeyword("obj");
}

TkvPDObjectPtr TkvPDParser::GetObject(const std::string& AFileKey, int32_t AEncryptAlg,
                                      int32_t AKeyLength, uint32_t AObjNum, uint32_t AGenNum) {
  TArgs A{AFileKey, AEncryptAlg, AKeyLength, AObjNum, AGenNum};
  return Parse(A);
}

TkvPDObjectPtr TkvPDParser::Parse(const TArgs& A) {
  if (FInlineImage == 2) {
    // The caller has read the inline image bytes: look ahead afresh from there.
    FBufObject1 = FLexer->GetObject();
    FOffset2 = FLexer->GetCurrentObjOffset();
    FBufObject2 = FLexer->GetObject();
    FOffset3 = FLexer->GetCurrentObjOffset();
    FInlineImage = 0;
  }

  const bool Opens = IsCmd(FBufObject1, "[") || IsCmd(FBufObject1, "<<");
  if (Opens && FDepth >= kMaxNesting) {
    Shift();
    return std::make_unique<TkvPDError>();
  }

  if (IsCmd(FBufObject1, "[")) {
    Shift();
    auto Arr = std::make_unique<TkvPDArray>(GetParentDoc());
    ++FDepth;
    bool Cut = false;
    while (!IsCmd(FBufObject1, "]") && !FBufObject1->IsEOF()) {
      if ((Cut = AtObjectBoundary())) break;
      Arr->GetArray()->Add(Parse(A));
    }
    --FDepth;
    if (!Cut) Shift();
    return Arr;
  }

  if (IsCmd(FBufObject1, "<<")) {
    Shift();
    auto Dict = std::make_unique<TkvPDDictionary>(GetParentDoc());
    ++FDepth;
    bool Cut = false;
    while (!IsCmd(FBufObject1, ">>") && !FBufObject1->IsEOF()) {
      if ((Cut = AtObjectBoundary())) break;
      if (FBufObject1->IsName()) {
        std::string Key = static_cast<TkvPDName*>(FBufObject1.get())->GetValue();
        Shift();
        if (FBufObject1->IsEOF() || FBufObject1->IsError()) break;
        if ((Cut = AtObjectBoundary())) break;
        Dict->GetDict()->Add(Key, Parse(A));
      } else {
        Shift();
      }
    }
    --FDepth;
    if (Cut) return Dict;
    if (FAllowStreams && IsCmd(FBufObject2, "stream")) {
      TkvPDObjectPtr S = ReadStream(std::move(Dict), A);
      if (!S) return std::make_unique<TkvPDError>();
      return S;
    }
    Shift();
    return Dict;
  }

  // The lexer's objects are fresh and owned by the look-ahead alone: the parsed object is
  // the look-ahead's own, handed over, not a copy of it (content streams are mostly
  // numbers and strings, and a copy each doubled their allocations).
  if (FBufObject1->IsInteger()) {
    TkvPDObjectPtr I = std::move(FBufObject1);
    Shift();
    if (FBufObject1->IsInteger() && IsCmd(FBufObject2, "R")) {
      const int64_t N = static_cast<TkvPDInteger*>(I.get())->GetValue();
      const int64_t G = static_cast<TkvPDInteger*>(FBufObject1.get())->GetValue();
      Shift();
      Shift();
      return std::make_unique<TkvPDIndirectRef>(static_cast<uint32_t>(N), static_cast<uint32_t>(G));
    }
    return I;
  }

  if (FBufObject1->IsString() && !A.FileKey.empty()) {
    TkvPDObjectPtr R;
    TkvPDDocIntf* Doc = GetParentDoc();
    auto* S = static_cast<TkvPDString*>(FBufObject1.get());
    if (Doc && Doc->GetIsEncrypted()) {
      std::string Bytes = S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
      R = std::make_unique<TkvPDString>(Doc->DecryptString(Bytes, A.ObjNum, A.GenNum), false);
    } else {
      R = std::move(FBufObject1);
    }
    Shift();
    return R;
  }

  TkvPDObjectPtr R = std::move(FBufObject1);
  Shift();
  return R;
}

TkvPDObjectPtr TkvPDParser::ReadStream(std::unique_ptr<TkvPDDictionary> D, const TArgs& A) {
  // Data windows are cut from a file or memory stream (absolute positions);
  // other streams (an object stream's view, a filter) cannot hand one out.
  auto* Base = dynamic_cast<TkvBaseStream*>(FLexer->GetStream());
  if (!Base || Base->GetType() != stFile) return nullptr;

  // The look-ahead holds ">>" and "stream": the lexer stands right after the
  // keyword; the end-of-line after it is not data.
  FLexer->SkiptoNextLine();
  // Windows are addressed with 32-bit offsets: data beyond 2 GiB cannot be cut.
  const int64_t Size = std::min<int64_t>(Base->GetSize(), INT32_MAX);
  int64_t Start = std::min(FLexer->GetPosition(), Size);

  int64_t Len = -1;
  {
    TkvPDObjectPtr L = D->LookUpClone("Length");
    if (L->IsInteger()) Len = static_cast<TkvPDInteger*>(L.get())->GetValue();
  }

  bool Found = false;
  FInStreamData = true;
  if (Len >= 0 && Len <= Size - Start) {
    FLexer->SetPosition(Start + Len);
    Shift();
    Shift();
    if (IsCmd(FBufObject1, "endstream")) {
      Found = true;
      Shift();
    }
  }
  if (!Found) {
    // Length missing, negative, past the data or wrong: the data runs up to the
    // end-of-line before the next "endstream", else to the end of the data. An
    // "endobj" at the start of a line before that "endstream" ends the object first:
    // a stream whose "endstream" is damaged must not swallow the objects after it.
    auto ByteAt = [this](int64_t Pos) {
      FLexer->SetPosition(Pos);
      return FLexer->GetStream()->GetChar();
    };
    FLexer->SetPosition(Start);
    int64_t At = FLexer->FindText("endstream");
    int64_t Skip = 9;
    for (int64_t From = Start;;) {
      FLexer->SetPosition(From);
      const int64_t E = FLexer->FindText("endobj");
      if (E < 0 || (At >= 0 && E > At)) break;
      if (E > Start && (ByteAt(E - 1) == '\n' || ByteAt(E - 1) == '\r')) {
        At = E;
        Skip = 0;  // the caller reads "endobj" itself
        break;
      }
      From = E + 6;
    }
    if (At >= 0) {
      int64_t End = At;
      if (End > Start && ByteAt(End - 1) == '\n') {
        --End;
        if (End > Start && ByteAt(End - 1) == '\r') --End;
      }
      Len = End - Start;
      FLexer->SetPosition(At + Skip);
    } else {
      Len = Size - Start;
      FLexer->SetPosition(Size);
    }
    Shift();
    Shift();
  }
  FInStreamData = false;

  TkvStream* Window =
      Base->MakeSubStream(static_cast<int32_t>(Start), static_cast<int32_t>(Len), true);
  if (!Window) return nullptr;
  TkvPDDocIntf* Doc = GetParentDoc();
  if (Doc && Doc->GetIsEncrypted()) {
    Window = Doc->DecryptStream(Window, A.ObjNum, A.GenNum);
    if (!Window) return nullptr;
  }
  return MakeStreamObject(std::move(D), Window);
}

TkvPDObjectPtr TkvPDParser::MakeStreamObject(std::unique_ptr<TkvPDDictionary> D,
                                             TkvStream* RawWindow) {
  std::unique_ptr<TkvPDStream> S = TkvPDFilterManager::GetFilter(std::move(D), RawWindow);
  if (!S) return std::make_unique<TkvPDError>();
  return S;
}

}  // namespace vellumo
