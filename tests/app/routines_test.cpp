// Page ranges, output names, the translation table and the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "app/core/QuorlanUsage.h"
#include "app/core/Settings.h"
#include "app/core/Translation.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {
// The temporary stream is flushed and closed at the end of the statement, so the one-byte file is
// on disk when the call returns. The parent folder must exist already, since opening a stream
// makes no folders and no error is reported here.
void Touch(const std::string& Path) { std::ofstream(Path) << "x"; }
}  // namespace

// One table for the page-range parser and for the normalising of the page
// edits that feeds it: Text as typed, Count pages, and the pages or the
// error message expected of the raw and of the normalised text.
TEST(PageRanges, ParseAndNormalize) {
  using TPages = std::vector<int32_t>;
  // Raw and Norm hold either the page list of a successful parse or the message of the exception,
  // so the alternative in the variant also decides which outcome the loop demands.
  struct TCase {
    const char* Text;
    int32_t Count;
    const char* Normalized;
    std::variant<TPages, std::string> Raw;
    std::variant<TPages, std::string> Norm;
  };
  // Most rows give the same result raw and normalised. "5 1" does not: typed as is, the blank
  // separates pages 5 and 1, but normalising removes it and leaves 51, which is beyond the 5
  // pages. Order and duplicates are kept ("5,1", "2,2"), and a number too large for int32_t is
  // reported as a bad range, not as a bad page number.
  const TCase Cases[] = {
      {"", 5, "", TPages{1, 2, 3, 4, 5}, TPages{1, 2, 3, 4, 5}},
      {"", 0, "", std::string("Invalid page range (1-0)"), std::string("Invalid page range (1-0)")},
      {"3", 5, "3", TPages{3}, TPages{3}},
      {"0", 5, "0", std::string("Invalid page number (0)"), std::string("Invalid page number (0)")},
      {"6", 5, "6", std::string("Invalid page number (6)"), std::string("Invalid page number (6)")},
      {"2-", 5, "2-", TPages{2, 3, 4, 5}, TPages{2, 3, 4, 5}},
      {"-3", 5, "-3", TPages{1, 2, 3}, TPages{1, 2, 3}},
      {"-", 3, "-", TPages{1, 2, 3}, TPages{1, 2, 3}},
      {"1,3,5-12", 12, "1,3,5-12", TPages{1, 3, 5, 6, 7, 8, 9, 10, 11, 12},
       TPages{1, 3, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"3-1", 5, "3-1", std::string("Invalid page range (3-1)"),
       std::string("Invalid page range (3-1)")},
      {"2-9", 5, "2-9", std::string("Invalid page range (2-9)"),
       std::string("Invalid page range (2-9)")},
      {"1-2-3", 5, "1-2-3", std::string("Invalid page range (1-2-3)"),
       std::string("Invalid page range (1-2-3)")},
      {"1,x", 5, "1,x", std::string("Invalid page range (1,x)"),
       std::string("Invalid page range (1,x)")},
      // Blanks around "-" belong to the range.
      {"1 - 3", 5, "1-3", TPages{1, 2, 3}, TPages{1, 2, 3}},
      {" 1 - 3 , 5", 5, "1-3,5", TPages{1, 2, 3, 5}, TPages{1, 2, 3, 5}},
      {"2,2", 5, "2,2", TPages{2, 2}, TPages{2, 2}},
      {"5,1", 5, "5,1", TPages{5, 1}, TPages{5, 1}},
      {"5 1", 5, "51", TPages{5, 1}, std::string("Invalid page number (51)")},
      {"1,", 5, "1,", std::string("Invalid page range (1,)"),
       std::string("Invalid page range (1,)")},
      {"1,,2", 5, "1,,2", std::string("Invalid page range (1,,2)"),
       std::string("Invalid page range (1,,2)")},
      {"$A", 12, "$A", TPages{10}, TPages{10}},
      {"0x2-3", 5, "0x2-3", TPages{2, 3}, TPages{2, 3}},
      {"99999999999", 5, "99999999999", std::string("Invalid page range (99999999999)"),
       std::string("Invalid page range (99999999999)")},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string("\"") + C.Text + "\"");
    EXPECT_EQ(NormalizePageRange(C.Text), C.Normalized);
    // Pass 0 parses the text as typed, pass 1 the normalised text, each into a fresh page list so
    // that nothing carries over from the pass before.
    for (int Pass = 0; Pass < 2; ++Pass) {
      const std::string In = Pass == 0 ? C.Text : NormalizePageRange(C.Text);
      const auto& Want = Pass == 0 ? C.Raw : C.Norm;
      TkvPageNumbers Pages;
      if (std::holds_alternative<TPages>(Want)) {
        ParsePageRange(In, C.Count, Pages);
        EXPECT_EQ(Pages, std::get<TPages>(Want)) << In;
      } else {
        try {
          ParsePageRange(In, C.Count, Pages);
          // Reached only when the parser accepted text it had to refuse; without this line a
          // missing exception would pass unnoticed.
          ADD_FAILURE() << "no error for " << In;
        } catch (const EInvalidPageError& E) {
          EXPECT_EQ(E.Message(), std::get<std::string>(Want));
        }
      }
    }
  }
  // The page count comes first, then the page: with 5 pages "2-" means 2 to 5, which holds 4 but
  // not 1. A range that does not fit the count throws instead of answering false.
  EXPECT_TRUE(PageInRange(5, 4, "2-"));
  EXPECT_FALSE(PageInRange(5, 1, "2-"));
  EXPECT_THROW(PageInRange(5, 1, "9"), EInvalidPageError);
}

