#pragma once

#include "method_channel.h"
#include "system_calls.h"

namespace orvik::winhost {

inline constexpr const char* kDeviceDiagnosticsChannel = "app.orvik/device_diagnostics";

// Storage, memory and process figures in bytes, each as int64; a figure whose query
// fails is left out, so the map may be empty.
codec::EncodableMap CollectSystemMetrics(SystemCalls& system);

// Answers every call once, before returning: "getSystemMetrics" (arguments ignored)
// with the figures, any other method with the not-implemented reply.
void HandleDeviceDiagnosticsCall(const codec::MethodCall& call, MethodResult& result, SystemCalls& system);

} // namespace orvik::winhost
