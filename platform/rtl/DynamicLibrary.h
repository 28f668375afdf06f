// A system library opened when the program first needs it instead of linked: a library
// only some files need (cryptography for encrypted files, XML for XFA forms) then costs
// nothing to the processes that never reach it. Each user keeps one of these for the
// process's life (the library is never closed, so objects destroyed at exit may still call
// it) and fills its own table of function pointers with Symbol(); LoadedTable() below does
// both for a library whose calls go through such a table.
#pragma once

#include <stdexcept>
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

// Thrown by a library table when its library cannot serve; the text names the library, what
// the program needs it for and why.
class TLibraryUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A table of a library's functions is a struct with one pointer member per name, each typed
// after the library's own declaration of that name: given a list macro LIST(X) naming them,
//   struct TFunctions { LIST(VELLUMO_LIBRARY_POINTER) };
// and, in the function handed to LoadedTable as Resolve (parameters Library and Table),
//   LIST(VELLUMO_LIBRARY_RESOLVE)
#define VELLUMO_LIBRARY_POINTER(Name) decltype(&::Name) Name = nullptr;
#define VELLUMO_LIBRARY_RESOLVE(Name) \
  Table.Name = reinterpret_cast<decltype(Table.Name)>(Library.Symbol(#Name));

// The table TTable of the library Soname, filled by Resolve. The first call opens the library
// (once per process, thread-safe) and, when it had every function, runs Ready on the table
// (a library's own one-time setup). The library and its table are never freed, so objects
// destroyed at exit may still call it. Throws TLibraryUnavailable when the library cannot be
// opened or lacks a function; every later call throws the same. Each TTable type names one
// library: later calls ignore the arguments.
template <class TTable>
const TTable& LoadedTable(const char* Soname, const char* NeededFor,
                          void (*Resolve)(TDynamicLibrary& Library, TTable& Table),
                          void (*Ready)(const TTable& Table) = nullptr) {
  struct TLoaded {
    TLoaded(const char* Soname, const char* NeededFor) : Library(Soname, NeededFor) {}
    TDynamicLibrary Library;
    TTable Table;
  };
  static const TLoaded* const Loaded = [&] {
    auto* L = new TLoaded(Soname, NeededFor);
    Resolve(L->Library, L->Table);
    if (!L->Library.Error().empty())
      L->Table = TTable();
    else if (Ready)
      Ready(L->Table);
    return L;
  }();
  if (!Loaded->Library.Error().empty()) throw TLibraryUnavailable(Loaded->Library.Error());
  return Loaded->Table;
}

}  // namespace vellumo
