// The Word 97-2003 reader's streams, information block, property modifiers, text and
// properties: hand-built files for the rules and the damage, and LibreOffice's .doc files
// beside olefile, antiword, catdoc and exiftool.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "convert/readers/doc/kvDOCHelper.h"
#include "convert/readers/doc/kvDOCParser.h"
#include "convert/readers/doc/kvDOCProperties.h"
#include "convert/readers/doc/kvDOCStories.h"
#include "convert/readers/doc/kvDOCStyles.h"
#include "convert/readers/doc_parsed.h"
#include "convert/readers/doc_compound_writer.h"
#include "convert/readers/doc_fixtures.h"
#include "convert/readers/doc_mini_file.h"
#include "convert/readers/resource_bounds.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using testcf::BuildCompound;
using testcf::Put16;
using testcf::Put32;
using namespace testsupport;

// Each branch writes one code point in the shortest UTF-8 form that holds it. Expected strings in
// the tests are UTF-8 literals, so story text and properties pass through here before they are
// compared.
std::string Utf8(const std::u16string& S) {
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    uint32_t C = S[I];
    // A high surrogate takes the next unit with it: D83D DE00 gives 10000 + (3D << 10) + 200 =
    // 1F600, four bytes. The size test keeps a high surrogate at the very end from reading past
    // the string; it falls through to the three-byte form.
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < S.size())
      C = 0x10000 + ((C - 0xD800) << 10) + (S[++I] - 0xDC00);
    if (C < 0x80) {
      R += char(C);
    } else if (C < 0x800) {
      // The shift binds tighter than the or, so U+00E9 gives C0 | 3 = C3 and then 80 | 29 = A9.
      R += char(0xC0 | C >> 6);
      R += char(0x80 | (C & 63));
    } else if (C < 0x10000) {
      R += char(0xE0 | C >> 12);
      R += char(0x80 | ((C >> 6) & 63));
      R += char(0x80 | (C & 63));
    } else {
      R += char(0xF0 | C >> 18);
      R += char(0x80 | ((C >> 12) & 63));
      R += char(0x80 | ((C >> 6) & 63));
      R += char(0x80 | (C & 63));
    }
  }
  return R;
}

// Words separated by white space, with the table rules of antiword's output left out.
std::vector<std::string> Words(std::string S) {
  // Both sides of a comparison go through here, so a bar in the document's own text vanishes from
  // both, and differences in wrapping or padding do not count either.
  std::replace(S.begin(), S.end(), '|', ' ');
  std::istringstream In(S);
  std::vector<std::string> W;
  for (std::string T; In >> T;) W.push_back(T);
  return W;
}

