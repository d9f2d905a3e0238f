// The chrome around the page: the touch and television layouts, the navigation
// buttons, the controller-button hints, the input-mode marker, and on television
// the top bar (brand, clock, profile chip) and the status line.
#include <array>

#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ShellInternal.h"
#include "brennix/app/shell/FocusNavigation.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/KitIcons.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/runtime/Async.h"

namespace brennix::app::shell {

using namespace detail;

namespace {

const QString& kHomeIcon = KitIcons::Home;
const QString& kAccountIcon = KitIcons::Account;
const QString& kSettingsIcon = KitIcons::Settings;
const QString kProfileTooltip = QStringLiteral("My account");

// Draws the logo, a play triangle on a rounded gradient square. The pixmap has twice the pixels
// and a device pixel ratio of 2, so the drawing below uses logical units: for size 40 it holds 80
// by 80 pixels while coordinates run from 0 to 40.
QPixmap Logo(int size) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  // A new pixmap's content is undefined, so it is cleared first; the corners outside the rounded
  // square stay transparent.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, size, size);
  gradient.setColorAt(0, QColor(0x60A5FA));
  gradient.setColorAt(1, QColor(0x2563EB));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.28, size * 0.28);
  QPainterPath play;
  play.moveTo(size * 0.40, size * 0.30);
  play.lineTo(size * 0.72, size * 0.50);
  play.lineTo(size * 0.40, size * 0.70);
  play.closeSubpath();
  painter.setBrush(Qt::white);
  painter.drawPath(play);
  return pixmap;
}

// A label whose look is set in code: it starts from the label's own font and replaces just size
// and weight, so the family stays.
KitLabel* PlainLabel(const QString& text, int pixelSize, int weight, const QString& brushKey) {
  auto* label = new KitLabel(text);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  theme::style::SetCodeFont(label, font);
  theme::style::SetCodeForeground(label, UiKit::Brush(brushKey));
  KeepCodeLook(label);
  return label;
}

void SetForeground(QWidget* widget, const QString& key) { theme::style::SetCodeForeground(widget, UiKit::Brush(key)); }

// Pieces top to bottom without margins or spacing; `filling` takes the free height.
QWidget* VerticalStack(std::initializer_list<QWidget*> pieces, QWidget* filling = nullptr) {
  auto* stack = new QWidget;
  auto* layout = new QVBoxLayout(stack);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QWidget* piece : pieces) layout->addWidget(piece, piece == filling ? 1 : 0);
  return stack;
}

// A layout's root: the backdrop glow behind its dock.
KitBorder* OnBackdrop(QWidget* dock) {
  auto* root = new KitBorder;
  root->SetBackdrop(true);
  root->SetChild(dock);
  return root;
}

}  // namespace

// Adds one button of the bottom navigation, an icon above its label, and records it under its
// screen number. The screen number also forms the object name, such as "nav1", and is what a click
// passes to ShowScreen; the column merely sets the place.
void ShellView::AddTouchNavButton(QGridLayout* grid, int column, int screen, const QString& iconPath,
                                  const QString& label) {
  auto* content = new QWidget;
  auto* column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(4);
  auto* iconBorder = new KitBorder;
  theme::style::AddClass(iconBorder, QStringLiteral("tab-icon"));
  iconBorder->SetPadding(18, 4, 18, 4);
  iconBorder->SetChild(UiKit::Icon(iconPath, 22));
  column_->addWidget(iconBorder, 0, Qt::AlignHCenter);
  auto* text = new KitLabel(label);
  text->setAlignment(Qt::AlignHCenter);
  column_->addWidget(text, 0, Qt::AlignHCenter);
  auto* button = new KitButton;
  theme::style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("tab-button")});
  button->SetContent(content);
  button->setObjectName(QStringLiteral("nav%1").arg(screen));
  QPointer<ShellView> self(this);
  connect(button, &QAbstractButton::clicked, this, [self, screen] {
    if (self) self->ShowScreen(screen);
  });
  UiKit::MakeTvFocusable(button);
  grid->addWidget(button, 0, column);
  navButtonsByScreen_[screen] = button;
}

