#include "update/archive.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace veltro {
namespace {

// Order of preference. Each archiver claims only the formats it unpacks reliably:
// - 7-Zip is the reference for 7z and reads the most ZIP methods. Distribution builds (Debian's
//   7zip among them) leave out the non-free RAR codec, so RAR is not claimed.
// - bsdtar (libarchive) reads ZIP and 7z well; its RAR reader lacks parts of the format, so RAR
//   goes to the archivers below.
// - unar reads every RAR version as well as ZIP and 7z, and guesses legacy name encodings.
// - unrar comes last: on Debian the name may be unrar-free, a libarchive front-end, through the
//   alternatives system. Only the switches both programs share are used.
// What they write stays inside the target folder: absolute names lose their leading "/", ".."
// is refused or renamed, and nothing is written through a link from the package (links it
// holds are made as links, which the walk never follows). The archive tests check this
// with hostile packages against each archiver installed; for unrar it holds from 6.12 on.
constexpr std::array<Archiver, 4> kArchivers = {{
    {ArchiverId::SevenZip, "7-Zip", {"7zz", "7z"}, kFormatZip | kFormat7z},
    {ArchiverId::Bsdtar, "bsdtar", {"bsdtar", ""}, kFormatZip | kFormat7z},
    {ArchiverId::Unar, "unar", {"unar", ""}, kFormatRar | kFormatZip | kFormat7z},
    {ArchiverId::Unrar, "unrar", {"unrar", ""}, kFormatRar},
}};

unsigned FormatBit(PackageFormat format) {
    switch (format) {
        case PackageFormat::Rar:
            return kFormatRar;
        case PackageFormat::Zip:
            return kFormatZip;
        case PackageFormat::SevenZip:
            return kFormat7z;
        case PackageFormat::None:
            break;
    }
    return 0;
}

// A path the archiver cannot take for one of its switches.
std::string Operand(const std::string& path) {
    return !path.empty() && path.front() == '-' ? "./" + path : path;
}

std::string WithTrailingSlash(const std::string& folder) {
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// Installed path of the archiver's first program found; empty when none is.
std::string InstalledProgram(const ArchiverHost& host, const Archiver& archiver) {
    for (std::string_view name : archiver.programs) {
        if (name.empty()) continue;
        std::string path = host.FindProgram(std::string(name));
        if (!path.empty()) return path;
    }
    return {};
}

UnpackStatus StatusOf(RunStatus run) {
    switch (run) {
        case RunStatus::Ended:
            return UnpackStatus::Unpacked;
        case RunStatus::Stopped:
            return UnpackStatus::Stopped;
        case RunStatus::TimedOut:
            return UnpackStatus::TimedOut;
        case RunStatus::OverLimit:
            return UnpackStatus::TooLarge;
        case RunStatus::NotStarted:
            break;
    }
    return UnpackStatus::NotStarted;
}

// The caps for unpackFolder, the byte cap within the free space of its disk.
OutputBound BoundFor(const std::string& unpackFolder, const UnpackCaps& caps) {
    OutputBound bound{unpackFolder, caps.maxBytes, caps.maxEntries};
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(unpackFolder, error);
    // An unknown free space leaves the disk's own end to stop the archiver.
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return bound;
    const std::uint64_t usable =
        space.available > kUnpackFreeSpaceMargin ? space.available - kUnpackFreeSpaceMargin : 0;
    bound.maxBytes = std::min(bound.maxBytes, usable);
    return bound;
}

}  // namespace

std::span<const Archiver> ArchiverTable() {
    return kArchivers;
}

PackageFormat PackageFormatOf(std::string_view packagePath) {
    if (packagePath.ends_with("rar")) return PackageFormat::Rar;
    if (packagePath.ends_with("zip")) return PackageFormat::Zip;
    if (packagePath.ends_with("7z")) return PackageFormat::SevenZip;
    return PackageFormat::None;
}

bool Handles(const Archiver& archiver, PackageFormat format) {
    return (archiver.formats & FormatBit(format)) != 0;
}

std::vector<std::string> ArchiverArguments(ArchiverId id, const std::string& unpackFolder,
                                           const std::string& packagePath) {
    const std::string target = Operand(unpackFolder);
    const std::string package = Operand(packagePath);
    switch (id) {
        case ArchiverId::SevenZip:
            // -aoa overwrites, -y answers every question, -bd draws no progress.
            return {"x", "-aoa", "-y", "-bd", "-o" + target, "--", package};
        case ArchiverId::Bsdtar:
            // Refuses ".." and links on the way by itself (no -P). Owners, modes, ACLs, extended
            // attributes and file flags from the package are not restored: run as root they
            // could make the unpacked files unremovable.
            return {"-x",
                    "--no-same-owner",
                    "--no-same-permissions",
                    "--no-acls",
                    "--no-xattrs",
                    "--no-fflags",
                    "-C",
                    target,
                    "-f",
                    package};
        case ArchiverId::Unar:
            // -D: no folder of its own around the entries; -nr: an archive inside the package
            // stays packed.
            return {"-o", target, "-f", "-D", "-nr", "-q", "--", package};
        case ArchiverId::Unrar:
            // -p- asks for no password; the target must end in "/" to be taken as one.
            return {"x", "-o+", "-y", "-p-", "--", package, WithTrailingSlash(target)};
    }
    return {};
}

std::optional<ArchiverCommand> BuildArchiverCommand(const ArchiverHost& host,
                                                    const std::string& unpackFolder,
                                                    const std::string& packagePath) {
    const PackageFormat format = PackageFormatOf(packagePath);
    if (format == PackageFormat::None) return std::nullopt;
    for (const Archiver& archiver : kArchivers) {
        if (!Handles(archiver, format)) continue;
        std::string program = InstalledProgram(host, archiver);
        if (program.empty()) continue;
        return ArchiverCommand{&archiver, std::move(program),
                               ArchiverArguments(archiver.id, unpackFolder, packagePath)};
    }
    return std::nullopt;
}

std::string MakeEmptyFolder(FolderTree& tree, const std::string& folder) {
    if (folder.empty()) return "no unpack folder was named";
    // Whatever stays makes the folder below impossible to create; the removal then tells why.
    const std::string stayed = DeleteTree(tree, folder);
    std::error_code error;
    // Only a folder created here is known to be empty and ours.
    if (std::filesystem::create_directory(folder, error) && !error) return {};
    if (!stayed.empty()) return stayed;
    return "cannot create " + folder + ": " + (error ? error.message() : "it is there again");
}

UnpackResult UnpackPackage(ArchiverHost& host, const std::string& packagePath,
                           const std::string& unpackFolder, const StopRequested& stop,
                           int timeLimitMs, const UnpackCaps& caps) {
    UnpackResult result;
    if (PackageFormatOf(packagePath) == PackageFormat::None) {
        result.status = UnpackStatus::NotAnArchive;
        return result;
    }
    std::optional<ArchiverCommand> command = BuildArchiverCommand(host, unpackFolder, packagePath);
    if (!command) {
        result.status = UnpackStatus::NoArchiver;
        return result;
    }
    result.archiver = command->archiver;
    result.folderProblem = MakeEmptyFolder(host.UnpackedFolders(), unpackFolder);
    if (!result.folderProblem.empty()) {
        result.status = UnpackStatus::FolderNotReady;
        return result;
    }
    result.bound = BoundFor(unpackFolder, caps);
    result.run = host.RunAndWait(command->program, command->args, stop, timeLimitMs, result.bound);
    result.status = StatusOf(result.run.status);
    return result;
}

}  // namespace veltro
