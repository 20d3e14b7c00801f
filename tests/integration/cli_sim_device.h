#pragma once

// A simulated device for command-line tests: made by a first run of the program, so its state
// folder is the program's own, after which a test may put any settings record into it.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "identity/device_identity.h"
#include "integration/cli_run.h"
#include "platform/temp_dir.h"

namespace veltro::test {

struct SimDevice {
    std::optional<platform::TempDir> work = platform::TempDir::Create();
    std::string folder;

    bool Make() {
        if (!work) return false;
        folder = work->PathFor("device");
        return RunCli("--sim '" + folder + "' probe").exitCode == 0;
    }
    void SetSettingsRecord(const Block& record) const {
        std::fstream param(folder + "/param.bin", std::ios::in | std::ios::out | std::ios::binary);
        param.seekp(static_cast<std::streamoff>(kSettingsBlockNumber) * 256);
        param.write(reinterpret_cast<const char*>(record.data()), record.size());
    }
    std::string Sim() const { return "--sim '" + folder + "' "; }
    std::filesystem::path Errors() const { return work->PathFor("stderr"); }
};

}  // namespace veltro::test
