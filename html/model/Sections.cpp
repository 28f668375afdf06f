// Sections, cells, blocks, rules, page breaks and the document root.
#include "html/model/Sections.h"

#include <algorithm>
#include <climits>

#include "platform/rtl/SafeMath.h"

namespace vellumo::html {

// Lays out and paints a tree of document sections, in which a cell stacks sections and a block
// wraps a cell in margins, borders and padding. Layout runs first, from the root's DoLogic down
// through DoLogicX and DrawLogic, and leaves document positions such as YDraw and DrawBot in the
// sections. Painting then runs from Draw down through Draw1 and reads those positions, so it
// depends on a finished layout. Floats and line edges are shared through an IndentManager, while
// scroll offset and page state sit in the root TSectionList. When printing, sections move the page
// end up by lowering PageBottom.
TCanvas& ScreenCanvas() {
  // The bitmap is declared first because the canvas is built on it; statics are destroyed in
  // reverse order, so it also outlives the canvas. Callers share one canvas and therefore see each
  // other's state changes.
  static TBitmap Bitmap(1, 1, pf32bit);
  static TCanvas Canvas(Bitmap);
  return Canvas;
}

// ---- TSectionBase ----

int32_t TSectionBase::DrawLogic(TCanvas&, int32_t, int32_t Y, int32_t, int32_t, int32_t, int32_t,
                                int32_t, IndentManager&, int32_t& MaxWidth, int32_t& Curs) {
  // The default suits a section of fixed SectionHeight with no text: Curs stays where it was, no
  // width is asked for, and the drawn extent equals the content extent.
  StartCurs = Curs;
  DrawHeight = SectionHeight;
  MaxWidth = 0;
  ContentTop = DrawTop = YDraw = Y;
  ContentBot = Y + SectionHeight;
  DrawBot = Y + DrawHeight;
  return SectionHeight;
}

// Paints nothing and returns the section's bottom in document coordinates, that is, without
// subtracting YOff.
int32_t TSectionBase::Draw1(TCanvas&, const TRect&, IndentManager&, int32_t, int32_t, int32_t) {
  return YDraw + SectionHeight;
}

void TSectionBase::MinMaxWidth(TCanvas&, int32_t& Min, int32_t& Max) { Min = Max = 0; }

// ---- TCellBasic ----

TCellBasic::TCellBasic(const TCellBasic& T, TSectionList* AMasterList) : MasterList(AMasterList) {
  OwnersTag = T.OwnersTag;
  Items.reserve(T.Items.size());
  // CreateCopy is virtual, so each item keeps its real type, and it binds the copy to the new
  // master list. Document order is kept, which the layout and the visibility search depend on.
  for (const auto& S : T.Items) Items.push_back(S->CreateCopy(AMasterList));
}

// Takes ownership of the item. A text section still being built is finished here first, because
// only after ProcessText is its length known; an empty one is then destroyed unless it is
// preformatted, carries an anchor or clears floats, since those matter even without text.
void TCellBasic::Add(std::unique_ptr<TSectionBase> Item, int32_t TagIndex) {
  if (!Item) return;
  if (auto* S = dynamic_cast<TSection*>(Item.get()); S && S->Building) {
    S->ProcessText(TagIndex);
    if (!S->IsPre && S->Len == 0 && !S->AnchorName && S->ClearAttr == clrNone) return;
  }
  Item->ParentSectionList = MasterList;
  Items.push_back(std::move(Item));
}

// Looks backwards for the last block that is not absolutely placed, passing over sections that are
// not blocks. That one block decides: an automatic bottom margin is zeroed and true returned,
// while an explicit margin stays and ends the search with false.
bool TCellBasic::CheckLastBottomMargin() {
  for (auto It = Items.rbegin(); It != Items.rend(); ++It) {
    auto* B = dynamic_cast<TBlock*>(It->get());
    if (!B || B->IsAbsolute()) continue;
    if (B->BottomAuto) {
      B->M(MarginBottom) = 0;
      return true;
    }
    return false;
  }
  return false;
}

int32_t TCellBasic::DoLogicX(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                             int32_t Width, int32_t AHeight, int32_t BlHt, int32_t& ScrollWidth,
                             int32_t& Curs) {
  // Stacks the items from Y downwards, feeding each the running total as its offset. Items also
  // advance Curs, so they must be visited in document order for text positions to be right. IMgr
  // must be set by the owner before this call.
  YValue = Y;
  StartCurs = Curs;
  ScrollWidth = 0;
  int32_t Total = 0;
  tcDrawTop = Y;
  tcDrawBot = Y;
  for (auto& S : Items) {
    int32_t MaxWidth = 0;
    int32_t H =
        S->DrawLogic(Canvas, X, Y + Total, XRef, YRef, Width, AHeight, BlHt, *IMgr, MaxWidth, Curs);
    // The sum is formed in 64 bits and capped at 536870911, a quarter of the 32-bit range, so that
    // very tall items cannot overflow the total and later additions to it have headroom.
    Total = int32_t(std::min<int64_t>(int64_t(Total) + H, INT32_MAX / 4));
    ScrollWidth = std::max(ScrollWidth, MaxWidth);
    // An item can paint below the space it takes: a float returns height 0 but has a real DrawBot.
    // The painted bottom is therefore tracked apart from the stacked height in Total.
    tcDrawBot = std::max(tcDrawBot, S->DrawBot);
  }
  tcContentBot = Y + Total;
  Len = Curs - StartCurs;
  ComputeMaxBot();
  return Total;
}

int32_t TCellBasic::DoLogic(TCanvas& Canvas, int32_t Y, int32_t Width, int32_t AHeight,
                            int32_t BlHt, int32_t& ScrollWidth, int32_t& Curs) {
  return DoLogicX(Canvas, 0, Y, 0, 0, Width, AHeight, BlHt, ScrollWidth, Curs);
}

// Turns the painted bottoms into a running maximum, which never decreases and so can be searched
// by bisection. Bottoms of 100, 300 and 200 become 100, 300 and 300; a window starting at 250 then
// begins at index 1, keeping the tall second item.
void TCellBasic::ComputeMaxBot() {
  FMaxBot.resize(Items.size());
  int32_t M = INT32_MIN;
  for (size_t I = 0; I < Items.size(); ++I) {
    // An absolutely placed section may lie anywhere: it keeps every later section visible.
    M = Items[I]->IsAbsolute() ? INT32_MAX : std::max(M, Items[I]->DrawBot);
    FMaxBot[I] = M;
  }
}

size_t TCellBasic::FirstVisible(int32_t Top) const {
  // The table describes the items as of the last layout. If the sizes differ it cannot be used,
  // and drawing starts from the first item instead.
  if (FMaxBot.size() != Items.size()) return 0;
  return size_t(std::lower_bound(FMaxBot.begin(), FMaxBot.end(), Top) - FMaxBot.begin());
}

void TCellBasic::MinMaxWidth(TCanvas& Canvas, int32_t& Min, int32_t& Max) {
  // Items are stacked vertically, so the cell needs the widest of them and not their sum. An empty
  // cell reports 0 for both.
  Min = Max = 0;
  for (auto& S : Items) {
    int32_t A = 0, B = 0;
    S->MinMaxWidth(Canvas, A, B);
    Min = std::max(Min, A);
    Max = std::max(Max, B);
  }
}

int32_t TCellBasic::Draw(TCanvas& Canvas, const TRect& ARect, int32_t, int32_t X, int32_t Y,
                         int32_t XRef, int32_t YRef) {
  int32_t R = Y;
  int32_t YO = MasterList ? MasterList->YOff : 0;
  // Sections wholly above the window change nothing: start at the first that reaches it.
  for (size_t I = FirstVisible(YO + ARect.Top - 50); I < Items.size(); ++I) {
    TSectionBase& S = *Items[I];
    // Sections follow each other downwards, so one that starts more than 1000 below the window
    // ends the loop. An absolutely placed one does not, as its position says nothing about the
    // sections after it.
    if (!S.IsAbsolute() && S.YDraw > YO + ARect.Bottom + 1000) break;
    R = S.Draw1(Canvas, ARect, *IMgr, X, XRef, YRef);
  }
  // The result is what the last drawn section returned, or the Y passed in if none was drawn.
  return R;
}

void TCellBasic::GetText(std::u16string& Out) const {
  for (const auto& S : Items) S->GetText(Out);
}

// ---- TBlock ----

TBlock::TBlock(TSectionList* Master, const TProperties& Prop, TCellBasic* AnOwnerCell,
               const TAttributeList* Attributes)
    : TSectionBase(Master), OwnerCell(AnOwnerCell) {
  MyCell = std::make_unique<TCellBasic>(Master);
  MyCell->OwnersTag = Prop.PropTag;
  MyCell->Owner = this;
  // MargArrayO keeps the margins as specified, and MargArray holds the numbers worked out from
  // them. Each layout converts again from MargArrayO, so it must not be overwritten with results.
  Prop.GetVMarginArray(MargArrayO);
  ClearAttr = Prop.GetClear();
  AlignmentType F;
  FloatLR = Prop.GetFloat(F) && (F == ALeft || F == ARight) ? F : ANone;
  BorderStyle = Prop.GetBorderStyle();
  FGColor = Prop.GetColor();
  EmSize = Prop.EmSize;
  ExSize = Prop.ExSize;
  DisplayNone = Prop.GetDisplayNone();
  Positioning = Prop.GetPosition();
  // Absolute placement takes the block out of the flow, so a float setting is dropped; later code
  // can then treat the two as exclusive.
  if (Positioning == posAbsolute) FloatLR = ANone;
  Visibility = Prop.GetVisibility();
  BreakBefore = Prop.GetPageBreakBefore();
  BreakAfter = Prop.GetPageBreakAfter();
  KeepIntact = Prop.GetPageBreakInside();
  if (Positioning != posStatic) {
    int32_t Z = 0;
    if (const int32_t* I = std::get_if<int32_t>(&Prop.Props[ZIndex]))
      Z = *I;
    else if (const std::string* S = AsString(Prop.Props[ZIndex]))
      Z = std::atoi(S->c_str());
    // The clamp keeps the product at 100000000 or less in size, well inside 32 bits. Multiplying
    // by 10 leaves room between levels: a value of 1 becomes 10, so the internal level 1 used
    // below sorts after ordinary content but before it.
    ZIndex = std::clamp(Z, -10000000, 10000000) * 10;
    if (Positioning == posAbsolute) {
      // An absolute block with level 0 would be sorted among the ordinary sections and could be
      // painted over by later ones; level 1 puts it after them.
      if (ZIndex == 0) ZIndex = 1;
      // An absolute block lays its content out against its own edges, so floats outside it do not
      // narrow its lines.
      OwnIMgr = std::make_unique<IndentManager>();
    }
  }
  // Floats also get level 1, so DrawSort places them after their ordinary siblings.
  if (FloatLR != ANone && ZIndex == 0) ZIndex = 1;
  TagClass = Prop.PropTag + "." + Prop.PropClass;
  (void)Attributes;
  // Must come after FloatLR, Positioning, EmSize and ExSize are set, since all four are used
  // there. It also fills in the collapsed vertical margins that the layout later preserves.
  CollapseMargins();
  HideOverflow = Prop.HideOverflow();
  BGImageURL = UrlOfValue(Prop.Props[BackgroundImage]);
  if (LowerAscii(BGImageURL) == "none") BGImageURL.clear();
  if (const std::string* R = AsString(Prop.Props[BackgroundRepeat])) {
    std::string V = LowerAscii(*R);
    BGRepeatX = V == "repeat" || V == "repeat-x";
    BGRepeatY = V == "repeat" || V == "repeat-y";
  }
  Prop.GetBackgroundPos(EmSize, ExSize, PRec);
  PRec.X.RepeatD = BGRepeatX;
  PRec.Y.RepeatD = BGRepeatY;
  std::string A = Prop.GetTextAlign();
  Justify = A == "right" ? jRight : A == "center" ? jCentered : jLeft;
}

TBlock::TBlock(const TBlock& T, TSectionList* AMasterList)
    : TSectionBase(T),
      MargArray(T.MargArray),
      MargArrayO(T.MargArrayO),
      EmSize(T.EmSize),
      ExSize(T.ExSize),
      FGColor(T.FGColor),
      BorderStyle(T.BorderStyle),
      FloatLR(T.FloatLR),
      ClearAttr(T.ClearAttr),
      Positioning(T.Positioning),
      Visibility(T.Visibility),
      BottomAuto(T.BottomAuto),
      TopAuto(T.TopAuto),
      BreakBefore(T.BreakBefore),
      BreakAfter(T.BreakAfter),
      KeepIntact(T.KeepIntact),
      DisplayNone(T.DisplayNone),
      HideOverflow(T.HideOverflow),
      Justify(T.Justify),
      TagClass(T.TagClass),
      BGImageURL(T.BGImageURL),
      BGRepeatX(T.BGRepeatX),
      BGRepeatY(T.BGRepeatY),
      PRec(T.PRec) {
  // The base part was copied with the old list and parent block, so both links are replaced.
  // DrawList is left empty, because its pointers would lead to the original's children; the first
  // DrawLogic of the copy builds a new one.
  ParentSectionList = AMasterList;
  MyBlock = nullptr;
  MyCell = std::make_unique<TCellBasic>(*T.MyCell, AMasterList);
  MyCell->Owner = this;
  if (Positioning == posAbsolute) OwnIMgr = std::make_unique<IndentManager>();
}

std::unique_ptr<TSectionBase> TBlock::CreateCopy(TSectionList* AMasterList) const {
  return std::make_unique<TBlock>(*this, AMasterList);
}

// Merges this block's top margin with the bottom margin before it. During construction the block
// is not yet among OwnerCell's items, so the last item there that is not absolute is its preceding
// sibling. Absolute blocks and floats keep their margins uncollapsed.
void TBlock::CollapseMargins() {
  ConvertVertMargins(MargArrayO, 400, EmSize, ExSize, TopAuto, BottomAuto, MargArray);
  int32_t& MT = M(MarginTop);
  if (Positioning == posAbsolute) {
    if (TopAuto) MT = 0;
    return;
  }
  if (FloatLR != ANone || !OwnerCell) return;
  TSectionBase* Prev = nullptr;
  for (auto It = OwnerCell->Items.rbegin(); It != OwnerCell->Items.rend(); ++It)
    if (!(*It)->IsAbsolute()) {
      Prev = It->get();
      break;
    }
  // A first child has no sibling to merge with. An automatic top margin vanishes; in a body or
  // default cell, the margin the owner already supplies is deducted. With 20 here and 8 on the
  // owner, 12 remains, so the total gap is 20.
  if (!Prev) {
    if (TopAuto)
      MT = 0;
    else if ((OwnerCell->OwnersTag == "default" || OwnerCell->OwnersTag == "body") &&
             OwnerCell->Owner)
      MT = std::max(0, MT - OwnerCell->Owner->M(MarginTop));
    return;
  }
  if (auto* B = dynamic_cast<TBlock*>(Prev)) {
    int32_t Bm = B->M(MarginBottom);
    // The earlier block gives up its bottom margin because the merged value is stored here;
    // leaving both would count the gap twice. Two positive margins give the larger (20 and 12 make
    // 20), two negative ones the lower (-5 and -8 make -8), and mixed signs add up (20 and -5 make
    // 15).
    B->M(MarginBottom) = 0;
    if (MT >= 0 && Bm >= 0)
      MT = std::max(MT, Bm);
    else if (MT < 0 && Bm < 0)
      MT = std::min(MT, Bm);
    else
      MT = MT + Bm;
  }
}

void TBlock::MinMaxWidth(TCanvas& Canvas, int32_t& Min, int32_t& Max) {
  if (DisplayNone || Positioning == posAbsolute) {
    Min = Max = 0;
    return;
  }
  int AutoCount;
  // ConvertBoxArray works from the original margins and would undo the collapsing, so the
  // collapsed top and bottom are saved here and put back after it.
  TMarginArray Saved = MargArray;
  ConvertBoxArray(MargArrayO, 0, 400, EmSize, ExSize, AutoCount, MargArray);
  MargArray[MA(MarginTop)] = Saved[MA(MarginTop)];
  MargArray[MA(MarginBottom)] = Saved[MA(MarginBottom)];
  // Clipped content cannot widen the block, so a hidden-overflow block with a set width above 20
  // reports that width without measuring its children.
  bool Hide = HideOverflow && M(Width) != AutoMargin && M(Width) > 20;
  int32_t CMin, CMax;
  if (Hide)
    CMin = CMax = M(Width);
  else
    MyCell->MinMaxWidth(Canvas, CMin, CMax);
  // Automatic values become 0 before they are summed. From here on a width of 0 means that none
  // was set, which the last line of this method tests.
  for (PropIndices P : {MarginLeft, MarginRight, Width})
    if (M(P) == AutoMargin) M(P) = 0;
  int32_t L = M(MarginLeft) + M(BorderLeftWidth) + M(PaddingLeft);
  int32_t R = M(MarginRight) + M(BorderRightWidth) + M(PaddingRight);
  // A set width also fixes the maximum. Width 200, content minimum 120 and 20 of padding give 220
  // for both; with no width and content of 50 to 300 the result is 70 to 320.
  Min = std::max(CMin, M(Width)) + L + R;
  Max = M(Width) > 0 ? Min : std::max(CMax, M(Width)) + L + R;
}

// Resolves the horizontal values still automatic, where AutoCount says how many of left margin,
// right margin and width are. It writes the results back into MargArray, because DrawLogic reads
// the margins from there straight afterwards. LeftP must already be set for an absolute block.
int32_t TBlock::FindWidth(TCanvas& Canvas, int32_t AWidth, int32_t, int AutoCount) {
  int32_t BP = M(PaddingLeft) + M(PaddingRight) + M(BorderLeftWidth) + M(BorderRightWidth);
  int32_t Min, Max;
  MyCell->MinMaxWidth(Canvas, Min, Max);
  bool Hide = HideOverflow && M(Width) != AutoMargin && M(Width) > 20;
  int32_t& ML = M(MarginLeft);
  int32_t& MR = M(MarginRight);
  int32_t& W = M(Width);
  // Works out an automatic width; margins must be plain numbers by the time it is called. A float
  // shrinks to its content, so a maximum of 150 in a room of 400 gives 150, while other blocks
  // fill the room but stay at least as wide as the content minimum.
  auto AutoWidth = [&] {
    if (Positioning == posAbsolute)
      W = std::max(Min, AWidth - BP - ML - MR - LeftP);
    else if (FloatLR != ANone)
      W = std::min(Max, AWidth - BP - ML - MR);
    else
      W = std::max(Min, AWidth - BP - ML - MR);
  };
  switch (AutoCount) {
    case 0:
      // Unless the overflow is clipped, a set width too small for the content grows to the
      // content's minimum.
      if (!Hide) W = std::max(W, Min);
      if (Positioning == posStatic && FloatLR == ANone &&
          (Justify == jCentered || Justify == jRight) && ML == 0 && MR == 0) {
        // Nothing is automatic, so alignment decides where the spare room goes. A block 300 wide
        // in 500 gets margins of 100 on both sides when centred, or 200 on the left when
        // right-aligned.
        int32_t S = std::max(0, AWidth - W - BP);
        if (Justify == jCentered)
          ML = MR = S / 2;
        else
          ML = S;
      }
      break;
    case 1:
      if (W == AutoMargin) {
        AutoWidth();
      } else {
        if (!Hide) W = std::max(W, Min);
        // The one automatic margin absorbs the spare room. With 500 available, 20 of padding and
        // borders, a right margin of 30 and width 200, the left margin becomes 250. A float does
        // not stretch its right margin, so that becomes 0.
        if (MR != AutoMargin)
          ML = std::max(0, AWidth - BP - MR - W);
        else if (FloatLR == ANone)
          MR = std::max(0, AWidth - BP - ML - W);
        else
          MR = 0;
      }
      break;
    case 2:
      if (W == AutoMargin) {
        if (ML == AutoMargin) ML = 0;
        if (MR == AutoMargin) MR = 0;
        AutoWidth();
      } else {
        if (!Hide) W = std::max(W, Min);
        // Two automatic margins centre the block: 800 available less width 600 and 20 of padding
        // and borders leaves 180, so 90 on each side. If the block is wider than the room, both
        // are 0.
        ML = MR = std::max(0, AWidth - W - BP) / 2;
      }
      break;
    default:
      ML = MR = 0;
      AutoWidth();
  }
  // No automatic marker may survive this method, since the callers add the margins up as ordinary
  // numbers.
  if (ML == AutoMargin) ML = 0;
  if (MR == AutoMargin) MR = 0;
  return std::max(W, 0);
}

namespace {
// Returns how far a block at Y must move down to pass the floats on the chosen side, and 0 if it
// is already below them. With a left clear position of 151 and Y at 100 the result is 50; clearing
// both sides takes the larger distance.
int32_t ClearanceFor(ClearAttrType C, const IndentManager& IMgr, int32_t Y) {
  if (C == clrNone) return 0;
  int32_t CL, CR;
  IMgr.GetClearY(CL, CR);
  if (C == clLeft) return std::max(0, CL - Y - 1);
  if (C == clRight) return std::max(0, CR - Y - 1);
  return std::max(CL - Y - 1, std::max(0, CR - Y - 1));
}
}  // namespace

int32_t TBlock::DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                          int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                          int32_t& MaxWidth, int32_t& Curs) {
  if (DisplayNone) {
    SectionHeight = DrawHeight = ContentBot = DrawBot = 0;
    YDraw = Y;
    MaxWidth = 0;
    return 0;
  }
  YDraw = Y;
  ClearAddon = ClearanceFor(ClearAttr, IMgr, Y);
  StartCurs = Curs;
  MaxWidth = AWidth;
  int AutoCount;
  // The collapsed vertical margins must survive the conversion, as in MinMaxWidth.
  int32_t SavedTop = M(MarginTop), SavedBottom = M(MarginBottom);
  ConvertBoxArray(MargArrayO, AWidth, AHeight, EmSize, ExSize, AutoCount, MargArray);
  M(MarginTop) = SavedTop;
  M(MarginBottom) = SavedBottom;
  TopP = M(TopPos);
  LeftP = M(LeftPos);
  if (Positioning == posRelative) {
    if (TopP == AutoMargin) TopP = 0;
    if (LeftP == AutoMargin) LeftP = 0;
  } else if (Positioning == posAbsolute) {
    if (TopP == AutoMargin) TopP = 0;
    // A right offset can place the block only when its width and margins are known, hence the test
    // on AutoCount. In a room of 600 with right offset 10 and width 200 and no other extras, the
    // left offset becomes 390.
    if (LeftP == AutoMargin) {
      if (M(RightPos) == AutoMargin || AutoCount > 0)
        LeftP = 0;
      else
        LeftP = AWidth - M(RightPos) - M(Width) - M(MarginRight) - M(MarginLeft) - M(PaddingLeft) -
                M(PaddingRight) - M(BorderLeftWidth) - M(BorderRightWidth);
    }
    // Here X is relative to the reference box, matching the block's own manager, whose edges start
    // at 0. Draw1 adds XRef when it paints.
    X = LeftP;
    Y = YRef + TopP;
    YDraw = Y;
  } else {
    TopP = LeftP = 0;
  }
  NewWidth = FindWidth(Canvas, AWidth, AHeight, AutoCount);
  IndentManager* Mgr = &IMgr;
  if (Positioning == posAbsolute) {
    // The outer manager is remembered for DrawTheList, which takes the left edge from it at paint
    // time. The block's own manager is emptied on every layout so that floats from an earlier pass
    // do not remain.
    RefIMgr = &IMgr;
    Mgr = OwnIMgr.get();
    Mgr->Clear();
    Mgr->Reset(0, NewWidth);
    Mgr->Width = NewWidth;
  }
  // While the content is laid out the manager carries this block as its current id. The former id
  // is put back at the end, so the siblings continue under the parent's.
  const void* SaveID = Mgr->CurrentID;
  Mgr->CurrentID = this;
  int32_t LR = M(MarginLeft) + M(PaddingLeft) + M(BorderLeftWidth) + M(MarginRight) +
               M(PaddingRight) + M(BorderRightWidth);
  // A negative top margin pulls the painted area above the block's start; a positive one is not
  // counted as painted.
  DrawTop = Y + ClearAddon + (M(MarginTop) <= 0 ? M(MarginTop) : 0);
  int32_t YC = Y + ClearAddon;
  // A float goes beside the floats already present at its height. If the left edge there is 120
  // and the float has a margin of 10, its content starts at 130. A right float in a free right
  // edge of 400, with width 100 and margin 10, starts at 290 when X is 0.
  if (FloatLR == ALeft)
    Indent =
        std::max(X, IMgr.LeftIndent(YC)) + M(MarginLeft) + M(PaddingLeft) + M(BorderLeftWidth) - X;
  else if (FloatLR == ARight)
    Indent = std::min(X + AWidth, IMgr.RightSide(YC)) - M(MarginRight) - M(PaddingRight) -
             M(BorderRightWidth) - NewWidth - X;
  else
    Indent = M(MarginLeft) + M(PaddingLeft) + M(BorderLeftWidth);
  ContentTop = YC + M(MarginTop) + M(PaddingTop) + M(BorderTopWidth);
  // The content's edges are pushed for the duration of the layout below, and the returned indices
  // are needed to remove them again.
  int32_t LIndex = Mgr->SetLeftIndent(X + Indent, ContentTop);
  int32_t RIndex = Mgr->SetRightIndent(X + Indent + NewWidth, ContentTop);
  ContentLeft = X + Indent;
  // The cell keeps this manager after layout, and DrawTheList paints with it, so it must remain
  // alive between the two.
  MyCell->IMgr = Mgr;
  int32_t H = M(Height);
  // Passes the children a block height: this block's own if set, otherwise the one given to it,
  // and BlHt as the last resort.
  int32_t BH = H > 0 ? H : (AHeight > 0 ? AHeight : BlHt);
  int32_t ScrollWidth = 0;
  int32_t CY = ContentTop, CXRef = XRef, CYRef = YRef;
  // A relative or absolute block becomes the vertical origin for absolute blocks inside it,
  // whereas a static one hands on the reference it received. An absolute block measures from
  // inside its border, leaving its padding out.
  if (Positioning == posRelative) {
    CY = ContentTop + TopP;
    CYRef = CY;
  } else if (Positioning == posAbsolute) {
    CYRef = YRef + TopP + M(MarginTop) + M(BorderTopWidth);
    CXRef = XRef + LeftP + M(MarginLeft) + M(BorderLeftWidth);
  }
  MyCell->DoLogicX(Canvas, X + Indent, CY, CXRef, CYRef, NewWidth, H, BH, ScrollWidth, Curs);
  Len = Curs - StartCurs;
  if (Positioning == posStatic)
    MaxWidth = ScrollWidth + M(MarginRight) + M(PaddingRight) + M(BorderRightWidth) + Indent;
  else
    MaxWidth = ScrollWidth + LR - M(MarginRight) + LeftP - X;
  // A relative offset shifts the painted content but not the space taken in the flow, so it is
  // taken off again here.
  ClientContentBot =
      std::max(ContentTop, MyCell->tcContentBot - (Positioning == posRelative ? TopP : 0));
  // The bottoms are bounded as a cell bounds its content, at a quarter of the 32-bit range: a
  // height near that range (a file's height:2000000000px) below content already placed
  // would pass it, and so would the sums of the blocks around this one.
  auto Bounded = [](int64_t V) {
    return int32_t(std::clamp<int64_t>(V, -(INT32_MAX / 4), INT32_MAX / 4));
  };
  // Clipped overflow with a height above 3 takes that height exactly; otherwise the height acts as
  // a minimum. With height 200, content of 80 grows to 200, and content of 300 stays 300 unless it
  // is clipped.
  if ((HideOverflow && H > 3) || ClientContentBot - ContentTop < H)
    ClientContentBot = Bounded(int64_t{ContentTop} + H);
  // An absolute block has its own manager, so its floats would not be seen outside; it has to
  // stretch around them itself.
  if (Positioning == posAbsolute) ClientContentBot = std::max(ClientContentBot, Mgr->ImageBottom());
  ContentBot = Bounded(int64_t{ClientContentBot} + M(PaddingBottom) + M(BorderBottomWidth) +
                       M(MarginBottom));
  // Unlike ContentBot, this leaves the bottom margin out and includes children that hang below the
  // content. DrawBlock relies on that when it adds the margin for floats.
  DrawBot = Bounded(int64_t{std::max(ClientContentBot, MyCell->tcDrawBot)} + M(PaddingBottom) +
                    M(BorderBottomWidth));
  int32_t Result = SatSub(ContentBot, Y);
  SectionHeight = Result;
  // The two edges pushed above are the most recent records of this block at their index.
  Mgr->FreeRightIndentRec(RIndex);
  Mgr->FreeLeftIndentRec(LIndex);
  if (FloatLR != ANone || Positioning == posAbsolute) {
    DrawHeight = Positioning == posAbsolute ? 0 : SectionHeight;
    // The float's margin box keeps the text away: from its outer left to its outer right
    // edge, and from its top down to the end of its bottom margin. A right float is
    // registered at its own left margin edge (the room it was placed in may be narrower
    // than the manager's right edge).
    const int32_t Bottom = SatSub(SatAdd(DrawBot, std::max(M(MarginBottom), 0)), Y);
    if (FloatLR == ALeft)
      IMgr.UpdateBlock(
          Y, X + Indent + NewWidth + M(MarginRight) + M(PaddingRight) + M(BorderRightWidth), Bottom,
          true);
    else if (FloatLR == ARight)
      IMgr.AddRightFloat(Y, X + Indent - M(MarginLeft) - M(PaddingLeft) - M(BorderLeftWidth),
                         Bottom);
    // Floats and absolute blocks take no height in the flow, so the next section starts at the
    // same Y. Their real extent remains in DrawBot, which the visibility search uses.
    SectionHeight = 0;
    Result = 0;
  } else {
    // Covers floats that reach below the block, so that the page-break test in Draw1 counts them
    // too.
    DrawHeight = std::max(SectionHeight, IMgr.ImageBottom() - Y);
  }
  Mgr->CurrentID = SaveID;
  // The paint order is built on the first layout and kept for later ones. It holds raw pointers,
  // so the cell's items must live as long as the list is used.
  if (DrawList.empty()) DrawSort();
  return Result;
}

