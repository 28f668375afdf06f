/*
 * Reads an RTF stream and reports its content to the owner's event handlers. The loop in ParseRTF
 * sends braces to PushState and PopState, control words to TranslateKeyword and other bytes to
 * ParseChar, which acts by the current destination, rds. Body text gathers in FText as bytes or in
 * FTextW as UTF-16, and DoNewText reports it with the formatting held in FRTFState. Pending text
 * therefore has to be flushed before that formatting changes and before a picture, note, field or
 * table event. Closing a group first finishes its own work, then restores the state saved when it
 * opened.
 */
#include "richtext/model/rtf/RTFReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/metafile/MetafileGraphic.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/ReaderNotes.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/model/rtf/QLDeferredGraphic.h"
#include "richtext/model/rtf/RTFCodePages.h"
#include "richtext/model/rtf/RTFKeywords.h"

namespace vellumo::rtf {

namespace {

// Decoded picture bytes are gathered up to this many before they are written on, so that a long
// picture costs few writes. ReadPictureHex compares the buffer size with it for equality, which
// works because the buffer grows by one byte at a time.
constexpr int kPictureBlock = 65536;
// The distance in stream bytes between two looks at the progress. It is 64-bit like the offsets it
// is compared with.
constexpr int64_t kProgressStep = int64_t{kRTFBlockSize} * 500;

// True for the words that change character formatting. TranslateKeyword flushes the pending run
// before applying one, because the text already gathered belongs to the old formatting.
bool IsCharAffect(TQLRTFKeywordAffect A) {
  return A == TQLRTFKeywordAffect::rtf_af_CharProp || A == TQLRTFKeywordAffect::rtf_af_BothProp;
}

// Compares with regard to case, so the field names tested with it (HYPERLINK, SYMBOL, SEQ, PAGE)
// must be in capitals. A text shorter than the prefix gives false.
bool StartsWith(const std::u16string& S, std::u16string_view Prefix) {
  return S.size() >= Prefix.size() && std::u16string_view(S).substr(0, Prefix.size()) == Prefix;
}

// Folds the letters a to z alone: 'a' (97) becomes 65, while accented letters and other characters
// come back as they are.
char16_t Upper(char16_t C) { return (C >= u'a' && C <= u'z') ? static_cast<char16_t>(C - 32) : C; }

bool StartsWithNoCase(const std::u16string& S, std::u16string_view Prefix) {
  if (S.size() < Prefix.size()) return false;
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (Upper(S[i]) != Upper(Prefix[i])) return false;
  return true;
}

// The step through uint8_t keeps a byte above 0x7F from being sign-extended where char is signed:
// 0xE9 becomes U+00E9, not U+FFE9.
std::u16string Ascii(const char* S) {
  std::u16string out;
  for (; *S; ++S) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(*S)));
  return out;
}

// The font-style words b, i, strike and ul (actions 0 to 3) set one style bit each.
bool ApplyStyleBit(uint8_t& Style, int Action, int32_t Value) {
  // Indexed by the action number, in the order bold, italic, strike-out, underline. ApplyNumbering
  // has its own order of words and maps it to this one before calling.
  static const uint8_t bits[] = {fsBold, fsItalic, fsStrikeOut, fsUnderline};
  // False tells the caller that the action is no style word, and it goes on to its other cases.
  // ApplyListLevel and ApplyGeneral both begin in this way.
  if (Action < 0 || Action > 3) return false;
  SetFlag(Style, bits[Action], Value != 0);
  return true;
}

// The highlight palette of fixed colours (0x00BBGGRR).
TColor HighlightColor(int32_t Value) {
  static const TColor colors[17] = {clNone,   0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0xFF00FF,
                                    0x0000FF, 0x00FFFF, 0xFFFFFF, 0x800000, 0x808000, 0x008000,
                                    0x800080, 0x000080, 0x008080, 0x808080, 0xC0C0C0};
  // Entry 0 of the table just fills the place, so that the file's number can be the index. Values
  // 1 to 16 are looked up and others give no colour. Number 7 gives 0x00FFFF, which is yellow,
  // since the lowest byte is red.
  return (Value >= 1 && Value <= 16) ? colors[Value] : clNone;
}

// Stores the low byte first whatever the byte order of the machine, as bitmap files require:
// 0x01020304 is written as 04 03 02 01.
void PutLE32(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
  P[2] = static_cast<uint8_t>(V >> 16);
  P[3] = static_cast<uint8_t>(V >> 24);
}

// The bytes are widened to 32 unsigned bits before they are shifted. As plain int, a top byte of
// 0x80 or more would be shifted into the sign bit.
uint32_t GetLE32(const uint8_t* P) {
  return P[0] | (uint32_t{P[1]} << 8) | (uint32_t{P[2]} << 16) | (uint32_t{P[3]} << 24);
}

