/*
 * Turns an object number of a PDF file into a parsed object, and writes the table back out.
 * Loading follows the chain of cross-reference sections from the newest to the oldest, storing
 * rows so that the first one read for a number stays. Fetching looks up the row, parses the object
 * at its offset or takes it from a cached object stream, and checks the header found there against
 * the number asked for. Damage met on the way clears FOk. A scan of the file, run at most once per
 * table, replaces the rows when the chain cannot be used or a fetch does not find what its row
 * promises.
 */
#include "pdf/core/syntax/PDXRef.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/BaseStream.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"
#include "pdf/core/syntax/PDWriter.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/core/util/kvMethods.h"

namespace vellumo {

namespace {

// A parser over the file from Offset to its end. AXRef nullptr: the objects
// built belong to no document (references stay unresolved).
std::unique_ptr<TkvPDParser> ParserAt(TkvStream* File, int64_t Offset, TkvPDXRefIntf* AXRef,
                                      bool AllowStreams) {
  // Needs a TkvBaseStream, since MakeSubStream is called through that type. Another kind of
  // stream, or nullptr, gives no parser, so callers test the result before reading.
  auto* Base = dynamic_cast<TkvBaseStream*>(File);
  if (!Base) return nullptr;
  TkvStream* Window = Base->MakeSubStream(static_cast<int32_t>(Offset), 0, false);
  if (!Window) return nullptr;
  return std::make_unique<TkvPDParser>(AXRef, std::make_unique<TkvPDLexer>(Window, true),
                                       AllowStreams);
}

// Accepts nullptr, so a lookup or a parsed token can be passed straight in. On failure Value is
// left as it was, which is why callers set it to 0 first.
bool IntOf(const TkvPDBaseObject* O, int64_t& Value) {
  if (!O || !O->IsInteger()) return false;
  Value = static_cast<const TkvPDInteger*>(O)->GetValue();
  return true;
}

// Just letters and digits count as part of a word, so "%startxref" still matches while
// "xstartxref" does not.
bool IsRegular(int C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
}

// Position of the last whole-word, case-insensitive "startxref" in Buf, or -1.
int64_t FindLastStartXref(const std::string& Buf) {
  static const char kWord[] = "startxref";
  const size_t M = sizeof kWord - 1;
  // Without this check the unsigned start of the loop below would wrap for a short buffer.
  if (Buf.size() < M) return -1;
  for (size_t I = Buf.size() - M + 1; I-- > 0;) {
    size_t K = 0;
    while (K < M && std::tolower(static_cast<unsigned char>(Buf[I + K])) == kWord[K]) ++K;
    if (K < M) continue;
    const bool Before = I == 0 || !IsRegular(static_cast<unsigned char>(Buf[I - 1]));
    const bool After = I + M >= Buf.size() || !IsRegular(static_cast<unsigned char>(Buf[I + M]));
    if (Before && After) return static_cast<int64_t>(I);
  }
  return -1;
}

// Moves the stream's position. The result is cut to the bytes Read reports, so near the end of the
// file it may be shorter than Count and callers must go by its size.
std::string ReadAt(TkvStream* S, int64_t Pos, int32_t Count) {
  std::string Buf(static_cast<size_t>(std::max(Count, 0)), '\0');
  S->SetPosition(Pos, soBeginning);
  const int32_t N = S->Read(Buf.data(), Count);
  Buf.resize(static_cast<size_t>(std::max(N, 0)));
  return Buf;
}

// Marks a fetch in progress for its lifetime.
class TFetchGuard {
 public:
  // The number must not be in the set yet, which Fetch checks first. Otherwise the inner guard's
  // end would erase the mark of the outer fetch that is still running.
  TFetchGuard(std::unordered_set<uint32_t>& Set, int& Depth, uint32_t Num)
      : FSet(Set), FDepth(Depth), FNum(Num) {
    FSet.insert(Num);
    ++FDepth;
  }
  // Runs on each way out of Fetch, including an exception thrown while parsing, so a failed fetch
  // does not leave its number blocked.
  ~TFetchGuard() {
    FSet.erase(FNum);
    --FDepth;
  }

