/*
 * Runs a real SessionPage in a shown window while the process-wide environment around it is
 * replaced by scripted hooks. The constructor installs hooks that read the fixture's flags when
 * called, so a test can change a flag between steps. Make builds window, shell and page, Settle
 * delivers queued events, and Destroy takes the page down again, at the latest from the
 * destructor.
 */
#include "PageFixture.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "brennix/app/media/VideoSurfaceHost.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/startup/LocalPreferences.h"

namespace brennix::app::session::testing {

void ScriptedCapture::Start(FrameSink frames, ErrorSink) {
  ++starts;
  // captureFactory gives the capture object away, so the sink is kept in a static that a test can
  // call without holding the object.
  sink = std::move(frames);
}
void ScriptedCapture::Stop() {
  ++stops;
  sink = nullptr;
}

std::vector<QByteArray> ScriptedEncoder::Encode(std::span<const float> samples) {
  if (fail.load()) throw std::runtime_error("encoder refused the block");
  // One packet per block, one byte per 48 samples rounded down: 960 samples give 20 bytes, fewer
  // than 48 give an empty packet.
  return {QByteArray(static_cast<int>(samples.size() / 48), 'x')};
}

PageFixture::PageFixture() {
  qputenv("BRENNIX_DATA_DIR", dir.path().toUtf8());
  shell::ShellServices::Current() = shell::ShellServices{};
  shell::ShellServices::Current().clock = &clock;
  ScriptedEncoder::fail = false;
  auto& env = SessionEnvironment::Current();
  env = SessionEnvironment{};
  env.clock = &clock;
  env.endSession = [this](const std::optional<QString>& message, const std::optional<QString>& code) {
    ended.push_back({message, code});
  };
  env.hasRecordPermission = [this] { return permissionGranted; };
  env.requestPermission = [this](const QString&) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // Kept so the request stays pending until the test finishes it; destroying an unfinished
    // QPromise would cancel its future.
    permissionRequests.push_back(promise);
    return promise->future();
  };
  env.captureFactory = [] { return std::make_unique<ScriptedCapture>(); };
  env.encoderFactory = [] { return std::make_unique<ScriptedEncoder>(); };
  env.makeSurfaceHost = [this]() -> QWidget* {
    if (!withSurfaceHost) return nullptr;
    surfaceHost = realSurfaceHost ? new media::VideoSurfaceHost : new QWidget;
    return surfaceHost;
  };
  env.microphoneUnavailableReason = [] { return std::optional<QString>(); };
  // No gamepad bridge and no salon panel unless a test installs them.
  env.gamepad = SessionGamepadHooks{
      .attach = [](std::shared_ptr<client::SessionClient>) {},
      .detach = [] {},
      .setMode = [](int) {},
      .mode = [] { return 0; },
      .setEnabled = [](bool) {},
      .setLocalUiActive = [](bool) {},
      .subscribe = [](std::function<void()>, std::function<void()>) { return std::function<void()>([] {}); },
      .activeDeviceName = [] { return QString(); },
      .deviceNotice = [] { return QString(); },
  };
  env.salon = SessionSalonHooks{
      .setUp = [](SessionPage&, const QString&) {},
      .tearDown = [](SessionPage&) {},
      .takeKey = [](SessionPage&, int) { return false; },
  };
  link = std::make_shared<ScriptedSessionLink>();
}

PageFixture::~PageFixture() {
  // The page must go while its hooks still exist. The environment is reset afterwards because
  // those hooks capture this fixture.
  Destroy();
  SessionEnvironment::Current() = SessionEnvironment{};
  shell::KitMode::SetTvOverride(std::nullopt);
}

SessionPage* PageFixture::Make(bool tv, const std::function<void(ScriptedSessionLink&)>& script, QSize size) {
  shell::KitMode::SetTvOverride(tv);
  // Runs before the page is constructed, so the constructor already sees the scripted values.
  if (script) script(*link);
  window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  shell = new shell::ShellView;
  shell->hide();
  shell->setParent(window.get());
  page = new SessionPage(*shell, realLink ? realLink : link, QStringLiteral("Studio"), window.get());
  layout->addWidget(page);
  window->resize(size);
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
  Settle();
  return page;
}

void PageFixture::Destroy() {
  // The page was given a reference to the shell, which the window owns as a child, so the page is
  // deleted first. The QPointer then reads null, which makes a second Destroy harmless.
  delete page.data();
  window.reset();
  Settle();
}

void PageFixture::Settle(int rounds) {
  // Each round can deliver what the one before it posted; a longer chain of posts needs a larger
  // count.
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

void PageFixture::SendFrame(const std::shared_ptr<client::VideoBitmap>& bitmap, int width, int height) {
  // Marked pending before the event, so the handler finds the frame counted. A page running on
  // realLink does not listen to this link.
  link->pending.store(1);
  link->videoFrameReady.Raise(client::VideoFrame{bitmap, width, height, 0});
}

}  // namespace brennix::app::session::testing
