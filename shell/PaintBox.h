#pragma once
// PaintBox1: the drawing surface of the viewer window. It shows a raster canvas of ours;
// the drawing code draws on the canvas, never on the widget. The canvas keeps its picture,
// so the platform's own repaints (uncovering, restoring, first display) show the picture
// instead of wiping it; only the system's repaint (Clear) whitens it.

#include <QWidget>

#include "platform/RasterCanvas.h"

class TPaintBox : public QWidget {
 public:
  explicit TPaintBox(QWidget* parent);

  TRasterCanvas& Canvas() { return canvas_; }
  const TRasterCanvas& Canvas() const { return canvas_; }

  // The system's repaint: the canvas is white when this returns; the screen follows.
  void Clear();
  // A drawing pass ended: present the canvas.
  void Present() { update(); }
  // Gives the canvas the widget's size (white) when they differ. Called by the window's
  // layout right after placing the paint box, since a hidden widget gets no resize event.
  void SyncCanvasSize();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TRasterCanvas canvas_;
};
