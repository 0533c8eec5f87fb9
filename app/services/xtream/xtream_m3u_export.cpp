/*
 * Reads the live items of one category out of an M3U export that arrives in chunks. LineSplitter
 * turns bytes into lines and hands each to a callback; M3uCategoryReader::line has the shape of
 * that callback and pairs an #EXTINF line with the address line after it. Both keep state between
 * calls (an unfinished line, a pending entry), so chunks have to come in order and finish belongs
 * after the last feed. A false from line passes through feed to the caller as the sign to stop
 * reading.
 */
#include "services/xtream/xtream_m3u_export.h"

#include "core/base/regex.h"
#include "core/base/text.h"
#include "core/base/url.h"
#include "services/xtream/xtream_identifiers.h"
#include "services/xtream/xtream_values.h"

#include <QRegularExpression>

namespace orvik::xtream {

// Text after the last line end waits in m_partial for the next chunk. A line that lies whole
// within one chunk is passed as a view into the decoded text, so onLine must copy what it wants to
// keep. Once onLine returns false, the rest of the chunk is dropped.
bool LineSplitter::feed(QByteArrayView chunk, const std::function<bool(QStringView)>& onLine)
{
    const QString decoded = m_decoder.decode(chunk);
    QStringView rest = decoded;
    // The chunk before ended in CR, so an LF at the front here belongs to that line end and would
    // otherwise count as an extra empty line. A chunk that decodes to nothing leaves the flag set
    // for the next one.
    if (m_skipLineFeed && !rest.isEmpty()) {
        if (rest.front() == u'\n')
            rest = rest.sliced(1);
        m_skipLineFeed = false;
    }
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != u'\n' && rest[end] != u'\r')
            ++end;
        if (end == rest.size()) {
            // With a cap of 10 and 8 characters held, only 2 of the next 5 are taken. The lower
            // bound of 0 covers a cap that was set below the length already held.
            m_partial += rest.first(std::min(rest.size(), std::max<qsizetype>(0, m_lineCap - m_partial.size())));
            break;
        }
        const QStringView piece = rest.first(std::min(end, m_lineCap));
        bool keepGoing;
        if (m_partial.isEmpty()) {
            keepGoing = onLine(piece);
        } else {
            m_partial += piece.first(std::min(piece.size(), std::max<qsizetype>(0, m_lineCap - m_partial.size())));
            keepGoing = onLine(m_partial);
            m_partial.clear();
        }
        qsizetype next = end + 1;
        if (rest[end] == u'\r') {
            if (next < rest.size()) {
                if (rest[next] == u'\n')
                    ++next;
            } else {
                // The LF of this CRLF may open the next chunk.
                m_skipLineFeed = true;
            }
        }
        if (!keepGoing)
            return false;
        rest = rest.sliced(next);
    }
    return true;
}

bool LineSplitter::finish(const std::function<bool(QStringView)>& onLine)
{
    // A body that breaks off inside a character can leave bytes in the decoder; they have to come
    // out before the last line is passed on.
    m_partial += m_decoder.finish();
    if (m_partial.isEmpty())
        return true;
    const QString last = std::exchange(m_partial, QString());
    return onLine(last);
}

std::optional<M3uExportEntry> m3uExportEntry(QStringView line)
{
    static const Regex attribute(u"([A-Za-z0-9_-]+)=\"([^\"]*)\"");
    QHash<QString, QString> attributes;
    auto matches = attribute.allMatches(line);
    while (matches.hasNext()) {
        const auto match = matches.next();
        // Names are lower-cased for the lookups below, and when an attribute is repeated its last
        // value stays.
        attributes.insert(match.captured(1).toLower(), text::trim(match.captured(2)));
    }
    // Searching from the end steps over commas inside attributes: `group-title="A, B",Canal` gives
    // the name "Canal".
    const qsizetype comma = line.lastIndexOf(u',');
    M3uExportEntry entry;
    entry.group = attributes.value(QStringLiteral("group-title"));
    entry.name = comma >= 0 ? cappedText(text::trimmedView(line.sliced(comma + 1))).toString() : QString();
    if (entry.group.isEmpty() || entry.name.isEmpty())
        return std::nullopt;
    const auto logo = attributes.constFind(QStringLiteral("tvg-logo"));
    if (logo != attributes.constEnd())
        entry.logo = text(*logo, kLongTextCap);
    const auto tvgId = attributes.constFind(QStringLiteral("tvg-id"));
    if (tvgId != attributes.constEnd())
        entry.tvgId = text(*tvgId);
    return entry;
}

