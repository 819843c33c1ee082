#include "shell/WindowManager.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QLatin1String>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

bool Offscreen() {
  return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// The connection when the windows are on X11; the offscreen platform may offer the same
// interface for its GLX mode, so the platform's name decides.
xcb_connection_t* XConnection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

struct TFreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFreeReply>;

// Atoms live as long as the server; each is asked for once.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  static std::map<std::string, xcb_atom_t> known;
  if (const auto found = known.find(name); found != known.end()) return found->second;
  const auto cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  const TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
  if (!reply) return XCB_ATOM_NONE;
  known.emplace(name, reply->atom);
  return reply->atom;
}

// The 32-bit values of a property, empty when it is absent or of another type.
std::vector<uint32_t> Property(xcb_connection_t* connection, xcb_window_t window,
                               xcb_atom_t property, xcb_atom_t type) {
  const auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 1024);
  const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
  if (!reply || reply->type != type || reply->format != 32) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
  const TReply<xcb_get_geometry_reply_t> reply(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
  return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

// A manager runs when the root names a check window that names itself (a stale property
// of a manager that has gone names a window that no longer exists).
bool ManagerRunning(xcb_connection_t* connection, xcb_window_t root) {
  const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
  const std::vector<uint32_t> named = Property(connection, root, check, XCB_ATOM_WINDOW);
  if (named.empty()) return false;
  const std::vector<uint32_t> itself = Property(connection, named[0], check, XCB_ATOM_WINDOW);
  return !itself.empty() && itself[0] == named[0];
}

bool ManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t hint) {
  const std::vector<uint32_t> supported =
      Property(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  for (const uint32_t atom : supported) {
    if (atom == hint) return true;
  }
  return false;
}

std::optional<QMargins> ReadExtents(xcb_connection_t* connection, xcb_window_t window,
                                    xcb_atom_t extents) {
  const std::vector<uint32_t> values = Property(connection, window, extents, XCB_ATOM_CARDINAL);
  if (values.size() != 4) return std::nullopt;
  // left, right, top, bottom
  return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
                  static_cast<int>(values[1]), static_cast<int>(values[3]));
}

// Device pixels to logical ones. The left and top sides round up, so that a window placed
// at the screen's edge keeps its whole frame on the screen; each pair of opposite sides
// sums to the rounded sum, since the outer size is what must come out right.
QMargins ToLogical(const QMargins& device, double ratio) {
  if (ratio == 1.0) return device;
  const auto side = [ratio](int value) { return static_cast<int>(std::ceil(value / ratio)); };
  const auto sum = [ratio](int a, int b) { return static_cast<int>(std::lround((a + b) / ratio)); };
  const int left = side(device.left());
  const int top = side(device.top());
  return {left, top, std::max(sum(device.left(), device.right()) - left, 0),
          std::max(sum(device.top(), device.bottom()) - top, 0)};
}

QMargins ToolkitFrame(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect client = window.geometry();
  return {client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
          outer.bottom() - client.bottom()};
}

// A manager that listed the request but left it unanswered once is not waited for again.
bool managerIgnoredRequest = false;

}  // namespace

std::optional<QMargins> AskFrameBeforeMap(QWidget& window) {
  if (Offscreen()) return QMargins();
  xcb_connection_t* connection = XConnection();
  if (connection == nullptr) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_window_t root = RootOf(connection, id);
  if (root == xcb_window_t{XCB_WINDOW_NONE}) return std::nullopt;
  if (!ManagerRunning(connection, root)) return QMargins();
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  if (managerIgnoredRequest || !ManagerSupports(connection, root, request)) return std::nullopt;

  // An earlier answer (a dialog shown before) would pass for this one.
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
  xcb_delete_property(connection, id, extents);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = request;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);

  const double ratio = window.devicePixelRatioF();
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameAnswerTimeoutMs);
  while (true) {
    if (const std::optional<QMargins> answer = ReadExtents(connection, id, extents)) {
      return ToLogical(*answer, ratio);
    }
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  managerIgnoredRequest = true;
  return std::nullopt;
}

QMargins CurrentFrame(const QWidget& window) {
  if (Offscreen()) return {};
  if (xcb_connection_t* connection = XConnection();
      connection != nullptr && window.testAttribute(Qt::WA_WState_Created)) {
    const auto id = static_cast<xcb_window_t>(window.internalWinId());
    if (const std::optional<QMargins> extents =
            ReadExtents(connection, id, Atom(connection, "_NET_FRAME_EXTENTS"))) {
      return ToLogical(*extents, window.devicePixelRatioF());
    }
  }
  return ToolkitFrame(window);
}

void AnnounceDesktopFile(QWidget& window, const std::string& desktopFileName) {
  xcb_connection_t* connection = XConnection();
  if (connection == nullptr) return;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                      Atom(connection, "_KDE_NET_WM_DESKTOP_FILE"), Atom(connection, "UTF8_STRING"),
                      8, static_cast<uint32_t>(desktopFileName.size()), desktopFileName.data());
  xcb_flush(connection);
}
