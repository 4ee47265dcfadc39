// Kestrin1.dll in host programs whose threads do different jobs, end to end:
// KestrinSvcSim.exe on a simulated device, the installed agent running, and
// this program, a client written from library/include alone, in front. Each
// case is tried the way a host meets it: a button pressed and let go on the
// device must be heard, on a thread that runs messages, and what the host
// holds (windows, views, handles, hooks) must not grow with the number of
// connections it makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <stdio.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Kestrin1.h"
#include "agent_install.h"
#include "client_end_to_end.h"
#include "foreground_window.h"
#include "import_hook.h"
#include "message_sender.h"
#include "message_windows.h"
#include "process_census.h"
#include "report_bytes.h"
#include "test_thread.h"
#include "timed_events.h"

using namespace Kestrin1;
namespace km = kestrin::manager;

namespace {

int LibraryWindows() { return static_cast<int>(km::ClientWindowsOf(GetCurrentProcessId()).size()); }

// A thread of the host that builds an object when started: a render thread
// reads motion every 16 ms and never runs messages; a worker (a host that
// sets up its plug-ins on a worker) runs its messages or not. Its object
// outlives the thread (EndThread) until End.
class HostThread {
 public:
  enum Job { kRender, kQuietWorker, kWorkerRunningMessages };
  explicit HostThread(Job job) : job_(job) {}
  ~HostThread() { End(); }

  // True once its object is built.
  bool Start() {
    HANDLE built = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const bool started = thread_.Start([this, built] {
      object_ = new CKestrin();
      SetEvent(built);
      if (job_ == kWorkerRunningMessages) {
        PumpUntil([this] { return end_.load(); }, 60000);
        return;
      }
      while (!end_) {
        if (job_ == kRender) object_->GetMotion();
        Sleep(job_ == kRender ? 16 : 1);
      }
    });
    const bool ok = started && WaitForSingleObject(built, 20000) == WAIT_OBJECT_0;
    CloseHandle(built);
    return ok;
  }
  void EndThread() {
    end_ = true;
    thread_.Join();
  }
  void End() {
    EndThread();
    delete object_;
    object_ = nullptr;
  }

 private:
  const Job job_;
  TestThread thread_;
  std::atomic<bool> end_{false};
  CKestrin* object_ = nullptr;
};

class Kestrin1HostEndToEnd : public ClientEndToEndTest {
 protected:
  // The service runs; the agent is installed and running, and this process
  // is in front.
  void SetUp() override {
    ClientEndToEndTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(InstallAgent(KESTRIN_ELF_EXE));
    ASSERT_NE(0u, StartAgent());
    ASSERT_NE(nullptr, ShowForegroundWindow("Kestrin1HostWindow", "Kestrin1 host"));
    CKestrin::Register(RecordTimed, GetCurrentProcessId());
  }
  void TearDown() override {
    delete kept_;
    kept_ = nullptr;
    ClientEndToEndTest::TearDown();
  }

  // The host tells the library that its window is in front (the agent,
  // started before the client, looks at the foreground again), then runs its
  // messages until the device is heard enabled (3 s at most), as a host's
  // message loop would; true when it was.
  bool RunMessagesUntilConnected(double since) {
    CKestrin::FocusChanged(1);
    return PumpUntil([&] { return HeardOn(EventDeviceEnabled, 0, 0, since); }, 3000);
  }

