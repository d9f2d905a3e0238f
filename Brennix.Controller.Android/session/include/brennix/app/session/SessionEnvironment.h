#pragma once
// What the session page reaches outside itself, as replaceable members so tests
// and the other subsystems plug in: the clock, the microphone objects and the
// permission, the gamepad bridge and the salon component. Every member is set: a
// default-made environment holds the application's own objects, and tests
// replace members with doubles (not with empty ones) before a page is made.
#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QString>
#include <QWidget>

#include "brennix/client/AudioUplink.h"
#include "brennix/runtime/Clock.h"

namespace brennix::client {
class SessionClient;
}

namespace brennix::app::session {

class SessionPage;

// The gamepad bridge as the page drives it.
struct SessionGamepadHooks {
  std::function<void(std::shared_ptr<client::SessionClient>)> attach;
  std::function<void()> detach;
  std::function<void(int mode)> setMode;
  std::function<int()> mode;
  std::function<void(bool)> setEnabled;
  std::function<void(bool)> setLocalUiActive;
  // Subscribes the bridge's status and menu events; returns the unsubscriber.
  std::function<std::function<void()>(std::function<void()> statusChanged, std::function<void()> menuRequested)>
      subscribe;
  std::function<QString()> activeDeviceName;  // empty: no selected device
  std::function<QString()> deviceNotice;
};

// The salon component: set up with the page and its host name, torn down first in
// the teardown.
struct SessionSalonHooks {
  std::function<void(SessionPage&, const QString& displayName)> setUp;
  std::function<void(SessionPage&)> tearDown;
  // True when the salon component took this salon key (menu = 10).
  std::function<bool(SessionPage&, int salonKey)> takeKey;
};

struct SessionEnvironment {
  // The application's own objects.
  SessionEnvironment();

  Clock* clock = &Clock::Steady();
  // The microphone objects handed to the uplink.
  client::AudioUplink::CaptureFactory captureFactory;
  client::AudioUplink::EncoderFactory encoderFactory;
  // Why the device cannot send its microphone; none when it can.
  std::function<std::optional<QString>()> microphoneUnavailableReason;
  std::function<bool()> hasRecordPermission;
  std::function<QFuture<bool>(const QString& permission)> requestPermission;
  // The video surface host (a control whose platform surface the decoders render
  // to); a null control: frames are shown from memory only.
  std::function<QWidget*()> makeSurfaceHost;
  SessionGamepadHooks gamepad;
  SessionSalonHooks salon;
  // Where the page goes when it ends; unset: the shell's EndSession.
  std::function<void(const std::optional<QString>& message, const std::optional<QString>& code)> endSession;

  // The process's environment (tests replace members before a page is made).
  static SessionEnvironment& Current();
};

}  // namespace brennix::app::session
