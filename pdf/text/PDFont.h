// The PDF font objects: the abstract base TkvPDFont and its factory MakeFont, which turns a
// font dictionary into a simple font (TkvPD8bitFont) or a Type 0 font (TkvPDCIDFont).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDElement.h"
#include "pdf/page/device/PDFontIntf.h"
#include "pdf/page/graphics/PDMatrix.h"
#include "pdf/text/PDCMap.h"
#include "pdf/text/PDCMapParser.h"
#include "pdf/text/kvFontProgram.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDDictionary;
class TkvPDDocument;
struct TkvFontHandlerList;

enum TkvPDFFontEmbeddingType { etNone, etFull, etSubset };

// MakeFont as a font factory for the interpreter: a device that draws or reads glyphs
// names it with SetFontFactory(kvTextFontFactory).
std::unique_ptr<TkvPDFontIntf> kvTextFontFactory(TkvPDDocIntf* AParentDoc, TkvPDElement* AResource,
                                                 const std::string& ATag,
                                                 TkvPDBaseObject* AFontDict);

class TkvPDFont : public TkvPDFontIntf {
 public:
  // A new font object for a font dictionary, or null (no dictionary, no /Subtype). A
  // failure inside the font (a damaged descriptor, program reference or ToUnicode) leaves
  // that part out and is kept in GetLoadError.
  static std::unique_ptr<TkvPDFont> MakeFont(TkvPDDocIntf* AParentDoc, TkvPDElement* AResource,
                                             const std::string& ATag, TkvPDBaseObject* AFontDict);

  TkvPDFont(const std::string& aTag, const std::string& aName);
  ~TkvPDFont() override;

  virtual void CreateFontDict() = 0;
  bool IsCIDFont() override { return false; }
  TkvWritingMode WritingMode() override { return wmHorizontal; }
  // Decodes the character at the 1-based byte Index of aStr (see the subclasses); 1 when
  // one was decoded, 0 when not.
  virtual int32_t GetNextChar(const std::string& aStr, int32_t Index, int32_t& Processed,
                              int32_t& Code, std::string& CharName, double& Dx, double& Dy,
                              double& Ox, double& Oy) override = 0;
  virtual double GetCharWidth(int32_t /*ACharCode*/) { return 0; }

  bool Matches(const std::string& aTag) const { return aTag == FTag; }
  bool IsFixedWidth() const { return (FFlags & 1) != 0; }
  bool IsSerif() const { return (FFlags & 2) != 0; }
  bool IsSymbolic() const { return (FFlags & 4) != 0; }
  bool IsItalic() const { return FIsItalic || (FFlags & 64) != 0; }
  bool IsBold() const { return FIsBold || (FFlags & 262144) != 0; }

  const TkvPDCMapParser* GetToUnicode() const { return FToUnicode.get(); }
  // The decoded embedded program, read on first use; null without one.
  TMemoryStream* GetEmbeddedFontStream();
  void SetEmbeddedFontStream(TStream& Value);
  TStream* GetExtFontStream();
  TkvPDElement* GetResources() override;
  void SetResources(TkvPDElement* Value);

  // Shared step of the reading constructors: descriptor values, flags, embedding.
  void ReadFontDescriptor(TkvPDBaseObject* ADict);

  const std::u16string& GetBaseEncoding() const { return FBaseEncoding; }
  const std::string& GetTag() const override { return FTag; }
  void SetTag(const std::string& Value) { FTag = Value; }
  const std::string& GetName() const { return FName; }
  const std::string& GetOrginalName() const { return FOrginalName; }
  TkvPDFontType GetFontType() const override { return FFontType; }
  const std::string& GetEmbeddedFontName() const { return FEmbeddedFontName; }
  const std::string& GetExtFontName() const { return FExtFontName; }
  void SetExtFontName(const std::string& V) { FExtFontName = V; }
  int32_t GetFlags() const { return FFlags; }
  const TkvPDMatrix* GetFontMatrix() override { return FFontMatrix.get(); }
  const TkvPDRect& GetFontBox() const { return FFontBox; }
  double GetAscent() const { return FAscent; }
  double GetDescent() const { return FDescent; }
  int32_t GetMissingWidth() const { return FMissingWidth; }
  int32_t GetItalicAngle() const { return FItalicAngle; }
  const std::string& GetEncodingName() const { return FEncodingName; }
  const std::string& GetBaseFont() const { return FBaseFont; }
  TkvPDFFontEmbeddingType GetEmbeddingType() const { return FEmbeddingType; }
  // Object number of the font program stream, or -1.
  int64_t GetFontFileObjNumber() const { return FFontFileObjNum; }
  // What went wrong while the font was read (empty when nothing did).
  const std::string& GetLoadError() const { return FLoadError; }
  // Whether the font refers to an embedded program (without reading it).
  bool HasEmbeddedProgram() const { return FFontFileObjNum >= 0; }
  // The font-program engine's reader of the embedded program, made on first use from the
  // program's bytes (not kept in the font: GetEmbeddedFontStream is not called); nullptr
  // without a program or when no reader accepts it. Only the fonts used last on this
  // thread keep theirs (a few at a time), so a document whose pages each bring their own
  // fonts does not pile programs up; use the handler before asking another font for its.
  TkvFontProgram* GetFontHandler();
  // Frees the handler (it is made again when next asked for).
  void ReleaseFontHandler();

 protected:
  // Parses a ToUnicode stream into FToUnicode; a damaged map leaves none and is noted.
  void ReadToUnicode(TkvPDBaseObject* AObj);
  void NoteError(const std::string& What);
  TkvPDDictionary* Dict() const;

  bool FResourcesInherited = false;
  TkvPDElement* FResources = nullptr;
  std::unique_ptr<TkvPDElement> FOwnResources;
  std::u16string FBaseEncoding;
  std::string FTag;
  TkvPDFontType FFontType = UnknowType;
  std::unique_ptr<TkvPDMatrix> FFontMatrix;
  double FDescent = 0;
  TkvPDRect FFontBox;
  std::string FExtFontName;
  std::string FEmbeddedFontName;
  std::unique_ptr<TStream> FExtFontStream;
  std::unique_ptr<TMemoryStream> FEmbeddedFontStream;
  bool FEmbeddedRead = false;
  double FAscent = 0;
  std::string FOrginalName;
  int32_t FFlags = 0;
  std::string FName;
  int32_t FMissingWidth = 0;
  int64_t FFontFileObjNum = -1;  // the program reference (/FontFile, /FontFile2, /FontFile3)
  bool FIsBold = false;
  bool FIsItalic = false;
  int32_t FItalicAngle = 0;
  std::string FEncodingName;
  std::string FBaseFont;
  TkvPDFFontEmbeddingType FEmbeddingType = etNone;
  std::unique_ptr<TkvPDCMapParser> FToUnicode;
  std::string FLoadError;

 private:
  friend struct TkvFontHandlerList;
  TkvFontProgramPtr FFontHandler;
  bool FHandlerFailed = false;
  TkvFontHandlerList* FHandlerList = nullptr;  // the thread's list that holds this font
};

}  // namespace vellumo
