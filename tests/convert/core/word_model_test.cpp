// The Word model: structure and copies, fields, style resolution, list numbering, layout
// tags (word breaking, decimal tabs, over-wide words) and text-line placement.
#include <gtest/gtest.h>

#include "convert/core/framework/kvmCanvas.h"
#include "convert/core/word/kvWordDocument.h"
#include "convert/core/word/kvWordStyles.h"
#include "convert/core/word/kvWordTags.h"
#include "platform/fonts/Fonts.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;

// Cuts each UTF-16 unit down to one char, so only ASCII text comes through unchanged. A test whose
// text goes beyond ASCII has to compare the u16string itself, as the accented title further down
// does.
std::string Narrow(const std::u16string& S) { return std::string(S.begin(), S.end()); }

// A canvas that records what is drawn and measures every character as 7 x 16 pixels.
class TRecordingCanvas : public TkvBaseCanvas {
 public:
  struct TText {
    std::u16string Text;
    int32_t Left, Top, Size;
  };
  // The width is seven pixels per UTF-16 unit, not per character: "12.50" is 35 wide, and a
  // character of two units is 14. The font plays no part, so the pixel values expected with this
  // canvas do not depend on installed fonts.
  TSize Measure(const std::u16string& S) override {
    return TSize(static_cast<int32_t>(S.size()) * 7, 16);
  }
  std::unique_ptr<TStream> GetImageStream(const std::vector<uint8_t>&) override { return nullptr; }
  // The font size is noted at the moment of drawing, because the caller may put the canvas state
  // back right after. A size of 0 means no font was set.
  void DrawString(const std::u16string& S, int32_t L, int32_t T, bool) override {
    Texts.push_back({S, L, T, FFont ? FFont->Size : 0});
  }
  void DrawImage(TStream*, const TRect&) override {}
  void DrawLine(const TkvPoint&, const TkvPoint&) override {}
  void DrawRect(const TRect&, bool, bool) override {}
  void CreateCanvas() override {}
  std::vector<TText> Texts;
};

// The items go in through Add, in the order listed, so the run also keeps up what it derives from
// its items, such as ContainsTextBox.
TkvRun* MakeRun(std::initializer_list<TkvDocItem*> Items) {
  auto* R = new TkvRun();
  for (TkvDocItem* I : Items) R->Add(I);
  return R;
}

// The item starts without run properties. Resolving the styles of its paragraph later points it at
// the final record of its run.
TkvTextitem* Text(const char16_t* S) { return new TkvTextitem(S, nullptr); }

// Items that are not text, such as breaks and text boxes, are passed over. A test that must know
// whether a break is still there has to check the run's count as well.
std::vector<std::string> RunTexts(const TkvRun* R) {
  std::vector<std::string> Out;
  for (TkvDocItem* I : R->Items())
    if (auto* T = dynamic_cast<TkvTextitem*>(I)) Out.push_back(Narrow(T->Text));
  return Out;
}

// ---------------------------------------------------------------- structure

TEST(WordModel, SectionDefaultsAndIndependentClones) {
  TkvSection S;
  EXPECT_EQ(S.PageWidth, 816);
  EXPECT_EQ(S.PageHeight, 1056);
  EXPECT_EQ(S.PageMargin->Left, 96);
  EXPECT_EQ(S.PageMargin->Bottom, 96);
  EXPECT_EQ(S.SpaceBetweenColumns, -1);
  EXPECT_TRUE(S.EqualWidthColumns);

  // Each value from here on differs from its default or is absent in a new section, so a copy that
  // forgot one of them would fail below.
  S.EqualWidthColumns = false;
  S.PageBorder = std::make_unique<TkvPageBorder>();
  S.PageBorder->Top = std::make_unique<TkvBorder>(2);
  S.Columns.push_back(std::make_unique<TkvWordColumn>(TkvWordColumn{300, 20}));
  S.DefaultPageHeader->elements.push_back(new TkvParagraph());
  auto* P = new TkvParagraph();
  S.Add(P);
  S.Add(new TkvTable());
  // Clone hands back a pointer of a base type. Releasing it and wrapping the cast pointer passes
  // ownership to Copy, so the section is freed exactly once.
  auto Copy = std::unique_ptr<TkvSection>(static_cast<TkvSection*>(S.Clone().release()));
  EXPECT_FALSE(Copy->EqualWidthColumns) << "the column setting is copied";
  ASSERT_EQ(Copy->GetCount(), 2);
  EXPECT_EQ(static_cast<TkvParagraph*>(Copy->GetItem(0))->GetSection(), Copy.get());
  // Add leaves a paragraph's own section null, while Clone sets it on the copied child. Code that
  // needs GetSection cannot count on Add alone.
  EXPECT_EQ(P->GetSection(), nullptr);
  EXPECT_NE(Copy->PageMargin.get(), S.PageMargin.get());
  EXPECT_NE(Copy->PageBorder->Top.get(), S.PageBorder->Top.get());
  EXPECT_NE(Copy->DefaultPageHeader.get(), S.DefaultPageHeader.get());
  ASSERT_EQ(Copy->DefaultPageHeader->elements.size(), 1u);
  EXPECT_NE(Copy->DefaultPageHeader->elements[0], S.DefaultPageHeader->elements[0]);
  ASSERT_EQ(Copy->Columns.size(), 1u);
  EXPECT_EQ(Copy->Columns[0]->Width, 300);
  // With the original's column destroyed, the spacing of 20 can only come from a column that
  // belongs to the copy.
  S.Columns.clear();
  EXPECT_EQ(Copy->Columns[0]->space, 20);
}

TEST(WordModel, ParagraphAddTakesARunApartAroundATextBoxKeepingItsFormatting) {
  TkvParagraph P;
  TkvRun* R = MakeRun({Text(u"A"), new TkvTextBox(), Text(u"B")});
  R->RunProperties->FontSize = 14;
  R->RunProperties->FontStyle.Include(kvconv::fsBold);
  ASSERT_TRUE(R->ContainsTextBox);
  // The run is replaced by three children in the same order: a run with "A", the text box, a run
  // with "B". R is not used after this call, since the paragraph takes it apart; the test reads
  // the new runs through P.
  P.Add(R);
  ASSERT_EQ(P.GetCount(), 3);
  auto* R1 = dynamic_cast<TkvRun*>(P.GetItem(0));
  auto* Box = dynamic_cast<TkvTextBox*>(P.GetItem(1));
  auto* R2 = dynamic_cast<TkvRun*>(P.GetItem(2));
  ASSERT_TRUE(R1 && Box && R2);
  EXPECT_EQ(RunTexts(R1), std::vector<std::string>{"A"});
  EXPECT_EQ(RunTexts(R2), std::vector<std::string>{"B"});
  // Both halves must carry the size and the bold style of the run they came from, not only the
  // first one.
  for (TkvRun* N : {R1, R2}) {
    EXPECT_EQ(N->RunProperties->FontSize, 14);
    EXPECT_TRUE(N->RunProperties->FontStyle.Contains(kvconv::fsBold));
  }
  // A paragraph added to a paragraph hands over its children.
  auto* Inner = new TkvParagraph();
  Inner->Add(MakeRun({Text(u"C")}));
  P.Add(Inner);
  EXPECT_EQ(P.GetCount(), 4);
}

TEST(WordModel, CopiesOfBreaksRowsAndRunsAreIndependent) {
  TkvBreak B(btPage);
  // The flag is set before copying, so the copy is expected to carry the state of the break as
  // well as its type.
  B.BreakApplied = true;
  auto C = B.Clone();
  EXPECT_EQ(static_cast<TkvBreak*>(C.get())->BreakType, btPage);
  EXPECT_TRUE(static_cast<TkvBreak*>(C.get())->BreakApplied);

  // The arguments are the row height and the number of cells. The height reaches each of the three
  // cells and also the row's own properties, which are checked last.
  TkvTableRow Row(20, 3);
  ASSERT_EQ(Row.Cells.size(), 3u);
  for (auto& Cell : Row.Cells) EXPECT_EQ(Cell->Height, 20);
  // A null cell is ignored, so the count stays at three and later loops over Cells meet no null
  // entry.
  Row.InsertCell(nullptr);
  EXPECT_EQ(Row.Cells.size(), 3u);
  {
    // The copy dies at the end of this block, before the row's properties are read again. If the
    // two rows shared one properties object, the read after the block would touch freed memory.
    auto RowCopy = Row.Clone();
    EXPECT_NE(RowCopy->TableRowProperties.get(), Row.TableRowProperties.get());
  }
  EXPECT_EQ(Row.TableRowProperties->Height, 20);

  TkvRun R;
  // The tag is built with a pointer to this run, so a copied tag would still refer to the
  // original; the copy starts without one.
  R.Tag = std::make_unique<TkvTextRunTag>(&R);
  R.Add(Text(u"x"));
  auto RC = std::unique_ptr<TkvRun>(static_cast<TkvRun*>(R.Clone().release()));
  EXPECT_EQ(RC->Tag, nullptr) << "a run's tag is not copied";
  // The final properties of the copy are a record apart from its own properties. Resolving styles
  // can therefore write to one without changing what the document itself set.
  EXPECT_NE(RC->GetFinalRunProperties(), RC->RunProperties.get());
  EXPECT_NE(RC->GetItem(0), R.GetItem(0));
}

