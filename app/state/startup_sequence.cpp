#include "state/startup_sequence.h"

#include "core/base/json.h"
#include "data/database/app_database.h"
#include "data/database/database_file.h"
#include "data/repositories/playlist_repository.h"
#include "services/ingestion/playlist_downloader.h"
#include "services/security/device_identity_service.h"
#include "state/app_core.h"
#include "state/async_helpers.h"

namespace orvik {

QCoro::Task<> StartupSequence::initializeFree()
{
    auto held = m_core.hold();
    m_core.notify();
    // Before anything at start-up writes: a write that fails ends the sequence, and
    // that must not leave the parental lock at its off default for the whole run.
    auto parental = m_core.preferences.loadParentalState();
    co_await std::move(parental);
    std::exception_ptr failure;
    try {
        auto downloads = m_core.offline.loadAtStartup();
        co_await std::move(downloads);
        auto library = prepareLocalLibrary();
        co_await std::move(library);
    } catch (...) {
        failure = std::current_exception();
    }
    auto noting = noteLibraryFile(failure);
    co_await std::move(noting);
    if (failure) {
        // The application stays usable with what was loaded; the library shell's
        // refresh reads the sources and the view again.
        m_core.reportFailure(failure);
        m_core.notify();
    }
}

QCoro::Task<> StartupSequence::noteLibraryFile(std::exception_ptr failure)
{
    std::optional<QString> notice;
    if (m_core.services.database)
        notice = m_core.services.database->takeOpenNotice();
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const LibraryAccessError& error) {
        notice = error.message();
    } catch (...) {
        if (isOutOfSpace(std::current_exception()))
            notice = noRoomToOpenMessage;
    }
    if (!failure && !notice && m_writeRefusedForRoom)
        notice = DatabaseFile::noRoomMessage;
    // Said only while writes do fail: a disk that refused a large write of the start,
    // or the log's shared index, may still take the small ones the user makes.
    if (!failure && notice == DatabaseFile::noRoomMessage) {
        try {
            auto probing = m_core.repository().writesGoThrough();
            if (co_await std::move(probing))
                notice.reset();
        } catch (...) {
        }
    }
    if (notice)
        m_core.edit().libraryNotice = notice;
}

QCoro::Task<> StartupSequence::prepareLocalLibrary()
{
    auto held = m_core.hold();
    std::shared_ptr<SharedCompletion> load = m_localLibraryLoad;
    if (!load) {
        load = std::make_shared<SharedCompletion>();
        m_localLibraryLoad = load;
        m_core.detach(runLocalLibraryLoad(load));
    }
    auto waiting = awaitCompletion(load);
    co_await std::move(waiting);
}

QCoro::Task<> StartupSequence::runLocalLibraryLoad(std::shared_ptr<SharedCompletion> load)
{
    auto held = m_core.hold();
    std::exception_ptr failure;
    try {
        auto loading = loadLocalLibrary();
        co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && m_localLibraryLoad == load)
        m_localLibraryLoad.reset();
    load->settle(failure);
}

