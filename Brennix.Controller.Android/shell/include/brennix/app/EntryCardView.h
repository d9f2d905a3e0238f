/*
 * Ties a copy of a home entry to the button and dot widgets that show it. Build makes a card from
 * an entry, after which SetDotState changes the availability shown. The colour helpers are static,
 * so they can be used without a card.
 */
#pragma once
// A host card: a header tinted from the host code (stable across runs), status
// dot and badges over the name and the grouped code.
#include <optional>

#include <QColor>
#include <QLinearGradient>

#include "brennix/app/HomeEntry.h"
#include "brennix/app/KitWidgets.h"

namespace brennix::app {

class EntryCardView {
 public:
  EntryCardView(HomeEntry entry, KitButton* button, KitBorder* dot);

  static EntryCardView Build(const HomeEntry& entry, bool television);

  KitBorder* Dot() const { return dot_; }
  const HomeEntry& Entry() const { return entry_; }
  KitButton* Button() const { return button_; }
  // The button is also the card's outermost widget, so Root and Button return the same pointer.
  KitButton* Root() const { return button_; }

  void SetDotState(std::optional<bool> available);
  // Folds two flags into three states: hidden gives nullopt whatever active says, while visible
  // and inactive gives false, which is a different state from nullopt.
  static void SetDotState(EntryCardView& card, bool visible, bool active) {
    card.SetDotState(visible ? std::optional<bool>(active) : std::nullopt);
  }

  static quint32 Fnv1a(const QString& text);
  static double HueFromName(const QString& text);
  static QColor HslToRgb(double hue, double saturation, double lightness);
  static QLinearGradient GradientFor(const QString& text);

  static inline const QString HeaderIconPath = QStringLiteral(
      "M4 5h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-6v2h3v1.5H7V20h3v-2H4a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2zm0 2v9h16V7H4z");
  static inline const QString SecretIconPath = QStringLiteral(
      "M12 2a5 5 0 0 1 5 5v3h1a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2v-8a2 2 0 0 1 2-2h1V7a5 5 0 0 1 5-5zm0 2a3 3 0 0 0-3 3v3h6V7a3 3 0 0 0-3-3z");
  static inline const QString FlagIconPath = QStringLiteral(
      "M12 2.5l2.9 6.1 6.6.8-4.9 4.6 1.3 6.5L12 17.3l-5.9 3.2 1.3-6.5L2.5 9.4l6.6-.8z");
  static inline const QString FlagColor = QStringLiteral("#FBBF24");
  static inline const QString DirectoryPillText = QStringLiteral("In directory");
  static inline const QString NoNameLine = QStringLiteral("Code not shown");
  static inline const QString TooltipSeparator = QStringLiteral(" \u00B7 ");

 private:
  HomeEntry entry_;
  // Plain pointers with no destructor declared here: the view does not delete the widgets, and a
  // copied view refers to the same ones.
  KitButton* button_;
  KitBorder* dot_;
};

}  // namespace brennix::app