// Whether a path (with "/" separators, "." and ".." already resolved) lies in Folder.
bool IsInside(const std::filesystem::path& Path, const std::filesystem::path& Folder) {
  // Compares whole path components, not characters: /docs2/a is not inside /docs, although its
  // text begins the same. A path equal to the folder counts as inside it.
  auto p = Path.begin();
  for (auto f = Folder.begin(); f != Folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == Path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Group states

void TQLRTFReaderState::Reset() {
  FDefLanguage = 0;
  CharProps.Reset(0, 0);
  ParaProps.Reset();
  SectProps.Reset();
  FRowProps.reset();
  FFieldCode.clear();
  FBmkStartName.clear();
  FFieldPictureIncluded = false;
  FCurrentBorderType = rtf_bt_Para;
  DefFontNumber = 0;
  // -1 means that the default font has not been looked up yet; ResetProperties finds it when it is
  // first needed.
  DefFontIndex = -1;
  FHFType = rtf_hf_MainText;
  FFieldInserted = false;
  FInNote = false;
  rds = rdsNorm;
  ris = risNorm;
}

// Used both to save a state and to restore it. DefFontNumber, DefFontIndex, FBmkStartName and
// FFieldPictureIncluded are not copied, so closing a group leaves their current values standing.
// The last one depends on that: it is set in the group of a field's instruction and must still be
// set when the result's group is read.
void TQLRTFReaderState::Assign(const TQLRTFReaderState& Source) {
  FDefLanguage = Source.FDefLanguage;
  CharProps.Assign(Source.CharProps);
  ParaProps.Assign(Source.ParaProps);
  SectProps.Assign(Source.SectProps);
  // The row definition (with every cell's properties) is shared, not copied: a group opened
  // inside a row of thousands of cells would otherwise copy all of them at every level.
  FRowProps = Source.FRowProps;
  FInNote = Source.FInNote;
  FCurrentBorderType = Source.FCurrentBorderType;
  rds = Source.rds;
  ris = Source.ris;
  FFieldCode = Source.FFieldCode;
  FFieldInserted = Source.FFieldInserted;
  FHFType = Source.FHFType;
}

// For changing the row. A caller that only reads should go through the const overload, since this
// one makes a row where there is none and detaches a shared one. A reference taken here must not
// be kept across PushState: the row is then shared again, and writing through the old reference
// would change the saved level as well.
TQLRTFRowProperties& TQLRTFReaderState::RowProps() {
  // Copy on write: the first change inside a group detaches its row definition from the
  // levels that share it, so that closing the group restores theirs.
  if (!FRowProps)
    FRowProps = std::make_shared<TQLRTFRowProperties>();
  else if (FRowProps.use_count() > 1)
    FRowProps = std::make_shared<TQLRTFRowProperties>(*FRowProps);
  return *FRowProps;
}

// Reads without detaching or creating anything. While no row has been defined, the caller sees one
// constant row with the default values.
const TQLRTFRowProperties& TQLRTFReaderState::RowProps() const {
  static const TQLRTFRowProperties kNone;
  return FRowProps ? *FRowProps : kNone;
}

// ---------------------------------------------------------------------------------------
// Reader: set-up, conversions

TQLRTFReader::TQLRTFReader() : FRTFState(std::make_unique<TQLRTFReaderState>()) {}
TQLRTFReader::~TQLRTFReader() = default;

// Puts the reader back to the start of a document, so that one object can read several in turn.
// The event handlers are left alone, and PixelsPerInch is replaced only when it is zero.
void TQLRTFReader::Clear() {
  FTmpString.clear();
  FStyleSheet.Clear();
  FFontTable.Clear();
  FColorTable.Clear();
  FColorTableHasFinalEntry = false;
  FListTable.Clear();
  FListOverrideTable.Clear();
  FSaveList.clear();
  FRTFState->Reset();
  FDocProps.Reset();
  FText.clear();
  FTextW.clear();
  // The first run of a document opens a paragraph, although no paragraph mark comes before it.
  FPosition = rtf_ts_NewPara;
  FPicture.reset();
  FObject.reset();
  FMarkerProps.reset();
  FShape.reset();
  FBackgroundPicture.reset();
  FShapePicture = false;
  // -1 stands for no SHAPE field being open. Otherwise it holds the group depth of the field,
  // which PictureShownAlready and PopState compare with FGroup.
  FShapeFieldLevel = -1;
  FShapeFieldPicture = false;
  // -1 means the document has not said anything; TranslateKeyword sets 0 or 1 when it meets
  // \viewbksp.
  FViewBkSp = -1;
  FCodePage = DefCodePage;
  FSkipNext = 0;
  FGroup = 0;
  FBin = 0;
  FCurrentNestingLevel = 0;
  FForceEvenEmptyNewLine = false;
  // FinishPicture divides by this value to size a metafile in text mapping mode, so it may not
  // stay zero.
  if (PixelsPerInch == 0) PixelsPerInch = 96;
  FShpPictInserted = FObjectInserted = FAfterTableRow = FWidowOrphanControl = false;
  FDeferredError = rtf_ec_OK;
  FDamagedPictures = 0;
  FSkipDestIfUnk = false;
  FEndingCell = false;
  // The next hexadecimal digit of object data is the high half of a byte.
  FPicHexStrt = true;
  FPicHexVal = 0;
}

std::u16string TQLRTFReader::AnsiToUnicode(const std::string& S, uint32_t CodePage) const {
  return MultiByteToWideWithFallback(CodePage, S);
}

std::string TQLRTFReader::UnicodeToAnsi(const std::u16string& S) const {
  return WideToMultiByteWithFallback(FCodePage, S);
}

uint32_t TQLRTFReader::GetCurrentCodePage() const {
  // Without a font the text is in the document's code page (ansicpg).
  const int32_t i = FRTFState->CharProps.FontIndex;
  // The index is negative when no font is chosen, and it may lie outside a font table that was
  // cleared or read later. Both cases fall back to the document's code page.
  if (i < 0 || i >= FFontTable.Count()) return QLReadingCodePage(FCodePage);
  return QLFontCodePage(FFontTable[i].Charset, FCodePage, FFontTable[i].CodePage);
}

// The paragraph's own setting wins. Without one, the document-wide flag that action 30 sets in
// ApplyGeneral decides.
bool TQLRTFReader::GetWidowOrphanControl(const TQLRTFParaProperties& ParaProps) const {
  switch (ParaProps.WidowOrphanControl) {
    case rtf_woc_On:
      return true;
    case rtf_woc_Off:
      return false;
    default:
      return FWidowOrphanControl;
  }
}

void TQLRTFReader::FlushTmpTo(std::u16string& Target) {
  Target += AnsiToUnicode(FTmpString, GetCurrentCodePage());
  FTmpString.clear();
}

// ---------------------------------------------------------------------------------------
// Reading

TQLRTFErrorCode TQLRTFReader::ReadFromFile(const std::string& FileName) {
  std::unique_ptr<TFileStream> stream;
  try {
    stream = std::make_unique<TFileStream>(FileName, fmOpenRead);
  } catch (const std::exception&) {
    // Only a failure to open the file gives this code. Errors met later come from ReadFromStream
    // with codes of their own.
    return rtf_ec_FileOpenError;
  }
  return ReadFromStream(*stream);
}

// Clears the reader, creates the lexer for this one read and turns an exception from the parsing
// or a handler into rtf_ec_Exception. A caller gets a result code and need not catch these
// exceptions. After a failure, what the handlers received up to that point has already been
// delivered.
TQLRTFErrorCode TQLRTFReader::ReadFromStream(TStream& Stream) {
  Clear();
  TQLRTFErrorCode result;
  try {
    FLexer = std::make_unique<TRTFLexer>(Stream);
    // Streams of 20480 bytes or less are read without progress events.
    FCallProgress = FLexer->Size() > 20480 && OnProgress;
    if (FCallProgress) {
      OnProgress(*this, qlprtfprStarting, 0);
      FProgress = 0;
    }
    result = ParseRTF();
  } catch (const std::exception&) {
    result = rtf_ec_Exception;
  }
  // A damaged picture is reported only now, after everything else was read.
  if (result == rtf_ec_OK) result = FDeferredError;
  FLexer.reset();
  if (FCallProgress) {
    // The ending event is sent after a failed read too. An exception in it is swallowed, so that
    // the result of the read still reaches the caller.
    try {
      OnProgress(*this, qlprtfprEnding, 0);
    } catch (const std::exception&) {
    }
  }
  return result;
}

TQLRTFErrorCode TQLRTFReader::ParseRTF() {
  // The two variables carry a \'hh character across turns of the loop: the digits still to come,
  // and the value so far. For \'e9 the value is first 14, then 14 * 16 + 9 = 233.
  int hexCount = 2;
  int hexValue = 0;
  int64_t nextProgress = kProgressStep;
  TRTFLexer& lx = *FLexer;
  while (!lx.AtEnd()) {
    if (FCallProgress && lx.Offset() >= nextProgress) {
      nextProgress += kProgressStep;
      int percent = MulDiv(static_cast<int32_t>(std::min<int64_t>(lx.Offset(), INT32_MAX / 100)),
                           100, static_cast<int32_t>(std::min<int64_t>(lx.Size(), INT32_MAX)));
      // A handler hears of a percentage only when it differs from the one reported last.
      if (percent != FProgress) {
        FProgress = percent;
        OnProgress(*this, qlprtfprRunning, static_cast<uint8_t>(std::clamp(percent, 0, 100)));
      }
    }
    // This reference holds through the whole turn, even when a brace is handled: PushState saves a
    // copy and PopState assigns the saved values back, so the current state stays the same object.
    TQLRTFReaderState& st = *FRTFState;
    if (st.ris == risBin) {
      // Binary data that no destination keeps is skipped in one go; picture data is copied
      // in blocks. Anywhere else each byte goes through the data handler.
      if (st.rds == rdsPict || st.rds == rdsObjData || st.rds == rdsSkip || st.rds == rdsShpPict ||
          st.rds == rdsObject) {
        // Without a sink the bytes are skipped by count. They still have to be counted, because
        // binary data may contain braces and backslashes that are not markup.
        TMemoryStream* sink = nullptr;
        if (st.rds == rdsPict && FPicture) sink = &FPicture->Data;
        if (st.rds == rdsObjData && FObject) sink = &FObject->Data;
        uint8_t block[kRTFBlockSize];
        while (FBin > 0) {
          int64_t want = std::min<int64_t>(FBin, sizeof block);
          int64_t got = sink ? lx.ReadBytes(block, want) : lx.SkipBytes(want);
          if (got <= 0) break;
          if (sink) sink->WriteBuffer(block, got);
          FBin -= got;
        }
        // Leaving the loop here leads to EndOfDocument, which reports the groups that are still
        // open.
        if (FBin > 0) break;  // the stream ended inside the data
        st.ris = risNorm;
        continue;
      }
      // ParseChar counts FBin down itself and goes back to risNorm after the last byte.
      int ch = lx.Get();
      if (TQLRTFErrorCode r = ParseChar(static_cast<uint8_t>(ch))) return r;
      continue;
    }
    int ch = lx.Get();
    if (FGroup < 0) return rtf_ec_StackUnderflow;
    TQLRTFErrorCode r = rtf_ec_OK;
    switch (ch) {
      // Line ends in the file are layout of the RTF source, not text. They are passed over even
      // between the two digits of a \'hh character.
      case '\n':
      case '\r':
        continue;
      case '\\':
        r = ParseKeyword();
        break;
      case '{':
        FSkipNext = 0;
        r = PushState();
        break;
      case '}':
        FSkipNext = 0;
        r = PopState();
        // The group that closes here is the outermost one, so the document is complete, and bytes
        // after it are not read.
        if (r == rtf_ec_OK && FGroup == 0) return EndOfDocument();
        break;
      default:
        if (st.ris == risNorm) {
          if (FSkipNext > 0)
            --FSkipNext;
          else
            r = ParseChar(static_cast<uint8_t>(ch));
        } else if (st.ris == risHex) {
          int v = RTFHexValue(ch);
          if (v < 0) return rtf_ec_InvalidHex;
          hexValue = hexValue * 16 + v;
          if (--hexCount == 0) {
            // A \'hh counts as one replacement character, not as its four source characters, so it
            // is skipped only after both digits have been read.
            if (FSkipNext > 0)
              --FSkipNext;
            else
              r = ParseChar(static_cast<uint8_t>(hexValue));
            hexCount = 2;
            hexValue = 0;
            FRTFState->ris = risNorm;
          }
        } else {
          return rtf_ec_Assertion;
        }
    }
    if (r != rtf_ec_OK) return r;
    // A skipped group is passed over by the byte layer: nothing inside it can be reported,
    // unless a keyword handler wants to see every word.
    if (FRTFState->rds == rdsSkip && FRTFState->ris == risNorm && !OnTranslateKeyword &&
        FGroup > 0) {
      // Done only in the normal input state. After \bin the data must first be passed over by
      // their count, since a brace among them does not end the group.
      if (!lx.SkipToGroupEnd()) break;
    }
  }
  // The stream ended before the outermost group closed. EndOfDocument finds FGroup above zero and
  // reports the unmatched brace.
  return EndOfDocument();
}

TQLRTFErrorCode TQLRTFReader::ParseKeyword() {
  FParam = 0;
  TRTFControl c;
  if (!FLexer->ReadControl(c)) return rtf_ec_EndOfFile;
  // Every number the file gives a length, size or count is brought into its range here, so
  // that no later sum or product on it can leave 32 bits.
  if (c.HasParam) c.Param = ClampKeywordParam(c.Word, c.Param);
  // Kept for ParseSpecialKeyword, which is given the index of the word but not its number.
  FParam = c.Param;
  return TranslateKeyword(c.Word, c.Param, c.HasParam);
}

// Tries the sources of meaning in a fixed order: the owner's handler, the words treated right
// here, the shape words, and then the keyword table. A table entry says whether the word is a
// character, a destination, a property or special, and the rest is left to the method for that
// kind.
TQLRTFErrorCode TQLRTFReader::TranslateKeyword(const std::string& Keyword, int32_t Param,
                                               bool HasParam) {
  if (OnTranslateKeyword) {
    // Text the handler supplies is fed in as if the file held it, before the default action for
    // the word. With doDefault cleared, that text replaces the word.
    std::string text;
    bool doDefault = true;
    OnTranslateKeyword(*this, Keyword, Param, HasParam, text, doDefault);
    for (char c : text)
      if (TQLRTFErrorCode r = ParseChar(static_cast<uint8_t>(c))) return r;
    if (!doDefault) return rtf_ec_OK;
  }
  // \viewbksp alone and \viewbksp1 both store 1, and \viewbksp0 stores 0.
  if (Keyword == "viewbksp") {
    // A document switch: a word without a number turns it on.
    if (FRTFState->rds == rdsNorm) FViewBkSp = !HasParam || Param != 0 ? 1 : 0;
    // A word the reader knows uses up the mark left by \*. If the mark stayed, the next unknown
    // word would cause the group to be skipped.
    FSkipDestIfUnk = false;
    return rtf_ec_OK;
  }
  if (Keyword == "colsx") {
    // The space between the section's columns; the word is a section property of the body.
    if (FRTFState->rds == rdsNorm && HasParam)
      FRTFState->SectProps.ColumnSpacingTw = std::clamp(Param, 0, kRTFMaxTwips);
    FSkipDestIfUnk = false;
    return rtf_ec_OK;
  }
  if (TQLRTFErrorCode r = rtf_ec_OK; TranslateShapeKeyword(Keyword, Param, r)) return r;
  int i = FindKeyword(Keyword);
  TQLRTFReaderState& st = *FRTFState;
  if (i < 0) {
    // An unknown word is ignored unless \* stood before it. So {\foo text} keeps its text, while
    // {\*\foo text} is skipped as a whole.
    if (st.rds != rdsNorm || !st.CharProps.CanParseKeyword(Keyword)) {
      if (FSkipDestIfUnk) st.rds = rdsSkip;
      FSkipDestIfUnk = false;
      return rtf_ec_OK;
    }
    // The pending run is reported first, since the descendant is about to change the character
    // properties it would be reported with.
    if (TQLRTFErrorCode r = PrintChar(0, false, true)) return r;
    st.CharProps.ParseKeyword(Keyword, Param, HasParam);
    return rtf_ec_OK;
  }
  const TQLRTFsymbol& sym = KeywordTable()[static_cast<size_t>(i)];
  FSkipDestIfUnk = false;
  switch (sym.Kwd) {
    case TQLRTFKeywordType::rtf_kwd_Char: {
      if (FSkipNext > 0) {
        --FSkipNext;
        return rtf_ec_OK;
      }
      const TQLRTFErrorCode r = ParseChar(static_cast<uint8_t>(sym.Idx));
      // The flag is set after the break itself has been handled, so it waits for the first
      // paragraph of the new section and does not act on the last one of the old.
      if (Keyword == "sect" && st.rds == rdsNorm) FSectionBreakPending = true;
      return r;
    }
    case TQLRTFKeywordType::rtf_kwd_WideChar:
      if (FSkipNext > 0) {
        --FSkipNext;
        return rtf_ec_OK;
      }
      // DefValue holds the Unicode character and Idx the byte to use where no Unicode text can be
      // taken. An Idx of 0 means that there is no such byte, and then nothing is written.
      if (st.rds == rdsNorm && OnNewUnicodeText)
        return OutputUnicodeChar(static_cast<char16_t>(sym.DefValue));
      if (sym.Idx != 0) return ParseChar(static_cast<uint8_t>(sym.Idx));
      return rtf_ec_OK;
    case TQLRTFKeywordType::rtf_kwd_Dest:
      return ChangeDestination(sym.Idx, 0);
    case TQLRTFKeywordType::rtf_kwd_Prop:
      // A word with a fixed value ignores the number in the file. The others take the default only
      // when the file gives no number, so an explicit 0 reaches the property as 0.
      if (sym.UseDef || !HasParam) Param = sym.DefValue;
      // In "one\b two" the text "one" must be reported before the bold bit is set. This applies to
      // the body alone, because the other destinations do not gather runs for DoNewText.
      if (st.rds == rdsNorm && IsCharAffect(sym.AffectTo))
        if (TQLRTFErrorCode r = PrintChar(0, false, true)) return r;
      return ApplyPropertyChange(sym.Idx, Param);
    case TQLRTFKeywordType::rtf_kwd_Spec:
      return ParseSpecialKeyword(sym.Idx);
  }
  return rtf_ec_BadTable;
}

TQLRTFErrorCode TQLRTFReader::ParseSpecialKeyword(int Idx) {
  TQLRTFReaderState& st = *FRTFState;
  // In a skipped group \bin must still act: its data have to be passed over by count, or a brace
  // inside them would be taken for markup. The hexadecimal and \* words have nothing to do there.
  if ((st.rds == rdsSkip || st.rds == rdsUpr) && Idx != 0) return rtf_ec_OK;
  switch (Idx) {
    case 0:
      // A length of zero or less brings no data, so the input state stays normal.
      if (FParam > 0) {
        st.ris = risBin;
        FBin = FParam;
      }
      return rtf_ec_OK;
    case 1:
      st.ris = risHex;
      return rtf_ec_OK;
    case 2:
      // Remembered for the word that follows: if TranslateKeyword does not know that word, the
      // group is skipped.
      FSkipDestIfUnk = true;
      return rtf_ec_OK;
    default:
      return rtf_ec_BadTable;
  }
}

// Saves a copy of the state and leaves the current object in use for the new group, which so
// inherits its formatting and destination. FSaveList grows together with FGroup, so an index into
// the list is also a group depth; ActOnFieldInstruction relies on this.
TQLRTFErrorCode TQLRTFReader::PushState() {
  if (FGroup >= MaxGroupDepth) {
    ReaderNotice("The RTF groups nest more than " + std::to_string(MaxGroupDepth) +
                 " deep: the document is read up to there.");
    return rtf_ec_StackOverflow;
  }
  auto saved = std::make_unique<TQLRTFReaderState>();
  saved->Assign(*FRTFState);
  FSaveList.push_back(std::move(saved));
  // A group starts with normal input, whatever was going on before the brace.
  FRTFState->ris = risNorm;
  ++FGroup;
  // Inside the style sheet, each group that opens directly is one style. Its entry is added at the
  // brace, so that the words that follow, such as the style's number, have an entry to go to.
  if (FRTFState->rds == rdsStyleSheet) {
    FStyleSheet.Add();
    FRTFState->rds = rdsStyleSheetEntry;
    FTmpString.clear();
  }
  return rtf_ec_OK;
}

// The order matters throughout. What the group leaves pending, such as text, a field or a picture,
// is finished while its own formatting is still current. Only then is the saved state assigned
// back, and what belongs to the surrounding text is done last.
TQLRTFErrorCode TQLRTFReader::PopState() {
  // A closing brace without an opening one. FGroup becomes negative, so the depth also shows the
  // error.
  if (FSaveList.empty()) {
    --FGroup;
    return rtf_ec_StackUnderflow;
  }
  const bool outermost = FSaveList.size() == 1;
  if (outermost) {
    UpdateMarker();
    if (OnEndParsing) OnEndParsing(*this);
  }
  TQLRTFReaderState& saved = *FSaveList.back();
  TQLRTFReaderState& cur = *FRTFState;
  // The formatting words of a style were applied to the current state like those of text. They are
  // copied into the style's entry now, because the restore below discards them.
  if (cur.rds == rdsStyleSheetEntry && saved.rds == rdsStyleSheet && FStyleSheet.Count() > 0) {
    FStyleSheet.Last().ParaProps.Assign(cur.ParaProps);
    FStyleSheet.Last().CharProps.Assign(cur.CharProps);
  }
  bool hyperlink = false;
  // The code of a hyperlink is handed to the enclosing field group and not acted on. The group of
  // the field's result then inherits it, and a handler that receives the result's text can see the
  // link.
  if (cur.rds == rdsFldInst) {
    if (StartsWith(QLTrimText(cur.FFieldCode), u"HYPERLINK")) {
      saved.FFieldCode = cur.FFieldCode;
      hyperlink = true;
    }
    saved.FFieldInserted = cur.FFieldInserted;
  }
  // True for just the group that opened the note: its inner groups have FInNote in their saved
  // state as well.
  const bool noteEnd = cur.FInNote && !saved.FInNote;
  if (cur.rds == rdsNorm) {
    TQLRTFErrorCode r;
    if (noteEnd) {
      // The note's end closes its last paragraph. A paragraph mark right before it (Word ends
      // its notes with one) closed that paragraph already: no empty one follows it (it would
      // show a list paragraph's label of its own).
      // A shape's text keeps its closing paragraph as it always did.
      const bool ClosedByMark = !FNoteIsShapeText && FNoteHasText &&
                                FPosition == rtf_ts_NewPara && FText.empty() && FTextW.empty();
      r = ClosedByMark ? rtf_ec_OK : PrintChar(13, false, false);
      // The text after the note goes on in the paragraph that holds the note's reference.
      FPosition = rtf_ts_ContinuePara;
    } else if (ProcessFinalPar && outermost) {
      r = PrintChar(13, false, false);
    } else {
      // Text gathered in the group is reported now, before its formatting is lost. Table nesting
      // is not looked at, so the closing brace alone neither opens nor closes a table.
      r = PrintChar(0, false, false);
    }
    if (r != rtf_ec_OK) return r;
  }
  // Normally a destination ends where the enclosing group has another one. Field instructions are
  // often split into inner groups of the same destination, as in {\*\fldinst {PAGE}}, so there a
  // group that changed the code is acted on as well.
  if (cur.rds != saved.rds || (cur.rds == rdsFldInst && !hyperlink && !cur.FFieldCode.empty() &&
                               cur.FFieldCode != saved.FFieldCode)) {
    if (TQLRTFErrorCode r = EndGroupAction(cur.rds, saved)) return r;
  }
  // Tables left open in the header or footer are ended before the handler hears of its end, so
  // that they do not run on into the body.
  if (cur.FHFType != saved.FHFType && cur.FHFType >= rtf_hf_Header &&
      cur.FHFType <= rtf_hf_FooterF && OnHeaderFooter) {
    CloseTables();
    FCurrentNestingLevel = 0;
    bool supported = false;
    OnHeaderFooter(*this, cur.FHFType, false, supported);
  }
  // Done after EndGroupAction, which may have set the flag. The enclosing field then knows that
  // its content was inserted, and ChangeDestination skips the stored result.
  if (cur.rds == rdsFldInst && cur.FFieldInserted) saved.FFieldInserted = true;
  const bool wasPN = cur.rds == rdsPN;
  cur.Assign(saved);
  // The note began at table level 0. Tables still open in it are ended, and the level is then set
  // to that of the restored paragraph. A note inside a table cell thus returns to that table
  // without a second start event.
  if (noteEnd) {
    CloseTables();
    const TQLRTFParaProperties& pp = cur.ParaProps;
    FCurrentNestingLevel = pp.InTable ? std::clamp(pp.NestingLevel, 0, MaxTableNesting) : 0;
    if (OnNote) OnNote(*this, rtf_ne_End, FPosition);
  }
  // The marker goes to the restored paragraph, so this has to follow the assignment above; given
  // to the closing group, it would be lost at once. Groups within the numbering group do not
  // trigger it, because their destination stays the same.
  if (wasPN && cur.rds != rdsPN && FMarkerProps) {
    cur.ParaProps.MarkerProps().Assign(*FMarkerProps, false);
    FMarkerProps.reset();
  }
  FSaveList.pop_back();
  --FGroup;
  // GroupLevel is the depth of the shape's own group, so the shape ends when the depth falls below
  // it. The background is reported first, while the shape's properties still exist.
  if (FShape && FGroup < FShape->GroupLevel) {
    EndBackgroundShape();
    FShape.reset();
  }
  if (FGroup < FShapeFieldLevel) {
    FShapeFieldLevel = -1;
    FShapeFieldPicture = false;
  }
  return rtf_ec_OK;
}

void TQLRTFReader::CloseTables() {
  while (FCurrentNestingLevel > 0) {
    // A handler that does not accept the table's end stops the loop. Without this, it would be
    // asked again for levels further out.
    if (!DoTable(qlf_tbl_TableEnd)) break;
    --FCurrentNestingLevel;
  }
}

// Reached both when the outermost group closes and when the stream runs out. Tables still open get
// the forced end event before the group depth is judged, so a truncated document closes its tables
// too.
TQLRTFErrorCode TQLRTFReader::EndOfDocument() {
  UpdateMarker();
  for (int i = 0; i < FCurrentNestingLevel; ++i) DoTable(qlf_tbl_TableForcedEnd);
  FCurrentNestingLevel = 0;
  // Only the automatic entry that a final ";" added goes; a table without that ";" keeps its
  // last colour, and a file without a colour table has nothing to remove.
  if (FColorTable.Count() > 0 && FColorTableHasFinalEntry) FColorTable.RemoveLast();
  FColorTableHasFinalEntry = false;
  if (FGroup < 0) return rtf_ec_StackUnderflow;
  if (FGroup > 0) return rtf_ec_UnmatchedBrace;
  if (!FText.empty() || !FTextW.empty()) return PrintChar(0, true, true);
  return rtf_ec_OK;
}

// ---------------------------------------------------------------------------------------
// Destinations

TQLRTFErrorCode TQLRTFReader::ChangeDestination(int Code, int32_t Value) {
  // Code is the destination's number in the keyword table. The method mostly sets rds for the
  // current group and prepares the object that will take the data; PopState brings the old
  // destination back. Value matters for the style entries (8 to 11) and for the numbering level
  // (33).
  TQLRTFReaderState& st = *FRTFState;
  const TRTFrds outer = st.rds;
  // Nothing inside a skipped group can start reading again, whatever destination it names.
  if (outer == rdsSkip) return rtf_ec_OK;
  // Destinations inside a shape's instructions (its pictures, its fields) are passed over,
  // but for the fill picture of the page background.
  if (outer >= rdsShape) {
    // The test above takes in every destination from rdsShape upwards, so the order of the values
    // in TRTFrds counts: a new one added behind it would be passed over here too.
    if (Code == 3 && outer == rdsShapeValue && FShape && FShape->Background && !FPicture &&
        FShapeName == "fillBlip") {
      FPicture = std::make_unique<TQLRTFPicture>();
      // A later fill picture replaces an earlier one, even if the later one then proves damaged.
      FBackgroundPicture.reset();
      st.rds = rdsPict;
      FPicHexStrt = true;
      FPicHexVal = 0;
      return rtf_ec_OK;
    }
    // The picture of a picture shape: shown where the shape is anchored, once.
    if (Code == 3 && outer == rdsShapeValue && FShape && !FShape->Background && !FPicture &&
        OnNewPicture && FShapeName == "pib" && !FShape->PictureMade) {
      FPicture = std::make_unique<TQLRTFPicture>();
      // Tells FinishPicture that this is the shape's own picture, which is sized by the shape's
      // box and left out without an error when it is damaged.
      FShapePicture = true;
      st.rds = rdsPict;
      FPicHexStrt = true;
      FPicHexVal = 0;
      return rtf_ec_OK;
    }
    st.rds = rdsSkip;
    return rtf_ec_OK;
  }
  // The bytes of upr's first alternative meet no case in ParseChar and are dropped. Only code 47,
  // the Unicode alternative, opens a destination that keeps its text.
  if (outer == rdsUpr && Code != 47) return rtf_ec_OK;
  // A destination that may stand only inside Parent: Open makes its entry, and anywhere
  // else (or when Open has nothing to add to) the group is skipped.
  auto nested = [&](TRTFrds Parent, TRTFrds Inner, auto&& Open) {
    // Open runs only if the parent is the right one, because && stops at the first false. A
    // misplaced group therefore adds no entry to a table.
    st.rds = outer == Parent && Open() ? Inner : rdsSkip;
  };
  switch (Code) {
    case 0:
      break;
    case 1:
      st.rds = rdsShpPict;
      break;
    case 2:
      // The second copy of a picture is read only when the first one, in the shppict group, was
      // not inserted. The document then shows one picture and not two.
      st.rds = FShpPictInserted ? rdsSkip : rdsNorm;
      break;
    case 3:
      if (FPicture) {
        // A picture inside a picture: the inner group is passed over.
        NoteDamagedPicture();
        st.rds = rdsSkip;
        break;
      }
      // Without a handler FPicture stays null, and the data of the group are read past without
      // being stored.
      if (OnNewPicture) {
        FPicture = std::make_unique<TQLRTFPicture>();
        FPicture->ShpPict = outer == rdsShpPict;
      }
      st.rds = rdsPict;
      FPicHexStrt = true;
      FPicHexVal = 0;
      break;
    case 5:
      FFontTable.Clear();
      st.rds = rdsFontTable;
      break;
    case 6:
      FStyleSheet.Clear();
      st.rds = OnStyleSheet ? rdsStyleSheet : rdsSkip;
      break;
    case 7:
      FColorTable.Clear();
      // Entries end with a semicolon, so one must exist before the first is read. For
      // {\colortbl;\red255;} the table grows to entry 0, which is automatic, entry 1, which is
      // red, and an entry 2 opened by the last semicolon. EndOfDocument removes that last one.
      FColorTable.Add();
      FColorTableHasFinalEntry = false;
      st.rds = rdsColorTable;
      break;
    case 8:
    case 9:
    case 10:
    case 11:
      if (FStyleSheet.Count() > 0) {
        static const TQLRTFStyleSheetType types[] = {rtf_sst_Par, rtf_sst_Char, rtf_sst_Sect,
                                                     rtf_sst_Table};
        FStyleSheet.Last().Number = Value;
        FStyleSheet.Last().StyleType = types[Code - 8];
      }
      st.rds = rdsStyleSheetEntry;
      FTmpString.clear();
      break;
    case 12:
      // Text before the bookmark is reported first, so that the handler meets the bookmark at its
      // right place.
      if (TQLRTFErrorCode r = PrintChar(0, true, true)) return r;
      st.FBmkStartName.clear();
      st.rds = rdsBmkStart;
      FTmpString.clear();
      break;
    case 13:
      st.rds = rdsInfo;
      break;
    case 14:
    case 15:
    case 16:
      if (outer == rdsInfo) {
        st.rds = Code == 14 ? rdsAuthor : (Code == 15 ? rdsTitle : rdsDocComm);
        FTmpString.clear();
      } else {
        st.rds = rdsSkip;
      }
      break;
    case 17:
      if (TQLRTFErrorCode r = PrintChar(0, true, true)) return r;
      st.rds = rdsField;
      break;
    case 18:
      if (outer == rdsField) {
        st.FFieldCode.clear();
        st.FFieldInserted = false;
        st.FFieldPictureIncluded = false;
        st.rds = rdsFldInst;
      }
      break;
    case 19:
      // The field was already put in as a live element, such as a page number, so its stored
      // result is not read as well. Otherwise the result is ordinary text.
      if (st.FFieldInserted) {
        st.rds = rdsSkip;
        st.FFieldInserted = false;
      } else {
        st.rds = rdsNorm;
      }
      break;
    case 20:
      st.rds = rdsNorm;
      break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28: {
      // Codes 21 and 25 share one kind, as do 22 and 26. Whichever of the two comes first is read,
      // and FHFRead makes the reader skip the other.
      static const TQLRTFHeaderFooterType kinds[] = {rtf_hf_Header,  rtf_hf_Footer, rtf_hf_HeaderL,
                                                     rtf_hf_FooterL, rtf_hf_Header, rtf_hf_Footer,
                                                     rtf_hf_HeaderF, rtf_hf_FooterF};
      TQLRTFHeaderFooterType kind = kinds[Code - 21];
      if (FHFRead[kind]) {
        st.rds = rdsSkip;
        break;
      }
      st.FHFType = kind;
      FHFRead[kind] = true;
      bool supported = false;
      if (OnHeaderFooter) OnHeaderFooter(*this, kind, true, supported);
      // The content is read only if the handler says it takes this kind. Without a handler,
      // supported stays false and the text is skipped instead of landing in the body.
      st.rds = supported ? rdsNorm : rdsSkip;
      break;
    }
    case 29:
      // Notes do not nest and are not read inside headers and footers; there the whole group is
      // passed over.
      if (!OnNote || st.FInNote || st.FHFType != rtf_hf_MainText) {
        st.rds = rdsSkip;
        break;
      }
      if (TQLRTFErrorCode r = PrintChar(0, false, true)) return r;
      OnNote(*this, rtf_ne_Start, FPosition);
      // The note is a text of its own: it opens with a new paragraph and lies outside the table
      // around its reference. PopState undoes this when the note's group closes.
      FPosition = rtf_ts_NewPara;
      FNoteHasText = false;
      FNoteIsShapeText = false;
      st.rds = rdsNorm;
      st.FFieldCode.clear();
      st.ParaProps.InTable = false;
      st.FInNote = true;
      FCurrentNestingLevel = 0;
      break;
    case 30:
    case 31:
      st.rds = outer == rdsPN ? (Code == 30 ? rdsPNTextAfter : rdsPNTextBefore) : rdsSkip;
      break;
    case 32:
      FMarkerProps = std::make_unique<TQLRTFMarkerProperties>();
      st.rds = rdsPN;
      break;
    case 33:
      // Kept for ApplyPropertyChange, which uses it to choose the section's numbering level and
      // ignores numbers outside 1 to 11.
      FCurPNSecLvl = Value;
      st.rds = rdsPNSecLvl;
      break;
    case 34:
      FListTable.Clear();
      st.rds = rdsListTable;
      break;
    case 35:
      nested(rdsListTable, rdsList, [&] { return FListTable.Add(), true; });
      break;
    case 36:
      if (outer == rdsList) st.rds = rdsListName;
      break;
    case 37:
      nested(rdsList, rdsListLevel,
             [&] { return FListTable.Count() > 0 && (FListTable.Last().AddLevel(), true); });
      break;
    case 38:
    case 39:
      st.rds =
          outer == rdsListLevel ? (Code == 38 ? rdsListLevelText : rdsListLevelNumbers) : rdsSkip;
      break;
    case 40:
      FListOverrideTable.Clear();
      st.rds = rdsLOTable;
      break;
    case 41:
      nested(rdsLOTable, rdsLO, [&] { return FListOverrideTable.Add(), true; });
      break;
    case 42:
      nested(rdsLO, rdsLOLevel, [&] {
        return FListOverrideTable.Count() > 0 &&
               (FListOverrideTable.Last().Levels.emplace_back(), true);
      });
      break;
    case 43:
      if (OnNewObject) {
        FObject = std::make_unique<TQLRTFObject>();
        // With a handler the object's group is read for its data. Without one it is read as
        // ordinary body text, so that what the file stores to show in its place is kept.
        st.rds = rdsObject;
      } else {
        st.rds = rdsNorm;
      }
      break;
    case 44:
      nested(rdsObject, rdsObjData, [&] {
        FObjectInserted = false;
        FPicHexStrt = true;
        FPicHexVal = 0;
        return true;
      });
      break;
    case 45:
      // The stored result is skipped when the handler inserted the object itself.
      st.rds = FObjectInserted ? rdsSkip : rdsNorm;
      break;
    case 46:
      st.rds = rdsUpr;
      break;
    case 47:
      if (outer == rdsUpr) {
        // The Unicode alternative is read in the destination that encloses upr.
        TRTFrds target = rdsUpr;
        for (auto it = FSaveList.rbegin(); it != FSaveList.rend(); ++it)
          if ((*it)->rds != rdsUpr) {
            target = (*it)->rds;
            break;
          }
        // If upr encloses itself all the way out, there is no destination to read into, and the
        // group is skipped.
        st.rds = target == rdsUpr ? rdsSkip : target;
      } else {
        st.rds = rdsSkip;
      }
      break;
    default:
      st.rds = rdsSkip;
      break;
  }
  return rtf_ec_OK;
}

// Runs from PopState before the restore, so FRTFState still holds the values of the closing group.
// Saved is the state about to return; it is used here for the visibility of the text around a
// field.
TQLRTFErrorCode TQLRTFReader::EndGroupAction(TRTFrds Rds, TQLRTFReaderState& Saved) {
  TQLRTFReaderState& st = *FRTFState;
  switch (Rds) {
    case rdsFontTable:
      // The name of the last font is still waiting as bytes. Earlier names were flushed when the
      // next \f word added its font.
      if (FFontTable.Count() > 0) FlushTmpTo(FFontTable.Last().Name);
      FTmpString.clear();
      FFontTable.CleanNames();
      break;
    case rdsStyleSheet:
      FStyleSheet.CalculateLinks();
      if (OnStyleSheet) OnStyleSheet(*this);
      break;
    case rdsStyleSheetEntry:
      if (FStyleSheet.Count() > 0) FlushTmpTo(FStyleSheet.Last().Name);
      FTmpString.clear();
      break;
    case rdsPict:
      return FinishPicture();
    case rdsObject:
      FObject.reset();
      break;
    case rdsObjData:
      return FinishObjectData();
    case rdsBmkStart:
      FlushTmpTo(st.FBmkStartName);
      if (OnBookmarkStart) OnBookmarkStart(*this, st.FBmkStartName);
      st.FBmkStartName.clear();
      break;
    case rdsAuthor:
      FlushTmpTo(FDocProps.Author);
      break;
    case rdsTitle:
      FlushTmpTo(FDocProps.Title);
      break;
    case rdsDocComm:
      FlushTmpTo(FDocProps.Comments);
      break;
    case rdsField:
      st.FFieldCode.clear();
      // Cleared by hand because Assign does not restore this flag. Left set, it would keep the
      // pictures of later fields from being shown.
      st.FFieldPictureIncluded = false;
      FAfterTableRow = false;
      break;
    case rdsFldInst: {
      // A field's code is often hidden text: the field shows, or not, as the text around
      // the code does.
      bool& Hidden = FRTFState->CharProps.Hidden;
      const bool CodeHidden = Hidden;
      Hidden = Saved.CharProps.Hidden;
      const TQLRTFErrorCode r = ActOnFieldInstruction();
      Hidden = CodeHidden;
      return r;
    }
    case rdsShapeName:
    case rdsShapeValue:
      EndShapePropertyGroup(Rds);
      break;
    case rdsListLevelText:
      if (FListTable.Count() > 0 && FListTable.Last().Count() > 0) {
        // The first character of a level's text is its length. What follows the counted
        // characters, usually the closing semicolon, is cut off: a text of the characters 2, 0,
        // '.', ';' is reduced to its first three.
        TQLRTFListLevel& level = FListTable.Last().LastLevel();
        if (!level.Text.empty())
          level.Text.resize(std::min<size_t>(level.Text.size(), 1u + level.Text[0]));
        if (!level.TextW.empty())
          level.TextW.resize(std::min<size_t>(level.TextW.size(), 1u + level.TextW[0]));
      }
      break;
    default:
      break;
  }
  (void)Saved;
  return rtf_ec_OK;
}

// ---------------------------------------------------------------------------------------
// Data bytes and text runs

TQLRTFErrorCode TQLRTFReader::ParseChar(uint8_t Ch) {
  // Routes one data byte to whatever the current destination collects. Bytes for a destination
  // without a case are dropped. It does not look at FSkipNext, which its callers have to check
  // first.
  TQLRTFReaderState& st = *FRTFState;
  TQLRTFErrorCode r = rtf_ec_OK;
  switch (st.rds) {
    case rdsNorm:
      // The marker is updated before the break, so that the paragraph is reported with it, and
      // once more after the break for the paragraph that follows.
      if ((Ch == 10 || Ch == 13) && OnUpdateMarker) {
        UpdateMarker();
        r = PrintChar(Ch, true, true);
        UpdateMarker();
      } else {
        r = PrintChar(Ch, true, true);
      }
      break;
    case rdsFontTable:
      if (Ch != ';' && FFontTable.Count() > 0) FTmpString.push_back(static_cast<char>(Ch));
      break;
    case rdsColorTable:
      // The semicolon completes one colour and opens the next entry. The flag records that nothing
      // has been written to the new entry; a colour word clears it again.
      if (Ch == ';') {
        FColorTable.Add();
        FColorTableHasFinalEntry = true;
      }
      break;
    case rdsStyleSheetEntry:
      if (Ch != ';') FTmpString.push_back(static_cast<char>(Ch));
      break;
    case rdsPict:
      // ReadPictureHex takes the whole run of digits straight from the lexer, so this is reached
      // once for each run and not for every digit. After damage, the rest of the data is ignored.
      if (FPicture && !FPicture->Damaged) {
        if (st.ris == risBin) {
          FPicture->Data.WriteBuffer(&Ch, 1);
        } else if (ReadPictureHex(Ch) != rtf_ec_OK) {
          FPicture->Damaged = true;  // reported without a graphic when the group ends
        }
      }
      break;
    case rdsObjData:
      if (FObject) {
        if (st.ris == risBin) {
          FObject->Data.WriteBuffer(&Ch, 1);
        } else {
          int v = RTFHexValue(Ch);
          // A wrong digit in object data ends the read. Damaged picture data, by contrast, merely
          // mark the picture.
          if (v < 0) return rtf_ec_InvalidPicture;
          if (FPicHexStrt) {
            // Two digits make one byte: for 4 and then 1, the first gives 0x40 and the second
            // completes it to 0x41.
            FPicHexVal = static_cast<uint8_t>(v << 4);
            FPicHexStrt = false;
          } else {
            uint8_t b = static_cast<uint8_t>(FPicHexVal | v);
            FObject->Data.WriteBuffer(&b, 1);
            FPicHexStrt = true;
          }
        }
      }
      break;
    case rdsBmkStart:
    case rdsAuthor:
    case rdsTitle:
    case rdsDocComm:
      FTmpString.push_back(static_cast<char>(Ch));
      break;
    case rdsFldInst:
      st.FFieldCode += AnsiToUnicode(std::string(1, static_cast<char>(Ch)), GetCurrentCodePage());
      break;
    case rdsShapeName:
    case rdsShapeValue:
      // Longer words are not kept (TQLRTFShape::AddProperty), so they need not be held.
      if (FShapeWord.size() <= TQLRTFShape::MaxWordLength)
        FShapeWord.push_back(static_cast<char>(Ch));
      break;
    case rdsPNTextAfter:
      if (FMarkerProps) FMarkerProps->TextAfter.push_back(static_cast<char>(Ch));
      break;
    case rdsPNTextBefore:
      if (FMarkerProps) FMarkerProps->TextBefore.push_back(static_cast<char>(Ch));
      break;
    case rdsListName:
      if (FListTable.Count() > 0) FListTable.Last().Name.push_back(static_cast<char>(Ch));
      break;
    case rdsListLevelText:
      if (FListTable.Count() > 0 && FListTable.Last().Count() > 0)
        FListTable.Last().LastLevel().Text +=
            AnsiToUnicode(std::string(1, static_cast<char>(Ch)), GetCurrentCodePage());
      break;
    case rdsListLevelNumbers:
      if (FListTable.Count() > 0 && FListTable.Last().Count() > 0)
        FListTable.Last().LastLevel().Numbers.push_back(static_cast<char>(Ch));
      break;
    default:
      break;
  }
  if (st.ris == risBin) {
    // FBin counts the data still to come. After the last byte the input is read as RTF again.
    if (--FBin < 1) st.ris = risNorm;
  }
  return r;
}

// Adds one byte to the pending run, or ends the run: 0 flushes within the paragraph, 10 makes the
// next run start a paragraph, and 13 makes it start a line. FPosition tells how the pending run
// begins and brk how the one after it will. For "ab", 10, "cd", the run "ab" goes out with the
// position held so far, and "cd" later with rtf_ts_NewPara.
TQLRTFErrorCode TQLRTFReader::PrintChar(uint8_t Ch, bool AllowTableEnd, bool CheckNesting) {
  if (CheckNesting) CheckTableNesting(AllowTableEnd);
  TQLRTFReaderState& st = *FRTFState;
  // Hidden text is dropped together with its breaks when the owner wants it skipped. The table
  // events above have been sent by then.
  if (SkipHiddenText && st.CharProps.Hidden) return rtf_ec_OK;
  if (TabAsSeparateChar && Ch == 9) {
    // Flushing before and after puts the tab in a run of its own. FText can be overwritten here
    // because the first flush has emptied it.
    if (TQLRTFErrorCode r = PrintChar(0, false, false)) return r;
    FText = "\t";
    return PrintChar(0, false, false);
  }
  if (Ch == 0 || Ch == 10 || Ch == 13) {
    TQLRTFPosition brk =
        Ch == 0 ? rtf_ts_ContinuePara : (Ch == 10 ? rtf_ts_NewPara : rtf_ts_NewLine);
    // Pending Unicode text may belong after a table that is still open, so the table is closed
    // before the run is reported.
    if (!FTextW.empty() && st.rds == rdsNorm) CheckTableNesting(true);
    const bool nothing = FText.empty() && FTextW.empty();
    if (TQLRTFErrorCode r = DoNewText(FPosition, brk)) return r;
    // A flush with nothing pending must not use up the paragraph start. After a paragraph break, a
    // word such as \b flushes an empty run, and the next text still has to go out as
    // rtf_ts_NewPara.
    if (!(Ch == 0 && nothing)) FPosition = brk;
    return rtf_ec_OK;
  }
  // Unicode text already pending comes earlier in the document, so it is reported before the byte
  // is added. This keeps the two buffers from both holding text.
  if (!FTextW.empty())
    if (TQLRTFErrorCode r = PrintChar(0, false, false)) return r;
  FText.push_back(static_cast<char>(Ch));
  return rtf_ec_OK;
}

TQLRTFErrorCode TQLRTFReader::DoNewText(TQLRTFPosition P, TQLRTFPosition& BreakPosition) {
  // An empty run inside a paragraph reports nothing. An empty run at a paragraph's start, followed
  // by no break, is postponed: the start is handed on through BreakPosition. Only when a break
  // follows is it reported, because then it really is an empty paragraph or line.
  if (!FForceEvenEmptyNewLine && FText.empty() && FTextW.empty()) {
    if (P == rtf_ts_ContinuePara) return rtf_ec_OK;
    if (BreakPosition == rtf_ts_ContinuePara) {
      BreakPosition = P;
      return rtf_ec_OK;
    }
  }
  // Settles tabs and shading before the handler reads the paragraph's properties.
  FRTFState->ParaProps.Finalize();
  if (FRTFState->FInNote) FNoteHasText = true;
  if (FSectionBreakPending && FRTFState->rds == rdsNorm && FRTFState->FHFType == rtf_hf_MainText &&
      !FRTFState->FInNote) {
    // The first paragraph of a section that begins on a new page (the default).
    FSectionBreakPending = false;
    // A section that follows without a break or in the next column does not begin a page. The
    // page, even and odd kinds do, and the event for them comes before the first text.
    const TQLRTFSectionBreakType b = FRTFState->SectProps.SectionBreakType;
    if (b != rtf_sbk_None && b != rtf_sbk_Column && OnRequiredPageBreak) OnRequiredPageBreak(*this);
  }
  try {
    if (OnNewUnicodeText && !FTextW.empty()) {
      // Half of a surrogate pair alone is no character: it becomes U+FFFD, and the text
      // around it stays.
      for (size_t i = 0; i < FTextW.size(); ++i) {
        const char16_t c = FTextW[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < FTextW.size() && FTextW[i + 1] >= 0xDC00 &&
            FTextW[i + 1] <= 0xDFFF)
          ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
          FTextW[i] = 0xFFFD;
      }
      OnNewUnicodeText(*this, FTextW, P);
    } else if (OnNewText) {
      int32_t fi = FRTFState->CharProps.FontIndex;
      if (fi >= 0 && fi < FFontTable.Count()) {
        uint8_t cs = FFontTable[fi].Charset;
        // Text in the PC and Mac character sets is converted before the handler sees it. The
        // charset comes from the run's current font, which is one more reason to flush before \f
        // takes effect.
        if (cs == 254) FText = QLConvertPC437ToAnsi(FText);
        if (cs == 77) FText = QLConvertMacToAnsi(FText);
      }
      // An empty text is still reported when it begins a paragraph or line, since this is how
      // empty paragraphs reach the owner.
      if (!FText.empty() || P != rtf_ts_ContinuePara) OnNewText(*this, FText, P);
    }
  } catch (const std::exception&) {
    // An exception in a handler stops the read with this code; the pending text is not cleared
    // then.
    return rtf_ec_Aborted;
  }
  FText.clear();
  FTextW.clear();
  FAfterTableRow = false;
  return rtf_ec_OK;
}

TQLRTFErrorCode TQLRTFReader::OutputUnicodeChar(char16_t Ch) {
  TQLRTFReaderState& st = *FRTFState;
  switch (st.rds) {
    case rdsNorm:
      CheckTableNesting(true);
      if ((SkipHiddenText && st.CharProps.Hidden) || !OnNewUnicodeText) return rtf_ec_OK;
      if (!FText.empty())
        if (TQLRTFErrorCode r = PrintChar(0, false, false)) return r;
      // A zero still closes the pending byte run but adds no character.
      if (Ch != 0) FTextW.push_back(Ch);
      break;
    case rdsFontTable:
      if (Ch != u';' && FFontTable.Count() > 0) {
        FlushTmpTo(FFontTable.Last().Name);
        FFontTable.Last().Name.push_back(Ch);
      }
      break;
    case rdsStyleSheetEntry:
      if (FStyleSheet.Count() > 0) {
        FlushTmpTo(FStyleSheet.Last().Name);
        FStyleSheet.Last().Name.push_back(Ch);
      }
      break;
    case rdsBmkStart:
      FlushTmpTo(st.FBmkStartName);
      st.FBmkStartName.push_back(Ch);
      break;
    case rdsAuthor:
      FlushTmpTo(FDocProps.Author);
      FDocProps.Author.push_back(Ch);
      break;
    case rdsTitle:
      FlushTmpTo(FDocProps.Title);
      FDocProps.Title.push_back(Ch);
      break;
    case rdsDocComm:
      FlushTmpTo(FDocProps.Comments);
      FDocProps.Comments.push_back(Ch);
      break;
    case rdsFldInst:
      st.FFieldCode.push_back(Ch);
      break;
    case rdsListLevelText:
      if (FListTable.Count() > 0 && FListTable.Last().Count() > 0)
        FListTable.Last().LastLevel().Text.push_back(Ch);
      break;
    default:
      break;
  }
  return rtf_ec_OK;
}

TQLRTFErrorCode TQLRTFReader::UnicodeCharacter(char16_t Ch) {
  TQLRTFReaderState& st = *FRTFState;
  const int32_t skip = st.CharProps.SkipAnsiCount;
  // Some destinations store bytes, so the character is converted to the document's code page and
  // fed to ParseChar. FSkipNext is set beforehand so that the file's own replacement characters
  // are not added on top. It does not affect the bytes sent here, because ParseChar does not
  // consult it.
  auto asBytes = [&]() -> TQLRTFErrorCode {
    if (skip < 1) return rtf_ec_OK;
    FSkipNext = skip;
    for (char b : UnicodeToAnsi(std::u16string(1, Ch)))
      if (TQLRTFErrorCode r = ParseChar(static_cast<uint8_t>(b))) return r;
    return rtf_ec_OK;
  };
  switch (st.rds) {
    case rdsNorm:
      // Without a Unicode handler FSkipNext stays untouched, and the replacement characters that
      // follow serve as the text.
      if (!OnNewUnicodeText) return rtf_ec_OK;
      FSkipNext = skip;
      return OutputUnicodeChar(Ch);
    case rdsFontTable:
    case rdsStyleSheetEntry:
    case rdsBmkStart:
    case rdsAuthor:
    case rdsTitle:
    case rdsDocComm:
    case rdsFldInst:
    case rdsListLevelText:
      FSkipNext = skip;
      return OutputUnicodeChar(Ch);
    case rdsPNTextAfter:
    case rdsPNTextBefore: {
      bool symbol = false;
      if (FMarkerProps) {
        int32_t fi = FMarkerProps->FontIndex;
        if (fi >= 0 && fi < FFontTable.Count()) {
          const std::u16string& name = FFontTable[fi].Name;
          symbol = name.size() == 6 && StartsWithNoCase(name, u"Symbol");
        }
      }
      // Symbol fonts have their characters mapped to U+F000 to U+F0FF, where the low byte is the
      // character's place in the font: U+F0B7 is byte 0xB7.
      if (symbol && Ch >= 0xF000 && Ch <= 0xF0FF) {
        FSkipNext = skip;
        return ParseChar(static_cast<uint8_t>(Ch & 0xFF));
      }
      return asBytes();
    }
    case rdsSkip:
    case rdsUpr:
    case rdsColorTable:
    case rdsPict:
    case rdsObject:
    case rdsPN:
    case rdsPNSecLvl:
    case rdsList:
    case rdsListLevel:
    case rdsLO:
    case rdsLOLevel:
      return rtf_ec_OK;
    default:
      return asBytes();
  }
}

// Lets a numbering marker follow the text's current font, size, colour and styles before the owner
// is told. Properties given explicitly for the marker are marked as fixed and stay.
void TQLRTFReader::UpdateMarker() {
  if (!OnUpdateMarker) return;
  TQLRTFReaderState& st = *FRTFState;
  if (st.ParaProps.HasMarker()) st.ParaProps.MarkerProps().UpdateFrom(st.CharProps);
  OnUpdateMarker(*this);
}

// ---------------------------------------------------------------------------------------
// Tables

bool TQLRTFReader::DoTable(TQLRTFTableEventKind Kind) {
  UpdateMarker();
  // Starts as true, so a missing handler, or one that does not touch it, counts as accepting the
  // event. CheckTableNesting and CloseTables stop closing levels when they see false.
  bool processed = true;
  if (OnTable) OnTable(*this, Kind, processed);
  // SetHidden reads this flag: right after a row or table has ended it does not flush, because
  // that would report an empty paragraph behind the row. The next reported text clears the flag.
  FAfterTableRow =
      Kind == qlf_tbl_TableEnd || Kind == qlf_tbl_TableForcedEnd || Kind == qlf_tbl_RowEnd;
  return processed;
}

// Sends the table start and end events that bring the open level to the depth of the current
// paragraph. From level 1 to depth 3 there are two starts; from level 2 to depth 0 there are two
// ends. With AllowEnds false, tables can be opened but not closed.
void TQLRTFReader::CheckTableNesting(bool AllowEnds) {
  const TQLRTFParaProperties& pp = FRTFState->ParaProps;
  // The depth taken from the input is capped: a crafted \itap cannot ask for a million
  // nested tables.
  int depth = pp.InTable ? std::clamp(pp.NestingLevel, 0, MaxTableNesting) : 0;
  if (pp.NoTableEv) AllowEnds = false;
  int level = FCurrentNestingLevel;
  if (depth > level) {
    for (int i = level; i < depth; ++i) DoTable(qlf_tbl_TableStart);
    level = depth;
  } else if (AllowEnds && depth < level) {
    for (int l = FCurrentNestingLevel; l > depth; --l) {
      // If the handler refuses an end, the level stays as it is, so that the next call tries
      // again.
      if (!DoTable(qlf_tbl_TableEnd)) break;
      --level;
    }
  }
  FCurrentNestingLevel = level;
}

bool TQLRTFReader::PastTableNestingCap() const {
  const TQLRTFParaProperties& pp = FRTFState->ParaProps;
  const bool Past = pp.InTable && pp.NestingLevel > MaxTableNesting;
  if (Past)
    ReaderNotice("Tables nested more than " + std::to_string(MaxTableNesting) +
                 " deep are read as paragraphs of the deepest table kept.");
  return Past;
}

// Actions 143 to 146 and 186 deal with the paragraph or send events. The remaining ones describe
// the row that the group currently defines, and take it through RowProps, which detaches it from
// the outer groups first.
TQLRTFErrorCode TQLRTFReader::ApplyTable(int Action, int32_t Value) {
  TQLRTFReaderState& st = *FRTFState;
  switch (Action) {
    case 143: {  // row, nestrow
      // A row of a table nested deeper than the cap is not a row: its cells' text has
      // joined the deepest kept level's cell as paragraphs.
      if (PastTableNestingCap()) return rtf_ec_OK;
      TQLRTFRowProperties& row = st.RowProps();
      // Each \cellx opens another pending cell, so the list ends with one that the row does not
      // have. After two \cellx words it holds three, and the last is dropped here. The flag is
      // cleared so that a second row reusing the definition does not lose a real cell.
      if (row.AssumedLastCell) {
        if (!row.CellProps.empty()) row.CellProps.pop_back();
        row.AssumedLastCell = false;
      }
      if (row.NewCellProps) {
        for (size_t i = 0; i < row.CellProps.size(); ++i) {
          // Only shaded cells are written to, so unshaded blocks stay shared.
          if (row.CellProps[i].Shading > 0) {
            TQLRTFCellProperties& c = row.CellProps.At(i);
            // The shading needs a colour to be mixed into, and white stands for the missing one.
            // Clearing Shading afterwards keeps the mixture from being made twice.
            if (c.Color == clNone) c.Color = clWhite;
            c.Color = MixShading(c.Color, c.ForeColor, c.Shading);
            c.Shading = 0;
          }
        }
        row.NewCellProps = false;
      }
      CheckTableNesting(true);
      // Text between the last cell and the end of the row belongs to no cell and is dropped.
      FText.clear();
      FTextW.clear();
      DoTable(qlf_tbl_RowEnd);
      return rtf_ec_OK;
    }
    case 144: {  // cell, nestcell
      if (PastTableNestingCap()) {
        // The end of a cell nested past the cap ends a paragraph of the kept cell.
        TQLRTFErrorCode r = PrintChar(13, false, true);
        FPosition = rtf_ts_NewPara;
        return r;
      }
      CheckTableNesting(true);
      FEndingCell = true;
      TQLRTFErrorCode r = PrintChar(13, true, true);
      FEndingCell = false;
      // PrintChar has just set the position to a new line, but the next cell has to begin with a
      // paragraph.
      FPosition = rtf_ts_NewPara;
      DoTable(qlf_tbl_CellEnd);
      return r;
    }
    case 145:
      st.ParaProps.InTable = true;
      // A paragraph declared to be in a table must be at least one level deep, or
      // CheckTableNesting would open no table for it.
      if (st.ParaProps.NestingLevel == 0) st.ParaProps.NestingLevel = 1;
      return rtf_ec_OK;
    case 146:
      // Depth 0 leaves InTable as it was, yet it counts as outside a table, because
      // CheckTableNesting then works out a depth of 0.
      st.ParaProps.NestingLevel = Value;
      if (Value > 0) st.ParaProps.InTable = true;
      return rtf_ec_OK;
    case 186:
      st.ParaProps.NoTableEv = true;
      return rtf_ec_OK;
    default:
      break;
  }
  TQLRTFRowProperties& row = st.RowProps();
  // LastCell needs a cell to refer to, so the first word about a row creates the pending one.
  if (row.CellProps.empty()) row.CellProps.emplace_back();
  TQLRTFCellProperties& cell = row.LastCell();
  // A negative width marks a value of kind 2. The kind and the width may come in either order.
  // With width 5000 first, the value is turned to -5000 here; with the kind first, Invert is set
  // and the width word stores -5000 itself. Kind 3 keeps the value, and other kinds clear it.
  auto width = [](int32_t& Best, bool& Invert, int32_t Kind) {
    if (Kind == 2) {
      Invert = true;
      Best = -Best;
    } else if (Kind != 3) {
      Best = 0;
    }
  };
  if (Action >= 154 && Action <= 169) {
    // Four words each (left, right, top, bottom) for padding, use of padding, spacing and
    // use of spacing; the arrays run left, top, right, bottom.
    static const int side[] = {0, 2, 1, 3};
    // For action 159 the distance is 5: 5 / 4 = 1 selects the use of padding, and 5 % 4 = 1
    // selects side[1], which is index 2, the right side.
    int s = side[(Action - 154) % 4];
    switch ((Action - 154) / 4) {
      case 0:
        row.PaddingTw[s] = Value;
        break;
      case 1:
        row.UsePadding[s] = Value == 3;
        break;
      case 2:
        row.SpacingTw[s] = Value;
        break;
      default:
        row.UseSpacing[s] = Value == 3;
        break;
    }
    return rtf_ec_OK;
  }
  switch (Action) {
    case 147:
      row.LastRow = true;
      break;
    case 148:
      return ResetProperties(Action);
    case 149:
      row.Alignment = static_cast<TQLRTFAlignment>(std::clamp(Value, 0, 2));
      row.AlignmentDefined = true;
      break;
    case 150:
      row.GapHTw = Value;
      break;
    case 151:
      row.LeftTw = Value;
      break;
    case 152:
      // The height is kept without its sign. The smallest 32-bit number has no positive
      // counterpart, so it is replaced by the largest.
      row.HeightTw = Value == INT32_MIN ? INT32_MAX : std::abs(Value);
      break;
    case 153:
      row.Heading = true;
      break;
    case 170:
      row.BestWidth = row.InvertWidth ? -Value : Value;
      break;
    case 171:
      width(row.BestWidth, row.InvertWidth, Value);
      break;
    case 172:
      row.KeepTogether = true;
      break;
    case 173:
      // A cell already marked as the first of a merged group keeps that mark when another merge
      // word follows. The horizontal merge below does the same.
      if (cell.VMerge != rtf_cm_First) cell.VMerge = static_cast<TQLRTFCellMerge>(Value);
      break;
    case 174:
      if (cell.HMerge != rtf_cm_First) cell.HMerge = static_cast<TQLRTFCellMerge>(Value);
      break;
    case 175:
      cell.TextFlow = static_cast<TQLRTFCellTextFlow>(std::clamp(Value, 0, 2));
      break;
    case 176:
      cell.BestWidth = cell.InvertWidth ? -Value : Value;
      break;
    case 177:
      width(cell.BestWidth, cell.InvertWidth, Value);
      break;
    case 178:
      if (FColorTable.IsValidIndex(Value)) {
        cell.Color = FColorTable[Value];
        // The automatic colour means no fill of its own, so the cell lets the background through.
        if (cell.Color == clWindowText) cell.Color = clNone;
      }
      break;
    case 179:
      cell.ForeColor = ColorEntry(Value, cell.ForeColor);
      break;
    case 180:
      cell.Shading = Value;
      break;
    case 181:
      cell.VAlign = static_cast<TQLRTFVAlign>(std::clamp(Value, 0, 2));
      break;
    case 182:
      // The list includes the pending cell, so a size above MaxRowCells means that MaxRowCells
      // real cells exist already. Further boundaries then stretch the last real cell, and the list
      // stops growing.
      if (static_cast<int32_t>(row.CellProps.size()) > MaxRowCells) {
        // Past the cap the last real cell (before the one being defined) reaches further.
        row.CellProps.At(row.CellProps.size() - 2).RightBoundaryTw = Value;
        break;
      }
      // The boundary completes the pending cell. The words before it described that cell, and
      // those after it go to the new one added here.
      cell.RightBoundaryTw = Value;
      row.CellProps.emplace_back();
      row.AssumedLastCell = true;
      break;
    case 183:
      st.FCurrentBorderType = rtf_bt_Row;
      // The mask keeps the number within the four sides, since it is used as an index for the
      // border's array.
      row.CurBorderSide = static_cast<TQLRTFSide>(Value & 3);
      break;
    case 184:
      st.FCurrentBorderType = rtf_bt_RowInside;
      row.CurInsideV = Value != 0;
      break;
    case 185:
      st.FCurrentBorderType = rtf_bt_Cell;
      cell.CurBorderSide = static_cast<TQLRTFSide>(Value & 3);
      break;
    case 188:
      // Positive values are multiplied by 15, so 10 is stored as 150; zero and negative values are
      // kept as they are.
      cell.BestWidth = Value < 1 ? Value : Value * 15;
      row.QuilletSpecial = true;
      break;
    case 189:
      cell.BestHeightTw = Value * 15;
      row.QuilletSpecial = true;
      break;
    case 190:
      row.BestWidth = Value < 1 ? Value : Value * 15;
      row.QuilletSpecial = true;
      break;
    case 191:
      cell.BestWidth = Value;
      row.QuilletSpecial = true;
      break;
    case 192:
      cell.BestHeightTw = Value;
      row.QuilletSpecial = true;
      break;
    case 193:
      row.BestWidth = Value;
      row.QuilletSpecial = true;
      break;
    default:
      break;
  }
  return rtf_ec_OK;
}

// ---------------------------------------------------------------------------------------
// Properties

TQLRTFErrorCode TQLRTFReader::ApplyPropertyChange(int Action, int32_t Value) {
  TQLRTFReaderState& st = *FRTFState;
  // Handled before the destinations, since a character may occur in most of them. RTF writes codes
  // above 32767 as negative numbers, and the mask brings them back: -3913 becomes 0xF0B7.
  if (Action == 67)
    return UnicodeCharacter(static_cast<char16_t>(static_cast<uint32_t>(Value) & 0xFFFF));
  // A word about the style itself ends here. Ordinary formatting words go on to ApplyGeneral and
  // change the current state, from which PopState fills the style's entry.
  if (st.rds == rdsStyleSheetEntry && ApplyStyleSheetEntry(Action, Value)) return rtf_ec_OK;
  switch (st.rds) {
    case rdsSkip:
    case rdsUpr:
      return rtf_ec_OK;
    case rdsColorTable:
      if (Action >= 78 && Action <= 80 && FColorTable.Count() > 0) {
        TColor& c = FColorTable.Last();
        // The automatic colour is replaced by black before the first component is added, or its
        // own bits would mix with the new ones.
        if (c == clWindowText) c = 0;
        // Actions 78, 79 and 80 shift by 0, 8 and 16 bits, so \red255\green128 gives 0x0080FF. The
        // components are combined with OR, which lets them come in any order.
        c = static_cast<TColor>(static_cast<uint32_t>(c) |
                                (static_cast<uint32_t>(Value) << ((Action - 78) * 8)));
        FColorTableHasFinalEntry = false;
      }
      return rtf_ec_OK;
    case rdsPict:
      // A border around the picture (\brdrt ... inside the picture group): one frame for the
      // four sides, as wide as the widest side that has a border.
      if (FPicture && Action >= 57 && Action <= 61) {
        TQLRTFPicture& p = *FPicture;
        if (Action == 57 && Value != rtf_brdr_None) {
          p.HasBorder = true;
          // A border without a width of its own gets 10 twips. A width given later is taken only
          // if it is larger.
          if (p.BorderWidthTw == 0) p.BorderWidthTw = 10;
        }
        if (Action == 59) p.BorderWidthTw = std::max(p.BorderWidthTw, std::max(Value, 0));
        if (Action == 60) p.BorderColor = ColorEntry(Value, p.BorderColor);
        if (Action == 61) p.BorderSpaceTw = std::max(p.BorderSpaceTw, std::max(Value, 0));
        return rtf_ec_OK;
      }
      if (FPicture && Action >= 93 && Action <= 104) {
        TQLRTFPicture& p = *FPicture;
        switch (Action) {
          case 93:
            p.PicW = Value;
            break;
          case 94:
            p.PicH = Value;
            break;
          case 95:
            p.PicScaleX = Value;
            break;
          case 96:
            p.PicScaleY = Value;
            break;
          case 97:
            p.PicWGoalTw = Value;
            break;
          case 98:
            p.PicHGoalTw = Value;
            break;
          case 99:
            p.WBMWidthBytes = Value;
            break;
          case 100:
            p.WBMBitsPixel = Value;
            break;
          case 101:
            p.WBMPlanes = Value;
            break;
          case 102: {
            static const TQLRTFPictureType types[] = {
                rtf_pict_EMF,        rtf_pict_PNG, rtf_pict_JPEG, rtf_pict_MacPict,
                rtf_pict_PmMetafile, rtf_pict_WMF, rtf_pict_DIB,  rtf_pict_DDB};
            // The table follows the numbers the keyword table gives to the picture words; a number
            // outside it is brought to the nearest end.
            p.PicType = types[std::clamp(Value, 0, 7)];
            if (p.PicType == rtf_pict_DIB && p.Data.GetSize() == 0) {
              // Room for the bitmap file header written when the picture ends.
              uint8_t zeros[14] = {};
              p.Data.WriteBuffer(zeros, 14);
            }
            break;
          }
          case 103:
            p.PicType = rtf_pict_WMF;
            // A mapping mode outside 2 to 8 is treated as 1, the text mode, whose extents are
            // pixels.
            p.MetafileMapMode = (Value >= 2 && Value <= 8) ? Value : 1;
            break;
          case 104:
            p.MetafileWithBitmap = true;
            break;
        }
      }
      return rtf_ec_OK;
    case rdsObject:
      if (FObject) {
        if (Action == 105)
          FObject->ObjType = static_cast<TQLRTFObjectType>(std::clamp(Value, 0, 7));
        if (Action == 106) FObject->WidthTw = Value;
        if (Action == 107) FObject->HeightTw = Value;
      }
      return rtf_ec_OK;
    case rdsPN:
      if (FMarkerProps && Action >= 108 && Action <= 121)
        ApplyNumbering(*FMarkerProps, FMarkerProps.get(), Action, Value);
      return rtf_ec_OK;
    case rdsPNSecLvl:
      // Only the levels 1 to 11 exist; another level number is ignored.
      if (Action >= 108 && Action <= 121 && FCurPNSecLvl >= 1 && FCurPNSecLvl <= 11) {
        TQLRTFMarkerProperties& m = st.SectProps.DefMarkerPropsList()[FCurPNSecLvl - 1];
        ApplyNumbering(m, &m, Action, Value);
      }
      return rtf_ec_OK;
    case rdsList:
      if (FListTable.Count() > 0) {
        if (Action == 123) FListTable.Last().Id = Value;
        if (Action == 125) FListTable.Last().Simple = Value != 0;
      }
      return rtf_ec_OK;
    case rdsListLevel:
      if (FListTable.Count() > 0 && FListTable.Last().Count() > 0)
        ApplyListLevel(FListTable.Last().LastLevel(), Action, Value);
      return rtf_ec_OK;
    case rdsLO:
      if (FListOverrideTable.Count() > 0) {
        TQLRTFListOverride& o = FListOverrideTable.Last();
        // The list is looked up at once, so the list table has to be read before the overrides
        // that refer to it.
        if (Action == 123) o.ListIndex = FListTable.FindListById(Value);
        if (Action == 124) o.OverrideCount = Value;
        if (Action == 137) o.Number = Value;
      }
      return rtf_ec_OK;
    case rdsLOLevel:
      if (FListOverrideTable.Count() > 0 && !FListOverrideTable.Last().Levels.empty()) {
        TQLRTFListOverrideLevel& l = FListOverrideTable.Last().Levels.back();
        if (Action == 127) l.Start = Value;
        if (Action == 126) l.UseStart = true;
      }
      return rtf_ec_OK;
    default:
      return ApplyGeneral(Action, Value);
  }
}

// Handles the words that only a style entry has, such as its number, its links to other styles and
// its flags. False sends other words on to the normal formatting.
bool TQLRTFReader::ApplyStyleSheetEntry(int Action, int32_t Value) {
  if (Action < 83 || Action > 92 || FStyleSheet.Count() == 0) return false;
  TQLRTFStyleSheetEntry& e = FStyleSheet.Last();
  switch (Action) {
    case 83:
      // Going through ChangeDestination records the number and kind on the entry and empties the
      // buffer for its name. Note that action 85 belongs to code 11 and action 86 to code 10.
      ChangeDestination(8, Value);
      break;
    case 84:
      ChangeDestination(9, Value);
      break;
    case 86:
      ChangeDestination(10, Value);
      break;
    case 85:
      ChangeDestination(11, Value);
      break;
    case 87:
      e.BasedOnNumber = Value;
      break;
    case 88:
      e.LinkNumber = Value;
      break;
    case 89:
      e.NextNumber = Value;
      break;
    case 90:
      e.Additive = true;
      break;
    case 91:
      e.Hidden = true;
      break;
    case 92:
      e.QuickAccess = true;
      break;
  }
  return true;
}

void TQLRTFReader::ApplyNumbering(TQLRTFCustomMarkerProperties& Target,
                                  TQLRTFMarkerProperties* Marker, int Action, int32_t Value) {
  TQLRTFReaderState& st = *FRTFState;
  switch (Action) {
    case 108:
      // Levels run from 1 to 11; another value is ignored.
      if (Value < 1 || Value > 11) return;
      if (Marker) {
        // The section's defaults for the level are taken first, but properties named explicitly
        // before this word are kept, which is what the true asks for.
        if (st.SectProps.HasDefMarkerProps())
          Marker->Assign(st.SectProps.DefMarkerPropsList()[Value - 1], true);
        // Set after the assignment above, so that the level asked for is the one that stands
        // whatever the defaults contained.
        Marker->Level = Value;
      }
      break;
    case 109:
      if (Marker) Marker->Hanging = true;
      break;
    case 110:
      Target.ListType = static_cast<TQLRTFParaListType>(std::clamp(Value, 0, 6));
      break;
    case 111:
    case 112:
    case 113:
    case 114: {
      // pnb, pni, the underline words and pnstrike.
      static const int style[] = {0, 1, 3, 2};
      ApplyStyleBit(Target.FontStyle, style[Action - 111], Value);
      break;
    }
    case 115:
      Target.Color = ColorEntry(Value, Target.Color);
      // Marks the property as fixed, so that neither the section's defaults nor the text's
      // formatting replace it later.
      Target.FixedProperties |= rtfmp_Color;
      break;
    case 116:
      Target.FontIndex = FFontTable.GetFontIndex(Value, st.DefFontNumber);
      Target.FixedProperties |= rtfmp_FontIndex;
      break;
    case 117:
      // The file counts in half points. Halves are rounded to the even number: 23 gives 11.5 and
      // so 12, and 25 gives 12.5 and so 12 as well.
      Target.FontSize = static_cast<int32_t>(RoundHalfEven(Value / 2.0));
      Target.FixedProperties |= rtfmp_Size;
      break;
    case 118:
      Target.IndentTw = Value;
      break;
    case 119:
      Target.SpaceTw = Value;
      break;
    case 120:
      Target.Alignment = static_cast<TQLRTFAlignment>(std::clamp(Value, 0, 2));
      break;
    case 121:
      Target.Start = Value;
      break;
  }
}

void TQLRTFReader::ApplyListLevel(TQLRTFListLevel& L, int Action, int32_t Value) {
  TQLRTFReaderState& st = *FRTFState;
  if (ApplyStyleBit(L.FontStyle, Action, Value)) return;
  switch (Action) {
    case 13:
      L.FontSize = static_cast<int32_t>(RoundHalfEven(Value / 2.0));
      L.FFontSizeDefined = true;
      break;
    case 14:
      L.Color = ColorEntry(Value, L.Color);
      break;
    case 22:
      L.LeftIndentTw = Value;
      break;
    case 24:
      L.FirstIndentTw = Value;
      break;
    case 51:
      L.FontIndex = FFontTable.GetFontIndex(Value, st.DefFontNumber);
      break;
    case 52:
      // This font is a second choice, taken while the level has none. An explicit font replaces it
      // even when it comes later.
      if (L.FontIndex < 0) L.FontIndex = FFontTable.GetFontIndex(Value, st.DefFontNumber);
      break;
    case 74:
      L.TabPosTw = Value;
      break;
    case 127:
      L.Start = Value;
      break;
    case 128:
      // The numbers are RTF's own kinds and differ from the order of TQLRTFParaListType, so they
      // are translated one by one. Kinds without a case are shown as decimal numbers.
      switch (Value) {
        case 1:
          L.ListType = rtf_pn_UpperRoman;
          break;
        case 2:
          L.ListType = rtf_pn_LowerRoman;
          break;
        case 3:
          L.ListType = rtf_pn_UpperLetter;
          break;
        case 4:
          L.ListType = rtf_pn_LowerLetter;
          break;
        case 23:
          L.ListType = rtf_pn_Bullet;
          break;
        default:
          L.ListType = rtf_pn_Decimal;
      }
      break;
    case 129:
      // The file uses 1 for centred and 2 for right, the reverse of TQLRTFAlignment, so the value
      // cannot simply be cast. Other values leave the alignment as it is.
      if (Value == 0) L.Alignment = rtf_al_Left;
      if (Value == 1) L.Alignment = rtf_al_Center;
      if (Value == 2) L.Alignment = rtf_al_Right;
      break;
    case 130:
      L.OldStyle = Value != 0;
      break;
    case 131:
      L.IndentTw = Value;
      break;
    case 132:
      L.SpaceTw = Value;
      break;
    case 133:
      L.Follow = static_cast<TQLRTFLevelFollow>(std::clamp(Value, 0, 2));
      break;
    case 134:
      L.Legal = Value != 0;
      break;
    case 135:
      L.NoRestart = Value != 0;
      break;
  }
}

// Border words name no target; they apply to whatever the last side-selecting word chose. Null
// means that there is no side to write to, as after a character border word, and the callers then
// ignore the value. A row's side is taken through RowProps, so writing to it leaves the outer
// groups alone.
TQLRTFBorderSide* TQLRTFReader::AddressedBorderSide() {
  TQLRTFReaderState& st = *FRTFState;
  switch (st.FCurrentBorderType) {
    case rtf_bt_Para:
      return &st.ParaProps.Border().Side(st.ParaProps.CurBorderSide);
    case rtf_bt_Row: {
      TQLRTFRowProperties& row = st.RowProps();
      return &row.Border.Side(row.CurBorderSide);
    }
    case rtf_bt_Cell: {
      TQLRTFRowProperties& row = st.RowProps();
      if (row.CellProps.empty()) row.CellProps.emplace_back();
      return &row.LastCell().Border.Side(row.LastCell().CurBorderSide);
    }
    case rtf_bt_RowInside: {
      TQLRTFRowProperties& row = st.RowProps();
      return row.CurInsideV ? &row.InsideV : &row.InsideH;
    }
    default:
      return nullptr;
  }
}

TQLRTFErrorCode TQLRTFReader::ResetProperties(int Action) {
  TQLRTFReaderState& st = *FRTFState;
  switch (Action) {
    case 48:
      st.ParaProps.Reset();
      return rtf_ec_OK;
    case 49: {
      // \deff normally stands before the font table, so its number can be turned into an index
      // only later. It is done at the first reset and the index is kept.
      if (st.DefFontIndex < 0)
        st.DefFontIndex = FFontTable.GetFontIndex(st.DefFontNumber, st.DefFontNumber);
      int32_t skip = st.CharProps.SkipAnsiCount;
      st.CharProps.Reset(st.FDefLanguage, st.DefFontIndex);
      st.CharProps.SkipAnsiCount = skip;
      return rtf_ec_OK;
    }
    case 50:
      st.SectProps.Reset();
      return rtf_ec_OK;
    case 148:
      st.RowProps().Reset();
      return rtf_ec_OK;
    default:
      return rtf_ec_BadTable;
  }
}

void TQLRTFReader::SetHidden(bool Hidden) {
  TQLRTFReaderState& st = *FRTFState;
  // Text gathered so far has to be reported under the old setting, so the flush comes before the
  // change. When nothing is pending and hiding begins, the flag is set early, and an empty
  // paragraph start then counts as hidden. A style entry only records the value.
  if (Hidden != st.CharProps.Hidden && st.rds != rdsStyleSheetEntry) {
    FForceEvenEmptyNewLine = !st.CharProps.Hidden;
    if (Hidden && FText.empty() && FTextW.empty()) st.CharProps.Hidden = true;
    if (!FAfterTableRow) PrintChar(0, false, false);
    FForceEvenEmptyNewLine = false;
  }
  st.CharProps.Hidden = Hidden;
}

// Tries the style bits first, then the tables of plain numbers and switches, then the cases that
// need more care. Actions 143 to 193 that are left over go to ApplyTable. Numbers reach the plain
// properties unchecked here, because ParseKeyword has already brought them into range.
TQLRTFErrorCode TQLRTFReader::ApplyGeneral(int Action, int32_t Value) {
  TQLRTFReaderState& st = *FRTFState;
  TQLRTFCharProperties& cp = st.CharProps;
  TQLRTFParaProperties& pp = st.ParaProps;
  TQLRTFSectionProperties& sp = st.SectProps;
  if (ApplyStyleBit(cp.Style, Action, Value)) {
    // The plain underline word also sets the line back to the normal kind, which undoes a special
    // kind chosen earlier.
    if (Action == 3) cp.UnderlineType = rtf_qlut_Normal;
    return rtf_ec_OK;
  }
  // Words whose value becomes one whole-number property as it stands.
  using C = TQLRTFCharProperties;
  using P = TQLRTFParaProperties;
  using S = TQLRTFSectionProperties;
  using D = TQLRTFDocProperties;
  // Each row pairs an action number with the member it sets. A further word of this sort needs
  // just one more row, provided that no other table or case uses its number.
  static const std::pair<int, int32_t C::*> kCharInts[] = {
      {7, &C::CharScaleX}, {8, &C::CharSpacingTw}, {10, &C::VShiftPt}, {13, &C::SizeDouble}};
  static const std::pair<int, int32_t P::*> kParaInts[] = {
      {22, &P::LeftIndentTw},  {23, &P::RightIndentTw}, {24, &P::FirstIndentTw},
      {54, &P::SpaceBeforeTw}, {55, &P::SpaceAfterTw},  {64, &P::Shading},
      {139, &P::ListLevel}};
  static const std::pair<int, int32_t S::*> kSectInts[] = {{25, &S::ColumnCount},
                                                           {26, &S::PageNumberXTw},
                                                           {27, &S::PageNumberYTw},
                                                           {28, &S::HeaderYTw},
                                                           {29, &S::FooterYTw}};
  static const std::pair<int, int32_t D::*> kDocInts[] = {
      {32, &D::PaperWidthTw},    {33, &D::PaperHeightTw}, {34, &D::LeftMarginTw},
      {35, &D::RightMarginTw},   {36, &D::TopMarginTw},   {37, &D::BottomMarginTw},
      {38, &D::PageNumberStart}, {44, &D::ViewScale}};
  auto setInt = [&](auto& Table, auto& Target) {
    for (const auto& [action, field] : Table)
      if (action == Action) {
        Target.*field = Value;
        return true;
      }
    return false;
  };
  // Words that switch one property on.
  static const std::pair<int, bool P::*> kParaFlags[] = {{21, &P::PageBreakBefore}};
  static const std::pair<int, bool S::*> kSectFlags[] = {{31, &S::HasTitlePage}};
  static const std::pair<int, bool D::*> kDocFlags[] = {
      {41, &D::FacingPages}, {42, &D::MirrorMargins}, {43, &D::Landscape}};
  auto setFlag = [&](auto& Table, auto& Target) {
    for (const auto& [action, field] : Table)
      if (action == Action) {
        Target.*field = true;
        return true;
      }
    return false;
  };
  // The search stops at the first table that knows the action. The numbers do not occur in two
  // tables, so the order has no effect on the result.
  if (setInt(kCharInts, cp) || setInt(kParaInts, pp) || setInt(kSectInts, sp) ||
      setInt(kDocInts, FDocProps) || setFlag(kParaFlags, pp) || setFlag(kSectFlags, sp) ||
      setFlag(kDocFlags, FDocProps))
    return rtf_ec_OK;
  switch (Action) {
    case 4:
      // The value is the kind of underline, and 0 turns it off. An unknown kind still underlines
      // but leaves the previous kind in place.
      SetFlag(cp.Style, fsUnderline, Value != 0);
      if (Value > 0 && Value <= rtf_qlut_ThickDashDotDotted)
        cp.UnderlineType = static_cast<TQLRTFUnderlineType>(Value);
      break;
    case 5:
      cp.UnderlineColor = ColorEntry(Value, cp.UnderlineColor);
      break;
    case 6:
      cp.BiDiMode = static_cast<TQLRTFBiDiMode>(std::clamp(Value, 0, 2));
      break;
    case 9:
      cp.SScriptType = static_cast<TQLRTFSScriptType>(std::clamp(Value, 0, 2));
      break;
    case 11:
      // A shift downwards is kept as a negative shift upwards. The smallest 32-bit number cannot
      // be negated, so it becomes the largest.
      cp.VShiftPt = Value == INT32_MIN ? INT32_MAX : -Value;
      break;
    case 12:
      SetFlag(cp.StyleEx, rtf_fs_AllCaps, Value != 0);
      break;
    case 14:
      cp.Color = ColorEntry(Value, cp.Color);
      break;
    case 15:
      // Highlighting outranks the character background: once a highlight has been given, the
      // background word is ignored until the properties are reset.
      if (cp.Highlight < 0) {
        cp.BackColor = ColorEntry(Value, cp.BackColor);
        if (cp.BackColor == clWindowText) cp.BackColor = clNone;
      }
      break;
    case 16:
      cp.Highlight = Value;
      // The number is stored in every case. With rtf_hl_Ignore the background keeps its colour,
      // and the owner can still read the number.
      if (ConvertHighlight == rtf_hl_FixedColors) {
        cp.BackColor = HighlightColor(Value);
      } else if (ConvertHighlight == rtf_hl_ColorTable) {
        cp.BackColor = ColorEntry(Value, cp.BackColor);
        if (cp.BackColor == clWindowText) cp.BackColor = clNone;
      }
      break;
    case 17:
      cp.Language = static_cast<uint32_t>(Value);
      break;
    case 18:
      st.FDefLanguage = static_cast<uint32_t>(Value);
      break;
    case 19:
      pp.LineSpacing = Value;
      // The line spacing word switches the multiple off, and the word for the multiple switches it
      // on afterwards. In \sl360\slmult1 the result is a multiple; in the other order it would be
      // an exact distance.
      pp.LineSpacingMulti = false;
      break;
    case 20:
      pp.LineSpacingMulti = (Value & 0xFF) != 0;
      break;
    case 30:
      FWidowOrphanControl = true;
      break;
    case 39:
      sp.SectionBreakType = static_cast<TQLRTFSectionBreakType>(std::clamp(Value, 0, 4));
      break;
    case 40:
      sp.PageNumberFormat = static_cast<TQLRTFPageNumberFormat>(std::clamp(Value, 0, 4));
      break;
    case 45:
      FDocProps.ZoomKind = static_cast<TQLRTFZoomKind>(std::clamp(Value, 0, 2));
      break;
    case 46:
      pp.Alignment = static_cast<TQLRTFAlignment>(std::clamp(Value, 0, 4));
      break;
    case 47:
      pp.BiDiMode = static_cast<TQLRTFBiDiMode>(std::clamp(Value, 0, 2));
      break;
    case 48:
    case 49:
    case 50:
      return ResetProperties(Action);
    case 51:
      switch (st.rds) {
        case rdsNorm:
        case rdsStyleSheetEntry:
        case rdsBmkStart:
        case rdsFldInst:
        case rdsListLevelText:
          cp.FontIndex = FFontTable.GetFontIndex(Value, st.DefFontNumber);
          break;
        case rdsFontTable:
          // In the font table this word begins a new font, so the bytes gathered so far complete
          // the previous font's name. They must be flushed before the new entry becomes the last
          // one.
          if (FFontTable.Count() > 0) FlushTmpTo(FFontTable.Last().Name);
          FFontTable.Add(Value);
          FTmpString.clear();
          break;
        default:
          break;
      }
      break;
    case 52:
      break;
    case 53:
      if (st.rds == rdsNorm) st.DefFontNumber = Value;
      break;
    case 56:
      st.FCurrentBorderType = rtf_bt_Char;
      break;
    case 57:
      if (TQLRTFBorderSide* side = AddressedBorderSide()) {
        // The first kind given for a side stands; later ones are ignored until the properties are
        // reset. A border whose width is still 0 gets 10 twips so that it can be seen.
        if (side->BorderType == rtf_brdr_None) {
          side->BorderType = std::clamp(Value, 0, kRTFBorderTypeCount - 1);
          if (side->BorderType != rtf_brdr_None && side->WidthTw == 0) side->WidthTw = 10;
        }
      }
      break;
    case 58:
      st.FCurrentBorderType = rtf_bt_Para;
      pp.CurBorderSide = static_cast<TQLRTFSide>(Value & 3);
      break;
    case 59:
      if (TQLRTFBorderSide* side = AddressedBorderSide()) side->WidthTw = Value;
      break;
    case 60:
      if (TQLRTFBorderSide* side = AddressedBorderSide())
        side->Color = ColorEntry(Value, side->Color);
      break;
    case 61:
      pp.Border().Side(pp.CurBorderSide).SpaceTw = Value;
      break;
    case 62:
      pp.Color = ColorEntry(Value, pp.Color);
      if (pp.Color == clWindowText) pp.Color = clNone;
      break;
    case 63:
      pp.ForeColor = ColorEntry(Value, pp.ForeColor);
      break;
    case 65:
      // The file counts outline levels from 0, while here 0 means no level, so each is raised by
      // one. The largest number is left alone, as adding to it would overflow.
      pp.OutlineLevel = Value == INT32_MAX ? Value : Value + 1;
      break;
    case 66:
      FCodePage = static_cast<uint32_t>(Value);
      break;
    case 68:
      cp.SkipAnsiCount = Value;
      break;
    case 69:
      if (OnRequiredPageBreak) {
        // The text before the break has to be reported before the event, or it would land on the
        // new page.
        if (TQLRTFErrorCode r = PrintChar(0, true, true)) return r;
        OnRequiredPageBreak(*this);
      }
      break;
    case 70:
      SetHidden(Value != 0);
      break;
    case 71:
      pp.KeepLinesTogether = Value != 0;
      break;
    case 72:
      pp.KeepWithNext = Value != 0;
      break;
    case 73:
      pp.WidowOrphanControl = static_cast<TQLRTFParaWidowOrphanControl>(std::clamp(Value, 0, 2));
      break;
    case 74:
    case 75:
    case 76:
    case 77: {
      // The last tab in the list is pending: alignment and leader words fill it, and the position
      // completes it and opens the next. \tqr\tldot\tx5000 gives a right-aligned tab with dots at
      // 5000, followed by an empty pending one, which Finalize drops.
      auto& tabs = pp.Tabs();
      if (tabs.empty()) tabs.emplace_back();
      if (Action == 74) {
        tabs.back().PositionTW = Value;
        tabs.emplace_back();
      } else if (Action == 75) {
        tabs.back().Align = static_cast<TQLRTFTabAlign>(std::clamp(Value, 0, 3));
      } else if (Action == 76) {
        tabs.back().Leader = static_cast<TQLRTFTabLeader>(std::clamp(Value, 0, 5));
      } else {
        tabs.back().IsListTab = true;
      }
      break;
    }
    case 81:
      if (st.rds == rdsFontTable && FFontTable.Count() > 0)
        FFontTable.Last().Family = static_cast<TQLRTFFontFamily>(std::clamp(Value, 0, 7));
      break;
    case 82:
      if (st.rds == rdsFontTable && FFontTable.Count() > 0)
        FFontTable.Last().Charset = (Value >= 0 && Value < 256) ? static_cast<uint8_t>(Value) : 77;
      break;
    case 196:
      // A code page of the font's own; one no code page has the number of is no code page.
      if (st.rds == rdsFontTable && FFontTable.Count() > 0)
        FFontTable.Last().CodePage =
            (Value > 0 && Value <= 65535) ? static_cast<uint32_t>(Value) : 0;
      break;
    case 83:
    case 84: {
      // A style whose text is hidden hides the text it is given to: writers repeat a style's
      // other properties where they use it, hidden text not always (the style sheet is read
      // when someone takes the styles).
      const int Entry =
          Action == 83 ? FStyleSheet.GetParaEntry(Value) : FStyleSheet.GetCharEntry(Value);
      (Action == 83 ? pp.StyleSheetIndex : cp.StyleSheetIndex) = Entry;
      if (Entry >= 0 && Entry < FStyleSheet.Count() && FStyleSheet[Entry].CharProps.Hidden)
        SetHidden(true);
      break;
    }
    case 122:
      return ChangeDestination(33, Value);
    case 137:
      // The override is looked up when the word is read, so the override table has to come before
      // the paragraphs that use it.
      pp.ListOverrideIndex = FListOverrideTable.FindOverrideByNumber(Value);
      break;
    case 140:
      if (st.FInNote && OnNote) OnNote(*this, rtf_ne_EndNote, FPosition);
      break;
    case 141:
      if (OnNote) {
        // The automatic note number is an element of its own. The text before it is reported
        // first, and what follows continues the same paragraph.
        if (TQLRTFErrorCode r = PrintChar(0, false, true)) return r;
        pp.Finalize();
        OnNote(*this, rtf_ne_Character, FPosition);
        FPosition = rtf_ts_ContinuePara;
      }
      break;
    case 142:
      FDocProps.FootnotePageRestart = Value != 0;
      break;
    case 194:
    case 195:
      // The words carry the numbering kind as their fixed value; any other is not a kind.
      if (Value >= 0 && Value <= 4)
        (Action == 194 ? FDocProps.FootnoteNumbering : FDocProps.EndnoteNumbering) = Value;
      break;
    default:
      if (Action >= 143 && Action <= 193) return ApplyTable(Action, Value);
      break;
  }
  return rtf_ec_OK;
}

// ---------------------------------------------------------------------------------------
// Pictures and objects

TQLRTFErrorCode TQLRTFReader::ReadPictureHex(int FirstByte) {
  // Decodes a whole run of digits straight from the lexer, passing over blanks and line ends.
  // "ffd8}" gives the bytes FF and D8, and the brace is given back so that ParseRTF can close the
  // group. A last digit without a partner is dropped.
  TRTFLexer& lx = *FLexer;
  FPictureBuffer.clear();
  FPictureBuffer.reserve(kPictureBlock);
  int digits = 0;
  bool high = true;
  uint8_t value = 0;
  int ch = FirstByte;
  for (;;) {
    int v = RTFHexValue(ch);
    if (v >= 0) {
      ++digits;
      if (high) {
        value = static_cast<uint8_t>(v << 4);
        high = false;
      } else {
        FPictureBuffer.push_back(static_cast<uint8_t>(value | v));
        high = true;
        if (FPictureBuffer.size() == kPictureBlock) {
          FPicture->Data.WriteBuffer(FPictureBuffer.data(), kPictureBlock);
          FPictureBuffer.clear();
        }
      }
    } else if (ch != '\n' && ch != '\r' && ch != ' ') {
      if (!FPictureBuffer.empty())
        FPicture->Data.WriteBuffer(FPictureBuffer.data(),
                                   static_cast<int64_t>(FPictureBuffer.size()));
      FPictureBuffer.clear();
      lx.Unget();
      break;
    }
    ch = lx.Get();
    // Bytes still in the buffer are not written then. The picture's group can no longer close, so
    // FinishPicture will not run for it.
    if (ch < 0) return rtf_ec_OK;  // the stream ended inside the run
  }
  // A run that does not hold a single digit is no picture data, and ParseChar then marks the
  // picture as damaged.
  return digits == 0 ? rtf_ec_InvalidPicture : rtf_ec_OK;
}

namespace {

// A packed bitmap (header, palette, bits) after 14 bytes of room: writes the bitmap file
// header in front. False when the header does not describe data that are there.
bool CompleteDIB(TMemoryStream& Data) {
  int64_t size = Data.GetSize();
  // 14 bytes of room and the smallest header, of 12 bytes, must be there before anything is read
  // from them.
  if (size < 14 + 12) return false;
  uint8_t* p = Data.Memory();
  uint32_t headerSize = GetLE32(p + 14);
  if (headerSize < 12 || headerSize > size - 14) return false;
  uint32_t bits, colorsUsed = 0, compression = 0;
  if (headerSize == 12) {
    // The short header keeps the bit depth at offset 10 and has no colour count. The longer ones
    // hold the depth at 14, the compression at 16 and the colour count at 32.
    bits = p[14 + 10] | (p[14 + 11] << 8);
  } else {
    if (headerSize < 40) return false;
    bits = p[14 + 14] | (p[14 + 15] << 8);
    compression = GetLE32(p + 14 + 16);
    colorsUsed = GetLE32(p + 14 + 32);
  }
  // Without a stated count, a depth of up to 8 bits has a full palette: 8 bits mean 256 entries.
  // Palette entries take 3 bytes behind the short header and 4 behind the others.
  uint64_t entries = colorsUsed != 0 ? colorsUsed : (bits <= 8 ? (1u << bits) : 0);
  uint64_t palette = entries * (headerSize == 12 ? 3 : 4);
  // With a 40-byte header the colour masks follow it as separate data: three of them (12 bytes)
  // for compression 3, four (16 bytes) for 6. Larger headers contain the masks themselves.
  if (headerSize == 40 && (compression == 3 || compression == 6))
    palette += compression == 3 ? 12 : 16;
  // The pixels start behind the file header, the info header and the palette. For a 40-byte header
  // and 8 bits this is 14 + 40 + 1024 = 1078. The sum is 64-bit, so that a huge colour count
  // cannot wrap round to a small offset.
  uint64_t offBits = 14 + uint64_t{headerSize} + palette;
  if (offBits > static_cast<uint64_t>(size)) return false;
  p[0] = 'B';
  p[1] = 'M';
  PutLE32(p + 2, static_cast<uint32_t>(size));  // 14 + the size of the packed bitmap
  PutLE32(p + 6, 0);
  PutLE32(p + 10, static_cast<uint32_t>(offBits));
  return true;
}

// Device-dependent bitmap bits (rows of WidthBytes, top row first) as a bitmap file.
bool DDBToBitmapFile(TQLRTFPicture& P, int32_t MaxDimension) {
  // 64-bit values keep the products of width, depth, row length and height below from overflowing.
  const int64_t w = P.PicW, h = P.PicH, stride = P.WBMWidthBytes;
  const int bpp = P.WBMBitsPixel * std::max(1, P.WBMPlanes);
  if (w <= 0 || h <= 0 || w > MaxDimension || h > MaxDimension) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // A row must be long enough for its pixels: 10 pixels of 1 bit need at least 2 bytes.
  if (stride <= 0 || stride * 8 < w * bpp) return false;
  if (P.Data.GetSize() < stride * h) return false;
  // Rows of a bitmap file are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, and (240 + 31)
  // / 32 * 4 gives 32 bytes.
  const int64_t outStride = ((w * bpp + 31) / 32) * 4;
  const int entries = bpp <= 8 ? (1 << bpp) : 0;
  const int64_t offBits = 14 + 40 + entries * 4;
  std::vector<uint8_t> file(static_cast<size_t>(offBits + outStride * h), 0);
  uint8_t* f = file.data();
  f[0] = 'B';
  f[1] = 'M';
  PutLE32(f + 2, static_cast<uint32_t>(file.size()));
  PutLE32(f + 10, static_cast<uint32_t>(offBits));
  PutLE32(f + 14, 40);
  PutLE32(f + 18, static_cast<uint32_t>(w));
  PutLE32(f + 22, static_cast<uint32_t>(-h));  // top-down, as the device rows come
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bpp);
  // With 16 entries, number 5 becomes 5 * 255 / 15 = 85 in the blue, green and red bytes, and the
  // last entry is full white.
  for (int i = 0; i < entries; ++i) {
    // No palette comes with device bits: a grey ramp (black and white for one bit).
    uint8_t g = static_cast<uint8_t>(entries > 1 ? i * 255 / (entries - 1) : 0);
    f[54 + i * 4] = f[55 + i * 4] = f[56 + i * 4] = g;
  }
  const uint8_t* src = P.Data.Memory();
  // The two row lengths may differ in their padding. Copying the shorter one stays inside both
  // buffers, and what is left of a file row remains zero.
  const int64_t rowBytes = std::min(stride, outStride);
  for (int64_t y = 0; y < h; ++y)
    std::memcpy(f + offBits + y * outStride, src + y * stride, static_cast<size_t>(rowBytes));
  P.Data.Clear();
  P.Data.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  return true;
}

}  // namespace

// Builds the graphic for the picture's type from its collected data. Null means that no class
// reads the type; data that are invalid raise an exception, which both callers catch and treat as
// damage. Bitmap data must have been completed into a file by CompleteDIB or DDBToBitmapFile
// beforehand.
std::unique_ptr<TGraphic> TQLRTFReader::MakePictureGraphic(TQLRTFPicture& P) {
  TQLGraphicHandler& gh = QLGlobalGraphicHandler();
  std::unique_ptr<TGraphic> g;
  switch (P.PicType) {
    case rtf_pict_EMF:
    case rtf_pict_WMF:
      g = gh.CreateGraphicByType(qlgtMetafile);
      if (g) gh.SetMetafileEnhanced(*g, P.PicType == rtf_pict_EMF);
      break;
    case rtf_pict_PNG:
      // Kept compressed until drawn: the header gives the size now, the pixels come later.
      if (P.Data.GetSize() > 0 && gh.GetGraphicClassByType(qlgtPNG) == "TPngImage") {
        std::unique_ptr<TQLDeferredGraphic> d = TQLDeferredGraphic::CreatePNG(P.Data.Bytes());
        if (!d) throw EInvalidGraphic("Invalid PNG data");
        return d;
      }
      g = gh.CreateGraphicByType(qlgtPNG);
      break;
    case rtf_pict_JPEG:
      g = gh.CreateGraphicByType(qlgtJPEG);
      break;
    case rtf_pict_DIB:
    case rtf_pict_DDB:
      g = gh.CreateGraphicByType(qlgtBitmap);
      break;
    default:
      return nullptr;  // Mac PICT and OS/2 metafiles: no class reads them
  }
  // A picture without data gives an empty graphic of its type instead of an error.
  if (!g || P.Data.GetSize() == 0) return g;
  P.Data.SetPosition(0);
  if (P.PicType == rtf_pict_WMF) {
    // Old-style metafile bits become an enhanced metafile; mapping modes other than text
    // give the picture's extents in hundredths of a millimetre.
    // One that carries an enhanced metafile in its comments (as an enhanced metafile saved
    // as an old-style one does) gives that metafile, whole.
    int32_t inch = 0;
    const size_t size = static_cast<size_t>(P.Data.GetSize());
    std::vector<uint8_t> emf = EmbeddedEmfOfWmf(P.Data.Memory(), size);
    TMetafile check;
    if (!emf.empty()) {
      try {
        check.LoadFromBytes(emf.data(), emf.size());
        // An embedded metafile that was itself made from an old-style one is not used; the
        // conversion below works from the original bits instead.
        if (check.GetFromWmf()) emf.clear();  // a metafile must carry an enhanced one
      } catch (const std::exception&) {
        emf.clear();
      }
    }
    if (emf.empty()) emf = ConvertWmfToEmf(P.Data.Memory(), size, &inch);
    auto* m = dynamic_cast<TMetafileGraphic*>(g.get());
    if (!m || emf.empty()) throw EInvalidGraphic("Invalid metafile");
    m->Metafile.SetData(std::move(emf));
    m->Metafile.SetEnhanced(true);
    // The WMF itself is kept, so that a save writes the picture back as it came.
    m->WmfBytes.assign(P.Data.Memory(), P.Data.Memory() + P.Data.GetSize());
    // In text mode the extents are pixels, so they are not used as millimetre sizes.
    if (P.MetafileMapMode != 1 && P.PicW > 0 && P.PicH > 0) {
      m->Metafile.SetMMWidth(P.PicW);
      m->Metafile.SetMMHeight(P.PicH);
    }
    if (ExtractMetafileBitmaps)
      if (std::unique_ptr<TGraphic> b = gh.ExtractBitmapFromMetafile(*g)) g = std::move(b);
  } else if (P.PicType == rtf_pict_DIB) {
    // A size of 14 means that only the room for the file header is there and no bitmap came after
    // it.
    if (P.Data.GetSize() > 14) g->LoadFromStream(P.Data);
  } else {
    g->LoadFromStream(P.Data);
  }
  return g;
}

void TQLRTFReader::NoteDamagedPicture() {
  ++FDamagedPictures;
  // The first error is kept, and ReadFromStream returns it if nothing worse happened. The read
  // itself goes on.
  if (FDeferredError == rtf_ec_OK) FDeferredError = rtf_ec_InvalidPicture;
}

void TQLRTFReader::FinishBackgroundPicture() {
  if (!FPicture) return;
  TQLRTFPicture& p = *FPicture;
  // A fill without data counts as damaged here, while FinishPicture reports such a picture without
  // an error.
  bool damaged = p.Damaged || p.Data.GetSize() == 0;
  if (!damaged && p.PicType == rtf_pict_DIB && p.Data.GetSize() > 14 && !CompleteDIB(p.Data))
    damaged = true;
  if (!damaged && p.PicType == rtf_pict_DDB && !DDBToBitmapFile(p, MaxBitmapDimension))
    damaged = true;
  std::unique_ptr<TGraphic> graphic;
  if (!damaged) {
    try {
      p.Data.SetPosition(0);
      graphic = MakePictureGraphic(p);
      if (graphic) QLGlobalGraphicHandler().AfterImportGraphic(*graphic);
    } catch (const std::exception&) {
      graphic.reset();
      damaged = true;
    }
  }
  // A damaged fill picture leaves the page to its colour; the read goes on as for any
  // damaged picture.
  if (damaged || !graphic || graphic->Empty()) {
    NoteDamagedPicture();
    return;
  }
  FBackgroundPicture = std::move(graphic);
}

// Called by PopState when the shape's group has closed, because the properties may stand in any
// order and are complete only then. A shape that is not the page background is left alone.
void TQLRTFReader::EndBackgroundShape() {
  if (!FShape || !FShape->Background) return;
  const TQLRTFShape& S = *FShape;
  // Taken out of the member, so that the picture cannot serve for a later shape.
  std::unique_ptr<TGraphic> Picture = std::move(FBackgroundPicture);
  // Office's fill types: 2 a texture (the picture repeats), 3 a picture over the whole page;
  // a solid fill (0) or a pattern or gradient shows the fill colour.
  const int64_t Type = S.IntOr("fillType", 0);
  if (Type != 2 && Type != 3) Picture.reset();
  TColor Color = clNone;
  // A shape that does not mention filling counts as filled, and white is used when it gives no
  // colour. Just the three colour bytes of the number are kept.
  if (S.IntOr("fFilled", 1) != 0)
    Color = static_cast<TColor>(static_cast<uint32_t>(S.IntOr("fillColor", 0xFFFFFF)) & 0xFFFFFF);
  if (OnBackground) OnBackground(*this, Color, Picture, Type == 2);
}

// Runs when the group of the picture closes. It flushes the text before the picture, completes the
// data, settles the size to suggest and hands everything to the owner. Whatever happens, FPicture
// is released at the end, since ChangeDestination takes a remaining one for a picture within a
// picture.
TQLRTFErrorCode TQLRTFReader::FinishPicture() {
  if (FShape && FShape->Background) {
    FinishBackgroundPicture();
    FPicture.reset();
    return rtf_ec_OK;
  }
  TQLRTFErrorCode result = PrintChar(0, false, true);
  const bool shapePicture = FShapePicture;
  FShapePicture = false;
  // Nothing is shown if the field has already loaded its linked picture, or if the shape or SHAPE
  // field around it has shown one.
  if (result == rtf_ec_OK && !FRTFState->FFieldPictureIncluded &&
      !(FPicture && PictureShownAlready())) {
    if (!FPicture) {
      if (OnNewPicture) result = rtf_ec_InvalidPicture;
    } else {
      TQLRTFPicture& p = *FPicture;
      std::unique_ptr<TGraphic> graphic;
      // Data that make no picture do not end the read: the picture is reported without a
      // graphic (the document shows its placeholder there) and the error is kept for the end.
      bool damaged = p.Damaged;
      if (!damaged && p.Data.GetSize() > 0) {
        if (p.PicType == rtf_pict_WMF && p.PicW > 0 && p.PicH > 0) {
          // In text mode the extents are pixels: 96 of them at 96 per inch give 1440 twips. In the
          // other modes they are hundredths of a millimetre, where 2540 give the same 1440.
          double div = p.MetafileMapMode == 1 ? PixelsPerInch : 2540.0;
          p.SuggestedWidthTw = static_cast<int32_t>(
              std::clamp<int64_t>(RoundHalfEven(p.PicW / div * 1440), 0, INT32_MAX));
          p.SuggestedHeightTw = static_cast<int32_t>(
              std::clamp<int64_t>(RoundHalfEven(p.PicH / div * 1440), 0, INT32_MAX));
        }
        if (p.PicType == rtf_pict_DIB && p.Data.GetSize() > 14 && !CompleteDIB(p.Data))
          damaged = true;
        if (p.PicType == rtf_pict_DDB && !DDBToBitmapFile(p, MaxBitmapDimension)) damaged = true;
      }
      if (!damaged) {
        try {
          graphic = MakePictureGraphic(p);
          if (graphic) QLGlobalGraphicHandler().AfterImportGraphic(*graphic);
        } catch (const std::exception&) {
          graphic.reset();
          damaged = true;
        }
      }
      // A shape's own picture that makes no picture is left out: the shape's text or
      // result stands in its place, as where shapes' pictures are not read at all.
      if (damaged && shapePicture) {
        FPicture.reset();
        FAfterTableRow = false;
        return result;
      }
      if (damaged) NoteDamagedPicture();
      // The goal size from the file replaces the computed one, but only when both directions are
      // given.
      if (p.PicWGoalTw != 0 && p.PicHGoalTw != 0) {
        p.SuggestedWidthTw = p.PicWGoalTw;
        p.SuggestedHeightTw = p.PicHGoalTw;
      }
      if (shapePicture && FShape) {
        // A shape's picture fills the shape's box (\shpleft to \shpright, \shptop to
        // \shpbottom) where the shape gives one: that is the size it is shown at, whatever
        // its own goal size and scaling say.
        const TQLRTFShape& S = *FShape;
        // Widened before the subtraction, because the difference of two 32-bit edges may not fit
        // in 32 bits. Without a right or bottom edge the result is 0, and the box does not decide
        // that direction.
        const int64_t W = S.HasRight ? int64_t{S.Right} - S.Left : 0;
        const int64_t H = S.HasBottom ? int64_t{S.Bottom} - S.Top : 0;
        if (W > 0) {
          p.SuggestedWidthTw = static_cast<int32_t>(std::min<int64_t>(W, INT32_MAX));
          p.PicScaleX = 100;
        }
        if (H > 0) {
          p.SuggestedHeightTw = static_cast<int32_t>(std::min<int64_t>(H, INT32_MAX));
          p.PicScaleY = 100;
        }
      }
      // The handler may read the paragraph's properties and place the picture in a table, so both
      // are brought up to date before the event.
      FRTFState->ParaProps.Finalize();
      CheckTableNesting(true);
      p.Data.SetPosition(0);
      bool inserted = false;
      try {
        OnNewPicture(*this, &p, graphic, FPosition, std::string(), inserted);
      } catch (const std::exception&) {
        result = rtf_ec_Aborted;
      }
      // The nonshppict group that usually follows reads this flag and is skipped when this copy
      // was inserted.
      if (p.ShpPict) FShpPictInserted = inserted;
      if (inserted) {
        FPosition = rtf_ts_ContinuePara;
        if (shapePicture && FShape) FShape->PictureMade = true;
        // Remembers that the enclosing SHAPE field has its picture, so that another one in its
        // result is not shown as well.
        if (FShapeFieldLevel >= 0 && FGroup >= FShapeFieldLevel) FShapeFieldPicture = true;
      }
    }
  }
  FPicture.reset();
  FAfterTableRow = false;
  return result;
}

bool TQLRTFReader::PictureShownAlready() const {
  // A shape whose own picture was shown: the pictures of its result stand in for that one.
  if (!FShapePicture && FShape && FShape->PictureMade && FGroup > FShape->GroupLevel) return true;
  // A SHAPE field holds one picture: its shape's, or the one its result holds instead.
  return FShapeFieldLevel >= 0 && FGroup >= FShapeFieldLevel && FShapeFieldPicture;
}

TQLRTFErrorCode TQLRTFReader::FinishObjectData() {
  if (TQLRTFErrorCode r = PrintChar(0, false, true)) return r;
  if (OnNewObject && FObject) {
    FRTFState->ParaProps.Finalize();
    FObject->Data.SetPosition(0);
    bool inserted = false;
    try {
      OnNewObject(*this, *FObject, FPosition, inserted);
    } catch (const std::exception&) {
      return rtf_ec_Aborted;
    }
    // An accepted object causes its stored result to be skipped when ChangeDestination meets it.
    FObjectInserted = inserted;
    FPosition = rtf_ts_ContinuePara;
  }
  return rtf_ec_OK;
}

// ---------------------------------------------------------------------------------------
// Fields

std::u16string TQLRTFReader::GetFieldCommandValue(const std::u16string& S) {
  int start, len;
  return GetFieldCommandValueEx(S, start, len, true);
}

// Finds the first word that stands after a blank and does not begin with a backslash. The field's
// name at index 0 is thus passed over. For INCLUDEPICTURE "a b.png" \d it returns a b.png, with
// StartIndex 16, counted from 1, and Len 9, both including the quotes. When there is no such word,
// both are 0 and the result is empty.
std::u16string TQLRTFReader::GetFieldCommandValueEx(const std::u16string& S, int& StartIndex,
                                                    int& Len, bool IgnorePrefixes) {
  StartIndex = 0;
  Len = 0;
  const size_t n = S.size();
  for (size_t i = 1; i < n; ++i) {
    char16_t c = S[i];
    // When prefixes count, a switch before the value means that the value is missing, and the
    // search ends.
    if (!IgnorePrefixes && c == u'\\' && i + 1 < n && S[i + 1] != u'\\' && S[i + 1] != u'"')
      return {};
    if (c == u' ' || c == u'\\' || S[i - 1] != u' ') continue;
    size_t end = n;
    if (c == u'"') {
      // A quoted word ends at a quote followed by a blank, unless a backslash stands before that
      // quote. Without such an end, the word runs to the end of the code.
      for (size_t j = i + 2; j < n; ++j)
        if (S[j] == u' ' && S[j - 1] == u'"' && S[j - 2] != u'\\') {
          end = j;
          break;
        }
    } else {
      for (size_t j = i + 1; j < n; ++j)
        if (S[j] == u' ') {
          end = j;
          break;
        }
    }
    std::u16string word = S.substr(i, end - i);
    StartIndex = static_cast<int>(i) + 1;
    Len = static_cast<int>(word.size());
    if (word.size() >= 2 && word[0] == u'"') word = word.substr(1, word.size() - 2);
    return word;
  }
  return {};
}

// Turns the location written in a field into a path below BasePath, or gives nothing if it is not
// one. Backslashes count as separators. Network names, other hosts, drive letters and URLs are
// refused.
std::optional<std::string> TQLRTFReader::ResolveLinkedPath(const std::string& BasePath,
                                                           const std::u16string& Location) {
  namespace fs = std::filesystem;
  // Without a base folder no linked file is read at all.
  if (BasePath.empty()) return std::nullopt;
  std::string loc = WideToUtf8(Location);
  for (char& c : loc)
    if (c == '\\') c = '/';
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  };
  bool absolute = false;
  if (lower(loc.substr(0, 5)) == "file:") {
    // A local file URL: file:///path or file://localhost/path, percent-encoded.
    std::string rest = loc.substr(5);
    // One slash of the local path is kept in both forms: ///a/b becomes /a/b by dropping two
    // characters, and //localhost/a/b becomes the same by dropping eleven.
    if (rest.rfind("///", 0) == 0)
      rest = rest.substr(2);
    else if (lower(rest).rfind("//localhost/", 0) == 0)
      rest = rest.substr(11);
    else if (rest.rfind("//", 0) == 0)
      return std::nullopt;  // a file on another host
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
      // Two hexadecimal digits after the sign make one byte, so %20 becomes 2 * 16 + 0 = 32, a
      // blank. A sign without two digits behind it is kept as it is.
      if (rest[i] == '%' && i + 2 < rest.size() && RTFHexValue(rest[i + 1]) >= 0 &&
          RTFHexValue(rest[i + 2]) >= 0) {
        decoded.push_back(
            static_cast<char>(RTFHexValue(rest[i + 1]) * 16 + RTFHexValue(rest[i + 2])));
        i += 2;
      } else {
        decoded.push_back(rest[i]);
      }
    }
    loc = decoded;
    if (loc.empty() || loc[0] != '/') return std::nullopt;
    absolute = true;
  }
  // These checks come after the decoding, so an encoded colon or slash is judged like a plain one.
  if (loc.empty()) return std::nullopt;
  if (loc.rfind("//", 0) == 0) return std::nullopt;             // a network name
  if (loc.find(':') != std::string::npos) return std::nullopt;  // a drive letter or a URL
  if (loc.find('\0') != std::string::npos) return std::nullopt;
  if (loc[0] == '/') absolute = true;
  fs::path base = fs::path(BasePath).lexically_normal();
  if (!base.is_absolute()) base = (fs::current_path() / base).lexically_normal();
  fs::path candidate = absolute ? fs::path(loc) : base / fs::path(loc);
  // Resolve "." and ".." by hand: a path that climbs above the folder is refused, even when
  // it comes back into it.
  fs::path folderOnly;
  // Drops the empty last part that a trailing separator leaves, so that the folder compares part
  // by part with the candidate.
  for (const auto& part : base)
    if (!part.empty()) folderOnly /= part;
  std::vector<fs::path> parts;
  for (const auto& part : candidate) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // With the folder /docs, img/../a.png is accepted, because it climbs only to /docs.
      // ../docs/a.png is refused at its first step, which reaches the root, although its end would
      // lie inside.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      fs::path sofar;
      for (const auto& q : parts) sofar /= q;
      if (!IsInside(sofar, folderOnly)) return std::nullopt;
      continue;
    }
    parts.push_back(part);
  }
  fs::path resolved;
  for (const auto& q : parts) resolved /= q;
  if (!IsInside(resolved, folderOnly)) return std::nullopt;
  // Links on disk may point elsewhere: the file they reach must lie in the folder too.
  std::error_code ec;
  fs::path real = fs::weakly_canonical(resolved, ec);
  fs::path realBase = fs::weakly_canonical(base, ec);
  if (!ec && !IsInside(real, realBase)) return std::nullopt;
  return resolved.string();
}

