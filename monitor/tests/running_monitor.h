// KestrinMonitor.exe run by a test on a thread of its own, and what its
// window must look like from outside.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "monitor_windows.h"
#include "process_runner.h"
#include "started_program.h"

namespace monitor {

inline const std::string kMonitorExe = WinePath(KESTRIN_MONITOR_EXE);

// Runs the program on a thread of its own while the test looks at its
// windows; not while another test's monitor still runs (the test fails,
// naming it).
class RunningMonitor {
 public:
  RunningMonitor() {
    if (!NoOtherCopiesOf(ProgramName(kMonitorExe))) return;
    thread_ = std::thread([this] {
      result_ = RunProgram(kMonitorExe, 30000, nullptr, [this](DWORD pid) { pid_ = pid; });
    });
  }
  ~RunningMonitor() { Join(); }
  const RunResult& Join() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

  // Its main window, once it shows within timeoutMs.
  HWND WaitForWindow(DWORD timeoutMs) const {
    return monitor::WaitForWindow([this] { return FindMonitorWindow(pid_); }, timeoutMs);
  }
  // Its box captioned "Kestrin Monitor" other than skip, or null.
  HWND Box(HWND skip = nullptr) const { return FindMonitorBox(pid_, skip); }
  HWND Window() const { return FindMonitorWindow(pid_); }

 private:
  RunResult result_ = {};
  std::atomic<DWORD> pid_{0};  // set by the program's thread once it runs
  std::thread thread_;
};

inline void ExpectMonitorPlacement(HWND window) {
  RECT r;
  ASSERT_TRUE(GetWindowRect(window, &r));
  EXPECT_EQ(r.left, kMonitorX);
  EXPECT_EQ(r.top, kMonitorY);
  EXPECT_EQ(r.bottom - r.top, kMonitorHeight);
  // A window with a sizing frame is never narrower than the system's minimum
  // tracking width, on Windows as under Wine (116 pixels here).
  EXPECT_EQ(r.right - r.left, std::max(kMonitorWidth, GetSystemMetrics(SM_CXMINTRACK)));
  EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
}


// The scene at rest as a screenshot shows it: the background, the red text,
// the grey sphere and the red spinner.
inline bool IsRestingScene(const ScreenShot& shot) {
  return shot.width > 40 && ScreenBackground(shot.At(shot.width - 3, 3)) &&
         shot.Count(ScreenRed) > 150 && shot.Count(ScreenGrey) > 300 && SpinnerIs(shot, ScreenRed);
}
// The same, check by check, for a test's failure message.
inline void ExpectRestingScene(const ScreenShot& shot) {
  ASSERT_GT(shot.width, 40);
  EXPECT_TRUE(ScreenBackground(shot.At(shot.width - 3, 3)));
  EXPECT_GT(shot.Count(ScreenRed), 150) << "the text";
  EXPECT_GT(shot.Count(ScreenGrey), 300) << "the sphere";
  EXPECT_TRUE(SpinnerIs(shot, ScreenRed));
}

// The first frames: the resting scene, within a few seconds.
inline ScreenShot ShootRestingScene(HWND window) { return ShootWhen(window, IsRestingScene, 5000); }

}  // namespace monitor
