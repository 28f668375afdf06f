// Root class of the PDF kit.
#pragma once

namespace vellumo {

// Every kit class derives from TkvObject; it has no state of its own and only
// gives the family a common, virtually destructible base.
class TkvObject {
 public:
  TkvObject() = default;
  virtual ~TkvObject() = default;
  TkvObject(const TkvObject&) = default;
  TkvObject& operator=(const TkvObject&) = default;
};

}  // namespace vellumo
