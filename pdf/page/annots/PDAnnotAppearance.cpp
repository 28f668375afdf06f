/*
 * Turns an annotation object into PDF drawing operators and wraps them in a form XObject.
 * kvMakeAnnotAPStream gets the operator text from kvAnnotAppearanceContent, builds the dictionary
 * and resources round it and registers the stream in the store. The content function picks a
 * drawing by the annotation's class; the colour and path helpers return pieces that end in a
 * blank, so they can be joined directly. Positions measured from the top of the page are flipped
 * into PDF's bottom-up ones before they are written. The resource names used in the text, /Helv
 * and /GS0, must match those put into the dictionary.
 */
#include "pdf/page/annots/PDAnnotAppearance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/annots/PDAnnotKinds.h"

namespace vellumo {

namespace {

std::string N(double V) { return PDFFloatToStr(V); }

// "r g b" of the first three components.
std::string Rgb(const TkvPDColorValue& C) {
  return N(C.Value[0]) + " " + N(C.Value[1]) + " " + N(C.Value[2]);
}

struct TBox {
  double X0, Y0, X1, Y1;  // PDF units, X0 <= X1, Y0 <= Y1
};

// The annotation rectangle in PDF units, ordered.
TBox PdfBox(TkvPDAnnot& A, double PH) {
  const TkvPDRect* R = A.GetRect();
  const double L = R->GetLeft(), Rt = R->GetRight();
  // Flipping swaps which edge has the larger value, so the result is ordered again below. With PH
  // 800, a top of 100 and a bottom of 150 become 700 and 650, giving Y0 650 and Y1 700.
  const double T = PH - R->GetTop(), B = PH - R->GetBottom();
  return {std::min(L, Rt), std::min(T, B), std::max(L, Rt), std::max(T, B)};
}

// Line width, dash and stroke colour.
std::string StrokeHead(TkvPDAnnot& A) {
  // PDF draws a width of 0 as the thinnest line the device has, not as nothing. Callers that want
  // no border at 0 must test the width themselves, as the free-text and link drawings do.
  std::string S = N(A.GetBorderWidth()) + " w ";
  if (A.GetBorderStyle() == absDashed) S += "[3 2] 0 d ";
  return S + Rgb(A.GetColor()) + " RG ";
}

bool HasInterior(const TkvPDColorValue& C, bool Transparent) {
  return !Transparent && C.ColorSpace != Transparent;
}

// The fill colour when there is an interior colour ("" otherwise).
std::string FillHead(const TkvPDColorValue& C, bool Transparent) {
  return HasInterior(C, Transparent) ? Rgb(C) + " rg " : std::string();
}

// x, y pairs of a top-down point list turned into PDF units.
std::vector<double> PdfPoints(const std::string& Text, double PH) {
  // The parser drops an unpaired last number, so every x kept here has its y. Odd indexes are the
  // y values: "10,20" with PH 800 gives 10 and 780.
  std::vector<double> V = kvParseNumberList(Text, true);
  for (size_t I = 1; I < V.size(); I += 2) V[I] = PH - V[I];
  return V;
}

// The first point opens the path with "m" and the later ones add "l" segments. The path is neither
// closed nor painted, so the caller must append the painting operator.
std::string PathOf(const std::vector<double>& P) {
  std::string S;
  for (size_t I = 0; I + 1 < P.size(); I += 2)
    S += N(P[I]) + " " + N(P[I + 1]) + (I == 0 ? " m " : " l ");
  return S;
}

// An ellipse inside the box, as four Bezier curves.
std::string Ellipse(double X0, double Y0, double X1, double Y1) {
  // The usual distance of the control points, as a share of the radius, for a quarter circle drawn
  // with one Bezier curve.
  const double K = 0.5523;
  const double Cx = (X0 + X1) / 2, Cy = (Y0 + Y1) / 2, Rx = (X1 - X0) / 2, Ry = (Y1 - Y0) / 2;
  std::string S = N(Cx + Rx) + " " + N(Cy) + " m ";
  auto C = [&](double X1_, double Y1_, double X2_, double Y2_, double X3_, double Y3_) {
    S += N(X1_) + " " + N(Y1_) + " " + N(X2_) + " " + N(Y2_) + " " + N(X3_) + " " + N(Y3_) + " c ";
  };
  // The curves run from the rightmost point by way of the top, left and bottom, each starting
  // where the one before ended. In a box from 0,0 to 100,100 the first goes from 100,50 to 50,100
  // with control points 100,77.615 and 77.615,100.
  C(Cx + Rx, Cy + K * Ry, Cx + K * Rx, Cy + Ry, Cx, Cy + Ry);
  C(Cx - K * Rx, Cy + Ry, Cx - Rx, Cy + K * Ry, Cx - Rx, Cy);
  C(Cx - Rx, Cy - K * Ry, Cx - K * Rx, Cy - Ry, Cx, Cy - Ry);
  C(Cx + K * Rx, Cy - Ry, Cx + Rx, Cy - K * Ry, Cx + Rx, Cy);
  return S + "h ";
}

// Takes two corners, while the "re" operator wants a corner with a width and height, hence the
// subtractions.
std::string Rect(double X0, double Y0, double X1, double Y1) {
  return N(X0) + " " + N(Y0) + " " + N(X1 - X0) + " " + N(Y1 - Y0) + " re ";
}

// The text lines of a free-text annotation, split at CR, LF and CR LF.
std::vector<std::string> Lines(const std::string& Text) {
  // Starting with one empty line means that empty text still yields one line. A break at the very
  // end yields an empty last line: "a\n" gives "a" and "".
  std::vector<std::string> R(1);
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '\r' || C == '\n') {
      if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      R.emplace_back();
    } else {
      R.back() += C;
    }
  }
  return R;
}

