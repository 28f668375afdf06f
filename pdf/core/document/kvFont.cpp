/*
 * Fills in a font description whose program is named by file or held in a stream the font owns.
 */
#include "pdf/core/document/kvFont.h"

namespace vellumo {

void TkvFont::SetFont(const std::string& AFontFileName, int32_t ASize, TColor AColor) {
  FFileName = AFontFileName;
  FSize = ASize;
  FColor = AColor;
}

void TkvFont::SetFont(std::unique_ptr<TStream> AFontStream, int32_t ASize, TColor AColor) {
  FStream = std::move(AFontStream);
  FSize = ASize;
  FColor = AColor;
}

void TkvFont::SetStream(TStream& Value) {
  auto* M = dynamic_cast<TMemoryStream*>(FStream.get());
  if (!M) {
    FStream = std::make_unique<TMemoryStream>();
    M = static_cast<TMemoryStream*>(FStream.get());
  }
  // Value must not be the font's own stream, which is emptied here before the copy.
  M->Clear();
  Value.SetPosition(0);
  M->LoadFromStream(Value);
  M->SetPosition(0);
}

}  // namespace vellumo
