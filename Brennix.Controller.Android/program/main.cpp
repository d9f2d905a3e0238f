// The composition root: the one place that knows every part of the application.
#include "brennix/app/startup/AndroidApplication.h"
#include "brennix/app/gamepad/GamepadBridge.h"
#include "brennix/app/gamepad/InputModeTracker.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/media/MicrophoneCapture.h"
#include "brennix/app/media/OpusAudioEncoder.h"
#include "brennix/app/pages/PageFactories.h"
#include "brennix/app/session/SessionEnvironment.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/theme/Theme.h"

int main(int argc, char** argv) {
  using namespace brennix::app;
  // The tracker takes the activity's input-mode slots before the shell attaches
  // (the shell fills them only while they are empty); the shell's flag follows it.
  InputModeTracker::Install();
  InputMode::SetProvider([] { return InputModeTracker::IsGamepadActive(); });
  InputModeTracker::GamepadActiveChanged.Add([] { InputMode::SetGamepadActive(InputModeTracker::IsGamepadActive()); });
  GamepadBridge::Install();
  // The session's microphone uplink: the device's capture and a 64 kbit/s Opus encoder.
  SessionEnvironment& session = SessionEnvironment::Current();
  session.captureFactory = [] { return std::make_unique<MicrophoneCapture>(); };
  session.encoderFactory = [] { return std::make_unique<OpusAudioEncoder>(64000); };
  session.microphoneUnavailableReason = [] { return MicrophoneCapture::GetUnavailableReason(); };

  AppParts parts;
  parts.applyTheme = [](QApplication& app) { ApplyTheme(app); };
  parts.createRootView = [](QWidget* parent) {
    ShellPageFactories pages;
    InstallPageFactories(pages);
    InstallSessionPage(pages);
    ShellView::SetPageFactories(pages);
    return CreateRootView(parent);
  };
  return AndroidApplication::Run(argc, argv, parts);
}