  // Button 1 pressed and let go on the device; what was heard of it, all of
  // it expected on `thread`. Prints what the host heard, and when.
  ::testing::AssertionResult PressAndReleaseHeardOn(DWORD thread, const char* when) {
    const double pressed = NowMs();
    if (!SendReport(ball_ + 1, ScrollReport(0, 0, 1)) || !SendReport(ball_ + 1, ScrollReport(0, 0, 0)))
      return ::testing::AssertionFailure() << "the reports could not be sent";
    PumpUntil([&] { return HeardOn(EventButtonsChanged, 0, 0, pressed); }, 5000);
    const std::vector<Timed> heard = TimedSince(pressed);
    int press = 0, release = 0, elsewhere = 0;
    std::string text;
    char one[80];
    for (const Timed& h : heard) {
      if (h.m_Event != EventButtonsChanged) continue;
      (h.m_Param ? press : release) += 1;
      if (h.m_Thread != thread) ++elsewhere;
      snprintf(one, sizeof one, "%s%s after %.1f ms%s", text.empty() ? "" : ", ",
               h.m_Param ? "press" : "release", h.m_Ms - pressed,
               h.m_Thread == thread ? "" : " (on another thread)");
      text += one;
    }
    const int of2 = (press > 0) + (release > 0);
    printf("%s: heard %d of 2 on the thread that runs messages%s%s\n", when, of2,
           text.empty() ? "" : ": ", text.c_str());
    if (of2 == 2 && elsewhere == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << when << ": heard " << of2 << " of 2 (press and release) on the thread that runs "
           << "messages, " << elsewhere << " on others" << (text.empty() ? "" : ": ") << text;
  }

  static void PrintHoldings(const char* when) {
    printf("%s: %d library windows, %s\n", when, LibraryWindows(),
           DescribeCensus(TakeProcessCensus()).c_str());
  }

  CKestrin* kept_ = nullptr;
};

// ---- events reach the thread that runs messages ----

enum class Bring {
  kWorkerConnectsAndEnds,  // a worker builds the first object and ends; a render thread builds one last
  kMainBuilds,             // a render thread connected; this thread builds an object
  kMainRegisters,          // a render thread connected; this thread calls Register
};
struct ThreadsCase {
  const char* m_Name;
  Bring m_Bring;
};
void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.m_Name; }

class Kestrin1HostThreadsEndToEnd : public Kestrin1HostEndToEnd,
                                    public ::testing::WithParamInterface<ThreadsCase> {};

TEST_P(Kestrin1HostThreadsEndToEnd, TheThreadThatRunsMessagesHearsTheDevice) {
  // This thread owns the foreground window and runs its messages; a render
  // thread reads motion every 16 ms and never runs messages.
  const DWORD here = GetCurrentThreadId();
  const double start = NowMs();
  HostThread render(HostThread::kRender);
  HostThread worker(HostThread::kQuietWorker);
  switch (GetParam().m_Bring) {
    case Bring::kWorkerConnectsAndEnds:
      ASSERT_TRUE(worker.Start());
      kept_ = new CKestrin();
      ASSERT_TRUE(render.Start());
      worker.EndThread();
      break;
    case Bring::kMainBuilds:
      ASSERT_TRUE(render.Start());
      kept_ = new CKestrin();
      break;
    case Bring::kMainRegisters:
      ASSERT_TRUE(render.Start());
      CKestrin::Register(RecordTimed, GetCurrentProcessId());
      break;
  }
  RunMessagesUntilConnected(start);
  EXPECT_TRUE(PressAndReleaseHeardOn(here, GetParam().m_Name));
  PrintHoldings(GetParam().m_Name);
  for (const Timed& h : TimedSince(start))
    EXPECT_EQ(here, h.m_Thread) << "event " << h.m_Event << " came on another thread";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Kestrin1HostThreadsEndToEnd,
    ::testing::Values(ThreadsCase{"TheConnectingWorkerEndsAfterARenderThreadBuiltOne",
                                  Bring::kWorkerConnectsAndEnds},
                      ThreadsCase{"ARenderThreadConnectedThenThisThreadBuildsOne", Bring::kMainBuilds},
                      ThreadsCase{"ARenderThreadConnectedThenThisThreadRegisters",
                                  Bring::kMainRegisters}),
    [](const ::testing::TestParamInfo<ThreadsCase>& info) { return std::string(info.param.m_Name); });

TEST_F(Kestrin1HostEndToEnd, ATakeoverThatFindsNoAgentStartsIt) {
  // A worker that runs its messages connects; this thread builds an object
  // and keeps it. The agent goes, then the worker ends: this thread takes the
  // connection over, finds no agent and starts one, as a connect does, and
  // hears the device through it.
  const DWORD here = GetCurrentThreadId();
  HostThread worker(HostThread::kWorkerRunningMessages);
  ASSERT_TRUE(worker.Start());
  kept_ = new CKestrin();
  PumpFor(300);
  ASSERT_TRUE(StopAgent());
  worker.EndThread();
  const bool started = PumpUntil([] { return RunningAgentProcess() != 0; }, 10000);
  EXPECT_TRUE(started) << "no agent runs after the takeover";
  if (started) PumpFor(1000);  // the new agent's ManagerStarted, the hello, the state
  EXPECT_TRUE(PressAndReleaseHeardOn(here, "after the takeover"));
}

// ---- an older object goes on hearing when a newer one goes ----

enum class Newer {
  kHere,          // this thread builds a second object and destroys it
  kRenderThread,  // a render thread builds one; the thread ends, then its object goes
};
struct NewerCase {
  const char* m_Name;
  Newer m_Newer;
};
void PrintTo(const NewerCase& c, std::ostream* os) { *os << c.m_Name; }

class Kestrin1HostNewerEndToEnd : public Kestrin1HostEndToEnd,
                                  public ::testing::WithParamInterface<NewerCase> {};

TEST_P(Kestrin1HostNewerEndToEnd, TheOlderObjectHearsOnceTheNewerOneIsGone) {
  // The host keeps an object on this thread; a dialog or a render thread
  // builds one for a while and destroys it. The kept object is the newest
  // one alive again, and the host must go on hearing the device.
  const DWORD here = GetCurrentThreadId();
  const double start = NowMs();
  kept_ = new CKestrin();
  ASSERT_TRUE(RunMessagesUntilConnected(start));
  if (GetParam().m_Newer == Newer::kHere) {
    delete new CKestrin();
  } else {
    HostThread render(HostThread::kRender);
    ASSERT_TRUE(render.Start());
    PumpFor(200);
    render.End();
  }
  PumpFor(200);
  EXPECT_TRUE(PressAndReleaseHeardOn(here, GetParam().m_Name));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Kestrin1HostNewerEndToEnd,
    ::testing::Values(NewerCase{"ANewerObjectOnThisThreadIsDestroyed", Newer::kHere},
                      NewerCase{"ANewerObjectOnARenderThreadIsDestroyed", Newer::kRenderThread}),
    [](const ::testing::TestParamInfo<NewerCase>& info) { return std::string(info.param.m_Name); });

// ---- the agent ends while the host lives, and comes back ----

enum class AgentEnd { kAskedToQuit, kTerminated };
enum class AgentBack {
  kTheUserStartsIt,  // the session starts it again; its ManagerStarted reaches the host
  kAConnect,         // the host destroys its object and builds another
  kATakeover,        // the worker that holds the connection ends; this thread takes over
};
struct AgentGoneCase {
  const char* m_Name;
  AgentEnd m_End;
  AgentBack m_Back;
};
void PrintTo(const AgentGoneCase& c, std::ostream* os) { *os << c.m_Name; }

class Kestrin1HostAgentGoneEndToEnd : public Kestrin1HostEndToEnd,
                                      public ::testing::WithParamInterface<AgentGoneCase> {};

TEST_P(Kestrin1HostAgentGoneEndToEnd, TheHostHearsTheAgentThatComesBack) {
  // Three times in a row: the agent ends while the host holds objects, and
  // comes back; the host hears the device through the new agent, and one
  // agent runs, not a crowd.
  const AgentGoneCase& c = GetParam();
  const DWORD here = GetCurrentThreadId();
  const double start = NowMs();
  HostThread worker(HostThread::kWorkerRunningMessages);
  if (c.m_Back == AgentBack::kATakeover) {
    ASSERT_TRUE(worker.Start());
  }
  kept_ = new CKestrin();
  ASSERT_TRUE(RunMessagesUntilConnected(start));
  for (int round = 1; round <= 3; ++round) {
    if (c.m_End == AgentEnd::kAskedToQuit) {
      ASSERT_TRUE(StopAgent());
    } else {
      HANDLE agent = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, RunningAgentProcess());
      ASSERT_NE(nullptr, agent);
      TerminateProcess(agent, 9);
      WaitForSingleObject(agent, 10000);
      CloseHandle(agent);
    }
    PumpFor(200);
    switch (c.m_Back) {
      case AgentBack::kTheUserStartsIt:
        ASSERT_NE(0u, StartAgent());
        break;
      case AgentBack::kAConnect:
        delete kept_;
        kept_ = new CKestrin();
        break;
      case AgentBack::kATakeover:
        if (round > 1) {  // the takeover happens once; later the agent is started again by hand
          ASSERT_NE(0u, StartAgent());
          break;
        }
        worker.EndThread();
        break;
    }
    PumpUntil([] { return RunningAgentProcess() != 0; }, 10000);
    PumpFor(1500);  // the new agent's ManagerStarted, the hello, the state
    CKestrin::FocusChanged(1);
    PumpFor(200);
    const std::string when = std::string(c.m_Name) + ", round " + std::to_string(round);
    EXPECT_TRUE(PressAndReleaseHeardOn(here, when.c_str()));
    EXPECT_EQ(1u, AgentsAlive().size()) << when << ": agent processes";
  }
  PrintHoldings(c.m_Name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Kestrin1HostAgentGoneEndToEnd,
    ::testing::Values(
        AgentGoneCase{"AskedToQuitThenStartedByTheUser", AgentEnd::kAskedToQuit,
                      AgentBack::kTheUserStartsIt},
        AgentGoneCase{"TerminatedThenStartedByTheUser", AgentEnd::kTerminated,
                      AgentBack::kTheUserStartsIt},
        AgentGoneCase{"AskedToQuitThenStartedByAConnect", AgentEnd::kAskedToQuit, AgentBack::kAConnect},
        AgentGoneCase{"TerminatedThenStartedByAConnect", AgentEnd::kTerminated, AgentBack::kAConnect},
        AgentGoneCase{"TerminatedThenStartedByATakeover", AgentEnd::kTerminated,
                      AgentBack::kATakeover}),
    [](const ::testing::TestParamInfo<AgentGoneCase>& info) { return std::string(info.param.m_Name); });

// ---- what a callback may do ----

enum class InCallback { kDestroysTheLastObject, kBuildsAnObject, kRegisters };
struct CallbackCase {
  const char* m_Name;
  InCallback m_Does;
};
void PrintTo(const CallbackCase& c, std::ostream* os) { *os << c.m_Name; }

// The host's callback of these cases: at the first button press it does the
// case's deed once, then it records as the fixture's does.
CKestrin** g_Kept = nullptr;
CKestrin* g_BuiltInCallback = nullptr;
InCallback g_Deed;
std::atomic<bool> g_DeedDone{false};
long KESTRIN1_CALLBACK DoingCallback(unsigned int event, long param) {
  if (event == EventButtonsChanged && param && !g_DeedDone.exchange(true)) {
    switch (g_Deed) {
      case InCallback::kDestroysTheLastObject:
        delete *g_Kept;
        *g_Kept = nullptr;
        break;
      case InCallback::kBuildsAnObject:
        g_BuiltInCallback = new CKestrin();
        break;
      case InCallback::kRegisters:
        CKestrin::Register(DoingCallback, GetCurrentProcessId());
        break;
    }
  }
  return RecordTimed(event, param);
}

class Kestrin1HostCallbackEndToEnd : public Kestrin1HostEndToEnd,
                                     public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(Kestrin1HostCallbackEndToEnd, TheHostGoesOnHearingAfterTheCallbacksDeed) {
  // The first press calls back into the library from the callback; the host
  // then (with an object built again when the callback destroyed the last
  // one) hears the device as before, on this thread.
  const DWORD here = GetCurrentThreadId();
  const double start = NowMs();
  g_Kept = &kept_;
  g_Deed = GetParam().m_Does;
  g_DeedDone = false;
  g_BuiltInCallback = nullptr;
  kept_ = new CKestrin();
  CKestrin::Register(DoingCallback, GetCurrentProcessId());
  ASSERT_TRUE(RunMessagesUntilConnected(start));
  ASSERT_TRUE(SendReport(ball_ + 1, ScrollReport(0, 0, 1)));
  ASSERT_TRUE(SendReport(ball_ + 1, ScrollReport(0, 0, 0)));
  ASSERT_TRUE(PumpUntil([] { return g_DeedDone.load(); }, 5000)) << "no press was heard";
  PumpFor(500);
  if (!kept_) {
    EXPECT_EQ(0, LibraryWindows()) << "the last object went inside the callback";
    const double again = NowMs();
    kept_ = new CKestrin();
    EXPECT_TRUE(RunMessagesUntilConnected(again));
  }
  EXPECT_TRUE(PressAndReleaseHeardOn(here, GetParam().m_Name));
  PrintHoldings(GetParam().m_Name);
  delete g_BuiltInCallback;
  g_BuiltInCallback = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Kestrin1HostCallbackEndToEnd,
    ::testing::Values(CallbackCase{"DestroysTheLastObject", InCallback::kDestroysTheLastObject},
                      CallbackCase{"BuildsAnObject", InCallback::kBuildsAnObject},
                      CallbackCase{"Registers", InCallback::kRegisters}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.m_Name); });

