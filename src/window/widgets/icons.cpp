#include "window/widgets/icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace brevandt {

namespace {

// A hard drive seen from the front: a rounded box with a slot and a light, in the palette's
// colours, drawn to the pixel at any size.
class TDriveIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const QPalette palette = QApplication::palette();
    const QRectF r = QRectF(rect).adjusted(rect.width() * 0.06, rect.height() * 0.28,
                                           -rect.width() * 0.06, -rect.height() * 0.28);
    const qreal line = std::max<qreal>(1.0, rect.width() / 16.0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor body = palette.color(QPalette::Button);
    QColor edge = palette.color(QPalette::WindowText);
    if (mode == QIcon::Disabled) edge = palette.color(QPalette::Disabled, QPalette::WindowText);
    painter->setPen(QPen(edge, line));
    painter->setBrush(body);
    painter->drawRoundedRect(r.adjusted(line / 2, line / 2, -line / 2, -line / 2), r.height() * 0.2,
                             r.height() * 0.2);
    const qreal y = r.center().y();
    painter->drawLine(QPointF(r.left() + r.width() * 0.15, y),
                      QPointF(r.left() + r.width() * 0.6, y));
    painter->setPen(Qt::NoPen);
    painter->setBrush(mode == QIcon::Disabled ? edge : QColor(0x2e, 0xa0, 0x43));
    const qreal d = r.height() * 0.28;
    painter->drawEllipse(QPointF(r.right() - r.width() * 0.15, y), d / 2, d / 2);
    painter->restore();
  }
  // On a clear background: the default leaves the pixmap's memory as it finds it.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap image(size);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return image;
  }
  QIconEngine* clone() const override { return new TDriveIconEngine; }
  QString key() const override { return "BrevandtDrive"; }
};

}  // namespace

QIcon FolderIcon(bool open) {
  // The style's folder icon holds the open folder as its "on" state.
  const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  if (!open) return folder;
  QIcon opened;
  for (const QSize& size : folder.availableSizes(QIcon::Normal, QIcon::On))
    opened.addPixmap(folder.pixmap(size, 1.0, QIcon::Normal, QIcon::On));
  return opened.isNull() ? folder : opened;
}

QIcon FileIcon() {
  return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

QIcon DriveIcon() {
  return QIcon(new TDriveIconEngine);
}

}  // namespace brevandt
