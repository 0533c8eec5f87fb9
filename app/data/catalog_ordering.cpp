/*
 * Orders group names and in-memory items by folded text keys rather than by the raw strings. Each
 * sort computes its keys once up front, sorts small records that carry them, then copies the names
 * or items out in the new order. Groups and items share sortKey, so accents and punctuation weigh
 * the same in both.
 */
#include "data/catalog_ordering.h"

#include "core/base/regex.h"
#include "core/base/text.h"

#include <QSet>
#include <algorithm>

namespace orvik {

QString CatalogOrdering::sortKey(QStringView text)
{
    return text::foldToKeyWords(text);
}

namespace {

bool isCollectionKey(const QString& sortKey)
{
    // The words are spelled without accents because the pattern runs on a sort key: "Coleção
    // Marvel" arrives as "colecao marvel".
    static const Regex pattern(u"\\b(coletanea|coletaneas|colecao|colecoes)\\b");
    return pattern.test(sortKey);
}

} // namespace

bool CatalogOrdering::isCollectionGroup(QStringView groupName)
{
    return isCollectionKey(sortKey(groupName));
}

QStringList CatalogOrdering::sortedGroups(const QStringList& groups, ContentKind kind)
{
    struct Entry {
        QString name;
        QString key;
        bool collection;
    };
    QList<Entry> entries;
    QSet<QString> seen;
    for (const QString& group : groups) {
        // Duplicates are matched on the exact name, so "Ação" and "Acao" both stay; their keys are
        // equal and the stable sort leaves them in input order.
        if (seen.contains(group))
            continue;
        seen.insert(group);
        QString key = sortKey(group);
        const bool collection = kind == ContentKind::movies && isCollectionKey(key);
        entries.append({group, std::move(key), collection});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.collection != b.collection)
            return !a.collection;
        return a.key < b.key;
    });
    QStringList out;
    out.reserve(entries.size());
    for (const Entry& entry : entries)
        out.append(entry.name);
    return out;
}

OrderedGroups CatalogOrdering::orderedGroups(const QList<std::pair<QString, qint64>>& counts, ContentKind kind)
{
    OrderedGroups groups;
    QStringList names;
    names.reserve(counts.size());
    groups.counts.reserve(counts.size());
    for (const auto& [name, count] : counts) {
        names.append(name);
        groups.counts.insert(name, count);
    }
    groups.names = sortedGroups(names, kind);
    return groups;
}

namespace {

struct Keyed {
    const ChannelItem* item;
    QString nameKey;
    QString groupKey;
};

// Returns negative, zero or positive, going on to the next field only on a tie. The keys come
// ready-made because a sort compares each item many times.
int compareKeyed(const Keyed& a, const Keyed& b)
{
    if (int c = a.nameKey.compare(b.nameKey); c != 0)
        return c;
    if (int c = a.groupKey.compare(b.groupKey); c != 0)
        return c;
    if (int c = a.item->sourceId.compare(b.item->sourceId); c != 0)
        return c;
    // An item without a row id compares as id 0. The ids are compared, not subtracted, because a
    // qint64 difference may not fit the int result.
    const qint64 idA = a.item->id.value_or(0);
    const qint64 idB = b.item->id.value_or(0);
    if (idA != idB)
        return idA < idB ? -1 : 1;
    return a.item->stableKey.compare(b.item->stableKey);
}

// Recent movies are the ones of this year and the last; they come first, newest
// first, and every other item follows alphabetically.
bool isRecentMovie(const ChannelItem& item, int currentYear)
{
    // With currentYear 2025, movies of 2024 and 2025 pass; 2023, 2026 and a missing year do not.
    return item.kind == ContentKind::movies && item.year && *item.year >= currentYear - 1 && *item.year <= currentYear;
}

} // namespace

int CatalogOrdering::compareAlphabetically(const ChannelItem& a, const ChannelItem& b)
{
    return compareKeyed({&a, sortKey(a.name), sortKey(a.groupName)}, {&b, sortKey(b.name), sortKey(b.groupName)});
}

QList<ChannelItem> CatalogOrdering::sorted(const QList<ChannelItem>& items, int currentYear, CatalogSortMode mode)
{
    if (mode == CatalogSortMode::playlistOrder)
        return items;
    QList<Keyed> keyed;
    keyed.reserve(items.size());
    // Each entry points into items, so the list must stay unchanged until the final copy.
    for (const ChannelItem& item : items)
        keyed.append({&item, sortKey(item.name), sortKey(item.groupName)});

    auto less = [mode, currentYear](const Keyed& a, const Keyed& b) {
        switch (mode) {
        case CatalogSortMode::alphabeticalDescending:
            // Reverses the whole chain, tie-breakers included; equal items still give false, as
            // std::stable_sort requires.
            return compareKeyed(a, b) > 0;
        case CatalogSortMode::recentMoviesThenAlphabetical: {
            const bool recentA = isRecentMovie(*a.item, currentYear);
            const bool recentB = isRecentMovie(*b.item, currentYear);
            if (recentA != recentB)
                return recentA;
            // Both items are on the same side here, so recentA means both have a year to
            // dereference.
            if (recentA && *a.item->year != *b.item->year)
                return *a.item->year > *b.item->year;
            return compareKeyed(a, b) < 0;
        }
        case CatalogSortMode::newestFirst: {
            // Items without a year go after the dated ones; past this test either both have a year
            // or neither does.
            if (a.item->year.has_value() != b.item->year.has_value())
                return a.item->year.has_value();
            if (a.item->year && *a.item->year != *b.item->year)
                return *a.item->year > *b.item->year;
            return compareKeyed(a, b) < 0;
        }
        case CatalogSortMode::alphabeticalAscending:
        case CatalogSortMode::playlistOrder:
            break;
        }
        return compareKeyed(a, b) < 0;
    };
    std::stable_sort(keyed.begin(), keyed.end(), less);

    QList<ChannelItem> out;
    out.reserve(keyed.size());
    for (const Keyed& entry : keyed)
        out.append(*entry.item);
    return out;
}

CatalogSortPreference CatalogOrdering::preferenceFromValue(std::optional<QStringView> value)
{
    // An absent value and an unrecognised name both end as automatic.
    if (!value)
        return CatalogSortPreference::automatic;
    return catalogSortPreferenceFromName(*value).value_or(CatalogSortPreference::automatic);
}

} // namespace orvik
