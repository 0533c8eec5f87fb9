#pragma once

#include "core/base/instant.h"
#include "data/catalog_ordering.h"
#include "data/database/keyed_turns.h"
#include "data/models/catalog_sort.h"
#include "data/models/channel_item.h"
#include "data/models/epg_program.h"
#include "data/models/playback_progress.h"
#include "data/models/playlist_import_session.h"
#include "data/models/playlist_source.h"
#include "data/models/series_collection.h"
#include "data/repositories/catalog_memo.h"
#include "data/repositories/resume_journal.h"
#include "data/repositories/source_row_counts.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace orvik {

class AppDatabase;

// A page (or the whole list) of catalog items. Empty texts count as not given.
struct CatalogItemQuery {
    std::optional<ContentKind> kind;
    CatalogSortMode mode = CatalogSortMode::alphabeticalAscending;
    std::optional<QString> sourceId;
    bool favoritesOnly = false;
    std::optional<QString> group;
    std::optional<int> limit; // clamped to 1..5000; none reads everything in pages
    int offset = 0;
    QString search;
    friend bool operator==(const CatalogItemQuery&, const CatalogItemQuery&) = default;
};

struct CatalogCountQuery {
    std::optional<QString> group;
    std::optional<ContentKind> kind;
    QString search;
    std::optional<QString> sourceId;
    bool favoritesOnly = false;
    std::optional<qint64> yearFrom;
    std::optional<qint64> yearTo;
    friend bool operator==(const CatalogCountQuery&, const CatalogCountQuery&) = default;
};

struct SeriesFolderQuery {
    bool favoritesOnly = false;
    std::optional<QString> group;
    QString search;
    CatalogSortMode mode = CatalogSortMode::alphabeticalAscending;
    std::optional<QString> sourceId;
    int offset = 0;
    friend bool operator==(const SeriesFolderQuery&, const SeriesFolderQuery&) = default;
};

// Group names with their counts, in the order of the names ignoring ASCII case.
using GroupCounts = QList<std::pair<QString, qint64>>;

// The catalog's store: sources and staged imports, settings, catalog queries,
// favourites, resume points, the guide and the one-time repairs, all over the one
// shared database. Every operation runs its SQL as jobs on the database thread.
class PlaylistRepository {
public:
    // The most series folders one read of them gives.
    static constexpr int seriesFolderPageSize = 120;

    explicit PlaylistRepository(AppDatabase& database);

    // Sources and staged imports.
    QCoro::Task<QList<PlaylistSource>> sources();
    QCoro::Task<> deleteSource(QString id);
    QCoro::Task<> upsertSourceMetadata(PlaylistSource source);
    QCoro::Task<> replaceSource(PlaylistSource source, QList<ChannelItem> items);
    QCoro::Task<PlaylistImportSession> beginSourceImport(PlaylistSource source);
    // `expectedRows`, when known, is how many rows the whole import is expected to
    // write (from the share of the playlist read so far), so that a large import
    // chooses how to write its rows from its first batches on.
    QCoro::Task<> appendSourceImport(PlaylistImportSession staged, QList<ChannelItem> items, qint64 expectedRows = 0);
    // Told (steps done, steps) on the calling thread before each long step of the
    // commit and once all are done; a short commit has none.
    using CommitSteps = std::function<void(int done, int total)>;
    QCoro::Task<> commitSourceImport(PlaylistImportSession staged, PlaylistSource source, CommitSteps onStep = {});
    // Drops what the import wrote since its last commit and removes what it committed
    // in steps that fit the room left; on a disk without room for them, its rows stay
    // hidden and wait for room (see finishCleanUpWhenRoom).
    QCoro::Task<> discardSourceImport(PlaylistImportSession staged);
    // Removes every staged import (those a killed run left too), in the same steps:
    // hidden at once, marked in one small write as a deletion left half-way (see
    // hideInterruptedDeletes), then removed.
    QCoro::Task<> cleanupStagedImports();
    // The deletions that a killed run left half-way: their sources are hidden from
    // every read from now on. Gives their ids.
    QCoro::Task<QStringList> hideInterruptedDeletes();
    // Finishes those deletions, then gives back the pages a killed reclaim left free.
    QCoro::Task<> finishInterruptedDeletes(QStringList ids);
    // Deletions, discarded imports and reclaims that found no room for their next
    // step wait for it: this finishes them at an idle moment once room is there,
    // looking again every moment meanwhile, and returns when none waits (at once
    // when none does, or when another call is already at it).
    QCoro::Task<> finishCleanUpWhenRoom();
    bool cleanUpWaitsForRoom() const;
    // Whether a write as small as any goes through now: a disk that refused a large
    // one may still take those the user makes.
    QCoro::Task<bool> writesGoThrough();

    // Settings.
    QCoro::Task<std::optional<QString>> setting(QString key);
    QCoro::Task<> setSetting(QString key, std::optional<QString> value);
    QCoro::Task<std::optional<QString>> selectedSourceId();
    QCoro::Task<> setSelectedSourceId(std::optional<QString> id);

