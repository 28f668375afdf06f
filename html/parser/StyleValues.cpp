// Value conversions of the style engine: lengths, font sizes, colours, faces, box arrays.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "html/parser/StyleEngine.h"
#include "html/support/HtmlSupport.h"
#include "platform/fonts/Fonts.h"

namespace vellumo::html {
namespace {

// Ties the absolute units to pixels: with 72 points to the inch, 12pt is 12 * 96 / 72 = 16 pixels.
constexpr int PixelsPerInch = 96;

// Splits a value into its number and unit; false when there is no number.
bool SplitValue(const std::string& Text, double& V, std::string& Unit) {
  std::string S = TrimAscii(Text);
  size_t I = 0;
  bool Neg = false;
  // The sign is kept apart and applied at the end, because the digits build up a positive number:
  // "-1.5em" gives -1.5 and "em".
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) Neg = S[I++] == '-';
  double Num = 0;
  bool Digits = false;
  while (I < S.size() && S[I] >= '0' && S[I] <= '9') {
    Num = Num * 10 + (S[I++] - '0');
    Digits = true;
    // Holds the number at a fixed ceiling, however many digits follow, so that later conversions
    // to int stay in range.
    if (Num > 1e9) Num = 1e9;
  }
  if (I < S.size() && S[I] == '.') {
    ++I;
    double F = 0.1;
    while (I < S.size() && S[I] >= '0' && S[I] <= '9') {
      Num += (S[I++] - '0') * F;
      F /= 10;
      Digits = true;
    }
  }
  // Text such as "auto", "-" or "." has no digit. V and Unit are then left untouched, so callers
  // must test the result first.
  if (!Digits) return false;
  V = Neg ? -Num : Num;
  // Whatever follows the number is returned unchecked, in its original case; the callers decide
  // which units they know.
  Unit = TrimAscii(S.substr(I));
  return true;
}

int32_t Round(double V) {
  // Both limits lie inside the 32-bit range, so the cast after rounding cannot overflow.
  V = std::clamp(V, -2.0e9, 2.0e9);
  return int32_t(std::lround(V));
}

struct TNamedColor {
  const char* Name;
  uint8_t R, G, B;
};
// The names are in lower case because ParseColor lowers its text before the lookup.
constexpr TNamedColor NamedColors[] = {
    {"black", 0, 0, 0}, {"maroon", 128, 0, 0}, {"green", 0, 128, 0}, {"olive", 128, 128, 0},
    {"navy", 0, 0, 128}, {"purple", 128, 0, 128}, {"teal", 0, 128, 128}, {"gray", 128, 128, 128},
    {"silver", 192, 192, 192}, {"red", 255, 0, 0}, {"lime", 0, 255, 0}, {"yellow", 255, 255, 0},
    {"blue", 0, 0, 255}, {"fuchsia", 255, 0, 255}, {"aqua", 0, 255, 255}, {"white", 255, 255, 255},
    {"aliceblue", 240, 248, 255}, {"antiquewhite", 250, 235, 215}, {"aquamarine", 127, 255, 212},
    {"azure", 240, 255, 255}, {"beige", 245, 245, 220}, {"bisque", 255, 228, 196},
    {"blanchedalmond", 255, 235, 205}, {"blueviolet", 138, 43, 226}, {"brown", 165, 42, 42},
    {"burlywood", 222, 184, 135}, {"cadetblue", 95, 158, 160}, {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30}, {"coral", 255, 127, 80}, {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220}, {"crimson", 220, 20, 60}, {"cyan", 0, 255, 255},
    {"darkblue", 0, 0, 139}, {"darkcyan", 0, 139, 139}, {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169}, {"darkgreen", 0, 100, 0}, {"darkkhaki", 189, 183, 107},
    {"darkmagenta", 139, 0, 139}, {"darkolivegreen", 85, 107, 47}, {"darkorange", 255, 140, 0},
    {"darkorchid", 153, 50, 204}, {"darkred", 139, 0, 0}, {"darksalmon", 233, 150, 122},
    {"darkseagreen", 143, 188, 143}, {"darkslateblue", 72, 61, 139}, {"darkslategray", 47, 79, 79},
    {"darkturquoise", 0, 206, 209}, {"darkviolet", 148, 0, 211}, {"deeppink", 255, 20, 147},
    {"deepskyblue", 0, 191, 255}, {"dimgray", 105, 105, 105}, {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34}, {"floralwhite", 255, 250, 240}, {"forestgreen", 34, 139, 34},
    {"gainsboro", 220, 220, 220}, {"ghostwhite", 248, 248, 255}, {"gold", 255, 215, 0},
    {"goldenrod", 218, 165, 32}, {"greenyellow", 173, 255, 47}, {"honeydew", 240, 255, 240},
    {"hotpink", 255, 105, 180}, {"indianred", 205, 92, 92}, {"indigo", 75, 0, 130},
    {"ivory", 255, 255, 240}, {"khaki", 240, 230, 140}, {"lavender", 230, 230, 250},
    {"lavenderblush", 255, 240, 245}, {"lawngreen", 124, 252, 0}, {"lemonchiffon", 255, 250, 205},
    {"lightblue", 173, 216, 230}, {"lightcoral", 240, 128, 128}, {"lightcyan", 224, 255, 255},
    {"lightgoldenrodyellow", 250, 250, 210}, {"lightgreen", 144, 238, 144},
    {"lightgray", 211, 211, 211}, {"lightpink", 255, 182, 193}, {"lightsalmon", 255, 160, 122},
    {"lightseagreen", 32, 178, 170}, {"lightskyblue", 135, 206, 250},
    {"lightslategray", 119, 136, 153}, {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224}, {"limegreen", 50, 205, 50}, {"linen", 250, 240, 230},
    {"magenta", 255, 0, 255}, {"mediumaquamarine", 102, 205, 170}, {"mediumblue", 0, 0, 205},
    {"mediumorchid", 186, 85, 211}, {"mediumpurple", 147, 112, 219},
    {"mediumseagreen", 60, 179, 113}, {"mediumslateblue", 123, 104, 238},
    {"mediumspringgreen", 0, 250, 154}, {"mediumturquoise", 72, 209, 204},
    {"mediumvioletred", 199, 21, 133}, {"midnightblue", 25, 25, 112}, {"mintcream", 245, 255, 250},
    {"mistyrose", 255, 228, 225}, {"moccasin", 255, 228, 181}, {"navajowhite", 255, 222, 173},
    {"oldlace", 253, 245, 230}, {"olivedrab", 107, 142, 35}, {"orange", 255, 165, 0},
    {"orangered", 255, 69, 0}, {"orchid", 218, 112, 214}, {"palegoldenrod", 238, 232, 170},
    {"palegreen", 152, 251, 152}, {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147}, {"papayawhip", 255, 239, 213}, {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63}, {"pink", 255, 192, 203}, {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230}, {"rosybrown", 188, 143, 143}, {"royalblue", 65, 105, 225},
    {"saddlebrown", 139, 69, 19}, {"salmon", 250, 128, 114}, {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87}, {"seashell", 255, 245, 238}, {"sienna", 160, 82, 45},
    {"skyblue", 135, 206, 235}, {"slateblue", 106, 90, 205}, {"slategray", 112, 128, 144},
    {"snow", 255, 250, 250}, {"springgreen", 0, 255, 127}, {"steelblue", 70, 130, 180},
    {"tan", 210, 180, 140}, {"thistle", 216, 191, 216}, {"tomato", 255, 99, 71},
    {"turquoise", 64, 224, 208}, {"violet", 238, 130, 238}, {"wheat", 245, 222, 179},
    {"whitesmoke", 245, 245, 245}, {"yellowgreen", 154, 205, 50}, {"grey", 128, 128, 128},
    {"darkgrey", 169, 169, 169}, {"darkslategrey", 47, 79, 79}, {"dimgrey", 105, 105, 105},
    {"lightgrey", 211, 211, 211}, {"lightslategrey", 119, 136, 153}, {"slategrey", 112, 128, 144},
};
// System colour names and the platform's system colour numbers.
struct TSysColor {
  const char* Name;
  // Joined with clSystemColor in ColorNames, so the entry stands for a system colour and not for
  // fixed red, green and blue parts.
  int N;
};
constexpr TSysColor SystemColors[] = {
    {"background", 1}, {"activecaption", 2}, {"inactivecaption", 3}, {"menu", 4}, {"window", 5},
    {"windowframe", 6}, {"menutext", 7}, {"windowtext", 8}, {"captiontext", 9},
    {"activeborder", 10}, {"inactiveborder", 11}, {"appworkspace", 12}, {"highlight", 13},
    {"highlighttext", 14}, {"buttonface", 15}, {"buttonshadow", 16}, {"graytext", 17},
    {"buttontext", 18}, {"inactivecaptiontext", 19}, {"buttonhighlight", 20},
    {"threeddarkshadow", 21}, {"threedlightshadow", 22}, {"infotext", 23}, {"infobackground", 24},
    {"scrollbar", 0}, {"threedface", 15}, {"threedhighlight", 20}, {"threedshadow", 16},
};

// The map is built on the first call, which C++ guards against concurrent callers, and is not
// changed afterwards, so it can be read without a lock.
const std::map<std::string, TColor>& ColorNames() {
  static const auto Map = [] {
    std::map<std::string, TColor> M;
    M["transparent"] = NoColor;
    // Red sits in the lowest byte and blue in the third: orange (255, 165, 0) becomes 0x00A5FF.
    for (const TNamedColor& C : NamedColors) M[C.Name] = TColor(C.R | (C.G << 8) | (C.B << 16));
    for (const TSysColor& C : SystemColors) M[C.Name] = TColor(clSystemColor | C.N);
    return M;
  }();
  return Map;
}

}  // namespace

