/*
 * Turns a transport's byte counts into started, percent and speed events. Start must come before
 * Tell, since it resets the tick, received count and last percentage that Tell compares against.
 */
#include "network/transfer_progress.h"

namespace veltro {

void TransferProgress::Start(bool known, std::uint64_t length) {
    lengthKnown = known;
    contentLength = known ? length : 0;
    if (events.started) events.started(contentLength, startOffset);
    lastTick = DownloadTickMs();
    lastReceived = 0;
    lastPercent = 0;
}

void TransferProgress::Tell(std::uint64_t received) {
    const double offset = startOffset;
    const double whole = offset + static_cast<double>(contentLength);
    // An empty answer has no percentage: 0 of 0 is not a number.
    if (lengthKnown && whole > 0) {
        // Percent counts the bytes of earlier transfers too: with startOffset 500 and
        // contentLength 500, received 250 gives (500 + 250) * 100 / 1000 = 75.
        const auto percent =
            static_cast<std::uint32_t>((offset + static_cast<double>(received)) * 100.0 / whole);
        if (percent != lastPercent) {
            if (events.percent) events.percent(percent);
            lastPercent = percent;
        }
    }
    const std::uint64_t now = DownloadTickMs();
    // Speed goes out only once more than a second has passed since the last report, over the bytes
    // received since then.
    if (now - lastTick > 1000) {
        const double seconds = static_cast<double>(now - lastTick) / 1000.0;
        const double speed =
            static_cast<double>(received - lastReceived) / 1024.0 / seconds * 100000.0;
        lastTick = now;
        lastReceived = received;
        if (events.speed) events.speed(static_cast<std::uint64_t>(speed), received);
    }
}

}  // namespace veltro
