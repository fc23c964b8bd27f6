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
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TSyntaxColors SyntaxColors(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  if (Luminance(base) < 0.2) {
    // On a dark background.
    return {QColor(0x82, 0xaa, 0xff), QColor(0xff, 0xb8, 0x6c), QColor(0xe0, 0x9c, 0xff),
            QColor(0x8c, 0xe0, 0x9a), QColor(0xff, 0x6e, 0x6e)};
  }
  return {QColor(0x1f, 0x4e, 0xb4), QColor(0xa0, 0x40, 0x00), QColor(0x80, 0x00, 0x80),
          QColor(0x00, 0x60, 0x20), QColor(0xc0, 0x00, 0x00)};
}

}  // namespace brevandt
