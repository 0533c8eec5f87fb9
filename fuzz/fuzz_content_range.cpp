// A reply's Content-Range decides whether a resumed download appends to its part
// file, so only a well-formed range may be read: "bytes FIRST-LAST/TOTAL" with
// FIRST <= LAST < TOTAL, or "*" for the total.
#include "fuzz_support.h"

#include "services/offline/content_range.h"

#include <QRegularExpression>

using namespace orvik;
using namespace orvik::offline;
using orvik::fuzz::show;

namespace {

struct WellFormed {
    qint64 first = 0;
    qint64 last = 0;
    std::optional<qint64> total;
};

// The range the text spells under `form`, with numbers that fit in 64 bits; none
// otherwise.
std::optional<WellFormed> spelled(const QString& text, const QRegularExpression& form)
{
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool firstFits = false;
    bool lastFits = false;
    bool totalFits = true;
    WellFormed range{match.captured(1).toLongLong(&firstFits), match.captured(2).toLongLong(&lastFits), std::nullopt};
    if (match.captured(3) != u"*")
        range.total = match.captured(3).toLongLong(&totalFits);
    if (!firstFits || !lastFits || !totalFits || range.first > range.last
        || (range.total && range.last >= *range.total))
        return std::nullopt;
    return range;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray value = fuzz::bytesOf(data, size);
    const std::optional<ContentRange> range = ContentRange::parse(value);
    const QString text = QString::fromLatin1(value);
    // What must be read, exactly as servers write it (positions of up to 18 digits,
    // which always fit); and what may be read at most: any case of the unit, spaces
    // around the whole value and after the unit.
    static const QRegularExpression exact(QStringLiteral("^bytes ([0-9]{1,18})-([0-9]{1,18})/([0-9]{1,18}|\\*)\\z"));
    static const QRegularExpression loose(
        QStringLiteral("^[ \\t\\r\\n\\v\\f]*bytes[ \\t\\r\\n\\v\\f]+([0-9]{1,19})-([0-9]{1,19})/([0-9]{1,19}|\\*)[ \\t\\r\\n\\v\\f]*\\z"),
        QRegularExpression::CaseInsensitiveOption);
    if (const std::optional<WellFormed> must = spelled(text, exact))
        FUZZ_CHECK(range.has_value(), "a well-formed range refused: " + show(value));
    if (!range)
        return 0;
    const std::optional<WellFormed> may = spelled(text, loose);
    FUZZ_CHECK(may.has_value(), "a malformed range read: " + show(value));
    FUZZ_CHECK(range->first == may->first && range->last == may->last, show(value));
    FUZZ_CHECK(range->total == may->total, show(value));
    return 0;
}
