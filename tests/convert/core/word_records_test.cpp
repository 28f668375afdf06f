// The Word model's run and paragraph records: runs and paragraphs that resolve to the same
// values share one final record, so SameAs must tell apart records that differ in any one
// field, and a copy must be the same as what it copies. Each field is changed in turn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/word/kvWordDOMClasses.h"
#include "convert/core/word/kvWordDocument.h"
#include "convert/core/word/kvWordStyles.h"

namespace vellumo::kvconv {
namespace {

// A run record with a value in every field, as style resolution leaves one.
std::unique_ptr<TkvRunProperties> FullRun() {
  // The border is a fresh object on each call, so two results of this function can be the same
  // only if SameAs looks at what RunBorder holds, not at its address.
  auto R = std::make_unique<TkvRunProperties>();
  auto F = std::make_unique<TkvFont>();
  F->Name = "Times New Roman";
  F->Size = 12;
  // Name and Size are filled in first because the font is handed over here and F must not be used
  // afterwards.
  R->SetFont(std::move(F));
  R->SetFontName("Times New Roman");
  // This size is kept apart from the font's own Size. Both start at 12, and the change table moves
  // them one at a time, FontSize to 14 and the font's Size to 9.
  R->FontSize = 12;
  // The border has to be present: two changes write through RunBorder, and "no border" differs
  // from the base only because there is one to take away.
  R->RunBorder = std::make_unique<TkvBorder>(1);
  return R;
}

using TRunChange = std::pair<const char*, std::function<void(TkvRunProperties&)>>;

// Each entry pairs a label for failure messages with a change that must move its field off the
// value FullRun leaves there. An entry that sets the value already present would make the
// inequality checks fail. A field added to the run record needs an entry here, or a SameAs that
// forgets it goes unnoticed.
const std::vector<TRunChange>& RunChanges() {
  // The capture-free lambdas below can name these three objects only because they are static.
  // Records are given their addresses, so they must also outlive the records under test.
  static TkvStyle Style("7");
  static std::map<std::string, TkvFont*> Pool;
  static TkvFont GDI;
  static const std::vector<TRunChange> C = {
      {"brush colour", [](TkvRunProperties& R) { R.Brush->Color.Green = 9; }},
      {"brush style", [](TkvRunProperties& R) { R.Brush->Style = bsClear; }},
      {"no brush", [](TkvRunProperties& R) { R.Brush.reset(); }},
      {"InterCharSpace", [](TkvRunProperties& R) { R.InterCharSpace = 2; }},
      {"WordSpace", [](TkvRunProperties& R) { R.WordSpace = 4; }},
      {"StyleID", [](TkvRunProperties& R) { R.StyleID = "5"; }},
      {"TextAlignment", [](TkvRunProperties& R) { R.TextAlignment = taSuperscript; }},
      {"GDIFont", [](TkvRunProperties& R) { R.GDIFont = &GDI; }},
      {"Tab", [](TkvRunProperties& R) { R.Tab = true; }},
      {"FontPool", [](TkvRunProperties& R) { R.FontPool = &Pool; }},
      {"IsHighLightColor", [](TkvRunProperties& R) { R.IsHighLightColor = true; }},
      {"FUnderlinePosition", [](TkvRunProperties& R) { R.FUnderlinePosition = 3; }},
      {"FUnderlineThickness", [](TkvRunProperties& R) { R.FUnderlineThickness = 2; }},
      {"Caps", [](TkvRunProperties& R) { R.Caps = true; }},
      {"FontSize", [](TkvRunProperties& R) { R.FontSize = 14; }},
      {"underline", [](TkvRunProperties& R) { R.FontStyle.Include(fsUnderline); }},
      {"strike-out", [](TkvRunProperties& R) { R.FontStyle.Include(fsStrikeOut); }},
      {"ASCII face", [](TkvRunProperties& R) { R.ASCII = "Arial"; }},
      {"ANSI face", [](TkvRunProperties& R) { R.ANSI = "Arial"; }},
      {"CS face", [](TkvRunProperties& R) { R.CS = "Arial"; }},
      {"EastAsia face", [](TkvRunProperties& R) { R.EastAsia = "MS Mincho"; }},
      {"explicit flags", [](TkvRunProperties& R) { R.SetExplicitly(esvUnderline); }},
      {"Hidden", [](TkvRunProperties& R) { R.Hidden = true; }},
      {"StyleName", [](TkvRunProperties& R) { R.StyleName = "Emphasis"; }},
      {"border width", [](TkvRunProperties& R) { R.RunBorder->BorderWidth = 3; }},
      {"border lines", [](TkvRunProperties& R) { R.RunBorder->Lines = blDouble; }},
      {"no border", [](TkvRunProperties& R) { R.RunBorder.reset(); }},
      {"Fontreference", [](TkvRunProperties& R) { R.Fontreference = 2; }},
      {"ColorReference", [](TkvRunProperties& R) { R.ColorReference = 3; }},
      {"HighlightColorReference", [](TkvRunProperties& R) { R.HighlightColorReference = 4; }},
      {"DoubleStrikeOut", [](TkvRunProperties& R) { R.DoubleStrikeOut = true; }},
      {"Emboss", [](TkvRunProperties& R) { R.Emboss = true; }},
      {"Engrave", [](TkvRunProperties& R) { R.Engrave = true; }},
      {"font name", [](TkvRunProperties& R) { R.GetFont()->Name = "Courier New"; }},
      {"font size", [](TkvRunProperties& R) { R.GetFont()->Size = 9; }},
      {"font style", [](TkvRunProperties& R) { R.GetFont()->Style.Include(fsUnderline); }},
      {"font pitch", [](TkvRunProperties& R) { R.GetFont()->FontPitch = 1; }},
      {"font character set", [](TkvRunProperties& R) { R.GetFont()->CharacterSet = 2; }},
      {"style", [](TkvRunProperties& R) { R.SetStyle(&Style); }},
      {"highlight colour",
       [](TkvRunProperties& R) {
         R.SetHighLightColor({0, 255, 0});
       }},
      {"font name and faces", [](TkvRunProperties& R) { R.SetFontName("Courier New"); }},
  };
  return C;
}

// Starts from one untouched base and applies one change per round to a new record, so a failure
// points at a single field.
TEST(WordRecords, RunRecordsThatDifferInAnyFieldAreNotTheSame) {
  const auto Base = FullRun();
  // This stops the test, unlike the checks below. If two untouched records already differed, the
  // inequality checks would all pass without proving anything.
  ASSERT_TRUE(Base->SameAs(*FullRun()));
  for (const auto& [Name, Change] : RunChanges()) {
    SCOPED_TRACE(Name);
    // A new record for each round keeps changes from piling up; with a reused one, an earlier
    // difference would hide a field that SameAs ignores.
    auto Other = FullRun();
    Change(*Other);
    EXPECT_FALSE(Base->SameAs(*Other));
    // The reverse call matters for fields that can be null. With "no border", Base has a border
    // and Other has none, so this direction starts from the null side and must not take a missing
    // value for a match.
    EXPECT_FALSE(Other->SameAs(*Base));
    // A copy keeps every value: it is the same as what it copies.
    EXPECT_TRUE(Other->Clone()->SameAs(*Other));
  }
}

using TParaChange = std::pair<const char*, std::function<void(TkvParagraphProperties&)>>;

// Follows the same scheme as the run test, one level up: the "run record" entry changes only
// Emboss inside the nested record, so SameAs has to look into RunProperties as well as at the
// paragraph's own fields.
TEST(WordRecords, ParagraphRecordsThatDifferInAnyFieldAreNotTheSame) {
  // Static so that the "style" lambda can take its address without a capture.
  static TkvStyle Style("3");
  const std::vector<TParaChange> Changes = {
      {"SpaceBefore", [](TkvParagraphProperties& P) { P.SpaceBefore = 6; }},
      {"SpaceAfter", [](TkvParagraphProperties& P) { P.SpaceAfter = 6; }},
      {"FirstLineIndent", [](TkvParagraphProperties& P) { P.FirstLineIndent = 6; }},
      {"LeftIndent", [](TkvParagraphProperties& P) { P.LeftIndent = 6; }},
      {"RightIndent", [](TkvParagraphProperties& P) { P.RightIndent = 6; }},
      {"LineSpacing", [](TkvParagraphProperties& P) { P.LineSpacing = 360; }},
      {"DefaultTabStop", [](TkvParagraphProperties& P) { P.DefaultTabStop = 48; }},
      {"Hanging", [](TkvParagraphProperties& P) { P.Hanging = 6; }},
      {"FVAlignment", [](TkvParagraphProperties& P) { P.FVAlignment = vaBottom; }},
      {"run record", [](TkvParagraphProperties& P) { P.RunProperties->Emboss = true; }},
      {"StyleID", [](TkvParagraphProperties& P) { P.StyleID = "2"; }},
      {"StyleName", [](TkvParagraphProperties& P) { P.StyleName = "Heading"; }},
      {"PageBreakBefore", [](TkvParagraphProperties& P) { P.PageBreakBefore = true; }},
      {"KeepLines", [](TkvParagraphProperties& P) { P.KeepLinesTogetherInSamePage = true; }},
      {"AfterAutoSpacing", [](TkvParagraphProperties& P) { P.AfterAutoSpacing = true; }},
      {"ContextualSpace", [](TkvParagraphProperties& P) { P.ContextualSpace = true; }},
      {"BiDi", [](TkvParagraphProperties& P) { P.BiDi = 1; }},
      {"NumberID", [](TkvParagraphProperties& P) { P.NumberID = 2; }},
      {"NumberLevel", [](TkvParagraphProperties& P) { P.NumberLevel = 1; }},
      {"ShadingColor", [](TkvParagraphProperties& P) { P.ShadingColor.Blue = 7; }},
      {"ShadeApplied", [](TkvParagraphProperties& P) { P.ShadeApplied = true; }},
      {"LineSpacingRule", [](TkvParagraphProperties& P) { P.LineSpacingRule = srExact; }},
      {"explicit flags", [](TkvParagraphProperties& P) { P.ExplicitlySetParaProperties = 2; }},
      {"ColorReference", [](TkvParagraphProperties& P) { P.ColorReference = 1; }},
      {"Fontreference", [](TkvParagraphProperties& P) { P.Fontreference = 1; }},
      {"alignment", [](TkvParagraphProperties& P) { P.SetHAlignment(haCenter); }},
      {"style", [](TkvParagraphProperties& P) { P.SetStyle(&Style); }},
  };
  // Gives each paragraph a run record of its own. If two paragraphs shared one, the "run record"
  // change would reach the base too and the two would still compare the same.
  auto Full = [] {
    auto P = std::make_unique<TkvParagraphProperties>();
    P->RunProperties = FullRun();
    return P;
  };
  // BaseRecord owns the paragraph and has to live as long as the Base reference taken from it.
  const auto BaseRecord = Full();
  const TkvParagraphProperties& Base = *BaseRecord;
  ASSERT_TRUE(Base.SameAs(*Full()));
  for (const auto& [Name, Change] : Changes) {
    SCOPED_TRACE(Name);
    const auto OtherRecord = Full();
    TkvParagraphProperties& Other = *OtherRecord;
    Change(Other);
    EXPECT_FALSE(Base.SameAs(Other));
    EXPECT_FALSE(Other.SameAs(Base));
    EXPECT_TRUE(Other.Clone()->SameAs(Other));
  }
}

// Style resolution hands consecutive runs of the same values one record, and each run of
// other values a record of its own: a run never shows its neighbour's formats.
TEST(WordRecords, ResolvedRunsShareOnlyTheSameValues) {
  TkvDocumentMediator M(nullptr);
  TkvParagraph P;
  // Entries 0 and 1 state nothing and should resolve alike; 2 to 5 each state one effect, setting
  // both the value and its explicit flag; 6 states nothing again, to show that the spacing of
  // entry 5 does not carry over.
  const std::vector<std::function<void(TkvRunProperties&)>> Own = {
      [](TkvRunProperties&) {},
      [](TkvRunProperties&) {},
      [](TkvRunProperties& R) { R.DoubleStrikeOut = true, R.SetExplicitly(esvDoubleStrikeOut); },
      [](TkvRunProperties& R) { R.Emboss = true, R.SetExplicitly(esvEmboss); },
      [](TkvRunProperties& R) { R.Engrave = true, R.SetExplicitly(esvEngrave); },
      [](TkvRunProperties& R) { R.WordSpace = 4, R.SetExplicitly(esvCharacterSpacing); },
      [](TkvRunProperties&) {},
  };
  std::vector<TkvRun*> Runs;
  // Runs are added in the order of Own, so index K below means the same entry in both lists.
  for (const auto& Set : Own) {
    auto* R = new TkvRun();
    Set(*R->RunProperties);
    R->Add(new TkvTextitem(u"x", nullptr));
    P.Add(R);
    Runs.push_back(R);
  }
  // The final records are read only after this call, once the paragraph holds all its runs with
  // their text.
  M.WordStyles->Updater().ApplyStyleHierarchy(&P, &M);
  auto F = [&](size_t K) { return Runs[K]->GetFinalRunProperties(); };
  // F returns pointers, so this asks for one shared record, not just for equal values.
  EXPECT_EQ(F(0), F(1));
  // Starts at 2 because runs 0 and 1 are meant to share. Each later run is compared only with the
  // one before it, so nothing is claimed about runs 0 and 6, though both state nothing.
  for (size_t K = 2; K < Runs.size(); ++K) EXPECT_NE(F(K), F(K - 1)) << K;
  EXPECT_TRUE(F(2)->DoubleStrikeOut && !F(3)->DoubleStrikeOut);
  EXPECT_TRUE(F(3)->Emboss && !F(3)->Engrave && !F(4)->Emboss);
  EXPECT_TRUE(F(4)->Engrave && !F(5)->Engrave);
  EXPECT_EQ(F(5)->WordSpace, 4);
  // Run 5 has a spacing of 4 and run 6 states none, so the value must drop back to 0.
  EXPECT_EQ(F(6)->WordSpace, 0);
}

// A run of a character style that sets double strike-out, emboss and a spacing keeps them
// where it states nothing, and takes them away where it states them off (or a spacing of
// 0), as a run takes away its style's bold.
TEST(WordRecords, RunsTakeTheirStylesEffectsUnlessTheyStateThemOff) {
  TkvDocumentMediator M(nullptr);
  auto Style = std::make_unique<TkvStyle>("Shaded");
  Style->StyleType = stCharecter;
  Style->RunProperties = std::make_unique<TkvRunProperties>();
  // A reference into the style's record, used to fill it before the style is moved into WordStyles
  // below, after which the local pointer is empty.
  TkvRunProperties& SR = *Style->RunProperties;
  SR.DoubleStrikeOut = SR.Emboss = true;
  SR.WordSpace = 4;
  // The flags mark these values as stated by the style, the same flags that the second run sets on
  // itself.
  for (uint8_t F : {esvDoubleStrikeOut, esvEmboss, esvCharacterSpacing}) SR.SetExplicitly(F);
  M.WordStyles->Add(std::move(Style));
  TkvParagraph P;
  // Both kinds of run name the style by the ID given to its constructor. With Off, only the flags
  // are set and the values stay at their defaults, which is how a run states an effect as off:
  // flag set, DoubleStrikeOut false, WordSpace 0.
  auto AddRun = [&](bool Off) {
    auto* R = new TkvRun();
    R->RunProperties->StyleID = "Shaded";
    if (Off)
      for (uint8_t F : {esvDoubleStrikeOut, esvEmboss, esvCharacterSpacing})
        R->RunProperties->SetExplicitly(F);
    R->Add(new TkvTextitem(u"x", nullptr));
    P.Add(R);
    return R;
  };
  TkvRun* Kept = AddRun(false);
  TkvRun* Off = AddRun(true);
  // The style must already be in WordStyles and both runs in the paragraph, since this is where
  // the runs' StyleID is resolved.
  M.WordStyles->Updater().ApplyStyleHierarchy(&P, &M);
  const TkvRunProperties* K = Kept->GetFinalRunProperties();
  const TkvRunProperties* O = Off->GetFinalRunProperties();
  EXPECT_TRUE(K->DoubleStrikeOut && K->Emboss);
  EXPECT_EQ(K->WordSpace, 4);
  // The flagged run ends with its own false and 0 although the style says true and 4, so the flag
  // decides, not whether the value differs from the default.
  EXPECT_FALSE(O->DoubleStrikeOut || O->Emboss);
  EXPECT_EQ(O->WordSpace, 0);
}

}  // namespace
}  // namespace vellumo::kvconv
