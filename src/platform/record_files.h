#pragma once

#include <string>
#include <vector>

namespace veltro::platform {

// What the records of unfinished updates need of the file system, each system's own way. Every
// text returned is empty on success, else what failed and why.

// Makes the folder and its missing parents, private to the user like the rest of the state.
std::string MakeRecordFolder(const std::string& path);

// Writes the file under a temporary name in the folder, puts it on the disk, and renames it
// into place, which reaches the disk too: after a crash the record is either whole or absent.
std::string WriteRecordDurably(const std::string& folder, const std::string& name,
                               const std::string& text);

// Removes the file; one that is gone already counts as removed.
std::string RemoveRecord(const std::string& path);

// Puts the folder's list of names on the disk, after removals.
void SyncRecordFolder(const std::string& folder);

struct RecordListing {
    std::vector<std::string> names;  // the files whose names begin with the prefix
    std::string error;               // why the folder could not be read; none when it is missing
};
RecordListing ListRecords(const std::string& folder, const std::string& prefix);

// Whether the file holds the text; a file that is there and cannot be read may hold it.
bool RecordMayHold(const std::string& path, const std::string& text);

}  // namespace veltro::platform
