#include "html/viewer/HtmlPane.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "html/model/Tables.h"
#include "html/parser/HtmlParser.h"
#include "html/viewer/SectionWalk.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/ReaderNotes.h"

namespace vellumo::html {

void THtmlPane::SetProcessing(bool Value) {
  if (Value == FProcessing) return;
  FProcessing = Value;
  if (OnProcessing) OnProcessing(Value);
}

std::string DecodeUtf16Document(std::string Bytes) {
  if (Bytes.size() >= 2 && ((uint8_t(Bytes[0]) == 0xFF && uint8_t(Bytes[1]) == 0xFE) ||
                            (uint8_t(Bytes[0]) == 0xFE && uint8_t(Bytes[1]) == 0xFF))) {
    bool LE = uint8_t(Bytes[0]) == 0xFF;
    std::string_view Body = std::string_view(Bytes).substr(2);
    if (Body.size() % 2) Body.remove_suffix(1);  // a half character at the end is dropped
    std::u16string Text = MultiByteToWide(LE ? CP_UTF16LE : CP_UTF16BE, Body);
    return "\xEF\xBB\xBF" + WideToUtf8(Text);
  }
  return Bytes;
}

THtmlPane::THtmlPane() : FSectionList(std::make_unique<TSectionList>()) { PrepareLoad(); }

THtmlPane::~THtmlPane() = default;

void THtmlPane::SetDefBackground(TColor C) {
  if (FProcessing) return;
  FBackGround = C;
  FSectionList->BackGround = C;
  FPainted.reset();
}

void THtmlPane::InsertImage(const std::string& Src, const std::string& Bytes, bool& Reformat) {
  Reformat = false;
  if (!FSectionList->ImageCache || !FSectionList->ImageCache->InsertImage(Src, Bytes)) return;
  Reformat = true;
  // The laid-out copies hold the empty box: new ones take the picture from the cache.
  FLaidOut.reset();
  FLaidOutWidth = -1;
  FPainted.reset();
}

void THtmlPane::PrepareLoad() {
  FLaidOut.reset();
  FPainted.reset();
  FSectionList->Clear();
  if (FSectionList->ImageCache)
    FSectionList->ImageCache->OnGetImage = [this](const std::string& Source, std::string& Bytes) {
      return OnGetImage ? OnGetImage(Source, Bytes) : TStringBitmapList::irFile;
    };
  FSectionList->SelB = FSectionList->SelE = -1;
  FCaretPos = 0;
  FSectionList->SetFonts(DefFontName, DefPreFontName, DefFontSize, DefFontColor, DefHotSpotColor,
                         DefVisitedLinkColor, DefOverLinkColor, FBackGround, false,
                         !NoLinkUnderline, CharSet, MarginHeight, MarginWidth);
}

void THtmlPane::LoadDocument(std::string Bytes, const std::string& Folder, bool Html) {
  // Processing and progress end also when the load fails.
  struct TGuard {
    THtmlPane& Pane;
    explicit TGuard(THtmlPane& P) : Pane(P) {
      Pane.SetProcessing(true);
      if (Pane.OnProgress) Pane.OnProgress(psStarting, 0);
    }
    ~TGuard() {
      if (Pane.OnProgress) Pane.OnProgress(psEnding, 100);
      Pane.SetProcessing(false);
    }
  };
  FRefreshDelay = 0;
  FRefreshUrl.clear();
  {
    TGuard G(*this);
    ParseDocument(std::move(Bytes), Folder, Html);
    // The document is laid out at the width it will be shown at (the last one asked for),
    // reporting the layout's progress from 75 to 100; the queries and pictures that follow
    // at that width use this layout.
    if (FLaidOutWidth > 0 && OnProgress) {
      FReportLayout = true;
      struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
      } R{FReportLayout};
      LaidOutCopy(FLaidOutWidth);
    }
  }
  if (FRefreshDelay > 0 && OnMetaRefresh) OnMetaRefresh(FRefreshDelay, FRefreshUrl);
}

void THtmlPane::ParseDocument(std::string Bytes, const std::string& Folder, bool Html) {
  PrepareLoad();
  THtmlParser P(*FSectionList);
  P.OnMeta = [this](const std::string& Eq, const std::string& Name, const std::string& Content) {
    if (OnMeta) OnMeta(Eq, Name, Content);
    if (!OnMetaRefresh || LowerAscii(TrimAscii(Eq)) != "refresh") return;
    // "delay; url=address": the delay is what precedes the first ";" (-1 when no number).
    const size_t Semi = Content.find(';');
    const std::string D = TrimAscii(Content.substr(0, Semi));
    int Delay = -1;
    if (!D.empty() && D.size() < 9 && std::all_of(D.begin(), D.end(), [](char C) { return C >= '0' && C <= '9'; }))
      Delay = std::stoi(D);
    if (Delay < 0) return;
    const size_t U = LowerAscii(Content).find("url=");
    FRefreshUrl = U == std::string::npos ? std::string() : Content.substr(U + 4);
    FRefreshDelay = Delay == 0 ? 1 : Delay;
  };
  P.OnProgress = [this](int Percent) {
    if (OnProgress) OnProgress(psRunning, Percent);
  };
  P.MarginWidth = MarginWidth;
  P.MarginHeight = MarginHeight;
  P.BaseFolder = Folder;
  FSectionList->BaseFolder = Folder;
  P.SetFontSizeTables(DefFontSize);
  FDocumentSource.clear();
  if (Html) {
    FDocumentSource = DecodeUtf16Document(std::move(Bytes));
    if (OnParseBegin) OnParseBegin(FDocumentSource);
    P.ParseHtmlText(FDocumentSource);
  } else {
    if (OnParseBegin) OnParseBegin(Bytes);
    P.ParsePlainText(std::move(Bytes));
  }
  if (OnProgress) OnProgress(psRunning, 75);
  FTitle = P.DocTitle;
  if (OnParseEnd) OnParseEnd();
  FCodePage = P.CodePage();
  CheckVisitedLinks();
}

