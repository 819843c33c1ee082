#pragma once
// The modal parts of the windows behind one seam: the open, save and export dialogs, the
// error box and the information box. The program installs TQtModalSeam, which shows the real ones;
// tests install an answering seam, so no person is needed and the error boxes can be read back.

#include <optional>
#include <string>

class QFileDialog;
class QWidget;

class TModalSeam {
 public:
  virtual ~TModalSeam() = default;
  // Runs the viewer's open dialog modally (nested event loop). The chosen path when it is
  // confirmed, nothing when it is cancelled. Paths are file-system bytes.
  virtual std::optional<std::string> RunOpenDialog(QFileDialog& dialog) = 0;
  // Runs the viewer's picture save dialog modally, the same way; the default extension is
  // already applied to the returned path.
  virtual std::optional<std::string> RunSaveDialog(QFileDialog& dialog) = 0;
  // The standard error box: modal, the error icon, one "OK" button.
  virtual void ShowError(const std::string& title, const std::string& text) = 0;
  // The viewer's export dialog (Ctrl+E), the same way; the chosen type's suffix is already
  // applied to a name typed without one.
  virtual std::optional<std::string> RunExportDialog(QFileDialog& dialog) = 0;
  // A box of plain information (the F1 list of bindings): modal, one "OK" button; text is
  // lines of "input  action", shown as a table of two columns (TableBox.h).
  virtual void ShowInformation(const std::string& title, const std::string& text) = 0;
};

// The real dialogs and message box. A confirmed dialog keeps the chosen name and offers it
// again the next time it opens.
class TQtModalSeam : public TModalSeam {
 public:
  std::optional<std::string> RunOpenDialog(QFileDialog& dialog) override;
  std::optional<std::string> RunSaveDialog(QFileDialog& dialog) override;
  void ShowError(const std::string& title, const std::string& text) override;
  std::optional<std::string> RunExportDialog(QFileDialog& dialog) override;
  void ShowInformation(const std::string& title, const std::string& text) override;
};

// The window a message box belongs to, whatever started it: the program's active modal
// dialog or active window, else its one shown window; null when none is shown.
QWidget* MessageBoxOwner();

// The seam in use. Null until the program or a test installs one; without a seam every
// dialog counts as cancelled and error messages go to standard error, so nothing can wait
// for a person by accident.
extern TModalSeam* ModalSeam;
