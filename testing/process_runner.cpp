#include "process_runner.h"

#include <stdio.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

std::string WinePath(const std::string& unixPath) {
  bool windows = (unixPath.size() >= 2 && unixPath[1] == ':') ||
                 (!unixPath.empty() && unixPath[0] == '\\');
  if (windows || unixPath.empty() || unixPath[0] != '/') return unixPath;
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string ProgramName(const std::string& commandLine) {
  std::string path;
  if (!commandLine.empty() && commandLine[0] == '"') {
    path = commandLine.substr(1, commandLine.find('"', 1) - 1);
  } else {
    path = commandLine.substr(0, commandLine.find(' '));
  }
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// ---- this test program's own programs ----

// One lock for the list and for every start: a start checks for other
// copies, creates the process and adds it to the list in one go, so that a
// check on another thread never sees a program of ours that is not listed
// yet. Any thread of the test may take it; nothing under it takes another
// lock or waits for a thread of this program. The one wait under it is
// CreateProcessA's for the new program's start-up (its libraries loaded),
// and that start-up never waits for this program, so it cannot deadlock.
std::mutex g_OwnLock;

// The programs started here, each with a handle of our own: while it is
// held, no later process gets the same id. An entry goes (and its handle with
// it) once its program has ended.
struct OwnProgram {
  DWORD pid;
  HANDLE process;
};
std::vector<OwnProgram> g_Own;  // under g_OwnLock

void DropEnded() {
  auto ended = [](const OwnProgram& own) {
    if (WaitForSingleObject(own.process, 0) == WAIT_TIMEOUT) return false;
    CloseHandle(own.process);
    return true;
  };
  g_Own.erase(std::remove_if(g_Own.begin(), g_Own.end(), ended), g_Own.end());
}

bool IsOwn(DWORD pid) {
  for (const OwnProgram& own : g_Own)
    if (own.pid == pid) return true;
  return false;
}

// Under g_OwnLock.
std::string OtherCopiesLocked(const std::string& programName) {
  DropEnded();
  std::string copies;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return copies;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, programName.c_str()) != 0) continue;
    if (entry.th32ProcessID == GetCurrentProcessId() || IsOwn(entry.th32ProcessID)) continue;
    if (!copies.empty()) copies += ", ";
    copies += std::string(entry.szExeFile) + " (pid " + std::to_string(entry.th32ProcessID) + ")";
  }
  CloseHandle(snapshot);
  if (copies.empty()) return copies;
  return copies + " runs, not started by this test (another test left it running)";
}

// CreateProcessA as this test program's own program; the thread handle is
// closed. false with *error set when it was not started.
bool CreateOwn(const std::string& commandLine, STARTUPINFOA* startup, bool inheritHandles,
               const LaunchOptions& options, PROCESS_INFORMATION* info, std::string* error) {
  std::lock_guard<std::mutex> hold(g_OwnLock);
  if (options.alone) {
    const std::string others = OtherCopiesLocked(ProgramName(commandLine));
    if (!others.empty()) {
      *error = "not started: " + others;
      return false;
    }
  }
  // The program's environment: the caller's, with the given variables set
  // while it is created (the lock keeps other starts out meanwhile).
  std::vector<std::pair<bool, std::wstring>> saved;
  for (const auto& variable : options.environment) {
    std::wstring value(32767, L'\0');
    const DWORD length = GetEnvironmentVariableW(variable.first.c_str(), &value[0],
                                                 static_cast<DWORD>(value.size()));
    value.resize(length < value.size() ? length : 0);
    saved.emplace_back(length != 0, value);
    SetEnvironmentVariableW(variable.first.c_str(), variable.second.c_str());
  }
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  const std::string directory = WinePath(options.workingDir);
  const bool created =
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, inheritHandles, 0, nullptr,
                     directory.empty() ? nullptr : directory.c_str(), startup, info) != 0;
  const DWORD createError = GetLastError();
  for (size_t i = 0; i < saved.size(); ++i)
    SetEnvironmentVariableW(options.environment[i].first.c_str(),
                            saved[i].first ? saved[i].second.c_str() : nullptr);
  if (!created) {
    *error = "CreateProcessA failed, error " + std::to_string(createError);
    return false;
  }
  CloseHandle(info->hThread);
  info->hThread = nullptr;
  HANDLE own = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), info->hProcess, GetCurrentProcess(), &own, SYNCHRONIZE,
                      FALSE, 0))
    g_Own.push_back({info->dwProcessId, own});
  return true;
}

}  // namespace

