/*
 * Serves the udisks2 calls an eject makes, on a private D-Bus connection, from state a test
 * supplies. Start connects, registers and takes the service name outright; the constructor then
 * starts a thread running Serve, which polls the connection every 10 ms and passes each method
 * call to Handle. Handle sends Properties.Get on block objects to AnswerProperty and sends
 * Unmount, Eject and PowerOff to AnswerAction, rejecting all else. The mutex guards state, calls
 * and the interactive count, which the serving thread writes and the test thread reads.
 */
#include "unit/platform/fake_udisks.h"

#include <cstring>

namespace veltro::test {

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";
constexpr const char* kBlockPrefix = "/org/freedesktop/UDisks2/block_devices/";
constexpr const char* kDrivePrefix = "/org/freedesktop/UDisks2/drives/";

// Maps a null string from libdbus to empty, so comparisons need no null checks.
std::string Text(const char* s) {
    return s ? s : "";
}

// A string shorter than the prefix compares unequal instead of being read past its end.
bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// True when the a{sv} argument holds auth.no_user_interaction = true.
bool IsUnattended(DBusMessage* call) {
    // The options dictionary must be the first argument; any other shape counts as interactive.
    DBusMessageIter args;
    DBusMessageIter options;
    if (!dbus_message_iter_init(call, &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) {
        return false;
    }
    for (dbus_message_iter_recurse(&args, &options);
         dbus_message_iter_get_arg_type(&options) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&options)) {
        DBusMessageIter entry;
        DBusMessageIter value;
        const char* key = nullptr;
        dbus_message_iter_recurse(&options, &entry);
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &value);
        // Other keys, and a value that is not boolean, are skipped; the first boolean
        // auth.no_user_interaction decides the answer.
        if (Text(key) != "auth.no_user_interaction" ||
            dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) {
            continue;
        }
        dbus_bool_t set = FALSE;
        dbus_message_iter_get_basic(&value, &set);
        return set;
    }
    return false;
}

}  // namespace

std::unique_ptr<FakeUdisks> FakeUdisks::Start(const std::string& address, State state) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection belongs to this object alone, so every exit path must close it before
    // unreferencing it.
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (!connection) {
        dbus_error_free(&error);
        return nullptr;
    }
    // Keeps a lost bus from exiting the whole test process; Serve's loop ends instead.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // DO_NOT_QUEUE makes the request fail at once while another instance still owns the name,
    // instead of queueing for it.
    if (!dbus_bus_register(connection, &error) ||
        dbus_bus_request_name(connection, kService, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        dbus_error_free(&error);
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return nullptr;
    }
    return std::unique_ptr<FakeUdisks>(new FakeUdisks(connection, std::move(state)));
}

// thread is declared last, so Serve starts only after connection, state and stop are initialised.
FakeUdisks::FakeUdisks(DBusConnection* connection, State state)
    : connection(connection), state(std::move(state)), thread([this] { Serve(); }) {}

FakeUdisks::~FakeUdisks() {
    // Serve checks stop between polls of at most 10 ms, so the join waits about one poll.
    stop = true;
    thread.join();
    // Given back at once, so that the next test's service can take the name.
    dbus_bus_release_name(connection, kService, nullptr);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

std::vector<std::string> FakeUdisks::Calls() const {
    std::lock_guard lock(mutex);
    return calls;
}

int FakeUdisks::InteractiveCalls() const {
    std::lock_guard lock(mutex);
    return interactive;
}

void FakeUdisks::Serve() {
    // read_write returns false once the connection is gone, which also ends the loop.
    while (!stop && dbus_connection_read_write(connection, 10)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            // Signals from the bus, such as name notices, are popped and dropped unanswered.
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) Handle(message);
            dbus_message_unref(message);
        }
    }
}

