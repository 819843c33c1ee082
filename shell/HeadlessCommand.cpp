/*
 * Runs a headless command's work and turns the failures it raises into an exit status and text on
 * standard error. RunRender and RunInfo hand their work as a closure to RunReportingFailures,
 * where exceptions become messages: a failed load goes through ModelFailureText, the other
 * failures through Failure. The info text goes to standard output only after the work has
 * succeeded, and StandardOutputStatus then decides the status.
 */
#include "shell/HeadlessCommand.h"

#include <exception>
#include <fstream>
#include <new>

#include "import/RecordLocation.h"
#include "platform/ErrorBox.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "shell/TerminalProgress.h"

std::string ProgramName(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == 0) return "Project1";
  const std::string path = argv[0];
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void PrintText(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int Failure(const std::string& program, const std::string& message) {
  PrintText(stderr, program + ": " + ErrorBoxText(message) + "\n");
  return kExitFailure;
}

int StandardOutputStatus() {
  // Buffered text can fail as late as the flush, and ferror also finds a write that failed
  // earlier, which PrintText does not report.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    PrintText(stderr, ErrorBoxText(kStreamWriteError) + "\n");
    return kExitFailure;
  }
  return kExitSuccess;
}

namespace {

// The file's text again, for the place of a record's fault; nothing when it cannot be read.
std::optional<std::string> TextOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text;
  char block[1 << 16];
  // The last block is usually short: read then fails but gcount is above 0, so its bytes still
  // count. A file of 70000 bytes comes as 65536, then 4464, and a third read of 0 ends the loop.
  while (file.read(block, sizeof block) || file.gcount() > 0) {
    text.append(block, static_cast<size_t>(file.gcount()));
  }
  if (file.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::string FullObjHintText(const std::string& program) {
  return program +
         ": the file is written in full OBJ syntax (v/vt/vn references, comments, continued "
         "lines); --full-obj reads such files\n";
}

std::string ModelFailureText(const std::string& program, const EModelLoadError& error,
                             const std::optional<std::string>& text) {
  TRecordPlace place;
  if (text && IsRecordMessage(error.Message())) {
    place = FindFailingRecord(*text, error.Message(), error.FullObj);
  }
  std::string lines = program + ": " + error.Path;
  if (place.Line > 0) lines += ":" + std::to_string(place.Line);
  lines += ": " + ErrorBoxText(error.Message()) + "\n";
  if (place.FullReadingReadsIt) lines += FullObjHintText(program);
  return lines;
}

int RunReportingFailures(const std::string& program, const std::string& modelPath,
                         const std::function<void()>& work) {
  // EModelLoadError is an EError and bad_alloc a std::exception, so each is caught before its
  // base; the other way round, a failed load would lose its path and line.
  try {
    // The file's name only: a long path would wrap and break the rewriting of the line.
    const size_t slash = modelPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? modelPath : modelPath.substr(slash + 1);
    // Declared inside the try block, so it is destroyed before a handler below prints its message.
    TTerminalProgress progress(stderr, TTerminalProgress::StandardErrorIsTerminal(),
                               "Loading " + name);
    work();
    return kExitSuccess;
  } catch (const EModelLoadError& error) {
    // Only a record's fault has a line to find, so other failures spare the second read of the
    // file.
    const bool record = IsRecordMessage(error.Message());
    PrintText(stderr, ModelFailureText(program, error, record ? TextOf(error.Path) : std::nullopt));
    return kExitFailure;
  } catch (const EError& error) {
    return Failure(program, error.Message());
  } catch (const std::bad_alloc&) {
    return Failure(program, std::string(kOutOfMemory));
  } catch (const std::exception& error) {
    return Failure(program, error.what());
  }
}

std::optional<TPictureType> RenderTargetType(const std::string& outputPath,
                                             const std::string& modelPath) {
  const std::optional<TPictureType> type = PictureTypeForTarget(outputPath);
  if (type) return type;
  // Bmp only gets the request as far as RenderModelToPicture, which refuses an output that is the
  // model before it loads anything.
  if (NamesOneExistingFile(outputPath, modelPath)) return TPictureType::Bmp;
  return std::nullopt;
}

int RunRender(const std::string& program, const TRenderRequest& request, char decimalSymbol) {
  return RunReportingFailures(program, request.ModelPath,
                              [&] { RenderModelToPicture(request, decimalSymbol); });
}

int RunInfo(const std::string& program, const std::string& modelPath, bool fullObj,
            char decimalSymbol) {
  std::string text;
  const int status = RunReportingFailures(program, modelPath, [&] {
    text = ModelInfoText(ReadModelInfo(modelPath, decimalSymbol, fullObj));
  });
  if (status != kExitSuccess) return status;
  PrintText(stdout, text);
  return StandardOutputStatus();
}