// ---- a connection cycle leaves nothing behind ----

// The hooks Kestrin1.dll holds: its calls of SetWindowsHookExA less those of
// UnhookWindowsHookEx, seen through its import table.
std::mutex g_HooksLock;
std::set<HHOOK> g_Hooks;
decltype(&SetWindowsHookExA) g_SetHook = nullptr;
decltype(&UnhookWindowsHookEx) g_Unhook = nullptr;
HHOOK WINAPI CountedSetHook(int id, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
  HHOOK hook = g_SetHook(id, procedure, module, thread);
  std::lock_guard<std::mutex> hold(g_HooksLock);
  if (hook) g_Hooks.insert(hook);
  return hook;
}
BOOL WINAPI CountedUnhook(HHOOK hook) {
  {
    std::lock_guard<std::mutex> hold(g_HooksLock);
    g_Hooks.erase(hook);
  }
  return g_Unhook(hook);
}
int HooksHeld() {
  std::lock_guard<std::mutex> hold(g_HooksLock);
  return static_cast<int>(g_Hooks.size());
}

struct CyclesCase {
  const char* m_Name;
  bool m_RunMessages;  // each thread runs its messages after every cycle
};
void PrintTo(const CyclesCase& c, std::ostream* os) { *os << c.m_Name; }