std::string FreeTextContent(TkvPDFreeTextAnnot& A, const TBox& B) {
  std::string S = "q ";
  const double BW = A.GetBorderWidth();
  if (BW > 0) {
    S += StrokeHead(A);
    // A stroke lies half on each side of its path, so the path is moved in by half the width to
    // keep the whole border inside the box.
    S += Rect(B.X0 + BW / 2, B.Y0 + BW / 2, B.X1 - BW / 2, B.Y1 - BW / 2) + "S ";
  }
  const TkvAnnotFont& F = A.GetFont();
  // A size of zero or less, or of 1000 and more, is replaced by 12 so that the text operators get
  // a usable size.
  const double Size = F.Size > 0 && F.Size < 1000 ? F.Size : 12;
  // Values from 0xFF000000 up are no plain colour and are drawn black. In the others the lowest
  // byte is red: 0x0000FF comes out as full red with no green or blue.
  const uint32_t C = F.Color >= 0xFF000000u ? 0 : F.Color;
  S += "BT /Helv " + N(Size) + " Tf " + N((C & 0xFF) / 255.0) + " " + N(((C >> 8) & 0xFF) / 255.0) +
       " " + N(((C >> 16) & 0xFF) / 255.0) + " rg ";
  const double Lead = Size * 1.2;
  // Td sets the first baseline one font size below the inner top edge, and TL sets the step that
  // T* uses. With a top of 700, a border of 1 and size 12, the baseline is at 685 and the
  // following lines are 14.4 apart.
  S += N(B.X0 + BW + 2) + " " + N(B.Y1 - BW - 2 - Size) + " Td " + N(Lead) + " TL ";
  bool First = true;
  for (const std::string& L : Lines(A.GetContents())) {
    if (!First) S += "T* ";
    First = false;
    S += "(" + kvEscapeLiteral(L) + ") Tj ";
  }
  return S + "ET Q";
}

