/*
 * Compares brand byte spans. Is needs equal length and content, while BeginsWith checks a prefix
 * and fails when the prefix is longer.
 */
#include "identity/brands.h"

#include <algorithm>

namespace veltro {

bool brand::Is(Bytes brand, Bytes named) {
    return std::equal(brand.begin(), brand.end(), named.begin(), named.end());
}

bool BeginsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return prefix.size() <= bytes.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace veltro
