// --version of both programs: the version and the build brand, with -v the libraries as they
// run; told before anything else starts, so the desktop program opens no window for it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/program_version.h"
#include "build_settings.h"
#include "identity/device_identity.h"
#include "integration/cli_run.h"
#include "network/curl_version.h"
#include "platform/linux/hidapi_version.h"

namespace veltro::test {
namespace {

// The desktop program, where it is built.
std::filesystem::path DesktopProgram() {
#ifdef VELTRO_DESKTOP_PROGRAM
    return VELTRO_DESKTOP_PROGRAM;
#else
    return {};
#endif
}

// Runs the program with a bound: a window that opened would never end on its own.
CliRun RunBounded(const std::filesystem::path& program, const std::string& arguments) {
    CliRun run;
    const std::string command = "QT_QPA_PLATFORM=offscreen timeout 60 '" + program.string() + "' " +
                                arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        run.output.append(buffer, n);
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Heading(const std::string& program) {
    return program + " " + std::string(settings::kProgramVersion) +
           "\nbuild brand: " + BuildBrandText() + "\n";
}

TEST(VersionOption, BothProgramsTellTheirVersionAndBrandAndWithVerboseTheirLibraries) {
    const std::filesystem::path cli = CliProgram();
    if (cli.empty()) GTEST_SKIP() << "veltro-cli is not built";
    struct Program {
        std::filesystem::path path;
        std::string name;
        std::string firstLibrary;  // the command line links no Qt
    };
    std::vector<Program> programs{{cli, "veltro-cli", "hidapi "}};
    if (const auto desktop = DesktopProgram(); !desktop.empty()) {
        programs.push_back({desktop, "veltro", "Qt 6."});
    }
    const std::string libraries =
        "hidapi " + platform::HidapiRuntimeVersion() + "\nlibcurl " + CurlRuntimeVersion() + "\n";
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const CliRun plain = RunBounded(program.path, "--version");
        EXPECT_EQ(plain.exitCode, 0);
        EXPECT_EQ(plain.output, Heading(program.name));
        // The brand's GBK bytes are told as the text the build was given for them.
        if (!IsGenericBrand(settings::kBuildBrand)) {
            EXPECT_NE(
                plain.output.find("build brand: " + std::string(settings::kBuildBrandText) + "\n"),
                std::string::npos)
                << plain.output;
        }

        for (const char* verbose : {"-v --version", "--version --verbose"}) {
            SCOPED_TRACE(verbose);
            const CliRun run = RunBounded(program.path, verbose);
            EXPECT_EQ(run.exitCode, 0);
            ASSERT_TRUE(run.output.starts_with(Heading(program.name) + program.firstLibrary))
                << run.output;
            EXPECT_TRUE(run.output.ends_with(libraries)) << run.output;
        }
        const CliRun help = RunBounded(program.path, "--help");
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.output.find("  --version "), std::string::npos) << help.output;
    }
}

TEST(VersionOption, WithJsonItIsOneDocument) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const CliRun run = RunCli("--json -v --version");
    EXPECT_EQ(run.exitCode, 0);
    const nlohmann::json j = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << run.output;
    EXPECT_EQ(j["program"], "veltro-cli");
    EXPECT_EQ(j["version"], std::string(settings::kProgramVersion));
    EXPECT_EQ(j["brand"], BuildBrandText());
    EXPECT_EQ(j["libraries"]["hidapi"], platform::HidapiRuntimeVersion());
    EXPECT_EQ(j["libraries"]["libcurl"], CurlRuntimeVersion());
    EXPECT_FALSE(j["libraries"].contains("Qt")) << run.output;
}

}  // namespace
}  // namespace veltro::test
