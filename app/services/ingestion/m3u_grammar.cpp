/*
 * Turns the lines of an M3U playlist into catalog items. parseExtInf splits an entry line into
 * duration, attributes and title, kept as ranges over the line, and resolveUrl settles the
 * address. ItemBuilder then joins the two into a ChannelItem, working out the kind, season,
 * episode, year and series title. The kind rules exist twice, once plainly behind inferKind and
 * once with cached group results and reused buffers in ItemBuilder, and the two must keep the same
 * order and give the same answers. Keys come from hashes of the tvg-id, or of name and address,
 * and StableKeySet tells repeated ones apart.
 */
#include "services/ingestion/m3u_grammar.h"

#include "core/base/hashing.h"
#include "core/base/regex.h"
#include "core/base/text.h"
#include "data/catalog_classification.h"
#include "data/models/catalog_text.h"
#include "data/series_markers.h"
#include "data/series_naming.h"

#include <algorithm>
#include <string_view>

namespace orvik::m3u {

namespace {

// The \w of the patterns quoted in this file, kept to ASCII, so an accented letter counts as a
// word boundary: in "é1999" the year still stands alone.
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

// A plain substring search, so "serie" also finds "series". Both sides must already be folded, or
// case and accents make them differ.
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
    // Two cheap searches turn away text with no 'x' or no digit before the regular expression is
    // run.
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

// Written as fold leaves text, lower-case and without accents, since they are compared with folded
// text. The spaces in " vod " keep it from matching inside a longer word. findKindWords spells out
// the same words by first letter, so a word added here must be added there too.
const std::initializer_list<QStringView> kMovieWords = {u"filme", u"movie", u"cinema", u" vod "};
const std::initializer_list<QStringView> kSeriesWords = {u"serie", u"temporada", u"episodio"};

// A missing, empty, non-numeric or overflowing value gives nothing, so the caller keeps what it
// already had: "12" gives 12, "S02" gives nothing.
std::optional<qint64> parseInteger(const std::optional<QStringView>& value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value->toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

// Names and values are stored as offsets into m_text, not copied. A known name also records its
// index in m_slots; a repeated name overwrites it, which makes the last one win as in the backward
// search of raw.
void Attributes::add(qsizetype nameStart, qsizetype nameLength, qsizetype valueStart, qsizetype valueLength)
{
    m_ranges.append({nameStart, nameLength, valueStart, valueLength});
    if (const auto slot = attributeNamed(m_text.sliced(nameStart, nameLength)))
        m_slots[static_cast<int>(*slot)] = static_cast<qint32>(m_ranges.size() - 1);
}

namespace {
// Attribute names are ASCII word characters and '-', so folding ASCII case is
// the whole of their lower-casing.
bool equalsIgnoringAsciiCase(QStringView name, QStringView lowerCaseName)
{
    // Only the first argument is folded, so the second must come in lower case or it cannot match.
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

using text::trimmedView;

struct KnownName {
    std::string_view name;
    Attribute slot;
};
// By length, so a name is compared with the few of its length only.
constexpr KnownName kKnownNames[] = {
    {"plot", Attribute::plot}, {"year", Attribute::year},
    {"genre", Attribute::genre},
    {"rating", Attribute::rating}, {"poster", Attribute::poster}, {"season", Attribute::season},
    {"tvg-id", Attribute::tvgId},
    {"episode", Attribute::episode}, {"url-tvg", Attribute::urlTvg}, {"epg-url", Attribute::epgUrl},
    {"backdrop", Attribute::backdrop}, {"tvg-name", Attribute::tvgName}, {"tvg-logo", Attribute::tvgLogo},
    {"tvg-plot", Attribute::tvgPlot}, {"tvg-year", Attribute::tvgYear},
    {"tvg-genre", Attribute::tvgGenre}, {"x-tvg-url", Attribute::xTvgUrl},
    {"tvg-rating", Attribute::tvgRating}, {"tvg-season", Attribute::tvgSeason}, {"tvg-series", Attribute::tvgSeries},
    {"show-title", Attribute::showTitle},
    {"description", Attribute::description}, {"group-title", Attribute::groupTitle},
    {"series-name", Attribute::seriesName}, {"tvg-episode", Attribute::tvgEpisode},
    {"backdrop-url", Attribute::backdropUrl}, {"series-title", Attribute::seriesTitle},
    {"tvg-backdrop", Attribute::tvgBackdrop},
    {"season-number", Attribute::seasonNumber},
    {"episode-number", Attribute::episodeNumber},
    {"tvg-description", Attribute::tvgDescription},
};
// The length of "tvg-description". It sizes the buffer in attributeNamed and bounds the names let
// into it, so a longer name in the table needs this raised or it will not be found.
constexpr qsizetype kLongestKnownName = 15;
} // namespace

std::optional<Attribute> attributeNamed(QStringView name)
{
    // The shortest known names, "plot" and "year", have four characters. The upper bound also
    // keeps the loop below inside its buffer.
    if (name.size() < 4 || name.size() > kLongestKnownName)
        return std::nullopt;
    char lower[kLongestKnownName];
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c += 32;
        // A non-ASCII character is in no known name, and it would not survive the narrowing to
        // char below.
        if (c >= 0x80)
            return std::nullopt;
        lower[i] = static_cast<char>(c);
    }
    // The buffer has no terminating zero, so the length is passed along.
    const std::string_view lowered(lower, static_cast<size_t>(name.size()));
    for (const KnownName& known : kKnownNames) {
        if (known.name == lowered)
            return known.slot;
    }
    return std::nullopt;
}

// Known names are answered from their slot, without a search; other names are looked for among the
// ranges from the end. For those the name must be given in lower case.
std::optional<QStringView> Attributes::raw(QStringView lowerCaseName) const
{
    if (const auto slot = attributeNamed(lowerCaseName))
        return raw(*slot);
    // The last one of a name wins.
    for (qsizetype i = m_ranges.size() - 1; i >= 0; --i) {
        const Range& range = m_ranges[i];
        if (equalsIgnoringAsciiCase(m_text.sliced(range.nameStart, range.nameLength), lowerCaseName))
            return m_text.sliced(range.valueStart, range.valueLength);
    }
    return std::nullopt;
}

// The order of `names` is the order of preference. A value that is blank after trimming counts as
// absent, so an empty description="" does not hide a filled plot. The result is a view into the
// attributes' text and must not outlive it.
std::optional<QStringView> Attributes::firstView(std::initializer_list<Attribute> names) const
{
    for (Attribute name : names) {
        const auto value = raw(name);
        if (!value)
            continue;
        const QStringView trimmed = trimmedView(*value);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

std::optional<QString> Attributes::first(std::initializer_list<Attribute> names) const
{
    const auto view = firstView(names);
    return view ? std::optional<QString>(view->toString()) : std::nullopt;
}

// Every match, left to right, of ([\w-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s,]+)),
// scanned by hand: the attribute lists are on every line of large playlists.
static void scanAttributes(Attributes& attributes, qsizetype scanLength)
{
    const QStringView text = attributes.text();
    // A negative scanLength means the whole text; a larger one than the text is cut to its size.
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
        // A name whose '=' ends the scanned part has no value and adds no attribute.
        if (cursor >= size) {
            pos = nameEnd;
            continue;
        }
        const QChar opener = text[cursor];
        qsizetype valueStart = cursor;
        qsizetype valueEnd = -1;
        qsizetype matchEnd = -1;
        if (opener == u'"' || opener == u'\'') {
            // The closing quote must lie in the scanned part too (an entry's head ends
            // at the first comma outside quotes, and the title follows).
            const qsizetype close = text.first(size).indexOf(opener, cursor + 1);
            if (close >= 0) {
                // The quotes stay out of the value. A quoted empty value such as a="" is still
                // recorded, with length 0, unlike a bare name with nothing after its '='.
                valueStart = cursor + 1;
                valueEnd = close;
                matchEnd = close + 1;
            }
        }
        // Reached for an unquoted value and also for a quote that is not closed, which then counts
        // as part of the value: a="b c gives the value "b with its quote, and the scan goes on at
        // the space.
        if (matchEnd < 0) {
            qsizetype end = cursor;
            while (end < size && !isSpace(text[end]) && text[end] != u',')
                ++end;
            // White space was skipped above, so the value can be empty here only when a comma
            // follows the '='. The pattern needs at least one character, so nothing is added.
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
}

Attributes parseAttributes(QString source, qsizetype scanLength)
{
    Attributes attributes(std::move(source));
    scanAttributes(attributes, scanLength);
    return attributes;
}

// The line must begin with the eight characters of "#EXTINF:", which are stepped over without
// being checked. From #EXTINF:-1 group-title="A, B",C come the duration -1, the group "A, B" and
// the title "C", because the comma inside the quotes does not end the head.
PendingEntry parseExtInf(QStringView line)
{
    // The first comma outside quotes ends the head.
    QChar open;
    // The null `open` means outside quotes. Inside them only the same quote closes, so an
    // apostrophe between double quotes is plain text. With a quote left open no later comma is
    // found, and the whole line is the head.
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
    // Stays -1 when there are no digits or the number overflows. Reading stops at the first
    // non-digit, so "10.5" gives 10.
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

    // The attributes view the whole line (the title is a range of it too); only the
    // head is scanned for them.
    Attributes attributes(line);
    // Stopping at the head keeps a title such as "a=b" from being read as an attribute.
    scanAttributes(attributes, head.size());
    // Without a comma the title is the empty range at the end of the line, which leads to the
    // tvg-name below.
    qsizetype titleStart = comma >= 0 ? comma + 1 : line.size();
    qsizetype titleLength = line.size() - titleStart;
    if (trimmedView(line.sliced(titleStart, titleLength)).isEmpty()) {
        if (const auto tvgName = attributes.firstView({Attribute::tvgName})) {
            // The title is kept as an offset into the line. Subtracting the pointers is valid only
            // because the attributes view this same line and not a copy of it.
            titleStart = tvgName->data() - line.data();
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

// Only the first filled attribute is used, in the order url-tvg, x-tvg-url, epg-url; they are not
// merged. Its value may list several addresses separated by commas, which needs quotes, since an
// unquoted value ends at its first comma. Pieces that do not resolve are dropped, and repeats are
// kept once, in order.
QStringList headerEpgUrls(QStringView headerLine, const std::optional<Url>& base)
{
    QStringList urls;
    Attributes attributes(headerLine);
    scanAttributes(attributes, -1);
    const auto value = attributes.first({Attribute::urlTvg, Attribute::xTvgUrl, Attribute::epgUrl});
    if (!value)
        return urls;
    for (QStringView piece : QStringView(*value).split(u',')) {
        const auto resolved = resolveUrl(text::trim(piece), base);
        if (resolved && !urls.contains(*resolved))
            urls.append(*resolved);
    }
    return urls;
}

std::optional<qint64> parseYear(QStringView text)
{
    // \b(?:19|20)\d{2}\b: the pattern has one length, so its first match is the
    // first place where four such digits stand between word boundaries.
    const qsizetype size = text.size();
    for (qsizetype i = 0; i + 4 <= size; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'1' && c != u'2')
            continue;
        const char16_t d = text[i + 1].unicode();
        if (!((c == u'1' && d == u'9') || (c == u'2' && d == u'0')))
            continue;
        if (!isAsciiDigit(text[i + 2]) || !isAsciiDigit(text[i + 3]))
            continue;
        // A digit, letter or '_' on either side rules the place out: "12023" and "2023p" give
        // nothing, while "Film (1999)" gives 1999.
        if ((i > 0 && isAsciiWord(text[i - 1])) || (i + 4 < size && isAsciiWord(text[i + 4])))
            continue;
        return (c - u'0') * 1000 + (d - u'0') * 100 + (text[i + 2].unicode() - u'0') * 10 + (text[i + 3].unicode() - u'0');
    }
    return std::nullopt;
}

namespace {
// The first three kind rules look at the group alone.
std::optional<ContentKind> kindFromGroup(QStringView group, const QString& foldedGroup)
{
    // Comes first because such a group may also hold the movie or series words tested next. Movies
    // come before series here, so a group with both words and not caught by this test is movies;
    // the rules for an entry test series first.
    if (isLiveMoviesAndSeriesGroup(group))
        return ContentKind::live;
    if (containsAny(foldedGroup, kMovieWords))
        return ContentKind::movies;
    if (containsAny(foldedGroup, kSeriesWords))
        return ContentKind::series;
    return std::nullopt;
}

// The plain form of the rules that ItemBuilder::kindFromEntry runs on its buffers; change both
// together. The order decides between matches: a season, then a marker like 2x05, then series
// words, movie words, the file extension, and live when nothing matches.
ContentKind plainKindFromEntry(QStringView group, QStringView name, QStringView address)
{
    const QString groupAndName = group.toString() + u' ' + name.toString();
    if (SeriesNaming::episodeParts(groupAndName).season)
        return ContentKind::series;
    // The address is searched as well, so a path like "/movie/1.ts" makes an entry movies with no
    // word in its group or name.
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

// Lower-case and accent-fold `text` onto the end of `out`. Latin-1 text (nearly all
// playlist text) goes through a table made by the plain functions themselves; other
// text through those functions.
void appendFolded(QString& out, QStringView text)
{
    // Built once, on first use. It holds one character for each of the 256, so it relies on fold
    // turning a Latin-1 character into exactly one.
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> folded{};
        for (int c = 0; c < 256; ++c) {
            const QChar latin1 = QChar(static_cast<char16_t>(c));
            folded[c] = fold(QStringView(&latin1, 1)).at(0).unicode();
        }
        return folded;
    }();
    // Remembered so that a character past Latin-1 can undo what was written so far; the whole text
    // then goes through fold.
    const qsizetype start = out.size();
    out.resize(start + text.size());
    QChar* dst = out.data() + start;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x100) {
            out.resize(start);
            out.append(fold(text));
            return;
        }
        *dst++ = QChar(table[u]);
    }
}

struct WordHits {
    bool series = false;
    bool movie = false;
};

// The series words and the movie words of the kind rules, found in one pass.
WordHits findKindWords(QStringView text)
{
    WordHits hits;
    const qsizetype size = text.size();
    auto at = [&](qsizetype i, QStringView word) {
        return size - i >= word.size() && text.sliced(i, word.size()) == word;
    };
    // Stops at the first series word, since series outranks movies. A true `series` therefore says
    // nothing about whether a movie word follows. The text must already be folded.
    for (qsizetype i = 0; i < size && !hits.series; ++i) {
        switch (text[i].unicode()) {
        case u's': hits.series = at(i, u"serie"); break;
        case u't': hits.series = at(i, u"temporada"); break;
        case u'e': hits.series = at(i, u"episodio"); break;
        case u'f': hits.movie = hits.movie || at(i, u"filme"); break;
        case u'm': hits.movie = hits.movie || at(i, u"movie"); break;
        case u'c': hits.movie = hits.movie || at(i, u"cinema"); break;
        case u' ': hits.movie = hits.movie || at(i, u" vod "); break;
        default: break;
        }
    }
    return hits;
}

// The regular expression's own prefilter: \d{1,2}x needs a digit just before an 'x'.
bool mayHaveCrossEpisodeMarker(QStringView folded)
{
    // Starts at 1 because an 'x' in first place has no digit before it. Passing is not a match:
    // "1920x1080" passes here, but the pattern turns it down for having more than two digits
    // before the 'x'.
    for (qsizetype i = 1; i < folded.size(); ++i)
        if (folded[i] == u'x' && isAsciiDigit(folded[i - 1]))
            return true;
    return false;
}

// An episode match gives both numbers. Only without one is a lone season looked for, which leaves
// the episode empty.
EpisodeParts partsFrom(const series_markers::Finder& finder)
{
    if (const auto match = finder.firstEpisode())
        return {match->first, match->second};
    if (const auto season = finder.season())
        return {season->first, std::nullopt};
    return {};
}

} // namespace

// The group's own rules come first and settle the matter when they match; name and address are
// read only after them.
ContentKind inferKind(QStringView group, QStringView name, QStringView address)
{
    if (auto kind = kindFromGroup(group, fold(group)))
        return *kind;
    return plainKindFromEntry(group, name, address);
}

// With a tvg-id the name and address play no part, so entries sharing an id share a hash and need
// duplicateHash to be told apart. A blank id counts as none. A change to the pieces, their order
// or the separators changes the keys.
quint32 stableHash(QStringView tvgId, QStringView name, QStringView address)
{
    const QStringView trimmedId = trimmedView(tvgId);
    if (!trimmedId.isEmpty())
        return hashing::Fnv1a32().add(u"id:").add(trimmedId).value();
    return hashing::Fnv1a32().add(name).add(u"|").add(address).value();
}

// Takes in all three values, so two entries with one tvg-id but different addresses normally
// differ here. The id is used untrimmed, unlike in stableHash.
quint32 duplicateHash(QStringView rawTvgId, QStringView name, QStringView address)
{
    return hashing::Fnv1a32().add(rawTvgId).add(u"|").add(name).add(u"|duplicado|").add(address).value();
}

QString stableKey(QStringView tvgId, QStringView name, QStringView address)
{
    return hashing::hex8(stableHash(tvgId, name, address));
}

// Makes room for `count` hashes at no more than half full, in powers of two: 3000 needs 6000 slots
// and gets 8192. It does not shrink the table. The count must not be negative, as the cast would
// make it huge.
void StableKeySet::reserve(qsizetype count)
{
    size_t size = 1024;
    while (size < static_cast<size_t>(count) * 2)
        size *= 2;
    if (size <= m_table.size())
        return;
    // After the swap m_table is the new, zeroed table and `old` holds the former slots, which
    // rehash puts back in place.
    std::vector<quint32> old(size, 0);
    old.swap(m_table);
    rehash(old);
}

void StableKeySet::rehash(const std::vector<quint32>& old)
{
    const size_t mask = m_table.size() - 1;
    for (quint32 value : old) {
        // Zero marks an empty slot, which is why the hash 0 is kept apart in m_hasZero. The other
        // values are already distinct, so they are placed without comparing.
        if (value == 0)
            continue;
        size_t slot = slotOf(value);
        while (m_table[slot] != 0)
            slot = (slot + 1) & mask;
        m_table[slot] = value;
    }
}

size_t StableKeySet::slotOf(quint32 hash) const
{
    // The product wraps at 32 bits and the mask keeps its low bits. The mask is right only while
    // the table's size is a power of two, and the table must not be empty.
    return (hash * 2654435761u) & (m_table.size() - 1);
}

void StableKeySet::prefetch(quint32 hash) const
{
    // A hint to the processor that changes no result. The table is empty until the first growth,
    // and slotOf has no slot to give then.
    if (!m_table.empty())
        __builtin_prefetch(m_table.data() + slotOf(hash));
}

// True when the hash is new; false when it was there already, in which case nothing is added. The
// room is checked before the search, so even a repeated hash may make the table grow.
bool StableKeySet::insertPlain(quint32 hash)
{
    if (hash == 0) {
        if (m_hasZero)
            return false;
        m_hasZero = true;
        ++m_plainCount;
        return true;
    }
    // Kept at most half full, so probe runs stay short.
    if (static_cast<size_t>(m_plainCount + 1) * 2 > m_table.size()) {
        // An empty table starts at 1024 slots and later ones double, which keeps the size a power
        // of two.
        std::vector<quint32> old(std::max<size_t>(1024, m_table.size() * 2), 0);
        old.swap(m_table);
        rehash(old);
    }
    const size_t mask = m_table.size() - 1;
    size_t slot = slotOf(hash);
    // Steps on from the hash's own slot, wrapping at the end. At least half the slots are empty,
    // so the loop always meets one.
    while (m_table[slot] != 0) {
        if (m_table[slot] == hash)
            return false;
        slot = (slot + 1) & mask;
    }
    m_table[slot] = hash;
    ++m_plainCount;
    return true;
}

QString StableKeySet::hashKey(quint32 hash)
{
    return hashing::hex8(hash);
}

// Gives "key-second" the first time, then "key-second-2", "key-second-3" and so on. The result is
// recorded, so calling it twice with the same values gives two different keys.
QString StableKeySet::suffixed(const QString& key, quint32 second)
{
    const QString secondKey = hashing::hex8(second);
    QString candidate = key + u'-' + secondKey;
    for (qint64 counter = 2; m_suffixedKeys.contains(candidate); ++counter)
        candidate = key + u'-' + secondKey + u'-' + QString::number(counter);
    m_suffixedKeys.insert(candidate);
    return candidate;
}

namespace {
const QString noName = QStringLiteral("Sem nome");

// The name as the item keeps it, cut to the catalog's cap; its key is made of it.
QStringView nameOf(const PendingEntry& entry)
{
    // Must follow the same steps as the name in fill: buildInto hashes this one before the item
    // has its name, while buildUnkeyed hashes the item's.
    const QStringView name = cappedText(trimmedView(entry.title()));
    return name.isEmpty() ? QStringView(noName) : name;
}
} // namespace

const ItemBuilder::GroupTraits& ItemBuilder::traitsOf(QStringView group)
{
    // Neighbouring entries often share a group, and this spares them the map lookup. The pointer
    // and the returned reference lead into m_groups, so its elements must stay in place when
    // others are added.
    if (m_lastGroup && m_lastGroup->name == group)
        return *m_lastGroup;
    auto found = m_groups.find(group);
    if (found == m_groups.end()) {
        const QString name = group.toString();
        // An empty group keeps its empty name for matching and for the joined texts, and shows as
        // "Outros" in the item. A kind left empty means the group does not decide and each entry
        // is judged on its own.
        GroupTraits traits{name, name.isEmpty() ? QStringLiteral("Outros") : name, fold(name), std::nullopt};
        traits.kind = kindFromGroup(name, traits.folded);
        found = m_groups.emplace(name, std::move(traits)).first;
    }
    m_lastGroup = &found->second;
    return *m_lastGroup;
}

// Rules 4 to 9 of inferKind. The group holds no kind word of its own (it would have
// decided), but " vod " may still span it and the name, so the folded texts are
// joined as the rules join them.
ContentKind ItemBuilder::kindFromEntry(const GroupTraits& traits, bool groupAndNameHasSeason, QStringView name,
                                       QStringView address)
{
    if (groupAndNameHasSeason)
        return ContentKind::series;
    // Emptied but reused, so that its memory can serve the next entry. For the group "Canais VOD"
    // and the name "X" it begins "canais vod x", which holds " vod " although the group alone does
    // not, and the entry is movies.
    m_folded.resize(0);
    m_folded.append(traits.folded).append(u' ');
    appendFolded(m_folded, name);
    m_folded.append(u' ');
    appendFolded(m_folded, address);
    if (mayHaveCrossEpisodeMarker(m_folded) && hasCrossEpisodeMarker(m_folded))
        return ContentKind::series;
    const WordHits words = findKindWords(m_folded);
    if (words.series)
        return ContentKind::series;
    if (words.movie)
        return ContentKind::movies;
    if (hasMovieExtension(address))
        return ContentKind::movies;
    return ContentKind::live;
}

// Returns one shared string for equal titles: copies of a QString share their data, so a long
// series does not store its title once for each episode.
QString ItemBuilder::sharedTitle(QStringView title)
{
    // Episodes of one series mostly follow each other.
    if (m_lastTitle == title)
        return m_lastTitle;
    auto found = m_titles.find(title);
    if (found == m_titles.end()) {
        // Bounds the memory the set can take. Items already built keep their titles, since their
        // strings hold the data themselves; later equal titles just start a new shared copy.
        if (m_titles.size() >= 4096)
            m_titles.clear();
        found = m_titles.insert(title.toString()).first;
    }
    m_lastTitle = *found;
    return m_lastTitle;
}

ChannelItem ItemBuilder::build(const PendingEntry& entry, QString address, StableKeySet& keys)
{
    ChannelItem item;
    buildInto(item, entry, std::move(address), keys);
    return item;
}

void ItemBuilder::buildInto(ChannelItem& item, const PendingEntry& entry, QString address, StableKeySet& keys)
{
    // The key's slot in the table is fetched from memory while the fields are built.
    const QStringView rawTvgId = entry.attributes().raw(Attribute::tvgId).value_or(QStringView());
    // Computed before fill, because fill takes the address away. From there on the address is read
    // from item.streamUrl, as the function passed to unique does.
    const quint32 hash = stableHash(rawTvgId, nameOf(entry), address);
    keys.prefetch(hash);
    fill(item, entry, std::move(address));
    item.stableKey = keys.unique(hash, [&] { return duplicateHash(rawTvgId, item.name, item.streamUrl); });
}

// For building without a key set: both hashes go out with the item, so that its key can be settled
// later. They are taken from the filled item and equal what buildInto would use for the same
// entry.
UnkeyedItem ItemBuilder::buildUnkeyed(const PendingEntry& entry, QString address)
{
    UnkeyedItem out;
    fill(out.item, entry, std::move(address));
    const QStringView rawTvgId = entry.attributes().raw(Attribute::tvgId).value_or(QStringView());
    out.keyHash = stableHash(rawTvgId, out.item.name, out.item.streamUrl);
    out.duplicateHash = duplicateHash(rawTvgId, out.item.name, out.item.streamUrl);
    return out;
}

// Expects a fresh item: seriesTitle is set for series only, so a reused item of another kind would
// keep the title it had.
void ItemBuilder::fill(ChannelItem& item, const PendingEntry& entry, QString address)
{
    const Attributes& attributes = entry.attributes();
    item.sourceId = m_sourceId;
    const QStringView name = cappedText(trimmedView(entry.title()));
    item.name = name.isEmpty() ? noName : name.toString();
    const GroupTraits& traits =
        traitsOf(cappedText(attributes.firstView({Attribute::groupTitle}).value_or(QStringView())));
    const QString& group = traits.name;
    item.groupName = traits.groupName;

    // The episode parts read "<group> <name> <explicit series title>"; without an
    // explicit title that is the text rule 4 of the kinds reads too (a trailing space
    // changes no match).
    const auto explicitTitle = attributes.firstView(
        {Attribute::seriesTitle, Attribute::seriesName, Attribute::showTitle, Attribute::tvgSeries});
    m_joined.resize(0);
    m_joined.append(group).append(u' ').append(item.name);
    // Read before the explicit title is appended, since the kind rule must see the group and name
    // alone. A season found only in the explicit title sets item.season but does not make the
    // entry a series.
    EpisodeParts groupAndNameParts = partsFrom(series_markers::Finder(m_joined));
    EpisodeParts parts = groupAndNameParts;
    if (explicitTitle) {
        m_joined.append(u' ').append(*explicitTitle);
        parts = partsFrom(series_markers::Finder(m_joined));
    }
    item.kind = traits.kind ? *traits.kind
                            : kindFromEntry(traits, groupAndNameParts.season.has_value(), item.name, address);

    item.logoUrl = attributes.optional(Attribute::tvgLogo);
    item.tvgId = attributes.optional(Attribute::tvgId);
    item.description =
        attributes.first({Attribute::description, Attribute::tvgDescription, Attribute::plot, Attribute::tvgPlot});
    item.genre = attributes.first({Attribute::genre, Attribute::tvgGenre});
    const auto yearText = attributes.firstView({Attribute::year, Attribute::tvgYear});
    // The name is searched only when no year attribute is filled. One that is filled but holds no
    // year, such as "n/a", leaves the year empty.
    item.year = parseYear(yearText ? *yearText : QStringView(item.name));
    item.rating = attributes.first({Attribute::rating, Attribute::tvgRating});
    item.backdropUrl =
        attributes.first({Attribute::backdrop, Attribute::backdropUrl, Attribute::tvgBackdrop, Attribute::poster});
    item.duration = entry.duration();

    // A number given as an attribute overrides the one found in the text, separately for season
    // and episode. If it does not parse, the number from the text stays.
    if (auto season = parseInteger(attributes.firstView({Attribute::season, Attribute::seasonNumber, Attribute::tvgSeason})))
        parts.season = season;
    if (auto episode =
            parseInteger(attributes.firstView({Attribute::episode, Attribute::episodeNumber, Attribute::tvgEpisode})))
        parts.episode = episode;
    item.season = parts.season;
    item.episode = parts.episode;
    if (item.kind == ContentKind::series) {
        const QStringView title = SeriesNaming::titleView(
            item.name, explicitTitle ? std::optional<QStringView>(*explicitTitle) : std::nullopt, m_titleScratch);
        item.seriesTitle = sharedTitle(cappedText(title));
    }
    // Moved last, because the kind rules above still read the address.
    item.streamUrl = std::move(address);
}

} // namespace orvik::m3u
