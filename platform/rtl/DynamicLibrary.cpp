#include "platform/rtl/DynamicLibrary.h"

#include <dlfcn.h>

namespace vellumo {

TDynamicLibrary::TDynamicLibrary(const char* Soname, const char* NeededFor)
    : FSoname(Soname), FNeededFor(NeededFor) {
  // RTLD_NOW: a broken library fails here rather than at some later call; RTLD_LOCAL: its
  // symbols stay out of the way of everything loaded after it.
  FHandle = dlopen(Soname, RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    const char* Why = dlerror();
    FError = "the library " + FSoname + " (needed for " + FNeededFor +
             ") could not be loaded: " + (Why ? Why : "no reason given");
  }
}

void* TDynamicLibrary::Symbol(const char* Name) {
  if (!FHandle) return nullptr;
  void* Address = dlsym(FHandle, Name);
  if (!Address) {
    if (!FMissing.empty()) FMissing.append(", ");
    FMissing.append(Name);
    FError = "the library " + FSoname + " (needed for " + FNeededFor +
             ") lacks functions this program calls: " + FMissing;
  }
  return Address;
}

}  // namespace vellumo