    // Catalog queries.
    QCoro::Task<QList<ChannelItem>> channels(int currentYear, CatalogItemQuery query);
    // Every row of `query` (its limit and offset aside) in pages of up to 5,000, in the
    // query's order: `onPage` takes each page on the calling thread as soon as it is
    // read and returns false to stop. A page goes on after the last row of the one
    // before (its sort key and id) instead of skipping the rows read, so the last page
    // of a long list costs what the first does.
    using ItemPages = std::function<bool(QList<ChannelItem> page)>;
    QCoro::Task<> channelPages(int currentYear, CatalogItemQuery query, ItemPages onPage);
    QCoro::Task<qint64> channelCount(CatalogCountQuery query);
    QCoro::Task<GroupCounts> groupCounts(ContentKind kind, std::optional<QString> sourceId);
    // The same groups in the category rail's order (CatalogOrdering::orderedGroups for
    // `kind`), ordered in the database job.
    QCoro::Task<OrderedGroups> orderedGroupCounts(ContentKind kind, std::optional<QString> sourceId);
    QCoro::Task<qint64> seriesCollectionCount(bool favoritesOnly, std::optional<QString> group, QString search,
                                              std::optional<QString> sourceId);
    QCoro::Task<QList<SeriesCollection>> seriesCollections(SeriesFolderQuery query);
    QCoro::Task<QList<ChannelItem>> seriesEpisodes(QString seriesKey, std::optional<QString> sourceId);

    // Favourites: flags on stored rows, and copies of records browsed from a server.
    QCoro::Task<> setFavorite(ChannelItem item, bool isFavorite);
    QCoro::Task<> setSeriesFavorite(QString seriesKey, bool isFavorite, std::optional<QString> sourceId);
    QCoro::Task<> setRemoteFavorite(ChannelItem item, bool isFavorite);
    QCoro::Task<> setRemoteSeriesFavorite(SeriesCollection folder, bool isFavorite);
    QCoro::Task<> replaceRemoteFavorite(ChannelItem oldItem, ChannelItem newItem);
    QCoro::Task<QList<ChannelItem>> remoteFavoriteItems(int currentYear, std::optional<QString> group,
                                                        std::optional<ContentKind> kind, QString search,
                                                        CatalogSortMode mode, std::optional<QString> sourceId);
    QCoro::Task<QList<SeriesCollection>> remoteFavoriteSeries(std::optional<QString> group, QString search,
                                                              CatalogSortMode mode);
    QCoro::Task<QList<ChannelItem>> withRemoteFavoriteState(QList<ChannelItem> items);
    QCoro::Task<QList<SeriesCollection>> withRemoteSeriesFavoriteState(QList<SeriesCollection> folders);
    QCoro::Task<QSet<QString>> remoteFavoriteItemKeys(ContentKind kind);
    QCoro::Task<QSet<QString>> remoteFavoriteSeriesKeys();
    static QString favoriteItemKey(const ChannelItem& item);
    static QString favoriteSeriesKey(const SeriesCollection& folder);

    // Resume points.
    QCoro::Task<> savePlaybackProgress(PlaybackProgress progress);
    QCoro::Task<> clearPlaybackProgress(ChannelItem item);
    QCoro::Task<QList<PlaybackProgress>> playbackProgress();
    QCoro::Task<> prunePlaybackProgress();

    // Guide.
    QCoro::Task<> replaceGuide(QString sourceId, QList<EpgProgram> programs, Instant updatedAt,
                               std::optional<QString> epgUrl);
    QCoro::Task<> clearGuide();
    QCoro::Task<QSet<QString>> epgChannelIdentifiers(QString sourceId);
    QCoro::Task<QList<EpgProgram>> scheduleFor(ChannelItem item, std::optional<Instant> at = std::nullopt,
                                               int limit = 80);
    QCoro::Task<ProgramGuide> guideFor(ChannelItem item);

    // One-time repairs of libraries stored by older releases.
    QCoro::Task<int> repairLegacySeriesGrouping();
    QCoro::Task<int> reclassifyLegacyLiveGroups();

private:
    QCoro::Task<> replayResumeJournal();
    void hideSource(const QString& id);
    // Whether it went whole; when not, it waits for room.
    QCoro::Task<bool> removeHiddenSource(QString id);
    QCoro::Task<> reclaimOrWaitForRoom();
    // Hides and marks every staged import; gives the ids marked.
    QCoro::Task<QStringList> setStagedImportsAside();
    QCoro::Task<> runWaitingCleanUp();

    AppDatabase& m_database;
    ResumeJournal m_resumeJournal;
    // Sources whose rows are being deleted: every catalog read leaves them out.
    QStringList m_hiddenSources;
    // Failed imports whose staging row the disk had no room to mark for removal yet.
    QStringList m_unmarkedStaging;
    bool m_cleanUpWaiting = false;
    bool m_cleanUpLoopRunning = false;
    // Gone with the repository: a clean-up that outlives it stops at its next wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Two replacements of one source's guide would delete and copy each other's rows.
    KeyedTurns m_guideTurns;
    // Each read's answers with what it was asked (the sources left out last), kept
    // while the catalog stays as it was.
    struct CatalogMemos {
        CatalogMemo<std::tuple<ContentKind, std::optional<QString>, QStringList>, OrderedGroups> groupCounts;
        CatalogMemo<std::tuple<CatalogCountQuery, QStringList>, qint64> counts;
        CatalogMemo<std::tuple<bool, std::optional<QString>, QString, std::optional<QString>, QStringList>, qint64>
            folderCounts;
        CatalogMemo<std::tuple<CatalogItemQuery, int, QStringList>, QList<ChannelItem>> pages;
        CatalogMemo<std::tuple<SeriesFolderQuery, QStringList>, QList<SeriesCollection>> folderPages;
    };
    // Shared with the read jobs, which may outlive a call.
    std::shared_ptr<CatalogMemos> m_memos = std::make_shared<CatalogMemos>();
    std::shared_ptr<SourceRowCounts> m_sourceRows = std::make_shared<SourceRowCounts>();
};

} // namespace orvik
