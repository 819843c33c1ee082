// The viewer window beyond its specified handlers: another model by Ctrl+O, a drop, F5 or
// Page Down and Page Up, the followed file read again, zoom by the wheel and by + and -,
// Home, the next view (V), the export, full screen, the model's facts, quitting by key and
// the F1 list. The specified handlers and their state stay as they are; each command here
// runs through the
// same procedures (LoadObjFile, the navigation steps, Redraw).

#include <malloc.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QUrl>
#include <QWheelEvent>
#include <chrono>
#include <cstdio>

#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "geometry/SetAsideModel.h"
#include "import/ModelFormats.h"
#include "import/ObjReader.h"
#include "platform/Messages.h"
#include "platform/Progress.h"
#include "shell/ErrorReport.h"
#include "shell/FileDialogs.h"
#include "shell/FileName.h"
#include "shell/HeadlessRender.h"
#include "shell/KeyBindings.h"
#include "shell/LoadModel.h"
#include "shell/LoadProgress.h"
#include "shell/ModalSeam.h"
#include "shell/ModelFolder.h"
#include "shell/ModelWatch.h"
#include "shell/PaintBox.h"
#include "shell/PictureOutput.h"
#include "shell/PictureType.h"
#include "shell/Settings.h"
#include "shell/Unit2.h"
#include "shell/ViewerProfile.h"
#include "view/Navigation.h"
#include "view/View.h"

namespace {

// One wheel notch, in eighths of a degree.
constexpr int kWheelStep = 120;

// The first local model file of a drop from a file manager (a text/uri-list of file: URLs),
// a folder standing for its first model file.
std::optional<std::string> DroppedModel(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const std::string bytes = QFile::encodeName(path).toStdString();
    if (IsFolder(bytes)) {
      if (std::optional<std::string> first = FirstModelInFolder(bytes)) return first;
      continue;
    }
    if (HasModelExtension(bytes)) return bytes;
  }
  return std::nullopt;
}

// The view a reload keeps: what the reader and the fit write.
struct TKeptView {
  TAffineMatrix Model = ModelMatrix;
  float Zoom = ZoomScale, Fit = FitScale, Ratio = ZoomRatio;
  void Restore() const {
    ModelMatrix = Model;
    ZoomScale = Zoom;
    FitScale = Fit;
    ZoomRatio = Ratio;
  }
};

int64_t FileBytes(const std::string& path) {
  struct stat file {};
  return stat(path.c_str(), &file) == 0 ? static_cast<int64_t>(file.st_size) : -1;
}

std::string LoadTimeText(double seconds) {
  char text[32];
  if (seconds < 1) {
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  }
  return text;
}

// Sets a flag for a scope, on every path out of it.
class TFlagSet {
 public:
  explicit TFlagSet(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagSet() { flag_ = false; }
  TFlagSet(const TFlagSet&) = delete;
  TFlagSet& operator=(const TFlagSet&) = delete;

 private:
  bool& flag_;
};

}  // namespace

QString ViewerCaption(const std::string& modelPath, const std::string& readFailure) {
  const QString citation = QString::fromUtf8(kViewerCitation);
  if (modelPath.empty()) return citation;
  QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(modelPath))).fileName();
  if (!readFailure.empty()) {
    name += QStringLiteral(" \u2014 could not be read: ") + QString::fromStdString(readFailure);
  }
  return name + QStringLiteral(" \u2014 ") + citation;
}

std::string ModelFactsText(const std::string& modelPath, int64_t bytes, double loadSeconds) {
  const auto range = [](float low, float high) {
    return ShortestSingleText(low) + " to " + ShortestSingleText(high);
  };
  std::string text = "File: " + modelPath + "\n";
  text += "Size: " + (bytes < 0 ? std::string("unknown") : std::to_string(bytes) + " bytes") + "\n";
  text += "Vertices: " + std::to_string(VertexCount) + "\n";
  text += "Edges: " + std::to_string(EdgeCount) + "\n";
  text += "x: " + range(XMin, XMax) + "\n";
  text += "y: " + range(YMin, YMax) + "\n";
  text += "z: " + range(ZMin, ZMax) + "\n";
  text += "Load time: " + LoadTimeText(loadSeconds) + "\n";
  return text;
}

void TForm2::SetModelPath(const std::string& path) {
  modelPath_ = path;
  readFailure_.clear();
  ShowCaption();
  if (watch_ != nullptr) watch_->Follow(path);
}

void TForm2::ShowCaption() {
  setWindowTitle(ViewerCaption(modelPath_, readFailure_));
}

