/*
 * Keeps, for each catalog item, the track counts found so far, the remembered audio and subtitle
 * choice, and the attached external subtitle, each as encoded text under its own settings key.
 * Counts and attachments also live in memory: a "loaded" set marks the keys whose setting was
 * already asked for, and later reads answer from the cache. Playback choices have no cache and are
 * read from the settings on each call. New counts come from the player side or the Xtream catalog
 * and are merged with the known ones before they are stored. Subtitle changes pass through one
 * store step, which updates the cache, writes the setting and then notifies.
 */
#include "state/track_choices.h"

#include "core/base/errors.h"
#include "core/base/url.h"
#include "data/repositories/playlist_repository.h"
#include "services/xtream/direct_xtream_catalog.h"
#include "services/subtitles/external_subtitle_service.h"
#include "state/app_core.h"

#include <algorithm>

namespace orvik {

namespace {

// Stream addresses with this scheme carry the source key as their host, and that key finds the
// account's credentials.
constexpr auto kXtreamScheme = u"orvik-xtream";

// What the cache holds under `key`, none when nothing was read or stored yet.
template <typename Cache> std::optional<typename Cache::mapped_type> cached(const Cache& cache, const QString& key)
{
    // Looks the key up once and hands out a copy, so a caller can keep the value across a wait
    // during which the cache changes.
    const auto found = cache.constFind(key);
    if (found == cache.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace

// Answers from memory without waiting. None can also mean that the setting has not been read yet,
// so it does not prove that nothing is stored.
std::optional<MediaTrackCapabilities> TrackChoices::cachedMediaTrackCapabilities(const ChannelItem& item) const
{
    return cached(m_capabilities, MediaTrackCapabilities::settingKeyFor(item));
}

// Reads the setting at most once per key; later calls return whatever the cache holds by then.
QCoro::Task<std::optional<MediaTrackCapabilities>> TrackChoices::loadMediaTrackCapabilities(ChannelItem item)
{
    // Taken before the first wait and used after it. The core can be disposed in between, which is
    // why disposed is checked before notify.
    const auto core = m_core.hold();
    const QString key = MediaTrackCapabilities::settingKeyFor(item);
    if (m_capabilitiesLoaded.contains(key))
        co_return cachedMediaTrackCapabilities(item);
    // Marked before the wait, so a second read during it takes the cache instead of
    // reading the setting again.
    m_capabilitiesLoaded.insert(key);
    auto reading = core->repository().setting(key);
    const std::optional<QString> stored = co_await std::move(reading);
    // The cache is asked again instead of returning none, because another call may have stored
    // counts while this one waited.
    if (!stored)
        co_return cachedMediaTrackCapabilities(item);
    std::optional<MediaTrackCapabilities> decoded;
    try {
        decoded = MediaTrackCapabilities::decode(*stored);
    } catch (const FormatError&) {
        decoded.reset();
    }
    // Text that cannot be decoded is cleared from the settings, so it is not parsed again on the
    // next start.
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

// Merges the given counts into the known ones and returns the merged value, whether or not it
// could be written.
QCoro::Task<MediaTrackCapabilities> TrackChoices::storeCapabilities(ChannelItem item, MediaTrackCapabilities given)
{
    const auto core = m_core.hold();
    const QString key = MediaTrackCapabilities::settingKeyFor(item);
    std::optional<MediaTrackCapabilities> old = cachedMediaTrackCapabilities(item);
    // A cache miss is not enough to treat the item as new: the counts of an earlier run may still
    // be only in the settings, and merging without them would overwrite them.
    if (!old) {
        auto loading = loadMediaTrackCapabilities(item);
        old = co_await std::move(loading);
    }
    const MediaTrackCapabilities merged = old ? old->merge(given) : given;
    m_capabilitiesLoaded.insert(key);
    // Compares the encoded texts, which are exactly what would be written. Equal texts skip both
    // the write and the notification.
    if (!old || old->encode() != merged.encode()) {
        // The cache is filled before the write starts, so a reader that runs during the wait
        // already sees the merged counts.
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

// Each count is optional, and none means "not known". The tests look at presence, not value, so a
// count of 0 is a finding and is stored.
QCoro::Task<std::optional<MediaTrackCapabilities>> TrackChoices::rememberMediaTrackCapabilities(
    ChannelItem item, std::optional<qint64> audioTrackCount, std::optional<qint64> embeddedSubtitleTrackCount,
    std::optional<qint64> externalSubtitleCount)
{
    const auto core = m_core.hold();
    // With no count given, nothing was found out, so the stored value keeps its old check time.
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

// Loads the stored counts first, then asks the server to improve on them. Each way out after that
// returns the best value so far, so a live item, a foreign address or a missing account still gets
// the stored counts.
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
        // Copied before the wait: the pointer leads into the credentials map, whose entries can be
        // removed and filled again while the server answers.
        const XtreamDirectCredentials account = *credentials;
        auto asking = core->services.xtreamCatalog->mediaTrackCapabilities(sourceKey, account, item);
        const std::optional<MediaTrackCapabilities> fromServer = co_await std::move(asking);
        // No answer from the server leaves the stored counts as they are; otherwise the merged
        // result replaces them.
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

namespace orvik {

namespace {

// The furthest a subtitle may be shifted either way: 30000 ms is 30 seconds.
constexpr qint64 kOffsetLimitMs = 30000;

} // namespace

// Gives the source key and a copy of its credentials, so the caller can wait without holding a
// pointer into the map. None for live items, other schemes and accounts without loaded
// credentials.
std::optional<std::pair<QString, XtreamDirectCredentials>> TrackChoices::xtreamAccountFor(const ChannelItem& item) const
{
    if (item.kind == ContentKind::live)
        return std::nullopt;
    const auto address = Url::parse(item.streamUrl);
    if (!address || address->scheme() != kXtreamScheme)
        return std::nullopt;
    const XtreamDirectCredentials* credentials = m_core.xtreamCredentials.find(address->host());
    if (!credentials)
        return std::nullopt;
    return std::make_pair(address->host(), *credentials);
}

// None when the item has no key, when nothing is stored, or when the stored text cannot be
// decoded.
QCoro::Task<std::optional<PlaybackTrackPreference>> TrackChoices::playbackTrackPreferenceFor(ChannelItem item)
{
    const auto core = m_core.hold();
    const std::optional<QString> key = PlaybackTrackPreference::settingKeyFor(item);
    if (!key)
        co_return std::nullopt;
    auto reading = core->repository().setting(*key);
    const std::optional<QString> stored = co_await std::move(reading);
    if (!stored || stored->isEmpty())
        co_return std::nullopt;
    std::optional<PlaybackTrackPreference> decoded;
    try {
        decoded = PlaybackTrackPreference::decode(*stored);
    } catch (...) {
        decoded.reset();
    }
    // An unreadable choice is cleared here, so the next call finds no setting instead of failing
    // to decode it again.
    if (!decoded) {
        auto deleting = core->repository().setSetting(*key, std::nullopt);
        co_await std::move(deleting);
    }
    co_return decoded;
}

// Reads the stored choice, changes the subtitle part and writes the whole back, because audio and
// subtitle share one setting.
QCoro::Task<> TrackChoices::writeTrackChoice(ChannelItem item, bool subtitlesOff)
{
    const auto core = m_core.hold();
    const std::optional<QString> key = PlaybackTrackPreference::settingKeyFor(item);
    if (!key)
        co_return;
    auto reading = playbackTrackPreferenceFor(item);
    const std::optional<PlaybackTrackPreference> current = co_await std::move(reading);
    // Starts from a blank choice and carries over the audio alone, so an earlier subtitle track
    // does not survive the new decision.
    PlaybackTrackPreference choice;
    if (current)
        choice.audio = current->audio;
    choice.subtitleDisabled = subtitlesOff;
    // A choice that says nothing is cleared rather than stored. With no audio choice, subtitlesOff
    // false clears the key, while subtitlesOff true still writes an entry.
    const bool empty = !choice.audio && !choice.subtitle && !choice.subtitleDisabled;
    auto writing = core->repository().setSetting(*key, empty ? std::nullopt : std::optional<QString>(choice.encode()));
    co_await std::move(writing);
}

// Records that subtitles are not switched off and drops a remembered subtitle track; the
// attachment itself is kept under a different key.
QCoro::Task<> TrackChoices::rememberPlaybackExternalSubtitle(ChannelItem item)
{
    auto writing = writeTrackChoice(std::move(item), false);
    co_await std::move(writing);
}

// Records subtitles as switched off; the audio choice stays.
QCoro::Task<> TrackChoices::rememberPlaybackSubtitle(ChannelItem item)
{
    auto writing = writeTrackChoice(std::move(item), true);
    co_await std::move(writing);
}

// Answers from memory without waiting, so it gives none until the attachment has been read or
// stored in this run.
std::optional<ExternalSubtitleAttachment> TrackChoices::cachedExternalSubtitleAttachment(const ChannelItem& item) const
{
    return cached(m_attachments, ExternalSubtitleAttachment::settingKeyFor(item));
}

// The first call for a key reads the setting; calls that arrive meanwhile wait for that read and
// then take the cache. A failed read throws to the first caller, while the waiting ones swallow it
// and answer from the cache.
QCoro::Task<std::optional<ExternalSubtitleAttachment>> TrackChoices::externalSubtitleAttachmentFor(ChannelItem item)
{
    const auto core = m_core.hold();
    const QString key = ExternalSubtitleAttachment::settingKeyFor(item);
    if (m_attachmentsLoaded.contains(key)) {
        // The first read may still wait for the database: answering the cache now
        // would hide an attached subtitle from a page that opens meanwhile.
        if (const auto pending = m_attachmentReads.value(key)) {
            auto waiting = awaitCompletion(pending);
            try {
                co_await std::move(waiting);
            } catch (...) {
            }
        }
        co_return cachedExternalSubtitleAttachment(item);
    }
    // The key is marked and the pending read registered with no wait in between, so no second
    // caller can find the mark without the read to wait for.
    m_attachmentsLoaded.insert(key);
    auto done = std::make_shared<SharedCompletion>();
    m_attachmentReads.insert(key, done);
    std::optional<ExternalSubtitleAttachment> result;
    std::exception_ptr failure;
    try {
        auto reading = readAttachment(item);
        result = co_await std::move(reading);
    } catch (...) {
        // Kept instead of thrown at once, because the pending entry must go and the waiters must
        // be woken first.
        failure = std::current_exception();
    }
    // Removes only this call's own entry, and does so before settling, so nobody woken by it finds
    // a finished read still listed as pending.
    if (m_attachmentReads.value(key) == done)
        m_attachmentReads.remove(key);
    // Settled on failure too; otherwise the callers waiting on this read would never go on.
    done->settle(failure);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<std::optional<ExternalSubtitleAttachment>> TrackChoices::readAttachment(ChannelItem item)
{
    const auto core = m_core.hold();
    const QString key = ExternalSubtitleAttachment::settingKeyFor(item);
    auto reading = core->repository().setting(key);
    const std::optional<QString> stored = co_await std::move(reading);
    // An attachment stored during the wait is already in the cache, so the cache answers here
    // rather than a plain none.
    if (!stored || stored->isEmpty())
        co_return cachedExternalSubtitleAttachment(item);
    std::optional<ExternalSubtitleAttachment> decoded;
    try {
        decoded = ExternalSubtitleAttachment::decode(*stored);
        // A path outside our folder (a hand-edited or copied database) counts as a
        // missing file: it is never read nor deleted.
        if (!core->services.externalSubtitleService->holdsFile(decoded->filePath))
            decoded.reset();
    } catch (...) {
        decoded.reset();
    }
    // Covers both undecodable text and a path outside the folder. Only the setting is cleared.
    if (!decoded) {
        auto deleting = core->repository().setSetting(key, std::nullopt);
        co_await std::move(deleting);
        co_return std::nullopt;
    }
    m_attachments.insert(key, *decoded);
    if (!core->disposed)
        core->notify();
    co_return decoded;
}

// Shared by new attachments and by changes to the switch or the offset.
QCoro::Task<> TrackChoices::storeAttachment(QString key, ExternalSubtitleAttachment attachment)
{
    const auto core = m_core.hold();
    // The old text is taken before the insert, which replaces the entry this iterator points to.
    const auto previous = m_attachments.constFind(key);
    const std::optional<QString> before =
        previous == m_attachments.constEnd() ? std::nullopt : std::optional<QString>(previous->encode());
    const QString encoded = attachment.encode();
    // Cache and mark are set before the write, so a page that asks during the wait gets the new
    // attachment and does not read the older setting.
    m_attachments.insert(key, attachment);
    m_attachmentsLoaded.insert(key);
    auto writing = core->repository().setSetting(key, encoded);
    co_await std::move(writing);
    // Storing the same text again is written but not announced; a first attachment has no earlier
    // text and so always counts as changed.
    if (!core->disposed && before != encoded)
        core->notify();
}

// Stores the attachment before the count, so an attachment that could not be stored is not
// counted.
QCoro::Task<ExternalSubtitleAttachment> TrackChoices::keepNewAttachment(ChannelItem item,
                                                                       ExternalSubtitleAttachment attachment)
{
    auto storing = storeAttachment(ExternalSubtitleAttachment::settingKeyFor(item), attachment);
    co_await std::move(storing);
    // One external subtitle is now known; the two none values say that nothing was learned about
    // the audio and embedded tracks.
    auto counting = rememberMediaTrackCapabilities(item, std::nullopt, std::nullopt, 1);
    co_await std::move(counting);
    co_return attachment;
}

QCoro::Task<ExternalSubtitleAttachment> TrackChoices::attachExternalSubtitleBytes(ChannelItem item, QByteArray bytes,
                                                                                 QString fileName)
{
    const auto core = m_core.hold();
    // The file is saved before anything is recorded, so a failed save throws and leaves the
    // earlier attachment in the cache and settings.
    auto saving = core->services.externalSubtitleService->saveBytes(std::move(bytes), std::move(fileName), item,
                                                                   ExternalSubtitleOrigin::device);
    const ExternalSubtitleAttachment attachment = co_await std::move(saving);
    auto keeping = keepNewAttachment(std::move(item), attachment);
    co_return co_await std::move(keeping);
}

QCoro::Task<ExternalSubtitleAttachment> TrackChoices::downloadExternalSubtitle(ChannelItem item,
                                                                              ExternalSubtitleSource source)
{
    const auto core = m_core.hold();
    // The item is passed on without a move because its key is still needed once the download is
    // done.
    auto downloading = core->services.externalSubtitleService->download(item, std::move(source));
    const ExternalSubtitleAttachment attachment = co_await std::move(downloading);
    auto keeping = keepNewAttachment(std::move(item), attachment);
    co_return co_await std::move(keeping);
}

// Returns none when nothing is attached. A switch that already stands as asked returns at once,
// without a new time, a write or a notification.
QCoro::Task<std::optional<ExternalSubtitleAttachment>> TrackChoices::setExternalSubtitleEnabled(ChannelItem item,
                                                                                              bool enabled)
{
    const auto core = m_core.hold();
    auto reading = externalSubtitleAttachmentFor(item);
    const std::optional<ExternalSubtitleAttachment> current = co_await std::move(reading);
    if (!current)
        co_return std::nullopt;
    if (current->enabled == enabled)
        co_return current;
    const ExternalSubtitleAttachment changed = current->copyWith(core->now(), enabled);
    auto storing = storeAttachment(ExternalSubtitleAttachment::settingKeyFor(item), changed);
    co_await std::move(storing);
    std::optional<ExternalSubtitleAttachment> result = changed;
    co_return result;
}

// The offset is cut to whole milliseconds and then held within the limit: 45 seconds becomes 45000
// ms and is stored as 30000, while -1500900 microseconds becomes -1500 ms.
QCoro::Task<std::optional<ExternalSubtitleAttachment>> TrackChoices::setExternalSubtitleOffset(
    ChannelItem item, std::chrono::microseconds offset)
{
    const auto core = m_core.hold();
    auto reading = externalSubtitleAttachmentFor(item);
    const std::optional<ExternalSubtitleAttachment> current = co_await std::move(reading);
    if (!current)
        co_return std::nullopt;
    // duration_cast truncates toward zero, as the stored whole milliseconds must.
    const qint64 millis =
        std::clamp<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(offset).count(), -kOffsetLimitMs,
                           kOffsetLimitMs);
    const ExternalSubtitleAttachment changed = current->copyWith(core->now(), std::nullopt, millis);
    auto storing = storeAttachment(ExternalSubtitleAttachment::settingKeyFor(item), changed);
    co_await std::move(storing);
    std::optional<ExternalSubtitleAttachment> result = changed;
    co_return result;
}

// Goes through the normal read first, so an attachment not yet loaded in this run is found and its
// file removed as well.
QCoro::Task<> TrackChoices::removeExternalSubtitle(ChannelItem item)
{
    const auto core = m_core.hold();
    const QString key = ExternalSubtitleAttachment::settingKeyFor(item);
    auto reading = externalSubtitleAttachmentFor(item);
    const std::optional<ExternalSubtitleAttachment> current = co_await std::move(reading);
    if (current) {
        // The file goes first: if removing it throws, the cache and the setting still name it and
        // the removal can be tried again.
        auto removing = core->services.externalSubtitleService->remove(*current);
        co_await std::move(removing);
    }
    m_attachments.remove(key);
    // The key stays marked as loaded, so a read during the wait below answers none instead of
    // finding the setting that is about to go.
    m_attachmentsLoaded.insert(key);
    auto deleting = core->repository().setSetting(key, std::nullopt);
    co_await std::move(deleting);
    if (!core->disposed)
        core->notify();
}

// Lists what the item's Xtream account offers. Without an account, or when the request fails, the
// list is empty, so callers need not handle errors from the server.
QCoro::Task<QList<ExternalSubtitleSource>> TrackChoices::externalSubtitleSourcesFor(ChannelItem item)
{
    const auto core = m_core.hold();
    const auto account = xtreamAccountFor(item);
    if (!account)
        co_return QList<ExternalSubtitleSource>();
    QList<ExternalSubtitleSource> offers;
    try {
        auto asking = core->services.xtreamCatalog->externalSubtitleSources(account->first, account->second, item);
        offers = co_await std::move(asking);
        // The number of offers is remembered only when there are some; an empty answer does not
        // store a count of 0.
        if (!offers.isEmpty()) {
            auto counting = rememberMediaTrackCapabilities(item, std::nullopt, std::nullopt, offers.size());
            co_await std::move(counting);
        }
    } catch (...) {
        offers.clear();
    }
    co_return offers;
}

} // namespace orvik
