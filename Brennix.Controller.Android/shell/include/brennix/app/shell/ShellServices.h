#pragma once
// What the shell uses of the core library (account, release history, settings),
// the platform (safe-area insets, application version) and time, behind
// replaceable functions so that tests and tools can put their own in. A
// default-made record has no account, an empty history and takes the insets
// from the activity.
#include <functional>
#include <optional>
#include <vector>

#include <QMargins>
#include <QString>

#include "brennix/app/shell/ReleaseNotesView.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/StaticHooks.h"
#include "brennix/runtime/Clock.h"

namespace brennix::app::shell {

struct ShellServices {
  // AccountService.Shared
  std::function<std::optional<AccountProfileView>()> currentAccount = [] { return std::nullopt; };
  std::function<void()> refreshAccount = [] {};      // fire-and-forget; reports through accountChanged
  startup::StaticEvent<>* accountChanged = nullptr;  // any thread

  // ReleaseHistory and its seen-version store
  std::function<QString()> currentVersion = [] { return QString(); };
  std::function<std::vector<ReleaseEntryView>()> unseenEntries = [] { return std::vector<ReleaseEntryView>{}; };
  std::function<void(const QString& version)> markSeen = [](const QString&) {};
  std::function<std::vector<ReleaseEntryView>(int count)> latestEntries = [](int) {
    return std::vector<ReleaseEntryView>{};
  };

  // DataFileNotices: what the stores set aside or cannot read, each text once.
  std::function<QStringList()> takeDataFileNotices = [] { return QStringList{}; };
  startup::StaticEvent<>* dataFileNoticesPosted = nullptr;  // any thread

  // CoreSettingsStore + ServerAddress.OrDefault
  std::function<QString()> defaultServerAddress = [] { return QStringLiteral("https://connect.brennix.net"); };
  // SettingsPage.GetAppVersion: the application's version name.
  std::function<QString()> appVersion = &ShellServices::PackageVersionName;
  // The window's safe-area insets in device-independent units; empty: from the
  // activity's window insets (ComputeSafeAreaInsets).
  std::function<QMargins()> safeAreaInsets;
  // Connected gamepad names (MainActivity.GetConnectedGamepadNames).
  std::function<QStringList()> gamepadNames;
  // Opens a link (MainActivity.OpenUri).
  std::function<bool(const QString&)> openUri;

  Clock* clock = &Clock::Steady();

  // The process's services: the core library's account service, release history and
  // settings (replace members in tests and tools).
  static ShellServices& Current();
  static ShellServices FromCoreLibrary();
  // The version name the application was built with (the application object's
  // version when one was set).
  static QString PackageVersionName();
};

}  // namespace brennix::app::shell
