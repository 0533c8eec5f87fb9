/*
 * Finds subtitle files and counts tracks in the info a panel gives for a title. Two separate
 * recursive walks do this, SubtitleOffers for the files and TrackMetadataScan for the counts. They
 * share the tests for subtitle and address member names, the codec type and the address check, so
 * a change to one of those tests affects both results. episodeMetadata picks one episode out of a
 * series answer, as a value either reader can take. Nothing is kept from one call to the next.
 */
#include "services/xtream/xtream_metadata.h"

#include "core/base/text.h"
#include "core/base/url.h"
#include "services/xtream/xtream_values.h"

#include <QSet>

namespace orvik::xtream {

namespace {

// The name tests compare exactly, so the walks lower-case a member name before asking.
bool isSubtitleMemberName(QStringView name)
{
    return name == u"subtitle" || name == u"subtitles" || name == u"subtitle_stream" || name == u"subtitle_streams"
        || name == u"external_subtitle" || name == u"external_subtitles";
}

bool isAddressMemberName(QStringView name)
{
    return name == u"url" || name == u"uri" || name == u"file" || name == u"path" || name == u"src";
}

bool isAudioMemberName(QStringView name)
{
    return name == u"audio" || name == u"audios" || name == u"audio_stream" || name == u"audio_streams";
}

QString codecType(const ValueMap& object)
{
    return text::lower(text(object.value(u"codec_type")).value_or(QString()));
}

// The walks also reach plain words inside subtitle members, such as a language "pt"; requiring an
// http address with a host is what drops them.
std::optional<Url> httpAddress(const Value& value)
{
    const auto address = text(value, kAddressCap);
    if (!address)
        return std::nullopt;
    const auto parsed = Url::parse(*address);
    if (!parsed || !parsed->isHttp() || parsed->host().isEmpty())
        return std::nullopt;
    return parsed;
}

// The first source of an address wins; `order` keeps the order found.
class SubtitleOffers {
public:
    void add(const Value& value, const std::optional<QString>& label, const std::optional<QString>& language)
    {
        const auto address = httpAddress(value);
        if (!address)
            return;
        // The file name decides whether an address counts as a subtitle file; one without a known
        // format is passed over.
        const auto format = externalSubtitleFormatFromFileName(address->toString());
        if (!format)
            return;
        // Duplicates are compared in the parsed form, so two spellings that come out as the same
        // address count as one.
        const QString key = address->toString();
        if (m_seen.contains(key))
            return;
        ExternalSubtitleSource source;
        source.uri = key;
        source.format = *format;
        const QString trimmedLanguage = text::trim(language.value_or(QString()));
        if (!trimmedLanguage.isEmpty())
            source.language = trimmedLanguage;
        // The label falls back to the language and then to a number. The number counts all sources
        // kept so far, so a third source with neither is number 3 even when the first two had
        // labels.
        const QString trimmedLabel = text::trim(label.value_or(QString()));
        if (!trimmedLabel.isEmpty())
            source.label = trimmedLabel;
        else if (!trimmedLanguage.isEmpty())
            source.label = trimmedLanguage;
        else
            source.label = QStringLiteral("Legenda do provedor ") + QString::number(m_sources.size() + 1);
        m_seen.insert(key);
        m_sources.append(std::move(source));
    }

    void scan(const Value& node, bool subtitleContext, const std::optional<QString>& inheritedLabel,
              const std::optional<QString>& inheritedLanguage)
    {
        if (node.isList()) {
            for (const Value& element : node.toList())
                scan(element, subtitleContext, inheritedLabel, inheritedLanguage);
            return;
        }
        if (!node.isMap()) {
            if (subtitleContext)
                add(node, inheritedLabel, inheritedLanguage);
            return;
        }
        const ValueMap& object = node.toMap();
        const QString type = codecType(object);
        // An object whose codec_type says subtitle or text puts all its members in context, so its
        // plain "url" is taken as a subtitle file.
        const bool subtitleObject = subtitleContext || type == u"subtitle" || type == u"text";
        auto language = text(firstPresent(object, {u"language", u"lang", u"language_code", u"iso_639_1"}), kLanguageCap);
        if (!language)
            language = inheritedLanguage;
        auto label = text(firstPresent(object, {u"label", u"display_title", u"title", u"name"}), kLabelCap);
        if (!label)
            label = inheritedLabel;
        for (const auto& [memberName, value] : object) {
            const QString name = text::lower(memberName);
            const bool inContext = subtitleObject || isSubtitleMemberName(name) || name.contains(u"caption");
            // Outside a subtitle context the walk starts afresh, so labels and languages found
            // further up do not reach subtitles nested deeper down.
            if (!inContext)
                scan(value, false, std::nullopt, std::nullopt);
            else if (isAddressMemberName(name))
                add(value, label, language);
            else
                scan(value, true, label, language);
        }
    }

