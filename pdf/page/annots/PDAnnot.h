// TkvPDAnnot: the base of every annotation object of the kit. It wraps one
// annotation dictionary (or, for an annotation built in memory, holds the
// values until the page writes a new dictionary), reads and writes the entries
// all annotations share, makes the right kind for a dictionary (MakeAnnot) and
// draws an annotation's normal appearance through an output device (Display).
//
// The kinds (text, link, line, square ...) are in PDAnnotKinds.h; form fields
// derive from this base in pdf/page/forms/ and reach MakeAnnot through the
// widget factory (kvSetWidgetFactory). The page's list of annotations, the
// writers and the drawing after the page content are TkvPDPage operations
// (PDPage.h, implemented in PDPageAnnots.cpp).
//
// Coordinates: Rect is in top-down page coordinates (Top and Bottom measured
// from the top of the page), for wrapped and new annotations alike; the
// writers and SetRect turn them into PDF units with the page height.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDAction.h"
#include "pdf/core/document/PDColorValue.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDElement.h"
#include "pdf/core/util/PDDate.h"

namespace vellumo {

class TkvPDAppearanceStream;
class TkvPDExportDevice;
class TkvPDPage;
class TkvPDForm;
class TkvPDStream;

// Line-ending styles of line, polygon and polyline annotations.
enum TkvLineStyle : uint8_t {
  laSquare,
  laCircle,
  laDiamond,
  laOpenArrow,
  laClosedArrow,
  laNone,
  laButt,
  laROpenArrow,
  laRClosedArrow,
  laSlash
};
// The /LE name of a style ("None" ...); the style of a name, false when none.
const char* kvLineStyleName(TkvLineStyle Style);
bool kvLineStyleOfName(const std::string& Name, TkvLineStyle& Style);

enum TkvPDAnnotType : uint8_t {
  annotText,
  annotLink,
  annotFreeText,
  annotLine,
  annotSquare,
  annotCircle,
  annotPolygon,
  annotPolyLine,
  annotHighlight,
  annotUnderline,
  annotSquiggly,
  annotStrikeOut,
  annotStamp,
  annotCaret,
  annotInk,
  annotPopup,
  annotFileAttachment,
  annotSound,
  annotMovie,
  annotWidget,
  annotScreen,
  annotPrinterMark,
  annotTrapNet,
  annotWatermark,
  annot3D
};
// The /Subtype name of a kind ("Text" ... "3D").
const char* kvAnnotTypeName(TkvPDAnnotType Type);

// Flag k stands for bit 2^k of /F (PDF annotation flags 1 to 10).
enum TkvPDAnnotFlag : uint8_t {
  afInvisible,
  afHidden,
  afPrint,
  afNoZoom,
  afNoRotate,
  afNoView,
  afReadOnly,
  afLocked,
  afToggleNoView,
  afLockedContents
};

// A set of TkvPDAnnotFlag values; Bits() is the /F integer.
class TkvPDAnnotFlags {
 public:
  constexpr TkvPDAnnotFlags() = default;
  constexpr TkvPDAnnotFlags(std::initializer_list<TkvPDAnnotFlag> Items) {
    for (auto I : Items) Include(I);
  }
  static constexpr TkvPDAnnotFlags FromBits(uint32_t Bits) {
    TkvPDAnnotFlags F;
    F.FBits = static_cast<uint16_t>(Bits & 0x3FF);
    return F;
  }
  constexpr bool Has(TkvPDAnnotFlag F) const { return (FBits >> F) & 1u; }
  constexpr void Include(TkvPDAnnotFlag F) { FBits = static_cast<uint16_t>(FBits | (1u << F)); }
  constexpr void Exclude(TkvPDAnnotFlag F) { FBits = static_cast<uint16_t>(FBits & ~(1u << F)); }
  constexpr uint16_t Bits() const { return FBits; }
  constexpr bool operator==(const TkvPDAnnotFlags&) const = default;

 private:
  uint16_t FBits = 0;
};

enum TkvAnnotBorderStyle : uint8_t { absSolid, absDashed, absBeveled, absInset, absUnderline };

class TkvPDAnnot : public TkvPDElement {
 public:
  // Wraps an annotation dictionary read from a file. AParentElement is
  // normally the page. Opacity starts at 100.
  TkvPDAnnot(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement, TkvPDBaseObject* ABaseObject);
  // A new annotation held in memory: an empty Rect (edges -1, not valid) that
  // callers fill through GetRect()->SetValues, border width 1, opacity 100.
  TkvPDAnnot();
  ~TkvPDAnnot() override;
  TkvPDAnnot(const TkvPDAnnot&) = delete;
  TkvPDAnnot& operator=(const TkvPDAnnot&) = delete;

  // The annotation object for ABaseObject by its /Subtype (a dictionary
  // without /Subtype, or no dictionary, counts as a widget):
  //  - a kind of PDAnnotKinds.h: a new object, handed over in Owned and
  //    returned;
  //  - Widget: the document's form-field object that the widget factory finds
  //    (not owned; Owned stays empty), its parent element set to
  //    AParentElement; nullptr when there is no factory or no field;
  //  - anything else (PrinterMark, TrapNet, 3D ...) and nullptr: nullptr.
  // Never raises.
  static TkvPDAnnot* MakeAnnot(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                               TkvPDBaseObject* ABaseObject, std::unique_ptr<TkvPDAnnot>& Owned);

  // Form fields answer true: their objects belong to the document's field
  // list, never to a page's annotation list.
  virtual bool IsFormField() const { return false; }

