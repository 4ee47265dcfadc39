// What the calling process holds, counted from the outside in: for tests
// that show that something repeated leaves nothing behind.
//
//   ProcessCensus before = TakeProcessCensus();
//   ...  // many rounds
//   EXPECT_EQ(before.m_Views, TakeProcessCensus().m_Views);
//
// Link KestrinDebugTools.
#pragma once
#include <windows.h>

#include <string>

struct ProcessCensus {
  int m_Windows;  // every window of the process: top-level, message-only and their children
  int m_Views;    // mapped views of sections (MEM_MAPPED allocations)
  int m_Handles;  // open kernel handles
};

// GetProcessHandleCount is not implemented under Wine (it says 0): handles
// are counted by asking each possible handle value whether it is open.
ProcessCensus TakeProcessCensus();

// "windows 12, views 3, handles 40"
std::string DescribeCensus(const ProcessCensus& census);
