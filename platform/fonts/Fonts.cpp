// Font services over fontconfig (finding faces) and FreeType (reading them).
#include "platform/fonts/Fonts.h"
#include "platform/fonts/SymbolFaces.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>

#include "platform/fonts/CodePointText.h"
#include "platform/fonts/FontFile.h"

namespace vellumo {

namespace {

// ---------------------------------------------------------------------------------
// Library instances

std::mutex& LibraryMutex() {
  // Guards the creation and destruction of faces, which change lists inside the shared FT_Library.
  // Work on one open face is serialised by that face's own mutex instead, so two faces can be read
  // in parallel.
  static std::mutex m;
  return m;
}

FT_Library Library() {
  // The initialiser runs once, even with several threads arriving together. A failure is
  // remembered as null, so later calls throw again rather than retry.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  if (!lib) throw EFontError("The FreeType library cannot be initialised");
  return lib;
}

std::mutex& FcMutex() {
  // Serialises the fontconfig calls that list, sort and prepare patterns. It is taken after the
  // cache mutex when both are needed (LoadFamilies does so), so code holding it must not call
  // anything that locks the caches, such as InstalledFamilySet.
  static std::mutex m;
  return m;
}

void EnsureFontconfig() {
  // The static makes FcInit run a single time. Its result is not acted on: without a usable
  // configuration the later listing or sorting finds no face, and ResolveFont reports that.
  static bool ok = FcInit() == FcTrue;
  (void)ok;
}

std::string FTErrorText(FT_Error err) {
  // FreeType returns null here when it was built without its error texts, so the bare number is
  // the fallback.
  const char* s = FT_Error_String(err);
  if (s) return s;
  return "FreeType error " + std::to_string(err);
}

std::string Lower(std::string_view s) {
  std::string r(s);
  // Only A to Z are folded, so the bytes of a multi-byte UTF-8 character pass through unchanged
  // and the result does not depend on the locale.
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool SameName(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

uint32_t ReadU32(const uint8_t* p) {
  // Font tables are big-endian, so the value is put together byte by byte, which also works at
  // unaligned addresses. The caller must have checked that four bytes are there.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 24));
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void PutU16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

constexpr uint32_t Tag(char a, char b, char c, char d) {
  // Packs four letters as a font file stores them, first letter highest: 'k', 'e', 'r', 'n' gives
  // 0x6B65726E, which compares directly with what ReadU32 takes from a table directory.
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
         uint32_t(uint8_t(d));
}

// Characters that never decide whether a face can show a text.
bool IsIgnorableForCoverage(char32_t c) {
  // Control characters, zero-width marks and joiners, direction marks, the byte order mark,
  // variation selectors and the soft hyphen. A face without glyphs for them still shows the text
  // properly, so FallbackFonts must not reject it on their account.
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0x00AD;
}

// With the default rounding mode a tie goes to the even number: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// ---------------------------------------------------------------------------------
// Name substitutions

struct TSubstitution {
  // Must be written in lower case, because SubstituteFontName compares it with the lowered name.
  const char* From;
  // Null slots are skipped in the search, but the first slot must be filled: it is the answer when
  // none of the candidates is installed.
  const char* To[3];  // the first one installed wins
};

const TSubstitution kSubstitutions[] = {
    {"arial", {"Liberation Sans", nullptr, nullptr}},
    {"helvetica", {"Liberation Sans", nullptr, nullptr}},
    {"ms sans serif", {"Liberation Sans", nullptr, nullptr}},
    {"times new roman", {"Liberation Serif", nullptr, nullptr}},
    {"times", {"Liberation Serif", nullptr, nullptr}},
    {"courier new", {"Liberation Mono", nullptr, nullptr}},
    {"courier", {"Liberation Mono", nullptr, nullptr}},
    {"symbol", {"Standard Symbols PS", "DejaVu Sans", nullptr}},
    {"wingdings", {"D050000L", "DejaVu Sans", nullptr}},
    {"wingdings 2", {"D050000L", "DejaVu Sans", nullptr}},
    {"wingdings 3", {"D050000L", "DejaVu Sans", nullptr}},
    {"webdings", {"D050000L", "DejaVu Sans", nullptr}},
};

// The lower-case family names of every installed face (computed once).
const std::set<std::string>& InstalledFamilySet();

// Decides whether a face is TrueType or OpenType, the kinds the resolver accepts. Type 1 and
// bitmap files are turned away by their extension, and what remains must carry a format of
// "TrueType" or "CFF"; a missing format counts as unsuitable.
bool FileIsSfntLike(const char* file, const char* format) {
  std::string f = Lower(file ? file : "");
  auto ends = [&](const char* e) {
    size_t n = std::strlen(e);
    return f.size() >= n && f.compare(f.size() - n, n, e) == 0;
  };
  if (ends(".pfb") || ends(".pfa") || ends(".t1") || ends(".pcf") || ends(".pcf.gz") ||
      ends(".bdf"))
    return false;
  std::string fmt = format ? format : "";
  return fmt == "TrueType" || fmt == "CFF";
}

// ---------------------------------------------------------------------------------
// Caches

// Every field of a description, so that two equal descriptions always meet the same instance.
struct TDescHash {
  size_t operator()(const TFontDesc& d) const {
    size_t h = std::hash<std::string>()(d.Name);
    // The flags and small fields share one word without overlapping: italic, underline and
    // strike-out in bits 0 to 2, the character set in bits 8 to 15, the pitch from bit 16. A field
    // added to TFontDesc belongs both here and in TDescEqual; one compared but not hashed only
    // costs collisions, while one hashed but not compared breaks the map.
    for (uint64_t v :
         {uint64_t(uint32_t(d.Height)), uint64_t(uint32_t(d.Weight)),
          uint64_t(d.Italic) | uint64_t(d.Underline) << 1 | uint64_t(d.StrikeOut) << 2 |
              uint64_t(d.CharSet) << 8 | uint64_t(d.Pitch) << 16,
          uint64_t(uint32_t(d.Escapement)), uint64_t(uint32_t(d.Orientation)),
          uint64_t(uint32_t(d.Width))})
      h = (h ^ v) * 0x100000001B3ull + (h >> 29);
    return h;
  }
};
struct TDescEqual {
  bool operator()(const TFontDesc& a, const TFontDesc& b) const {
    // The cheap integer fields come first and the string last. The name is compared exactly, so
    // "Arial" and "arial" take two entries here, though both resolve alike because ResolutionKey
    // lowers the name.
    return a.Height == b.Height && a.Weight == b.Weight && a.Italic == b.Italic &&
           a.Underline == b.Underline && a.StrikeOut == b.StrikeOut && a.CharSet == b.CharSet &&
           a.Pitch == b.Pitch && a.Escapement == b.Escapement && a.Orientation == b.Orientation &&
           a.Width == b.Width &&
           a.Name == b.Name;
  }
};

// All the results kept for the process, under one mutex. The slow work (sorting faces, opening
// files) is done with the mutex released, so two threads may compute the same entry at once; for
// faces and instances the insertion then keeps the first one stored.
struct TCaches {
  std::mutex Mutex;
  // The instance last given for a whole description: text drawing asks for the same few
  // fonts again and again, and this spares building the resolution and instance keys.
  // It holds its instances, so they stay in Instances too; it is emptied when it grows large.
  std::unordered_map<TFontDesc, TFontInstancePtr, TDescHash, TDescEqual> ByDesc;
  // Keyed by file name and face index. Nothing in the code removes an entry, so a face opened
  // through Cached stays open with its file mapped.
  std::map<std::pair<std::string, int32_t>, TFontFacePtr> Faces;
  // Keyed by ResolutionKey, which leaves out the size: one answer serves every height of a font.
  std::map<std::string, TFontResolution> Resolutions;
  // Keyed by InstanceKey. GetUncached sweeps out unused entries once the map reaches 1024.
  std::map<std::string, TFontInstancePtr> Instances;
  std::map<std::string, std::vector<TFontResolution>> Fallbacks;  // by font and characters
  // Lower-case names, aliases included, for membership tests. FamilyList holds the spelled names
  // for display, and LoadFamilies fills both together.
  std::unique_ptr<std::set<std::string>> Families;
  std::unique_ptr<std::vector<std::string>> FamilyList;
};

TCaches& Caches() {
  static TCaches c;
  return c;
}

void LoadFamilies(TCaches& c) {
  // The caller holds the cache mutex, which makes this test and the two assignments at the end one
  // step. A filled FamilyList means that Families is filled too.
  if (c.FamilyList) return;
  EnsureFontconfig();
  auto list = std::make_unique<std::vector<std::string>>();
  auto set = std::make_unique<std::set<std::string>>();
  {
    std::lock_guard<std::mutex> fl(FcMutex());
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    // An empty pattern matches every installed face, and the object set limits the answer to the
    // family names.
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    if (fs) {
      for (int i = 0; i < fs->nfont; ++i) {
        FcChar8* fam = nullptr;
        for (int k = 0; FcPatternGetString(fs->fonts[i], FC_FAMILY, k, &fam) == FcResultMatch;
             ++k) {
          std::string name = reinterpret_cast<const char*>(fam);
          // A face can carry several family names, for instance in different languages. Only the
          // first goes into the list shown to users, while all of them go into the lookup set, so
          // a font is found under any of its names.
          if (k == 0) list->push_back(name);
          set->insert(Lower(name));
        }
      }
      FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
  }
  // Sorts without regard to case and breaks ties by exact spelling. Spellings that differ in case
  // alone thus become neighbours, which std::unique needs, and the one that survives does not
  // depend on fontconfig's order.
  std::sort(list->begin(), list->end(), [](const std::string& a, const std::string& b) {
    std::string la = Lower(a), lb = Lower(b);
    return la != lb ? la < lb : a < b;
  });
  list->erase(
      std::unique(list->begin(), list->end(),
                  [](const std::string& a, const std::string& b) { return SameName(a, b); }),
      list->end());
  c.FamilyList = std::move(list);
  c.Families = std::move(set);
}

const std::set<std::string>& InstalledFamilySet() {
  TCaches& c = Caches();
  std::lock_guard<std::mutex> g(c.Mutex);
  LoadFamilies(c);
  // The reference stays valid after the lock is released, because the set is neither replaced nor
  // changed once it is loaded.
  return *c.Families;
}

std::string ResolutionKey(const TFontDesc& d) {
  // Holds what can change the choice of face and nothing about size. "Arial", weight 700, upright,
  // default pitch and character set 1 give "arial", a separator, then "1700r0/1". The separator
  // keeps the end of a name from running into the numbers.
  return Lower(d.Name) + '\x1f' + std::to_string(d.IsBold() ? 1 : 0) + std::to_string(d.Weight) +
         (d.Italic ? "i" : "r") + std::to_string(int(d.Pitch)) + '/' +
         std::to_string(int(d.CharSet));
}

// The language a character set is made for, so that a name that is not installed
// still lands on a face that can write that language ("" for the Latin and symbol sets).
const char* CharsetLanguage(uint8_t charset) {
  // The default must be an empty string and not null, since MakePattern reads its first character.
  switch (charset) {
    case SHIFTJIS_CHARSET:
      return "ja";
    case HANGUL_CHARSET:
    case JOHAB_CHARSET:
      return "ko";
    case GB2312_CHARSET:
      return "zh-cn";
    case CHINESEBIG5_CHARSET:
      return "zh-tw";
    case GREEK_CHARSET:
      return "el";
    case TURKISH_CHARSET:
      return "tr";
    case VIETNAMESE_CHARSET:
      return "vi";
    case HEBREW_CHARSET:
      return "he";
    case ARABIC_CHARSET:
      return "ar";
    case BALTIC_CHARSET:
      return "lt";
    case RUSSIAN_CHARSET:
      return "ru";
    case THAI_CHARSET:
      return "th";
    case EASTEUROPE_CHARSET:
      return "pl";
    default:
      return "";
  }
}

// Pattern for a logical font as fontconfig understands it.
FcPattern* MakePattern(const TFontDesc& desc, const std::string& family) {
  // The caller owns the returned pattern and destroys it, and holds fontconfig's mutex throughout.
  FcPattern* p = FcPatternCreate();
  std::string fam = family;
  // Without a name the generic family decides, and fontconfig's configuration maps it to a real
  // one.
  if (fam.empty()) fam = desc.Pitch == fpFixed ? "monospace" : "sans-serif";
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
  // A weight of 0 or less counts as normal. The rest is held to 1..1000 before it is converted,
  // because fontconfig uses its own scale: 400 becomes 80 and 700 becomes 200.
  int weight = desc.Weight <= 0 ? FW_NORMAL : std::clamp(desc.Weight, 1, 1000);
  FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(p, FC_SLANT, desc.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (desc.Pitch == fpFixed) FcPatternAddInteger(p, FC_SPACING, FC_MONO);
  const char* lang = CharsetLanguage(desc.CharSet);
  if (*lang) {
    FcLangSet* ls = FcLangSetCreate();
    FcLangSetAdd(ls, reinterpret_cast<const FcChar8*>(lang));
    // The pattern keeps its own copy of the language set, so the local one is destroyed right
    // away.
    FcPatternAddLangSet(p, FC_LANG, ls);
    FcLangSetDestroy(ls);
  }
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  // fontconfig requires both substitutions before a sort: the first applies the configured aliases
  // and rules, the second fills in what is still unset.
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

TFontResolution FromPattern(FcPattern* m, const TFontDesc& desc) {
  TFontResolution r;
  FcChar8* s = nullptr;
  if (FcPatternGetString(m, FC_FILE, 0, &s) == FcResultMatch)
    r.FileName = reinterpret_cast<const char*>(s);
  int idx = 0;
  // For variable fonts fontconfig puts a named-instance number in the upper 16 bits. Only the face
  // number is kept, 0x20001 becoming 1, because TFontFace::Load refuses an index above 0xFFFF.
  if (FcPatternGetInteger(m, FC_INDEX, 0, &idx) == FcResultMatch) r.FaceIndex = idx & 0xFFFF;
  if (FcPatternGetString(m, FC_FAMILY, 0, &s) == FcResultMatch)
    r.FamilyName = reinterpret_cast<const char*>(s);
  if (FcPatternGetString(m, FC_STYLE, 0, &s) == FcResultMatch)
    r.StyleName = reinterpret_cast<const char*>(s);
  int w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(m, FC_WEIGHT, 0, &w);
  FcPatternGetInteger(m, FC_SLANT, 0, &slant);
  // Bold is imitated only when the chosen face is lighter than demibold, so a true bold face is
  // not thickened twice. Likewise a slanted face, italic or oblique, is not sheared again.
  r.SyntheticBold = desc.IsBold() && w < FC_WEIGHT_DEMIBOLD;
  r.SyntheticItalic = desc.Italic && slant == FC_SLANT_ROMAN;
  return r;
}

bool PatternHasFamily(FcPattern* m, const std::string& name) {
  FcChar8* s = nullptr;
  // Checks each family name of the face, since the asked one may be an alias further down the
  // list.
  for (int k = 0; FcPatternGetString(m, FC_FAMILY, k, &s) == FcResultMatch; ++k)
    if (SameName(reinterpret_cast<const char*>(s), name)) return true;
  return false;
}

bool PatternIsUsable(FcPattern* m) {
  FcChar8* file = nullptr;
  FcChar8* fmt = nullptr;
  if (FcPatternGetString(m, FC_FILE, 0, &file) != FcResultMatch) return false;
  // The result is not tested: if the format is absent, fmt stays null and FileIsSfntLike rejects
  // the face.
  FcPatternGetString(m, FC_FONTFORMAT, 0, &fmt);
  return FileIsSfntLike(reinterpret_cast<const char*>(file), reinterpret_cast<const char*>(fmt));
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// fontconfig loses a few bytes of its own while it parses its configuration files;
// the leak checker of the sanitized test builds is told so, and nothing else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

// =================================================================================
// TFontDesc

double TFontDesc::PointSize() const {
  // A height of 0 stands for the default em of 16 pixels, which is 12 points; a height of -13
  // gives 9.75.
  int32_t px = Height == 0 ? 16 : std::abs(Height);
  return px * 72.0 / ScreenPixelsPerInch;
}

int32_t TFontDesc::HeightFromPoints(double Points) {
  // The minus sign marks an em height. 10 points are 13.33 pixels and give -13; 1.875 points are
  // 2.5 pixels and give -2 by the tie rule. A size of 0 gives 0, which the rest of the layer reads
  // as the default of 16 pixels.
  return -RoundHalfEven(std::fabs(Points) * ScreenPixelsPerInch / 72.0);
}

TFontDesc TFontDesc::Make(std::string Name, double Points, bool Bold, bool Italic) {
  TFontDesc d;
  d.Name = std::move(Name);
  d.Height = HeightFromPoints(Points);
  d.Weight = Bold ? FW_BOLD : FW_NORMAL;
  d.Italic = Italic;
  return d;
}

// =================================================================================
// Names, families, resolution

std::string SubstituteFontName(const std::string& Name) {
  // Looks the lowered name up in the table and returns the first replacement that is installed.
  // When none is, the first candidate still comes back, and ResolveFont later finds the nearest
  // face for it. A name not in the table is returned as given. The call may lock the caches, so
  // callers must not hold that mutex.
  std::string l = Lower(Name);
  for (const auto& s : kSubstitutions) {
    if (l != s.From) continue;
    const auto& fams = InstalledFamilySet();
    for (const char* to : s.To)
      if (to && fams.count(Lower(to))) return to;
    return s.To[0];
  }
  return Name;
}

std::vector<std::string> InstalledFontFamilies() {
  TCaches& c = Caches();
  std::lock_guard<std::mutex> g(c.Mutex);
  LoadFamilies(c);
  return *c.FamilyList;
}

bool IsFontInstalled(const std::string& Name) {
  if (Name.empty()) return false;
  // The question is put for the replacement: "Arial" counts as installed when "Liberation Sans"
  // is.
  std::string sub = SubstituteFontName(Name);
  return InstalledFamilySet().count(Lower(sub)) > 0;
}

// Turns a description into a font file and face index: cached answer first, then a sorted
// fontconfig search. The name is substituted and looked up before fontconfig's mutex is taken, to
// keep the lock order. The result lists which styles must be imitated and whether the face really
// is of the asked family.
TFontResolution ResolveFont(const TFontDesc& Desc) {
  std::string key = ResolutionKey(Desc);
  {
    TCaches& c = Caches();
    std::lock_guard<std::mutex> g(c.Mutex);
    auto it = c.Resolutions.find(key);
    if (it != c.Resolutions.end()) return it->second;
  }
  std::string family = Desc.Name.empty() ? std::string() : SubstituteFontName(Desc.Name);
  bool installed = !family.empty() && InstalledFamilySet().count(Lower(family)) > 0;
  EnsureFontconfig();
  TFontResolution best;
  bool found = false;
  {
    std::lock_guard<std::mutex> fl(FcMutex());
    FcPattern* p = MakePattern(Desc, family);
    FcResult res = FcResultNoMatch;
    // The list comes nearest first. Trimming is off, so faces that add no new characters stay in
    // and the loop can still reach a later usable face or one of the asked family.
    FcFontSet* fs = FcFontSort(nullptr, p, FcFalse, nullptr, &res);
    if (fs) {
      // The best usable (TrueType or OpenType) face; a face of the asked family wins
      // over a better-scored face of another family.
      int first = -1, familyHit = -1;
      for (int i = 0; i < fs->nfont; ++i) {
        if (!PatternIsUsable(fs->fonts[i])) continue;
        if (first < 0) first = i;
        if (installed && PatternHasFamily(fs->fonts[i], family)) {
          familyHit = i;
          break;
        }
        // With the asked family not installed there is nothing to wait for, so the first usable
        // face ends the search. Otherwise the loop goes on until the family turns up or the list
        // ends.
        if (!installed) break;
      }
      int pick = familyHit >= 0 ? familyHit : first;
      if (pick >= 0) {
        // Merges the request with the chosen face into a new pattern, which has to be destroyed
        // separately from the set.
        FcPattern* m = FcFontRenderPrepare(nullptr, p, fs->fonts[pick]);
        if (m) {
          best = FromPattern(m, Desc);
          best.ExactFamily = familyHit >= 0;
          FcPatternDestroy(m);
          found = true;
        }
      }
      FcFontSetDestroy(fs);
    }
    FcPatternDestroy(p);
  }
  // Thrown before the result is stored, so a failure is not cached and the next call searches
  // again.
  if (!found || best.FileName.empty())
    throw EFontError("No installed font can stand in for \"" + Desc.Name + "\"");
  TCaches& c = Caches();
  std::lock_guard<std::mutex> g(c.Mutex);
  c.Resolutions[key] = best;
  return best;
}

// Finds faces that can each show the whole text alone, best match first, at most MaxCount of them.
// An empty answer means that no single usable face has all the characters. A text of nothing but
// spaces and ignorable characters needs none, so any usable face qualifies.
std::vector<TFontResolution> FallbackFonts(const TFontDesc& Desc, std::u16string_view Text,
                                           size_t MaxCount) {
  std::vector<TFontResolution> out;
  std::vector<char32_t> needed;
  for (size_t i = 0; i < Text.size();) {
    size_t n = 1;
    char32_t c = NextCodePoint(Text, i, n);
    i += n;
    if (!IsIgnorableForCoverage(c) && c != 0x20 && c != 0xA0) needed.push_back(c);
  }
  // Sorted and without repeats, so texts with the same characters share one cache entry: "abba"
  // and "ab" ask the same question.
  std::sort(needed.begin(), needed.end());
  needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
  // Sorting the installed faces is the slow part; the answer for a font and a set of
  // characters is kept (bounded).
  std::string key = ResolutionKey(Desc) + '\x1e' + std::to_string(MaxCount) + '\x1e';
  // Each character adds its four raw bytes. MaxCount is in the key as well, because an answer cut
  // to two faces would be wrong for a caller asking for five.
  for (char32_t c : needed) key.append(reinterpret_cast<const char*>(&c), sizeof c);
  {
    TCaches& c = Caches();
    std::lock_guard<std::mutex> g(c.Mutex);
    auto it = c.Fallbacks.find(key);
    if (it != c.Fallbacks.end()) return it->second;
  }
  // The family is found before fontconfig's lock is taken: finding it may take the
  // cache's lock, which is always taken before fontconfig's.
  const std::string family = Desc.Name.empty() ? std::string() : SubstituteFontName(Desc.Name);
  EnsureFontconfig();
  {
    std::lock_guard<std::mutex> fl(FcMutex());
    FcPattern* p = MakePattern(Desc, family);
    FcCharSet* cs = FcCharSetCreate();
    for (char32_t c : needed) FcCharSetAddChar(cs, c);
    // Makes coverage of these characters part of the ranking; the loop below still checks every
    // face, since a good rank does not prove full coverage.
    FcPatternAddCharSet(p, FC_CHARSET, cs);
    FcCharSetDestroy(cs);
    FcResult res = FcResultNoMatch;
    FcFontSet* fs = FcFontSort(nullptr, p, FcFalse, nullptr, &res);
    std::set<std::pair<std::string, int32_t>> seen;
    if (fs) {
      for (int i = 0; i < fs->nfont && out.size() < MaxCount; ++i) {
        FcPattern* f = fs->fonts[i];
        if (!PatternIsUsable(f)) continue;
        FcCharSet* fcs = nullptr;
        if (FcPatternGetCharSet(f, FC_CHARSET, 0, &fcs) != FcResultMatch) continue;
        bool all = true;
        for (char32_t c : needed)
          if (!FcCharSetHasChar(fcs, c)) {
            all = false;
            break;
          }
        if (!all) continue;
        FcPattern* m = FcFontRenderPrepare(nullptr, p, f);
        if (!m) continue;
        TFontResolution r = FromPattern(m, Desc);
        FcPatternDestroy(m);
        // FromPattern cuts the instance number off the index, so several instances of one variable
        // font arrive here as the same file and index. Only the first is kept.
        if (!seen.insert({r.FileName, r.FaceIndex}).second) continue;
        out.push_back(std::move(r));
      }
      FcFontSetDestroy(fs);
    }
    FcPatternDestroy(p);
  }
  TCaches& c = Caches();
  std::lock_guard<std::mutex> g(c.Mutex);
  // Emptied as a whole at 512 entries, which needs no record of use; a dropped answer is simply
  // computed again.
  if (c.Fallbacks.size() >= 512) c.Fallbacks.clear();
  c.Fallbacks[key] = out;
  return out;
}

// =================================================================================
// TFontFace

TFontFace::~TFontFace() {
  // FFace is null when loading failed before a face existed. The face reads straight from the
  // bytes in FData, and that member is released only after this body has run, so the memory
  // outlives the face.
  if (FFace) {
    std::lock_guard<std::mutex> g(LibraryMutex());
    FT_Done_Face(FFace);
  }
}

std::shared_ptr<TFontFace> TFontFace::OpenFile(const std::string& FileName, int32_t FaceIndex) {
  std::shared_ptr<TFontFace> f(new TFontFace());
  // Set before Load, which names the file in its error messages.
  f->FFileName = FileName;
  f->FData = std::make_shared<const TBytes>(FileName);
  f->Load(FaceIndex);
  return f;
}

std::shared_ptr<TFontFace> TFontFace::OpenMemory(std::vector<uint8_t> Data, int32_t FaceIndex) {
  std::shared_ptr<TFontFace> f(new TFontFace());
  f->FData = std::make_shared<const TBytes>(std::move(Data));
  f->Load(FaceIndex);
  return f;
}

std::shared_ptr<TFontFace> TFontFace::Cached(const std::string& FileName, int32_t FaceIndex) {
  TCaches& c = Caches();
  {
    std::lock_guard<std::mutex> g(c.Mutex);
    auto it = c.Faces.find({FileName, FaceIndex});
    if (it != c.Faces.end()) return it->second;
  }
  // The file is opened with the cache unlocked, so a slow disk does not hold up other threads. If
  // two threads open the same face, emplace keeps the first and both callers get it; the second
  // copy is closed.
  auto f = OpenFile(FileName, FaceIndex);
  std::lock_guard<std::mutex> g(c.Mutex);
  auto [it, inserted] = c.Faces.emplace(std::make_pair(FileName, FaceIndex), f);
  return it->second;
}

// Opens the face over the bytes in FData and copies its plain properties into members, so that
// they can be read later without a lock. It then selects a charmap and, for TrueType and OpenType
// data, reads the table directory.
void TFontFace::Load(int32_t FaceIndex) {
  const std::string what =
      FFileName.empty() ? std::string("font data in memory") : "font file \"" + FFileName + "\"";
  // FreeType gives a negative index and the bits above 16 meanings of their own, so neither is let
  // through as a plain face number.
  if (FaceIndex < 0 || FaceIndex > 0xFFFF)
    throw EFontError("Invalid face index " + std::to_string(FaceIndex) + " in " + what);
  if (FData->empty()) throw EFontError("Cannot read " + what + ": the data is empty");
  FT_Face face = nullptr;
  FT_Error err;
  {
    std::lock_guard<std::mutex> g(LibraryMutex());
    // FreeType does not copy this memory. FData must therefore stay unchanged and alive for as
    // long as the face is open.
    err = FT_New_Memory_Face(Library(), FData->data(), static_cast<FT_Long>(FData->size()),
                             FaceIndex, &face);
  }
  if (err != 0 || !face) {
    // FreeType answers an index beyond the collection with this code, which allows a clearer
    // message than its general text.
    if (err == FT_Err_Invalid_Argument)
      throw EFontError("Face index " + std::to_string(FaceIndex) + " is beyond the faces of " +
                       what);
    throw EFontError("Cannot read " + what + ": " + FTErrorText(err));
  }
  // Stored at once, so that if a later check throws, the destructor still closes the face.
  FFace = face;
  FFaceIndex = FaceIndex;
  FFaceCount = static_cast<int32_t>(face->num_faces);
  FFamilyName = face->family_name ? face->family_name : "";
  FStyleName = face->style_name ? face->style_name : "";
  FUnitsPerEm = face->units_per_EM;
  FGlyphCount = static_cast<int32_t>(face->num_glyphs);
  FScalable = FT_IS_SCALABLE(face);
  FSfnt = FT_IS_SFNT(face);
  FFixedPitch = FT_IS_FIXED_WIDTH(face);
  FBold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  FItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  // Sizes are divided by the units per em later on, so a scalable face with 0 is refused here.
  if (FScalable && FUnitsPerEm == 0)
    throw EFontError("Cannot read " + what + ": the units per em are 0");
  // Unicode first; a face with only a symbol charmap keeps that one.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    // Only this case sets FSymbol, which makes GlyphIndex try the codes from 0xF000 and Init skip
    // its translation. With neither encoding present the first charmap is used, if there is one.
    if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0)
      FSymbol = true;
    else if (face->num_charmaps > 0)
      FT_Set_Charmap(face, face->charmaps[0]);
  }
  if (FSfnt) ReadDirectory();
}

// Records tag, checksum, offset and length of each table for TableTags and FontData. Damaged data
// is not an error: the function stops early or leaves entries out, and FontData then answers empty
// for what is missing.
void TFontFace::ReadDirectory() {
  const TBytes& d = *FData;
  size_t size = d.size();
  uint32_t dir = 0;
  // A collection starts with a 12-byte header whose last field is the number of faces, followed by
  // one 4-byte directory offset per face; face 2 has its offset at byte 20. The sums are made in
  // 64 bits so that they cannot wrap.
  if (size >= 12 && ReadU32(d.data()) == Tag('t', 't', 'c', 'f')) {
    uint32_t n = ReadU32(d.data() + 8);
    if (uint64_t(FFaceIndex) >= n || 12 + 4 * uint64_t(FFaceIndex) + 4 > size) return;
    dir = ReadU32(d.data() + 12 + 4 * FFaceIndex);
  }
  if (uint64_t(dir) + 12 > size) return;
  uint16_t count = ReadU16(d.data() + dir + 4);
  // A count that runs past the data is cut to the entries that fit. With 200 bytes and the
  // directory at 0, a claimed 20 tables becomes (200 - 12) / 16 = 11.
  if (uint64_t(dir) + 12 + 16ull * count > size)
    count = static_cast<uint16_t>((size - dir - 12) / 16);
  FDirectoryOffset = dir;
  FTables.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* r = d.data() + dir + 12 + 16 * i;
    TTableEntry e{ReadU32(r), ReadU32(r + 4), ReadU32(r + 8), ReadU32(r + 12)};
    // A table that runs past the data is left out: its bytes cannot be handed on.
    if (uint64_t(e.Offset) + e.Length > size) continue;
    FTables.push_back(e);
  }
}

bool TFontFace::IsCollection() const {
  return FData->size() >= 4 && ReadU32(FData->data()) == Tag('t', 't', 'c', 'f');
}

std::string TFontFace::PostScriptName() const {
  std::lock_guard<std::mutex> g(FMutex);
  // The string belongs to the face, so it is copied while the lock is held; null means that the
  // face has no such name.
  const char* n = FT_Get_Postscript_Name(FFace);
  return n ? n : "";
}

uint32_t TFontFace::GlyphIndex(char32_t Ch) const {
  std::lock_guard<std::mutex> g(FMutex);
  FT_UInt gi = FT_Get_Char_Index(FFace, Ch);
  // Symbol charmaps usually keep their glyphs at 0xF000 plus the code, so 0x41 is tried again as
  // 0xF041. A result of 0 is the missing glyph, which callers read as "not covered".
  if (gi == 0 && FSymbol && Ch < 0x100) gi = FT_Get_Char_Index(FFace, 0xF000 + Ch);
  return gi;
}

const TFontFace::TBytes& TFontFace::FileData() const { return *FData; }

TFontFace::TBytes::TBytes(const std::string& FileName) {
  // System fonts are mapped, not read: a face whose text needs a few glyphs
  // then holds the pages of those glyphs, not the whole file (a dozen faces of
  // several MiB each otherwise stay in memory for the process's life).
  // A font program larger than 1 GiB is no font this system can use.
  std::string Reason;
  // On every result that throws below, nothing has been mapped. That matters because the
  // destructor does not run for an object whose constructor throws.
  switch (MapFontFile(FileName, uint64_t(1) << 30, FMapped, FSize, FVector, Reason)) {
    case TFontFileResult::ffOpened:
      break;
    case TFontFileResult::ffCannotOpen:
      throw EFontError("Cannot open font file \"" + FileName + "\"");
    case TFontFileResult::ffCannotRead:
      throw EFontError("Cannot read font file \"" + FileName + "\"");
    case TFontFileResult::ffTooLarge:
      throw EFontError("Font file \"" + FileName + "\" is too large");
  }
  // Whichever way the bytes came, FData and FSize describe them from here on. An empty file leads
  // to the second branch with size 0, and Load reports it.
  if (FMapped) {
    FData = static_cast<const uint8_t*>(FMapped);
  } else {
    FData = FVector.data();
    FSize = FVector.size();
  }
}

// For bytes held in the vector FMapped is null and the call does nothing.
TFontFace::TBytes::~TBytes() { UnmapFontFile(FMapped, FSize); }

TFontFace::TFaceMetrics TFontFace::Metrics() const {
  std::lock_guard<std::mutex> g(FMutex);
  // All values are in font units and do not depend on a size. The box is given as left, top,
  // right, bottom, so yMax comes before yMin.
  TFaceMetrics m;
  m.Ascender = FFace->ascender;
  m.Descender = FFace->descender;
  m.Height = FFace->height;
  m.MaxAdvanceWidth = FFace->max_advance_width;
  m.UnderlinePosition = FFace->underline_position;
  m.UnderlineThickness = FFace->underline_thickness;
  m.BBox = {static_cast<int32_t>(FFace->bbox.xMin), static_cast<int32_t>(FFace->bbox.yMax),
            static_cast<int32_t>(FFace->bbox.xMax), static_cast<int32_t>(FFace->bbox.yMin)};
  return m;
}

bool TFontFace::GetPostScriptInfo(double& ItalicAngle, bool& ForceBold) const {
  std::lock_guard<std::mutex> g(FMutex);
  PS_FontInfoRec info;
  // Fails for faces without PostScript font information and then leaves both outputs untouched. If
  // only the private dictionary is missing, the call succeeds with ForceBold false.
  if (FT_Get_PS_Font_Info(FFace, &info) != 0) return false;
  ItalicAngle = info.italic_angle;
  PS_PrivateRec priv;
  ForceBold = FT_Get_PS_Font_Private(FFace, &priv) == 0 && priv.force_bold;
  return true;
}

int32_t TFontFace::CharmapCount() const { return FFace->num_charmaps; }

uint32_t TFontFace::CharmapEncoding(int32_t Index) const {
  if (Index < 0 || Index >= FFace->num_charmaps) return 0;
  return static_cast<uint32_t>(FFace->charmaps[Index]->encoding);
}

uint16_t TFontFace::CharmapPlatformID(int32_t Index) const {
  if (Index < 0 || Index >= FFace->num_charmaps) return 0;
  return FFace->charmaps[Index]->platform_id;
}

uint16_t TFontFace::CharmapEncodingID(int32_t Index) const {
  if (Index < 0 || Index >= FFace->num_charmaps) return 0;
  return FFace->charmaps[Index]->encoding_id;
}

uint32_t TFontFace::GlyphIndexInCharmap(int32_t Index, uint32_t Code) const {
  if (Index < 0 || Index >= FFace->num_charmaps) return 0;
  std::lock_guard<std::mutex> g(FMutex);
  // The selected charmap is state of the whole face, and GlyphIndex relies on it. It is switched,
  // asked and put back under one lock so that no other thread sees the temporary choice. If the
  // switch is refused, nothing has changed and the answer is 0.
  FT_CharMap current = FFace->charmap;
  if (FT_Set_Charmap(FFace, FFace->charmaps[Index]) != 0) return 0;
  FT_UInt gi = FT_Get_Char_Index(FFace, Code);
  if (current) FT_Set_Charmap(FFace, current);
  return gi;
}

std::vector<std::pair<char32_t, uint32_t>> TFontFace::CharacterMap() const {
  std::vector<std::pair<char32_t, uint32_t>> out;
  std::lock_guard<std::mutex> g(FMutex);
  if (!FFace->charmap) return out;
  FT_UInt gi = 0;
  FT_ULong c = FT_Get_First_Char(FFace, &gi);
  // Glyph 0 marks the end of the charmap, so unmapped codes do not appear, and the pairs come out
  // in rising order of character.
  while (gi != 0) {
    out.emplace_back(static_cast<char32_t>(c), gi);
    FT_ULong next = FT_Get_Next_Char(FFace, c, &gi);
    if (next <= c) break;  // a damaged charmap must not send us round in circles
    c = next;
  }
  return out;
}

uint32_t TFontFace::GlyphIndexByName(const std::string& Name) const {
  if (Name.empty() || !FT_HAS_GLYPH_NAMES(FFace)) return 0;
  std::lock_guard<std::mutex> g(FMutex);
  return FT_Get_Name_Index(FFace, Name.c_str());
}

std::string TFontFace::GlyphName(uint32_t Glyph) const {
  if (!FT_HAS_GLYPH_NAMES(FFace) || Glyph >= static_cast<uint32_t>(FFace->num_glyphs)) return "";
  std::lock_guard<std::mutex> g(FMutex);
  // FreeType cuts a longer name to the buffer and still ends it with a zero byte.
  char buf[128] = {};
  if (FT_Get_Glyph_Name(FFace, Glyph, buf, sizeof buf) != 0) return "";
  return buf;
}

int32_t TFontFace::GlyphAdvanceUnits(uint32_t Glyph) const {
  std::lock_guard<std::mutex> g(FMutex);
  FT_Fixed adv = 0;
  if (Glyph >= static_cast<uint32_t>(FFace->num_glyphs) ||
      FT_Get_Advance(FFace, Glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &adv) != 0)
    return 0;
  return static_cast<int32_t>(adv);
}

std::vector<uint32_t> TFontFace::TableTags() const {
  std::vector<uint32_t> r;
  for (const auto& t : FTables) r.push_back(t.Tag);
  return r;
}

// Returns raw font bytes from Offset on, where a Length of 0 means up to the end. Table 0 asks for
// the whole font, 'ttcf' for the whole collection file, and any other tag for that table. A
// missing table or an offset past the end gives an empty vector.
std::vector<uint8_t> TFontFace::FontData(uint32_t Table, uint32_t Offset, uint32_t Length) const {
  const TBytes& d = *FData;
  auto slice = [&](const uint8_t* base, size_t size) {
    std::vector<uint8_t> r;
    if (Offset >= size) return r;
    // The request is clipped to what exists: offset 90 and length 20 in 100 bytes return 10 bytes.
    size_t n = size - Offset;
    if (Length != 0 && Length < n) n = Length;
    r.assign(base + Offset, base + Offset + n);
    return r;
  };
  if (Table == Tag('t', 't', 'c', 'f')) {
    if (!IsCollection()) return {};
    return slice(d.data(), d.size());
  }
  if (Table == 0) {
    if (!IsCollection()) return slice(d.data(), d.size());
    if (FTables.empty()) return {};
    // A standalone font of this member's tables, offsets rewritten.
    std::vector<uint8_t> out;
    uint16_t n = static_cast<uint16_t>(FTables.size());
    // Ends as the largest power of two not above n, as an exponent. For 10 tables it is 3, so the
    // header gets a search range of 16 * 8 = 128, the selector 3 and a range shift of 160 - 128 =
    // 32.
    uint16_t log2 = 0;
    while ((2u << log2) <= n) ++log2;
    uint16_t searchRange = static_cast<uint16_t>(16u << log2);
    // The member's own version tag is kept, since it tells readers whether the outlines are
    // TrueType or CFF.
    PutU32(out, ReadU32(d.data() + FDirectoryOffset));
    PutU16(out, n);
    PutU16(out, searchRange);
    PutU16(out, log2);
    PutU16(out, static_cast<uint16_t>(16 * n - searchRange));
    // Table data starts right behind the header and directory; 10 tables put the first one at byte
    // 172.
    uint64_t at = 12 + 16ull * n;
    for (const auto& t : FTables) {
      PutU32(out, t.Tag);
      PutU32(out, t.CheckSum);
      PutU32(out, static_cast<uint32_t>(at));
      PutU32(out, t.Length);
      // Rounds each length up to a multiple of 4, so 10 bytes occupy 12. The loop below must write
      // the tables in the same order with the same padding, or the offsets just written point to
      // the wrong bytes.
      at += (uint64_t(t.Length) + 3) & ~uint64_t(3);
    }
    for (const auto& t : FTables) {
      // Padding by the total size agrees with the offsets above because the header and directory,
      // 12 + 16n bytes, are themselves a multiple of 4.
      out.insert(out.end(), d.data() + t.Offset, d.data() + t.Offset + t.Length);
      while (out.size() % 4) out.push_back(0);
    }
    // The complete font is returned directly, which spares the copy that slice would make.
    if (Offset == 0 && Length == 0) return out;
    return slice(out.data(), out.size());
  }
  for (const auto& t : FTables)
    if (t.Tag == Table) return slice(d.data() + t.Offset, t.Length);
  return {};
}

// =================================================================================
// TFontInstance

namespace {

// The symbols of the Symbol font's codes 0x20..0xFF at their Unicode places (0: none).
const char16_t kSymbolMap[224] = {
    // 0x20
    0x0020,
    0x0021,
    0x2200,
    0x0023,
    0x2203,
    0x0025,
    0x0026,
    0x220B,
    0x0028,
    0x0029,
    0x2217,
    0x002B,
    0x002C,
    0x2212,
    0x002E,
    0x002F,
    // 0x30
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    // 0x40
    0x2245,
    0x0391,
    0x0392,
    0x03A7,
    0x0394,
    0x0395,
    0x03A6,
    0x0393,
    0x0397,
    0x0399,
    0x03D1,
    0x039A,
    0x039B,
    0x039C,
    0x039D,
    0x039F,
    // 0x50
    0x03A0,
    0x0398,
    0x03A1,
    0x03A3,
    0x03A4,
    0x03A5,
    0x03C2,
    0x03A9,
    0x039E,
    0x03A8,
    0x0396,
    0x005B,
    0x2234,
    0x005D,
    0x22A5,
    0x005F,
    // 0x60
    0x203E,
    0x03B1,
    0x03B2,
    0x03C7,
    0x03B4,
    0x03B5,
    0x03C6,
    0x03B3,
    0x03B7,
    0x03B9,
    0x03D5,
    0x03BA,
    0x03BB,
    0x03BC,
    0x03BD,
    0x03BF,
    // 0x70
    0x03C0,
    0x03B8,
    0x03C1,
    0x03C3,
    0x03C4,
    0x03C5,
    0x03D6,
    0x03C9,
    0x03BE,
    0x03C8,
    0x03B6,
    0x007B,
    0x007C,
    0x007D,
    0x223C,
    0,
    // 0x80
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0x90
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0xA0
    0x20AC,
    0x03D2,
    0x2032,
    0x2264,
    0x2044,
    0x221E,
    0x0192,
    0x2663,
    0x2666,
    0x2665,
    0x2660,
    0x2194,
    0x2190,
    0x2191,
    0x2192,
    0x2193,
    // 0xB0
    0x00B0,
    0x00B1,
    0x2033,
    0x2265,
    0x00D7,
    0x221D,
    0x2202,
    0x2022,
    0x00F7,
    0x2260,
    0x2261,
    0x2248,
    0x2026,
    0x23D0,
    0x23AF,
    0x21B5,
    // 0xC0
    0x2135,
    0x2111,
    0x211C,
    0x2118,
    0x2297,
    0x2295,
    0x2205,
    0x2229,
    0x222A,
    0x2283,
    0x2287,
    0x2284,
    0x2282,
    0x2286,
    0x2208,
    0x2209,
    // 0xD0
    0x2220,
    0x2207,
    0x00AE,
    0x00A9,
    0x2122,
    0x220F,
    0x221A,
    0x22C5,
    0x00AC,
    0x2227,
    0x2228,
    0x21D4,
    0x21D0,
    0x21D1,
    0x21D2,
    0x21D3,
    // 0xE0
    0x25CA,
    0x2329,
    0x00AE,
    0x00A9,
    0x2122,
    0x2211,
    0x239B,
    0x239C,
    0x239D,
    0x23A1,
    0x23A2,
    0x23A3,
    0x23A7,
    0x23A8,
    0x23A9,
    0x23AA,
    // 0xF0
    0,
    0x232A,
    0x222B,
    0x2320,
    0x23AE,
    0x2321,
    0x239E,
    0x239F,
    0x23A0,
    0x23A4,
    0x23A5,
    0x23A6,
    0x23AB,
    0x23AC,
    0x23AD,
    0,
};

// The Wingdings codes documents use most (bullets, boxes, arrows, check marks) at
// their Unicode places; the rest stay unmapped.
const char16_t* WingdingsMap() {
  // Built once and then shared, so the returned pointer stays valid for the whole run and can be
  // kept in FCharMap.
  static const char16_t* map = [] {
    static char16_t m[224] = {};
    struct {
      uint8_t Code;
      char16_t Ch;
    } pairs[] = {
        {0x20, 0x0020}, {0x21, 0x270F}, {0x22, 0x2702}, {0x23, 0x2701}, {0x28, 0x260E},
        {0x29, 0x2706}, {0x2A, 0x2709}, {0x36, 0x231B}, {0x37, 0x2328}, {0x3E, 0x2707},
        {0x3F, 0x270D}, {0x41, 0x270C}, {0x45, 0x261C}, {0x46, 0x261E}, {0x47, 0x261D},
        {0x48, 0x261F}, {0x4A, 0x263A}, {0x4B, 0x2610}, {0x4C, 0x2639}, {0x4E, 0x2620},
        {0x52, 0x263C}, {0x54, 0x2744}, {0x56, 0x271E}, {0x58, 0x2720}, {0x59, 0x2721},
        {0x5A, 0x262A}, {0x5B, 0x262F}, {0x5D, 0x2638}, {0x5E, 0x2648}, {0x6C, 0x25CF},
        {0x6D, 0x274D}, {0x6E, 0x25A0}, {0x6F, 0x25A1}, {0x70, 0x25FB}, {0x71, 0x2751},
        {0x72, 0x2752}, {0x73, 0x2B27}, {0x74, 0x29EB}, {0x75, 0x25C6}, {0x76, 0x2756},
        {0x77, 0x2B25}, {0x78, 0x2327}, {0x79, 0x2BB9}, {0x7A, 0x2318}, {0x9F, 0x2022},
        {0xA1, 0x25CB}, {0xA2, 0x2B55}, {0xA7, 0x25AA}, {0xA8, 0x25FB}, {0xAA, 0x2726},
        {0xAB, 0x2605}, {0xAC, 0x2736}, {0xAD, 0x2734}, {0xAE, 0x2739}, {0xB1, 0x2316},
        {0xD5, 0x232B}, {0xD6, 0x2326}, {0xD8, 0x27A2}, {0xDF, 0x2190}, {0xE0, 0x2192},
        {0xE1, 0x2191}, {0xE2, 0x2193}, {0xE8, 0x2794}, {0xEF, 0x21E6}, {0xF0, 0x21E8},
        {0xF1, 0x21E7}, {0xF2, 0x21E9}, {0xFB, 0x2717}, {0xFC, 0x2713}, {0xFD, 0x2612},
        {0xFE, 0x2611},
    };
    // The table starts at code 0x20, so 0xFC lands at index 220 and yields U+2713. A pair with a
    // code below 0x20 would write before the array. Codes without a pair stay 0, which MapChar
    // takes as "leave the character alone".
    for (const auto& p : pairs) m[p.Code - 0x20] = p.Ch;
    return m;
  }();
  return map;
}

std::string InstanceKey(const TFontResolution& r, const TFontDesc& d) {
  // Size, width and the imitation flags change how glyphs are measured or drawn. Underline and
  // strike-out do not, but Init copies them into the text metrics, so descriptions that differ in
  // them need separate instances.
  return r.FileName + '\x1f' + std::to_string(r.FaceIndex) + '/' + std::to_string(d.Height) + '/' +
         std::to_string(d.Width) + '/' +
         std::to_string(d.Weight) + (d.Italic ? "i" : "r") + (d.Underline ? "u" : "-") +
         (d.StrikeOut ? "s" : "-") + std::to_string(int(d.CharSet)) +
         (r.SyntheticBold ? "B" : "-") + (r.SyntheticItalic ? "I" : "-");
}

// Family bits of the pitch-and-family byte from the face's classification.
uint8_t FamilyBits(const TT_OS2* os2, bool fixed) {
  if (os2 && os2->version != 0xFFFF) {
    const uint8_t* pan = os2->panose;
    // A PANOSE family of 2 is Latin text. There proportion 9 means monospaced, serif styles 11 to
    // 13 are sans serif, and the other values from 2 up are taken as roman. Serif styles 0 and 1
    // say nothing and fall through to the family class.
    if (pan[0] == 2) {
      if (pan[3] == 9) return FF_MODERN;
      if (pan[1] >= 11 && pan[1] <= 13) return FF_SWISS;
      if (pan[1] >= 2) return FF_ROMAN;
    } else if (pan[0] == 3) {
      return FF_SCRIPT;
    } else if (pan[0] == 4 || pan[0] == 5) {
      return FF_DECORATIVE;
    }
    // The class is the high byte and the subclass the low one, so 0x0805 is class 8, sans serif.
    // This is reached when PANOSE gave no answer; fixed pitch goes first.
    int cls = (os2->sFamilyClass >> 8) & 0xFF;
    if (fixed) return FF_MODERN;
    if (cls >= 1 && cls <= 7) return FF_ROMAN;
    if (cls == 8) return FF_SWISS;
    if (cls == 10) return FF_SCRIPT;
    if (cls == 9 || cls == 12) return FF_DECORATIVE;
  }
  return fixed ? FF_MODERN : FF_DONTCARE;
}

// A table of a TrueType or OpenType face, or null where the face is of another kind or lacks
// it. Under the face's lock.
template <class T>
const T* SfntTable(const TFontFace& Face, FT_Sfnt_Tag Tag) {
  // The table belongs to the face and must not be freed or used after the face is closed.
  return Face.IsSfnt() ? static_cast<const T*>(FT_Get_Sfnt_Table(Face.Handle(), Tag)) : nullptr;
}

// The OS/2 table, or null where there is none or it is the empty version 0xFFFF.
const TT_OS2* Os2Table(const TFontFace& Face) {
  const TT_OS2* Os2 = SfntTable<TT_OS2>(Face, FT_SFNT_OS2);
  return Os2 && Os2->version != 0xFFFF ? Os2 : nullptr;
}

}  // namespace

// Translates a code of the Symbol or Wingdings font to Unicode, and returns 0 for another font, a
// code out of range or a code without a known symbol. Both 0x61 and its private-use form 0xF061
// give U+03B1 for Symbol.
char16_t SymbolFaceCharToUnicode(const std::string& FaceName, char32_t Ch) {
  const std::string n = Lower(FaceName);
  const char16_t* map = n == "symbol" ? kSymbolMap : n == "wingdings" ? WingdingsMap() : nullptr;
  if (!map) return 0;
  char32_t code = Ch;
  if (code >= 0xF020 && code <= 0xF0FF) code -= 0xF000;
  if (code < 0x20 || code > 0xFF) return 0;
  return map[code - 0x20];
}

TFontInstance::~TFontInstance() {
  // The size is freed while FFace still holds the face, because closing a face frees its sizes too
  // and would leave FSize dangling.
  if (FSize && FFace) {
    std::lock_guard<std::mutex> g(FFace->Mutex());
    FT_Done_Size(FSize);
  }
}

// Returns the shared instance for a description. The first lookup goes by the description itself;
// a miss goes through GetUncached, which resolves the name and looks by file and size, so
// descriptions that lead to the same key share one instance.
std::shared_ptr<TFontInstance> TFontInstance::Get(const TFontDesc& Desc) {
  TCaches& c = Caches();
  {
    std::lock_guard<std::mutex> g(c.Mutex);
    auto it = c.ByDesc.find(Desc);
    if (it != c.ByDesc.end()) return it->second;
  }
  TFontInstancePtr inst = GetUncached(Desc);
  std::lock_guard<std::mutex> g(c.Mutex);
  // Clearing also gives up these references, so that the sweep in GetUncached can recognise
  // instances no one else uses.
  if (c.ByDesc.size() >= 256) c.ByDesc.clear();
  c.ByDesc.emplace(Desc, inst);
  return inst;
}

std::shared_ptr<TFontInstance> TFontInstance::GetUncached(const TFontDesc& Desc) {
  // Throws EFontError when no face can stand in, before anything is stored.
  TFontResolution r = ResolveFont(Desc);
  std::string key = InstanceKey(r, Desc);
  TCaches& c = Caches();
  {
    std::lock_guard<std::mutex> g(c.Mutex);
    auto it = c.Instances.find(key);
    if (it != c.Instances.end()) return it->second;
  }
  auto inst =
      ForFace(TFontFace::Cached(r.FileName, r.FaceIndex), Desc, r.SyntheticBold, r.SyntheticItalic);
  std::lock_guard<std::mutex> g(c.Mutex);
  // A use count of 1 means that the map is the sole owner. Entries in ByDesc count as owners too,
  // so those instances survive the sweep, and the map can pass 1024 when many are in use.
  if (c.Instances.size() >= 1024) {
    // Keep the cache bounded: drop the instances nobody holds any more.
    for (auto it = c.Instances.begin(); it != c.Instances.end();)
      it = it->second.use_count() == 1 ? c.Instances.erase(it) : std::next(it);
  }
  // If another thread stored the same key in the meantime, its instance wins and this one is
  // dropped.
  auto [it, inserted] = c.Instances.emplace(key, inst);
  return it->second;
}

// Builds an instance on a given face without touching the caches, so each call makes a new one
// with its own FreeType size.
std::shared_ptr<TFontInstance> TFontInstance::ForFace(TFontFacePtr Face, const TFontDesc& Desc,
                                                      bool SyntheticBold, bool SyntheticItalic) {
  if (!Face) throw EFontError("No face given for a font instance");
  std::shared_ptr<TFontInstance> inst(new TFontInstance());
  inst->FDesc = Desc;
  inst->FFace = std::move(Face);
  inst->FSyntheticBold = SyntheticBold;
  inst->FSyntheticItalic = SyntheticItalic;
  // -1 marks a width not yet measured; 0 cannot do so, because it is a valid width.
  inst->FLatinWidths.fill(-1);
  inst->Init();
  return inst;
}

// Prepares all that depends on the size: the symbol translation, the pixel size, the horizontal
// stretch, the FreeType size object and the text metrics. The order matters, since the pixel size
// needs ascent and descent, the stretch needs the pixel size, and the metrics need both.
void TFontInstance::Init() {
  // A stand-in for a symbol font translates the symbol codes; a real symbol font
  // (one with a symbol charmap) needs no translation.
  if (!FFace->IsSymbolFont()) {
    std::string n = Lower(FDesc.Name);
    if (n == "symbol")
      FCharMap = kSymbolMap;
    else if (n == "wingdings")
      FCharMap = WingdingsMap();
    // A stand-in whose symbols sit at the Latin-1 codes (no Unicode place of the
    // translated symbols) is addressed by the low byte.
    if (FCharMap) {
      // Tests three codes. For Symbol they are U+03B1, U+03BB and U+2022. The Wingdings table has
      // no entry for the first and third, so U+25CF alone decides there. One hit is enough to
      // translate to Unicode. These probes run before the face is locked below.
      int unicodeHits = 0;
      for (char32_t c : {char32_t(FCharMap[0x61 - 0x20]), char32_t(FCharMap[0x6C - 0x20]),
                         char32_t(FCharMap[0xB7 - 0x20])})
        if (c && FFace->HasChar(c)) ++unicodeHits;
      FCharMapLowByte = unicodeHits == 0;
    }
  }
  FT_Face face = FFace->Handle();
  // Held to the end, because the table pointers, the active size and the face's size metrics used
  // below all belong to the shared face.
  std::lock_guard<std::mutex> g(FFace->Mutex());
  const TT_OS2* os2 = Os2Table(*FFace);
  const TT_HoriHeader* hhea = SfntTable<TT_HoriHeader>(*FFace, FT_SFNT_HHEA);
  double upem = FFace->UnitsPerEm() ? double(FFace->UnitsPerEm()) : 1000.0;
  // Ascent and descent in font units the way the screen measures them.
  double asc = face->ascender, desc = -double(face->descender);
  // The Windows ascent and descent replace the face's general ones unless both are 0. The descent
  // is kept as a positive number throughout.
  if (os2 && (os2->usWinAscent || os2->usWinDescent)) {
    asc = os2->usWinAscent;
    desc = os2->usWinDescent;
  }
  // Two fallbacks, first the bounding box and then 80 % and 20 % of the em, make sure the sum is
  // positive: a cell height is divided by it below.
  if (asc + desc <= 0) {
    asc = face->bbox.yMax;
    desc = -double(face->bbox.yMin);
  }
  if (asc + desc <= 0) {
    asc = upem * 0.8;
    desc = upem * 0.2;
  }
  // A negative height is the em itself. A positive one is the cell and is scaled back: a cell of
  // 20 pixels with 2048 units per em and ascent plus descent of 2560 gives an em of 16 pixels.
  if (FDesc.Height < 0)
    FPixelSize = -double(FDesc.Height);
  else if (FDesc.Height > 0)
    FPixelSize = FDesc.Height * upem / (asc + desc);
  else
    FPixelSize = 16;
  // Keeps the size within what can be set; it must not reach 0, and a huge height must not
  // overflow FreeType's fixed-point values.
  FPixelSize = std::clamp(FPixelSize, 1.0 / 64, 16384.0);
  // The natural average character width, and the stretch a width of the description asks
  // for: FreeType scales advances and outlines across by it when the size is set. The
  // width is measured against the whole-pixel average the font reports (tmAveCharWidth),
  // so that a caller asking for that average times a scale gets exactly that scale.
  const double avgUnits = os2 && os2->xAvgCharWidth > 0 ? double(os2->xAvgCharWidth)
                                                        : face->max_advance_width / 2.0;
  FNaturalAveCharWidth = avgUnits * FPixelSize / upem;
  // A natural average of 6.6 pixels counts as 7, so an asked width of 14 gives a scale of exactly
  // 2. Widths of 0 or less and bitmap faces keep a scale of 1.
  FWidthScale = 1;
  if (FDesc.Width > 0 && FFace->IsScalable())
    FWidthScale = std::clamp(FDesc.Width / std::max(1.0, std::round(FNaturalAveCharWidth)),
                             1.0 / 64, 64.0);

  // Instances of different sizes share one FT_Face, so each gets its own FT_Size. A new size is
  // not active by itself, hence the activation before anything is set on it.
  if (FT_New_Size(face, &FSize) != 0)
    throw EFontError("Cannot make a size of font \"" + FFace->FamilyName() + "\"");
  FT_Activate_Size(FSize);
  if (FFace->IsScalable()) {
    // At 72 dots per inch a point is a pixel, so the pixel size can be passed directly in 1/64
    // units: 16 pixels are 1024. Only the width argument carries the stretch.
    FT_Error err = FT_Set_Char_Size(
        face, static_cast<FT_F26Dot6>(std::lround(FPixelSize * FWidthScale * 64)),
        static_cast<FT_F26Dot6>(std::lround(FPixelSize * 64)), 72, 72);
    if (err)
      throw EFontError("Cannot size font \"" + FFace->FamilyName() + "\": " + FTErrorText(err));
  } else if (face->num_fixed_sizes > 0) {
    // A bitmap face: the strike nearest to the asked size.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
      if (std::fabs(face->available_sizes[i].y_ppem / 64.0 - FPixelSize) <
          std::fabs(face->available_sizes[best].y_ppem / 64.0 - FPixelSize))
        best = i;
    FT_Select_Size(face, best);
    // The strike's real size replaces the asked one, so that the metrics below describe what is
    // drawn.
    FPixelSize = face->available_sizes[best].y_ppem / 64.0;
  }

  double k = FPixelSize / upem;
  TTextMetric& tm = FTextMetric;
  if (FFace->IsScalable()) {
    // Ascent and descent are rounded separately. With 16 pixels, 2048 units per em and 1854 and
    // 434 units, they are 14.48 and 3.39, thus 14 and 3; the height is then 17 and the internal
    // leading 1.
    tm.tmAscent = static_cast<int32_t>(std::lround(asc * k));
    tm.tmDescent = static_cast<int32_t>(std::lround(desc * k));
  } else {
    // Bitmap metrics come in 1/64 pixels and are rounded up so that no row is cut off. FreeType
    // gives the descender as negative, so its sign is turned first.
    tm.tmAscent = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
    tm.tmDescent = static_cast<int32_t>((-face->size->metrics.descender + 63) >> 6);
  }
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max(0, tm.tmHeight - static_cast<int32_t>(std::lround(FPixelSize)));
  if (hhea) {
    // Only the part of the line gap that the cell has not already taken up counts. If ascent plus
    // descent exceed the hhea values by 50 units, a gap of 67 leaves 17; a negative rest becomes
    // 0.
    double gap = double(hhea->Line_Gap) -
                 ((asc + desc) - (double(hhea->Ascender) - double(hhea->Descender)));
    tm.tmExternalLeading = std::max(0, static_cast<int32_t>(std::lround(gap * k)));
  }
  // Repeats the rounding used for the scale, so a requested width of 14 is reported as 14. Without
  // a requested width the next statement replaces this with the plain rounded average.
  tm.tmAveCharWidth = static_cast<int32_t>(
      std::lround(std::max(1.0, std::round(FNaturalAveCharWidth)) * FWidthScale));
  if (FDesc.Width <= 0) tm.tmAveCharWidth = static_cast<int32_t>(std::lround(FNaturalAveCharWidth));
  tm.tmMaxCharWidth = static_cast<int32_t>(std::lround(face->max_advance_width * k * FWidthScale));
  // An imitated bold reports 700 whatever the face says; otherwise the weight comes from the OS/2
  // table, or from the style flag when there is none.
  tm.tmWeight = FSyntheticBold ? int32_t(FW_BOLD)
                               : (os2 ? int32_t(os2->usWeightClass)
                                      : (FFace->IsBold() ? int32_t(FW_BOLD) : int32_t(FW_NORMAL)));
  tm.tmItalic = (FDesc.Italic || FFace->IsItalic()) ? 1 : 0;
  tm.tmUnderlined = FDesc.Underline ? 1 : 0;
  tm.tmStruckOut = FDesc.StrikeOut ? 1 : 0;
  tm.tmFirstChar = os2 ? os2->usFirstCharIndex : 0x20;
  tm.tmLastChar = os2 ? os2->usLastCharIndex : 0xFFFF;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  uint8_t pf = FamilyBits(os2, FFace->IsFixedPitch());
  if (!FFace->IsFixedPitch()) pf |= TMPF_FIXED_PITCH;  // set means variable pitch
  if (FFace->IsScalable()) pf |= TMPF_VECTOR;
  if (FFace->IsSfnt()) pf |= TMPF_TRUETYPE;
  tm.tmPitchAndFamily = pf;
  // Reports the character set actually served. A request for the symbol set met by an ordinary
  // face is answered as ANSI, as is a request for the default set.
  if (FFace->IsSymbolFont())
    tm.tmCharSet = SYMBOL_CHARSET;
  else if (FDesc.CharSet != DEFAULT_CHARSET && FDesc.CharSet != SYMBOL_CHARSET)
    tm.tmCharSet = FDesc.CharSet;
  else
    tm.tmCharSet = ANSI_CHARSET;
}

TFontInstance::TSizedLock::TSizedLock(const TFontInstance& Instance)
    : FLock(Instance.FFace->Mutex()), FFace(Instance.FFace->Handle()) {
  // The active size belongs to the face, and another instance may have changed it since the last
  // call. It is therefore set again after the lock is taken, and stays valid while the lock lives.
  FT_Activate_Size(Instance.FSize);
}

// Fills M for scalable faces and returns false for bitmap ones, leaving M as it was. The values
// are gathered in a local object first, so M changes only on success.
bool TFontInstance::GetOutlineTextMetric(TOutlineTextMetric& M) const {
  if (!FFace->IsScalable()) return false;
  TOutlineTextMetric m;
  m.otmTextMetrics = FTextMetric;
  FT_Face face = FFace->Handle();
  std::lock_guard<std::mutex> g(FFace->Mutex());
  const TT_OS2* os2 = Os2Table(*FFace);
  const TT_HoriHeader* hhea = SfntTable<TT_HoriHeader>(*FFace, FT_SFNT_HHEA);
  const TT_Postscript* post = SfntTable<TT_Postscript>(*FFace, FT_SFNT_POST);
  double upem = FFace->UnitsPerEm();
  double k = FPixelSize / upem;
  // Converts font units to whole pixels at this size; at 16 pixels and 2048 units per em, 1409
  // units give 11.
  auto px = [&](double v) { return static_cast<int32_t>(std::lround(v * k)); };
  m.otmEMSquare = FFace->UnitsPerEm();
  if (os2) {
    const uint8_t* p = os2->panose;
    m.otmPanoseNumber = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]};
    m.otmfsSelection = os2->fsSelection;
    m.otmfsType = os2->fsType;
    m.otmAscent = px(os2->sTypoAscender);
    m.otmDescent = px(os2->sTypoDescender);
    m.otmLineGap = static_cast<uint32_t>(std::max(0, px(os2->sTypoLineGap)));
    // The cap height and x-height exist from version 2 of the OS/2 table on; older tables give 0.
    m.otmsCapEmHeight =
        static_cast<uint32_t>(std::max(0, px(os2->version >= 2 ? os2->sCapHeight : 0)));
    m.otmsXHeight = static_cast<uint32_t>(std::max(0, px(os2->version >= 2 ? os2->sxHeight : 0)));
    m.otmptSubscriptSize = {px(os2->ySubscriptXSize), px(os2->ySubscriptYSize)};
    m.otmptSubscriptOffset = {px(os2->ySubscriptXOffset), px(os2->ySubscriptYOffset)};
    m.otmptSuperscriptSize = {px(os2->ySuperscriptXSize), px(os2->ySuperscriptYSize)};
    m.otmptSuperscriptOffset = {px(os2->ySuperscriptXOffset), px(os2->ySuperscriptYOffset)};
    m.otmsStrikeoutSize = static_cast<uint32_t>(std::max(0, px(os2->yStrikeoutSize)));
    m.otmsStrikeoutPosition = px(os2->yStrikeoutPosition);
  } else {
    // Without an OS/2 table the values are estimated: the strike-out line sits at 30 % of the
    // ascender and is at least one pixel thick, and the script sizes and offsets are fixed shares
    // of the em.
    m.otmAscent = px(face->ascender);
    m.otmDescent = px(face->descender);
    m.otmsStrikeoutSize = static_cast<uint32_t>(std::max(1, px(face->underline_thickness)));
    m.otmsStrikeoutPosition = px(face->ascender * 0.3);
    m.otmptSubscriptSize = {px(upem * 0.65), px(upem * 0.6)};
    m.otmptSubscriptOffset = {0, px(upem * 0.075)};
    m.otmptSuperscriptSize = m.otmptSubscriptSize;
    m.otmptSuperscriptOffset = {0, px(upem * 0.35)};
  }
  if (hhea) {
    m.otmMacAscent = px(hhea->Ascender);
    m.otmMacDescent = px(hhea->Descender);
    m.otmMacLineGap = static_cast<uint32_t>(std::max(0, px(hhea->Line_Gap)));
    m.otmsCharSlopeRise = hhea->caret_Slope_Rise;
    m.otmsCharSlopeRun = hhea->caret_Slope_Run;
  }
  // The post table stores degrees in 16.16 fixed point, so -12 degrees is -786432 and becomes -120
  // tenths.
  if (post) m.otmItalicAngle = static_cast<int32_t>(std::lround(post->italicAngle / 65536.0 * 10));
  m.otmrcFontBox = {px(face->bbox.xMin), px(face->bbox.yMax), px(face->bbox.xMax),
                    px(face->bbox.yMin)};
  if (post) {
    m.otmsUnderscoreSize = std::max(1, px(post->underlineThickness));
    m.otmsUnderscorePosition = px(post->underlinePosition);
  } else {
    m.otmsUnderscoreSize = std::max(1, px(face->underline_thickness));
    m.otmsUnderscorePosition = px(face->underline_position);
  }
  m.otmpFamilyName = FFace->FamilyName();
  m.otmpStyleName = FFace->StyleName();
  // "Regular" is left out of the full name, giving "Liberation Sans" but "Liberation Sans Bold".
  bool regular = m.otmpStyleName.empty() || SameName(m.otmpStyleName, "Regular");
  m.otmpFaceName = regular ? m.otmpFamilyName : m.otmpFamilyName + " " + m.otmpStyleName;
  m.otmpFullName = m.otmpFaceName;
  M = std::move(m);
  return true;
}

// The advance in 1/64 pixel, for callers that place glyphs more finely than whole pixels. It is
// asked of FreeType on each call and does not go through the width caches.
int32_t TFontInstance::GlyphAdvance64(uint32_t Glyph) const {
  TSizedLock lock(*this);
  FT_Fixed adv = 0;
  if (FT_Get_Advance(lock.Face(), Glyph, FT_LOAD_NO_HINTING, &adv) != 0) return 0;
  // Adds half of the final unit before dropping 10 bits: 7.5 pixels are 491520 in 16.16 and become
  // 480.
  return static_cast<int32_t>((adv + 512) >> 10);  // 16.16 to 26.6
}

int32_t TFontInstance::CachedAdvance(uint32_t Glyph) const {
  // Called with FCacheMutex held.
  auto it = FAdvanceCache.find(Glyph);
  if (it != FAdvanceCache.end()) return it->second;
  int32_t w = 0;
  {
    // The face is locked while the cache mutex is held. Code that already holds the face's lock
    // must therefore not ask for a cached width, or two threads could block each other.
    TSizedLock lock(*this);
    FT_Fixed adv = 0;
    if (FT_Get_Advance(lock.Face(), Glyph, FT_LOAD_NO_HINTING, &adv) == 0)
      w = static_cast<int32_t>((adv + 0x8000) >> 16);
  }
  // A failed query is stored as 0 too, so a bad glyph is not asked for again.
  FAdvanceCache.emplace(Glyph, w);
  return w;
}

char32_t TFontInstance::MapChar(char32_t Ch) const {
  if (!FCharMap) return Ch;
  char32_t code = Ch;
  if (code >= 0xF020 && code <= 0xF0FF) code -= 0xF000;
  if (code < 0x20 || code > 0xFF) {
    // A symbol given at its Unicode place (a bullet a reader translated, so that any face
    // can show it): a stand-in keeping its symbols at the Latin-1 codes has it at the
    // symbol font's code, and draws it itself, with the metrics the text was measured in.
    if (FCharMapLowByte && Ch > 0xFF && Ch <= 0xFFFF && !FFace->HasChar(Ch))
      for (char32_t i = 0; i < 224; ++i)
        if (FCharMap[i] == Ch) return 0x20 + i;
    return Ch;
  }
  if (FCharMapLowByte) return code;
  char16_t mapped = FCharMap[code - 0x20];
  // A code with no entry falls back to the character as given, with its private-use prefix still
  // on.
  return mapped ? mapped : Ch;
}

int32_t TFontInstance::CachedCharWidth(char32_t Ch) const {
  // Callers hold FCacheMutex. Characters below 256 use a flat array, which spares the map lookup
  // for most Western text; the others use FCharWidths.
  if (Ch < 256 && FLatinWidths[Ch] >= 0) return FLatinWidths[Ch];
  if (Ch >= 256) {
    auto it = FCharWidths.find(Ch);
    if (it != FCharWidths.end()) return it->second;
  }
  // GlyphIndex and CachedAdvance each lock the face for themselves, one after the other, so the
  // face must not be locked around this line.
  int32_t w = CachedAdvance(FFace->GlyphIndex(MapChar(Ch)));
  if (Ch < 256)
    FLatinWidths[Ch] = w;
  else if (FCharWidths.size() < 65536)  // bounded: a text of every character stays cheap
    FCharWidths.emplace(Ch, w);
  return w;
}

int32_t TFontInstance::GlyphWidth(uint32_t Glyph) const {
  // The public calls take the cache mutex and the Cached functions expect it held. The mutex is
  // not recursive, so the Cached functions must not call back into these.
  std::lock_guard<std::mutex> g(FCacheMutex);
  return CachedAdvance(Glyph);
}

int32_t TFontInstance::CharWidth(char32_t Ch) const {
  std::lock_guard<std::mutex> g(FCacheMutex);
  return CachedCharWidth(Ch);
}

TABCWidth TFontInstance::GlyphABCWidth(uint32_t Glyph) const {
  TABCWidth r;
  // Fetched before the face is locked: GlyphWidth takes the cache mutex and then the face's lock
  // itself, and would block if this thread already held the latter.
  int32_t adv = GlyphWidth(Glyph);
  TSizedLock lock(*this);
  if (FT_Load_Glyph(lock.Face(), Glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
    // A glyph that cannot be loaded is treated as solid ink across its advance, so that the three
    // parts still add up to the width.
    r.abcB = static_cast<uint32_t>(std::max(0, adv));
    return r;
  }
  const FT_Glyph_Metrics& gm = lock.Face()->glyph->metrics;
  r.abcA = static_cast<int32_t>(std::lround(gm.horiBearingX / 64.0));
  r.abcB = static_cast<uint32_t>(std::max<long>(0, std::lround(gm.width / 64.0)));
  // Derived and not measured, so rounding cannot break the sum: an advance of 8 with A = 1 and B =
  // 6 leaves 1. It is negative when ink reaches past the advance.
  r.abcC = adv - r.abcA - static_cast<int32_t>(r.abcB);
  return r;
}

TTextSize TFontInstance::TextExtent(std::u16string_view Text) const {
  // A limit of -1 switches the fitting off.
  return TextExtentEx(Text, -1, nullptr, nullptr);
}

// Adds up whole-pixel character widths, without kerning. Fit receives the number of UTF-16 units
// that fit in MaxExtent, and PartialExtents the running width after each unit. Widths 8 and 9 with
// a limit of 10 give a fit of 1, extents 8 and 17, and a total of 17.
TTextSize TFontInstance::TextExtentEx(std::u16string_view Text, int32_t MaxExtent, int32_t* Fit,
                                      std::vector<int32_t>* PartialExtents) const {
  TTextSize sz;
  sz.cy = FTextMetric.tmHeight;
  if (PartialExtents) PartialExtents->assign(Text.size(), 0);
  // Summed in 64 bits and capped at INT32_MAX on output, so a very long text cannot wrap to a
  // negative width.
  int64_t x = 0;
  int32_t fit = 0;
  // Once a character goes past the limit this stays false, so the fit is one unbroken run from the
  // start. The loop still goes on, since the total covers the whole text. A negative limit leaves
  // the fit at 0.
  bool fitting = MaxExtent >= 0;
  std::lock_guard<std::mutex> g(FCacheMutex);
  for (size_t i = 0; i < Text.size();) {
    size_t n = 1;
    char32_t c = NextCodePoint(Text, i, n);
    x += CachedCharWidth(c);
    int32_t xi = static_cast<int32_t>(std::min<int64_t>(x, INT32_MAX));
    if (PartialExtents)
      for (size_t k = 0; k < n; ++k) (*PartialExtents)[i + k] = xi;
    if (fitting) {
      if (x <= MaxExtent)
        fit = static_cast<int32_t>(i + n);
      else
        fitting = false;
    }
    i += n;
  }
  sz.cx = static_cast<int32_t>(std::min<int64_t>(x, INT32_MAX));
  if (Fit) *Fit = fit;
  return sz;
}

int32_t TFontInstance::GlyphKerning64(uint32_t Left, uint32_t Right) const {
  // FreeType scales kerning to the active size, so the lock that activates this instance's size is
  // needed here as well.
  TSizedLock lock(*this);
  if (!FT_HAS_KERNING(lock.Face())) return 0;
  FT_Vector v{0, 0};
  // Unfitted values are not rounded to whole pixels; the result is in 1/64 pixel.
  if (FT_Get_Kerning(lock.Face(), Left, Right, FT_KERNING_UNFITTED, &v) != 0) return 0;
  return static_cast<int32_t>(v.x);
}

// Reads the face's kern table directly and returns its pairs as characters with whole-pixel
// amounts. It needs the glyph-to-character map because the table stores glyph numbers. A missing
// or unsupported table gives an empty list.
std::vector<TKerningPair> TFontInstance::KerningPairs() const {
  std::vector<TKerningPair> out;
  std::vector<uint8_t> kern = FFace->FontData(Tag('k', 'e', 'r', 'n'));
  if (kern.size() < 4) return out;
  // Characters of each glyph (the first character that maps to it, BMP only).
  std::unordered_map<uint32_t, char16_t> charOf;
  {
    // Characters come in rising order and emplace keeps the first, so a glyph with several
    // characters is reported under the lowest one. For symbol fonts 0xF041 is stored as 0x41, the
    // code callers use.
    std::lock_guard<std::mutex> g(FFace->Mutex());
    FT_UInt gi = 0;
    FT_ULong c = FT_Get_First_Char(FFace->Handle(), &gi);
    while (gi != 0) {
      if (c <= 0xFFFF)
        charOf.emplace(gi, static_cast<char16_t>(FFace->IsSymbolFont() && c >= 0xF000 && c <= 0xF0FF
                                                     ? c - 0xF000
                                                     : c));
      FT_ULong next = FT_Get_Next_Char(FFace->Handle(), c, &gi);
      if (next <= c) break;  // a damaged charmap must not send us round in circles
      c = next;
    }
  }
  double k = FPixelSize / FFace->UnitsPerEm();
  const uint8_t* d = kern.data();
  size_t size = kern.size();
  // Version 0 (Microsoft) table: version, nTables, then subtables with a 6-byte header.
  if (ReadU16(d) != 0) return out;
  uint16_t nTables = ReadU16(d + 2);
  size_t at = 4;
  for (uint16_t t = 0; t < nTables && at + 6 <= size; ++t) {
    uint16_t length = ReadU16(d + at + 2);
    uint16_t coverage = ReadU16(d + at + 4);
    // A length too small for the header is taken as reaching to the end of the table; the subtable
    // is still read, and the walk stops after it.
    size_t end = length >= 6 ? std::min(size, at + length) : size;
    // Horizontal, kerning values (not minimum), not cross-stream, format 0.
    if ((coverage & 0x0007) == 0x0001 && (coverage >> 8) == 0 && at + 14 <= end) {
      uint16_t nPairs = ReadU16(d + at + 6);
      size_t p = at + 14;
      // Each pair takes 6 bytes: left glyph, right glyph, value. The count is not relied on alone,
      // so a table cut short yields just the pairs that are complete.
      for (uint16_t i = 0; i < nPairs && p + 6 <= end; ++i, p += 6) {
        uint16_t left = ReadU16(d + p), right = ReadU16(d + p + 2);
        // The value is signed: 0xFFB8 is -72 units, which at 16 pixels and 2048 units per em is
        // -0.56 and rounds to -1.
        int16_t value = static_cast<int16_t>(ReadU16(d + p + 4));
        auto l = charOf.find(left), r = charOf.find(right);
        // Pairs with a glyph that has no character in the basic plane, such as a ligature, cannot
        // be expressed in TKerningPair and are passed over.
        if (l == charOf.end() || r == charOf.end()) continue;
        int32_t amount = static_cast<int32_t>(std::lround(value * k * FWidthScale));
        if (amount != 0) out.push_back({l->second, r->second, amount});
      }
    }
    if (length < 6) break;  // a length that cannot be right ends the walk
    at += length;
  }
  return out;
}

namespace {

// Carried through FreeType's untyped user pointer to the four callbacks below, which append to the
// list in drawing order.
struct TDecomposeState {
  std::vector<TOutlineCommand>* Out;
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<TDecomposeState*>(user);
  // The first number is the kind of command: 1 move, 2 line, 3 quadratic curve, 4 cubic curve.
  // Coordinates go from 1/64 pixel to pixels, and y changes sign because FreeType counts upwards
  // and the commands count downwards. The callbacks return 0 to let the decomposition continue.
  s->Out->push_back({1, to->x / 64.0, -to->y / 64.0, 0, 0, 0, 0});
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<TDecomposeState*>(user);
  s->Out->push_back({2, to->x / 64.0, -to->y / 64.0, 0, 0, 0, 0});
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<TDecomposeState*>(user);
  // One control point first, then the end point; the last two numbers are unused.
  s->Out->push_back({3, c->x / 64.0, -c->y / 64.0, to->x / 64.0, -to->y / 64.0, 0, 0});
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<TDecomposeState*>(user);
  s->Out->push_back(
      {4, c1->x / 64.0, -c1->y / 64.0, c2->x / 64.0, -c2->y / 64.0, to->x / 64.0, -to->y / 64.0});
  return 0;
}

}  // namespace

// Loads one glyph at this size, applies the imitated styles and writes it as drawing commands.
// Outline is reset first, so a failure leaves no commands in it. A blank glyph such as a space
// succeeds with an empty list and its advance.
bool TFontInstance::GlyphOutline(uint32_t Glyph, TGlyphOutline& Outline, bool Hinted) const {
  Outline = TGlyphOutline();
  TSizedLock lock(*this);
  FT_Face face = lock.Face();
  if (Glyph >= static_cast<uint32_t>(face->num_glyphs)) return false;
  if (FT_Load_Glyph(face, Glyph,
                    (Hinted ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING) | FT_LOAD_NO_BITMAP) != 0)
    return false;
  FT_GlyphSlot slot = face->glyph;
  // A glyph without an outline cannot be turned into commands.
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  // Thickens by 1/24 of the em, one pixel at 24 pixels, and by at least 1/64 pixel. This works on
  // the copy in the glyph slot, so the next load starts from the plain shape.
  if (FSyntheticBold)
    FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(1, std::lround(FPixelSize * 64 / 24)));
  if (FSyntheticItalic) {
    // The second value is the sideways shift per unit of height in 16.16, about 0.2126: a point 10
    // pixels above the base line moves 2.1 pixels to the right, and the base line stays put.
    FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
    FT_Outline_Transform(&slot->outline, &shear);
  }
  FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  TDecomposeState st{&Outline.Commands};
  if (FT_Outline_Decompose(&slot->outline, &funcs, &st) != 0) {
    // The callbacks may have added commands before the failure, so the partial shape is removed.
    Outline.Commands.clear();
    return false;
  }
  // The linear advances are in 16.16 pixels and are not changed by the thickening or the shear
  // above.
  Outline.AdvanceX = slot->linearHoriAdvance / 65536.0;
  Outline.AdvanceY = slot->linearVertAdvance / 65536.0;
  Outline.EvenOdd = (slot->outline.flags & FT_OUTLINE_EVEN_ODD_FILL) != 0;
  return true;
}

// =================================================================================
// Coverage questions

std::vector<uint8_t> GetFontCharsets(const std::string& Name) {
  std::vector<uint8_t> out;
  if (!IsFontInstalled(Name)) return out;
  TFontDesc d;
  d.Name = Name;
  TFontResolution r = ResolveFont(d);
  TFontFacePtr face = TFontFace::Cached(r.FileName, r.FaceIndex);
  // The letter probes mean nothing for a face with just a symbol charmap, so that set is its whole
  // answer.
  if (face->IsSymbolFont()) {
    out.push_back(SYMBOL_CHARSET);
    return out;
  }
  // A character set counts when the face has the letters that set is made for.
  struct TProbe {
    // All three characters must be present. They are chosen to tell neighbouring sets apart:
    // simplified and traditional Chinese share U+4E2D and differ in the other two.
    uint8_t CharSet;
    char32_t Chars[3];
  };
  static const TProbe probes[] = {
      {ANSI_CHARSET, {U'A', 0xE9, 0xFC}},
      {EASTEUROPE_CHARSET, {0x0159, 0x0142, 0x0151}},
      {RUSSIAN_CHARSET, {0x0436, 0x0416, 0x044F}},
      {GREEK_CHARSET, {0x03B1, 0x03A9, 0x03C9}},
      {TURKISH_CHARSET, {0x011F, 0x0131, 0x015F}},
      {HEBREW_CHARSET, {0x05D0, 0x05E9, 0x05EA}},
      {ARABIC_CHARSET, {0x0627, 0x0644, 0x0645}},
      {BALTIC_CHARSET, {0x0173, 0x0117, 0x012F}},
      {VIETNAMESE_CHARSET, {0x01B0, 0x01A1, 0x20AB}},
      {THAI_CHARSET, {0x0E01, 0x0E2D, 0x0E32}},
      {SHIFTJIS_CHARSET, {0x3042, 0x30A2, 0x65E5}},
      {HANGUL_CHARSET, {0xAC00, 0xD55C, 0x3131}},
      {GB2312_CHARSET, {0x4E2D, 0x56FD, 0x8BED}},
      {CHINESEBIG5_CHARSET, {0x4E2D, 0x570B, 0x8A9E}},
  };
  for (const auto& p : probes) {
    bool all = true;
    for (char32_t c : p.Chars)
      if (!face->HasChar(c)) {
        all = false;
        break;
      }
    if (all) out.push_back(p.CharSet);
  }
  // Judged by a shade block and a capital C with cedilla, in place of three letters.
  if (face->HasChar(0x2592) && face->HasChar(0x00C7)) out.push_back(OEM_CHARSET);
  return out;
}

bool IsTrueTypeFamily(const std::string& Name) {
  if (!IsFontInstalled(Name)) return false;
  // The name and the installed check are settled before fontconfig's mutex is taken, since both
  // can lock the caches.
  std::string family = SubstituteFontName(Name);
  EnsureFontconfig();
  std::lock_guard<std::mutex> fl(FcMutex());
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_FONTFORMAT, nullptr);
  FcFontSet* fs = FcFontList(nullptr, pat, os);
  bool found = false;
  if (fs) {
    // One usable file is enough. OpenType faces with CFF outlines count as well, because
    // PatternIsUsable accepts both formats.
    for (int i = 0; i < fs->nfont && !found; ++i) found = PatternIsUsable(fs->fonts[i]);
    FcFontSetDestroy(fs);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return found;
}

bool HasBasicLatin(const TFontDesc& Desc) {
  TFontResolution r = ResolveFont(Desc);
  TFontFacePtr face = TFontFace::Cached(r.FileName, r.FaceIndex);
  for (char32_t c : {U'A', U'Z', U'a', U'z', U'0', U'9'})
    if (!face->HasChar(c)) return false;
  return true;
}

}  // namespace vellumo
