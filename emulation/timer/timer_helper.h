// The one-shot timer of a navigation object: CMyTimer receives the expiries,
// its CTimerHelper measures them on a worker thread and brings them back to
// the thread that created it through a hidden window of that thread.
//
// The worker and the host's thread share the words of TimerShared (the
// arming, the expiry count, the stop flag, the wake event). The block is
// counted: the helper and the worker each hold it, and the last one to let go
// frees it, so a worker that outlives the helper still has its fields. The
// worker also holds a counted reference on the module that holds its code,
// taken by the creating thread before the worker exists and handed over to
// it, and leaves through FreeLibraryAndExitThread: a host that unloads the
// library right after a Destroy, even before the new thread could start, does
// not pull the code from under it.
//
// A navigation handle may be destroyed on any thread, also from within its
// own OnTimer and while an OnTimer runs on the window's thread: Retire never
// waits for a call of the owner, which may itself be waiting for the thread
// that retires (a host's OnTimer that sends to that thread, or takes a lock
// it holds). After Retire no OnTimer starts. Then:
// - on the window's thread with no handler of the window under way, the
//   window is destroyed at once and the worker ends (Retire waits at most
//   1000 ms for it): nothing of the library is left on any stack;
// - otherwise (another thread, whose dispatch may be about to enter the
//   window's procedure, or an OnTimer under way) the window is detached (its
//   messages go to the system's procedure) and left open, and the worker,
//   which holds the module, closes it once no handler of it runs: it posts
//   the close and waits until the window's thread has handled it, so that
//   thread has left this module's code, and only then lets the module go.
//   Retire does not wait for that.
// No wait can close a circle: the only threads that wait for a worker (at
// most 1000 ms) retire on the window's thread with no handler under way, or
// delete a helper never retired, and that worker has nothing to wait for; a
// worker that closes a detached window waits for the window's thread, and no
// thread waits for it.
// The owner is freed (OnWindowGone) by the last of the retire and the
// window's final message, which the framework never gives while an OnTimer
// is on any stack.
#pragma once
#include <windows.h>

#include <atomic>

#include "timer_arming.h"
#include "window_impl.h"

class CTimerHelper;

class CMyTimer {
 public:
  virtual void OnTimer() = 0;
  // The helper is retired and its window done with: the owner frees itself
  // (and what owns it). Called on the thread that retired it or on the
  // window's, once no OnTimer is under way.
  virtual void OnWindowGone() {}

 protected:
  CMyTimer();
  ~CMyTimer();  // destroys the helper

 public:
  CTimerHelper* m_pHelper;  // null when it could not be made
};

struct TimerShared {
  std::atomic<long> m_References{1};
  HMODULE m_Module = nullptr;    // the worker's reference on the module
  HANDLE m_WakeEvent = nullptr;  // manual reset
  std::atomic<uint32_t> m_Stop{0};
  TimerWords m_Words;
  HWND m_Window = nullptr;          // where expiries are posted
  std::atomic<uint32_t> m_Wakeups{0};  // passes of the worker's loop, for measurements
  // The window a retire detached, for the worker to close: written before
  // the stop. Set with the wake event once no handler of it runs.
  HWND m_Detached = nullptr;
  std::atomic<int> m_HandlersOver{0};
};

// The expiry post: WM_COMMAND, wParam high word 0x8000 (low word 0), lParam
// the new expiry count.
constexpr WPARAM kExpiryWParam = 0x80000000u;
constexpr WORD kExpiryCode = 0x8000;

class CTimerHelper : public kesfw::CWindowImpl<CTimerHelper> {
 public:
  // On the calling thread: the window, the wake event, the worker (above
  // normal priority). Without a window there is no worker either: the
  // failure is a debug line, and Made() is false.
  explicit CTimerHelper(CMyTimer* owner);
  // A helper never retired (its owner went another way): stops the worker
  // (waiting at most 1000 ms) and destroys the window.
  ~CTimerHelper() override;

  KES_BEGIN_MSG_MAP(CTimerHelper)
    KES_MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  KES_END_MSG_MAP()

  // The window and the worker were made.
  bool Made() const { return m_hWnd && m_Worker; }
  // Arms the timer (replacing the current arming) and wakes the worker; a
  // retired helper does nothing.
  void Start(uint16_t startTic, uint16_t duration);
  // Ends the worker, waiting for it at most waitMs; a later call does
  // nothing.
  void Stop(DWORD waitMs = 1000);
  // Retires the helper (see above), on any thread, never waiting for an
  // OnTimer: after this call the owner hears no OnTimer, and it may be gone
  // before the call returns.
  void Retire();

  uint16_t ExpiryCount() const;
  // Passes of the worker's loop so far.
  uint32_t Wakeups() const;
  HANDLE Worker() const { return m_Worker; }

 private:
  LRESULT OnCommand(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  void OnFinalMessage(HWND) override;
  static DWORD WINAPI TimerThreadStart(void* shared);

  // The retire and the window's final message each let go once; the last
  // frees the owner.
  void LetGo();

  CMyTimer* m_Owner;
  TimerShared* m_Shared;  // null when it could not be made
  HANDLE m_Worker = nullptr;
  std::atomic<int> m_Retired{0};
  std::atomic<int> m_Holders{2};  // the retire to come and the window
};

// The low 16 bits of the tic count.
uint16_t CurrentTic16();
