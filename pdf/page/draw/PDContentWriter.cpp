/*
 * Turns drawing calls into PDF content-stream text for one page. Path and text calls append
 * operators to a string, allowing for the page's rotation and the corner of its visible box, and
 * Flush compresses that string into the layer stream; the destructor does not flush, so a caller
 * must. Fonts, opacity states and one-line streams are cached in a shared resource object, which
 * also finds or adds the name under which a page refers to them. Its Finish belongs after the last
 * glyph-based text, because it updates the composite fonts that such text has fed.
 */
#include "pdf/page/draw/PDContentWriter.h"

#include <algorithm>
#include <cmath>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/document/PDResource.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/FlateEncode.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"
#include "pdf/text/PD8bitFont.h"
#include "pdf/text/PDCIDFont.h"
#include "pdf/text/kvFont.h"
#include "pdf/text/kvUniscribe.h"
#include "platform/fonts/FontTypes.h"
#include "platform/fonts/Fonts.h"

namespace vellumo {

namespace {

constexpr double kDegToRad = 0.017453292519943295769;
const char* const kEol = "\r\n";

std::string F(double V) { return PDFFloatToStr(V); }
// With three digits the threshold is 0.0005, so -0.0004, or the tiny remainder that cos gives at
// 90 degrees, is written as plain zero.
std::string Fixed(double V, int Digits) {
  if (std::fabs(V) < 0.5 * std::pow(10.0, -Digits)) V = 0;  // no "-0.000"
  return PDFFloatToStrF(V, ffFixed, 18, Digits);
}

// A stream object over Data registered under Number (replacing what had the number). Data
// encoded as Dict's /Filter says is held as stored bytes, so that reads in memory (the
// page rendered before a save) decode it as a read file's stream would be.
TkvPDStream* PutStream(TkvPDDocument& Doc, uint32_t Number, std::vector<uint8_t> Data,
                       std::unique_ptr<TkvPDDictionary> Dict) {
  // The count is that of the bytes as stored, after any encoding, and has to be read before Data
  // is moved away.
  Dict->SetKeyValue("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Data.size())));
  auto* M = new TMemoryStream(std::move(Data));
  auto* K = new TkvMemoryStream(M, 0, 0, false, true);
  const bool Encoded = Dict->LookUp("Filter") != nullptr;
  auto S = Encoded ? TkvPDStream::FromStored(K, std::move(Dict), Number, 0)
                   : std::make_unique<TkvPDStream>(K, std::move(Dict), Number, 0);
  S->SetIsChanged(true);
  // Taken before the move below. The document owns the stream, and a later call with the same
  // number replaces it, so callers must not keep an older pointer.
  TkvPDStream* R = S.get();
  Doc.AddToCollection(std::move(S));
  return R;
}

// The text cut into lines at LF and at a CR not followed by LF; a tab becomes eight spaces
// and the control bytes 8, 12 and 13 are dropped.
std::vector<std::string> SplitTextLines(const std::string& Text) {
  // Starting with one line means empty text still gives one empty line. The text "a\r\nb\n" gives
  // "a", "b" and a last empty line.
  std::vector<std::string> Lines(1);
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '\n' || (C == '\r' && (I + 1 >= Text.size() || Text[I + 1] != '\n'))) {
      Lines.emplace_back();
    } else if (C == '\t') {
      Lines.back() += "        ";
    } else if (C != 8 && C != 12 && C != 13) {
      Lines.back() += C;
    }
  }
  return Lines;
}

// Fills the digits from the right and keeps only the low 16 bits: 31 becomes 001F. The fixed width
// lets glyph numbers follow each other in a string without separators.
std::string Hex4(uint32_t V) {
  static const char* D = "0123456789ABCDEF";
  std::string S(4, '0');
  for (int I = 3; I >= 0; --I, V >>= 4) S[static_cast<size_t>(I)] = D[V & 15];
  return S;
}

std::string GlyphIDsToHex(const std::vector<std::unique_ptr<TkvGlyphInfo>>& List) {
  std::string S;
  S.reserve(List.size() * 4);
  for (const auto& G : List) S += Hex4(G->GetID());
  return S;
}

}  // namespace

// An unescaped parenthesis or backslash could end the literal early or change its meaning, and a
// PDF reader takes a raw CR inside a literal as LF. So "a(b" is written as "a\(b".
std::string kvEscapeLiteral(const std::string& S) {
  std::string R;
  R.reserve(S.size() + 8);
  for (char C : S) {
    switch (C) {
      case '(': R += "\\("; break;
      case ')': R += "\\)"; break;
      case '\\': R += "\\\\"; break;
      case '\r': R += "\\r"; break;
      case '\n': R += "\\n"; break;
      default: R += C;
    }
  }
  return R;
}