// The name is escaped, so its own punctuation is matched literally. For the normalized name
// "esportes", the group "br | esportes" matches, while "br esportes" does not, because the start
// or a separator has to stand before the name. m_normalizedName must stay declared before
// m_segment, whose pattern is built from it.
CategoryMatcher::CategoryMatcher(QStringView categoryName)
    : m_normalizedName(normalizedCategory(categoryName)),
      m_segment(Regex::translate(QStringLiteral("(?:^|[|:>\\-])\\s*") + QRegularExpression::escape(m_normalizedName)
                                 + QStringLiteral("(?:\\s*(?:[|:>\\-]|$))")))
{
    m_segment.optimize();
}

bool CategoryMatcher::matches(QStringView group) const
{
    const QString g = normalizedCategory(group);
    if (g == m_normalizedName)
        return true;
    // With an empty name the pattern would still match a group such as "a |", so an empty name is
    // left to the equality test above.
    return !m_normalizedName.isEmpty() && m_segment.isValid() && m_segment.match(g).hasMatch();
}

// The matcher is built from the member, not from the parameter of nearly the same name, which has
// been moved from by then. m_categoryName therefore has to be declared before m_matcher.
M3uCategoryReader::M3uCategoryReader(QString sourceKey, XtreamDirectCredentials credentials, QString categoryName)
    : m_sourceKey(std::move(sourceKey)),
      m_credentials(std::move(credentials)),
      m_categoryName(std::move(categoryName)),
      m_matcher(m_categoryName)
{
}

namespace {

// The last path segment without a final ".ext", and the extension it had.
std::pair<QString, QString> streamIdAndExtension(const Url& address, const QString& output)
{
    const QString path = address.decodedPath();
    // "/live/u/p/123.ts" gives the id "123" and the extension "ts"; a segment without a dot takes
    // the account's output format instead. With no slash at all, lastIndexOf gives -1 and the
    // whole path is the segment.
    const QString segment = path.sliced(path.lastIndexOf(u'/') + 1);
    static const Regex finalExtension(u"\\.[A-Za-z0-9]+$");
    QString id = segment;
    const auto match = finalExtension.firstMatch(segment);
    if (match.hasMatch())
        id.truncate(match.capturedStart());
    const qsizetype dot = segment.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? segment.sliced(dot + 1) : output;
    return {text::trim(id), safeExtension(extension)};
}

} // namespace

bool M3uCategoryReader::line(QStringView rawLine)
{
    const QString line = text::trim(rawLine);
    if (line.isEmpty())
        return true;
    if (line.startsWith(u"#EXTINF:")) {
        auto entry = m3uExportEntry(line);
        if (!entry) {
            m_pending.reset();
        } else if (m_matcher.matches(entry->group)) {
            m_pending = std::move(entry);
        } else {
            // A foreign group ends the reading only once an item has been made; before that the
            // category's block has not begun. This relies on the export listing a category in one
            // run.
            if (!m_items.isEmpty())
                return false;
            m_pending.reset();
        }
        return true;
    }
    // Other "#" lines between an entry and its address are passed over and leave the pending entry
    // in place.
    if (line.startsWith(u'#') || !m_pending)
        return true;

    // The entry is used up before its address is checked, so an unusable address cannot leave its
    // name to the next address line.
    const M3uExportEntry entry = *std::exchange(m_pending, std::nullopt);
    const auto address = directPlaybackSource(Value(line), m_credentials);
    if (!address)
        return true;
    const auto [streamId, extension] = streamIdAndExtension(*address, m_credentials.output);
    if (streamId.isEmpty())
        return true;
    // listStreams takes the kind word from contentKindLabel; the word here has to agree with it
    // for both to give a stream the same key.
    m_directSources.append({playbackKey(m_sourceKey, QStringLiteral("live"), streamId), address->toString()});

    ChannelItem item;
    item.sourceId = sourceIdFor(m_sourceKey);
    item.stableKey = stableKey(m_sourceKey, ContentKind::live, streamId);
    item.name = entry.name;
    item.groupName = m_categoryName;
    item.streamUrl = privateAddress(m_sourceKey, ContentKind::live, streamId, extension);
    item.kind = ContentKind::live;
    item.logoUrl = safeArtwork(entry.logo, m_credentials);
    item.tvgId = entry.tvgId;
    item.duration = -1;
    m_items.append(std::move(item));
    return true;
}

} // namespace orvik::xtream
