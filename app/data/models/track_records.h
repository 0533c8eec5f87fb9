#pragma once

#include "core/base/instant.h"
#include "core/base/value.h"
#include "data/models/channel_item.h"

#include <QString>
#include <chrono>
#include <optional>

// Small records remembered per item, each kept as JSON text in one setting.
namespace orvik {

// How many audio and subtitle tracks an item was found to have.
struct MediaTrackCapabilities {
    std::optional<qint64> audioTrackCount;
    std::optional<qint64> embeddedSubtitleTrackCount;
    std::optional<qint64> externalSubtitleCount;
    Instant checkedAt;

    static QString settingKeyFor(const ChannelItem& item);
    QString encode() const;
    // Format errors "Informações de faixas inválidas." and "Data de verificação de
    // faixas inválida."; an unreadable or negative count is left absent.
    static MediaTrackCapabilities decode(QStringView text);
    MediaTrackCapabilities merge(const MediaTrackCapabilities& other) const;
    bool hasSubtitles() const;

    friend bool operator==(const MediaTrackCapabilities&, const MediaTrackCapabilities&) = default;
};

struct PlaybackTrackChoice {
    std::optional<QString> id;
    std::optional<QString> language;
    std::optional<QString> label;

    bool isUsable() const;
    ValueMap toJson() const;
    // A text where the JSON holds another type fails with a TypeError.
    static PlaybackTrackChoice fromJson(const ValueMap& map);

    friend bool operator==(const PlaybackTrackChoice&, const PlaybackTrackChoice&) = default;
};

// The audio and subtitle track the user chose; one choice serves a whole series.
struct PlaybackTrackPreference {
    std::optional<PlaybackTrackChoice> audio;
    std::optional<PlaybackTrackChoice> subtitle;
    bool subtitleDisabled = false;

    // None for live channels, which remember no choice.
    static std::optional<QString> settingKeyFor(const ChannelItem& item);
    QString encode() const;
    // Format error "Preferência de faixa inválida." when the text is no JSON object.
    static PlaybackTrackPreference decode(QStringView text);

    friend bool operator==(const PlaybackTrackPreference&, const PlaybackTrackPreference&) = default;
};

enum class PlaybackLanguagePreference { portugueseBrazil, portuguese, english, spanish, original };

QString playbackLanguagePreferenceName(PlaybackLanguagePreference preference);
QString playbackLanguagePreferenceLabel(PlaybackLanguagePreference preference);
PlaybackLanguagePreference playbackLanguagePreferenceFromStorage(std::optional<QStringView> value);

enum class ExternalSubtitleFormat { subRip, webVtt };

QString externalSubtitleFormatName(ExternalSubtitleFormat format);
QString externalSubtitleFormatExtension(ExternalSubtitleFormat format);
std::optional<ExternalSubtitleFormat> externalSubtitleFormatFromName(QStringView name);
// Judged by the address's path when the text is an address, so a query string does
// not hide the extension.
std::optional<ExternalSubtitleFormat> externalSubtitleFormatFromFileName(QStringView text);
// Judged by the name's own ending: "#" and "?" are letters of a local file's name
// ("Filme #2.srt"), not the start of an address's fragment or query.
std::optional<ExternalSubtitleFormat> externalSubtitleFormatFromLocalName(QStringView name);

enum class ExternalSubtitleOrigin { device, provider };

QString externalSubtitleOriginName(ExternalSubtitleOrigin origin);
ExternalSubtitleOrigin externalSubtitleOriginFromName(QStringView name);

// A subtitle file attached to an item.
struct ExternalSubtitleAttachment {
    QString filePath;
    QString label;
    std::optional<QString> language;
    ExternalSubtitleFormat format = ExternalSubtitleFormat::subRip;
    ExternalSubtitleOrigin origin = ExternalSubtitleOrigin::device;
    bool enabled = true;
    qint64 offsetMilliseconds = 0;
    Instant updatedAt;

    static QString settingKeyFor(const ChannelItem& item);
    static QString storageKeyFor(const ChannelItem& item);
    QString encode() const;
    static ExternalSubtitleAttachment decode(QStringView text);
    ExternalSubtitleAttachment copyWith(Instant newUpdatedAt, std::optional<bool> newEnabled = std::nullopt,
                                        std::optional<qint64> newOffsetMilliseconds = std::nullopt) const;
    std::chrono::milliseconds offset() const { return std::chrono::milliseconds(offsetMilliseconds); }

    friend bool operator==(const ExternalSubtitleAttachment&, const ExternalSubtitleAttachment&) = default;
};

// A subtitle an Xtream server offers for an item; never stored.
struct ExternalSubtitleSource {
    QString uri;
    QString label;
    std::optional<QString> language;
    ExternalSubtitleFormat format = ExternalSubtitleFormat::subRip;

    friend bool operator==(const ExternalSubtitleSource&, const ExternalSubtitleSource&) = default;
};

} // namespace orvik
