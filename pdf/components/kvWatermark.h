// Watermark templates: text, image and shape descriptions that the document component
// stamps onto the pages of a page range (TkvCustomPDFDocument::InsertWatermark). Text and
// image marks are placed by a position rule or by explicit coordinates, over or under the
// content; shapes always go over it. Every stamp goes into a new drawing layer of its page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pdf/components/kvCstPDFDoc.h"
#include "pdf/components/kvPDFFonts.h"
#include "pdf/page/draw/PDContentWriter.h"
#include "pdf/text/kvFont.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"

namespace vellumo {

class TJPEGImage;

enum TkvHorizontalPosition : uint8_t { hpLeft, hpCenter, hpRight, hpCustom };
enum TkvVerticalPosition : uint8_t { vpTop, vpMiddle, vpBottom, vpCustom };
enum TkvRenderMode : uint8_t { rmFill, rmStroke, rmFillStroke };
using TkvWrtMode = TkvWritingMode;
enum TkvImageWatermarkOutputFormat : uint8_t { iwoBMP, iwoCCITT3, iwoCCITT4 };

struct TkvPoint {
  double X = 0;
  double Y = 0;
};

class TkvWatermarkTemplate {
 public:
  virtual ~TkvWatermarkTemplate() = default;
  std::string Name;
};

class TkvCustomWatermarkTemplate : public TkvWatermarkTemplate {
 public:
  int32_t Angle = 0;  // degrees; also selects the position rule
  bool Overlay = false;
  double X = 0, Y = 0;  // used by hpCustom and vpCustom (measurement unit)
  TkvHorizontalPosition HorizPos = hpCustom;
  TkvVerticalPosition VertPos = vpCustom;
};

class TkvTextWatermarkTemplate : public TkvCustomWatermarkTemplate {
 public:
  TkvTextWatermarkTemplate();
  // May hold placeholders (<%PageNo%>, <%TotPage%>, <%ShortDate%> ...) and line breaks.
  std::u16string Text;
  TFont Font;
  TkvFontEncoding FontEncoding = feWinAnsiEncoding;
  // tfeFull embeds the whole font file; the other values embed nothing.
  TkvFontEmbedding EmbedTrueTypeFonts = tfeNone;
  TColor StrokeColor = 0;
  TkvRenderMode RenderMode = rmFill;
  TkvWrtMode WritingMode = wmHorizontal;
  int32_t OpacityStroke = 100;  // percent, outline and fill of the glyphs
};

class TkvImageWatermarkTemplate : public TkvCustomWatermarkTemplate {
 public:
  TkvImageWatermarkTemplate();
  ~TkvImageWatermarkTemplate() override;
  // A copy of the picture is kept: a bitmap, or JPEG data (written as they are).
  void SetImage(const TBitmap& AImage);
  void SetImage(const TJPEGImage& AImage);
  const TBitmap* GetBitmap() const { return FBitmap.get(); }
  const TJPEGImage* GetJPEG() const { return FJPEG.get(); }
  // Pixel size of the picture (0 x 0 without one).
  int32_t ImageWidth() const;
  int32_t ImageHeight() const;

  double Width = 0, Height = 0;  // 0: the picture's pixel size at 96 per inch
  int32_t OpacityFill = 100;
  TkvOutFormat ImageFormat = ofBMP;
  TkvImageWatermarkOutputFormat OutputImageFormat = iwoBMP;
  bool FInLine = false;

 private:
  std::unique_ptr<TBitmap> FBitmap;
  std::unique_ptr<TJPEGImage> FJPEG;
};

class TkvShapeWatermark : public TkvWatermarkTemplate {
 public:
  TColor StrokeColor = 0;
  double PenWidth = 1.0;  // points
  int32_t OpacityStroke = 100;
};

class TkvOpenShapeWatermark : public TkvShapeWatermark {
 public:
  TkvPoint InitialPoint, EndPoint;
};
class TkvLineWatermarkTemplate : public TkvOpenShapeWatermark {};
class TkvCurveWaterMarkTemplate : public TkvOpenShapeWatermark {
 public:
  TkvPoint FFirstControlPoint, FSecondControlPoint;
};

class TkvClosedShapeWatermark : public TkvShapeWatermark {
 public:
  TColor Fillcolor = clNone;
  int32_t OpacityFill = 100;
};
class TkvRectangleWatermarkTemplate : public TkvClosedShapeWatermark {
 public:
  TkvPoint InitialPoint, EndPoint;
};
class TkvCircleWaterMarkTemplate : public TkvClosedShapeWatermark {
 public:
  double FRadius = 0;
  TkvPoint FCenter;
};
class TkvEllipseWaterMarkTemplate : public TkvClosedShapeWatermark {
 public:
  TkvPoint FCenter;
  double FMajorRadius = 0, FMinorRadius = 0;
};
class TkvPolygonWatermark : public TkvClosedShapeWatermark {
 public:
  TkvPoint Center;
  int32_t NoOfSides = 0;
  double SideLength = 0;
};

// The upper-left corner (points from the top-left of the shown page W x H) of a mark
// w x h turned by Angle, by the position rules; CustomX, CustomY (points) for hpCustom and
// vpCustom.
void kvWatermarkPosition(TkvHorizontalPosition H, TkvVerticalPosition V, double PageW,
                         double PageH, double w, double h, int32_t Angle, double CustomX,
                         double CustomY, double& X, double& Y);

// The text with the placeholders of page PageNo of PageCount replaced; others are asked
// of Calc when it is set.
std::u16string kvExpandWatermarkText(const std::u16string& Text, int32_t PageNo,
                                     int32_t PageCount, const TkvCalcVariablesEvent& Calc);

}  // namespace vellumo
