#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace veltro {

// The downloader's local file. Every call answers with a system error code (errno), 0 for
// success, so that the downloader can report it the way it reports network errors.
class LocalFile {
  public:
    LocalFile() = default;
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    // Creates the file, or empties an existing one unless keep is set.
    int Open(const std::string& path, bool keep);
    // Cuts or extends the file to exactly length bytes and puts the write position there.
    int SetLength(std::uint64_t length);
    // Gathers up to a mebibyte before it reaches the file, so a failure to write may show up
    // only at a later Write or at Close.
    int Write(const void* data, std::size_t size);
    // Flushes and closes; buffered data that cannot be written shows up here.
    int Close();
    bool IsOpen() const { return file != nullptr; }

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    static constexpr std::size_t kBufferSize = 1 << 20;

    // Declared before the stream, so that it outlives the stream that writes from it.
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<std::FILE, Closer> file;
    std::string path;
};

}  // namespace veltro
