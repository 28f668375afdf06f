// The program's saved settings ("lang", "outdir", "update", "help" and "homepage") in a
// settings file in the user's configuration folder, and the folders the program starts from.
#pragma once

#include <string>

namespace vellumo::app {

// $XDG_CONFIG_HOME/vellumo, else ~/.config/vellumo.
std::string DefaultConfigFolder();
// `xdg-user-dir DOCUMENTS`, else ~/Documents.
std::string DefaultDocumentsFolder();
// The folder of the running program.
std::string ProgramFolder();

class TSettingsFile {
 public:
  explicit TSettingsFile(std::string Folder) : FFolder(std::move(Folder)) {}

  std::string FileName() const { return FFolder + "/settings"; }
  // Makes the folder and an empty file when they are missing, then reads the
  // values: false when the file can neither be found nor made, or cannot be
  // read. Lines that are not "key=value" are ignored.
  bool Open();
  bool HasLang() const { return FHasLang; }
  bool HasOutDir() const { return FHasOutDir; }
  const std::string& Lang() const { return FLang; }
  const std::string& OutDir() const { return FOutDir; }
  // The address of the update check's version page ("update=https://..."); none by
  // default. Save writes it back as it was read.
  const std::string& UpdateAddress() const { return FUpdate; }
  // The addresses opened by the Help and Home Page menu items ("help=https://...",
  // "homepage=https://..."); none by default. Save writes them back as they were read.
  const std::string& HelpAddress() const { return FHelp; }
  const std::string& HomePageAddress() const { return FHomePage; }
  // Writes both values when the file exists; false (nothing reported) when
  // it is missing or cannot be written. The file is replaced whole.
  bool Save(const std::string& Lang, const std::string& OutDir) const;

 private:
  std::string FFolder;
  bool FHasLang = false, FHasOutDir = false;
  std::string FLang, FOutDir, FUpdate, FHelp, FHomePage;
};

}  // namespace vellumo::app
