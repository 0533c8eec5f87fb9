#include "host_window.h"

#include "device_diagnostics.h"

namespace orvik::winhost {

HostWindow::HostWindow(EngineProject project, EngineLibrary& engineLibrary, SystemCalls& system)
    : Win32Window(engineLibrary, system), m_project(std::move(project)), m_engineLibrary(engineLibrary)
{
}

HostWindow::~HostWindow()
{
    DropEngine();
}

void HostWindow::DropEngine()
{
    m_diagnostics.reset();
    m_controller.reset();
}

bool HostWindow::OnCreated()
{
    if (!Win32Window::OnCreated())
        return false;

    const RECT frame = ClientArea();
    m_controller.reset();
    m_controller = m_engineLibrary.CreateViewController(frame.right - frame.left, frame.bottom - frame.top, m_project);
    if (!m_controller || !m_controller->engine() || !m_controller->view()) {
        // Nothing runs behind a controller without an engine: no message goes there.
        m_controller.reset();
        return false;
    }
    Engine& engine = *m_controller->engine();

    // The video libraries before the video output, which draws through them.
    engine.RegistrarForPlugin(kVideoLibrariesPlugin);
    engine.RegistrarForPlugin(kVideoOutputPlugin);

    m_diagnostics = std::make_unique<MethodChannel>(engine.Messenger(), kDeviceDiagnosticsChannel);
    SystemCalls& calls = system();
    m_diagnostics->SetMethodCallHandler([&calls](const codec::MethodCall& call, MethodResult& result) {
        HandleDeviceDiagnosticsCall(call, result, calls);
    });

    AttachChildContent(m_controller->view()->NativeWindow());

    engine.SetNextFrameCallback([this] { ShowNormal(); });
    // A frame must be pending even if the first one was drawn before the callback was set.
    m_controller->ForceRedraw();
    return true;
}

void HostWindow::OnDestroyed()
{
    if (m_controller)
        DropEngine();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_controller) {
        if (const std::optional<LRESULT> result = m_controller->HandleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && m_controller && m_controller->engine())
        m_controller->engine()->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

} // namespace orvik::winhost