// Builds the paint order: negative levels, then 0, then positive. Levels 10, 0, -10 and 1 are
// painted as -10, 0, 1, 10. The sort is stable, so equal levels stay in document order, and the
// later one ends up on top.
void TBlock::DrawSort() {
  DrawList.clear();
  std::vector<TSectionBase*> Neg, Zero, Pos;
  for (auto& S : MyCell->Items) {
    S->MyBlock = this;
    (S->ZIndex < 0 ? Neg : S->ZIndex == 0 ? Zero : Pos).push_back(S.get());
  }
  auto ByZ = [](TSectionBase* A, TSectionBase* B) { return A->ZIndex < B->ZIndex; };
  std::stable_sort(Neg.begin(), Neg.end(), ByZ);
  std::stable_sort(Pos.begin(), Pos.end(), ByZ);
  DrawList.insert(DrawList.end(), Neg.begin(), Neg.end());
  DrawList.insert(DrawList.end(), Zero.begin(), Zero.end());
  DrawList.insert(DrawList.end(), Pos.begin(), Pos.end());
}

int32_t TBlock::Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X,
                      int32_t XRef, int32_t YRef) {
  int32_t Y = YDraw;
  int32_t Result = YDraw + SectionHeight;
  if (DisplayNone) return 0;
  TSectionList& SL = *ParentSectionList;
  // The flag is good for one use: a block that forced a page break set it, and the next block to
  // be drawn clears it and returns unpainted.
  if (SL.SkipDraw) {
    SL.SkipDraw = false;
    return Result;
  }
  if (SL.Printing && Positioning != posAbsolute && !SL.BreakRulesOff) {
    int32_t YO = SL.YOff;
    if (BreakBefore && !SL.FirstPageItem) {
      // The break applies only if the block starts below the top of the page. On the next page it
      // sits at the top, the test fails, and it is painted instead of breaking again.
      if (ARect.Top + YO < Y + M(MarginTop)) {
        SL.PageBottom = std::min(SL.PageBottom, Y + M(MarginTop));
        SL.SkipDraw = true;
        return Result;
      }
    } else if (KeepIntact) {
      // Moves the block to the next page if it starts below the page top, does not fit in what is
      // left, and would fit on a whole page. With a page end at 1000, a block of 200 at 900 ends
      // this page at 900. A block taller than a page is not moved, as it would fit on none.
      if (ARect.Top < Y - YO && SL.PageBottom < Y + DrawHeight &&
          DrawHeight - M(MarginTop) < ARect.Bottom - ARect.Top) {
        SL.PageBottom = std::min(SL.PageBottom, Y + M(MarginTop));
        return Result;
      }
    } else if (BreakAfter) {
      // The block itself is still painted; only the page end is raised to its bottom, so what
      // follows goes to the next page.
      if (ARect.Top + YO < Result && Result < SL.PageBottom) SL.PageBottom = Result;
    }
  }
  // A hidden block keeps its space, as the result shows, but neither it nor its children are
  // painted.
  if (Visibility == viHidden) return Result;
  // The offsets are applied after Result was computed, so moving a positioned block does not move
  // the sections after it.
  if (Positioning == posRelative) {
    Y += TopP;
    X += LeftP;
  } else if (Positioning == posAbsolute) {
    Y = YRef + TopP;
    X = XRef + LeftP;
  }
  DrawBlock(Canvas, ARect, IMgr, X, Y, XRef, YRef);
  return Result;
}