// Offers the instruction to each kind of field in turn. A helper that does not recognise it does
// nothing and returns rtf_ec_OK, so the next one is tried. Fields that none of them handles are
// left to their stored result.
TQLRTFErrorCode TQLRTFReader::ActOnFieldInstruction() {
  std::u16string code = QLTrimText(FRTFState->FFieldCode);
  // SHAPE must be the whole first word; a longer name beginning with the same letters is not
  // meant.
  if (StartsWithNoCase(code, u"SHAPE") && (code.size() == 5 || code[5] == u' ')) {
    // The field's result holds a shape and its picture (or a picture in its place): one of
    // them is shown. The field is the nearest enclosing group that reads one.
    for (size_t k = FSaveList.size(); k-- > 0;)
      if (FSaveList[k]->rds == rdsField) {
        // The index in FSaveList equals the depth of the field's group. With the document at depth
        // 1 and the field at 2, its state is entry 2, and PopState forgets the field when the
        // depth falls to 1.
        FShapeFieldLevel = static_cast<int>(k);
        FShapeFieldPicture = false;
        break;
      }
  }
  if (TQLRTFErrorCode r = FieldIncludePicture(code)) return r;
  if (TQLRTFErrorCode r = FieldSymbol(code)) return r;
  if (TQLRTFErrorCode r = FieldSeq(code)) return r;
  return FieldPage(code);
}

