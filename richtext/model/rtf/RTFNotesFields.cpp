// Notes, fields, hyperlinks, pictures and document parameters from RTF.
#include "richtext/model/documents/QLData.h"
#include "richtext/model/rtf/RTFReaderProperties.h"

namespace vellumo::rtf {

void TQLRTFReaderProperties::WireBuilderEvents() {}

void TQLRTFReaderProperties::FinishReading() {}

void TQLRTFReaderProperties::ApplyHyperlink(TCustomQLItemInfo&, std::string&, int32_t&,
                                            std::u16string&, std::u16string&) {}

}  // namespace vellumo::rtf
