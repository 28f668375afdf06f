/*
 * Keeps sections and their entries as vectors in file order and searches them one by one. The text
 * form passes through SetText and GetText, which both work on FSections. TIniFile changes memory
 * first and then writes the file, while TRegistryIniFile keeps only its own sections, with the
 * prefix removed, and merges them into the shared file when UpdateFile is called. That merge
 * borrows FSections for the whole file's contents and puts the store's own sections back
 * afterwards.
 */
#include "platform/rtl/IniFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/Classes.h"

namespace vellumo {

namespace {

// Folds only the letters a to z; other bytes, such as those of accented letters in UTF-8, must
// match exactly.
bool SameName(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

std::string Trim(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && (S[a] == ' ' || S[a] == '\t' || S[a] == '\r')) ++a;
  while (b > a && (S[b - 1] == ' ' || S[b - 1] == '\t' || S[b - 1] == '\r')) --b;
  return S.substr(a, b - a);
}

}  // namespace

const TCustomIniFile::TSection* TCustomIniFile::Find(const std::string& Section) const {
  for (const TSection& s : FSections)
    if (SameName(s.Name, Section)) return &s;
  return nullptr;
}

// The pointer leads into FSections, so adding or erasing a section can leave it dangling.
TCustomIniFile::TSection* TCustomIniFile::Find(const std::string& Section) {
  for (TSection& s : FSections)
    if (SameName(s.Name, Section)) return &s;
  return nullptr;
}

// A key that is present with an empty value gives the empty text, not Default.
std::string TCustomIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                       const std::string& Default) const {
  if (const TSection* s = Find(Section))
    for (const TEntry& e : s->Entries)
      if (SameName(e.Key, Ident)) return e.Value;
  return Default;
}

void TCustomIniFile::WriteString(const std::string& Section, const std::string& Ident,
                                 const std::string& Value) {
  TSection* s = Find(Section);
  if (!s) {
    FSections.push_back({Section, {}});
    s = &FSections.back();
  }
  for (TEntry& e : s->Entries)
    if (SameName(e.Key, Ident)) {
      e.Value = Value;
      return;
    }
  s->Entries.push_back({Ident, Value});
}

int32_t TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                    int32_t Default) const {
  std::string v = Trim(ReadString(Section, Ident, std::string()));
  if (v.empty()) return Default;
  bool negative = false;
  size_t i = 0;
  if (v[0] == '-' || v[0] == '+') {
    negative = v[0] == '-';
    i = 1;
  }
  int base = 10;
  // A lone sign leaves i at the end of v, which compare still accepts; the length check below then
  // returns Default, as it does for a bare "0x".
  if (v.compare(i, 2, "0x") == 0 || v.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  } else if (i < v.size() && v[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= v.size()) return Default;
  int64_t value = 0;
  for (; i < v.size(); ++i) {
    char c = v[i];
    int d = (c >= '0' && c <= '9')                 ? c - '0'
            : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
    if (d < 0) return Default;
    value = value * base + d;
    // Testing after each digit keeps value far from 64-bit overflow. The decimal limit is one
    // above INT32_MAX so that -2147483648 reaches the sign step; a positive 2147483648 is turned
    // away at the end.
    if (value > (base == 16 ? int64_t{0xFFFFFFFF} : int64_t{0x80000000})) return Default;
  }
  if (negative) value = -value;
  // Hexadecimal without a minus is taken as a 32-bit pattern, so "0xFFFFFFFF" reads as -1.
  if (base == 16 && !negative) return static_cast<int32_t>(static_cast<uint32_t>(value));
  if (value > INT32_MAX || value < INT32_MIN) return Default;
  return static_cast<int32_t>(value);
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident,
                                  int32_t Value) {
  // WriteString is virtual, so in a TIniFile this also saves the file.
  WriteString(Section, Ident, std::to_string(Value));
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident,
                              bool Default) const {
  // Any nonzero number counts as true; a word such as "yes" is not a number and gives Default.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

bool TCustomIniFile::SectionExists(const std::string& Section) const {
  return Find(Section) != nullptr;
}

bool TCustomIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  if (const TSection* s = Find(Section))
    for (const TEntry& e : s->Entries)
      if (SameName(e.Key, Ident)) return true;
  return false;
}

std::vector<std::string> TCustomIniFile::ReadSection(const std::string& Section) const {
  std::vector<std::string> keys;
  if (const TSection* s = Find(Section))
    for (const TEntry& e : s->Entries) keys.push_back(e.Key);
  return keys;
}

void TCustomIniFile::EraseSection(const std::string& Section) {
  for (auto it = FSections.begin(); it != FSections.end(); ++it)
    if (SameName(it->Name, Section)) {
      // Erasing invalidates the iterator, so the loop must end here.
      FSections.erase(it);
      return;
    }
}

void TCustomIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  if (TSection* s = Find(Section))
    for (auto it = s->Entries.begin(); it != s->Entries.end(); ++it)
      if (SameName(it->Key, Ident)) {
        s->Entries.erase(it);
        return;
      }
}

