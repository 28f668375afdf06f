// CMap reading: the tokenizer, ToUnicode and encoding CMaps, the predefined CMaps of the
// system's CMap data, and hostile CMaps.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "pdf/text/PDCMap.h"
#include "pdf/text/PDCMapParser.h"
#include "platform/rtl/SysUtils.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// The stream is a local that is gone once this returns, so parsing has to be complete inside the
// parser's constructor. Tests may therefore ask the returned parser only for results already
// gathered, and bad input throws from this call.
std::unique_ptr<TkvPDCMapParser> Parse(const std::string& Text) {
  TMemoryStream M(std::vector<uint8_t>(Text.begin(), Text.end()));
  return std::make_unique<TkvPDCMapParser>(&M);
}

// Wraps mapping sections in the frame of a ToUnicode CMap. Its only codespace is two bytes wide,
// yet the tests also give one-byte codes in Body.
std::string Sections(const std::string& Body) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
         Body + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

TEST(CMapParser, TokensOfEachKind) {
  // The input packs in the awkward cases: an escaped parenthesis keeps its backslash, blanks
  // inside a hex string vanish, and a comment is dropped up to the line end. The doubled closing
  // bracket splits, and a 302-character token that ends with the input comes back whole.
  const std::string Text =
      "/Registry (Ad\\)obe) <00 41> [ ] begincidrange % comment endcmap\n"
      "<<x>> 12" +
      std::string(300, 'a');
  TMemoryStream M(std::vector<uint8_t>(Text.begin(), Text.end()));
  TkvPSTokenizer T(&M);
  std::vector<std::string> Got;
  std::string Tok;
  while (T.GetNextToken(Tok)) Got.push_back(Tok);
  const std::vector<std::string> Want = {"/Registry", "(Ad\\)obe)", "<0041>",
                                         "[",         "]",          "begincidrange",
                                         "<<x>",      ">",          "12" + std::string(300, 'a')};
  EXPECT_EQ(Got, Want);
  // Asking again after the end must stay false and leave an empty token, not the last one read.
  EXPECT_FALSE(T.GetNextToken(Tok));
  EXPECT_EQ(Tok, "");
}

TEST(CMapParser, ToUnicodeLookups) {
  // Codes are compared by value, whatever their written length, so <0030>..<0039> overlaps
  // <20>..<7E>. Code 0x35 lies in three ranges and takes the last one given, 0x37 falls back to
  // the second (0x660 + 7 = 0x667), and 0x41 is left to the first.
  auto P =
      Parse(Sections("3 beginbfchar <01> <0041> <0102> <00410042> <03> <D835DC00> endbfchar\n"
                     "4 beginbfrange <20> <7E> <0020> <10> <12> [<0061> <0062> <00660069>]\n"
                     "<0200> <0202> <D835DC1A> <0300> <0301> <00660066> endbfrange\n"
                     "1 beginbfrange <0030> <0039> <0660> endbfrange\n"
                     "1 beginbfrange <0035> <0036> <0041> endbfrange"));
  // Cid is what CodeToCID gives for the same bf entry: the first character of the text as a
  // number. "fi" gives 0x66 and a surrogate pair its combined code point; a code without an entry
  // gives empty text and -1.
  struct Row {
    int64_t Code;
    std::u16string Text;
    int32_t Cid;
  };
  const Row Rows[] = {
      {0x01, u"A", 0x41},
      {0x0102, u"AB", 0x41},           // a ligature keeps both units
      {0x03, u"\U0001D400", 0x1D400},  // a surrogate pair
      {0x41, u"A", 0x41},
      {0x11, u"b", 0x62},
      {0x12, u"fi", 0x66},
      {0x0201, u"\U0001D41B", 0x1D41B},  // the range counts up the last unit
      {0x0301, u"fg", 0x66},
      {0x0031, u"\u0661", 0x661},
      {0x0035, u"A", 0x41},  // the later of two overlapping ranges wins
      {0x0037, u"\u0667", 0x667},
      {0x7F, u"", -1},
  };
  for (const Row& R : Rows) {
    EXPECT_EQ(P->CodeToUnicode(R.Code), R.Text) << std::hex << R.Code;
    EXPECT_EQ(P->CodeToCID(R.Code), R.Cid) << std::hex << R.Code;
  }
  // 0x41 is inside the one-byte range <20>..<7E>. 0x7F is just past it and is covered only by the
  // two-byte codespace, which does not make it a single-byte code.
  EXPECT_TRUE(P->IsSingleByteCodeRange(0x41));
  EXPECT_FALSE(P->IsSingleByteCodeRange(0x7F));
  EXPECT_EQ(P->GetRegistry(), "");  // only read when written as separate tokens
}

