// Another program that posts or sends one message to a window
// (KestrinMessageSender.exe, message_sender_main.cpp), as any program of the
// session can to a window it found by name. The test defines
// KESTRIN_MESSAGE_SENDER_EXE (the built program) and links KestrinDebugTools
// and KestrinPump.
//
//   EXPECT_EQ(0u, SendFromAnotherProgram("send", window, WM_SETTEXT, "text:Another"));
#pragma once
#include <windows.h>

#include <string>

#include "process_runner.h"
#include "pump.h"

// how: "post" or "send"; lParam as the program takes it (a number, or
// "text:..."). The program's exit code (0: delivered, see the program),
// waited for while this thread runs its messages, so that it answers a
// message sent to one of its windows; 99 when it could not be run or did not
// end within timeoutMs.
inline DWORD SendFromAnotherProgram(const char* how, HWND window, UINT message,
                                    const char* lParam, DWORD timeoutMs = 20000) {
  const std::string line = "\"" + WinePath(KESTRIN_MESSAGE_SENDER_EXE) + "\" " + how + " " +
                           std::to_string(reinterpret_cast<ULONG_PTR>(window)) + " " +
                           std::to_string(message) + " 0 " + lParam;
  HANDLE sender = StartProgram(line);
  if (!sender) return 99;
  DWORD code = 99;
  if (PumpUntil([&] { return WaitForSingleObject(sender, 0) == WAIT_OBJECT_0; }, timeoutMs))
    GetExitCodeProcess(sender, &code);
  else
    TerminateProcess(sender, 99);
  CloseHandle(sender);
  return code;
}