QCoro::Task<> StartupSequence::loadLocalLibrary()
{
    PlaylistRepository& repository = m_core.repository();
    auto opening = m_core.services.database->instance();
    co_await std::move(opening);
    auto progress = m_core.progress.refreshPlaybackProgress(false);
    co_await std::move(progress);
    // Imports a kill or a failure left go in steps that fit the room left; on a disk
    // without room for them they stay hidden and go once room is there.
    auto cleanup = writeUnlessOutOfRoom(repository.cleanupStagedImports());
    co_await std::move(cleanup);
    // Deletions a kill ended half-way stay hidden and finish once the library shows.
    auto hiding = repository.hideInterruptedDeletes();
    const QStringList interruptedDeletes = co_await std::move(hiding);
    // Download folders of imports that a crash ended are removed with their staging.
    if (m_core.services.playlistDownloader)
        m_core.services.playlistDownloader->removeAbandonedFolders();
    auto liveGroups = writeUnlessOutOfRoom([](PlaylistRepository& r) -> QCoro::Task<> {
        auto repairing = r.reclassifyLegacyLiveGroups();
        co_await std::move(repairing);
    }(repository));
    co_await std::move(liveGroups);
    auto seriesGrouping = writeUnlessOutOfRoom([](PlaylistRepository& r) -> QCoro::Task<> {
        auto repairing = r.repairLegacySeriesGrouping();
        co_await std::move(repairing);
    }(repository));
    co_await std::move(seriesGrouping);
    auto preferences = m_core.preferences.loadPreferences();
    co_await std::move(preferences);
    auto selection = repository.selectedSourceId();
    m_core.edit().selectedSourceId = co_await std::move(selection);
    auto credentials = loadStoredXtreamCredentials();
    co_await std::move(credentials);
    // The start shows the home menu unless the last section opens: an Xtream account's
    // lists, hundreds of megabytes on large panels, wait until the library opens.
    auto reload = m_core.library.refreshLibrary(
        {.reloadSources = true, .readXtreamPanels = m_core.state().openLastSection});
    co_await std::move(reload);
    if (m_core.state().epgEnabled)
        queueStaleXtreamGuides();
    m_core.detach([](PlaylistRepository& r, QStringList ids) -> QCoro::Task<> {
        auto finishing = r.finishInterruptedDeletes(std::move(ids));
        co_await std::move(finishing);
        // What found no room waits for it.
        auto waiting = r.finishCleanUpWhenRoom();
        co_await std::move(waiting);
    }(repository, interruptedDeletes));
}

QCoro::Task<> StartupSequence::writeUnlessOutOfRoom(QCoro::Task<> write)
{
    std::exception_ptr failure;
    try {
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (!isOutOfSpace(failure))
        std::rethrow_exception(failure);
    m_writeRefusedForRoom = true;
}

QCoro::Task<> StartupSequence::loadStoredXtreamCredentials()
{
    auto held = m_core.hold();
    PlaylistRepository& repository = m_core.repository();
    auto reading = repository.sources();
    const QList<PlaylistSource> sources = co_await std::move(reading);
    for (const QString& uuid : std::as_const(m_core.localXtreamIds)) {
        m_core.xtreamCredentials.remove(uuid);
        m_core.guideCredentials.remove(uuid);
    }
    m_core.localXtreamIds.clear();
    for (const PlaylistSource& source : sources) {
        const auto uuid = browsing::xtreamUuidOf(source.id);
        if (source.originType != u"xtream" || !uuid)
            continue;
        // An account whose envelope cannot be opened stays listed without
        // credentials; the others still load.
        try {
            auto setting = repository.setting(QStringLiteral("local_xtream:") + *uuid);
            const std::optional<QString> envelope = co_await std::move(setting);
            if (!envelope)
                continue;
            auto opening = m_core.services.deviceIdentityService->unprotectLocalSecret(*envelope);
            const QString plain = co_await std::move(opening);
            const Value decoded = json::decode(plain);
            if (!decoded.isMap())
                continue;
            const XtreamDirectCredentials credentials = XtreamDirectCredentials::fromJson(decoded.toMap());
            m_core.xtreamCredentials.insert(*uuid, credentials);
            m_core.guideCredentials.insert(*uuid, credentials);
            m_core.localXtreamIds.insert(*uuid);
        } catch (...) {
        }
    }
}

void StartupSequence::queueStaleXtreamGuides()
{
    const Instant now = m_core.now();
    OrderedMap<QStringList> jobs;
    for (const PlaylistSource& source : m_core.state().sources) {
        const auto uuid = browsing::xtreamUuidOf(source.id);
        const XtreamDirectCredentials* credentials = uuid ? m_core.guideCredentials.find(*uuid) : nullptr;
        if (!credentials)
            continue;
        const bool stale = !source.epgUpdatedAt ||
                           now.micros() - source.epgUpdatedAt->micros() >= m_core.options.staleGuideAge.count();
        if (stale)
            jobs.insert(source.id, {credentials->xmltvUri()});
    }
    m_core.guide.queueGuideJobs(jobs);
}

} // namespace orvik