int32_t ConvertLength(const std::string& Text, bool Relative, int32_t Base, int32_t Default, int32_t ExSize,
                      int32_t EmSize) {
  // Converts to whole pixels. Text without a number, "auto" for instance, and unknown units both
  // give Default, so a caller can choose a Default that it recognises afterwards.
  double V;
  std::string Unit;
  if (!SplitValue(Text, V, Unit)) return Default;
  Unit = LowerAscii(Unit);
  const double P = PixelsPerInch;
  // A bare number means pixels unless Relative is set, when it is a factor: 1.5 with a Base of 20
  // gives 30.
  if (Unit.empty()) return Round(Relative ? Base * V : V);
  if (Unit == "in") return Round(P * V);
  if (Unit == "cm") return Round(P * V / 2.54);
  if (Unit == "mm") return Round(P * V / 25.4);
  if (Unit == "pt") return Round(V * P / 72);
  if (Unit == "px") return Round(V);
  if (Unit == "pc") return Round(V * P / 6);
  if (Unit == "em") return Round(EmSize * V);
  if (Unit == "ex") return Round(ExSize * V);
  // A percentage refers to Base, so the caller has to pass the width or height that fits the
  // property.
  if (Unit == "%") return Round(Base * V / 100);
  return Default;
}

double ConvertFontSize(const std::string& TextIn, double S, double D) {
  // Works in points, unlike ConvertLength. S is the size that relative values scale, D the one the
  // named steps are built on: with D = 10, "small" is 10, "medium" 12 and "xx-large" 30.
  std::string Text = LowerAscii(TrimAscii(TextIn));
  if (Text == "smaller") return S * 0.75;
  if (Text == "larger") return S * 1.25;
  if (Text == "xx-small") return D / 1.5;
  if (Text == "x-small") return D / 1.2;
  if (Text == "small") return D;
  if (Text == "medium") return D * 1.2;
  if (Text == "large") return D * 1.5;
  if (Text == "x-large") return D * 2;
  if (Text == "xx-large") return D * 3;
  double V;
  std::string U;
  // Text that is neither a keyword nor starts with a number falls back to D.
  if (!SplitValue(Text, V, U)) return D;
  const double P = PixelsPerInch;
  double R;
  // Units are turned into points here: 16px gives 16 * 72 / 96 = 12. An "ex" counts as half an
  // "em".
  if (U == "in") R = V * 72;
  else if (U == "cm") R = V * 72 / 2.54;
  else if (U == "mm") R = V * 72 / 25.4;
  else if (U == "pt") R = V;
  else if (U == "px") R = V * 72 / P;
  else if (U == "pc") R = V * 12;
  else if (U == "em") R = S * V;
  else if (U == "ex") R = S * V / 2;
  else if (U == "%") R = S * V / 100;
  else if (U.empty()) R = V * 72 / P;
  else R = D;
  // A size outside any sensible range would only make absurd fonts.
  return std::clamp(R, 1.0, 1000.0);
}

