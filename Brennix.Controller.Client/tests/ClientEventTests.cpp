// Events with add and remove tokens, and the salon channel's change signal.
#include <QtTest>

#include "brennix/client/ClientEvent.h"
#include "brennix/client/SalonChannel.h"

using namespace brennix::client;

class ClientEventTests : public QObject {
  Q_OBJECT
 private slots:
  // The throwing handler sits between the other two and is never removed, so c1 and c2 prove that
  // Raise goes on after a throw and lets nothing escape to its caller. The third Raise reaches
  // only the thrower and adds no call.
  void RemovedHandlersAreNotCalledAndOthersSurviveAThrow() {
    ClientEvent<int> event;
    QList<QString> calls;
    const auto a = event.Add([&](int v) { calls << QString("a%1").arg(v); });
    event.Add([&](int) { throw std::runtime_error("handler bug"); });
    const auto c = event.Add([&](int v) { calls << QString("c%1").arg(v); });
    QVERIFY(a != c);
    event.Raise(1);
    event.Remove(a);
    event.Raise(2);
    event.Remove(c);
    event.Remove(c);  // twice: harmless
    event.Raise(3);
    QCOMPARE(calls, (QList<QString>{"a1", "c1", "c2"}));
    QCOMPARE(event.Add({}), EventToken(0));  // an empty handler is not added
  }

  void AHandlerMayRemoveItselfWhileRaised() {
    ClientEvent<> event;
    int calls = 0;
    EventToken self = 0;
    // The handler captures the variable by reference because its token exists only once Add has
    // returned.
    self = event.Add([&] {
      ++calls;
      event.Remove(self);
    });
    event.Raise();
    event.Raise();
    QCOMPARE(calls, 1);
  }

  void SalonChangedOnlyWhenTheValueChanges() {
    SalonChannel salon;
    int changes = 0;
    const auto token = salon.Changed.Add([&] { ++changes; });
    // A new channel is already inactive, so this sets the value it has and raises nothing.
    salon.SetActive(false);
    QCOMPARE(changes, 0);
    salon.SetActive(true);
    salon.SetActive(true);
    QVERIFY(salon.IsActive());
    QCOMPARE(changes, 1);
    salon.Changed.Remove(token);
    // The value does change here, from true to false; the count stays at 1 because the handler is
    // gone.
    salon.SetActive(false);
    QCOMPARE(changes, 1);
  }
};

QTEST_GUILESS_MAIN(ClientEventTests)
#include "ClientEventTests.moc"
