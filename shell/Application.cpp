#include "shell/Application.h"

#include <QIcon>
#include <QLocale>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "import/ObjReader.h"
#include "platform/ErrorBox.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "shell/ErrorReport.h"
#include "shell/FileName.h"
#include "shell/ModalSeam.h"
#include "shell/Settings.h"
#include "shell/Unit1.h"
#include "shell/Unit2.h"
#include "shell/ViewerProfile.h"
#include "shell/WindowManager.h"

namespace {

bool IsSet(const char* value) {
  return value != nullptr && value[0] != '\0';
}

// Messages the toolkit writes while it starts are kept back: a platform that fails to start
// gives one plain message instead of the toolkit's trace, and a start that succeeds passes
// them on afterwards.
std::string startupProgram;
QStringList startupMessages;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    startupMessages.append(message);
    return;
  }
  // The first complaint names the cause ("could not connect to display :5"); the fatal
  // message after it only lists plugins.
  const QString cause = startupMessages.isEmpty() ? message : startupMessages.first();
  const std::string reason =
      "the window system did not start: " + cause.section(QLatin1Char('\n'), 0, 0).toStdString();
  std::fprintf(stderr, "%s\n", NoDisplayMessage(startupProgram, reason).c_str());
  std::_Exit(1);
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  RunHandler([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

bool DisplayReachable(const char* qpaPlatform, const char* display, const char* waylandDisplay) {
  if (IsSet(qpaPlatform)) {
    const std::string_view platform(qpaPlatform);
    const bool desktop = platform.starts_with("xcb") || platform.starts_with("wayland");
    if (!desktop) return true;  // offscreen, vnc, eglfs, ... need no display variable
  }
  return IsSet(display) || IsSet(waylandDisplay);
}

char LocaleDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point.front().unicode() <= 0xFF) {
    return static_cast<char>(point.front().unicode());
  }
  return '.';
}

void SetUpDesktopIdentity() {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/project1.svg")));
}

int RunWindows(int& argc, char** argv, const std::string& modelPath) {
  // Pointer motion arrives as it happens: every position is one drag-over event.
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);

  startupProgram = argc > 0 ? argv[0] : "Project1";
  const QtMessageHandler previousHandler = qInstallMessageHandler(StartupMessageHandler);
  TApplication application(argc, argv);
  qInstallMessageHandler(previousHandler);
  for (const QString& message : startupMessages) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
  startupMessages.clear();
  application.setQuitOnLastWindowClosed(false);
  SetUpDesktopIdentity();

  ApplicationTitleText = ApplicationTitle(startupProgram);
  DecimalSeparator = LocaleDecimalSeparator();
  TQtModalSeam realSeam;
  ModalSeam = &realSeam;

  int status = 0;
  {
    // Form1 first: it is the main window. Form2 is created hidden.
    TForm1 settingsWindow;
    TForm2 viewerWindow;
    if (!modelPath.empty()) viewerWindow.SetStartModel(modelPath);
    if (FollowModelFile) viewerWindow.SetWatching(true);
    if (ViewerProfile.SkipSettingsWindow) {
      settingsWindow.OpenViewerWithDefaults();
    } else {
      settingsWindow.show();
    }
    status = application.exec();
  }
  ModalSeam = nullptr;

  // All module-level storage is released at the very end.
  ReleaseModelTables();
  ReleaseFaceTables();
  ResetReaderState();
  ResetFileName();
  return status;
}
