#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <cstdlib>

#include "platform/unfinished_update_folder.h"
#include "platform/windows/wide_text.h"

namespace veltro::platform {

namespace {

// "C:\..." or "\\server\share\...": a relative path would move with the current folder.
bool IsAbsolute(const std::wstring& path) {
    return (path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
           (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\');
}

}  // namespace

std::string UserStateFolder() {
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && IsAbsolute(local)) {
        return Narrow(std::wstring(local) + L"\\veltro");
    }
    wchar_t* known = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) {
        folder = known;
    }
    CoTaskMemFree(known);
    if (!IsAbsolute(folder)) return {};
    return Narrow(folder + L"\\veltro");
}

}  // namespace veltro::platform
