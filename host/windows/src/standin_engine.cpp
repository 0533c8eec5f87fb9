/*
 * Plays the engine's part for the host and logs requests in a StandInRecord. CreateViewController
 * builds a StandInEngine when the project's application library exists as a file, and wraps it, or
 * nothing, in a controller. The engine owns a child window whose frames are posted messages:
 * ViewProcedure receives one and DrawFrame runs the pending next-frame callback. Registrars share
 * the engine's one messenger, which calls handlers in process. Controller, engine and messenger
 * refer to the library's record, so the library must outlive its controllers.
 */
#include "standin_engine.h"

#include <objbase.h>
#include <shellscalingapi.h>

namespace orvik::winhost {
namespace {

// Posted to the view when a frame is due; drawing it runs the next-frame callback.
constexpr UINT kDrawFrameMessage = WM_APP + 0x41;

HINSTANCE ThisModule()
{
    return ::GetModuleHandleW(nullptr);
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class StandInMessenger : public BinaryMessenger {
public:
    explicit StandInMessenger(StandInRecord& record) : m_record(record) {}

    void SetMessageHandler(const std::string& channel, Handler handler) override
    {
        if (handler) {
            m_handlers[channel] = std::move(handler);
        } else if (m_handlers.erase(channel) > 0) {
            // Logged when a handler was really there: clearing an unused channel, or the same one
            // twice, adds no further event.
            m_record.events.push_back("handler removed: " + channel);
        }
    }

    void Send(const std::string& channel, const Bytes& message, Reply reply) override
    {
        const auto found = m_handlers.find(channel);
        if (found == m_handlers.end()) {
            if (reply)
                reply({});
            return;
        }
        // A copy: the handler may replace itself while it runs.
        const Handler handler = found->second;
        handler(message, reply ? reply : Reply([](const Bytes&) {}));
    }

private:
    StandInRecord& m_record;
    std::map<std::string, Handler> m_handlers;
};

class StandInRegistrar : public PluginRegistrar {
public:
    StandInRegistrar(std::string name, BinaryMessenger& messenger) : m_name(std::move(name)), m_messenger(messenger) {}
    const std::string& Name() const override { return m_name; }
    BinaryMessenger& Messenger() override { return m_messenger; }

private:
    std::string m_name;
    BinaryMessenger& m_messenger;
};

// One object is both engine and view, so a controller's engine() and view() are null together.
// Registrars keep a reference to the messenger, which is declared before them and therefore
// destroyed after them.
class StandInEngine : public Engine, public EngineView {
public:
    StandInEngine(StandInRecord& record, int width, int height) : m_record(record), m_messenger(record)
    {
        RegisterViewClass();
        // Made as a message-only child; attaching it to the top-level window makes it
        // an ordinary child there.
        m_view = ::CreateWindowExW(0, kStandInViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width,
                                   height, HWND_MESSAGE, nullptr, ThisModule(), this);
        // Posted, not sent: the frame waits in the thread's queue, which leaves the host time to
        // set its callback after construction.
        if (m_view)
            ::PostMessageW(m_view, kDrawFrameMessage, 0, 0);
    }

    ~StandInEngine() override
    {
        // The pointer is cleared before DestroyWindow, as the messages that call sends must not
        // reach an engine halfway through its destructor.
        if (m_view) {
            ::SetWindowLongPtrW(m_view, GWLP_USERDATA, 0);
            ::DestroyWindow(m_view);
        }
    }

    bool valid() const { return m_view != nullptr; }

    BinaryMessenger& Messenger() override { return m_messenger; }
    void ReloadSystemFonts() override { ++m_record.fontReloads; }
    void SetNextFrameCallback(std::function<void()> callback) override { m_frameCallback = std::move(callback); }

    PluginRegistrar& RegistrarForPlugin(const std::string& name) override
    {
        m_record.registrars.push_back(name);
        // A new name starts as a null entry and is filled below; asking again returns the same
        // registrar, though the record lists both requests.
        auto& registrar = m_registrars[name];
        if (!registrar)
            registrar = std::make_unique<StandInRegistrar>(name, m_messenger);
        return *registrar;
    }

    HWND NativeWindow() const override { return m_view; }

    void ScheduleFrame()
    {
        // Requests are not merged: the constructor's frame and one ForceRedraw give redraws 1 but
        // framesDrawn 2, and a callback set in between runs with the first frame.
        ++m_record.redraws;
        if (m_view) {
            ::InvalidateRect(m_view, nullptr, FALSE);
            ::PostMessageW(m_view, kDrawFrameMessage, 0, 0);
        }
    }

private:
    static void RegisterViewClass()
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &StandInEngine::ViewProcedure;
        windowClass.hInstance = ThisModule();
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kStandInViewClass;
        // Registering again fails harmlessly while the class exists.
        ::RegisterClassExW(&windowClass);
    }

    static LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // lpCreateParams is the `this` given to CreateWindowExW; keeping it in the window's user
        // data lets this static procedure find its engine.
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* engine = reinterpret_cast<StandInEngine*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (engine && message == kDrawFrameMessage) {
            engine->DrawFrame();
            return 0;
        }
        if (message == WM_PAINT) {
            // BeginPaint also validates the update region; without it Windows would keep
            // generating WM_PAINT.
            PAINTSTRUCT paint;
            HDC dc = ::BeginPaint(window, &paint);
            HBRUSH brush = ::CreateSolidBrush(RGB(0x07, 0x16, 0x10));
            ::FillRect(dc, &paint.rcPaint, brush);
            ::DeleteObject(brush);
            ::EndPaint(window, &paint);
            return 0;
        }
        if (message == WM_NCDESTROY)
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    void DrawFrame()
    {
        ++m_record.framesDrawn;
        // Taken out before it runs, so it fires for one frame, and the callback may set a
        // successor without destroying itself mid-call.
        std::function<void()> callback = std::move(m_frameCallback);
        m_frameCallback = nullptr;
        if (callback)
            callback();
    }

    StandInRecord& m_record;
    StandInMessenger m_messenger;
    std::map<std::string, std::unique_ptr<StandInRegistrar>> m_registrars;
    std::function<void()> m_frameCallback;
    HWND m_view = nullptr;
};

class StandInViewController : public ViewController {
public:
    StandInViewController(StandInRecord& record, std::unique_ptr<StandInEngine> engine)
        : m_record(record), m_engine(std::move(engine))
    {
    }

