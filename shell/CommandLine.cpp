/*
 * Reads the command line and decides between opening the windows and a console run that ends with
 * an exit status. Arguments are decoded to QString for the toolkit's parser, and option values and
 * paths are encoded back to bytes before other code sees them. RunCommandLine parses once and
 * tests the result against what the windows accept. When it fits, the choices go into program-wide
 * settings, which must be in place before the windows are built, and no status is returned.
 * Otherwise a core application is created and RunMode picks help, version, thumbnail, info or
 * render, or ends in a usage error.
 */
#include "shell/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <string>

#include "import/ObjReader.h"
#include "shell/Application.h"
#include "shell/ArgumentBytes.h"
#include "shell/CommandLineOptions.h"
#include "shell/HeadlessCommand.h"
#include "shell/HeadlessRender.h"
#include "shell/KeyBindings.h"
#include "shell/LoadModel.h"
#include "shell/PictureType.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"
#include "shell/Thumbnail.h"
#include "shell/ViewerProfile.h"

#ifndef WIREFRAME_VERSION
#error "WIREFRAME_VERSION (the project version) must be defined for the command line"
#endif

namespace {

// Arguments are bytes; paths must reach the file system exactly as given even when they are
// not valid UTF-8. Valid UTF-8 becomes the characters it encodes; every other byte b becomes
// the lone surrogate U+DC00 + b, which valid UTF-8 can never produce, and turns back into b.
QString DecodeArgument(const char* argument) {
  QString text;
  const auto* bytes = reinterpret_cast<const unsigned char*>(argument);
  while (*bytes != 0) {
    const TUtf8Step step = Utf8StepAt(bytes);
    // Only the one bad byte is consumed, so decoding picks up again at the next one: E2 82 41
    // becomes U+DCE2, U+DC82, 'A'. A plain ASCII byte is valid by itself, so the bytes escaped
    // here are 0x80 to 0xFF and the surrogates lie in U+DC80 to U+DCFF.
    if (step.Length == 0) {
      text.append(QChar(static_cast<char16_t>(0xDC00 + *bytes)));
      ++bytes;
      continue;
    }
    text.append(QString::fromUcs4(&step.CodePoint, 1));
    bytes += step.Length;
  }
  return text;
}

// The inverse of DecodeArgument: escaped surrogates become their single bytes again and everything
// else is written as UTF-8. The escape range here and the 0xDC00 offset there must change
// together, or paths that are not UTF-8 no longer name the same file.
std::string EncodeArgument(const QString& text) {
  std::string bytes;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t unit = text.at(i).unicode();
    char32_t codePoint = unit;
    // A full pair has to be recognised before the escape test, because its low half can lie in the
    // escape range: U+1F480 is stored as D83D DC80, and that DC80 is no escaped byte. The extra
    // step of i skips the low half.
    if (QChar::isHighSurrogate(unit) && i + 1 < n &&
        QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      codePoint = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
      ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      bytes.push_back(static_cast<char>(unit - 0xDC00));
      continue;
    }
    // The lead byte carries the top bits and each following byte six more. U+20AC takes the
    // three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which gives E2 82 AC.
    if (codePoint < 0x80) {
      bytes.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
      bytes.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
      bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
  }
  return bytes;
}

// The size is passed along because a string_view need not end in a zero.
QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The table's options as the toolkit's parser takes them.
void AddOptions(QCommandLineParser& parser) {
  // The long name is added for every row, since ReadOptionValues looks options up by it; the
  // parser then also finds one given by its short name. A row with an empty Argument becomes a
  // flag that takes no value.
  for (const TCommandLineOption& row : CommandLineOptions()) {
    QStringList names;
    if (!row.ShortName.empty()) names.append(ToQString(row.ShortName));
    names.append(ToQString(row.Name));
    parser.addOption(
        QCommandLineOption(names, QString::fromStdString(row.Help()), ToQString(row.Argument)));
  }
}

// The options the parser found set, with their values as bytes.
TOptionValues ReadOptionValues(const QCommandLineParser& parser) {
  TOptionValues values;
  for (const TCommandLineOption& row : CommandLineOptions()) {
    const QString name = ToQString(row.Name);
    // For an option given more than once the parser returns the last value. A flag is recorded
    // with an empty value, so being set at all is what counts.
    if (parser.isSet(name)) values.Set(row, EncodeArgument(parser.value(name)));
  }
  return values;
}

// The toolkit's own window options (-platform xcb, -style=fusion, ...) belong to the windows:
// they are accepted here and left in argv for the GUI application to take.
void AddToolkitOptions(QCommandLineParser& parser) {
  // The two lists must stay apart: an option with a value name consumes the next argument. Were
  // "platform" in the second list, the xcb of "-platform xcb" would count as a positional argument
  // and be taken for the model.
  const char* const withValue[] = {
      "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
      "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
      "style",       "stylesheet",         "qmljsdebugger"};
  const char* const withoutValue[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
  for (const char* name : withValue) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : withoutValue) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

void ConfigureParser(QCommandLineParser& parser) {
  // "-platform" is one option, not -p -l -a ...; the toolkit's options are single-dash words.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      "Wireframe viewer for Wavefront OBJ models.\n"
      "With no option it opens the settings window and then the viewer; MODEL.obj, when "
      "given, is the model the viewer shows. With --desktop the viewer opens at once.\n"
      "Exit status: 0 on success, 1 when a render or a load fails (the message goes to "
      "standard error: PROGRAM: MODEL.obj[:LINE]: MESSAGE), 2 for a command line that cannot "
      "be used.\n"
      "Picture types: Save in the viewer writes BMP; Ctrl+E in the viewer and --render write " +
      QString::fromStdString(PictureTypeNames()) +
      " by the file's extension.\n"
      "Mouse and keys in the viewer:\n" +
      QString::fromStdString(MouseAndKeysText("  ")));
  // The program's own options go in first, because addOption refuses a name that is already taken.
  AddOptions(parser);
  AddToolkitOptions(parser);
  // This only describes the argument in the help; the parser does not limit how many are given.
  // RunMode and RunThumbnail check the number themselves.
  parser.addPositionalArgument("MODEL.obj", "The model file (Wavefront OBJ).", "[MODEL.obj]");
}

// Usage errors name the program and point at --help, as command-line tools do.
int UsageError(const std::string& program, const std::string& problem) {
  PrintText(stderr,
            program + ": " + problem + "\nTry '" + program + " --help' for more information.\n");
  // Returning the status lets callers report and leave in one statement.
  return kExitUsage;
}

// --thumbnail N INPUT OUTPUT, on its own.
int RunThumbnail(const QCommandLineParser& parser, const TOptionValues& values,
                 const std::string& program) {
  // FirstOutside gives an option that was set but does not belong to the command, or null when
  // there is none. It is asked before the arguments are counted, so a stray option is the problem
  // reported first.
  if (values.FirstOutside(kThumbnailCommand) != nullptr) {
    return UsageError(program, "--thumbnail cannot be used with other options.");
  }
  const QStringList arguments = parser.positionalArguments();
  if (arguments.size() != 2) {
    return UsageError(program, "--thumbnail needs an input model and an output file.");
  }
  const std::string& sizeText = values.Value("thumbnail");
  const std::optional<int> size = ThumbnailSize(sizeText);
  if (!size) {
    return UsageError(program, "--thumbnail size '" + sizeText +
                                   "' is not a whole number from 1 to " +
                                   std::to_string(kThumbnailLargestSize) + ".");
  }
  // A render request is filled only so that TurnUsageProblem can check the turn as it does for a
  // render; just the turn text is carried into the thumbnail request.
  TRenderRequest settings;
  values.ApplyTo(settings);
  if (const std::optional<std::string> problem = TurnUsageProblem(settings)) {
    return UsageError(program, *problem);
  }
  TThumbnailRequest request;
  request.Size = *size;
  request.TurnText = settings.TurnText;
  request.Input = EncodeArgument(arguments.at(0));
  request.OutputPath = EncodeArgument(arguments.at(1));
  const char decimalSymbol = LocaleDecimalSeparator();  // as --render reads the model
  return RunReportingFailures(program, request.Input,
                              [&] { WriteThumbnail(request, decimalSymbol); });
}

int RunMode(const QCommandLineParser& parser, const TOptionValues& values,
            const std::string& program) {
  // Chosen is a set of command bits, and the order of the tests is the precedence: "--help
  // --render ..." prints the help and renders nothing. Help and version return before any check of
  // the other options or the models.
  const unsigned chosen = values.Chosen();
  if ((chosen & kHelpCommand) != 0) {
    PrintText(stdout, EncodeArgument(parser.helpText()));
    return StandardOutputStatus();
  }
  if ((chosen & kVersionCommand) != 0) {
    PrintText(stdout, program + " " + WIREFRAME_VERSION + "\n");
    return StandardOutputStatus();
  }

  if ((chosen & kThumbnailCommand) != 0) return RunThumbnail(parser, values, program);

  const bool render = (chosen & kRenderCommand) != 0;
  const bool info = (chosen & kInfoCommand) != 0;
  if (render && info) return UsageError(program, "--render and --info cannot be used together.");
  // With neither render nor info the options are measured against the windows, so one that needs a
  // missing command gets a message naming it.
  const unsigned command = render ? kRenderCommand : info ? kInfoCommand : kWindowsCommand;
  if (const TCommandLineOption* outside = values.FirstOutside(command)) {
    return UsageError(program, OptionOutsideItsCommandsText(*outside));
  }
  const QStringList models = parser.positionalArguments();
  if (models.size() > 1) {
    return UsageError(
        program, "Only one model file may be given; got " + std::to_string(models.size()) + ".");
  }
  TRenderRequest request;
  values.ApplyTo(request);
  if (!ResolveView(request)) return UsageError(program, UnknownViewText(request.ViewText));
  if (const std::optional<std::string> problem = TurnUsageProblem(request)) {
    return UsageError(program, *problem);
  }
  // Without --render or --info, RunCommandLine comes here only for an option outside the windows'
  // set, a second model, an unknown view or an unusable turn, and each of these has returned with
  // its message above. A new condition there needs a matching message here, or the program ends
  // with a bare status.
  if (!render && !info) return kExitUsage;  // not reached: the caller decided on a mode
  const std::string mode = render ? "--render" : "--info";
  if (models.isEmpty()) return UsageError(program, mode + " needs a model file (MODEL.obj).");
  request.ModelPath = EncodeArgument(models.first());
  const char decimalSymbol = LocaleDecimalSeparator();  // as the windows read it
  if (!render) return RunInfo(program, request.ModelPath, request.FullObj, decimalSymbol);

  // The type is settled before the render starts, so an unknown extension is a usage error and not
  // a failed render.
  const std::optional<TPictureType> type = RenderTargetType(request.OutputPath, request.ModelPath);
  if (!type) return UsageError(program, UnknownPictureTypeText(request.OutputPath));
  request.Type = *type;
  return RunRender(program, request, decimalSymbol);
}

}  // namespace

