/*
 * Places layout items in rows from left to right and starts a new row when the next item's hinted
 * width no longer fits. Arrange does both the measuring and the placing: heightForWidth runs it
 * without moving anything, and setGeometry runs it again to move the items, so both break the rows
 * by the same rule. The layout owns its items until takeAt hands one out.
 */
#include "window/widgets/flow_layout.h"

#include <QSpacerItem>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace brevandt {

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {}

// takeAt(0) returns null once the list is empty, which ends the loop; an item taken out belongs to
// the caller.
TFlowLayout::~TFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::addSpacing(int width) {
  addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void TFlowLayout::addItem(QLayoutItem* item) {
  items_.append(item);
}

int TFlowLayout::count() const {
  return static_cast<int>(items_.size());
}

QLayoutItem* TFlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations TFlowLayout::expandingDirections() const {
  return {};
}

bool TFlowLayout::hasHeightForWidth() const {
  return true;
}

int TFlowLayout::heightForWidth(int width) const {
  // Arrange never reads the rectangle's height, so 0 will do.
  return Arrange(QRect(0, 0, width, 0), false);
}

// As narrow as the widest control, as high as the controls on one line.
QSize TFlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// All controls on one line.
QSize TFlowLayout::sizeHint() const {
  int width = 0, height = 0;
  bool first = true;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += hint.width() + (first ? 0 : spacing_);
    height = std::max(height, hint.height());
    first = false;
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int right = area.x() + std::max(area.width(), 1);
  int y = area.y();
  std::vector<QLayoutItem*> line;
  // Places one line: each item at its hint's width, the room left shared by those that grow.
  auto place = [&](int line_height) {
    int used = 0, growing = 0;
    for (QLayoutItem* item : line) {
      used += item->sizeHint().width();
      if (item->expandingDirections() & Qt::Horizontal) ++growing;
    }
    // Needs a non-empty line: size() is unsigned, so size() - 1 would wrap around at 0.
    used += spacing_ * static_cast<int>(line.size() - 1);
    int left_over = std::max(0, right - area.x() - used);
    int x = area.x();
    for (QLayoutItem* item : line) {
      int w = std::min(item->sizeHint().width(), right - x);
      if (growing > 0 && (item->expandingDirections() & Qt::Horizontal)) {
        // Dividing by the growers still to come leaves no pixel over: 10 among three gives 3, 3
        // and 4.
        const int share = left_over / growing;
        w += share;
        left_over -= share;
        --growing;
      }
      // The minimum width wins over a smaller hint, but not over the right edge.
      w = std::max(w, std::min(item->minimumSize().width(), right - x));
      const int h = std::min(item->sizeHint().height(), line_height);
      item->setGeometry(QRect(x, y + (line_height - h) / 2, w, h));
      x += w + spacing_;
    }
  };
  int x = area.x(), line_height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // The first item of a line is taken even if too wide, and place() cuts it to fit. With width
    // 200, spacing 6 and hints 90, 90, 50, the third would start at 192 and end at 242, so it
    // wraps.
    if (!line.empty() && x + hint.width() > right) {
      if (apply) place(line_height);
      y += line_height + spacing_;
      line.clear();
      x = area.x();
      line_height = 0;
    }
    line.push_back(item);
    x += hint.width() + spacing_;
    line_height = std::max(line_height, hint.height());
  }
  // The loop places a line only on wrapping, so the last one is still waiting here.
  if (apply && !line.empty()) place(line_height);
  const QMargins m = contentsMargins();
  return y + line_height - area.y() + m.top() + m.bottom();
}

}  // namespace brevandt
