#include "shell/OuterSize.h"

#include <QGuiApplication>
#include <QLatin1String>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

QSize FrameExtent(const QWidget& window) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return {0, 0};
  return window.frameGeometry().size() - window.geometry().size();
}

QSize OuterSize(const QWidget& window) {
  return window.size() + FrameExtent(window);
}

QSize ClientSizeForOuter(const QWidget& window, QSize outer) {
  const QSize client = outer - FrameExtent(window);
  return {std::clamp(client.width(), 1, kMaxClientSide),
          std::clamp(client.height(), 1, kMaxClientSide)};
}

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect outer(QPoint(0, 0), OuterSize(window));
  outer.moveCenter(screen->availableGeometry().center());
  window.move(outer.topLeft());
}
