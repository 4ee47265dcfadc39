/*
 * Counts what the calling process holds in three separate walks: its windows, its committed mapped
 * views and its open handles. A test compares a census taken before repeated work with one taken
 * after, and DescribeCensus turns a census into one line for a failure message.
 */
#include "process_census.h"

#include <stdio.h>

#include <vector>

namespace {

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Ownership is judged by process id only; which thread made the window does not matter.
bool Mine(HWND window) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  return owner == GetCurrentProcessId();
}

int CountWindows() {
  std::vector<HWND> roots;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&roots));
  // Message-only windows are children of HWND_MESSAGE, which EnumWindows
  // does not walk.
  for (HWND w = nullptr; (w = FindWindowExA(HWND_MESSAGE, w, nullptr, nullptr)) != nullptr;)
    roots.push_back(w);
  int count = 0;
  for (HWND root : roots) {
    if (!Mine(root)) continue;
    std::vector<HWND> children;
    EnumChildWindows(root, CollectWindow, reinterpret_cast<LPARAM>(&children));
    // EnumChildWindows walks every descendant, not just direct children, so a root with two
    // children that each have one child adds 1 + 4 = 5.
    count += 1 + static_cast<int>(children.size());
  }
  return count;
}

int CountViews() {
  int views = 0;
  const char* address = nullptr;
  const void* lastBase = nullptr;
  MEMORY_BASIC_INFORMATION info;
  while (VirtualQuery(address, &info, sizeof info) == sizeof info) {
    // One view can span several regions with different protection; consecutive committed regions
    // that share an AllocationBase count once.
    if (info.Type == MEM_MAPPED && info.State == MEM_COMMIT && info.AllocationBase != lastBase) {
      ++views;
      lastBase = info.AllocationBase;
    }
    const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    // Stops when the next address wraps past the top of the address space.
    if (next <= address) break;
    address = next;
  }
  return views;
}

int CountHandles() {
  int handles = 0;
  DWORD flags;
  // Probes 65535 values, 4 through 0x3FFFC; a handle above that range is not counted.
  for (ULONG_PTR value = 4; value < 0x40000; value += 4)
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++handles;
  return handles;
}

}  // namespace

ProcessCensus TakeProcessCensus() {
  ProcessCensus census = {};
  census.m_Windows = CountWindows();
  census.m_Views = CountViews();
  census.m_Handles = CountHandles();
  return census;
}

std::string DescribeCensus(const ProcessCensus& census) {
  char text[96];
  snprintf(text, sizeof text, "windows %d, views %d, handles %d", census.m_Windows,
           census.m_Views, census.m_Handles);
  return text;
}
