// The framework's RTF reader: the tokenizer's decoding, the handler's model on a table of
// small RTF texts, files written by LibreOffice and pandoc against unrtf's text, and
// hostile input.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/word/kvWordTags.h"
#include "convert/readers/doc_fixtures.h"
#include "convert/readers/rtf/kvmRTFParser.h"
#include "convert/readers/resource_bounds.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

std::string Utf8(const std::u16string& S) {
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    uint32_t C = S[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < S.size())
      C = 0x10000 + ((C - 0xD800) << 10) + (S[++I] - 0xDC00);
    if (C < 0x80)
      R += char(C);
    else if (C < 0x800)
      R += {char(0xC0 | C >> 6), char(0x80 | (C & 0x3F))};
    else if (C < 0x10000)
      R += {char(0xE0 | C >> 12), char(0x80 | (C >> 6 & 0x3F)), char(0x80 | (C & 0x3F))};
    else
      R += {char(0xF0 | C >> 18), char(0x80 | (C >> 12 & 0x3F)), char(0x80 | (C >> 6 & 0x3F)),
            char(0x80 | (C & 0x3F))};
  }
  return R;
}

// The text of a paragraph: its runs' text items, field results, "\t" for tab breaks. A list
// number made from the document's lists is left out (the list tests check it on the page).
std::string ParagraphText(const TkvParagraph& P) {
  std::string S;
  std::function<void(const TkvDocItem*)> Walk = [&](const TkvDocItem* I) {
    if (auto* T = dynamic_cast<const TkvTextitem*>(I))
      S += Utf8(T->Text);
    else if (auto* B = dynamic_cast<const TkvBreak*>(I))
      S += B->BreakType == btTab ? "\t" : "\n";
    else if (auto* F = dynamic_cast<const TkvField*>(I))
      for (const TkvRun* R : F->Result()) Walk(R);
    else if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I))
      for (const TkvDocItem* K : C->Items()) Walk(K);
  };
  auto* Tag = dynamic_cast<const TkvparagraphTag*>(P.Tag.get());
  const bool Numbered = Tag && Tag->IsNumRunAdded;
  for (size_t K = Numbered ? 1 : 0; K < P.Items().size(); ++K) Walk(P.Items()[K]);
  return S;
}

// Paragraphs one a line; a table as "[" rows "]", a row as cells joined by "|".
std::string ItemsText(const std::vector<TkvDocItem*>& Items) {
  std::string S;
  for (const TkvDocItem* I : Items) {
    if (auto* P = dynamic_cast<const TkvParagraph*>(I)) {
      S += ParagraphText(*P) + "\n";
    } else if (auto* T = dynamic_cast<const TkvTable*>(I)) {
      S += "[";
      for (const auto& R : T->Rows) {
        for (size_t C = 0; C < R->Cells.size(); ++C) {
          std::string Cell = ItemsText(R->Cells[C]->DocItems);
          while (!Cell.empty() && Cell.back() == '\n') Cell.pop_back();
          S += (C ? "|" : "") + Cell;
        }
        S += ";";
      }
      S += "]\n";
    }
  }
  return S;
}

struct TParsed {
  TkvDocumentMediator Mediator{nullptr};
  TkvRTFTagHandler Handler{&Mediator};
  std::string Text;
};

std::unique_ptr<TParsed> Parse(const std::string& Rtf) {
  auto P = std::make_unique<TParsed>();
  TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  TkvRTFTokenizer T(S);
  P->Handler.StartParsing(T);
  P->Text = ItemsText(P->Handler.Elements());
  return P;
}

const TkvRun* FirstRunWith(const TParsed& P, const std::string& Text) {
  for (const TkvDocItem* I : P.Handler.Elements())
    if (auto* Para = dynamic_cast<const TkvParagraph*>(I))
      for (const TkvDocItem* R : Para->Items())
        if (auto* Run = dynamic_cast<const TkvRun*>(R))
          for (const TkvDocItem* C : Run->Items())
            if (auto* T = dynamic_cast<const TkvTextitem*>(C);
                T && Utf8(T->Text).find(Text) != std::string::npos)
              return Run;
  return nullptr;
}

// ---------------------------------------------------------------- tokenizer

