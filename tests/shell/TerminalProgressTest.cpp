/*
 * Drives TTerminalProgress through ReportProgress and compares the exact characters it writes,
 * control sequences included. A temporary file can play the terminal because the constructor is
 * told whether the stream is one. Each test closes the object's scope before reading the stream,
 * since its end erases the line and puts the earlier ProgressHook back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/Progress.h"
#include "shell/ProgramState.h"
#include "shell/TerminalProgress.h"

namespace {

std::string StreamText(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream))
    text.push_back(static_cast<char>(c));
  return text;
}

class TerminalProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    stream_ = std::tmpfile();
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    std::fclose(stream_);
    // A test's hook may refer to a local counter that is gone by now, so no later test may call
    // it.
    ProgressHook = nullptr;
  }
  std::FILE* stream_ = nullptr;
};

TEST_F(TerminalProgressTest, TerminalShowsEachNewPercentageThenErasesTheLine) {
  {
    TTerminalProgress progress(stream_, true, "Loading m.obj", std::chrono::seconds(0));
    ReportProgress(0, 300);
    ReportProgress(150, 300);
    ReportProgress(151, 300);  // still 50 %: not written again
    ReportProgress(300, 300);
  }
  EXPECT_EQ(StreamText(stream_),
            "\rLoading m.obj:   0%\rLoading m.obj:  50%\rLoading m.obj: 100%\r\x1b[K");
  EXPECT_FALSE(ProgressHook);
}

TEST_F(TerminalProgressTest, ShortLoadShowsNothing) {
  {
    // The delay of an hour is not over when the load ends, so even 100 % stays unwritten and there
    // is no line to erase.
    TTerminalProgress progress(stream_, true, "Loading m.obj", std::chrono::hours(1));
    ReportProgress(10, 100);
    ReportProgress(100, 100);
  }
  EXPECT_EQ(StreamText(stream_), "");
}

TEST_F(TerminalProgressTest, NotATerminalInstallsNoHookAndKeepsTheOldOne) {
  int calls = 0;
  ProgressHook = [&calls](int64_t, int64_t) { ++calls; };
  {
    TTerminalProgress progress(stream_, false, "Loading m.obj", std::chrono::seconds(0));
    ReportProgress(50, 100);
  }
  EXPECT_EQ(calls, 1);
  {
    TTerminalProgress progress(stream_, true, "Loading m.obj", std::chrono::seconds(0));
    ReportProgress(50, 100);
  }
  ReportProgress(60, 100);  // the earlier hook is back
  // Only the last report was added: the terminal's own hook had replaced the earlier one
  // meanwhile.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(StreamText(stream_), "\rLoading m.obj:  50%\r\x1b[K");
}

TEST_F(TerminalProgressTest, ControlCharactersOfTheNameAreNotSentToTheTerminal) {
  {
    TTerminalProgress progress(stream_, true, "Loading \x1b]0;x\a.obj", std::chrono::seconds(0));
    ReportProgress(1, 1);
  }
  EXPECT_EQ(StreamText(stream_), "\rLoading ?]0;x?.obj: 100%\r\x1b[K");
}

}  // namespace