// Builds the touch layout: content on top, then the hint bar, then the navigation. contentHost_
// must exist already, since it is put into the new frame here.
QWidget* ShellView::BuildTouchHeader() {
  auto* grid = new QGridLayout;
  grid->setSpacing(0);
  // Equal stretch gives the three buttons a third of the width each, whatever their labels'
  // lengths.
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  auto* gridPanel = MakePanel(grid);
  AddTouchNavButton(grid, 0, 0, kHomeIcon, kHomeLabel);
  AddTouchNavButton(grid, 1, 1, kAccountIcon, kAccountLabel);
  AddTouchNavButton(grid, 2, 2, kSettingsIcon, kSettingsLabel);

  auto* navBar = new KitBorder;
  navBar->SetBackground(UiKit::Brush(theme::AppPalette::CardBrush));
  navBar->SetBorder(UiKit::Brush(theme::AppPalette::CardHoverBrush), 0);
  navBar->SetBorderThickness(0, 1, 0, 0);
  navBar->SetPadding(0, 4, 0, 2);
  navBar->SetChild(gridPanel);

  hintRow_ = new QWidget;
  // The flow layout wraps hints on a narrow screen. BuildButtonHints also recognises the touch
  // layout by this type, so another layout here would switch it to the television branch.
  hintRow_->setLayout(new FlowLayout(nullptr, 0, 0));
  hintRow_->setObjectName(QStringLiteral("compactHints"));
  hintBar_ = new KitBorder;
  hintBar_->SetBackground(UiKit::Brush(theme::AppPalette::CardBrush));
  hintBar_->SetBorder(UiKit::Brush(theme::AppPalette::CardHoverBrush), 0);
  hintBar_->SetBorderThickness(0, 1, 0, 0);
  hintBar_->SetPadding(10, 6, 10, 4);
  auto* hintCentre = new QWidget;
  auto* hintCentreLayout = new QHBoxLayout(hintCentre);
  hintCentreLayout->setContentsMargins(0, 0, 0, 0);
  hintCentreLayout->addStretch();
  hintCentreLayout->addWidget(hintRow_);
  hintCentreLayout->addStretch();
  hintBar_->SetChild(hintCentre);
  // Starts hidden; ApplyInputModeChrome shows it while a gamepad is active and no session is
  // shown.
  hintBar_->hide();

  QWidget* bottom = VerticalStack({hintBar_, navBar});
  // Hint bar and navigation count as one element here, so whatever is done to the entry affects
  // both.
  navigationElements_ = {bottom};
  bottom->installEventFilter(new GeometryWatcher(bottom, [this] { PlaceToast(); }));

  contentFrame_ = new KitBorder;
  contentFrame_->SetChild(contentHost_);
  return OnBackdrop(VerticalStack({contentFrame_, bottom}, contentFrame_));
}

// The television counterpart of AddTouchNavButton: text without an icon, but the same object names
// and the same map, so code that looks a button up by screen works in both layouts.
void ShellView::AddNavButton(QLayout* panel, int screen, const QString& label) {
  auto* button = new KitButton;
  theme::style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("tv"), QStringLiteral("tv-nav-button")});
  button->SetContent(label);
  button->setObjectName(QStringLiteral("nav%1").arg(screen));
  QPointer<ShellView> self(this);
  connect(button, &QAbstractButton::clicked, this, [self, screen] {
    if (self) self->ShowScreen(screen);
  });
  TvUiKit::MakeFocusable(button);
  panel->addWidget(button);
  navButtonsByScreen_[screen] = button;
}