bool ParseColor(const std::string& TextIn, bool NeedHash, TColor& Color) {
  // Tries the names, then rgb(...), then hex digits. Color is written just before a true return,
  // so it keeps its old value on failure.
  std::string S = LowerAscii(TrimAscii(TextIn));
  if (S.empty()) return false;
  if (S[0] != '#' && S.find("rgb(") == std::string::npos) {
    auto It = ColorNames().find(S);
    if (It != ColorNames().end()) {
      Color = It->second;
      return true;
    }
  }
  size_t Rgb = S.find("rgb");
  if (Rgb != std::string::npos) {
    std::string T = S.substr(Rgb + 3);
    size_t Open = T.find('('), Close = T.find(')');
    if (Open == std::string::npos || Close == std::string::npos || Close < Open) return false;
    std::string In = T.substr(Open + 1, Close - Open - 1);
    int Comp[3] = {0, 0, 0};
    for (int K = 0; K < 3; ++K) {
      // The third part takes the rest of the text. When a comma is missing, In becomes empty and
      // the remaining parts read as 0: "rgb(10)" gives 10, 0, 0.
      size_t Comma = K < 2 ? In.find(',') : std::string::npos;
      std::string Part = TrimAscii(In.substr(0, Comma));
      In = Comma == std::string::npos ? std::string() : In.substr(Comma + 1);
      double V;
      std::string U;
      // Percentages are scaled to 255, so 20% gives 51. A plain number must have no unit behind
      // it, or the part counts as 0.
      if (Part.find('%') != std::string::npos)
        Comp[K] = SplitValue(Part, V, U) ? Round(V * 2.55) : 0;
      else
        Comp[K] = SplitValue(Part, V, U) && U.empty() ? int(V) : 0;
      // Out-of-range parts are pulled to the nearest limit, which also keeps them from spilling
      // into the neighbouring bytes: "rgb(300,-5,0)" gives 255, 0, 0.
      Comp[K] = std::clamp(Comp[K], 0, 255);
    }
    Color = TColor(Comp[0] | (Comp[1] << 8) | (Comp[2] << 16));
    return true;
  }
  // Callers that split shorthands need the "#" to tell a colour from an ordinary word; without
  // NeedHash, "ff0000" is accepted too.
  if (S[0] != '#' && NeedHash) return false;
  size_t H = S.rfind('#');
  if (H != std::string::npos) S = TrimAscii(S.substr(H + 1));
  // Eight hex digits are the most that fit into the 32-bit V below.
  if (S.empty() || S.size() > 8) return false;
  // Short forms double each digit, so "f80" is read as "ff8800".
  if (S.size() <= 3) {
    std::string D;
    for (char C : S) D += std::string(2, C);
    S = D;
  }
  uint32_t V = 0;
  for (char C : S) {
    int X;
    if (C >= '0' && C <= '9') X = C - '0';
    else if (C >= 'a' && C <= 'f') X = C - 'a' + 10;
    else return false;
    V = V * 16 + uint32_t(X);
  }
  // The text has red first while the colour value has it in the lowest byte, so the parts change
  // places: "ff8800" becomes 0x0088FF. Digits above the lower six are masked away.
  uint32_t R = (V >> 16) & 0xFF, G = (V >> 8) & 0xFF, B = V & 0xFF;
  Color = TColor(R | (G << 8) | (B << 16));
  return true;
}

