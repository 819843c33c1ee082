#pragma once
// Outer sizes of top-level windows: the frame and title bar included. Where the platform
// draws no frame (an X server without a window manager) the outer size is the client size;
// where it does, the frame is known only once the window exists, sometimes only after it is
// first displayed, so the windows apply their outer size again when the frame shows up.

#include <QSize>

class QWidget;

// The limits put on a client area when an outer size is applied: at least one pixel (X11
// has no empty windows) and at most kMaxClientSide on each side, which bounds the picture
// memory of the paint box whatever was typed into the settings.
inline constexpr int kMaxClientSide = 8192;

// Frame and title bar as far as the platform has told: outer size minus client size. The
// offscreen platform draws no frame (it reports a fictitious one): none there.
QSize FrameExtent(const QWidget& window);

// The window's outer size: client size plus frame.
QSize OuterSize(const QWidget& window);

// The client size that gives the window the outer size, within the limits above.
QSize ClientSizeForOuter(const QWidget& window, QSize outer);

// Moves the window so that its outer rectangle is centred on its screen's available area.
void CentreOnScreen(QWidget& window);