// --- shared resources ---------------------------------------------------------------------

TkvPDDrawResources::TkvPDDrawResources(TkvPDDocument& ADoc) : FDoc(ADoc) {}

// An exception leaving a destructor would end the program, so it is swallowed here; a caller that
// wants to know of a failure has to call Finish itself. The document must still exist at this
// point.
TkvPDDrawResources::~TkvPDDrawResources() {
  try {
    Finish();
  } catch (...) {
  }
}

TkvPD8bitFont* TkvPDDrawResources::SimpleFont(const TkvFont& AFont) {
  // Underline and strikeout are left out of the key, since they are drawn as separate lines and
  // need no other font.
  const int Style = AFont.GetStyle() & (fsBold | fsItalic);
  // A font that brings its own file or stream counts as embedded even when FEmbedInstalled is off.
  const bool Embed = FEmbedInstalled || !AFont.GetFileName().empty() || AFont.GetStream();
  auto Key = std::make_tuple(AFont.GetName(), Style, AFont.GetSize(), Embed);
  auto It = FSimple.find(Key);
  if (It == FSimple.end()) {
    TSimple S;
    // The installed face's program goes into the file with the font (a face of a
    // collection is measured but not embedded).
    TkvFont Copy(AFont.GetName(), AFont.GetSize(), AFont.GetStyle(), AFont.GetColor());
    Copy.SetEncoding(AFont.GetEncoding());
    if (!AFont.GetFileName().empty()) {
      Copy.SetFileName(AFont.GetFileName());
    } else if (AFont.GetStream()) {
      Copy.SetStream(*AFont.GetStream());
    } else if (Embed) {
      const TFontResolution R = ResolveFont(TFontDesc::Make(
          AFont.GetName(), AFont.GetSize(), (Style & fsBold) != 0, (Style & fsItalic) != 0));
      // A face with synthetic bold or italic is passed over too, because its file holds only the
      // outlines without that style.
      if (R.FaceIndex == 0 && !R.FileName.empty() && !R.SyntheticBold && !R.SyntheticItalic)
        Copy.SetFileName(R.FileName);
    }
    S.Font = std::make_unique<TkvPD8bitFont>(&FDoc, nullptr, Copy);
    // An empty name marks a font that could not be loaded. The entry is cached without a font, so
    // later calls return null at once instead of trying again.
    if (S.Font->GetName().empty()) S.Font.reset();
    It = FSimple.emplace(Key, std::move(S)).first;
  }
  TSimple& S = It->second;
  if (!S.Font) return nullptr;
  if (!S.DictOwner) {
    TkvPD8bitFont*& Owner = FSimpleDicts[{AFont.GetName(), Style, Embed}];
    if (!Owner) {
      S.Font->SetTag("F");
      S.Font->CreateFontDict();
      if (!S.Font->GetBaseObject()) return nullptr;
      Owner = S.Font.get();
    }
    S.DictOwner = Owner;
  }
  return S.Font.get();
}

// Built at size 1000, so the object does not depend on the drawing size, which Tf supplies later.
// On failure the slot stays empty and, unlike in SimpleFont, the next call tries again.
TkvPDCIDFont* TkvPDDrawResources::CompositeFont(const TkvFont& AFont) {
  auto& Slot = FComposite[AFont.GetName()];
  if (!Slot) {
    TkvFont Copy(AFont.GetName(), 1000, AFont.GetStyle(), AFont.GetColor());
    auto Font = std::make_unique<TkvPDCIDFont>(&FDoc, nullptr, Copy);
    if (TkvPDCIDFont::GetProcessorStatus() != 0 || Font->GetName().empty()) return nullptr;
    Font->SetTag("F");
    Font->CreateFontDict();
    if (!Font->GetBaseObject()) return nullptr;
    Slot = std::move(Font);
  }
  return Slot.get();
}

// Format is part of the key, so the same bytes in two formats count as two images.
TkvPDStream* TkvPDDrawResources::FindImage(const std::string& Data, int Format) const {
  auto It = FImages.find({std::hash<std::string>()(Data), Data.size(), Format});
  return It == FImages.end() ? nullptr : It->second;
}

