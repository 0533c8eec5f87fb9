#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace orvik::offline {

// A reply's Content-Range, "bytes START-END/TOTAL": START, and TOTAL when it is a
// number.
struct ContentRange {
    qint64 start = -1;
    std::optional<qint64> total;

    // The header's value; none when it is no byte range.
    static std::optional<ContentRange> parse(QByteArrayView value);
};

} // namespace orvik::offline
