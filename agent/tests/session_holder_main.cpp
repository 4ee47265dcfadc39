// KestrinSessionHolder: holds the session as an agent on its way out does,
// the session's instance mutex owned and no manager window, until the named
// event given on its command line is set (it then lets the mutex go and ends
// with 0) or it is killed (the mutex is then abandoned). Exits 2 when the
// mutex was there already, 3 on a bad command line.
#include <windows.h>

#include "session_agent.h"

int main(int argc, char** argv) {
  if (argc != 2) return 3;
  HANDLE end = OpenEventA(SYNCHRONIZE, FALSE, argv[1]);
  if (!end) return 3;
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kInstanceMutex);
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
  WaitForSingleObject(end, 300000);
  ReleaseMutex(mutex);
  return 0;
}
