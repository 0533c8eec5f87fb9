/*
 * Presents a category rail as one flat list: a row for everything, a row for favourites, then one
 * for each group. The selection is not stored in rows; isSelected() derives it from the favourites
 * switch and the selected group, and the switch wins over the group. A setter given a value equal
 * to the present one emits nothing; otherwise it stores the value, tells the view which rows and
 * roles depend on it, and emits inputsChanged() last. Group rows start at kGroupsFrom, so going
 * between a row and a place in the names needs that offset.
 */
#include "live_category_rail.h"

#include "features/home/library_rules.h"

namespace orvik::live {

LiveCategoryRailModel::LiveCategoryRailModel(QObject* parent) : QAbstractListModel(parent) {}

QHash<int, QByteArray> LiveCategoryRailModel::roleNames() const
{
    return {{KeyRole, "key"},         {LabelRole, "label"}, {IconRole, "icon"},  {SelectedRole, "selected"},
            {AutofocusRole, "autofocus"}, {CountRole, "count"}, {FilterRole, "role"}, {GroupRole, "group"}};
}

int LiveCategoryRailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kGroupsFrom + int(m_groups.names.size());
}

bool LiveCategoryRailModel::isSelected(int row) const
{
    if (row == 0)
        return !m_favoritesOnly && !hasSelection();
    if (row == 1)
        return m_favoritesOnly;
    // Matched by name, so a selected group that is missing from the list leaves no row selected.
    return !m_favoritesOnly && hasSelection() && m_groups.names.at(row - kGroupsFrom) == m_selectedGroup.toString();
}

QVariant LiveCategoryRailModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // This must come before the lookup by row below, as names.at() requires a place inside the
    // list.
    if (!index.isValid() || row < 0 || row >= rowCount())
        return {};
    const Filter filter = row == 0 ? AllFilter : row == 1 ? FavoritesFilter : GroupFilter;
    const QString name = filter == GroupFilter ? m_groups.names.at(row - kGroupsFrom) : QString();
    switch (role) {
    case KeyRole:
        if (filter == AllFilter)
            return m_keyPrefix + QStringLiteral("-filter-all");
        if (filter == FavoritesFilter)
            return m_keyPrefix + QStringLiteral("-filter-favorites");
        return m_keyPrefix + QStringLiteral("-filter-group-") + QString::number(row - kGroupsFrom);
    case LabelRole:
        if (filter == AllFilter)
            return m_allLabel;
        if (filter == FavoritesFilter)
            return library::railFavoritesLabel(m_favoritesCount < 0 ? std::nullopt
                                                                    : std::optional<qint64>(m_favoritesCount));
        return name;
    case IconRole:
        if (filter == AllFilter)
            return QStringLiteral("grid");
        if (filter == FavoritesFilter)
            return m_favoritesOnly ? QStringLiteral("heart") : QStringLiteral("heartOutline");
        return QStringLiteral("series");
    case SelectedRole:
    case AutofocusRole:
        return isSelected(row);
    case CountRole: {
        const auto count = m_groups.counts.constFind(name);
        // -1 means no count, for the two fixed rows and for groups without an entry. The filter
        // test matters because the fixed rows look up an empty name, which a group could also
        // have.
        return filter != GroupFilter || count == m_groups.counts.constEnd() ? -1 : int(*count);
    }
    case FilterRole:
        return filter;
    case GroupRole:
        return name;
    default:
        return {};
    }
}

// An empty range is dropped here, so callers need not check: with no groups kept, last is one less
// than first.
void LiveCategoryRailModel::rowsChanged(int first, int last, const QList<int>& roles)
{
    if (first <= last)
        emit dataChanged(index(first), index(last), roles);
}

// Call this after the new state is stored, because views read data() again on the signal. Both
// fixed rows are told each time, as either may gain or lose its mark; of the groups, only rows
// with the given name are.
void LiveCategoryRailModel::selectionChanged(const std::optional<QString>& group)
{
    static const QList<int> roles{SelectedRole, AutofocusRole, IconRole};
    rowsChanged(0, 1, roles);
    if (!group)
        return;
    // Comparing names is cheap next to telling the view about every row.
    for (int i = 0; i < m_groups.names.size(); ++i) {
        if (m_groups.names.at(i) == *group)
            rowsChanged(kGroupsFrom + i, kGroupsFrom + i, roles);
    }
}