TEST(WordModel, ResourcesAndImages) {
  TkvResourceCollection Res;
  auto* A = new TkvImageResource("a.png");
  auto* Dup = new TkvImageResource("a.png");
  auto* NoName = new TkvImageResource("");
  EXPECT_TRUE(Res.AddResource(A));
  EXPECT_FALSE(Res.AddResource(Dup)) << "a second resource of one name is not added";
  // A refused resource still belongs to the caller, which has to delete it. The two accepted ones
  // are left to the collection.
  delete Dup;
  EXPECT_TRUE(Res.AddResource(NoName));
  EXPECT_EQ(Res.GetResource(NoName->ResourceId), NoName);
  EXPECT_EQ(Res.GetEnumerator().size(), 2u);

  A->SetResourceFile("/tmp/a.png");
  TkvWordImage Img(&Res);
  Img.SetResourceId(A->ResourceId);
  // Setting an unknown id does nothing: the image keeps the id it had, and so the file name found
  // through it.
  Img.SetResourceId(999999);
  EXPECT_EQ(Img.GetResourceId(), A->ResourceId) << "an id the collection lacks is not taken";
  EXPECT_EQ(Img.ImageStream(), nullptr);
  EXPECT_EQ(Img.FileName(), "/tmp/a.png");

  Img.DistL = 5;
  Img.EffectRectangle.Left = 3;
  auto Sq = std::make_unique<TkvWrapSquare>();
  Sq->DistL = 9;
  Sq->EffectExtentRectangle.Left = 2;
  Img.Wrap = std::move(Sq);
  // The wrap's distance of 9 takes the place of the image's own 5. Neither effect rectangle is
  // added: the result is 9, not 9 + 2, and not 5 + 3.
  EXPECT_EQ(Img.LeftDistFromText(), 9);
}

TEST(WordModel, SuperscriptTextIsDrawnSmallerAndOnePixelRight) {
  TkvRunProperties RP;
  auto F = std::make_unique<TkvFont>();
  F->Name = "Liberation Sans";
  F->Size = 12;
  RP.SetFont(std::move(F));
  RP.TextAlignment = taSuperscript;
  TkvTextitem T(u"2", &RP);
  T.SetBoundingRect(TRect(100, 50, 110, 60));
  TRecordingCanvas C;
  // The font of 12 is drawn at 8, two thirds of its size, and the left edge moves from 100 to 101.
  // Draw sets the font for this one call and then restores the canvas, so the size is visible only
  // in what the canvas recorded.
  T.Draw(&C);
  ASSERT_EQ(C.Texts.size(), 1u);
  EXPECT_EQ(C.Texts[0].Size, 8);
  EXPECT_EQ(C.Texts[0].Left, 101);
  EXPECT_EQ(C.GetFont(), nullptr) << "the canvas gets its own state back";
}

// ---------------------------------------------------------------- fields

TEST(WordFields, CodesParse) {
  // Instruction names match by exact case: "PAGE" is known, while "page" keeps its text but gets
  // no type and no instruction. The picture loses its quotes, and "am/pm" in it becomes "tt".
  // Without a format switch the formatting is the merge format, and a code of spaces alone parses
  // to an empty instruction without failing.
  const struct {
    const char16_t* Code;
    const char* Instruction;
    TkvFieldType Type;
    TkvFieldInstruction Ins;
    const char* Picture;
    TkvFieldFormattingType Formatting;
  } Cases[] = {
      {u"DATE \\@ \"d MMMM yyyy\" \\* MERGEFORMAT", "DATE", ftDateTime, fiNone, "d MMMM yyyy",
       fftMergeFormat},
      {u"TIME \\@ \"h:mm am/pm\"", "TIME", ftDateTime, fiNone, "h:mm tt", fftMergeFormat},
      {u"DATE \\@ \"dddd, MMMM d, yyyy\"", "DATE", ftDateTime, fiNone, "dddd, MMMM d, yyyy",
       fftMergeFormat},
      {u"DATE \\@ \"M/d/yyyy\"", "DATE", ftDateTime, fiNone, "M/d/yyyy", fftMergeFormat},
      {u" PAGE ", "PAGE", ftNotDefined, fiPage, "", fftMergeFormat},
      {u"NUMPAGES \\* CHARFORMAT", "NUMPAGES", ftNotDefined, fiNumPages, "", fftCharFormat},
      {u"AUTHOR", "AUTHOR", ftAuthor, fiNone, "", fftMergeFormat},
      {u"page", "page", ftNotDefined, fiNone, "", fftMergeFormat},
      {u"    ", "", ftNotDefined, fiNone, "", fftMergeFormat},
  };
  for (const auto& C : Cases) {
    // A new object for each case, so that no picture or formatting of the code before can be taken
    // for a parsed one.
    TkvFieldCode F;
    F.SetCode(C.Code);
    EXPECT_EQ(Narrow(F.Instruction), C.Instruction) << Narrow(C.Code);
    EXPECT_EQ(F.FieldType, C.Type) << Narrow(C.Code);
    EXPECT_EQ(F.FieldInstruction, C.Ins) << Narrow(C.Code);
    EXPECT_EQ(Narrow(F.FDateTimeFormat), C.Picture) << Narrow(C.Code);
    EXPECT_EQ(F.FFieldFormattingType, C.Formatting) << Narrow(C.Code);
  }
  TkvFieldCode M;
  // The name ends at the first switch. The quoted texts after \b and \f belong to the switches and
  // must not end up in the merge field name.
  M.SetCode(u"MERGEFIELD Name \\b \"Dear \" \\f \"!\"");
  EXPECT_TRUE(M.IsMergeRelatedField);
  EXPECT_EQ(Narrow(M.MergeFieldName), "Name");
}

TkvRun* ResultRun(const char16_t* S) { return MakeRun({Text(S)}); }

