#pragma once
// The application's single main view: one page at a time (home, account,
// settings, or a running session), the touch or television chrome, one overlay,
// one toast, back and shoulder navigation, D-pad focus, safe-area padding, the
// account refresh throttle and the release notes.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QFuture>
#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "brennix/app/shell/DeadlineTimer.h"
#include "brennix/app/shell/FocusNavigation.h"
#include "brennix/app/shell/KitWidgets.h"
#include "brennix/app/shell/ShellPages.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/startup/StaticHooks.h"

class QStackedLayout;

namespace brennix::app::shell {

enum class ShellScreen { Home = 0, Account = 1, Settings = 2 };

struct ButtonHint {
  QString Glyph;
  QString Color;  // #RRGGBB
  QString Label;
  friend bool operator==(const ButtonHint&, const ButtonHint&) = default;
};

// One slot of the content: shows one page, parking the one it replaces.
class ContentHost : public QWidget {
  Q_OBJECT
 public:
  explicit ContentHost(QWidget* parking, QWidget* parent = nullptr);
  void SetContent(QWidget* content);
  // Takes the content out without parking it.
  QWidget* TakeContent();
  QWidget* Content() const { return content_; }

 private:
  QPointer<QWidget> parking_;
  QPointer<QWidget> content_;
};

class ShellView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::int64_t RefreshThrottleMs = 20'000;
  static constexpr std::int64_t WhatsNewDelayMs = 1'500;
  static constexpr std::int64_t InfoToastMs = 3'500;
  static constexpr std::int64_t ErrorToastMs = 6'000;
  static constexpr int ScreenCount = 3;

  // The pages to host; unset members fall back to the stand-ins.
  static void SetPageFactories(ShellPageFactories factories);

  explicit ShellView(QWidget* parent = nullptr);
  ~ShellView() override;

  void BuildShell();
  void ShowScreen(int screen);
  void ShowScreen(ShellScreen screen) { ShowScreen(static_cast<int>(screen)); }
  void RebuildShell();
  bool IsSessionShown() const;
  bool IsOverlayOpen() const;
  int CurrentScreen() const;

  void OpenSession(std::shared_ptr<client::SessionClient> client, const QString& displayName);
  // An error for the user where they look now: over the session when one is
  // shown, else as a toast.
  void ShowErrorOverSession(const QString& text);
  // Back from a session: `code` is the host code (text: a code may start with 0)
  // when the host closed the session, `message` an error to show otherwise.
  void EndSession(const std::optional<QString>& message, const std::optional<QString>& code);

  void ShowOverlay(const QString& title, QWidget* content);
  void CloseOverlay();
  void ShowToast(const QString& text, bool isError);
  // A toast for the user to see once the session that is about to open ends (a
  // session hides toasts): EndSession shows it, joined to its own message.
  void ShowToastAfterSession(const QString& text, bool isError);
  // What the stores could not read or set aside, as one error toast after `lead`
  // (when given); kept for later while a session is shown.
  void ShowDataFileNotices(const QString& lead = {});

  bool HandleBack();
  bool SwitchTab(int delta);
  bool EnsureFocusInActiveArea();
  Q_INVOKABLE QWidget* ActiveFocusArea() const;

  void SetButtonHints(const std::vector<ButtonHint>& hints);
  void SetServiceReachable(bool reachable);
  void RefreshIfDue(bool force);
  bool TryOpenExternalLink(const QString& url);
  QFuture<bool> OpenExternalLink(const QString& url);
  void ShowWhatsNew();
  void ShowReleaseNotes(bool all);
  static QString GetDefaultServerAddress();
  void ApplySafeAreaPadding();
  // The soft keyboard's pane: its top edge in this view's coordinates when open.
  void HandleKeyboardPane(bool open, std::optional<int> paneTopInShell);

  void OnAttachedToVisualTree();
  void OnDetachedFromVisualTree();
  // Runs due toast, what's-new and safe-area timers (tests moving a ManualClock).
  void PollTimers();

  // Read-outs for tests and the screenshot tool.
  QWidget* ContentPage() const { return contentHost_ ? contentHost_->Content() : nullptr; }
  HomePageBase* Home() const { return homePage_; }
  AccountPageBase* Account() const { return accountPage_; }
  SettingsPageBase* Settings() const { return settingsPage_; }
  QWidget* OverlayPanel() const { return overlayPanel_; }
  QWidget* OverlayContent() const { return overlayContentHost_ ? overlayContentHost_->Content() : nullptr; }
  KitLabel* OverlayTitle() const { return overlayTitle_; }
  KitBorder* Toast() const { return toastBorder_; }
  KitLabel* ToastText() const { return toastText_; }
  bool IsToastError() const { return toastIsError_; }
  const DeadlineTimer* ToastTimer() const { return toastTimer_; }
  const std::vector<ButtonHint>& PageHints() const { return pageHints_; }
  std::vector<ButtonHint> ShownHints() const { return shownHints_; }
  QWidget* HintBar() const { return hintBar_; }
  KitButton* NavButton(int screen) const;
  const std::vector<QWidget*>& NavigationElements() const { return navigationElements_; }
  QWidget* PageHeading() const { return pageHeading_; }
  KitLabel* PageTitle() const { return pageTitle_; }
  KitLabel* StatusLineText() const { return statusText_; }
  KitBorder* StatusPill() const { return statusPill_; }
  KitBorder* StatusDot() const { return statusDot_; }
  KitLabel* ClockText() const { return clockText_; }
  QWidget* ProfileChipHost() const { return profileChipHost_; }
  KitBorder* ContentFrame() const { return contentFrame_; }
  QWidget* RootPanel() const { return rootPanel_; }
  int RefreshCount() const { return refreshCount_; }
  std::optional<bool> ServiceReachable() const { return serviceReachable_; }
  QWidget* TopBar() const { return topBar_; }
  QWidget* BrandName() const { return brandName_; }

