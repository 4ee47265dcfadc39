// The connect sequence, the reconnect on every ManagerStarted (and on every
// takeover of the connection), the section and its one view, the close done
// by the last object, and the requests posted to the agent.
//
// One connection per process. It is made by the first CKestrin and kept
// while any CKestrin lives; the last one to go closes it (hook, section
// handle, client window) and says goodbye to the agent, and a CKestrin built
// after that connects again, so a client that closes and reopens its only
// object keeps hearing events and reading motion, the device's current state
// at once. Which thread's window is the client window, and when windows go:
// thread_windows.cpp.
//
// The view is mapped once per process, the first time the section can be
// opened, and stays mapped until the process ends (a motion read on another
// thread, or a client that took the view's address from the exported
// globals, may use it at any time), together with the section handle it was
// mapped from. While this process holds that handle the section keeps its
// name, so a service that starts again opens the same section and publishes
// into it, and the one view serves every connection, whatever the number of
// connections and service restarts. Every reconnect still opens the section
// anew for the connection's own handle, which the close gives back.
#include "connection_private.h"

#include "manager_messages.h"

namespace Kestrin1 {

namespace {

HWND ManagerWindow() {
  return static_cast<HWND>(__atomic_load_n(&g_Connection.m_ManagerWindow, __ATOMIC_ACQUIRE));
}

void PostAssociation(DWORD processId);

void SayHello() {
  PostToManager(kestrin::manager::RequestWParam(kestrin::manager::ClientHello));
  if (DWORD associated = __atomic_load_n(&g_Connection.m_AssociatedProcess, __ATOMIC_ACQUIRE))
    PostAssociation(associated);
}

// The agent keeps the process a client works for with its window: every
// hello (a new agent's, a window handed the connection) tells it again.
void PostAssociation(DWORD processId) {
  using namespace kestrin::manager;
  PostToManager(RequestWParam(ClientProcessHigh, static_cast<uint16_t>(processId >> 16)));
  PostToManager(RequestWParam(ClientProcessLow, static_cast<uint16_t>(processId)));
}

// The connection's own handle of this open replaces the earlier one, which is
// closed. The view is mapped when there is none yet (see above); every live
// state is primed from it before a read can see it.
void OpenSection() {
  ConnectionLock hold;
  ProcessConnection& c = g_Connection;
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kSectionName);
  if (!mapping) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) ReportError("OpenFileMapping() failed: <%ld> %s\n", error);
    return;
  }
  HANDLE earlier = __atomic_exchange_n(&c.m_Mapping, mapping, __ATOMIC_ACQ_REL);
  if (earlier) CloseHandle(earlier);
  if (__atomic_load_n(&c.m_View, __ATOMIC_ACQUIRE)) return;
  HANDLE kept = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), mapping, GetCurrentProcess(), &kept, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    ReportError("DuplicateHandle() failed: <%ld> %s\n", GetLastError());
    return;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  void* view = MapViewOfFile(kept, FILE_MAP_READ, 0, 0, SectionBytesForPageSize(info.dwPageSize));
  if (!view) {
    ReportError("MapViewOfFile() failed: <%ld> %s\n", GetLastError());
    CloseHandle(kept);
    return;
  }
  PrimeLiveStates(static_cast<const DeviceMotionRecord*>(view) + 1);
  c.m_ViewSection = kept;
  __atomic_store_n(&c.m_View, view, __ATOMIC_RELEASE);
}

}  // namespace

void PostToManager(uint32_t wParam) {
  PostMessageA(ManagerWindow(), g_Connection.m_MessageId, wParam,
               reinterpret_cast<LPARAM>(__atomic_load_n(&g_Connection.m_ClientWindow,
                                                        __ATOMIC_ACQUIRE)));
}

void TellAssociation(DWORD processId) {
  __atomic_store_n(&g_Connection.m_AssociatedProcess, processId, __ATOMIC_RELEASE);
  PostAssociation(processId);
}

void SayGoodbye() {
  if (g_Connection.m_ClientWindow && ManagerWindow())
    PostToManager(kestrin::manager::RequestWParam(kestrin::manager::ClientGoodbye));
}

void InstallIdleHook(DWORD thread) {
  ProcessConnection& c = g_Connection;
  if (!c.m_IdleHook && thread)
    c.m_IdleHook = SetWindowsHookExA(WH_FOREGROUNDIDLE, ForegroundIdleProc, nullptr, thread);
}

void MoveIdleHook(DWORD thread) {
  HHOOK hook = SetWindowsHookExA(WH_FOREGROUNDIDLE, ForegroundIdleProc, nullptr, thread);
  if (HHOOK old = __atomic_exchange_n(&g_Connection.m_IdleHook, hook, __ATOMIC_ACQ_REL))
    UnhookWindowsHookEx(old);
}

// Any thread of the process may remove it; it fails harmlessly when the hook
// went with its thread.
void RemoveIdleHook() {
  if (HHOOK hook = __atomic_exchange_n(&g_Connection.m_IdleHook, static_cast<HHOOK>(nullptr),
                                       __ATOMIC_ACQ_REL))
    UnhookWindowsHookEx(hook);
}

const DeviceMotionRecord* MotionRecord() {
  const void* view = __atomic_load_n(&g_Connection.m_View, __ATOMIC_ACQUIRE);
  return view ? static_cast<const DeviceMotionRecord*>(view) + 1 : nullptr;
}

void Connect(HWND clientWindow, DWORD thread) {
  ProcessConnection& c = g_Connection;
  __atomic_store_n(&c.m_ClientWindow, clientWindow, __ATOMIC_RELEASE);
  c.m_ConnectionThread = clientWindow ? thread : 0;
  Reconnect();
  if (clientWindow) InstallIdleHook(thread);
}

bool HelloIfAgentThere() {
  using namespace kestrin::manager;
  // A message-only window is found only among the children of HWND_MESSAGE:
  // FindWindowA never sees it on Windows (it does under Wine).
  HWND manager = FindWindowExA(HWND_MESSAGE, nullptr, kManagerClass, kManagerTitle);
  __atomic_store_n(&g_Connection.m_ManagerWindow, static_cast<void*>(manager), __ATOMIC_RELEASE);
  if (manager) SayHello();
  return manager != nullptr;
}

void Reconnect() {
  if (!HelloIfAgentThere()) {
    StartAgent();  // its ManagerStarted brings us back here
    return;
  }
  OpenSection();
}

void CloseConnection() {
  ProcessConnection& c = g_Connection;
  RemoveIdleHook();
  if (HANDLE mapping = __atomic_exchange_n(&c.m_Mapping, static_cast<HANDLE>(nullptr), __ATOMIC_ACQ_REL))
    CloseHandle(mapping);
  SayGoodbye();
  __atomic_store_n(&c.m_ClientWindow, static_cast<HWND>(nullptr), __ATOMIC_RELEASE);
  c.m_ConnectionThread = 0;
  c.m_Connected = false;
  LetGoAtClose();
}

void ReleaseView() {
  ProcessConnection& c = g_Connection;
  if (HANDLE mapping = __atomic_exchange_n(&c.m_Mapping, static_cast<HANDLE>(nullptr), __ATOMIC_ACQ_REL))
    CloseHandle(mapping);
  if (void* view = __atomic_exchange_n(&c.m_View, static_cast<void*>(nullptr), __ATOMIC_ACQ_REL))
    UnmapViewOfFile(view);
  if (c.m_ViewSection) CloseHandle(c.m_ViewSection);
  c.m_ViewSection = nullptr;
}

}  // namespace Kestrin1
