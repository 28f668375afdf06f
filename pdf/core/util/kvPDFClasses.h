// The component base of the kit's components and the page elements that
// describe text and images found on a page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/kvObject.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

// Base of the kit's components (document, printer, viewer). About and Version
// show what a derived component stores in FAbout and FVersion; setting them
// from outside does nothing.
class TkvPDFBaseComponent : public TkvObject {
 public:
  // AOwner is not owned: the owner frees its components.
  explicit TkvPDFBaseComponent(TkvObject* AOwner = nullptr) : FOwner(AOwner) {}

  const std::string& GetAbout() const { return FAbout; }
  void SetAbout(const std::string&) {}
  const std::string& GetVersion() const { return FVersion; }
  void SetVersion(const std::string&) {}
  TkvObject* GetOwner() const { return FOwner; }

 protected:
  std::string FAbout;
  std::string FVersion;

 private:
  TkvObject* FOwner;
};

enum TkvPDFElementType { etText, etImage, etPath, etFormField };

class TkvPDFPageElement : public TkvObject {
 public:
  TkvPDFPageElement() = default;

  double GetX() const { return FX; }
  void SetX(double V) { FX = V; }
  double GetY() const { return FY; }
  void SetY(double V) { FY = V; }
  int32_t GetPageNum() const { return FPageNum; }
  void SetPageNum(int32_t V) { FPageNum = V; }
  const TRect& GetRect() const { return FRect; }
  void SetRect(const TRect& V) { FRect = V; }
  TkvPDFElementType GetElementType() const { return FElementType; }

 protected:
  explicit TkvPDFPageElement(TkvPDFElementType AType) : FElementType(AType) {}

  double FX = 0;
  double FY = 0;
  int32_t FPageNum = 0;
  TRect FRect;
  TkvPDFElementType FElementType = etText;
};

class TkvPDFTextElement : public TkvPDFPageElement {
 public:
  TkvPDFTextElement() : TkvPDFPageElement(etText) {}

  const std::u16string& GetText() const { return FText; }
  void SetText(const std::u16string& V) { FText = V; }
  int32_t GetLineNum() const { return FLineNum; }
  void SetLineNum(int32_t V) { FLineNum = V; }

 protected:
  std::u16string FText;
  int32_t FLineNum = 0;
};

class TkvPDFImageElement : public TkvPDFPageElement {
 public:
  // Makes the (owned) stream for the image data.
  TkvPDFImageElement() : TkvPDFPageElement(etImage), FImage(std::make_unique<TMemoryStream>()) {}

  TMemoryStream* GetImage() const { return FImage.get(); }
  double GetWidth() const { return FWidth; }
  void SetWidth(double V) { FWidth = V; }
  double GetHeight() const { return FHeight; }
  void SetHeight(double V) { FHeight = V; }
  double GetScaledWidth() const { return FScaledWidth; }
  void SetScaledWidth(double V) { FScaledWidth = V; }
  double GetScaledHeight() const { return FScaledHeight; }
  void SetScaledHeight(double V) { FScaledHeight = V; }
  bool GetisJPEG() const { return FIsJPEG; }
  void SetisJPEG(bool V) { FIsJPEG = V; }

 protected:
  std::unique_ptr<TMemoryStream> FImage;
  double FWidth = 0;
  double FHeight = 0;
  double FScaledHeight = 0;
  double FScaledWidth = 0;
  bool FIsJPEG = false;
};

// A list that owns its elements: a deleted element is freed; an extracted one
// is handed to the caller, who then owns it.
class TkvPDFPageElementList : public TkvObject {
 public:
  int32_t Add(std::unique_ptr<TkvPDFPageElement> Item);
  // nullptr when Index is out of range.
  TkvPDFPageElement* GetItem(int32_t Index) const;
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  int32_t IndexOf(const TkvPDFPageElement* Item) const;
  // Frees the element at Index; out of range: nothing.
  void Delete(int32_t Index);
  // Removes Item from the list and hands it over (empty when not in the list).
  std::unique_ptr<TkvPDFPageElement> Extract(TkvPDFPageElement* Item);
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TkvPDFPageElement>> FItems;
};

}  // namespace vellumo