TQLRTFErrorCode TQLRTFReader::FieldIncludePicture(const std::u16string& Code) {
  if (!OnNewPicture) return rtf_ec_OK;
  std::u16string code = Code;
  if (!code.empty() && code[0] == u'\\') code.erase(0, 1);
  if (!StartsWithNoCase(code, u"INCLUDEPICTURE") && !StartsWithNoCase(code, u"IMPORT"))
    return rtf_ec_OK;
  try {
    std::u16string path = GetFieldCommandValue(code);
    std::u16string single;
    // Paths in field codes double their backslashes. Each pair is reduced to one, and a single
    // backslash is kept.
    for (size_t i = 0; i < path.size(); ++i) {
      single.push_back(path[i]);
      if (path[i] == u'\\' && i + 1 < path.size() && path[i + 1] == u'\\') ++i;
    }
    std::optional<std::string> file = ResolveLinkedPath(BasePath, single);
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(*file, ec)) return rtf_ec_OK;
    std::unique_ptr<TGraphic> graphic;
    bool invalid = false;
    // The owner may supply the graphic or reject the file. The general loader is tried only if no
    // graphic came back.
    if (OnImportPicture) OnImportPicture(*this, *file, graphic, invalid);
    if (!graphic) graphic = QLGlobalGraphicHandler().LoadFromFile(*file);
    if (!graphic || invalid) return rtf_ec_OK;  // the field's result stands for the picture
    CheckTableNesting(true);
    FRTFState->ParaProps.Finalize();
    // The picture belongs to the place where the field stands, so the field code is swapped for
    // the event and put back afterwards.
    std::u16string own = FRTFState->FFieldCode;
    // The handler sees the field code of the group that encloses the field.
    for (auto it = FSaveList.rbegin(); it != FSaveList.rend(); ++it)
      if ((*it)->rds != rdsFldInst && (*it)->rds != rdsField) {
        FRTFState->FFieldCode = (*it)->FFieldCode;
        break;
      }
    QLGlobalGraphicHandler().AfterImportGraphic(*graphic);
    bool inserted = false;
    // A null picture record tells the handler that there is no picture group behind this graphic;
    // the file's path is passed instead.
    OnNewPicture(*this, nullptr, graphic, FPosition, *file, inserted);
    FRTFState->FFieldCode = own;
    FPosition = rtf_ts_ContinuePara;
    // Keeps FinishPicture from showing the copy stored in the field's result. EndGroupAction
    // clears it when the field closes.
    FRTFState->FFieldPictureIncluded = true;
  } catch (const std::exception&) {
    // A linked picture that cannot be read leaves the field's result to stand for it.
  }
  return rtf_ec_OK;
}

