#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/folder_tree.h"
#include "update/archive.h"
#include "update/archiver_host.h"

namespace veltro::test {

namespace fs = std::filesystem;

// A fresh folder of its own for one test, removed afterwards.
class Sandbox {
  public:
    Sandbox() {
        std::string pattern = (fs::temp_directory_path() / "veltro-archive-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const fs::path& Root() const { return root_; }
    std::string operator/(const std::string& relative) const { return (root_ / relative).string(); }

  private:
    fs::path root_;
};

inline void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void MakeLink(const fs::path& target, const fs::path& link) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

// Every path under root, relative to it, without going into links; skip's subtree left out.
inline std::set<std::string> TreeOf(const fs::path& root, const fs::path& skip = {}) {
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (!skip.empty() && it->path() == skip) it.disable_recursion_pending();
        paths.insert(fs::relative(it->path(), root).string());
    }
    return paths;
}

// A host that knows only the programs it is told of and records the runs asked of it.
class FakeArchiverHost : public ArchiverHost {
  public:
    struct Run {
        std::string program;
        std::vector<std::string> args;
        OutputBound bound;
    };

    std::string FindProgram(const std::string& name) const override {
        const auto it = installed.find(name);
        return it == installed.end() ? std::string() : it->second;
    }

    RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args,
                         const StopRequested&, int, const OutputBound& bound) override {
        runs.push_back({program, args, bound});
        return onRun ? onRun() : RunResult{RunStatus::Ended, 0};
    }

    FolderTree& UnpackedFolders() override { return *folders; }

    std::map<std::string, std::string> installed;  // program name -> path
    std::function<RunResult()> onRun;
    std::vector<Run> runs;
    platform::LinuxFolderTree linuxFolders;
    FolderTree* folders = &linuxFolders;
};

// The real host, showing only the programs of one archiver as installed.
class OnlyArchiverHost : public ArchiverHost {
  public:
    OnlyArchiverHost(ArchiverHost& real, const Archiver& archiver)
        : real_(real), archiver_(archiver) {}

    std::string FindProgram(const std::string& name) const override {
        for (std::string_view program : archiver_.programs) {
            if (!program.empty() && program == name) return real_.FindProgram(name);
        }
        return {};
    }

    RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args,
                         const StopRequested& stop, int timeLimitMs,
                         const OutputBound& bound) override {
        return real_.RunAndWait(program, args, stop, timeLimitMs, bound);
    }

    FolderTree& UnpackedFolders() override { return real_.UnpackedFolders(); }

  private:
    ArchiverHost& real_;
    const Archiver& archiver_;
};

// Another host's archivers, with a folder tree of the test's own.
class HostWithFolders : public ArchiverHost {
  public:
    HostWithFolders(ArchiverHost& real, FolderTree& folders) : real_(real), folders_(folders) {}

    std::string FindProgram(const std::string& name) const override {
        return real_.FindProgram(name);
    }

    RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args,
                         const StopRequested& stop, int timeLimitMs,
                         const OutputBound& bound) override {
        return real_.RunAndWait(program, args, stop, timeLimitMs, bound);
    }

    FolderTree& UnpackedFolders() override { return folders_; }

  private:
    ArchiverHost& real_;
    FolderTree& folders_;
};

// The real tree, but a removal leaves everything where it is and says so, as a file the
// system will not let go of would.
class UnremovableFolderTree : public FolderTree {
  public:
    std::unique_ptr<FolderWalk> Walk(const std::string& folder) override {
        return real.Walk(folder);
    }
    std::string Remove(const std::string& folder) override {
        removed.push_back(folder);
        return "cannot remove 'stuck' 1 folders deep: Operation not permitted";
    }

    std::vector<std::string> removed;  // what it was asked to remove

  private:
    platform::LinuxFolderTree real;
};

inline const StopRequested kNeverStop{};

}  // namespace veltro::test
