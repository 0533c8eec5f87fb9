#include "data/series_naming.h"

#include "core/base/regex.h"
#include "core/base/text.h"

#include <array>

namespace orvik {

namespace {

const std::array<Regex, 4>& episodePatterns()
{
    static const std::array<Regex, 4> patterns{
        Regex(u"\\b(?:s|t)\\s*(\\d{1,2})\\s*[-_. ]?\\s*(?:e|ep)\\s*(\\d{1,3})\\b", true),
        Regex(u"\\b(?:s|t)\\s*(\\d{1,2})\\s*[-_.:| ]*\\s*(?:epis[oó]dio|episode|cap[ií]tulo|cap\\.?)\\s*(\\d{1,3})\\b",
              true),
        Regex(u"\\b(\\d{1,2})\\s*x\\s*(\\d{1,3})\\b", true),
        Regex(u"\\b(?:temporada|temp\\.?|season)\\s*(\\d{1,2})\\s*(?:[-_.:| ]+)?(?:epis[oó]dio|ep\\.?|episode)\\s*(\\d{1,3})\\b",
              true),
    };
    return patterns;
}

const Regex& seasonPattern()
{
    static const Regex pattern(u"\\b(?:s|t)\\s*(\\d{1,2})\\b", true);
    return pattern;
}

bool isEdge(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'\'': case u'\u201C': case u'\u201D': case u'\u2018': case u'\u2019':
    case u'-': case u'\u2013': case u'\u2014': case u'|': case u':': case u'\u00B7':
    case u'.': case u'_': case u'/': case u'\\': case u'[': case u']': case u'(': case u')':
        return true;
    default:
        return text::isWhiteSpace(c.unicode());
    }
}

bool isAsciiWord(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Cheap necessary conditions for the patterns, checked before running them: names
// on large playlists mostly carry no marker at all.
// "s" or "t" (any case; U+017F folds to s) at a word start, white space, a digit:
// needed by the first two episode patterns and the season pattern.
bool mayHaveSeasonMarker(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u's' && c != u'S' && c != u't' && c != u'T' && c != 0x017F)
            continue;
        if (i > 0 && isAsciiWord(text[i - 1].unicode()))
            continue;
        qsizetype j = i + 1;
        while (j < text.size() && text::isWhiteSpace(text[j].unicode()))
            ++j;
        if (j < text.size() && isAsciiDigit(text[j].unicode()))
            return true;
    }
    return false;
}

// A digit, white space, then "x": needed by "1x03".
bool mayHaveCrossMarker(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isAsciiDigit(text[i].unicode()))
            continue;
        qsizetype j = i + 1;
        while (j < text.size() && text::isWhiteSpace(text[j].unicode()))
            ++j;
        if (j < text.size() && (text[j] == u'x' || text[j] == u'X'))
            return true;
    }
    return false;
}

// "temp" or "season" in any case (U+017F folds to s): needed by the fourth pattern.
bool mayHaveWordMarker(QStringView text)
{
    auto lowerAscii = [](char16_t c) -> char16_t {
        if (c == 0x017F)
            return u's';
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    };
    auto at = [&](qsizetype i, QStringView word) {
        if (i + word.size() > text.size())
            return false;
        for (qsizetype k = 0; k < word.size(); ++k)
            if (lowerAscii(text[i + k].unicode()) != word[k].unicode())
                return false;
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = lowerAscii(text[i].unicode());
        if ((c == u't' && at(i, u"temp")) || (c == u's' && at(i, u"season")))
            return true;
    }
    return false;
}

// Which of the episode patterns (and the season pattern, last) can match at all.
std::array<bool, 5> candidatePatterns(QStringView text)
{
    const bool season = mayHaveSeasonMarker(text);
    return {season, season, mayHaveCrossMarker(text), mayHaveWordMarker(text), season};
}

QRegularExpressionMatch matchIf(bool candidate, const Regex& pattern, QStringView text)
{
    return candidate ? pattern.firstMatch(text) : QRegularExpressionMatch();
}

