// The service's record of one paired device (a record of the device table, a
// slot pool) and the module state around it: which device is current, and
// which section record each slot writes.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "pipe_protocol.h"  // EDeviceState
#include "slot_pool.h"

// A u32 that is always 5, then the interface path: the shape of the system's
// interface detail record, so one pointer type holds paths from enumeration
// and from arrival notices.
struct InterfacePathBlock {
  uint32_t m_Size;
  char m_Path[1];
};

constexpr uint32_t kReportBufferBytes = 35;

struct InterfaceChannel {
  InterfacePathBlock* m_Path;  // owned; freed on close
  HANDLE m_Handle;             // INVALID_HANDLE_VALUE when closed
  OVERLAPPED m_Overlapped;     // manual-reset event, kept while open
  uint8_t m_Report[kReportBufferBytes];
  uint32_t m_BytesRead;
  uint32_t m_ReadPending;
};

struct DeviceSlot {
  InterfaceChannel m_Ball;    // MI_00
  InterfaceChannel m_Scroll;  // MI_01
  uint32_t m_AxesBaselineDone;
  uint32_t m_ButtonsBaselineDone;
  uint32_t m_BaselineCaptured;
  uint8_t m_Baseline[4];      // bytes 1 to 4 of the first scroll-hat report
  float m_SolverState[3];
  uint16_t m_State;           // EDeviceState
  uint16_t m_PublishedState;  // as last sent on the pipe
  uint32_t m_Buttons;
  uint32_t m_PublishedButtons;
  char m_Serial[17];
  uint16_t m_Firmware;        // HID VersionNumber; 0x201 is version 2.01
  int16_t m_Gains[4];         // pan, zoom, spin, scroll hat; 128 = unity
  uint16_t m_AxisConvention;  // bit 0: vertical-axis convention
  uint8_t m_RestZone;         // dead-zone threshold of solver and scroll decoder
  uint8_t m_IdentityRead;     // 1 once its serial and firmware were read: the device map may name it
};

struct DeviceMotionRecord;

extern SlotPool DeviceTable;
// The current device: the one whose state the pipe publishes as device 1,
// whose motion record 1 holds, which runs on the user's settings and which
// gets the auto-zero command. A device is current from the moment its
// interfaces are open (before anything is read from it) until it leaves;
// then the first remaining device is. -1 when there is none. Set by the
// device part only (devices.cpp), on the service thread.
extern int16_t CurrentSlot;

// Device numbers, which name the section records: the current device is
// device 1 and writes record 1, the device in the first slot takes the number
// the current device's slot would have, and every other slot k is device k+1.
// Slots never move (their reads stay pending where they are); only what a
// slot is called changes. A batch of reports takes the record of its slot's
// number when it begins; numbers change only when a device opens or leaves,
// on the same thread, never inside a batch of another device.
uint16_t DeviceNumberOfSlot(uint16_t slotIndex);
// The slot of a device number (0 is taken as 1), in use or not.
uint16_t SlotOfDeviceNumber(uint16_t deviceNumber);
// The record the slot writes now, or null (no section, or none that far).
DeviceMotionRecord* MotionRecordForSlot(uint16_t slotIndex);