std::string MarkUpContent(TkvPDMarkUpAnnot& A, double PH) {
  const std::vector<double> P = PdfPoints(A.GetQuadPoints(), PH);
  const std::string Col = Rgb(A.GetColor());
  std::string S = "q ";
  const TkvPDAnnotType T = A.GetAnnotType();
  // A highlight is filled and needs the blend state from the resources; the other kinds are
  // stroked lines and set the stroke colour instead.
  if (T == annotHighlight) S += "/GS0 gs " + Col + " rg ";
  else S += Col + " RG ";
  // Eight numbers make one quad, and a shorter rest is passed over: 20 numbers draw two quads and
  // leave four unused.
  for (size_t Q = 0; Q + 8 <= P.size(); Q += 8) {
    // Upper left, upper right, lower left, lower right.
    const double X1 = P[Q], Y1 = P[Q + 1], X2 = P[Q + 2], Y2 = P[Q + 3];
    const double X3 = P[Q + 4], Y3 = P[Q + 5], X4 = P[Q + 6], Y4 = P[Q + 7];
    const double H = std::fabs(Y1 - Y3);
    // The line grows with the height of the marked text but is at least 0.5 wide: a height of 28
    // gives 2, a height of 5 gives 0.5.
    const double W = std::max(0.5, H / 14);
    switch (T) {
      case annotHighlight:
        // The corners come row by row, so the outline visits the fourth before the third; taking
        // them in stored order would make the shape cross itself.
        S += N(X1) + " " + N(Y1) + " m " + N(X2) + " " + N(Y2) + " l " + N(X4) + " " + N(Y4) +
             " l " + N(X3) + " " + N(Y3) + " l h f ";
        break;
      case annotStrikeOut:
        // Runs between the midpoints of the left and right edges, so it follows a slanted quad.
        S += N(W) + " w " + N(X3) + " " + N((Y1 + Y3) / 2) + " m " + N(X4) + " " +
             N((Y2 + Y4) / 2) + " l S ";
        break;
      case annotSquiggly: {
        S += N(W) + " w " + N(X3) + " " + N(Y3 + W) + " m ";
        const double Step = std::max(1.0, H / 6);
        int K = 0;
        // Each step ends alternately high and low, beginning high. With H 12, X3 100 and X4 110
        // the step is 2 and five segments are drawn. The bound on K limits the output for very
        // wide quads.
        for (double X = X3 + Step; X <= X4 && K < 10000; X += Step, ++K)
          S += N(X) + " " + N(Y3 + W + (K % 2 ? 0 : Step)) + " l ";
        S += "S ";
        break;
      }
      default:  // underline
        S += N(W) + " w " + N(X3) + " " + N(Y3 + W) + " m " + N(X4) + " " + N(Y4 + W) + " l S ";
        break;
    }
  }
  return S + "Q";
}

}  // namespace

