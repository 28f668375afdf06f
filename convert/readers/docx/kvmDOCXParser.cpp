#include "convert/readers/docx/kvmDOCXParser.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>
#include <string_view>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/readers/common/kvWordDocumentHandler.h"
#include "convert/readers/docx/kvDOCXHtmlChunk.h"
#include "convert/readers/docx/kvDOCXNamespaces.h"
#include "convert/readers/kvSymbolBullets.h"
#include "convert/readers/rtf/kvRTFTagHandlers.h"
#include "convert/readers/rtf/kvRTFTokenizer.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SharedBytesStream.h"

namespace vellumo::kvconv {

using namespace docxval;

namespace {

// The largest page side the reader accepts, in pixels; column widths and gaps are bounded by
// it too.
constexpr int32_t kMaxPageExtent = 20000;

TkvDOCXContext ContextOf(TkvDOCXParser* P, TkvDocumentMediator* M) {
  TkvDOCXContext C;
  C.Mediator = M;
  C.Package = P->Package();
  C.RC = M ? M->ResourceCollection.get() : nullptr;
  C.ThemeColors = &P->ThemeColors;
  return C;
}

}  // namespace

std::unique_ptr<TXMLDocument> ParseDocxPart(TStream* AStream) {
  auto D = std::make_unique<TXMLDocument>();
  if (AStream) {
    D->LoadPart(*AStream);
    // Other prefixes and Strict namespaces read as the conventional names.
    NormalizeDocxNames(*D);
  }
  return D;
}

// ---------------------------------------------------------------- styles

TkvDOCXStyleParser::TkvDOCXStyleParser(TkvDOCXParser* AParser, TkvDocumentMediator* AMediator)
    : FMediator(AMediator), FHelper(AParser->BorderPool()) {
  std::unique_ptr<TMemoryStream> S = AParser->Package()->GetStyleStream();
  if (S) FStyleDoc = ParseDocxPart(S.get());
}

std::vector<TkvStyle*> TkvDOCXStyleParser::GetEnumerator() {
  std::vector<TkvStyle*> R;
  if (!FStyleDoc) return R;
  for (PXMLNode E :
       TkvDOCXHelperFunctions::GetElements(FStyleDoc->GetDocumentElement(), "w:style")) {
    const std::string T = E.GetAttribute("w:type");
    std::unique_ptr<TkvStyle> S;
    if (T == "table")
      S = GetTableStyle(E);
    else if (T == "paragraph" || T == "character" || T == "numbering")
      S = GetStyle(E);
    if (S) R.push_back(S.release());
  }
  return R;
}

TkvParagraphProperties* TkvDOCXStyleParser::GetDocDefaultParagraphStyle() {
  if (!FStyleDoc) return nullptr;
  PXMLNode P = FStyleDoc->GetDocumentElement()
                   .FindChild("w:docDefaults")
                   .FindChild("w:pPrDefault")
                   .FindChild("w:pPr");
  return P ? FHelper.GetParagraphProperties(P, FMediator).release() : nullptr;
}

TkvRunProperties* TkvDOCXStyleParser::GetDocDefaultRunStyle() {
  if (!FStyleDoc) return nullptr;
  PXMLNode R = FStyleDoc->GetDocumentElement()
                   .FindChild("w:docDefaults")
                   .FindChild("w:rPrDefault")
                   .FindChild("w:rPr");
  return R ? FHelper.GetRunProperties(R, FMediator).release() : nullptr;
}

namespace {
void ReadCommon(PXMLNode E, TkvStyle& S) {
  S.StyleID = E.GetAttribute("w:styleId");
  if (S.StyleID.empty()) S.StyleID = "Normal";
  S.DefaultStyle = !E.GetAttribute("w:default").empty() && IsOn(E.GetAttribute("w:default"));
  S.BasedOn = Val(E.FindChild("w:basedOn"));
  S.StyleName = Val(E.FindChild("w:name"));
  S.Next = Val(E.FindChild("w:next"));
  S.Link = Val(E.FindChild("w:link"));
}
}  // namespace

std::unique_ptr<TkvStyle> TkvDOCXStyleParser::GetStyle(PXMLNode E) {
  auto S = std::make_unique<TkvStyle>();
  ReadCommon(E, *S);
  const std::string T = E.GetAttribute("w:type");
  S->StyleType = T == "character" ? stCharecter : T == "numbering" ? stNumbering : stParagraph;
  S->ParagraphProperties = FHelper.GetParagraphProperties(E.FindChild("w:pPr"), FMediator);
  S->RunProperties = FHelper.GetRunProperties(E.FindChild("w:rPr"), FMediator);
  return S;
}

std::unique_ptr<TkvStyle> TkvDOCXStyleParser::GetTableStyle(PXMLNode E) {
  auto S = std::make_unique<TkvTableStyle>();
  ReadCommon(E, *S);
  S->StyleType = stTable;
  S->ParagraphProperties = FHelper.GetParagraphProperties(E.FindChild("w:pPr"), FMediator);
  S->RunProperties = FHelper.GetRunProperties(E.FindChild("w:rPr"), FMediator);
  S->TableProperties = FHelper.GetTableProperties(E.FindChild("w:tblPr"));
  S->TableCellProperties = FHelper.GetCellProperties(E.FindChild("w:tcPr"));
  static const std::pair<const char*, TkvTableRegions> Regions[] = {
      {"band1Vert", trBandedColumns}, {"band2Vert", trEvenColumnBanding},
      {"band1Horz", trBandedRows},    {"band2Horz", trEvenRowBanding},
      {"firstRow", trFirstRow},       {"lastRow", trLastRow},
      {"firstCol", trFirstColumn},    {"lastCol", trLastColumn},
      {"nwCell", trTopLeft},          {"neCell", trTopRight},
      {"swCell", trBottomLeft},       {"seCell", trBottomRight},
      {"wholeTable", trWholeTable},
  };
  std::vector<PXMLNode> Conds;
  TkvDOCXHelperFunctions::GetDescendants(E, {"w:tblStylePr"}, Conds);
  for (PXMLNode C : Conds) {
    const std::string T = C.GetAttribute("w:type");
    for (const auto& [Name, Region] : Regions) {
      if (T != Name) continue;
      auto Cond = std::make_unique<TkvConditionalTableStyle>();
      Cond->ParagraphProperties = FHelper.GetParagraphProperties(C.FindChild("w:pPr"), FMediator);
      Cond->RunProperties = FHelper.GetRunProperties(C.FindChild("w:rPr"), FMediator);
      Cond->TableProperties = FHelper.GetTableProperties(C.FindChild("w:tblPr"));
      Cond->TableRowProperties = FHelper.GetRowProperties(C.FindChild("w:trPr"));
      Cond->TableCellProperties = FHelper.GetCellProperties(C.FindChild("w:tcPr"));
      S->ConditionalStyles[Region] = std::move(Cond);
    }
  }
  return S;
}

// ---------------------------------------------------------------- numbering

TkvDOCXNumberParser::TkvDOCXNumberParser(TkvDOCXParser* AParser, TkvDocumentMediator* AMediator)
    : FMediator(AMediator), FHelper(AParser->BorderPool()) {
  std::unique_ptr<TMemoryStream> S = AParser->Package()->GetNumberingStream();
  if (S) FNumberingDoc = ParseDocxPart(S.get());
}

std::vector<TkvNumber*> TkvDOCXNumberParser::GetEnumerator() {
  if (!FNumberingDoc || !FMediator) return {};
  PXMLNode Root = FNumberingDoc->GetDocumentElement();
  for (PXMLNode E : TkvDOCXHelperFunctions::GetElements(Root, "w:abstractNum"))
    if (auto N = GetAbstractNumber(E))
      FMediator->AbstractNumbers.emplace(N->NumberID, std::move(N));
  for (PXMLNode E : TkvDOCXHelperFunctions::GetElements(Root, "w:num"))
    if (auto N = GetConcreteNumber(E))
      FMediator->ConcreteNumbers.emplace(N->NumberID, std::move(N));
  // A start override of a level the list's definition takes from a list style: the level is
  // found through that style now that every list is read, and the list holds a copy of it
  // with the new start (so that it counts on its own, as any restarted level).
  if (FMediator->WordStyles)
    for (PXMLNode E : TkvDOCXHelperFunctions::GetElements(Root, "w:num")) {
      int32_t Id = -1;
      IntAttr(E, "w:numId", Id);
      auto N = FMediator->ConcreteNumbers.find(Id);
      if (N == FMediator->ConcreteNumbers.end()) continue;
      for (PXMLNode O : TkvDOCXHelperFunctions::GetElements(E, "w:lvlOverride")) {
        int32_t Index = 0, Start = 0;
        IntAttr(O, "w:ilvl", Index);
        if (Index < 0 || Index >= 9 || N->second->GetNumberingLevel(Index) ||
            !IntAttr(O.FindChild("w:startOverride"), "w:val", Start))
          continue;
        TkvNumberLevel* Base =
            FMediator->WordStyles->Updater().GetNumberLevel(N->second.get(), Index, FMediator);
        if (!Base) continue;
        std::unique_ptr<TkvNumberLevel> Level = Base->Clone();
        Level->StartValue = Start;
        N->second->AddNumberingLevel(Index, std::move(Level));
      }
    }
  // The lists are in the model now: the part's tree (as large as the document's lists, one
  // definition a list) is freed before the body is read and laid out.
  FNumberingDoc.reset();
  return {};
}

std::unique_ptr<TkvNumber> TkvDOCXNumberParser::GetAbstractNumber(PXMLNode E) {
  int32_t Id = -1;
  IntAttr(E, "w:abstractNumId", Id);
  auto N = std::make_unique<TkvNumber>(Id);
  N->NumberType = ntAbstract;
  const std::string T = Val(E.FindChild("w:multiLevelType"));
  if (T == "hybridMultilevel")
    N->NumberDefinitionType = ndtHybridMultilevel;
  else if (T == "singleLevel")
    N->NumberDefinitionType = ndtSingleLevel;
  else if (T == "multilevel")
    N->NumberDefinitionType = ndtMultilevel;
  const std::string Link = Val(E.FindChild("w:numStyleLink"));
  if (!Link.empty() && FMediator->WordStyles) {
    auto It = FMediator->WordStyles->NumrStyles.find(Link);
    if (It != FMediator->WordStyles->NumrStyles.end()) N->LinkedStyle = It->second;
  }
  for (PXMLNode L : TkvDOCXHelperFunctions::GetElements(E, "w:lvl"))
    if (auto Level = GetNumberLevel(L)) {
      const int32_t Index = Level->LevelValue;
      if (Index >= 0 && Index < 9) N->AddNumberingLevel(Index, std::move(Level));
    }
  return N;
}

std::unique_ptr<TkvNumber> TkvDOCXNumberParser::GetConcreteNumber(PXMLNode E) {
  int32_t Id = -1;
  IntAttr(E, "w:numId", Id);
  auto N = std::make_unique<TkvNumber>(Id);
  N->NumberType = ntConcrete;
  int32_t Abstract = 0;
  if (PXMLNode A = E.FindChild("w:abstractNumId")) IntAttr(A, "w:val", Abstract);
  N->DependentID = Abstract;
  auto It = FMediator->AbstractNumbers.find(Abstract);
  // A numbering whose definition is missing is left out; the rest of the list reads on.
  if (It == FMediator->AbstractNumbers.end()) return nullptr;
  for (PXMLNode O : TkvDOCXHelperFunctions::GetElements(E, "w:lvlOverride")) {
    int32_t Index = 0;
    IntAttr(O, "w:ilvl", Index);
    PXMLNode Lvl = O.FindChild("w:lvl");
    if (Lvl) IntAttr(Lvl, "w:ilvl", Index);
    if (Index < 0 || Index >= 9) continue;
    PXMLNode Start = O.FindChild("w:startOverride");
    TkvNumberLevel* Base = It->second->GetNumberingLevel(Index);
    std::unique_ptr<TkvNumberLevel> Level;
    if (Base) {
      Level = Base->Clone();
    } else if (Lvl) {
      Level = std::make_unique<TkvNumberLevel>();
      Level->LevelValue = Index;
      Level->StartValue = 0;  // a whole level of its own: no start is 0, as in a definition
    } else {
      continue;  // the definition's levels come from a list style: see GetEnumerator
    }
    if (Lvl) ApplyLevelOverride(Lvl, *Level, false);
    // A start override restarts the list at its value.
    if (Start) IntAttr(Start, "w:val", Level->StartValue);
    N->AddNumberingLevel(Index, std::move(Level));
  }
  return N;
}

void TkvDOCXNumberParser::ApplyLevelOverride(PXMLNode E, TkvNumberLevel& L, bool AWithStyle) {
  IntAttr(E, "w:ilvl", L.LevelValue);
  IntAttr(E.FindChild("w:start"), "w:val", L.StartValue);
  if (AWithStyle)
    if (PXMLNode S = E.FindChild("w:pStyle")) L.StyleID = Val(S);
  const std::string Jc = Val(E.FindChild("w:lvlJc"));
  if (Jc == "both" || Jc == "distribute" || Jc == "numTab")
    L.HAlignment = haJustify;
  else if (Jc == "center")
    L.HAlignment = haCenter;
  else if (Jc == "end" || Jc == "right")
    L.HAlignment = haRight;
  else if (Jc == "start" || Jc == "left")
    L.HAlignment = haLeft;
  if (PXMLNode F = E.FindChild("w:numFmt")) {
    const std::string V = Val(F);
    L.NumberFormat = V == "bullet"         ? nfBullet
                     : V == "lowerLetter"  ? nfLowerLetter
                     : V == "upperLetter"  ? nfUpperLetter
                     : V == "lowerRoman"   ? nfLowerRoman
                     : V == "upperRoman"   ? nfUpperRoman
                     : V == "cardinalText" ? nfCardinalText
                     : V == "ordinal"      ? nfOrdinal
                     : V == "ordinalText"  ? nfOrdinalText
                     : V == "decimalZero"  ? nfDecimalZero
                     : V == "none"         ? nfNone
                                           : nfDecimal;
  }
  if (PXMLNode T = E.FindChild("w:lvlText")) {
    // References in the value are already decoded by the XML reader.
    const std::string V = Val(T);
    if (!V.empty()) L.LevelText = Utf8ToWide(V);
  }
  // A picture bullet ("w:lvlPicBulletId") keeps the level's text: Word writes a symbol bullet
  // there for readers that do not show the picture, and the list then keeps its bullets.
  if (PXMLNode R = E.FindChild("w:rPr")) L.RunProperties = FHelper.GetRunProperties(R, FMediator);
  if (PXMLNode P = E.FindChild("w:pPr"))
    L.ParagraphProperties = FHelper.GetParagraphProperties(P, FMediator);
  MapSymbolBullet(L);
  // What follows the number: a tab (the layout places the label), else a blank or nothing,
  // which the level's text carries itself, ended by the mark of a number without a tab.
  if (PXMLNode Suff = E.FindChild("w:suff")) {
    const std::string V = Val(Suff);
    if (!L.LevelText.empty() && L.LevelText.back() == u'\0') L.LevelText.pop_back();
    if (V == "space") L.LevelText += u" ";
    if (V == "space" || V == "nothing") L.LevelText += u'\0';
  }
}

// A bullet of a symbol face becomes the Unicode character it shows, so that any font draws it.
void TkvDOCXNumberParser::MapSymbolBullet(TkvNumberLevel& L) {
  L.LevelText = kvconv::MapSymbolBullet(
      L.RunProperties ? L.RunProperties->GetFontName() : std::string(), L.LevelText);
}

std::unique_ptr<TkvNumberLevel> TkvDOCXNumberParser::GetNumberLevel(PXMLNode E) {
  auto L = std::make_unique<TkvNumberLevel>();
  // A level that states no start counts from 0, as Word numbers it.
  L->StartValue = 0;
  ApplyLevelOverride(E, *L, true);
  return L;
}

// ---------------------------------------------------------------- theme and settings

TkvDOCXThemeParser::TkvDOCXThemeParser(TkvDOCXParser* AParser, TkvDocumentMediator*) {
  std::unique_ptr<TMemoryStream> S = AParser->Package()->GetThemeStream();
  if (!S) return;
  FThemeDoc = ParseDocxPart(S.get());
  FFontScheme =
      FThemeDoc->GetDocumentElement().FindChild("a:themeElements").FindChild("a:fontScheme");
}

std::vector<TkvThemeFont> TkvDOCXThemeParser::Fonts(const std::string& AGroup) const {
  std::vector<TkvThemeFont> R;
  for (PXMLNode F = FFontScheme.FindChild(AGroup).FirstElement(); F; F = F.NextElement()) {
    TkvThemeFont T;
    T.Typeface = F.GetAttribute("typeface");
    T.Script = F.NodeName() == "a:latin" ? "latin" : F.GetAttribute("script");
    R.push_back(T);
  }
  return R;
}

std::map<std::string, TkvRGBColor> TkvDOCXThemeParser::Colors() const {
  std::map<std::string, TkvRGBColor> R;
  if (!FThemeDoc) return R;
  PXMLNode Scheme =
      FThemeDoc->GetDocumentElement().FindChild("a:themeElements").FindChild("a:clrScheme");
  for (PXMLNode C = Scheme.FirstElement(); C; C = C.NextElement()) {
    const std::string& Name = C.NodeName();
    if (Name.size() < 3 || Name.compare(0, 2, "a:") != 0) continue;
    if (PXMLNode Rgb = C.FindChild("a:srgbClr"))
      R[Name.substr(2)] = HexColor(Rgb.GetAttribute("val"));
    else if (PXMLNode Sys = C.FindChild("a:sysClr"))
      R[Name.substr(2)] = HexColor(Sys.GetAttribute("lastClr"));
  }
  return R;
}

TkvDOCXSettingsParser::TkvDOCXSettingsParser(TkvDOCXParser* AParser, TkvDocumentMediator*) {
  std::unique_ptr<TMemoryStream> S = AParser->Package()->GetDocumentSettingsStream();
  if (!S) return;
  std::unique_ptr<TXMLDocument> D = ParseDocxPart(S.get());
  PXMLNode E = D->GetDocumentElement();
  int32_t Zoom;
  if (IntAttr(E.FindChild("w:zoom"), "w:percent", Zoom)) this->Zoom = Zoom;
  int32_t Tab;
  if (IntAttr(E.FindChild("w:defaultTabStop"), "w:val", Tab) && Tab >= 0 && Tab <= 31680)
    DefaultTabStop = Tab * 96.0L / 1440.0L;
  if (PXMLNode Eo = E.FindChild("w:evenAndOddHeaders")) EvenOddHeaders = IsOn(Val(Eo));
}

// ---------------------------------------------------------------- main document

TkvDOCXMainDocumentParser::TkvDOCXMainDocumentParser(TkvDOCXParser* AParser,
                                                     TkvDocumentMediator* AMediator)
    : FParser(AParser),
      FPackage(AParser->Package()),
      FMediator(AMediator),
      FHelper(AParser->BorderPool()) {}

TkvDOCXMainDocumentParser::~TkvDOCXMainDocumentParser() {
  for (TkvDocItem* I : FUnclaimed) delete I;
  ClearFootnotes();
}

void TkvDOCXMainDocumentParser::ClearFootnotes() {
  for (TkvFootnote& F : FFootnotes)
    for (TkvDocItem* I : F.Items) delete I;
  FFootnotes.clear();
}

void TkvDOCXMainDocumentParser::ReleaseParsedParts() {
  FDocument.reset();
  FPartDocuments.clear();
}

PXMLNode TkvDOCXMainDocumentParser::DocumentElement() {
  if (!FDocument) {
    std::unique_ptr<TMemoryStream> S =
        FMainStream ? std::move(FMainStream) : FPackage->GetMainDocumentStream();
    FDocument = ParseDocxPart(S.get());
  }
  return FDocument->GetDocumentElement();
}

std::vector<TkvDocItem*> TkvDOCXMainDocumentParser::GetEnumerator() {
  std::vector<PXMLNode> Nodes;
  TkvDOCXHelperFunctions::GetNodes(DocumentElement(), {"w:p", "w:tbl", "w:altChunk"}, Nodes);
  // A body that holds only its section's properties is a blank page of that section.
  const bool SectionOnly = bool(DocumentElement().FindChild("w:body").FindChild("w:sectPr"));
  std::vector<TkvDocItem*> R;
  ClearFootnotes();
  FNoteMarks = TkvDOCXNoteMarks();
  TkvDOCXContext Ctx = ContextOf(FParser, FMediator);
  Ctx.Notes = &FNoteMarks;
  for (PXMLNode N : Nodes) {
    if (N.NodeName() == "w:altChunk")
      ImportAltChunk(N, R);
    else if (TkvDocItem* Item = FHelper.GetParsedDocItem(N, Ctx))
      R.push_back(Item);
    // The item's XML is not read again: freed at once, so that the part's tree and the
    // model read from it are never held whole side by side.
    N->Clear();
  }
  // The tree is spent: a later call reads the part again. So are the chunks' parts.
  FDocument.reset();
  FAltChunkParts.clear();
  ReadNotes(R);
  // A body with no paragraph of its own still has its pages when its text stands in the
  // headers and footers, or when it gives its section's page: as in Word, the body then
  // holds one empty paragraph.
  if (R.empty() && (SectionOnly || HasHeaderFooterItems())) {
    auto* P = new TkvParagraph();
    if (FMediator && FMediator->WordStyles)
      FMediator->WordStyles->Updater().ApplyStyleHierarchy(P, FMediator, nullptr, nullptr,
                                                           nullptr);
    R.push_back(P);
  }
  return R;
}

namespace {

// What an RTF text brings into the model, counted from its words (a bound from above): the
// paragraphs it ends (its \par, \cell and \nestcell words, in whatever group they stand),
// its items (those paragraphs and cells, every stretch of text between formatting words or
// groups as a run, line, page, column and section breaks, tabs, rows, the cells a row
// defines (\cellx), pictures and objects, and the entries of the font, colour and list
// tables) and its characters of text (a \u or \'hh escape one each, the text of the
// document's information too; the data of pictures, objects, tables of fonts and styles
// none). Where the text stops when it passes a bound: just after
// the AMost.Paragraphs-th paragraph, or before the item or character that passes the others.
struct TRtfCount {
  int64_t Paragraphs = 0, Items = 0, Characters = 0;
  size_t End = 0;
  bool Cut = false;
};

struct TRtfBounds {
  int64_t Paragraphs = INT64_MAX, Items = INT64_MAX, Characters = INT64_MAX;
};

TRtfCount CountRtf(const std::vector<uint8_t>& A, const TRtfBounds& AMost) {
  TRtfCount R;
  const size_t N = A.size();
  int64_t Depth = 0;
  int64_t SkipFrom = -1;     // the depth of the group whose content brings nothing, or -1
  // What that group is: data, a table whose entries are items, or the document's
  // information, whose text is kept (as its title, author...) though it makes no run.
  enum { skData, skTable, skInfo } SkipKind = skData;
  // The cells the row being defined has charged (\cellx words since \trowd make cells; a
  // row defined again, as Word writes it after its cells, makes no more).
  int64_t RowCells = 0, RowCellsCharged = 0;
  bool GroupStart = false;   // the next word is the first of its group
  bool InText = false;       // a run of text is open
  bool ParagraphsFull = false;
  // Stops before the token at I; the paragraphs' own end stands when they were full first.
  auto CutAt = [&](size_t I) {
    if (!ParagraphsFull) R.End = I;
    R.Cut = true;
  };
  auto Item = [&](size_t I) {
    if (R.Items >= AMost.Items) return CutAt(I), false;
    ++R.Items;
    return true;
  };
  auto Text = [&](size_t I) {
    if (SkipFrom >= 0 && SkipKind != skInfo) return true;
    if (SkipFrom >= 0) {
      if (R.Characters >= AMost.Characters) return CutAt(I), false;
      ++R.Characters;
      return true;
    }
    if (!InText) {
      if (!Item(I)) return false;
      InText = true;
    }
    if (R.Characters >= AMost.Characters) return CutAt(I), false;
    ++R.Characters;
    return true;
  };
  size_t I = 0;
  while (I < N) {
    const size_t Start = I;
    const uint8_t C = A[I];
    if (C == '{' || C == '}') {
      InText = false;
      if (C == '{') {
        ++Depth;
        GroupStart = true;
        // An entry of a font, colour or list table (a font, a list, a level).
        if (SkipFrom >= 0 && SkipKind == skTable && !Item(Start)) return R;
      } else {
        if (Depth == SkipFrom) SkipFrom = -1;
        if (Depth > 0) --Depth;
      }
      ++I;
      continue;
    }
    if (C == '\r' || C == '\n') {
      ++I;
      continue;
    }
    const bool First = GroupStart;
    GroupStart = false;
    if (C != '\\') {
      if (!Text(Start)) return R;
      ++I;
      continue;
    }
    if (I + 1 >= N) break;
    const uint8_t S = A[I + 1];
    if (!std::isalpha(S)) {
      I += 2;
      if (S == '*') {
        // An ignorable destination: counted as any group (the reader reads some of them,
        // as a shape's text); the word after it is still the group's first.
        GroupStart = First;
        continue;
      }
      if (S == '\'') I = std::min(N, I + 2);
      if ((S == '\r' || S == '\n') && SkipFrom < 0) {
        InText = false;
        if (ParagraphsFull) return R.Cut = true, R;
        if (!Item(Start)) return R;
        if (++R.Paragraphs == AMost.Paragraphs) R.End = I, ParagraphsFull = true;
        continue;
      }
      if (!Text(Start)) return R;
      continue;
    }
    size_t J = I + 1;
    while (J < N && std::isalpha(A[J])) ++J;
    const std::string_view Word(reinterpret_cast<const char*>(A.data()) + I + 1, J - I - 1);
    size_t K = J;
    if (K + 1 < N && A[K] == '-' && std::isdigit(A[K + 1])) ++K;
    int64_t Param = 0;
    bool HasParam = false;
    while (K < N && std::isdigit(A[K])) {
      if (Param < 1000000000) Param = Param * 10 + (A[K] - '0');
      HasParam = true;
      ++K;
    }
    if (K < N && A[K] == ' ') ++K;
    I = K;
    if (Word == "bin") {
      // Binary data: its bytes are skipped, whatever they hold.
      I = static_cast<size_t>(std::min<uint64_t>(N, uint64_t(I) + uint64_t(HasParam ? Param : 0)));
      continue;
    }
    // A picture is one item, wherever it stands (an ignorable group may hold it).
    if (First && Word == "pict" && !Item(Start)) return R;
    // A colour of the colour table.
    if (SkipFrom >= 0 && SkipKind == skTable && Word == "blue" && !Item(Start)) return R;
    if (SkipFrom >= 0 && SkipKind != skInfo) continue;
    if (Word == "u" && HasParam) {
      if (!Text(Start)) return R;
      continue;
    }
    if (Word == "emdash" || Word == "endash" || Word == "bullet" || Word == "lquote" ||
        Word == "rquote" || Word == "ldblquote" || Word == "rdblquote" || Word == "emspace" ||
        Word == "enspace" || Word == "qmspace") {
      if (!Text(Start)) return R;
      continue;
    }
    if (SkipFrom >= 0) continue;
    InText = false;
    if (Word == "trowd") {
      RowCells = 0;
      continue;
    }
    if (Word == "cellx") {
      if (++RowCells > RowCellsCharged) {
        if (!Item(Start)) return R;
        RowCellsCharged = RowCells;
      }
      continue;
    }
    if (Word == "row" || Word == "nestrow") RowCells = RowCellsCharged = 0;
    if (Word == "par" || Word == "cell" || Word == "nestcell") {
      if (ParagraphsFull) return R.Cut = true, R;
      if (!Item(Start)) return R;
      if (++R.Paragraphs == AMost.Paragraphs) R.End = J, ParagraphsFull = true;
      continue;
    }
    if (Word == "line" || Word == "page" || Word == "column" || Word == "sect" ||
        Word == "tab" || Word == "row" || Word == "nestrow" || Word == "lbr") {
      if (!Item(Start)) return R;
      continue;
    }
    // An object or shape is one item (what it holds counts as well).
    if (First && (Word == "object" || Word == "shp") && !Item(Start)) return R;
    // Data that is no text: a picture's, an object's, tables of fonts, colours, styles and
    // lists, the document's information.
    if (First && (Word == "pict" || Word == "objdata" || Word == "fonttbl" ||
                  Word == "colortbl" || Word == "stylesheet" || Word == "info" ||
                  Word == "listtable" || Word == "listoverridetable" || Word == "themedata" ||
                  Word == "datastore" || Word == "xmlnstbl" || Word == "rsidtbl")) {
      SkipFrom = Depth;
      SkipKind = Word == "info" ? skInfo
                 : Word == "fonttbl" || Word == "colortbl" || Word == "listtable" ||
                         Word == "listoverridetable"
                     ? skTable
                     : skData;
    }
  }
  if (!ParagraphsFull) R.End = N;
  return R;
}

}  // namespace

namespace {
// The paragraph bound of the embedded documents; 0 means the program's own.
std::atomic<int64_t> AltChunkParagraphBoundSet{0};
}  // namespace

int64_t TkvDOCXMainDocumentParser::SetAltChunkParagraphBoundForTesting(int64_t ABound) {
  const int64_t Was = AltChunkParagraphBound();
  AltChunkParagraphBoundSet = std::max<int64_t>(ABound, 0);
  return Was;
}

int64_t TkvDOCXMainDocumentParser::AltChunkParagraphBound() {
  const int64_t B = AltChunkParagraphBoundSet;
  return B > 0 ? B : kMaxAltChunkParagraphs;
}

namespace {
// The item and character bounds of the embedded documents; 0 means the program's own.
std::atomic<int64_t> AltChunkItemBoundSet{0};
std::atomic<int64_t> AltChunkCharacterBoundSet{0};
}  // namespace

std::pair<int64_t, int64_t> TkvDOCXMainDocumentParser::SetAltChunkItemBoundsForTesting(
    int64_t AItems, int64_t ACharacters) {
  const std::pair<int64_t, int64_t> Was = AltChunkItemBounds();
  AltChunkItemBoundSet = std::max<int64_t>(AItems, 0);
  AltChunkCharacterBoundSet = std::max<int64_t>(ACharacters, 0);
  return Was;
}

std::pair<int64_t, int64_t> TkvDOCXMainDocumentParser::AltChunkItemBounds() {
  const int64_t I = AltChunkItemBoundSet, C = AltChunkCharacterBoundSet;
  return {I > 0 ? I : kMaxAltChunkItems, C > 0 ? C : kMaxAltChunkCharacters};
}

TkvDOCXMainDocumentParser::TAltChunkPart TkvDOCXMainDocumentParser::ReadAltChunkPart(
    const std::string& Id, const std::string& Name) {
  TAltChunkPart Part;
  Part.Kind = "document";
  auto Skip = [&](const std::string& AKind, const std::string& AWhy) {
    Part.Kind = AKind;
    Part.Skipped = AWhy;
    return std::move(Part);
  };
  std::unique_ptr<TStream> S;
  try {
    S = FPackage->GetResourceStream(Id);
  } catch (const Exception& Ex) {
    return Skip("document", std::string("cannot be read (") + Ex.what() + ")");
  }
  if (!S) return Skip("document", "is missing");
  const int64_t Size = S->GetSize();
  if (Size <= 0) return Skip("document", "is empty");
  std::string Head(static_cast<size_t>(std::min<int64_t>(Size, 1024)), '\0');
  S->SetPosition(0);
  S->ReadBuffer(Head.data(), static_cast<int64_t>(Head.size()));
  size_t B = Head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (B < Head.size() && std::isspace(static_cast<unsigned char>(Head[B]))) ++B;
  Head.erase(0, B);
  enum { ckRtf, ckHtml, ckMht } ChunkKind = ckRtf;
  Part.Kind = "RTF document";
  if (Head.compare(0, 5, "{\\rtf") != 0) {
    if (IsMhtChunk(Head)) {
      ChunkKind = ckMht;
      Part.Kind = "MHT (web archive) document";
    } else if (IsHtmlChunk(Head)) {
      ChunkKind = ckHtml;
      Part.Kind = "HTML document";
    } else if (Head.find("wordprocessingml") != std::string::npos) {
      return Skip("WordprocessingML document", "cannot be imported");
    } else {
      return Skip("document", "cannot be imported");
    }
  }
  // A part larger than what is left for the embedded documents is not read at all, nor one
  // read when no paragraph, item or character is left.
  Part.Bytes = std::max<int64_t>(Size, kAltChunkLeastCost);
  const int64_t ParagraphsLeft = AltChunkParagraphBound() - FAltChunkParagraphs;
  const int64_t ItemsLeft = AltChunkItemBounds().first - FAltChunkItems;
  const int64_t CharactersLeft = AltChunkItemBounds().second - FAltChunkCharacters;
  if (Part.Bytes > kMaxAltChunkBytes - FAltChunkBytes || ParagraphsLeft <= 0 ||
      ItemsLeft <= 0 || CharactersLeft <= 0)
    return Part;
  // An RTF text bringing more than is left is read up to there: up to its last paragraph
  // within the bound, or up to the item or character that passes the others.
  auto Count = [&](TSharedBytesStream::TBytes& ARtf, int64_t AParagraphs) {
    const TRtfCount C = CountRtf(*ARtf, {AParagraphs, ItemsLeft, CharactersLeft});
    Part.Items = C.Items;
    Part.Characters = C.Characters;
    if (C.Cut) {
      Part.Cut = true;
      ARtf = std::make_shared<const std::vector<uint8_t>>(ARtf->begin(),
                                                          ARtf->begin() + ptrdiff_t(C.End));
    }
    return C;
  };
  TSharedBytesStream::TBytes Rtf;
  if (ChunkKind == ckRtf) {
    // The package's shared bytes are read as they are: no copy of the chunk is made.
    if (auto* Shared = dynamic_cast<TSharedBytesStream*>(S.get()); Shared && Shared->Bytes())
      Rtf = Shared->Bytes();
    else {
      auto Bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(Size));
      S->SetPosition(0);
      S->ReadBuffer(Bytes->data(), Size);
      Rtf = std::move(Bytes);
    }
    Part.Paragraphs = Count(Rtf, ParagraphsLeft).Paragraphs;
  } else {
    // A web document (HTML, or the HTML of an MHT archive with its pictures) is read as the
    // RTF text of its content, written within what is left for the embedded documents.
    std::string Bytes(static_cast<size_t>(Size), '\0');
    S->SetPosition(0);
    S->ReadBuffer(Bytes.data(), Size);
    S.reset();
    THtmlChunkBudget Budget;
    Budget.Paragraphs = ParagraphsLeft;
    Budget.Bytes = kMaxAltChunkBytes - FAltChunkBytes;
    const std::string Kind = Part.Kind;
    THtmlChunkRtf Web = HtmlChunkToRtf(
        Bytes, ChunkKind == ckMht,
        [&](const std::string& W) {
          ReaderNotice("The embedded " + Kind + " " + Name + " of the DOCX document: " + W);
        },
        Budget);
    // The chunk's bytes are let go before the RTF text is read: of a page with large
    // photographs only one copy of them is held at a time beside the model's.
    std::string().swap(Bytes);
    Part.Bytes = std::max<int64_t>(Part.Bytes, static_cast<int64_t>(Web.Rtf.size()));
    Part.Paragraphs = Web.Paragraphs;
    Part.Cut = Web.Cut;
    // The conversion stops at the element that reaches the bound (a row's cells, a long
    // text): what it wrote is what was left, and is read.
    if (Part.Cut) {
      Part.Bytes = std::min(Part.Bytes, Budget.Bytes);
      Part.Paragraphs = std::min(Part.Paragraphs, Budget.Paragraphs);
    }
    Rtf = std::make_shared<const std::vector<uint8_t>>(std::move(Web.Rtf));
    // Its paragraphs are bounded already (as the conversion counts them); its items and
    // characters are counted on what it wrote.
    Count(Rtf, INT64_MAX);
  }
  Part.Source = std::make_unique<TSharedBytesStream>(std::move(Rtf));
  return Part;
}

