#pragma once
// Colours for XML text that read on the palette in use: a dark desktop gets light hues, a
// light one dark hues, each far enough from the background to read.
#include <QColor>
#include <QPalette>

namespace brevandt {

struct TSyntaxColors {
  QColor tag;    // element names and brackets
  QColor name;   // attribute names, XML-RPC type names
  QColor value;  // attribute values
  QColor text;   // text between tags
  QColor error;  // what does not read
};

TSyntaxColors SyntaxColors(const QPalette& palette);

// A colour of `hue` (0..359) that reads on `base` with at least the contrast `wanted`:
// lighter on a dark base, darker on a light one.
QColor ReadableColor(int hue, int saturation, const QColor& base, double wanted);

// The contrast ratio of two colours as the accessibility guidelines define it: 1 (none) to
// 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace brevandt
