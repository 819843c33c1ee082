#pragma once
// The command line's work without any window: a model drawn once on a paint box of the
// viewer's size and saved as a BMP, and the facts of a loaded model. Plain C++: the command
// line parses the arguments with the toolkit and hands the texts over.
//
// Both start from program start (ResetProgramState) with DecimalSeparator set to the
// caller's decimal symbol (the shell reads it from the user's locale), load the model as the
// viewer does (FileName, LoadObjFile: fit and one Redraw) on a THeadlessSurface installed as
// ViewerSurface for the call only, and leave the model state of the load behind. Failures
// raise EError with the system's message, or std::bad_alloc; nothing is written then.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Errors.h"
#include "platform/ViewerSurface.h"
#include "shell/PictureType.h"
#include "shell/Settings.h"
#include "view/ModelView.h"

// The texts of the settings the render uses, as typed on the command line. Defaults are
// the settings window's defaults.
// The output name that means standard output.
inline constexpr std::string_view kStandardOutputName = "-";

struct TRenderRequest {
  std::string ModelPath;
  std::string OutputPath;
  TPictureType Type = TPictureType::Bmp;  // what OutputPath gets (PictureTypeForTarget)
  std::string ScaleText = kDefaultScaleText;
  std::string WidthText = std::to_string(kDefaultOuterWidth);
  std::string HeightText = std::to_string(kDefaultOuterHeight);
  bool FullObj = false;  // full OBJ reading (FullObjReading) instead of the default
  bool Desktop = false;  // the windows only: desktop mode (DesktopProfile, ViewerProfile.h)
  std::string ViewText;  // --view's name, empty when not given
  TModelView View = TModelView::SeeThrough;  // what the picture shows (ModelView)
  std::string TurnText;  // --turn AX,AY: LoadTurn (TurnFromText); empty for none
  bool Watch = false;    // --watch: the windows follow the model's file (FollowModelFile)
};

// Sets request.View from request.ViewText (the see-through view when it is empty); false for
// a name that is no view's (kModelViews).
bool ResolveView(TRenderRequest& request);
// The usage message for such a name, naming the views.
std::string UnknownViewText(std::string_view name);

// The facts --info prints.
struct TModelInfo {
  int32_t Vertices = 0;
  int32_t Edges = 0;  // distinct edges, after de-duplication
  float XMin = 0, XMax = 0, YMin = 0, YMax = 0, ZMin = 0, ZMax = 0;
  float FitScale = 0;
};

// Converts the settings in the settings window's order and with its rules and messages:
// ScaleFactor (TextToSingle, but with a full stop as well as the user's symbol:
// FullStopOrUserSymbol), then the outer width, then the outer height (TextToInteger).
// A paint box that would be empty ((W - 14) x (H - 29) with a side below 1) or too large for
// a BMP file raises a message naming the size. Then loads and writes the paint box's
// picture as Type (PictureOutput.h: BMP 32 bits per pixel, PNG of the same pixels, SVG of
// the drawn lines) to OutputPath by the rules of SavePictureFile, or to standard output when
// OutputPath is "-". An output naming the model file itself is refused before the load.
void RenderModelToPicture(const TRenderRequest& request, char decimalSymbol);

// Loads modelPath with the default settings (scale "1", outer size 900 x 680), with full OBJ
// reading when fullObj, and returns the counts, bounds and FitScale. It raises what the
// viewer's load raises, but draws no picture (LoadObjFileWithoutPicture).
TModelInfo ReadModelInfo(const std::string& modelPath, char decimalSymbol, bool fullObj = false);

// "name: value" lines, one per fact, each ending in a newline: vertices, edges, xmin, xmax,
// ymin, ymax, zmin, zmax, fit scale; singles in their shortest text that reads back to the
// same single.
std::string ModelInfoText(const TModelInfo& info);

// The shortest decimal text of a single that reads back to it ("0.1", "1e+20", "-0").
std::string ShortestSingleText(float value);

// True when both paths name one existing file (a hard link or another spelling included).
bool NamesOneExistingFile(const std::string& a, const std::string& b);

// The steps every headless command shares. StartFromProgramStart: ResetProgramState, then
// DecimalSeparator = decimalSymbol. LoadOnSurface: FileName = modelPath and LoadObjFile with
// surface installed as ViewerSurface for the call only (on every path); a failure of the load
// is raised as EModelLoadError.
void StartFromProgramStart(char decimalSymbol);
void LoadOnSurface(const std::string& modelPath, THeadlessSurface& surface);

// A failure of a headless command's load of the model (reading, fitting, the first drawing):
// the load's own message, with the model's path and the reading it used, so that the command
// line names the file (and the failing record's line) in what it prints.
class EModelLoadError : public EError {
 public:
  EModelLoadError(std::string path, bool fullObj, const std::string& message)
      : EError(message), Path(std::move(path)), FullObj(fullObj) {}
  std::string Path;
  bool FullObj;
};
