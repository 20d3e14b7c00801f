/*
 * Watches hidraw and block uevents from libudev's netlink monitor on a worker thread and hands
 * each one to the callback as a DeviceEvent. Start opens the monitor and a wake-up eventfd,
 * records the IDs of the hidraw nodes already present, and then starts Run. Run polls the monitor
 * socket and the eventfd, Drain receives devices in bounded batches, and Handle classifies and
 * translates each one. The translator keeps vendor and product IDs per node path, so that a
 * removal can report the IDs seen at arrival. Stop writes to the eventfd to end the poll, joins
 * the thread, and Release frees the handles.
 */
#include "platform/linux/udev_monitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

namespace veltro::platform {

namespace {

constexpr const char* kHidrawSubsystem = "hidraw";
constexpr const char* kBlockSubsystem = "block";
// A flood of block uevents must not keep the thread from seeing Stop().
constexpr int kDrainLimit = 64;

// A single deleter type covers both udev object kinds, so each unique_ptr frees its object with
// the matching unref call.
struct UdevObjectUnref {
    void operator()(udev_device* p) const { udev_device_unref(p); }
    void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
};
using DevicePtr = std::unique_ptr<udev_device, UdevObjectUnref>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UdevObjectUnref>;

// The whole field must be hex: "0003" gives 3 and "0000B500" gives 0xB500. An empty field, a
// non-hex character, trailing text or a value past 32 bits gives nullopt.
std::optional<std::uint32_t> ParseHexField(std::string_view field) {
    if (field.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, 16);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

// Turns a null C string from libudev into an empty view, so the comparisons never see null.
std::string_view View(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

// After udevd has run its rules (among them the one that lets the user open the device), its
// re-broadcast is the event to act on. Without udevd only the kernel's own uevents exist.
const char* MonitorSource() {
    return ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
}

// Reads HID_ID from the nearest ancestor in the hid subsystem; nullopt when there is no such
// ancestor or its value does not parse.
std::optional<HidIds> ParentHidIds(udev_device* hidraw) {
    // The parent belongs to the child; it is not unreferenced here.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (!hid) return std::nullopt;
    return ParseHidId(View(udev_device_get_property_value(hid, "HID_ID")));
}

// Prefers the /dev node and falls back to the sysfs path; gives an empty string when both are
// null.
std::string NodePath(udev_device* device) {
    if (const char* node = udev_device_get_devnode(device)) return node;
    return std::string(View(udev_device_get_syspath(device)));
}

}  // namespace

// Tracing "0003:00000416:0000B500": the first colon is at 4 and the second at 13, giving bus 3,
// vendor 0x416 and product 0xB500. The bus is checked but not returned. "1:2:3:4" fails, because
// the product field "3:4" does not parse.
std::optional<HidIds> ParseHidId(std::string_view hidId) {
    const std::size_t first = hidId.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = hidId.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto bus = ParseHexField(hidId.substr(0, first));
    const auto vendor = ParseHexField(hidId.substr(first + 1, second - first - 1));
    const auto product = ParseHexField(hidId.substr(second + 1));
    if (!bus || !vendor || !product) return std::nullopt;
    // Fields are parsed as 32 bits, so "0003:00010000:0001" parses and is then rejected here.
    if (*bus > 0xFFFF || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
    return HidIds{static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product)};
}

// Any other pair, such as hidraw "change" or block "remove", gives nullopt, and Handle drops the
// event.
std::optional<UeventKind> ClassifyUevent(std::string_view subsystem, std::string_view action) {
    if (subsystem == kHidrawSubsystem) {
        if (action == "add") return UeventKind::HidArrival;
        if (action == "remove") return UeventKind::HidRemoval;
    } else if (subsystem == kBlockSubsystem && action == "add") {
        return UeventKind::VolumeArrival;
    }
    return std::nullopt;
}

// A later call for the same node overwrites the earlier IDs.
void UeventTranslator::Remember(const std::string& node, HidIds ids) {
    hidNodes[node] = ids;
}

DeviceEvent UeventTranslator::Translate(UeventKind kind, const std::string& path,
                                        std::optional<HidIds> ids) {
    DeviceEvent event;
    event.path = path;
    // Only a hidraw removal is a departure; block events always count as arrivals.
    event.arrival = kind != UeventKind::HidRemoval;
    event.subsystem =
        kind == UeventKind::VolumeArrival ? DeviceSubsystem::Block : DeviceSubsystem::Hidraw;
    switch (kind) {
        case UeventKind::HidArrival:
            // Node numbers are reused; what was known of an earlier device on this node is void.
            if (ids) {
                hidNodes[path] = *ids;
            } else {
                hidNodes.erase(path);
            }
            break;
        case UeventKind::HidRemoval:
            if (const auto it = hidNodes.find(path); it != hidNodes.end()) {
                // IDs passed in take precedence over the stored ones. Removing an unknown node
                // keeps whatever was passed, which from Handle is nothing.
                if (!ids) ids = it->second;
                hidNodes.erase(it);
            }
            break;
        case UeventKind::VolumeArrival:
            // Block events never carry HID IDs, even when some are passed.
            ids.reset();
            break;
    }
    if (ids) {
        event.vendorId = ids->vendorId;
        event.productId = ids->productId;
    }
    return event;
}

// Closes the held descriptor before taking the new one. Reset() with no argument only closes and
// leaves -1.
void ScopedFd::Reset(int newFd) {
    if (fd >= 0) ::close(fd);
    fd = newFd;
}

void UdevUnref::operator()(udev* p) const {
    udev_unref(p);
}
void UdevUnref::operator()(udev_monitor* p) const {
    udev_monitor_unref(p);
}

// Stopping here joins the thread before the members it uses are destroyed.
UdevMonitor::~UdevMonitor() {
    Stop();
}

bool UdevMonitor::Start(Callback callback) {
    Stop();
    if (!OpenMonitor()) {
        Release();
        return false;
    }
    // A fresh translator drops the node IDs left from an earlier run.
    translator = UeventTranslator();
    // Receiving is already on, so a device plugged during the scan is seen by one or both.
    RememberPresentHid();
    // The callback is set before the thread starts, which is the only point from which Run reads
    // it.
    onEvent = std::move(callback);
    try {
        // The std::thread constructor throws system_error when no thread can be started.
        worker = std::thread(&UdevMonitor::Run, this);
    } catch (const std::system_error&) {
        Release();
        return false;
    }
    return true;
}

void UdevMonitor::Stop() {
    // With no thread running there is nothing to wake, but Release still runs.
    if (worker.joinable()) {
        const std::uint64_t one = 1;
        // An eventfd write of 1 cannot fail short of overflow, which one Stop cannot cause.
        [[maybe_unused]] const ssize_t n = ::write(wake.Get(), &one, sizeof one);
        // join returns only after Run has returned, so no callback follows Stop.
        worker.join();
    }
    Release();
}

void UdevMonitor::Release() {
    // The monitor, which was made from the context, is unreferenced before the context.
    monitor.reset();
    context.reset();
    wake.Reset();
    onEvent = nullptr;
}

bool UdevMonitor::OpenMonitor() {
    // Each early false leaves behind what was already made; Start's call to Release frees it.
    context.reset(udev_new());
    if (!context) return false;
    monitor.reset(udev_monitor_new_from_netlink(context.get(), MonitorSource()));
    if (!monitor) return false;
    // Only hidraw and block uevents pass these filters.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), kHidrawSubsystem, nullptr) <
            0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), kBlockSubsystem, nullptr) <
            0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
        return false;
    }
    // Stop writes to this eventfd to wake the poll in Run. It is non-blocking, and close-on-exec
    // keeps it out of any programs the process executes.
    wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    return wake.Valid();
}