std::string FirstInstalledFont(const std::string& List) {
  // Lock guards Installed, which keeps each answer of IsFontInstalled for the life of the process.
  // A font added after its name was asked for is therefore not noticed.
  static std::mutex Lock;
  static std::map<std::string, bool> Installed;
  size_t I = 0;
  while (I <= List.size()) {
    size_t Comma = List.find(',', I);
    std::string Name = TrimAscii(List.substr(I, Comma == std::string::npos ? std::string::npos : Comma - I));
    I = Comma == std::string::npos ? List.size() + 1 : Comma + 1;
    std::string L = LowerAscii(Name);
    // Generic families are mapped to concrete fonts before the quotes are stripped, so a quoted
    // "serif" is looked up under that very name.
    if (L == "serif") Name = "Times New Roman";
    else if (L == "monospace") Name = "Courier New";
    else if (L == "sans-serif" || L == "helvetica") Name = "Arial";
    else if (L == "cursive") Name = "Lucida Handwriting";
    // Each end is tested on its own, because RemoveQuotes may have taken the outer quotes off a
    // whole list: "Arial", "Times" then arrives as Arial" and "Times.
    if (!Name.empty() && (Name.back() == '"' || Name.back() == '\'')) Name.pop_back();
    if (!Name.empty() && (Name.front() == '"' || Name.front() == '\'')) Name.erase(0, 1);
    if (Name.empty()) continue;
    std::lock_guard<std::mutex> G(Lock);
    auto It = Installed.find(Name);
    // The lock is held during the query, so two threads do not ask for the same name twice.
    if (It == Installed.end()) It = Installed.emplace(Name, IsFontInstalled(Name)).first;
    if (It->second) return Name;
  }
  // An empty result tells the caller that no name of the list is installed.
  return {};
}

