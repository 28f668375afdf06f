// The style sheet's graphic interface.
#include "richtext/layout/gi/QLWinGrIn.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

void TQLStyle::CreateGraphicInterface() {
  if (FGraphicInterface) return;
  FGraphicInterface = QLCreateGraphicInterface(FTextEngine == qlteUniscribe);
}

void TQLStyle::SetTextEngine(TQLTextEngine Value) {
  if (Value == FTextEngine) return;
  FTextEngine = Value;
  FGraphicInterface.reset();
  CreateGraphicInterface();
}

}  // namespace vellumo::rtf