    ~StandInViewController() override
    {
        m_engine.reset();
        m_record.events.push_back("view controller destroyed");
    }

    Engine* engine() override { return m_engine.get(); }
    EngineView* view() override { return m_engine.get(); }

    std::optional<LRESULT> HandleTopLevelWindowProc(HWND, UINT message, WPARAM, LPARAM) override
    {
        // Noted and declined: an empty result tells the host to go on handling the message itself.
        m_record.forwardedMessages.push_back(message);
        return std::nullopt;
    }

    void ForceRedraw() override
    {
        if (m_engine)
            m_engine->ScheduleFrame();
    }

private:
    StandInRecord& m_record;
    std::unique_ptr<StandInEngine> m_engine;
};

} // namespace

std::unique_ptr<ViewController> StandInEngineLibrary::CreateViewController(int width, int height,
                                                                           const EngineProject& project)
{
    m_record.projects.push_back(project);
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    // On failure, as on a thread without COM, the value is set back to APTTYPE_CURRENT, so
    // apartments still gains one entry per entry in projects.
    if (FAILED(::CoGetApartmentType(&type, &qualifier)))
        type = APTTYPE_CURRENT;
    m_record.apartments.push_back(type);

    // Without the compiled application there is nothing to run: no engine, no view.
    std::unique_ptr<StandInEngine> engine;
    if (IsFile(project.applicationLibrary())) {
        engine = std::make_unique<StandInEngine>(m_record, width, height);
        // A failed window gives the same result as a missing library: a controller whose engine()
        // and view() are null, which the caller must check.
        if (!engine->valid())
            engine.reset();
    }
    return std::make_unique<StandInViewController>(m_record, std::move(engine));
}

UINT StandInEngineLibrary::MonitorDpi(HMONITOR monitor)
{
    UINT dpiX = 0;
    UINT dpiY = 0;
    // A failed query counts as 96 DPI, which CreateTopLevel turns into a scale of 1.0.
    if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return USER_DEFAULT_SCREEN_DPI;
    return dpiX;
}

void StandInEngineLibrary::ResyncOutputStreams()
{
    ++m_record.outputResyncs;
}

} // namespace orvik::winhost
