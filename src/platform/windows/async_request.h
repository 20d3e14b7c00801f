#pragma once

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace veltro::platform {

// A WinHTTP handle that closes itself.
class InternetHandle {
  public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : handle(handle) {}
    ~InternetHandle() { Reset(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    void Reset(HINTERNET next = nullptr) {
        if (handle) WinHttpCloseHandle(handle);
        handle = next;
    }
    HINTERNET Release() {
        HINTERNET released = handle;
        handle = nullptr;
        return released;
    }
    HINTERNET Get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }

  private:
    HINTERNET handle = nullptr;
};

// What the system's completions of one request write to (async_request.cpp).
struct AsyncCallState;

// One request of an asynchronous WinHTTP session, used as if it were synchronous: each call
// starts its operation and waits, idly, for the operation's completion, for the stop, or for
// the transfer's deadline. A stop or the deadline closes the request handle and returns at
// once, whether or not the system ends the operation promptly (wine does not end a blocked
// synchronous call when its handle is closed; its asynchronous operations are ended). What the
// completions write to outlives this object until the system has let go of the handle.
class AsyncRequest {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Ending { None, Stopped, TimedOut };
    struct Outcome {
        bool ok = false;
        DWORD error = 0;  // when not ok and not ended
        DWORD bytes = 0;  // available, or read
        Ending ending = Ending::None;
    };

    // Makes the session deliver its completions here; false when the system refuses.
    static bool Prepare(HINTERNET session);

    // Takes over request, a handle of a prepared session.
    AsyncRequest(HINTERNET request, std::stop_token stop,
                 std::optional<Clock::time_point> deadline);
    ~AsyncRequest();
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;

    HINTERNET Handle() const { return handle; }
    Outcome Send(const std::wstring& headers);
    Outcome Receive();
    // Waits until some of the body has arrived (bytes 0: the body has ended).
    Outcome Available();
    // Reads up to size bytes into Data().
    Outcome Read(DWORD size);
    const char* Data() const;
    bool PastDeadline() const { return deadline && Clock::now() >= *deadline; }

  private:
    template <typename Call>
    Outcome Run(Call call);
    Outcome Wait();
    void Close();

    AsyncCallState* state;
    HINTERNET handle;
    bool attached = true;  // the state is the handle's context
    std::stop_token stop;
    std::optional<Clock::time_point> deadline;
};

}  // namespace veltro::platform
