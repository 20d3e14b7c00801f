#pragma once

#include <optional>
#include <string>
#include <utility>

namespace veltro::platform {

// The program's own temporary folder, in place of the system's: created new with mkdtemp
// (mode 0700) for each run, so that nobody else can see, change or plant a link in what is
// downloaded and unpacked there. Removed with everything in it (links as links, never
// followed) when the object goes.
class TempDir {
  public:
    // Under BaseFolder(); nullopt when the folder could not be created.
    static std::optional<TempDir> Create();
    // Under base; nullopt when the folder could not be created.
    static std::optional<TempDir> CreateIn(const std::string& base);

    // $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user that nobody else
    // may enter; else $TMPDIR when it is an absolute path to a folder; else /tmp.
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
    // Path() + "/" + name: where the fixed names ("Tmp", a package's folder) live.
    std::string PathFor(const std::string& name) const { return path_ + "/" + name; }

  private:
    explicit TempDir(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace veltro::platform
