// KestrinDesktopHolder: holds the Wine desktop for a whole session of tests
// (scripts/common.sh starts it with the prefix's server; it ends with that
// server).
//
// Wine closes a desktop one second after the last program that used it has
// gone, and the next program that needs it makes it again: that program
// starts explorer.exe, which makes the desktop window first and the parent of
// the message-only windows (HWND_MESSAGE) a moment later. A thread of another
// program that asks for the desktop in between keeps "no HWND_MESSAGE parent"
// for the rest of its life: its CreateWindowEx(HWND_MESSAGE) makes an
// invisible top-level window instead, and its FindWindowEx(HWND_MESSAGE) looks
// among the top-level windows. Tests start a test program and the programs it
// drives at nearly the same time, often more than a second after the last
// test ended; so any test could meet that moment (a child's window never
// found, a client window not there). Held from before the first test until
// the server goes, the desktop is made once, here, with no other program
// starting, and never again during the session.
//
// It makes the desktop, checks that a window made under HWND_MESSAGE is a
// message-only one, prints "KestrinDesktopHolder: desktop held" and waits
// until it is ended. Exit 1, with what went wrong, when the window is not
// message-only.
#include <stdio.h>
#include <windows.h>

int main() {
  HWND desktop = GetDesktopWindow();  // starts explorer.exe and waits for it
  HWND probe = CreateWindowExA(0, "STATIC", "KestrinDesktopHolder", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, nullptr, nullptr);
  HWND parent = probe ? GetAncestor(probe, GA_PARENT) : nullptr;
  if (probe) DestroyWindow(probe);
  if (!desktop || !parent || parent == desktop) {
    printf("KestrinDesktopHolder: no message-only window could be made (desktop window %p, "
           "parent of a window made under HWND_MESSAGE %p, error %lu)\n",
           static_cast<void*>(desktop), static_cast<void*>(parent), GetLastError());
    return 1;
  }
  printf("KestrinDesktopHolder: desktop held (desktop window %p, HWND_MESSAGE parent %p)\n",
         static_cast<void*>(desktop), static_cast<void*>(parent));
  fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
