// The program's private temporary folder.

#include "platform/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "unit/archive/archive_fixtures.h"

namespace veltro {
namespace {

namespace fs = test::fs;
using platform::TempDir;
using test::Sandbox;

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
  public:
    // Records the value at construction; an unset variable leaves old_ empty, so the destructor
    // unsets it again rather than setting anything.
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* value = getenv(name)) old_ = value;
    }
    ~EnvGuard() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // An empty optional unsets the variable, so the cases can test its absence.
    void Set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Held as a pointer and not copied: the string must outlive the guard, as the literals used
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

// Two folders made in the same parent differ, sit directly in it and carry owner-only permissions
// and nothing else; a missing parent yields no folder.
TEST(TempDir, IsANewFolderOnlyItsUserCanEnter) {
    Sandbox sandbox;
    const std::optional<TempDir> first = TempDir::CreateIn(sandbox.Root().string());
    const std::optional<TempDir> second = TempDir::CreateIn(sandbox.Root().string());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->Path(), second->Path());
    EXPECT_EQ(fs::path(first->Path()).parent_path(), sandbox.Root());
    // symlink_status checks the folder itself, not what a link would point at.
    EXPECT_EQ(fs::symlink_status(first->Path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(first->PathFor("TmpTmp"), first->Path() + "/TmpTmp");
    EXPECT_FALSE(TempDir::CreateIn(sandbox / "missing"));
}

TEST(TempDir, GoesWithEverythingInItButWhatItsLinksPointAt) {
    Sandbox sandbox;
    test::WriteFile(sandbox / "canary", "canary");
    test::WriteFile(sandbox / "outside/canary", "canary");
    std::string path;
    {
        std::optional<TempDir> moved;
        {
            std::optional<TempDir> temp = TempDir::CreateIn(sandbox.Root().string());
            ASSERT_TRUE(temp);
            path = temp->Path();
            test::WriteFile(temp->PathFor("pkg/TmpTmp/update.vup"), "data");
            test::MakeLink(sandbox / "canary", temp->PathFor("pkg/TmpTmp/link"));
            test::MakeLink(sandbox / "outside", temp->PathFor("pkg/folder_link"));
            // The value is moved out, but temp still holds the moved-from object until the scope
            // ends, and destroying that object must remove nothing.
            moved.emplace(std::move(*temp));
        }
        EXPECT_TRUE(fs::exists(path + "/pkg/TmpTmp/update.vup"));  // the moved-from one kept it
    }
    // Destroying moved removes the folder and everything in it, links included, while the link
    // targets stay.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(test::ReadFile(sandbox / "canary"), "canary");
    EXPECT_EQ(test::ReadFile(sandbox / "outside/canary"), "canary");
}

// Nests folders below parent, relative to descriptors as an archiver does, so the innermost
// path is longer than the system takes; false when a step failed.
bool NestDeeperThanPathMax(const std::string& parent, int depth, const std::string& canary) {
    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    // Each level opens the child before closing its parent; a failed mkdirat or openat sets fd to
    // -1 and the loop stops.
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        const int child = mkdirat(fd, "nested_folder", 0700) == 0
                              ? openat(fd, "nested_folder", O_RDONLY | O_DIRECTORY)
                              : -1;
        close(fd);
        fd = child;
    }
    // At the bottom go a link out to the canary and a folder created with no permissions at all.
    const bool made =
        fd >= 0 && symlinkat(canary.c_str(), fd, "link_out") == 0 && mkdirat(fd, "locked", 0) == 0;
    if (fd >= 0) close(fd);
    return made;
}

TEST(TempDir, GoesAlsoWhenNestedPastThePathLimit) {
    Sandbox sandbox;
    test::WriteFile(sandbox / "canary", "canary");
    std::string path;
    {
        std::optional<TempDir> temp = TempDir::CreateIn(sandbox.Root().string());
        ASSERT_TRUE(temp);
        path = temp->Path();
        fs::create_directory(temp->PathFor("pkg"));
        constexpr int kDepth = 400;  // 14 bytes a level: past PATH_MAX
        ASSERT_TRUE(NestDeeperThanPathMax(temp->PathFor("pkg"), kDepth, sandbox / "canary"))
            << "the fixture could not be built";
        // pkg/locked is a second, shallow locked folder holding a file, made unenterable after the
        // file is written.
        test::WriteFile(temp->PathFor("pkg/locked/update.vup"), "data");
        fs::permissions(temp->PathFor("pkg/locked"), fs::perms::none);
        // Remove is called explicitly and must report nothing left behind, despite the depth, the
        // link and both unenterable folders.
        EXPECT_EQ(temp->Remove(), "");
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(test::ReadFile(sandbox / "canary"), "canary");
}

// The cases show the runtime folder taken only when it is an absolute, existing folder that is not
// a link and that only its owner can enter; otherwise TMPDIR is taken when it names an absolute
// folder, and /tmp when neither qualifies.
TEST(TempDir, LivesInTheRuntimeFolderWhenThatIsPrivate) {
    Sandbox sandbox;
    const std::string privateDir = sandbox / "runtime";
    const std::string openDir = sandbox / "open";
    const std::string tempDir = sandbox / "tmp";
    fs::create_directory(privateDir);
    fs::permissions(privateDir, fs::perms::owner_all);
    fs::create_directory(openDir);
    fs::permissions(openDir, fs::perms::all);
    fs::create_directory(tempDir);
    test::MakeLink(privateDir, sandbox / "runtime_link");
    const std::optional<std::string> none;

    const struct {
        std::optional<std::string> runtime;
        std::optional<std::string> temp;
        std::string base;
    } cases[] = {
        {privateDir, tempDir, privateDir},
        {openDir, tempDir, tempDir},
        {sandbox / "runtime_link", tempDir, tempDir},
        {"relative/runtime", tempDir, tempDir},
        {sandbox / "missing", none, "/tmp"},
        {none, tempDir, tempDir},
        {none, sandbox / "canary_file", "/tmp"},
        {none, "relative/tmp", "/tmp"},
        {none, none, "/tmp"},
    };
    test::WriteFile(sandbox / "canary_file", "");
    // The guards put both variables back when the test ends, whatever the loop left set.
    EnvGuard runtime("XDG_RUNTIME_DIR");
    EnvGuard temp("TMPDIR");
    for (const auto& c : cases) {
        runtime.Set(c.runtime);
        temp.Set(c.temp);
        // The message prints "(unset)" for an empty optional, so a failing case can be told apart
        // from the others.
        EXPECT_EQ(TempDir::BaseFolder(), c.base)
            << c.runtime.value_or("(unset)") << " " << c.temp.value_or("(unset)");
    }
}

}  // namespace
}  // namespace veltro
