// A minimal Word 97-2003 file for the reader's tests: the information block, the text at
// 1024 in one piece (one byte a character when Compressed), and a table stream holding the
// piece table at 0.
#pragma once

#include <string>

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
};

}  // namespace vellumo::testdoc
