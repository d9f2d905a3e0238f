// The shell's strong root view wins over start-up's placeholder even though
// start-up's library is loaded first.
#include <QWidget>
#include <QtTest>

#include "brennix/app/RootView.h"

class RootViewTests : public QObject {
  Q_OBJECT
 private slots:
  void strongDefinitionWins() {
    QWidget parent;
    QWidget* view = brennix::app::CreateRootView(&parent);
    QVERIFY(view);
    QCOMPARE(view->objectName(), QStringLiteral("strongRootView"));
    QCOMPARE(view->parent(), &parent);
  }
};

QTEST_MAIN(RootViewTests)
#include "RootViewTests.moc"
