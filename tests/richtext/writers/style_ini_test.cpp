// The style sheet in INI form: the keys a sheet writes, list styles and levels, tab stops,
// borders, template files in other units, and a saved sheet read back (also by crudini).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "richtext/model/styles/QLStyleIni.h"
#include "tests/richtext/RichTextTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// The tests share this folder and it may survive from an earlier run; creating it again does no
// harm. Each test therefore removes its own files before it relies on them.
std::filesystem::path TempDir() {
  auto dir = std::filesystem::temp_directory_path() / "ql_style_ini_test";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

TEST(QLStyleIniTest, NewSheetWritesOnlyItsCollections) {
  TQLStyle sheet;
  TCustomIniFile ini;
  QLStyleSaveToINI(sheet, ini, "S");
  const std::vector<std::string> keys = ini.ReadSection("S");
  for (const char* k : {"ParasCount", "FontsCount", "ListCount", "STItemCount"})
    EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k;
  for (const std::string& k : keys) {
    // Every other key belongs to a style ("Para...", "Font...").
    const bool collection = k.rfind("Para", 0) == 0 || k.rfind("Font", 0) == 0 ||
                            k == "ListCount" || k == "STItemCount";
    EXPECT_TRUE(collection) << k;
  }
  // A key that was in the section before is gone: the section is written anew.
  ini.WriteString("S", "Stale", "1");
  QLStyleSaveToINI(sheet, ini, "S");
  EXPECT_FALSE(ini.ValueExists("S", "Stale"));
}

TEST(QLStyleIniTest, ListStylesAndLevels) {
  TQLStyle sheet;
  TQLListInfo& list = sheet.ListStyles().Add();
  list.StyleName = u"Bullets";
  list.Levels().Add();  // the default bullet, the middle dot
  // Taken after the first level was added, and used only while no further level is added to the
  // list.
  TQLListLevel& numbered = list.Levels().Add();
  numbered.ListType = qllstUnicodeBullet;
  numbered.FormatStringW = u"\u2713";
  // Assigning the whole set drops qlloLevelReset, which is what makes the LevelReset key "No"
  // below.
  numbered.Options = {qlloContinuous};
  numbered.Font().SetName("DejaVu Sans");
  TCustomIniFile ini;
  QLListInfosSaveToINI(sheet.ListStyles(), ini, "S");
  EXPECT_EQ(ini.ReadString("S", "List0LvlFormatString0", ""), "\xC2\xB7");
  // The wide format string is stored as hex digits of its UTF-16 bytes, low byte first: U+2713
  // becomes 13 27. The plain format string of level 0 is stored as UTF-8 text instead.
  EXPECT_EQ(ini.ReadString("S", "List0LvlFormatStringW1", ""), "1327");
  EXPECT_EQ(ini.ReadString("S", "List0LvlLevelReset1", ""), "No");
  EXPECT_FALSE(ini.ValueExists("S", "ListListId0"));  // no id was drawn yet
  EXPECT_EQ(ini.ReadString("S", "ListLevelsCount0", ""), "2");

  TQLStyle loaded;
  QLListInfosLoadFromINI(loaded.ListStyles(), ini, "S");
  ASSERT_EQ(loaded.ListStyles().Count(), 1);
  TQLListInfo& back = loaded.ListStyles()[0];
  EXPECT_EQ(back.StoredListID(), 0);
  EXPECT_EQ(back.StyleName, u"Bullets");
  ASSERT_EQ(back.Levels().Count(), 2);
  EXPECT_EQ(back.Levels()[0].FormatString, u"\u00B7");
  EXPECT_EQ(back.Levels()[1].FormatStringW, u"\u2713");
  EXPECT_EQ(back.Levels()[1].Font().GetName(), "DejaVu Sans");
  EXPECT_FALSE(back.Levels()[1].Options.Has(qlloLevelReset));
  EXPECT_TRUE(back.IsSimpleEqual(list, false, true));

  // A level without the key gets an empty format, not the constructor's bullet.
  ini.DeleteKey("S", "List0LvlFormatString0");
  // Loading into a collection that already holds a list replaces it. If the list were appended,
  // index 0 would still show the bullet from the first load.
  QLListInfosLoadFromINI(loaded.ListStyles(), ini, "S");
  EXPECT_EQ(loaded.ListStyles()[0].Levels()[0].FormatString, u"");
}

TEST(QLStyleIniTest, KindIsLoadedAfterName) {
  // Naming a template "Normal" makes it a paragraph template; the stored kind, read after
  // the name, has the last word.
  TQLStyle sheet;
  // This reference is used again after two more templates are added, so the test depends on the
  // collection leaving its elements in place when it grows. The saved sheet test below does the
  // same with its "Normal" template.
  TQLStyleTemplate& probe = sheet.StyleTemplates().Add();
  probe.SetName(u"Normal");
  ASSERT_EQ(probe.Kind(), qlstkPara);
  TCustomIniFile ini;
  ini.WriteString("S", "STName0", "Normal");
  ini.WriteInteger("S", "STKind0", 0);
  TQLStyleTemplate& loaded = sheet.StyleTemplates().Add();
  // The last argument is a key pattern: %s is replaced by the property's name, so "ST%s0" finds
  // STName0 and STKind0.
  QLStyleTemplateLoadFromINI(loaded, ini, "S", "ST%s0");
  EXPECT_EQ(loaded.Name(), u"Normal");
  EXPECT_EQ(loaded.Kind(), qlstkParaText);
  // And through a template saved with that kind.
  probe.SetStoredKind(qlstkParaText);
  TCustomIniFile saved;
  QLStyleTemplateSaveToINI(probe, saved, "S", "ST%s0");
  TQLStyleTemplate& back = sheet.StyleTemplates().Add();
  QLStyleTemplateLoadFromINI(back, saved, "S", "ST%s0");
  EXPECT_EQ(back.Kind(), qlstkParaText);
}

TEST(QLStyleIniTest, TabsSortAndHostileCounts) {
  TCustomIniFile ini;
  ini.SetText(
      "[S]\nParaTabTabCount1=3\nParaTab1TabPos0=300\nParaTab1TabPos1=100\n"
      "ParaTab1TabPos2=200\nParaTab1TabAlign2=1\nParaTab1TabLeader2=.\n");
  TParaInfo p;
  p.LoadFromINI(ini, "S", "Para%s1");
  // The count is asserted, not just expected, because the lines below index the tabs.
  ASSERT_EQ(p.Tabs().Count(), 3);
  EXPECT_EQ(p.Tabs()[0].GetPosition(), 100);
  // Positions 300, 100, 200 are sorted to 100, 200, 300. The tab stored with index 2 moves to
  // index 1 and must take its alignment and leader along.
  EXPECT_EQ(p.Tabs()[1].GetPosition(), 200);
  EXPECT_EQ(p.Tabs()[1].Align, qltaRight);
  EXPECT_EQ(p.Tabs()[1].Leader, u".");
  EXPECT_EQ(p.Tabs()[2].GetPosition(), 300);

  // Damaged counts and ordinals are bounded: nothing allocates without end.
  ini.SetText("[S]\nListCount=-5\nParaTabTabCount1=2147483647\nParaBorderStyle1=99\n");
  TQLStyle sheet;
  QLListInfosLoadFromINI(sheet.ListStyles(), ini, "S");
  EXPECT_EQ(sheet.ListStyles().Count(), 0);
  p.LoadFromINI(ini, "S", "Para%s1");
  // The stored count is 2147483647 with no tab keys behind it; the reader must cap it whatever the
  // file claims. A negative list count gives no lists, and border ordinal 99 ends as
  // qlbThickOutside.
  EXPECT_LE(p.Tabs().Count(), 65536);
  EXPECT_EQ(p.Border().Style, qlbThickOutside);
}

TEST(QLStyleIniTest, SavedSheetReadsBackEqual) {
  TQLStyle sheet;
  // Done before any measure is set, so 40 and 720 below are twips from the start and are not
  // converted.
  sheet.ConvertToTwips();
  sheet.Color = 0x00F0F0F0;
  sheet.SelectionMode = qlsmParagraph;
  sheet.FootnotePageReset = false;
  sheet.DefCodePage = 1251;
  // Relies on a new sheet already having at least three text styles and, further down, two
  // paragraph styles.
  TFontInfo& t = sheet.TextStyles()[2];
  t.FontName = u"Liberation Serif";
  t.UnderlineType = qlutDouble;
  TParaInfo& p = sheet.ParaStyles()[1];
  p.Border().Style = qlbDouble;
  p.Border().Color = 0x0000FF;
  p.Border().BorderOffsets().Top = 40;
  p.Border().VisibleBorders.Left = false;
  p.Background().Color = 0x00FFFF;
  p.Background().Opacity = 50000;
  p.Tabs().Add().SetPosition(720);
  TQLListInfo& list = sheet.ListStyles().Add();
  // Called for its effect, not its result: the id comes into being on the first call. Without it
  // the list would be saved with no id, as in the list style test above.
  list.ListID();  // drawn: stored and read back
  TQLListLevel& level = list.Levels().Add();
  level.ListType = qllstDecimal;
  level.FormatString = u"%0:s.";
  TQLStyleTemplate& normal = sheet.StyleTemplates().Add();
  normal.SetName(u"Normal");
  TQLStyleTemplate& heading = sheet.StyleTemplates().Add();
  heading.SetName(u"heading 1");
  // The parent is linked by id, so "Normal" has to exist before this line.
  heading.SetParentId(normal.Id());
  heading.ValidTextProperties = {qlfiBold, qlfiSize};
  heading.TextStyle().Style = fsBold;
  heading.TextStyle().SetSize(16);

  const auto file = TempDir() / "sheet.ini";
  // Removes a file left by an earlier run, so what is read back can only come from this save.
  std::filesystem::remove(file);
  QLStyleSaveINI(sheet, file.string(), "Quillet");
  TQLStyle back;
  QLStyleLoadINI(back, file.string(), "Quillet");
  EXPECT_EQ(back.Units, qlstuTwips);
  EXPECT_EQ(back.Color, sheet.Color);
  EXPECT_EQ(back.SelectionMode, qlsmParagraph);
  EXPECT_FALSE(back.FootnotePageReset);
  EXPECT_EQ(back.DefCodePage, 1251u);
  ASSERT_EQ(back.TextStyles().Count(), sheet.TextStyles().Count());
  for (int32_t i = 0; i < sheet.TextStyles().Count(); ++i)
    EXPECT_TRUE(back.TextStyles()[i].IsEqualAll(sheet.TextStyles()[i])) << i;
  ASSERT_EQ(back.ParaStyles().Count(), sheet.ParaStyles().Count());
  for (int32_t i = 0; i < sheet.ParaStyles().Count(); ++i)
    EXPECT_TRUE(back.ParaStyles()[i].IsEqualAll(sheet.ParaStyles()[i])) << i;
  ASSERT_EQ(back.ListStyles().Count(), 1);
  EXPECT_TRUE(back.ListStyles()[0].IsSimpleEqual(list, false, false));
  ASSERT_EQ(back.StyleTemplates().Count(), 2);
  TQLStyleTemplate& h = back.StyleTemplates()[1];
  EXPECT_EQ(h.Name(), u"heading 1");
  // Compares addresses: the parent must be the template inside the loaded sheet, found again
  // through the stored link, not the one in the sheet that was saved.
  EXPECT_EQ(h.Parent(), &back.StyleTemplates()[0]);
  EXPECT_EQ(h.ValidTextProperties, heading.ValidTextProperties);
  // The size is held doubled, so SetSize(16) reads as 32 here, while the FontSize key in the file
  // holds the plain 16.
  EXPECT_EQ(h.TextStyle().SizeDouble, 32);

  // Another program reads the keys the sheet wrote.
  if (rtf::testing::HaveTool("crudini")) {
    // Returns the tool's whole output, so each expected value ends with the line end it prints.
    auto get = [&](const std::string& Key) {
      return rtf::testing::Shell("crudini --get " + file.string() + " Quillet " + Key);
    };
    EXPECT_EQ(get("Units"), "1\n");
    EXPECT_EQ(get("SelectionMode"), "2\n");
    EXPECT_EQ(get("ParaBorderOffsetsTop1"), "40\n");
    EXPECT_EQ(get("ParaBorderVisibleLeft1"), "No\n");
    EXPECT_EQ(get("ParaBackgroundOpacity1"), "50000\n");
    // The names come out in the writer's order, not in the order of the initialiser above, which
    // lists bold first.
    EXPECT_EQ(get("STValidTextProperties1"), "Size Bold\n");
    // A template's own properties carry the index at the end (STValidTextProperties1), while those
    // of its text style carry it before the property name (ST1FontSize).
    EXPECT_EQ(get("ST1FontSize"), "16\n");
  }
}

TEST(QLStyleIniTest, TemplateFilesConvertUnits) {
  TQLStyle pixels;
  TQLStyleTemplate& t = pixels.StyleTemplates().Add();
  t.SetName(u"Quote");
  t.ValidParaProperties = {qlpiLeftIndent};
  t.ParaStyle().LeftIndent = 48;  // half an inch at 96 pixels per inch
  const auto file = TempDir() / "templates.qlst";
  std::filesystem::remove(file);
  // Each call names the unit of the sheet it is given: pixels when saving, twips when loading. The
  // conversion is checked by the result: 48 / 96 * 1440 = 720.
  ASSERT_TRUE(QLStyleTemplatesSaveToQLST(pixels.StyleTemplates(), file.string(), qlstuPixels));

  TQLStyle twips;
  twips.ConvertToTwips();
  ASSERT_TRUE(QLStyleTemplatesLoadFromQLST(twips.StyleTemplates(), file.string(), qlstuTwips));
  ASSERT_EQ(twips.StyleTemplates().Count(), 1);
  EXPECT_EQ(twips.StyleTemplates()[0].Name(), u"Quote");
  EXPECT_EQ(twips.StyleTemplates()[0].ParaStyle().LeftIndent, 720);

  // A file without the section gives no templates, and true.
  const auto other = TempDir() / "other.qlst";
  rtf::testing::WriteFile(other, "[Else]\nA=1\n");
  EXPECT_TRUE(QLStyleTemplatesLoadFromQLST(twips.StyleTemplates(), other.string(), qlstuTwips));
  // The "Quote" template loaded before is gone, so a load empties the collection even when the
  // file has nothing to put in.
  EXPECT_EQ(twips.StyleTemplates().Count(), 0);
  // A folder that is a regular file: false, nothing raised.
  EXPECT_FALSE(QLStyleTemplatesSaveToQLST(pixels.StyleTemplates(), (other / "x.qlst").string(),
                                          qlstuPixels));
}

TEST(QLStyleIniTest, RegistryFormKeepsItsOwnFile) {
  // The configuration folder is a temporary one for this test; the program's settings file
  // there must come out byte for byte as it went in.
  struct RestoreConfigHome {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied at once because the pointer from getenv may stop being valid after
    // setenv. From then on the pointer only tells whether the variable was set at all.
    const std::string value = old ? old : "";
    // Runs on every way out of the test, including a failed ASSERT, which returns early, so later
    // tests in the process see the old variable. For this the object has to exist before the
    // variable is changed.
    ~RestoreConfigHome() {
      if (old)
        setenv("XDG_CONFIG_HOME", value.c_str(), 1);
      else
        unsetenv("XDG_CONFIG_HOME");
    }
  } restore;
  const auto config = TempDir() / "config";
  // A run that stopped at a failed ASSERT skips the clean-up at the end, so leftovers are removed
  // here too.
  std::filesystem::remove_all(config);
  std::filesystem::create_directories(config / "vellumo");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const auto settings = config / "vellumo" / "settings";
  rtf::testing::WriteFile(settings, "lang=fr\noutdir=/home/u/out\n");

  TQLStyle sheet;
  sheet.ConvertToTwips();
  sheet.SelectionMode = qlsmParagraph;
  // Not the default, so the first save writes a UseSound key. The second save has the default and
  // writes none; if the section were only added to, the old key would survive and the sheet would
  // load with sound off.
  sheet.UseSound = false;
  sheet.TextStyles()[0].FontName = u"Liberation Sans";
  TQLStyleTemplate& normal = sheet.StyleTemplates().Add();
  normal.SetName(u"Normal");
  // The sheet is stored under this path with "\\QLStyle" appended, and the whole path, backslashes
  // included, is the section name in the file.
  const std::string base = "Software\\Vellumo\\Preview";
  QLStyleSaveReg(sheet, base);
  // A second save replaces the section instead of adding to it.
  sheet.UseSound = true;
  QLStyleSaveReg(sheet, base);

  TQLStyle back;
  QLStyleLoadReg(back, base);
  EXPECT_EQ(back.Units, qlstuTwips);
  EXPECT_EQ(back.SelectionMode, qlsmParagraph);
  EXPECT_TRUE(back.UseSound);
  ASSERT_EQ(back.TextStyles().Count(), sheet.TextStyles().Count());
  for (int32_t i = 0; i < sheet.TextStyles().Count(); ++i)
    EXPECT_TRUE(back.TextStyles()[i].IsEqualAll(sheet.TextStyles()[i])) << i;
  ASSERT_EQ(back.StyleTemplates().Count(), 1);
  EXPECT_EQ(back.StyleTemplates()[0].Name(), u"Normal");

  EXPECT_EQ(rtf::testing::ReadFile(settings), "lang=fr\noutdir=/home/u/out\n");
  const auto store = config / "vellumo" / "registry.ini";
  ASSERT_TRUE(std::filesystem::exists(store));
  // The temporary file must not be left beside the store once a save is done.
  EXPECT_FALSE(std::filesystem::exists(config / "vellumo" / "registry.ini.tmp~"));
  if (rtf::testing::HaveTool("crudini")) {
    // For a key that is absent, the tool's message goes to the discarded error stream and the
    // output is empty. That is why UseSound expects "" without a line end.
    struct Case {
      const char* key;
      const char* value;
    } cases[] = {{"Units", "1\n"},
                 {"SelectionMode", "2\n"},
                 {"UseSound", ""},  // back to its default: not written
                 {"STItemCount", "1\n"},
                 {"STName0", "Normal\n"},
                 {"FontName0", "Liberation Sans\n"}};
    for (const Case& c : cases)
      EXPECT_EQ(
          rtf::testing::Shell("(crudini --get " + store.string() +
                              " 'Software\\Vellumo\\Preview\\QLStyle' " + c.key + " 2>/dev/null)"),
          c.value)
          << c.key;
  }

  // Deletes only this test's folder, since the parent is shared with the other tests.
  std::filesystem::remove_all(config);
}
