#include "hidraw/hidraw_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "device/command_frame.h"
#include "hidraw/emulated_device.h"

namespace veltro::test {

namespace {

constexpr std::size_t kPayloadSize = kReportSize - 1;
// How long the pump waits on the device before it looks at the bridge's state again.
constexpr int kPumpWaitMs = 20;
// hidraw's ring of input reports for each open (HIDRAW_BUFFER_SIZE).
constexpr int kHostQueueReports = 64;

[[noreturn]] void Die(const char* what, const char* detail) {
    std::fprintf(stderr, "hidraw bridge: %s: %s\n", what, detail);
    std::abort();
}

// A hidraw read hands over one whole report. A pty hands over what has arrived, so a read could
// take half of a report; it must not return before a report's worth is there.
void SetReadMinimum(int fd, std::size_t bytes) {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) Die("tcgetattr", std::strerror(errno));
    ::cfmakeraw(&mode);
    mode.c_cc[VMIN] = static_cast<cc_t>(bytes);
    mode.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &mode) != 0) Die("tcsetattr", std::strerror(errno));
}

// Each open remembers the plug generation it was made in, on umockdev's object for it, so that a
// handle from before an unplug stays dead after the re-plug, as a real one does.
constexpr const char* kGenerationKey = "veltro-generation";
// And its number among the node's opens, which tells one open's writes from another's.
constexpr const char* kClientKey = "veltro-client";

void SetClientNumber(UMockdevIoctlClient* client, const char* key, std::uint64_t number) {
    auto* value = new std::uint64_t(number);
    g_object_set_data_full(G_OBJECT(client), key, value,
                           [](gpointer p) { delete static_cast<std::uint64_t*>(p); });
}

std::uint64_t ClientNumber(UMockdevIoctlClient* client, const char* key) {
    const auto* value = static_cast<const std::uint64_t*>(g_object_get_data(G_OBJECT(client), key));
    return value ? *value : ~std::uint64_t{0};
}

std::uint64_t ClientGeneration(UMockdevIoctlClient* client) {
    return ClientNumber(client, kGenerationKey);
}

}  // namespace

// umockdev_in_mock_environment() asks for a testbed, which does not exist yet; what matters
// here is whether the preload is in the process.
bool HidrawBridge::Available() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload") != nullptr;
}

HidrawBridge::HidrawBridge(const sim::SimConfig& config, const NodeLayout& layout)
    : device(config), layout(layout), testbed(umockdev_testbed_new()) {
    Attach();
}

HidrawBridge::HidrawBridge(HidrawBridge& first, const NodeLayout& layout,
                           const sim::SimConfig& config)
    : device(config), layout(layout), testbed(first.testbed), ownsTestbed(false) {
    Attach();
}

void HidrawBridge::Attach() {
    handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    g_signal_connect(handler, "handle-write", G_CALLBACK(OnWrite), this);
    g_signal_connect(handler, "client-connected", G_CALLBACK(OnConnected), this);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, layout.node.c_str(), handler, &error)) {
        Die("attach_ioctl", error ? error->message : "failed");
    }
    pump = std::thread(&HidrawBridge::PumpDeviceReports, this);
    Plug();
}

HidrawBridge::~HidrawBridge() {
    ReleaseHostWrite();
    if (IsPlugged()) Unplug();
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    pump.join();
    umockdev_testbed_detach_ioctl(testbed, layout.node.c_str(), nullptr);
    g_object_unref(handler);
    if (ownsTestbed) g_object_unref(testbed);
}

std::string HidrawBridge::RootDir() const {
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    std::string path(root);
    g_free(root);
    return path;
}

