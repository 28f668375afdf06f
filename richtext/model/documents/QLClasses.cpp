/*
 * Implements a bounds-checked list of 32-bit integers with a little-endian stream form, and a
 * growable memory block that behaves as a stream. List methods that take an index raise through
 * IndexError before they touch the vector. In the memory stream, a write that outgrows the block
 * and every size change go through Realloc, while reads, writes and seeks share one position.
 * Loading and saving move the whole contents whatever that position is.
 */
#include "richtext/model/documents/QLClasses.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vellumo::rtf {

namespace {

[[noreturn]] void IndexError(int32_t Index) {
  throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace

int32_t TQLIntegerList::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return FItems[static_cast<size_t>(Index)];
}

void TQLIntegerList::SetItem(int32_t Index, int32_t Value) {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  FItems[static_cast<size_t>(Index)] = Value;
}

void TQLIntegerList::Insert(int32_t Index, int32_t Value) {
  // Index may equal Count, which appends; Delete and the item accessors stop one lower.
  if (Index < 0 || Index > Count()) IndexError(Index);
  FItems.insert(FItems.begin() + Index, Value);
}

void TQLIntegerList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  FItems.erase(FItems.begin() + Index);
}

int32_t TQLIntegerList::IndexOf(int32_t Value) const {
  auto it = std::find(FItems.begin(), FItems.end(), Value);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

int32_t TQLIntegerList::AddUnique(int32_t Value) {
  int32_t i = IndexOf(Value);
  if (i >= 0) return i;
  FItems.push_back(Value);
  return Count() - 1;
}

void TQLIntegerList::InitWith(int32_t Value, int32_t Count) {
  // A negative Count gives an empty list rather than a huge unsigned size.
  FItems.assign(static_cast<size_t>(std::max(0, Count)), Value);
}

void TQLIntegerList::Fill(int32_t Value) { std::fill(FItems.begin(), FItems.end(), Value); }

void TQLIntegerList::Sort() { std::sort(FItems.begin(), FItems.end()); }

bool TQLIntegerList::AreAllEqualTo(int32_t Value) const {
  return std::all_of(FItems.begin(), FItems.end(), [&](int32_t v) { return v == Value; });
}

// An empty list counts as an identity map, just as it passes AreAllEqualTo for any value.
bool TQLIntegerList::IsIdentityMap() const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] != static_cast<int32_t>(i)) return false;
  return true;
}

// Map must already be long enough, since SetItem raises for a position outside it. Entries 2, 0, 1
// turn Map into 1, 2, 0. Among duplicate entries the last index wins, and positions that no entry
// names keep their old value.
void TQLIntegerList::FillReverseMap(TQLIntegerList& Map) const {
  for (int32_t i = 0; i < Count(); ++i) Map.SetItem(FItems[static_cast<size_t>(i)], i);
}

void TQLIntegerList::SaveToStream(TStream& Stream) const {
  std::vector<uint8_t> out(4 + FItems.size() * 4);
  auto put = [&](size_t at, int32_t v) {
    // The unsigned copy lets negative values shift as plain bits: 258 is stored as 02 01 00 00 and
    // -1 as four FF bytes.
    auto u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) out[at + b] = static_cast<uint8_t>(u >> (8 * b));
  };
  put(0, Count());
  for (size_t i = 0; i < FItems.size(); ++i) put(4 + 4 * i, FItems[i]);
  Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TQLIntegerList::LoadFromStream(TStream& Stream) {
  uint8_t b[4];
  Stream.ReadBuffer(b, 4);
  auto count = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24));
  // The old entries go only after the count has been read, so a stream too short for the count
  // leaves the list as it was. A negative count leaves it empty.
  FItems.clear();
  if (count < 0) throw EReadError("Invalid list count (" + std::to_string(count) + ")");
  // Reserve no more than the stream can hold: a damaged count must not ask for gigabytes.
  int64_t left = Stream.GetSize() - Stream.GetPosition();
  // With 40 bytes left, a count of 1000000 reserves 10 entries, and the loop below fails on the
  // eleventh read.
  FItems.reserve(static_cast<size_t>(std::min<int64_t>(count, std::max<int64_t>(0, left / 4))));
  for (int32_t i = 0; i < count; ++i) {
    Stream.ReadBuffer(b, 4);
    FItems.push_back(
        static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24)));
  }
}

// ---------------------------------------------------------------------------------------
// TQLMemoryStream

namespace {

constexpr int64_t kMemoryDelta = 0x40000;

[[noreturn]] void OutOfMemory() {
  throw EStreamError("Out of memory while expanding memory stream");
}

}  // namespace

void TQLMemoryStream::Realloc(int64_t NewCapacity) {
  // Rounds up to whole steps: 1 becomes 262144 and 300000 becomes 524288. A request equal to FSize
  // is taken exactly, which trims the slack, so callers must update FSize only after this returns.
  if (NewCapacity > 0 && NewCapacity != FSize)
    NewCapacity = (NewCapacity + kMemoryDelta - 1) / kMemoryDelta * kMemoryDelta;
  if (NewCapacity == FCapacity) return;
  // Tested after rounding, so a size less than one step below INT32_MAX can be refused although it
  // would fit by itself.
  if (NewCapacity > INT32_MAX || NewCapacity < 0) OutOfMemory();
  if (NewCapacity == 0) {
    std::free(FMemory);
    FMemory = nullptr;
  } else {
    void* block = std::realloc(FMemory, static_cast<size_t>(NewCapacity));
    // A failed realloc leaves the old block valid, and FMemory and FCapacity change only after
    // success.
    if (!block) OutOfMemory();
    FMemory = static_cast<uint8_t*>(block);
  }
  FCapacity = static_cast<int32_t>(NewCapacity);
}

void TQLMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || NewSize > INT32_MAX) OutOfMemory();
  const int64_t oldPosition = FPosition;
  Realloc(NewSize);
  FSize = static_cast<int32_t>(NewSize);
  // The position moves only when the new end falls before it; growing leaves it alone.
  if (oldPosition > NewSize) FPosition = NewSize;
}

int64_t TQLMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count < 0) return 0;
  const int64_t end = FPosition + Count;
  if (end <= 0) return 0;
  if (end > FSize) {
    if (end > INT32_MAX) OutOfMemory();
    if (end > FCapacity) Realloc(end);
    FSize = static_cast<int32_t>(end);
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TQLMemoryStream::Read(void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count < 0) return 0;
  // Near the end the read is cut to what is left, so callers must look at the returned count.
  const int64_t avail = FSize - FPosition;
  if (avail <= 0) return 0;
  const int64_t n = std::min(avail, Count);
  std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TQLMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning:
      FPosition = Offset;
      break;
    case soCurrent:
      FPosition += Offset;
      break;
    case soEnd:
      FPosition = FSize + Offset;
      break;
  }
  return FPosition;
}

void TQLMemoryStream::Clear() {
  std::free(FMemory);
  FMemory = nullptr;
  FCapacity = FSize = 0;
  FPosition = 0;
}

// Moves the source to its start and replaces the contents. This stream's own position is not
// rewound, only pulled back if it lies past the new size.
void TQLMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const int64_t count = Stream.GetSize();
  SetSize(count);
  if (count > 0) Stream.ReadBuffer(FMemory, count);
}

void TQLMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead);
  LoadFromStream(f);
}

void TQLMemoryStream::SaveToStream(TStream& Stream) const {
  if (FSize > 0) Stream.WriteBuffer(FMemory, FSize);
}

void TQLMemoryStream::SaveToFile(const std::string& FileName) const {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

}  // namespace vellumo::rtf
