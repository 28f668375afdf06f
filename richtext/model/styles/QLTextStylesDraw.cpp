// Putting text styles into effect on a canvas: fonts, direction and spacing.
#include <cmath>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

namespace {

// The resolution a style's font height is made for, or 0 for the canvas font's own.
int32_t CustomResolution(const TCustomQLFontInfo& Style, bool CanUseCustomPPI) {
  if (!CanUseCustomPPI) return 0;
  const auto* Infos = dynamic_cast<const TFontInfos*>(Style.Collection());
  return Infos ? Infos->PixelsPerInch : 0;
}

}  // namespace

bool TCustomQLFontInfo::CanUseSimpleFont(const TQLStyle& QLStyle, bool CanUseFontQuality) const {
  return CharScale == 100 && !(CanUseFontQuality && QLStyle.FontQuality != fqDefault);
}

int32_t TCustomQLFontInfo::GetFontHeight(TCanvas& Canvas, bool CanUseCustomPPI,
                                         bool ToFormatCanvas) const {
  int32_t R;
  if (ToFormatCanvas)
    R = QLFormatCanvasPixelsPerInch;
  else if (int32_t Custom = CustomResolution(*this, CanUseCustomPPI); Custom != 0)
    R = Custom;
  else
    R = Canvas.Font().GetPixelsPerInch();
  return -MulDiv(SizeDouble, R, 144);
}

int32_t TCustomQLFontInfo::GetScriptHeight(TCanvas& Canvas,
                                           TQLGraphicInterface& GraphicInterface) const {
  if (SubSuperScriptType == qlsssNormal) return 0;
  TOutlineTextMetric M;
  if (GraphicInterface.GetOutlineTextMetrics(Canvas, sizeof(M), &M) != 0) {
    const int32_t Size =
        SubSuperScriptType == qlsssSubscript ? M.otmptSubscriptSize.y : M.otmptSuperscriptSize.y;
    return std::max(Size, M.otmTextMetrics.tmHeight / 3);
  }
  const int32_t h = Canvas.Font().GetHeight();
  return static_cast<int32_t>(std::abs(RoundHalfEven(2.0 * h / 3.0)));
}

void TCustomQLFontInfo::AssignToLogFont(TFontDesc& LogFont, TCanvas& Canvas, bool CanUseCustomPPI,
                                        bool CanUseFontQuality, bool ExcludeUnderline,
                                        bool ToFormatCanvas, TQLStyle& QLStyle) const {
  (void)CanUseFontQuality;
  (void)QLStyle;
  LogFont = TFontDesc{};
  LogFont.Height = GetFontHeight(Canvas, CanUseCustomPPI, ToFormatCanvas);
  LogFont.Weight = (Style & fsBold) ? FW_BOLD : FW_NORMAL;
  LogFont.Italic = (Style & fsItalic) != 0;
  LogFont.StrikeOut = (Style & fsStrikeOut) != 0;
  LogFont.Underline = (Style & fsUnderline) != 0 && !ExcludeUnderline;
  LogFont.CharSet = Charset;
  // The face name field holds 31 characters.
  LogFont.Name = WideToUtf8(std::u16string_view(FontName).substr(0, 31));
}

void TCustomQLFontInfo::Apply(TCanvas& Canvas, TQLBiDiMode DefBiDiMode, bool CanUseCustomPPI,
                              bool CanUseFontQuality, const TQLExtraFontInfo* ExtraFontInfo,
                              bool IgnoreSubSuperScript, bool ToFormatCanvas, bool UseVerticalFont,
                              TQLStyle& QLStyle) const {
  TQLGraphicInterface& GI = QLStyle.GraphicInterface();
  const bool Script = !IgnoreSubSuperScript && SubSuperScriptType != qlsssNormal;
  if (CanUseSimpleFont(QLStyle, CanUseFontQuality)) {
    TFont& F = Canvas.Font();
    if (F.GetStyle() != Style) F.SetStyle(Style);
    if (ToFormatCanvas) {
      F.SetHeight(-MulDiv(SizeDouble, QLFormatCanvasPixelsPerInch, 144));
    } else if (int32_t Custom = CustomResolution(*this, CanUseCustomPPI); Custom != 0) {
      F.SetHeight(-MulDiv(SizeDouble, Custom, 144));
    } else if (SizeDouble % 2 == 0) {
      F.SetSize(SizeDouble / 2);
    } else {
      F.SetHeight(-MulDiv(SizeDouble, F.GetPixelsPerInch(), 144));
    }
    F.SetName(WideToUtf8(UseVerticalFont ? QLMakeVerticalFontName(FontName) : FontName));
    if (F.GetCharset() != Charset) F.SetCharset(Charset);
    if (Script)
      F.SetHeight(-(ExtraFontInfo ? ExtraFontInfo->ScriptHeight : GetScriptHeight(Canvas, GI)));
  } else {
    TFontDesc LogFont;
    AssignToLogFont(LogFont, Canvas, CanUseCustomPPI, CanUseFontQuality, true, ToFormatCanvas,
                    QLStyle);
    GI.SetLogFont(Canvas, LogFont);
    if (Script) {
      LogFont.Height = -(ExtraFontInfo ? ExtraFontInfo->ScriptHeight : GetScriptHeight(Canvas, GI));
      GI.SetLogFont(Canvas, LogFont);
    }
    // The character scale: the platform fonts have no width of their own, so the scale is
    // kept for the callers that ask for it and the face is the one selected.
  }
  ApplyBiDiMode(Canvas, DefBiDiMode, ToFormatCanvas, GI);
}

void TCustomQLFontInfo::ApplyBiDiMode(TCanvas& Canvas, TQLBiDiMode DefBiDiMode, bool ToFormatCanvas,
                                      TQLGraphicInterface& GraphicInterface) const {
  const TQLBiDiMode Mode = BiDiMode != qlbdUnspecified ? BiDiMode : DefBiDiMode;
  int32_t Extra = 0;
  if (TQLStyle* Sheet = GetQLStyle()) Extra = Sheet->GetAsPixels(CharSpacing);
  if (ToFormatCanvas) Extra *= QLResolutionFactor;
  GraphicInterface.SetTextCharacterExtra(Canvas, Extra);
  if (Mode == qlbdLeftToRight)
    GraphicInterface.SetTextAlign(Canvas, 0);
  else if (Mode == qlbdRightToLeft)
    GraphicInterface.SetTextAlign(Canvas, TA_RTLREADING);
}

}  // namespace vellumo::rtf