void TBlock::DrawBlock(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X,
                       int32_t Y, int32_t XRef, int32_t YRef) {
  TSectionList& SL = *ParentSectionList;
  int32_t YOff = SL.YOff;
  // For a float, Indent already contains its left margin, border and padding, so they are
  // subtracted to get back to its outer edge.
  int32_t XX =
      FloatLR != ANone ? X + Indent - M(MarginLeft) - M(PaddingLeft) - M(BorderLeftWidth) : X;
  int32_t MLeft = XX + M(MarginLeft);
  int32_t MRight = MLeft + M(BorderLeftWidth) + M(PaddingLeft) + NewWidth + M(PaddingRight) +
                   M(BorderRightWidth);
  int32_t MTop = Y + ClearAddon + M(MarginTop) - YOff;
  // Each case undoes what DrawLogic left out: ContentBot excludes the relative offset, and DrawBot
  // excludes the bottom margin. All three are converted from document to window coordinates by
  // YOff.
  int32_t Bot = Positioning == posRelative ? ContentBot + TopP - YOff
                : FloatLR != ANone         ? DrawBot + M(MarginBottom) - YOff
                                           : ContentBot - YOff;
  int32_t MBot = Bot - M(MarginBottom);
  TRect BorderR{MLeft, MTop, MRight, MBot};
  TRect PadR{MLeft + M(BorderLeftWidth), MTop + M(BorderTopWidth), MRight - M(BorderRightWidth),
             MBot - M(BorderBottomWidth)};
  if (ARect.Bottom >= MTop && MBot >= ARect.Top) {
    TColor BG = M(BackgroundColor);
    if (BG != NoColor && (!SL.Printing || SL.PrintTableBackground)) {
      // Only the part inside the window is filled. A block from 0 to 50000 in a window 800 high
      // fills 800 rows, not 50000.
      int32_t FT = std::max(PadR.Top, ARect.Top - 2);
      int32_t IH = std::min(PadR.Bottom - FT, ARect.Bottom - FT);
      if (IH > 0 && PadR.Right > PadR.Left)
        Canvas.FillColorRect(TRect{PadR.Left, FT, PadR.Right, FT + IH}, BG);
    }
    if (!BGImageURL.empty() && !SL.NoOutput && (!SL.Printing || SL.PrintTableBackground))
      if (auto Pic = SL.Picture(BGImageURL)) {
        TRect Area{PadR.Left, std::max(PadR.Top, ARect.Top - 2), PadR.Right,
                   std::min(PadR.Bottom, ARect.Bottom)};
        // A fixed picture is placed in the window (the page), not in the block.
        const TRect Place = PRec.X.Fixed ? ARect : PadR;
        const int32_t PW = Pic->Bitmap->GetWidth(), PH = Pic->Bitmap->GetHeight();
        // The start is computed from the whole box and not from the clipped Area; otherwise the
        // pattern would shift as the block scrolls.
        BuildTiledBackground(Canvas, *Pic, Area,
                             Place.Left + BackgroundStart(PRec.X, Place.Right - Place.Left, PW),
                             Place.Top + BackgroundStart(PRec.Y, Place.Bottom - Place.Top, PH),
                             BGRepeatX, BGRepeatY, !SL.Printing);
      }
  }
  bool Clip = HideOverflow;
  if (Clip) {
    // The clip holds for the children only. It is removed before the borders are painted, since
    // they lie outside the clipped content box.
    Canvas.SaveDC();
    Canvas.IntersectClipRect(PadR.Left + M(PaddingLeft), PadR.Top + M(PaddingTop),
                             PadR.Right - M(PaddingRight), PadR.Bottom - M(PaddingBottom));
  }
  const void* SaveID = IMgr.CurrentID;
  IMgr.CurrentID = this;
  X += Indent;
  // Selects the origin for absolute children: the content edge of a relative block, the inner
  // border edge of an absolute one, or the inherited reference for a static one.
  if (Positioning == posRelative)
    DrawTheList(Canvas, ARect, NewWidth, X,
                M(MarginLeft) + XX + M(BorderLeftWidth) + M(PaddingLeft),
                Y + M(MarginTop) + M(BorderTopWidth) + M(PaddingTop));
  else if (Positioning == posAbsolute)
    DrawTheList(Canvas, ARect, NewWidth, X, M(MarginLeft) + XX + M(BorderLeftWidth),
                Y + M(MarginTop) + M(BorderTopWidth));
  else
    DrawTheList(Canvas, ARect, NewWidth, X, XRef, YRef);
  IMgr.CurrentID = SaveID;
  if (Clip) Canvas.RestoreDC(-1);
  if (ARect.Bottom >= MTop && MBot >= ARect.Top) PaintBorders(Canvas, BorderR, PadR);
}

