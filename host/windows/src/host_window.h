#pragma once

#include "engine_library.h"
#include "method_channel.h"
#include "win32_window.h"

#include <memory>

namespace orvik::winhost {

// The main window: it hosts the engine's view in its client area, registers the video
// plugins, answers the diagnostics channel and shows itself at the engine's first frame.
class HostWindow : public Win32Window {
public:
    HostWindow(EngineProject project, EngineLibrary& engineLibrary, SystemCalls& system = SystemCalls::Real());
    ~HostWindow() override;

    ViewController* viewController() const { return m_controller.get(); }

protected:
    bool OnCreated() override;
    void OnDestroyed() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    // The channel lives on the engine's messenger, so it goes before the controller.
    void DropEngine();

    EngineProject m_project;
    EngineLibrary& m_engineLibrary;
    std::unique_ptr<ViewController> m_controller;
    std::unique_ptr<MethodChannel> m_diagnostics;
};

inline constexpr const char* kVideoLibrariesPlugin = "OrvikVideoLibraries";
inline constexpr const char* kVideoOutputPlugin = "OrvikVideoOutput";

} // namespace orvik::winhost