 private:
  std::unordered_set<uint32_t>& FSet;
  int& FDepth;
  uint32_t FNum;
};

}  // namespace

// ---- TkvObjectStream ----

TkvObjectStream::TkvObjectStream(TkvPDXRef* AXRef, uint32_t AObjStreamNum)
    : FObjStrNum(AObjStreamNum) {
  // The container is itself loaded through the table, so this constructor can re-enter Fetch and
  // even start a rebuild. Each early return below leaves an object that lists nothing, for which
  // GetObject gives a TkvPDError.
  TkvPDObjectPtr Obj = AXRef->Fetch(AObjStreamNum);
  if (!Obj || !Obj->IsStream()) return;
  auto* S = static_cast<TkvPDStream*>(Obj.get());
  TkvPDDictionary* D = S->GetDict();
  if (!D) return;
  int64_t N = 0, First = 0;
  if (!IntOf(D->LookUp("N"), N) || N <= 0) return;
  if (!IntOf(D->LookUp("First"), First) || First < 0) return;

  std::string Data;
  try {
    Data = S->ReadAll();
  } catch (const Exception&) {
    return;
  }
  if (static_cast<uint64_t>(First) > Data.size()) return;
  // The windows onto the decoded bytes take 32-bit offsets.
  if (Data.size() > static_cast<uint64_t>(INT32_MAX)) return;
  // Each pair takes at least four bytes ("0 0 "): a larger N cannot be real.
  N = std::min<int64_t>(N, static_cast<int64_t>(First) / 2 + 1);

  // Takes a copy of the decoded bytes. Both passes below, the number table and then the objects,
  // open their windows on this one stream.
  auto* Mem = new TMemoryStream(std::vector<uint8_t>(Data.begin(), Data.end()));
  TkvStreamRef<TkvMemoryStream> Decoded =
      TkvStreamRef<TkvMemoryStream>::Adopt(new TkvMemoryStream(Mem, 0, 0, false, true));
  const int64_t Size = static_cast<int64_t>(Data.size());

  // The table of (number, offset) pairs in the first First bytes.
  std::vector<int64_t> Offsets;
  {
    // A window onto the decoded bytes: the lexer reads it in blocks, where a view that
    // hands out one byte a call cost two virtual calls a byte.
    TkvStream* View = Decoded->MakeSubStream(0, static_cast<int32_t>(First), true);
    TkvPDParser P(nullptr, std::make_unique<TkvPDLexer>(View, true), false);
    for (int64_t I = 0; I < N; ++I) {
      int64_t Num = 0, Off = 0;
      TkvPDObjectPtr A = P.GetObject();
      TkvPDObjectPtr B = P.GetObject();
      // Offsets may repeat but not fall, because the next offset is used as the end of an object.
      // With First 20 and 100 decoded bytes, offset 80 still passes and 81 does not. One bad pair
      // empties the whole list, as the pairs after it cannot be relied on either.
      if (!IntOf(A.get(), Num) || !IntOf(B.get(), Off) || Num < 0 || Off < 0 ||
          (!Offsets.empty() && Off < Offsets.back()) || First + Off > Size) {
        FObjNumbers.clear();
        return;
      }
      FObjNumbers.push_back(static_cast<uint32_t>(Num));
      Offsets.push_back(Off);
    }
  }
  for (size_t J = 0; J < Offsets.size(); ++J) {
    const int64_t Start = First + Offsets[J];
    // An object ends where the next one starts, and the last one at the end of the data. With
    // First 20, offsets 0 and 15 and 100 bytes, the windows are 20 to 35 and 35 to 100.
    const int64_t End = J + 1 < Offsets.size() ? First + Offsets[J + 1] : Size;
    TkvStream* View =
        Decoded->MakeSubStream(static_cast<int32_t>(Start), static_cast<int32_t>(End - Start), true);
    // Here the parser gets AXRef, unlike the pass over the numbers, so that references inside the
    // objects belong to this table. Streams are switched off because an object stream cannot hold
    // any.
    TkvPDParser P(AXRef, std::make_unique<TkvPDLexer>(View, true), false);
    TkvPDObjectPtr O = P.GetObject();
    // An unreadable object still takes a place in the list, so that FPDFObjects and FObjNumbers
    // keep matching index for index.
    if (!O || O->IsEOF() || O->IsCommand()) O = std::make_unique<TkvPDError>();
    FPDFObjects.push_back(std::move(O));
  }
  // A later entry overwrites an earlier one with the same number. The container's own number is
  // left out, so looking it up by number cannot find an object inside itself.
  for (size_t J = 0; J < FObjNumbers.size(); ++J)
    if (FObjNumbers[J] != FObjStrNum) FIndexOf[FObjNumbers[J]] = J;
}

TkvObjectStream::~TkvObjectStream() = default;

TkvPDObjectPtr TkvObjectStream::GetObject(uint32_t AObjectIndex, uint32_t AObjNumber) const {
  size_t I = AObjectIndex;
  // The index from the table is used when the number at that place agrees; otherwise the number
  // decides.
  if (I >= FPDFObjects.size() || FObjNumbers[I] != AObjNumber) {
    // Writers get the index wrong more often than the number: look the
    // object up by its number (the last one listed wins).
    auto It = FIndexOf.find(AObjNumber);
    if (It == FIndexOf.end()) return std::make_unique<TkvPDError>();
    I = It->second;
  }
  if (I >= FPDFObjects.size() || !FPDFObjects[I] || FPDFObjects[I]->IsError())
    return std::make_unique<TkvPDError>();
  // The caller gets a copy of its own, so the parsed object stays here for the next fetch from the
  // same container.
  return FPDFObjects[I]->Clone();
}

// Gives 0 for an index outside the list, including negative ones.
uint32_t TkvObjectStream::GetObjNumber(int32_t Index) const {
  return Index >= 0 && static_cast<size_t>(Index) < FObjNumbers.size()
             ? FObjNumbers[static_cast<size_t>(Index)]
             : 0;
}

// ---- TkvPDFFaultTolerance ----

std::unique_ptr<TkvPDDictionary> TkvPDFFaultTolerance::TakeTrailer() {
  // Hands over ownership: a second call gives nullptr until another scan finds a trailer.
  return std::move(FTrailerDict);
}

// Looks in the last 1024 bytes only: a 5000-byte file is searched from byte 3976, a 300-byte file
// from 0. Gives 0 when the word is not there.
int64_t TkvPDFFaultTolerance::FindStartXRef(TkvStream* AStream) {
  if (!AStream) return 0;
  const int64_t Size = AStream->GetSize();
  const int64_t From = std::max<int64_t>(0, Size - 1024);
  std::string Tail = ReadAt(AStream, From, static_cast<int32_t>(Size - From));
  const int64_t At = FindLastStartXref(Tail);
  if (At < 0) return 0;
  // 9 is the length of "startxref", so the line is taken from just behind the word.
  return PDFStrToInt(ExtractLineFrom(Tail, static_cast<int32_t>(At + 9)));
}

// Rebuilds the rows by reading the file as one run of objects and noting where "number generation
// obj" occurs. Later definitions overwrite earlier ones, so the last copy of an object in the file
// is the one kept. FStartObjectNumber is not reset here and stays part of the row index.
void TkvPDFFaultTolerance::ReConstructXRefTable(TkvStream* AStream, TkvPDXRef* AXRef) {
  AXRef->FEntries.clear();
  FIsXRefTableReConstructed = true;
  AXRef->FXRefEntriesCount = 0;
  FTrailerDict.reset();
  if (!AStream) return;

  auto P = ParserAt(AStream, 0, nullptr, true);
  if (!P) return;
  struct TNum {
    bool Valid = false;  // an integer (a real designates no object)
    int64_t Value = 0;
    int64_t Offset = 0;  // one past the position of its first byte
  };
  // The last two numbers seen. For "12 0 obj" at byte 500, 12 first goes into Last and moves to
  // Prev when 0 arrives. At "obj", Prev.Value is 12, Last.Value is 0 and Prev.Offset is 501, so
  // the row gets offset 500.
  TNum Prev, Last;
  bool TrailerFlag = false;
  int64_t CurrentObj = -1;
  std::unique_ptr<TkvPDDictionary> StreamTrailer;
  std::vector<uint32_t> ObjectStreams;
  const uint32_t Limit = AXRef->FEntryLimit;

  while (true) {
    TkvPDObjectPtr O = P->GetObject();
    if (!O || O->IsEOF()) break;
    if (O->IsInteger() || O->IsReal()) {
      Prev = Last;
      // A real still shifts the pair along but is marked invalid, so "1.5 0 obj" defines nothing.
      Last.Valid = O->IsInteger();
      Last.Value = O->IsInteger() ? static_cast<TkvPDInteger*>(O.get())->GetValue() : 0;
      Last.Offset = P->GetOffset1();
      continue;
    }
    if (O->IsCommand("trailer")) {
      TrailerFlag = true;
      continue;
    }
    if (O->IsCommand("obj")) {
      CurrentObj = -1;
      // Negative numbers and numbers beyond what the file can hold name no
      // object ("-1 0 obj", "99999999999 0 obj").
      if (Prev.Valid && Last.Valid && Prev.Value >= 0 && Last.Value >= 0 && Last.Value <= 65535 &&
          Prev.Offset >= 1) {
        // Uses the same base as Fetch, which adds FStartObjectNumber to the number it is asked
        // for. Changing one without the other would make lookups miss the rows stored here.
        const int64_t Index = static_cast<int64_t>(AXRef->FStartObjectNumber) + Prev.Value;
        if (Index < Limit && AXRef->Grow(Index + 1)) {
          TkvPDXRefEntry& E = AXRef->FEntries[static_cast<size_t>(Index)];
          E = TkvPDXRefEntry(static_cast<uint32_t>(Prev.Offset - 1),
                             static_cast<uint32_t>(Last.Value), xeUnCompressed);
          ++AXRef->FXRefEntriesCount;
          AXRef->FLastObjectNumber =
              std::max(AXRef->FLastObjectNumber, static_cast<uint32_t>(Prev.Value));
          CurrentObj = Prev.Value;
        }
      }
      // The pair is used up, so numbers inside the object's body cannot join those of its header.
      Prev = Last = TNum();
      continue;
    }
    if (O->IsDict() && TrailerFlag) {
      TrailerFlag = false;
      auto* D = static_cast<TkvPDDictionary*>(O.get());
      // A dictionary without Root is passed over, and a later one with Root replaces an earlier
      // one. It is cloned because O ends with this turn of the loop.
      if (D->LookupRefObj("Root"))
        FTrailerDict.reset(static_cast<TkvPDDictionary*>(D->Clone().release()));
      continue;
    }
    if (O->IsStream()) {
      TkvPDDictionary* D = static_cast<TkvPDStream*>(O.get())->GetDict();
      // CurrentObj is -1 when the last header was refused. Such a stream has no number under which
      // it could be fetched, so it is not noted.
      if (D && CurrentObj >= 0) {
        if (D->IsDict("ObjStm")) ObjectStreams.push_back(static_cast<uint32_t>(CurrentObj));
        // A file with cross-reference streams only has no "trailer": the
        // last such stream with a Root stands in for it.
        if (D->IsDict("XRef") && D->LookupRefObj("Root"))
          StreamTrailer.reset(static_cast<TkvPDDictionary*>(D->Clone().release()));
      }
    }
    // Any other object ends both patterns: a trailer dictionary must follow its keyword, and the
    // two numbers must stand directly before "obj".
    TrailerFlag = false;
    Prev = Last = TNum();
  }
  // A plain trailer goes before the dictionary of a cross-reference stream, wherever the two stand
  // in the file.
  if (!FTrailerDict && StreamTrailer) FTrailerDict = std::move(StreamTrailer);

  // Objects kept in object streams have no header of their own: list them
  // from the streams found, unless a plain definition was found.
  for (uint32_t Num : ObjectStreams) {
    // Opening the container calls Fetch on the table being filled, so this has to come after the
    // scan has stored the containers' own rows.
    TkvObjectStream OS(AXRef, Num);
    for (int32_t I = 0; I < OS.GetCount(); ++I) {
      const uint32_t N = OS.GetObjNumber(I);
      const uint64_t Index = uint64_t(AXRef->FStartObjectNumber) + N;
      if (Index >= Limit || !AXRef->Grow(static_cast<int64_t>(Index) + 1)) continue;
      TkvPDXRefEntry& E = AXRef->FEntries[Index];
      if (!E.IsUnfilled()) continue;
      // A compressed row uses its fields differently: the offset holds the container's number and
      // the generation holds the index in it. The fourth object of container 12 is stored as 12
      // and 3.
      E = TkvPDXRefEntry(Num, static_cast<uint32_t>(I), xeCompressed);
      AXRef->FLastObjectNumber = std::max(AXRef->FLastObjectNumber, N);
    }
  }
}

// ---- TkvPDXRef ----

TkvPDXRef::TkvPDXRef(TkvPDBaseDoc* AParentDoc, TkvStream* AStream)
    : FStream(AStream), FParentDoc(AParentDoc) {
  if (FStream) {
    // Limits the table by the size of the file, so that a forged count cannot claim huge memory. A
    // 1000-byte file may have 4096 + 64000 = 68096 rows, unless kvMaxObjects is lower. The inner
    // minimum keeps the product small for very large files.
    const int64_t Size = std::max<int64_t>(FStream->GetSize(), 0);
    FEntryLimit = static_cast<uint32_t>(
        std::min<int64_t>(kvMaxObjects, 4096 + 64 * std::min<int64_t>(Size, kvMaxObjects)));
  }
}

TkvPDXRef::~TkvPDXRef() = default;

TkvPDDocIntf* TkvPDXRef::GetParentDoc() { return FParentDoc; }

TkvPDXRefEntry* TkvPDXRef::GetEntry(uint32_t Index) {
  // The pointer goes into the vector and is no longer valid once the table grows or is rebuilt.
  return Index < FEntries.size() ? &FEntries[Index] : nullptr;
}

bool TkvPDXRef::IsEntryFree(uint32_t Index) {
  // Numbers beyond the table count as free.
  return Index >= FEntries.size() || FEntries[Index].GetEntryType() == xeFree;
}

void TkvPDXRef::AddEntry(std::unique_ptr<TkvPDXRefEntry> AEntry) {
  // Appends a copy, so the row's number is simply the size of the table before the call. The
  // object passed in is released.
  if (AEntry) FEntries.push_back(*AEntry);
}

void TkvPDXRef::AddDefaultEntries(uint32_t TillCount) {
  // Only ever enlarges: a smaller count leaves the rows in place.
  if (FEntries.size() < TillCount) FEntries.resize(TillCount);
}

void TkvPDXRef::SetEntry(uint32_t Index, const TkvPDXRefEntry& Value) {
  if (Index >= FEntries.size()) {
    // An index from kvMaxObjects up is dropped silently, and FChanged then stays as it was.
    if (Index >= kvMaxObjects) return;
    // The 512 spare rows keep a series of rising numbers from resizing the table at each call.
    AddDefaultEntries(Index + 512);
  }
  TkvPDXRefEntry& E = FEntries[Index];
  E.FOffset = Value.FOffset;
  E.FGenNum = Value.FGenNum;
  E.FEntryType = Value.FEntryType;
  // SaveToStream writes nothing unless this flag is set.
  FChanged = true;
}

void TkvPDXRef::SetEntry(uint32_t Index, uint32_t Offset, uint32_t GenNum,
                         TkvPDXRefEntrytype Kind) {
  SetEntry(Index, TkvPDXRefEntry(Offset, GenNum, Kind));
}

// Makes room for Needed rows, or gives false when the file's limit forbids it; the caller must
// then not touch the row. The size doubles: an empty table asked for 3000 rows goes 1024, 2048,
// 4096 and is then cut to FEntryLimit, which is at least Needed at this point.
bool TkvPDXRef::Grow(int64_t Needed) {
  if (Needed < 0 || Needed > static_cast<int64_t>(FEntryLimit)) return false;
  if (static_cast<size_t>(Needed) <= FEntries.size()) return true;
  int64_t C = FEntries.empty() ? 1024 : static_cast<int64_t>(FEntries.size()) * 2;
  while (C < Needed) C *= 2;
  C = std::min<int64_t>(C, FEntryLimit);
  FEntries.resize(static_cast<size_t>(C));
  return true;
}

void TkvPDXRef::StoreRow(uint32_t Num, uint32_t Offset, uint32_t Gen, TkvPDXRefEntrytype Kind,
                         bool Hybrid) {
  // Num must be inside the table, so callers grow it first. A free row counts as filled too: an
  // object deleted in a newer section is not brought back by an older one.
  TkvPDXRefEntry& E = FEntries[Num];
  // The newest section is read first and wins. A hybrid file's stream may
  // replace the free rows its own table gives the objects it holds.
  const bool Replace =
      E.IsUnfilled() || (Hybrid && E.FSection == FSection && E.FEntryType == xeFree);
  if (!Replace) return;
  E.FOffset = Offset;
  E.FGenNum = Gen;
  E.FEntryType = Kind;
  E.FSection = FSection;
}

int64_t TkvPDXRef::GetStartXref() {
  if (!FStream) throw ExInvalidStream();
  const int64_t Size = FStream->GetSize();
  if (Size <= 0) throw ExInvalidPDFFile();
  // Once found, the offset is kept. 0 stands for "not found", so in that case the search runs
  // again on the next call.
  if (FStartXref != 0) return FStartXref;

  const int64_t From = std::max<int64_t>(0, Size - 1024);
  std::string Window = ReadAt(FStream, From, static_cast<int32_t>(Size - From));
  int64_t At = FindLastStartXref(Window);
  int64_t WindowStart = From;
  // A shorter window means that the whole file has already been searched.
  if (At < 0 && Window.size() == 1024) {
    // Steps back by 994 bytes with windows of 1024, so neighbours share at least 30 bytes and a
    // word cut by one window's edge is whole in the next. For 5000 bytes the windows start at
    // 3976, 3012, 2018 and so on. The limit on K ends the search after about a megabyte.
    for (int64_t K = 2; K <= 1024 && 994 * K < Size; ++K) {
      WindowStart = Size - 994 * K;
      Window = ReadAt(FStream, WindowStart, 1024);
      At = FindLastStartXref(Window);
      if (At >= 0) break;
    }
  }
  if (At < 0) return 0;
  // The number may run past the window's end: read it from the file.
  std::string After = ReadAt(FStream, WindowStart + At + 9, 64);
  size_t I = 0;
  while (I < After.size() && (After[I] == ' ' || After[I] == '\t' || After[I] == '\r' ||
                              After[I] == '\n' || After[I] == '\f' || After[I] == '\0'))
    ++I;
  size_t J = I;
  while (J < After.size() && After[J] != '\0' && After[J] != '\t' && After[J] != '\n' &&
         After[J] != '\r')
    ++J;
  FStartXref = PDFStrToInt(After.substr(I, J - I));
  if (FStartXref < 0) FStartXref = 0;
  return FStartXref;
}

// Reads the sections from the newest backwards until one names no predecessor or fails. A false
// result means that damage was met, even if the scan has since filled the table.
bool TkvPDXRef::GenerateTable() {
  int64_t O = GetStartXref();
  std::unordered_set<int64_t> Visited;
  if (O <= 0 || O >= FStream->GetSize()) {
    // No usable startxref: scan the file instead.
    FOk = false;
    Rebuild();
  } else {
    int64_t Next = 0;
    while (ReadSection(O, Next, Visited)) O = Next;
  }
  // No section gave a trailer, so the scan has to look for one. If it has already run, this call
  // does nothing.
  if (!FTrailerDict) Rebuild();
  // The sections are parsed without a table, so until here the trailer belongs to no document.
  if (FTrailerDict) FTrailerDict->SetParentDoc(FParentDoc);
  return FOk;
}

bool TkvPDXRef::ReadSection(int64_t O, int64_t& Next, std::unordered_set<int64_t>& Visited) {
  // A chain that comes back to a section already read ends there; the
  // sections it skipped are lost, so the table is incomplete and rows it
  // lacks are looked for by the rebuild.
  if (!Visited.insert(O).second) {
    FOk = false;
    return false;
  }
  if (O < 0 || O >= FStream->GetSize()) {
    FOk = false;
    Rebuild();
    return false;
  }
  auto P = ParserAt(FStream, O, nullptr, true);
  if (!P) return false;
  // Raised before any row is stored, so that StoreRow can tell rows of this section from those of
  // newer ones.
  ++FSection;
  TkvPDObjectPtr First = P->GetObject();
  if (!First) return false;
  // A word such as "xref" begins a classic table, while a number begins the header of a
  // cross-reference stream, "12 0 obj". The first token is already consumed in both cases.
  if (First->IsCommand()) return ReadTable(*P, Next, Visited);
  if (First->IsInteger()) {
    TkvPDObjectPtr Gen = P->GetObject();
    TkvPDObjectPtr Obj = P->GetObject();
    if (Gen && Gen->IsInteger() && Obj && Obj->IsCommand("obj")) {
      TkvPDObjectPtr S = P->GetObject();
      if (S && S->IsStream()) return ReadXRefStream(static_cast<TkvPDStream*>(S.get()), Next);
    }
    FOk = false;
    Rebuild();
    return false;
  }
  return false;
}

bool TkvPDXRef::ReadTable(TkvPDParser& P, int64_t& Next, std::unordered_set<int64_t>& Visited) {
  // Rows stored before the failure stay. With FOk cleared, a later Fetch that meets an unfilled
  // row, or a number beyond the table, may start the scan.
  auto Fail = [this] {
    FOk = false;
    return false;
  };
  // The table is read token by token and not as rows of fixed length, so odd spacing or line ends
  // do no harm. Subsections go on until "trailer".
  while (true) {
    TkvPDObjectPtr O = P.GetObject();
    if (!O || O->IsEOF()) return Fail();
    if (O->IsCommand("trailer")) break;
    if (O->IsCommand("xref")) continue;
    int64_t First = 0, Count = 0;
    if (!IntOf(O.get(), First)) return Fail();
    TkvPDObjectPtr C = P.GetObject();
    if (!IntOf(C.get(), Count)) return Fail();
    if (First < 0 || Count < 0) return Fail();
    // Rows take at least 18 bytes each: a count the rest of the file cannot
    // hold is a damaged table, not an allocation.
    if (Count > (FStream->GetSize() / 18) + 1) return Fail();
    if (First + Count > static_cast<int64_t>(FEntries.size()) && !Grow(First + Count))
      return Fail();
    // A table whose first subsection is headed "1 N" is taken to be one off, its first row really
    // being object 0. With base 1, Fetch looks for object 4 in row 5.
    if (First == 1 && FXRefEntriesCount == 0) FStartObjectNumber = 1;
    ++FXRefEntriesCount;
    // A subsection that starts lower, also one from an older section, lowers the base again.
    if (First < FStartObjectNumber) FStartObjectNumber = static_cast<uint32_t>(First);
    if (First + Count > FLastObjectNumber)
      FLastObjectNumber = static_cast<uint32_t>(First + Count - 1);
    for (int64_t I = 0; I < Count; ++I) {
      int64_t Off = 0, Gen = 0;
      TkvPDObjectPtr A = P.GetObject();
      TkvPDObjectPtr B = P.GetObject();
      TkvPDObjectPtr K = P.GetObject();
      if (!IntOf(A.get(), Off) || !IntOf(B.get(), Gen) || !K) return Fail();
      TkvPDXRefEntrytype Kind;
      if (K->IsCommand("n"))
        Kind = xeUnCompressed;
      else if (K->IsCommand("f"))
        Kind = xeFree;
      else
        return Fail();
      StoreRow(static_cast<uint32_t>(First + I), static_cast<uint32_t>(Off),
               static_cast<uint32_t>(Gen), Kind, false);
    }
  }
  TkvPDObjectPtr T = P.GetObject();
  if (!T || !T->IsDict()) return Fail();
  auto* D = static_cast<TkvPDDictionary*>(T.get());
  int64_t Prev = 0;
  const bool HasPrev = IntOf(D->LookupRefObj("Prev"), Prev);
  // A Prev that is no offset breaks the chain: the older sections are lost.
  if (!HasPrev && D->LookupRefObj("Prev")) FOk = false;
  int64_t XRefStm = 0;
  const bool HasStm = IntOf(D->LookupRefObj("XRefStm"), XRefStm);
  // The newest section is read first, so its trailer is the one kept. This also has to come before
  // the hybrid stream is read, or that stream's dictionary would take its place.
  if (!FTrailerDict) FTrailerDict.reset(static_cast<TkvPDDictionary*>(D->Clone().release()));
  if (HasStm) {
    // The stream of a hybrid file: read as part of this section.
    if (Visited.insert(XRefStm).second && XRefStm > 0 && XRefStm < FStream->GetSize()) {
      auto SP = ParserAt(FStream, XRefStm, nullptr, true);
      TkvPDObjectPtr A = SP ? SP->GetObject() : nullptr;
      TkvPDObjectPtr B = SP ? SP->GetObject() : nullptr;
      TkvPDObjectPtr C = SP ? SP->GetObject() : nullptr;
      TkvPDObjectPtr S = SP ? SP->GetObject() : nullptr;
      // The stream's own Prev is not followed: the chain goes on from the Prev of this table's
      // trailer. FSection is not raised either, which lets the stream fill this table's free rows.
      int64_t Ignored = 0;
      if (A && A->IsInteger() && B && B->IsInteger() && C && C->IsCommand("obj") && S &&
          S->IsStream())
        ReadXRefStream(static_cast<TkvPDStream*>(S.get()), Ignored);
      else
        FOk = false;
    }
  }
  if (!HasPrev) return false;
  Next = Prev;
  // After a hybrid stream the older sections are read only if nothing has failed so far.
  return !HasStm || FOk;
}

bool TkvPDXRef::ReadXRefStream(TkvPDStream* S, int64_t& Next) {
  auto Fail = [this] {
    FOk = false;
    return false;
  };
  // Remembered for saving: SaveToStream asks the document's table for it to choose the form of an
  // update.
  FWriteAsStream = true;
  TkvPDDictionary* D = S->GetDict();
  if (!D) return Fail();
  int64_t Size = 0;
  if (!IntOf(D->LookupRefObj("Size"), Size) || Size < 0) return Fail();
  TkvPDBaseObject* WObj = D->LookupRefObj("W");
  if (!WObj || !WObj->IsArray() || static_cast<TkvPDArray*>(WObj)->GetLength() < 3) return Fail();
  int W[3];
  for (int I = 0; I < 3; ++I) {
    int64_t V = 0;
    // A field is gathered in 64 bits, so a width above 8 bytes would not fit.
    if (!IntOf(static_cast<TkvPDArray*>(WObj)->GetRefObj(I), V) || V < 0 || V > 8) return Fail();
    W[I] = static_cast<int>(V);
  }
  // Rows of no length would make the row count below divide by zero.
  if (W[0] + W[1] + W[2] == 0) return Fail();

  std::string Data;
  try {
    Data = S->ReadAll();
  } catch (const Exception&) {
    return Fail();
  }
  // Runs on through all subsections, since their rows lie one after another in the data. Index [0
  // 3 10 2] means five rows, for objects 0 to 2 and then 10 and 11.
  size_t Pos = 0;
  TkvPDBaseObject* Index = D->LookupRefObj("Index");
  if (Index && Index->IsArray()) {
    auto* A = static_cast<TkvPDArray*>(Index);
    for (int32_t I = 0; I + 1 < A->GetLength(); I += 2) {
      int64_t First = 0, Count = 0;
      if (!IntOf(A->GetRefObj(I), First) || !IntOf(A->GetRefObj(I + 1), Count) || First < 0 ||
          Count < 0)
        return Fail();
      if (!ReadStreamSubSection(Data, Pos, First, Count, W)) return Fail();
    }
  } else if (!ReadStreamSubSection(Data, Pos, 0, Size, W)) {
    return Fail();
  }
  int64_t Prev = 0;
  const bool HasPrev = IntOf(D->LookupRefObj("Prev"), Prev);
  if (!HasPrev && D->LookupRefObj("Prev")) FOk = false;
  if (!FTrailerDict) FTrailerDict.reset(static_cast<TkvPDDictionary*>(D->Clone().release()));
  if (!HasPrev) return false;
  Next = Prev;
  return true;
}

bool TkvPDXRef::ReadStreamSubSection(const std::string& Data, size_t& Pos, int64_t First,
                                     int64_t Count, const int W[3]) {
  const size_t RowSize = static_cast<size_t>(W[0] + W[1] + W[2]);
  // Only the rows the data holds are read: the count cannot make us allocate
  // more than that.
  const int64_t Rows = static_cast<int64_t>((Data.size() - std::min(Pos, Data.size())) / RowSize);
  // The inner call asks for exactly the rows that are there, so it does not come back to this
  // branch.
  if (Count > Rows) {
    // A short stream: the rows present are read, then the section fails.
    if (!ReadStreamSubSection(Data, Pos, First, Rows, W)) return false;
    return false;
  }
  if (First + Count > static_cast<int64_t>(FEntries.size()) && !Grow(First + Count)) return false;
  if (First < FStartObjectNumber) FStartObjectNumber = static_cast<uint32_t>(First);
  if (First + Count > FLastObjectNumber && Count > 0)
    FLastObjectNumber = static_cast<uint32_t>(First + Count - 1);
  // Reads a big-endian number and moves Pos on: the bytes 01 2C give 300. A width of 0 reads
  // nothing and gives 0.
  auto Field = [&](int Width) {
    uint64_t V = 0;
    for (int I = 0; I < Width; ++I) V = (V << 8) | static_cast<uint8_t>(Data[Pos++]);
    return V;
  };
  for (int64_t I = 0; I < Count; ++I) {
    // Without a type column each row is an object in use, as the PDF format sets for this case.
    const uint64_t Type = W[0] == 0 ? 1 : Field(W[0]);
    const uint64_t F2 = Field(W[1]);
    const uint64_t F3 = Field(W[2]);
    TkvPDXRefEntrytype Kind;
    if (Type == 0)
      Kind = xeFree;
    else if (Type == 1)
      Kind = xeUnCompressed;
    else if (Type == 2)
      Kind = xeCompressed;
    else
      return false;
    // A used row with such values is skipped and stays open for an older section; a free row is
    // stored with its value cut down. All three fields have been read by now, so skipping does not
    // shift the rows that follow.
    if (F2 >= TkvPDXRefEntry::kvUnfilled || F3 > 0xFFFFFFFFu) {
      // An offset beyond 4 GB cannot be in this file.
      if (Kind != xeFree) continue;
    }
    StoreRow(static_cast<uint32_t>(First + I),
             static_cast<uint32_t>(std::min<uint64_t>(F2, 0xFFFFFFFEu)), static_cast<uint32_t>(F3),
             Kind, true);
  }
  return true;
}

void TkvPDXRef::Rebuild() {
  // Fetches made during the scan can ask for a rebuild again, which would clear the table while it
  // is being filled.
  if (FRebuildCount > 0 || FRebuilding) return;
  FRebuilding = true;
  ++FRebuildCount;
  FTrailerDict.reset();
  // The cached containers were found through the old rows and may not be the ones the new rows
  // mean.
  FObjectStreams.clear();
  FPDFFixer.ReConstructXRefTable(FStream, this);
  FTrailerDict = FPDFFixer.TakeTrailer();
  if (FTrailerDict) FTrailerDict->SetParentDoc(FParentDoc);
  FRebuilding = false;
}

// Keeps the containers used last, most recent first, so that fetching many objects from one
// container decodes it once.
TkvPDObjectPtr TkvPDXRef::FetchCompressed(uint32_t ANum, const TkvPDXRefEntry& E) {
  const uint32_t StmNum = E.GetOffset();
  for (auto It = FObjectStreams.begin(); It != FObjectStreams.end(); ++It) {
    if ((*It)->GetObjStrNum() != StmNum) continue;
    if (It != FObjectStreams.begin())
      FObjectStreams.splice(FObjectStreams.begin(), FObjectStreams, It);
    return FObjectStreams.front()->GetObject(E.GetRawGenNum(), ANum);
  }
  // Built before it joins the list, because its constructor may fetch other objects and change the
  // list meanwhile.
  auto OS = std::make_unique<TkvObjectStream>(this, StmNum);
  TkvPDObjectPtr R = OS->GetObject(E.GetRawGenNum(), ANum);
  FObjectStreams.push_front(std::move(OS));
  if (FObjectStreams.size() > kvOpenObjectStreams) FObjectStreams.pop_back();
  return R;
}

TkvPDObjectPtr TkvPDXRef::FetchEntry(uint32_t ANum, uint32_t Index, bool& HeaderMismatch) {
  HeaderMismatch = false;
  // A copy, not a reference: fetching a container can lead to a rebuild, which clears FEntries
  // while this row is still in use.
  const TkvPDXRefEntry E = FEntries[Index];
  if (E.GetEntryType() == xeCompressed) return FetchCompressed(ANum, E);
  if (E.GetEntryType() != xeUnCompressed) return std::make_unique<TkvPDError>();

  const int64_t Offset = int64_t(FStart) + E.GetOffset();
  // HeaderMismatch tells Fetch that the row is wrong, as opposed to an object that is there but
  // unreadable, which comes back as a TkvPDError.
  if (Offset >= FStream->GetSize()) {
    HeaderMismatch = true;
    return nullptr;
  }
  auto P = ParserAt(FStream, Offset, this, true);
  if (!P) return nullptr;
  TkvPDObjectPtr A = P->GetObject();
  // Lets an offset be slightly early: at "endobj 7 0 obj" the one word before the number is
  // skipped.
  if (A && A->IsCommand()) A = P->GetObject();
  TkvPDObjectPtr B = P->GetObject();
  TkvPDObjectPtr C = P->GetObject();
  int64_t Num = 0, Gen = 0;
  if (!IntOf(A.get(), Num) || !IntOf(B.get(), Gen) || !C || !C->IsCommand("obj") || Num != ANum ||
      Gen != E.GetGenNum()) {
    HeaderMismatch = true;
    return nullptr;
  }
  // The Encrypt dictionary itself is never encrypted.
  const bool Decrypt = FParentDoc && FParentDoc->GetIsEncrypted() &&
                       !(FParentDoc->GetEncryptNum() == ANum && ANum != 0);
  // The object's number and generation go along because PDF encryption can derive the key for
  // strings and streams from them.
  TkvPDObjectPtr R = P->GetObject(Decrypt ? "Crpt" : "", 0, 0, ANum, static_cast<uint32_t>(Gen));
  if (!R || R->IsEOF()) return std::make_unique<TkvPDError>();
  // An empty body, "7 0 obj endobj", is read as the null object.
  if (R->IsCommand("endobj")) return std::make_unique<TkvPDNull>();
  if (R->IsCommand()) return std::make_unique<TkvPDError>();
  return R;
}

// Tries the row first and, if the table proves wrong, runs the scan and tries once more. An object
// that cannot be had comes back as a TkvPDError, or as nullptr when its header still does not
// match, so callers must test for both.
TkvPDObjectPtr TkvPDXRef::Fetch(uint32_t ANum) {
  if (!FStream) throw ExInvalidStream();
  // A number already being fetched gives an error object instead of endless recursion, as with an
  // object stream listed inside itself. The depth limit does the same for long chains of different
  // objects.
  if (FFetching.count(ANum) || FFetchDepth >= kvMaxFetchDepth)
    return std::make_unique<TkvPDError>();
  TFetchGuard Guard(FFetching, FFetchDepth, ANum);

  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    if (FXRefEntriesCount == 1 && FStartObjectNumber != 0 && !IsReconstructed())
      FStartObjectNumber = 1;
    const uint64_t Index = uint64_t(FStartObjectNumber) + ANum;
    if (Index >= FEntries.size()) {
      // A number beyond the table: the rows may be missing from a damaged
      // table, which the rebuild finds.
      if (Attempt == 0 && !FOk && FRebuildCount == 0) {
        Rebuild();
        continue;
      }
      return std::make_unique<TkvPDError>();
    }
    // A row no section listed, in a table whose chain broke (a Prev loop, a
    // Prev that is no offset, a section that did not read): the object may
    // be in the sections that were lost, which the rebuild finds.
    if (FEntries[static_cast<size_t>(Index)].IsUnfilled() && Attempt == 0 && !FOk &&
        FRebuildCount == 0 && !FRebuilding) {
      // The scan may fill this row or change the size of the table, so the loop starts over and
      // works out the row again.
      Rebuild();
      continue;
    }
    bool Mismatch = false;
    TkvPDObjectPtr R = FetchEntry(ANum, static_cast<uint32_t>(Index), Mismatch);
    // Tries the number itself as the row, without the base: with base 1, object 4 is looked for in
    // row 5 and then in row 4.
    if (Mismatch && FStartObjectNumber != 0 && ANum < FEntries.size() && !IsReconstructed()) {
      // Tables headed "1 N" are right as often as they are off by one.
      R = FetchEntry(ANum, ANum, Mismatch);
    }
    if (Mismatch) {
      // The scan has already been done or is running, so there is nothing better to try.
      if (FRebuildCount > 0 || FRebuilding) return nullptr;
      Rebuild();
      continue;
    }
    if (R && !R->IsError()) {
      R->SetObjNumber(ANum);
      const TkvPDXRefEntry& E = FEntries[static_cast<size_t>(Index)];
      // In a compressed row the generation field holds an index, and objects in object streams
      // have generation 0.
      R->SetGenNumber(E.GetEntryType() == xeCompressed ? 0 : E.GetGenNum());
      R->SetIsChanged(false);
      R->SetIsWritten(false);
      // The dictionary of a stream carries flags of its own, which need the same reset.
      if (R->IsStream()) {
        if (TkvPDDictionary* D = static_cast<TkvPDStream*>(R.get())->GetDict()) {
          D->SetIsChanged(false);
          D->SetIsWritten(false);
        }
      }
    }
    return R;
  }
  return nullptr;
}