void TkvDOCXMainDocumentParser::ImportAltChunk(PXMLNode E, std::vector<TkvDocItem*>& AItems) {
  // An embedded document ("alternative format chunk") whose content Word merges into the
  // body where it stands. RTF is read by the RTF reader into this document's model; HTML
  // and MHT are turned into RTF text first. The other kinds (plain text, WordprocessingML)
  // have no reader into the model here, so the log says what was left out. Neither RTF nor
  // web documents name further chunks, so chunks never nest: a chunk naming the document
  // itself is a WordprocessingML part and is left out.
  const std::string Id = E.GetAttribute("r:id");
  const TkvPackageRelationShip* Rel = FPackage->MainDocumentPart()
                                          ? FPackage->MainDocumentPart()->Part().GetRelationship(Id)
                                          : nullptr;
  const std::string Name = Rel ? Rel->TargetURI : "with the id \"" + Id + "\"";
  // AKind names what the chunk is ("HTML document"), AWhy what keeps it out.
  auto Skip = [&](const std::string& AKind, const std::string& AWhy) {
    ReaderNotice("The embedded " + AKind + " " + Name + " of the DOCX document " + AWhy +
                 ": it is left out, the rest is read");
  };
  if (Rel && Rel->TargetMode == tmExternal)
    return Skip("document", "is an outside file, which is not read");
  // Many chunks may name one part: it is read (and a web document converted) once, and a
  // part left out is told of once.
  auto [It, New] = FAltChunkParts.try_emplace(Rel ? "part " + Rel->TargetURI : "id " + Id);
  if (New) {
    It->second = ReadAltChunkPart(Id, Name);
    if (!It->second.Skipped.empty()) Skip(It->second.Kind, It->second.Skipped);
  }
  TAltChunkPart& Part = It->second;
  if (!Part.Skipped.empty()) return;
  // What all the chunks bring into the model is bounded: their bytes (each counts at least
  // what the RTF reader's own state costs, so that a body of many thousand chunks naming
  // one tiny part is bounded too) and their paragraphs. The log tells the first left out.
  // Every chunk counts what its part brings, as each is read into the model anew.
  const int64_t Cost = std::max<int64_t>(Part.Bytes, kAltChunkLeastCost);
  const int64_t ParagraphsLeft = AltChunkParagraphBound() - FAltChunkParagraphs;
  const auto [MostItems, MostCharacters] = AltChunkItemBounds();
  const int64_t ItemsLeft = MostItems - FAltChunkItems;
  const int64_t CharactersLeft = MostCharacters - FAltChunkCharacters;
  std::string Over;
  if (Part.Paragraphs > ParagraphsLeft || ParagraphsLeft <= 0)
    Over = std::to_string(AltChunkParagraphBound()) + " paragraphs";
  else if (Part.Items > ItemsLeft || ItemsLeft <= 0)
    Over = std::to_string(MostItems) + " items (paragraphs, runs, breaks, rows, pictures)";
  else if (Part.Characters > CharactersLeft || CharactersLeft <= 0)
    Over = std::to_string(MostCharacters) + " characters of text";
  else if (!Part.Source || Cost > kMaxAltChunkBytes - FAltChunkBytes)
    Over = std::to_string(kMaxAltChunkBytes >> 20) + " MB";
  if (!Over.empty()) {
    if (!FAltChunksCut)
      Skip(Part.Kind, "and those after it would take the embedded documents past " + Over);
    FAltChunksCut = true;
    return;
  }
  FAltChunkBytes += Cost;
  FAltChunkParagraphs += Part.Paragraphs;
  FAltChunkItems += Part.Items;
  FAltChunkCharacters += Part.Characters;
  if (Part.Cut && !FAltChunksCut) {
    ReaderNotice("The embedded " + Part.Kind + " " + Name +
                 " of the DOCX document would take the embedded documents past " +
                 std::to_string(AltChunkParagraphBound()) + " paragraphs, " +
                 std::to_string(MostItems) + " items, " + std::to_string(MostCharacters) +
                 " characters or " + std::to_string(kMaxAltChunkBytes >> 20) +
                 " MB: it is read up to there, the rest of it and the embedded documents after "
                 "it are left out");
    FAltChunksCut = true;
  }
  try {
    // The tokenizer decodes the part's (or the converted) bytes in place: no copy is made.
    TStream& Source = *Part.Source;
    Source.SetPosition(0);
    TkvRTFTagHandler Handler(FMediator);
    TkvRTFTokenizer Tokens(Source);
    Handler.StartParsing(Tokens);
    // The chunk's paragraphs and tables join the body; its own page set-up does not.
    Handler.ReleaseElements();
    AItems.insert(AItems.end(), Handler.Elements().begin(), Handler.Elements().end());
    for (auto& Border : Handler.TakeBorders()) FParser->BorderPool()->push_back(std::move(Border));
  } catch (const std::exception& Ex) {
    // A part that cannot be read is told of once; the chunks naming it again bring nothing.
    Skip(Part.Kind, std::string("cannot be read (") + Ex.what() + ")");
    Part.Skipped = "cannot be read";
  }
}

