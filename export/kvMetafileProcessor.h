// TkvMetafileProcessor: plays the records of one enhanced metafile into the export
// engine's items (shapes, paths, clips, poly-polygons, poly-draws, text, images,
// end-of-figure markers). It keeps its own copy of the device-context state the records
// change: mapping mode, window and viewport, world transform, colours and modes, the
// selected pen, brush and font, the current position, the object table and a stack of
// saved states.
//
// Every count and offset inside a record is checked against the record's size; a record
// that fails is skipped and counted (Skipped()).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "export/kvCstDocEng.h"
#include "export/kvMetafilePlus.h"
#include "platform/metafile/EmfPlusPlayer.h"
#include "platform/metafile/Metafile.h"

namespace vellumo::kvexport {

// A COLORREF of a record as a colour (black when its high byte is set).
TColor SanitizeColor(uint32_t C);
// The character a text record's quote-like character is written as when the metafile
// options ask for normalised quotes.
char16_t NormalizeQuoteChar(char16_t C);

struct TkvEMFFontState {
  TFont Font;
  double Size = 0;         // points, from the record and the mapping (0: use the font's height)
  int32_t RotateFont = 0;  // escapement, tenths of a degree
  double Scale = 1;        // the mapped height over the font's whole-pixel height
  double WidthScale = 1;   // glyphs stretched across by the record's average character width
};

class TkvMetafileProcessor {
 public:
  explicit TkvMetafileProcessor(TkvCustomDocumentEngine& Engine);
  ~TkvMetafileProcessor();

  // Plays the metafile with its records' origin at (StartX, StartY), internal units.
  void Execute(const TMetafile& Metafile, double StartX, double StartY);
  // Text drawn from the current position continues after the previous piece.
  bool FCombineCharsToSentence = false;
  // Taken from the engine's MetafileOptions when the processor is made.
  TkvMetafileOptions Options;
  uint32_t Skipped() const { return FSkipped; }

 private:
  struct TGDIObj {
    enum TType { goPen, goBrush, goFont, goPalette, goNone } Type = goNone;
    TPen Pen;
    double FinePenWidth = 0;  // see TState
    TBrush Brush;
    std::shared_ptr<TBitmap> BrushBitmap;
    bool BrushClear = false;  // the brush bitmap has pixels that are not opaque
    TkvEMFFontState Font;
    TkvPenJoinStyle Join = pjsNone;
    TkvPenCapStyle Cap = pcsNone;
  };
  struct TState {
    TkvEMFFontState Font;
    TPen Pen;
    // A geometric pen narrower than one internal unit keeps its width here (the pen itself
    // holds whole units, at least 1); 0 for every other pen.
    double FinePenWidth = 0;
    TBrush Brush;
    std::shared_ptr<TBitmap> BrushBitmap;
    bool BrushClear = false;  // as TGDIObj's
    TkvPenJoinStyle Join = pjsNone;
    TkvPenCapStyle Cap = pcsNone;
    TColor TextColor = clBlack;
    int32_t BKMode = 2;
    uint32_t MapMode = 0;
    TXForm XForm;
    TSize WinExt{1, 1}, ViewExt{1, 1};
    TPoint WinOrg, ViewOrg;
    uint32_t TextAlign = 0;
    double MulX = 1, MulY = 1;
  };

