#include "brennix/app/ShellView.h"

#include <algorithm>
#include <filesystem>
#include <ios>

#include <QApplication>
#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QUrl>
#include <QVBoxLayout>

#include "StandInPages.h"
#include "brennix/app/AppLog.h"
#include "brennix/app/AppPalette.h"
#include "brennix/app/FocusNavigation.h"
#include "brennix/app/KitEnvironment.h"
#include "brennix/app/MainActivity.h"
#include "brennix/app/RootView.h"
#include "brennix/app/Theme.h"
#include "brennix/app/TvModeDetector.h"
#include "brennix/app/TvUiKit.h"
#include "brennix/app/UiKit.h"
#include "brennix/runtime/Async.h"

namespace brennix::app {
namespace {

ShellPageFactories g_factories;

const QString kHomeLabel = QStringLiteral("Home");
const QString kAccountLabel = QStringLiteral("Account");
const QString kSettingsLabel = QStringLiteral("Settings");
const QString kAccountSubtitle = QStringLiteral("Your sign-in, your hosts and your devices");
const QString kSettingsSubtitle = QStringLiteral("Layout, streaming quality, controllers and the server");
const QString kHomeIcon = QStringLiteral("M12 3l9 8h-3v9h-5v-6h-2v6H6v-9H3z");
const QString kAccountIcon = QStringLiteral("M12 12a4.5 4.5 0 1 0 0-9 4.5 4.5 0 0 0 0 9zm0 2c-4.4 0-8 2.2-8 5v2h16v-2c0-2.8-3.6-5-8-5z");
const QString kSettingsIcon = QStringLiteral(
    "M19.4 13a7.5 7.5 0 0 0 0-2l2.1-1.6-2-3.5-2.5 1a7.4 7.4 0 0 0-1.7-1L15 3.2h-4l-.4 2.7a7.4 7.4 0 0 0-1.7 1l-2.5-1-2 3.5L6.6 11a7.5 7.5 0 0 0 0 2"
    "l-2.1 1.6 2 3.5 2.5-1a7.4 7.4 0 0 0 1.7 1l.4 2.7h4l.4-2.7a7.4 7.4 0 0 0 1.7-1l2.5 1 2-3.5zM13 15.5a3.5 3.5 0 1 1 0-7 3.5 3.5 0 0 1 0 7z");
const QString kCloseIcon = QStringLiteral("M6.4 5L12 10.6 17.6 5 19 6.4 13.4 12 19 17.6 17.6 19 12 13.4 6.4 19 5 17.6 10.6 12 5 6.4z");
const QString kProfileTooltip = QStringLiteral("My account");
const QString kRebuildLead = QStringLiteral("Layout now (");
const QString kRebuildEnd = QStringLiteral(")");
const QString kWhatsNewTitle = QStringLiteral("What's new in this build");
const QString kReleaseNotesTitle = QStringLiteral("What's new");
const QString kPaddingLog = QStringLiteral("safe-area padding ");

const ButtonHint kH1Home{QStringLiteral("A"), QStringLiteral("#4ADE80"), QStringLiteral("Connect host")};
const ButtonHint kH1Other{QStringLiteral("A"), QStringLiteral("#4ADE80"), QStringLiteral("Confirm")};
const ButtonHint kH2{QStringLiteral("X"), QStringLiteral("#60A5FA"), QStringLiteral("Pin it")};
const ButtonHint kH3{QStringLiteral("Y"), QStringLiteral("#FBBF24"), QStringLiteral("Actions")};
const ButtonHint kH4TvHome{QStringLiteral("B"), QStringLiteral("#F87171"), QStringLiteral("Exit")};
const ButtonHint kH4TvOther{QStringLiteral("B"), QStringLiteral("#F87171"), QStringLiteral("Return to the home")};
const ButtonHint kH4Touch{QStringLiteral("B"), QStringLiteral("#F87171"), QStringLiteral("Go back")};
const ButtonHint kH5{QStringLiteral("LB/RB"), QStringLiteral("#93A1B8"), QStringLiteral("Screens")};

QPixmap Logo(int size) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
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

KitLabel* PlainLabel(const QString& text, int pixelSize, int weight, const QString& brushKey) {
  auto* label = new KitLabel(text);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  style::SetCodeFont(label, font);
  style::SetCodeForeground(label, UiKit::Brush(brushKey));
  KeepCodeLook(label);
  return label;
}

// Out of the tree at once (no search finds it), deleted once the event loop is back.
void Discard(QWidget* widget) {
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

void SetForeground(QWidget* widget, const QString& key) {
  style::SetCodeForeground(widget, UiKit::Brush(key));
}

}  // namespace

// ---- ContentHost ----

ContentHost::ContentHost(QWidget* parking, QWidget* parent) : QWidget(parent), parking_(parking) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void ContentHost::SetContent(QWidget* content) {
  if (content_ == content) return;
  if (content_) {
    layout()->removeWidget(content_);
    content_->hide();
    content_->setParent(parking_ ? parking_.data() : nullptr);
  }
  content_ = content;
  if (content) {
    layout()->addWidget(content);
    content->show();
  }
}

QWidget* ContentHost::TakeContent() {
  QWidget* content = content_;
  if (content) {
    layout()->removeWidget(content);
    content->hide();
  }
  content_ = nullptr;
  return content;
}

// ---- ShellView ----

void ShellView::SetPageFactories(ShellPageFactories factories) { g_factories = std::move(factories); }

ShellView::ShellView(QWidget* parent) : QWidget(parent) {
  auto& services = ShellServices::Current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setBrush(QPalette::Window, UiKit::Brush(AppPalette::BackgroundBrush));
  palette.setBrush(QPalette::WindowText, UiKit::Brush(AppPalette::TextPrimaryBrush));
  setPalette(palette);
  setFocusPolicy(Qt::NoFocus);
  setProperty(style::ClassesProperty, QStringList{});

  toastTimer_ = new DeadlineTimer(*services.clock, this);
  whatsNewTimer_ = new DeadlineTimer(*services.clock, this);
  safeAreaTimer_ = new DeadlineTimer(*services.clock, this);

  BuildShell();
  homePage_ = MakeHome();
  ShowScreen(0);
  MainActivity::SetImmersive(KitMode::IsTv());

  resumedToken_ = MainActivity::Resumed.Add([this] { Post(this, [this] { OnActivityResumed(); }); });
  if (services.accountChanged) accountToken_ = services.accountChanged->Add([this] { Post(this, [this] { OnAccountChanged(); }); });
  RefreshIfDue(true);
  ScheduleWhatsNew();
}

ShellView::~ShellView() {
  OnDetachedFromVisualTree();
  if (accountToken_ && ShellServices::Current().accountChanged) ShellServices::Current().accountChanged->Remove(accountToken_);
}

HomePageBase* ShellView::MakeHome() {
  HomePageBase* page = g_factories.home ? g_factories.home(*this) : MakeStandInHome(*this);
  page->setParent(this);
  page->hide();
  return page;
}

void ShellView::ReleasePage(QWidget* page) {
  if (!page) return;
  if (contentHost_ && contentHost_->Content() == page) contentHost_->TakeContent();
  page->hide();
  page->setParent(nullptr);
  page->deleteLater();
}

void ShellView::BuildShell() {
  navButtonsByScreen_.clear();
  navigationElements_.clear();
  if (clockTimer_) {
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
  style::SetCodeFont(toastText_, toastFont);
  style::SetCodeForeground(toastText_, UiKit::InitialsBrush());
  KeepCodeLook(toastText_);
  toastBorder_ = new KitBorder;
  toastBorder_->setObjectName(QStringLiteral("toast"));
  toastBorder_->SetBackground(UiKit::Brush(AppPalette::SurfaceRaisedBrush));
  toastBorder_->SetBorder(UiKit::Brush(AppPalette::BorderBrush), 1);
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
  toastHolder->setAttribute(Qt::WA_TransparentForMouseEvents);

  overlayPanel_ = tv ? BuildTvOverlayHost() : BuildTouchOverlayHost();

  rootPanel_ = new QWidget;
  auto* stack = new QGridLayout(rootPanel_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(BuildLayoutForMode(), 0, 0);
  stack->addWidget(toastHolder, 0, 0);
  stack->addWidget(overlayPanel_, 0, 0);
  toastHolder->raise();
  overlayPanel_->raise();

  if (oldRoot) {
    layout()->removeWidget(oldRoot);
    oldRoot->hide();
    oldRoot->deleteLater();
  }
  layout()->addWidget(rootPanel_);
  focusToRestore_ = nullptr;
}

QWidget* ShellView::BuildLayoutForMode() { return KitMode::IsTv() ? BuildTvHeader() : BuildTouchHeader(); }

void ShellView::AddTouchNavButton(QGridLayout* grid, int column, int screen, const QString& iconPath, const QString& label) {
  auto* content = new QWidget;
  auto* column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(4);
  auto* iconBorder = new KitBorder;
  style::AddClass(iconBorder, QStringLiteral("tab-icon"));
  iconBorder->SetPadding(18, 4, 18, 4);
  iconBorder->SetChild(UiKit::Icon(iconPath, 22));
  column_->addWidget(iconBorder, 0, Qt::AlignHCenter);
  auto* text = new KitLabel(label);
  text->setAlignment(Qt::AlignHCenter);
  column_->addWidget(text, 0, Qt::AlignHCenter);
  auto* button = new KitButton;
  style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("tab-button")});
  button->SetContent(content);
  button->setObjectName(QStringLiteral("nav%1").arg(screen));
  QPointer<ShellView> self(this);
  connect(button, &QAbstractButton::clicked, this, [self, screen] { if (self) self->ShowScreen(screen); });
  UiKit::MakeTvFocusable(button);
  grid->addWidget(button, 0, column);
  navButtonsByScreen_[screen] = button;
}

QWidget* ShellView::BuildTouchHeader() {
  auto* grid = new QGridLayout;
  grid->setSpacing(0);
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  auto* gridPanel = MakePanel(grid);
  AddTouchNavButton(grid, 0, 0, kHomeIcon, kHomeLabel);
  AddTouchNavButton(grid, 1, 1, kAccountIcon, kAccountLabel);
  AddTouchNavButton(grid, 2, 2, kSettingsIcon, kSettingsLabel);

  auto* navBar = new KitBorder;
  navBar->SetBackground(UiKit::Brush(AppPalette::CardBrush));
  navBar->SetBorder(UiKit::Brush(AppPalette::CardHoverBrush), 0);
  navBar->SetBorderThickness(0, 1, 0, 0);
  navBar->SetPadding(0, 4, 0, 2);
  navBar->SetChild(gridPanel);

  hintRow_ = new QWidget;
  hintRow_->setLayout(new FlowLayout(nullptr, 0, 0));
  hintRow_->setObjectName(QStringLiteral("compactHints"));
  hintBar_ = new KitBorder;
  hintBar_->SetBackground(UiKit::Brush(AppPalette::CardBrush));
  hintBar_->SetBorder(UiKit::Brush(AppPalette::CardHoverBrush), 0);
  hintBar_->SetBorderThickness(0, 1, 0, 0);
  hintBar_->SetPadding(10, 6, 10, 4);
  auto* hintCentre = new QWidget;
  auto* hintCentreLayout = new QHBoxLayout(hintCentre);
  hintCentreLayout->setContentsMargins(0, 0, 0, 0);
  hintCentreLayout->addStretch();
  hintCentreLayout->addWidget(hintRow_);
  hintCentreLayout->addStretch();
  hintBar_->SetChild(hintCentre);
  hintBar_->hide();

  auto* bottom = new QWidget;
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  bottomLayout->setSpacing(0);
  bottomLayout->addWidget(hintBar_);
  bottomLayout->addWidget(navBar);
  navigationElements_ = {bottom};

  contentFrame_ = new KitBorder;
  contentFrame_->SetChild(contentHost_);

  auto* dock = new QWidget;
  auto* dockLayout = new QVBoxLayout(dock);
  dockLayout->setContentsMargins(0, 0, 0, 0);
  dockLayout->setSpacing(0);
  dockLayout->addWidget(contentFrame_, 1);
  dockLayout->addWidget(bottom);

  auto* root = new KitBorder;
  root->SetBackdrop(true);
  root->SetChild(dock);
  return root;
}

void ShellView::AddNavButton(QLayout* panel, int screen, const QString& label) {
  auto* button = new KitButton;
  style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("tv"), QStringLiteral("tv-nav-button")});
  button->SetContent(label);
  button->setObjectName(QStringLiteral("nav%1").arg(screen));
  QPointer<ShellView> self(this);
  connect(button, &QAbstractButton::clicked, this, [self, screen] { if (self) self->ShowScreen(screen); });
  TvUiKit::MakeFocusable(button);
  panel->addWidget(button);
  navButtonsByScreen_[screen] = button;
}

