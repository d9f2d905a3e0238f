// brennix-test-host: a host of the session protocol for tests and trying things out.
//
//   brennix-test-host --secret S [--port 26997] [--code 123456789] [--size 1280x720]
//                     [--fps 30] [--codecs hevc,h264] [--displays 2] [--no-audio]
//                     [--numeric-option N]
//                     [--server URL --host-token T] [--refuse-secret]
//                     [--close-after MS] [--stall-after MS] [--drop-after MS]
//                     [--malformed-after MS --malformed KIND] [--log-frames]
//                     [--mic-lines packets|summary]
//                       KIND: unknown-type oversize truncated bad-utf8 zero-size foreign-codec
//                             handshake-again unsealed flood oversize-picture resized-picture
//                             bad-audio
//                     [--stop-reading-after MS] [--read-slice-after MS] [--trickle-after MS]
//                     [--handshake-limit MS] [--confirm-limit MS] [--free-guesses N]
//                     [--first-penalty MS] [--max-penalty MS] [--code-guesses N]
//                     [--code-guess-interval MS]
//                     [--send-backlog BYTES] [--inactivity-limit MS]
//                     [--salon MS:on,MS:off,...]
//
// Prints "LISTENING <port>" once it accepts connections (after registering with the
// server when one is given), then one JSON line per event and input received.
// The secret may also come from BRENNIX_TEST_HOST_SECRET. The fault switches' MS
// count from the session's first picture (from the set-up with --no-video).
// --inactivity-limit (10000) ends a live session whose client sent nothing (not even
// a ping) for that long, with Close reason 5.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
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

// Returns the exit status 2 so that callers can write return Usage(...). The text goes to stderr,
// which leaves stdout to the lines a test reads.
int Usage(const char* why) {
  std::fprintf(stderr, "brennix-test-host: %s (--help lists the switches)\n", why);
  return 2;
}

// Nothing ties this text to the switch table in ParseSwitches, so a new switch needs a line in
// both.
constexpr const char* kHelp = R"(brennix-test-host: a host of the session protocol for tests.
  --secret S (or BRENNIX_TEST_HOST_SECRET)   --port N (26997)   --code C   --name N
  --host-value V   --size WxH   --fps N   --codecs a,b   --displays N   --numeric-option N
  --no-audio   --no-video   --log-frames   --server URL --host-token T   --refuse-secret
  --mic-lines packets|summary   one "mic" line per microphone packet, or (default) one
                                "mic_summary" line a second: packets, samples, rms
  --handshake-limit MS   --confirm-limit MS   --send-backlog BYTES
  --free-guesses N   --first-penalty MS   --max-penalty MS        guesses per source
  --code-guesses N   --code-guess-interval MS                     guesses per code
  --inactivity-limit MS   a live session whose client sent nothing (not even a ping)
                          for this long ends with Close reason 5 (10000)
Faults, MS after the session's first picture (after the set-up with --no-video):
  --close-after MS   --stall-after MS (goes silent)   --drop-after MS (drops the link)
  --trickle-after MS (one byte every 200 ms)   --stop-reading-after MS
  --read-slice-after MS (reads 256 KiB once more)   --salon MS:on,MS:off,...
  --malformed-after MS --malformed KIND, KIND one of: unknown-type oversize truncated
    bad-utf8 zero-size foreign-codec handshake-again unsealed flood
    oversize-picture (announces 16x16, then a key frame declaring 8192x8192)
    resized-picture (announces 16x16, then a key frame declaring 64x64)
    decoy-picture (announces 16x16, then a key frame declaring 16x16, then 8192x8192)
    unreadable-picture (announces 16x16, then a key frame declaring 65536x16)
    bad-audio (150 audio packets no Opus decoder takes)
)";

// "300:on,900:off": the times into the live session at which the salon opens or closes.
bool ParseSalonScript(const std::string& text, std::vector<std::pair<int, bool>>& script) {
  // SkipEmptyParts lets a trailing comma pass. Steps are appended in the order given, neither
  // sorted nor cleared first, so a second --salon adds to the first.
  for (const QString& step : QString::fromStdString(text).split(',', Qt::SkipEmptyParts)) {
    const QStringList parts = step.split(':');
    bool ok = false;
    const int ms = parts.value(0).toInt(&ok);
    // The size is tested before parts[1] is read, so a step with no colon is refused instead of
    // indexed out of range. "300:on" becomes {300, true}; "300:open" or "x:on" fails the whole
    // script.
    if (parts.size() != 2 || !ok || ms < 0 || (parts[1] != "on" && parts[1] != "off")) return false;
    script.emplace_back(ms, parts[1] == "on");
  }
  return !script.empty();
}

