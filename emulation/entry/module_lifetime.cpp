#include "module_lifetime.h"

#include <stdio.h>

#include <new>
#include <vector>

namespace {

// What one releasing thread gives back, and after which witnesses.
struct Release {
  HMODULE hold;
  std::vector<HWND> witnesses;
};

DWORD WINAPI ReleaseThread(void* parameter) {
  auto* release = static_cast<Release*>(parameter);
  const HMODULE hold = release->hold;
  for (HWND witness : release->witnesses) CloseWitnessAfterItsQueue(witness);
  delete release;
  // This thread's own code is the module's: the reference is given back by
  // the system, which does not return here.
  FreeLibraryAndExitThread(hold, 0);
  return 0;
}

}  // namespace

HMODULE HoldThisModule() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&HoldThisModule), &module))
    return nullptr;
  return module;
}

HWND MakeWitness() {
  // The system's message-only class; its own procedure ignores WM_CLOSE, the
  // default one closes the window.
  HWND witness = CreateWindowExW(0, L"Message", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
  if (witness)
    SetWindowLongPtrW(witness, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
  return witness;
}

void CloseWitnessAfterItsQueue(HWND witness) {
  const DWORD thread = GetWindowThreadProcessId(witness, nullptr);
  if (!thread) return;  // gone already, with its thread
  // Posted, so that it comes after what was posted to that thread before;
  // sent when the queue takes nothing more (the order is then lost, the
  // close is not).
  if (!PostMessageW(witness, WM_CLOSE, 0, 0)) SendMessageW(witness, WM_CLOSE, 0, 0);
  // Each message sent returns once that thread has retrieved messages again
  // (so no CPU is spent while it does not); the pauses keep a thread that
  // answers sent messages at once, but takes no posted one, from being asked
  // a thousand times a second. The same handle with another thread is
  // another window.
  DWORD pause = 1;
  while (IsWindow(witness) && GetWindowThreadProcessId(witness, nullptr) == thread) {
    SendMessageW(witness, WM_NULL, 0, 0);
    Sleep(pause);
    if (pause < 64) pause *= 2;
  }
}

void ReleaseAfterWitnesses(HMODULE hold, const HWND* witnesses, int count) {
  Release* release = new (std::nothrow) Release{hold, {}};
  HANDLE thread = nullptr;
  if (release) {
    release->witnesses.assign(witnesses, witnesses + count);
    thread = CreateThread(nullptr, 0, ReleaseThread, release, 0, nullptr);
  }
  if (thread) {
    CloseHandle(thread);
    return;
  }
  ReportFailure("CreateThread", GetLastError());
  delete release;
  // The hold stays: this module is kept until the process ends rather than
  // unmapped under a thread that may still run its code. The witnesses are
  // still closed (with the system's procedure) when their threads come to
  // them.
  for (int i = 0; i < count; ++i) PostMessageW(witnesses[i], WM_CLOSE, 0, 0);
}

void ReleaseAfterThisThreadsMessages(HMODULE hold) {
  if (!hold) return;
  HWND witness = MakeWitness();
  if (!witness) {
    ReportFailure("CreateWindowExW", GetLastError());
    return;  // the hold is kept, as above
  }
  ReleaseAfterWitnesses(hold, &witness, 1);
}

void ReportFailure(const char* call, DWORD error) {
  char text[512] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                                sizeof text, nullptr);
  while (length && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = 0;
  char line[640];
  snprintf(line, sizeof line, "[KestrinZel2] %s() failed: <%lu> %s\n", call,
           static_cast<unsigned long>(error), text);
  OutputDebugStringA(line);
}
