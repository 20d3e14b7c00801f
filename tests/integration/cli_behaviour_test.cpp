// What veltro-cli prints for a command that runs: the settings shown without a question, each
// message once and on its stream, no network for the commands that only read, the link traced
// with -v, and progress that does not flood a log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "integration/cli_run.h"
#include "integration/cli_sim_device.h"
#include "integration/update_rig.h"
#include "platform/temp_dir.h"
#include "sim/update_server.h"
#include "texts/texts.h"
#include "unit/identity/device_blocks.h"
#include "update/update_file_writer.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

// Counts every match, restarting one character past each hit, so overlapping matches count too:
// "aaa" holds "aa" twice.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(CliConfig, ShowNeverAsksTheQuestionThatBelongsToSet) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    SimDevice device;
    ASSERT_TRUE(device.Make());
    // The record LongRecord(0x80) builds is one for which config set asks the radar question, as
    // the declined run below shows.
    device.SetSettingsRecord(LongRecord(0x80));  // the radar was never connected

    const CliRun shown = RunCli(device.Sim() + "config show", {}, device.Errors());
    EXPECT_EQ(shown.exitCode, 0) << shown.errors;
    EXPECT_NE(shown.output.find("X频段"), std::string::npos) << shown.output;
    // Output and errors are searched together, so the question may appear on neither stream.
    EXPECT_EQ((shown.output + shown.errors).find(texts::kRadarNotConnectedQuestion),
              std::string::npos);

    const CliRun json = RunCli(device.Sim() + "--json config show", {}, device.Errors());
    EXPECT_EQ(json.exitCode, 0);
    const nlohmann::json form = nlohmann::json::parse(json.output, nullptr, false);
    ASSERT_FALSE(form.is_discarded()) << json.output;
    // These are the values read from that same record. They show that config show read the record
    // rather than stopping at the question.
    EXPECT_EQ(form["timezone"], 8);
    EXPECT_EQ(form["daystart"], 7);
    EXPECT_EQ(form["dayend"], 18);

    // --no answers the question no. Exit status 3, with the question on stderr, marks a declined
    // set rather than a failed one.
    const CliRun declined = RunCli(device.Sim() + "--no config set X频段=off", {}, device.Errors());
    EXPECT_EQ(declined.exitCode, 3);
    EXPECT_NE(declined.errors.find(texts::kRadarNotConnectedQuestion), std::string::npos);
}

TEST(CliMessages, EachIsPrintedOnceTheResultOnStdoutAndARefusalOnStderr) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    SimDevice device;
    ASSERT_TRUE(device.Make());
    // Unlike the 0x80 record, this one lets set go ahead with no question: errors must stay empty.
    device.SetSettingsRecord(LongRecord(0x01));
    const CliRun done = RunCli(device.Sim() + "config set X频段=off", {}, device.Errors());
    EXPECT_EQ(done.exitCode, 0) << done.errors;
    // The exact comparison, one line with one newline, catches a result printed twice or followed
    // by extra text.
    EXPECT_EQ(done.output, std::string(texts::kConfigureDone) + "\n");
    EXPECT_EQ(done.errors, "");

    // Both reading and writing commands must refuse here. Stdout stays empty, and the
    // initialisation message appears on stderr exactly once, not once per layer that noticed.
    device.SetSettingsRecord(Filled(0xFF));  // erased: the device never initialised it
    for (const char* command : {"config show", "config set X频段=on"}) {
        SCOPED_TRACE(command);
        const CliRun refused = RunCli(device.Sim() + command, {}, device.Errors());
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.output, "");
        EXPECT_EQ(Occurrences(refused.errors, texts::kNeedInitialisation), 1u) << refused.errors;
    }
}