bool TkvDOCXMainDocumentParser::HasHeaderFooterItems() const {
  // The layout reads the sections (and with them the headers and footers) before the body.
  for (const auto& S : FSections)
    for (const TkvHeaderFooterElement* E :
         {static_cast<const TkvHeaderFooterElement*>(S->FirstPageHeader.get()),
          static_cast<const TkvHeaderFooterElement*>(S->EvenPageHeader.get()),
          static_cast<const TkvHeaderFooterElement*>(S->DefaultPageHeader.get()),
          static_cast<const TkvHeaderFooterElement*>(S->FirstPageFooter.get()),
          static_cast<const TkvHeaderFooterElement*>(S->EvenPageFooter.get()),
          static_cast<const TkvHeaderFooterElement*>(S->DefaultPageFooter.get())})
      if (E && !E->elements.empty()) return true;
  return false;
}

void TkvDOCXMainDocumentParser::ReadNotes(std::vector<TkvDocItem*>& ABody) {
  if (FNoteMarks.Marks.empty()) return;
  // Each kind's part is read once, its notes found by Id (the first of a repeated Id); the
  // separators Word keeps there are no notes. A note is shown at its first mark only, so
  // that marks repeating one note cannot multiply its text.
  struct TNotesPart {
    std::unique_ptr<TkvDocXPackagePart> Part;
    std::unique_ptr<TXMLDocument> Doc;
    std::map<std::string, PXMLNode> ById;
    std::set<std::string> Shown;
  } Parts[2];
  for (int K = 0; K < 2; ++K) {
    TNotesPart& P = Parts[K];
    bool Wanted = false;
    for (const TkvDOCXNoteMarks::TMark& M : FNoteMarks.Marks) Wanted |= M.Endnote == (K == 1);
    if (!Wanted) continue;
    P.Part = FPackage->GetPackagePartByType(K ? docxrel::Endnotes : docxrel::Footnotes);
    if (!P.Part) continue;
    std::unique_ptr<TMemoryStream> S = TkvDOCXPackage::GetPartStream(*P.Part);
    P.Doc = ParseDocxPart(S.get());
    const std::string Name = K ? "w:endnote" : "w:footnote";
    for (PXMLNode N = P.Doc->GetDocumentElement().FirstElement(); N; N = N.NextElement()) {
      const std::string Type = N.GetAttribute("w:type");
      if (N.NodeName() == Name && (Type.empty() || Type == "normal"))
        P.ById.emplace(N.GetAttribute("w:id"), N);
    }
  }
  for (const TkvDOCXNoteMarks::TMark& M : FNoteMarks.Marks) {
    TNotesPart& P = Parts[M.Endnote ? 1 : 0];
    auto It = P.ById.find(M.Id);
    if (It == P.ById.end() || !P.Shown.insert(M.Id).second) continue;
    TkvDOCXContext Ctx = ContextOf(FParser, FMediator);
    Ctx.Part = P.Part.get();
    Ctx.Notes = &FNoteMarks;
    FNoteMarks.Current = &M.Text;
    std::vector<TkvDocItem*> Items;
    FHelper.ReadBlockItems(It->second, Ctx, Items);
    FNoteMarks.Current = nullptr;
    if (Items.empty()) continue;
    if (!M.Endnote) {
      TkvFootnote F;
      F.Reference = M.Run ? M.Run->GetFinalRunProperties() : nullptr;
      F.Items = std::move(Items);
      FFootnotes.push_back(std::move(F));
      continue;
    }
    ABody.insert(ABody.end(), Items.begin(), Items.end());
  }
  for (TNotesPart& P : Parts)
    if (P.Part) FParts.push_back(std::move(P.Part));
}

