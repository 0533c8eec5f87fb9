#pragma once

#include "embedding/method_channel.h"

#include <QString>

namespace orvik::host {

inline constexpr const char* kDeviceDiagnosticsChannel = "app.orvik/device_diagnostics";

// Where the figures come from; tests point these at files of their own.
struct DiagnosticsSources {
    QString storageFolder;                               // the executable's folder
    QString memoryInfoPath = QStringLiteral("/proc/meminfo");
    QString processStatusPath = QStringLiteral("/proc/self/status");

    static DiagnosticsSources forRunningProgram();
};

// Storage, memory and process figures in bytes; a figure whose query fails is left
// out, so the map may be empty.
embedding::EncodableMap collectSystemMetrics(const DiagnosticsSources& sources);

// Answers every call once: "getSystemMetrics" with the figures, anything else with
// the not-implemented reply. Arguments are ignored.
void handleDeviceDiagnosticsCall(const embedding::MethodCall& call, embedding::MethodResult& result,
                                 const DiagnosticsSources& sources);

} // namespace orvik::host