// Returns no value when the windows should open, with modelPath set (empty when no model was
// named); otherwise the exit status, with modelPath untouched. argv is only copied for parsing, so
// the toolkit's options are still in it for the GUI application.
std::optional<int> RunCommandLine(int argc, char** argv, std::string& modelPath) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(DecodeArgument(argv[i]));
  // The parser takes the first entry as the program's name, so the list must not be empty even
  // when argc is 0.
  if (arguments.isEmpty()) arguments.append(QStringLiteral("Project1"));

  QCommandLineParser parser;
  ConfigureParser(parser);
  // parse() needs no application object, so the windows' path never creates one here.
  const bool parsed = parser.parse(arguments);
  const TOptionValues values = parsed ? ReadOptionValues(parser) : TOptionValues();
  TRenderRequest windows;
  values.ApplyTo(windows);
  // All five tests must pass for the windows to open, so by then ResolveView has run on the
  // request whose View is used below. "a.obj b.obj" leaves two positional arguments and goes to
  // RunMode for its error.
  const bool commandLineMode = !parsed || values.FirstOutside(kWindowsCommand) != nullptr ||
                               parser.positionalArguments().size() > 1 || !ResolveView(windows) ||
                               TurnUsageProblem(windows).has_value();
  if (!commandLineMode) {
    const QStringList models = parser.positionalArguments();
    modelPath = models.isEmpty() ? std::string() : EncodeArgument(models.first());
    FullObjReading = windows.FullObj;
    if (windows.Desktop) UseViewerProfile(DesktopProfile());
    if (!windows.ViewText.empty()) ShowView(windows.View);  // over the profile's first view
    LoadTurn = TurnFromText(windows.TurnText);
    FollowModelFile = windows.Watch;
    return std::nullopt;
  }

  // Taken before the core application exists, since Qt may remove arguments it recognises from
  // argv.
  const std::string program = ProgramName(argc, argv);
  int status = kExitUsage;
  {
    // A core application only: no display connection and no platform plugin.
    int applicationArgc = argc;
    // Qt keeps a reference to the count, so the variable is declared first and outlives the
    // application. The object also has to exist before RunMode asks for the help text, whose usage
    // line is built from it.
    QCoreApplication application(applicationArgc, argv);
    QCoreApplication::setApplicationName(QString::fromStdString(program));
    QCoreApplication::setApplicationVersion(QStringLiteral(WIREFRAME_VERSION));
    if (!parsed) {
      // The error text can quote an argument, so it is encoded to give any escaped bytes back as
      // they were typed.
      status = UsageError(program, EncodeArgument(parser.errorText()));
    } else {
      status = RunMode(parser, values, program);
    }
    ResetProgramState();  // the tables of a large model go before the caller goes on
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
