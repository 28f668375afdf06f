// The viewer's file saving and loading: the document or its selection saved in each format,
// the native format loaded back, streams of detected format, and saves that cannot complete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/CodePages.h"
#include "richtext/layout/select/QLClipboard.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/layout/SelectionDocs.h"
#include "tests/support/RefusingStream.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::layouttests;
namespace ts = vellumo::testsupport;

namespace {

// The bold run splits the first paragraph, so the loaded document has four text items: 0 "First ",
// 1 "bold", 2 " paragraph" and 3 "Second paragraph". The tests below address them by these
// indexes, so a change to this string shifts their selections, checkpoints and insert positions.
const char* kDoc =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 First {\\b bold} paragraph\\par Second "
    "paragraph\\par}";

// Items with a negative StyleNo are not text and are skipped. The bar after each text makes item
// boundaries part of the comparison, but paragraph breaks do not show here; Paras below marks
// those.
std::string Texts(TCustomQLData& D) {
  std::string out;
  for (int32_t i = 0; i < D.ItemCount(); ++i)
    if (D.GetItem(i)->StyleNo >= 0) out += WideToUtf8(D.GetItemTextW(i)) + "|";
  return out;
}

std::string Bytes(TMemoryStream& S) { return S.DataString(); }

}  // namespace

TEST(ViewerFiles, SavesTheDocumentOrItsSelectionInEachFormat) {
  TRTFViewer V(kDoc);
  const std::string All = Texts(V.D());
  ASSERT_EQ(All, "First |bold| paragraph|Second paragraph|");
  // Whole document: each format holds both paragraphs.
  {
    TMemoryStream Rtf, Html, Text, TextW, Qlf, Docx;
    // With false the whole document is written; the same calls pass true further down to write the
    // selection.
    ASSERT_TRUE(V.Q.SaveRTFToStream(Rtf, false));
    ASSERT_TRUE(V.Q.SaveHTMLToStream(Html, u"t"));
    ASSERT_TRUE(V.Q.SaveTextToStream(Text, 80, false, false));
    ASSERT_TRUE(V.Q.SaveTextToStreamW(TextW, 80, false, false));
    ASSERT_TRUE(V.Q.SaveQLFToStream(Qlf, false));
    ASSERT_TRUE(V.Q.SaveDocXToStream(Docx, false));
    EXPECT_NE(Bytes(Rtf).find("Second paragraph"), std::string::npos);
    EXPECT_NE(Bytes(Html).find("Second paragraph"), std::string::npos);
    // The match is exact: CR LF separates the two paragraphs and nothing follows the last one.
    EXPECT_EQ(Bytes(Text), "First bold paragraph\r\nSecond paragraph");
    EXPECT_EQ(QLRawToUnicodeString(Bytes(TextW)), u"First bold paragraph\r\nSecond paragraph");
    // A DOCX file is a ZIP package, and a ZIP file starts with the letters PK.
    EXPECT_EQ(Bytes(Docx).substr(0, 2), "PK");
    // The native format loads back into another viewer, item by item.
    TRTFViewer W("{\\rtf1 other\\par}");
    // The save leaves the stream behind the written bytes, so it is rewound before loading. W held
    // "other" until now, and the comparison also proves that the load replaced it.
    Qlf.SetPosition(0);
    ASSERT_TRUE(W.Q.LoadQLFFromStream(Qlf));
    EXPECT_EQ(Texts(W.D()), All);
  }
  // The selection "bold paragraph\r\nSec" only.
  V.D().SetSelectionBounds(1, 1, 3, 4);
  {
    // The bounds set above run from item 1, offset 1 to item 3, offset 4. Text offsets count from
    // 1 and lie before a character, so offset 4 in "Second paragraph" ends the selection right
    // after "Sec".
    TMemoryStream Rtf, Text, Qlf;
    ASSERT_TRUE(V.Q.SaveRTFToStream(Rtf, true));
    ASSERT_TRUE(V.Q.SaveTextToStream(Text, 80, true, false));
    ASSERT_TRUE(V.Q.SaveQLFToStream(Qlf, true));
    EXPECT_EQ(Bytes(Text), "bold paragraph\r\nSec");
    EXPECT_EQ(Bytes(Rtf).find("First"), std::string::npos);
    // "ond" is the rest of the word "Second". Finding it would mean that the partly selected item
    // was written whole.
    EXPECT_EQ(Bytes(Rtf).find("ond"), std::string::npos);
    EXPECT_NE(Bytes(Rtf).find("Sec"), std::string::npos);
    TRTFViewer W("{\\rtf1 other\\par}");
    Qlf.SetPosition(0);
    ASSERT_TRUE(W.Q.LoadQLFFromStream(Qlf));
    // The item boundaries inside the selection survive, and the last item is cut to its selected
    // part.
    EXPECT_EQ(Texts(W.D()), "bold| paragraph|Sec|");
  }
  // Without a selection nothing is saved for the selection.
  V.Q.Deselect();
  // Both refused saves share this stream, so its size of 0 shows that neither wrote a byte before
  // giving up.
  TMemoryStream Empty;
  EXPECT_FALSE(V.Q.SaveRTFToStream(Empty, true));
  EXPECT_FALSE(V.Q.SaveTextToStream(Empty, 80, true, false));
  EXPECT_EQ(Empty.GetSize(), 0);
}

