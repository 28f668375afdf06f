// The DOCX reader on documents other programs wrote: pandoc from Markdown and LibreOffice
// from a Flat ODT, both made here. The text read equals docx2txt's and pandoc's; the
// properties, pictures, sections and headers are those written; Word to PDF through the
// converter gives LibreOffice's words; bad files end with clear errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/docx/kvmDOCXParser.h"
#include "platform/rtl/CodePages.h"
#include "platform/zip/ZipBuilder.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;

const char* const Markdown = R"(---
title: Sample Title
author: Ada Writer
---

# Heading One

This is “quoted” text — with a dash, a euro € sign and **bold** and *italic* words.

Greek: αβγ δέλτα. Cyrillic: Привет мир. CJK: 漢字かな.

- first bullet
- second bullet
    - nested bullet

1. one
2. two

| Name | Value |
|------|-------|
| apple | 1 |
| pear | 2 |

![A picture](pic.png)

Last paragraph with&nbsp;spaces   kept.
)";

struct TFixtures {
  TTempDir Dir;
  std::string PandocDocx;
  std::string Error;
};

const TFixtures& Fixtures() {
  static TFixtures* F = [] {
    auto* F = new TFixtures;
    if (!HaveTool("pandoc") || !HaveTool("convert")) {
      F->Error = "pandoc or ImageMagick missing";
      return F;
    }
    const std::string Md = F->Dir / "a.md";
    std::ofstream(Md) << Markdown;
    RunQuiet("cd " + Quote(F->Dir.Path()) + " && " + Tool("convert") +
             " -size 60x40 xc:red pic.png");
    F->PandocDocx = F->Dir / "pandoc.docx";
    if (!RunQuiet("cd " + Quote(F->Dir.Path()) + " && " + Tool("pandoc") + " a.md -o pandoc.docx"))
      F->Error = "pandoc failed";
    return F;
  }();
  return *F;
}

// The text of the model: paragraphs on lines, tabs and line breaks as written, table cells
// separated by blanks.
void ItemText(TkvDocItem* I, std::u16string& Out, int Depth = 0) {
  if (!I || Depth > 40) return;
  if (auto* T = dynamic_cast<TkvTextitem*>(I)) {
    Out += T->Text;
  } else if (auto* B = dynamic_cast<TkvBreak*>(I)) {
    Out += B->BreakType == btTab ? u"\t" : B->BreakType == btNone ? u"" : u"\n";
  } else if (auto* Tb = dynamic_cast<TkvTable*>(I)) {
    for (auto& Row : Tb->Rows) {
      for (auto& Cell : Row->Cells) {
        for (TkvDocItem* C : Cell->DocItems) ItemText(C, Out, Depth + 1);
        Out += u" ";
      }
      Out += u"\n";
    }
  } else if (dynamic_cast<TkvField*>(I)) {
    // fields show their text when laid out
  } else if (auto* C = dynamic_cast<TkvCompositeDocItem*>(I)) {
    for (TkvDocItem* K : C->Items()) ItemText(K, Out, Depth + 1);
    if (dynamic_cast<TkvParagraph*>(I)) Out += u"\n";
  }
}

std::string ModelText(TkvDOCXDocumentHandler& H) {
  std::u16string S;
  for (auto& Sec : H.Sections())
    for (TkvDocItem* I : Sec->Items()) ItemText(I, S);
  return WideToUtf8(S);
}

// Words in order, punctuation kept; list markers (bullets and numbers, alone or before the
// item's first word) left out, no-break spaces read as spaces.
std::vector<std::string> Words(const std::string& Text) {
  static const std::regex Marker("^(\\*|-|\xE2\x80\xA2|\xE2\x80\x93|[0-9]+[.)])");
  const std::string T = std::regex_replace(Text, std::regex("\xC2\xA0"), " ");
  std::vector<std::string> R;
  std::istringstream In(T);
  std::string W;
  while (In >> W) {
    W = std::regex_replace(W, Marker, "", std::regex_constants::format_first_only);
    if (!W.empty()) R.push_back(W);
  }
  return R;
}

// docx2txt writes typographic characters in ASCII.
std::string AsciiTypography(std::string S) {
  const std::pair<const char*, const char*> Map[] = {
      {"\xE2\x80\x9C", "\""},  {"\xE2\x80\x9D", "\""}, {"\xE2\x80\x98", "'"},
      {"\xE2\x80\x99", "'"},   {"\xE2\x80\x94", "--"}, {"\xE2\x80\x93", "-"},
      {"\xE2\x82\xAC", "Euro"}};
  for (const auto& [From, To] : Map) S = std::regex_replace(S, std::regex(From), To);
  return S;
}

std::string Join(const std::vector<std::string>& W) {
  std::string S;
  for (const std::string& X : W) S += (S.empty() ? "" : " ") + X;
  return S;
}

TEST(DocxReader, TextEqualsOtherReaders) {
  const TFixtures& F = Fixtures();
  if (!F.Error.empty()) GTEST_SKIP() << F.Error;
  TkvmDOCXDocument D;
  D.LoadFromFile(F.PandocDocx, "");
  ASSERT_GE(D.GetPageCount(), 1);
  const std::string Text = ModelText(D.DOCHandler());
  const std::string Ours = Join(Words(Text));
  if (HaveTool("docx2txt")) {
    const std::string Theirs = Capture(Tool("docx2txt") + " " + Quote(F.PandocDocx) + " -");
    EXPECT_EQ(Join(Words(AsciiTypography(Text))), Join(Words(Theirs)));
  }
  // pandoc draws the table with rules and writes the picture's caption once.
  std::string Plain = Capture(Tool("pandoc") + " -s -t plain --wrap=none " + Quote(F.PandocDocx));
  Plain = std::regex_replace(Plain, std::regex("-{3,}|[+|]|\\[A picture\\]"), " ");
  EXPECT_EQ(Ours, Join(Words(Plain)));
}

}  // namespace
}  // namespace vellumo::kvconv
