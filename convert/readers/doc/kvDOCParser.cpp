#include "convert/readers/doc/kvDOCParser.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/word/kvWordStyles.h"
#include "convert/readers/doc/kvDOCFormFields.h"
#include "convert/readers/doc/kvDOCProperties.h"
#include "convert/readers/doc/kvDOCSprm.h"
#include "convert/readers/doc/kvDOCTables.h"
#include "convert/readers/kvSymbolBullets.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/SafeMath.h"
#include "platform/rtl/SharedBytesStream.h"

namespace vellumo::kvconv {

namespace {

constexpr size_t kMaxFieldDepth = 32;
// Tables nest at most this deep; deeper cells join the deepest table.
constexpr int32_t kMaxTableDepth = 32;

int32_t TwipsToPixelsRounded(int64_t V) {
  return int32_t(std::nearbyint((long double)(V)*96.0L / 1440.0L));
}

// Whether a style or the styles it is based on set small capitals.
bool StyleSmallCaps(const TkvWordStyles& Styles, const std::string& Id) {
  std::string At = Id;
  for (int Depth = 0; Depth < 32 && !At.empty(); ++Depth) {
    const TkvStyle* S = Styles.Find(At);
    if (!S) break;
    if (S->RunProperties)
      if (const auto* D =
              dynamic_cast<const TkvDocSpecificProperties*>(S->RunProperties->AdditionalInfo.get());
          D && D->SmallCaps != -1)
        return D->SmallCaps == 1;
    At = S->BasedOn;
  }
  return false;
}

// Whether a run was made of the small letters of small capitals (shown smaller).
bool IsSmallCapsStretch(const TkvRun* R) {
  const auto* D =
      R && R->RunProperties
          ? dynamic_cast<const TkvDocSpecificProperties*>(R->RunProperties->AdditionalInfo.get())
          : nullptr;
  return D && D->SmallCaps == 2;
}

// A field being read: its instruction, then its result runs.
struct TOpenField {
  std::u16string Code;
  std::vector<TkvRun*> Result;
  bool InResult = false;
  int64_t DataOffset = -1;  // a form field's record in the "Data" stream
  bool ShapeShown = false;  // a SHAPE field's result has shown its object
};

// True for the instruction of a SHAPE field, whose result is an object in its line.
bool IsShapeField(const std::u16string& Code) {
  size_t I = 0;
  while (I < Code.size() && (Code[I] == u' ' || Code[I] == u'\t')) ++I;
  const std::u16string_view Word = std::u16string_view(Code).substr(I, 5);
  if (Word.size() < 5) return false;
  for (size_t K = 0; K < 5; ++K)
    if ((Word[K] & ~0x20) != u"SHAPE"[K]) return false;
  return I + 5 == Code.size() || Code[I + 5] == u' ' || Code[I + 5] == u'\\';
}

// The base and ruby texts of an equation field that sets ruby over its base
// ("EQ \* jc2 \o\ad(\s\up 9(ruby),base)"): the raised argument is the ruby. False when
// the instruction is no such equation.
bool RubyOfEquation(const std::u16string& Code, std::u16string& Base, std::u16string& Ruby) {
  size_t I = 0;
  while (I < Code.size() && Code[I] == u' ') ++I;
  if (Code.compare(I, 2, u"EQ") != 0 && Code.compare(I, 2, u"eq") != 0) return false;
  const size_t O = Code.find(u"\\o");
  if (O == std::u16string::npos) return false;
  const size_t Open = Code.find(u'(', O);
  if (Open == std::u16string::npos) return false;
  // The arguments: split at top-level commas (or semicolons) up to the closing bracket.
  std::vector<std::u16string> Args(1);
  int Depth = 0;
  size_t K = Open + 1;
  for (; K < Code.size(); ++K) {
    const char16_t C = Code[K];
    if (C == u'(') ++Depth;
    if (C == u')' && Depth-- == 0) break;
    if ((C == u',' || C == u';') && Depth == 0) {
      Args.emplace_back();
      continue;
    }
    Args.back() += C;
  }
  if (K == Code.size() || Args.size() != 2) return false;
  Base.clear();
  Ruby.clear();
  for (const std::u16string& A : Args) {
    // A raised argument ("\s\up n(text)") is the ruby; its text is inside the brackets.
    const size_t Up = A.find(u"\\s\\up");
    std::u16string Text;
    if (Up != std::u16string::npos) {
      const size_t From = A.find(u'(', Up), To = A.rfind(u')');
      if (From == std::u16string::npos || To == std::u16string::npos || To < From) return false;
      Text = A.substr(From + 1, To - From - 1);
    } else {
      Text = A;
    }
    while (!Text.empty() && Text.front() == u' ') Text.erase(0, 1);
    while (!Text.empty() && Text.back() == u' ') Text.pop_back();
    (Up != std::u16string::npos ? Ruby : Base) = Text;
  }
  return !Base.empty() && !Ruby.empty();
}

}  // namespace

// ---------------------------------------------------------------- main-document parser

TkvDOCMainDocumentParser::TkvDOCMainDocumentParser(TkvDOCParser& AParser) : FParser(AParser) {}

TkvDOCMainDocumentParser::~TkvDOCMainDocumentParser() {
  for (TkvFootnote& F : FFootnotes)
    for (TkvDocItem* I : F.Items) delete I;
}

void TkvDOCMainDocumentParser::Initialize() {
  ReadDocumentSettings();
  Stories = std::make_unique<TkvDOCStories>(FParser.Package);
  Lists.Read(FParser.Package);
  Drawings.Read(FParser.Package);
  const TkvFIBBase& F = *FParser.Package.FIB;
  ReadNotes(false, F.FcPlcffndRef, F.LcbPlcffndRef, F.FcPlcffndTxt, F.LcbPlcffndTxt);
  ReadNotes(true, F.FcPlcfendRef, F.LcbPlcfendRef, F.FcPlcfendTxt, F.LcbPlcfendTxt);
}

namespace {

// Lower-case Roman numerals (endnote marks): i, ii, iii, iv ...
std::u16string LowerRoman(int32_t N) {
  static const std::pair<int32_t, const char16_t*> Parts[] = {
      {1000, u"m"}, {900, u"cm"}, {500, u"d"}, {400, u"cd"}, {100, u"c"}, {90, u"xc"}, {50, u"l"},
      {40, u"xl"},  {10, u"x"},   {9, u"ix"},  {5, u"v"},    {4, u"iv"},  {1, u"i"}};
  std::u16string R;
  for (const auto& [V, S] : Parts)
    while (N >= V && R.size() < 64) {
      R += S;
      N -= V;
    }
  return R;
}

}  // namespace

void TkvDOCMainDocumentParser::ReadNotes(bool AEndnote, uint32_t AFcRef, uint32_t ALcbRef,
                                         uint32_t AFcTxt, uint32_t ALcbTxt) {
  // References: n + 1 positions, then n two-byte descriptors (non-zero: numbered by Word).
  // Texts: a position per note and one after the last, in the note story. Both tables stay
  // inside the table stream and their lcb; a damaged table loses only the notes.
  const std::string_view T = FParser.Package.TableStream;
  const std::string Story = AEndnote ? "EndNote" : "FootNote";
  if (ALcbRef < 10 || (ALcbRef - 4) % 6 != 0 || uint64_t(AFcRef) + ALcbRef > T.size()) return;
  const int64_t MainLength = int64_t(Stories->DocumentContent.at("MainDocument").size());
  const int64_t StoryLength = int64_t(Stories->DocumentContent.at(Story).size());
  const std::u16string& Main = Stories->DocumentContent.at("MainDocument");
  const uint32_t N = (ALcbRef - 4) / 6;
  TkvBinaryReader R(T, FParser.Package.FIB->TableStreamName());
  std::vector<int64_t> Refs, Texts;
  std::vector<int16_t> Auto;
  R.Seek(0, AFcRef);
  for (uint32_t K = 0; K <= N; ++K) Refs.push_back(int64_t(int32_t(R.GetDecimalValue(4))));
  for (uint32_t K = 0; K < N; ++K) Auto.push_back(int16_t(R.GetDecimalValue(2)));
  if (ALcbTxt >= 8 && uint64_t(AFcTxt) + ALcbTxt <= T.size()) {
    R.Seek(0, AFcTxt);
    for (uint32_t K = 0; K < ALcbTxt / 4; ++K)
      Texts.push_back(std::clamp<int64_t>(int32_t(R.GetDecimalValue(4)), 0, StoryLength));
  }
  int32_t Number = 0;
  for (uint32_t K = 0; K < N; ++K) {
    TNote Note;
    Note.Endnote = AEndnote;
    Note.RefCP = Refs[K];
    if (K + 1 < Texts.size() && Texts[K] < Texts[K + 1]) {
      Note.TextStart = Texts[K];
      Note.TextEnd = Texts[K + 1];
    }
    const bool Numbered = Auto[K] != 0;
    if (Numbered) {
      ++Number;
      const std::string D = std::to_string(Number);
      Note.Mark = AEndnote ? LowerRoman(Number) : std::u16string(D.begin(), D.end());
    }
    // Only a numbered mark (special character 2) is replaced by its number; a mark the
    // author typed stays as its own text.
    if (Numbered && Note.RefCP >= 0 && Note.RefCP < MainLength && Main[size_t(Note.RefCP)] == 2 &&
        !FNoteAtRef.count(Note.RefCP))
      FNoteAtRef[Note.RefCP] = FNotes.size();
    if (Note.TextEnd > Note.TextStart)
      FNoteTextAt[AEndnote ? 1 : 0].emplace(Note.TextStart, FNotes.size());
    FNotes.push_back(std::move(Note));
  }
}

TkvDOCMainDocumentParser::TNote* TkvDOCMainDocumentParser::NoteOfMark(const std::string& Story,
                                                                      int64_t ACP) {
  if (Story == "MainDocument") {
    auto It = FNoteAtRef.find(ACP);
    return It == FNoteAtRef.end() ? nullptr : &FNotes[It->second];
  }
  const bool Endnote = Story == "EndNote";
  if (!Endnote && Story != "FootNote") return nullptr;
  const auto& Starts = FNoteTextAt[Endnote ? 1 : 0];
  auto It = Starts.upper_bound(ACP);
  if (It == Starts.begin()) return nullptr;
  TNote& N = FNotes[std::prev(It)->second];
  return ACP < N.TextEnd ? &N : nullptr;
}

bool TkvDOCMainDocumentParser::AddPicture(const std::string& Name, std::string_view Bytes) {
  TkvResourceCollection* RC = FParser.Mediator()->ResourceCollection.get();
  if (!RC) return false;
  if (RC->ContainsResource(Name)) return true;
  if (Bytes.empty()) return false;
  auto R = std::make_unique<TkvImageResource>(Name);
  while (RC->ContainsResource(FNextResourceId)) ++FNextResourceId;
  R->ResourceId = FNextResourceId++;
  // The bytes are kept as they are; they are decoded only when the picture is drawn.
  const size_t Hash = std::hash<std::string_view>()(Bytes);
  TSharedBytesStream::TBytes Shared;
  for (auto [It, End] = FPictureBytes.equal_range(Hash); It != End && !Shared; ++It) {
    TSharedBytesStream::TBytes Known = It->second.lock();
    if (Known && Known->size() == Bytes.size() &&
        std::equal(Known->begin(), Known->end(), Bytes.begin(), [](uint8_t A, char B) {
          return A == uint8_t(B);
        }))
      Shared = std::move(Known);
  }
  if (!Shared) {
    Shared = std::make_shared<const std::vector<uint8_t>>(Bytes.begin(), Bytes.end());
    FPictureBytes.emplace(Hash, Shared);
  }
  auto S = std::make_unique<TSharedBytesStream>(std::move(Shared));
  R->ImageFormat = PictureFormat(Bytes);
  R->SetResourceStream(S.release());
  if (!RC->AddResource(R.get())) return false;
  R.release();
  return true;
}

TkvDocItem* TkvDOCMainDocumentParser::InlinePicture(const TkvDocSpecificProperties& D) {
  const int64_t At = D.LocationOffset;
  const std::string Name = std::to_string(At);
  auto Known = FInlineSizes.find(At);
  if (Known == FInlineSizes.end()) {
    TkvInlinePicture Pic;
    if (!ReadInlinePicture(FParser.Package.DataStream, At, Pic, &Drawings.InflateBudget) ||
        !AddPicture(Name, Pic.Bytes))
      Pic.Width = Pic.Height = -1;  // remembered: a damaged picture is not read again
    Known = FInlineSizes.emplace(At, std::make_pair(Pic.Width, Pic.Height)).first;
  }
  if (Known->second.first < 0) return nullptr;
  auto Img = std::make_unique<TkvWordImage>(FParser.Mediator()->ResourceCollection.get());
  Img->IsInLine = true;
  Img->SetResourceName(Name);
  Img->SetWidth(Known->second.first);
  Img->SetHeight(Known->second.second);
  return Img.release();
}

std::vector<TkvDocItem*> TkvDOCMainDocumentParser::DrawnObject(int64_t CP, bool AInLine,
                                                               bool AHeader) {
  std::vector<TkvDocItem*> Out;
  const TkvSPA* A = Drawings.AnchorAt(CP, AHeader);
  if (!A) return Out;
  const TkvShapesProperties* SP = Drawings.Shape(A->Lid);
  if (!SP) return Out;
  if (!SP->IsGroup) {
    if (TkvDocItem* I = DrawnShape(*A, A->Lid, A->Rect, AInLine, AHeader, true)) Out.push_back(I);
    return Out;
  }
  // A group or drawing canvas: each of its shapes where its anchor in the group puts it,
  // placed from the same reference as the group. Text wraps round the group as a whole:
  // an empty box of the group's size, drawn as nothing, carries the wrap.
  const std::vector<TkvGroupMember> Members = Drawings.GroupMembers(A->Lid, A->Rect);
  if (Members.empty()) return Out;
  if (AInLine) {
    // In its line (a SHAPE field's result) the group is one character of its size: an
    // empty box that holds the group's shapes at their places within it, so that they
    // move with it wherever the line puts it.
    auto Room = std::make_unique<TkvTextBox>();
    Room->ShapeProperties->Filled = false;
    PlaceDrawing(*A, A->Rect, true, AHeader, false, *Room, *Room);
    for (const TkvGroupMember& M : Members) {
      // Anchors come from the file: differences saturate instead of wrapping round.
      const TRect In(SatSub(M.Rect.Left, A->Rect.Left), SatSub(M.Rect.Top, A->Rect.Top),
                     SatSub(M.Rect.Right, A->Rect.Left), SatSub(M.Rect.Bottom, A->Rect.Top));
      if (TkvDocItem* I = DrawnShape(*A, M.Lid, In, false, AHeader, false)) Room->Add(I);
    }
    Out.push_back(Room.release());
    return Out;
  }
  if (!AInLine && !AHeader && (A->Wr == 1 || A->Wr == 2 || A->Wr == 4 || A->Wr == 5)) {
    auto Room = std::make_unique<TkvTextBox>();
    Room->ShapeProperties->Filled = false;
    PlaceDrawing(*A, A->Rect, false, AHeader, true, *Room, *Room);
    Room->ZOrder = std::max(SP->DrawingOrder, 0);
    Room->PositionX = A->Rect.Left;
    Room->PositionY = A->Rect.Top;
    Out.push_back(Room.release());
  }
  for (const TkvGroupMember& M : Members)
    if (TkvDocItem* I = DrawnShape(*A, M.Lid, M.Rect, false, AHeader, false)) Out.push_back(I);
  return Out;
}

bool TkvDOCMainDocumentParser::StandsInLine(int64_t CP, bool AHeader) const {
  const TkvSPA* A = Drawings.AnchorAt(CP, AHeader);
  const TkvShapesProperties* SP = A ? Drawings.Shape(A->Lid) : nullptr;
  // Word writes a drawing set in line with the text as a SHAPE field whose object is
  // anchored without wrapping (wrap kind 3): it takes its room in the line like a
  // character, whatever its anchor's reference says.
  return SP && (SP->PosRelH == 3 || SP->PosRelV == 3 || A->Wr == 3);
}

void TkvDOCMainDocumentParser::PlaceDrawing(const TkvSPA& A, const TRect& Rect, bool AInLine,
                                            bool AHeader, bool AWrap, TkvDocItem& Item,
                                            TkvDrawingPlacement& P) {
  Item.SetBoundingRect(Rect);
  if (AInLine) {  // in the line, as a character of the anchor's size
    P.IsInLine = true;
    return;
  }
  P.IsInLine = false;
  P.BehindDoc = A.FBelowText;
  // The anchor's rectangle is where the writer placed the shape, measured from the
  // reference Bx and By name; the shape's alignment only restates it (and writers fill it
  // loosely), so the rectangle places the shape. Margin-relative offsets are measured
  // from the top margin's edge, not from the page's top.
  P.HAlignment = dhaNoAlignment;
  P.VAlignment = dvaNoAlignment;
  int32_t Bx = A.Bx, By = A.By;
  if (AHeader) {
    // A header's or footer's anchor does not say what its rectangle is measured from (it
    // names the column and paragraph whatever the shape's reference): the shape's own
    // properties do, and its rectangle counts from there (a logo placed on the page
    // stands where the page puts it, not below the header's paragraph).
    // A shape aligned (centred, at the right, at the bottom) keeps the anchor's frame: its
    // rectangle is where the writer put it in that frame.
    if (const TkvShapesProperties* SP = Drawings.Shape(A.Lid)) {
      if (SP->PosRelH >= 0 && SP->PosRelH <= 2 &&
          (SP->HAlignment == dhaNoAlignment || SP->HAlignment == dhaLeft))
        Bx = SP->PosRelH;
      if (SP->PosRelV >= 0 && SP->PosRelV <= 2 &&
          (SP->VAlignment == dvaNoAlignment || SP->VAlignment == dvaTop))
        By = SP->PosRelV;
    }
  }
  P.HRelativePosition = Bx == 1 ? hrpPage : Bx == 2 ? hrpColumn : hrpMargin;
  P.VRelativePosition = By == 1 ? vrpPage : By == 2 ? vrpParagraph : vrpMargin;
  // A header's or footer's drawing (a logo, a watermark) stands over or under its
  // text without moving it: the header's small region has no room to wrap round it.
  if (AHeader || !AWrap) return;
  if (A.Wr == 1)
    P.Wrap = std::make_unique<TkvWrapTopAndBottom>();
  else if (A.Wr == 2 || A.Wr == 4 || A.Wr == 5)
    P.Wrap = std::make_unique<TkvWrapSquare>();
  if (!P.Wrap) return;
  P.Wrap->WrapText = A.Wrk == 1   ? wtLeft
                     : A.Wrk == 2 ? wtRight
                     : A.Wrk == 3 ? wtLargest
                                  : wtBothSides;
  // The room kept between the shape (or group) and the text round it, from its properties
  // (EMU; an eighth of an inch at the sides unless the file says otherwise).
  if (const TkvShapesProperties* SP = Drawings.Shape(A.Lid)) {
    auto Px = [](long double Emu) {
      return int32_t(std::clamp<long double>(std::nearbyint(Emu / 9525.0L), 0, 10000));
    };
    P.DistL = Px(SP->WrapDistLeft);
    P.DistT = Px(SP->WrapDistTop);
    P.DistR = Px(SP->WrapDistRight);
    P.DistB = Px(SP->WrapDistBottom);
  }
}

TkvDocItem* TkvDOCMainDocumentParser::DrawnShape(const TkvSPA& A, int64_t Lid, const TRect& Rect,
                                                 bool AInLine, bool AHeader, bool AWrap) {
  const TkvShapesProperties* SP = Drawings.Shape(Lid);
  if (!SP) return nullptr;
  if (SP->IsImage()) {
    // Floating pictures are named apart from inline ones (named by their position in the
    // "Data" stream), so a shape id never picks up an inline picture of the same number.
    const std::string Name = "shape " + std::to_string(Lid);
    // A cropped picture shows only the part its crop leaves, stretched over the anchor. It
    // is cut once: a picture already kept under its name is not decoded again, and shapes
    // showing the same picture with the same crop share the cut.
    const TkvResourceCollection* RC = FParser.Mediator()->ResourceCollection.get();
    const std::string* Shown = SP->ImageStream.get();
    if (SP->IsCropped() && RC && !RC->ContainsResource(Name)) {
      const auto Key = std::make_tuple(SP->ImageStream.get(), SP->CropFromLeft, SP->CropFromTop,
                                       SP->CropFromRight, SP->CropFromBottom);
      auto It = FCroppedPictures.find(Key);
      if (It == FCroppedPictures.end())
        It =
            FCroppedPictures
                .emplace(Key, CroppedPicture(*SP->ImageStream, SP->CropFromLeft / 65536.0,
                                             SP->CropFromTop / 65536.0, SP->CropFromRight / 65536.0,
                                             SP->CropFromBottom / 65536.0))
                .first;
      Shown = &It->second;
    }
    if (!AddPicture(Name, *Shown)) return nullptr;
    auto Img = std::make_unique<TkvWordImage>(FParser.Mediator()->ResourceCollection.get());
    Img->SetResourceName(Name);
    PlaceDrawing(A, Rect, AInLine, AHeader, AWrap, *Img, *Img);
    Img->TkvDrawingPlacement::ZOrder = std::max(SP->DrawingOrder, 0);
    // A turned picture is drawn turned about its place's centre.
    Img->TkvDrawingPlacement::RotationAngle = int32_t(std::lround(double(SP->RotationDegrees()))) % 360;
    Img->PositionX = Rect.Left;
    Img->PositionY = Rect.Top;
    return Img.release();
  }
  // A text box, or an AutoShape (a rectangle, an ellipse, a line, a triangle, an arrow, a
  // freeform ...) with or without text: a box of the model with the shape's outline, fill
  // and line.
  const TkvFTXBXS* T = Drawings.TextBox(Lid, AHeader);
  const std::string BoxStory = AHeader ? "HeaderTextBox" : "TextBox";
  const bool HasText = T && Stories->ParagraphInDocSections.count(BoxStory);
  TkvShapeGeometry Geometry = sgRectangle;
  std::vector<TkvShapePath> Paths;
  // A turned shape is drawn turned about the anchor's centre; from 45 up to 135 degrees
  // (and 225 up to 315) the anchor holds its box turned a quarter, sides swapped.
  const long double AnchorW = Rect.Right - Rect.Left, AnchorH = Rect.Bottom - Rect.Top;
  const bool Swap = SP->RotationSwapsBox();
  const long double OwnW = Swap ? AnchorH : AnchorW, OwnH = Swap ? AnchorW : AnchorH;
  const TkvShapesProperties::TDraw How = SP->Geometry(Geometry, Paths, OwnW, OwnH);
  if (How == TkvShapesProperties::sdShape)
    SP->Rotate(Geometry, Paths, OwnW, OwnH, AnchorW, AnchorH);
  if (How == TkvShapesProperties::sdNothing && !HasText) return nullptr;
  auto Box = std::make_unique<TkvTextBox>();
  Box->ShapeProperties->Geometry = How == TkvShapesProperties::sdNothing ? sgRectangle : Geometry;
  Box->ShapeProperties->Paths = std::move(Paths);
  Box->ShapeProperties->Filled = SP->Filled;
  Box->ShapeProperties->FlipH = SP->FlipH;
  Box->ShapeProperties->FlipV = SP->FlipV;
  Box->ShapeProperties->SolidFill = SP->FillColor;
  if (SP->Lined) {
    Box->ShapeProperties->LineProperties = std::make_unique<TkvLineProperties>();
    Box->ShapeProperties->LineProperties->SolidFill = SP->LineColor;
    Box->ShapeProperties->LineProperties->Width = int32_t(std::nearbyint(SP->LineWidth));
  }
  if (How == TkvShapesProperties::sdOutline) {
    // A shape of a kind not drawn here: its box's outline shows where it stands, in its
    // line colour (its fill colour when it has no line), without hiding what lies under.
    Box->ShapeProperties->Filled = false;
    if (!SP->Lined && SP->Filled) {
      Box->ShapeProperties->LineProperties = std::make_unique<TkvLineProperties>();
      Box->ShapeProperties->LineProperties->SolidFill = SP->FillColor;
    }
  }
  // A shape without text keeps its anchor's size.
  if (HasText) Box->BodyProperties->AutoFit = SP->ShapeAutoFit;
  if (HasText) Box->BodyProperties->WrapText = SP->WrapText != 2;
  Box->BodyProperties->LeftInset = int32_t(std::nearbyint(SP->MarginLeft));
  Box->BodyProperties->TopInset = int32_t(std::nearbyint(SP->MarginTop));
  Box->BodyProperties->RightInset = int32_t(std::nearbyint(SP->MarginRight));
  Box->BodyProperties->BottomInset = int32_t(std::nearbyint(SP->MarginBottom));
  // The text-box story holds no drawings of its own here, so this does not recurse.
  if (HasText)
    for (TkvDocItem* I : BuildStoryItems(BoxStory, T->CpStart, T->CpEnd + 1)) Box->Add(I);
  PlaceDrawing(A, Rect, AInLine, AHeader, AWrap, *Box, *Box);
  // Floating shapes stack in the drawing's order, not in the order their anchors come in
  // the text: a cover page's text boxes stand over the filled shape drawn before them.
  Box->ZOrder = std::max(SP->DrawingOrder, 0);
  // Its text and pictures turn with it, about its place's centre.
  Box->RotationAngle = int32_t(std::lround(double(SP->RotationDegrees()))) % 360;
  Box->PositionX = Rect.Left;
  Box->PositionY = Rect.Top;
  return Box.release();
}

void TkvDOCMainDocumentParser::ReadDocumentSettings() {
  const TkvFIBBase& F = *FParser.Package.FIB;
  const std::string_view T = FParser.Package.TableStream;
  if (F.LcbDop < 12 || uint64_t(F.FcDop) + F.LcbDop > T.size()) return;
  TkvBinaryReader R(T, F.TableStreamName());
  R.Seek(0, F.FcDop);
  FParser.Mediator()->EvenOddHeaders = (R.GetDecimalValue(1) & 1) != 0;
  R.Seek(0, int64_t(F.FcDop) + 10);
  TabWidth = (long double)(R.GetDecimalValue(2)) * 96.0L / 1440.0L;
  FParser.Mediator()->DefaultTabStop = int32_t(std::nearbyint(TabWidth));
}

TkvParagraph* TkvDOCMainDocumentParser::BuildParagraph(const std::string& Story,
                                                       const TkvDocParagraph& DP,
                                                       bool ClosesSection) {
  TkvDocumentMediator* M = FParser.Mediator();
  const std::u16string& Text = Stories->DocumentContent.at(Story);
  const TkvBinaryReader Word(FParser.Package.WordDocumentStream, "WordDocument");
  TkvDOCSprmContext Ctx;
  Ctx.FontName = [this](int32_t I) { return FParser.Fonts.GetFontName(I); };
  Ctx.DataStream = FParser.Package.DataStream;
  auto* P = new TkvParagraph();
  P->ParagraphProperties->StyleID = std::to_string(DP.ISTD);
  DocSpecific(*P->ParagraphProperties);
  // The paragraph's own modifiers, then those of the piece that holds its mark (a
  // fast-saved file's later edits).
  const TkvBinaryReader PieceBytes(Stories->PieceSprms, "piece modifiers");
  auto ApplyParagraph = [&](TkvParagraphProperties& To) {
    if (DP.PRL) {
      TkvBinaryReader R = Word;
      ParseParagraphProperties(To, *DP.PRL, R, Ctx);
    }
    if (DP.PiecePRL) {
      TkvBinaryReader R = PieceBytes;
      ParseParagraphProperties(To, *DP.PiecePRL, R, Ctx);
    }
  };
  ApplyParagraph(*P->ParagraphProperties);
  if (DP.BreakOnly) P->ParagraphProperties->SpaceBefore = P->ParagraphProperties->SpaceAfter = 0;
  const TkvStyle* Style = M->WordStyles->Find(std::to_string(DP.ISTD));
  if (Style) Ctx.StyleRun = Style->RunProperties.get();
  // The model's left and right are the reading direction's start and end: in a
  // right-to-left paragraph the older modifier's page sides are swapped.
  auto PhysicalAlignment = [&](TkvParagraphProperties& To) {
    const int8_t Jc = DocSpecific(To).PhysicalJc;
    const int8_t BiDi = To.BiDi != -1                                   ? To.BiDi
                        : Style && Style->ParagraphProperties ? Style->ParagraphProperties->BiDi
                                                              : int8_t(-1);
    if (BiDi == 1 && (Jc == 0 || Jc == 2)) To.SetHAlignment(Jc == 0 ? haRight : haLeft);
  };
  PhysicalAlignment(*P->ParagraphProperties);
  P->ContainsSection = ClosesSection;

  // A list paragraph: the list named directly or by the style; the level's paragraph
  // properties come first, the paragraph's own after them.
  int32_t Ilfo = P->ParagraphProperties->NumberID, Ilvl = P->ParagraphProperties->NumberLevel;
  if (Ilfo == -1 && Style && Style->ParagraphProperties) {
    Ilfo = Style->ParagraphProperties->NumberID;
    if (Ilvl == -1) Ilvl = Style->ParagraphProperties->NumberLevel;
  }
  std::u16string Number;
  const TkvLVL* Level = Lists.Level(Ilfo, std::max(Ilvl, 0));
  if (Level) {
    auto Fresh = std::make_unique<TkvParagraphProperties>();
    Fresh->StyleID = P->ParagraphProperties->StyleID;
    TkvBinaryReader T(FParser.Package.TableStream, FParser.Package.FIB->TableStreamName());
    ParseParagraphProperties(*Fresh, Level->Papx, T, Ctx);
    ApplyParagraph(*Fresh);
    // Numbered here: the shared numbering must not number the paragraph again.
    Fresh->NumberID = Fresh->NumberLevel = -1;
    Fresh->ExplicitlySetParaProperties &= uint16_t(~0x110u);
    PhysicalAlignment(*Fresh);
    P->ParagraphProperties = std::move(Fresh);
    Number = Lists.NextNumber(Ilfo, std::max(Ilvl, 0));
  }

  // Where the paragraph's items go: the paragraph, or the result of the innermost field.
  std::vector<TOpenField> Fields;
  size_t Ignored = 0;  // field marks beyond the depth cap
  auto Sink = [&](TkvRun* R) {
    if (!Fields.empty() && Fields.back().InResult)
      Fields.back().Result.push_back(R);
    else
      P->Add(R);
  };
  const auto& Chars = Stories->CharacterInDocSections.at(Story);
  auto It = std::upper_bound(Chars.begin(), Chars.end(), DP.CP,
                             [](int64_t V, const TkvDocCharacter& C) { return V < C.CP; });
  if (It != Chars.begin()) --It;
  for (; It != Chars.end() && It->CP < DP.End; ++It) {
    const int64_t A = std::max(It->CP, DP.CP);
    const int64_t B = std::min(std::next(It) == Chars.end() ? DP.End : std::next(It)->CP, DP.End);
    if (A >= B) continue;
    auto Props = std::make_unique<TkvRunProperties>();
    if (It->PRL) {
      TkvBinaryReader R = Word;
      ParseTextRunProperties(*Props, *It->PRL, R, Ctx);
    }
    if (It->PiecePRL) {
      TkvBinaryReader R = PieceBytes;
      ParseTextRunProperties(*Props, *It->PiecePRL, R, Ctx);
    }
    const TkvDocSpecificProperties& D = DocSpecific(*Props);
    if (Props->Hidden || D.IsDeleted) continue;
    // Small capitals: the run's own setting, else its character style's, else the
    // paragraph style's (capitals win over them).
    const bool SmallCaps =
        !Props->Caps && (D.SmallCaps != -1 ? D.SmallCaps == 1
                         : !Props->StyleID.empty() && M->WordStyles->Find(Props->StyleID)
                             ? StyleSmallCaps(*M->WordStyles, Props->StyleID)
                             : StyleSmallCaps(*M->WordStyles, std::to_string(DP.ISTD)));
    TkvRun* Run = nullptr;
    std::u16string Cur;
    auto NewRun = [&] {
      if (!Run) {
        Run = new TkvRun();
        Run->RunProperties = Props->Clone();
        Sink(Run);
      }
    };
    auto Flush = [&] {
      if (Cur.empty()) return;
      if (!SmallCaps) {
        NewRun();
        Run->Add(new TkvTextitem(Cur, nullptr));
        Cur.clear();
        return;
      }
      // Capitals and other characters as written; each stretch of small letters a run of
      // its own in capitals, made smaller once the run's size is known (below).
      auto IsSmall = [](char16_t C) {
        return WideUpperCase(std::u16string_view(&C, 1)) != std::u16string_view(&C, 1);
      };
      for (size_t I = 0; I < Cur.size();) {
        const bool Small = IsSmall(Cur[I]);
        size_t J = I + 1;
        while (J < Cur.size() && IsSmall(Cur[J]) == Small) ++J;
        if (!Small) {
          NewRun();
          Run->Add(new TkvTextitem(Cur.substr(I, J - I), nullptr));
        } else {
          Run = nullptr;
          auto* SR = new TkvRun();
          SR->RunProperties = Props->Clone();
          auto Mark = std::make_unique<TkvDocSpecificProperties>();
          Mark->SmallCaps = 2;
          SR->RunProperties->AdditionalInfo = std::move(Mark);
          SR->Add(
              new TkvTextitem(WideUpperCase(std::u16string_view(Cur).substr(I, J - I)), nullptr));
          Sink(SR);
        }
        I = J;
      }
      Cur.clear();
    };
    auto EndRun = [&] {
      Flush();
      Run = nullptr;
    };
    for (int64_t K = A; K < B; ++K) {
      char16_t C = Text[size_t(K)];
      if (D.IsSymbol && C >= 0x20) {
        // A symbol: the character and font the modifier names.
        EndRun();
        auto SP = Props->Clone();
        SP->SetFontName(FParser.Fonts.GetFontName(D.SymbolFontIndex));
        auto* SR = new TkvRun();
        SR->RunProperties = std::move(SP);
        SR->Add(new TkvTextitem(std::u16string(1, D.SymbolChar), nullptr));
        Sink(SR);
        continue;
      }
      if (C == 0x13) {  // field begin
        EndRun();
        if (Fields.size() < kMaxFieldDepth) {
          Fields.emplace_back();
          if (D.IsBinaryData) Fields.back().DataOffset = D.LocationOffset;
        } else
          ++Ignored;
        continue;
      }
      if (C == 0x14) {  // field separator
        EndRun();
        if (!Ignored && !Fields.empty()) Fields.back().InResult = true;
        continue;
      }
      if (C == 0x15) {  // field end
        EndRun();
        if (Ignored) {
          --Ignored;
          continue;
        }
        if (Fields.empty()) continue;
        TOpenField F = std::move(Fields.back());
        Fields.pop_back();
        if (!Fields.empty() && !Fields.back().InResult) {
          // A field inside an instruction: its result text joins the instruction.
          for (TkvRun* R : F.Result) {
            for (TkvDocItem* I : R->Items())
              if (auto* T = dynamic_cast<TkvTextitem*>(I)) Fields.back().Code += T->Text;
            delete R;
          }
          continue;
        }
        if (!Fields.empty()) {  // nested in a result: its result runs join the outer one
          for (TkvRun* R : F.Result) Fields.back().Result.push_back(R);
          continue;
        }
        auto Code = std::make_unique<TkvFieldCode>();
        Code->SetCode(F.Code);
        // Ruby set by an equation and stored without a result: the base, then the ruby
        // raised after it.
        std::u16string Base, Ruby;
        if (F.Result.empty() && RubyOfEquation(F.Code, Base, Ruby)) {
          auto* B = new TkvRun();
          B->RunProperties = Props->Clone();
          B->Add(new TkvTextitem(Base, nullptr));
          auto* R = new TkvRun();
          R->RunProperties = Props->Clone();
          R->RunProperties->TextAlignment = taSuperscript;
          R->Add(new TkvTextitem(Ruby, nullptr));
          F.Result = {B, R};
        }
        // A check box or drop-down list shows the state its record holds.
        std::u16string Shown;
        if (F.DataOffset >= 0 &&
            (Code->Instruction == u"FORMCHECKBOX" || Code->Instruction == u"FORMDROPDOWN") &&
            FormFieldShownText(FParser.Package.DataStream, F.DataOffset, Shown)) {
          for (TkvRun* R : F.Result) delete R;
          F.Result.clear();
          if (!Shown.empty()) {
            auto* R = new TkvRun();
            R->RunProperties = Props->Clone();
            R->Add(new TkvTextitem(Shown, nullptr));
            F.Result.push_back(R);
          }
        }
        P->Add(TkvWordHelperFunctions::GetField(M->Document, std::move(Code), std::move(F.Result),
                                                false)
                   .release());
        continue;
      }
      if (!Fields.empty() && !Fields.back().InResult) {  // the instruction is not shown
        Fields.back().Code += C;
        continue;
      }
      if (D.IsSpecial && C == 2) {
        // A numbered footnote or endnote mark: its number, in the mark's own formatting
        // (the note reference style raises it). The main story's mark gets a run of its
        // own, by which the layout finds the note.
        TNote* N = NoteOfMark(Story, K);
        if (N && !N->Mark.empty()) {
          EndRun();
          NewRun();
          Run->Add(new TkvTextitem(N->Mark, nullptr));
          if (Story == "MainDocument") N->RefRun = Run;
          EndRun();
        }
        continue;
      }
      if (D.IsSpecial && !D.IsEmbeddedObject && (C == 1 || C == 8)) {
        // A picture, or a floating picture or text box anchored here (main and header
        // stories).
        // A SHAPE field's result may hold the object and a picture of it as well: the
        // first one shown is kept. The object stands in its line when its shape is placed
        // by the character and line (a drawing in line with the text); one placed by its
        // column, paragraph, margin or page floats where its anchor puts it, with the
        // wrapping its anchor gives, as it does outside the field.
        TOpenField* Shape = !Fields.empty() && Fields.back().InResult &&
                                    IsShapeField(Fields.back().Code)
                                ? &Fields.back()
                                : nullptr;
        std::vector<TkvDocItem*> Items;
        if (Shape && Shape->ShapeShown) {
        } else if (C == 1 && !D.IsBinaryData) {
          if (TkvDocItem* I = InlinePicture(D)) Items.push_back(I);
        } else if (C == 8 && (Story == "MainDocument" || Story == "Header")) {
          const bool Header = Story == "Header";
          Items = DrawnObject(K, Shape && StandsInLine(K, Header), Header);
        }
        if (!Items.empty() && Shape) Shape->ShapeShown = true;
        if (!Items.empty()) {
          EndRun();
          NewRun();
          for (TkvDocItem* I : Items) Run->Add(I);
          EndRun();
        }
        continue;
      }
      switch (C) {
        case 9:
        case 11:
        case 14:
          Flush();
          NewRun();
          Run->Add(new TkvBreak(C == 9 ? btTab : C == 11 ? btLine : btColumn));
          break;
        case 12:
          // A page break where it stands; a section break ends the paragraph instead.
          if (ClosesSection && K + 1 == DP.End) break;
          Flush();
          NewRun();
          Run->Add(new TkvBreak(btPage));
          break;
        case 0x1E:
          Cur += u'\u2011';
          break;
        case 0x1F:
          Cur += u'\u00AD';
          break;
        default:
          if (C >= 0x20) Cur += C;  // marks and special characters are not text
      }
    }
    EndRun();
  }
  // A field still open at the paragraph's end is closed there: its result is kept.
  for (TOpenField& F : Fields)
    for (TkvRun* R : F.Result) P->Add(R);
  if (Level && !Number.empty()) {
    auto* NumberRun = new TkvRun();
    TkvBinaryReader T(FParser.Package.TableStream, FParser.Package.FIB->TableStreamName());
    ParseTextRunProperties(*NumberRun->RunProperties, Level->Chpx, T, Ctx);
    // A bullet in a symbol face shows as the Unicode character it stands for.
    if (Level->Nfc == 23) Number = MapSymbolBullet(NumberRun->RunProperties->GetFontName(), Number);
    NumberRun->Add(new TkvTextitem(Number, nullptr));
    // What follows the label: a tab (to the text's indent or the next stop), a blank or
    // nothing; the blank is an item of its own, so that the label's width is its text's.
    if (Level->IxchFollow == 0)
      NumberRun->Add(new TkvBreak(btTab));
    else if (Level->IxchFollow == 1)
      NumberRun->Add(new TkvTextitem(u" ", nullptr));
    P->Insert(0, NumberRun);
  }
  M->WordStyles->Updater().ApplyStyleHierarchy(P, M);
  ShrinkSmallCaps(*P);
  if (Level && !Number.empty()) {
    // The label run stands at the paragraph's start; the level's alignment places it
    // at the number position: starting (0), centred (1) or ending (2) there.
    if (!P->Tag) P->Tag = std::make_unique<TkvparagraphTag>(P);
    if (auto* Tag = dynamic_cast<TkvparagraphTag*>(P->Tag.get())) {
      Tag->NumberInText = true;
      Tag->NumberAlignment = Level->Jc == 1 ? haCenter : Level->Jc == 2 ? haRight : haLeft;
    }
  }
  return P;
}

bool TkvDOCMainDocumentParser::IsWhollyDeleted(const std::string& Story,
                                               const TkvDocParagraph& DP) const {
  const auto& Chars = Stories->CharacterInDocSections.at(Story);
  const TkvBinaryReader Word(FParser.Package.WordDocumentStream, "WordDocument");
  const TkvBinaryReader PieceBytes(Stories->PieceSprms, "piece modifiers");
  const TkvDOCSprmContext Ctx;
  auto It = std::upper_bound(Chars.begin(), Chars.end(), DP.CP,
                             [](int64_t V, const TkvDocCharacter& C) { return V < C.CP; });
  if (It == Chars.begin()) return false;
  for (--It; It != Chars.end() && It->CP < DP.End; ++It) {
    TkvRunProperties Props;
    if (It->PRL) {
      TkvBinaryReader R = Word;
      ParseTextRunProperties(Props, *It->PRL, R, Ctx);
    }
    if (It->PiecePRL) {
      TkvBinaryReader R = PieceBytes;
      ParseTextRunProperties(Props, *It->PiecePRL, R, Ctx);
    }
    const auto* D = dynamic_cast<const TkvDocSpecificProperties*>(Props.AdditionalInfo.get());
    if (!D || !D->IsDeleted) return false;
  }
  return true;
}

std::vector<TkvDocItem*> TkvDOCMainDocumentParser::BuildStoryItems(const std::string& Story,
                                                                   int64_t Start, int64_t End) {
  std::vector<TkvDocItem*> Items;
  const auto& Paras = Stories->ParagraphInDocSections.at(Story);
  const std::u16string& Text = Stories->DocumentContent.at(Story);
  const bool Main = Story == "MainDocument";
  TkvDOCSprmContext Probing;
  Probing.DataStream = FParser.Package.DataStream;
  // Tables are rebuilt from their paragraphs: cells end at cell marks (nested cells at
  // their own flag), rows at row-end paragraphs, which carry the row's table modifiers.
  struct TOpenTable {
    TkvTable* Table = nullptr;
    TkvTableRow* Row = nullptr;
    TkvTableCell* Cell = nullptr;
    TkvTableCell* Host = nullptr;  // the enclosing table's cell that holds this table
    bool RowEnded = false;         // a row-end paragraph closed one of its rows
    std::vector<std::vector<int32_t>> Boundaries;  // each row's cell boundaries
  };
  std::vector<TOpenTable> Open;
  // A table is complete: its grid from its rows' boundaries. Paragraphs marked as in a table
  // that no row end ever closes, or whose rows are all defined with no width, make no table
  // (a flag left behind by an editor): they are put back where the table stood, in order,
  // and are laid out as the paragraphs they are, not in cells narrower than a letter.
  auto Close = [&Items](TOpenTable& T) {
    T.Boundaries.resize(T.Table->Rows.size());
    bool Defined = false, Wide = false;
    for (const std::vector<int32_t>& B : T.Boundaries)
      if (B.size() >= 2) {
        Defined = true;
        const auto [Min, Max] = std::minmax_element(B.begin(), B.end());
        Wide = Wide || *Max > *Min;
      }
    if (T.RowEnded && (!Defined || Wide)) {
      SetTableGrid(*T.Table, T.Boundaries);
      if (!T.Host) Items.push_back(T.Table);
      return;
    }
    std::vector<TkvDocItem*> Content;
    for (auto& Row : T.Table->Rows)
      for (auto& Cell : Row->Cells) {
        Content.insert(Content.end(), Cell->DocItems.begin(), Cell->DocItems.end());
        Cell->DocItems.clear();
      }
    if (T.Host) {
      auto& Held = T.Host->DocItems;
      auto At = std::find(Held.begin(), Held.end(), static_cast<TkvDocItem*>(T.Table));
      if (At != Held.end()) At = Held.erase(At);
      Held.insert(At, Content.begin(), Content.end());
    } else {
      Items.insert(Items.end(), Content.begin(), Content.end());
    }
    delete T.Table;
  };
  auto CloseAll = [&] {
    for (auto It = Open.rbegin(); It != Open.rend(); ++It) Close(*It);
    Open.clear();
  };
  auto EnsureCell = [](TOpenTable& T) {
    if (!T.Row) {
      T.Table->InsertRow(std::make_unique<TkvTableRow>());
      T.Row = T.Table->Rows.back().get();
    }
    if (!T.Cell) {
      auto C = std::make_unique<TkvTableCell>();
      C->TableCellProperties = std::make_unique<TkvTableCellProperties>();
      T.Row->InsertCell(std::move(C));
      T.Cell = T.Row->Cells.back().get();
    }
  };
  // Story paragraphs ascend by position: start at the first of the range, stop after it.
  auto First = std::lower_bound(Paras.begin(), Paras.end(), Start,
                                [](const TkvDocParagraph& P, int64_t V) { return P.CP < V; });
  for (auto PIt = First; PIt != Paras.end() && PIt->CP < End; ++PIt) {
    const TkvDocParagraph& DP = *PIt;
    TkvParagraphProperties Probe;
    TkvBinaryReader W(FParser.Package.WordDocumentStream, "WordDocument");
    if (DP.PRL) ParseParagraphProperties(Probe, *DP.PRL, W, Probing);
    if (DP.PiecePRL) {
      TkvBinaryReader PW(Stories->PieceSprms, "piece modifiers");
      ParseParagraphProperties(Probe, *DP.PiecePRL, PW, Probing);
    }
    const auto* D = dynamic_cast<const TkvDocSpecificProperties*>(Probe.AdditionalInfo.get());
    // A table depth of 0 says the paragraph is in no table, whatever its in-table flag.
    if (!D || !D->IsParaInTable || D->TableNestedLevel < 1) {
      CloseAll();
      const bool Closes = Main &&
                          std::binary_search(SectionEnds.begin(), SectionEnds.end(), DP.End) &&
                          DP.End < int64_t(Text.size());
      // A paragraph deleted whole, its mark with it, is no longer there; the story's last
      // paragraph and one that ends a section stay (their marks carry the page set-up).
      if (!Closes && DP.End < End && DP.End < int64_t(Text.size()) && IsWhollyDeleted(Story, DP))
        continue;
      Items.push_back(BuildParagraph(Story, DP, Closes));
      continue;
    }
    const size_t Depth = size_t(std::clamp(D->TableNestedLevel, 1, kMaxTableDepth));
    while (Open.size() > Depth) {
      Close(Open.back());
      Open.pop_back();
    }
    while (Open.size() < Depth) {
      auto* T = new TkvTable();
      TkvTableCell* Host = nullptr;
      if (!Open.empty()) {
        EnsureCell(Open.back());
        Host = Open.back().Cell;
        Host->InsertItem(T);
      }
      Open.emplace_back();
      Open.back().Table = T;
      Open.back().Host = Host;
    }
    TOpenTable& Cur = Open.back();
    if (D->LastParaOfRow) {
      Cur.RowEnded = true;
      if (Cur.Row && DP.PRL) {
        // Rows without a cell definition keep an empty list, so that lists and rows pair.
        Cur.Boundaries.resize(Cur.Table->Rows.size());
        ApplyTableSprms(*Cur.Table, *Cur.Row, *DP.PRL, W, SharedBorders, &Cur.Boundaries.back());
      }
      Cur.Row = nullptr;
      Cur.Cell = nullptr;
      continue;
    }
    EnsureCell(Cur);
    Cur.Cell->InsertItem(BuildParagraph(Story, DP, false));
    const bool CellEnds = Depth == 1 ? Text[size_t(DP.End - 1)] == 7 : D->LastParaOfCell;
    if (CellEnds) Cur.Cell = nullptr;
  }
  // A story that ends inside a table keeps the table.
  CloseAll();
  return Items;
}

void TkvDOCMainDocumentParser::ReleaseSourceData() {
  Stories.reset();
  // The pictures the model shows hold their own copies of these bytes.
  Drawings.BinaryImages.clear();
  for (auto& [Id, Shape] : Drawings.ShapesProperties) Shape.ImageStream.reset();
  FCroppedPictures.clear();  // keyed by the pictures just released
}

std::vector<TkvDocItem*> TkvDOCMainDocumentParser::GetEnumerator() {
  if (!Stories) return {};  // the text was freed once the model was read
  if (!FSectionsRead) Sections();
  List = BuildStoryItems("MainDocument", 0,
                         int64_t(Stories->DocumentContent.at("MainDocument").size()));
  // Footnotes go to the foot of the page of their mark (the layout asks Footnotes());
  // endnotes follow the body's last paragraph, on its page when they fit.
  for (TNote& N : FNotes) {
    if (N.TextEnd <= N.TextStart) continue;
    std::vector<TkvDocItem*> Items =
        BuildStoryItems(N.Endnote ? "EndNote" : "FootNote", N.TextStart, N.TextEnd);
    if (!N.Endnote) {
      // A mark whose run was never built (hidden, in a field's code) shows no note.
      TkvFootnote F;
      F.Reference = N.RefRun ? N.RefRun->GetFinalRunProperties() : nullptr;
      F.Items = std::move(Items);
      FFootnotes.push_back(std::move(F));
      continue;
    }
    List.insert(List.end(), Items.begin(), Items.end());
  }
  return List;
}

void TkvDOCMainDocumentParser::ReadSectionProperties(TkvSection& S, int64_t FcSepx) {
  TkvBinaryReader R(FParser.Package.WordDocumentStream, "WordDocument");
  R.Seek(0, FcSepx);
  const int64_t Cb = int64_t(R.GetDecimalValue(2));
  const std::vector<TkvPRL> List = GetPRLs(R, Cb);
  S.EqualWidthColumns = true;
  size_t WidthIndex = 0, SpaceIndex = 0;
  // A page border without its placement modifier is measured from the text, in front of
  // it, on every page (the modifier's value 0).
  auto Border = [&S]() -> TkvPageBorder& {
    if (!S.PageBorder) {
      S.PageBorder = std::make_unique<TkvPageBorder>();
      S.PageBorder->PageBorderOffsetFrom = pbofText;
      S.PageBorder->ZOrder = pbzFront;
    }
    return *S.PageBorder;
  };
  for (const TkvPRL& Prl : List) {
    R.Seek(0, Prl.Offset);
    auto Value = [&](int32_t Size) -> int64_t {
      if (Prl.OperandSize < Size) throw EDOCReaderError("operand");
      return int64_t(R.GetDecimalValue(Size));
    };
    try {
      switch (Prl.Ispmd) {
        case 3:
        case 4: {
          if (Prl.OperandSize < 3) break;
          R.Seek(1, 1);
          const int32_t W = TwipsToPixelsRounded(int64_t(R.GetDecimalValue(2)));
          size_t& I = Prl.Ispmd == 3 ? WidthIndex : SpaceIndex;
          if (I < S.Columns.size())
            (Prl.Ispmd == 3 ? S.Columns[I]->Width : S.Columns[I]->space) = W;
          ++I;
          break;
        }
        case 5:
          S.EqualWidthColumns = Value(1) == 1;
          break;
        case 9: {
          const int64_t V = Value(1);
          const TkvSectionType Types[] = {stContinuous, stColumnSection, stNextPage,
                                          stEvenPageSection, stOddPageSection};
          if (V >= 0 && V <= 4) S.SectionType = Types[V];
          break;
        }
        case 10:
          S.IsTitlePage = Value(1) != 0;
          break;  // follows its operand
        case 11: {
          const int64_t N = std::min<int64_t>(Value(2) + 1, 45);
          S.ColumnsCount = int32_t(N);
          S.Columns.clear();
          for (int64_t K = 0; K < N; ++K) S.Columns.push_back(std::make_unique<TkvWordColumn>());
          break;
        }
        case 12:
          S.SpaceBetweenColumns = TwipsToPixelsRounded(int16_t(Value(2)));
          break;
        case 23:
          S.PageMargin->Header = TwipsToPixelsRounded(Value(2));
          break;
        case 24:
          S.PageMargin->Footer = TwipsToPixelsRounded(Value(2));
          break;
        case 29:
          S.Orientation = Value(1) == 2 ? oLandscape : oPortrait;
          break;
        case 31:
          S.PageWidth = TwipsToPixelsRounded(Value(2));
          break;
        case 32:
          S.PageHeight = TwipsToPixelsRounded(Value(2));
          break;
        case 33:
          S.PageMargin->Left = TwipsToPixelsRounded(Value(2));
          break;
        case 34:
          S.PageMargin->Right = TwipsToPixelsRounded(Value(2));
          break;
        case 35:
        case 36: {
          int64_t V = Value(2);
          if (V >= 31680) V = 65536 - V;
          (Prl.Ispmd == 35 ? S.PageMargin->Top : S.PageMargin->Bottom) = TwipsToPixelsRounded(V);
          break;
        }
        case 37:
          S.PageMargin->Gutter = TwipsToPixelsRounded(Value(2));
          break;
        case 40:
          S.BiDi = Value(1) == 1;
          break;
        case 43:
        case 44:
        case 45:
        case 46:
        case 52:
        case 53:
        case 54:
        case 55: {
          // A page border side: the four-byte form (colour by index) or the eight-byte
          // one (colour by red, green and blue).
          const bool Long = Prl.Ispmd >= 52;
          if (Prl.OperandSize < (Long ? 8 : 4)) break;
          TkvRGBColor Color;
          if (Long) {
            Color.Red = uint8_t(R.GetDecimalValue(1));
            Color.Green = uint8_t(R.GetDecimalValue(1));
            Color.Blue = uint8_t(R.GetDecimalValue(1));
            R.Seek(1, 1);
          }
          const uint64_t Width = R.GetDecimalValue(1), Kind = R.GetDecimalValue(1);
          if (!Long) Color = IcoToRgb(int32_t(R.GetDecimalValue(1)));
          const uint64_t Last = R.GetDecimalValue(1);
          TkvPageBorder& PB = Border();
          const int32_t Side = (Prl.Ispmd - (Long ? 52 : 43));
          std::unique_ptr<TkvBorder>& Slot = Side == 0   ? PB.Top
                                             : Side == 1 ? PB.Left
                                             : Side == 2 ? PB.Bottom
                                                         : PB.Right;
          // Kind 0 (none) and 0xFF (nil) take the side's border away.
          if (Kind == 0 || Kind == 0xFF) {
            Slot.reset();
            break;
          }
          auto B = std::make_unique<TkvBorder>();
          B->Color = Color;
          B->BorderWidth = int32_t(std::nearbyint(double(Width) / 8.0));  // eighths of a point
          B->PenStyle = Kind == 6   ? dsDot
                        : Kind == 7 ? dsDash
                        : Kind == 8 ? dsDashDot
                        : Kind == 9 ? dsDashDotDot
                                    : dsSolid;
          B->space = int32_t(Last & 0x1F);  // points
          B->Shadow = (Last & 0x20) != 0;
          B->IsFrame = (Last & 0x40) != 0;
          Slot = std::move(B);
          break;
        }
        case 47: {
          // The page border's pages (bits 0-2: all, first only, all but the first), depth
          // (bits 3-4: 0 in front of the text) and reference (bits 5-7: 0 the text, 1 the
          // page's edge), which place the border's lines.
          const int64_t V = Value(2);
          TkvPageBorder& PB = Border();
          const int64_t Apply = V & 7;
          PB.PageBorderDisplay = Apply == 1   ? pbdFirstPage
                                 : Apply == 2 ? pbdNotFirstPage
                                              : pbdAllPages;
          PB.ZOrder = ((V >> 3) & 3) == 0 ? pbzFront : pbzBack;
          PB.PageBorderOffsetFrom = ((V >> 5) & 7) == 1 ? pbofPage : pbofText;
          break;
        }
        default:
          break;
      }
    } catch (const EDOCReaderError&) {
      break;  // a damaged modifier ends the list
    }
  }
  // A border measured from the text stands its space outside the text's edge; where the
  // margin is narrower than that space and the line, the border keeps to the page: its
  // space shrinks to what the margin holds, so that no side runs off the sheet.
  if (S.PageBorder && S.PageBorder->PageBorderOffsetFrom == pbofText) {
    const TkvPageMargins& M = *S.PageMargin;
    auto Px = [](int32_t Points) {
      return int32_t(std::nearbyint(std::max(0, Points) * 96.0 / 72.0));
    };
    auto Fit = [&](std::unique_ptr<TkvBorder>& B, int32_t Margin) {
      if (!B) return;
      const int32_t Line = std::max(1, Px(B->BorderWidth));
      while (B->space > 0 && Px(B->space) + Line > Margin) --B->space;
    };
    Fit(S.PageBorder->Top, M.Top);
    Fit(S.PageBorder->Bottom, M.Bottom);
    Fit(S.PageBorder->Left, M.Left);
    Fit(S.PageBorder->Right, M.Right);
  }
  if (S.EqualWidthColumns && S.ColumnsCount > 0) {
    const int32_t Gap = std::max(S.SpaceBetweenColumns, 0);
    const int32_t Avail =
        S.PageWidth - S.PageMargin->Left - S.PageMargin->Right - Gap * (S.ColumnsCount - 1);
    for (auto& C : S.Columns) {
      C->space = Gap;
      C->Width = int32_t(std::nearbyint(double(Avail) / S.ColumnsCount));
    }
  }
}

void TkvDOCMainDocumentParser::ReadSectionHeaders(TkvSection& S, size_t Index,
                                                  const std::vector<int64_t>& Headers,
                                                  TkvSection* Previous) {
  TkvHeaderFooterElement* Slots[] = {S.EvenPageHeader.get(),  S.DefaultPageHeader.get(),
                                     S.EvenPageFooter.get(),  S.DefaultPageFooter.get(),
                                     S.FirstPageHeader.get(), S.FirstPageFooter.get()};
  TkvHeaderFooterElement* Prev[6] = {};
  if (Previous) {
    TkvHeaderFooterElement* P[] = {
        Previous->EvenPageHeader.get(),  Previous->DefaultPageHeader.get(),
        Previous->EvenPageFooter.get(),  Previous->DefaultPageFooter.get(),
        Previous->FirstPageHeader.get(), Previous->FirstPageFooter.get()};
    std::copy(std::begin(P), std::end(P), Prev);
  }
  const size_t Base = 6 + 6 * Index;
  for (size_t K = 0; K < 6; ++K) {
    const bool Known = Base + K + 1 < Headers.size();
    const int64_t From = Known ? Headers[Base + K] : 0, To = Known ? Headers[Base + K + 1] : 0;
    if (Known && To > From) {
      // Word closes every header and footer story with one more paragraph mark after the
      // mark of its last paragraph; that one is no paragraph of the header (laid out, it
      // would stand a blank line under a footer's text and lift the footer by a line). A
      // story without it keeps its last paragraph: only a paragraph that starts at the
      // range's last character, a lone mark, is left out.
      const std::u16string& Story = Stories->DocumentContent.at("Header");
      const bool Closed =
          To - 1 > From && To <= int64_t(Story.size()) && Story[size_t(To - 1)] == 13;
      for (TkvDocItem* I : BuildStoryItems("Header", From, Closed ? To - 1 : To))
        Slots[K]->elements.push_back(I);
    } else if (Prev[K]) {
      // An empty range shows the previous section's header or footer (a copy: each
      // section owns its items).
      for (TkvDocItem* I : Prev[K]->elements) Slots[K]->elements.push_back(I->Clone().release());
    }
  }
}

std::unique_ptr<TkvSection> TkvDOCMainDocumentParser::NewSection() {
  // A section states only what differs from Word's defaults: without the header and
  // footer distances, the header stands 720 twips below the page's top edge and the
  // footer as far above its foot.
  auto S = std::make_unique<TkvSection>();
  S->PageMargin->Header = S->PageMargin->Footer = TwipsToPixelsRounded(720);
  return S;
}

void TkvDOCMainDocumentParser::ShrinkSmallCaps(TkvParagraph& P) {
  // The small letters of small capitals are capitals at four fifths of the run's size: the
  // size is known once the styles are applied; it is then the run's own, so that it stays
  // when the run is resolved again (in a table).
  TkvDocumentMediator* M = FParser.Mediator();
  auto Shrink = [&](TkvRun* R) {
    if (!IsSmallCapsStretch(R) || !R->GetFinalRunProperties()) return;
    const int32_t Size = R->GetFinalRunProperties()->FontSize;
    R->RunProperties->FontSize = std::max(1, int32_t(std::lround(Size * 0.8)));
    R->RunProperties->SetExplicitly(esvFontSize);
    M->WordStyles->Updater().ApplyPropertiesToRun(M, P.GetFinalParagraphProperties(), R);
  };
  for (TkvDocItem* I : P.Items()) {
    if (auto* R = dynamic_cast<TkvRun*>(I))
      Shrink(R);
    else if (auto* F = dynamic_cast<TkvField*>(I))
      for (TkvRun* FR : F->Result()) Shrink(FR);
  }
}

std::unique_ptr<std::vector<TkvSection*>> TkvDOCMainDocumentParser::Sections() {
  if (!FSectionsRead && Stories) {
    FSectionsRead = true;
    const TkvFIBBase& F = *FParser.Package.FIB;
    const std::string_view T = FParser.Package.TableStream;
    const int64_t MainLength = int64_t(Stories->DocumentContent.at("MainDocument").size());
    std::vector<int64_t> Headers;
    if (F.CcpHdd && F.LcbPlcfHdd >= 8 && uint64_t(F.FcPlcfHdd) + F.LcbPlcfHdd <= T.size()) {
      TkvBinaryReader R(T, F.TableStreamName());
      R.Seek(0, F.FcPlcfHdd);
      for (uint32_t K = 0; K < F.LcbPlcfHdd / 4; ++K)
        Headers.push_back(int64_t(R.GetDecimalValue(4)));
    }
    // The section table: n + 1 positions, then n 12-byte descriptors; it ends at its lcb.
    if (F.LcbPlcfSed >= 16 && (F.LcbPlcfSed - 4) % 16 == 0 &&
        uint64_t(F.FcPlcfSed) + F.LcbPlcfSed <= T.size()) {
      TkvBinaryReader R(T, F.TableStreamName());
      const int64_t N = (int64_t(F.LcbPlcfSed) - 4) / 16;
      R.Seek(0, F.FcPlcfSed);
      std::vector<int64_t> CPs;
      for (int64_t K = 0; K <= N; ++K) CPs.push_back(int64_t(R.GetDecimalValue(4)));
      for (int64_t K = 0; K < N; ++K) {
        R.Seek(1, 2);
        const uint32_t FcSepx = uint32_t(R.GetDecimalValue(4));
        R.Seek(1, 6);
        auto S = NewSection();
        if (FcSepx != 0xFFFFFFFF) {
          try {
            ReadSectionProperties(*S, FcSepx);
          } catch (const EDOCReaderError&) {
            // A section descriptor outside the stream keeps the default page set-up.
          }
        }
        S->IsEvenOddHeaders = FParser.Mediator()->EvenOddHeaders;
        OwnedSections.push_back(std::move(S));
        // Sections end at character positions (whatever the text's byte width).
        if (K + 1 < N)
          SectionEnds.push_back(std::clamp<int64_t>(CPs[size_t(K + 1)], 0, MainLength));
      }
      std::sort(SectionEnds.begin(), SectionEnds.end());
    }
    if (OwnedSections.empty()) OwnedSections.push_back(NewSection());
    if (!Headers.empty())
      for (size_t K = 0; K < OwnedSections.size(); ++K)
        ReadSectionHeaders(*OwnedSections[K], K, Headers, K ? OwnedSections[K - 1].get() : nullptr);
  }
  auto R = std::make_unique<std::vector<TkvSection*>>();
  for (auto& S : OwnedSections) R->push_back(S.get());
  return R;
}

// ---------------------------------------------------------------- parser

TkvDOCParser::TkvDOCParser(const TkvOLESSRoot& APackage, TkvDocumentMediator* AMediator)
    : TkvWordParser(AMediator), Package(APackage) {
  Fonts.Read(Package);
  FStyleParser = std::make_unique<TkvDOCStyleParser>(Package, Fonts);
  FDocumentParser = std::make_unique<TkvDOCMainDocumentParser>(*this);
}

// ---------------------------------------------------------------- handler

TkvDOCDocumentHandler::~TkvDOCDocumentHandler() {
  // Pages, sections and the parser go before the package they were read from.
  Reset();
}

void TkvDOCDocumentHandler::LoadDocument(const std::string& AFileName) {
  LoadDocumentFrom(ReadWordInputFile(AFileName));
}

void TkvDOCDocumentHandler::LoadDocument(std::string_view Bytes) { Load(Bytes, nullptr); }

void TkvDOCDocumentHandler::LoadDocumentFrom(std::string Bytes) { Load(Bytes, &Bytes); }

void TkvDOCDocumentHandler::Load(std::string_view Bytes, std::string* AOwned) {
  BeginLoad();
  FPackage = std::make_unique<TkvOLESSRoot>();
  FPackage->CreateDocumentpart(Bytes);
  if (AOwned) std::string().swap(*AOwned);  // the package holds its own streams
  FInfo = std::make_unique<TkvWordDocumentInfo>(ReadDocumentProperties(
      FPackage->SummaryInformationStream, FPackage->DocumentSummaryInformationStream));
  if (FDocument) static_cast<TkvDocumentInfo&>(FDocument->DocumentInfo) = *FInfo;
  auto Owned = std::make_unique<TkvDOCParser>(*FPackage, FMediator.get());
  TkvDOCParser& Parser = *Owned;
  // The parser owns the sections the pages show: it is kept before the layout starts.
  KeepParser(std::move(Owned));
  auto* Styles = static_cast<TkvDOCStyleParser*>(Parser.GetStylesParser());
  Styles->GetEnumerator();
  for (auto& S : Styles->TakeStyles()) FMediator->WordStyles->Add(std::move(S));
  // Runs without a font or size take the document's default font at 10 points.
  auto Defaults = std::make_unique<TkvRunProperties>();
  Defaults->SetFontName(Parser.Fonts.DefaultFontName.empty() ? "Times New Roman"
                                                             : Parser.Fonts.DefaultFontName);
  Defaults->FontSize = 10;
  FMediator->WordStyles->DocDefaultRunProperty = std::move(Defaults);
  static_cast<TkvDOCMainDocumentParser*>(Parser.GetDocumentParser())->Initialize();
  // Once the layout has the whole model (the pictures' own bytes included), the streams
  // and the decoded text it was built from are not read again: they are freed before the
  // pages are laid out, so that a long document's streams (its pictures above all) are not
  // held twice.
  LayOut(Parser, [] {}, [&] {
    static_cast<TkvDOCMainDocumentParser*>(Parser.GetDocumentParser())->ReleaseSourceData();
    FPackage->ReleaseStreams();
  });
}

}  // namespace vellumo::kvconv
