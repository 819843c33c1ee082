#include "shell/PaintBox.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
  // Every pixel comes from the canvas; nothing of the background needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  SyncCanvasSize();
}

void TPaintBox::Clear() {
  canvas_.FillWhite();
  update();
}

void TPaintBox::SyncCanvasSize() {
  if (canvas_.Width() != width() || canvas_.Height() != height()) {
    canvas_.SetSize(width(), height());
    update();
  }
}

void TPaintBox::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (canvas_.Width() <= 0 || canvas_.Height() <= 0) return;
  // 0x00RRGGBB is the RGB32 layout (its top byte is ignored), so the image wraps the
  // canvas pixels without a copy.
  const QImage picture(reinterpret_cast<const uchar*>(canvas_.Pixels().data()), canvas_.Width(),
                       canvas_.Height(), static_cast<qsizetype>(canvas_.Width()) * 4,
                       QImage::Format_RGB32);
  painter.drawImage(event->rect(), picture, event->rect());
}

void TPaintBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  SyncCanvasSize();
}
