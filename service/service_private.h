// Entry points that the parts of the service call in one another. Prototypes
// only; each part's own types live in its header.
//
// Test seams, one rule: a test stands in for another part of the service by
// linking its own recorder of these entry points in place of that part's
// file; for the devices by linking the simulated HID access layer
// (hid_access.h); for a system call whose failures the system cannot be made
// to show by a function table (scm_calls.h). A stand-in records what it is
// asked and never repeats the part's own work: a test that needs that work
// links the part's real file.
#pragma once
#include <windows.h>
#include <stdint.h>

struct DeviceMotionRecord;

// ---- service program and control ----
extern HANDLE WakeEvent;          // manual reset, created signalled; null when absent
extern volatile uint32_t StopFlag;
extern SERVICE_STATUS_HANDLE StatusHandle;
extern char* ModulePath;          // full path of the running program; never freed
extern char* DisplayName;         // string 101; freed by ReleaseServiceResources or main
extern uint32_t VerboseFlag;      // "-v": InstallService prints its progress lines
extern SERVICE_STATUS ServiceStatus;  // shared by the service thread and the handler
extern HDEVNOTIFY DeviceNotification;  // HID interface arrivals; null when not registered
extern const char kServiceName[];  // "Kestrin"

int StoreModulePath();
int InstallService();
int UninstallService();
void WINAPI ServiceMain(DWORD argc, LPSTR* argv);
void InitService();
void ShutdownService();
void ReleaseServiceResources();
DWORD WINAPI ServiceControlHandler(DWORD control, DWORD eventType, void* eventData,
                                   void* context);
void BroadcastServiceStarted(WPARAM wParam, LPARAM lParam);

// ---- shared-memory section ----
void BuildSharedMemorySecurity();
void* InitSharedMemory();
void UnmapSharedMemory();
// Record n for device number n (1 or more), or null when the section is not
// mapped or holds no record n. Which slot is which device: device_slot.h.
DeviceMotionRecord* MotionRecordOfDevice(uint16_t deviceNumber);

// ---- pipe server ----
extern UINT SvcElfMessage;  // registered kServiceMessageName
void InitPipeServer();
void ClosePipeServer();
void AddPipeWaitItems();    // the pipe instances' entries of the wait list
void PublishDeviceState();

// ---- devices ----
void InitDevices();
void EnumerateDevices();
void OnDeviceArrival(DWORD eventType, void* eventData);
void ProcessArrivalQueue();
void CloseAllDevices();
void AddDeviceWaitItems();  // both read events of every open device

// ---- event log ----
void RegisterEventLogSource();
void ReportEventLog(uint16_t type, uint32_t eventId, const char** strings);

// ---- gains and axis convention ----
// Both act on the device of that number (device_slot.h) and its record. What
// they set for device 1 (number 0 or 1), the current device, is kept, also
// while there is no device, for every device that becomes current.
void SetGains(uint16_t deviceNumber, const uint16_t settings[4]);
void SetAxisConvention(uint16_t deviceNumber, uint16_t flag);
// A slot's gains and convention, in the slot and the record it writes: the
// settings last set for device 1 when it is the current device, the defaults
// otherwise. For a new slot, and for each slot whose number changed.
void ApplySlotSettings(uint16_t slotIndex);
