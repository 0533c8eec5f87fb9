#include "services/offline/content_range.h"

namespace orvik::offline {
namespace {

// Reads the digits at `at`, moving past them; none without a digit or beyond the
// 18 digits that always fit a qint64.
std::optional<qint64> number(QByteArrayView text, qsizetype& at)
{
    const qsizetype start = at;
    qint64 value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (at - start == 18)
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    if (at == start)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ContentRange> ContentRange::parse(QByteArrayView value)
{
    const QByteArrayView text = value.trimmed();
    constexpr QByteArrayView unit = "bytes ";
    if (text.size() < unit.size() || text.first(unit.size()).compare(unit, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    qsizetype at = unit.size();
    ContentRange range;
    const auto first = number(text, at);
    if (!first || at >= text.size() || text[at] != '-')
        return std::nullopt;
    ++at;
    const auto last = number(text, at);
    if (!last || at >= text.size() || text[at] != '/' || *last < *first)
        return std::nullopt;
    ++at;
    range.first = *first;
    range.last = *last;
    if (at + 1 == text.size() && text[at] == '*')
        return range;
    const auto total = number(text, at);
    if (!total || at != text.size() || *total <= *last)
        return std::nullopt;
    range.total = *total;
    return range;
}

} // namespace orvik::offline
