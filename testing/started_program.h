// A program that a test starts and drives: started alone (a copy of it that
// another test left still running fails the test, naming that copy), its
// windows found by its process id, and ended and waited for before the test
// ends.
//
//   StartedProgram child("\"" + WinePath(exe) + "\" window 20000");
//   ASSERT_TRUE(child.started());                // a failure already says why
//   HWND window = child.WaitForMessageWindow("STATIC", title, 20000);
//   ASSERT_TRUE(window) << child.WhyNoMessageWindow("STATIC", title);
//
// The object belongs to the test's thread. Its end (End, or the destructor)
// terminates a program still running and waits for it: under Wine the
// server lets go of a terminated process at once, so the wait is short; a
// program still there after the time given fails the test. The wait cannot
// deadlock: a terminated program runs no more code that could wait for the
// test.
#pragma once
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "pump.h"

// True when no copy of programName runs that this test did not start; else
// the test fails, naming each copy.
inline bool NoOtherCopiesOf(const std::string& programName) {
  const std::string others = OtherCopiesOf(programName);
  if (!others.empty()) ADD_FAILURE() << others;
  return others.empty();
}

// The failures that run() reports on this thread, caught instead of failing
// the test: for tests of a tool whose job is to fail a test.
template <typename Run>
std::vector<std::string> FailuresOf(Run run) {
  ::testing::TestPartResultArray caught;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &caught);
    run();
  }
  std::vector<std::string> messages;
  for (int i = 0; i < caught.size(); ++i) messages.push_back(caught.GetTestPartResult(i).message());
  return messages;
}

class StartedProgram {
 public:
  StartedProgram() = default;
  // Starts commandLine (as RunProgram takes it) with options; alone unless
  // the caller says otherwise.
  explicit StartedProgram(const std::string& commandLine, LaunchOptions options = Alone()) {
    Start(commandLine, options);
  }
  ~StartedProgram() { End(); }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  static LaunchOptions Alone() {
    LaunchOptions options;
    options.alone = true;
    return options;
  }

  // A failed start is a failure of the test, with its reason.
  bool Start(const std::string& commandLine, const LaunchOptions& options = Alone()) {
    End();
    name_ = ProgramName(commandLine);
    std::string error;
    process_ = LaunchProgram(commandLine, options, &pid_, &error);
    if (!process_) ADD_FAILURE() << name_ << ": " << error;
    return process_ != nullptr;
  }

  bool started() const { return process_ != nullptr; }
  DWORD pid() const { return pid_; }
  HANDLE process() const { return process_; }
  const std::string& name() const { return name_; }

  // The exit code once the program has ended within timeoutMs (this
  // thread's messages pumped meanwhile), or STILL_ACTIVE.
  DWORD WaitForExit(DWORD timeoutMs) const {
    if (!process_) return STILL_ACTIVE;
    PumpUntil([&] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
  }

  // The program's first visible top-level window for which match holds, once
  // it shows within timeoutMs (this thread's messages pumped meanwhile).
  template <typename Match>
  HWND WaitForTopWindow(Match match, DWORD timeoutMs) const {
    HWND found = nullptr;
    PumpUntil([&] { return (found = TopWindowOf(pid_, match)) != nullptr || Ended(); },
              timeoutMs);
    return found ? found : TopWindowOf(pid_, match);
  }
  // Its message-only window of that class and title (null: any) once it is
  // there within timeoutMs, or null: WhyNoMessageWindow says why.
  HWND WaitForMessageWindow(const char* windowClass, const char* title, DWORD timeoutMs) const {
    HWND found = nullptr;
    PumpUntil([&] {
      return (found = MessageWindowOf(pid_, windowClass, title)) != nullptr || Ended();
    }, timeoutMs);
    return found ? found : MessageWindowOf(pid_, windowClass, title);
  }
  std::string WhyNoMessageWindow(const char* windowClass, const char* title) const {
    return name_ + ": " + ::WhyNoMessageWindow(pid_, windowClass, title);
  }

  // Terminates the program when it still runs and waits up to timeoutMs for
  // its end; a program still there then fails the test. True once it has
  // ended (or was never started).
  bool End(DWORD timeoutMs = 10000) {
    if (!process_) return true;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
    const bool ended = WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
    if (!ended)
      ADD_FAILURE() << name_ << " (pid " << pid_ << ") still runs " << timeoutMs
                    << " ms after it was terminated";
    CloseHandle(process_);
    process_ = nullptr;
    return ended;
  }

 private:
  bool Ended() const { return WaitForSingleObject(process_, 0) != WAIT_TIMEOUT; }

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::string name_;
};

// For tests of the check above: a program of another test, still running,
// started outside this test's tools as an earlier test program started it;
// ended and waited for when the object goes.
class LeftByAnotherTest {
 public:
  explicit LeftByAnotherTest(const std::string& commandLine, const std::string& workingDir = "") {
    std::string line = commandLine;
    const std::string directory = WinePath(workingDir);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                              directory.empty() ? nullptr : directory.c_str(), &startup,
                              &info_) != 0;
  }
  ~LeftByAnotherTest() {
    if (!started_) return;
    TerminateProcess(info_.hProcess, 1);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info_.hProcess, 10000));
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  LeftByAnotherTest(const LeftByAnotherTest&) = delete;
  LeftByAnotherTest& operator=(const LeftByAnotherTest&) = delete;

  bool started() const { return started_; }
  DWORD pid() const { return info_.dwProcessId; }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_ = {};
};
