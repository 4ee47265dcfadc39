// KestrinZel2.dll in a host that reloads its plug-in again and again: a host
// program of its own, written from the library's public headers, that loads
// the DLL with LoadLibrary, takes its object from export ordinal 1, uses one
// part of it, lets go of everything and unloads it. After each cycle the
// library is gone, and after many the process holds what it held after the
// first: no more TLS slots (a process has 1088; when they run out, the next
// load of the library ends the host), handles or views of the motion section.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "KestrinZel2.h"
#include "agent_install.h"
#include "foreground_window.h"
#include "process_resources.h"
#include "pump.h"
#include "recording_hosts.h"
#include "simulated_service.h"

namespace {

constexpr int kCycles = 30;

// Why the x86 build leaks however the library is used.
constexpr char kX86Runtime[] =
    "x86: the i686 runtime registers each DLL's unwind tables at load through the statically "
    "linked winpthreads, which takes a TLS slot, a thread handle and an event for the loading "
    "thread and never gives them back: one of each per load of KestrinZel2.dll and of "
    "Kestrin1.dll";

bool Loaded(const wchar_t* name) { return GetModuleHandleW(name) != nullptr; }

// The library loaded as a host loads it, and unloaded by the destructor.
class LoadedZel2 {
 public:
  LoadedZel2() : module_(LoadLibraryW(L"KestrinZel2.dll")) {
    if (!module_) return;
    auto get =
        reinterpret_cast<KestrinZelGetInterface>(GetProcAddress(module_, MAKEINTRESOURCEA(1)));
    zel_ = get ? get() : nullptr;
  }
  ~LoadedZel2() {
    if (module_) FreeLibrary(module_);
  }
  LoadedZel2(const LoadedZel2&) = delete;
  LoadedZel2& operator=(const LoadedZel2&) = delete;
  IKestrinZel2<double>* operator->() const { return zel_; }
  explicit operator bool() const { return zel_ != nullptr; }