class TopBarWatcher : public QObject {
 public:
  TopBarWatcher(QObject* parent, std::function<void(int)> onResize) : QObject(parent), onResize_(std::move(onResize)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) onResize_(static_cast<QWidget*>(watched)->width());
    return false;
  }

 private:
  std::function<void(int)> onResize_;
};

QWidget* ShellView::BuildTvHeader() {
  auto* logo = new QLabel;
  logo->setFixedSize(40, 40);
  logo->setPixmap(Logo(40));
  brandRow_ = new QWidget;
  auto* brand = new QHBoxLayout(brandRow_);
  brand->setContentsMargins(0, 0, 0, 0);
  brand->setSpacing(12);
  brand->addWidget(logo, 0, Qt::AlignVCenter);
  brandName_ = PlainLabel(AppName, 22, 700, AppPalette::TextPrimaryBrush);
  brand->addWidget(brandName_, 0, Qt::AlignVCenter);

  navRow_ = new QWidget;
  auto* nav = new QHBoxLayout(navRow_);
  nav->setContentsMargins(26, 0, 0, 0);
  nav->setSpacing(8);
  AddNavButton(nav, 0, kHomeLabel);
  AddNavButton(nav, 1, kAccountLabel);
  AddNavButton(nav, 2, kSettingsLabel);

  profileChipHost_ = new ContentHost(nullptr);
  clockText_ = UiKit::Text(QString(), QStringLiteral("code"));
  QFont clockFont = clockText_->font();
  clockFont.setPixelSize(18);
  style::SetCodeFont(clockText_, clockFont);
  SetForeground(clockText_, AppPalette::TextSecondaryBrush);
  KeepCodeLook(clockText_);

  topBar_ = new QWidget;
  auto* top = new QGridLayout(topBar_);
  top->setContentsMargins(44, 22, 44, 0);
  top->setHorizontalSpacing(18);
  top->setColumnStretch(2, 1);
  top->addWidget(brandRow_, 0, 0, Qt::AlignVCenter);
  top->addWidget(navRow_, 0, 1, Qt::AlignVCenter);
  top->addWidget(profileChipHost_, 0, 3, Qt::AlignVCenter);
  top->addWidget(clockText_, 0, 4, Qt::AlignVCenter);
  topBar_->installEventFilter(new TopBarWatcher(topBar_, [this](int width) { FitTopBar(width); }));

  pageTitle_ = UiKit::Text(QString(), QStringLiteral("page-title"));
  pageSubtitle_ = UiKit::Text(QString(), QStringLiteral("page-subtitle"));
  pageHeading_ = new QWidget;
  auto* heading = new QVBoxLayout(pageHeading_);
  heading->setContentsMargins(44, 22, 44, 14);
  heading->setSpacing(4);
  heading->addWidget(pageTitle_);
  heading->addWidget(pageSubtitle_);

  hintRow_ = new QWidget;
  auto* hints = new QHBoxLayout(hintRow_);
  hints->setContentsMargins(0, 0, 0, 0);
  hints->setSpacing(26);
  hints->addStretch();

  statusDot_ = new KitBorder;
  statusDot_->setFixedSize(8, 8);
  statusDot_->SetCornerRadius(4);
  statusText_ = UiKit::Text(QString(), QStringLiteral("code"));
  QFont statusFont = statusText_->font();
  statusFont.setPixelSize(13);
  statusFont.setWeight(QFont::DemiBold);
  style::SetCodeFont(statusText_, statusFont);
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

  navigationElements_ = {topBar_, pageHeading_, bottomBar};
  contentFrame_ = new KitBorder;
  contentFrame_->SetChild(contentHost_);

  auto* dock = new QWidget;
  auto* dockLayout = new QVBoxLayout(dock);
  dockLayout->setContentsMargins(0, 0, 0, 0);
  dockLayout->setSpacing(0);
  dockLayout->addWidget(topBar_);
  dockLayout->addWidget(pageHeading_);
  dockLayout->addWidget(contentFrame_, 1);
  dockLayout->addWidget(bottomBar);

  StartClock();
  auto* root = new KitBorder;
  root->SetBackdrop(true);
  root->SetChild(dock);
  return root;
}

