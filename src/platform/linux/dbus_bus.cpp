#include "platform/linux/dbus_bus.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace veltro::platform {

namespace {

constexpr const char* kSystemBusAddress = "unix:path=/run/dbus/system_bus_socket";

std::string SystemBusAddress() {
    const char* configured = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return configured && *configured ? configured : kSystemBusAddress;
}

// Closes a private connection, which libdbus leaves to its owner.
void Release(DBusConnection* connection) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

// libdbus waits for the bus's side of the authentication without any bound, even inside a call
// that has a time-out; so the handshake is driven here, one non-blocking step at a time.
bool Authenticate(DBusConnection* connection, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int fd = -1;
    if (!dbus_connection_get_socket(connection, &fd)) return false;
    while (!dbus_connection_get_is_authenticated(connection)) {
        if (!dbus_connection_read_write(connection, 0)) return false;  // disconnected
        if (dbus_connection_get_is_authenticated(connection)) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // Only the bus's answers wake this; what libdbus still has to send goes out on the next
        // step, so the wait is cut into slices rather than left to the whole bound.
        pollfd readable{fd, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::min<long long>(left, 50)));
    }
    return true;
}

}  // namespace

std::unique_ptr<DbusBus> DbusBus::Connect(const std::string& address, int timeoutMs) {
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    const std::string where = address.empty() ? SystemBusAddress() : address;
    DBusConnection* connection = dbus_connection_open_private(where.c_str(), &error);
    dbus_error_free(&error);
    if (!connection) return nullptr;
    // A bus that goes away must end a call, not the program.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    std::unique_ptr<DbusBus> bus(new DbusBus(connection));
    if (!Authenticate(connection, timeoutMs)) return nullptr;

    // What dbus_bus_register does, but under our own time-out instead of libdbus's 25 seconds.
    DbusMessagePtr hello =
        NewMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
    const DbusMessagePtr reply = bus->Call(std::move(hello), timeoutMs);
    const char* uniqueName = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &uniqueName,
                                         DBUS_TYPE_INVALID)) {
        return nullptr;
    }
    dbus_bus_set_unique_name(connection, uniqueName);
    return bus;
}

DbusBus::~DbusBus() {
    Release(connection);
}

DbusMessagePtr DbusBus::Call(DbusMessagePtr call, int timeoutMs) {
    if (!call) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection, call.get(), timeoutMs, &error);
    dbus_error_free(&error);
    return DbusMessagePtr(reply);
}

DbusMessagePtr DbusBus::GetProperty(const std::string& service, const std::string& object,
                                    const std::string& interface, const std::string& name,
                                    int timeoutMs) {
    DbusMessagePtr call = NewMethodCall(service, object, DBUS_INTERFACE_PROPERTIES, "Get");
    if (!call) return nullptr;
    const char* interfaceName = interface.c_str();
    const char* propertyName = name.c_str();
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interfaceName, DBUS_TYPE_STRING,
                                  &propertyName, DBUS_TYPE_INVALID)) {
        return nullptr;
    }
    return Call(std::move(call), timeoutMs);
}

DbusMessagePtr NewMethodCall(const std::string& service, const std::string& object,
                             const std::string& interface, const std::string& method) {
    // libdbus aborts the process on a malformed path instead of failing the call.
    if (!dbus_validate_path(object.c_str(), nullptr)) return nullptr;
    return DbusMessagePtr(dbus_message_new_method_call(service.c_str(), object.c_str(),
                                                       interface.c_str(), method.c_str()));
}

bool AppendUnattendedOptions(DBusMessage* call) {
    DBusMessageIter args;
    DBusMessageIter options;
    DBusMessageIter entry;
    DBusMessageIter value;
    const char* key = "auth.no_user_interaction";
    const dbus_bool_t yes = TRUE;
    dbus_message_iter_init_append(call, &args);
    return dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options) &&
           dbus_message_iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
           dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
           dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &value) &&
           dbus_message_iter_append_basic(&value, DBUS_TYPE_BOOLEAN, &yes) &&
           dbus_message_iter_close_container(&entry, &value) &&
           dbus_message_iter_close_container(&options, &entry) &&
           dbus_message_iter_close_container(&args, &options);
}

bool OpenVariant(DBusMessage* reply, DBusMessageIter* value) {
    DBusMessageIter args;
    if (!dbus_message_iter_init(reply, &args)) return false;
    if (dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT) return false;
    dbus_message_iter_recurse(&args, value);
    return true;
}

}  // namespace veltro::platform
