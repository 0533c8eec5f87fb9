#pragma once

#include "data/database/app_database.h"
#include "data/repositories/offline_download_repository.h"
#include "data/repositories/playlist_repository.h"
#include "services/control/control_api.h"
#include "services/guide/epg_service.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/playlist_downloader.h"
#include "services/offline/offline_media_downloader.h"
#include "services/pairing/free_pairing_service.h"
#include "services/security/device_identity_service.h"
#include "services/xtream/direct_xtream_catalog.h"
#include "state/app_controller.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

namespace orvik::testing {

using namespace std::chrono_literals;

// A downloader that has nothing running: enough for the start-up to load the
// records, which is all the state does with it so far.
class IdleDownloader : public OfflineMediaDownloader {
public:
    QCoro::Task<OfflineDownloadResult> download(QString, OfflineDownloadProgress, QString) override
    {
        throw OfflineDownloadCancelled();
        co_return OfflineDownloadResult{};
    }
    bool isDownloading(const QString&) const override { return false; }
    void pause(const QString&) override {}
    QCoro::Task<> deleteFiles(QString, QString, QString) override { co_return; }
    void close() override {}
};

// A clock the test moves by hand.
struct ManualClock {
    Instant now = Instant::now();
    std::function<Instant()> function()
    {
        return [this] { return now; };
    }
};

// Drives the event loop until `done` holds. The limit only stops a broken test: a
// loaded two-core machine can take many seconds over work that takes one when idle.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60000ms)
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// The services of a controller over a real database file in a temporary folder, with
// quick limits; the folder doubles as the support and temporary folder.
class StateHarness {
public:
    QString folder() const { return m_dir.path(); }
    QString databaseFolder() const { return QDir(m_dir.path()).filePath(QStringLiteral("databases")); }
    QString temporaryRoot() const { return QDir(m_dir.path()).filePath(QStringLiteral("tmp")); }

    AppServices services(bool withDownloader = true)
    {
        AppServices services;
        services.database = std::make_unique<AppDatabase>(databaseFolder());
        services.playlistRepository = std::make_unique<PlaylistRepository>(*services.database);
        services.offlineDownloadRepository = std::make_unique<OfflineDownloadRepository>(*services.database);
        services.deviceIdentityService = std::make_unique<DeviceIdentityService>(m_dir.path());
        services.controlApi = std::make_unique<ControlApi>(std::make_unique<HttpClient>(), u"http://127.0.0.1:9");
        PlaylistDownloadLimits limits;
        limits.headLimit = 3000ms;
        limits.chunkLimit = 3000ms;
        const QString tmp = temporaryRoot();
        services.playlistDownloader = std::make_unique<PlaylistDownloader>(std::make_unique<HttpClient>(), limits,
                                                                           [tmp] { return tmp; });
        services.m3uParser = std::make_unique<M3uParser>();
        EpgLimits guideLimits;
        guideLimits.headLimit = 3000ms;
        services.epgService = std::make_unique<EpgService>(std::make_unique<HttpClient>(), guideLimits);
        services.freePairingService =
            std::make_unique<FreePairingService>(u"http://127.0.0.1:9", std::make_unique<HttpClient>());
        DirectXtreamCatalogOptions xtream;
        xtream.requestLimit = 3000ms;
        services.xtreamCatalog = std::make_unique<DirectXtreamCatalog>(xtream);
        if (withDownloader)
            services.offlineMediaDownloader = std::make_unique<IdleDownloader>();
        return services;
    }

    AppControllerOptions options()
    {
        AppControllerOptions options;
        options.guideReadLimit = 1000ms;
        options.streamOptions.batchSize = 2;
        return options;
    }

    // A controller whose notifications and background failures are recorded.
    std::unique_ptr<AppController> make(AppControllerOptions givenOptions, AppServices givenServices)
    {
        auto controller = std::make_unique<AppController>(std::move(givenServices), std::move(givenOptions));
        QObject::connect(controller.get(), &AppController::changed, [this] { ++notifications; });
        QObject::connect(controller.get(), &AppController::backgroundFailure,
                         [this](const QString& sentence) { failures.append(sentence); });
        return controller;
    }
    std::unique_ptr<AppController> start(AppControllerOptions givenOptions, AppServices givenServices)
    {
        auto controller = make(std::move(givenOptions), std::move(givenServices));
        orvik::testing::runTask(controller->initializeFree());
        return controller;
    }
    std::unique_ptr<AppController> start() { return start(options(), services()); }

    // Destroys a controller and waits until its database connection has closed (the
    // last connection of a WAL file removes the log), so the next one can open it.
    void stop(std::unique_ptr<AppController>& controller)
    {
        controller.reset();
        const QString log = QDir(databaseFolder()).filePath(QString::fromLatin1(AppDatabase::kFileName) + QStringLiteral("-wal"));
        waitUntil([&] { return !QFile::exists(log); });
    }

    int notifications = 0;
    QStringList failures;

private:
    QTemporaryDir m_dir;
};

// A second connection to the same file, for arranging and checking what a
// controller stores.
class SideDatabase {
public:
    explicit SideDatabase(const QString& folder) : m_database(folder), m_repository(m_database), m_offline(m_database) {}
    ~SideDatabase() { orvik::testing::runTask(m_database.close()); }
    PlaylistRepository& repository() { return m_repository; }
    OfflineDownloadRepository& offline() { return m_offline; }
    AppDatabase& database() { return m_database; }

private:
    AppDatabase m_database;
    PlaylistRepository m_repository;
    OfflineDownloadRepository m_offline;
};

// A playlist of `count` live channels in one group.
inline QByteArray playlist(int count, const QByteArray& header = "#EXTM3U")
{
    QByteArray text = header + '\n';
    for (int i = 1; i <= count; ++i)
        text += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i) + "\" group-title=\"Noticias\",Canal " +
                QByteArray::number(i).rightJustified(3, '0') + "\nhttp://cdn.example/live/" + QByteArray::number(i) +
                ".ts\n";
    return text;
}

inline ChannelItem movie(const QString& sourceId, const QString& key, const QString& name,
                         std::optional<qint64> year = std::nullopt)
{
    ChannelItem item;
    item.sourceId = sourceId;
    item.stableKey = key;
    item.name = name;
    item.groupName = QStringLiteral("Filmes");
    item.streamUrl = QStringLiteral("http://cdn.example/vod/") + key + QStringLiteral(".mp4");
    item.kind = ContentKind::movies;
    item.year = year;
    return item;
}

} // namespace orvik::testing
