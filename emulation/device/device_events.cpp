#include "device_events.h"

#include <mutex>

namespace {

// Guards the current device object and each object's calls and retirement;
// never held across a call of the host.
std::mutex g_EventsLock;
DeviceAccess* g_CurrentDevice = nullptr;

void DeleteDevice(DeviceAccess* device, bool last) {
  if (!last) return;
  DeviceHandle* handle = device->owner;
  delete device;
  delete handle;
}
RetiredCallEnd g_RetiredCallEnd = DeleteDevice;

// The host of device, null when its handle has none or was destroyed (a
// call already under way still finishes).
IDeviceHost* HostOf(const DeviceAccess* device) {
  if (DeviceRetired(device)) return nullptr;
  return device->owner ? device->owner->host : nullptr;
}

void SetActivity(DeviceAccess* device, int ball, int scroll) {
  const int before = device->ballActive || device->scrollActive;
  device->ballActive = ball;
  device->scrollActive = scroll;
  const int after = device->ballActive || device->scrollActive;
  IDeviceHost* host = HostOf(device);
  if (before == after || !host) return;
  host->OnActive(after);
  // The host may have destroyed its handle in OnActive: the device is then
  // retired and OnMotionStarted is not called for it.
  if (!before && CurrentDevice() == device) host->OnMotionStarted();
}

// Stores value in *flag; the host hears it through notify when it changed.
template <typename Notify>
void SetFlag(DeviceAccess* device, int* flag, int value, Notify notify) {
  const int was = *flag;
  *flag = value;
  IDeviceHost* host = HostOf(device);
  if (was != value && host) notify(host, value);
}

}  // namespace

DeviceAccess* CurrentDevice() {
  std::lock_guard<std::mutex> hold(g_EventsLock);
  return g_CurrentDevice;
}

void SetCurrentDevice(DeviceAccess* device) {
  std::lock_guard<std::mutex> hold(g_EventsLock);
  g_CurrentDevice = device;
}

void ClearCurrentDevice() { SetCurrentDevice(nullptr); }

bool RetireDevice(DeviceAccess* device, void** hold) {
  std::lock_guard<std::mutex> guard(g_EventsLock);
  g_CurrentDevice = nullptr;
  __atomic_store_n(&device->retired, 1, __ATOMIC_RELEASE);
  if (device->calls == 0) return true;
  device->hold = *hold;
  *hold = nullptr;
  return false;
}

bool DeviceRetired(const DeviceAccess* device) {
  return __atomic_load_n(&device->retired, __ATOMIC_ACQUIRE) != 0;
}

void SetRetiredCallEnd(RetiredCallEnd end) {
  __atomic_store_n(&g_RetiredCallEnd, end ? end : DeleteDevice, __ATOMIC_RELEASE);
}

long KESTRIN1_CALLBACK DeviceCallback(unsigned int event, long param) {
  DeviceAccess* device;
  {
    std::lock_guard<std::mutex> hold(g_EventsLock);
    device = g_CurrentDevice;
    if (!device) return 0;
    ++device->calls;
  }
  ApplyDeviceEvent(device, event, param);
  bool retired, last;
  {
    std::lock_guard<std::mutex> hold(g_EventsLock);
    last = --device->calls == 0 && device->retired;
    retired = device->retired != 0;
  }
  // Its handle was destroyed during the call; unless this call is the last,
  // another may free the object at any moment.
  if (retired) __atomic_load_n(&g_RetiredCallEnd, __ATOMIC_ACQUIRE)(device, last);
  return 0;
}

void ApplyDeviceEvent(DeviceAccess* device, unsigned int event, long param) {
  using namespace Kestrin1;
  switch (event & 0xFF) {
    case EventBallActive:
      SetActivity(device, 1, device->scrollActive);
      break;
    case EventBallReleased:
      SetActivity(device, 0, device->scrollActive);
      break;
    case EventScrollActive:
      SetActivity(device, device->ballActive, 1);
      break;
    case EventScrollReleased:
      SetActivity(device, device->ballActive, 0);
      break;
    case EventButtonsChanged: {
      const uint32_t buttons = static_cast<uint32_t>(param);
      const uint32_t changed = device->buttons ^ buttons;
      device->buttons = buttons;
      IDeviceHost* host = HostOf(device);
      if (changed && host) host->OnButtonsChanged(buttons, changed);
      break;
    }
    case EventDeviceEnabled:
    case EventDeviceDisabled:
      SetFlag(device, &device->ready, (event & 0xFF) == EventDeviceEnabled,
              [](IDeviceHost* host, int ready) { host->OnDeviceReady(ready); });
      break;
    case EventDeviceAttached:
    case EventDeviceDetached:
      SetFlag(device, &device->open, (event & 0xFF) == EventDeviceAttached,
              [](IDeviceHost* host, int open) { host->OnDeviceOpen(open); });
      break;
    default:  // EventWakeup and codes above 9: nothing
      break;
  }
}

int MotionToDoubles(int ballNew, const Kestrin1::ABallMotion& ball, int scrollNew,
                    const Kestrin1::AScrollMotion& scroll, double* seconds, NavMotion* motion) {
  if (!ballNew && !scrollNew) return 0;
  *motion = NavMotion();
  unsigned short tics = scroll.tics;
  if (ballNew) {
    motion->tx = ball.tx * kCountsToUnits;
    motion->ty = ball.ty * kCountsToUnits;
    motion->tz = ball.tz * kCountsToUnits;
    motion->rx = ball.rx * kPi * kCountsToUnits;
    motion->ry = ball.ry * kPi * kCountsToUnits;
    motion->rz = ball.rz * kPi * kCountsToUnits;
    tics = ball.tics;
  }
  // Single precision, as the host has always had it: 122 tics give
  // 0.024985600262880325.
  *seconds = static_cast<float>(tics) * kSecondsPerTic;
  if (scrollNew) {
    motion->scrollX = scroll.x * kCountsToUnits;
    motion->scrollY = scroll.y * kCountsToUnits;
  }
  return 1;
}
