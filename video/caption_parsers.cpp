#include "caption_parsers.h"

#include <optional>

namespace orvik::video {

namespace {

using std::chrono::milliseconds;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Reads digits at `at`, at most `most` of them; none read gives none.
std::optional<qint64> readNumber(QStringView text, qsizetype& at, int most)
{
    qint64 value = 0;
    int count = 0;
    while (at < text.size() && count < most && isDigit(text[at])) {
        value = value * 10 + (text[at].unicode() - u'0');
        ++at;
        ++count;
    }
    return count ? std::optional<qint64>(value) : std::nullopt;
}

// [h:]mm:ss(,|.)mmm with any number of hour digits and one to three of milliseconds.
std::optional<milliseconds> readTimestamp(QStringView text, qsizetype& at)
{
    qint64 parts[3] = {0, 0, 0};
    int count = 0;
    while (true) {
        const auto number = readNumber(text, at, 9);
        if (!number || count == 3)
            return std::nullopt;
        parts[count++] = *number;
        if (at < text.size() && text[at] == u':') {
            ++at;
            continue;
        }
        break;
    }
    if (count < 2 || at >= text.size() || (text[at] != u',' && text[at] != u'.'))
        return std::nullopt;
    ++at;
    const qsizetype fractionStart = at;
    const auto fraction = readNumber(text, at, 3);
    if (!fraction)
        return std::nullopt;
    qint64 millis = *fraction;
    for (qsizetype digits = at - fractionStart; digits < 3; ++digits)
        millis *= 10;
    while (at < text.size() && isDigit(text[at]))
        ++at; // finer than milliseconds: ignored
    const qint64 hours = count == 3 ? parts[0] : 0;
    const qint64 minutes = parts[count - 2];
    const qint64 seconds = parts[count - 1];
    if (minutes > 59 || seconds > 59)
        return std::nullopt;
    return milliseconds(((hours * 60 + minutes) * 60 + seconds) * 1000 + millis);
}

void skipSpaces(QStringView text, qsizetype& at)
{
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
}

// "start --> end" and whatever settings follow.
std::optional<std::pair<milliseconds, milliseconds>> readTiming(QStringView line)
{
    const qsizetype arrow = line.indexOf(u"-->");
    if (arrow < 0)
        return std::nullopt;
    qsizetype at = 0;
    skipSpaces(line, at);
    const auto start = readTimestamp(line, at);
    skipSpaces(line, at);
    if (!start || at != arrow)
        return std::nullopt;
    at += 3;
    skipSpaces(line, at);
    const auto end = readTimestamp(line, at);
    if (!end)
        return std::nullopt;
    return std::make_pair(*start, *end);
}

// One pass over the lines; `nextLine` hands out views without their line ends.
class Lines {
public:
    explicit Lines(QStringView text) : m_text(text) {}
    bool atEnd() const { return m_at >= m_text.size(); }
    QStringView next()
    {
        const qsizetype start = m_at;
        qsizetype end = start;
        while (end < m_text.size() && m_text[end] != u'\n' && m_text[end] != u'\r')
            ++end;
        m_at = end;
        if (m_at < m_text.size() && m_text[m_at] == u'\r')
            ++m_at;
        if (m_at < m_text.size() && m_text[m_at] == u'\n' && (m_at == end || m_text[m_at - 1] == u'\r'))
            ++m_at;
        return m_text.mid(start, end - start);
    }
    // The next line without consuming it.
    QStringView peek() const
    {
        Lines copy = *this;
        return copy.next();
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

void appendEntity(QString& out, QStringView text, qsizetype& at)
{
    static const std::pair<QStringView, QChar> entities[] = {
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&nbsp;", QChar(0x00A0)},
        {u"&lrm;", QChar(0x200E)}, {u"&rlm;", QChar(0x200F)}, {u"&quot;", u'"'}, {u"&apos;", u'\''},
    };
    for (const auto& [name, character] : entities) {
        if (text.mid(at).startsWith(name)) {
            out.append(character);
            at += name.size();
            return;
        }
    }
    out.append(u'&');
    ++at;
}

// The first `mark` at or after a position, for positions that only grow: a search
// resumes past the last mark found, and a search that found none is never made again,
// so a line full of opening marks costs one pass however few of them close.
class NextMark {
public:
    NextMark(QStringView line, QChar mark) : m_line(line), m_mark(mark) {}
    // The position, or -1.
    qsizetype from(qsizetype at)
    {
        if (!m_exhausted && m_found < at) {
            m_found = m_line.indexOf(m_mark, at);
            m_exhausted = m_found < 0;
        }
        return m_exhausted ? -1 : m_found;
    }

private:
    QStringView m_line;
    QChar m_mark;
    qsizetype m_found = -1;
    bool m_exhausted = false;
};

// Drops <tags> (and SubRip's {\an8} style overrides), decodes entities for WebVTT.
void appendShown(QString& out, QStringView line, bool webVtt)
{
    NextMark tagEnd(line, u'>');
    NextMark overrideEnd(line, u'}');
    qsizetype at = 0;
    while (at < line.size()) {
        const QChar c = line[at];
        if (c == u'<') {
            const qsizetype close = tagEnd.from(at + 1);
            if (close > at) {
                at = close + 1;
                continue;
            }
        } else if (c == u'{' && !webVtt && at + 1 < line.size() && line[at + 1] == u'\\') {
            const qsizetype close = overrideEnd.from(at + 2);
            if (close > at) {
                at = close + 1;
                continue;
            }
        } else if (c == u'&' && webVtt) {
            appendEntity(out, line, at);
            continue;
        }
        out.append(c);
        ++at;
    }
}

bool isCueNumber(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (QChar c : trimmed) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

CaptionTrack parse(QStringView text, bool webVtt)
{
    if (!text.isEmpty() && text.front() == QChar(0xFEFF))
        text = text.mid(1);
    CaptionTrack track;
    track.cues.reserve(text.size() / 100);
    Lines lines(text);
    QString scratch;
    while (!lines.atEnd()) {
        const auto timing = readTiming(lines.next());
        if (!timing)
            continue;
        QString shown;
        while (!lines.atEnd()) {
            const QStringView line = lines.peek();
            if (isBlank(line) || readTiming(line))
                break;
            lines.next();
            // A cue number right before the next timing line of a file without blank
            // lines belongs to that cue, not to this one's text.
            if (!webVtt && isCueNumber(line) && !lines.atEnd() && readTiming(lines.peek()))
                break;
            scratch.resize(0); // keeps its capacity from line to line
            appendShown(scratch, line, webVtt);
            const QStringView trimmed = QStringView(scratch).trimmed();
            if (trimmed.isEmpty())
                continue;
            if (!shown.isEmpty())
                shown.append(u'\n');
            shown.append(trimmed);
        }
        if (shown.isEmpty() || timing->second <= timing->first)
            continue;
        track.cues.append(CaptionCue{timing->first, timing->second, shown});
    }
    return track;
}

} // namespace

CaptionTrack parseSubRip(QStringView text)
{
    return parse(text, false);
}

CaptionTrack parseWebVtt(QStringView text)
{
    return parse(text, true);
}

} // namespace orvik::video
