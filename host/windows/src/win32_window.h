#pragma once

#include "engine_library.h"
#include "system_calls.h"

#include <windows.h>

#include <string>

namespace orvik::winhost {

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

// A DPI-aware top-level window whose title bar follows the user's light or dark app
// theme. Geometry is given in logical pixels and scaled by the DPI of the monitor the
// window opens on. Subclasses put their content in through OnCreated and
// AttachChildContent.
class Win32Window {
public:
    // The engine library tells the monitor's DPI; `system` makes the theme calls.
    explicit Win32Window(EngineLibrary& engineLibrary, SystemCalls& system = SystemCalls::Real());
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window, hidden; an earlier window of this object is destroyed first.
    // False when the window cannot be made or OnCreated refuses.
    bool CreateTopLevel(const std::wstring& title, Point origin, Size size);
    void DestroyTopLevel();
    void SetQuitOnDestroy(bool quit) { m_quitOnDestroy = quit; }
    // Whether the window was visible before.
    bool ShowNormal();
    RECT ClientArea() const;
    void AttachChildContent(HWND child);

    HWND handle() const { return m_window; }
    HWND child() const { return m_child; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void ApplyTitleBarTheme(HWND window);

    // Live Win32Window objects in this process.
    static int ActiveWindowCount();
    static bool ClassRegistered();

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreated() { return true; }
    virtual void OnDestroyed() {}

    SystemCalls& system() { return m_system; }

private:
    // The destructor's teardown: the subclass is gone by then, so no virtual calls.
    void DestroyTopLevelAsBase();

    EngineLibrary& m_engineLibrary;
    SystemCalls& m_system;
    bool m_quitOnDestroy = false;
    HWND m_window = nullptr;
    HWND m_child = nullptr;
};

inline constexpr const wchar_t* kWindowClassName = L"ORVIK_FREE_WINDOW";
// The icon group in the executable's resources.
inline constexpr int kAppIconId = 101;

} // namespace orvik::winhost
