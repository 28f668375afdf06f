// Upper-casing and the case-insensitive comparison (the same on every machine), and INI files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/rtl/CharCase.h"
#include "platform/rtl/IniFiles.h"

using namespace vellumo;

TEST(CharCase, UpperCasing) {
  EXPECT_EQ(WideUpperCase(u"abc\u00e9\u00df\u03b1\u0436\u4e00"),
            u"ABC\u00c9\u00df\u0391\u0416\u4e00");
  std::string a = "caf\xe9 \xff";  // 1252: é and ÿ
  CharUpperBuffA(a.data(), a.size());
  EXPECT_EQ(a, "CAF\xc9 \x9f");
  std::string b = "\xb5";  // the micro sign's capital is not in 1252: it stays
  CharUpperBuffA(b.data(), b.size());
  EXPECT_EQ(b, "\xb5");
}

TEST(CharCase, CaseInsensitiveComparison) {
  struct Case {
    std::u16string a, b;
    int sign;
  } cases[] = {
      {u"Arial", u"ARIAL", 0}, {u"Normal", u"normal", 0}, {u"\u00c9t\u00e9", u"\u00e9T\u00c9", 0},
      {u"a", u"B", -1},        {u"b", u"A", 1},           {u"abc", u"ab", 1},
      {u"", u"", 0},           {u"\u0416", u"\u0436", 0},
  };
  for (const Case& c : cases) {
    int r = AnsiCompareText(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(IniFiles, ReadWriteEraseAndPersist) {
  std::string path =
      std::filesystem::temp_directory_path() / ("ini_" + std::to_string(getpid()) + ".ini");
  {
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Style", "Name", "none"), "none");
    ini.WriteString("Style", "Name", "Heading 1");
    ini.WriteInteger("Style", "Size", -12);
    ini.WriteString("Other", "Key", "v");
  }
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("style", "NAME", ""), "Heading 1");
  EXPECT_EQ(ini.ReadInteger("Style", "Size", 0), -12);
  EXPECT_EQ(ini.ReadInteger("Style", "Name", 7), 7);
  ini.WriteString("Style", "Hex", "0x1F");
  EXPECT_EQ(ini.ReadInteger("Style", "Hex", 0), 31);
  ini.EraseSection("STYLE");
  EXPECT_FALSE(ini.SectionExists("Style"));
  EXPECT_EQ(TIniFile(path).ReadString("Other", "Key", ""), "v");
  EXPECT_FALSE(TIniFile(path).SectionExists("Style"));
  std::filesystem::remove(path);
}