  bool PlayRecord(const TEmfRecord& R);
  TkvPoint MapPoint(double X, double Y) const;   // logical -> internal units, start offset added
  TkvPoint MapExtent(double X, double Y) const;  // the same without origins and offset
  double ScaleLength(double Length) const;
  void UpdateMapModeScale();
  void AddShape(TkvShapeType Type, const TkvPoints& Points, bool UsePenAndBrush = true);
  void AddItem(std::unique_ptr<TkvDocumentItem> Item);
  bool ReadPoints(const TEmfRecord& R, size_t Offset, uint32_t Count, bool Small, TkvPoints& Out);
  void CreateObject(uint32_t Index, TGDIObj Obj);
  void SelectObject(uint32_t Index);
  void SelectStock(uint32_t K);
  void SaveState();
  void RestoreState(int32_t N);
  void PlayText(const TEmfRecord& R, bool Wide);
  void PlayBitmap(const TEmfRecord& R);
  // The fields of a bit-block transfer record (BITBLT, STRETCHBLT, MASKBLT, STRETCHDIBITS).
  struct TBlit {
    int32_t XDest = 0, YDest = 0, CXDest = 0, CYDest = 0, XSrc = 0, YSrc = 0, CXSrc = 0, CYSrc = 0;
    uint32_t Rop = cmSrcCopy, OffBmi = 0, CbBmi = 0, OffBits = 0, CbBits = 0;
  };
  // False for a record too short for its fields.
  bool ReadBlit(const TEmfRecord& R, TBlit& F) const;
  // The part of a blit record's picture it draws, decoded (the picture's place in the
  // record checked before); null when it cannot be read.
  std::unique_ptr<TBitmap> BlitSource(const TEmfRecord& R, TBlit F);
  // The bytes that decide a blit record's picture.
  static TkvRecordPictures::TKey BlitKey(const TEmfRecord& R);
  // A blit whose record became resource Index before: that resource placed again.
  void PlaceKnownBlit(const TEmfRecord& R, int32_t Index, const TkvRect& Place);
  // An image item passing the JPEG of resource Index (Width x Height) through, over Place.
  void AddJPEGStream(int32_t Index, int32_t Width, int32_t Height, const TkvRect& Place);
  // Whether a picture drawn again is found by its record's bytes (the writer can reuse
  // images): the resource it became, or a new one of the same picture (DrawAgain).
  bool ReusesPictures() const;
  // How many tiles of TW x TH pixels a pattern fill of an AreaW x AreaH area places as one
  // block, across (KX) and down (KY): 1 and 1 for a fill of few tiles. Wide: the blocks may
  // take the wide spans (only where one block serves every page: each page making its own
  // would make a far larger picture a page).
  static void PatternBlock(int32_t TW, int32_t TH, double AreaW, double AreaH, int32_t& KX,
                           int32_t& KY, bool Wide = false);
  // The image resource of KX x KY tiles of Tile: made once for the document where pictures
  // are reused, found again by the tile's pixels.
  int32_t PatternResource(const TBitmap& Tile, int32_t KX, int32_t KY);
  // Whether a blit over Place is combined with the blits of the image item appended last.
  bool JoinsLastBlit(const TkvRect& Place) const;
  static bool SamePlaces(const TkvRect& A, const TkvRect& B);
  void PlayFont(const TEmfRecord& R);
  // A picture blitted over Place (internal units) with raster operation Rop: combined with
  // the picture blitted last at the same place, paired with a held mask, or shown alone.
  void AddImage(std::unique_ptr<TBitmap> Bitmap, uint32_t Rop, const TkvRect& Place);
  // The bitmap of a record (header and pixels at the offsets given, checked to lie in the
  // record), or null when they do not or cannot be read.
  std::unique_ptr<TBitmap> ReadDib(const TEmfRecord& R, uint32_t OffBmi, uint32_t CbBmi,
                                   uint32_t OffBits, uint32_t CbBits);
  // EMR_ALPHABLEND and EMR_TRANSPARENTBLT: a picture with its transparency.
  void PlayBlendBlit(const TEmfRecord& R);
  // EMR_PLGBLT: a picture onto a parallelogram.
  void PlayPlgBlt(const TEmfRecord& R);
  // One band of EMR_SETDIBITSTODEVICE rows into the picture of its destination.
  void PlayDIBitsBand(const TEmfRecord& R);
  // A stretch-type blit without a picture: its bounds painted with the brush.
  void AddBlitShape(const TEmfRecord& R, uint32_t Rop);
  // An image item showing G over Place (metafile units), drawn with raster operation Rop;
  // G is stored once with identical pictures when Shared.
  void AddGraphic(const TkvGraphicPtr& G, uint32_t Rop, const TkvRect& Place,
                  bool Shared = true);
  // An image item showing the resource Index over Place.
  void AddGraphicAt(int32_t Index, const TkvRect& Place);
  // EMF+ records in a comment. A file of EMF+ records only is drawn from them; in a dual
  // file the GDI records draw, and a solid EMF+ fill with an alpha below opaque leaves its
  // opacity for the GDI fill drawn next, which is the same fill for players without EMF+.
  void PlayComment(const TEmfRecord& R);
  // The line-art settings of a new shape, the pending EMF+ opacity taken when it is filled.
  TkvLineArtSettings ShapeArt(bool Filled);
  // The mask still held: drawn by itself (white lets what lies below show).
  void FlushHeldMask();