void TBlock::DrawTheList(TCanvas& Canvas, const TRect& ARect, int32_t ClipWidth, int32_t X,
                         int32_t XRef, int32_t YRef) {
  IndentManager* Mgr = MyCell->IMgr;
  // DrawLogic assigns the manager, so without one the content has no layout to paint.
  if (!Mgr) return;
  if (Positioning == posAbsolute && RefIMgr) {
    // The outer manager's edge may have moved since layout, as the root resets it to the X it is
    // drawn at. The own manager follows it, and the current id set by DrawBlock is carried across
    // the reset.
    const void* ID = Mgr->CurrentID;
    Mgr->Reset(RefIMgr->LfEdge, RefIMgr->LfEdge + NewWidth);
    Mgr->CurrentID = ID;
  }
  Mgr->ClipWidth = ClipWidth;
  // Children in document order can be skipped up to the first that reaches the window.
  size_t First = 0;
  // Compares about eight evenly spaced entries with the document order, so the cost stays small:
  // with 80 children it looks at indices 0, 10 and so on up to 70.
  bool InOrder = DrawList.size() == MyCell->Items.size();
  for (size_t I = 0; InOrder && I < DrawList.size(); I += std::max<size_t>(1, DrawList.size() / 8))
    if (DrawList[I] != MyCell->Items[I].get()) InOrder = false;
  int32_t YO = ParentSectionList->YOff;
  if (InOrder && !DrawList.empty() && DrawList.front()->ZIndex == 0 &&
      DrawList.back()->ZIndex == 0) {
    // The list is sorted by level, so 0 at both ends means 0 throughout, and hence document order.
    // Only then do the cell's bottoms match the list index by index.
    const auto& MB = MyCell->FMaxBot;
    if (MB.size() == DrawList.size())
      First = size_t(std::lower_bound(MB.begin(), MB.end(), YO + ARect.Top - 50) - MB.begin());
  } else {
    InOrder = false;
  }
  for (size_t I = First; I < DrawList.size(); ++I) {
    TSectionBase* S = DrawList[I];
    // Stopping early is valid only in document order; in a list sorted by level, a later entry may
    // lie higher up.
    if (InOrder && !S->IsAbsolute() && S->YDraw > YO + ARect.Bottom + 1000) break;
    S->Draw1(Canvas, ARect, *Mgr, X, XRef, YRef);
  }
}

