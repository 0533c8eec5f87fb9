#pragma once

#include "core/base/value.h"

#include <QString>
#include <optional>

namespace orvik {

// A series folder aggregated from its episodes, or taken from an Xtream catalog.
struct SeriesCollection {
    QString title;
    QString groupName;
    qint64 episodeCount = 0;
    qint64 seasonCount = 0;
    std::optional<QString> seriesKey;
    bool isFavorite = false;
    std::optional<QString> logoUrl;
    std::optional<QString> backdropUrl;
    std::optional<QString> description;
    std::optional<QString> genre;
    std::optional<qint64> year;
    std::optional<QString> rating;

    static SeriesCollection fromMap(const ValueMap& map);
    SeriesCollection copyWith(bool newIsFavorite) const;

    friend bool operator==(const SeriesCollection&, const SeriesCollection&) = default;
};

} // namespace orvik
