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
// title, by which the agent finds the window, cannot be changed.
//
// Everything here runs on the window's own thread, maybe while that thread
// ends (under the loader lock): nothing waits for the connection's lock
// there (NoteLoss), and the callback is called without it.
#include "connection_private.h"

#include "manager_messages.h"

namespace Kestrin1 {

LRESULT CALLBACK ClientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace kestrin::manager;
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

LRESULT CALLBACK ForegroundIdleProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && __atomic_exchange_n(&g_Connection.m_WakeupRequested, 0, __ATOMIC_ACQ_REL))
    PostMessageA(g_Connection.m_ClientWindow, WM_COMMAND, 0, 0);
  return CallNextHookEx(g_Connection.m_IdleHook, code, wParam, lParam);
}

}  // namespace Kestrin1
