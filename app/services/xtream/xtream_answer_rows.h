#pragma once

#include "core/base/value.h"

#include <QByteArray>
#include <QList>
#include <QStringView>
#include <initializer_list>
#include <span>
#include <utility>

namespace orvik::xtream {

// The object rows of a panel's answer, kept as the answer's own UTF-8 bytes and where
// each row lies in them. A whole account's list runs to tens of megabytes; read as a
// tree of values it took ten times its size, while this form takes little more than
// the body, and a row becomes a `ValueMap` only while it is turned into an item.
// The rows are those `rowsFromValue` finds in the same answer, in the same order.
class XtreamAnswerRows {
public:
    XtreamAnswerRows() = default;
    // Checks the whole answer as json::decodeUtf8 does and throws the same
    // FormatError for what it refuses.
    static XtreamAnswerRows read(QByteArray body, int maxDepth);

    qsizetype size() const { return m_spans.size(); }
    bool isEmpty() const { return m_spans.isEmpty(); }
    // The answer was JSON null: a panel that is not ready yet, not worth keeping.
    bool isNull() const { return m_null; }
    ValueMap row(qsizetype index) const;
    // Only the members of the row named in `names` (a repeated one as `row` reads it:
    // the last value), the others skipped unread: sorting or searching a category
    // reads a name of every row, and decoding whole rows for it took most of the time.
    // Members are found by their decoded names, however the answer spells them.
    ValueMap fields(qsizetype index, std::span<const QStringView> names) const;
    ValueMap fields(qsizetype index, std::initializer_list<QStringView> names) const
    {
        return fields(index, std::span<const QStringView>(names.begin(), names.size()));
    }

private:
    struct Span {
        qsizetype start = 0;
        qsizetype size = 0;
    };
    friend class AnswerScanner;

    QByteArray m_body;
    QList<Span> m_spans;
    bool m_null = false;
};

} // namespace orvik::xtream
