// brennix-test-host: a host of the session protocol for tests and trying things out.
//
//   brennix-test-host --secret S [--port 26997] [--code 123456789] [--size 1280x720]
//                     [--fps 30] [--codecs hevc,h264] [--displays 2] [--no-audio]
//                     [--server URL --host-token T] [--refuse-secret]
//                     [--close-after MS] [--stall-after MS] [--drop-after MS]
//                     [--malformed-after MS --malformed KIND] [--log-frames]
//                     [--salon MS:on,MS:off,...]
//
// Prints "LISTENING <port>" once it accepts connections (after registering with the
// server when one is given), then one JSON line per event and input received.
// The secret may also come from BRENNIX_TEST_HOST_SECRET.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "TestHost.h"

namespace {

int Usage(const char* why) {
  std::fprintf(stderr, "brennix-test-host: %s\n", why);
  return 2;
}

bool Post(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& token, const QJsonObject& body) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
  QNetworkReply* reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  reply->deleteLater();
  return reply->isFinished() && status >= 200 && status < 300;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testhost::Options o;
  if (const char* s = std::getenv("BRENNIX_TEST_HOST_SECRET")) o.secret = s;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString a = args[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= args.size()) return {};
      return args[++i].toStdString();
    };
    auto number = [&]() { return std::atoi(next().c_str()); };
    if (a == "--port") o.port = static_cast<std::uint16_t>(number());
    else if (a == "--code") o.code = next();
    else if (a == "--name") o.name = next();
    else if (a == "--secret") o.secret = next();
    else if (a == "--host-value") o.hostValue = next();
    else if (a == "--size") {
      if (std::sscanf(next().c_str(), "%dx%d", &o.width, &o.height) != 2) return Usage("bad --size");
    } else if (a == "--fps") o.fps = number();
    else if (a == "--displays") o.displays = number();
    else if (a == "--codecs") {
      o.codecs.clear();
      for (const QString& c : QString::fromStdString(next()).split(',', Qt::SkipEmptyParts)) o.codecs.push_back(c.toStdString());
    } else if (a == "--no-audio") o.audio = false;
    else if (a == "--no-video") o.video = false;
    else if (a == "--refuse-secret") o.refuseSecret = true;
    else if (a == "--log-frames") o.logFrames = true;
    else if (a == "--close-after") o.closeAfterMs = number();
    else if (a == "--stall-after") o.stallAfterMs = number();
    else if (a == "--drop-after") o.dropAfterMs = number();
    else if (a == "--malformed-after") o.malformedAfterMs = number();
    else if (a == "--malformed") o.malformedKind = next();
    else if (a == "--server") o.serverUrl = next();
    else if (a == "--host-token") o.hostToken = next();
    else if (a == "--salon") {
      // Times after the session went live at which the host opens or closes its salon.
      for (const QString& step : QString::fromStdString(next()).split(',', Qt::SkipEmptyParts)) {
        const QStringList parts = step.split(':');
        bool ok = false;
        const int ms = parts.value(0).toInt(&ok);
        if (parts.size() != 2 || !ok || ms < 0 || (parts[1] != "on" && parts[1] != "off")) return Usage("bad --salon step");
        o.salonScript.emplace_back(ms, parts[1] == "on");
      }
    }
    else return Usage(("unknown switch " + a.toStdString()).c_str());
  }
  if (o.secret.empty()) return Usage("a secret is required (--secret or BRENNIX_TEST_HOST_SECRET)");
  if (o.width < 16 || o.height < 16 || o.width % 2 || o.height % 2 || o.fps < 1 || o.fps > 240) return Usage("bad size or rate");

  testhost::TestHost host(o);
  const std::uint16_t port = host.Listen();
  if (port == 0) return Usage("cannot listen on the port");

  QNetworkAccessManager manager;
  QUrl base;
  if (!o.serverUrl.empty()) {
    base = QUrl(QString::fromStdString(o.serverUrl));
    if (!base.path().endsWith('/')) base.setPath(base.path() + '/');
    QJsonObject body{{"code", QString::fromStdString(o.code)},
                     {"name", QString::fromStdString(o.name)},
                     {"address", "127.0.0.1"},
                     {"port", static_cast<int>(port)}};
    if (!Post(manager, base.resolved(QUrl("api/hosts/register")), QByteArray::fromStdString(o.hostToken), body)) {
      return Usage("the server refused the registration");
    }
  }
  std::printf("LISTENING %u\n", static_cast<unsigned>(port));
  std::fflush(stdout);
  const int result = app.exec();
  if (!o.serverUrl.empty()) {
    Post(manager, base.resolved(QUrl("api/hosts/unregister")), QByteArray::fromStdString(o.hostToken),
         QJsonObject{{"code", QString::fromStdString(o.code)}});
  }
  return result;
}
