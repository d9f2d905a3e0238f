// The composition root: the one place that knows every part of the application.
#include "brennix/app/gamepad/GamepadBridge.h"
#include "brennix/app/gamepad/InputModeTracker.h"
#include "brennix/app/media/MicrophoneCapture.h"
#include "brennix/app/media/OpusAudioEncoder.h"
#include "brennix/app/pages/PageFactories.h"
#include "brennix/app/session/SessionEnvironment.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/startup/AndroidApplication.h"
#include "brennix/app/theme/Theme.h"

int main(int argc, char** argv) {
  using namespace brennix::app;
  // The tracker takes the activity's input-mode slots before the shell attaches
  // (the shell fills them only while they are empty); the shell's flag follows it.
  gamepad::InputModeTracker::Install();
  shell::InputMode::SetProvider([] { return gamepad::InputModeTracker::IsGamepadActive(); });
  gamepad::InputModeTracker::GamepadActiveChanged.Add(
      [] { shell::InputMode::SetGamepadActive(gamepad::InputModeTracker::IsGamepadActive()); });
  gamepad::GamepadBridge::Install();
  // The session's microphone uplink: the device's capture and a 64 kbit/s Opus encoder.
  session::SessionEnvironment& session = session::SessionEnvironment::Current();
  session.captureFactory = [] { return std::make_unique<media::MicrophoneCapture>(); };
  session.encoderFactory = [] { return std::make_unique<media::OpusAudioEncoder>(64000); };
  session.microphoneUnavailableReason = [] { return media::MicrophoneCapture::GetUnavailableReason(); };

  startup::AppParts parts;
  parts.applyTheme = [](QApplication& app) { theme::ApplyTheme(app); };
  parts.createRootView = [](QWidget* parent) {
    shell::ShellPageFactories pages;
    pages::InstallPageFactories(pages);
    session::InstallSessionPage(pages);
    shell::ShellView::SetPageFactories(pages);
    return shell::CreateRootView(parent);
  };
  return startup::AndroidApplication::Run(argc, argv, parts);
}
