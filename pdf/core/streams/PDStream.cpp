#include "pdf/core/streams/PDStream.h"

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/BaseStream.h"
#include "pdf/core/streams/Stream.h"
#include "pdf/core/util/PDBaseExceptions.h"

namespace vellumo {

TkvPDStream::TkvPDStream(TkvPDDocIntf* AParentDoc) : FParentDoc(AParentDoc) {}

TkvPDStream::TkvPDStream(TkvStream* AStream, std::unique_ptr<TkvPDDictionary> ADict)
    : FStream(AStream), FDict(std::move(ADict)) {
  if (FDict) FParentDoc = FDict->GetParentDoc();
}

TkvPDStream::TkvPDStream(TkvStream* AStream, std::unique_ptr<TkvPDDictionary> ADict,
                         uint32_t AObjNumber, uint32_t AGenNumber)
    : TkvPDBaseObject(AObjNumber, AGenNumber), FStream(AStream), FDict(std::move(ADict)) {
  if (FDict) FParentDoc = FDict->GetParentDoc();
}

TkvPDStream::~TkvPDStream() { ReleaseStream(FStream); }

TkvPDObjectPtr TkvPDStream::Clone() const {
  if (FStream) FStream->IncRef();
  std::unique_ptr<TkvPDDictionary> D;
  if (FDict) D.reset(static_cast<TkvPDDictionary*>(FDict->Clone().release()));
  auto R = std::make_unique<TkvPDStream>(FStream, std::move(D), FObjNumber, FGenNumber);
  R->FParentDoc = FParentDoc;
  return R;
}

void TkvPDStream::Assign(const TkvPDBaseObject* ASourceObj) {
  TkvPDBaseObject::Assign(ASourceObj);
  auto* Src = dynamic_cast<const TkvPDStream*>(ASourceObj);
  if (!Src || Src == this) return;
  FIsChanged = Src->FIsChanged;
  FIsWritten = Src->FIsWritten;
  FValidObjectNumber = Src->FValidObjectNumber;
  TkvStream* Base = Src->FStream ? Src->FStream->GetUndecodedStream() : nullptr;
  if (Base) Base->IncRef();
  ReleaseStream(FStream);
  FStream = Base;
  auto D = std::make_unique<TkvPDDictionary>(FParentDoc);
  if (Src->FDict) D->Assign(Src->FDict.get());
  D->SetObjNumber(kvDirectObjNumber);
  D->SetGenNumber(kvDirectObjNumber);
  FDict = std::move(D);
}

void TkvPDStream::Reset() {
  if (!FStream) return;
  try {
    FStream->Reset();
  } catch (...) {
    throw ExInvalidStream();
  }
}

void TkvPDStream::Close() {
  if (FStream) FStream->Close();
}
int32_t TkvPDStream::GetChar() { return FStream ? FStream->GetChar() : -1; }
int32_t TkvPDStream::LookChar() { return FStream ? FStream->LookChar() : -1; }
int64_t TkvPDStream::GetPosition() { return FStream ? FStream->GetPosition() : 0; }
void TkvPDStream::SetPosition(int64_t Offset, TSeekOrigin Origin) {
  if (FStream) FStream->SetPosition(Offset, Origin);
}
int32_t TkvPDStream::Read(void* Buffer, int32_t Count) {
  return FStream ? FStream->Read(Buffer, Count) : 0;
}
int32_t TkvPDStream::Read(std::string& Buffer, int32_t Count) {
  return FStream ? FStream->Read(Buffer, Count) : 0;
}
int32_t TkvPDStream::Write(const std::string& Buffer) {
  return FStream ? FStream->Write(Buffer) : 0;
}
int32_t TkvPDStream::Write(const void* Buffer, int32_t Count) {
  return FStream ? FStream->Write(Buffer, Count) : 0;
}

std::string TkvPDStream::ReadLine(int32_t Count) {
  if (!FStream || Count <= 0) return std::string();
  std::string Buf(static_cast<size_t>(Count), '\0');
  int32_t N = FStream->ReadLine(Buf.data(), Count);
  Buf.resize(static_cast<size_t>(std::max(N, 0)));
  return Buf;
}

int32_t TkvPDStream::GetStart() {
  auto* B = dynamic_cast<TkvBaseStream*>(FStream);
  return B ? B->GetStart() : 0;
}

void TkvPDStream::MoveStart(int64_t Delta) {
  if (auto* B = dynamic_cast<TkvBaseStream*>(FStream)) B->MoveStart(Delta);
}

std::unique_ptr<TkvPDStream> TkvPDStream::MakeSubStream(int32_t AStart, int32_t ALength,
                                                        bool ALimited,
                                                        std::unique_ptr<TkvPDDictionary> ADict) {
  auto* B = dynamic_cast<TkvBaseStream*>(FStream);
  if (!B) return nullptr;
  auto R =
      std::make_unique<TkvPDStream>(B->MakeSubStream(AStart, ALength, ALimited), std::move(ADict));
  R->FParentDoc = FParentDoc;
  return R;
}

std::string TkvPDStream::ReadAll() {
  std::string Data;
  if (!FStream) return Data;
  Reset();
  if (FStream->GetType() != stFile) {
    // Filter streams and views hand out their bytes one at a time.
    for (int32_t C; (C = FStream->GetChar()) >= 0;) Data.push_back(static_cast<char>(C));
    return Data;
  }
  char Buf[16384];
  while (true) {
    int32_t N = FStream->Read(Buf, static_cast<int32_t>(sizeof Buf));
    if (N <= 0) break;
    Data.append(Buf, static_cast<size_t>(N));
  }
  return Data;
}

int64_t TkvPDStream::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  if (!Stream) throw ExInvalidStream();
  TkvPDDocIntf* Doc = FParentDoc ? FParentDoc : (FDict ? FDict->GetParentDoc() : nullptr);
  const bool Indirect = !IsDirect();
  const uint32_t OldNumber = FObjNumber, OldGen = FGenNumber;
  if (Indirect) {
    kvRenumber(this, XRef);
    FIsWritten = true;
  }
  const uint32_t ValidNumber = Indirect ? FObjNumber : FValidObjectNumber;
  int64_t Written = 0;

