/*
 * Couples a copied home entry with the widgets of its card, so later status changes can reach the
 * dot without rebuilding the card. Icon paths come from the shared KitIcons set, while the colours
 * and texts are defined here.
 */
#pragma once
// A host card: a header tinted from the host code (stable across runs), status
// dot and badges over the name and the grouped code.
#include <optional>

#include <QColor>
#include <QLinearGradient>

#include "brennix/app/shell/HomeEntry.h"
#include "brennix/app/shell/KitIcons.h"
#include "brennix/app/shell/KitWidgets.h"

namespace brennix::app::shell {

class EntryCardView {
 public:
  EntryCardView(HomeEntry entry, KitButton* button, KitBorder* dot);

  static EntryCardView Build(const HomeEntry& entry, bool television);

  KitBorder* Dot() const { return dot_; }
  const HomeEntry& Entry() const { return entry_; }
  KitButton* Button() const { return button_; }
  KitButton* Root() const { return button_; }

  void SetDotState(std::optional<bool> available);
  // Maps (false, true) to nullopt, since active is ignored when hidden, and (true, false) to an
  // optional holding false.
  static void SetDotState(EntryCardView& card, bool visible, bool active) {
    card.SetDotState(visible ? std::optional<bool>(active) : std::nullopt);
  }

  static quint32 Fnv1a(const QString& text);
  static double HueFromName(const QString& text);
  static QColor HslToRgb(double hue, double saturation, double lightness);
  static QLinearGradient GradientFor(const QString& text);

  // References rather than copies, so a path changed in KitIcons changes here too.
  static inline const QString& HeaderIconPath = KitIcons::CardHeader;
  static inline const QString& SecretIconPath = KitIcons::CardSecret;
  static inline const QString& FlagIconPath = KitIcons::CardFlag;
  static inline const QString FlagColor = QStringLiteral("#FBBF24");
  // Alpha comes first, as QColor reads eight digits: D9 is 217 of 255, about 85 percent opaque.
  static inline const QString FlagEdgeColor = QStringLiteral("#D9291A0A");  // #AARRGGBB
  static constexpr double FlagEdgeWidth = 2.0;                              // path units
  static inline const QString DirectoryPillText = QStringLiteral("In directory");
  static inline const QString NoNameLine = QStringLiteral("Code not shown");
  static inline const QString TooltipSeparator = QStringLiteral(" \u00B7 ");

 private:
  HomeEntry entry_;
  // Not deleted by this class, so the pointers are valid only while the widgets exist.
  KitButton* button_;
  KitBorder* dot_;
};

}  // namespace brennix::app::shell
