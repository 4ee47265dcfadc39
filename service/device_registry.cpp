/*
 * Keeps the registry traces of an open device under HKLM: a volatile device-map subkey "1" holding
 * its serial and firmware, FriendlyName values on its enumeration instance keys, and DWORD
 * settings read with a default or written. Friendly names walk a chain of keys. The USB device
 * node's ParentIdPrefix plus "&0000" or "&0001" names the ball and scroll-hat interface nodes.
 * Each of those nodes' own prefix plus "&0000" names its HID node. A failed open or create ends
 * that step with nothing more written.
 */
#include "device_registry.h"

#include <stdio.h>
#include <string.h>

#include "device_slot.h"
#include "feature_reports.h"
#include "reporting.h"

namespace {

// The composite device node first, then each interface under the USB bus and under the HID bus.
const char kUsbDevice[] = "USB\\Vid_15de&Pid_6000";
const char kUsbBall[] = "USB\\Vid_15de&Pid_6000&MI_00";
const char kHidBall[] = "HID\\Vid_15de&Pid_6000&MI_00";
const char kUsbScroll[] = "USB\\Vid_15de&Pid_6000&MI_01";
const char kHidScroll[] = "HID\\Vid_15de&Pid_6000&MI_01";
const char kNamePrefix[] = "Kestrin 6000 ";

// Instance names of child nodes: a prefix, then "&0000".
constexpr size_t kInstanceChars = kFriendlyNameChars + 8;

void CloseKey(HKEY key) { RegCloseKeyChecked(key); }

// REG_SZ data stored with a length of its character count, no terminator,
// as the programs that read these values expect.
void SetStringValue(HKEY key, const char* name, const char* text) {
  RegSetValueChecked(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     static_cast<DWORD>(strlen(text)));
}

void SetDwordValue(HKEY key, const char* name, DWORD value) {
  RegSetValueChecked(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                     sizeof value);
}

// The HARDWARE branch of HKLM is volatile: a key under it can only be
// created volatile (a stable one fails with ERROR_CHILD_MUST_BE_VOLATILE).
LSTATUS CreateDeviceMapKey(HKEY parent, const char* path, HKEY* key) {
  return RegCreateKeyChecked(parent, path, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr,
                             key, nullptr);
}

}  // namespace

// Each call overwrites the values of the one subkey "1", so the latest device written is the one
// the map names.
void WriteDeviceMapEntry(DeviceSlot* slot) {
  HKEY map = nullptr;
  if (CreateDeviceMapKey(HKEY_LOCAL_MACHINE, kDeviceMapKey, &map) != ERROR_SUCCESS) return;
  HKEY entry = nullptr;
  LSTATUS status = CreateDeviceMapKey(map, "1", &entry);
  // The parent is closed before the status is checked, so it is released on both paths.
  CloseKey(map);
  if (status != ERROR_SUCCESS) return;
  char serial[kSerialChars + 1];
  // At most 16 characters are taken, so the 17-byte buffer always ends in a terminator.
  snprintf(serial, sizeof serial, "%.16s", slot->m_Serial);
  SetStringValue(entry, "Serial Number", serial);
  // The 16-bit firmware is widened to a DWORD, so 0x201 is stored as 513.
  SetDwordValue(entry, "Firmware Version", slot->m_Firmware);
  CloseKey(entry);
}

void DeleteDeviceMapEntry(DeviceSlot*) {
  HKEY map = nullptr;
  if (CreateDeviceMapKey(HKEY_LOCAL_MACHINE, kDeviceMapKey, &map) != ERROR_SUCCESS) return;
  // The entry may be gone already (the device it named left before, or none
  // was written): that is what the delete wants, not a failure.
  const LSTATUS status = RegDeleteKeyA(map, "1");
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    ReportCallFailure(CallRegDeleteKey, static_cast<uint32_t>(status));
  CloseKey(map);
}

void BuildFriendlyName(const char* serial, char* name) {
  // The prefix plus at most 16 serial characters always fits the 64 bytes.
  snprintf(name, kFriendlyNameChars, "%s%.16s", kNamePrefix, serial);
  size_t length = strlen(name);
  // A serial "ABCD1234-XYZ" gives a name ending "ABCD1234-XYZ". The '-' is 4 from the end, so the
  // name is cut to end "ABCD1234". The length check keeps the index from going below zero.
  if (length >= 4 && name[length - 4] == '-') name[length - 4] = '\0';
}

