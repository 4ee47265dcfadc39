// How long this module stays loaded once a host has let go of it.
//
// The library's code can be on a host thread's stack, or about to be
// entered there, after the host destroyed the handle concerned on another
// thread, or inside that very call: a call of the host the library made (an
// OnTimer, a device event), a message already dispatched to a window the
// library has just detached, the idle hook, or the code of Kestrin1.dll (which
// leaves the process with this module) handling what the connection's close
// posted to that thread. The host's FreeLibrary may follow at once.
//
// The rule: whoever leaves such work behind takes a counted reference on this
// module (HoldThisModule), and a thread of the library's own gives it back
// with FreeLibraryAndExitThread once each thread concerned has handled
// everything posted to it before and closed a witness window of its own: a
// thread does that only from its message retrieval, outside every call of
// the library (and of Kestrin1) on it, or by ending. So the host's last
// FreeLibrary unloads the library as usual once that work is done (DllMain's
// detach runs, Kestrin1.dll goes with it), and never under it.
//
// No wait here is on a host's call: the releasing thread waits only for the
// witnesses' threads to run their messages, and nobody waits for it (not
// DllMain, not Destroy). A thread that never runs its messages again keeps
// the module loaded until it ends or the process does; a process that ends
// with a release pending just ends (the releasing thread holds no lock).
#pragma once
#include <windows.h>

// A counted reference on this module (no pin), null when it cannot be had.
HMODULE HoldThisModule();

// A witness of the calling thread: a message-only window with the system's
// own procedure, so that its messages never run this module's code. Null
// when it cannot be made.
HWND MakeWitness();

// Posts WM_CLOSE to witness (sends it, when the post fails) and returns once
// the witness is gone: its thread has handled what was posted to it before,
// and left every message handler it was in then (or has ended). Waits for
// that thread to run its messages, and for nothing else.
void CloseWitnessAfterItsQueue(HWND witness);

// Gives hold back on a thread of the library's own, once every one of the
// count witnesses is closed (CloseWitnessAfterItsQueue), and returns at
// once. The witnesses are taken over. When that thread cannot be made, hold
// is kept (the module stays until the process ends) and a debug line says
// so. Called with no lock of the library held.
void ReleaseAfterWitnesses(HMODULE hold, const HWND* witnesses, int count);

// The same with a new witness of the calling thread: for a thread that goes
// on in the library's code after this call.
void ReleaseAfterThisThreadsMessages(HMODULE hold);

// "[KestrinZel2] CALL() failed: <error> system text" on the debugger output.
void ReportFailure(const char* call, DWORD error);
