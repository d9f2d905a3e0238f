#pragma once
// The application's resources by key: 25 solid colours, the backdrop's radial
// gradient and the code font. Dark only; nothing changes after start.
#include <optional>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QString>

namespace brennix::app::theme {

struct AppPalette {
  static inline const QString BackgroundBrush = QStringLiteral("BackgroundBrush");
  static inline const QString SurfaceBrush = QStringLiteral("SurfaceBrush");
  static inline const QString SurfaceRaisedBrush = QStringLiteral("SurfaceRaisedBrush");
  static inline const QString BorderBrush = QStringLiteral("BorderBrush");
  static inline const QString TextPrimaryBrush = QStringLiteral("TextPrimaryBrush");
  static inline const QString TextSecondaryBrush = QStringLiteral("TextSecondaryBrush");
  static inline const QString AccentBrush = QStringLiteral("AccentBrush");
  static inline const QString AccentLightBrush = QStringLiteral("AccentLightBrush");
  static inline const QString AccentMutedBrush = QStringLiteral("AccentMutedBrush");
  static inline const QString SuccessBrush = QStringLiteral("SuccessBrush");
  static inline const QString SuccessMutedBrush = QStringLiteral("SuccessMutedBrush");
  static inline const QString WarningBrush = QStringLiteral("WarningBrush");
  static inline const QString ErrorBrush = QStringLiteral("ErrorBrush");
  static inline const QString ErrorMutedBrush = QStringLiteral("ErrorMutedBrush");
  static inline const QString OverlayScrimBrush = QStringLiteral("OverlayScrimBrush");
  static inline const QString CardBrush = QStringLiteral("CardBrush");
  static inline const QString CardHoverBrush = QStringLiteral("CardHoverBrush");
  static inline const QString CardPressedBrush = QStringLiteral("CardPressedBrush");
  static inline const QString FocusFillBrush = QStringLiteral("FocusFillBrush");
  static inline const QString FocusRingBrush = QStringLiteral("FocusRingBrush");
  static inline const QString SuccessLightBrush = QStringLiteral("SuccessLightBrush");
  static inline const QString OnlineBrush = QStringLiteral("OnlineBrush");
  static inline const QString OnlineTintBrush = QStringLiteral("OnlineTintBrush");
  static inline const QString WhiteBrush = QStringLiteral("WhiteBrush");
  static inline const QString TextMutedBrush = QStringLiteral("TextMutedBrush");
  static inline const QString BackdropBrush = QStringLiteral("BackdropBrush");
  static inline const QString CodeFont = QStringLiteral("CodeFont");

  enum class Kind { Solid, RadialGradient, FontFamily };
  struct Resource {
    QString key;
    Kind kind;
    QRgb argb;  // solid colours only
  };

  // The 27 resources in registration order.
  static const std::vector<Resource>& Resources();
  // The colour of a solid entry; nothing for other kinds and unknown keys.
  static std::optional<QColor> Color(const QString& key);
  // A solid entry as a brush, the backdrop as its gradient; nothing otherwise.
  static std::optional<QBrush> Brush(const QString& key);
  // The backdrop: a radial glow of the accent from 15 % across the top edge, in
  // the painted rectangle's own coordinates (two radii, so it is an ellipse).
  static QRadialGradient BackdropGradient();
  static inline const double BackdropRadiusX = 0.9;
  static inline const double BackdropRadiusY = 0.75;
  static QString CodeFontFamily();
  static QString PlaceholderFontFamily();
};

}  // namespace brennix::app::theme
