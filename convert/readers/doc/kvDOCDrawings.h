// Pictures, drawings and text boxes of a Word binary document. Floating objects are anchored
// in the main story by shape anchors (SPA) whose shapes are described by OfficeArt records
// in the drawing data of the table stream; their pictures sit in the picture store (BStore)
// and, for the bytes, in the "WordDocument" stream. Inline pictures are picture records
// (PICF) in the "Data" stream, named by the character run's picture location.
//
// Every length read here is checked against the record or container that holds it and
// against its stream; OfficeArt containers nest at most kMaxOfficeArtDepth deep. Damaged
// drawing data loses only the drawings: the text stays whole (`Warnings` says what).
// Pictures keep their bytes (compressed metafiles inflated, within a cap) and are decoded
// only when drawn.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/core/word/kvWordDocument.h"
#include "convert/readers/doc/kvDOCHelper.h"

namespace vellumo::kvconv {

constexpr int32_t kMaxOfficeArtDepth = 16;
// Shapes read from one document's drawing data, and members one group shows: past these
// the rest is left out (with a warning), so a file of millions of tiny records costs
// bounded time and memory.
constexpr int64_t kMaxShapes = 65536;
constexpr size_t kMaxGroupMembers = 4096;
// Corners of one freeform (its vertices, and its curves once flattened).
constexpr size_t kMaxPathPoints = 65536;
// An inflated metafile is at most this large, and never larger than its header says.
constexpr int64_t kMaxInflatedPicture = int64_t(64) << 20;
// All the metafiles of one document inflate to at most this much together: many records
// that each name a small deflated picture of the largest size would otherwise cost time
// and memory out of all proportion to the file.
constexpr int64_t kMaxInflatedPictures = int64_t(512) << 20;

// One shape anchor of the main story.
struct TkvSPA {
  int64_t Lid = 0;  // the shape id
  TRect Rect;       // pixels, from the anchor's reference (Bx, By)
  int32_t Bx = 0, By = 0, Wr = 0, Wrk = 0;
  bool FBelowText = false, FAnchorLock = false;
};

struct TkvPlcfSpa {
  std::vector<int64_t> CP;  // anchor positions in the main story, one per SPA
  std::vector<TkvSPA> Spa;
};

// A text box's range in the "TextBox" story.
struct TkvFTXBXS {
  bool Reusable = false;
  int64_t A = 0, B = 0;  // cTxbx and cTxbxEdit, or iNextReuse and cReusable
  int64_t Lid = 0;
  int64_t CpStart = 0, CpEnd = 0;  // the last character is CpEnd
};

// A picture's bytes, shared by the store and the shapes that show it.
using TkvPictureBytes = std::shared_ptr<const std::string>;

struct TkvShapesProperties {
  std::string ShapeName;  // UTF-8
  long double WrapDistLeft = 114300, WrapDistTop = 0, WrapDistRight = 114300,
              WrapDistBottom = 0;  // EMU
  TkvPictureBytes ImageStream;
  TkvDrawingHAlignment HAlignment = dhaNoAlignment;
  TkvDrawingVAlignment VAlignment = dvaNoAlignment;
  long double PctHorizPercent = 0, PctVertPercent = 0, PctHorizPos = 0, PctVertPos = 0;
  TkvHRelativePosition Sizerelh = hrpCharacter;
  TkvVRelativePosition Sizerelv = vrpLine;
  long double LineWidth = 0;  // pixels
  TkvRGBColor FillColor{255, 255, 255};
  TkvRGBColor LineColor{0, 0, 0};
  long double MarginLeft = 9.6, MarginRight = 9.6, MarginTop = 9.6, MarginBottom = 9.6;
  TkvAutoFit ShapeAutoFit = afNoAutoFit;
  int32_t WrapText = 0;  // how the text wraps in the shape: 0 square, 2 not at all
  // From the shape record: its type (-1 before one is read) and flips.
  int32_t ShapeType = -1;
  bool FlipH = false, FlipV = false;
  // A group's own shape (the first of its container): the coordinate space its members'
  // anchors are given in, and its members (shape ids, in drawing order; nested groups by
  // their own shape).
  bool IsGroup = false;
  bool HasGroupRect = false;
  TRect GroupRect;
  std::vector<int64_t> Members;
  // A member's place in its group's coordinate space.
  bool HasChildAnchor = false;
  TRect ChildAnchor;
  // The geometry of preset shapes (adjust values, unset: INT32_MIN) and freeforms (their
  // coordinate space, vertices and path segments).
  int32_t Adjust[8] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
                       INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  int32_t GeoLeft = 0, GeoTop = 0, GeoRight = 21600, GeoBottom = 21600;
  int32_t ShapePath = -1;
  std::vector<std::pair<int32_t, int32_t>> Vertices;
  std::vector<uint16_t> Segments;
  // The fill and line switches of the property tables (both on unless a table turns
  // them off).
  bool Filled = true, Lined = true;
  // Clockwise turn about the box's centre, degrees in 16.16 fixed point.
  int32_t Rotation = 0;
  // The shape's place in its drawing's order (-1 unknown): shapes later in the drawing
  // are painted over those before them.
  int32_t DrawingOrder = -1;
  // What the shape's position is measured from, as its properties state it (-1 unset):
  // horizontally 0 the margin, 1 the page, 2 the column, 3 the character; vertically 0 the
  // margin, 1 the page, 2 the paragraph, 3 the line.
  int32_t PosRelH = -1, PosRelV = -1;
  // How much of the picture is cut away at each side: shares of its width and height in
  // 16.16 fixed point (0x10000 the whole side; below 0 adds room, which is not drawn).
  int32_t CropFromLeft = 0, CropFromTop = 0, CropFromRight = 0, CropFromBottom = 0;
  bool IsCropped() const {
    return CropFromLeft > 0 || CropFromTop > 0 || CropFromRight > 0 || CropFromBottom > 0;
  }
  bool IsImage() const { return ImageStream && !ImageStream->empty(); }
  // How an AutoShape of this type is drawn in a box of AWidth x AHeight pixels: its
  // geometry (and for sgPath its outlines, flips applied). sdOutline: a type this reader
  // does not know, shown by its bounding rectangle's outline; sdNothing: a picture frame
  // without its picture, a freeform without vertices.
  enum TDraw { sdNothing, sdShape, sdOutline };
  TDraw Geometry(TkvShapeGeometry& AGeometry, std::vector<TkvShapePath>& APaths, long double AWidth,
                 long double AHeight) const;
  // The turn in degrees, from 0 up to 360.
  long double RotationDegrees() const;
  // A turn of 45 up to 135 or 225 up to 315 degrees: the anchor gives the box turned a
  // quarter, its width the shape's height.
  bool RotationSwapsBox() const;
  // The shape's outline in a box of AWidth x AHeight (the shape's own, unturned) turned
  // about its centre and given as outlines (AGeometry becomes sgPath) in fractions of the
  // anchor's box of AAnchorWidth x AAnchorHeight with the same centre. False (nothing
  // changed) for an unturned shape or an empty box.
  bool Rotate(TkvShapeGeometry& AGeometry, std::vector<TkvShapePath>& APaths, long double AWidth,
              long double AHeight, long double AAnchorWidth, long double AAnchorHeight) const;
};

// A shape a group shows: its id and its box in the group's parent's space.
struct TkvGroupMember {
  int64_t Lid = 0;
  TRect Rect;
};

// The bytes of an OfficeArt picture record (BLIP) whose header starts at the reader's
// cursor, read up to Limit (the end of what holds the record): the record's prefix passed
// over, compressed metafiles inflated, device-independent bitmaps given their file header.
// The cursor ends after the record. Empty for a record that is no picture or that does not
// fit; raises EDOCReaderError only for a header beyond the stream. Budget, when given, is
// what the document may still inflate: a metafile inflates only within it, and the work
// done is taken from it (a metafile beyond it is left out).
std::string ReadBlip(TkvBinaryReader& R, int64_t Limit, int64_t* Budget = nullptr);

// The picture cut down by the shares (0 to 1) of its width and height given for each side:
// a raster picture becomes a PNG of the part that stays. The bytes come back unchanged when
// nothing is cut, when the shares leave nothing, or when the picture is no raster picture
// this reads (a metafile is drawn whole).
std::string CroppedPicture(const std::string& Bytes, double Left, double Top, double Right,
                           double Bottom);

// An inline picture: the PICF at Offset of the "Data" stream, its crop (the twips cut away
// at each side of the picture before it is scaled) applied to the bytes and the size. False when
// there is none or it is damaged (nothing is shown then).
struct TkvInlinePicture {
  std::string Bytes;
  int32_t Width = 0, Height = 0;  // pixels
};
bool ReadInlinePicture(std::string_view Data, int64_t Offset, TkvInlinePicture& Out,
                       int64_t* Budget = nullptr);

// The picture format a drawn picture's bytes are in.
TkvImageFormat PictureFormat(std::string_view Bytes);

class TkvDOCDrawings {
 public:
  // Reads the shape anchors, the text-box ranges and the drawing data the FIB names.
  void Read(const TkvOLESSRoot& Package);

