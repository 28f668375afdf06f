// A minimal Word 97-2003 file for the reader's tests: the information block, the text at
// 1024 in one piece (one byte a character when Compressed), and a table stream holding the
// piece table at 0; and the OfficeArt records that drawings and pictures are made of.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "convert/readers/doc_compound_writer.h"

namespace vellumo::testdoc {

struct TMiniDoc {
  std::string Word, Table;
  std::string Text;
  bool Compressed = true;
  uint16_t Flags = 0x0200;
  void Build() {
    using testcf::Put16;
    using testcf::Put32;
    Word.assign(1024, '\0');
    Put16(Word, 0, 0xA5EC);
    Put16(Word, 2, 0x00C1);
    Put16(Word, 10, Flags);
    const uint32_t Chars = uint32_t(Compressed ? Text.size() : Text.size() / 2);
    Put32(Word, 24, 1024);
    Put32(Word, 28, 1024 + uint32_t(Text.size()));
    Put32(Word, 76, Chars);
    Word += Text;
    Table.assign(21, '\0');
    Table[0] = 2;
    Put32(Table, 1, 16);
    Put32(Table, 5, 0);
    Put32(Table, 9, Chars);
    Put32(Table, 15, Compressed ? (1024 * 2) | 0x40000000 : 1024);
    Put32(Word, 418, 0);
    Put32(Word, 422, uint32_t(Table.size()));
  }
  std::string File(const std::u16string& TableName = u"1Table") const {
    return testcf::BuildCompound(9, {{u"WordDocument", Word}, {TableName, Table}}).Bytes;
  }
  // Adds Page, a formatted page of character (Chars) or paragraph properties for the whole
  // text, as page 3 of the file, and the one-entry bin table that names it. Call after Build.
  void AddPage3(const std::string& Page, bool Chars) {
    using testcf::Put32;
    Word.resize(1536, '\0');
    Word += Page;
    std::string Bin(2 * 4 + 4, '\0');
    Put32(Bin, 0, 1024);
    Put32(Bin, 4, 1024 + uint32_t(Text.size()));
    Put32(Bin, 8, 3);
    Put32(Word, Chars ? 250 : 258, uint32_t(Table.size()));
    Put32(Word, Chars ? 254 : 262, uint32_t(Bin.size()));
    Table += Bin;
  }
  // Adds the paragraphs' properties as formatted pages from page 3 on, ten paragraphs a
  // page, and the bin table that names them: Paras holds each paragraph's length in
  // characters and its modifiers (after style 0), in text order, covering the whole text.
  // Paragraphs of the same modifiers on one page share their entry. Call after Build; the
  // text must end before page 3.
  void AddParagraphPages(const std::vector<std::pair<size_t, std::string>>& Paras) {
    using testcf::Put32;
    if (1024 + Text.size() > 1536) throw std::runtime_error("the text reaches page 3");
    Word.resize(1536, '\0');
    constexpr size_t Per = 10;
    const size_t Pages = (Paras.size() + Per - 1) / Per;
    std::string Bin(4 * (Pages + 1) + 4 * Pages, '\0');
    uint32_t At = 1024;
    for (size_t P = 0; P < Pages; ++P) {
      const size_t First = P * Per, N = std::min(Per, Paras.size() - First);
      std::string Page(512, '\0');
      Put32(Bin, 4 * P, At);
      size_t Pos = (4 * (N + 1) + 13 * N + 1) & ~size_t(1);
      std::map<std::string, size_t> Placed;
      for (size_t J = 0; J < N; ++J) {
        Put32(Page, 4 * J, At);
        At += uint32_t(Paras[First + J].first);
        const std::string& G = Paras[First + J].second;
        auto [It, New] = Placed.emplace(G, Pos);
        if (New) {
          std::string Papx(1, '\0');
          Papx += char((G.size() + 2 + 1) / 2);
          Papx += std::string(2, '\0') + G;
          if (Pos + Papx.size() > 511) throw std::runtime_error("a formatted page overflows");
          Page.replace(Pos, Papx.size(), Papx);
          Pos = (Pos + Papx.size() + 1) & ~size_t(1);
        }
        Page[4 * (N + 1) + 13 * J] = char(It->second / 2);
      }
      Put32(Page, 4 * N, At);
      Page[511] = char(N);
      Word += Page;
      Put32(Bin, 4 * (Pages + 1) + 4 * P, uint32_t(3 + P));
    }
    Put32(Bin, 4 * Pages, At);
    Put32(Word, 258, uint32_t(Table.size()));
    Put32(Word, 262, uint32_t(Bin.size()));
    Table += Bin;
  }
  // The file with a "Data" stream that holds Record at offset 16, where runs name it.
  std::string FileWithDataRecord(const std::string& Record) const {
    return testcf::BuildCompound(9, {{u"WordDocument", Word},
                                     {u"1Table", Table},
                                     {u"Data", std::string(16, '\0') + Record}})
        .Bytes;
  }
};

// Little-endian values appended to S.
inline void Append16(std::string& S, uint32_t V) {
  S += char(V & 0xFF);
  S += char((V >> 8) & 0xFF);
}
inline void Append32(std::string& S, uint32_t V) {
  Append16(S, V & 0xFFFF);
  Append16(S, V >> 16);
}

// An OfficeArt record: its version (Ver, the low four bits of the first word) and instance,
// its type, the body's length (Len in its place when given), then the body.
inline std::string OfficeArtRecord(uint16_t Type, uint32_t Instance, const std::string& Body,
                                   uint16_t Ver, int64_t Len = -1) {
  std::string S;
  Append16(S, Instance << 4 | Ver);
  Append16(S, Type);
  Append32(S, uint32_t(Len < 0 ? Body.size() : uint64_t(Len)));
  return S + Body;
}

// In deflated with a zlib header, as Word stores a compressed metafile.
inline std::string Deflated(const std::string& In) {
  uLongf N = compressBound(uLong(In.size()));
  std::string Out(N, '\0');
  compress(reinterpret_cast<Bytef*>(Out.data()), &N, reinterpret_cast<const Bytef*>(In.data()),
           uLong(In.size()));
  Out.resize(N);
  return Out;
}

}  // namespace vellumo::testdoc
