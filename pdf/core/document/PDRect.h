// TkvPDRect: the rectangle of the kit (page boxes, annotation and field
// rectangles, destination rectangles, form bounding boxes). Left, Top, Right
// and Bottom are the four elements of a PDF rectangle array in order, so for
// a rectangle read from a file Top is the lower y edge and Bottom the upper.
// A rectangle may mirror an array: setting a side then writes the element.
#pragma once

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDRect : public TkvObject {
 public:
  // No array, sides -1, not valid.
  TkvPDRect() = default;
  // Mirrors AArray (not owned); sides read from its numeric elements (other
  // kinds and missing elements give 0); not valid until a side is set.
  explicit TkvPDRect(TkvPDArray* AArray);
  TkvPDRect(double ALeft, double ATop, double ARight, double ABottom);

  double GetLeft() const { return FLeft; }
  double GetTop() const { return FTop; }
  double GetRight() const { return FRight; }
  double GetBottom() const { return FBottom; }
  bool GetIsValid() const { return FIsValid; }
  void SetLeft(double X) { SetSide(0, FLeft, X); }
  void SetTop(double X) { SetSide(1, FTop, X); }
  void SetRight(double X) { SetSide(2, FRight, X); }
  void SetBottom(double X) { SetSide(3, FBottom, X); }
  void SetValues(double ALeft, double ATop, double ARight, double ABottom);
  // The sides of Source through the setters; nothing for nullptr.
  void Assign(const TkvPDRect* Source);
  // The same sides, no array, valid.
  TkvPDRect Clone() const { return TkvPDRect(FLeft, FTop, FRight, FBottom); }
  TkvPDArray* GetArray() const { return FArray; }

 private:
  void SetSide(int Index, double& Side, double X);

  TkvPDArray* FArray = nullptr;
  double FLeft = -1.0, FTop = -1.0, FRight = -1.0, FBottom = -1.0;
  bool FIsValid = false;
};

// The number an array element holds (integer or real), else 0.
double kvNumberOf(const TkvPDBaseObject* Obj);

}  // namespace vellumo
