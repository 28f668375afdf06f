// Paragraph and character property modifiers on the Word model's records: one table of
// modifiers with their operands and the property each must give.
#include <gtest/gtest.h>

#include <functional>

#include "convert/readers/doc/kvDOCSprm.h"

namespace vellumo::kvconv {
namespace {

// Feeds hand-built byte strings of Word property modifiers through the parser and checks the
// property each one leaves behind. Both tests walk a local table: every row carries raw bytes and
// a callback, and the loop builds fresh properties and a fresh context, splits the bytes with
// GetPRLs, applies the result and hands the properties to the callback. Rows therefore share no
// state and can be added or reordered freely. Character rows can also start from a bold style,
// because some bold operands are relative to it.
struct TRunCase {
  const char* Label;
  // Opcode and operand bytes, both low byte first, so \x35\x08 is modifier 0x0835. The explicit
  // length given with each literal is required: operands contain zero bytes, at which a plain C
  // string would end.
  std::string Grpprl;
  // Makes both the style and the run bold before parsing, so that a row can tell clearing,
  // inheriting and inverting apart.
  bool StyleBold;
  std::function<void(const TkvRunProperties&)> Check;
};

TEST(DocSprm, CharacterModifiers) {
  // Halves go to the even neighbour: 21 half-points are 10.5 and give 10, while 23 are 11.5 and
  // give 12. Twips are divided by 15, so a word space of 0xFFEC, which is -20, gives -1.33 and
  // ends as -1.
  const TRunCase Cases[] = {
      {"bold 1", std::string("\x35\x08\x01", 3), false,
       [](const TkvRunProperties& R) {
         EXPECT_TRUE(R.FontStyle.Contains(fsBold));
         EXPECT_TRUE(R.IsExplicitlySet(esvBold));
       }},
      {"bold 0 turns it off, explicitly", std::string("\x35\x08\x00", 3), true,
       [](const TkvRunProperties& R) {
         EXPECT_FALSE(R.FontStyle.Contains(fsBold));
         // Not bold and explicitly not bold are different results; the mark records that the
         // modifier itself decided the value.
         EXPECT_TRUE(R.IsExplicitlySet(esvBold));
       }},
      {"bold 0x80 as in a bold style", std::string("\x35\x08\x80", 3), true,
       [](const TkvRunProperties& R) { EXPECT_TRUE(R.FontStyle.Contains(fsBold)); }},
      {"bold 0x80 as in a plain style", std::string("\x35\x08\x80", 3), false,
       [](const TkvRunProperties& R) { EXPECT_FALSE(R.FontStyle.Contains(fsBold)); }},
      {"bold 0x81 opposite of a bold style", std::string("\x35\x08\x81", 3), true,
       [](const TkvRunProperties& R) { EXPECT_FALSE(R.FontStyle.Contains(fsBold)); }},
      {"bold 0x81 opposite of a plain style", std::string("\x35\x08\x81", 3), false,
       [](const TkvRunProperties& R) { EXPECT_TRUE(R.FontStyle.Contains(fsBold)); }},
      {"underline kind 0 is none", std::string("\x3E\x2A\x00", 3), false,
       [](const TkvRunProperties& R) {
         EXPECT_FALSE(R.FontStyle.Contains(fsUnderline));
         // Nothing in this row underlines the run beforehand, so the explicit mark is what shows
         // that kind 0 was applied and not skipped.
         EXPECT_TRUE(R.IsExplicitlySet(esvUnderline));
       }},
      {"underline kind 3", std::string("\x3E\x2A\x03", 3), false,
       [](const TkvRunProperties& R) { EXPECT_TRUE(R.FontStyle.Contains(fsUnderline)); }},
      {"half-points 21 round to even", std::string("\x43\x4A\x15\x00", 4), false,
       [](const TkvRunProperties& R) { EXPECT_EQ(R.FontSize, 10); }},
      {"half-points 23", std::string("\x43\x4A\x17\x00", 4), false,
       [](const TkvRunProperties& R) { EXPECT_EQ(R.FontSize, 12); }},
      {"complex-script size keeps the Latin size",
       std::string("\x43\x4A\x18\x00\x61\x4A\x30\x00", 8), false,
       [](const TkvRunProperties& R) { EXPECT_EQ(R.FontSize, 12); }},
      {"word space -20 twips", std::string("\x40\x88\xEC\xFF", 4), false,
       [](const TkvRunProperties& R) { EXPECT_EQ(R.WordSpace, -1); }},
      {"superscript", std::string("\x48\x2A\x01", 3), false,
       [](const TkvRunProperties& R) { EXPECT_EQ(R.TextAlignment, taSuperscript); }},
      {"highlight 0 is none", std::string("\x0C\x2A\x06\x0C\x2A\x00", 6), false,
       [](const TkvRunProperties& R) { EXPECT_FALSE(R.IsHighLightColor); }},
      {"highlight red", std::string("\x0C\x2A\x06", 3), false,
       [](const TkvRunProperties& R) {
         EXPECT_TRUE(R.IsHighLightColor);
         EXPECT_EQ(R.GetHighLightColor().Red, 255);
       }},
      {"colour", std::string("\x70\x68\x11\x22\x33\x00", 6), false,
       [](const TkvRunProperties& R) {
         // The operand bytes 11 22 33 00 hold red first and blue third; unequal values make a
         // swapped order show up.
         EXPECT_EQ(R.Brush->Color.Red, 0x11);
         EXPECT_EQ(R.Brush->Color.Blue, 0x33);
         EXPECT_TRUE(R.IsExplicitlySet(esvTextColor));
       }},
      {"Latin, East Asian and other fonts apart",
       std::string("\x4F\x4A\x01\x00\x50\x4A\x02\x00\x51\x4A\x00\x00", 12), false,
       [](const TkvRunProperties& R) {
         // Three different indexes, 1, 2 and 0, go through the FontName callback, so a name stored
         // in the wrong script's field cannot pass.
         EXPECT_EQ(R.GetFontName(), "Font1");
         EXPECT_EQ(R.EastAsia, "Font2");
         EXPECT_EQ(R.CS, "Font0");
       }},
  };
  for (const TRunCase& C : Cases) {
    // Checks run inside lambdas, so without the label a failure inside a shared loop would not say
    // which row it belongs to.
    SCOPED_TRACE(C.Label);
    TkvRunProperties Style;
    if (C.StyleBold) Style.FontStyle.Include(fsBold);
    TkvRunProperties Run;
    // The run starts with the style's bold already applied; operand 0x81 must then turn it off,
    // and operand 0x80 must leave it on.
    if (C.StyleBold) Run.FontStyle.Include(fsBold);
    TkvDOCSprmContext Ctx;
    // The context holds a pointer to the local Style, which has to outlive the parse call below.
    Ctx.StyleRun = &Style;
    Ctx.FontName = [](int32_t I) { return "Font" + std::to_string(I); };
    TkvBinaryReader R(C.Grpprl, "grpprl");
    ParseTextRunProperties(Run, GetPRLs(R, int64_t(C.Grpprl.size())), R, Ctx);
    C.Check(Run);
  }
}

// A paragraph row needs no style flag, since none of these operands is resolved against a style.
struct TParaCase {
  const char* Label;
  std::string Grpprl;
  std::function<void(const TkvParagraphProperties&)> Check;
};

TEST(DocSprm, ParagraphModifiers) {
  // The indent 0xFD80 is -640 twips; divided by 15 that is -42.67, which rounds to -43. Rows whose
  // bytes stop after the opcode expect the property to keep its initial value, which for BiDi is
  // -1, distinct from an explicit 0.
  const TParaCase Cases[] = {
      {"left indent -640 twips", std::string("\x5E\x84\x80\xFD", 4),
       [](const TkvParagraphProperties& P) { EXPECT_EQ(P.LeftIndent, -43); }},
      {"exact line 0xFF10", std::string("\x12\x64\x10\xFF\x00\x00", 6),
       [](const TkvParagraphProperties& P) {
         EXPECT_EQ(P.LineSpacing, 260);
         EXPECT_EQ(P.LineSpacingRule, srExact);
       }},
      {"auto line 360", std::string("\x12\x64\x68\x01\x01\x00", 6),
       [](const TkvParagraphProperties& P) {
         // The second word of the operand selects the rule. With 1 the value 0x0168 is kept as 360
         // and is not divided by 15 as indents and spacing are.
         EXPECT_EQ(P.LineSpacing, 360);
         EXPECT_EQ(P.LineSpacingRule, srAuto);
       }},
      {"line rule 2 leaves it", std::string("\x12\x64\x68\x01\x02\x00", 6),
       [](const TkvParagraphProperties& P) { EXPECT_EQ(P.LineSpacing, kUnset); }},
      {"justify 4 is left", std::string("\x61\x24\x04", 3),
       [](const TkvParagraphProperties& P) { EXPECT_EQ(P.GetHAlignment(), haLeft); }},
      {"centre", std::string("\x61\x24\x01", 3),
       [](const TkvParagraphProperties& P) { EXPECT_EQ(P.GetHAlignment(), haCenter); }},
      {"space before and after", std::string("\x13\xA4\xF0\x00\x14\xA4\x78\x00", 8),
       [](const TkvParagraphProperties& P) {
         // 0x00F0 is 240 twips, giving 16, and 0x0078 is 120, giving 8.
         EXPECT_EQ(P.SpaceBefore, 16);
         EXPECT_EQ(P.SpaceAfter, 8);
       }},
      {"table paragraph of depth 2", std::string("\x16\x24\x01\x49\x66\x02\x00\x00\x00", 9),
       [](const TkvParagraphProperties& P) {
         auto* D = dynamic_cast<TkvDocSpecificProperties*>(P.AdditionalInfo.get());
         // A fatal check leaves the lambda at once, so the lines below never dereference a null
         // pointer.
         ASSERT_NE(D, nullptr);
         EXPECT_TRUE(D->IsParaInTable);
         EXPECT_EQ(D->TableNestedLevel, 2);
       }},
      {"border width in eighths of a point",
       std::string("\x4E\xC6\x08\x00\x00\xFF\x00\x18\x07\x04\x00", 11),
       [](const TkvParagraphProperties& P) {
         ASSERT_TRUE(P.ParaBorder && P.ParaBorder->Top);
         // The width byte 0x18 is 24 eighths of a point, hence 3.
         EXPECT_EQ(P.ParaBorder->Top->BorderWidth, 3);
         EXPECT_EQ(P.ParaBorder->Top->PenStyle, dsDash);
         EXPECT_EQ(P.ParaBorder->Top->Color.Blue, 255);
       }},
      {"page break before", std::string("\x07\x24\x01", 3),
       [](const TkvParagraphProperties& P) { EXPECT_TRUE(P.PageBreakBefore); }},
      {"page break before switched off", std::string("\x07\x24\x01\x07\x24\x00", 6),
       [](const TkvParagraphProperties& P) { EXPECT_FALSE(P.PageBreakBefore); }},
      {"page break before without its operand", std::string("\x07\x24", 2),
       [](const TkvParagraphProperties& P) { EXPECT_FALSE(P.PageBreakBefore); }},
      {"right to left", std::string("\x41\x24\x01", 3),
       [](const TkvParagraphProperties& P) { EXPECT_EQ(P.BiDi, 1); }},
      {"right to left switched off", std::string("\x41\x24\x01\x41\x24\x00", 6),
       [](const TkvParagraphProperties& P) { EXPECT_EQ(P.BiDi, 0); }},
      {"right to left without its operand", std::string("\x41\x24", 2),
       [](const TkvParagraphProperties& P) { EXPECT_EQ(P.BiDi, -1); }},
      {"no direction stated", std::string("\x07\x24\x01", 3),
       [](const TkvParagraphProperties& P) { EXPECT_EQ(P.BiDi, -1); }},
      {"two tab stops added: right with dots at 5 inches, left at 1 inch",
       std::string("\x15\xC6\x08\x00\x02\x20\x1C\xA0\x05\x0A\x00", 11),
       [](const TkvParagraphProperties& P) {
         // The cast is needed to call GetTabs through a const reference; it is valid because the
         // loop's P is not itself a const object.
         auto& Tabs = const_cast<TkvParagraphProperties&>(P).GetTabs();
         ASSERT_EQ(Tabs.size(), 2u);
         // Stops stay in operand order, not sorted by position: 0x1C20 is 7200 twips, giving 480,
         // and comes before 1440, giving 96.
         EXPECT_EQ(Tabs[0]->Position, 480);
         // Descriptor 0x0A packs both settings: its low three bits are 2, right alignment, and the
         // next three are 1, dots.
         EXPECT_EQ(Tabs[0]->TabStopValue, tsvEnd);
         EXPECT_EQ(Tabs[0]->LeadingChar, tscDot);
         EXPECT_EQ(Tabs[1]->Position, 96);
         EXPECT_EQ(Tabs[1]->TabStopValue, tsvStart);
         EXPECT_EQ(Tabs[1]->LeadingChar, tscNone);
       }},
      {"a tab stop added, then taken away",
       std::string("\x0D\xC6\x05\x00\x01\xA0\x05\x00"
                   "\x15\xC6\x06\x01\xA0\x05\x00\x00\x00",
                   17),
       [](const TkvParagraphProperties& P) {
         EXPECT_TRUE(const_cast<TkvParagraphProperties&>(P).GetTabs().empty());
       }},
      {"more tab stops counted than the operand holds",
       std::string("\x15\xC6\x08\x00\x05\x20\x1C\xA0\x05\x0A\x00", 11),
       [](const TkvParagraphProperties& P) {
         // Five stops would need 15 bytes after the two counts, but 6 remain, so no stop is taken,
         // not even those that would fit.
         EXPECT_TRUE(const_cast<TkvParagraphProperties&>(P).GetTabs().empty());
       }},
      {"list level and id", std::string("\x0A\x26\x02\x0B\x46\x03\x00", 7),
       [](const TkvParagraphProperties& P) {
         EXPECT_EQ(P.NumberLevel, 2);
         EXPECT_EQ(P.NumberID, 3);
       }},
      {"large block beyond the data stream ends the list",
       std::string("\x46\x66\xFF\xFF\x00\x00\x13\xA4\xF0\x00", 10),
       [](const TkvParagraphProperties& P) { EXPECT_EQ(P.SpaceBefore, kUnset); }},
  };
  for (const TParaCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TkvParagraphProperties P;
    TkvDOCSprmContext Ctx;
    // Ten bytes, so the large-block row's offset 0xFFFF lies far past the end; the space-before
    // modifier that follows it must then stay unapplied.
    Ctx.DataStream = "0123456789";
    TkvBinaryReader R(C.Grpprl, "grpprl");
    ParseParagraphProperties(P, GetPRLs(R, int64_t(C.Grpprl.size())), R, Ctx);
    C.Check(P);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
