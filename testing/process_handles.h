// The handles another process holds, for tests that look for handles left
// behind: every handle value in turn is duplicated out of the process, and
// the count is how many could be. GetProcessHandleCount is no help under
// Wine: it succeeds and gives 0, for this process and any other.
#pragma once
#include <windows.h>
#include <stdint.h>

// -1 when the process cannot be opened for duplicating. Handle values run
// from 4 in steps of 4; Wine hands out the lowest free one, so the range
// covered reaches far past what the suite's programs hold.
inline int CountProcessHandles(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid);
  if (!process) return -1;
  int count = 0;
  for (uintptr_t value = 4; value < 0x4000; value += 4) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0,
                        FALSE, DUPLICATE_SAME_ACCESS)) {
      ++count;
      CloseHandle(copy);
    }
  }
  CloseHandle(process);
  return count;
}
