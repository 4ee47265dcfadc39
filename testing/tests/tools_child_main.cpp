// A child program for the tools' tests, driven by its arguments, in order:
//   out TEXT    writes TEXT and a line break to stdout
//   err TEXT    writes TEXT and a line break to stderr
//   debug TEXT  OutputDebugStringA(TEXT) exactly
//   bulk N      writes N bytes of 'x' to stdout (more than a pipe holds)
//   sleep MS    sleeps
//   window MS   makes a message-only window titled "KestrinToolsChild <pid>"
//               and for MS ms takes its thread's messages, allocating and
//               freeing memory without a break between them (a thread busy
//               in the allocator, as a program painting its first frames)
//   deaf MS     makes that window, then sleeps MS ms without taking a message
//   top-level MS  makes a hidden top-level window of that title instead (what
//               a thread without an HWND_MESSAGE parent makes), then sleeps
//   exit CODE   ends with that exit code
// A window that should be message-only and is not (Wine gave the thread no
// HWND_MESSAGE parent: the desktop was being made as it started, see
// testing/desktop_holder_main.cpp) ends the program with exit code 97; one
// that cannot be made at all, with 98.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

namespace {

constexpr int kNoWindow = 98;
constexpr int kNotMessageOnly = 97;

// The message-only window (a hidden top-level one when not messageOnly), or
// null with the exit code that says why there is none.
HWND MakeWindow(bool messageOnly, int* failure) {
  char title[64];
  snprintf(title, sizeof title, "KestrinToolsChild %lu", GetCurrentProcessId());
  HWND window = CreateWindowExA(0, "STATIC", title, messageOnly ? 0 : WS_POPUP, 0, 0, 0, 0,
                                messageOnly ? HWND_MESSAGE : nullptr, nullptr, nullptr, nullptr);
  if (!window) *failure = kNoWindow;
  else if (messageOnly && GetAncestor(window, GA_PARENT) == GetDesktopWindow())
    *failure = kNotMessageOnly;
  else return window;
  return nullptr;
}

void TakeMessagesWhileAllocating(DWORD ms) {
  const DWORD start = GetTickCount();
  unsigned size = 1;
  while (GetTickCount() - start < ms) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    for (int i = 0; i < 200; ++i) {
      size = size * 1103515245u + 12345u;
      free(malloc(16 + (size >> 16) % 8192));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* verb = argv[i];
    const char* arg = argv[i + 1];
    if (!strcmp(verb, "out")) {
      printf("%s\n", arg);
      fflush(stdout);
    } else if (!strcmp(verb, "err")) {
      fprintf(stderr, "%s\n", arg);
      fflush(stderr);
    } else if (!strcmp(verb, "debug")) {
      OutputDebugStringA(arg);
    } else if (!strcmp(verb, "bulk")) {
      for (long n = strtol(arg, nullptr, 10); n > 0; --n) putchar('x');
      fflush(stdout);
    } else if (!strcmp(verb, "sleep")) {
      Sleep(strtoul(arg, nullptr, 10));
    } else if (!strcmp(verb, "window") || !strcmp(verb, "deaf") || !strcmp(verb, "top-level")) {
      int failure = 0;
      HWND window = MakeWindow(strcmp(verb, "top-level") != 0, &failure);
      if (!window) return failure;
      if (!strcmp(verb, "window")) TakeMessagesWhileAllocating(strtoul(arg, nullptr, 10));
      else Sleep(strtoul(arg, nullptr, 10));
      DestroyWindow(window);
    } else if (!strcmp(verb, "exit")) {
      return atoi(arg);
    } else {
      fprintf(stderr, "unknown verb %s\n", verb);
      return 99;
    }
  }
  return 0;
}
