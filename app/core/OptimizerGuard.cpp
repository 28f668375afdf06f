#include "app/core/OptimizerGuard.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_set>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"

namespace vellumo::app {

namespace {

// Every walk below stops at this depth and visits each object once: a tree that loops or
// runs deeper than any real file is counted as far as it goes.
constexpr int kMaxDepth = 64;
// The structure tree is counted up to this many elements: enough to see that one was lost.
constexpr size_t kMaxElements = 1000000;

size_t CountOutlineEntries(const std::vector<TkvPDFDocument::TkvBookmarkNode>& Nodes, int Depth) {
  size_t N = 0;
  if (Depth > kMaxDepth) return N;
  for (const auto& Node : Nodes) N += 1 + CountOutlineEntries(Node.Children, Depth + 1);
  return N;
}

TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}
TkvPDArray* AsArray(TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<TkvPDArray*>(O) : nullptr;
}

using TVisited = std::unordered_set<const TkvPDBaseObject*>;

// The entries of a name tree (Names, Step 2) or a number tree (Nums, Step 2) below Node.
size_t CountTreeEntries(TkvPDDictionary* Node, const char* Leaves, TVisited& Seen, int Depth) {
  if (!Node || Depth > kMaxDepth || !Seen.insert(Node).second) return 0;
  size_t N = 0;
  if (TkvPDArray* L = AsArray(Node->LookUp(Leaves))) N += size_t(L->GetLength()) / 2;
  if (TkvPDArray* Kids = AsArray(Node->LookUp("Kids")))
    for (int32_t I = 0; I < Kids->GetLength(); ++I)
      N += CountTreeEntries(AsDict(Kids->Get(I)), Leaves, Seen, Depth + 1);
  return N;
}

size_t CountTree(TkvPDDictionary* Node, const char* Leaves) {
  TVisited Seen;
  return CountTreeEntries(Node, Leaves, Seen, 0);
}

// The structure elements reachable from the root through /K (the root counts one).
size_t CountStructure(TkvPDBaseObject* Root) {
  TVisited Seen;
  std::vector<std::pair<TkvPDBaseObject*, int>> Stack{{Root, 0}};
  size_t N = 0;
  while (!Stack.empty() && N < kMaxElements) {
    auto [O, Depth] = Stack.back();
    Stack.pop_back();
    if (!O || Depth > kMaxDepth || !Seen.insert(O).second) continue;
    if (TkvPDArray* A = AsArray(O)) {
      for (int32_t I = 0; I < A->GetLength(); ++I) Stack.emplace_back(A->Get(I), Depth);
      continue;
    }
    TkvPDDictionary* D = AsDict(O);
    // Marked-content and object references (MCR, OBJR) are leaves, not elements.
    if (!D || D->LookUp("MCID") || D->LookUp("Obj")) continue;
    ++N;
    Stack.emplace_back(D->LookUp("K"), Depth + 1);
  }
  return N;
}

// The text of a string value; other values as the file writes them (a name, a number).
std::u16string TextOf(TkvPDBaseObject* O) {
  if (!O) return {};
  if (O->IsString()) {
    const auto* S = static_cast<TkvPDString*>(O);
    return S->IsHexString() ? HexToWideText(S->GetString()) : PDFTextToWide(S->GetString());
  }
  auto Wide = [](const std::string& S) { return std::u16string(S.begin(), S.end()); };
  if (O->IsName()) return Wide(static_cast<TkvPDName*>(O)->GetValue());
  if (O->IsInteger()) return Wide(std::to_string(static_cast<TkvPDInteger*>(O)->GetValue()));
  return u"?";
}

// The marked-content sequences of optional content in a page's content: "/OC" followed by
// the name of the group and BDC. The streams are read whole, each once.
size_t CountLayerContent(TkvPDDictionary* Page) {
  if (!Page) return 0;
  std::vector<TkvPDBaseObject*> Streams;
  TkvPDBaseObject* C = Page->LookUp("Contents");
  if (TkvPDArray* A = AsArray(C))
    for (int32_t I = 0; I < A->GetLength(); ++I) Streams.push_back(A->Get(I));
  else
    Streams.push_back(C);
  size_t N = 0;
  for (TkvPDBaseObject* S : Streams) {
    if (!S || !S->IsStream()) continue;
    std::string Data;
    try {
      Data = static_cast<TkvPDStream*>(S)->ReadAll();
    } catch (const std::exception&) {
      continue;
    }
    auto Delimiter = [&](size_t At) {
      if (At >= Data.size()) return true;
      const char X = Data[At];
      return X == ' ' || X == '\n' || X == '\r' || X == '\t' || X == '\f' || X == '/' || X == '<' ||
             X == '\0';
    };
    for (size_t At = Data.find("/OC"); At != std::string::npos; At = Data.find("/OC", At + 3))
      if (Delimiter(At + 3)) ++N;
  }
  return N;
}

// The characters of a page's text without white space, sorted: the optimiser may place
// the same words with other gaps, or write the lines of a turned page in another order,
// and our extraction then joins and orders them otherwise. What must not change is which
// characters the page's glyphs stand for. Empty when the page has no text or its text
// cannot be read.
std::u16string PageText(TkvPDFDocument& D, int32_t Page) {
  std::u16string R;
  try {
    const auto Lines = D.ExtractTextFromPage(Page, false);
    if (!Lines) return R;
    for (int32_t I = 0; I < Lines->GetCount(); ++I)
      for (char16_t C : Lines->Get(I))
        if (C != u' ' && C != u'\t' && C != u'\r' && C != u'\n' && C != u'\f' && C != 0xA0) R += C;
  } catch (const std::exception&) {
    return {};
  }
  std::sort(R.begin(), R.end());
  return R;
}

}  // namespace

