#include "platform/linux/hidapi_backend.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/linux/device_lock.h"

namespace veltro::platform {

namespace {

// The largest descriptor the kernel keeps (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t kMaxReportDescriptor = 4096;

// A pulled device shows itself in several ways: a hang-up on the poll before a read (which
// leaves no errno), ENODEV from a write, EIO from a read of a node that is going away.
// The node's absence settles the doubtful cases.
HidIoErrorKind Classify(int error, const std::string& path) {
    if (error == ENODEV || error == ENXIO || error == ESHUTDOWN)
        return HidIoErrorKind::Disconnected;
    if (error == ETIMEDOUT) return HidIoErrorKind::Timeout;
    if (::access(path.c_str(), F_OK) != 0) return HidIoErrorKind::Disconnected;
    return HidIoErrorKind::IoError;
}

// One open hidraw node. hidapi's hidraw backend is a thin layer over this same node (open with
// O_RDWR, a report descriptor ioctl, write, poll, read), but its handle keeps the descriptor to
// itself, and a wait that cancellation must end has to poll the node beside something the
// cancellation can signal. So the node is opened and moved here directly, call for call as
// hidapi does it, and every wait polls two descriptors: the node and an eventfd that the
// operation's token writes to when it is cancelled. The wait stays idle either way.
class HidrawConnection : public HidConnection {
  public:
    HidrawConnection(int node, int wake, std::string path, DeviceLock lock)
        : lock(std::move(lock)), node(node), wake(wake), path(std::move(path)) {}
    ~HidrawConnection() override {
        ::close(node);
        ::close(wake);
    }
    HidrawConnection(const HidrawConnection&) = delete;
    HidrawConnection& operator=(const HidrawConnection&) = delete;

    // hidraw hands a write to the USB core, which bounds it by its own control/interrupt time-out
    // and fails it with ENODEV when the device is pulled; there is no timed write to be had.
    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int) override {
        const ssize_t n = ::write(node, report, length);
        if (n < 0) return Fail(errno);
        // hidraw moves a report whole or not at all; anything else is a broken link.
        if (static_cast<std::size_t>(n) != length) {
            return Fail(HidIoErrorKind::ShortReport,
                        "wrote " + std::to_string(n) + " of " + std::to_string(length) + " bytes");
        }
        if (transferred) *transferred = static_cast<std::uint32_t>(n);
        return true;
    }

    // hidraw delivers an unnumbered report without its ID byte; the link expects the 65-byte
    // form with report ID 0 in front, so the payload goes in after it. Each read returns one
    // whole report, so fewer bytes than the payload is not a report of this device.
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred, int timeoutMs,
              const CancelToken& cancel) override {
        if (transferred) *transferred = 0;
        if (capacity < 2) return Fail(HidIoErrorKind::IoError, "report buffer too small");
        switch (WaitForReport(timeoutMs, cancel)) {
            case Waited::Readable:
                break;
            case Waited::TimedOut:
                return Fail(HidIoErrorKind::Timeout, {});
            case Waited::Cancelled:
                return Fail(HidIoErrorKind::Cancelled, {});
            case Waited::HungUp:
                return Fail(0);
            case Waited::Failed:
                return Fail(pollError);
        }
        const ssize_t n = ::read(node, report + 1, capacity - 1);
        // A read that finds nothing after all brought no bytes; it is no failure of the link.
        if (n < 0 && errno != EAGAIN && errno != EINPROGRESS) return Fail(errno);
        if (n <= 0) return true;
        if (static_cast<std::size_t>(n) != capacity - 1) {
            return Fail(HidIoErrorKind::ShortReport, "read " + std::to_string(n) + " of " +
                                                         std::to_string(capacity - 1) + " bytes");
        }
        report[0] = 0;
        if (transferred) *transferred = static_cast<std::uint32_t>(n) + 1;
        return true;
    }

    HidIoError LastError() const override { return lastError; }

  private:
    enum class Waited { Readable, TimedOut, Cancelled, HungUp, Failed };

