// Itemising (FriBidi levels, HarfBuzz scripts), shaping (HarfBuzz) and fallback faces.
#include "platform/fonts/Shaping.h"

#include <fribidi.h>

#include "platform/fonts/HarfBuzzLibrary.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/fonts/CodePointText.h"

namespace vellumo {

namespace {

bool IsNeutralScript(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN ||
         s == HB_SCRIPT_INVALID;
}

bool IsComplexScript(hb_script_t s) {
  switch (s) {
    case HB_SCRIPT_ARABIC:
    case HB_SCRIPT_HEBREW:
    case HB_SCRIPT_SYRIAC:
    case HB_SCRIPT_THAANA:
    case HB_SCRIPT_NKO:
    case HB_SCRIPT_DEVANAGARI:
    case HB_SCRIPT_BENGALI:
    case HB_SCRIPT_GURMUKHI:
    case HB_SCRIPT_GUJARATI:
    case HB_SCRIPT_ORIYA:
    case HB_SCRIPT_TAMIL:
    case HB_SCRIPT_TELUGU:
    case HB_SCRIPT_KANNADA:
    case HB_SCRIPT_MALAYALAM:
    case HB_SCRIPT_SINHALA:
    case HB_SCRIPT_THAI:
    case HB_SCRIPT_LAO:
    case HB_SCRIPT_TIBETAN:
    case HB_SCRIPT_MYANMAR:
    case HB_SCRIPT_KHMER:
    case HB_SCRIPT_MONGOLIAN:
    case HB_SCRIPT_JAVANESE:
    case HB_SCRIPT_BALINESE:
    case HB_SCRIPT_TAGALOG:
      return true;
    default:
      return false;
  }
}

// Characters whose missing glyph does not make a run unshowable.
bool IsIgnorable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0x00AD;
}

// HarfBuzz fonts, one per face and size, shared between threads (a HarfBuzz font is
// read-only once made).
struct THbFontCache {
  std::mutex Mutex;
  std::map<std::pair<const TFontFace*, std::pair<int64_t, int64_t>>,
           std::pair<TFontFacePtr, std::shared_ptr<hb_font_t>>>
      Fonts;
};

THbFontCache& HbCache() {
  static THbFontCache c;
  return c;
}

void ReleaseFaceHolder(void* p) { delete static_cast<TFontFacePtr*>(p); }

std::shared_ptr<hb_font_t> HbFont(const TFontInstancePtr& font) {
  const TFontFacePtr& face = font->Face();
  int64_t scale = std::llround(font->PixelSize() * 64);
  // A font stretched across shapes with its own horizontal scale.
  int64_t xScale = std::llround(font->PixelSize() * font->WidthScale() * 64);
  auto key = std::make_pair(face.get(), std::make_pair(xScale, scale));
  THbFontCache& c = HbCache();
  std::lock_guard<std::mutex> g(c.Mutex);
  auto it = c.Fonts.find(key);
  if (it != c.Fonts.end()) return it->second.second;
  const TFontFace::TBytes& data = face->FileData();
  hb_blob_t* blob =
      hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                     HB_MEMORY_MODE_READONLY, new TFontFacePtr(face), ReleaseFaceHolder);
  hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(face->FaceIndex()));
  hb_blob_destroy(blob);
  hb_font_t* hbFont = hb_font_create(hbFace);
  hb_face_destroy(hbFace);
  hb_font_set_scale(hbFont, static_cast<int>(xScale), static_cast<int>(scale));
  hb_font_make_immutable(hbFont);
  std::shared_ptr<hb_font_t> shared(hbFont, hb_font_destroy);
  if (c.Fonts.size() >= 256) c.Fonts.clear();  // bounded; holders keep their fonts alive
  c.Fonts.emplace(key, std::make_pair(face, shared));
  return shared;
}

}  // namespace

// =================================================================================
// Itemising

