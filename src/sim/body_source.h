#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace veltro::sim {

// The bytes of one answer: the registered body, then filler up to a padded length. Pieces are
// views into the body or into a shared block of filler, so a body of any size costs nothing
// beyond what was registered.
class BodySource {
  public:
    BodySource(std::shared_ptr<const std::vector<std::uint8_t>> body, std::uint64_t padTo)
        : body(std::move(body)), size(std::max<std::uint64_t>(this->body->size(), padTo)) {}

    std::uint64_t Size() const { return size; }

    // At most max bytes from position on; fewer where the body meets the filler.
    std::pair<const std::uint8_t*, std::size_t> Span(std::uint64_t position,
                                                     std::size_t max) const {
        if (position < body->size()) {
            const auto left = static_cast<std::size_t>(body->size() - position);
            return {body->data() + position, std::min(max, left)};
        }
        const std::vector<std::uint8_t>& filler = Filler();
        return {filler.data(), std::min(max, filler.size())};
    }

  private:
    static const std::vector<std::uint8_t>& Filler() {
        static const std::vector<std::uint8_t> block(256 * 1024, 'V');
        return block;
    }

    std::shared_ptr<const std::vector<std::uint8_t>> body;
    std::uint64_t size;
};

}  // namespace veltro::sim