std::string ReadFile(const std::string& Path) {
  // Binary mode keeps the bytes as they are on disk. A path that cannot be opened gives an empty
  // string, not an error, so the failure shows up later in the caller.
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

using testdoc::TMiniDoc;

TEST(DocReader, BinaryReaderChecksEveryRead) {
  // The length is given because the data holds zero bytes. The literal is split after \xFF because
  // the D that follows is a hexadecimal digit and would be read as part of the escape.
  const std::string B(
      "\x34\x12\xFF\xFF"
      "D\0a\0t\0a\0",
      12);
  TkvBinaryReader R(B, "S");
  EXPECT_EQ(R.GetDecimalValue(2), 0x1234u);
  EXPECT_EQ(R.GetDecimalValue(2), 65535u);
  EXPECT_EQ(R.GetStringValue(8), u"Data");
  // The origin comes first and the distance second: 0 counts from the start, 1 from the current
  // place, 2 from the end. Here that is the end itself, 12, which is a valid place to stand.
  R.Seek(2, 0);
  EXPECT_EQ(R.GetOffset(), 12);
  R.Seek(0, 2);
  // The three bytes FF FF 44 come back as one character each, where the eight bytes read above
  // came back as four two-byte characters.
  EXPECT_EQ(R.GetStringValue(3), std::u16string(u"\u00FF\u00FFD"));
  // Written out instead of EXPECT_THROW so that the message can be compared. It must name the
  // stream, the offset where the read began (10, not 12 or 14), the size asked for and the
  // stream's length.
  try {
    R.Seek(0, 10);
    R.GetDecimalValue(4);
    FAIL() << "read past the end";
  } catch (const EDOCReaderError& E) {
    EXPECT_STREQ(E.what(),
                 "Word document: stream \"S\" at offset 10: reading 4 bytes passes the end of the "
                 "stream (12 bytes)");
  }
  EXPECT_THROW(R.Seek(0, 13), EDOCReaderError);
  // This relies on the failed read and the failed seek having left the position at 10: 10 - 11 is
  // -1, before the start. The last check relies on it too, since the two bytes at 10 are "a" and
  // zero.
  EXPECT_THROW(R.Seek(1, -11), EDOCReaderError);
  EXPECT_THROW(R.CopyBytes(3), EDOCReaderError);
  EXPECT_EQ(R.CopyBytes(2), std::string_view("a\0", 2));
}

// Each modifier is a little-endian 16-bit code followed by its operand. GetPRLs has to find the
// operand's size from the code alone, or from a stored length, because one wrong size would
// misplace all the modifiers after it.
TEST(DocReader, PropertyModifiersSplitByOperandSize) {
  struct TCase {
    const char* Label;
    std::string Grpprl;
    // The code packs three numbers: bits 0-8 are ispmd, 10-12 sgc and 13-15 spra. 0x4A43 gives
    // 0x43 = 67, 2 and 2. The offset is that of the operand, so it lies past the code and past any
    // length field.
    std::vector<std::tuple<int, int, int, int, int>> Want;  // ispmd, sgc, spra, size, offset
  };
  // In the table definition the stored length is one more than the operand: 0x2C = 44 stands for
  // 43 bytes. They start at 4, so the next code is at 47 and its operand at 49. A stored 0 would
  // mean -1 bytes and yields no modifier. A modifier whose operand does not fit is dropped, while
  // those before it are kept.
  const TCase Cases[] = {
      {"bold, one byte", std::string("\x35\x08\x01", 3), {{53, 2, 0, 1, 2}}},
      {"spra 2, 4, 5, 3, 7",
       std::string("\x43\x4A\x18\x00"
                   "\x0F\x84\x80\xFD"
                   "\x13\xA4\x01\x00"
                   "\x03\x6A\x01\x02\x03\x04"
                   "\x70\xE8\x01\x02\x03",
                   23),
       {{67, 2, 2, 2, 2},
        {15, 1, 4, 2, 6},
        {19, 1, 5, 2, 10},
        {3, 2, 3, 4, 14},
        {112, 2, 7, 3, 20}}},
      {"table definition, two-byte length",
       std::string("\x08\xD6\x2C\x00", 4) + std::string(43, '\x01') +
           std::string("\x35\x08\x01", 3),
       {{8, 5, 6, 43, 4}, {53, 2, 0, 1, 49}}},
      {"variable operand of length 0",
       std::string("\x4E\xC6\x00\x35\x08\x00", 6),
       {{78, 1, 6, 0, 3}, {53, 2, 0, 1, 5}}},
      {"operand past the list ends it",
       std::string("\x35\x08\x01\x03\x6A\x01", 6),
       {{53, 2, 0, 1, 2}}},
      {"variable length past the list", std::string("\x4E\xC6\x09\x01\x02", 5), {}},
      {"table definition length 0", std::string("\x08\xD6\x00\x00", 4), {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TkvBinaryReader R(C.Grpprl, "grpprl");
    const std::vector<TkvPRL> L = GetPRLs(R, int64_t(C.Grpprl.size()));
    // Must be an assertion that stops the test, since the loop indexes C.Want by the positions of
    // L.
    ASSERT_EQ(L.size(), C.Want.size());
    for (size_t I = 0; I < L.size(); ++I) {
      const auto [Ispmd, Sgc, Spra, Size, Offset] = C.Want[I];
      EXPECT_EQ(L[I].Ispmd, Ispmd);
      EXPECT_EQ(L[I].Sgc, Sgc);
      EXPECT_EQ(L[I].Spra, Spra);
      EXPECT_EQ(L[I].OperandSize, Size);
      EXPECT_EQ(L[I].Offset, Offset);
    }
  }
  // A list longer than its stream stops at the stream's end.
  const std::string Cut("\x35\x08\x01\x35\x08", 5);
  // The caller's length of 100 is only an upper limit. The second code is complete, but its one
  // operand byte is missing, so a single modifier remains.
  TkvBinaryReader R(Cut, "cut");
  EXPECT_EQ(GetPRLs(R, 100).size(), 1u);
  EXPECT_EQ(IcoToRgb(6).Red, 255);
  EXPECT_EQ(IcoToRgb(6).Green, 0);
  EXPECT_EQ(IcoToRgb(25).Blue, 192);
}

TEST(DocReader, WrongFilesAreRejectedClearly) {
  // Each case makes a whole file and names a part of the message it must cause. Cases built on
  // TMiniDoc set the text before Build, then overwrite bytes of the built Word or Table stream,
  // and File packs the result.
  struct TCase {
    const char* Label;
    // A plain function pointer, so the lambdas below cannot capture anything and each case builds
    // its file from nothing.
    std::string (*Make)();
    const char* Message;
  };
  const TCase Cases[] = {
      {"not a compound file", [] { return std::string(600, 'x'); }, "not a compound file"},
      {"no WordDocument stream",
       [] {
         return BuildCompound(9, {{u"Book", "abc"}}).Bytes;
       },
       "no \"WordDocument\" stream"},
      {"wrong identification",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         D.Build();
         Put16(D.Word, 0, 0x1234);
         return D.File();
       },
       "is 0x1234, not that of a Word file"},
      {"older than Word 6",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         D.Build();
         Put16(D.Word, 2, 0x30);
         return D.File();
       },
       "version 48 at offset 2"},
      // Other Word versions and protected files are named in words a user can act on.
      {"Word 6.0 (version 101)",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         D.Build();
         Put16(D.Word, 2, 0x65);
         return D.File();
       },
       "Word 6.0/95 documents are not supported"},
      {"Word 95 (its own identification word)",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         D.Build();
         Put16(D.Word, 0, 0xA5DC);
         Put16(D.Word, 2, 0x68);
         return D.File();
       },
       "Word 6.0/95 documents are not supported"},
      {"Word 95 of the East Asian editions (0xA699)",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         D.Build();
         Put16(D.Word, 0, 0xA699);
         Put16(D.Word, 2, 0x68);
         return D.File();
       },
       "Word 6.0/95 documents are not supported"},
      {"Word 6.0 of the East Asian editions (0xA697)",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         D.Build();
         Put16(D.Word, 0, 0xA697);
         Put16(D.Word, 2, 0x65);
         return D.File();
       },
       "Word 6.0/95 documents are not supported"},
      {"Word 2.0",
       [] {
         // These bytes are not wrapped in a compound file, so the format must be recognised from
         // its first word before the general "not a compound file" error is raised.
         std::string S(1200, '\0');
         Put16(S, 0, 0xA5DB);
         Put16(S, 2, 0x2D);
         return S;
       },
       "Word 2.0 documents are not supported"},
      {"Word 2003 XML",
       [] {
         // The same holds for XML, which here also starts with a UTF-8 byte order mark that has to
         // be stepped over before the markup can be recognised.
         return std::string(
             "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<?mso-application progid=\"Word.Document\"?>\n"
             "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\">"
             "<w:body><w:p><w:r><w:t>x</w:t></w:r></w:p></w:body></w:wordDocument>");
       },
       "Word 2003 XML documents are not supported"},
      {"password-protected",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         // 0x0200 selects the stream "1Table" and 0x0100 marks the document as encrypted; 0x0300
         // sets both, so encryption is the only reason to refuse the file.
         D.Flags = 0x0300;
         D.Build();
         return D.File();
       },
       "Password-protected Word documents are not supported"},
      {"table stream by the flag",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         D.Build();
         // The information block still points to "1Table", but the stream is stored under the
         // other name. The reader must report this and not fall back to whichever table stream
         // exists.
         return D.File(u"0Table");
       },
       "the table stream \"1Table\" is missing"},
      {"information block cut short",
       [] {
         return BuildCompound(9, {{u"WordDocument", "\xEC\xA5\xC1\x00"}, {u"1Table", "x"}}).Bytes;
       },
       "too few for its information block"},
      {"piece table beyond its stream",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         D.Build();
         // Offset 422 of the information block holds the piece table's length in bytes. 500 is far
         // more than the small table stream has.
         Put32(D.Word, 422, 500);
         return D.File();
       },
       "the piece table (500 bytes at 0) does not lie in the stream"},
      {"piece beyond the text",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         D.Build();
         // Offset 9 is where the only piece ends and offset 76 is the length of the main text.
         // Both go to 4000, so they still agree with each other and the error must come from the
         // piece's bytes reaching past the stream.
         Put32(D.Table, 9, 4000);
         Put32(D.Word, 76, 4000);
         return D.File();
       },
       "lies outside \"WordDocument\""},
      {"descending character positions",
       [] {
         TMiniDoc D;
         D.Text = "abc";
         D.Build();
         // A marker byte 2 and the length 0x1C = 28 open the table: three 4-byte positions and two
         // 8-byte piece descriptors, 12 + 16 = 28. The positions are set to 0, 3, 1, so the second
         // piece would end before it starts.
         D.Table = std::string("\x02\x1C\x00\x00\x00", 5) + std::string(28, '\0');
         Put32(D.Table, 5, 0);
         Put32(D.Table, 9, 3);
         Put32(D.Table, 13, 1);
         Put32(D.Word, 422, uint32_t(D.Table.size()));
         return D.File();
       },
       "descend at piece 2"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    // Stays empty when nothing is thrown, and then the search below fails, so a file accepted by
    // mistake fails the test.
    std::string Message;
    // Within the hostile bounds of time and peak memory (10 s, 1 GiB more than before).
    testdoc::WithinHostileBounds(C.Label, [&] {
      try {
        // Opening the file and reading its stories share one try block, because some cases fail in
        // the compound file and others only when the information block or the pieces are read.
        TkvOLESSRoot Root;
        Root.CreateDocumentpart(C.Make());
        TkvDOCStories Stories(Root);
      } catch (const Exception& E) {
        Message = E.what();
      }
    });
    EXPECT_NE(Message.find(C.Message), std::string::npos) << Message;
  }
}