namespace {
int32_t LengthOf(const TPropValue& V, int32_t Base, int32_t Default, int32_t Em, int32_t Ex, bool& WasString) {
  // WasString lets the caller look at the text again, since "auto" and a real length equal to
  // Default return the same number. Stored numbers come back without unit conversion, and a value
  // of another kind gives UnsetInt.
  WasString = false;
  if (const std::string* S = AsString(V)) {
    WasString = true;
    if (LowerAscii(TrimAscii(*S)) == "auto") return Default;
    return ConvertLength(*S, false, Base, Default, Ex, Em);
  }
  if (const int32_t* I = std::get_if<int32_t>(&V)) return *I;
  if (const double* D = std::get_if<double>(&V)) return Round(*D);
  return UnsetInt;
}
}  // namespace

void ConvertBoxArray(const TVMarginArray& V, int32_t BaseWidth, int32_t BaseHeight, int32_t Em, int32_t Ex,
                     int& AutoCount, TMarginArray& M) {
  // Counts "auto" among the left margin, the right margin and the width; the other properties do
  // not add to it.
  AutoCount = 0;
  bool Str;
  for (int K = 0; K < BoxCount; ++K) {
    // K indexes both arrays while P is the matching property number, BoxFirst higher; MA is used
    // below to get from a property to its index.
    int P = K + BoxFirst;
    // Percentages of the height and the top offset refer to BaseHeight, the others to BaseWidth.
    int32_t Base = (P == Height || P == TopPos) ? BaseHeight : BaseWidth;
    switch (P) {
      case BackgroundColor:
      case BorderColor: {
        // Colours are expected as integers already; anything else counts as not set.
        const int32_t* I = std::get_if<int32_t>(&V[K]);
        M[K] = I ? *I : NoColor;
        break;
      }
      case MarginTop:
      case MarginBottom:
        // The vertical margins keep what M held; ConvertVertMargins fills them in.
        break;
      case MarginRight:
      case MarginLeft: {
        int32_t L = LengthOf(V[K], Base, 0, Em, Ex, Str);
        // LengthOf has already turned "auto" into 0, so the text must be checked again to tell it
        // from a real zero.
        if (Str && LowerAscii(TrimAscii(*AsString(V[K]))) == "auto") {
          M[K] = AutoMargin;
          ++AutoCount;
        } else {
          // Bounded as the vertical margins are, so that sums of margins, paddings and
          // borders stay in range.
          M[K] = L == UnsetInt ? 0 : std::clamp(L, -100000, 100000);
        }
        break;
      }
      case PaddingTop:
      case PaddingRight:
      case PaddingBottom:
      case PaddingLeft:
      case Height: {
        int32_t L = LengthOf(V[K], Base, 0, Em, Ex, Str);
        M[K] = L == UnsetInt ? 0
               : P == Height ? std::max<int32_t>(L, 0)
                             : std::clamp(L, -100000, 100000);
        // A percentage height covers paddings and borders, so these are taken off: 50% of 400 with
        // 10 padding and 1 border at each end leaves 178. The loop must have converted them
        // already, so their indices have to come before Height.
        if (P == Height && Str && AsString(V[K])->find('%') != std::string::npos)
          M[K] -= M[MA(PaddingTop)] + M[MA(PaddingBottom)] + M[MA(BorderTopWidth)] + M[MA(BorderBottomWidth)];
        break;
      }
      case BorderTopWidth:
      case BorderRightWidth:
      case BorderBottomWidth:
      case BorderLeftWidth: {
        // The offset from the top border picks the style of the same side, so widths and styles
        // must list their sides in the same order.
        int Side = P - BorderTopWidth;
        const int32_t* StyleV = std::get_if<int32_t>(&V[MA(PropIndices(BorderTopStyle + Side))]);
        // A side without a line style has no width, whatever its width property says.
        if (!StyleV || *StyleV == bssNone) {
          M[K] = 0;
          break;
        }
        if (const std::string* S = AsString(V[K])) {
          std::string L = LowerAscii(TrimAscii(*S));
          // Text that is neither a keyword nor a readable length gives 4, the same as "medium" and
          // as an unset width.
          M[K] = L == "thin" ? 2 : L == "medium" ? 4 : L == "thick" ? 6 : ConvertLength(*S, false, Base, 4, Ex, Em);
        } else {
          int32_t L = LengthOf(V[K], Base, 4, Em, Ex, Str);
          M[K] = L == UnsetInt ? 4 : L;
        }
        M[K] = std::clamp(M[K], 0, 1000);
        break;
      }
      case Width:
      case TopPos:
      case BottomPos:
      case RightPos:
      case LeftPos: {
        // Passing AutoMargin as the default makes "auto" and unreadable text come out alike, and
        // the next line adds unset values to them.
        int32_t L = LengthOf(V[K], Base, AutoMargin, Em, Ex, Str);
        M[K] = L == UnsetInt ? AutoMargin : L;
        if (P == Width && M[K] == AutoMargin) ++AutoCount;
        break;
      }
      default: {
        int32_t L = LengthOf(V[K], Base, 0, Em, Ex, Str);
        M[K] = L == UnsetInt ? 0 : L;
      }
    }
  }
}

