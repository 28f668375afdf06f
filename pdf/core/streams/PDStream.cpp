#include "pdf/core/streams/PDStream.h"

#include <algorithm>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/BaseStream.h"
#include "pdf/core/streams/FilterStream.h"
#include "pdf/core/streams/FlateEncode.h"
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
  R->FReEncoded = FReEncoded;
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

namespace {

// Every byte a stream yields from where it stands: block reads where the
// stream has them, else one byte at a time.
std::string DrainStream(TkvStream* S) {
  std::string Data;
  char Buf[16384];
  while (true) {
    const int32_t N = S->Read(Buf, static_cast<int32_t>(sizeof Buf));
    if (N <= 0) break;
    Data.append(Buf, static_cast<size_t>(N));
  }
  // Views that only hand out single bytes answer 0 to block reads; the empty
  // stream of an undecodable filter reads as empty.
  if (Data.empty() && S->GetType() == stWeird && !dynamic_cast<TkvEOFStream*>(S))
    for (int32_t C; (C = S->GetChar()) >= 0;) Data.push_back(static_cast<char>(C));
  return Data;
}

// The decrypting stream in a decode chain, or nullptr.
TkvStream* FindCryptStream(TkvStream* S) {
  for (int Guard = 0; S && Guard < 64; ++Guard) {
    if (S->GetType() == stCrypt) return S;
    auto* F = dynamic_cast<TkvFilterStream*>(S);
    if (!F) return nullptr;
    S = F->GetNextStream();
  }
  return nullptr;
}

}  // namespace

std::string TkvPDStream::ReadAll() {
  if (!FStream) return std::string();
  Reset();
  return DrainStream(FStream);
}

std::string TkvPDStream::ReadStored() {
  // After a save encoded the data anew, the dictionary describes that
  // encoding: the bytes it stores are the data encoded the same way.
  if (FReEncoded) return GetEncodedData();
  if (!FStream) return std::string();
  if (TkvStream* Crypt = FindCryptStream(FStream)) {
    // Decrypted, still encoded.
    Crypt->Reset();
    return DrainStream(Crypt);
  }
  TkvStream* Raw = FStream->GetUndecodedStream();
  if (!Raw) return std::string();
  Raw->Reset();
  return DrainStream(Raw);
}

std::string TkvPDStream::GetEncodedData() {
  if (!FDict) FDict = std::make_unique<TkvPDDictionary>(FParentDoc);
  const TkvStreamType Top = FStream ? FStream->GetType() : stFile;
  const TkvPDBaseObject* Filter = FDict->LookUp("Filter");
  // After a save that re-encoded the data, Filter names what that save wrote,
  // not what the stored bytes are: they are encoded afresh again.
  if (!FReEncoded &&
      (Top == stDCT || Top == stJBIG2 || Top == stJPX ||
       (Filter && (Filter->IsName("CCITTFaxDecode") || Filter->IsName("FlateDecode")))))
    return ReadStored();
  // The decoded bytes, whatever the dictionary's Length said: a stream whose
  // Length was missing or wrong keeps the data the parser recovered.
  std::string Decoded = ReadAll();
  if (FDict->IsDict("Metadata")) {
    if (Filter) FDict->Remove("Filter");
    if (FDict->LookupRefObj("DecodeParms")) FDict->Remove("DecodeParms");
    FReEncoded = true;
    return Decoded;
  }
  std::vector<uint8_t> Z =
      FlateCompressBytes(reinterpret_cast<const uint8_t*>(Decoded.data()), Decoded.size());
  FDict->SetKeyValue("Filter", std::make_unique<TkvPDName>("FlateDecode"));
  if (FDict->LookupRefObj("DecodeParms")) FDict->Remove("DecodeParms");
  FReEncoded = true;
  return std::string(Z.begin(), Z.end());
}

int64_t TkvPDStream::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  if (!Stream) throw ExInvalidStream();
  TkvPDDocIntf* Doc = FParentDoc ? FParentDoc : (FDict ? FDict->GetParentDoc() : nullptr);
  const bool Indirect = !IsDirect();
  const uint32_t OutNumber = Indirect ? kvTakeOutputNumber(this, XRef) : FObjNumber;
  int64_t Written = 0;

  // The objects the dictionary refers to go first, outside this object's frame.
  // An indirect Length is not among them: it is replaced below by the count
  // of bytes written, so the object it names would be written for nothing.
  std::vector<TkvPDIndirectRef*> Refs;
  if (FDict && Doc && XRef) FDict->GetIndirectRefs(Refs);
  if (TkvPDBaseObject* L = FDict ? FDict->LookupRefObj("Length") : nullptr; L && L->IsIndirectRef())
    Refs.erase(std::remove(Refs.begin(), Refs.end(), L), Refs.end());
  if (kvWriteReferenced(this, Refs, Doc, Stream, OnlyChanged, XRef, Written))
    FDict->SetIsChanged(true);
  if (FDict) FIsChanged = FDict->GetIsChanged();

  if (OnlyChanged && !FIsChanged) {
    if (Indirect && XRef) XRef->GiveBack(FObjNumber, OutNumber);
    return Written;
  }

  if (Indirect) Written += kvBeginObject(Stream, this, OutNumber, XRef);
  const uint32_t ValidNumber = kvValidNumberOf(this, XRef);
  if (!FDict) FDict = std::make_unique<TkvPDDictionary>(Doc);

  // An unchanged stream with filters in a document that is not encrypted on
  // either side keeps its stored bytes; anything else is encoded afresh and,
  // for an encrypted output, encrypted.
  const bool Encrypts = Doc && Doc->GetEncryptsOutput();
  std::string Data;
  if (!FIsChanged && FDict->LookUp("Filter") && !Encrypts && FStream) {
    TkvStream* Raw = FStream->GetUndecodedStream();
    if (Raw) {
      Raw->Reset();
      Data = DrainStream(Raw);
    }
  } else {
    Data = GetEncodedData();
    if (Encrypts) Data = Doc->EncryptString(Data, ValidNumber, XRef ? 0 : FGenNumber);
    FIsChanged = true;
  }

  // Length is the count of bytes written: replace it in place when it is
  // wrong, so that the key order stays as it was.
  const auto Len = static_cast<int32_t>(Data.size());
  TkvPDBaseObject* OldLen = FDict->LookupRefObj("Length");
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
