#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/hid_backend.h"

namespace veltro::test {

// A connection that hands every call to another; a test's own connection overrides only the
// calls it watches or changes.
class PassingConnection : public HidConnection {
  public:
    explicit PassingConnection(std::unique_ptr<HidConnection> inner) : inner(std::move(inner)) {}
    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int timeoutMs) override {
        return inner->Write(report, length, transferred, timeoutMs);
    }
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred,
              int timeoutMs, const CancelToken& cancel) override {
        return inner->Read(report, capacity, transferred, timeoutMs, cancel);
    }
    HidIoError LastError() const override { return inner->LastError(); }

  protected:
    std::unique_ptr<HidConnection> inner;
};

// A backend that lists what another lists and hands each connection it opens to Wrap.
class PassingBackend : public HidBackend {
  public:
    explicit PassingBackend(HidBackend& inner) : inner(inner) {}
    std::vector<HidInterfaceInfo> Enumerate() override { return inner.Enumerate(); }
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override {
        std::unique_ptr<HidConnection> connection = inner.Open(path, error);
        return connection ? Wrap(std::move(connection)) : nullptr;
    }

  protected:
    virtual std::unique_ptr<HidConnection> Wrap(std::unique_ptr<HidConnection> connection) = 0;

  private:
    HidBackend& inner;
};

}  // namespace veltro::test
