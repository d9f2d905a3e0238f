/*
 * Gives the Qt application its look and adds the parts that a style sheet cannot carry. ApplyTheme
 * sets style, font, palette and sheet for the whole application and installs an event filter; when
 * a styled widget is polished or changes its focus, pressed or enabled state, the filter queues
 * ApplyCodeLooks for it. ApplyCodeLooks resolves the style rules for the widget's present state
 * and hands the values to helpers for size, text, placeholder, button content and graphics effect.
 * A populate override, if set, takes the place of all the work in ApplyTheme.
 */
#include "brennix/app/theme/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleFactory>
#include <QVariantAnimation>

#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/StyleClasses.h"
#include "brennix/app/theme/StyleRules.h"

namespace brennix::app::theme {
namespace {

bool themeApplied = false;
PopulateOverride populateOverride;

struct Shadow {
  double offsetX = 0, offsetY = 0, blur = 0, spread = 0;
  QColor color;
  bool IsNone() const { return !color.isValid() || color.alpha() == 0; }
};

// Expects five parts split by spaces: offset x, offset y, blur, spread and a hex colour. With
// another count, or a colour that is not hex, the colour stays invalid and IsNone reports no
// shadow.
Shadow ParseShadow(const QString& text) {
  Shadow shadow;
  QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
  if (parts.size() != 5) return shadow;
  shadow.offsetX = parts[0].toDouble();
  shadow.offsetY = parts[1].toDouble();
  shadow.blur = parts[2].toDouble();
  shadow.spread = parts[3].toDouble();
  QString color = parts[4];
  bool ok = false;
  quint32 argb = color.mid(1).toUInt(&ok, 16);
  if (!ok) return shadow;
  // Seven characters mean a colour without alpha, so it is made opaque: #112233 becomes
  // 0xFF112233. In #80112233 the top byte already holds the alpha.
  if (color.size() == 7) argb |= 0xFF000000u;
  shadow.color = QColor::fromRgba(argb);
  return shadow;
}

// One effect per widget carries what style sheets cannot: the focus scale (animated),
// a box shadow and an opacity.
class KitEffect : public QGraphicsEffect {
 public:
  explicit KitEffect(QObject* parent) : QGraphicsEffect(parent) {
    animation_.setDuration(StyleValuesText::TransformTransitionMs);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      scale_ = value.toDouble();
      updateBoundingRect();
      update();
    });
  }

  double Scale() const { return scale_; }
  double TargetScale() const { return target_; }
  // The comparison is with the target and not with the drawn scale, so repeated calls for one
  // target let a running animation finish instead of restarting it. A new target starts from the
  // scale now drawn, which avoids a jump halfway.
  void SetScale(double target, bool animate) {
    if (qFuzzyCompare(target, target_)) return;
    target_ = target;
    animation_.stop();
    if (!animate) {
      scale_ = target;
      updateBoundingRect();
      update();
      return;
    }
    animation_.setStartValue(scale_);
    animation_.setEndValue(target);
    animation_.start();
  }
  void SetShadow(const Shadow& shadow, double radius) {
    shadow_ = shadow;
    radius_ = radius;
    updateBoundingRect();
    update();
  }
  void SetOpacity(double opacity) {
    opacity_ = opacity;
    update();
  }
  bool IsIdle() const {
    return qFuzzyCompare(target_, 1.0) && qFuzzyCompare(scale_, 1.0) && shadow_.IsNone() &&
           qFuzzyCompare(opacity_, 1.0);
  }

  // Qt clips and repaints by this rectangle, so it must hold all that draw paints. Taking the
  // larger of drawn and target scale covers growing and shrinking alike: a 200 by 50 control going
  // to 1.05 gets 200 * 0.05 + 2 = 12 units on each side, before any shadow.
  QRectF boundingRectFor(const QRectF& rect) const override {
    double grow = std::max(scale_, target_) - 1.0;
    double margin = std::max(rect.width(), rect.height()) * grow + 2;
    if (!shadow_.IsNone())
      margin += shadow_.blur + shadow_.spread + std::max(std::abs(shadow_.offsetX), std::abs(shadow_.offsetY));
    return rect.adjusted(-margin, -margin, margin, margin);
  }

