/*
 * Produces the bytes of a PDF file: header, pages, shared resources, cross-reference table and
 * trailer. BeginDocumentOutput resets the state and picks the stream, BeginPageOutput and
 * EndPageOutput bracket a page, and EndDocumentOutput writes what pages only referred to by
 * number. Objects 1 to 5 are fixed (catalog, page tree, information, procedure sets, resources);
 * other numbers come from NewObjNo, often long before the object is written. Offsets rest on
 * FWritten, which Write advances for buffered bytes too, and on FXRefTable, where -1 marks a
 * number not yet written.
 */
#include "export/kvPDFEngine.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "export/kvPDFHelpers.h"
#include "export/kvPDFRuns.h"
#include "pdf/core/security/kvMD5.h"
#include "platform/codecs/JPEGImage.h"

namespace vellumo::kvexport {

namespace {

// The longest side a page may have in units of its user space.
constexpr double kMaxPageUnits = 14400;

// A positive number with twelve decimals, for the scale of a page past the size limit
// (the four decimals of other numbers would move its content by whole points).
std::string FineNumber(double V) {
  char Buf[64];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, 12);
  // to_chars writes no terminator, so the string is cut at R.ptr. Zeros go before the point: 1.5
  // ends as "1.5", while 2 passes through "2." and ends as "2".
  std::string S(Buf, R.ptr);
  while (S.size() > 1 && S.back() == '0') S.pop_back();
  if (S.back() == '.') S.pop_back();
  return S;
}

// The date of the information dictionary: "D:" + local time + the zone.
std::string MakeCreationTime() {
  std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  char Buf[32];
  std::strftime(Buf, sizeof Buf, "D:%Y%m%d%H%M%S", &Local);
  long Offset = Local.tm_gmtoff / 60;  // minutes east of UTC
  char Zone[48];
  // The sign is printed apart and the parts are taken from the absolute value, so minutes never
  // carry a second minus: -210 minutes gives "-03'30'".
  std::snprintf(Zone, sizeof Zone, "%c%02ld'%02ld'", Offset < 0 ? '-' : '+', std::labs(Offset) / 60,
                std::labs(Offset) % 60);
  return std::string(Buf) + Zone;
}

}  // namespace

// Viewer preferences.

std::string TkvViewerPreferences::GetViewerPreferences() const {
  // Both tables, like NF below, are indexed by the enum's value, so their order must follow the
  // enum's, and a new value needs an entry here.
  static const char* Modes[] = {"/UseNone", "/UseOutlines", "/UseThumbs", "/FullScreen"};
  static const char* Layouts[] = {"/SinglePage", "/OneColumn", "/TwoColumnLeft", "/TwoColumnRight"};
  std::string S = std::string("/PageMode") + Modes[PageMode] + "/PageLayout" + Layouts[PageLayout] +
                  "/ViewerPreferences <<";
  // Preferences that are off are left out, since a reader takes these keys as false when they are
  // absent.
  if (CenterWindow) S += "/CenterWindow true";
  if (FitWindow) S += "/FitWindow true";
  if (HideWindowUI) S += "/HideWindowUI true";
  if (HideMenuBar) S += "/HideMenubar true";
  if (HideToolBar) S += "/HideToolbar true";
  // The key says what the reader shows on leaving full screen, so it is written for that mode
  // alone.
  if (PageMode == pmFullScreen) {
    static const char* NF[] = {"/UseNone", "/UseOutlines", "/UseThumbs"};
    S += std::string("/NonFullScreenPageMode") + NF[NonFullScreenPageMode];
  }
  return S + " >>";
}

std::string TkvViewerPreferences::GetTransitionEffectAndDuration() const {
  // Each entry continues the "/S" written before it and brings along the extra keys its style
  // needs, such as /Dm for the direction of a split or /Di for an angle. The index is the enum's
  // value.
  static const char* Effects[] = {"/R",
                                  "/Split/Dm/H/M/I",
                                  "/Split/Dm/H/M/O",
                                  "/Split/Dm/V/M/I",
                                  "/Split/Dm/V/M/O",
                                  "/Blinds/Dm/H",
                                  "/Blinds/Dm/V",
                                  "/Box/M/I",
                                  "/Box/M/O",
                                  "/Wipe/Di 0",
                                  "/Wipe/Di 90",
                                  "/Wipe/Di 180",
                                  "/Wipe/Di 270",
                                  "/Dissolve",
                                  "/Glitter/Di 0",
                                  "/Glitter/Di 270",
                                  "/Glitter/Di 315"};
  // One duration serves twice: /Dur is how long the page stays up in a presentation, /D how long
  // the transition itself takes.
  std::string D = std::to_string(PresentationMode.Duration);
  return "/Dur " + D + "/Trans <</Type/Trans/D " + D + "/S" +
         Effects[PresentationMode.TransitionEffect] + " >>";
}

// Construction and output.

TkvCustomPDFEngine::TkvCustomPDFEngine() {
  FCapabilities = PDFCapabilities;
  FFileExtension = "pdf";
}

TkvCustomPDFEngine::~TkvCustomPDFEngine() = default;

namespace {
std::function<int(TkvCustomPDFEngine&)>& DefaultSetupDialog() {
  // A local static is built on first use, so a dialog may be registered even from the
  // initialisation of another global. It is one setting for the whole process, not for one engine.
  static std::function<int(TkvCustomPDFEngine&)> Dialog;
  return Dialog;
}
}  // namespace

void TkvCustomPDFEngine::SetDefaultSetupDialog(std::function<int(TkvCustomPDFEngine&)> Dialog) {
  DefaultSetupDialog() = std::move(Dialog);
}

int TkvCustomPDFEngine::ShowDefaultSetupDialog() {
  const auto& Dialog = DefaultSetupDialog();
  // With no dialog registered the answer is mrOk, so an export goes on with its current settings.
  return Dialog ? Dialog(*this) : mrOk;
}

void TkvCustomPDFEngine::BeginDoc() {
  TkvCustomDocumentEngine::BeginDoc();
  // With this option the list is emptied at the end of EndDocumentOutput instead, so files
  // attached before BeginDoc stay in the document.
  if (WriterOptions.AttachmentsRenewedAtEndDoc) return;
  FAttachDocumemetFileList.clear();
  FAttachFiles = false;
}

