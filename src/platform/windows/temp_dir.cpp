#include "platform/temp_dir.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <array>
#include <memory>
#include <random>

#include "platform/windows/wide_text.h"

namespace veltro::platform {

namespace {

constexpr int kNameAttempts = 100;

// This user's security identifier, as SDDL writes it; empty when the token does not tell.
std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::array<unsigned char, 256> buffer{};
    DWORD size = 0;
    std::wstring sid;
    if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                            &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            sid = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// Owned by this user, who alone has full control of the folder and of all that is made in it;
// protected ("P"), so that nothing the folder above grants is passed down.
SecurityDescriptor OwnerOnly() {
    const std::wstring sid = UserSid();
    if (sid.empty()) return nullptr;
    const std::wstring sddl = L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return nullptr;
    }
    return SecurityDescriptor(descriptor);
}

std::wstring RandomName() {
    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::wstring name = L"veltro-";
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (std::size(kLetters) - 1)];
    return name;
}

// Removes what the folder holds, then the folder. A junction or a symbolic link is removed as
// the link it is: RemoveDirectoryW or DeleteFileW on it never touches its target.
std::string RemoveWithin(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    const HANDLE listing = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
    std::string failure;
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            const DWORD attributes = entry.dwFileAttributes;
            const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
                std::string inner = RemoveWithin(path);
                if (failure.empty()) failure = std::move(inner);
                continue;
            }
            if (attributes & FILE_ATTRIBUTE_READONLY) {
                SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            }
            const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY)
                                     ? RemoveDirectoryW(path.c_str())
                                     : DeleteFileW(path.c_str());
            if (!removed && failure.empty()) {
                failure = Narrow(path) + ": " + SystemErrorText(GetLastError());
            }
        } while (FindNextFileW(listing, &entry));
        FindClose(listing);
    }
    if (!RemoveDirectoryW(folder.c_str())) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && failure.empty()) {
            failure = Narrow(folder) + ": " + SystemErrorText(error);
        }
    }
    return failure;
}

}  // namespace

std::string TempDir::BaseFolder() {
    std::array<wchar_t, MAX_PATH + 1> path{};
    const DWORD n = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (n == 0 || n > path.size()) return {};
    std::wstring base(path.data(), n);
    while (base.size() > 3 && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    return Narrow(base);
}

std::optional<TempDir> TempDir::CreateIn(const std::string& base) {
    const SecurityDescriptor descriptor = OwnerOnly();
    if (!descriptor || base.empty()) return std::nullopt;
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
    std::wstring folder = Widen(base);
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::wstring path = folder + RandomName();
        if (CreateDirectoryW(path.c_str(), &security)) return TempDir(Narrow(path));
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    }
    return std::nullopt;
}

std::string TempDir::RemoveFolder(const std::string& path) {
    const std::wstring folder = Widen(path);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    // A link put in the folder's place goes as a link.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (RemoveDirectoryW(folder.c_str()) || DeleteFileW(folder.c_str())) return {};
        return SystemErrorText(GetLastError());
    }
    return RemoveWithin(folder);
}

// The folders of runs that were killed stay in the user's temporary folder, where the system's
// own clean-up finds them.
std::optional<TempDir> CreateOwnedTempDir() {
    return TempDir::Create();
}

}  // namespace veltro::platform
