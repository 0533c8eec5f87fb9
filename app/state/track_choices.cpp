#include "state/track_choices.h"

#include "core/base/errors.h"
#include "core/base/url.h"
#include "data/repositories/playlist_repository.h"
#include "services/xtream/direct_xtream_catalog.h"
#include "state/app_core.h"

namespace orvik {

namespace {

constexpr auto kXtreamScheme = u"orvik-xtream";

} // namespace

std::optional<MediaTrackCapabilities> TrackChoices::cachedMediaTrackCapabilities(const ChannelItem& item) const
{
    const auto found = m_capabilities.constFind(MediaTrackCapabilities::settingKeyFor(item));
    if (found == m_capabilities.constEnd())
        return std::nullopt;
    return *found;
}

QCoro::Task<std::optional<MediaTrackCapabilities>> TrackChoices::loadMediaTrackCapabilities(ChannelItem item)
{
    const auto core = m_core.hold();
    const QString key = MediaTrackCapabilities::settingKeyFor(item);
    if (m_capabilitiesLoaded.contains(key))
        co_return cachedMediaTrackCapabilities(item);
    // Marked before the wait, so a second read during it takes the cache instead of
    // reading the setting again.
    m_capabilitiesLoaded.insert(key);
    auto reading = core->repository().setting(key);
    const std::optional<QString> stored = co_await std::move(reading);
    if (!stored)
        co_return cachedMediaTrackCapabilities(item);
    std::optional<MediaTrackCapabilities> decoded;
    try {
        decoded = MediaTrackCapabilities::decode(*stored);
    } catch (const FormatError&) {
        decoded.reset();
    }
    if (!decoded) {
        auto deleting = core->repository().setSetting(key, std::nullopt);
        co_await std::move(deleting);
        co_return cachedMediaTrackCapabilities(item);
    }
    m_capabilities.insert(key, *decoded);
    if (!core->disposed)
        core->notify();
    std::optional<MediaTrackCapabilities> result = decoded;
    co_return result;
}

QCoro::Task<MediaTrackCapabilities> TrackChoices::storeCapabilities(ChannelItem item, MediaTrackCapabilities given)
{
    const auto core = m_core.hold();
    const QString key = MediaTrackCapabilities::settingKeyFor(item);
    std::optional<MediaTrackCapabilities> old = cachedMediaTrackCapabilities(item);
    if (!old) {
        auto loading = loadMediaTrackCapabilities(item);
        old = co_await std::move(loading);
    }
    const MediaTrackCapabilities merged = old ? old->merge(given) : given;
    m_capabilitiesLoaded.insert(key);
    if (!old || old->encode() != merged.encode()) {
        m_capabilities.insert(key, merged);
        try {
            auto writing = core->repository().setSetting(key, merged.encode());
            co_await std::move(writing);
        } catch (...) {
            // The cache holds the counts for this run; the next run finds them again.
        }
        if (!core->disposed)
            core->notify();
    }
    const MediaTrackCapabilities result = merged;
    co_return result;
}

QCoro::Task<std::optional<MediaTrackCapabilities>> TrackChoices::rememberMediaTrackCapabilities(
    ChannelItem item, std::optional<qint64> audioTrackCount, std::optional<qint64> embeddedSubtitleTrackCount,
    std::optional<qint64> externalSubtitleCount)
{
    const auto core = m_core.hold();
    if (!audioTrackCount && !embeddedSubtitleTrackCount && !externalSubtitleCount)
        co_return cachedMediaTrackCapabilities(item);
    MediaTrackCapabilities found;
    found.audioTrackCount = audioTrackCount;
    found.embeddedSubtitleTrackCount = embeddedSubtitleTrackCount;
    found.externalSubtitleCount = externalSubtitleCount;
    found.checkedAt = core->now();
    auto storing = storeCapabilities(std::move(item), found);
    std::optional<MediaTrackCapabilities> result = co_await std::move(storing);
    co_return result;
}

QCoro::Task<std::optional<MediaTrackCapabilities>> TrackChoices::refreshMediaTrackCapabilities(ChannelItem item)
{
    const auto core = m_core.hold();
    auto loading = loadMediaTrackCapabilities(item);
    std::optional<MediaTrackCapabilities> value = co_await std::move(loading);
    if (item.kind == ContentKind::live)
        co_return value;
    try {
        const auto address = Url::parse(item.streamUrl);
        if (!address || address->scheme() != kXtreamScheme)
            co_return value;
        const QString sourceKey = address->host();
        const XtreamDirectCredentials* credentials = core->xtreamCredentials.find(sourceKey);
        if (!credentials)
            co_return value;
        const XtreamDirectCredentials account = *credentials;
        auto asking = core->services.xtreamCatalog->mediaTrackCapabilities(sourceKey, account, item);
        const std::optional<MediaTrackCapabilities> fromServer = co_await std::move(asking);
        if (fromServer) {
            auto storing = storeCapabilities(item, *fromServer);
            value = co_await std::move(storing);
        }
    } catch (...) {
        // The server's metadata is a bonus; the stored counts still answer.
    }
    co_return value;
}

} // namespace orvik
