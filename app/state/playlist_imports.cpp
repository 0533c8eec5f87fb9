/*
 * Adds, selects and deletes playlist sources, updating the repository and the shared snapshot. A
 * byte import is parsed in memory and stored in one call, while a URL import downloads to a file,
 * stages its rows in a repository session and commits or discards them; both end in finishImport.
 * An Xtream import stores a protected secret and source metadata, and rolls both back on failure.
 * Where clean-up has to be awaited, the error is kept in an exception_ptr and rethrown later,
 * since C++ forbids co_await inside a catch block.
 */
#include "state/playlist_imports.h"

#include "core/base/hashing.h"
#include "core/base/json.h"
#include "core/base/on_worker.h"
#include "core/base/text.h"
#include "data/repositories/playlist_repository.h"
#include "services/guide/epg_service.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/m3u_stream_parser.h"
#include "services/security/device_identity_service.h"
#include "services/xtream/direct_xtream_catalog.h"
#include "state/app_core.h"

namespace orvik {

namespace {

// Held for the length of one playlist import.
class ImportTurn {
public:
    // Throwing here leaves the object unbuilt, so its destructor does not run and the flag stays
    // true for the import that set it. If import A is running and B starts, B gets busyMessage and
    // A keeps its turn.
    explicit ImportTurn(bool& running) : m_running(running)
    {
        if (m_running)
            throw FormatError(PlaylistImports::busyMessage);
        m_running = true;
    }
    ~ImportTurn() { m_running = false; }
    ImportTurn(const ImportTurn&) = delete;
    ImportTurn& operator=(const ImportTurn&) = delete;

private:
    bool& m_running;
};

PlaylistSource newSource(const QString& id, const QString& name, const QString& originType, Instant now)
{
    PlaylistSource source;
    source.id = id;
    source.name = name;
    source.originType = originType;
    source.version = 1;
    source.updatedAt = now;
    return source;
}

} // namespace

// Both tests must hold: an account made by importXtream has the prefix and the type, while the
// manual: ids of file and URL imports fail the first.
bool PlaylistImports::sourceLoadsOnDemand(const PlaylistSource& source)
{
    return source.id.startsWith(u"remote:") && source.originType == u"xtream";
}

QString PlaylistImports::newXtreamSourceId()
{
    QByteArray bytes = secure::randomBytes(16);
    // The masks set the UUID's version and variant bits and keep the other random bits: a byte 6
    // of 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
    bytes[6] = static_cast<char>((static_cast<quint8>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<quint8>(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    // Sixteen bytes give 32 hex digits, cut 8-4-4-4-12. importXtream gets the UUID back by
    // skipping the seven characters of the prefix.
    return QStringLiteral("remote:") + hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' +
           hex.mid(16, 4) + u'-' + hex.mid(20, 12);
}

QString PlaylistImports::manualSourceId() const
{
    return QStringLiteral("manual:") + QString::number(Instant::now().micros());
}

void PlaylistImports::reportProgress(const PlaylistImportProgress& progress, const ImportProgressHandler& onProgress,
                                     bool force)
{
    const Instant now = m_core.now();
    // A dropped report changes neither the snapshot nor the time of the last one, so the interval
    // runs from the last report let through. With an interval of 100 ms, reports at 0, 40 and 110
    // ms give the first and the third. Once clearProgress has emptied the time, the next report
    // passes at once.
    if (!force && !progress.isComplete() && m_core.lastImportProgressAt &&
        now.micros() - m_core.lastImportProgressAt->micros() <
            std::chrono::duration_cast<std::chrono::microseconds>(m_core.options.importProgressInterval).count())
        return;
    m_core.lastImportProgressAt = now;
    m_core.edit().importProgress = progress;
    if (onProgress)
        onProgress(progress);
    m_core.notify();
}

void PlaylistImports::clearProgress()
{
    m_core.lastImportProgressAt.reset();
    if (m_core.state().importProgress) {
        m_core.edit().importProgress.reset();
        m_core.notify();
    }
}

QCoro::Task<std::optional<QString>> PlaylistImports::finishImport(QString id, QStringList guideCandidates)
{
    auto held = m_core.hold();
    std::optional<QString> followUp;
    std::exception_ptr failure;
    try {
        auto sync = m_core.guide.syncSource(id, guideCandidates);
        co_await std::move(sync);
    } catch (...) {
        failure = std::current_exception();
        followUp = guideAfterImportMessage;
    }
    // Runs whether or not the guide came through, and before the reload, so the snapshot names the
    // new source when refreshLibrary starts.
    showImportedSource(id);
    try {
        auto storing = m_core.repository().setSelectedSourceId(id);
        co_await std::move(storing);
        auto reload = m_core.library.refreshLibrary({.reloadSources = true});
        co_await std::move(reload);
    } catch (...) {
        // Only the last failure survives: if the guide and then the reload both fail, the summary
        // carries reloadAfterImportMessage and reportFailure gets the later exception.
        failure = std::current_exception();
        followUp = reloadAfterImportMessage;
    }
    if (failure)
        m_core.reportFailure(failure);
    co_return followUp;
}

QCoro::Task<ImportSummary> PlaylistImports::importBytes(QByteArray bytes, QString name)
{
    auto held = m_core.hold();
    // The limit is 10 x 1024 x 1024 = 10485760 bytes: exactly that size passes, one byte more
    // throws. The check comes before the turn is taken, so an oversized list gets this message
    // even while another import runs.
    if (bytes.size() > kMaxFileBytes)
        throw FormatError(tooLargeMessage);
    // Lives until the coroutine ends, so the guide sync and reload in finishImport still count as
    // part of the running import.
    ImportTurn turn(m_core.playlistImportRunning);
    const QString id = manualSourceId();
    auto parsing = m_core.services.m3uParser->parseBytesAsync(std::move(bytes), name, id);
    const M3uParseResult parsed = co_await std::move(parsing);
    PlaylistSource source = newSource(id, name, QStringLiteral("file"), m_core.now());
    if (!parsed.epgUrls.isEmpty())
        source.epgUrl = parsed.epgUrls.first();
    auto storing = m_core.repository().replaceSource(source, parsed.items);
    co_await std::move(storing);
    auto finishing = finishImport(id, parsed.epgUrls);
    ImportSummary summary{parsed.items.size(), parsed.skipped, co_await std::move(finishing)};
    co_return summary;
}

QCoro::Task<ImportSummary> PlaylistImports::importUrl(QString name, QString url, ImportProgressHandler onProgress)
{
    auto held = m_core.hold();
    ImportTurn turn(m_core.playlistImportRunning);
    std::optional<DownloadedPlaylistFile> downloaded;
    std::optional<ImportSummary> summary;
    std::exception_ptr failure;
    try {
        auto downloading = m_core.services.playlistDownloader->downloadToFile(
            url, [this, name, onProgress](qint64 received, std::optional<qint64> total) {
                reportProgress({name, PlaylistImportStage::downloading, received, total, 0}, onProgress);
            });
        downloaded = co_await std::move(downloading);
        const QString id = manualSourceId();
        // The callee gets a copy of the file object, so this coroutine keeps its own for the
        // clean-up below.
        auto importing = importDownloadedFile(*downloaded, id, name, onProgress);
        summary = co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (downloaded) {
        // Deleting a playlist of a hundred megabytes takes the file system tens of
        // milliseconds, which the screen would stand still for; the import still
        // ends only once the file is gone.
        auto removing = onWorker<bool>(QStringLiteral("orvik-playlist-cleanup"), [file = *std::move(downloaded)] {
            file.cleanup();
            return true;
        });
        co_await std::move(removing);
    }
    clearProgress();
    if (failure)
        std::rethrow_exception(failure);
    co_return *summary;
}

QCoro::Task<ImportSummary> PlaylistImports::importDownloadedFile(DownloadedPlaylistFile file, QString id, QString name,
                                                                 ImportProgressHandler onProgress)
{
    auto held = m_core.hold();
    PlaylistRepository& repository = m_core.repository();
    // Opens the staging session with a source that has no guide address yet; the commit gets a
    // second one, built after parsing, when an address may be known.
    auto beginning = repository.beginSourceImport(newSource(id, name, QStringLiteral("url"), m_core.now()));
    const PlaylistImportSession session = co_await std::move(beginning);

    M3uBatchParseSummary parsed;
    QStringList candidates;
    std::exception_ptr failure;
    try {
        // The rows the whole playlist should give, from the share of it read so far:
        // the repository chooses from its first batches how to write a large import.
        auto expectedRows = std::make_shared<qint64>(0);
        M3uStreamParser::BatchHandler onBatch = [&repository, session, expectedRows](QList<ChannelItem> items) {
            return repository.appendSourceImport(session, std::move(items), *expectedRows);
        };
        M3uStreamParser::ProgressHandler onParseProgress = [this, name, onProgress,
                                                            expectedRows](const M3uFileParseProgress& p) {
            // Scales the items parsed by the share of bytes read: 2000 items after 1 MB of 50 MB
            // suggest 100000 rows. The value is shared with onBatch and updated even when
            // reportProgress drops the report; until then it is 0. The guard also keeps bytesRead
            // from being a zero divisor.
            if (p.totalBytes > 0 && p.bytesRead > 0)
                *expectedRows = qint64(double(p.itemsParsed) * double(p.totalBytes) / double(p.bytesRead));
            reportProgress({name, PlaylistImportStage::processing, p.bytesRead, p.totalBytes, p.itemsParsed},
                           onProgress);
        };
        auto parsing = M3uStreamParser::parseFileBatches(file.file, file.finalUri, name, onBatch, onParseProgress, id,
                                                         m_core.options.streamOptions);
        parsed = co_await std::move(parsing);
        QStringList headerUrls;
        for (const Url& address : parsed.epgUrls)
            headerUrls.append(address.toString());
        candidates = EpgService::guideCandidates(headerUrls, file.finalUri);
        // Forced, because the last parsing report may have come less than an interval ago and the
        // change of stage would be dropped.
        reportProgress({name, PlaylistImportStage::finalizing, 0, std::nullopt, parsed.imported}, onProgress, true);
        PlaylistSource source = newSource(id, name, QStringLiteral("url"), m_core.now());
        if (!candidates.isEmpty())
            source.epgUrl = candidates.first();
        // A long end (the catalog's indexes built again after a large import) moves
        // the bar on with each of its steps.
        const qint64 imported = parsed.imported;
        auto committing = repository.commitSourceImport(session, source, [this, name, onProgress, imported](int done, int total) {
            reportProgress({name, PlaylistImportStage::finalizing, done, total, imported}, onProgress, true);
        });
        co_await std::move(committing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Staged rows are discarded before the original error goes on. An error from the discard is
    // only reported, so it does not take the place of the one that stopped the import.
    if (failure) {
        try {
            auto discarding = repository.discardSourceImport(session);
            co_await std::move(discarding);
        } catch (...) {
            m_core.reportFailure(std::current_exception());
        }
        // Rows the disk had no room to remove yet go once it has.
        m_core.detach(repository.finishCleanUpWhenRoom());
        std::rethrow_exception(failure);
    }
    // Stands outside the try block: the source is committed by now, and trouble here must not lead
    // to discarding it.
    auto finishing = finishImport(id, candidates);
    ImportSummary summary{parsed.imported, parsed.skipped, co_await std::move(finishing)};
    co_return summary;
}

QCoro::Task<> PlaylistImports::importXtream(XtreamAccountInput input)
{
    auto held = m_core.hold();
    const QString name = text::trim(input.name);
    if (name.size() < 2)
        throw FormatError(nameTooShortMessage);
    const XtreamDirectCredentials credentials =
        XtreamDirectCredentials::normalized(input.serverUrl, input.username, input.password, input.output);
    // An error here or while protecting the secret leaves nothing to roll back, as the first write
    // comes inside the try block below.
    auto validating = m_core.services.xtreamCatalog->validateCredentials(credentials);
    co_await std::move(validating);
    const QString id = newXtreamSourceId();
    const QString uuid = id.mid(7);
    const QString settingKey = QStringLiteral("local_xtream:") + uuid;
    auto protecting =
        m_core.services.deviceIdentityService->protectLocalSecret(json::encode(Value(credentials.toJson())));
    const QString envelope = co_await std::move(protecting);

    PlaylistRepository& repository = m_core.repository();
    bool sourceStored = false;
    std::exception_ptr failure;
    try {
        // The secret goes in before the source that needs it, so a stop between the two writes
        // leaves no source without its credentials.
        auto storingSecret = repository.setSetting(settingKey, envelope);
        co_await std::move(storingSecret);
        auto storingSource = repository.upsertSourceMetadata(newSource(id, name, QStringLiteral("xtream"), m_core.now()));
        co_await std::move(storingSource);
        // Set only after the write has finished, so the roll-back asks for a deletion only when
        // the row was stored.
        sourceStored = true;
        m_core.xtreamCredentials.insert(uuid, credentials);
        m_core.guideCredentials.insert(uuid, credentials);
        m_core.localXtreamIds.insert(uuid);
        m_core.edit().selectedGroup.reset();
        showImportedSource(id);
        auto selecting = repository.setSelectedSourceId(id);
        co_await std::move(selecting);
        auto reload = m_core.library.refreshLibrary({.reloadSources = true, .showLoading = true});
        co_await std::move(reload);
        if (m_core.state().epgEnabled) {
            OrderedMap<QStringList> job;
            job.insert(id, {credentials.xmltvUri()});
            m_core.guide.queueGuideJobs(job);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The account leaves the three in-memory collections, then the stored source goes, then its
    // secret. The exception that started the roll-back is rethrown even if these deletions fail
    // too.
    m_core.xtreamCredentials.remove(uuid);
    m_core.guideCredentials.remove(uuid);
    m_core.localXtreamIds.remove(uuid);
    try {
        if (sourceStored) {
            auto deleting = repository.deleteSource(id);
            co_await std::move(deleting);
        }
        auto deletingSecret = repository.setSetting(settingKey, std::nullopt);
        co_await std::move(deletingSecret);
    } catch (...) {
        m_core.reportFailure(std::current_exception());
    }
    std::rethrow_exception(failure);
}

// The library shows the new source; a group chosen or a search typed for the one
// shown before would open it filtered, most often on "Nenhum resultado encontrado".
void PlaylistImports::showImportedSource(const QString& id)
{
    AppSnapshot& state = m_core.edit();
    if (state.selectedSourceId != id) {
        state.search.clear();
        state.selectedGroup.reset();
    }
    state.selectedSourceId = id;
}

QCoro::Task<> PlaylistImports::selectSource(std::optional<QString> id)
{
    auto held = m_core.hold();
    {
        // The filters belong to the previous choice and are dropped with it. The reference from
        // edit() ends with this block, before the coroutine can suspend.
        AppSnapshot& state = m_core.edit();
        state.selectedSourceId = id;
        state.selectedGroup.reset();
        state.search.clear();
    }
    auto reload = m_core.library.refreshLibrary({.showLoading = true});
    co_await std::move(reload);
    // Stored last: if the reload throws, the saved selection stays as it was.
    auto storing = m_core.repository().setSelectedSourceId(id);
    co_await std::move(storing);
}

QCoro::Task<> PlaylistImports::deleteSource(PlaylistSource source)
{
    auto held = m_core.hold();
    PlaylistRepository& repository = m_core.repository();
    // An Xtream source loses its credentials first, from memory and then from the settings; an
    // error there ends the call with the source still listed.
    if (const auto uuid = browsing::xtreamUuidOf(source.id); uuid && source.originType == u"xtream") {
        m_core.xtreamCredentials.remove(*uuid);
        m_core.guideCredentials.remove(*uuid);
        m_core.localXtreamIds.remove(*uuid);
        auto deletingSecret = repository.setSetting(QStringLiteral("local_xtream:") + *uuid, std::nullopt);
        co_await std::move(deletingSecret);
    }
    // A large source goes in steps that take a while: the screens stop showing it at
    // once, as its rows stop being read from the first step on.
    const bool wasSelected = m_core.state().selectedSourceId == source.id;
    {
        AppSnapshot& state = m_core.edit();
        QList<PlaylistSource> remaining = state.sources;
        remaining.removeIf([&source](const PlaylistSource& listed) { return listed.id == source.id; });
        state.sources = remaining;
        if (wasSelected)
            state.selectedSourceId.reset();
    }
    m_core.notify();
    std::exception_ptr failure;
    try {
        auto deleting = repository.deleteSource(source.id);
        co_await std::move(deleting);
        if (wasSelected) {
            // The saved selection is cleared only after the deletion went through, and only when
            // this source was the one selected.
            auto clearing = repository.setSelectedSourceId(std::nullopt);
            co_await std::move(clearing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A deletion that found no room for its next step keeps its source hidden, and
    // finishes once room is there.
    m_core.detach(repository.finishCleanUpWhenRoom());
    // Runs after a failed deletion too, so the list is read again before the error is passed on.
    auto reload = m_core.library.refreshLibrary({.reloadSources = true});
    co_await std::move(reload);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace orvik
