#pragma once

#include <optional>
#include <string>
#include <utility>

namespace veltro::platform {

// The program's own temporary folder, in place of the system's: created new for each run and
// closed to everyone but this user, so that nobody else can see, change or plant a link in what
// is downloaded and unpacked there. On Linux mkdtemp makes it with mode 0700; on Windows it is
// made with an access list that grants this user alone full control, protected from what the
// folder above would pass down. Removed with everything in it (links and junctions as
// themselves, never followed) when the object goes.
class TempDir {
  public:
    // Under BaseFolder(); nullopt when the folder could not be created.
    static std::optional<TempDir> Create();
    // Under base; nullopt when the folder could not be created.
    static std::optional<TempDir> CreateIn(const std::string& base);

    // Linux: $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user that nobody
    // else may enter; else $TMPDIR when it is an absolute path to a folder; else /tmp. Windows:
    // the user's temporary folder, as GetTempPathW names it.
    static std::string BaseFolder();

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    // Removes the folder now; empty when it is gone, else what stayed and why. The destructor
    // does the same and reports a failure on stderr, as nobody is left to ask then.
    std::string Remove();

    const std::string& Path() const { return path_; }
    // Path() + "/" + name: where the fixed names ("Tmp", a package's folder) live. Windows takes
    // the slash as its own separator.
    std::string PathFor(const std::string& name) const { return path_ + "/" + name; }

  private:
    explicit TempDir(std::string path) : path_(std::move(path)) {}
    // The system's removal of a whole tree; empty when all is gone.
    static std::string RemoveFolder(const std::string& path);
    std::string path_;
};

// A new private folder under TempDir::BaseFolder() for this run; nullopt when none could be
// created. On Linux the folder is marked as this process's, and the folders of runs that were
// killed before they could remove their own are removed first.
std::optional<TempDir> CreateOwnedTempDir();

}  // namespace veltro::platform