QString withoutSeasonMarker(const QString& text)
{
    const auto match = matchIf(mayHaveSeasonMarker(text), seasonPattern(), text);
    if (match.hasMatch()) {
        QString before = SeriesNaming::clean(QStringView(text).first(match.capturedStart()));
        if (!before.isEmpty())
            return before;
    }
    return text;
}

QString titleWithoutMarkers(const QString& text)
{
    const auto candidates = candidatePatterns(text);
    for (std::size_t i = 0; i < episodePatterns().size(); ++i) {
        const auto match = matchIf(candidates[i], episodePatterns()[i], text);
        if (!match.hasMatch())
            continue;
        const QString before = SeriesNaming::clean(QStringView(text).first(match.capturedStart()));
        if (!before.isEmpty())
            return withoutSeasonMarker(before);
        const QString after = SeriesNaming::clean(QStringView(text).sliced(match.capturedEnd()));
        if (!after.isEmpty())
            return withoutSeasonMarker(after);
    }
    return withoutSeasonMarker(text);
}

QString replaceFirst(const QString& text, const Regex& pattern)
{
    const auto match = pattern.firstMatch(text);

    if (!match.hasMatch())
        return text;
    QString out = text;
    out.replace(match.capturedStart(), match.capturedLength(), QStringLiteral(" "));
    return out;
}

} // namespace

QString SeriesNaming::clean(QStringView text)
{
    // Brackets are edge characters, but one that pairs with a bracket inside the
    // kept text stays: "Dark (2017) S01E01" is the series "Dark (2017)", and
    // "[4K] Dark" keeps its "[".
    auto closerOf = [](QChar c) { return c == u'(' ? QChar(u')') : c == u'[' ? QChar(u']') : QChar(); };
    auto openerOf = [](QChar c) { return c == u')' ? QChar(u'(') : c == u']' ? QChar(u'[') : QChar(); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isEdge(text[begin])) {
        const QChar closer = closerOf(text[begin]);
        if (!closer.isNull() && text.sliced(begin + 1, end - begin - 1).contains(closer))
            break;
        ++begin;
    }
    while (end > begin && isEdge(text[end - 1])) {
        const QChar opener = openerOf(text[end - 1]);
        if (!opener.isNull() && text.sliced(begin, end - 1 - begin).contains(opener))
            break;
        --end;
    }
    return text::trim(text::collapseWhiteSpace(text.sliced(begin, end - begin)));
}

QString SeriesNaming::titleFrom(QStringView name, std::optional<QStringView> explicitTitle)
{
    QString cleaned = clean(explicitTitle.value_or(QStringView()));
    if (cleaned.isEmpty())
        cleaned = clean(name);
    if (cleaned.isEmpty())
        return untitledSeries;
    return titleWithoutMarkers(cleaned);
}

EpisodeParts SeriesNaming::episodeParts(QStringView text)
{
    const auto candidates = candidatePatterns(text);
    for (std::size_t i = 0; i < episodePatterns().size(); ++i) {
        const auto match = matchIf(candidates[i], episodePatterns()[i], text);
        if (match.hasMatch())
            return {match.capturedView(1).toLongLong(), match.capturedView(2).toLongLong()};
    }
    const auto season = matchIf(candidates[4], seasonPattern(), text);
    if (season.hasMatch())
        return {season.capturedView(1).toLongLong(), std::nullopt};
    return {};
}

QString SeriesNaming::episodeLabel(std::optional<qint64> episode, QStringView name, std::optional<qint64> season,
                                   QStringView seriesTitle)
{
    QString label = text::trim(name);
    const QString title = text::trim(seriesTitle);
    const QString lowerTitle = text::lower(title);
    if (text::lower(label).startsWith(lowerTitle))
        label = label.sliced(qMin(lowerTitle.size(), label.size()));
    for (const Regex& pattern : episodePatterns())
        label = replaceFirst(label, pattern);
    label = clean(replaceFirst(label, seasonPattern()));
    if (!label.isEmpty() && text::lower(label) != lowerTitle)
        return label;
    if (episode)
        return QStringLiteral("Episódio %1").arg(*episode);
    if (season)
        return QStringLiteral("Temporada %1").arg(*season);
    return QStringLiteral("Episódio");
}

} // namespace orvik
