#include "platform/windows/console_stop_requests.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "app/portable_host.h"
#include "platform/system_stop_requests.h"

namespace veltro::test {
namespace {

using namespace std::chrono_literals;
using RunEnd = PortableHost::RunEnd;

// Far above the slowest machine: the system's handler thread runs long before.
constexpr auto kBound = 60s;

// A console of the test's own, made once: the control events go to every program of a console,
// and under ctest the test has none it could send them to. (wine delivers every event it
// generates as Ctrl-C, so Ctrl-Break and a closing console cannot be shown here.)
void HaveConsole() {
    static const bool made = FreeConsole() && AllocConsole();
    ASSERT_TRUE(made);
}

// Ctrl-C reaches the host as a task that runs the action on the loop's thread, and is remembered
// as the signal that stands for it, each time a listener is made.
TEST(ConsoleStopRequests, CtrlCRunsTheActionOnTheHostsThread) {
    HaveConsole();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto stops = platform::ListenToStopRequests();
        PortableHost host;
        std::thread::id ranOn;
        stops->Deliver(&host, [&ranOn] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(stops->Received(), 0);
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        EXPECT_EQ(host.RunUntil([&ranOn] { return ranOn != std::thread::id(); }, kBound),
                  RunEnd::Reached);
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_EQ(stops->Received(), SIGINT);
        stops->Deliver(nullptr, {});
    }
}

TEST(ConsoleStopRequests, NamesEachRequestAsTheConsoleUserKnowsIt) {
    const struct {
        int request;
        const char* name;
    } cases[] = {{0, ""},
                 {SIGINT, "Ctrl-C"},
                 {SIGBREAK, "Ctrl-Break"},
                 {SIGTERM, "the console closed"},
                 {99, "request 99"}};
    for (const auto& c : cases) EXPECT_EQ(platform::StopRequestName(c.request), c.name);
}

// A request that comes while nothing is delivered to runs the next action as soon as there is
// one, whether the system's thread noted it before that action came or after: a Ctrl-C before a
// command's first wait still cancels it.
TEST(ConsoleStopRequests, ARequestWithNoActionRunsTheNextOne) {
    HaveConsole();
    platform::ConsoleStopRequests stops;
    PortableHost host;
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    bool ran = false;
    stops.Deliver(&host, [&ran] { ran = true; });
    EXPECT_EQ(host.RunUntil([&ran] { return ran; }, kBound), RunEnd::Reached);
    EXPECT_EQ(stops.Received(), SIGINT);
    stops.Deliver(nullptr, {});
}

}  // namespace
}  // namespace veltro::test