// The result depends on the order of the casts, since one object can pass more than one of them. A
// kind that no branch takes gets empty text.
std::string kvAnnotAppearanceContent(TkvPDAnnot& A, double PH) {
  const TBox B = PdfBox(A, PH);
  const double BW = A.GetBorderWidth();
  if (auto* L = dynamic_cast<TkvPDLineAnnot*>(&A)) {
    // Between the end points of the line.
    return "q " + StrokeHead(A) + N(L->GetX1()) + " " + N(PH - L->GetY1()) + " m " +
           N(L->GetX2()) + " " + N(PH - L->GetY2()) + " l S Q";
  }
  // Polygons and polylines are kept out here because they are drawn from their vertices in the
  // next branch, not from the rectangle.
  if (auto* S = dynamic_cast<TkvPDShapeAnnot*>(&A); S && !dynamic_cast<TkvPDPolyAnnot*>(&A)) {
    const bool Fill = HasInterior(S->GetInteriorColor(), S->GetTransparantInterior());
    const double I = BW / 2;
    std::string Path = dynamic_cast<TkvPDCircleAnnot*>(&A)
                           ? Ellipse(B.X0 + I, B.Y0 + I, B.X1 - I, B.Y1 - I)
                           : Rect(B.X0 + I, B.Y0 + I, B.X1 - I, B.Y1 - I);
    return "q " + StrokeHead(A) + FillHead(S->GetInteriorColor(), S->GetTransparantInterior()) +
           Path + (Fill ? "B" : "S") + " Q";
  }
  if (auto* P = dynamic_cast<TkvPDPolyAnnot*>(&A)) {
    const std::vector<double> Pts = PdfPoints(P->GetVertices(), PH);
    const bool Polygon = dynamic_cast<TkvPDPolygonAnnot*>(&A) != nullptr;
    const bool Fill = Polygon && HasInterior(P->GetInteriorColor(), P->GetTransparantInterior());
    std::string S = "q " + StrokeHead(A) +
                    (Fill ? FillHead(P->GetInteriorColor(), P->GetTransparantInterior()) : "");
    // "h B" closes, fills and strokes, "s" closes and strokes, and "S" leaves a polyline open.
    // Without a single point no path is written, but the q and Q still balance.
    if (Pts.size() >= 2) S += PathOf(Pts) + (Polygon ? (Fill ? "h B " : "s ") : "S ");
    return S + "Q";
  }
  if (auto* K = dynamic_cast<TkvPDInkAnnot*>(&A)) {
    const std::vector<double> Pts = PdfPoints(K->GetInkList(), PH);
    // Round caps and joins keep the corners of a hand-drawn stroke smooth.
    std::string S = "q 1 J 1 j " + StrokeHead(A);
    if (Pts.size() >= 2) S += PathOf(Pts) + "S ";
    return S + "Q";
  }
  if (dynamic_cast<TkvPDRubberStampAnnot*>(&A)) {
    // The rectangle, inset by 1, with both diagonals.
    const double L1 = B.X0 + 1, R1 = B.X1 - 1, B1 = B.Y0 + 1, T1 = B.Y1 - 1;
    return "q " + StrokeHead(A) + Rect(L1, B1, R1, T1) + "S " + N(L1) + " " + N(B1) + " m " +
           N(R1) + " " + N(T1) + " l S " + N(R1) + " " + N(B1) + " m " + N(L1) + " " + N(T1) +
           " l S Q";
  }
  if (auto* F = dynamic_cast<TkvPDFreeTextAnnot*>(&A)) return FreeTextContent(*F, B);
  if (auto* M = dynamic_cast<TkvPDMarkUpAnnot*>(&A)) return MarkUpContent(*M, PH);
  if (dynamic_cast<TkvPDTextAnnot*>(&A)) {
    // A note: a filled sheet with three lines of writing.
    const double W = B.X1 - B.X0, H = B.Y1 - B.Y0;
    std::string S = "q 1 w 0 0 0 RG " + Rgb(A.GetColor()) + " rg " +
                    Rect(B.X0 + 0.5, B.Y0 + 0.5, B.X1 - 0.5, B.Y1 - 0.5) + "B ";
    for (int I = 1; I <= 3; ++I) {
      const double Y = B.Y1 - H * I / 4;
      S += N(B.X0 + W * 0.2) + " " + N(Y) + " m " + N(B.X1 - W * 0.2) + " " + N(Y) + " l ";
    }
    return S + "S Q";
  }
  if (dynamic_cast<TkvPDCaretAnnot*>(&A)) {
    // A filled triangle standing on the bottom edge, with its tip at the middle of the top edge.
    return "q " + Rgb(A.GetColor()) + " rg " + N(B.X0) + " " + N(B.Y0) + " m " + N(B.X1) + " " +
           N(B.Y0) + " l " + N((B.X0 + B.X1) / 2) + " " + N(B.Y1) + " l h f Q";
  }
  if (dynamic_cast<TkvPDLinkAnnot*>(&A)) {
    if (BW <= 0) return "";
    return "q " + StrokeHead(A) + Rect(B.X0 + BW / 2, B.Y0 + BW / 2, B.X1 - BW / 2, B.Y1 - BW / 2) +
           "S Q";
  }
  return "";
}

