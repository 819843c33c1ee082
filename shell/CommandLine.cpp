/*
 * Turns argv into either a finished command-line run with an exit status or the settings for
 * opening the windows. RunCommandLine decodes the raw bytes, parses them before an application
 * object exists, and decides: the window path stores the model path and FullObjReading and returns
 * nothing, while a mode or a usage error is handled inside a short-lived core application. RunMode
 * checks which options fit together, turns texts back into bytes, and passes a request to the
 * thumbnail, info or render code. The decode and encode functions are inverses, so paths pass
 * through the toolkit's strings unchanged.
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
#include "platform/Messages.h"
#include "platform/PictureType.h"
#include "platform/ViewerSurface.h"
#include "shell/Application.h"
#include "shell/ArgumentBytes.h"
#include "shell/HeadlessCommand.h"
#include "shell/HeadlessRender.h"
#include "shell/KeyBindings.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"
#include "shell/Thumbnail.h"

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
    // Exactly one byte is escaped, then decoding resumes at the next: E9 41 becomes U+DCE9 and
    // 'A'. A byte below 0x80 always decodes, so the escapes lie in U+DC80 to U+DCFF, the range
    // EncodeArgument looks for.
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

// The inverse of DecodeArgument: pairs and ordinary characters are written as UTF-8, escaped bytes
// as the single byte they stand for.
std::string EncodeArgument(const QString& text) {
  std::string bytes;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t unit = text.at(i).unicode();
    char32_t codePoint = unit;
    // Pairs must be joined before the escape test, because the low half of a real character can
    // lie in the escape range: U+1F480 is D83D DC80, and its second unit would otherwise come out
    // as the byte 0x80.
    if (QChar::isHighSurrogate(unit) && i + 1 < n &&
        QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      codePoint = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
      ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      bytes.push_back(static_cast<char>(unit - 0xDC00));
      continue;
    }
    if (codePoint < 0x80) {
      bytes.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
      // U+00E9 shows the split: its top bits give 0xC0 | 3 = C3 and its low six bits 0x80 | 0x29 =
      // A9. The longer forms peel off further groups of six bits in the same way.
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

// One set of option objects serves both to fill the parser and to query it afterwards. No default
// values are registered with the parser, so an option left out is recognised with isSet and the
// request's own default stays.
struct TOptions {
  QCommandLineOption Help{{"h", "help"}, "Show this help and exit."};
  QCommandLineOption Version{{"v", "version"}, "Show the program's version and exit."};
  QCommandLineOption Render{
      "render",
      "Draw MODEL.obj once as the viewer draws it and write the picture to OUT.bmp, with no "
      "window and no display. The extension picks the picture type: .bmp (a 32-bit BMP), .png "
      "(PNG, the same pixels) or .svg (SVG: one line segment per drawn edge); BMP also for a "
      "name without an extension, '-' (standard output) and a device or FIFO.",
      "OUT.bmp"};
  QCommandLineOption Scale{
      "scale",
      QStringLiteral("Scale factor for --render, as in the settings window (default %1).")
          .arg(kDefaultScaleText),
      "S"};
  QCommandLineOption Width{"width",
                           QStringLiteral("Outer width of the viewer window for --render, in "
                                          "pixels (default %1); the picture is W - %2 pixels wide.")
                               .arg(kDefaultOuterWidth)
                               .arg(kPaintBoxRightMargin),
                           "W"};
  QCommandLineOption Height{
      "height",
      QStringLiteral("Outer height of the viewer window for --render, in "
                     "pixels (default %1); the picture is H - %2 pixels tall.")
          .arg(kDefaultOuterHeight)
          .arg(kPaintBoxBottomMargin),
      "H"};
  QCommandLineOption Info{
      "info",
      "Load MODEL.obj as the viewer does and print its vertex and edge counts, bounds and "
      "fitted scale (at the default window size), one 'name: value' a line."};
  QCommandLineOption FullObj{
      "full-obj",
      "Read the model with full OBJ reading, for the windows, --render and --info: comments "
      "from '#' on, lines continued with a trailing '\\', and face and line references in the "
      "v/vt/vn, v//vn and v/vt forms (read as their vertex number). Without it, such files "
      "stop with an error message."};
  QCommandLineOption Thumbnail{
      "thumbnail",
      "With two arguments, INPUT (a model path or a file:// URI) and OUTPUT: write an N x N "
      "PNG thumbnail of the model to OUTPUT, drawn as --render draws it for a window of "
      "(N + 14) x (N + 29), with no display (the file managers' thumbnailer). Models over "
      "512 MB and models that would need more than 2 GB of memory are refused.",
      "N"};
};

// The toolkit's own window options (-platform xcb, -style=fusion, ...) belong to the windows:
// they are accepted here and left in argv for the GUI application to take.
void AddToolkitOptions(QCommandLineParser& parser) {
  // The two tables must stay apart. A name listed here takes the next argument as its value, so
  // "-platform xcb a.obj" leaves one positional argument; in the other table "xcb" would count as
  // a second model and end in a usage error.
  const char* const withValue[] = {
      "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
      "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
      "style",       "stylesheet",         "qmljsdebugger"};
  const char* const withoutValue[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
  for (const char* name : withValue) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    // Hidden options are still parsed; they are just left out of the --help text.
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : withoutValue) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

// Must run before parse(), which refuses an option it has not been told about. The single-dash
// mode set here also makes "-render" mean the same as "--render".
void ConfigureParser(QCommandLineParser& parser, const TOptions& options) {
  // "-platform" is one option, not -p -l -a ...; the toolkit's options are single-dash words.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      "Wireframe viewer for Wavefront OBJ models.\n"
      "With no option it opens the settings window and then the viewer; MODEL.obj, when "
      "given, is the model the viewer shows.\n"
      "Exit status: 0 on success, 1 when a render or a load fails (the message goes to "
      "standard error), 2 for a command line that cannot be used.\n"
      "Picture types: Save in the viewer writes BMP; Ctrl+E in the viewer and --render write "
      "PNG, SVG or BMP by the file's extension.\n"
      "Mouse and keys in the viewer:\n" +
      QString::fromStdString(MouseAndKeysText("  ")));
  parser.addOption(options.Help);
  parser.addOption(options.Version);
  parser.addOption(options.Render);
  parser.addOption(options.Scale);
  parser.addOption(options.Width);
  parser.addOption(options.Height);
  parser.addOption(options.Info);
  parser.addOption(options.FullObj);
  parser.addOption(options.Thumbnail);
  AddToolkitOptions(parser);
  parser.addPositionalArgument("MODEL.obj", "The model file (Wavefront OBJ).", "[MODEL.obj]");
}

// Usage errors name the program and point at --help, as command-line tools do.
int UsageError(const std::string& program, const std::string& problem) {
  // Goes to standard error, so a script reading standard output does not take the message for a
  // result. The status is returned so that callers can report and leave in one statement.
  PrintText(stderr,
            program + ": " + problem + "\nTry '" + program + " --help' for more information.\n");
  return kExitUsage;
}

// --thumbnail N INPUT OUTPUT, on its own.
int RunThumbnail(const QCommandLineParser& parser, const TOptions& options,
                 const std::string& program) {
  if (parser.isSet(options.Render) || parser.isSet(options.Info) || parser.isSet(options.Scale) ||
      parser.isSet(options.Width) || parser.isSet(options.Height)) {
    return UsageError(program, "--thumbnail cannot be used with other options.");
  }
  // The option itself takes just N, so the two files arrive as positional arguments: "--thumbnail
  // 128 a.obj a.png" gives the value 128 and the list a.obj, a.png, in that order.
  const QStringList arguments = parser.positionalArguments();
  if (arguments.size() != 2) {
    return UsageError(program, "--thumbnail needs an input model and an output file.");
  }
  const std::string sizeText = EncodeArgument(parser.value(options.Thumbnail));
  // An empty result means the text was not accepted as a size; sizeText is kept so that the
  // message can quote what was typed.
  const std::optional<int> size = ThumbnailSize(sizeText);
  if (!size) {
    return UsageError(program, "--thumbnail size '" + sizeText +
                                   "' is not a whole number from 1 to " +
                                   std::to_string(kThumbnailLargestSize) + ".");
  }
  TThumbnailRequest request;
  request.Size = *size;
  request.Input = EncodeArgument(arguments.at(0));
  request.OutputPath = EncodeArgument(arguments.at(1));
  const char decimalSymbol = LocaleDecimalSeparator();  // as --render reads the model
  // The lambda holds request and decimalSymbol by reference, so it has to be run before this
  // function returns.
  return RunReportingFailures(request.Input, [&] { WriteThumbnail(request, decimalSymbol); });
}

// The order of the tests sets the precedence: help wins over version, and both win over the
// remaining modes, so "--help --render x.bmp" prints the help without checking for a model.
int RunMode(const QCommandLineParser& parser, const TOptions& options, const std::string& program) {
  if (parser.isSet(options.Help)) {
    PrintText(stdout, EncodeArgument(parser.helpText()));
    return StandardOutputStatus();
  }
  if (parser.isSet(options.Version)) {
    PrintText(stdout, program + " " + WIREFRAME_VERSION + "\n");
    return StandardOutputStatus();
  }

  // Has to come before the model count below, since a thumbnail command has two positional
  // arguments and would be refused there as two models.
  if (parser.isSet(options.Thumbnail)) return RunThumbnail(parser, options, program);

  const bool render = parser.isSet(options.Render);
  const bool info = parser.isSet(options.Info);
  if (render && info) return UsageError(program, "--render and --info cannot be used together.");
  // The parser knows nothing of which options belong together, so the combinations are checked
  // here. This also catches "--width 800 a.obj" with no mode at all.
  if (!render && (parser.isSet(options.Scale) || parser.isSet(options.Width) ||
                  parser.isSet(options.Height))) {
    return UsageError(program, "--scale, --width and --height apply to --render only.");
  }
  const QStringList models = parser.positionalArguments();
  // Also reached without --render or --info, for example by "a.obj b.obj", which RunCommandLine
  // sends here because of the count. It must therefore stay ahead of the bare return below, which
  // prints no message.
  if (models.size() > 1) {
    return UsageError(
        program, "Only one model file may be given; got " + std::to_string(models.size()) + ".");
  }
  if (!render && !info) return kExitUsage;  // not reached: the caller decided on a mode
  const std::string mode = render ? "--render" : "--info";
  if (models.isEmpty()) return UsageError(program, mode + " needs a model file (MODEL.obj).");

  // Back to the bytes of the command line, so a file name that is not valid UTF-8 can still be
  // opened.
  const std::string modelPath = EncodeArgument(models.first());
  const char decimalSymbol = LocaleDecimalSeparator();  // as the windows read it
  const bool fullObj = parser.isSet(options.FullObj);
  if (!render) return RunInfo(modelPath, fullObj, decimalSymbol);

  TRenderRequest request;
  request.ModelPath = modelPath;
  request.FullObj = fullObj;
  request.OutputPath = EncodeArgument(parser.value(options.Render));
  // The picture type is settled before RunRender is called, so an unknown extension is reported as
  // a usage error without starting the render.
  const std::optional<TPictureType> type = RenderTargetType(request.OutputPath, modelPath);
  if (!type) {
    return UsageError(program, UnknownPictureTypeMessage(request.OutputPath,
                                                         PictureExtension(request.OutputPath)));
  }
  request.Type = *type;
  // The three values are passed on as text, and a text is replaced only if its option was given;
  // otherwise the value a new TRenderRequest starts with applies.
  if (parser.isSet(options.Scale)) request.ScaleText = EncodeArgument(parser.value(options.Scale));
  if (parser.isSet(options.Width)) request.WidthText = EncodeArgument(parser.value(options.Width));
  if (parser.isSet(options.Height)) {
    request.HeightText = EncodeArgument(parser.value(options.Height));
  }
  return RunRender(request, decimalSymbol);
}

}  // namespace

// The windows open when parsing succeeds with at most one positional argument and with no options
// other than --full-obj and the toolkit's own. modelPath is written on that path alone.
std::optional<int> RunCommandLine(int argc, char** argv, std::string& modelPath) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(DecodeArgument(argv[i]));
  // The parser takes the first entry as the program's name and needs at least that one, but argc
  // can be 0.
  if (arguments.isEmpty()) arguments.append(QStringLiteral("Project1"));

  TOptions options;
  QCommandLineParser parser;
  ConfigureParser(parser, options);
  // parse() needs no application object, so the windows' path never creates one here.
  const bool parsed = parser.parse(arguments);
  // A failed parse counts as a mode, so its message is printed without a display. The size options
  // count too, although they are no mode by themselves: RunMode then refuses them, where the
  // windows would silently ignore them.
  const bool commandLineMode = !parsed || parser.isSet(options.Help) ||
                               parser.isSet(options.Version) || parser.isSet(options.Render) ||
                               parser.isSet(options.Info) || parser.isSet(options.Thumbnail) ||
                               parser.isSet(options.Scale) || parser.isSet(options.Width) ||
                               parser.isSet(options.Height) ||
                               parser.positionalArguments().size() > 1;
  if (!commandLineMode) {
    const QStringList models = parser.positionalArguments();
    modelPath = models.isEmpty() ? std::string() : EncodeArgument(models.first());
    // Assigned in both cases, so leaving out --full-obj sets it to false. The modes get the flag
    // as an argument or in their request instead.
    FullObjReading = parser.isSet(options.FullObj);
    return std::nullopt;
  }

  const std::string program = ProgramName(argc, argv);
  int status = kExitUsage;
  {
    // A core application only: no display connection and no platform plugin.
    int applicationArgc = argc;
    // The application keeps a reference to applicationArgc, which is why that variable is declared
    // first, in the same block. The block ends the application before this function returns,
    // leaving room for another one.
    QCoreApplication application(applicationArgc, argv);
    QCoreApplication::setApplicationName(QString::fromStdString(program));
    QCoreApplication::setApplicationVersion(QStringLiteral(WIREFRAME_VERSION));
    if (!parsed) {
      status = UsageError(program, EncodeArgument(parser.errorText()));
    } else {
      status = RunMode(parser, options, program);
    }
    ResetProgramState();  // the tables of a large model go before the caller goes on
  }
  // Both streams may still hold buffered text; flushing here puts it out before the caller acts on
  // the status.
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
