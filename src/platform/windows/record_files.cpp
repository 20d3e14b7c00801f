#include "platform/record_files.h"

#include <windows.h>

#include <random>

#include "platform/windows/wide_text.h"

namespace veltro::platform {

namespace {

std::string Cause(const std::string& what, DWORD error) {
    return what + ": " + SystemErrorText(error);
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::string WriteAll(HANDLE file, const std::string& text) {
    DWORD written = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return Cause("write", GetLastError());
    }
    return written == text.size() ? std::string() : "write: short";
}

}  // namespace

// The state folder lies in the user's profile, closed to others already; what is made in it
// takes the profile's access list.
std::string MakeRecordFolder(const std::string& path) {
    const std::wstring wide = Widen(path);
    // After the drive or the server's share: those are not made.
    std::size_t from = wide.find_first_of(L"\\/", wide.size() > 2 && wide[1] == L':' ? 3 : 2);
    for (;; from = wide.find_first_of(L"\\/", from + 1)) {
        const std::wstring part = wide.substr(0, from);
        if (!part.empty() && !IsSeparator(part.back()) &&
            !CreateDirectoryW(part.c_str(), nullptr)) {
            const DWORD error = GetLastError();
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) {
                return Cause("mkdir " + Narrow(part), error);
            }
        }
        if (from == std::wstring::npos) break;
    }
    // A part above that may not be made (access denied) counts only when the folder is not there.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return "mkdir " + path + ": " + SystemErrorText(ERROR_DIRECTORY);
    }
    return {};
}

std::string WriteRecordDurably(const std::string& folder, const std::string& name,
                               const std::string& text) {
    std::random_device random;
    const std::string temp = folder + "/." + name + "-" + std::to_string(random());
    const std::wstring wideTemp = Widen(temp);
    const HANDLE file = CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Cause("create " + temp, GetLastError());
    std::string failure = WriteAll(file, text);
    if (failure.empty() && !FlushFileBuffers(file)) failure = Cause("flush", GetLastError());
    CloseHandle(file);
    const std::string target = folder + "/" + name;
    // Write-through: the rename is on the disk when the call returns, as a synced folder is.
    if (failure.empty() && !MoveFileExW(wideTemp.c_str(), Widen(target).c_str(),
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = Cause("rename to " + target, GetLastError());
    }
    if (!failure.empty()) {
        DeleteFileW(wideTemp.c_str());
        return temp + ": " + failure;
    }
    return {};
}

std::string RemoveRecord(const std::string& path) {
    if (DeleteFileW(Widen(path).c_str())) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Cause("delete " + path, error);
}

// A folder cannot be flushed on Windows; a removal reaches the disk with the file system's own
// journal.
void SyncRecordFolder(const std::string&) {}

RecordListing ListRecords(const std::string& folder, const std::string& prefix) {
    RecordListing listing;
    WIN32_FIND_DATAW entry{};
    const HANDLE found =
        FindFirstFileExW(Widen(folder + "/" + prefix + "*").c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, 0);
    if (found == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // No folder yet, or no record in it: no update has begun here, or all have ended.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            listing.error = SystemErrorText(error);
        }
        return listing;
    }
    do {
        // The pattern also matches a short 8.3 name; only the real name counts.
        const std::string name = Narrow(entry.cFileName);
        if (name.compare(0, prefix.size(), prefix) == 0) listing.names.push_back(name);
    } while (FindNextFileW(found, &entry));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) listing.error = SystemErrorText(error);
    FindClose(found);
    return listing;
}

bool RecordMayHold(const std::string& path, const std::string& text) {
    const HANDLE file =
        CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    std::string held(text.size() + 1, '\0');
    DWORD done = 0;
    DWORD n = 1;
    bool readable = true;
    while (done < held.size() && n != 0) {
        if (!ReadFile(file, held.data() + done, static_cast<DWORD>(held.size() - done), &n,
                      nullptr)) {
            readable = false;
            break;
        }
        done += n;
    }
    CloseHandle(file);
    if (!readable) return true;
    held.resize(done);
    return held == text;
}

}  // namespace veltro::platform
