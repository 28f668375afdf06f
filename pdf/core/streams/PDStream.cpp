#include "pdf/core/streams/PDStream.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/security/CryptStream.h"
#include "pdf/core/security/kvDecrypt.h"
#include "pdf/core/security/kvEncrypt.h"
#include "pdf/core/streams/BaseStream.h"
#include "pdf/core/streams/FileStream.h"
#include "pdf/core/streams/FilterStream.h"
#include "pdf/core/streams/FlateEncode.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDFilterManager.h"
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

TkvPDStream::~TkvPDStream() {
  // The decoding chain first: it may hold the stored bytes at its bottom.
  ReleaseStream(FStream);
  ReleaseStream(FStored);
}

std::unique_ptr<TkvPDStream> TkvPDStream::FromStored(TkvStream* AStored,
                                                     std::unique_ptr<TkvPDDictionary> ADict,
                                                     uint32_t AObjNumber, uint32_t AGenNumber) {
  auto R = std::make_unique<TkvPDStream>(nullptr, std::move(ADict), AObjNumber, AGenNumber);
  R->FStored = AStored;
  return R;
}

TkvStream* TkvPDStream::GetStream() const {
  if (!FStream && FStored) {
    // The chain takes a reference of its own to the stored bytes.
    FStored->IncRef();
    FStream = TkvPDFilterManager::BuildDecodeChain(FDict.get(), FStored);
  }
  return FStream;
}

TkvPDObjectPtr TkvPDStream::Clone() const {
  if (FStream) FStream->IncRef();
  if (FStored) FStored->IncRef();
  std::unique_ptr<TkvPDDictionary> D;
  if (FDict) D.reset(static_cast<TkvPDDictionary*>(FDict->Clone().release()));
  auto R = std::make_unique<TkvPDStream>(FStream, std::move(D), FObjNumber, FGenNumber);
  R->FStored = FStored;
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
  // The stored bytes (decrypted, still encoded) go with the dictionary that
  // describes them; taking them first settles the source's dictionary when a
  // save of the source encoded its data anew. The copy reads them from memory,
  // so it needs nothing of the source afterwards.
  TkvStream* Stored = const_cast<TkvPDStream*>(Src)->NewStoredStream(nullptr);
  ReleaseStream(FStream);
  ReleaseStream(FStored);
  FStored = Stored;
  FReEncoded = false;
  auto D = std::make_unique<TkvPDDictionary>(FParentDoc);
  if (Src->FDict) D->Assign(Src->FDict.get());
  D->SetObjNumber(kvDirectObjNumber);
  D->SetGenNumber(kvDirectObjNumber);
  FDict = std::move(D);
}

void TkvPDStream::Reset() {
  if (!GetStream()) return;
  try {
    FStream->Reset();
  } catch (...) {
    throw ExInvalidStream();
  }
}

void TkvPDStream::Close() {
  if (GetStream()) FStream->Close();
}
int32_t TkvPDStream::GetChar() { return GetStream() ? FStream->GetChar() : -1; }
int32_t TkvPDStream::LookChar() { return GetStream() ? FStream->LookChar() : -1; }
int64_t TkvPDStream::GetPosition() { return GetStream() ? FStream->GetPosition() : 0; }
void TkvPDStream::SetPosition(int64_t Offset, TSeekOrigin Origin) {
  if (GetStream()) FStream->SetPosition(Offset, Origin);
}
int32_t TkvPDStream::Read(void* Buffer, int32_t Count) {
  return GetStream() ? FStream->Read(Buffer, Count) : 0;
}
int32_t TkvPDStream::Read(std::string& Buffer, int32_t Count) {
  return GetStream() ? FStream->Read(Buffer, Count) : 0;
}
int32_t TkvPDStream::Write(const std::string& Buffer) {
  return GetStream() ? FStream->Write(Buffer) : 0;
}
int32_t TkvPDStream::Write(const void* Buffer, int32_t Count) {
  return GetStream() ? FStream->Write(Buffer, Count) : 0;
}

std::string TkvPDStream::ReadLine(int32_t Count) {
  if (!GetStream() || Count <= 0) return std::string();
  std::string Buf(static_cast<size_t>(Count), '\0');
  int32_t N = FStream->ReadLine(Buf.data(), Count);
  Buf.resize(static_cast<size_t>(std::max(N, 0)));
  return Buf;
}

int32_t TkvPDStream::GetStart() {
  auto* B = dynamic_cast<TkvBaseStream*>(GetStream());
  return B ? B->GetStart() : 0;
}

void TkvPDStream::MoveStart(int64_t Delta) {
  if (auto* B = dynamic_cast<TkvBaseStream*>(GetStream())) B->MoveStart(Delta);
}

