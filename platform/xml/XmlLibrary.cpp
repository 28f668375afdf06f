/*
 * Fills the table of libxml2 functions on first use; the macro below keeps those names from being
 * redirected through the table being filled.
 */
#define VELLUMO_XML_LIBRARY_LOADER
#include "platform/xml/XmlLibrary.h"

namespace vellumo::xml_library {

const TFunctions& Functions() {
  return LoadedTable<TFunctions>(
      kLibraryName, "XFA forms",
      [](TDynamicLibrary& Library, TFunctions& Table) {
        VELLUMO_LIBXML2_SYMBOLS(VELLUMO_LIBRARY_RESOLVE)
      },
      // once, before any thread parses
      [](const TFunctions& Table) { Table.xmlInitParser(); });
}

}  // namespace vellumo::xml_library
