// KestrinMessageSender: another program that posts or sends one message to a
// window, as any program of the session can to a window it found by name.
//   KestrinMessageSender.exe post|send WINDOW MESSAGE WPARAM LPARAM
// Numbers in decimal or 0x hex; an LPARAM "text:..." passes the text's
// address (for WM_SETTEXT, whose text the system carries across processes
// when it is sent). Prints the call's result; exits 0 when the post
// succeeded or the send returned, 1 when the call failed, 2 on a bad line.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 6 || (strcmp(argv[1], "post") != 0 && strcmp(argv[1], "send") != 0)) {
    fprintf(stderr, "usage: KestrinMessageSender post|send WINDOW MESSAGE WPARAM LPARAM\n");
    return 2;
  }
  HWND window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(strtoull(argv[2], nullptr, 0)));
  const UINT message = static_cast<UINT>(strtoul(argv[3], nullptr, 0));
  const WPARAM wParam = static_cast<WPARAM>(strtoull(argv[4], nullptr, 0));
  const LPARAM lParam = strncmp(argv[5], "text:", 5) == 0
                            ? reinterpret_cast<LPARAM>(argv[5] + 5)
                            : static_cast<LPARAM>(strtoll(argv[5], nullptr, 0));
  if (strcmp(argv[1], "post") == 0) {
    const BOOL posted = PostMessageA(window, message, wParam, lParam);
    printf("posted %d (error %lu)\n", posted, posted ? 0ul : GetLastError());
    return posted ? 0 : 1;
  }
  DWORD_PTR result = 0;
  const LRESULT sent = SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 10000, &result);
  printf("sent %d, result %lld (error %lu)\n", sent ? 1 : 0, static_cast<long long>(result),
         sent ? 0ul : GetLastError());
  return sent ? 0 : 1;
}
