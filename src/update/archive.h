#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "update/archiver_host.h"
#include "update/folder_tree.h"

namespace veltro {

// ---- Archivers ---------------------------------------------------------------------------------

enum class PackageFormat { None, Rar, Zip, SevenZip };

// Package formats as bits, for the archiver table.
inline constexpr unsigned kFormatRar = 1u << 0;
inline constexpr unsigned kFormatZip = 1u << 1;
inline constexpr unsigned kFormat7z = 1u << 2;

enum class ArchiverId { SevenZip, Bsdtar, Unar, Unrar };

struct Archiver {
    ArchiverId id;
    std::string_view name;  // as a person names it
    // Program file names looked up on the search path, in order; empty names are unused.
    std::array<std::string_view, 2> programs;
    unsigned formats;  // kFormat* bits: what it unpacks reliably
};

// The archivers of this build, in order of preference.
std::span<const Archiver> ArchiverTable();

// The package's format from the end of its path: "rar", else "zip", else "7z", letter case
// counting (a name ending in "ZIP" is no package).
PackageFormat PackageFormatOf(std::string_view packagePath);

// True when the archiver unpacks packages of this format.
bool Handles(const Archiver& archiver, PackageFormat format);

// The archiver chosen for a package and how to run it.
struct ArchiverCommand {
    const Archiver* archiver = nullptr;
    std::string program;            // full path
    std::vector<std::string> args;  // argv[1..]
};

// The argument vector that unpacks every entry of the package, with its folders, into
// unpackFolder, overwriting and asking nothing.
std::vector<std::string> ArchiverArguments(ArchiverId id, const std::string& unpackFolder,
                                           const std::string& packagePath);

// The first archiver of the table that is installed and handles the package's format; nullopt
// when the package is no archive by its name or no such archiver is installed.
std::optional<ArchiverCommand> BuildArchiverCommand(const ArchiverHost& host,
                                                    const std::string& unpackFolder,
                                                    const std::string& packagePath);

// ---- Unpacking ---------------------------------------------------------------------------------

// Long enough for any real package; a hung archiver is ended after it.
inline constexpr int kArchiverTimeLimitMs = 5 * 60 * 1000;

// What an unpacked package may take. The byte cap shrinks to what the unpack folder's disk has
// free at the start, less kUnpackFreeSpaceMargin: the archiver may overrun a cap a little before
// it is ended, and the system needs room of its own meanwhile.
struct UnpackCaps {
    std::uint64_t maxBytes = settings::kUnpackSizeCap;
    std::uint64_t maxEntries = settings::kUnpackEntryCap;
};
inline constexpr std::uint64_t kUnpackFreeSpaceMargin = std::uint64_t{256} << 20;

enum class UnpackStatus {
    Unpacked,        // the archiver ran and ended by itself (its exit code is not judged)
    NotAnArchive,    // the package name ends in none of "rar", "zip", "7z"
    NoArchiver,      // no installed archiver handles the format
    FolderNotReady,  // the unpack folder could not be made new and empty; nothing was run
    NotStarted,      // the archiver could not be started
    Stopped,         // stop() asked for the end; the archiver was ended
    TimedOut,        // the archiver outlived the time limit and was ended
    TooLarge,        // the unpacked package passed a cap (run.passed tells which) and was ended
};

struct UnpackResult {
    UnpackStatus status = UnpackStatus::NotAnArchive;
    const Archiver* archiver = nullptr;  // the archiver chosen; null before one was
    RunResult run;
    OutputBound bound;  // the caps as applied, once the archiver was run
    std::string folderProblem;  // FolderNotReady: why the unpack folder could not be made
};

// Removes whatever is at folder (links as links) and creates it anew as an empty folder.
// Empty when that succeeded, else why not.
std::string MakeEmptyFolder(FolderTree& tree, const std::string& folder);

// Unpacks the package into unpackFolder, which is made new and empty first, with the first
// installed archiver that handles its format, within the caps. Whatever a run that passed
// them left in unpackFolder stays for the caller to remove.
UnpackResult UnpackPackage(ArchiverHost& host, const std::string& packagePath,
                           const std::string& unpackFolder, const StopRequested& stop,
                           int timeLimitMs = kArchiverTimeLimitMs, const UnpackCaps& caps = {});

// ---- Walking and removing an unpacked package --------------------------------------------------

// Called for each entry a walk visits; true keeps the entry and ends the walk of its folder.
using FindVisitor =
    std::function<bool(const std::string& entryPath, EntryKind kind, std::string& result)>;

// Walks folder in listing order (names compared as NTFS lists them: letters without case). A
// sub-folder is walked (when recurse is set) at its place in the listing, with entry paths
// folder + "/" + name; links are visited, never followed. Without recurse the listing starts
// with "." and "..". Returns the number of visitor calls including those of sub-walks; -1 when
// folder is not a folder that can be listed, or when the tree was moved under the walk.
int FindFiles(FolderTree& tree, const std::string& folder, const FindVisitor& visitor, bool recurse,
              std::string& result);

// Keeps a plain file whose path ends in ".vup" in any letter case (the text after the last "."
// of the whole path). Folders, links and special files are refused.
bool UpdateFileVisitor(const std::string& entryPath, EntryKind kind, std::string& result);

// The update file of an unpacked package: the first ".vup" file directly in the folder, else
// the one found by the last sub-folder, in listing order, that holds one. Empty when none.
std::string FindUpdateFile(FolderTree& tree, const std::string& unpackFolder);

// Removes folder with everything in it. Links are removed as links and never followed, also
// when folder itself is one. Empty when nothing of it stays (or there was nothing), else what
// stayed and why.
[[nodiscard]] std::string DeleteTree(FolderTree& tree, const std::string& folder);

}  // namespace veltro
