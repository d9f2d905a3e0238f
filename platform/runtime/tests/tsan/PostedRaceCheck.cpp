// A deliberate race through a posted closure: the worker writes after it posts, so
// nothing orders that write with the closure's read. ThreadSanitizer must report it;
// the CTest entry passes only on the report, so a suppression that hides races at the
// hand-off to the event loop fails it.
#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

#include "brennix/runtime/Async.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QObject context;
  int shared = 0;
  std::atomic<bool> read{false};
  std::thread worker([&] {
    brennix::Post(&context, [&] {
      volatile int seen = shared;
      static_cast<void>(seen);
      read = true;
      app.quit();
    });
    shared = 1;
  });
  QTimer::singleShot(10000, &app, [&] { app.quit(); });
  app.exec();
  worker.join();
  return read ? 0 : 1;
}