void THtmlPane::LoadFromFile(const std::string& FileNameIn) {
  if (FProcessing || FileNameIn.empty()) return;
  std::string FileName = FileNameIn;
  // A fragment names a place in the file to scroll to; the file is what precedes it.
  if (size_t Hash = FileName.find('#'); Hash != std::string::npos) {
    struct stat St;
    if (stat(FileName.c_str(), &St) != 0) FileName = FileName.substr(0, Hash);
  }
  struct stat St;
  if (stat(FileName.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
    throw EInOutError("Can't locate file: " + FileName);
  std::ifstream F(FileName, std::ios::binary);
  if (!F) throw EInOutError("Can't open file: " + FileName);
  std::string Bytes((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  FCurrentFile = FileName;
  size_t Slash = FileName.rfind('/');
  LoadDocument(std::move(Bytes),
               Slash == std::string::npos ? std::string("./") : FileName.substr(0, Slash + 1),
               true);
}

void THtmlPane::LoadTextFile(const std::string& FileName) {
  if (FProcessing || FileName.empty()) return;
  std::ifstream F(FileName, std::ios::binary);
  if (!F) throw EInOutError("Can't locate file: " + FileName);
  std::string Bytes((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  FCurrentFile = FileName;
  LoadDocument(std::move(Bytes), std::string(), false);
}

void THtmlPane::LoadFromString(const std::string& Bytes, const std::string& Reference) {
  if (FProcessing) return;
  FCurrentFile = Reference;
  // A reference names the file the text came from: its pictures are read from its folder.
  size_t Slash = Reference.rfind('/');
  LoadDocument(Bytes, Slash == std::string::npos ? std::string() : Reference.substr(0, Slash + 1),
               true);
}

void THtmlPane::LoadFromString(const std::u16string& Text, const std::string& Reference) {
  LoadFromString("\xEF\xBB\xBF" + WideToUtf8(Text), Reference);
}

void THtmlPane::Clear() {
  if (FProcessing) return;
  PrepareLoad();
  FTitle.clear();
  FDocumentSource.clear();
}

bool THtmlPane::HasSections() const {
  for (const auto& S : FSectionList->Items) {
    auto* B = dynamic_cast<const TBlock*>(S.get());
    if (!B || !B->MyCell->Items.empty()) return true;
  }
  return false;
}

TSize THtmlPane::FullDisplaySize(int32_t FormatWidth) {
  if (FormatWidth < 1) return TSize{0, 0};
  LaidOutCopy(FormatWidth);
  return FLaidOutSize;
}

TSectionList* THtmlPane::LaidOutCopy(int32_t FormatWidth, bool AnyWidth) {
  FormatWidth = std::max(FormatWidth, 1);
  if (FLaidOut && (AnyWidth || FormatWidth == FLaidOutWidth)) return FLaidOut.get();
  FLaidOut.reset();
  auto Copy = std::make_unique<TSectionList>(*FSectionList, true);
  if (FReportLayout && OnProgress) {
    Copy->ProgressStart = 75;
    Copy->OnLayoutProgress = [this](int Percent) { OnProgress(psRunning, Percent); };
  }
  int32_t ScrollWidth = 0, Curs = 0;
  const int32_t H = Copy->DoLogic(ScreenCanvas(), 0, FormatWidth, 300, 0, ScrollWidth, Curs);
  Copy->OnLayoutProgress = nullptr;
  FLaidOutSize = TSize{ScrollWidth, H};
  FLaidOut = std::move(Copy);
  FLaidOutWidth = FormatWidth;
  return FLaidOut.get();
}

std::string THtmlPane::LinkAt(int32_t FormatWidth, int32_t X, int32_t Y) {
  auto CopyP = LaidOutCopy(FormatWidth);
  TSectionList& Copy = *CopyP;
  std::string Url;
  ForEachSection(Copy, [&](TSection& S) {
    if (Url.empty()) Url = S.LinkAt(X, Y);
  });
  if (Url.empty())
    if (const TCellObj* C = LinkedCellAt(Copy, X, Y)) Url = C->Url;
  return Url;
}

bool THtmlPane::CheckGifTimes(int64_t NowMs, std::vector<TRect>* Changed) {
  return FSectionList && FSectionList->ImageCache && FSectionList->ImageCache->CheckTime(NowMs, Changed);
}

bool THtmlPane::AnimationShown() const {
  return FSectionList && FSectionList->ImageCache && FSectionList->ImageCache->AnimationShown();
}

bool THtmlPane::SetHoverLink(const TLinkData* Link) {
  if (Link && !Link->HoverStyled) Link = nullptr;
  if (FSectionList->HoverLink == Link) return false;
  FSectionList->HoverLink = Link;
  if (FPainted) FPainted->HoverLink = Link;
  if (FLaidOut) FLaidOut->HoverLink = Link;
  return true;
}

bool THtmlPane::LinkInfoAt(int32_t FormatWidth, int32_t X, int32_t Y, TLinkInfo& Info) {
  Info = TLinkInfo();
  TSectionList& Copy = *LaidOutCopy(FormatWidth);
  std::vector<TSection*> All;
  ForEachSection(Copy, [&](TSection& S) { All.push_back(&S); });
  for (size_t N = 0; N < All.size(); ++N) {
    TSection& S = *All[N];
    TSection::TLinkHit Hit;
    S.LinkHitAt(X, Y, Hit);
    if (Hit.Pos < 0) continue;
    Info.Url = Hit.Url;
    Info.Target = Hit.Target;
    Info.Title = Hit.Title;
    if (Hit.Url.empty()) break;
    TSection* First = &S;
    int32_t Start = Hit.Pos;
    if (Hit.Link) {
      Info.Link = Hit.Link;
      Info.Attributes = Hit.Link->Attributes;
      // A link that goes on over line breaks or blocks lies in sections that follow one
      // another: its text is theirs, a line apart, and starts in the first of them.
      const TLinkData* L = Hit.Link.get();
      size_t A = N, B = N;
      std::u16string Part;
      int32_t PartStart = 0;
      while (A > 0 && All[A - 1]->LinkTextOf(L, Part, PartStart)) --A, Part.clear();
      while (B + 1 < All.size() && All[B + 1]->LinkTextOf(L, Part, PartStart)) ++B, Part.clear();
      for (size_t K = A; K <= B; ++K) {
        Part.clear();
        All[K]->LinkTextOf(L, Part, PartStart);
        if (K == A) {
          First = All[K];
          Start = PartStart;
        } else {
          Info.Text += u'\n';
        }
        Info.Text += Part;
      }
    }
    if (!First->PosToXY(Start, Info.StartX, Info.StartY)) {
      Info.StartX = X;
      Info.StartY = Y;
    }
    break;
  }
  TRect Box{};
  if (Info.Url.empty())
    if (const TCellObj* C = LinkedCellAt(Copy, X, Y, &Box)) {
      // A cell with its own HREF links its whole box; its TITLE is the hint there. Its
      // place is the box's corner, as its tab stop has it.
      Info.Url = C->Url;
      Info.Target = C->Target;
      if (Info.Title.empty()) Info.Title = C->Title;
      Info.StartX = Box.Left;
      Info.StartY = Box.Top;
    }
  return !Info.Url.empty();
}

std::vector<THtmlPane::TLinkInfo> THtmlPane::LinkStops(int32_t FormatWidth) {
  std::vector<TLinkInfo> Out;
  uint64_t Section = 0;
  // The link of the last stop: a link that goes on over line breaks or blocks into the
  // sections that follow is one stop, its text a line per section.
  const TLinkData* Open = nullptr;
  // A table cell with its own HREF is a stop of its own before its content, framed by
  // its box.
  auto Cell = [&](THtTable& T, TCellObj& C) {
    if (C.Url.empty() || Out.size() >= 100000) return;
    const TRect Box = T.CellBox(C);
    if (Box.Right <= Box.Left || Box.Bottom <= Box.Top) return;
    TLinkInfo Info;
    Info.Url = C.Url;
    Info.Target = C.Target;
    Info.Title = C.Title;
    Info.StartX = Box.Left;
    Info.StartY = Box.Top;
    Info.Boxes.push_back(Box);
    Info.Order = (Section + 1) << 32;
    Out.push_back(std::move(Info));
    Open = nullptr;
  };
  ForEachSectionAndCell(*LaidOutCopy(FormatWidth), [&](TSection& S) {
    ++Section;
    const TLinkData* Last = nullptr;
    for (size_t K = 0; K < S.Fonts.size(); ++K) {
      const TFontObj& F = S.Fonts[K];
      if (!F.Link || F.URL.empty() || F.Link.get() == Last || Out.size() >= 100000) continue;
      Last = F.Link.get();
      if (Last == Open && !Out.empty()) {
        int32_t Start = F.Pos;
        std::u16string Part;
        S.LinkTextOf(Last, Part, Start, K);
        Out.back().Text += u'\n';
        Out.back().Text += Part;
        S.LinkBoxes(Last, Out.back().Boxes, K);
        continue;
      }
      TLinkInfo Info;
      Info.Url = F.URL;
      Info.Target = F.Link->Target;
      Info.Title = F.Title;
      Info.Attributes = F.Link->Attributes;
      Info.Link = F.Link;  // what SetHoverLink takes to show the link's hover look
      int32_t Start = F.Pos;
      S.LinkTextOf(Last, Info.Text, Start, K);
      if (!S.PosToXY(Start, Info.StartX, Info.StartY)) continue;  // not on a line
      S.LinkBoxes(Last, Info.Boxes, K);
      Info.TabIndex = Last->TabIndex;
      Info.Order = Section << 32 | uint32_t(std::max(F.Pos, 0));
      Out.push_back(std::move(Info));
      Open = Last;
    }
  }, Cell);
  return Out;
}

std::vector<THtmlPane::TImageInput> THtmlPane::ImageInputs(int32_t FormatWidth) {
  std::vector<TImageInput> Out;
  ForEachSection(*LaidOutCopy(FormatWidth), [&](TSection& S) {
    for (const TImageObj& I : S.Images) {
      TRect Box{};
      if (I.SubmitForm < 0 || !S.ImageBox(I.Pos, Box)) continue;
      Out.push_back({TImageHit{I.Source, I.ImageTitle, I.Alt, 0, 0, bool(I.Control), I.SubmitForm, I.SubmitName}, Box});
    }
  });
  return Out;
}

int32_t THtmlPane::PositionOf(int32_t FormatWidth, int32_t Y) {
  int64_t Number = -1, Top = 0, N = 0;
  ForEachSection(*LaidOutCopy(FormatWidth), [&](TSection& S) {
    if (S.YDraw <= Y) {
      Number = N;
      Top = S.YDraw;
    }
    ++N;
  });
  // Section numbers that do not fit keep the plain y.
  if (Number < 0 || Number + 1 > 0x7FFE) return Y;
  return int32_t((Number + 1) << 16 | std::min<int64_t>(Y - Top, 0xFFFF));
}

int32_t THtmlPane::YOfPosition(int32_t FormatWidth, int32_t Position) {
  if (Position <= 0xFFFF) return Position;
  const int64_t Number = (int64_t(Position) >> 16) - 1;
  int64_t N = 0;
  int32_t Y = -1;
  ForEachSection(*LaidOutCopy(FormatWidth), [&](TSection& S) {
    if (N++ == Number) Y = S.YDraw + (Position & 0xFFFF);
  });
  return Y;
}

std::vector<THtmlPane::TTabStop> THtmlPane::TabOrder(int32_t FormatWidth) {
  struct TEntry {
    int32_t TabIndex;
    uint64_t Order;
    TTabStop Stop;
  };
  std::vector<TEntry> All;
  const std::vector<TLinkInfo> Links = LinkStops(FormatWidth);
  // Large documents spare the tab stops of their links.
  if (Links.size() <= 400)
    for (size_t I = 0; I < Links.size(); ++I)
      All.push_back({Links[I].TabIndex, Links[I].Order, {TTabStop::tsLink, I}});
  // The controls in the order of GetFormData (the document's own sections, walked alike)
  // and the pictures of type image in the order of ImageInputs.
  uint64_t Section = 0;
  size_t Control = 0, Image = 0;
  ForEachSection(*LaidOutCopy(FormatWidth), [&](TSection& S) {
    ++Section;
    for (const TImageObj& I : S.Images) {
      const uint64_t Order = Section << 32 | uint32_t(std::max(I.Pos, 0));
      if (I.Control) All.push_back({I.Control->TabIndex, Order, {TTabStop::tsControl, Control++}});
      TRect Box{};
      if (I.SubmitForm >= 0 && S.ImageBox(I.Pos, Box))
        All.push_back({I.SubmitTabIndex, Order, {TTabStop::tsImage, Image++}});
    }
  });
  std::stable_sort(All.begin(), All.end(), [](const TEntry& A, const TEntry& B) {
    const bool OA = A.TabIndex > 0, OB = B.TabIndex > 0;
    if (OA != OB) return OA;
    if (OA && A.TabIndex != B.TabIndex) return A.TabIndex < B.TabIndex;
    return A.Order < B.Order;
  });
  std::vector<TTabStop> Out;
  Out.reserve(All.size());
  for (const TEntry& E : All) Out.push_back(E.Stop);
  return Out;
}

int32_t THtmlPane::AnchorY(int32_t FormatWidth, const std::string& Name) {
  auto CopyP = LaidOutCopy(FormatWidth);
  TSectionList& Copy = *CopyP;
  int32_t Y = -1;
  ForEachSection(Copy, [&](TSection& S) {
    if (Y >= 0) return;
    for (const auto& [N, Pos] : S.AnchorNames)
      if (N == Name) {
        Y = S.LineTopOf(Pos);
        return;
      }
  });
  return Y;
}

std::u16string THtmlPane::LaidOutText(int32_t FormatWidth) {
  std::u16string Out;
  LaidOutCopy(FormatWidth)->GetText(Out);
  return Out;
}

std::string THtmlPane::ExpandFileName(const std::string& NameIn) const {
  const std::string Name = TrimAscii(NameIn);
  const std::string Lower = LowerAscii(Name);
  if (size_t P = Lower.find("://"); P != std::string::npos && P > 0 && Lower.find("file://") == std::string::npos)
    return Name;
  std::string Path = UrlToFilePath(Name);
  if (Path.empty() || Path[0] == '/') return Path;
  const size_t Slash = FCurrentFile.rfind('/');
  return (Slash == std::string::npos ? std::string() : FCurrentFile.substr(0, Slash + 1)) + Path;
}

std::string THtmlPane::FullUrl(const std::string& LinkIn) const {
  const std::string Link = TrimAscii(LinkIn);
  if (Link.empty()) return {};
  if (Link[0] == '#') return FCurrentFile + Link;
  const size_t Hash = Link.find('#');
  if (Hash == std::string::npos) return ExpandFileName(Link);
  return ExpandFileName(Link.substr(0, Hash)) + Link.substr(Hash);
}

namespace {
bool SameUrl(const std::string& A, const std::string& B) {
  return A.size() == B.size() && LowerAscii(A) == LowerAscii(B);
}
}  // namespace

void THtmlPane::MarkLinks(const std::string& S, bool Visited) {
  FPainted.reset();  // the links' looks are copied into the layout
  ForEachSection(*FSectionList, [&](TSection& Sec) {
    for (TFontObj& F : Sec.Fonts)
      if (!F.URL.empty() && (S.empty() || SameUrl(FullUrl(F.URL), S))) F.SetVisited(Visited);
  });
}

void THtmlPane::SetVisitedMaxCount(int32_t Value) {
  Value = std::max(Value, 0);
  if (Value == FVisitedMaxCount) return;
  FVisitedMaxCount = Value;
  if (Value > 0) {
    if (FVisited.size() > size_t(Value)) FVisited.resize(size_t(Value));
    return;
  }
  FVisited.clear();
  MarkLinks(std::string(), false);
}

void THtmlPane::AddVisitedLink(const std::string& S) {
  if (FVisitedMaxCount == 0 || S.empty()) return;
  if (!FVisited.empty() && SameUrl(FVisited.front(), S)) return;
  auto It = std::find_if(FVisited.begin(), FVisited.end(), [&](const std::string& V) { return SameUrl(V, S); });
  if (It == FVisited.end())
    MarkLinks(S, true);
  else
    FVisited.erase(It);
  FVisited.insert(FVisited.begin(), S);
  if (FVisited.size() > size_t(FVisitedMaxCount)) FVisited.resize(size_t(FVisitedMaxCount));
}

void THtmlPane::CheckVisitedLinks() {
  if (FVisitedMaxCount == 0 || FVisited.empty()) return;
  ForEachSection(*FSectionList, [&](TSection& Sec) {
    for (TFontObj& F : Sec.Fonts) {
      if (F.URL.empty()) continue;
      const std::string Full = FullUrl(F.URL);
      for (const std::string& V : FVisited)
        if (SameUrl(V, Full)) {
          F.SetVisited(true);
          break;
        }
    }
  });
}

bool THtmlPane::LinkVisited(const std::string& Link) {
  bool Found = false;
  ForEachSection(*FSectionList, [&](TSection& Sec) {
    for (const TFontObj& F : Sec.Fonts)
      if (!Found && F.URL == Link && F.Visited) Found = true;
  });
  return Found;
}

namespace {
// Calls F on every form control of the document, in document order.
template <class TFn>
void ForEachControl(TSectionList& SL, const TFn& F) {
  ForEachSection(SL, [&](TSection& S) {
    for (TImageObj& I : S.Images)
      if (I.Control) F(*I.Control);
  });
}
}  // namespace

bool THtmlPane::SubmitForm(size_t Index) {
  if (!OnFormSubmit) return false;
  std::vector<TFormControl> All = GetFormData();
  if (Index >= All.size()) return false;
  const TFormControl& By = All[Index];
  std::vector<std::u16string> Extra;
  // The pressed submit button's line comes last, when it has a name.
  if (By.Kind == TFormControl::fcButton && By.Type == u"submit" && !By.Name.empty())
    Extra.push_back(By.Name + u"=" + By.Value);
  SendForm(By.Form, std::move(Extra));
  return true;
}

bool THtmlPane::SubmitImageForm(const TImageHit& Image) {
  if (!OnFormSubmit || Image.SubmitForm < 0) return false;
  const std::u16string Prefix = Image.SubmitName.empty() ? u"" : Image.SubmitName + u".";
  SendForm(Image.SubmitForm, {Prefix + u"x=" + Utf8ToWide(std::to_string(Image.X)),
                              Prefix + u"y=" + Utf8ToWide(std::to_string(Image.Y))});
  return true;
}

void THtmlPane::SendForm(int32_t Form, std::vector<std::u16string> Extra) {
  static const THtFormInfo NoForm;
  const THtFormInfo& F =
      Form >= 0 && size_t(Form) < FSectionList->Forms.size() ? FSectionList->Forms[size_t(Form)] : NoForm;
  // The form's enabled controls and hidden fields in document order, then the extra lines.
  std::vector<std::u16string> Lines;
  size_t Shown = 0, H = 0;
  ForEachControl(*FSectionList, [&](TFormControl& C) {
    if (C.Form != Form) return;
    for (; H < F.Hidden.size() && F.Hidden[H].ControlsBefore <= Shown; ++H)
      Lines.push_back(F.Hidden[H].Name + u"=" + F.Hidden[H].Value);
    ++Shown;
    if (!C.Disabled) C.SubmissionLines(Lines);
  });
  for (; H < F.Hidden.size(); ++H) Lines.push_back(F.Hidden[H].Name + u"=" + F.Hidden[H].Value);
  for (std::u16string& L : Extra) Lines.push_back(std::move(L));
  std::vector<std::string> Results;
  for (const std::u16string& L : Lines)
    if (!L.empty()) Results.push_back(WideToUtf8(L));
  OnFormSubmit(WideToUtf8(F.Action), WideToUtf8(F.Target), WideToUtf8(F.EncType), WideToUtf8(F.Method), Results);
}

bool THtmlPane::ResetForm(size_t Index) {
  std::vector<TFormControl*> All;
  ForEachControl(*FSectionList, [&](TFormControl& C) { All.push_back(&C); });
  if (Index >= All.size()) return false;
  const int32_t Form = All[Index]->Form;
  for (TFormControl* C : All)
    if (C->Form == Form) C->ResetToInitial();
  return true;
}

std::vector<TFormControl> THtmlPane::GetFormData() {
  std::vector<TFormControl> Out;
  ForEachControl(*FSectionList, [&](TFormControl& C) { Out.push_back(C); });
  return Out;
}

void THtmlPane::SetFormData(const std::vector<TFormControl>& Data) {
  size_t I = 0;
  ForEachControl(*FSectionList, [&](TFormControl& C) {
    if (I < Data.size() && Data[I].Kind == C.Kind) {
      C.Value = Data[I].Value;
      C.Checked = Data[I].Checked;
      C.Selected = Data[I].Selected;
      if (C.Kind == TFormControl::fcTextArea) {
        C.Items = Data[I].Items;
        C.Displayed = Data[I].Displayed;
      }
      if (C.Kind == TFormControl::fcListBox && Data[I].Picked.size() == C.Items.size()) C.Picked = Data[I].Picked;
    }
    ++I;
  });
}

bool THtmlPane::ImageAtPoint(int32_t FormatWidth, int32_t X, int32_t Y, TImageHit& Hit) {
  bool Found = false;
  ForEachSection(*LaidOutCopy(FormatWidth), [&](TSection& S) {
    if (Found) return;
    for (const TImageObj& I : S.Images) {
      TRect Box{};
      if (!S.ImageBox(I.Pos, Box) || X < Box.Left || X >= Box.Right || Y < Box.Top || Y >= Box.Bottom)
        continue;
      Hit = TImageHit{I.Source, I.ImageTitle, I.Alt, X - Box.Left, Y - Box.Top, bool(I.Control),
                      I.SubmitForm, I.SubmitName};
      Found = true;
      return;
    }
  });
  return Found;
}

std::vector<TRect> THtmlPane::FormControlBoxes(int32_t FormatWidth) {
  std::vector<TRect> Out;
  ForEachSection(*LaidOutCopy(FormatWidth), [&](TSection& S) {
    for (const TImageObj& I : S.Images) {
      if (!I.Control) continue;
      TRect Box{};
      if (I.Control->Kind == TFormControl::fcHidden || !S.ImageBox(I.Pos, Box)) Box = TRect{};
      Out.push_back(Box);
    }
  });
  return Out;
}

void THtmlPane::DrawPage(TSectionList& Copy, TCanvas& Canvas, int32_t Top, int32_t Width,
                         int32_t Height, THtTable* Head) {
  const int32_t HeadH = Head ? Head->HeadPartHeight() : 0;
  // The body of the page starts below the repeated head.
  Copy.SetYOffset(Top - HeadH);
  Canvas.FillColorRect(TRect{0, 0, Width + 1, Height}, Copy.BackGround);
  Copy.PaintBackgroundPicture(Canvas, TRect{0, 0, Width, Height}, Copy.BackGround);
  if (HeadH > 0) {
    // The head first (so that the page reads in order), then the rest of the page below it.
    Head->DrawHead(Canvas, TRect{0, 0, Width, Height}, 0, 0, 0);
  }
  // Nothing drawn spills past the page (a table's frame runs on to the table's end).
  Canvas.IntersectClipRect(0, HeadH, Width + 1, Height + 1);
  Copy.Draw(Canvas, TRect{0, HeadH, Width, Height}, Width, 0, 0, 0, 0);
  Canvas.SelectClipRgn(nullptr);
  // Nothing below the page end stays on this page.
  int32_t Cut = std::clamp(Copy.PageBottom - Copy.YOff, 0, Height + 1);
  if (Cut <= Height) {
    // What lies there is covered with the page's own background: its colour and its
    // picture, tiled in step with the rest of the page.
    Canvas.SaveDC();
    Canvas.IntersectClipRect(0, Cut, Width + 1, Height + 1);
    Canvas.FillColorRect(TRect{0, Cut, Width + 1, Height + 1}, Copy.BackGround);
    Copy.PaintBackgroundPicture(Canvas, TRect{0, 0, Width, Height}, Copy.BackGround);
    Canvas.RestoreDC(-1);
  }
  // Linked areas keep to what stays on the page.
  std::erase_if(FPageLinks, [&](TDrawnLink& L) {
    L.Box = TRect{std::max(L.Box.Left, 0), std::max(L.Box.Top, 0),
                  std::min(L.Box.Right, Width), std::min(L.Box.Bottom, std::min(Cut, Height))};
    return L.Box.Left >= L.Box.Right || L.Box.Top >= L.Box.Bottom;
  });
  // A table cut within its body on this page ends the page with its foot rows.
  if (THtTable* Foot = Copy.FootTableCut;
      Foot && Copy.PageBottom == Copy.FootCutY && Cut + Foot->FootPartHeight() <= Height)
    Foot->DrawFoot(Canvas, TRect{0, 0, Width, Height}, Cut, 0, 0);
}

std::unique_ptr<TMetafileList> THtmlPane::MakePagedMetaFiles(int32_t Width, int32_t Height) {
  auto List = std::make_unique<TMetafileList>();
  if (!MakePagedMetaFiles(Width, Height, [&](std::unique_ptr<TMetafile> MF) { List->push_back(std::move(MF)); }))
    return nullptr;
  return List;
}

bool THtmlPane::MakePagedMetaFiles(int32_t Width, int32_t Height,
                                   const std::function<void(std::unique_ptr<TMetafile>)>& Page) {
  if (FProcessing || !HasSections() || Width < 1 || Height < 1) return false;
  TSectionList Copy(*FSectionList, true);
  Copy.NoOutput = false;
  Copy.Printing = true;
  int32_t Top = 0, DocHeight = 0;
  bool LaidOut = false;
  THtTable* Head = nullptr;  // the table whose head starts the current page
  // The links drawn on the page being recorded (FPageLinks); a page drawn again reports
  // only the last drawing's.
  FPageLinks.clear();
  struct TClearLinks {
    std::vector<TDrawnLink>& Links;
    ~TClearLinks() { std::vector<TDrawnLink>().swap(Links); }
  } ClearLinks{FPageLinks};
  if (OnLinkDrawn)
    Copy.LinkDrawnEvent = [&](int32_t, const TRect& Box, const std::string& Target, const std::string& Url) {
      if (FPageLinks.size() < 100000) FPageLinks.push_back({Box, Target, Url});
    };
  // The pages' tops, the document's names (A NAME and ID) with the y of their first
  // place, and the names that links to places in the document asked for, so that each
  // name's page can be told after the last page.
  std::vector<int32_t> PageTops;
  std::map<std::string, int32_t> Names;
  std::set<std::string> Targets;
  auto Record = [&](int32_t PageTop) {
    FPageLinks.clear();
    auto MF = std::make_unique<TMetafile>();
    MF->SetWidth(Width);
    MF->SetHeight(Height);
    TMetafileCanvas Canvas(*MF);
    if (!LaidOut) {
      int32_t ScrollWidth = 0, Curs = 0;
      DocHeight = Copy.DoLogic(Canvas, 0, Width, Height, 0, ScrollWidth, Curs);
      LaidOut = true;
      if (OnLinkDrawn)
        ForEachSection(Copy, [&](TSection& S) {
          for (const auto& [N, Pos] : S.AnchorNames)
            if (!Names.count(N)) Names[N] = std::max(0, S.LineTopOf(Pos));
        });
    }
    DrawPage(Copy, Canvas, PageTop, Width, Height, Head);
    Canvas.Close();
    return MF;
  };
  for (;;) {
    auto MF = Record(Top);
    int32_t Next = Copy.PageBottom;
    if (Next <= Top) {
      // The page end did not advance (a block that keeps itself whole moved its own start
      // up): draw the page again with what fits, and past that cut at the page height, so
      // that the rest of the document is never dropped.
      Copy.BreakRulesOff = true;
      MF = Record(Top);
      Copy.BreakRulesOff = false;
      Next = Copy.PageBottom;
      if (Next <= Top) Next = Top + Height;
    }
    PageTops.push_back(Top);
    if (OnLinkDrawn)
      for (const TDrawnLink& L : FPageLinks) {
        // A link to a name the document does not have leads nowhere.
        if (!L.Url.empty() && L.Url[0] == '#') {
          if (!Names.count(L.Url.substr(1))) continue;
          Targets.insert(L.Url.substr(1));
        }
        OnLinkDrawn(Copy.LinkPage, L.Box, L.Target, L.Url);
      }
    FPageLinks.clear();
    Page(std::move(MF));
    ++Copy.LinkPage;
    // A table cut below its first body row starts the next page with its head, when the
    // head leaves most of the page for the body.
    Head = Copy.HeadTableCut;
    if (Head && (!Head->BodyContinuesPast(Next) || Head->HeadPartHeight() > Height / 2))
      Head = nullptr;
    Top = Next;
    if (Top >= DocHeight) break;
    if (PageTops.size() >= size_t(MaxPages)) {
      ReaderNotice("A document of more than " + std::to_string(MaxPages) +
                   " pages is cut there; the rest of it is left out.");
      break;
    }
  }
  if (OnLinkTargetPaged)
    for (const std::string& N : Targets) {
      // The last page starting at or above the name's line.
      const int32_t Y = Names[N];
      const auto It = std::upper_bound(PageTops.begin(), PageTops.end(), Y);
      OnLinkTargetPaged(N, std::max(0, int32_t(It - PageTops.begin()) - 1));
    }
  return true;
}

std::unique_ptr<TMetafile> THtmlPane::MakeMetaFile(int32_t YTop, int32_t FormatWidth, int32_t Width,
                                                   int32_t Height) {
  if (FProcessing || !HasSections()) return nullptr;
  if (Height > 4000) throw EExcessiveSizeError("Vertical Height exceeds 4000");
  try {
    TSectionList Copy(*FSectionList, true);
    auto MF = std::make_unique<TMetafile>();
    MF->SetWidth(Width);
    MF->SetHeight(Height);
    TMetafileCanvas Canvas(*MF);
    int32_t ScrollWidth = 0, Curs = 0;
    Copy.DoLogic(Canvas, 0, FormatWidth, Height, 0, ScrollWidth, Curs);
    Canvas.FillColorRect(TRect{0, 0, Width, Height}, Copy.BackGround);
    Copy.SetYOffset(std::max(0, YTop));
    Copy.PaintBackgroundPicture(Canvas, TRect{0, 0, Width, Height}, Copy.BackGround);
    Copy.Draw(Canvas, TRect{0, 0, Width, Height}, 6000, 0, 0, 0, 0);
    Canvas.Close();
    return MF;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<TBitmap> THtmlPane::MakeBitmap(int32_t YTop, int32_t FormatWidth, int32_t Width,
                                               int32_t Height, int32_t XLeft, const TRect* Clip) {
  if (FProcessing || !HasSections()) return nullptr;
  if (Height > 4000) throw EExcessiveSizeError("Vertical Height exceeds 4000");
  try {
    auto B = std::make_unique<TBitmap>(Width, Height, pf24bit);
    TCanvas Canvas(*B);
    // The layout is kept for the next picture while the document, the width and the height
    // stay the same (scrolling and selecting only draw again).
    if (!FPainted || FPaintedWidth != FormatWidth || FPaintedHeight != Height) {
      FPainted.reset();
      auto Copy = std::make_unique<TSectionList>(*FSectionList, true);
      int32_t ScrollWidth = 0, Curs = 0;
      Copy->DoLogic(Canvas, 0, FormatWidth, Height, 300, ScrollWidth, Curs);
      FPainted = std::move(Copy);
      FPaintedWidth = FormatWidth;
      FPaintedHeight = Height;
    }
    TSectionList& Copy = *FPainted;
    Copy.SelB = FSectionList->SelB;
    Copy.SelE = FSectionList->SelE;
    Canvas.FillColorRect(TRect{0, 0, Width, Height}, Copy.BackGround);
    TRect Part{0, 0, Width, Height};
    if (Clip) {
      Part = TRect{std::max(0, Clip->Left), std::max(0, Clip->Top), std::min(Width, Clip->Right),
                   std::min(Height, Clip->Bottom)};
      if (Part.IsEmpty()) return B;
      Canvas.IntersectClipRect(Part.Left, Part.Top, Part.Right, Part.Bottom);
    }
    YTop = std::max(0, YTop);
    XLeft = std::max(0, XLeft);
    Copy.SetYOffset(YTop);
    // Animated pictures (the background's too) note where they are shown, as document
    // places.
    struct TTracking {
      TStringBitmapList* Cache;
      ~TTracking() {
        if (Cache) Cache->TrackShown(false, false);
      }
    } Tracking{Copy.ImageCache.get()};
    if (Tracking.Cache) Tracking.Cache->TrackShown(true, !Clip, TPoint{XLeft, YTop}, Part);
    Copy.PaintBackgroundPicture(Canvas, TRect{0, 0, Width, Height}, Copy.BackGround);
    // Scrolled sideways: the document is drawn moved left by XLeft.
    if (XLeft > 0) Canvas.SetWindowOrgEx(XLeft, 0);
    Copy.Draw(Canvas, TRect{XLeft + Part.Left, Part.Top, XLeft + Part.Right, Part.Bottom}, 6000, 0, 0, 0, 0);
    return B;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace vellumo::html
