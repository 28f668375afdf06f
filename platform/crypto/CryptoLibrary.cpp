/*
 * Fills the table of OpenSSL pointers; this define comes first because the header's call macros
 * would otherwise rewrite the names being resolved.
 */
#define VELLUMO_CRYPTO_LIBRARY_LOADER
#include "platform/crypto/CryptoLibrary.h"

namespace vellumo::crypto_library {

const TFunctions& Functions() {
  return LoadedTable<TFunctions>(kLibraryName, "encrypted documents and signing",
                                 [](TDynamicLibrary& Library, TFunctions& Table) {
                                   VELLUMO_OPENSSL_FUNCTIONS(VELLUMO_LIBRARY_RESOLVE)
                                 });
}

}  // namespace vellumo::crypto_library