std::string OtherCopiesOf(const std::string& programName) {
  std::lock_guard<std::mutex> hold(g_OwnLock);
  return OtherCopiesLocked(programName);
}

HANDLE LaunchProgram(const std::string& commandLine, const LaunchOptions& options, DWORD* pid,
                     std::string* error) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  std::string reason;
  if (!CreateOwn(commandLine, &startup, false, options, &info, &reason)) {
    if (error) *error = reason;
    return nullptr;
  }
  if (pid) *pid = info.dwProcessId;
  return info.hProcess;
}

HANDLE StartProgram(const std::string& commandLine, DWORD* pid) {
  return LaunchProgram(commandLine, LaunchOptions(), pid, nullptr);
}

namespace {

// The read end is overlapped so one thread can wait on the output and the
// program together; anonymous pipes cannot be.
bool MakeOutputPipe(HANDLE* readEnd, HANDLE* writeEnd) {
  static std::atomic<unsigned> counter{0};
  char name[96];
  snprintf(name, sizeof name, "\\\\.\\pipe\\KestrinRunOutput-%lu-%u", GetCurrentProcessId(),
           counter.fetch_add(1));
  *readEnd = CreateNamedPipeA(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                              nullptr);
  if (*readEnd == INVALID_HANDLE_VALUE) return false;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  *writeEnd = CreateFileA(name, GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  if (*writeEnd == INVALID_HANDLE_VALUE) {
    CloseHandle(*readEnd);  // nothing else to do with it
    return false;
  }
  return true;
}

}  // namespace

RunResult RunProgram(const std::string& commandLine, DWORD timeoutMs, const char* workingDir,
                     const std::function<void(DWORD pid)>& started) {
  RunResult result = {false, 0, std::string(), false, 0};
  HANDLE readEnd, writeEnd;
  if (!MakeOutputPipe(&readEnd, &writeEnd)) {
    result.output = "RunProgram: cannot make the output pipe, error " +
                    std::to_string(GetLastError());
    return result;
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  LaunchOptions options;
  if (workingDir) options.workingDir = workingDir;
  std::string error;
  result.started = CreateOwn(commandLine, &startup, true, options, &process, &error);
  // Only the child keeps the write end: end of file comes when it (and any
  // program it passed the handle on to) has closed it.
  CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!result.started) {
    result.output = "RunProgram: " + error;
    CloseHandle(readEnd);
    return result;
  }
  result.pid = process.dwProcessId;
  if (started) started(result.pid);

  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE /* manual reset */, FALSE, nullptr);
  char chunk[4096];
  bool reading = false;
  bool ended = false;
  auto issueRead = [&] {
    ResetEvent(overlapped.hEvent);
    if (ReadFile(readEnd, chunk, sizeof chunk, nullptr, &overlapped) ||
        GetLastError() == ERROR_IO_PENDING)
      return true;
    return false;  // the pipe is broken: every writer has gone
  };
  reading = issueRead();

  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  ULONGLONG graceEnd = 0;  // after exit: time left for output still in flight
  while (reading) {
    ULONGLONG now = GetTickCount64();
    ULONGLONG until = ended ? graceEnd : deadline;
    DWORD wait = until > now ? static_cast<DWORD>(until - now) : 0;
    HANDLE handles[] = {overlapped.hEvent, process.hProcess};
    DWORD got = WaitForMultipleObjects(ended ? 1 : 2, handles, FALSE, wait);
    if (got == WAIT_OBJECT_0) {
      DWORD bytes = 0;
      if (!GetOverlappedResult(readEnd, &overlapped, &bytes, FALSE)) {
        reading = false;  // end of file (ERROR_BROKEN_PIPE) or a read error
        break;
      }
      result.output.append(chunk, bytes);
      reading = issueRead();
    } else if (got == WAIT_OBJECT_0 + 1) {
      ended = true;
      graceEnd = GetTickCount64() + 2000;  // a grandchild may still hold the pipe
    } else if (got == WAIT_TIMEOUT && !ended) {
      result.timedOut = true;
      TerminateProcess(process.hProcess, 1);  // failure: it ended by itself just now
      WaitForSingleObject(process.hProcess, INFINITE);
      ended = true;
      graceEnd = GetTickCount64() + 2000;
    } else {
      break;
    }
  }
  if (reading) {
    CancelIo(readEnd);  // the read must be over before chunk goes away
    DWORD bytes = 0;
    if (GetOverlappedResult(readEnd, &overlapped, &bytes, TRUE)) result.output.append(chunk, bytes);
  }
  if (!ended) {
    // The output closed before the program ended.
    ULONGLONG now = GetTickCount64();
    DWORD wait = deadline > now ? static_cast<DWORD>(deadline - now) : 0;
    if (WaitForSingleObject(process.hProcess, wait) != WAIT_OBJECT_0) {
      result.timedOut = true;
      TerminateProcess(process.hProcess, 1);  // failure: it ended by itself just now
      WaitForSingleObject(process.hProcess, INFINITE);
    }
  }
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(overlapped.hEvent);
  CloseHandle(readEnd);
  CloseHandle(process.hProcess);
  return result;
}