namespace {
// Scales each channel to three quarters, so 200 becomes 150. A system colour carries an index
// instead of channels, so grey takes its place.
TColor Darker(TColor C) {
  if (C & clSystemColor) C = clGray;
  int R = (C & 0xFF) * 3 / 4, G = ((C >> 8) & 0xFF) * 3 / 4, B = ((C >> 16) & 0xFF) * 3 / 4;
  return TColor(R | (G << 8) | (B << 16));
}
}  // namespace

void PaintBorderBand(TCanvas& Canvas, const TRect& O, const TRect& I,
                     const BorderStyleType Styles[4], const TColor Colors[4]) {
  // Widths, styles and colours share one side order: top, right, bottom, left.
  const int32_t W[4] = {I.Top - O.Top, O.Right - I.Right, O.Bottom - I.Bottom, I.Left - O.Left};
  // Side K of the band between rectangles A (outside) and B (inside): the quadrilateral
  // whose corners meet the neighbouring sides on the diagonal.
  auto Quad = [](const TRect& A, const TRect& B, int K, TPoint P[4]) {
    switch (K) {
      case 0:
        P[0] = {A.Left, A.Top}, P[1] = {A.Right, A.Top}, P[2] = {B.Right, B.Top}, P[3] = {B.Left, B.Top};
        break;
      case 1:
        P[0] = {A.Right, A.Top}, P[1] = {A.Right, A.Bottom}, P[2] = {B.Right, B.Bottom}, P[3] = {B.Right, B.Top};
        break;
      case 2:
        P[0] = {A.Right, A.Bottom}, P[1] = {A.Left, A.Bottom}, P[2] = {B.Left, B.Bottom}, P[3] = {B.Right, B.Bottom};
        break;
      default:
        P[0] = {A.Left, A.Bottom}, P[1] = {A.Left, A.Top}, P[2] = {B.Left, B.Top}, P[3] = {B.Left, B.Bottom};
    }
  };
  // The rectangle a fraction F (in thirds or halves, as Num / Den) of the way from O to I.
  auto Between = [&](int Num, int Den) {
    // Each side moves in by its own width, so uneven borders keep their proportions. A side 6 wide
    // moves by 2 for one third; the division drops any remainder.
    return TRect{O.Left + W[3] * Num / Den, O.Top + W[0] * Num / Den, O.Right - W[1] * Num / Den,
                 O.Bottom - W[2] * Num / Den};
  };
  Canvas.SaveDC();
  // Without this the pen would outline each polygon and spill over the neighbouring side.
  Canvas.Pen().SetStyle(psClear);
  Canvas.Brush().SetStyle(bsSolid);
  auto Fill = [&](const TRect& A, const TRect& B, int K, TColor C) {
    TPoint P[4];
    Quad(A, B, K, P);
    Canvas.Brush().SetColor(C);
    Canvas.Polygon(P, 4);
  };
  for (int K = 0; K < 4; ++K) {
    const BorderStyleType S = Styles[K];
    // A side of zero width is skipped, which also guarantees that the step of the dash loop below
    // is positive and the loop ends.
    if (S == bssNone || W[K] <= 0) continue;
    const TColor C = Colors[K];
    const bool BottomRight = K == 1 || K == 2;
    switch (S) {
      case bssInset:
      case bssOutset:
        // Light is taken to come from the top left. Inset darkens the top and left sides, outset
        // the bottom and right ones.
        Fill(O, I, K, (S == bssInset) != BottomRight ? Darker(C) : C);
        break;
      case bssGroove:
      case bssRidge: {
        // Two halves, the outer one shaded as inset (groove) or outset (ridge).
        const TRect M = Between(1, 2);
        const bool OuterDark = (S == bssGroove) != BottomRight;
        Fill(O, M, K, OuterDark ? Darker(C) : C);
        Fill(M, I, K, OuterDark ? C : Darker(C));
        break;
      }
      case bssDouble:
        // Two lines with a gap need at least 3 units, one for each. A narrower side is painted
        // solid.
        if (W[K] >= 3) {
          Fill(O, Between(1, 3), K, C);
          Fill(Between(2, 3), I, K, C);
        } else {
          Fill(O, I, K, C);
        }
        break;
      case bssDashed:
      case bssDotted: {
        // Marks along the side: dots as long as the side is wide, dashes three times that,
        // with gaps as long as a dot or twice it.
        const int32_t Thick = W[K];
        const int32_t Mark = S == bssDotted ? Thick : 3 * Thick, Gap = S == bssDotted ? Thick : 2 * Thick;
        const bool Horizontal = K == 0 || K == 2;
        const int32_t From = Horizontal ? O.Left : O.Top, To = Horizontal ? O.Right : O.Bottom;
        Canvas.Brush().SetColor(C);
        // A dotted side 2 wide has marks at 0 to 2 and 4 to 6; a dashed one has marks of 6 with
        // gaps of 4. The last mark is cut off at the corner.
        for (int32_t P = From; P < To; P += Mark + Gap) {
          const int32_t E = std::min(P + Mark, To);
          TRect R = Horizontal ? (K == 0 ? TRect{P, O.Top, E, I.Top} : TRect{P, I.Bottom, E, O.Bottom})
                               : (K == 3 ? TRect{O.Left, P, I.Left, E} : TRect{I.Right, P, O.Right, E});
          Canvas.FillRect(R);
        }
        break;
      }
      default:
        Fill(O, I, K, C);
    }
  }
  Canvas.RestoreDC(-1);
}