std::unique_ptr<std::vector<TkvDocItem*>> TkvDOCXMainDocumentParser::Paragraphs() {
  auto R = std::make_unique<std::vector<TkvDocItem*>>();
  const TkvDOCXContext Ctx = ContextOf(FParser, FMediator);
  for (PXMLNode P :
       TkvDOCXHelperFunctions::GetElements(DocumentElement().FindChild("w:body"), "w:p"))
    if (TkvDocItem* Item = FHelper.GetParsedDocItem(P, Ctx)) R->push_back(Item);
  return R;
}

std::unique_ptr<std::vector<TkvSection*>> TkvDOCXMainDocumentParser::Sections() {
  if (FSections.empty()) {
    std::vector<PXMLNode> Nodes;
    TkvDOCXHelperFunctions::GetDescendants(DocumentElement(), {"w:sectPr"}, Nodes);
    TkvSection* Previous = nullptr;
    for (PXMLNode N : Nodes) {
      FSections.push_back(ReadSection(N, Previous));
      Previous = FSections.back().get();
    }
    if (FSections.empty()) FSections.push_back(std::make_unique<TkvSection>());
  }
  auto R = std::make_unique<std::vector<TkvSection*>>();
  for (auto& S : FSections) R->push_back(S.get());
  return R;
}

