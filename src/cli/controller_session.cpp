#include "cli/controller_session.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "app/texts.h"

namespace veltro::cli {

namespace {

// The command line never ejects anything except through its eject command.
class NoDisks : public DiskSystem {
  public:
    std::vector<RemovableDisk> RemovableDisks() override { return {}; }
    bool Eject(const RemovableDisk&) override { return false; }
};

}  // namespace

ControllerSession::ControllerSession(CliContext& context)
    : context(context),
      view(context.options.answer, context.options.json),
      disks(std::make_unique<NoDisks>()),
      dialog(std::make_unique<CVeltroDlg>(context.session.Backend(), host, view, *disks)) {
    host.SetClient(dialog.get());
    VersionHosts hosts;
    hosts.ApplyEnvironment();
    for (const auto& [row, address] : context.options.versionHosts) hosts.Override(row, address);
    privateFolder = platform::TempDir::Create();
    if (privateFolder) dialog->SetNetwork(privateFolder->Path(), &archivers, hosts);
}

void ControllerSession::WaitForVersionCheck() {
    while (dialog->versionCheckActive) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

void ControllerSession::WaitForWorker() {
    while (dialog->workerRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    QCoreApplication::processEvents();
}

ControllerSession::~ControllerSession() {
    dialog.reset();
    host.SetClient(nullptr);
}

bool ControllerSession::StartAndIdentify() {
    dialog->OnInitDialog();
    if (!dialog->m_hid.connected) {
        Fail(context, context.session.NoDeviceText());
        return false;
    }
    dialog->Identify();
    if (!dialog->m_hid.connected) {
        Fail(context, std::string(texts::kNotConnected) +
                          " (identification failed: the device did not answer, or its brand is "
                          "not accepted by this build)");
        return false;
    }
    return true;
}

}  // namespace veltro::cli
