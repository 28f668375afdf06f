#include "app/gui/PreviewPane.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QScrollArea>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/viewer/widget/kvDocumentViewer.h"
#include "html/widget/HtmlViewerWidget.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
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

QString FileTimeText(const QDateTime& T) {
  return T.isValid() ? QLocale().toString(T.toLocalTime(), QLocale::ShortFormat) : QString();
}

}  // namespace

TPreviewPane::TPreviewPane(QWidget* Parent) : QGroupBox(Parent) {
  setObjectName("PreviewPane");
  auto* L = new QVBoxLayout(this);
  FGrid = new QTableWidget(7, 2, this);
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
  FGrid->setMaximumHeight(FGrid->verticalHeader()->defaultSectionSize() * 8 + 4);
  FGrid->hide();
  FNone = new QLabel(this);
  FNone->setObjectName("PreviewNone");
  FNone->setWordWrap(true);
  FPdfViewer = new TkvPDFViewer(this);
  FPdfViewer->setObjectName("PdfPreview");
  // The window never waits for a page: pages come from the rendering thread.
  FPdfViewer->SetBackgroundRendering(true);
  FPdfViewer->hide();
  FHtml = new html::THtmlViewerWidget(this);
  FHtml->setObjectName("HtmlPreview");
  // Links followed in the preview can be gone back over.
  FHtml->SetHistoryMaxCount(50);
  FHtml->hide();
  SetupRichText();
  FImageArea = new QScrollArea(this);
  FImageArea->setObjectName("ImagePreview");
  FImage = new QLabel(FImageArea);
  FImage->setObjectName("ImageBox");
  FImage->setAlignment(Qt::AlignCenter);
  FImageArea->setWidget(FImage);
  FImageArea->setWidgetResizable(true);
  FImageArea->hide();
  FSheetPanel = new QWidget(this);
  FSheetPanel->setObjectName("SheetPreview");
  auto* SL = new QVBoxLayout(FSheetPanel);
  SL->setContentsMargins(0, 0, 0, 0);
  FSheet = new QTableWidget(FSheetPanel);
  FSheet->setObjectName("SheetData");
  FSheet->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTabs = new QTabBar(FSheetPanel);
  FTabs->setObjectName("SheetTabs");
  FTabs->setShape(QTabBar::RoundedSouth);
  SL->addWidget(FSheet, 1);
  SL->addWidget(FTabs);
  FSheetPanel->hide();
  FDocHost = new QWidget(this);
  FDocHost->setObjectName("DocumentPreview");
  auto* DL = new QVBoxLayout(FDocHost);
  DL->setContentsMargins(0, 0, 0, 0);
  FDocHost->hide();
  connect(FTabs, &QTabBar::currentChanged, this, [this](int I) {
    if (!FFillingTabs) ShowSheet(I);
  });
  L->addWidget(FGrid);
  L->addWidget(FNone);
  L->addWidget(FPdfViewer, 1);
  L->addWidget(FHtml, 1);
  L->addWidget(FRtf, 1);
  L->addWidget(FImageArea, 1);
  L->addWidget(FSheetPanel, 1);
  L->addWidget(FDocHost, 1);
}

TPreviewPane::~TPreviewPane() {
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
  FGrid->setVisible(WithGrid);
}

void TPreviewPane::ClearGrid() {
  for (int I = 0; I < 7; ++I) FGrid->item(I, 1)->setText(QString());
}

void TPreviewPane::SetGridValue(int Row, const QString& V) { FGrid->item(Row - 1, 1)->setText(V); }

void TPreviewPane::ShowPreview(const QString& Path) {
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
  FRtf->setObjectName("RichTextPreview");
  FRtf->hide();
}

bool TPreviewPane::ShowRichText(const QString& Path) {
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
  FPdfViewer->SetCurrentPageIndex(1);
  FPdfViewer->SetActive(true);
  ShowOnly(FPdfViewer, true);
  return true;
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
  // Shown whole, resampled smoothly to the box.
  const QSize Box = FImageArea->viewport()->size().expandedTo(QSize(200, 150));
  FImage->setPixmap(
      QPixmap::fromImage(Image.width() > Box.width() || Image.height() > Box.height()
                             ? Image.scaled(Box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             : Image));
  const QFileInfo Info(Path);
  SetGridValue(4, FileTimeText(Info.birthTime()));
  SetGridValue(5, FileTimeText(Info.lastModified()));
  ShowOnly(FImageArea, true);
}

void TPreviewPane::ShowWorkbook(const QString& Path) {
  std::string Error;
  FWorkbook = {};
  FFillingTabs = true;
  while (FTabs->count() > 0) FTabs->removeTab(0);
  FSheet->clear();
  FSheet->setRowCount(1);
  FSheet->setColumnCount(1);
  FFillingTabs = false;
  if (!LoadWorkbookPreview(Path.toStdString(), FWorkbook, Error)) {
    // The grid says why there is nothing to show.
    FSheet->setItem(0, 0, new QTableWidgetItem(Q(Error)));
    FSheet->horizontalHeader()->setStretchLastSection(true);
    ShowOnly(FSheetPanel, false);
    return;
  }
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
  FSheet->horizontalHeader()->setStretchLastSection(false);
  FSheet->setRowCount(std::max<int>(1, int(S.Rows.size())));
  FSheet->setColumnCount(std::max(1, S.ColumnCount));
  QStringList Columns;
  for (int C = 0; C < FSheet->columnCount(); ++C) Columns << Q(SheetColumnName(C));
  FSheet->setHorizontalHeaderLabels(Columns);
  for (int R = 0; R < int(S.Rows.size()); ++R)
    for (int C = 0; C < int(S.Rows[size_t(R)].size()); ++C)
      if (!S.Rows[size_t(R)][size_t(C)].empty())
        FSheet->setItem(R, C, new QTableWidgetItem(Q(S.Rows[size_t(R)][size_t(C)])));
  // The sheet's own row heights and column widths where the file gives them.
  for (int C = 0; C < std::min(FSheet->columnCount(), int(S.ColumnWidths.size())); ++C)
    if (S.ColumnWidths[size_t(C)] > 0) FSheet->setColumnWidth(C, S.ColumnWidths[size_t(C)]);
  for (int R = 0; R < std::min(FSheet->rowCount(), int(S.RowHeights.size())); ++R)
    if (S.RowHeights[size_t(R)] > 0) FSheet->setRowHeight(R, S.RowHeights[size_t(R)]);
  if (FTabs->currentIndex() != Index) {
    FFillingTabs = true;
    FTabs->setCurrentIndex(Index);
    FFillingTabs = false;
  }
}

}  // namespace vellumo::app
