#include "cli/terminal_view.h"

#include <unistd.h>

#include <iostream>

#include "cli/printable_text.h"

namespace veltro::cli {

TerminalView::TerminalView(Answer answer, bool quiet) : answer(answer), quiet(quiet) {}

void TerminalView::PrintLine(const std::string& line) {
    if (quiet) return;
    if (progressShown) {
        std::fputc('\n', stdout);
        progressShown = false;
    }
    std::printf("%s\n", PrintableText(line, true).c_str());
    std::fflush(stdout);
}

void TerminalView::SetCaption(const std::string& text) {
    std::lock_guard lock(mutex);
    if (text == caption) return;
    caption = text;
    PrintLine(text);
}

std::string TerminalView::Caption() const {
    std::lock_guard lock(mutex);
    return caption;
}

void TerminalView::SetControlText(int id, const std::string& text) {
    std::lock_guard lock(mutex);
    const bool changed = texts[id] != text;
    texts[id] = text;
    if (id == kIdStatusLine && changed) PrintLine(text);
}

std::string TerminalView::ControlText(int id) const {
    std::lock_guard lock(mutex);
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}

void TerminalView::EnableControl(int id, bool enable) {
    std::lock_guard lock(mutex);
    enabled[id] = enable;
}

bool TerminalView::IsControlEnabled(int id) const {
    std::lock_guard lock(mutex);
    const auto it = enabled.find(id);
    return it == enabled.end() || it->second;
}

void TerminalView::SetProgressRange(int lo, int hi) {
    std::lock_guard lock(mutex);
    lower = lo;
    upper = hi;
}

void TerminalView::SetProgressPos(int pos) {
    std::lock_guard lock(mutex);
    position = pos;
    DrawProgress();
}

int TerminalView::ProgressPos() const {
    std::lock_guard lock(mutex);
    return position;
}

void TerminalView::SetProgressText(const std::string& text) {
    std::lock_guard lock(mutex);
    progressText = text;
    DrawProgress();
}

std::string TerminalView::ProgressText() const {
    std::lock_guard lock(mutex);
    return progressText;
}

// On a terminal the bar is one line redrawn in place; into a file or pipe, each change is a line.
void TerminalView::DrawProgress() {
    if (quiet) return;
    std::string text = progressText;
    if (text.empty()) {
        const int range = upper - lower;
        const int percent = range > 0 ? (position - lower) * 100 / range : 0;
        text = std::to_string(percent) + "%";
    }
    if (text == drawn) return;
    drawn = text;
    if (isatty(STDOUT_FILENO)) {
        std::printf("\r\033[K%s", PrintableText(text).c_str());
        progressShown = true;
    } else {
        std::printf("%s\n", PrintableText(text).c_str());
    }
    std::fflush(stdout);
}

void TerminalView::ShowMessage(const std::string& text, const std::string&, MessageIcon icon) {
    std::lock_guard lock(mutex);
    // A failure's box is what the command reports at its end, with its cause; printed here
    // too, it would show twice.
    if (icon != MessageIcon::Error) PrintLine(text);
}

bool TerminalView::AskYesNo(const std::string& text, const std::string&) {
    std::lock_guard lock(mutex);
    bool yes = answer == Answer::Yes;
    if (answer == Answer::Ask && isatty(STDIN_FILENO)) {
        if (progressShown) std::fputc('\n', stdout);
        progressShown = false;
        std::printf("%s [y/N] ", text.c_str());
        std::fflush(stdout);
        std::string reply;
        std::getline(std::cin, reply);
        yes = reply == "y" || reply == "Y" || reply == "yes";
    } else {
        PrintLine(text + (yes ? " -> yes" : " -> no"));
    }
    return yes;
}

void TerminalView::OpenFolder(const std::string& path) {
    PrintLine(path);
}

std::optional<std::string> TerminalView::ChooseFile(const std::string&, const std::string&) {
    return fileToChoose;
}

bool TerminalView::RunConfigDialog(ConfigForm& form) {
    return configDialog ? configDialog(form) : false;
}

}  // namespace veltro::cli