TEST(WordFields, EvaluationAndFactory) {
  // Only Info matters here: the fields read the creator, the creation date and the title from it
  // when they are updated. The other overrides are there because the base class is abstract.
  class TDoc : public TkvBaseDocumentHandler {
   public:
    TkvPage* GetPage(int32_t) override { return nullptr; }
    int32_t GetPageCount() override { return 0; }
    void LoadFromFile(const std::string&, const std::string&) override {}
    const TkvWordDocumentInfo* GetWordDocumentInfo() const override { return &Info; }
    TkvWordDocumentInfo Info;
  } Doc;
  Doc.Info.Creator = u"Ann";
  Doc.Info.Created = u"2024-13-45T10:00:00";  // not a date

  // The last argument is false throughout this helper. With true, a FORMTEXT code yields no field
  // at all, which is checked at the end of the test, so callers of GetField must be ready for
  // null.
  auto Make = [&](const char16_t* Code, std::vector<TkvRun*> Result) {
    auto FC = std::make_unique<TkvFieldCode>();
    FC->SetCode(Code);
    return TkvWordHelperFunctions::GetField(&Doc, std::move(FC), std::move(Result), false);
  };
  auto Author = Make(u"AUTHOR", {ResultRun(u"old"), ResultRun(u"more")});
  Author->UpdateFieldForViewer();
  ASSERT_EQ(Author->Result().size(), 1u) << "the result becomes one run with one item";
  EXPECT_EQ(RunTexts(Author->Result()[0]), std::vector<std::string>{"Ann"});

  auto Created = Make(u"CREATEDATE", {ResultRun(u"as read")});
  // Month 13 and day 45 make no date. The update must neither throw nor blank the field; it keeps
  // the text stored with the document.
  EXPECT_NO_THROW(Created->UpdateFieldForViewer());
  EXPECT_EQ(RunTexts(Created->Result()[0]), std::vector<std::string>{"as read"});

  // The clock is a shared hook, fixed here to 14:07 on 5 March 2024 so that the expected texts
  // hold on any day. The picture with "am/pm" turns hour 14 into "2:07 PM"; DATE without a picture
  // prints the date and the time.
  FieldClock().Now = [] { return EncodeDateTime({2024, 3, 5, 14, 7, 0}); };
  auto Time = Make(u"TIME \\@ \"h:mm am/pm\"", {ResultRun(u"x")});
  Time->UpdateFieldForViewer();
  EXPECT_EQ(RunTexts(Time->Result()[0]), std::vector<std::string>{"2:07 PM"});
  auto Date = Make(u"DATE", {ResultRun(u"x")});
  Date->UpdateFieldForViewer();
  EXPECT_EQ(RunTexts(Date->Result()[0]), std::vector<std::string>{"3/5/2024 2:07:00 PM"});
  // Without this reset the fixed time would stay in force for later tests in the same process. The
  // checks since it was set are EXPECT, not ASSERT, so a failed one does not skip this line.
  FieldClock().Now = nullptr;

  Doc.Info.Title = u"hello";
  auto Title = Make(u"TITLE \\* FirstCap", {ResultRun(u"x")});
  Title->UpdateFieldForViewer();
  EXPECT_EQ(RunTexts(Title->Result()[0]), std::vector<std::string>{"Hello"});
  // The case switches change the whole value.
  Doc.Info.Title = u"the QUICK  brown fox";
  // Caps raises the first letter of each word and leaves the rest, so "QUICK" stays as it is; the
  // double space is kept too. The switch name may be in lower case, a MERGEFORMAT after it does
  // not undo it, and Arabic leaves a text value alone.
  const std::pair<const char16_t*, const char*> Cases[] = {
      {u"TITLE \\* Upper", "THE QUICK  BROWN FOX"},
      {u"TITLE \\* Lower", "the quick  brown fox"},
      {u"TITLE \\* Caps", "The QUICK  Brown Fox"},
      {u"TITLE \\* FirstCap", "The QUICK  brown fox"},
      {u"TITLE \\* upper \\* MERGEFORMAT", "THE QUICK  BROWN FOX"},
      {u"TITLE \\* Arabic", "the QUICK  brown fox"},
  };
  for (const auto& [Code, Expected] : Cases) {
    auto F = Make(Code, {ResultRun(u"x")});
    F->UpdateFieldForViewer();
    EXPECT_EQ(RunTexts(F->Result()[0]), std::vector<std::string>{Expected}) << Narrow(Code);
  }
  Doc.Info.Title = u"\u00e9clair";
  auto Accent = Make(u"TITLE \\* Upper", {ResultRun(u"x")});
  Accent->UpdateFieldForViewer();
  // Compared as UTF-16, because upper-casing must also work outside ASCII and Narrow would cut the
  // accented letter to a single byte.
  EXPECT_EQ(static_cast<TkvTextitem*>(Accent->Result()[0]->GetItem(0))->Text, u"\u00c9CLAIR");

  // The factory chooses the class from the parsed instruction. As parsing is strict about case,
  // "Page" below gives a field that is not a page field.
  EXPECT_TRUE(dynamic_cast<TkvPageField*>(Make(u"PAGE", {}).get()));
  EXPECT_TRUE(dynamic_cast<TkvNumPages*>(Make(u"NUMPAGES", {}).get()));
  EXPECT_TRUE(dynamic_cast<TkvDateField*>(Make(u"DATE", {}).get()));
  EXPECT_TRUE(Make(u"MERGEREC", {})->FieldCode->IsMergeRelatedField);
  auto Lower = Make(u"Page", {});
  EXPECT_FALSE(dynamic_cast<TkvPageField*>(Lower.get()));
  auto FormCode = std::make_unique<TkvFieldCode>();
  FormCode->SetCode(u"FORMTEXT");
  EXPECT_EQ(TkvWordHelperFunctions::GetField(&Doc, std::move(FormCode), {}, true), nullptr);
  EXPECT_NE(Make(u"FORMTEXT", {}), nullptr);
}

// ---------------------------------------------------------------- style resolution

std::unique_ptr<TkvStyle> ParagraphStyle(const std::string& Id, const std::string& BasedOn = "") {
  auto S = std::make_unique<TkvStyle>(Id);
  // The name differs from the id, so a lookup by one cannot succeed by accident through the other.
  S->StyleName = Id + " name";
  S->BasedOn = BasedOn;
  S->ParagraphProperties = std::make_unique<TkvParagraphProperties>();
  S->RunProperties = std::make_unique<TkvRunProperties>();
  return S;
}

// Member order matters. WS refers to the styles held by M, so M must be built first; Paragraphs
// comes last and is destroyed first, while the styles its records may refer to still exist.
struct TStyleFixture {
  TkvDocumentMediator M{nullptr};
  TkvWordStyles& WS = *M.WordStyles;
  // The fixture owns the paragraph and frees it with itself, so the returned pointer is good for
  // as long as the fixture lives. The runs are added before any style is resolved.
  TkvParagraph* Para(const std::string& StyleId, std::initializer_list<TkvRun*> Runs) {
    auto* P = new TkvParagraph();
    P->ParagraphProperties->StyleID = StyleId;
    for (TkvRun* R : Runs) P->Add(R);
    Paragraphs.emplace_back(P);
    return P;
  }
  std::vector<std::unique_ptr<TkvParagraph>> Paragraphs;
};

// Each level of the chain sets something the others do not, so every final value shows which level
// it came from. The font size, bold and italic are set together with their explicit flags, while
// the paragraph spacings are set without one.
TEST(WordStyles, PrecedenceWithTheMendedFlags) {
  TStyleFixture F;
  auto Normal = ParagraphStyle("Normal");
  Normal->DefaultStyle = true;
  Normal->ParagraphProperties->SpaceAfter = 11;
  F.WS.Add(std::move(Normal));
  auto Base = ParagraphStyle("Base");
  Base->ParagraphProperties->SetHAlignment(haCenter);
  Base->ParagraphProperties->SpaceBefore = 5;
  Base->ParagraphProperties->GetTabs().push_back(std::make_unique<TkvTab>());
  Base->RunProperties->FontSize = 16;
  Base->RunProperties->SetExplicitly(esvFontSize);
  F.WS.Add(std::move(Base));
  // Based on Base, so Base is applied first and this style over it: the space before goes from 5
  // to 7, while the centring, which only Base sets, remains.
  auto Heading = ParagraphStyle("Heading", "Base");
  Heading->ParagraphProperties->SpaceBefore = 7;  // the later style wins
  Heading->RunProperties->SetFontName("Liberation Serif");
  F.WS.Add(std::move(Heading));
  auto Strong = std::make_unique<TkvStyle>("Strong");
  Strong->StyleType = stCharecter;
  Strong->RunProperties = std::make_unique<TkvRunProperties>();
  Strong->RunProperties->FontStyle.Include(kvconv::fsBold);
  Strong->RunProperties->SetExplicitly(esvBold);
  F.WS.Add(std::move(Strong));

  auto* BoldRun = MakeRun({Text(u"b")});
  BoldRun->RunProperties->StyleID = "Strong";
  auto* ItalicRun = MakeRun({Text(u"i")});
  ItalicRun->RunProperties->FontStyle.Include(kvconv::fsItalic);
  ItalicRun->RunProperties->SetExplicitly(esvItalic);
  TkvParagraph* H = F.Para("Heading", {BoldRun, ItalicRun});
  // Tab stops add up instead of replacing each other: one from Base and this one make the two
  // expected in the final record.
  H->ParagraphProperties->GetTabs().push_back(std::make_unique<TkvTab>());
  TkvParagraph* Plain = F.Para("", {MakeRun({Text(u"p")})});
  TkvParagraph* ByName = F.Para("", {MakeRun({Text(u"n")})});
  // This paragraph has no style id, only a name. Resolution has to turn "Base name" into the id
  // "Base" first, and the centring shows that it did.
  ByName->ParagraphProperties->StyleName = "Base name";

  // The final records are made by this call, so all styles, runs and tabs must be in place before
  // it.
  for (TkvParagraph* P : {H, Plain, ByName}) F.WS.Updater().ApplyStyleHierarchy(P, &F.M);

  const TkvParagraphProperties* HF = H->GetFinalParagraphProperties();
  ASSERT_NE(HF, nullptr);
  EXPECT_EQ(HF->GetHAlignment(), haCenter) << "a paragraph of a centred style stays centred";
  EXPECT_EQ(HF->SpaceBefore, 7);
  EXPECT_EQ(HF->SpaceAfter, 0) << "the default style applies only to unstyled paragraphs";
  EXPECT_EQ(const_cast<TkvParagraphProperties*>(HF)->GetTabs().size(), 2u);
  // One record gathers three sources: bold from the run's character style, size 16 from Base and
  // the face from Heading.
  TkvRunProperties* B = BoldRun->GetFinalRunProperties();
  EXPECT_TRUE(B->FontStyle.Contains(kvconv::fsBold))
      << "a run of a bold character style stays bold";
  EXPECT_EQ(B->FontSize, 16);
  EXPECT_EQ(B->GetFont()->Name, "Liberation Serif");
  EXPECT_TRUE(ItalicRun->GetFinalRunProperties()->FontStyle.Contains(kvconv::fsItalic));
  // The character style belongs to the first run alone; its bold must not leak into the neighbour
  // in the same paragraph.
  EXPECT_FALSE(ItalicRun->GetFinalRunProperties()->FontStyle.Contains(kvconv::fsBold));
  // The text item points to this very record, not to a copy, so measuring and drawing see the
  // resolved values.
  EXPECT_EQ(static_cast<TkvTextitem*>(BoldRun->GetItem(0))->RunProperties, B);

  EXPECT_EQ(Plain->GetFinalParagraphProperties()->SpaceAfter, 11);
  TkvRunProperties* PR = static_cast<TkvRun*>(Plain->GetItem(0))->GetFinalRunProperties();
  EXPECT_EQ(PR->FontSize, 10) << "font size never set: 10";
  EXPECT_EQ(PR->GetFont()->Name, "Times New Roman");
  EXPECT_EQ(ByName->GetFinalParagraphProperties()->GetHAlignment(), haCenter)
      << "a style found through its name";
}