TXMLDocument* TkvDOCXMainDocumentParser::PartDocument(const TkvDocXPackagePart& APart) {
  auto& D = FPartDocuments[APart.Part().URI];
  if (!D) {
    std::unique_ptr<TMemoryStream> S = TkvDOCXPackage::GetPartStream(APart);
    D = ParseDocxPart(S.get());
  }
  return D.get();
}

void TkvDOCXMainDocumentParser::ReadHeadersFooters(PXMLNode E, TkvSection& S, bool AFooters) {
  const std::string Ref = AFooters ? "w:footerReference" : "w:headerReference";
  const std::string Content = AFooters ? "w:ftr" : "w:hdr";
  for (PXMLNode R : TkvDOCXHelperFunctions::GetElements(E, Ref)) {
    std::unique_ptr<TkvDocXPackagePart> Part = FPackage->GetPackagePart(R.GetAttribute("r:id"));
    if (!Part) continue;
    PXMLNode Root = PartDocument(*Part)->GetDocumentElement();
    if (Root.NodeName() != Content) Root = Root.FindChild(Content);
    const std::string Type = R.GetAttribute("w:type");
    TkvHeaderFooterElement* Slot;
    if (AFooters)
      Slot = Type == "first"  ? static_cast<TkvHeaderFooterElement*>(S.FirstPageFooter.get())
             : Type == "even" ? S.EvenPageFooter.get()
                              : S.DefaultPageFooter.get();
    else
      Slot = Type == "first"  ? static_cast<TkvHeaderFooterElement*>(S.FirstPageHeader.get())
             : Type == "even" ? S.EvenPageHeader.get()
                              : S.DefaultPageHeader.get();
    TkvDOCXContext Ctx = ContextOf(FParser, FMediator);
    Ctx.Part = Part.get();
    FHelper.ReadBlockItems(Root, Ctx, Slot->elements);
    FParts.push_back(std::move(Part));
  }
}

