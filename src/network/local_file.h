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
    int Write(const void* data, std::size_t size);
    // Flushes and closes; buffered data that cannot be written shows up here.
    int Close();
    bool IsOpen() const { return file != nullptr; }

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file;
    std::string path;
};

}  // namespace veltro
