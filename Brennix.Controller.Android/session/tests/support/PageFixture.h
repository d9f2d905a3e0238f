#pragma once
// A session page on a scripted session in a shown window, with the page's
// environment scripted: clock, permission, microphone objects, ending, and no
// gamepad bridge or salon panel.
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include "ScriptedSessionLink.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/app/shell/ShellView.h"

namespace brennix::app::session::testing {

// A microphone that delivers what the test pushes, on the test's thread.
class ScriptedCapture final : public client::IAudioCapture {
 public:
  void Start(FrameSink frames, ErrorSink errors) override;
  void Stop() override;
  static inline std::atomic<int> starts{0}, stops{0};
  static inline FrameSink sink;
};

// An encoder that fails every block when `fail` is set.
class ScriptedEncoder final : public client::IAudioEncoder {
 public:
  std::vector<QByteArray> Encode(std::span<const float> samples) override;
  static inline std::atomic<bool> fail{false};
};

struct EndedSession {
  std::optional<QString> message, code;
};

class PageFixture {
 public:
  PageFixture();
  ~PageFixture();
  // Makes the page (television layout when `tv`), after `script` has set the session up.
  SessionPage* Make(bool tv = false, const std::function<void(ScriptedSessionLink&)>& script = {},
                    QSize size = {1000, 600});
  void Destroy();
  // Runs posted work until nothing more is queued.
  static void Settle(int rounds = 5);
  // A CPU frame through the page's handler, as the client raises it.
  void SendFrame(const std::shared_ptr<client::VideoBitmap>& bitmap, int width = 320, int height = 180);

  QTemporaryDir dir;
  ManualClock clock;
  std::unique_ptr<QWidget> window;
  shell::ShellView* shell = nullptr;
  std::shared_ptr<ScriptedSessionLink> link;
  // Set: the page runs on this session instead of the scripted one.
  std::shared_ptr<SessionLink> realLink;
  QPointer<SessionPage> page;
  std::vector<EndedSession> ended;
  bool permissionGranted = false;
  std::vector<std::shared_ptr<QPromise<bool>>> permissionRequests;
  QWidget* surfaceHost = nullptr;
  bool withSurfaceHost = false;
  // With withSurfaceHost: the media part's VideoSurfaceHost rather than a plain control.
  bool realSurfaceHost = false;
};

}  // namespace brennix::app::session::testing