TEST(ViewerFiles, FilesAreWrittenWholeOrNotAtAll) {
  TRTFViewer V(kDoc);
  ts::TTempDir Dir;
  // Every format saves to a file and the native file loads back.
  for (const char* Name : {"a.rtf", "a.docx", "a.html", "a.txt", "w.txt", "a.qlf"}) {
    SCOPED_TRACE(Name);
    const std::string Path = Dir / Name;
    const std::string N = Name;
    // The last arm takes whatever name is left, here a.qlf. A new name in the list needs an arm of
    // its own, or it is saved in the native format.
    const bool Ok = N == "a.rtf"    ? V.Q.SaveRTF(Path, false)
                    : N == "a.docx" ? V.Q.SaveDocX(Path, false)
                    : N == "a.html" ? V.Q.SaveHTML(Path, u"t")
                    : N == "a.txt"  ? V.Q.SaveText(Path, 80)
                    : N == "w.txt"  ? V.Q.SaveTextW(Path, 80)
                                    : V.Q.SaveQLF(Path, false);
    EXPECT_TRUE(Ok);
    // The smallest result is a.txt with 20 + 2 + 16 = 38 characters, so the limit of 10 rules out
    // empty or barely started files without fixing a size.
    EXPECT_GT(std::filesystem::file_size(Path), 10u);
  }
  // FF FE is the UTF-16 little-endian byte order mark. The check reads the file through the shell
  // tools head and od, whose output has a leading space and a line end.
  EXPECT_EQ(ts::Capture("head -c 2 " + ts::Quote(Dir / "w.txt") + " | od -An -tx1"), " ff fe\n");
  TRTFViewer W("{\\rtf1 other\\par}");
  ASSERT_TRUE(W.Q.LoadQLF(Dir / "a.qlf"));
  EXPECT_EQ(Texts(W.D()), Texts(V.D()));
  EXPECT_FALSE(W.Q.LoadQLF(Dir / "missing.qlf"));
  // A target whose folder is a regular file: false, and nothing is left behind.
  { std::ofstream(Dir / "file") << "x"; }
  for (const char* Name : {"file/a.docx", "file/a.rtf", "file/a.qlf"}) {
    SCOPED_TRACE(Name);
    const std::string N = Name;
    const std::string Path = Dir / Name;
    // Again the last arm stands for the remaining name, the native file. The three calls differ in
    // format but fail for the same reason: a regular file cannot be a folder in a path.
    EXPECT_FALSE(N.find("docx") != std::string::npos  ? V.Q.SaveDocX(Path, false)
                 : N.find("rtf") != std::string::npos ? V.Q.SaveRTF(Path, false)
                                                      : V.Q.SaveQLF(Path, false));
  }
  // The regular file in the folder's place keeps its one byte, so no save replaced or truncated
  // it.
  EXPECT_EQ(ts::Capture("cat " + ts::Quote(Dir / "file")), "x");
  // A stream that refuses writes halfway: false.
  ts::TRefusingStream Refusing(200);
  EXPECT_FALSE(V.Q.SaveDocXToStream(Refusing, false));
  ts::TRefusingStream RefusingRtf(20);
  EXPECT_FALSE(V.Q.SaveRTFToStream(RefusingRtf, false));
}

