#include "app/gui/PreviewPane.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QMetaObject>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/viewer/widget/kvDocumentViewer.h"
#include "html/widget/HtmlViewerWidget.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "pdf/components/kvPDFOutline.h"
#include "platform/codecs/PictureLayout.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/graphics/Canvas.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/widget/QuilletWidget.h"

namespace vellumo::app {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }
QString Q(const std::u16string& S) {
  return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size()));
}

// Metafiles are played into a picture no larger than this on either side.
constexpr int kMaxMetafileSide = 2000;

// A copy of a platform bitmap as a Qt image.
QImage ToImage(TBitmap& B) {
  if (B.GetPixelFormat() != pf24bit && B.GetPixelFormat() != pf32bit) B.SetPixelFormat(pf24bit);
  const QImage::Format F =
      B.GetPixelFormat() == pf32bit ? QImage::Format_ARGB32 : QImage::Format_BGR888;
  return QImage(B.ScanLine(0), B.GetWidth(), B.GetHeight(),
                static_cast<qsizetype>(B.BytesPerScanLine()), F)
      .copy();
}

// The EXIF orientation of a picture file (1 when it gives none); only the headers are read.
int PictureOrientation(const QString& Path) {
  std::ifstream In(Path.toStdString(), std::ios::binary);
  std::vector<uint8_t> Head(256 * 1024);
  In.read(reinterpret_cast<char*>(Head.data()), std::streamsize(Head.size()));
  return codecs::ReadPictureLayout(Head.data(), size_t(In.gcount())).Orientation;
}

// The stored picture turned and mirrored to stand upright (EXIF orientations 1 to 8).
QImage UprightPicture(const QImage& Stored, int Orientation) {
  switch (Orientation) {
    case 2: return Stored.mirrored(true, false);
    case 3: return Stored.transformed(QTransform().rotate(180));
    case 4: return Stored.mirrored(false, true);
    case 5: return Stored.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return Stored.transformed(QTransform().rotate(90));
    case 7: return Stored.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8: return Stored.transformed(QTransform().rotate(270));
    default: return Stored;
  }
}

QString FileTimeText(const QDateTime& T) {
  return T.isValid() ? QLocale().toString(T.toLocalTime(), QLocale::ShortFormat) : QString();
}

// A sheet cell whose text wraps at its width (its format says so).
constexpr int kWrapRole = Qt::UserRole + 10;

// Lays a cell's text out on its own lines, wrapped at the cell's width only where the
// cell's format asks for it (the grid's word-wrap setting is one for all cells).
class TSheetCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* O, const QModelIndex& I) const override {
    QStyledItemDelegate::initStyleOption(O, I);
    if (I.data(kWrapRole).toBool())
      O->features |= QStyleOptionViewItem::WrapText;
    else
      O->features &= ~QStyleOptionViewItem::WrapText;
  }
};

// The sheet grid, which can tell how high a cell's lines are at the width it is shown at.
class TSheetGrid : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;

  // The height every line of the cell needs within the columns it spans.
  int LinesHeight(int Row, int Column) const {
    QStyleOptionViewItem O;
    initViewItemOption(&O);
    int W = 0;
    for (int C = Column; C < std::min(columnCount(), Column + columnSpan(Row, Column)); ++C)
      W += columnWidth(C);
    O.rect = QRect(0, 0, std::max(1, W - (showGrid() ? 1 : 0)), 1);
    return itemDelegate()->sizeHint(O, model()->index(Row, Column)).height();
  }
};

}  // namespace

// A workbook being turned into a flat spreadsheet on its own thread.
struct TPreviewPane::TSheetJob {
  std::atomic<bool> Stop{false};
  TWorkbookPreview Result;
  std::string Error;
  bool Ok = false;
  std::thread Thread;
};

