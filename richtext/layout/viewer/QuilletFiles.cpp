// The viewer's file saving and loading: its document, or its selection, written as RTF,
// DOCX, HTML, text or the native format, and loading of the native format and of streams
// whose format is detected.
#include <exception>

#include "platform/rtl/Classes.h"
#include "richtext/layout/paint/QLBackground.h"
#include "richtext/layout/select/QLClipboard.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/writers/QLDocHTMLWriter.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLDocXWriter.h"
#include "richtext/model/writers/QLNativeFormat.h"
#include "richtext/model/writers/QLTextWriter.h"

namespace vellumo::rtf {

namespace {

// Runs Write on the whole document, or with SelectionOnly on a copy of the selection. The
// viewer's companions hear that the whole document is about to be saved.
bool WithScope(TQuilletQLData& Data, bool SelectionOnly,
               const std::function<bool(TCustomQLData&)>& Write) {
  // A selection save returns here without DoBeforeSaving, so the save handlers do not run. Write
  // then receives the copy and not Data, which is why the callers' lambdas must build their
  // writers on the document passed to them and not on Data().
  if (SelectionOnly) return QLWriteSelection(Data, Write);
  Data.Quillet().DoBeforeSaving();
  return Write(Data);
}

// Turns a std::exception thrown while saving into false, so the file methods built on it report
// failure through their result. The stream methods have no such catch, and an exception there goes
// on to the caller.
bool SaveFile(const std::string& FileName, const std::function<bool(TStream&)>& Write) {
  try {
    return QLSaveThroughTempFile(FileName, Write);
  } catch (const std::exception&) {
    return false;
  }
}

// The folder of FileName with its final slash, or empty.
std::string FolderOf(const std::string& FileName) {
  // For "docs/a.html" the slash is at 4, so the first 5 characters, "docs/", are returned. A bare
  // "a.html" has no slash and gives an empty string.
  const size_t slash = FileName.rfind('/');
  return slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
}

}  // namespace

// Headers and footers are written when the option asks for them, the read properties exist and
// hold at least one, and the whole document is saved. The null test of FRTFReadProperties must
// stay ahead of the call through it.
bool TCustomQuillet::SavesHeaderFooter(bool SelectionOnly) const {
  return RTFOptions.Has(qlrtfSaveHeaderFooter) && FRTFReadProperties && !SelectionOnly &&
         FRTFReadProperties->HasHeaderOrFooterQLData();
}

// The writer is set up inside the lambda because it needs D, which is the document itself or the
// copy of the selection, depending on what WithScope chose.
bool TCustomQuillet::SaveRTFToStream(TStream& Stream, bool SelectionOnly) {
  return WithScope(Data(), SelectionOnly, [&](TCustomQLData& D) {
    TQLDocRTFWriter Writer(D);
    Writer.SaveHeaderFooter = SavesHeaderFooter(SelectionOnly);
    // A page background the document brought along goes back with it (not with a part of
    // it, and not a colour or picture the host gave the viewer).
    if (!SelectionOnly) {
      if (FColorFromFile) Writer.PageColor = Color;
      // FBackground may be null, so it is tested before its image. With an empty image neither the
      // picture nor the tiling flag is handed to the writer, and both keep their defaults.
      if (FPictureFromFile && FBackground && !FBackground->EmptyImage()) {
        Writer.PagePicture = FBackground->Bitmap();
        Writer.PageTiled = FBackground->Style == bsTiled;
      }
    }
    return Writer.SaveToStream(Stream);
  });
}

// Wraps the stream version in SaveFile. The result is true only when the writer reports success
// and the file step around it does too.
bool TCustomQuillet::SaveRTF(const std::string& FileName, bool SelectionOnly) {
  return SaveFile(FileName, [&](TStream& S) { return SaveRTFToStream(S, SelectionOnly); });
}

// Takes the same route as the RTF save, including the header and footer rule, but passes no page
// colour or picture to the writer.
bool TCustomQuillet::SaveDocXToStream(TStream& Stream, bool SelectionOnly) {
  return WithScope(Data(), SelectionOnly, [&](TCustomQLData& D) {
    TQLDocXWriter Writer(D);
    Writer.SaveHeaderFooter = SavesHeaderFooter(SelectionOnly);
    return Writer.SaveDocXToStream(Stream);
  });
}

bool TCustomQuillet::SaveDocX(const std::string& FileName, bool SelectionOnly) {
  return SaveFile(FileName, [&](TStream& S) { return SaveDocXToStream(S, SelectionOnly); });
}

// Saves with an empty path and an empty image prefix, and leaves OverrideImages at its declared
// default.
bool TCustomQuillet::SaveHTMLToStream(TStream& Stream, const std::u16string& Title) {
  return SaveHTMLToStream(Stream, std::string(), Title, std::string());
}

bool TCustomQuillet::SaveHTMLToStream(TStream& Stream, const std::string& Path,
                                      const std::u16string& Title, const std::string& ImagesPrefix,
                                      bool OverrideImages) {
  return SaveHTMLToStreamEx(Stream, Path, Title, ImagesPrefix, std::string(), std::string(),
                            std::string(), OverrideImages);
}

// The other HTML methods all end here, directly or through the shorter overloads. There is no
// selection variant, so WithScope is not used and DoBeforeSaving is called directly, ahead of the
// writer.
bool TCustomQuillet::SaveHTMLToStreamEx(TStream& Stream, const std::string& Path,
                                        const std::u16string& Title,
                                        const std::string& ImagesPrefix,
                                        const std::string& ExtraStyles,
                                        const std::string& ExternalCSS,
                                        const std::string& CPPrefix, bool OverrideImages) {
  // P holds the address of this local counter, so P must not be kept beyond this call. Each save
  // starts counting from 0 again.
  int32_t ImageNo = 0;
  TQLHTMLSaveParams P;
  P.Title = Title;
  P.Path = Path;
  P.ImagesPrefix = ImagesPrefix;
  P.ImageNo = &ImageNo;
  P.OverrideImages = OverrideImages;
  P.ExtraStyles = ExtraStyles;
  P.ExternalCSS = ExternalCSS;
  P.CPPrefix = CPPrefix;
  P.Color = GetActualColor();
  DoBeforeSaving();
  return TQLDocHTMLWriter(Data()).SaveHTMLToStream(Stream, P);
}

bool TCustomQuillet::SaveHTMLEx(const std::string& FileName, const std::u16string& Title,
                                const std::string& ImagesPrefix, const std::string& ExtraStyles,
                                const std::string& ExternalCSS, const std::string& CPPrefix,
                                bool OverrideImages) {
  // The stream carries no folder, so the folder of FileName is passed along as the path.
  // "out/page.html" gives "out/".
  return SaveFile(FileName, [&](TStream& S) {
    return SaveHTMLToStreamEx(S, FolderOf(FileName), Title, ImagesPrefix, ExtraStyles, ExternalCSS,
                              CPPrefix, OverrideImages);
  });
}

bool TCustomQuillet::SaveHTML(const std::string& FileName, const std::u16string& Title,
                              const std::string& ImagesPrefix, bool OverrideImages) {
  return SaveFile(FileName, [&](TStream& S) {
    return SaveHTMLToStream(S, FolderOf(FileName), Title, ImagesPrefix, OverrideImages);
  });
}

namespace {

// The selection of From: its range, or, for a selection inside an item, each of the item's
// selected documents in turn with a line end between two.
bool SaveSelectionText(TCustomQLFormattedData& From, TStream& Stream,
                       const TQLTextSaveOptions& Options) {
  // A true result from QLGetDocumentBounds means that the selection lies inside an item and Range
  // is not used. The function then calls itself for each selected document, so nested items are
  // followed to whatever depth the selection reaches.
  TQLTextSaveRange Range;
  if (QLGetDocumentBounds(From, true, Range)) {
    bool First = true;
    for (TCustomQLFormattedData* Sub : QLPartlySelectedSubDocuments(From)) {
      // The UTF-16 line end is four bytes, CR 00 LF 00. The explicit length 4 is needed because
      // the literal contains zero bytes, and without it the string would stop after the CR.
      if (!First) Stream.WriteString(Options.Unicode ? std::string("\r\0\n\0", 4) : "\r\n");
      First = false;
      // The first document that fails ends the save. Text already written for the earlier ones
      // stays in the stream.
      if (!SaveSelectionText(*Sub, Stream, Options)) return false;
    }
    return true;
  }
  // A negative item number means there is no range to write, which counts as failure and not as an
  // empty text.
  if (Range.StartItemNo < 0 || Range.EndItemNo < 0) return false;
  return QLSaveTextRangeToStream(From, Stream, Range, Options);
}

// Common end of the four text methods. A whole-document save notifies the save handlers first, and
// a selection save does not.
bool SaveTextOf(TQuilletQLData& Data, TStream& Stream, TQLTextSaveOptions Options) {
  if (!Options.SelectionOnly) {
    Data.Quillet().DoBeforeSaving();
    return QLSaveTextToStream(Data, Stream, Options);
  }
  // The selection may belong to a document nested in an item, so the loop goes down through the
  // chosen documents until one has no chosen document of its own. That innermost one is written.
  TCustomQLFormattedData* From = &Data;
  while (From->GetChosenQLData()) From = From->GetChosenQLData();
  // Without a selection the save fails before anything reaches the stream.
  if (!From->SelectionExists(false, true)) return false;
  return SaveSelectionText(*From, Stream, Options);
}

}  // namespace

// Writes text in the given code page. Path is not set, since a stream has no folder. The file
// versions fill it from the file name.
bool TCustomQuillet::SaveTextToStream(TStream& Stream, int32_t LineWidth, bool SelectionOnly,
                                      bool TextOnly, uint32_t CodePage) {
  TQLTextSaveOptions O;
  O.LineWidth = LineWidth;
  O.SelectionOnly = SelectionOnly;
  O.TextOnly = TextOnly;
  O.CodePage = CodePage;
  return SaveTextOf(Data(), Stream, O);
}

bool TCustomQuillet::SaveTextToStreamW(TStream& Stream, int32_t LineWidth, bool SelectionOnly,
                                       bool TextOnly) {
  TQLTextSaveOptions O;
  O.LineWidth = LineWidth;
  O.SelectionOnly = SelectionOnly;
  O.TextOnly = TextOnly;
  // Unicode replaces the code page here. The signature option keeps its default, while SaveTextW
  // turns it on for files.
  O.Unicode = true;
  return SaveTextOf(Data(), Stream, O);
}

bool TCustomQuillet::SaveText(const std::string& FileName, int32_t LineWidth, uint32_t CodePage) {
  return SaveFile(FileName, [&](TStream& S) {
    TQLTextSaveOptions O;
    O.LineWidth = LineWidth;
    O.CodePage = CodePage;
    O.Path = FolderOf(FileName);
    return SaveTextOf(Data(), S, O);
  });
}

bool TCustomQuillet::SaveTextW(const std::string& FileName, int32_t LineWidth) {
  return SaveFile(FileName, [&](TStream& S) {
    TQLTextSaveOptions O;
    O.LineWidth = LineWidth;
    O.Unicode = O.UnicodeWriteSignature = true;
    O.Path = FolderOf(FileName);
    return SaveTextOf(Data(), S, O);
  });
}

// Writes the native format. A selection is marked as not being a root document and gets no layout,
// even if the options ask for one.
bool TCustomQuillet::SaveQLFToStream(TStream& Stream, bool SelectionOnly) {
  return WithScope(Data(), SelectionOnly, [&](TCustomQLData& D) {
    TQLNativeSaveOptions O = QLNativeSaveOptionsFor(QLFOptions);
    O.Root = !SelectionOnly;
    // O.Layout is a plain pointer into this object, so Layout is declared outside the if block and
    // lives until the save below has returned.
    std::unique_ptr<TQLLayoutInfo> Layout;
    if (O.Root && QLFOptions.Has(qlfoSaveLayout)) {
      Layout = CreateLayoutInfo();
      O.Layout = Layout.get();
    }
    return QLSaveNativeToStream(D, Stream, O);
  });
}

// Collects the load options, the warning sink and the host's callbacks for the native reader. The
// callbacks capture this viewer and Warnings points at its member, so the result must not outlive
// the viewer.
TQLNativeLoadEvents TCustomQuillet::NativeLoadEvents() {
  TQLNativeLoadEvents E;
  QLNativeLoadOptionsFor(QLFOptions, E);
  E.Warnings = &QLFWarnings;
  // The callback is set only when the host has a handler. Otherwise the wrapper would call an
  // empty handler as soon as the reader asked for a picture. The two blocks below follow the same
  // rule.
  if (OnQLFPictureNeeded)
    E.PictureNeeded = [this](const std::u16string& Name, const std::u16string& Tag) {
      return OnQLFPictureNeeded(*this, Name, Tag);
    };
  if (OnQLFControlNeeded)
    E.ControlNeeded = [this](const std::u16string& Name, const std::u16string& Tag) {
      return OnQLFControlNeeded(*this, Name, Tag);
    };
  if (OnQLFImageListNeeded)
    E.ImageListNeeded = [this](int32_t Tag) { return OnQLFImageListNeeded(*this, Tag); };
  return E;
}

bool TCustomQuillet::SaveQLF(const std::string& FileName, bool SelectionOnly) {
  return SaveFile(FileName, [&](TStream& S) { return SaveQLFToStream(S, SelectionOnly); });
}

// Clears the viewer before reading, so a false result does not mean that the former document was
// kept. QLFWarnings is reset as well and afterwards describes this load alone.
bool TCustomQuillet::LoadQLFFromStream(TStream& Stream) {
  Clear();
  QLFWarnings = TQLFWarnings();
  TQLLayoutInfo Layout;
  if (!QLLoadNativeFromStream(Data(), Stream, &Layout, NativeLoadEvents())) return false;
  // The stream's layout is collected during the load and applied once the document is in place. It
  // is dropped if the stream had none or the options do not want it.
  if (Layout.Loaded && QLFOptions.Has(qlfoLoadLayout)) ApplyLayoutInfo(Layout);
  return true;
}

bool TCustomQuillet::LoadQLF(const std::string& FileName) {
  try {
    // The file is opened before LoadQLFFromStream clears anything. If opening throws, the result
    // is false and the document stays as it was.
    TFileStream File(FileName, fmOpenRead);
    return LoadQLFFromStream(File);
  } catch (const std::exception&) {
    return false;
  }
}

// Adds to the document without the preparation of a full load: no Clear, no reset of QLFWarnings
// and no layout. AppendQLFFromStream below does the same.
bool TCustomQuillet::InsertQLFFromStream(TStream& Stream, int32_t Index) {
  return QLInsertNativeFromStream(Data(), Stream, Index);
}

bool TCustomQuillet::AppendQLFFromStream(TStream& Stream, int32_t ParaNo) {
  return QLAppendNativeFromStream(Data(), Stream, ParaNo);
}

// The four text loaders pass straight to the document. None of them catches exceptions, so unlike
// LoadQLF they may throw as well as return false.
bool TCustomQuillet::LoadText(const std::string& FileName, int32_t StyleNo, int32_t ParaNo,
                              bool AsSingleParagraph, uint32_t CodePage) {
  return Data().LoadText(FileName, StyleNo, ParaNo, AsSingleParagraph, CodePage);
}

bool TCustomQuillet::LoadTextFromStream(TStream& Stream, int32_t StyleNo, int32_t ParaNo,
                                        bool AsSingleParagraph, uint32_t CodePage) {
  return Data().LoadTextFromStream(Stream, StyleNo, ParaNo, AsSingleParagraph, CodePage);
}

bool TCustomQuillet::LoadTextW(const std::string& FileName, int32_t StyleNo, int32_t ParaNo,
                               bool DefAsSingleParagraph) {
  return Data().LoadTextW(FileName, StyleNo, ParaNo, DefAsSingleParagraph);
}

bool TCustomQuillet::LoadTextFromStreamW(TStream& Stream, int32_t StyleNo, int32_t ParaNo,
                                         bool DefAsSingleParagraph) {
  return Data().LoadTextFromStreamW(Stream, StyleNo, ParaNo, DefAsSingleParagraph);
}

bool TCustomQuillet::LoadFromStreamEx(TStream& Stream, TQLYesNoAuto IsTextUnicode,
                                      TQLLoadFormats AllowedFormats, bool AllowLoadText,
                                      bool& Unicode, TQLLoadFormat& LoadedFormat) {
  Clear();
  GetRTFReadProperties();
  // The lambda sends native content back through LoadQLFFromStream, so a detected native stream
  // gets the same callbacks, warnings and layout as a direct load. The viewer is cleared a second
  // time on that path.
  return QLLoadFromStreamEx(
      Data(), Stream, IsTextUnicode, AllowedFormats, AllowLoadText, Unicode, LoadedFormat,
      [this](TCustomQLData&, TStream& S) { return LoadQLFFromStream(S); });
}

// Accepts text, RTF and the native format. The detected format and the Unicode flag are dropped,
// so a caller that needs them has to use LoadFromStreamEx.
bool TCustomQuillet::LoadFromStream(TStream& Stream, TQLYesNoAuto IsTextUnicode) {
  bool Unicode = false;
  TQLLoadFormat Format = qllfText;
  return LoadFromStreamEx(Stream, IsTextUnicode, TQLLoadFormats{qllfText, qllfRTF, qllfQLF}, true,
                          Unicode, Format);
}

}  // namespace vellumo::rtf
