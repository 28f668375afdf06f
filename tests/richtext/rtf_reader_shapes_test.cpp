// RTF shapes with text read as text boxes: the box's text goes into the box (not lost, not
// doubled by the shape's result), its place and look from the shape's words; our writer's
// boxes come back with the settings they were written with; shapes without text, shapes in
// notes and broken shapes keep the reading of the rest of the file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/rtl/Classes.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "tests/richtext/writers/WriterTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
using TDoc = vellumo::rtf::testing::TWriterDoc;

namespace {

std::string PlainText(TCustomQLData& Data) {
  TMemoryStream out;
  TQLTextSaveOptions o;
  o.Unicode = true;
  QLSaveTextToStream(Data, out, o);
  std::string s;
  for (char16_t c : QLRawToUnicodeString(out.DataString())) s += c < 0x80 ? char(c) : '?';
  std::string r;
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    if (c == ' ' && (r.empty() || r.back() == ' ')) continue;
    r += c;
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

std::vector<TQLTextBoxItemInfo*> Boxes(TCustomQLData& Doc) {
  std::vector<TQLTextBoxItemInfo*> r;
  for (int32_t i = 0; i < Doc.ItemCount(); ++i)
    if (auto* b = dynamic_cast<TQLTextBoxItemInfo*>(Doc.GetItem(i))) r.push_back(b);
  return r;
}

std::string Saved(TCustomQLData& Data) {
  TMemoryStream out;
  EXPECT_TRUE(TQLDocRTFWriter(Data).SaveToStream(out));
  return out.DataString();
}

}  // namespace

// Our writer's box, written and read back: every setting the shape words carry returns.
TEST(RTFReaderShapesTest, OurWritersBoxesReadBack) {
  struct Case {
    const char* what;
    std::function<void(TQLSidenoteItemInfo&)> set;
  };
  const Case cases[] = {
      {"default", [](TQLSidenoteItemInfo&) {}},
      {"absolute place and size",
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalAnchor = qlhanPage;
         B.BoxPosition().VerticalAnchor = qlvanPage;
         B.BoxPosition().HorizontalOffset = 120;
         B.BoxPosition().VerticalOffset = 240;
         B.BoxProperties().Width = 200;
         B.BoxProperties().HeightType = qlbhtAbsolute;
         B.BoxProperties().Height = 80;
       }},
      {"half the page wide, a fifth of the text area high",
       [](TQLSidenoteItemInfo& B) {
         B.BoxProperties().WidthType = qlbwtRelPage;
         B.BoxProperties().Width = 50000;
         B.BoxProperties().HeightType = qlbhtRelMainTextArea;
         B.BoxProperties().Height = 20000;
       }},
      {"a quarter across the page, a tenth down the text area",
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalAnchor = qlhanPage;
         B.BoxPosition().HorizontalPositionKind = qlfpkPercentPosition;
         B.BoxPosition().HorizontalOffset = 25000;
         B.BoxPosition().VerticalAnchor = qlvanMainTextArea;
         B.BoxPosition().VerticalPositionKind = qlfpkPercentPosition;
         B.BoxPosition().VerticalOffset = 10000;
       }},
      {"right of the right margin, centred on the bottom margin, below the text",
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalAnchor = qlhanRightMargin;
         B.BoxPosition().HorizontalPositionKind = qlfpkAlignment;
         B.BoxPosition().HorizontalAlignment = qlfphalRight;
         B.BoxPosition().VerticalAnchor = qlvanBottomMargin;
         B.BoxPosition().VerticalPositionKind = qlfpkAlignment;
         B.BoxPosition().VerticalAlignment = qlfpvalCenter;
         B.BoxPosition().PositionInText = qlpitBelowText;
       }},
      {"inner and outer margins, not relative to a cell",
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalAnchor = qlhanOuterMargin;
         B.BoxProperties().WidthType = qlbwtRelInnerMargin;
         B.BoxProperties().Width = 80000;
         B.BoxPosition().RelativeToCell = false;
       }},
      {"no fill and no line",
       [](TQLSidenoteItemInfo& B) {
         B.BoxProperties().Background().Color = clNone;
         B.BoxProperties().Border().Style = qlbNone;
       }},
      {"a red fill, a blue line",
       [](TQLSidenoteItemInfo& B) {
         B.BoxProperties().Background().Color = RGB(255, 0, 0);
         B.BoxProperties().Border().Color = RGB(0, 0, 255);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    ASSERT_EQ(doc.Load("{\\rtf1 anchor\\par}"), rtf_ec_OK);
    auto box = std::make_unique<TQLTextBoxItemInfo>(&doc);
    box->Document->AddNL(u"inside the box", 0, 0);
    box->SetSameAsPrev(true);
    c.set(*box);
    const TQLBoxPosition P = box->BoxPosition();
    const TQLBoxProperties B = box->BoxProperties();
    doc.AddItem(u"", std::move(box));
    const std::string rtf = Saved(doc);
    TDoc again;
    ASSERT_EQ(again.Load(rtf), rtf_ec_OK) << rtf;
    const auto boxes = Boxes(again);
    ASSERT_EQ(boxes.size(), 1u) << rtf;
    // The main text writes a box's body after a blank, in brackets.
    EXPECT_EQ(PlainText(again), "anchor [inside the box ]");
    EXPECT_EQ(PlainText(*boxes[0]->Document), "inside the box");
    const TQLBoxPosition& P2 = boxes[0]->BoxPosition();
    const TQLBoxProperties& B2 = boxes[0]->BoxProperties();
    EXPECT_EQ(P2.HorizontalAnchor, P.HorizontalAnchor);
    EXPECT_EQ(P2.VerticalAnchor, P.VerticalAnchor);
    EXPECT_EQ(P2.HorizontalPositionKind, P.HorizontalPositionKind);
    EXPECT_EQ(P2.VerticalPositionKind, P.VerticalPositionKind);
    if (P.HorizontalPositionKind != qlfpkAlignment)
      EXPECT_EQ(P2.HorizontalOffset, P.HorizontalOffset);
    else
      EXPECT_EQ(P2.HorizontalAlignment, P.HorizontalAlignment);
    if (P.VerticalPositionKind != qlfpkAlignment)
      EXPECT_EQ(P2.VerticalOffset, P.VerticalOffset);
    else
      EXPECT_EQ(P2.VerticalAlignment, P.VerticalAlignment);
    EXPECT_EQ(P2.PositionInText, P.PositionInText);
    EXPECT_EQ(P2.RelativeToCell, P.RelativeToCell);
    EXPECT_EQ(B2.WidthType, B.WidthType);
    EXPECT_EQ(B2.Width, B.Width);
    EXPECT_EQ(B2.HeightType, B.HeightType);
    if (B.HeightType != qlbhtAuto) { EXPECT_EQ(B2.Height, B.Height); }
    EXPECT_EQ(B2.Background().Color == clNone, B.Background().Color == clNone);
    if (B.Background().Color != clNone) {
      EXPECT_EQ(B2.Background().Color, ColorToRGB(B.Background().Color));
    }
    EXPECT_EQ(B2.Border().Style, B.Border().Style);
    if (B.Border().Style != qlbNone) {
      EXPECT_EQ(B2.Border().Color, ColorToRGB(B.Border().Color));
    }
    for (int side = 0; side < 4; ++side) {
      const TQLRect& a = B.Background().BorderOffsets();
      const TQLRect& b = B2.Background().BorderOffsets();
      EXPECT_EQ((TRect{b.Left, b.Top, b.Right, b.Bottom}), (TRect{a.Left, a.Top, a.Right, a.Bottom}));
    }
  }
}

