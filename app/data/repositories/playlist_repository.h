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
    QCoro::Task<> discardSourceImport(PlaylistImportSession staged);
    QCoro::Task<> cleanupStagedImports();
    // The deletions that a killed run left half-way: their sources are hidden from
    // every read from now on. Gives their ids.
    QCoro::Task<QStringList> hideInterruptedDeletes();
    // Finishes those deletions, then gives back the pages a killed reclaim left free.
    QCoro::Task<> finishInterruptedDeletes(QStringList ids);

    // Settings.
    QCoro::Task<std::optional<QString>> setting(QString key);
    QCoro::Task<> setSetting(QString key, std::optional<QString> value);
    QCoro::Task<std::optional<QString>> selectedSourceId();
    QCoro::Task<> setSelectedSourceId(std::optional<QString> id);

    // Catalog queries.
    QCoro::Task<QList<ChannelItem>> channels(int currentYear, CatalogItemQuery query);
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
    QCoro::Task<> removeHiddenSource(QString id);

    AppDatabase& m_database;
    ResumeJournal m_resumeJournal;
    // Sources whose rows are being deleted: every catalog read leaves them out.
    QStringList m_hiddenSources;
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
};

} // namespace orvik
