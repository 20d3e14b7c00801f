#pragma once

#include <windows.h>

#include <utility>

namespace veltro::platform {

// A handle of the system that is closed when its owner goes. Calls that fail give either
// INVALID_HANDLE_VALUE or null, so both count as none.
struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;

    Handle() = default;
    explicit Handle(HANDLE value) : value(value) {}
    Handle(Handle&& other) noexcept : value(std::exchange(other.value, INVALID_HANDLE_VALUE)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&&) = delete;
    ~Handle() {
        if (Valid()) CloseHandle(value);
    }

    bool Valid() const { return value != INVALID_HANDLE_VALUE && value != nullptr; }
};

}  // namespace veltro::platform
