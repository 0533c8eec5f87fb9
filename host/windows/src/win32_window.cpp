/*
 * Runs a top-level window that keeps one child filling its client area. CreateTopLevel registers
 * the window class if needed, scales the requested position and size to the monitor, and creates
 * the window; WindowProcedure ties the window to its object at WM_NCCREATE and passes later
 * messages to the virtual HandleMessage. Derived classes add content in OnCreated and release it
 * in OnDestroyed. The objects share a count and one class registration, both unlocked, so they
 * belong on a single thread.
 */
#include "win32_window.h"

#include <cwchar>

namespace orvik::winhost {
namespace {

// Counts Win32Window objects, not open windows: an object counts from its constructor, before it
// has a window.
int g_activeWindows = 0;

// Registered on first use, unregistered when the last window object is gone.
class WindowClassRegistration {
public:
    static WindowClassRegistration& Instance()
    {
        static WindowClassRegistration registration;
        return registration;
    }

    const wchar_t* Ensure()
    {
        if (!m_registered) {
            WNDCLASSW windowClass{};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = &Win32Window::WindowProcedure;
            windowClass.hInstance = ::GetModuleHandleW(nullptr);
            windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
            windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kAppIconId));
            windowClass.lpszClassName = kWindowClassName;
            ::RegisterClassW(&windowClass);
            m_registered = true;
        }
        return kWindowClassName;
    }

    void Unregister()
    {
        ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr));
        m_registered = false;
    }

    bool registered() const { return m_registered; }

private:
    bool m_registered = false;
};

// Windows 10 before the Creators Update scales the non-client area only on request;
// older systems lack the call, so it is looked up by name.
void EnableFullDpiSupportIfAvailable(HWND window)
{
    HMODULE user32 = ::LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    ::FreeLibrary(user32);
}

int Scale(int value, double scale)
{
    // The fraction is cut off: at 120 DPI the scale is 1.25, so 1280 becomes 1600 and 10 becomes
    // 12.
    return static_cast<int>(value * scale);
}

} // namespace

Win32Window::Win32Window(EngineLibrary& engineLibrary, SystemCalls& system)
    : m_engineLibrary(engineLibrary), m_system(system)
{
    ++g_activeWindows;
}

Win32Window::~Win32Window()
{
    // Lowered first, since the call below unregisters the class when the count is 0. That call
    // skips OnDestroyed, whose override is out of reach in a base destructor, so a derived class
    // must release its own content.
    --g_activeWindows;
    DestroyTopLevelAsBase();
}

int Win32Window::ActiveWindowCount()
{
    return g_activeWindows;
}

bool Win32Window::ClassRegistered()
{
    return WindowClassRegistration::Instance().registered();
}

bool Win32Window::CreateTopLevel(const std::wstring& title, Point origin, Size size)
{
    // Closes a window left from an earlier call. OnDestroyed runs even when there was none, so
    // overrides must cope with having nothing to release.
    DestroyTopLevel();
    const wchar_t* windowClass = WindowClassRegistration::Instance().Ensure();

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const double scale = m_engineLibrary.MonitorDpi(monitor) / 96.0;

    HWND window = ::CreateWindowW(windowClass, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                  Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale),
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    // A false result leaves the window in existence; RunHost then destroys the object, which
    // closes it.
    return OnCreated();
}

void Win32Window::DestroyTopLevel()
{
    OnDestroyed();
    DestroyTopLevelAsBase();
}

void Win32Window::DestroyTopLevelAsBase()
{
    if (m_window) {
        // Cleared before the call: DestroyWindow sends WM_DESTROY at once, whose handler comes
        // back here and must find nothing left to destroy.
        HWND window = m_window;
        m_window = nullptr;
        ::DestroyWindow(window);
    }
    // After DestroyWindow, since Windows refuses to unregister a class that a window still uses.
    if (g_activeWindows == 0)
        WindowClassRegistration::Instance().Unregister();
}

bool Win32Window::ShowNormal()
{
    // ShowWindow reports whether the window was visible before, so showing a hidden window returns
    // false even when it works.
    return ::ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

RECT Win32Window::ClientArea() const
{
    RECT area{};
    ::GetClientRect(m_window, &area);
    return area;
}

void Win32Window::AttachChildContent(HWND child)
{
    m_child = child;
    ::SetParent(child, m_window);
    const RECT area = ClientArea();
    ::MoveWindow(child, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    ::SetFocus(child);
}

void Win32Window::ApplyTitleBarTheme(HWND window)
{
    const std::optional<DWORD> light = m_system.AppsUseLightTheme();
    if (!light)
        return;
    // The registry value asks about light: 0 gives a dark title bar, any other number a light one.
    m_system.SetDarkTitleBar(window, *light == 0 ? TRUE : FALSE);
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableFullDpiSupportIfAvailable(window);
        // Set now, not after CreateWindowW returns, so messages sent during creation already find
        // the handle.
        self->m_window = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // Null for messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO; they get the
    // default handling.
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        // The last message of the window: the object no longer answers for it, and the
        // handle it stored was already cleared at WM_DESTROY.
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    if (self)
        return self->HandleMessage(window, message, wparam, lparam);
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Windows is already destroying the window, so the cleared handle keeps DestroyTopLevel
        // from doing it again. A parent gets WM_DESTROY before its children, so OnDestroyed can
        // still release a live child window.
        m_window = nullptr;
        DestroyTopLevel();
        if (m_quitOnDestroy)
            ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows' proposed rectangle for the new DPI; the resize then brings WM_SIZE, which
        // refits the child.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_child) {
            const RECT area = ClientArea();
            ::MoveWindow(m_child, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_child)
            ::SetFocus(m_child);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    case WM_SETTINGCHANGE:
        // Switching the app theme announces itself as "ImmersiveColorSet", which need
        // not come with a colourisation change.
        if (lparam && std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
            ApplyTitleBarTheme(window);
            return 0;
        }
        break;
    default:
        break;
    }
    // The window argument, not the stored handle: the two differ once WM_DESTROY has
    // cleared the handle.
    return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace orvik::winhost
