// Helpers the rich-text tests share: running a tool, reading and writing files, hex text.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vellumo::rtf::testing {

// Runs a shell command and gives what it wrote (standard output and error).
inline std::string Shell(const std::string& cmd) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline bool HaveTool(const char* tool) { return !Shell(std::string("command -v ") + tool).empty(); }

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// Bytes as lower-case hex digits, with a line break every LineBytes bytes (0: none).
inline std::string Hex(const std::string& bytes, size_t LineBytes = 0) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
    if (LineBytes && i % LineBytes == LineBytes - 1) out += "\r\n";
  }
  return out;
}

}  // namespace vellumo::rtf::testing
