/*
 * Tests, run under wine, for the private temporary folder, removing it, the record of unfinished
 * updates and the user state folder. Helpers read a folder's owner and access list back as SDDL
 * and pick out the SID of each allow entry, so a test can count who besides the user and the
 * system account may enter. Each test makes its own TempDir folders. The last test changes
 * LOCALAPPDATA for the whole process and puts the saved value back at its end.
 */
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "platform/unfinished_update_folder.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

// The UTF-8 bytes go in as a u8string, so names outside ASCII, like the Chinese folder below, are
// not read in the narrow code page.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Callers look only at how many names there are, so how the narrow string renders a name does not
// matter.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(PathOf(folder))) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::wstring UserSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // 256 bytes hold the TOKEN_USER and the SID it points into. If they did not fit,
    // GetTokenInformation would fail rather than write past the buffer.
    unsigned char buffer[256];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    wchar_t* text = nullptr;
    // The string form of the SID is what the SDDL of an access list names its entries by, so the
    // two can be compared directly.
    EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

// The folder's access list as SDDL: who owns it and who may do what in it.
std::wstring AccessOf(const fs::path& folder) {
    // The system allocates the descriptor, and LocalFree releases it below.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const SECURITY_INFORMATION asked = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    EXPECT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, asked, nullptr, nullptr,
                                    nullptr, nullptr, &descriptor),
              ERROR_SUCCESS);
    wchar_t* text = nullptr;
    EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                     asked, &text, nullptr));
    // If the conversion failed, the text stays null and reads as empty, so the owner prefix check
    // fails instead of crashing.
    std::wstring sddl = text ? text : L"";
    LocalFree(text);
    LocalFree(descriptor);
    return sddl;
}

// Whom the access list in SDDL lets in: the SID of each "allow" entry.
std::vector<std::wstring> AllowedIn(const std::wstring& sddl) {
    // For an entry such as "(A;OICI;FA;;;SY)", the last ';' before ')' starts "SY", the SID field.
    // Deny "(D;" and audit "(AU;" entries never match "(A;".
    std::vector<std::wstring> allowed;
    for (std::size_t open = sddl.find(L"(A;"); open != std::wstring::npos;
         open = sddl.find(L"(A;", open + 1)) {
        const std::size_t close = sddl.find(L')', open);
        const std::size_t sid = sddl.rfind(L';', close) + 1;
        allowed.push_back(sddl.substr(sid, close - sid));
    }
    return allowed;
}

// The private folder is this user's alone: owned by the user, who is the one entry of a
// protected access list, which everything made in it inherits. (wine keeps access lists as Unix
// modes: there it reads back as the user and the system account, where a folder made without
// one lets everybody read; and it passes nothing down, so the inheritance cannot be shown.)
TEST(TempDirOnWindows, IsNewUnderTheUsersTempFolderAndClosedToEveryoneElse) {
    auto first = platform::TempDir::Create();
    auto second = platform::TempDir::Create();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->Path(), second->Path());
    const fs::path folder = PathOf(first->Path());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(folder.parent_path(), PathOf(platform::TempDir::BaseFolder()));
    // rfind at position 0 returning 0 is a prefix test for the name.
    EXPECT_EQ(folder.filename().string().rfind("veltro-", 0), 0u);

    const std::wstring sid = UserSid();
    // Counts allow entries whose SID is neither the user nor "SY", the system account's alias. A
    // bool adds as 0 or 1.
    const auto othersIn = [&sid](const fs::path& path) {
        const std::wstring sddl = AccessOf(path);
        EXPECT_EQ(sddl.rfind(L"O:" + sid + L"D:", 0), 0u) << "owned by the user";
        int others = 0;
        for (const std::wstring& allowed : AllowedIn(sddl)) {
            others += allowed != sid && allowed != L"SY";
        }
        return others;
    };
    EXPECT_EQ(othersIn(folder), 0);
    // A folder made beside it with no access list of its own is the control: it must count others,
    // or the check proves nothing.
    const fs::path plain = folder.parent_path() / (folder.filename().string() + "-plain");
    fs::create_directory(plain);
    EXPECT_GT(othersIn(plain), 0) << "the check tells a folder that others may enter";
    fs::remove(plain);
}

