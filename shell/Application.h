#pragma once
// The windowed run of the program: the application object, the display check before any
// toolkit start, and the start-up, event loop and end of the two windows.

#include <QApplication>
#include <string>

// The application object. Every handler of the windows runs under RunHandler
// (ErrorReport.h); as a last line, an error that still reaches the dispatch of an event is
// shown in the error box here, so the event loop always goes on.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Whether the toolkit can reach a display: false when the platform plugin is the default
// or a desktop one (xcb, wayland) and neither DISPLAY nor WAYLAND_DISPLAY is set. Null or
// empty values count as unset.
bool DisplayReachable(const char* qpaPlatform, const char* display, const char* waylandDisplay);

// The reason DisplayReachable gives when it answers false.
inline constexpr const char* kNoDisplayVariable = "neither DISPLAY nor WAYLAND_DISPLAY is set";

// Reads the user's decimal symbol once: a single Latin-1 character, else a full stop.
char LocaleDecimalSeparator();

// Gives the application its desktop file name and its icon, the installed one, embedded
// as the resource ":/icons/project1.svg" so that a run from the build tree shows it too.
void SetUpDesktopIdentity();

// Start-up, event loop and end of the windowed program. modelPath: the model named on the
// command line (empty: ask in the open dialog). Returns the exit status.
int RunWindows(int& argc, char** argv, const std::string& modelPath);
