/*
 * Takes HLS playlists apart line by line and renames what a media playlist refers to.
 * masterVariants lists the streams of a master playlist and bestVariant picks one; for a media
 * playlist, HlsLocalCopy starts a fresh HlsLineWalk for the sources and another for the index.
 * Both walks count from zero over the same text, so a file stored under a name from one is the
 * file the index names. Lines are views into the text, which has to outlive whatever walks it.
 */
#include "services/offline/hls_playlist.h"

#include "services/offline/offline_files.h"

#include <QStringEncoder>

#include <utility>

namespace orvik::offline {

QList<HlsAttribute> hlsAttributes(QStringView list)
{
    QList<HlsAttribute> attributes;
    qsizetype i = 0;
    const qsizetype n = list.size();
    while (i < n) {
        while (i < n && (list[i] == u',' || list[i].isSpace()))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && list[i] != u'=' && list[i] != u',')
            ++i;
        HlsAttribute attribute;
        attribute.name = list.sliced(nameStart, i - nameStart).trimmed().toString();
        // A bare name is kept with an empty value. The index stays on the comma, which the next
        // round skips; an empty name here means only separators were left.
        if (i >= n || list[i] == u',') {
            if (!attribute.name.isEmpty())
                attributes.append(attribute);
            continue;
        }
        ++i; // '='
        // In METHOD=AES-128,URI="k.bin" the value of URI starts at 19, its opening quote, and has
        // length 7, both quotes included, so a caller can replace it in place.
        attribute.start = i;
        if (i < n && list[i] == u'"') {
            const qsizetype close = list.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? n : close + 1;
            // A quote that is never closed takes the rest of the list as its value and leaves
            // quoted false, which makes HlsLineWalk pass over such a URI.
            attribute.quoted = close >= 0;
            attribute.value = list.sliced(i + 1, (close < 0 ? n : close) - i - 1).toString();
            attribute.length = end - i;
            i = end;
            while (i < n && list[i] != u',')
                ++i;
        } else {
            const qsizetype comma = list.indexOf(u',', i);
            const qsizetype end = comma < 0 ? n : comma;
            attribute.value = list.sliced(i, end - i).trimmed().toString();
            attribute.length = end - i;
            i = end;
        }
        attributes.append(attribute);
    }
    return attributes;
}

namespace {

// Takes the line at `at`: lines end at "\r\n", "\r" or "\n", and a break at the very
// end is followed by one more, empty, line (as splitting the text at its breaks gives).
bool takeLine(QStringView text, qsizetype& at, bool& done, QStringView& line)
{
    if (done)
        return false;
    qsizetype end = at;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
        ++end;
    line = text.sliced(at, end - at);
    // Reaching the end without a break finishes the walk, while "a\n" moves to the end first and
    // yields an empty line on the next call. An empty text gives one empty line.
    if (end == text.size())
        done = true;
    else
        at = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    return true;
}

// The lines of a text, as views: a playlist of millions of short lines is walked
// without a list of them.
class LineCursor {
public:
    explicit LineCursor(QStringView text) : m_text(text) {}
    bool next(QStringView& line) { return takeLine(m_text, m_at, m_done, line); }

private:
    QStringView m_text;
    qsizetype m_at = 0;
    bool m_done = false;
};

// Reads the ASCII digits at the front, so "1280000x" gives 1280000. No digits, or more than 64
// bits hold, gives 0, which ranks the variant last instead of dropping it.
qint64 leadingNumber(const QString& value)
{
    qsizetype digits = 0;
    while (digits < value.size() && value[digits].isDigit() && value[digits].unicode() < 128)
        ++digits;
    bool ok = false;
    const qint64 number = value.left(digits).toLongLong(&ok);
    return ok ? number : 0;
}

} // namespace

QList<HlsVariant> masterVariants(const QString& text, const Url& base)
{
    static const QString tag = QStringLiteral("#EXT-X-STREAM-INF:");
    QList<HlsVariant> variants;
    LineCursor lines(text);
    QStringView raw;
    // A tag line where a variant's address was expected is read again as a line of its own.
    std::optional<QStringView> again;
    while (again || lines.next(raw)) {
        const QStringView line = (again ? *std::exchange(again, std::nullopt) : raw).trimmed();
        if (!line.startsWith(tag))
            continue;
        qint64 bandwidth = 0;
        for (const HlsAttribute& attribute : hlsAttributes(line.sliced(tag.size()))) {
            if (attribute.name == u"BANDWIDTH") {
                bandwidth = leadingNumber(attribute.value);
                break;
            }
        }
        QStringView address;
        do {
            // A tag at the very end of the text has no address and adds no variant.
            if (!lines.next(raw))
                return variants;
            address = raw.trimmed();
        } while (address.isEmpty());
        // The address is a view into the text, not into raw, so it stays valid when held over to
        // the next round.
        if (address.startsWith(u'#')) {
            again = address;
            continue;
        }
        if (auto resolved = base.resolved(address))
            variants.append(HlsVariant{*resolved, bandwidth});
    }
    return variants;
}