// Builds the television layout. The three parts come first because they fill the members used
// below. The clock starts after them, since its first update writes to the clock label and the
// status line at once.
QWidget* ShellView::BuildTvHeader() {
  BuildTvTopBar();
  BuildPageHeading();
  QWidget* bottomBar = BuildTvBottomBar();

  navigationElements_ = {topBar_, pageHeading_, bottomBar};
  contentFrame_ = new KitBorder;
  contentFrame_->SetChild(contentHost_);
  StartClock();
  return OnBackdrop(VerticalStack({topBar_, pageHeading_, contentFrame_, bottomBar}, contentFrame_));
}

// Brand, navigation pills, profile chip and clock in one row.
void ShellView::BuildTvTopBar() {
  auto* logo = new QLabel;
  logo->setFixedSize(40, 40);
  logo->setPixmap(Logo(40));
  brandRow_ = new QWidget;
  auto* brand = new QHBoxLayout(brandRow_);
  brand->setContentsMargins(0, 0, 0, 0);
  brand->setSpacing(12);
  brand->addWidget(logo, 0, Qt::AlignVCenter);
  brandName_ = PlainLabel(AppName, 22, 700, theme::AppPalette::TextPrimaryBrush);
  brand->addWidget(brandName_, 0, Qt::AlignVCenter);

  navRow_ = new QWidget;
  auto* nav = new QHBoxLayout(navRow_);
  // Room for a focused pill's ring: its focus scale grows it right and down, and a
  // parent clips what leaves its bounds.
  nav->setContentsMargins(26, 3, 6, 3);
  nav->setSpacing(8);
  AddNavButton(nav, 0, kHomeLabel);
  AddNavButton(nav, 1, kAccountLabel);
  AddNavButton(nav, 2, kSettingsLabel);

  // Stays empty until UpdateProfileChip fills it for a signed-in account.
  profileChipHost_ = new ContentHost(nullptr);
  profileChipHost_->layout()->setContentsMargins(0, 3, 6, 3);  // the focused chip's ring, as for the pills
  clockText_ = UiKit::Text(QString(), QStringLiteral("code"));
  QFont clockFont = clockText_->font();
  clockFont.setPixelSize(18);
  theme::style::SetCodeFont(clockText_, clockFont);
  SetForeground(clockText_, theme::AppPalette::TextSecondaryBrush);
  KeepCodeLook(clockText_);

  topBar_ = new QWidget;
  auto* top = new QGridLayout(topBar_);
  top->setContentsMargins(44, 22, 44, 0);
  top->setHorizontalSpacing(18);
  // Column 2 holds nothing; its stretch pushes the chip and the clock to the right edge.
  top->setColumnStretch(2, 1);
  top->addWidget(brandRow_, 0, 0, Qt::AlignVCenter);
  top->addWidget(navRow_, 0, 1, Qt::AlignVCenter);
  top->addWidget(profileChipHost_, 0, 3, Qt::AlignVCenter);
  top->addWidget(clockText_, 0, 4, Qt::AlignVCenter);
  topBar_->installEventFilter(new GeometryWatcher(topBar_, [this, bar = topBar_] { FitTopBar(bar->width()); }));
}

void ShellView::BuildPageHeading() {
  // Title and subtitle start empty, as no page is known at this point.
  pageTitle_ = UiKit::Text(QString(), QStringLiteral("page-title"));
  pageSubtitle_ = UiKit::Text(QString(), QStringLiteral("page-subtitle"));
  pageHeading_ = new QWidget;
  auto* heading = new QVBoxLayout(pageHeading_);
  heading->setContentsMargins(44, 22, 44, 14);
  heading->setSpacing(4);
  heading->addWidget(pageTitle_);
  heading->addWidget(pageSubtitle_);
}

