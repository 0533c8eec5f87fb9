#include "state/favorites_and_progress.h"

#include "core/base/url.h"
#include "data/repositories/playlist_repository.h"
#include "services/xtream/direct_xtream_catalog.h"
#include "state/app_core.h"

#include <algorithm>

namespace orvik {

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
    auto reload = m_core.library.refreshLibrary();
    co_await std::move(reload);
}

QCoro::Task<> FavoritesAndProgress::toggleSeriesFavorite(SeriesCollection folder)
{
    auto held = m_core.hold();
    if (m_core.library.usesRemoteCatalog()) {
        auto storing = m_core.repository().setRemoteSeriesFavorite(folder, !folder.isFavorite);
        co_await std::move(storing);
    } else {
        auto storing =
            m_core.repository().setSeriesFavorite(folder.title, !folder.isFavorite, m_core.state().selectedSourceId);
        co_await std::move(storing);
    }
    auto reload = m_core.library.refreshLibrary();
    co_await std::move(reload);
}

void FavoritesAndProgress::rebuildContinueWatching()
{
    QList<PlaybackProgress> row = m_core.state().playbackProgressByKey.values();
    std::stable_sort(row.begin(), row.end(),
                     [](const PlaybackProgress& a, const PlaybackProgress& b) { return a.updatedAt > b.updatedAt; });
    m_core.edit().continueWatching = row;
}

QCoro::Task<> FavoritesAndProgress::refreshPlaybackProgress(bool notify)
{
    auto held = m_core.hold();
    auto pruning = m_core.repository().prunePlaybackProgress();
    co_await std::move(pruning);
    auto reading = m_core.repository().playbackProgress();
    const QList<PlaybackProgress> stored = co_await std::move(reading);
    QHash<QString, PlaybackProgress> byKey;
    for (const PlaybackProgress& progress : stored)
        byKey.insert(progress.playbackKey, progress);
    m_core.edit().playbackProgressByKey = byKey;
    rebuildContinueWatching();
    if (notify && !m_core.disposed)
        m_core.notify();
}

QCoro::Task<> FavoritesAndProgress::recordPlaybackProgress(ChannelItem item, PlaybackProgress::Duration duration,
                                                           PlaybackProgress::Duration position)
{
    auto held = m_core.hold();
    if (item.kind == ContentKind::live)
        co_return;
    const PlaybackProgress progress = PlaybackProgress::of(item, position, duration, m_core.now());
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

std::optional<PlaybackProgress> FavoritesAndProgress::playbackProgressFor(const ChannelItem& item) const
{
    const auto& byKey = m_core.state().playbackProgressByKey;
    const auto found = byKey.constFind(PlaybackProgress::keyFor(item));
    if (found == byKey.constEnd())
        return std::nullopt;
    return *found;
}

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
    if (address->scheme() == u"orvik-xtream")
        return m_core.services.xtreamCatalog->playbackUris(item.streamUrl, m_core.xtreamCredentials.asHash());
    return {address->toString()};
}

QString FavoritesAndProgress::playbackUri(const ChannelItem& item) const
{
    const QStringList uris = playbackUris(item);
    if (uris.isEmpty())
        throw FormatError(QStringLiteral("Nenhum endereço de reprodução disponível para este conteúdo."));
    return uris.first();
}

} // namespace orvik
