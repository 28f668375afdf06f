/*
 * Runs the header tests before the full data check and answers false for any Exception raised on
 * the way.
 */
#include "platform/codecs/JPEGWhole.h"

#include "platform/codecs/PictureLayout.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo::codecs {

bool JPEGPassesWhole(const uint8_t* Data, size_t Size, TJPEGInfo& Info) {
  // Reset first, so a failed header read leaves defaults, not the caller's old values.
  Info = TJPEGInfo();
  try {
    Info = ReadJPEGInfo(Data, Size);
    if (Info.Width <= 0 || Info.Height <= 0 || (Info.Components != 1 && Info.Components != 3))
      return false;
    if (ReadPictureLayout(Data, Size).Orientation != 1) return false;
    CheckJPEG(Data, Size);  // the costly check last
  } catch (const Exception&) {
    return false;
  }
  return true;
}

}  // namespace vellumo::codecs