int SetEnumFriendlyName(const char* busAndDevice, const char* instance, const char* friendlyName,
                        char* prefix) {
  // Cleared first, so every early return of 0 leaves the caller an empty prefix.
  if (prefix) prefix[0] = '\0';
  char path[sizeof kEnumKeyPrefix + kInstanceChars];
  snprintf(path, sizeof path, "%s%s", kEnumKeyPrefix, busAndDevice);
  HKEY device = nullptr;
  if (RegOpenKeyChecked(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &device) != ERROR_SUCCESS)
    return 0;
  HKEY node = nullptr;
  if (RegOpenKeyChecked(device, instance, 0, KEY_ALL_ACCESS, &node) != ERROR_SUCCESS) {
    CloseKey(device);
    return 0;
  }
  // A plain existence query: a missing name is the usual case, not a failure.
  if (RegQueryValueExA(node, "FriendlyName", nullptr, nullptr, nullptr, nullptr) !=
      ERROR_SUCCESS)
    SetStringValue(node, "FriendlyName", friendlyName);
  int found = 0;
  if (prefix) {
    char text[kFriendlyNameChars + 1] = {};
    DWORD type = 0;
    // The size is in bytes. At most 64 are read into the 65-byte text.
    DWORD size = kFriendlyNameChars;
    if (RegQueryValueChecked(node, "ParentIdPrefix", nullptr, &type,
                             reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
        type == REG_SZ && size > 0) {
      // A full read is cut to 63 characters so the copy fits the caller's 64-byte prefix buffer. A
      // shorter one ends where its data ends.
      text[size < kFriendlyNameChars ? size : kFriendlyNameChars - 1] = '\0';
      strcpy(prefix, text);  // at most kFriendlyNameChars - 1 characters
      // An empty prefix counts as not found, since no child name can be built from it.
      found = prefix[0] != '\0';
    }
  }
  CloseKey(node);
  CloseKey(device);
  return found;
}

void SetDeviceFriendlyNames(DeviceSlot* slot) {
  SetFriendlyNamesForSerial(slot->m_Serial);
}

void SetFriendlyNamesForSerial(const char* serial) {
  char base[kFriendlyNameChars];
  BuildFriendlyName(serial, base);
  char name[kFriendlyNameChars + 4];
  char instance[kSerialChars + 1];
  // The USB device node's instance key is named by the serial itself.
  snprintf(instance, sizeof instance, "%.16s", serial);

  char usbPrefix[kFriendlyNameChars];
  // Without the device node's prefix no interface node can be named, so no further names are set.
  if (!SetEnumFriendlyName(kUsbDevice, instance, base, usbPrefix)) return;  // no children known

  char child[kInstanceChars];
  char childPrefix[kFriendlyNameChars];
  // A prefix "P" gives the ball interface node "P&0000".
  snprintf(child, sizeof child, "%s&0000", usbPrefix);
  // Suffixes :1 and :3 mark the USB interface nodes of ball and scroll hat; :2 and :4 mark their
  // HID nodes.
  snprintf(name, sizeof name, "%s:1", base);
  if (SetEnumFriendlyName(kUsbBall, child, name, childPrefix)) {
    char hid[kInstanceChars];
    snprintf(hid, sizeof hid, "%s&0000", childPrefix);
    snprintf(name, sizeof name, "%s:2", base);
    // No prefix is asked for, since nothing lies below the HID node.
    SetEnumFriendlyName(kHidBall, hid, name, nullptr);
  }

  // This relies on child still holding the "&0000" text; the last '0' becomes '1'.
  child[strlen(child) - 1] = '1';  // the scroll hat's interface node: "&0001"
  snprintf(name, sizeof name, "%s:3", base);
  if (SetEnumFriendlyName(kUsbScroll, child, name, childPrefix)) {
    char hid[kInstanceChars];
    snprintf(hid, sizeof hid, "%s&0000", childPrefix);
    snprintf(name, sizeof name, "%s:4", base);
    SetEnumFriendlyName(kHidScroll, hid, name, nullptr);
  }
}

void ReadDwordWithDefault(HKEY root, const char* keyPath, const char* valueName,
                          DWORD defaultValue, DWORD* out) {
  *out = defaultValue;
  HKEY key = nullptr;
  // Non-volatile, unlike the device map: these settings outlast a restart.
  if (RegCreateKeyChecked(root, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // A plain existence query: a missing value is created with the default.
  if (RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    SetDwordValue(key, valueName, defaultValue);
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  // This reads either the existing value or the default just written.
  if (RegQueryValueChecked(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                           &size) == ERROR_SUCCESS) {
    // A value of another type or size is reported and left in place.
    if (type == REG_DWORD && size == sizeof value)
      *out = value;
    else
      ReportCallFailure(CallRegQueryValue, ERROR_DATATYPE_MISMATCH);  // kept, not replaced
  }
  CloseKey(key);
}

void WriteDword(HKEY root, const char* keyPath, const char* valueName, DWORD value) {
  HKEY key = nullptr;
  // The key is created when missing; the value is then overwritten whatever it held.
  if (RegCreateKeyChecked(root, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  SetDwordValue(key, valueName, value);
  CloseKey(key);
}
