/*
 * Loads the application library, makes a QML engine and a window for it, and calls the
 * application's entry from the event loop. A successful start() queues runEntry(), so plugins
 * registered in between are in the list the entry receives. A frame callback is held back until
 * the entry has returned; it is then delivered after a swapped frame or, when the window is not
 * exposed, from a zero timer.
 */
#include "engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

namespace orvik::embedding {

QString EngineProject::applicationLibrary() const
{
    return QDir(dataFolder).filePath(QStringLiteral("app.so"));
}

QString EngineProject::assetsFolder() const
{
    return QDir(dataFolder).filePath(QStringLiteral("assets"));
}

EngineProject EngineProject::besideExecutable(QStringList arguments)
{
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data")), std::move(arguments)};
}

BinaryMessenger& PluginRegistrar::messenger()
{
    return m_engine.messenger();
}

QQmlEngine& PluginRegistrar::qmlEngine()
{
    // Needs a successful start() first; before that there is no QML engine to refer to.
    return *m_engine.qmlEngine();
}

Engine::Engine(EngineProject project, QObject* parent) : QObject(parent), m_project(std::move(project)) {}

Engine::~Engine()
{
    // The application's items live in the window and were made by the QML engine:
    // the window goes first so no item outlives the engine that made it.
    QObject::disconnect(m_frameConnection);
    m_window.reset();
    m_qmlEngine.reset();
}

bool Engine::start(QSize logicalSize)
{
    m_library.setFileName(m_project.applicationLibrary());
    if (!m_library.load()) {
        m_loadError = m_library.errorString();
        return false;
    }
    m_entry = reinterpret_cast<AppEntryFunction>(m_library.resolve(kAppEntrySymbol));
    if (!m_entry) {
        m_loadError = m_library.errorString();
        return false;
    }
    // Made only once the entry is resolved, so after a failed start window() stays null.
    m_qmlEngine = std::make_unique<QQmlEngine>();
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(logicalSize);
    // Queued even on the same thread: a direct call would run the entry before the caller could
    // register any plugin.
    QMetaObject::invokeMethod(this, &Engine::runEntry, Qt::QueuedConnection);
    return true;
}

void Engine::runEntry()
{
    AppLaunch launch;
    launch.qmlEngine = m_qmlEngine.get();
    launch.window = m_window.get();
    launch.messenger = &m_messenger;
    launch.assetsFolder = m_project.assetsFolder();
    launch.arguments = m_project.arguments;
    launch.plugins = m_pluginOrder;
    m_entryResult = m_entry(&launch);
    m_entryFinished = true;
    emit entryDone(m_entryResult);
    // A callback set before this point was only stored, so it is armed here, whatever result the
    // entry gave.
    if (m_frameCallback)
        armFrameCallback();
}

PluginRegistrar& Engine::registrarForPlugin(const QString& name)
{
    auto it = m_registrars.find(name);
    if (it == m_registrars.end()) {
        // A repeated name gets the registrar made before and is not listed again, so the list
        // keeps the order of first requests.
        it = m_registrars.emplace(name, std::make_unique<PluginRegistrar>(*this, name)).first;
        m_pluginOrder.append(name);
    }
    return *it->second;
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    m_frameCallback = std::move(callback);
    QObject::disconnect(m_frameConnection);
    if (m_frameCallback && m_entryFinished)
        armFrameCallback();
}

void Engine::armFrameCallback()
{
    // Arming again replaces the earlier connection, so one swap is not delivered through two of
    // them.
    QObject::disconnect(m_frameConnection);
    if (!m_window)
        return;
    if (m_window->isExposed()) {
        // The render thread may emit this; the callback runs on the UI thread.
        m_frameConnection = connect(m_window.get(), &QQuickWindow::frameSwapped, this, &Engine::deliverFrame,
                                    Qt::QueuedConnection);
        // Asks for a frame, since an idle window might not swap one and the callback would keep
        // waiting.
        m_window->update();
    } else {
        // Let the first polish and layout pass run before the scene counts as drawn.
        QTimer::singleShot(0, this, &Engine::deliverFrame);
    }
}

void Engine::deliverFrame()
{
    QObject::disconnect(m_frameConnection);
    // Emptied before the call, so the callback can set its successor without having it cleared
    // afterwards.
    auto callback = std::exchange(m_frameCallback, {});
    if (callback)
        callback();
}

void Engine::forceRedraw()
{
    if (m_window)
        m_window->update();
    if (m_frameCallback && m_entryFinished)
        armFrameCallback();
}

EngineViewController::EngineViewController(int width, int height, const EngineProject& project)
{
    // Kept local until the start succeeds; on failure it is destroyed here and view() returns
    // null.
    auto engine = std::make_unique<Engine>(project);
    if (engine->start(QSize(width, height)))
        m_engine = std::move(engine);
    else
        qWarning("The application could not be loaded: %s", qPrintable(engine->loadError()));
}

EngineViewController::~EngineViewController() = default;

QWindow* EngineViewController::view() const
{
    return m_engine ? m_engine->window() : nullptr;
}

void EngineViewController::forceRedraw()
{
    if (m_engine)
        m_engine->forceRedraw();
}

} // namespace orvik::embedding
