// What the calling process holds, read the way a test can compare before and
// after: GetProcessHandleCount is 0 under Wine, so handles are probed by the
// value a new one gets (the system hands out the lowest free value: a value
// that moved up by 8 means two handles more are held), TLS slots by the index
// TlsAlloc gives (the lowest free one), mapped views by a walk of the address
// space.
//
//   const ProcessResources before = ProcessResources::Now();
//   ... cycles ...
//   EXPECT_EQ(before, ProcessResources::Now());
//   EXPECT_EQ(ProcessResources(), ProcessResources::Now().Since(before));  // the same check
#pragma once
#include <windows.h>
#include <stdint.h>

#include <ostream>

struct ProcessResources {
  DWORD nextTlsSlot = 0;     // what TlsAlloc gives now
  uintptr_t nextHandle = 0;  // the value a new handle gets now
  int mappedViews = 0;       // views of files and sections in the address space

  static ProcessResources Now() {
    ProcessResources r;
    r.nextTlsSlot = TlsAlloc();
    if (r.nextTlsSlot != TLS_OUT_OF_INDEXES) TlsFree(r.nextTlsSlot);
    HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    r.nextHandle = reinterpret_cast<uintptr_t>(probe);
    if (probe) CloseHandle(probe);
    r.mappedViews = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
      if (region.Type == MEM_MAPPED && region.BaseAddress == region.AllocationBase) ++r.mappedViews;
      const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
      if (next <= at) break;  // the top of the address space
      at = next;
    }
    return r;
  }
  // What was taken since before.
  ProcessResources Since(const ProcessResources& before) const {
    ProcessResources d;
    d.nextTlsSlot = nextTlsSlot - before.nextTlsSlot;
    d.nextHandle = nextHandle - before.nextHandle;
    d.mappedViews = mappedViews - before.mappedViews;
    return d;
  }
  bool operator==(const ProcessResources& o) const {
    return nextTlsSlot == o.nextTlsSlot && nextHandle == o.nextHandle &&
           mappedViews == o.mappedViews;
  }
  bool operator!=(const ProcessResources& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& out, const ProcessResources& r) {
  return out << "{next TLS slot " << r.nextTlsSlot << ", next handle 0x" << std::hex
             << r.nextHandle << std::dec << ", " << r.mappedViews << " mapped views}";
}
