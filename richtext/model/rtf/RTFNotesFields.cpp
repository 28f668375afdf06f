// Fields, hyperlinks and pictures from RTF, and what the builder does once the whole file is
// read.
#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLItemRegistry.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/rtf/RTFReaderProperties.h"

namespace vellumo::rtf {

namespace {

bool StartsWithHyperlink(const std::u16string& Code) {
  return Code.size() >= 9 && WideUpperCase(Code.substr(0, 9)) == u"HYPERLINK";
}

// A switch's argument from Pos: quoted up to the next unescaped quote, or up to the next
// space; a backslash before a quote or a backslash keeps that character.
std::u16string SwitchArgument(const std::u16string& S, size_t Pos) {
  std::u16string out;
  const bool quoted = Pos < S.size() && S[Pos] == u'"';
  for (size_t i = quoted ? Pos + 1 : Pos; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (c == u'\\' && i + 1 < S.size() && (S[i + 1] == u'"' || S[i + 1] == u'\\')) {
      out.push_back(S[++i]);
      continue;
    }
    if (quoted ? c == u'"' : c == u' ') break;
    out.push_back(c);
  }
  return out;
}

}  // namespace

void TQLRTFReaderProperties::WireBuilderEvents() {
  TQLRTFReader& r = *Reader;
  if (!IgnorePictures)
    r.OnNewPicture = [this](TQLRTFReader& s, TQLRTFPicture* p, std::unique_ptr<TGraphic>& g,
                            TQLRTFPosition pos, const std::string& f,
                            bool& ins) { DoNewPicture(s, p, g, pos, f, ins); };
}

void TQLRTFReaderProperties::FinishReading() {
  if (EditFlag || InsertFlag) return;
  if (!IgnoreNotes) QLStyle->FootnotePageReset = Reader->DocProps().FootnotePageRestart;
}

// ---------------------------------------------------------------------------------------
// Hyperlinks

TQLRTFReaderState* TQLRTFReaderProperties::FindHyperlinkFieldState() const {
  if (!Reader) return nullptr;
  if (StartsWithHyperlink(QLTrimText(Reader->RTFState().FFieldCode))) return &Reader->RTFState();
  for (int i = Reader->SavedStateCount() - 1; i >= 0; --i)
    if (StartsWithHyperlink(QLTrimText(Reader->SavedState(i).FFieldCode)))
      return &Reader->SavedState(i);
  return nullptr;
}

bool TQLRTFReaderProperties::GetHyperlinkInfo(std::u16string& Target, std::u16string& Hint,
                                              std::u16string& Extras) {
  TQLRTFReaderState* state = FindHyperlinkFieldState();
  if (!state) return false;
  std::u16string code = QLTrimText(state->FFieldCode);
  if (!code.empty() && code[0] == u'\\') code.erase(0, 1);
  if (!StartsWithHyperlink(code)) return false;
  int start = 0, len = 0;
  Target = TQLRTFReader::GetFieldCommandValueEx(code, start, len, false);
  Extras = code;
  if (start > 0 && static_cast<size_t>(start - 1 + len) <= Extras.size())
    Extras.erase(static_cast<size_t>(start - 1), static_cast<size_t>(len));
  Extras = QLTrimText(Extras.substr(9));
  // Escaped backslashes and quotes in the target lose their backslash.
  for (size_t i = Target.size(); i-- > 1;)
    if (Target[i - 1] == u'\\' && (Target[i] == u'\\' || Target[i] == u'"')) {
      Target.erase(i - 1, 1);
      --i;
    }
  std::u16string location;
  bool quoted = false;
  for (size_t i = 0; i < Extras.size(); ++i) {
    const char16_t c = Extras[i];
    if (c == u'"' && (i == 0 || Extras[i - 1] != u'\\')) quoted = !quoted;
    if (quoted || c != u'\\' || i + 3 >= Extras.size() + 1) continue;
    if (i + 2 >= Extras.size() || Extras[i + 2] != u' ') continue;
    if (i + 3 < Extras.size() && Extras[i + 3] == u' ') continue;  // one space exactly
    if (Extras[i + 1] == u'o') Hint = SwitchArgument(Extras, i + 3);
    if (Extras[i + 1] == u'l') location = SwitchArgument(Extras, i + 3);
  }
  if (!location.empty()) Target += location[0] == u'#' ? location : u"#" + location;
  Target = QLDecodeURL(Target, false);
  if (BasePathLinks) Target = MakeLinkAbsolute(Target, Utf8ToWide(BasePath));
  return true;
}

std::u16string TQLRTFReaderProperties::MakeLinkAbsolute(const std::u16string& Link,
                                                        const std::u16string& Base) {
  auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (Link.empty() || Link[0] == u'#') return Link;
  if (Link.size() >= 2 && sep(Link[0]) && Link[1] == Link[0]) return Link;
  if (Link.find(u':') != std::u16string::npos &&
      (QLIsURL(Link) || (Link.size() > 1 && Link[1] == u':')))
    return Link;
  if (Base.empty()) return Link;
  if (sep(Link[0])) return QLExtractURLRoot(Base) + Link;
  return Base + Link;
}

void TQLRTFReaderProperties::ApplyHyperlink(TCustomQLItemInfo&, std::string& Text, int32_t& StyleNo,
                                            std::u16string& Tag, std::u16string& Hint) {
  std::u16string target, extras;
  if (!GetHyperlinkInfo(target, Hint, extras)) return;
  int32_t style = StyleNo;
  CurrentQLData->ReadHyperlink(target, extras, style, Tag, Text);
  if (style >= 0) StyleNo = style;
}

// ---------------------------------------------------------------------------------------
// Pictures

void TQLRTFReaderProperties::DoNewPicture(TQLRTFReader&, TQLRTFPicture* RTFPicture,
                                          std::unique_ptr<TGraphic>& Graphic,
                                          TQLRTFPosition Position, const std::string& FileName,
                                          bool& Inserted) {
  Inserted = false;
  if (SkipHiddenText && CurrentHidden()) return;
  Position = AdjustPosition(Position);
  TQLGraphicHandler& handler = QLGlobalGraphicHandler();
  if (!Graphic) {
    if (RTFPicture && RTFPicture->ShpPict) return;
    // An unreadable picture shows the sheet's picture for unreadable pictures.
    TGraphic* invalid = QLStyle->InvalidPicture().Graphic();
    if (!invalid) return;
    Graphic = invalid->Clone();
  }
  std::u16string target, hint, extras, tag;
  std::string text;
  int32_t style = qlsPicture;
  if (GetHyperlinkInfo(target, hint, extras))
    CurrentQLData->ReadHyperlink(target, extras, style, tag, text);
  std::unique_ptr<TCustomQLItemInfo> made = QLCreateItemByStyleNo(style);
  auto* picture = dynamic_cast<TQLGraphicItemInfo*>(made.get());
  if (!picture) throw EQuilletError("Invalid item type for a picture");
  picture->Image = std::move(Graphic);
  picture->VAlign = qlvaBaseline;
  picture->Tag = tag;
  // The size: a scaled picture or a metafile always gets one, others when the file states
  // one; each in the sheet's unit.
  const int32_t scaleX = RTFPicture ? RTFPicture->PicScaleX : 100;
  const int32_t scaleY = RTFPicture ? RTFPicture->PicScaleY : 100;
  const bool scaled = handler.IsVectorGraphic(*picture->Image) || scaleX != 100 || scaleY != 100;
  const int32_t goalW = RTFPicture ? RTFPicture->SuggestedWidthTw : 0;
  const int32_t goalH = RTFPicture ? RTFPicture->SuggestedHeightTw : 0;
  if (scaled || goalW > 0 || goalH > 0) {
    const int32_t ownW = QLStyle->PixelsToUnits(picture->Image->GetWidth());
    const int32_t ownH = QLStyle->PixelsToUnits(picture->Image->GetHeight());
    const int32_t w = goalW > 0 ? QLStyle->TwipsToUnits(goalW) : ownW;
    const int32_t h = goalH > 0 ? QLStyle->TwipsToUnits(goalH) : ownH;
    if (scaled || w != ownW)
      picture->ImageWidth = static_cast<int32_t>(RoundHalfEven(w / 100.0 * scaleX));
    if (scaled || h != ownH)
      picture->ImageHeight = static_cast<int32_t>(RoundHalfEven(h / 100.0 * scaleY));
  }
  picture->ParaNo = GetParaNoForPosition(Position);
  picture->Hint = hint;
  if (StoreImagesFileNames) picture->ImageFileName = Utf8ToWide(FileName);
  InsertItem(text, std::move(made), Position);
  Inserted = true;
}

}  // namespace vellumo::rtf
