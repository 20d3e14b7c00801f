#pragma once

#include <cstdint>

namespace veltro {

// Where the device link posts its progress messages. The window's host implements it and
// delivers each message on the window's thread; posting never blocks the caller.
class MessageSink {
  public:
    virtual ~MessageSink() = default;
    virtual void Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) = 0;
};

}  // namespace veltro
