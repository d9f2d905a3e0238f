// brennix-test-server: the server API on a loopback port, in memory. Prints
// "LISTENING <port>" as its first line; stops on SIGTERM/SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QStringList>
#include <QUdpSocket>

#include <unistd.h>

#include "TestServer.h"

namespace {
// Read end first, write end second. The handler writes a byte and the event loop sees it, since
// quitting the application directly inside a signal handler is not allowed; write() is.
int signalPipe[2] = {-1, -1};
void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

// Returns the exit status 2, so that main can report a failure and leave in one statement.
int Usage(const char* why) {
  std::fprintf(stderr,
               "brennix-test-server: %s\n"
               "usage: brennix-test-server [--port N] [--base-path /p/] [--host-token T]\n"
               "       [--identity CODE[:NAME]] [--announce CODE[:NAME]] [--exit-with-stdin] [--hang] [--delay-ms N] "
               "[--fail-status N] [--malformed]\n"
               "       [--read-limit-ms N] [--log-limit N] [--token-limit N]\n",
               why);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testserver::Options o;
  bool exitWithStdin = false;
  QString announceCode, announceName;
  o.hostToken = qgetenv("BRENNIX_TEST_HOST_TOKEN");
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    // Steps `i` past the value it takes. At the end of the line it gives an empty string, which
    // reads as 0 for numbers: a bare "--port" asks the system for a free port.
    auto next = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
    if (a == "--port") o.port = static_cast<quint16>(next().toUInt());
    else if (a == "--base-path") o.basePath = next();
    else if (a == "--host-token") o.hostToken = next().toUtf8();
    else if (a == "--identity") {
      const QString v = next();
      // Splits at the first colon only, so "123456789:Desk:2" gives the code 123456789 and the
      // name "Desk:2".
      o.identityCode = v.section(':', 0, 0);
      o.identityName = v.section(':', 1);
    } else if (a == "--announce") {
      const QString v = next();
      announceCode = v.section(':', 0, 0);
      announceName = v.section(':', 1);
    } else if (a == "--hang") o.hang = true;
    else if (a == "--delay-ms") o.delayMs = next().toInt();
    else if (a == "--fail-status") o.failStatus = next().toInt();
    else if (a == "--malformed") o.malformed = true;
    else if (a == "--exit-with-stdin") exitWithStdin = true;
    else if (a == "--read-limit-ms") o.readLimitMs = next().toInt();
    else if (a == "--log-limit") o.logLimit = next().toInt();
    else if (a == "--token-limit") o.tokenLimit = next().toInt();
    else return Usage(("unknown switch " + a.toStdString()).c_str());
  }
  // A missing or non-numeric limit arrives here as 0. Below zero, the trimming loops in TestServer
  // could not reach their end, as no list has a negative size.
  if (o.readLimitMs < 1 || o.logLimit < 1 || o.tokenLimit < 1) return Usage("limits must be positive");
  // The pipe must exist before the handlers are installed, or an early signal would write to
  // descriptor -1. A signal that comes before app.exec() leaves its byte in the pipe and stops the
  // program once the loop runs.
  if (::pipe(signalPipe) != 0) return Usage("no pipe");
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

  // A test that dies must not leave its server behind: the pipe's end is the signal.
  std::unique_ptr<QSocketNotifier> stdinWatch;
  if (exitWithStdin) {
    stdinWatch = std::make_unique<QSocketNotifier>(0, QSocketNotifier::Read);
    QObject::connect(stdinWatch.get(), &QSocketNotifier::activated, &app, [&] {
      char buffer[256];
      // Input that does arrive is read and thrown away, otherwise the notifier would keep firing
      // for it. Only end of file or a read error quits.
      if (::read(0, buffer, sizeof buffer) <= 0) app.quit();
    });
  }

  // Answers the local-network search for one host (docs/protocol.md), so a host on
  // this machine is also found without the directory.
  QUdpSocket announcer;
  if (!announceCode.isEmpty()) {
    // A failed bind is not fatal: the HTTP server still starts, only the search stays unanswered.
    if (!announcer.bind(QHostAddress::AnyIPv4, 26997, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
      std::fprintf(stderr, "brennix-test-server: the local search port is taken; not announcing\n");
    }
    QObject::connect(&announcer, &QUdpSocket::readyRead, &app, [&] {
      // Reads until nothing is pending, because readyRead is not emitted again for datagrams left
      // in the queue. Data that is not a JSON object yields an empty query and is skipped.
      while (announcer.hasPendingDatagrams()) {
        QNetworkDatagram datagram = announcer.receiveDatagram(2048);
        const QJsonObject query = QJsonDocument::fromJson(datagram.data()).object();
        if (query.value("query").toString() != QLatin1String("brennix.hosts")) continue;
        const QJsonObject answer{{"code", announceCode}, {"name", announceName}, {"address", "127.0.0.1"}};
        announcer.writeDatagram(datagram.makeReply(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
      }
    });
  }

  testserver::TestServer server(o);
  const quint16 port = server.Listen();
  if (port == 0) return Usage("cannot listen on the port");
  std::printf("LISTENING %u\n", static_cast<unsigned>(port));
  // Flushed at once, as output to a pipe is buffered and a parent waiting for the port would not
  // see the line.
  std::fflush(stdout);
  return app.exec();
}
