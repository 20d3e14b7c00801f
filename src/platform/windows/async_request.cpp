/*
 * Runs each WinHTTP operation of a request asynchronously and blocks the caller on a condition
 * variable until the session's status callback marks it done, the stop token fires or the deadline
 * passes. The callback finds the shared state through the request handle's context value. Two
 * owners count the state: the request object, which gives up its share in its destructor, and the
 * system, which gives up its share at the handle-closing notification. Run clears the flags before
 * each call, so a request runs one operation at a time.
 */
#include "platform/windows/async_request.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace veltro::platform {

namespace {

// The size of the one read buffer each request owns.
constexpr DWORD kBufferSize = 64 * 1024;

}  // namespace

// Shared by the request object and the system's completions: freed when both have let go, the
// system at the handle's closing notification.
struct AsyncCallState {
    std::mutex lock;
    std::condition_variable_any changed;
    bool done = false;
    bool failed = false;
    DWORD error = 0;
    DWORD bytes = 0;
    // One share for the request object and one for the handle's context; the constructor drops
    // this to 1 when the context cannot be set.
    int owners = 2;
    std::vector<char> buffer = std::vector<char>(kBufferSize);
};

namespace {

void Release(AsyncCallState* state);

// Every notification of a prepared session comes here; one that carries no context names no state
// and is ignored.
void CALLBACK OnCompletion(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* state = reinterpret_cast<AsyncCallState*>(context);
    if (!state) return;
    // Closing is the last notification for the handle, so the system's share is dropped here. It
    // happens before the lock below is taken, because Release takes that lock itself.
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        Release(state);
        return;
    }
    {
        const std::lock_guard guard(state->lock);
        switch (status) {
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                break;
            // A query's ready byte count arrives through info, while a read's count arrives
            // through length.
            case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
                state->bytes = *static_cast<const DWORD*>(info);
                break;
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                state->bytes = length;
                break;
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
                state->failed = true;
                state->error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
                break;
            // Any other status does not end the awaited operation and wakes nobody.
            default:
                return;
        }
        state->done = true;
    }
    // Notified after the guard is gone, so a woken waiter does not block on the lock at once.
    state->changed.notify_all();
}

void Release(AsyncCallState* state) {
    bool last = false;
    {
        const std::lock_guard guard(state->lock);
        // The callback thread and the owner may both release at once, so the count drops under the
        // lock; only the one that brings it to 0 deletes the state.
        last = --state->owners == 0;
    }
    if (last) delete state;
}

}  // namespace

bool AsyncRequest::Prepare(HINTERNET session) {
    return WinHttpSetStatusCallback(
               session, OnCompletion,
               WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
               0) != WINHTTP_INVALID_STATUS_CALLBACK;
}

AsyncRequest::AsyncRequest(HINTERNET request, std::stop_token stop,
                           std::optional<Clock::time_point> deadline)
    : state(new AsyncCallState), handle(request), stop(std::move(stop)), deadline(deadline) {
    auto context = reinterpret_cast<DWORD_PTR>(state);
    // Without the context the system never names the state: it holds no share of it then.
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
        state->owners = 1;
        attached = false;
    }
}

// Closing first lets the system send its closing notification; the state then lives until
// whichever share goes last.
AsyncRequest::~AsyncRequest() {
    Close();
    Release(state);
}

void AsyncRequest::Close() {
    if (handle) WinHttpCloseHandle(handle);
    handle = nullptr;
}

const char* AsyncRequest::Data() const {
    return state->buffer.data();
}

template <typename Call>
AsyncRequest::Outcome AsyncRequest::Run(Call call) {
    // A request whose state is not its context would never be woken, so it fails at once instead
    // of waiting.
    if (!handle || !attached) return {.error = ERROR_INVALID_HANDLE};
    {
        const std::lock_guard guard(state->lock);
        state->done = state->failed = false;
        state->error = state->bytes = 0;
    }
    // An operation refused at the start never completes through the callback, so its error is
    // taken on this thread.
    if (!call()) return {.error = GetLastError()};
    return Wait();
}

AsyncRequest::Outcome AsyncRequest::Wait() {
    std::unique_lock guard(state->lock);
    const auto done = [this] { return state->done; };
    // These waits return the predicate's value, so they give false only when the stop was
    // requested, or the deadline passed, before done.
    const bool completed = deadline ? state->changed.wait_until(guard, stop, *deadline, done)
                                    : state->changed.wait(guard, stop, done);
    if (completed) return {!state->failed, state->error, state->bytes, Ending::None};
    guard.unlock();
    // The operation may still complete: into the state, which the handle keeps alive.
    Close();
    return {.error = ERROR_WINHTTP_OPERATION_CANCELLED,
            .ending = stop.stop_requested() ? Ending::Stopped : Ending::TimedOut};
}

AsyncRequest::Outcome AsyncRequest::Send(const std::wstring& headers) {
    // The state is this send's context too, so its completions name it.
    const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state);
    return Run([&] {
        return WinHttpSendRequest(handle, headers.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_NO_REQUEST_DATA, 0, 0, context);
    });
}

AsyncRequest::Outcome AsyncRequest::Receive() {
    return Run([this] { return WinHttpReceiveResponse(handle, nullptr); });
}

AsyncRequest::Outcome AsyncRequest::Available() {
    return Run([this] { return WinHttpQueryDataAvailable(handle, nullptr); });
}

AsyncRequest::Outcome AsyncRequest::Read(DWORD size) {
    // The read is capped at the buffer's size: Read(100000) asks for 65536 bytes, and Read(10)
    // asks for 10.
    const DWORD piece = size < kBufferSize ? size : kBufferSize;
    return Run(
        [this, piece] { return WinHttpReadData(handle, state->buffer.data(), piece, nullptr); });
}

}  // namespace veltro::platform
