/*
 * Tests the package-name helpers. The first pair takes the file name from the last part of a URL
 * and then the base name before the last dot. IsSafeName decides whether a name stays one plain
 * entry of a folder under both Unix and Windows naming rules. HasArchiveExtension checks an
 * archive ending with case kept.
 */
#include "publisher/package_names.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(PackageNames, ComeFromTheUrlAndStayInsideTheirFolder) {
    EXPECT_EQ(PackageFileName("http://h/a/b/pkg.v2.zip"), "pkg.v2.zip");
    EXPECT_EQ(PackageFileName("pkg.zip"), "pkg.zip");
    EXPECT_EQ(PackageBaseName("pkg.v2.zip"), "pkg.v2");
    // With no dot there is nothing to cut, and the base name comes back empty rather than as the
    // whole name.
    EXPECT_EQ(PackageBaseName("pkg"), "");
    // The last part of this URL is "..", and cutting at its last dot leaves ".", so a base name
    // can still be a special folder entry.
    EXPECT_EQ(PackageBaseName(PackageFileName("http://h/..")), ".");
}

// A name is judged by the rules of both systems on both: a server picks the name, not the
// system the program runs on.
TEST(PackageNames, OnlyNamesThatStayOneEntryOfTheFolderOnEverySystemAreTaken) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"pkg", true},
        {"pkg.v2", true},
        {"update 2024", true},
        {"\xe6\x9b\xb4\xe6\x96\xb0", true},  // 更新
        {".hidden", true},
        {"CONSOLE", true},  // a device name only when it is the whole stem
        {"COM10", true},
        {"LPT", true},
        {"nul_pkg", true},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},
        {"a/b", false},
        {"..\\up", false},
        {"a\\b", false},
        {"C:pkg", false},
        {"pkg.zip:stream", false},
        {std::string("pk\0g", 4), false},
        {"pk\tg", false},
        {"pkg?", false},
        {"pkg*", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a\"b", false},
        {"pkg.", false},
        {"pkg ", false},
        {"pkg. .", false},
        {"CON", false},
        {"con", false},
        {"Nul", false},
        {"PRN.zip", false},
        {"aux.tar.gz", false},
        {"CON .zip", false},
        {"CONIN$", false},
        {"conout$.txt", false},
        {"COM1", false},
        {"com9.7z", false},
        {"COM0", false},
        {"LPT5", false},
        {"lpt1.rar", false},
        {"COM\xc2\xb9", false},  // COM with a superscript 1
        {"LPT\xc2\xb3.zip", false},
    };
    // The name is printed in quotes on failure, so an empty name, a trailing blank or an embedded
    // tab shows in the output.
    for (const auto& c : cases) EXPECT_EQ(IsSafeName(c.name), c.safe) << '"' << c.name << '"';
}

TEST(PackageNames, ArchiveExtensionIsCaseSensitive) {
    // "/t/pzip" passes, so the ending is matched without needing a dot in front of it.
    for (const char* good : {"/t/p.zip", "/t/p.rar", "/t/p.7z", "/t/pzip"}) {
        EXPECT_TRUE(HasArchiveExtension(good)) << good;
    }
    // "z" is shorter than every accepted ending and so matches none of them.
    for (const char* bad : {"/t/p.ZIP", "/t/p.Rar", "/t/p.7Z", "/t/p.vup", "z"}) {
        EXPECT_FALSE(HasArchiveExtension(bad)) << bad;
    }
}

}  // namespace
}  // namespace veltro
