/*
 * Drives the service named Kestrin through the service control manager for tests: querying its
 * state, waiting for a state or for its removal, sending controls, starting it and removing it by
 * force. ServiceFixture's SetUp removes any leftover copy, starts the monitor, installs the
 * service by running the program with -i and waits for it to run. TearDown removes the service
 * again, then stops the monitor.
 */
#include "service_fixture.h"

#include "wait_until.h"

namespace {

constexpr DWORD kStartTimeoutMs = 20000;
constexpr DWORD kStopTimeoutMs = 10000;

// The manager and the service, each closed when the scope ends.
class ScmHandle {
 public:
  explicit ScmHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScmHandle() {
    if (handle_) CloseServiceHandle(handle_);  // nothing to do about a failure here
  }
  // Copying is deleted so that each handle is closed exactly once.
  ScmHandle(const ScmHandle&) = delete;
  ScmHandle& operator=(const ScmHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

ScmHandle OpenManager() { return ScmHandle(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)); }

}  // namespace

ServiceQuery QueryKestrinService() {
  ServiceQuery query = {};
  ScmHandle manager = OpenManager();
  // installed stays false both when the manager cannot be opened and when no service of that name
  // exists.
  if (!manager) return query;
  ScmHandle service(OpenServiceA(manager.get(), "Kestrin", SERVICE_QUERY_STATUS));
  if (!service) return query;
  DWORD needed = 0;
  query.installed = true;
  if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                            reinterpret_cast<BYTE*>(&query.status), sizeof query.status,
                            &needed))
    query.status.dwCurrentState = 0;  // known to the manager, state unreadable
  return query;
}

bool WaitForServiceState(DWORD state, DWORD timeoutMs) {
  // True as soon as one query within timeoutMs shows the service installed and in that state; a
  // service removed meanwhile never matches.
  return WaitUntil(timeoutMs, [state] {
    ServiceQuery query = QueryKestrinService();
    return query.installed && query.status.dwCurrentState == state;
  });
}

bool WaitForServiceGone(DWORD timeoutMs) {
  return WaitUntil(timeoutMs, [] { return !QueryKestrinService().installed; });
}

// Returns 0 on success, otherwise the Win32 error of whichever step failed; when status is null
// the reply goes into a local.
DWORD SendServiceControl(DWORD control, SERVICE_STATUS* status) {
  ScmHandle manager = OpenManager();
  if (!manager) return GetLastError();
  ScmHandle service(OpenServiceA(manager.get(), "Kestrin", SERVICE_ALL_ACCESS));
  if (!service) return GetLastError();
  SERVICE_STATUS ignored;
  if (ControlService(service.get(), control, status ? status : &ignored)) return 0;
  return GetLastError();
}

bool StartKestrinService() {
  ScmHandle manager = OpenManager();
  if (!manager) return false;
  ScmHandle service(OpenServiceA(manager.get(), "Kestrin", SERVICE_START));
  return service && StartServiceA(service.get(), 0, nullptr);
}

// Returns true at once when nothing is installed. Otherwise a stop is sent, and a service still
// not stopped after kStopTimeoutMs has its process terminated by the id from a fresh query. Then
// deletion is requested and its removal awaited.
bool RemoveKestrinService() {
  ServiceQuery query = QueryKestrinService();
  if (!query.installed) return true;
  if (query.status.dwCurrentState != SERVICE_STOPPED) {
    SendServiceControl(SERVICE_CONTROL_STOP);  // refused when it is stopping already
    if (!WaitForServiceState(SERVICE_STOPPED, kStopTimeoutMs)) {
      // A service that does not stop must not outlive the test either.
      query = QueryKestrinService();
      HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, query.status.dwProcessId);
      if (process) {
        TerminateProcess(process, 1);
        CloseHandle(process);
      }
      WaitForServiceState(SERVICE_STOPPED, kStopTimeoutMs);
    }
  }
  {
    // The block closes the manager and service handles before the wait below, because a service
    // marked for deletion is removed only after its open handles are closed.
    ScmHandle manager = OpenManager();
    if (!manager) return false;
    ScmHandle service(OpenServiceA(manager.get(), "Kestrin", DELETE));
    if (service) DeleteService(service.get());  // gone already when it fails
  }
  return WaitForServiceGone(kStopTimeoutMs);
}

RunResult ServiceFixture::Run(const std::string& arguments) const {
  // The program path is quoted so a path with blanks stays one argument; every run gets 30
  // seconds.
  return RunProgram("\"" + program_ + "\" " + arguments, 30000);
}

void ServiceFixture::SetUp() {
  // A leftover service is removed first, so the install below starts with no service of that name.
  ASSERT_TRUE(RemoveKestrinService()) << "a service \"Kestrin\" was left and cannot be removed";
  ASSERT_TRUE(monitor_.Start());
  install_ = Run("-i");
  ASSERT_TRUE(install_.started) << install_.output;
  ASSERT_EQ(install_.exitCode, 0u) << install_.output;
  ASSERT_TRUE(WaitForServiceState(SERVICE_RUNNING, kStartTimeoutMs));
  // The process id is read only after the service reports running.
  servicePid_ = QueryKestrinService().status.dwProcessId;
}

void ServiceFixture::TearDown() {
  // EXPECT rather than ASSERT, so the monitor is still stopped when removal fails.
  EXPECT_TRUE(RemoveKestrinService());
  monitor_.Stop();
}
