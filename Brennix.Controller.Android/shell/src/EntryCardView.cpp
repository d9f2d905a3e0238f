/*
 * Builds an entry's card as a button: a gradient header with icon, availability dot and badges,
 * above two lines of text. Build picks one of two size tables, lets the helpers make the parts and
 * hands the finished tree to the button. The returned view keeps the button and the dot, so
 * SetDotState can change the dot later without a rebuild. The header's colours are computed from
 * the entry's code, so the same code gives the same gradient.
 */
#include "brennix/app/shell/EntryCardView.h"

#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/theme/AppPalette.h"

namespace brennix::app::shell {
namespace {

// kTv and kTouch fill these fields by position, so a field that is added or moved must change in
// both tables too.
struct Sizes {
  int headerHeight, headerRadius, iconSize, dotSize;
  bool badgesTop;
  double pillFont;
  int secretSize, flagSize;
  double nameFont, codeFont;
  QMargins textMargin;
  QString buttonClass;
};

const Sizes kTv{
    86, 12, 34, 12, true, 12, 16, 19, 16.5, 13.5, QMargins(14, 10, 14, 12), QStringLiteral("tv-card-button")};
const Sizes kTouch{82, 15, 30, 11, false, 11, 15, 17, 15, 12.5, QMargins(12, 9, 12, 11), QStringLiteral("card-button")};

KitLabel* Line(const QString& text, double size, int weight, const QString& brushKey) {
  auto* label = new KitLabel(text);
  QFont font = label->font();
  // Pixel sizes are whole numbers and halves round up: 16.5 becomes 17 and 12.5 becomes 13.
  font.setPixelSize(qRound(size));
  font.setWeight(QFont::Weight(weight));
  theme::style::SetCodeFont(label, font);
  theme::style::SetCodeForeground(label, UiKit::Brush(brushKey));
  label->setProperty("elide", true);
  label->setProperty("keepElide", true);
  // The grid gives the card its width; a long name is elided, never widening it.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  KeepCodeLook(label);
  return label;
}

KitBorder* MakeDot(const Sizes& z) {
  auto* dot = new KitBorder;
  dot->setFixedSize(z.dotSize, z.dotSize);
  // KitBorder limits a radius to half the shorter side, so 6 gives a full circle for both dot
  // sizes, 12 and 11.
  dot->SetCornerRadius(6);
  dot->SetBorder(QBrush(QColor(255, 255, 255, 77)), 3);
  // Stays hidden until Build calls SetDotState, when the dot has a parent; Qt would open a
  // parentless widget as a window of its own.
  dot->setVisible(false);
  return dot;
}

KitBorder* MakeDirectoryPill(const Sizes& z) {
  auto* text = new KitLabel(EntryCardView::DirectoryPillText);
  QFont font = text->font();
  font.setPixelSize(qRound(z.pillFont));
  font.setWeight(QFont::DemiBold);
  theme::style::SetCodeFont(text, font);
  theme::style::SetCodeForeground(text, UiKit::InitialsBrush());
  KeepCodeLook(text);
  auto* pill = new KitBorder;
  pill->setObjectName(QStringLiteral("directoryPill"));
  pill->SetBackground(QBrush(QColor(0, 0, 0, 64)));
  // KitBorder cuts this to half the shorter side, which rounds the ends fully: a pill 24 high gets
  // a radius of 12.
  pill->SetCornerRadius(999);
  pill->SetPadding(8, 2, 8, 2);
  pill->SetChild(text);
  return pill;
}

// Returns how many badges the entry has.
int AddBadges(QHBoxLayout* badgeLayout, const HomeEntry& entry, const Sizes& z) {
  int badgeCount = 0;
  if (entry.IsDirectoryOnly && !entry.IsSaved) {
    badgeLayout->addWidget(MakeDirectoryPill(z));
    ++badgeCount;
  }
  if (entry.HasStoredSecret) {
    auto* secret = UiKit::Icon(EntryCardView::SecretIconPath, z.secretSize, UiKit::InitialsBrush());
    secret->setObjectName(QStringLiteral("secretIcon"));
    badgeLayout->addWidget(secret, 0, Qt::AlignVCenter);
    ++badgeCount;
  }
  if (entry.IsFlagged) {
    auto* flag = UiKit::Icon(EntryCardView::FlagIconPath, z.flagSize, QBrush(QColor(EntryCardView::FlagColor)));
    flag->setObjectName(QStringLiteral("flagIcon"));
    // The amber star on a yellow or orange header would all but vanish: a dark edge
    // keeps its shape on every hue.
    flag->SetOutline(QBrush(QColor(EntryCardView::FlagEdgeColor)), EntryCardView::FlagEdgeWidth);
    badgeLayout->addWidget(flag, 0, Qt::AlignVCenter);
    ++badgeCount;
  }
  return badgeCount;
}

// The header's children overlap: icon centred, dot top-left, badges in a corner.
KitBorder* MakeHeader(const HomeEntry& entry, const Sizes& z, KitBorder* dot) {
  auto* headerPanel = new QWidget;
  auto* stack = new QGridLayout(headerPanel);
  stack->setContentsMargins(0, 0, 0, 0);
  auto* icon = UiKit::Icon(EntryCardView::HeaderIconPath, z.iconSize, QBrush(QColor(255, 255, 255, 235)));
  stack->addWidget(icon, 0, 0, Qt::AlignCenter);
  auto* dotHolder = new QWidget;
  auto* dotLayout = new QVBoxLayout(dotHolder);
  dotLayout->setContentsMargins(z.dotSize, z.dotSize, z.dotSize, z.dotSize);
  dotLayout->addWidget(dot);
  stack->addWidget(dotHolder, 0, 0, Qt::AlignLeft | Qt::AlignTop);

  auto* badgeLayout = new QHBoxLayout;
  badgeLayout->setSpacing(6);
  auto* badges = MakePanel(badgeLayout);
  badges->setContentsMargins(10, 10, 10, 10);
  if (AddBadges(badgeLayout, entry, z) > 0) {
    badges->setObjectName(QStringLiteral("badgeRow"));
    stack->addWidget(badges, 0, 0, Qt::AlignRight | (z.badgesTop ? Qt::AlignTop : Qt::AlignBottom));
  } else {
    delete badges;
  }

  auto* header = new KitBorder;
  header->setObjectName(QStringLiteral("cardHeader"));
  header->setFixedHeight(z.headerHeight);
  // The code, not the name, picks the colours, so renaming an entry leaves its header as it was.
  header->SetBackground(QBrush(EntryCardView::GradientFor(entry.Code)));
  header->SetCornerRadii(z.headerRadius, z.headerRadius, 0, 0);
  header->SetChild(headerPanel);
  return header;
}

// The name over the grouped code (or the line saying the code is not shown).
QWidget* MakeTexts(const HomeEntry& entry, const Sizes& z) {
  auto* name = Line(entry.DisplayName, z.nameFont, 600, theme::AppPalette::TextPrimaryBrush);
  name->setObjectName(QStringLiteral("nameLine"));
  auto* code = Line(entry.HasCustomName ? UiKit::FormatGroupedCode(entry.Code) : EntryCardView::NoNameLine, z.codeFont,
                    400, theme::AppPalette::TextSecondaryBrush);
  code->setObjectName(QStringLiteral("codeLine"));
  if (entry.HasCustomName) theme::style::AddClass(code, QStringLiteral("code"));

  auto* textLayout = new QVBoxLayout;
  textLayout->setSpacing(2);
  auto* texts = MakePanel(textLayout);
  textLayout->setContentsMargins(z.textMargin);
  textLayout->addWidget(name);
  textLayout->addWidget(code);
  return texts;
}

}  // namespace

EntryCardView::EntryCardView(HomeEntry entry, KitButton* button, KitBorder* dot)
    : entry_(std::move(entry)), button_(button), dot_(dot) {}

EntryCardView EntryCardView::Build(const HomeEntry& entry, bool television) {
  const Sizes& z = television ? kTv : kTouch;

  auto* dot = MakeDot(z);
  auto* header = MakeHeader(entry, z, dot);
  auto* texts = MakeTexts(entry, z);

  auto* gridLayout = new QVBoxLayout;
  gridLayout->setSpacing(0);
  auto* grid = MakePanel(gridLayout);  // the button keeps it inside its border
  gridLayout->addWidget(header);
  gridLayout->addWidget(texts);

  auto* button = new KitButton;
  theme::style::AddClasses(button, {QStringLiteral("btn"), z.buttonClass});
  // The content must be complete here: SetContent marks the widgets it finds inside as transparent
  // for the mouse, so that clicks on them reach the button.
  button->SetContent(grid);
  button->SetTag(entry.Code);
  if (television) TvUiKit::MakeFocusable(button);
  button->setToolTip((entry.DisplayName + TooltipSeparator + UiKit::FormatGroupedCode(entry.Code)).toHtmlEscaped());

  EntryCardView view(entry, button, dot);
  view.SetDotState(entry.IsAvailable);
  return view;
}

// No value hides the dot, true shows it in the success colour at full opacity, false in the
// secondary text colour at 0.6.
void EntryCardView::SetDotState(std::optional<bool> available) {
  if (!dot_) return;
  dot_->setVisible(available.has_value());
  const bool online = available.value_or(false);
  dot_->SetBackground(
      UiKit::Brush(online ? theme::AppPalette::SuccessLightBrush : theme::AppPalette::TextSecondaryBrush));
  dot_->SetOpacity(online ? 1.0 : 0.6);
}

// 32-bit FNV-1a over UTF-16 units instead of bytes; the multiplication wraps modulo 2^32, which
// unsigned arithmetic defines. The text "a" gives 3826002220, whose remainder by 360 is hue 340.
quint32 EntryCardView::Fnv1a(const QString& text) {
  quint32 hash = 2166136261u;
  for (QChar unit : text) {
    hash ^= unit.unicode();
    hash *= 16777619u;
  }
  return hash;
}

double EntryCardView::HueFromName(const QString& text) { return static_cast<double>(Fnv1a(text) % 360u); }

// Expects h from 0 to below 360, and s and l from 0 to 1. c is the strongest channel and x the
// middle one before m is added to all three. For h 340, s 0.80 and l 0.56, c is 0.704, x about
// 0.235 and m 0.208, which gives 232, 53, 112.
QColor EntryCardView::HslToRgb(double h, double s, double l) {
  const double c = (1 - std::abs(2 * l - 1)) * s;
  const double x = c * (1 - std::abs(std::fmod(h / 60.0, 2.0) - 1));
  const double m = l - c / 2;
  double r, g, b;
  if (h < 60) {
    r = c, g = x, b = 0;
  } else if (h < 120) {
    r = x, g = c, b = 0;
  } else if (h < 180) {
    r = 0, g = c, b = x;
  } else if (h < 240) {
    r = 0, g = x, b = c;
  } else if (h < 300) {
    r = x, g = 0, b = c;
  } else {
    r = c, g = 0, b = x;
  }
  // The cast drops the fraction; the clamp keeps a rounding error from leaving 0 to 255, which
  // QColor would reject.
  auto channel = [m](double v) { return static_cast<int>(std::clamp((v + m) * 255.0, 0.0, 255.0)); };
  return QColor(channel(r), channel(g), channel(b), 255);
}

QLinearGradient EntryCardView::GradientFor(const QString& text) {
  const double h = HueFromName(text);
  QLinearGradient gradient(QPointF(0, 0), QPointF(1, 1));
  // The points are fractions of the painted shape, so the gradient runs from corner to corner
  // whatever the card's size.
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0.0, HslToRgb(h, 0.80, 0.56));
  // fmod wraps the shifted hue, so 340 becomes 15. Unwrapped, 375 would reach HslToRgb's last
  // branch and come out with green and blue swapped.
  gradient.setColorAt(1.0, HslToRgb(std::fmod(h + 35.0, 360.0), 0.78, 0.52));
  return gradient;
}

}  // namespace brennix::app::shell