void HidrawBridge::Plug() {
    if (IsPlugged()) return;
    {
        std::lock_guard link(linkMutex);
        std::array<char, 128> name{};
        if (::openpty(&master, &slave, name.data(), nullptr, nullptr) != 0) {
            Die("openpty", std::strerror(errno));
        }
        SetReadMinimum(slave, kPayloadSize);
        // A full pty must never hold up the pump (and with it every teardown): see HandToHost.
        if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
            Die("fcntl", std::strerror(errno));
        }
        // umockdev's own node for a record's N: line cannot be hung up or made again, so the
        // node is a link to a pty of the bridge's own.
        const std::string node = RootDir() + layout.node;
        std::filesystem::create_directories(std::filesystem::path(node).parent_path());
        if (::symlink(name.data(), node.c_str()) != 0) Die("symlink", std::strerror(errno));
        device.Plug();
        generation = device.Generation();
        hostQueue = 0;
    }
    {
        std::lock_guard lock(mutex);
        plugged = true;
    }
    changed.notify_all();
    AddDevices();
}

void HidrawBridge::Unplug() {
    if (!IsPlugged()) return;
    umockdev_testbed_uevent(testbed, layout.hidraw.c_str(), "remove");
    {
        std::lock_guard lock(mutex);
        plugged = false;
    }
    // Wakes the pump if it waits on the device.
    device.Unplug();
    {
        std::lock_guard link(linkMutex);
        ::close(master);
        ::close(slave);
        master = slave = -1;
    }
    RemoveDevices();
}

bool HidrawBridge::IsPlugged() const {
    std::lock_guard lock(mutex);
    return plugged;
}

// umockdev announces each device as it makes it, so the record lists parents first.
void HidrawBridge::AddDevices() {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, DeviceRecord(layout).c_str(), &error)) {
        Die("add_from_string", error ? error->message : "failed");
    }
}

void HidrawBridge::AddRecord(const std::string& record) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, record.c_str(), &error)) {
        Die("add_from_string", error ? error->message : "failed");
    }
}

// remove_device forgets only the node and class links of the device it is given, so each part
// goes by itself, innermost first.
void HidrawBridge::RemoveDevices() {
    for (const std::string* path : {&layout.hidraw, &layout.hidDevice, &layout.usbInterface}) {
        umockdev_testbed_remove_device(testbed, path->c_str());
    }
    if (!layout.sharesUsbDevice) umockdev_testbed_remove_device(testbed, layout.usbDevice.c_str());
}

void HidrawBridge::SendShortReport(std::size_t length) {
    std::lock_guard link(linkMutex);
    if (master < 0) return;
    // Reports of full size that follow still come whole: 64 bytes arrive at once.
    SetReadMinimum(slave, length);
    const std::vector<std::uint8_t> bytes(length, 0x5A);
    [[maybe_unused]] const ssize_t n = ::write(master, bytes.data(), bytes.size());
}

void HidrawBridge::OpenTestbedToAll() {
    namespace fs = std::filesystem;
    const std::string root = RootDir();
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // The preload reaches the bridge through these sockets on every open, even one the node's
    // mode refuses; one it cannot connect to ends the program before the refusal shows.
    for (const auto& entry : fs::recursive_directory_iterator(root + "/ioctl")) {
        if (entry.is_socket()) fs::permissions(entry.path(), fs::perms::all);
    }
}

void HidrawBridge::OpenNodeToAll() {
    std::lock_guard link(linkMutex);
    if (slave >= 0 && ::fchmod(slave, 0666) != 0) Die("fchmod", std::strerror(errno));
}

void HidrawBridge::HoldHostWrite(std::uint32_t number) {
    std::lock_guard lock(mutex);
    heldWrite = number;
}

bool HidrawBridge::WaitUntilWriteHeld(int boundMs) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(boundMs),
                            [&] { return heldWrite != 0 && writesBegun >= heldWrite; });
}

void HidrawBridge::ReleaseHostWrite() {
    {
        std::lock_guard lock(mutex);
        heldWrite = 0;
    }
    changed.notify_all();
}

bool HidrawBridge::WaitForHostReports(std::uint32_t count, int boundMs) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(boundMs),
                            [&] { return writeLengths.size() >= count; });
}

std::vector<std::size_t> HidrawBridge::HostWriteLengths() const {
    std::lock_guard lock(mutex);
    return writeLengths;
}

