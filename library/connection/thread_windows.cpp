// Every thread's library window, which one holds the connection, when the
// connection moves and when a window goes.
//
// Which thread holds the connection: device events come only through the
// client window, on its thread, and only while that thread runs messages. So
// every thread that builds a CKestrin (or calls Register while one lives)
// has one library window of the client class, and a thread is known to run
// messages once its window has handled a message the library posted to it
// (kCheckWindow, posted when the window is made). The connection is made on
// the thread of the first object; from then on:
//   - a thread known to run messages takes it over whenever the holder is not
//     known to run messages: when it builds an object, calls Register, or
//     its window's first check is handled;
//   - when the holder ends or its window is destroyed, the connection goes to
//     a thread that runs messages, else to any thread with a window: among
//     equals the one that built an object last.
// A takeover says goodbye for the old window, moves the idle hook (set for
// the new thread from whichever thread decides) and says hello, starting the
// agent when no manager window answers, as a connect does. Decided inside a
// loss (under the loader lock, perhaps), it only posts: the hello goes at
// once, and when no agent answers, the start of one is left to the new
// holder's thread (kReconnectWindow), since nothing there may start a
// program.
//
// When a window goes: a window is in use while the connection lives and its
// thread has built an object or registered since the connection was made, or
// while it holds the connection (a thread that builds and destroys objects in
// turn keeps one window). When the last object goes, every window is let go;
// one no longer in use is destroyed by its own thread (only that thread can):
// at once when it is the thread that closed, else when that thread handles
// the check posted to it, or next builds or destroys an object. A thread
// that never runs messages keeps it until then, or until it ends and the
// system takes it; a new connection takes it up again. So a thread has at
// most one library window at any time, whatever the number of objects or
// connections it saw, and posts to a window never pile up: one check at a
// time.
//
// Each window has a child, its witness: the system destroys children before
// a window's last message (WM_NCDESTROY), so a WM_NCDESTROY whose witness
// still lives came from another program, not from the window's end.
#include "connection_private.h"

#include <new>

#include "allow_message.h"
#include "manager_messages.h"
#include "message_windows.h"

