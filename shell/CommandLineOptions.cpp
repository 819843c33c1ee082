/*
 * Keeps the option table and answers questions about it from the rows' command bits. A caller
 * finds a row by name, stores its value in TOptionValues, asks Chosen for the command, uses
 * FirstOutside to find an option that does not fit it, and then lets ApplyTo fill the request.
 * Values are stored by the row's position in the table, so the functions must be given rows of the
 * table itself. The handlers only copy texts or set flags; whether a text makes sense is checked
 * later on the request.
 */
#include "shell/CommandLineOptions.h"

#include <array>

#include "platform/Messages.h"
#include "platform/ViewerSurface.h"
#include "shell/PictureType.h"
#include "shell/Settings.h"
#include "shell/Thumbnail.h"
#include "view/ModelView.h"

namespace {

// The thumbnail command is left out here, and a row that also allows it has to add its bit.
constexpr unsigned kModelCommands = kWindowsCommand | kRenderCommand | kInfoCommand;

// The thumbnail always reads with the full OBJ reading, so --full-obj changes nothing there
// and is let pass.
constexpr std::array kOptions = {
    TCommandLineOption{"help", "h", "", kHelpCommand, kHelpCommand,
                       [] { return std::string("Show this help and exit."); }, nullptr},
    TCommandLineOption{"version", "v", "", kVersionCommand, kVersionCommand,
                       [] { return std::string("Show the program's version and exit."); }, nullptr},
    TCommandLineOption{
        "render", "", "OUT.bmp", kRenderCommand, kRenderCommand,
        [] {
          // The help is built when asked for, so the list of types follows the picture type table.
          return "Draw MODEL.obj once as the viewer draws it and write the picture to OUT.bmp, "
                 "with no window and no display. The extension picks the picture type: " +
                 PictureTypesHelp();
        },
        [](const std::string& value, TRenderRequest& request) { request.OutputPath = value; }},
    TCommandLineOption{
        "scale", "", "S", 0, kRenderCommand,
        [] {
          // The default is taken from the constant, so the help cannot fall behind it. The handler
          // of this option keeps the value as text.
          return "Scale factor for --render, as in the settings window (default " +
                 std::string(kDefaultScaleText) + ").";
        },
        [](const std::string& value, TRenderRequest& request) { request.ScaleText = value; }},
    TCommandLineOption{
        "width", "", "W", 0, kRenderCommand,
        [] {
          // Both numbers come from the constants of the viewer's surface, so a changed margin or
          // default shows up here by itself.
          return "Outer width of the viewer window for --render, in pixels (default " +
                 std::to_string(kDefaultOuterWidth) + "); the picture is W - " +
                 std::to_string(kPaintBoxRightMargin) + " pixels wide.";
        },
        [](const std::string& value, TRenderRequest& request) { request.WidthText = value; }},
    TCommandLineOption{
        "height", "", "H", 0, kRenderCommand,
        [] {
          return "Outer height of the viewer window for --render, in pixels (default " +
                 std::to_string(kDefaultOuterHeight) + "); the picture is H - " +
                 std::to_string(kPaintBoxBottomMargin) + " pixels tall.";
        },
        [](const std::string& value, TRenderRequest& request) { request.HeightText = value; }},
    TCommandLineOption{"info", "", "", kInfoCommand, kInfoCommand,
                       [] {
                         // The explicit std::string is needed: a lambda returning a plain literal
                         // has another return type and would not convert to the Help pointer.
                         return std::string(
                             "Load MODEL.obj as the viewer does and print its vertex and edge "
                             "counts, bounds and fitted scale (at the default window size), one "
                             "'name: value' a line.");
                       },
                       nullptr},
    TCommandLineOption{
        "full-obj", "", "", 0, kModelCommands | kThumbnailCommand,
        [] {
          return std::string(
              "Read the model with full OBJ reading, for the windows, --render and --info: "
              "comments from '#' on, lines continued with a trailing '\\', and face and line "
              "references in the v/vt/vn, v//vn and v/vt forms (read as their vertex number). "
              "Without it, such files stop with an error message.");
        },
        [](const std::string&, TRenderRequest& request) { request.FullObj = true; }},
    TCommandLineOption{
        "desktop", "", "", 0, kWindowsCommand,
        [] {
          // This row lacks the bits of --render and --info, so the front hands over a command line
          // that has it.
          return std::string(
              "Open the viewer as a desktop viewer (the desktop entry opens models so): at once "
              "with the default settings and no settings window, with full OBJ reading; a drag "
              "turns the model by the pointer's motion only and zooms nothing, a click zooms "
              "in; the model is fitted to the window's inside.");
        },
        [](const std::string&, TRenderRequest& request) { request.Desktop = true; }},
    TCommandLineOption{
        "view", "", "VIEW", 0, kWindowsCommand | kRenderCommand,
        [] {
          std::string help = "What the viewer and --render draw:";
          // Adding a view to kModelViews extends this text without a change here. Comparing the
          // address with the first element finds the first row, which follows the colon after a
          // space; later ones are set off by "; ".
          for (const TModelViewRow& row : kModelViews) {
            help += std::string(&row == kModelViews ? " " : "; ") + std::string(row.Name) + ", " +
                    std::string(row.Help);
          }
          return help + ". V in the viewer steps through them.";
        },
        [](const std::string& value, TRenderRequest& request) { request.ViewText = value; }},
    TCommandLineOption{
        "turn", "", "AX,AY", 0, kWindowsCommand | kRenderCommand | kThumbnailCommand,
        [] {
          // The two angles are one value joined by a comma. The handler stores them unread, and
          // TurnUsageProblem judges them afterwards.
          return std::string(
              "Turn the model after its first orientation as one drag with these angles would: "
              "AX degrees about the window's horizontal axis (positive turns the top away), "
              "then AY about its vertical axis (positive turns the right side away); two "
              "numbers with a full stop, for example 30,-45. For --render, --thumbnail and "
              "every load in the windows.");
        },
        [](const std::string& value, TRenderRequest& request) { request.TurnText = value; }},
    TCommandLineOption{
        "watch", "", "", 0, kWindowsCommand,
        [] {
          return std::string(
              "Follow the model's file in the windows: once it has been written again or "
              "replaced and is quiet for 200 ms, read it again keeping the view (Home fits it "
              "afresh); a read that fails keeps the last good picture and says so in the "
              "caption.");
        },
        [](const std::string&, TRenderRequest& request) { request.Watch = true; }},
    TCommandLineOption{
        "thumbnail", "", "N", kThumbnailCommand, kThumbnailCommand,
        [] {
          // The window is N plus the margins because the drawing area is the window less the same
          // margins, which leaves N by N pixels. The handler is null, so ApplyTo passes over N and
          // the command has to read it through Value.
          return "With two arguments, INPUT (a model path or a file:// URI) and OUTPUT: write an "
                 "N x N PNG thumbnail of the model to OUTPUT, drawn as --render draws it for a "
                 "window of (N + " +
                 std::to_string(kPaintBoxRightMargin) + ") x (N + " +
                 std::to_string(kPaintBoxBottomMargin) +
                 "), with no display (the file managers' thumbnailer). Models over " +
                 ByteSizeText(kThumbnailLargestModelBytes) +
                 " and models that would need more than " + ByteSizeText(kThumbnailMemoryBytes) +
                 " of memory are refused.";
        },
        nullptr},
};

size_t RowIndex(const TCommandLineOption& row) {
  // Holds only for a reference into kOptions. A copy of a row has another address, and the
  // difference would be meaningless as an index into the values.
  return static_cast<size_t>(&row - kOptions.data());
}

// "a, b and c"
std::string JoinedList(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // With three items, i = 1 gives ", " because 2 is not 3, and i = 2 gives " and ". A single
    // item stands alone, and an empty list gives an empty text.
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

// The span refers to the constant table, so it and pointers to its rows stay valid while the
// program runs.
std::span<const TCommandLineOption> CommandLineOptions() {
  return kOptions;
}

const TCommandLineOption* FindCommandLineOption(std::string_view name) {
  for (const TCommandLineOption& row : kOptions) {
    // The name is compared whole and without its dashes. Short names are not searched, and an
    // abbreviation finds nothing.
    if (row.Name == name) return &row;
  }
  return nullptr;
}

// One empty slot for each row, so the index of a table row is always in range and an unset option
// differs from one set to "".
TOptionValues::TOptionValues() : values_(kOptions.size()) {}

void TOptionValues::Set(const TCommandLineOption& row, std::string value) {
  // Overwrites an earlier value without a word. A caller that refuses repeats has to ask IsSet
  // first, as the front does.
  values_[RowIndex(row)] = std::move(value);
}

bool TOptionValues::IsSet(const TCommandLineOption& row) const {
  return values_[RowIndex(row)].has_value();
}

bool TOptionValues::IsSet(std::string_view name) const {
  const TCommandLineOption* row = FindCommandLineOption(name);
  // A name that is not in the table counts as not set, so a misspelt name in a caller goes
  // unnoticed.
  return row != nullptr && IsSet(*row);
}

const std::string& TOptionValues::Value(std::string_view name) const {
  // A reference is returned, so the empty result needs an object that outlives the call. Since an
  // option without a value is also stored as empty, only IsSet tells whether it was given.
  static const std::string kNone;
  const TCommandLineOption* row = FindCommandLineOption(name);
  return row != nullptr && IsSet(*row) ? *values_[RowIndex(*row)] : kNone;
}

unsigned TOptionValues::Chosen() const {
  unsigned chosen = 0;
  for (const TCommandLineOption& row : kOptions) {
    // Settings add 0. --render with --info gives 2 | 4 = 6, which a caller can tell from a single
    // command. No row chooses kWindowsCommand, so the windows appear as 0.
    if (IsSet(row)) chosen |= row.Chooses;
  }
  return chosen;
}

const TCommandLineOption* TOptionValues::FirstOutside(unsigned command) const {
  for (const TCommandLineOption& row : kOptions) {
    // --scale has the bits 2, so with --info, 2 & 4 is 0 and its row is returned. Pass
    // kWindowsCommand for the windows, not the 0 from Chosen: with 0 every set option would be
    // reported. With several bits, an option passes if one of them takes it. The first is by table
    // order, not by order on the command line.
    if (IsSet(row) && (row.TakenBy & command) == 0) return &row;
  }
  return nullptr;
}

void TOptionValues::ApplyTo(TRenderRequest& request) const {
  for (const TCommandLineOption& row : kOptions) {
    // Options such as --info have no handler, so the null test must come before the call.
    if (IsSet(row) && row.Apply != nullptr) row.Apply(*values_[RowIndex(row)], request);
  }
}

std::optional<std::string> TurnUsageProblem(const TRenderRequest& request) {
  // An empty text means no turn was asked for, so it is not reported as a bad one.
  if (request.TurnText.empty() || TurnFromText(request.TurnText)) return std::nullopt;
  return "--turn '" + request.TurnText +
         "' is not two angles in degrees, AX,AY with a full stop (for example 30,-45).";
}

std::string OptionOutsideItsCommandsText(const TCommandLineOption& option) {
  // Selects settings that --render alone takes. --render itself drops out because it chooses a
  // command, and --view because the windows take it too.
  const auto renderOnly = [](const TCommandLineOption& row) {
    return row.Chooses == 0 && row.TakenBy == kRenderCommand;
  };
  std::vector<std::string> names;
  if (renderOnly(option)) {
    for (const TCommandLineOption& row : kOptions) {
      if (renderOnly(row)) names.push_back("--" + std::string(row.Name));
    }
    return JoinedList(names) + " apply to --render only.";
  }
  for (const TCommandLineOption& row : kOptions) {
    // For --full-obj this collects --render, --info and --thumbnail from the rows that choose a
    // command it may go with.
    if (row.Chooses != 0 && (option.TakenBy & row.Chooses) != 0) {
      names.push_back("--" + std::string(row.Name));
    }
  }
  // The windows have no option of their own, so the loop above cannot find them. --watch thus
  // gives "--watch applies to the windows only."
  if ((option.TakenBy & kWindowsCommand) != 0) names.emplace_back("the windows");
  return "--" + std::string(option.Name) + " applies to " + JoinedList(names) + " only.";
}