// One-byte codes are looked up in a table of their own, the others by hash: both ends of the
// table, an entry given twice (the later wins), codes just past it and below it.
TEST(CMapParser, OneByteCodesAndTheirNeighbours) {
  auto P = Parse(Sections(
      "5 beginbfchar <00> <0030> <FF> <00FF> <05> <0041> <0100> <0043> <05> <0042> endbfchar\n"
      "1 beginbfrange <0101> <0102> <0061> endbfrange"));
  // 256 + 5 would find the entry of 0x05 if a code were cut down to its low byte, and -1 must not
  // index the table.
  const std::pair<int64_t, std::u16string> Rows[] = {
      {0x00, u"0"}, {0xFF, u"\u00FF"}, {0x05, u"B"}, {0x100, u"C"}, {0x101, u"a"},
      {0x102, u"b"}, {0x06, u""},       {0x103, u""}, {-1, u""},     {256 + 5, u""},
  };
  for (const auto& [Code, Text] : Rows) EXPECT_EQ(P->CodeToUnicode(Code), Text) << Code;
  // A base merged in keeps the table in step: the file's own entry still wins.
  auto Base = Parse(Sections("2 beginbfchar <05> <0058> <07> <0059> endbfchar"));
  P->MergeBase(*Base);
  // The base maps 0x05 to "X", which must not replace "B"; 0x07 is missing from the file, so the
  // base supplies it.
  EXPECT_EQ(P->CodeToUnicode(0x05), u"B");
  EXPECT_EQ(P->CodeToUnicode(0x07), u"Y");
}

TEST(CMapParser, EncodingCMapSectionsAndInfo) {
  // Here the system info is written with dict and def, one token per item, which is the form the
  // parser can read Registry, Ordering and Supplement from.
  auto P = Parse(
      "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def\n"
      "/Supplement 6 def end def /WMode 1 def\n"
      "2 begincodespacerange <00> <80> <8140> <FFFF> endcodespacerange\n"
      "1 begincidchar <8140> 633 endcidchar\n"
      "2 begincidrange <20> <7e> 231 <8141> <8150> 634 endcidrange\n"
      "% a comment with endcmap does not end the parse\n"
      "1 begincidchar <8200> 7 endcidchar endcmap\n"
      "1 begincidchar <8300> 9 endcidchar\n");
  EXPECT_EQ(P->GetRegistry(), "Adobe");
  EXPECT_EQ(P->GetOrdering(), "Japan1");
  EXPECT_EQ(P->GetSupplement(), "6");
  EXPECT_EQ(P->GetWMode(), 1);
  EXPECT_EQ(P->CodeToCID(0x8140), 633);
  // This lookup sees ranges only: 0x8140 was given by a cidchar, and the range starts one code
  // later.
  EXPECT_EQ(P->RangeCodeToCID(0x8140), -1);
  // The offset into the range is added to its first CID: 0x41 - 0x20 = 0x21, so 231 + 33 = 264.
  EXPECT_EQ(P->CodeToCID(0x41), 231 + 0x21);
  EXPECT_EQ(P->CodeToCID(0x8142), 635);
  EXPECT_EQ(P->CodeToCID(0x8200), 7);
  EXPECT_EQ(P->CodeToCID(0x8300), -1);  // after endcmap
  // 0x80 has no CID mapping. It counts as single-byte because it is the inclusive last code of the
  // codespace <00>..<80>.
  EXPECT_TRUE(P->IsSingleByteCodeRange(0x80));
  // The two cidranges; the cidchar entries are not part of this count.
  EXPECT_EQ(P->GetCIDCount(), 2);
  EXPECT_EQ(P->GetCodeCount(), 2);
}

TEST(CMapParser, BadTokensRaiseAConversionError) {
  EXPECT_THROW(Parse("1 beginbfchar <01> <00ZZ> endbfchar"), EConvertError);
  EXPECT_THROW(Parse("1 begincidrange <01> <02> abc endcidrange"), EConvertError);
  // Five bytes do not fit a 32-bit code, whereas four bytes, as in <FFFFFFFF> below, are accepted.
  EXPECT_THROW(Parse("1 begincidchar <0102030405> 1 endcidchar"), EConvertError);
  EXPECT_THROW(Parse("/WMode x"), EConvertError);
}