std::vector<TScriptItem> ItemizeText(std::u16string_view Text, bool RTLParagraph) {
  std::vector<TScriptItem> items;
  if (Text.empty()) return items;
  // Code points and the code unit each starts at.
  std::vector<FriBidiChar> cps;
  std::vector<int32_t> at;
  cps.reserve(Text.size());
  at.reserve(Text.size() + 1);
  for (size_t i = 0; i < Text.size();) {
    size_t n = 1;
    char32_t c = NextCodePoint(Text, i, n);
    cps.push_back(c);
    at.push_back(static_cast<int32_t>(i));
    i += n;
  }
  at.push_back(static_cast<int32_t>(Text.size()));
  const FriBidiStrIndex len = static_cast<FriBidiStrIndex>(cps.size());

  std::vector<FriBidiCharType> types(cps.size());
  std::vector<FriBidiBracketType> brackets(cps.size());
  std::vector<FriBidiLevel> levels(cps.size(), RTLParagraph ? 1 : 0);
  fribidi_get_bidi_types(cps.data(), len, types.data());
  fribidi_get_bracket_types(cps.data(), len, types.data(), brackets.data());
  FriBidiParType dir = RTLParagraph ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &dir,
                                          levels.data()) == 0)
    std::fill(levels.begin(), levels.end(), RTLParagraph ? 1 : 0);

  // Scripts. A character of no script of its own takes the script before it within
  // the same bidirectional level, else the one after it within that level, else the
  // one before it at all, so that blanks between runs of different direction stay
  // with the run of their own direction.
  hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
  const size_t count = cps.size();
  std::vector<hb_script_t> scripts(count);
  std::vector<bool> resolved(count);
  for (size_t i = 0; i < count; ++i) {
    scripts[i] = hb_unicode_script(uf, cps[i]);
    resolved[i] = !IsNeutralScript(scripts[i]);
  }
  hb_script_t last = HB_SCRIPT_INVALID;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0 && levels[i] != levels[i - 1]) last = HB_SCRIPT_INVALID;
    if (resolved[i])
      last = scripts[i];
    else if (last != HB_SCRIPT_INVALID)
      scripts[i] = last, resolved[i] = true;
  }
  last = HB_SCRIPT_INVALID;
  for (size_t k = count; k-- > 0;) {
    if (k + 1 < count && levels[k] != levels[k + 1]) last = HB_SCRIPT_INVALID;
    if (resolved[k])
      last = scripts[k];
    else if (last != HB_SCRIPT_INVALID)
      scripts[k] = last, resolved[k] = true;
  }
  last = HB_SCRIPT_COMMON;
  for (size_t i = 0; i < count; ++i) {
    if (resolved[i])
      last = scripts[i];
    else
      scripts[i] = last;
  }

  for (size_t i = 0; i < cps.size(); ++i) {
    if (items.empty() || items.back().Level != levels[i] ||
        items.back().Script != static_cast<uint32_t>(hb_script_to_iso15924_tag(scripts[i]))) {
      TScriptItem it;
      it.Start = at[i];
      it.Level = levels[i];
      it.Script = hb_script_to_iso15924_tag(scripts[i]);
      it.IsComplex = IsComplexScript(scripts[i]) || (levels[i] & 1);
      items.push_back(it);
    }
    items.back().End = at[i + 1];
  }
  return items;
}