double ShellView::MeasureSlotWidth(QWidget* control) {
  if (!control || control->isHidden()) return 0;
  return control->sizeHint().width() + 18;
}

void ShellView::FitTopBar(double width) {
  if (!brandRow_ || !navRow_) return;
  std::array<QWidget*, 3> optional = {clockText_, profileChipHost_, brandName_};
  for (QWidget* item : optional) {
    if (item) item->setVisible(true);
  }
  auto* margins = topBar_->layout();
  const double inner = width - margins->contentsMargins().left() - margins->contentsMargins().right();
  for (QWidget* item : optional) {
    double required = MeasureSlotWidth(brandRow_) + MeasureSlotWidth(navRow_);
    for (QWidget* other : optional) required += MeasureSlotWidth(other);
    if (!(inner >= required)) {
      if (item) item->setVisible(false);
    } else {
      break;
    }
  }
}

// The hidden panel both overlays live in: a grid whose one cell holds the dimmed
// backdrop (a press on it closes the overlay), with the overlay laid over it.
QWidget* ShellView::MakeOverlayPanel() {
  auto* panel = new QWidget;
  auto* stack = new QGridLayout(panel);
  stack->setContentsMargins(0, 0, 0, 0);
  auto* scrim = new KitBorder;
  scrim->setObjectName(QStringLiteral("scrim"));
  scrim->SetBackground(UiKit::Brush(AppPalette::OverlayScrimBrush));
  scrim->SetPressAction([this] { CloseOverlay(); });
  stack->addWidget(scrim, 0, 0);
  return panel;
}

