#pragma once

// Reaches into the window's controller for tests that set up a state whose real road is long
// (a device record from an earlier identification, a version found by a check).

#include "app/veltro_dlg.h"

namespace veltro {

struct DialogTestAccess {
    static DeviceInfo& Device(CVeltroDlg& d) { return d.device; }
    static std::int32_t& NetVersion(CVeltroDlg& d) { return d.netVersion; }
    static std::string& PackageUrl(CVeltroDlg& d) { return d.packageUrl; }
    static int& VersionCheckActive(CVeltroDlg& d) { return d.versionCheckActive; }
    static UpdateCounters& Counters(CVeltroDlg& d) { return d.counters; }
    static std::stop_source& VersionCheckStop(CVeltroDlg& d) { return d.versionCheckStop; }
    static ProgramState& State(CVeltroDlg& d) { return d.state; }
};

}  // namespace veltro