TPreviewPane::TPreviewPane(QWidget* Parent) : QGroupBox(Parent) {
  setObjectName("PreviewPane");
  auto* L = new QVBoxLayout(this);
  // The page area above, the information grid below; the page area takes what the grid
  // (at most its seven rows) leaves.
  FSplit = new QSplitter(Qt::Vertical, this);
  FSplit->setObjectName("PreviewSplit");
  FSplit->setChildrenCollapsible(false);
  auto* Area = new QWidget(FSplit);
  Area->setObjectName("PageArea");
  auto* AL = new QVBoxLayout(Area);
  AL->setContentsMargins(0, 0, 0, 0);
  FGrid = new QTableWidget(7, 2, FSplit);
  FGrid->setObjectName("PropertyGrid");
  FGrid->setHorizontalHeaderLabels({"Property", "Value"});
  FGrid->verticalHeader()->hide();
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const char* Rows[] = {"Author",    "Producer", "Creator", "Creat. date",
                        "Mod. date", "Title",    "Keywords"};
  for (int I = 0; I < 7; ++I) {
    FGrid->setItem(I, 0, new QTableWidgetItem(Rows[I]));
    FGrid->setItem(I, 1, new QTableWidgetItem());
  }
  // Rows as high as their text needs; the grid no higher than its rows.
  const int RowHeight = FGrid->fontMetrics().height() + 6;
  FGrid->verticalHeader()->setMinimumSectionSize(RowHeight);
  FGrid->verticalHeader()->setDefaultSectionSize(RowHeight);
  FGrid->setMinimumHeight(RowHeight * 2);
  FGrid->setMaximumHeight(RowHeight * 7 + FGrid->horizontalHeader()->sizeHint().height() +
                          2 * FGrid->frameWidth());
  FGrid->hide();
  FSplit->addWidget(Area);
  FSplit->addWidget(FGrid);
  FSplit->setStretchFactor(0, 1);
  FSplit->setStretchFactor(1, 0);
  L->addWidget(FSplit);
  FNone = new QLabel(Area);
  FNone->setObjectName("PreviewNone");
  FNone->setWordWrap(true);
  FNone->setAlignment(Qt::AlignCenter);
  // The PDF viewer with the document's bookmarks beside its pages.
  FPdfHost = new QSplitter(Qt::Horizontal, Area);
  FPdfHost->setObjectName("PdfPreviewHost");
  FBookmarks = new QTreeWidget(FPdfHost);
  FBookmarks->setObjectName("PdfBookmarks");
  FBookmarks->setHeaderHidden(true);
  FBookmarks->hide();
  connect(FBookmarks, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* I) { ExpandBookmark(I); });
  connect(FBookmarks, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* I, int) {
    const int Page = I ? I->data(0, Qt::UserRole).toInt() : 0;
    if (Page > 0 && FPdfDoc) FPdfViewer->SetCurrentPageIndex(Page);
  });
  FPdfViewer = new TkvPDFViewer(FPdfHost);
  FPdfViewer->setObjectName("PdfPreview");
  // The window never waits for a page: pages come from the rendering thread.
  FPdfViewer->SetBackgroundRendering(true);
  FPdfViewer->hide();
  FPdfHost->addWidget(FBookmarks);
  FPdfHost->addWidget(FPdfViewer);
  FPdfHost->setStretchFactor(0, 0);
  FPdfHost->setStretchFactor(1, 1);
  FPdfHost->hide();
  FHtml = new html::THtmlViewerWidget(Area);
  FHtml->setObjectName("HtmlPreview");
  // Links followed in the preview can be gone back over.
  FHtml->SetHistoryMaxCount(50);
  FHtml->hide();
  SetupRichText();
  FImageArea = new QScrollArea(Area);
  FImageArea->setObjectName("ImagePreview");
  FImage = new QLabel(FImageArea);
  FImage->setObjectName("ImageBox");
  FImage->setAlignment(Qt::AlignCenter);
  FImageArea->setWidget(FImage);
  FImageArea->setWidgetResizable(true);
  FImageArea->hide();
  // The picture is fitted again whenever its box changes size.
  FImageArea->viewport()->installEventFilter(this);
  FSheetPanel = new QWidget(Area);
  FSheetPanel->setObjectName("SheetPreview");
  auto* SL = new QVBoxLayout(FSheetPanel);
  SL->setContentsMargins(0, 0, 0, 0);
  FSheet = new TSheetGrid(FSheetPanel);
  FSheet->setObjectName("SheetData");
  FSheet->setItemDelegate(new TSheetCellDelegate(FSheet));
  FSheet->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTabs = new QTabBar(FSheetPanel);
  FTabs->setObjectName("SheetTabs");
  FTabs->setShape(QTabBar::RoundedSouth);
  SL->addWidget(FSheet, 1);
  SL->addWidget(FTabs);
  FSheetPanel->hide();
  FDocHost = new QWidget(Area);
  FDocHost->setObjectName("DocumentPreview");
  auto* DL = new QVBoxLayout(FDocHost);
  DL->setContentsMargins(0, 0, 0, 0);
  FDocHost->hide();
  connect(FTabs, &QTabBar::currentChanged, this, [this](int I) {
    if (!FFillingTabs) ShowSheet(I);
  });
  AL->addWidget(FNone, 1);
  AL->addWidget(FPdfHost, 1);
  AL->addWidget(FHtml, 1);
  AL->addWidget(FRtf, 1);
  AL->addWidget(FImageArea, 1);
  AL->addWidget(FSheetPanel, 1);
  AL->addWidget(FDocHost, 1);
}

