#include "pdf/core/syntax/PDWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDReader.h"
#include "pdf/core/security/kvDecrypt.h"
#include "pdf/core/security/kvEncrypt.h"
#include "pdf/core/sign/PDSigning.h"
#include "pdf/core/streams/FileStream.h"
#include "platform/rtl/DeepStack.h"
#include "pdf/core/syntax/PDXRef.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace {

constexpr const char kBinaryComment[] = "%\xE2\xE3\xCF\xD3\r\n";
constexpr int64_t kCopyChunk = 1 << 20;

// The writers of the object model write many short pieces; this gathers them
// into large writes. The position is kept here, so asking for it costs no
// call to the system; any other seek, a read or a size query flushes first.
class TBufferedOutput : public TStream {
 public:
  explicit TBufferedOutput(TStream* ATarget) : FTarget(ATarget), FPos(ATarget->GetPosition()) {
    FBuffer.reserve(kSize);
  }
  ~TBufferedOutput() override {
    try {
      Flush();
    } catch (...) {
      // a failure here has no caller to go to; SaveDocument flushes first
    }
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    Flush();
    int64_t N = FTarget->Read(Buffer, Count);
    FPos += N;
    return N;
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    if (static_cast<int64_t>(FBuffer.size()) + Count > kSize) Flush();
    if (Count >= kSize) {
      FTarget->WriteBuffer(Buffer, Count);
    } else {
      FBuffer.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    }
    FPos += Count;
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Offset == 0 && Origin == soCurrent) return FPos;
    Flush();
    FPos = FTarget->Seek(Offset, Origin);
    return FPos;
  }
  int64_t GetSize() override {
    Flush();
    return FTarget->GetSize();
  }
  void SetSize(int64_t NewSize) override {
    Flush();
    FTarget->SetSize(NewSize);
  }
  void Flush() {
    if (FBuffer.empty()) return;
    FTarget->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    FBuffer.clear();
  }

 private:
  static constexpr int64_t kSize = 1 << 16;
  TStream* FTarget;
  int64_t FPos;
  std::string FBuffer;
};

void AppendNumber(std::string& S, uint64_t V, int Width) {
  char Buf[24];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  const int Len = static_cast<int>(R.ptr - Buf);
  for (int I = Len; I < Width; ++I) S += '0';
  S.append(Buf, R.ptr);
}

std::string Decimal(int64_t V) { return std::to_string(V); }

}  // namespace

// ---------------------------------------------------------------- output table

void TkvPDOutputXRef::AddDefaultEntries(uint32_t Count) {
  if (FRows.size() < Count) FRows.resize(Count);
}

void TkvPDOutputXRef::SetEntry(uint32_t Index, uint32_t Offset, uint32_t GenNum,
                               TkvPDXRefEntrytype Kind) {
  if (Index == kvDirectObjNumber) return;
  if (Index >= FRows.size())
    FRows.resize(std::max<size_t>(static_cast<size_t>(Index) + 1, FRows.size() * 2));
  TRow& R = FRows[Index];
  // A page written in place first books its row as a placeholder; only a row
  // of an object really written counts.
  R.Filled = Kind == xeUnCompressed;
  R.Offset = Offset;
  R.Gen = GenNum;
}

bool TkvPDOutputXRef::IsFilled(uint32_t Index) const {
  return Index < FRows.size() && FRows[Index].Filled;
}

uint32_t TkvPDOutputXRef::GetOffset(uint32_t Index) const {
  return Index < FRows.size() ? FRows[Index].Offset : 0;
}

std::vector<std::pair<uint32_t, uint32_t>> TkvPDOutputXRef::Runs(bool Incremental) const {
  std::vector<std::pair<uint32_t, uint32_t>> R;
  if (!Incremental) {
    R.emplace_back(0, FLastObjectNumber + 1);
    return R;
  }
  const uint32_t End =
      std::min<uint32_t>(static_cast<uint32_t>(FRows.size()), FLastObjectNumber + 1);
  for (uint32_t I = 1; I < End; ++I) {
    if (!FRows[I].Filled) continue;
    if (!R.empty() && R.back().first + R.back().second == I)
      ++R.back().second;
    else
      R.emplace_back(I, 1);
  }
  return R;
}

