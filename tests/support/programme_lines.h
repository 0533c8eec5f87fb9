#pragma once

#include "data/models/epg_program.h"

#include <QList>
#include <QStringList>

namespace orvik::testing {

// Every field of each kept programme, one line each, for messages that show what a
// guide reader kept.
inline QString programmeLines(const QList<EpgProgram>& programs)
{
    QStringList lines;
    for (const EpgProgram& p : programs)
        lines += QStringList{p.channelId, p.title, p.startsAt.toIsoString(), p.endsAt.toIsoString(),
                             p.description.value_or("-"), p.category.value_or("-"), p.iconUrl.value_or("-"),
                             p.episodeLabel.value_or("-")}
                     .join(u'|');
    return lines.join(u'\n');
}

} // namespace orvik::testing
