#pragma once
// What the window manager is told and tells about a top-level window.
//
// The frame a window manager draws around a top-level window (borders and title bar), in
// the window's logical pixels. Under X11 the manager tells it through the freedesktop
// _NET_FRAME_EXTENTS property of the client window; a manager that lists
// _NET_REQUEST_FRAME_EXTENTS in _NET_SUPPORTED sets that property on request before the
// window is mapped, so the outer size can be right at the first display. Without a
// manager nothing draws a frame. Elsewhere (another X manager, Wayland) the toolkit's view
// of the frame is all there is, and it is known only once the window is displayed.

#include <QMargins>
#include <optional>
#include <string>

class QWidget;

// The name of the desktop entry (project1.desktop) and of the installed icon, by which a
// desktop matches the running windows to the menu entry and the package.
inline constexpr const char* kDesktopFileName = "project1";

// How long the first display waits at most for a manager's answer to the request; a slow
// manager is then treated as one that does not answer.
inline constexpr int kFrameAnswerTimeoutMs = 500;

// The frame the window will get when it is mapped, asked before it is mapped: none without
// a window manager (and on the offscreen platform), the manager's answer where it gives
// one, nothing known otherwise. Creates the native window when it does not exist yet.
std::optional<QMargins> AskFrameBeforeMap(QWidget& window);

// The frame as it is now: the manager's _NET_FRAME_EXTENTS where it sets them, else the
// toolkit's (which is empty until the manager has framed the window).
QMargins CurrentFrame(const QWidget& window);

// Names the window's desktop entry to the manager (_KDE_NET_WM_DESKTOP_FILE on X11, where
// the toolkit tells only a Wayland compositor), so that a desktop matches the running
// window to its menu entry. Call before the window is first mapped; elsewhere a no-op.
void AnnounceDesktopFile(QWidget& window, const std::string& desktopFileName);