// Shapes as other programs write them: the text is read into the box once, the result group
// is passed over; a shape without text keeps its result; what is not stated takes RTF's
// defaults.
TEST(RTFReaderShapesTest, ShapesOfOtherWriters) {
  struct Case {
    const char* what;
    std::string shape;
    std::string mainText;  // as plain text: each box's body in brackets after a blank
    std::vector<std::string> boxTexts;
  };
  const Case cases[] = {
      {"text box with a result picture and words",
       "{\\shp{\\*\\shpinst\\shpleft567\\shptop283\\shpright3402\\shpbottom1134\\shpfhdr0"
       "\\shpbxcolumn\\shpbxignore\\shpbypara\\shpbyignore\\shpwr2\\shpwrk0\\shpfblwtxt0\\shpz0"
       "{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn pib}{\\sv {\\pict\\pngblip 89504E47}}}"
       "{\\shptxt\\pard\\plain Boxed {\\b words}\\par}}"
       "{\\shprslt{\\*\\do\\dobxcolumn Result words}}}",
       "before [Boxed words ] after",
       {"Boxed words"}},
      {"a shape without text keeps its result", "{\\shp{\\*\\shpinst\\shpleft0{\\sp{\\sn shapeType}{\\sv 1}}}{\\shprslt Shown}}",
       "before Shown after", {}},
      {"two boxes in one paragraph",
       "{\\shp{\\*\\shpinst{\\shptxt One\\par}}}{\\shp{\\*\\shpinst{\\shptxt Two\\par}}}",
       "before [One ] [Two ] after",
       {"One", "Two"}},
      {"a second text in one shape is passed over",
       "{\\shp{\\*\\shpinst{\\shptxt One\\par}{\\shptxt Again\\par}}}", "before [One ] after",
       {"One"}},
      {"shape words outside a shape are ignored", "\\shpleft100{\\sn x}{\\sv y}", "before xy after",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    ASSERT_EQ(doc.Load("{\\rtf1\\ansi before " + c.shape + " after\\par}"), rtf_ec_OK);
    EXPECT_EQ(PlainText(doc), c.mainText);
    const auto boxes = Boxes(doc);
    ASSERT_EQ(boxes.size(), c.boxTexts.size());
    for (size_t i = 0; i < boxes.size(); ++i)
      EXPECT_EQ(PlainText(*boxes[i]->Document), c.boxTexts[i]);
  }
  // The first case's place: offsets and size from the rectangle, RTF's default look.
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1\\ansi " + cases[0].shape + "\\par}"), rtf_ec_OK);
  const auto boxes = Boxes(doc);
  ASSERT_EQ(boxes.size(), 1u);
  const TQLStyle& st = doc.Style;
  const TQLBoxPosition& P = boxes[0]->BoxPosition();
  const TQLBoxProperties& B = boxes[0]->BoxProperties();
  EXPECT_EQ(P.HorizontalAnchor, qlhanMainTextArea);
  EXPECT_EQ(P.VerticalAnchor, qlvanParagraph);
  EXPECT_EQ(P.HorizontalPositionKind, qlfpkAbsPosition);
  EXPECT_EQ(P.HorizontalOffset, st.TwipsToUnits(567));
  EXPECT_EQ(P.VerticalOffset, st.TwipsToUnits(283));
  EXPECT_EQ(B.WidthType, qlbwtAbsolute);
  EXPECT_EQ(B.Width, st.TwipsToUnits(3402 - 567));
  EXPECT_EQ(B.HeightType, qlbhtAbsolute);
  EXPECT_EQ(B.Height, st.TwipsToUnits(1134 - 283));
  EXPECT_EQ(B.Background().Color, clWhite);
  EXPECT_EQ(B.Border().Style, qlbSingle);
  EXPECT_EQ(B.Border().Color, clBlack);
  EXPECT_EQ(B.Background().BorderOffsets().Left, st.TwipsToUnits(144));
  EXPECT_EQ(B.Background().BorderOffsets().Top, st.TwipsToUnits(72));

  // Horizontal anchors from the named property (2 is the text column), else from \shpbx.
  const struct {
    const char* words;
    TQLHorizontalAnchor anchor;
  } anchors[] = {{"{\\sp{\\sn posrelh}{\\sv 2}}", qlhanMainTextArea},
                 {"{\\sp{\\sn posrelh}{\\sv 3}}", qlhanCharacter},
                 {"{\\sp{\\sn posrelh}{\\sv 6}}", qlhanInnerMargin},
                 {"\\shpbxpage", qlhanPage},
                 {"\\shpbxmargin", qlhanMainTextArea}};
  for (const auto& a : anchors) {
    SCOPED_TRACE(a.words);
    TDoc d;
    ASSERT_EQ(d.Load(std::string("{\\rtf1 x{\\shp{\\*\\shpinst") + a.words +
                     "{\\shptxt y\\par}}}\\par}"),
              rtf_ec_OK);
    const auto b = Boxes(d);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]->BoxPosition().HorizontalAnchor, a.anchor);
  }
}

