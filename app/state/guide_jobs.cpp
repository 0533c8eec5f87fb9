/*
 * Downloads, stores and reads programme guides, and keeps epgSyncing and epgStatus telling how
 * that goes. Queued jobs and a refresh of every guide both end in syncSource, which works through
 * the addresses of one source and leaves its outcome as a sentence in epgStatus; refreshGuides
 * picks that sentence up after each sync to compose its own. The queue has a single worker,
 * guarded by m_queueRunning, which takes jobs until none is left or the core is disposed. Disposal
 * can happen while a coroutine is suspended, so it is checked again after awaits.
 */
#include "state/guide_jobs.h"
#include "core/base/text.h"

#include "core/base/on_worker.h"
#include "core/base/url.h"
#include "data/repositories/playlist_repository.h"
#include "services/guide/epg_service.h"
#include "state/app_core.h"
#include "state/async_helpers.h"

namespace orvik {

// The flag is tested on both sides of the read because the core can be disposed while the read is
// awaited; the answer is then dropped.
QCoro::Task<> GuideJobs::reloadSourcesUnlessDisposed()
{
    if (m_core.disposed)
        co_return;
    auto reading = m_core.repository().sources();
    const QList<PlaylistSource> sources = co_await std::move(reading);
    if (m_core.disposed)
        co_return;
    m_core.edit().sources = sources;
    m_core.notify();
}

// Runs in three steps: read the channel identifiers, try the candidate addresses in order, then
// publish the outcome. A failure to read the identifiers is thrown to the caller, while failures
// of the addresses end up only in epgStatus and give an empty result. An empty result also comes
// back, with the status untouched, when guides are off or there is no address.
QCoro::Task<std::optional<QString>> GuideJobs::syncSource(QString sourceId, QStringList uris)
{
    auto held = m_core.hold();
    if (m_core.disposed || !m_core.state().epgEnabled || uris.isEmpty())
        co_return std::nullopt;
    {
        AppSnapshot& state = m_core.edit();
        state.epgSyncing = true;
        state.epgStatus = updatingMessage;
    }
    if (!m_core.disposed)
        m_core.notify();

    PlaylistRepository& repository = m_core.repository();
    QSet<QString> identifiers;
    // The exception is carried out of the handler because C++ does not allow co_await inside a
    // catch block, and the cleanup below has to await the reload of the sources.
    std::exception_ptr identifiersFailure;
    try {
        auto reading = repository.epgChannelIdentifiers(sourceId);
        identifiers = co_await std::move(reading);
    } catch (...) {
        identifiersFailure = std::current_exception();
    }
    if (identifiersFailure) {
        // The status must not go on saying that a guide is being fetched.
        AppSnapshot& state = m_core.edit();
        state.epgSyncing = false;
        state.epgStatus = failedMessage;
        auto reload = reloadSourcesUnlessDisposed();
        co_await std::move(reload);
        std::rethrow_exception(identifiersFailure);
    }

    const auto uuid = browsing::xtreamUuidOf(sourceId);
    const bool isAccountGuide = uuid && m_core.guideCredentials.contains(*uuid);
    std::optional<QString> stored;
    qsizetype programmeCount = 0;
    std::exception_ptr lastFailure;
    // The first candidate that is both downloaded and stored ends the loop. A failure to store
    // counts like a failed download: the next candidate is tried, and only the last failure is
    // kept.
    for (const QString& candidate : EpgService::guideCandidates(uris)) {
        try {
            auto downloading = m_core.services.epgService->download(identifiers, sourceId, candidate);
            const QList<EpgProgram> programmes = co_await std::move(downloading);
            const Instant fetchedAt = m_core.now();
            // For a guide that belongs to an account no address is handed over for storing;
            // refreshGuides gets that address from the credentials each time.
            auto storing = repository.replaceGuide(sourceId, programmes, fetchedAt,
                                                   isAccountGuide ? std::nullopt : std::optional<QString>(candidate));
            co_await std::move(storing);
            stored = candidate;
            // A guide without programmes still counts as stored. The count only decides which
            // sentence is shown.
            programmeCount = programmes.size();
            break;
        } catch (...) {
            lastFailure = std::current_exception();
        }
    }
    // A large library's identifiers take the UI thread a while to free.
    destroyOnWorker(std::move(identifiers));
    {
        AppSnapshot& state = m_core.edit();
        if (stored) {
            state.epgStatus = programmeCount > 0
                                  ? text::countText(programmeCount, u"programa atualizado.", u"programas atualizados.")
                                  : emptyGuideMessage;
        } else {
            QString status = failedMessage;
            // The failure is thrown again just to sort it by type: a FormatError brings its own
            // sentence, anything else keeps the general one. The null check matters because
            // rethrowing an empty exception_ptr is undefined, and it is empty when there was no
            // candidate to try.
            try {
                if (lastFailure)
                    std::rethrow_exception(lastFailure);
            } catch (const FormatError& error) {
                status = error.message();
            } catch (...) {
            }
            // A guide that could not be stored for lack of room says so, not that
            // the guide itself failed.
            if (isOutOfSpace(lastFailure))
                status = NoSpaceError::sentence;
            state.epgStatus = status;
        }
        state.epgSyncing = false;
    }
    auto reload = reloadSourcesUnlessDisposed();
    co_await std::move(reload);
    co_return stored;
}

// Entries without addresses are left out. A worker already running sees the new entries when it
// next looks at the queue, so a second one is started only if none is running.
void GuideJobs::queueGuideJobs(const OrderedMap<QStringList>& jobs)
{
    if (m_core.disposed || !m_core.state().epgEnabled)
        return;
    for (const QString& sourceId : jobs.keys()) {
        const QStringList& uris = *jobs.find(sourceId);
        if (!uris.isEmpty())
            m_queue.insert(sourceId, uris);
    }
    if (!m_queueRunning && !m_queue.isEmpty())
        m_core.detach(workOffQueue());
}

QCoro::Task<> GuideJobs::workOffQueue()
{
    auto held = m_core.hold();
    // There is no suspension between this test and setting the flag, so a second worker cannot
    // slip in between them.
    if (m_queueRunning || m_core.disposed)
        co_return;
    m_queueRunning = true;
    while (!m_queue.isEmpty() && !m_core.disposed) {
        // The job leaves the queue before it runs. The same source queued again during its sync is
        // therefore a new entry and gets a sync of its own.
        auto job = m_queue.takeFirst();
        // One failed job must not strand the ones behind it.
        std::exception_ptr failure;
        try {
            auto sync = syncSource(job->first, job->second);
            co_await std::move(sync);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            m_core.reportFailure(failure);
    }
    // Reached after a failed job too, since exceptions are caught inside the loop. Were the flag
    // left set, queueGuideJobs would start no further worker.
    m_queueRunning = false;
}

// Syncs the sources one after another and then sums up. It does nothing while another sync is
// under way, because both would write the same status and flag.
QCoro::Task<> GuideJobs::refreshGuides()
{
    auto held = m_core.hold();
    if (!m_core.state().epgEnabled || m_core.state().epgSyncing)
        co_return;
    m_core.edit().epgStatus.reset();
    // The loop below needs its own copy: each sync reloads the sources and replaces the list in
    // the state while the loop is still going through it.
    QList<PlaylistSource> sources = m_core.state().sources;
    // No sources may only mean that the library could not be read (a full disk at the
    // start): the read says which, so the sentence names the real cause.
    if (sources.isEmpty()) {
        std::exception_ptr unread;
        try {
            auto reading = m_core.repository().sources();
            sources = co_await std::move(reading);
        } catch (...) {
            unread = std::current_exception();
        }
        if (unread) {
            m_core.edit().epgStatus = failureSentence(unread, failedMessage);
            m_core.notify();
            co_return;
        }
        if (!sources.isEmpty())
            m_core.edit().sources = sources;
    }
    // Tells having no guide address at all, which gets its own sentence, from having addresses
    // whose sync failed.
    bool addressSeen = false;
    // The names of the sources whose guide was not stored, and why the last one was not.
    QStringList failed;
    std::optional<QString> lastFailure;
    std::optional<QString> lastSuccess;
    // The captures live in the lambda object, not in the coroutine it creates, so syncOne must
    // outlive its tasks. It does, as each call is awaited right away; the same holds for the
    // source passed by reference.
    auto syncOne = [this, &failed, &lastFailure, &lastSuccess](const PlaylistSource& source,
                                                                QStringList uris) -> QCoro::Task<> {
        auto sync = syncSource(source.id, std::move(uris));
        const bool stored = (co_await std::move(sync)).has_value();
        (stored ? lastSuccess : lastFailure) = m_core.state().epgStatus;
        if (!stored)
            failed.append(source.name);
    };
    for (const PlaylistSource& source : sources) {
        const auto uuid = browsing::xtreamUuidOf(source.id);
        if (const XtreamDirectCredentials* credentials = uuid ? m_core.guideCredentials.find(*uuid) : nullptr) {
            addressSeen = true;
            auto sync = syncOne(source, {credentials->xmltvUri()});
            co_await std::move(sync);
        } else if (source.epgUrl) {
            addressSeen = true;
            // The setting is looked at again because it can be switched off while an earlier
            // source is being synced.
            if (m_core.state().epgEnabled && Url::parse(*source.epgUrl)) {
                auto sync = syncOne(source, {*source.epgUrl});
                co_await std::move(sync);
            }
        }
    }
    // If every sync was stored, or none was, the sentence left by the last sync stands. Only a
    // mixture needs the combined text.
    if (!addressSeen)
        m_core.edit().epgStatus = noAddressMessage;
    else if (lastSuccess && !failed.isEmpty())
        m_core.edit().epgStatus = partlyUpdatedText(*lastSuccess, failed, lastFailure.value_or(failedMessage));
    m_core.notify();
}

// Joins three sentences. With “3 programas atualizados.” stored and one failed name, Casa, the
// middle one is “O guia de “Casa” não foi atualizado.”; with two names it gives their number and
// lists both. The list of names must not be empty.
QString GuideJobs::partlyUpdatedText(const QString& stored, const QStringList& failedNames, const QString& reason)
{
    QStringList quoted;
    for (const QString& name : failedNames)
        quoted.append(QStringLiteral("“") + name + QStringLiteral("”"));
    // In the plural the names are filled in last, so a percent sign and digit inside a name are
    // not taken for a placeholder by a later arg.
    const QString missing = failedNames.size() == 1
                                ? QStringLiteral("O guia de %1 não foi atualizado.").arg(quoted.first())
                                : QStringLiteral("%1 guias não foram atualizados (%2).")
                                      .arg(failedNames.size())
                                      .arg(quoted.join(QStringLiteral(", ")));
    return stored + u' ' + missing + u' ' + reason;
}

// The sources are read again after the clearing, so that the state shows them as the store now
// holds them.
QCoro::Task<> GuideJobs::clearGuideCache()
{
    auto held = m_core.hold();
    auto clearing = m_core.repository().clearGuide();
    co_await std::move(clearing);
    auto reading = m_core.repository().sources();
    const QList<PlaylistSource> sources = co_await std::move(reading);
    AppSnapshot& state = m_core.edit();
    state.sources = sources;
    state.epgStatus = clearedMessage;
    m_core.notify();
}

// The state is switched before the setting is stored, and it has to be on before refreshGuides is
// called, which returns at once otherwise. That refresh also resets the status set here. If
// storing the setting throws, no refresh is started.
QCoro::Task<> GuideJobs::setEpgEnabled(bool enabled)
{
    auto held = m_core.hold();
    {
        AppSnapshot& state = m_core.edit();
        state.epgEnabled = enabled;
        state.epgStatus = enabled ? std::optional<QString>(enabledMessage) : std::nullopt;
    }
    m_core.notify();
    auto storing = m_core.repository().setSetting(QStringLiteral("epg_enabled"),
                                                  PreferencesAndParental::boolText(enabled));
    co_await std::move(storing);
    if (enabled) {
        auto refresh = refreshGuides();
        co_await std::move(refresh);
    }
}

// With guides switched off the answer is an empty list and the store is not asked.
QCoro::Task<QList<EpgProgram>> GuideJobs::scheduleFor(ChannelItem item)
{
    auto held = m_core.hold();
    if (!m_core.state().epgEnabled)
        co_return QList<EpgProgram>{};
    auto reading = withTimeout(m_core.repository().scheduleFor(item), m_core.options.guideReadLimit,
                               scheduleTimeoutMessage);
    co_return co_await std::move(reading);
}

// Only the timeout is turned into an empty guide; other exceptions pass through to the caller. A
// caller thus cannot tell a timeout from guides being switched off.
QCoro::Task<ProgramGuide> GuideJobs::guideFor(ChannelItem item)
{
    auto held = m_core.hold();
    if (!m_core.state().epgEnabled)
        co_return ProgramGuide{};
    auto reading = withTimeout(m_core.repository().guideFor(item), m_core.options.guideReadLimit,
                               scheduleTimeoutMessage);
    try {
        co_return co_await std::move(reading);
    } catch (const TimeoutError&) {
    }
    co_return ProgramGuide{};
}

} // namespace orvik