TEST(RTFTokenizer, TokensOfTheGrammar) {
  struct TCase {
    const char* Rtf;
    const char* Expected;  // tokens as C:word=param, T:text, G{...}, B:size
  } Cases[] = {
      {"{\\rtf1 Hello}", "C:\\rtf=1 T:Hello"},
      {"{\\b bold}", "C:\\b= T:bold"},
      {"{\\fs24abc}", "C:\\fs=24 T:abc"},  // letters after the digits are text
      {"{\\li-120 x}", "C:\\li=-120 T:x"},
      {"{caf\\'e9 \\u233?}", "T:caf\xC3\xA9 \xC3\xA9"},             // through Windows-1252 and \u
      {"{\\uc2\\u8364\\'80\\'80 x}", "C:\\uc=2 T:\xE2\x82\xAC x"},  // two substitutes skipped
      {"{a\\\\b\\{c\\}}", "T:a\\b{c}"},
      {"{a\r\nb}", "T:ab"},
      {"{\xe9}", "T:\xC3\xA9"},  // 8-bit text is text
      {"{\\ansicpg1251 \\'cf}", "C:\\ansicpg=1251 T:\xD0\x9F"},
      {"{{\\fonttbl{\\f1\\fcharset204 X;}}\\f1\\'cf}",
       "G{C:\\fonttbl= G{C:\\f=1 C:\\fcharset=204 T:X;}} C:\\f=1 T:\xD0\x9F"},
      {"{\\emdash\\ldblquote q\\rdblquote}", "T:\xE2\x80\x94\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"{{\\*\\foo x}y}", "G{C:\\foo=* T:x} T:y"},
      {"{\\bin3 a}b}c}", "B:3 T:c"},
      {"{open {group", "T:open  G{T:group}"},  // cut short: the group ends
  };
  for (const TCase& C : Cases) {
    TMemoryStream S(std::vector<uint8_t>(C.Rtf, C.Rtf + strlen(C.Rtf)));
    TkvRTFTokenizer T(S);
    std::function<std::string(TkvRTFTokenizer&)> Dump = [&](TkvRTFTokenizer& Tk) {
      std::string Out;
      TkvRTFElement E;
      while (Tk.Get(E)) {
        if (!Out.empty()) Out += " ";
        if (E.ReturnElementType == rtfetControlString)
          Out += "C:" + Utf8(E.RTFString) + "=" + (E.Starred ? "*" : E.Arguement);
        else if (E.ReturnElementType == rtfetText)
          Out += "T:" + Utf8(E.RTFString);
        else if (E.ReturnElementType == rtfetHexData)
          Out += "B:" + std::to_string(E.Data.size());
        else {
          TkvRTFTokenizer Sub(Tk, E);
          Out += "G{" + Dump(Sub) + "}";
        }
      }
      return Out;
    };
    EXPECT_EQ(Dump(T), C.Expected) << C.Rtf;
  }
}

// ---------------------------------------------------------------- handler

TEST(RTFHandler, TextAndStructure) {
  struct TCase {
    const char* Rtf;
    const char* Text;
  } Cases[] = {
      {"{\\rtf1\\pard one\\par two\\par}", "one\ntwo\n"},
      {"{\\rtf1 trailing text without par}", "trailing text without par\n"},
      // \pard resets the properties of the open paragraph and keeps its text
      {"{\\rtf1 kept \\pard words\\par}", "kept words\n"},
      {"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\u233?\\par}", "caf\xC3\xA9 \xC3\xA9\n"},
      {"{\\rtf1{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0\\'cf\\'f0\\par}", "\xD0\x9F\xD1\x80\n"},
      {"{\\rtf1 a{\\*\\bkmkstart hidden}b\\par}", "ab\n"},
      // a stored list label without a list to make it is kept, first in its paragraph
      {"{\\rtf1 a{\\*\\listtext 1.}b\\par}", "1.ab\n"},
      {"{\\rtf1 x\\tab y\\par}", "x\ty\n"},
      {"{\\rtf1\\fs abc\\par}", "abc\n"},  // an empty parameter takes the default
      {"{\\rtf1\\trowd\\cellx2880\\cellx5760\\intbl A\\cell "
       "B\\cell\\row\\trowd\\cellx2880\\cellx5760\\intbl "
       "C\\cell D\\cell\\row\\pard after\\par}",
       "[A|B;C|D;]\nafter\n"},
      {"{\\rtf1\\trowd\\cellx1000\\intbl A\\cell\\row\\pard mid\\par\\trowd\\cellx1000\\intbl "
       "B\\cell\\row\\pard "
       "end\\par}",
       "[A;]\nmid\n[B;]\nend\n"},
      // cells before \trowd and more cells than definitions
      {"{\\rtf1\\intbl A\\cell B\\cell\\row}", "[A|B;]\n"},
      // a nested table inside the first cell of the outer row
      {"{\\rtf1\\pard\\intbl\\itap2 n1\\nestcell "
       "n2\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\cellx1000\\nestrow}"
       "{\\nonesttables\\par}\\pard\\intbl\\itap1 tail\\cell\\pard\\intbl\\itap1 other\\cell"
       "\\trowd\\cellx2000\\cellx4000\\row\\pard after\\par}",
       "[[n1|n2;]\ntail|other;]\nafter\n"},
      {"{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}} of 9\\par}", "7 of 9\n"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Parse(C.Rtf)->Text, C.Text) << C.Rtf;
}

TEST(RTFHandler, CharacterFormattingIsScopedToItsGroup) {
  auto P = Parse("{\\rtf1\\plain{\\b\\i x}y{\\ul z}\\b w\\b0 v\\par}");
  struct TCase {
    const char* Text;
    bool Bold, Italic, Underline;
  } Cases[] = {{"x", true, true, false},
               {"y", false, false, false},
               {"z", false, false, true},
               {"w", true, false, false},
               {"v", false, false, false}};
  for (const TCase& C : Cases) {
    const TkvRun* R = FirstRunWith(*P, C.Text);
    ASSERT_NE(R, nullptr) << C.Text;
    const TkvFontStyles& S = R->RunProperties->FontStyle;
    EXPECT_EQ(S.Contains(fsBold), C.Bold) << C.Text;
    EXPECT_EQ(S.Contains(fsItalic), C.Italic) << C.Text;
    EXPECT_EQ(S.Contains(fsUnderline), C.Underline) << C.Text;
  }
  auto Sizes = Parse("{\\rtf1\\fs21 a\\fs23 b\\fs30x c\\par}");
  EXPECT_EQ(FirstRunWith(*Sizes, "a")->RunProperties->FontSize, 10);  // halves to even
  EXPECT_EQ(FirstRunWith(*Sizes, "b")->RunProperties->FontSize, 12);
  EXPECT_EQ(FirstRunWith(*Sizes, "x c")->RunProperties->FontSize, 15);
}

// The runs of the first paragraph: each run's text with "|" for a line or page break, and
// "b" and the size when it is bold.
std::string RunsOf(const TParsed& P) {
  std::string S;
  const auto* Para = dynamic_cast<const TkvParagraph*>(P.Handler.Elements().at(0));
  for (const TkvDocItem* I : Para->Items()) {
    auto* R = dynamic_cast<const TkvRun*>(I);
    if (!R) continue;
    S += "[";
    for (const TkvDocItem* C : R->Items())
      if (auto* T = dynamic_cast<const TkvTextitem*>(C))
        S += Utf8(T->Text);
      else if (auto* B = dynamic_cast<const TkvBreak*>(C))
        S += B->BreakType == btTab ? "\t" : "|";
    if (R->RunProperties->FontStyle.Contains(fsBold)) S += " b";
    S += " " + std::to_string(R->RunProperties->FontSize) + "]";
  }
  return S;
}

// A line or page break in the properties of the text before it goes into that text's run,
// so that a paragraph of many breaks keeps one run a line, not two; a break after a change
// of properties (a group's end, a formatting word) takes a run of its own in the new ones,
// a tab stays in a run of its own, and text after a break begins a new run.
TEST(RTFHandler, BreaksGoIntoTheRunOfTheTextBefore) {
  struct TCase {
    const char* Rtf;
    const char* Runs;
  } Cases[] = {
      {"{\\rtf1\\fs24 a\\line b\\line c\\par}", "[a| 12][b| 12][c 12]"},
      {"{\\rtf1\\fs24 a\\page b\\par}", "[a| 12][b 12]"},
      {"{\\rtf1\\fs24 {\\b a}\\line b\\par}", "[a b 12][| 12][b 12]"},
      {"{\\rtf1\\fs24 a\\b\\line b\\par}", "[a 12][| b 12][b b 12]"},
      {"{\\rtf1\\fs24 a{\\fs48\\line}b\\par}", "[a 12][| 24][b 12]"},
      {"{\\rtf1\\fs24 a{\\line}b\\par}", "[a| 12][b 12]"},
      {"{\\rtf1\\fs24 \\line\\line a\\par}", "[| 12][| 12][a 12]"},
      {"{\\rtf1\\fs24 a\\tab b\\par}", "[a 12][\t 12][b 12]"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(RunsOf(*Parse(C.Rtf)), C.Runs) << C.Rtf;
  std::string Many = "{\\rtf1 ";
  for (int I = 0; I < 1000; ++I) Many += "x\\line ";
  auto P = Parse(Many + "y\\par}");
  EXPECT_EQ(static_cast<const TkvParagraph*>(P->Handler.Elements().at(0))->GetCount(), 1001);
}

TEST(RTFHandler, EndedParagraphsKeepTheirOwnProperties) {
  auto P = Parse("{\\rtf1\\pard\\qc\\li300 a\\par\\ql b\\par}");
  const auto& E = P->Handler.Elements();
  ASSERT_EQ(E.size(), 2u);
  auto* A = static_cast<TkvParagraph*>(E[0]);
  auto* B = static_cast<TkvParagraph*>(E[1]);
  EXPECT_NE(A->ParagraphProperties.get(), B->ParagraphProperties.get());
  EXPECT_EQ(A->ParagraphProperties->GetHAlignment(), haCenter);
  EXPECT_EQ(B->ParagraphProperties->GetHAlignment(), haLeft);
  EXPECT_EQ(A->ParagraphProperties->LeftIndent, 20);
  EXPECT_EQ(A->ParagraphProperties->SpaceBefore, 0);
  EXPECT_EQ(A->ParagraphProperties->LineSpacing, 240);
  ASSERT_NE(A->GetFinalParagraphProperties(), nullptr);
}

// Line spacing as Word writes it: "\slN\slmult0" is a height in twips (exact when N is
// negative, at least N when positive), "\slN\slmult1" a multiple (N / 240 lines); "\sl"
// alone stays a multiple. The largest heights stay heights (not the mark of a spacing left
// unsaid, which a paragraph's end turns into single spacing).
TEST(RTFHandler, LineSpacingWordsGiveTheirRule) {
  const struct {
    const char* Words;
    int32_t Spacing;
    TkvSpacingRule Rule;
  } Cases[] = {
      {"\\sl-600\\slmult0", 600, srExact},
      {"\\sl600\\slmult0", 600, srAtleast},
      {"\\sl360\\slmult1", 360, srAuto},
      {"\\sl360", 360, srAuto},
      {"\\sl-360", -360, srAuto},
      {"\\sl0\\slmult0", 0, srAuto},
      {"\\slmult0", 240, srAuto},
      {"\\sl-600\\slmult0\\slmult0", 600, srExact},
      {"\\sl-600\\slmult0\\sl360\\slmult1", 360, srAuto},
      {"\\sl-600\\slmult0\\sl360", 360, srAuto},
      {"\\sl-600\\pard\\slmult0", 240, srAuto},
      {"\\sl-2147483647\\slmult0", 2147483646, srExact},
      {"\\sl2147483647\\slmult0", 2147483646, srAtleast},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Words);
    auto P = Parse(std::string("{\\rtf1\\pard") + C.Words + " a\\par}");
    ASSERT_EQ(P->Handler.Elements().size(), 1u);
    const TkvParagraphProperties& PP =
        *static_cast<TkvParagraph*>(P->Handler.Elements()[0])->ParagraphProperties;
    EXPECT_EQ(PP.LineSpacing, C.Spacing);
    EXPECT_EQ(int(PP.LineSpacingRule), int(C.Rule));
  }
}

// What a paragraph and its first run read as: every property "\pard" and "\plain" reset.
std::string PropertiesOf(const TkvParagraph& P) {
  std::ostringstream O;
  const TkvParagraphProperties& PP = *P.ParagraphProperties;
  O << "align " << int(PP.GetHAlignment()) << " sb " << PP.SpaceBefore << " sa " << PP.SpaceAfter
    << " fi " << PP.FirstLineIndent << " li " << PP.LeftIndent << " ri " << PP.RightIndent
    << " sl " << PP.LineSpacing << '/' << int(PP.LineSpacingRule) << " num " << PP.NumberID << '/'
    << PP.NumberLevel << " set " << PP.ExplicitlySetParaProperties << " shade " << PP.ShadeApplied
    << " border " << bool(PP.ParaBorder) << " frame " << bool(PP.Frame) << " tabs "
    << PP.HasTabs() << " style '" << PP.StyleName << "'";
  for (const TkvDocItem* I : P.Items())
    if (auto* R = dynamic_cast<const TkvRun*>(I)) {
      const TkvRunProperties& RP = *R->RunProperties;
      O << " | font '" << RP.GetFontName() << "' " << RP.FontSize << " b" << RP.FontStyle.Contains(fsBold)
        << " i" << RP.FontStyle.Contains(fsItalic) << " u" << RP.FontStyle.Contains(fsUnderline)
        << " s" << RP.FontStyle.Contains(fsStrikeOut) << " color " << int(RP.Brush->Color.Red)
        << ',' << int(RP.Brush->Color.Green) << ',' << int(RP.Brush->Color.Blue) << " hl "
        << RP.IsHighLightColor << " pos " << int(RP.TextAlignment) << " caps " << RP.Caps
        << " set " << RP.ExplicitlySetVal << " cs '" << RP.CS << "' border " << bool(RP.RunBorder);
      if (const TkvFont* F = RP.GetFont()) O << " record '" << F->Name << "' " << F->Size;
      break;
    }
  return O.str();
}

// "\pard" and "\plain" put a paragraph's and its text's properties back to the defaults,
// whatever the paragraph before them set (also inside table cells): the paragraph after
// them reads as the same paragraph in a document of its own.
TEST(RTFHandler, PardAndPlainStartAgainFromTheDefaults) {
  const std::string Head =
      "{\\rtf1{\\fonttbl{\\f1 Courier New;}{\\f2 Symbol;}}{\\colortbl;\\red255\\green0\\blue0;}";
  const struct {
    const char* What;
    const char* Before;  // the paragraph before, with its formatting
  } Cases[] = {
      {"alignment and indents", "\\pard\\qc\\li300\\ri200\\fi-100 one\\par"},
      {"spacing", "\\pard\\sb120\\sa240\\sl360\\slmult1 one\\par"},
      {"a list", "\\pard\\ls1\\ilvl2 one\\par"},
      {"character formatting", "\\pard\\plain\\f1\\fs40\\b\\i\\ul\\strike\\cf1\\highlight1\\super"
                               "\\caps\\scaps\\af2 one\\par"},
      {"formatting in a group", "\\pard{\\qr\\b\\fs50 one}\\par"},
      {"a table cell", "\\trowd\\cellx2000\\pard\\intbl\\qj\\li100\\b\\cf1 one\\cell\\row"},
  };
  auto Fresh = Parse(Head + "\\pard\\plain two\\par}");
  ASSERT_EQ(Fresh->Handler.Elements().size(), 1u);
  const std::string Want = PropertiesOf(*static_cast<TkvParagraph*>(Fresh->Handler.Elements()[0]));
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    auto P = Parse(Head + C.Before + "\\pard\\plain two\\par}");
    const auto& E = P->Handler.Elements();
    ASSERT_EQ(E.size(), 2u) << P->Text;
    auto* Two = dynamic_cast<TkvParagraph*>(E[1]);
    ASSERT_NE(Two, nullptr);
    EXPECT_EQ(ParagraphText(*Two), "two");
    EXPECT_EQ(PropertiesOf(*Two), Want);
    // And the paragraph before keeps its own formatting.
    if (auto* One = dynamic_cast<TkvParagraph*>(E[0])) {
      EXPECT_NE(PropertiesOf(*One), Want);
    }
  }
}

TEST(RTFHandler, TablesCellsAndBorders) {
  auto P = Parse(
      "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\trowd\\trbrdrt\\brdrs\\brdrw16\\brdrcf1"
      "\\clvertalc\\cellx2880\\clvertalb\\clbrdrl\\brdrs\\brdrw8\\cellx5760\\cellx8640"
      "\\intbl a\\cell b\\cell c\\cell\\row}");
  ASSERT_EQ(P->Handler.Elements().size(), 1u);
  auto* T = dynamic_cast<TkvTable*>(P->Handler.Elements()[0]);
  ASSERT_NE(T, nullptr);
  ASSERT_EQ(T->Rows.size(), 1u);
  const TkvTableRow& R = *T->Rows[0];
  ASSERT_EQ(R.Cells.size(), 3u);  // the spare cell is gone
  for (const auto& C : R.Cells) EXPECT_EQ(C->Width, 192);
  EXPECT_EQ(R.Cells[0]->VAlignment, vaCenter);
  EXPECT_EQ(R.Cells[1]->VAlignment, vaBottom);
  ASSERT_EQ(R.Cells[1]->TableCellProperties->borders.count(TkvBorderType::Left), 1u);
  EXPECT_EQ(R.Cells[1]->TableCellProperties->borders.at(TkvBorderType::Left)->BorderWidth, 1);
  // The table's border dictionary is a copy of the row's: same borders, other object.
  ASSERT_EQ(T->TableProperties->borders.count(TkvBorderType::Top), 1u);
  EXPECT_NE(&T->TableProperties->borders, &R.TablePropertiesException->borders);
  const TkvBorder* Top = T->TableProperties->borders.at(TkvBorderType::Top);
  EXPECT_EQ(Top->BorderWidth, 2);
  EXPECT_EQ(Top->Color.Red, 255);
}

TEST(RTFHandler, PictureKeepsOnlyItsDecodedBytes) {
  struct TCase {
    const char* Rtf;
    std::string Bytes;
  } Cases[] = {
      {"{\\rtf1{\\pict\\pngblip\\picwgoal300\\pichgoal150 89504e47\r\n0d0a 1a}\\par}",
       std::string("\x89PNG\r\n\x1a", 7)},
      {"{\\rtf1{\\*\\shppict{\\pict\\pngblip{\\*\\blipuid 00ff}89504e47}}{\\nonshppict{\\pict "
       "00}}\\par}",
       std::string("\x89PNG", 4)},
      {"{\\rtf1{\\pict\\jpegblip\\bin4 \xff\xd8\xff\xe0}\\par}",
       std::string("\xff\xd8\xff\xe0", 4)},
  };
  for (const TCase& C : Cases) {
    auto P = Parse(C.Rtf);
    std::vector<TkvWordImage*> Images;
    for (TkvDocItem* I : P->Handler.Elements())
      if (auto* Para = dynamic_cast<TkvParagraph*>(I))
        for (TkvDocItem* R : Para->Items())
          if (auto* Run = dynamic_cast<TkvRun*>(R))
            for (TkvDocItem* K : Run->Items())
              if (auto* W = dynamic_cast<TkvWordImage*>(K)) Images.push_back(W);
    ASSERT_EQ(Images.size(), 1u) << C.Rtf;
    EXPECT_TRUE(Images[0]->IsInLine);
    TStream* S = Images[0]->ImageStream();
    ASSERT_NE(S, nullptr);
    std::string Got(size_t(S->GetSize()), '\0');
    S->SetPosition(0);
    S->Read(Got.data(), S->GetSize());
    EXPECT_EQ(Got, C.Bytes) << C.Rtf;
    EXPECT_EQ(P->Text, "\n") << C.Rtf;  // no picture text leaks into the paragraph
  }
  auto Scaled =
      Parse("{\\rtf1{\\pict\\picscalex50\\picscaley200\\picwgoal1500\\pichgoal300 00}\\par}");
  TkvDocItem* I =
      static_cast<TkvRun*>(static_cast<TkvParagraph*>(Scaled->Handler.Elements()[0])->Items()[0])
          ->Items()[0];
  EXPECT_EQ(I->GetWidth(), 50);
  EXPECT_EQ(I->GetHeight(), 40);
}

TEST(RTFHandler, SectionsHeadersAndInformation) {
  auto P = Parse(
      "{\\rtf1\\paperw11906\\paperh16838{\\info{\\title The \\u8220?Title\\u8221?}{\\author Ada}"
      "{\\creatim\\yr2021\\mo3\\dy4\\hr5\\min6}{\\revtim\\yr2022\\mo8\\dy9\\hr10\\min11}"
      "{\\printim\\yr2023}}\\sectd\\cols2{\\header\\pard Head\\par}one\\par\\sect two\\par"
      "\\sect\\sectd\\pgwsxn16838\\pghsxn11906 three\\par}");
  const auto& S = P->Handler.Sections();
  ASSERT_EQ(S.size(), 3u);  // \sect without \sectd starts a section of its own
  EXPECT_EQ(S[0]->PageWidth, 794);
  EXPECT_EQ(S[0]->PageHeight, 1123);
  ASSERT_EQ(S[0]->Columns.size(), 2u);
  EXPECT_EQ(S[0]->Columns[0]->space, 48);
  EXPECT_EQ(S[0]->Columns[0]->Width + S[0]->Columns[1]->Width, 794 - 192 - 48);
  EXPECT_EQ(S[2]->PageWidth, 1123);
  EXPECT_EQ(ItemsText(S[0]->DefaultPageHeader->elements), "Head\n");
  EXPECT_EQ(P->Text, "one\ntwo\nthree\n");
  EXPECT_TRUE(static_cast<TkvParagraph*>(P->Handler.Elements()[0])->ContainsSection);
  const TkvWordDocumentInfo* I = P->Handler.DocumentInfo();
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(Utf8(I->Title), "The \xE2\x80\x9CTitle\xE2\x80\x9D");
  EXPECT_EQ(Utf8(I->Author), "Ada");
  EXPECT_EQ(Utf8(I->Created), "2021-03-04T05:06:00Z");
  EXPECT_EQ(Utf8(I->Modified), "2022-08-09T10:11:00Z");
  // Date parts that make no date are left aside.
  auto Bad = Parse("{\\rtf1{\\info{\\creatim\\yr2021\\mo13\\dy40}}x}");
  EXPECT_EQ(Utf8(Bad->Handler.DocumentInfo()->Created), "1899-12-30T00:00:00Z");
}

// The information group's own text and words are no content of the document: only its text
// and date destinations are read, into the document's information.
TEST(RTFHandler, InformationGroupTextIsNoBodyText) {
  const struct {
    const char* Rtf;
    const char* Text;
    const char* Title;
    const char* Created;
  } Cases[] = {
      {"{\\rtf1{\\info{\\title T}INFOTEXT\\par}BODY\\par}", "BODY\n", "T",
       "1899-12-30T00:00:00Z"},
      {"{\\rtf1{\\info INFO\\tab TEXT{\\title T}{\\*\\company C}\\version2\\nofpages3"
       "{\\creatim\\yr2021\\mo3\\dy4}{\\vern U}}BODY\\par}",
       "BODY\n", "T", "2021-03-04T00:00:00Z"},
      {"{\\rtf1{\\info{\\title A}{\\unknownword more text\\par}}BODY\\par}", "BODY\n", "A",
       "1899-12-30T00:00:00Z"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Rtf);
    auto P = Parse(C.Rtf);
    EXPECT_EQ(P->Text, C.Text);
    const TkvWordDocumentInfo* I = P->Handler.DocumentInfo();
    ASSERT_NE(I, nullptr);
    EXPECT_EQ(Utf8(I->Title), C.Title);
    EXPECT_EQ(Utf8(I->Created), C.Created);
  }
}

// ---------------------------------------------------------------- document handler

TEST(RTFDocumentHandler, LoadsAndLaysOutPages) {
  TkvRTFDocumentHandler H(nullptr);
  EXPECT_EQ(H.GetPageCount(), 1);  // nothing loaded
  std::string Rtf = "{\\rtf1\\ansi ";
  for (int I = 0; I < 150; ++I) Rtf += "Line " + std::to_string(I) + " of a long document.\\par ";
  Rtf += "}";
  TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  H.LoadDocument(S);
  EXPECT_TRUE(H.IsLoaded());
  EXPECT_GE(H.GetPageCount(), 2);
  for (int32_t Page = 1; Page <= H.GetPageCount(); ++Page)
    EXPECT_FALSE(H.GetPageElements(Page).empty());
  EXPECT_THROW(H.GetPageElements(H.GetPageCount() + 1), EListError);
  EXPECT_EQ(H.GetPageSize().Height, 400);
  // An empty stream: one A4 section, no items.
  TMemoryStream Empty;
  H.LoadDocument(Empty);
  ASSERT_EQ(H.Sections().size(), 1u);
  EXPECT_EQ(H.Sections()[0]->PageWidth, 793);
  EXPECT_EQ(H.Sections()[0]->PageHeight, 1122);
  EXPECT_THROW(H.LoadDocument("/nonexistent/file.rtf"), ExFileNotFound);
}

TEST(RTFDocumentHandler, KeepsRecordedPagesNotLaidOutOnes) {
  // A few hundred pages: each is recorded into the page store as it is made and freed, so
  // what stays is a few kilobytes a page (a laid-out page kept whole holds its lines and
  // broken words, hundreds of kilobytes), and the pages draw from their recordings.
  std::string Rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs22 ";
  for (int I = 0; I < 11000; ++I)
    Rtf += "Paragraph " + std::to_string(I) + " of a long report, {\\b bold} and plain.\\par ";
  Rtf += "}";
  TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  TkvRTFDocumentHandler H(nullptr);
  H.LoadDocument(S);
  ASSERT_GE(H.GetPageCount(), 200);
  const TkvWordPageStore* Store = H.PageStore();
  ASSERT_NE(Store, nullptr);
  EXPECT_EQ(Store->PageCount(), H.GetPageCount());
  EXPECT_LT(Store->MemoryUsed() / size_t(H.GetPageCount()), 32u * 1024u);
  for (int32_t Page : {1, H.GetPageCount() / 2, H.GetPageCount()}) {
    EXPECT_GT(H.Page(Page).Picture.OperationCount(), 10u) << Page;
    EXPECT_FALSE(H.GetPageElements(Page).empty()) << Page;
  }
  // The last page shows the last paragraph.
  bool Found = false;
  for (TkvDocItem* I : H.GetPageElements(H.GetPageCount()))
    if (ItemsText({I}).find("Paragraph 10999 ") != std::string::npos) Found = true;
  EXPECT_TRUE(Found);
}

// ---------------------------------------------------------------- files of other writers

// The words (ASCII letters and digits) of a text: what both readings share whatever their
// handling of symbols, blanks and characters outside ASCII.
std::vector<std::string> Words(const std::string& S) {
  std::vector<std::string> W;
  std::string Cur;
  for (char C : S) {
    if (std::isalnum(static_cast<unsigned char>(C))) {
      Cur += C;
    } else if (!Cur.empty()) {
      W.push_back(Cur);
      Cur.clear();
    }
    if (static_cast<unsigned char>(C) >= 0x80) Cur.clear();
  }
  if (!Cur.empty()) W.push_back(Cur);
  return W;
}

// unrtf's text of the body: its header block and the list labels it prints on lines of
// their own (the reader leaves list numbers to the list definitions) are left out.
std::string UnrtfBody(const std::string& Path, bool ADropListLabels) {
  std::istringstream In(Shell(Tool("unrtf") + " --text " + Quote(Path) + " 2>/dev/null"));
  std::string Line, Out;
  bool Body = false;
  static const std::regex Label(R"(^\s*([0-9]+\.|[0-9a-z]+\.[0-9a-z.]*|\?)?\s*$)");
  while (std::getline(In, Line)) {
    if (!Body) {
      Body = Line.rfind("-----------------", 0) == 0;
      continue;
    }
    if (ADropListLabels && std::regex_match(Line, Label)) continue;
    // unrtf writes characters it cannot map as "?" (or raw bytes): those are no words.
    for (char& C : Line)
      if (C == '?') C = ' ';
    Out += Line + "\n";
  }
  return Out;
}

const std::map<std::string, std::string>& RtfFixtures() {
  static const std::map<std::string, std::string> Made = [] {
    std::map<std::string, std::string> M;
    static const TTempDir Dir;
    if (HaveTool("soffice")) {
      std::ofstream(Dir / "rich.fodt") << testdoc::RichFodt(3);
      Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
            " -env:UserInstallation=file://" + Dir.Path() +
            "/profile --headless --convert-to rtf rich.fodt >/dev/null 2>&1");
      if (std::filesystem::exists(Dir / "rich.rtf")) M["libreoffice"] = Dir / "rich.rtf";
    }
    if (HaveTool("pandoc")) {
      std::ofstream(Dir / "doc.md") << "# A title\n\nParagraph with \xE2\x80\x9Cquotes\xE2\x80\x9D "
                                       "\xE2\x80\x93 dash and 12 \xE2\x82\xAC. "
                                       "Greek \xCE\xB1\xCE\xB2\xCE\xB3, Cyrillic "
                                       "\xD0\xBF\xD1\x80\xD0\xB8.\n\n*italic* and **bold** "
                                       "and `code`.\n\n| Name | Value |\n|---|---|\n| North | 12 "
                                       "|\n| South | 34 |\n\n- first\n- "
                                       "second\n\n1. one\n2. two\n\n> quoted text\n";
      Shell("cd " + Quote(Dir.Path()) + " && " + Tool("pandoc") + " -s doc.md -o pandoc.rtf");
      if (std::filesystem::exists(Dir / "pandoc.rtf")) M["pandoc"] = Dir / "pandoc.rtf";
    }
    return M;
  }();
  return Made;
}

TEST(RTFFiles, TextEqualsUnrtf) {
  if (RtfFixtures().empty() || !HaveTool("unrtf"))
    GTEST_SKIP() << "soffice, pandoc or unrtf missing";
  for (const auto& [Writer, Path] : RtfFixtures()) {
    TkvRTFDocumentHandler H(nullptr);
    H.LoadDocument(Path);
    EXPECT_GE(H.GetPageCount(), 1) << Writer;
    // The model as read (the layout breaks runs apart at tabs).
    std::ifstream In(Path, std::ios::binary);
    const std::string Rtf((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::string Text = Parse(Rtf)->Text;
    // LibreOffice writes list labels that unrtf prints and the reader makes from the lists;
    // pandoc writes them as text.
    const std::string Unrtf = UnrtfBody(Path, Writer == "libreoffice");
    EXPECT_GT(Words(Text).size(), 20u) << Writer;
    EXPECT_EQ(Words(Text), Words(Unrtf)) << Writer << "\nours:\n" << Text << "\nunrtf:\n" << Unrtf;
  }
}

TEST(RTFFiles, LibreOfficeModel) {
  if (!RtfFixtures().count("libreoffice")) GTEST_SKIP() << "soffice missing";
  TkvRTFDocumentHandler H(nullptr);
  H.LoadDocument(RtfFixtures().at("libreoffice"));
  std::ifstream In(RtfFixtures().at("libreoffice"), std::ios::binary);
  const std::string Text =
      Parse(std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()))
          ->Text;
  EXPECT_NE(
      Text.find("Greek \xCE\xB1\xCE\xB2\xCE\xB3 \xCE\xB4\xCE\xAD\xCE\xBB\xCF\x84\xCE\xB1, Cyrillic "
                "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"),
      std::string::npos)
      << Text;
  EXPECT_NE(Text.find("\xE2\x80\x9Ctypographic quotes\xE2\x80\x9D"), std::string::npos);
  EXPECT_NE(Text.find("[North|12;South|34;]"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Before\tafter the tab"), std::string::npos) << Text;
  ASSERT_NE(H.DocumentInfo(), nullptr);
  EXPECT_EQ(Utf8(H.DocumentInfo()->Author), "Ada Lovelace");
  EXPECT_EQ(Utf8(H.DocumentInfo()->Created), "2021-03-04T05:06:00Z");
  EXPECT_EQ(Utf8(H.DocumentInfo()->Modified), "2022-08-09T10:11:00Z");
  ASSERT_GE(H.Sections().size(), 1u);
  EXPECT_EQ(ItemsText(H.Sections()[0]->DefaultPageHeader->elements), "Header of the report\n");
}

// The text boxes of the model, outermost first: each with the box it stands in (null for
// one of the body).
std::vector<std::pair<const TkvTextBox*, const TkvTextBox*>> TextBoxes(
    const std::vector<TkvDocItem*>& AItems) {
  std::vector<std::pair<const TkvTextBox*, const TkvTextBox*>> R;
  std::function<void(const TkvDocItem*, const TkvTextBox*)> Walk = [&](const TkvDocItem* I,
                                                                       const TkvTextBox* AIn) {
    if (auto* B = dynamic_cast<const TkvTextBox*>(I)) {
      R.push_back({B, AIn});
      AIn = B;
    }
    if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I))
      for (const TkvDocItem* K : C->Items()) Walk(K, AIn);
  };
  for (const TkvDocItem* I : AItems) Walk(I, nullptr);
  return R;
}

// A Flat ODT with a text frame of 6 cm by 3 cm on page 1, between two paragraphs.
const char* kBoxFodt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
<text:p>Before the box.</text:p>
<text:p><draw:frame draw:name="Box1" text:anchor-type="page" text:anchor-page-number="1" svg:x="5cm" svg:y="10cm" svg:width="6cm" svg:height="3cm" draw:z-index="0"><draw:text-box><text:p>Framed words inside</text:p></draw:text-box></draw:frame>After the box.</text:p>
</office:text></office:body></office:document>
)";

// Shapes whose instructions are marked optional ("{\*\shpinst"), as LibreOffice and our own
// saving write them, are read as text boxes of their size holding their text, once (the
// older readers' copy in the shape's result is left aside); a box in a box keeps its own
// place and text, and the outer box keeps its own.
TEST(RTFShapes, OptionalShapeInstructionsGiveTextBoxes) {
  struct TBox {
    const char* Text;       // the box's paragraphs, as ItemsText gives them
    int32_t Width, Height;  // pixels
    int In;                 // the index of the box it stands in, -1 for the body
  };
  struct TCase {
    std::string Name, Rtf;
    std::vector<TBox> Boxes;
    const char* AllWords;  // the model's words in order, the boxes' included
  };
  const std::string Head = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}";
  std::vector<TCase> Cases = {
      {"one box with its older readers' copy",
       Head + "\\pard Before {\\shp{\\*\\shpinst\\shpleft2880\\shptop5760\\shpright5760"
              "\\shpbottom7200{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt \\pard Boxed\\par}"
              "{\\shprslt{\\*\\do\\dobxpage\\dobypage\\dptxbx{\\dptxbxtext \\pard Boxed\\par}}}}}"
              " after\\par}",
       {{"Boxed\n", 192, 96, -1}},
       "Before Boxed after"},
      {"a box in a box",
       Head + "\\pard Body {\\shp{\\*\\shpinst\\shpleft1440\\shptop1440\\shpright7200"
              "\\shpbottom4320{\\shptxt \\pard Outer {\\shp{\\*\\shpinst\\shpleft2880"
              "\\shptop2880\\shpright4320\\shpbottom3600{\\shptxt \\pard Inner\\par}}} "
              "words\\par}}} end\\par}",
       {{"Outer Inner words\n", 384, 192, -1}, {"Inner\n", 96, 48, 0}},
       "Body Outer Inner words end"},
  };
  if (HaveTool("soffice")) {
    static const TTempDir Dir;
    std::ofstream(Dir / "box.fodt") << kBoxFodt;
    Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
          Dir.Path() + "/profile --headless --convert-to rtf box.fodt >/dev/null 2>&1");
    std::ifstream In(Dir / "box.rtf", std::ios::binary);
    const std::string Rtf((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_NE(Rtf.find("{\\*\\shpinst"), std::string::npos);
    // 6 cm by 3 cm at 96 pixels an inch.
    Cases.push_back({"LibreOffice",
                     Rtf,
                     {{"Framed words inside\n", 227, 113, -1}},
                     "Framed words inside Before the box After the box"});
  }
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto P = Parse(C.Rtf);
    const auto Boxes = TextBoxes(P->Handler.Elements());
    ASSERT_EQ(Boxes.size(), C.Boxes.size()) << P->Text;
    for (size_t I = 0; I < Boxes.size(); ++I) {
      const TkvTextBox& B = *Boxes[I].first;
      EXPECT_EQ(ItemsText(B.Items()), C.Boxes[I].Text) << I;
      EXPECT_NEAR(B.GetWidth(), C.Boxes[I].Width, 1) << I;
      EXPECT_NEAR(B.GetHeight(), C.Boxes[I].Height, 1) << I;
      EXPECT_EQ(Boxes[I].second, C.Boxes[I].In < 0 ? nullptr : Boxes[size_t(C.Boxes[I].In)].first)
          << I;
    }
    // Every word once, in its place: nothing of the body lost, no second copy of a box's
    // words.
    std::string All;  // each paragraph's text, those of the boxes included, one a line
    std::function<void(const TkvDocItem*)> Walk = [&](const TkvDocItem* I) {
      if (auto* T = dynamic_cast<const TkvTextitem*>(I)) All += Utf8(T->Text);
      if (auto* Comp = dynamic_cast<const TkvCompositeDocItem*>(I))
        for (const TkvDocItem* K : Comp->Items()) Walk(K);
      if (dynamic_cast<const TkvParagraph*>(I)) All += "\n";
    };
    for (const TkvDocItem* I : P->Handler.Elements()) Walk(I);
    EXPECT_EQ(Words(All), Words(C.AllWords)) << All;
  }
}

