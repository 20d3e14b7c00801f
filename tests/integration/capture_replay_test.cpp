// Captures made with veltro-cli --record on the simulated device, played back with --replay: how
// a user's capture from real hardware becomes a regression test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "integration/cli_run.h"
#include "integration/update_rig.h"
#include "platform/temp_dir.h"
#include "support/capture_text.h"

namespace veltro::test {
namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The progress lines tell elapsed seconds, which a replay, never waiting, does not repeat.
std::string WithoutProgress(const std::string& output) {
    std::string kept;
    for (const std::string& line : CaptureLines(output)) {
        if (line.find('%') == std::string::npos) kept += line + "\n";
    }
    return kept;
}

struct Work {
    Work() : folder(platform::TempDir::Create()) {}
    std::string Path(const std::string& name) const { return folder->PathFor(name); }
    std::optional<platform::TempDir> folder;
};

struct Recording {
    CliRun run;
    std::string capturePath;
};

Recording Record(const Work& work, const std::string& name, const std::string& command) {
    Recording recording;
    recording.capturePath = work.Path(name + ".jsonl");
    recording.run = RunCli("--sim '" + work.Path("device") + "' --record '" +
                           recording.capturePath + "' " + command);
    return recording;
}

std::string SmallUpdateFile(const Work& work) {
    const std::string file = work.Path("small.vup");
    EXPECT_TRUE(WriteUpdateFile(file, Area3Only(600)));
    return file;
}

TEST(CaptureReplay, IdentificationAndAnUpdateReplayToTheRecordedOutcome) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const Work work;
    ASSERT_TRUE(work.folder);
    const struct {
        const char* name;
        std::string command;
        std::string shown;
    } cases[] = {
        {"info", "info", "  dataVersion      20130622"},
        {"update", "--yes update '" + SmallUpdateFile(work) + "'", "更新成功！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Recording recorded = Record(work, c.name, c.command);
        ASSERT_EQ(recorded.run.exitCode, 0) << recorded.run.output;
        ASSERT_NE(recorded.run.output.find(c.shown), std::string::npos) << recorded.run.output;

        const CliRun replayed = RunCli("--replay '" + recorded.capturePath + "' " + c.command);
        EXPECT_EQ(replayed.exitCode, 0) << replayed.output;
        EXPECT_EQ(WithoutProgress(replayed.output), WithoutProgress(recorded.run.output));
    }
}

// One byte of one block of the update file changed under the capture: the replay stops at that
// report and says which byte, once, with exit status 1.
TEST(CaptureReplay, AChangedHostReportIsNamedByItsIndexAndByte) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const Work work;
    ASSERT_TRUE(work.folder);
    const std::string command = "--yes update '" + SmallUpdateFile(work) + "'";
    const Recording recorded = Record(work, "update", command);
    ASSERT_EQ(recorded.run.exitCode, 0) << recorded.run.output;

    std::string capture = ReadText(recorded.capturePath);
    const auto lines = CaptureLines(capture);
    // The last report of area3's data is the third host report from the end; CMD_FINISH and
    // CMD_DETACH follow it.
    std::size_t line = lines.size();
    int writesSeen = 0;
    while (line > 0 && writesSeen < 3) {
        if (lines[--line].find("\"event\":\"write\"") != std::string::npos) ++writesSeen;
    }
    ++line;  // 1-based
    ASSERT_TRUE(FlipReportByte(capture, line, 40));
    const std::string changed = work.Path("changed.jsonl");
    std::ofstream(changed, std::ios::binary) << capture;

    const CliRun replayed = RunCli("--replay '" + changed + "' " + command);
    EXPECT_EQ(replayed.exitCode, 1) << replayed.output;
    const std::string expected =
        "veltro-cli: replay: host report " + std::to_string(ReportIndexOfLine(capture, line)) +
        " on connection 1 (capture line " + std::to_string(line) + ") differs at byte 40";
    const std::size_t at = replayed.output.find(expected);
    EXPECT_NE(at, std::string::npos) << replayed.output;
    EXPECT_EQ(replayed.output.find("replay: ", at + expected.size()), std::string::npos)
        << replayed.output;
    EXPECT_EQ(replayed.output.find("更新成功！"), std::string::npos) << replayed.output;
}

// Every capture kept in tests/data/captures (NAME.jsonl, with the command it was made with in
// NAME.args) must still play back: the program sends what the device once answered.
TEST(CaptureReplay, KeptCapturesStillPlayBack) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const std::filesystem::path folder = std::filesystem::path(VELTRO_TEST_DATA) / "captures";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".jsonl") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream args(std::filesystem::path(entry.path()).replace_extension(".args"));
        std::string arguments;
        ASSERT_TRUE(std::getline(args, arguments)) << "no NAME.args beside the capture";
        const CliRun run = RunCli("--replay '" + entry.path().string() + "' " + arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

TEST(CaptureReplay, CannotStandBesideAnotherDeviceOrRecordItself) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const Work work;
    ASSERT_TRUE(work.folder);
    const std::string replay = "--replay '" + work.Path("any.jsonl") + "' ";
    for (const std::string& other :
         {"--sim '" + work.Path("device") + "'", "--record '" + work.Path("again.jsonl") + "'"}) {
        SCOPED_TRACE(other);
        const CliRun run = RunCli(replay + other + " info");
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find("--replay takes neither --sim nor --record"), std::string::npos);
    }
}

}  // namespace
}  // namespace veltro::test
