/*
 * Prepares Qt file dialogs for opening a model, saving a picture and exporting one. Each set-up
 * function turns the native dialog off, because the preview column and the access to the name
 * field rely on the child widgets of Qt's own dialog. An open dialog is set up first; its filters
 * and the offered model can then be changed. The dialogs belong to the caller, and nothing here
 * shows them.
 */
#include "shell/FileDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "import/ModelFormats.h"
#include "shell/PictureType.h"

namespace {

constexpr int kPreviewSide = 160;

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void ShowPreview(QLabel& preview, const QString& path) {
  // Only regular files: reading a FIFO waits for a writer and a device may never end, and
  // the dialog would hang on a name the user only passed over.
  if (!QFileInfo(path).isFile()) {
    preview.clear();
    return;
  }
  // A file that Qt cannot read as a picture gives a null pixmap, and the old preview is then
  // cleared so that it does not seem to belong to the new name.
  const QPixmap picture(path);
  if (picture.isNull()) {
    preview.clear();
    return;
  }
  // Keeps the proportions within the square: 320 x 80 becomes 160 x 40. Small pictures are
  // enlarged as well.
  preview.setPixmap(picture.scaled(preview.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void AddPicturePreview(QFileDialog& dialog) {
  // The dialog is the parent and deletes the label.
  auto* preview = new QLabel(&dialog);
  preview->setObjectName(ToQString(kPicturePreviewName));
  preview->setFixedSize(kPreviewSide, kPreviewSide);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  // The widget dialog lays itself out in a grid; a column of its own puts the preview
  // beside the file list.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    // Columns count from 0, so columnCount() is the first free one.
    grid->addWidget(preview, 1, grid->columnCount(), 1, 1);
  }
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                   [preview](const QString& path) { ShowPreview(*preview, path); });
}

}  // namespace

std::string_view DefaultSuffix(std::string_view storedExtension) {
  const size_t dot = storedExtension.rfind('.');
  // "*.bmp" gives "bmp"; a text without a dot is returned whole.
  return dot == std::string_view::npos ? storedExtension : storedExtension.substr(dot + 1);
}

void SetUpOpenDialog(QFileDialog& dialog) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(ToQString(kOpenDialogFilter));
}

QLineEdit* FileNameField(QFileDialog& dialog) {
  // The name is the one Qt's widget dialog gives its field. Without such a child the result is
  // null, which callers must check.
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void OfferModelInOpenDialog(QFileDialog& dialog, const std::string& modelPath) {
  QLineEdit* field = FileNameField(dialog);
  if (modelPath.empty()) {
    if (field != nullptr) field->clear();
    return;
  }
  // The path is held as bytes in the file system's encoding, so it is decoded as a file name.
  const QFileInfo model(QFile::decodeName(QByteArray::fromStdString(modelPath)));
  // The folder comes first, since selectFile is given the bare name.
  dialog.setDirectory(model.absolutePath());
  dialog.selectFile(model.fileName());
  // selectFile keeps the field as it was for a name the folder does not hold (a model deleted
  // since it was read).
  if (field != nullptr && field->text() != model.fileName()) field->setText(model.fileName());
}

void SetOpenDialogFilters(QFileDialog& dialog, TOpenFilters filters) {
  if (filters == TOpenFilters::kObjFiles) {
    dialog.setNameFilter(ToQString(kOpenDialogFilter));
    return;
  }
  // The filter for all models leads the list, ahead of the single formats.
  QStringList every = {QString::fromStdString(AllModelsDialogFilter())};
  for (const TModelFormat& format : ModelFormats()) every.push_back(ToQString(format.DialogFilter));
  dialog.setNameFilters(every);
}

void SetUpSavePictureDialog(QFileDialog& dialog) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The dialog accepts an existing file without asking, so any question about overwriting is left
  // to the caller.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setWindowTitle(ToQString(kSaveDialogTitle));
  dialog.setNameFilter(ToQString(kSaveDialogFilter));
  dialog.setDefaultSuffix(ToQString(DefaultSuffix(kSaveDefaultExtension)));
  AddPicturePreview(dialog);
}

void SetUpExportDialog(QFileDialog& dialog) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setWindowTitle(ToQString(kExportDialogTitle));
  QStringList filters;
  QStringList suffixes;
  for (const TPictureTypeRow& row : PictureTypes()) {
    filters.append(ToQString(row.Filter));
    suffixes.append(ToQString(row.Suffix));
  }
  dialog.setNameFilters(filters);
  // Matches the first filter, which is the one selected at the start. The table of picture types
  // must not be empty.
  dialog.setDefaultSuffix(suffixes.first());
  // The two lists run in parallel and are captured by value, because the signal arrives after this
  // function has returned.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog, filters, suffixes](const QString& filter) {
                     const qsizetype at = filters.indexOf(filter);
                     // A filter that is not in the list gives -1, and the suffix then stays as it
                     // was.
                     if (at >= 0) dialog.setDefaultSuffix(suffixes[at]);
                   });
}
