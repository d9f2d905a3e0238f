// Without a factory from the program, the main window shows start-up's placeholder.
#include <QLabel>
#include <QWidget>
#include <QtTest>

#include "brennix/app/startup/RootView.h"

namespace brennix::app::startup {

class RootViewTests : public QObject {
  Q_OBJECT
 private slots:
  void placeholderIsOwnedByTheWindowAndShowsPlainText() {
    QWidget parent;
    QWidget* view = CreatePlaceholderRootView(&parent);
    QVERIFY(view);
    QCOMPARE(view->parent(), &parent);
    auto* label = view->findChild<QLabel*>();
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
  }
};

}  // namespace brennix::app::startup

QTEST_MAIN(brennix::app::startup::RootViewTests)
#include "RootViewTests.moc"