std::vector<int32_t> VisualOrder(const std::vector<uint8_t>& Levels) {
  std::vector<int32_t> order(Levels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  if (Levels.empty()) return order;
  uint8_t maxLevel = *std::max_element(Levels.begin(), Levels.end());
  uint8_t minOdd = 255;
  for (uint8_t l : Levels)
    if (l & 1) minOdd = std::min(minOdd, l);
  if (minOdd == 255) return order;
  // From the highest level down to the lowest odd one, reverse every stretch of runs
  // at that level or above.
  for (int level = maxLevel; level >= minOdd; --level) {
    size_t i = 0;
    while (i < order.size()) {
      if (Levels[order[i]] >= level) {
        size_t j = i;
        while (j < order.size() && Levels[order[j]] >= level) ++j;
        std::reverse(order.begin() + i, order.begin() + j);
        i = j;
      } else {
        ++i;
      }
    }
  }
  return order;
}

bool IsComplexText(std::u16string_view Text) {
  hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
  for (size_t i = 0; i < Text.size();) {
    size_t n = 1;
    char32_t c = NextCodePoint(Text, i, n);
    i += n;
    if (IsComplexScript(hb_unicode_script(uf, c))) return true;
    FriBidiCharType t = fribidi_get_bidi_type(c);
    if (FRIBIDI_IS_RTL(t) || t == FRIBIDI_TYPE_AN) return true;
  }
  return false;
}

size_t CharNext(std::u16string_view Text, size_t Pos) {
  if (Pos >= Text.size()) return Text.size();
  size_t n = 1;
  NextCodePoint(Text, Pos, n);
  Pos += n;
  hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
  while (Pos < Text.size()) {
    char32_t c = NextCodePoint(Text, Pos, n);
    hb_unicode_general_category_t cat = hb_unicode_general_category(uf, c);
    if (cat != HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK &&
        cat != HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK &&
        cat != HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK)
      break;
    Pos += n;
  }
  return Pos;
}

// =================================================================================
// Shaping

int32_t TShapedRun::Width() const {
  int64_t w = 0;
  for (int32_t a : Advances) w += a;
  return static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
}

TShapedRun ShapeItem(const TFontInstancePtr& Font, std::u16string_view Text,
                     const TScriptItem& Item, bool Kerning) {
  if (!Font) throw EFontError("No font given for shaping");
  TShapedRun run;
  run.Font = Font;
  int32_t start = std::clamp<int32_t>(Item.Start, 0, static_cast<int32_t>(Text.size()));
  int32_t end = std::clamp<int32_t>(Item.End, start, static_cast<int32_t>(Text.size()));
  run.Start = start;
  run.End = end;
  run.RTL = Item.IsRTL();
  if (end == start) return run;

  std::shared_ptr<hb_font_t> font = HbFont(Font);
  // A stand-in for a symbol font is shaped with the symbols at their Unicode places
  // (one code unit for one, so clusters keep their offsets).
  std::u16string mapped;
  if (Font->HasCharMap()) {
    mapped.assign(Text);
    for (int32_t i = start; i < end; ++i)
      mapped[i] = static_cast<char16_t>(Font->MapChar(mapped[i]));
    Text = mapped;
  }
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(Text.data()),
                      static_cast<int>(Text.size()), static_cast<unsigned>(start), end - start);
  hb_buffer_set_direction(buf, run.RTL ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_script_t script = hb_script_from_iso15924_tag(Item.Script);
  if (!IsNeutralScript(script)) hb_buffer_set_script(buf, script);
  hb_buffer_guess_segment_properties(buf);
  static const hb_feature_t kNoKerning = {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START,
                                          HB_FEATURE_GLOBAL_END};
  hb_shape(font.get(), buf, Kerning ? nullptr : &kNoKerning, Kerning ? 0 : 1);

  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  hb_face_t* face = hb_font_get_face(font.get());
  run.Glyphs.resize(n);
  run.Advances.resize(n);
  run.Advances64.resize(n);
  run.XOffsets64.resize(n);
  run.YOffsets64.resize(n);
  run.VisAttrs.assign(n, 0);
  run.Clusters.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    run.Glyphs[i] = static_cast<uint16_t>(std::min<uint32_t>(info[i].codepoint, 0xFFFF));
    run.Advances64[i] = pos[i].x_advance;
    run.Advances[i] = static_cast<int32_t>(std::lround(pos[i].x_advance / 64.0));
    run.XOffsets64[i] = pos[i].x_offset;
    run.YOffsets64[i] = pos[i].y_offset;
    run.Clusters[i] = static_cast<int32_t>(info[i].cluster);
    if (pos[i].x_advance == 0) run.VisAttrs[i] |= gvaZeroWidth;
    if (hb_glyph_info_get_glyph_flags(&info[i]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK)
      run.VisAttrs[i] |= gvaUnsafeToBreak;
    if (hb_ot_layout_get_glyph_class(face, info[i].codepoint) == HB_OT_LAYOUT_GLYPH_CLASS_MARK)
      run.VisAttrs[i] |= gvaDiacritic;
    if (info[i].codepoint == 0) {
      size_t u = 1;
      char32_t c = NextCodePoint(Text, std::min<size_t>(info[i].cluster, Text.size() - 1), u);
      if (!IsIgnorable(c)) run.MissingGlyphs = true;
    }
  }
  hb_buffer_destroy(buf);

  // Cluster starts: the glyph of each cluster that comes first in reading order.
  const int32_t len = end - start;
  std::vector<int32_t> firstGlyph(len, -1);
  for (unsigned k = 0; k < n; ++k) {
    unsigned i = run.RTL ? n - 1 - k : k;
    int32_t c = run.Clusters[i] - start;
    if (c < 0 || c >= len) continue;
    if (firstGlyph[c] < 0) {
      firstGlyph[c] = static_cast<int32_t>(i);
      run.VisAttrs[i] |= gvaClusterStart;
    }
  }
  run.LogClust.resize(len);
  int32_t cur = n == 0 ? 0 : (run.RTL ? static_cast<int32_t>(n) - 1 : 0);
  for (int32_t p = 0; p < len; ++p) {
    if (firstGlyph[p] >= 0) cur = firstGlyph[p];
    run.LogClust[p] = static_cast<uint32_t>(cur);
  }
  return run;
}

bool FontHasLigatures(const TFontInstancePtr& Font) {
  std::shared_ptr<hb_font_t> font = HbFont(Font);
  hb_face_t* face = hb_font_get_face(font.get());
  for (hb_tag_t tag : {HB_TAG('l', 'i', 'g', 'a'), HB_TAG('r', 'l', 'i', 'g')}) {
    unsigned idx = 0;
    if (hb_ot_layout_language_find_feature(face, HB_OT_TAG_GSUB, 0,
                                           HB_OT_LAYOUT_DEFAULT_LANGUAGE_INDEX, tag, &idx))
      return true;
    // Any script of the font will do.
    hb_tag_t scripts[32];
    unsigned count = 32;
    hb_ot_layout_table_get_script_tags(face, HB_OT_TAG_GSUB, 0, &count, scripts);
    for (unsigned s = 0; s < count; ++s)
      if (hb_ot_layout_language_find_feature(face, HB_OT_TAG_GSUB, s,
                                             HB_OT_LAYOUT_DEFAULT_LANGUAGE_INDEX, tag, &idx))
        return true;
  }
  return false;
}

// =================================================================================
// Whole texts

bool HasTrueTypeOutlines(const TFontFace& Face) {
  const uint32_t Glyf = uint32_t('g') << 24 | uint32_t('l') << 16 | uint32_t('y') << 8 | 'f';
  const auto Tags = Face.TableTags();
  return std::find(Tags.begin(), Tags.end(), Glyf) != Tags.end();
}

bool CanEmbedOutlines(const TFontFace& Face) {
  const uint32_t Cff = uint32_t('C') << 24 | uint32_t('F') << 16 | uint32_t('F') << 8 | ' ';
  const auto Tags = Face.TableTags();
  return HasTrueTypeOutlines(Face) || std::find(Tags.begin(), Tags.end(), Cff) != Tags.end();
}

namespace {

bool ShowsAll(const TFontFace& Face, std::u16string_view Text) {
  for (size_t i = 0; i < Text.size();) {
    size_t n = 1;
    const char32_t c = NextCodePoint(Text, i, n);
    i += n;
    if (c == ' ' || IsIgnorable(c)) continue;
    if (!Face.HasChar(c)) return false;
  }
  return true;
}

using TFaceFilter = bool (*)(const TFontFace&);

// The instance of a fallback face for a font, kept (bounded), so that its advances,
// HarfBuzz font and glyph outlines are made once and not for every line.
TFontInstancePtr FallbackInstance(const TFontFacePtr& Face, const TFontResolution& R,
                                  const TFontDesc& Desc) {
  static std::mutex lock;
  static std::map<std::string, TFontInstancePtr> cache;
  std::string key = R.FileName + '\x1e' + std::to_string(R.FaceIndex) + '\x1e' +
                    std::to_string(Desc.Height) + '\x1e' + std::to_string(Desc.Width) + '\x1e' +
                    std::to_string(Desc.Weight) + '\x1e' +
                    (Desc.Italic ? "i" : "") + (R.SyntheticBold ? "b" : "") +
                    (R.SyntheticItalic ? "s" : "") + '\x1e' + std::to_string(Desc.Escapement) +
                    '\x1e' + std::to_string(Desc.Orientation) + '\x1e' + Desc.Name;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  TFontDesc d = Desc;
  d.Name = R.FamilyName;
  TFontInstancePtr inst = TFontInstance::ForFace(Face, d, R.SyntheticBold, R.SyntheticItalic);
  std::lock_guard<std::mutex> g(lock);
  if (cache.size() >= 512) cache.clear();
  return cache.emplace(std::move(key), inst).first->second;
}

// The first installed face, in the order of FallbackFonts for Desc, that the filter
// accepts and that shows all of Text.
TFontInstancePtr FaceShowing(std::u16string_view Text, const TFontDesc& Desc, TFaceFilter Accept) {
  for (const TFontResolution& r : FallbackFonts(Desc, Text, 24)) {
    try {
      TFontFacePtr face = TFontFace::Cached(r.FileName, r.FaceIndex);
      if ((!Accept || Accept(*face)) && ShowsAll(*face, Text)) return FallbackInstance(face, r, Desc);
    } catch (const EFontError&) {
      // a damaged installed face is skipped
    }
  }
  return nullptr;
}

// The fallback faces fontconfig gave for a font and a script, most recent first (a few
// each): asked first for the next character of that script, so that fontconfig's sort, the
// slow part, runs once for a script rather than once for every character a document uses.
struct TRecentFaces {
  std::mutex Lock;
  std::map<std::string, std::vector<TFontInstancePtr>> Faces;
};

TRecentFaces& RecentFaces() {
  static TRecentFaces r;
  return r;
}

std::string RecentKey(const TFontDesc& Desc, uint32_t Script, TFaceFilter Accept) {
  return std::string(Accept ? "t" : "a") + Desc.Name + '\x1e' + std::to_string(Desc.Height) + '\x1e' +
         std::to_string(Desc.Width) + '\x1e' + std::to_string(Desc.Weight) +
         (Desc.Italic ? "i" : "") + '\x1e' + std::to_string(Desc.Escapement) + '\x1e' +
         std::to_string(Script);
}

TFontInstancePtr RecentFaceShowing(std::u16string_view Cluster, const TFontDesc& Desc,
                                   uint32_t Script, TFaceFilter Accept) {
  std::vector<TFontInstancePtr> faces;
  {
    TRecentFaces& r = RecentFaces();
    std::lock_guard<std::mutex> g(r.Lock);
    auto it = r.Faces.find(RecentKey(Desc, Script, Accept));
    if (it == r.Faces.end()) return nullptr;
    faces = it->second;
  }
  for (const TFontInstancePtr& f : faces)
    if ((!Accept || Accept(*f->Face())) && ShowsAll(*f->Face(), Cluster)) return f;
  return nullptr;
}

void NoteRecentFace(const TFontInstancePtr& Face, const TFontDesc& Desc, uint32_t Script,
                    TFaceFilter Accept) {
  TRecentFaces& r = RecentFaces();
  std::lock_guard<std::mutex> g(r.Lock);
  if (r.Faces.size() >= 256) r.Faces.clear();
  std::vector<TFontInstancePtr>& list = r.Faces[RecentKey(Desc, Script, Accept)];
  list.erase(std::remove(list.begin(), list.end(), Face), list.end());
  list.insert(list.begin(), Face);
  if (list.size() > 4) list.pop_back();
}

// The one way a run is given faces: the characters the primary face shows stay with it,
// every other character goes to a face that shows it: the face of a piece met before in
// the run when it has it (so a word stays in one face), else one fontconfig offered for
// the same script before, else the first face fontconfig offers for it. Pieces in logical order; a piece no face shows has none.
std::vector<TTrueTypePiece> FacePieces(std::u16string_view Text, const TScriptItem& Item,
                                       const TFontDesc& Desc, const TFontInstancePtr& Primary,
                                       TFaceFilter Accept) {
  std::vector<TTrueTypePiece> pieces;
  if (Item.Start < 0 || Item.End > static_cast<int32_t>(Text.size()) || Item.Start >= Item.End)
    return pieces;
  const std::u16string_view run = Text.substr(Item.Start, Item.End - Item.Start);
  const bool primaryUsable = Primary && (!Accept || Accept(*Primary->Face()));
  std::map<std::u16string, TFontInstancePtr, std::less<>> found;  // per character
  std::vector<TFontInstancePtr> used;                              // fallback faces of the run
  for (size_t p = 0; p < run.size();) {
    const size_t next = CharNext(run, p);
    const std::u16string_view cluster = run.substr(p, next - p);
    const TFontInstancePtr last = pieces.empty() ? nullptr : pieces.back().Font;
    TFontInstancePtr face;
    if (primaryUsable && ShowsAll(*Primary->Face(), cluster)) {
      face = Primary;
    } else {
      for (const TFontInstancePtr& u : used)
        if (ShowsAll(*u->Face(), cluster)) {
          face = u;
          break;
        }
      if (!face) face = RecentFaceShowing(cluster, Desc, Item.Script, Accept);
      if (!face) {
        auto it = found.find(cluster);
        if (it == found.end())
          it = found.emplace(std::u16string(cluster), FaceShowing(cluster, Desc, Accept)).first;
        face = it->second;
        if (face) {
          used.push_back(face);
          NoteRecentFace(face, Desc, Item.Script, Accept);
        }
      }
    }
    const int32_t at = Item.Start + static_cast<int32_t>(p);
    const TFontFace* key = face ? face->Face().get() : nullptr;
    const TFontFace* lastKey = last ? last->Face().get() : nullptr;
    if (pieces.empty() || key != lastKey) pieces.push_back({at, at, face});
    pieces.back().End = Item.Start + static_cast<int32_t>(next);
    p = next;
  }
  return pieces;
}

}  // namespace

TFontInstancePtr FallbackFaceShowing(const TFontDesc& Desc, std::u16string_view Text,
                                     uint32_t Script) {
  TFontInstancePtr face = RecentFaceShowing(Text, Desc, Script, nullptr);
  if (!face) {
    face = FaceShowing(Text, Desc, nullptr);
    if (face) NoteRecentFace(face, Desc, Script, nullptr);
  }
  return face;
}

TFontInstancePtr FaceForCharacter(const TFontInstancePtr& Font, char32_t Ch) {
  if (!Font || Font->GlyphIndex(Ch) != 0 || Ch < 0x20 || IsIgnorable(Ch)) return Font;
  char16_t units[2];
  size_t n = 1;
  if (Ch >= 0x10000) {
    units[0] = char16_t(0xD800 + ((Ch - 0x10000) >> 10));
    units[1] = char16_t(0xDC00 + ((Ch - 0x10000) & 0x3FF));
    n = 2;
  } else {
    units[0] = char16_t(Ch);
  }
  // The face a run of this character's script would get (see FacePieces).
  const std::u16string_view text(units, n);
  const std::vector<TScriptItem> items = ItemizeText(text, false);
  const uint32_t script = items.empty() ? 0 : items[0].Script;
  TFontInstancePtr face = FallbackFaceShowing(Font->Desc(), text, script);
  return face ? face : Font;
}

namespace {

// Whole-text analyses kept for the texts measured and drawn again: a word is measured for
// each line it may end, measured again and drawn on its page, and a document repeats its
// words. The runs as reported (offsets into the text), by the font's instance, the
// description the fallback faces are found for, the paragraph direction and the text. An
// entry holds its instance, so an instance's address names it while the entry lives.
// Bounded by the bytes held: past MaxBytes the cache starts again.
struct TAnalysisCache {
  struct TEntry {
    TFontInstancePtr Font;
    std::vector<TAnalyzedRun> Runs;
  };
  static constexpr size_t MaxBytes = size_t(48) << 20;
  std::mutex Lock;
  std::unordered_map<std::string, std::shared_ptr<const TEntry>> Entries;
  size_t Bytes = 0;
};

TAnalysisCache& AnalysisCache() {
  static TAnalysisCache c;
  return c;
}

std::string AnalysisKey(const TFontInstancePtr& Font, const TFontDesc& Desc, bool RTL, std::u16string_view Text) {
  std::string key;
  key.reserve(Desc.Name.size() + 48 + Text.size() * 2);
  const uintptr_t font = reinterpret_cast<uintptr_t>(Font.get());
  key.append(reinterpret_cast<const char*>(&font), sizeof font);
  const int32_t fields[] = {Desc.Height, Desc.Weight, int32_t(Desc.Italic), int32_t(Desc.CharSet),
                            int32_t(Desc.Pitch), Desc.Escapement, Desc.Orientation, int32_t(RTL)};
  key.append(reinterpret_cast<const char*>(fields), sizeof fields);
  key.append(Desc.Name);
  key.push_back('\x1e');
  key.append(reinterpret_cast<const char*>(Text.data()), Text.size() * sizeof(char16_t));
  return key;
}

size_t RunBytes(const TAnalyzedRun& R) {
  const TShapedRun& s = R.Shaped;
  return sizeof R + s.Glyphs.size() * 2 + (s.Advances.size() + s.Advances64.size() + s.XOffsets64.size() +
                                           s.YOffsets64.size() + s.Clusters.size()) * 4 +
         s.VisAttrs.size() + s.LogClust.size() * 4;
}

int32_t AnalyzeTextUncached(std::u16string_view Text, const TFontDesc& Desc, const TFontInstancePtr& font,
                            bool RTLParagraph, const TAnalyzedRunCallback& Callback);

}  // namespace

int32_t AnalyzeText(std::u16string_view Text, const TFontDesc& Desc, bool RTLParagraph,
                    const TAnalyzedRunCallback& Callback) {
  if (Text.empty() || !Callback) return 0;
  TFontInstancePtr font = TFontInstance::Get(Desc);
  TAnalysisCache& cache = AnalysisCache();
  std::string key = AnalysisKey(font, Desc, RTLParagraph, Text);
  std::shared_ptr<const TAnalysisCache::TEntry> entry;
  {
    std::lock_guard<std::mutex> g(cache.Lock);
    auto it = cache.Entries.find(key);
    if (it != cache.Entries.end()) entry = it->second;
  }
  if (!entry) {
    auto made = std::make_shared<TAnalysisCache::TEntry>();
    made->Font = font;
    AnalyzeTextUncached(Text, Desc, font, RTLParagraph, [&](std::u16string_view, const TAnalyzedRun& Run) {
      made->Runs.push_back(Run);
    });
    size_t bytes = key.size() + sizeof(TAnalysisCache::TEntry) + 64;
    for (const TAnalyzedRun& r : made->Runs) bytes += RunBytes(r);
    std::lock_guard<std::mutex> g(cache.Lock);
    if (cache.Bytes + bytes > TAnalysisCache::MaxBytes) {
      cache.Entries.clear();
      cache.Bytes = 0;
    }
    if (cache.Entries.emplace(std::move(key), made).second) cache.Bytes += bytes;
    entry = std::move(made);
  }
  for (const TAnalyzedRun& r : entry->Runs)
    Callback(Text.substr(size_t(r.Item.Start), size_t(r.Item.End - r.Item.Start)), r);
  return static_cast<int32_t>(entry->Runs.size());
}

namespace {

int32_t AnalyzeTextUncached(std::u16string_view Text, const TFontDesc& Desc, const TFontInstancePtr& font,
                            bool RTLParagraph, const TAnalyzedRunCallback& Callback) {
  std::vector<TScriptItem> items = ItemizeText(Text, RTLParagraph);
  std::vector<uint8_t> levels;
  for (const auto& it : items) levels.push_back(it.Level);
  std::vector<int32_t> order = VisualOrder(levels);
  int32_t reported = 0;
  int32_t visual = 0;
  for (size_t v = 0; v < order.size(); ++v) {
    const TScriptItem& item = items[order[v]];
    TAnalyzedRun run;
    run.Item = item;
    run.RunIndex = visual;
    run.RunCount = static_cast<int32_t>(items.size());
    run.Shaped = ShapeItem(font, Text, item);
    if (!run.Shaped.MissingGlyphs) {
      Callback(Text.substr(item.Start, item.End - item.Start), run);
      ++reported;
      ++visual;
      continue;
    }
    // The item is cut into pieces, each shaped and measured with the face that draws it;
    // a right-to-left item's pieces are reported from its end. Text no installed face
    // shows is left out.
    std::vector<TTrueTypePiece> pieces = FacePieces(Text, item, Desc, font, nullptr);
    if (item.IsRTL()) std::reverse(pieces.begin(), pieces.end());
    for (const TTrueTypePiece& piece : pieces) {
      if (!piece.Font) continue;
      TAnalyzedRun part;
      part.Item = item;
      part.Item.Start = piece.Start;
      part.Item.End = piece.End;
      part.RunIndex = visual++;
      part.RunCount = run.RunCount;
      part.IsFontMapped = piece.Font->Face() != font->Face();
      part.Shaped = ShapeItem(piece.Font, Text, part.Item);
      Callback(Text.substr(piece.Start, piece.End - piece.Start), part);
      ++reported;
    }
  }
  return reported;
}

}  // namespace

std::vector<TTrueTypePiece> TrueTypePieces(std::u16string_view Text, const TScriptItem& Item,
                                           const TFontDesc& Desc, const TFontInstancePtr& Primary) {
  if (Item.Start < 0 || Item.End > static_cast<int32_t>(Text.size()) || Item.Start >= Item.End)
    return {};
  const std::u16string_view run = Text.substr(Item.Start, Item.End - Item.Start);
  if (TFontInstancePtr whole = FaceShowing(run, Desc, HasTrueTypeOutlines))
    return {{Item.Start, Item.End, whole}};
  return FacePieces(Text, Item, Desc, Primary, HasTrueTypeOutlines);
}

TTextPlacement PlaceText(const TFontInstancePtr& Font, std::u16string_view Text,
                         bool RTLParagraph) {
  TTextPlacement p;
  p.Order.assign(Text.size(), 0);
  p.Classes.assign(Text.size(), 1);
  std::vector<TScriptItem> items = ItemizeText(Text, RTLParagraph);
  std::vector<uint8_t> levels;
  for (const auto& it : items) levels.push_back(it.Level);
  for (int32_t li : VisualOrder(levels)) {
    const TScriptItem& item = items[li];
    TShapedRun s = ShapeItem(Font, Text, item);
    int32_t base = static_cast<int32_t>(p.Glyphs.size());
    p.Glyphs.insert(p.Glyphs.end(), s.Glyphs.begin(), s.Glyphs.end());
    p.Dx.insert(p.Dx.end(), s.Advances.begin(), s.Advances.end());
    for (int32_t k = 0; k < item.Length(); ++k) {
      p.Order[item.Start + k] = base + static_cast<int32_t>(s.LogClust[k]);
      p.Classes[item.Start + k] = item.IsRTL() ? 2 : 1;
    }
    p.Width += s.Width();
  }
  return p;
}

}  // namespace vellumo