// Blanks around the commas are accepted, but ranges are not, and a list without any number is
// refused even if it holds blanks.
TEST(PageRanges, SplitListCheck) {
  EXPECT_TRUE(IsValidSplitList("4, 7, 12"));
  EXPECT_FALSE(IsValidSplitList("4-7"));
  EXPECT_FALSE(IsValidSplitList("   "));
  EXPECT_FALSE(IsValidSplitList(""));
}

TEST(OutputNames, ResolveOutputFileName) {
  struct TCase {
    bool Ask;
    std::vector<std::string> Existing;
    std::vector<bool> Answers;
    const char* Name;
    const char* Want;
    int Questions;
  };
  // One "no" is enough however many numbered names are taken: with "a.pdf" and "a (2).pdf" present
  // the search goes on to "a (3).pdf" without a second question. The number goes before the last
  // extension only, hence "x.tar (2).gz", and at the end of a name that has none.
  const TCase Cases[] = {
      {false, {"a.pdf"}, {}, "a.pdf", "a.pdf", 0},
      {true, {}, {}, "a.pdf", "a.pdf", 0},
      {true, {"a.pdf"}, {true}, "a.pdf", "a.pdf", 1},
      {true, {"a.pdf"}, {false}, "a.pdf", "a (2).pdf", 1},
      {true, {"a.pdf", "a (2).pdf"}, {false}, "a.pdf", "a (3).pdf", 1},
      {true, {"merged", "merged (2)"}, {false}, "merged", "merged (3)", 1},
      {true, {"x.tar.gz"}, {false}, "x.tar.gz", "x.tar (2).gz", 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Want);
    // A new folder for each case, because files left from an earlier one would change which names
    // are free.
    TTempDir Dir;
    for (const auto& E : C.Existing) Touch(Dir / E);
    TScriptedHost Host;
    Host.YesNo.assign(C.Answers.begin(), C.Answers.end());
    TOutputState S;
    S.OutputFolder = Dir.Path();
    S.AskBeforeOverwriting = C.Ask;
    S.Host = &Host;
    EXPECT_EQ(ResolveOutputFileName(S, C.Name, true), C.Want);
    EXPECT_EQ(S.OutputList, std::vector<std::string>{C.Want});
    EXPECT_EQ(static_cast<int>(Host.Questions.size()), C.Questions);
    if (C.Questions) {
      // The question names the file asked for, not the numbered name that replaces it after a
      // "no".
      EXPECT_EQ(Host.Questions[0], std::string("The following file already exists:\n") + C.Name +
                                       "\nRewrite this file?");
    }
    // With false as the last argument the name is still resolved but not added to OutputList,
    // which therefore keeps its single entry.
    EXPECT_EQ(ResolveOutputFileName(S, "free.pdf", false), "free.pdf");
    EXPECT_EQ(S.OutputList.size(), 1u);
  }
}

