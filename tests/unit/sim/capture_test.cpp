// Captures of the HID link: recorded from the simulated device, played back to a program that
// must send what was recorded.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "device/device_link.h"
#include "sim/capture_recorder.h"
#include "sim/capture_replay.h"
#include "sim/sim_hid_backend.h"
#include "support/capture_text.h"
#include "support/sim_link.h"

namespace veltro::sim {
namespace {

using test::FlipReportByte;

// A short wait, so that reads answered by silence, such as the unasked read below, end quickly in
// every run.
constexpr int kWaitMs = 20;

// What a short session on the link saw: two opens, queries, a block and a read that got nothing.
struct SessionResults {
    std::int32_t version = 0;
    std::int32_t capacity = 0;
    std::int32_t blockRead = 0;
    // Sized to one block so ReadBlock has room. The whole vector is compared, so bytes the read
    // left alone must match too.
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kBlockSize);
    bool unaskedReply = true;
    std::int32_t versionAfterReopen = 0;
    // Defaulted equality compares a replayed session with the recorded one field by field, block
    // bytes included.
    bool operator==(const SessionResults&) const = default;
};

// Makes the same calls in the same order against any backend, so that a recording and its replay
// can be compared. The calls are open, version, capacity, a read of param block 0x70, a read with
// no command sent, close, reopen and version again.
SessionResults RunSession(HidBackend& backend) {
    SessionResults results;
    DeviceLink hid(backend, kWaitMs);
    hid.FindAndOpen();
    results.version = hid.GetVersion();
    results.capacity = hid.GetCapacity();
    results.blockRead = hid.ReadBlock(kSelectorParam, 0x70, results.block.data());
    CommandFrame frame;
    // Nothing was asked, so this read gets no reply. The recorded capture is expected to hold its
    // timeout, which the replay must give back.
    results.unaskedReply = hid.ReceiveReply(&frame);
    hid.Close();
    // The reopen makes a second connection, which the capture numbers 2.
    hid.FindAndOpen();
    results.versionAfterReopen = hid.GetVersion();
    return results;
}

struct Recorded {
    SessionResults results;
    std::string capture;
};

// Records one session with the simulated device in its default configuration. It returns both what
// the program saw and the capture text.
Recorded RecordSession() {
    SimulatedDevice device{SimConfig{}};
    SimHidBackend sim(device);
    std::ostringstream capture;
    Recorded recorded;
    {
        // The capture text is taken only after this scope ends and the recorder is gone.
        CaptureRecorder recorder(sim, capture);
        recorded.results = RunSession(recorder);
    }
    recorded.capture = capture.str();
    return recorded;
}

// Parses capture text into events for a replay backend. A parse failure fails the calling test
// with the parser's message but still returns a replay of the events that were read.
std::unique_ptr<CaptureReplay> Replay(const std::string& capture) {
    std::istringstream in(capture);
    std::vector<CaptureEvent> events;
    std::string error;
    EXPECT_TRUE(ParseCapture(in, &events, &error)) << error;
    return std::make_unique<CaptureReplay>(std::move(events));
}

TEST(CaptureReplay, PlaysARecordedSessionBackToTheSameResults) {
    const Recorded recorded = RecordSession();
    // The default simulated device reports firmware 1011.
    ASSERT_EQ(recorded.results.version, 1011);
    ASSERT_GT(recorded.results.blockRead, 0);
    ASSERT_FALSE(recorded.results.unaskedReply);
    // The capture must hold the unasked read's timeout and a second connection; without them the
    // replay would test less than the session does.
    EXPECT_NE(recorded.capture.find("\"error\":\"timeout\""), std::string::npos);
    EXPECT_NE(recorded.capture.find("\"connection\":2"), std::string::npos);

    auto replay = Replay(recorded.capture);
    EXPECT_EQ(RunSession(*replay), recorded.results);
    // An empty text means the program stayed on the capture up to its end.
    EXPECT_EQ(replay->DivergenceAtEnd(), "");
}

// The session's capture: 1 header, 2 open, 3 host report 0 (version), 4 device report 1,
// 5 host report 2 (capacity), 6 device report 3, 7 host report 4 (read block 0x70), ...
struct DivergenceCase {
    const char* name;
    // Null leaves the recorded capture as it is.
    std::function<void(std::string&)> editCapture;
    // The calls made against the replay; Session repeats the recorded run unchanged.
    std::function<void(HidBackend&)> program;
    std::string divergence;
};

// Prints the case by name in gtest output instead of dumping its functions.
void PrintTo(const DivergenceCase& c, std::ostream* os) {
    *os << c.name;
}

void Session(HidBackend& backend) {
    RunSession(backend);
}

// Keeps only the first count lines. With 5 the capture ends after host report 2, the capacity
// query, so the session's next read of device report 3 finds nothing.
std::string FirstLines(const std::string& capture, std::size_t count) {
    auto lines = test::CaptureLines(capture);
    lines.resize(count);
    return test::JoinLines(lines);
}

const DivergenceCase kDivergences[] = {
    {"ChangedHostByte", [](std::string& c) { ASSERT_TRUE(FlipReportByte(c, 5, 5)); }, Session,
     "replay: host report 2 on connection 1 (capture line 5) differs at byte 5: the program sent "
     "0xa5, the capture has 0xa4"},
    {"HostReportWhereTheDeviceSpeaks", nullptr,
     [](HidBackend& backend) {
         // The version query's frame, sent again before its reply is read. Straight on the
         // connection: the link itself would first take the waiting reply off the line.
         auto connection = backend.Open(backend.Enumerate().front().path, nullptr);
         // The raw version-query frame is written twice. The second write arrives where the
         // capture expects device report 1, the device's reply.
         const Report frame = BuildCommandReport(
             CommandFrame::Make(CMD_GET_VERSION, settings::kGuard1, settings::kGuard2, 0, 0, 0));
         for (int i = 0; i < 2; ++i)
             connection->Write(frame.data(), frame.size(), nullptr, kWaitMs);
     },
     "replay: the program sent a host report where the capture has device report 1 on connection "
     "1 (capture line 4)"},
    {"CaptureEndsFirst", [](std::string& c) { c = FirstLines(c, 5); }, Session,
     "replay: the program went on past the end of the capture with a read"},
    {"ProgramEndsFirst", nullptr,
     [](HidBackend& backend) {
         DeviceLink hid(backend, kWaitMs);
         hid.FindAndOpen();
         hid.GetVersion();
     },
     "replay: the command ended before the capture did: host report 2 on connection 1 (capture "
     "line 5) was never reached"},
};

class CaptureDivergenceTest : public ::testing::TestWithParam<DivergenceCase> {};

// Each case records a fresh session, edits its capture if it has an edit, and runs its program
// against the replay. It then compares the whole divergence message.
TEST_P(CaptureDivergenceTest, NamesWhereTheProgramLeftTheCapture) {
    const DivergenceCase& c = GetParam();
    std::string capture = RecordSession().capture;
    if (c.editCapture) c.editCapture(capture);
    auto replay = Replay(capture);
    c.program(*replay);
    EXPECT_EQ(replay->DivergenceAtEnd(), c.divergence);
}

// Case names become test names, so they must stay valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, CaptureDivergenceTest, ::testing::ValuesIn(kDivergences),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that reads before the device has anything to say hears silence, as from a device
// that is slow, and may still go on with what the capture has next.
TEST(CaptureReplay, AReadAheadOfTheCaptureTimesOutAndTheSessionGoesOn) {
    auto replay = Replay(RecordSession().capture);
    DeviceLink hid(*replay, kWaitMs);
    ASSERT_TRUE(hid.FindAndOpen());
    Report report{};
    std::uint32_t n = 0;
    HidIoError error;
    // Right after the open, the capture expects the program to write the version query next. A
    // read at this point is answered with a timeout, not with a divergence.
    EXPECT_FALSE(replay->Read(1, report.data(), report.size(), &n, &error));
    EXPECT_EQ(error.kind, HidIoErrorKind::Timeout);
    EXPECT_EQ(replay->Divergence(), "");
    // The version query still gets its recorded reply, so the early read did not use up the event
    // the session needs.
    EXPECT_EQ(hid.GetVersion(), 1011);
}

TEST(CaptureReplay, AnOpenRefusedOnTheRecordedSystemIsRefusedAgain) {
    // A hand-written capture: the header and one open that failed with access-denied and was given
    // no connection number.
    const std::string capture = test::JoinLines({
        CaptureHeaderLine(),
        R"({"ms":0.1,"event":"open","path":"/dev/hidraw3","error":"access-denied"})",
    });
    auto replay = Replay(capture);
    // Enumeration lists the path of the recorded open, so the program finds again the device it
    // could not open.
    const auto found = replay->Enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "/dev/hidraw3");
    HidOpenError error;
    EXPECT_FALSE(replay->Open("/dev/hidraw3", &error));
    EXPECT_EQ(error.kind, HidOpenErrorKind::AccessDenied);
    EXPECT_EQ(replay->DivergenceAtEnd(), "");
}

