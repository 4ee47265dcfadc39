#include "device_access.h"

#include <windows.h>

#include <new>
#include <vector>

#include "module_lifetime.h"

using Kestrin1::CKestrin;

namespace {

// Kestrin1's connection, made by the first device object and closed with
// the last, has windows on every thread that made one, and its close (in the
// last CKestrin's destructor) posts their closes to those threads, whose
// Kestrin1 code handles them later: this module's unload takes Kestrin1 with
// it. So each thread that makes a device object gets a witness, and the
// last device object's end (whatever thread it runs on) keeps the module
// until every other such thread has handled what was posted to it
// (module_lifetime.h). Under g_DevicesLock, never held across a call.
struct DeviceThread {
  DWORD thread;
  HWND witness;
};
SRWLOCK g_DevicesLock = SRWLOCK_INIT;
std::vector<DeviceThread> g_DeviceThreads;
int g_LiveDevices = 0;  // device objects made and not yet freed

// A new device object on this thread; this thread's witness made when it
// has none (without one, its Kestrin1 windows are not waited for). Only a
// thread itself adds or replaces its entry; one left by an ended thread
// whose id came back has a witness that went with that thread.
void CountDevice() {
  const DWORD self = GetCurrentThreadId();
  auto mine = [self](const DeviceThread& t) { return t.thread == self; };
  bool witnessed = false;
  AcquireSRWLockExclusive(&g_DevicesLock);
  ++g_LiveDevices;
  for (const DeviceThread& t : g_DeviceThreads)
    witnessed = witnessed || (mine(t) && GetWindowThreadProcessId(t.witness, nullptr) == self);
  ReleaseSRWLockExclusive(&g_DevicesLock);
  if (witnessed) return;
  const HWND witness = MakeWitness();
  if (!witness) {
    ReportFailure("CreateWindowExW", GetLastError());
    return;
  }
  AcquireSRWLockExclusive(&g_DevicesLock);
  bool replaced = false;
  for (DeviceThread& t : g_DeviceThreads) {
    if (mine(t)) {
      t.witness = witness;
      replaced = true;
    }
  }
  if (!replaced) g_DeviceThreads.push_back(DeviceThread{self, witness});
  ReleaseSRWLockExclusive(&g_DevicesLock);
}

// Frees device, its connection and its handle; the last device object's
// end lets the module go only once the other device threads have handled
// what the connection's close posted to them.
void FreeDevice(DeviceAccess* device) {
  DeviceHandle* handle = device->owner;
  delete device->connection;
  delete device;
  delete handle;
  std::vector<DeviceThread> threads;
  AcquireSRWLockExclusive(&g_DevicesLock);
  if (--g_LiveDevices == 0) threads.swap(g_DeviceThreads);
  ReleaseSRWLockExclusive(&g_DevicesLock);
  std::vector<HWND> others;
  for (const DeviceThread& t : threads) {
    if (t.thread == GetCurrentThreadId())
      DestroyWindow(t.witness);
    else
      others.push_back(t.witness);
  }
  // This thread is in a call of the library (Destroy, or the device event
  // that freed it), whose caller holds the module while it takes its hold.
  if (!others.empty())
    ReleaseAfterWitnesses(HoldThisModule(), others.data(), static_cast<int>(others.size()));
}

// The end of a DeviceCallback call on a device destroyed during it. This
// thread goes on in this module's code and in Kestrin1's window procedure
// (which delivered the event) after this: both stay until it has run its
// messages again. The last call out frees the device, and gives back the
// hold its destroy took for the calls under way, its own hold taken first.
void EndRetiredCall(DeviceAccess* device, bool last) {
  const HMODULE mine = HoldThisModule();
  if (last) {
    const HMODULE destroys = static_cast<HMODULE>(device->hold);
    FreeDevice(device);
    if (destroys) FreeLibrary(destroys);
  }
  ReleaseAfterThisThreadsMessages(mine);
}

// The device object of a handle whose reads answer; null when it has none
// or its handle was destroyed (inside a call of its host: a closed device).
const DeviceAccess* LiveDeviceOf(const DeviceHandle* handle) {
  const DeviceAccess* device = handle ? handle->device : nullptr;
  return device && !DeviceRetired(device) ? device : nullptr;
}

}  // namespace

DeviceHandle* CreateDeviceHandle(IDeviceHost* host) {
  DeviceHandle* handle = new (std::nothrow) DeviceHandle;
  if (!handle) return nullptr;
  handle->host = host;
  DeviceAccess* device = new (std::nothrow) DeviceAccess();
  handle->device = device;
  if (!device) return handle;  // nothing registered
  device->owner = handle;
  SetRetiredCallEnd(EndRetiredCall);
  CountDevice();
  // Current before the connection exists: the connection's first notices
  // are for this object.
  SetCurrentDevice(device);
  device->connection = new (std::nothrow) CKestrin(0, CKestrin::AccessModeDefault);
  CKestrin::Register(DeviceCallback, GetCurrentProcessId());
  return handle;
}

void DestroyDeviceHandle(DeviceHandle* handle) {
  if (!handle) return;
  DeviceAccess* device = handle->device;
  if (!device) {
    delete handle;
    return;
  }
  // Any destruction ends events for every handle until the next Create. An
  // event being applied to this device goes on to its end, and the last
  // such frees the device, its connection and this handle; it is not waited
  // for: its call of the host may be waiting for this thread. The host may
  // let go of the library right after this returns, while those calls have
  // yet to return into it: the hold taken here is theirs then (given back
  // at once when there are none; the host holds the library during this
  // call).
  const bool registered = device->connection != nullptr;
  void* hold = HoldThisModule();
  const bool now = RetireDevice(device, &hold);
  if (registered) CKestrin::UnRegister(GetCurrentProcessId());
  if (now) FreeDevice(device);
  if (hold) FreeLibrary(static_cast<HMODULE>(hold));
}

int IsDeviceOpen(const DeviceHandle* handle) {
  const DeviceAccess* device = LiveDeviceOf(handle);
  return device ? device->open : 0;
}

int IsDeviceReady(const DeviceHandle* handle) {
  const DeviceAccess* device = LiveDeviceOf(handle);
  return device ? device->ready : 0;
}

int IsDeviceActive(const DeviceHandle* handle) {
  const DeviceAccess* device = LiveDeviceOf(handle);
  return device && (device->ballActive || device->scrollActive) ? 1 : 0;
}

unsigned int GetDeviceButtons(const DeviceHandle* handle) {
  const DeviceAccess* device = LiveDeviceOf(handle);
  return device ? device->buttons : 0;
}

int GetDeviceMotion(DeviceHandle* handle, double* seconds, NavMotion* motion) {
  const DeviceAccess* device = LiveDeviceOf(handle);
  CKestrin* connection = device ? device->connection : nullptr;
  if (!connection) return 0;
  // Both sides are read every time: each read moves that side's state on.
  const int ballNew = connection->GetBallMotion();
  const int scrollNew = connection->GetScrollMotion();
  return MotionToDoubles(ballNew, connection->m_Motion, scrollNew, connection->m_Scroll, seconds,
                         motion);
}
