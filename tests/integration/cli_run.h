#pragma once

// Runs the command-line program itself, as a user would, and keeps what it printed.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace veltro::test {

// The command-line program lies beside the test programs' folder.
inline std::filesystem::path CliProgram() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (fs::path folder = self.parent_path(); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        if (fs::is_regular_file(folder / "veltro-cli")) return folder / "veltro-cli";
    }
    return {};
}

struct CliRun {
    int exitCode = -1;
    std::string output;  // stdout, and stderr with it unless they are kept apart
    std::string errors;  // stderr, when kept apart
};

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::string text;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        std::array<char, 4096> buffer;
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in)) {
            text.append(buffer.data(), n);
        }
        std::fclose(in);
    }
    return text;
}

// errorsTo: where stderr goes; empty mixes it into the output.
inline CliRun RunCli(const std::string& arguments, const std::string& environment = {},
                     const std::filesystem::path& errorsTo = {}) {
    CliRun run;
    // Built in steps: g++ 12 at -O3 misreads one long concatenation as an overlapping copy.
    std::string command = environment;
    command += " '";
    command += CliProgram().string();
    command += "' ";
    command += arguments;
    command += errorsTo.empty() ? std::string(" 2>&1") : " 2>'" + errorsTo.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        run.output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!errorsTo.empty()) run.errors = ReadWhole(errorsTo);
    return run;
}

}  // namespace veltro::test