// Keeps a plain pointer and takes no ownership, so the stream has to outlive the cache. The same
// key again overwrites the earlier entry.
void TkvPDDrawResources::RememberImage(const std::string& Data, int Format, TkvPDStream* Image) {
  FImages[{std::hash<std::string>()(Data), Data.size(), Format}] = Image;
}

// Reuses the name the page already has for this object, and adds a new entry only when there is
// none. Dict must be a numbered object, since the search goes by object number.
std::string TkvPDDrawResources::ResourceTag(TkvPDPage& Page, int Kind,
                                            const TkvPDBaseObject* Dict) {
  const auto Type = static_cast<TkvPDResourceType>(Kind);
  TkvPDResource* Res = Page.GetResource();
  if (Res) {
    if (TkvPDDictionary* K = Res->GetKindDict(Type))
      for (int32_t I = 0; I < K->GetLength(); ++I) {
        // Direct values are skipped: they are not references and have no object number to compare.
        const TkvPDBaseObject* V = K->GetValueRefObj(I);
        if (V && V->IsIndirectRef() && V->GetObjNumber() == Dict->GetObjNumber())
          return K->GetKey(I);
      }
  }
  // For a page without resources the empty object only supplies a first name; the entry itself is
  // made by AddResource.
  TkvPDResource Empty(nullptr, nullptr, nullptr);
  const std::string Name = (Res ? Res : &Empty)->GetResourceName(Type);
  Page.AddResource(Type, Name, Dict);
  return Name;
}

// Opacities are compared in thousandths, so 0.5 and 0.5000001 both give the key 500 and share one
// object, which keeps the values of the first call.
TkvPDDictionary* TkvPDDrawResources::GraphicsState(double Stroke, double Fill) {
  const auto Key = std::make_pair(static_cast<int>(std::lround(Stroke * 1000)),
                                  static_cast<int>(std::lround(Fill * 1000)));
  TkvPDDictionary*& D = FGStates[Key];
  if (!D) {
    const uint32_t N = FDoc.NewObjectNumber();
    auto G = std::make_unique<TkvPDDictionary>(N, 0, FDoc.GetBaseDoc());
    G->Add("Type", std::make_unique<TkvPDName>("ExtGState"));
    // Case matters here: lower-case ca is the opacity for fills, CA the one for strokes.
    G->Add("ca", std::make_unique<TkvPDReal>(Fill));
    G->Add("CA", std::make_unique<TkvPDReal>(Stroke));
    G->SetIsChanged(true);
    D = G.get();
    FDoc.AddToCollection(std::move(G));
  }
  return D;
}

// Object number 0 is never an ordinary object in PDF, so the zero of a fresh map entry can mean
// "not made yet". The line ends around the text keep its operators apart from neighbouring content
// streams: "q" is stored as five bytes.
uint32_t TkvPDDrawResources::OneLineStream(const std::string& Text) {
  uint32_t& N = FOneLine[Text];
  if (N == 0) {
    N = FDoc.NewObjectNumber();
    const std::string Data = std::string(kEol) + Text + kEol;
    PutStream(FDoc, N, std::vector<uint8_t>(Data.begin(), Data.end()),
              std::make_unique<TkvPDDictionary>(FDoc.GetBaseDoc()));
  }
  return N;
}

// TextOutEx hands its glyphs to these fonts, so Update has to wait for the last of them. Slots
// left empty by a failed CompositeFont are skipped.
void TkvPDDrawResources::Finish() {
  for (auto& [Name, Font] : FComposite)
    if (Font) Font->Update();
}

// --- the writer ---------------------------------------------------------------------------

