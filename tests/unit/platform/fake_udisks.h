#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace veltro::test {

// A stand-in for udisks2 on a test's bus: owns org.freedesktop.UDisks2 and answers the calls an
// eject makes, on a thread of its own. Blocks and drives are named by their object-path leaf.
class FakeUdisks {
  public:
    struct State {
        std::map<std::string, std::string> driveOf;  // block → drive object path
        std::map<std::string, bool> filesystems;     // block → mounted
        std::set<std::string> refused;               // calls answered with an error
        std::set<std::string> unanswered;            // calls never answered
    };

    // nullptr when the service name cannot be had on that bus.
    static std::unique_ptr<FakeUdisks> Start(const std::string& address, State state);
    ~FakeUdisks();
    FakeUdisks(const FakeUdisks&) = delete;
    FakeUdisks& operator=(const FakeUdisks&) = delete;

    // "Unmount sdb1", "Eject <drive leaf>", "PowerOff <drive leaf>", in order of arrival.
    std::vector<std::string> Calls() const;
    // Actions that came without auth.no_user_interaction set: each could have shown a password
    // prompt.
    int InteractiveCalls() const;

  private:
    FakeUdisks(DBusConnection* connection, State state);
    void Serve();
    void Handle(DBusMessage* call);
    void AnswerProperty(DBusMessage* call, const std::string& block);
    void AnswerAction(DBusMessage* call, const std::string& leaf, const std::string& method);
    void Send(DBusMessage* reply);

    DBusConnection* connection;
    mutable std::mutex mutex;
    State state;
    std::vector<std::string> calls;
    int interactive = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace veltro::test