QWidget* ShellView::BuildTouchOverlayHost() {
  auto* panel = MakeOverlayPanel();
  auto* stack = static_cast<QGridLayout*>(panel->layout());

  auto* header = new QGridLayout;
  header->setColumnStretch(0, 1);
  auto* headerPanel = MakePanel(header);
  headerPanel->setContentsMargins(0, 0, 0, 8);
  header->addWidget(overlayTitle_, 0, 0, Qt::AlignVCenter);
  auto* close = UiKit::IconButton(kCloseIcon, CloseTooltip, [this] { CloseOverlay(); }, 22);
  close->setObjectName(QStringLiteral("overlayClose"));
  header->addWidget(close, 0, 1);

  auto* handle = new KitBorder;
  handle->setFixedSize(40, 4);
  handle->SetCornerRadius(2);
  handle->SetBackground(UiKit::Brush(AppPalette::BorderBrush));
  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  columnLayout->addWidget(handle, 0, Qt::AlignHCenter);
  columnLayout->addSpacing(6);
  columnLayout->addWidget(headerPanel);
  columnLayout->addWidget(overlayContentHost_);
  auto* scroll = new KitScrollArea;
  scroll->setWidget(column);
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  auto* sheet = new KitBorder;
  sheet->setObjectName(QStringLiteral("overlaySheet"));
  sheet->SetBackground(UiKit::Brush(AppPalette::CardBrush));
  sheet->SetBorder(UiKit::Brush(AppPalette::CardHoverBrush), 1);
  sheet->SetBorderThickness(1, 1, 1, 0);
  sheet->SetCornerRadii(22, 22, 0, 0);
  sheet->SetPadding(20, 10, 20, 20);
  sheet->setMaximumWidth(640);
  sheet->SetChild(scroll);
  // Aligned on both axes: a plain bottom alignment would let the sheet's maximum
  // width cap the whole cell, and the scrim with it.
  stack->addWidget(sheet, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
  panel->hide();
  return panel;
}

QWidget* ShellView::BuildTvOverlayHost() {
  auto* panel = MakeOverlayPanel();
  auto* stack = static_cast<QGridLayout*>(panel->layout());

  auto* header = new QGridLayout;
  header->setColumnStretch(0, 1);
  header->setHorizontalSpacing(12);
  auto* headerPanel = MakePanel(header);
  header->addWidget(overlayTitle_, 0, 0, Qt::AlignVCenter);
  auto* close = TvUiKit::IconButton(kCloseIcon, CloseTooltip, [this] { CloseOverlay(); }, 20);
  close->setObjectName(QStringLiteral("overlayClose"));
  close->setFocusPolicy(Qt::NoFocus);
  header->addWidget(close, 0, 1);

  auto* divider = new KitBorder;
  divider->setFixedHeight(1);
  divider->SetBackground(UiKit::Brush(AppPalette::CardHoverBrush));
  auto* padded = new KitBorder;
  padded->SetPadding(14, 16, 14, 10);
  padded->SetChild(overlayContentHost_);
  auto* scroll = new KitScrollArea;
  scroll->setWidget(padded);
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);

  auto* dock = new QWidget;
  auto* dockLayout = new QVBoxLayout(dock);
  dockLayout->setContentsMargins(0, 0, 0, 0);
  dockLayout->setSpacing(0);
  dockLayout->addWidget(headerPanel);
  dockLayout->addSpacing(14);
  dockLayout->addWidget(divider);
  dockLayout->addWidget(scroll, 1);

  auto* card = new KitBorder;
  card->setObjectName(QStringLiteral("overlayCard"));
  card->SetBackground(UiKit::Brush(AppPalette::CardBrush));
  card->SetBorder(UiKit::Brush(AppPalette::CardHoverBrush), 1);
  card->SetCornerRadius(20);
  card->SetPadding(20, 22, 20, 22);
  card->setMinimumWidth(520);
  card->setMaximumSize(640, 470);
  card->SetChild(dock);
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setBlurRadius(48);
  shadow->setOffset(0, 18);
  shadow->setColor(QColor(0, 0, 0, 150));
  card->setGraphicsEffect(shadow);
  auto* cardHolder = new QWidget;
  auto* holderLayout = new QVBoxLayout(cardHolder);
  holderLayout->setContentsMargins(44, 44, 44, 44);
  holderLayout->addWidget(card, 0, Qt::AlignCenter);
  cardHolder->setAttribute(Qt::WA_TranslucentBackground);
  stack->addWidget(cardHolder, 0, 0, Qt::AlignCenter);
  panel->hide();
  return panel;
}

