// Small readers of object-model values shared by the graphics model, the
// XObjects and the interpreter.
#pragma once

#include <string>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/PDStream.h"

namespace vellumo {

inline bool kvIsNumber(const TkvPDBaseObject* O) { return O && O->IsNumber(); }

// The value of an integer or real object; Default for anything else.
inline double kvNumber(const TkvPDBaseObject* O, double Default = 0) {
  if (!O) return Default;
  if (O->IsInteger()) return static_cast<double>(static_cast<const TkvPDInteger*>(O)->GetValue());
  if (O->IsReal()) return static_cast<double>(static_cast<const TkvPDReal*>(O)->GetValue());
  return Default;
}

inline const TkvPDArray* kvAsArray(const TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<const TkvPDArray*>(O) : nullptr;
}

// A dictionary object, or the dictionary of a stream object.
inline TkvPDDictionary* kvAsDict(const TkvPDBaseObject* O) {
  if (!O) return nullptr;
  if (O->IsDict()) return const_cast<TkvPDDictionary*>(static_cast<const TkvPDDictionary*>(O));
  if (O->IsStream()) return static_cast<const TkvPDStream*>(O)->GetDict();
  return nullptr;
}

inline TkvPDStream* kvAsStream(const TkvPDBaseObject* O) {
  return O && O->IsStream() ? const_cast<TkvPDStream*>(static_cast<const TkvPDStream*>(O))
                            : nullptr;
}

inline const std::string* kvNameOf(const TkvPDBaseObject* O) {
  return O && O->IsName() ? &static_cast<const TkvPDName*>(O)->GetValue() : nullptr;
}

inline TkvPDBaseObject* kvLookUp(const TkvPDDictionary* D, const char* Key) {
  return D ? D->LookUp(Key) : nullptr;
}

// The entry Key, else the entry Abbrev (inline images use both).
inline TkvPDBaseObject* kvLookUp2(const TkvPDDictionary* D, const char* Key, const char* Abbrev) {
  if (!D) return nullptr;
  TkvPDBaseObject* V = D->LookUp(Key);
  return V ? V : (Abbrev ? D->LookUp(Abbrev) : nullptr);
}

}  // namespace vellumo
