// INI files: sections of "Key=Value" lines. Section and key names are matched without regard
// to letter case, as the platform's INI files are. TCustomIniFile holds the contents in
// memory; TIniFile reads a file when made and writes it back after every change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellumo {

// Writes Text to FileName through a temporary file in the same folder, renamed over FileName
// once complete, so that a failure never leaves a truncated file behind. Raises on failure.
void ReplaceFileText(const std::string& FileName, const std::string& Text);

class TCustomIniFile {
 public:
  TCustomIniFile() = default;
  virtual ~TCustomIniFile() = default;

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const;
  virtual void WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value);
  // A value that is not a whole number (decimal, or hexadecimal after "0x" or "$") gives
  // Default.
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  std::vector<std::string> ReadSection(const std::string& Section) const;  // the keys
  virtual void EraseSection(const std::string& Section);
  virtual void DeleteKey(const std::string& Section, const std::string& Ident);

  // The text form, and reading it back (lines before the first section are ignored).
  std::string GetText() const;
  void SetText(const std::string& Text);

 protected:
  struct TEntry {
    std::string Key, Value;
  };
  struct TSection {
    std::string Name;
    std::vector<TEntry> Entries;
  };
  const TSection* Find(const std::string& Section) const;
  TSection* Find(const std::string& Section);
  std::vector<TSection> FSections;
};

class TIniFile : public TCustomIniFile {
 public:
  // Reads FileName when it exists; a missing file is an empty one.
  explicit TIniFile(std::string FileName);
  const std::string& FileName() const { return FFileName; }
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  // Writes the contents to the file; raises EFCreateError when it cannot be written.
  void UpdateFile();

 private:
  std::string FFileName;
};

// The registry-backed store. Its keys live in an INI file of their own in the user's
// configuration folder ($XDG_CONFIG_HOME/vellumo when that is an absolute path, else
// ~/.config/vellumo: the folder of the program's settings file, which this store never
// touches). Section S of the store is the file's section named BaseKey, a backslash and S;
// the sections of other base keys are kept as they are. Changes stay in memory until
// UpdateFile.
class TRegistryIniFile : public TCustomIniFile {
 public:
  // Reads the sections under BaseKey; a missing file is an empty store.
  explicit TRegistryIniFile(std::string BaseKey);
  const std::string& BaseKey() const { return FBaseKey; }
  // The file that holds every base key's sections.
  static std::string StoreFileName();
  // Writes the sections under BaseKey into the file (read afresh, so that other base keys
  // written meanwhile are kept), through a temporary file renamed over it. Raises when the
  // file cannot be written; the old file then stays as it was.
  void UpdateFile();

 private:
  std::string FileSection(const std::string& Section) const;
  // Takes the sections under the base key out of the file's sections, without the prefix.
  std::vector<TSection> TakeOwnSections(std::vector<TSection>& All) const;
  std::string FBaseKey;
};

}  // namespace vellumo
