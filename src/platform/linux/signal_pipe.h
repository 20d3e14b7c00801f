#pragma once

namespace veltro::platform {

// SIGINT (Ctrl-C), SIGTERM (a logout, a kill) and SIGHUP (the terminal closed) ask the program to
// stop. Their handler only writes the signal's number to a pipe; whoever reads the pipe (a
// thread, or the window's event loop) acts on it on its own thread.
class SignalPipe {
  public:
    // Installs the handlers for the life of the object; one at a time in a process. Made before
    // anything that an early signal should end, so that such a signal is not lost.
    SignalPipe();
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when another pipe is installed or no pipe could be made: no signal is then heard.
    bool Installed() const { return installed; }
    // Readable when a signal came; -1 when not installed.
    int ReadEnd() const;
    // Reads what the pipe holds, without waiting: the last signal in it, or 0 when it was empty.
    int TakeLast() const;

  private:
    bool installed = false;
};

}  // namespace veltro::platform