    QList<ExternalSubtitleSource> sources() const { return m_sources; }

private:
    QSet<QString> m_seen;
    QList<ExternalSubtitleSource> m_sources;
};

// Estimates how many tracks a value describes. A list counts its elements. An object made only of
// objects counts its members, so {"0": {...}, "1": {...}} gives 2, while one with any plain
// member, such as {"codec": "aac"}, is taken as the description of a single track. Other values
// count 1 unless their text is blank.
qint64 metadataEntryCount(const Value& value)
{
    if (value.isList())
        return value.toList().size();
    if (value.isMap()) {
        const ValueMap& object = value.toMap();
        if (object.isEmpty())
            return 0;
        for (const auto& member : object)
            if (!member.second.isMap())
                return 1;
        return object.size();
    }
    return text::trim(textForm(value)).isEmpty() ? 0 : 1;
}

// Gathers all counts in one walk. Stream objects and audio lists are counted apart because a panel
// may describe the same tracks in both ways.
struct TrackMetadataScan {
    qint64 audioStreams = 0;
    qint64 audioListSize = 0;
    qint64 subtitleStreams = 0;
    QSet<QString> externalSubtitleAddresses;

    void collectExternalSubtitleUris(const Value& node)
    {
        if (node.isList()) {
            for (const Value& element : node.toList())
                collectExternalSubtitleUris(element);
            return;
        }
        // In an object only the address members are followed, so labels and languages beside them
        // are never tried as addresses.
        if (node.isMap()) {
            for (const auto& [name, value] : node.toMap())
                if (isAddressMemberName(text::lower(name)))
                    collectExternalSubtitleUris(value);
            return;
        }
        const auto address = httpAddress(node);
        if (!address)
            return;
        // The ending is looked for in the path alone, so a query after ".srt" does not hide it.
        const QString path = text::lower(address->path());
        if (path.endsWith(u".srt") || path.endsWith(u".vtt"))
            externalSubtitleAddresses.insert(address->toString());
    }

    void scan(const Value& node, QStringView keyHint)
    {
        if (node.isMap()) {
            const ValueMap& object = node.toMap();
            const QString type = codecType(object);
            if (type == u"audio")
                ++audioStreams;
            else if (type == u"subtitle" || type == u"text")
                ++subtitleStreams;
            for (const auto& [memberName, value] : object) {
                const QString name = text::lower(memberName);
                // The largest audio list counts, not the sum, since several lists may name the
                // same tracks: lists of 2 and 3 entries give 3.
                if (isAudioMemberName(name))
                    audioListSize = std::max(audioListSize, metadataEntryCount(value));
                else if (isSubtitleMemberName(name))
                    collectExternalSubtitleUris(value);
                // The value of a subtitle member is walked again here to find stream objects
                // inside it. Addresses met twice this way still count once because they are kept
                // in a set.
                scan(value, name);
            }
            return;
        }
        if (node.isList()) {
            // The elements keep the hint of the list's own member name, so plain strings in a
            // "subtitles" list are still tried as addresses.
            for (const Value& element : node.toList())
                scan(element, keyHint);
            return;
        }
        if (isSubtitleMemberName(keyHint))
            collectExternalSubtitleUris(node);
    }
};

} // namespace

QList<ExternalSubtitleSource> externalSubtitleSourcesFromMetadata(const Value& metadata)
{
    SubtitleOffers offers;
    offers.scan(metadata, false, std::nullopt, std::nullopt);
    return offers.sources();
}

std::optional<MediaTrackCapabilities> capabilitiesFromMetadata(const Value& metadata, Instant now)
{
    TrackMetadataScan scan;
    scan.scan(metadata, QString());
    // Two audio stream objects beside an audio list of 3 give 3, not 5.
    const qint64 audio = std::max(scan.audioStreams, scan.audioListSize);
    const qint64 embedded = scan.subtitleStreams;
    const qint64 external = scan.externalSubtitleAddresses.size();
    if (audio == 0 && embedded == 0 && external == 0)
        return std::nullopt;
    // A count of zero becomes none, so the record does not claim that a title lacks tracks the
    // info merely fails to describe.
    const auto present = [](qint64 count) { return count == 0 ? std::nullopt : std::optional<qint64>(count); };
    MediaTrackCapabilities capabilities;
    capabilities.audioTrackCount = present(audio);
    capabilities.embeddedSubtitleTrackCount = present(embedded);
    capabilities.externalSubtitleCount = present(external);
    capabilities.checkedAt = now;
    return capabilities;
}

std::optional<Value> episodeMetadata(const Value& answer, QStringView episodeId)
{
    if (!answer.isMap())
        return std::nullopt;
    const Value episodes = answer.toMap().value(u"episodes");
    // The episodes have to be an object with one list for each season; any other layout gives
    // none.
    if (!episodes.isMap())
        return std::nullopt;
    for (const auto& season : episodes.toMap()) {
        if (!season.second.isList())
            continue;
        // Ids are compared in their text form, and an episode without an id matches nothing. The
        // first match ends the search.
        for (const Value& episode : season.second.toList())
            if (episode.isMap() && text(episode.toMap().value(u"id")) == episodeId.toString())
                return episode;
    }
    return std::nullopt;
}

} // namespace orvik::xtream