// A carriage return and the cell mark 7 each end a paragraph, and text after the last mark forms
// one more. That makes "One\rTwo" two paragraphs and the three cell marks three.
TEST(DocReader, CompressedTextIsWindows1252AndParagraphsStayWhole) {
  struct TCase {
    const char* Label;
    std::string Text;
    bool Compressed;
    std::u16string Want;
    size_t Paragraphs;
  };
  const TCase Cases[] = {
      {"quotes and euro", "\x93Hi\x94 \x80\r", true, u"\u201CHi\u201D \u20AC\r", 1},
      {"last paragraph without a mark", "One\rTwo", true, u"One\rTwo", 2},
      {"cells end paragraphs",
       "a\x07"
       "b\x07\x07",
       true, u"a\u0007b\u0007\u0007", 3},
      {"two bytes a character", std::string("\xB1\x03\x3F\x04\r\0", 6), false, u"\u03B1\u043F\r",
       1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TMiniDoc D;
    D.Text = C.Text;
    D.Compressed = C.Compressed;
    D.Build();
    TkvOLESSRoot Root;
    Root.CreateDocumentpart(D.File());
    TkvDOCStories S(Root);
    EXPECT_EQ(S.DocumentContent.at("MainDocument"), C.Want);
    EXPECT_EQ(S.ParagraphInDocSections.at("MainDocument").size(), C.Paragraphs);
    // Ends are counted in characters, not bytes: the two-byte case has six bytes of text and must
    // end at 3.
    EXPECT_EQ(S.ParagraphInDocSections.at("MainDocument").back().End, int64_t(C.Want.size()));
  }
}

// Section properties from a section descriptor's modifiers.
TEST(DocReader, SectionPageSetUp) {
  struct TCase {
    const char* Label;
    // The raw modifier list of one section; the loop below puts the length in front of it.
    std::string Sepx;
    std::function<void(const TkvSection&)> Check;
  };
  // Lengths in the file are twentieths of a point and come out as pixels at 96 to the inch, a
  // division by 15: 0x2FD0 = 12240 gives 816. The margin 0xFA60 is -1440, and its size, 96, is
  // what counts. A cut-off width operand leaves the default of 816 in place, and a column width
  // ahead of the count must do no harm.
  const TCase Cases[] = {
      {"Letter page", std::string("\x1F\xB0\xD0\x2F\x20\xB0\xE0\x3D", 8),
       [](const TkvSection& S) {
         EXPECT_EQ(S.PageWidth, 816);
         EXPECT_EQ(S.PageHeight, 1056);
       }},
      {"continuous and next page", std::string("\x09\x30\x00", 3),
       [](const TkvSection& S) { EXPECT_EQ(S.SectionType, stContinuous); }},
      {"next page", std::string("\x09\x30\x02", 3),
       [](const TkvSection& S) { EXPECT_EQ(S.SectionType, stNextPage); }},
      {"two columns",
       std::string(
           "\x1F\xB0\xD0\x2F\x21\xB0\xA0\x05\x22\xB0\xA0\x05\x0B\x50\x01\x00\x0C\x90\xD0\x02", 20),
       [](const TkvSection& S) {
         // The stored count is one less than the number of columns. The width is shared out after
         // margins and gap: 816 - 96 - 96 - 48 = 576, half of which is 288. An assertion in a
         // lambda leaves only the lambda, which is enough to protect the indexing after it.
         ASSERT_EQ(S.ColumnsCount, 2);
         EXPECT_EQ(S.Columns[0]->Width, 288);
         EXPECT_EQ(S.Columns[1]->space, 48);
       }},
      {"negative top margin", std::string("\x23\x90\x60\xFA", 4),
       [](const TkvSection& S) { EXPECT_EQ(S.PageMargin->Top, 96); }},
      {"title page follows its operand", std::string("\x0A\x30\x00", 3),
       [](const TkvSection& S) { EXPECT_FALSE(S.IsTitlePage); }},
      {"landscape", std::string("\x1D\x30\x02", 3),
       [](const TkvSection& S) { EXPECT_EQ(S.Orientation, oLandscape); }},
      {"column width before the count", std::string("\x03\xF2\x00\x10\x0E\x0B\x50\x00\x00", 9),
       [](const TkvSection& S) { EXPECT_EQ(S.ColumnsCount, 1); }},
      {"operand past its list", std::string("\x1F\xB0\xD0", 3),
       [](const TkvSection& S) { EXPECT_EQ(S.PageWidth, 816); }},
      // Page borders: 2.25 points (18 eighths) in red, 14 points from the text, with a
      // shadow; the four-byte form names the colour by index, the eight-byte one by value.
      {"page border, four-byte form", std::string("\x2B\x70\x12\x01\x06\x2E", 6),
       [](const TkvSection& S) {
         // The last operand byte, 0x2E, holds two things: 0x20 is the shadow and the low five bits
         // are the distance, 14. The width of 2.25 points is kept as 2.
         ASSERT_TRUE(S.PageBorder && S.PageBorder->Top);
         EXPECT_FALSE(S.PageBorder->Left || S.PageBorder->Bottom || S.PageBorder->Right);
         const TkvBorder& B = *S.PageBorder->Top;
         EXPECT_EQ(B.BorderWidth, 2);
         EXPECT_EQ(B.Color.Red, 255);
         EXPECT_EQ(B.Color.Green, 0);
         EXPECT_EQ(B.space, 14);
         EXPECT_TRUE(B.Shadow);
         EXPECT_EQ(B.PenStyle, dsSolid);
         EXPECT_EQ(S.PageBorder->PageBorderOffsetFrom, pbofText);
       }},
      {"page border, eight-byte form on every side",
       std::string("\x34\xD2\x08\xC0\x10\x20\x00\x10\x07\x0E\x00"
                   "\x35\xD2\x08\xC0\x10\x20\x00\x10\x07\x0E\x00"
                   "\x36\xD2\x08\xC0\x10\x20\x00\x10\x07\x0E\x00"
                   "\x37\xD2\x08\xC0\x10\x20\x00\x10\x07\x0E\x00",
                   44),
       [](const TkvSection& S) {
         ASSERT_TRUE(S.PageBorder);
         for (const auto* B : {S.PageBorder->Top.get(), S.PageBorder->Left.get(),
                               S.PageBorder->Bottom.get(), S.PageBorder->Right.get()}) {
           // Each side has its own 11-byte modifier: code, length 8, three colour bytes and a
           // filler, then width 0x10 = 16 eighths (2 points), line kind 7 for dashes, distance 14
           // and a last byte.
           ASSERT_TRUE(B);
           EXPECT_EQ(B->Color.Red, 0xC0);
           EXPECT_EQ(B->Color.Blue, 0x20);
           EXPECT_EQ(B->BorderWidth, 2);
           EXPECT_EQ(B->PenStyle, dsDash);
           EXPECT_EQ(B->space, 14);
         }
       }},
      {"page border kind none takes the side away",
       std::string("\x2D\x70\x12\x01\x06\x0E\x36\xD2\x08\x00\x00\x00\x00\x08\x00\x00\x00",
                   17),
       [](const TkvSection& S) {
         // The first modifier sets the bottom border and the second, with kind 0, must remove it
         // again. The border record itself stays, with that side empty.
         ASSERT_TRUE(S.PageBorder);
         EXPECT_FALSE(S.PageBorder->Bottom);
       }},
      {"page border on the first page, from the page's edge",
       std::string("\x2F\x52\x21\x00\x2E\x70\x08\x01\x01\x18", 10),
       [](const TkvSection& S) {
         // The operand 0x21 splits into fields: the low three bits are 1, first page only, and
         // bits 5-7 are 1, measured from the page's edge. Width 8 eighths is 1 point and 0x18 is
         // 24.
         ASSERT_TRUE(S.PageBorder && S.PageBorder->Right);
         EXPECT_EQ(S.PageBorder->PageBorderDisplay, pbdFirstPage);
         EXPECT_EQ(S.PageBorder->PageBorderOffsetFrom, pbofPage);
         EXPECT_EQ(S.PageBorder->Right->BorderWidth, 1);
         EXPECT_EQ(S.PageBorder->Right->space, 24);
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TMiniDoc D;
    D.Text = "Text\r";
    D.Build();
    // Both offsets are taken before anything is appended, so they point to the start of the new
    // data. The modifier list goes to the end of the Word stream behind a two-byte length, whose
    // low byte is enough for these short lists.
    const uint32_t FcSepx = uint32_t(D.Word.size());
    D.Word += std::string(1, char(C.Sepx.size())) + std::string(1, '\0') + C.Sepx;
    const uint32_t FcSed = uint32_t(D.Table.size());
    // One section takes 20 bytes: two 4-byte character positions, 0 and 5 (the length of
    // "Text\r"), and a 12-byte descriptor. The place of the modifier list is 2 bytes into the
    // descriptor, at 8 + 2 = 10.
    std::string Sed(20, '\0');
    Put32(Sed, 4, 5);
    Put32(Sed, 10, FcSepx);
    D.Table += Sed;
    // Offsets 202 and 206 of the information block hold the section table's position and length.
    // Without them the reader would not find the descriptor added above.
    Put32(D.Word, 202, FcSed);
    Put32(D.Word, 206, 20);
    TkvOLESSRoot Root;
    Root.CreateDocumentpart(D.File());
    TkvDocumentMediator M(nullptr);
    TkvDOCParser P(Root, &M);
    auto* Main = static_cast<TkvDOCMainDocumentParser*>(P.GetDocumentParser());
    // Sections are asked for only after Initialize.
    Main->Initialize();
    const auto Sections = Main->Sections();
    ASSERT_EQ(Sections->size(), 1u);
    C.Check(*Sections->front());
  }
}

TEST(DocReader, VisibleTextLeavesFieldCodesOut) {
  // Character 0x13 opens a field, 0x14 divides its code from its result and 0x15 closes it; only
  // the result is shown, and the paragraph mark becomes a newline. The literal is split because
  // the 3 after \x14 would otherwise join the escape.
  EXPECT_EQ(VisibleStoryText(u"Page \x13 PAGE \x14"
                             u"3\x15\r"),
            u"Page 3\n");
  // The inner field has a result, "1", but it lies in the outer field's code and so must stay
  // hidden.
  EXPECT_EQ(VisibleStoryText(u"\x13 IF \x13 PAGE \x14"
                             u"1\x15 \x14yes\x15."),
            u"yes.");
  // Nested deeper than the cap: the text still ends.
  std::u16string Deep(10000, u'\x13');
  // None of the 10000 fields is closed or divided, so the x still belongs to a field code and
  // nothing is visible.
  Deep += u"x";
  EXPECT_EQ(VisibleStoryText(Deep), u"");
}

// ------------------------------------------------------------ LibreOffice's files

class DocFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests can look up fixtures without
    // checking for them again.
    if (testdoc::DocFixtures().empty()) GTEST_SKIP() << "LibreOffice is not installed";
  }
};

TEST_F(DocFixtureTest, StreamsEqualOlefile) {
  if (!HaveTool("/usr/bin/python3") || !RunQuiet("/usr/bin/python3 -c 'import olefile'"))
    GTEST_SKIP() << "python3-olefile is not installed";
  for (const auto& [Name, Path] : testdoc::DocFixtures()) {
    SCOPED_TRACE(Name);
    const std::string Script = ProcessTempPath("streams.py");
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python starts. Control characters in stream names are printed as
    // \x05 and the like, the form CompoundNameUtf8 must give as well.
    std::ofstream(Script)
        << "import olefile, sys\n"
           "o = olefile.OleFileIO(sys.argv[1])\n"
           "for e in o.listdir(streams=True, storages=False):\n"
           "    n = '/'.join(e)\n"
           "    print(''.join('\\\\x%02X' % ord(c) if ord(c) < 32 else c for c in n), "
           "o.get_size(n))\n";
    const std::string Theirs = Capture("/usr/bin/python3 " + Quote(Script) + " " + Quote(Path));
    const TCompoundFile F(ReadFile(Path));
    std::set<std::string> Ours, Want;
    // Type 2 is a stream. Storages and the root are passed over, as the script asks olefile for
    // streams only.
    for (const TCompoundEntry& E : F.Entries())
      if (E.Type == 2) {
        Ours.insert(CompoundNameUtf8(E.Path) + " " + std::to_string(E.Size));
        // The size in the directory entry must equal the number of bytes found by following the
        // stream's sectors.
        EXPECT_EQ(F.ReadStream(F.Find(E.Path)).size(), E.Size);
      }
    std::istringstream In(Theirs);
    for (std::string L; std::getline(In, L);)
      if (!L.empty()) Want.insert(L);
    // Shows that the script printed something, so that two empty sets cannot count as agreement.
    EXPECT_FALSE(Want.empty());
    EXPECT_EQ(Ours, Want);
  }
}

TEST_F(DocFixtureTest, TextEqualsAntiwordAndCatdoc) {
  for (const auto& [Name, Path] : testdoc::DocFixtures()) {
    SCOPED_TRACE(Name);
    TkvOLESSRoot Root;
    Root.CreateDocumentpart(ReadFile(Path));
    TkvDOCStories S(Root);
    EXPECT_TRUE(S.Warnings.empty());
    const std::string Main = Utf8(VisibleStoryText(S.DocumentContent.at("MainDocument")));
    EXPECT_NE(Main.find("“typographic quotes”"), std::string::npos);
    EXPECT_NE(Main.find("привет"), std::string::npos);
    EXPECT_NE(Main.find("漢字かな"), std::string::npos);
    EXPECT_NE(Main.find("Before\tafter"), std::string::npos);
    if (HaveTool("antiword")) {
      EXPECT_EQ(Words(Main), Words(Capture("antiword -m UTF-8.txt -w 0 " + Quote(Path))));
    }
    if (HaveTool("catdoc")) {
      // catdoc prints the main text, then the headers with their field codes.
      std::u16string Headers = S.DocumentContent.at("Header");
      // Only the three field marks are removed. With them gone VisibleStoryText no longer sees a
      // field and keeps the code as ordinary text, which matches what catdoc prints.
      Headers.erase(std::remove_if(Headers.begin(), Headers.end(),
                                   [](char16_t C) { return C >= 0x13 && C <= 0x15; }),
                    Headers.end());
      EXPECT_EQ(Words(Main + " " + Utf8(VisibleStoryText(Headers))),
                Words(Capture("catdoc -d utf-8 -w " + Quote(Path))));
    }
    // Every paragraph and run lies inside its story, in order.
    for (const auto& [Story, Paras] : S.ParagraphInDocSections) {
      int64_t Last = 0;
      for (const TkvDocParagraph& P : Paras) {
        // Equality is stricter than order: each paragraph starts exactly where the one before
        // ended, so gaps and overlaps both fail. The last end must be the length of the story.
        EXPECT_EQ(P.CP, Last);
        Last = P.End;
      }
      EXPECT_EQ(Last, int64_t(S.DocumentContent.at(Story).size()));
    }
  }
}

TEST_F(DocFixtureTest, PropertiesEqualExiftool) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  for (const auto& [Name, Path] : testdoc::DocFixtures()) {
    SCOPED_TRACE(Name);
    TkvOLESSRoot Root;
    Root.CreateDocumentpart(ReadFile(Path));
    const TkvWordDocumentInfo I = ReadDocumentProperties(Root.SummaryInformationStream,
                                                         Root.DocumentSummaryInformationStream);
    // Three -s options print bare values, one to a line, in the order the tags are given. The
    // joined string below must keep that order, and the date format is set to the one the reader
    // produces.
    const std::string Theirs = Capture(
        "exiftool -s -s -s -d '%Y-%m-%dT%H:%M:%SZ' -Title -Author -CreateDate -ModifyDate " +
        Quote(Path));
    EXPECT_EQ(Utf8(I.Title) + "\n" + Utf8(I.Author) + "\n" + Utf8(I.Created) + "\n" +
                  Utf8(I.Modified) + "\n",
              Theirs);
    // A fixed value as well, with characters outside ASCII, so the test does not rest on the tool
    // alone.
    EXPECT_EQ(Utf8(I.Title), "Quarterly “Report” €");
  }
}

