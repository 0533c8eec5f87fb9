#pragma once

// What the host needs from the UI engine's Windows embedding library, as an interface
// of our own: the host is written against it, and the engine behind it is chosen at
// link time (this build carries a stand-in; see standin_engine.h).

#include "embedding/portable_method_codec.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvik::winhost {

using embedding::portable::Bytes;

// The project the engine runs: the "data" folder holds the compiled application
// ("app.so"), its assets folder and the ICU data file ("icudtl.dat").
struct EngineProject {
    std::wstring dataFolder;
    std::vector<std::string> arguments;

    std::wstring applicationLibrary() const { return dataFolder + L"\\app.so"; }
    std::wstring assetsFolder() const { return dataFolder + L"\\assets"; }
    std::wstring icuDataFile() const { return dataFolder + L"\\icudtl.dat"; }
};

// Named channels between the host and the application, carrying opaque bytes. Every
// message gets exactly one reply; a channel without a handler replies with nothing.
class BinaryMessenger {
public:
    using Reply = std::function<void(const Bytes& reply)>;
    using Handler = std::function<void(const Bytes& message, const Reply& reply)>;

    virtual ~BinaryMessenger() = default;
    // An empty handler removes the channel's handler.
    virtual void SetMessageHandler(const std::string& channel, Handler handler) = 0;
    virtual void Send(const std::string& channel, const Bytes& message, Reply reply) = 0;
};

class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual const std::string& Name() const = 0;
    virtual BinaryMessenger& Messenger() = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual BinaryMessenger& Messenger() = 0;
    virtual void ReloadSystemFonts() = 0;
    // Called once, on the UI thread, after the next frame is drawn.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
    virtual PluginRegistrar& RegistrarForPlugin(const std::string& name) = 0;
};

class EngineView {
public:
    virtual ~EngineView() = default;
    virtual HWND NativeWindow() const = 0;
};

// The engine and its view, made together at a size in physical pixels.
class ViewController {
public:
    virtual ~ViewController() = default;
    // Null when the application could not be started.
    virtual Engine* engine() = 0;
    virtual EngineView* view() = 0;
    // Offers a message of the top-level window to the engine first; a value means the
    // engine handled it and that is the window procedure's result.
    virtual std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                            LPARAM lparam) = 0;
    virtual void ForceRedraw() = 0;
};

class EngineLibrary {
public:
    virtual ~EngineLibrary() = default;
    virtual std::unique_ptr<ViewController> CreateViewController(int width, int height,
                                                                 const EngineProject& project) = 0;
    virtual UINT MonitorDpi(HMONITOR monitor) = 0;
    // After the host has made a console, the engine points its own output at it.
    virtual void ResyncOutputStreams() = 0;
};

} // namespace orvik::winhost
