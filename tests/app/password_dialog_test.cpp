// The conversion framework's password dialog, off screen: its texts, the masked edit, and
// its answers through the converter's prompt (typed password, cancel).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "convert/core/dialogs/kvmPasswordDialog.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "tests/app/QtTestSupport.h"

using namespace vellumo::kvconv;

namespace {

// Acts on the dialog that is open when the event loop next runs.
void WhenShown(const std::function<void(TdlgPassword*)>& Act) {
  QTimer::singleShot(0, [Act] {
    for (QWidget* W : QApplication::topLevelWidgets())
      if (auto* D = dynamic_cast<TdlgPassword*>(W); D && D->isVisible()) Act(D);
  });
}

TEST(PasswordDialog, AnswersThroughTheConverterPrompt) {
  vellumo::app::testing::OffscreenApp();
  InstallPasswordDialog(nullptr);
  std::string Caption;
  WhenShown([&](TdlgPassword* D) {
    Caption = D->windowTitle().toStdString();
    EXPECT_EQ(D->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(D->OkButton()->text(), "&Ok");
    EXPECT_TRUE(D->OkButton()->isDefault());
    D->PasswordEdit()->setText("secret");
    D->OkButton()->click();
  });
  std::string Typed;
  ASSERT_TRUE(PasswordPrompt()("Password for - a.pdf", Typed));
  EXPECT_EQ(Typed, "secret");
  EXPECT_EQ(Caption, "Password for - a.pdf");
  WhenShown([](TdlgPassword* D) { D->CancelButton()->click(); });
  std::string None = "unchanged";
  EXPECT_FALSE(PasswordPrompt()("Password for - b.pdf", None));
  EXPECT_EQ(None, "unchanged");
  SetPasswordPrompt(nullptr);
}

}  // namespace