// ---------------------------------------------------------------- hostile input

TEST(RTFHostile, EndsCleanly) {
  std::vector<std::pair<std::string, std::string>> Cases;
  {
    std::string Deep = "{\\rtf1 ";
    for (int I = 0; I < 100000; ++I) Deep += "{\\b ";
    Deep += "deep text";
    for (int I = 0; I < 100000; ++I) Deep += "}";
    Cases.push_back({"100,000 nested groups", Deep + "}"});
    Cases.push_back({"100,000 unclosed groups", Deep.substr(0, Deep.size() / 2)});
  }
  {
    std::string Shapes = "{\\rtf1 ";
    for (int I = 0; I < 20000; ++I) Shapes += "{\\shp{\\*\\shpinst\\shpleft10{\\shptxt x ";
    for (int I = 0; I < 20000; ++I) Shapes += "}}}";
    Cases.push_back({"20,000 nested shapes", Shapes + "}"});
    std::string Words = "{\\rtf1 ";
    for (int I = 0; I < 100000; ++I) Words += "\\shp\\field\\shptxt ";
    Cases.push_back({"100,000 destination words without groups", Words + "x}"});
  }
  Cases.push_back({"10 MB \\bin", "{\\rtf1{\\pict\\bin10485760 " + std::string(10485760, '\x7b') +
                                      "}after\\par}"});
  Cases.push_back({"\\bin longer than the file", "{\\rtf1{\\pict\\bin99999999 abc}}"});
  Cases.push_back({"huge parameters",
                   "{\\rtf1\\fs99999999999999\\cols2147483647\\itap999999\\cellx-2147483648 "
                   "\\colno999999 x\\row\\nestrow\\cell\\nestcell\\sect}"});
  {
    // Lists: many definitions and overrides, labels inside labels, level texts whose length
    // runs past their text, and list and level numbers out of range.
    std::string Lists = "{\\rtf1{\\*\\listtable";
    for (int I = 0; I < 10000; ++I)
      Lists += "{\\list{\\listlevel\\levelnfc0{\\leveltext\\'ff\\'08;}{\\levelnumbers\\'ff;}}\\listid" +
               std::to_string(I) + "}";
    Lists += "}{\\*\\listoverridetable";
    for (int I = 0; I < 10000; ++I)
      Lists += "{\\listoverride\\listid" + std::to_string(I) +
               "{\\lfolevel\\listoverridestartat\\levelstartat2147483647}\\ls" + std::to_string(I) + "}";
    Lists += "}";
    for (int I = 0; I < 10000; I += 10)  // (the layout's cost per paragraph is not at issue)
      Lists += "{\\listtext " + std::to_string(I) + ".\\tab}\\pard\\ls" + std::to_string(I) +
               "\\ilvl-5 item\\par\\pard\\ls2147483647\\ilvl99 x\\par";
    for (int I = 0; I < 10000; ++I) Lists += "{\\listtext{\\pntext ";
    Cases.push_back({"10,000 lists, their items and nested labels", Lists + "}"});
  }
  // The widest gap between the most columns (the gaps added up once passed 32 bits).
  Cases.push_back({"\\colsx2147483647 between 64 columns",
                   "{\\rtf1\\sectd\\cols64\\colsx2147483647 a\\sect\\colsx-2147483647 b\\par}"});
  {
    // Sixty-four columns of the tallest page, each filled to its foot, balanced at a
    // continuous section break: their heights added up pass 32 bits.
    std::string Tall = "{\\rtf1\\paperh2147483647\\sectd\\sbknone\\cols64\\colsx0 ";
    for (int I = 0; I < 640; ++I) Tall += "\\pard\\sb2147483647 x\\par ";
    Cases.push_back({"64 columns of the tallest page balanced", Tall + "\\sect\\sbknone y\\par}"});
  }
  Cases.push_back({"stray braces and backslash", "}}}{\\rtf1 a}}}}\\"});
  Cases.push_back({"\\' cut short", "{\\rtf1 a\\'4"});
  // Each case within the hostile bounds of time and peak memory (10 s, 1 GiB more than
  // before).
  for (const auto& [Name, Rtf] : Cases)
    testdoc::WithinHostileBounds(Name, [&, &Name = Name, &Rtf = Rtf] {
      TkvRTFDocumentHandler H(nullptr);
      TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
      EXPECT_NO_THROW(H.LoadDocument(S)) << Name;
      EXPECT_TRUE(H.IsLoaded()) << Name;
    });
  // The deep text survives the depth cap.
  std::string Deep = "{\\rtf1 ";
  for (int I = 0; I < 1000; ++I) Deep += "{";
  Deep += "deep";
  for (int I = 0; I < 1000; ++I) Deep += "}";
  EXPECT_EQ(Parse(Deep + "}")->Text, "deep\n");
}

TEST(RTFHostile, TruncatedFixturesEndCleanly) {
  if (!RtfFixtures().count("libreoffice")) GTEST_SKIP() << "soffice missing";
  std::ifstream In(RtfFixtures().at("libreoffice"), std::ios::binary);
  const std::string All((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  for (int K = 1; K < 16; ++K) {
    const std::string Cut = All.substr(0, All.size() * size_t(K) / 16);
    TMemoryStream S(std::vector<uint8_t>(Cut.begin(), Cut.end()));
    TkvRTFDocumentHandler H(nullptr);
    EXPECT_NO_THROW(H.LoadDocument(S)) << K << "/16";
  }
}

}  // namespace
}  // namespace vellumo::kvconv
