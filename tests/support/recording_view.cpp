#include "support/recording_view.h"

namespace veltro::test {

void RecordingView::SetCaption(const std::string& text) {
    std::lock_guard lock(mutex);
    captions.push_back(text);
}

std::string RecordingView::Caption() const {
    std::lock_guard lock(mutex);
    return captions.empty() ? std::string() : captions.back();
}

void RecordingView::SetControlText(int id, const std::string& text) {
    std::lock_guard lock(mutex);
    texts[id] = text;
}

std::string RecordingView::ControlText(int id) const {
    std::lock_guard lock(mutex);
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}

void RecordingView::EnableControl(int id, bool enable) {
    std::lock_guard lock(mutex);
    enabled[id] = enable;
}

bool RecordingView::IsControlEnabled(int id) const {
    std::lock_guard lock(mutex);
    const auto it = enabled.find(id);
    return it == enabled.end() ? true : it->second;  // controls start enabled
}

void RecordingView::SetProgressRange(int lower, int upper) {
    std::lock_guard lock(mutex);
    progressLower = lower;
    progressUpper = upper;
}

void RecordingView::SetProgressPos(int position) {
    std::lock_guard lock(mutex);
    progressPos = position;
}

int RecordingView::ProgressPos() const {
    std::lock_guard lock(mutex);
    return progressPos;
}

void RecordingView::SetProgressText(const std::string& text) {
    std::lock_guard lock(mutex);
    progressText = text;
    progressTexts.push_back(text);
}

std::string RecordingView::ProgressText() const {
    std::lock_guard lock(mutex);
    return progressText;
}

void RecordingView::ShowMessage(const std::string& text, const std::string& caption,
                                MessageIcon icon) {
    {
        std::lock_guard lock(mutex);
        messages.push_back({text, caption, icon});
    }
    if (whileBoxOpen) whileBoxOpen({text, caption, icon});
}

bool RecordingView::AskYesNo(const std::string& text, const std::string& caption) {
    std::lock_guard lock(mutex);
    questions.push_back({text, caption, MessageIcon::Question});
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
    return configDialog ? configDialog(form) : false;
}

}  // namespace veltro::test
