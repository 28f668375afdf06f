// Marked-up text for TkvExPDFDocument::TextOut: a short text with bold, italic, underline,
// strike-out and font tags, split into runs that each share one font.
#pragma once

#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace vellumo {

struct TkvMarkedUpRun {
  std::u16string Text;
  TFont Font;
};

// The font a text starts in and every font tag starts from: Arial, 12 points, black,
// no style, the ANSI character set.
TFont kvMarkedUpBaseFont();

// The runs of a marked-up text, in order. Tags: <B> <I> <U> <S> add a style to the current
// font and </B> </I> </U> </S> remove it; <FONT SIZE= COLOR= FACE="" CHARSET=""> starts a
// new font (the base font with the current style) and </FONT> returns to the one before.
// Any other tag is kept as text. A SIZE that is not a whole number raises EConvertError.
std::vector<TkvMarkedUpRun> kvParseMarkedUpText(const std::u16string& Text);

// A COLOR value of a font tag: a colour name, else "#RRGGBB"; anything else gives black.
TColor kvMarkedUpColor(const std::u16string& Value);

}  // namespace vellumo