TEST(CMapParser, HostileCMapsEndCleanly) {
  // Sections cut off before an operand, an array or string never closed, a range over all 32-bit
  // codes, a bare number as a bfrange destination, an overlong hex string and a run of NUL bytes.
  const std::string Cases[] = {
      "",
      "begincidrange",
      "beginbfrange <00> <FF> [",
      "beginbfrange <00000000> <FFFFFFFF> <0000> <00000000> <FFFFFFFF> 5 endbfrange",
      "beginbfchar <01>",
      "(unterminated string",
      "<" + std::string(100000, 'F'),
      std::string(5000, '\0') + "beginbfchar <41> <0042> endbfchar",
  };
  for (const std::string& C : Cases) {
    // The results are not checked: each case must either parse and answer lookups or raise
    // EConvertError. Any other exception escapes the catch and fails the test.
    try {
      auto P = Parse(C);
      P->CodeToCID(0x41);
      P->CodeToUnicode(0xFFFFFFFF);
    } catch (const EConvertError&) {
    }
  }
  // A huge code space costs one interval, not one entry per code.
  auto P = Parse("beginbfrange <00000000> <FFFFFFFF> <0000> endbfrange");
  EXPECT_EQ(P->CodeToCID(0x10), 0x10);
  EXPECT_EQ(P->GetCIDCount(), 1);
}

TEST(CMap, IdentityCMaps) {
  // Identity CMaps need no file, hence the folder that does not exist. The spelling without a
  // hyphen is accepted and reported back in its standard form.
  auto H = TkvPDCMap::MakeCMap("", "IdentityH", "/nonexistent/");
  ASSERT_TRUE(H);
  EXPECT_EQ(H->GetWMode(), wmHorizontal);
  EXPECT_EQ(H->GetcMapName(), "Identity-H");
  int32_t Processed = 0;
  // Positions count from 1. Two bytes are joined with the high byte first, and Processed tells the
  // caller how far to advance.
  EXPECT_EQ(H->GetCID("\x01\x02", 1, Processed, true), 0x0102);
  EXPECT_EQ(Processed, 2);
  // Only one byte is left at position 3, so it is taken alone as the code instead of reading past
  // the end.
  EXPECT_EQ(H->GetCID("\x01\x02\x07", 3, Processed, true), 7);
  auto V = TkvPDCMap::MakeCMap("", "Identity-V", "/nonexistent/");
  ASSERT_TRUE(V);
  EXPECT_EQ(V->GetWMode(), wmVertical);
  // A predefined name whose file cannot be found gives null, and so does a name that climbs out of
  // the folder.
  EXPECT_FALSE(TkvPDCMap::MakeCMap("", "UniJIS-UCS2-H", "/nonexistent/"));
  EXPECT_FALSE(TkvPDCMap::MakeCMap("", "../../etc/passwd", kvGetCMapFolder()));
}

// Entries of a predefined CMap file, read with a plain pattern: (first, last, destination).
struct TEntry {
  // First and Last are both inclusive; Dest is the CID of First, and later codes count up from it.
  uint32_t First, Last, Dest;
};
// Deliberately does not use the parser under test, so that the two readings check each other. An
// unreadable file gives an empty list, which the caller's size check catches.
std::vector<TEntry> FileEntries(const std::string& Path) {
  std::ifstream F(Path);
  std::stringstream S;
  S << F.rdbuf();
  const std::string All = S.str();
  std::string Text;  // the cidrange sections only
  // Cutting out the sections matters because notdef ranges have the same shape, two hex codes and
  // a number, and the pattern would pick them up too.
  for (size_t At = All.find("begincidrange"); At != std::string::npos;
       At = All.find("begincidrange", At + 1))
    Text += All.substr(At, All.find("endcidrange", At) - At) + "\n";
  std::vector<TEntry> R;
  const std::regex Range(R"(<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*(\d+))");
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Range);
       It != std::sregex_iterator(); ++It)
    R.push_back({static_cast<uint32_t>(std::stoul((*It)[1], nullptr, 16)),
                 static_cast<uint32_t>(std::stoul((*It)[2], nullptr, 16)),
                 static_cast<uint32_t>(std::stoul((*It)[3]))});
  return R;
}

