#pragma once

#include <cstdint>

namespace veltro {

// What a package download tells the window while the update worker fetches it (WM_APP + 0x51
// ... 0x54); the worker posts them from the transfer's events, and the window's handlers show
// the download on the progress bar.
inline constexpr std::uint32_t WM_DOWNLOAD_FINISHED = 32849;  // result code, detail
inline constexpr std::uint32_t WM_DOWNLOAD_STARTED = 32850;   // Content-Length or 0, start offset
inline constexpr std::uint32_t WM_DOWNLOAD_PERCENT = 32851;   // percentage, 0
inline constexpr std::uint32_t WM_DOWNLOAD_SPEED = 32852;     // KB/s x 100000, bytes received

}  // namespace veltro