void FakeUdisks::Handle(DBusMessage* call) {
    const std::string path = Text(dbus_message_get_path(call));
    // On a path with no slash, rfind gives npos and npos + 1 wraps to 0, so the leaf is then the
    // whole path.
    const std::string leaf = path.substr(path.rfind('/') + 1);
    const std::string interface = Text(dbus_message_get_interface(call));
    const std::string member = Text(dbus_message_get_member(call));
    const bool onBlock = StartsWith(path, kBlockPrefix);
    const bool onDrive = StartsWith(path, kDrivePrefix);
    if (onBlock && interface == DBUS_INTERFACE_PROPERTIES && member == "Get") {
        AnswerProperty(call, leaf);
    } else if ((onBlock && interface == kFilesystem && member == "Unmount") ||
               (onDrive && interface == kDrive && (member == "Eject" || member == "PowerOff"))) {
        AnswerAction(call, leaf, member);
    } else {
        Send(dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method"));
    }
}

void FakeUdisks::AnswerProperty(DBusMessage* call, const std::string& block) {
    const char* interface = nullptr;
    const char* name = nullptr;
    // With no error object, malformed arguments leave interface and name null. Text turns them
    // into empty strings, and the last branch answers with an error.
    dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                          DBUS_TYPE_INVALID);
    // Held while reading state because AnswerAction rewrites filesystems on a successful unmount.
    std::lock_guard lock(mutex);
    const auto drive = state.driveOf.find(block);
    const auto filesystem = state.filesystems.find(block);
    DBusMessage* reply = nullptr;
    DBusMessageIter args;
    DBusMessageIter value;
    // Drive is returned wrapped in a variant of type o, as Properties.Get returns it.
    if (Text(interface) == kBlock && Text(name) == "Drive" && drive != state.driveOf.end()) {
        reply = dbus_message_new_method_return(call);
        const char* object = drive->second.c_str();
        dbus_message_iter_init_append(reply, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "o", &value);
        dbus_message_iter_append_basic(&value, DBUS_TYPE_OBJECT_PATH, &object);
        dbus_message_iter_close_container(&args, &value);
    } else if (Text(interface) == kFilesystem && Text(name) == "MountPoints" &&
               filesystem != state.filesystems.end()) {
        reply = dbus_message_new_method_return(call);
        DBusMessageIter points;
        dbus_message_iter_init_append(reply, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "aay", &value);
        dbus_message_iter_open_container(&value, DBUS_TYPE_ARRAY, "ay", &points);
        // An unmounted block gets an empty array. A block missing from filesystems falls to the
        // error below instead.
        if (filesystem->second) {
            // A mount point is a byte string with its terminator, as udisks2 sends it.
            static const char kPoint[] = "/media/user/DISK";
            const char* bytes = kPoint;
            DBusMessageIter point;
            dbus_message_iter_open_container(&points, DBUS_TYPE_ARRAY, "y", &point);
            dbus_message_iter_append_fixed_array(&point, DBUS_TYPE_BYTE, &bytes, sizeof kPoint);
            dbus_message_iter_close_container(&points, &point);
        }
        dbus_message_iter_close_container(&value, &points);
        dbus_message_iter_close_container(&args, &value);
    } else {
        reply = dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "no such property");
    }
    Send(reply);
}

void FakeUdisks::AnswerAction(DBusMessage* call, const std::string& leaf,
                              const std::string& method) {
    // For example, Eject on a path ending in teluvix_Disk_0123 is named Eject teluvix_Disk_0123,
    // the same form tests use in calls, refused and unanswered.
    const std::string name = method + " " + leaf;
    std::lock_guard lock(mutex);
    // Recorded before the outcome is chosen, so refused and unanswered calls still show in Calls.
    calls.push_back(name);
    if (!IsUnattended(call)) ++interactive;
    // Sends no reply at all, so the caller waits until its own timeout.
    if (state.unanswered.count(name)) return;
    if (state.refused.count(name)) {
        Send(dbus_message_new_error(call, "org.freedesktop.UDisks2.Error.Failed", "refused"));
        return;
    }
    // A successful Unmount clears the mount, so later MountPoints reads come back empty; Eject
    // changes no state.
    if (method == "Unmount") state.filesystems[leaf] = false;
    Send(dbus_message_new_method_return(call));
}

void FakeUdisks::Send(DBusMessage* reply) {
    // Skips the null that a failed message allocation returns.
    if (!reply) return;
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
    // Flushes at once so the reply does not wait for the next poll in Serve.
    dbus_connection_flush(connection);
}

}  // namespace veltro::test
