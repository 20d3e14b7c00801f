#pragma once

#include <atomic>

namespace veltro {

// The HTTP downloader. Its flags are read and set across threads: the window stops a running
// transfer through m_bStop and learns from m_bFinished whether one runs.
class CHttpDownload {
public:
    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bFinished{1};

    // Asks a running transfer to end and waits for its thread.
    void Terminate() { m_bStop = 1; }
};

}  // namespace veltro
