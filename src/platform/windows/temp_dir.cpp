#include "platform/temp_dir.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <array>
#include <memory>
#include <random>

#include "platform/windows/folder_tree.h"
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

// Junctions and symbolic links in it, or at its place, go as themselves.
std::string TempDir::RemoveFolder(const std::string& path) {
    return RemoveTree(path);
}

// The folders of runs that were killed stay in the user's temporary folder, where the system's
// own clean-up finds them.
std::optional<TempDir> CreateOwnedTempDir() {
    return TempDir::Create();
}

}  // namespace veltro::platform
