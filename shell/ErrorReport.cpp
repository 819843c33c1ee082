#include "shell/ErrorReport.h"

#include <cstdio>
#include <exception>
#include <new>

#include "platform/ErrorBox.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "shell/ModalSeam.h"

std::string ApplicationTitleText = "Project1";

namespace {

// The run-time library's text for a failure that the system's own code does not raise.
constexpr std::string_view kUnknownError = "Unknown error";

}  // namespace

void ShowErrorBox(std::string_view message) {
  const std::string text = ErrorBoxText(message);
  if (ModalSeam == nullptr) {
    std::fprintf(stderr, "%s: %s\n", ApplicationTitleText.c_str(), text.c_str());
    return;
  }
  ModalSeam->ShowError(ApplicationTitleText, text);
}

namespace {

std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const EError& error) {
    return error.Message();
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemory);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return std::string(kUnknownError);
  }
}

}  // namespace

std::string CurrentExceptionText() {
  return ErrorBoxText(CurrentExceptionMessage());
}

void ReportCurrentException() noexcept {
  try {
    ShowErrorBox(CurrentExceptionMessage());
  } catch (...) {
    // Showing the box failed as well (no memory left): nothing more can be said.
  }
}
