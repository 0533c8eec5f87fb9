#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace orvik {

struct EpisodeParts {
    std::optional<qint64> season;
    std::optional<qint64> episode;
    friend bool operator==(const EpisodeParts&, const EpisodeParts&) = default;
};

// How a series title, a season and an episode number are read from an entry's name,
// and how an episode is labelled on its card.
class SeriesNaming {
public:
    static inline const QString untitledSeries = QStringLiteral("Série sem nome");

    // The series title: the explicit title cleaned when it is not empty, else the
    // name cleaned, with the season and episode markers taken out; never empty.
    static QString titleFrom(QStringView name, std::optional<QStringView> explicitTitle = std::nullopt);

    // Where titleView keeps the rare cleaned texts that are no part of its input.
    struct TitleScratch {
        QString cleaned;
        QString part;
        QString season;
    };
    // The same title as a view: of the input when cleaning only cut its ends (as for
    // nearly every name), else of the scratch, or of untitledSeries. Valid until the
    // scratch is used again. Parsers use it to build each title without copies.
    static QStringView titleView(QStringView name, std::optional<QStringView> explicitTitle, TitleScratch& scratch);
    static EpisodeParts episodeParts(QStringView text);
    static QString episodeLabel(std::optional<qint64> episode, QStringView name, std::optional<qint64> season,
                                QStringView seriesTitle);

    // Leading and trailing runs of edge characters (spaces, quotes, dashes, bars,
    // dots, slashes, brackets) removed and white space collapsed.
    static QString clean(QStringView text);
    // The cleaned text as a view of `text` when it only needed its ends cut, else of
    // `storage`, which then holds it.
    static QStringView cleanView(QStringView text, QString& storage);
};

} // namespace orvik
