/*
 * Keeps small record files on disk so that a write either replaces the old file whole or leaves it
 * as it was. The text goes to a hidden temporary file in the same folder, is flushed, and is
 * renamed over the target, and then the folder itself is synced. Each failure comes back as text
 * naming the step and the system error; an empty string means success.
 */
#include "platform/record_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace veltro::platform {

namespace {

std::string Cause(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Syncing the folder makes a rename or unlink in it last across a crash; errno is saved before
// close can change it.
std::string SyncFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Cause("open " + path, errno);
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    return synced == 0 ? std::string() : Cause("fsync " + path, error);
}

// Loops because write may take only part of the text; an interrupted write is retried, and a write
// of zero bytes is reported as EIO so the loop cannot spin.
std::string WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Cause("write", n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::string MakeRecordFolder(const std::string& path) {
    // Creates every prefix of the path in turn, searching from index 1 so a leading slash yields
    // no empty part: "/a/b" makes "/a", then "/a/b". Parts that already exist are accepted.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return Cause("mkdir " + part, errno);
        }
        if (slash == std::string::npos) return {};
    }
}

std::string WriteRecordDurably(const std::string& folder, const std::string& name,
                               const std::string& text) {
    // The temporary name starts with a dot and lies in the same folder as the target, so rename
    // replaces the target in one step on one filesystem.
    std::string pattern = folder + "/." + name + "-XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Cause("create " + pattern, errno);
    std::string failure = WriteAll(fd, text);
    // The data is flushed before the rename, so the target never names a file whose content is
    // still in flight.
    if (failure.empty() && ::fsync(fd) != 0) failure = Cause("fsync", errno);
    if (::close(fd) != 0 && failure.empty()) failure = Cause("close", errno);
    const std::string target = folder + "/" + name;
    if (failure.empty() && ::rename(temp.data(), target.c_str()) != 0) {
        failure = Cause("rename to " + target, errno);
    }
    // On any failure the temporary file is removed and the target keeps its old content.
    if (!failure.empty()) {
        ::unlink(temp.data());
        return std::string(temp.data()) + ": " + failure;
    }
    // The folder is synced last so the rename itself survives a crash.
    return SyncFolder(folder);
}

std::string RemoveRecord(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Cause("unlink " + path, errno);
    return {};
}

void SyncRecordFolder(const std::string& folder) {
    SyncFolder(folder);
}

RecordListing ListRecords(const std::string& folder, const std::string& prefix) {
    RecordListing listing;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        // No folder yet: no update has ever begun here.
        if (errno != ENOENT) listing.error = std::strerror(errno);
        return listing;
    }
    // errno is cleared because readdir returns null both at the end and on error; only a changed
    // errno tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.substr(0, prefix.size()) == prefix) listing.names.emplace_back(name);
    }
    if (errno != 0) listing.error = std::strerror(errno);
    ::closedir(dir);
    return listing;
}

bool RecordMayHold(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file cannot hold the text; any other open failure answers true, since the content
    // is then unknown.
    if (fd < 0) return errno != ENOENT;
    // One byte more than the text is read so a longer file shows up as different: for text "ab", a
    // file "abc" reads 3 bytes and does not match.
    std::string held(text.size() + 1, '\0');
    std::size_t done = 0;
    ssize_t n = 1;
    while (done < held.size() && n != 0) {
        n = ::read(fd, held.data() + done, held.size() - done);
        if (n < 0 && errno != EINTR) break;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A read error also answers true, as nothing certain was learned.
    if (n < 0) return true;
    held.resize(done);
    return held == text;
}

}  // namespace veltro::platform
