#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace veltro::cli {

// Text from a server or a package may hold terminal control sequences or bytes that are not
// UTF-8; printed raw, a server could retitle or clear the terminal. Control characters and
// bytes that are not UTF-8 become \xNN; everything else passes unchanged. Line feeds may stay
// where the text is a message of several lines.
std::string PrintableText(const std::string& text, bool keepLineFeeds = false);

// One JSON line. Bytes that are not UTF-8 become U+FFFD instead of making the writer throw:
// a version file or a device may hand us anything.
template <typename Json>
std::string JsonLine(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace veltro::cli
