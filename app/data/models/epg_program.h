#pragma once

#include "core/base/instant.h"
#include "core/base/value.h"

#include <QString>
#include <optional>

namespace orvik {

// One guide programme; times are instants (stored in UTC).
struct EpgProgram {
    std::optional<qint64> id;
    QString sourceId;
    QString channelId;
    QString title;
    Instant startsAt;
    Instant endsAt;
    std::optional<QString> description;
    std::optional<QString> category;
    std::optional<QString> iconUrl;
    std::optional<QString> episodeLabel;

    ValueMap toMap() const;
    // An unreadable "starts_at" or "ends_at" fails with a FormatError; a missing
    // required text with a TypeError.
    static EpgProgram fromMap(const ValueMap& map);
    // start <= time < end.
    bool isCurrentAt(Instant time) const { return startsAt <= time && time < endsAt; }

    friend bool operator==(const EpgProgram&, const EpgProgram&) = default;
};

// A channel's current and next programmes; the empty guide has neither.
struct ProgramGuide {
    std::optional<EpgProgram> current;
    std::optional<EpgProgram> next;

    bool isEmpty() const { return !current && !next; }
    friend bool operator==(const ProgramGuide&, const ProgramGuide&) = default;
};

} // namespace orvik