// The simulated device, listed with a name of its own as the case gives it.
class NamedBackend : public HidBackend {
  public:
    NamedBackend(HidBackend& inner, HidInterfaceInfo name) : inner(inner), name(std::move(name)) {}
    // Stamps every listed interface with the case's serial number and state folder, replacing what
    // the inner backend reported. Opens pass straight through.
    std::vector<HidInterfaceInfo> Enumerate() override {
        std::vector<HidInterfaceInfo> found = inner.Enumerate();
        for (HidInterfaceInfo& info : found) {
            info.serialNumber = name.serialNumber;
            info.stateFolder = name.stateFolder;
        }
        return found;
    }
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override {
        return inner.Open(path, error);
    }

  private:
    HidBackend& inner;
    // Only its serialNumber and stateFolder are used.
    const HidInterfaceInfo name;
};

// A replay is the device that was recorded, down to the name that tells it from others of its
// model (which keys the records of its unfinished updates).
TEST(CaptureReplay, TheDeviceKeepsTheNameItWasRecordedWith) {
    HidInterfaceInfo serial;
    serial.serialNumber = "A1B2-0042";
    HidInterfaceInfo folder;
    folder.stateFolder = "/home/someone/sim device";
    // Three cases: a serial number only, a state folder only (with a space in it), and neither.
    // The empty case checks that replay adds no name of its own.
    for (const HidInterfaceInfo& name : {serial, folder, HidInterfaceInfo{}}) {
        SCOPED_TRACE(name.serialNumber + name.stateFolder);
        SimulatedDevice device{SimConfig{}};
        SimHidBackend sim(device);
        NamedBackend named(sim, name);
        std::ostringstream capture;
        {
            CaptureRecorder recorder(named, capture);
            DeviceLink hid(recorder, kWaitMs);
            ASSERT_TRUE(hid.FindAndOpen());
        }
        auto replay = Replay(capture.str());
        const auto found = replay->Enumerate();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].serialNumber, name.serialNumber);
        EXPECT_EQ(found[0].stateFolder, name.stateFolder);
    }
}

