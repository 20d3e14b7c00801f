#include "sim/demo_publisher.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "device/byte_order.h"
#include "update/update_file_writer.h"

namespace veltro::sim {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDemoStamp = 1796083200;  // 2026-12-01 00:00:00

// A region that starts with the data stamp, then a recognisable filler.
std::vector<std::uint8_t> Region(const std::string& name, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    PutU32LE(bytes.data(), kDemoStamp);
    const std::string filler = "veltro demo " + name + "\n";
    for (std::size_t i = 4; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(filler[i % filler.size()]);
    return bytes;
}

// ZIP writers among the archivers this machine has, with the arguments that make one archive.
bool PackZip(ArchiverHost& archivers, const fs::path& folder, const std::string& member,
             const fs::path& zip) {
    const std::string zipPath = zip.string(), memberPath = (folder / member).string();
    for (const char* name : {"7zz", "7z"}) {
        const std::string program = archivers.FindProgram(name);
        if (program.empty()) continue;
        const RunResult r = archivers.RunAndWait(
            program, {"a", "-tzip", "-y", "-bd", zipPath, memberPath}, {}, 60000);
        if (r.status == RunStatus::Ended && r.exitCode == 0) return true;
    }
    const std::string bsdtar = archivers.FindProgram("bsdtar");
    if (bsdtar.empty()) return false;
    const RunResult r = archivers.RunAndWait(
        bsdtar, {"-a", "-cf", zipPath, "-C", folder.string(), member}, {}, 60000);
    return r.status == RunStatus::Ended && r.exitCode == 0;
}

}  // namespace

std::vector<std::uint8_t> DemoUpdateFile() {
    UpdateFileContents contents;
    contents.brand.assign(settings::kBuildBrand.begin(), settings::kBuildBrand.end());
    contents.area0 = Region("area0", 64 * 1024);
    contents.area2 = Region("area2", 512 * 1024);
    contents.area1 = Region("area1", 1024 * 1024);
    contents.area3 = Region("area3", 2 * 1024 * 1024);
    contents.models.push_back({ModelKeyOf("W73 "), Region("model W73", 128 * 1024), 0});
    return BuildUpdateFile(contents);
}

bool PublishDemoUpdate(UpdateServer& server, ArchiverHost& archivers, const std::string& workDir,
                       std::string* error) {
    const fs::path folder(workDir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::vector<std::uint8_t> file = DemoUpdateFile();
    {
        std::ofstream out(folder / "demo.vup", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        if (!out) {
            *error = "cannot write " + (folder / "demo.vup").string();
            return false;
        }
    }
    const fs::path zip = folder / "demo.zip";
    fs::remove(zip, ec);
    if (!PackZip(archivers, folder, "demo.vup", zip)) {
        *error = "no archiver could make a ZIP package (install 7zip or libarchive-tools)";
        return false;
    }
    std::ifstream in(zip, std::ios::binary);
    std::vector<std::uint8_t> package((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    server.Serve("/packages/demo.zip", std::move(package));
    server.Serve(kDemoVersionPath,
                 std::string(kDemoVersion) + "\r\n" + server.Url("/packages/demo.zip") + "\r\n");
    return true;
}

}  // namespace veltro::sim
