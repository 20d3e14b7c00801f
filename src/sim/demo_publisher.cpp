#include "sim/demo_publisher.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "device/byte_order.h"
#include "update/update_file_writer.h"

namespace veltro::sim {

namespace {

namespace fs = std::filesystem;

// A region that starts with the data stamp, then a recognisable filler; never shorter than the
// stamp.
std::vector<std::uint8_t> Region(const std::string& name, std::size_t size, std::uint32_t stamp) {
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, 4));
    PutU32LE(bytes.data(), stamp);
    const std::string filler = "veltro demo " + name + "\n";
    for (std::size_t i = 4; i < bytes.size(); ++i)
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
            program, {"a", "-tzip", "-y", "-bd", zipPath, memberPath}, {}, 60000, {});
        if (r.status == RunStatus::Ended && r.exitCode == 0) return true;
    }
    const std::string bsdtar = archivers.FindProgram("bsdtar");
    if (bsdtar.empty()) return false;
    const RunResult r = archivers.RunAndWait(
        bsdtar, {"-a", "-cf", zipPath, "-C", folder.string(), member}, {}, 60000, {});
    return r.status == RunStatus::Ended && r.exitCode == 0;
}

}  // namespace

UpdateFileContents DemoUpdateContents(std::uint32_t stamp, const DemoUpdateSizes& sizes) {
    UpdateFileContents contents;
    contents.brand.assign(settings::kBuildBrand.begin(), settings::kBuildBrand.end());
    contents.area0 = Region("area0", sizes.area0, stamp);
    contents.area2 = Region("area2", sizes.area2, stamp);
    contents.area1 = Region("area1", sizes.area1, stamp);
    contents.area3 = Region("area3", sizes.area3, stamp);
    contents.models.push_back(
        {ModelKeyOf("W73 "), Region("model W73", sizes.modelImage, stamp), 0});
    return contents;
}

bool PublishDemoUpdate(UpdateServer& server, ArchiverHost& archivers, const std::string& workDir,
                       std::string* error) {
    const fs::path folder(workDir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!WriteUpdateFile((folder / "demo.vup").string(), DemoUpdateContents())) {
        *error = "cannot write " + (folder / "demo.vup").string();
        return false;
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
