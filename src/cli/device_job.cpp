#include "cli/device_job.h"

#include <QEventLoop>

#include "app/device_owner.h"
#include "platform/qt/signal_watch.h"

namespace veltro::cli {

void RunDeviceJob(const std::function<void(const CancelToken&)>& job) {
    CancelSource cancel;
    QEventLoop loop;
    platform::SignalWatch* interrupts = platform::SignalWatch::Current();
    // A signal that came before the job started cancels it at the first turn of the loop.
    if (interrupts) interrupts->OnSignal([&cancel] { cancel.request_stop(); });
    DeviceOwner owner;
    owner.Submit([&] {
        job(cancel.get_token());
        // Queued: delivered once exec() runs, however early the job ends.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    if (interrupts) interrupts->OnSignal({});
}

}  // namespace veltro::cli