 protected:
  void draw(QPainter* painter) override {
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    // The rules put the transform origin half a unit from the top-left corner (an
    // absolute point, not the centre): the control grows right and down.
    const QPointF origin = bounds.topLeft() + QPointF(0.5, 0.5);
    painter->translate(origin);
    painter->scale(scale_, scale_);
    painter->translate(-origin);
    if (!shadow_.IsNone()) {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      QRectF box = bounds.translated(shadow_.offsetX, shadow_.offsetY)
                       .adjusted(-shadow_.spread, -shadow_.spread, shadow_.spread, shadow_.spread);
      int steps = std::max(1, static_cast<int>(shadow_.blur / 2));
      QColor color = shadow_.color;
      // Without blur the shadow is a hard ring. The widget's own shape is cut out of it, so that a
      // translucent control does not show the ring's colour through its face.
      if (shadow_.blur <= 0) {
        QPainterPath ring;
        ring.addRoundedRect(box, radius_ + shadow_.spread, radius_ + shadow_.spread);
        QPainterPath inner;
        inner.addRoundedRect(bounds, radius_, radius_);
        painter->setBrush(color);
        painter->drawPath(ring.subtracted(inner));
      } else {
        // Blur is imitated by stacked rectangles that share the alpha. Blur 8 gives 4 steps with a
        // quarter of the alpha each, reaching 4, 3, 2 and 1 units beyond the box; the outer edge
        // gets one layer and the middle all four, which makes the fade.
        color.setAlphaF(color.alphaF() / steps);
        painter->setBrush(color);
        for (int i = steps; i >= 1; --i) {
          double grow = shadow_.blur * i / steps / 2;
          painter->drawRoundedRect(box.adjusted(-grow, -grow, grow, grow), radius_ + grow, radius_ + grow);
        }
      }
    }
    painter->drawPixmap(offset, pixmap);
    painter->restore();
  }

 private:
  QVariantAnimation animation_;
  double scale_ = 1.0;
  double target_ = 1.0;
  double opacity_ = 1.0;
  double radius_ = 0;
  Shadow shadow_;
};

// Sits on the application and so sees the events of its objects; the check for the classes
// property narrows them to styled widgets. It only schedules work and returns false, so the events
// still reach their receivers.
class CodeLooks : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Polish:
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::EnabledChange:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::KeyRelease:
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget && widget->property(style::ClassesProperty).isValid()) {
          // The guard turns null if the widget is destroyed before the queued call would run, so
          // ApplyCodeLooks never gets a dangling pointer.
          QPointer<QWidget> guard(widget);
          // After the event: the pressed and focus states change while it is handled.
          QMetaObject::invokeMethod(
              widget,
              [guard] {
                if (guard) ApplyCodeLooks(guard);
              },
              Qt::QueuedConnection);
        }
        break;
      default: break;
    }
    return false;
  }
};

void LoadInterFont() {
  if (QFontDatabase::families().contains(QStringLiteral("Inter"))) return;
  QDir dir(QStringLiteral("/usr/share/fonts/opentype/inter"));
  for (const auto& file : dir.entryList({QStringLiteral("Inter-*.otf")}, QDir::Files)) {
    QFontDatabase::addApplicationFont(dir.filePath(file));
  }
}

QColor Palette(const QString& key) { return AppPalette::Color(key).value_or(QColor(Qt::magenta)); }

}  // namespace

