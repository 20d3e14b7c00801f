#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <vector>

#include "gui/veltro_app.h"
#include "gui_suites.h"

namespace veltro::test {

std::map<std::string, SuiteFactory>& Suites() {
    static std::map<std::string, SuiteFactory> suites;
    return suites;
}

}  // namespace veltro::test

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    veltro::gui::PrepareApplication(app);
    // The user state of the window and of every copy of the program a test starts (the records
    // of unfinished updates) stays out of the home of whoever runs the tests.
    const QTemporaryDir stateFolder;
    if (!stateFolder.isValid()) return 2;
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateFolder.path()));

    std::vector<char*> rest{argv[0]};
    std::string only;
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        if (!veltro::test::Suites().count(only)) {
            std::fprintf(stderr, "unknown suite %s\n", argv[1]);
            return 2;
        }
    }
    for (int i = only.empty() ? 1 : 2; i < argc; ++i) rest.push_back(argv[i]);

    int failed = 0;
    for (const auto& [name, make] : veltro::test::Suites()) {
        if (!only.empty() && name != only) continue;
        const auto suite = make();
        failed += QTest::qExec(suite.get(), static_cast<int>(rest.size()), rest.data());
    }
    return failed == 0 ? 0 : 1;
}
