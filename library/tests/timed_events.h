// The callback of the end-to-end tests whose objects live on several threads:
// every event it hears, with the thread it came on and when (ms on the
// performance counter).
//
//   CKestrin::Register(RecordTimed, GetCurrentProcessId());
//   const double start = NowMs();
//   ...
//   PumpUntil([&] { return HeardOn(EventDeviceEnabled, 0, here, start); });
#pragma once
#include <windows.h>
#include <stdio.h>

#include <mutex>
#include <string>
#include <vector>

#include "Kestrin1.h"

struct Timed {
  unsigned m_Event;
  long m_Param;
  DWORD m_Thread;
  double m_Ms;
};

inline double NowMs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

inline std::mutex g_TimedLock;
inline std::vector<Timed> g_Timed;

inline long KESTRIN1_CALLBACK RecordTimed(unsigned int event, long param) {
  std::lock_guard<std::mutex> hold(g_TimedLock);
  g_Timed.push_back({event, param, GetCurrentThreadId(), NowMs()});
  return 0;
}

inline std::vector<Timed> TimedSince(double ms) {
  std::lock_guard<std::mutex> hold(g_TimedLock);
  std::vector<Timed> since;
  for (const Timed& t : g_Timed)
    if (t.m_Ms >= ms) since.push_back(t);
  return since;
}

// Heard since sinceMs on thread (0: on any thread).
inline bool HeardOn(unsigned event, long param, DWORD thread, double sinceMs) {
  for (const Timed& t : TimedSince(sinceMs))
    if (t.m_Event == event && t.m_Param == param && (thread == 0 || t.m_Thread == thread))
      return true;
  return false;
}

// "event(param) after ms", one per event, counted from sinceMs.
inline std::string Describe(const std::vector<Timed>& events, double sinceMs) {
  std::string text;
  char one[64];
  for (const Timed& t : events) {
    snprintf(one, sizeof one, "%s%u(%ld) after %.1f ms", text.empty() ? "" : ", ", t.m_Event,
             t.m_Param, t.m_Ms - sinceMs);
    text += one;
  }
  return text;
}
