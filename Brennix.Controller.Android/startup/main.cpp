// The composition root: the one place that knows every part of the application.
#include "brennix/app/AndroidApplication.h"
#include "brennix/app/GamepadBridge.h"
#include "brennix/app/InputModeTracker.h"
#include "brennix/app/KitEnvironment.h"
#include "brennix/app/SessionPage.h"
#include "brennix/app/SessionSalon.h"
#include "brennix/app/ShellView.h"
#include "brennix/app/Theme.h"

int main(int argc, char** argv) {
  using namespace brennix::app;
  // The tracker takes the activity's input-mode slots before the shell attaches
  // (the shell fills them only while they are empty); the shell's flag follows it.
  InputModeTracker::Install();
  InputMode::SetProvider([] { return InputModeTracker::IsGamepadActive(); });
  InputModeTracker::GamepadActiveChanged.Add([] { InputMode::SetGamepadActive(InputModeTracker::IsGamepadActive()); });
  GamepadBridge::Install();

  AppParts parts;
  parts.applyTheme = [](QApplication& app) { ApplyTheme(app); };
  parts.createRootView = [](QWidget* parent) {
    ShellPageFactories pages;
    InstallSessionPage(pages);
    SessionSalon::Install(SessionEnvironment::Current());
    ShellView::SetPageFactories(pages);
    return CreateRootView(parent);
  };
  return AndroidApplication::Run(argc, argv, parts);
}
