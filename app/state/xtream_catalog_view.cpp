/*
 * Builds the library's lists from remote Xtream accounts: category groups, pages of items or
 * series, and favourites. A reload fetches categories and a first page, flags rows with the stored
 * favourites, and writes the result into the shared AppSnapshot; loading a further page resumes
 * from the cursor that the last page left there. Each co_await lets other code change that
 * snapshot, so the steps work on copies taken beforehand and compare their generation again before
 * writing view state. Category sizes go into a memo kept on the core, so that a category listed
 * without a size can still show one.
 */
#include "state/xtream_catalog_view.h"

#include "core/base/on_worker.h"
#include "core/base/regex.h"
#include "core/base/text.h"
#include "data/catalog_ordering.h"
#include "services/xtream/xtream_rows.h"
#include "data/repositories/playlist_repository.h"
#include "services/xtream/direct_xtream_catalog.h"
#include "state/app_core.h"

#include <algorithm>
#include <vector>

namespace orvik {

namespace {

// Turns a cursor back into a row offset: "mix:240" gives 240. An absent cursor, other text, or
// digits too large for a qint64 give 0, which is the start of the list.
qint64 cursorOffset(const std::optional<QString>& cursor)
{
    static const Regex pattern(u"^mix:(\\d+)$");
    if (!cursor)
        return 0;
    const auto match = pattern.firstMatch(*cursor);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// The slice of the merged list from `offset`, with the cursor of what follows. The
// list starts at `listStart` of the whole (one account's page already cut to it).
template <typename Page, typename Entry>
Page slicePage(const QList<Entry>& joined, qint64 offset, qint64 total, qint64 listStart = 0)
{
    // Positions here are relative to `joined`, while the cursor counts from the start of the whole
    // list. If the page size were 100, a merged list of 180 rows at offset 100 gives rows 100 to
    // 179 and no cursor. A list already cut at 100 and holding 100 rows of 350 has start 0 and end
    // 100, and the cursor becomes "mix:200".
    const qint64 end = std::clamp<qint64>(offset - listStart + kLibraryPageSize, 0, joined.size());
    Page page;
    page.total = total;
    const qint64 start = offset - listStart;
    const QList<Entry> entries = start < joined.size() ? joined.mid(start, end - start) : QList<Entry>{};
    // The two page types name their row list differently; the branch must be constexpr so that the
    // field a type lacks is not compiled for it.
    if constexpr (std::is_same_v<Page, RemoteSeriesPage>)
        page.series = entries;
    else
        page.items = entries;
    // `total` counts matching rows on the server side, not those fetched, so a further page is
    // announced although `joined` ends here.
    if (listStart + end < total) {
        page.nextCursor = QStringLiteral("mix:") + QString::number(listStart + end);
        page.hasMore = true;
    }
    return page;
}

} // namespace

// Both recent modes share one word, so they look the same to the catalog service and to the merge
// sort. Ascending order leaves the switch and uses the final return, which also answers a value
// that no case names.
QString XtreamCatalogView::sortWord(CatalogSortMode mode)
{
    switch (mode) {
    case CatalogSortMode::alphabeticalDescending:
        return QStringLiteral("alpha_desc");
    case CatalogSortMode::recentMoviesThenAlphabetical:
    case CatalogSortMode::newestFirst:
        return QStringLiteral("recent");
    case CatalogSortMode::playlistOrder:
        return QStringLiteral("playlist");
    case CatalogSortMode::alphabeticalAscending:
        break;
    }
    return QStringLiteral("alpha_asc");
}

// The list holds copies of the credentials, so a coroutine can go on using it across its awaits
// even if the stored credentials change meanwhile.
QList<std::pair<QString, XtreamDirectCredentials>> XtreamCatalogView::activeAccounts() const
{
    QList<std::pair<QString, XtreamDirectCredentials>> accounts;
    if (const auto& selected = m_core.state().selectedSourceId) {
        // A selected source gives one account at most. If it is not an Xtream source, or has no
        // credentials, the list is empty and the readers below produce an empty page with total 0
        // instead of falling back to the other accounts.
        if (const auto uuid = browsing::xtreamUuidOf(*selected))
            if (const auto* credentials = m_core.xtreamCredentials.find(*uuid))
                accounts.append({*uuid, *credentials});
        return accounts;
    }
    // Only accounts that have credentials and are also listed in localXtreamIds take part. Each id
    // comes from keys() itself, which is why the lookup result is dereferenced without a null
    // check.
    for (const QString& uuid : m_core.xtreamCredentials.keys())
        if (m_core.localXtreamIds.contains(uuid))
            accounts.append({uuid, *m_core.xtreamCredentials.find(uuid)});
    return accounts;
}

// A remembered size is valid only for the set of accounts it was summed over, so that set is part
// of the key. Accounts b and a give "a,b", a NUL, the kind's label and another NUL, and the
// category name follows.
QString XtreamCatalogView::memoPrefix(ContentKind kind) const
{
    QString scope;
    const auto& selected = m_core.state().selectedSourceId;
    if (const auto uuid = selected ? browsing::xtreamUuidOf(*selected) : std::nullopt) {
        scope = *uuid;
    } else {
        QStringList ids(m_core.localXtreamIds.cbegin(), m_core.localXtreamIds.cend());
        // Sorted so that the same accounts always give the same key, whatever order the container
        // yields them in.
        ids.sort();
        scope = ids.isEmpty() ? QStringLiteral("all") : ids.join(u',');
    }
    return scope + QChar(0) + contentKindLabel(kind) + QChar(0);
}

// The worker gets its own copies and reports new sizes back in `learnt`; the shared memo itself is
// changed only after the await, back in this coroutine.
QCoro::Task<OrderedGroups> XtreamCatalogView::categoryGroups(QList<RemoteCatalogCategory> categories, ContentKind kind)
{
    auto held = m_core.hold();
    struct Known {
        OrderedGroups groups;
        QList<std::pair<QString, qint64>> learnt; // memo entries to store
    };
    // A panel may list 100,000 categories: their sizes and order are made on a worker,
    // which reads its own share of what was remembered.
    auto ordering = onWorker<Known>(
        QStringLiteral("orvik-rail-worker"),
        [categories = std::move(categories), memo = m_core.remoteGroupCountMemo, prefix = memoPrefix(kind), kind] {
            Known known;
            QList<std::pair<QString, qint64>> sizes;
            sizes.reserve(categories.size());
            for (const RemoteCatalogCategory& category : categories) {
                const QString key = prefix + category.name;
                // A size of zero or less counts as not sent: the remembered size is used, or 0
                // when there is none. A positive size wins over the memo and is reported only if
                // it differs, so an unchanged list causes no inserts.
                if (category.itemCount > 0) {
                    if (memo.value(key, 0) != category.itemCount)
                        known.learnt.append({key, category.itemCount});
                    sizes.append({category.name, category.itemCount});
                } else {
                    sizes.append({category.name, memo.value(key, 0)});
                }
            }
            known.groups = CatalogOrdering::orderedGroups(sizes, kind);
            return known;
        });
    Known known = co_await std::move(ordering);
    // No generation check is needed here: the keys carry the scope and kind taken before the
    // await, so the sizes stay correct even if the view has changed since.
    for (const auto& [key, count] : known.learnt)
        m_core.remoteGroupCountMemo.insert(key, count);
    co_return std::move(known.groups);
}

QCoro::Task<> XtreamCatalogView::rememberCategorySize(qint64 total, int generation)
{
    auto held = m_core.hold();
    const AppSnapshot& state = m_core.state();
    // The page total equals the category's size only when one named category is shown without a
    // search; a search total would store the number of matches as the size.
    if (!state.selectedGroup || state.selectedGroup->isEmpty() || !text::trim(state.search).isEmpty() || total <= 0)
        co_return;
    const QString group = *state.selectedGroup;
    m_core.remoteGroupCountMemo.insert(memoPrefix(state.selectedKind) + group, total);
    const auto known = state.groupCounts.constFind(group);
    // The shown count is only ever raised here. With 400 shown and a total of 350, the memo takes
    // 350 and the rail keeps 400; with 0 shown, the rail goes on to show 350.
    if (known != state.groupCounts.constEnd() && *known >= total)
        co_return;
    // The counts are shared and never changed in place: changing one of 100,000
    // copies them all, on a worker.
    auto copying = onWorker<QHash<QString, qint64>>(QStringLiteral("orvik-rail-worker"),
                                                    [counts = state.groupCounts, group, total]() mutable {
                                                        // `counts` is the lambda's own copy, hence the
                                                        // mutable lambda; the insert detaches it from the
                                                        // snapshot's hash, and that full copy is the work
                                                        // being moved off the calling thread.
                                                        counts.insert(group, total);
                                                        return counts;
                                                    });
    QHash<QString, qint64> counts = co_await std::move(copying);
    if (m_core.isStale(generation))
        co_return;
    // The names are read again after the await so that they come from the current state and keep
    // their order; only the counts are replaced.
    const QStringList names = m_core.state().groups;
    browsing::replaceGroups(m_core.edit(), {names, std::move(counts)});
}

// One failing account fails the whole call: the first exception is kept, the remaining requests
// are still awaited, and then it is rethrown. The answers are collected in account order, which
// decides the order of the merged list.
QCoro::Task<QList<RemoteCatalogCategory>> XtreamCatalogView::mergedCategories(ContentKind kind)
{
    auto held = m_core.hold();
    const auto accounts = activeAccounts();
    // All accounts are asked at once; every request is waited for, also after one
    // failed, so none is left running unobserved.
    std::vector<QCoro::Task<QList<RemoteCatalogCategory>>> requests;
    // A QCoro task starts running when it is called, so this loop sets all requests going before
    // the first one is awaited.
    for (const auto& [uuid, credentials] : accounts)
        requests.push_back(m_core.services.xtreamCatalog->categories(uuid, credentials, kind));
    QList<QList<RemoteCatalogCategory>> answers;
    std::exception_ptr failure;
    for (auto& request : requests) {
        try {
            answers.append(co_await std::move(request));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    // Merging 100,000 categories by name takes a while: it is done on a worker.
    auto merging = onWorker<QList<RemoteCatalogCategory>>(QStringLiteral("orvik-rail-worker"),
                                                          [answers = std::move(answers)] {
        QList<RemoteCatalogCategory> merged;
        QHash<QString, qsizetype> indexByName;
        for (const auto& answer : answers) {
            for (const RemoteCatalogCategory& category : answer) {
                // The kind is part of the key, so categories of the same name but different kinds
                // stay apart. The first occurrence keeps its place and its other fields, and later
                // ones only add their count: 40 and 25 become 65. The stored indexes stay valid
                // because `merged` only grows at its end.
                const QString key = contentKindLabel(category.kind) + QChar(0) + category.name;
                const auto found = indexByName.constFind(key);
                if (found != indexByName.constEnd()) {
                    merged[*found].itemCount += category.itemCount;
                } else {
                    indexByName.insert(key, merged.size());
                    merged.append(category);
                }
            }
        }
        return merged;
    });
    co_return co_await std::move(merging);
}

// The accounts are read one after another, and a failure in one ends the call with its exception.
// With no accounts the result is an empty page without a cursor.
QCoro::Task<RemoteCatalogPage> XtreamCatalogView::mixedItems(std::optional<QString> category, ContentKind kind,
                                                             QString search, QString sortWord,
                                                             std::optional<QString> cursor)
{
    auto held = m_core.hold();
    const qint64 offset = cursorOffset(cursor);
    const auto accounts = activeAccounts();
    // One account's list is already in its order: only the page asked for is made.
    const qint64 from = accounts.size() == 1 ? offset : 0;
    QList<ChannelItem> joined;
    qint64 total = 0;
    for (const auto& [uuid, credentials] : accounts) {
        // With several accounts each is asked for its rows from the very start up to the end of
        // the wanted page. If the page size were 100, offset 100 asks each for 200 rows, since
        // merged rows 100 to 199 might all come from one account. Later pages therefore cost more
        // than earlier ones.
        auto reading = m_core.services.xtreamCatalog->items(uuid, credentials, category, kind,
                                                            offset + kLibraryPageSize, search, sortWord, from);
        const RemoteCatalogPage page = co_await std::move(reading);
        joined += page.items;
        total += page.total;
    }
    // `from` is above 0 only for a single account past its first page. Its rows already begin at
    // `offset`, so the slice must be told so, or it would skip `offset` rows a second time.
    if (from > 0)
        co_return slicePage<RemoteCatalogPage>(joined, offset, total, offset);
    // The accounts' pages merge into the order each of them came in.
    joined = xtream::filterAndSortItems(std::move(joined), QString(), sortWord);
    co_return slicePage<RemoteCatalogPage>(joined, offset, total);
}

// Works as mixedItems does, but for series folders: one account is cut at the offset, several are
// read from the start and merged. Changes to the paging rule have to be made in both.
QCoro::Task<RemoteSeriesPage> XtreamCatalogView::mixedSeries(std::optional<QString> category, QString search,
                                                             QString sortWord, std::optional<QString> cursor)
{
    auto held = m_core.hold();
    const qint64 offset = cursorOffset(cursor);
    const auto accounts = activeAccounts();
    const qint64 from = accounts.size() == 1 ? offset : 0;
    QList<SeriesCollection> joined;
    qint64 total = 0;
    for (const auto& [uuid, credentials] : accounts) {
        auto reading = m_core.services.xtreamCatalog->series(uuid, credentials, category, offset + kLibraryPageSize,
                                                             search, sortWord, from);
        const RemoteSeriesPage page = co_await std::move(reading);
        joined += page.series;
        total += page.total;
    }
    if (from > 0)
        co_return slicePage<RemoteSeriesPage>(joined, offset, total, offset);
    joined = xtream::filterAndSortSeries(std::move(joined), QString(), sortWord);
    co_return slicePage<RemoteSeriesPage>(joined, offset, total);
}

// Runs in two branches, stored favourites or pages from the panels, and both end by clearing
// isLoading and notifying. A return on a stale generation skips that end, leaving the loading flag
// and the notification to the newer run.
QCoro::Task<> XtreamCatalogView::reload(int generation, bool preserveGroups)
{
    auto held = m_core.hold();
    PlaylistRepository& repository = m_core.repository();
    {
        // Cleared before the first await: loadNextPage does nothing without a cursor, so it cannot
        // append rows of the old view while this reload waits.
        AppSnapshot& state = m_core.edit();
        state.remoteNextCursor.reset();
        state.remoteHasMore = false;
    }
    const QString sort = sortWord(browsing::sortMode(m_core.state()));

    if (m_core.state().favoritesOnly) {
        // A copy, not a reference, so that the queries and the later decisions all rest on the
        // same filters even if the state changes during an await.
        const AppSnapshot asked = m_core.state();
        std::optional<QList<RemoteCatalogCategory>> categories;
        // Only favourites limited to one kind have a category rail, and it is read again only if
        // the caller does not want it preserved or there is none yet.
        if (asked.favoritesKind && (!preserveGroups || asked.groups.isEmpty())) {
            auto reading = mergedCategories(*asked.favoritesKind);
            categories = co_await std::move(reading);
        }
        QList<ChannelItem> items;
        QList<SeriesCollection> folders;
        const bool series = browsing::seriesMode(asked);
        if (!series) {
            auto reading = repository.remoteFavoriteItems(asked.currentYear, asked.selectedGroup, asked.favoritesKind,
                                                          asked.search, browsing::sortMode(asked),
                                                          asked.selectedSourceId);
            const QList<ChannelItem> stored = co_await std::move(reading);
            // Favourites of accounts whose credentials are gone cannot be played.
            for (const ChannelItem& item : stored) {
                // Items whose source is not an Xtream account have no uuid and are kept without a
                // credentials check.
                const auto uuid = browsing::xtreamUuidOf(item.sourceId);
                if (!uuid || m_core.xtreamCredentials.contains(*uuid))
                    items.append(item);
            }
        } else {
            auto reading =
                repository.remoteFavoriteSeries(asked.selectedGroup, asked.search, browsing::sortMode(asked));
            folders = co_await std::move(reading);
        }
        if (m_core.isStale(generation))
            co_return;
        const ContentKind groupKind = series ? ContentKind::series : asked.favoritesKind.value_or(asked.selectedKind);
        std::optional<OrderedGroups> groups;
        if (categories) {
            auto ordering = categoryGroups(std::move(*categories), groupKind);
            groups = co_await std::move(ordering);
            if (m_core.isStale(generation))
                co_return;
        }
        AppSnapshot& state = m_core.edit();
        state.items = items;
        state.seriesFolders = folders;
        state.totalCount = series ? folders.size() : items.size();
        // Favourites of all kinds have no rail, so the old groups are emptied. With a kind set but
        // no categories read, neither of these two steps applies and the existing groups stay.
        if (!asked.favoritesKind)
            browsing::replaceGroups(state, {});
        if (groups)
            browsing::replaceGroups(state, std::move(*groups));
        state.recentMovieTotal = 0;
    } else {
        const bool keepGroups = preserveGroups && !m_core.state().groups.isEmpty();
        const bool singleSource = m_core.state().selectedSourceId.has_value();
        const ContentKind kind = m_core.state().selectedKind;
        std::optional<QList<RemoteCatalogCategory>> categories;
        // For a single source the categories must come first, because the page request below
        // depends on the group chosen from them.
        if (!keepGroups && singleSource) {
            auto reading = mergedCategories(kind);
            categories = co_await std::move(reading);
            if (m_core.isStale(generation))
                co_return;
            // Picks the first category in the merged answer, before categoryGroups has put the
            // list in its display order. An existing selection is left alone.
            if (!m_core.state().selectedGroup && !categories->isEmpty())
                m_core.edit().selectedGroup = categories->first().name;
        }
        std::optional<QCoro::Task<QList<RemoteCatalogCategory>>> alongside;
        // Without a selected source no group has to be chosen first, so the categories load while
        // the page is being read, which saves one round of waiting.
        if (!keepGroups && !categories)
            alongside.emplace(mergedCategories(kind));

        // Taken only now so that it includes the group that may just have been selected.
        const AppSnapshot asked = m_core.state();
        const bool series = browsing::seriesMode(asked);
        std::optional<RemoteCatalogPage> itemPage;
        std::optional<RemoteSeriesPage> seriesPage;
        std::exception_ptr failure;
        try {
            if (series) {
                auto reading = mixedSeries(asked.selectedGroup, asked.search, sort, std::nullopt);
                seriesPage = co_await std::move(reading);
            } else {
                auto reading = mixedItems(asked.selectedGroup, kind, asked.search, sort, std::nullopt);
                itemPage = co_await std::move(reading);
            }
        } catch (...) {
            // Kept instead of thrown at once, because the category request may still be running
            // and has to be awaited first. If both fail, the page's exception is the one reported.
            failure = std::current_exception();
        }
        if (alongside) {
            try {
                categories = co_await std::move(*alongside);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
        if (m_core.isStale(generation))
            co_return;

        QList<ChannelItem> items;
        QList<SeriesCollection> folders;
        if (series) {
            auto flagging = repository.withRemoteSeriesFavoriteState(seriesPage->series);
            folders = co_await std::move(flagging);
        } else {
            auto flagging = repository.withRemoteFavoriteState(itemPage->items);
            items = co_await std::move(flagging);
        }
        if (m_core.isStale(generation))
            co_return;
        std::optional<OrderedGroups> groups;
        if (categories) {
            auto ordering = categoryGroups(std::move(*categories), kind);
            groups = co_await std::move(ordering);
            if (m_core.isStale(generation))
                co_return;
        }
        {
            AppSnapshot& state = m_core.edit();
            state.items = items;
            state.seriesFolders = folders;
        }
        // The groups must be in place before rememberCategorySize runs: it compares the page total
        // with the shown count and may raise it, and replacing the groups afterwards would undo
        // that.
        if (groups)
            browsing::replaceGroups(m_core.edit(), std::move(*groups));
        const qint64 total = series ? seriesPage->total : itemPage->total;
        m_core.edit().totalCount = total;
        auto remembering = rememberCategorySize(total, generation);
        co_await std::move(remembering);
        if (m_core.isStale(generation))
            co_return;
        AppSnapshot& state = m_core.edit();
        // The cursor is published last, after the final await and generation check, so a further
        // page can be requested only once this page's rows are in the state.
        state.remoteNextCursor = series ? seriesPage->nextCursor : itemPage->nextCursor;
        state.remoteHasMore = series ? seriesPage->hasMore : itemPage->hasMore;
        state.recentMovieTotal = 0;
        if (kind == ContentKind::movies)
            state.recentMovieTotal = m_core.library.recentMovieCount();
    }
    m_core.edit().isLoading = false;
    m_core.notify();
}

// Runs without an await, so it needs no generation check. The selection and the filters stay as
// they are; only what was loaded is emptied.
void XtreamCatalogView::leaveUnread()
{
    AppSnapshot& state = m_core.edit();
    state.remoteNextCursor.reset();
    state.remoteHasMore = false;
    state.items = {};
    state.seriesFolders = {};
    state.totalCount = 0;
    state.recentMovieTotal = 0;
    browsing::replaceGroups(state, {});
    state.isLoading = false;
    m_core.notify();
}

namespace {

// The next page of a remote view: its rows, flagged with the stored favourites, go
// after those shown, and its cursor replaces the old one. A page that a newer view
// made stale is dropped.
template <typename Page, typename Row, typename Flag>
QCoro::Task<> appendPage(AppCore& core, int generation, QCoro::Task<Page> reading, Flag flag,
                         QList<Row> AppSnapshot::*rows)
{
    // The generation is compared after each of the two awaits, since a newer view can take over
    // during either. If a read throws, the rows and the cursor are still the old ones.
    const Page page = co_await std::move(reading);
    if (core.isStale(generation))
        co_return;
    auto flagging = flag(page);
    const QList<Row> flagged = co_await std::move(flagging);
    if (core.isStale(generation))
        co_return;
    AppSnapshot& state = core.edit();
    // `rows` points to the snapshot member to extend, which lets the same code serve items and
    // series folders. The total is replaced as well, since the panel may report another one by
    // now.
    state.*rows = state.*rows + flagged;
    state.remoteNextCursor = page.nextCursor;
    state.remoteHasMore = page.hasMore;
    state.totalCount = page.total;
}

} // namespace

QCoro::Task<> XtreamCatalogView::loadNextPage(int generation)
{
    auto held = m_core.hold();
    // The filters and the cursor come from one copy, so the offset belongs to the same list that
    // the request describes.
    const AppSnapshot asked = m_core.state();
    // Favourites are read whole by reload and have no further pages; a missing cursor means the
    // last page is already shown or a reload is under way.
    if (!asked.remoteNextCursor || asked.favoritesOnly)
        co_return;
    m_core.edit().isLoadingMore = true;
    m_core.notify();
    const QString sort = sortWord(browsing::sortMode(asked));
    PlaylistRepository& repository = m_core.repository();
    if (browsing::seriesMode(asked)) {
        auto reading = mixedSeries(asked.selectedGroup, asked.search, sort, asked.remoteNextCursor);
        // The page task is already running when it is handed over, and appendPage takes ownership
        // of it and awaits it.
        auto appending = appendPage<RemoteSeriesPage, SeriesCollection>(
            m_core, generation, std::move(reading),
            [&repository](const RemoteSeriesPage& page) { return repository.withRemoteSeriesFavoriteState(page.series); },
            &AppSnapshot::seriesFolders);
        co_await std::move(appending);
    } else {
        auto reading = mixedItems(asked.selectedGroup, asked.selectedKind, asked.search, sort, asked.remoteNextCursor);
        auto appending = appendPage<RemoteCatalogPage, ChannelItem>(
            m_core, generation, std::move(reading),
            [&repository](const RemoteCatalogPage& page) { return repository.withRemoteFavoriteState(page.items); },
            &AppSnapshot::items);
        co_await std::move(appending);
    }
}

} // namespace orvik