class Kestrin1HostCyclesEndToEnd : public Kestrin1HostEndToEnd,
                                   public ::testing::WithParamInterface<CyclesCase> {};

TEST_P(Kestrin1HostCyclesEndToEnd, ConnectionCyclesLeaveNothingBehind) {
  // Four threads of a pool each build an object, read motion and destroy the
  // object, over and over, at the same time. After every 300 cycles of each,
  // with every object gone, the process is counted: nothing may have grown
  // since the first count.
  constexpr int kThreads = 4, kRounds = 4, kCyclesPerRound = 300;
  HMODULE library = GetModuleHandleA("Kestrin1.dll");
  ASSERT_NE(nullptr, library);
  ImportHook setHook(library, "user32.dll", "SetWindowsHookExA",
                     reinterpret_cast<void*>(CountedSetHook), reinterpret_cast<void**>(&g_SetHook));
  ImportHook unhook(library, "user32.dll", "UnhookWindowsHookEx",
                    reinterpret_cast<void*>(CountedUnhook), reinterpret_cast<void**>(&g_Unhook));
  ASSERT_TRUE(setHook.installed() && unhook.installed());

  const bool runMessages = GetParam().m_RunMessages;
  HANDLE go[kRounds], done[kThreads][kRounds];
  for (HANDLE& h : go) h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (auto& round : done)
    for (HANDLE& h : round) h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  TestThread threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    const bool started = threads[t].Start([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        if (runMessages)
          PumpUntil([&] { return WaitForSingleObject(go[round], 0) == WAIT_OBJECT_0; }, 120000);
        else
          WaitForSingleObject(go[round], 120000);
        for (int i = 0; i < kCyclesPerRound; ++i) {
          CKestrin* kestrin = new CKestrin();
          kestrin->GetMotion();
          delete kestrin;
          if (runMessages) PumpPending();
        }
        SetEvent(done[t][round]);
      }
    });
    if (!started) {
      for (HANDLE h : go) SetEvent(h);
      return;
    }
  }

  const ProcessCensus before = TakeProcessCensus();
  printf("before: %d library windows, %s, %d hooks\n", LibraryWindows(),
         DescribeCensus(before).c_str(), HooksHeld());
  ProcessCensus first = {};
  for (int round = 0; round < kRounds; ++round) {
    SetEvent(go[round]);
    for (int t = 0; t < kThreads; ++t)
      PumpUntil([&] { return WaitForSingleObject(done[t][round], 0) == WAIT_OBJECT_0; }, 120000);
    PumpFor(100);  // what the threads posted to this one's windows
    const ProcessCensus now = TakeProcessCensus();
    const int windows = LibraryWindows();
    printf("after %d x %d cycles: %d library windows, %s, %d hooks\n", kThreads,
           (round + 1) * kCyclesPerRound, windows, DescribeCensus(now).c_str(), HooksHeld());
    // A thread that never runs messages may keep its window (and its
    // witness) until it next calls the library: at most one each.
    EXPECT_LE(windows, kThreads) << "a thread has one library window at most";
    EXPECT_EQ(0, HooksHeld()) << "every object is gone";
    if (round == 0) {
      first = now;
      EXPECT_LE(now.m_Views, before.m_Views + 1) << "one view for the process";
    } else {
      EXPECT_LE(now.m_Windows, first.m_Windows + 2 * kThreads);
      EXPECT_EQ(first.m_Views, now.m_Views);
      // The simulator's threads open and close handles of their own while
      // the census counts: a few either way, where a leak would be hundreds.
      EXPECT_LE(now.m_Handles, first.m_Handles + 16);
    }
  }
  for (TestThread& t : threads) t.Join();
  for (HANDLE h : go) CloseHandle(h);
  for (auto& round : done)
    for (HANDLE h : round) CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Kestrin1HostCyclesEndToEnd,
    ::testing::Values(CyclesCase{"ThreadsThatNeverRunMessages", false},
                      CyclesCase{"ThreadsThatRunMessages", true}),
    [](const ::testing::TestParamInfo<CyclesCase>& info) { return std::string(info.param.m_Name); });