void ConvertVertMargins(const TVMarginArray& V, int32_t Base, int32_t Em, int32_t Ex, bool& TopAuto, bool& BottomAuto,
                        TMarginArray& M) {
  // Handles the two entries that ConvertBoxArray leaves out. Percentages refer to Base, and text
  // without a number, "auto" included, gives 0.
  for (PropIndices P : {MarginTop, MarginBottom}) {
    const TPropValue& X = V[MA(P)];
    bool& Auto = P == MarginTop ? TopAuto : BottomAuto;
    Auto = false;
    int32_t R = 0;
    if (const std::string* S = AsString(X))
      R = ConvertLength(*S, false, Base, 0, Ex, Em);
    else if (const int32_t* I = std::get_if<int32_t>(&X)) {
      if (*I == UnsetInt) R = 0;
      else if (*I == AutoVertMargin) {
        R = 14;
        Auto = true;
      } else R = *I;
    }
    M[MA(P)] = std::clamp(R, -100000, 100000);
  }
}

std::string UrlOfValue(const TPropValue& V) {
  const std::string* S = AsString(V);
  if (!S) return {};
  // The search is case-sensitive and relies on LowerCssValue having lowered the word. Without a
  // closing bracket the rest of the text is taken.
  size_t P = S->find("url(");
  if (P == std::string::npos) return {};
  std::string R = S->substr(P + 4);
  size_t C = R.find(')');
  if (C != std::string::npos) R = R.substr(0, C);
  // An opening quote is taken to have its partner at the very end, so both outer characters go.
  if (R.size() > 2 && (R[0] == '"' || R[0] == '\'')) R = R.substr(1, R.size() - 2);
  return R;
}