void TkvPDOutputXRef::SaveToStream(TkvStream* Stream, bool Incremental) {
  if (!Stream) throw ExInvalidStream();
  FStartXref = Stream->GetPosition();
  std::string Text = "xref\r\n";
  const auto RunList = Runs(Incremental);
  size_t Rows = 0;
  for (const auto& Run : RunList) Rows += Run.second;
  Text.reserve(Text.size() + Rows * 20 + RunList.size() * 24);
  for (const auto& [First, Count] : RunList) {
    AppendNumber(Text, First, 0);
    Text += ' ';
    AppendNumber(Text, Count, 0);
    Text += "\r\n";
    for (uint32_t N = First; N < First + Count; ++N) {
      if (IsFilled(N)) {
        AppendNumber(Text, FRows[N].Offset, 10);
        Text += ' ';
        AppendNumber(Text, FRows[N].Gen, 5);
        Text += " n\r\n";
      } else {
        Text += "0000000000 65535 f\r\n";
      }
      if (Text.size() > (1u << 20)) {
        kvWriteText(Stream, Text);
        Text.clear();
      }
    }
  }
  kvWriteText(Stream, Text);
}

void TkvPDOutputXRef::SaveAsStream(TkvStream* Stream, bool Incremental, TkvPDDictionary* Trailer) {
  if (!Stream) throw ExInvalidStream();
  // The stream is an object of its own: it takes the next number, and Size
  // counts it, so no number in use reaches Size.
  const uint32_t Own = FLastObjectNumber + 1;
  FLastObjectNumber = Own;
  FStartXref = Stream->GetPosition();
  SetEntry(Own, static_cast<uint32_t>(FStartXref), 0, xeUnCompressed);
  auto RunList = Runs(Incremental);
  if (Incremental && (RunList.empty() || RunList.back().first + RunList.back().second != Own + 1))
    RunList.emplace_back(Own, 1);

  // The generation field takes one byte when every generation listed fits in
  // one, two otherwise (the free row 0 of a whole file carries 65535).
  auto GenOf = [this](uint32_t N) { return IsFilled(N) ? FRows[N].Gen : (N == 0 ? 65535u : 0u); };
  int GenWidth = 1;
  for (const auto& [First, Count] : RunList)
    for (uint32_t N = First; N < First + Count && GenWidth == 1; ++N)
      if (GenOf(N) > 0xFF) GenWidth = 2;
  std::string Data;
  for (const auto& [First, Count] : RunList) {
    for (uint32_t N = First; N < First + Count; ++N) {
      const bool Used = IsFilled(N);
      const uint32_t Off = Used ? FRows[N].Offset : 0;
      const uint32_t Gen = GenOf(N);
      Data += static_cast<char>(Used ? 1 : 0);
      for (int S = 24; S >= 0; S -= 8) Data += static_cast<char>((Off >> S) & 0xFF);
      for (int S = 8 * (GenWidth - 1); S >= 0; S -= 8) Data += static_cast<char>((Gen >> S) & 0xFF);
    }
  }
  std::string Text;
  AppendNumber(Text, Own, 0);
  Text += " 0 obj\r\n<</Type /XRef /Size ";
  AppendNumber(Text, Own + 1, 0);
  Text += " /W [ 1 4 ";
  AppendNumber(Text, static_cast<uint64_t>(GenWidth), 0);
  Text += " ] /Index [ ";
  for (const auto& [First, Count] : RunList) {
    AppendNumber(Text, First, 0);
    Text += ' ';
    AppendNumber(Text, Count, 0);
    Text += ' ';
  }
  Text += "] /Length ";
  AppendNumber(Text, Data.size(), 0);
  Text += ' ';
  kvWriteText(Stream, Text);
  // The trailer's entries, written the way the trailer would write them
  // (references turned into the numbers of this save, the ID unencrypted).
  if (Trailer) {
    Trailer->Remove("Size");
    std::string Body;
    {
      // Written as a direct dictionary; its "<<" and ">>" are dropped.
      TMemoryStream* Mem = new TMemoryStream();
      TkvStream* Tmp = new TkvFileStream(Mem, 0, 0, false);
      Trailer->SaveToStream(Tmp, Incremental, this);
      Mem->SetPosition(0);
      Body = Mem->DataString();
      ReleaseStream(Tmp);
      delete Mem;
    }
    if (Body.size() >= 4) kvWriteText(Stream, Body.substr(2, Body.size() - 4));
  }
  kvWriteText(Stream, ">>\r\nstream\r\n");
  kvWriteText(Stream, Data);
  kvWriteText(Stream, "\r\nendstream\r\nendobj\r\n");
}

