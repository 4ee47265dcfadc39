// CKestrin: the objects, their states, the callback and the static requests.
//
// Rule: an object's state lives from its construction to its destruction,
// on whichever threads these run; a state that the connection's thread is
// applying a notice to when its object is destroyed (on another thread) is
// retired and freed by that thread when the notice is done. Only the newest
// live object's state follows the device. The callback is called on the thread
// that holds the connection (thread_windows.cpp), never under the lock.
#include "connection_private.h"

#include <stddef.h>

#include <new>

#include "manager_messages.h"

namespace Kestrin1 {

namespace {

long KESTRIN1_CALLBACK NullCallback(unsigned int, long) { return 0; }

KestrinCallback LoadCallback() {
  return __atomic_load_n(&AJLSKDFHEIEMUWPMXURSKDFNB.m_Callback, __ATOMIC_ACQUIRE);
}

// The callback word is exported and writable: a null one calls nothing.
void CallBack(unsigned int event, long param) {
  if (KestrinCallback callback = LoadCallback()) callback(event, param);
}

// One CKestrin's state with the connection's bookkeeping of it.
struct StateEntry {
  ConnectionState m_State;  // first: CKestrin::m_pConnection points here
  StateEntry* m_Next;       // the live list, newest first
  int m_Uses;               // notices being applied to it
  bool m_Retired;           // its object is gone
  ThreadWindow* m_Thread;   // the record of the thread that built its object
};
static_assert(offsetof(StateEntry, m_State) == 0, "a state is its entry");

StateEntry* g_LiveStates = nullptr;  // under the lock

StateEntry* EntryOf(ConnectionState* state) { return reinterpret_cast<StateEntry*>(state); }

void FreeEntry(StateEntry* entry) {
  if (g_FreeStateMemory)
    g_FreeStateMemory(entry, sizeof *entry);
  else
    ::operator delete(entry);
}

void Unlink(StateEntry* entry) {
  for (StateEntry** link = &g_LiveStates; *link; link = &(*link)->m_Next) {
    if (*link == entry) {
      *link = entry->m_Next;
      return;
    }
  }
}

ConnectionState* CurrentState() {
  return __atomic_load_n(&g_Connection.m_CurrentState, __ATOMIC_ACQUIRE);
}

// The newest object's state, held for one notice; null when there is none.
StateEntry* HoldCurrentState() {
  ConnectionLock hold;
  ConnectionState* state = CurrentState();
  if (!state) return nullptr;
  StateEntry* entry = EntryOf(state);
  ++entry->m_Uses;
  return entry;
}

void ReleaseState(StateEntry* entry) {
  bool free;
  {
    ConnectionLock hold;
    free = --entry->m_Uses == 0 && entry->m_Retired;
  }
  if (free) FreeEntry(entry);
}

// A notice's event; false when the callback destroyed the object whose state
// the notice was updating (or built a newer one).
bool NoticeEvent(const ConnectionState* state, unsigned int event, long param) {
  CallBack(event, param);
  return CurrentState() == state;
}

// This thread's record with its library window (made outside the lock when
// it had none: its creation runs the host's hooks), under the lock; a window
// made but not taken (a hook of the host built an object on this thread
// while it was made) is handed back in *unused, for the caller to destroy
// after the lock.
ThreadWindow* JoinHere(HWND made, HWND* unused) {
  ThreadWindow* t = JoinThread(made);
  *unused = made && WindowOf(t) != made ? made : nullptr;
  return t;
}

HWND WindowToMakeHere() {
  bool have;
  {
    ConnectionLock hold;
    have = HaveWindowHere();
  }
  return have ? nullptr : CreateLibraryWindow();
}

}  // namespace

void (*g_FreeStateMemory)(void* block, size_t bytes) = nullptr;
TicClock g_TicClock = SystemTic;

uint16_t SystemTic() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<uint16_t>(now.dwLowDateTime >> 11);
}

int NoticesHolding(const ConnectionState* state) {
  ConnectionLock hold;
  return reinterpret_cast<const StateEntry*>(state)->m_Uses;
}

void ApplyNoticeToNewest(uint16_t lowWord, uint32_t buttons) {
  if (StateEntry* entry = HoldCurrentState()) {
    ApplyDeviceStateNotice(&entry->m_State, lowWord, buttons, NoticeEvent);
    ReleaseState(entry);
  }
}

void CallBackWakeup(long param) { CallBack(EventWakeup, param); }

void PrimeLiveStates(const DeviceMotionRecord* record) {
  for (StateEntry* entry = g_LiveStates; entry; entry = entry->m_Next)
    PrimeReadState(&entry->m_State, record);
}

