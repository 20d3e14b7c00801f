#include "platform/device_lock.h"

#include <windows.h>

#include <array>
#include <charconv>
#include <string_view>

#include "platform/windows/wide_text.h"

namespace veltro::platform {

namespace {

// A folder takes no byte-range lock on Windows: a folder is locked through a file of its own.
constexpr wchar_t kLockFileName[] = L"\\device.lock";

// The locked byte lies far past anything the file holds, so that what it says of its holder
// stays readable to a program that is refused (a locked range refuses reads too).
constexpr DWORD kLockedOffsetHigh = 0x7FFFFFFF;

HidOpenErrorKind OpenFailure(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return HidOpenErrorKind::NotFound;
        case ERROR_ACCESS_DENIED:
            return HidOpenErrorKind::AccessDenied;
        default:
            return HidOpenErrorKind::Other;
    }
}

// The file that stands for path: the path itself, or for a folder its lock file.
std::wstring LockFilePath(const std::wstring& path, HidOpenError* error) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (error) *error = {OpenFailure(GetLastError())};
        return {};
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? path + kLockFileName : path;
}

OVERLAPPED LockedByte() {
    OVERLAPPED at{};
    at.OffsetHigh = kLockedOffsetHigh;
    return at;
}

std::string ThisProgramName() {
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring name(path.data(), n);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) {
        name.resize(name.size() - 4);
    }
    return Narrow(name);
}

// "PID NAME": written by the holder once it has the lock, read by whoever is refused.
void NoteHolder(HANDLE file) {
    const std::string text = std::to_string(GetCurrentProcessId()) + " " + ThisProgramName();
    DWORD written = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return;
    SetEndOfFile(file);
}

DeviceHolder ReadHolder(HANDLE file) {
    std::array<char, 512> text{};
    DWORD read = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) {
        return {};
    }
    const std::string_view held(text.data(), read);
    const auto blank = held.find(' ');
    DeviceHolder holder;
    const auto [end, failure] = std::from_chars(held.data(), held.data() + blank, holder.pid);
    if (blank == std::string_view::npos || failure != std::errc() || end != held.data() + blank ||
        holder.pid <= 0) {
        return {};
    }
    holder.program = std::string(held.substr(blank + 1));
    return holder;
}

}  // namespace

std::optional<DeviceLock> DeviceLock::Take(const std::string& path, HidOpenError* error) {
    const std::wstring file = LockFilePath(Widen(path), error);
    if (file.empty()) return std::nullopt;
    // Shared for reading and writing: the lock, not the share mode, keeps a second program out,
    // so that the refused one can still read who holds it.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error) *error = {OpenFailure(GetLastError())};
        return std::nullopt;
    }
    OVERLAPPED at = LockedByte();
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION) {
            if (error) *error = {HidOpenErrorKind::InUse, ReadHolder(handle)};
            CloseHandle(handle);
            return std::nullopt;
        }
        // A file system without locks: go on unlocked, as on Linux.
    } else {
        NoteHolder(handle);
    }
    return DeviceLock(reinterpret_cast<Handle>(handle));
}

// Closing the handle lets the lock go; the holder's note stays, read only by a refused program.
void DeviceLock::Release() {
    if (handle != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace veltro::platform
