#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ports.h"
#include "cli/cli_options.h"
#include "cli/progress_line.h"

namespace veltro::cli {

// The window as a terminal. stdout gets only the result: the commands print it, and a done
// message box is it. The progress bar is a progress line on stderr; a failure's message box is
// what the command reports at its end, once. The caption and the status line are the window's
// running commentary: told on stderr with -v only. Questions are a prompt (or --yes/--no).
class TerminalView : public DialogView {
  public:
    explicit TerminalView(const CliOptions& options);

    void Render(const WindowModel& model) override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void OpenFolder(const std::string& path) override;
    std::optional<std::string> ChooseFile(const std::string& filter,
                                          const std::string& defaultExtension) override;
    bool RunConfigDialog(ConfigForm& form) override;

    // What the configuration dialog does when the controller opens it (the command decides).
    std::function<bool(ConfigForm&)> configDialog;

  private:
    void Say(const std::string& line);
    void DrawProgress(const ProgressBar& bar);

    Answer answer;
    bool json;
    bool verbose;
    ProgressLine progress;
    mutable std::mutex mutex;
    WindowModel shown;
};

}  // namespace veltro::cli