  TkvCustomDocumentEngine& FEngine;
  double FStartX = 0, FStartY = 0;
  TState S;
  std::vector<TState> FMetaState;
  std::map<uint32_t, TGDIObj> FGDIOBJList;  // by the index the records give
  // The brush of the object created last (a default brush after a deletion, as the table
  // then holds an empty entry there); none before the first object.
  std::optional<TBrush> FLastCreatedBrush;
  uint32_t FROP2 = 13, FStretchMode = 0, FPolyFillMode = 0;
  TColor FBKColor = clWhite;
  TPoint FCurrentPathPoint;
  double FUpdatePathX = 0;
  bool FClipRectangle = false;
  bool FProcessText, FProcessImage, FProcessShape;
  uint32_t FSkipped = 0;
  int32_t FPlusFillOpacity = 100;  // percent; 100 when no EMF+ fill is pending
  // The EMF+ header said the file has no GDI records drawing the same.
  bool FPlusOnly = false;
  std::unique_ptr<TBitmap> FPlusScratch;
  std::unique_ptr<TkvPlusItemGraphics> FPlusGraphics;
  std::unique_ptr<TEmfPlusPlayer> FPlusPlayer;
  // A SRCAND mask waiting for the SRCINVERT or SRCPAINT picture drawn over it at the
  // same place.
  std::unique_ptr<TBitmap> FHeldMask;
  TkvRect FHeldMaskPlace;
  // The blits that made the picture of the image item appended last (FLastBlit), in
  // order: a following blit at the same place is combined with them.
  struct TBlitStep {
    std::shared_ptr<TBitmap> Source;
    uint32_t Rop;
  };
  std::vector<TBlitStep> FBlitSteps;
  const TkvDocumentItem* FLastBlit = nullptr;
  TkvRect FLastBlitPlace;
  // The record of a step without its source (placed as a known resource), read again
  // when a following blit combines with it; valid while the metafile plays.
  TEmfRecord FLazyBlit;
  // The picture being built from EMR_SETDIBITSTODEVICE bands, while its item is the last.
  std::unique_ptr<TBitmap> FBands;
  int32_t FBandIndex = -1;  // its resource
  // Stores the picture of the bands as its item's resource.
  void FinishBands();
  const TkvDocumentItem* FBandItem = nullptr;
  int32_t FBandKey[4] = {0, 0, 0, 0};  // destination x, y and source width, height
  bool LastItemIs(const TkvDocumentItem* Item) const;
  // Pictures of blend and transparent blits played lately, by the record's bytes after its
  // place (blend or key colour, source rectangle, bitmap): a picture drawn many times (the
  // tiles of a background) is decoded and identified once.
  struct TBlendPicture {
    std::vector<uint8_t> Key;
    int32_t Index = -1;  // the resource it became
  };
  static constexpr size_t MaxBlendPictures = 8;
  static constexpr size_t MaxBlendPictureBytes = 4u << 20;
  std::vector<TBlendPicture> FBlendPictures;
  size_t FNextBlendPicture = 0;
};

}  // namespace vellumo::kvexport
