/*
 * Answers a method call with disk, memory and process figures taken from Windows through the
 * SystemCalls interface. The collector first finds the executable's folder, which selects the
 * volume to measure, then makes three independent queries. It builds the map only from those that
 * succeeded, so one failure does not cost the other figures.
 */
#include "device_diagnostics.h"

#include <psapi.h>

#include <cwchar>
#include <string>

namespace orvik::winhost {
namespace {

// The structure sizes the queries are made with.
static_assert(sizeof(MEMORYSTATUSEX) == 64);
// This size holds only for the 64-bit layout, so a 32-bit build stops here.
static_assert(sizeof(PROCESS_MEMORY_COUNTERS_EX) == 80);

std::int64_t Signed(ULONGLONG value)
{
    // Values up to 2^63 - 1 are kept as they are; a larger one would turn negative.
    return static_cast<std::int64_t>(value);
}

// The executable's folder with its trailing separator; a path without one stays whole.
std::wstring ExecutableFolder(SystemCalls& system)
{
    wchar_t buffer[MAX_PATH] = {};
    // A path cut to the buffer may or may not keep its terminator; read up to it.
    if (system.ModuleFileName(buffer, MAX_PATH) == 0)
        buffer[0] = L'\0';
    std::wstring path(buffer, ::wcsnlen(buffer, MAX_PATH));
    if (!path.empty()) {
        // Either separator counts, and the last one is kept: "C:\app\run.exe" becomes "C:\app\".
        const std::size_t cut = path.find_last_of(L"\\/");
        if (cut != std::wstring::npos)
            path.resize(cut + 1);
    }
    return path;
}

} // namespace

codec::EncodableMap CollectSystemMetrics(SystemCalls& system)
{
    const std::wstring folder = ExecutableFolder(system);
    ULARGE_INTEGER freeForCaller{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER totalFree{};
    const bool disk = system.DiskFreeSpace(folder.c_str(), &freeForCaller, &total, &totalFree) != 0;

    MEMORYSTATUSEX memory{};
    // Windows reads the structure's size from this field and fails the query if it is not set
    // beforehand.
    memory.dwLength = sizeof memory;
    const bool memoryKnown = system.MemoryStatus(&memory) != 0;

    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    const bool process = system.ProcessMemory(&counters, sizeof counters) != 0;

    codec::EncodableMap map;
    if (disk) {
        // The figure is what the caller may use, which disk quotas can make smaller than the
        // volume's whole free space.
        map.emplace_back("freeStorageBytes", Signed(freeForCaller.QuadPart));
        map.emplace_back("totalStorageBytes", Signed(total.QuadPart));
    }
    if (memoryKnown) {
        map.emplace_back("availableMemoryBytes", Signed(memory.ullAvailPhys));
        map.emplace_back("totalMemoryBytes", Signed(memory.ullTotalPhys));
    }
    if (process)
        map.emplace_back("processMemoryBytes", Signed(counters.WorkingSetSize));
    return map;
}

void HandleDeviceDiagnosticsCall(const codec::MethodCall& call, MethodResult& result, SystemCalls& system)
{
    if (call.method != "getSystemMetrics") {
        result.NotImplemented();
        return;
    }
    result.Success(CollectSystemMetrics(system));
}

} // namespace orvik::winhost
