/*
 * Gives bounded reads over a file on disk, a vector it owns, or bytes the caller keeps alive.
 * Every read first passes Contains against the size fixed when the reader was made, so a range
 * past the end fails before anything is copied or allocated. File reads track where the stream
 * stands so that consecutive reads skip the seek. Close returns the reader to the closed state,
 * where every read fails.
 */
#include "update/update_file_reader.h"

#include <algorithm>
#include <limits>

namespace veltro {

UpdateFileReader::UpdateFileReader(const std::string& path) {
    // Opened at the end, so tellg gives the size. A negative result leaves the reader closed.
    stream.open(path, std::ios::binary | std::ios::ate);
    if (!stream.is_open()) return;
    const std::streamoff end = stream.tellg();
    if (end < 0) {
        stream.close();
        return;
    }
    size = static_cast<std::uint64_t>(end);
    // The stream stands at the end, so the first read seeks.
    streamPosition = size;
    source = Source::File;
}

UpdateFileReader::UpdateFileReader(std::vector<std::uint8_t> bytes)
    : source(Source::Memory), size(bytes.size()), owned(std::move(bytes)), ownsBytes(true) {}

UpdateFileReader UpdateFileReader::Borrowing(std::span<const std::uint8_t> bytes) {
    UpdateFileReader reader;
    reader.source = Source::Memory;
    reader.size = bytes.size();
    reader.borrowed = bytes;
    return reader;
}

void UpdateFileReader::Close() {
    if (stream.is_open()) stream.close();
    owned.clear();
    borrowed = {};
    ownsBytes = false;
    size = 0;
    source = Source::None;
}

bool UpdateFileReader::Contains(std::uint64_t offset, std::uint64_t length) const {
    // Written as a subtraction after offset <= size, so neither side can wrap. For example, with
    // size 100, offset 90 and length 20, 20 > 10 refuses.
    return offset <= size && length <= size - offset;
}

std::span<const std::uint8_t> UpdateFileReader::Memory() const {
    return ownsBytes ? std::span<const std::uint8_t>(owned) : borrowed;
}

bool UpdateFileReader::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (source == Source::None || !Contains(offset, out.size())) return false;
    if (out.empty()) return true;
    if (source == Source::Memory) {
        const auto from = Memory().subspan(static_cast<std::size_t>(offset), out.size());
        std::copy(from.begin(), from.end(), out.begin());
        return true;
    }
    return ReadFromFile(offset, out);
}

bool UpdateFileReader::ReadFromFile(std::uint64_t offset, std::span<std::uint8_t> out) {
    constexpr auto kMaxStreamOffset =
        static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max());
    if (offset > kMaxStreamOffset) return false;
    // Clears eof or fail left by an earlier short read, so that the seek and read can proceed.
    stream.clear();
    if (offset != streamPosition) {
        stream.seekg(static_cast<std::streamoff>(offset));
        if (!stream) {
            // size + 1 never equals a valid offset, so the next read seeks.
            streamPosition = size + 1;  // unknown: seek next time
            return false;
        }
    }
    stream.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    const auto got = static_cast<std::uint64_t>(stream.gcount());
    streamPosition = got == out.size() ? offset + got : size + 1;
    return got == out.size();
}

bool UpdateFileReader::ReadRange(std::uint64_t offset, std::uint64_t length,
                                 std::vector<std::uint8_t>& out) {
    if (source == Source::None || !Contains(offset, length)) return false;
    // Refused before resize would throw.
    if (length > out.max_size()) return false;
    out.resize(static_cast<std::size_t>(length));
    if (ReadAt(offset, out)) return true;
    out.clear();
    return false;
}

}  // namespace veltro
