#pragma once

#include "data/models/catalog_sort.h"
#include "data/models/channel_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace orvik {

// A section's groups as the category rail lists them: the distinct names in display
// order and each name's count. Ordering 100,000 names takes a good part of a second,
// so it is made once off the UI thread and then only shared, never changed.
struct OrderedGroups {
    QStringList names;
    QHash<QString, qint64> counts;
};

// The order of category groups and of items held in memory.
class CatalogOrdering {
public:
    // Case-folded, marks folded away, every run of characters other than the letters
    // and digits of any script made one space, trimmed: "Ação & Aventura" sorts as
    // "acao aventura", "Łódź" as "lodz", "Россия 1" as "россия 1" (text::foldToKeyWords).
    static QString sortKey(QStringView text);
    static bool isCollectionGroup(QStringView groupName);

    // Distinct names by sort key; for movies, collections ("Coleção Marvel") go last.
    static QStringList sortedGroups(const QStringList& groups, ContentKind kind);
    // The names of `counts` in sortedGroups order, with their counts (a later count of a
    // name replaces an earlier one).
    static OrderedGroups orderedGroups(const QList<std::pair<QString, qint64>>& counts, ContentKind kind);
    static QList<ChannelItem> sorted(const QList<ChannelItem>& items, int currentYear, CatalogSortMode mode);
    // Name, then group, then source id, then row id, then stable key.
    static int compareAlphabetically(const ChannelItem& a, const ChannelItem& b);
    static CatalogSortPreference preferenceFromValue(std::optional<QStringView> value);
};

} // namespace orvik