void ApplyTheme(QApplication& app) {
  // The override replaces everything below, the event filter included, yet the theme still counts
  // as applied.
  if (populateOverride) {
    populateOverride(app);
    themeApplied = true;
    return;
  }
  LoadInterFont();
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(15);
  font.setStyleStrategy(QFont::PreferAntialias);
  app.setFont(font);
  QPalette palette;
  palette.setColor(QPalette::Window, Palette(AppPalette::BackgroundBrush));
  palette.setColor(QPalette::WindowText, Palette(AppPalette::TextPrimaryBrush));
  palette.setColor(QPalette::Base, Palette(AppPalette::SurfaceRaisedBrush));
  palette.setColor(QPalette::AlternateBase, Palette(AppPalette::SurfaceBrush));
  palette.setColor(QPalette::Text, Palette(AppPalette::TextPrimaryBrush));
  palette.setColor(QPalette::Button, Palette(AppPalette::SurfaceRaisedBrush));
  palette.setColor(QPalette::ButtonText, Palette(AppPalette::TextPrimaryBrush));
  palette.setColor(QPalette::Highlight, Palette(AppPalette::AccentBrush));
  palette.setColor(QPalette::HighlightedText, Palette(AppPalette::WhiteBrush));
  palette.setColor(QPalette::PlaceholderText, Palette(AppPalette::TextMutedBrush));
  palette.setColor(QPalette::ToolTipBase, Palette(AppPalette::SurfaceRaisedBrush));
  palette.setColor(QPalette::ToolTipText, Palette(AppPalette::TextPrimaryBrush));
  app.setPalette(palette);
  // Setting the sheet replaces the one before, so repeated calls do not pile up rules. The literal
  // rules come last and therefore win over generated ones of equal specificity.
  app.setStyleSheet(
      StyleRules::StyleSheet() +
      // Hidden characters show as U+2022 (Fusion's own is U+25CF).
      QStringLiteral(
          "QLineEdit { lineedit-password-character: 8226; }\n"
          "QToolTip { color: #E8EDF5; background-color: #1C2840; border: 1px solid #27344D; padding: 4px 8px; }\n"
          "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n"
          "QScrollBar:vertical { background: transparent; width: 6px; }\n"
          "QScrollBar::handle:vertical { background: #27344D; border-radius: 3px; min-height: 24px; }\n"
          "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }\n"));
  // The flag keeps a repeated call from adding a second filter, which would queue each update
  // twice. The application owns the filter as its parent.
  if (!themeApplied) app.installEventFilter(new CodeLooks(&app));
  themeApplied = true;
}

bool IsThemeApplied() { return themeApplied; }

void SetPopulateOverride(PopulateOverride populate) { populateOverride = std::move(populate); }

void PaintBackdrop(QPainter& painter, const QRectF& rect) {
  painter.save();
  painter.setPen(Qt::NoPen);
  QRadialGradient gradient(QPointF(0, 0), 1.0);
  // Both stops share red, green and blue and differ in alpha alone, so the glow fades without a
  // change of hue. Beyond the radius the transparent last stop continues.
  gradient.setColorAt(0.0, QColor::fromRgba(0x592563EB));
  gradient.setColorAt(1.0, QColor::fromRgba(0x002563EB));
  // The unit circle is stretched into an ellipse centred on the top edge, 15 % in from the left.
  // The rectangle drawn below is divided by the same radii, so they cancel: with a width of 1000
  // it runs from -150 to 850 around the centre, exactly the full width.
  painter.translate(rect.left() + rect.width() * 0.15, rect.top());
  painter.scale(rect.width() * AppPalette::BackdropRadiusX, rect.height() * AppPalette::BackdropRadiusY);
  painter.setBrush(gradient);
  painter.drawRect(QRectF(-0.15 / AppPalette::BackdropRadiusX, 0, 1.0 / AppPalette::BackdropRadiusX,
                          1.0 / AppPalette::BackdropRadiusY));
  painter.restore();
}

namespace {

// A widget's resolved style values; a name without a value reads as empty.
class StyleLookup {
 public:
  explicit StyleLookup(const StyleValues& values) : values_(values) {}
  QString operator()(const QString& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? QString{} : it->second;
  }

 private:
  // Held by reference, so the map must outlive the lookup; ApplyCodeLooks keeps it in a local
  // variable for that.
  const StyleValues& values_;
};

void ApplyLooksSetInCode(QWidget* widget) {
  // Colours set in code paint the whole control; the sheet's background must not show under it.
  if (widget->property("codeStyled").toBool()) widget->setAttribute(Qt::WA_StyledBackground, false);
  if (auto brush = widget->property("codeForegroundBrush"); brush.isValid()) {
    QPalette palette = widget->palette();
    style::SetForegroundBrush(palette, brush.value<QBrush>());
    widget->setPalette(palette);
  }
  // Must come before ApplySizeLooks, which adds letter spacing to the widget's current font;
  // setting the stored font afterwards would replace the font that carries the spacing.
  if (auto font = widget->property("codeFontValue"); font.isValid()) widget->setFont(font.value<QFont>());
}

void ApplySizeLooks(QWidget* widget, const StyleLookup& value) {
  if (auto width = value(QStringLiteral("Width")); !width.isEmpty()) widget->setFixedWidth(qRound(width.toDouble()));
  if (auto height = value(QStringLiteral("Height")); !height.isEmpty())
    widget->setFixedHeight(qRound(height.toDouble()));
  // A Height wins over MinHeight. setFixedHeight sets both limits, and a later minimum would move
  // the lower one again: with Height 42 and MinHeight 30 the control could shrink to 30.
  if (auto minHeight = value(QStringLiteral("MinHeight"));
      !minHeight.isEmpty() && value(QStringLiteral("Height")).isEmpty())
    widget->setMinimumHeight(qRound(minHeight.toDouble()));
  if (auto spacing = value(QStringLiteral("LetterSpacing")); !spacing.isEmpty()) {
    QFont font = widget->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing.toDouble());
    widget->setFont(font);
  }
}

