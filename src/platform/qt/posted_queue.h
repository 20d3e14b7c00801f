#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace veltro::platform {

// What the window's thread is handed by other threads: a message, in posting order.
struct PostedMessage {
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;

    bool operator==(const PostedMessage&) const = default;
};

// Messages that any thread posts and one thread delivers, each once and in posting order.
//
// An update posts one progress message per 64-byte report, up to millions a second, all alike.
// A message equal to the one posted just before it only counts one more repeat, so posting costs
// an uncontended lock and an increment, never an allocation, and a reader that the scheduler
// keeps waiting for a while finds one entry instead of a queue grown by every report. The reader
// still delivers every repeat as a message of its own.
class PostedQueue {
  public:
    // Queues the message. True when no delivery is pending: the caller then wakes the reader to
    // run DeliverQueued.
    bool Push(const PostedMessage& message) {
        std::lock_guard lock(mutex);
        if (!queued.empty() && queued.back().message == message) {
            ++queued.back().repeats;
        } else {
            queued.push_back({message, 1});
        }
        const bool wake = !deliveryPending;
        deliveryPending = true;
        return wake;
    }

    // Hands the messages queued so far to deliver (callable with a PostedMessage), on the reader's
    // thread; what comes in meanwhile waits for the next call, so that the reader takes the lock
    // once per batch, not once per message it finds newly posted. deliver may post again, and may
    // call DeliverQueued again from a nested event loop: the inner call goes on where the outer
    // one stands, so the order holds.
    //
    // True when it delivered something: the delivery then stays pending, so that the rest of a
    // stream of messages gathers without waking anybody, and the reader calls again after
    // kBatchPause. False when it found nothing: the next Push wakes the reader again.
    template <typename Deliver>
    bool DeliverQueued(Deliver&& deliver) {
        bool delivered = DeliverTaken(deliver);
        {
            std::lock_guard lock(mutex);
            if (queued.empty()) {
                deliveryPending = delivered;
                return delivered;
            }
            // Both buffers keep their capacity, so a steady stream allocates nothing.
            taken.clear();
            taken.swap(queued);
            takenAt = 0;
        }
        DeliverTaken(deliver);
        return true;
    }

    // How long a stream of messages gathers between two deliveries: the reader wakes at most once
    // per pause while a thread posts a message per report, and a message waits at most this long.
    static constexpr std::chrono::milliseconds kBatchPause{1};

  private:
    template <typename Deliver>
    bool DeliverTaken(Deliver& deliver) {
        bool delivered = false;
        while (takenAt < taken.size()) {
            Run& run = taken[takenAt];
            const PostedMessage message = run.message;
            // Counted off before the call, so that a nested call does not deliver it again.
            if (--run.repeats == 0) ++takenAt;
            delivered = true;
            deliver(message);
        }
        return delivered;
    }

    struct Run {
        PostedMessage message;
        std::uint64_t repeats = 0;
    };

    std::mutex mutex;
    std::vector<Run> queued;       // guarded by mutex
    bool deliveryPending = false;  // guarded by mutex
    // The reader's own: what it took from queued and has not delivered yet.
    std::vector<Run> taken;
    std::size_t takenAt = 0;
};

}  // namespace veltro::platform