  // The objects the dictionary refers to go first, outside this object's frame.
  if (FDict && Doc) {
    std::vector<TkvPDIndirectRef*> Refs;
    FDict->GetIndirectRefs(Refs);
    for (TkvPDIndirectRef* Ref : Refs) {
      if (Doc->IsObjectWritten(Ref->GetObjNumber())) continue;
      TkvPDBaseObject* Target = Doc->GetObject(Ref->GetObjNumber());
      if (!Target) continue;
      Target->SetValidObjNumber(ValidNumber);
      Written += Target->SaveToStream(Stream, OnlyChanged, XRef);
      if (Target->GetIsChanged()) FDict->SetIsChanged(true);
    }
  }
  if (FDict) FIsChanged = FDict->GetIsChanged();

  if (OnlyChanged && !FIsChanged) {
    if (Indirect && XRef) {
      FObjNumber = OldNumber;
      FGenNumber = OldGen;
      XRef->SetLastObjectNumber(XRef->GetLastObjectNumber() - 1);
    }
    return Written;
  }

  if (Indirect) {
    if (XRef)
      XRef->SetEntry(FObjNumber, static_cast<uint32_t>(Stream->GetPosition()), 0, xeUnCompressed);
    Written += kvWriteObjHeader(Stream, FObjNumber, FGenNumber);
  }

  // The data as the kit stream yields it: the stored bytes (decrypted when the
  // source was encrypted), encrypted again for an encrypted output. Decoding
  // and re-encoding through filters is not done here.
  std::string Data = ReadAll();
  if (Doc && Doc->GetEncryptsOutput() && !Data.empty())
    Data = Doc->EncryptString(Data, FObjNumber, FGenNumber);

  if (!FDict) FDict = std::make_unique<TkvPDDictionary>(Doc);
  // Length must be the count of bytes written: replace it in place when it is
  // wrong, so that the key order stays as it was.
  const auto Len = static_cast<int32_t>(Data.size());
  TkvPDBaseObject* OldLen = FDict->LookUp("Length");
  if (!OldLen || !OldLen->IsInteger() ||
      static_cast<TkvPDInteger*>(OldLen)->GetValue() != static_cast<int64_t>(Data.size())) {
    int32_t At = -1;
    for (int32_t I = FDict->GetLength() - 1; I >= 0 && At < 0; --I)
      if (FDict->GetKey(I) == "Length") At = I;
    if (At >= 0)
      FDict->SetValue(At, std::make_unique<TkvPDInteger>(Len));
    else
      FDict->Add("Length", std::make_unique<TkvPDInteger>(Len));
  }
  FDict->SetValidObjNumber(ValidNumber);
  Written += FDict->SaveToStream(Stream, false, XRef);
  Written += kvWriteText(Stream, "\r\nstream\r\n");
  Written += kvWriteText(Stream, Data);
  Written += kvWriteText(Stream, Indirect ? "\r\nendstream\r\nendobj\r\n" : "\r\nendstream");
  return Written;
}

}  // namespace vellumo