TEST(CliNetwork, OnlyCheckAndOnlineUpdateAskTheVersionServer) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    SimDevice device;
    ASSERT_TRUE(device.Make());
    sim::UpdateServer server;
    ASSERT_TRUE(server.Start());
    // The version host points at the local server, so any request a read-only command made would
    // be recorded there.
    const std::string options =
        device.Sim() + "--version-host A=127.0.0.1:" + std::to_string(server.Port()) + " ";
    for (const char* command :
         {"probe", "dump --selector 0 --block 0", "info", "config show", "--json info"}) {
        SCOPED_TRACE(command);
        const CliRun run = RunCli(options + command, {}, device.Errors());
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        // Requests() holds every request since Start, so the list stays empty only if none of the
        // commands asked anything.
        EXPECT_TRUE(server.Requests().empty());
        // The window's running commentary is no part of the answer.
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output.find(texts::kFetchingVersion), std::string::npos) << run.output;
    }
    // Without this positive check, the empty request lists above could come from an option the
    // program ignores.
    RunCli(options + "check");
    EXPECT_FALSE(server.Requests().empty()) << "the version row in this test is not the one used";
}

TEST(CliVerbose, EveryReportIsShownWholeWithTheFrameItCarries) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    SimDevice device;
    ASSERT_TRUE(device.Make());
    // Block 0x12 is 18 decimal, which is why the decoded frame below reads "block 18".
    const CliRun run =
        RunCli(device.Sim() + "-v dump --selector 1 --block 0x12", {}, device.Errors());
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::istringstream lines(run.errors);
    int sent = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("-> 65 bytes: ")) continue;
        ++sent;
        // The three-space prefix plus 64 spaces between 65 bytes gives 67 spaces before " = ". A
        // report shown shortened would count fewer.
        EXPECT_EQ(Occurrences(line.substr(0, line.find(" = ")), " "), 2u + 65u) << line;
    }
    EXPECT_GT(sent, 0);
    EXPECT_NE(run.errors.find("= CMD_READ block 18 count 1 selector 1"), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("= CMD_READ reply status 0 (ok)"), std::string::npos);
}

TEST(CliProgress, ALogGetsALinePerTenPercentAndJsonGetsJsonLines) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    SimDevice device;
    ASSERT_TRUE(device.Make());
    const std::string file = device.work->PathFor("update.vup");
    // 256 KiB in area3 gives enough blocks for progress to cross several ten-percent steps.
    ASSERT_TRUE(WriteUpdateFile(file, Area3Only(256 * 1024)));

    const CliRun plain = RunCli(device.Sim() + "--yes update '" + file + "'", {}, device.Errors());
    ASSERT_EQ(plain.exitCode, 0) << plain.errors;
    // At one line per ten percent, 0% through 100% make at most 11 lines. At least two show that
    // progress is reported more than once.
    const std::size_t lines = Occurrences(plain.errors, "write ");
    EXPECT_GE(lines, 2u) << plain.errors;
    EXPECT_LE(lines, 11u) << plain.errors;
    EXPECT_NE(plain.errors.find("write 100%"), std::string::npos) << plain.errors;
    // Stderr is a file here, so progress must not redraw a line with carriage returns.
    EXPECT_EQ(plain.errors.find('\r'), std::string::npos) << "a log is no terminal";
    // A local update file involves no download step.
    EXPECT_EQ(plain.errors.find("download"), std::string::npos) << plain.errors;

    const CliRun json =
        RunCli(device.Sim() + "--json --yes update '" + file + "'", {}, device.Errors());
    ASSERT_EQ(json.exitCode, 0) << json.errors;
    EXPECT_FALSE(nlohmann::json::parse(json.output, nullptr, false).is_discarded());
    std::istringstream progress(json.errors);
    int shown = 0;
    for (std::string line; std::getline(progress, line);) {
        const nlohmann::json step = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(step.is_discarded()) << line;
        EXPECT_TRUE(step["percent"].is_number());
        // The comparison yields a bool, which adds one for each write step seen.
        shown += step["progress"] == "write";
    }
    EXPECT_GE(shown, 2);
}

}  // namespace
}  // namespace veltro::test
