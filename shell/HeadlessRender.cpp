#include "shell/HeadlessRender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <iterator>

#include "geometry/ModelStore.h"
#include "import/ObjReader.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "platform/NumberText.h"
#include "platform/PictureFile.h"
#include "platform/ViewerSurface.h"
#include "shell/FileName.h"
#include "shell/LoadModel.h"
#include "shell/PictureOutput.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"
#include "view/View.h"

namespace {

// The largest pixel count whose 32-bit BMP still fits the format's 32-bit file size.
constexpr int64_t kMaxBmpPixels = (int64_t{0xFFFFFFFF} - 54) / 4;

// Installs a surface as the viewer for one load and takes it away again on every path, so
// nothing keeps a pointer to a surface that is gone.
class TSurfaceInstalled {
 public:
  explicit TSurfaceInstalled(TViewerSurface& surface) { ViewerSurface = &surface; }
  ~TSurfaceInstalled() { ViewerSurface = nullptr; }
  TSurfaceInstalled(const TSurfaceInstalled&) = delete;
  TSurfaceInstalled& operator=(const TSurfaceInstalled&) = delete;
};

// A viewer of an outer size whose paint box is never drawn on: fitting and the redraw's
// faults need the size alone, and the picture's pixels would be fresh memory for nothing.
class TUndrawnSurface final : public TViewerSurface {
 public:
  TUndrawnSurface(int outerWidth, int outerHeight)
      : outerWidth_(outerWidth), outerHeight_(outerHeight) {}
  int OuterWidth() const override { return outerWidth_; }
  int OuterHeight() const override { return outerHeight_; }
  TRasterCanvas& PaintBoxCanvas() override { return canvas_; }
  void RepaintPaintBox() override {}

 private:
  int outerWidth_;
  int outerHeight_;
  TRasterCanvas canvas_;  // empty
};

// The surface's paint box size is computed in 32 bits; checking here first keeps both the
// subtraction and the pixel count in range.
void CheckPictureSize(int32_t outerWidth, int32_t outerHeight) {
  const int64_t width = int64_t{outerWidth} - kPaintBoxRightMargin;
  const int64_t height = int64_t{outerHeight} - kPaintBoxBottomMargin;
  if (width < 1 || height < 1) RaiseError(EmptyPictureMessage(outerWidth, outerHeight));
  if (width * height > kMaxBmpPixels) RaiseError(PictureTooLargeMessage(outerWidth, outerHeight));
}

// True when standard output is the existing file at path (appending to it, say).
bool StandardOutputIsFile(const std::string& path) {
  struct stat output {};
  struct stat file {};
  if (fstat(STDOUT_FILENO, &output) != 0 || stat(path.c_str(), &file) != 0) return false;
  return output.st_dev == file.st_dev && output.st_ino == file.st_ino;
}

}  // namespace

bool ResolveView(TRenderRequest& request) {
  if (request.ViewText.empty()) {
    request.View = TModelView::SeeThrough;
    return true;
  }
  return ModelViewByName(request.ViewText, request.View);
}

std::string UnknownViewText(std::string_view name) {
  std::string names;
  for (const TModelViewRow& row : kModelViews) {
    names += std::string(names.empty()                       ? ""
                         : &row == std::end(kModelViews) - 1 ? " or "
                                                             : ", ") +
             std::string(row.Name);
  }
  return "'" + std::string(name) + "' is not a view: " + names + ".";
}

void StartFromProgramStart(char decimalSymbol) {
  ResetProgramState();
  DecimalSeparator = decimalSymbol;
}

namespace {

// Runs a load, its fault raised as EModelLoadError (running out of memory stays as it is:
// that is the machine's, not the file's).
template <typename TLoad>
void LoadNamingTheModel(const std::string& modelPath, TLoad load) {
  try {
    load();
  } catch (const EError& error) {
    throw EModelLoadError(modelPath, FullObjReading, error.Message());
  }
}

}  // namespace

void LoadOnSurface(const std::string& modelPath, THeadlessSurface& surface) {
  TSurfaceInstalled installed(surface);
  FileName = modelPath;
  LoadNamingTheModel(modelPath, [] { LoadObjFile(); });
}

void RenderModelToPicture(const TRenderRequest& request, char decimalSymbol) {
  StartFromProgramStart(decimalSymbol);
  // Scripts run under any locale: a full stop reads everywhere, the user's symbol too.
  ScaleFactor =
      TextToSingle(request.ScaleText, FullStopOrUserSymbol(request.ScaleText, DecimalSeparator));
  const int32_t outerWidth = TextToInteger(request.WidthText);
  const int32_t outerHeight = TextToInteger(request.HeightText);
  CheckPictureSize(outerWidth, outerHeight);
  const bool toStandardOutput = request.OutputPath == kStandardOutputName;
  if (toStandardOutput ? StandardOutputIsFile(request.ModelPath)
                       : NamesOneExistingFile(request.OutputPath, request.ModelPath)) {
    RaiseError(OutputIsModelMessage(toStandardOutput ? "standard output" : request.OutputPath));
  }

  THeadlessSurface surface(outerWidth, outerHeight);
  FullObjReading = request.FullObj;
  ShowView(request.View);
  LoadTurn = TurnFromText(request.TurnText);
  LoadOnSurface(request.ModelPath, surface);

  // Straight from the paint box's own pixels: no copy of the picture on its way out.
  const TRasterCanvas& canvas = surface.PaintBoxCanvas();
  if (toStandardOutput) {
    WritePictureToStandardOutput(PictureEncoder(request.Type, canvas));
  } else {
    WritePicture(request.Type, canvas, request.OutputPath);
  }
}

TModelInfo ReadModelInfo(const std::string& modelPath, char decimalSymbol, bool fullObj) {
  StartFromProgramStart(decimalSymbol);
  ScaleFactor = TextToSingle(kDefaultScaleText, DecimalSeparator);
  TUndrawnSurface surface(kDefaultOuterWidth, kDefaultOuterHeight);
  FullObjReading = fullObj;
  TSurfaceInstalled installed(surface);
  FileName = modelPath;
  LoadNamingTheModel(modelPath, [] { LoadObjFileWithoutPicture(); });

  TModelInfo info;
  info.Vertices = VertexCount;
  info.Edges = EdgeCount;
  info.XMin = XMin;
  info.XMax = XMax;
  info.YMin = YMin;
  info.YMax = YMax;
  info.ZMin = ZMin;
  info.ZMax = ZMax;
  info.FitScale = FitScale;
  return info;
}

std::string ModelInfoText(const TModelInfo& info) {
  std::string text;
  const auto line = [&text](std::string_view name, const std::string& value) {
    text.append(name).append(": ").append(value).append("\n");
  };
  line("vertices", std::to_string(info.Vertices));
  line("edges", std::to_string(info.Edges));
  line("xmin", ShortestSingleText(info.XMin));
  line("xmax", ShortestSingleText(info.XMax));
  line("ymin", ShortestSingleText(info.YMin));
  line("ymax", ShortestSingleText(info.YMax));
  line("zmin", ShortestSingleText(info.ZMin));
  line("zmax", ShortestSingleText(info.ZMax));
  line("fit scale", ShortestSingleText(info.FitScale));
  return text;
}

std::string ShortestSingleText(float value) {
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool NamesOneExistingFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