// ---- screens ----

bool ShellView::IsSessionShown() const { return qobject_cast<SessionPageBase*>(ContentPage()) != nullptr; }
bool ShellView::IsOverlayOpen() const { return overlayPanel_ && !overlayPanel_->isHidden(); }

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
  if (enabled && pageHeading_ && ContentPage() == homePage_) pageHeading_->setVisible(false);
}

std::vector<ButtonHint> ShellView::HintsFor(bool television, bool home) {
  if (television) return home ? std::vector<ButtonHint>{kH1Home, kH2, kH3, kH4TvHome} : std::vector<ButtonHint>{kH1Other, kH4TvOther};
  return home ? std::vector<ButtonHint>{kH1Home, kH2, kH3, kH5} : std::vector<ButtonHint>{kH1Other, kH4Touch, kH5};
}

std::vector<ButtonHint> ShellView::OverlayHints() {
  ButtonHint close = kH4Touch;
  close.Label = CloseTooltip;
  return {kH1Other, close};
}

void ShellView::ShowScreen(int screen) {
  if (IsSessionShown()) return;
  CloseOverlay();
  SetNavigationEnabled(true);
  const bool tv = KitMode::IsTv();
  contentFrame_->SetPadding(tv && screen == 0 ? 36 : 0, 0, tv && screen == 0 ? 36 : 0, 0);
  if (screen == 1) {
    if (!accountPage_) {
      accountPage_ = g_factories.account ? g_factories.account(*this) : MakeStandInAccount(*this);
      accountPage_->setParent(this);
    }
    accountPage_->OnShown();
    contentHost_->SetContent(accountPage_);
  } else if (screen == 2) {
    if (!settingsPage_) {
      settingsPage_ = g_factories.settings ? g_factories.settings(*this) : MakeStandInSettings(*this);
      settingsPage_->setParent(this);
    }
    contentHost_->SetContent(settingsPage_);
  } else {
    if (!homePage_) homePage_ = MakeHome();
    homePage_->OnShown();
    contentHost_->SetContent(homePage_);
  }
  if (pageTitle_ && pageSubtitle_ && pageHeading_) {
    pageHeading_->setVisible(screen == 1 || screen == 2);
    pageTitle_->setText(screen == 1 ? kAccountLabel : screen == 2 ? kSettingsLabel : QString());
    pageSubtitle_->setText(screen == 1 ? kAccountSubtitle : screen == 2 ? kSettingsSubtitle : QString());
  }
  SetButtonHints(HintsFor(tv, screen != 1 && screen != 2));
  for (auto& [number, button] : navButtonsByScreen_) style::SetClass(button, QStringLiteral("active"), number == screen);
  UpdateProfileChip();
  ApplyInputModeChrome();
  PostInitialFocus(contentHost_);
}

void ShellView::RebuildShell() {
  // Pages of the old layout go with it: deleted once the event loop is back, after
  // they have had their own teardown in their destructors.
  ReleasePage(homePage_);
  ReleasePage(accountPage_);
  ReleasePage(settingsPage_);
  homePage_ = nullptr;
  accountPage_ = nullptr;
  settingsPage_ = nullptr;
  BuildShell();
  homePage_ = MakeHome();
  MainActivity::SetImmersive(KitMode::IsTv());
  ShowScreen(2);
  ShowToast(kRebuildLead + TvModeDetector::GetReasonText() + kRebuildEnd, false);
}

// ---- chrome ----

void ShellView::SetButtonHints(const std::vector<ButtonHint>& hints) {
  pageHints_ = hints;
  BuildButtonHints(hints);
}

void ShellView::BuildButtonHints(const std::vector<ButtonHint>& hints) {
  shownHints_ = hints;
  if (!hintRow_) return;
  QLayout* layout = hintRow_->layout();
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
    style::SetCodeFont(glyph, glyphFont);
    SetForeground(glyph, AppPalette::BackgroundBrush);
    glyph->setAlignment(Qt::AlignCenter);
    KeepCodeLook(glyph);
    auto* badge = new KitBorder;
    badge->setMinimumWidth(24);
    badge->setFixedHeight(24);
    badge->SetCornerRadius(12);
    badge->SetPadding(hint.Glyph.size() > 1 ? 7 : 0, 0, hint.Glyph.size() > 1 ? 7 : 0, 0);
    badge->SetBackground(QBrush(QColor(hint.Color)));
    badge->SetChild(glyph);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    auto* label = PlainLabel(hint.Label, compact ? 13 : 14, 400, AppPalette::TextSecondaryBrush);
    row->addWidget(label, 0, Qt::AlignVCenter);
    if (compact) {
      layout->addWidget(item);
    } else {
      static_cast<QHBoxLayout*>(layout)->insertWidget(layout->count(), item);
    }
  }
  if (!compact) static_cast<QHBoxLayout*>(layout)->addStretch();
}

void ShellView::ApplyInputModeChrome() {
  if (KitMode::IsTv()) {
    style::RemoveClass(this, QStringLiteral("gamepad"));
    return;
  }
  const bool active = InputMode::IsGamepadActive();
  style::SetClass(this, QStringLiteral("gamepad"), active);
  if (hintBar_) hintBar_->setVisible(active && !IsSessionShown());
}

void ShellView::OnGamepadActiveChanged() { Post(this, [this] { ApplyInputModeChrome(); }); }

