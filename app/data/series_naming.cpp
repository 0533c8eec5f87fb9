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

QString withoutSeasonMarker(const QString& text)
{
    const auto match = seasonPattern().firstMatch(text);
    if (match.hasMatch()) {
        QString before = SeriesNaming::clean(QStringView(text).first(match.capturedStart()));
        if (!before.isEmpty())
            return before;
    }
    return text;
}

QString titleWithoutMarkers(const QString& text)
{
    for (const Regex& pattern : episodePatterns()) {
        const auto match = pattern.firstMatch(text);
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
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isEdge(text[begin]))
        ++begin;
    while (end > begin && isEdge(text[end - 1]))
        --end;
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
    for (const Regex& pattern : episodePatterns()) {
        const auto match = pattern.firstMatch(text);
        if (match.hasMatch())
            return {match.capturedView(1).toLongLong(), match.capturedView(2).toLongLong()};
    }
    const auto season = seasonPattern().firstMatch(text);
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
