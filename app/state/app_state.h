#pragma once

#include "data/models/catalog_sort.h"
#include "data/models/channel_item.h"
#include "data/models/offline_download.h"
#include "data/models/playback_progress.h"
#include "data/models/playlist_source.h"
#include "data/models/series_collection.h"
#include "data/models/track_records.h"
#include "state/import_progress.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

enum class VideoDisplayMode { fit, fill, zoom };

QString videoDisplayModeName(VideoDisplayMode mode);
// Any other text is fit.
VideoDisplayMode videoDisplayModeFromName(QStringView name);

// Everything the screens read from the application state, as one value. The
// controller never changes a snapshot it has handed out: it copies, changes the
// copy and swaps it in, so a screen holding an old one keeps a consistent view.
// The containers are implicitly shared, so a copy costs a few pointer copies.
struct AppSnapshot {
    // Browsing.
    ContentKind selectedKind = ContentKind::live;
    bool favoritesOnly = false;
    std::optional<ContentKind> favoritesKind;
    QString search;
    std::optional<QString> selectedGroup;
    std::optional<QString> selectedSourceId;
    QList<PlaylistSource> sources;
    QList<ChannelItem> items;
    QList<SeriesCollection> seriesFolders;
    qint64 totalCount = 0;
    qint64 recentMovieTotal = 0;
    bool isLoading = false;
    bool isLoadingMore = false;
    // The rail's groups in display order and their counts. Replaced whole, never
    // changed in place: the rail shares them and tells a new list by its pointer.
    QStringList groups;
    QHash<QString, qint64> groupCounts;
    int currentYear = QDate::currentDate().year();
    std::optional<QString> remoteNextCursor;
    bool remoteHasMore = false;

    // The sentence of a library file that could not be opened at the start (set aside
    // for a new library, or kept closed by its permissions), for the first screen.
    std::optional<QString> libraryNotice;

    // Imports.
    std::optional<PlaylistImportProgress> importProgress;

    // Guide.
    bool epgEnabled = true;
    bool epgSyncing = false;
    std::optional<QString> epgStatus;

    // Preferences.
    VideoDisplayMode videoDisplayMode = VideoDisplayMode::fit;
    int controlsTimeoutSeconds = 4;
    PlaybackLanguagePreference preferredPlaybackLanguage = PlaybackLanguagePreference::portugueseBrazil;
    double interfaceScale = 1.0;
    bool reduceMotion = false;
    double safeAreaPadding = 0.0;
    bool openLastSection = false;
    bool confirmExit = true;
    CatalogSortPreference liveSortPreference = CatalogSortPreference::automatic;
    CatalogSortPreference movieSortPreference = CatalogSortPreference::automatic;
    CatalogSortPreference seriesSortPreference = CatalogSortPreference::automatic;

    // Parental control.
    bool parentalControlEnabled = false;
    bool parentalAdultContentLocked = true;
    bool parentalSessionUnlocked = false;
    // Start-up could not read the stored PIN: adult content stays locked for the run
    // and no PIN can open it.
    bool parentalStateUnreadable = false;

    // Offline downloads, most recently changed first.
    QList<OfflineDownload> offlineDownloads;

    // Resume points by playback key, and the same newest first.
    QHash<QString, PlaybackProgress> playbackProgressByKey;
    QList<PlaybackProgress> continueWatching;
};

} // namespace orvik
