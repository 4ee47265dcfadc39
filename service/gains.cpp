// The setters through which the user's speed settings and vertical-axis
// convention reach a device slot and its record of the shared section. All
// run on the service thread, between reports, so no report sees half a change.
#include <string.h>

#include "device_slot.h"
#include "motion_section.h"
#include "motion_stages.h"
#include "service_private.h"

namespace {

// The settings last set for device 1, the current device, kept while there
// is none and whoever it is. The pipe sets them (the agent sends the user's
// settings when it connects, which may be long before a device is plugged
// in, and not again while its pipe stays open): a device that becomes current
// later (plugged in, plugged in again, left as the only one) takes them, or
// the device clients hear would run on the defaults.
uint16_t CurrentDeviceLogFactors[4] = {0x8000, 0x8000, 0x8000, 0x8000};
uint16_t CurrentDeviceFlags;

// The slot of a device number, or null when no device holds it: at start-up
// there is none yet, and a number may name a slot that was released.
DeviceSlot* SlotForDevice(uint16_t deviceNumber) {
  const uint16_t index = SlotOfDeviceNumber(deviceNumber);
  if (!DeviceTable.links || index >= DeviceTable.count) return nullptr;
  if (!(DeviceTable.links[index] & kPoolUsedMark)) return nullptr;
  return static_cast<DeviceSlot*>(PoolRecord(&DeviceTable, index));
}

uint16_t RecordNumber(uint16_t deviceNumber) { return deviceNumber ? deviceNumber : 1; }

}  // namespace

void SetGains(uint16_t deviceNumber, const uint16_t settings[4]) {
  if (RecordNumber(deviceNumber) == 1)
    memmove(CurrentDeviceLogFactors, settings, sizeof CurrentDeviceLogFactors);
  if (DeviceSlot* slot = SlotForDevice(deviceNumber)) GainsFromSettings(slot->m_Gains, settings);
  // The record shows the settings as last applied, also while no device
  // writes it; readers take the plain stores as they find them.
  DeviceMotionRecord* record = MotionRecordOfDevice(RecordNumber(deviceNumber));
  if (record) memcpy(record->m_LogFactors, settings, sizeof record->m_LogFactors);
}

void SetAxisConvention(uint16_t deviceNumber, uint16_t flag) {
  if (RecordNumber(deviceNumber) == 1) CurrentDeviceFlags = flag;
  if (DeviceSlot* slot = SlotForDevice(deviceNumber)) slot->m_AxisConvention = flag;
  DeviceMotionRecord* record = MotionRecordOfDevice(RecordNumber(deviceNumber));
  if (record) record->m_Flags = flag;
}

void ApplySlotSettings(uint16_t slotIndex) {
  const uint16_t device = DeviceNumberOfSlot(slotIndex);
  if (device == 1) {
    SetGains(device, CurrentDeviceLogFactors);
    SetAxisConvention(device, CurrentDeviceFlags);
    return;
  }
  // The pipe's settings address the current device only.
  SetGains(device, kDefaultSpeedSettings);
  SetAxisConvention(device, 0);
}
