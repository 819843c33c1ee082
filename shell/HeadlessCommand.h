#pragma once
// --render and --info once their arguments are read, and the command line's ways of ending:
// the exit statuses, a failure as the error box's text on standard error, output that did not
// reach standard output. Plain C++, shared by the full program (CommandLine.h, which reads the
// arguments with the toolkit) and the front (CommandLineFront.h, which reads the forms it is
// sure of itself), so both end alike.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "shell/HeadlessRender.h"
#include "shell/PictureType.h"

// Exit statuses: the usual 0 and 1, and 2 for a command line that makes no sense, as the
// standard tools do.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The program's name as the user typed it (argv[0] without its folder), for messages;
// "Project1" when there is none.
std::string ProgramName(int argc, char** argv);

void PrintText(std::FILE* stream, const std::string& text);

// A failure reported the way the error box reports it, after the program's name: its text,
// full stop rule included. Returns kExitFailure.
int Failure(const std::string& program, const std::string& message);

// kExitSuccess, or a failure when output did not reach standard output (a full disk, a
// closed pipe).
int StandardOutputStatus();

// Runs a load (a render, an info, a thumbnail) with the progress line for modelPath on a
// terminal; any failure becomes kExitFailure and one line on standard error,
// "PROGRAM: MESSAGE" with the error box's text, or for a failed load (EModelLoadError)
// "PROGRAM: PATH: MESSAGE", "PROGRAM: PATH:LINE: MESSAGE" where a record raised it
// (FindFailingRecord), and then, where the default reading refused what full reading takes,
// a second line: FullObjHintText.
int RunReportingFailures(const std::string& program, const std::string& modelPath,
                         const std::function<void()>& work);

// The hint's line after a record that full OBJ reading would take.
std::string FullObjHintText(const std::string& program);

// The lines RunReportingFailures prints for a failed load of the model at path (its text
// given, or nothing when it cannot be read again).
std::string ModelFailureText(const std::string& program, const EModelLoadError& error,
                             const std::optional<std::string>& text);

// The picture type a render's target gets, or nothing when the command line cannot be used:
// an unknown extension, unless the target names the model itself (the render refuses that,
// whatever the extension).
std::optional<TPictureType> RenderTargetType(const std::string& outputPath,
                                             const std::string& modelPath);

// --render with request complete (Type from RenderTargetType): the picture, or a failure.
int RunRender(const std::string& program, const TRenderRequest& request, char decimalSymbol);

// --info: the facts on standard output, or a failure and nothing on standard output.
int RunInfo(const std::string& program, const std::string& modelPath, bool fullObj,
            char decimalSymbol);