// Sends one JSON request and blocks until it is answered or 5 seconds pass, by running a local
// event loop in which this thread's other events go on. True means a finished reply with a 2xx
// status; a reply without an HTTP status reads as 0 and so counts as a failure.
bool Post(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& token, const QJsonObject& body) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
  QNetworkReply* reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The loop is the timer's context, so when a reply comes early the pending shot is dropped as
  // the loop is destroyed.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  reply->deleteLater();
  return reply->isFinished() && status >= 200 && status < 300;
}

// Reads the switches into `o`; an exit status when the program ends there (help or a bad switch).
std::optional<int> ParseSwitches(const QStringList& args, testhost::Options& o) {
  // Each switch and what it sets; a new one is one more line.
  using Next = std::function<std::string()>;
  // atoi gives 0 for text that is no number and for a missing value, so the handlers that demand
  // more than 0 refuse both at once.
  const auto number = [](const Next& next) { return std::atoi(next().c_str()); };
  // Each handler pulls its own value through Next and returns false to refuse it. Switches without
  // a value never call Next, so the argument after them is read as a switch. Handlers may write
  // into o before they check, since a refusal ends the program.
  const std::map<QString, std::function<bool(const Next&)>> switches{
      {"--port",
       [&](const Next& n) {
         o.port = static_cast<std::uint16_t>(number(n));
         return true;
       }},
      {"--code",
       [&](const Next& n) {
         o.code = n();
         return true;
       }},
      {"--name",
       [&](const Next& n) {
         o.name = n();
         return true;
       }},
      {"--secret",
       [&](const Next& n) {
         o.secret = n();
         return true;
       }},
      {"--host-value",
       [&](const Next& n) {
         o.hostValue = n();
         return true;
       }},
      {"--size", [&](const Next& n) { return std::sscanf(n().c_str(), "%dx%d", &o.width, &o.height) == 2; }},
      {"--fps",
       [&](const Next& n) {
         o.fps = number(n);
         return true;
       }},
      {"--displays",
       [&](const Next& n) {
         o.displays = number(n);
         return true;
       }},
      {"--numeric-option",
       [&](const Next& n) {
         // The check is on the full int, as the 16-bit copy would hide an overflow: 65536 is
         // stored as 0, yet refused.
         const int v = number(n);
         o.numericOption = static_cast<std::uint16_t>(v);
         return v >= 0 && v <= 0xFFFF;
       }},
      {"--codecs",
       [&](const Next& n) {
         // Replaces whatever list was there, so the last --codecs wins; a list of commas alone is
         // refused.
         o.codecs.clear();
         for (const QString& c : QString::fromStdString(n()).split(',', Qt::SkipEmptyParts))
           o.codecs.push_back(c.toStdString());
         return !o.codecs.empty();
       }},
      {"--no-audio",
       [&](const Next&) {
         o.audio = false;
         return true;
       }},
      {"--no-video",
       [&](const Next&) {
         o.video = false;
         return true;
       }},
      {"--refuse-secret",
       [&](const Next&) {
         o.refuseSecret = true;
         return true;
       }},
      {"--log-frames",
       [&](const Next&) {
         o.logFrames = true;
         return true;
       }},
      {"--mic-lines",
       [&](const Next& n) {
         const std::string v = n();
         o.micPacketLines = v == "packets";
         return v == "packets" || v == "summary";
       }},
      {"--handshake-limit",
       [&](const Next& n) {
         o.handshakeLimitMs = number(n);
         return o.handshakeLimitMs > 0;
       }},
      {"--confirm-limit",
       [&](const Next& n) {
         o.confirmLimitMs = number(n);
         return o.confirmLimitMs > 0;
       }},
      {"--free-guesses",
       [&](const Next& n) {
         o.guesses.freeGuesses = number(n);
         return o.guesses.freeGuesses >= 0;
       }},
      {"--first-penalty",
       [&](const Next& n) {
         o.guesses.firstPenaltyMs = number(n);
         return o.guesses.firstPenaltyMs > 0;
       }},
      {"--max-penalty",
       [&](const Next& n) {
         o.guesses.maxPenaltyMs = number(n);
         return o.guesses.maxPenaltyMs > 0;
       }},
      {"--code-guesses",
       [&](const Next& n) {
         o.guesses.codeBurst = number(n);
         return o.guesses.codeBurst > 0;
       }},
      {"--code-guess-interval",
       [&](const Next& n) {
         o.guesses.codeIntervalMs = number(n);
         return o.guesses.codeIntervalMs > 0;
       }},
      {"--send-backlog",
       [&](const Next& n) {
         o.sendBacklogBytes = static_cast<std::size_t>(number(n));
         return o.sendBacklogBytes >= 4096;
       }},
      {"--inactivity-limit",
       [&](const Next& n) {
         o.inactivityLimitMs = number(n);
         return o.inactivityLimitMs > 0;
       }},
      {"--close-after",
       [&](const Next& n) {
         o.closeAfterMs = number(n);
         return true;
       }},
      {"--stall-after",
       [&](const Next& n) {
         o.stallAfterMs = number(n);
         return true;
       }},
      {"--drop-after",
       [&](const Next& n) {
         o.dropAfterMs = number(n);
         return true;
       }},
      {"--malformed-after",
       [&](const Next& n) {
         o.malformedAfterMs = number(n);
         return true;
       }},
      {"--malformed",
       [&](const Next& n) {
         o.malformedKind = n();
         return true;
       }},
      {"--salon", [&](const Next& n) { return ParseSalonScript(n(), o.salonScript); }},
      {"--stop-reading-after",
       [&](const Next& n) {
         o.stopReadingAfterMs = number(n);
         return true;
       }},
      {"--read-slice-after",
       [&](const Next& n) {
         o.readSliceAfterMs = number(n);
         return true;
       }},
      {"--trickle-after",
       [&](const Next& n) {
         o.trickleAfterMs = number(n);
         return true;
       }},
      {"--server",
       [&](const Next& n) {
         o.serverUrl = n();
         return true;
       }},
      {"--host-token",
       [&](const Next& n) {
         o.hostToken = n();
         return true;
       }},
  };
  // Index 0 is the program's name. The counter moves inside Next as well: with --fps 60
  // --no-audio, the handler steps i from 1 to 2 and the loop then goes on at 3.
  for (int i = 1; i < args.size(); ++i) {
    const QString name = args[i];
    // Ends at once with status 0, but only when the loop gets here: a bad switch further left is
    // reported first, and --name --help takes --help as the name.
    if (name == QLatin1String("--help")) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    const auto it = switches.find(name);
    // A value left over after a switch that takes none ends up here too, such as yes in --no-audio
    // yes. The temporary string lives until Usage returns.
    if (it == switches.end()) return Usage(("unknown switch " + args[i].toStdString()).c_str());
    const Next next = [&]() -> std::string { return i + 1 < args.size() ? args[++i].toStdString() : std::string(); };
    // name was copied before the handler ran; args[i] may by now be the value, not the switch.
    if (!it->second(next)) return Usage(("bad value for " + name.toStdString()).c_str());
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before the network manager and the event loops; arguments() also needs it.
  QCoreApplication app(argc, argv);
  testhost::Options o;
  // Read before the switches, so that --secret overrides the environment.
  if (const char* s = std::getenv("BRENNIX_TEST_HOST_SECRET")) o.secret = s;
  // The test is for a status being present, not for its value, so the 0 of --help ends the program
  // too.
  if (const auto status = ParseSwitches(app.arguments(), o)) return *status;
  if (o.secret.empty()) return Usage("a secret is required (--secret or BRENNIX_TEST_HOST_SECRET)");
  // Sizes must be even because 4:2:0 pictures have chroma planes half as wide and half as high;
  // 1280x720 passes and 1279x720 does not. The lower bound on fps also catches the 0 that atoi
  // gives for a bad number.
  if (o.width < 16 || o.height < 16 || o.width % 2 || o.height % 2 || o.fps < 1 || o.fps > 240)
    return Usage("bad size or rate");

  testhost::TestHost host(o);
  // Listening comes before registering, so the server is told the port that Listen returned and
  // not just the one asked for. 0 stands for failure.
  const std::uint16_t port = host.Listen();
  if (port == 0) return Usage("cannot listen on the port");

  QNetworkAccessManager manager;
  QUrl base;
  if (!o.serverUrl.empty()) {
    base = QUrl(QString::fromStdString(o.serverUrl));
    // QUrl::resolved replaces whatever follows the last slash. With a base path of /app the
    // request would go to /api/hosts/register; with /app/ it goes to /app/api/hosts/register.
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
  // Output to a pipe is normally block-buffered, so without the flush a parent waiting for this
  // line could wait for ever.
  std::fflush(stdout);
  const int result = app.exec();
  if (!o.serverUrl.empty()) {
    // Post runs its own loop, so it works after app.exec has returned. The result is ignored: the
    // program is ending and keeps its exit status. This is reached only when the event loop quits,
    // not when a signal kills the process.
    Post(manager, base.resolved(QUrl("api/hosts/unregister")), QByteArray::fromStdString(o.hostToken),
         QJsonObject{{"code", QString::fromStdString(o.code)}});
  }
  return result;
}
