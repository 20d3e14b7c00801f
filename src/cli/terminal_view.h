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

    void SetCaption(const std::string& text) override;
    std::string Caption() const override;
    void SetControlText(int id, const std::string& text) override;
    std::string ControlText(int id) const override;
    void EnableControl(int id, bool enable) override;
    bool IsControlEnabled(int id) const override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int position) override;
    int ProgressPos() const override;
    void SetProgressText(const std::string& text) override;
    std::string ProgressText() const override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void OpenFolder(const std::string& path) override;
    std::optional<std::string> ChooseFile(const std::string& filter,
                                          const std::string& defaultExtension) override;
    bool RunConfigDialog(ConfigForm& form) override;

    // What the configuration dialog does when the controller opens it (the command decides).
    std::function<bool(ConfigForm&)> configDialog;
    // A file to hand over when the controller asks to choose one.
    std::optional<std::string> fileToChoose;

  private:
    void Say(const std::string& line);
    void DrawProgress();

    Answer answer;
    bool json;
    bool verbose;
    ProgressLine progress;
    mutable std::mutex mutex;
    std::string caption;
    std::map<int, std::string> texts;
    std::map<int, bool> enabled;
    int lower = 0, upper = 100, position = 0;
    std::string progressText;
};

}  // namespace veltro::cli
