/*
 * Parses a text table of style rules once and uses it in two ways: to generate the application's
 * Qt style sheet, and to work out in code which values apply to one widget at this moment. Both
 * walk the rules in table order, so moving a row changes both results. The sheet needs extra
 * selector padding to respect that order, whereas the resolver simply lets later values overwrite
 * earlier ones. The type and class properties on the widgets link the two, as generated selectors
 * and code matching both test them.
 */
#include "brennix/app/theme/StyleRules.h"

#include <algorithm>

#include <QAbstractButton>
#include <QRegularExpression>
#include <QWidget>

#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/StyleClasses.h"

namespace brennix::app::theme {
namespace {

// One row in compact text form. The position in the array decides which rule wins; the number is
// only a label, which the sheet repeats in a comment before the rule's block.
struct RawRule {
  int number;
  // Commas separate alternatives and spaces separate an ancestor from a descendant, so neither may
  // appear inside a type or class name.
  const char* selector;
  // Setters are separated by semicolons, and the first space in each ends the property name.
  // Commas are therefore free for use in values such as 4,10,0,0.
  const char* setters;
};

// In the order they apply: where two rules set one property, the later wins.
const RawRule kRawRules[] = {
    {1, R"(TextBlock.title)", R"(FontSize 26; FontWeight 700; Foreground TextPrimaryBrush)"},
    {2, R"(TextBlock.section-title)", R"(FontSize 18; FontWeight 600; Foreground TextPrimaryBrush)"},
    {3, R"(TextBlock.item-title)", R"(FontSize 15; FontWeight 600; Foreground TextPrimaryBrush)"},
    {4, R"(TextBlock.body)", R"(FontSize 15; Foreground TextPrimaryBrush; TextWrapping Wrap)"},
    {5, R"(TextBlock.note)", R"(FontSize 13.5; Foreground TextSecondaryBrush; TextWrapping Wrap)"},
    {6, R"(TextBlock.caption)",
     R"(FontSize 12.5; FontWeight 600; LetterSpacing 0.6; Foreground TextSecondaryBrush; Margin 4,10,0,0)"},
    {7, R"(TextBlock.error)", R"(FontSize 13.5; Foreground ErrorBrush; TextWrapping Wrap)"},
    {8, R"(Border.card)",
     R"(Background SurfaceBrush; BorderBrush BorderBrush; BorderThickness 1; CornerRadius 16; Padding 16)"},
    {9, R"(Border.segments)",
     R"(Background SurfaceBrush; BorderBrush BorderBrush; BorderThickness 1; CornerRadius 12; Padding 3)"},
    {10, R"(Border.badge)", R"(Background AccentMutedBrush; CornerRadius 999; Padding 10,4; HorizontalAlignment Left)"},
    {11, R"(Button.btn)",
     R"(Background #00FFFFFF; Foreground TextPrimaryBrush; BorderBrush #00FFFFFF; BorderThickness 0; CornerRadius 12; Padding 16,12; MinHeight 48; FontSize 15; FontWeight 600; HorizontalContentAlignment Center; VerticalContentAlignment Center; Template Button)"},
    {12, R"(Button.btn:pressed)", R"(Opacity 0.65)"},
    {13, R"(Button.btn:disabled)", R"(Opacity 0.45)"},
    {14, R"(Button.primary)", R"(Background AccentBrush; Foreground #FFFFFFFF; HorizontalAlignment Stretch)"},
    {15, R"(Button.secondary)",
     R"(Background SurfaceRaisedBrush; BorderBrush BorderBrush; BorderThickness 1; HorizontalAlignment Stretch)"},
    {16, R"(Button.danger)", R"(Background ErrorMutedBrush; Foreground ErrorBrush; HorizontalAlignment Stretch)"},
    {17, R"(Button.link)", R"(Foreground AccentLightBrush; Padding 8,10; MinHeight 44; FontSize 14)"},
    {18, R"(Button.icon)",
     R"(Padding 0; Width 44; Height 44; MinHeight 44; CornerRadius 22; Foreground TextSecondaryBrush)"},
    {19, R"(Button.row)",
     R"(Padding 12,10; MinHeight 56; FontWeight 400; HorizontalAlignment Stretch; HorizontalContentAlignment Stretch)"},
    {20, R"(Button.segment)",
     R"(Padding 8; MinHeight 40; CornerRadius 9; FontSize 14; Foreground TextSecondaryBrush; HorizontalAlignment Stretch)"},
    {21, R"(Button.segment.active)", R"(Background SurfaceRaisedBrush; Foreground TextPrimaryBrush)"},
    {22, R"(Button.chip)",
     R"(Padding 14,8; MinHeight 40; CornerRadius 20; FontSize 14; FontWeight 500; Background SurfaceRaisedBrush; BorderBrush BorderBrush; BorderThickness 1; Margin 0,0,8,8)"},
    {23, R"(Button.chip.active)",
     R"(Background AccentMutedBrush; BorderBrush AccentLightBrush; Foreground AccentLightBrush)"},
    {24, R"(Button.tab-button)",
     R"(Padding 4,8; MinHeight 58; CornerRadius 0; FontSize 12; FontWeight 500; Foreground TextSecondaryBrush; HorizontalAlignment Stretch)"},
    {25, R"(Button.tab-button.active)", R"(Foreground FocusRingBrush)"},
    {26, R"(Button.tab-button Border.tab-icon)",
     R"(CornerRadius 16; Padding 18,4; HorizontalAlignment Center; Background #00FFFFFF)"},
    {27, R"(Button.tab-button.active Border.tab-icon)", R"(Background FocusFillBrush)"},
    {28, R"(Button.card-button)",
     R"(Padding 0; CornerRadius 16; Background CardBrush; BorderBrush CardHoverBrush; BorderThickness 1; HorizontalAlignment Stretch; VerticalAlignment Stretch; HorizontalContentAlignment Stretch; VerticalContentAlignment Stretch)"},
    {29, R"(Button.card-button:pressed)", R"(Opacity 0.8)"},
    {30, R"(Button.overlay-btn)",
     R"(Width 36; Height 36; MinHeight 36; Padding 0; CornerRadius 18; Background #33000000; Foreground #FFFFFFFF)"},
    {31, R"(TextBox.code)", R"(FontFamily CodeFont)"},
    {32, R"(TextBlock.code)", R"(FontFamily CodeFont)"},
    {33, R"(TextBlock.hero)", R"(FontSize 28; FontWeight 700; LetterSpacing -0.5; Foreground TextPrimaryBrush)"},
    {34, R"(Button.circle)",
     R"(Width 42; Height 42; MinHeight 42; Padding 0; CornerRadius 21; Foreground TextPrimaryBrush)"},
    {35, R"(Button.circle.active)", R"(Background FocusFillBrush; Foreground FocusRingBrush)"},
    {36, R"(Button.circle.danger)", R"(Background ErrorMutedBrush; Foreground ErrorBrush)"},
    {37, R"(TextBox.input)",
     R"(Background SurfaceRaisedBrush; Foreground TextPrimaryBrush; BorderBrush BorderBrush; BorderThickness 1; CornerRadius 12; Padding 14,13; MinHeight 50; FontSize 16; VerticalContentAlignment Center)"},
    {38, R"(TextBox.input:pointerover /template/ Border#BorderPart)",
     R"(Background SurfaceRaisedBrush; BorderBrush BorderBrush)"},
    {39, R"(TextBox.input:focus /template/ Border#BorderPart)",
     R"(Background SurfaceRaisedBrush; BorderBrush AccentLightBrush)"},
    {40, R"(TextBox.code-input)", R"(FontSize 22; FontWeight 600; LetterSpacing 1.5)"},
    {41, R"(Button.tool)", R"(Padding 12,8; Margin 2,0; MinHeight 40)"},
    {42, R"(ToggleButton.tool)", R"(Padding 12,8; Margin 2,0; MinHeight 40)"},
    {43, R"(Button.btn.tv-ring:focus)", R"(BorderBrush WhiteBrush; BorderThickness 3)"},
    {44, R"(:is(Control).gamepad Button.btn:focus /template/ ContentPresenter#ContentPart)",
     R"(BoxShadow ControllerFocusShadow)"},
    {45, R"(:is(Control).gamepad Button.card-button:focus)", R"(BorderBrush WhiteBrush)"},
    {46, R"(:is(Control).gamepad TextBox.input:focus /template/ Border#BorderPart)",
     R"(BorderBrush WhiteBrush; BorderThickness 2)"},
    {47, R"(Button.btn.tv-ring:pointerover)", R"(Background SurfaceRaisedBrush)"},
    {48, R"(TextBox.input.tv-ring:focus /template/ Border#BorderPart)",
     R"(Background SurfaceRaisedBrush; BorderBrush WhiteBrush; BorderThickness 3)"},
    {49, R"(:is(Control).tv)",
     R"(RenderTransformOrigin 0.5,0.5; RenderTransform RestTransform; Transitions TransformTransition)"},
    {50, R"(:is(Control).tv:focus)", R"(RenderTransform FocusTransformA)"},
    {51, R"(:is(Control).tv)", R"(FocusAdorner none)"},
    {52, R"(Button.tv-action:focus, Button.tv-row:focus, TextBox.tv-input:focus)", R"(RenderTransform RestTransform)"},
    {53, R"(Button.tv-nav-button)",
     R"(MinHeight 40; Padding 20,7; CornerRadius 999; FontSize 16; FontWeight 500; Foreground TextSecondaryBrush; BorderBrush #00FFFFFF; BorderThickness 2)"},
    {54, R"(Button.tv-nav-button.active)", R"(Background FocusFillBrush; Foreground FocusRingBrush)"},
    {55, R"(Button.tv-nav-button:focus)", R"(BorderBrush WhiteBrush; Foreground TextPrimaryBrush)"},
    {56, R"(TextBlock.page-title)", R"(FontSize 30; FontWeight 700; LetterSpacing -0.6; Foreground TextPrimaryBrush)"},
    {57, R"(TextBlock.page-subtitle)", R"(FontSize 15.5; Foreground TextSecondaryBrush)"},
    {58, R"(Button.tv-card-button)",
     R"(Padding 0; CornerRadius 14; Background CardBrush; BorderBrush CardHoverBrush; BorderThickness 2; HorizontalAlignment Stretch; VerticalAlignment Stretch; HorizontalContentAlignment Stretch; VerticalContentAlignment Stretch)"},
    {59, R"(Button.tv-card-button:focus)", R"(BorderBrush WhiteBrush; RenderTransform FocusTransformB; ZIndex 1)"},
    {60, R"(Button.tv-card-button:focus /template/ ContentPresenter#ContentPart)", R"(BoxShadow CardFocusShadow)"},
    {61, R"(Button.tv-primary)",
     R"(MinHeight 58; Padding 28,0; CornerRadius 14; FontSize 18; FontWeight 600; Background AccentBrush; Foreground #FFFFFFFF; BorderBrush AccentBrush; BorderThickness 2)"},
    {62, R"(Button.tv-primary:focus)", R"(BorderBrush WhiteBrush)"},
    {63, R"(TextBlock.tv-title)", R"(FontSize 26; FontWeight 700; Foreground TextPrimaryBrush)"},
    {64, R"(TextBlock.tv-label)", R"(FontSize 13.5; Foreground TextSecondaryBrush)"},
    {65, R"(TextBlock.tv-caption)", R"(FontSize 12; FontWeight 600; LetterSpacing 1.2; Foreground AccentLightBrush)"},
    {66, R"(TextBlock.tv-item-title)",
     R"(FontSize 17; FontWeight 600; Foreground TextPrimaryBrush; TextTrimming CharacterEllipsis)"},
    {67, R"(TextBlock.tv-heading)",
     R"(FontSize 21; FontWeight 700; Foreground TextPrimaryBrush; TextTrimming CharacterEllipsis)"},
    {68, R"(TextBlock.tv-body)", R"(FontSize 14.5; Foreground TextPrimaryBrush; TextWrapping Wrap)"},
    {69, R"(TextBlock.tv-note)", R"(FontSize 13; Foreground TextSecondaryBrush; TextWrapping Wrap)"},
    {70, R"(TextBlock.tv-error)", R"(FontSize 13; Foreground ErrorBrush; TextWrapping Wrap)"},
    {71, R"(TextBlock.tv-display)", R"(FontSize 24; FontWeight 700; LetterSpacing 2; Foreground TextPrimaryBrush)"},
    {72, R"(Border.tv-card)",
     R"(Background CardBrush; BorderBrush CardHoverBrush; BorderThickness 1; CornerRadius 16; Padding 18)"},
    {73, R"(Border.tv-accent-card)",
     R"(Background SurfaceRaisedBrush; BorderBrush AccentBrush; BorderThickness 1; CornerRadius 16; Padding 18)"},
    {74, R"(Border.tv-badge)",
     R"(Background AccentMutedBrush; CornerRadius 999; Padding 9,3; HorizontalAlignment Left)"},
    {75, R"(Border.tv-chip)",
     R"(Background SurfaceBrush; BorderBrush BorderBrush; BorderThickness 1; CornerRadius 999; Padding 11,6)"},
    {76, R"(Button.tv-action)",
     R"(MinHeight 44; Padding 18,8; CornerRadius 12; FontSize 15; FontWeight 600; HorizontalAlignment Stretch; Background SurfaceRaisedBrush; BorderBrush BorderBrush; BorderThickness 1)"},
    {77, R"(Button.tv-action.primary)", R"(Background AccentBrush; BorderBrush AccentBrush; Foreground #FFFFFFFF)"},
    {78, R"(Button.tv-action.danger)",
     R"(Background ErrorMutedBrush; BorderBrush ErrorMutedBrush; Foreground ErrorBrush)"},
    {79, R"(Button.tv-action:focus)", R"(BorderBrush WhiteBrush; BorderThickness 3)"},
    {80, R"(Button.tv-row)",
     R"(MinHeight 56; Padding 14,10; CornerRadius 12; FontSize 14; FontWeight 400; Background SurfaceRaisedBrush; BorderBrush BorderBrush; BorderThickness 1; HorizontalAlignment Stretch; HorizontalContentAlignment Stretch)"},
    // Focus after active (as for tv-choice and mini-tab): a focused "on" row shows
    // the white focus border, not the same accent border one unit thicker.
    {82, R"(Button.tv-row.active)", R"(BorderBrush AccentBrush)"},
    {81, R"(Button.tv-row:focus)", R"(BorderBrush WhiteBrush; BorderThickness 3; Background AccentMutedBrush)"},
    {83, R"(Button.tile)",
     R"(MinHeight 72; Padding 14; CornerRadius 14; Background SurfaceBrush; BorderBrush BorderBrush; BorderThickness 1; HorizontalAlignment Stretch; HorizontalContentAlignment Stretch)"},
    {84, R"(Button.tile:focus)", R"(BorderBrush WhiteBrush; BorderThickness 3; Background SurfaceRaisedBrush)"},
    {85, R"(Button.tile.tile-marked)", R"(BorderBrush AccentBrush; Background SurfaceRaisedBrush)"},
    {86, R"(Button.mini-tab)",
     R"(MinHeight 62; Padding 6; CornerRadius 12; FontSize 12.5; FontWeight 500; Foreground TextSecondaryBrush; HorizontalAlignment Stretch)"},
    {87, R"(Button.mini-tab.active)", R"(Background SurfaceRaisedBrush; Foreground TextPrimaryBrush)"},
    {88, R"(Button.mini-tab:focus)", R"(BorderBrush WhiteBrush; BorderThickness 3; Foreground TextPrimaryBrush)"},
    {89, R"(Button.tv-choice)",
     R"(MinHeight 34; Padding 14,6; CornerRadius 999; FontSize 13; FontWeight 500; Background SurfaceBrush; BorderBrush BorderBrush; BorderThickness 1; Foreground TextSecondaryBrush)"},
    {90, R"(Button.tv-choice.active)",
     R"(Background AccentMutedBrush; BorderBrush AccentLightBrush; Foreground AccentLightBrush)"},
    {91, R"(Button.tv-choice:focus)", R"(BorderThickness 3; BorderBrush WhiteBrush)"},
    {92, R"(Button.tv-icon)",
     R"(Width 44; Height 44; Padding 0; CornerRadius 22; Background SurfaceRaisedBrush; BorderBrush BorderBrush; BorderThickness 1; Foreground TextSecondaryBrush)"},
    {93, R"(Button.tv-icon:focus)", R"(BorderBrush WhiteBrush; BorderThickness 3)"},
    {94, R"(TextBox.tv-input)",
     R"(Background SurfaceRaisedBrush; Foreground TextPrimaryBrush; BorderBrush BorderBrush; BorderThickness 1; CornerRadius 12; Padding 14,9; MinHeight 46; FontSize 15; VerticalContentAlignment Center)"},
    {95, R"(TextBox.tv-input:focus /template/ Border#BorderPart)",
     R"(Background SurfaceRaisedBrush; BorderBrush WhiteBrush; BorderThickness 3)"},
    {96, R"(TextBox.tv-code)",
     R"(FontFamily CodeFont; FontSize 24; FontWeight 600; LetterSpacing 3; MinHeight 58; CornerRadius 14; Padding 20,0; Background CardBrush; BorderBrush CardPressedBrush; PlaceholderBrush TextMutedBrush)"},
    {97, R"(TextBox.tv-code /template/ TextBlock#WatermarkPart)",
     R"(FontFamily PlaceholderFont; FontWeight 400; LetterSpacing 0; FontSize 20)"},
    {98, R"(TextBox.tv-code:focus /template/ Border#BorderPart)", R"(Background CardBrush)"},
    {99, R"(Button.pad-key)",
     R"(Background SurfaceRaisedBrush; BorderBrush BorderBrush; BorderThickness 1; MinHeight 60; Padding 2,0; CornerRadius 12; FontSize 20; HorizontalAlignment Stretch)"},
    {100, R"(Button.pad-key.pad-minor)", R"(FontSize 16; Foreground TextSecondaryBrush)"},
    {101, R"(Button.pad-key.pad-alert)", R"(Foreground ErrorBrush)"},
    {102, R"(Button.pad-key.active)",
     R"(Background AccentMutedBrush; BorderBrush AccentLightBrush; Foreground AccentLightBrush)"},
    {103, R"(Button.pad-key.pad-accent)", R"(Background AccentBrush; BorderBrush AccentBrush; Foreground #FFFFFFFF)"},
};

// Splits one part of a selector into type, classes and states. "TextBox.input:focus" gives type
// TextBox, class input and state focus; ":is(Control).tv:focus" gives an empty type, which matches
// any control, class tv and state focus.
SelectorPart ParsePart(const QString& text) {
  SelectorPart part;
  QString rest = text;
  if (rest.startsWith(QLatin1String(":is(Control)"))) {
    // 12 is the length of ":is(Control)". The prefix has to be removed before the general scan,
    // which would read its leading colon as the start of a state named "is(Control)".
    rest = rest.mid(12);
  } else {
    int end = 0;
    while (end < rest.size() && rest[end] != u'.' && rest[end] != u':') ++end;
    part.type = rest.left(end);
    rest = rest.mid(end);
  }
  int i = 0;
  while (i < rest.size()) {
    // The marker tells what the following name is: a dot starts a class, a colon a state. For
    // ".input:focus" the first round reads "input" and leaves i at 6, on the colon; the second
    // reads "focus" and ends the loop.
    QChar marker = rest[i++];
    int end = i;
    while (end < rest.size() && rest[end] != u'.' && rest[end] != u':') ++end;
    QString name = rest.mid(i, end - i);
    if (marker == u'.') part.classes.append(name);
    else part.pseudos.append(name);
    i = end;
  }
  return part;
}

// Turns the raw rows into parsed rules without reordering them, because the order of the result is
// what decides between competing rules.
std::vector<StyleRule> BuildRules() {
  std::vector<StyleRule> rules;
  for (const auto& raw : kRawRules) {
    StyleRule rule;
    rule.number = raw.number;
    // Alternatives share one list of setters. Rule 52 becomes a single rule with three selectors,
    // and matching any one of them is enough.
    for (const auto& alternative : QString::fromUtf8(raw.selector).split(u',')) {
      rule.selectors.push_back(StyleRules::ParseSelector(alternative.trimmed()));
    }
    for (const auto& setter : QString::fromUtf8(raw.setters).split(u';', Qt::SkipEmptyParts)) {
      QString trimmed = setter.trimmed();
      int space = trimmed.indexOf(u' ');
      // "FontSize 26" is stored as the pair FontSize and 26. The value stays text here; its
      // readers convert it as they need.
      rule.setters.emplace_back(trimmed.left(space), trimmed.mid(space + 1).trimmed());
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

// Up to six significant digits without trailing zeros: 13.5 gives "13.5px" and 26 gives "26px".
// The decimal sign is a point whatever the locale, as the style sheet requires.
QString Px(double value) { return QString::number(value, 'g', 6) + QStringLiteral("px"); }

// "a", "h,v" or "l,t,r,b" as QSS's top right bottom left.
QString Box(const QString& value) {
  // The table puts left first while QSS starts at the top, so the values are reordered. "0,0,8,8"
  // becomes "0px 8px 8px 0px", and "16,12" becomes "12px 16px 12px 16px". A list of exactly three
  // numbers fits no case and leaves all four sides at 0.
  QStringList parts = value.split(u',');
  QList<double> n;
  for (const auto& part : parts) n.append(part.trimmed().toDouble());
  double l = 0, t = 0, r = 0, b = 0;
  if (n.size() == 1) {
    l = t = r = b = n[0];
  } else if (n.size() == 2) {
    l = r = n[0];
    t = b = n[1];
  } else if (n.size() >= 4) {
    l = n[0];
    t = n[1];
    r = n[2];
    b = n[3];
  }
  return Px(t) + u' ' + Px(r) + u' ' + Px(b) + u' ' + Px(l);
}

// Accepts a hex literal or a palette key. Hex is read with alpha first, so "#33000000" gives
// "rgba(0, 0, 0, 51)". A key without a solid colour, such as the backdrop's, gives an empty
// string.
QString ColorText(const QString& value) {
  QColor color;
  if (value.startsWith(u'#')) {
    bool ok = false;
    quint32 argb = value.mid(1).toUInt(&ok, 16);
    // Seven characters mean a hash and six digits, with no alpha given; the top byte is filled in
    // to make the colour opaque.
    if (value.size() == 7) argb |= 0xFF000000u;
    color = QColor::fromRgba(argb);
  } else if (auto named = AppPalette::Color(value)) {
    color = *named;
  } else {
    return {};
  }
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

// The QSS declarations of one setter; empty for what only code can do.
QStringList Declarations(const QString& name, const QString& value) {
  // Names and values come straight from the table. A name not handled below, such as Opacity,
  // LetterSpacing, Width or MinHeight, yields no declaration and reaches a widget only through the
  // resolved values. A new property that QSS can express needs its own line here to appear in the
  // sheet.
  if (name == u"Background") return {QStringLiteral("background-color: ") + ColorText(value)};
  if (name == u"Foreground") return {QStringLiteral("color: ") + ColorText(value)};
  if (name == u"BorderBrush") return {QStringLiteral("border-color: ") + ColorText(value)};
  // The style has to accompany the width, since Qt style sheets draw no border while the border
  // style is unset.
  if (name == u"BorderThickness")
    return {QStringLiteral("border-style: solid"), QStringLiteral("border-width: ") + Box(value)};
  if (name == u"CornerRadius") return {QStringLiteral("border-radius: ") + Px(value.toDouble())};
  if (name == u"Padding") return {QStringLiteral("padding: ") + Box(value)};
  if (name == u"Margin") return {QStringLiteral("margin: ") + Box(value)};
  if (name == u"FontSize") return {QStringLiteral("font-size: ") + Px(value.toDouble())};
  if (name == u"FontWeight") return {QStringLiteral("font-weight: ") + value};
  if (name == u"FontFamily") {
    // Any value other than CodeFont selects the placeholder family, so a further font key needs a
    // branch of its own.
    QString family = value == u"CodeFont" ? AppPalette::CodeFontFamily() : AppPalette::PlaceholderFontFamily();
    return {QStringLiteral("font-family: \"") + family + u'"'};
  }
  return {};
}

// Only the hover state has a different name in QSS; pressed, disabled and focus pass through
// unchanged and must therefore be spelled as Qt spells them.
QString QssPseudo(const QString& pseudo) {
  if (pseudo == u"pointerover") return QStringLiteral(":hover");
  return u':' + pseudo;
}

// Tests one selector part against one widget: the type must be equal, all classes present and,
// with withState on, all states active now. With withState off, a part that names any state does
// not match at all.
bool PartMatches(const SelectorPart& part, const QWidget* widget, bool withState) {
  if (!part.type.isEmpty() && style::Type(widget) != part.type) return false;
  const QStringList classes = style::Classes(widget);
  for (const auto& name : part.classes) {
    if (!classes.contains(name)) return false;
  }
  if (!withState) return part.pseudos.isEmpty();
  // A state name other than the four tested here does not restrict the match, so a new state in
  // the table needs a test in this loop.
  for (const auto& pseudo : part.pseudos) {
    if (pseudo == u"focus" && !widget->hasFocus()) return false;
    if (pseudo == u"disabled" && widget->isEnabled()) return false;
    if (pseudo == u"pointerover" && !widget->underMouse()) return false;
    if (pseudo == u"pressed") {
      // Pressed is meaningful only for buttons; any other widget fails the part.
      auto* button = qobject_cast<const QAbstractButton*>(widget);
      if (!button || !button->isDown()) return false;
    }
  }
  return true;
}

}  // namespace

const std::vector<StyleRule>& StyleRules::All() {
  // Built on the first call and kept for the rest of the program, so the returned reference and
  // the selectors inside it stay valid.
  static const std::vector<StyleRule> rules = BuildRules();
  return rules;
}

// Splits the text into a chain of parts, ancestors first, and an optional template part.
// "TextBox.input:focus /template/ Border#BorderPart" gives a chain of one part and the template
// part BorderPart.
Selector StyleRules::ParseSelector(const QString& text) {
  Selector selector;
  QString left = text;
  int templateAt = text.indexOf(QLatin1String("/template/"));
  if (templateAt >= 0) {
    left = text.left(templateAt).trimmed();
    // 10 is the length of "/template/". Only the name after the hash is kept; the element type
    // before it plays no role in matching.
    QString part = text.mid(templateAt + 10).trimmed();
    selector.templatePart = part.mid(part.indexOf(u'#') + 1);
  }
  for (const auto& piece : left.split(u' ', Qt::SkipEmptyParts)) selector.chain.push_back(ParsePart(piece));
  return selector;
}

// Types and classes become attribute tests on the widgets' dynamic properties. Rule 25 gives
// [uiType="Button"][classes~="tab-button"][classes~="active"]. The template part is not written,
// so a BorderPart rule ends up styling the control itself, whose own border stands in for that
// part.
QString StyleRules::QssSelector(const Selector& selector) {
  QStringList parts;
  for (const auto& part : selector.chain) {
    QString text;
    if (!part.type.isEmpty()) text += QStringLiteral("[uiType=\"%1\"]").arg(part.type);
    for (const auto& name : part.classes) text += QStringLiteral("[classes~=\"%1\"]").arg(name);
    for (const auto& pseudo : part.pseudos) text += QssPseudo(pseudo);
    parts.append(text);
  }
  return parts.join(u' ');
}

int StyleRules::QtSpecificity(const QString& generatedSelector) {
  // Qt counts 0x10 for every attribute selector and pseudo-state, 1 per element name;
  // our selectors have no element names.
  static const QRegularExpression counted(QStringLiteral(R"(\[[^\]]*\]|:[a-z-]+)"));
  // Bracketed tests and states weigh the same. The selector of rule 25 has three tests and scores
  // 3 * 0x10 = 48; a further :focus would make it 64. The pattern takes a bracket as a whole, so a
  // colon inside one is not counted.
  int count = 0;
  auto it = counted.globalMatch(generatedSelector);
  while (it.hasNext()) {
    it.next();
    ++count;
  }
  return count * 0x10;
}

QString StyleRules::StyleSheet() {
  QStringList blocks;
  // The highest specificity written so far; it never falls. Rule 27 has five tests and raises it
  // to 80, so rule 28, with two tests and a score of 32, is padded three times to reach 80 as
  // well.
  int floor = 0;
  for (const auto& rule : All()) {
    QStringList declarations;
    bool anyTemplateOnly = false;
    // Qt draws no corners at all for a radius beyond half the height: a pill (999)
    // becomes half the rule's minimum height, or of a one-line chip.
    QString pillRadius = QStringLiteral("14");
    for (const auto& [name, value] : rule.setters) {
      // Done in a pass of its own so that the radius is known wherever MinHeight stands among the
      // setters. Rule 53 has a minimum height of 40 and gets radius 20; rule 10 has none and keeps
      // 14.
      if (name == u"MinHeight") pillRadius = QString::number(value.toDouble() / 2);
    }
    for (const auto& [name, value] : rule.setters) {
      declarations += Declarations(name, name == u"CornerRadius" && value.toDouble() >= 999 ? pillRadius : value);
    }
    // Watermark and content parts have no selector of their own in the sheet. With the part name
    // dropped, rule 97 would give the whole text box the placeholder's size and weight. One such
    // alternative keeps the entire rule out of the sheet.
    for (const auto& selector : rule.selectors)
      anyTemplateOnly |= selector.templatePart == u"WatermarkPart" || selector.templatePart == u"ContentPart";
    // Skipping happens before the floor is touched, so a rule that only code applies, such as the
    // opacity of rule 12, adds no padding to the rules after it.
    if (declarations.isEmpty() || anyTemplateOnly) continue;
    QStringList selectors;
    // Each alternative is padded up to the floor left by earlier rules, not up to its siblings:
    // they share one block of declarations, so their order among themselves does not matter.
    int highest = floor;
    for (const auto& selector : rule.selectors) {
      QString text = QssSelector(selector);
      // Repeat the last part's first attribute until Qt's specificity is no lower than
      // that of any earlier rule: then Qt's tie-break (sheet order) decides, as the
      // table says.
      const auto& last = selector.chain.back();
      // The padding repeats a test the part already contains, which raises the score without
      // changing which widgets match. A part without a type uses its first class instead.
      QString pad = !last.type.isEmpty() ? QStringLiteral("[uiType=\"%1\"]").arg(last.type)
                                         : QStringLiteral("[classes~=\"%1\"]").arg(last.classes.value(0));
      // Start of the last part; with no space in the text, lastIndexOf gives -1 and this becomes
      // 0. Inserting here puts the copies before the part's own tests and states.
      int lastStart = text.lastIndexOf(u' ') + 1;
      while (QtSpecificity(text) < floor) text.insert(lastStart, pad);
      highest = std::max(highest, QtSpecificity(text));
      selectors.append(text);
    }
    // Raised only after all alternatives are done, and carried over to every later rule in the
    // sheet.
    floor = highest;
    blocks.append(QStringLiteral("/* %1 */ %2 {\n  %3;\n}")
                      .arg(rule.number)
                      .arg(selectors.join(QStringLiteral(",\n")))
                      .arg(declarations.join(QStringLiteral(";\n  "))));
  }
  return blocks.join(u'\n') + u'\n';
}

// Checks the last part against the widget itself, then looks for the remaining parts among its
// ancestors from right to left. States count on ancestors too. The template part is not examined;
// the caller has to deal with it.
bool StyleRules::Matches(const Selector& selector, const QWidget* widget) {
  if (!widget || selector.chain.empty()) return false;
  if (!PartMatches(selector.chain.back(), widget, true)) return false;
  const QWidget* ancestor = widget->parentWidget();
  // Starts at the part before the last. The cast to a signed type matters: for a chain of one part
  // the index begins at -1 and the loop is skipped, where an unsigned size would wrap around.
  for (int i = static_cast<int>(selector.chain.size()) - 2; i >= 0; --i) {
    // Taking the nearest matching ancestor is enough, because it leaves the most ancestors for the
    // parts still to be found, and a descendant selector does not care about the distance.
    while (ancestor && !PartMatches(selector.chain[static_cast<size_t>(i)], ancestor, true))
      ancestor = ancestor->parentWidget();
    if (!ancestor) return false;
    // Moves above the ancestor just used, so that one widget cannot satisfy two parts of the
    // chain.
    ancestor = ancestor->parentWidget();
  }
  return true;
}

// Collects the values for the widget's state at the time of the call, so a change of focus, hover
// or class requires a new call. For a focused Button with classes tv and tv-action, rule 50 sets
// RenderTransform to FocusTransformA and rule 52 then puts RestTransform back, so the button does
// not grow. Properties that no matching rule sets are absent from the map.
StyleValues StyleRules::Resolve(const QWidget* widget) {
  StyleValues values;
  if (!widget) return values;
  for (const auto& rule : All()) {
    for (const auto& selector : rule.selectors) {
      if (!Matches(selector, widget)) continue;
      // The prefix keeps a part's values apart from the control's own: a focused TextBox.input has
      // both BorderBrush from rule 37 and BorderPart.BorderBrush from rule 39, and neither
      // replaces the other.
      QString prefix = selector.templatePart.isEmpty() ? QString{} : selector.templatePart + u'.';
      for (const auto& [name, value] : rule.setters) values[prefix + name] = value;
      // All alternatives carry the same setters, so the first match is enough.
      break;
    }
  }
  return values;
}

// Reads the number from a text such as "scale(1.04)". The rules hold the names of transforms, such
// as FocusTransformA, not their text; a name passed in here does not fit the pattern and gives 1.
double StyleValuesText::ScaleOf(const QString& transform) {
  static const QRegularExpression scale(QStringLiteral(R"(^scale\(([0-9.]+)\)$)"));
  auto match = scale.match(transform.trimmed());
  if (!match.hasMatch()) return 1.0;
  bool ok = false;
  double value = match.captured(1).toDouble(&ok);
  // The pattern also lets through texts such as "scale(1.0.4)", which fail to convert, and
  // "scale(0)", which would make the widget vanish; both fall back to 1.
  return ok && value > 0 ? value : 1.0;
}

}  // namespace brennix::app::theme
