/*
 * Installs the test copy of the agent and starts and stops it, judging whether an agent runs by
 * its message-only manager window. InstallAgent first stops any running agent, then copies the one
 * built executable into a Kestrin folder under each distinct program-files folder. The first call
 * also registers an exit hook that stops the agent and deletes those copies. StartAgent waits for
 * a window owned by the process it launched. StopAgent finds the window's owner, asks it to quit,
 * and terminates it if it stays.
 */
#include "agent_install.h"

#include <shlobj.h>
#include <tlhelp32.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "manager_messages.h"
#include "process_runner.h"

namespace {

constexpr char kInstallTail[] = "\\Pellmor Vastine\\Kestrin";
constexpr char kAgentFile[] = "\\KestrinElf.exe";

void AddFolder(std::vector<std::string>* folders, const std::string& folder) {
  // An empty folder means the lookup failed and is dropped. The comparison ignores case, so two
  // lookups that give the same folder, as on a 32-bit system, yield one path.
  if (folder.empty()) return;
  for (const std::string& f : *folders)
    if (lstrcmpiA(f.c_str(), folder.c_str()) == 0) return;
  folders->push_back(folder);
}

std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = {};
  if (SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return "";
  return path;
}

std::string Environment(const char* name) {
  char value[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  // A length of 0 means unset or failed, and a length of at least the buffer size is the size that
  // would have been needed. Both give "".
  return length && length < sizeof value ? value : "";
}

// Polls every 10 ms until the window's presence matches `present`. It gives false only once the
// deadline has passed without a match.
bool WaitForWindow(bool present, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if ((FindAgentWindow() != nullptr) == present) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(10);
  }
}

// At the end of a test program that installed the agent: the agent stops and
// its copies go, so that no later program's first connection starts an agent
// that outlives it (and holds windows, the pipe's client end or ctest's
// output pipe while the next test runs).
void RemoveInstalledAgent() {
  StopAgent();
  for (const std::string& path : AgentInstallPaths()) DeleteFileA(path.c_str());
}

}  // namespace

std::vector<std::string> AgentInstallPaths() {
  std::vector<std::string> folders;
  AddFolder(&folders, ShellFolder(CSIDL_PROGRAM_FILES));     // this program's own
  AddFolder(&folders, ShellFolder(CSIDL_PROGRAM_FILESX86));  // 32-bit programs'
  AddFolder(&folders, Environment("ProgramW6432"));          // 64-bit programs'
  std::vector<std::string> paths;
  for (const std::string& folder : folders) paths.push_back(folder + kInstallTail + kAgentFile);
  return paths;
}

std::string InstalledAgentPath() {
  return ShellFolder(CSIDL_PROGRAM_FILES) + kInstallTail + kAgentFile;
}

bool InstallAgent(const std::string& builtExe) {
  if (!StopAgent()) return false;
  // The function-local static makes the exit hook register once, on the first install, however
  // many tests call this.
  static const bool removedAtExit = atexit(RemoveInstalledAgent) == 0;
  (void)removedAtExit;
  const std::string source = WinePath(builtExe);
  bool all = true;
  for (const std::string& path : AgentInstallPaths()) {
    // sizeof counts the terminating NUL, so subtracting one strips exactly "\KestrinElf.exe" and
    // leaves the folder.
    const std::string folder = path.substr(0, path.size() - (sizeof kAgentFile - 1));
    int made = SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    // A folder that already exists counts as made, so a later install overwrites. A failing folder
    // marks the result false but the other paths are still tried.
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
      all = false;
      continue;
    }
    if (!CopyFileA(source.c_str(), path.c_str(), FALSE)) all = false;
  }
  return all;
}

std::vector<DWORD> AgentsAlive(DWORD parent) {
  std::vector<DWORD> alive;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return alive;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, L"KestrinElf.exe") == 0 &&
        (parent == 0 || entry.th32ParentProcessID == parent))
      alive.push_back(entry.th32ProcessID);
  CloseHandle(snapshot);
  return alive;
}

HWND FindAgentWindow() {
  return FindWindowExA(HWND_MESSAGE, nullptr, kestrin::manager::kManagerClass,
                       kestrin::manager::kManagerTitle);
}

DWORD RunningAgentProcess() {
  HWND window = FindAgentWindow();
  DWORD pid = 0;
  if (window) GetWindowThreadProcessId(window, &pid);
  return pid;
}

DWORD StartAgent(DWORD timeoutMs) {
  DWORD pid = 0;
  std::string error;
  HANDLE process = LaunchProgram("\"" + InstalledAgentPath() + "\"", LaunchOptions(), &pid, &error);
  if (!process) {
    ADD_FAILURE() << "the agent was not started: " << error;
    return 0;
  }
  // Its own window: an agent that another program started is not this one.
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  // The loop ends early when the launched process exits, since the wait returns something other
  // than WAIT_TIMEOUT, or when the deadline passes.
  while (!MessageWindowOf(pid, kestrin::manager::kManagerClass, kestrin::manager::kManagerTitle)) {
    if (WaitForSingleObject(process, 10) != WAIT_TIMEOUT || GetTickCount64() >= end) {
      const DWORD other = RunningAgentProcess();
      ADD_FAILURE() << "the agent started (pid " << pid << ") shows no manager window: "
                    << WhyNoMessageWindow(pid, kestrin::manager::kManagerClass,
                                          kestrin::manager::kManagerTitle)
                    << (other ? "; the agent of process " + std::to_string(other) + " runs"
                              : std::string());
      CloseHandle(process);
      return 0;
    }
  }
  CloseHandle(process);
  return pid;
}

bool StopAgent(DWORD timeoutMs) {
  const DWORD pid = RunningAgentProcess();
  // A manager window of this process is a test's stand-in, not an agent.
  if (!pid || pid == GetCurrentProcessId()) return true;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  const std::string path = InstalledAgentPath();
  // With an installed copy, the quit request goes through "-k", and RunProgram waits up to
  // timeoutMs for that run.
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    RunProgram("\"" + path + "\" -k", timeoutMs);
  } else if (HWND window = FindAgentWindow()) {
    PostMessageA(window, WM_QUIT, 0, 0);  // what "-k" does
  }
  // When OpenProcess failed, the handle is null, so ended stays false and the window wait below
  // uses the full timeout.
  bool ended = process && WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
  if (process && !ended) {
    TerminateProcess(process, 1);
    ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
  }
  if (process) CloseHandle(process);
  // Success means the manager window is gone. After the process has ended, a one-second wait is
  // enough.
  return WaitForWindow(false, ended ? 1000 : timeoutMs);
}
