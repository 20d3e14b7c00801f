#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Every test, and every program a test runs, keeps its user state (the records of unfinished
// updates) in a folder of its own that goes with the test: never in the home of whoever runs the
// tests, and never shared with another test.
class OwnStateFolder : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        std::string pattern = (std::filesystem::temp_directory_path() / "veltro-state-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("veltro tests: mkdtemp");
            std::abort();
        }
        folder = pattern;
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new OwnStateFolder);
    return RUN_ALL_TESTS();
}
