// Polling for what another process does: the tests wait for an effect
// instead of sleeping a fixed time. Nothing is pumped meanwhile (pump.h
// delivers this thread's messages while it waits).
//
//   ASSERT_TRUE(WaitUntil(10000, [&] { return SimIsOpen(ball); }));
#pragma once
#include <windows.h>

// True once done() holds, checked every 20 ms; false when timeoutMs passed.
template <typename Done>
bool WaitUntil(DWORD timeoutMs, Done done) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(20);
  }
}