 private:
  HMODULE module_;
  IKestrinZel2<double>* zel_ = nullptr;
};

// What one cycle does with the library between its load and its unload.
enum Use { kNothing, kSnap, kTimer, kDevice, kKeyboard };
const char* const kUseNames[] = {"Nothing", "SnapOrientation", "TimerExpiry", "DeviceHandle",
                                 "ParseKeyCombo"};

// Uses the library as use says, on this thread (which pumps for the timer);
// false when that failed.
bool UseOnce(const LoadedZel2& zel, Use use) {
  switch (use) {
    case kNothing:
      return true;
    case kSnap: {
      NavVec3 point = {1, 2, 3};
      unsigned char record[152] = {};
      const NavMat33 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
      memcpy(record + 56, &identity, sizeof identity);
      return zel->SnapOrientation(&point, record) == &point;
    }
    case kTimer: {
      IAgilityPrivate<double>* agility = zel.operator->();
      RecordingNavigationHost host;
      NavigationHandle* handle = agility->Create(&host);
      if (!handle) return false;
      agility->StartTimer(handle, static_cast<unsigned short>(agility->GetTicCount()), 0);
      const bool expired = PumpUntil([&] { return !host.timerThreads.empty(); }, 5000);
      agility->Destroy(handle);
      return expired;
    }
    case kDevice: {
      IKestrinPrivate* devices = zel.operator->();
      RecordingDeviceHost host;
      DeviceHandle* handle = devices->Create(&host);
      devices->Destroy(handle);
      return handle != nullptr;
    }
    case kKeyboard: {
      wchar_t text[32] = L"ctrl+shift+f5";
      KeyCombo combo = {};
      zel->ParseKeyCombo(text, &combo);
      return std::wstring(text) == L"Ctrl+Shift+F5";
    }
  }
  return false;
}

// Loads the library, uses it, unloads it: true when each part went as it
// should and the library is gone afterwards.
bool Cycle(Use use) {
  {
    LoadedZel2 zel;
    if (!zel || !UseOnce(zel, use)) return false;
  }
  return !Loaded(L"KestrinZel2.dll");
}

class Zel2Reload : public ::testing::TestWithParam<Use> {
 protected:
  void SetUp() override {
    SetEnvironmentVariableA("ProgramFiles", "C:\\no such folder");  // no agent is started
  }
};

// What kCycles cycles that use the library as use says leave behind; *failed
// counts the cycles that went wrong.
ProcessResources LeftBy(Use use, int* failed) {
  const ProcessResources before = ProcessResources::Now();
  for (int i = 0; i < kCycles; ++i) *failed += !Cycle(use);
  return ProcessResources::Now().Since(before);
}

// Kestrin1.dll held by the host itself, so that only KestrinZel2.dll comes
// and goes: whatever a cycle leaves behind is this library's. A cycle that
// only loads it leaves nothing (but on x86, see kX86Runtime); one that uses a
// part of it leaves no more than that.
TEST_P(Zel2Reload, ACycleOfTheLibraryLeavesNoTlsSlotOrHandleBehind) {
  const HMODULE kestrin1 = LoadLibraryW(L"Kestrin1.dll");
  ASSERT_NE(nullptr, kestrin1);
  const Use use = GetParam();
  ASSERT_TRUE(Cycle(use));  // what a first use sets up for good
  int failed = 0;
  const ProcessResources loadOnly = LeftBy(kNothing, &failed);
  const ProcessResources left = use == kNothing ? loadOnly : LeftBy(use, &failed);
  FreeLibrary(kestrin1);
  EXPECT_EQ(0, failed);
  if (use != kNothing) {
    EXPECT_EQ(loadOnly, left) << "left by " << kCycles << " cycles that use " << kUseNames[use]
                              << ", and by as many that only load the library";
    return;
  }
#if defined(_WIN32) && !defined(_WIN64)
  GTEST_SKIP() << kX86Runtime << "; " << kCycles << " loads left " << left;
#endif
  EXPECT_EQ(ProcessResources(), left) << "left by " << kCycles << " cycles";
}

INSTANTIATE_TEST_SUITE_P(, Zel2Reload,
                         ::testing::Values(kNothing, kSnap, kTimer, kDevice, kKeyboard),
                         [](const ::testing::TestParamInfo<Use>& info) {
                           return std::string(kUseNames[info.param]);
                         });

// The host's last FreeLibrary takes Kestrin1.dll too: a cycle of both.
TEST(Zel2ReloadBoth, ACycleOfBothLibrariesLeavesNoTlsSlotOrHandleBehind) {
  ASSERT_TRUE(Cycle(kNothing));
  const ProcessResources before = ProcessResources::Now();
  int stayed = 0;
  for (int i = 0; i < kCycles; ++i) stayed += !Cycle(kNothing) || Loaded(L"Kestrin1.dll");
  EXPECT_EQ(0, stayed);
#if defined(_WIN32) && !defined(_WIN64)
  GTEST_SKIP() << kX86Runtime << "; " << kCycles << " cycles left "
               << ProcessResources::Now().Since(before);
#endif
  EXPECT_EQ(before, ProcessResources::Now()) << "after " << kCycles << " cycles";
}

// ---- with the service on a simulated device and the installed agent ----

class Zel2ReloadEndToEnd : public SimulatedServiceTest {
 protected:
  void SetUp() override {
    SimulatedServiceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(InstallAgent(KESTRIN_ELF_EXE));
    ASSERT_NE(nullptr, ShowForegroundWindow("Zel2ReloadWindow", "KestrinZel2 reloaded"));
  }
  void TearDown() override {
    EXPECT_TRUE(StopAgent());
    SimulatedServiceTest::TearDown();
  }
  // A cycle whose device handle hears the device and reads it: true when it
  // heard the device and both libraries are gone afterwards.
  static bool HearingCycle() {
    {
      LoadedZel2 zel;
      if (!zel) return false;
      IKestrinPrivate* devices = zel.operator->();
      RecordingDeviceHost host;
      DeviceHandle* handle = devices->Create(&host);
      const bool heard = PumpUntil([&] { return host.Heard("ready 1"); }, 20000);
      double seconds;
      NavMotion motion;
      devices->GetMotion(handle, &seconds, &motion);
      devices->Destroy(handle);
      if (!heard) return false;
    }
    return PumpUntil([] { return !Loaded(L"KestrinZel2.dll") && !Loaded(L"Kestrin1.dll"); },
                     5000);
  }
};

TEST_F(Zel2ReloadEndToEnd, ACycleThatHearsTheDeviceLeavesNoViewOfTheSectionBehind) {
  ASSERT_TRUE(HearingCycle());
  const int before = ProcessResources::Now().mappedViews;
  int failed = 0;
  for (int i = 0; i < kCycles; ++i) failed += !HearingCycle();
  EXPECT_EQ(0, failed);
  EXPECT_EQ(before, ProcessResources::Now().mappedViews) << "after " << kCycles << " cycles";
}

}  // namespace
