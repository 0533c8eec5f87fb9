#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace orvik {

// A small cache that forgets its oldest inserted entry once full. Reading an entry
// does not make it younger: panels are asked again only after twelve other answers
// have come in, whatever was looked at in between. QMap would sort the keys and
// QHash has no order, so the entries are kept in a list (a dozen entries make a
// linear search cheaper than any index).
template <typename V>
class InsertionOrderedCache {
public:
    explicit InsertionOrderedCache(qsizetype capacity) : m_capacity(capacity) {}

    const V* find(const QString& key) const
    {
        for (const auto& entry : m_entries)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }

    // An existing key keeps its place and gets the new value; a new one pushes out
    // the oldest entry when the cache is full. Returns the value that left, so that
    // the caller chooses where a large one is destroyed.
    std::optional<V> insert(const QString& key, V value)
    {
        for (auto& entry : m_entries) {
            if (entry.first == key)
                return std::exchange(entry.second, std::move(value));
        }
        std::optional<V> displaced;
        if (m_entries.size() >= m_capacity && !m_entries.isEmpty())
            displaced = std::move(m_entries.takeFirst().second);
        m_entries.append({key, std::move(value)});
        return displaced;
    }

    void remove(const QString& key)
    {
        m_entries.removeIf([&](const auto& entry) { return entry.first == key; });
    }

    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString& key) const { return find(key) != nullptr; }

private:
    qsizetype m_capacity;
    QList<std::pair<QString, V>> m_entries;
};

} // namespace orvik
