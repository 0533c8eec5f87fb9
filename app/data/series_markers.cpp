#include "data/series_markers.h"

#include <array>

namespace orvik::series_markers {

namespace {

bool isAsciiWord(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The white space of the patterns' \s (ECMAScript's set, which has no U+0085).
bool isPatternSpace(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

qsizetype skipSpace(QStringView text, qsizetype pos)
{
    while (pos < text.size() && isPatternSpace(text[pos].unicode()))
        ++pos;
    return pos;
}

// A run of 1 to maxDigits digits at pos that ends at a word boundary; its end, or -1.
qsizetype boundedDigits(QStringView text, qsizetype pos, qsizetype maxDigits)
{
    qsizetype end = pos;
    while (end < text.size() && isDigit(text[end].unicode()))
        ++end;
    // A longer run cannot match: a shorter capture would be followed by a digit,
    // and neither the next token nor \b accepts that.
    if (end == pos || end - pos > maxDigits)
        return -1;
    if (end < text.size() && isAsciiWord(text[end].unicode()))
        return -1;
    return end;
}

// The runs here are one to three ASCII digits.
qint64 number(QStringView text, qsizetype start, qsizetype end)
{
    qint64 value = 0;
    for (qsizetype i = start; i < end; ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    return value;
}

// \b(?:s|t) at i, ignoring case: 'ſ' (U+017F) folds to 's' but is no ASCII word
// character, so the boundary before it needs a word character instead.
bool seasonLetterAt(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    const bool previousIsWord = i > 0 && isAsciiWord(text[i - 1].unicode());
    if (c == 0x017F)
        return previousIsWord;
    return (c == u's' || c == u'S' || c == u't' || c == u'T') && !previousIsWord;
}

// \b(?:s|t)\s*(\d{1,2})\s*[-_. ]?\s*(?:e|ep)\s*(\d{1,3})\b, ignoring case.
std::optional<Match> sxxExx(QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (!seasonLetterAt(text, i))
            continue;
        const qsizetype seasonStart = skipSpace(text, i + 1);
        qsizetype seasonEnd = seasonStart;
        while (seasonEnd < size && isDigit(text[seasonEnd].unicode()))
            ++seasonEnd;
        if (seasonEnd == seasonStart || seasonEnd - seasonStart > 2)
            continue;
        // After the season, the episode marker may stand after an optional
        // separator; trying the separator first is the pattern's own order.
        auto episodeAt = [&](qsizetype q) -> std::optional<Match> {
            if (q >= size || (text[q] != u'e' && text[q] != u'E'))
                return std::nullopt;
            for (qsizetype letters : {1, 2}) {
                if (letters == 2 && (q + 1 >= size || (text[q + 1] != u'p' && text[q + 1] != u'P')))
                    break;
                const qsizetype digitsStart = skipSpace(text, q + letters);
                const qsizetype digitsEnd = boundedDigits(text, digitsStart, 3);
                if (digitsEnd >= 0)
                    return Match{i, digitsEnd, number(text, seasonStart, seasonEnd),
                                 number(text, digitsStart, digitsEnd)};
            }
            return std::nullopt;
        };
        const qsizetype afterSpace = skipSpace(text, seasonEnd);
        if (afterSpace < size && (text[afterSpace] == u'-' || text[afterSpace] == u'_' || text[afterSpace] == u'.')) {
            if (auto match = episodeAt(skipSpace(text, afterSpace + 1)))
                return match;
        }
        if (auto match = episodeAt(afterSpace))
            return match;
    }
    return std::nullopt;
}

// \b(?:s|t)\s*(\d{1,2})\b, ignoring case.
std::optional<Match> seasonOnly(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!seasonLetterAt(text, i))
            continue;
        const qsizetype digitsStart = skipSpace(text, i + 1);
        const qsizetype digitsEnd = boundedDigits(text, digitsStart, 2);
        if (digitsEnd >= 0)
            return Match{i, digitsEnd, number(text, digitsStart, digitsEnd), std::nullopt};
    }
    return std::nullopt;
}

bool seasonWordAt(QStringView text, qsizetype i)
{
    auto lower = [](char16_t c) -> char16_t {
        if (c == 0x017F)
            return u's';
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    };
    auto at = [&](QStringView word) {
        if (i + word.size() > text.size())
            return false;
        for (qsizetype k = 0; k < word.size(); ++k)
            if (lower(text[i + k].unicode()) != word[k].unicode())
                return false;
        return true;
    };
    const char16_t c = lower(text[i].unicode());
    return (c == u't' && at(u"temp")) || (c == u's' && at(u"season"));
}

} // namespace