  // AHeader: the anchors of the header story and the ranges of the header text-box story,
  // kept apart from the main story's.
  void ReadShapeAnchors(std::string_view Table, const std::string& Name, uint32_t Fc, uint32_t Lcb,
                        bool AHeader = false);
  void ReadTextBoxes(std::string_view Table, const std::string& Name, uint32_t Fc, uint32_t Lcb,
                     bool AHeader = false);
  void ReadDrawingGroup(std::string_view Table, const std::string& Name, uint32_t Fc, uint32_t Lcb,
                        std::string_view WordDocument);

  // The anchor at a position of the main story (or of the header story), or null.
  const TkvSPA* AnchorAt(int64_t CP, bool AHeader = false) const;
  const TkvShapesProperties* Shape(int64_t Lid) const;
  const TkvFTXBXS* TextBox(int64_t Lid, bool AHeader = false) const;
  // The shapes the group Lid shows when its box is ARect (pixels): its members' anchors
  // mapped from the group's coordinate space into ARect, nested groups opened, in drawing
  // order. Each group is opened once and at most kMaxOfficeArtDepth deep, and at most
  // kMaxGroupMembers shapes come out, whatever ids the file repeats.
  std::vector<TkvGroupMember> GroupMembers(int64_t Lid, const TRect& ARect) const;