// ---------------------------------------------------------------- writer

TkvPDWriter::TkvPDWriter(TkvPDBaseDoc* AParentDoc) : FParentDoc(AParentDoc) {}

TkvPDWriter::~TkvPDWriter() {
  if (FStream) ReleaseStream(FStream);
}

void TkvPDWriter::Write(const std::string& Text) { kvWriteText(FStream, Text); }

void TkvPDWriter::SaveDocument(const std::string& FileName) {
  if (FileName.empty()) throw ExInvalidFileName();
  std::unique_ptr<TFileStream> F;
  try {
    F = std::make_unique<TFileStream>(FileName, fmCreate);
  } catch (const Exception& E) {
    throw ExFileCreateError(E.Message());
  }
  SaveDocument(F.get());
}

void TkvPDWriter::WriteFullHeader() {
  std::string Header = FParentDoc->GetSaveOptions().Header;
  if (Header.empty()) Header = "%PDF-1.4";
  // The version line always ends with CR LF before the binary comment.
  while (!Header.empty() && (Header.back() == '\n' || Header.back() == '\r')) Header.pop_back();
  Write(Header + "\r\n");
  Write(kBinaryComment);
  FXRef->SetStartObjectNumber(0);
  if (FEOFBytes.find("\r\n") == std::string::npos) {
    Write("\r\n");
    FEOFBytes = "%%EOF\r\n";
  }
}

void TkvPDWriter::WriteIncrementalStart() {
  TkvPDReader* Reader = FParentDoc->GetReader();
  TStream* Source = Reader ? Reader->GetPlatformStream() : nullptr;
  std::string Tail;
  if (Source) {
    const int64_t Saved = Source->GetPosition();
    Source->SetPosition(0);
    std::vector<char> Buf(static_cast<size_t>(kCopyChunk));
    for (;;) {
      const int64_t N = Source->Read(Buf.data(), kCopyChunk);
      if (N <= 0) break;
      FFile->WriteBuffer(Buf.data(), N);
      Tail.append(Buf.data(), static_cast<size_t>(N));
      if (Tail.size() > 24) Tail.erase(0, Tail.size() - 24);
    }
    Source->SetPosition(Saved);
  }
  const size_t At = Tail.find("%%EOF");
  FEOFBytes = At == std::string::npos || At == 0 ? std::string("%%EOF") : Tail.substr(At);
  if (FEOFBytes.find("\r\n") == std::string::npos) {
    Write("\r\n");
    FEOFBytes = "%%EOF\r\n";
  }
  const uint32_t Last = Reader && Reader->GetXRef() ? Reader->GetXRef()->GetLastObjectNumber()
                                                    : FParentDoc->GetLastObjectNumber();
  FXRef->SetStartObjectNumber(Last + 1);
  FXRef->SetLastObjectNumber(std::max(Last, FParentDoc->GetLastObjectNumber()));
}

bool TkvPDWriter::CanKeepEncryption() {
  const TkvDecrypt* Sec = FParentDoc->GetSecurity();
  if (!FKeepEncryption || !FParentDoc->GetIsEncrypted() || FParentDoc->GetDropEncryption() ||
      !Sec || !Sec->GetHasKey())
    return false;
  std::string Instance, Permanent;
  FParentDoc->GetDocID(Instance, Permanent);
  return Sec->GetOwnerKey().size() == 32 && Instance.size() == 16 && Sec->GetEncryptMetadata() &&
         Sec->GetRevision() >= 2 && Sec->GetRevision() <= 4;
}