void TBlock::PaintBorders(TCanvas& Canvas, const TRect& O, const TRect& I) {
  if (BorderStyle == bssNone) return;
  auto ColorOf = [&](PropIndices P) {
    // A colour that was not set is still recognisable in the original array, and the side then
    // takes the block's text colour.
    const int32_t* V = std::get_if<int32_t>(&MargArrayO[MA(P)]);
    return V && *V != UnsetInt ? TColor(*V) : FGColor;
  };
  const BorderStyleType Styles[4] = {BorderStyleType(M(BorderTopStyle)), BorderStyleType(M(BorderRightStyle)),
                                     BorderStyleType(M(BorderBottomStyle)), BorderStyleType(M(BorderLeftStyle))};
  const TColor Colors[4] = {ColorOf(BorderTopColor), ColorOf(BorderRightColor), ColorOf(BorderBottomColor),
                            ColorOf(BorderLeftColor)};
  PaintBorderBand(Canvas, O, I, Styles, Colors);
}

void TBlock::GetText(std::u16string& Out) const {
  if (DisplayNone) return;
  MyCell->GetText(Out);
}

// ---- TBodyBlock ----

std::unique_ptr<TSectionBase> TBodyBlock::CreateCopy(TSectionList* AMasterList) const {
  return std::make_unique<TBodyBlock>(*this, AMasterList);
}