void TProperties::GetBackgroundPos(int32_t Em, int32_t Ex, PtPositionRec& P) const {
  P = PtPositionRec{};
  if (const std::string* S = AsString(Props[BackgroundPosition])) {
    const std::string T = LowerAscii(TrimAscii(*S));
    const size_t Blank = T.find(' ');
    // There are at most two entries: the first word and everything after the first blank.
    std::vector<std::string> Words{T.substr(0, Blank)};
    if (Blank != std::string::npos) Words.push_back(TrimAscii(T.substr(Blank + 1)));
    // Slot is the axis for the next word that names none itself, such as "center" or a length. In
    // "top 20%" the first word sets Y and points Slot at X, which then gets the 20%.
    PositionRec* Slot = &P.X;
    bool WroteX = false, WroteY = false;
    for (size_t I = 0; I < Words.size(); ++I) {
      const std::string& W = Words[I];
      if (W == "left" || W == "right") {
        // "center left": the first word was the vertical one. ("top right" keeps its top.)
        if (I == 1 && !WroteY) P.Y = P.X, WroteY = true;
        P.X.PosType = W == "left" ? pLeft : pRight;
        WroteX = true;
        Slot = &P.Y;
        continue;
      }
      if (W == "top" || W == "bottom") {
        P.Y.PosType = W == "top" ? pTop : pBottom;
        WroteY = true;
        Slot = &P.X;  // the next word is the horizontal one
        continue;
      }
      if (W == "center") {
        Slot->PosType = pCenter;
      } else {
        Slot->PosType = W.find('%') != std::string::npos ? PPercent : pDim;
        // With a base of 100 a percentage converts to itself, so "25%" stores 25 and
        // BackgroundStart applies it later.
        Slot->Value = std::clamp(ConvertLength(W, false, 100, 0, Ex, Em), -100000, 100000);
      }
      (Slot == &P.X ? WroteX : WroteY) = true;
      Slot = Slot == &P.X ? &P.Y : &P.X;
    }
    // An axis that got no word is centred: "left" alone means left and vertically centred.
    if (!WroteX) P.X = PositionRec{pCenter, 0, true, false};
    if (!WroteY) P.Y = PositionRec{pCenter, 0, true, false};
  }
  // Repeating both ways is the default, and the words below just switch axes off; an unknown word
  // changes nothing.
  P.X.RepeatD = P.Y.RepeatD = true;
  if (const std::string* R = AsString(Props[BackgroundRepeat])) {
    const std::string V = LowerAscii(TrimAscii(*R));
    if (V == "no-repeat") P.X.RepeatD = P.Y.RepeatD = false;
    if (V == "repeat-x") P.Y.RepeatD = false;
    if (V == "repeat-y") P.X.RepeatD = false;
  }
  const std::string* A = AsString(Props[BackgroundAttachment]);
  P.X.Fixed = P.Y.Fixed = A && LowerAscii(TrimAscii(*A)) == "fixed";
}

int32_t BackgroundStart(const PositionRec& P, int32_t Area, int32_t Size) {
  // Returns the offset of a picture of Size within Area. The sum is done in 64 bits because the
  // percentage product can exceed 32.
  int64_t S = 0;
  switch (P.PosType) {
    case pTop:
    case pLeft:
      S = 0;
      break;
    case pCenter:
      S = Area / 2 - Size / 2;
      break;
    case pBottom:
    case pRight:
      S = int64_t(Area) - Size;
      break;
    case PPercent:
      // The percentage applies to the free space, not to the area: Area 200, Size 50 and 20
      // percent give 150 * 20 / 100 = 30.
      S = (int64_t(Area) - Size) * P.Value / 100;
      break;
    case pDim:
      S = P.Value;
      break;
  }
  // Limits the start to just outside either edge. The inner max keeps the upper bound from falling
  // below the lower one, which std::clamp requires.
  return int32_t(std::clamp<int64_t>(S, -int64_t(Size), std::max<int64_t>(Area, -int64_t(Size))));
}

BorderStyleType BorderStyleOf(const std::string& Name) {
  // The index is cast to BorderStyleType, so this order must follow the enum's values. The
  // comparison is exact, so the name has to be in lower case, and an unknown one gives bssNone.
  static const char* Names[] = {"none", "solid", "inset", "outset", "groove", "ridge", "dashed", "dotted", "double"};
  for (int I = 0; I < 9; ++I)
    if (Name == Names[I]) return BorderStyleType(I);
  return bssNone;
}

}  // namespace vellumo::html
