/*
 * Cuts a byte range header apart at its dash and slash, so "bytes 200-999/1000" gives a start of
 * 200 and a total of 1000, with END left unread.
 */
#include "services/offline/content_range.h"

#include <QByteArray>

namespace orvik::offline {

std::optional<ContentRange> ContentRange::parse(QByteArrayView header)
{
    const QByteArray value = header.toByteArray().trimmed();
    if (!value.toLower().startsWith("bytes "))
        return std::nullopt;
    const QByteArray rangeText = value.mid(6).trimmed();
    const qsizetype dash = rangeText.indexOf('-');
    const qsizetype slash = rangeText.indexOf('/');
    if (dash <= 0 || slash < dash)
        return std::nullopt;
    bool ok = false;
    ContentRange range;
    range.start = rangeText.left(dash).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const qint64 total = rangeText.mid(slash + 1).trimmed().toLongLong(&ok);
    if (ok && total > 0)
        range.total = total;
    return range;
}

} // namespace orvik::offline
