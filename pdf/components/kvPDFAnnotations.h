// The annotation wrappers of the document component (TkvPDFAnnotation and its
// kinds) and the holders of document and page actions. A wrapper made by a caller
// holds a new kit annotation of its kind; InsertAnnotation writes it onto a page and
// the wrapper then shows the page's annotation. A wrapper handed out by
// GetAnnotations shows the page's annotation and never frees it.
//
// Lengths are stored in points; once SetMeasurementUnit has been applied (as
// InsertAnnotation does with the component's unit) they read in that unit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/components/kvCstPDFDoc.h"
#include "pdf/components/kvPDFOutline.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "platform/graphics/Canvas.h"

namespace vellumo {

class TkvPDExportDevice;

// The component's names for the link highlight (the kit's type has other names).
enum TkvPDFLinkHighlightType : uint8_t { laInvert, laOutline, laPush, laNoHighLight };
enum TkvFreeTextAllignment : uint8_t { ftaLeftJustified, ftaCentered, ftaRightJustified };
// One annotation flag each (the kit's flags 1, 2, 4, 8, 16, 32, 64).
enum TkvAnnotationFlag : uint8_t {
  annotInvisible,
  annotHidden,
  annotPrint,
  annotNoZoom,
  annotNoRotate,
  annotNoView,
  annotReadOnly
};
enum TkvPageActionTriggers : uint8_t { aatBeforePageOpen, aatAfterPageClose };
enum TkvDocActionTriggers : uint8_t {
  aatBeforeDocClose,
  aatBeforeDocSave,
  aatAfterDocSave,
  aatBeforeDocPrint,
  aatAfterDocPrint,
  aatBeforeDocOpen
};

// The colour number that stands for "no colour" in an interior colour.
constexpr TColor kvNoInteriorColor = static_cast<TColor>(0x1FFFFFFF);

class TkvPDFAnnotation {
 public:
  // A view of a page's annotation (never freed here).
  explicit TkvPDFAnnotation(TkvPDAnnot* AObject);
  virtual ~TkvPDFAnnotation();
  TkvPDFAnnotation(const TkvPDFAnnotation&) = delete;
  TkvPDFAnnotation& operator=(const TkvPDFAnnotation&) = delete;

  // Converts the rectangle and border width, given in Value, to points and makes
  // the lengths read in Value from then on.
  virtual void SetMeasurementUnit(TkvMeasurementUnit Value);
  TkvPDAnnot* GetLowLevelAnnot() const { return FAnnot; }
  bool GetAnnotIsExternal() const { return FAnnotIsExternal; }
  int32_t GetPageNo() const { return FPageNo; }
  void SetPageNo(int32_t V) { FPageNo = V; }
  // After the page wrote the annotation: the wrapper shows the page's object.
  void ShowPageAnnot(TkvPDAnnot* APageAnnot, int32_t APageNo);

  TkvPDAnnotType GetAnnotType() const;
  std::u16string GetAnnotTitle() const;
  void SetAnnotTitle(const std::u16string& V);
  TColor GetBackgroundColor() const;
  void SetBackgroundColor(TColor V);
  TkvAnnotBorderStyle GetBorderStyle() const;
  void SetBorderStyle(TkvAnnotBorderStyle V);
  double GetBorderWidth() const;
  void SetBorderWidth(double V);
  std::u16string GetContents() const;
  void SetContents(const std::u16string& V);
  std::string GetName() const;
  void SetName(const std::string& V);
  int32_t GetRotate() const;
  void SetRotate(int32_t V);
  double GetOpacity() const;
  void SetOpacity(double V);
  // 0 without a rectangle.
  double GetRectLeft() const { return RectValue(0); }
  double GetRectTop() const { return RectValue(1); }
  double GetRectRight() const { return RectValue(2); }
  double GetRectBottom() const { return RectValue(3); }
  // Stored as given (in points, or converted by a later SetMeasurementUnit).
  void SetBounds(double Left, double Top, double Right, double Bottom);
  // Draws the annotation's normal appearance.
  void Display(TkvPDExportDevice* OutDev, double VertRes, double HorzRes);

 protected:
  explicit TkvPDFAnnotation(std::unique_ptr<TkvPDAnnot> AOwned);
  double Length(double Points) const;
  double RectValue(int I) const;

  TkvMeasurementUnit FMeasurementUnit = muPoints;
  int32_t FPageNo = 0;
  std::unique_ptr<TkvPDAnnot> FOwned;
  TkvPDAnnot* FAnnot = nullptr;
  bool FAnnotIsExternal = false;
  bool FIsSetMeasurementUnit = false;
};

using TkvAnnotationList = std::vector<std::unique_ptr<TkvPDFAnnotation>>;

class TkvPDFTextAnnotation : public TkvPDFAnnotation {
 public:
  TkvPDFTextAnnotation();
  using TkvPDFAnnotation::TkvPDFAnnotation;
  // The first flag set, in the order of TkvAnnotationFlag; annotInvisible for none.
  TkvAnnotationFlag GetAnnotationFlag() const;
  // Adds the flag; the others stay.
  void SetAnnotationFlag(TkvAnnotationFlag V);
  bool GetOpen() const;
  void SetOpen(bool V);
  int32_t BorderVerticalCornerRadius = 0;
  int32_t BorderHorizontalCornerRadius = 0;
};

class TkvPDFLinkAnnotation : public TkvPDFAnnotation {
 public:
  TkvPDFLinkAnnotation();
  using TkvPDFAnnotation::TkvPDFAnnotation;
  ~TkvPDFLinkAnnotation() override;
  // A go-to action reads as a plain action view; any other as a URI view; no action
  // as a plain view of nothing. The same view serves later reads.
  TkvPDFAction* GetAction();
  // The link runs AAction's kit action from now on (AAction stays the caller's and
  // must outlive the link's writing).
  void SetAction(TkvPDFAction* AAction);
  // The page of the link's destination (type dtXYZ at 0, 0, zoom 100); nullptr when
  // it names no page.
  const TkvPDFDestination* GetDestination();
  TkvPDFLinkHighlightType GetLinkHighlightType() const;
  void SetLinkHighlightType(TkvPDFLinkHighlightType V);

