#pragma once

#include <string>
#include <vector>

namespace veltro::test {

struct ChildResult {
    int exitCode = -1;   // -1 when the program did not end by itself
    std::string output;  // standard output and standard error, interleaved
};

// Runs a program with this process's environment (the preload and the testbed's folder with it)
// and waits for it.
ChildResult RunChild(const std::vector<std::string>& argv);

// Starts a program as RunChild does, with its output thrown away, and does not wait for it; its
// process id, or -1.
int StartChild(const std::vector<std::string>& argv);

// The path of this test program, to run a case of it in another setting.
std::string SelfPath();

}  // namespace veltro::test