namespace {
// One row of the cross-reference table: the offset (or the next free number) in ten digits,
// the generation in five, and the kind; wider numbers take the digits they need.
void AppendXRefRow(std::string& X, int64_t Value, int32_t Generation, char Kind) {
  // The fixed row below has room for ten and five digits and no sign; anything else goes through
  // snprintf and may make a longer row.
  if (Value < 0 || Value > 9999999999LL || Generation < 0 || Generation > 99999) {
    char Row[64];
    std::snprintf(Row, sizeof Row, "%.10lld %.5d %c\r\n", static_cast<long long>(Value),
                  Generation, Kind);
    X += Row;
    return;
  }
  // The row is exactly 20 bytes with its line end, as the format demands, because readers find a
  // row by multiplying its number by 20.
  char Row[20] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', ' ',
                  '0', '0', '0', '0', '0', ' ', Kind, '\r', '\n'};
  // Digits are filled in from the right over the zeros already there: 1234 sets positions 9 down
  // to 6 and gives "0000001234". A value of 0 leaves the row as it is.
  for (int P = 9; Value > 0; --P, Value /= 10) Row[P] = char('0' + Value % 10);
  for (int P = 15; Generation > 0; --P, Generation /= 10) Row[P] = char('0' + Generation % 10);
  X.append(Row, sizeof Row);
}

// What Write gathers before it hands the bytes to the output stream.
constexpr size_t OutputChunk = 256 * 1024;
// The largest page content kept to be compared with the next page's.
constexpr size_t LastPageKept = 64 * 1024;
}  // namespace

void TkvCustomPDFEngine::Write(const uint8_t* Data, size_t Size) {
  if (Size == 0) return;
  // The pending bytes go out first in either case, so a large piece cannot overtake them. With 200
  // KB pending, a piece of 100 KB flushes the 200 and then waits in the buffer itself.
  if (FOutputPending.size() + Size > OutputChunk) {
    FlushOutput();
    // A large piece (a picture, a long content stream) goes straight to the stream.
    if (Size >= OutputChunk) {
      FOutputStream->WriteBuffer(Data, static_cast<int64_t>(Size));
      FWritten += static_cast<int64_t>(Size);
      return;
    }
  }
  if (FOutputPending.capacity() < OutputChunk) FOutputPending.reserve(OutputChunk);
  FOutputPending.append(reinterpret_cast<const char*>(Data), Size);
  // Counts bytes accepted, not bytes flushed, so FWritten is the file offset of the next byte
  // whatever the buffer holds. Object offsets depend on this.
  FWritten += static_cast<int64_t>(Size);
}

void TkvCustomPDFEngine::FlushOutput() {
  if (FOutputPending.empty()) return;
  // Emptied first: a stream that fails keeps failing, and the bytes are not written twice.
  std::string Pending;
  Pending.swap(FOutputPending);
  FOutputStream->WriteBuffer(Pending.data(), static_cast<int64_t>(Pending.size()));
  // clear keeps the allocation, and swapping it back saves a new one for the next chunk. If
  // WriteBuffer throws, this is not reached and FOutputPending stays empty.
  Pending.clear();
  FOutputPending.swap(Pending);
}

