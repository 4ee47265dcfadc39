// The process's connection inside Kestrin1: one client window, one idle hook,
// one registered message, one section handle and one view, shared by every
// CKestrin of the process. Prototypes of the library's own files; the tests
// link the same objects and look at these globals.
//
// Where each rule lives:
//   connection_lock.cpp  the one lock, and the losses noted without it
//   connect.cpp          the connect sequence, the reconnect, the section and
//                        its one view, the close, the requests to the agent
//   thread_windows.cpp   every thread's library window, which one holds the
//                        connection, when the connection moves and when a
//                        window goes
//   client_window.cpp    the window procedure (what it takes from outside)
//                        and the idle hook
//   kestrin.cpp          CKestrin: objects, their states and the callback
#pragma once
#include <windows.h>

#include <string>

#include "connection_state.h"

namespace Kestrin1 {

struct ProcessConnection {
  HWND m_ClientWindow;    // "KestrinClient1", message-only; null when none
  HHOOK m_IdleHook;       // WH_FOREGROUNDIDLE of the client window's thread
  void* m_ManagerWindow;  // "KestrinManager" (an HWND) as last looked up
  unsigned int m_MessageId;  // "KestrinMessage"
  HANDLE m_Mapping;       // section handle from the last successful open
  void* m_View;           // read-only view of the section, mapped once per process
  LONG m_WakeupRequested;
  LONG m_NextIdPending;
  ConnectionState* m_CurrentState;  // the newest CKestrin's: notices update it
  bool m_Connected;       // the connect sequence has run and nothing closed it (under the lock)
  LONG m_Objects;         // live CKestrin objects; the last one closes (under the lock)
  HINSTANCE m_Module;
  DWORD m_ConnectionThread;  // the client window's thread; 0 when there is no window (under the lock)
  DWORD m_AssociatedProcess;  // the other process Register named last; 0 when none
  HANDLE m_ViewSection;   // the section handle the view was mapped from, kept with the view
};

extern ProcessConnection g_Connection;

// ---- the lock (connection_lock.cpp) ----

// Held around the connection's bookkeeping only: never across the creation or
// destruction of a window (which run the host's hooks), a call of the
// host's callback, or a wait for another thread. Recursive. As the
// outermost hold ends, losses noted meanwhile are worked off.
class ConnectionLock {
 public:
  ConnectionLock();
  ~ConnectionLock();
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;
};

// A library window gone for good: every window of an ending thread (thread
// non-zero), or the client window at its real end. Safe under the loader
// lock: it takes no lock and waits for nothing; the loss is worked off at
// once when the lock is free, else by its owner as it lets go.
void NoteLoss(DWORD thread, HWND window);

// ---- connect.cpp ----

// Connect sequence (the first object of a connection; clientWindow is the
// constructing thread's, null when it has none), reconnect (on every
// ManagerStarted, and when a thread takes the connection over), and the
// close done when the last CKestrin goes; each handle, window and hook is
// released once. Under the lock, except the reconnect.
void Connect(HWND clientWindow, DWORD thread);
void Reconnect();
// The first step of the reconnect, posts only: the manager window looked up
// again and, when there is one, the hello. False when there is none.
bool HelloIfAgentThere();
void CloseConnection();
// Requests to the agent, for the client window as it is now.
void PostToManager(uint32_t wParam);
void SayGoodbye();
// Remembers the process this one works for and tells the agent.
void TellAssociation(DWORD processId);
// The idle hook of the client window's thread, set and removed from any
// thread.
void InstallIdleHook(DWORD thread);
void RemoveIdleHook();
// The idle hook set for another thread, the one before removed (a takeover).
void MoveIdleHook(DWORD thread);
// The section's view and its handles are given back (library unload only).
void ReleaseView();

// ---- thread_windows.cpp ----

// The calling thread's library window: HaveWindowHere (under the lock) says
// whether it has a live one; CreateLibraryWindow (never under the lock) makes
// one; JoinThread (under the lock) enters a made window in this thread's
// record, unless the record already has a live one, and returns the record
// (null when it cannot be had). WindowOf: a record's live window, or null.
bool HaveWindowHere();
HWND CreateLibraryWindow();
struct ThreadWindow;
ThreadWindow* JoinThread(HWND made);
HWND WindowOf(const ThreadWindow* t);
// A record's live objects, and its Register (under the lock): either joins
// its thread to the connection, which keeps its window until the close.
void CountObject(ThreadWindow* t, int change);
void MarkRegistered(ThreadWindow* t);
// Which thread holds the connection now (under the lock, connected): a
// client window that went unseen is lost; a connection without a window goes
// to the best thread; a holder not known to run messages gives way to here
// when here does.
void CheckHolder(ThreadWindow* here);
// The close lets go of every window no longer in use (under the lock).
void LetGoAtClose();
// This thread's library window when it is no longer in use, taken out of the
// books for the caller to destroy once the lock is let go (under the lock);
// null when none.
HWND TakeIdleWindowHere();
// Losses noted by NoteLoss, worked off under the lock.
void LoseThread(DWORD thread);
void LoseWindow(HWND window);
void ForgetLossesAtUnload();
// The library's private messages, handled on the window's own thread.
void OnWindowChecked(HWND window);
void OnReconnectAsked(HWND window);
// A thread is ending: when it made a library window, the connection is
// handed on (without waiting: the loader lock is held).
void OnThreadDetach();
// The library is being unloaded while the process goes on: the hook goes,
// this thread's client windows are destroyed and other threads' are handed
// the system's window procedure (they close when their thread pumps), and
// the class goes with the last of them; the view goes too.
void ReleaseAtUnload();
// Returns once no thread runs this module's window procedure or idle hook
// (see client_window.cpp); called by the unload, with no lock held.
void WaitForCallsInFlight();

// Private messages of the library's windows (their class is the library's
// own). kCheckWindow: posted when a window is made and when another thread
// no longer needs it; its handling shows that the thread runs messages.
// kReconnectWindow: a window handed the connection by a loss, with no agent
// to say hello to, reconnects (and starts the agent).
constexpr UINT kCheckWindow = WM_USER + 1;
constexpr UINT kReconnectWindow = WM_USER + 2;

// ---- kestrin.cpp ----

// How the memory of a state is given back; null: operator delete. A test
// keeps the blocks here to see writes into states that are gone.
extern void (*g_FreeStateMemory)(void* block, size_t bytes);

// The notices being applied to a state now: the window procedure holds the
// newest object's state for each one, and a state is freed only when none
// holds it.
int NoticesHolding(const ConnectionState* state);
// One DeviceStateNotice applied to the newest object's state, its events
// called back (on the calling thread, without the lock).
void ApplyNoticeToNewest(uint16_t lowWord, uint32_t buttons);
// The idle wakeup's event.
void CallBackWakeup(long param);
// Every live state primed from record (under the lock).
void PrimeLiveStates(const DeviceMotionRecord* record);

// The tic source of the motion reads (the system time; tests put a clock of
// their own here).
extern TicClock g_TicClock;
uint16_t SystemTic();

LRESULT CALLBACK ClientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ForegroundIdleProc(int code, WPARAM wParam, LPARAM lParam);

// The installed agent's path, "<ProgramFiles>\Pellmor Vastine\Kestrin\KestrinElf.exe"
// ("C:\Program Files" when the variable cannot be read), LocalAlloc'ed; null
// (with a debug line) when the buffer cannot be had.
char* AgentProgramPath();
// Starts the agent with an empty command line and does not wait for it.
void StartAgent();

// Section record 1 of the view, or null while nothing is mapped.
const DeviceMotionRecord* MotionRecord();

// One "[Kestrin1] " debug line: format takes the error number (%ld) and the
// system text (%s).
void ReportError(const char* format, DWORD error);
// The system text of an error, without its trailing line break; kept until
// the next request (or FreeSystemText at unload).
const char* SystemText(DWORD error);
void FreeSystemText();

// Library load: the module and the display's refresh period.
void OnLibraryAttach(HINSTANCE module);
// unloading: FreeLibrary, not the end of the process.
void OnLibraryDetach(bool unloading);
float RefreshPeriodForRate(int refreshRate);

}  // namespace Kestrin1
