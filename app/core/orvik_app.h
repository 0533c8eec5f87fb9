#pragma once

#include "services/network/compatible_http_client_factory.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQuickItem;
class QQuickWindow;

namespace orvik {

// The root view's state and the composition root of the application: it builds the
// object graph once, starts the state object's start-up without waiting for it, and
// owns what it built until the application ends.
class OrvikAppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the entry")
    Q_PROPERTY(bool startupFinished READ startupFinished NOTIFY startupFinishedChanged)
public:
    OrvikAppState(CompatibleHttpClientFactory factory, QString databasesFolder, QObject* parent = nullptr);
    ~OrvikAppState() override;

    // Builds the object graph and starts the start-up sequence.
    void setUp();
    bool startupFinished() const { return m_startupFinished; }
    const QString& databasesFolder() const { return m_databasesFolder; }

signals:
    void startupFinishedChanged();

private:
    void createController();
    void finishStartup();

    CompatibleHttpClientFactory m_factory;
    QString m_databasesFolder;
    bool m_startupFinished = false;
};

// Puts the root view (key boundary, background, navigator, notices) into `window`
// for `state`; null with a warning when the QML does not load.
QQuickItem* createRootView(QQmlEngine& engine, QQuickWindow& window, OrvikAppState& state);

} // namespace orvik
