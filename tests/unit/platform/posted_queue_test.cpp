#include "platform/qt/posted_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace veltro::platform {
namespace {

std::vector<PostedMessage> DeliverQueuedOf(PostedQueue& queue) {
    std::vector<PostedMessage> out;
    queue.DeliverQueued([&out](const PostedMessage& m) { out.push_back(m); });
    return out;
}

// Equal messages in a row are kept as one entry, yet each is delivered on its own, and a message
// between them keeps its place.
TEST(PostedQueue, DeliversEveryRepeatInPostingOrder) {
    PostedQueue queue;
    const std::vector<PostedMessage> posted = {
        {1132, 0, 64}, {1132, 0, 64}, {1132, 0, 64}, {1132, 0, 40},
        {7, 1, 2},     {1132, 0, 64}, {1132, 0, 64}, {1132, 1, 64},
    };
    for (const PostedMessage& m : posted) queue.Push(m);
    EXPECT_EQ(DeliverQueuedOf(queue), posted);
    EXPECT_TRUE(DeliverQueuedOf(queue).empty()) << "each message is delivered once";
}

// A stream of repeats wakes the reader once per batch: a repeat asks for a wake only when no
// delivery is pending, and a delivery that found messages stays pending (the reader comes back
// after the pause). A message that differs from the one before it asks at once, so that the end
// of a stream is not held up by the pause, and a delivery that found nothing lets the next push
// wake the reader again.
TEST(PostedQueue, AsksForAWakeOncePerBatchOfRepeats) {
    PostedQueue queue;
    auto deliverAll = [&queue] { return queue.DeliverQueued([](const PostedMessage&) {}); };
    EXPECT_TRUE(queue.Push({1, 0, 0}));
    EXPECT_FALSE(queue.Push({1, 0, 0}));
    EXPECT_TRUE(queue.Push({2, 0, 0})) << "a new message is not held up";
    EXPECT_FALSE(queue.Push({2, 0, 0}));
    EXPECT_TRUE(deliverAll());
    EXPECT_FALSE(queue.Push({2, 0, 0})) << "the reader comes back on its own";
    EXPECT_TRUE(deliverAll());
    EXPECT_FALSE(deliverAll());
    EXPECT_TRUE(queue.Push({2, 0, 0})) << "an idle reader must be woken";
}

// A delivery may run a nested event loop that delivers again: the inner delivery goes on with the
// messages after the one being handled, and what is posted meanwhile comes after them.
TEST(PostedQueue, NestedDeliveryKeepsTheOrder) {
    PostedQueue queue;
    for (std::int64_t i = 0; i < 3; ++i) queue.Push({1, 0, i});
    queue.Push({2, 0, 0});
    queue.Push({2, 0, 0});
    std::vector<PostedMessage> out;
    std::function<void(const PostedMessage&)> deliver = [&](const PostedMessage& m) {
        out.push_back(m);
        if (m == PostedMessage{1, 0, 0}) {
            queue.Push({3, 0, 0});
            queue.DeliverQueued(deliver);
        }
    };
    queue.DeliverQueued(deliver);
    const std::vector<PostedMessage> expected = {{1, 0, 0}, {1, 0, 1}, {1, 0, 2},
                                                 {2, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    EXPECT_EQ(out, expected);
}

// Several threads post while one delivers, woken only when a push asks for it: nothing is lost,
// nothing is delivered twice, and each thread's messages arrive in the order it posted them. A
// lost wake would leave messages behind, which the bounded wait turns into a failure.
TEST(PostedQueue, ManyPostersOneReader) {
    constexpr int kPosters = 4;
    constexpr std::int64_t kEach = 50000;
    PostedQueue queue;
    std::mutex mutex;
    std::condition_variable woken;
    bool wakeAsked = false;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            // Runs of equal messages, as a transfer posts them, with a new value every third.
            for (std::int64_t i = 0; i < kEach; ++i) {
                if (!queue.Push({static_cast<std::uint32_t>(p), 0, i / 3})) continue;
                {
                    const std::lock_guard lock(mutex);
                    wakeAsked = true;
                }
                woken.notify_one();
            }
        });
    }
    std::vector<std::int64_t> received(kPosters, 0);
    std::int64_t total = 0;
    bool streaming = false;
    while (total < kPosters * kEach) {
        if (!streaming) {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(woken.wait_for(lock, std::chrono::seconds(20), [&] { return wakeAsked; }))
                << "posted messages wait for a wake that never comes; " << total << " delivered";
            wakeAsked = false;
        }
        streaming = queue.DeliverQueued([&](const PostedMessage& m) {
            if (m.message >= static_cast<std::uint32_t>(kPosters)) {
                ADD_FAILURE() << "a message nobody posted: " << m.message;
                return;
            }
            EXPECT_EQ(m.lParam, received[m.message] / 3) << "poster " << m.message;
            ++received[m.message];
            ++total;
        });
    }
    for (std::thread& t : posters) t.join();
    EXPECT_FALSE(queue.DeliverQueued([](const PostedMessage&) { FAIL() << "delivered twice"; }));
    for (int p = 0; p < kPosters; ++p) EXPECT_EQ(received[p], kEach) << "poster " << p;
}

// Threads that post the same message race with each other and with the reader closing the run
// they count on: every post is delivered exactly once, whether it was counted on the open run
// without the lock or took the lock after finding the run closed or someone else's.
TEST(PostedQueue, SameMessageFromManyThreadsIsCountedExactly) {
    constexpr int kPosters = 3;
    constexpr std::int64_t kEach = 100000;
    constexpr PostedMessage kProgress{1132, 0, 64};
    PostedQueue queue;
    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
            for (std::int64_t i = 0; i < kEach; ++i) queue.Push(kProgress);
            ++finished;
        });
    }
    std::int64_t delivered = 0;
    auto deliverAll = [&] {
        return queue.DeliverQueued([&](const PostedMessage& m) {
            EXPECT_EQ(m, kProgress);
            ++delivered;
        });
    };
    // The reader keeps closing the open run while the posters count on it.
    while (finished < kPosters) deliverAll();
    for (std::thread& t : posters) t.join();
    while (deliverAll()) {
    }
    EXPECT_EQ(delivered, kPosters * kEach);
}

// A run counted past what one open run holds goes on through the lock: no repeat is lost at the
// cap, and the message after the run still comes last.
TEST(PostedQueue, ARunLongerThanTheOpenRunCapKeepsEveryRepeat) {
    PostedQueue queue;
    const std::uint64_t repeats = PostedQueue::kOpenRunCap + 3;
    for (std::uint64_t i = 0; i < repeats; ++i) queue.Push({1, 0, 0});
    queue.Push({2, 0, 0});
    std::uint64_t ones = 0;
    bool lastWasTwo = false;
    queue.DeliverQueued([&](const PostedMessage& m) {
        lastWasTwo = m.message == 2;
        if (m.message == 1) ++ones;
    });
    EXPECT_EQ(ones, repeats);
    EXPECT_TRUE(lastWasTwo);
}

}  // namespace
}  // namespace veltro::platform
