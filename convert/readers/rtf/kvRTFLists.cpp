// The handler's lists: the list table (the definitions, each of up to nine levels), the
// override table (the lists paragraphs name with \ls, each over one definition, with the
// levels it restarts or redefines), the paragraph words \ls and \ilvl, and the label a
// writer stores beside each list item (\listtext, or \pntext of the older numbering) for
// readers without lists.
//
// A paragraph whose list and level are defined gets its number from the lists when style
// resolution numbers it, so that counters, restarts and parent numbers follow the list;
// the stored label is then dropped. Any other paragraph keeps the stored label as its
// first text: a label is never lost because its list is missing or damaged.
#include <algorithm>

#include "convert/core/word/kvWordStyles.h"
#include "convert/readers/kvSymbolBullets.h"
#include "convert/readers/rtf/kvRTFTagHandlers.h"

namespace vellumo::kvconv {

namespace {

// The number format of a level's \levelnfc code.
TkvNumFmt NumberFormatOf(int32_t ACode) {
  switch (ACode) {
    case 1: return nfUpperRoman;
    case 2: return nfLowerRoman;
    case 3: return nfUpperLetter;
    case 4: return nfLowerLetter;
    case 5: return nfOrdinal;
    case 6: return nfCardinalText;
    case 7: return nfOrdinalText;
    case 22: return nfDecimalZero;
    case 23: return nfBullet;
    case 255: return nfNone;
    default: return nfDecimal;  // Arabic digits, and the formats of other scripts
  }
}

// The character words and paragraph words a list level carries for its number and its
// items (\af, the face of right-to-left text, is left out: it is not the number's face).
bool IsLevelFormattingWord(const std::u16string& W) {
  static const char16_t* const Words[] = {u"\\f",      u"\\fs",     u"\\b",   u"\\i",
                                          u"\\ul",     u"\\ulnone", u"\\strike", u"\\cf",
                                          u"\\fi",     u"\\li",     u"\\lin", u"\\ri",
                                          u"\\rin"};
  return std::any_of(std::begin(Words), std::end(Words), [&](const char16_t* X) { return W == X; });
}

// The level text in the lists' own form: \leveltext holds its length as its first character,
// then the text, in which the characters at the places \levelnumbers gives (1-based, the
// length character being place 0) are level indexes. Without places, characters below 9 are
// taken for level indexes, as writers use no other characters below 9.
std::u16string LevelPattern(const std::u16string& AText, const std::u16string& APlaces) {
  std::u16string T = AText, ANumbers = APlaces;
  if (!T.empty() && T.back() == u';') T.pop_back();
  if (!ANumbers.empty() && ANumbers.back() == u';') ANumbers.pop_back();
  if (T.empty()) return {};
  const size_t Length = std::min<size_t>(T[0], T.size() - 1);
  std::vector<bool> Placeholder(Length + 1, false);
  for (char16_t P : ANumbers)
    if (P >= 1 && P <= Length) Placeholder[P] = true;
  std::u16string R;
  for (size_t I = 1; I <= Length; ++I) {
    const char16_t C = T[I];
    const bool Number = ANumbers.empty() ? C < 9 : bool(Placeholder[I]);
    if (Number && C < 9) {
      R += u'%';
      R += char16_t(u'1' + C);
    } else if (C >= 0x20 || C == u'\t') {
      R += C;
    }
  }
  return R;
}

// Calls AEntry with a tokenizer over each group of T that starts with AWord (past the word).
template <class F>
void ForEachEntry(TkvRTFTokenizer& T, const std::u16string& AWord, F AEntry) {
  TkvRTFElement E;
  while (T.Get(E)) {
    if (E.ReturnElementType != rtfetGroup) continue;
    TkvRTFTokenizer Sub(T, E);
    TkvRTFElement W;
    if (Sub.Get(W) && W.RTFString == AWord) AEntry(Sub);
  }
}

}  // namespace

void TkvRTFTagHandler::WListId(const std::string& A) {
  Para().NumberID = RTFIntParam(A, -1);
  if (Para().NumberID != -1 && Para().NumberLevel == -1) Para().NumberLevel = 0;
}

void TkvRTFTagHandler::WListLevel(const std::string& A) {
  Para().NumberLevel = std::clamp(RTFIntParam(A, 0), 0, 8);
}

std::unique_ptr<TkvNumberLevel> TkvRTFTagHandler::ReadListLevel(TkvRTFTokenizer& T,
                                                                int32_t AIndex) {
  auto L = std::make_unique<TkvNumberLevel>();
  L->LevelValue = AIndex;
  // The level's own formatting words go to records of their own.
  std::unique_ptr<TkvRunProperties> SavedRun = std::move(FRunProperties);
  std::unique_ptr<TkvParagraphProperties> SavedPara = std::move(FParaProperties);
  FRunProperties = std::make_unique<TkvRunProperties>();
  ++FRunRevision;
  FParaProperties = std::make_unique<TkvParagraphProperties>();
  std::u16string Text, Numbers;
  bool HasText = false;
  TkvRTFElement E;
  while (T.Get(E)) {
    if (E.ReturnElementType == rtfetGroup) {
      TkvRTFTokenizer Sub(T, E);
      TkvRTFElement First;
      if (!Sub.Get(First) || First.ReturnElementType != rtfetControlString) continue;
      if (First.RTFString == u"\\leveltext") {
        Text = ReadText(Sub);
        HasText = true;
      } else if (First.RTFString == u"\\levelnumbers") {
        Numbers = ReadText(Sub);
      }
      continue;
    }
    if (E.ReturnElementType != rtfetControlString) continue;
    const std::u16string& W = E.RTFString;
    if (W == u"\\levelnfc" || W == u"\\levelnfcn")
      L->NumberFormat = NumberFormatOf(RTFIntParam(E.Arguement, 0));
    else if (W == u"\\leveljc" || W == u"\\leveljcn")
      L->HAlignment = RTFIntParam(E.Arguement, 0) == 1   ? haCenter
                      : RTFIntParam(E.Arguement, 0) == 2 ? haRight
                                                    : haLeft;
    else if (W == u"\\levelstartat")
      L->StartValue = RTFIntParam(E.Arguement, 1);
    else if (IsLevelFormattingWord(W))
      if (auto H = FTagHandlers.find(W); H != FTagHandlers.end()) {
        FWord = W;
        (this->*(H->second))(E.Arguement);
      }
  }
  L->RunProperties = std::move(FRunProperties);
  L->ParagraphProperties = std::move(FParaProperties);
  FRunProperties = std::move(SavedRun);
  ++FRunRevision;
  FParaProperties = std::move(SavedPara);
  if (HasText) L->LevelText = LevelPattern(Text, Numbers);
  // A bullet of a symbol face becomes the character it shows, which installed faces draw.
  L->LevelText = MapSymbolBullet(L->RunProperties->GetFontName(), L->LevelText);
  return L;
}

void TkvRTFTagHandler::GListTable(TkvRTFTokenizer& T) {
  if (!FMediator) return;
  ForEachEntry(T, u"\\list", [&](TkvRTFTokenizer& Sub) {
    TkvRTFElement W;
    // Definitions are numbered in the order they come; \listid, which may be any 32-bit
    // number, names them for the override table.
    const int32_t Id = int32_t(FListIds.size());
    auto N = std::make_unique<TkvNumber>(Id);
    N->NumberType = ntAbstract;
    int32_t ListId = -1;
    bool HasId = false;
    int32_t Levels = 0;
    while (Sub.Get(W)) {
      if (W.ReturnElementType == rtfetGroup) {
        TkvRTFTokenizer LevelTokens(Sub, W);
        TkvRTFElement First;
        if (!LevelTokens.Get(First) || First.RTFString != u"\\listlevel") continue;
        // Levels beyond the ninth are read past.
        if (Levels < 9) N->AddNumberingLevel(Levels, ReadListLevel(LevelTokens, Levels));
        ++Levels;
      } else if (W.RTFString == u"\\listid") {
        ListId = RTFIntParam(W.Arguement, -1);
        HasId = true;
      } else if (W.RTFString == u"\\listhybrid") {
        N->NumberDefinitionType = ndtHybridMultilevel;
      } else if (W.RTFString == u"\\listsimple") {
        N->NumberDefinitionType = W.Arguement == "0" ? ndtMultilevel : ndtSingleLevel;
      }
    }
    if (!HasId || FListIds.count(ListId)) return;  // the first definition of an id holds
    FListIds[ListId] = Id;
    FMediator->AbstractNumbers[Id] = std::move(N);
  });
}

void TkvRTFTagHandler::GListOverrideTable(TkvRTFTokenizer& T) {
  if (!FMediator) return;
  ForEachEntry(T, u"\\listoverride", [&](TkvRTFTokenizer& Sub) {
    TkvRTFElement W;
    int32_t ListId = 0, Ls = -1;
    bool HasListId = false;
    // Each \lfolevel group names, in order, a level the list restarts or redefines.
    std::vector<TkvRTFElement> LevelGroups;
    while (Sub.Get(W)) {
      if (W.ReturnElementType == rtfetGroup) {
        LevelGroups.push_back(W);
      } else if (W.RTFString == u"\\listid") {
        ListId = RTFIntParam(W.Arguement, -1);
        HasListId = true;
      } else if (W.RTFString == u"\\ls") {
        Ls = RTFIntParam(W.Arguement, -1);
      }
    }
    if (!HasListId || Ls == -1 || FMediator->ConcreteNumbers.count(Ls)) return;
    auto Def = FListIds.find(ListId);
    auto N = std::make_unique<TkvNumber>(Ls);
    N->NumberType = ntConcrete;
    // A list over a definition the table does not hold is kept without levels: its
    // paragraphs keep the labels stored beside them.
    N->DependentID = Def != FListIds.end() ? Def->second : -1;
    TkvNumber* Abstract =
        Def != FListIds.end() ? FMediator->AbstractNumbers[Def->second].get() : nullptr;
    int32_t Index = 0;
    for (const TkvRTFElement& G : LevelGroups) {
      TkvRTFTokenizer LevelTokens(Sub, G);
      TkvRTFElement X;
      if (!LevelTokens.Get(X) || X.RTFString != u"\\lfolevel") continue;
      if (Index >= 9) break;
      bool Restart = false;
      int32_t Start = 1;
      std::unique_ptr<TkvNumberLevel> Level;
      while (LevelTokens.Get(X)) {
        if (X.ReturnElementType == rtfetGroup) {
          TkvRTFTokenizer Def2(LevelTokens, X);
          TkvRTFElement First;
          if (Def2.Get(First) && First.RTFString == u"\\listlevel")
            Level = ReadListLevel(Def2, Index);
        } else if (X.RTFString == u"\\listoverridestartat") {
          Restart = true;
        } else if (X.RTFString == u"\\levelstartat") {
          Start = RTFIntParam(X.Arguement, 1);
        }
      }
      if (!Level && Restart && Abstract)
        if (TkvNumberLevel* Base = Abstract->GetNumberingLevel(Index)) Level = Base->Clone();
      if (Level) {
        if (Restart) Level->StartValue = Start;
        N->AddNumberingLevel(Index, std::move(Level));
      }
      ++Index;
    }
    FMediator->ConcreteNumbers[Ls] = std::move(N);
  });
}

void TkvRTFTagHandler::GBulletLabel(TkvRTFTokenizer& T) {
  // The label is read into a paragraph of its own, with the paragraph formatting around it
  // kept: writers put the label before or after the paragraph's \pard, and Word writes
  // \pard inside the label's group.
  std::unique_ptr<TkvParagraph> SavedParagraph = std::move(FParagraph);
  std::unique_ptr<TkvParagraphProperties> SavedProps =
      FParaProperties ? FParaProperties->Clone() : nullptr;
  const bool SavedInTable = FInTable;
  const int32_t SavedNested = FNestedLevel;
  const bool SavedLabel = FBulletLabel;
  FBulletLabel = true;
  NewParagraph();
  Dispatch(T);
  FBulletLabel = SavedLabel;
  FLabel = std::move(FParagraph);
  FParagraph = std::move(SavedParagraph);
  FParaProperties = std::move(SavedProps);
  FInTable = SavedInTable;
  FNestedLevel = SavedNested;
}

bool TkvRTFTagHandler::ListGivesNumber(const TkvParagraphProperties& APP) const {
  if (!FMediator || !FMediator->WordStyles || APP.NumberID == -1 || APP.NumberLevel == -1)
    return false;
  auto C = FMediator->ConcreteNumbers.find(APP.NumberID);
  if (C == FMediator->ConcreteNumbers.end()) return false;
  return FMediator->WordStyles->Updater().GetNumberLevel(C->second.get(), APP.NumberLevel,
                                                         FMediator) != nullptr;
}

void TkvRTFTagHandler::PlaceLabel(TkvParagraph& AParagraph, TkvParagraphProperties& APP) {
  std::unique_ptr<TkvParagraph> Label = std::move(FLabel);
  if (ListGivesNumber(APP)) {
    // The number is made from the list, in the face and size of the paragraph's mark (the
    // formatting in force at its end).
    APP.RunProperties = Run().Clone();
    return;
  }
  if (!Label || Label->GetCount() == 0) return;
  std::vector<TkvDocItem*> Items = AParagraph.Items();
  AParagraph.Clear();
  TkvCompositeDocItem& To = AParagraph;
  for (TkvDocItem* I : Label->Items()) To.Add(I);
  Label->Clear();
  for (TkvDocItem* I : Items) To.Add(I);
}

}  // namespace vellumo::kvconv
