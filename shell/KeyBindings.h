#pragma once
// The viewer's mouse and key bindings: which key does what, and the list a person reads (the
// F1 box, --help and the README carry the same rows).

#include <Qt>
#include <optional>
#include <string>

// What a key of the viewer asks for, beyond the paint box's pointer handlers and the scroll
// bars' own keys.
enum class TViewerCommand {
  Open,
  Reload,
  ZoomIn,
  ZoomOut,
  FittedView,
  NextView,
  Export,
  Quit,
  Help,
  NextModel,
  PreviousModel,
  FullScreen,
  ModelInfo
};

// The command of a key press: Ctrl+O open, F5 reload, + (also = and the keypad's +) zoom in,
// - zoom out, Home the fitted view, V the next view, Ctrl+E export, Ctrl+Q and Ctrl+W quit, F1
// help, Page Down and Page Up the next and the previous model of the folder, F11 full screen,
// Ctrl+I the model's facts. Shift and the keypad flag are ignored for the keys without Ctrl;
// any other modifier makes the key none of these.
std::optional<TViewerCommand> ViewerCommandOfKey(int key, Qt::KeyboardModifiers modifiers);

struct TBindingRow {
  const char* Input;
  const char* Action;
};
// Every binding, pointer first, in the order a person meets them; null-terminated.
extern const TBindingRow kMouseAndKeys[];

// The rows as plain text, one "input  action" line each, the actions in one column, every
// line starting with indent.
std::string MouseAndKeysText(const std::string& indent);
