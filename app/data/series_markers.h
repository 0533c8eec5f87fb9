#pragma once

#include "core/base/regex.h"

#include <QStringView>
#include <optional>

// The season and episode markers that series naming looks for in names ("S01E02",
// "T2 Episódio 3", "1x03", "Temporada 2 Ep 4", and a lone season "S02"). Each is a
// regular expression; the two that match most names on large playlists are also
// matched by hand with exactly the same result, and the others only run when a cheap
// necessary condition holds.
namespace orvik::series_markers {

struct Match {
    qsizetype start = 0;
    qsizetype end = 0;
    qint64 first = 0;                // the season (or the only number)
    std::optional<qint64> second;    // the episode
    friend bool operator==(const Match&, const Match&) = default;
};

constexpr int kEpisodePatternCount = 4;

// Looks for the markers in one text; what the patterns need is found out in one
// pass, so a name without markers costs one scan whatever is asked.
class Finder {
public:
    explicit Finder(QStringView text);
    // The first match of episode pattern `index` (0 to 3, in the order they are tried).
    std::optional<Match> episode(int index) const;
    // The first episode pattern, in order, that matches.
    std::optional<Match> firstEpisode() const;
    // The first match of the season pattern.
    std::optional<Match> season() const;

private:
    QStringView m_text;
    bool m_seasonLetterAndDigit = false;
    bool m_cross = false;
    bool m_seasonWord = false;
};

inline std::optional<Match> episode(int index, QStringView text)
{
    return Finder(text).episode(index);
}
inline std::optional<Match> season(QStringView text)
{
    return Finder(text).season();
}

// The regular expressions themselves and a plain match through them.
const Regex& episodeRegex(int index);
const Regex& seasonRegex();
std::optional<Match> viaRegex(const Regex& regex, QStringView text);

} // namespace orvik::series_markers
