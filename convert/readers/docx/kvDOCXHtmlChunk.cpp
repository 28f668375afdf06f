#include "convert/readers/docx/kvDOCXHtmlChunk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "convert/readers/docx/kvDOCXWebArchive.h"
#include "html/parser/HtmlParser.h"
#include "html/parser/HtmlTokenizer.h"

namespace vellumo::kvconv {

namespace {

using namespace vellumo::html;
using namespace webarchive;

// ---------------------------------------------------------------- pictures

enum class TPicKind { None, Png, Jpeg, Gif, Bmp };

TPicKind PictureKind(const std::string& B) {
  if (B.size() >= 24 && B.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return TPicKind::Png;
  if (B.size() >= 4 && uint8_t(B[0]) == 0xFF && uint8_t(B[1]) == 0xD8) return TPicKind::Jpeg;
  if (B.size() >= 10 && B.compare(0, 4, "GIF8") == 0) return TPicKind::Gif;
  if (B.size() >= 26 && B.compare(0, 2, "BM") == 0) return TPicKind::Bmp;
  return TPicKind::None;
}

// The picture's own size in pixels; false when it cannot be read.
bool PictureSize(const std::string& B, TPicKind K, int32_t& W, int32_t& H) {
  auto U8 = [&](size_t I) { return uint32_t(uint8_t(B[I])); };
  switch (K) {
    case TPicKind::Png:
      W = int32_t((U8(16) << 24) | (U8(17) << 16) | (U8(18) << 8) | U8(19));
      H = int32_t((U8(20) << 24) | (U8(21) << 16) | (U8(22) << 8) | U8(23));
      break;
    case TPicKind::Gif:
      W = int32_t(U8(6) | (U8(7) << 8));
      H = int32_t(U8(8) | (U8(9) << 8));
      break;
    case TPicKind::Bmp:
      W = int32_t(U8(18) | (U8(19) << 8) | (U8(20) << 16) | (U8(21) << 24));
      H = int32_t(U8(22) | (U8(23) << 8) | (U8(24) << 16) | (U8(25) << 24));
      if (H < 0 && H != INT32_MIN) H = -H;
      break;
    case TPicKind::Jpeg: {
      W = H = 0;
      size_t I = 2;
      while (I + 9 < B.size()) {
        if (U8(I) != 0xFF) return false;
        const uint32_t M = U8(I + 1);
        if (M == 0xFF) {
          ++I;
          continue;
        }
        if (M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC) {
          H = int32_t((U8(I + 5) << 8) | U8(I + 6));
          W = int32_t((U8(I + 7) << 8) | U8(I + 8));
          break;
        }
        I += 2 + ((U8(I + 2) << 8) | U8(I + 3));
      }
      break;
    }
    case TPicKind::None:
      return false;
  }
  return W > 0 && H > 0 && W <= 100000 && H <= 100000;
}

// ---------------------------------------------------------------- HTML to RTF

class THtmlToRtf {
 public:
  // Resolves an image address to its bytes (kept by the resolver until the conversion
  // ends); nullptr when the chunk does not hold it.
  std::function<const std::string*(const std::string&)> ResolveImage;
  std::function<void(const std::string&)> Warn;

  std::string Convert(std::string AText, uint32_t ACodePage);

 private:
  // One open element with what it sets (-1 for a flag it leaves as it is).
  struct TFrame {
    Symb Sym = OtherSy;
    int8_t Bold = -1, Italic = -1, Underline = -1, Strike = -1;
    int8_t VPos = -1;  // 0 normal, 1 raised, 2 lowered
    int16_t HalfPoints = 0;
    bool Mono = false;
    char Align = 0;  // 'l', 'c', 'r', 'j'
    int8_t Heading = 0;
    int16_t Indent = 0;  // twips the element's blocks move in
  };
  struct TListState {
    bool Ordered = false;
    int32_t Counter = 1;
    char Type = '1';
  };
  struct TCell {
    std::string Rtf;
    int32_t WidthPx = 0;
  };

  static constexpr size_t kMaxStack = 512;
  static constexpr size_t kMaxCells = 63;
  static constexpr int32_t kTextWidthTwips = 9360;
  // Pictures of one chunk together: beyond this they are left out (with a warning).
  static constexpr size_t kMaxPictureBytes = size_t(8) << 20;

  THtmlTokenizer T;
  std::string Main;
  std::string* Out = &Main;
  std::vector<TFrame> Stack;
  std::vector<TListState> Lists;
  bool ParaOpen = false, AtLineStart = true, DropText = false, InPre = false;
  // Whether the text written last ends with a blank, and where that blank stands in Out
  // (npos when it does not, or other text followed).
  bool LastSpace = false;
  size_t TrailingBlank = std::string::npos;
  std::string PendingLabel;
  int32_t TableDepth = 0;
  // The outermost table's row being read: its cells are written when the row ends.
  bool RowOpen = false, CellOpen = false, TableBorders = false;
  std::vector<TCell> Cells;
  TCell Cell;
  size_t PictureBytes = 0;
  int32_t MissingPictures = 0, UnreadPictures = 0, PicturesOverBudget = 0, FlatTables = 0;

  void Token();
  void StartElement(Symb S);
  void EndElement(Symb Start);
  TFrame FrameOf(Symb S);
  void ApplyStyle(TFrame& F, const TAttributeList& A);
  void Push(const TFrame& F) {
    if (Stack.size() < kMaxStack) Stack.push_back(F);
  }
  // Pops up to and including the nearest frame of a symbol in ATargets met before any of
  // AStops; false (nothing popped) when there is none.
  bool PopTo(std::initializer_list<Symb> ATargets, std::initializer_list<Symb> AStops);
  void OpenPara();
  void ClosePara();
  void FlushLabel();
  void Text(const std::u16string& S, bool AKeepBlanks);
  void DropTrailingBlank();
  void LineBreak();
  void Picture(const TAttributeList& A);
  void StartTable(const TAttributeList& A);
  void EndTable();
  void StartRow();
  void EndRow();
  void StartCell(const TAttributeList& A, bool AHeader);
  void EndCell();
  std::string RunFormat() const;
  void Escape(std::u16string_view S, std::string& AOut) const;
  std::string ListLabel();
};

bool THtmlToRtf::PopTo(std::initializer_list<Symb> ATargets, std::initializer_list<Symb> AStops) {
  for (size_t I = Stack.size(); I-- > 0;) {
    const Symb S = Stack[I].Sym;
    if (std::find(ATargets.begin(), ATargets.end(), S) != ATargets.end()) {
      Stack.resize(I);
      return true;
    }
    if (std::find(AStops.begin(), AStops.end(), S) != AStops.end()) return false;
  }
  return false;
}

void THtmlToRtf::ApplyStyle(TFrame& F, const TAttributeList& A) {
  if (const TAttribute* Al = A.Find(AlignSy)) {
    const std::string V = Lower(Trim(Al->Utf8()));
    if (V == "center" || V == "middle") F.Align = 'c';
    if (V == "right") F.Align = 'r';
    if (V == "left") F.Align = 'l';
    if (V == "justify") F.Align = 'j';
  }
  const std::string Style = Lower(A.TheStyleText());
  if (Style.empty()) return;
  size_t P = 0;
  while (P < Style.size()) {
    size_t E = Style.find(';', P);
    if (E == std::string::npos) E = Style.size();
    const std::string Decl = Style.substr(P, E - P);
    P = E + 1;
    const size_t C = Decl.find(':');
    if (C == std::string::npos) continue;
    const std::string N = Trim(std::string_view(Decl).substr(0, C));
    const std::string V = Trim(std::string_view(Decl).substr(C + 1));
    if (N == "font-weight")
      F.Bold = V == "bold" || V == "bolder" || std::atoi(V.c_str()) >= 600 ? 1 : 0;
    else if (N == "font-style")
      F.Italic = V == "italic" || V == "oblique" ? 1 : 0;
    else if (N == "text-decoration" || N == "text-decoration-line") {
      if (V.find("underline") != std::string::npos) F.Underline = 1;
      if (V.find("line-through") != std::string::npos) F.Strike = 1;
      if (V == "none") F.Underline = F.Strike = 0;
    } else if (N == "vertical-align") {
      if (V == "super") F.VPos = 1;
      if (V == "sub") F.VPos = 2;
      if (V == "baseline") F.VPos = 0;
    } else if (N == "text-align") {
      if (V == "center") F.Align = 'c';
      if (V == "right") F.Align = 'r';
      if (V == "left") F.Align = 'l';
      if (V == "justify") F.Align = 'j';
    } else if (N == "font-size") {
      // Sizes in points or pixels; relative sizes keep the size in force.
      const double D = std::atof(V.c_str());
      if (D > 0 && D < 1000) {
        if (V.find("pt") != std::string::npos) F.HalfPoints = int16_t(D * 2 + 0.5);
        if (V.find("px") != std::string::npos) F.HalfPoints = int16_t(D * 1.5 + 0.5);
      }
    }
  }
}

THtmlToRtf::TFrame THtmlToRtf::FrameOf(Symb S) {
  TFrame F;
  F.Sym = S;
  switch (S) {
    case BSy:
    case StrongSy:
      F.Bold = 1;
      break;
    case ISy:
    case EmSy:
    case CiteSy:
    case VarSy:
    case AddressSy:
      F.Italic = 1;
      break;
    case USy:
      F.Underline = 1;
      break;
    case SSy:
    case StrikeSy:
      F.Strike = 1;
      break;
    case SupSy:
      F.VPos = 1;
      break;
    case SubSy:
      F.VPos = 2;
      break;
    case TTSy:
    case CodeSy:
    case KbdSy:
    case SampSy:
    case PreSy:
      F.Mono = true;
      break;
    case Centersy:
      F.Align = 'c';
      break;
    case BlockQuoteSy:
    case DDSy:
      F.Indent = 720;
      break;
    case THSy:
      F.Bold = 1;
      F.Align = 'c';
      break;
    case HeadingSy: {
      static const int16_t Sizes[7] = {0, 48, 36, 28, 24, 20, 16};
      F.Heading = int8_t(std::clamp(T.HeadingLevel, 1, 6));
      F.HalfPoints = Sizes[F.Heading];
      F.Bold = 1;
      break;
    }
    default:
      break;
  }
  ApplyStyle(F, T.TagAttributes);
  return F;
}

std::string THtmlToRtf::RunFormat() const {
  int B = 0, I = 0, U = 0, St = 0, V = 0, Hp = 0;
  bool Mono = false;
  for (const TFrame& F : Stack) {
    if (F.Bold >= 0) B = F.Bold;
    if (F.Italic >= 0) I = F.Italic;
    if (F.Underline >= 0) U = F.Underline;
    if (F.Strike >= 0) St = F.Strike;
    if (F.VPos >= 0) V = F.VPos;
    if (F.HalfPoints > 0) Hp = F.HalfPoints;
    Mono |= F.Mono;
  }
  std::string R;
  if (Mono) R += "\\f1";
  if (B) R += "\\b";
  if (I) R += "\\i";
  if (U) R += "\\ul";
  if (St) R += "\\strike";
  if (V == 1) R += "\\super";
  if (V == 2) R += "\\sub";
  if (Hp) R += "\\fs" + std::to_string(Hp);
  return R;
}

void THtmlToRtf::Escape(std::u16string_view S, std::string& AOut) const {
  for (char16_t C : S) {
    if (C == '\\' || C == '{' || C == '}') {
      AOut += '\\';
      AOut += char(C);
    } else if (C == '\t') {
      AOut += "\\tab ";
    } else if (C >= 0x20 && C < 0x80) {
      AOut += char(C);
    } else if (C >= 0x80) {
      AOut += "\\u" + std::to_string(int16_t(C)) + "?";
    }
  }
}

void THtmlToRtf::OpenPara() {
  if (ParaOpen) return;
  std::string& O = *Out;
  O += "\\pard\\plain";
  if (CellOpen) O += "\\intbl";
  char Align = 0;
  int32_t Indent = 0, Heading = 0;
  bool Para = false, Pre = false;
  for (const TFrame& F : Stack) {
    if (F.Align) Align = F.Align;
    Indent += F.Indent;
    if (F.Heading) Heading = F.Heading;
    Para |= F.Sym == PSy;
    Pre |= F.Sym == PreSy;
  }
  if (Align == 'c') O += "\\qc";
  if (Align == 'r') O += "\\qr";
  if (Align == 'j') O += "\\qj";
  if (Heading)
    O += "\\sb240\\sa120";
  else if (Para || Pre)
    O += "\\sa240";
  Indent += 720 * int32_t(std::min<size_t>(Lists.size(), 9));
  // Deep nesting stops moving in at about half the text width: the lines keep their room.
  Indent = std::min(Indent, kTextWidthTwips / 2);
  if (Indent > 0) O += "\\li" + std::to_string(Indent);
  if (!PendingLabel.empty()) {
    O += "\\fi-360\\tx" + std::to_string(Indent) + " ";
    O += PendingLabel;
    O += "\\tab";
    PendingLabel.clear();
  }
  O += ' ';
  ParaOpen = true;
  AtLineStart = true;
}

void THtmlToRtf::ClosePara() {
  if (!ParaOpen) return;
  DropTrailingBlank();
  *Out += "\\par\n";
  ParaOpen = false;
  AtLineStart = true;
}

void THtmlToRtf::FlushLabel() {
  if (PendingLabel.empty()) return;
  ClosePara();
  OpenPara();
  ClosePara();
}

void THtmlToRtf::Text(const std::u16string& S, bool AKeepBlanks) {
  if (DropText || S.empty()) return;
  std::u16string_view V(S);
  // Blanks between words are kept once; those at the start of a line are not, and one
  // that ends a line is taken back when the line ends.
  if (!AKeepBlanks && (AtLineStart || LastSpace))
    while (!V.empty() && V.front() == ' ') V.remove_prefix(1);
  if (V.empty()) return;
  OpenPara();
  std::string& O = *Out;
  const std::string Format = RunFormat();
  O += '{';
  // A blank after a control word ends it; after the brace it would be text.
  if (!Format.empty()) O += Format + ' ';
  Escape(V, O);
  O += '}';
  AtLineStart = false;
  LastSpace = !AKeepBlanks && V.back() == ' ';
  TrailingBlank = LastSpace ? O.size() - 2 : std::string::npos;
}

void THtmlToRtf::DropTrailingBlank() {
  std::string& O = *Out;
  if (TrailingBlank != std::string::npos && TrailingBlank + 2 == O.size() &&
      O[TrailingBlank] == ' ')
    O.erase(TrailingBlank, 1);
  TrailingBlank = std::string::npos;
  LastSpace = false;
}

void THtmlToRtf::LineBreak() {
  OpenPara();
  DropTrailingBlank();
  *Out += "\\line ";
  AtLineStart = true;
}

std::string THtmlToRtf::ListLabel() {
  if (Lists.empty() || !Lists.back().Ordered) {
    static const char* const Bullets[3] = {"\\u8226?", "\\u9702?", "\\u9642?"};
    return Bullets[(Lists.empty() ? 0 : Lists.size() - 1) % 3];
  }
  TListState& L = Lists.back();
  const int32_t N = L.Counter;
  if (L.Counter < 1000000) ++L.Counter;
  std::string R;
  if ((L.Type == 'a' || L.Type == 'A') && N > 0) {
    for (int32_t K = N; K > 0; K = (K - 1) / 26) R.insert(R.begin(), char('a' + (K - 1) % 26));
    if (L.Type == 'A')
      for (char& C : R) C = char(C - 32);
  } else if ((L.Type == 'i' || L.Type == 'I') && N > 0 && N < 4000) {
    static const std::pair<int, const char*> Roman[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    int32_t K = N;
    for (const auto& [Val, Str] : Roman)
      while (K >= Val) {
        R += Str;
        K -= Val;
      }
    if (L.Type == 'I')
      for (char& C : R) C = char(C - 32);
  } else {
    R = std::to_string(N);
  }
  return R + ".";
}

void THtmlToRtf::Picture(const TAttributeList& A) {
  const TAttribute* Src = A.Find(SrcSy);
  const std::string Url = Src ? Trim(Src->Utf8()) : std::string();
  if (PictureBytes >= kMaxPictureBytes) {
    ++PicturesOverBudget;
    return;
  }
  const std::string* Bytes = nullptr;
  if (!Url.empty() && ResolveImage) Bytes = ResolveImage(Url);
  if (!Bytes) {
    ++MissingPictures;
    return;
  }
  const TPicKind K = PictureKind(*Bytes);
  int32_t W = 0, H = 0;
  if (K == TPicKind::None || !PictureSize(*Bytes, K, W, H)) {
    ++UnreadPictures;
    return;
  }
  if (Bytes->size() > kMaxPictureBytes - PictureBytes) {
    ++PicturesOverBudget;
    return;
  }
  PictureBytes += Bytes->size();
  // The element's own width and height (pixels) win; one of them keeps the proportions.
  auto Attr = [&](Symb S) -> int32_t {
    const TAttribute* At = A.Find(S);
    if (!At || At->Name.find('%') != std::string::npos) return 0;
    const int32_t V = std::atoi(At->Name.c_str());
    return V > 0 && V <= 20000 ? V : 0;
  };
  const int32_t AW = Attr(WidthSy), AH = Attr(HeightSy);
  double DW = W, DH = H;
  if (AW && AH) {
    DW = AW;
    DH = AH;
  } else if (AW) {
    DH = DH * AW / DW;
    DW = AW;
  } else if (AH) {
    DW = DW * AH / DH;
    DH = AH;
  }
  // Pictures wider than the text are narrowed to it, as Word does when it imports them.
  const double MaxPx = kTextWidthTwips / 15.0;
  if (DW > MaxPx) {
    DH = DH * MaxPx / DW;
    DW = MaxPx;
  }
  OpenPara();
  std::string& O = *Out;
  O += K == TPicKind::Jpeg ? "{\\pict\\jpegblip" : "{\\pict\\pngblip";
  O += "\\picw" + std::to_string(W) + "\\pich" + std::to_string(H);
  O += "\\picwgoal" + std::to_string(std::max(1, int32_t(DW * 15 + 0.5)));
  O += "\\pichgoal" + std::to_string(std::max(1, int32_t(DH * 15 + 0.5))) + "\n";
  // The bytes as they are (\bin): a quarter of what hexadecimal digits cost the reader.
  O += "\\bin" + std::to_string(Bytes->size()) + " ";
  O += *Bytes;
  O += "}";
  AtLineStart = LastSpace = false;
  TrailingBlank = std::string::npos;
}

void THtmlToRtf::StartTable(const TAttributeList& A) {
  ClosePara();
  FlushLabel();
  ++TableDepth;
  TFrame F;
  F.Sym = TableSy;
  Push(F);
  if (TableDepth > 1) {
    // A table in a cell of another: its cells become paragraphs of that cell.
    if (TableDepth == 2) ++FlatTables;
    return;
  }
  const TAttribute* B = A.Find(BorderSy);
  TableBorders = B && (B->Name.empty() || std::atoi(B->Name.c_str()) > 0);
  const std::string Style = Lower(A.TheStyleText());
  if (Style.find("border") != std::string::npos && Style.find("solid") != std::string::npos)
    TableBorders = true;
  Cells.clear();
  RowOpen = CellOpen = false;
}

void THtmlToRtf::EndTable() {
  if (TableDepth == 0) return;
  PopTo({TableSy}, {});
  if (TableDepth == 1) {
    EndRow();
    Out = &Main;
  } else {
    ClosePara();
  }
  --TableDepth;
}

void THtmlToRtf::StartRow() {
  if (TableDepth != 1) {
    ClosePara();
    return;
  }
  EndRow();
  PopTo({TRSy}, {TableSy});
  TFrame F;
  F.Sym = TRSy;
  Push(F);
  RowOpen = true;
}

void THtmlToRtf::EndRow() {
  if (TableDepth != 1) return;
  EndCell();
  PopTo({TRSy}, {TableSy});
  RowOpen = false;
  if (Cells.empty()) return;
  std::string& O = Main;
  O += "\\trowd\\trgaph108";
  const bool AllWidths = std::all_of(Cells.begin(), Cells.end(),
                                     [](const TCell& C) { return C.WidthPx > 0; });
  int64_t Sum = 0;
  for (const TCell& C : Cells) Sum += C.WidthPx;
  int64_t X = 0;
  for (size_t I = 0; I < Cells.size(); ++I) {
    if (TableBorders)
      O += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
           "\\clbrdrr\\brdrs\\brdrw10";
    // Widths the cells state, narrowed together to the text width; else equal shares.
    int64_t W = kTextWidthTwips / int64_t(Cells.size());
    if (AllWidths && Sum > 0)
      W = std::max<int64_t>(1, std::min<int64_t>(Sum * 15, kTextWidthTwips) * Cells[I].WidthPx / Sum);
    X += W;
    O += "\\cellx" + std::to_string(X);
  }
  O += "\n";
  for (TCell& C : Cells) O += C.Rtf;
  O += "\\row\n";
  Cells.clear();
}

void THtmlToRtf::StartCell(const TAttributeList& A, bool AHeader) {
  if (TableDepth != 1) {
    ClosePara();
    Push(FrameOf(AHeader ? THSy : TDSy));
    return;
  }
  if (!RowOpen) StartRow();
  EndCell();
  FlushLabel();
  ClosePara();
  Cell = TCell();
  if (const TAttribute* W = A.Find(WidthSy))
    if (W->Name.find('%') == std::string::npos)
      Cell.WidthPx = std::clamp(std::atoi(W->Name.c_str()), 0, 20000);
  CellOpen = true;
  Out = &Cell.Rtf;
  Push(FrameOf(AHeader ? THSy : TDSy));
}

void THtmlToRtf::EndCell() {
  if (TableDepth != 1 || !CellOpen) return;
  FlushLabel();
  PopTo({TDSy, THSy}, {TRSy, TableSy});
  std::string& O = Cell.Rtf;
  static const std::string Par = "\\par\n";
  if (ParaOpen) {
    O += "\\cell\n";
    ParaOpen = false;
  } else if (O.size() >= Par.size() && O.compare(O.size() - Par.size(), Par.size(), Par) == 0) {
    O.resize(O.size() - Par.size());
    O += "\\cell\n";
  } else {
    O += "\\pard\\plain\\intbl\\cell\n";
  }
  AtLineStart = true;
  CellOpen = false;
  Out = &Main;
  if (Cells.size() < kMaxCells) {
    Cells.push_back(std::move(Cell));
    return;
  }
  // Cells past the row's limit join the last one as paragraphs: no text is lost.
  std::string& Last = Cells.back().Rtf;
  Last.resize(Last.size() - 6);  // "\cell\n"
  Last += "\\par\n" + Cell.Rtf;
}

void THtmlToRtf::StartElement(Symb S) {
  const TAttributeList& A = T.TagAttributes;
  switch (S) {
    case TitleSy:
    case StyleSy:
      DropText = true;
      return;
    case ScriptSy:
      T.MarkupOff = true;
      T.ReadChar();
      for (;;) {
        const Symb E = T.NextScriptToken();
        if (E == ScriptEndSy || E == EofSy) break;
      }
      T.MarkupOff = false;
      return;
    case BodySy:
      DropText = false;
      return;
    case BRSy:
      LineBreak();
      return;
    case ImageSy:
      Picture(A);
      return;
    case TableSy:
      StartTable(A);
      return;
    case TRSy:
      StartRow();
      return;
    case TDSy:
    case THSy:
      StartCell(A, S == THSy);
      return;
    case ULSy:
    case OLSy:
    case DirSy:
    case MenuSy: {
      FlushLabel();
      ClosePara();
      TListState L;
      L.Ordered = S == OLSy;
      if (const TAttribute* St = A.Find(StartSy)) L.Counter = std::clamp(St->Value, 0, 1000000);
      if (const TAttribute* Ty = A.Find(TypeSy))
        if (!Ty->Name.empty() && std::strchr("aAiI1", Ty->Name[0])) L.Type = Ty->Name[0];
      if (Lists.size() < 256) Lists.push_back(L);
      Push(FrameOf(S));
      return;
    }
    case LISy: {
      FlushLabel();
      ClosePara();
      PopTo({LISy}, {ULSy, OLSy, DirSy, MenuSy, TableSy, TDSy, THSy});
      if (!Lists.empty() && Lists.back().Ordered)
        for (const TAttribute& At : A.Items)
          if (At.Which == ValueSy) Lists.back().Counter = std::clamp(At.Value, 0, 1000000);
      PendingLabel = ListLabel();
      Push(FrameOf(S));
      return;
    }
    case PSy:
    case HeadingSy:
    case DivSy:
    case BlockQuoteSy:
    case Centersy:
    case AddressSy:
    case DLSy:
    case DTSy:
    case DDSy:
    case PreSy:
    case CaptionSy:
    case FormSy:
    case HRSy:
      PopTo({PSy, HeadingSy}, {TDSy, THSy, LISy, DivSy, BlockQuoteSy, TableSy, ULSy, OLSy});
      if (S == DTSy || S == DDSy) PopTo({DTSy, DDSy}, {DLSy, TableSy, TDSy, THSy, LISy});
      // A paragraph inside a list item opens with the item's label.
      if (!(PendingLabel.size() && (S == PSy || S == HeadingSy || S == DivSy))) FlushLabel();
      ClosePara();
      if (S == HRSy) return;
      Push(FrameOf(S));
      if (S == PreSy) {
        InPre = true;
        T.KeepTabs = true;
        // A line end right after <pre> belongs to the tag.
        if (T.CurrentChar == 13) T.ReadChar();
      }
      return;
    default:
      break;
  }
  // Inline elements (and those it does not know, whose text is kept) hold formatting.
  if (S == CommandSy || S == OtherSy || S == TextSy || S == EolSy) return;
  const TFrame F = FrameOf(S);
  if (F.Bold >= 0 || F.Italic >= 0 || F.Underline >= 0 || F.Strike >= 0 || F.VPos >= 0 ||
      F.HalfPoints || F.Mono || F.Align || S == SpanSy || S == FontSy || S == ASy)
    Push(F);
}

void THtmlToRtf::EndElement(Symb Start) {
  switch (Start) {
    case TitleSy:
    case StyleSy:
      DropText = false;
      return;
    case TableSy:
      EndTable();
      return;
    case TRSy:
      EndRow();
      return;
    case TDSy:
    case THSy:
      if (TableDepth == 1) {
        EndCell();
      } else {
        PopTo({TDSy, THSy}, {TableSy});
        ClosePara();
      }
      return;
    case ULSy:
    case OLSy:
    case DirSy:
    case MenuSy:
      FlushLabel();
      ClosePara();
      if (PopTo({Start}, {TableSy, TDSy, THSy}) && !Lists.empty()) Lists.pop_back();
      return;
    case LISy:
      FlushLabel();
      ClosePara();
      PopTo({LISy}, {ULSy, OLSy, DirSy, MenuSy, TableSy, TDSy, THSy});
      return;
    case PSy:
    case HeadingSy:
    case DivSy:
    case BlockQuoteSy:
    case Centersy:
    case AddressSy:
    case DLSy:
    case DTSy:
    case DDSy:
    case PreSy:
    case CaptionSy:
    case FormSy:
      FlushLabel();
      ClosePara();
      PopTo({Start}, {TableSy, TDSy, THSy});
      if (Start == PreSy) {
        InPre = false;
        T.KeepTabs = false;
      }
      return;
    default:
      PopTo({Start}, {TableSy, TDSy, THSy, TRSy});
      return;
  }
}

void THtmlToRtf::Token() {
  const Symb S = T.CurrentSymbol;
  if (S == TextSy) {
    Text(T.TextToken.S, false);
    return;
  }
  if (S == HeadingEndSy) {
    EndElement(HeadingSy);
    return;
  }
  // An end symbol names its start symbol; the start symbols have their own.
  static const std::vector<int16_t> StartOf = [] {
    std::vector<int16_t> R(SymbCount, -1);
    for (int K = 0; K < SymbCount; ++K) {
      const Symb E = EndSymbolOf(Symb(K));
      if (E != CommandSy && E != Symb(K) && R[E] < 0) R[E] = int16_t(K);
    }
    return R;
  }();
  if (StartOf[S] >= 0) {
    EndElement(Symb(StartOf[S]));
    return;
  }
  StartElement(S);
}

std::string THtmlToRtf::Convert(std::string AText, uint32_t ACodePage) {
  // Control characters (which no page shows) read as blanks.
  for (char& C : AText)
    if (C >= 0 && C < 9) C = ' ';
  T.SetText(std::move(AText), -1);
  T.CodePage = [ACodePage] { return ACodePage; };
  try {
    T.ReadChar();
    for (;;) {
      if (InPre && T.CurrentChar != '<' && T.CurrentChar != 0) {
        if (T.CurrentChar == 13) {
          LineBreak();
          T.ReadChar();
        } else if (T.CurrentChar < 9) {
          T.ReadChar();
        } else {
          T.TextToken.Clear();
          int32_t Column = 0;
          T.ReadPreText(Column);
          Text(T.TextToken.S, true);
        }
        continue;
      }
      T.NextToken();
      if (T.CurrentSymbol == EofSy) break;
      Token();
    }
  } catch (const std::exception&) {
    // An unclosed comment ends the document: what was read is kept.
  }
  FlushLabel();
  ClosePara();
  while (TableDepth > 0) EndTable();
  ClosePara();
  if (Warn) {
    if (MissingPictures)
      Warn(std::to_string(MissingPictures) +
           " picture(s) the embedded web document links to are not inside it: left out");
    if (UnreadPictures)
      Warn(std::to_string(UnreadPictures) +
           " picture(s) of the embedded web document are of a kind not read: left out");
    if (PicturesOverBudget)
      Warn(std::to_string(PicturesOverBudget) + " picture(s) of the embedded web document past " +
           std::to_string(kMaxPictureBytes >> 20) + " MB together: left out");
    if (FlatTables)
      Warn(std::to_string(FlatTables) +
           " table(s) inside table cells of the embedded web document are given as paragraphs");
  }
  return "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}"
         "{\\f1\\fmodern Courier New;}}\n" +
         Main + "}";
}

// The address of a data: picture decoded; nullopt when it is not one.
std::optional<std::string> DataUrl(const std::string& AUrl) {
  if (Lower(AUrl.substr(0, 5)) != "data:") return std::nullopt;
  const size_t Comma = AUrl.find(',');
  if (Comma == std::string::npos) return std::nullopt;
  const std::string Head = Lower(AUrl.substr(5, Comma - 5));
  const std::string_view Data = std::string_view(AUrl).substr(Comma + 1);
  if (Head.find(";base64") != std::string::npos) return DecodeBase64(Data);
  return UnescapeUrl(Data);
}

// The code page of an HTML text: a byte-order mark (UTF-16 text becomes UTF-8), the
// character set the document declares, else AFallback (0: Windows-1252).
uint32_t PrepareText(std::string& AText, uint32_t AFallback) {
  if (AText.size() >= 2 && uint8_t(AText[0]) == 0xFF && uint8_t(AText[1]) == 0xFE) {
    AText = Utf16ToUtf8(AText, false);
    return 65001;
  }
  if (AText.size() >= 2 && uint8_t(AText[0]) == 0xFE && uint8_t(AText[1]) == 0xFF) {
    AText = Utf16ToUtf8(AText, true);
    return 65001;
  }
  if (AText.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    AText.erase(0, 3);
    return 65001;
  }
  const std::string Declared = DeclaredCharset(AText);
  if (!Declared.empty()) return CodePageOfCharset(Declared);
  return AFallback ? AFallback : 1252;
}

}  // namespace

bool IsMhtChunk(const std::string& ABytes) {
  const std::string Head = Lower(ABytes.substr(0, 4096));
  return Head.find("mime-version") != std::string::npos ||
         (Head.rfind("content-type:", 0) == 0 && Head.find("multipart/") != std::string::npos);
}

bool IsHtmlChunk(const std::string& ABytes) {
  // UTF-16 text (with its byte-order mark) is looked at as UTF-8.
  const bool Wide = ABytes.size() >= 2 && ((uint8_t(ABytes[0]) == 0xFF && uint8_t(ABytes[1]) == 0xFE) ||
                                           (uint8_t(ABytes[0]) == 0xFE && uint8_t(ABytes[1]) == 0xFF));
  const std::string Bytes =
      Wide ? Utf16ToUtf8(std::string_view(ABytes).substr(0, 8192), uint8_t(ABytes[0]) == 0xFE)
           : ABytes.substr(0, 8192);
  size_t B = Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (B < Bytes.size() && std::strchr(" \t\r\n", Bytes[B]) && Bytes[B]) ++B;
  const std::string Head = Lower(std::string_view(Bytes).substr(B, 4096));
  if (Head.find("<html") != std::string::npos || Head.find("<body") != std::string::npos ||
      Head.find("<!doctype html") != std::string::npos)
    return true;
  return !Head.empty() && Head[0] == '<' && Head.compare(0, 5, "<?xml") != 0 &&
         Head.find("schemas.openxmlformats.org") == std::string::npos &&
         Head.find("schemas.microsoft.com") == std::string::npos;
}

std::string HtmlChunkToRtf(const std::string& ABytes, bool AMht,
                           const std::function<void(const std::string&)>& AWarn) {
  THtmlToRtf C;
  C.Warn = AWarn;
  // Pictures are decoded once, however often the document shows them.
  std::string DataBytes;
  std::map<const TMimePart*, std::string> Decoded;
  C.ResolveImage = [&](const std::string& U) -> const std::string* {
    std::optional<std::string> D = DataUrl(U);
    if (!D) return nullptr;
    DataBytes = std::move(*D);
    return &DataBytes;
  };
  if (!AMht) {
    std::string Text = ABytes;
    const uint32_t CP = PrepareText(Text, 0);
    return C.Convert(std::move(Text), CP);
  }
  const std::vector<TMimePart> Parts = ReadMime(ABytes);
  const TMimePart* Root = nullptr;
  for (const TMimePart& P : Parts)
    if (P.Type == "text/html") {
      Root = &P;
      break;
    }
  if (!Root) {
    if (AWarn) AWarn("the web archive holds no HTML document: nothing of it is read");
    return C.Convert(std::string(), 1252);
  }
  // The folder of the root's address: relative picture addresses are read against it.
  const std::string RootLoc = Lower(UnescapeUrl(Root->Location));
  const std::string RootDir = RootLoc.substr(0, RootLoc.rfind('/') + 1);
  std::map<std::string, const TMimePart*> ByLocation, ById;
  // Parts by the last step of their address, for addresses given from another folder.
  std::multimap<std::string, std::string> ByName;
  auto LastStep = [](const std::string& L) { return L.substr(L.rfind('/') + 1); };
  for (const TMimePart& P : Parts) {
    if (&P == Root) continue;
    if (!P.Location.empty()) {
      const std::string L = Lower(UnescapeUrl(P.Location));
      if (ByLocation.emplace(L, &P).second) ByName.emplace(LastStep(L), L);
    }
    if (!P.Id.empty()) ById.emplace(Lower(P.Id), &P);
  }
  C.ResolveImage = [&](const std::string& AUrl) -> const std::string* {
    if (std::optional<std::string> D = DataUrl(AUrl)) {
      DataBytes = std::move(*D);
      return &DataBytes;
    }
    std::string U = Lower(UnescapeUrl(AUrl));
    const TMimePart* P = nullptr;
    if (U.rfind("cid:", 0) == 0) {
      auto It = ById.find(U.substr(4));
      if (It != ById.end()) P = It->second;
    } else {
      while (U.rfind("./", 0) == 0) U.erase(0, 2);
      auto It = ByLocation.find(U);
      if (It == ByLocation.end()) It = ByLocation.find(RootDir + U);
      if (It == ByLocation.end() && !U.empty()) {
        // Last resort: a part whose address ends with the path given (looked for among
        // the parts of the same last step only).
        auto [B, E] = ByName.equal_range(LastStep(U));
        for (int32_t Tries = 0; B != E && Tries < 16; ++B, ++Tries) {
          const std::string& L = B->second;
          if (L.size() > U.size() && L.compare(L.size() - U.size(), U.size(), U) == 0 &&
              L[L.size() - U.size() - 1] == '/') {
            It = ByLocation.find(L);
            break;
          }
        }
      }
      if (It != ByLocation.end()) P = It->second;
    }
    if (!P) return nullptr;
    auto [Slot, New] = Decoded.try_emplace(P);
    if (New) Slot->second = DecodeBody(*P);
    return &Slot->second;
  };
  std::string Text = DecodeBody(*Root);
  const uint32_t CP = PrepareText(Text, CodePageOfCharset(Root->Charset));
  return C.Convert(std::move(Text), CP);
}

}  // namespace vellumo::kvconv
