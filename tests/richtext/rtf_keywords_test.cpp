// The control-word table: its shape (the counts the reader's dispatch relies on), its order
// and the lookup at both ends and between neighbours.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "richtext/model/rtf/RTFKeywords.h"

using namespace vellumo::rtf;

// The five kind counts add up to 411 (326 + 58 + 14 + 10 + 3) and so do the affect counts (288 +
// 83 + 40 + 0), so together with the size check they leave no room for a record of some other
// kind. Adding a keyword means changing the size, one kind count and one affect count.
TEST(RTFKeywordsTest, TableCounts) {
  auto table = KeywordTable();
  ASSERT_EQ(table.size(), 411u);
  std::map<TQLRTFKeywordType, int> byKind;
  std::map<TQLRTFKeywordAffect, int> byAffect;
  // The table holds "pnuld" twice, which is why the order test accepts equal neighbours.
  int pnuld = 0;
  for (const TQLRTFsymbol& s : table) {
    ++byKind[s.Kwd];
    ++byAffect[s.AffectTo];
    if (std::strcmp(s.Keyword, "pnuld") == 0) ++pnuld;
  }
  EXPECT_EQ(byKind[TQLRTFKeywordType::rtf_kwd_Prop], 326);
  EXPECT_EQ(byKind[TQLRTFKeywordType::rtf_kwd_Dest], 58);
  EXPECT_EQ(byKind[TQLRTFKeywordType::rtf_kwd_WideChar], 14);
  EXPECT_EQ(byKind[TQLRTFKeywordType::rtf_kwd_Char], 10);
  EXPECT_EQ(byKind[TQLRTFKeywordType::rtf_kwd_Spec], 3);
  EXPECT_EQ(byAffect[TQLRTFKeywordAffect::rtf_af_None], 288);
  EXPECT_EQ(byAffect[TQLRTFKeywordAffect::rtf_af_ParaProp], 83);
  EXPECT_EQ(byAffect[TQLRTFKeywordAffect::rtf_af_CharProp], 40);
  EXPECT_EQ(byAffect[TQLRTFKeywordAffect::rtf_af_BothProp], 0);
  EXPECT_EQ(pnuld, 2);
}

TEST(RTFKeywordsTest, SortedInByteOrder) {
  auto table = KeywordTable();
  for (size_t i = 1; i < table.size(); ++i)
    EXPECT_LE(std::strcmp(table[i - 1].Keyword, table[i].Keyword), 0) << table[i].Keyword;
}

TEST(RTFKeywordsTest, Lookup) {
  auto table = KeywordTable();
  struct Case {
    const char* word;
    // Matching is exact in case and length: "clwWidth" is found but "clwwidth" is not, and neither
    // is "cpgx", although "cpg" is.
    bool found;
  } cases[] = {
      {"\n", true},          {"~", true},         {"par", true},      {"Par", false},
      {"clwWidth", true},    {"clwwidth", false}, {"pnuld", true},    {"brdrdashdd", true},
      {"brdrdashde", false}, {"", false},         {"zz", false},      {"quillettbwtw", true},
      {"aftnnar", true},     {"ftnnruc", true},   {"ftnnchi", false}, {"cpg", true},
      {"cpgx", false},
  };
  for (const Case& c : cases) {
    int i = FindKeyword(c.word);
    EXPECT_EQ(i >= 0, c.found) << c.word;
    // The word is compared rather than the index, because "pnuld" may land on either of its two
    // records.
    if (i >= 0) {
      EXPECT_STREQ(table[i].Keyword, c.word);
    }
  }
  EXPECT_EQ(FindKeyword("\n"), 0);
  EXPECT_EQ(FindKeyword("~"), 410);
}

TEST(RTFKeywordsTest, RecordsOfEachKind) {
  // The result of FindKeyword is used unchecked as an index, so pass a word that is in the table;
  // a missing one gives a negative index.
  auto at = [](const char* w) { return KeywordTable()[FindKeyword(w)]; };
  EXPECT_EQ(at("par").Kwd, TQLRTFKeywordType::rtf_kwd_Char);
  EXPECT_EQ(at("par").Idx, 10);
  EXPECT_EQ(at("line").Idx, 13);
  EXPECT_EQ(at("bullet").Kwd, TQLRTFKeywordType::rtf_kwd_WideChar);
  EXPECT_EQ(at("bullet").DefValue, 8226);
  EXPECT_EQ(at("bullet").Idx, 149);
  EXPECT_EQ(at("zwj").Idx, 0);
  EXPECT_EQ(at("bin").Kwd, TQLRTFKeywordType::rtf_kwd_Spec);
  EXPECT_EQ(at("*").Idx, 2);
  EXPECT_EQ(at("comment").Kwd, TQLRTFKeywordType::rtf_kwd_Dest);
  EXPECT_EQ(at("comment").Idx, 4);
  EXPECT_EQ(at("ud").Idx, 47);
  EXPECT_TRUE(at("qc").UseDef);
  EXPECT_EQ(at("qc").DefValue, 2);
  EXPECT_FALSE(at("fs").UseDef);
  EXPECT_EQ(at("fs").DefValue, 24);
  EXPECT_EQ(at("fs").AffectTo, TQLRTFKeywordAffect::rtf_af_CharProp);
  EXPECT_EQ(at("li").AffectTo, TQLRTFKeywordAffect::rtf_af_ParaProp);
  // The default is in twips: 15840 / 1440 is 11 inches.
  EXPECT_EQ(at("paperh").DefValue, 15840);
}
