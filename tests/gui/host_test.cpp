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

constexpr std::uint32_t kProgress = 1132;
constexpr std::uint32_t kOther = 7;

// Keeps every message in the order the window's thread got it.
class CountingClient : public HostClient {
  public:
    void OnMessage(std::uint32_t message, std::uint64_t, std::int64_t lParam) override {
        delivered.push_back({message, lParam});
    }
    void OnTimer(int) override {}
    struct Got {
        std::uint32_t message;
        std::int64_t lParam;
    };
    std::vector<Got> delivered;
};

// Writes messages (as message * 10 + lParam) and the tasks' own entries into one log, in the order
// the window's thread saw them; timer ticks are left out.
class LoggingClient : public HostClient {
  public:
    void OnMessage(std::uint32_t message, std::uint64_t, std::int64_t lParam) override {
        log.push_back(static_cast<std::int64_t>(message) * 10 + lParam);
    }
    void OnTimer(int) override {}
    std::vector<std::int64_t> log;
};

}  // namespace

class HostTest : public QObject {
    Q_OBJECT

  private slots:
    // A thread posts a stream of messages as a transfer does, then a task, then one message more:
    // the task sees every message posted before it and none posted after it, and nothing is
    // delivered twice or out of order. The last messages of
    // the stream come while the window's thread is still busy with the first ones, so they wait
    // for the next batch and no wake-up is queued for them.
    void TaskFollowsTheMessagesPostedBeforeIt() {
        platform::QtHost host;
        CountingClient client;
        host.SetClient(&client);
        constexpr std::int64_t kStream = 100000, kLate = 3;
        std::atomic<bool> taskRan{false};
        std::size_t seenByTask = 0;
        Completion streamDelivered, latePosted;
        std::atomic<bool> waitedOut{false};
        std::thread poster([&] {
            for (std::int64_t i = 0; i < kStream; ++i) host.Post(kProgress, 0, i / 64);
            host.PostTask([&] {
                streamDelivered.Set();
                if (!latePosted.WaitFor(std::chrono::seconds(20))) waitedOut = true;
            });
            if (!streamDelivered.WaitFor(std::chrono::seconds(20))) waitedOut = true;
            for (std::int64_t i = kStream; i < kStream + kLate; ++i) host.Post(kProgress, 0, i / 64);
            host.PostTask([&] {
                seenByTask = client.delivered.size();
                taskRan = true;
            });
            host.Post(kOther, 0, -1);
            latePosted.Set();
        });
        QTRY_VERIFY_WITH_TIMEOUT(taskRan && client.delivered.size() == kStream + kLate + 1, 40000);
        poster.join();
        QVERIFY(!waitedOut);
        QVERIFY2(seenByTask == static_cast<std::size_t>(kStream + kLate),
                 qPrintable(QString::number(seenByTask)));
        for (std::int64_t i = 0; i < kStream + kLate; ++i) {
            const auto& got = client.delivered[static_cast<std::size_t>(i)];
            QCOMPARE(got.message, kProgress);
            QCOMPARE(got.lParam, i / 64);
        }
        QCOMPARE(client.delivered.back().message, kOther);
        host.SetClient(nullptr);
    }

    // Messages and tasks posted while the window's thread is busy elsewhere reach it in posting
    // order, whichever wake-up comes first: an update's last step (a task) is never overtaken by
    // its end (a message), which would set the bar back after the end.
    void TasksAndMessagesKeepTheirPostingOrder() {
        platform::QtHost host;
        LoggingClient client;
        host.SetClient(&client);
        std::vector<std::int64_t>& log = client.log;
        std::thread poster([&] {
            for (int round = 0; round < 3; ++round) {
                host.Post(kOther, 0, round);
                host.PostTask([&log, round] { log.push_back(100 + round); });
                host.PostTask([&log, round] { log.push_back(200 + round); });
                host.Post(kProgress, 0, round);
            }
        });
        poster.join();
        // A timer that fires before the queued calls drains the queue, as a tick does.
        host.StartTimer(1, 0);
        QTRY_VERIFY_WITH_TIMEOUT(log.size() == 12, 40000);
        host.StopTimer(1);
        // Per round: kOther, the first task (100 + round), the second (200 + round), kProgress.
        const std::vector<std::int64_t> expected{70, 100, 200, 11320, 71, 101,
                                                 201, 11321, 72, 102, 202, 11322};
        QCOMPARE(log, expected);
        host.SetClient(nullptr);
    }
};

VELTRO_GUI_SUITE(HostTest);

}  // namespace veltro::test

#include "host_test.moc"