// Everything goes, read-only files and nested folders included; a link inside goes as the
// link, and what it points to stays.
TEST(TempDirOnWindows, RemovesTheWholeTreeButNeverFollowsALink) {
    auto outside = platform::TempDir::Create();
    auto temp = platform::TempDir::Create();
    ASSERT_TRUE(outside && temp);
    const fs::path kept = PathOf(outside->PathFor("kept.txt"));
    std::ofstream(kept) << "outside";
    const fs::path root = PathOf(temp->Path());
    fs::create_directories(root / "a" / "b");
    std::ofstream(root / "a" / "b" / "deep.bin") << "x";
    const fs::path readOnly = root / "a" / "read-only.txt";
    std::ofstream(readOnly) << "y";
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    const fs::path link = root / "a" / "link";
    // ALLOW_UNPRIVILEGED_CREATE lets the link be made without administrator rights where the
    // system permits.
    ASSERT_TRUE(CreateSymbolicLinkW(
        link.c_str(), PathOf(outside->Path()).c_str(),
        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        << GetLastError();

    EXPECT_EQ(temp->Remove(), "");
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(temp->Remove(), "") << "removing again has nothing to do";
}

TEST(UnfinishedUpdateFolderOnWindows, BeginMatchAndFinishInAFolderWithAChineseName) {
    auto temp = platform::TempDir::Create();
    ASSERT_TRUE(temp);
    const std::string chinese = reinterpret_cast<const char*>(u8"状态/veltro");
    platform::UnfinishedUpdateFolder records(temp->PathFor(chinese));  // made on the way
    // A model key has only the two numbers. The folder keys add the DeviceFolder kind and a device
    // path, so they match only that path.
    const DeviceKey model{1011u, 0x800000u};
    const DeviceKey folder{1011u, 0x800000u, DeviceKeyKind::DeviceFolder, "C:\\sim\\one"};
    const DeviceKey otherFolder{1011u, 0x800000u, DeviceKeyKind::DeviceFolder, "C:\\sim\\two"};
    EXPECT_FALSE(records.Match(model)) << "no folder yet: no update ever began";

    ASSERT_EQ(records.Begin(folder), "");
    EXPECT_EQ(Names(records.Folder()).size(), 1u) << "no temporary file stays";
    EXPECT_EQ(records.Match(folder), DeviceKeyKind::DeviceFolder);
    EXPECT_FALSE(records.Match(otherFolder));
    EXPECT_FALSE(records.Match(model));

    ASSERT_EQ(records.Begin(model), "");
    ASSERT_EQ(records.Begin(model), "") << "begun again, the record is replaced";
    // otherFolder shares the model's numbers, so it matches the model record. Finishing it clears
    // that record, since the folder list is empty after the first folder finishes, yet the first
    // folder's own record stays.
    EXPECT_EQ(records.Match(otherFolder), DeviceKeyKind::Model);
    ASSERT_EQ(records.Finish(otherFolder), "");
    EXPECT_EQ(records.Match(folder), DeviceKeyKind::DeviceFolder) << "another device ended";
    ASSERT_EQ(records.Finish(folder), "");
    EXPECT_FALSE(records.Match(folder));
    EXPECT_TRUE(Names(records.Folder()).empty());
}

TEST(UnfinishedUpdateFolderOnWindows, NoPlaceForARecordIsToldBeforeAnythingIsWritten) {
    auto temp = platform::TempDir::Create();
    ASSERT_TRUE(temp);
    // A plain file at "taken" makes the folder "taken/veltro" impossible, so Begin returns a
    // message and no record can match.
    std::ofstream(PathOf(temp->PathFor("taken"))) << "a file where the folder would be";
    platform::UnfinishedUpdateFolder records(temp->PathFor("taken/veltro"));
    EXPECT_NE(records.Begin({1011u, 0x800000u}), "");
    EXPECT_FALSE(records.Match({1011u, 0x800000u}));
}

TEST(UserStateFolderOnWindows, IsInTheUsersLocalApplicationData) {
    // The value is copied because later _wputenv_s calls may change the environment it points
    // into. When the variable is unset, restoring the empty value removes it again.
    const std::wstring saved = _wgetenv(L"LOCALAPPDATA") ? _wgetenv(L"LOCALAPPDATA") : L"";
    _wputenv_s(L"LOCALAPPDATA", L"D:\\Users\\someone\\AppData\\Local");
    EXPECT_EQ(platform::UserStateFolder(), "D:\\Users\\someone\\AppData\\Local\\veltro");
    // A relative value is not used as given. The result must still be an absolute path with a
    // drive letter, checked at index 1, and end in "\veltro".
    _wputenv_s(L"LOCALAPPDATA", L"relative\\folder");
    const std::string known = platform::UserStateFolder();
    EXPECT_TRUE(known.size() > 3 && known[1] == ':') << known;
    EXPECT_TRUE(known.ends_with("\\veltro")) << known;
    _wputenv_s(L"LOCALAPPDATA", saved.c_str());
}

}  // namespace
}  // namespace veltro::test
