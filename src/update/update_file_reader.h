#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace veltro {

// Read access to an update file that knows the file's size, so that every read is checked
// against the end before anything is read or allocated. An update file describes itself with
// offsets, lengths and counts that nothing vouches for; this class is where they meet the real
// size. It reads a file on disk or bytes already in memory (tests, fuzzing, a fetched package).
class UpdateFileReader {
  public:
    // A closed reader: every read fails, the size is 0.
    UpdateFileReader() = default;
    // Opens the file for binary reading; IsOpen tells whether that worked.
    explicit UpdateFileReader(const std::string& path);
    // Reads from a copy of the bytes it is given.
    explicit UpdateFileReader(std::vector<std::uint8_t> bytes);
    // Reads from bytes owned by the caller, who keeps them alive as long as the reader.
    static UpdateFileReader Borrowing(std::span<const std::uint8_t> bytes);

    UpdateFileReader(UpdateFileReader&&) = default;
    UpdateFileReader& operator=(UpdateFileReader&&) = default;

    bool IsOpen() const { return source != Source::None; }
    std::uint64_t Size() const { return size; }
    void Close();

    // True when [offset, offset + length) lies inside the file.
    bool Contains(std::uint64_t offset, std::uint64_t length) const;
    // Fills out from offset. Fails, with out untouched as far as the caller may rely on, when
    // the range passes the end of the file or the file cannot be read.
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out);
    // Reads length bytes at offset into out (resized to length). The range is checked against
    // the file size before any memory is taken for it.
    bool ReadRange(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out);

  private:
    enum class Source { None, File, Memory };

    std::span<const std::uint8_t> Memory() const;
    bool ReadFromFile(std::uint64_t offset, std::span<std::uint8_t> out);

    Source source = Source::None;
    std::uint64_t size = 0;
    std::ifstream stream;
    // Where the stream stands; consecutive reads then skip the seek, which would throw away
    // the stream's buffer (model tables are read entry by entry).
    std::uint64_t streamPosition = 0;
    std::vector<std::uint8_t> owned;
    std::span<const std::uint8_t> borrowed;
    bool ownsBytes = false;
};

}  // namespace veltro