TkvPDContentWriter::TkvPDContentWriter(TkvPDDrawResources& ARes, TkvPDPage& APage,
                                       TkvPDStream* ALayer)
    : FRes(ARes), FPage(APage), FLayer(ALayer) {
  FRotate = APage.GetRotate();
  // At an angle such as 45 the path-building and text calls return without writing anything, as
  // the page mapping covers quarter turns only.
  FValid = FRotate % 90 == 0;
  const TkvPageSize S = APage.GetPageSize();
  FWidth = S.Width;
  FHeight = S.Height;
  // The lower-left corner of the part of the page that is shown: the crop box's, kept on
  // the media box.
  TkvPDRect* Crop = APage.GetCropbox();
  TkvPDRect* Media = APage.GetMediabox();
  // A PDF rectangle may be given by any two opposite corners, so the lower-left one has to be
  // worked out.
  auto Low = [](TkvPDRect* R, double& X, double& Y) {
    X = std::min(R->GetLeft(), R->GetRight());
    Y = std::min(R->GetTop(), R->GetBottom());
  };
  if (Crop) Low(Crop, FOffX, FOffY);
  else if (Media) Low(Media, FOffX, FOffY);
  if (Crop && Media) {
    double MX = 0, MY = 0;
    Low(Media, MX, MY);
    const double CW = std::fabs(Crop->GetRight() - Crop->GetLeft());
    const double CH = std::fabs(Crop->GetTop() - Crop->GetBottom());
    // A crop box wholly off the media box is ignored, as the page size does.
    if (S.Width != CW || S.Height != CH) {
      // The crop box sticks out of the media box. With a media box from (0, 0) and a crop box from
      // (-50, -50), the visible part starts at (0, 0).
      FOffX = std::max(FOffX, MX);
      FOffY = std::max(FOffY, MY);
      // A page size equal to the media box means the crop box had no effect, so its corner must
      // not shift the drawing.
      if (S.Width == std::fabs(Media->GetRight() - Media->GetLeft()) &&
          S.Height == std::fabs(Media->GetTop() - Media->GetBottom()))
        FOffX = MX, FOffY = MY;
    }
  }
}

TkvPDContentWriter::~TkvPDContentWriter() = default;

// FText is not cleared, so a second Flush writes the whole content again, not just what was added
// since. Without a layer nothing is written.
void TkvPDContentWriter::Flush() {
  if (!FLayer) return;
  const uint32_t N = FLayer->GetObjNumber();
  std::vector<uint8_t> Data = FlateCompressBytes(reinterpret_cast<const uint8_t*>(FText.data()),
                                                 FText.size());
  auto D = std::make_unique<TkvPDDictionary>(FRes.GetDocument().GetBaseDoc());
  D->Add("Filter", std::make_unique<TkvPDName>("FlateDecode"));
  // The old stream object has been replaced under its number, so FLayer must be pointed at the new
  // one.
  FLayer = PutStream(FRes.GetDocument(), N, std::move(Data), std::move(D));
}

// Takes a point as seen on the turned page to unrotated page space. On a page 600 wide with
// rotation 90, (100, 50) becomes (550, 100), before the offset of the visible box is added.
void TkvPDContentWriter::MapPoint(double X, double Y, double& OX, double& OY) const {
  switch (FRotate) {
    case 90: OX = FWidth - Y, OY = X; break;
    case 180: OX = FWidth - X, OY = FHeight - Y; break;
    case 270: OX = Y, OY = FHeight - X; break;
    default: OX = X, OY = Y;
  }
  OX += FOffX;
  OY += FOffY;
}

// The same mapping as MapPoint, but as a matrix, because text needs its glyphs turned and not just
// its position. It opens a q that the caller must close with Q.
std::string TkvPDContentWriter::PageMatrix() const {
  double A = 1, B = 0, C = 0, D = 1, E = 0, Fy = 0;
  switch (FRotate) {
    case 90: A = 0, B = 1, C = -1, D = 0, E = FWidth; break;
    case 180: A = -1, D = -1, E = FWidth, Fy = FHeight; break;
    case 270: A = 0, B = -1, C = 1, D = 0, Fy = FHeight; break;
    default: break;
  }
  E += FOffX;
  Fy += FOffY;
  std::string S = std::string("q") + kEol;
  // An identity matrix is left out, but the q above is written regardless, so the closing Q still
  // has its partner.
  if (FRotate != 0 || E != 0 || Fy != 0)
    S += F(A) + " " + F(B) + " " + F(C) + " " + F(D) + " " + F(E) + " " + F(Fy) + " cm" + kEol;
  return S;
}

void TkvPDContentWriter::Point(double X, double Y) {
  double OX = 0, OY = 0;
  MapPoint(X, Y, OX, OY);
  FText += F(OX);
  FText += ' ';
  FText += F(OY);
}

// Needs a matching Restore; colours, widths and opacity set between the two end with it.
void TkvPDContentWriter::Save() { Append(std::string("q") + kEol); }
void TkvPDContentWriter::Restore() { Append(std::string("Q") + kEol); }

void TkvPDContentWriter::MoveTo(double AX, double AY) {
  if (!FValid) return;
  Point(AX, AY);
  Append(std::string(" m") + kEol);
}

void TkvPDContentWriter::LineTo(double AX, double AY) {
  if (!FValid) return;
  Point(AX, AY);
  Append(std::string(" l") + kEol);
}

