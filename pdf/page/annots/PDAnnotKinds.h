// The annotation kinds: one class per /Subtype, each over the base TkvPDAnnot.
// An object either wraps a dictionary read from a file (MakeAnnot picks the
// class) or is made empty and holds its values until TkvPDPage::
// InsertAnnotation writes a new dictionary. Getters read the dictionary when
// there is one and otherwise answer from the object's fields; setters write
// the dictionary when there is one (an existing entry is replaced, never
// repeated) and always keep the value.
//
// Point lists (Vertices, InkList, QuadPoints) are texts of numbers separated
// by commas or blanks, x then y, with y measured from the top of the page for
// objects built in memory; a trailing unpaired value is ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDFileReference.h"
#include "pdf/page/annots/PDAnnot.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

enum TkvRubberStampIcon : uint8_t {
  riApproved,
  riExperimental,
  riNotApproved,
  riAsIs,
  riExpired,
  riNotForPublicRelease,
  riConfidential,
  riFinal,
  riSold,
  riDepartmental,
  riForComment,
  riTopSecret,
  riDraft,
  riForPublicRelease
};
enum TkvFreeTextIntent : uint8_t { ftCallout, ftTypeWriter, ftNone };
enum TkvFreeTextAllign : uint8_t { ftLeftJustified, ftCentered, ftRightJustified };
enum TkvCaretSymbol : uint8_t { csParagraph, csNone };
enum TkvFileAttachmentIcon : uint8_t { faGraph, faPaperclip, faPushPin, faTag };
enum TkvLinkHighlightType : uint8_t { lhInvert, lhOutline, lhPush, lhNone };
enum TkvPolygonIntent : uint8_t { itPolygonCloud, itPolygonDimension };
enum TkvPolyLineIntent : uint8_t { itPolyLineDimension, itNone };
enum TkvMarkUpType : uint8_t { maHighlight, maUnderline, maSquiggly, maStrikeOut };
enum TkvMoviePlayMode : uint8_t { mmOnce, mmOpen, mmRepeat, mmPalindrome };
enum TkvSoundAnnotIcon : uint8_t { siSpeaker, siMic };
enum TkvSoundEncoding : uint8_t { seRaw, seSigned, semuLaw, seALaw };

struct TkvDiamension {
  double Width = 0;
  double Height = 0;
};

// The font a free-text annotation is described with (/DS): the face name,
// size in points, style and colour (0x00BBGGRR; a value of 0xFF000000 or above
// is a system colour).
struct TkvAnnotFont {
  std::string Name = "Arial";
  double Size = 12;
  bool Bold = false;
  bool Italic = false;
  uint32_t Color = 0;
};

// Comma text of numbers (commas, blanks and double quotes as a comma text
// list splits them); items that are no numbers are dropped. With Pairs a
// trailing unpaired value is dropped too.
std::vector<double> kvParseNumberList(const std::string& Text, bool Pairs);
// The numbers as comma text, each as "0.######".
std::string kvNumberListText(const std::vector<double>& Values);

class TkvPDTextAnnot : public TkvPDAnnot {
 public:
  TkvPDTextAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDTextAnnot();
  // /Open, /State, /StateModel; an entry of the wrong kind raises
  // ExBadAnnotation.
  bool GetOpen();
  void SetOpen(bool Value);
  std::string GetState();
  void SetState(const std::string& Value);
  std::string GetStateModel();
  void SetStateModel(const std::string& Value);

 private:
  bool FOpen = false;
  std::string FState, FStateModel;
};

class TkvPDFreeTextAnnot : public TkvPDAnnot {
 public:
  TkvPDFreeTextAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDFreeTextAnnot();
  TkvAnnotFont& GetFont() { return FFont; }
  TkvFreeTextIntent GetIntent();
  void SetIntent(TkvFreeTextIntent Value);
  TkvFreeTextAllign GetTextAllign();
  void SetTextAllign(TkvFreeTextAllign Value);
  // The /DS text: "font:normal bold 12pt Arial;text-align:center;color:#FF0000".
  std::string StyleString() const;

