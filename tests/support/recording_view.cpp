/*
 * Records what the controller shows and answers questions and file choices from queued scripts: No
 * and no file once the queues are empty. One mutex guards every list, and the hooks run with it
 * released.
 */
#include "support/recording_view.h"

namespace veltro::test {

// Every rendering is kept whole; the queries below answer from the last one, and the caption and
// progress texts are also kept as the sequences a user would have seen.
void RecordingView::Render(const WindowModel& model) {
    std::lock_guard lock(mutex);
    // Repeats collapse. The first caption is always kept, but a progress text is compared with an
    // empty one, so an empty first text is not recorded.
    if (renders.empty() || renders.back().caption != model.caption) {
        captions.push_back(model.caption);
    }
    if ((renders.empty() ? std::string() : renders.back().bar.text) != model.bar.text) {
        progressTexts.push_back(model.bar.text);
    }
    // The bar's range becomes the upper bound, with zero below.
    progressLower = 0;
    progressUpper = static_cast<int>(model.bar.range);
    progressPos = static_cast<int>(model.bar.position);
    renders.push_back(model);
}

WindowModel RecordingView::Shown() const {
    std::lock_guard lock(mutex);
    return renders.empty() ? WindowModel{} : renders.back();
}

std::string RecordingView::Caption() const {
    return Shown().caption;
}

int RecordingView::ProgressPos() const {
    return static_cast<int>(Shown().bar.position);
}

std::string RecordingView::ProgressText() const {
    return Shown().bar.text;
}

void RecordingView::ShowMessage(const std::string& text, const std::string& caption,
                                MessageIcon icon) {
    {
        std::lock_guard lock(mutex);
        messages.push_back({text, caption, icon});
    }
    // The lock is released before the hook runs, so the hook may query this view or cause more
    // messages without deadlocking.
    if (whileBoxOpen) whileBoxOpen({text, caption, icon});
}

bool RecordingView::AskYesNo(const std::string& text, const std::string& caption) {
    {
        std::lock_guard lock(mutex);
        questions.push_back({text, caption, MessageIcon::Question});
    }
    if (whileAsked) whileAsked({text, caption, MessageIcon::Question});
    // The lock is taken again after the hook, so answers the hook queued are used here.
    std::lock_guard lock(mutex);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingView::OpenFolder(const std::string& path) {
    std::lock_guard lock(mutex);
    openedFolders.push_back(path);
}

std::optional<std::string> RecordingView::ChooseFile(const std::string& filter,
                                                     const std::string&) {
    std::lock_guard lock(mutex);
    lastChooseFilter = filter;
    if (chosenFiles.empty()) return std::nullopt;
    auto file = chosenFiles.front();
    chosenFiles.pop_front();
    return file;
}

bool RecordingView::RunConfigDialog(ConfigForm& form) {
    // Without a script, this returns false and leaves the form untouched.
    return configDialog ? configDialog(form) : false;
}

}  // namespace veltro::test