TPreviewPane::~TPreviewPane() {
  // Conversions still running are stopped and waited for: their threads refer to the pane.
  for (auto& J : FSheetJobs) J->Stop = true;
  for (auto& J : FSheetJobs)
    if (J->Thread.joinable()) J->Thread.join();
  // The viewer stops its thread and lets go of the document before the document goes.
  FPdfViewer->SetPDFDocument(nullptr);
  // The widget lets go of the rich-text control before the control goes.
  delete FRtf;
  FRtf = nullptr;
}

QWidget* TPreviewPane::VisibleControl() const {
  for (QWidget* W : std::initializer_list<QWidget*>{FNone, FPdfViewer, FHtml, FRtf, FImageArea,
                                                    FSheetPanel, FDocHost})
    if (!W->isHidden()) return W;
  return nullptr;
}

void TPreviewPane::ShowOnly(QWidget* W, bool WithGrid) {
  for (QWidget* C : std::initializer_list<QWidget*>{FNone, FPdfViewer, FHtml, FRtf, FImageArea,
                                                    FSheetPanel, FDocHost})
    C->setVisible(C == W);
  FPdfHost->setVisible(W == FPdfViewer);
  FGrid->setVisible(WithGrid);
}

void TPreviewPane::SetZoomType(TkvStdZoomType T) {
  FZoomType = T;
  FPdfViewer->SetZoomType(T);
}

void TPreviewPane::SetSpreadsheetConverter(const std::string& Path) {
  FConverter = Path;
  FConverterKnown = true;
}

bool TPreviewPane::PreparingWorkbook() const {
  return !FSheetJobs.empty() && !FSheetJobs.back()->Stop;
}

void TPreviewPane::DropPendingWorkbook() {
  if (!PreparingWorkbook()) return;
  // The conversion is stopped; its thread ends by itself and is waited for when it
  // reports back.
  for (auto& J : FSheetJobs) J->Stop = true;
  FNone->clear();
}

bool TPreviewPane::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FImageArea->viewport() && Event->type() == QEvent::Resize) FitPicture();
  return QGroupBox::eventFilter(Watched, Event);
}