void TForm2::SetWatching(bool watching) {
  if (watching == (watch_ != nullptr)) return;
  if (watching) {
    watch_ = new TModelWatch([this] { ModelFileChanged(); }, this);
    watch_->Follow(modelPath_);
  } else {
    delete watch_;
    watch_ = nullptr;
  }
}

void TForm2::TimedLoad(bool keepView) {
  const TFlagSet loading(loading_);
  const TLoadProgress progress(this, ViewerProgressDelayMs);
  const int64_t bytes = FileBytes(FileName);
  const auto start = std::chrono::steady_clock::now();
  if (keepView) {
    ReadModelFile(FileName);
  } else {
    goodModel_ = false;
    LoadObjFile();
    goodModel_ = true;
  }
  loadSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  loadedBytes_ = bytes;
}

void TForm2::StartFromFreshView() {
  {
    const QSignalBlocker horizontal(ScrollBar1);
    const QSignalBlocker vertical(ScrollBar2);
    ScrollBar1->setValue(0);
    ScrollBar2->setValue(0);
  }
  ResetViewForLoad();
  // The view of a fresh start: the profile's (desktop mode starts in hidden lines).
  ShowView(ViewerProfile.StartView);
  wheelAngle_ = 0;
  RepaintPaintBox();  // the old model's picture goes with it
}

void TForm2::LoadModel(const std::string& path, bool laterLoad) {
  if (laterLoad) StartFromFreshView();
  FileName = path;
  SetModelPath(path);
  try {
    TimedLoad(false);
  } catch (const TProgressStopped&) {
    // Stopped for a close that came during the load: no message.
  } catch (...) {
    AfterLoad();
    throw;
  }
  AfterLoad();
}

void TForm2::AfterLoad() {
  ProgressStopRequested = false;
  // The load's scratch on the heap, freed by the pool's threads, stays in their arenas until
  // asked back: without this a viewer that loads model after model grows by tens of MB.
  ::malloc_trim(0);
  // After the handler that ran the load, and after its message box.
  if (closeAfterLoad_) {
    closeAfterLoad_ = resizeAfterLoad_ = false;
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
  } else if (resizeAfterLoad_) {
    resizeAfterLoad_ = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!closed_ && !loading_) SizeNotified();
        },
        Qt::QueuedConnection);
  }
}

void TForm2::ModelFileChanged() {
  if (closed_) return;
  if (loading_ || tracker_.Dragging() || QApplication::activeModalWidget() != nullptr) {
    watch_->Postpone();
    return;
  }
  RunHandler([this] { ReloadKeepingView(); });
}

void TForm2::ReloadKeepingView() {
  const TKeptView view;
  const bool keepView = goodModel_;
  TSetAsideModel lastGood;
  if (keepView) {
    SwapModel(lastGood);
  } else {
    StartFromFreshView();
  }
  FileName = modelPath_;
  try {
    TimedLoad(keepView);
  } catch (const TProgressStopped&) {
    // Stopped for a close that came during the read: the window closes as it is.
    if (keepView) SwapModel(lastGood);
    AfterLoad();
    return;
  } catch (...) {
    readFailure_ = CurrentExceptionText();
    if (keepView) {
      SwapModel(lastGood);
      view.Restore();
    }
    ShowCaption();
    AfterLoad();
    return;
  }
  readFailure_.clear();
  ShowCaption();
  if (keepView) {
    view.Restore();
    try {
      Redraw();  // a fault of the kept view is reported as the navigation's are
    } catch (...) {
      AfterLoad();
      throw;
    }
  }
  AfterLoad();
}

void TForm2::StepThroughFolder(int step) {
  if (modelPath_.empty()) return;
  if (const std::optional<std::string> model = NeighbourModel(modelPath_, step)) {
    LoadModel(*model, true);
  }
}

void TForm2::ToggleFullScreen() {
  setWindowState(windowState() ^ Qt::WindowFullScreen);
}

void TForm2::ShowModelInfo() {
  if (ModalSeam == nullptr) return;
  if (modelPath_.empty()) {
    ModalSeam->ShowInformation("Model information", "No model is loaded.");
    return;
  }
  ModalSeam->ShowInformation("Model information",
                             ModelFactsText(modelPath_, loadedBytes_, loadSeconds_));
}

void TForm2::OpenModel() {
  SetOpenDialogFilters(*OpenDialog1, TOpenFilters::kEveryModel);
  OfferModelInOpenDialog(*OpenDialog1, modelPath_);
  const std::optional<std::string> chosen =
      ModalSeam != nullptr ? ModalSeam->RunOpenDialog(*OpenDialog1) : std::nullopt;
  // Cancel keeps the model and its picture.
  if (chosen) LoadModel(*chosen, true);
}

