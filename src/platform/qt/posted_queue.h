#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace veltro::platform {

// What the window's thread is handed by other threads: a message, in posting order.
struct PostedMessage {
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};

// A bounded queue of posted messages that many threads may fill and one thread empties, without
// a lock or an allocation per message: an update posts one progress message per report, and
// thousands a second must not each cost a heap block and a mutex. Each cell carries a sequence
// number that says whose turn it is (a producer's to fill it or the consumer's to empty it).
template <std::size_t Capacity>
class PostedQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");

  public:
    PostedQueue() {
        for (std::size_t i = 0; i < Capacity; ++i) cells[i].sequence.store(i);
    }

    // False when the queue is full; the message is then not taken.
    bool TryPush(const PostedMessage& message) {
        std::size_t at = pushAt.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells[at & (Capacity - 1)];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lag = static_cast<std::ptrdiff_t>(sequence - at);
            if (lag == 0) {
                if (pushAt.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                    cell.message = message;
                    cell.sequence.store(at + 1, std::memory_order_release);
                    return true;
                }
            } else if (lag < 0) {
                return false;
            } else {
                at = pushAt.load(std::memory_order_relaxed);
            }
        }
    }

    // The oldest message, if one is there. One thread only.
    std::optional<PostedMessage> TryPop() {
        Cell& cell = cells[popAt & (Capacity - 1)];
        if (cell.sequence.load(std::memory_order_acquire) != popAt + 1) return std::nullopt;
        const PostedMessage message = cell.message;
        cell.sequence.store(popAt + Capacity, std::memory_order_release);
        ++popAt;
        return message;
    }

  private:
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        PostedMessage message;
    };
    std::array<Cell, Capacity> cells;
    alignas(64) std::atomic<std::size_t> pushAt{0};
    alignas(64) std::size_t popAt = 0;
};

}  // namespace veltro::platform