void TPreviewPane::FitPicture() {
  if (FPicture.isNull()) return;
  // Shown whole, resampled smoothly to the box; never enlarged.
  const QSize Box = FImageArea->viewport()->size().expandedTo(QSize(16, 16));
  FImage->setPixmap(QPixmap::fromImage(
      FPicture.width() > Box.width() || FPicture.height() > Box.height()
          ? FPicture.scaled(Box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
          : FPicture));
}

void TPreviewPane::ClearGrid() {
  for (int I = 0; I < 7; ++I) FGrid->item(I, 1)->setText(QString());
}

void TPreviewPane::SetGridValue(int Row, const QString& V) { FGrid->item(Row - 1, 1)->setText(V); }

void TPreviewPane::ShowPreview(const QString& Path) {
  DropPendingWorkbook();
  const QString Ext = QFileInfo(Path).suffix().toLower();
  if (Ext == "pdf") {
    ShowPdf(Path);
  } else if (Ext == "html" || Ext == "htm") {
    ClearGrid();
    FHtml->LoadFromFile(Path.toStdString());
    ShowOnly(FHtml, false);
  } else if (Ext == "xls" || Ext == "xlsx" || Ext == "xlsm") {
    ClearGrid();
    ShowWorkbook(Path);
  } else if (Ext == "jpg" || Ext == "jpeg" || Ext == "bmp" || Ext == "png" || Ext == "gif" ||
             Ext == "tif" || Ext == "tiff" || Ext == "wmf" || Ext == "emf") {
    ClearGrid();
    ShowPicture(Path);
  } else if (Ext == "doc" || Ext == "docx" || Ext == "txt") {
    ShowFrameworkDocument(Path);
  } else if (Ext == "rtf") {
    ShowRichText(Path);
  } else {
    // The other types: their previews are not part of this version.
    ClearGrid();
    FNone->setText(tr("Preview is not available in this version."));
    ShowOnly(FNone, false);
  }
}

void TPreviewPane::SetupRichText() {
  // The style sheet: the six text styles (Arial 10, Unicode: normal, heading, subheading,
  // keywords, two hyperlink styles) and two paragraph styles (plain, centred); no list
  // styles. Arial is found through the platform's font substitution.
  FQLStyle = std::make_unique<rtf::TQLStyle>();
  FQLStyle->ResetTextStyles();
  FQLStyle->ResetParaStyles();
  FQuillet = std::make_unique<rtf::TQuillet>();
  rtf::TQuillet& Q = *FQuillet;
  Q.SetName("Quillet1");
  Q.SetBorderStyle(rtf::bsNone);
  Q.GetDocParameters().FacingPages = true;
  Q.SetDoInPaletteMode(rtf::qlpaCreateCopies);
  // RTF files add the text and paragraph styles they need; the document options are the
  // fixed set the program's RTF routes use.
  Q.GetRTFReadProperties().TextStyleMode = rtf::qlrsAddIfNeeded;
  Q.GetRTFReadProperties().ParaStyleMode = rtf::qlrsAddIfNeeded;
  Q.QLFOptions = {rtf::qlfoSavePicturesBody, rtf::qlfoSaveControlsBody, rtf::qlfoSaveBinary,
                  rtf::qlfoSaveBack,         rtf::qlfoLoadBack,         rtf::qlfoSaveTextStyles,
                  rtf::qlfoSaveParaStyles,   rtf::qlfoSaveLayout,       rtf::qlfoLoadLayout};
  Q.SetStyle(FQLStyle.get());
  FRtf = new rtf::TQuilletWidget(Q, this);
  FRtf->setParent(FNone->parentWidget());
  FRtf->setObjectName("RichTextPreview");
  FRtf->hide();
}

bool TPreviewPane::ShowRichText(const QString& Path) {
  DropPendingWorkbook();
  // A file that cannot be opened or does not start as RTF is reported and the shown
  // preview stays. A file that breaks off later still shows what was read before the error.
  {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) {
      if (OnError) OnError(tr("The file %1 cannot be opened.").arg(QFileInfo(Path).fileName()));
      return false;
    }
    QByteArray Head = F.read(64);
    if (Head.startsWith("\xEF\xBB\xBF")) Head.remove(0, 3);
    Head = Head.trimmed();
    if (!Head.startsWith("{\\rtf")) {
      if (OnError)
        OnError(tr("The file %1 is not an RTF document.").arg(QFileInfo(Path).fileName()));
      return false;
    }
  }
  ClearGrid();
  FQuillet->Clear();
  const bool Whole = FQuillet->LoadRTF(Path.toStdString());
  ShowOnly(FRtf, false);
  FQuillet->Format();
  FRtf->SyncScrollBars();
  FRtf->update();
  if (!Whole && OnError)
    OnError(tr("The file %1 is damaged; the preview shows the part that could be read.")
                .arg(QFileInfo(Path).fileName()));
  return Whole;
}

