#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ports.h"

namespace veltro::test {

// A DialogView that remembers everything shown and answers questions from a script.
class RecordingView : public DialogView {
  public:
    struct Message {
        std::string text;
        std::string caption;
        MessageIcon icon;
    };

    void Render(const WindowModel& model) override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void OpenFolder(const std::string& path) override;
    std::optional<std::string> ChooseFile(const std::string& filter,
                                          const std::string& defaultExtension) override;
    bool RunConfigDialog(ConfigForm& form) override;

    // What the last rendering showed.
    WindowModel Shown() const;
    std::string Caption() const;
    int ProgressPos() const;
    std::string ProgressText() const;

    // Script: answers to questions (default No), files to choose, what the config dialog does.
    std::deque<bool> answers;
    std::deque<std::optional<std::string>> chosenFiles;
    std::function<bool(ConfigForm&)> configDialog;
    // Runs while a message box is "open", as a modal box's own event loop would run the window.
    std::function<void(const Message&)> whileBoxOpen;
    // Likewise while a question is open, before it is answered.
    std::function<void(const Message&)> whileAsked;

    mutable std::mutex mutex;
    std::vector<std::string> captions;
    std::vector<Message> messages;
    std::vector<Message> questions;
    std::vector<std::string> progressTexts;
    std::vector<std::string> openedFolders;
    std::string lastChooseFilter;
    int progressLower = 0;
    int progressUpper = 100;
    int progressPos = 0;

    std::vector<WindowModel> renders;
};

}  // namespace veltro::test
