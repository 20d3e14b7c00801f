// Ctrl-C, SIGTERM and a closed terminal end a command at once, whatever device wait it is in: a
// long dump on a slow link, or a reply that never comes. The program says "cancelled" and ends
// with the shell's status for the signal, never with the text of a device that did not answer.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "integration/cli_run.h"
#include "integration/cli_sim_device.h"
#include "support/signalled_child.h"

namespace veltro::test {
namespace {

using std::chrono::seconds;

// Far below the report wait the runs are given (60 s): a run that ends within it was ended by
// the signal, not by a wait that ran out.
constexpr seconds kEndBound{30};
constexpr seconds kStartBound{60};
const std::vector<std::string> kLongWait{"VELTRO_HID_WAIT_MS=60000"};

void EditDevice(const SimDevice& device, const std::function<void(nlohmann::json&)>& edit) {
    const std::string path = device.folder + "/device.json";
    nlohmann::json config = nlohmann::json::parse(ReadWhole(path));
    edit(config);
    std::ofstream(path) << config.dump();
}

struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> device;
    std::vector<std::string> args;
    const char* startedWhen;  // the run is in its wait once it has said this
    const char* neverSaid;    // what only a run that was not cut short says
    int signal;
};

TEST(CliCancel, ASignalEndsTheCommandAtOnceAsCancelled) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    // 4000 blocks at 6 reports of 5 ms each take two minutes.
    const auto slowLink = [](nlohmann::json& c) { c["timing"]["reportDelayUs"] = 5000; };
    const auto stalled = [](nlohmann::json& c) { c["faults"]["stalled"] = true; };
    const std::vector<std::string> dump{"dump", "--selector", "1",   "--block",
                                        "0",    "--count",    "4000"};
    const Case cases[] = {
        {"dump, Ctrl-C", slowLink, dump, "00000300  ", "000f9ff0  ", SIGINT},
        {"dump, SIGTERM", slowLink, dump, "00000300  ", "000f9ff0  ", SIGTERM},
        {"probe of a silent device, Ctrl-C",
         stalled,
         {"-v", "probe"},
         "= CMD_GET_VERSION",
         "did not answer",
         SIGINT},
        {"probe of a silent device, SIGTERM",
         stalled,
         {"-v", "probe"},
         "= CMD_GET_VERSION",
         "did not answer",
         SIGTERM},
        {"probe of a silent device, SIGHUP",
         stalled,
         {"-v", "probe"},
         "= CMD_GET_VERSION",
         "did not answer",
         SIGHUP},
        {"info of a silent device, Ctrl-C",
         stalled,
         {"-v", "info"},
         "= CMD_GET_VERSION",
         "No device",
         SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice device;
        ASSERT_TRUE(device.Make());
        EditDevice(device, c.device);
        std::vector<std::string> argv{CliProgram().string(), "--sim", device.folder};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SignalledChild run(argv, kLongWait, device.work->PathFor("output"));
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForOutput(c.startedWhen, kStartBound)) << run.Output();

        run.Signal(c.signal);

        EXPECT_EQ(run.ExitCode(kEndBound), 128 + c.signal) << run.Output();
        const std::string said = run.Output();
        EXPECT_NE(said.find("cancelled"), std::string::npos) << said;
        EXPECT_EQ(said.find(c.neverSaid), std::string::npos) << said;
    }
}

// With --json the run still ends in one document, which says what happened.
TEST(CliCancel, ACancelledRunSaysSoInItsJsonDocument) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    SimDevice device;
    ASSERT_TRUE(device.Make());
    EditDevice(device, [](nlohmann::json& c) { c["faults"]["stalled"] = true; });
    SignalledChild run({CliProgram().string(), "--sim", device.folder, "--json", "-v", "probe"},
                       kLongWait, device.work->PathFor("output"));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("= CMD_GET_VERSION", kStartBound)) << run.Output();

    run.Signal(SIGINT);

    EXPECT_EQ(run.ExitCode(kEndBound), 130) << run.Output();
    EXPECT_NE(run.Output().find(R"({"error":"cancelled","detail":"SIGINT"})"), std::string::npos)
        << run.Output();
}

}  // namespace
}  // namespace veltro::test
