#pragma once

// The engine layer this build carries. The real UI engine and the application it runs
// need Qt, libmpv, SQLite and OpenSSL built for Windows, which this machine does not
// have; the stand-in keeps the host's side of every call real (a child window that
// fills the client area, the next frame after a posted message, the monitor's DPI, an
// in-process messenger) and records what reached it so tests can check the host.

#include "engine_library.h"

#include <objbase.h>

#include <map>
#include <string>
#include <vector>

namespace orvik::winhost {

// What the host asked of the stand-in, in order.
struct StandInRecord {
    std::vector<EngineProject> projects;   // one per view controller asked for
    std::vector<APTTYPE> apartments;       // the caller's COM apartment at each
    std::vector<UINT> forwardedMessages;   // top-level messages offered to the engine
    std::vector<std::string> registrars;   // plugin registrars asked for, by name
    std::vector<std::string> events;       // handlers removed, controllers destroyed
    int fontReloads = 0;
    int redraws = 0;
    int framesDrawn = 0;
    int outputResyncs = 0;
};

class StandInEngineLibrary : public EngineLibrary {
public:
    std::unique_ptr<ViewController> CreateViewController(int width, int height,
                                                         const EngineProject& project) override;
    UINT MonitorDpi(HMONITOR monitor) override;
    void ResyncOutputStreams() override;

    StandInRecord& record() { return m_record; }

private:
    StandInRecord m_record;
};

inline constexpr const wchar_t* kStandInViewClass = L"OrvikEngineView";

} // namespace orvik::winhost
