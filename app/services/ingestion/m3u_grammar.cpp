#include "services/ingestion/m3u_grammar.h"

#include "core/base/hashing.h"
#include "core/base/regex.h"
#include "core/base/text.h"
#include "data/catalog_classification.h"
#include "data/series_naming.h"

namespace orvik::m3u {

namespace {

bool isAsciiWord(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isSpace(QChar c)
{
    return text::isWhiteSpace(c.unicode());
}

bool containsAnyDigit(QStringView text)
{
    for (QChar c : text)
        if (isAsciiDigit(c))
            return true;
    return false;
}

// Lower-case and fold accents, as the kind rules compare.
QString fold(QStringView text)
{
    return text::foldAccents(text::lower(text));
}

bool containsAny(QStringView text, std::initializer_list<QStringView> needles)
{
    for (QStringView needle : needles)
        if (text.contains(needle))
            return true;
    return false;
}

// \b\d{1,2}x\d{1,3}\b over folded (lower-case) text.
bool hasCrossEpisodeMarker(QStringView text)
{
    static const Regex pattern(u"\\b\\d{1,2}x\\d{1,3}\\b");
    const qsizetype x = text.indexOf(u'x');
    if (x < 0 || !containsAnyDigit(text))
        return false;
    return pattern.test(text);
}

bool hasMovieExtension(QStringView address)
{
    static const Regex pattern(u"\\.(mp4|mkv|avi|mov|webm|m4v)$");
    const auto parsed = Url::parse(address);
    const QString path = parsed ? text::lower(parsed->path()) : text::lower(address);
    return pattern.test(path);
}

const std::initializer_list<QStringView> kMovieWords = {u"filme", u"movie", u"cinema", u" vod "};
const std::initializer_list<QStringView> kSeriesWords = {u"serie", u"temporada", u"episodio"};

std::optional<qint64> parseYear(QStringView text)
{
    static const Regex pattern(u"\\b(?:19|20)\\d{2}\\b");
    if (!containsAnyDigit(text))
        return std::nullopt;
    const auto match = pattern.firstMatch(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.capturedView(0).toLongLong();
}

std::optional<qint64> parseInteger(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    bool ok = false;
    const qint64 number = value->toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

void Attributes::set(QString name, QString value)
{
    for (auto& entry : m_entries) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.append({std::move(name), std::move(value)});
}

std::optional<QStringView> Attributes::raw(QStringView name) const
{
    for (const auto& entry : m_entries)
        if (entry.first == name)
            return QStringView(entry.second);
    return std::nullopt;
}

std::optional<QString> Attributes::first(std::initializer_list<QStringView> names) const
{
    for (QStringView name : names) {
        const auto value = raw(name);
        if (!value)
            continue;
        QString trimmed = text::trim(*value);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

// Every match, left to right, of ([\w-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s,]+)),
// scanned by hand: the attribute lists are on every line of large playlists.
Attributes parseAttributes(QStringView text)
{
    Attributes attributes;
    const qsizetype size = text.size();
    qsizetype pos = 0;
    while (pos < size) {
        if (!(isAsciiWord(text[pos]) || text[pos] == u'-')) {
            ++pos;
            continue;
        }
        const qsizetype nameStart = pos;
        qsizetype nameEnd = pos;
        while (nameEnd < size && (isAsciiWord(text[nameEnd]) || text[nameEnd] == u'-'))
            ++nameEnd;
        // No shorter name can match either (it would be followed by a word
        // character), so a failure here resumes after the whole run.
        qsizetype cursor = nameEnd;
        while (cursor < size && isSpace(text[cursor]))
            ++cursor;
        if (cursor >= size || text[cursor] != u'=') {
            pos = nameEnd;
            continue;
        }
        ++cursor;
        while (cursor < size && isSpace(text[cursor]))
            ++cursor;
        if (cursor >= size) {
            pos = nameEnd;
            continue;
        }
        const QChar opener = text[cursor];
        qsizetype valueEnd = -1;
        QStringView value;
        if (opener == u'"' || opener == u'\'') {
            const qsizetype close = text.indexOf(opener, cursor + 1);
            if (close >= 0) {
                value = text.sliced(cursor + 1, close - cursor - 1);
                valueEnd = close + 1;
            }
        }
        if (valueEnd < 0) {
            qsizetype end = cursor;
            while (end < size && !isSpace(text[end]) && text[end] != u',')
                ++end;
            if (end == cursor) {
                pos = nameEnd;
                continue;
            }
            value = text.sliced(cursor, end - cursor);
            valueEnd = end;
        }
        attributes.set(text.sliced(nameStart, nameEnd - nameStart).toString().toLower(), value.toString());
        pos = valueEnd;
    }
    return attributes;
}

PendingEntry parseExtInf(QStringView line)
{
    PendingEntry entry;
    // The first comma outside quotes ends the head.
    QChar open;
    qsizetype comma = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (open.isNull()) {
            if (c == u'"' || c == u'\'')
                open = c;
            else if (c == u',') {
                comma = i;
                break;
            }
        } else if (c == open) {
            open = QChar();
        }
    }
    const QStringView head = comma >= 0 ? line.first(comma) : line;
    entry.title = comma >= 0 ? line.sliced(comma + 1).toString() : QString();

    // ^#EXTINF:\s*(-?\d+)
    constexpr qsizetype kTagLength = 8;
    qsizetype pos = kTagLength;
    while (pos < head.size() && isSpace(head[pos]))
        ++pos;
    const qsizetype numberStart = pos;
    if (pos < head.size() && head[pos] == u'-')
        ++pos;
    const qsizetype digitsStart = pos;
    while (pos < head.size() && isAsciiDigit(head[pos]))
        ++pos;
    if (pos > digitsStart) {
        bool ok = false;
        const qint64 duration = head.sliced(numberStart, pos - numberStart).toLongLong(&ok);
        entry.duration = ok ? duration : -1;
    }

    entry.attributes = parseAttributes(head);
    if (text::isBlank(entry.title)) {
        if (auto tvgName = entry.attributes.optional(u"tvg-name"))
            entry.title = *tvgName;
    }
    return entry;
}

std::optional<QString> resolveUrl(QStringView line, const std::optional<Url>& base)
{
    const auto parsed = Url::parse(text::trim(line));
    if (!parsed)
        return std::nullopt;
    if (parsed->isHttp())
        return parsed->toString();
    if (base) {
        const Url resolved = base->resolved(*parsed);
        if (resolved.isHttp())
            return resolved.toString();
    }
    return std::nullopt;
}

QStringList headerEpgUrls(QStringView headerLine, const std::optional<Url>& base)
{
    QStringList urls;
    const auto value = parseAttributes(headerLine).first({u"url-tvg", u"x-tvg-url", u"epg-url"});
    if (!value)
        return urls;
    for (QStringView piece : QStringView(*value).split(u',')) {
        const auto resolved = resolveUrl(text::trim(piece), base);
        if (resolved && !urls.contains(*resolved))
            urls.append(*resolved);
    }
    return urls;
}

ContentKind inferKind(QStringView group, QStringView name, QStringView address)
{
    if (isLiveMoviesAndSeriesGroup(group))
        return ContentKind::live;
    const QString foldedGroup = fold(group);
    if (containsAny(foldedGroup, kMovieWords))
        return ContentKind::movies;
    if (containsAny(foldedGroup, kSeriesWords))
        return ContentKind::series;
    const QString groupAndName = group.toString() + u' ' + name.toString();
    if (SeriesNaming::episodeParts(groupAndName).season)
        return ContentKind::series;
    const QString all = fold(groupAndName + u' ' + address.toString());
    if (hasCrossEpisodeMarker(all))
        return ContentKind::series;
    if (containsAny(all, kSeriesWords))
        return ContentKind::series;
    if (containsAny(all, kMovieWords))
        return ContentKind::movies;
    if (hasMovieExtension(address))
        return ContentKind::movies;
    return ContentKind::live;
}

QString stableKey(QStringView tvgId, QStringView name, QStringView address)
{
    const QString trimmedId = text::trim(tvgId);
    if (!trimmedId.isEmpty())
        return hashing::fnv1a32Hex(QStringLiteral("id:") + trimmedId);
    return hashing::fnv1a32Hex(QString(name.toString() + u'|' + address.toString()));
}

QString StableKeySet::unique(const QString& key, QStringView name, QStringView rawTvgId, QStringView address)
{
    if (!m_keys.contains(key)) {
        m_keys.insert(key);
        return key;
    }
    const QString second =
        stableKey(QStringView(), QString(rawTvgId.toString() + u'|' + name.toString() + QStringLiteral("|duplicado")), address);
    QString candidate = key + u'-' + second;
    for (qint64 counter = 2; m_keys.contains(candidate); ++counter)
        candidate = key + u'-' + second + u'-' + QString::number(counter);
    m_keys.insert(candidate);
    return candidate;
}

ChannelItem buildItem(const PendingEntry& entry, const QString& address, const QString& sourceId, StableKeySet& keys)
{
    const Attributes& attributes = entry.attributes;
    ChannelItem item;
    item.sourceId = sourceId;
    item.name = text::trim(entry.title);
    if (item.name.isEmpty())
        item.name = QStringLiteral("Sem nome");
    const QString group = attributes.optional(u"group-title").value_or(QString());
    item.groupName = group.isEmpty() ? QStringLiteral("Outros") : group;
    item.streamUrl = address;
    item.kind = inferKind(group, item.name, address);
    item.logoUrl = attributes.optional(u"tvg-logo");
    item.tvgId = attributes.optional(u"tvg-id");
    item.description = attributes.first({u"description", u"tvg-description", u"plot", u"tvg-plot"});
    item.genre = attributes.first({u"genre", u"tvg-genre"});
    const auto yearText = attributes.first({u"year", u"tvg-year"});
    item.year = parseYear(yearText ? QStringView(*yearText) : QStringView(item.name));
    item.rating = attributes.first({u"rating", u"tvg-rating"});
    item.backdropUrl = attributes.first({u"backdrop", u"backdrop-url", u"tvg-backdrop", u"poster"});
    item.duration = entry.duration;

    const auto explicitTitle = attributes.first({u"series-title", u"series-name", u"show-title", u"tvg-series"});
    EpisodeParts parts = SeriesNaming::episodeParts(
        QString(group + u' ' + item.name + u' ' + explicitTitle.value_or(QString())));
    if (auto season = parseInteger(attributes.first({u"season", u"season-number", u"tvg-season"})))
        parts.season = season;
    if (auto episode = parseInteger(attributes.first({u"episode", u"episode-number", u"tvg-episode"})))
        parts.episode = episode;
    item.season = parts.season;
    item.episode = parts.episode;
    if (item.kind == ContentKind::series)
        item.seriesTitle = SeriesNaming::titleFrom(
            item.name, explicitTitle ? std::optional<QStringView>(*explicitTitle) : std::nullopt);

    const QStringView rawTvgId = attributes.raw(u"tvg-id").value_or(QStringView());
    item.stableKey = keys.unique(stableKey(rawTvgId, item.name, address), item.name, rawTvgId, address);
    return item;
}

} // namespace orvik::m3u
