// INI files: sections of "Key=Value" lines. Section and key names are matched without regard
// to letter case, as the platform's INI files are. TCustomIniFile holds the contents in
// memory; TIniFile reads a file when made and writes it back after every change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellumo {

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

}  // namespace vellumo
