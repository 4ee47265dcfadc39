// The procedure of the library's windows (class "KestrinClientClass1") and the
// idle hook of the client window's thread.
//
// Rule: only the client window speaks for the connection (the other threads'
// windows stay silent), and only the window's real end ends it there. Any
// program of the session can find a library window by its name and post or
// send it anything: a close is refused, a WM_DESTROY does nothing (the
// library destroys its windows itself), a WM_NCDESTROY counts only when the
// window's witness child is gone (the system destroys children before a
// window's last message; a message from outside finds it alive), and the
// title, by which the agent finds the window, cannot be changed. The witness
// does nothing of the library's at all: a check handled there would destroy
// it, and with it the proof that a WM_NCDESTROY came from outside.
//
// Everything here runs on the window's own thread, maybe while that thread
// ends (under the loader lock): nothing waits for the connection's lock
// there (NoteLoss), and the callback is called without it.
#include "connection_private.h"

#include "manager_messages.h"

namespace Kestrin1 {

namespace {

// Calls of this module's window procedure and idle hook in flight, on any
// thread. Rule: an unload (WaitForCallsInFlight, on the unloading thread)
// first points every library window at the system's procedure, then waits
// until no call is left inside this module, so that no thread returns into
// the unmapped module.
long g_CallsInFlight = 0;

class CallInFlight {
 public:
  CallInFlight() { __atomic_add_fetch(&g_CallsInFlight, 1, __ATOMIC_SEQ_CST); }
  ~CallInFlight() { __atomic_sub_fetch(&g_CallsInFlight, 1, __ATOMIC_SEQ_CST); }
  CallInFlight(const CallInFlight&) = delete;
  CallInFlight& operator=(const CallInFlight&) = delete;
};

// The witness (the child of a library window) takes part in nothing: it
// exists only to be destroyed with its parent. Whatever reaches it came from
// outside (or from a guess), so the library's own messages, the agent's and
// the wakeup do nothing there, and it refuses a close like its parent; what
// is left gets the system's handling.
LRESULT HandleWitnessMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_COMMAND:
      return 0;
    case WM_SETTEXT:
      return FALSE;
    default:
      if (message >= WM_USER) return 0;
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

bool IsWitness(HWND window) { return (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) != 0; }

LRESULT HandleClientMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace kestrin::manager;
  if (IsWitness(window)) return HandleWitnessMessage(window, message, wParam, lParam);
  const unsigned int id = __atomic_load_n(&g_Connection.m_MessageId, __ATOMIC_ACQUIRE);
  if (id && IsMessage(message, id)) {
    if (window != __atomic_load_n(&g_Connection.m_ClientWindow, __ATOMIC_ACQUIRE)) return 0;
    switch (NoticeCode(static_cast<uint32_t>(wParam))) {
      case ManagerStarted:
        Reconnect();
        break;
      case DeviceStateNotice:
        ApplyNoticeToNewest(NoticeLowWord(static_cast<uint32_t>(wParam)),
                            static_cast<uint32_t>(lParam));
        break;
      default:  // ClientRegistered and anything else: nothing to do
        break;
    }
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      if (wParam == 0) CallBackWakeup(static_cast<long>(lParam));  // the idle wakeup
      return 0;
    case WM_CREATE:
    case WM_CLOSE:
    case WM_DESTROY:
      return 0;
    case WM_SETTEXT:
      return FALSE;
    case WM_NCDESTROY:
      if (GetWindow(window, GW_CHILD)) return 0;  // the witness lives: not the window's end
      // Destroyed while it held the connection (the library lets go of a
      // window before it destroys it): the connection is handed on.
      if (window == __atomic_load_n(&g_Connection.m_ClientWindow, __ATOMIC_ACQUIRE))
        NoteLoss(0, window);
      return DefWindowProcA(window, message, wParam, lParam);
    case kCheckWindow:
      OnWindowChecked(window);
      return 0;
    case kReconnectWindow:
      OnReconnectAsked(window);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

LRESULT CALLBACK ClientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CallInFlight counted;
  return HandleClientMessage(window, message, wParam, lParam);
}

// Why this wait cannot deadlock: it runs with the connection's lock free, and
// a call it waits for takes nothing else that the unloading thread holds. A
// call in flight once every object is gone is the library's own bookkeeping
// (a window's check, its destruction), which waits for the connection's lock
// only and never for the loader lock; the host's callback runs only while an
// object lives, and a host must not unload the library under its own objects.
// A host that does so anyway (or unloads from inside a callback, whose own
// call never leaves) is not held for ever: after kMostWait the unload goes on
// with a debug line.
void WaitForCallsInFlight() {
  constexpr ULONGLONG kMostWait = 5000;
  const ULONGLONG start = GetTickCount64();
  while (__atomic_load_n(&g_CallsInFlight, __ATOMIC_SEQ_CST) > 0) {
    if (GetTickCount64() - start >= kMostWait) {
      OutputDebugStringA("[Kestrin1] Unloaded while a call of the library was under way");
      return;
    }
    Sleep(1);
  }
}

LRESULT CALLBACK ForegroundIdleProc(int code, WPARAM wParam, LPARAM lParam) {
  CallInFlight counted;
  if (code == HC_ACTION && __atomic_exchange_n(&g_Connection.m_WakeupRequested, 0, __ATOMIC_ACQ_REL))
    PostMessageA(g_Connection.m_ClientWindow, WM_COMMAND, 0, 0);
  return CallNextHookEx(g_Connection.m_IdleHook, code, wParam, lParam);
}

}  // namespace Kestrin1
