#define VELLUMO_XML_LIBRARY_LOADER
#include "platform/xml/XmlLibrary.h"

#include <memory>

#include "platform/rtl/DynamicLibrary.h"

namespace vellumo::xml_library {

namespace {

// The table, or the reason it could not be filled. Made once and never freed, so that
// objects destroyed at exit may still call the library.
struct TLoaded {
  std::unique_ptr<TDynamicLibrary> Library;
  TFunctions Functions;
  std::string Error;
};

const TLoaded& Load() {
  static const TLoaded* const Loaded = [] {
    auto* L = new TLoaded;
    L->Library = std::make_unique<TDynamicLibrary>(kLibraryName, "XFA forms");
    TDynamicLibrary* Library = L->Library.get();
#define VELLUMO_LIBXML2_RESOLVE(Name) \
  L->Functions.Name = reinterpret_cast<decltype(L->Functions.Name)>(Library->Symbol(#Name));
    VELLUMO_LIBXML2_SYMBOLS(VELLUMO_LIBXML2_RESOLVE)
#undef VELLUMO_LIBXML2_RESOLVE
    L->Error = Library->Error();
    if (!L->Error.empty())
      L->Functions = TFunctions();
    else
      L->Functions.xmlInitParser();  // once, before any thread parses
    return L;
  }();
  return *Loaded;
}

}  // namespace

const TFunctions& Functions() {
  const TLoaded& L = Load();
  if (!L.Error.empty()) throw TUnavailable(L.Error);
  return L.Functions;
}

}  // namespace vellumo::xml_library