// The key hints, and the status pill with its dot.
QWidget* ShellView::BuildTvBottomBar() {
  // This row has a plain horizontal layout, which BuildButtonHints takes as the sign of the
  // television look.
  hintRow_ = new QWidget;
  auto* hints = new QHBoxLayout(hintRow_);
  hints->setContentsMargins(0, 0, 0, 0);
  hints->setSpacing(26);
  hints->addStretch();

  statusDot_ = new KitBorder;
  statusDot_->setFixedSize(8, 8);
  // Half of the side length of 8, which makes the square a circle.
  statusDot_->SetCornerRadius(4);
  statusText_ = UiKit::Text(QString(), QStringLiteral("code"));
  QFont statusFont = statusText_->font();
  statusFont.setPixelSize(13);
  statusFont.setWeight(QFont::DemiBold);
  theme::style::SetCodeFont(statusText_, statusFont);
  // With eliding on, a status text wider than 340 ends in an ellipsis instead of pushing the key
  // hints aside.
  statusText_->setMaximumWidth(340);
  statusText_->setProperty("keepElide", true);
  statusText_->setProperty("elide", true);
  KeepCodeLook(statusText_);
  auto* pillRow = new QWidget;
  auto* pillLayout = new QHBoxLayout(pillRow);
  pillLayout->setContentsMargins(0, 0, 0, 0);
  pillLayout->setSpacing(9);
  pillLayout->addWidget(statusDot_, 0, Qt::AlignVCenter);
  pillLayout->addWidget(statusText_, 0, Qt::AlignVCenter);
  statusPill_ = new KitBorder;
  statusPill_->SetCornerRadius(999);
  statusPill_->SetPadding(14, 7, 14, 7);
  statusPill_->SetChild(pillRow);

  auto* bottomBar = new QWidget;
  auto* bottom = new QGridLayout(bottomBar);
  bottom->setContentsMargins(44, 6, 44, 18);
  bottom->setHorizontalSpacing(18);
  bottom->setColumnStretch(0, 1);
  bottom->addWidget(hintRow_, 0, 0, Qt::AlignVCenter);
  bottom->addWidget(statusPill_, 0, 1, Qt::AlignVCenter);
  return bottomBar;
}

// The width an item takes in the top bar: its hint plus 18, the same figure as the bar's column
// spacing. A missing or hidden item takes none, so hiding one lowers the sum in FitTopBar.
double ShellView::MeasureSlotWidth(QWidget* control) {
  if (!control || control->isHidden()) return 0;
  return control->sizeHint().width() + 18;
}

// Hides optional items until the bar fits, in the order of the array: first the clock, then the
// profile chip, then the brand name. Logo and navigation are never hidden here, even if they do
// not fit.
void ShellView::FitTopBar(double width) {
  if (!brandRow_ || !navRow_) return;
  std::array<QWidget*, 3> optional = {clockText_, profileChipHost_, brandName_};
  for (QWidget* item : optional) {
    // Everything is shown again first, so items hidden in a narrow bar return once it widens.
    if (item) item->setVisible(true);
  }
  auto* margins = topBar_->layout();
  // The side margins of 44 do not count as room: a bar 1000 wide offers 912.
  const double inner = width - margins->contentsMargins().left() - margins->contentsMargins().right();
  for (QWidget* item : optional) {
    // Measured anew in each round, because an item hidden in the round before no longer counts.
    double required = MeasureSlotWidth(brandRow_) + MeasureSlotWidth(navRow_);
    for (QWidget* other : optional) required += MeasureSlotWidth(other);
    if (!(inner >= required)) {
      if (item) item->setVisible(false);
    } else {
      break;
    }
  }
}

// ---- chrome ----

void ShellView::SetButtonHints(const std::vector<ButtonHint>& hints) {
  // Keeps the page's own hints apart from the shown ones; calling BuildButtonHints directly
  // changes the display and leaves pageHints_ as it was.
  pageHints_ = hints;
  BuildButtonHints(hints);
}