std::unique_ptr<TkvPDFDocument> LoadPdfForView(
    const QString& Path, const std::function<bool(const QString&, QString&)>& AskPassword,
    const std::function<void(const QString&)>& OnError) {
  auto Doc = std::make_unique<TkvPDFDocument>();
  const QString Name = QFileInfo(Path).fileName();
  Doc->OnPassword = [AskPassword, Name](TkvObject*, std::string& Password, bool& Continue,
                                        int32_t) {
    QString Typed;
    Continue = AskPassword && AskPassword(Name, Typed);
    Password = Typed.toStdString();
  };
  try {
    if (!Doc->LoadFromFile(Path.toStdString(), "")) return nullptr;  // password cancelled
  } catch (const std::exception& E) {
    if (OnError) OnError(Q(std::string(E.what())));
    return nullptr;
  }
  return Doc;
}

bool TPreviewPane::ShowPdf(const QString& Path) {
  // A new document first: when it cannot be opened the shown one stays.
  std::unique_ptr<TkvPDFDocument> Doc = LoadPdfForView(Path, OnAskPassword, OnError);
  if (!Doc) return false;
  ClearGrid();
  // The grid reads the new document before any viewer renders it: no lock is needed.
  if (TkvPDFInfo* I = Doc->GetDocInfo()) {
    SetGridValue(1, Q(I->GetAuthor()));
    SetGridValue(2, Q(I->GetProducer()));
    SetGridValue(3, Q(I->GetCreator()));
    SetGridValue(4, Q(I->GetCreationDate()));
    SetGridValue(5, Q(I->GetModDate()));
    SetGridValue(6, Q(I->GetTitle()));
    SetGridValue(7, Q(I->GetKeywords()));
  }
  FPdfViewer->SetPDFDocument(Doc.get());  // lets go of the old document first
  FPdfDoc = std::move(Doc);
  // Each file starts at the preferences' zoom, whatever the last one was zoomed to.
  FPdfViewer->SetZoomType(FZoomType);
  FPdfViewer->SetCurrentPageIndex(1);
  FPdfViewer->SetActive(true);
  FillBookmarks();
  ShowOnly(FPdfViewer, true);
  return true;
}

// The outline's limits: a damaged outline whose links run in a loop stops at the first entry
// seen again, a huge one at a bounded count and depth. The first chunk of top-level entries
// is shown with the pages, the others follow between events.
namespace {
constexpr int kMaxBookmarks = 20000, kMaxBookmarkDepth = 64, kBookmarkChunk = 200;
constexpr int kOutlineChildren = Qt::UserRole + 1, kOutlineDepth = Qt::UserRole + 2;
}  // namespace

struct TPreviewPane::TOutlineFill {
  std::set<const void*> Seen;
  int Count = 0;
  TkvPDFOutline* NextTop = nullptr;  // the next top-level entry to add
};

void TPreviewPane::FillBookmarks() {
  FBookmarks->clear();
  ++FOutlineGeneration;
  FOutline = std::make_unique<TOutlineFill>();
  {
    // The outline is read while the rendering thread works on the same document.
    std::unique_lock<std::mutex> L = FPdfViewer->LockDocument();
    TkvPDFOutline* Root = FPdfDoc ? FPdfDoc->GetBookmarkRoot() : nullptr;
    FOutline->NextTop = Root ? Root->GetChild() : nullptr;
    AddBookmarks(nullptr, FOutline->NextTop, 0, kBookmarkChunk);
  }
  if (FOutline->NextTop)
    QTimer::singleShot(0, this, [this, G = FOutlineGeneration] { ContinueBookmarks(G); });
  const bool Any = FBookmarks->topLevelItemCount() > 0;
  FBookmarks->setVisible(Any);
  if (Any) {
    const int Total = std::max(FPdfHost->width(), 400);
    const int Side = std::clamp(Total / 4, 120, 260);
    FPdfHost->setSizes({Side, Total - Side});
  }
}

