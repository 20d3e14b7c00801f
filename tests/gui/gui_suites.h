#pragma once

// The suites of test_gui register themselves; `test_gui SUITE [Qt Test options]` runs one of
// them, `test_gui` runs all.

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace veltro::test {

using SuiteFactory = std::function<std::unique_ptr<QObject>()>;

std::map<std::string, SuiteFactory>& Suites();

struct SuiteRegistrar {
    SuiteRegistrar(const char* name, SuiteFactory factory) {
        Suites().emplace(name, std::move(factory));
    }
};

}  // namespace veltro::test

#define VELTRO_GUI_SUITE(Class)                                   \
    static const ::veltro::test::SuiteRegistrar registrar##Class( \
        #Class, [] { return std::unique_ptr<QObject>(new Class); })
