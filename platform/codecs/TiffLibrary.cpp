/*
 * Fills the table of libtiff functions by name; the macro must precede the include, or those names
 * would expand into calls to Functions.
 */
#define VELLUMO_TIFF_LIBRARY_LOADER
#include "platform/codecs/TiffLibrary.h"

namespace vellumo::tiff_library {

const TFunctions& Functions() {
  return LoadedTable<TFunctions>(kLibraryName, "reading and writing TIFF pictures",
                                 [](TDynamicLibrary& Library, TFunctions& Table) {
                                   VELLUMO_TIFF_FUNCTIONS(VELLUMO_LIBRARY_RESOLVE)
                                 });
}

}  // namespace vellumo::tiff_library
