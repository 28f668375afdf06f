// The font seam of the content interpreter. The interpreter shows strings
// through TkvPDFontIntf: how a shown string splits into codes, each code's
// displacement, the writing mode, and for Type 3 fonts the font matrix and the
// glyph procedures' resources. The PDF font objects of pdf/text derive from it;
// a device that wants them names their factory (TkvPDExportDevice::
// SetFontFactory). A device that names none gets a built-in simple font that
// reads what a font dictionary states (/Widths, /FirstChar, /MissingWidth,
// /FontMatrix, a Type 0 font's /W and /DW with two-byte Identity codes), so the
// interpreter works on its own. There is no process-wide factory: what fonts a
// page is shown with never depends on which object files the linker kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/objects/PDElement.h"
#include "pdf/page/graphics/PDMatrix.h"

namespace vellumo {

enum TkvPDFontType {
  UnknowType,
  Type1,
  Type1C,
  Type1COT,
  Type3,
  TrueType,
  TrueTypeOT,
  CIDType0,
  CIDType0C,
  CIDType0COT,
  CIDType2,
  CIDType2OT
};

enum TkvWritingMode { wmHorizontal, wmVertical };

class TkvPDFontIntf : public TkvPDElement {
 public:
  TkvPDFontIntf(TkvPDBaseObject* ABaseObject, TkvPDDocIntf* AParentDoc,
                TkvPDElement* AParentElement)
      : TkvPDElement(ABaseObject, AParentDoc, AParentElement) {}

  virtual TkvPDFontType GetFontType() const = 0;
  // The font matrix (Type 3 fonts), or nullptr when the font has none.
  virtual const TkvPDMatrix* GetFontMatrix() = 0;
  // The font's resource name (its key in the /Font resource dictionary).
  virtual const std::string& GetTag() const = 0;
  // A Type 3 font's /Resources as a resource element whose base object is the
  // resource dictionary; nullptr when there is none.
  virtual TkvPDElement* GetResources() = 0;
  virtual bool IsCIDFont() = 0;
  virtual TkvWritingMode WritingMode() = 0;
  // Decodes the character starting at the 1-based byte position Index of aStr:
  // Processed bytes (at least 1 when the result is 1), the Code for devices, the
  // glyph name (empty when none), and the displacement Dx, Dy per unit of font
  // size (glyph space, unscaled, for Type 3 fonts). Ox, Oy are origin offsets.
  // Returns 1 when a character was decoded, 0 when not.
  virtual int32_t GetNextChar(const std::string& aStr, int32_t Index, int32_t& Processed,
                              int32_t& Code, std::string& CharName, double& Dx, double& Dy,
                              double& Ox, double& Oy) = 0;
};

// Makes the font object for the font dictionary AFontDict found under ATag in
// the resource element AResource; nullptr when it cannot be made. The caller
// owns the result.
using TkvPDFontFactory = std::unique_ptr<TkvPDFontIntf> (*)(TkvPDDocIntf* AParentDoc,
                                                            TkvPDElement* AResource,
                                                            const std::string& ATag,
                                                            TkvPDBaseObject* AFontDict);

// AFactory's font, or the built-in simple font when AFactory is nullptr.
std::unique_ptr<TkvPDFontIntf> kvMakeFont(TkvPDFontFactory AFactory, TkvPDDocIntf* AParentDoc,
                                          TkvPDElement* AResource, const std::string& ATag,
                                          TkvPDBaseObject* AFontDict);
// The built-in simple font (used when the device names no factory).
std::unique_ptr<TkvPDFontIntf> kvMakeBuiltInFont(TkvPDDocIntf* AParentDoc,
                                                 TkvPDElement* AResource,
                                                 const std::string& ATag,
                                                 TkvPDBaseObject* AFontDict);

}  // namespace vellumo
