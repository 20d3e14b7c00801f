#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace veltro::test {

// A message bus of the test's own: a dbus-daemon on a socket in a private temporary folder,
// ended with the object.
class PrivateBus {
  public:
    // nullptr, with the reason, when no daemon could be started here.
    static std::unique_ptr<PrivateBus> Start(std::string* why);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const { return address; }

  private:
    PrivateBus() = default;
    std::string folder;
    std::string address;
    pid_t daemon = -1;
};

}  // namespace veltro::test
