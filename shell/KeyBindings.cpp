/*
 * Maps key presses to viewer commands and lays out the list of bindings as text. The two halves
 * are separate: ViewerCommandOfKey decides by its switches, MouseAndKeysText prints kMouseAndKeys,
 * and nothing ties a row to a case, so a changed key needs both edited.
 */
#include "shell/KeyBindings.h"

#include <algorithm>
#include <cstring>

#include "shell/PictureType.h"

namespace {

// Defined before the rows, which point into it.
const std::string kExportAction = "export the picture as " + PictureTypeNames();

}  // namespace

// The row of nulls ends both loops in MouseAndKeysText and must stay last. The export row takes
// its pointer at run time, so the table is filled at program start, and a static initializer in
// another source file could read it too early.
const TBindingRow kMouseAndKeys[] = {
    {"Left drag on the picture", "turn the model about the window's axes"},
    {"Left click on the picture", "zoom in by the dilation rate"},
    {"Right or middle click", "zoom out by the dilation rate"},
    {"Wheel over the picture", "zoom in (away from you) or out, one step a notch"},
    {"+ and -", "zoom in and out one step"},
    {"Scroll bars", "pan (arrow keys, Page Up/Down, Home, End on a focused bar)"},
    {"Home", "back to the view after loading: orientation, fit, no pan"},
    {"V", "next view: see-through, hidden lines, shaded, shaded with edges"},
    {"Ctrl+O", "open another model"},
    {"Drop a model file or folder", "open it (.obj, .stl or .ply; a folder: its first model)"},
    {"Page Down, Page Up", "open the next or the previous model of the folder"},
    {"F5", "load the model again"},
    {"Save button", "save the picture as BMP"},
    {"Ctrl+E", kExportAction.c_str()},
    {"Ctrl+I", "show the model's file, size, counts, bounds and load time"},
    {"F11", "full screen and back"},
    {"Esc during a drag", "end the drag without zooming"},
    {"F1", "show this list"},
    {"Ctrl+Q, Ctrl+W", "quit"},
    {nullptr, nullptr},
};

std::optional<TViewerCommand> ViewerCommandOfKey(int key, Qt::KeyboardModifiers modifiers) {
  // Shift is dropped because many layouts need it for +, and the keypad flag so that the keypad's
  // keys count too. This holds with Ctrl as well: Ctrl+Shift+O opens, while Ctrl+Alt+O keeps two
  // modifiers and gives nothing.
  const Qt::KeyboardModifiers plain = modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (plain == Qt::ControlModifier) {
    switch (key) {
      case Qt::Key_O:
        return TViewerCommand::Open;
      case Qt::Key_E:
        return TViewerCommand::Export;
      case Qt::Key_I:
        return TViewerCommand::ModelInfo;
      case Qt::Key_Q:
      case Qt::Key_W:
        return TViewerCommand::Quit;
      default:
        return std::nullopt;
    }
  }
  if (plain != Qt::NoModifier) return std::nullopt;
  switch (key) {
    case Qt::Key_F5:
      return TViewerCommand::Reload;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return TViewerCommand::ZoomIn;
    case Qt::Key_Minus:
      return TViewerCommand::ZoomOut;
    case Qt::Key_Home:
      return TViewerCommand::FittedView;
    case Qt::Key_V:
      return TViewerCommand::NextView;
    case Qt::Key_F1:
      return TViewerCommand::Help;
    case Qt::Key_PageDown:
      return TViewerCommand::NextModel;
    case Qt::Key_PageUp:
      return TViewerCommand::PreviousModel;
    case Qt::Key_F11:
      return TViewerCommand::FullScreen;
    default:
      return std::nullopt;
  }
}

std::string MouseAndKeysText(const std::string& indent) {
  size_t width = 0;
  for (const TBindingRow* row = kMouseAndKeys; row->Input != nullptr; ++row) {
    width = std::max(width, std::strlen(row->Input));
  }
  std::string text;
  for (const TBindingRow* row = kMouseAndKeys; row->Input != nullptr; ++row) {
    std::string input = row->Input;
    // Pads to the longest input plus two spaces, so nothing is cut. The longest input has 27
    // characters, so F1 gets 27 spaces and its action starts 29 characters after the indent.
    input.resize(width + 2, ' ');
    text += indent + input + row->Action + "\n";
  }
  return text;
}
