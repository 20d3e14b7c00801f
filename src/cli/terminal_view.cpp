#include "cli/terminal_view.h"

#include <algorithm>
#include <iostream>

#include "cli/printable_text.h"
#include "platform/terminal.h"

namespace veltro::cli {

namespace {

ProgressLine::Mode ProgressModeFor(const CliOptions& options) {
    if (options.json) return ProgressLine::Mode::Json;
    return platform::IsTerminal(stderr) ? ProgressLine::Mode::Terminal : ProgressLine::Mode::Lines;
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

// The caption and the status line are told when they change; the bar is drawn as a measure.
void TerminalView::Render(const WindowModel& model) {
    std::lock_guard lock(mutex);
    if (model.caption != shown.caption) Say(model.caption);
    if (model.started && model.statusLine != shown.statusLine) Say(model.statusLine);
    if (model.bar != shown.bar) DrawProgress(model.bar);
    shown = model;
}

// The bar without a text is the window resetting it, not a measure: a failed update does so
// before its message, which then begins a line of its own.
void TerminalView::DrawProgress(const ProgressBar& bar) {
    if (bar.text.empty()) return progress.Finish();
    auto phase = ProgressLine::Phase::Download;
    if (bar.activity == BarActivity::Write) phase = ProgressLine::Phase::Write;
    if (bar.activity == BarActivity::Unpack) phase = ProgressLine::Phase::Unpack;
    progress.Show(phase, std::min(bar.position, bar.range), bar.range);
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
    if (answer == Answer::Ask && platform::IsTerminal(stdin)) {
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
    return std::nullopt;  // the command line names its file in the command
}

bool TerminalView::RunConfigDialog(ConfigForm& form) {
    return configDialog ? configDialog(form) : false;
}

}  // namespace veltro::cli