namespace Kestrin1 {

struct ThreadWindow {
  ThreadWindow* m_Next;
  DWORD m_Thread;
  HWND m_Window;       // null: none (not made, lost, or taken to be destroyed)
  int m_Objects;       // live objects its thread built
  bool m_Joined;       // its thread built an object or registered since the connection was made
  bool m_RunsMessages;  // its window has handled a message the library posted
  bool m_CheckPosted;  // a kCheckWindow waits in its queue
  unsigned m_LastBuilt;  // when its thread last built an object (a count)
};

namespace {

ThreadWindow* g_Threads = nullptr;  // under the lock
unsigned g_Builds = 0;              // under the lock

ThreadWindow* Find(DWORD thread) {
  for (ThreadWindow* t = g_Threads; t; t = t->m_Next)
    if (t->m_Thread == thread) return t;
  return nullptr;
}

bool HasLiveWindow(const ThreadWindow* t) { return t && t->m_Window && IsWindow(t->m_Window); }

bool HoldsConnection(const ThreadWindow* t) {
  return t->m_Window && t->m_Window == g_Connection.m_ClientWindow;
}

bool InUse(const ThreadWindow* t) {
  return t->m_Joined || HoldsConnection(t);
}

// A record with no window and no object goes.
void Tidy(ThreadWindow* gone) {
  if (gone->m_Window || gone->m_Objects > 0) return;
  for (ThreadWindow** link = &g_Threads; *link; link = &(*link)->m_Next) {
    if (*link == gone) {
      *link = gone->m_Next;
      delete gone;
      return;
    }
  }
}

void PostCheck(ThreadWindow* t) {
  if (t->m_CheckPosted || !t->m_Window) return;
  t->m_CheckPosted = PostMessageA(t->m_Window, kCheckWindow, 0, 0) != FALSE;
}

// A window no longer in use on another thread: its thread destroys it when
// it handles the check (this thread's own goes when the caller is done with
// the lock: TakeIdleWindowHere).
void LetGo(ThreadWindow* t) {
  if (t->m_Thread != GetCurrentThreadId() && !InUse(t)) PostCheck(t);
}

ThreadWindow* Holder() {
  return g_Connection.m_ClientWindow ? Find(g_Connection.m_ConnectionThread) : nullptr;
}

bool HolderRunsMessages() {
  const ThreadWindow* h = Holder();
  return h && h->m_RunsMessages && IsWindow(h->m_Window);
}

// The connection loses its client window: the agent hears goodbye for it,
// the idle hook goes, and the old window is let go unless still in use.
void DropClientWindow() {
  ThreadWindow* old = Holder();
  SayGoodbye();
  RemoveIdleHook();
  __atomic_store_n(&g_Connection.m_ClientWindow, static_cast<HWND>(nullptr), __ATOMIC_RELEASE);
  g_Connection.m_ConnectionThread = 0;
  if (old) LetGo(old);
}

// t's window becomes the client window: see the top of the file. The client
// window and the hook change in one step each, never passing through none.
// With helloNow false nothing here waits or starts a program.
void Adopt(ThreadWindow* t, bool helloNow) {
  ThreadWindow* old = Holder();
  SayGoodbye();
  __atomic_store_n(&g_Connection.m_ClientWindow, t->m_Window, __ATOMIC_RELEASE);
  g_Connection.m_ConnectionThread = t->m_Thread;
  MoveIdleHook(t->m_Thread);
  if (old) LetGo(old);
  if (helloNow)
    Reconnect();
  else if (!HelloIfAgentThere())
    PostMessageA(t->m_Window, kReconnectWindow, 0, 0);  // the agent is started from there
}

// The connection has no window: it goes to the best thread in use with a
// live window; none: it waits for the next object or Register.
void HandOver(bool helloNow) {
  ThreadWindow* best = nullptr;
  for (ThreadWindow* t = g_Threads; t; t = t->m_Next) {
    if (!InUse(t) || !HasLiveWindow(t)) continue;
    if (!best || (t->m_RunsMessages && !best->m_RunsMessages) ||
        (t->m_RunsMessages == best->m_RunsMessages && t->m_LastBuilt > best->m_LastBuilt))
      best = t;
  }
  if (best) Adopt(best, helloNow);
}

// t runs messages and has joined the connection: it takes the connection
// when the holder is not known to run messages.
void TakeOverIfHolderIdle(ThreadWindow* t) {
  if (!g_Connection.m_Connected || !t || !t->m_Joined || !t->m_RunsMessages ||
      HoldsConnection(t) || !HasLiveWindow(t) || HolderRunsMessages())
    return;
  Adopt(t, true);
}

// The client window's loss: its record forgets it (unless its thread has
// made a new one since), the connection drops it.
void LoseClientWindow() {
  ThreadWindow* h = Holder();
  if (h && HoldsConnection(h)) {
    h->m_Window = nullptr;
    h->m_CheckPosted = false;
  }
  DropClientWindow();
  if (h) Tidy(h);
}

bool IsOurProcedure(HWND window) {
  return GetWindowLongPtrA(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(ClientWindowProc);
}

// Threads that made a library window are marked in a thread-local slot, so
// that their detach from the library knows them without a lock.
DWORD g_LibraryThreadSlot = TLS_OUT_OF_INDEXES;

void MarkLibraryThread() {
  DWORD slot = __atomic_load_n(&g_LibraryThreadSlot, __ATOMIC_ACQUIRE);
  if (slot == TLS_OUT_OF_INDEXES) {
    DWORD mine = TlsAlloc();
    if (mine == TLS_OUT_OF_INDEXES) return;
    DWORD none = TLS_OUT_OF_INDEXES;
    if (__atomic_compare_exchange_n(&g_LibraryThreadSlot, &none, mine, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      slot = mine;
    } else {
      TlsFree(mine);
      slot = none;
    }
  }
  TlsSetValue(slot, reinterpret_cast<void*>(1));
}

}  // namespace

bool HaveWindowHere() { return HasLiveWindow(Find(GetCurrentThreadId())); }

// A message-only window of the client class on this thread with its witness,
// "KestrinMessage" let through its filter.
HWND CreateLibraryWindow() {
  using namespace kestrin::manager;
  ProcessConnection& c = g_Connection;
  if (!__atomic_load_n(&c.m_MessageId, __ATOMIC_ACQUIRE))
    __atomic_store_n(&c.m_MessageId, RegisterWindowMessageA(kMessageName), __ATOMIC_RELEASE);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ClientWindowProc;
  windowClass.hInstance = c.m_Module;
  windowClass.lpszClassName = kClientClass;
  RegisterClassA(&windowClass);  // fails harmlessly when registered before
  HWND window = CreateWindowExA(0, kClientClass, kClientTitle, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, c.m_Module, nullptr);
  if (!window) return nullptr;
  if (!IsOurProcedure(window)) {
    // The class outlived an earlier load of this library (a window of it
    // still waited for its thread then): this load's procedure takes over.
    SetClassLongPtrA(window, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(ClientWindowProc));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ClientWindowProc));
  }
  // The witness: a child of the same class, untitled (no search by title
  // finds it, and it hears nothing). Without it every WM_NCDESTROY is taken
  // for the window's end.
  CreateWindowExA(0, kClientClass, "", WS_CHILD, 0, 0, 0, 0, window, nullptr, c.m_Module, nullptr);
  AllowMessage(window, c.m_MessageId);
  MarkLibraryThread();
  return window;
}

ThreadWindow* JoinThread(HWND made) {
  const DWORD self = GetCurrentThreadId();
  ThreadWindow* t = Find(self);
  if (!t) {
    t = new (std::nothrow) ThreadWindow();
    if (!t) return nullptr;  // the caller destroys the made window (no record holds it)
    t->m_Thread = self;
    t->m_Next = g_Threads;
    g_Threads = t;
  }
  if (made && !HasLiveWindow(t)) {
    t->m_Window = made;
    t->m_RunsMessages = false;
    t->m_CheckPosted = false;
    PostCheck(t);
  }
  return t;
}

void CountObject(ThreadWindow* t, int change) {
  if (!t) return;
  t->m_Objects += change;
  if (change > 0) {
    t->m_Joined = true;
    t->m_LastBuilt = ++g_Builds;
  }
  Tidy(t);
}

void MarkRegistered(ThreadWindow* t) {
  if (t) t->m_Joined = true;
}

HWND WindowOf(const ThreadWindow* t) { return t && HasLiveWindow(t) ? t->m_Window : nullptr; }

void LetGoAtClose() {
  ThreadWindow* t = g_Threads;
  while (t) {
    ThreadWindow* next = t->m_Next;
    t->m_Joined = false;
    LetGo(t);
    Tidy(t);
    t = next;
  }
}

void CheckHolder(ThreadWindow* here) {
  ProcessConnection& c = g_Connection;
  // The client window went unseen (its thread was ended without a detach,
  // say): lost.
  if (c.m_ClientWindow && !IsWindow(c.m_ClientWindow)) LoseClientWindow();
  if (!c.m_ClientWindow)
    HandOver(true);
  else
    TakeOverIfHolderIdle(here);
}

HWND TakeIdleWindowHere() {
  ThreadWindow* t = Find(GetCurrentThreadId());
  if (!t || !t->m_Window || InUse(t)) return nullptr;
  HWND window = t->m_Window;
  t->m_Window = nullptr;
  t->m_CheckPosted = false;
  Tidy(t);
  return window;
}

void LoseThread(DWORD thread) {
  ThreadWindow* t = Find(thread);
  if (!t) return;
  if (HoldsConnection(t)) {
    LoseClientWindow();  // it forgets the window too
    HandOver(false);
    return;
  }
  t->m_Window = nullptr;  // the system takes it with the thread
  t->m_CheckPosted = false;
  Tidy(t);
}

void LoseWindow(HWND window) {
  if (!window || window != g_Connection.m_ClientWindow) return;
  LoseClientWindow();
  HandOver(false);
}

void OnWindowChecked(HWND window) {
  HWND idle = nullptr;
  {
    ConnectionLock hold;
    ThreadWindow* t = Find(GetCurrentThreadId());
    if (!t || t->m_Window != window) {
      idle = window;  // no record holds it
    } else {
      t->m_CheckPosted = false;
      t->m_RunsMessages = true;
      TakeOverIfHolderIdle(t);
      idle = TakeIdleWindowHere();
    }
  }
  if (idle) DestroyWindow(idle);
}

void OnReconnectAsked(HWND window) {
  bool holds;
  {
    ConnectionLock hold;
    ThreadWindow* t = Find(GetCurrentThreadId());
    if (t && t->m_Window == window) t->m_RunsMessages = true;
    holds = window == g_Connection.m_ClientWindow;
  }
  if (holds) Reconnect();
}

void OnThreadDetach() {
  const DWORD slot = __atomic_load_n(&g_LibraryThreadSlot, __ATOMIC_ACQUIRE);
  if (slot == TLS_OUT_OF_INDEXES || !TlsGetValue(slot)) return;  // it never made a library window
  NoteLoss(GetCurrentThreadId(), nullptr);
}

void ReleaseAtUnload() {
  ProcessConnection& c = g_Connection;
  {
    ConnectionLock hold;
    RemoveIdleHook();
    __atomic_store_n(&c.m_ClientWindow, static_cast<HWND>(nullptr), __ATOMIC_RELEASE);
    c.m_ConnectionThread = 0;
    c.m_Connected = false;
    // Nothing is handed on any more: the losses and the threads' records go
    // (their windows with the rest below), and so does the threads' mark.
    ForgetLossesAtUnload();
    while (ThreadWindow* t = g_Threads) {
      g_Threads = t->m_Next;
      delete t;
    }
    const DWORD slot = __atomic_exchange_n(&g_LibraryThreadSlot,
                                           static_cast<DWORD>(TLS_OUT_OF_INDEXES), __ATOMIC_ACQ_REL);
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
    ReleaseView();
  }
  // Every client window of this process that runs this module's procedure:
  // the connection's own, the other threads', and those whose close waits
  // for a thread that has not run its messages yet.
  // Gathered first: destroying them changes what the search walks.
  HWND left = nullptr;
  for (HWND ours : kestrin::manager::ClientWindowsOf(GetCurrentProcessId())) {
    if (!IsOurProcedure(ours)) continue;
    if (GetWindowThreadProcessId(ours, nullptr) == GetCurrentThreadId()) {
      DestroyWindow(ours);
    } else {
      // Another thread's window: it closes when that thread pumps, with the
      // system's procedure, since this one is about to be unmapped.
      // Its witness too: the close destroys the child with it.
      SetWindowLongPtrA(ours, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
      if (HWND witness = GetWindow(ours, GW_CHILD))
        SetWindowLongPtrA(witness, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
      PostMessageA(ours, WM_CLOSE, 0, 0);
      left = ours;
    }
  }
  // The class names this module's procedure: unregistered when no window of
  // it is left, else pointed at the system's procedure.
  if (!UnregisterClassA(kestrin::manager::kClientClass, c.m_Module) && left)
    SetClassLongPtrA(left, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
  // A thread that entered the procedure before the change (handling the
  // check that the last object's destroy posted to it, say) is still inside.
  WaitForCallsInFlight();
}

}  // namespace Kestrin1
