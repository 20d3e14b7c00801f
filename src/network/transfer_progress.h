#pragma once

#include <cstdint>

#include "network/http_download.h"

namespace veltro {

// Tells the caller how a body comes in, the same on every system: its start once the answer is
// accepted, the percentage whenever it changes and the speed at most once a second.
class TransferProgress {
  public:
    TransferProgress(const DownloadEvents& events, std::uint32_t startOffset)
        : events(events), startOffset(startOffset) {}

    // The answer was accepted, with its length where it told one; counting starts anew.
    void Start(bool lengthKnown, std::uint64_t contentLength);
    // received: the bytes of the body so far, this transfer's only.
    void Tell(std::uint64_t received);

  private:
    const DownloadEvents& events;
    std::uint32_t startOffset;
    bool lengthKnown = false;
    std::uint64_t contentLength = 0;
    std::uint64_t lastTick = 0;
    std::uint64_t lastReceived = 0;
    std::uint32_t lastPercent = 0;
};

}  // namespace veltro