int64_t TkvPDXRef::SaveToStream(TkvStream* Stream) {
  if (!Stream) throw ExInvalidStream();
  // Without a row set through SetEntry nothing is written and the result is 0 bytes.
  if (!FChanged) return 0;
  TkvPDXRef* Source = FParentDoc ? FParentDoc->GetXRef() : nullptr;
  // This table may be a separate one made for an update; it then takes over the form of the table
  // the document was read with.
  if (Source && Source != this && Source->GetWriteAsStream()) FWriteAsStream = true;
  // The stream form is used just for an incremental save of a signed document; other saves write a
  // classic table.
  const bool AsStream = FWriteAsStream && FParentDoc && FParentDoc->GetSignDoc() &&
                        FParentDoc->GetSaveOptions().Incremental;

  // The writer's output table writes the section from this table's rows:
  // every row in use up to the last number (compressed rows included, as in
  // use), the whole range from 0 when the table starts there, else the runs
  // of rows set.
  TkvPDOutputXRef Out(FParentDoc);
  Out.SetStartObjectNumber(FStartObjectNumber);
  Out.SetLastObjectNumber(FLastObjectNumber);
  // The table usually has spare rows at its end. With last number 10 and 1024 rows, rows 1 to 10
  // are looked at.
  const size_t End = std::min<size_t>(FEntries.size(), size_t(FLastObjectNumber) + 1);
  for (size_t N = 1; N < End; ++N) {
    const TkvPDXRefEntry& E = FEntries[N];
    if (E.GetEntryType() == xeFree || E.IsUnfilled()) continue;
    Out.SetEntry(static_cast<uint32_t>(N), E.GetOffset(), E.GetRawGenNum(), xeUnCompressed);
  }
  const int64_t Start = Stream->GetPosition();
  if (AsStream) {
    // An update's stream names the catalog and the section before it; the
    // catalog keeps its number, so nothing it names is written along.
    TkvPDDictionary Trailer(static_cast<TkvPDDocIntf*>(nullptr));
    if (TkvPDDictionary* T = FParentDoc->GetTrailer()) {
      TkvPDBaseObject* Root = T->LookupRefObj("Root");
      if (Root && Root->IsIndirectRef())
        Trailer.Add("Root", std::make_unique<TkvPDIndirectRef>(Root->GetObjNumber(), 0));
    }
    // Links the new section to the one the document was read from, so that a reader can reach the
    // older rows.
    if (Source && Source != this)
      Trailer.Add("Prev", std::make_unique<TkvPDInteger>(
                              static_cast<int32_t>(Source->GetStartXrefValue())));
    Out.SaveAsStream(Stream, true, &Trailer);
    // The stream took an object number for itself, so the last number has gone up.
    FLastObjectNumber = Out.GetLastObjectNumber();
  } else {
    Out.SaveToStream(Stream, FStartObjectNumber > 0);
  }
  // From here on the start offset is that of the section just written, no longer the one found
  // while reading.
  FStartXref = Out.GetStartXref();
  return Stream->GetPosition() - Start;
}

}  // namespace vellumo