 private:
  TkvAnnotFont FFont;
  TkvFreeTextIntent FIntent = ftNone;
  TkvFreeTextAllign FTextAllign = ftLeftJustified;
};

class TkvPDInkAnnot : public TkvPDAnnot {
 public:
  TkvPDInkAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDInkAnnot();
  // One stroke as comma text x1,y1,x2,y2...; a wrapped annotation reads the
  // first path of /InkList (y as stored).
  std::string GetInkList();
  void SetInkList(const std::string& Value) { FInkList = Value; }

 private:
  std::string FInkList;
};

class TkvPDCaretAnnot : public TkvPDAnnot {
 public:
  TkvPDCaretAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDCaretAnnot();
  TkvCaretSymbol GetCaretSymbol();
  void SetCaretSymbol(TkvCaretSymbol Value);

 private:
  TkvCaretSymbol FSymbol = csNone;
};

class TkvPDFileAttachmentAnnot : public TkvPDAnnot {
 public:
  TkvPDFileAttachmentAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  // Icon PushPin, red icon colour, an empty file dictionary.
  TkvPDFileAttachmentAnnot();
  ~TkvPDFileAttachmentAnnot() override;
  TkvPDColorValue GetIconColor();
  void SetIconColor(const TkvPDColorValue& Value);
  std::string GetSubject();
  void SetSubject(const std::string& Value) { FSubject = Value; }
  std::string GetAuthor();
  void SetAuthor(const std::string& Value);
  const std::string& GetAttachmentName() const { return FAttachName; }
  void SetAttachmentName(const std::string& Value) { FAttachName = Value; }
  TkvFileAttachmentIcon GetAttachmentIcon();
  void SetAttachmentIcon(TkvFileAttachmentIcon Value);
  // For a new annotation the file on disk to embed; for a wrapped one the
  // file name its file dictionary gives ("" without /FS).
  std::string GetFileName();
  void SetFileName(const std::string& Value);
  // The file dictionary (nullptr for a wrapped annotation without /FS).
  TkvPDFileSpec* GetFileSpec();
  // The embedded file's decoded bytes; false when there is none or it cannot
  // be decoded.
  bool GetFileData(std::string& Data);
  // Writes the embedded file's bytes at position 0 of AStream; false when
  // there is nothing to write.
  bool SaveToStream(TStream& AStream);
  // Writes the embedded file into Folder under its name cut down to a base
  // name, never over an existing file (then "name (1).ext" ...). Returns the
  // path written; "" when the annotation embeds no file.
  std::string SaveToFolder(const std::string& Folder);

 private:
  TkvPDColorValue FIconColor;
  std::string FSubject, FAuthor, FAttachName;
  TkvFileAttachmentIcon FFileAttachmentIcon = faGraph;
  std::unique_ptr<TkvPDFileSpec> FFileSpec;
  bool FFileSpecRead = false;
};

class TkvPDLineAnnot : public TkvPDAnnot {
 public:
  TkvPDLineAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDLineAnnot();
  // End points: /L as stored for a wrapped annotation (0 without /L); for a
  // new one y from the top of the page. Setting Y writes page height - Y.
  double GetX1() { return Coord(0); }
  double GetY1() { return Coord(1); }
  double GetX2() { return Coord(2); }
  double GetY2() { return Coord(3); }
  void SetX1(double V) { SetCoord(0, V); }
  void SetY1(double V) { SetCoord(1, V); }
  void SetX2(double V) { SetCoord(2, V); }
  void SetY2(double V) { SetCoord(3, V); }
  // /LE; laNone when the annotation has none.
  TkvLineStyle GetLineBeginningStyle();
  void SetLineBeginningStyle(TkvLineStyle Value);
  TkvLineStyle GetLineEndingStyle();
  void SetLineEndingStyle(TkvLineStyle Value);
  // /IC; ColorSpace Transparent means no interior colour.
  TkvPDColorValue GetInteriorColor();
  void SetInteriorColor(const TkvPDColorValue& Value);
  double GetLeaderLines();
  TkvPDDictionary* GetMeasure() const { return nullptr; }
  bool GetTransparantInterior() const { return FTransparantInterior; }
  void SetTransparantInterior(bool Value) { FTransparantInterior = Value; }