std::unique_ptr<TkvPDStream> TkvPDStream::MakeSubStream(int32_t AStart, int32_t ALength,
                                                        bool ALimited,
                                                        std::unique_ptr<TkvPDDictionary> ADict) {
  auto* B = dynamic_cast<TkvBaseStream*>(GetStream());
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

// The number of bytes a file or memory window holds from its start, or -1
// when the stream is of another kind (its size is then known only by reading
// it). A window reaching past the end of the data holds what is there.
int64_t WindowSize(TkvStream* S) {
  int64_t Start = 0, End = 0;
  if (auto* F = dynamic_cast<TkvFileStream*>(S)) {
    Start = F->GetStart();
    End = F->GetSize();
    if (F->GetLimited()) End = std::min<int64_t>(End, Start + F->GetLength());
  } else if (auto* M = dynamic_cast<TkvMemoryStream*>(S)) {
    Start = M->GetStart();
    End = M->GetSize();
    if (M->GetLimited()) End = std::min<int64_t>(End, Start + M->GetLength());
  } else {
    return -1;
  }
  return std::max<int64_t>(End - Start, 0);
}

// The number of stored bytes a window, or a decrypting stream right over
// one, yields; -1 when that is known only by reading them (the data is then
// read whole). For AES the decrypting stream finds the size from the last
// block alone.
int64_t StoredSize(TkvStream* S) {
  if (S->GetType() != stCrypt) return WindowSize(S);
  auto* Crypt = static_cast<TkvCryptStream*>(S);
  TkvDecrypt* D = Crypt->GetDecrypt();
  const int64_t Raw = WindowSize(Crypt->GetNextStream());
  return D && Raw >= 0 ? D->GetDecryptedSize(Raw) : -1;
}

// Copies Count bytes of a window (or a decrypting stream over one), from its
// start, to Out in blocks, encrypted on the way when Encryption is given, so
// that the data is never held whole. A window that yields fewer bytes than its size
// promised (the file changed or failed under us) raises ExInvalidStream: the
// Length already written would be wrong.
int64_t CopyWindow(TkvStream* Window, int64_t Count, TkvStream* Out,
                   TkvEncryptWriter* Encryption) {
  constexpr int32_t kBlock = 65536;
  // Not zeroed: every byte written is read first.
  const auto Size = static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(Count, 1), kBlock));
  const std::unique_ptr<char[]> Buf(new char[Size]);
  std::string Sealed;
  Window->Reset();
  int64_t Done = 0, Written = 0;
  while (Done < Count) {
    const auto Want = static_cast<int32_t>(std::min<int64_t>(Count - Done, int64_t(Size)));
    const int32_t N = Window->Read(Buf.get(), Want);
    if (N <= 0) throw ExInvalidStream();
    Done += N;
    std::string_view Part(Buf.get(), static_cast<size_t>(N));
    if (Encryption) {
      Sealed.clear();
      Encryption->Encrypt(reinterpret_cast<const uint8_t*>(Part.data()), Part.size(), Sealed);
      Part = Sealed;
    }
    Written += kvWriteText(Out, Part);
  }
  return Written;
}

// Whether a save writes the stored bytes of a stream rather than its data
// encoded afresh: images (DCT, JBIG2, JPX at the top of the chain), the single
// filters CCITTFaxDecode and FlateDecode, and data with filters named but no
// decoder above it (a stream made in memory over bytes that are already
// encoded): decoding nothing and compressing again would leave the named
// filters describing bytes they no longer match.
bool SavesStoredBytes(TkvStream* Data, const TkvPDDictionary* Dict) {
  const TkvStreamType Top = Data ? Data->GetType() : stFile;
  const TkvPDBaseObject* Filter = Dict->LookUp("Filter");
  return Top == stDCT || Top == stJBIG2 || Top == stJPX ||
         (Filter && (Filter->IsName("CCITTFaxDecode") || Filter->IsName("FlateDecode"))) ||
         (Filter && Data && Data->GetUndecodedStream() == Data);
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

// A new stream over the same stored bytes as Stored (a window onto AFile, or
// a decrypting stream right over one), reading independently of it; nullptr
// when Stored is of another kind.
TkvStream* FreshFileView(TkvStream* Stored, TStream* AFile) {
  auto* Crypt =
      Stored && Stored->GetType() == stCrypt ? static_cast<TkvCryptStream*>(Stored) : nullptr;
  TkvStream* Window = Crypt ? Crypt->GetNextStream() : Stored;
  auto* F = dynamic_cast<TkvFileStream*>(Window);
  if (!F || F->GetTStream() != AFile || (Crypt && !Crypt->GetDecrypt())) return nullptr;
  TkvStream* View = F->MakeSubStream(F->GetStart(), F->GetLength(), F->GetLimited());
  if (Crypt) {
    const TkvDecrypt* D = Crypt->GetDecrypt();
    View = new TkvCryptStream(View, *D, D->GetObjNum(), D->GetGenNum());
  }
  return View;
}

}  // namespace

std::string TkvPDStream::ReadAll() {
  if (!GetStream()) return std::string();
  Reset();
  std::string Data = DrainStream(FStream);
  // The data has been read whole: the object may stay in memory for the
  // document's life, its decoders' working memory need not.
  FStream->ReleaseBuffers();
  return Data;
}

