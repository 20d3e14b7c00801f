#include "network/local_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace veltro {

namespace {

// errno, or EIO when a failing call left none behind.
int LastError() {
    return errno != 0 ? errno : EIO;
}

}  // namespace

int LocalFile::Open(const std::string& name, bool keep) {
    Close();
    errno = 0;
    // "r+b" keeps the contents and needs the file to exist; "wb" creates or empties it.
    file.reset(std::fopen(name.c_str(), keep ? "r+b" : "wb"));
    if (!file) return LastError();
    // curl hands the body over in pieces of at most 16 KiB; the stream's own buffer, one disk
    // block, would turn each into two writes. A larger one gathers them into few.
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    errno = 0;
    if (std::setvbuf(file.get(), buffer.get(), _IOFBF, kBufferSize) != 0) {
        const int error = LastError();
        Close();
        return error;
    }
    path = name;
    return 0;
}

int LocalFile::SetLength(std::uint64_t length) {
    if (!file) return EBADF;
    errno = 0;
    if (std::fflush(file.get()) != 0) return LastError();
    // Only a length that differs is set: on ext4 a truncation to 0, even of an empty file,
    // makes the close that follows start writing out every page written since, and the
    // download would wait for a whole package's worth of that at its end. A size that cannot
    // be read leaves the answer to the truncation itself.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size != length) {
        error.clear();
        std::filesystem::resize_file(path, length, error);
        if (error) return error.value();
    }
    errno = 0;
    if (std::fseek(file.get(), static_cast<long>(length), SEEK_SET) != 0) return LastError();
    return 0;
}

int LocalFile::Write(const void* data, std::size_t size) {
    if (!file) return EBADF;
    errno = 0;
    if (std::fwrite(data, 1, size, file.get()) != size) return LastError();
    return 0;
}

int LocalFile::Close() {
    if (!file) return 0;
    errno = 0;
    const int result = std::fclose(file.release());
    return result == 0 ? 0 : LastError();
}

}  // namespace veltro
