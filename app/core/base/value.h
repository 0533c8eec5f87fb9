#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace orvik {

class Value;
class ValueMap;
using ValueList = QList<Value>;

// A dynamic value of the map forms that records are stored and exchanged in: the
// columns of a table row, a decoded JSON document. Numbers keep the distinction
// between integers and doubles because several readers require integers. Lists and
// maps are shared and immutable once built, so copies are cheap.
class Value {
public:
    enum class Type { Null, Bool, Int, Double, String, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_data(b) {}
    Value(int i) : m_data(static_cast<qint64>(i)) {}
    Value(qint64 i) : m_data(i) {}
    Value(double d) : m_data(d) {}
    Value(QString s) : m_data(std::move(s)) {}
    Value(const char16_t* s) : m_data(QString::fromUtf16(s)) {}
    Value(ValueList list);
    Value(ValueMap map);
    template <typename T>
    Value(const std::optional<T>& optional)
    {
        if (optional)
            *this = Value(*optional);
    }

    Type type() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(m_data); }
    bool isBool() const { return std::holds_alternative<bool>(m_data); }
    bool isInt() const { return std::holds_alternative<qint64>(m_data); }
    bool isDouble() const { return std::holds_alternative<double>(m_data); }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return std::holds_alternative<QString>(m_data); }
    bool isList() const { return std::holds_alternative<std::shared_ptr<const ValueList>>(m_data); }
    bool isMap() const { return std::holds_alternative<std::shared_ptr<const ValueMap>>(m_data); }

    // Accessors assume the type was checked; a wrong type gives the empty value.
    bool toBool() const { return isBool() && std::get<bool>(m_data); }
    // An integer, or a double truncated toward zero and held to the integer range
    // (NaN gives 0).
    qint64 toInt() const;
    double toDouble() const;  // any number
    QString toString() const; // a text, else empty
    const ValueList& toList() const;
    const ValueMap& toMap() const;

    // The number 1, as integer or double (the favourite flag's rule).
    bool isNumberOne() const { return (isInt() && toInt() == 1) || (isDouble() && toDouble() == 1.0); }

    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<const ValueList>,
                 std::shared_ptr<const ValueMap>>
        m_data;
};

// A map that keeps its keys in insertion order (QJsonObject and QVariantMap sort them,
// and several stored texts fix the order of their keys).
class ValueMap {
public:
    using Entry = std::pair<QString, Value>;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    // Replaces the value of an existing key in place, else appends.
    void insert(const QString& key, Value value);
    bool contains(QStringView key) const { return find(key) != nullptr; }
    const Value* find(QStringView key) const;
    // The key's value, or null when it is missing.
    Value value(QStringView key) const;
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    QList<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    QList<Entry>::const_iterator end() const { return m_entries.cend(); }
    QStringList keys() const;

    friend bool operator==(const ValueMap& a, const ValueMap& b) { return a.m_entries == b.m_entries; }

private:
    // Small maps (records, rows) are searched in order; from this size on an index by
    // key keeps insertion near-constant, so that an answer of 100000 keys is read in
    // linear time. A row of twenty columns or an Xtream row of thirty keys stays below
    // it: building a hash for each of a hundred thousand rows cost more than the
    // searches it saved.
    static constexpr qsizetype indexFrom = 48;

    qsizetype indexOf(QStringView key) const;

    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index; // key to position, once the map is large
};

} // namespace orvik
