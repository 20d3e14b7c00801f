// veltro-cli's usage: the help, the mistakes found before any device is opened, and the one
// JSON document that every run prints with --json, failures included.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "integration/cli_run.h"
#include "platform/temp_dir.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary folder of its own; the optional is empty when the folder could not
// be made, so every test asserts on it before Path or Errors dereference it.
struct Work {
    std::optional<platform::TempDir> folder = platform::TempDir::Create();
    std::string Path(const std::string& name) const { return folder->PathFor(name); }
    // Where a run's stderr goes when it is kept apart from stdout.
    fs::path Errors() const { return folder->PathFor("stderr"); }
};

// Help is asked four ways, one of them after --sim x: each run must exit 0, write nothing to
// stderr and leave no folder named x in the working directory, so help wins over a device option
// given before it.
TEST(CliHelp, TheWholeUsageIsOnStdoutWithEveryOptionAnExamplePerCommandAndTheExitCodes) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const Work work;
    ASSERT_TRUE(work.folder);
    for (const char* asked : {"--help", "-h", "help", "--sim x --help"}) {
        SCOPED_TRACE(asked);
        // Passing a stderr path keeps stdout and stderr apart, so run.output holds only what went
        // to stdout.
        const CliRun run = RunCli(asked, {}, work.Errors());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_FALSE(fs::exists("x")) << "help opens no device";
        // Each option is looked for as a plain substring of the usage, with its argument name, so
        // "--sim DIR" fails if the placeholder is renamed.
        for (const char* option : {"--sim DIR", "--device PATH", "--record FILE", "--replay FILE",
                                   "--version-host ROW=HOST[:PORT]", "--yes", "--no", "--json",
                                   "-v, --verbose", "-h, --help"}) {
            EXPECT_NE(run.output.find(option), std::string::npos) << option;
        }
        for (const char* status :
             {"0  done", "1  refused or failed", "2  wrong usage", "3  the user declined"}) {
            EXPECT_NE(run.output.find(status), std::string::npos) << status;
        }
        // Keeps each line from "example: veltro-cli " onward, wherever that text starts, so
        // indented examples count too.
        std::vector<std::string> examples;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            if (const auto at = line.find("example: veltro-cli "); at != std::string::npos) {
                examples.push_back(line.substr(at));
            }
        }
        // A command counts as shown when some example has it between spaces or at the line's end;
        // e.g. "example: veltro-cli --sim DIR info" ends with " info", while a word that merely
        // contains "check" does not match " check ".
        for (const std::string command :
             {"probe", "dump", "info", "config", "update", "check", "eject", "vup", "devices"}) {
            bool found = false;
            for (const std::string& example : examples) {
                found = found || example.find(" " + command + " ") != std::string::npos ||
                        example.ends_with(" " + command);
            }
            EXPECT_TRUE(found) << "no example for " << command;
        }
    }
}

TEST(CliHelp, OneCommandsUsageAskedInEachWay) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const Work work;
    ASSERT_TRUE(work.folder);
    // Two of the forms put the command before the help flag, one after "help", and one under
    // --json, where the usage arrives as the "usage" string of a JSON object instead of plain
    // text.
    for (const std::string asked : {"help dump", "dump --help", "dump -h", "--json dump --help"}) {
        SCOPED_TRACE(asked);
        const CliRun run = RunCli(asked, {}, work.Errors());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.errors, "");
        std::string usage = run.output;
        if (asked.starts_with("--json")) {
            const nlohmann::json out = nlohmann::json::parse(run.output, nullptr, false);
            ASSERT_TRUE(out.is_object() && out["usage"].is_string()) << run.output;
            usage = out["usage"];
        }
        EXPECT_TRUE(usage.starts_with("Usage: veltro-cli [OPTIONS] dump --selector")) << usage;
        EXPECT_NE(usage.find("example: veltro-cli dump"), std::string::npos);
    }
    // Help for a command that does not exist is a usage mistake, exit 2; no stderr path is given,
    // so both streams are merged here.
    EXPECT_EQ(RunCli("help frobnicate").exitCode, 2);
}

// Each case pairs arguments with a part of the stderr message they must produce; the sim folder is
// never made beforehand, so if it exists after a case the program opened the device before
// rejecting the arguments.
TEST(CliUsage, MistakesExitTwoBeforeTheDeviceIsOpened) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const Work work;
    ASSERT_TRUE(work.folder);
    const std::string device = work.Path("device");
    const std::string sim = "--sim '" + device + "' ";
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {sim + "config set timezone", "expected KEY=VALUE, got timezone"},
        {sim + "config set =8", "expected KEY=VALUE"},
        // The key is judged before its value.
        {sim + "config set bogus=maybe", "unknown setting bogus"},
        // Names close to a band's that no layout shows.
        {sim + "config set ka0=on", "unknown setting ka0"},
        {sim + "config set KA0频段=on", "unknown setting KA0频段"},
        {sim + "config set Ka9频段=on timezone", "expected KEY=VALUE, got timezone"},
        {sim + "config set X频段=maybe", "X频段 takes on or off"},
        {sim + "config show extra", "config takes show"},
        {sim + "config", "config takes show"},
        {"--sim", "--sim needs a folder"},
        {"probe --sim", "--sim needs a folder"},
        {"--sim --json probe", "--sim needs a folder"},
        {"--record", "--record needs a file"},
        {"probe --device", "--device needs a device node"},
        {sim + "--device /dev/hidraw0 probe", "--device takes neither --sim nor --replay"},
        {sim + "devices extra", "unexpected argument extra"},
        {"info --replay", "--replay needs a file"},
        {"--version-host", "--version-host needs ROW=HOST[:PORT]"},
        {sim + "--version-host F=127.0.0.1 check", "ROW one of A to E"},
        {sim + "probe extra", "unexpected argument extra"},
        {sim + "info --online", "unexpected argument --online"},
        {sim + "dump --selector 2 --block 0", "dump takes --selector 0|1"},
        {sim + "dump --block 0", "dump takes --selector 0|1"},
        {sim + "dump --selector 0 --block 0 --count 0", "dump takes --selector 0|1"},
        {sim + "update", "update takes FILE or --online"},
        {sim + "update --online extra", "update takes FILE or --online"},
        {sim + "vup", "vup takes info FILE"},
        {sim + "frobnicate", "unknown command frobnicate"},
        {"--frob " + sim + "probe", "unknown option --frob"},
        {sim, "no command given"},
    };
    // The same device path serves every case, so one case that opens the device makes every later
    // case fail the last expectation too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun run = RunCli(c.arguments, {}, work.Errors());
        EXPECT_EQ(run.exitCode, 2);
        // A mistake must print nothing to stdout; the message is looked for in stderr only.
        EXPECT_EQ(run.output, "") << "a mistake is no result";
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(device)) << "the simulated device was opened";
    }
}