// ---- the windows of one process ----

HWND TopWindowOf(DWORD pid, const std::function<bool(HWND)>& match) {
  struct Search {
    DWORD pid;
    const std::function<bool(HWND)>* match;
    HWND found;
    static BOOL CALLBACK Each(HWND window, LPARAM p) {
      auto* s = reinterpret_cast<Search*>(p);
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner != s->pid || !IsWindowVisible(window) || (*s->match && !(*s->match)(window)))
        return TRUE;
      s->found = window;
      return FALSE;
    }
  } search = {pid, &match, nullptr};
  EnumWindows(&Search::Each, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

namespace {

// The first child of parent (HWND_MESSAGE, or null for the top-level
// windows, visible or not) of process pid with that class and title.
HWND ChildOf(HWND parent, DWORD pid, const char* windowClass, const char* title) {
  for (HWND window = nullptr;
       (window = FindWindowExA(parent, window, windowClass, title)) != nullptr;) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == pid) return window;
  }
  return nullptr;
}

}  // namespace

HWND MessageWindowOf(DWORD pid, const char* windowClass, const char* title) {
  return ChildOf(HWND_MESSAGE, pid, windowClass, title);
}

namespace {

// True when a window this thread makes under HWND_MESSAGE is message-only.
bool ThreadHasMessageParent() {
  HWND probe = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                               nullptr);
  if (!probe) return false;
  const bool messageOnly = GetAncestor(probe, GA_PARENT) != GetDesktopWindow();
  DestroyWindow(probe);
  return messageOnly;
}

}  // namespace

std::string WhyNoMessageWindow(DWORD pid, const char* windowClass, const char* title) {
  std::string what = std::string("no message-only window") +
                     (windowClass ? std::string(" of class ") + windowClass : std::string()) +
                     (title ? std::string(" titled \"") + title + "\"" : std::string()) +
                     " in process " + std::to_string(pid) + ": ";
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  DWORD code = STILL_ACTIVE;
  const bool ended = !process || (WaitForSingleObject(process, 0) == WAIT_OBJECT_0 &&
                                  GetExitCodeProcess(process, &code));
  if (process) CloseHandle(process);
  if (ended)
    return what + (process ? "it has ended, exit code " + std::to_string(code)
                           : std::string("it has ended (no such process)"));
  if (!ThreadHasMessageParent())
    return what + "this thread of the test has no HWND_MESSAGE parent: its FindWindowEx looks "
                  "among the top-level windows (Wine was making the desktop when it first asked "
                  "for it)";
  if (ChildOf(nullptr, pid, windowClass, title))
    return what + "it made that window as a top-level one (Wine gave its thread no HWND_MESSAGE "
                  "parent: it asked for the desktop while Wine was making it)";
  return what + "it runs and has made no such window";
}