TEST(WordStyles, ChainsThatComeBackEndAndParagraphsStillGetFinalRecords) {
  TStyleFixture F;
  // A is based on B and B on A. The walk has to stop at a style it has met already, or it would
  // never end; each style still counts once, giving 3 from A and 4 from B.
  auto A = ParagraphStyle("A", "B");
  A->ParagraphProperties->SpaceBefore = 3;
  auto B = ParagraphStyle("B", "A");
  B->ParagraphProperties->SpaceAfter = 4;
  F.WS.Add(std::move(A));
  F.WS.Add(std::move(B));
  TkvParagraph* P = F.Para("A", {MakeRun({Text(u"x")})});
  F.WS.Updater().ApplyStyleHierarchy(P, &F.M);
  ASSERT_NE(P->GetFinalParagraphProperties(), nullptr);
  EXPECT_EQ(P->GetFinalParagraphProperties()->SpaceBefore, 3);
  EXPECT_EQ(P->GetFinalParagraphProperties()->SpaceAfter, 4);
}

TEST(WordStyles, TableStylesAndRegionsGatedByTheLook) {
  TStyleFixture F;
  auto TS = std::make_unique<TkvTableStyle>("Grid");
  TS->ParagraphProperties = std::make_unique<TkvParagraphProperties>();
  TS->ParagraphProperties->SpaceAfter = 2;
  TS->RunProperties = std::make_unique<TkvRunProperties>();
  auto First = std::make_unique<TkvConditionalTableStyle>();
  First->RunProperties = std::make_unique<TkvRunProperties>();
  First->RunProperties->FontStyle.Include(kvconv::fsBold);
  First->RunProperties->SetExplicitly(esvBold);
  TS->ConditionalStyles[trFirstRow] = std::move(First);
  F.WS.Add(std::move(TS));
  // The row is marked as a first row in both passes and only the table's look changes. Bold
  // appears when both agree, while the space after of 2, set for the whole table style, applies
  // either way.
  for (bool LookFirstRow : {true, false}) {
    TkvTable T(1, 20, 1);
    T.TableProperties->StyleID = "Grid";
    T.TableProperties->Look[trFirstRow] = LookFirstRow;
    T.Rows[0]->TableRowProperties->CNFStyles[trFirstRow] = true;
    TkvTableCell* Cell = T.Rows[0]->Cells[0].get();
    TkvRun* R = MakeRun({Text(u"x")});
    TkvParagraph* P = F.Para("", {R});
    // The paragraph is not placed in the cell; table, row and cell reach the updater as arguments.
    // The table is new in each pass, because this call marks the cell as updated and a second pass
    // could not tell the mark from an old one.
    F.WS.Updater().ApplyStyleHierarchy(P, &F.M, &T, T.Rows[0].get(), Cell);
    EXPECT_EQ(P->GetFinalParagraphProperties()->SpaceAfter, 2);
    EXPECT_EQ(R->GetFinalRunProperties()->FontStyle.Contains(kvconv::fsBold), LookFirstRow);
    ASSERT_TRUE(Cell->TableCellProperties);
    EXPECT_TRUE(Cell->TableCellProperties->IsPropertyUpdated);
  }
}

TEST(WordStyles, TablesOfStyles) {
  TkvWordStyles WS;
  auto Normal = ParagraphStyle("Normal");
  Normal->DefaultStyle = true;
  WS.Add(std::move(Normal));
  WS.Add(ParagraphStyle("Normal"));  // the first style of an id stays
  EXPECT_EQ(WS.Count(), 1);
  EXPECT_EQ(WS.StyleNameToIDMapper["Normal name"], "Normal");
  ASSERT_EQ(WS.DefaultStyles.count(stParagraph), 1u);
  // The style calls itself "Other" but is stored under the key given to Update, so it is found as
  // "Normal" afterwards.
  auto Heading = ParagraphStyle("Other");
  Heading->ParagraphProperties->SpaceAfter = 9;
  WS.Update("Normal", std::move(Heading));
  ASSERT_NE(WS.Find("Normal"), nullptr);
  EXPECT_EQ(WS.Find("Normal")->ParagraphProperties->SpaceAfter, 9);
  // The new style is not a default one, so the entry has to go; otherwise it would still point at
  // the style that was just replaced.
  EXPECT_EQ(WS.DefaultStyles.count(stParagraph), 0u) << "the replaced default is gone";
  EXPECT_TRUE(WS.ParagraphStyles.count("Normal"));
  // Remove passes the style to the caller. A second removal of the same id returns null here,
  // whereas the plain style collection below throws.
  auto Removed = WS.Remove("Normal");
  EXPECT_NE(Removed, nullptr);
  EXPECT_FALSE(WS.StyleExists("Normal"));
  EXPECT_EQ(WS.Remove("Normal"), nullptr);
  TkvStyles Plain;
  EXPECT_THROW(Plain.Remove("missing"), EListError);
}

