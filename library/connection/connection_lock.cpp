// The connection's one lock, and the losses noted without it.
//
// Rule: the lock guards the connection's bookkeeping only (connect and
// close, which window holds the connection, the threads' windows, the live
// states). Under it the library calls nothing that runs code of the host or
// waits for another thread: it posts messages, sets and removes hooks, looks
// windows and sections up, opens and closes handles and starts the agent.
// Windows are made and destroyed outside it (their creation and destruction
// run the host's hooks) and the callback is called outside it.
//
// Why no wait can deadlock: a thread waits for this lock only while no other
// lock of the library is held, and the owner of this lock never waits for
// anything (above), so the owner always lets go. Two places must not wait
// even for that: a thread's detach from the library, which runs under the
// loader lock (the owner may be waiting for the loader lock inside a system
// call), and a window's end. They note the loss in a list taken without a
// lock (NoteLoss) and try the lock; when it is taken, the owner sees the
// list as it lets go and works the loss off itself.
#include "connection_private.h"

namespace Kestrin1 {

namespace {

// Recursive: the connect sequence, run under it, maps the view and primes
// the live states under it again. Made once by the system's one-time
// initialisation, never deleted (a late message may still take it). Not a
// function-local static: its thread-safe guard starts the runtime's thread
// support, which takes a TLS slot and handles that no unload gives back.
CRITICAL_SECTION g_Section;
INIT_ONCE g_SectionMade = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK MakeSection(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&g_Section);
  return TRUE;
}

CRITICAL_SECTION& LockSection() {
  InitOnceExecuteOnce(&g_SectionMade, MakeSection, nullptr, nullptr);
  return g_Section;
}

// How deep the lock's owner holds it; only the owner touches it.
int g_LockDepth = 0;

struct WindowLoss {
  WindowLoss* m_Next;
  DWORD m_Thread;
  HWND m_Window;
};
WindowLoss* g_Losses = nullptr;  // pushed by any thread, taken whole by the lock's owner

void WorkOffLosses() {
  WindowLoss* loss = __atomic_exchange_n(&g_Losses, static_cast<WindowLoss*>(nullptr),
                                         __ATOMIC_SEQ_CST);
  while (loss) {
    WindowLoss* next = loss->m_Next;
    if (loss->m_Thread)
      LoseThread(loss->m_Thread);
    else
      LoseWindow(loss->m_Window);
    HeapFree(GetProcessHeap(), 0, loss);
    loss = next;
  }
}

// Never waits. The push before the try, and the owner's release before its
// look at the list, are each ordered: either this thread takes the lock or
// its owner sees the loss as it lets go.
void WorkOffLossesIfFree() {
  while (__atomic_load_n(&g_Losses, __ATOMIC_SEQ_CST)) {
    if (!TryEnterCriticalSection(&LockSection())) return;
    if (g_LockDepth > 0) {  // held further out on this thread: done when it lets go
      LeaveCriticalSection(&LockSection());
      return;
    }
    ++g_LockDepth;
    WorkOffLosses();
    --g_LockDepth;
    LeaveCriticalSection(&LockSection());
  }
}

}  // namespace

ConnectionLock::ConnectionLock() {
  EnterCriticalSection(&LockSection());
  ++g_LockDepth;
}

ConnectionLock::~ConnectionLock() {
  if (g_LockDepth == 1) WorkOffLosses();
  const bool outermost = --g_LockDepth == 0;
  LeaveCriticalSection(&LockSection());
  // A loss noted while this thread held the lock was left to it.
  if (outermost) WorkOffLossesIfFree();
}

void NoteLoss(DWORD thread, HWND window) {
  WindowLoss* loss = static_cast<WindowLoss*>(HeapAlloc(GetProcessHeap(), 0, sizeof(WindowLoss)));
  if (!loss) return;  // the next construction still finds the client window gone
  loss->m_Thread = thread;
  loss->m_Window = window;
  loss->m_Next = __atomic_load_n(&g_Losses, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(&g_Losses, &loss->m_Next, loss, true, __ATOMIC_SEQ_CST,
                                      __ATOMIC_RELAXED)) {
  }
  WorkOffLossesIfFree();
}

void ForgetLossesAtUnload() {
  WindowLoss* loss = __atomic_exchange_n(&g_Losses, static_cast<WindowLoss*>(nullptr),
                                         __ATOMIC_SEQ_CST);
  while (loss) {
    WindowLoss* next = loss->m_Next;
    HeapFree(GetProcessHeap(), 0, loss);
    loss = next;
  }
}

}  // namespace Kestrin1
