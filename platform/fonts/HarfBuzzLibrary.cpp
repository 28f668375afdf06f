/*
 * Fills the HarfBuzz function table; defined before the include, this macro keeps hb_ names from
 * expanding into Functions() calls.
 */
#define VELLUMO_HARFBUZZ_LIBRARY_LOADER
#include "platform/fonts/HarfBuzzLibrary.h"

namespace vellumo::harfbuzz_library {

const TFunctions& Functions() {
  return LoadedTable<TFunctions>(kLibraryName, "shaping text",
                                 [](TDynamicLibrary& Library, TFunctions& Table) {
                                   // Expands once per name in the header's list.
                                   VELLUMO_HARFBUZZ_FUNCTIONS(VELLUMO_LIBRARY_RESOLVE)
                                 });
}

}  // namespace vellumo::harfbuzz_library
