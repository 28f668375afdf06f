// Link and attachment widgets of the viewer headless: a link goes to its page; a web
// link is offered only for http, https and mailto addresses and opened only when the user
// agrees; an attachment is written into the viewer's private folder under a sanitised
// name that never replaces a file, and opened only when the user agrees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>

#include "pdf/components/viewer/widget/kvFormWidget.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "pdf/page/annots/PDAnnot.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/app/ViewerTestFrame.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// Two pages; page 1 holds a link to page 2, a web link, a link to a local file, and an
// attachment whose name tries to leave its folder.
std::string AnnotsPdf(const std::string& Path) {
  const std::string Data = "hello";
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 260 60 290] /Dest [4 0 R /Fit] /Border [0 0 0] >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 200 60 230] /Border [0 0 0] "
      "/A << /S /URI /URI (https://example.org/page) >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 140 60 170] /Border [0 0 0] "
      "/A << /S /URI /URI (file:///etc/passwd) >> >>",
      "<< /Type /Annot /Subtype /FileAttachment /Rect [100 100 120 120] /Name /PushPin "
      "/FS << /Type /Filespec /F (../../evil name.txt) /EF << /F 9 0 R >> >> >>",
      "<< /Type /EmbeddedFile /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
          "\nendstream",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

void Click(QWidget* W) {
  const QPointF P(W->width() / 2.0, W->height() / 2.0);
  QMouseEvent Up(QEvent::MouseButtonRelease, P, W->mapToGlobal(P), Qt::LeftButton, Qt::NoButton,
                 Qt::NoModifier);
  QApplication::sendEvent(W, &Up);
}

}  // namespace

TEST(PdfViewerAnnots, LinksAndAttachmentsAskBeforeOpening) {
  vellumo::app::testing::TViewerFrame F(500, 500);
  ASSERT_TRUE(F.Doc.LoadFromFile(AnnotsPdf(F.Dir / "a.pdf"), ""));
  F.Show();
  TkvPDFViewer& V = F.V;
  // Off by default: no widgets.
  EXPECT_EQ(V.findChildren<QWidget*>("Link").size(), 0);
  V.SetInteractiveAnnots(true);
  QList<QWidget*> Links = V.findChildren<QWidget*>("Link");
  ASSERT_EQ(Links.size(), 3);
  std::sort(Links.begin(), Links.end(), [](QWidget* A, QWidget* B) { return A->y() < B->y(); });
  // Placed over the link: 10 points from the left, 10 from the top.
  const TIntRect S = V.PageManager().GetSurface(1)->Bounds();
  EXPECT_EQ(Links[0]->x() - S.Left, 13);
  EXPECT_EQ(Links[0]->y() - S.Top, 13);
  TkvFormWidgets& W = V.FormWidgets();
  std::vector<std::string> Asked, Opened;
  bool Agree = false;
  W.OnConfirmOpen = [&](const std::string& What) {
    Asked.push_back(What);
    return Agree;
  };
  W.OnOpen = [&](const std::string& What) { Opened.push_back(What); };
  // A web address: asked, and opened only when agreed.
  Click(Links[1]);
  EXPECT_EQ(Asked, std::vector<std::string>{"https://example.org/page"});
  EXPECT_TRUE(Opened.empty());
  Agree = true;
  Click(Links[1]);
  EXPECT_EQ(Opened, std::vector<std::string>{"https://example.org/page"});
  // A local file address is never offered.
  Click(Links[2]);
  EXPECT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Opened.size(), 1u);
  // The attachment: private folder, sanitised name, never over a file, asked first.
  QList<QWidget*> Att = V.findChildren<QWidget*>("Attachment");
  ASSERT_EQ(Att.size(), 1);
  Agree = false;
  Asked.clear();
  Opened.clear();
  TkvPDAnnot* A = nullptr;
  for (const auto& [Page, List] : W.Widgets())
    for (const auto& X : List)
      if (X->Control == Att[0]) A = X->Annot;
  ASSERT_NE(A, nullptr);
  const std::string First = W.OpenAttachment(A);
  const std::string Second = W.OpenAttachment(A);
  ASSERT_FALSE(First.empty());
  EXPECT_EQ(fs::path(First).parent_path(), fs::path(W.PrivateFolder()));
  EXPECT_EQ(fs::path(First).filename(), "evil name.txt");
  EXPECT_NE(First, Second);
  EXPECT_EQ(fs::path(Second).parent_path(), fs::path(W.PrivateFolder()));
  EXPECT_EQ(Asked.size(), 2u);
  EXPECT_TRUE(Opened.empty());
  std::ifstream In(First);
  std::string Text;
  In >> Text;
  EXPECT_EQ(Text, "hello");
  EXPECT_EQ(fs::status(W.PrivateFolder()).permissions() & fs::perms::others_all, fs::perms::none);
  // The link to page 2 goes there.
  Click(Links[0]);
  EXPECT_EQ(V.GetCurrentPageIndex(), 2);
  EXPECT_FALSE(TkvFormWidgets::IsOpenableAddress("javascript:alert(1)"));
  EXPECT_FALSE(TkvFormWidgets::IsOpenableAddress("https://a b"));
  EXPECT_TRUE(TkvFormWidgets::IsOpenableAddress("MAILTO:someone@example.org"));
}
