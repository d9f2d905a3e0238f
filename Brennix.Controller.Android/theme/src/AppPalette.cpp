/*
 * Serves the theme's fixed resource table by key: a linear search over one list, with the colour
 * and brush lookups built on it. A solid entry becomes a brush by way of its colour, while the
 * backdrop's gradient is built afresh in code and has no colour value in the table. A key that
 * cannot be answered gives an empty optional, so callers must test the result before using it.
 */
#include "brennix/app/theme/AppPalette.h"

namespace brennix::app::theme {

const std::vector<AppPalette::Resource>& AppPalette::Resources() {
  static const std::vector<Resource> resources = {
      {BackgroundBrush, Kind::Solid, 0xFF0B1220},
      {SurfaceBrush, Kind::Solid, 0xFF141D2E},
      {SurfaceRaisedBrush, Kind::Solid, 0xFF1C2840},
      {BorderBrush, Kind::Solid, 0xFF27344D},
      {TextPrimaryBrush, Kind::Solid, 0xFFE8EDF5},
      {TextSecondaryBrush, Kind::Solid, 0xFF93A1B8},
      {AccentBrush, Kind::Solid, 0xFF2563EB},
      {AccentLightBrush, Kind::Solid, 0xFF60A5FA},
      {AccentMutedBrush, Kind::Solid, 0xFF172A4F},
      {SuccessBrush, Kind::Solid, 0xFF22C55E},
      {SuccessMutedBrush, Kind::Solid, 0xFF11301F},
      {WarningBrush, Kind::Solid, 0xFFF59E0B},
      {ErrorBrush, Kind::Solid, 0xFFF87171},
      {ErrorMutedBrush, Kind::Solid, 0xFF3A1A22},
      {OverlayScrimBrush, Kind::Solid, 0xB3040812},
      {CardBrush, Kind::Solid, 0xFF111A2B},
      {CardHoverBrush, Kind::Solid, 0xFF223049},
      {CardPressedBrush, Kind::Solid, 0xFF2F3D5A},
      {FocusFillBrush, Kind::Solid, 0xFF16284A},
      {FocusRingBrush, Kind::Solid, 0xFF8AB4FF},
      {SuccessLightBrush, Kind::Solid, 0xFF4ADE80},
      {OnlineBrush, Kind::Solid, 0xFF34D399},
      {OnlineTintBrush, Kind::Solid, 0x1F34D399},
      {WhiteBrush, Kind::Solid, 0xFFFFFFFF},
      {TextMutedBrush, Kind::Solid, 0xFF67748C},
      {BackdropBrush, Kind::RadialGradient, 0},
      {CodeFont, Kind::FontFamily, 0},
  };
  return resources;
}

std::optional<QColor> AppPalette::Color(const QString& key) {
  for (const auto& resource : Resources()) {
    if (resource.key == key) {
      // The gradient and font rows carry 0 in the colour field; without this test they would come
      // back as fully transparent black.
      if (resource.kind != Kind::Solid) return std::nullopt;
      // The alpha byte is kept: 0x1F34D399 gives alpha 31, not an opaque colour.
      return QColor::fromRgba(resource.argb);
    }
  }
  return std::nullopt;
}

std::optional<QBrush> AppPalette::Brush(const QString& key) {
  if (key == BackdropBrush) return QBrush(BackdropGradient());
  if (auto color = Color(key)) return QBrush(*color);
  return std::nullopt;
}

QRadialGradient AppPalette::BackdropGradient() {
  // Unit radius in bounding-box coordinates; the painter stretches it to the two radii.
  QRadialGradient gradient(QPointF(0.15, 0.0), 1.0, QPointF(0.15, 0.0));
  // Makes 0.15 and the unit radius fractions of the painted shape's bounding box instead of
  // pixels.
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  // Both stops share one RGB, so only alpha fades, from 89 of 255 at the centre to 0.
  gradient.setColorAt(0.0, QColor::fromRgba(0x592563EB));
  gradient.setColorAt(1.0, QColor::fromRgba(0x002563EB));
  return gradient;
}

QString AppPalette::CodeFontFamily() { return QStringLiteral("Inter"); }
QString AppPalette::PlaceholderFontFamily() { return QStringLiteral("Inter"); }

}  // namespace brennix::app::theme
