#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "device/cancellation.h"
#include "gui_suites.h"
#include "platform/qt/qt_host.h"

namespace veltro::test {

namespace {

// Keeps the timer ticks in the log that the tasks write to.
class LoggingClient : public HostClient {
  public:
    void TimerFired(int id) override { log.push_back(-id); }
    std::vector<std::int64_t> log;
};

}  // namespace

class HostTest : public QObject {
    Q_OBJECT

  private slots:
    // A thread posts a stream of tasks, as a transfer does with its progress, while the window's
    // thread is held up by one of them: every task runs once, in posting order, and one posted
    // after the stream sees all of the stream before it.
    void TasksRunOnceInPostingOrder() {
        platform::QtHost host;
        constexpr std::int64_t kStream = 20000;
        std::vector<std::int64_t> ran;
        std::atomic<bool> lastRan{false};
        Completion holding, streamPosted;
        std::atomic<bool> waitedOut{false};
        std::thread poster([&] {
            host.PostTask([&] {
                holding.Set();
                if (!streamPosted.WaitFor(std::chrono::seconds(20))) waitedOut = true;
            });
            if (!holding.WaitFor(std::chrono::seconds(20))) waitedOut = true;
            for (std::int64_t i = 0; i < kStream; ++i)
                host.PostTask([&ran, i] { ran.push_back(i); });
            streamPosted.Set();
            host.PostTask([&] { lastRan = ran.size() == static_cast<std::size_t>(kStream); });
        });
        QTRY_VERIFY_WITH_TIMEOUT(lastRan, 40000);
        poster.join();
        QVERIFY(!waitedOut);
        QCOMPARE(ran.size(), static_cast<std::size_t>(kStream));
        for (std::int64_t i = 0; i < kStream; ++i) QCOMPARE(ran[static_cast<std::size_t>(i)], i);
    }

    // A timer that falls due while tasks wait fires after them: Qt may deliver the timer before
    // the tasks' queued calls, and an update's end must not overtake its last step.
    void ADueTimerFiresAfterTheTasksPostedBeforeIt() {
        platform::QtHost host;
        LoggingClient client;
        host.SetClient(&client);
        std::vector<std::int64_t>& log = client.log;
        std::thread poster([&] {
            for (int round = 0; round < 3; ++round) {
                host.PostTask([&log, round] { log.push_back(100 + round); });
                host.PostTask([&log, round] { log.push_back(200 + round); });
            }
        });
        poster.join();
        host.StartTimer(1, 0);
        QTRY_VERIFY_WITH_TIMEOUT(log.size() >= 7, 40000);
        host.StopTimer(1);
        const std::vector<std::int64_t> expected{100, 200, 101, 201, 102, 202, -1};
        QCOMPARE(std::vector<std::int64_t>(log.begin(), log.begin() + 7), expected);
        host.SetClient(nullptr);
    }
};

VELTRO_GUI_SUITE(HostTest);

}  // namespace veltro::test

#include "host_test.moc"
