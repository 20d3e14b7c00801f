#pragma once

#include <string>

#include "app/program_state.h"

namespace veltro {

// What the window shows for one state of the program: every caption, text and enable rule of
// the main window comes from RenderWindow, and nowhere else.
struct WindowModel {
    // Before the start-up sequence the controls keep the texts of the window's template.
    bool started = false;
    std::string caption;
    std::string statusLine;
    std::string fileGroup, progressGroup;
    std::string openText, closeText, configureText, updateText;
    bool configureEnabled = false;
    bool updateEnabled = false;
    bool openEnabled = true;
    ProgressBar bar;
    bool operator==(const WindowModel&) const = default;
};

WindowModel RenderWindow(const ProgramState& state);

// The status line's text for what it tells.
std::string StatusText(const StatusNote& status);

}  // namespace veltro