void ApplyLabelLooks(QLabel* label, const StyleLookup& value) {
  if (value(QStringLiteral("TextWrapping")) == u"Wrap") label->setWordWrap(true);
  // Written on each run, so eliding ends when the rule no longer applies, unless keepElide holds
  // it on. Word wrap above is only ever switched on.
  label->setProperty(
      "elide", value(QStringLiteral("TextTrimming")) == u"CharacterEllipsis" || label->property("keepElide").toBool());
}

void ApplyPlaceholderLooks(QLineEdit* edit, const StyleLookup& value) {
  QPalette palette = edit->palette();
  if (auto key = value(QStringLiteral("PlaceholderBrush")); !key.isEmpty())
    palette.setColor(QPalette::PlaceholderText, Palette(key));
  // The placeholder's own looks (the template's watermark part): a line edit draws
  // its placeholder in its own font, so the input paints it (watermarkFont) and the
  // line edit's placeholder colour becomes transparent.
  const QString family = value(QStringLiteral("WatermarkPart.FontFamily"));
  const QString size = value(QStringLiteral("WatermarkPart.FontSize"));
  const QString weight = value(QStringLiteral("WatermarkPart.FontWeight"));
  const QString spacing = value(QStringLiteral("WatermarkPart.LetterSpacing"));
  if (!family.isEmpty() || !size.isEmpty() || !weight.isEmpty() || !spacing.isEmpty()) {
    QFont font = edit->font();
    if (!family.isEmpty())
      font.setFamily(family == u"CodeFont" ? AppPalette::CodeFontFamily() : AppPalette::PlaceholderFontFamily());
    if (!size.isEmpty()) font.setPixelSize(qRound(size.toDouble()));
    if (!weight.isEmpty()) font.setWeight(QFont::Weight(weight.toInt()));
    if (!spacing.isEmpty()) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing.toDouble());
    const QColor shown = palette.color(QPalette::PlaceholderText);
    // On a repeated run the palette may already hold the transparent colour set below. Storing
    // that would lose the real colour, which the other branch needs when the line edit draws its
    // placeholder itself again.
    if (shown.alpha() > 0) edit->setProperty("watermarkColor", shown);
    edit->setProperty("watermarkFont", font);
    palette.setColor(QPalette::PlaceholderText, Qt::transparent);
  } else if (edit->property("watermarkFont").isValid()) {
    palette.setColor(QPalette::PlaceholderText, edit->property("watermarkColor").value<QColor>());
    edit->setProperty("watermarkFont", QVariant());
  }
  if (palette != edit->palette()) edit->setPalette(palette);
}

