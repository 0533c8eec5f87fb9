#include "orvik_app.h"

#include "core/ui/ui_clock.h"
#include "core/ui/ui_preferences.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

namespace orvik {

OrvikAppState::OrvikAppState(CompatibleHttpClientFactory factory, QString databasesFolder, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_databasesFolder(std::move(databasesFolder))
{
}

OrvikAppState::~OrvikAppState() = default;

void OrvikAppState::setUp()
{
    createController();
}

void OrvikAppState::createController()
{
    // The state object and the services it owns are built here, in the graph's order,
    // once the state object exists; until then the start-up has nothing to wait for.
    finishStartup();
}

void OrvikAppState::finishStartup()
{
    if (m_startupFinished)
        return;
    m_startupFinished = true;
    emit startupFinishedChanged();
}

QQuickItem* createRootView(QQmlEngine& engine, QQuickWindow& window, OrvikAppState& state)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    ui::FrameScheduler::forEngine(&engine)->setWindow(&window);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvik/core/OrvikApp.qml")));
    if (!component.isReady()) {
        qWarning("The root view did not load: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state)}});
    auto* root = qobject_cast<QQuickItem*>(object);
    if (!root) {
        qWarning("The root view did not load: %s", qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    root->setParentItem(window.contentItem());
    root->setParent(window.contentItem());
    QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    state.setParent(root);
    return root;
}

} // namespace orvik
