#include "orvik_app.h"

#include "core/app_shell_destinations.h"

#include "core/ui/qt_portuguese.h"
#include "core/ui/remote_image_provider.h"
#include "core/ui/ui_clock.h"
#include "core/ui/ui_preferences.h"
#include "data/database/app_database.h"
#include "data/repositories/offline_download_repository.h"
#include "data/repositories/playlist_repository.h"
#include "services/control/control_api.h"
#include "services/guide/epg_service.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/playlist_downloader.h"
#include "services/offline/offline_media_downloader.h"
#include "services/offline/http_offline_downloader.h"
#include "services/pairing/free_pairing_service.h"
#include "services/security/device_identity_service.h"
#include "services/update/desktop_app_update_manager.h"
#include "state/app_controller.h"

#include <QDir>
#include <QFileInfo>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

namespace orvik {

OrvikAppState::OrvikAppState(CompatibleHttpClientFactory factory, QString databasesFolder, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_databasesFolder(std::move(databasesFolder))
{
}

OrvikAppState::~OrvikAppState()
{
    // The update manager goes before the controller; the controller closes the
    // services it owns and the database.
    if (m_updateManager)
        m_updateManager->dispose();
    // The process ends after this: the database closes now, its log folded into the
    // file, or the next start replays it. A close held up (a disk that stalls) does
    // not hold the exit for ever; SQLite's log keeps every commit either way.
    if (m_controller && !m_controller->closeForExit(std::chrono::seconds(10)))
        qWarning("orvik: the library did not close in time; it is recovered at the next start.");
}

void OrvikAppState::setUp()
{
    m_controller = createController();
    connect(m_controller.get(), &AppController::changed, this, [this] {
        copyPreferences();
        emit controllerChanged();
    });
    m_updateManager = std::make_shared<DesktopAppUpdateManager>(m_controller->controlApi()->baseUrl(), m_factory.create(),
                                                                m_factory.createOperation());
    m_startup = awaitStartup(this, m_controller->initializeFree());
}

std::unique_ptr<AppController> OrvikAppState::createController()
{
    // In this order: the database (opened lazily, shared by both repositories), the
    // control-server client, the playlist repository, the device key store, the
    // playlist downloader, the guide service, the offline-download repository and
    // downloader, the pairing service and the parser; each client is its own.
    AppServices services;
    services.database = std::make_unique<AppDatabase>(m_databasesFolder);
    services.controlApi = std::make_unique<ControlApi>(m_factory.create());
    services.playlistRepository = std::make_unique<PlaylistRepository>(*services.database);
    services.deviceIdentityService =
        std::make_unique<DeviceIdentityService>(QFileInfo(m_databasesFolder).absolutePath());
    services.playlistDownloader = std::make_unique<PlaylistDownloader>(m_factory.create(), PlaylistDownloadLimits{});
    services.epgService = std::make_unique<EpgService>(m_factory.create());
    services.offlineDownloadRepository = std::make_unique<OfflineDownloadRepository>(*services.database);
    services.offlineDownloadsEnabled = true;
    // Copies live in "downloads" beside the databases folder, under the per-user
    // application-support folder.
    const QString downloadsFolder = QDir(QFileInfo(m_databasesFolder).absolutePath()).filePath(QStringLiteral("downloads"));
    services.offlineMediaDownloader = std::make_unique<HttpOfflineMediaDownloader>(
        m_factory.createOperation(), [downloadsFolder] { return downloadsFolder; });
    services.freePairingService =
        std::make_unique<FreePairingService>(services.controlApi->baseUrl(), m_factory.create());
    services.m3uParser = std::make_unique<M3uParser>();
    return std::make_unique<AppController>(std::move(services));
}

QCoro::Task<> OrvikAppState::awaitStartup(QPointer<OrvikAppState> self, QCoro::Task<> startup)
{
    co_await std::move(startup);
    if (self)
        self->finishStartup();
}

void OrvikAppState::finishStartup()
{
    if (m_startupFinished)
        return;
    m_startupFinished = true;
    emit startupFinishedChanged();
}

int OrvikAppState::sourceCount() const
{
    return m_controller ? int(m_controller->state().sources.size()) : 0;
}

int OrvikAppState::completedDownloadCount() const
{
    return m_controller ? m_controller->completedOfflineDownloadCount() : 0;
}

void OrvikAppState::followPreferences(ui::UiPreferences* preferences)
{
    m_preferences = preferences;
    copyPreferences();
}

void OrvikAppState::copyPreferences()
{
    if (!m_preferences || !m_controller)
        return;
    const AppSnapshot& state = m_controller->state();
    m_preferences->setInterfaceScale(state.interfaceScale);
    m_preferences->setReduceMotion(state.reduceMotion);
    m_preferences->setSafeAreaPadding(int(state.safeAreaPadding));
}

QQuickItem* createRootView(QQmlEngine& engine, QQuickWindow& window, OrvikAppState& state)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    // What Qt draws itself (its file dialog above all) speaks Portuguese too.
    ui::QtPortuguese::install();
    ui::FrameScheduler::forEngine(&engine)->setWindow(&window);
    // Logos, posters and backdrops come through our own client, with the app's trust.
    ui::RemoteImageProvider::install(engine, state.httpClientFactory().create());
    shell::setDestinations(&engine, std::make_shared<AppShellDestinations>());
    state.followPreferences(ui::UiPreferences::forEngine(&engine));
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