  static std::vector<ButtonHint> HintsFor(bool television, bool home);
  static std::vector<ButtonHint> OverlayHints();
  static inline const QString AppName = QStringLiteral("Brennix");
  static inline const QString CloseTooltip = QStringLiteral("Close");
  static inline const QString UnreachablePrefix = QStringLiteral("Server not reachable: ");
  static inline const QString OneGamepadText = QStringLiteral("1 gamepad present");
  static inline const QString GamepadsSuffix = QStringLiteral(" gamepads");
  static inline const QString StatusSeparator = QStringLiteral(" \u00B7 ");

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* BuildLayoutForMode();
  QWidget* BuildTouchHeader();
  QWidget* BuildTvHeader();
  void BuildTvTopBar();
  void BuildPageHeading();
  QWidget* BuildTvBottomBar();
  QWidget* MakeOverlayPanel();
  QWidget* BuildTouchOverlayHost();
  QWidget* BuildTvOverlayHost();
  void AddNavButton(QLayout* panel, int screen, const QString& label);
  void AddTouchNavButton(QGridLayout* grid, int column, int screen, const QString& iconPath, const QString& label);
  void SetNavigationEnabled(bool enabled);
  void BuildButtonHints(const std::vector<ButtonHint>& hints);
  void ApplyInputModeChrome();
  void OnGamepadActiveChanged();
  void UpdateStatusLine();
  void StartClock();
  void UpdateClockText();
  void UpdateProfileChip();
  void OnAccountChanged();
  void FitTopBar(double width);
  static double MeasureSlotWidth(QWidget* control);
  void HideToast();
  void FitOverlaySheet();
  void PlaceToast();
  void PostInitialFocus(QWidget* area);
  QWidget* FindInitialFocusTarget(QWidget* area);
  void PostFocus(QWidget* target);
  bool ScrollFocusedArea(FocusDirection direction);
  void UpdateSafeAreaPadding();
  QMargins ComputeSafeAreaInsets() const;
  void OnSoftKeyboardChanged(bool visible, int height);
  void KeepFocusInView();
  void OnActivityResumed();
  void ScheduleWhatsNew();
  void ReleasePage(QWidget* page);
  HomePageBase* MakeHome();

  ContentHost* contentHost_ = nullptr;
  KitBorder* contentFrame_ = nullptr;
  std::vector<QWidget*> navigationElements_;
  std::map<int, KitButton*> navButtonsByScreen_;
  QWidget* overlayPanel_ = nullptr;
  QWidget* rootPanel_ = nullptr;
  ContentHost* overlayContentHost_ = nullptr;
  KitLabel* overlayTitle_ = nullptr;
  KitBorder* toastBorder_ = nullptr;
  KitLabel* toastText_ = nullptr;
  KitLabel* pageTitle_ = nullptr;
  KitLabel* pageSubtitle_ = nullptr;
  QPointer<HomePageBase> homePage_;
  QPointer<AccountPageBase> accountPage_;
  QPointer<SettingsPageBase> settingsPage_;
  DeadlineTimer* toastTimer_ = nullptr;
  bool toastIsError_ = false;
  QStringList afterSessionToasts_;
  bool afterSessionError_ = false;
  bool attached_ = false;
  QPointer<QWidget> focusToRestore_;
  KitLabel* clockText_ = nullptr;
  QWidget* profileChipHost_ = nullptr;
  QWidget* pageHeading_ = nullptr;
  QWidget* hintRow_ = nullptr;
  KitBorder* hintBar_ = nullptr;
  KitBorder* statusPill_ = nullptr;
  KitBorder* statusDot_ = nullptr;
  KitLabel* statusText_ = nullptr;
  QTimer* clockTimer_ = nullptr;
  QWidget* topBar_ = nullptr;
  QWidget* brandRow_ = nullptr;
  QWidget* navRow_ = nullptr;
  QWidget* brandName_ = nullptr;
  std::vector<ButtonHint> pageHints_;
  std::vector<ButtonHint> shownHints_;
  std::optional<std::int64_t> lastRefreshMs_;
  std::optional<bool> serviceReachable_;
  int refreshCount_ = 0;
  DeadlineTimer* whatsNewTimer_ = nullptr;
  DeadlineTimer* safeAreaTimer_ = nullptr;
  startup::HookToken backToken_ = 0, shoulderToken_ = 0, dpadToken_ = 0;
  startup::HookToken resumedToken_ = 0, gamepadToken_ = 0, accountToken_ = 0, noticesToken_ = 0;
  startup::HookToken inputKeyToken_ = 0, inputTouchToken_ = 0;
  startup::HookToken insetsToken_ = 0, keyboardToken_ = 0;
  QMargins keyboardMargin_;
};

// The main window's content: the shell, themed first when start-up has not themed the
// application yet.
QWidget* CreateRootView(QWidget* parent);

}  // namespace brennix::app::shell
