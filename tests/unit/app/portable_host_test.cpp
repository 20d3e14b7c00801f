#include "app/portable_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/cancellation.h"

namespace veltro::test {
namespace {

using namespace std::chrono_literals;
using RunEnd = PortableHost::RunEnd;

// Far above the slowest machine: a run that reaches its end reaches it long before.
constexpr auto kBound = 60s;

// Keeps the timer ticks the loop's thread was handed in a log that tasks write to as well.
class LoggingClient : public HostClient {
  public:
    void TimerFired(int id) override {
        log.push_back("timer " + std::to_string(id));
        if (onTimer) onTimer(id);
    }
    std::vector<std::string> log;
    std::function<void(int)> onTimer;
};

// Several threads post at once: every thread's tasks run in the order it posted them, each once,
// all on the thread that runs the loop.
TEST(PortableHost, RunsWhatEachThreadPostsInItsOrderOnTheLoopsThread) {
    PortableHost host;
    constexpr int kThreads = 4, kPerThread = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offThread{0};
    const auto loopThread = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                host.PostTask([&, t, i] {
                    if (std::this_thread::get_id() != loopThread) ++offThread;
                    seen[static_cast<std::size_t>(t)].push_back(i);
                });
            }
        });
    }
    std::size_t total = 0;
    const auto allRan = [&] {
        total = 0;
        for (const auto& s : seen) total += s.size();
        return total == kThreads * kPerThread;
    };
    EXPECT_EQ(host.RunUntil(allRan, kBound), RunEnd::Reached);
    for (auto& poster : posters) poster.join();
    EXPECT_EQ(offThread, 0);
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], i);
    }
}

// Tasks posted from one thread keep their order: an update's last step is never overtaken by its
// end. A timer that falls due fires after all that was posted before it fires, also by the tasks
// that ran just before.
TEST(PortableHost, TasksAndADueTimerKeepThePostingOrder) {
    PortableHost host;
    LoggingClient client;
    host.SetClient(&client);
    std::vector<std::string>& log = client.log;
    std::thread poster([&] {
        for (int round = 0; round < 3; ++round) {
            host.PostTask([&log, round] { log.push_back("step " + std::to_string(round)); });
            host.PostTask([&log, round] { log.push_back("task " + std::to_string(round)); });
        }
        host.PostTask([&] { host.PostTask([&log] { log.push_back("posted by a task"); }); });
    });
    poster.join();
    host.StartTimer(1, 0);
    EXPECT_EQ(host.RunUntil([&log] { return log.size() == 8; }, kBound), RunEnd::Reached);
    const std::vector<std::string> expected{"step 0", "task 0", "step 1",           "task 1",
                                            "step 2", "task 2", "posted by a task", "timer 1"};
    EXPECT_EQ(log, expected);
}

// A periodic timer fires again and again on the loop's thread until it is stopped, also from its
// own tick; starting it anew restarts it; the shorter of two timers fires first.
TEST(PortableHost, TimersFireUntilStopped) {
    PortableHost host;
    LoggingClient client;
    host.SetClient(&client);
    int ticks = 0;
    client.onTimer = [&](int id) {
        if (id == 1 && ++ticks == 3) host.StopTimer(1);
    };
    host.StartTimer(1, 1);
    EXPECT_EQ(host.RunUntil([&] { return ticks == 3; }, kBound), RunEnd::Reached);
    // Stopped: a run of many periods sees no fourth tick.
    EXPECT_EQ(host.RunUntil([&] { return ticks > 3; }, 50ms), RunEnd::TimedOut);
    EXPECT_EQ(ticks, 3);

    client.log.clear();
    client.onTimer = [&](int id) { host.StopTimer(id); };
    host.StartTimer(2, 60'000);
    host.StartTimer(3, 10);
    host.StartTimer(2, 20);  // started anew: due in 20 ms, not in a minute
    EXPECT_EQ(host.RunUntil([&] { return client.log.size() == 2; }, kBound), RunEnd::Reached);
    EXPECT_EQ(client.log, (std::vector<std::string>{"timer 3", "timer 2"}));
}

// Quit ends a run that waits idly, from another thread; a quit asked while no run is in progress
// ends the next one at its start, and only that one.
TEST(PortableHost, QuitEndsTheRunInProgressOrTheNextOne) {
    PortableHost host;
    Completion running;
    host.PostTask([&running] { running.Set(); });
    std::thread quitter([&] {
        if (running.WaitFor(kBound)) host.Quit();
    });
    EXPECT_EQ(host.RunUntil([] { return false; }, kBound), RunEnd::Quit);
    quitter.join();

    host.Quit();
    bool ran = false;
    host.PostTask([&ran] { ran = true; });
    EXPECT_EQ(host.RunUntil([] { return false; }, kBound), RunEnd::Quit);
    EXPECT_FALSE(ran);
    EXPECT_EQ(host.RunUntil([&ran] { return ran; }, kBound), RunEnd::Reached);
}

// A run ends after the task that reached its end or quit it; the tasks behind it wait, in their
// order, for the next run.
TEST(PortableHost, WhatARunLeftWaitsForTheNext) {
    struct Case {
        const char* name;
        bool quitAtTheSecond;
        RunEnd end;
    };
    const Case cases[] = {{"done", false, RunEnd::Reached}, {"quit", true, RunEnd::Quit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortableHost host;
        std::vector<int> ran;
        for (int i = 0; i < 4; ++i) {
            host.PostTask([&, i] {
                ran.push_back(i);
                if (c.quitAtTheSecond && i == 1) host.Quit();
            });
        }
        EXPECT_EQ(host.RunUntil([&ran] { return ran.size() == 2; }, kBound), c.end);
        EXPECT_EQ(ran, (std::vector<int>{0, 1}));
        EXPECT_EQ(host.RunUntil([&ran] { return ran.size() == 4; }, kBound), RunEnd::Reached);
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    }
}

// A bounded run ends at its bound: when nothing comes, when only a later timer would, and when
// another thread posts without pause.
TEST(PortableHost, ABoundedRunEndsAtItsBound) {
    PortableHost host;
    LoggingClient client;
    host.SetClient(&client);
    EXPECT_EQ(host.RunUntil([] { return false; }, 10ms), RunEnd::TimedOut);

    host.StartTimer(1, 60'000);
    EXPECT_EQ(host.RunUntil([] { return false; }, 10ms), RunEnd::TimedOut);
    EXPECT_TRUE(client.log.empty());
    host.StopTimer(1);

    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop) host.PostTask([] {});
    });
    // The bound holds whatever the posting thread does, even before it has begun.
    EXPECT_EQ(host.RunUntil([] { return false; }, 20ms), RunEnd::TimedOut);
    stop = true;
    flood.join();
}

// A host that goes with work still queued drops it unrun, and what the work held goes with it.
TEST(PortableHost, QueuedWorkGoesWithTheHostUnrun) {
    auto held = std::make_shared<int>(0);
    bool ran = false;
    {
        PortableHost host;
        host.PostTask([held, &ran] { ran = true; });
        host.PostTask([&ran] { ran = true; });
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace veltro::test