bool ReadHoldings(const std::string& Path, TPdfHoldings& R) {
  try {
    TkvPDFDocument D;
    if (!D.LoadFromFile(Path, "") || D.GetPageCount() <= 0) return false;
    TkvPDDocument* PD = D.GetPDDocument();
    for (int32_t P = 1; P <= D.GetPageCount(); ++P) {
      const TkvPageSize S = D.GetPageSize(P, muPoints);
      R.Pages.emplace_back(S.Width, S.Height);
      const auto A = D.GetAnnotations(P);
      R.Annotations.push_back(A ? A->size() : 0);
      TkvPDPage* Page = PD ? PD->GetPage(P) : nullptr;
      R.LayerContent.push_back(Page ? CountLayerContent(Page->GetDict()) : 0);
      R.Texts.push_back(PageText(D, P));
    }
    R.Fields = D.GetFormFieldCount();
    const auto Outline = D.GetBookMarks();
    // Without an outline the document answers one untitled node.
    const bool None = Outline.size() == 1 && Outline[0].Title == u" " &&
                      Outline[0].Children.empty() && Outline[0].PageNo == 0;
    R.OutlineEntries = None ? 0 : CountOutlineEntries(Outline, 0);
    TkvPDDictionary* Root = PD && PD->GetCatalog() ? PD->GetCatalog()->GetRoot() : nullptr;
    if (Root) {
      if (TkvPDDictionary* OC = AsDict(Root->LookUp("OCProperties")))
        if (TkvPDArray* Groups = AsArray(OC->LookUp("OCGs")))
          R.Layers = size_t(Groups->GetLength());
      TkvPDDictionary* Names = AsDict(Root->LookUp("Names"));
      if (Names) {
        R.NamedDestinations = CountTree(AsDict(Names->LookUp("Dests")), "Names");
        R.EmbeddedFiles = CountTree(AsDict(Names->LookUp("EmbeddedFiles")), "Names");
      }
      if (TkvPDDictionary* Dests = AsDict(Root->LookUp("Dests")))
        R.NamedDestinations += size_t(Dests->GetLength());
      R.PageLabelRanges = CountTree(AsDict(Root->LookUp("PageLabels")), "Nums");
      if (TkvPDBaseObject* Tree = Root->LookUp("StructTreeRoot"))
        R.StructureElements = CountStructure(Tree);
      if (TkvPDDictionary* Mark = AsDict(Root->LookUp("MarkInfo"))) {
        TkvPDBaseObject* M = Mark->LookUp("Marked");
        R.Marked = M && M->IsBoolean() && static_cast<TkvPDBoolean*>(M)->GetValue();
      }
      R.Lang = TextOf(Root->LookUp("Lang"));
      if (TkvPDArray* Intents = AsArray(Root->LookUp("OutputIntents")))
        R.OutputIntents = size_t(Intents->GetLength());
    }
    R.Xmp = D.GetXMLMetaData();
    const size_t First = R.Xmp.find_first_not_of(" \t\r\n");
    R.Xmp = First == std::string::npos
                ? std::string()
                : R.Xmp.substr(First, R.Xmp.find_last_not_of(" \t\r\n") - First + 1);
    if (TkvPDBaseDoc* Base = PD ? PD->GetBaseDoc() : nullptr)
      if (TkvPDDictionary* I = Base->GetDocInfo())
        for (int32_t K = 0; K < I->GetLength(); ++K) R.Info[I->GetKey(K)] = TextOf(I->GetValue(K));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string HoldingsLost(const TPdfHoldings& Before, const TPdfHoldings& After) {
  if (After.Pages.size() != Before.Pages.size()) return "the optimiser's file has other pages";
  for (size_t I = 0; I < Before.Pages.size(); ++I)
    if (std::fabs(After.Pages[I].first - Before.Pages[I].first) > 1 ||
        std::fabs(After.Pages[I].second - Before.Pages[I].second) > 1)
      return "the optimiser would change the shape of page " + std::to_string(I + 1);
  if (After.Fields < Before.Fields) return "the optimiser would drop its form fields";
  if (After.OutlineEntries < Before.OutlineEntries) return "the optimiser would drop its outline";
  for (size_t I = 0; I < Before.Annotations.size(); ++I)
    if (After.Annotations[I] < Before.Annotations[I])
      return "the optimiser would drop annotations of page " + std::to_string(I + 1);
  if (After.Layers < Before.Layers) return "the optimiser would drop its layers";
  for (size_t I = 0; I < Before.LayerContent.size(); ++I)
    if (After.LayerContent[I] < Before.LayerContent[I])
      return "the optimiser would drop the layer content of page " + std::to_string(I + 1);
  if (After.NamedDestinations < Before.NamedDestinations)
    return "the optimiser would drop its named destinations";
  if (After.PageLabelRanges < Before.PageLabelRanges)
    return "the optimiser would drop its page labels";
  if (After.EmbeddedFiles < Before.EmbeddedFiles)
    return "the optimiser would drop its embedded files";
  if (After.StructureElements < Before.StructureElements)
    return "the optimiser would drop its structure tree";
  if (Before.Marked && !After.Marked) return "the optimiser would drop its tagged-file mark";
  if (After.Lang != Before.Lang) return "the optimiser would change its language";
  // The packet is compared whole: an optimiser that writes a packet of its own in place
  // of the file's loses what the file's said (its titles, its own schemas).
  if (!Before.Xmp.empty() && After.Xmp != Before.Xmp)
    return "the optimiser would drop or change its XMP metadata";
  // The optimiser names itself the producer and stamps its own modification date, as any
  // writer does; every other entry must stay as it was.
  for (const auto& [Key, Value] : Before.Info) {
    if (Key == "Producer" || Key == "ModDate") continue;
    const auto It = After.Info.find(Key);
    if (It == After.Info.end() || It->second != Value)
      return "the optimiser would drop or change its document information entry " + Key;
  }
  if (After.OutputIntents < Before.OutputIntents)
    return "the optimiser would drop its output intents";
  // The optimiser rewrites the fonts with maps of its own from glyphs to characters: the
  // page must still read as the same text.
  for (size_t I = 0; I < Before.Texts.size() && I < After.Texts.size(); ++I)
    if (After.Texts[I] != Before.Texts[I])
      return "the optimiser would change the text of page " + std::to_string(I + 1);
  return {};
}

}  // namespace vellumo::app