void ShellView::SetServiceReachable(bool reachable) {
  serviceReachable_ = reachable;
  UpdateStatusLine();
}

void ShellView::UpdateStatusLine() {
  if (!statusPill_ || !statusText_ || !statusDot_) return;
  auto& services = ShellServices::Current();
  const int gamepads = static_cast<int>((services.gamepadNames ? services.gamepadNames() : MainActivity::GetConnectedGamepadNames()).size());
  const QString host = UiKit::UriHostOrSelf(GetDefaultServerAddress());
  QString server = host;
  if (serviceReachable_ && !*serviceReachable_) server = UnreachablePrefix + host;
  QString text = server;
  if (gamepads >= 1) text = (gamepads == 1 ? OneGamepadText : QString::number(gamepads) + GamepadsSuffix) + StatusSeparator + server;
  const QString key = !serviceReachable_ ? AppPalette::TextSecondaryBrush : *serviceReachable_ ? AppPalette::OnlineBrush : AppPalette::WarningBrush;
  statusText_->setText(text);
  SetForeground(statusText_, key);
  statusDot_->SetBackground(UiKit::Brush(key));
  statusPill_->SetBackground(UiKit::Brush(serviceReachable_.value_or(false) ? AppPalette::OnlineTintBrush : AppPalette::SurfaceBrush));
}

