// The framework's free routines, its document model, its small infrastructure classes and
// the Word model's records: the examples the framework documents, as tables.
#include <gtest/gtest.h>

#include <cmath>

#include "convert/core/framework/kvClasses.h"
#include "convert/core/framework/kvUtils.h"
#include "convert/core/framework/kvmCanvas.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/framework/kvmStreamAdpt.h"
#include "convert/core/word/kvWordDOMClasses.h"
#include "export/kvUtils3.h"
#include "platform/fonts/Fonts.h"
#include "platform/fonts/Shaping.h"
#include "platform/metafile/Metafile.h"
#include "platform/rtl/CodePages.h"

using namespace vellumo;
using namespace vellumo::kvconv;

namespace {

std::string Narrow(const std::u16string& S) { return std::string(S.begin(), S.end()); }

TEST(ConvertUtils, ParsePageRangeText) {
  struct Case {
    const char* Text;
    int32_t Count;
    std::vector<int32_t> Pages;  // empty: raises
  };
  // A missing end of a range is filled in from the document, so "2-" of 3 pages gives 2, 3 and
  // "-2" gives 1, 2. Order and repeats are kept, as "3,1,3" shows. A page outside 1 to Count, a
  // reversed range, an empty last item or a document without pages raises. In the last row "1"
  // gives 1, "-" with both ends missing gives 1 to 5, and "3" gives 3, which makes seven entries.
  const Case Cases[] = {
      {"", 3, {1, 2, 3}},
      {"2-", 3, {2, 3}},
      {"-2", 3, {1, 2}},
      {"3,1,3", 3, {3, 1, 3}},
      {"1-3, 5", 5, {1, 2, 3, 5}},
      {"1-3 5", 5, {1, 2, 3, 5}},
      {"\"2\",1", 3, {2, 1}},
      {"0", 3, {}},
      {"4", 3, {}},
      {"3-2", 3, {}},
      {"a-2", 3, {}},
      {"2-9", 3, {}},
      {"", 0, {}},
      {"1", 0, {}},
      {"1,", 3, {}},
      {"1 - 3", 5, {1, 1, 2, 3, 4, 5, 3}},  // blanks part items: "1", "-", "3"
  };
  for (const Case& C : Cases) {
    // The 99 serves both outcomes: after a success it must be gone, since the list is replaced and
    // not added to, and after an error it must still be there.
    TkvPageRange Pages{99};
    if (C.Pages.empty()) {
      try {
        ParsePageRangeText(C.Text, C.Count, Pages);
        // Reached only when the call returns without raising. An exception of another type passes
        // the catch below and fails the test as well.
        ADD_FAILURE() << "no error for \"" << C.Text << "\" of " << C.Count;
      } catch (const ExInvalidPageError& E) {
        EXPECT_EQ(E.Message(), "Invalid page range") << C.Text;
        EXPECT_EQ(Pages, TkvPageRange{99}) << "the caller's list is left alone";
      }
    } else {
      ParsePageRangeText(C.Text, C.Count, Pages);
      EXPECT_EQ(Pages, C.Pages) << "\"" << C.Text << "\" of " << C.Count;
    }
  }
}

TEST(ConvertUtils, Units) {
  struct Case {
    long double Value;
    TkvMeasurementUnit From, To;
    long double Expected;
  };
  // The rows hang together through the inch: 1 inch is 1440 twips, 72 points, 96 pixels, 25.4 mm
  // or 914400 EMU. So 72 points become 72 / 72 * 96 = 96 pixels, and a unit converted to itself
  // keeps its value.
  const Case Cases[] = {{1, muInches, muTwips, 1440}, {72, muPoints, muPixels, 96},
                        {96, muPixels, muPoints, 72}, {25.4L, muMM, muInches, 1},
                        {1, muInches, muEMU, 914400}, {7, muTwips, muTwips, 7},
                        {914400, muEMU, muPixels, 96}};
  for (const Case& C : Cases)
    EXPECT_NEAR(static_cast<double>(ConvertUnit(C.Value, C.From, C.To)),
                static_cast<double>(C.Expected), 1e-9);
  EXPECT_DOUBLE_EQ(ConvertFromPoints(muPixels, 72), 96);
  EXPECT_DOUBLE_EQ(ConvertFromPoints(muInches, 36), 0.5);
  EXPECT_NEAR(ConvertFromPoints(muMM, 72), 25.4, 1e-9);
  EXPECT_DOUBLE_EQ(ConvertFromPoints(muTwips, 1), 20);
  EXPECT_DOUBLE_EQ(ConvertFromPoints(muPoints, 5), 5);
  EXPECT_DOUBLE_EQ(ConvertFromPoints(muEMU, 5), 5);
}

TEST(ConvertUtils, ListNumbers) {
  // Numbers count from 0. The letter is N mod 26 and it is repeated N / 26 + 1 times: 27 gives the
  // second letter twice, "bb", and 52 gives the first letter three times. This is list numbering,
  // not the column naming of a spreadsheet, where "ab" follows "aa".
  const std::pair<int32_t, const char*> Letters[] = {
      {0, "a"}, {25, "z"}, {26, "aa"}, {27, "bb"}, {52, "aaa"}};
  for (const auto& [N, Text] : Letters) EXPECT_EQ(Narrow(NumberToLetters(N, false)), Text) << N;
  EXPECT_EQ(Narrow(NumberToLetters(27, true)), "BB");
  // 3888 is the longest numeral below 4000, with 15 letters. Zero has a text of its own, "N",
  // while a negative number gives an empty text and does not raise.
  const std::pair<int32_t, const char*> Romans[] = {{1994, "MCMXCIV"},         {4, "IV"}, {9, "IX"},
                                                    {3888, "MMMDCCCLXXXVIII"}, {0, "N"},  {-1, ""}};
  for (const auto& [N, Text] : Romans) EXPECT_EQ(Narrow(IntToRoman(N, true)), Text) << N;
  EXPECT_EQ(Narrow(IntToRoman(14, false)), "xiv");
}

TEST(ConvertUtils, NumberToWords) {
  // Grouping is by lakh (100,000) and thousand, not by million: 250000 is 2 lakh and 50 thousand.
  // A hyphen joins only the last two digits, so 21 is "Twenty-one" but the 25 of 25000 is "Twenty
  // five". Only the first word has a capital. A negative number gives an empty text.
  const std::pair<int32_t, const char*> Cases[] = {
      {5, "Five"},
      {21, "Twenty-one"},
      {20, "Twenty"},
      {305, "Three hundred five"},
      {1234, "One thousand two hundred thirty-four"},
      {1000, "One thousand"},
      {25000, "Twenty five thousand"},
      {250000, "Two lakh fifty thousand"},
      {100, "One hundred"},
      {9999999, "Ninety nine lakh ninety nine thousand nine hundred ninety-nine"},
      {0, "Zero"},
      {-3, ""},
      {10000001, " "},
  };
  for (const auto& [N, Text] : Cases) EXPECT_EQ(Narrow(NumberToWords(N)), Text) << N;
}

TEST(ConvertUtils, StringRoutines) {
  EXPECT_EQ(Narrow(ReplaceFirstText(u"a-b-c", u"-", u"+")), "a+b-c");
  EXPECT_EQ(Narrow(ReplaceFirstText(u"abc", u"x", u"y")), "abc")
      << "unchanged when Old does not occur";
  // Positions count from 1 and -1 means not found, so a caller must not test the result against 0.
  // An empty text is found at position 1.
  EXPECT_EQ(CharPosition(u"abc", u'c'), 3);
  EXPECT_EQ(CharPosition(u"abc", u'x'), -1);
  EXPECT_EQ(SubTextPosition(u"abcabc", u"ca"), 3);
  EXPECT_EQ(SubTextPosition(u"ab", u"abc"), -1);
  EXPECT_EQ(SubTextPosition(u"ab", u""), 1);
  EXPECT_EQ(CountChar(u"a,b,,c", u','), 3);
  // Empty pieces are dropped: the five pieces of ",a,,b," leave "a" and "b". The count is
  // asserted, not just expected, because the next line indexes the list.
  const std::vector<std::u16string> Parts = SplitByChar(u",a,,b,", u',');
  ASSERT_EQ(Parts.size(), 2u);
  EXPECT_EQ(Narrow(Parts[1]), "b");
  EXPECT_EQ(StrToIntOrZero(u"42"), 42);
  // The whole text has to be a number; the leading 4 is not taken on its own. The result 0
  // therefore does not tell a bad text from a real zero.
  EXPECT_EQ(StrToIntOrZero(u"4x"), 0);
  // The start counts from 1 and the last argument is a number of characters: 3 characters from the
  // second on are "bcd".
  EXPECT_EQ(Narrow(CopyChars(u"abcdef", 2, 3)), "bcd");
  EXPECT_EQ(Narrow(RightText(u"abcdef", 2)), "ef");
  // The search begins at position 3 and so passes over the "b" at 2, but the result still counts
  // from the start of the text.
  EXPECT_EQ(PosFrom(u"b", u"abab", 3), 4);
  const struct {
    const char16_t *S, *Pattern, *Replacement, *Expected;
  } Replacements[] = {
      {u"Hello hello HELLO", u"hello", u"bye", u"bye bye bye"},
      {u"", u"x", u"y", u""},
      {u"abc", u"", u"y", u"abc"},
      {u"\u00e9t\u00c9", u"\u00c9", u"e", u"ete"},
      {u"aaa", u"aa", u"b", u"ba"},
  };
  for (const auto& C : Replacements)
    EXPECT_EQ(ReplaceTextIgnoreCase(C.S, C.Pattern, C.Replacement), std::u16string(C.Expected))
        << Narrow(C.S);
}

TEST(ConvertUtils, FloatToTextFWithPoint) {
  // Halves round to the even digit, so -0.5 without decimals becomes 0, and a result of zero loses
  // its minus sign, as -0.004 shows. Precision counts significant digits: 123456 with 3 of them is
  // 1.23E5. A fixed number with more whole digits than the precision, here 1e30 against 15,
  // changes to the exponent form. For ffExponent the last number is the count of exponent digits,
  // hence "E+003".
  const struct {
    double X;
    TkvFloatFormat Format;
    int32_t Precision, Digits;
    const char* Expected;
  } Cases[] = {
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {-0.5, ffFixed, 15, 0, "0"},
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {0.25, ffGeneral, 15, 0, "0.25"},
      {1.5e20, ffGeneral, 15, 0, "1.5E20"},
      {1e-7, ffGeneral, 15, 0, "1E-7"},
      {123456, ffGeneral, 3, 0, "1.23E5"},
      {1234.5, ffExponent, 4, 3, "1.234E+003"},  // halves to even
      {1e30, ffFixed, 15, 2, "1.00000000000000E+030"},
      {-0.004, ffFixed, 15, 2, "0.00"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(FloatToTextFWithPoint(C.X, C.Format, C.Precision, C.Digits), C.Expected) << C.X;
  EXPECT_EQ(FloatToTextFWithPoint(std::nan(""), ffFixed, 15, 2), "NAN");
}

TEST(ConvertUtils, HexRoutines) {
  // Without a leading FEFF each byte is written out as a decimal number: 0A and 0B become "10" and
  // "11", joined to "1011". With the mark, the digits are read as big-endian UTF-16 units, so 0048
  // 0069 is "Hi".
  EXPECT_EQ(Narrow(HexToUnicodeText("A")), "10");
  EXPECT_EQ(Narrow(HexToUnicodeText("FF")), "255");
  EXPECT_EQ(Narrow(HexToUnicodeText("0A0B")), "1011");
  EXPECT_EQ(HexToUnicodeText("FEFF00480069"), u"Hi");
  // A byte-order mark in the middle is dropped as well, so marked pieces can simply be joined
  // before they are decoded.
  EXPECT_EQ(BigEndianHexToText("FEFF0041FEFF0042"), u"AB");
  EXPECT_EQ(HexPairsToText("48 65-6C6C6F"), u"Hello");
  EXPECT_EQ(HexTextToInt("1F"), 31);
  // The 1 gives 1 * 16, and the "x" counts as another 1, which makes 17. Bad digits raise no error
  // here, so a caller that needs to know checks with IsHexText first.
  EXPECT_EQ(HexTextToInt("1x"), 17) << "a non-digit counts as the digit before it";
  EXPECT_TRUE(IsHexText(""));
  EXPECT_FALSE(IsHexText("0g"));
  // Starts at a value neither call produces, so both results below are seen to be written. The
  // return value is a status, 0 or -1, and a failure sets the byte to 0 instead of keeping the 7F
  // of the call before.
  uint8_t B = 7;
  EXPECT_EQ(HexPairToByte("7f", B), 0);
  EXPECT_EQ(B, 0x7F);
  EXPECT_EQ(HexPairToByte("zz", B), -1);
  EXPECT_EQ(B, 0);
  // One byte gives two digits, while a UTF-16 unit in the line below gives four.
  EXPECT_EQ(AnsiTextToHex("A\xff"), "41FF");
  EXPECT_EQ(UnicodeTextToHex(u"\u20ac"), "20AC");
  // The byte is scaled to the range 0 to 1 by 255 / 255 with four decimals, the form PDF colour
  // operands take. Text that is not hex counts as 0.
  EXPECT_EQ(HexByteToUnitText("FF"), "1.0000");
  EXPECT_EQ(HexByteToUnitText("zz"), "0.0000");
  // ResolveSystemColor changes its argument in place: a system colour is replaced by the RGB value
  // it has now, and an ordinary colour such as clRed stays as it was.
  TColor Window = clWindow;
  ResolveSystemColor(Window);
  EXPECT_EQ(Window, ColorToRGB(clWindow));
  TColor Plain = clRed;
  ResolveSystemColor(Plain);
  EXPECT_EQ(Plain, clRed);
  // The edges themselves are multiplied, not only the size: right 3 * 2 = 6 and bottom 4 * 2 = 8.
  // The rectangle thus moves away from the origin as it grows.
  const TkvRectOfReals R = ScaleRectOfReals(MakeRectOfReals(1, 2, 3, 4), 2);
  EXPECT_EQ(R.Right, 6);
  EXPECT_EQ(R.Bottom, 8);
  EXPECT_EQ(ColorToPDFRGBText(clRed), "1.0000 0.0000 0.0000");
}

TEST(ConvertUtils, EscapeAndDates) {
  EXPECT_EQ(EscapePDFLiteral("a(b"), "a\\(b");
  EXPECT_EQ(EscapePDFLiteral("\tx"), "        x");
  EXPECT_EQ(EscapePDFLiteral("a)\\\n"), "a\\)\\\\\\n");
  TDateTimeParts P;
  P.Year = 2020;
  P.Month = 3;
  P.Day = 5;
  P.Hour = 7;
  P.Minute = 8;
  P.Second = 9;
  // The fields are padded with zeros and the Z is added without shifting the hour: 7 stays 07.
  EXPECT_EQ(DateTimeToW3CText(EncodeDateTime(P)), "2020-03-05T07:08:09Z");
}

TEST(ConvertModel, ItemRectangles) {
  TkvDocItem I;
  I.SetX(5);
  I.SetY(7);
  I.SetHeight(3);
  I.SetWidth(10);
  // Right and bottom are sums, 5 + 10 = 15 and 7 + 3 = 10.
  EXPECT_EQ(I.GetBoundingRect(), TRect(5, 7, 15, 10));
  // The right edge lies left of the left edge, so the width is 4 - 10 = -6. Code that uses these
  // sizes has to be ready for negative ones.
  I.SetBoundingRect(TRect(10, 20, 4, 25));
  EXPECT_EQ(I.GetX(), 10);
  EXPECT_EQ(I.GetWidth(), -6) << "nothing is normalised";
  EXPECT_EQ(I.GetHeight(), 5);
}

TEST(ConvertModel, Composites) {
  // The plain composite gives no clone, so whoever calls Clone through this type has to test for
  // null.
  TkvCompositeDocItem Bare;
  EXPECT_EQ(Bare.Clone(), nullptr);
  TkvCompositeDocItem Src, Dst;
  for (int K = 0; K < 3; ++K) {
    auto* C = new TkvDocItem;
    C->SetX(K);
    Src.Add(C);
  }
  // The copy goes from the first argument to the second. The object the method is called on is not
  // the target, which is why Src appears twice.
  Src.Assign(Src, Dst);
  ASSERT_EQ(Dst.GetCount(), 3);
  for (int K = 0; K < 3; ++K) {
    EXPECT_EQ(Dst.GetItem(K)->GetX(), K);
    EXPECT_NE(Dst.GetItem(K), Src.GetItem(K)) << "clones, not the source's children";
  }
  TkvCompositeDocItem One;
  auto* Child = new TkvDocItem;
  One.Add(Child);
  // RemoveAt hands the child over: the composite no longer holds it and the caller must delete it,
  // which the unique_ptr does here.
  std::unique_ptr<TkvDocItem> Taken(One.RemoveAt(0));
  EXPECT_EQ(Taken.get(), Child);
  EXPECT_EQ(One.GetCount(), 0);
  EXPECT_THROW(One.GetItem(0), EListError);
}

TEST(ConvertModel, RequestOutputPrefersFileNames) {
  // Only what the base class demands is filled in. RequestOutput works through the events alone
  // here, without a page or a loaded file.
  struct TDoc : TkvBaseDocumentHandler {
    TkvPage* GetPage(int32_t) override { return nullptr; }
    int32_t GetPageCount() override { return 0; }
    void LoadFromFile(const std::string&, const std::string&) override {}
  } D;
  int Names = 0, Streams = 0;
  // Both events are set, so the outcome shows the order: once the first handler has supplied a
  // file name, the stream handler is not called at all.
  D.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
    ++Names;
    A.FileName = "x.txt";
  };
  D.OnNeedOutputStream = [&](TkvBaseDocumentHandler*, TkvNeedOutputStreamEventArgs&) { ++Streams; };
  D.RequestOutput(oiDocument, 1, 1);
  EXPECT_EQ(Names, 1);
  EXPECT_EQ(Streams, 0);
  EXPECT_EQ(D.OutputFilePath(), "x.txt");
  EXPECT_FALSE(D.IsStreamOutput());
}

TEST(ConvertInfrastructure, WideStrings) {
  kvexport::TWideStrings L;
  L.Add(u"a");
  L.Add(u"b");
  L.Insert(1, u"x");
  EXPECT_EQ(L.Get(0), u"a");
  EXPECT_EQ(L.Get(1), u"x");
  EXPECT_EQ(L.Get(2), u"b");
  // The list holds a, x, b here. Put accepts the indexes 0 to Count, and index 5 is beyond that.
  // Get outside the list returns an empty text and Insert far behind the end is ignored, so a
  // wrong index shows up only in the count or the content.
  L.Put(5, u"y");
  EXPECT_EQ(L.Count(), 3) << "Put outside the list changes nothing";
  L.Put(3, u"z");
  EXPECT_EQ(L.Count(), 4) << "Put at Count appends";
  EXPECT_EQ(L.Get(9), u"");
  EXPECT_EQ(L.IndexOf(u"X"), -1);
  EXPECT_EQ(L.IndexOfIgnoreCase(u"X"), 1);
  L.Delete(0);
  EXPECT_EQ(L.Get(0), u"x");
  L.Insert(7, u"q");
  EXPECT_EQ(L.Count(), 3);
  // UTF-16LE lines ending at CR, LF or CR LF.
  const std::u16string Text = u"one\r\ntwo\rthree\nfour";
  TMemoryStream S;
  // Units are written low byte first and without a byte-order mark.
  for (char16_t C : Text) {
    const uint8_t B[2] = {static_cast<uint8_t>(C & 0xFF), static_cast<uint8_t>(C >> 8)};
    S.WriteBuffer(B, 2);
  }
  // Writing has left the position at the end; without this step there would be nothing to load.
  S.SetPosition(0);
  L.LoadFromStream(S);
  // The three lines from before are replaced, not added to. CR LF counts as one line end, since
  // otherwise an empty line between "one" and "two" would make five. The last line needs no line
  // end.
  ASSERT_EQ(L.Count(), 4);
  EXPECT_EQ(L.Get(2), u"three");
  EXPECT_EQ(L.Get(3), u"four");
}

TEST(ConvertInfrastructure, PadTo4Bytes) {
  // 10 bytes take two zero bytes to reach 12, the next multiple of 4. A size that is already a
  // multiple takes none, not four.
  kvexport::TkvExtMemStream A(std::vector<uint8_t>(10, 1));
  A.PadTo4Bytes();
  EXPECT_EQ(A.Size(), 12u);
  EXPECT_EQ(A.PadSize(), 2);
  EXPECT_EQ(A.Data()[11], 0);
  kvexport::TkvExtMemStream B(std::vector<uint8_t>(12, 1));
  B.PadTo4Bytes();
  EXPECT_EQ(B.Size(), 12u);
  EXPECT_EQ(B.PadSize(), 0);
  // The high byte comes first: FF FE is read as 0xFFFE, which is -2 as a signed 16-bit number.
  // Read low byte first it would be 0xFEFF, or -257.
  kvexport::TkvExtMemStream C(std::vector<uint8_t>{0xFF, 0xFE});
  EXPECT_EQ(C.ReadShort(), -2) << "ReadShort is signed";
}

// A target that counts its writes and can refuse after some bytes.
class TCountingStream : public TMemoryStream {
 public:
  // Stores what still fits and returns that smaller count, as a full disk would: with Limit 100, a
  // first write of 1000 bytes stores 100. The lower bound of 0 keeps the count from going negative
  // once the target is past its limit. MaxChunk notes the size asked for, not the size stored.
  int64_t Write(const void* Buffer, int64_t Count) override {
    ++Writes;
    MaxChunk = std::max(MaxChunk, Count);
    if (Limit >= 0 && GetSize() + Count > Limit)
      return TMemoryStream::Write(Buffer, std::max<int64_t>(0, Limit - GetSize()));
    return TMemoryStream::Write(Buffer, Count);
  }
  int Writes = 0;
  int64_t MaxChunk = 0;
  // -1 switches the limit off, while 0 would refuse every byte.
  int64_t Limit = -1;
};

TEST(ConvertInfrastructure, StreamAdapterCopyTo) {
  // Three times 1 << 20 bytes, or 3,145,728. The adapter copies in blocks of 1 << 20, so the
  // target should see exactly three writes.
  TMemoryStream Source(std::vector<uint8_t>(3 << 20, 0xAB));
  TCountingStream Target;
  TkvStreamAdapter Adapter(Source);
  uint64_t Read = 0, Written = 0;
  EXPECT_EQ(Adapter.CopyTo(Target, 3 << 20, &Read, &Written), kS_OK);
  EXPECT_EQ(Read, 3145728u);
  EXPECT_EQ(Written, 3145728u);
  EXPECT_EQ(Target.Writes, 3);
  EXPECT_EQ(Target.MaxChunk, 1 << 20);
  // A short write ends the copy with a failure.
  Source.SetPosition(0);
  TCountingStream Short;
  Short.Limit = 100;
  EXPECT_EQ(Adapter.CopyTo(Short, 1000, &Read, &Written), kE_FAIL);
  // On failure the count still reports the bytes that reached the target.
  EXPECT_EQ(Written, 100u);
  // Copying more than there is stops at the end.
  Source.SetPosition((3 << 20) - 10);
  TCountingStream Tail;
  // Only 10 bytes are left before the end, and that still counts as success. A caller who needs
  // all 1000 has to compare the count. Either count may be left out by passing null.
  EXPECT_EQ(Adapter.CopyTo(Tail, 1000, &Read, nullptr), kS_OK);
  EXPECT_EQ(Read, 10u);
}

TEST(ConvertInfrastructure, CanvasDrawString) {
  TBitmap B(200, 40);
  // Ink counts every pixel that is not white, so the bitmap has to start out white all over.
  B.Canvas().FillColorRect(TRect(0, 0, 200, 40), clWhite);
  TkvVCLCanvas Canvas(B.Canvas());
  TkvFont Font;
  Font.Name = "Arial";
  Font.Size = 12;
  TkvPen Pen;
  Canvas.SetFont(&Font);
  Canvas.SetPen(&Pen);
  auto Ink = [&] {
    int N = 0;
    for (int Y = 0; Y < 40; ++Y)
      for (int X = 0; X < 200; ++X) N += B.GetPixel(X, Y) != clWhite;
    return N;
  };
  Canvas.DrawString(u"\n", 2, 2, false);
  EXPECT_EQ(Ink(), 0) << "a lone line feed draws nothing";
  // "a", line feed, "b" draws as "a b".
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(40);
  {
    // The metafile canvas lives in its own block because its destruction closes the recording; the
    // records are read only afterwards.
    TMetafileCanvas MC(M);
    TkvVCLCanvas Rec(MC);
    Rec.SetFont(&Font);
    Rec.SetPen(&Pen);
    Rec.DrawString(u"a\nb", 2, 2, false);
  }
  bool SawText = false;
  M.EnumRecords([&](const TEmfRecord& R) {
    // In this record the character count is at byte 44, the offset of the text at 48 and the
    // offset of the advances at 72, so a record under 76 bytes can't hold all of them. Offsets
    // count from the start of the record. The + 6 covers three characters of two bytes.
    if (R.Type == 84 /* EMR_EXTTEXTOUTW */ && R.Size >= 76) {
      const uint32_t Chars = *reinterpret_cast<const uint32_t*>(R.Data + 44);
      const uint32_t Off = *reinterpret_cast<const uint32_t*>(R.Data + 48);
      if (Chars == 3 && Off + 6 <= R.Size) {
        const char16_t* T = reinterpret_cast<const char16_t*>(R.Data + Off);
        SawText = T[0] == u'a' && T[1] == u' ' && T[2] == u'b';
      }
    }
    return true;
  });
  EXPECT_TRUE(SawText) << "the line feed became a blank";
  Canvas.DrawString(u"Hello", 2, 2, false);
  EXPECT_GT(Ink(), 20);
  const TSize S = Canvas.Measure(u"Hello");
  EXPECT_GT(S.cx, 20);
  EXPECT_GT(S.cy, 10);
}

// Measures and draws a text with a 12-point font (16 pixels to the em) on a metafile canvas,
// and reads back the EMR_EXTTEXTOUTW record of the whole text: the sum of its recorded
// advances (-1 when no such record was written) and the text alignment in force for it.
struct TRecordedText {
  TSize Measure;
  int64_t Advances = -1;
  uint32_t Align = 0;
};

// Alignment is a state of its own record, so the value seen last before the text is the one in
// force for it. Only a record with as many characters as the whole text is taken; a text split
// over several records leaves Advances at -1.
TRecordedText RecordText(const char* FontName, const std::u16string& Text) {
  TkvFont Font;
  Font.Name = FontName;
  Font.Size = 12;
  TkvPen Pen;
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(40);
  TRecordedText Out;
  {
    TMetafileCanvas MC(M);
    TkvVCLCanvas Rec(MC);
    Rec.SetFont(&Font);
    Rec.SetPen(&Pen);
    Out.Measure = Rec.Measure(Text);
    Rec.DrawString(Text, 2, 2, false);
  }
  uint32_t Align = 0;
  M.EnumRecords([&](const TEmfRecord& R) {
    if (R.Type == 22 /* EMR_SETTEXTALIGN */ && R.Size >= 12)
      Align = *reinterpret_cast<const uint32_t*>(R.Data + 8);
    if (R.Type != 84 /* EMR_EXTTEXTOUTW */ || R.Size < 76) return true;
    const uint32_t Chars = *reinterpret_cast<const uint32_t*>(R.Data + 44);
    const uint32_t OffDx = *reinterpret_cast<const uint32_t*>(R.Data + 72);
    // The 64-bit product keeps a huge character count from wrapping round and slipping past the
    // size check.
    if (Chars != Text.size() || OffDx + 4 * uint64_t(Chars) > R.Size) return true;
    Out.Align = Align;
    Out.Advances = 0;
    for (uint32_t I = 0; I < Chars; ++I)
      Out.Advances += *reinterpret_cast<const int32_t*>(R.Data + OffDx + 4 * I);
    return true;
  });
  return Out;
}

// Characters the font's face lacks are measured and recorded with the advances of the face
// that shows them (the PDF draws them with it), not with the missing-glyph box's: Cyrillic in
// a face made for Latin takes the fallback face's widths. The recorded advances add up to the
// measure.
TEST(ConvertInfrastructure, CanvasMeasuresMissingCharactersWithTheirFallbackFace) {
  const TFontDesc Latin = TFontDesc::Make("Caladea", 12, false, false);
  const std::vector<TFontResolution> Faces = FallbackFonts(Latin, u"\u0436\u0443\u043A", 1);
  if (!IsFontInstalled("Caladea") || Faces.empty())
    GTEST_SKIP() << "Caladea or a Cyrillic face is missing";
  // The fallback face's own width of the word, in whole pixels of a 12-point font.
  TFontDesc FallbackDesc = Latin;
  FallbackDesc.Name = Faces[0].FamilyName;
  // TextExtent answers in the pixel size of the font instance, and 16.0 / PixelSize brings that to
  // 16 pixels to the em, since 12 points at 96 dpi are 12 * 96 / 72 = 16. At a pixel size of 32,
  // for example, an extent of 64 becomes 32.
  const int32_t FallbackWidth = int32_t(std::lround(
      TFontInstance::Get(FallbackDesc)->TextExtent(u"\u0436\u0443\u043A").cx *
      (16.0 / TFontInstance::Get(FallbackDesc)->PixelSize())));
  const struct {
    std::u16string Text;
    int32_t Width;  // the expected measure, or 0 (Latin: the face's own widths)
  } Cases[] = {{u"\u0436\u0443\u043A", FallbackWidth}, {u"Latin text", 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Width);
    const TRecordedText T = RecordText("Caladea", C.Text);
    const TSize S = T.Measure;
    if (C.Width > 0) {
      EXPECT_NEAR(S.cx, C.Width, 2) << "the fallback face's widths";
    }
    const int64_t Recorded = T.Advances;
    ASSERT_GE(Recorded, 0) << "no text recorded";
    // Advances are recorded in units of 1 / kTextScale pixel and must be divided before they are
    // compared with the measure. One pixel of slack allows for rounding.
    EXPECT_NEAR(double(Recorded) / kTextScale, S.cx, 1) << "the advances drawn span the measure";
  }
}

// Chinese with ASCII punctuation and digits: no one TrueType face shows such a run, so the
// PDF draws the ideographs with a TrueType CJK face and the rest with the font's own face;
// the measure and the recorded advances are those faces' widths, not the missing glyph's.
TEST(ConvertInfrastructure, CanvasMeasuresMixedChineseWithTheFacesThatDrawIt) {
  const TFontDesc Latin = TFontDesc::Make("Times New Roman", 12, false, false);
  std::vector<TFontResolution> Faces;
  // Up to 24 candidates are asked for because the first ones may lack TrueType outlines. The first
  // one that has them is kept, so the order of the fallback list decides.
  for (const TFontResolution& F : FallbackFonts(Latin, u"\u4f60\u597d\u4e16\u754c\u5e74\u6708", 24))
    if (HasTrueTypeOutlines(*TFontFace::Cached(F.FileName, F.FaceIndex))) {
      Faces.push_back(F);
      break;
    }
  if (Faces.empty()) GTEST_SKIP() << "no TrueType CJK face";
  TFontDesc CjkDesc = Latin;
  CjkDesc.Name = Faces[0].FamilyName;
  const auto Cjk = TFontInstance::Get(CjkDesc);
  const auto Own = TFontInstance::Get(Latin);
  auto Pixels = [](const TFontInstancePtr& F, const std::u16string& T) {
    return F->TextExtent(T).cx * (16.0 / F->PixelSize());
  };
  // Each expected width is put together by face, not in reading order: the digits 2024, 3 and 5
  // are measured as "202435" in the font's own face and the three ideographs in the CJK face.
  const struct {
    std::u16string Text;
    double Width;
  } Cases[] = {
      {u"\u4f60\u597d\u4e16\u754c.", Pixels(Cjk, u"\u4f60\u597d\u4e16\u754c") + Pixels(Own, u".")},
      {u"2024\u5e743\u67085\u65e5", Pixels(Own, u"202435") + Pixels(Cjk, u"\u5e74\u6708\u65e5")},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(WideToUtf8(C.Text));
    const TRecordedText T = RecordText("Times New Roman", C.Text);
    const TSize S = T.Measure;
    EXPECT_NEAR(S.cx, C.Width, 2);
    const int64_t Recorded = T.Advances;
    ASSERT_GE(Recorded, 0) << "no text recorded";
    EXPECT_NEAR(double(Recorded) / kTextScale, S.cx, 1);
  }
}

// Words of scripts that join or run right to left: measured with the shaped glyphs' advances
// (joined Arabic letters take less room than the same letters drawn apart), the recorded
// advances spanning that measure, and drawn with right-to-left reading; Latin words keep
// left-to-right reading.
TEST(ConvertInfrastructure, CanvasMeasuresShapedWordsAndDrawsRightToLeftOnes) {
  if (!IsFontInstalled("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is missing";
  const TFontDesc Desc = TFontDesc::Make("DejaVu Sans", 12, false, false);
  const double ToPixels = 16.0 / TFontInstance::Get(Desc)->PixelSize();
  // The text is shaped run by run and the glyph advances, in 64ths of a pixel, are summed. The sum
  // is divided only at the end, so no rounding builds up between glyphs.
  auto Shaped = [&](const std::u16string& T) {
    int64_t W64 = 0;
    AnalyzeText(T, Desc, true, [&](std::u16string_view, const TAnalyzedRun& R) {
      for (int32_t A : R.Shaped.Advances64) W64 += A;
    });
    return W64 / 64.0 * ToPixels;
  };
  // Each character is measured as a text of its own, so no letter can take its joined form. This
  // gives the larger width that a joined word must stay clearly below, by more than 5 pixels.
  auto Apart = [&](const std::u16string& T) {
    double W = 0;
    for (char16_t Ch : T) W += TFontInstance::Get(Desc)->TextExtent(std::u16string(1, Ch)).cx;
    return W * ToPixels;
  };
  const struct {
    const char* Label;
    std::u16string Text;
    bool RightToLeft;
    bool Joins;
  } Cases[] = {{"Arabic", u"المدينة", true, true},
               {"Hebrew with its blank", u"שלום ", true, false},
               {"Latin", u"Latin ", false, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    const TRecordedText T = RecordText("DejaVu Sans", C.Text);
    const TSize S = T.Measure;
    EXPECT_NEAR(S.cx, Shaped(C.Text), 1);
    if (C.Joins) {
      EXPECT_LT(S.cx, Apart(C.Text) - 5) << "letters measured apart";
    }
    const int64_t Recorded = T.Advances;
    const uint32_t AlignAtText = T.Align;
    ASSERT_GE(Recorded, 0) << "no text recorded";
    EXPECT_NEAR(double(Recorded) / kTextScale, S.cx, 1) << "the advances drawn span the measure";
    EXPECT_EQ((AlignAtText & TA_RTLREADING) != 0, C.RightToLeft);
  }
}

// On a bitmap: text spans the width Measure gives (the layout's) and no more, and a
// highlighted text has its background even after a plain text cleared the brush.
TEST(ConvertInfrastructure, CanvasTextSpansItsMeasureAndKeepsItsHighlight) {
  const int32_t Sizes[] = {8, 11, 13, 22};
  for (int32_t Size : Sizes) {
    SCOPED_TRACE(Size);
    TBitmap B(400, 80);
    B.Canvas().FillColorRect(TRect(0, 0, 400, 80), clWhite);
    TkvVCLCanvas Canvas(B.Canvas());
    TkvFont Font;
    Font.Name = "Liberation Sans";
    Font.Size = Size;
    TkvPen Pen;
    TkvBrush Brush;
    Brush.Color = TkvRGBColor{255, 255, 0};
    Canvas.SetFont(&Font);
    Canvas.SetPen(&Pen);
    Canvas.SetBrush(&Brush);
    const std::u16string Word = u"Measured words";
    Canvas.DrawString(Word, 10, 4, false);
    const TSize S = Canvas.Measure(Word);
    int32_t Right = -1;
    // Only the upper 40 rows are scanned, which hold the first text; the highlighted one is drawn
    // from row 44 on.
    for (int32_t Y = 0; Y < 40; ++Y)
      for (int32_t X = 0; X < 400; ++X)
        if (B.GetPixel(X, Y) != clWhite) Right = std::max(Right, X);
    // The last glyph ends within its side bearing of the measured end (a pixel or two).
    EXPECT_LE(Right, 10 + S.cx);
    // The slack grows with the font: 2 + 8 / 8 = 3 pixels at size 8, and 2 + 22 / 8 = 4 at size
    // 22.
    EXPECT_GE(Right, 10 + S.cx - 2 - Size / 8);
    // The plain text above was drawn first on purpose, since it clears the brush. Only pure yellow
    // is counted below, so pixels covered or tinted by the letters drop out, and the limit stays
    // low at 4 * Size.
    Canvas.DrawString(u"Lit", 10, 44, true);
    int32_t Lit = 0;
    for (int32_t Y = 44; Y < 80; ++Y)
      for (int32_t X = 0; X < 400; ++X) Lit += B.GetPixel(X, Y) == clYellow;
    EXPECT_GT(Lit, 4 * Size) << "the highlight's background";
  }
}

TEST(ConvertPdfPages, RotationNormalised) {
  // Whole turns are added or taken away until the angle lies in 0 to 270: -90 becomes 270 and 450
  // becomes 90. An angle that is no multiple of 90 counts as 0.
  const std::pair<int32_t, int32_t> Cases[] = {{0, 0},  {90, 90},    {-90, 270}, {450, 90},
                                               {45, 0}, {-180, 180}, {720, 0}};
  for (const auto& [In, Out] : Cases) EXPECT_EQ(NormalizePageRotation(In), Out) << In;
  // A quarter turn swaps width and height. With 33 degrees, which is no quarter turn, the size
  // stays as given.
  const TkvPageSize S = RotatedPageSize(612, 792, 90);
  EXPECT_EQ(S.Width, 792);
  EXPECT_EQ(S.Height, 612);
  const TkvPageSize Odd = RotatedPageSize(612, 792, 33);
  EXPECT_EQ(Odd.Width, 612) << "never left unset";
  EXPECT_EQ(Odd.Height, 792);
}

// ---------------------------------------------------------------- Word model records

TEST(WordRecords, Defaults) {
  TkvParagraphProperties P;
  // These fields start at the largest int32_t, so adding to an untouched one overflows. Code that
  // sums indents or spacing has to test for this value first.
  for (int32_t V : {P.SpaceBefore, P.SpaceAfter, P.FirstLineIndent, P.LeftIndent, P.RightIndent,
                    P.LineSpacing, P.Hanging})
    EXPECT_EQ(V, 2147483647);
  EXPECT_EQ(P.NumberID, -1);
  EXPECT_EQ(P.NumberLevel, -1);
  EXPECT_FALSE(P.HasTabs());
  // GetTabs creates the list on first use, so merely looking at it turns HasTabs to true. The
  // order of these three checks matters, and code that only wants to know asks HasTabs.
  EXPECT_TRUE(P.GetTabs().empty());
  EXPECT_TRUE(P.HasTabs());
  TkvRunProperties R;
  EXPECT_EQ(R.FontSize, 2147483647);
  EXPECT_TRUE(SameRGBColor(R.Brush->Color, MakeRGBColor(0, 0, 0)));
  EXPECT_EQ(R.GetFont(), nullptr);
  EXPECT_EQ(R.Fontreference, -1);
  EXPECT_EQ(R.ColorReference, -1);
  EXPECT_EQ(R.ExplicitlySetVal, 0u);
  TkvTableCellProperties C;
  EXPECT_EQ(C.GridSpan, 1);
  EXPECT_TRUE(SameRGBColor(C.FillColor, MakeRGBColor(255, 255, 255)));
}

TEST(WordRecords, ClonesAreIndependent) {
  TkvParagraphProperties P;
  P.ParaBorder = std::make_unique<TkvParaBorder>();
  P.ParaBorder->Top = std::make_unique<TkvBorder>(3);
  P.GetTabs().push_back(std::make_unique<TkvTab>());
  P.GetTabs()[0]->Position = 40;
  auto Q = P.Clone();
  ASSERT_TRUE(Q->ParaBorder && Q->ParaBorder->Top);
  EXPECT_NE(Q->ParaBorder.get(), P.ParaBorder.get());
  EXPECT_NE(Q->ParaBorder->Top.get(), P.ParaBorder->Top.get());
  EXPECT_EQ(Q->ParaBorder->Top->BorderWidth, 3);
  ASSERT_EQ(Q->GetTabs().size(), 1u);
  EXPECT_EQ(Q->GetTabs()[0]->Position, 40);
  // A copy states what its source states: the alignment is not made explicit by copying.
  EXPECT_FALSE(Q->IsExplicitlySet(espAlignment)) << "the copy states no alignment";
  P.SetHAlignment(haCenter);
  EXPECT_TRUE(P.Clone()->IsExplicitlySet(espAlignment)) << "the copy states the alignment";
  // The source's border is destroyed before the copy's is read again; a shared one would be gone
  // by now.
  P.ParaBorder.reset();
  EXPECT_EQ(Q->ParaBorder->Top->BorderWidth, 3);

  TkvRunProperties R;
  R.ASCII = "Other";
  R.ANSI = "Other";
  // Sets the font name and both faces, overwriting "Other". The face assigned after it changes
  // ASCII alone and leaves the font name at Arial, which gives the clone two different faces to
  // carry over.
  R.SetFontName("Arial");
  R.ASCII = "Courier";
  R.RunBorder = std::make_unique<TkvBorder>(2);
  auto S = R.Clone();
  // The copy keeps the source's faces, which may differ from its font name: a copied run
  // is drawn in the faces of the run it copies.
  EXPECT_EQ(S->ASCII, "Courier") << "ASCII and ANSI are the source's";
  EXPECT_EQ(S->ANSI, "Arial");
  EXPECT_EQ(S->GetFontName(), "Arial");
  ASSERT_TRUE(S->RunBorder);
  EXPECT_NE(S->RunBorder.get(), R.RunBorder.get());
  ASSERT_NE(S->GetFont(), nullptr) << "a source without a font leaves a default font";
  EXPECT_EQ(S->GetFont()->Size, 8);

  TkvPageMargins M;
  M.Header = 5;
  M.Footer = 6;
  M.Gutter = 7;
  auto N = M.Clone();
  // Clone hands back a pointer to a base type. The cast proves that the object behind it is a real
  // TkvPageMargins, so header, footer and gutter were not cut off in the copy.
  auto* NM = dynamic_cast<TkvPageMargins*>(N.get());
  ASSERT_NE(NM, nullptr);
  EXPECT_EQ(NM->Header, 5);
  EXPECT_EQ(NM->Footer, 6);
  EXPECT_EQ(NM->Gutter, 7);

  auto Cell = std::make_unique<TkvTableCellProperties>();
  Cell->borders[TkvBorderType::Left] = std::make_unique<TkvBorder>(4);
  auto Copy = Cell->Clone();
  // The source goes away before the copy is examined, so a border held in common would show up
  // here.
  Cell.reset();
  ASSERT_TRUE(Copy->borders[TkvBorderType::Left]);
  EXPECT_EQ(Copy->borders[TkvBorderType::Left]->BorderWidth, 4);
}

TEST(WordRecords, BorderComparison) {
  auto Make = [](bool WithTop) {
    auto B = std::make_unique<TkvParaBorder>();
    B->Left = std::make_unique<TkvBorder>(1);
    if (WithTop) B->Top = std::make_unique<TkvBorder>(1);
    return B;
  };
  auto A = Make(true), B = Make(true), C = Make(false);
  B->Bar = std::make_unique<TkvBorder>(9);
  EXPECT_TRUE(A->DoesBorderHaveSameProperties(B.get())) << "Bar and Between are not compared";
  // A side present in only one of the two counts as a difference, and so does a null argument.
  EXPECT_FALSE(A->DoesBorderHaveSameProperties(C.get()));
  EXPECT_FALSE(A->DoesBorderHaveSameProperties(nullptr));
  B->Top->Color = MakeRGBColor(1, 0, 0);
  EXPECT_FALSE(A->DoesBorderHaveSameProperties(B.get()));
  TkvBorder X(1), Y(1);
  Y.CustomImageID = "img";
  EXPECT_TRUE(X.DoesBorderHaveSameProperties(Y)) << "the image id is not compared";
}

// ---------------------------------------------------------------- analysis data classes

TEST(AnalysisData, Defaults) {
  // The last two arguments are width and height, not the far corner: right is 10 + 30 = 40 and
  // bottom is 20 + 40 = 60.
  TkVRectF R(10, 20, 30, 40);
  EXPECT_EQ(R.Left(), 10);
  EXPECT_EQ(R.Top(), 20);
  EXPECT_EQ(R.Right(), 40);
  EXPECT_EQ(R.Bottom(), 60);
  TkvFormatterParagraph P;
  EXPECT_EQ(P.LineSpacing, 240);
  EXPECT_EQ(P.LineSpacingRule, lsMultiple);
  EXPECT_EQ(P.SpaceAfter, 8);
  EXPECT_EQ(P.SpaceBefore, 0);
  EXPECT_EQ(P.NumberID, -1);
  EXPECT_EQ(P.NumberLevel, -1);
  TkvFormatterSection S;
  EXPECT_EQ(S.Orientation, oLandscape);
  EXPECT_TRUE(S.EqualWidthColumns);
  EXPECT_EQ(S.SpaceBetweenColumns, 0);
  EXPECT_EQ(S.PageMargin.Left + S.PageMargin.Top + S.PageMargin.Right + S.PageMargin.Bottom, 0);
  TkvFormatterGroup G;
  EXPECT_TRUE(G.IsOpen);
  EXPECT_FALSE(G.GroupInTable);
  EXPECT_FALSE(G.MayBeCell);
  EXPECT_TRUE(SameRGBColor(G.FillColor, MakeRGBColor(255, 255, 255)));
  TkvUnFormattedSection U;
  TkvFormatterColumns C1, C2;
  // The columns are local objects, so the section only refers to them and must not delete them.
  // Their number is taken from this list.
  U.Columns = {&C1, &C2};
  EXPECT_EQ(U.NumberOfColumns(), 2);
  TkvTextElement T;
  EXPECT_EQ(T.TextAlignment, taBaseline);
  EXPECT_EQ(T.TextBreak, btNone);
  EXPECT_TRUE(SameRGBColor(T.Color, MakeRGBColor(0, 0, 0)));
  // A list that does not own its items leaves them alive.
  auto Item = std::make_unique<TkvDocItem>();
  {
    // The line is destroyed at the end of this block while the unique_ptr still owns the item. If
    // the line deleted its items, the calls below would touch freed memory and the item would be
    // deleted twice.
    TkvFormatterLine L;
    L.DocItems.push_back(Item.get());
  }
  Item->SetX(1);
  EXPECT_EQ(Item->GetX(), 1);
}

}  // namespace