// Inserts the character of a field such as SYMBOL 183 \f "Symbol" \s 10, with its font and size in
// force just for that character. A code that does not fit this form is left to the field's result.
TQLRTFErrorCode TQLRTFReader::FieldSymbol(const std::u16string& Code) {
  if (!StartsWith(Code, u"SYMBOL ")) return rtf_ec_OK;
  std::u16string rest = QLTrimText(Code.substr(7));
  size_t blank = rest.find(u' ');
  // A number alone, without a switch after it, is not handled here.
  if (blank == std::u16string::npos) return rtf_ec_OK;
  std::u16string number = rest.substr(0, blank);
  // The character code must be a number; anything else leaves the field to its result.
  int64_t value = 0;
  bool hex = number.size() > 2 && number[0] == u'0' && (number[1] == u'x' || number[1] == u'X');
  size_t from = hex ? 2 : 0;
  if (number.size() == from) return rtf_ec_OK;
  for (size_t i = from; i < number.size(); ++i) {
    int d = hex ? RTFHexValue(number[i]) : (IsRTFDigit(number[i]) ? number[i] - u'0' : -1);
    if (d < 0 || number[i] > 0x7F) return rtf_ec_OK;
    value = value * (hex ? 16 : 10) + d;
    // Checked after each digit, so a long number stops here before the sum can overflow.
    if (value > 0xFFFF) return rtf_ec_OK;
  }
  TQLRTFCharProperties& cp = FRTFState->CharProps;
  std::u16string fontName;
  size_t fpos = rest.find(u"\\f");
  if (fpos != std::u16string::npos) {
    // The font name must be in quotes right after "\f ": the opening quote is at q1 + 3 and the
    // name starts at q1 + 4.
    size_t q1 = rest.find(u"\\f ");
    if (q1 == std::u16string::npos || q1 + 3 >= rest.size() || rest[q1 + 3] != u'"')
      return rtf_ec_OK;
    size_t q2 = rest.find(u'"', q1 + 4);
    if (q2 == std::u16string::npos) return rtf_ec_OK;
    fontName = rest.substr(q1 + 4, q2 - q1 - 4);
  }
  bool unicode = rest.find(u"\\u") != std::u16string::npos;
  int32_t oldSize = cp.SizeDouble;
  std::u16string oldName = cp.FontName;
  size_t spos = rest.find(u"\\s");
  if (spos != std::u16string::npos) {
    size_t i = spos + 2;
    while (i < rest.size() && rest[i] == u' ') ++i;
    std::string num;
    while (i < rest.size() && (IsRTFDigit(rest[i]) || rest[i] == u'.'))
      num.push_back(static_cast<char>(rest[i++]));
    if (!num.empty()) {
      char* end = nullptr;
      double size = std::strtod(num.c_str(), &end);
      // The size is in points and may have a fraction; it is stored in half points, so 10.5
      // becomes 21. Something like 1.2.3 is not read to its end by strtod and is ignored.
      if (end && *end == '\0' && size >= 0 && size < 1e6)
        cp.SizeDouble = static_cast<int32_t>(RoundHalfEven(size * 2));
    }
  }
  cp.FontName = fontName;
  // The character goes to the destination of the nearest group that is not the field.
  TRTFrds own = FRTFState->rds;
  TRTFrds target = rdsNorm;
  for (auto it = FSaveList.rbegin(); it != FSaveList.rend(); ++it)
    if ((*it)->rds != rdsField && (*it)->rds != rdsFldInst) {
      target = (*it)->rds;
      break;
    }
  // OutputUnicodeChar decides by rds where a character goes. Left at the field instruction, it
  // would add the character to the field's code instead of the text.
  FRTFState->rds = target;
  TQLRTFErrorCode r = rtf_ec_OK;
  if (unicode) {
    r = OutputUnicodeChar(static_cast<char16_t>(value));
    // The character is flushed at once, while the borrowed font name and size are still set. Both
    // are put back below.
    if (r == rtf_ec_OK) r = PrintChar(0, true, true);
  } else if (value < 256) {
    r = PrintChar(static_cast<uint8_t>(value), true, true);
    if (r == rtf_ec_OK) r = PrintChar(0, true, true);
  }
  FRTFState->rds = own;
  cp.SizeDouble = oldSize;
  cp.FontName = oldName;
  return r;
}