void TkvPDContentWriter::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (!FValid) return;
  Point(X1, Y1);
  FText += ' ';
  Point(X2, Y2);
  FText += ' ';
  Point(X3, Y3);
  Append(std::string(" c") + kEol);
}

void TkvPDContentWriter::Rectangle(double X1, double Y1, double X2, double Y2) {
  if (!FValid) return;
  // Both corners go through the page mapping; "re" takes the lower-left corner and the
  // size in page space.
  double AX = 0, AY = 0, BX = 0, BY = 0;
  MapPoint(X1, Y1, AX, AY);
  MapPoint(X2, Y2, BX, BY);
  // A quarter turn swaps width and height. With rotation 90 and width 600, corners (10, 20) and
  // (110, 70) map to (580, 10) and (530, 110), giving "530 10 50 100 re" without an offset.
  Append(F(std::min(AX, BX)) + " " + F(std::min(AY, BY)) + " " + F(std::fabs(BX - AX)) + " " +
         F(std::fabs(BY - AY)) + " re" + kEol);
}

void TkvPDContentWriter::ClosePath() { Append(std::string("h") + kEol); }
void TkvPDContentWriter::EndPath() { Append(std::string("n") + kEol); }
void TkvPDContentWriter::StrokePath() { Append(std::string("S") + kEol); }
void TkvPDContentWriter::CloseAndStrokePath() { Append(std::string("s") + kEol); }
// The star selects the even-odd rule, under which an outline nested in another leaves a hole
// whatever its direction.
void TkvPDContentWriter::FillPath() { Append((FEvenOddFillMode ? "f*" : "f") + std::string(kEol)); }
// Painting uses up the path, so filling and stroking the same outline takes this one operator, not
// FillPath followed by StrokePath.
void TkvPDContentWriter::FillAndStrokePath() {
  Append((FEvenOddFillMode ? "B*" : "B") + std::string(kEol));
}
void TkvPDContentWriter::CloseFillAndStrokePath() {
  Append((FEvenOddFillMode ? "b*" : "b") + std::string(kEol));
}

void TkvPDContentWriter::SetPenColor(uint8_t AR, uint8_t AG, uint8_t AB) {
  Append(ColorToPDFRGBText(AR, AG, AB) + " RG" + kEol);
}

void TkvPDContentWriter::SetBrushColor(uint8_t AR, uint8_t AG, uint8_t AB) {
  Append(ColorToPDFRGBText(AR, AG, AB) + " rg" + kEol);
}

void TkvPDContentWriter::SetPenWidth(double AValue) { Append(F(AValue) + " w" + kEol); }

// The enumerator's number is written as it is, so TTextRenderMode has to keep the numbering of the
// Tr operator.
void TkvPDContentWriter::SetTextRenderMode(TTextRenderMode AValue) {
  Append(std::to_string(static_cast<int>(AValue)) + " Tr" + kEol);
}

// Writes dash, join and cap together; a style without a case writes nothing and leaves the earlier
// setting in force. Dash lengths are alternately on and off, 16 and 8 for psDash, and do not grow
// with the pen width.
void TkvPDContentWriter::SetDashPattern() {
  std::string S;
  switch (FPenStyle) {
    case psSolid: S += "[]0 d "; break;
    case psDash: S += "[16 8]0 d "; break;
    case psDot: S += "[3 4]0 d "; break;
    case psDashDot: S += "[8 4 2 4]0 d "; break;
    case psDashDotDot: S += "[8 4 2 4 2 8]0 d "; break;
    default: break;
  }
  switch (FPenJoinStyle) {
    case TkvPenJoinStyle::pjsBevel: S += "2 j "; break;
    case TkvPenJoinStyle::pjsMiter: S += "0 j "; break;
    case TkvPenJoinStyle::pjsRound: S += "1 j "; break;
    default: break;
  }
  switch (FPenCapStyle) {
    case pcsRound: S += "1 J "; break;
    case pcsSquare: S += "2 J "; break;
    case pcsFlat: S += "0 J "; break;
    default: break;
  }
  Append(S);
}

// Only returns the name; the page must have a pattern resource under it. An empty string means the
// style has no hatch.
std::string TkvPDContentWriter::GetPattern(TBrushStyle aBrushStyle) {
  switch (aBrushStyle) {
    case bsHorizontal: return "PH";
    case bsVertical: return "PV";
    case bsFDiagonal: return "PFD";
    case bsBDiagonal: return "PBD";
    case bsCross: return "PC";
    case bsDiagCross: return "PDC";
    default: return std::string();
  }
}