void UdevMonitor::RememberPresentHid() {
    // A failed scan only leaves the translator empty; the monitor still runs, and removals of
    // nodes that were already present then carry no IDs.
    EnumeratePtr scan(udev_enumerate_new(context.get()));
    if (!scan || udev_enumerate_add_match_subsystem(scan.get(), kHidrawSubsystem) < 0 ||
        udev_enumerate_scan_devices(scan.get()) < 0) {
        return;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
        DevicePtr device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device) continue;
        const char* node = udev_device_get_devnode(device.get());
        const auto ids = ParentHidIds(device.get());
        // Nodes without a devnode, or without parent IDs that parse, are skipped.
        if (node && ids) translator.Remember(node, *ids);
    }
}

void UdevMonitor::Run() {
    // Slot 0 is the udev socket and slot 1 the wake eventfd; a timeout of -1 waits without bound.
    pollfd fds[2] = {{udev_monitor_get_fd(monitor.get()), POLLIN, 0}, {wake.Get(), POLLIN, 0}};
    for (;;) {
        // Any poll failure other than EINTR ends the thread.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake descriptor ends the loop before the pending uevents are delivered.
        if (fds[1].revents != 0) return;
        // POLLERR is how an overflowed socket shows; the receive call clears it.
        if (fds[0].revents & (POLLIN | POLLERR)) Drain();
        // Once the socket is hung up or invalid, nothing more can arrive.
        if (fds[0].revents & (POLLHUP | POLLNVAL)) return;
    }
}

void UdevMonitor::Drain() {
    // At most 64 uevents per pass. Unread ones keep the socket readable, so the next poll returns
    // at once after the wake descriptor has been checked.
    for (int i = 0; i < kDrainLimit; ++i) {
        DevicePtr device(udev_monitor_receive_device(monitor.get()));
        // Null once nothing more can be received.
        if (!device) return;
        Handle(device.get());
    }
}

void UdevMonitor::Handle(udev_device* device) {
    const auto kind = ClassifyUevent(View(udev_device_get_subsystem(device)),
                                     View(udev_device_get_action(device)));
    if (!kind) return;
    std::optional<HidIds> ids;
    // Only arrivals look up the parent's IDs; for a removal, the translator supplies the IDs it
    // stored.
    if (*kind == UeventKind::HidArrival) ids = ParentHidIds(device);
    const DeviceEvent event = translator.Translate(*kind, NodePath(device), ids);
    // The callback runs on the worker thread.
    if (onEvent) onEvent(event);
}

}  // namespace veltro::platform
