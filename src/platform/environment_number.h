#pragma once

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace veltro::platform {

// Sets value from the environment variable name when it holds a whole positive decimal number
// that fits; anything else leaves value as it was.
template <typename Number>
void OverrideFromEnvironment(const char* name, Number& value) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || number == 0 || *text == '-' ||
        number > static_cast<unsigned long long>(std::numeric_limits<Number>::max())) {
        return;
    }
    value = static_cast<Number>(number);
}

}  // namespace veltro::platform
