#pragma once
// The model files of a folder in the order a file manager lists them, for stepping from one
// model to the next (Page Down, Page Up) and for a folder given in place of a model.

#include <QString>
#include <optional>
#include <string>
#include <vector>

// The file manager's order of two names: letter case ignored, a run of digits compared with
// another by its value (a2 before a10); names equal so (a.obj, A.obj; a2, a02) in the order
// of their characters, so that no two names tie. Negative, zero or positive as for strcmp.
int CompareForFileManager(const QString& a, const QString& b);

// The model files of folder (file-system bytes), as paths in that folder, in the file
// manager's order: entries whose name has the extension of a model format the viewer reads
// (import/ModelFormats.h, in any letter case) and does not start with a full stop (hidden), that
// are regular files (a link counts as what it names) and that this process may read. Empty when the
// folder cannot be listed.
std::vector<std::string> ModelFilesInFolder(const std::string& folder);

// The model file after (step 1) or before (step -1) modelPath among the model files of its
// folder; modelPath itself need not be one of them any more (deleted, renamed): the order
// places it all the same. Nothing at either end.
std::optional<std::string> NeighbourModel(const std::string& modelPath, int step);

// True when path names a folder (a link to one included).
bool IsFolder(const std::string& path);
// The first of the model files of folder (trailing slashes allowed), or nothing when it
// holds none.
std::optional<std::string> FirstModelInFolder(const std::string& folder);