int HidrawBridge::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, HidrawBridge* self) {
    AnswerHidrawIoctl(client, self->layout);
    return TRUE;
}

// A hidraw write is one report, report ID first; taking it here rather than from the pty keeps
// its length as the host gave it.
int HidrawBridge::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, HidrawBridge* self) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const auto length = static_cast<std::size_t>(arg->data_len);
    {
        std::unique_lock lock(self->mutex);
        const std::uint32_t number = ++self->writesBegun;
        self->changed.notify_all();
        // Bounded, so that a test that never releases it cannot hang the program.
        self->changed.wait_for(lock, std::chrono::seconds(10),
                               [self, number] { return self->heldWrite != number; });
    }
    // Only umockdev's thread reads and writes writingClient.
    if (const std::uint64_t writer = ClientNumber(client, kClientKey);
        writer != self->writingClient) {
        std::lock_guard link(self->linkMutex);
        self->writingClient = writer;
        self->device.OpenSession();
        if (self->slave >= 0) ::tcflush(self->slave, TCIOFLUSH);
        self->hostQueue = 0;
    }
    std::uint32_t transferred = 0;
    const bool ok =
        self->device.HostWrite(arg->data, length, &transferred, ClientGeneration(client));
    {
        std::lock_guard lock(self->mutex);
        self->writeLengths.push_back(length);
    }
    self->changed.notify_all();
    if (ok) {
        umockdev_ioctl_client_complete(client, static_cast<long>(transferred), 0);
    } else {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
    }
    return TRUE;
}

// The device's session starts anew at the open's first write (see writingClient): what the
// last session left unread must not reach the next one.
void HidrawBridge::OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                               HidrawBridge* self) {
    std::lock_guard link(self->linkMutex);
    SetClientNumber(client, kClientKey, ++self->clients);
    SetClientNumber(client, kGenerationKey, self->generation);
}

// Moves the device's reports to the host. It holds the link while it takes a report and hands it
// on, so that an open in between cannot let a report of the old session through.
void HidrawBridge::PumpDeviceReports() {
    for (;;) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopping || plugged; });
            if (stopping) return;
        }
        std::lock_guard link(linkMutex);
        if (master < 0) continue;
        Report report{};
        std::uint32_t got = 0;
        if (device.HostRead(report.data(), report.size(), &got, kPumpWaitMs, generation) &&
            got == report.size()) {
            HandToHost(report);
        }
    }
}

// hidraw queues a report for every open in a ring of 64 and drops the report that finds it
// full; the device never waits. A pty would instead block its writer once its buffers are full,
// and with it the pump, the link and any teardown that needs the link. So the bridge counts what
// it handed to the host since the host last had nothing left to read, and drops what would pass
// 64. Whether anything is left is asked of the pty with poll(), which first lets the kernel pass
// on what is still on its way to the reader, so that an empty answer is exact. Called with the
// link held.
void HidrawBridge::HandToHost(const Report& report) {
    pollfd left{slave, POLLIN, 0};
    if (::poll(&left, 1, 0) == 0) hostQueue = 0;
    // hidraw hands an unnumbered report over without its ID byte. The master does not block:
    // should the pty be full after all, the report is dropped there.
    const bool queued =
        hostQueue < kHostQueueReports &&
        ::write(master, report.data() + 1, kPayloadSize) == static_cast<ssize_t>(kPayloadSize);
    if (queued) ++hostQueue;
    {
        std::lock_guard lock(mutex);
        ++(queued ? reportsQueued : reportsDropped);
    }
    changed.notify_all();
}

bool HidrawBridge::WaitForDeviceReports(std::uint32_t count, int boundMs) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(boundMs),
                            [&] { return reportsQueued + reportsDropped >= count; });
}

std::uint32_t HidrawBridge::ReportsQueued() const {
    std::lock_guard lock(mutex);
    return reportsQueued;
}

std::uint32_t HidrawBridge::ReportsDropped() const {
    std::lock_guard lock(mutex);
    return reportsDropped;
}

}  // namespace veltro::test