std::unique_ptr<TkvSection> TkvDOCXMainDocumentParser::ReadSection(PXMLNode E,
                                                                   TkvSection* APrevious) {
  auto S = std::make_unique<TkvSection>();
  S->IsEvenOddHeaders = FMediator && FMediator->EvenOddHeaders;
  if (PXMLNode B = E.FindChild("w:pgBorders")) {
    auto PB = std::make_unique<TkvPageBorder>();
    const std::string D = B.GetAttribute("w:display");
    if (D == "firstPage")
      PB->PageBorderDisplay = pbdFirstPage;
    else if (D == "notFirstPage")
      PB->PageBorderDisplay = pbdNotFirstPage;
    PB->PageBorderOffsetFrom = B.GetAttribute("w:offsetFrom") == "text" ? pbofText : pbofPage;
    const std::string Z = B.GetAttribute("w:zOrder");
    PB->ZOrder = (Z == "back" || B.GetAttribute("zOrder") == "back")     ? pbzBack
                 : (Z == "front" || B.GetAttribute("zOrder") == "front") ? pbzFront
                                                                         : PB->ZOrder;
    PB->Top = FHelper.GetBorder(B.FindChild("w:top"));
    PB->Bottom = FHelper.GetBorder(B.FindChild("w:bottom"));
    PB->Left = FHelper.GetBorder(B.FindChild("w:left"));
    PB->Right = FHelper.GetBorder(B.FindChild("w:right"));
    S->PageBorder = std::move(PB);
  }
  const std::string Type = Val(E.FindChild("w:type"));
  if (Type == "continuous")
    S->SectionType = stContinuous;
  else if (Type == "evenPage")
    S->SectionType = stEvenPageSection;
  else if (Type == "oddPage")
    S->SectionType = stOddPageSection;
  else if (Type == "nextColumn")
    S->SectionType = stColumnSection;
  if (PXMLNode Sz = E.FindChild("w:pgSz")) {
    int32_t V;
    if (TwipsAttr(Sz, "w:h", V) && V > 0) S->PageHeight = std::min(V, kMaxPageExtent);
    if (TwipsAttr(Sz, "w:w", V) && V > 0) S->PageWidth = std::min(V, kMaxPageExtent);
    const std::string O = Sz.GetAttribute("w:orient");
    if (O == "landscape")
      S->Orientation = oLandscape;
    else if (O == "portrait")
      S->Orientation = oPortrait;
  }
  if (PXMLNode M = E.FindChild("w:pgMar")) {
    TwipsAttr(M, "w:bottom", S->PageMargin->Bottom);
    TwipsAttr(M, "w:left", S->PageMargin->Left);
    TwipsAttr(M, "w:right", S->PageMargin->Right);
    TwipsAttr(M, "w:top", S->PageMargin->Top);
    TwipsAttr(M, "w:header", S->PageMargin->Header);
    TwipsAttr(M, "w:footer", S->PageMargin->Footer);
    TwipsAttr(M, "w:gutter", S->PageMargin->Gutter);
  }
  if (PXMLNode T = E.FindChild("w:titlePg")) S->IsTitlePage = IsOn(Val(T));
  ReadHeadersFooters(E, *S, false);
  ReadHeadersFooters(E, *S, true);
  if (APrevious) {
    auto Inherit = [](TkvHeaderFooterElement& To, const TkvHeaderFooterElement& From,
                      int32_t Height) {
      if (!To.elements.empty()) return;
      for (TkvDocItem* I : From.elements)
        if (std::unique_ptr<TkvDocItem> C = I->Clone()) To.elements.push_back(C.release());
      To.SetHeight(Height);
    };
    if (S->IsTitlePage) {
      Inherit(*S->FirstPageHeader, *APrevious->FirstPageHeader, S->PageMargin->Header);
      Inherit(*S->FirstPageFooter, *APrevious->FirstPageFooter, S->PageMargin->Footer);
    }
    if (FMediator && FMediator->EvenOddHeaders) {
      Inherit(*S->EvenPageHeader, *APrevious->EvenPageHeader, S->PageMargin->Header);
      Inherit(*S->EvenPageFooter, *APrevious->EvenPageFooter, S->PageMargin->Footer);
    }
    Inherit(*S->DefaultPageHeader, *APrevious->DefaultPageHeader, S->PageMargin->Header);
    Inherit(*S->DefaultPageFooter, *APrevious->DefaultPageFooter, S->PageMargin->Footer);
  }
  if (PXMLNode C = E.FindChild("w:cols")) {
    IntAttr(C, "w:num", S->ColumnsCount);
    S->ColumnsCount = std::clamp(S->ColumnsCount, 0, 45);
    TwipsAttr(C, "w:space", S->SpaceBetweenColumns);
    // A gap wider than the widest page is meaningless; bounding it here keeps every later
    // sum of gaps and widths inside 32 bits.
    if (S->SpaceBetweenColumns > kMaxPageExtent) S->SpaceBetweenColumns = kMaxPageExtent;
    if (C.Node()->HasAttribute("w:sep")) S->LineBetweenColumns = IsOn(C.GetAttribute("w:sep"));
    if (C.Node()->HasAttribute("w:equalWidth")) {
      const std::string Eq = C.GetAttribute("w:equalWidth");
      S->EqualWidthColumns = !Eq.empty() && (Eq[0] == 't' || Eq[0] == '1' || Eq == "on");
    }
    std::vector<PXMLNode> Cols = TkvDOCXHelperFunctions::GetElements(C, "w:col");
    if (S->EqualWidthColumns || (Cols.empty() && S->ColumnsCount > 0)) {
      if (S->ColumnsCount > 0) {
        const int32_t Space = std::max(S->SpaceBetweenColumns, 0);
        const double W = (S->PageWidth - S->PageMargin->Left - S->PageMargin->Right -
                          double(Space) * (S->ColumnsCount - 1)) /
                         S->ColumnsCount;
        S->EqualWidthColumns = true;
        S->Columns.clear();
        for (int32_t I = 0; I < S->ColumnsCount; ++I) {
          auto Col = std::make_unique<TkvWordColumn>();
          Col->Width = std::max(RoundHalfEven(W), 0);
          Col->space = I + 1 < S->ColumnsCount ? Space : 0;
          S->Columns.push_back(std::move(Col));
        }
      }
    } else {
      S->Columns.clear();
      for (PXMLNode Col : Cols) {
        auto W = std::make_unique<TkvWordColumn>();
        TwipsAttr(Col, "w:w", W->Width);
        TwipsAttr(Col, "w:space", W->space);
        W->Width = std::clamp(W->Width, 0, kMaxPageExtent);
        W->space = std::clamp(W->space, 0, kMaxPageExtent);
        S->Columns.push_back(std::move(W));
      }
    }
  }
  return S;
}