void ShellView::BuildButtonHints(const std::vector<ButtonHint>& hints) {
  // Stored before the check, so the hints are remembered even when there is no row yet to show
  // them.
  shownHints_ = hints;
  if (!hintRow_) return;
  QLayout* layout = hintRow_->layout();
  // Taking an item out of the layout does not delete its widget, so both are disposed of.
  // deleteLater lets a widget finish handling a current event; a stretch has no widget and just
  // the item goes.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const bool compact = dynamic_cast<FlowLayout*>(layout) != nullptr;
  for (const auto& hint : hints) {
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setSpacing(compact ? 6 : 9);
    row->setContentsMargins(compact ? QMargins(8, 2, 8, 2) : QMargins());
    auto* glyph = UiKit::Text(hint.Glyph, QStringLiteral("code"));
    QFont glyphFont = glyph->font();
    glyphFont.setPixelSize(12);
    glyphFont.setWeight(QFont::Bold);
    theme::style::SetCodeFont(glyph, glyphFont);
    SetForeground(glyph, theme::AppPalette::BackgroundBrush);
    glyph->setAlignment(Qt::AlignCenter);
    KeepCodeLook(glyph);
    auto* badge = new KitBorder;
    badge->setMinimumWidth(24);
    badge->setFixedHeight(24);
    badge->SetCornerRadius(12);
    // A single character gets no padding, so the minimum width of 24, the height of 24 and the
    // radius of 12 form a circle. Longer glyphs get 7 on both sides and stretch it to a pill.
    badge->SetPadding(hint.Glyph.size() > 1 ? 7 : 0, 0, hint.Glyph.size() > 1 ? 7 : 0, 0);
    badge->SetBackground(QBrush(QColor(hint.Color)));
    badge->SetChild(glyph);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    auto* label = PlainLabel(hint.Label, compact ? 13 : 14, 400, theme::AppPalette::TextSecondaryBrush);
    row->addWidget(label, 0, Qt::AlignVCenter);
    if (compact) {
      layout->addWidget(item);
    } else {
      static_cast<QHBoxLayout*>(layout)->insertWidget(layout->count(), item);
    }
  }
  // The stretch at the end keeps the hints to the left. It was removed with the old items above,
  // so it has to be added on every build.
  if (!compact) static_cast<QHBoxLayout*>(layout)->addStretch();
}

// Brings the "gamepad" style class and the hint bar in line with the input mode. Television does
// not carry the class, and its hints do not depend on the mode.
void ShellView::ApplyInputModeChrome() {
  if (KitMode::IsTv()) {
    theme::style::RemoveClass(this, QStringLiteral("gamepad"));
    return;
  }
  const bool active = InputMode::IsGamepadActive();
  theme::style::SetClass(this, QStringLiteral("gamepad"), active);
  if (hintBar_) hintBar_->setVisible(active && !IsSessionShown());
}

void ShellView::OnGamepadActiveChanged() {
  // Widgets may be touched on the GUI thread only, so the update is handed to Post instead of
  // running in the call that reports the change. The mode is read when the update runs, so it uses
  // the state of that moment.
  Post(this, [this] { ApplyInputModeChrome(); });
}

void ShellView::SetServiceReachable(bool reachable) {
  // Until the first call the value is unset, which the status line treats as a third state beside
  // reachable and unreachable.
  serviceReachable_ = reachable;
  UpdateStatusLine();
}

