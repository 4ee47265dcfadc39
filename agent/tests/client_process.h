// A KestrinTestClient.exe process driven by a test or benchmark: started
// (alone: a copy that another test left running fails the test), found by
// its client window, told to take the foreground, read through the notice
// lines it writes to the debugger output, and ended and waited for.
#pragma once
#include <windows.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "dbwin_monitor.h"
#include "manager_messages.h"
#include "process_runner.h"
#include "started_program.h"

struct ClientNotice {
  uint32_t wParam;
  uint32_t lParam;
  double us;  // performance counter at arrival, microseconds
};

class ClientProcess {
 public:
  ClientProcess() = default;
  ~ClientProcess() { Stop(); }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  // Starts exe (Unix or Windows path) and waits for its client window; a
  // failure says why.
  bool Start(const std::string& exe, DWORD timeoutMs = 10000) {
    if (!program_.Start("\"" + WinePath(exe) + "\" 300")) return false;
    pid_ = program_.pid();
    window_ = program_.WaitForMessageWindow(kestrin::manager::kClientClass,
                                            kestrin::manager::kClientTitle, timeoutMs);
    if (!window_)
      ADD_FAILURE() << program_.WhyNoMessageWindow(kestrin::manager::kClientClass,
                                                   kestrin::manager::kClientTitle);
    return window_ != nullptr;
  }

  void TakeForeground() { Command(1); }

  // Told to end, given 5 s, then ended.
  void Stop() {
    if (!program_.started()) return;
    Command(2);
    program_.WaitForExit(5000);
    program_.End();
  }

  DWORD pid() const { return pid_; }
  HWND window() const { return window_; }

  // The notices this process has written so far.
  std::vector<ClientNotice> Notices(const DebugMonitor& monitor) const {
    std::vector<ClientNotice> notices;
    for (const std::string& text : monitor.TextsFrom(pid_)) {
      unsigned long w = 0, l = 0;
      double us = 0;
      if (sscanf(text.c_str(), "[KestrinTestClient] notice wParam=0x%lx lParam=0x%lx us=%lf", &w,
                 &l, &us) == 3)
        notices.push_back({static_cast<uint32_t>(w), static_cast<uint32_t>(l), us});
    }
    return notices;
  }

  // The DeviceStateNotice codes' low words, in arrival order.
  std::vector<ClientNotice> StateNotices(const DebugMonitor& monitor) const {
    std::vector<ClientNotice> states;
    for (const ClientNotice& n : Notices(monitor))
      if (kestrin::manager::NoticeCode(n.wParam) == kestrin::manager::DeviceStateNotice)
        states.push_back(n);
    return states;
  }

  bool SawForeground(const DebugMonitor& monitor) const {
    for (const std::string& text : monitor.TextsFrom(pid_))
      if (text.find("[KestrinTestClient] foreground 1") == 0) return true;
    return false;
  }

 private:
  void Command(WPARAM command) {
    if (window_)
      PostMessageA(window_, RegisterWindowMessageA("KestrinTestClientCommand"), command, 0);
  }

  StartedProgram program_;
  DWORD pid_ = 0;
  HWND window_ = nullptr;
};