void TPreviewPane::AddBookmarks(QTreeWidgetItem* Parent, TkvPDFOutline*& Next, int Depth,
                                int Limit) {
  for (int Added = 0; Next && Added < Limit; Next = Next->GetNext(), ++Added) {
    const void* Key = Next->GetBookmark() ? static_cast<const void*>(Next->GetBookmark())
                                          : static_cast<const void*>(Next);
    if (FOutline->Count >= kMaxBookmarks || !FOutline->Seen.insert(Key).second) {
      Next = nullptr;
      return;
    }
    ++FOutline->Count;
    auto* Item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FBookmarks);
    Item->setText(0, Q(Next->GetTitle()));
    Item->setData(0, Qt::UserRole, Next->GetPageNo());
    // The children are read when the entry is opened.
    if (Depth < kMaxBookmarkDepth)
      if (TkvPDFOutline* C = Next->GetChild()) {
        Item->setData(0, kOutlineChildren, QVariant::fromValue<quintptr>(quintptr(C)));
        Item->setData(0, kOutlineDepth, Depth + 1);
        Item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
      }
  }
}

void TPreviewPane::ContinueBookmarks(uint64_t Generation) {
  if (Generation != FOutlineGeneration || !FOutline || !FOutline->NextTop) return;
  {
    std::unique_lock<std::mutex> L = FPdfViewer->LockDocument();
    AddBookmarks(nullptr, FOutline->NextTop, 0, kBookmarkChunk);
  }
  if (FOutline->NextTop)
    QTimer::singleShot(0, this, [this, Generation] { ContinueBookmarks(Generation); });
}

