// Writing halves of the simple and Type 0 fonts.
#include "pdf/text/FontProcessor.h"
#include "pdf/text/PD8bitFont.h"
#include "pdf/text/PDCIDFont.h"

namespace vellumo {

TkvPD8bitFont::~TkvPD8bitFont() = default;
TkvPDCIDFont::~TkvPDCIDFont() = default;

void TkvPD8bitFont::CreateFontDict() {}
void TkvPDCIDFont::CreateFontDict() {}
void TkvPDCIDFont::Update() { TkvPDElement::Update(); }

}  // namespace vellumo
