// A German user opens the "Kestrin Controllers" item of the installed suite
// from the Control Panel (control_panel_user.sh installs the suite with
// scripts/install_suite.sh and runs this program with LC_ALL=de_DE.UTF-8).
// The Control Panel starts Kestrin.exe, the properties program, in its own
// current folder, where no language library lies: the dialog is German all
// the same, from the library installed beside the program.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>

#include "process_runner.h"
#include "running_properties.h"
#include "scratch_folder.h"
#include "started_program.h"

namespace props {
namespace {

// The program-files folder of this architecture + the installed Kestrin.exe
// and Kestrin.cpl, as install_suite.sh puts them.
std::string InstallFolder() {
  char folder[MAX_PATH] = {};
  GetEnvironmentVariableA("ProgramFiles", folder, MAX_PATH);
  return std::string(folder) + "\\Pellmor Vastine\\Kestrin";
}

// The process running the program file name that process parent started,
// or 0.
DWORD ProgramStartedBy(DWORD parent, const char* name) {
  DWORD found = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more && !found;
       more = Process32Next(snapshot, &entry))
    if (entry.th32ParentProcessID == parent && lstrcmpiA(entry.szExeFile, name) == 0)
      found = entry.th32ProcessID;
  CloseHandle(snapshot);
  return found;
}

TEST(PropertiesFromTheControlPanel, AGermanUserGetsTheGermanDialog) {
  if (GetUserDefaultLangID() != 0x0407)
    GTEST_SKIP() << "left out: the German user's dialog from the Control Panel; Wine runs this "
                    "user with language 0x"
                 << std::hex << GetUserDefaultLangID()
                 << ", not German (0x407): is the de_DE.UTF-8 locale missing?";
  const std::string folder = InstallFolder();
  const std::string program = folder + "\\Kestrin.exe";
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\Kestrin.cpl").c_str()))
      << "the suite is installed (control_panel_user.sh)";
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\KestrinDEU.dll").c_str()))
      << "the German library is installed beside Kestrin.exe";

  // The program runs one copy at a time: one that another test left would
  // take this one's place.
  ASSERT_TRUE(NoOtherCopiesOf("Kestrin.exe") && NoOtherCopiesOf(ProgramName(kPropertiesExe)));

  // The Control Panel opens the item as for a user's double click, from a
  // folder of its own; it ends once the item has started the program.
  const ScratchFolder panelFolder("kestrin-props-panel");
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, MAX_PATH);
  RunResult panel = RunProgram("\"" + std::string(system) + "\\control.exe\" \"" + folder +
                                   "\\Kestrin.cpl\"",
                               30000, panelFolder.path().c_str());
  ASSERT_TRUE(panel.started && !panel.timedOut) << panel.output;

  // The dialog of the Kestrin.exe that the Control Panel started.
  DWORD pid = 0;
  HWND dialog = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    if (!pid) pid = ProgramStartedBy(panel.pid, "Kestrin.exe");
    dialog = pid ? TopWindowOf(pid, [](HWND w) { return GetDlgItem(w, IDC_PAN) != nullptr; })
                 : nullptr;
    return dialog != nullptr;
  }, 20000))
      << "no dialog of " << program << " started by the Control Panel (process " << panel.pid
      << "; " << (pid ? "it started process " + std::to_string(pid) : std::string("none")) << ")";
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  ExpectGermanDialog(dialog);
  Click(dialog, IDCANCEL);
  EXPECT_TRUE(PumpUntil([&] { return !process || WaitForSingleObject(process, 0) == WAIT_OBJECT_0; },
                        20000));
  // Ended before the test ends, also when Cancel did not end it.
  if (process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process, 1);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000)) << program << " did not end";
  }
  if (process) CloseHandle(process);
}

}  // namespace
}  // namespace props