TEST_F(Kestrin1HostEndToEnd, PoolThreadsAndTheUiThreadBuildAndDestroyInAnyOrder) {
  // Four pool threads that never run messages and this thread, which does,
  // each build and destroy objects in a random order (up to two alive each)
  // for thousands of cycles; the first pool thread ends half-way through,
  // leaving its object to this thread. Whenever this thread holds an object
  // and has run its messages, events come only here; at the end the host
  // hears the device here and holds no more than it did after the first
  // quarter.
  constexpr int kThreads = 4, kCycles = 1500;
  const DWORD here = GetCurrentThreadId();
  std::atomic<int> finished{0};
  std::atomic<CKestrin*> leftByTheEndedThread{nullptr};
  TestThread pool[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(pool[t].Start([&, t] {
      unsigned seed = 1234567u * (t + 1);
      CKestrin* alive[2] = {};
      const int cycles = t == 0 ? kCycles / 2 : kCycles;
      for (int i = 0; i < cycles; ++i) {
        seed = seed * 1103515245u + 12345u;
        CKestrin*& slot = alive[(seed >> 16) & 1];
        if (slot) {
          slot->GetMotion();
          delete slot;
          slot = nullptr;
        } else {
          slot = new CKestrin();
        }
      }
      if (t == 0) {
        leftByTheEndedThread = alive[0] ? alive[0] : new CKestrin();
        delete alive[1];
      } else {
        delete alive[0];
        delete alive[1];
      }
      ++finished;
    }));
  }
  unsigned seed = 7654321u;
  CKestrin* mine[2] = {};
  ProcessCensus quarter = {};
  for (int i = 0; i < kCycles || finished < kThreads; ++i) {
    seed = seed * 1103515245u + 12345u;
    CKestrin*& slot = mine[(seed >> 16) & 1];
    if (slot) {
      delete slot;
      slot = nullptr;
    } else {
      slot = new CKestrin();
    }
    PumpPending();
    if (i == kCycles / 4) quarter = TakeProcessCensus();
  }
  pool[0].Join();
  delete leftByTheEndedThread.load();
  delete mine[0];
  delete mine[1];
  PumpFor(200);
  const ProcessCensus after = TakeProcessCensus();
  printf("after %d x %d cycles: %d library windows, %s (a quarter of the way: %s)\n", kThreads,
         kCycles, LibraryWindows(), DescribeCensus(after).c_str(), DescribeCensus(quarter).c_str());
  EXPECT_LE(LibraryWindows(), kThreads + 1) << "a thread has one library window at most";
  EXPECT_LE(after.m_Views, quarter.m_Views);
  EXPECT_LE(after.m_Handles, quarter.m_Handles + 16);

  // The pool threads build objects again and keep them; this thread builds
  // one last. The device is heard here, and only here.
  std::atomic<bool> end{false};
  std::atomic<int> built{0};
  TestThread keepers[kThreads - 1];
  for (TestThread& k : keepers)
    ASSERT_TRUE(k.Start([&] {
      CKestrin kept;
      ++built;
      while (!end) Sleep(5);
    }));
  ASSERT_TRUE(PumpUntil([&] { return built == kThreads - 1; }, 10000));
  const double start = NowMs();
  kept_ = new CKestrin();
  RunMessagesUntilConnected(start);
  EXPECT_TRUE(PressAndReleaseHeardOn(here, "after the cycles"));
  for (const Timed& h : TimedSince(start))
    EXPECT_EQ(here, h.m_Thread) << "event " << h.m_Event << " came on another thread";
  end = true;
  for (TestThread& k : keepers) k.Join();
  for (int t = 1; t < kThreads; ++t) pool[t].Join();
}