// None for an empty list, which is how resolveMediaManifest tells a media playlist from a master.
// When no variant states a bandwidth all are 0 and the first one wins.
std::optional<HlsVariant> bestVariant(const QList<HlsVariant>& variants)
{
    std::optional<HlsVariant> best;
    for (const HlsVariant& variant : variants)
        if (!best || variant.bandwidth > best->bandwidth)
            best = variant;
    return best;
}

bool HlsLineWalk::next(HlsCopyLine& out)
{
    QStringView raw;
    if (!takeLine(m_text, m_at, m_done, raw))
        return false;
    // The caller may pass the same object each time, so the fields of the line before are cleared.
    // A stale rewritten text does no harm, as text() reads it only when changed is set.
    out.original = raw;
    out.resource.reset();
    out.changed = false;
    const QStringView line = raw.trimmed();
    if (line.isEmpty())
        return true;
    const bool key = line.startsWith(QLatin1String("#EXT-X-KEY:"));
    if (key || line.startsWith(QLatin1String("#EXT-X-MAP:"))) {
        const qsizetype colon = line.indexOf(u':') + 1;
        std::optional<HlsAttribute> uri;
        for (const HlsAttribute& attribute : hlsAttributes(line.sliced(colon))) {
            if (attribute.name == u"URI" && attribute.quoted && !attribute.value.isEmpty()) {
                uri = attribute;
                break;
            }
        }
        // A key without a usable address, such as METHOD=NONE, names no source and stays as it
        // was.
        if (!uri)
            return true;
        const std::optional<Url> resolved = m_base->resolved(uri->value);
        const QString name = QStringLiteral("asset_") + QString::number(m_assets).rightJustified(4, u'0')
            + (resolved ? safeExtension(*resolved, QStringLiteral(".bin")) : QStringLiteral(".bin"));
        // The number is used up even when the address did not resolve, so names depend only on
        // position in the playlist.
        ++m_assets;
        out.resource = HlsResource{resolved, name};
        out.rewritten = line.toString();
        // The attribute's start counts from after the colon. For "#EXT-X-KEY:" that is 11, so a
        // value at 19 in the list is replaced from 30 in the line.
        out.rewritten.replace(colon + uri->start, uri->length, u'"' + name + u'"');
        out.changed = true;
        return true;
    }
    if (line.startsWith(u'#'))
        return true;
    const std::optional<Url> resolved = m_base->resolved(line);
    // The twelfth segment becomes segment_000011 plus its extension. Padding does not cut, so
    // numbers past 999999 just grow longer.
    const QString name = QStringLiteral("segment_") + QString::number(m_segments).rightJustified(6, u'0')
        + (resolved ? safeExtension(*resolved, QStringLiteral(".ts")) : QStringLiteral(".ts"));
    ++m_segments;
    out.resource = HlsResource{resolved, name, true};
    out.rewritten = name;
    out.changed = true;
    return true;
}

HlsLocalCopy::HlsLocalCopy(QString text, Url base) : m_text(std::move(text)), m_base(std::move(base))
{
    // Every line that is neither blank nor a tag is a segment: counting them needs no
    // address resolved.
    LineCursor lines(m_text);
    QStringView raw;
    while (lines.next(raw)) {
        const QStringView line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#'))
            ++m_segmentCount;
    }
}

std::optional<HlsResource> HlsLocalCopy::Resources::next()
{
    while (m_lines.next(m_line)) {
        if (m_line.resource)
            return std::move(m_line.resource);
    }
    return std::nullopt;
}

// Encodes into one reused buffer and hands it over when it reaches kPiece, so memory follows the
// longest line and not the playlist. Only pieces the device took in full are counted.
std::optional<qint64> HlsLocalCopy::writeIndex(QIODevice& device) const
{
    constexpr qsizetype kPiece = 64 * 1024;
    QStringEncoder encoder(QStringEncoder::Utf8);
    QByteArray piece;
    piece.reserve(kPiece);
    qint64 written = 0;
    auto flush = [&] {
        if (device.write(piece) != piece.size())
            return false;
        written += piece.size();
        piece.resize(0);
        return true;
    };
    HlsLineWalk lines(m_text, m_base);
    HlsCopyLine line;
    while (lines.next(line)) {
        const QStringView text = line.text();
        const qsizetype start = piece.size();
        // requiredSpace is an upper bound for the encoded text, with one byte more for the
        // newline; the buffer is cut back to the real end below.
        piece.resize(start + encoder.requiredSpace(text.size()) + 1);
        char* end = encoder.appendToBuffer(piece.data() + start, text);
        *end++ = '\n';
        piece.resize(end - piece.constData());
        if (piece.size() >= kPiece && !flush())
            return std::nullopt;
    }
    if (!piece.isEmpty() && !flush())
        return std::nullopt;
    return written;
}

} // namespace orvik::offline