// Alignments and anchors of the named properties: posh and posv 1 to 3 align, 4 and 5
// (inside and outside) align to the left or top and the right or bottom, as on a right-hand
// page; anything else places the box at its offset. posrelv 6 and 7 (the inside and outside
// margins) are the top and bottom margins.
TEST(RTFReaderShapesTest, AlignmentsAndMarginAnchors) {
  const struct {
    const char* words;
    TQLFloatPositionKind hKind, vKind;
    TQLFloatHorizontalAlignment hAlign;
    TQLFloatVerticalAlignment vAlign;
    TQLVerticalAnchor vAnchor;
  } cases[] = {
      {"{\\sp{\\sn posh}{\\sv 2}}{\\sp{\\sn posv}{\\sv 3}}", qlfpkAlignment,
       qlfpkAlignment, qlfphalCenter, qlfpvalBottom, qlvanPage},
      {"{\\sp{\\sn posh}{\\sv 4}}{\\sp{\\sn posv}{\\sv 4}}", qlfpkAlignment,
       qlfpkAlignment, qlfphalLeft, qlfpvalTop, qlvanPage},
      {"{\\sp{\\sn posh}{\\sv 5}}{\\sp{\\sn posv}{\\sv 5}}", qlfpkAlignment,
       qlfpkAlignment, qlfphalRight, qlfpvalBottom, qlvanPage},
      {"{\\sp{\\sn posh}{\\sv 6}}{\\sp{\\sn posv}{\\sv -1}}", qlfpkAbsPosition,
       qlfpkAbsPosition, qlfphalLeft, qlfpvalTop, qlvanPage},
      {"{\\sp{\\sn posrelv}{\\sv 6}}{\\sp{\\sn posv}{\\sv 5}}", qlfpkAbsPosition,
       qlfpkAlignment, qlfphalLeft, qlfpvalBottom, qlvanTopMargin},
      {"{\\sp{\\sn posrelv}{\\sv 7}}", qlfpkAbsPosition, qlfpkAbsPosition, qlfphalLeft,
       qlfpvalTop, qlvanBottomMargin},
      {"{\\sp{\\sn posrelv}{\\sv 8}}", qlfpkAbsPosition, qlfpkAbsPosition, qlfphalLeft,
       qlfpvalTop, qlvanPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    TDoc d;
    ASSERT_EQ(d.Load(std::string("{\\rtf1 x{\\shp{\\*\\shpinst\\shpleft300\\shptop400"
                                 "\\shpbxpage\\shpbypage") +
                     c.words + "{\\shptxt y\\par}}}\\par}"),
              rtf_ec_OK);
    const auto b = Boxes(d);
    ASSERT_EQ(b.size(), 1u);
    const TQLBoxPosition& P = b[0]->BoxPosition();
    EXPECT_EQ(P.HorizontalAnchor, qlhanPage);
    EXPECT_EQ(P.VerticalAnchor, c.vAnchor);
    EXPECT_EQ(P.HorizontalPositionKind, c.hKind);
    EXPECT_EQ(P.VerticalPositionKind, c.vKind);
    if (c.hKind == qlfpkAlignment) {
      EXPECT_EQ(P.HorizontalAlignment, c.hAlign);
      EXPECT_EQ(P.HorizontalOffset, 0);
    } else {
      EXPECT_EQ(P.HorizontalOffset, d.Style.TwipsToUnits(300));
    }
    if (c.vKind == qlfpkAlignment) {
      EXPECT_EQ(P.VerticalAlignment, c.vAlign);
      EXPECT_EQ(P.VerticalOffset, 0);
    } else {
      EXPECT_EQ(P.VerticalOffset, d.Style.TwipsToUnits(400));
    }
  }
}

// Where no box can be made the file reads as it did: inside a footnote, or with notes ignored, the shape's instructions are passed over; broken shapes end the read no
// earlier than any group would.
TEST(RTFReaderShapesTest, NoBoxWhereNoneCanStand) {
  const std::string shape = "{\\shp{\\*\\shpinst{\\shptxt boxed\\par}}{\\shprslt res}}";
  {
    TDoc doc;
    ASSERT_EQ(doc.Load("{\\rtf1 a{\\super\\chftn}{\\footnote{\\super\\chftn} note " + shape +
                       "}b\\par}"),
              rtf_ec_OK);
    EXPECT_TRUE(Boxes(doc).empty());
    const std::string text = PlainText(doc);
    EXPECT_EQ(text.find("boxed"), std::string::npos) << text;
    EXPECT_NE(text.find("b"), std::string::npos) << text;
  }
  {
    TDoc doc;
    doc.Props.IgnoreNotes = true;
    ASSERT_EQ(doc.Load("{\\rtf1 a" + shape + "b\\par}"), rtf_ec_OK);
    EXPECT_TRUE(Boxes(doc).empty());
    EXPECT_EQ(PlainText(doc), "aresb");
  }
  // Unclosed and oversized shapes.
  const std::string hostile[] = {
      "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt boxed",
      "{\\rtf1 a{\\shp{\\*\\shpinst{\\sp{\\sn " + std::string(100000, 'n') + "}{\\sv " +
          std::string(100000, '7') + "}}{\\shptxt boxed\\par}}}b\\par}",
      "{\\rtf1 a{\\shp{\\*\\shpinst\\shpleft-2147483648\\shpright2147483647\\shptop2147483647"
      "{\\sp{\\sn pctHoriz}{\\sv 99999999999999999999}}{\\sp{\\sn sizerelh}{\\sv 1}}"
      "{\\sp{\\sn lineWidth}{\\sv -5}}{\\shptxt boxed\\par}}}b\\par}",
      "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt {\\shp{\\*\\shpinst{\\shptxt inner\\par}}}x\\par}}}b\\par}",
  };
  for (const std::string& h : hostile) {
    TDoc doc;
    doc.Load(h);
    const auto boxes = Boxes(doc);
    ASSERT_LE(boxes.size(), 1u);
    // A shape inside a box's text is no box of its own: its instructions are passed over.
    const bool nested = h.find("inner") != std::string::npos;
    // A file cut inside the box's text leaves the box with what was read before the cut.
    if (!boxes.empty() && h.back() == '}') {
      EXPECT_EQ(PlainText(*boxes[0]->Document), nested ? "x" : "boxed") << h.substr(0, 80);
    }
  }
}
