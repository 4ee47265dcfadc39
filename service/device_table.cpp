#include "device_slot.h"

#include "service_private.h"

SlotPool DeviceTable;
int16_t CurrentSlot = -1;

// The current device and the device in the first slot trade numbers; with no
// current device, or the current one in the first slot, every slot k is k+1.
uint16_t DeviceNumberOfSlot(uint16_t slotIndex) {
  if (CurrentSlot > 0) {
    if (slotIndex == CurrentSlot) return 1;
    if (slotIndex == 0) return static_cast<uint16_t>(CurrentSlot + 1);
  }
  return static_cast<uint16_t>(slotIndex + 1);
}

uint16_t SlotOfDeviceNumber(uint16_t deviceNumber) {
  if (deviceNumber == 0) deviceNumber = 1;
  // The trade is its own inverse.
  return static_cast<uint16_t>(DeviceNumberOfSlot(static_cast<uint16_t>(deviceNumber - 1)) - 1);
}

DeviceMotionRecord* MotionRecordForSlot(uint16_t slotIndex) {
  return MotionRecordOfDevice(DeviceNumberOfSlot(slotIndex));
}