TEST(ViewerFiles, CompanionsHearOfEachSaveOfTheWholeDocument) {
  TRTFViewer V(kDoc);
  int Heard = 0;
  // The address of Heard is the key of this registration, and the same address removes it at the
  // end of the test. The handler also checks that the sender is the viewer that was saved.
  V.Q.RegisterSaveHandler(&Heard, [&](TCustomQuillet& Sender) {
    EXPECT_EQ(&Sender, &V.Q);
    ++Heard;
  });
  // Save takes the stream and whether to write the selection alone. HTML is not in the table
  // because its stream save has no such flag; it is checked after the loop.
  struct Case {
    const char* Name;
    std::function<bool(TStream&, bool)> Save;
  };
  const Case Cases[] = {
      {"rtf", [&](TStream& S, bool Sel) { return V.Q.SaveRTFToStream(S, Sel); }},
      {"docx", [&](TStream& S, bool Sel) { return V.Q.SaveDocXToStream(S, Sel); }},
      {"native", [&](TStream& S, bool Sel) { return V.Q.SaveQLFToStream(S, Sel); }},
      {"text", [&](TStream& S, bool Sel) { return V.Q.SaveTextToStream(S, 80, Sel, false); }},
      {"unicode text",
       [&](TStream& S, bool Sel) { return V.Q.SaveTextToStreamW(S, 80, Sel, false); }},
  };
  // The selection saves need a selection, since without one they return false. These bounds select
  // the first two characters of item 0, "Fi".
  V.Q.SetSelectionBounds(0, 1, 0, 3);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (bool Sel : {false, true}) {
      // The count restarts for each save, so 1 below means exactly one call: a save of the whole
      // document notifies once, a save of the selection does not notify.
      Heard = 0;
      TMemoryStream S;
      EXPECT_TRUE(C.Save(S, Sel));
      EXPECT_EQ(Heard, Sel ? 0 : 1) << Sel;
    }
  }
  Heard = 0;
  TMemoryStream Html;
  EXPECT_TRUE(V.Q.SaveHTMLToStream(Html, u"t"));
  EXPECT_EQ(Heard, 1);
  // A viewer that is not a root runs no list.
  V.Q.Flags.Exclude(qlflRoot);
  // The HTML save left the count at 1, so it is cleared before the save that must stay silent.
  Heard = 0;
  TMemoryStream Rtf;
  EXPECT_TRUE(V.Q.SaveRTFToStream(Rtf, false));
  EXPECT_EQ(Heard, 0);
  V.Q.Flags.Include(qlflRoot);
  // V is declared before Heard and so outlives it. The handler refers to Heard and is removed
  // while that variable still exists.
  V.Q.UnRegisterSaveHandler(&Heard);
}