 private:
  double Coord(int I);
  void SetCoord(int I, double V);
  double FCoord[4] = {0, 0, 0, 0};
  TkvPDColorValue FInteriorColor;
  TkvLineStyle FLineBeginningStyle = laNone, FLineEndingStyle = laNone;
  double FLeaderLines = -1;
  bool FTransparantInterior = false;
};

// Square and circle share their entries.
class TkvPDShapeAnnot : public TkvPDAnnot {
 public:
  using TkvPDAnnot::TkvPDAnnot;
  TkvPDColorValue GetInteriorColor();
  void SetInteriorColor(const TkvPDColorValue& Value);
  // /BE /I; 0 without one.
  double GetIntensity();
  void SetIntensity(double Value);
  // /BE /S /C.
  bool GetIsCloudy();
  void SetIsCloudy(bool Value);
  bool GetTransparantInterior() const { return FTransparantInterior; }
  void SetTransparantInterior(bool Value) { FTransparantInterior = Value; }

 protected:
  TkvPDDictionary* BorderEffect(bool Make);
  TkvPDColorValue FInteriorColor;
  double FIntensity = 0;
  bool FIsCloudy = false;
  bool FTransparantInterior = false;
};

class TkvPDCircleAnnot : public TkvPDShapeAnnot {
 public:
  TkvPDCircleAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDCircleAnnot();
};

class TkvPDSquareAnnot : public TkvPDShapeAnnot {
 public:
  TkvPDSquareAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDSquareAnnot();
};

class TkvPDLinkAnnot : public TkvPDAnnot {
 public:
  TkvPDLinkAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDLinkAnnot();
  ~TkvPDLinkAnnot() override;
  // /A made once (owned by the link), or the action set (not owned).
  TkvPDAction* GetAction();
  void SetAction(TkvPDAction* Value) { FAction = Value; }
  // /Dest array, else /A /D array (owned); nullptr for a named destination.
  TkvPDDestination* GetDestination();
  TkvLinkHighlightType GetHighLightType();
  void SetHighLightType(TkvLinkHighlightType Value);
  TkvPDDictionary* GetDest() const { return nullptr; }
  TkvPDArray* GetQuadPoints() const { return nullptr; }

 private:
  TkvLinkHighlightType FHighLightType = lhInvert;
  TkvPDAction* FAction = nullptr;
  std::unique_ptr<TkvPDAction> FOwnAction;
  std::unique_ptr<TkvPDDestination> FDestination;
  bool FActionRead = false, FDestRead = false;
};

// Polygon and polyline share their vertices and line endings.
class TkvPDPolyAnnot : public TkvPDShapeAnnot {
 public:
  using TkvPDShapeAnnot::TkvPDShapeAnnot;
  // Comma text of /Vertices as stored (x, y pairs); for a new annotation y
  // from the top of the page. Setting updates the array elements in place.
  std::string GetVertices();
  void SetVertices(const std::string& AVertices);
  TkvLineStyle GetLineBeginningStyle();
  void SetLineBeginningStyle(TkvLineStyle Value);
  TkvLineStyle GetLineEndingStyle();
  void SetLineEndingStyle(TkvLineStyle Value);

 protected:
  std::string FVertices;
  TkvLineStyle FLineBeginningStyle = laNone, FLineEndingStyle = laNone;
};

class TkvPDPolygonAnnot : public TkvPDPolyAnnot {
 public:
  TkvPDPolygonAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDPolygonAnnot();
  TkvPolygonIntent GetIntent() const { return FIntent; }
  void SetIntent(TkvPolygonIntent) {}

