// Upper-casing and the case-insensitive comparison (the same on every machine), and INI files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

namespace {

// Points XDG_CONFIG_HOME and HOME at a fresh folder for one test, and puts them back after.
class ConfigHome {
 public:
  explicit ConfigHome(const std::string& Name)
      : FDir(std::filesystem::temp_directory_path() /
             (Name + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    Keep("XDG_CONFIG_HOME", FOldXdg, FHadXdg);
    Keep("HOME", FOldHome, FHadHome);
    setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
  }
  ~ConfigHome() {
    Restore("XDG_CONFIG_HOME", FOldXdg, FHadXdg);
    Restore("HOME", FOldHome, FHadHome);
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  const std::filesystem::path& Dir() const { return FDir; }

 private:
  static void Keep(const char* Var, std::string& Old, bool& Had) {
    const char* v = std::getenv(Var);
    Had = v != nullptr;
    Old = v ? v : "";
  }
  static void Restore(const char* Var, const std::string& Old, bool Had) {
    if (Had)
      setenv(Var, Old.c_str(), 1);
    else
      unsetenv(Var);
  }
  std::filesystem::path FDir;
  std::string FOldXdg, FOldHome;
  bool FHadXdg = false, FHadHome = false;
};

std::string ReadAll(const std::filesystem::path& P) {
  std::ifstream in(P, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(RegistryIniFile, OwnFileInTheConfigurationFolder) {
  ConfigHome home("reg_ini_file");
  const auto folder = home.Dir() / "vellumo";
  std::filesystem::create_directories(folder);
  const std::string settings = "lang=de\noutdir=/srv/out\n";
  { std::ofstream(folder / "settings", std::ios::binary) << settings; }
  EXPECT_EQ(TRegistryIniFile::StoreFileName(), (folder / "registry.ini").string());

  TRegistryIniFile a("Software\\Vellumo\\Preview");
  EXPECT_FALSE(a.SectionExists("QLStyle"));  // no file yet: an empty store
  a.WriteString("QLStyle", "Units", "1");
  a.WriteString("Other", "Key", "v");
  EXPECT_FALSE(std::filesystem::exists(folder / "registry.ini"));  // nothing until written
  a.UpdateFile();

  // Another base key, opened after the first was written and written after it changed
  // again: each keeps its own sections.
  TRegistryIniFile b("Software\\Vellumo\\Editor\\");
  EXPECT_FALSE(b.SectionExists("QLStyle"));
  b.WriteString("QLStyle", "Units", "0");
  a.EraseSection("Other");
  a.WriteString("QLStyle", "Color", "255");
  a.UpdateFile();
  b.UpdateFile();

  const std::string text = ReadAll(folder / "registry.ini");
  EXPECT_NE(text.find("[Software\\Vellumo\\Preview\\QLStyle]\nUnits=1\nColor=255\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[Software\\Vellumo\\Editor\\QLStyle]\nUnits=0\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Other"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(folder / "registry.ini.tmp~"));
  EXPECT_EQ(ReadAll(folder / "settings"), settings);

  // Base keys are matched without regard to case, with or without a closing backslash.
  struct Case {
    const char* base;
    const char* units;
  } cases[] = {{"Software\\Vellumo\\Preview", "1"},
               {"SOFTWARE\\vellumo\\preview\\", "1"},
               {"Software\\Vellumo\\Editor", "0"},
               {"Software\\Vellumo", ""},  // the parent key holds no section of its own
               {"Software\\Vellumo\\Prev", ""}};
  for (const Case& c : cases) {
    TRegistryIniFile r(c.base);
    EXPECT_EQ(r.ReadString("QLStyle", "Units", ""), c.units) << c.base;
  }
}

TEST(RegistryIniFile, FolderFallbackAndWriteFailure) {
  ConfigHome home("reg_ini_fallback");
  // A relative XDG_CONFIG_HOME is ignored: the folder is under HOME.
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  setenv("HOME", home.Dir().c_str(), 1);
  EXPECT_EQ(TRegistryIniFile::StoreFileName(),
            (home.Dir() / ".config" / "vellumo" / "registry.ini").string());
  TRegistryIniFile r("Base");
  r.WriteString("S", "K", "v");
  r.UpdateFile();  // makes the missing folders
  EXPECT_EQ(TRegistryIniFile("Base").ReadString("S", "K", ""), "v");

  // A configuration folder that cannot be made: the write raises and leaves nothing.
  const auto blocker = home.Dir() / "file";
  { std::ofstream(blocker) << "x"; }
  setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  TRegistryIniFile w("Base");
  w.WriteString("S", "K", "v");
  EXPECT_ANY_THROW(w.UpdateFile());
  EXPECT_EQ(ReadAll(blocker), "x");
  // A store file that cannot be replaced (a folder stands in its place): the write raises and
  // the temporary file is gone.
  const auto config = home.Dir() / "cfg";
  std::filesystem::create_directories(config / "vellumo" / "registry.ini");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_ANY_THROW(w.UpdateFile());
  EXPECT_TRUE(std::filesystem::is_directory(config / "vellumo" / "registry.ini"));
  EXPECT_FALSE(std::filesystem::exists(config / "vellumo" / "registry.ini.tmp~"));
}