void TkvPDContentWriter::SetOpacity(int32_t AStrokeValue, int32_t AFillValue) {
  const double Fill = AFillValue / 100.0, Stroke = AStrokeValue / 100.0;
  // The values come from whole percentages, so equal input gives exactly equal doubles and the
  // stored tag can be reused.
  if (FPrevGStateTag.empty() || Fill != FPrevFill || Stroke != FPrevStroke) {
    TkvPDDictionary* G = FRes.GraphicsState(Stroke, Fill);
    FPrevGStateTag = FRes.ResourceTag(FPage, resExtGState, G);
    FPrevFill = Fill;
    FPrevStroke = Stroke;
  }
  // Written on every call, even with unchanged values, so the opacity also takes hold again after
  // a Restore has undone it.
  Append("/" + FPrevGStateTag + " gs" + kEol);
}

// --- text ---------------------------------------------------------------------------------

void TkvPDContentWriter::DrawTextDecoration(const TkvFont& AFont, double X, double Y, double W,
                                            double Size) {
  const TFontStyles Style = AFont.GetStyle();
  if (!(Style & (fsUnderline | fsStrikeOut)) || W <= 0) return;
  const TColor C = ColorToRGB(AFont.GetColor());
  const double Thick = std::max(0.5, Size / 18.0);
  std::string S = ColorToPDFRGBText(GetRValue(C), GetGValue(C), GetBValue(C)) + " RG" + kEol +
                  F(Thick) + " w" + kEol;
  // D is the distance from the baseline: at size 10 the underline runs 1.2 below it and the
  // strikeout 2.8 above. The points skip MapPoint because the caller's PageMatrix is still in
  // force.
  auto Line = [&](double D) {
    S += F(X) + " " + F(Y + D) + " m" + kEol + F(X + W) + " " + F(Y + D) + " l" + kEol + "S" +
         kEol;
  };
  if (Style & fsUnderline) Line(-Size * 0.12);
  if (Style & fsStrikeOut) Line(Size * 0.28);
  Append(S);
}

