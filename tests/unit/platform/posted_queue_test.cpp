#include "platform/qt/posted_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace veltro::platform {
namespace {

TEST(PostedQueue, KeepsOrderAndRefusesWhenFull) {
    PostedQueue<4> queue;
    for (std::int64_t i = 0; i < 4; ++i) EXPECT_TRUE(queue.TryPush({1, 0, i}));
    EXPECT_FALSE(queue.TryPush({1, 0, 99})) << "a full queue takes nothing";
    for (std::int64_t i = 0; i < 4; ++i) {
        const auto m = queue.TryPop();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->lParam, i);
    }
    EXPECT_FALSE(queue.TryPop());
    // The cells are used again after a wrap.
    EXPECT_TRUE(queue.TryPush({2, 7, 8}));
    const auto m = queue.TryPop();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, 2u);
    EXPECT_EQ(m->wParam, 7u);
    EXPECT_EQ(m->lParam, 8);
}

// Several threads post while one empties the queue: nothing is lost or delivered twice, and each
// thread's messages arrive in the order it posted them.
TEST(PostedQueue, ManyPostersOneReader) {
    constexpr int kPosters = 4;
    constexpr std::int64_t kEach = 50000;
    PostedQueue<64> queue;  // small, so that posters often find it full
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&queue, p] {
            for (std::int64_t i = 0; i < kEach;) {
                if (queue.TryPush({static_cast<std::uint32_t>(p), 0, i})) {
                    ++i;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    std::vector<std::int64_t> next(kPosters, 0);
    std::int64_t received = 0;
    while (received < kPosters * kEach) {
        const auto m = queue.TryPop();
        if (!m) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_LT(m->message, static_cast<std::uint32_t>(kPosters));
        ASSERT_EQ(m->lParam, next[m->message]) << "poster " << m->message;
        ++next[m->message];
        ++received;
    }
    for (std::thread& t : posters) t.join();
    EXPECT_FALSE(queue.TryPop());
}

}  // namespace
}  // namespace veltro::platform