const Regex& episodeRegex(int index)
{
    static const std::array<Regex, kEpisodePatternCount> patterns{
        Regex(u"\\b(?:s|t)\\s*(\\d{1,2})\\s*[-_. ]?\\s*(?:e|ep)\\s*(\\d{1,3})\\b", true),
        Regex(u"\\b(?:s|t)\\s*(\\d{1,2})\\s*[-_.:| ]*\\s*(?:epis[oó]dio|episode|cap[ií]tulo|cap\\.?)\\s*(\\d{1,3})\\b",
              true),
        Regex(u"\\b(\\d{1,2})\\s*x\\s*(\\d{1,3})\\b", true),
        Regex(u"\\b(?:temporada|temp\\.?|season)\\s*(\\d{1,2})\\s*(?:[-_.:| ]+)?(?:epis[oó]dio|ep\\.?|episode)\\s*(\\d{1,3})\\b",
              true),
    };
    return patterns[static_cast<std::size_t>(index)];
}

const Regex& seasonRegex()
{
    static const Regex pattern(u"\\b(?:s|t)\\s*(\\d{1,2})\\b", true);
    return pattern;
}

std::optional<Match> viaRegex(const Regex& regex, QStringView text)
{
    const auto match = regex.firstMatch(text);
    if (!match.hasMatch())
        return std::nullopt;
    Match out{match.capturedStart(), match.capturedEnd(), match.capturedView(1).toLongLong(), std::nullopt};
    if (match.lastCapturedIndex() >= 2)
        out.second = match.capturedView(2).toLongLong();
    return out;
}

Finder::Finder(QStringView text) : m_text(text)
{
    // Necessary conditions: a season letter at a word start followed by a digit
    // (the first two patterns and the season pattern), a digit followed by "x"
    // (the third), "temp" or "season" (the fourth).
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isDigit(c)) {
            if (!m_cross) {
                const qsizetype j = skipSpace(text, i + 1);
                m_cross = j < text.size() && (text[j] == u'x' || text[j] == u'X');
            }
            continue;
        }
        // Only s, t (either case) and 'ſ' start the markers looked for below.
        const char16_t folded = c | 0x20;
        if (folded != u's' && folded != u't' && c != 0x017F)
            continue;
        if (!m_seasonLetterAndDigit && seasonLetterAt(text, i)) {
            const qsizetype j = skipSpace(text, i + 1);
            m_seasonLetterAndDigit = j < text.size() && isDigit(text[j].unicode());
        }
        // Both words go on with an 'e' ("temp", "season").
        if (!m_seasonWord && i + 1 < text.size() && (text[i + 1].unicode() | 0x20) == u'e')
            m_seasonWord = seasonWordAt(text, i);
    }
}

std::optional<Match> Finder::episode(int index) const
{
    switch (index) {
    case 0: return m_seasonLetterAndDigit ? sxxExx(m_text) : std::nullopt;
    case 1: return m_seasonLetterAndDigit ? viaRegex(episodeRegex(1), m_text) : std::nullopt;
    case 2: return m_cross ? viaRegex(episodeRegex(2), m_text) : std::nullopt;
    case 3: return m_seasonWord ? viaRegex(episodeRegex(3), m_text) : std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<Match> Finder::firstEpisode() const
{
    for (int i = 0; i < kEpisodePatternCount; ++i)
        if (auto match = episode(i))
            return match;
    return std::nullopt;
}

std::optional<Match> Finder::season() const
{
    return m_seasonLetterAndDigit ? seasonOnly(m_text) : std::nullopt;
}

} // namespace orvik::series_markers