TEST(Translation, TableAndLookup) {
  TTranslationTable T;
  std::string Problem;
  // The text holds the number of languages, their names, their codes, and then one line per
  // language for each phrase. With 2 languages, "Close" and "Schließen" form one such group.
  ASSERT_TRUE(T.LoadFromText("2\nEnglish\nDeutsch\nen\nde\nClose\nSchließen\n", Problem));
  EXPECT_EQ(T.LanguageNames(), (std::vector<std::string>{"English", "Deutsch"}));
  EXPECT_EQ(T.LanguageCodes(), (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(T.TranslateText("Close"), "Close");
  T.SetSelected(1);
  EXPECT_EQ(T.TranslateText("Close"), "Schließen");
  // Lookup is case-sensitive, and a text that is not found comes back unchanged.
  EXPECT_EQ(T.TranslateText("close"), "close");
  EXPECT_EQ(T.TranslateText("Open"), "Open");
  // The language names form a group of their own and can be looked up like any phrase.
  EXPECT_EQ(T.TranslateText("English"), "Deutsch");
  EXPECT_EQ(T.IndexOfCode("de"), 1);
  EXPECT_EQ(T.IndexOfCode("fr"), -1);
  // An empty translation shows the English text; a BOM and CR LF are not part of the lines.
  ASSERT_TRUE(
      T.LoadFromText("\xEF\xBB\xBF"
                     "2\r\nEnglish\r\nDeutsch\r\nen\r\nde\r\nOpen\r\n\r\n",
                     Problem));
  // The second language has to be selected here, as its line is the empty one; with the first,
  // "Open" would come back without any fallback.
  T.SetSelected(1);
  EXPECT_EQ(T.TranslateText("Open"), "Open");
}

TEST(Translation, DamagedTablesFallBackToEnglish) {
  // The count must be a whole line holding a positive number that fits, so "3 languages" is
  // refused, and so is a table that ends before every language has its name and code.
  const char* Bad[] = {"",
                       "x\nEnglish\nen\n",
                       "0\nEnglish\nen\n",
                       "-1\n",
                       "2\nEnglish\nDeutsch\nen\n",
                       "1\nEnglish\n",
                       "3 languages\na\nb\nc\n",
                       "99999999999999999999\n",
                       "\x01\x02\xff"};
  for (const char* Text : Bad) {
    SCOPED_TRACE(Text);
    TTranslationTable T;
    std::string Problem;
    EXPECT_FALSE(T.LoadFromText(Text, Problem));
    EXPECT_FALSE(Problem.empty());
    EXPECT_EQ(T.LanguageCount(), 0);
    EXPECT_EQ(T.TranslateText("Close"), "Close");
  }
  TTranslationTable T;
  std::string Problem;
  // A file that does not exist is no error, unlike a damaged one: loading succeeds with no
  // languages, and texts stay English.
  EXPECT_TRUE(T.LoadFromFile("/nonexistent/transl.dt", Problem));
  EXPECT_EQ(T.LanguageCount(), 0);
}

TEST(Settings, MissingDamagedAndReadOnlyFiles) {
  TTempDir Dir;
  // Missing: folder and file are made, no values.
  TSettingsFile S(Dir / "cfg/vellumo");
  ASSERT_TRUE(S.Open());
  EXPECT_TRUE(fs::exists(S.FileName()));
  EXPECT_FALSE(S.HasLang());
  ASSERT_TRUE(S.Save("de", "/tmp/out put"));
  // Opening again reads the values back from disk, which shows that they were written and that the
  // blank in the path survives.
  ASSERT_TRUE(S.Open());
  EXPECT_EQ(S.Lang(), "de");
  EXPECT_EQ(S.OutDir(), "/tmp/out put");
  // Damaged: what is not a known "key=value" line is passed over.
  const std::string Damaged("\x00\xff garbage\nlang\noutdir=/x\nother=1\n", 34);
  // The string was built with an explicit length of 34 because its first byte is zero and would
  // otherwise end it; binary mode writes the bytes unchanged.
  std::ofstream(S.FileName(), std::ios::binary) << Damaged;
  ASSERT_TRUE(S.Open());
  // "lang" without "=" counts as absent, and the "de" read earlier does not linger after the new
  // Open.
  EXPECT_FALSE(S.HasLang());
  EXPECT_EQ(S.OutDir(), "/x");
  // Read-only: read, and left as it is at close.
  chmod(S.FileName().c_str(), 0444);
  ASSERT_TRUE(S.Open());
  EXPECT_FALSE(S.Save("en", "/y"));
  ASSERT_TRUE(S.Open());
  EXPECT_EQ(S.OutDir(), "/x");
  // A folder that cannot be made.
  Touch(Dir / "file");
  // The parent of this path is a regular file, so the folder cannot be created; Open reports that
  // by its result, and a later Save fails too.
  TSettingsFile Bad(Dir / "file/vellumo");
  EXPECT_FALSE(Bad.Open());
  EXPECT_FALSE(Bad.Save("en", "/z"));
}

TEST(Folders, DeleteFolderTree) {
  TTempDir Dir;
  const std::string Root = Dir / "t";
  fs::create_directories(Root + "/a/b");
  Touch(Root + "/ro.txt");
  chmod((Root + "/ro.txt").c_str(), 0444);
  Touch(Root + "/a/b/c.txt");
  // The tree holds a read-only file and a nested folder, and neither may stop the deletion.
  EXPECT_TRUE(DeleteFolderTree(Root, true, false, true));
  EXPECT_FALSE(fs::exists(Root));
  // The folder is gone by now, and deleting a missing one returns false.
  EXPECT_FALSE(DeleteFolderTree(Root, true, false, true));
}