  // The normal appearance to draw in place of the one the file holds, built for this
  // drawing only (a form field whose form asks viewers to build appearances); nullptr to
  // draw the file's own. The stream is the caller's and is not part of the document.
  virtual std::unique_ptr<TkvPDStream> BuildShownAppearance();

  // /P (or, without it, /Parent) made the owner of this annotation.
  void Update() override;

  TkvPDDictionary* GetDict() const {
    return FBaseObject && FBaseObject->IsDict() ? static_cast<TkvPDDictionary*>(FBaseObject)
                                                : nullptr;
  }

  // The kind named by /Subtype; an unknown or missing one leaves the field.
  TkvPDAnnotType GetAnnotType();
  void SetAnnotType(TkvPDAnnotType Value) { FAnnotType = Value; }

  // Top-down page coordinates (see above). Never nullptr: without a usable
  // /Rect (own, or of the last kid on this page) an empty rectangle.
  TkvPDRect* GetRect();
  // Value in top-down coordinates: the /Rect array takes it in PDF units
  // (page height minus Top and Bottom) and Rect keeps reading it top-down.
  void SetRect(const TkvPDRect& Value);

  TkvPDAnnotFlags GetFlags();
  void SetFlags(TkvPDAnnotFlags Value);
  // /C as DeviceRGB components 0..2 (entries the array lacks keep theirs).
  TkvPDColorValue GetColor();
  void SetColor(const TkvPDColorValue& Value);
  TkvAnnotBorderStyle GetBorderStyle();
  void SetBorderStyle(TkvAnnotBorderStyle Value);
  double GetBorderWidth();
  void SetBorderWidth(double Value);
  // 0..100; /CA is written as Opacity / 100, clamped to 0..1. A wrapped
  // annotation reads /CA when it has one.
  double GetOpacity();
  void SetOpacity(double Value) { FOpacity = Value; }
  // Text entries as 8-bit strings (hex strings decoded).
  std::string GetContents();
  void SetContents(const std::string& Value);
  std::string GetName();
  void SetName(const std::string& Value);
  // /T; an entry that is not a string raises ExBadAnnotation.
  std::string GetTitle();
  void SetTitle(const std::string& Value);
  int32_t GetRotate();
  void SetRotate(int32_t Value);
  // The page of /P, else the parent element when it is a page, else nullptr.
  TkvPDPage* GetPage();
  // The height of the annotation's page (0 without a page).
  double PageHeight();
  // The actions of /A (owned here), made once; an empty list without /A.
  std::vector<std::unique_ptr<TkvPDAction>>& GetActions();
  // The action of /AA (its first trigger), or nullptr.
  TkvPDAction* GetAdditionalAction();
  // /M as a date (all parts 0 without one).
  TkvPDDate* GetDate();
  // The normal appearance finder over this dictionary (nullptr without one).
  TkvPDAppearanceStream* GetNormalAP();
  // /OC: the dictionary, nullptr without one; another kind raises
  // ExBadAnnotation.
  TkvPDDictionary* GetOCMDL();
  bool IsValid() const;
  bool IsCurrentlyVisible(TkvObject* OCContext) const {
    (void)OCContext;
    return false;
  }
  void RemoveOCMD() {}
  bool GetPDFCord() const { return FPDFCord; }
  void SetPDFCord(bool Value) { FPDFCord = Value; }

  // Draws the normal appearance alone as a page of its own: StartPage,
  // DrawFormXObject, EndPage, with the form's BBox moved by its matrix as
  // page box. Nothing without an appearance.
  void Display(TkvPDExportDevice* OutDev, double hDPI, double vDPI);

 protected:
  // The value of Key as a number (integer or real), Found false otherwise.
  double NumberEntry(const char* Key, bool& Found) const;
  // Sets or adds the real Key (an existing entry is replaced, never repeated).
  void SetReal(const char* Key, double Value);

  std::unique_ptr<TkvPDRect> FPDFRect;
  std::unique_ptr<TkvPDRect> FRect;
  TkvPDColorValue FColor;
  TkvPDAnnotFlags FFlags;
  TkvPDAnnotType FAnnotType = annotText;
  std::vector<std::unique_ptr<TkvPDAction>> FActions;
  bool FActionsRead = false;
  std::unique_ptr<TkvPDAction> FAdditionalAction;
  std::unique_ptr<TkvPDDate> FDate;
  std::string FTitle, FContents, FName;
  bool FTitleRead = false, FContentsRead = false, FNameRead = false;
  TkvPDPage* FPage = nullptr;
  double FBorderWidth = 1;
  TkvAnnotBorderStyle FBorderStyle = absSolid;
  double FOpacity = 100;
  bool FOpacityRead = false;
  bool FPDFCord = false;
  std::unique_ptr<TkvPDAppearanceStream> FNormalAP;
  int32_t FRotate = 0;
};

// A text entry of an annotation as 8-bit text: hex strings decoded, UTF-16BE
// text (behind FE FF) turned into the ANSI code page; "" (Found false) when
// Key holds no string.
std::string kvAnnotTextEntry(const TkvPDDictionary* D, const char* Key, bool* Found = nullptr);

// Finds the document's form-field object for a widget dictionary; the form
// layer registers it once at start-up. Returns nullptr when the document has
// no field for the dictionary. The object stays the form layer's.
using TkvWidgetFactory = std::function<TkvPDAnnot*(
    TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement, TkvPDBaseObject* AWidget)>;
void kvSetWidgetFactory(TkvWidgetFactory Factory);

}  // namespace vellumo