void LiveCategoryRailModel::setGroups(const CategoryGroups& groups)
{
    if (groups.sharesWith(m_groups))
        return;
    // Both comparisons need the old lists, so they come before m_groups is assigned.
    const bool sameNames = groups.names == m_groups.names;
    const bool sameCounts = groups.counts == m_groups.counts;
    if (sameNames && sameCounts) {
        m_groups = groups; // share the owner's lists, so the next check is a pointer's
        return;
    }
    const int before = int(m_groups.names.size());
    const int after = int(groups.names.size());
    // Tiles are keyed by their place: the first rows stay, those past the shorter list
    // come or go at the end.
    if (after > before) {
        // Going from 3 groups to 5 announces places 3 and 4 as new. The assignment sits between
        // begin and end because rowCount() reads m_groups.
        beginInsertRows({}, kGroupsFrom + before, kGroupsFrom + after - 1);
        m_groups = groups;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, kGroupsFrom + after, kGroupsFrom + before - 1);
        m_groups = groups;
        endRemoveRows();
    } else {
        m_groups = groups;
    }
    // Only rows present both before and after need a change signal: going from 3 to 5, the first
    // 3. When the names are equal, their counts alone are told.
    const int kept = std::min(before, after);
    if (sameNames)
        rowsChanged(kGroupsFrom, kGroupsFrom + kept - 1, {CountRole});
    else
        rowsChanged(kGroupsFrom, kGroupsFrom + kept - 1);
    emit inputsChanged();
}

void LiveCategoryRailModel::setSelectedGroup(const QVariant& group)
{
    const bool wasSet = hasSelection();
    const QString was = m_selectedGroup.toString();
    // An invalid and a null variant both mean no selection, so going from one to the other changes
    // nothing.
    const bool isSet = group.isValid() && !group.isNull();
    if (wasSet == isSet && (!isSet || was == group.toString()))
        return;
    m_selectedGroup = group;
    // Going from group A to B tells A's row to drop its mark and B's to take it. The old name was
    // copied above since the member already holds the new one.
    if (wasSet)
        selectionChanged(was);
    if (isSet && (!wasSet || was != group.toString()))
        selectionChanged(group.toString());
    emit inputsChanged();
}

void LiveCategoryRailModel::setFavoritesOnly(bool on)
{
    if (m_favoritesOnly == on)
        return;
    m_favoritesOnly = on;
    // The switch overrides the selected group without clearing it, so that group's row loses its
    // mark when it goes on and regains it when it goes off.
    selectionChanged(hasSelection() ? std::optional<QString>(m_selectedGroup.toString()) : std::nullopt);
    emit inputsChanged();
}

void LiveCategoryRailModel::setFavoritesCount(int count)
{
    if (m_favoritesCount == count)
        return;
    m_favoritesCount = count;
    rowsChanged(1, 1, {LabelRole});
    emit inputsChanged();
}

void LiveCategoryRailModel::setKeyPrefix(const QString& prefix)
{
    if (m_keyPrefix == prefix)
        return;
    m_keyPrefix = prefix;
    // The prefix is part of every row's key.
    rowsChanged(0, rowCount() - 1, {KeyRole});
    emit inputsChanged();
}

void LiveCategoryRailModel::setAllLabel(const QString& label)
{
    if (m_allLabel == label)
        return;
    m_allLabel = label;
    rowsChanged(0, 0, {LabelRole});
    emit inputsChanged();
}

int LiveCategoryRailModel::selectedIndex() const
{
    if (isSelected(0))
        return 0;
    if (isSelected(1))
        return 1;
    if (m_favoritesOnly || !hasSelection())
        return -1;
    // The first match wins if a name occurs twice. setGroups() keeps a selection whose group has
    // gone, which gives -1 here until the name returns.
    const qsizetype found = m_groups.names.indexOf(m_selectedGroup.toString());
    return found < 0 ? -1 : kGroupsFrom + int(found);
}

} // namespace orvik::live
