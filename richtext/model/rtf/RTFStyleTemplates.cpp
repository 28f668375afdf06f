// Style templates from the RTF style sheet: each paragraph style and each character style of
// its own becomes a template with the formatting the entry states, its parent and its next
// template; paragraphs and runs that name an entry take its template.
#include "platform/rtl/CharCase.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyleTemplates.h"

namespace vellumo::rtf {

TQLStyleTemplate* TQLRTFReaderProperties::DocTemplateOfEntry(int32_t EntryIndex,
                                                             TQLStyleTemplate** RTFTemplate) {
  *RTFTemplate = nullptr;
  if (!FStyleTemplateMap || EntryIndex < 0 || EntryIndex >= FStyleTemplateMap->Count())
    return nullptr;
  const int32_t t = (*FStyleTemplateMap)[EntryIndex];
  if (t < 0) return nullptr;
  TQLStyleTemplateCollection& own = QLStyle->StyleTemplates();
  if (!FStyleTemplateToTemplateMap) return t < own.Count() ? &own[t] : nullptr;
  if (!FRTFStyleTemplates || t >= FRTFStyleTemplates->Count() ||
      t >= FStyleTemplateToTemplateMap->Count())
    return nullptr;
  *RTFTemplate = &(*FRTFStyleTemplates)[t];
  const int32_t d = (*FStyleTemplateToTemplateMap)[t];
  return d >= 0 && d < own.Count() ? &own[d] : nullptr;
}

void TQLRTFReaderProperties::ReadStyleSheetToTemplates(TQLStyleTemplateCollection& Collection,
                                                       TQLIntegerList& Map) {
  TQLRTFStyleSheet& sheet = Reader->StyleSheet();
  const int n = sheet.Count();
  Collection.Clear();
  Map.Clear();
  for (int i = 0; i < n; ++i) Map.Add(-1);
  auto isEntry = [&](int32_t I) { return I >= 0 && I < n; };

  // Paragraph styles, and character styles that are not the character half of a paragraph
  // style, become templates with what their entry states.
  for (int i = 0; i < n; ++i) {
    const TQLRTFStyleSheetEntry& e = sheet[i];
    const bool para = e.StyleType == rtf_sst_Par;
    const bool ownChar =
        e.StyleType == rtf_sst_Char && !isEntry(e.LinkIndex) && e.Name != u"Default Paragraph Font";
    if (!para && !ownChar) continue;
    Map.SetItem(i, Collection.Count());
    TQLStyleTemplate& t = Collection.Add();
    t.SetName(e.Name);
    t.QuickAccess = e.QuickAccess;
    t.SetKind(!para ? qlstkText : isEntry(e.LinkIndex) ? qlstkParaText : qlstkPara);
    RTFCharPropsToTextStyle(e.CharProps, t.TextStyle(), -1, false);
    RTFParaPropsToParaStyle(e.ParaProps, t.ParaStyle(), GetParaBorderParams(e.ParaProps));
  }
  // Parents and next templates; the character half of a paragraph style shares its template.
  for (int i = 0; i < n; ++i) {
    const TQLRTFStyleSheetEntry& e = sheet[i];
    if (e.StyleType == rtf_sst_Char && isEntry(e.LinkIndex)) {
      Map.SetItem(i, sheet[e.LinkIndex].StyleType == rtf_sst_Par ? Map[e.LinkIndex] : -1);
      continue;
    }
    if (Map[i] < 0) continue;
    TQLStyleTemplate& t = Collection[Map[i]];
    if (isEntry(e.BasedOnIndex) && Map[e.BasedOnIndex] >= 0 && e.BasedOnIndex != i) {
      TQLStyleTemplate& parent = Collection[Map[e.BasedOnIndex]];
      if (t.Kind() == qlstkText && parent.Kind() == qlstkParaText) t.SetKind(qlstkParaText);
      // A based-on chain that comes back to this template is cut here.
      if (!t.IsAncestorFor(&parent)) t.SetParentId(parent.Id());
    }
    if (isEntry(e.NextIndex) && e.NextIndex != i && Map[e.NextIndex] >= 0)
      t.SetNextId(Collection[Map[e.NextIndex]].Id());
  }
  // What each template really gives: the properties that differ from the defaults, or from
  // its parent's.
  for (int32_t i = 0; i < Collection.Count(); ++i) {
    TQLStyleTemplate& t = Collection[i];
    if (const TQLStyleTemplate* parent = t.Parent()) {
      t.ValidTextProperties =
          t.TextStyle().CalculateModifiedProperties(parent->TextStyle(), QLAllFontInfoProperties);
      t.ValidParaProperties =
          t.ParaStyle().CalculateModifiedProperties(parent->ParaStyle(), QLAllParaInfoProperties);
      continue;
    }
    t.ValidTextProperties = t.TextStyle().CalculateModifiedProperties2(QLAllFontInfoProperties);
    t.ValidParaProperties =
        t.Kind() == qlstkText ? TQLParaInfoProperties{}
                              : t.ParaStyle().CalculateModifiedProperties2(QLAllParaInfoProperties);
    if (t.Kind() == qlstkText) {
      // A character style that states the usual 12-point Times says nothing by that.
      if (t.TextStyle().SizeDouble == 24) t.ValidTextProperties.Exclude(qlfiSize);
      if (AnsiCompareText(t.TextStyle().FontName, u"Times New Roman") == 0)
        t.ValidTextProperties.Exclude(qlfiFontName);
    }
  }
}

void TQLRTFReaderProperties::DoStyleSheet(TQLRTFReader&) {
  FParaStyleTemplate = FRTFParaStyleTemplate = nullptr;
  if (!FStyleTemplateMap) return;
  if (InsertFlag) {
    // Inserting: the file's templates are read apart and merged into the document's.
    if (FRTFStyleTemplates) throw EQuilletError("RTF must have a single style sheet");
    FRTFStyleTemplates = std::make_unique<TQLStyleTemplateCollection>(QLStyle);
    FStyleTemplateToTemplateMap = std::make_unique<TQLIntegerList>();
    ReadStyleSheetToTemplates(*FRTFStyleTemplates, *FStyleTemplateMap);
    QLStyle->StyleTemplates().MergeWith(*FRTFStyleTemplates, FStyleTemplateToTemplateMap.get());
    return;
  }
  // A new document: the file's templates replace the document's, and the document starts
  // from one text and one paragraph style made from its Normal template.
  TQLStyleTemplateCollection& own = QLStyle->StyleTemplates();
  ReadStyleSheetToTemplates(own, *FStyleTemplateMap);
  const bool unicode = QLStyle->TextStyles().Count() > 0 && QLStyle->TextStyles()[0].Unicode;
  QLStyle->TextStyles().Clear();
  TFontInfo& text = QLStyle->TextStyles().Add();
  text.Unicode = unicode;
  QLStyle->ParaStyles().Clear();
  TParaInfo& para = QLStyle->ParaStyles().Add();
  if (TQLStyleTemplate* normal = own.NormalStyleTemplate()) {
    TQLStyleTemplate::ApplyToParaStyle(normal, para);
    TQLStyleTemplate::ApplyToTextStyle(nullptr, text, normal);
    text.ParaStyleTemplateId = normal->Id();
  }
  QLData->AfterAddStyle(text);
  QLData->AfterAddStyle(para);
  // The sheet changed under the style indexes.
  FIndexedStyle = nullptr;
  FEmptyPara = -1;
  for (TCustomQLData* hf : FHF) {
    if (!hf) continue;
    TQLStyle* hs = hf->GetQLStyle();
    if (!hs || hs == QLStyle) continue;
    hs->TextStyles().Clear();
    TFontInfo& t = hs->TextStyles().Add();
    t.Assign(QLStyle->TextStyles()[0]);
    hs->ParaStyles().Clear();
    TParaInfo& p = hs->ParaStyles().Add();
    p.Assign(QLStyle->ParaStyles()[0]);
    hf->AfterAddStyle(t);
    hf->AfterAddStyle(p);
  }
}

}  // namespace vellumo::rtf