TEST_F(DocFixtureTest, StylesAndFonts) {
  TkvOLESSRoot Root;
  Root.CreateDocumentpart(ReadFile(testdoc::DocFixtures().at("rich")));
  TkvDOCFontTable Fonts;
  // The font table is filled first because the style parser is built on it.
  Fonts.Read(Root);
  TkvDOCStyleParser P(Root, Fonts);
  const std::vector<TkvStyle*> Styles = P.GetEnumerator();
  EXPECT_TRUE(P.Warnings.empty());
  const TkvStyle* Heading = nullptr;
  const TkvStyle* Strong = nullptr;
  std::set<std::string> Ids;
  for (const TkvStyle* S : Styles) {
    // insert reports false for an identifier already seen, so this checks that no two styles share
    // one.
    EXPECT_TRUE(Ids.insert(S->StyleID).second);
    if (S->StyleName == "Heading 1") Heading = S;
    if (S->StyleName == "Strong") Strong = S;
  }
  ASSERT_NE(Heading, nullptr);
  ASSERT_TRUE(Heading->RunProperties);
  EXPECT_EQ(Heading->RunProperties->FontSize, 16);
  EXPECT_TRUE(Heading->RunProperties->FontStyle.Contains(fsBold));
  EXPECT_EQ(Heading->StyleType, stParagraph);
  EXPECT_FALSE(Heading->BasedOn.empty());
  ASSERT_NE(Strong, nullptr);
  EXPECT_EQ(Strong->StyleType, stCharecter);
  EXPECT_TRUE(Strong->RunProperties->FontStyle.Contains(fsBold));
  EXPECT_NE(std::find(Fonts.Names.begin(), Fonts.Names.end(), "Liberation Serif"),
            Fonts.Names.end());
  EXPECT_FALSE(Fonts.DefaultFontName.empty());
  // An index far beyond the table must give the default font and not read outside the list.
  EXPECT_EQ(Fonts.GetFontName(100000), Fonts.DefaultFontName);
}

