// Text of form fields: reading PDF text strings and names as UTF-16 and
// writing UTF-16 back as string and name objects.
#pragma once

#include <cstdint>
#include <string>

#include "pdf/core/objects/PDBaseObject.h"

namespace vellumo {

// A text string (literal or hex): UTF-16BE behind FE FF, UTF-8 behind EF BB
// BF, else PDFDocEncoding. Empty when Obj is no string.
std::u16string kvFieldText(const TkvPDBaseObject* Obj);
// The bytes of a text string (a hex string's digits decoded).
std::string kvStringBytes(const TkvPDBaseObject* Obj);
// A name's bytes as text: UTF-8 when they are valid UTF-8 with a byte above
// 127, else Latin-1.
std::u16string kvNameText(const std::string& Bytes);
// A literal text string: its bytes when every character is ASCII, else FE FF
// and UTF-16BE.
TkvPDObjectPtr kvTextStringObject(const std::u16string& Text);
// A name for a text (UTF-8 bytes).
TkvPDObjectPtr kvNameObject(const std::u16string& Text);
// An integer or real as a double; Found false (0) for anything else.
double kvNumber(const TkvPDBaseObject* Obj, bool& Found);

}  // namespace vellumo