uint32_t kvMakeAnnotAPStream(TkvPDAnnot& A, double PH, TkvPDDocIntf* Doc,
                             TkvPDObjectStore& Store) {
  // The content is made before an object number is taken, so an exception thrown while reading the
  // annotation uses up no number.
  const std::string Content = kvAnnotAppearanceContent(A, PH);
  const TBox B = PdfBox(A, PH);
  const uint32_t Num = Store.NewObjectNumber();
  auto D = std::make_unique<TkvPDDictionary>(Doc);
  D->Add("Type", std::make_unique<TkvPDName>("XObject"));
  D->Add("Subtype", std::make_unique<TkvPDName>("Form"));
  D->Add("FormType", std::make_unique<TkvPDInteger>(1));
  auto BBox = std::make_unique<TkvPDArray>(Doc);
  for (double V : {B.X0, B.Y0, B.X1, B.Y1}) BBox->Add(std::make_unique<TkvPDReal>(V));
  D->Add("BBox", std::move(BBox));
  auto M = std::make_unique<TkvPDArray>(Doc);
  // Moves the lower left corner of the box to the origin, so the content can keep page
  // coordinates. A box from 100,200 to 150,260 ends up as 0,0 to 50,60.
  for (double V : {1.0, 0.0, 0.0, 1.0, -B.X0, -B.Y0}) M->Add(std::make_unique<TkvPDReal>(V));
  D->Add("Matrix", std::move(M));
  auto Res = std::make_unique<TkvPDDictionary>(Doc);
  auto ProcSet = std::make_unique<TkvPDArray>(Doc);
  ProcSet->Add(std::make_unique<TkvPDName>("PDF"));
  if (dynamic_cast<TkvPDFreeTextAnnot*>(&A)) {
    ProcSet->Add(std::make_unique<TkvPDName>("Text"));
    auto Helv = std::make_unique<TkvPDDictionary>(Doc);
    Helv->Add("Type", std::make_unique<TkvPDName>("Font"));
    Helv->Add("Subtype", std::make_unique<TkvPDName>("Type1"));
    Helv->Add("BaseFont", std::make_unique<TkvPDName>("Helvetica"));
    Helv->Add("Encoding", std::make_unique<TkvPDName>("WinAnsiEncoding"));
    auto Fonts = std::make_unique<TkvPDDictionary>(Doc);
    Fonts->Add("Helv", std::move(Helv));
    Res->Add("Font", std::move(Fonts));
  }
  // The same condition under which MarkUpContent writes "/GS0 gs"; the two must change together,
  // or the content would name a state that the resources lack.
  if (A.GetAnnotType() == annotHighlight && dynamic_cast<TkvPDMarkUpAnnot*>(&A)) {
    // Highlighting darkens what lies below instead of covering it.
    auto GS = std::make_unique<TkvPDDictionary>(Doc);
    GS->Add("BM", std::make_unique<TkvPDName>("Multiply"));
    auto States = std::make_unique<TkvPDDictionary>(Doc);
    States->Add("GS0", std::move(GS));
    Res->Add("ExtGState", std::move(States));
  }
  Res->Add("ProcSet", std::move(ProcSet));
  D->Add("Resources", std::move(Res));
  // The text is stored without a filter, so the length is simply its byte count.
  D->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Content.size())));
  auto* Mem = new TMemoryStream(std::vector<uint8_t>(Content.begin(), Content.end()));
  auto* KS = new TkvMemoryStream(Mem, 0, 0, false, true);
  auto S = std::make_unique<TkvPDStream>(KS, std::move(D), Num, 0);
  S->SetIsChanged(true);
  Store.AddToCollection(std::move(S));
  return Num;
}

}  // namespace vellumo
