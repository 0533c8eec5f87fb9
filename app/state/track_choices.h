#pragma once

#include "data/models/channel_item.h"
#include "data/models/track_records.h"
#include "services/xtream/xtream_credentials.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace orvik {

class AppCore;
class SharedCompletion;

// What the player learned and what the user chose about an item's tracks, kept in
// per-item settings behind in-memory caches the screens read synchronously. Each
// setting is read at most once per run; after that the caches answer and every
// change goes through them.
class TrackChoices {
public:
    explicit TrackChoices(AppCore& core) : m_core(core) {}

    // Track counts.
    std::optional<MediaTrackCapabilities> cachedMediaTrackCapabilities(const ChannelItem& item) const;
    // The stored counts, read once per run. A stored value that is not readable is
    // deleted and reads as absent.
    QCoro::Task<std::optional<MediaTrackCapabilities>> loadMediaTrackCapabilities(ChannelItem item);
    // Merges what the player found; nothing is stored when no count is given.
    QCoro::Task<std::optional<MediaTrackCapabilities>> rememberMediaTrackCapabilities(
        ChannelItem item, std::optional<qint64> audioTrackCount = std::nullopt,
        std::optional<qint64> embeddedSubtitleTrackCount = std::nullopt,
        std::optional<qint64> externalSubtitleCount = std::nullopt);
    // The stored counts, completed from the Xtream server's metadata when the item is
    // an Xtream movie or episode; asking the server never fails the caller.
    QCoro::Task<std::optional<MediaTrackCapabilities>> refreshMediaTrackCapabilities(ChannelItem item);

    // Track choices (none for live channels, one per series for episodes). A stored
    // choice that cannot be read is deleted and reads as none.
    QCoro::Task<std::optional<PlaybackTrackPreference>> playbackTrackPreferenceFor(ChannelItem item);
    // The external subtitle is in use / subtitles are off; the audio choice stays.
    QCoro::Task<> rememberPlaybackExternalSubtitle(ChannelItem item);
    QCoro::Task<> rememberPlaybackSubtitle(ChannelItem item);

    // External subtitles; each answers the attachment as it now is, or none.
    std::optional<ExternalSubtitleAttachment> cachedExternalSubtitleAttachment(const ChannelItem& item) const;
    // The stored attachment whose file is still one of ours, read once per run. A read
    // that comes while the first read still waits shares its outcome.
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> externalSubtitleAttachmentFor(ChannelItem item);
    // What the item's Xtream server offers; empty for other items and on any failure.
    QCoro::Task<QList<ExternalSubtitleSource>> externalSubtitleSourcesFor(ChannelItem item);
    QCoro::Task<ExternalSubtitleAttachment> attachExternalSubtitleBytes(ChannelItem item, QByteArray bytes,
                                                                       QString fileName);
    QCoro::Task<ExternalSubtitleAttachment> downloadExternalSubtitle(ChannelItem item, ExternalSubtitleSource source);
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> setExternalSubtitleEnabled(ChannelItem item, bool enabled);
    // Whole milliseconds toward zero, held within -30 s..+30 s.
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> setExternalSubtitleOffset(ChannelItem item,
                                                                                    std::chrono::microseconds offset);
    QCoro::Task<> removeExternalSubtitle(ChannelItem item);

private:
    QCoro::Task<MediaTrackCapabilities> storeCapabilities(ChannelItem item, MediaTrackCapabilities given);
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> readAttachment(ChannelItem item);
    QCoro::Task<> storeAttachment(QString key, ExternalSubtitleAttachment attachment);
    // A subtitle just attached: stored, and counted as the item's one external subtitle.
    QCoro::Task<ExternalSubtitleAttachment> keepNewAttachment(ChannelItem item, ExternalSubtitleAttachment attachment);
    QCoro::Task<> writeTrackChoice(ChannelItem item, bool subtitlesOff);
    // The account of an Xtream movie or episode, by the private address's host.
    std::optional<std::pair<QString, XtreamDirectCredentials>> xtreamAccountFor(const ChannelItem& item) const;

    AppCore& m_core;
    QHash<QString, MediaTrackCapabilities> m_capabilities;
    QSet<QString> m_capabilitiesLoaded;
    QHash<QString, ExternalSubtitleAttachment> m_attachments;
    QSet<QString> m_attachmentsLoaded;
    // First reads of attachments still waiting for the database, by key.
    QHash<QString, std::shared_ptr<SharedCompletion>> m_attachmentReads;
};

} // namespace orvik
