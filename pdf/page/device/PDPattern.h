// Patterns and shadings as data: tiling patterns (PatternType 1), shading
// patterns (PatternType 2) and shadings from a Shading resource. The wrappers
// read their entries lazily; a rendering device paints with them and may keep
// its device-space results in the fields provided for that.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/PDElement.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/page/graphics/PDFunction.h"
#include "pdf/page/graphics/PDMatrix.h"

namespace vellumo {

class TkvPDRect;
class TkvPDContentStream;
class TStream;

enum TkvPatternType { ptTiling, ptShading };
enum TkvShadingPatternType {
  ptSHADING_TYPE_1_FUNCTION_BASED,
  ptSHADING_TYPE_2_AXIAL,
  ptSHADING_TYPE_3_RADIAL,
  ptSHADING_TYPE_4_FREE_FORM_GOURAUD_SHADED_TRIANGLE_MESH,
  ptSHADING_TYPE_5_LATTICE_FORM_GOURAUD_SHADED_TRIANGLE_MESH,
  ptSHADING_TYPE_6_COONS_PATCH_MESH,
  ptSHADING_TYPE_7_TENSOR_PRODUCT_PATCH_MESH
};

using TkvDoubleArray = std::array<double, 32>;
using TkvDoubleArrayDynamic = std::shared_ptr<std::vector<double>>;
using TkvBooleanArray = std::vector<bool>;

struct TkvDoublePointClass {
  double Fx = 0, Fy = 0;
};

class TkvPDPattern : public TkvPDElement {
 public:
  TkvPDPattern(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement, TkvPDBaseObject* ABase);
  ~TkvPDPattern() override;

  // A pattern for a Pattern resource entry; nullptr for anything else.
  static std::unique_ptr<TkvPDPattern> MakePattern(TkvPDDocIntf* AParentDoc,
                                                   TkvPDElement* AParentElement,
                                                   const std::string& ATag,
                                                   TkvPDBaseObject* ABaseObject);
  // A shading for a Shading resource entry (a dictionary of ShadingType 1..7).
  static std::unique_ptr<TkvPDPattern> MakeShaddingPattern(TkvPDDocIntf* AParentDoc,
                                                           TkvPDElement* AParentElement,
                                                           const std::string& ATag,
                                                           TkvPDBaseObject* ABaseObject);

  virtual TkvPatternType GetPatternType() const = 0;
  const TkvPDMatrix& GetMatrix();
  static std::unique_ptr<TkvPDMatrix> ReadMatrixfromArray(const TkvPDBaseObject* AArrayObj);
  // The pattern cell's interpreter (tiling patterns), made on first use and
  // marked as a pattern stream; nullptr when the pattern is no stream.
  TkvPDContentStream* GetContent();
  // The pattern's own /Resources (a stream's), made on first use.
  TkvPDElement* GetResources();

  const std::string& GetTag() const { return FTag; }
  void SetTag(const std::string& V) { FTag = V; }
  TkvColor& FillColor() { return FFillColor; }
  TkvColor& StrokeColor() { return FStrokeColor; }
  bool GetIsInnerPattern() const { return FIsInnerPattern; }
  void SetIsInnerPattern(bool V) { FIsInnerPattern = V; }

 protected:
  std::string FTag;
  std::unique_ptr<TkvPDContentStream> FContent;
  TkvColor FFillColor;
  TkvColor FStrokeColor;
  std::unique_ptr<TkvPDElement> FResources;
  bool FIsInnerPattern = false;
  std::unique_ptr<TkvPDMatrix> FMatrix;
};

class TkvPDTilingPattern : public TkvPDPattern {
 public:
  using TkvPDPattern::TkvPDPattern;
  ~TkvPDTilingPattern() override;
  TkvPatternType GetPatternType() const override { return ptTiling; }
  // XStep, YStep; −1 when absent.
  double GetCellXSpacing();
  double GetCellYSpacing();
  // PaintType; 1 (coloured) when missing or not an integer.
  int32_t GetPaintType();
  TkvPDRect* GetBBox();
  // Whether the cell can be tiled: XStep and YStep present and non-zero, so a
  // device never divides by zero or loops without advancing.
  bool HasUsableSteps();
  TStream* GetProcessedBMTileStream() const { return FProcessedBMTileStream.get(); }
  void SetProcessedBMTileStream(std::unique_ptr<TStream> S);

 private:
  double FCellXSpacing = -1.0, FCellYSpacing = -1.0;
  std::unique_ptr<TkvPDRect> FBBox;
  std::unique_ptr<TStream> FProcessedBMTileStream;
};

class TkvPDShadingPattern : public TkvPDPattern {
 public:
  TkvPDShadingPattern(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPatternType GetPatternType() const override { return ptShading; }
  TkvShadingPatternType GetShadingPatternType() const { return FShadingPatternType; }
  TkvPDFunction* GetFunction();
  TkvDoubleArray GetCoords();
  TkvDoubleArray GetDomain();
  TkvBooleanArray GetExtend();
  // The shading's colour space (/ColorSpace), made on first use; nullptr when absent.
  TkvPDColorSpace* GetColorSpace();
  TkvDoubleArray GetCoordsAccordingToUnitMatrix() const { return FCoordsAccTounitTransform; }
  TkvDoubleArray GetCoordsForAxisAcrossThePage() const;
  TkvDoubleArrayDynamic GetColors() const { return FColors; }
  TkvDoubleArrayDynamic GetColorsAcrossPage() const { return FColorsAccordPage; }
  TkvDoubleArrayDynamic GetParametricVariables() const { return FParametricVariablesArray; }
  TkvDoubleArrayDynamic GetParametricVariablesAcrossPage() const {
    return FParametricVariablesArrayAccordPage;
  }
  // Device results.
  std::unique_ptr<TkvDoublePointClass> FStartPointTillPageBorder, FEndPointTillPageBorder;
  bool FColorsAssigned = false;
  TkvDoubleArrayDynamic FColors = std::make_shared<std::vector<double>>();
  TkvDoubleArrayDynamic FColorsAccordPage = std::make_shared<std::vector<double>>();
  TkvDoubleArray FCoordsAccTounitTransform{};
  TkvDoubleArrayDynamic FParametricVariablesArray = std::make_shared<std::vector<double>>();
  TkvDoubleArrayDynamic FParametricVariablesArrayAccordPage =
      std::make_shared<std::vector<double>>();

 protected:
  friend class TkvPDPattern;
  TkvShadingPatternType FShadingPatternType = ptSHADING_TYPE_1_FUNCTION_BASED;
  std::unique_ptr<TkvPDFunction> FFunction;
  bool FFunctionRead = false;
  TkvBooleanArray FExtend;
  std::vector<double> FDomain;
  TkvDoubleArray FDomainDoubleArray{};
  TkvDoubleArray FCoords{};
  bool FCoordsAssigned = false;
  std::unique_ptr<TkvPDColorSpace> FColorSpace;
  bool FColorSpaceRead = false;
};

class TkvPDShadingPatternRadial : public TkvPDShadingPattern {
 public:
  using TkvPDShadingPattern::TkvPDShadingPattern;
  std::vector<TkvDoublePointClass> FCentersOfCircles;
  TkvDoubleArray FRadXYofTwoCirclesAccTounitTransform{};
  TkvDoubleArray FRadialTransform{};
};

}  // namespace vellumo