 private:
  TkvPolygonIntent FIntent = itPolygonCloud;
};

class TkvPDPolyLineAnnot : public TkvPDPolyAnnot {
 public:
  TkvPDPolyLineAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDPolyLineAnnot();
  TkvPolyLineIntent GetIntent() const { return FIntent; }
  void SetIntent(TkvPolyLineIntent) {}

 private:
  TkvPolyLineIntent FIntent = itNone;
};

class TkvPDMarkUpAnnot : public TkvPDAnnot {
 public:
  TkvPDMarkUpAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  explicit TkvPDMarkUpAnnot(TkvMarkUpType AMarkupType);
  // Comma text of the quadrilateral points; a wrapped annotation reads
  // /QuadPoints as stored.
  std::string GetQuadPoints();
  // Top-down points; with a /QuadPoints array its first eight elements take
  // them in PDF units.
  void SetQuadPoints(double AFX1, double AFY1, double AFX2, double AFY2, double AFX3, double AFY3,
                     double AFX4, double AFY4);
  // Any number of quadrilaterals at once (eight values each), top-down.
  void SetQuadPointsText(const std::string& Value) { FQuadPoints = Value; }

 private:
  std::string FQuadPoints;
};

class TkvPDHighlightAnnot : public TkvPDMarkUpAnnot {
 public:
  TkvPDHighlightAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
};
class TkvPDUnderlineAnnot : public TkvPDMarkUpAnnot {
 public:
  TkvPDUnderlineAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
};
class TkvPDSquigglyAnnot : public TkvPDMarkUpAnnot {
 public:
  TkvPDSquigglyAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
};
class TkvPDStrikeOutAnnot : public TkvPDMarkUpAnnot {
 public:
  TkvPDStrikeOutAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
};

class TkvPDRubberStampAnnot : public TkvPDAnnot {
 public:
  TkvPDRubberStampAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TkvPDRubberStampAnnot();
  TkvRubberStampIcon GetIconName() const { return riDraft; }
  void SetIconName(TkvRubberStampIcon) {}
  // /Name.
  std::string GetStampName();
  void SetStampName(const std::string& Value);

 private:
  std::string FStampName;
};

class TkvPDPopUpAnnot : public TkvPDAnnot {
 public:
  TkvPDPopUpAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  bool GetIsOpen() const { return FIsOpen; }
  void SetIsOpen(bool) {}
  TkvPDAnnot* GetParent() const { return nullptr; }
  void SetParent(TkvPDAnnot*) {}

 private:
  bool FIsOpen = false;
};

class TkvPDScreenAnnot : public TkvPDAnnot {
 public:
  TkvPDScreenAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
};

class TkvPDMovieAnnot : public TkvPDAnnot {
 public:
  TkvPDMovieAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  std::string GetMovieTitle() const { return {}; }
  std::string GetFileName() const { return {}; }
  TkvDiamension GetAspect() const { return {}; }
  int32_t GetMovieRotate() const { return 0; }
  bool GetHasPoster() const { return false; }
  double GetRate() const { return 0; }
  double GetVolume() const { return 0; }
  bool GetShowControls() const { return false; }
  TkvMoviePlayMode GetPlayMode() const { return mmOnce; }
  bool GetSynchronous() const { return false; }
  double GetXPos() const { return 0; }
  double GetYPos() const { return 0; }
};

class TkvPDSoundAnnot : public TkvPDAnnot {
 public:
  TkvPDSoundAnnot(TkvPDDocIntf* D, TkvPDElement* P, TkvPDBaseObject* B);
  TStream* GetSoundStream() const { return nullptr; }
  TkvSoundAnnotIcon GetIconName() const { return siSpeaker; }
  double GetSampleRate() const { return 0; }
  int32_t GetNoOfSoundChannels() const { return 0; }
  int32_t GetNoOfBitsPerSample() const { return 0; }
  TkvSoundEncoding GetSoundEncoding() const { return seRaw; }
};

}  // namespace vellumo
