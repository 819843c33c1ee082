#include "shell/ModalSeam.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QShowEvent>
#include <QStringList>

#include "shell/OuterSize.h"
#include "shell/TableBox.h"

TModalSeam* ModalSeam = nullptr;

namespace {

// The name field's completion list can outlive the dialog when Enter both picks a completion
// and confirms: it stays open beneath the viewer and eats the next click. Closed here.
void CloseLeftoverPopups() {
  for (int guard = 0; guard < 8; ++guard) {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) return;
    popup->close();
  }
}

std::optional<std::string> RunFileDialog(QFileDialog& dialog) {
  // Over the viewer, or on the screen's centre while the viewer is not displayed yet.
  PlaceDialog(dialog, dialog.parentWidget());
  const int result = dialog.exec();
  CloseLeftoverPopups();
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  // Offered again at the next opening.
  dialog.selectFile(files.first());
  return QFile::encodeName(files.first()).toStdString();
}

}  // namespace

QWidget* MessageBoxOwner() {
  // A box over a dialog of ours (the export dialog's own questions, say) belongs to it.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  // Not active (a drop from a file manager leaves the file manager active): the program's
  // shown window, the viewer or the settings window, never both at once.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowType() == Qt::Window) return window;
  }
  return nullptr;
}

namespace {

// A message box centred over the window it belongs to, like the file dialogs. It takes its
// size only as it is shown, so it is placed then, before it is mapped.
class TPlacedMessageBox : public QMessageBox {
 public:
  TPlacedMessageBox(Icon icon, const std::string& title, const std::string& text)
      : QMessageBox(icon, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, MessageBoxOwner()) {
    setTextFormat(Qt::PlainText);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (!event->spontaneous()) PlaceDialog(*this, parentWidget());
  }
};

}  // namespace

std::optional<std::string> TQtModalSeam::RunOpenDialog(QFileDialog& dialog) {
  return RunFileDialog(dialog);
}

std::optional<std::string> TQtModalSeam::RunSaveDialog(QFileDialog& dialog) {
  return RunFileDialog(dialog);
}

void TQtModalSeam::ShowError(const std::string& title, const std::string& text) {
  TPlacedMessageBox box(QMessageBox::Critical, title, text);
  box.exec();
}

std::optional<std::string> TQtModalSeam::RunExportDialog(QFileDialog& dialog) {
  return RunFileDialog(dialog);
}

void TQtModalSeam::ShowInformation(const std::string& title, const std::string& text) {
  TTableBox box(title, text, MessageBoxOwner());
  box.exec();
}