// Copies of the styles and of the shared document state are whole and independent: table
// styles stay table styles with their regions, defaults are recorded, lists keep their
// levels, linked styles point into the copy, theme fonts come along.
TEST(WordStyles, CopiesOfStylesListsAndTheMediator) {
  // Held through a pointer so that the original can be destroyed before the copy, which the end of
  // the test relies on.
  auto Original = std::make_unique<TkvDocumentMediator>(nullptr);
  TkvDocumentMediator& M = *Original;
  auto Normal = ParagraphStyle("Normal");
  Normal->DefaultStyle = true;
  Normal->ParagraphProperties->SpaceAfter = 11;
  M.WordStyles->Add(std::move(Normal));
  auto Grid = std::make_unique<TkvTableStyle>("Grid");
  Grid->TableCellProperties = std::make_unique<TkvTableCellProperties>();
  Grid->ConditionalStyles[trFirstRow] = std::make_unique<TkvConditionalTableStyle>();
  Grid->ConditionalStyles[trFirstRow]->RunProperties = std::make_unique<TkvRunProperties>();
  Grid->ConditionalStyles[trFirstRow]->RunProperties->FontSize = 20;
  M.WordStyles->Add(std::move(Grid));
  auto ListStyle = ParagraphStyle("ListStyle");
  ListStyle->StyleType = stNumbering;
  M.WordStyles->Add(std::move(ListStyle));
  M.WordStyles->DocDefaultRunProperty = std::make_unique<TkvRunProperties>();
  M.WordStyles->DocDefaultRunProperty->FontSize = 9;
  auto List = std::make_unique<TkvNumber>(4);
  List->DependentID = 7;
  List->NumberType = ntAbstract;
  auto Level = std::make_unique<TkvNumberLevel>();
  Level->LevelText = u"%1)";
  Level->ParagraphProperties = std::make_unique<TkvParagraphProperties>();
  Level->ParagraphProperties->LeftIndent = 36;
  List->AddNumberingLevel(0, std::move(Level));
  // A plain pointer into this document's styles. Copied as it is, it would lead back to the
  // original, so Clone has to look up the matching style in the copy.
  List->LinkedStyle = M.WordStyles->Find("ListStyle");
  M.AbstractNumbers[4] = std::move(List);
  M.ConcreteNumbers[5] = std::make_unique<TkvNumber>(5);
  M.MinorFontGroup["latin"] = TkvThemeFont{"latin", "Carlito"};

  std::unique_ptr<TkvDocumentMediator> C = M.Clone(nullptr);
  TkvWordStyles& WS = *C->WordStyles;
  ASSERT_EQ(WS.Count(), 3);
  for (const char* Id : {"Normal", "Grid", "ListStyle"}) {
    ASSERT_NE(WS.Find(Id), nullptr) << Id;
    EXPECT_NE(WS.Find(Id), M.WordStyles->Find(Id)) << Id << ": a copy, not the same style";
  }
  ASSERT_EQ(WS.DefaultStyles.count(stParagraph), 1u);
  EXPECT_EQ(WS.DefaultStyles[stParagraph], WS.Find("Normal"));
  EXPECT_EQ(WS.Find("Normal")->ParagraphProperties->SpaceAfter, 11);
  // The collection stores styles through their base type, so a copy made as a plain style would
  // lose the regions. The cast fails if that happens.
  auto* G = dynamic_cast<TkvTableStyle*>(WS.Find("Grid"));
  ASSERT_NE(G, nullptr) << "a table style stays one";
  EXPECT_TRUE(WS.TableStyles.count("Grid"));
  ASSERT_TRUE(G->ConditionalStyles.count(trFirstRow));
  EXPECT_EQ(G->ConditionalStyles[trFirstRow]->RunProperties->FontSize, 20);
  EXPECT_NE(G->TableCellProperties, nullptr);
  ASSERT_NE(WS.DocDefaultRunProperty, nullptr);
  EXPECT_EQ(WS.DocDefaultRunProperty->FontSize, 9);
  ASSERT_TRUE(C->AbstractNumbers.count(4) && C->ConcreteNumbers.count(5));
  TkvNumber* L = C->AbstractNumbers[4].get();
  EXPECT_EQ(L->NumberID, 4);
  EXPECT_EQ(L->DependentID, 7);
  EXPECT_EQ(L->NumberType, ntAbstract);
  ASSERT_NE(L->GetNumberingLevel(0), nullptr);
  EXPECT_NE(L->GetNumberingLevel(0), M.AbstractNumbers[4]->GetNumberingLevel(0));
  EXPECT_EQ(L->GetNumberingLevel(0)->LevelText, u"%1)");
  EXPECT_EQ(L->GetNumberingLevel(0)->ParagraphProperties->LeftIndent, 36);
  EXPECT_EQ(L->LinkedStyle, WS.Find("ListStyle")) << "the copy's own style";
  EXPECT_EQ(C->MinorFontGroup["latin"].Typeface, "Carlito");
  // Changing the copy leaves the original alone.
  WS.Find("Normal")->ParagraphProperties->SpaceAfter = 1;
  G->ConditionalStyles[trFirstRow]->RunProperties->FontSize = 1;
  L->GetNumberingLevel(0)->LevelText = u"x";
  EXPECT_EQ(M.WordStyles->Find("Normal")->ParagraphProperties->SpaceAfter, 11);
  EXPECT_EQ(static_cast<TkvTableStyle*>(M.WordStyles->Find("Grid"))
                ->ConditionalStyles[trFirstRow]
                ->RunProperties->FontSize,
            20);
  EXPECT_EQ(M.AbstractNumbers[4]->GetNumberingLevel(0)->LevelText, u"%1)");
  // The original goes first: the copy reads nothing of it.
  Original.reset();
  EXPECT_EQ(WS.Find("Normal")->ParagraphProperties->SpaceAfter, 1);
  // Reading through LinkedStyle after the original is gone would touch freed memory if the pointer
  // had not been moved to the copy's own style.
  EXPECT_EQ(L->LinkedStyle->StyleID, "ListStyle");
  EXPECT_EQ(G->ConditionalStyles[trFirstRow]->RunProperties->FontSize, 1);
}

// ---------------------------------------------------------------- numbering

struct TListFixture : TStyleFixture {
  // A decimal list (id 1 over abstract 10) with level texts "%1." and "%1.%2.", and a
  // bullet list (id 2).
  TListFixture() {
    auto Abs = std::make_unique<TkvNumber>(10);
    const char16_t* Texts[] = {u"%1.", u"%1.%2."};
    for (int32_t L = 0; L < 2; ++L) {
      auto Level = std::make_unique<TkvNumberLevel>();
      // "%1" and "%2" stand for the counts of levels 0 and 1: placeholders count from one, levels
      // from zero.
      Level->LevelText = Texts[L];
      Level->LevelValue = L;
      Abs->AddNumberingLevel(L, std::move(Level));
    }
    M.AbstractNumbers[10] = std::move(Abs);
    auto List = std::make_unique<TkvNumber>(1);
    // List 1 has no levels of its own and finds them through abstract definition 10. The bullet
    // list below carries its level itself and needs no definition.
    List->DependentID = 10;
    M.ConcreteNumbers[1] = std::move(List);
    auto Bullets = std::make_unique<TkvNumber>(2);
    auto BL = std::make_unique<TkvNumberLevel>();
    BL->NumberFormat = nfBullet;
    BL->LevelText = u"*";
    Bullets->AddNumberingLevel(0, std::move(BL));
    M.ConcreteNumbers[2] = std::move(Bullets);
  }
  // Adds one paragraph to the given list and level, resolves it and returns the number text. Each
  // call moves the counters on, so the order of calls in a test is part of what it checks.
  std::string Number(int32_t List, int32_t Level, bool Empty = false) {
    TkvParagraph* P = Empty ? Para("", {}) : Para("", {MakeRun({Text(u"t")})});
    P->ParagraphProperties->NumberID = List;
    P->ParagraphProperties->NumberLevel = Level;
    WS.Updater().ApplyStyleHierarchy(P, &M);
    auto* Tag = dynamic_cast<TkvparagraphTag*>(P->Tag.get());
    if (!Tag || !Tag->IsNumRunAdded) return "(none)";
    // The number is inserted as the first run of the paragraph, in front of its text. The flag has
    // to be checked first: without a number, item 0 would be the text itself, or absent in an
    // empty paragraph.
    return RunTexts(static_cast<TkvRun*>(P->GetItem(0)))[0];
  }
};

TEST(WordNumbering, CountersAcrossLevels) {
  TListFixture F;
  // A deeper level shows the current count of the level above, and starts again when that one
  // moves on: after "1.2." the next top paragraph is "2.", and the one below it "2.1.", not
  // "2.3.".
  const std::pair<int32_t, const char*> Steps[] = {
      {0, "1."}, {1, "1.1."}, {1, "1.2."}, {0, "2."}, {1, "2.1."}};
  for (const auto& [Level, Expected] : Steps) EXPECT_EQ(F.Number(1, Level), Expected);
  EXPECT_EQ(F.Number(2, 0), "*") << "a bullet is its level text";
  EXPECT_EQ(F.Number(1, 0, true), "(none)") << "an empty paragraph is not numbered";
  EXPECT_EQ(F.Number(1, 0), "3.") << "bullets and empty paragraphs leave the counter";
}