std::unique_ptr<TkvWordDocumentInfo> TkvDOCXMainDocumentParser::GetDocumentProperties() {
  std::unique_ptr<TMemoryStream> S = FPackage->GetCorePropStream();
  if (!S) return nullptr;
  std::unique_ptr<TXMLDocument> D = ParseDocxPart(S.get());
  PXMLNode E = D->GetDocumentElement();
  if (!E) return nullptr;
  auto Info = std::make_unique<TkvWordDocumentInfo>();
  const std::pair<const char*, std::u16string TkvWordDocumentInfo::*> Fields[] = {
      {"cp:category", &TkvWordDocumentInfo::Category},
      {"dc:description", &TkvWordDocumentInfo::Comments},
      {"cp:contentStatus", &TkvWordDocumentInfo::ContentStatus},
      {"dcterms:created", &TkvWordDocumentInfo::Created},
      {"dc:creator", &TkvWordDocumentInfo::Creator},
      {"cp:lastModifiedBy", &TkvWordDocumentInfo::LastModifiedBy},
      {"cp:language", &TkvWordDocumentInfo::Language},
      {"cp:lastPrinted", &TkvWordDocumentInfo::LastPrinted},
      {"dcterms:modified", &TkvWordDocumentInfo::Modified},
      {"cp:revision", &TkvWordDocumentInfo::Revision},
      {"dc:subject", &TkvWordDocumentInfo::Subject},
      {"dc:title", &TkvWordDocumentInfo::Title},
      {"cp:keywords", &TkvWordDocumentInfo::KeyWords},
      {"cp:version", &TkvWordDocumentInfo::Version},
  };
  for (const auto& [Name, Member] : Fields)
    if (PXMLNode C = E.FindChild(Name)) (*Info).*Member = Utf8ToWide(C.NodeValue());
  Info->Author = Info->Creator;
  return Info;
}

