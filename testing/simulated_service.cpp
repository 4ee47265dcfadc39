/*
 * Runs the simulated-device build of the service against a simulator. SetUp starts the simulator
 * and plugs the configured device before the service is installed, then waits for the service to
 * open it. TearDown removes the service before stopping the simulator.
 */
#include "simulated_service.h"

SimulatedServiceTest::SimulatedServiceTest(SimulatedDevice device)
    : ServiceFixture(KESTRIN_SVC_SIM_EXE), device_(device) {}

void SimulatedServiceTest::SetUp() {
  ASSERT_TRUE(SimStart());
  // A null serial means no device; otherwise the device takes indexes ball_ and ball_ + 1, both
  // plugged here and both waited on.
  if (device_.serial) {
    ball_ = SimAddDevice(device_.serial, device_.firmware, device_.instance);
    ASSERT_GE(ball_, 0);
    ASSERT_TRUE(SimPlug(ball_, 0) && SimPlug(ball_ + 1, 0));
  }
  PlugBeforeStart();
  // An ASSERT that fails inside PlugBeforeStart returns only from that function, so the failure is
  // checked here before the service is installed.
  if (HasFatalFailure()) return;
  ServiceFixture::SetUp();
  if (HasFatalFailure()) return;
  if (device_.serial) {
    ASSERT_TRUE(WaitForDeviceOpen(ball_));
  }
}

void SimulatedServiceTest::TearDown() {
  ServiceFixture::TearDown();
  SimStop();
}

bool SimulatedServiceTest::WaitForDeviceOpen(int ball, DWORD timeoutMs) {
  return SimWaitOpen(ball, timeoutMs) && SimWaitOpen(ball + 1, timeoutMs);
}

bool SimulatedServiceTest::HotPlug(int ball) {
  // Waits up to 10 seconds for a notice listener before plugging either index.
  return SimWaitNoticeListener(10000) && SimPlug(ball, 1) && SimPlug(ball + 1, 1);
}

bool SimulatedServiceTest::SendReport(int index, const std::vector<uint8_t>& bytes) {
  return SimSend(index, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0;
}
