#pragma once
// The standard error box and the guard around every event handler of the windows: an error
// that ends a handler is shown in the box and the event loop goes on. No C++ exception ever
// crosses the toolkit's event loop.

#include <string>
#include <string_view>

// The application's title, shown on every error box: set at start-up from the program
// file's name (ApplicationTitle, platform/ErrorBox.h).
extern std::string ApplicationTitleText;

// Shows message in the error box (title ApplicationTitleText, text with the full stop
// rule) through ModalSeam; without a seam it is written to standard error.
void ShowErrorBox(std::string_view message);

// Inside a catch block: the message of the exception being handled, as the box gives it
// (ErrorBoxText applied).
std::string CurrentExceptionText();

// Inside a catch block: shows the exception being handled. An EError shows its message, an
// allocation failure "Out of memory", any other standard exception its description.
void ReportCurrentException() noexcept;

// Runs one event handler to its end; whatever it raises is shown, nothing escapes.
template <typename Handler>
void RunHandler(Handler&& handler) noexcept {
  try {
    handler();
  } catch (...) {
    ReportCurrentException();
  }
}