TkvPDDictionary* TkvPDWriter::PrepareEncryption(bool Incremental) {
  TkvEncryptionSettings* S = FParentDoc->GetUserEncryptionSettings();
  if (!FParentDoc->GetEncryptsOutput() || !S) return nullptr;

  const bool Keep = CanKeepEncryption();
  if (Keep) {
    // The file's O and P stay, and with its identifier the key: the owner
    // password is the file's, whichever password opened it.
    const TkvDecrypt* Sec = FParentDoc->GetSecurity();
    S->KeepOwnerKey = Sec->GetOwnerKey();
    S->KeepPermission = true;
    S->Permission = Sec->GetPermissions();
    // An update appended to the file goes on under the file's dictionary.
    if (Incremental) {
      FParentDoc->NewEncryptor(true);
      return nullptr;
    }
  }
  // Otherwise the settings say what to write: made afresh (new passwords) they keep no O
  // or P; carrying a file's O and P (a document made from an encrypted file's pages, or a
  // file whose dictionary cannot be kept as it stands) they keep that file's passwords
  // and permissions under a new identifier.
  // One encryptor serves the whole save: the dictionary takes its values,
  // and every string and stream is encrypted with its key.
  TkvEncrypt* E = FParentDoc->NewEncryptor(Keep);

  // Built afresh from the settings, so that nothing of an earlier handler
  // (a crypt filter, V, R or Length of another level) survives.
  const uint32_t N = FParentDoc->NewObjectNumber();
  auto D = std::make_unique<TkvPDDictionary>(N, 0, static_cast<TkvPDDocIntf*>(FParentDoc));
  E->FillEncryptDict(D.get(), false);
  D->SetIsChanged(true);
  TkvPDDictionary* Result = D.get();
  FParentDoc->AddToCollection(std::move(D));
  // The trailer of this save names it (MakeTrailer); the document's own
  // trailer keeps naming the file's dictionary, which a later update of the
  // file goes on under.
  return Result;
}

std::unique_ptr<TkvPDDictionary> TkvPDWriter::MakeTrailer(bool Incremental,
                                                          TkvPDDictionary* Encrypt) {
  auto* Doc = static_cast<TkvPDDocIntf*>(FParentDoc);
  // Without a document: the trailer only names objects written before it
  // and never writes one itself.
  auto T = std::make_unique<TkvPDDictionary>(static_cast<TkvPDDocIntf*>(nullptr));
  int64_t Size = static_cast<int64_t>(FXRef->GetLastObjectNumber()) + 1;
  if (Incremental && FParentDoc->GetReader() && FParentDoc->GetReader()->GetXRef())
    if (TkvPDDictionary* Old = FParentDoc->GetReader()->GetXRef()->GetTrailorDict())
      if (TkvPDBaseObject* V = Old->LookUp("Size"); V && V->IsInteger())
        Size = std::max<int64_t>(Size, static_cast<TkvPDInteger*>(V)->GetValue());
  T->Add("Size", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Size)));
  if (Incremental && FParentDoc->GetReader() && FParentDoc->GetReader()->GetXRef())
    T->Add("Prev", std::make_unique<TkvPDInteger>(
                       static_cast<int32_t>(FParentDoc->GetReader()->GetXRef()->GetStartXref())));
  TkvPDDictionary* Source = FParentDoc->GetTrailer();
  if (Source) {
    for (const char* Key : {"Root", "Info", "Encrypt"}) {
      if (Encrypt && std::string_view(Key) == "Encrypt") {
        T->Add(Key, std::make_unique<TkvPDIndirectRef>(Encrypt->GetObjNumber(), 0));
        continue;
      }
      // A file written without encryption names no Encrypt dictionary.
      if (std::string_view(Key) == "Encrypt" && !FParentDoc->GetEncryptsOutput()) continue;
      TkvPDBaseObject* V = Source->LookupRefObj(Key);
      if (!V || V->IsNull() || !V->IsIndirectRef()) continue;
      T->Add(Key, std::make_unique<TkvPDIndirectRef>(V->GetObjNumber(), V->GetGenNumber()));
    }
    if (TkvPDBaseObject* ID = Source->LookUp("ID"); ID && ID->IsArray())
      T->Add("ID", kvDeepCopy(ID, Doc));
  }
  return T;
}

void TkvPDWriter::SaveDocument(TStream* Stream) {
  if (!Stream) throw ExInvalidStream();
  // The objects an object refers to are written before it, so the writing
  // recurses as deep as the longest chain of references (an outline of
  // thousands of bookmarks linked by /Next, a long /Kids chain).
  kvRunOnDeepStack([&] { WriteDocument(Stream); });
}

