// The shell's structure and screens: construction, the layout of the current
// mode, screen switching and the rebuild after a layout-mode change.
#include "brennix/app/shell/ShellView.h"

#include <QApplication>
#include <QGridLayout>
#include <QVBoxLayout>

#include "ShellInternal.h"
#include "StandInPages.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/startup/TvModeDetector.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/runtime/Async.h"

namespace brennix::app::shell {

namespace detail {

ShellPageFactories& PageFactories() {
  static ShellPageFactories factories;
  return factories;
}

// Hidden before it loses its parent, because a parentless widget is a window of its own. The
// deletion waits for the event loop, so a handler of the widget itself may still be running.
void Discard(QWidget* widget) {
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

}  // namespace detail

using namespace detail;

namespace {

const QString kAccountSubtitle = QStringLiteral("Your sign-in, your hosts and your devices");
const QString kSettingsSubtitle = QStringLiteral("Layout, streaming quality, controllers and the server");
const QString kRebuildLead = QStringLiteral("Layout now (");
const QString kRebuildEnd = QStringLiteral(")");

}  // namespace

// Affects only pages made afterwards: a page the shell already holds stays until RebuildShell
// releases it.
void ShellView::SetPageFactories(ShellPageFactories factories) { PageFactories() = std::move(factories); }

ShellView::ShellView(QWidget* parent) : QWidget(parent) {
  auto& services = ShellServices::Current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setBrush(QPalette::Window, UiKit::Brush(theme::AppPalette::BackgroundBrush));
  palette.setBrush(QPalette::WindowText, UiKit::Brush(theme::AppPalette::TextPrimaryBrush));
  setPalette(palette);
  setFocusPolicy(Qt::NoFocus);
  setProperty(theme::style::ClassesProperty, QStringList{});

  // The timers come before BuildShell, which stops toastTimer_ without a null check.
  toastTimer_ = new DeadlineTimer(*services.clock, this);
  whatsNewTimer_ = new DeadlineTimer(*services.clock, this);
  safeAreaTimer_ = new DeadlineTimer(*services.clock, this);

  // BuildShell makes contentHost_ and contentFrame_, which ShowScreen needs, so this order is
  // fixed.
  BuildShell();
  homePage_ = MakeHome();
  ShowScreen(0);
  startup::MainActivity::SetImmersive(KitMode::IsTv());

  resumedToken_ = startup::MainActivity::Resumed.Add([this] { Post(this, [this] { OnActivityResumed(); }); });
  if (services.accountChanged)
    accountToken_ = services.accountChanged->Add([this] { Post(this, [this] { OnAccountChanged(); }); });
  if (services.dataFileNoticesPosted) {
    noticesToken_ = services.dataFileNoticesPosted->Add([this] { Post(this, [this] { ShowDataFileNotices(); }); });
  }
  Post(this, [this] { ShowDataFileNotices(); });  // what the pages' stores found while being built
  RefreshIfDue(true);
  ScheduleWhatsNew();
}

// The events outlive the shell and their handlers hold a bare this, so each subscription has to be
// removed here.
ShellView::~ShellView() {
  OnDetachedFromVisualTree();
  if (accountToken_ && ShellServices::Current().accountChanged)
    ShellServices::Current().accountChanged->Remove(accountToken_);
  if (noticesToken_ && ShellServices::Current().dataFileNoticesPosted)
    ShellServices::Current().dataFileNoticesPosted->Remove(noticesToken_);
}

// Parented and hidden at once: the shell owns the page before any host shows it, and nothing
// appears until ShowScreen places it.
HomePageBase* ShellView::MakeHome() {
  HomePageBase* page = PageFactories().home ? PageFactories().home(*this) : MakeStandInHome(*this);
  page->setParent(this);
  page->hide();
  return page;
}

// Takes the page out of the host first if it is the one showing, so the host keeps no pointer to a
// dying widget. The caller's own pointer is not cleared: it must do that itself.
void ShellView::ReleasePage(QWidget* page) {
  if (!page) return;
  if (contentHost_ && contentHost_->Content() == page) contentHost_->TakeContent();
  page->hide();
  page->setParent(nullptr);
  page->deleteLater();
}

// Builds the frame around the pages, for the constructor and for RebuildShell. It makes no pages,
// and on a rebuild they must already be released, because contentHost_ is replaced here.
void ShellView::BuildShell() {
  navButtonsByScreen_.clear();
  navigationElements_.clear();
  if (clockTimer_) {
    // Stopped explicitly, since deleteLater alone would leave it able to tick until the event loop
    // returns.
    clockTimer_->stop();
    clockTimer_->deleteLater();
    clockTimer_ = nullptr;
  }
  toastTimer_->Stop();
  QWidget* oldRoot = rootPanel_;
  const bool tv = KitMode::IsTv();
  // Members of the other layout do not exist in this one.
  pageTitle_ = pageSubtitle_ = nullptr;
  pageHeading_ = nullptr;
  clockText_ = nullptr;
  profileChipHost_ = nullptr;
  statusPill_ = statusDot_ = nullptr;
  statusText_ = nullptr;
  hintBar_ = nullptr;
  topBar_ = brandRow_ = navRow_ = brandName_ = nullptr;

  contentHost_ = new ContentHost(this);
  overlayTitle_ = UiKit::Text(QString(), tv ? QStringLiteral("tv-heading") : QStringLiteral("section-title"));
  overlayContentHost_ = new ContentHost(this);

  toastText_ = new KitLabel;
  toastText_->setWordWrap(true);
  QFont toastFont = toastText_->font();
  toastFont.setPixelSize(14);
  theme::style::SetCodeFont(toastText_, toastFont);
  theme::style::SetCodeForeground(toastText_, UiKit::InitialsBrush());
  KeepCodeLook(toastText_);
  toastBorder_ = new KitBorder;
  toastBorder_->setObjectName(QStringLiteral("toast"));
  toastBorder_->SetBackground(UiKit::Brush(theme::AppPalette::SurfaceRaisedBrush));
  toastBorder_->SetBorder(UiKit::Brush(theme::AppPalette::BorderBrush), 1);
  toastBorder_->SetCornerRadius(12);
  toastBorder_->SetPadding(14, 9, 14, 9);
  toastBorder_->setMaximumWidth(560);
  toastBorder_->SetChild(toastText_);
  toastBorder_->hide();
  auto* toastHolder = new QWidget;
  auto* toastLayout = new QVBoxLayout(toastHolder);
  toastLayout->setContentsMargins(tv ? QMargins(44, 0, 44, 44) : QMargins(16, 0, 16, 76));
  toastLayout->addStretch();
  toastLayout->addWidget(toastBorder_, 0, Qt::AlignHCenter | Qt::AlignBottom);
  // The holder fills the whole cell above the layout and would otherwise swallow every click meant
  // for it.
  toastHolder->setAttribute(Qt::WA_TransparentForMouseEvents);

  overlayPanel_ = tv ? BuildTvOverlayHost() : BuildTouchOverlayHost();

  rootPanel_ = new QWidget;
  // Layout, toast and overlay share one grid cell and so lie on top of each other. The raise calls
  // set the order: the overlay covers the toast, the toast covers the layout.
  auto* stack = new QGridLayout(rootPanel_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(BuildLayoutForMode(), 0, 0);
  stack->addWidget(toastHolder, 0, 0);
  stack->addWidget(overlayPanel_, 0, 0);
  toastHolder->raise();
  overlayPanel_->raise();

  // Replaced only once the new root is complete, and deleted later because the rebuild may have
  // started from a button inside the old one.
  if (oldRoot) {
    layout()->removeWidget(oldRoot);
    oldRoot->hide();
    oldRoot->deleteLater();
  }
  layout()->addWidget(rootPanel_);
  focusToRestore_ = nullptr;
}

QWidget* ShellView::BuildLayoutForMode() { return KitMode::IsTv() ? BuildTvHeader() : BuildTouchHeader(); }

bool ShellView::IsSessionShown() const { return qobject_cast<SessionPageBase*>(ContentPage()) != nullptr; }
// Asks isHidden, not isVisible: an open overlay would count as invisible while the shell itself is
// not on screen.
bool ShellView::IsOverlayOpen() const { return overlayPanel_ && !overlayPanel_->isHidden(); }

// The screen follows from the page in the host, not from a stored number. A session or an empty
// host gives 0, like home. The content test matters because a null content would otherwise equal a
// page not made yet.
int ShellView::CurrentScreen() const {
  QWidget* content = ContentPage();
  if (content && content == accountPage_) return 1;
  if (content && content == settingsPage_) return 2;
  return 0;
}

KitButton* ShellView::NavButton(int screen) const {
  auto it = navButtonsByScreen_.find(screen);
  return it == navButtonsByScreen_.end() ? nullptr : it->second;
}

void ShellView::SetNavigationEnabled(bool enabled) {
  for (QWidget* element : navigationElements_) element->setVisible(enabled);
  // Home has no heading text, so the heading must not come back with the other elements.
  if (enabled && pageHeading_ && ContentPage() == homePage_) pageHeading_->setVisible(false);
}

std::vector<ButtonHint> ShellView::HintsFor(bool television, bool home) {
  if (television) {
    return home ? std::vector<ButtonHint>{kConnectHostHint, kPinHint, kActionsHint, kExitHint}
                : std::vector<ButtonHint>{kConfirmHint, kReturnHomeHint};
  }
  return home ? std::vector<ButtonHint>{kConnectHostHint, kPinHint, kActionsHint, kScreensHint}
              : std::vector<ButtonHint>{kConfirmHint, kGoBackHint, kScreensHint};
}

// Does nothing while a session is shown. Account and settings are made on their first visit and
// kept until a rebuild; a number other than 1 or 2 means home.
void ShellView::ShowScreen(int screen) {
  if (IsSessionShown()) return;
  CloseOverlay();
  SetNavigationEnabled(true);
  const bool tv = KitMode::IsTv();
  contentFrame_->SetPadding(tv && screen == 0 ? 36 : 0, 0, tv && screen == 0 ? 36 : 0, 0);
  if (screen == 1) {
    if (!accountPage_) {
      accountPage_ = PageFactories().account ? PageFactories().account(*this) : MakeStandInAccount(*this);
      accountPage_->setParent(this);
    }
    // Runs on every visit, while the previous page is still in the host.
    accountPage_->OnShown();
    contentHost_->SetContent(accountPage_);
  } else if (screen == 2) {
    if (!settingsPage_) {
      settingsPage_ = PageFactories().settings ? PageFactories().settings(*this) : MakeStandInSettings(*this);
      settingsPage_->setParent(this);
    }
    contentHost_->SetContent(settingsPage_);
  } else {
    if (!homePage_) homePage_ = MakeHome();
    homePage_->OnShown();
    contentHost_->SetContent(homePage_);
  }
  // BuildShell resets these to null, so they are set only if the current layout made them.
  if (pageTitle_ && pageSubtitle_ && pageHeading_) {
    pageHeading_->setVisible(screen == 1 || screen == 2);
    pageTitle_->setText(screen == 1 ? kAccountLabel : screen == 2 ? kSettingsLabel : QString());
    pageSubtitle_->setText(screen == 1 ? kAccountSubtitle : screen == 2 ? kSettingsSubtitle : QString());
  }
  SetButtonHints(HintsFor(tv, screen != 1 && screen != 2));
  for (auto& [number, button] : navButtonsByScreen_)
    theme::style::SetClass(button, QStringLiteral("active"), number == screen);
  UpdateProfileChip();
  ApplyInputModeChrome();
  PostInitialFocus(contentHost_);
}

// Rebuilds for the mode now in force and lands on settings (screen 2). Pages go before BuildShell,
// as ReleasePage has to compare them with the old host.
void ShellView::RebuildShell() {
  // Pages of the old layout go with it: deleted once the event loop is back, after
  // they have had their own teardown in their destructors.
  ReleasePage(homePage_);
  ReleasePage(accountPage_);
  ReleasePage(settingsPage_);
  // Cleared because ShowScreen reuses any page pointer that is not null, and these pages are about
  // to be deleted.
  homePage_ = nullptr;
  accountPage_ = nullptr;
  settingsPage_ = nullptr;
  BuildShell();
  homePage_ = MakeHome();
  startup::MainActivity::SetImmersive(KitMode::IsTv());
  ShowScreen(2);
  ShowToast(kRebuildLead + startup::TvModeDetector::GetReasonText() + kRebuildEnd, false);
}

// The theme is applied before the shell is built, and only if that has not happened yet, so
// further root views reuse it.
QWidget* CreateRootView(QWidget* parent) {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()); app && !theme::IsThemeApplied())
    theme::ApplyTheme(*app);
  return new ShellView(parent);
}

}  // namespace brennix::app::shell
