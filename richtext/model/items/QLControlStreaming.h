// Controls stored with a document: their class by name, and their properties in the stored
// form of persistent objects (QLFormStream.h) behind the signature "TPF0": the class name,
// the control's name, its properties, the end of the list, then each child control the
// same way, and the end of the children. The native format keeps a control item's control
// this way, so that a stream read back makes the control again.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "richtext/model/items/QLWindowControl.h"

namespace vellumo::rtf {

using TQLControlFactory = std::function<std::unique_ptr<TQLWindowControl>()>;

// The classes a stream can name: "TButton", "TEdit", "TMemo", "TPanel", "TLabel" and
// "TWinControl" are known from the start (controls of those kinds); an application adds its
// own (a class registered again replaces the earlier factory).
void QLRegisterControlClass(const std::string& ClassName, TQLControlFactory Factory);
// A new control of the class, or null for a class nobody registered.
std::unique_ptr<TQLWindowControl> QLCreateControlByClassName(const std::string& ClassName);

// What a stream read met.
struct TQLControlReadOptions {
  // Skip properties the control does not know instead of refusing the stream.
  bool IgnoreUnknownProperties = false;
  // Told of each skipped property (its name).
  std::function<void(const std::string& Property)> OnUnknownProperty;
};

// Writes Control (and its children) at the stream's position.
void QLWriteControlToStream(TStream& Stream, const TQLWindowControl& Control);
// Reads a control written by QLWriteControlToStream. Null for a stream that is not such a
// control, names a class nobody registered, nests children beyond 32 levels, or holds a
// property the class does not know (unless ignored); never reads past the stream's end.
std::unique_ptr<TQLWindowControl> QLReadControlFromStream(TStream& Stream,
                                                          const TQLControlReadOptions& Options = {});

}  // namespace vellumo::rtf