void ShellView::StartClock() {
  if (clockTimer_) clockTimer_->stop();
  clockTimer_ = new QTimer(this);
  clockTimer_->setInterval(10'000);
  connect(clockTimer_, &QTimer::timeout, this, [this] { UpdateClockText(); });
  clockTimer_->start();
  UpdateClockText();
}

void ShellView::UpdateClockText() {
  if (clockText_) clockText_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm")));
  UpdateStatusLine();
}

void ShellView::UpdateProfileChip() {
  auto* host = qobject_cast<ContentHost*>(profileChipHost_);
  if (!host) return;
  auto account = ShellServices::Current().currentAccount();
  if (QWidget* old = host->TakeContent()) Discard(old);
  if (!account) return;
  const QString source = account->DisplayName.trimmed().isEmpty() ? account->Email : account->DisplayName;
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(TvUiKit::Avatar(UiKit::Initials(source), UiKit::Brush(AppPalette::AccentBrush), 30));
  auto* name = new KitLabel(TvUiKit::FirstName(account).value_or(source));
  name->setMaximumWidth(180);
  name->setProperty("keepElide", true);
  name->setProperty("elide", true);
  row->addWidget(name, 0, Qt::AlignVCenter);
  auto* chip = new KitButton;
  style::AddClasses(chip, {QStringLiteral("btn"), QStringLiteral("tv"), QStringLiteral("tv-nav-button")});
  chip->setObjectName(QStringLiteral("profileChip"));
  chip->SetContent(content);
  // Scoped to the chip: an unscoped sheet would pad every control inside it too.
  chip->setStyleSheet(QStringLiteral("#profileChip { padding: 4px 16px 4px 6px; }"));
  TvUiKit::MakeFocusable(chip);
  chip->setToolTip(kProfileTooltip);
  QPointer<ShellView> self(this);
  connect(chip, &QAbstractButton::clicked, this, [self] { if (self) self->ShowScreen(1); });
  host->SetContent(chip);
}

void ShellView::OnAccountChanged() { UpdateProfileChip(); }

// ---- overlay and toast ----

void ShellView::ShowOverlay(const QString& title, QWidget* content) {
  // Over an open overlay the focus belongs to it: keep the element that opened
  // the first one, so that closing returns there.
  if (!IsOverlayOpen()) focusToRestore_ = attached_ ? QApplication::focusWidget() : nullptr;
  overlayTitle_->setText(title);
  if (QWidget* old = overlayContentHost_->TakeContent()) Discard(old);
  overlayContentHost_->SetContent(content);
  overlayPanel_->show();
  overlayPanel_->raise();
  for (auto* scroll : overlayPanel_->findChildren<KitScrollArea*>()) {
    scroll->widget()->adjustSize();
    scroll->updateGeometry();
  }
  BuildButtonHints(OverlayHints());
  PostInitialFocus(overlayContentHost_);
}

void ShellView::CloseOverlay() {
  if (!IsOverlayOpen()) return;
  overlayPanel_->hide();
  if (QWidget* old = overlayContentHost_->TakeContent()) Discard(old);
  BuildButtonHints(pageHints_);
  MainActivity::HideSoftKeyboard();
  QPointer<QWidget> target = focusToRestore_;
  if (target && (KitMode::IsTv() || InputMode::IsGamepadActive()) && target->window() == window()) PostFocus(target);
  focusToRestore_ = nullptr;
}

void ShellView::ShowToast(const QString& text, bool isError) {
  toastText_->setText(text);
  // A wrapping label asks for little width: give it the text's width up to the maximum.
  toastText_->setMinimumWidth(std::min(toastText_->fontMetrics().horizontalAdvance(text) + 2, 560 - 28));
  toastIsError_ = isError;
  toastBorder_->SetBorder(UiKit::Brush(isError ? AppPalette::ErrorBrush : AppPalette::BorderBrush), 1);
  toastBorder_->show();
  toastTimer_->Stop();
  toastTimer_->Start(isError ? ErrorToastMs : InfoToastMs, [this] { HideToast(); });
}

void ShellView::HideToast() {
  toastBorder_->hide();
  toastTimer_->Stop();
}

// ---- sessions, back, focus ----

void ShellView::OpenSession(std::shared_ptr<client::SessionClient> client, const QString& displayName) {
  // One session at a time: a second one is refused (its client goes with it).
  if (IsSessionShown()) return;
  CloseOverlay();
  toastBorder_->hide();
  SetNavigationEnabled(false);
  contentFrame_->SetPadding(0);
  SessionPageBase* page = g_factories.session ? g_factories.session(*this, std::move(client), displayName)
                                              : MakeStandInSession(*this, std::move(client), displayName);
  page->setParent(this);
  contentHost_->SetContent(page);
  ApplyInputModeChrome();
  ApplySafeAreaPadding();
  PostInitialFocus(contentHost_);
}

void ShellView::EndSession(const std::optional<QString>& message, const std::optional<QString>& code) {
  QWidget* page = contentHost_->Content();
  if (qobject_cast<SessionPageBase*>(page)) {
    contentHost_->TakeContent();
    page->setParent(nullptr);
    page->deleteLater();
  }
  ApplySafeAreaPadding();
  ShowScreen(0);
  if (code && !code->isEmpty()) {
    if (homePage_) homePage_->ShowConnectPromptFor(*code);
  } else if (message && !message->isEmpty()) {
    ShowToast(*message, true);
  }
}

bool ShellView::HandleBack() {
  if (IsOverlayOpen()) {
    CloseOverlay();
    return true;
  }
  if (auto* session = qobject_cast<SessionPageBase*>(ContentPage())) {
    session->HandleBack();
    return true;
  }
  if (ContentPage() == homePage_) return false;
  ShowScreen(0);
  return true;
}

bool ShellView::SwitchTab(int delta) {
  if (IsSessionShown() || IsOverlayOpen()) return false;
  const int next = ((CurrentScreen() + delta) % ScreenCount + ScreenCount) % ScreenCount;
  ShowScreen(next);
  return true;
}

QWidget* ShellView::ActiveFocusArea() const {
  if (IsOverlayOpen()) return overlayPanel_;
  if (auto* session = qobject_cast<SessionPageBase*>(ContentPage())) {
    QWidget* target = session->GetFocusTarget();
    return target ? target : session;
  }
  return const_cast<ShellView*>(this);
}

bool ShellView::EnsureFocusInActiveArea() {
  if (!attached_ || !window()) return false;
  QWidget* area = nullptr;
  QWidget* target = nullptr;
  if (IsOverlayOpen()) {
    area = overlayPanel_;
    target = UiKit::FindFirstFocusable(overlayContentHost_);
    if (!target) target = UiKit::FindFirstFocusable(overlayPanel_);
  } else if (auto* session = qobject_cast<SessionPageBase*>(ContentPage())) {
    area = session->GetFocusTarget();
    if (area) target = UiKit::FindFirstFocusable(area);
  } else {
    area = this;
    target = FindInitialFocusTarget(contentHost_);
  }
  if (!area || !target) return false;
  QWidget* focused = QApplication::focusWidget();
  if (focused && focused->isVisible() && (focused == area || area->isAncestorOf(focused))) return false;
  target->setFocus(Qt::TabFocusReason);
  return target->hasFocus() || window()->focusWidget() == target;
}

QWidget* ShellView::FindInitialFocusTarget(QWidget* area) {
  if (area == contentHost_ && homePage_ && contentHost_->Content() == homePage_) return homePage_->GetInitialFocusTarget();
  return UiKit::FindFirstFocusable(area);
}

void ShellView::PostFocus(QWidget* target) {
  QPointer<QWidget> guard(target);
  QPointer<ShellView> self(this);
  // The target may be gone by the time the move runs (a page rebuilt, an overlay closed).
  QMetaObject::invokeMethod(this, [guard, self] {
    if (self && guard && guard->isVisible() && guard->window() == self->window()) guard->setFocus(Qt::TabFocusReason);
  }, Qt::QueuedConnection);
}

void ShellView::PostInitialFocus(QWidget* area) {
  const bool tv = KitMode::IsTv();
  if (!tv && !InputMode::IsGamepadActive()) return;
  QPointer<QWidget> guardArea(area);
  QPointer<ShellView> self(this);
  QMetaObject::invokeMethod(this, [self, guardArea, tv] {
    if (!self || !guardArea) return;
    QWidget* target = tv ? UiKit::FindFocusableDescendant(guardArea) : self->FindInitialFocusTarget(guardArea);
    if (target && target->isVisible()) target->setFocus(Qt::TabFocusReason);
  }, Qt::QueuedConnection);
}

void ShellView::keyPressEvent(QKeyEvent* event) {
  FocusDirection direction;
  if (FocusNavigation::DirectionOfKey(event->key(), direction)) {
    if (EnsureFocusInActiveArea() || FocusNavigation::Move(direction, ActiveFocusArea())) {
      event->accept();
      return;
    }
  }
  // Without the activity (tools, tests), Escape is the back key.
  if (event->key() == Qt::Key_Escape && !MainActivity::Current() && HandleBack()) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ShellView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!attached_) OnAttachedToVisualTree();
}

void ShellView::OnAttachedToVisualTree() {
  if (attached_) return;
  attached_ = true;
  if (window()) window()->setProperty("focusAreaProvider", QVariant::fromValue<QObject*>(this));
  backToken_ = MainActivity::BackHandler.Set([this] { return HandleBack(); });
  shoulderToken_ = MainActivity::ShoulderButtonHandler.Set([this](int delta) { return SwitchTab(delta); });
  dpadToken_ = MainActivity::DpadNavigationHandler.Set([this] { return EnsureFocusInActiveArea(); });
  // Until the input-mode tracker takes these slots: a gamepad-class key makes the
  // controller the active input, a touch makes it touch again.
  if (!MainActivity::InputModeKeyHook.IsSet()) {
    inputKeyToken_ = MainActivity::InputModeKeyHook.Set([](const android::KeyEvent& event) {
      const bool gamepad = MainActivity::IsGamepadClassKey(event);
      if (gamepad && event.action == android::KeyEvent::ActionDown) InputMode::SetGamepadActive(true);
      return gamepad;
    });
  }
  if (!MainActivity::InputModeTouchHook.IsSet()) {
    inputTouchToken_ = MainActivity::InputModeTouchHook.Set([] { InputMode::SetGamepadActive(false); });
  }
  ApplySafeAreaPadding();
  gamepadToken_ = InputMode::GamepadActiveChanged().Add([this] { OnGamepadActiveChanged(); });
  ApplyInputModeChrome();
}

