#pragma once

#include "services/network/compatible_http_client_factory.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQuickItem;
class QQuickWindow;

namespace orvik {

class AppController;
class DesktopAppUpdateManager;

namespace ui {
class UiPreferences;
}

// The root view's state and the composition root of the application: it builds the
// object graph once, starts the state object's start-up without waiting for it, and
// owns what it built until the application ends.
class OrvikAppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the entry")
    Q_PROPERTY(bool startupFinished READ startupFinished NOTIFY startupFinishedChanged)
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY controllerChanged)
    Q_PROPERTY(int completedDownloadCount READ completedDownloadCount NOTIFY controllerChanged)
public:
    OrvikAppState(CompatibleHttpClientFactory factory, QString databasesFolder, QObject* parent = nullptr);
    ~OrvikAppState() override;

    // Builds the object graph and starts the start-up sequence.
    void setUp();
    bool startupFinished() const { return m_startupFinished; }
    const QString& databasesFolder() const { return m_databasesFolder; }
    const CompatibleHttpClientFactory& httpClientFactory() const { return m_factory; }
    AppController* controller() const { return m_controller.get(); }
    // Shared with a download still running when the application closes.
    std::shared_ptr<DesktopAppUpdateManager> updateManager() const { return m_updateManager; }
    int sourceCount() const;
    int completedDownloadCount() const;

    // The display preferences follow the controller from now on.
    void followPreferences(ui::UiPreferences* preferences);

signals:
    void startupFinishedChanged();
    // Every notification of the state object.
    void controllerChanged();

private:
    std::unique_ptr<AppController> createController();
    static QCoro::Task<> awaitStartup(QPointer<OrvikAppState> self, QCoro::Task<> startup);
    void finishStartup();
    void copyPreferences();

    CompatibleHttpClientFactory m_factory;
    QString m_databasesFolder;
    std::unique_ptr<AppController> m_controller;
    std::shared_ptr<DesktopAppUpdateManager> m_updateManager;
    std::optional<QCoro::Task<>> m_startup;
    QPointer<ui::UiPreferences> m_preferences;
    bool m_startupFinished = false;
};

// Puts the root view (key boundary, background, navigator, notices) into `window`
// for `state`; null with a warning when the QML does not load.
QQuickItem* createRootView(QQmlEngine& engine, QQuickWindow& window, OrvikAppState& state);

} // namespace orvik