// (AX, AY) is the upper-left corner of the text. Each line, or each character in vertical mode,
// gets its own BT block between the q of PageMatrix and a final Q. Only level text gets spacing
// correction and decoration lines.
void TkvPDContentWriter::WriteTextBlocks(const std::string& Text, const TkvFont& AFont, double AX,
                                         double AY, const TkvPDRect* aClipRect,
                                         TkvWritingMode AWritingMode, int32_t AAngle) {
  if (!FValid) return;
  TkvPD8bitFont* Font = FRes.SimpleFont(AFont);
  if (!Font) return;
  const std::string Tag =
      FRes.ResourceTag(FPage, resFont, Font->GetBaseObject());
  const int32_t S = AFont.GetSize();
  const std::string Size = std::to_string(S);
  const auto& Widths = Font->GetCharWidths();
  auto WidthOf = [&](const std::string& L) {
    double W = 0;
    // The loop variable is unsigned because bytes from 128 up would otherwise index below zero.
    // Widths are thousandths of the size: two characters of 500 at size 12 measure 12.
    for (unsigned char C : L) W += Widths[C];
    return W * S / 1000.0;
  };
  // Clip opens a q and ClipEnd closes it, so the two must change together.
  std::string Clip, ClipEnd = "ET";
  if (aClipRect) {
    const double L = std::min(aClipRect->GetLeft(), aClipRect->GetRight());
    const double B = std::min(aClipRect->GetTop(), aClipRect->GetBottom());
    Clip = "q " + F(L) + " " + F(B) + " " + F(std::fabs(aClipRect->GetRight() - aClipRect->GetLeft())) +
           " " + F(std::fabs(aClipRect->GetTop() - aClipRect->GetBottom())) + " re W n" + kEol;
    ClipEnd = "ET Q";
  }
  // Spacing and scaling are set anew in each block because text state survives ET.
  auto Block = [&](const std::string& Line, double X, double Y, double Spacing) {
    return Clip + "BT" + kEol + Fixed(Spacing, 8) + " Tc" + kEol + "0 Tw 100 Tz " + Size + " TL" +
           kEol + "/" + Tag + " " + Size + " Tf" + kEol + F(X) + " " + F(Y) + " Td" + kEol + "(" +
           kvEscapeLiteral(Line) + ") Tj" + kEol + ClipEnd + kEol;
  };
  std::string Out = PageMatrix();
  // The baseline lies three quarters of the size below the top: 691 for a top of 700 and size 12.
  double X = AX, Y = std::fabs(AY - 0.75 * S);
  const double A = AAngle * kDegToRad;
  const std::vector<std::string> Lines = SplitTextLines(Text);
  if (AWritingMode == wmVertical) {
    // One character under the other, each line a column to the right of the last.
    for (const std::string& L : Lines) {
      // The column has its own position, leaving X and Y at its top for the step to the next
      // column. At angle 0 each character goes S lower.
      double CX = X, CY = Y;
      for (char C : L) {
        const std::string One(1, C);
        Out += Block(One, CX, CY, 0);
        CX += S * std::sin(A);
        CY -= S * std::cos(A);
      }
      X += S * std::cos(A);
      Y += S * std::sin(A);
    }
  } else if (AAngle % 360 != 0) {
    // The text turned about the upper-left corner (AX, AY), line under line.
    const double Ca = std::cos(A), Sa = std::sin(A);
    for (size_t I = 0; I < Lines.size(); ++I) {
      // Distance from the corner to this line's baseline, 21 for the second line at size 12.
      // Turned by 90 degrees, that distance runs to the right.
      const double Down = 0.75 * S + S * static_cast<double>(I);
      const double OX = AX + Down * Sa, OY = AY - Down * Ca;
      Out += Clip + "BT" + kEol + "/" + Tag + " " + Size + " Tf" + kEol + Fixed(Ca, 3) + " " +
             Fixed(Sa, 3) + " " + Fixed(-Sa, 3) + " " + Fixed(Ca, 3) + " " + Fixed(OX, 3) + " " +
             Fixed(OY, 3) + " Tm " + kEol + "(" + kvEscapeLiteral(Lines[I]) + ") Tj" + kEol +
             ClipEnd + kEol;
    }
  } else {
    for (size_t I = 0; I < Lines.size(); ++I) {
      if (I > 0) Y -= S;
      double Spacing = static_cast<double>(Font->GetPDFCharSpacing(Lines[I], AFont)) / 2;
      // A measurement far off the font's own widths is not a spacing correction.
      if (!std::isfinite(Spacing) || std::fabs(Spacing) > S * 0.05) Spacing = 0;
      Out += Block(Lines[I], X, Y, Spacing);
      if (!Lines[I].empty()) {
        // DrawTextDecoration appends directly, so the text gathered so far, with the matrix at its
        // start, has to go out first.
        FText += Out;
        Out.clear();
        DrawTextDecoration(AFont, X, Y,
                           WidthOf(Lines[I]) + Spacing * static_cast<double>(Lines[I].size()), S);
      }
    }
  }
  Out += std::string("Q") + kEol;
  Append(Out);
}

void TkvPDContentWriter::TextOut(const std::string& Text, const TkvFont& AFont, double AX,
                                 double AY, TkvWritingMode AWritingMode, int32_t AAngle) {
  WriteTextBlocks(Text, AFont, AX, AY, nullptr, AWritingMode, AAngle);
}

void TkvPDContentWriter::TextOut(const std::string& Text, const TkvFont& AFont, double AX,
                                 double AY, const TkvPDRect& aClipRect, TkvWritingMode AWritingMode,
                                 int32_t AAngle) {
  WriteTextBlocks(Text, AFont, AX, AY, &aClipRect, AWritingMode, AAngle);
}

