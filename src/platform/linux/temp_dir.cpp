/*
 * Creates private temporary folders named "veltro-" plus characters chosen by mkdtemp, under a
 * base folder picked from the environment, and removes them with RemoveTree.
 */
#include "platform/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/linux/remove_tree.h"

namespace veltro::platform {
namespace {

constexpr const char* kNameTemplate = "veltro-XXXXXX";

bool IsAbsoluteFolder(const char* path, struct stat& info) {
    return path != nullptr && path[0] == '/' && lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string TempDir::BaseFolder() {
    struct stat info {};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is used only if it is an absolute real folder (lstat, so a link does not
    // count) owned by this user with no group or other access; TMPDIR need only be an absolute
    // folder.
    if (IsAbsoluteFolder(runtime, info) && info.st_uid == geteuid() &&
        (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
        return runtime;
    }
    const char* temp = std::getenv("TMPDIR");
    if (IsAbsoluteFolder(temp, info)) return temp;
    return "/tmp";
}

std::optional<TempDir> TempDir::CreateIn(const std::string& base) {
    std::string pattern = base;
    // Adds a slash unless one is there: "/tmp" becomes "/tmp/veltro-XXXXXX". mkdtemp rewrites the
    // Xs in place, which is why the pattern is copied into a writable buffer.
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += kNameTemplate;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return std::nullopt;
    return TempDir(std::string(buffer.data()));
}

std::string TempDir::RemoveFolder(const std::string& path) {
    return RemoveTree(path);
}

}  // namespace veltro::platform