 private:
  TkvPDLinkAnnot* Link() const;
  std::unique_ptr<TkvPDFAction> FLinkAction;
  TkvPDFAction* FSetAction = nullptr;
  std::unique_ptr<TkvPDFDestination> FDestination;
};

class TkvPDFFreeTextAnnotation : public TkvPDFAnnotation {
 public:
  TkvPDFFreeTextAnnotation();
  using TkvPDFAnnotation::TkvPDFAnnotation;
  TColor GetBorderColor() const { return GetBackgroundColor(); }
  void SetBorderColor(TColor V) { SetBackgroundColor(V); }
  TkvFreeTextAllignment GetFreeTextAllignment() const;
  void SetFreeTextAllignment(TkvFreeTextAllignment V);
  // Copies name, size, colour and style into the annotation's font.
  void SetFreeTextFont(const TFont& AFont);
};

class TkvPDFLineAnnotation : public TkvPDFAnnotation {
 public:
  TkvPDFLineAnnotation();
  using TkvPDFAnnotation::TkvPDFAnnotation;
  void SetMeasurementUnit(TkvMeasurementUnit Value) override;
  double GetX1() const { return Point(0); }
  double GetY1() const { return Point(1); }
  double GetX2() const { return Point(2); }
  double GetY2() const { return Point(3); }
  void SetX1(double V) { SetPoint(0, V); }
  void SetY1(double V) { SetPoint(1, V); }
  void SetX2(double V) { SetPoint(2, V); }
  void SetY2(double V) { SetPoint(3, V); }
  void kvLine(double XX1, double YY1, double XX2, double YY2);
  // One of the first six styles; any other reads laSquare.
  TkvLineStyle GetLineBeginingStyle() const;
  void SetLineBeginingStyle(TkvLineStyle V);
  TkvLineStyle GetLineEndingStyle() const;
  void SetLineEndingStyle(TkvLineStyle V);
  TColor GetLineInteriorColor() const;
  // kvNoInteriorColor makes the interior transparent.
  void SetLineInteriorColor(TColor V);

 private:
  TkvPDLineAnnot* Line() const;
  double Point(int I) const;
  void SetPoint(int I, double V);
};

// Square and circle share their members.
class TkvPDFShapeAnnotation : public TkvPDFAnnotation {
 public:
  using TkvPDFAnnotation::TkvPDFAnnotation;
  // 0x0000FFFF without an annotation.
  TColor GetInteriorColor() const;
  // kvNoInteriorColor makes the interior transparent.
  void SetInteriorColor(TColor V);
  double GetIntensity() const;
  void SetIntensity(double V);
  bool GetIsCloudy() const;
  void SetIsCloudy(bool V);

 protected:
  TkvPDShapeAnnot* Shape() const;
};

class TkvPDFSquareAnnotation : public TkvPDFShapeAnnotation {
 public:
  TkvPDFSquareAnnotation();
  using TkvPDFShapeAnnotation::TkvPDFShapeAnnotation;
};

class TkvPDFCircleAnnotation : public TkvPDFShapeAnnotation {
 public:
  TkvPDFCircleAnnotation();
  using TkvPDFShapeAnnotation::TkvPDFShapeAnnotation;
  TColor GetCircleInteriorColor() const { return GetInteriorColor(); }
  void SetCircleInteriorColor(TColor V) { SetInteriorColor(V); }
};

class TkvPDFFileAttachment : public TkvPDFAnnotation {
 public:
  // Paperclip icon, blue icon colour (0x00FF0000).
  TkvPDFFileAttachment();
  using TkvPDFAnnotation::TkvPDFAnnotation;
  std::u16string GetAttachmentName() const;
  void SetAttachmentName(const std::u16string& V);
  // For a new attachment the file on disk to embed; for a page's, the name it gives.
  std::u16string GetFileName() const;
  void SetFileName(const std::u16string& V);
  TkvFileAttachmentIcon GetFileAttachmentIcon() const;
  void SetFileAttachmentIcon(TkvFileAttachmentIcon V);
  TColor GetIconColor() const;
  void SetIconColor(TColor V);
  // Writes the attached file's bytes to the stream; false when there are none.
  bool SaveToStream(TStream& Stream);

 private:
  TkvPDFileAttachmentAnnot* Attachment() const;
};

// The actions of a page (the holders own nothing).
class TkvPDFPageLevelAction {
 public:
  virtual ~TkvPDFPageLevelAction() = default;
  TkvPDFAction* AdditionalAction = nullptr;
  TkvPageActionTriggers TriggerType = aatBeforePageOpen;
};

class TkvPDFDocumentLevelAction : public TkvPDFPageLevelAction {
 public:
  TkvPDFAction* OpenAction = nullptr;
  TkvDocActionTriggers DocTriggerType = aatBeforeDocOpen;
};

// Asked for each page attachment before it is saved: ANewFileName (empty at first)
// may give the name to save it under.
using TkvChangeAttachmentNameEvent = std::function<void(
    TkvCustomPDFDocument* Sender, const std::string& AFileName, std::string& ANewFileName)>;

}  // namespace vellumo
