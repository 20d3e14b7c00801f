/*
 * Writes the demo update file into a work folder, packs it into demo.zip with whichever archiver
 * is found, and hands the archive's bytes to the update server. The server then serves the package
 * and, at the version path, the demo version and the package's URL, each line ending in CR LF.
 */
#include "sim/demo_publisher.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "update/update_file_writer.h"

namespace veltro::sim {

namespace {

namespace fs = std::filesystem;

// ZIP writers among the archivers this machine has, with the arguments that make one archive.
bool PackZip(ArchiverHost& archivers, const fs::path& folder, const std::string& member,
             const fs::path& zip) {
    const std::string zipPath = zip.string(), memberPath = (folder / member).string();
    // 7zz is tried before 7z. A program that is missing or fails passes the turn to the next one,
    // and bsdtar is tried last.
    for (const char* name : {"7zz", "7z"}) {
        const std::string program = archivers.FindProgram(name);
        if (program.empty()) continue;
        const RunResult r = archivers.RunAndWait(
            program, {"a", "-tzip", "-y", "-bd", zipPath, memberPath}, {}, 60000, {});
        if (r.status == RunStatus::Ended && r.exitCode == 0) return true;
    }
    const std::string bsdtar = archivers.FindProgram("bsdtar");
    if (bsdtar.empty()) return false;
    // With -a, bsdtar takes the format from the .zip suffix; -C stores the member under its bare
    // name.
    const RunResult r = archivers.RunAndWait(
        bsdtar, {"-a", "-cf", zipPath, "-C", folder.string(), member}, {}, 60000, {});
    return r.status == RunStatus::Ended && r.exitCode == 0;
}

}  // namespace

bool PublishDemoUpdate(UpdateServer& server, ArchiverHost& archivers, const std::string& workDir,
                       std::string* error) {
    const fs::path folder(workDir);
    std::error_code ec;
    // A folder that could not be made shows up as the failed write below.
    fs::create_directories(folder, ec);
    if (!WriteUpdateFile((folder / "demo.vup").string(), DemoUpdateContents())) {
        *error = "cannot write " + (folder / "demo.vup").string();
        return false;
    }
    const fs::path zip = folder / "demo.zip";
    // An old archive is removed first, since 7z's add command would otherwise put the member into
    // the existing file.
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
