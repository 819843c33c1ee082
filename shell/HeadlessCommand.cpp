/*
 * Turns the outcome of headless work into an exit status. RunRender and RunInfo pass their work to
 * RunReportingFailures, which catches what it throws and reports it through Failure. RunInfo
 * collects its text during the work and prints it only after success, then lets
 * StandardOutputStatus decide the final status.
 */
#include "shell/HeadlessCommand.h"

#include <exception>
#include <new>

#include "platform/ErrorBox.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "shell/TerminalProgress.h"

std::string ProgramName(int argc, char** argv) {
  // The tests run in this order so that argv[0] is read only when it exists.
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == 0) return "Project1";
  const std::string path = argv[0];
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void PrintText(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int Failure(const std::string& message) {
  PrintText(stderr, ErrorBoxText(message) + "\n");
  return kExitFailure;
}

int StandardOutputStatus() {
  // Buffered text may meet a full disk only at the flush; ferror also catches an earlier write
  // that failed, whose result PrintText does not return.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return Failure(std::string(kStreamWriteError));
  }
  return kExitSuccess;
}

int RunReportingFailures(const std::string& modelPath, const std::function<void()>& work) {
  try {
    // The file's name only: a long path would wrap and break the rewriting of the line.
    const size_t slash = modelPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? modelPath : modelPath.substr(slash + 1);
    // Lives inside the try block, so it is destroyed before a handler prints the error.
    TTerminalProgress progress(stderr, TTerminalProgress::StandardErrorIsTerminal(),
                               "Loading " + name);
    work();
    return kExitSuccess;
  } catch (const EError& error) {
    return Failure(error.Message());
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, to give this text instead of what().
    return Failure("Out of memory");
  } catch (const std::exception& error) {
    return Failure(error.what());
  }
}

std::optional<TPictureType> RenderTargetType(const std::string& outputPath,
                                             const std::string& modelPath) {
  const std::optional<TPictureType> type = PictureTypeForTarget(outputPath);
  if (type) return type;
  // Bmp only lets the request go on: RenderModelToPicture raises for such a target before it loads
  // or writes.
  if (NamesOneExistingFile(outputPath, modelPath)) return TPictureType::Bmp;
  return std::nullopt;
}

int RunRender(const TRenderRequest& request, char decimalSymbol) {
  return RunReportingFailures(request.ModelPath,
                              [&] { RenderModelToPicture(request, decimalSymbol); });
}

int RunInfo(const std::string& modelPath, bool fullObj, char decimalSymbol) {
  std::string text;
  const int status = RunReportingFailures(
      modelPath, [&] { text = ModelInfoText(ReadModelInfo(modelPath, decimalSymbol, fullObj)); });
  if (status != kExitSuccess) return status;
  PrintText(stdout, text);
  return StandardOutputStatus();
}
