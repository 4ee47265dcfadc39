// Which device clients hear, end to end: KestrinSvcSim.exe under the service
// manager, this test process playing two simulated devices that are plugged
// in and unplugged in turn, a pipe client that sends the user's settings as
// the agent does and listens to what the pipe says, and a reader of the
// section's records. Every client reads record 1, so whenever a device is
// present the device the pipe calls device 1 (and the device map names) must
// be the one whose motion record 1 holds, on the user's settings.
#include <windows.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motion_stages.h"
#include "pipe_client.h"
#include "process_handles.h"
#include "registry_fixture.h"
#include "report_bytes.h"
#include "report_motion.h"
#include "section_view.h"
#include "simulated_service.h"
#include "wait_until.h"

namespace {

constexpr DWORD kTimeoutMs = 10000;
constexpr uint16_t kOpen = StateDeviceAttached | StateDeviceEnabled;
const char kDeviceMapEntry[] = "HARDWARE\\DEVICEMAP\\Kestrins\\1";

// The user's settings (what the agent sends from HKCU at its start).
const uint16_t kUserFactors[4] = {0x1357, 0x2468, 0x9ABC, 0xDEF0};
constexpr uint16_t kUserFlags = 1;
// Pushes and twists on every axis, so that each gain group and the vertical
// axis convention show in the outputs.
const int kProbe[6] = {40, -40, 160, 10, 30, -10};
// The rest zone of a device with a 16-character serial and none stored.
constexpr uint8_t kRestZone = 75;

const SimulatedDevice kDevices[2] = {kDefaultSimulatedDevice, {L"KS00000000000078", 0x200, 0x78}};

std::string Narrow(const wchar_t* text) {
  std::string s;
  for (; *text; ++text) s += static_cast<char>(*text);
  return s;
}

std::string Join(const std::vector<PipeMessage>& messages) {
  std::string text;
  for (const PipeMessage& m : messages) text += (text.empty() ? "" : ", ") + DescribePipeMessage(m);
  return text.empty() ? "nothing" : text;
}

std::string Join(const std::vector<int16_t>& values) {
  std::string text;
  for (int16_t v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

// One step of a sequence: device 'a' or 'b' plugged in or unplugged while the
// service runs, its ball or scroll hat set moving (and left so), or the check
// that a device present is heard ('?': either of the two, when both are
// present).
// PlugCycles runs the four orders of kPlugCycle many times over.
enum class Do { Plug, Unplug, MoveBall, MoveScrollHat, PlugCycles, ExpectHeard };
struct Step {
  Do what;
  char device;
};

struct Sequence {
  const char* name;
  const char* atStart;  // the devices plugged in before the service starts
  std::vector<Step> steps;
};

void PrintTo(const Sequence& sequence, std::ostream* os) { *os << sequence.name; }

// One cycle, from a alone back to a alone, through the four orders of two
// devices coming and going; the device plugged in last moves (and stays
// moving), so that record 1 changes hands while a ball moves.
const Step kPlugCycle[] = {
    // b comes and a is replaced under it
    {Do::Plug, 'b'}, {Do::MoveBall, 'b'}, {Do::Unplug, 'a'}, {Do::Plug, 'a'}, {Do::Unplug, 'b'},
    // b comes and goes
    {Do::Plug, 'b'}, {Do::Unplug, 'b'},
    // a goes first, then both come back and b goes
    {Do::Unplug, 'a'}, {Do::Plug, 'b'}, {Do::MoveBall, 'b'}, {Do::Plug, 'a'}, {Do::Unplug, 'b'},
    // both go, a comes back alone
    {Do::Plug, 'b'}, {Do::Unplug, 'a'}, {Do::Unplug, 'b'}, {Do::Plug, 'a'}, {Do::MoveBall, 'a'},
};
constexpr int kPlugCycles = 25;

const Sequence kSequences[] = {
    // Both found at start; each leaves in turn while the other stays.
    {"TwoDevicesLeaveInTurn",
     "ab",
     {{Do::ExpectHeard, '?'},
      {Do::Unplug, 'a'},
      {Do::ExpectHeard, 'b'},
      {Do::Plug, 'a'},
      {Do::ExpectHeard, '?'},
      {Do::Unplug, 'b'},
      {Do::ExpectHeard, 'a'}}},
    // Both plugged in and out again; then one alone comes back (into the slot
    // freed last).
    {"OneComesBackAfterBothLeft",
     "",
     {{Do::Plug, 'a'},
      {Do::Plug, 'b'},
      {Do::Unplug, 'a'},
      {Do::Unplug, 'b'},
      {Do::Plug, 'a'},
      {Do::ExpectHeard, 'a'}}},
    // A device replaced by plugging the new one in before unplugging the old.
    {"ReplacedBeforeUnplugged",
     "a",
     {{Do::ExpectHeard, 'a'},
      {Do::Plug, 'b'},
      {Do::ExpectHeard, '?'},
      {Do::Unplug, 'a'},
      {Do::ExpectHeard, 'b'}}},
    // One device unplugged and plugged in again.
    {"UnpluggedAndPluggedAgain",
     "a",
     {{Do::ExpectHeard, 'a'}, {Do::Unplug, 'a'}, {Do::Plug, 'a'}, {Do::ExpectHeard, 'a'}}},
    // Record 1 changes hands while the device that wrote it moves: the device
    // heard now rests, and so must record 1 (no run of the other device's
    // last values, no motion made or lost).
    {"PluggedInWhileTheBallMoves",
     "a",
     {{Do::MoveBall, 'a'}, {Do::Plug, 'b'}, {Do::ExpectHeard, 'b'}}},
    {"PluggedInWhileTheScrollHatMoves",
     "a",
     {{Do::MoveScrollHat, 'a'}, {Do::Plug, 'b'}, {Do::ExpectHeard, 'b'}}},
    {"UnpluggedWhileTheBallMoves",
     "a",
     {{Do::Plug, 'b'}, {Do::MoveBall, 'b'}, {Do::Unplug, 'b'}, {Do::ExpectHeard, 'a'}}},
    {"UnpluggedWhileTheScrollHatMoves",
     "a",
     {{Do::Plug, 'b'}, {Do::MoveScrollHat, 'b'}, {Do::Unplug, 'b'}, {Do::ExpectHeard, 'a'}}},
    // Many cycles while the balls move: the same still holds, and the service
    // is left holding no more handles than after the first cycle.
    {"ManyPlugCycles", "a", {{Do::PlugCycles, 'a'}, {Do::ExpectHeard, 'a'}}},
};

class HeardDeviceTest : public SimulatedServiceTest,
                        public ::testing::WithParamInterface<Sequence> {
 protected:
  HeardDeviceTest() : SimulatedServiceTest(kNoSimulatedDevice) {}

  void PlugBeforeStart() override {
    DeleteTestKey(HKEY_LOCAL_MACHINE, kDeviceMapEntry);  // left by an earlier service
    for (int d = 0; d < 2; ++d) {
      balls_[d] = SimAddDevice(kDevices[d].serial, kDevices[d].firmware, kDevices[d].instance);
      ASSERT_GE(balls_[d], 0);
    }
    for (const char* c = GetParam().atStart; *c; ++c) {
      const int d = *c - 'a';
      ASSERT_TRUE(SimPlug(balls_[d], 0) && SimPlug(balls_[d] + 1, 0));
      present_[d] = true;
    }
  }

  void SetUp() override {
    SimulatedServiceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil(kTimeoutMs, [&] { return section_.Open(); }));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    records_ = static_cast<int>(SectionSlotCapacity(SectionBytesForPageSize(info.dwPageSize)));
    // The agent's first words: the user's settings.
    ASSERT_TRUE(pipe_.Connect(kTimeoutMs));
    ASSERT_TRUE(pipe_.SendSetLogFactors(kUserFactors[0], kUserFactors[1], kUserFactors[2],
                                        kUserFactors[3]));
    ASSERT_TRUE(pipe_.SendSetFlags(kUserFlags));
    ASSERT_TRUE(WaitUntil(kTimeoutMs, [&] { return RecordOneSettings() == User(); }))
        << "record 1 never showed the user's settings";
  }

  void TearDown() override {
    pipe_.Close();
    SimulatedServiceTest::TearDown();
    DeleteTestKey(HKEY_LOCAL_MACHINE, kDeviceMapEntry);
  }

  static std::vector<uint16_t> User() {
    return {kUserFactors[0], kUserFactors[1], kUserFactors[2], kUserFactors[3], kUserFlags};
  }

  std::vector<uint16_t> RecordOneSettings() const {
    const DeviceMotionRecord* r = section_.Record(1);
    return {r->m_LogFactors[0], r->m_LogFactors[1], r->m_LogFactors[2], r->m_LogFactors[3],
            r->m_Flags};
  }

  // Takes what the pipe has said since the last call into said_.
  void Listen(DWORD quietMs) {
    for (const PipeMessage& m : pipe_.ReceiveUntilQuiet(quietMs)) said_.push_back(m);
  }
  // The last state the pipe gave for device 1; 0 when it gave none.
  uint16_t DeviceOneState() const {
    for (auto m = said_.rbegin(); m != said_.rend(); ++m)
      if (m->m_Opcode == PipeDeviceState && m->m_Device == 1) return m->m_Payload.m_DeviceState.m_State;
    return 0;
  }

  // Plugged in while the service runs; returns once the service has opened
  // it and said so on the pipe.
  void Plug(int d) {
    Listen(50);
    const size_t before = said_.size();
    ASSERT_TRUE(HotPlug(balls_[d]));
    ASSERT_TRUE(WaitForDeviceOpen(balls_[d])) << "device " << char('a' + d) << " was not opened";
    ASSERT_TRUE(WaitUntil(kTimeoutMs, [&] {
      Listen(10);
      for (size_t i = before; i < said_.size(); ++i)
        if (said_[i].m_Device == 1 && (said_[i].m_Payload.m_DeviceState.m_State & kOpen) == kOpen)
          return true;
      return false;
    })) << "the pipe never said that device " << char('a' + d) << " was open";
    present_[d] = true;
    memset(solver_[d], 0, sizeof solver_[d]);  // a newly opened device's solver starts afresh
  }

  void Unplug(int d) {
    SimUnplug(balls_[d]);
    SimUnplug(balls_[d] + 1);
    ASSERT_TRUE(WaitUntil(kTimeoutMs, [&] {
      return !SimIsOpen(balls_[d]) && !SimIsOpen(balls_[d] + 1);
    })) << "the service still holds the unplugged device " << char('a' + d);
    present_[d] = false;
  }

  std::vector<uint16_t> Counts() const {
    std::vector<uint16_t> counts;
    for (int k = 1; k <= records_; ++k)
      counts.push_back(MotionReportCount(section_.Record(k)->m_BallHeader));
    return counts;
  }

  // Where one probe report of device d went: the record whose count it
  // advanced (0: none within the time) and the values published there. The
  // ball is let go again afterwards, so that it rests between probes.
  struct Landing {
    int record = 0;
    std::vector<int16_t> values;
  };
  Landing Probe(int d) {
    Landing landing;
    const std::vector<uint16_t> before = Counts();
    if (!SendReport(balls_[d], BallReport(kProbe))) return landing;
    int16_t expected[6];
    WaitUntil(kTimeoutMs, [&] {
      const std::vector<uint16_t> now = Counts();
      for (int k = 1; k <= records_; ++k)
        if (now[k - 1] != before[k - 1]) landing.record = k;
      return landing.record != 0;
    });
    // The device's solver moved on whether or not anyone heard it.
    int16_t gains[4];
    GainsFromSettings(gains, kUserFactors);
    ProcessBallReport(expected, BallReport(kProbe).data() + 1, solver_[d], kRestZone, gains,
                      kUserFlags);
    lastUserMotion_.assign(expected, expected + 6);
    if (!landing.record) return landing;
    BallBuffer buffer = {};
    uint16_t header = 0;
    if (ReadBallMotion(section_.Record(landing.record), &buffer, &header))
      landing.values.assign(buffer.m_Values, buffer.m_Values + 6);
    const uint16_t count = MotionReportCount(header);
    SendReport(balls_[d], std::vector<uint8_t>(9, 0));
    WaitUntil(kTimeoutMs, [&] {
      return MotionReportCount(section_.Record(landing.record)->m_BallHeader) != count;
    });
    return landing;
  }

  // Device d, which the pipe names as device 1, moves its ball (or scroll
  // hat) for a few reads and is not let go; returns once record 1 has them.
  // What a reader of record 1 then holds is kept in moved_.
  void Move(int d, bool ball) {
    const DeviceMotionRecord* one = section_.Record(1);
    const uint16_t* header = ball ? BallHeaderOf(one) : ScrollHeaderOf(one);
    const uint16_t before = MotionReportCount(LoadMotionHeader(header));
    constexpr int kReads = 3;
    for (int i = 0; i < kReads; ++i) {
      if (ball) {
        ASSERT_TRUE(SendReport(balls_[d], BallReport(kProbe)));
        int16_t unused[6];
        int16_t gains[4];
        GainsFromSettings(gains, kUserFactors);
        ProcessBallReport(unused, BallReport(kProbe).data() + 1, solver_[d], kRestZone, gains,
                          kUserFlags);  // the solver moves on
      } else {
        ASSERT_TRUE(SendReport(balls_[d] + 1, ScrollReport(200, -120, 0)));
      }
    }
    ASSERT_TRUE(WaitUntil(kTimeoutMs, [&] {
      return ReportsSince(before, LoadMotionHeader(header)) == kReads;
    })) << "record 1 did not get the moves of " << char('a' + d);
    moved_ = ReadRecordOne();
    ASSERT_TRUE(moved_.ok);
    ASSERT_TRUE(moved_.Moving(ball)) << "record 1 does not say " << char('a' + d) << " moves";
  }

  // Both sides of record 1 as a reader copies them.
  struct RecordOne {
    bool ok = false;
    uint16_t ballHeader = 0, scrollHeader = 0;
    BallBuffer ball = {};
    ScrollBuffer scroll = {};
    bool Moving(bool ballSide) const {
      return ((ballSide ? ballHeader : scrollHeader) & kHeaderMovingBit) != 0;
    }
  };
  RecordOne ReadRecordOne() const {
    RecordOne r;
    r.ok = ReadBallMotion(section_.Record(1), &r.ball, &r.ballHeader) &&
           ReadScrollMotion(section_.Record(1), &r.scroll, &r.scrollHeader);
    return r;
  }

  // While the device the pipe names as device 1 rests, record 1 says so: not
  // moving, no last values a reader would repeat, and since a device last
  // moved (Move) neither a report nor motion that nobody made.
  void ExpectRecordOneRestsWithDeviceOne() {
    const RecordOne now = ReadRecordOne();
    ASSERT_TRUE(now.ok);
    const uint16_t state = DeviceOneState();
    struct Side {
      const char* name;
      uint16_t activeBit;
      bool ball;
      std::vector<int16_t> values;
      std::vector<int32_t> sums, movedSums;
      uint16_t header, movedHeader;
    } sides[] = {
        {"ball", StateBallActive, true,
         {now.ball.m_Values, now.ball.m_Values + 6}, {now.ball.m_Sums, now.ball.m_Sums + 6},
         {moved_.ball.m_Sums, moved_.ball.m_Sums + 6}, now.ballHeader, moved_.ballHeader},
        {"scroll hat", StateScrollActive, false,
         {now.scroll.m_Values, now.scroll.m_Values + 2}, {now.scroll.m_Sums, now.scroll.m_Sums + 2},
         {moved_.scroll.m_Sums, moved_.scroll.m_Sums + 2}, now.scrollHeader, moved_.scrollHeader},
    };
    for (const Side& side : sides) {
      if (state & side.activeBit) continue;
      SCOPED_TRACE(side.name);
      printf("  record 1 (%s) while device 1 rests: header 0x%04X, last values %s\n", side.name,
             side.header, Join(side.values).c_str());
      EXPECT_FALSE(side.header & kHeaderMovingBit) << "record 1 says the " << side.name << " moves";
      EXPECT_EQ(side.values, std::vector<int16_t>(side.values.size(), 0))
          << "record 1 holds last values of a " << side.name << " that nobody moves";
      if (!moved_.ok) continue;
      EXPECT_EQ(MotionReportCount(side.header), MotionReportCount(side.movedHeader))
          << "reports nobody made";
      EXPECT_EQ(side.sums, side.movedSums) << "motion made or lost since the last move";
    }
  }

  // What a client connecting now is told.
  std::vector<PipeMessage> ToldOnConnect() {
    PipeTestClient client;
    if (!client.Connect(kTimeoutMs)) return {};
    return client.ReceiveUntilQuiet(200);
  }

  // The device heard is expected (or, for '?', one of those present): the
  // pipe says device 1 is open, a new client is told so, the device map
  // names it, and of the devices present its motion alone reaches record 1,
  // scaled and ordered by the user's settings, which record 1 shows.
  void ExpectHeard(char expected, const std::string& step) {
    SCOPED_TRACE(step);
    const bool pipeOpen = WaitUntil(kTimeoutMs, [&] {
      Listen(50);
      return (DeviceOneState() & kOpen) == kOpen;
    });
    ExpectRecordOneRestsWithDeviceOne();
    moved_ = RecordOne();  // the probes below move the ball on purpose
    const std::vector<PipeMessage> told = ToldOnConnect();
    const std::vector<uint16_t> settings = RecordOneSettings();
    const std::string map = StringValue(HKEY_LOCAL_MACHINE, kDeviceMapEntry, "Serial Number");
    printf("%s: pipe said device 1 state 0x%04X; a new client is told %s; record 1 LogFactors "
           "%04X %04X %04X %04X Flags %u; device map: %s\n",
           step.c_str(), DeviceOneState(), Join(told).c_str(), settings[0], settings[1],
           settings[2], settings[3], settings[4], map.c_str());

    int heard = -1, heardCount = 0;
    for (int d = 0; d < 2; ++d) {
      if (!present_[d]) continue;
      const Landing landing = Probe(d);
      printf("  probe of %c: %s %s (on the user's settings: %s)\n", 'a' + d,
             landing.record ? ("record " + std::to_string(landing.record)).c_str()
                            : "no record changed",
             Join(landing.values).c_str(), Join(lastUserMotion_).c_str());
      if (landing.record != 1) continue;
      heard = d;
      ++heardCount;
      EXPECT_EQ(landing.values, lastUserMotion_)
          << "record 1 holds " << char('a' + d) << "'s motion, not on the user's settings";
    }
    EXPECT_EQ(heardCount, 1) << "devices whose motion reaches record 1";
    if (expected != '?') {
      EXPECT_EQ(heard, expected - 'a') << "the device heard";
    }
    EXPECT_TRUE(pipeOpen) << "the pipe says device 1 is not open";
    EXPECT_EQ(settings, User()) << "record 1 does not show the user's settings";
    int toldOpen = 0;
    for (const PipeMessage& m : told)
      if (m.m_Device == 1 && (m.m_Payload.m_DeviceState.m_State & kOpen) == kOpen) ++toldOpen;
    EXPECT_EQ(toldOpen, 1) << "a new client is told of no open device 1";
    if (heard >= 0) {
      EXPECT_EQ(map, Narrow(kDevices[heard].serial)) << "the device map";
    }
  }

  // One step; what it did is added to done.
  void Run(const Step& step, const std::string& sequence, std::string* done) {
    const int d = step.device - 'a';
    switch (step.what) {
      case Do::Plug:
        Plug(d);
        *done += std::string(", ") + step.device + " plugged in";
        break;
      case Do::Unplug:
        Unplug(d);
        *done += std::string(", ") + step.device + " unplugged";
        break;
      case Do::MoveBall:
      case Do::MoveScrollHat:
        Move(d, step.what == Do::MoveBall);
        *done += std::string(", ") + step.device +
                 (step.what == Do::MoveBall ? "'s ball moves" : "'s scroll hat moves");
        break;
      case Do::PlugCycles:
        PlugCycles();
        *done += ", " + std::to_string(kPlugCycles + 1) + " plug cycles";
        break;
      case Do::ExpectHeard:
        ExpectHeard(step.device, sequence + ": " + *done);
        break;
    }
  }

  // kPlugCycle, once to settle what the service makes only once, then
  // kPlugCycles times more; then the service holds the handles it held after
  // the first.
  void PlugCycles() {
    auto handles = [this] { return CountProcessHandles(servicePid_); };
    int settled = 0;
    for (int cycle = 0; cycle <= kPlugCycles && !HasFatalFailure(); ++cycle) {
      std::string done;
      for (const Step& step : kPlugCycle) {
        Run(step, "", &done);
        if (HasFatalFailure()) break;
      }
      if (cycle == 0) settled = handles();
    }
    moved_ = RecordOne();  // moves of cycles that ended long ago
    ASSERT_GT(settled, 0) << "the service's handles cannot be counted";
    int now = 0;
    EXPECT_TRUE(WaitUntil(kTimeoutMs, [&] { return (now = handles()) <= settled; }))
        << "service handles after the first cycle " << settled << ", after " << kPlugCycles
        << " more " << now;
    printf("service handles after the first plug cycle %d, after %d more %d\n", settled,
           kPlugCycles, now);
  }

  int balls_[2] = {-1, -1};
  bool present_[2] = {};
  float solver_[2][3] = {};
  std::vector<int16_t> lastUserMotion_;
  SectionView section_;
  int records_ = 0;
  PipeTestClient pipe_;
  std::vector<PipeMessage> said_;
  RecordOne moved_;  // record 1 after the last Move, until the next check
};

TEST_P(HeardDeviceTest, TheDeviceClientsHearIsTheOneThePipeNames) {
  const Sequence& sequence = GetParam();
  std::string done = std::string("start with \"") + sequence.atStart + "\"";
  for (const Step& step : sequence.steps) {
    Run(step, sequence.name, &done);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(HeardDevice, HeardDeviceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
