/*
 * Builds the texts that identify Xtream items and reads two of them back. Each result depends on
 * the arguments alone, so the same source key, kind and id give the same text in each run.
 * parsePrivateAddress and parseSeriesKey are the counterparts of privateAddress and seriesKey: a
 * change to a builder has to be matched in its parser.
 */
#include "services/xtream/xtream_identifiers.h"

#include "core/base/hashing.h"
#include "core/base/regex.h"
#include "core/base/url.h"

namespace orvik::xtream {

QString sourceIdFor(const QString& sourceKey)
{
    return QStringLiteral("remote:") + sourceKey;
}

QString privateAddress(const QString& sourceKey, ContentKind kind, const QString& streamId, const QString& extension)
{
    // The stream id is encoded so that a slash in it does not read as a third path segment, which
    // parsePrivateAddress would refuse.
    const QString composed = QStringLiteral("orvik-xtream://") + sourceKey + u'/' + contentKindLabel(kind) + u'/'
        + url::encodeComponent(streamId) + QStringLiteral("?ext=") + url::formEncode(extension);
    // Url's normal form lower-cases the host, the same form parsePrivateAddress reads.
    const auto parsed = Url::parse(composed);
    return parsed ? parsed->toString() : composed;
}

QString stableKey(const QString& sourceKey, ContentKind kind, const QString& streamId)
{
    return hashing::sha256Hex(QStringLiteral("xtream|") + sourceKey + u'|' + contentKindLabel(kind) + u'|' + streamId);
}

QString seriesKey(const QString& sourceKey, const QString& seriesId)
{
    return QStringLiteral("xtream:") + sourceKey + u':' + seriesId;
}

std::optional<SeriesKeyParts> parseSeriesKey(QStringView key)
{
    // The source key has to be exactly 36 hex digits or hyphens and the series id digits only, so
    // a key built by seriesKey from an id such as "12a" does not parse back.
    static const Regex pattern(u"^xtream:([0-9a-f-]{36}):(\\d+)$", true);
    const auto match = pattern.firstMatch(key);
    if (!match.hasMatch())
        return std::nullopt;
    return SeriesKeyParts{match.captured(1), match.captured(2)};
}

QString playbackKey(const QString& sourceKey, const QString& kindWord, const QString& streamId)
{
    return sourceKey + QChar(u'\0') + kindWord + QChar(u'\0') + streamId;
}

QString pageCursor(qint64 delivered)
{
    return QStringLiteral("direct:") + QString::number(delivered);
}

std::optional<PrivateAddress> parsePrivateAddress(QStringView address)
{
    const auto parsed = Url::parse(address);
    if (!parsed || parsed->scheme() != u"orvik-xtream" || parsed->host().isEmpty())
        return std::nullopt;
    QStringView path = parsed->path();
    if (!path.startsWith(u'/'))
        return std::nullopt;
    // The leading slash is dropped before the split; otherwise "/KIND/42" would give three
    // segments, the first one empty.
    const auto segments = path.sliced(1).split(u'/');
    if (segments.size() != 2)
        return std::nullopt;
    PrivateAddress result;
    result.sourceKey = parsed->host();
    result.kindWord = url::decodeComponent(segments[0]);
    result.streamId = url::decodeComponent(segments[1]);
    result.extension = parsed->queryValue(u"ext");
    return result;
}

} // namespace orvik::xtream
