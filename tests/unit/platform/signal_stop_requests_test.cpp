#include "platform/linux/signal_stop_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "app/portable_host.h"

namespace veltro::test {
namespace {

using namespace std::chrono_literals;
using RunEnd = PortableHost::RunEnd;

// Far above the slowest machine: the listening thread hears a signal long before.
constexpr auto kBound = 60s;

// Each signal that asks the program to stop reaches the host as a task that runs the action on
// the loop's thread, and is remembered by its number.
TEST(SignalStopRequests, EachStopSignalRunsTheActionOnTheHostsThread) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        platform::SignalStopRequests stops;
        PortableHost host;
        std::thread::id ranOn;
        stops.Deliver(&host, [&ranOn] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(stops.Received(), 0);
        std::raise(signal);
        EXPECT_EQ(host.RunUntil([&ranOn] { return ranOn != std::thread::id(); }, kBound),
                  RunEnd::Reached);
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_EQ(stops.Received(), signal);
        stops.Deliver(nullptr, {});
    }
}

// A request that comes while nothing is delivered to is only noted, and runs the next action as
// soon as there is one, once: a Ctrl-C before a command's first wait still cancels it. A host
// that was let go before the request hears nothing of it.
TEST(SignalStopRequests, ARequestWithNoActionRunsTheNextOne) {
    platform::SignalStopRequests stops;
    PortableHost before, after;
    bool ranBefore = false;
    int runsAfter = 0;
    stops.Deliver(&before, [&ranBefore] { ranBefore = true; });
    stops.Deliver(nullptr, {});
    std::raise(SIGINT);
    // Known at once, whether the listening thread has woken yet or not.
    EXPECT_EQ(stops.Received(), SIGINT);
    stops.Deliver(&after, [&runsAfter] { ++runsAfter; });
    EXPECT_EQ(after.RunUntil([&runsAfter] { return runsAfter == 1; }, kBound), RunEnd::Reached);
    EXPECT_EQ(before.RunUntil([&ranBefore] { return ranBefore; }, 0ms), RunEnd::TimedOut);
    stops.Deliver(nullptr, {});
}

}  // namespace
}  // namespace veltro::test
