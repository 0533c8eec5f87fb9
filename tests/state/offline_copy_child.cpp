// Starts one offline download in the given support folder and runs until killed: the
// crash tests end it in the middle of a body and check what the next start finds.
#include "data/database/app_database.h"
#include "data/repositories/offline_download_repository.h"
#include "data/repositories/playlist_repository.h"
#include "services/control/control_api.h"
#include "services/guide/epg_service.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/playlist_downloader.h"
#include "services/offline/http_offline_downloader.h"
#include "services/pairing/free_pairing_service.h"
#include "services/security/device_identity_service.h"
#include "state/app_controller.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace orvik;

// Takes the support folder and the media address as arguments. The download is started before the
// event loop is entered and goes on inside it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both arguments are required, and without them the process ends with 2 before it touches any
    // folder.
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString downloads = QDir(folder).filePath(QStringLiteral("downloads"));

    AppServices services;
    services.database = std::make_unique<AppDatabase>(QDir(folder).filePath(QStringLiteral("databases")));
    services.playlistRepository = std::make_unique<PlaylistRepository>(*services.database);
    services.offlineDownloadRepository = std::make_unique<OfflineDownloadRepository>(*services.database);
    services.deviceIdentityService = std::make_unique<DeviceIdentityService>(folder);
    // The service addresses point at this machine, so the child depends on no outside server.
    services.controlApi = std::make_unique<ControlApi>(std::make_unique<HttpClient>(), u"http://127.0.0.1:9");
    services.playlistDownloader = std::make_unique<PlaylistDownloader>(std::make_unique<HttpClient>(),
                                                                       PlaylistDownloadLimits{});
    services.m3uParser = std::make_unique<M3uParser>();
    services.epgService = std::make_unique<EpgService>(std::make_unique<HttpClient>());
    services.freePairingService =
        std::make_unique<FreePairingService>(u"http://127.0.0.1:9", std::make_unique<HttpClient>());
    // The folder is captured by value, so the function keeps its own copy for as long as the
    // downloader holds it.
    services.offlineMediaDownloader = std::make_unique<HttpOfflineMediaDownloader>(
        [] { return std::make_unique<HttpClient>(); }, [downloads] { return downloads; });
    AppController controller(std::move(services));
    orvik::testing::runTask(controller.initializeFree());

    ChannelItem item;
    item.sourceId = QStringLiteral("manual:1");
    item.stableKey = QStringLiteral("filme");
    item.name = QStringLiteral("Filme");
    item.groupName = QStringLiteral("Filmes");
    item.kind = ContentKind::movies;
    item.streamUrl = QString::fromLocal8Bit(argv[2]);
    // Waits for the start of the download and not for its end, which is why the line below can be
    // printed while the body is still arriving.
    orvik::testing::runTask(controller.startOfflineDownload(item));
    std::puts("started");
    // Output to a pipe is buffered and a killed process does not write it out, so without the
    // flush a waiting parent might never see the word.
    std::fflush(stdout);
    // Nothing here asks the loop to quit, so the download runs on until the process is killed.
    return app.exec();
}