void TPreviewPane::ExpandBookmark(QTreeWidgetItem* Item) {
  if (!Item || !FOutline) return;
  auto* C = reinterpret_cast<TkvPDFOutline*>(Item->data(0, kOutlineChildren).value<quintptr>());
  if (!C) return;
  Item->setData(0, kOutlineChildren, QVariant());
  {
    std::unique_lock<std::mutex> L = FPdfViewer->LockDocument();
    AddBookmarks(Item, C, Item->data(0, kOutlineDepth).toInt(), kMaxBookmarks);
  }
  if (Item->childCount() == 0) Item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

bool TPreviewPane::ShowFrameworkDocument(const QString& Path) {
  // The framework's classes with the Word readers (the batch registers the same ones; the
  // first start-up wins), and the viewer classes.
  kvconv::TkvHigherRegistrations Higher;
  Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
  Higher.WordBinaryDocuments = kvconv::RegisterDOCDocuments;
  kvconv::RegisterFrameworkDocuments(Higher);
  kvconv::EnsureDocumentViewersRegistered();
  // A new viewer first: when the file cannot be shown the previous preview stays.
  auto* V = new kvconv::TkvDocumentViewer(FDocHost);
  V->setObjectName("DocumentViewer");
  V->hide();
  try {
    V->LoadFromFile(Path.toStdString());
    if (!V->IsDocumentLoaded() || !V->Viewer() || !V->Viewer()->Active())
      throw std::runtime_error("The document cannot be shown.");
  } catch (const std::exception& E) {
    delete V;
    if (OnError) OnError(Q(std::string(E.what())));
    return false;
  }
  ClearGrid();
  delete FDocViewer;
  FDocViewer = V;
  FDocHost->layout()->addWidget(V);
  V->show();
  ShowOnly(FDocHost, false);
  return true;
}

void TPreviewPane::ShowPicture(const QString& Path) {
  const QString Ext = QFileInfo(Path).suffix().toLower();
  QImage Image;
  try {
    if (Ext == "wmf" || Ext == "emf") {
      TMetafile M;
      M.LoadFromFile(Path.toStdString());
      int W = std::max(1, M.GetWidth()), H = std::max(1, M.GetHeight());
      const double S = std::min(1.0, double(kMaxMetafileSide) / std::max(W, H));
      W = std::max(1, int(W * S));
      H = std::max(1, int(H * S));
      TBitmap B(W, H, pf24bit);
      B.Canvas().Brush().SetColor(clWhite);
      B.Canvas().FillRect(TRect{0, 0, W, H});
      PlayMetafile(M, B.Canvas(), TRect{0, 0, W, H});
      Image = ToImage(B);
    } else {
      TFileStream F(Path.toStdString(), fmOpenRead);
      TBitmap B;
      LoadPictureToBitmap(F, B);
      Image = ToImage(B);
    }
  } catch (const std::exception&) {
    Image = QImage();
  }
  if (Image.isNull()) {
    FNone->setText(tr("The picture cannot be read."));
    ShowOnly(FNone, false);
    return;
  }
  // Upright as the file's EXIF orientation says (the same reading that Images to PDF
  // places pictures by).
  if (Ext != "wmf" && Ext != "emf") Image = UprightPicture(Image, PictureOrientation(Path));
  FPicture = std::move(Image);
  ShowOnly(FImageArea, false);
  FitPicture();
  const QFileInfo Info(Path);
  SetGridValue(4, FileTimeText(Info.birthTime()));
  SetGridValue(5, FileTimeText(Info.lastModified()));
}

void TPreviewPane::ShowWorkbook(const QString& Path) {
  // LibreOffice takes seconds: it runs on a thread of its own while the window goes on.
  if (!FConverterKnown) SetSpreadsheetConverter(FindSpreadsheetConverter());
  FNone->setText(tr("Preparing the preview of %1 ...").arg(QFileInfo(Path).fileName()));
  ShowOnly(FNone, false);
  auto Job = std::make_unique<TSheetJob>();
  TSheetJob* J = Job.get();
  FSheetJobs.push_back(std::move(Job));
  J->Thread = std::thread([this, J, File = Path.toStdString(), Converter = FConverter] {
    J->Ok = LoadWorkbookPreview(File, J->Result, J->Error, Converter, &J->Stop);
    // Handed back to the window's thread (the pane waits for this thread before it goes).
    QMetaObject::invokeMethod(this, [this, J] { WorkbookDone(J); }, Qt::QueuedConnection);
  });
}

void TPreviewPane::WorkbookDone(TSheetJob* Job) {
  const auto It = std::find_if(FSheetJobs.begin(), FSheetJobs.end(),
                               [Job](const auto& J) { return J.get() == Job; });
  if (It == FSheetJobs.end()) return;
  Job->Thread.join();
  std::unique_ptr<TSheetJob> Done = std::move(*It);
  FSheetJobs.erase(It);
  // A conversion dropped for another file shows nothing.
  if (Done->Stop) return;
  FWorkbook = {};
  FFillingTabs = true;
  while (FTabs->count() > 0) FTabs->removeTab(0);
  FSheet->clear();
  FSheet->clearSpans();
  FSheet->setRowCount(1);
  FSheet->setColumnCount(1);
  FFillingTabs = false;
  if (!Done->Ok) {
    // The grid says why there is nothing to show.
    FSheet->setItem(0, 0, new QTableWidgetItem(Q(Done->Error)));
    FSheet->horizontalHeader()->setStretchLastSection(true);
    ShowOnly(FSheetPanel, false);
    return;
  }
  FWorkbook = std::move(Done->Result);
  FFillingTabs = true;
  for (const TSheetPreview& S : FWorkbook.Sheets) FTabs->addTab(Q(S.Name));
  FTabs->setCurrentIndex(FWorkbook.ActiveSheet);
  FFillingTabs = false;
  ShowSheet(FWorkbook.ActiveSheet);
  ShowOnly(FSheetPanel, false);
}

void TPreviewPane::ShowSheet(int Index) {
  if (FWorkbook.Sheets.empty()) return;
  if (Index < 0 || Index >= int(FWorkbook.Sheets.size())) Index = 0;
  const TSheetPreview& S = FWorkbook.Sheets[size_t(Index)];
  FSheet->clear();
  FSheet->clearSpans();
  FSheet->horizontalHeader()->setStretchLastSection(false);
  FSheet->setRowCount(std::max<int>(1, int(S.Rows.size())));
  FSheet->setColumnCount(std::max(1, S.ColumnCount));
  QStringList Columns;
  for (int C = 0; C < FSheet->columnCount(); ++C) Columns << Q(SheetColumnName(C));
  FSheet->setHorizontalHeaderLabels(Columns);
  // Each cell with its text and its format (alignment, font, colours); one font per format,
  // shared by its cells.
  const QFont Base = FSheet->font();
  std::vector<QFont> Fonts;
  Fonts.reserve(FWorkbook.Formats.size());
  for (const TSheetCellFormat& F : FWorkbook.Formats) {
    QFont Font = Base;
    Font.setBold(F.Bold);
    Font.setItalic(F.Italic);
    Font.setUnderline(F.Underline);
    if (F.FontSize > 0) Font.setPointSizeF(F.FontSize);
    Fonts.push_back(Font);
  }
  // The cells whose text takes more than one line: their rows are made high enough below.
  std::vector<std::pair<int, int>> Tall;
  for (int R = 0; R < int(S.Rows.size()); ++R) {
    const std::vector<std::string>& Texts = S.Rows[size_t(R)];
    const std::vector<uint16_t> NoFormats;
    const std::vector<uint16_t>& Formats =
        size_t(R) < S.CellFormats.size() ? S.CellFormats[size_t(R)] : NoFormats;
    const int Cells = int(std::max(Texts.size(), Formats.size()));
    for (int C = 0; C < Cells; ++C) {
      const std::string Text = size_t(C) < Texts.size() ? Texts[size_t(C)] : std::string();
      const uint16_t FI = size_t(C) < Formats.size() ? Formats[size_t(C)] : 0;
      if (Text.empty() && FI == 0) continue;
      auto* Item = new QTableWidgetItem(Q(Text));
      const size_t Index = FI < FWorkbook.Formats.size() ? FI : 0;
      const TSheetCellFormat& F = FWorkbook.Formats[Index];
      const Qt::Alignment H = F.Align == TSheetAlign::Right    ? Qt::AlignRight
                              : F.Align == TSheetAlign::Center ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
      const Qt::Alignment V = F.VAlign == TSheetVAlign::Top      ? Qt::AlignTop
                              : F.VAlign == TSheetVAlign::Middle ? Qt::AlignVCenter
                                                                 : Qt::AlignBottom;
      Item->setTextAlignment(H | V);
      if (F.Bold || F.Italic || F.Underline || F.FontSize > 0) Item->setFont(Fonts[Index]);
      if (F.FontColor >= 0) Item->setForeground(QColor(QRgb(uint32_t(F.FontColor))));
      if (F.Background >= 0) Item->setBackground(QColor(QRgb(uint32_t(F.Background))));
      if (F.Wrap) Item->setData(kWrapRole, true);
      if (!Text.empty() && (F.Wrap || Text.find('\n') != std::string::npos))
        Tall.emplace_back(R, C);
      FSheet->setItem(R, C, Item);
    }
  }
  // Merged ranges as one cell (those reaching past the grid are cut at its edge).
  for (const TSheetMerge& M : S.Merges) {
    if (M.Row < 0 || M.Column < 0 || M.Row >= FSheet->rowCount() ||
        M.Column >= FSheet->columnCount())
      continue;
    const int Rows = std::min(M.RowSpan, FSheet->rowCount() - M.Row);
    const int Columns = std::min(M.ColumnSpan, FSheet->columnCount() - M.Column);
    if (Rows > 1 || Columns > 1) FSheet->setSpan(M.Row, M.Column, Rows, Columns);
  }
  // The sheet's own row heights and column widths where the file gives them.
  for (int C = 0; C < std::min(FSheet->columnCount(), int(S.ColumnWidths.size())); ++C)
    if (S.ColumnWidths[size_t(C)] > 0) FSheet->setColumnWidth(C, S.ColumnWidths[size_t(C)]);
  for (int R = 0; R < std::min(FSheet->rowCount(), int(S.RowHeights.size())); ++R)
    if (S.RowHeights[size_t(R)] > 0) FSheet->setRowHeight(R, S.RowHeights[size_t(R)]);
  // The file's heights were measured with its own fonts: a row holding wrapped or broken
  // lines grows until the grid's font shows every line (a row the file fixed keeps its
  // height, and a range merged over rows shares theirs).
  const auto* Grid = static_cast<const TSheetGrid*>(FSheet);
  for (const auto& [R, C] : Tall) {
    if (size_t(R) < S.FixedRowHeights.size() && S.FixedRowHeights[size_t(R)]) continue;
    if (FSheet->rowSpan(R, C) > 1) continue;
    const int H = Grid->LinesHeight(R, C);
    if (H > FSheet->rowHeight(R)) FSheet->setRowHeight(R, H);
  }
  if (FTabs->currentIndex() != Index) {
    FFillingTabs = true;
    FTabs->setCurrentIndex(Index);
    FFillingTabs = false;
  }
}

}  // namespace vellumo::app
