// Without a factory from the program, the main window shows start-up's placeholder.
#include <QLabel>
#include <QWidget>
#include <QtTest>

#include "brennix/app/startup/RootView.h"

class RootViewTests : public QObject {
  Q_OBJECT
 private slots:
  void placeholderIsOwnedByTheWindowAndShowsPlainText() {
    QWidget parent;
    QWidget* view = brennix::app::CreatePlaceholderRootView(&parent);
    QVERIFY(view);
    QCOMPARE(view->parent(), &parent);
    auto* label = view->findChild<QLabel*>();
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
  }
};

QTEST_MAIN(RootViewTests)
#include "RootViewTests.moc"
