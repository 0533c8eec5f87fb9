#pragma once

#include "core/base/value.h"
#include "data/models/track_records.h"

#include <QList>
#include <optional>

// Reading a panel's per-title info (get_vod_info, one episode of get_series_info).
// Panels describe tracks and subtitle files in many shapes (ffprobe dumps, lists of
// languages, nested "subtitles" objects), so both readers walk the whole document
// instead of expecting one layout.
namespace orvik::xtream {

// The subtitle files the info offers, first offer of each address kept, in the
// order found.
QList<ExternalSubtitleSource> externalSubtitleSourcesFromMetadata(const Value& metadata);

// Track counts described by the info; none when it describes no audio, subtitle
// track or subtitle file. `checkedAt` is stamped with `now`.
std::optional<MediaTrackCapabilities> capabilitiesFromMetadata(const Value& metadata, Instant now);

// The episode object of a get_series_info answer whose id is `episodeId`.
std::optional<Value> episodeMetadata(const Value& answer, QStringView episodeId);

} // namespace orvik::xtream
