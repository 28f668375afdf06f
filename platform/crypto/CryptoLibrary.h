// The cryptography library (OpenSSL 3's libcrypto), loaded on first use.
//
// Most files never need it: only encrypted documents, signing and digests do. Linking it
// would map it into every process that opens a PDF (about 1.5 MB resident), so the two
// files of this folder reach its functions through a table filled by dlopen/dlsym the
// first time one of them is needed. Include this header (it brings the OpenSSL headers) in
// platform/crypto's own .cpp files only: it turns every call of the functions below into a
// call through the table (the names stay as OpenSSL spells them, so the code reads as
// plain OpenSSL code). A function not listed here shows up as an undefined symbol at link
// time, since nothing links the library itself.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

#include "platform/rtl/DynamicLibrary.h"

// Every libcrypto function this folder calls.
#define VELLUMO_OPENSSL_FUNCTIONS(X) \
  X(ASN1_STRING_get0_data) \
  X(ASN1_STRING_length) \
  X(ASN1_STRING_to_UTF8) \
  X(ASN1_TIME_to_tm) \
  X(BIO_ctrl) \
  X(BIO_free_all) \
  X(BIO_get_data) \
  X(BIO_get_new_index) \
  X(BIO_meth_new) \
  X(BIO_meth_set_create) \
  X(BIO_meth_set_ctrl) \
  X(BIO_meth_set_read) \
  X(BIO_new) \
  X(BIO_s_mem) \
  X(BIO_set_data) \
  X(BIO_set_flags) \
  X(BIO_set_init) \
  X(BIO_test_flags) \
  X(CMS_ContentInfo_free) \
  X(CMS_add1_signer) \
  X(CMS_final) \
  X(CMS_get0_SignerInfos) \
  X(CMS_get0_signers) \
  X(CMS_get0_type) \
  X(CMS_sign) \
  X(CMS_verify) \
  X(CRYPTO_free) \
  X(ERR_clear_error) \
  X(EVP_CIPHER_CTX_free) \
  X(EVP_CIPHER_CTX_new) \
  X(EVP_CIPHER_CTX_set_key_length) \
  X(EVP_CIPHER_CTX_set_padding) \
  X(EVP_CIPHER_fetch) \
  X(EVP_CIPHER_free) \
  X(EVP_CipherInit_ex) \
  X(EVP_CipherInit_ex2) \
  X(EVP_CipherUpdate) \
  X(EVP_DigestFinal_ex) \
  X(EVP_DigestInit_ex) \
  X(EVP_DigestUpdate) \
  X(EVP_MD_CTX_free) \
  X(EVP_MD_CTX_new) \
  X(EVP_PKEY_free) \
  X(EVP_aes_128_cbc) \
  X(EVP_aes_128_ecb) \
  X(EVP_aes_192_cbc) \
  X(EVP_aes_192_ecb) \
  X(EVP_aes_256_cbc) \
  X(EVP_aes_256_ecb) \
  X(EVP_sha1) \
  X(EVP_sha256) \
  X(GENERAL_NAMES_free) \
  X(OBJ_nid2sn) \
  X(OBJ_obj2nid) \
  X(OBJ_obj2txt) \
  X(OPENSSL_sk_free) \
  X(OPENSSL_sk_num) \
  X(OPENSSL_sk_pop_free) \
  X(OPENSSL_sk_value) \
  X(OSSL_LIB_CTX_free) \
  X(OSSL_LIB_CTX_new) \
  X(OSSL_LIB_CTX_set0_default) \
  X(OSSL_PROVIDER_load) \
  X(OSSL_PROVIDER_unload) \
  X(PKCS12_free) \
  X(PKCS12_mac_present) \
  X(PKCS12_parse) \
  X(PKCS12_verify_mac) \
  X(X509_NAME_ENTRY_get_data) \
  X(X509_NAME_ENTRY_get_object) \
  X(X509_NAME_entry_count) \
  X(X509_NAME_get_entry) \
  X(X509_NAME_get_index_by_NID) \
  X(X509_check_private_key) \
  X(X509_free) \
  X(X509_get0_notAfter) \
  X(X509_get0_notBefore) \
  X(X509_get0_serialNumber) \
  X(X509_get_ext_d2i) \
  X(X509_get_issuer_name) \
  X(X509_get_subject_name) \
  X(X509_up_ref) \
  X(d2i_CMS_ContentInfo) \
  X(d2i_PKCS12) \
  X(i2d_CMS_ContentInfo) \
  X(i2d_X509)