TEST(WordNumbering, StartPlusOneAfterADeeperFirstParagraphAndPlaceholderTexts) {
  TListFixture F;
  // No top paragraph has come yet, so level 0 counts as started at 1. The next top paragraph then
  // goes on to 2 instead of repeating 1.
  EXPECT_EQ(F.Number(1, 1), "1.1.");
  EXPECT_EQ(F.Number(1, 0), "2.");
  TkvStylePropertyUpdater& U = F.WS.Updater();
  TkvNumber* L = F.M.ConcreteNumbers[1].get();
  // The placeholder of the paragraph's own level becomes "%s", to be filled with its counter
  // later; everything around it is kept.
  EXPECT_EQ(Narrow(U.GetPlaceHolderText(u"%1:", 7, 0, L, &F.M)), "%s:");
  // A percent sign without a digit is dropped together with the character after it: "a%xb%1" gives
  // "a", "b" and then the slot.
  EXPECT_EQ(Narrow(U.GetPlaceHolderText(u"a%xb%1", 7, 0, L, &F.M)), "ab%s");
  // Another list of the same definition that has not counted its upper level yet shows
  // the definition's count there ("2.1" under chapter 2, as Word numbers it).
  EXPECT_EQ(Narrow(U.GetPlaceHolderText(u"%1.%2.%3", 7, 1, L, &F.M)), "2.%s.");
}

