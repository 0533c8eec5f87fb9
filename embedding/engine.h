#pragma once

#include "app_launch.h"
#include "binary_messenger.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace orvik::embedding {

// Where the engine finds the application: the "data" folder holds the compiled
// application ("app.so") and its assets folder ("assets").
struct EngineProject {
    QString dataFolder;
    QStringList arguments;

    QString applicationLibrary() const;
    QString assetsFolder() const;
    // The "data" folder beside the running executable.
    static EngineProject besideExecutable(QStringList arguments);
};

class Engine;

// What a plugin gets when it registers: the engine's messenger and its QML engine, on
// which it registers its item types before the application's entry runs.
class PluginRegistrar {
public:
    PluginRegistrar(Engine& engine, QString name) : m_engine(engine), m_name(std::move(name)) {}
    const QString& name() const { return m_name; }
    BinaryMessenger& messenger();
    QQmlEngine& qmlEngine();

private:
    Engine& m_engine;
    QString m_name;
};

// The UI engine: a QML engine and its window, running the application loaded from the
// project. The entry runs from the event loop after construction, so plugins
// registered right after the engine is made are in place before any application code.
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(EngineProject project, QObject* parent = nullptr);
    ~Engine() override;

    // Loads the application and queues its entry; false when the library or its entry
    // cannot be found (the engine then has no view).
    bool start(QSize logicalSize);

    QQuickWindow* window() const { return m_window.get(); }
    QQmlEngine* qmlEngine() const { return m_qmlEngine.get(); }
    BinaryMessenger& messenger() { return m_messenger; }
    const EngineProject& project() const { return m_project; }
    QString loadError() const { return m_loadError; }

    // One registrar per plugin name, made on first request.
    PluginRegistrar& registrarForPlugin(const QString& name);
    QStringList registeredPlugins() const { return m_pluginOrder; }

    // Called once after the next frame. A hidden window draws nothing, so for a view
    // not yet shown the next frame is the first complete scene after the entry ran.
    void setNextFrameCallback(std::function<void()> callback);
    void forceRedraw();

    bool entryFinished() const { return m_entryFinished; }
    int entryResult() const { return m_entryResult; }

signals:
    void entryDone(int result);

private:
    void runEntry();
    void deliverFrame();
    void armFrameCallback();

    EngineProject m_project;
    std::unique_ptr<QQmlEngine> m_qmlEngine;
    std::unique_ptr<QQuickWindow> m_window;
    QLibrary m_library;
    AppEntryFunction m_entry = nullptr;
    BinaryMessenger m_messenger;
    std::map<QString, std::unique_ptr<PluginRegistrar>> m_registrars;
    QStringList m_pluginOrder;
    std::function<void()> m_frameCallback;
    QMetaObject::Connection m_frameConnection;
    bool m_entryFinished = false;
    int m_entryResult = -1;
    QString m_loadError;
};

// Makes the engine for a view of the given logical size and exposes its native window.
class EngineViewController {
public:
    EngineViewController(int width, int height, const EngineProject& project);
    ~EngineViewController();

    // Null when the application could not be loaded.
    Engine* engine() const { return m_engine.get(); }
    QWindow* view() const;
    void forceRedraw();

private:
    std::unique_ptr<Engine> m_engine;
};

} // namespace orvik::embedding
