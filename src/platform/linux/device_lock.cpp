#include "platform/linux/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>

namespace veltro::platform {

namespace {

HidOpenErrorKind OpenFailure(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return HidOpenErrorKind::NotFound;
        case EACCES:
        case EPERM:
            return HidOpenErrorKind::AccessDenied;
        default:
            return HidOpenErrorKind::Other;
    }
}

template <class Number>
bool ParseNumber(std::string_view text, Number* value, int base = 10) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, *value, base);
    return failure == std::errc() && stop == end;
}

// "MAJOR:MINOR:INODE", the first two in hex, as /proc/locks prints a file.
bool ParseFileId(std::string_view text, unsigned* major, unsigned* minor, std::uint64_t* inode) {
    const auto first = text.find(':');
    if (first == std::string_view::npos) return false;
    const auto second = text.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    return ParseNumber(text.substr(0, first), major, 16) &&
           ParseNumber(text.substr(first + 1, second - first - 1), minor, 16) &&
           ParseNumber(text.substr(second + 1), inode);
}

std::string ProgramName(std::int32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

std::optional<DeviceLock> DeviceLock::Take(const std::string& path, HidOpenError* error) {
    // A descriptor of the lock's own, taken before the link opens the node for reading and
    // writing, so that a refused program never holds the node that way. Opened for reading only,
    // it asks for no more right than the link's own open does; a folder takes it the same way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = {OpenFailure(errno)};
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        if (error) *error = {HidOpenErrorKind::InUse, FindLockHolder(fd)};
        ::close(fd);
        return std::nullopt;
    }
    return DeviceLock(fd);
}

void DeviceLock::Release() {
    if (handle != kNoHandle) ::close(static_cast<int>(handle));
}

DeviceHolder FindLockHolder(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) return {};
    std::ifstream in("/proc/locks");
    std::stringstream text;
    text << in.rdbuf();
    const std::int32_t pid =
        FlockHolderPid(text.str(), ::major(file.st_dev), ::minor(file.st_dev), file.st_ino);
    if (pid <= 0) return {};
    return {ProgramName(pid), pid};
}

std::int32_t FlockHolderPid(std::string_view locks, unsigned major, unsigned minor,
                            std::uint64_t inode) {
    std::istringstream lines{std::string(locks)};
    for (std::string line; std::getline(lines, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF"; a waiter's line has "->" after the
        // number and holds nothing.
        std::istringstream fields(line);
        std::string number, type, mode, access, pid, file;
        if (!(fields >> number >> type >> mode >> access >> pid >> file)) continue;
        if (type != "FLOCK") continue;
        unsigned lineMajor = 0, lineMinor = 0;
        std::uint64_t lineInode = 0;
        std::int32_t holder = 0;
        if (!ParseFileId(file, &lineMajor, &lineMinor, &lineInode) || !ParseNumber(pid, &holder)) {
            continue;
        }
        // A lock whose process is in another PID namespace shows as 0 or -1: not to be named.
        if (lineMajor == major && lineMinor == minor && lineInode == inode)
            return std::max(holder, 0);
    }
    return 0;
}

}  // namespace veltro::platform
