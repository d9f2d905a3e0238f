#pragma once
// Screen 2: defaults for new sessions, the layout mode, the connection settings
// (server address and two switches) and the about card. Every control writes its
// value at once.
#include <functional>
#include <map>

#include <QPointer>

#include "brennix/app/shell/ShellPages.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/core/CoreSettingsStore.h"

namespace brennix::app::pages {

class SettingsPage : public shell::SettingsPageBase {
  Q_OBJECT
 public:
  static inline const QString ProductWebAddress = QStringLiteral("https://brennix.net/");

  explicit SettingsPage(shell::ShellView& shell);
  static QString GetAppVersion();

  void SetHostModePreset(const QString& key);
  void SetFrameRate(int rate);
  void SetPointerModeToggle(bool value);
  void SetTvMode(const QString& value);
  // The one codec preference: the session page reads the same member.
  void SetOptionCode(const QString& code);
  void SetSessionFlag(bool on);
  // False when the preference could not be saved.
  static bool SetAutoConnect(bool on);
  static bool SetStartupQueryEnabled(bool on);
  static QString SelectedHostModePreset(const startup::LocalPreferences& preferences);
  void ApplyServerAddress();
  void ShowSettingsStatus(const QString& text, bool error);

  // The controls whose saves can fail; each has its own status line right under it.
  enum class Setting { Preset, FrameRate, Pointer, Codec, Layout, SessionFlag, Discovery, AutoConnect };
  shell::KitLabel* StatusOf(Setting setting) const;

  shell::KitTextInput* ServerInput() const { return serverInput_; }
  shell::KitLabel* StatusLine() const;
  QWidget* AutoConnectRow() const { return autoConnectRow_; }

 private:
  struct Controls;
  Controls BuildControls();
  QWidget* BuildTouchLayout();
  QWidget* BuildTvLayout();
  QWidget* BuildSwitch(const QString& title, const QString& hint, bool value, std::function<void(bool)> onChanged);
  QWidget* BuildToggleRow();
  void OpenLinkAsync(const QString& url);
  QWidget* WithStatus(Setting setting, QWidget* control, std::function<void()> showStored);
  // A failed save: the control shows the stored value again and its status line why.
  void Report(Setting setting, bool saved, const QString& notSaved);

  QPointer<shell::ShellView> shell_;
  core::CoreSettingsStore settings_;
  shell::KitTextInput* serverInput_ = nullptr;
  shell::KitLabel* touchStatus_ = nullptr;
  shell::KitLabel* tvStatus_ = nullptr;
  QWidget* autoConnectRow_ = nullptr;
  std::map<Setting, shell::KitLabel*> statusOf_;
  std::map<Setting, std::function<void()>> showStored_;
};

}  // namespace brennix::app::pages
