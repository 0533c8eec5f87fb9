/*
 * Changes favourite flags and resume points both in the store and in the app state the screens
 * show, and turns an item into addresses that can be played. A favourite is stored first and then
 * patched into the lists already loaded, while a recorded or cleared resume point enters the state
 * first and the store afterwards. Resume points sit in playbackProgressByKey, and continueWatching
 * is a sorted copy of its values, so a method here that changes the map must rebuild the row after
 * it. Looking up a resume point reads the state alone.
 */
#include "state/favorites_and_progress.h"

#include "core/base/url.h"
#include "data/repositories/playlist_repository.h"
#include "services/xtream/direct_xtream_catalog.h"
#include "state/app_core.h"

#include <algorithm>

namespace orvik {

// The new flag is the opposite of the one on the copy passed in, not of a value read from the
// store. The item is taken by value because a reference could dangle once the coroutine is
// suspended.
QCoro::Task<> FavoritesAndProgress::toggleFavorite(ChannelItem item)
{
    auto held = m_core.hold();
    // The store follows the view shown, not the item's source.
    if (m_core.library.usesRemoteCatalog()) {
        auto storing = m_core.repository().setRemoteFavorite(item, !item.isFavorite);
        co_await std::move(storing);
    } else {
        auto storing = m_core.repository().setFavorite(item, !item.isFavorite);
        co_await std::move(storing);
    }
    // Reached only when the store call has finished without throwing, so a failed write leaves the
    // lists as they were and the exception goes to whoever awaits the task.
    showFavorite(item, !item.isFavorite);
}

QCoro::Task<> FavoritesAndProgress::toggleSeriesFavorite(SeriesCollection folder)
{
    auto held = m_core.hold();
    if (m_core.library.usesRemoteCatalog()) {
        auto storing = m_core.repository().setRemoteSeriesFavorite(folder, !folder.isFavorite);
        co_await std::move(storing);
    } else {
        // The local store is given the title and the selected source, whereas the remote call
        // above gets the whole folder.
        auto storing =
            m_core.repository().setSeriesFavorite(folder.title, !folder.isFavorite, m_core.state().selectedSourceId);
        co_await std::move(storing);
    }
    showSeriesFavorite(folder, !folder.isFavorite);
}

// The stored flag has changed; the view shows it without loading again from its
// first page, so the pages loaded below it, and with them the grid's scroll
// position and focus, stay. A favourites view lets go of what is no longer one.
void FavoritesAndProgress::showFavorite(const ChannelItem& item, bool favorite)
{
    // The core may have been disposed while the store call was awaited.
    if (m_core.disposed)
        return;
    const AppSnapshot& state = m_core.state();
    const bool dropping = state.favoritesOnly && !favorite;
    QList<ChannelItem> items = state.items;
    qint64 dropped = 0;
    for (qsizetype i = 0; i < items.size();) {
        // An item is identified by source and stable key together; the same stable key under
        // another source is a different item.
        if (items.at(i).sourceId != item.sourceId || items.at(i).stableKey != item.stableKey) {
            ++i;
        } else if (dropping) {
            // The index stays put after a removal because the next item moves into its place. In
            // A, X, B with X removed at 1, B is now at 1 and is tested next.
            items.removeAt(i);
            ++dropped;
        } else {
            items[i].isFavorite = favorite;
            ++i;
        }
    }
    // The continue-watching row holds its own copies of the items it resumes.
    QHash<QString, PlaybackProgress> byKey = state.playbackProgressByKey;
    bool resumed = false;
    // This loop changes the local copy of the map, which goes into the state only if an entry
    // really changed.
    for (PlaybackProgress& progress : byKey) {
        if (progress.item.sourceId == item.sourceId && progress.item.stableKey == item.stableKey &&
            progress.item.isFavorite != favorite) {
            progress.item.isFavorite = favorite;
            resumed = true;
        }
    }
    AppSnapshot& edited = m_core.edit();
    edited.items = items;
    // The total covers pages not loaded too, so it is lowered by the number removed rather than
    // set to the list's size: 40 with one dropped becomes 39. It stops at 0.
    edited.totalCount = std::max<qint64>(0, edited.totalCount - dropped);
    if (resumed) {
        edited.playbackProgressByKey = byKey;
        rebuildContinueWatching();
    }
    m_core.notify();
}

// Works like showFavorite but on folders, and leaves the resume points alone.
void FavoritesAndProgress::showSeriesFavorite(const SeriesCollection& folder, bool favorite)
{
    if (m_core.disposed)
        return;
    const AppSnapshot& state = m_core.state();
    const bool dropping = state.favoritesOnly && !favorite;
    QList<SeriesCollection> folders = state.seriesFolders;
    qint64 dropped = 0;
    // Folders are told apart by the key their favourite is stored under: two series
    // of an Xtream account may share a title.
    const QString key = PlaylistRepository::favoriteSeriesKey(folder);
    for (qsizetype i = 0; i < folders.size();) {
        if (PlaylistRepository::favoriteSeriesKey(folders.at(i)) != key) {
            ++i;
        } else if (dropping) {
            folders.removeAt(i);
            ++dropped;
        } else {
            folders[i].isFavorite = favorite;
            ++i;
        }
    }
    AppSnapshot& edited = m_core.edit();
    edited.seriesFolders = folders;
    edited.totalCount = std::max<qint64>(0, edited.totalCount - dropped);
    m_core.notify();
}

// A QHash has no useful order, so the row is sorted by updatedAt with the newest first. It must
// run after the map has been assigned to the state, because it reads the map from there. It does
// not notify; that is left to the callers.
void FavoritesAndProgress::rebuildContinueWatching()
{
    QList<PlaybackProgress> row = m_core.state().playbackProgressByKey.values();
    std::stable_sort(row.begin(), row.end(),
                     [](const PlaybackProgress& a, const PlaybackProgress& b) { return a.updatedAt > b.updatedAt; });
    m_core.edit().continueWatching = row;
}

// Pruning is awaited before the read, so that entries it deletes are not read back into the state.
// With notify false the state changes without an announcement, which leaves that to the caller.
QCoro::Task<> FavoritesAndProgress::refreshPlaybackProgress(bool notify)
{
    auto held = m_core.hold();
    auto pruning = m_core.repository().prunePlaybackProgress();
    co_await std::move(pruning);
    auto reading = m_core.repository().playbackProgress();
    const QList<PlaybackProgress> stored = co_await std::move(reading);
    QHash<QString, PlaybackProgress> byKey;
    // Entries with the same playback key collapse into one, and the last one read wins.
    for (const PlaybackProgress& progress : stored)
        byKey.insert(progress.playbackKey, progress);
    m_core.edit().playbackProgressByKey = byKey;
    rebuildContinueWatching();
    if (notify && !m_core.disposed)
        m_core.notify();
}

// Live items have no resume point and are ignored. For others the state is updated before the
// write is awaited, so playbackProgressFor gives the new position at once. No notification is sent
// from here.
QCoro::Task<> FavoritesAndProgress::recordPlaybackProgress(ChannelItem item, PlaybackProgress::Duration duration,
                                                           PlaybackProgress::Duration position)
{
    auto held = m_core.hold();
    if (item.kind == ContentKind::live)
        co_return;
    // The position comes before the duration here, the reverse of this method's own parameters.
    // Both have the same type, so the compiler would not catch a swap.
    const PlaybackProgress progress = PlaybackProgress::of(item, position, duration, m_core.now());
    // Progress not worth keeping also removes an older entry for the item, which would otherwise
    // go on offering its old position.
    if (!progress.shouldPersist()) {
        auto clearing = clearPlaybackProgress(item);
        co_await std::move(clearing);
        co_return;
    }
    QHash<QString, PlaybackProgress> byKey = m_core.state().playbackProgressByKey;
    byKey.insert(progress.playbackKey, progress);
    m_core.edit().playbackProgressByKey = byKey;
    rebuildContinueWatching();
    auto storing = m_core.repository().savePlaybackProgress(progress);
    co_await std::move(storing);
}

QCoro::Task<> FavoritesAndProgress::clearPlaybackProgress(ChannelItem item)
{
    auto held = m_core.hold();
    QHash<QString, PlaybackProgress> byKey = m_core.state().playbackProgressByKey;
    byKey.remove(PlaybackProgress::keyFor(item));
    m_core.edit().playbackProgressByKey = byKey;
    rebuildContinueWatching();
    auto clearing = m_core.repository().clearPlaybackProgress(item);
    co_await std::move(clearing);
}

// Returns a copy, so the result stays valid when the map in the state is replaced later.
std::optional<PlaybackProgress> FavoritesAndProgress::playbackProgressFor(const ChannelItem& item) const
{
    const auto& byKey = m_core.state().playbackProgressByKey;
    const auto found = byKey.constFind(PlaybackProgress::keyFor(item));
    if (found == byKey.constEnd())
        return std::nullopt;
    return *found;
}

// Zero stands for an item without a stored entry, so callers can start from the result without a
// separate check.
PlaybackProgress::Duration FavoritesAndProgress::resumePositionFor(const ChannelItem& item) const
{
    const auto progress = playbackProgressFor(item);
    return progress ? progress->normalizedPosition() : PlaybackProgress::Duration{0};
}

QStringList FavoritesAndProgress::playbackUris(const ChannelItem& item) const
{
    const auto address = Url::parse(item.streamUrl);
    if (!address)
        throw FormatError(QStringLiteral("O endereço do conteúdo é inválido."));
    // An address with this scheme is an internal one that the catalogue resolves with the account
    // credentials, possibly to several addresses. Other addresses that parse give a list of
    // exactly one.
    if (address->scheme() == u"orvik-xtream")
        return m_core.services.xtreamCatalog->playbackUris(item.streamUrl, m_core.xtreamCredentials.asHash());
    return {address->toString()};
}

// Takes the first address of playbackUris and throws when there is none, so a returned string
// comes from a real entry of the list.
QString FavoritesAndProgress::playbackUri(const ChannelItem& item) const
{
    const QStringList uris = playbackUris(item);
    if (uris.isEmpty())
        throw FormatError(QStringLiteral("Nenhum endereço de reprodução disponível para este conteúdo."));
    return uris.first();
}

} // namespace orvik