TEST(WordNumbering, FormatsOfCountersAndOfUpperLevels) {
  struct TCase {
    TkvNumFmt Format;
    int32_t Value;
    const char* Text;
  };
  // Ordinals ending in 11 or 12 take "th" whatever their last digit, so 112 is "112th" but 22 is
  // "22nd". Letters repeat after z: 28 is 26 + 2, the second letter written twice. Decimal with
  // zero pads to two digits only.
  const TCase Cases[] = {
      {nfOrdinal, 1, "1st"},          {nfOrdinal, 2, "2nd"},
      {nfOrdinal, 3, "3rd"},          {nfOrdinal, 11, "11th"},
      {nfOrdinal, 112, "112th"},      {nfOrdinal, 22, "22nd"},
      {nfOrdinalText, 1, "First"},    {nfOrdinalText, 12, "Twelfth"},
      {nfOrdinalText, 20, "Twentieth"}, {nfOrdinalText, 21, "Twenty-first"},
      {nfDecimalZero, 7, "07"},       {nfDecimalZero, 12, "12"},
      {nfUpperRoman, 0, "N"},         {nfLowerLetter, 28, "bb"},
      {nfNone, 5, ""},
      // Numbers that would make megabytes of letters or numerals are written in digits.
      {nfLowerLetter, INT32_MAX, "2147483647"}, {nfUpperRoman, INT32_MAX, "2147483647"},
      {nfCardinalText, INT32_MIN, "-2147483648"}, {nfOrdinalText, INT32_MAX, "2147483647"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(Narrow(FormatListCounter(C.Format, C.Value)), C.Text) << C.Format << " " << C.Value;

  // Upper levels in their own formats: "1.a.I", not "1.1.I".
  TListFixture F;
  auto Abs = std::make_unique<TkvNumber>(20);
  const std::pair<TkvNumFmt, const char16_t*> Levels[] = {
      {nfDecimal, u"%1."}, {nfLowerLetter, u"%1.%2."}, {nfUpperRoman, u"%1.%2.%3"}};
  for (int32_t L = 0; L < 3; ++L) {
    auto Level = std::make_unique<TkvNumberLevel>();
    Level->NumberFormat = Levels[L].first;
    Level->LevelText = Levels[L].second;
    Level->LevelValue = L;
    Abs->AddNumberingLevel(L, std::move(Level));
  }
  F.M.AbstractNumbers[20] = std::move(Abs);
  // Both lists lead to the same definition and hold no levels themselves. The counters belong to
  // that definition, so a paragraph of either list moves the other one on.
  for (int32_t Id : {3, 4}) {
    F.M.ConcreteNumbers[Id] = std::make_unique<TkvNumber>(Id);
    F.M.ConcreteNumbers[Id]->DependentID = 20;
  }
  EXPECT_EQ(F.Number(3, 0), "1.");
  EXPECT_EQ(F.Number(3, 1), "1.a.");
  EXPECT_EQ(F.Number(3, 2), "1.a.I");
  EXPECT_EQ(F.Number(3, 1), "1.b.");
  // Two lists over one abstract definition count on together.
  EXPECT_EQ(F.Number(4, 0), "2.");
  EXPECT_EQ(F.Number(3, 0), "3.");
}

TEST(WordNumbering, StartValuesFromZeroToTheLargestNumber) {
  for (int32_t Start : {0, INT32_MAX, INT32_MIN}) {
    // A new fixture for each start value, as the counters live in the document state and would
    // otherwise carry over.
    TListFixture F;
    F.M.AbstractNumbers[10]->GetNumberingLevel(0)->StartValue = Start;
    const std::string First = std::to_string(Start) + ".";
    // The largest number has no successor, and adding one to it would be signed overflow, so the
    // expected text repeats it. From the smallest number the next is -2147483647.
    const std::string Second =
        std::to_string(Start == INT32_MAX ? Start : Start + 1) + ".";
    EXPECT_EQ(F.Number(1, 0), First) << Start;
    EXPECT_EQ(F.Number(1, 1), First + "1.") << Start;
    EXPECT_EQ(F.Number(1, 0), Second) << Start << ": the counter saturates";
    // Level 1 starts again at 1 after the second top paragraph even when the top counter is stuck
    // at its limit and the two texts look alike.
    EXPECT_EQ(F.Number(1, 1), Second + "1.") << Start;
  }
}

TEST(WordNumbering, LinkedStyleCycleEnds) {
  TStyleFixture F;
  auto S = ParagraphStyle("ListStyle");
  S->StyleType = stNumbering;
  S->ParagraphProperties->NumberID = 5;
  // Taken before the style is moved into the collection. Moving the unique_ptr leaves the style at
  // its address, so the pointer stays good.
  TkvStyle* Raw = S.get();
  F.WS.Add(std::move(S));
  auto Abs = std::make_unique<TkvNumber>(50);
  Abs->LinkedStyle = Raw;  // names list 5, whose abstract definition is this one
  F.M.AbstractNumbers[50] = std::move(Abs);
  auto List = std::make_unique<TkvNumber>(5);
  List->DependentID = 50;
  F.M.ConcreteNumbers[5] = std::move(List);
  // The search goes from list 5 to definition 50, to the linked style, and back to list 5. No
  // level is found on the way, so it must give up and return null; callers have to allow for that.
  EXPECT_EQ(F.WS.Updater().GetNumberLevel(F.M.ConcreteNumbers[5].get(), 0, &F.M), nullptr);
}

// ---------------------------------------------------------------- tags

TEST(WordTags, BreakingIntoWords) {
  // A space stays with the word before it in left-aligned text but becomes an item of its own in
  // centred text. With a decimal tab stop, a number is also cut at its point, so that the part
  // before it can be measured: "12.50%" gives "12", ".", "50" and "%".
  const struct {
    TkvHAlignment Alignment;
    bool DecimalTab;
    std::vector<std::string> Expected;
  } Cases[] = {
      {haLeft, false, {"one ", "two", "three", "12.50%"}},
      {haCenter, false, {"one", " ", "two", "three", "12.50%"}},
      {haLeft, true, {"one ", "two", "three", "12", ".", "50", "%"}},
  };
  for (const auto& C : Cases) {
    TkvParagraph P;
    // No styles are resolved here, so the final record is put in by hand for the alignment. The
    // decimal tab goes into the paragraph's own properties instead.
    P.SetFinalParagraphProperties(std::make_unique<TkvParagraphProperties>());
    P.GetFinalParagraphProperties()->SetHAlignment(C.Alignment);
    if (C.DecimalTab) {
      auto T = std::make_unique<TkvTab>();
      T->TabStopValue = tsvDecimal;
      T->Position = 200;
      P.ParagraphProperties->GetTabs().push_back(std::move(T));
    }
    // The tab is not kept as an item. It turns into a flag on the text that follows it, so "three"
    // is tabbed and the run ends up holding nothing but texts.
    TkvRun* R = MakeRun({Text(u"one two"), new TkvBreak(btTab), Text(u"three"), Text(u"12.50%")});
    P.Add(R);
    TkvparagraphTag Tag(&P);
    Tag.BreakTextRuns();
    EXPECT_EQ(RunTexts(R), C.Expected);
    int Tabbed = 0;
    for (TkvDocItem* I : R->Items())
      if (auto* T = TextItemTagOf(I); T && T->IsTabbed) {
        ++Tabbed;
        EXPECT_EQ(Narrow(static_cast<TkvTextitem*>(I)->Text), "three");
      }
    EXPECT_EQ(Tabbed, 1);
    EXPECT_EQ(R->GetCount(), static_cast<int32_t>(C.Expected.size())) << "the tab break is gone";
  }
}

TEST(WordTags, DecimalTabWidthsAndOverWideWords) {
  TRecordingCanvas C;
  TkvParagraph P;
  P.SetFinalParagraphProperties(std::make_unique<TkvParagraphProperties>());
  auto T = std::make_unique<TkvTab>();
  T->TabStopValue = tsvDecimal;
  P.ParagraphProperties->GetTabs().push_back(std::move(T));
  TkvRun* R = MakeRun({Text(u"Total"), new TkvBreak(btTab), Text(u"12.50"), new TkvBreak(btLine),
                       Text(u"WWWWWWWWWWWWWWWWWWWW")});
  P.Add(R);
  TkvparagraphTag Tag(&P);
  Tag.BreakTextRuns();
  // Region 70 pixels wide: ten characters.
  Tag.Measure(TRect(0, 0, 70, 500), &C);
  TkvTextitem* Twelve = nullptr;
  std::vector<std::string> Pieces;
  for (TkvDocItem* I : R->Items())
    if (auto* TI = dynamic_cast<TkvTextitem*>(I)) {
      if (TI->Text == u"12") Twelve = TI;
      if (TI->Text[0] == u'W') Pieces.push_back(Narrow(TI->Text));
    }
  ASSERT_NE(Twelve, nullptr);
  // The space kept before the decimal point is the width of "12" alone, the piece that has to end
  // at the tab stop.
  EXPECT_EQ(TextItemTagOf(Twelve)->Tab_SpaceBeforeDecimal, Twelve->GetWidth());
  // A piece must fit with one pixel to spare: nine letters need 9 x 7 + 1 = 64 of the 70 pixels,
  // ten would need 71. Twenty letters therefore fall into 9, 9 and 2.
  EXPECT_EQ(Pieces, (std::vector<std::string>{"WWWWWWWWW", "WWWWWWWWW", "WW"}));
  // The second measuring has to set the width afresh. Adding to the width of the first would make
  // a line grow each time it is laid out again.
  const int32_t Width = R->GetWidth();
  Tag.Measure(TRect(0, 0, 70, 500), &C);
  EXPECT_EQ(R->GetWidth(), Width) << "measuring again does not grow the run";
}

// Character boxes: one per character (a two-unit character is one), each as wide as the
// character alone plus the one-pixel gap, a third smaller for raised text; made anew on
// every call.
// A word far wider than the region is cut into the longest pieces that fit, in a number of
// measurements that grows with the pieces, not with the square of the word's length; a
// character of two units is never cut in half.
TEST(WordTags, VeryLongWordsAreCutWithFewMeasurements) {
  struct TCounting : TRecordingCanvas {
    // Counts the calls and the characters passed in them, since a few calls over very long strings
    // cost as much as many short ones.
    TSize Measure(const std::u16string& S) override {
      ++Calls;
      Units += S.size();
      return TRecordingCanvas::Measure(S);
    }
    size_t Calls = 0, Units = 0;
  };
  struct TCase {
    std::u16string Word;
    int32_t Region;
    size_t Pieces;
  };
  std::u16string Pairs;
  for (int I = 0; I < 30; ++I) Pairs += u"\U0001D11E";
  // The long word needs 20 pieces of 999 and one of the 20 letters left over. The 25 letters give
  // 9, 9 and 7. The 30 pairs are 60 units, so eight to a piece makes seven full pieces and one of
  // four.
  const TCase Cases[] = {{std::u16string(20000, u'i'), 7000, 21},  // 999 a piece: 7 x 999 + 1
                         {std::u16string(25, u'W'), 70, 3},
                         {Pairs, 64, 8}};  // 9 units fit; 8 keep the pairs whole
  int32_t Size = 40;
  for (const TCase& K : Cases) {
    TkvRunProperties RP;
    auto F = std::make_unique<TkvFont>();
    F->Name = "Counting Face";
    F->Size = ++Size;  // a face and size of its own: no measure comes from the cache
    RP.SetFont(std::move(F));
    TkvTextitem T(K.Word, &RP);
    TkvTextItemTag Tag(&T);
    TCounting C;
    std::vector<TkvTextitem*> Pieces =
        Tag.BreakTextItemsAsPerWindowSize(TRect(0, 0, K.Region, 100), &RP, &C);
    std::u16string Joined;
    for (TkvTextitem* P : Pieces) {
      Joined += P->Text;
      EXPECT_LE(P->GetWidth() + 1, K.Region);
      // A unit from D800 to DBFF is the first half of a pair. At the end of a piece it would mean
      // that its second half began the next one.
      EXPECT_FALSE(P->Text.back() >= 0xD800 && P->Text.back() <= 0xDBFF) << "pair cut";
    }
    EXPECT_EQ(Joined, K.Word);
    EXPECT_EQ(Pieces.size(), K.Pieces);
    // For the long word this allows 630 calls and 960,000 characters. Trying prefixes one letter
    // longer each time would take about 20,000 calls and ten million characters, so both limits
    // tell a search from a linear scan.
    EXPECT_LE(C.Calls, 30 * Pieces.size()) << "measurements";
    EXPECT_LE(C.Units, 4 * K.Word.size() * 12) << "characters measured";
    // The pieces are new items that belong to the caller. The item they were cut from lives on the
    // stack and must not be among them.
    for (TkvTextitem* P : Pieces) delete P;
  }
}

TEST(WordTags, CharacterBoxes) {
  // Real glyph widths are needed here; the recording canvas gives every character the same width,
  // so W and i could not be told apart.
  std::unique_ptr<TkvBaseCanvas> C =
      DefaultCanvasClass ? DefaultCanvasClass() : std::make_unique<TkvVCLCanvas>();
  struct TCase {
    const char16_t* Text;
    TkvTextAlignment Align;
    size_t Boxes;
  };
  // The order matters: the baseline "Wil" must come before the raised one, which is compared with
  // the widths it stored. The text with the two-unit character has four units but three boxes.
  const TCase Cases[] = {{u"Wil", taBaseline, 3},
                         {u"Wil", taSuperscript, 3},
                         {u"a\U0001D11Eb", taBaseline, 3},
                         {u"", taBaseline, 0}};
  std::vector<int32_t> BaselineWidths;
  for (const TCase& K : Cases) {
    TkvRunProperties RP;
    auto F = std::make_unique<TkvFont>();
    F->Name = "Liberation Sans";
    F->Size = 23;
    RP.SetFont(std::move(F));
    RP.TextAlignment = K.Align;
    TkvTextitem T(K.Text, &RP);
    TkvTextItemTag Tag(&T);
    // Measured twice on purpose. If the boxes were added to the old ones, "Wil" would end up with
    // six instead of three.
    Tag.MeasureCharBBoxes(C.get());
    Tag.MeasureCharBBoxes(C.get());
    ASSERT_EQ(Tag.CharBBoxes.size(), K.Boxes) << Narrow(K.Text);
    if (K.Boxes == 0) continue;
    for (const TRect& R : Tag.CharBBoxes) {
      EXPECT_EQ(R.Left, 0);
      EXPECT_EQ(R.Top, 0);
      EXPECT_GT(R.Bottom, 10);
      EXPECT_EQ(R.Bottom, Tag.CharBBoxes[0].Bottom) << "one font, one height";
    }
    std::vector<int32_t> W;
    for (const TRect& R : Tag.CharBBoxes) W.push_back(R.Right);
    if (std::u16string(K.Text) == u"Wil") {
      EXPECT_GT(W[0], 2 * W[1]) << "W is wider than i";
      const TkvFont Font = MeasuringFont(&RP);
      int32_t Sum = 0;
      // Takes the one-pixel gap off each box again, so that only the characters' own widths are
      // added up.
      for (int32_t X : W) Sum += X - 1;
      const int32_t Word = MeasureTextInFont(C.get(), Font, K.Text).cx;
      // The boxes are whole pixels, so three rounded widths may differ a little from the word
      // measured in one go.
      EXPECT_NEAR(Sum, Word, 3) << "the characters add up to the word";
      if (K.Align == taBaseline)
        BaselineWidths = W;
      else
        for (size_t I = 0; I < W.size(); ++I)
          EXPECT_LT(W[I], BaselineWidths[I]) << "raised: smaller";
    }
  }
}

TEST(WordTags, CornerTest) {
  EXPECT_TRUE(HasCornerInside(TRect(0, 0, 10, 10), TRect(5, 5, 20, 20)));
  // The second rectangle encloses the first, so all corners of the first lie in it but none of its
  // own lie in the first. Only the corners of the second rectangle count: the test is not
  // symmetric and is not a general overlap test.
  EXPECT_FALSE(HasCornerInside(TRect(0, 0, 10, 10), TRect(-5, -5, 20, 20)));
  EXPECT_TRUE(HasCornerInside(TRect(0, 0, 10, 10), TRect(-5, -5, 5, 5)));
}

// ---------------------------------------------------------------- text lines and pages

TEST(WordLines, BaselineTable) {
  TkvRunProperties Base, Sup, Sub;
  Sup.TextAlignment = taSuperscript;
  Sub.TextAlignment = taSubscript;
  // Item box (0, 100)-(10, 116) on a line whose top is 100; LH 30, LD 4, O 0, AH as given.
  const struct {
    TkvSpacingRule Rule;
    TkvRunProperties* RP;
    int32_t AH, Top, Bottom;
  } Cases[] = {
      // Exact spacing: the base line four fifths down the line's 20 pixels from its top
      // (100), whatever the fonts' height; the item (no descent) ends on it, a superscript
      // is lifted by half its height and a subscript lowered by a quarter.
      {srExact, &Sup, 20, 92, 108},
      {srExact, &Sub, 20, 104, 120},
      {srExact, &Base, 20, 100, 116},
      // At least 20 pixels, the text's 30 taller: placed as under automatic spacing.
      {srAtleast, &Base, 20, 110, 126},
      {srAtleast, &Sup, 20, 102, 118},
      {srAtleast, &Sub, 20, 114, 130},
      // At least 40 pixels: the line is 40 tall and its base line LD above its bottom
      // (136), so the item stands at the foot of its own line, not below it.
      {srAtleast, &Base, 40, 120, 136},
      {srAtleast, &Sup, 40, 112, 128},
      {srAtleast, &Sub, 40, 124, 140},
      // Auto spacing: the item keeps its height, raised or lowered from the baseline
      // (the base item's top is 110), as other word processors place them.
      {srAuto, &Sup, 20, 102, 118},
      {srAuto, &Sub, 20, 114, 130},
      {srAuto, &Base, 20, 110, 126},
  };
  for (const auto& C : Cases) {
    TkvTextitem T(u"x", C.RP);
    T.SetBoundingRect(TRect(0, 100, 10, 116));
    TkvTextLine L;
    L.SpacingRule = C.Rule;
    L.SetLineHeight(30);
    L.SetLineDescent(4);
    // The height the spacing rule asks for, 20 or 40, as against the 30 the text needs. At-least
    // spacing takes the larger of the two, exact spacing takes this one.
    L.ActualLineHeight = C.AH;
    L.Add(&T);
    int32_t EndY = 100;
    // Under automatic spacing the base line is at 100 + 30 - 4 = 126, so the item of 16 pixels
    // starts at 110. A superscript goes up by 16 / 2 = 8 to 102, a subscript down by 16 / 4 = 4 to
    // 114.
    L.MoveToBaseLine(EndY);
    EXPECT_EQ(T.GetY(), C.Top) << C.Rule << " " << C.RP->TextAlignment << " " << C.AH;
    EXPECT_EQ(T.GetY() + T.GetHeight(), C.Bottom)
        << C.Rule << " " << C.RP->TextAlignment << " " << C.AH;
    EXPECT_GE(T.GetHeight(), 0);
  }
}

TEST(WordLines, ClipJustifyAndClone) {
  TkvRunProperties RP;
  // The text is 10 and then 11 pixels taller than the exact line of 20. Only the second passes the
  // limit, and the line then holds three items: a clip of the line's height, the text, and the end
  // of the clip.
  for (int32_t LH : {30, 31}) {
    TkvTextitem T(u"x", &RP);
    T.SetBoundingRect(TRect(0, 0, 10, 16));
    TkvTextLine L;
    L.SpacingRule = srExact;
    L.SetLineHeight(LH);
    L.ActualLineHeight = 20;
    L.Add(&T);
    int32_t EndY = 0;
    L.MoveToBaseLine(EndY);
    EXPECT_EQ(T.GetY(), 0) << "on the base line 16 pixels down the 20-pixel line";
    EXPECT_EQ(L.GetCount(), LH == 31 ? 3 : 1) << "a clip pair only past 10 pixels";
    if (LH == 31) {
      EXPECT_EQ(static_cast<TkvClipRect*>(L.GetItem(0))->GetHeight(), 20);
    }
  }
  TkvTextLine L;
  // The line keeps plain pointers to these items, so they have to stay alive while it is measured,
  // justified and copied.
  std::vector<std::unique_ptr<TkvTextitem>> Items;
  int32_t X = 0;
  for (const char16_t* S : {u"a", u" ", u"b", u" ", u"c"}) {
    Items.push_back(std::make_unique<TkvTextitem>(S, &RP));
    Items.back()->SetBoundingRect(TRect(X, 0, X + 10, 10));
    X += 10;
    L.Add(Items.back().get());
  }
  // The 7 extra pixels go to the two spaces as 3 and 4, the later one taking the remainder. The
  // second word moves from 20 to 23 and the third from 40 to 47, so the line ends exactly at its
  // new width.
  L.JustifyTextLine(7);
  EXPECT_EQ(Items[2]->GetX(), 23);
  EXPECT_EQ(Items[4]->GetX(), 47);
  L.SetLineHeight(15);
  // A smaller height is ignored. The line keeps the tallest value it was given, so its items can
  // report their heights in any order.
  L.SetLineHeight(12);
  EXPECT_EQ(L.LineHeight, 15);
  EXPECT_EQ(L.GetHeight(), 15);
  auto Copy = L.Clone();
  ASSERT_EQ(static_cast<TkvTextLine*>(Copy.get())->GetCount(), 5) << "the copy shows its text";
  EXPECT_NE(static_cast<TkvTextLine*>(Copy.get())->GetItem(0), Items[0].get());
  Items.clear();  // the copy owns its own items; the original line owns none
  // The items are freed already, so Clear may only drop the pointers. It comes straight after so
  // that nothing reads them in between.
  L.Clear();
}

TEST(WordPages, ValuesAndLines) {
  TkvWordPage P(800, 600, 10, 10, 10, 10);
  EXPECT_EQ(P.GetPageSize().Height, 600);
  EXPECT_EQ(P.GetPageSize().Width, 800);
  // Halves are rounded to the even number: 30.5 becomes 30 and 40.5 becomes 40, while 10.4 and
  // 20.6 go to the nearest, 10 and 21. Rounding halves up would shift such lines by a pixel.
  TkvLine L(TkvPoint(10.4L, 20.6L), TkvPoint(30.5L, 40.5L));
  EXPECT_EQ(L.StartX, 10);
  EXPECT_EQ(L.startY, 21);
  EXPECT_EQ(L.EndX, 30);
  EXPECT_EQ(L.endY, 40);
  TkvRawPageTextItems A, B;
  B.Text = u"t";
  A.TextBuilder = u"kept";
  // Insert takes over the other's text but leaves the text being built up in A, which is still
  // needed.
  A.Insert(B);
  EXPECT_EQ(Narrow(A.Text), "t");
  EXPECT_EQ(Narrow(A.TextBuilder), "kept");
  TkvGraphicRect R(1, 2, 3, 4);
  auto RC = R.Clone();
  EXPECT_NE(RC.get(), &R) << "a rectangle's copy is its own";
  EXPECT_EQ(RC->GetBoundingRect(), R.GetBoundingRect());
}

// The faces a Word document's usual font names measure and draw with.
TEST(WordFonts, DefaultFacesResolveToMetricCompatibleFamilies) {
  // Each family on the right has the same character widths as the font asked for, so lines and
  // pages break where they would with the original face.
  const std::pair<const char*, const char*> Cases[] = {{"Times New Roman", "Liberation Serif"},
                                                       {"Calibri", "Carlito"},
                                                       {"Cambria", "Caladea"},
                                                       {"Arial", "Liberation Sans"}};
  for (const auto& [Asked, Family] : Cases) {
    TFontDesc D;
    D.Name = Asked;
    EXPECT_EQ(ResolveFont(D).FamilyName, Family) << Asked;
  }
}

}  // namespace