TEST(CaptureFormat, ALineThatIsNotAnEventIsNamed) {
    const std::string header = CaptureHeaderLine();
    const std::string open = R"({"ms":0,"event":"open","path":"p","connection":1})";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "the capture is empty"},
        {R"({"format":"something else","version":1})",
         "capture line 1: not a capture (the first line names no format \"veltro-hid-capture\")"},
        {R"({"format":"veltro-hid-capture","version":2})",
         "capture line 1: capture format version 2 is not known (this program reads version 1)"},
        {header + "\n" + open + "\n{\"event\":\"write\",\"report\":\"00f\"}",
         "capture line 3: \"report\" is not hexadecimal bytes"},
        {header + "\n" + open + "\n\n{\"event\":\"resend\"}", "capture line 4: no known \"event\""},
        {header + "\n{\"event\":\"read\",\"error\":\"gone\"}",
         "capture line 2: unknown \"error\" gone"},
        {header + "\nwrite 00 01", "capture line 2: not JSON"},
        {header + "\n{\"event\":\"open\",\"path\":\"p\",\"serialNumber\":42}",
         "capture line 2: \"serialNumber\" is not a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        std::vector<CaptureEvent> events;
        std::string error;
        EXPECT_FALSE(ParseCapture(in, &events, &error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace veltro::sim
