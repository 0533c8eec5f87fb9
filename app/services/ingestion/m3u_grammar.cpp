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

// The lower-cased path ends in .mp4, .mkv, .avi, .mov, .webm or .m4v. Addresses
// here are normalised http(s) addresses, whose path ends at the first '?' or '#'.
bool hasMovieExtension(QStringView address)
{
    const qsizetype authority = address.indexOf(u"://");
    qsizetype start = authority < 0 ? 0 : authority + 3;
    while (start < address.size() && address[start] != u'/' && address[start] != u'?' && address[start] != u'#')
        ++start;
    qsizetype end = start;
    while (end < address.size() && address[end] != u'?' && address[end] != u'#')
        ++end;
    const QStringView path = address.sliced(start, end - start);
    for (QStringView extension : {u".mp4", u".mkv", u".avi", u".mov", u".webm", u".m4v"})
        if (path.endsWith(extension, Qt::CaseInsensitive))
            return true;
    return false;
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

std::optional<qint64> parseInteger(const std::optional<QStringView>& value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value->toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

void Attributes::add(qsizetype nameStart, qsizetype nameLength, qsizetype valueStart, qsizetype valueLength)
{
    if (m_ranges.isEmpty())
        m_ranges.reserve(8);
    m_ranges.append({nameStart, nameLength, valueStart, valueLength});
}

namespace {
// Attribute names are ASCII word characters and '-', so folding ASCII case is
// the whole of their lower-casing.
bool equalsIgnoringAsciiCase(QStringView name, QStringView lowerCaseName)
{
    if (name.size() != lowerCaseName.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c += 32;
        if (c != lowerCaseName[i].unicode())
            return false;
    }
    return true;
}

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text::isWhiteSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && text::isWhiteSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}
} // namespace

std::optional<QStringView> Attributes::raw(QStringView lowerCaseName) const
{
    const QStringView source(m_source);
    // The last one of a name wins.
    for (qsizetype i = m_ranges.size() - 1; i >= 0; --i) {
        const Range& range = m_ranges[i];
        if (equalsIgnoringAsciiCase(source.sliced(range.nameStart, range.nameLength), lowerCaseName))
            return source.sliced(range.valueStart, range.valueLength);
    }
    return std::nullopt;
}

std::optional<QStringView> Attributes::firstView(std::initializer_list<QStringView> names) const
{
    for (QStringView name : names) {
        const auto value = raw(name);
        if (!value)
            continue;
        const QStringView trimmed = trimmedView(*value);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

std::optional<QString> Attributes::first(std::initializer_list<QStringView> names) const
{
    const auto view = firstView(names);
    return view ? std::optional<QString>(view->toString()) : std::nullopt;
}

// Every match, left to right, of ([\w-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s,]+)),
// scanned by hand: the attribute lists are on every line of large playlists.
Attributes parseAttributes(QString source, qsizetype scanLength)
{
    Attributes attributes(std::move(source));
    const QStringView text(attributes.source());
    const qsizetype size = scanLength < 0 ? text.size() : qMin(scanLength, text.size());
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
        qsizetype valueStart = cursor;
        qsizetype valueEnd = -1;
        qsizetype matchEnd = -1;
        if (opener == u'"' || opener == u'\'') {
            const qsizetype close = text.indexOf(opener, cursor + 1);
            if (close >= 0) {
                valueStart = cursor + 1;
                valueEnd = close;
                matchEnd = close + 1;
            }
        }
        if (matchEnd < 0) {
            qsizetype end = cursor;
            while (end < size && !isSpace(text[end]) && text[end] != u',')
                ++end;
            if (end == cursor) {
                pos = nameEnd;
                continue;
            }
            valueEnd = end;
            matchEnd = end;
        }
        attributes.add(nameStart, nameEnd - nameStart, valueStart, valueEnd - valueStart);
        pos = matchEnd;
    }
    return attributes;
}

PendingEntry parseExtInf(QStringView line)
{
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

    // ^#EXTINF:\s*(-?\d+)
    constexpr qsizetype kTagLength = 8;
    qint64 duration = -1;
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
        const qint64 parsed = head.sliced(numberStart, pos - numberStart).toLongLong(&ok);
        duration = ok ? parsed : -1;
    }

    // The attributes keep the whole line (the title is a range of it too); only the
    // head is scanned for them.
    Attributes attributes = parseAttributes(line.toString(), head.size());
    qsizetype titleStart = comma >= 0 ? comma + 1 : line.size();
    qsizetype titleLength = line.size() - titleStart;
    if (trimmedView(line.sliced(titleStart, titleLength)).isEmpty()) {
        if (const auto tvgName = attributes.firstView({u"tvg-name"})) {
            titleStart = tvgName->data() - attributes.source().constData();
            titleLength = tvgName->size();
        }
    }
    return PendingEntry(std::move(attributes), titleStart, titleLength, duration);
}

std::optional<QString> resolveUrl(QStringView line, const std::optional<Url>& base)
{
    const QStringView trimmed = trimmedView(line);
    if (trimmed.startsWith(u"http://") || trimmed.startsWith(u"https://"))
        return Url::normalizedText(trimmed);
    const auto parsed = Url::parse(trimmed);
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
    const auto value = parseAttributes(headerLine.toString()).first({u"url-tvg", u"x-tvg-url", u"epg-url"});
    if (!value)
        return urls;
    for (QStringView piece : QStringView(*value).split(u',')) {
        const auto resolved = resolveUrl(text::trim(piece), base);
        if (resolved && !urls.contains(*resolved))
            urls.append(*resolved);
    }
    return urls;
}

namespace {
// The first three kind rules look at the group alone.
std::optional<ContentKind> kindFromGroup(QStringView group, const QString& foldedGroup)
{
    if (isLiveMoviesAndSeriesGroup(group))
        return ContentKind::live;
    if (containsAny(foldedGroup, kMovieWords))
        return ContentKind::movies;
    if (containsAny(foldedGroup, kSeriesWords))
        return ContentKind::series;
    return std::nullopt;
}

ContentKind kindFromEntry(QStringView group, QStringView name, QStringView address)
{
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
} // namespace

ContentKind inferKind(QStringView group, QStringView name, QStringView address)
{
    if (auto kind = kindFromGroup(group, fold(group)))
        return *kind;
    return kindFromEntry(group, name, address);
}

QString stableKey(QStringView tvgId, QStringView name, QStringView address)
{
    const QStringView trimmedId = trimmedView(tvgId);
    if (!trimmedId.isEmpty())
        return hashing::hex8(hashing::Fnv1a32().add(u"id:").add(trimmedId).value());
    return hashing::hex8(hashing::Fnv1a32().add(name).add(u"|").add(address).value());
}

QString StableKeySet::unique(const QString& key, QStringView name, QStringView rawTvgId, QStringView address)
{
    bool ok = false;
    const quint32 plain = key.toUInt(&ok, 16);
    if (ok && key.size() == 8) {
        if (!m_plainKeys.contains(plain)) {
            m_plainKeys.insert(plain);
            return key;
        }
    } else if (!m_suffixedKeys.contains(key)) {
        m_suffixedKeys.insert(key);
        return key;
    }
    // The second hash is that of "<raw tvg-id>|<name>|duplicado|<address>".
    const QString second = hashing::hex8(
        hashing::Fnv1a32().add(rawTvgId).add(u"|").add(name).add(u"|duplicado|").add(address).value());
    QString candidate = key + u'-' + second;
    for (qint64 counter = 2; m_suffixedKeys.contains(candidate); ++counter)
        candidate = key + u'-' + second + u'-' + QString::number(counter);
    m_suffixedKeys.insert(candidate);
    return candidate;
}

const ItemBuilder::GroupTraits& ItemBuilder::traitsOf(QStringView group)
{
    if (m_lastGroup && m_lastGroup->name == group)
        return *m_lastGroup;
    const QString key = group.toString();
    auto found = m_groups.find(key);
    if (found == m_groups.end())
        found = m_groups.insert(key, GroupTraits{key, kindFromGroup(key, fold(key))});
    m_lastGroup = found.value();
    return *m_lastGroup;
}

ChannelItem ItemBuilder::build(const PendingEntry& entry, const QString& address)
{
    const Attributes& attributes = entry.attributes();
    ChannelItem item;
    item.sourceId = m_sourceId;
    item.name = trimmedView(entry.title()).toString();
    if (item.name.isEmpty())
        item.name = QStringLiteral("Sem nome");
    const GroupTraits& traits = traitsOf(attributes.firstView({u"group-title"}).value_or(QStringView()));
    const QString& group = traits.name;
    item.groupName = group.isEmpty() ? QStringLiteral("Outros") : group;
    item.streamUrl = address;
    item.kind = traits.kind ? *traits.kind : kindFromEntry(group, item.name, address);
    item.logoUrl = attributes.optional(u"tvg-logo");
    item.tvgId = attributes.optional(u"tvg-id");
    item.description = attributes.first({u"description", u"tvg-description", u"plot", u"tvg-plot"});
    item.genre = attributes.first({u"genre", u"tvg-genre"});
    const auto yearText = attributes.firstView({u"year", u"tvg-year"});
    item.year = parseYear(yearText ? *yearText : QStringView(item.name));
    item.rating = attributes.first({u"rating", u"tvg-rating"});
    item.backdropUrl = attributes.first({u"backdrop", u"backdrop-url", u"tvg-backdrop", u"poster"});
    item.duration = entry.duration();

    const auto explicitTitle = attributes.firstView({u"series-title", u"series-name", u"show-title", u"tvg-series"});
    QString partsText;
    const QStringView explicitView = explicitTitle.value_or(QStringView());
    partsText.reserve(group.size() + item.name.size() + explicitView.size() + 2);
    partsText.append(group).append(u' ').append(item.name).append(u' ').append(explicitView);
    EpisodeParts parts = SeriesNaming::episodeParts(partsText);
    if (auto season = parseInteger(attributes.firstView({u"season", u"season-number", u"tvg-season"})))
        parts.season = season;
    if (auto episode = parseInteger(attributes.firstView({u"episode", u"episode-number", u"tvg-episode"})))
        parts.episode = episode;
    item.season = parts.season;
    item.episode = parts.episode;
    if (item.kind == ContentKind::series)
        item.seriesTitle = SeriesNaming::titleFrom(
            item.name, explicitTitle ? std::optional<QStringView>(*explicitTitle) : std::nullopt);

    const QStringView rawTvgId = attributes.raw(u"tvg-id").value_or(QStringView());
    item.stableKey = m_keys.unique(stableKey(rawTvgId, item.name, address), item.name, rawTvgId, address);
    return item;
}

} // namespace orvik::m3u
