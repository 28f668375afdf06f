// Helpers the rich-text tests share: running a tool, reading and writing files, hex text.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/codecs/PngImage.h"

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


// The reader's hostile set's small file: it touches most of what the reader knows (fonts of
// several character sets, colours, styles, lists, a header, a table, fields, a note, a
// bookmark, a PNG and a bitmap picture, an object, a page break). BodyFace names the font
// of the body text.
inline std::string HostileReaderFixture(const std::string& BodyFace = "Times New Roman") {
  TBitmap Bmp(2, 2, pf24bit);
  for (int y = 0; y < 2; ++y) std::memset(Bmp.ScanLine(y), 0x40 * (y + 1), 6);
  TMemoryStream Out;
  TPngImage::SaveBitmapToStream(Bmp, Out);
  const std::string Png = Out.DataString();
  return std::string(
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 " + BodyFace + ";}"
    "{\\f1\\fswiss\\fcharset204 Arial Cyr;}{\\f2\\ftech\\fcharset2 Symbol;}}"
    "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
    "{\\stylesheet{\\s0 Normal;}{\\s1\\sbasedon0 heading 1;}}"
    "{\\*\\listtable{\\list\\listid1{\\listlevel\\levelnfc0\\leveltext\\'02\\'00.;}}}"
    "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}"
    "{\\info{\\title T\\'e9st}{\\author A}}"
    "{\\header head}\\pard\\s1\\ls1 Caf\\'e9 \\u1055?\\f1\\'c0\\f0\\par"
    "\\trowd\\trgaph108\\cellx2000\\clcbpat1\\cellx4000\\intbl A\\cell B\\cell\\row\\pard"
    "{\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Symbol\" \\\\s 10}{\\fldrslt x}}"
    "{\\field{\\*\\fldinst SEQ Figure \\\\* ROMAN \\\\r 3}{\\fldrslt IV}}"
    "text{\\footnote\\chftn note}{\\*\\bkmkstart b1}"
    "{\\pict\\pngblip\\picw1\\pich1 " + Hex(Png) + "}"
    "{\\pict\\dibitmap0\\picw1\\pich1 28000000010000000100000001001800000000000400000000000000"
    "0000000000000000000000000000ff00}"
    "{\\object\\objemb{\\*\\objdata 0102}{\\result r}}\\page end\\par}");
}

}  // namespace vellumo::rtf::testing