// ---- messages from another program ----

// One message another program posts or sends: to the client window, or to
// its witness child (found the way any program finds it: the window's child).
struct OutsideStep {
  bool m_ToWitness;
  const char* m_How;  // "post" or "send"
  UINT m_Message;
  const char* m_LParam;
};
struct OutsideCase {
  const char* m_Name;
  std::vector<OutsideStep> m_Steps;  // in turn
};
void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.m_Name; }

class Kestrin1HostOutsideEndToEnd : public Kestrin1HostEndToEnd,
                                    public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(Kestrin1HostOutsideEndToEnd, AMessageFromAnotherProgramLeavesTheProcessHearing) {
  // Any program of the session can find the client window by its name, and
  // its child, and post or send them anything, the library's own messages
  // too. The host keeps hearing the device, keeps its one window, and a new
  // agent (the session's agent restarted) still finds the window.
  const OutsideCase& c = GetParam();
  const DWORD here = GetCurrentThreadId();
  const double start = NowMs();
  kept_ = new CKestrin();
  ASSERT_TRUE(RunMessagesUntilConnected(start));
  const std::vector<HWND> windows = km::ClientWindowsOf(GetCurrentProcessId());
  ASSERT_EQ(1u, windows.size());
  const HWND witness = GetWindow(windows[0], GW_CHILD);
  ASSERT_NE(nullptr, witness);
  for (const OutsideStep& step : c.m_Steps) {
    EXPECT_EQ(0u, SendFromAnotherProgram(step.m_How, step.m_ToWitness ? witness : windows[0],
                                         step.m_Message, step.m_LParam))
        << "the other program could not deliver message " << step.m_Message;
    PumpFor(200);
  }
  // Still there as every agent looks for it, by class and title. (Under Wine
  // the default handling of a WM_NCDESTROY drops the title on this process's
  // side only, so only a search from this process shows it lost.)
  EXPECT_EQ(1, LibraryWindows());
  EXPECT_TRUE(IsWindow(witness)) << "the window's witness was destroyed from outside";

  EXPECT_TRUE(PressAndReleaseHeardOn(here, c.m_Name));
  ASSERT_TRUE(StopAgent());
  ASSERT_NE(0u, StartAgent());
  PumpFor(1000);  // the new agent's ManagerStarted, the hello, the state
  EXPECT_TRUE(PressAndReleaseHeardOn(here, "after the agent started again"));
  PrintHoldings(c.m_Name);
  delete kept_;
  kept_ = nullptr;
  PumpFor(200);
  EXPECT_EQ(0, LibraryWindows()) << "the close leaves a library window behind";
}

