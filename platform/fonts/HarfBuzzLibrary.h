// The text-shaping library (HarfBuzz), loaded on first use.
//
// Only laid-out text is shaped; drawing a PDF page never is. Linking the library maps it and
// what it links (GLib, Graphite, PCRE: about 0.9 MB resident) into every process that
// renders a page, so Shaping.cpp reaches its functions through a table filled by
// dlopen/dlsym the first time text is shaped. Include this header (it brings the HarfBuzz
// headers) in Shaping.cpp only: every call of the functions below goes through the table,
// and the code reads as plain HarfBuzz code. A function not listed here shows up as an
// undefined symbol at link time, since nothing links the library itself.
#pragma once

#include <hb-ot.h>
#include <hb.h>

#include "platform/rtl/DynamicLibrary.h"

// Every HarfBuzz function Shaping.cpp calls.
#define VELLUMO_HARFBUZZ_FUNCTIONS(X) \
  X(hb_blob_create) \
  X(hb_blob_destroy) \
  X(hb_buffer_add_utf16) \
  X(hb_buffer_create) \
  X(hb_buffer_destroy) \
  X(hb_buffer_get_glyph_infos) \
  X(hb_buffer_get_glyph_positions) \
  X(hb_buffer_guess_segment_properties) \
  X(hb_buffer_set_direction) \
  X(hb_buffer_set_script) \
  X(hb_face_create) \
  X(hb_face_destroy) \
  X(hb_font_create) \
  X(hb_font_destroy) \
  X(hb_font_get_face) \
  X(hb_font_make_immutable) \
  X(hb_font_set_scale) \
  X(hb_ot_layout_get_glyph_class) \
  X(hb_ot_layout_language_find_feature) \
  X(hb_ot_layout_table_get_script_tags) \
  X(hb_script_from_iso15924_tag) \
  X(hb_script_to_iso15924_tag) \
  X(hb_shape) \
  X(hb_unicode_funcs_get_default) \
  X(hb_unicode_general_category) \
  X(hb_unicode_script)

namespace vellumo::harfbuzz_library {

// The library's soname, as the process loads it.
inline constexpr const char* kLibraryName = "libharfbuzz.so.0";

struct TFunctions {
  VELLUMO_HARFBUZZ_FUNCTIONS(VELLUMO_LIBRARY_POINTER)
};

// The loaded table. The first call loads the library (once per process, thread-safe); it
// stays loaded until the process ends. Throws TUnavailable, whose text names the library
// and says why, when the library cannot be loaded or lacks a function; every later call
// throws the same.
const TFunctions& Functions();

using TUnavailable = TLibraryUnavailable;

}  // namespace vellumo::harfbuzz_library

#ifndef VELLUMO_HARFBUZZ_LIBRARY_LOADER
#define hb_blob_create (::vellumo::harfbuzz_library::Functions().hb_blob_create)
#define hb_blob_destroy (::vellumo::harfbuzz_library::Functions().hb_blob_destroy)
#define hb_buffer_add_utf16 (::vellumo::harfbuzz_library::Functions().hb_buffer_add_utf16)
#define hb_buffer_create (::vellumo::harfbuzz_library::Functions().hb_buffer_create)
#define hb_buffer_destroy (::vellumo::harfbuzz_library::Functions().hb_buffer_destroy)
#define hb_buffer_get_glyph_infos (::vellumo::harfbuzz_library::Functions().hb_buffer_get_glyph_infos)
#define hb_buffer_get_glyph_positions (::vellumo::harfbuzz_library::Functions().hb_buffer_get_glyph_positions)
#define hb_buffer_guess_segment_properties (::vellumo::harfbuzz_library::Functions().hb_buffer_guess_segment_properties)
#define hb_buffer_set_direction (::vellumo::harfbuzz_library::Functions().hb_buffer_set_direction)
#define hb_buffer_set_script (::vellumo::harfbuzz_library::Functions().hb_buffer_set_script)
#define hb_face_create (::vellumo::harfbuzz_library::Functions().hb_face_create)
#define hb_face_destroy (::vellumo::harfbuzz_library::Functions().hb_face_destroy)
#define hb_font_create (::vellumo::harfbuzz_library::Functions().hb_font_create)
#define hb_font_destroy (::vellumo::harfbuzz_library::Functions().hb_font_destroy)
#define hb_font_get_face (::vellumo::harfbuzz_library::Functions().hb_font_get_face)
#define hb_font_make_immutable (::vellumo::harfbuzz_library::Functions().hb_font_make_immutable)
#define hb_font_set_scale (::vellumo::harfbuzz_library::Functions().hb_font_set_scale)
#define hb_ot_layout_get_glyph_class (::vellumo::harfbuzz_library::Functions().hb_ot_layout_get_glyph_class)
#define hb_ot_layout_language_find_feature (::vellumo::harfbuzz_library::Functions().hb_ot_layout_language_find_feature)
#define hb_ot_layout_table_get_script_tags (::vellumo::harfbuzz_library::Functions().hb_ot_layout_table_get_script_tags)
#define hb_script_from_iso15924_tag (::vellumo::harfbuzz_library::Functions().hb_script_from_iso15924_tag)
#define hb_script_to_iso15924_tag (::vellumo::harfbuzz_library::Functions().hb_script_to_iso15924_tag)
#define hb_shape (::vellumo::harfbuzz_library::Functions().hb_shape)
#define hb_unicode_funcs_get_default (::vellumo::harfbuzz_library::Functions().hb_unicode_funcs_get_default)
#define hb_unicode_general_category (::vellumo::harfbuzz_library::Functions().hb_unicode_general_category)
#define hb_unicode_script (::vellumo::harfbuzz_library::Functions().hb_unicode_script)
#endif
