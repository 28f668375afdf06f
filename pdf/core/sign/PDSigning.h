// Completing a signature after the file is written: the signature field left
// a placeholder value dictionary (the single entry "Korvane" with a name of
// blanks, which reserves room in the file); once the whole file is written,
// the real entries are written over it, /ByteRange is computed, the two
// ranges are signed and the PKCS#7 value goes into the /Contents hole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/core/objects/PDBaseObject.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDBaseDoc;
class TkvPDDictionary;
class TkvPDOutputXRef;
struct TkvSignature;

// The key of the placeholder dictionary and the blanks its name holds at
// least.
inline constexpr const char* kvPlaceholderKey = "Korvane";
inline constexpr int32_t kvPlaceholderBlanks = 15500;
// The /Contents hole: hexadecimal digits of the signature, padded with "0".
inline constexpr int32_t kvContentsDigits = 15000;

// The blanks a placeholder needs for these settings: the standard room, and
// more when the texts of the settings are long.
int32_t kvPlaceholderRoom(const TkvSignature& Settings);

// Fills the placeholder dictionary of the document's signature (object
// SignatureObjNum of the document, as written in this save) in Out, which
// holds the whole written file from offset 0. Raises "Invalid password!",
// "Invalid certificate name!" or "Signing cancelled!" (ExInvalidPassword)
// when no certificate or no signature can be had, and "Signing cancelled!"
// when the placeholder is not in the output or the entries do not fit it.
void kvCompleteSignature(TkvPDBaseDoc& Doc, TStream& Out, const TkvPDOutputXRef& XRef);

// Whether the annotation Annot is the widget of a signature field that carries a signature
// value (on the widget itself or on the field above it).
bool kvIsSignedWidget(TkvPDBaseObject* Annot);

// An entry taken out of a dictionary, to be put back: the dictionary, its key, its value
// as it was held (a reference stays a reference) and whether the dictionary was marked
// changed before.
struct TkvTakenEntry {
  TkvPDDictionary* Dict = nullptr;
  std::string Key;
  TkvPDObjectPtr Value;
  bool WasChanged = false;
};
using TkvTakenEntries = std::vector<TkvTakenEntry>;

// Takes the signature values out of the document before it is written whole: every
// signature field of the form (and every signature widget of the pages) loses its /V, and
// the catalog its /Perms and /DSS, which name those values. The fields and widgets stay,
// as empty signature fields. A placeholder of a signature still to be made is no value and
// stays. What was taken goes into Taken; returns the number of values taken out.
int32_t kvDropSignatureValues(TkvPDBaseDoc& Doc, TkvTakenEntries& Taken);
// Puts the entries back as they were (the last taken first) and empties the list.
void kvPutBackEntries(TkvTakenEntries& Taken);

}  // namespace vellumo