    // poll() on the node and on the wake-up eventfd. A signal that lands on this thread only
    // interrupts the poll, which then goes on with what is left of the time-out.
    Waited WaitForReport(int timeoutMs, const CancelToken& cancel) {
        if (cancel.stop_requested()) return Waited::Cancelled;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        pollfd fds[2] = {{node, POLLIN, 0}, {wake, POLLIN, 0}};
        int ready = 0;
        {
            const std::stop_callback wakeUp(cancel, [this] {
                const std::uint64_t one = 1;
                [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
            });
            int left = std::max(timeoutMs, 0);
            while ((ready = ::poll(fds, 2, left)) < 0 && errno == EINTR) {
                const auto rest = std::chrono::ceil<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                left = static_cast<int>(std::max<std::int64_t>(rest.count(), 0));
            }
            pollError = ready < 0 ? errno : 0;
        }
        // The token's write may come after poll() returned; once the callback is gone, whatever
        // it wrote is taken back, so that the next operation's wait starts clean.
        if (cancel.stop_requested()) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
            return Waited::Cancelled;
        }
        if (ready < 0) return Waited::Failed;
        if (ready == 0) return Waited::TimedOut;
        // A pulled device shows itself by a hang-up on the node before any read.
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Waited::HungUp;
        return Waited::Readable;
    }

    bool Fail(HidIoErrorKind kind, std::string text) {
        lastError = {kind, std::move(text)};
        return false;
    }

    bool Fail(int error) {
        return Fail(Classify(error, path), error != 0 ? std::strerror(error) : "");
    }

    DeviceLock lock;  // let go after the node is closed (members go in reverse order)
    int node;
    int wake;
    std::string path;
    int pollError = 0;  // errno of a poll() that failed
    HidIoError lastError;
};

// The kernel shows a hidraw node's report descriptor in sysfs, readable without opening the node
// (which may be closed to this user, or held by another program).
std::vector<std::uint8_t> ReportDescriptorOf(const std::string& node) {
    const std::string name = node.substr(node.rfind('/') + 1);
    std::ifstream in("/sys/class/hidraw/" + name + "/device/report_descriptor", std::ios::binary);
    std::vector<std::uint8_t> bytes(kMaxReportDescriptor);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// hidapi hands strings over as wchar_t, which holds one code point on Linux.
std::string Utf8Of(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        auto code = static_cast<std::uint32_t>(*text);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace

HidapiBackend::HidapiBackend() {
    hid_init();
}

HidapiBackend::~HidapiBackend() {
    hid_exit();
}

std::vector<HidInterfaceInfo> HidapiBackend::Enumerate() {
    std::vector<HidInterfaceInfo> found;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        const std::string path = d->path ? d->path : "";
        found.push_back({path, d->vendor_id, d->product_id, d->interface_number,
                         ReportDescriptorOf(path), Utf8Of(d->serial_number)});
    }
    hid_free_enumeration(list);
    return found;
}

// The lock comes first: a program that is refused never opens the device itself, so it cannot
// take a report meant for the one that uses it.
std::unique_ptr<HidConnection> HidapiBackend::Open(const std::string& path, HidOpenError* error) {
    std::optional<DeviceLock> lock = DeviceLock::Take(path, error);
    if (!lock) return nullptr;
    HidOpenError why{HidOpenErrorKind::Other};
    const int node = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (node < 0) {
        if (errno == ENOENT || errno == ENODEV || errno == ENXIO)
            why = {HidOpenErrorKind::NotFound};
        if (errno == EACCES || errno == EPERM) why = {HidOpenErrorKind::AccessDenied};
        if (error) *error = why;
        return nullptr;
    }
    // As hidapi does: a node that does not tell its report descriptor's size is no hidraw node.
    int descriptorSize = 0;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (::ioctl(node, HIDIOCGRDESCSIZE, &descriptorSize) < 0 || wake < 0) {
        ::close(node);
        if (wake >= 0) ::close(wake);
        if (error) *error = why;
        return nullptr;
    }
    return std::make_unique<HidrawConnection>(node, wake, path, std::move(*lock));
}

}  // namespace veltro::platform