void TkvDOCXMainDocumentParser::Initialize() {
  if (TkvThemeParser* T = FParser->GetThemeParser()) {
    for (const TkvThemeFont& F : T->GetMajorThemeFonts())
      if (!F.Script.empty()) FMediator->MajorFontGroup.emplace(F.Script, F);
    for (const TkvThemeFont& F : T->GetMinorThemeFonts())
      if (!F.Script.empty()) FMediator->MinorFontGroup.emplace(F.Script, F);
    if (auto* Docx = dynamic_cast<TkvDOCXThemeParser*>(T)) FParser->ThemeColors = Docx->Colors();
  }
  if (std::unique_ptr<TkvWordDocumentInfo> Info = GetDocumentProperties()) {
    if (FMediator->Document) {
      TkvDocumentInfo& D = FMediator->Document->DocumentInfo;
      D = *Info;
    }
    DocumentInfo = std::move(Info);
  }
  if (TkvStyleParser* SP = FParser->GetStylesParser()) {
    TkvWordStyles& W = *FMediator->WordStyles;
    W.DocDefaultParagraphProperty.reset(SP->GetDocDefaultParagraphStyle());
    W.DocDefaultRunProperty.reset(SP->GetDocDefaultRunStyle());
    for (TkvStyle* S : SP->GetEnumerator()) W.Add(std::unique_ptr<TkvStyle>(S));
  }
  if (TkvNumberParser* NP = FParser->GetNumberParser()) NP->GetEnumerator();
  // Word's default tab stop is half an inch (720 twips, 48 pixels) where the settings state
  // none: a list number followed by a tab goes to the next stop ("1.  GENERAL", never
  // "1.GENERAL").
  constexpr int32_t kWordDefaultTabStop = 48;
  FMediator->DefaultTabStop = kWordDefaultTabStop;
  if (TkvSettingsParser* SP = FParser->GetSettingsParser()) {
    if (SP->DefaultTabStop > 0)
      FMediator->DefaultTabStop = RoundHalfEven(static_cast<double>(SP->DefaultTabStop));
    FMediator->EvenOddHeaders = SP->EvenOddHeaders;
  }
}

// ---------------------------------------------------------------- the parser

TkvDOCXParser::TkvDOCXParser(TkvDOCXPackage* ADocPackage, TkvDocumentMediator* ADocumentMediator,
                             std::vector<std::unique_ptr<TkvBorder>>* ABorderPool)
    : TkvWordParser(ADocumentMediator), FPackage(ADocPackage), FBorderPool(ABorderPool) {
  FStyleParser = std::make_unique<TkvDOCXStyleParser>(this, ADocumentMediator);
  FDocumentParser = std::make_unique<TkvDOCXMainDocumentParser>(this, ADocumentMediator);
  FNumberParser = std::make_unique<TkvDOCXNumberParser>(this, ADocumentMediator);
  FThemeParser = std::make_unique<TkvDOCXThemeParser>(this, ADocumentMediator);
  FSettingsParser = std::make_unique<TkvDOCXSettingsParser>(this, ADocumentMediator);
}

}  // namespace vellumo::kvconv