  TkvPlcfSpa PlcfSpa, PlcfSpaHdr;
  std::map<int64_t, TkvFTXBXS> FTXBXS, FTXBXSHdr;           // by shape id
  std::map<int64_t, TkvShapesProperties> ShapesProperties;  // by shape id; -1 the defaults
  std::vector<TkvPictureBytes> BinaryImages;                // the picture store, in store order
  std::vector<std::string> Warnings;
  // What the document's metafiles may still inflate to (the store's and the inline ones).
  int64_t InflateBudget = kMaxInflatedPictures;

 private:
  std::map<int64_t, size_t> FAnchorIndex, FHdrAnchorIndex;  // story position -> SPA
  std::string_view FWordDocument;
  // Store entries by the place of their picture in "WordDocument": entries naming the same
  // place share its bytes, read once.
  std::map<uint32_t, TkvPictureBytes> FDelayed;
  // Each reader takes the reader at a record header and returns after its end.
  void ReadDggContainer(TkvBinaryReader& R, int64_t End, int32_t Depth);
  void ReadBStoreContainer(TkvBinaryReader& R, int64_t End, int32_t Instance);
  void ReadBlipStoreEntry(TkvBinaryReader& R, int64_t End);
  // Returns the id of the group whose container this is (its first shape), or -1.
  int64_t ReadDgContainer(TkvBinaryReader& R, int64_t End, int32_t Depth);
  // Returns the shape's id, or -1 when it has no shape record.
  int64_t ReadSpContainer(TkvBinaryReader& R, int64_t End);
  void ReadShapeOptions(TkvBinaryReader& R, int64_t End, int32_t Instance, int64_t Key);
  int64_t FShapeCount = 0;
};

}  // namespace vellumo::kvconv
