/*
 * Cleans file names and writes new files under them, leaving no partial file behind when writing
 * fails. kvSafeFileName builds on kvSafeBaseName, which builds on kvBaseFileName; kvCreateNewFile
 * does not clean the name it gets, so callers do that first. kvWriteNewFile ties creation, the
 * caller's Fill and the checked close together, and removes the file if a step after creation
 * throws.
 */
#include "pdf/core/util/kvSafeFiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "pdf/core/util/kvMethods.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace {

constexpr size_t kMaxNameBytes = 200;
// Copies tried before giving up: a folder of that many copies is no accident.
constexpr int32_t kMaxCopies = 100000;

// The byte length of S cut to at most Max bytes without splitting a UTF-8 character.
size_t CutAt(const std::string& S, size_t Max) {
  // S[N] is the first byte dropped. While it is a continuation byte (10xxxxxx), the cut lies
  // inside a character and moves back to that character's lead byte, which is dropped too.
  if (S.size() <= Max) return S.size();
  size_t N = Max;
  while (N > 0 && (static_cast<unsigned char>(S[N]) & 0xC0) == 0x80) --N;
  return N;
}

}  // namespace

std::string kvPDFTextToUtf8(const std::string& Bytes) {
  std::u16string W;
  // The bytes FE FF mark UTF-16BE; without them each byte is decoded by itself.
  if (Bytes.size() >= 2 && static_cast<unsigned char>(Bytes[0]) == 0xFE &&
      static_cast<unsigned char>(Bytes[1]) == 0xFF) {
    W = UTF16BEToWide(Bytes);
  } else {
    W.reserve(Bytes.size());
    for (char C : Bytes) W.push_back(PDFDocEncodingToWide(static_cast<uint8_t>(C)));
  }
  return WideToUtf8(W);
}

std::string kvBaseFileName(const std::string& Name) {
  const size_t Slash = Name.find_last_of("/\\");
  std::string B = Slash == std::string::npos ? Name : Name.substr(Slash + 1);
  if (B.size() >= 2 && B[1] == ':' &&
      ((B[0] >= 'A' && B[0] <= 'Z') || (B[0] >= 'a' && B[0] <= 'z')))
    B.erase(0, 2);
  return B;
}

std::string kvSafeBaseName(const std::string& Name) {
  const std::string Component = kvBaseFileName(Name);
  std::string Base;
  for (size_t I = 0; I < Component.size(); ++I) {
    const auto C = static_cast<unsigned char>(Component[I]);
    if (C < 0x20 || C == 0x7F || C == ':') continue;
    // C1 controls (U+0080..U+009F) in UTF-8.
    if (C == 0xC2 && I + 1 < Component.size() &&
        static_cast<unsigned char>(Component[I + 1]) >= 0x80 &&
        static_cast<unsigned char>(Component[I + 1]) <= 0x9F) {
      // Skips the second byte as well; left alone, it would be a stray continuation byte and break
      // the UTF-8.
      ++I;
      continue;
    }
    Base.push_back(static_cast<char>(C));
  }
  // Leading blanks and trailing blanks and dots make names that shells and
  // other programs misread.
  while (!Base.empty() && (Base.back() == ' ' || Base.back() == '.')) Base.pop_back();
  Base.erase(0, Base.find_first_not_of(' ') == std::string::npos ? Base.size()
                                                                 : Base.find_first_not_of(' '));
  // Also true for an empty string, so a name with nothing left and one of dots only both give "".
  if (Base.find_first_not_of('.') == std::string::npos) return {};
  if (Base.size() > kMaxNameBytes) {
    const size_t Dot = Base.rfind('.');
    std::string Ext = Dot != std::string::npos && Dot > 0 && Base.size() - Dot <= 16
                          ? Base.substr(Dot)
                          : std::string();
    // The extension's bytes come off the limit first: with ".jpeg" the rest gets at most 195
    // bytes, fewer if a character straddles the cut.
    Base = Base.substr(0, CutAt(Base, kMaxNameBytes - Ext.size())) + Ext;
  }
  return Base;
}

std::string kvSafeFileName(const std::string& Name, const std::string& Fallback) {
  std::string Safe = kvSafeBaseName(Name);
  return Safe.empty() ? Fallback : Safe;
}

TkvFilePtr kvCreateNewFile(const std::string& ADirectory, const std::string& AName,
                           int32_t& ACopyCounter, std::string& APath) {
  const std::string Dir = ADirectory.empty() ? std::string(".") : ADirectory;
  const std::string Prefix = Dir.back() == '/' ? Dir : Dir + "/";
  const size_t Dot = AName.rfind('.');
  const std::string Stem = Dot != std::string::npos && Dot > 0 ? AName.substr(0, Dot) : AName;
  const std::string Ext = Dot != std::string::npos && Dot > 0 ? AName.substr(Dot) : std::string();
  std::string Path = Prefix + AName;
  // The plain name is tried first. For "a.pdf" with ACopyCounter at 1 the next tries are
  // "a_Copy1.pdf" and "a_Copy2.pdf". The counter belongs to the caller, so a later call with the
  // same variable goes on from where this one stopped.
  for (int32_t Tries = 0;; ++Tries) {
    // "x": created here or not at all; an existing file or link is never opened.
    if (std::FILE* F = std::fopen(Path.c_str(), "wbx")) {
      APath = Path;
      return TkvFilePtr(F);
    }
    // Saved at once, because building the message may change errno.
    const int Err = errno;
    if (Err != EEXIST || Tries >= kMaxCopies)
      throw EFCreateError("Cannot create file \"" + Path + "\". " + std::strerror(Err));
    Path = Prefix + Stem + "_Copy" + std::to_string(ACopyCounter++) + Ext;
  }
}

void kvWriteFile(std::FILE* F, const void* Data, size_t Count, const std::string& Path) {
  if (Count != 0 && std::fwrite(Data, 1, Count, F) != Count)
    throw EStreamError("Cannot write file \"" + Path + "\". " + std::strerror(errno));
}

void kvCloseNewFile(TkvFilePtr& F, const std::string& Path) {
  // Ownership is given up before closing: a stream is gone after fclose even when that fails, and
  // the deleter must not close it again.
  std::FILE* Raw = F.release();
  if (Raw && std::fclose(Raw) != 0) {
    const int Err = errno;
    std::error_code Ec;
    // The error_code form does not throw on a failed removal, so the write error is the one
    // reported.
    std::filesystem::remove(Path, Ec);
    throw EStreamError("Cannot write file \"" + Path + "\". " + std::strerror(Err));
  }
}

std::string kvWriteNewFile(const std::string& ADirectory, const std::string& AName,
                           int32_t& ACopyCounter,
                           const std::function<void(std::FILE*, const std::string&)>& Fill) {
  std::string Path;
  TkvFilePtr F = kvCreateNewFile(ADirectory, AName, ACopyCounter, Path);
  try {
    Fill(F.get(), Path);
    kvCloseNewFile(F, Path);
  } catch (...) {
    // Closes the file before it is removed. When kvCloseNewFile has already released it, this does
    // nothing, and a second removal of the missing file is harmless.
    F.reset();
    std::error_code Ec;
    std::filesystem::remove(Path, Ec);
    throw;
  }
  return Path;
}

}  // namespace vellumo
