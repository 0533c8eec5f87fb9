/*
 * Reads a Value by first testing which alternative it holds, so a mismatch gives an empty or zero
 * result instead of an exception, and stores a ValueMap as a list of entries with a hash beside it
 * once it is large. Insertions and lookups both go through indexOf(), which picks the scan or the
 * hash. The hash holds positions in the list; they stay right because entries are appended or
 * overwritten in place, not moved or removed.
 */
#include "core/base/value.h"

#include <cmath>
#include <limits>

namespace orvik {

Value::Value(ValueList list) : m_data(std::make_shared<const ValueList>(std::move(list))) {}
Value::Value(ValueMap map) : m_data(std::make_shared<const ValueMap>(std::move(map))) {}

Value::Type Value::type() const
{
    // The enum must keep the order of the variant's alternatives: index 2 is qint64 and Type::Int.
    return static_cast<Type>(m_data.index());
}

qint64 Value::toInt() const
{
    if (isInt())
        return std::get<qint64>(m_data);
    if (isDouble()) {
        // A cast of a double outside the integer's range is undefined: any JSON
        // number can be one ("Status": 1e300), so the range is checked first.
        const double d = std::get<double>(m_data);
        // NaN fails both range comparisons below and would reach the cast.
        if (std::isnan(d))
            return 0;
        constexpr double limit = 9223372036854775808.0; // 2^63, the first double beyond
        if (d >= limit)
            return std::numeric_limits<qint64>::max();
        // -2^63 itself is a valid qint64, hence the strict comparison here against the >= above.
        if (d < -limit)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    return 0;
}

double Value::toDouble() const
{
    if (isDouble())
        return std::get<double>(m_data);
    // Beyond 2^53 this can round: 9007199254740993 becomes 9007199254740992.
    if (isInt())
        return static_cast<double>(std::get<qint64>(m_data));
    return 0;
}

QString Value::toString() const
{
    return isString() ? std::get<QString>(m_data) : QString();
}

const ValueList& Value::toList() const
{
    static const ValueList empty;
    return isList() ? *std::get<std::shared_ptr<const ValueList>>(m_data) : empty;
}

const ValueMap& Value::toMap() const
{
    static const ValueMap empty;
    return isMap() ? *std::get<std::shared_ptr<const ValueMap>>(m_data) : empty;
}

bool operator==(const Value& a, const Value& b)
{
    // Int 1 and Double 1.0 are therefore unequal.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Value::Type::Null: return true;
    case Value::Type::Bool: return a.toBool() == b.toBool();
    case Value::Type::Int: return a.toInt() == b.toInt();
    case Value::Type::Double: return a.toDouble() == b.toDouble();
    case Value::Type::String: return a.toString() == b.toString();
    case Value::Type::List: return a.toList() == b.toList();
    // Compares the entry lists in order, so the same keys inserted in another order are unequal.
    case Value::Type::Map: return a.toMap() == b.toMap();
    }
    return false;
}

ValueMap::ValueMap(std::initializer_list<Entry> entries)
{
    m_entries.reserve(static_cast<qsizetype>(entries.size()));
    // A repeated key keeps its first position and takes its last value.
    for (const auto& entry : entries)
        insert(entry.first, entry.second);
}

qsizetype ValueMap::indexOf(QStringView key) const
{
    if (!m_index.isEmpty()) {
        // The hash takes a QString; one over the caller's characters spares a copy.
        const auto found = m_index.constFind(QString::fromRawData(key.data(), key.size()));
        return found == m_index.constEnd() ? -1 : *found;
    }
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first == key)
            return i;
    }
    return -1;
}

void ValueMap::insert(const QString& key, Value value)
{
    if (const qsizetype at = indexOf(key); at >= 0) {
        m_entries[at].second = std::move(value);
        return;
    }
    m_entries.append({key, std::move(value)});
    if (!m_index.isEmpty()) {
        m_index.insert(key, m_entries.size() - 1);
    } else if (m_entries.size() >= indexFrom) {
        // The 48th entry builds the index over positions 0 to 47; each later one adds only itself.
        m_index.reserve(m_entries.size() * 2);
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            m_index.insert(m_entries[i].first, i);
    }
}

const Value* ValueMap::find(QStringView key) const
{
    // The pointer goes into the entry list, so a later insert() can invalidate it.
    const qsizetype at = indexOf(key);
    return at >= 0 ? &m_entries[at].second : nullptr;
}

Value ValueMap::value(QStringView key) const
{
    const Value* found = find(key);
    return found ? *found : Value();
}

QStringList ValueMap::keys() const
{
    QStringList out;
    out.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        out.append(entry.first);
    return out;
}

} // namespace orvik
