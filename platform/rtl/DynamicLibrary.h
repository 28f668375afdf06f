// A system library opened when the program first needs it instead of linked: a library
// only some files need (cryptography for encrypted files, XML for XFA forms) then costs
// nothing to the processes that never reach it. Each user keeps one of these for the
// process's life (the library is never closed, so objects destroyed at exit may still call
// it) and fills its own table of function pointers with Symbol().
#pragma once

#include <string>

namespace vellumo {

class TDynamicLibrary {
 public:
  // Opens Soname (e.g. "libcrypto.so.3") with every symbol bound now and kept out of the
  // global scope. NeededFor says what the program needs it for, in the error text.
  TDynamicLibrary(const char* Soname, const char* NeededFor);
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

  // The address of the function Name, or nullptr when the library is not open or lacks it
  // (Name then joins the error text).
  void* Symbol(const char* Name);
  // Empty when the library opened and had every symbol asked for; else a sentence naming
  // the library, what it is needed for and why it cannot serve.
  const std::string& Error() const { return FError; }

 private:
  void* FHandle = nullptr;
  std::string FSoname, FNeededFor, FMissing, FError;
};

}  // namespace vellumo