// Rewrites text and colours of the status pill from the gamepads, the server address and the last
// known reachability. The touch layout builds no pill, so the call returns early there.
void ShellView::UpdateStatusLine() {
  if (!statusPill_ || !statusText_ || !statusDot_) return;
  auto& services = ShellServices::Current();
  const int gamepads = static_cast<int>(
      (services.gamepadNames ? services.gamepadNames() : startup::MainActivity::GetConnectedGamepadNames()).size());
  const QString host = UiKit::UriHostOrSelf(GetDefaultServerAddress());
  QString server = host;
  // The prefix appears only once the service is known to be unreachable, not while its state is
  // still unknown.
  if (serviceReachable_ && !*serviceReachable_) server = UnreachablePrefix + host;
  QString text = server;
  // Without a gamepad the text is the server part alone; one gamepad has a fixed text, and from
  // two on the number is put before the suffix.
  if (gamepads >= 1)
    text = (gamepads == 1 ? OneGamepadText : QString::number(gamepads) + GamepadsSuffix) + StatusSeparator + server;
  const QString key = !serviceReachable_   ? theme::AppPalette::TextSecondaryBrush
                      : *serviceReachable_ ? theme::AppPalette::OnlineBrush
                                           : theme::AppPalette::WarningBrush;
  statusText_->setText(text);
  SetForeground(statusText_, key);
  statusDot_->SetBackground(UiKit::Brush(key));
  // Unknown and unreachable share the neutral background; text and dot tell them apart.
  statusPill_->SetBackground(UiKit::Brush(serviceReachable_.value_or(false) ? theme::AppPalette::OnlineTintBrush
                                                                            : theme::AppPalette::SurfaceBrush));
}

void ShellView::StartClock() {
  // A rebuilt layout calls this again, and stopping the former timer keeps two from updating the
  // clock side by side.
  if (clockTimer_) clockTimer_->stop();
  clockTimer_ = new QTimer(this);
  // Ticking every 10 seconds lets the shown minute lag by about that much at most, without having
  // to align the timer to full minutes.
  clockTimer_->setInterval(10'000);
  connect(clockTimer_, &QTimer::timeout, this, [this] { UpdateClockText(); });
  clockTimer_->start();
  UpdateClockText();
}

void ShellView::UpdateClockText() {
  if (clockText_) clockText_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm")));
  // The clock's tick also refreshes the status line, so a gamepad that is plugged in or removed
  // shows up at the next tick.
  UpdateStatusLine();
}

// Replaces the profile chip with one for the current account. The touch layout has no host for it,
// so nothing happens there.
void ShellView::UpdateProfileChip() {
  auto* host = qobject_cast<ContentHost*>(profileChipHost_);
  if (!host) return;
  auto account = ShellServices::Current().currentAccount();
  // The old chip goes before the account is checked, so without an account the place is left
  // empty.
  if (QWidget* old = host->TakeContent()) Discard(old);
  if (!account) return;
  // An account with a blank display name is shown by its email address, for both the initials and
  // the fallback name.
  const QString source = account->DisplayName.trimmed().isEmpty() ? account->Email : account->DisplayName;
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(TvUiKit::Avatar(UiKit::Initials(source), UiKit::Brush(theme::AppPalette::AccentBrush), 30));
  auto* name = new KitLabel(TvUiKit::FirstName(account).value_or(source));
  // Together with eliding, this keeps a long name from widening the chip and crowding the top bar.
  name->setMaximumWidth(180);
  name->setProperty("keepElide", true);
  name->setProperty("elide", true);
  row->addWidget(name, 0, Qt::AlignVCenter);
  auto* chip = new KitButton;
  theme::style::AddClasses(chip, {QStringLiteral("btn"), QStringLiteral("tv"), QStringLiteral("tv-nav-button")});
  chip->setObjectName(QStringLiteral("profileChip"));
  chip->SetContent(content);
  // Scoped to the chip: an unscoped sheet would pad every control inside it too.
  chip->setStyleSheet(QStringLiteral("#profileChip { padding: 4px 16px 4px 6px; }"));
  TvUiKit::MakeFocusable(chip);
  chip->setToolTip(kProfileTooltip);
  QPointer<ShellView> self(this);
  connect(chip, &QAbstractButton::clicked, this, [self] {
    // The chip opens the same screen as the account button, number 1.
    if (self) self->ShowScreen(1);
  });
  host->SetContent(chip);
}

void ShellView::OnAccountChanged() { UpdateProfileChip(); }

}  // namespace brennix::app::shell
