// EMF+ record and object numbers (platform use: the EMF+ recorder and player).
#pragma once

#include <cstdint>

namespace vellumo {

enum : uint16_t {
  EmfPlusHeader = 0x4001,
  EmfPlusEndOfFile = 0x4002,
  EmfPlusComment = 0x4003,
  EmfPlusGetDC = 0x4004,
  EmfPlusObject = 0x4008,
  EmfPlusClear = 0x4009,
  EmfPlusFillRects = 0x400A,
  EmfPlusDrawRects = 0x400B,
  EmfPlusFillPolygon = 0x400C,
  EmfPlusDrawLines = 0x400D,
  EmfPlusFillEllipse = 0x400E,
  EmfPlusDrawEllipse = 0x400F,
  EmfPlusFillPie = 0x4010,
  EmfPlusDrawPie = 0x4011,
  EmfPlusDrawArc = 0x4012,
  EmfPlusFillRegion = 0x4013,
  EmfPlusFillPath = 0x4014,
  EmfPlusDrawPath = 0x4015,
  EmfPlusDrawBeziers = 0x4019,
  EmfPlusDrawImage = 0x401A,
  EmfPlusDrawImagePoints = 0x401B,
  EmfPlusDrawString = 0x401C,
  EmfPlusSetRenderingOrigin = 0x401D,
  EmfPlusSetAntiAliasMode = 0x401E,
  EmfPlusSetTextRenderingHint = 0x401F,
  EmfPlusSetInterpolationMode = 0x4021,
  EmfPlusSetPixelOffsetMode = 0x4022,
  EmfPlusSetCompositingMode = 0x4023,
  EmfPlusSetCompositingQuality = 0x4024,
  EmfPlusSave = 0x4025,
  EmfPlusRestore = 0x4026,
  EmfPlusBeginContainer = 0x4027,
  EmfPlusBeginContainerNoParams = 0x4028,
  EmfPlusEndContainer = 0x4029,
  EmfPlusSetWorldTransform = 0x402A,
  EmfPlusResetWorldTransform = 0x402B,
  EmfPlusMultiplyWorldTransform = 0x402C,
  EmfPlusTranslateWorldTransform = 0x402D,
  EmfPlusScaleWorldTransform = 0x402E,
  EmfPlusRotateWorldTransform = 0x402F,
  EmfPlusSetPageTransform = 0x4030,
  EmfPlusResetClip = 0x4031,
  EmfPlusSetClipRect = 0x4032,
  EmfPlusSetClipPath = 0x4033,
  EmfPlusSetClipRegion = 0x4034,
  EmfPlusOffsetClip = 0x4035,
  EmfPlusDrawDriverString = 0x4036,
};

// Object kinds, in bits 8 to 14 of an object record's flags.
enum : uint32_t {
  ObjectTypeBrush = 1,
  ObjectTypePen = 2,
  ObjectTypePath = 3,
  ObjectTypeRegion = 4,
  ObjectTypeImage = 5,
  ObjectTypeFont = 6,
  ObjectTypeStringFormat = 7,
  ObjectTypeImageAttributes = 8,
};

// Brush kinds.
enum : uint32_t {
  BrushTypeSolidColor = 0,
  BrushTypeHatchFill = 1,
  BrushTypeTextureFill = 2,
  BrushTypePathGradient = 3,
  BrushTypeLinearGradient = 4,
};

// What follows the fixed part of a gradient or texture brush.
enum : uint32_t {
  BrushDataPath = 0x01,           // a path gradient's boundary is a path object (else points)
  BrushDataTransform = 0x02,      // a brush transform
  BrushDataPresetColors = 0x04,   // interpolation colours
  BrushDataBlendFactorsH = 0x08,  // blend factors (along the gradient)
  BrushDataBlendFactorsV = 0x10,  // blend factors across (ignored)
  BrushDataFocusScales = 0x40,    // a path gradient's focus scales (ignored)
};

// String format flags of the one layout we write.
enum : uint32_t {
  StringFormatNoFitBlackBox = 0x0004,
  StringFormatLineLimit = 0x2000,
  StringFormatNoClip = 0x4000,
};

// The graphics version these records follow (1.0.1).
constexpr uint32_t EmfPlusGraphicsVersion = 0xDBC01002;

// Region node kinds (the combinations number as the combine modes do).
enum : uint32_t {
  RegionNodeAnd = 1,
  RegionNodeOr = 2,
  RegionNodeXor = 3,
  RegionNodeExclude = 4,
  RegionNodeComplement = 5,
  RegionNodeRect = 0x10000000,
  RegionNodePath = 0x10000001,
  RegionNodeEmpty = 0x10000002,
  RegionNodeInfinite = 0x10000003,
};

// Flags of the header record: the file also holds GDI records that draw the same.
constexpr uint16_t EmfPlusHeaderDual = 0x0001;

}  // namespace vellumo
