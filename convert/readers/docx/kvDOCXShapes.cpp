// Drawings beyond one picture or one text box: VML shapes that hold text (Word 2007 files,
// programs that write VML only, and the fallback of most alternate content), drawing groups
// and canvases with their text boxes, shapes and pictures at their places, the room of a
// chart, and the test whether a choice of alternate content can be drawn.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <map>

#include "convert/readers/docx/kvDOCXHelper.h"
#include "convert/readers/docx/kvDOCXPackage.h"
#include "platform/rtl/SafeMath.h"

namespace vellumo::kvconv {

using namespace docxval;

namespace {

// A group holds at most this many members (nested groups included); more are left out.
constexpr size_t kMaxGroupMembers = 4096;

bool IsVmlShape(const std::string& N) {
  return N == "v:shape" || N == "v:rect" || N == "v:roundrect" || N == "v:oval" || N == "v:line";
}

// The two ends of a VML line ("from" and "to", each "x,y"), in pixels or, inside a group,
// in the group's units; false when either is not a pair of lengths.
bool VmlLineEnds(PXMLNode S, double& X1, double& Y1, double& X2, double& Y2) {
  auto Pair = [](const std::string& V, double& A, double& B) {
    const size_t Comma = V.find(',');
    int32_t X = 0, Y = 0;
    if (Comma == std::string::npos || !CssLengthToPixels(V.substr(0, Comma), X) ||
        !CssLengthToPixels(V.substr(Comma + 1), Y))
      return false;
    A = X;
    B = Y;
    return true;
  };
  return Pair(S.GetAttribute("from"), X1, Y1) && Pair(S.GetAttribute("to"), X2, Y2);
}

// The entries of a VML "style" attribute ("position:absolute;margin-left:12pt;..."), names
// trimmed of spaces.
std::map<std::string, std::string> VmlStyle(const std::string& Style) {
  std::map<std::string, std::string> R;
  size_t P = 0;
  while (P < Style.size()) {
    size_t Q = Style.find(';', P);
    if (Q == std::string::npos) Q = Style.size();
    const std::string Entry = Style.substr(P, Q - P);
    const size_t Colon = Entry.find(':');
    if (Colon != std::string::npos) {
      auto Trim = [](std::string S) {
        while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.erase(0, 1);
        while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.pop_back();
        return S;
      };
      R[Trim(Entry.substr(0, Colon))] = Trim(Entry.substr(Colon + 1));
    }
    P = Q + 1;
  }
  return R;
}

bool VmlFalse(const std::string& V) { return V == "f" || V == "false" || V == "0"; }

// A VML colour: "#RRGGBB", "#RGB" or a few names, optionally followed by a palette index
// ("#4f81bd [3204]"); false when not one of those.
bool VmlColor(const std::string& Value, TkvRGBColor& C) {
  std::string V = Value.substr(0, Value.find(' '));
  if (!V.empty() && V[0] == '#') {
    V.erase(0, 1);
    if (V.size() == 3) V = {V[0], V[0], V[1], V[1], V[2], V[2]};
    if (V.size() != 6 ||
        !std::all_of(V.begin(), V.end(), [](char Ch) { return std::isxdigit(uint8_t(Ch)); }))
      return false;
    C = HexColor(V);
    return true;
  }
  static const std::map<std::string, TkvRGBColor> Named = {
      {"black", {0, 0, 0}},      {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
      {"green", {0, 128, 0}},    {"lime", {0, 255, 0}},      {"blue", {0, 0, 255}},
      {"yellow", {255, 255, 0}}, {"gray", {128, 128, 128}},  {"silver", {192, 192, 192}},
      {"navy", {0, 0, 128}},     {"maroon", {128, 0, 0}},    {"purple", {128, 0, 128}},
      {"teal", {0, 128, 128}},   {"olive", {128, 128, 0}},   {"aqua", {0, 255, 255}},
      {"fuchsia", {255, 0, 255}}};
  auto It = Named.find(V);
  if (It == Named.end()) return false;
  C = It->second;
  return true;
}

// A VML fraction: "0.5", ".5", "50%" or a 16.16 fixed-point value "32768f"; false when
// none of these.
bool VmlFraction(const std::string& V, double& F) {
  if (V.empty()) return false;
  char* End = nullptr;
  const double D = std::strtod(V.c_str(), &End);
  if (End == V.c_str() || !std::isfinite(D)) return false;
  const std::string Unit(End);
  if (Unit.empty())
    F = D;
  else if (Unit == "f")
    F = D / 65536.0;
  else if (Unit == "%")
    F = D / 100.0;
  else
    return false;
  F = std::clamp(F, 0.0, 1.0);
  return true;
}

// The one colour the model fills a VML shape with: a gradient's colour halfway between its
// two colours, and a see-through fill (an opacity below one) the colour as it shows over a
// white page.
void VmlFillColor(PXMLNode AFill, TkvRGBColor& C) {
  if (!AFill) return;
  const std::string Type = AFill.GetAttribute("type");
  TkvRGBColor Second;
  const bool Gradient = Type.rfind("gradient", 0) == 0;
  if (Gradient && VmlColor(AFill.GetAttribute("color2"), Second))
    C = TkvRGBColor{uint8_t((C.Red + Second.Red + 1) / 2), uint8_t((C.Green + Second.Green + 1) / 2),
                    uint8_t((C.Blue + Second.Blue + 1) / 2)};
  double Opacity = 1;
  if (VmlFraction(AFill.GetAttribute("opacity"), Opacity)) {
    // A gradient's second colour keeps its own opacity: the shape shows half of each.
    double Second2 = 1;
    if (Gradient && !VmlFraction(AFill.GetAttribute("o:opacity2"), Second2)) Second2 = 1;
    const double A = Gradient ? (Opacity + Second2) / 2 : Opacity;
    auto Over = [A](uint8_t V) { return uint8_t(std::lround(V * A + 255.0 * (1 - A))); };
    C = TkvRGBColor{Over(C.Red), Over(C.Green), Over(C.Blue)};
  }
}

// A child shape's box in its group's coordinates onto the box of the outermost group, in
// pixels from that box's top-left corner.
struct TGroupSpace {
  double OffX = 0, OffY = 0;      // the child coordinates of the box's corner
  double ScaleX = 1, ScaleY = 1;  // pixels per child unit
  double BaseX = 0, BaseY = 0;    // where the box's corner stands, in pixels
  double X(double V) const { return BaseX + (V - OffX) * ScaleX; }
  double Y(double V) const { return BaseY + (V - OffY) * ScaleY; }
};

struct TXfrm {
  double X = 0, Y = 0, CX = 0, CY = 0, ChX = 0, ChY = 0, ChCX = 0, ChCY = 0;
  bool HasExt = false, HasChExt = false;
  bool FlipH = false, FlipV = false;
};

TXfrm ReadXfrm(PXMLNode X) {
  TXfrm R;
  auto Num = [](PXMLNode N, const char* A, double& V) {
    int64_t I = 0;
    if (ToInt(N.GetAttribute(A), I)) {
      V = double(I);
      return true;
    }
    return false;
  };
  Num(X.FindChild("a:off"), "x", R.X);
  Num(X.FindChild("a:off"), "y", R.Y);
  R.HasExt = Num(X.FindChild("a:ext"), "cx", R.CX) & Num(X.FindChild("a:ext"), "cy", R.CY);
  Num(X.FindChild("a:chOff"), "x", R.ChX);
  Num(X.FindChild("a:chOff"), "y", R.ChY);
  R.HasChExt =
      Num(X.FindChild("a:chExt"), "cx", R.ChCX) & Num(X.FindChild("a:chExt"), "cy", R.ChCY);
  R.FlipH = IsOn(X.GetAttribute("flipH")) && X.Node()->HasAttribute("flipH");
  R.FlipV = IsOn(X.GetAttribute("flipV")) && X.Node()->HasAttribute("flipV");
  return R;
}

// The space of a group's children from its transform: its child extent spread over the
// box (L, T, W, H) the group takes (pixels). A group without a child extent uses its own
// extent; one without either measures its children in EMU.
TGroupSpace ChildSpace(const TXfrm& X, double L, double T, double W, double H) {
  TGroupSpace S;
  S.BaseX = L;
  S.BaseY = T;
  const double Emu = 96.0 / 914400.0;
  const double CX = X.HasChExt && X.ChCX > 0 ? X.ChCX : X.HasExt && X.CX > 0 ? X.CX : 0;
  const double CY = X.HasChExt && X.ChCY > 0 ? X.ChCY : X.HasExt && X.CY > 0 ? X.CY : 0;
  S.OffX = X.HasChExt ? X.ChX : X.X;
  S.OffY = X.HasChExt ? X.ChY : X.Y;
  S.ScaleX = CX > 0 && W > 0 ? W / CX : Emu;
  S.ScaleY = CY > 0 && H > 0 ? H / CY : Emu;
  return S;
}

// Pixels, bounded: offsets and extents from the file may be anything.
int32_t Px(double V) {
  if (!std::isfinite(V)) return 0;
  return int32_t(std::lround(std::clamp(V, -1073741824.0, 1073741824.0)));
}

// The place and size of a VML shape or group from its style: in the line unless it is
// "position:absolute", then placed from the origins and by the alignments the style names.
template <class TItem>  // a text box or a picture
void VmlPlacement(PXMLNode S, TItem& AItem) {
  TItem* Box = &AItem;
  TkvDrawingPlacement* Pl = &AItem;
  const std::map<std::string, std::string> St = VmlStyle(S.GetAttribute("style"));
  auto Get = [&](const char* Name) {
    auto It = St.find(Name);
    return It == St.end() ? std::string() : It->second;
  };
  auto Length = [&](const char* Name, int32_t& V) { return CssLengthToPixels(Get(Name), V); };
  int32_t W = 0, H = 0;
  if (Length("width", W)) Box->SetWidth(std::max(W, 0));
  if (Length("height", H)) Box->SetHeight(std::max(H, 0));
  const std::string Position = Get("position");
  Pl->IsInLine = Position != "absolute";
  if (!Pl->IsInLine) {
    // Horizontal: from the column unless the style names another origin; an alignment
    // wins over the offset, as in Word.
    static const std::map<std::string, TkvHRelativePosition> HFrom = {
        {"margin", hrpMargin},
        {"page", hrpPage},
        {"text", hrpColumn},
        {"char", hrpCharacter},
        {"left-margin-area", hrpLeftMargin},
        {"right-margin-area", hrpRightMargin},
        {"inner-margin-area", hrpInsideMargin},
        {"outer-margin-area", hrpOutsideMargin}};
    static const std::map<std::string, TkvDrawingHAlignment> HAlign = {{"left", dhaLeft},
                                                                       {"center", dhaCenter},
                                                                       {"right", dhaRight},
                                                                       {"inside", dhaInside},
                                                                       {"outside", dhaOutside}};
    static const std::map<std::string, TkvVRelativePosition> VFrom = {
        {"margin", vrpMargin},
        {"page", vrpPage},
        {"text", vrpParagraph},
        {"line", vrpLine},
        {"top-margin-area", vrpTopMargin},
        {"bottom-margin-area", vrpBottomMargin},
        {"inner-margin-area", vrpInsideMargin},
        {"outer-margin-area", vrpOutsideMargin}};
    static const std::map<std::string, TkvDrawingVAlignment> VAlign = {{"top", dvaTop},
                                                                       {"center", dvaCenter},
                                                                       {"bottom", dvaBottom},
                                                                       {"inside", dvaInside},
                                                                       {"outside", dvaOutside}};
    Pl->HRelativePosition = hrpColumn;
    Pl->VRelativePosition = vrpParagraph;
    if (auto It = HFrom.find(Get("mso-position-horizontal-relative")); It != HFrom.end())
      Pl->HRelativePosition = It->second;
    if (auto It = VFrom.find(Get("mso-position-vertical-relative")); It != VFrom.end())
      Pl->VRelativePosition = It->second;
    if (auto It = HAlign.find(Get("mso-position-horizontal")); It != HAlign.end())
      Pl->HAlignment = It->second;
    if (auto It = VAlign.find(Get("mso-position-vertical")); It != VAlign.end())
      Pl->VAlignment = It->second;
    int32_t X = 0, Y = 0, V = 0;
    if (Length("margin-left", V) || Length("left", V)) X = V;
    if (Length("margin-top", V) || Length("top", V)) Y = V;
    Box->SetPositionX(X);
    Box->SetPositionY(Y);
    int32_t Z = 0;
    if (int64_t Z64 = 0; ToInt(Get("z-index"), Z64))
      Z = int32_t(std::clamp<int64_t>(Z64, INT32_MIN / 2, INT32_MAX / 2));
    // A negative z-index puts the shape behind the text; within either layer a higher
    // z-index stands over a lower one. Word writes the z-index of a shape behind the text
    // as its DrawingML relative height less 503316480: added back, the z-orders of VML and
    // DrawingML shapes of one document compare.
    Pl->ZOrder = Z < 0 ? Z + 503316480 : Z;
    Pl->BehindDoc = Z < 0;
    Length("mso-wrap-distance-left", Pl->DistL);
    Length("mso-wrap-distance-right", Pl->DistR);
    Length("mso-wrap-distance-top", Pl->DistT);
    Length("mso-wrap-distance-bottom", Pl->DistB);
    // Without a wrap of its own a shape stands in front of (or behind) the text.
    if (PXMLNode Wr = S.FindChild("w10:wrap")) {
      const std::string T = Wr.GetAttribute("type"), Side = Wr.GetAttribute("side");
      std::unique_ptr<TkvGraphicsWrap> Wrap;
      if (T == "square")
        Wrap = std::make_unique<TkvWrapSquare>();
      else if (T == "topAndBottom")
        Wrap = std::make_unique<TkvWrapTopAndBottom>();
      else if (T == "tight")
        Wrap = std::make_unique<TkvWrapTight>();
      else if (T == "through")
        Wrap = std::make_unique<TkvWrapThrough>();
      if (Wrap) {
        Wrap->WrapText = Side == "left"      ? wtLeft
                         : Side == "right"   ? wtRight
                         : Side == "largest" ? wtLargest
                                             : wtBothSides;
        Wrap->DistL = Pl->DistL;
        Wrap->DistR = Pl->DistR;
        Wrap->DistT = Pl->DistT;
        Wrap->DistB = Pl->DistB;
        Pl->Wrap = std::move(Wrap);
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- VML

void TkvDOCXHelperFunctions::VmlPicturePlacement(PXMLNode S, TkvWordImage& AImage) {
  VmlPlacement(S, AImage);
}

TkvDocItem* TkvDOCXHelperFunctions::VmlDrawing(PXMLNode H, const TkvDOCXContext& Ctx) {
  for (PXMLNode S = H.FirstElement(); S; S = S.NextElement()) {
    if (S.NodeName() == "v:group") {
      if (TkvDocItem* G = VmlGroup(S, Ctx)) return G;
      continue;
    }
    if (!IsVmlShape(S.NodeName())) continue;
    if (S.FindChild("v:imagedata")) {
      if (TkvDocItem* Img = GetImageRunFromShapeVML(S, Ctx)) return Img;
    } else if (TkvDocItem* Box = GetTextBoxFromShapeVML(S, Ctx)) {
      return Box;
    }
  }
  return nullptr;
}

TkvDocItem* TkvDOCXHelperFunctions::GetTextBoxFromShapeVML(PXMLNode S, const TkvDOCXContext& Ctx) {
  if (!S || !IsVmlShape(S.NodeName())) return nullptr;
  PXMLNode Text = S.FindChild("v:textbox");
  PXMLNode Content = Text.FindChild("w:txbxContent");
  // A rectangle, rounded rectangle, oval or line without text is drawn as the shape alone
  // (rules, frames, coloured panels); a shape of any other outline needs its text.
  const std::string& Name = S.NodeName();
  const bool Line = Name == "v:line";
  if (!Content && Name == "v:shape") return nullptr;
  if (Ctx.Depth > kMaxDocxNesting) return nullptr;
  auto Box = std::make_unique<TkvTextBox>();
  VmlPlacement(S, *Box);
  // Fill and outline: VML fills white and outlines in black at 0.75 points unless told.
  TkvShapeProperties& SP = *Box->ShapeProperties;
  SP.Geometry = Name == "v:oval" ? sgEllipse : Line ? sgLine : sgRectangle;
  if (Line) {
    // A line's box runs between its ends, which count from where the style places it;
    // a line that falls from right to left rises from the box's bottom-left corner.
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    if (!VmlLineEnds(S, X1, Y1, X2, Y2)) return nullptr;
    Box->SetPositionX(Px(Box->PositionX + std::min(X1, X2)));
    Box->SetPositionY(Px(Box->PositionY + std::min(Y1, Y2)));
    Box->SetWidth(std::max(Px(std::fabs(X2 - X1)), 1));
    Box->SetHeight(std::max(Px(std::fabs(Y2 - Y1)), 1));
    SP.FlipH = (X2 < X1) != (Y2 < Y1);
  }
  SP.Filled = !VmlFalse(S.GetAttribute("filled"));
  if (PXMLNode Fill = S.FindChild("v:fill"); Fill && VmlFalse(Fill.GetAttribute("on")))
    SP.Filled = false;
  VmlColor(S.GetAttribute("fillcolor"), SP.SolidFill);
  VmlFillColor(S.FindChild("v:fill"), SP.SolidFill);
  bool Stroked = !VmlFalse(S.GetAttribute("stroked"));
  if (PXMLNode Stroke = S.FindChild("v:stroke"); Stroke && VmlFalse(Stroke.GetAttribute("on")))
    Stroked = false;
  if (Stroked) {
    auto L = std::make_unique<TkvLineProperties>();
    L->SolidFill = TkvRGBColor{0, 0, 0};
    VmlColor(S.GetAttribute("strokecolor"), L->SolidFill);
    int32_t LW = 1;
    if (!CssLengthToPixels(S.GetAttribute("strokeweight"), LW)) LW = 1;
    L->Width = std::max(LW, 1);
    SP.LineProperties = std::move(L);
  }
  if (!Content) {
    // The shape alone: nothing when it shows nothing (no fill and no outline, or no room).
    if (Line ? !SP.LineProperties
             : (!SP.Filled && !SP.LineProperties) || Box->GetWidth() <= 0 || Box->GetHeight() <= 0)
      return nullptr;
    *Box->BodyProperties = TkvBodyProperties();
    return Box.release();
  }
  // The text's insets: left, top, right, bottom; an entry left out keeps Word's default
  // of a tenth and a twentieth of an inch.
  TkvBodyProperties& BP = *Box->BodyProperties;
  BP.LeftInset = BP.RightInset = 10;
  BP.TopInset = BP.BottomInset = 5;
  const std::string Inset = Text.GetAttribute("inset");
  int32_t* Sides[4] = {&BP.LeftInset, &BP.TopInset, &BP.RightInset, &BP.BottomInset};
  size_t P = 0;
  for (int K = 0; K < 4 && P <= Inset.size() && !Inset.empty(); ++K) {
    size_t Q = Inset.find(',', P);
    if (Q == std::string::npos) Q = Inset.size();
    int32_t V = 0;
    if (CssLengthToPixels(Inset.substr(P, Q - P), V)) *Sides[K] = std::max(V, 0);
    P = Q + 1;
  }
  const std::map<std::string, std::string> TextStyle = VmlStyle(Text.GetAttribute("style"));
  if (auto It = TextStyle.find("mso-fit-shape-to-text");
      It != TextStyle.end() && !VmlFalse(It->second))
    BP.AutoFit = afShapeAutoFit;
  // A box whose style gives it no height takes its text's height (and one without a width
  // its text's width, which the layout measures: its width stays 0 here).
  if (!VmlStyle(S.GetAttribute("style")).count("height")) BP.AutoFit = afShapeAutoFit;
  ReadTextBoxContent(Content, *Box, Ctx);
  return Box.release();
}

TkvDocItem* TkvDOCXHelperFunctions::VmlGroup(PXMLNode G, const TkvDOCXContext& Ctx) {
  if (Ctx.Depth > kMaxDocxNesting) return nullptr;
  auto Group = std::make_unique<TkvTextBox>();
  VmlPlacement(G, *Group);
  Group->ShapeProperties->Filled = false;
  Group->ShapeProperties->LineProperties.reset();
  *Group->BodyProperties = TkvBodyProperties();
  TkvDOCXContext Inner = Ctx;
  Inner.Depth = Ctx.Depth + 1;
  // A pair of numbers "a,b"; the defaults stay where one is missing.
  auto Pair = [](const std::string& V, double& A, double& B) {
    const size_t Comma = V.find(',');
    int32_t X = 0;
    if (CssLengthToPixels(V.substr(0, Comma), X)) A = X;
    if (Comma != std::string::npos && CssLengthToPixels(V.substr(Comma + 1), X)) B = X;
  };
  // The space of a group's children: its coordinate box spread over (L, T, W, H).
  auto Space = [&](PXMLNode N, double L, double T, double W, double H) {
    double CW = 1000, CH = 1000, OX = 0, OY = 0;
    Pair(N.GetAttribute("coordsize"), CW, CH);
    Pair(N.GetAttribute("coordorigin"), OX, OY);
    TGroupSpace S;
    S.BaseX = L;
    S.BaseY = T;
    S.OffX = OX;
    S.OffY = OY;
    S.ScaleX = CW > 0 ? W / CW : 1;
    S.ScaleY = CH > 0 ? H / CH : 1;
    return S;
  };
  struct TLevel {
    PXMLNode Node;
    TGroupSpace Space;
    int32_t Depth;
  };
  std::vector<TLevel> Work = {{G, Space(G, 0, 0, Group->GetWidth(), Group->GetHeight()), 0}};
  size_t Count = 0;
  while (!Work.empty()) {
    const TLevel L = Work.back();
    Work.pop_back();
    for (PXMLNode M = L.Node.FirstElement(); M && Count < kMaxGroupMembers; M = M.NextElement()) {
      const std::string& N = M.NodeName();
      const bool Sub = N == "v:group";
      if (!Sub && !IsVmlShape(N)) continue;
      const std::map<std::string, std::string> St = VmlStyle(M.GetAttribute("style"));
      auto Num = [&](const char* Name) {
        auto It = St.find(Name);
        int32_t V = 0;
        return It != St.end() && CssLengthToPixels(It->second, V) ? double(V) : 0.0;
      };
      double Left = L.Space.X(Num("left") + Num("margin-left"));
      double Top = L.Space.Y(Num("top") + Num("margin-top"));
      double Wd = Num("width") * L.Space.ScaleX, Ht = Num("height") * L.Space.ScaleY;
      double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
      const bool Line = N == "v:line" && VmlLineEnds(M, X1, Y1, X2, Y2);
      if (Line) {
        // A line of a group runs between its ends in the group's units.
        Left = L.Space.X(std::min(X1, X2));
        Top = L.Space.Y(std::min(Y1, Y2));
        Wd = std::fabs(X2 - X1) * L.Space.ScaleX;
        Ht = std::fabs(Y2 - Y1) * L.Space.ScaleY;
      }
      if (Sub) {
        if (L.Depth + 1 <= kMaxDocxNesting)
          Work.push_back({M, Space(M, Left, Top, Wd, Ht), L.Depth + 1});
        continue;
      }
      ++Count;
      if (M.FindChild("v:imagedata")) {
        std::unique_ptr<TkvDocItem> Item(GetImageRunFromShapeVML(M, Inner));
        auto* Img = dynamic_cast<TkvWordImage*>(Item.get());
        if (!Img) continue;
        Img->IsInLine = false;
        Img->SetWidth(std::max(Px(Wd), 1));
        Img->SetHeight(std::max(Px(Ht), 1));
        Img->SetPositionX(Px(Left));
        Img->SetPositionY(Px(Top));
        Group->Add(Item.release());
      } else if (TkvDocItem* Item = GetTextBoxFromShapeVML(M, Inner)) {
        auto* Box = static_cast<TkvTextBox*>(Item);
        Box->SetWidth(std::max(Px(Wd), 1));
        Box->SetHeight(std::max(Px(Ht), 1));
        Box->SetPositionX(Px(Left));
        Box->SetPositionY(Px(Top));
        Group->Add(Box);
      }
    }
  }
  return Group.release();
}

// ---------------------------------------------------------------- groups

TkvDocItem* TkvDOCXHelperFunctions::GetGroup(PXMLNode D, PXMLNode G, const TkvDOCXContext& Ctx) {
  if (Ctx.Depth > kMaxDocxNesting) return nullptr;
  auto Group = std::make_unique<TkvTextBox>();
  ReadPlacement(D, *Group, *Group);
  // The group itself shows nothing: no fill, no outline, no insets.
  Group->ShapeProperties->Filled = false;
  Group->ShapeProperties->LineProperties.reset();
  *Group->BodyProperties = TkvBodyProperties();
  const double W = Group->GetWidth(), H = Group->GetHeight();
  TkvDOCXContext Inner = Ctx;
  Inner.Depth = Ctx.Depth + 1;
  size_t Count = 0;
  struct TLevel {
    PXMLNode Node;
    TGroupSpace Space;
    int32_t Depth;
  };
  // A canvas places its members in EMU from its corner; a group through its transform.
  // A locked canvas is a group of DrawingML shapes ("a:sp" with their text in "a:txSp"),
  // pictures ("a:pic") and groups ("a:grpSp").
  const bool Locked = G.NodeName() == "lc:lockedCanvas";
  TGroupSpace Top;
  if (G.NodeName() == "wpg:wgp")
    Top = ChildSpace(ReadXfrm(G.FindChild("wpg:grpSpPr").FindChild("a:xfrm")), 0, 0, W, H);
  else if (Locked)
    Top = ChildSpace(ReadXfrm(G.FindChild("a:grpSpPr").FindChild("a:xfrm")), 0, 0, W, H);
  else
    Top.ScaleX = Top.ScaleY = 96.0 / 914400.0;
  std::vector<TLevel> Work = {{G, Top, 0}};
  // Members in document order: later members stand in front of earlier ones.
  while (!Work.empty()) {
    TLevel L = Work.back();
    Work.pop_back();
    std::vector<TLevel> Nested;
    for (PXMLNode M = L.Node.FirstElement(); M && Count < kMaxGroupMembers; M = M.NextElement()) {
      const std::string& N = M.NodeName();
      const bool Shape = Locked ? N == "a:sp" || N == "a:cxnSp" : N == "wps:wsp";
      const bool Picture = N == (Locked ? "a:pic" : "pic:pic");
      const bool Sub = N == (Locked ? "a:grpSp" : "wpg:grpSp");
      if (!Shape && !Picture && !Sub) continue;
      PXMLNode SpPr = M.FindChild(Locked ? (Sub ? "a:grpSpPr" : "a:spPr")
                                  : Shape ? "wps:spPr"
                                  : Picture ? "pic:spPr"
                                            : "wpg:grpSpPr");
      const TXfrm X = ReadXfrm(SpPr.FindChild("a:xfrm"));
      const double Left = L.Space.X(X.X), Top = L.Space.Y(X.Y);
      const double Wd = X.CX * L.Space.ScaleX, Ht = X.CY * L.Space.ScaleY;
      if (Sub) {
        if (L.Depth + 1 <= kMaxDocxNesting)
          Nested.push_back({M, ChildSpace(X, Left, Top, Wd, Ht), L.Depth + 1});
        continue;
      }
      ++Count;
      if (Picture) {
        PXMLNode Blip = FirstDescendant(M.FindChild(Locked ? "a:blipFill" : "pic:blipFill"), "a:blip");
        std::string Id = Blip.GetAttribute("r:embed");
        if (Id.empty()) Id = Blip.GetAttribute("r:link");
        if (Id.empty()) continue;
        auto Img = std::make_unique<TkvWordImage>(Ctx.RC);
        Img->SetResourceName(AddPictureResource(Id, Ctx));
        Img->SetWidth(std::max(Px(Wd), 1));
        Img->SetHeight(std::max(Px(Ht), 1));
        Img->SetPositionX(Px(Left));
        Img->SetPositionY(Px(Top));
        Group->Add(Img.release());
        continue;
      }
      // A shape: its text, or the shape alone when it is one the model draws.
      PXMLNode Body = M.FindChild("a:txSp").FindChild("a:txBody");
      bool HasText = bool(M.FindChild("wps:txbx"));
      if (Locked) {
        std::vector<PXMLNode> Texts;
        GetDescendants(Body, {"a:t"}, Texts);
        HasText = std::any_of(Texts.begin(), Texts.end(),
                              [](PXMLNode T) { return !T.NodeValue().empty(); });
      }
      if (!HasText && !DrawnShapeGeometry(SpPr)) continue;
      auto Box = std::make_unique<TkvTextBox>();
      PXMLNode Style = M.FindChild(Locked ? "a:style" : "wps:style");
      if (Locked)
        Box->ShapeProperties = ShapePropertiesOf(SpPr, Style, Ctx);
      else
        ReadShapeText(M, *Box, Inner);
      DrawnShapeLook(SpPr, Style, *Box->ShapeProperties, Ctx);
      TkvShapeProperties& SP = *Box->ShapeProperties;
      SP.OffsetX = SP.OffsetY = 0;
      Box->SetWidth(std::max(Px(Wd), 1));
      Box->SetHeight(std::max(Px(Ht), 1));
      Box->SetPositionX(Px(Left));
      Box->SetPositionY(Px(Top));
      if (Locked && HasText) ReadDrawingText(Body, Style, *Box, Inner);
      Group->Add(Box.release());
    }
    // Nested groups are read after their siblings would be in the stack's order: pushed in
    // reverse, the first nested group comes next.
    for (auto It = Nested.rbegin(); It != Nested.rend(); ++It) Work.push_back(*It);
  }
  return Group.release();
}

bool TkvDOCXHelperFunctions::DrawnShapeGeometry(PXMLNode ASpPr) {
  const std::string Geom = FirstDescendant(ASpPr, "a:prstGeom").GetAttribute("prst");
  return Geom == "rect" || Geom == "roundRect" || Geom == "ellipse" || Geom == "line" ||
         Geom == "straightConnector1";
}

void TkvDOCXHelperFunctions::DrawnShapeLook(PXMLNode SpPr, PXMLNode Style, TkvShapeProperties& SP,
                                            const TkvDOCXContext& Ctx) {
  // A shape without a fill of its own or from its style shows what lies under it.
  if (SpPr.FindChild("a:noFill") ||
      (!SpPr.FindChild("a:solidFill") && !SpPr.FindChild("a:gradFill") &&
       !Style.FindChild("a:fillRef")))
    SP.Filled = false;
  if (!SP.LineProperties && Style.FindChild("a:lnRef") &&
      !SpPr.FindChild("a:ln").FindChild("a:noFill")) {
    SP.LineProperties = std::make_unique<TkvLineProperties>();
    SP.LineProperties->Width = 1;
    SP.LineProperties->SolidFill = TkvRGBColor{0, 0, 0};
    DrawingColor(Style.FindChild("a:lnRef"), Ctx.ThemeColors, SP.LineProperties->SolidFill);
  }
  if (SpPr.FindChild("a:ln").FindChild("a:noFill")) SP.LineProperties.reset();
  const std::string Geom = FirstDescendant(SpPr, "a:prstGeom").GetAttribute("prst");
  if (Geom == "ellipse") SP.Geometry = sgEllipse;
  if (Geom == "line" || Geom == "straightConnector1") {
    const TXfrm X = ReadXfrm(SpPr.FindChild("a:xfrm"));
    SP.Geometry = sgLine;
    SP.FlipH = X.FlipH;
    SP.FlipV = X.FlipV;
  }
}

TkvDocItem* TkvDOCXHelperFunctions::GetDrawnShape(PXMLNode D, PXMLNode AShape,
                                                  const TkvDOCXContext& Ctx) {
  if (Ctx.Depth > kMaxDocxNesting) return nullptr;
  auto Box = std::make_unique<TkvTextBox>();
  ReadPlacement(D, *Box, *Box);
  ReadShapeText(AShape, *Box, Ctx);
  DrawnShapeLook(AShape.FindChild("wps:spPr"), AShape.FindChild("wps:style"),
                 *Box->ShapeProperties, Ctx);
  TkvShapeProperties& SP = *Box->ShapeProperties;
  SP.OffsetX = SP.OffsetY = 0;
  // Nothing to draw: a shape without fill and outline.
  if ((SP.Geometry == sgLine || !SP.Filled) && !SP.LineProperties) return nullptr;
  return Box.release();
}

TkvDocItem* TkvDOCXHelperFunctions::GetChartRoom(PXMLNode D, const TkvDOCXContext& Ctx) {
  auto Room = std::make_unique<TkvWordImage>(Ctx.RC);
  ReadPlacement(D, *Room, *Room);
  return Room.release();
}

// ---------------------------------------------------------------- alternate content

bool TkvDOCXHelperFunctions::ChoiceDrawable(PXMLNode AChoice, const TkvDOCXContext& Ctx) {
  // Text, fields and text boxes are drawn; so is a choice whose pictures have bytes that
  // are not a PDF page.
  std::vector<PXMLNode> Marks;
  GetDescendants(AChoice,
                 {"w:t", "w:txbxContent", "w:fldSimple", "w:instrText", "w:footnoteReference",
                  "w:endnoteReference", "a:blip", "v:imagedata"},
                 Marks);
  bool Pictures = false;
  for (PXMLNode N : Marks) {
    const std::string& Name = N.NodeName();
    if (Name != "a:blip" && Name != "v:imagedata") return true;
    Pictures = true;
    std::string Id = N.GetAttribute(Name == "a:blip" ? "r:embed" : "r:id");
    if (Id.empty()) Id = N.GetAttribute("r:link");
    std::unique_ptr<TStream> S =
        Ctx.Package ? Ctx.Package->GetResourceStream(Id, Ctx.Part) : nullptr;
    if (!S || S->GetSize() < 4) continue;
    char Head[4] = {};
    S->SetPosition(0);
    S->Read(Head, 4);
    if (std::string(Head, 4) != "%PDF") return true;
  }
  return !Pictures;
}

}  // namespace vellumo::kvconv
