// veltro-cli info on a device that loses one reply during identification: the window goes on
// with a stand-in value, the command line says what it could not read and fails.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "integration/cli_run.h"
#include "platform/temp_dir.h"

namespace veltro::test {
namespace {

TEST(CliInfo, AnIncompleteRecordNamesWhatIsMissingAndFails) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    struct Case {
        const char* unread;
        const char* field;
        unsigned spoiltCommand;  // identification asks for the version first, then the capacity
    };
    for (const Case& c :
         {Case{"firmware version", "firmwareVersion", 1}, Case{"capacity", "capacity", 2}}) {
        SCOPED_TRACE(c.unread);
        std::optional<platform::TempDir> work = platform::TempDir::Create();
        ASSERT_TRUE(work);
        const std::string device = work->PathFor("device");
        ASSERT_EQ(RunCli("--sim '" + device + "' probe").exitCode, 0);
        {
            std::ifstream in(device + "/device.json");
            nlohmann::json config = nlohmann::json::parse(in);
            // A reply that fails its checksum leaves the value unread as a lost one does, without
            // the wait for it (5 s in this program); identification's handling of a lost reply
            // is tested with a short wait in the window's own tests.
            config["faults"]["corruptReplyToCommand"] = c.spoiltCommand;
            std::ofstream(device + "/device.json") << config.dump();
        }

        const CliRun plain = RunCli("--sim '" + device + "' info");
        EXPECT_EQ(plain.exitCode, 1) << plain.output;
        EXPECT_NE(plain.output.find(std::string("could not read ") + c.unread), std::string::npos)
            << plain.output;

        const CliRun json = RunCli("--sim '" + device + "' --json info");
        EXPECT_EQ(json.exitCode, 1);
        // One document and nothing else, stderr included.
        const nlohmann::json out = nlohmann::json::parse(json.output, nullptr, false);
        ASSERT_FALSE(out.is_discarded()) << json.output;
        EXPECT_EQ(out["unread"], nlohmann::json::array({c.unread}));
        EXPECT_EQ(out["error"], "the device record is incomplete");
        EXPECT_TRUE(out["device"][c.field].is_null())
            << "no stand-in value passes for the device's";
    }
}

}  // namespace
}  // namespace veltro::test