int32_t TBodyBlock::DrawLogic(TCanvas& Canvas, int32_t, int32_t Y, int32_t, int32_t, int32_t AWidth,
                              int32_t AHeight, int32_t BlHt, IndentManager& IMgr, int32_t& MaxWidth,
                              int32_t& Curs) {
  YDraw = Y;
  StartCurs = Curs;
  int AutoCount;
  int32_t SavedTop = M(MarginTop), SavedBottom = M(MarginBottom);
  ConvertBoxArray(MargArrayO, AWidth, AHeight, EmSize, ExSize, AutoCount, MargArray);
  M(MarginTop) = SavedTop;
  M(MarginBottom) = SavedBottom;
  // The body does not centre itself: automatic margins count as 0, and its width is whatever the
  // manager's width leaves. Of 800 with margins of 10 on each side, 780 remain.
  for (PropIndices P : {MarginLeft, MarginRight, Width})
    if (M(P) == AutoMargin) M(P) = 0;
  int32_t CL = M(MarginLeft) + M(PaddingLeft) + M(BorderLeftWidth);
  NewWidth = std::max(0, IMgr.Width - CL - M(MarginRight) - M(PaddingRight) - M(BorderRightWidth));
  DrawTop = M(MarginTop);
  const void* SaveID = IMgr.CurrentID;
  IMgr.CurrentID = this;
  int32_t LIndex = IMgr.SetLeftIndent(CL, Y);
  int32_t RIndex = IMgr.SetRightIndent(CL + NewWidth, Y);
  ContentTop = Y + M(MarginTop) + M(PaddingTop) + M(BorderTopWidth);
  MyCell->IMgr = &IMgr;
  int32_t ScrollWidth = 0;
  MyCell->DoLogicX(Canvas, CL, ContentTop, 0, 0, NewWidth, AHeight - M(MarginTop) - M(MarginBottom),
                   BlHt, ScrollWidth, Curs);
  Len = Curs - StartCurs;
  ContentBot = std::max(ContentTop, MyCell->tcContentBot) + M(PaddingBottom) +
               M(BorderBottomWidth) + M(MarginBottom);
  DrawBot =
      std::max(MyCell->tcContentBot, MyCell->tcDrawBot) + M(PaddingBottom) + M(BorderBottomWidth);
  // The height is taken from the painted bottom, so content hanging below the last section still
  // counts as part of the body.
  SectionHeight = DrawBot + M(MarginBottom) - Y;
  DrawHeight = std::max(SectionHeight, IMgr.ImageBottom() - Y);
  // Reports at least the full layout width, and more if some content is wider.
  MaxWidth = std::max(IMgr.Width, std::max(ScrollWidth, NewWidth) + M(MarginLeft) + M(MarginRight));
  IMgr.FreeRightIndentRec(RIndex);
  IMgr.FreeLeftIndentRec(LIndex);
  IMgr.CurrentID = SaveID;
  if (DrawList.empty()) DrawSort();
  return SectionHeight;
}

// Paints only the children, without background or borders. X comes from the manager's left edge,
// which the root sets on every draw, so a horizontal shift reaches the whole body.
int32_t TBodyBlock::Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t,
                          int32_t, int32_t) {
  const void* SaveID = IMgr.CurrentID;
  IMgr.CurrentID = this;
  DrawTheList(Canvas, ARect, NewWidth,
              IMgr.LfEdge + M(MarginLeft) + M(BorderLeftWidth) + M(PaddingLeft), IMgr.LfEdge, 0);
  IMgr.CurrentID = SaveID;
  return YDraw + SectionHeight;
}

// ---- rules ----

THorzLine::THorzLine(TSectionList* Master, const TProperties& Prop, const TAttributeList& L)
    : TSectionBase(Master) {
  // The thickness is held between 1 and 100, so a zero or negative size still gives a visible
  // line.
  if (const TAttribute* A = L.Find(SizeSy)) VSize = std::clamp(A->Value, 1, 100);
  if (const TAttribute* A = L.Find(ColorSy)) {
    TColor C;
    if (ParseColor(A->Utf8(), false, C)) Color = C;
  }
  NoShade = L.Find(NoShadeSy) != nullptr;
  if (const TAttribute* A = L.Find(AlignSy)) {
    std::string S = LowerAscii(A->Utf8());
    Align = S == "left" ? jLeft : S == "right" ? jRight : jCentered;
  }
  // The background colour is a fallback and does not override a colour attribute that was parsed.
  if (const int32_t* C = std::get_if<int32_t>(&Prop.Props[BackgroundColor]);
      C && *C != NoColor && Color == NoColor)
    Color = *C;
  SectionHeight = VSize;
}

std::unique_ptr<TSectionBase> THorzLine::CreateCopy(TSectionList* AMasterList) const {
  // The plain copy still refers to the source's list. It must be redirected, or the rule would
  // draw with the other list's scroll offset and page end.
  auto C = std::make_unique<THorzLine>(*this);
  C->ParentSectionList = AMasterList;
  return C;
}

int32_t THorzLine::DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                             int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                             int32_t& MaxWidth, int32_t& Curs) {
  // Draw1 is not given a width, so it is stored here for it.
  Width = AWidth;
  ContentLeft = X;
  SectionHeight = VSize;
  int32_t R = TSectionBase::DrawLogic(Canvas, X, Y, XRef, YRef, AWidth, AHeight, BlHt, IMgr,
                                      MaxWidth, Curs);
  // Set after the base call, because that call resets MaxWidth to 0.
  MaxWidth = AWidth;
  return R;
}

int32_t THorzLine::Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager&, int32_t X, int32_t,
                         int32_t) {
  int32_t YO = ParentSectionList->YOff;
  int32_t T = YDraw - YO;
  if (T + VSize >= ARect.Top && T <= ARect.Bottom && Width > 0) {
    TSectionList& SL = *ParentSectionList;
    // A rule is drawn on the page it fits on; one that crosses the page end moves on.
    if (SL.Printing && YDraw + VSize > SL.PageBottom && YDraw < SL.PageBottom &&
        YDraw > YO + ARect.Top) {
      SL.PageBottom = YDraw;
      return YDraw + SectionHeight;
    }
    if (NoShade || Color != NoColor) {
      Canvas.FillColorRect(TRect{X, T, X + Width, T + VSize}, Color != NoColor ? Color : clGray);
    } else {
      // Draws a sunken line: grey on top and, if there is room, silver at the bottom and grey on
      // the left. Thickness 1 leaves just the grey line, 2 adds the silver one, and 3 or more the
      // left edge.
      Canvas.FillColorRect(TRect{X, T, X + Width, T + 1}, clGray);
      if (VSize > 1) Canvas.FillColorRect(TRect{X, T + VSize - 1, X + Width, T + VSize}, clSilver);
      if (VSize > 2) Canvas.FillColorRect(TRect{X, T + 1, X + 1, T + VSize - 1}, clGray);
    }
  }
  return YDraw + SectionHeight;
}

std::unique_ptr<TSectionBase> THRBlock::CreateCopy(TSectionList* AMasterList) const {
  return std::make_unique<THRBlock>(*this, AMasterList);
}

// Replaces the general width rules. The rule is limited to the room available, and Align turns the
// spare space into left margin: 200 wide in 600 leaves 400, so centring adds 200 and right
// alignment 400.
int32_t THRBlock::FindWidth(TCanvas&, int32_t AWidth, int32_t, int) {
  for (PropIndices P : {MarginLeft, MarginRight})
    if (M(P) == AutoMargin) M(P) = 0;
  int32_t LS = M(MarginLeft) + M(PaddingLeft) + M(BorderLeftWidth);
  int32_t RS = M(MarginRight) + M(PaddingRight) + M(BorderRightWidth);
  int32_t W = M(Width);
  // With no usable width the rule fills the room, but asks for at least 15 even where the margins
  // leave less.
  if (W == AutoMargin || W < 1)
    W = std::max(15, AWidth - LS - RS);
  else
    W = std::min(W, AWidth - LS - RS);
  W = std::max(W, 0);
  int32_t R = AWidth - W - LS - RS;
  if (Positioning != posAbsolute && R > 0) {
    if (Align == jCentered)
      M(MarginLeft) += R / 2;
    else if (Align == jRight)
      M(MarginLeft) += R;
  }
  M(Width) = W;
  return W;
}