namespace {

// The first of Names found after "\* " (then after "\*"); its index, -1 when none.
int FindSwitchWord(const std::u16string& Code, const char* const* Names, int Count, bool Backward) {
  for (const char* prefix : {"\\* ", "\\*"}) {
    for (int k = 0; k < Count; ++k) {
      // Searching backwards matters where one name begins another: "\* ArabicDash" also contains
      // "\* Arabic", and from the end the longer name is tried first. The comparison respects
      // case, which tells roman from ROMAN.
      int i = Backward ? Count - 1 - k : k;
      std::u16string needle = Ascii(prefix) + Ascii(Names[i]);
      if (Code.find(needle) != std::u16string::npos) return i;
    }
  }
  return -1;
}

}  // namespace

// Reads a numbered sequence such as SEQ Figure \* ROMAN \r 5: the name is Figure, the numbers are
// upper-case Roman, and counting restarts at 5. Without \r the sequence goes on, and without a
// format the numbers are decimal.
TQLRTFErrorCode TQLRTFReader::FieldSeq(const std::u16string& Code) {
  if (!StartsWith(Code, u"SEQ")) return rtf_ec_OK;
  std::u16string rest = Code.substr(3);
  int start, len;
  // The search for a value starts at index 1 and wants a blank before the word, so one is put in
  // front of the name.
  std::u16string name = GetFieldCommandValueEx(u" " + QLTrimText(rest), start, len, true);
  static const char* const names[] = {"alphabetic", "ALPHABETIC", "roman", "ROMAN"};
  int t = FindSwitchWord(rest, names, 4, false);
  TQLRTFSeqType type = t < 0 ? rtf_seqDecimal : static_cast<TQLRTFSeqType>(t + 1);
  bool reset = false;
  int32_t startFrom = 0;
  size_t r = rest.find(u"\\r ");
  if (r != std::u16string::npos) {
    size_t i = r + 3;
    while (i < rest.size() && rest[i] == u' ') ++i;
    int64_t v = 0;
    size_t digits = 0;
    // The limit is tested before each step. The largest value that passes is 214748363, and ten
    // times that plus 9 still fits in 32 bits.
    while (i < rest.size() && IsRTFDigit(rest[i]) && v < INT32_MAX / 10) {
      v = v * 10 + (rest[i++] - u'0');
      ++digits;
    }
    if (digits > 0) {
      reset = true;
      startFrom = static_cast<int32_t>(v);
    }
  }
  if (OnNewSeq) {
    FRTFState->ParaProps.Finalize();
    try {
      OnNewSeq(*this, FPosition, name, type, reset, startFrom);
    } catch (const std::exception&) {
      return rtf_ec_Aborted;
    }
    // The owner counts the sequence itself, so the number stored in the field's result is skipped.
    FRTFState->FFieldInserted = true;
    FPosition = rtf_ts_ContinuePara;
    FAfterTableRow = false;
  }
  return rtf_ec_OK;
}

