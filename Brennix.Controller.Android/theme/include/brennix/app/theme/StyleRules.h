#pragma once
// The ordered style-rule table: a later rule wins wherever two rules set the
// same property of one control. The Qt style sheet is generated from it (with
// each rule's selector padded so that Qt's specificity never beats the order),
// and the looks Qt style sheets cannot express (focus scale and its 140 ms
// transition, shadows, opacity, z-order, letter spacing, wrapping, eliding,
// sizes) are resolved from the same table in code.
#include <map>
#include <vector>

#include <QString>
#include <QStringList>

class QWidget;

namespace brennix::app::theme {

struct SelectorPart {
  QString type;         // empty: any control
  QStringList classes;  // all must be present
  QStringList pseudos;  // pressed, disabled, pointerover, focus
};

struct Selector {
  std::vector<SelectorPart> chain;  // ancestors first; descendant combinator between
  QString templatePart;             // BorderPart, WatermarkPart, ContentPart or empty
};

struct StyleRule {
  int number = 0;
  std::vector<Selector> selectors;                   // alternatives
  std::vector<std::pair<QString, QString>> setters;  // in order
};

// Resolved values: property name -> value text (the last matching rule's).
using StyleValues = std::map<QString, QString>;

class StyleRules {
 public:
  static const std::vector<StyleRule>& All();
  static Selector ParseSelector(const QString& text);

  // The Qt style sheet for the whole application.
  static QString StyleSheet();
  // Qt's specificity of a generated selector text (for tests of the padding).
  static int QtSpecificity(const QString& generatedSelector);
  // The generated QSS selector of one alternative, before padding.
  static QString QssSelector(const Selector& selector);

  // Whether `selector` matches `widget` in its current state.
  static bool Matches(const Selector& selector, const QWidget* widget);
  // Every property the matching rules set, later rules overriding earlier ones;
  // template-part rules count for the control that owns the part, under the
  // part's name as prefix ("BorderPart.BorderBrush").
  static StyleValues Resolve(const QWidget* widget);
};

// Transform and shadow values named by the rules.
struct StyleValuesText {
  static inline const QString RestTransform = QStringLiteral("scale(1)");
  static inline const QString FocusTransformA = QStringLiteral("scale(1.04)");
  static inline const QString FocusTransformB = QStringLiteral("scale(1.06)");
  static inline const QString TransformEasing = QStringLiteral("CubicEaseOut");
  static inline const int TransformTransitionMs = 140;
  static inline const QString ControllerFocusShadow = QStringLiteral("0 0 0 3 #8AB4FF");
  static inline const QString CardFocusShadow = QStringLiteral("0 12 32 -2 #99000000");
  // The scale factor of a transform text; 1 for anything unreadable.
  static double ScaleOf(const QString& transform);
};

}  // namespace brennix::app::theme