// ---- page breaks ----

std::unique_ptr<TSectionBase> TPage::CreateCopy(TSectionList* AMasterList) const {
  auto C = std::make_unique<TPage>(*this);
  C->ParentSectionList = AMasterList;
  return C;
}

int32_t TPage::Draw1(TCanvas&, const TRect& ARect, IndentManager&, int32_t, int32_t, int32_t) {
  TSectionList& SL = *ParentSectionList;
  // The break counts only strictly below the page top. On the following page it lies exactly at
  // the top and is ignored, so the printing moves on.
  if (SL.Printing && !SL.BreakRulesOff && YDraw > SL.YOff + ARect.Top && YDraw < SL.PageBottom)
    SL.PageBottom = YDraw;
  return YDraw;
}

// ---- TSectionList ----

TSectionList::TSectionList() : TCellBasic(this) {
  // The root has no enclosing block to supply a manager, so it uses its own.
  IMgr = &OwnIMgr;
  OwnersTag = "";
}

TSectionList::TSectionList(const TSectionList& T, bool) : TCellBasic(T, this) {
  // The base constructor has already copied the sections by now, before the fields below have
  // their values. A CreateCopy may therefore store the new master but must not read settings from
  // it.
  IMgr = &OwnIMgr;
  MasterList = this;
  // Marks that the picture cache and inline boxes are shared with the source, which Clear has to
  // respect.
  IsCopy = true;
  ShowImages = T.ShowImages;
  Printing = T.Printing;
  YOff = T.YOff;
  SelB = T.SelB;
  SelE = T.SelE;
  MapList = T.MapList;
  InlineBoxes = T.InlineBoxes;
  PreFontName = T.PreFontName;
  BackGround = T.BackGround;
  PrintTableBackground = T.PrintTableBackground;
  PrintBackground = T.PrintBackground;
  SectionCount = T.SectionCount;
  BaseFolder = T.BaseFolder;
  ImageCache = T.ImageCache;
  HoverLink = T.HoverLink;
  BackgroundURL = T.BackgroundURL;
  BackgroundPicture = T.BackgroundPicture;
  BackgroundRepeatX = T.BackgroundRepeatX;
  BackgroundPRec = T.BackgroundPRec;
  BackgroundRepeatY = T.BackgroundRepeatY;
  BackgroundLoaded = T.BackgroundLoaded;
}

const TMapItem* TSectionList::FindMap(const std::string& Name) const {
  for (const auto& M : MapList)
    if (M->MapName == Name) return M.get();
  return nullptr;
}

std::shared_ptr<const TCachedPicture> TSectionList::Picture(const std::string& URL) {
  // Null is an ordinary result here, for instance with pictures switched off, so callers must test
  // for it.
  if (URL.empty() || !ShowImages || !ImageCache) return nullptr;
  return ImageCache->GetPicture(BaseFolder, URL);
}

void TSectionList::PaintBackgroundPicture(TCanvas& Canvas, const TRect& Area, std::optional<TColor> Under) {
  if (!BackgroundLoaded) {
    // Set before the lookup, so a picture that cannot be had is not looked up again on every
    // paint. Clear resets it for the next document.
    BackgroundLoaded = true;
    BackgroundPicture = Picture(BackgroundURL);
  }
  if (!BackgroundPicture) return;
  // The body's picture is placed in the document from its top (it scrolls with it), or,
  // when fixed, in the window: every page or view shows it at the same place.
  const int32_t PW = BackgroundPicture->Bitmap->GetWidth(), PH = BackgroundPicture->Bitmap->GetHeight();
  const int32_t W = Area.Right - Area.Left;
  const bool Fixed = BackgroundPRec.Y.Fixed;
  const int32_t H = Area.Bottom - Area.Top;
  const int32_t X = Area.Left + BackgroundStart(BackgroundPRec.X, W, PW);
  // With YOff at 300 a scrolling picture starts at -300 in the window, so it moves with the text;
  // a fixed one starts at the area's top whatever the offset.
  const int32_t Y = (Fixed ? Area.Top : -YOff) + BackgroundStart(BackgroundPRec.Y, H, PH);
  BuildTiledBackground(Canvas, *BackgroundPicture, Area, X, Y, BackgroundRepeatX, BackgroundRepeatY, !Printing,
                       Under);
}

TSectionList::~TSectionList() = default;

void TSectionList::Clear() {
  Items.clear();
  Forms.clear();
  FMaxBot.clear();
  // A copy leaves the picture cache alone, because the original still uses the same one.
  if (!IsCopy) {
    Styles.Clear();
    ImageCache->Clear();
  }
  BackgroundURL.clear();
  BackgroundPicture.reset();
  BackgroundLoaded = false;
  MapList.clear();
  // A new vector is made instead of emptying the old one, since copies may still hold that one.
  if (!IsCopy) InlineBoxes = std::make_shared<std::vector<TInlineBox>>();
  SectionCount = 0;
  YOff = 0;
}

void TSectionList::SetFonts(const std::string& Name, const std::string& PreName, double ASize,
                            TColor AColor, TColor AHotSpot, TColor AVisitedColor,
                            TColor AActiveColor, TColor ABackground, bool LnksActive,
                            bool LinkUnderLine, uint8_t ACharSet, int32_t MarginHeight,
                            int32_t MarginWidth) {
  Styles.Initialize(Name, PreName, ASize, AColor, AHotSpot, AVisitedColor, AActiveColor,
                    LinkUnderLine, ACharSet, MarginHeight, MarginWidth);
  Styles.LinksActive = LnksActive;
  PreFontName = PreName;
  BackGround = ABackground;
}

int32_t TSectionList::DoLogic(TCanvas& Canvas, int32_t Y, int32_t Width, int32_t AHeight,
                              int32_t BlHt, int32_t& ScrollWidth, int32_t& Curs) {
  ++CycleNumber;
  // Draw needs the same width later to restore the manager's edges.
  LayoutWidth = Width;
  OwnIMgr.Clear();
  OwnIMgr.Reset(0, Width);
  OwnIMgr.Width = Width;
  OwnIMgr.CurrentID = this;
  // These are the outermost edges, which every line falls back to; they are removed in reverse
  // order once the content is laid out.
  int32_t L = OwnIMgr.SetLeftIndent(0, Y);
  int32_t R = OwnIMgr.SetRightIndent(Width, Y);
  int32_t Total = DoLogicX(Canvas, 0, Y, 0, 0, Width, AHeight, BlHt, ScrollWidth, Curs);
  OwnIMgr.FreeRightIndentRec(R);
  OwnIMgr.FreeLeftIndentRec(L);
  // A float may reach below the last section. With a total of 200 and a float ending at 350 from a
  // start of 0, the height is 350.
  return std::max(Total, OwnIMgr.ImageBottom() - YValue);
}

int32_t TSectionList::Draw(TCanvas& Canvas, const TRect& ARect, int32_t ClipWidth, int32_t X,
                           int32_t Y, int32_t XRef, int32_t YRef) {
  // The page end starts at the window's bottom and can only be lowered by sections as they draw.
  // YOff must therefore be set before this call, and PageBottom read after it.
  PageBottom = YOff + ARect.Bottom;
  PageShortened = false;
  FirstPageItem = true;
  TableNestLevel = 0;
  HeadTableCut = nullptr;
  FootTableCut = nullptr;
  SkipDraw = false;
  // The edges are moved to X, so content shifts sideways without a new layout.
  OwnIMgr.Reset(X, X + LayoutWidth);
  OwnIMgr.ClipWidth = ClipWidth;
  return TCellBasic::Draw(Canvas, ARect, ClipWidth, X, Y, XRef, YRef);
}

}  // namespace vellumo::html