TQLRTFErrorCode TQLRTFReader::FieldPage(const std::u16string& Code) {
  bool page = StartsWith(Code, u"PAGE");
  bool count = StartsWith(Code, u"NUMPAGES");
  bool docprop = StartsWith(Code, u"DOCPROPERTY");
  if (!page && !count && !docprop) return rtf_ec_OK;
  TQLRTFPageNumberType type = rtf_pntDecimal;
  if (docprop) {
    if (GetFieldCommandValue(Code) != u"Pages") return rtf_ec_OK;
    // The document property Pages means the same as NUMPAGES and uses the same handler, with
    // decimal numbers.
    count = true;
  } else {
    static const char* const names[] = {"Arabic",     "ArabicDash", "alphabetic",
                                        "ALPHABETIC", "roman",      "ROMAN"};
    int t = FindSwitchWord(Code, names, 6, true);
    // The index found is raised by one, because 0 does not stand for one of the listed formats.
    // Without a format switch the default type is passed on.
    type = t < 0 ? rtf_pntDefault : static_cast<TQLRTFPageNumberType>(t + 1);
  }
  auto& handler = count ? OnNewPageCount : OnNewPageNumber;
  // Without a handler FFieldInserted stays false, and the number stored in the file is read as
  // text.
  if (!handler) return rtf_ec_OK;
  FRTFState->ParaProps.Finalize();
  try {
    handler(*this, FPosition, type);
  } catch (const std::exception&) {
    return rtf_ec_Aborted;
  }
  FRTFState->FFieldInserted = true;
  FPosition = rtf_ts_ContinuePara;
  FAfterTableRow = false;
  return rtf_ec_OK;
}

}  // namespace vellumo::rtf