// Shows glyph numbers, not characters; Text only informs the font. There is no line splitting,
// clipping or decoration, and the baseline lies a full size below AY, not three quarters as in
// WriteTextBlocks.
void TkvPDContentWriter::TextOutEx(const std::u16string& Text, const TkvFont& AFont, double AX,
                                   double AY, bool /*AIsComplex*/,
                                   const std::vector<std::unique_ptr<TkvGlyphInfo>>& AGlyphInfoList,
                                   TkvWritingMode AWritingMode, int32_t AAngle) {
  if (!FValid || AGlyphInfoList.empty()) return;
  TkvPDCIDFont* Font = FRes.CompositeFont(AFont);
  if (!Font) return;
  Font->ProcessUniscribe(Text, AFont, AGlyphInfoList);
  const std::string Tag =
      FRes.ResourceTag(FPage, resFont, Font->GetBaseObject());
  const int32_t S = AFont.GetSize();
  const std::string Size = std::to_string(S);
  std::string Out = PageMatrix();
  const double A = AAngle * kDegToRad;
  const double Ca = std::cos(A), Sa = std::sin(A);
  if (AWritingMode == wmVertical) {
    double X = AX, Y = std::fabs(AY - S);
    for (const auto& G : AGlyphInfoList) {
      Out += std::string("BT") + kEol + "/" + Tag + " " + Size + " Tf" + kEol + F(X) + " " + F(Y) +
             " Td" + kEol + "<" + Hex4(G->GetID()) + "> Tj" + kEol + "ET" + kEol;
      X += S * Sa;
      Y -= S * Ca;
    }
  } else if (AAngle % 360 != 0) {
    const double OX = AX + S * Sa, OY = AY - S * Ca;
    Out += std::string("BT") + kEol + "/" + Tag + " " + Size + " Tf" + kEol + Fixed(Ca, 3) + " " +
           Fixed(Sa, 3) + " " + Fixed(-Sa, 3) + " " + Fixed(Ca, 3) + " " + Fixed(OX, 3) + " " +
           Fixed(OY, 3) + " Tm " + kEol + "<" + GlyphIDsToHex(AGlyphInfoList) + "> Tj" + kEol +
           "ET" + kEol;
  } else {
    Out += std::string("BT") + kEol + "0.00000000 Tc" + kEol + "0 Tw 100 Tz " + Size + " TL" +
           kEol + "/" + Tag + " " + Size + " Tf" + kEol + F(AX) + " " + F(std::fabs(AY - S)) +
           " Td" + kEol + "<" + GlyphIDsToHex(AGlyphInfoList) + "> Tj" + kEol + "ET" + kEol;
  }
  Out += std::string("Q") + kEol;
  Append(Out);
}

// Cuts the text into stretches that share one font, as found by StringAnalyze, and draws each from
// where the last ended. AFont is changed: it leaves with the name of the last font used.
void TkvPDContentWriter::UniCodeTextOut(const std::u16string& Text, TkvFont& AFont, double AX,
                                        double AY, TkvWritingMode AWritingMode, int32_t AAngle) {
  if (!FValid || Text.empty()) return;
  double Fx = AX, Fy = AY;
  const double A = AAngle * kDegToRad;
  std::u16string SameFontText;
  std::string RunFont;
  bool Complex = false;
  TkvGlyphInfo::TGlyphList Pending;
  auto FlushSameFontRun = [&]() {
    if (Pending.empty()) return;
    TkvFont RunF(RunFont, AFont.GetSize(), AFont.GetStyle(), AFont.GetColor());
    TextOutEx(SameFontText, RunF, Fx, Fy, Complex, Pending, AWritingMode, AAngle);
    // Glyphs were shaped at 1000 points: advances in pixels at 96 per inch give thousandths
    // of an em.
    double Adv = 0;
    // With 96 pixels per inch, advances totalling 800 give 600 thousandths, which is 7.2 at size
    // 12.
    for (const auto& G : Pending) Adv += G->GetAdvWidth() * 72.0 / ScreenPixelsPerInch;
    const double W = Adv / 1000.0 * AFont.GetSize();
    if (AWritingMode == wmVertical) {
      Fx += W * std::sin(A);
      Fy -= W * std::cos(A);
    } else {
      Fx += W * std::cos(A);
      Fy += W * std::sin(A);
    }
    Pending.clear();
    SameFontText.clear();
    Complex = false;
  };
  TkvGlyphInfo::StringAnalyze(
      Text, TFontDesc::Make(AFont.GetName(), 1000, (AFont.GetStyle() & fsBold) != 0,
                            (AFont.GetStyle() & fsItalic) != 0),
      [&](const std::u16string& RunText, int32_t, int32_t, bool AIsComplex,
          TkvGlyphInfo::TGlyphList& List) {
        // A run without glyphs has no font name to read, and front() on an empty list would be
        // undefined.
        if (List.empty()) return;
        const std::string Name = List.front()->GetFontName();
        // The flush still needs the old RunFont, so the new name is stored only afterwards.
        if (!Pending.empty() && Name != RunFont) FlushSameFontRun();
        RunFont = Name;
        SameFontText += RunText;
        Complex = Complex || AIsComplex;
        for (auto& G : List) Pending.push_back(std::move(G));
        // The moved-from entries are null pointers, so they are removed from the list.
        List.clear();
      });
  // The last stretch has no font change after it to trigger its output.
  FlushSameFontRun();
  if (!RunFont.empty()) AFont.SetName(RunFont);
}

}  // namespace vellumo
