// KestrinZel2.dll's entry: nothing to set up (the object's tables are in
// place when the image is loaded), and nothing here waits for a thread. At an
// unload by FreeLibrary the timer window class goes, so that a later load
// registers its own. The library stays loaded until the windows of destroyed
// navigation handles are closed (module_lifetime.h), so none should be left;
// one that is anyway is pointed at the system's procedure, class and all.
#include <windows.h>

#include "timer_helper.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
  if (reason == DLL_PROCESS_DETACH && !reserved) CTimerHelper::UnregisterWndClass();
  return TRUE;
}
