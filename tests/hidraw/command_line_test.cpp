// veltro-cli itself, unchanged, on the emulated device: the program a user runs, through the
// real backend, and what it says when the device is missing or closed to the user.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hidraw/child_process.h"
#include "hidraw/hidraw_rig.h"
#include "platform/device_access.h"

namespace veltro::test {
namespace {

using HidrawCommandLine = HidrawTest;

// A user with no right to the node (root's pty, mode 0620) and no groups that could give one.
const std::vector<std::string> kAsNobody{"setpriv", "--reuid=nobody", "--regid=nogroup",
                                         "--clear-groups"};

struct Case {
    const char* name;
    bool plugged;
    bool asNobody;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> said;
};

TEST_F(HidrawCommandLine, RunsAgainstTheNodeAndExplainsWhyItCannot) {
    const std::vector<Case> cases{
        {"probe", true, false, {"probe"}, 0, {"firmware version: 1011\ncapacity: 8388608\n"}},
        {"info", true, false, {"info"}, 0, {"连接成功！", "20130622"}},
        // Each message is whole as it stands: nothing follows it on its line.
        {"probe, no device", false, false, {"probe"}, 1,
         {"No device (USB 0416:b500) is connected.\n"}},
        {"probe, node closed to the user", true, true, {"probe"}, 1,
         {platform::AccessDeniedAdvice() + "\n"}},
    };
    for (const Case& c : cases) {
        if (c.asNobody && ::geteuid() != 0) {
            std::printf("skipped '%s': only root can run the program as another user\n", c.name);
            continue;
        }
        HidrawBridge bridge;
        if (!c.plugged) bridge.Unplug();
        if (c.asNobody) bridge.OpenTestbedToAll();
        std::vector<std::string> argv = c.asNobody ? kAsNobody : std::vector<std::string>{};
        argv.push_back(VELTRO_CLI);
        argv.insert(argv.end(), c.args.begin(), c.args.end());

        const ChildResult run = RunChild(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ":\n" << run.output;
        for (const std::string& text : c.said) {
            EXPECT_NE(run.output.find(text), std::string::npos)
                << c.name << ": no \"" << text << "\" in:\n" << run.output;
        }
    }
}

}  // namespace
}  // namespace veltro::test
