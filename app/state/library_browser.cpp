/*
 * Turns the chosen view (kind, group, search, favourites, source) into queries and puts the
 * answers into the app state. Methods that change the view edit the state first and then call
 * refreshLibrary, which raises refreshGeneration and goes through reloadView to either the remote
 * view or reloadLocal. A load carries the generation it began with and drops its answer once that
 * is stale, so a slow old reload cannot overwrite a newer view; loadMoreChannels adds pages under
 * the current generation. The remaining methods answer from the state or fetch episodes and guide
 * channels without changing it.
 */
#include "state/library_browser.h"

#include "core/base/on_worker.h"
#include "core/base/regex.h"
#include "core/base/text.h"
#include "data/catalog_ordering.h"
#include "data/catalog_search.h"
#include "data/repositories/playlist_repository.h"
#include "services/xtream/direct_xtream_catalog.h"
#include "state/app_core.h"

#include <QDate>

#include <algorithm>
#include <utility>

namespace orvik {

namespace browsing {

// Decides whether the view lists folders or single items, and with that which list of the state is
// filled. Favourites without a kind are shown as items even if series is the selected kind.
bool seriesMode(const AppSnapshot& state)
{
    return state.selectedKind == ContentKind::series &&
           (!state.favoritesOnly || state.favoritesKind == ContentKind::series);
}

// An empty result means no restriction by kind, which happens for favourites of all kinds.
std::optional<ContentKind> queryKind(const AppSnapshot& state)
{
    return state.favoritesOnly ? state.favoritesKind : std::optional<ContentKind>(state.selectedKind);
}

// Favourites are alphabetical whatever the preferences say. Otherwise the preference of the
// selected kind decides: automatic puts recent movies first and sorts the other kinds
// alphabetically, and newest first falls back to alphabetical for live channels.
CatalogSortMode sortMode(const AppSnapshot& state)
{
    if (state.favoritesOnly)
        return CatalogSortMode::alphabeticalAscending;
    const ContentKind kind = state.selectedKind;
    const CatalogSortPreference preference = kind == ContentKind::live     ? state.liveSortPreference
                                             : kind == ContentKind::movies ? state.movieSortPreference
                                                                           : state.seriesSortPreference;
    switch (preference) {
    case CatalogSortPreference::automatic:
        return kind == ContentKind::movies ? CatalogSortMode::recentMoviesThenAlphabetical
                                           : CatalogSortMode::alphabeticalAscending;
    case CatalogSortPreference::alphabeticalAscending:
        return CatalogSortMode::alphabeticalAscending;
    case CatalogSortPreference::alphabeticalDescending:
        return CatalogSortMode::alphabeticalDescending;
    case CatalogSortPreference::playlistOrder:
        return CatalogSortMode::playlistOrder;
    case CatalogSortPreference::newestFirst:
        return kind == ContentKind::live ? CatalogSortMode::alphabeticalAscending : CatalogSortMode::newestFirst;
    }
    return CatalogSortMode::alphabeticalAscending;
}

std::optional<QString> xtreamUuidOf(const QString& sourceId)
{
    if (!sourceId.startsWith(u"remote:"))
        return std::nullopt;
    // The prefix “remote:” has 7 characters, so “remote:abc” gives “abc”. The rest is not checked
    // for being a UUID.
    return sourceId.mid(7);
}

// Swaps the new groups in and takes the old ones out in one step, then lets a worker free the old
// lists, which may be long. Empty lists are not worth sending there.
void replaceGroups(AppSnapshot& state, OrderedGroups groups)
{
    OrderedGroups replaced{std::exchange(state.groups, std::move(groups.names)),
                           std::exchange(state.groupCounts, std::move(groups.counts))};
    if (!replaced.names.isEmpty() || !replaced.counts.isEmpty())
        destroyOnWorker(std::move(replaced));
}

} // namespace browsing

namespace {

// Builds the query for one page of items. The first page and the later ones must agree on
// everything but the offset, or pages would overlap or leave gaps, so both are built here.
CatalogItemQuery itemQuery(const AppSnapshot& state, int offset)
{
    CatalogItemQuery query;
    query.kind = browsing::queryKind(state);
    query.mode = browsing::sortMode(state);
    query.sourceId = state.selectedSourceId;
    query.favoritesOnly = state.favoritesOnly;
    query.group = state.selectedGroup;
    query.limit = kLibraryPageSize;
    query.offset = offset;
    query.search = state.search;
    return query;
}

// The counterpart of itemQuery for folders. It sets no limit; reloadLocal compares the result with
// the repository's own folder page size.
SeriesFolderQuery folderQuery(const AppSnapshot& state, int offset)
{
    SeriesFolderQuery query;
    query.favoritesOnly = state.favoritesOnly && state.favoritesKind == ContentKind::series;
    query.group = state.selectedGroup;
    query.search = state.search;
    query.mode = browsing::sortMode(state);
    query.sourceId = state.selectedSourceId;
    query.offset = offset;
    return query;
}

} // namespace

// Decides where the view is read from and where favourites are stored. A selected source counts as
// remote when credentials for its account are present. With no selection every source must
// qualify, so one ordinary playlist among them makes the whole view local.
bool LibraryBrowser::usesRemoteCatalog() const
{
    const AppSnapshot& state = m_core.state();
    const auto isXtream = [this](const QString& id) {
        const auto uuid = browsing::xtreamUuidOf(id);
        return uuid && m_core.xtreamCredentials.contains(*uuid);
    };
    if (state.selectedSourceId)
        return isXtream(*state.selectedSourceId);
    // Without this test the loop below would find nothing to object to and an empty library would
    // count as remote.
    if (state.sources.isEmpty())
        return false;
    for (const PlaylistSource& source : state.sources)
        if (!isXtream(source.id))
            return false;
    return true;
}

// The remote view keeps its own flag. A local view compares what is loaded with the total, so 100
// loaded of 250 means there is more.
bool LibraryBrowser::hasMoreChannels() const
{
    const AppSnapshot& state = m_core.state();
    if (usesRemoteCatalog())
        return state.remoteHasMore;
    const qint64 loaded = browsing::seriesMode(state) ? state.seriesFolders.size() : state.items.size();
    return loaded < state.totalCount;
}

CatalogSortMode LibraryBrowser::activeCatalogSortMode() const
{
    return browsing::sortMode(m_core.state());
}

// Starts a new generation, optionally empties the view, reloads it and ends the loading state. A
// failure is held back until the loading flag has been cleared and announced, and is then thrown
// to the caller.
QCoro::Task<> LibraryBrowser::refreshLibrary(RefreshOptions options)
{
    auto held = m_core.hold();
    // Raising the number marks the loads still being awaited as out of date; they compare it with
    // their own when they resume.
    const int generation = ++m_core.refreshGeneration;
    // Without this record reloadLocal cannot take the groups on screen as current and reads them
    // again.
    if (!options.preserveGroups)
        m_shownGroups.reset();
    // A page load overtaken by this refresh does not reset the flag itself, because its generation
    // is stale. Left set, it would keep loadMoreChannels from loading any further page.
    m_core.edit().isLoadingMore = false;
    if (options.showLoading) {
        AppSnapshot& state = m_core.edit();
        state.isLoading = true;
        state.items = {};
        state.seriesFolders = {};
        state.totalCount = 0;
        state.recentMovieTotal = 0;
        if (!options.preserveGroups)
            browsing::replaceGroups(state, {});
        m_core.notify();
    }
    std::exception_ptr failure;
    try {
        auto reload = reloadView(generation, options);
        co_await std::move(reload);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer refresh may have set the flag for itself by now, so only the current one clears it.
    // After a successful local reload it is already off.
    if (!m_core.isStale(generation) && m_core.state().isLoading) {
        m_core.edit().isLoading = false;
        m_core.notify();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Brings the sources up to date if asked to or if none are known, then picks the remote or the
// local path. The order matters, since usesRemoteCatalog judges by the sources and the selection.
QCoro::Task<> LibraryBrowser::reloadView(int generation, RefreshOptions options)
{
    PlaylistRepository& repository = m_core.repository();
    if (options.reloadSources || m_core.state().sources.isEmpty()) {
        auto reading = repository.sources();
        QList<PlaylistSource> sources = co_await std::move(reading);
        if (m_core.isStale(generation))
            co_return;
        m_core.edit().sources = sources;
        const auto selected = m_core.state().selectedSourceId;
        // A selected source that is gone from the list is deselected in the state and in the
        // stored setting; otherwise the view would go on filtering by a source that no longer
        // exists.
        if (selected && std::none_of(sources.cbegin(), sources.cend(),
                                     [&](const PlaylistSource& source) { return source.id == *selected; })) {
            m_core.edit().selectedSourceId.reset();
            auto clearing = repository.setSelectedSourceId(std::nullopt);
            co_await std::move(clearing);
            if (m_core.isStale(generation))
                co_return;
        }
    }
    // Set on every reload, before the queries, because the split into recent and older movies
    // depends on it and the app may stay open over New Year.
    m_core.edit().currentYear = QDate::currentDate().year();
    if (usesRemoteCatalog()) {
        if (!options.readXtreamPanels) {
            m_core.xtreamView.leaveUnread();
            co_return;
        }
        auto remote = m_core.xtreamView.reload(generation, options.preserveGroups);
        co_await std::move(remote);
        co_return;
    }
    auto local = reloadLocal(generation, options.preserveGroups);
    co_await std::move(local);
}

// Publishes twice: first the first page with provisional totals, so that something is on screen
// early, then the exact totals and the groups once the slower counts are in.
QCoro::Task<> LibraryBrowser::reloadLocal(int generation, bool preserveGroups)
{
    PlaylistRepository& repository = m_core.repository();
    {
        // A cursor left by a remote view has no meaning for local pages.
        AppSnapshot& state = m_core.edit();
        state.remoteNextCursor.reset();
        state.remoteHasMore = false;
    }
    // A copy, not a reference: the state can change at each await, and the page, the counts and
    // the groups must all describe the same view.
    const AppSnapshot asked = m_core.state();
    const bool series = browsing::seriesMode(asked);
    QList<ChannelItem> items;
    QList<SeriesCollection> folders;
    if (series) {
        auto reading = repository.seriesCollections(folderQuery(asked, 0));
        folders = co_await std::move(reading);
    } else {
        auto reading = repository.channels(asked.currentYear, itemQuery(asked, 0));
        items = co_await std::move(reading);
    }
    if (m_core.isStale(generation))
        co_return;
    {
        AppSnapshot& state = m_core.edit();
        state.items = items;
        state.seriesFolders = folders;
        // For now the total is only the length of the page; the second publication below corrects
        // it if there are more matches.
        state.totalCount = series ? folders.size() : items.size();
        state.recentMovieTotal = 0;
        state.isLoading = false;
    }
    m_core.notify();

    // A first page that is not full holds every match, so its length is their count
    // and counting them again would only read the section once more.
    qint64 total = series ? folders.size() : items.size();
    // With a page size of 100, a page of 40 gives a total of 40 without a query, while a page of
    // exactly 100 may or may not be the last and has to be counted.
    const bool fullPage = total >= (series ? PlaylistRepository::seriesFolderPageSize : kLibraryPageSize);
    if (fullPage && series) {
        auto counting = repository.seriesCollectionCount(asked.favoritesOnly && asked.favoritesKind == ContentKind::series,
                                                         asked.selectedGroup, asked.search, asked.selectedSourceId);
        total = co_await std::move(counting);
    } else if (fullPage) {
        CatalogCountQuery query;
        query.group = asked.selectedGroup;
        query.kind = browsing::queryKind(asked);
        query.search = asked.search;
        query.sourceId = asked.selectedSourceId;
        query.favoritesOnly = asked.favoritesOnly;
        auto counting = repository.channelCount(query);
        total = co_await std::move(counting);
    }
    qint64 recent = 0;
    const bool recentFirst = !asked.favoritesOnly && asked.selectedKind == ContentKind::movies &&
                             browsing::sortMode(asked) == CatalogSortMode::recentMoviesThenAlphabetical;
    // When all matches are on this page they can be counted right here. Recent means this year or
    // the one before: with 2024 as the current year, 2023 and 2024 count, while 2022, 2025 and
    // items without a year do not.
    if (recentFirst && !fullPage) {
        recent = std::count_if(items.cbegin(), items.cend(), [&asked](const ChannelItem& item) {
            return item.year && *item.year >= asked.currentYear - 1 && *item.year <= asked.currentYear;
        });
    } else if (recentFirst) {
        CatalogCountQuery query;
        query.group = asked.selectedGroup;
        query.kind = ContentKind::movies;
        query.search = asked.search;
        query.sourceId = asked.selectedSourceId;
        // The same two years as in the count above, so both ways give the same number.
        query.yearFrom = asked.currentYear - 1;
        query.yearTo = asked.currentYear;
        auto counting = repository.channelCount(query);
        recent = co_await std::move(counting);
    }
    // The groups of a section ignore the search, the favourites and the chosen group.
    const bool readGroups = !(asked.favoritesOnly && !asked.favoritesKind);
    // The groups are kept only if they were read for the same kind and source and the list in the
    // state still shares its data with the one recorded. Any replacement of that list from
    // elsewhere breaks the sharing and leads to a fresh read. Comparing the data pointer also
    // spares comparing every name.
    const bool groupsShown = readGroups && preserveGroups && m_shownGroups && !asked.groups.isEmpty() &&
                             m_shownGroups->kind == asked.selectedKind &&
                             m_shownGroups->sourceId == asked.selectedSourceId &&
                             m_shownGroups->names.isSharedWith(asked.groups);
    OrderedGroups groups;
    if (readGroups && !groupsShown) {
        auto counting = repository.orderedGroupCounts(asked.selectedKind, asked.selectedSourceId);
        groups = co_await std::move(counting);
    }
    // One test after all the counts is enough, as nothing was written to the state in between.
    if (m_core.isStale(generation))
        co_return;
    {
        AppSnapshot& state = m_core.edit();
        state.totalCount = total;
        state.recentMovieTotal = recent;
        if (!groupsShown) {
            // Forgotten first, so that the list replaced is freed by the worker.
            m_shownGroups.reset();
            // For favourites of all kinds no groups were read, so this empties the list, and no
            // record is kept of it.
            browsing::replaceGroups(state, std::move(groups));
            if (readGroups)
                m_shownGroups = ShownGroups{asked.selectedKind, asked.selectedSourceId, state.groups};
        }
    }
    m_core.notify();
}

// Does nothing while another page is loading, when there is nothing more, or after disposal. The
// loading flag is switched on by the page loader called from here and off again below, after a
// failure as well.
QCoro::Task<> LibraryBrowser::loadMoreChannels()
{
    auto held = m_core.hold();
    if (m_core.state().isLoadingMore || !hasMoreChannels() || m_core.disposed)
        co_return;
    // Taken over without raising it, since another page belongs to the view already shown. A
    // refresh that begins meanwhile makes this load stale.
    const int generation = m_core.refreshGeneration;
    std::exception_ptr failure;
    try {
        if (usesRemoteCatalog()) {
            auto next = m_core.xtreamView.loadNextPage(generation);
            co_await std::move(next);
        } else {
            auto next = loadNextLocalPage(generation);
            co_await std::move(next);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // After a newer refresh the flag is no longer this load's to change; refreshLibrary has
    // already reset it.
    if (!m_core.isStale(generation)) {
        m_core.edit().isLoadingMore = false;
        m_core.notify();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The number of entries already loaded serves as the offset: with 100 items in the list the next
// page starts at offset 100.
QCoro::Task<> LibraryBrowser::loadNextLocalPage(int generation)
{
    PlaylistRepository& repository = m_core.repository();
    const AppSnapshot asked = m_core.state();
    const bool series = browsing::seriesMode(asked);
    m_core.edit().isLoadingMore = true;
    m_core.notify();
    if (series) {
        auto reading = repository.seriesCollections(folderQuery(asked, asked.seriesFolders.size()));
        const QList<SeriesCollection> page = co_await std::move(reading);
        // The page is added to the list as it is now, not to the copy taken before the read, so a
        // favourite flag changed during the read is not undone.
        if (!m_core.isStale(generation))
            m_core.edit().seriesFolders = m_core.state().seriesFolders + page;
    } else {
        auto reading = repository.channels(asked.currentYear, itemQuery(asked, asked.items.size()));
        const QList<ChannelItem> page = co_await std::move(reading);
        if (!m_core.isStale(generation))
            m_core.edit().items = m_core.state().items + page;
    }
}

// Choosing a group leaves the favourites view, and an empty group shows the whole section. The
// list of groups does not depend on the chosen one, so it may stay on screen.
QCoro::Task<> LibraryBrowser::setGroup(std::optional<QString> group)
{
    auto held = m_core.hold();
    {
        AppSnapshot& state = m_core.edit();
        state.favoritesOnly = false;
        state.favoritesKind.reset();
        state.selectedGroup = std::move(group);
    }
    auto reload = refreshLibrary({.preserveGroups = true, .showLoading = true});
    co_await std::move(reload);
}

// The kind is set both as the selection and as the favourites filter, because seriesMode and the
// group query look at the selected kind. Asking to keep the groups is no promise: reloadLocal
// reads them again if the kind has changed.
QCoro::Task<> LibraryBrowser::showFavorites(ContentKind kind)
{
    auto held = m_core.hold();
    {
        AppSnapshot& state = m_core.edit();
        state.selectedKind = kind;
        state.favoritesOnly = true;
        state.favoritesKind = kind;
        state.selectedGroup.reset();
    }
    auto reload = refreshLibrary({.preserveGroups = true, .showLoading = true});
    co_await std::move(reload);
}

QCoro::Task<> LibraryBrowser::setSearch(QString text)
{
    auto held = m_core.hold();
    // The text is cut to the permitted length before it enters the state, so the page query and
    // the count query search for the same thing.
    m_core.edit().search = CatalogSearch::capped(std::move(text));
    auto reload = refreshLibrary({.preserveGroups = true, .showLoading = true});
    co_await std::move(reload);
}

// Opens a section from its beginning: the chosen group is dropped and the groups are read again,
// unlike in showFavorites. The search text stays in force.
QCoro::Task<> LibraryBrowser::selectCategory(ContentKind kind, bool favoritesOnly)
{
    auto held = m_core.hold();
    {
        AppSnapshot& state = m_core.edit();
        state.selectedKind = kind;
        state.favoritesOnly = favoritesOnly;
        state.favoritesKind = favoritesOnly ? std::optional<ContentKind>(kind) : std::nullopt;
        state.selectedGroup.reset();
    }
    // Stored first, beside the reload: a write after it would make the catalog answers
    // the reload kept stale (CatalogMemo) for the next view of the section.
    auto storing = m_core.repository().setSetting(QStringLiteral("last_content_kind"), contentKindLabel(kind));
    // A failed reload is kept until the write has been awaited, so the chosen section is
    // remembered even if it could not be shown. If both fail, the caller sees the failure of the
    // write.
    std::exception_ptr failure;
    try {
        auto reload = refreshLibrary({.showLoading = true});
        co_await std::move(reload);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await std::move(storing);
    if (failure)
        std::rethrow_exception(failure);
}

// A full reload that also reads the sources again and drops the groups shown before.
QCoro::Task<> LibraryBrowser::syncRemote()
{
    auto held = m_core.hold();
    if (m_core.disposed)
        co_return;
    auto reload = refreshLibrary({.reloadSources = true, .showLoading = true});
    co_await std::move(reload);
}

// Counts the recent movies at the head of the loaded list and stops at the first item that is not
// one. This relies on the sort order that puts recent movies first: years 2024, 2023, 2019 with
// 2024 as the current year give 2. In any other order the result is 0.
qint64 LibraryBrowser::recentMovieCount() const
{
    const AppSnapshot& state = m_core.state();
    if (state.favoritesOnly || state.selectedKind != ContentKind::movies ||
        browsing::sortMode(state) != CatalogSortMode::recentMoviesThenAlphabetical)
        return 0;
    qint64 count = 0;
    for (const ChannelItem& item : state.items) {
        if (item.kind != ContentKind::movies || !item.year || *item.year < state.currentYear - 1 ||
            *item.year > state.currentYear)
            break;
        ++count;
    }
    return count;
}

// A total of zero beside a filled list means that no total is known, so the loaded items are
// counted instead.
qint64 LibraryBrowser::catalogItemCount() const
{
    const AppSnapshot& state = m_core.state();
    if (state.totalCount == 0 && !state.items.isEmpty())
        return state.items.size();
    return state.totalCount;
}

// The total in the state covers pages not loaded yet and is preferred. While it is zero, as
// between the two publications of reloadLocal, the loaded part is counted.
qint64 LibraryBrowser::catalogRecentMovieCount() const
{
    const qint64 total = m_core.state().recentMovieTotal;
    if (total != 0)
        return total;
    const qint64 counted = recentMovieCount();
    return counted >= 1 ? counted : 0;
}

// Empty both when nothing is selected and when the selected id is not among the known sources.
std::optional<PlaylistSource> LibraryBrowser::selectedSource() const
{
    const AppSnapshot& state = m_core.state();
    if (!state.selectedSourceId)
        return std::nullopt;
    for (const PlaylistSource& source : state.sources)
        if (source.id == *state.selectedSourceId)
            return source;
    return std::nullopt;
}

// The row belongs to an unfiltered section only, so favourites, a group or a search other than
// blanks hide it, and live channels have none. Filtering keeps the order of continueWatching,
// which is newest first.
QList<PlaybackProgress> LibraryBrowser::continueWatchingFor(ContentKind kind) const
{
    const AppSnapshot& state = m_core.state();
    if (kind == ContentKind::live || state.favoritesOnly || !text::trim(state.search).isEmpty() ||
        state.selectedGroup)
        return {};
    QList<PlaybackProgress> row;
    for (const PlaybackProgress& progress : state.continueWatching) {
        if (progress.item.kind != kind)
            continue;
        if (state.selectedSourceId && progress.item.sourceId != *state.selectedSourceId)
            continue;
        row.append(progress);
    }
    return row;
}

// A local library finds the episodes by title within the selected source. A remote one needs the
// series key, from which the account is read; a key of another form, or an account without
// credentials, gives an empty list rather than an error.
QCoro::Task<QList<ChannelItem>> LibraryBrowser::episodesForSeries(QString title, std::optional<QString> seriesKey)
{
    auto held = m_core.hold();
    if (!usesRemoteCatalog()) {
        auto reading = m_core.repository().seriesEpisodes(title, m_core.state().selectedSourceId);
        co_return co_await std::move(reading);
    }
    // Matches “xtream:”, 36 characters of hexadecimal digits and hyphens, a colon and a number.
    // The first capture is the account's UUID, which leads to its credentials.
    static const Regex pattern(u"^xtream:([0-9a-f-]{36}):\\d+$", true);
    // Without a key the title in lower case takes its place, and it passes only if it has the form
    // of a key itself.
    const QString key = seriesKey ? *seriesKey : text::lower(title);
    const auto match = pattern.firstMatch(key);
    if (!match.hasMatch())
        co_return QList<ChannelItem>{};
    const QString uuid = match.captured(1);
    const XtreamDirectCredentials* credentials = m_core.xtreamCredentials.find(uuid);
    if (!credentials)
        co_return QList<ChannelItem>{};
    auto reading = m_core.services.xtreamCatalog->episodes(uuid, *credentials, key);
    QList<ChannelItem> episodes = co_await std::move(reading);
    // The catalogue supplies the episodes, while favourites are held by the repository, which
    // therefore marks them in a second step.
    auto flagging = m_core.repository().withRemoteFavoriteState(std::move(episodes));
    co_return co_await std::move(flagging);
}

// Hands over the live channels of the selected source page by page, regardless of group, search or
// favourites in a local library. For a remote view only the items already loaded are used, in a
// single call that may carry an empty list.
QCoro::Task<> LibraryBrowser::liveChannelsForGuide(GuidePages onPage)
{
    auto held = m_core.hold();
    const AppSnapshot& state = m_core.state();
    if (usesRemoteCatalog()) {
        QList<ChannelItem> live;
        for (const ChannelItem& item : state.items)
            if (item.kind == ContentKind::live)
                live.append(item);
        onPage(std::move(live));
        co_return;
    }
    CatalogItemQuery query;
    query.kind = ContentKind::live;
    query.sourceId = state.selectedSourceId;
    // Gives the same order as sortMode does for live channels, but without its favourites rule:
    // automatic and newest first both become alphabetical.
    query.mode = state.liveSortPreference == CatalogSortPreference::alphabeticalDescending
                     ? CatalogSortMode::alphabeticalDescending
                 : state.liveSortPreference == CatalogSortPreference::playlistOrder
                     ? CatalogSortMode::playlistOrder
                     : CatalogSortMode::alphabeticalAscending;
    auto reading = m_core.repository().channelPages(state.currentYear, query, std::move(onPage));
    co_await std::move(reading);
}

// Gathers the pages of the overload above into one list. The callback holds a reference to the
// local list, which is valid because the reading is awaited before this coroutine ends.
QCoro::Task<QList<ChannelItem>> LibraryBrowser::liveChannelsForGuide()
{
    QList<ChannelItem> channels;
    auto reading = liveChannelsForGuide([&channels](QList<ChannelItem> page) {
        channels.append(std::move(page));
        return true;
    });
    co_await std::move(reading);
    co_return channels;
}

} // namespace orvik
