/*
 * Picks text colours by contrast: a hue is fixed and its lightness moved away from the background
 * until the contrast ratio is reached. SyntaxColors does this for five hues on the palette's base
 * colour.
 */
#include "window/widgets/syntax_colors.h"

#include <algorithm>
#include <cmath>

namespace brevandt {

namespace {

double Luminance(const QColor& c) {
  auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // The larger luminance goes on top, so the order of the arguments does not matter, and 0.05
  // keeps the divisor above zero for black.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColor(int hue, int saturation, const QColor& base, double wanted) {
  const bool dark = base.lightnessF() < 0.5;
  double lightness = dark ? 0.72 : 0.32;
  QColor c = QColor::fromHslF(hue / 360.0, saturation / 255.0, lightness);
  // The bounds end the search when the ratio stays out of reach: on a dark base 0.72 climbs in
  // steps of 0.03 to 0.99 at most.
  while (ContrastRatio(c, base) < wanted && lightness > 0.02 && lightness < 0.98) {
    lightness += dark ? 0.03 : -0.03;
    c = QColor::fromHslF(hue / 360.0, saturation / 255.0, lightness);
  }
  return c;
}

TSyntaxColors SyntaxColors(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  return {ReadableColor(215, 170, base, 4.5),  // blue
          ReadableColor(25, 200, base, 4.5),   // orange
          ReadableColor(290, 150, base, 4.5),  // violet
          ReadableColor(130, 150, base, 4.5),  // green
          ReadableColor(0, 230, base, 4.5)};   // red
}

}  // namespace brevandt