CKestrin::CKestrin(unsigned short, EAccessMode) : m_Motion(), m_Scroll(), m_pConnection(nullptr) {
  StateEntry* entry = static_cast<StateEntry*>(::operator new(sizeof(StateEntry), std::nothrow));
  if (!entry) return;
  ResetConnectionState(&entry->m_State);
  entry->m_Uses = 0;
  entry->m_Retired = false;
  HWND made = WindowToMakeHere();
  HWND unused = nullptr;
  {
    // Never joins a connection that another thread is closing: the close
    // runs under the same lock.
    ConnectionLock hold;
    ProcessConnection& c = g_Connection;
    ThreadWindow* here = JoinHere(made, &unused);
    entry->m_Thread = here;
    CountObject(here, +1);
    ++c.m_Objects;
    if (!c.m_Connected) {
      Connect(WindowOf(here), GetCurrentThreadId());
      c.m_Connected = true;
    }
    PrimeReadState(&entry->m_State, MotionRecord());
    entry->m_Next = g_LiveStates;
    g_LiveStates = entry;
    __atomic_store_n(&c.m_CurrentState, &entry->m_State, __ATOMIC_RELEASE);
    CheckHolder(here);
  }
  if (unused) DestroyWindow(unused);
  m_pConnection = &entry->m_State;
}

CKestrin::~CKestrin() {
  ConnectionState* state = m_pConnection;
  if (!state) return;
  StateEntry* entry = EntryOf(state);
  bool free;
  HWND idle;
  {
    ConnectionLock hold;
    // Notices stop reaching this state. When it was the newest, the newest
    // object still alive (the head of the live list) follows the device from
    // now on, so a host that keeps an older object goes on hearing; an older
    // object leaves the newest one's notices alone.
    Unlink(entry);
    ConnectionState* expected = state;
    ConnectionState* next = g_LiveStates ? &g_LiveStates->m_State : nullptr;
    __atomic_compare_exchange_n(&g_Connection.m_CurrentState, &expected, next, false,
                                __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    entry->m_Retired = true;
    free = entry->m_Uses == 0;
    CountObject(entry->m_Thread, -1);
    if (--g_Connection.m_Objects == 0) CloseConnection();
    idle = TakeIdleWindowHere();  // this thread's window, when nothing needs it any more
  }
  if (idle) DestroyWindow(idle);
  m_pConnection = nullptr;
  if (free) FreeEntry(entry);
}

CKestrin& CKestrin::operator=(const CKestrin& other) {
  m_Motion = other.m_Motion;
  m_Scroll = other.m_Scroll;
  m_pConnection = other.m_pConnection;
  return *this;
}

int CKestrin::Register(KestrinCallback callback, unsigned long processId) {
  // A null callback is no callback: the do-nothing one is kept instead.
  KestrinCallback stored = callback ? callback : NullCallback;
  __atomic_store_n(&AJLSKDFHEIEMUWPMXURSKDFNB.m_Callback, stored, __ATOMIC_RELEASE);
  if (processId != GetCurrentProcessId()) TellAssociation(static_cast<DWORD>(processId));
  // While a connection lives, this thread may bring the events here: it gets
  // a window (kept until the connection closes) and takes the connection
  // over once it is seen to run messages, if the holder is not.
  bool connected;
  {
    ConnectionLock hold;
    connected = g_Connection.m_Connected;
  }
  if (!connected) return 1;
  HWND made = WindowToMakeHere();
  HWND unused = nullptr;
  {
    ConnectionLock hold;
    if (g_Connection.m_Connected) {
      ThreadWindow* here = JoinHere(made, &unused);
      MarkRegistered(here);
      CheckHolder(here);
    } else {
      unused = made;
    }
  }
  if (unused) DestroyWindow(unused);
  return 1;
}

int CKestrin::UnRegister(unsigned long) {
  KestrinCallback none = NullCallback;
  __atomic_store_n(&AJLSKDFHEIEMUWPMXURSKDFNB.m_Callback, none, __ATOMIC_RELEASE);
  return 1;
}

void CKestrin::FocusChanged(int gained) {
  using namespace kestrin::manager;
  if (!__atomic_load_n(&g_Connection.m_ManagerWindow, __ATOMIC_ACQUIRE)) return;
  PostToManager(RequestWParam(gained ? ClientFocusGained : ClientFocusLost));
}

void CKestrin::RequestWakeup() {
  __atomic_store_n(&g_Connection.m_WakeupRequested, 1, __ATOMIC_RELEASE);
}

unsigned short CKestrin::GetKestrinCount() {
  __atomic_store_n(&g_Connection.m_NextIdPending, 1, __ATOMIC_RELEASE);
  return 1;
}

unsigned short CKestrin::GetNextKestrinId() {
  return __atomic_exchange_n(&g_Connection.m_NextIdPending, 0, __ATOMIC_ACQ_REL) ? 1 : 0;
}

unsigned short CKestrin::GetKestrinId() { return 1; }
CKestrin::EAccessMode CKestrin::GetAccessMode() { return AccessModeDefault; }
CKestrin::EAccessMode CKestrin::SetAccessMode(EAccessMode) { return AccessModeDefault; }
unsigned int CKestrin::GetLastError(unsigned long*) { return 0; }

char* CKestrin::GetErrorText(unsigned int) {
  static char text[] = "CKestrin::GetErrorText() not implemented!";
  return text;
}

ProcessConnection g_Connection = {};

}  // namespace Kestrin1

Kestrin1::KestrinConnectionGlobals AJLSKDFHEIEMUWPMXURSKDFNB = {
    &Kestrin1::g_Connection.m_View, &Kestrin1::g_Connection.m_ManagerWindow,
    &Kestrin1::g_Connection.m_MessageId, Kestrin1::NullCallback};