std::string TCustomIniFile::GetText() const {
  std::string out;
  for (const TSection& s : FSections) {
    out += "[" + s.Name + "]\n";
    for (const TEntry& e : s.Entries) out += e.Key + "=" + e.Value + "\n";
    out += "\n";
  }
  return out;
}

// Replaces everything held before. Sections that occur twice are merged into the first, and of
// repeated keys the first value wins.
void TCustomIniFile::SetText(const std::string& Text) {
  FSections.clear();
  std::istringstream in(Text);
  std::string line;
  TSection* current = nullptr;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      // The name starts at position 1, so its length is close - 1: in "[Main]" close is 5 and 4
      // characters are taken. Without a closing bracket the rest of the line is the name.
      std::string name =
          Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      current = Find(name);
      if (!current) {
        FSections.push_back({name, {}});
        // push_back may move the sections, so current is taken afresh from the vector.
        current = &FSections.back();
      }
      continue;
    }
    if (!current) continue;
    // Only the first equals sign separates: "a=b=c" is key "a" with value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(t.substr(0, eq));
    bool known = false;
    for (const TEntry& e : current->Entries) known = known || SameName(e.Key, key);
    if (!known) current->Entries.push_back({key, Trim(t.substr(eq + 1))});
  }
}

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {
  std::ifstream in(FFileName, std::ios::binary);
  if (in) {
    std::stringstream ss;
    ss << in.rdbuf();
    SetText(ss.str());
  }
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  // Memory is changed before the file is written, so the new value stays in memory even when
  // UpdateFile raises.
  TCustomIniFile::WriteString(Section, Ident, Value);
  UpdateFile();
}

void TIniFile::EraseSection(const std::string& Section) {
  TCustomIniFile::EraseSection(Section);
  UpdateFile();
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  TCustomIniFile::DeleteKey(Section, Ident);
  UpdateFile();
}

void TIniFile::UpdateFile() {
  TFileStream out(FFileName, fmCreate);
  out.WriteString(GetText());
}

void ReplaceFileText(const std::string& FileName, const std::string& Text) {
  const std::string temp = FileName + ".tmp~";
  try {
    {
      // The inner block destroys the stream before the rename below.
      TFileStream out(temp, fmCreate);
      out.WriteString(Text);
    }
    std::filesystem::rename(temp, FileName);
  } catch (...) {
    // The error_code form does not throw, so a failed removal cannot hide the original exception.
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    throw;
  }
}

namespace {

std::string ReadFileText(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TRegistryIniFile::TRegistryIniFile(std::string BaseKey) : FBaseKey(std::move(BaseKey)) {
  // FileSection adds the separator itself, so trailing ones are dropped to avoid doubling it.
  while (!FBaseKey.empty() && (FBaseKey.back() == '\\' || FBaseKey.back() == '/'))
    FBaseKey.pop_back();
  SetText(ReadFileText(StoreFileName()));
  // The call first leaves the other keys' sections in FSections; the assignment then replaces them
  // with this store's own.
  FSections = TakeOwnSections(FSections);
}

std::string TRegistryIniFile::StoreFileName() {
  // The same folder as the program's settings file.
  std::string folder;
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x && *x == '/') {
    folder = std::string(x) + "/vellumo";
  } else {
    const char* h = std::getenv("HOME");
    folder = std::string(h && *h ? h : "/tmp") + "/.config/vellumo";
  }
  return folder + "/registry.ini";
}

std::string TRegistryIniFile::FileSection(const std::string& Section) const {
  return FBaseKey.empty() ? Section : FBaseKey + "\\" + Section;
}

// Matches the prefix with its backslash: for base key "App", "app\View" is taken as "View" while
// "Application\View" stays in All. A name equal to the bare prefix stays there too. An empty base
// key takes every section that has a name.
std::vector<TCustomIniFile::TSection> TRegistryIniFile::TakeOwnSections(
    std::vector<TSection>& All) const {
  const std::string prefix = FileSection("");
  std::vector<TSection> own, others;
  for (TSection& s : All) {
    if (s.Name.size() > prefix.size() && SameName(s.Name.substr(0, prefix.size()), prefix)) {
      s.Name.erase(0, prefix.size());
      own.push_back(std::move(s));
    } else {
      others.push_back(std::move(s));
    }
  }
  All = std::move(others);
  return own;
}

void TRegistryIniFile::UpdateFile() {
  const std::string file = StoreFileName();
  // SetText and GetText use FSections, so the store's own sections wait here meanwhile.
  std::vector<TSection> own = std::move(FSections);
  std::string text;
  try {
    // The file as it is now, without this base key's sections, then ours after it.
    SetText(ReadFileText(file));
    // The returned sections are dropped on purpose: they are the old state, and sections erased in
    // memory thus vanish from the file.
    TakeOwnSections(FSections);
    for (const TSection& s : own) FSections.push_back({FileSection(s.Name), s.Entries});
    text = GetText();
  } catch (...) {
    FSections = std::move(own);
    throw;
  }
  // Restored before the disk is written, so a failure below leaves the store's contents intact.
  FSections = std::move(own);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  ReplaceFileText(file, text);
}

}  // namespace vellumo
