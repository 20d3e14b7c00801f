// A program that stands in for an archiver in the tests of the Windows archiver host; wine has
// no 7-Zip, HaoZip, WinRAR or tar.exe. What it does is told by its first argument:
//   args FILE ARG...          writes each ARG as its C run-time parsed it, one per line, to FILE
//   write FOLDER COUNT BYTES  writes COUNT files of BYTES bytes each into FOLDER, then hangs
//   spawn FILE [exit]         starts a hanging copy of itself, writes the copy's process ID to
//                             FILE, then hangs (with "exit": ends)
//   hang                      waits forever
//   exit CODE                 ends with CODE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Hang() {
    Sleep(INFINITE);
    return 0;
}

bool WriteText(const wchar_t* path, const std::string& text) {
    FILE* file = _wfopen(path, L"wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

int WriteFiles(const std::wstring& folder, int count, int bytes) {
    const std::string block(static_cast<std::size_t>(bytes), 'x');
    for (int i = 0; i < count; ++i) {
        if (!WriteText((folder + L"\\f" + std::to_wstring(i)).c_str(), block)) return 2;
    }
    return Hang();
}

int Spawn(const wchar_t* pidFile, bool thenHang) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" hang";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        return 2;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (!WriteText(pidFile, std::to_string(info.dwProcessId))) return 2;
    return thenHang ? Hang() : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring what = argc > 1 ? argv[1] : L"";
    if (what == L"args" && argc > 2) {
        std::string lines;
        for (int i = 3; i < argc; ++i) lines += Utf8(argv[i]) + "\n";
        return WriteText(argv[2], lines) ? 0 : 2;
    }
    if (what == L"write" && argc == 5) {
        return WriteFiles(argv[2], _wtoi(argv[3]), _wtoi(argv[4]));
    }
    if (what == L"spawn" && argc >= 3) return Spawn(argv[2], argc == 3);
    if (what == L"hang") return Hang();
    if (what == L"exit" && argc == 3) return _wtoi(argv[2]);
    return 99;
}
