#pragma once

#include <atomic>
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
// Equal messages in a row share one entry with a repeat count, so a reader that the scheduler
// keeps waiting for a while finds one entry instead of a queue grown by every report; the reader
// still delivers every repeat as a message of its own.
//
// The last entry is the open run: the thread that opened it adds a repeat of its message with one
// compare-and-swap on `openRun`, taking no lock. Anything else (another message, another
// thread's run, a run the reader has closed) goes through the lock.
class PostedQueue {
  public:
    // Queues the message. True when the caller is to wake the reader to run DeliverQueued: when no
    // delivery is pending, or when the message differs from the one posted before it. Only a
    // repeat waits for the reader's next batch, so the end of a stream (the message after it) is
    // not held up by the pause.
    bool Push(const PostedMessage& message) {
        return RepeatOpenRun(message) ? false : PushLocked(message);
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
            CloseOpenRun();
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

    // How long a stream of repeats gathers between two deliveries: the reader wakes at most once
    // per pause while a thread posts a message per report, and a repeat waits at most this long.
    static constexpr std::chrono::milliseconds kBatchPause{1};

    // How many repeats an open run counts before the next one takes the lock and opens it anew.
    static constexpr std::uint64_t kOpenRunCap = (std::uint64_t{1} << 24) - 1;

  private:
    // openRun holds the open run's id above its count of repeats not yet added to the entry. A
    // count of 0 means no run is open: the next push takes the lock. Ids come from one counter
    // for all queues and repeat only after 2^40 runs, so a thread's remembered id matches only
    // the run it opened.
    static constexpr int kCountBits = 24;
    static constexpr std::uint64_t kCountMask = kOpenRunCap;

    // The run this thread opened last, and its message.
    struct KnownRun {
        std::uint64_t id;
        PostedMessage message;
    };
    static inline thread_local KnownRun known{0, {}};
    static inline std::atomic<std::uint64_t> runIds{0};

    bool RepeatOpenRun(const PostedMessage& message) {
        if (known.id == 0 || !(known.message == message)) return false;
        std::uint64_t state = openRun.load(std::memory_order_relaxed);
        // Release, as a lock would: what the poster wrote before posting is seen by the reader.
        while ((state >> kCountBits) == known.id && (state & kCountMask) != 0 &&
               (state & kCountMask) < kOpenRunCap) {
            if (openRun.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }

    bool PushLocked(const PostedMessage& message) {
        std::lock_guard lock(mutex);
        CloseOpenRun();
        if (queued.empty() || !(queued.back().message == message)) queued.push_back({message, 0});
        const std::uint64_t id = runIds.fetch_add(1, std::memory_order_relaxed) + 1;
        openRun.store(id << kCountBits | 1, std::memory_order_release);
        known = {id, message};
        const bool wake = !deliveryPending || !(lastPushed == message);
        lastPushed = message;
        deliveryPending = true;
        return wake;
    }

    // Under the lock. The open run is always the last entry: a new entry or a swap of the queue
    // closes it first. A push that races with the closing either counted before it or finds the
    // run closed and takes the lock.
    void CloseOpenRun() {
        const std::uint64_t state =
            openRun.fetch_and(~kCountMask, std::memory_order_acq_rel);
        if ((state & kCountMask) != 0) queued.back().repeats += state & kCountMask;
    }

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

    std::atomic<std::uint64_t> openRun{0};
    std::mutex mutex;
    std::vector<Run> queued;       // guarded by mutex
    bool deliveryPending = false;  // guarded by mutex
    PostedMessage lastPushed;      // guarded by mutex; what a repeat is told by
    // The reader's own: what it took from queued and has not delivered yet.
    std::vector<Run> taken;
    std::size_t takenAt = 0;
};

}  // namespace veltro::platform