TEST(ViewerFiles, HeadersAndFootersAreSavedWhenTheRTFOptionsAsk) {
  // Written is the expected outcome: the header appears when the option is on and the whole
  // document is saved, not when the selection alone is saved.
  struct Case {
    const char* Name;
    bool Option, SelectionOnly, Written;
  };
  const Case Cases[] = {
      {"option off", false, false, false},
      {"option on", true, false, true},
      {"option on, selection only", true, true, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The header is the document of a second viewer on the same sheet, filled by the reader.
    TQLStyle Style;
    // Style is declared before the two viewers that receive its address, so it is destroyed after
    // them.
    TQuillet Main, Header;
    for (TQuillet* Q : {&Main, &Header}) {
      Q->CreateWnd();
      Q->SetClientSize(400, 300);
      Q->SetStyle(&Style);
    }
    // The header document is connected before the load, because the reader fills it when it meets
    // the header group. The assertion after the load checks that the text arrived there, so a
    // later failure points to the writers.
    Main.GetRTFReadProperties().SetHeader(&Header.Data(), qlhftNormal);
    const std::string Rtf = "{\\rtf1\\ansi{\\header Head text\\par}Body text\\par}";
    TMemoryStream In(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    ASSERT_TRUE(Main.LoadRTFFromStream(In));
    ASSERT_EQ(Header.Data().ItemCount(), 1);
    Main.Format();
    if (C.SelectionOnly) Main.SelectAll();
    if (C.Option) Main.RTFOptions.Include(qlrtfSaveHeaderFooter);
    TMemoryStream Rtf2, Docx;
    ASSERT_TRUE(Main.SaveRTFToStream(Rtf2, C.SelectionOnly));
    // The option set through RTFOptions governs the DOCX writer as well, so both outputs are
    // compared with the same Written value.
    ASSERT_TRUE(Main.SaveDocXToStream(Docx, C.SelectionOnly));
    const std::string Out = Bytes(Rtf2);
    EXPECT_NE(Out.find("Body text"), std::string::npos);
    // The search result is turned into a bool and compared with Written, so the same line tests
    // presence in one row and absence in the others.
    EXPECT_EQ(Out.find("{\\header ") != std::string::npos, C.Written) << Out;
    EXPECT_EQ(Out.find("Head text") != std::string::npos, C.Written);
    // The package names its parts in plain text.
    EXPECT_EQ(Bytes(Docx).find("word/header.xml") != std::string::npos, C.Written);
  }
}

TEST(ViewerFiles, LoadFromStreamDetectsTheFormatAtTheStreamsPosition) {
  struct Case {
    const char* What;
    std::string Bytes;
    // The load starts here, not at the beginning. In the last row "{\rtf1 xx}" takes 10 bytes, so
    // position 10 lies just after its closing brace and the rest must be recognised as plain text.
    int64_t Position;
    TQLLoadFormat Format;
    bool Unicode;
    const char* Texts;
  } Cases[] = {
      {"8-bit RTF", "{\\rtf1\\ansi caf\\'e9\\par}", 0, qllfRTF, false, "caf\xC3\xA9|"},
      {"text with line breaks and tabs", "one\r\ntwo\tthree", 0, qllfText, false, "one|two|three|"},
      {"a stream not at position 0", "{\\rtf1 xx}one line", 10, qllfText, false, "one line|"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TRTFViewer V("{\\rtf1 previous\\par}");
    TMemoryStream S(std::vector<uint8_t>(C.Bytes.begin(), C.Bytes.end()));
    S.SetPosition(C.Position);
    // Both results start with a value that no row expects for it: the opposite flag, and the
    // native format. A load that left them unset would fail the comparison.
    bool Unicode = !C.Unicode;
    TQLLoadFormat Format = qllfQLF;
    ASSERT_TRUE(V.Q.LoadFromStreamEx(S, qlynaAuto, TQLLoadFormats{qllfText, qllfRTF, qllfQLF}, true,
                                     Unicode, Format));
    EXPECT_EQ(Format, C.Format);
    EXPECT_EQ(Unicode, C.Unicode);
    // The previous content is gone, and neither the line break nor the tab is part of a text item:
    // "two" and "three" end up as separate items.
    EXPECT_EQ(Texts(V.D()), C.Texts);
  }
  // A native-format stream saved by a viewer is recognised.
  TRTFViewer V(kDoc);
  TMemoryStream Qlf;
  ASSERT_TRUE(V.Q.SaveQLFToStream(Qlf, false));
  Qlf.SetPosition(0);
  TRTFViewer W("{\\rtf1 other\\par}");
  ASSERT_TRUE(W.Q.LoadFromStream(Qlf, qlynaAuto));
  EXPECT_EQ(Texts(W.D()), Texts(V.D()));
}

namespace {

// The native-format stream of a viewer holding Rtf.
std::string NativeOf(const char* Rtf) {
  TRTFViewer V(Rtf);
  TMemoryStream S;
  // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which does
  // not compile in a function that returns a string.
  EXPECT_TRUE(V.Q.SaveQLFToStream(S, false));
  return Bytes(S);
}

// Each text item as "text|", with "¶" before the ones that start a paragraph.
std::string Paras(TCustomQLData& D) {
  // The paragraph mark shows what Texts hides: "X|" continues the paragraph before it, while the
  // same text with the mark in front starts a new one.
  std::string out;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    if (D.GetItem(i)->StyleNo < 0) continue;
    if (D.GetItem(i)->ParaStart(true)) out += "\xC2\xB6";
    out += WideToUtf8(D.GetItemTextW(i)) + "|";
  }
  return out;
}

}  // namespace

TEST(ViewerFiles, InsertsAndAppendsNativeFormatContent) {
  const std::string Two = NativeOf("{\\rtf1 X\\par Y\\par}");
  // Three bytes are missing at the end, so the reader has taken in most of the content before it
  // finds the damage. The document must still come out unchanged.
  const std::string Truncated = Two.substr(0, Two.size() - 3);
  // The literals are split after the mark because a hex escape takes in all hex digits that
  // follow. Without the split the F of "First" or the b of "bold" would become part of the escape.
  const std::string Before =
      "\xC2\xB6"
      "First |bold| paragraph|\xC2\xB6"
      "Second paragraph|";
  struct Case {
    const char* What;
    bool Append;
    int32_t At;  // item index, or the paragraph style for appending
    std::string Stream;
    // An empty stream succeeds and inserts nothing, whereas a truncated stream, a bad index or an
    // unknown paragraph style fails and leaves the document as it was.
    bool Result;
    std::string After;
  } Cases[] = {
      {"insert at the start", false, 0, Two, true, "\xC2\xB6X|\xC2\xB6Y|" + Before},
      {"insert between paragraphs", false, 3, Two, true,
       "\xC2\xB6"
       "First |bold| paragraph|\xC2\xB6X|\xC2\xB6Y|\xC2\xB6"
       "Second paragraph|"},
      {"insert inside a paragraph splits it", false, 1, Two, true,
       "\xC2\xB6"
       "First |\xC2\xB6X|\xC2\xB6Y|\xC2\xB6"
       "bold| paragraph|\xC2\xB6"
       "Second paragraph|"},
      {"insert at the item count appends", false, 4, Two, true, Before + "\xC2\xB6X|\xC2\xB6Y|"},
      {"insert beyond the item count", false, 5, Two, false, Before},
      {"insert of a negative index", false, -1, Two, false, Before},
      {"insert of a truncated stream", false, 3, Truncated, false, Before},
      {"insert of an empty stream", false, 3, "", true, Before},
      {"append continuing the last paragraph", true, -1, Two, true,
       "\xC2\xB6"
       "First |bold| paragraph|\xC2\xB6"
       "Second paragraph|X|\xC2\xB6Y|"},
      {"append in a paragraph style", true, 0, Two, true, Before + "\xC2\xB6X|\xC2\xB6Y|"},
      {"append in a paragraph style that does not exist", true, 1000, Two, false, Before},
      {"append of a truncated stream", true, -1, Truncated, false, Before},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // Each row starts from a newly loaded viewer, as a successful row changes the document and
    // would shift the indexes of the next.
    TRTFViewer V(kDoc);
    ASSERT_EQ(Paras(V.D()), Before);
    const int32_t Count = V.D().ItemCount();
    TMemoryStream S(std::vector<uint8_t>(C.Stream.begin(), C.Stream.end()));
    const bool R = C.Append ? V.Q.AppendQLFFromStream(S, C.At) : V.Q.InsertQLFFromStream(S, C.At);
    EXPECT_EQ(R, C.Result);
    EXPECT_EQ(Paras(V.D()), C.After);
    // Paras skips items that are not text, so the count is compared too. It would reveal such an
    // item left behind by a failed insertion.
    if (!C.Result) {
      EXPECT_EQ(V.D().ItemCount(), Count);
    }
    // The items of one paragraph share its style.
    for (int32_t i = 1; i < V.D().ItemCount(); ++i) {
      if (!V.D().GetItem(i)->ParaStart(true)) {
        EXPECT_EQ(V.D().GetItem(i)->ParaNo, V.D().GetItem(i - 1)->ParaNo) << i;
      }
    }
  }
}

TEST(ViewerFiles, CheckpointsKeepTheirItemsAcrossAnInsertion) {
  TRTFViewer V(kDoc);
  V.D().SetCheckpointInfo(0, u"", u"first", false);
  V.D().SetCheckpointInfo(3, u"", u"second", false);
  TMemoryStream S;
  const std::string Two = NativeOf("{\\rtf1 X\\par Y\\par}");
  S.WriteString(Two);
  S.SetPosition(0);
  ASSERT_TRUE(V.Q.InsertQLFFromStream(S, 1));
  std::vector<std::pair<std::u16string, int32_t>> Chain;
  // Follows the linked list from its first checkpoint and looks up the present index of the item
  // each one belongs to.
  for (TQLCPInfo* Cp = V.D().FirstCP; Cp; Cp = Cp->Next)
    Chain.emplace_back(Cp->Name, V.D().GetItemNo(Cp->ItemInfo));
  // Two items go in at index 1. Item 0 stays where it is, and the second checkpoint's item moves
  // from 3 to 3 + 2 = 5.
  EXPECT_EQ(Chain,
            (std::vector<std::pair<std::u16string, int32_t>>{{u"first", 0}, {u"second", 5}}));
  // The list also keeps a pointer to its last entry, which has to agree with the end of the chain
  // walked above.
  EXPECT_EQ(V.D().LastCP->Name, u"second");
}

TEST(ViewerFiles, LoadTextAppendsToTheDocument) {
  TRTFViewer V(kDoc);
  const std::string Text = "one\r\ntwo";
  TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
  // Unlike LoadFromStream, this load keeps the present content and adds one item per line behind
  // it.
  ASSERT_TRUE(V.Q.LoadTextFromStream(S, 0, 0, false));
  EXPECT_EQ(Texts(V.D()), "First |bold| paragraph|Second paragraph|one|two|");
  const std::u16string W = u"\uFEFFw\u00E9";
  // The string's memory is passed as it stands, two bytes per character and the byte order mark
  // first. The mark does not turn up in the loaded text.
  TMemoryStream SW(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(W.data()),
                                        reinterpret_cast<const uint8_t*>(W.data()) + W.size() * 2));
  ASSERT_TRUE(V.Q.LoadTextFromStreamW(SW, 0, 0, false));
  EXPECT_EQ(Texts(V.D()), "First |bold| paragraph|Second paragraph|one|two|w\xC3\xA9|");
}

TEST(ViewerFiles, SaveHTMLExWritesPicturesAsFilesAndAddsStyles) {
  // A 4 x 2 PNG.
  const std::string Png =
      "89504E470D0A1A0A0000000D4948445200000004000000020802000000F0CAEA3400000010494441547"
      "89C63F8CFC000470CC81C006FAA07F980DC00280000000049454E44AE426082";
  TRTFViewer V("{\\rtf1 a{\\pict\\pngblip\\picw4\\pich2 " + Png + "}b\\par}");
  ts::TTempDir Dir;
  const std::string Page = Dir / "page.html";
  auto Read = [](const std::string& F) {
    const std::vector<uint8_t> B = ts::ReadFileBytes(F);
    return std::string(B.begin(), B.end());
  };
  ASSERT_TRUE(V.Q.SaveHTMLEx(Page, u"T", "img", ".x { color: red }", "site.css"));
  std::string Html = Read(Page);
  EXPECT_NE(Html.find("<link rel=\"stylesheet\" type=\"text/css\" href=\"site.css\">"),
            std::string::npos);
  // The caller's styles come last in the style element, directly before its closing tag.
  EXPECT_NE(Html.find(".x { color: red }\r\n</style>"), std::string::npos);
  EXPECT_NE(Html.find("body { background-color: "), std::string::npos);
  // The file name is the given prefix followed by a number from 1, and the page refers to the
  // picture relative to its own folder.
  EXPECT_NE(Html.find("<img src=\"img1.png\""), std::string::npos) << Html;
  EXPECT_EQ(Read(Dir / "img1.png").substr(0, 4), "\x89PNG");
  // Numbering starts afresh at each save: an existing file is kept unless overriding.
  ASSERT_TRUE(V.Q.SaveHTMLEx(Page, u"T", "img", "", ""));
  EXPECT_NE(Read(Page).find("<img src=\"img2.png\""), std::string::npos);
  // The last argument allows overwriting, so the number goes back to 1 although img1.png exists.
  // The empty style sheet name leaves the link element out.
  ASSERT_TRUE(V.Q.SaveHTMLEx(Page, u"T", "img", "", "", "", true));
  Html = Read(Page);
  EXPECT_NE(Html.find("<img src=\"img1.png\""), std::string::npos);
  EXPECT_EQ(Html.find("<link"), std::string::npos);
  // No prefix: the picture is embedded. A checkpoint prefix anchors the checkpoints.
  TMemoryStream S;
  V.Q.SetCheckpointInfo(0, u"", u"start", false);
  ASSERT_TRUE(V.Q.SaveHTMLToStreamEx(S, Dir.Path(), u"T", "", "", "", "cp"));
  EXPECT_NE(Bytes(S).find("<img src=\"data:image/png;base64,"), std::string::npos);
  // The anchor's id is the prefix plus the checkpoint's number. It directly follows an opening tag
  // and precedes the span with the item's text.
  EXPECT_NE(Bytes(S).find("\"><a id=\"cp0\"></a><span"), std::string::npos) << Bytes(S);
  // The plain save writes its pictures as files too when given a prefix.
  ASSERT_TRUE(V.Q.SaveHTML(Page, u"T", "plain", true));
  EXPECT_NE(Read(Page).find("<img src=\"plain1.png\""), std::string::npos);
  EXPECT_EQ(Read(Dir / "plain1.png").substr(0, 4), "\x89PNG");
  // Extra styles that would end the style element are refused; the page is not written.
  const std::string Other = Dir / "other.html";
  EXPECT_FALSE(V.Q.SaveHTMLEx(Other, u"T", "", "p {}</style><script>", ""));
  EXPECT_FALSE(std::filesystem::exists(Other));
}

TEST(ViewerFiles, ASelectionInsideATableSavesAndCopiesItsCells) {
  TRTFViewer V("{\\rtf1 before\\par}");
  auto T = std::make_unique<TQLTableItemInfo>(2, 2, &V.D());
  const char16_t* Cells[2][2] = {{u"A1", u"B1"}, {u"A2", u"B2"}};
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      T->GetCell(r, c)->Clear();  // a new cell holds an empty paragraph
      T->GetCell(r, c)->AddNL(Cells[r][c], 0, 0);
    }
  // The pointer is taken before the move. Afterwards the document holds the table, and Table is
  // valid as long as the item stays in it.
  TQLTableItemInfo* Table = T.get();
  std::string Empty;
  V.D().AddItemAsIsR(Empty, std::move(T));
  V.D().AddNL(u"after", 0, 0);
  V.Q.Format();
  ASSERT_NE(Table, nullptr);
  // The first row's cells are selected inside the table.
  V.D().SetPartialSelectedItem(Table);
  // A cell is a document with a selection of its own. The partial selected item set above leads
  // from the outer document to these inner selections.
  Table->GetCell(0, 0)->SelectAll();
  Table->GetCell(0, 1)->SelectAll();
  ASSERT_TRUE(V.D().SelectionExists(false, true));
  TQLTextSaveRange Range;
  // A selection inside a table has no range in the outer document: the table is returned and the
  // start stays at -1. With a null result the range itself is valid, here from the first to the
  // last item.
  EXPECT_EQ(QLGetDocumentBounds(V.D(), true, Range), Table);
  EXPECT_EQ(Range.StartItemNo, -1);
  EXPECT_EQ(QLGetDocumentBounds(V.D(), false, Range), nullptr);
  EXPECT_EQ(Range.EndItemNo, V.D().ItemCount() - 1);

  EXPECT_EQ(V.D().GetSelTextR(false), "A1\r\nB1");
  // With true the text comes as UTF-16 bytes, 6 characters in 12 bytes. The length is given
  // because the literal contains zero bytes, and "\0001" is a zero byte followed by the digit 1,
  // as an octal escape ends after three digits.
  EXPECT_EQ(V.D().GetSelTextR(true), std::string("A\0001\000\r\0\n\0B\0001\0", 12));
  TMemoryStream Text;
  ASSERT_TRUE(V.Q.SaveTextToStream(Text, 80, true, false));
  EXPECT_EQ(Bytes(Text), "A1\r\nB1");
  // The rich formats hold the cells' text as paragraphs of their own.
  TMemoryStream Qlf;
  ASSERT_TRUE(V.Q.SaveQLFToStream(Qlf, true));
  Qlf.SetPosition(0);
  TRTFViewer W("{\\rtf1 x\\par}");
  ASSERT_TRUE(W.Q.LoadQLFFromStream(Qlf));
  // The selected cells arrive as ordinary paragraphs of the outer document, and the second row,
  // which was not selected, is missing.
  EXPECT_EQ(Paras(W.D()),
            "\xC2\xB6"
            "A1|\xC2\xB6"
            "B1|");
}