// Direct and style formatting reach the runs' final records: body text plain, the directly
// bold word bold, the word in the "Strong" character style bold, italic and underline
// where set; list paragraphs start with their number.
TEST_F(DocFixtureTest, FormattingReachesTheRuns) {
  docparse::TDocParsed Doc(ReadFile(testdoc::DocFixtures().at("rich")));
  // The default tab stop of the document settings: 1.25 cm.
  EXPECT_NEAR(double(Doc.Main->TabWidth), 47.2, 0.5);
  // The document keeps whole pixels: 1.25 / 2.54 * 96 is 47.24, stored as 47.
  EXPECT_EQ(Doc.M.DefaultTabStop, 47);
  const std::vector<TkvDocItem*> Items = Doc.MainItems();
  std::map<std::string, const TkvRunProperties*> ByWord;
  std::vector<std::string> Firsts;
  size_t Tables = 0;
  for (TkvDocItem* I : Items) {
    auto* Para = dynamic_cast<TkvParagraph*>(I);
    if (!Para) {
      Tables += dynamic_cast<TkvTable*>(I) != nullptr;
      continue;
    }
    std::string First;
    for (TkvDocItem* It : Para->Items())
      if (auto* R = dynamic_cast<TkvRun*>(It))
        for (TkvDocItem* T : R->Items())
          if (auto* Text = dynamic_cast<TkvTextitem*>(T)) {
            if (First.empty()) First = Utf8(Text->Text);
            // Keyed by the run's text, so when a text occurs more than once the last run wins. The
            // final record is the one with style and direct formatting already merged.
            ByWord[Utf8(Text->Text)] = R->GetFinalRunProperties();
          }
    Firsts.push_back(First);
  }
  const struct {
    const char* Text;
    bool Bold, Italic, Underline;
  } Cases[] = {{"bold", true, false, false},       {"italic", false, true, false},
               {"underlined", false, false, true}, {"strong", true, false, false},
               {", ", false, false, false},        {"Quarterly overview", true, false, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    // Stops the test if the word is missing; otherwise the [] below would add a null pointer and
    // then follow it.
    ASSERT_TRUE(ByWord.count(C.Text));
    EXPECT_EQ(ByWord[C.Text]->FontStyle.Contains(fsBold), C.Bold);
    EXPECT_EQ(ByWord[C.Text]->FontStyle.Contains(fsItalic), C.Italic);
    EXPECT_EQ(ByWord[C.Text]->FontStyle.Contains(fsUnderline), C.Underline);
  }
  EXPECT_EQ(ByWord["Quarterly overview"]->FontSize, 16);
  EXPECT_EQ(Tables, 1u);
  // The number is the first text of a list paragraph, and a second-level number carries its
  // parent's: "1.a." below "1.".
  for (const char* N : {"1.", "1.a.", "1.b.", "2."})
    EXPECT_NE(std::find(Firsts.begin(), Firsts.end(), N), Firsts.end()) << N;
  // The items belong to this test and are freed last, after the final use of ByWord, whose
  // pointers were obtained from their runs.
  for (TkvDocItem* I : Items) delete I;
}

// Cut at every sixteenth of its length and with seeded byte flips, a real file ends with
// the text or a clear error, never a crash (the sanitizers watch).
TEST_F(DocFixtureTest, DamagedFilesEndCleanly) {
  const std::string Good = ReadFile(testdoc::DocFixtures().at("rich"));
  std::vector<std::string> Damaged;
  // Fifteen proper cuts, from 1/16 to 15/16 of the length; they take the indices 0 to 14 of
  // Damaged.
  for (size_t K = 1; K < 16; ++K) Damaged.push_back(Good.substr(0, Good.size() * K / 16));
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 Rng(42);
  for (int K = 0; K < 200; ++K) {
    std::string B = Good;
    // Up to eight bytes change, since a position can be drawn twice or a new value can equal the
    // old one.
    for (int F = 0; F < 8; ++F) B[Rng() % B.size()] = char(Rng());
    Damaged.push_back(B);
  }
  size_t Read = 0, Refused = 0;
  // Each file within the hostile bounds of time and peak memory (10 s, 1 GiB more than
  // before), its reading and its whole load alike.
  for (const std::string& B : Damaged) testdoc::WithinHostileBounds("damaged file", [&] {
    try {
      TkvOLESSRoot Root;
      Root.CreateDocumentpart(B);
      TkvDOCStories S(Root);
      ReadDocumentProperties(Root.SummaryInformationStream, Root.DocumentSummaryInformationStream);
      VisibleStoryText(S.DocumentContent.at("MainDocument"));
      TkvDOCFontTable Fonts;
      Fonts.Read(Root);
      TkvDOCStyleParser P(Root, Fonts);
      P.GetEnumerator();
      ++Read;
    } catch (const Exception& E) {
      // The reader's messages put the place before the fault, separated by a colon, so a bare
      // message without context fails here.
      EXPECT_NE(std::string(E.what()).find(": "), std::string::npos);
      ++Refused;
    }
  });
  // Each file must have ended in one of the two ways. The next two checks keep the test
  // meaningful: some damage is survivable, and at least as many files are refused as there are
  // cuts.
  EXPECT_EQ(Read + Refused, Damaged.size());
  EXPECT_GT(Read, 0u);
  EXPECT_GE(Refused, 15u);
  // The whole load, layout included, on the cuts and a share of the flipped files: pages or
  // a clear error.
  size_t Laid = 0;
  // A step of 6 over 215 files takes 36 of them: cuts 0, 6 and 12, and 33 flipped ones. Layout is
  // the slower part, so only this share goes through it.
  for (size_t K = 0; K < Damaged.size(); K += 6)
    testdoc::WithinHostileBounds("damaged file " + std::to_string(K) + ", laid out", [&] {
      try {
        TkvDOCDocumentHandler H(nullptr);
        // The view borrows the bytes from Damaged, which outlives the handler.
        H.LoadDocument(std::string_view(Damaged[K]));
        Laid += H.GetPageCount() > 0;
      } catch (const Exception& E) {
        EXPECT_FALSE(std::string(E.what()).empty());
      }
    });
  // Without this the loop would also pass if every file were refused.
  EXPECT_GT(Laid, 0u);
}

}  // namespace
}  // namespace vellumo::kvconv