std::string TkvPDStream::ReadStored() {
  // After a save encoded the data anew, the dictionary describes that
  // encoding: the bytes it stores are the data encoded the same way.
  if (FReEncoded) return GetEncodedData();
  if (FStored) {
    FStored->Reset();
    return DrainStream(FStored);
  }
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

TkvStream* TkvPDStream::NewStoredStream(TStream* AFile) {
  if (AFile && !FReEncoded) {
    TkvStream* Stored = FStored;
    if (!Stored && FStream) {
      Stored = FindCryptStream(FStream);
      if (!Stored) Stored = FStream->GetUndecodedStream();
    }
    if (TkvStream* View = FreshFileView(Stored, AFile)) return View;
  }
  const std::string Bytes = ReadStored();
  auto* M = new TMemoryStream(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  return new TkvMemoryStream(M, 0, 0, false, true);
}

std::string TkvPDStream::GetEncodedData() {
  if (!FDict) FDict = std::make_unique<TkvPDDictionary>(FParentDoc);
  // Stored bytes given to the object are what its dictionary describes.
  if (FStored && !FReEncoded) return ReadStored();
  // After a save that re-encoded the data, Filter names what that save wrote,
  // not what the stored bytes are: they are encoded afresh again.
  if (!FReEncoded && SavesStoredBytes(GetStream(), FDict.get())) return ReadStored();
  const TkvPDBaseObject* Filter = FDict->LookUp("Filter");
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

  // What is written: the stored bytes, exactly as the dictionary's filters
  // describe them (stored bytes given to the object; images and single Flate
  // or CCITT data; an unchanged stream with filters when the output is not
  // encrypted), or else the data encoded afresh (GetEncodedData). Either is
  // encrypted for an encrypted output. Stored bytes that lie in a file or
  // memory window are copied to the output in blocks after the dictionary,
  // never held whole; decrypted ones are read through their decryption.
  const bool Encrypts = Doc && Doc->GetEncryptsOutput();
  // Stored bytes given to the object are written without building the
  // decoding chain (its decoders would only take memory).
  TkvStream* Data = FStored && !FReEncoded ? nullptr : GetStream();
  const bool Filtered = FDict->LookUp("Filter") != nullptr;
  const bool KeepsUnchanged = !FIsChanged && Filtered && !Encrypts;
  const bool WritesStored =
      !FReEncoded && (FStored || (Data && (KeepsUnchanged || SavesStoredBytes(Data, FDict.get()))));
  std::string Bytes;
  TkvStream* CopyFrom = nullptr;
  int64_t DataSize = -1, PlainSize = -1;
  std::unique_ptr<TkvEncryptWriter> Encryption;
  if (WritesStored) {
    TkvStream* Window = FStored ? FStored : FindCryptStream(Data);
    if (!Window) Window = Data->GetUndecodedStream();
    TkvEncrypt* Encryptor = Encrypts ? Doc->GetOutputEncryptor() : nullptr;
    if (Window && (!Encrypts || Encryptor)) PlainSize = StoredSize(Window);
    if (PlainSize >= 0) {
      CopyFrom = Window;
      DataSize = PlainSize;
      if (Encryptor) {
        Encryption = std::make_unique<TkvEncryptWriter>(*Encryptor, ValidNumber,
                                                        XRef ? 0 : FGenNumber, PlainSize);
        DataSize = Encryption->GetSize();
      }
    } else {
      Bytes = ReadStored();
      if (Encrypts) Bytes = Doc->EncryptString(Bytes, ValidNumber, XRef ? 0 : FGenNumber);
    }
    if (!KeepsUnchanged) FIsChanged = true;
  } else {
    Bytes = GetEncodedData();
    if (Encrypts) Bytes = Doc->EncryptString(Bytes, ValidNumber, XRef ? 0 : FGenNumber);
    FIsChanged = true;
  }

  if (!CopyFrom) DataSize = static_cast<int64_t>(Bytes.size());

  // Length is the count of bytes written: replace it in place when it is
  // wrong, so that the key order stays as it was.
  const auto Len = static_cast<int32_t>(DataSize);
  TkvPDBaseObject* OldLen = FDict->LookupRefObj("Length");
  if (!OldLen || !OldLen->IsInteger() ||
      static_cast<TkvPDInteger*>(OldLen)->GetValue() != DataSize) {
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
  if (CopyFrom)
    Written += CopyWindow(CopyFrom, PlainSize, Stream, Encryption.get());
  else
    Written += kvWriteText(Stream, Bytes);
  Written += kvWriteText(Stream, Indirect ? "\r\nendstream\r\nendobj\r\n" : "\r\nendstream");
  // The data has been read whole: the decoders' buffers are not needed any
  // more (the object may stay in memory for the document's life).
  if (FStream) FStream->ReleaseBuffers();
  if (FStored) FStored->ReleaseBuffers();
  return Written;
}

}  // namespace vellumo
