// Runs Windows programs for a test, knows them, and finds their windows.
//
// Every program started here (RunProgram, StartProgram, and the tests'
// StartedProgram of started_program.h) is this test program's own until it
// has ended. A running copy of a program that is not this test program's own
// was left by another test (or started by something else): OtherCopiesOf
// names it, so that a test can say so instead of driving that copy's windows
// by mistake. Windows are looked up by the process that owns them, never by a
// class or a title alone.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// ---- starting programs ----

struct RunResult {
  bool started;      // CreateProcessA succeeded
  DWORD exitCode;    // the program's exit code (1 after a timeout's termination)
  std::string output;  // stdout and stderr bytes, interleaved as written (a C
                       // runtime in text mode writes "\r\n")
  bool timedOut;     // still running at the timeout, terminated
  DWORD pid;         // process id, for DebugMonitor::TextsFrom
};

// Runs a program to its end: its stdout and stderr go into one pipe that is
// read while the program runs (a full pipe never blocks it), and a program
// still running at the timeout is terminated and waited for.
// commandLine: program path (quoted when it holds blanks) and arguments.
// workingDir: a Windows path or a Unix path (converted with WinePath); null
// keeps the caller's directory. Standard input is the NUL device. started,
// when given, is called with the program's process id as soon as it runs (on
// the calling thread), so that another thread can look for its windows.
RunResult RunProgram(const std::string& commandLine, DWORD timeoutMs,
                     const char* workingDir = nullptr,
                     const std::function<void(DWORD pid)>& started = nullptr);

// Starts a program (commandLine as for RunProgram) and returns at once: its
// process handle for the caller to wait on and close, or null when
// CreateProcessA failed. pid, when given, gets its process id. It inherits no
// handles; its output goes wherever this program's goes.
HANDLE StartProgram(const std::string& commandLine, DWORD* pid = nullptr);

// How LaunchProgram starts a program.
struct LaunchOptions {
  std::string workingDir;  // a Windows or Unix path; empty: the caller's
  // Environment variables the program gets in place of the caller's own.
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  // Refused while a copy of the same program runs that is not this test
  // program's own (OtherCopiesOf).
  bool alone = false;
};

// Starts a program as this test program's own: its process handle (the
// caller waits on it and closes it), or null with the reason in *error.
HANDLE LaunchProgram(const std::string& commandLine, const LaunchOptions& options, DWORD* pid,
                     std::string* error);

// "/work/x/y.exe" -> "Z:\\work\\x\\y.exe" (Wine maps the Unix root to drive Z:).
// A path that is already a Windows path (a drive letter or a leading
// backslash) is returned unchanged.
std::string WinePath(const std::string& unixPath);

// ---- copies that are not this test program's own ----

// The file name of the program a command line starts:
// "\"Z:\\a b\\KestrinProperties.exe\" -x" -> "KestrinProperties.exe".
std::string ProgramName(const std::string& commandLine);

// When copies of the program programName (a file name, in any case) run
// that this test program did not start: "KestrinProperties.exe (pid 1234)
// runs, not started by this test (another test left it running)", every such
// copy named; empty when there are none.
std::string OtherCopiesOf(const std::string& programName);

// ---- the windows of one process ----

// The first visible top-level window of process pid for which match holds
// (any, without match), or null.
HWND TopWindowOf(DWORD pid, const std::function<bool(HWND)>& match = nullptr);

// The first message-only window of process pid with that class and title
// (null: any), or null.
HWND MessageWindowOf(DWORD pid, const char* windowClass, const char* title);

// Why process pid shows no message-only window of that class and title, for a
// test's failure: the process ended (and how), this thread has no parent for
// message-only windows, or the process made that window as a top-level one.
// Under Wine a thread that asked for the desktop while explorer.exe was making
// it has no HWND_MESSAGE parent for its whole life (see
// testing/desktop_holder_main.cpp).
std::string WhyNoMessageWindow(DWORD pid, const char* windowClass, const char* title);
