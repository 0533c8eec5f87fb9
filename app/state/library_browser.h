#pragma once

#include "data/catalog_ordering.h"
#include "data/models/catalog_sort.h"
#include "data/models/channel_item.h"
#include "data/models/playback_progress.h"
#include "data/models/playlist_source.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orvik {

class AppCore;
struct AppSnapshot;

// Pages hold 120 items, so the grid fills two screens before the next page loads.
inline constexpr int kLibraryPageSize = 120;

// Takes one page of the live guide's channels and gives false to stop the reading.
using GuidePages = std::function<bool(QList<ChannelItem> page)>;

struct RefreshOptions {
    bool preserveGroups = false;
    bool reloadSources = false;
    bool showLoading = false;
    // False leaves an Xtream view unread: its panels are asked when the library opens
    // on it, not while the home menu stands in front of it.
    bool readXtreamPanels = true;
};

// Rules of the view that both the local and the Xtream branch follow.
namespace browsing {
// The view lists series folders instead of items.
bool seriesMode(const AppSnapshot& state);
// The kind the catalog query asks for: the favourites' section, else the section.
std::optional<ContentKind> queryKind(const AppSnapshot& state);
CatalogSortMode sortMode(const AppSnapshot& state);
// "remote:<uuid>" gives the uuid; anything else none.
std::optional<QString> xtreamUuidOf(const QString& sourceId);
// Puts `groups` in the state's groups and counts. The lists they replace go to a
// worker, which frees them unless an older snapshot still holds them: freeing
// 100,000 names holds the UI loop for milliseconds.
void replaceGroups(AppSnapshot& state, OrderedGroups groups);
} // namespace browsing

// What the library shows (section, favourites, group, search, source) and its
// loading page by page. Every reload takes a new generation: a reload or page load
// whose generation is overtaken while it waits drops its result.
class LibraryBrowser {
public:
    explicit LibraryBrowser(AppCore& core) : m_core(core) {}

    QCoro::Task<> refreshLibrary(RefreshOptions options = {});
    QCoro::Task<> loadMoreChannels();

    QCoro::Task<> setGroup(std::optional<QString> group);
    QCoro::Task<> showFavorites(ContentKind kind);
    QCoro::Task<> setSearch(QString text);
    QCoro::Task<> selectCategory(ContentKind kind, bool favoritesOnly);
    QCoro::Task<> syncRemote();

    bool hasMoreChannels() const;
    bool usesRemoteCatalog() const;
    CatalogSortMode activeCatalogSortMode() const;
    qint64 recentMovieCount() const;
    qint64 catalogItemCount() const;
    qint64 catalogRecentMovieCount() const;
    std::optional<PlaylistSource> selectedSource() const;

    QList<PlaybackProgress> continueWatchingFor(ContentKind kind) const;
    QCoro::Task<QList<ChannelItem>> episodesForSeries(QString title, std::optional<QString> seriesKey = std::nullopt);
    // The live guide's channels page by page in the list's order, the first page as
    // soon as it is read, so the guide shows it while the rest comes.
    QCoro::Task<> liveChannelsForGuide(GuidePages onPage);
    QCoro::Task<QList<ChannelItem>> liveChannelsForGuide();

private:
    QCoro::Task<> reloadView(int generation, RefreshOptions options);
    QCoro::Task<> reloadLocal(int generation, bool preserveGroups);
    QCoro::Task<> loadNextLocalPage(int generation);

    AppCore& m_core;
    // The section and source whose group counts the state shows, as this browser read
    // them: a view that keeps the groups (a search, a group, the favourites of that
    // section) shows them again instead of reading the whole section once more. Forgotten
    // as soon as a reload that reads them anew starts (after an import, a deletion).
    struct ShownGroups {
        ContentKind kind = ContentKind::live;
        std::optional<QString> sourceId;
        QStringList names; // the state's list itself, so a list put there by another view does not match
    };
    std::optional<ShownGroups> m_shownGroups;
};

} // namespace orvik