namespace vellumo::crypto_library {

// The library's soname, as the process loads it.
inline constexpr const char* kLibraryName = "libcrypto.so.3";

// One pointer for each listed function, under the function's own name. The struct stands before
// the redirecting macros below, so its members get their plain names. A new function needs two
// entries: one in the list, which gives it a member here, and one #define below, which sends calls
// to that member. With the #define alone the code does not compile, as the member is missing; with
// the list entry alone calls still aim at the library itself and fail at link time.
struct TFunctions {
  // The loader in CryptoLibrary.cpp walks this same list to fill the table, so a pointer declared
  // here cannot be left out of the loading.
  VELLUMO_OPENSSL_FUNCTIONS(VELLUMO_LIBRARY_POINTER)
};

// The loaded table. The first call loads the library (once per process, thread-safe);
// it stays loaded until the process ends. Throws TUnavailable, whose text names the
// library and says why, when the library cannot be loaded or lacks a function; every
// later call throws the same.
const TFunctions& Functions();

using TUnavailable = TLibraryUnavailable;

}  // namespace vellumo::crypto_library

#ifndef VELLUMO_CRYPTO_LIBRARY_LOADER

// These are object-like macros, without parameters, so a name works both in a call and as a plain
// function pointer. ASN1_STRING_length(S) becomes
// (::vellumo::crypto_library::Functions().ASN1_STRING_length)(S); the preprocessor does not expand
// a macro's name again inside its own expansion, so the last part stays the member's name. The
// OpenSSL headers have to be read before this point, since their declarations would otherwise be
// rewritten too. That is why this header includes them itself; their include guards make a later
// include of the same ones harmless.
#define ASN1_STRING_get0_data (::vellumo::crypto_library::Functions().ASN1_STRING_get0_data)
#define ASN1_STRING_length (::vellumo::crypto_library::Functions().ASN1_STRING_length)
// The library allocates the text it hands back; the caller releases it with OPENSSL_free, as
// Utf8Of does.
#define ASN1_STRING_to_UTF8 (::vellumo::crypto_library::Functions().ASN1_STRING_to_UTF8)
#define ASN1_TIME_to_tm (::vellumo::crypto_library::Functions().ASN1_TIME_to_tm)
// Needed although no code here spells it: BIO_get_mem_data, which CmsVerify uses, is an OpenSSL
// macro over BIO_ctrl.
#define BIO_ctrl (::vellumo::crypto_library::Functions().BIO_ctrl)
#define BIO_free_all (::vellumo::crypto_library::Functions().BIO_free_all)
#define BIO_get_data (::vellumo::crypto_library::Functions().BIO_get_data)
#define BIO_get_new_index (::vellumo::crypto_library::Functions().BIO_get_new_index)
#define BIO_meth_new (::vellumo::crypto_library::Functions().BIO_meth_new)
#define BIO_meth_set_create (::vellumo::crypto_library::Functions().BIO_meth_set_create)
#define BIO_meth_set_ctrl (::vellumo::crypto_library::Functions().BIO_meth_set_ctrl)
#define BIO_meth_set_read (::vellumo::crypto_library::Functions().BIO_meth_set_read)
#define BIO_new (::vellumo::crypto_library::Functions().BIO_new)
#define BIO_s_mem (::vellumo::crypto_library::Functions().BIO_s_mem)
#define BIO_set_data (::vellumo::crypto_library::Functions().BIO_set_data)
#define BIO_set_flags (::vellumo::crypto_library::Functions().BIO_set_flags)
#define BIO_set_init (::vellumo::crypto_library::Functions().BIO_set_init)
#define BIO_test_flags (::vellumo::crypto_library::Functions().BIO_test_flags)
#define CMS_ContentInfo_free (::vellumo::crypto_library::Functions().CMS_ContentInfo_free)
// The "add1" in the name means the structure takes references of its own, so the caller keeps and
// later frees its certificate and key.
#define CMS_add1_signer (::vellumo::crypto_library::Functions().CMS_add1_signer)
#define CMS_final (::vellumo::crypto_library::Functions().CMS_final)
#define CMS_get0_SignerInfos (::vellumo::crypto_library::Functions().CMS_get0_SignerInfos)
// A mixed case of ownership: the stack returned is the caller's to free, the certificates in it
// are not. CmsVerify therefore frees it with sk_X509_free rather than sk_X509_pop_free.
#define CMS_get0_signers (::vellumo::crypto_library::Functions().CMS_get0_signers)
#define CMS_get0_type (::vellumo::crypto_library::Functions().CMS_get0_type)
#define CMS_sign (::vellumo::crypto_library::Functions().CMS_sign)
#define CMS_verify (::vellumo::crypto_library::Functions().CMS_verify)
// OPENSSL_free is a macro that calls CRYPTO_free with the file and line added, so this entry
// serves every OPENSSL_free in the folder.
#define CRYPTO_free (::vellumo::crypto_library::Functions().CRYPTO_free)
#define ERR_clear_error (::vellumo::crypto_library::Functions().ERR_clear_error)
#define EVP_CIPHER_CTX_free (::vellumo::crypto_library::Functions().EVP_CIPHER_CTX_free)
#define EVP_CIPHER_CTX_new (::vellumo::crypto_library::Functions().EVP_CIPHER_CTX_new)
#define EVP_CIPHER_CTX_set_key_length (::vellumo::crypto_library::Functions().EVP_CIPHER_CTX_set_key_length)
#define EVP_CIPHER_CTX_set_padding (::vellumo::crypto_library::Functions().EVP_CIPHER_CTX_set_padding)
// Returns a reference that EVP_CIPHER_free has to release, unlike the EVP_aes_ getters below,
// whose results belong to the library and are not freed.
#define EVP_CIPHER_fetch (::vellumo::crypto_library::Functions().EVP_CIPHER_fetch)
#define EVP_CIPHER_free (::vellumo::crypto_library::Functions().EVP_CIPHER_free)
#define EVP_CipherInit_ex (::vellumo::crypto_library::Functions().EVP_CipherInit_ex)
#define EVP_CipherInit_ex2 (::vellumo::crypto_library::Functions().EVP_CipherInit_ex2)
#define EVP_CipherUpdate (::vellumo::crypto_library::Functions().EVP_CipherUpdate)
#define EVP_DigestFinal_ex (::vellumo::crypto_library::Functions().EVP_DigestFinal_ex)
#define EVP_DigestInit_ex (::vellumo::crypto_library::Functions().EVP_DigestInit_ex)
#define EVP_DigestUpdate (::vellumo::crypto_library::Functions().EVP_DigestUpdate)
#define EVP_MD_CTX_free (::vellumo::crypto_library::Functions().EVP_MD_CTX_free)
#define EVP_MD_CTX_new (::vellumo::crypto_library::Functions().EVP_MD_CTX_new)
#define EVP_PKEY_free (::vellumo::crypto_library::Functions().EVP_PKEY_free)
#define EVP_aes_128_cbc (::vellumo::crypto_library::Functions().EVP_aes_128_cbc)
#define EVP_aes_128_ecb (::vellumo::crypto_library::Functions().EVP_aes_128_ecb)
#define EVP_aes_192_cbc (::vellumo::crypto_library::Functions().EVP_aes_192_cbc)
#define EVP_aes_192_ecb (::vellumo::crypto_library::Functions().EVP_aes_192_ecb)
#define EVP_aes_256_cbc (::vellumo::crypto_library::Functions().EVP_aes_256_cbc)
#define EVP_aes_256_ecb (::vellumo::crypto_library::Functions().EVP_aes_256_ecb)
#define EVP_sha1 (::vellumo::crypto_library::Functions().EVP_sha1)
#define EVP_sha256 (::vellumo::crypto_library::Functions().EVP_sha256)
#define GENERAL_NAMES_free (::vellumo::crypto_library::Functions().GENERAL_NAMES_free)
#define OBJ_nid2sn (::vellumo::crypto_library::Functions().OBJ_nid2sn)
#define OBJ_obj2nid (::vellumo::crypto_library::Functions().OBJ_obj2nid)
#define OBJ_obj2txt (::vellumo::crypto_library::Functions().OBJ_obj2txt)
// The typed stack calls, such as sk_X509_num or sk_GENERAL_NAME_value, are OpenSSL macros over
// these untyped ones. They expand where they are used, after this header, so they reach the table
// through the OPENSSL_sk_ names, and a new stack type needs no entry of its own.
#define OPENSSL_sk_free (::vellumo::crypto_library::Functions().OPENSSL_sk_free)
#define OPENSSL_sk_num (::vellumo::crypto_library::Functions().OPENSSL_sk_num)
#define OPENSSL_sk_pop_free (::vellumo::crypto_library::Functions().OPENSSL_sk_pop_free)
#define OPENSSL_sk_value (::vellumo::crypto_library::Functions().OPENSSL_sk_value)
#define OSSL_LIB_CTX_free (::vellumo::crypto_library::Functions().OSSL_LIB_CTX_free)
#define OSSL_LIB_CTX_new (::vellumo::crypto_library::Functions().OSSL_LIB_CTX_new)
// Changes the default context of the calling thread and returns the one it replaces, which
// TUseLegacyContext keeps in order to put it back.
#define OSSL_LIB_CTX_set0_default (::vellumo::crypto_library::Functions().OSSL_LIB_CTX_set0_default)
#define OSSL_PROVIDER_load (::vellumo::crypto_library::Functions().OSSL_PROVIDER_load)
#define OSSL_PROVIDER_unload (::vellumo::crypto_library::Functions().OSSL_PROVIDER_unload)
#define PKCS12_free (::vellumo::crypto_library::Functions().PKCS12_free)
#define PKCS12_mac_present (::vellumo::crypto_library::Functions().PKCS12_mac_present)
#define PKCS12_parse (::vellumo::crypto_library::Functions().PKCS12_parse)
#define PKCS12_verify_mac (::vellumo::crypto_library::Functions().PKCS12_verify_mac)
#define X509_NAME_ENTRY_get_data (::vellumo::crypto_library::Functions().X509_NAME_ENTRY_get_data)
#define X509_NAME_ENTRY_get_object (::vellumo::crypto_library::Functions().X509_NAME_ENTRY_get_object)
#define X509_NAME_entry_count (::vellumo::crypto_library::Functions().X509_NAME_entry_count)
#define X509_NAME_get_entry (::vellumo::crypto_library::Functions().X509_NAME_get_entry)
#define X509_NAME_get_index_by_NID (::vellumo::crypto_library::Functions().X509_NAME_get_index_by_NID)
#define X509_check_private_key (::vellumo::crypto_library::Functions().X509_check_private_key)
// Lowers a reference count and frees the certificate at zero. ImportPfx also passes it by name to
// sk_X509_pop_free, which works because the macro yields the table's pointer.
#define X509_free (::vellumo::crypto_library::Functions().X509_free)
#define X509_get0_notAfter (::vellumo::crypto_library::Functions().X509_get0_notAfter)
#define X509_get0_notBefore (::vellumo::crypto_library::Functions().X509_get0_notBefore)
#define X509_get0_serialNumber (::vellumo::crypto_library::Functions().X509_get0_serialNumber)
// Decodes the extension into a new object that the caller frees, while the names, times and serial
// number read through the neighbouring X509 getters stay part of the certificate.
#define X509_get_ext_d2i (::vellumo::crypto_library::Functions().X509_get_ext_d2i)
#define X509_get_issuer_name (::vellumo::crypto_library::Functions().X509_get_issuer_name)
#define X509_get_subject_name (::vellumo::crypto_library::Functions().X509_get_subject_name)
// Pairs with X509_free: taken before a borrowed certificate is given to an owner that will free
// it.
#define X509_up_ref (::vellumo::crypto_library::Functions().X509_up_ref)
// The d2i functions move the pointer they are given past what they read, so callers pass a local
// copy and keep their own pointer to the data.
#define d2i_CMS_ContentInfo (::vellumo::crypto_library::Functions().d2i_CMS_ContentInfo)
#define d2i_PKCS12 (::vellumo::crypto_library::Functions().d2i_PKCS12)
// The i2d functions, given a pointer that is null, allocate the output and return its length; the
// caller copies the bytes and calls OPENSSL_free.
#define i2d_CMS_ContentInfo (::vellumo::crypto_library::Functions().i2d_CMS_ContentInfo)
#define i2d_X509 (::vellumo::crypto_library::Functions().i2d_X509)
#endif
