#pragma once

#include <dbus/dbus.h>

#include <memory>
#include <optional>
#include <string>

namespace veltro::platform {

struct DbusMessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using DbusMessagePtr = std::unique_ptr<DBusMessage, DbusMessageRelease>;

// A private connection to one message bus. Every call is bounded by the time-out it is given, so
// a bus or a service that stops answering fails the call instead of blocking the caller.
class DbusBus {
  public:
    // An empty address means the system bus.
    static std::unique_ptr<DbusBus> Connect(const std::string& address, int timeoutMs);
    ~DbusBus();
    DbusBus(const DbusBus&) = delete;
    DbusBus& operator=(const DbusBus&) = delete;

    // Sends a method call and waits for its reply; nullptr for an error reply, a time-out or a
    // lost connection.
    DbusMessagePtr Call(DbusMessagePtr call, int timeoutMs);
    // The value of a property, as the reply message positioned on its variant.
    DbusMessagePtr GetProperty(const std::string& service, const std::string& object,
                               const std::string& interface, const std::string& name,
                               int timeoutMs);

  private:
    explicit DbusBus(DBusConnection* connection) : connection(connection) {}
    DBusConnection* connection;
};

// A method call on a service's object; nullptr when the names are malformed.
DbusMessagePtr NewMethodCall(const std::string& service, const std::string& object,
                             const std::string& interface, const std::string& method);
// Appends the a{sv} options argument with auth.no_user_interaction set: the program runs its
// passes unattended, so a call that needs a password must fail rather than ask for one.
bool AppendUnattendedOptions(DBusMessage* call);
// Opens the variant that a Properties.Get reply carries; false when the reply holds none.
bool OpenVariant(DBusMessage* reply, DBusMessageIter* value);

}  // namespace veltro::platform