void TkvPDWriter::WriteDocument(TStream* Stream) {
  auto* Buffered = new TBufferedOutput(Stream);
  FBuffered.reset(Buffered);
  FFile = Buffered;
  FStream = new TkvFileStream(FFile, 0, 0, false);
  auto* Doc = static_cast<TkvPDDocIntf*>(FParentDoc);
  FXRef = std::make_unique<TkvPDOutputXRef>(Doc);
  TkvPDReader* Reader = FParentDoc->GetReader();
  TkvPDXRef* SourceXRef = Reader ? Reader->GetXRef() : nullptr;
  if (SourceXRef) FXRef->AddDefaultEntries(SourceXRef->GetSize());

  TkvPDSaveOptions Options = FParentDoc->GetSaveOptions();
  // A signed save: a document that carries no signature yet is written whole,
  // one that does is updated, so that the earlier signatures keep covering
  // the bytes they signed.
  const bool Signing = FParentDoc->GetSignDoc();
  if (Signing) {
    Options.Incremental = FParentDoc->GetIsSigned();
    Options.Full = !Options.Incremental;
    if (Options.Header.compare(0, 8, "%PDF-1.5") < 0) Options.Header = "%PDF-1.5";
    FParentDoc->SetSaveOptions(Options);
  }
  bool Incremental = Options.Incremental && Reader && Reader->GetPlatformStream();
  // Objects left in place keep the key they were written with: an update
  // under other encryption than the file's is written as a whole file.
  // An update of an encrypted file that drops the encryption is written whole
  // too: the objects left in place are encrypted.
  if (Incremental) {
    const bool Encrypts = FParentDoc->GetEncryptsOutput();
    if ((Encrypts && !CanKeepEncryption()) || (!Encrypts && FParentDoc->GetIsEncrypted()))
      Incremental = false;
  }
  if (Incremental)
    WriteIncrementalStart();
  else if (Options.Full || Options.Incremental)
    WriteFullHeader();
  // The options say what was written, so that the caller can tell an update asked for
  // from one made (signatures hold only in an update).
  if (Options.Incremental && !Incremental) {
    Options.Incremental = false;
    Options.Full = true;
    FParentDoc->SetSaveOptions(Options);
  }
  // A file written whole has every object written anew, at other offsets and under other
  // numbers: no signature value the document carries covers those bytes, and each would
  // read as a broken signature. Its fields are written as empty signature fields instead;
  // the document itself gets its values back once the file is written.
  TkvTakenEntries Taken;
  struct TPutBack {
    TkvTakenEntries& Entries;
    ~TPutBack() { kvPutBackEntries(Entries); }
  } PutBack{Taken};
  if (!Incremental) kvDropSignatureValues(*FParentDoc, Taken);

  TkvPDDictionary* Encrypt = PrepareEncryption(Incremental);

  TkvPDDictionary* Root = FParentDoc->GetDocRoot();
  Root->SaveToStream(FStream, Incremental, FXRef.get());
  TkvPDDictionary* Info = FParentDoc->GetDocInfo();
  if (Info && !FXRef->IsReached(Info->GetObjNumber())) {
    // An information dictionary made for this save is not in the source.
    if (Incremental && Info->GetObjNumber() >= FXRef->GetStartObjectNumber())
      Info->SetIsChanged(true);
    Info->SaveToStream(FStream, Incremental, FXRef.get());
  }
  if (Encrypt && !FXRef->IsReached(Encrypt->GetObjNumber()))
    Encrypt->SaveToStream(FStream, false, FXRef.get());

  auto Trailer = MakeTrailer(Incremental, Encrypt);
  if (SourceXRef && SourceXRef->GetWriteAsStream()) {
    FXRef->SaveAsStream(FStream, Incremental, Trailer.get());
  } else {
    FXRef->SaveToStream(FStream, Incremental);
    Write("trailer\r\n");
    Trailer->SaveToStream(FStream, Incremental, FXRef.get());
    Write("\r\n");
  }
  Write("startxref\r\n" + Decimal(FXRef->GetStartXref()) + "\r\n" + FEOFBytes);
  Buffered->Flush();
  if (Signing) {
    kvCompleteSignature(*FParentDoc, *FFile, *FXRef);
    Buffered->Flush();
  }
}

}  // namespace vellumo