// The first run, with options before the command, makes the simulated device; the later runs reuse
// that folder and must print byte for byte the same stdout.
TEST(CliUsage, OptionsAfterTheCommandCountAsBeforeIt) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const Work work;
    ASSERT_TRUE(work.folder);
    const std::string sim = "--sim '" + work.Path("device") + "'";
    const CliRun before = RunCli(sim + " --json probe", {}, work.Errors());
    ASSERT_EQ(before.exitCode, 0) << before.errors;
    for (const std::string& arguments :
         {"probe --json " + sim, "probe " + sim + " --json", "--json probe " + sim}) {
        SCOPED_TRACE(arguments);
        const CliRun after = RunCli(arguments, {}, work.Errors());
        EXPECT_EQ(after.exitCode, 0) << after.errors;
        EXPECT_EQ(after.output, before.output);
    }
}

// Each case makes the program fail for another reason, from argument mistakes (exit 2) to a
// truncated device.json, a plain file given as the state folder, an empty capture and no device at
// all (exit 1); under --json stdout must hold exactly one JSON object.
TEST(CliJson, EveryFailureIsExactlyOneDocumentWithErrorAndDetail) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const Work work;
    ASSERT_TRUE(work.folder);
    const std::string badConfig = work.Path("bad-config");
    fs::create_directories(badConfig);
    // The text stops after the colon, so the file can never parse as JSON.
    std::ofstream(badConfig + "/device.json") << "{\"capacity\": ";
    const std::string notAFolder = work.Path("plain-file");
    std::ofstream(notAFolder) << "x";
    const std::string blank = work.Path("blank-capture.jsonl");
    // The capture is left empty, so there is nothing to replay.
    std::ofstream(blank) << "";
    const struct {
        const char* name;
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"usage", "config set timezone", 2},
        {"missing value", "--sim", 2},
        {"unknown command", "frobnicate", 2},
        {"bad device.json", "--sim '" + badConfig + "' probe", 1},
        {"state folder is a file", "--sim '" + notAFolder + "' info", 1},
        {"unreadable capture", "--replay '" + blank + "' info", 1},
        {"no device", "probe", 1},  // this machine has none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // --json goes first; stderr goes to its own file, so anything written there cannot spoil
        // the parse of stdout.
        const CliRun run = RunCli("--json " + c.arguments, {}, work.Errors());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
        // parse() refuses anything after the first document.
        const nlohmann::json out = nlohmann::json::parse(run.output, nullptr, false);
        ASSERT_FALSE(out.is_discarded()) << run.output;
        ASSERT_TRUE(out.is_object()) << run.output;
        // error must be a non-empty string, while detail need only be a string and may be empty.
        EXPECT_TRUE(out["error"].is_string() && !out["error"].get<std::string>().empty());
        EXPECT_TRUE(out["detail"].is_string()) << run.output;
    }
}

// Without a device the message says so once, whole, with nothing after it.
TEST(CliUsage, NoDeviceIsToldOnceWithoutASuffix) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    for (const char* command : {"probe", "info", "dump --selector 0 --block 0"}) {
        SCOPED_TRACE(command);
        // With no stderr path the two streams are merged, so the exact equality below shows the
        // message appears once in all the output, with no second line.
        const CliRun run = RunCli(command);  // this machine has no device
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(run.output, "No device (USB 0416:b500) is connected.\n");
    }
}

// An empty list is an answer, not a failure: the words go to stderr, stdout keeps the list.
TEST(CliUsage, DevicesWithoutADeviceSaysSoAndSucceeds) {
    // Without a device, the plain form writes its sentence to stderr and leaves stdout empty,
    // while --json prints an empty devices array on stdout and nothing on stderr; both exit 0.
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const Work work;
    ASSERT_TRUE(work.folder);
    const struct {
        const char* arguments;
        const char* output;
        const char* errors;
    } cases[] = {
        {"devices", "", "No device (USB 0416:b500) is connected.\n"},
        {"--json devices", "{\"devices\":[]}\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun run = RunCli(c.arguments, {}, work.Errors());  // this machine has no device
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
    }
}

}  // namespace
}  // namespace veltro::test
