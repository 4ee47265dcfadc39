#include "idle_detect.h"

#include "module_lifetime.h"

namespace {
// The process's hook, and with it a witness of the hooked thread and that
// thread, under g_HookLock (the hook procedure reads g_Hook alone, without
// it).
SRWLOCK g_HookLock = SRWLOCK_INIT;
HHOOK g_Hook = nullptr;
HWND g_HookWitness = nullptr;
DWORD g_HookThread = 0;
CIdleDetect* g_CurrentDetector = nullptr;
int g_IdleRequested = 0;
}  // namespace

HHOOK IdleHook() { return __atomic_load_n(&g_Hook, __ATOMIC_ACQUIRE); }

CIdleDetect* CurrentDetector() { return __atomic_load_n(&g_CurrentDetector, __ATOMIC_ACQUIRE); }

void RequestIdleNotification() { __atomic_store_n(&g_IdleRequested, 1, __ATOMIC_RELEASE); }

CIdleDetect::CIdleDetect() {
  __atomic_store_n(&g_CurrentDetector, this, __ATOMIC_RELEASE);
  if (IdleHook()) return;
  // No hook without its witness (see StopIdleDetection). Either failure is
  // tried again by the next construction.
  const HWND witness = MakeWitness();
  if (!witness) return;
  const DWORD thread = GetCurrentThreadId();
  HHOOK hook = SetWindowsHookExW(WH_FOREGROUNDIDLE, ForegroundIdleHookProc, nullptr, thread);
  bool kept = false;
  if (hook) {
    AcquireSRWLockExclusive(&g_HookLock);
    // Two threads constructing at once: the first hook is the one.
    if (!g_Hook) {
      __atomic_store_n(&g_Hook, hook, __ATOMIC_RELEASE);
      g_HookWitness = witness;
      g_HookThread = thread;
      kept = true;
    }
    ReleaseSRWLockExclusive(&g_HookLock);
  }
  if (kept) return;
  if (hook) UnhookWindowsHookEx(hook);
  DestroyWindow(witness);
}

CIdleDetect::~CIdleDetect() { StopIdleDetection(); }

void CIdleDetect::StopIdleDetection() {
  if (m_Stopped) return;
  m_Stopped = true;
  __atomic_store_n(&g_CurrentDetector, static_cast<CIdleDetect*>(nullptr), __ATOMIC_RELEASE);
  AcquireSRWLockExclusive(&g_HookLock);
  HHOOK hook = __atomic_exchange_n(&g_Hook, static_cast<HHOOK>(nullptr), __ATOMIC_ACQ_REL);
  HWND witness = g_HookWitness;
  const DWORD thread = g_HookThread;
  g_HookWitness = nullptr;
  g_HookThread = 0;
  ReleaseSRWLockExclusive(&g_HookLock);
  if (!hook) return;
  UnhookWindowsHookEx(hook);
  if (thread == GetCurrentThreadId()) {
    DestroyWindow(witness);
  } else {
    // The hooked thread may be inside the hook procedure right now, or the
    // system about to call it there: the module stays until that thread has
    // run its messages again.
    ReleaseAfterWitnesses(HoldThisModule(), &witness, 1);
  }
}

LRESULT CALLBACK ForegroundIdleHookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    CIdleDetect* detector = CurrentDetector();
    if (detector && __atomic_exchange_n(&g_IdleRequested, 0, __ATOMIC_ACQ_REL)) detector->OnIdle();
  }
  return CallNextHookEx(IdleHook(), code, wParam, lParam);
}
