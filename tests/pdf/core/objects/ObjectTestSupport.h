// Helpers shared by the object-model and syntax tests: memory kit streams,
// a small in-memory document and an output cross-reference table.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/objects/PDXRefIntf.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"

namespace vellumo::testing {

// A new kit stream (count 1, owned by the caller) over a copy of Bytes.
inline TkvMemoryStream* NewMemStream(const std::string& Bytes = std::string()) {
  auto* M = new TMemoryStream(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  return new TkvMemoryStream(M, 0, 0, false, true);
}

// Every byte held by a memory kit stream.
inline std::string MemBytes(TkvStream* S) {
  return static_cast<TMemoryStream*>(S->GetTStream())->DataString();
}

// "Encryption" for tests: each byte XOR (object number + generation + 1), so
// that the object numbers used are visible in the result.
inline std::string TestCrypt(const std::string& Data, uint32_t Obj, uint32_t Gen) {
  std::string R = Data;
  for (char& C : R) C = static_cast<char>(C ^ static_cast<char>(Obj + Gen + 1));
  return R;
}

class TestDoc : public TkvPDDocIntf {
 public:
  bool Encrypted = false;
  bool EncryptsOutput = false;
  std::map<uint32_t, TkvPDObjectPtr> Objects;

  TkvPDBaseObject* Put(TkvPDObjectPtr O) {
    TkvPDBaseObject* P = O.get();
    Objects[O->GetObjNumber()] = std::move(O);
    return P;
  }
  TkvPDBaseObject* GetObject(uint32_t N) override {
    auto It = Objects.find(N);
    return It == Objects.end() ? nullptr : It->second.get();
  }
  bool GetIsEncrypted() override { return Encrypted; }
  bool GetEncryptsOutput() override { return EncryptsOutput; }
  std::string DecryptString(const std::string& D, uint32_t O, uint32_t G) override {
    return TestCrypt(D, O, G);
  }
  TkvStream* DecryptStream(TkvStream* Window, uint32_t O, uint32_t G) override {
    // Decrypts the whole window into memory.
    std::string Data;
    Window->Reset();
    for (int C; (C = Window->GetChar()) >= 0;) Data.push_back(static_cast<char>(C));
    ReleaseStream(Window);
    return NewMemStream(TestCrypt(Data, O, G));
  }
  std::string EncryptString(const std::string& D, uint32_t O, uint32_t G) override {
    return TestCrypt(D, O, G);
  }
};

class TestXRef : public TkvPDXRefIntf {
 public:
  struct Entry {
    uint32_t Offset, Gen;
    TkvPDXRefEntrytype Kind;
  };
  uint32_t Last = 0;
  TkvPDDocIntf* Doc = nullptr;
  std::map<uint32_t, Entry> Entries;

  uint32_t GetLastObjectNumber() override { return Last; }
  void SetLastObjectNumber(uint32_t V) override { Last = V; }
  void SetEntry(uint32_t I, uint32_t Off, uint32_t G, TkvPDXRefEntrytype K) override {
    Entries[I] = Entry{Off, G, K};
  }
  TkvPDDocIntf* GetParentDoc() override { return Doc; }
};

// What Obj writes (not only changed objects).
inline std::string WriteText(TkvPDBaseObject& Obj, TkvPDXRefIntf* XRef = nullptr,
                             bool OnlyChanged = false) {
  TestXRef Local;
  TkvStreamRef<TkvStream> Out = TkvStreamRef<TkvStream>::Adopt(NewMemStream());
  Obj.SaveToStream(Out.Get(), OnlyChanged, XRef ? XRef : &Local);
  return MemBytes(Out.Get());
}

// A parser over a copy of Bytes.
inline std::unique_ptr<TkvPDParser> NewParser(const std::string& Bytes, TkvPDXRefIntf* XRef,
                                              bool AllowStreams) {
  auto Lexer = std::make_unique<TkvPDLexer>(NewMemStream(Bytes), true);
  return std::make_unique<TkvPDParser>(XRef, std::move(Lexer), AllowStreams);
}

// A compact description of an object, for tables of expected results. With
// RawStrings, literal and hex strings are both described by their bytes.
inline std::string Describe(const TkvPDBaseObject* O, bool RawStrings = false) {
  if (!O) return "nil";
  switch (O->GetType()) {
    case otBoolean:
      return static_cast<const TkvPDBoolean*>(O)->GetValue() ? "true" : "false";
    case otInteger:
      return "i" + std::to_string(static_cast<const TkvPDInteger*>(O)->GetValue());
    case otReal:
      return "r" + kvFormatReal(static_cast<double>(static_cast<const TkvPDReal*>(O)->GetValue()));
    case otString: {
      auto* S = static_cast<const TkvPDString*>(O);
      if (RawStrings)
        return "(" + (S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString()) + ")";
      return (S->IsHexString() ? "<" : "(") + S->GetString() + (S->IsHexString() ? ">" : ")");
    }
    case otName:
      return "/" + static_cast<const TkvPDName*>(O)->GetValue();
    case otCommand:
      return "c:" + static_cast<const TkvPDCommand*>(O)->Value();
    case otNull:
      return "null";
    case otEOF:
      return "EOF";
    case otError:
      return "ERR";
    case otArray: {
      auto* A = static_cast<const TkvPDArray*>(O);
      std::string R = "[";
      for (int32_t I = 0; I < A->GetLength(); ++I)
        R += (I ? " " : "") + Describe(A->GetRefObj(I), RawStrings);
      return R + "]";
    }
    case otDict: {
      auto* D = static_cast<const TkvPDDictionary*>(O);
      std::string R = "<<";
      for (int32_t I = 0; I < D->GetLength(); ++I)
        R += (I ? " /" : "/") + D->GetKey(I) + "=" + Describe(D->GetValueRefObj(I), RawStrings);
      return R + ">>";
    }
    case otIndirectRef:
      return std::to_string(O->GetObjNumber()) + "_" + std::to_string(O->GetGenNumber()) + "R";
    case otStream: {
      auto* S = const_cast<TkvPDStream*>(static_cast<const TkvPDStream*>(O));
      return "S" + Describe(S->GetDict(), RawStrings) + "{" + S->ReadAll() + "}";
    }
    default:
      return "?";
  }
}

}  // namespace vellumo::testing