void TForm2::ReloadModel() {
  if (!modelPath_.empty()) LoadModel(modelPath_, true);
}

void TForm2::RestoreView() {
  {
    const QSignalBlocker horizontal(ScrollBar1);
    const QSignalBlocker vertical(ScrollBar2);
    ScrollBar1->setValue(0);
    ScrollBar2->setValue(0);
  }
  wheelAngle_ = 0;
  RestoreFittedView(ScaleFactor, LoadTurn ? &*LoadTurn : nullptr);
}

void TForm2::ExportPicture() {
  // Kept before the dialog opens, as "Save" copies it: a resize while it is open draws anew.
  const TKeptPicture picture = KeepPicture(PaintBox1->Canvas());
  const std::optional<std::string> chosen =
      ModalSeam != nullptr ? ModalSeam->RunExportDialog(*ExportDialog1) : std::nullopt;
  if (!chosen) return;
  const std::optional<TPictureType> type = PictureTypeForTarget(*chosen);
  if (!type) RaiseError(UnknownPictureTypeText(*chosen));
  WritePicture(*type, picture, *chosen);
  ::malloc_trim(0);  // the encoder's buffers, as after a load
}

void TForm2::ShowBindings() {
  if (ModalSeam == nullptr) return;
  ModalSeam->ShowInformation("Mouse and keys", MouseAndKeysText(""));
}

bool TForm2::ViewerKey(const QKeyEvent& event) {
  const std::optional<TViewerCommand> command = ViewerCommandOfKey(event.key(), event.modifiers());
  if (!command || closed_ || tracker_.Dragging()) return false;
  switch (*command) {
    case TViewerCommand::Open:
      if (!loading_) RunHandler([this] { OpenModel(); });
      break;
    case TViewerCommand::Reload:
      if (!loading_) RunHandler([this] { ReloadModel(); });
      break;
    case TViewerCommand::Export:
      if (!loading_) RunHandler([this] { ExportPicture(); });
      break;
    case TViewerCommand::ZoomIn:
      RunHandler([] { ZoomInStep(DilationRate); });
      break;
    case TViewerCommand::ZoomOut:
      RunHandler([] { ZoomOutStep(DilationRate); });
      break;
    case TViewerCommand::FittedView:
      RunHandler([this] { RestoreView(); });
      break;
    case TViewerCommand::NextView:
      if (!loading_) RunHandler([] { SwitchView(NextModelView(ModelView)); });
      break;
    case TViewerCommand::Quit:
      close();  // as the title bar's close button: FormClose ends the program
      break;
    case TViewerCommand::Help:
      RunHandler([this] { ShowBindings(); });
      break;
    case TViewerCommand::NextModel:
    case TViewerCommand::PreviousModel:
      if (!loading_) {
        const int step = *command == TViewerCommand::NextModel ? 1 : -1;
        RunHandler([this, step] { StepThroughFolder(step); });
      }
      break;
    case TViewerCommand::FullScreen:
      ToggleFullScreen();
      break;
    case TViewerCommand::ModelInfo:
      RunHandler([this] { ShowModelInfo(); });
      break;
  }
  return true;
}

void TForm2::WheelOverPicture(const QWheelEvent& event) {
  if (closed_ || tracker_.Dragging()) return;
  wheelAngle_ += event.angleDelta().y();
  while (wheelAngle_ >= kWheelStep) {
    wheelAngle_ -= kWheelStep;
    RunHandler([] { ZoomInStep(DilationRate); });
  }
  while (wheelAngle_ <= -kWheelStep) {
    wheelAngle_ += kWheelStep;
    RunHandler([] { ZoomOutStep(DilationRate); });
  }
}

void TForm2::dragEnterEvent(QDragEnterEvent* event) {
  if (!closed_ && !loading_ && DroppedModel(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TForm2::dragMoveEvent(QDragMoveEvent* event) {
  if (!closed_ && !loading_ && DroppedModel(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TForm2::dropEvent(QDropEvent* event) {
  const std::optional<std::string> model = DroppedModel(event->mimeData());
  if (!model || closed_ || loading_ || tracker_.Dragging()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Loaded once the drop is answered, so the file manager does not wait for the load.
  QMetaObject::invokeMethod(
      this,
      [this, path = *model] {
        if (!closed_ && !loading_) RunHandler([this, &path] { LoadModel(path, true); });
      },
      Qt::QueuedConnection);
}
