/*
 * Defines the per-item records about tracks and subtitles, the setting keys they are filed under,
 * and their JSON text forms. Each record pairs encode() with decode(), and the decoders share
 * helpers that turn malformed JSON into a FormatError with a sentence fitting the record. Damaged
 * details are treated unevenly on purpose of use: counts and track choices can fall back to none,
 * whereas a missing check time, subtitle path or format rejects the whole record. Two kinds of key
 * exist, one per item through itemKey() and one that episodes of a series can share.
 */
#include "data/models/track_records.h"

#include "core/base/errors.h"
#include "core/base/hashing.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/base/url.h"
#include "data/models/item_keys.h"

namespace orvik {

QString itemKey(const ChannelItem& item)
{
    // The separator keeps the parts apart: "a" with "bc" hashes "a|bc", while "ab" with "c" hashes
    // "ab|c".
    return hashing::sha256Hex(item.sourceId + u'|' + item.stableKey);
}

namespace {

// The decoded object, or a FormatError with the given sentence.
ValueMap decodeObject(QStringView text, const QString& sentence)
{
    Value value;
    try {
        // The parser's own FormatError is replaced, so bad syntax and valid JSON that is not an
        // object reach the caller with the same sentence.
        value = json::decode(text);
    } catch (const FormatError&) {
        throw FormatError(sentence);
    }
    if (!value.isMap())
        throw FormatError(sentence);
    return value.toMap();
}

// A text field: none when missing or null, a TypeError for another type.
std::optional<QString> textField(const ValueMap& map, QStringView key)
{
    const Value value = map.value(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TypeError(QStringLiteral("O campo \"%1\" deveria ser um texto.").arg(key));
    return value.toString();
}

// Lenient where textField is strict: it takes a number or numeric text, so both 3 and " 3 " give
// 3. Text such as "abc", any other type and negative counts all give none, not an error.
std::optional<qint64> countField(const ValueMap& map, QStringView key)
{
    const Value value = map.value(key);
    std::optional<qint64> count;
    if (value.isNumber()) {
        count = value.toInt();
    } else if (value.isString()) {
        bool ok = false;
        const qint64 parsed = text::trim(value.toString()).toLongLong(&ok);
        if (ok)
            count = parsed;
    }
    if (count && *count < 0)
        return std::nullopt;
    return count;
}

// Leaves the key out when the text is absent or blank, so a later read gives none instead of an
// empty string.
void insertTrimmed(ValueMap& map, const QString& key, const std::optional<QString>& value)
{
    if (!value)
        return;
    QString trimmed = text::trim(*value);
    if (!trimmed.isEmpty())
        map.insert(key, trimmed);
}

} // namespace

// ---- MediaTrackCapabilities -------------------------------------------------

QString MediaTrackCapabilities::settingKeyFor(const ChannelItem& item)
{
    // The prefix separates this setting from the external subtitle setting, which uses the same
    // itemKey() for the item.
    return QStringLiteral("media_track_capabilities:") + itemKey(item);
}

QString MediaTrackCapabilities::encode() const
{
    ValueMap map;
    // An unknown count is left out instead of being written as 0, so "not known" and "none found"
    // stay distinct after decoding.
    if (audioTrackCount)
        map.insert(QStringLiteral("audioTrackCount"), *audioTrackCount);
    if (embeddedSubtitleTrackCount)
        map.insert(QStringLiteral("embeddedSubtitleTrackCount"), *embeddedSubtitleTrackCount);
    if (externalSubtitleCount)
        map.insert(QStringLiteral("externalSubtitleCount"), *externalSubtitleCount);
    map.insert(QStringLiteral("checkedAt"), checkedAt.toIsoString());
    return json::encode(map);
}

MediaTrackCapabilities MediaTrackCapabilities::decode(QStringView text)
{
    const ValueMap map = decodeObject(text, QStringLiteral("Informações de faixas inválidas."));
    // The time is required, unlike the counts; missing text and unparsable text end in the same
    // FormatError.
    const auto checkedAtText = textField(map, u"checkedAt");
    const auto checkedAt = checkedAtText ? Instant::parseIso(*checkedAtText) : std::nullopt;
    if (!checkedAt)
        throw FormatError(QStringLiteral("Data de verificação de faixas inválida."));
    return {countField(map, u"audioTrackCount"), countField(map, u"embeddedSubtitleTrackCount"),
            countField(map, u"externalSubtitleCount"), *checkedAt};
}

MediaTrackCapabilities MediaTrackCapabilities::merge(const MediaTrackCapabilities& other) const
{
    // A known count beats an unknown one, and of two known counts the larger wins: 2 and 3 give 3,
    // none and 0 give 0. A merge therefore does not lower a count that was already known.
    auto larger = [](std::optional<qint64> a, std::optional<qint64> b) -> std::optional<qint64> {
        if (a && b)
            return std::max(*a, *b);
        return a ? a : b;
    };
    // The later check time is kept, even if the counts came from the other record.
    return {larger(audioTrackCount, other.audioTrackCount),
            larger(embeddedSubtitleTrackCount, other.embeddedSubtitleTrackCount),
            larger(externalSubtitleCount, other.externalSubtitleCount),
            other.checkedAt > checkedAt ? other.checkedAt : checkedAt};
}

bool MediaTrackCapabilities::hasSubtitles() const
{
    // Unknown counts are taken as 0, so false can also mean that nothing is known yet.
    return embeddedSubtitleTrackCount.value_or(0) + externalSubtitleCount.value_or(0) > 0;
}

// ---- PlaybackTrackChoice / PlaybackTrackPreference ---------------------------

bool PlaybackTrackChoice::isUsable() const
{
    // One non-blank field is enough to identify a track; text made of spaces does not count.
    auto filled = [](const std::optional<QString>& value) { return value && !text::isBlank(*value); };
    return filled(id) || filled(language) || filled(label);
}

ValueMap PlaybackTrackChoice::toJson() const
{
    ValueMap map;
    insertTrimmed(map, QStringLiteral("id"), id);
    insertTrimmed(map, QStringLiteral("language"), language);
    insertTrimmed(map, QStringLiteral("label"), label);
    return map;
}

PlaybackTrackChoice PlaybackTrackChoice::fromJson(const ValueMap& map)
{
    // The texts are taken as stored, without trimming; PlaybackTrackPreference::decode applies
    // isUsable() to the result.
    return {textField(map, u"id"), textField(map, u"language"), textField(map, u"label")};
}

std::optional<QString> PlaybackTrackPreference::settingKeyFor(const ChannelItem& item)
{
    // Chooses what the preference is shared across. A movie uses its own stable key, while a
    // series item prefers its series key, so episodes with the same one share a single choice.
    QString choiceKey;
    switch (item.kind) {
    case ContentKind::live:
        // Live items have no key, so callers must handle the absent result.
        return std::nullopt;
    case ContentKind::movies:
        choiceKey = item.stableKey;
        break;
    case ContentKind::series: {
        // Falls back from the series key to the resolved title, then to the item's own stable key.
        // In that last case the choice applies to this item alone.
        choiceKey = text::trim(item.seriesKey.value_or(QString()));
        if (choiceKey.isEmpty())
            choiceKey = item.resolvedSeriesTitle().value_or(QString());
        if (choiceKey.isEmpty())
            choiceKey = item.stableKey;
        break;
    }
    }
    // The kind's label is part of the hashed text, so changing what contentKindLabel() returns
    // would change the keys and leave stored preferences unreachable.
    return QStringLiteral("playback_tracks:")
        + hashing::sha256Hex(item.sourceId + u'|' + contentKindLabel(item.kind) + u'|' + choiceKey);
}

QString PlaybackTrackPreference::encode() const
{
    ValueMap map;
    if (audio)
        map.insert(QStringLiteral("audio"), audio->toJson());
    if (subtitle)
        map.insert(QStringLiteral("subtitle"), subtitle->toJson());
    // Written in both states, whereas the two choices appear only when set.
    map.insert(QStringLiteral("subtitleDisabled"), subtitleDisabled);
    return json::encode(map);
}

PlaybackTrackPreference PlaybackTrackPreference::decode(QStringView text)
{
    const ValueMap map = decodeObject(text, QStringLiteral("Preferência de faixa inválida."));
    // A choice that is absent, not an object or without any filled field becomes none, and the
    // rest of the preference is still read. A text field of the wrong type inside the object still
    // throws a TypeError from fromJson().
    auto choice = [&map](QStringView key) -> std::optional<PlaybackTrackChoice> {
        const Value value = map.value(key);
        if (!value.isMap())
            return std::nullopt;
        PlaybackTrackChoice read = PlaybackTrackChoice::fromJson(value.toMap());
        if (!read.isUsable())
            return std::nullopt;
        return read;
    };
    const Value disabled = map.value(u"subtitleDisabled");
    // Only a real boolean true disables subtitles; a missing value, a number or text reads as
    // false.
    return {choice(u"audio"), choice(u"subtitle"), disabled.isBool() && disabled.toBool()};
}

// ---- PlaybackLanguagePreference -------------------------------------------------

QString playbackLanguagePreferenceName(PlaybackLanguagePreference preference)
{
    // These names are the form that playbackLanguagePreferenceFromStorage() compares against, so
    // renaming one makes stored values fall back to the default.
    switch (preference) {
    case PlaybackLanguagePreference::portugueseBrazil: return QStringLiteral("portugueseBrazil");
    case PlaybackLanguagePreference::portuguese: return QStringLiteral("portuguese");
    case PlaybackLanguagePreference::english: return QStringLiteral("english");
    case PlaybackLanguagePreference::spanish: return QStringLiteral("spanish");
    case PlaybackLanguagePreference::original: return QStringLiteral("original");
    }
    return {};
}

// Text for display only; the storage lookup uses the names above, so these labels can be reworded
// without affecting stored values.
QString playbackLanguagePreferenceLabel(PlaybackLanguagePreference preference)
{
    switch (preference) {
    case PlaybackLanguagePreference::portugueseBrazil: return QStringLiteral("Português (Brasil)");
    case PlaybackLanguagePreference::portuguese: return QStringLiteral("Português");
    case PlaybackLanguagePreference::english: return QStringLiteral("Inglês");
    case PlaybackLanguagePreference::spanish: return QStringLiteral("Espanhol");
    case PlaybackLanguagePreference::original: return QStringLiteral("Original / não alterar");
    }
    return {};
}

PlaybackLanguagePreference playbackLanguagePreferenceFromStorage(std::optional<QStringView> value)
{
    if (value) {
        // A new enum case must be added to this list as well as to the name switch, or its stored
        // name would read back as the default.
        for (auto preference : {PlaybackLanguagePreference::portugueseBrazil, PlaybackLanguagePreference::portuguese,
                                PlaybackLanguagePreference::english, PlaybackLanguagePreference::spanish,
                                PlaybackLanguagePreference::original}) {
            if (playbackLanguagePreferenceName(preference) == *value)
                return preference;
        }
    }
    // Reached both when nothing is stored and when the name matches no case; the comparison is
    // exact, including letter case.
    return PlaybackLanguagePreference::portugueseBrazil;
}

// ---- Subtitle formats and origins ---------------------------------------------------

QString externalSubtitleFormatName(ExternalSubtitleFormat format)
{
    return format == ExternalSubtitleFormat::webVtt ? QStringLiteral("webVtt") : QStringLiteral("subRip");
}

QString externalSubtitleFormatExtension(ExternalSubtitleFormat format)
{
    return format == ExternalSubtitleFormat::webVtt ? QStringLiteral("vtt") : QStringLiteral("srt");
}

std::optional<ExternalSubtitleFormat> externalSubtitleFormatFromName(QStringView name)
{
    if (name == u"subRip")
        return ExternalSubtitleFormat::subRip;
    if (name == u"webVtt")
        return ExternalSubtitleFormat::webVtt;
    return std::nullopt;
}

std::optional<ExternalSubtitleFormat> externalSubtitleFormatFromFileName(QStringView text)
{
    const auto parsed = Url::parse(text);
    // For text that parses as a URL only the path is examined, so a query after ".srt" does not
    // hide the extension. Text that does not parse is examined whole.
    return externalSubtitleFormatFromLocalName(parsed ? QStringView(parsed->path()) : text);
}

std::optional<ExternalSubtitleFormat> externalSubtitleFormatFromLocalName(QStringView name)
{
    // Lower-casing first makes "FILM.SRT" match as well.
    const QString lowered = text::lower(name);
    if (lowered.endsWith(u".srt"))
        return ExternalSubtitleFormat::subRip;
    if (lowered.endsWith(u".vtt"))
        return ExternalSubtitleFormat::webVtt;
    return std::nullopt;
}

QString externalSubtitleOriginName(ExternalSubtitleOrigin origin)
{
    return origin == ExternalSubtitleOrigin::provider ? QStringLiteral("provider") : QStringLiteral("device");
}

ExternalSubtitleOrigin externalSubtitleOriginFromName(QStringView name)
{
    // Any name but "provider", including the empty one used for a missing field, reads as device.
    // Format names are stricter: an unknown one gives none.
    return name == u"provider" ? ExternalSubtitleOrigin::provider : ExternalSubtitleOrigin::device;
}

// ---- ExternalSubtitleAttachment ---------------------------------------------------

QString ExternalSubtitleAttachment::settingKeyFor(const ChannelItem& item)
{
    return QStringLiteral("external_subtitle:") + itemKey(item);
}

QString ExternalSubtitleAttachment::storageKeyFor(const ChannelItem& item)
{
    // The bare key without a prefix, unlike settingKeyFor(), so both lead back to the same item
    // hash.
    return itemKey(item);
}

QString ExternalSubtitleAttachment::encode() const
{
    ValueMap map;
    // Path and label are written unconditionally and untrimmed, but decode() trims them and
    // rejects blank ones, so a record encoded with a blank label cannot be read back.
    map.insert(QStringLiteral("filePath"), filePath);
    map.insert(QStringLiteral("label"), label);
    insertTrimmed(map, QStringLiteral("language"), language);
    map.insert(QStringLiteral("format"), externalSubtitleFormatName(format));
    map.insert(QStringLiteral("origin"), externalSubtitleOriginName(origin));
    map.insert(QStringLiteral("enabled"), enabled);
    map.insert(QStringLiteral("offsetMilliseconds"), offsetMilliseconds);
    map.insert(QStringLiteral("updatedAt"), updatedAt.toIsoString());
    return json::encode(map);
}

ExternalSubtitleAttachment ExternalSubtitleAttachment::decode(QStringView text)
{
    const ValueMap map = decodeObject(text, QStringLiteral("Legenda externa inválida."));
    // Missing and blank both end up as an empty string here, so the single isEmpty() test further
    // down covers them.
    const QString filePath = text::trim(textField(map, u"filePath").value_or(QString()));
    const QString label = text::trim(textField(map, u"label").value_or(QString()));
    const auto updatedAtText = textField(map, u"updatedAt");
    const auto updatedAt = updatedAtText ? Instant::parseIso(*updatedAtText) : std::nullopt;
    const auto format = externalSubtitleFormatFromName(textField(map, u"format").value_or(QString()));
    // Tested before the completeness check, so a record that lacks both format and path reports
    // the format.
    if (!format)
        throw FormatError(QStringLiteral("Formato de legenda externa inválido."));
    const auto origin = externalSubtitleOriginFromName(textField(map, u"origin").value_or(QString()));
    if (filePath.isEmpty() || label.isEmpty() || !updatedAt)
        throw FormatError(QStringLiteral("Dados de legenda externa incompletos."));
    // Blank language text becomes none, matching encode(), which leaves such a value out.
    std::optional<QString> language = text::trim(textField(map, u"language").value_or(QString()));
    if (language->isEmpty())
        language.reset();
    const Value enabled = map.value(u"enabled");
    const Value offset = map.value(u"offsetMilliseconds");
    // Missing or null is accepted, but an offset of another type fails, unlike "enabled", which
    // tolerates any type.
    if (!offset.isNull() && !offset.isNumber())
        throw TypeError(QStringLiteral("O campo \"offsetMilliseconds\" deveria ser um número."));
    // Only an explicit boolean false turns the subtitle off; a missing or non-boolean value leaves
    // it on. The values are positional, so their order must follow the type's fields.
    return {filePath, label, language, *format, origin, !(enabled.isBool() && !enabled.toBool()), offset.toInt(),
            *updatedAt};
}

ExternalSubtitleAttachment ExternalSubtitleAttachment::copyWith(Instant newUpdatedAt, std::optional<bool> newEnabled,
                                                                std::optional<qint64> newOffsetMilliseconds) const
{
    ExternalSubtitleAttachment copy = *this;
    // The time is a required argument, so each copy carries the moment its caller supplies; the
    // two optional arguments keep the old value when absent.
    copy.updatedAt = newUpdatedAt;
    if (newEnabled)
        copy.enabled = *newEnabled;
    if (newOffsetMilliseconds)
        copy.offsetMilliseconds = *newOffsetMilliseconds;
    return copy;
}

} // namespace orvik
