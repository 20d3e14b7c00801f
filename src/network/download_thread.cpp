/*
 * Runs queued downloads one at a time on a single worker thread and ends that thread within a
 * bound. Start creates the thread on first use and queues jobs under mutex. Next blocks on changed
 * until a job arrives or closing is set, and records the job's stop source as running. Work hands
 * each result to its done callback while holding reporting. Shutdown sets closing, stops the
 * running and queued jobs, waits up to the bound for ended, then joins.
 */
#include <cstdio>
#include <system_error>
#include <utility>

#include "network/http_download.h"

namespace veltro {

// Only differences between two readings mean anything; the steady clock's epoch is arbitrary.
std::uint64_t DownloadTickMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Downloader::~Downloader() {
    // Shutdown's join still follows the 5 second wait, so destruction can outlast it until the
    // transfer's next stop check.
    Shutdown(std::chrono::milliseconds(5000));
}

std::stop_source Downloader::Start(DownloadRequest request, DownloadEvents events, Done done) {
    std::stop_source stop;
    {
        const std::lock_guard lock(mutex);
        // After Shutdown the returned source is tied to no job, and done is never called.
        if (closing) return stop;
        // The thread is made once and kept; Work only returns once closing is set, and then Start
        // returns above.
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { Work(); });
            } catch (const std::system_error&) {
                if (done) {
                    // Here done runs at once, on the caller's thread, with notStarted set so
                    // Started() is false.
                    done({.notStarted = "Failed to create download thread, dialog is aborting\n",
                          .url = request.url});
                }
                return stop;
            }
        }
        queue.push_back({std::move(request), std::move(events), std::move(done), stop});
    }
    changed.notify_all();
    return stop;
}

std::optional<Downloader::Job> Downloader::Next() {
    std::unique_lock lock(mutex);
    // closing wins over a non-empty queue, so no job starts once Shutdown has begun.
    changed.wait(lock, [this] { return closing || !queue.empty(); });
    if (closing) return std::nullopt;
    Job job = std::move(queue.front());
    queue.pop_front();
    // Recorded so that Shutdown can stop the transfer Download is now running.
    running = job.stop;
    return job;
}

void Downloader::Work() {
    while (std::optional<Job> job = Next()) {
        DownloadResult result = Download(job->request, job->stop.get_token(), job->events);
        // Taking reporting before reading closing means Shutdown either waits for this hand-over
        // to finish or has already set closing, in which case done is skipped.
        const std::lock_guard report(reporting);
        bool handOver = false;
        {
            const std::lock_guard lock(mutex);
            handOver = !closing;
        }
        if (handOver && job->done) job->done(std::move(result));
    }
    {
        const std::lock_guard lock(mutex);
        ended = true;
    }
    changed.notify_all();
}

void Downloader::Shutdown(std::chrono::milliseconds bound) {
    {
        // A result being handed over is handed over whole; none is handed over after this.
        const std::lock_guard report(reporting);
        // Same lock order as Work, reporting then mutex, so the two cannot deadlock.
        const std::lock_guard lock(mutex);
        closing = true;
        running.request_stop();
        for (Job& job : queue) job.stop.request_stop();
        queue.clear();
    }
    changed.notify_all();
    // With no thread, whether never started or failed to start, there is nothing to wait for.
    if (!thread.joinable()) return;
    {
        std::unique_lock lock(mutex);
        // A timeout only means the running transfer has not yet seen its stop; the join below
        // still waits for it.
        if (!changed.wait_for(lock, bound, [this] { return ended; })) {
            std::fprintf(stderr,
                         "veltro: a transfer did not stop within %lld ms; waiting for its next "
                         "stop check\n",
                         static_cast<long long>(bound.count()));
        }
    }
    thread.join();
}

}  // namespace veltro