// The library's private messages, as another program would guess them.
constexpr UINT kLibraryCheck = WM_USER + 1, kLibraryReconnect = WM_USER + 2;

INSTANTIATE_TEST_SUITE_P(
    Cases, Kestrin1HostOutsideEndToEnd,
    ::testing::Values(
        OutsideCase{"WmDestroyPosted", {{false, "post", WM_DESTROY, "0"}}},
        OutsideCase{"WmDestroySent", {{false, "send", WM_DESTROY, "0"}}},
        OutsideCase{"WmNcDestroyPosted", {{false, "post", WM_NCDESTROY, "0"}}},
        OutsideCase{"WmNcDestroySent", {{false, "send", WM_NCDESTROY, "0"}}},
        OutsideCase{"WmClosePosted", {{false, "post", WM_CLOSE, "0"}}},
        OutsideCase{"WmSetTextSent", {{false, "send", WM_SETTEXT, "text:AnotherTitle"}}},
        OutsideCase{"WmParentNotifySent", {{false, "send", WM_PARENTNOTIFY, "0"}}},
        OutsideCase{"LibraryCheckPosted", {{false, "post", kLibraryCheck, "0"}}},
        OutsideCase{"LibraryReconnectPosted", {{false, "post", kLibraryReconnect, "0"}}},
        OutsideCase{"WmClosePostedToTheWitness", {{true, "post", WM_CLOSE, "0"}}},
        OutsideCase{"WmDestroySentToTheWitness", {{true, "send", WM_DESTROY, "0"}}},
        OutsideCase{"WmNcDestroySentToTheWitness",
                    {{true, "send", WM_NCDESTROY, "0"}, {false, "send", WM_NCDESTROY, "0"}}},
        OutsideCase{"LibraryCheckPostedToTheWitness",
                    {{true, "post", kLibraryCheck, "0"}, {false, "send", WM_NCDESTROY, "0"}}},
        OutsideCase{"LibraryReconnectPostedToTheWitness",
                    {{true, "post", kLibraryReconnect, "0"}, {false, "send", WM_NCDESTROY, "0"}}}),
    [](const ::testing::TestParamInfo<OutsideCase>& info) { return std::string(info.param.m_Name); });

}  // namespace
