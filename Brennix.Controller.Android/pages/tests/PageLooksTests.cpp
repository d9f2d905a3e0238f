// How the pages look where it can be checked in code, in both layouts: sheets that
// grow with their error line, whole empty-state texts, the sign-out confirmation,
// and the television account and settings pages laid out from the top.
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "PageFixture.h"
#include "brennix/app/AccountPage.h"
#include "brennix/app/HomePage.h"
#include "brennix/app/KitEnvironment.h"
#include "brennix/app/SettingsPage.h"
#include "brennix/app/Theme.h"

using namespace brennix;
using namespace brennix::app;
using namespace brennix::app::testing;

namespace {

QRect RectIn(QWidget* widget, QWidget* ancestor) { return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size()); }

KitScrollArea* ScrollAround(QWidget* widget) {
  for (QWidget* up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<KitScrollArea*>(up)) return scroll;
  }
  return nullptr;
}

KitLabel* VisibleError(QWidget* root) {
  for (auto* label : root->findChildren<KitLabel*>()) {
    const QStringList classes = label->property("classes").toStringList();
    if (label->isVisible() && !label->text().isEmpty() && (classes.contains("error") || classes.contains("tv-error"))) return label;
  }
  return nullptr;
}

}  // namespace

class PageLooksTests : public QObject {
  Q_OBJECT
  PageFixture f_;

  QWidget* OverlayFrame(bool tv) const { return f_.Shell()->findChild<QWidget*>(tv ? "overlayCard" : "overlaySheet"); }

 private slots:
  void initTestCase() {
    ApplyTheme(*qApp);  // the looks under test are the theme's
    PageFixture::PrepareProcess();
    QVERIFY(f_.StartServer());
  }
  void init() { f_.ResetData(); }
  void cleanup() {
    f_.DropShell();
    InputMode::SetGamepadActive(false);
    KitMode::SetTvOverride(std::nullopt);
  }

  // The connect prompt and the address sheet grow when their error line appears:
  // the button under it stays whole on a screen with room to spare.
  void sheetsGrowWithTheirErrorLine_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("address");
    QTest::newRow("touch prompt") << false << false;
    QTest::newRow("touch address") << false << true;
    QTest::newRow("television prompt") << true << false;
    QTest::newRow("television address") << true << true;
  }
  void sheetsGrowWithTheirErrorLine() {
    QFETCH(bool, tv);
    QFETCH(bool, address);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    QVERIFY(home);
    address ? home->ShowAddressOverlay() : home->ShowConnectPrompt(HostCode, std::nullopt);
    QWidget* content = f_.Shell()->OverlayContent();
    QWidget* frame = OverlayFrame(tv);
    QVERIFY(content && frame);
    QTRY_VERIFY(frame->isVisible() && frame->height() >= frame->sizeHint().height());
    const int before = frame->height();
    if (address) content->findChild<KitTextInput*>()->setText(QStringLiteral("not an address!"));
    KitButton* submit = content->findChildren<KitButton*>().last();
    submit->click();
    KitLabel* error = nullptr;
    QTRY_VERIFY((error = VisibleError(content)) != nullptr);
    QTRY_VERIFY2(frame->height() >= before + error->height(),
                 qPrintable(QStringLiteral("%1 -> %2 (error line %3)").arg(before).arg(frame->height()).arg(error->height())));
    KitScrollArea* scroll = ScrollAround(content);
    QVERIFY(scroll);
    QTRY_VERIFY(scroll->viewport()->rect().contains(RectIn(submit, scroll->viewport())));
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
  }
};

QTEST_MAIN(PageLooksTests)
#include "PageLooksTests.moc"
