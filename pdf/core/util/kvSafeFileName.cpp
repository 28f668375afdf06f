/*
 * Turns a name into a cleaned last path component and creates an empty file under it in a folder.
 * kvCreateUniqueFile runs the name through kvSafeFileName, which starts from kvBaseFileName, and
 * then tries numbered variants until one can be created exclusively.
 */
#include "pdf/core/util/kvSafeFileName.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace {
constexpr size_t kMaxName = 200;
constexpr int kMaxTries = 10000;
}  // namespace

std::string kvBaseFileName(const std::string& Name) {
  const size_t Slash = Name.find_last_of("/\\");
  std::string B = Slash == std::string::npos ? Name : Name.substr(Slash + 1);
  if (B.size() >= 2 && B[1] == ':' &&
      ((B[0] >= 'A' && B[0] <= 'Z') || (B[0] >= 'a' && B[0] <= 'z')))
    B.erase(0, 2);
  return B;
}

std::string kvSafeFileName(const std::string& Name, const std::string& Fallback) {
  std::string R;
  for (char C : kvBaseFileName(Name)) {
    const auto U = static_cast<unsigned char>(C);
    if (U < 32 || U == 127 || C == ':') continue;
    R += C;
  }
  // Leading and trailing blanks and dots make names that shells and other
  // programs misread.
  while (!R.empty() && (R.back() == ' ' || R.back() == '.')) R.pop_back();
  size_t Lead = 0;
  while (Lead < R.size() && R[Lead] == ' ') ++Lead;
  R.erase(0, Lead);
  // Fallback is used as given; the character filter above does not run on it.
  if (R.empty() || R == "." || R == "..") R = Fallback;
  if (R.size() > kMaxName) {
    const size_t Dot = R.find_last_of('.');
    // An extension of up to 16 bytes, dot included, survives the cut: a 210-byte name ending in
    // ".pdf" keeps its first 196 bytes plus those 4.
    const std::string Ext = Dot != std::string::npos && R.size() - Dot <= 16 ? R.substr(Dot) : "";
    R = R.substr(0, kMaxName - Ext.size()) + Ext;
  }
  return R;
}

std::string kvCreateUniqueFile(const std::string& Folder, const std::string& Name) {
  const std::string Safe = kvSafeFileName(Name);
  const size_t Dot = Safe.find_last_of('.');
  // A dot in first place starts no extension, so ".profile" is all stem and its next try is
  // ".profile (1)".
  const bool HasExt = Dot != std::string::npos && Dot > 0;
  const std::string Stem = HasExt ? Safe.substr(0, Dot) : Safe;
  const std::string Ext = HasExt ? Safe.substr(Dot) : "";
  std::string Dir = Folder;
  if (!Dir.empty() && Dir.back() != '/') Dir += '/';
  for (int I = 0; I < kMaxTries; ++I) {
    const std::string Path =
        Dir + (I == 0 ? Safe : Stem + " (" + std::to_string(I) + ")" + Ext);
    // "x": fail when the file exists, so an existing file is never opened.
    if (std::FILE* F = std::fopen(Path.c_str(), "wbx")) {
      std::fclose(F);
      return Path;
    }
    // Only a taken name is worth another try; other errors, such as a missing folder, end the loop
    // at once.
    if (errno != EEXIST) throw EFCreateError("Cannot create " + Path + ": " + std::strerror(errno));
  }
  throw EFCreateError("Cannot create a new file for " + Safe + " in " + Folder);
}

}  // namespace vellumo
