#include "cli/terminal_view.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "cli/printable_text.h"
#include "texts/texts.h"

namespace veltro::cli {

namespace {

ProgressLine::Mode ProgressModeFor(const CliOptions& options) {
    if (options.json) return ProgressLine::Mode::Json;
    return isatty(STDERR_FILENO) ? ProgressLine::Mode::Terminal : ProgressLine::Mode::Lines;
}

}  // namespace

TerminalView::TerminalView(const CliOptions& options)
    : answer(options.answer),
      json(options.json),
      verbose(options.verbose),
      progress(ProgressModeFor(options), stderr) {}

void TerminalView::Say(const std::string& line) {
    if (!verbose) return;
    progress.Finish();
    std::fprintf(stderr, "%s\n", PrintableText(line, true).c_str());
}

void TerminalView::SetCaption(const std::string& text) {
    std::lock_guard lock(mutex);
    if (text == caption) return;
    caption = text;
    Say(text);
}

std::string TerminalView::Caption() const {
    std::lock_guard lock(mutex);
    return caption;
}

void TerminalView::SetControlText(int id, const std::string& text) {
    std::lock_guard lock(mutex);
    const bool changed = texts[id] != text;
    texts[id] = text;
    if (id == kIdStatusLine && changed) Say(text);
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

// The bar's text tells what is measured: writing starts with kUpdating and, once bytes are
// written, kProgressUpdated; unpacking has its own text; a download shows its speed.
void TerminalView::DrawProgress() {
    // The bar without a text is the window resetting it, not a measure.
    if (progressText.empty()) return;
    auto phase = ProgressLine::Phase::Download;
    if (progressText.starts_with(texts::kUpdating) ||
        progressText.starts_with(texts::kProgressUpdated)) {
        phase = ProgressLine::Phase::Write;
    } else if (progressText.starts_with(texts::kUnpacking)) {
        phase = ProgressLine::Phase::Unpack;
    }
    const auto total = static_cast<std::uint64_t>(std::max(upper - lower, 0));
    const auto done =
        static_cast<std::uint64_t>(std::clamp(position - lower, 0, std::max(upper - lower, 0)));
    progress.Show(phase, done, total);
}

void TerminalView::ShowMessage(const std::string& text, const std::string&, MessageIcon icon) {
    std::lock_guard lock(mutex);
    // A failure's box is what the command reports at its end, with its cause; printed here
    // too, it would show twice. A done box is the result.
    if (icon == MessageIcon::Error || json) return;
    progress.Finish();
    std::printf("%s\n", PrintableText(text, true).c_str());
    std::fflush(stdout);
}

bool TerminalView::AskYesNo(const std::string& text, const std::string&) {
    std::lock_guard lock(mutex);
    bool yes = answer == Answer::Yes;
    if (answer == Answer::Ask && isatty(STDIN_FILENO)) {
        progress.Finish();
        std::fprintf(stderr, "%s [y/N] ", PrintableText(text, true).c_str());
        std::fflush(stderr);
        std::string reply;
        std::getline(std::cin, reply);
        yes = reply == "y" || reply == "Y" || reply == "yes";
    } else if (!json) {
        progress.Finish();
        std::fprintf(stderr, "%s -> %s\n", PrintableText(text, true).c_str(), yes ? "yes" : "no");
    }
    return yes;
}

void TerminalView::OpenFolder(const std::string& path) {
    if (json) return;
    progress.Finish();
    std::fprintf(stderr, "%s\n", PrintableText(path).c_str());
}

std::optional<std::string> TerminalView::ChooseFile(const std::string&, const std::string&) {
    return fileToChoose;
}

bool TerminalView::RunConfigDialog(ConfigForm& form) {
    return configDialog ? configDialog(form) : false;
}

}  // namespace veltro::cli