// A button's content controls follow its text colour and font, as its own text does.
void ApplyButtonContentLooks(QWidget* widget, const StyleLookup& value) {
  const QString foreground = value(QStringLiteral("Foreground"));
  std::optional<QColor> color;
  // The value is either a literal colour or a palette key. #E8EDF5 has 7 characters and becomes
  // opaque, while a longer literal brings its own alpha. A key without a colour leaves the
  // children's colours as they are.
  if (foreground.startsWith(u'#')) {
    quint32 argb = foreground.mid(1).toUInt(nullptr, 16);
    color = QColor::fromRgba(foreground.size() == 7 ? (argb | 0xFF000000u) : argb);
  } else if (!foreground.isEmpty()) {
    color = AppPalette::Color(foreground);
  }
  const QString size = value(QStringLiteral("FontSize"));
  const QString weight = value(QStringLiteral("FontWeight"));
  for (QWidget* child : widget->findChildren<QWidget*>()) {
    // Children with a colour set in code or with classes of their own keep their looks. The search
    // covers nested children too, and skipping one does not skip the widgets inside it.
    if (child->property("codeForeground").toBool() || child->property(style::ClassesProperty).toStringList().size() > 0)
      continue;
    if (color) {
      QPalette palette = child->palette();
      style::SetForegroundBrush(palette, QBrush(*color));
      child->setPalette(palette);
    }
    if (qobject_cast<QLabel*>(child) && !child->property("codeFont").toBool()) {
      QFont font = child->font();
      if (!size.isEmpty()) font.setPixelSize(qRound(size.toDouble()));
      if (!weight.isEmpty()) font.setWeight(QFont::Weight(weight.toInt()));
      child->setFont(font);
    }
  }
}

// Opacity, focus scale and shadow go through one graphics effect, made when first needed.
void ApplyEffectLooks(QWidget* widget, const StyleLookup& value) {
  double opacity = 1.0;
  if (auto text = value(QStringLiteral("Opacity")); !text.isEmpty()) opacity = text.toDouble();
  double scale = 1.0;
  if (auto transform = value(QStringLiteral("RenderTransform")); !transform.isEmpty()) {
    QString named = transform == u"FocusTransformA"   ? StyleValuesText::FocusTransformA
                    : transform == u"FocusTransformB" ? StyleValuesText::FocusTransformB
                                                      : StyleValuesText::RestTransform;
    scale = StyleValuesText::ScaleOf(named);
  }
  Shadow shadow;
  // A missing value leaves the default shadow, which counts as none. Any name other than
  // CardFocusShadow selects the controller shadow.
  if (auto text = value(QStringLiteral("ContentPart.BoxShadow")); !text.isEmpty()) {
    shadow = ParseShadow(text == u"CardFocusShadow" ? StyleValuesText::CardFocusShadow
                                                    : StyleValuesText::ControllerFocusShadow);
  }
  bool animate = !value(QStringLiteral("Transitions")).isEmpty();
  // KitEffect has no Q_OBJECT macro, so qobject_cast cannot tell it from other effects;
  // dynamic_cast can.
  auto* effect = dynamic_cast<KitEffect*>(widget->graphicsEffect());
  bool needed = opacity < 1.0 || !qFuzzyCompare(scale, 1.0) || !shadow.IsNone();
  if (!effect && needed) {
    effect = new KitEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  // An existing effect also receives rest values. That is how losing focus removes the shadow and
  // brings the scale back to 1.0.
  if (effect) {
    effect->SetOpacity(opacity);
    // A hidden widget takes its scale at once, so it does not appear in the middle of an
    // animation.
    effect->SetScale(scale, animate && widget->isVisible());
    effect->SetShadow(shadow, value(QStringLiteral("CornerRadius")).toDouble());
  }
}

}  // namespace

// Brings one widget in line with its present state and may be called directly, without waiting for
// the filter. The rules are resolved anew each time, so a state change must be complete before the
// call. A null widget is ignored.
void ApplyCodeLooks(QWidget* widget) {
  if (!widget) return;
  ApplyLooksSetInCode(widget);
  const StyleValues values = StyleRules::Resolve(widget);
  const StyleLookup value(values);
  ApplySizeLooks(widget, value);
  if (auto* label = qobject_cast<QLabel*>(widget)) ApplyLabelLooks(label, value);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) ApplyPlaceholderLooks(edit, value);
  if (qobject_cast<QAbstractButton*>(widget)) ApplyButtonContentLooks(widget, value);
  ApplyEffectLooks(widget, value);
  // Raising puts the widget above its siblings, so that a scaled card is not covered by its
  // neighbours.
  if (value(QStringLiteral("ZIndex")).toInt() > 0) widget->raise();
}

// Returns the scale the widget is heading for, not the one drawn in mid-animation. A null widget,
// or one without a KitEffect, gives 1.0.
double CurrentFocusScale(const QWidget* widget) {
  auto* effect = widget ? dynamic_cast<KitEffect*>(widget->graphicsEffect()) : nullptr;
  return effect ? effect->TargetScale() : 1.0;
}

}  // namespace brennix::app::theme
