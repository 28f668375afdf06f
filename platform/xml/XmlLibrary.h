// The XML library (libxml2), loaded on first use.
//
// Only XFA form packets need it, and linking it maps it and the Unicode library it links
// (ICU, about 0.9 MB resident together) into every process that opens a PDF. XMLDoc.cpp
// reaches its functions through a table filled by dlopen/dlsym the first time a document
// object is made. Include this header (it brings the libxml2 headers) in XMLDoc.cpp only:
// it turns every use of the names below into a use through the table, so the code reads
// as plain libxml2 code. A name not listed here shows up as an undefined symbol at link
// time, since nothing links the library itself.
#pragma once

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include "platform/rtl/DynamicLibrary.h"

// Every libxml2 function XMLDoc.cpp calls, and xmlFree, the library's deallocator, which is
// a variable holding a function pointer.
#define VELLUMO_LIBXML2_SYMBOLS(X) \
  X(xmlAddChild) \
  X(xmlAddPrevSibling) \
  X(xmlBufferContent) \
  X(xmlBufferCreate) \
  X(xmlBufferFree) \
  X(xmlBufferLength) \
  X(xmlDocGetRootElement) \
  X(xmlEncodeSpecialChars) \
  X(xmlFreeDoc) \
  X(xmlFreeNode) \
  X(xmlGetProp) \
  X(xmlInitParser) \
  X(xmlNewDocNode) \
  X(xmlNodeGetContent) \
  X(xmlNodeSetContent) \
  X(xmlReadMemory) \
  X(xmlSaveClose) \
  X(xmlSaveToBuffer) \
  X(xmlSaveTree) \
  X(xmlSearchNs) \
  X(xmlSetGenericErrorFunc) \
  X(xmlSetProp) \
  X(xmlUnlinkNode) \
  X(xmlFree)

namespace vellumo::xml_library {

// The library's soname, as the process loads it.
inline constexpr const char* kLibraryName = "libxml2.so.2";

struct TFunctions {
  VELLUMO_LIBXML2_SYMBOLS(VELLUMO_LIBRARY_POINTER)
};

// The loaded table. The first call loads the library (once per process, thread-safe); it
// stays loaded until the process ends. Throws TUnavailable, whose text names the library
// and says why, when the library cannot be loaded or lacks a symbol; every later call
// throws the same.
const TFunctions& Functions();

using TUnavailable = TLibraryUnavailable;

}  // namespace vellumo::xml_library

#ifndef VELLUMO_XML_LIBRARY_LOADER
#define xmlAddChild (::vellumo::xml_library::Functions().xmlAddChild)
#define xmlAddPrevSibling (::vellumo::xml_library::Functions().xmlAddPrevSibling)
#define xmlBufferContent (::vellumo::xml_library::Functions().xmlBufferContent)
#define xmlBufferCreate (::vellumo::xml_library::Functions().xmlBufferCreate)
#define xmlBufferFree (::vellumo::xml_library::Functions().xmlBufferFree)
#define xmlBufferLength (::vellumo::xml_library::Functions().xmlBufferLength)
#define xmlDocGetRootElement (::vellumo::xml_library::Functions().xmlDocGetRootElement)
#define xmlEncodeSpecialChars (::vellumo::xml_library::Functions().xmlEncodeSpecialChars)
#define xmlFreeDoc (::vellumo::xml_library::Functions().xmlFreeDoc)
#define xmlFreeNode (::vellumo::xml_library::Functions().xmlFreeNode)
#define xmlGetProp (::vellumo::xml_library::Functions().xmlGetProp)
#define xmlInitParser (::vellumo::xml_library::Functions().xmlInitParser)
#define xmlNewDocNode (::vellumo::xml_library::Functions().xmlNewDocNode)
#define xmlNodeGetContent (::vellumo::xml_library::Functions().xmlNodeGetContent)
#define xmlNodeSetContent (::vellumo::xml_library::Functions().xmlNodeSetContent)
#define xmlReadMemory (::vellumo::xml_library::Functions().xmlReadMemory)
#define xmlSaveClose (::vellumo::xml_library::Functions().xmlSaveClose)
#define xmlSaveToBuffer (::vellumo::xml_library::Functions().xmlSaveToBuffer)
#define xmlSaveTree (::vellumo::xml_library::Functions().xmlSaveTree)
#define xmlSearchNs (::vellumo::xml_library::Functions().xmlSearchNs)
#define xmlSetGenericErrorFunc (::vellumo::xml_library::Functions().xmlSetGenericErrorFunc)
#define xmlSetProp (::vellumo::xml_library::Functions().xmlSetProp)
#define xmlUnlinkNode (::vellumo::xml_library::Functions().xmlUnlinkNode)
#define xmlFree (*::vellumo::xml_library::Functions().xmlFree)
#endif
