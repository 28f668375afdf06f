// Writes small zip archives byte by byte for tests, including archives that lie: a directory
// entry may state other sizes, another CRC or another offset than the item's data has.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vellumo::testzip {

struct TZipItem {
  std::string Name;
  std::string Data;
  bool Deflate = true;
  // When set, the directory states these instead of the true values.
  int64_t StatedSize = -1;
  int64_t StatedCrc = -1;
  int64_t StatedOffset = -1;
};

inline void Put16(std::string& S, uint32_t V) {
  S += char(V & 0xFF);
  S += char((V >> 8) & 0xFF);
}
inline void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

inline std::string RawDeflate(const std::string& In) {
  z_stream Z{};
  deflateInit2(&Z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string Out(deflateBound(&Z, In.size()) + 16, '\0');
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In.data()));
  Z.avail_in = static_cast<uInt>(In.size());
  Z.next_out = reinterpret_cast<Bytef*>(Out.data());
  Z.avail_out = static_cast<uInt>(Out.size());
  deflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
}

inline std::string BuildZip(const std::vector<TZipItem>& Items) {
  std::string Out, Central;
  for (const TZipItem& It : Items) {
    const uint32_t Crc = static_cast<uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(It.Data.data()), static_cast<uInt>(It.Data.size())));
    const std::string Body = It.Deflate ? RawDeflate(It.Data) : It.Data;
    const uint32_t Size = It.StatedSize >= 0 ? uint32_t(It.StatedSize) : uint32_t(It.Data.size());
    const uint32_t StatedCrc = It.StatedCrc >= 0 ? uint32_t(It.StatedCrc) : Crc;
    const uint32_t Offset = static_cast<uint32_t>(Out.size());
    auto Common = [&](std::string& S) {
      Put16(S, 20);                  // version needed
      Put16(S, 0);                   // flags
      Put16(S, It.Deflate ? 8 : 0);  // method
      Put16(S, 0);                   // time
      Put16(S, 0x21);                // date: 1980-01-01
      Put32(S, StatedCrc);
      Put32(S, static_cast<uint32_t>(Body.size()));
      Put32(S, Size);
      Put16(S, static_cast<uint32_t>(It.Name.size()));
      Put16(S, 0);  // extra length
    };
    Put32(Out, 0x04034b50);
    Common(Out);
    Out += It.Name;
    Out += Body;
    Put32(Central, 0x02014b50);
    Put16(Central, 20);  // version made by
    Common(Central);
    Put16(Central, 0);  // comment length
    Put16(Central, 0);  // disk
    Put16(Central, 0);  // internal attributes
    Put32(Central, 0);  // external attributes
    Put32(Central, It.StatedOffset >= 0 ? uint32_t(It.StatedOffset) : Offset);
    Central += It.Name;
  }
  const uint32_t CentralAt = static_cast<uint32_t>(Out.size());
  Out += Central;
  Put32(Out, 0x06054b50);
  Put16(Out, 0);
  Put16(Out, 0);
  Put16(Out, static_cast<uint32_t>(Items.size()));
  Put16(Out, static_cast<uint32_t>(Items.size()));
  Put32(Out, static_cast<uint32_t>(Central.size()));
  Put32(Out, CentralAt);
  Put16(Out, 0);
  return Out;
}

}  // namespace vellumo::testzip
