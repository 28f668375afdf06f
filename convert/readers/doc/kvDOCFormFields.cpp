#include "convert/readers/doc/kvDOCFormFields.h"

#include "convert/readers/doc/kvDOCHelper.h"

namespace vellumo::kvconv {

bool FormFieldShownText(std::string_view Data, int64_t Offset, std::u16string& Text) {
  try {
    // The record: its length (4 bytes) and header length (2 bytes, 68), the rest of the
    // 68-byte header, then the form field's data.
    TkvBinaryReader R(Data, "Data");
    R.Seek(0, Offset);
    const int64_t Lcb = int64_t(R.GetDecimalValue(4));
    const int64_t Header = int64_t(R.GetDecimalValue(2));
    if (Header != 0x44 || Lcb < Header || !R.Has(Lcb - 6)) return false;
    const TkvBinaryReader Whole(Data.substr(size_t(Offset), size_t(Lcb)), "form field");
    TkvBinaryReader F = Whole;
    F.Seek(0, Header);
    if (F.GetDecimalValue(4) != 0xFFFFFFFF) return false;  // the version
    const uint32_t Bits = uint32_t(F.GetDecimalValue(2));
    const uint32_t Type = Bits & 3, Result = (Bits >> 2) & 0x1F;
    if (Type != 1 && Type != 2) return false;
    F.Seek(1, 4);  // the text's length limit, the check box's size
    // A counted text (count, characters, a terminating zero character).
    auto SkipXstz = [&F] { F.Seek(1, 2 * int64_t(F.GetDecimalValue(2)) + 2); };
    SkipXstz();  // the name
    const uint32_t Default = uint32_t(F.GetDecimalValue(2));
    for (int K = 0; K < 5; ++K) SkipXstz();  // format, help, status, entry and exit macros
    // 25 stands for "as by default".
    const uint32_t State = Result == 25 ? Default : Result;
    if (Type == 1) {
      Text = State ? u"\u2612" : u"\u2610";
      return true;
    }
    // The list's entries: a marker 0xFFFF, the count, the extra bytes' count, then each
    // entry's length and characters.
    if (F.GetDecimalValue(2) != 0xFFFF) return false;
    const uint32_t Count = uint32_t(F.GetDecimalValue(2));
    const int64_t Extra = int64_t(F.GetDecimalValue(2));
    if (State >= Count) {
      Text.clear();
      return true;
    }
    for (uint32_t K = 0; K <= State; ++K) {
      const int64_t Cch = int64_t(F.GetDecimalValue(2));
      if (K < State) {
        F.Seek(1, 2 * Cch + Extra);
        continue;
      }
      Text.clear();
      for (int64_t I = 0; I < Cch; ++I) Text += char16_t(F.GetDecimalValue(2));
    }
    return true;
  } catch (const EDOCReaderError&) {
    return false;
  }
}

}  // namespace vellumo::kvconv
