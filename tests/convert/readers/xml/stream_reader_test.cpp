// The block-wise text reader the XML part reader decodes through: byte-order marks, the
// preamble, characters cut at a block's end, the text-reader and scanning operations, and
// the XML part reader decoding UTF-16 parts through it.
#include <gtest/gtest.h>

#include <string>

#include "convert/readers/xml/kvStreamReader.h"
#include "convert/readers/xml/kvXMLParser.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {
namespace {

std::unique_ptr<TMemoryStream> Bytes(const std::string& S) {
  auto M = std::make_unique<TMemoryStream>();
  M->WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
  M->SetPosition(0);
  return M;
}

std::string Utf8(const std::u16string& W) { return WideToUtf8(W); }

TEST(StreamReader, EncodingFromMarkAndPreamble) {
  struct Case {
    const char* Name;
    std::string Data;
    uint32_t Encoding;
    bool Detect;
    std::string Text;
    uint32_t After;
  };
  const Case Cases[] = {
      {"UTF-16LE mark over UTF-8",
       std::string("\xFF\xFE"
                   "A\0\xE9\0",
                   6),
       CP_UTF8, true, "A\xC3\xA9", CP_UTF16LE},
      {"UTF-16BE mark", std::string("\xFE\xFF\0A\x20\xAC", 6), CP_UTF8, true, "A\xE2\x82\xAC",
       CP_UTF16BE},
      {"UTF-8 mark skipped", "\xEF\xBB\xBFx\xC3\xA9", CP_ACP, true, "x\xC3\xA9", CP_UTF8},
      {"no mark, UTF-8 stays", "plain \xE2\x80\x9C", CP_UTF8, true, "plain \xE2\x80\x9C", CP_UTF8},
      {"no mark, ANSI stays", "\x93q\x94", CP_ACP, true, "\xE2\x80\x9Cq\xE2\x80\x9D", CP_ACP},
      {"no mark, another page becomes UTF-8", "\xC3\xA9", 1251, true, "\xC3\xA9", CP_UTF8},
      {"detection off: UTF-8 preamble skipped", "\xEF\xBB\xBFok", CP_UTF8, false, "ok", CP_UTF8},
      {"detection off: ANSI keeps the bytes", "\xEF\xBB\xBFok", CP_ACP, false,
       "\xC3\xAF\xC2\xBB\xC2\xBFok", CP_ACP},
      {"empty stream", "", CP_UTF8, true, "", CP_UTF8},
  };
  for (const Case& C : Cases) {
    auto S = Bytes(C.Data);
    TkvStreamReader R(S.get(), C.Encoding, C.Detect, 4096);
    EXPECT_EQ(Utf8(R.ReadToEnd()), C.Text) << C.Name;
    EXPECT_EQ(R.CurrentEncoding(), C.After) << C.Name;
    EXPECT_TRUE(R.EndOfStream()) << C.Name;
    EXPECT_EQ(R.Read(), -1) << C.Name;
  }
}

TEST(StreamReader, CharactersCutByABlockEndComeWhole) {
  // 128-byte blocks (10 is raised to 128); each character is placed across the first
  // block's end at every offset it can straddle.
  const std::string Chars[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const std::string& Ch : Chars)
    for (size_t Before = 124; Before <= 127; ++Before) {
      const std::string Data = std::string(Before, 'a') + Ch + "z";
      auto S = Bytes(Data);
      TkvStreamReader R(S.get(), CP_UTF8, false, 10);
      EXPECT_EQ(Utf8(R.ReadToEnd()), Data) << Ch.size() << " bytes after " << Before;
    }
  // UTF-16: an odd cut and a surrogate pair cut between its halves.
  for (size_t Units = 62; Units <= 64; ++Units) {
    std::string Data("\xFF\xFE", 2);
    for (size_t I = 0; I < Units; ++I) Data += std::string("b\0", 2);
    Data += std::string(
        "\x3D\xD8\x00\xDE"
        "c\0",
        6);  // U+1F600, then "c"
    auto S = Bytes(Data);
    TkvStreamReader R(S.get(), CP_UTF8, true, 128);
    EXPECT_EQ(Utf8(R.ReadToEnd()), std::string(Units, 'b') + "\xF0\x9F\x98\x80" + "c") << Units;
  }
  // A double-byte code page: a lead byte in a block's last place waits for its trail byte.
  std::string Sjis = std::string(127, 'a') + "\x82\xA0" + "z";  // Hiragana A
  auto S = Bytes(Sjis);
  TkvStreamReader R(S.get(), 932, false, 128);
  EXPECT_EQ(Utf8(R.ReadToEnd()), std::string(127, 'a') + "\xE3\x81\x82" + "z");
}

TEST(StreamReader, TextReaderOperations) {
  auto S = Bytes("first\r\nsecond\nthird\rlast\r");
  TkvStreamReader R(S.get());
  EXPECT_EQ(R.Peek(), 'f');
  EXPECT_EQ(R.Peek(), 'f');
  EXPECT_EQ(Utf8(R.ReadLine()), "first");
  EXPECT_EQ(Utf8(R.ReadLine()), "second");
  EXPECT_EQ(Utf8(R.ReadLine()), "third");
  EXPECT_EQ(R.Read(), 'l');
  EXPECT_EQ(Utf8(R.ReadLine()), "ast");
  EXPECT_TRUE(R.EndOfStream());
  EXPECT_EQ(Utf8(R.ReadLine()), "");

  auto T = Bytes("<!-- a - b -- c -->tail<x>");
  TkvStreamReader X(T.get(), CP_UTF8, true, 128);
  EXPECT_TRUE(X.IsUppercaseText(u"<!--"));
  EXPECT_FALSE(X.IsUppercaseText(u"-->"));
  EXPECT_EQ(Utf8(X.ReadText(u"-->", etoStopString | etoDeleteStopChar)), " a - b -- c ");
  EXPECT_EQ(Utf8(X.FirstChar()), "t");
  EXPECT_FALSE(X.IsUppercaseText(u"TAIL"));  // case matters
  EXPECT_EQ(Utf8(X.ReadText(u"<>", 0)), "tail");
  EXPECT_EQ(X.Peek(), '<');  // the stop stays without etoDeleteStopChar
  X.IncCharPos(1);
  EXPECT_TRUE(X.PrepareBuffer(2));
  EXPECT_FALSE(X.PrepareBuffer(3));
  X.IncCharPos(5);                                             // more than waits: nothing consumed
  EXPECT_EQ(Utf8(X.ReadText(u"?", etoDeleteStopChar)), "x>");  // no stop: the rest
  EXPECT_EQ(Utf8(X.FirstChar()), "");
}

TEST(StreamReader, StopStringAcrossBlocks) {
  // The stop string straddles every block boundary position; a lone "-" comes before it.
  for (size_t Lead = 120; Lead <= 130; ++Lead) {
    const std::string Data = std::string(Lead, 'x') + "-y-->rest";
    auto S = Bytes(Data);
    TkvStreamReader R(S.get(), CP_UTF8, false, 128);
    EXPECT_EQ(Utf8(R.ReadText(u"-->", etoStopString | etoDeleteStopChar)),
              std::string(Lead, 'x') + "-y")
        << Lead;
    EXPECT_EQ(Utf8(R.ReadToEnd()), "rest") << Lead;
  }
}

TEST(StreamReader, ArgumentsAndLongInput) {
  try {
    TkvStreamReader R(static_cast<TStream*>(nullptr), 999999, true, 4096);
    FAIL() << "no error";
  } catch (const EStreamReaderArgument& E) {
    EXPECT_STREQ(E.what(), "Invalid Stream");  // the stream is tested first
  }
  TMemoryStream M;
  EXPECT_THROW(TkvStreamReader(&M, 999999, true, 4096), EStreamReaderArgument);
  EXPECT_THROW(TkvStreamReader("/nonexistent/part.xml"), EFOpenError);
  // Reading a character at a time through a long text stays linear: the consumed front
  // is given back as the reader goes.
  const std::string Long(3 << 20, 'q');
  auto S = Bytes(Long);
  TkvStreamReader R(S.get());
  size_t N = 0;
  while (R.Read() >= 0) ++N;
  EXPECT_EQ(N, Long.size());
}

TEST(StreamReader, XmlPartsDecodeThroughIt) {
  // A UTF-16 part with its mark, and a UTF-8 one with its mark.
  std::u16string Xml = u"\uFEFF<a t=\"\u20AC\">caf\u00E9</a>";
  std::string Le;
  for (char16_t C : Xml) Le += std::string{char(C & 0xFF), char(C >> 8)};
  const std::string Parts[] = {Le, "\xEF\xBB\xBF<a t=\"\xE2\x82\xAC\">caf\xC3\xA9</a>"};
  for (const std::string& P : Parts) {
    auto S = Bytes(P);
    TXMLDocument D;
    D.LoadPart(*S);
    ASSERT_TRUE(D.GetDocumentElement());
    EXPECT_EQ(D.GetDocumentElement().GetAttribute("t"), "\xE2\x82\xAC");
    EXPECT_EQ(D.GetDocumentElement().NodeValue(), "caf\xC3\xA9");
  }
}

}  // namespace
}  // namespace vellumo::kvconv
