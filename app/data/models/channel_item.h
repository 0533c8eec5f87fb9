#pragma once

#include "core/base/value.h"

#include <QString>
#include <functional>
#include <optional>

namespace orvik {

enum class ContentKind { live, movies, series };

// The storage word: "live", "movies" or "series".
QString contentKindLabel(ContentKind kind);
// "movies" and "series" (exact case) name their kinds; every other text is live.
ContentKind contentKindFromStorage(QStringView word);

// One catalog entry: a live channel, a movie or a series episode, identified by its
// source id and stable key. Its map form (the channels table's columns) is also the
// JSON stored for favourites of Xtream items, resume points and offline downloads,
// so `toMap` keeps its 20 keys and their order exactly.
struct ChannelItem {
    std::optional<qint64> id;
    QString sourceId;
    QString stableKey;
    QString name;
    QString groupName;
    QString streamUrl;
    ContentKind kind = ContentKind::live;
    std::optional<QString> logoUrl;
    std::optional<QString> tvgId;
    std::optional<QString> description;
    std::optional<QString> genre;
    std::optional<qint64> year;
    std::optional<QString> rating;
    std::optional<QString> backdropUrl;
    qint64 duration = -1;
    std::optional<qint64> season;
    std::optional<qint64> episode;
    std::optional<QString> seriesTitle;
    std::optional<QString> seriesKey;
    bool isFavorite = false;

    ValueMap toMap() const;
    // Fails with a TypeError when a required key is missing or a value has the wrong
    // type ("id", "year", "season", "episode" and "duration" must be integers).
    static ChannelItem fromMap(const ValueMap& map);
    // The same read with each key's value asked of `field` (null when it is missing;
    // the value need only live until the next call), so a table row is read without
    // a map being made for it.
    static ChannelItem fromFields(const std::function<const Value*(QStringView key)>& field);
    // A value not given keeps the current one, so the series key cannot be cleared.
    ChannelItem copyWith(std::optional<bool> isFavorite, std::optional<QString> seriesKey = std::nullopt) const;
    // For an episode: the series title trimmed, else the title read from the name.
    // Absent for live channels and movies.
    std::optional<QString> resolvedSeriesTitle() const;
    // What "series_key" holds in the map form.
    QString resolvedSeriesKey() const;

    friend bool operator==(const ChannelItem&, const ChannelItem&) = default;
};

} // namespace orvik
