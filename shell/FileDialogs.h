#pragma once
// The viewer window's three file dialogs (open, save, export), set up once; they belong to the
// window and live as long as it does. All are the toolkit's own widget dialogs (not the
// desktop's), so they look and behave the same everywhere and the save dialog can carry a
// picture preview.

#include <string>
#include <string_view>

class QFileDialog;
class QLineEdit;

inline constexpr std::string_view kOpenDialogFilter = "OBJ files (*.obj)";
inline constexpr std::string_view kSaveDialogTitle = "Save 3D image as";
inline constexpr std::string_view kSaveDialogFilter = "Bitmaps (*.bmp)";
// The default extension as stored; a name typed without an extension gets ".bmp".
inline constexpr std::string_view kSaveDefaultExtension = "*.bmp";
// The object name of the save dialog's preview label.
inline constexpr std::string_view kPicturePreviewName = "PicturePreview";

// Open dialog: the filter above, the platform's default title, no default extension; a
// typed name of a file that does not exist is accepted and handed on.
void SetUpOpenDialog(QFileDialog& dialog);
// The open dialog's filters for an opening: the first opening of the viewer takes only OBJ
// files (the filter above); a later one (Ctrl+O) every format the viewer reads, first all of
// them in one filter ("Models (*.obj *.stl *.ply)"), then one filter a format
// (import/ModelFormats.h).
enum class TOpenFilters { kObjFiles, kEveryModel };
void SetOpenDialogFilters(QFileDialog& dialog, TOpenFilters filters);

// Readies the open dialog of Ctrl+O: in the folder of modelPath (the current model) with its
// file name in the name field, or, with no model yet, an empty name field; never a name left
// from an earlier opening.
void OfferModelInOpenDialog(QFileDialog& dialog, const std::string& modelPath);

// The name field of a widget file dialog; null if the toolkit has none.
QLineEdit* FileNameField(QFileDialog& dialog);

// Save dialog: title, filter and default extension above, no question when the file
// exists, and a preview of the selected picture file beside the file list.
void SetUpSavePictureDialog(QFileDialog& dialog);

// The export dialog (Ctrl+E): a save dialog of its own with one filter per picture type
// (PictureType.h), in the table's order, PNG first; a name typed without an extension gets the
// chosen filter's; it asks before it replaces a file.
inline constexpr std::string_view kExportDialogTitle = "Export picture";
void SetUpExportDialog(QFileDialog& dialog);

// "*.bmp" -> "bmp": the suffix part of a stored default extension.
std::string_view DefaultSuffix(std::string_view storedExtension);