TEST(CMap, PredefinedCMapsAgreeWithTheirFiles) {
  const std::string Folder = kvGetCMapFolder();
  if (Folder.empty()) GTEST_SKIP() << "no CMap data installed";
  for (const char* Name :
       {"UniJIS-UCS2-H", "UniGB-UCS2-H", "UniKS-UCS2-H", "90ms-RKSJ-H", "UniCNS-UTF16-H"}) {
    SCOPED_TRACE(Name);
    const std::string Path = kvFindCMapFile(Folder, Name);
    ASSERT_FALSE(Path.empty());
    auto C = TkvPDCMap::MakeCMap("", Name, Folder);
    ASSERT_TRUE(C);
    const std::vector<TEntry> Entries = FileEntries(Path);
    ASSERT_GT(Entries.size(), 100u);
    // Every 37th entry, at its first and last code.
    for (size_t I = 0; I < Entries.size(); I += 37) {
      const TEntry& E = Entries[I];
      // The byte string built below holds at most two bytes, so longer codes, such as the
      // surrogate pairs of the UTF-16 CMap, are left out.
      if (E.Last > 0xFFFF) continue;
      for (uint32_t Code : {E.First, E.Last}) {
        std::string Bytes;
        // A small code needs its zero high byte unless the CMap reads it as a single byte: 0x41 is
        // one byte in 90ms-RKSJ-H but 00 41 in the UCS2 CMaps.
        if (Code > 0xFF || !C->IsSingleByteCodeRange(static_cast<int32_t>(Code)))
          Bytes += static_cast<char>(Code >> 8);
        Bytes += static_cast<char>(Code & 0xFF);
        int32_t Processed = 0;
        EXPECT_EQ(C->GetCID(Bytes, 1, Processed, true), Code - E.First + E.Dest)
            << std::hex << Code;
        // The whole code must be consumed; a wrong length would shift every code after it in a
        // real string.
        EXPECT_EQ(static_cast<size_t>(Processed), Bytes.size());
      }
    }
  }
  // A code-to-Unicode file: CID 843 of Adobe-Japan1 is HIRAGANA LETTER A.
  auto J = TkvPDCMap::MakeCMap("", "UniJIS-UCS2-H", Folder);
  ASSERT_TRUE(J && J->GetUCSParser());
  EXPECT_EQ(J->GetParser()->CodeToCID(0x3042), 843);
  EXPECT_EQ(J->GetUCSParser()->CodeToCID(843), 0x3042);
  int32_t Processed = 0;
  EXPECT_EQ(J->GetCID("\x30\x42", 1, Processed, false), 0x3042);  // no program: back to Unicode
}

TEST(CMap, VerticalCMapsUseTheirHorizontalBase) {
  const std::string Folder = kvGetCMapFolder();
  if (Folder.empty()) GTEST_SKIP() << "no CMap data installed";
  auto H = TkvPDCMap::MakeCMap("", "UniJIS-UCS2-H", Folder);
  auto V = TkvPDCMap::MakeCMap("", "UniJIS-UCS2-V", Folder);
  ASSERT_TRUE(H && V);
  EXPECT_EQ(V->GetWMode(), wmVertical);
  // The name of the base stays readable after its entries have been merged in.
  EXPECT_EQ(V->GetParser()->GetUseCMap(), "UniJIS-UCS2-H");
  // HIRAGANA A is not in the vertical file itself; it comes from the base.
  EXPECT_EQ(V->GetParser()->CodeToCID(0x3042), H->GetParser()->CodeToCID(0x3042));
  // The vertical form of the ideographic comma differs from the horizontal one.
  EXPECT_NE(V->GetParser()->CodeToCID(0x3001), H->GetParser()->CodeToCID(0x3001));
}

TEST(CMap, UseCMapCyclesEnd) {
  ts::TTempDir Dir;
  auto Write = [&](const std::string& Name, const std::string& Use, const std::string& Body) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // MakeCMap reads it.
    std::ofstream(Dir / Name) << "/" << Use << " usecmap\n" << Body << "\nendcmap\n";
  };
  // The two files cover separate codes, so a lookup shows which one supplied it: 0x0001 gives 10 +
  // 1 from LoopA itself, 0x0101 gives 20 + 1 from LoopB. The base must thus be merged once even
  // though it points back.
  Write("LoopA", "LoopB", "1 begincidrange <0000> <00FF> 10 endcidrange");
  Write("LoopB", "LoopA", "1 begincidrange <0100> <01FF> 20 endcidrange");
  Write("Self", "Self", "1 begincidrange <0000> <00FF> 30 endcidrange");
  auto A = TkvPDCMap::MakeCMap("", "LoopA", Dir.Path() + "/");
  ASSERT_TRUE(A);
  EXPECT_EQ(A->GetParser()->CodeToCID(0x0001), 11);
  EXPECT_EQ(A->GetParser()->CodeToCID(0x0101), 21);
  auto S = TkvPDCMap::MakeCMap("", "Self", Dir.Path() + "/");
  ASSERT_TRUE(S);
  // A file naming itself as its base still keeps its own entries: 30 + 1.
  EXPECT_EQ(S->GetParser()->CodeToCID(0x0001), 31);
}

}  // namespace
}  // namespace vellumo
