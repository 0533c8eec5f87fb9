#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace orvik {

// A map from text that remembers the order in which its keys first came in: the
// guide queue runs in that order and several Xtream accounts are browsed in it.
// An existing key keeps its place when it gets a new value.
template <typename V>
class OrderedMap {
public:
    void insert(const QString& key, V value)
    {
        if (!m_values.contains(key))
            m_keys.append(key);
        m_values.insert(key, std::move(value));
    }
    void remove(const QString& key)
    {
        if (m_values.remove(key))
            m_keys.removeOne(key);
    }
    std::optional<std::pair<QString, V>> takeFirst()
    {
        if (m_keys.isEmpty())
            return std::nullopt;
        const QString key = m_keys.takeFirst();
        return std::pair<QString, V>(key, m_values.take(key));
    }
    void clear()
    {
        m_keys.clear();
        m_values.clear();
    }

    bool contains(const QString& key) const { return m_values.contains(key); }
    const V* find(const QString& key) const
    {
        const auto found = m_values.constFind(key);
        return found == m_values.constEnd() ? nullptr : &*found;
    }
    bool isEmpty() const { return m_keys.isEmpty(); }
    qsizetype size() const { return m_keys.size(); }
    const QStringList& keys() const { return m_keys; }
    const QHash<QString, V>& asHash() const { return m_values; }

private:
    QStringList m_keys;
    QHash<QString, V> m_values;
};

} // namespace orvik
