#include "shell/Thumbnail.h"

#include <sys/stat.h>

#include "import/ObjReader.h"
#include "platform/ByteSink.h"
#include "platform/ErrorBox.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/NumberText.h"
#include "platform/PictureFile.h"
#include "platform/PngEncoder.h"
#include "platform/ResidentMemoryWatch.h"
#include "platform/ViewerSurface.h"
#include "shell/HeadlessRender.h"
#include "shell/LoadModel.h"
#include "shell/Settings.h"

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

void RefuseLargeModel(const std::string& path) {
  struct stat info {};
  // A file that cannot be looked at is left to the load, which names the reason.
  if (::stat(path.c_str(), &info) != 0) return;
  if (static_cast<uint64_t>(info.st_size) > kThumbnailLargestModelBytes) {
    RaiseError(ModelTooLargeForThumbnailMessage(path, kThumbnailLargestModelBytes));
  }
}

// The paint box's canvas alone: N x N pixels of 4 bytes.
uint64_t CanvasBytes(int size) {
  return uint64_t{4} * static_cast<uint64_t>(size) * static_cast<uint64_t>(size);
}

}  // namespace

std::optional<int> ThumbnailSize(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int size = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    size = size * 10 + (c - '0');
  }
  if (size < 1 || size > kThumbnailLargestSize) return std::nullopt;
  return size;
}

std::string ThumbnailModelPath(std::string_view input) {
  if (!StartsWithIgnoringCase(input, "file://")) return std::string(input);
  std::string_view rest = input.substr(7);
  const size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  const bool local =
      host.empty() || (host.size() == 9 && StartsWithIgnoringCase(host, "localhost"));
  if (slash == std::string_view::npos || !local) {
    RaiseError(NotLocalFileMessage(input));
  }
  rest.remove_prefix(slash);
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // A file's name holds '?' and '#' escaped; bare, they start a query or a fragment.
    if (c == '?' || c == '#') RaiseError(NotLocalFileMessage(input));
    if (c != '%') {
      path.push_back(c);
      continue;
    }
    const int high = i + 2 < rest.size() ? HexDigitValue(rest[i + 1]) : -1;
    const int low = high >= 0 ? HexDigitValue(rest[i + 2]) : -1;
    const char byte = static_cast<char>(high * 16 + low);
    // No file name holds a NUL or a '/': such an escape names no file.
    if (low < 0 || byte == 0 || byte == '/') RaiseError(NotLocalFileMessage(input));
    path.push_back(byte);
    i += 2;
  }
  return path;
}

void WriteThumbnail(const TThumbnailRequest& request, char decimalSymbol) {
  const std::string modelPath = ThumbnailModelPath(request.Input);
  RefuseLargeModel(modelPath);
  if (CanvasBytes(request.Size) > kThumbnailMemoryBytes) {
    RaiseError(ThumbnailOutOfMemoryMessage(modelPath, kThumbnailMemoryBytes));
  }
  if (NamesOneExistingFile(request.OutputPath, modelPath)) {
    RaiseError(OutputIsModelMessage(request.OutputPath));
  }
  StartFromProgramStart(decimalSymbol);
  ScaleFactor = 1;        // the settings window's default, as --render takes it
  FullObjReading = true;  // what users' files need, as the desktop entry opens them
  // A preview should show the shape: the shaded surface with its longer edges (a model of
  // polylines alone, without faces, is drawn see-through).
  ShowView(TModelView::ShadedEdges);
  LoadTurn = TurnFromText(request.TurnText);

  TMemorySink png;
  {
    // Watched from the load to the encoded picture; the file is written after the watch ends.
    const TResidentMemoryWatch watch(
        kThumbnailMemoryBytes,
        ErrorBoxText(ThumbnailOutOfMemoryMessage(modelPath, kThumbnailMemoryBytes)));
    THeadlessSurface surface(request.Size + kPaintBoxRightMargin,
                             request.Size + kPaintBoxBottomMargin);
    LoadOnSurface(modelPath, surface);
    EncodePng(surface.PaintBoxCanvas(), request.Size, request.Size, png);
  }
  // In place: the file manager made the file and may read it through its own descriptor.
  SavePictureInPlace(request.OutputPath, png.Bytes);
}
