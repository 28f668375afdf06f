// Helpers shared by the filter tests: byte helpers, reference encoders used to
// make test data, and qpdf as the decoding oracle.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace filtertest {

namespace testsupport = vellumo::testsupport;

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& S) { return Bytes(S.begin(), S.end()); }

// The bytes as ASCIIHex filter data: upper-case digit pairs and the closing ">".
inline std::string HexText(const Bytes& In) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string Out;
  for (uint8_t C : In) {
    Out.push_back(kDigits[C >> 4]);
    Out.push_back(kDigits[C & 15]);
  }
  return Out + ">";
}

inline Bytes RandomBytes(size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  Bytes b(N);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

// Text-like data with plenty of repeats, as content streams have.
inline Bytes TextLike(size_t N, uint32_t Seed) {
  static const char* words[] = {"BT ",  "/F1 ",      "12 ",    "Tf ", "(Hello) ", "Tj ",
                                "ET\n", "0 0 1 rg ", "re f\n", "q ",  "Q\n"};
  std::mt19937 rng(Seed);
  Bytes b;
  b.reserve(N + 16);
  while (b.size() < N) {
    const char* w = words[rng() % 11];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
  }
  b.resize(N);
  return b;
}

// zlib's deflate with the given level and strategy (Z_FIXED gives fixed codes).
inline Bytes ZlibCompress(const Bytes& In, int Level, int Strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  deflateInit2(&z, Level, Z_DEFLATED, 15, 8, Strategy);
  Bytes out(deflateBound(&z, In.size()) + 16);
  z.next_in = const_cast<uint8_t*>(In.data());
  z.avail_in = static_cast<uInt>(In.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// What zlib's own inflate gets out of In before it stops (end, error or cut-off data).
inline Bytes ZlibInflatePartial(const Bytes& In) {
  z_stream z{};
  inflateInit(&z);
  Bytes out;
  uint8_t buf[65536];
  z.next_in = const_cast<uint8_t*>(In.data());
  z.avail_in = static_cast<uInt>(In.size());
  for (;;) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    int rc = inflate(&z, Z_SYNC_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    if (rc != Z_OK) break;
    if (z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  return out;
}

// A plain LZW encoder (most significant bit first, clear code first, end code
// last). With ClearWhenFull the table is cleared when it fills; without, codes
// go on at 12 bits against the full table.
inline Bytes LZWEncode(const Bytes& In, int EarlyChange, bool ClearWhenFull = true) {
  Bytes out;
  uint32_t acc = 0;
  int nacc = 0;
  int width = 9;
  auto put = [&](int code) {
    acc = (acc << width) | static_cast<uint32_t>(code);
    nacc += width;
    while (nacc >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (nacc - 8)));
      nacc -= 8;
    }
    acc &= (1u << nacc) - 1;
  };
  std::vector<std::vector<int>> child;  // per code, next code for each byte (-1 none)
  auto reset = [&]() {
    child.assign(4096, std::vector<int>());
    width = 9;
  };
  reset();
  int next = 258;
  put(256);
  // Width of the code emitted while the table's next free code is n (the decoder
  // runs one entry behind the encoder).
  auto widthFor = [&](int n) {
    int r = n - 1 + EarlyChange;
    return r >= 2048 ? 12 : r >= 1024 ? 11 : r >= 512 ? 10 : 9;
  };
  size_t i = 0;
  if (In.empty()) {
    put(257);
    if (nacc) out.push_back(static_cast<uint8_t>(acc << (8 - nacc)));
    return out;
  }
  int cur = In[i++];
  while (i < In.size()) {
    uint8_t c = In[i];
    auto& ch = child[cur];
    if (ch.empty()) ch.assign(256, -1);
    if (ch[c] >= 0) {
      cur = ch[c];
      ++i;
      continue;
    }
    put(cur);
    if (next < 4096) {
      ch[c] = next++;
      width = std::min(12, widthFor(next));
      if (next == 4096 && ClearWhenFull) {
        put(256);
        reset();
        next = 258;
      }
    }
    cur = c;
    ++i;
  }
  put(cur);
  // The decoder adds an entry for this code too; its width may step up before the end code.
  if (next < 4096) width = std::min(12, widthFor(next + 1));
  put(257);
  if (nacc) out.push_back(static_cast<uint8_t>(acc << (8 - nacc)));
  return out;
}

// Writes a one-stream PDF (object 1 is the stream with the given dictionary
// entries) and returns what qpdf decodes from it.
inline Bytes QpdfDecode(const std::string& DictEntries, const Bytes& Raw, const std::string& Path) {
  std::string head = "%PDF-1.5\n";
  std::string obj1 =
      "1 0 obj\n<< " + DictEntries + " /Length " + std::to_string(Raw.size()) + " >>\nstream\n";
  std::string pdf = head;
  size_t off1 = pdf.size();
  pdf += obj1;
  pdf.append(Raw.begin(), Raw.end());
  pdf += "\nendstream\nendobj\n";
  size_t off2 = pdf.size();
  pdf += "2 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n";
  size_t off3 = pdf.size();
  pdf += "3 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  size_t xref = pdf.size();
  char row[32];
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t off : {off1, off2, off3}) {
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", off);
    pdf += row;
  }
  pdf += "trailer\n<< /Size 4 /Root 2 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  testsupport::WriteFileBytes(Path, Bytes(pdf.begin(), pdf.end()));
  std::string out =
      testsupport::Capture(testsupport::Tool("qpdf") + " --show-object=1 --filtered-stream-data " +
                           testsupport::Quote(Path));
  return Bytes(out.begin(), out.end());
}

}  // namespace filtertest
