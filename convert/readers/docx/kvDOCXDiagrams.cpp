// Diagrams (SmartArt). The document holds a diagram as a drawing whose graphic names four
// parts (data, layout, colours, style: "dgm:relIds"); laying those out again is a layout
// engine of its own. Word also keeps the shapes it last drew for the diagram, in a drawing
// part that the data part names ("dsp:dataModelExt", a relationship of the document's
// part): shapes with their place in the diagram, fill, outline and text. Those shapes are
// read here, each a text box at its place over the room the drawing takes, so that the
// diagram's boxes and words show as Word drew them.
#include <algorithm>

#include "convert/readers/docx/kvDOCXHelper.h"
#include "convert/readers/docx/kvDOCXPackage.h"
#include "convert/readers/docx/kvmDOCXParser.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeMath.h"

namespace vellumo::kvconv {

using namespace docxval;

namespace {

// A diagram holds at most this many shapes; more are left out.
constexpr size_t kMaxDiagramShapes = 4096;

// The parsed part that relationship AId of the context's part names; nullptr when missing.
std::unique_ptr<TXMLDocument> RelatedPart(const std::string& AId, const TkvDOCXContext& Ctx) {
  if (AId.empty() || !Ctx.Package) return nullptr;
  std::unique_ptr<TStream> S = Ctx.Package->GetResourceStream(AId, Ctx.Part);
  if (!S) return nullptr;
  S->SetPosition(0);
  try {
    return ParseDocxPart(S.get());
  } catch (const std::exception&) {
    return nullptr;  // a damaged part: the diagram keeps its room, without shapes
  }
}

bool IsTrue(const std::string& V) { return V == "1" || V == "true"; }

}  // namespace

void TkvDOCXHelperFunctions::ReadDrawingText(PXMLNode Body, PXMLNode Style, TkvTextBox& ABox,
                                             const TkvDOCXContext& Ctx) {
  const auto* Theme = Ctx.ThemeColors;
  // The text: its insets, and its paragraphs of runs in the colour of the style's font
  // reference unless a run gives its own.
  PXMLNode Bp = Body.FindChild("a:bodyPr");
  ABox.BodyProperties->LeftInset = ABox.BodyProperties->RightInset = EmuToPixels(91440);
  ABox.BodyProperties->TopInset = ABox.BodyProperties->BottomInset = EmuToPixels(45720);
  EmuAttr(Bp, "lIns", ABox.BodyProperties->LeftInset);
  EmuAttr(Bp, "tIns", ABox.BodyProperties->TopInset);
  EmuAttr(Bp, "rIns", ABox.BodyProperties->RightInset);
  EmuAttr(Bp, "bIns", ABox.BodyProperties->BottomInset);
  TkvRGBColor TextColor{0, 0, 0};
  const bool StyleColor = bool(Style.FindChild("a:fontRef"));
  if (StyleColor) DrawingColor(Style.FindChild("a:fontRef"), Theme, TextColor);
  int32_t TextHeight = 0;  // the text's height, a line a paragraph, in pixels
  for (PXMLNode Pa : GetElements(Body, "a:p")) {
    auto* P = new TkvParagraph();
    P->ParagraphProperties = std::make_unique<TkvParagraphProperties>();
    // A shape's text is spaced by its own rules, not by the document's paragraph style.
    P->ParagraphProperties->SpaceBefore = P->ParagraphProperties->SpaceAfter = 0;
    P->ParagraphProperties->LineSpacing = 240;
    P->ParagraphProperties->LineSpacingRule = srAuto;
    int32_t LinePoints = 0;  // the largest size of its runs; 18 points when none gives one
    const std::string Algn = Pa.FindChild("a:pPr").GetAttribute("algn");
    P->ParagraphProperties->SetHAlignment(Algn == "ctr"   ? haCenter
                                          : Algn == "r"   ? haRight
                                          : Algn == "just" ? haJustify
                                                           : haLeft);
    for (PXMLNode R = Pa.FirstElement(); R; R = R.NextElement()) {
      if (R.NodeName() != "a:r" && R.NodeName() != "a:fld") continue;
      const std::string Text = R.FindChild("a:t").NodeValue();
      if (Text.empty()) continue;
      auto* Run = new TkvRun();
      auto& RP = *Run->RunProperties;
      PXMLNode RPr = R.FindChild("a:rPr");
      int32_t Size = 0;
      if (IntAttr(RPr, "sz", Size) && Size > 0) {
        RP.FontSize = std::max(1, (Size + 50) / 100);
        RP.SetExplicitly(esvFontSize);
        LinePoints = std::max(LinePoints, RP.FontSize);
      }
      if (IsTrue(RPr.GetAttribute("b"))) {
        RP.FontStyle.Include(fsBold);
        RP.SetExplicitly(esvBold);
      }
      if (IsTrue(RPr.GetAttribute("i"))) {
        RP.FontStyle.Include(fsItalic);
        RP.SetExplicitly(esvItalic);
      }
      const std::string Face = RPr.FindChild("a:latin").GetAttribute("typeface");
      if (!Face.empty() && Face[0] != '+') RP.SetFontName(Face);
      TkvRGBColor Color = TextColor;
      if (PXMLNode F = RPr.FindChild("a:solidFill")) DrawingColor(F, Theme, Color);
      if (StyleColor || RPr.FindChild("a:solidFill")) {
        RP.Brush = std::make_unique<TkvBrush>();
        RP.Brush->Color = Color;
        RP.SetExplicitly(esvTextColor);
      }
      Run->Add(new TkvTextitem(Utf8ToWide(Text), Run->RunProperties.get()));
      P->AddTextRun(Run);
    }
    if (Ctx.Mediator && Ctx.Mediator->WordStyles)
      Ctx.Mediator->WordStyles->Updater().ApplyStyleHierarchy(P, Ctx.Mediator);
    TextHeight = SatAdd(TextHeight, std::min(LinePoints ? LinePoints : 18, 4096) * 96 * 6 / (72 * 5));
    ABox.Add(P);
  }
  // Text the shape centres on its height ("anchor" ctr, as diagrams mostly ask) starts
  // lower by half the room its lines leave.
  if (Bp.GetAttribute("anchor") == "ctr") {
    TkvBodyProperties& BP = *ABox.BodyProperties;
    const int32_t Free = ABox.GetHeight() - BP.TopInset - BP.BottomInset - TextHeight;
    if (Free > 0) BP.TopInset += Free / 2;
  }
}

TkvDocItem* TkvDOCXHelperFunctions::GetDiagram(PXMLNode D, const TkvDOCXContext& Ctx) {
  PXMLNode Ids = FirstDescendant(D, "dgm:relIds");
  if (!Ids) return nullptr;
  // The room the diagram takes in its line, or its place on the page with the wrap of the
  // text around it: an empty picture.
  auto Room = std::make_unique<TkvWordImage>(Ctx.RC);
  ReadPlacement(D, *Room, *Room);
  const TkvDrawingPlacement& Pl = *Room;
  auto Out = std::make_unique<TkvParagraph>();
  std::unique_ptr<TXMLDocument> Data = RelatedPart(Ids.GetAttribute("r:dm"), Ctx);
  PXMLNode Ext = Data ? FirstDescendant(Data->GetDocumentElement(), "dsp:dataModelExt") : PXMLNode();
  std::unique_ptr<TXMLDocument> Drawing = RelatedPart(Ext.GetAttribute("relId"), Ctx);
  std::vector<PXMLNode> Shapes;
  if (Drawing) GetDescendants(Drawing->GetDocumentElement(), {"dsp:sp"}, Shapes);
  if (Shapes.size() > kMaxDiagramShapes) Shapes.resize(kMaxDiagramShapes);
  const auto* Theme = Ctx.ThemeColors;
  for (PXMLNode Sp : Shapes) {
    PXMLNode SpPr = Sp.FindChild("dsp:spPr"), Style = Sp.FindChild("dsp:style");
    if (!SpPr.FindChild("a:xfrm")) continue;
    auto Box = std::make_unique<TkvTextBox>();
    Box->ShapeProperties = ShapePropertiesOf(SpPr, Style, Ctx);
    TkvShapeProperties& SP = *Box->ShapeProperties;
    // A shape without a fill of its own or from its style (connectors, arrows drawn as
    // outlines) shows what lies under it.
    if (SpPr.FindChild("a:noFill") ||
        (!SpPr.FindChild("a:solidFill") && !SpPr.FindChild("a:gradFill") &&
         !Style.FindChild("a:fillRef")))
      SP.Filled = false;
    if (SP.LineProperties && !SpPr.FindChild("a:ln").FindChild("a:solidFill"))
      if (PXMLNode Ref = Style.FindChild("a:lnRef"))
        DrawingColor(Ref, Theme, SP.LineProperties->SolidFill);
    if (SpPr.FindChild("a:ln").FindChild("a:noFill")) SP.LineProperties.reset();
    if (FirstDescendant(SpPr, "a:prstGeom").GetAttribute("prst") == "ellipse")
      SP.Geometry = sgEllipse;
    // Placed at its offset in the diagram: from where the diagram stands in its line, or
    // from the diagram's own place on the page; in front of the text, which flows round
    // the diagram's room only.
    Box->CopyPlacement(Pl);
    Box->IsInLine = false;
    Box->Wrap.reset();
    Box->BehindDoc = Pl.BehindDoc;
    if (Pl.IsInLine) {
      Box->HRelativePosition = hrpCharacter;
      Box->VRelativePosition = vrpLine;
      Box->HAlignment = dhaNoAlignment;
      Box->VAlignment = dvaNoAlignment;
    }
    const int32_t X0 = Pl.IsInLine || Pl.HAlignment != dhaNoAlignment ? 0 : Room->GetX();
    const int32_t Y0 = Pl.IsInLine || Pl.VAlignment != dvaNoAlignment ? 0 : Room->GetY();
    Box->SetPositionX(X0 + SP.OffsetX);
    Box->SetPositionY(Y0 + SP.OffsetY);
    Box->SetWidth(std::max(SP.ExtentX, 1));
    Box->SetHeight(std::max(SP.ExtentY, 1));
    SP.OffsetX = SP.OffsetY = 0;
    ReadDrawingText(Sp.FindChild("dsp:txBody"), Style, *Box, Ctx);
    Out->Add(Box.release());
  }
  Out->Add(Room.release());
  return Out.release();
}

}  // namespace vellumo::kvconv