void TkvCustomPDFEngine::Write(const std::string& Bytes) {
  Write(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

void TkvCustomPDFEngine::WriteObject(const std::string& Text, int32_t Number, bool Close) {
  // A line break in the text marks it as dictionary entries, which get their brackets here; a bare
  // number or array goes out as it stands. Callers therefore end entries with "\r\n", and a
  // dictionary text without one would lose its brackets.
  std::string Body = Text.find("\r\n") != std::string::npos ? "<<\r\n" + Text + ">>" : Text;
  // The strings of every object but the encryption dictionary are encrypted with the
  // object's key.
  if (FPDFEncrypt && Number != FEncryptionObjNo)
    Body = EncryptStringsOfObject(
        Body, [&](const std::string& B) { return FPDFEncrypt->EncryptBuffer(B, Number, 0); });
  if (Number >= static_cast<int32_t>(FXRefTable.size())) FXRefTable.resize(Number + 1, -1);
  // The offset must be taken before Write advances FWritten, and it points at the object's header.
  // With Close false the object stays open, and the caller adds the stream and "endobj".
  FXRefTable[Number] = FWritten;
  Write(ObjHeader(Number) + "\r\n" + Body + "\r\n" + (Close ? "endobj\r\n" : ""));
}

int TkvCustomPDFEngine::CompressionLevel() const {
  // Levels other than the two named give the same -1 as the option being off. EndPageOutput
  // compares this result with FLastPageLevel, whose starting value of -100 is never answered here.
  if (!WriterOptions.HonourCompression) return -1;
  switch (Compression.Level) {
    case clFastest:
      return 0;
    case clNormal:
      return 1;
    default:
      return -1;
  }
}

std::string TkvCustomPDFEngine::Deflate(const std::string& Data) const {
  return DeflateData(Data, CompressionLevel());
}

// A stream object with its length in an object of its own written right after it.
void TkvCustomPDFEngine::WriteStreamObject(const std::string& Dictionary, const std::string& Data,
                                           int32_t Number, bool Compress) {
  // The number is reserved first because the dictionary refers to the length before that object
  // exists.
  int32_t LengthNo = NewObjNo();
  Compress = Compress && CompressStreams();
  // Compression comes before encryption: a reader decrypts a stream first and then applies its
  // filter, and encrypted bytes would hardly shrink.
  std::string Packed = EncryptObjectStream(Compress ? Deflate(Data) : Data, Number);
  WriteObject(
      Dictionary + "/Length " + ObjRef(LengthNo) + (Compress ? "/Filter/FlateDecode" : "") + "\r\n",
      Number, false);
  Write("stream\r\n");
  Write(Packed);
  Write("\r\nendstream\r\nendobj\r\n");
  // The length is that of the bytes as written, after packing and encryption; the line break
  // before "endstream" is not counted.
  WriteObject(std::to_string(Packed.size()), LengthNo, true);
}

std::string TkvCustomPDFEngine::EncodeTextString(const std::u16string& Text) const {
  // FEFF is the byte order mark that tells a reader the string is UTF-16, high byte first. The
  // result is hex digits without brackets, so callers put it between < and >.
  return "FEFF" + WideToHexText(Text);
}

std::string TkvCustomPDFEngine::EncryptObjectStream(const std::string& Data, int32_t ObjNo) {
  // The object number goes into the encryption, so the result belongs in object ObjNo only and
  // cannot be reused under another number.
  return FPDFEncrypt ? FPDFEncrypt->EncryptBuffer(Data, ObjNo, 0) : Data;
}

std::string TkvCustomPDFEngine::EncryptObjectString(const std::string& Bytes, int32_t ObjNo) {
  return FPDFEncrypt ? FPDFEncrypt->EncryptBuffer(Bytes, ObjNo, 0) : Bytes;
}

void TkvCustomPDFEngine::WriteEncryptionDictionary() {
  if (!FPDFEncrypt) return;
  // Set before WriteObject is called, since WriteObject compares against it to leave this
  // dictionary's strings plain. The trailer reads the same field for /Encrypt.
  FEncryptionObjNo = NewObjNo();
  WriteObject(FPDFEncrypt->EncryptionDictionary(), FEncryptionObjNo, true);
}

double TkvCustomPDFEngine::PageHeightPt(int32_t PageNo) const {
  if (PageNo < 1 || PageNo > static_cast<int32_t>(FPageList.size())) return 0;
  return FPageList[PageNo - 1].Height;
}

double TkvCustomPDFEngine::PageUnit(int32_t PageNo) const {
  // A page number outside the list gives 1, so callers can divide by the result without a check.
  if (PageNo < 1 || PageNo > static_cast<int32_t>(FPageList.size())) return 1;
  return FPageList[PageNo - 1].Unit;
}

int32_t TkvCustomPDFEngine::PageObjRef(int32_t PageNo) {
  if (PageNo < 1) return 0;
  // A page already begun has its number in FPageList. For a later page one is reserved here, and
  // BeginPageOutput takes it up, so links may point forward. If that page never comes, the number
  // ends as a free row of the cross-reference table.
  if (const int32_t No = PageObjNo(PageNo)) return No;
  auto It = FReservedPageObjs.find(PageNo);
  if (It == FReservedPageObjs.end()) It = FReservedPageObjs.emplace(PageNo, NewObjNo()).first;
  return It->second;
}

int32_t TkvCustomPDFEngine::PageObjNo(int32_t PageNo) const {
  // 0 means that the page has no object: it lies outside the list or was skipped, leaving an empty
  // entry.
  if (PageNo < 1 || PageNo > static_cast<int32_t>(FPageList.size())) return 0;
  return FPageList[PageNo - 1].ObjNo;
}

void TkvCustomPDFEngine::BeginDocumentOutput() {
  // A user's stream is only borrowed. A file made here is owned through FOwnedOutput, and its name
  // is noted in FEngineFileNames.
  if (Preferences.OutputToUserStream && UserStream) {
    FOutputStream = UserStream;
  } else {
    std::string Name = FileName + "." + FFileExtension;
    FOwnedOutput = CreateOutputFile(Name);
    FOutputStream = FOwnedOutput.get();
    FEngineFileNames.push_back(Name);
  }
  FWritten = 0;
  FOutputPending.clear();
  FLastPageContent.clear();
  FLastPagePacked.clear();
  FLastPageLevel = -100;
  // Six slots, for row 0 and the fixed objects 1 to 5. It goes with FLastObjNo = 5 below, which
  // makes 6 the first number handed out.
  FXRefTable.assign(6, -1);
  FImageXRefList.clear();
  FPageList.clear();
  FOversizedPages = 0;
  FPDGStateList.clear();
  FGStateCounter = 0;
  FFontTable.clear();
  if (FShapedLines) FShapedLines->Clear();
  FPattern.clear();
  FImageSettings.clear();
  FWrittenForms.clear();
  FStoredImages.clear();
  FStoredImageBytes = 0;
  FReleaseAtPageEnd.clear();
  FReservedPageObjs.clear();
  FImageNameCounter = 0;
  FImageStream.clear();
  FContentStream.clear();
  FLastObjNo = 5;
  // -1 says that the background picture has not been written; WritePageBackground, WritePatterns
  // and the resource dictionary test for it.
  FBGImageObj = -1;
  FOutlines = 0;
  FEncryptionObjNo = 0;
  FColourSpaceObject = FmetadataObject = FProfileObject = FDetinatonPosition = 0;
  FCreationTime = CreationTime.empty() ? MakeCreationTime() : CreationTime;
  FPDFEncrypt.reset();
  FSignDoc = false;
  FSigObjNumber = FSigPageObjNumber = FSigPageNumber = 0;
  // PDF/A forbids encryption: such a document is written without it, and the caller told.
  if (Encryption.Enabled && IsPDFA(PDFVersion)) {
    if (OnErrorMessage)
      OnErrorMessage("PDF/A documents cannot be encrypted; written without encryption");
  } else if (Encryption.Enabled) {
    FPDFEncrypt =
        std::make_unique<TkvPDFEncryption>(FileName + FFileExtension, FCreationTime, Encryption);
  }
  // Indexed by PDFVersion, so the order must match the enum. The comment line after the version is
  // part of the file and counts towards the offsets.
  static const char* Versions[] = {"1.4", "1.5", "1.6", "1.7", "1.7", "1.7", "1.7"};
  Write(std::string("%PDF-") + Versions[PDFVersion] + "\r\n%" + WriterOptions.HeaderComment +
        "\r\n");
}

void TkvCustomPDFEngine::AddThumbnailImage(const TkvGraphicPtr& Graphic, int32_t PageNo) {
  if (!FIsDocumentStarted) return;
  int32_t Index = AddImage(Graphic, Preferences.UseImagesAsResources);
  if (Index >= 0) AddThumbnailImage(Index, PageNo);
}

void TkvCustomPDFEngine::AddThumbnailImage(int32_t Index, int32_t PageNo) {
  if (!FIsDocumentStarted || !GetImageResource(Index)) return;
  // When pages go out one by one, the first thumbnail given for a page stays; otherwise a later
  // one replaces it.
  if (Preferences.ProcessAfterEachPage && FThumbnailList.count(PageNo)) return;
  // The object number stays 0 until EndPageOutput assigns it, which is how WriteThumbnails knows a
  // page that was never written.
  FThumbnailList[PageNo] = TThumbnail{Index, 0};
}

// Pages.

double TkvCustomPDFEngine::XToPoints(double X) const {
  // The first factor turns screen dots into points, the second allows for the input resolution.
  // With InputXRes equal to EngineScreenDPI the second is 1, and an X of EngineScreenDPI gives 72
  // points.
  return X * (72.0 / EngineScreenDPI) * InputXRes / EngineScreenDPI;
}

double TkvCustomPDFEngine::YToPoints(int32_t PageNo, double Y) const {
  double V = Y * (72.0 / EngineScreenDPI) * InputYRes / EngineScreenDPI;
  // PDF measures upwards from the bottom edge, so Y is taken from the page height. Without a known
  // height the value is only scaled, not turned over. The result is in points; on an oversized
  // page the caller still divides by PageUnit.
  if (PageNo >= 1 && PageNo <= static_cast<int32_t>(FPageList.size()) &&
      FPageList[PageNo - 1].Height != 0)
    V = FPageList[PageNo - 1].Height * InputYRes / EngineScreenDPI - V;
  return V;
}

void TkvCustomPDFEngine::BeginPageOutput() {
  FClipDepth = FInsertClipDepth = FOwnClipDepth = 0;
  FPathStatus = psNoPath;
  FIsPathClosed = false;
  FFirstPoint = true;
  FPath.clear();
  FImageXRefList.clear();
  FImageStream.clear();
  FContentStream.clear();
  const TkvPageSettings& S = PageItem(FCurrentPage)->Settings;
  TPageInfo Info;
  // A number reserved for the page by an earlier reference to it, else a new one.
  auto Reserved = FReservedPageObjs.find(FCurrentPage);
  Info.ObjNo = Reserved != FReservedPageObjs.end() ? Reserved->second : NewObjNo();
  Info.Width = S.Width * 72.0 / EngineScreenDPI;
  Info.Height = S.Height * 72.0 / EngineScreenDPI;
  // A page side may be at most 14,400 units: a larger page is written at its size over
  // Unit, its content scaled by the same, and says how large its unit is (/UserUnit).
  const double Longer = std::max(Info.Width, Info.Height);
  if (Longer > kMaxPageUnits) {
    // A page of 28800 by 14400 points gets a unit of 2 and is written as 14400 by 7200. Both sides
    // are divided by the same unit, so the proportions hold.
    Info.Unit = Longer / kMaxPageUnits;
    ++FOversizedPages;
  }
  if (Info.Unit == 1) {
    // This "q" stays open for the whole page, so that the scale applies to all its content; the
    // last "Q" in EndPageOutput closes it.
    Append("q " + Fmt(double(EngineScreenDPI) / InputXRes) + " 0 0 " +
           Fmt(double(EngineScreenDPI) / InputYRes) + " 0 0 cm\r\n");
  } else {
    Append("q " + FineNumber(double(EngineScreenDPI) / InputXRes / Info.Unit) + " 0 0 " +
           FineNumber(double(EngineScreenDPI) / InputYRes / Info.Unit) + " 0 0 cm\r\n");
  }
  // Pages may be rendered with gaps or out of order. Skipped ones keep an entry without an object
  // number, which EndDocumentOutput leaves out of the page tree.
  if (static_cast<int32_t>(FPageList.size()) < FCurrentPage) FPageList.resize(FCurrentPage);
  FPageList[FCurrentPage - 1] = Info;
  // Reserved now because EndPageOutput writes the page dictionary, which refers to the contents,
  // before the contents themselves.
  FContentsObjNo = NewObjNo();
  FAnnots.clear();
  FLengthObjNo = NewObjNo();
  if (FSignDoc && !FSigObjNumber && FCurrentPage == FSigPageNumber) WriteSignatureWidget();
  // Later marks cover earlier ones in PDF, so the background has to come before any other content
  // of the page.
  WritePageBackground();
}

void TkvCustomPDFEngine::WritePageBackground() {
  const TPageInfo& P = FPageList[FCurrentPage - 1];
  double W = P.Width, H = P.Height;
  std::string Colour, Image;
  if (BackgroundColor != clNone)
    Colour = GetCSForFill(ColorToPDFRGBText(BackgroundColor)) + " n 0.0000 0.0000 " + Fmt(W) + " " +
             Fmt(H) + " re f \r\n";
  if (BackgroundImage && !BackgroundImage->Empty()) {
    // One pixel of the picture counts as one point. T is the distance from the bottom edge: on a
    // page 800 high, a picture 200 high gets 600 at the top, 300 in the middle and 0 at the
    // bottom.
    double IW = BackgroundImage->Width(), IH = BackgroundImage->Height();
    TkvBackgroundDisplayType D = BackgroundImageDisplayType;
    double T = (D == dtCenterLeft || D == dtCenter || D == dtCenterRight) ? H / 2 - IH / 2
               : (D == dtTopLeft || D == dtTopCenter || D == dtTopRight)  ? H - IH
                                                                          : 0;
    double L = (D == dtTopCenter || D == dtCenter || D == dtBottomCenter)      ? W / 2 - IW / 2
               : (D == dtTopRight || D == dtCenterRight || D == dtBottomRight) ? W - IW
                                                                               : 0;
    // The picture is written once, on the first page rendered, whichever that is.
    if (FBGImageObj < 0) {
      std::string Filter;
      std::string Data = PictureStreamData(BackgroundImage->Bitmap(), Filter);
      FBGImageObj = NewObjNo();
      // The object is collected in FImageStream, not written at once, so its offset here is
      // relative to that buffer; EndPageOutput turns it into a file offset.
      FImageXRefList.emplace_back(static_cast<int64_t>(FImageStream.size()), FBGImageObj);
      Data = EncryptObjectStream(Data, FBGImageObj);
      FImageStream +=
          ObjHeader(FBGImageObj) + "\r\n<<\r\n/Type/XObject/Subtype/Image/Name/Img0/Width " +
          std::to_string(BackgroundImage->Width()) + "/Height " +
          std::to_string(BackgroundImage->Height()) + "/BitsPerComponent 8/ColorSpace/DeviceRGB" +
          Filter + "/Length " + std::to_string(Data.size()) + "\r\n>>\r\nstream\r\n" + Data +
          "\r\nendstream\r\nendobj\r\n";
    }
    FBackgroundImageLeft = std::max(0.0, L);
    FBackgroundImageTop = std::max(0.0, T);
    double PW = IW, PH = IH;
    // With L and T 0, a picture of 800 by 400 on a page 600 wide and 800 high becomes 600 by 300,
    // keeping its proportions. If both sides are too long it takes the size of the page, and the
    // proportions may change.
    if (W < IW + L && H < IH + T) {
      PW = W;
      PH = H;
    } else if (W < IW + L) {
      PW = W - L;
      PH = IH * PW / IW;
    } else if (H < IH + T) {
      PH = H - T;
      PW = IW * PH / IH;
    }
    // These fields outlive the page: WritePatterns builds the cell of pattern PI from them at the
    // end of the document.
    FBackgroundImageWidth = PW;
    FBackgroundImageHeight = PH;
    if (std::none_of(FPattern.begin(), FPattern.end(), [](auto& E) { return E.first == "PI"; }))
      FPattern.emplace_back("PI", NewObjNo());
    // Tiling fills the whole page with the pattern, whose cells start at the lower left
    // corner; every other placement paints the picture once.
    if (D == dtTile)
      Image = "/CSP cs /PI scn n 0.0000 0.0000 " + Fmt(W) + " " + Fmt(H) + " re f";
    else
      Image = "/CSP cs /PI scn n " + Fmt(FBackgroundImageLeft) + " " + Fmt(FBackgroundImageTop) +
              " " + Fmt(PW) + " " + Fmt(PH) + " re f";
  }
  // The surrounding q and Q keep the fill colour and colour space of the background from reaching
  // the page's own content.
  Append("\r\nq\r\n" + Colour + Image + "\r\nQ ");
}

void TkvCustomPDFEngine::EndPageOutput() {
  TPageInfo& P = FPageList[FCurrentPage - 1];
  auto Thumb = FThumbnailList.find(FCurrentPage);
  if (Thumb != FThumbnailList.end()) {
    // Pages with the same thumbnail picture share its object.
    auto It = FThumbnailObjects.find(Thumb->second.IndexNo);
    if (It == FThumbnailObjects.end())
      It = FThumbnailObjects.emplace(Thumb->second.IndexNo, NewObjNo()).first;
    // The picture itself is written by WriteThumbnails at the end; here the page only receives the
    // number to refer to.
    Thumb->second.ObjNo = It->second;
    P.ThumbObjNo = It->second;
  }
  WriteObject(GetPageDictionary() + "\r\n", P.ObjNo, true);
  if (FClipDepth + FInsertClipDepth + FOwnClipDepth == 0) Append("\r\n\r\n");
  // Each clip still open has an unmatched "q" in the content. Closing them must come before the
  // final "Q", which belongs to the page's scale.
  for (; FOwnClipDepth > 0; --FOwnClipDepth) Append("\r\nQ\r\n");
  for (; FClipDepth > 0; --FClipDepth) Append("\r\nQ\r\n");
  for (; FInsertClipDepth > 0; --FInsertClipDepth) Append("\r\nQ\r\n");
  // Every "q" of the page content is closed before the page ends.
  Append("Q\r\n");
  const bool Packing = CompressStreams();
  std::string Packed;
  if (Packing && FContentStream.size() > LastPageKept) {
    // Large content: deflating it costs far more than setting the compressor up.
    FLastPageContent.clear();
    // The emptied copy matches no later page, whose content holds at least the closing "Q", so the
    // next small page is deflated anew.
    FLastPagePacked.clear();
    Packed = EncryptObjectStream(Deflate(FContentStream), FContentsObjNo);
  } else if (Packing) {
    const int Level = CompressionLevel();
    // A page whose content equals that of the last small page, at the same level, reuses the
    // packed bytes. What is kept is not encrypted, because encryption depends on the contents'
    // object number, which differs from page to page.
    if (Level != FLastPageLevel || FContentStream != FLastPageContent) {
      FLastPagePacked = Deflate(FContentStream);
      FLastPageLevel = Level;
      FLastPageContent.swap(FContentStream);  // FContentStream is emptied below
    }
    Packed = EncryptObjectStream(FLastPagePacked, FContentsObjNo);
  } else {
    Packed = EncryptObjectStream(FContentStream, FContentsObjNo);
  }
  WriteObject("/Length " + ObjRef(FLengthObjNo) + (Packing ? "/Filter /FlateDecode" : "") + "\r\n",
              FContentsObjNo, false);
  Write("stream\r\n");
  Write(Packed);
  Write("\r\nendstream\r\nendobj\r\n");
  WriteObject(std::to_string(Packed.size()), FLengthObjNo, true);
  // Must run before FImageStream is written, while FWritten is still the offset where it will
  // start: at 5000, a picture 300 bytes into the buffer is recorded at 5300.
  for (auto& [Offset, No] : FImageXRefList) {
    if (No >= static_cast<int32_t>(FXRefTable.size())) FXRefTable.resize(No + 1, -1);
    FXRefTable[No] = FWritten + Offset;
  }
  Write(FImageStream);
  FImageStream.clear();
  FImageXRefList.clear();
  FContentStream.clear();
  ReleasePicturesOfPage();
}

std::string TkvCustomPDFEngine::GetPageDictionary() {
  const TPageInfo& P = FPageList[FCurrentPage - 1];
  // The box is in units of the page, so the sides in points are divided by Unit; /UserUnit tells
  // the reader to multiply them back.
  std::string Dict = "/Type/Page/Parent " + ObjRef(2) + "/MediaBox [0 0 " + Fmt(P.Width / P.Unit) +
                     " " + Fmt(P.Height / P.Unit) + "]";
  if (P.Unit != 1) Dict += "/UserUnit " + FineNumber(P.Unit);
  // Pages share the resource dictionary, object 5. It is written only at the end, when the fonts,
  // pictures and patterns in use are known.
  Dict += "/Resources " + ObjRef(5) + "/Contents " + ObjRef(FContentsObjNo);
  std::string Annots = FAnnots;
  while (!Annots.empty() && Annots.front() == ' ') Annots.erase(Annots.begin());
  if (!Annots.empty()) Dict += "/Annots [" + Annots + "]";
  Dict += ViewerPreferences.GetTransitionEffectAndDuration();
  if (P.ThumbObjNo) Dict += "/Thumb " + ObjRef(P.ThumbObjNo);
  return Dict;
}

// Document finish.

std::string TkvCustomPDFEngine::GetCatalogEntries() {
  std::string Catalog = "/Type/Catalog/Pages " + ObjRef(2);
  FAttachedSpecs.clear();
  // This has to run before the /AF entry below, which lists what FAttachedSpecs holds by then.
  // Objects written along the way come out whole before the catalog, since WriteObject is called
  // only with the finished text.
  if (FAttachFiles) Catalog += WriteEmbeddedFilesDictionary();
  if (IsPDFA(PDFVersion)) {
    Catalog +=
        "/Metadata " + GetMatafileDictionaryObjStr() +
        " 0 R/OutputIntents[<</OutputCondition()/DestOutputProfile " +
        ObjRef(GetDestinationProfileObjStr()) +
        "/Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(Custom)/Info(sRGB IEC61966-2.1)/"
        "RegistryName(http://www.color.org)>>]";
    // PDF/A-3 names the embedded files associated with the document.
    if (PDFVersion == PDFA_VER3B && !FAttachedSpecs.empty()) {
      Catalog += "/AF [";
      for (int32_t N : FAttachedSpecs) Catalog += ObjRef(N) + " ";
      Catalog += "]";
    }
  }
  if (!FTOCItemList.empty()) {
    // Only the number is set here; WriteOutlines writes the object under it and so must run after
    // this method.
    FOutlines = NewObjNo();
    Catalog += "/Outlines " + ObjRef(FOutlines);
  }
  return Catalog + ViewerPreferences.GetViewerPreferences();
}

std::string TkvCustomPDFEngine::GetTrailerEntries() {
  std::string Id;
  if (FPDFEncrypt) {
    // The trailer has to name the same file ID that the encryption object works with.
    Id = BytesToHexText(FPDFEncrypt->FileID());
  } else {
    std::string Seed = FileName + "|" + FCreationTime + "|" + std::to_string(FWritten);
    // Without encryption the ID is a digest of name, time and size so far. Both halves of /ID are
    // equal, as is usual for a file that has not been updated since it was created.
    Id = BytesToHexText(MD5Digest(Seed));
  }
  // /Size is one more than the highest number, because row 0 counts as well.
  std::string S = "/Root " + ObjRef(1) + "/Info " + ObjRef(3) + "/Size " +
                  std::to_string(FLastObjNo + 1) + "/ID [<" + Id + "><" + Id + ">]";
  if (FEncryptionObjNo) S += "/Encrypt " + ObjRef(FEncryptionObjNo);
  return S;
}

void TkvCustomPDFEngine::EndDocumentOutput() {
  // Tested before the closing objects are written: the widget is made when its page begins, so a
  // page that was never rendered leaves the number at 0.
  if (FSignDoc && !FSigObjNumber)
    throw Exception("The signature field's page " + std::to_string(FSigPageNumber) +
                    " is not in the document");
  WriteObject(GetCatalogEntries() + "\r\n", 1, true);
  if (!FThumbnailList.empty()) WriteThumbnails();
  if (!FTOCItemList.empty()) WriteOutlines();
  std::string Kids;
  int32_t N = 0;
  // The order of the kids is that of the page numbers, even if pages were rendered in another
  // order. The count covers only pages that have an object.
  for (const TPageInfo& P : FPageList)
    if (P.ObjNo) {
      Kids += (N ? " " : "") + ObjRef(P.ObjNo);
      ++N;
    }
  WriteObject("/Type/Pages/Count " + std::to_string(N) + "/Kids [" + Kids + "]\r\n", 2, true);
  std::string Res, Spaces;
  if (IsPDFA(PDFVersion)) {
    FColourSpaceObject = NewObjNo();
    WriteObject("[/ICCBased " + ObjRef(GetDestinationProfileObjStr()) + "]", FColourSpaceObject,
                true);
    Spaces += "/CS0 " + ObjRef(FColourSpaceObject);
  }
  // The RGB space beneath /Pattern lets an uncoloured hatch take its colour from the operands
  // given where it is painted.
  if (!FPattern.empty()) Spaces += "/CSP [/Pattern /DeviceRGB]";
  if (!Spaces.empty()) Res += "/ColorSpace <<" + Spaces + ">>\r\n";
  if (!FPattern.empty()) {
    Res += "/Pattern <<";
    for (auto& [Name, No] : FPattern) Res += "/" + Name + " " + ObjRef(No);
    Res += ">>\r\n";
  }
  if (!FFontTable.empty()) {
    Res += "/Font <<";
    for (size_t I = 0; I < FFontTable.size(); ++I)
      Res += "/F" + std::to_string(I) + " " + ObjRef(FFontTable[I]->FontInfo().FfiFontObjRef) + " ";
    Res += ">>\r\n";
  }
  Res += "/ProcSet " + ObjRef(4);
  bool AnyImage = FBGImageObj >= 0;
  for (auto& L : FImageSettings) AnyImage = AnyImage || !L.empty();
  for (auto& F : FWrittenForms) AnyImage = AnyImage || F.ObjNo;
  if (AnyImage) {
    Res += "/XObject <<";
    for (auto& L : FImageSettings)
      for (auto& V : L) Res += "/" + V.Name + " " + ObjRef(V.ObjNo);
    for (auto& F : FWrittenForms)
      if (F.ObjNo) Res += "/" + F.Name + " " + ObjRef(F.ObjNo);
    if (FBGImageObj >= 0) Res += " /Img0 " + ObjRef(FBGImageObj);
    Res += " >>";
  }
  if (!FPDGStateList.empty()) {
    Res += "/ExtGState <<";
    // The tags carry their own slash, unlike the names of patterns, pictures and forms, which get
    // it here.
    for (auto& [Tag, No] : FPDGStateList) Res += Tag + " " + ObjRef(No);
    Res += ">>";
  }
  WriteObject(Res + "\r\n", 5, true);
  std::string ProcSet = "[/PDF";
  if (ItemsToRender & irText) ProcSet += " /Text";
  if (ItemsToRender & irImage) ProcSet += " /ImageC";
  WriteObject(ProcSet + "]", 4, true);
  // Patterns and fonts come after the resources that name them, which works because their numbers
  // were reserved earlier.
  WritePatterns();
  WriteFonts();
  WriteEncryptionDictionary();
  std::string Date = BytesToHexText(FCreationTime);
  // PDF/A documents carry the dates and the producer in their metadata stream only.
  std::string Info = IsPDFA(PDFVersion)
                         ? std::string()
                         : "/CreationDate <" + Date + ">/ModDate <" + Date + ">/Producer <" +
                               EncodeTextString(WriterOptions.Producer) + ">";
  auto AddInfo = [&](const char* Key, const std::u16string& V) {
    // A value that is empty or only spaces leaves its key out.
    if (V.find_first_not_of(u' ') != std::u16string::npos)
      Info += std::string("/") + Key + " <" + EncodeTextString(V) + ">";
  };
  AddInfo("Author", DocInfo.Author);
  AddInfo("Keywords", DocInfo.Keywords);
  AddInfo("Creator", DocInfo.Creator);
  AddInfo("Title", DocInfo.Title);
  AddInfo("Subject", DocInfo.Subject);
  // The line break makes WriteObject add the dictionary brackets even when there is no entry at
  // all.
  WriteObject(Info + "\r\n", 3, true);
  // Cross-reference table: a row for every number reserved; numbers never written are
  // free rows chained from row 0.
  int64_t XRefAt = FWritten;
  // Fills up to the last number handed out, so numbers reserved after the last written object get
  // a row too.
  FXRefTable.resize(FLastObjNo + 1, -1);
  std::vector<int32_t> Free;
  for (int32_t I = 1; I <= FLastObjNo; ++I)
    if (FXRefTable[I] < 0) Free.push_back(I);
  std::string X = "xref\r\n0 " + std::to_string(FLastObjNo + 1) + "\r\n";
  X.reserve(X.size() + (size_t(FLastObjNo) + 1) * 20);
  AppendXRefRow(X, Free.empty() ? 0 : Free[0], 65535, 'f');
  // Row 0 already names the first free number, so the walk starts at the second. With 7 and 12
  // free, row 0 holds 7, row 7 holds 12, and row 12 holds 0, which ends the chain.
  size_t NextFree = 1;
  for (int32_t I = 1; I <= FLastObjNo; ++I) {
    if (FXRefTable[I] >= 0) {
      AppendXRefRow(X, FXRefTable[I], 0, 'n');
    } else {
      AppendXRefRow(X, NextFree < Free.size() ? Free[NextFree] : 0, 1, 'f');
      ++NextFree;
    }
  }
  Write(X);
  Write("trailer\r\n<<\r\n" + GetTrailerEntries() + "\r\n>>\r\nstartxref\r\n" +
        std::to_string(XRefAt) + "\r\n%%EOF");
  FlushOutput();
  // The buffers of one document are not kept by an engine that may write no other.
  FOutputPending = std::string();
  FLastPageContent = std::string();
  FLastPagePacked = std::string();
  // Runs after the flush, when the bytes have left the buffer, and before the stream and
  // FSigIdentity are released below.
  if (FSignDoc) CompleteSignature();
  FFontTable.clear();
  FShapedLines.reset();
  FImageSettings.clear();
  FWrittenForms.clear();
  FStoredImages.clear();
  FStoredImageBytes = 0;
  FReleaseAtPageEnd.clear();
  FThumbnailList.clear();
  FThumbnailObjects.clear();
  if (WriterOptions.AttachmentsRenewedAtEndDoc) {
    FAttachDocumemetFileList.clear();
    FAttachFiles = false;
  }
  // Cleared before the owned file is destroyed, so the pointer never refers to a stream that is
  // gone. A user's stream is merely let go.
  FOutputStream = nullptr;
  FOwnedOutput.reset();
  FPDFEncrypt.reset();
  FSigIdentity.reset();
}

// Patterns: hatches (uncoloured tilings in the brush colour) and the background picture.
std::string TkvCustomPDFEngine::GetHatchPatternName(TBrushStyle Style) {
  static const char* Names[] = {"", "", "PH", "PV", "PFD", "PBD", "PC", "PDC"};
  // Styles without a hatch get an empty name. The two blank entries keep the table in step with
  // the enum's values before the first hatch.
  if (Style < bsHorizontal || Style > bsDiagCross) return "";
  std::string Name = Names[Style];
  // A hatch is given its number on first use and keeps it for the document, so repeated calls add
  // nothing to the resources.
  if (std::none_of(FPattern.begin(), FPattern.end(), [&](auto& E) { return E.first == Name; }))
    FPattern.emplace_back(Name, NewObjNo());
  return Name;
}

void TkvCustomPDFEngine::WritePatterns() {
  // Lines on a cell of 5 by 5, without any colour. The diagonals are two half strokes, each ending
  // at the middle of an edge, so that they join those of the neighbouring cells into unbroken
  // lines.
  static const std::map<std::string, std::string> Cells = {
      {"PH", "2 J 2 j 0.3 w 0 2.5 m 5 2.5 l S"},
      {"PV", "2 J 2 j 0.3 w 2.5 0 m 2.5 5 l S"},
      {"PFD", "2 J 2 j 0.3 w 0 2.5 m 2.5 0 l 5 2.5 m 2.5 5 l S"},
      {"PBD", "2 J 2 j 0.3 w 0 2.5 m 2.5 5 l 2.5 0 m 5 2.5 l S"},
      {"PC", "2 J 2 j 0.3 w 0 2.5 m 5 2.5 l 2.5 0 m 2.5 5 l S"},
      {"PDC", "2 J 2 j 0.3 w 2.5 0 m 5 2.5 l 2.5 5 l 0 2.5 l s"}};
  for (auto& [Name, No] : FPattern) {
    std::string Content, Dict;
    if (Name == "PI") {
      if (FBGImageObj < 0) continue;
      // The picture fills a cell that starts at 0 0, and /Matrix moves the cell to its place. The
      // steps equal the picture's size, so tiles touch, and a single placement, whose rectangle is
      // that same cell, shows the picture once.
      Content = "\r\nq\r\n" + Fmt(FBackgroundImageWidth) + " 0 0 " + Fmt(FBackgroundImageHeight) +
                " 0 0 cm\r\n/Img0 Do\r\nQ";
      Dict =
          "/Type/Pattern/PatternType 1/PaintType 1/Resources << /ProcSet [/PDF /ImageC] /XObject "
          "<< /Img0 " +
          ObjRef(FBGImageObj) + " >> \r\n>>/TilingType 1/BBox [0 0 " + Fmt(FBackgroundImageWidth) +
          " " + Fmt(FBackgroundImageHeight) + "]/Matrix [1 0 0 1 " + Fmt(FBackgroundImageLeft) +
          " " + Fmt(FBackgroundImageTop) + "]/XStep " + Fmt(FBackgroundImageWidth) + "/YStep " +
          Fmt(FBackgroundImageHeight);
    } else {
      // at throws for a name not in the table, so a hatch added to GetHatchPatternName needs a
      // cell here as well.
      Content = Cells.at(Name);
      Dict =
          "/Type /Pattern\r\n/Resources << /ProcSet [/PDF ] >>\r\n/PatternType 1\r\n/PaintType "
          "2\r\n/TilingType "
          "1\r\n/BBox [0 0 5 5]\r\n/XStep 5\r\n/YStep 5\r\n";
    }
    WriteStreamObject(Dict, Content, No, true);
  }
}

std::string TkvCustomPDFEngine::PictureStreamData(TBitmap& Bitmap, std::string& Filter) const {
  const TkvOutputImageFormat Format = ImageSettings.OutputImageFormat;
  // These formats go out as plain RGB rows, deflated if streams are compressed; the others become
  // JPEG and are not deflated again. Filter is set on each path, to nothing for raw rows, and must
  // go into the same dictionary as the data.
  if (Format == ifBMP || Format == ifCCITT3 || Format == ifCCITT4) {
    std::string Rows = BitmapToRGBStream(Bitmap);
    if (!CompressStreams()) {
      Filter.clear();
      return Rows;
    }
    Filter = "/Filter/FlateDecode";
    return Deflate(Rows);
  }
  std::vector<uint8_t> J = BitmapToJPEGStream(Bitmap, ImageSettings.JPEGQuality);
  Filter = "/Filter/DCTDecode";
  return std::string(J.begin(), J.end());
}

// Thumbnails: one image object per distinct picture.
void TkvCustomPDFEngine::WriteThumbnails() {
  std::vector<int32_t> Written;
  for (auto& [Page, T] : FThumbnailList) {
    // Pages with the same picture share an object number, and writing it again would leave two
    // objects under one number. A number of 0 belongs to a page that was not output.
    if (!T.ObjNo || std::find(Written.begin(), Written.end(), T.ObjNo) != Written.end()) continue;
    Written.push_back(T.ObjNo);
    TkvGraphic* G = GetImageResource(T.IndexNo);
    // The number then stays unwritten and gets a free row in the cross-reference table.
    if (!G) continue;
    std::unique_ptr<TBitmap> B = OpaqueCopy(G->Bitmap());
    std::string Filter;
    std::string Data = EncryptObjectStream(PictureStreamData(*B, Filter), T.ObjNo);
    WriteObject("/Width " + std::to_string(B->GetWidth()) + "/Height " +
                    std::to_string(B->GetHeight()) +
                    "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                    std::to_string(Data.size()) + Filter + "\r\n",
                T.ObjNo, false);
    Write("stream\r\n");
    Write(Data);
    Write("\r\nendstream\r\nendobj\r\n");
  }
}

// Outlines.

void TkvCustomPDFEngine::WriteOutlines() {
  int32_t First = -1;
  for (size_t I = 0; I < FTOCItemList.size(); ++I)
    if (FTOCItemList[I].ParentNode == -1) {
      First = static_cast<int32_t>(I);
      break;
    }
  if (First < 0) {
    // With no item at the top level an empty outline is still written, because the catalog already
    // refers to its number.
    WriteObject("/Count 0\r\n", FOutlines, true);
    return;
  }
  int32_t Count = 0, Last = 0;
  int32_t FirstNo = WriteOutlineItems(First, -1, Count, Last, 0);
  WriteObject("/First " + ObjRef(FirstNo) + "/Last " + ObjRef(Last) + "/Count " +
                  std::to_string(Count) + "\r\n",
              FOutlines, true);
}

// Writes the chain of siblings that starts at item First, children before their parent
// (depth-capped), and answers the first item's object number.
int32_t TkvCustomPDFEngine::WriteOutlineItems(int32_t First, int32_t ParentNo, int32_t& Count,
                                              int32_t& Last, int Depth) {
  auto FindItem = [&](size_t From, int32_t Parent) {
    // A plain search forwards through the list. The calls below start it after the current item,
    // so a child must stand later in the list than its parent to be found.
    for (size_t I = From; I < FTOCItemList.size(); ++I)
      if (FTOCItemList[I].ParentNode == Parent) return static_cast<int32_t>(I);
    return -1;
  };
  // The item's number is fixed before its text is built, so its children, written earlier, can
  // already name it as their parent.
  int32_t Index = First, No = NewObjNo(), FirstNo = No, PrevNo = 0;
  Count = 0;
  while (Index >= 0) {
    ++Count;
    const TkvTOCItem& T = FTOCItemList[Index];
    std::string S = "/Title <" + EncodeTextString(T.Title) + ">";
    if (!T.URL.empty()) {
      std::string U = T.URL;
      // An address of nothing but spaces ends up empty: the first erase removes it all, and in the
      // second npos + 1 wraps to 0, which is harmless.
      U.erase(0, U.find_first_not_of(' '));
      U.erase(U.find_last_not_of(' ') + 1);
      S += "/A <</S /URI /URI<" + BytesToHexText(U) + "> >>";
    } else if (T.PageNumber >= 1 && T.PageNumber <= static_cast<int32_t>(FPageList.size()) &&
               FPageList[T.PageNumber - 1].ObjNo) {
      // The target is given in the page's own units, hence the division. The null keeps the
      // reader's zoom. An item whose page was not output gets no destination but stays in the
      // outline.
      const double U = PageUnit(T.PageNumber);
      S += "/Dest [" + ObjRef(FPageList[T.PageNumber - 1].ObjNo) + " /XYZ " +
           Fmt(XToPoints(T.X) / U) + " " + Fmt(YToPoints(T.PageNumber, T.Y) / U) + " null]";
    }
    S += "/Parent " + ObjRef(ParentNo < 0 ? FOutlines : ParentNo);
    if (PrevNo) S += "/Prev " + ObjRef(PrevNo);
    int32_t Next = FindItem(Index + 1, T.ParentNode);
    int32_t NextNo = 0;
    if (Next >= 0) {
      // The next sibling's number is reserved now for /Next and taken over as No at the end of the
      // loop.
      NextNo = NewObjNo();
      S += "/Next " + ObjRef(NextNo);
    }
    // The cap bounds the recursion; items nested deeper are left out.
    int32_t Child = Depth < 64 ? FindItem(Index + 1, Index) : -1;
    if (Child >= 0) {
      int32_t ChildCount = 0, ChildLast = 0;
      int32_t ChildFirst = WriteOutlineItems(Child, No, ChildCount, ChildLast, Depth + 1);
      // A positive count shows the children unfolded, a negative one folded. Only top-level items
      // start open: three children give 3 there and -3 further down. Count covers direct children,
      // not their descendants.
      S += "/First " + ObjRef(ChildFirst) + "/Last " + ObjRef(ChildLast) + "/Count " +
           (Depth == 0 ? "" : "-") + std::to_string(ChildCount);
    }
    WriteObject(S + "\r\n", No, true);
    // Left at the final sibling when the loop ends, which the caller needs for its /Last entry.
    Last = No;
    PrevNo = No;
    No = NextNo;
    Index = Next;
  }
  return FirstNo;
}

}  // namespace vellumo::kvexport
