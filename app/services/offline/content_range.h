#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace orvik::offline {

// The Content-Range of a 206 answer: "bytes FIRST-LAST/TOTAL", or "bytes FIRST-LAST/*"
// when the server does not know the total. A part is continued only from an answer
// that says exactly which bytes it carries, so anything else is no range at all.
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    std::optional<qint64> total; // none for "*"

    // The header's value with its surrounding white space; none unless the unit is
    // "bytes" (any case), one space follows, the positions are plain decimal digits
    // with FIRST <= LAST < TOTAL, and nothing comes after the total.
    static std::optional<ContentRange> parse(QByteArrayView value);
};

} // namespace orvik::offline
