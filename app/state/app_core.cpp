/*
 * Guards the shared state and its lifetime. Changes go through edit() and are announced by
 * notify(), while unattended tasks go through detach(), which keeps the core alive and sends
 * failures to reportFailure(). dispose() ends all this once, closing the services before it drops
 * the listeners.
 */
#include "state/app_core.h"

#include "data/database/app_database.h"
#include "data/repositories/playlist_repository.h"
#include "services/control/control_api.h"
#include "services/guide/epg_service.h"
#include "services/ingestion/playlist_downloader.h"
#include "services/offline/offline_media_downloader.h"
#include "services/pairing/free_pairing_service.h"
#include "services/subtitles/external_subtitle_service.h"
#include "services/xtream/direct_xtream_catalog.h"

#include <QDebug>

namespace orvik {

AppCore::AppCore(AppServices givenServices, AppControllerOptions givenOptions)
    : services(std::move(givenServices)), options(std::move(givenOptions))
{
    // The parts declared with *this are already constructed when this body runs, so their
    // constructors cannot count on these defaults.
    if (!services.xtreamCatalog)
        services.xtreamCatalog = std::make_unique<DirectXtreamCatalog>();
    if (!services.externalSubtitleService)
        services.externalSubtitleService = std::make_unique<ExternalSubtitleService>();
}

AppCore::~AppCore() = default;

AppSnapshot& AppCore::edit()
{
    // A count of 1 is the core's own pointer, so changing in place is unseen; one screen holding
    // the snapshot makes it 2 and forces a copy.
    if (m_state.use_count() > 1)
        m_state = std::make_shared<AppSnapshot>(*m_state);
    return *m_state;
}

void AppCore::notify()
{
    if (onChanged)
        onChanged();
}

void AppCore::reportFailure(std::exception_ptr error)
{
    const QString sentence = failureSentence(error, QStringLiteral("Uma tarefa em segundo plano falhou."));
    qWarning("orvik: background work failed: %s", qPrintable(sentence));
    if (onFailure)
        onFailure(sentence);
}

void AppCore::detach(QCoro::Task<> task)
{
    // Task and core are parameters, not captures: parameters move into the coroutine frame, while
    // captures would die with this local lambda.
    auto held = [](QCoro::Task<> work, std::shared_ptr<AppCore> core) -> QCoro::Task<> {
        std::exception_ptr error;
        try {
            co_await std::move(work);
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            core->reportFailure(error);
    };
    orvik::detach(held(std::move(task), hold()), {});
}

void AppCore::dispose()
{
    if (disposed)
        return;
    disposed = true;
    guide.clearQueue();
    if (services.offlineMediaDownloader)
        services.offlineMediaDownloader->close();
    if (services.freePairingService)
        services.freePairingService->close();
    if (services.controlApi)
        services.controlApi->close();
    if (services.playlistDownloader)
        services.playlistDownloader->close();
    if (services.epgService)
        services.epgService->close();
    // The detached close holds the core, and so the database, until it ends. If it fails after
    // dispose() returns, only the log hears of it.
    if (services.database)
        detach(services.database->close());
    onChanged = nullptr;
    onFailure = nullptr;
}

} // namespace orvik
