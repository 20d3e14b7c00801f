#include "publisher/package_names.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(PackageNames, ComeFromTheUrlAndStayInsideTheirFolder) {
    EXPECT_EQ(PackageFileName("http://h/a/b/pkg.v2.zip"), "pkg.v2.zip");
    EXPECT_EQ(PackageFileName("pkg.zip"), "pkg.zip");
    EXPECT_EQ(PackageBaseName("pkg.v2.zip"), "pkg.v2");
    EXPECT_EQ(PackageBaseName("pkg"), "");
    for (const char* bad : {"", ".", ".."}) EXPECT_FALSE(IsSafeBaseName(bad)) << bad;
    EXPECT_TRUE(IsSafeBaseName("pkg"));
    EXPECT_EQ(PackageBaseName(PackageFileName("http://h/..")), ".");
}

TEST(PackageNames, ArchiveExtensionIsCaseSensitive) {
    for (const char* good : {"/t/p.zip", "/t/p.rar", "/t/p.7z", "/t/pzip"}) {
        EXPECT_TRUE(HasArchiveExtension(good)) << good;
    }
    for (const char* bad : {"/t/p.ZIP", "/t/p.Rar", "/t/p.7Z", "/t/p.vup", "z"}) {
        EXPECT_FALSE(HasArchiveExtension(bad)) << bad;
    }
}

}  // namespace
}  // namespace veltro