void ShellView::OnDetachedFromVisualTree() {
  if (attached_) {
    MainActivity::BackHandler.ClearIfOwner(backToken_);
    MainActivity::ShoulderButtonHandler.ClearIfOwner(shoulderToken_);
    MainActivity::DpadNavigationHandler.ClearIfOwner(dpadToken_);
    MainActivity::InputModeKeyHook.ClearIfOwner(inputKeyToken_);
    MainActivity::InputModeTouchHook.ClearIfOwner(inputTouchToken_);
  }
  if (resumedToken_) MainActivity::Resumed.Remove(resumedToken_);
  resumedToken_ = 0;
  if (gamepadToken_) InputMode::GamepadActiveChanged().Remove(gamepadToken_);
  gamepadToken_ = 0;
  attached_ = false;
}

// ---- safe area, refresh, links, release notes ----

void ShellView::ApplySafeAreaPadding() {
  UpdateSafeAreaPadding();
  // Bars can settle after the change that moved them: look again shortly after.
  safeAreaTimer_->Start(400, [this] { UpdateSafeAreaPadding(); });
}

void ShellView::UpdateSafeAreaPadding() {
  const QMargins insets = IsSessionShown() ? QMargins() : ShellServices::Current().safeAreaInsets();
  if (insets == contentsMargins()) return;
  setContentsMargins(insets);
  AppLog::Info(kPaddingLog, insets.left(), ",", insets.top(), ",", insets.right(), ",", insets.bottom());
}

void ShellView::HandleKeyboardPane(bool open, std::optional<int> paneTopInShell) {
  int bottom = 0;
  if (open && paneTopInShell && rootPanel_) {
    const int edge = rootPanel_->geometry().bottom() + 1 + layout()->contentsMargins().bottom();
    bottom = std::max(0, edge - *paneTopInShell);
  }
  layout()->setContentsMargins(0, 0, 0, bottom);
}

void ShellView::RefreshIfDue(bool force) {
  auto& services = ShellServices::Current();
  const std::int64_t now = services.clock->NowMs();
  if (!force && lastRefreshMs_ && now - *lastRefreshMs_ < RefreshThrottleMs) return;
  lastRefreshMs_ = now;
  ++refreshCount_;
  try {
    services.refreshAccount();
  } catch (const std::exception& e) {
    log::Failure("Brennix", "account refresh failed to start", e);
  }
}

void ShellView::OnActivityResumed() {
  if (!IsSessionShown()) RefreshIfDue(false);
}

bool ShellView::TryOpenExternalLink(const QString& url) {
  const QUrl uri(url, QUrl::StrictMode);
  if (!uri.isValid() || uri.isRelative()) return false;
  // Exact (ordinal) comparison on the text as written: QUrl lower-cases schemes.
  const QString scheme = url.left(url.indexOf(u':'));
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
  auto& services = ShellServices::Current();
  return services.openUri ? services.openUri(url) : MainActivity::OpenUri(uri);
}

QFuture<bool> ShellView::OpenExternalLink(const QString& url) {
  QPromise<bool> promise;
  promise.start();
  promise.addResult(TryOpenExternalLink(url));
  promise.finish();
  return promise.future();
}

void ShellView::ScheduleWhatsNew() {
  whatsNewTimer_->Start(WhatsNewDelayMs, [this] { ShowWhatsNew(); });
}

void ShellView::ShowWhatsNew() {
  auto& services = ShellServices::Current();
  try {
    const auto unseen = services.unseenEntries();
    if (IsSessionShown() || IsOverlayOpen()) return;  // not marked seen: next start shows it
    services.markSeen(services.currentVersion());
    if (unseen.empty()) return;
    ShowOverlay(kWhatsNewTitle, ReleaseNotesView::Build(unseen, services.appVersion(), [this] { CloseOverlay(); }));
  } catch (const std::runtime_error& e) {
    // The seen-version store's file could not be read or written: try again next start.
    log::Failure("Brennix", "release notes check skipped", e);
  }
}

void ShellView::ShowReleaseNotes(bool all) {
  auto& services = ShellServices::Current();
  const auto entries = all ? services.latestEntries(20) : services.unseenEntries();
  ShowOverlay(kReleaseNotesTitle, ReleaseNotesView::Build(entries, services.appVersion(), [this] { CloseOverlay(); }));
}

QString ShellView::GetDefaultServerAddress() { return ShellServices::Current().defaultServerAddress(); }

void ShellView::PollTimers() {
  toastTimer_->Poll();
  whatsNewTimer_->Poll();
  safeAreaTimer_->Poll();
}

void ShellView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (auto* sheet = findChild<QWidget*>(QStringLiteral("overlaySheet"))) {
    sheet->setMaximumHeight(static_cast<int>(height() * 0.88));
    sheet->setMinimumWidth(std::min(sheet->maximumWidth(), width()));  // full width up to its cap
  }
  if (!attached_) return;
  UpdateSafeAreaPadding();
}

QWidget* CreateRootView(QWidget* parent) {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()); app && !IsThemeApplied()) ApplyTheme(*app);
  return new ShellView(parent);
}

}  // namespace brennix::app
