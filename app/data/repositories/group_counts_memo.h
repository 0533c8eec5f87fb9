#pragma once

#include "data/catalog_ordering.h"
#include "data/models/channel_item.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

namespace orvik {

class SqlConnection;

// The ordered group counts of the sections last read, kept while the catalog they
// were read from stays as it was. A section's counts ignore the search, the
// favourites and the chosen group, so every search typed, group chosen or
// favourites view opened in it would read its whole section again for the same
// answer; over a million items that was the largest part of settling such a view.
//
// An answer is kept under the state of the connection it was read on: its identity,
// SQLite's data version (which moves with every commit of another connection) and the
// rows this connection changed, so any write to the file makes it stale. Nothing is
// kept or used inside a transaction, whose writes a rollback takes back unseen.
//
// Database threads only (read jobs and the writer's), hence the lock.
class GroupCountsMemo {
public:
    // The counts of `kind` and `sourceId` with `hidden` sources left out: the kept
    // answer when the catalog is as it was, else `read`'s, then kept.
    template <typename Read>
    OrderedGroups get(SqlConnection& c, ContentKind kind, const std::optional<QString>& sourceId,
                      const QStringList& hidden, Read read)
    {
        const std::optional<Key> key = keyFor(c, kind, sourceId, hidden);
        if (key) {
            if (std::optional<OrderedGroups> kept = find(*key))
                return std::move(*kept);
        }
        OrderedGroups groups = read();
        if (key)
            keep(*key, groups);
        return groups;
    }

private:
    struct Key {
        quint64 connection = 0;
        qint64 dataVersion = 0;
        qint64 changes = 0;
        ContentKind kind = ContentKind::live;
        std::optional<QString> sourceId;
        QStringList hidden;
        friend bool operator==(const Key&, const Key&) = default;
    };

    static std::optional<Key> keyFor(SqlConnection& c, ContentKind kind, const std::optional<QString>& sourceId,
                                     const QStringList& hidden);
    std::optional<OrderedGroups> find(const Key& key);
    void keep(const Key& key, const OrderedGroups& groups);

    std::mutex m_mutex;
    std::vector<std::pair<Key, OrderedGroups>> m_entries;
};

} // namespace orvik
